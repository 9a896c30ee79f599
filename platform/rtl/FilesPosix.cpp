#include "rtl/Files.h"

#include "rtl/FileInternals.h"

#include "rtl/Exceptions.h"
#include "rtl/FileSets.h"
#include "rtl/GbkText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rtl {

using detail::throwInOut;

namespace detail {

namespace {

// One loop for both directions: a call that moves part of the bytes is repeated for the rest, and one
// interrupted by a signal is tried again.
// A call that moves nothing ends the loop with errno `nothingMoved`.
template <typename Call, typename Pointer>
std::size_t transferFully(Call call, int fd, Pointer data, std::size_t size, int nothingMoved) {
    std::size_t done = 0;
    while (done < size) {
        // One call moves at most 1 GiB, below what any system accepts in one go.
        const ssize_t n = call(fd, data + done, std::min<std::size_t>(size - done, std::size_t(1) << 30));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = nothingMoved;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

std::size_t ReadFully(int fd, void* data, std::size_t size) {
    return transferFully(::read, fd, static_cast<char*>(data), size, 0);
}

std::size_t WriteFully(int fd, const void* data, std::size_t size) {
    return transferFully(::write, fd, static_cast<const char*>(data), size, EIO);
}

bool NativeName(const AnsiString& gbkPath, std::filesystem::path& out) {
    std::string utf8 = GbkToUtf8(gbkPath);
    // U+FFFD has no GBK form, so in the decoded text it only ever stands for bytes that are not GBK. Such
    // a name would decode with replacement characters, and different names would then meet in one file.
    if (utf8.find("\xEF\xBF\xBD") != std::string::npos) {
        errno = EILSEQ;
        return false;
    }
    // Convert first: '\' may be the second byte of a GBK character, but never part of a UTF-8 sequence.
    for (char& c : utf8)
        if (c == '\\')
            c = '/';
    out = std::filesystem::path(std::move(utf8));
    return true;
}

std::filesystem::path TempNameBeside(const std::filesystem::path& target, const char* suffix) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 rng{std::random_device{}()};
    char name[32];
    std::snprintf(name, sizeof name, ".~%08x%06x%s", static_cast<unsigned>(rng() & 0xFFFFFFFFu),
                  (static_cast<unsigned>(::getpid()) * 2654435761u + counter++) & 0xFFFFFFu, suffix);
    return target.parent_path() / name;
}

bool FollowLinks(std::filesystem::path& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT; // a missing folder on the way fails later, when the file is created
        if (!S_ISLNK(st.st_mode))
            return true;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) >= sizeof buffer) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::filesystem::path target(std::string(buffer, static_cast<size_t>(n)));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    errno = ELOOP;
    return false;
}

void SyncFolderOf(const std::filesystem::path& file) {
    std::filesystem::path dir = file.parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

} // namespace detail

AnsiString GbkPathFromNative(const std::filesystem::path& path) {
    return Utf8ToGbk(path.native());
}

AnsiString SysErrorMessage(int errorCode) {
    char buffer[256];
    const char* text = ::strerror_r(errorCode, buffer, sizeof buffer);
    return Utf8ToGbk(text);
}

bool FileExists(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::filesystem::path& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanWriteInFolder(const std::filesystem::path& folder) {
    return !folder.empty() && ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

bool FileExists(const AnsiString& fileName) {
    std::filesystem::path path;
    return !fileName.empty() && detail::NativeName(fileName, path) && FileExists(path);
}

bool DirectoryExists(const AnsiString& dirName) {
    std::filesystem::path path;
    return !dirName.empty() && detail::NativeName(dirName, path) && DirectoryExists(path);
}

bool DeleteFile(const AnsiString& fileName) {
    if (!FileExists(fileName))
        return false;
    return ::unlink(NativePath(fileName).c_str()) == 0;
}

void AppendToFile(const AnsiString& fileName, std::string_view bytes) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path))
        throwInOut(errno);
    // A read-only file takes nothing, not even from root; only a regular file takes lines at all: a pipe
    // would block until someone reads it, a device would swallow them.
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            throwInOut(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
        if ((existing.st_mode & 0222) == 0)
            throwInOut(EACCES);
    }
    // Read access too, to look at the last byte; a file we may only write to is appended to all the same.
    const int flags = O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    int opening = ::open(path.c_str(), O_RDWR | flags, 0666);
    if (opening < 0 && errno == EACCES)
        opening = ::open(path.c_str(), O_WRONLY | flags, 0666);
    detail::Fd fd(opening);
    if (fd.get() < 0)
        throwInOut(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        throwInOut(errno);
    if (!S_ISREG(opened.st_mode))
        throwInOut(EINVAL); // replaced by something else between the look and the open
    // A process that died in the middle of a line (killed, or stopped by a file size limit) left it without
    // its line break: the new bytes start on a line of their own rather than glued onto that half line.
    // The look at the last byte and the write are one step for every process appending this way.
    (void)::flock(fd.get(), LOCK_EX);
    std::string mended;
    char last = '\n';
    if (::fstat(fd.get(), &opened) == 0 && opened.st_size > 0 &&
        ::pread(fd.get(), &last, 1, opened.st_size - 1) == 1 && last != '\n' && !bytes.empty()) {
        mended.assign(last == '\r' ? "\n" : "\r\n");
        mended.append(bytes);
        bytes = mended;
    }
    // A line that would pass the file size limit is refused whole: the system would cut it, or end the
    // program in the middle of it.
    rlimit fileLimit{};
    if (::getrlimit(RLIMIT_FSIZE, &fileLimit) == 0 && fileLimit.rlim_cur != RLIM_INFINITY &&
        rlim_t(std::max<off_t>(opened.st_size, 0)) + bytes.size() > fileLimit.rlim_cur)
        throwInOut(EFBIG);
    // One write call, so lines of processes appending to the same file do not interleave; more only when
    // the system took part of it.
    const size_t written = detail::WriteFully(fd.get(), bytes.data(), bytes.size());
    if (written < bytes.size()) {
        const int err = errno;
        // A disk that filled up mid-line: cut the half line off again, or the next line would be glued
        // onto it. After an append the offset is the end of what this call wrote.
        const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
        if (written > 0 && end >= static_cast<off_t>(written)) {
            // Best effort: the write's error is the one to report. A (void) cast does not silence glibc's
            // warn_unused_result, which the hardened release builds turn on.
            [[maybe_unused]] const int cut = ::ftruncate(fd.get(), end - static_cast<off_t>(written));
        }
        throwInOut(err);
    }
    if (::close(fd.release()) != 0)
        throwInOut(errno);
}

} // namespace rtl
