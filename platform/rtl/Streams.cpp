/*
 * Byte streams over files and memory, where the TStream helpers (Size, ReadBuffer, WriteBuffer,
 * CopyFrom) work only through each stream's Read, Write and Seek. TFileStream maps its open mode
 * onto a descriptor and raises open failures with the system's message. TMemoryStream keeps its
 * bytes and a position that may lie anywhere; Read and Write then move nothing rather than fail.
 * Memory streams load and save files through a temporary TFileStream.
 */
#include "rtl/Streams.h"

#include "rtl/Exceptions.h"
#include "rtl/FileInternals.h"
#include "rtl/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rtl {

int64_t TStream::Size() {
    // Size is found by seeking to the end, so the current position is read first and put back
    // afterwards.
    int64_t pos = Seek(0, soCurrent);
    int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A short read throws; a count of zero never calls Read.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // A zero count means the whole source from its start, whatever its position was.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    // The buffer holds 1 to 65536 bytes: copying 100000 bytes takes one chunk of 65536 and one of
    // 34464.
    std::vector<unsigned char> buffer(
        static_cast<size_t>(std::min<int64_t>(std::max<int64_t>(count, 1), 65536)));
    while (count > 0) {
        int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buffer.size()));
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        count -= n;
    }
    return total;
}

TFileStream::TFileStream(const AnsiString& fileName, uint16_t mode) : m_fileName(fileName) {
    using detail::StreamAccess;
    // fmCreate counts only when all its bits are set; otherwise the low two bits choose the
    // access, and any other value opens for reading.
    const bool create = (mode & fmCreate) == fmCreate;
    const StreamAccess access = create                            ? StreamAccess::Create
                                : (mode & 0x3) == fmOpenWrite     ? StreamAccess::Write
                                : (mode & 0x3) == fmOpenReadWrite ? StreamAccess::ReadWrite
                                                                  : StreamAccess::Read;
    m_fd = detail::OpenStreamFile(NativePath(fileName), access);
    if (m_fd >= 0)
        return;
    // errno is kept before the message is built, since building it may call into the system again.
    const int err = errno;
    if (create)
        throw EFCreateError(FormatMessage("Cannot create file \"%s\". %s", {fileName, SysErrorMessage(err)}),
                            err);
    throw EFOpenError(FormatMessage("Cannot open file \"%s\". %s", {fileName, SysErrorMessage(err)}), err);
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    return detail::SeekFd(m_fd, offset, whence);
}

void TFileStream::SetSize(int64_t newSize) {
    // A negative size is refused as EINVAL without touching the file.
    const int err = newSize < 0 ? EINVAL : detail::ResizeFd(m_fd, newSize);
    if (err != 0)
        throw EStreamError(FormatMessage("Stream write error. %s", {SysErrorMessage(err)}), err);
    if (Position() > newSize)
        Seek(newSize, soBeginning);
}

TFileStream::~TFileStream() {
    if (m_fd >= 0)
        detail::CloseFd(m_fd);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    // Non-positive counts read nothing; whatever ReadFully returns is the count, so a short one
    // reaches ReadBuffer as a read error.
    return count > 0 ? int64_t(detail::ReadFully(m_fd, buffer, std::size_t(count))) : 0;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    return count > 0 ? int64_t(detail::WriteFully(m_fd, buffer, std::size_t(count))) : 0;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    // A position before the start, or at or past the end, reads nothing.
    if (count <= 0 || m_position < 0 || m_position >= size)
        return 0;
    int64_t n = std::min(count, size - m_position);
    std::memcpy(buffer, m_data.data() + m_position, static_cast<size_t>(n));
    m_position += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    int64_t end;
    // A negative position, or an end that would overflow, writes nothing, which WriteBuffer turns
    // into EWriteError.
    if (count <= 0 || m_position < 0 || __builtin_add_overflow(m_position, count, &end))
        return 0;
    // Writing past the end grows the data to the new end, so Size follows the last byte written.
    if (end > Size())
        m_data.resize(static_cast<size_t>(end));
    std::memcpy(m_data.data() + m_position, buffer, static_cast<size_t>(count));
    m_position = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? m_position : Size();
    int64_t target;
    // Only overflow is refused; the position may land before the start or past the end.
    if (__builtin_add_overflow(base, offset, &target))
        throw EStreamError("Stream seek error");
    m_position = target;
    return m_position;
}

void TMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0)
        throw EStreamError("Stream write error");
    m_data.resize(static_cast<size_t>(newSize));
    if (m_position > newSize)
        m_position = newSize;
}

void TMemoryStream::Clear() {
    m_data.clear();
    m_data.shrink_to_fit();
    m_position = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    // SetSize sizes the data first so the source can be read straight into place.
    source.SetPosition(0);
    const int64_t size = source.Size();
    SetSize(size);
    m_position = 0;
    if (size > 0)
        source.ReadBuffer(m_data.data(), size);
}

void TMemoryStream::SaveToStream(TStream& dest) {
    if (!m_data.empty())
        dest.WriteBuffer(m_data.data(), Size());
}

void TMemoryStream::LoadFromFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const AnsiString& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

} // namespace rtl
