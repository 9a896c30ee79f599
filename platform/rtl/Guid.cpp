/*
 * Makes random version 4 GUIDs from a per-thread generator, seeded once from eight random_device
 * draws, and prints them in the braced registry form.
 */
#include "rtl/Guid.h"

#include <cstdio>
#include <random>

namespace rtl {

TGUID CreateGUID() {
    thread_local std::mt19937_64 rng{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    uint64_t a = rng();
    uint64_t b = rng();
    TGUID g{};
    g.D1 = static_cast<uint32_t>(a >> 32);
    g.D2 = static_cast<uint16_t>(a >> 16);
    // Version 4 (random) and the RFC 4122 variant.
    g.D3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
    // Keeps the low six bits of D4[0] and sets the top two to binary 10.
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
    return g;
}

AnsiString GUIDToString(const TGUID& g) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2,
                  g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    // The format always yields 38 characters, which fit the 40-byte buffer with its terminator.
    return AnsiString(buffer, 38);
}

} // namespace rtl
