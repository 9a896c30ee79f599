/*
 * Checks InflateBounded, which decompresses gzip or zlib input into at most a given number of
 * bytes and reports how it stopped. One plain text is packed both ways and then fed whole, cut
 * short, damaged, under a ceiling or to the wrong wrapper. For each case the status, the produced
 * count and the output size are checked together. A null output pointer counts the decompressed
 * size without keeping the bytes.
 */
#include "rtl/Inflate.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace rtl;

namespace {

// compress2 at level 9 writes a zlib header and an Adler-32 trailer; the buffer starts at
// compressBound and is then cut to the size compress2 stores back.
std::string zlibPacked(const std::string& plain) {
    uLongf size = compressBound(uLong(plain.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              uLong(plain.size()), 9);
    packed.resize(size);
    return packed;
}

} // namespace

TEST(Inflate, EndsCountsAndRefusesAsTheInputDeserves) {
    // Twenty thousand numbered lines of about eleven UTF-8 bytes each give roughly 230 KB, so the
    // output spans many 4096-byte rounds of the loop below.
    std::string plain;
    for (int i = 0; i < 20000; ++i)
        plain += "第" + std::to_string(i) + "页\n";
    const std::string gzip = testsupport::Gzip(plain), zlib = zlibPacked(plain);
    std::string damaged = gzip;
    // A gzip stream ends with a four-byte CRC-32 and then a four-byte length, so size minus 6
    // falls inside the CRC.
    damaged[damaged.size() - 6] ^= 0x55; // the checksum no longer matches
    // Fifty MiB of zeros (52,428,800 bytes) packs into a small stream; with a 1 MiB ceiling the
    // inflater must stop with TooLarge and not produce it all.
    const std::string bomb = testsupport::Gzip(std::string(50u << 20, '\0'));
    const struct {
        const char* what;
        std::string in;
        InflateWrapper wrapper;
        std::size_t max;
        InflateResult::Status status;
    } cases[] = {
        {"gzip", gzip, InflateWrapper::Gzip, plain.size(), InflateResult::Ended},
        {"zlib", zlib, InflateWrapper::Zlib, plain.size(), InflateResult::Ended},
        {"one byte over the ceiling", gzip, InflateWrapper::Gzip, plain.size() - 1, InflateResult::TooLarge},
        {"a bomb", bomb, InflateWrapper::Gzip, 1u << 20, InflateResult::TooLarge},
        {"cut short", gzip.substr(0, gzip.size() / 2), InflateWrapper::Gzip, plain.size(),
         InflateResult::Truncated},
        {"damaged", damaged, InflateWrapper::Gzip, plain.size(), InflateResult::Damaged},
        {"the other wrapper", zlib, InflateWrapper::Gzip, plain.size(), InflateResult::Damaged},
        {"not deflated at all", plain, InflateWrapper::Zlib, plain.size(), InflateResult::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        const InflateResult r = InflateBounded(c.in, c.wrapper, c.max, &out, 4096);
        EXPECT_EQ(r.status, c.status) << r.reason;
        // produced must equal the bytes actually appended for every status, including TooLarge,
        // where output stops at the ceiling.
        EXPECT_EQ(out.size(), r.produced);
        EXPECT_LE(out.size(), c.max); // nothing past the ceiling is ever kept
        if (c.status == InflateResult::Ended) {
            EXPECT_EQ(out, plain);
            // consumed equal to the input size shows that the whole stream, trailer included, was
            // read to its end.
            EXPECT_EQ(r.consumed, c.in.size());
        } else if (c.status != InflateResult::TooLarge) {
            EXPECT_FALSE(r.reason.empty());
        }
    }
    // Counting only: the size without the bytes.
    const InflateResult counted = InflateBounded(gzip, InflateWrapper::Gzip, plain.size(), nullptr);
    EXPECT_EQ(counted.status, InflateResult::Ended);
    EXPECT_EQ(counted.produced, plain.size());
}
