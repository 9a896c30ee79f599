#pragma once
// Pieces of the file layer shared by its readers, writers and streams. Not for use outside platform/rtl.

#include "RtlTypes.h"

#include <cstddef>
#include <filesystem>
#include <unistd.h>
#include <utility>

namespace rtl::detail {

// A descriptor closed however the scope ends.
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

// Move up to `size` bytes with as many calls as the system needs, resuming after interruptions; they
// return how many bytes moved. Fewer than asked means the end of a read (errno 0) or an error (errno set).
std::size_t ReadFully(int fd, void* data, std::size_t size);
std::size_t WriteFully(int fd, const void* data, std::size_t size);
// Every byte written; false with errno set on failure.
inline bool WriteAll(int fd, const void* data, std::size_t size) {
    return WriteFully(fd, data, size) == size;
}
// The native path of a GBK file name; false (errno EILSEQ) when the name is not valid GBK.
bool NativeName(const AnsiString& gbkPath, std::filesystem::path& out);
// Follows symbolic links to the file they name; a dangling link yields its target. False with errno
// (ELOOP for a loop) when the chain cannot be followed.
bool FollowLinks(std::filesystem::path& path);
// A short, unused-looking name beside `target`, whatever the target's length ("suffix" ends it): a name
// near the system's limit of 255 bytes must still be replaceable.
std::filesystem::path TempNameBeside(const std::filesystem::path& target, const char* suffix = ".tmp");
// Makes a rename in the folder of `file` durable (best effort).
void SyncFolderOf(const std::filesystem::path& file);

} // namespace rtl::detail
