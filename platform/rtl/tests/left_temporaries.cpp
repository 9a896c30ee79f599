// What a writer finds beside its target under the target's fixed temporary name: one left by a process
// stopped too hard to clean up (killed, ended from the task manager, a power cut) is taken over by the next
// write, so at most one is ever left per target; one another process is writing right now is left alone.
// On every system the file layer is built for.
#include "Files.h"
#include "TempFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

class Folder {
public:
    Folder() {
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        m_path = fs::temp_directory_path() /
                 ("quorl-left-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        fs::create_directories(m_path);
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& path() const { return m_path; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path m_path;
};

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The fixed temporary held open, as a writer in another process holds it while it writes.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& p) {
#ifdef _WIN32
        m_handle = ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(m_handle, "being written", 13, &written, nullptr);
#else
        m_fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            (void)::flock(m_fd, LOCK_EX | LOCK_NB);
            (void)!::write(m_fd, "being written", 13);
        }
#endif
    }
    ~HeldOpen() {
#ifdef _WIN32
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
#else
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    bool ok() const {
#ifdef _WIN32
        return m_handle != INVALID_HANDLE_VALUE;
#else
        return m_fd >= 0;
#endif
    }

private:
#ifdef _WIN32
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    int m_fd = -1;
#endif
};

} // namespace

TEST(LeftTemporaries, TheNextWriteTakesOverTheOneLeftBehind) {
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "replacing a file" : "creating a file");
        Folder folder;
        const fs::path target = folder.path() / "xtMaterial.txt";
        if (targetExists)
            write(target, "old");
        const fs::path left = rtl::detail::FixedTempNameBeside(target, ".tmp");
        write(left, "half written by a process that was killed");
        rtl::WriteFileAtomically(rtl::GbkPathFromNative(target), "new");
        EXPECT_EQ(read(target), "new");
        EXPECT_FALSE(fs::exists(left));
        EXPECT_EQ(folder.names(), std::vector<std::string>{"xtMaterial.txt"});
    }
}

TEST(LeftTemporaries, OneAnotherWriterHoldsIsLeftAlone) {
    Folder folder;
    const fs::path target = folder.path() / "xtMaterial.txt";
    write(target, "old");
    const fs::path busy = rtl::detail::FixedTempNameBeside(target, ".tmp");
    {
        HeldOpen other(busy);
        ASSERT_TRUE(other.ok());
        rtl::WriteFileAtomically(rtl::GbkPathFromNative(target), "new");
        EXPECT_EQ(read(target), "new");
        // Only the other writer's temporary is beside the target: ours went into place.
        EXPECT_EQ(folder.names(), (std::vector<std::string>{busy.filename().string(), "xtMaterial.txt"}));
    }
    EXPECT_EQ(read(busy), "being written");
}
