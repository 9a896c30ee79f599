#pragma once
// The temporary files of the file layer and what becomes of them when a program is stopped. Each target
// has one hidden temporary name, derived from its own, so a process killed before it could clean up leaves
// at most one file per target, and the next write of that target takes it over. Temporaries are kept in a
// registry that a termination signal empties before the program ends.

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

// The fixed hidden name beside target under which the file layer writes its temporary (suffix ".tmp") or
// keeps the old file during the renames of a set (".old"): where a program killed in the middle of a write
// leaves what the next write of that target takes over or settles.
std::filesystem::path FixedTempNameBeside(const std::filesystem::path& target, const char* suffix);

// Frees the registry's memory when no temporary is open (it is made again on the next write): for a library
// that is finalised and then unloaded.
void ReleaseTempRegistry();

} // namespace rtl
