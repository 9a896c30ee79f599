// ASCII character classes and case folding, the one copy every layer calls. The rules are ASCII only on
// purpose: GBK trail bytes and UTF-8 continuation bytes (0x80 and up) are never letters or digits here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rtl {

constexpr bool IsAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

constexpr bool IsAsciiLower(char c) {
    return c >= 'a' && c <= 'z';
}

constexpr char ToUpperAscii(char c) {
    return IsAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char ToLowerAscii(char c) {
    return IsAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr bool IsAsciiLetter(char c) {
    return IsAsciiLower(c) || IsAsciiUpper(c);
}

// True when no byte of s is 0x80 or above: such a text reads the same as ASCII, GBK and UTF-8.
constexpr bool IsAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Value of a hexadecimal digit, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr bool IsHexDigit(char c) {
    return HexDigitValue(c) >= 0;
}

// The upper-case hexadecimal digit of the low four bits of v: every hex writer of the system spells so.
constexpr char UpperHexDigit(unsigned v) {
    return "0123456789ABCDEF"[v & 0xF];
}

// Equal when the ASCII letters are folded; every other byte compares exactly.
constexpr bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ToUpperAscii(a[i]) != ToUpperAscii(b[i]))
            return false;
    return true;
}

constexpr bool StartsWithNoCaseAscii(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCaseAscii(s.substr(0, prefix.size()), prefix);
}

// Unicode's simple upper-case form of a UTF-16 code unit, for every character GBK can hold: the Latin
// letters (pinyin's tone marks included), Greek, Cyrillic, the small Roman numerals and the full-width
// Latin letters. Every other unit comes back as it is. Folder listings sort their names by it, so it is
// table-driven and needs no Unicode library: a listing of thousands of names folds every one.
constexpr char16_t ToUpperGbkChar(char16_t c) {
    if (c < 0x80)
        return static_cast<char16_t>(ToUpperAscii(static_cast<char>(c)));
    // Chinese characters and the symbols between the Roman numerals and the full-width letters have no case.
    if (c >= 0x2180 && c < 0xFF41)
        return c;
    // Runs of lower-case letters: first, last, 2 where every other unit of the run is one, and what is
    // added to reach the upper case.
    struct Run {
        char16_t first, last;
        uint8_t step;
        int32_t delta;
    };
    constexpr Run runs[] = {
        {0x00B5, 0x00B5, 1, 0x039C - 0x00B5},
        {0x00E0, 0x00F6, 1, -0x20},
        {0x00F8, 0x00FE, 1, -0x20},
        {0x00FF, 0x00FF, 1, 0x0178 - 0x00FF},
        {0x0101, 0x012F, 2, -1},
        {0x0133, 0x0137, 2, -1},
        {0x013A, 0x0148, 2, -1},
        {0x014B, 0x0177, 2, -1},
        {0x017A, 0x017E, 2, -1},
        {0x01CE, 0x01DC, 2, -1},
        {0x0251, 0x0251, 1, 0x2C6D - 0x0251},
        {0x0261, 0x0261, 1, 0xA7AC - 0x0261},
        {0x03B1, 0x03C1, 1, -0x20},
        {0x03C2, 0x03C2, 1, 0x03A3 - 0x03C2},
        {0x03C3, 0x03CB, 1, -0x20},
        {0x0430, 0x044F, 1, -0x20},
        {0x0450, 0x045F, 1, -0x50},
        {0x2170, 0x217F, 1, -0x10},
        {0xFF41, 0xFF5A, 1, -0x20},
    };
    for (const Run& r : runs)
        if (c >= r.first && c <= r.last && (c - r.first) % r.step == 0)
            return static_cast<char16_t>(c + r.delta);
    return c;
}

} // namespace rtl
