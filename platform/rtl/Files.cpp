#include "Files.h"

#include "FileInternals.h"

#include "Exceptions.h"
#include "GbkText.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace rtl {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Byte index of the last separator, or npos. Walks by characters: a GBK trail byte may be 0x5C ('\').
size_t lastDelimiter(const AnsiString& s, bool dotToo) {
    size_t found = AnsiString::npos;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (IsLeadByte(b)) {
            i += 2;
            continue;
        }
        if (isSeparator(s[i]) || (dotToo && s[i] == '.'))
            found = i;
        ++i;
    }
    return found;
}

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

[[noreturn]] void throwInOut(int err) {
    AnsiString message;
    switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
        message = "File access denied";
        break;
    case ENOSPC:
        message = "Disk full";
        break;
    case EMFILE:
    case ENFILE:
        message = "Too many open files";
        break;
    default:
        message = "I/O error " + std::to_string(err);
    }
    throw EInOutError(message, err);
}

// A short name beside the target, whatever the target's own length: a name near the system's limit of
// 255 bytes must still be replaceable.

// The native path of a GBK file name; false (errno EILSEQ) when the name is not valid GBK. Such a name
// would decode with replacement characters, and different names would then meet in one file.
bool nativeName(const AnsiString& gbkPath, std::filesystem::path& out) {
    std::string utf8 = GbkToUtf8(gbkPath);
    // U+FFFD has no GBK form, so in the decoded text it only ever stands for bytes that are not GBK.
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

// Follows links from path to the name that finally stands for a file, even one that does not exist yet
// (a dangling link names the file it will create). False with errno set for a loop or a link that
// cannot be read.

} // namespace

namespace detail {

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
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

std::filesystem::path NativePath(const AnsiString& gbkPath) {
    std::filesystem::path path;
    if (!nativeName(gbkPath, path))
        throw EConvertError(
            FormatMessage("\"%s\" is not a valid file name. %s", {gbkPath, SysErrorMessage(EILSEQ)}), EILSEQ);
    return path;
}

AnsiString GbkPathFromNative(const std::filesystem::path& path) {
    return Utf8ToGbk(path.native());
}

AnsiString SysErrorMessage(int errorCode) {
    char buffer[256];
    const char* text = ::strerror_r(errorCode, buffer, sizeof buffer);
    return Utf8ToGbk(text);
}

bool FileExists(const AnsiString& fileName) {
    std::filesystem::path path;
    struct stat st {};
    return !fileName.empty() && nativeName(fileName, path) && ::stat(path.c_str(), &st) == 0 &&
           !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const AnsiString& dirName) {
    std::filesystem::path path;
    struct stat st {};
    return !dirName.empty() && nativeName(dirName, path) && ::stat(path.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

bool ForceDirectories(const AnsiString& dirName) {
    std::filesystem::path path;
    if (dirName.empty() || !nativeName(dirName, path))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    return DirectoryExists(dirName);
}

bool DeleteFile(const AnsiString& fileName) {
    if (!FileExists(fileName))
        return false;
    return ::unlink(NativePath(fileName).c_str()) == 0;
}

AnsiString ExtractFilePath(const AnsiString& fileName) {
    size_t at = lastDelimiter(fileName, false);
    return at == AnsiString::npos ? AnsiString() : fileName.substr(0, at + 1);
}

AnsiString ExtractFileName(const AnsiString& fileName) {
    size_t at = lastDelimiter(fileName, false);
    return at == AnsiString::npos ? fileName : fileName.substr(at + 1);
}

AnsiString ExtractFileExt(const AnsiString& fileName) {
    size_t at = lastDelimiter(fileName, true);
    if (at == AnsiString::npos || fileName[at] != '.')
        return {};
    return fileName.substr(at);
}

AnsiString IncludeTrailingPathDelimiter(const AnsiString& s) {
    size_t at = lastDelimiter(s, false);
    if (!s.empty() && at == s.size() - 1)
        return s;
    return s + '\\';
}

std::string ReadFileBytes(const AnsiString& fileName) {
    std::filesystem::path path;
    if (!nativeName(fileName, path))
        throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(EILSEQ)}),
                          EILSEQ);
    return ReadFileBytes(path, fileName);
}

