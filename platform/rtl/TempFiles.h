#pragma once
// The temporary files of the file layer and what becomes of them when a program is stopped. Each target
// has one hidden temporary name, derived from its own, so a process killed before it could clean up leaves
// at most one file per target, and the next write of that target takes it over. Temporaries are kept in a
// registry that a termination signal empties before the program ends.

#include <cstddef>
#include <filesystem>

namespace rtl {

// For programs, once at start: SIGXFSZ is ignored, so a write past a file size limit fails with EFBIG and
// takes the ordinary failure path instead of killing the process; SIGTERM, SIGINT and SIGHUP remove the
// temporary files the file layer has open, print a line in Chinese on standard error naming the program,
// and end it with status 128 + the signal's number. Renames that replace a set of files are finished
// first, so the targets are either all old or all new. programUtf8 is copied. On Windows a console control
// handler does the same for Ctrl+C and Ctrl+Break (as SIGINT), closing the console (SIGHUP), logging off
// and shutting down (SIGTERM).
void InstallTerminationCleanup(const char* programUtf8);

namespace detail {

// The fixed hidden name of target's temporary (".tmp") or of its old file kept during a rename (".old").
std::filesystem::path FixedTempNameBeside(const std::filesystem::path& target, const char* suffix);

// Creates target's temporary file, open for writing with mode 0666 less the umask: under the fixed name,
// taking over one that a killed process left; under a name of its own when another process is writing
// the fixed one right now. The file is registered (slot) until ForgetTemp. -1 with errno on failure.
int CreateTempBeside(const std::filesystem::path& target, std::filesystem::path& temp, std::size_t& slot);
// The temporary was renamed or removed: a signal must no longer remove it.
void ForgetTemp(std::size_t& slot);
// Whether the temporary at temp is still the file created with that inode, not one another process writing
// the same target put in its place; false with errno set otherwise.
bool TempIsOurs(const std::filesystem::path& temp, unsigned long long inode);

// While one lives, a termination signal waits: it takes effect when the last one ends. For the renames of
// a set, which must all happen or be undone.
class DeferTermination {
public:
    DeferTermination();
    ~DeferTermination();
    DeferTermination(const DeferTermination&) = delete;
    DeferTermination& operator=(const DeferTermination&) = delete;
};

} // namespace detail
} // namespace rtl
