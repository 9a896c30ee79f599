/*
 * Runs zlib's inflate in a loop over one fixed-size output chunk and checks each chunk's size
 * against the ceiling before keeping it, so the caller's string grows by at most maxBytes. Input
 * is handed to zlib in pieces whose sizes fit its 32-bit counters. consumed and produced are
 * updated every round, so every return reports how far the stream got. A scope guard ends the
 * z_stream on every return path.
 */
#include "rtl/Inflate.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace rtl {

InflateResult InflateBounded(std::string_view in, InflateWrapper wrapper, std::size_t maxBytes,
                             std::string* out, std::size_t chunkBytes) {
    InflateResult result;
    z_stream zs{};
    // MAX_WBITS alone expects a zlib header; adding 16 makes zlib expect a gzip header and trailer
    // instead.
    if (inflateInit2(&zs, wrapper == InflateWrapper::Gzip ? 16 + MAX_WBITS : MAX_WBITS) != Z_OK) {
        result.status = InflateResult::Damaged;
        result.reason = "cannot start inflating";
        return result;
    }
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    std::size_t fed = 0;
    // At least one byte, so a chunkBytes of zero still makes progress.
    std::string chunk(std::max<std::size_t>(chunkBytes, 1), '\0');
    for (;;) {
        // zlib counts its input in 32 bits; a larger input is fed in pieces.
        if (zs.avail_in == 0 && fed < in.size()) {
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = uInt(std::min<std::size_t>(in.size() - fed, UINT_MAX));
            fed += zs.avail_in;
        }
        zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
        zs.avail_out = uInt(std::min<std::size_t>(chunk.size(), UINT_MAX));
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t got = chunk.size() - zs.avail_out;
        result.consumed = fed - zs.avail_in;
        // The whole chunk is refused when it would cross the ceiling: with maxBytes 100 and 90
        // produced, a 20-byte chunk returns TooLarge and produced stays at 90.
        if (result.produced + got > maxBytes) {
            result.status = InflateResult::TooLarge;
            return result;
        }
        result.produced += got;
        if (out)
            out->append(chunk.data(), got);
        if (rc == Z_STREAM_END)
            return result;
        // No input left and nothing more came out: the stream was cut short.
        const bool stuck =
            rc == Z_BUF_ERROR || (rc == Z_OK && got == 0 && zs.avail_in == 0 && fed == in.size());
        // Other non-OK codes from inflate (bad data, a needed dictionary and the like) end here as
        // Damaged.
        if (stuck || rc != Z_OK) {
            result.status = stuck ? InflateResult::Truncated : InflateResult::Damaged;
            result.reason = zs.msg ? zs.msg : (stuck ? "unexpected end of data" : "error");
            return result;
        }
    }
}

} // namespace rtl