std::string ReadFileBytes(const std::filesystem::path& path, const AnsiString& fileName) {
    // Non-blocking, so that a name that is a pipe fails instead of waiting for a writer; only regular
    // files are read, so a device cannot feed bytes for ever.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode))
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (fd.get() >= 0 && static_cast<unsigned long long>(st.st_size) > kMaxWholeFileBytes)
        errno = EFBIG;
    else if (fd.get() >= 0) {
        std::string bytes;
        if (st.st_size > 0)
            bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                break;
            if (n == 0)
                return bytes;
            if (bytes.size() + static_cast<size_t>(n) > kMaxWholeFileBytes) { // grew while being read
                errno = EFBIG;
                break;
            }
            bytes.append(buffer, static_cast<size_t>(n));
        }
    }
    int err = errno;
    throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(err)}), err);
}

void WriteFileAtomically(const AnsiString& fileName, std::string_view bytes) {
    std::filesystem::path path;
    if (!nativeName(fileName, path))
        throw EFCreateError(
            FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(EILSEQ)}), EILSEQ);
    WriteFileAtomically(path, bytes, fileName);
}

void WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         const AnsiString& fileName) {
    // Through a link the file it points at is replaced (or created, when the link dangles), as writing
    // to the name would; the link stays. A loop of links has no file to write.
    std::filesystem::path target = path;
    if (!detail::FollowLinks(target)) {
        const int err = errno;
        throw EFCreateError(FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}),
                            err);
    }
    // Renaming ignores the old file's permissions; a read-only file must refuse the write as it would
    // refuse being opened for writing (also for root, whom the system lets write anything).
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replacing && ((old.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        throw EFCreateError(
            FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(EACCES)}), EACCES);
    std::filesystem::path temp;
    int fdNum = -1;
    for (int attempt = 0; attempt < 100 && fdNum < 0; ++attempt) {
        temp = detail::TempNameBeside(target);
        fdNum = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fdNum < 0 && errno != EEXIST)
            break;
    }
    if (fdNum < 0) {
        int err = errno;
        throw EFCreateError(FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}),
                            err);
    }
    Fd fd(fdNum);
    // Keep the permissions of the file being replaced.
    if (replacing)
        (void)::fchmod(fd.get(), old.st_mode & 07777);
    int err = 0;
    // The data (and the size needed to read it) must be on disk before the rename makes it the file;
    // the other metadata need not be.
    if (!detail::WriteAll(fd.get(), bytes.data(), bytes.size()) || ::fdatasync(fd.get()) != 0)
        err = errno;
    if (::close(fd.release()) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        throwInOut(err);
    }
    detail::SyncFolderOf(target); // makes the rename itself durable
}

void AppendToFile(const AnsiString& fileName, std::string_view bytes) {
    std::filesystem::path path;
    if (!nativeName(fileName, path))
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
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0666));
    if (fd.get() < 0)
        throwInOut(errno);
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0)
        throwInOut(errno);
    if (!S_ISREG(opened.st_mode))
        throwInOut(EINVAL); // replaced by something else between the look and the open
    // One write call, so lines of processes appending to the same file do not interleave; more only when
    // the system took part of it.
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            // A disk that filled up mid-line: cut the half line off again, or the next line would be
            // glued onto it. After an append the offset is the end of what this call wrote.
            const off_t end = ::lseek(fd.get(), 0, SEEK_CUR);
            if (written > 0 && end >= static_cast<off_t>(written))
                (void)::ftruncate(fd.get(), end - static_cast<off_t>(written));
            throwInOut(err);
        }
        written += static_cast<size_t>(n);
    }
    if (::close(fd.release()) != 0)
        throwInOut(errno);
}

} // namespace rtl
