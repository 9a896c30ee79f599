#pragma once
// An answer envelope written while its data packet is produced: the XML goes straight into a deflate
// stream, so a large answer costs about its compressed size, not its rows and its text.

#include "OrvaneDatabase.h"

#include <cstddef>
#include <string>
#include <zlib.h>

namespace orvane {

// The packet passed the protocol's limit on an answer; the provider names its rows and how to narrow them.
class AnswerTooLarge : public ProviderError {
public:
    using ProviderError::ProviderError;
};

class AnswerStream {
public:
    explicit AnswerStream(std::size_t compressThreshold);
    ~AnswerStream();
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    // Text appended here is taken into the stream by Flush(); callers flush every few rows.
    std::string& Pending() { return m_pending; }
    // AnswerTooLarge("结果过大…") once the packet passes the protocol's limits.
    void Flush();
    // The whole envelope; compressed exactly when the packet is larger than the threshold.
    std::string Finish();

private:
    void startDeflate();
    void deflateSome(int flush);

    std::size_t m_threshold;
    std::string m_pending;
    std::string m_out; // 16 bytes kept for the header, then the compressed body
    std::size_t m_plain = 0;
    bool m_deflating = false;
    z_stream m_z{};
};

} // namespace orvane
