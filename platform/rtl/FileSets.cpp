// The parts of the bounded reads and file sets that are the same on every system; the system calls are in
// FileSetsPosix.cpp and FileSetsWin32.cpp.
#include "rtl/FileSets.h"

#include "rtl/FileInternals.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/TempFiles.h"

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

namespace rtl {

namespace detail {

namespace {
AnsiString fileMessage(const char* pattern, const AnsiString& name, int err) {
    return FormatMessage(pattern, {name, SysErrorMessage(err)});
}

} // namespace

void RecoverOldFileBeside(const std::filesystem::path& target) {
    const std::filesystem::path old = FixedTempNameBeside(target, ".old");
    std::error_code ec;
    // Only a plain file of ours: a link or a folder under that name was not made by a commit.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(old, ec)))
        return;
    const auto now = std::filesystem::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return; // cannot tell whether the target is there: leave both as they are
    if (std::filesystem::exists(now))
        std::filesystem::remove(old, ec);
    else
        std::filesystem::rename(old, target, ec);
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

} // namespace detail

using detail::cannotCreate;
using detail::cannotOpen;
using detail::cannotWrite;

namespace {

template <class Buffer> bool readNamedFile(const AnsiString& fileName, std::size_t maxBytes, Buffer& out) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path)) {
        out = Buffer();
        cannotOpen(fileName, EILSEQ);
    }
    return ReadFileBytesLimited(path, fileName, maxBytes, out);
}

} // namespace

bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, std::string& out) {
    return readNamedFile(fileName, maxBytes, out);
}

bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, PageBuffer& out) {
    return readNamedFile(fileName, maxBytes, out);
}

