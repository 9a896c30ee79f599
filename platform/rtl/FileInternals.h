#pragma once
// Pieces of the file layer shared by its single-file and file-set writers. Not for use outside platform/rtl.

#include <cstddef>
#include <filesystem>

namespace rtl::detail {

// Throws the EInOutError for a system error number (errno values on every system).
[[noreturn]] void throwInOut(int err);

// Writes every byte, resuming after interruptions; false with errno set on failure.
bool WriteAll(int fd, const char* data, std::size_t size);
// Follows symbolic links to the file they name; a dangling link yields its target. False with errno
// (ELOOP for a loop) when the chain cannot be followed.
bool FollowLinks(std::filesystem::path& path);
// A short, unused-looking name beside `target`, whatever the target's length ("suffix" ends it).
std::filesystem::path TempNameBeside(const std::filesystem::path& target, const char* suffix = ".tmp");
// Makes a rename in the folder of `file` durable (best effort).
void SyncFolderOf(const std::filesystem::path& file);

} // namespace rtl::detail
