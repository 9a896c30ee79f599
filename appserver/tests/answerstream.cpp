// The streamed answer envelope: plain up to the threshold, compressed exactly above it, and the same text
// back however many pieces it was written in.
#include "AnswerStream.h"
#include "OrvaneDatabase.h"
#include "remote/WireCodec.h"

#include <gtest/gtest.h>

namespace {

// Appends the text in slices of `piece` bytes, flushing after each; append clamps the last slice
// to what remains, and an empty text goes straight to Finish.
std::string through(const std::string& text, std::size_t piece) {
    orvane::AnswerStream stream(remote::DefaultCompressThreshold);
    for (std::size_t at = 0; at < text.size(); at += piece) {
        stream.Pending().append(text, at, piece);
        stream.Flush();
    }
    return stream.Finish();
}

TEST(AnswerStream, CompressesExactlyAboveTheThresholdAndDecodesToTheSameText) {
    std::string big;
    for (int i = 0; big.size() < 3 * 1024 * 1024; ++i)
        big += "<ROW ID=\"" + std::to_string(i) + "\" MC=\"华美家具\"/>";
    struct Case {
        std::size_t size;
        bool compressed;
    };
    // The 4096 and 4097 cases pin the threshold: the test expects 4096 bytes to stay plain and
    // 4097 to be compressed.
    for (const Case& c : {Case{0, false}, Case{4096, false}, Case{4097, true}, Case{big.size(), true}}) {
        SCOPED_TRACE(c.size);
        // A 1000-byte piece forces many flushes, while 1 MiB writes every case but the big one in
        // a single piece.
        for (std::size_t piece : {std::size_t(1000), std::size_t(1) << 20}) {
            const std::string text = big.substr(0, c.size);
            std::string envelope = through(text, piece);
            // Bit 0 of header byte 6 is the compressed flag.
            EXPECT_EQ((envelope[6] & 1) != 0, c.compressed);
            EXPECT_EQ(remote::DecodeAnswer(envelope).body, text);
        }
    }
}

TEST(AnswerStream, ATextPastTheProtocolsLimitIsRefusedBeforeItIsWhole) {
    orvane::AnswerStream stream(remote::DefaultCompressThreshold);
    std::string chunk(1 << 20, 'a');
    try {
        // This loop runs MaxAnswerPlainBytes / 2^20 + 1 times, so it writes more than the limit;
        // the catch accepts a throw from Flush or from Finish.
        for (std::size_t i = 0; i <= remote::MaxAnswerPlainBytes / chunk.size(); ++i) {
            stream.Pending() += chunk;
            stream.Flush();
        }
        stream.Finish();
        ADD_FAILURE() << "accepted";
    } catch (const orvane::ProviderError& e) {
        EXPECT_NE(std::string(e.what()).find("结果过大"), std::string::npos);
    }
}

} // namespace