// Moving hands the pages over; releasing and growing them is the system's part (FileSetsPosix.cpp ...).
PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
    if (this != &other) {
        PageBuffer old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

AtomicFileSet::~AtomicFileSet() {
    if (!m_committed)
        discard();
}

int AtomicFileSet::Add(const AnsiString& fileName) {
    std::filesystem::path path;
    if (!detail::NativeName(fileName, path))
        cannotCreate(fileName, EILSEQ);
    return Add(path, fileName);
}

AnsiString AtomicFileSet::nameOf(const Entry& e) {
    return e.spelling && !e.spelling->name.empty() ? e.spelling->name : GbkPathFromNative(e.target);
}

std::filesystem::path AtomicFileSet::tempOf(const Entry& e) {
    return e.spelling && !e.spelling->temp.empty() ? e.spelling->temp : FixedTempNameBeside(e.target, ".tmp");
}

void AtomicFileSet::keepSpelling(Entry& e, const AnsiString& name, std::filesystem::path temp) {
    Spelling kept;
    if (name != GbkPathFromNative(e.target))
        kept.name = name;
    if (temp != FixedTempNameBeside(e.target, ".tmp"))
        kept.temp = std::move(temp);
    if (!kept.name.empty() || !kept.temp.empty())
        e.spelling = std::make_unique<Spelling>(std::move(kept));
}

void AtomicFileSet::holdHome(const Entry& first, const AnsiString& name) {
    if (m_home.empty())
        m_home = std::filesystem::path(first.target).has_parent_path()
                     ? std::filesystem::path(first.target).parent_path()
                     : std::filesystem::path(".");
    m_homeHold = detail::HoldFolder(m_home, m_waitLimit);
    // A folder that cannot be opened holds nothing to wait for; creating the file says why it fails.
    if (!m_homeHold && errno == EBUSY)
        cannotCreate(name, EBUSY);
}

int AtomicFileSet::Add(const std::filesystem::path& path, const AnsiString& fileName) {
    closeOpenFile();
    Entry e;
    e.target = path.native();
    if (path.filename().empty())
        cannotCreate(fileName, EISDIR);
    if (m_entries.empty() && !m_homeHold)
        holdHome(e, fileName);
    std::filesystem::path temp;
    const int fd = openTemporary(e, fileName, temp);
    e.hasTemp = true;
    keepSpelling(e, fileName, std::move(temp));
    m_entries.push_back(std::move(e));
    m_openFd = fd;
    m_openIndex = int(m_entries.size()) - 1;
    return m_openIndex;
}

void AtomicFileSet::discard() {
    if (m_openFd >= 0)
        detail::CloseFd(m_openFd);
    m_openFd = -1;
    m_openIndex = -1;
    for (Entry& e : m_entries) {
        if (e.hasTemp)
            detail::RemoveFile(tempOf(e));
        e.hasTemp = false;
        detail::ForgetTemp(e.tempSlot);
    }
    m_homeHold.reset();
}

void AtomicFileSet::closeOpenFile() {
    if (m_openFd < 0)
        return;
    // The data (and the size needed to read it) must be on disk before it replaces the target; the other
    // metadata need not be.
    int err = 0;
    if (detail::SyncFdData(m_openFd) != 0)
        err = errno;
    if (detail::CloseFd(m_openFd) != 0 && err == 0)
        err = errno;
    const AnsiString name = nameOf(m_entries[std::size_t(m_openIndex)]);
    m_openFd = -1;
    m_openIndex = -1;
    if (err != 0) {
        discard();
        cannotWrite(name, err);
    }
}

void AtomicFileSet::Write(int index, std::string_view bytes) {
    Entry& e = m_entries.at(std::size_t(index));
    if (!e.hasTemp || m_committed)
        cannotWrite(nameOf(e), EBADF);
    if (index != m_openIndex) {
        closeOpenFile();
        const int fd = detail::OpenToAppend(tempOf(e));
        if (fd < 0)
            cannotWrite(nameOf(e), errno);
        m_openFd = fd;
        m_openIndex = index;
    }
    if (!detail::WriteAll(m_openFd, bytes.data(), bytes.size()))
        cannotWrite(nameOf(e), errno);
}

void AtomicFileSet::Commit() {
    // Every file's data must be on disk before any of them becomes the target.
    closeOpenFile();
    // A termination signal waits until the targets are all new or all old again.
    const detail::DeferTermination deferred;
    // Another process writing the same target may have taken a temporary over once it was closed: then
    // it is not ours to rename, and nothing is.
    for (const Entry& e : m_entries) {
        if (!detail::TempIsOurs(tempOf(e), e.tempInode)) {
            const int err = errno;
            discard();
            cannotWrite(nameOf(e), err);
        }
    }
    // The old files stay reachable under a second name until every rename has been made; an old file
    // that cannot be kept so could not be put back, so nothing is renamed then.
    std::vector<std::filesystem::path> backups(m_entries.size());
    auto dropBackups = [&](std::size_t from) {
        for (std::size_t j = from; j < backups.size(); ++j)
            if (!backups[j].empty())
                detail::RemoveFile(backups[j]);
    };
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].replacing)
            continue;
        int err = EEXIST;
        for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
            // The fixed name first, so that a process killed here leaves one name per target; one left
            // so before is only a second link to an old file and goes.
            std::filesystem::path b = attempt < 2 ? FixedTempNameBeside(m_entries[i].target, ".old")
                                                  : detail::TempNameBeside(m_entries[i].target, ".old");
            if (attempt == 1)
                detail::RemoveFile(b);
            if (detail::KeepOldFile(m_entries[i].target, b)) {
                backups[i] = b;
                err = 0;
            } else {
                err = errno;
            }
        }
        if (err != 0) {
            dropBackups(0);
            discard();
            cannotWrite(nameOf(m_entries[i]), err);
        }
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        if (detail::ReplaceTarget(tempOf(e), e.target, e.replacing)) {
            e.hasTemp = false;
            detail::ForgetTemp(e.tempSlot);
            continue;
        }
        const int err = errno;
        for (std::size_t j = 0; j < i; ++j) {
            if (!backups[j].empty())
                detail::PutBackOldFile(backups[j], m_entries[j].target);
            else
                detail::RemoveFile(m_entries[j].target);
        }
        dropBackups(i);
        discard();
        cannotWrite(nameOf(e), err);
    }
    dropBackups(0);
    m_committed = true;
    m_homeHold.reset();
    // Make the renames themselves durable, once per folder.
    std::set<std::filesystem::path> folders;
    for (const Entry& e : m_entries)
        if (folders.insert(std::filesystem::path(e.target).parent_path()).second)
            detail::SyncFolderOf(e.target);
}

std::vector<AnsiString> AtomicFileSet::FileNames() const {
    std::vector<AnsiString> names;
    for (const Entry& e : m_entries)
        names.push_back(nameOf(e));
    return names;
}

} // namespace rtl
