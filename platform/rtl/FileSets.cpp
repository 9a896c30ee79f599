#include "FileSets.h"

#include "FileInternals.h"

#include "Exceptions.h"
#include "Files.h"
#include "TempFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <set>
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

} // namespace

bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, std::string& out) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path)) {
        out.clear();
        cannotOpen(fileName, EILSEQ);
    }
    return ReadFileBytesLimited(path, fileName, maxBytes, out);
}

bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          std::string& out) {
    out.clear();
    // Non-blocking, so that a pipe fails instead of waiting for a writer; only regular files are read, so a
    // device cannot feed bytes for ever.
    detail::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
        cannotOpen(fileName, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        cannotOpen(fileName, errno);
    if (!S_ISREG(st.st_mode))
        cannotOpen(fileName, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (std::size_t(st.st_size) > maxBytes)
        return false;
    out.reserve(std::size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const std::size_t n = detail::ReadFully(fd.get(), buffer, sizeof buffer);
        if (n < sizeof buffer && errno != 0) {
            const int err = errno;
            out.clear();
            cannotOpen(fileName, err);
        }
        // The file may grow while it is read.
        if (out.size() + n > maxBytes) {
            std::string().swap(out);
            return false;
        }
        out.append(buffer, n);
        if (n < sizeof buffer)
            return true;
    }
}

AtomicFileSet::~AtomicFileSet() {
    if (!m_committed)
        discard();
}

void AtomicFileSet::discard() {
    if (m_openFd >= 0)
        ::close(m_openFd);
    m_openFd = -1;
    m_openIndex = -1;
    for (Entry& e : m_entries) {
        if (!e.temp.empty())
            ::unlink(e.temp.c_str());
        e.temp.clear();
        detail::ForgetTemp(e.tempSlot);
    }
}

void AtomicFileSet::closeOpenFile() {
    if (m_openFd < 0)
        return;
    // The data (and the size needed to read it) must be on disk before the rename makes it the file; the
    // other metadata need not be.
    int err = 0;
    if (::fdatasync(m_openFd) != 0)
        err = errno;
    if (::close(m_openFd) != 0 && err == 0)
        err = errno;
    const AnsiString name = m_entries[std::size_t(m_openIndex)].name;
    m_openFd = -1;
    m_openIndex = -1;
    if (err != 0) {
        discard();
        cannotWrite(name, err);
    }
}

int AtomicFileSet::Add(const AnsiString& fileName) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path))
        cannotCreate(fileName, EILSEQ);
    return Add(path, fileName);
}

int AtomicFileSet::Add(const std::filesystem::path& path, const AnsiString& fileName) {
    closeOpenFile();
    Entry e;
    e.name = fileName;
    e.target = path;
    if (e.target.filename().empty())
        cannotCreate(fileName, EISDIR);
    // Through a link the file it points at is replaced (or created, when the link dangles), as writing to
    // the name would; the link stays. A loop of links has no file to write.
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
    const int fd = detail::CreateTempBeside(e.target, e.temp, e.tempSlot);
    if (fd < 0)
        cannotCreate(fileName, errno);
    struct stat made {};
    if (::fstat(fd, &made) == 0)
        e.tempInode = made.st_ino;
    // Keep the permissions of the file being replaced.
    if (e.replacing)
        (void)::fchmod(fd, e.mode);
    m_entries.push_back(std::move(e));
    m_openFd = fd;
    m_openIndex = int(m_entries.size()) - 1;
    return m_openIndex;
}

void AtomicFileSet::Write(int index, std::string_view bytes) {
    Entry& e = m_entries.at(std::size_t(index));
    if (e.temp.empty() || m_committed)
        cannotWrite(e.name, EBADF);
    if (index != m_openIndex) {
        closeOpenFile();
        const int fd = ::open(e.temp.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            cannotWrite(e.name, errno);
        m_openFd = fd;
        m_openIndex = index;
    }
    if (!detail::WriteAll(m_openFd, bytes.data(), bytes.size()))
        cannotWrite(e.name, errno);
}

void AtomicFileSet::Commit() {
    // Every file's data must be on disk before any of them becomes the target.
    closeOpenFile();
    // A termination signal waits until the targets are all new or all old again.
    const detail::DeferTermination deferred;
    // Another process writing the same target may have taken a temporary over once it was closed: then
    // it is not ours to rename, and nothing is.
    for (const Entry& e : m_entries) {
        struct stat now {};
        const bool gone = ::lstat(e.temp.c_str(), &now) != 0;
        if (gone || now.st_ino != e.tempInode) {
            const int err = gone ? errno : ESTALE;
            discard();
            cannotWrite(e.name, err);
        }
    }
    // The old files stay reachable under a second name until every rename has been made; an old file
    // that cannot be kept so could not be put back, so nothing is renamed then.
    std::vector<std::filesystem::path> backups(m_entries.size());
    auto dropBackups = [&](std::size_t from) {
        for (std::size_t j = from; j < backups.size(); ++j)
            if (!backups[j].empty())
                (void)::unlink(backups[j].c_str());
    };
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].replacing)
            continue;
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            // The fixed name first, so that a process killed here leaves one name per target; one left
            // so before is only a second link to an old file and goes.
            std::filesystem::path b = attempt < 2 ? detail::FixedTempNameBeside(m_entries[i].target, ".old")
                                                  : detail::TempNameBeside(m_entries[i].target, ".old");
            if (attempt == 1)
                (void)::unlink(b.c_str());
            if (::link(m_entries[i].target.c_str(), b.c_str()) == 0) {
                backups[i] = b;
                err = 0;
            } else {
                err = errno;
            }
        }
        if (err != 0) {
            dropBackups(0);
            discard();
            cannotWrite(m_entries[i].name, err);
        }
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (::rename(e.temp.c_str(), e.target.c_str()) == 0) {
            e.temp.clear();
            detail::ForgetTemp(e.tempSlot);
            continue;
        }
        const int err = errno;
        for (std::size_t j = 0; j < i; ++j) {
            if (!backups[j].empty())
                (void)::rename(backups[j].c_str(), m_entries[j].target.c_str());
            else
                (void)::unlink(m_entries[j].target.c_str());
        }
        dropBackups(i);
        discard();
        cannotWrite(e.name, err);
    }
    dropBackups(0);
    m_committed = true;
    // Make the renames themselves durable, once per folder.
    std::set<std::filesystem::path> folders;
    for (const Entry& e : m_entries)
        if (folders.insert(e.target.parent_path()).second)
            detail::SyncFolderOf(e.target);
}

std::vector<AnsiString> AtomicFileSet::FileNames() const {
    std::vector<AnsiString> names;
    for (const Entry& e : m_entries)
        names.push_back(e.name);
    return names;
}

} // namespace rtl
