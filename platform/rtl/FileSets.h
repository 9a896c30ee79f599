#pragma once
// Reading a file with a ceiling on its size, and writing several files that replace their old versions
// all together or not at all (the pages of an image export, for example).

#include "rtl/RtlTypes.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

// Reads the whole regular file into `out`. Returns false (and leaves `out` empty) when the file holds more
// than `maxBytes`, before reading any of it. EFOpenError "Cannot open file \"%s\". <os text>" when it cannot
// be opened, its name is not GBK, or it is not a regular file (a folder, a pipe, a device).
bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, std::string& out);
// The same for a native path, used as it is (a '\' in it stays part of a name); fileName names the file in
// errors.
bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          std::string& out);
#ifndef _WIN32
// The same for the file `name` in the folder open as the descriptor `folder`: a caller that holds the folder
// open already spares the system the walk along the whole path.
bool ReadFileBytesLimitedAt(int folder, const char* name, const AnsiString& fileName, std::size_t maxBytes,
                            std::string& out);
#endif

// Memory of its own for the bytes of a large file: taken straight from the system in whole pages, not
// zero-filled by the program before the file is read into it (the system hands out zeroed pages already),
// and laid out so the system can back it with huge pages where it allows them. A label file of several
// megabytes otherwise costs more in page faults and the fill than in the read. Moves, does not copy.
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(PageBuffer&& other) noexcept;
    PageBuffer& operator=(PageBuffer&& other) noexcept;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer();

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    operator std::string_view() const { return {m_data, m_size}; }
    // Grows keeping the bytes (new bytes are zero) or shrinks; std::bad_alloc when the system refuses.
    void resize(std::size_t size);

private:
    char* m_data = nullptr;
    std::size_t m_size = 0, m_capacity = 0;
};

// ReadFileBytesLimited into a PageBuffer.
bool ReadFileBytesLimited(const AnsiString& fileName, std::size_t maxBytes, PageBuffer& out);
bool ReadFileBytesLimited(const std::filesystem::path& path, const AnsiString& fileName, std::size_t maxBytes,
                          PageBuffer& out);

// Files written to temporary files beside their targets, flushed to disk, and renamed over the targets
// only by Commit(). A set that is destroyed uncommitted removes its temporary files and leaves every
// target as it was. Errors name the target: EFCreateError when a temporary file cannot be created or the
// target may not be replaced (read-only, a folder, a pipe or device, a name that is not GBK), EInOutError
// (with errno) when writing, syncing, keeping the old file or renaming fails.
// A program killed in the middle of a commit (kill -9, a power cut) may leave beside a target its hidden
// temporary and the old file kept under the fixed second name. The next Add of that target settles them:
// the temporary is taken over, and the old file
//  - goes when the target exists: each rename is whole, so the target holds either the old or the new
//    content in full, and the second name is only a leftover;
//  - is put back as the target when the target is missing: it was being replaced, and the file that was
//    there before is the one known to be complete.
// Only a regular file under that name is touched; a set killed part-way may still hold some new and some
// old targets, which no later write can tell apart.
// A file's temporary is flushed and closed as soon as the next file is added, so a set of any number of
// files holds one descriptor at a time (writing to an earlier file of the set opens its temporary again).
// Two programs writing the same files take turns: from its first Add until it is committed or dropped, a
// set holds its home folder (the folder of its first file unless given), and a set of another process with
// the same home waits for it. After `waitLimit` the waiting Add gives up with EFCreateError (EBUSY) naming
// its file. Sets of one process share the hold.
class AtomicFileSet {
public:
    static constexpr std::chrono::milliseconds kDefaultWaitLimit{std::chrono::minutes(2)};
    AtomicFileSet() = default;
    explicit AtomicFileSet(std::filesystem::path home,
                           std::chrono::milliseconds waitLimit = kDefaultWaitLimit)
        : m_home(std::move(home)), m_waitLimit(waitLimit) {}
    ~AtomicFileSet();
    AtomicFileSet(const AtomicFileSet&) = delete;
    AtomicFileSet& operator=(const AtomicFileSet&) = delete;

    // Starts a file of the set; returns its number for Write.
    int Add(const AnsiString& fileName);
    // The same for a native path, used as it is; fileName names the file in errors.
    int Add(const std::filesystem::path& path, const AnsiString& fileName);
    // Appends bytes to file `index` of the set.
    void Write(int index, std::string_view bytes);
    // Adds a file with all its bytes.
    void AddFile(const AnsiString& fileName, std::string_view bytes) { Write(Add(fileName), bytes); }
    // Renames every file over its target. Each old file is first kept under a second name; when that
    // fails, nothing is renamed. When a rename fails, the targets already replaced get their old files
    // back (or are removed when they had none) before the error is raised.
    void Commit();

    // The targets, in the order they were added.
    std::vector<AnsiString> FileNames() const;

private:
    // A set may hold millions of files: what follows from the target (its name in messages, a temporary
    // under its fixed name) is not kept.
    struct Spelling {
        AnsiString name;            // empty: GbkPathFromNative(target)
        std::filesystem::path temp; // empty: FixedTempNameBeside(target, ".tmp")
    };
    struct Entry {
        std::filesystem::path::string_type target; // a path object would keep each of its parts again
        std::unique_ptr<Spelling> spelling;        // null when both follow from the target
        std::size_t tempSlot = 0;                  // the temporary's place in the termination registry
        unsigned long long tempInode = 0;          // to tell it from one another process put in its place
        unsigned mode = 0;
        bool replacing = false;
        bool hasTemp = false; // not yet renamed or removed
    };
    static AnsiString nameOf(const Entry& e);
    static std::filesystem::path tempOf(const Entry& e);
    // Keeps of the name and the temporary what nameOf and tempOf cannot work out again.
    static void keepSpelling(Entry& e, const AnsiString& name, std::filesystem::path temp);
    // Syncs and closes the one open temporary file.
    void closeOpenFile();
    // The system's part of Add: checks what stands at e.target now (following links where the system has
    // them) and creates the temporary beside it, at `temp`. Its descriptor; throws EFCreateError naming
    // `name`.
    static int openTemporary(Entry& e, const AnsiString& name, std::filesystem::path& temp);
    void discard();
    // Takes the home folder for the first file, waiting for another process that holds it.
    void holdHome(const Entry& first, const AnsiString& name);
    std::filesystem::path m_home;
    std::chrono::milliseconds m_waitLimit = kDefaultWaitLimit;
    std::shared_ptr<void> m_homeHold;
    std::deque<Entry> m_entries; // grows without moving what it holds
    int m_openFd = -1;
    int m_openIndex = -1;
    bool m_committed = false;
};

} // namespace rtl
