#pragma once
// Files for tests, on Linux and on Windows alike: where the tree's data is, a fresh temporary folder, whole
// files read and written, and gzip bytes.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
#include <zlib.h>

namespace testsupport {

// The source tree: QUORL_SOURCE_DIR when set (CTest sets it; under Wine it names the Windows drive),
// otherwise the tree this build was configured from. A compiler cache may hand __FILE__ over relative, so
// it never serves.
std::filesystem::path SourceDir();

// A file of the tree, `relative` written with forward slashes.
inline std::filesystem::path SourceFile(std::string_view relative) {
    return SourceDir() / std::filesystem::path(relative).make_preferred();
}

// A file of the shared test data (label files the tests, benches and fuzz seeds read).
inline std::filesystem::path TestDataFile(std::string_view name) {
    return SourceFile("platform/report/tests/data") / name;
}

// A fresh folder of its own, named after `stem`, under `under` (the system's temporary folder when empty),
// open to its owner alone: two runs at once never meet. Creating a folder is the one step that fails when
// the name is taken, so a name another run holds is passed over.
inline std::filesystem::path MakeTempFolder(const std::string& stem, std::filesystem::path under = {}) {
    if (under.empty())
        under = std::filesystem::temp_directory_path();
    std::random_device entropy;
    std::mt19937_64 names(entropy() ^
                          std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = "-";
        for (int i = 0; i < 8; ++i)
            suffix += "0123456789abcdefghijklmnopqrstuvwxyz"[names() % 36];
        const std::filesystem::path folder = under / (stem + suffix);
        std::error_code ec;
        if (std::filesystem::create_directory(folder, ec)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return folder;
        }
        if (ec)
            throw std::runtime_error("cannot make a folder in " + under.string() + ": " + ec.message());
    }
    throw std::runtime_error("no free folder name in " + under.string());
}

// A fresh folder (MakeTempFolder) removed with everything in it at the end, even when a test took its
// permissions away or marked its files read-only. Links inside are removed, never followed.
class TempDir {
public:
    explicit TempDir(const std::string& stem = "quorl", const std::filesystem::path& under = {})
        : m_path(MakeTempFolder(stem, under)) {}
    ~TempDir() {
        if (m_path.empty())
            return;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(
                 m_path, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (!it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }
    // The folder as the system's own file names are written: with a trailing backslash.
    std::string gbk() const { return m_path.string() + "\\"; }
    // Keeps the folder past the object's end; its path.
    std::filesystem::path release() { return std::exchange(m_path, {}); }

private:
    std::filesystem::path m_path;
};

// A file's bytes (empty when it cannot be read), and a file made of exactly these bytes (whether it was).
inline std::string ReadWholeFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool WriteWholeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    return !out.fail();
}

// The names in a folder, sorted.
inline std::vector<std::string> SortedNames(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// The bytes as one gzip member.
inline std::string Gzip(std::string_view in, int level = 9) {
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out(deflateBound(&zs, uLong(in.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate failed");
    return out;
}

} // namespace testsupport
