/*
 * Builds one answer envelope while the packet text is still being produced. Callers append to the
 * pending buffer, and Flush hands it to a zlib deflate stream once FlushAt bytes are waiting.
 * Finish returns either a plain envelope or the compressed one. m_out starts with HeaderSize
 * reserved bytes, and the header is written over them at the end. m_plain counts the uncompressed
 * bytes already deflated, so every limit check adds the pending text to it. Once deflating has
 * started, the answer is always compressed.
 */
#include "AnswerStream.h"

#include "OrvaneDatabase.h"
#include "remote/WireCodec.h"

namespace orvane {

namespace {
constexpr std::size_t HeaderSize = 16;
constexpr std::size_t FlushAt = 256 * 1024;

[[noreturn]] void tooLarge() {
    throw AnswerTooLarge("结果过大：数据包超过协议允许的 " +
                         std::to_string(remote::MaxAnswerPlainBytes >> 20) + " MiB");
}
} // namespace

AnswerStream::AnswerStream(std::size_t compressThreshold) : m_threshold(compressThreshold) {
    m_out.assign(HeaderSize, '\0');
}

AnswerStream::~AnswerStream() {
    if (m_deflating)
        deflateEnd(&m_z);
}

void AnswerStream::startDeflate() {
    if (m_deflating)
        return;
    if (deflateInit(&m_z, Z_BEST_SPEED) != Z_OK)
        throw ProviderError("压缩失败");
    m_deflating = true;
}

void AnswerStream::deflateSome(int flush) {
    m_z.next_in = reinterpret_cast<Bytef*>(m_pending.data());
    m_z.avail_in = uInt(m_pending.size());
    int rc;
    do {
        std::size_t used = m_out.size();
        // The room comes from deflateBound for the remaining input plus 64 spare bytes. The loop
        // repeats until all input is consumed and, under Z_FINISH, until deflate reports the
        // stream's end.
        std::size_t room = deflateBound(&m_z, m_z.avail_in) + 64;
        m_out.resize(used + room);
        m_z.next_out = reinterpret_cast<Bytef*>(m_out.data() + used);
        m_z.avail_out = uInt(room);
        rc = deflate(&m_z, flush);
        // Trims the buffer to the bytes deflate actually wrote.
        m_out.resize(used + room - m_z.avail_out);
        if (rc == Z_STREAM_ERROR)
            throw ProviderError("压缩失败");
    } while (m_z.avail_in > 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    m_pending.clear();
    // The compressed body is held to the same limit as the plain text.
    if (m_out.size() - HeaderSize > remote::MaxAnswerPlainBytes)
        tooLarge();
}

void AnswerStream::Flush() {
    if (m_plain + m_pending.size() > remote::MaxAnswerPlainBytes)
        tooLarge();
    // Small answers stay plain until it is certain they pass the threshold.
    if (m_pending.size() < FlushAt)
        return;
    startDeflate();
    // Counted before deflateSome, which clears the pending text.
    m_plain += m_pending.size();
    deflateSome(Z_NO_FLUSH);
}

std::string AnswerStream::Finish() {
    if (m_plain + m_pending.size() > remote::MaxAnswerPlainBytes)
        tooLarge();
    // Plain only when nothing was deflated yet. For example, with a threshold of 1024 and 800
    // bytes pending, the header gives 800 as both sizes.
    if (!m_deflating && m_pending.size() <= m_threshold) {
        std::string out = remote::AnswerHeader(false, m_pending.size(), m_pending.size());
        out += m_pending;
        return out;
    }
    startDeflate();
    m_plain += m_pending.size();
    deflateSome(Z_FINISH);
    deflateEnd(&m_z);
    // Cleared so the destructor does not end the stream a second time.
    m_deflating = false;
    std::string head = remote::AnswerHeader(true, m_out.size() - HeaderSize, m_plain);
    m_out.replace(0, HeaderSize, head);
    m_out.shrink_to_fit();
    return std::move(m_out);
}

} // namespace orvane
