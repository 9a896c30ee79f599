#pragma once
// Inflating deflated data without ever producing more than a ceiling: the one loop the label reader and
// the remote layer share, so a small input that claims or inflates to gigabytes costs nothing.

#include <cstddef>
#include <string>
#include <string_view>

namespace rtl {

enum class InflateWrapper { Zlib, Gzip }; // the header and trailer around the deflated data

struct InflateResult {
    enum Status {
        Ended,     // the stream's end was reached
        TooLarge,  // more than the ceiling would have come out; nothing past it was kept
        Damaged,   // the data is not valid deflated data
        Truncated, // the input ended before the stream did
    } status = Ended;
    std::size_t produced = 0; // bytes that came out (appended to `out` when one was given)
    std::size_t consumed = 0; // input bytes used: where the damage is, or where the stream ended
    std::string reason;       // the decompressor's words for damaged or cut data, for messages
};

// Inflates the first stream of `in`, appending at most `maxBytes` bytes to `*out`; with no `out` the bytes
// are only counted. `chunkBytes` is the step in which output is produced (and the most kept beyond what
// `out` already reserved).
InflateResult InflateBounded(std::string_view in, InflateWrapper wrapper, std::size_t maxBytes,
                             std::string* out, std::size_t chunkBytes = 65536);

} // namespace rtl
