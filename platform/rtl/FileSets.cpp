#include "FileSets.h"

#include "FileInternals.h"

#include "Exceptions.h"
#include "Files.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace {

AnsiString fileMessage(const char* pattern, const AnsiString& name, int err) {
    return FormatMessage(pattern, {name, SysErrorMessage(err)});
}

[[noreturn]] void cannotOpen(const AnsiString& name, int err) {
    throw EFOpenError(fileMessage("Cannot open file \"%s\". %s", name, err), err);
}

[[noreturn]] void cannotCreate(const AnsiString& name, int err) {
    throw EFCreateError(fileMessage("Cannot create file \"%s\". %s", name, err), err);
}

[[noreturn]] void cannotWrite(const AnsiString& name, int err) {
    throw EInOutError(fileMessage("Cannot write file \"%s\". %s", name, err), err);
}

// Short, so that a target whose name is already near the system's length limit still gets one.

// The file a chain of links ends at (the target itself when it is no link); ELOOP for a loop.

} // namespace

bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, std::string& out) {
    out.clear();
    // Non-blocking, so that a pipe fails instead of waiting for a writer; only regular files are read.
    int fd = ::open(NativePath(fileName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        cannotOpen(fileName, errno);
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (err != 0) {
        ::close(fd);
        cannotOpen(fileName, err);
    }
    if (std::size_t(st.st_size) > maxBytes) {
        ::close(fd);
        return false;
    }
    out.reserve(std::size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            err = errno;
            ::close(fd);
            out.clear();
            cannotOpen(fileName, err);
        }
        if (n == 0)
            break;
        // The file may grow while it is read.
        if (out.size() + std::size_t(n) > maxBytes) {
            ::close(fd);
            out.clear();
            out.shrink_to_fit();
            return false;
        }
        out.append(buffer, std::size_t(n));
    }
    ::close(fd);
    return true;
}

AtomicFileSet::~AtomicFileSet() {
    if (!m_committed)
        discard();
}

void AtomicFileSet::discard() {
    for (Entry& e : m_entries) {
        if (e.fd >= 0)
            ::close(e.fd);
        e.fd = -1;
        if (!e.temp.empty())
            ::unlink(e.temp.c_str());
        e.temp.clear();
    }
}

int AtomicFileSet::Add(const AnsiString& fileName) {
    return Add(NativePath(fileName), fileName);
}

int AtomicFileSet::Add(const std::filesystem::path& path, const AnsiString& fileName) {
    Entry e;
    e.name = fileName;
    e.target = path;
    if (e.target.filename().empty())
        cannotCreate(fileName, EISDIR);
    // Through a link the file it points at is replaced, as writing to the name would; the link stays.
    if (!detail::FollowLinks(e.target))
        cannotCreate(fileName, errno);
    struct stat old {};
    if (::stat(e.target.c_str(), &old) == 0) {
        if (S_ISDIR(old.st_mode))
            cannotCreate(fileName, EISDIR);
        // A pipe or a device is never replaced by a file behind the user's back.
        if (!S_ISREG(old.st_mode))
            cannotCreate(fileName, EINVAL);
        // Renaming ignores the old file's permissions; a read-only file refuses the write as it would
        // refuse being opened for writing (also for root, whom the system lets write anything).
        if ((old.st_mode & 0222) == 0 || ::access(e.target.c_str(), W_OK) != 0)
            cannotCreate(fileName, EACCES);
        e.replacing = true;
        e.mode = old.st_mode & 07777;
    }
    for (int attempt = 0; attempt < 100 && e.fd < 0; ++attempt) {
        e.temp = detail::TempNameBeside(e.target, ".tmp");
        e.fd = ::open(e.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (e.fd < 0 && errno != EEXIST)
            break;
    }
    if (e.fd < 0) {
        int err = errno;
        e.temp.clear();
        cannotCreate(fileName, err);
    }
    if (e.replacing)
        (void)::fchmod(e.fd, e.mode);
    m_entries.push_back(std::move(e));
    return int(m_entries.size()) - 1;
}

void AtomicFileSet::Write(int index, std::string_view bytes) {
    Entry& e = m_entries.at(std::size_t(index));
    if (e.fd < 0)
        cannotWrite(e.name, EBADF);
    if (!detail::WriteAll(e.fd, bytes.data(), bytes.size()))
        cannotWrite(e.name, errno);
}

void AtomicFileSet::Commit() {
    // Every file's data must be on disk before any of them becomes the target.
    for (Entry& e : m_entries) {
        int err = 0;
        if (::fdatasync(e.fd) != 0)
            err = errno;
        if (::close(e.fd) != 0 && err == 0)
            err = errno;
        e.fd = -1;
        if (err != 0) {
            discard();
            cannotWrite(e.name, err);
        }
    }
    // The old files stay reachable under a second name until every rename has been made.
    std::vector<std::filesystem::path> backups(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].replacing)
            continue;
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path b = detail::TempNameBeside(m_entries[i].target, ".old");
            if (::link(m_entries[i].target.c_str(), b.c_str()) == 0) {
                backups[i] = b;
                break;
            }
            if (errno != EEXIST)
                break;
        }
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (::rename(e.temp.c_str(), e.target.c_str()) == 0) {
            e.temp.clear();
            continue;
        }
        int err = errno;
        for (std::size_t j = 0; j < i; ++j) {
            if (!backups[j].empty())
                (void)::rename(backups[j].c_str(), m_entries[j].target.c_str());
            else if (!m_entries[j].replacing)
                (void)::unlink(m_entries[j].target.c_str());
        }
        for (std::size_t j = i; j < m_entries.size(); ++j)
            if (!backups[j].empty())
                (void)::unlink(backups[j].c_str());
        discard();
        cannotWrite(e.name, err);
    }
    for (const auto& b : backups)
        if (!b.empty())
            (void)::unlink(b.c_str());
    m_committed = true;
    // Make the renames themselves durable.
    for (const Entry& e : m_entries)
        detail::SyncFolderOf(e.target);
}

std::vector<AnsiString> AtomicFileSet::FileNames() const {
    std::vector<AnsiString> names;
    for (const Entry& e : m_entries)
        names.push_back(e.name);
    return names;
}

} // namespace rtl
