/*
 * Converts between numbers and text without relying on printf-style formatting. A floating value
 * is expanded to its exact decimal digits with a small base-1e9 big integer, then rounded in
 * decimal. That Decimal form feeds GeneralText, used by FloatToStr for 15 significant digits in
 * fixed or E notation. It also feeds FormatFloatImpl, where SplitSections picks the positive,
 * negative or zero section and AnalyseSection and RenderSection lay out the digits. Float parsing
 * checks a strict grammar before handing the text to the C-locale conversion helpers; integers are
 * parsed by hand with range checks. The rounding helpers at the end raise EInvalidOp for results
 * outside the Int64 range.
 */
#include "rtl/NumberText.h"

#include "rtl/CRuntime.h"
#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

namespace rtl {

namespace {

// ---------------------------------------------------------------------------------------------------
// Exact decimal expansion of a binary floating-point value.

// value = 0.d1 d2 d3 ... x 10^exp; digits carry no leading and no trailing zeros; zero has no digits.
struct Decimal {
    std::string digits;
    // E.g. 12.5 is digits "125" with exp 2, and 0.05 is digits "5" with exp -1.
    int exp = 0;
};

// Unsigned big integer in base 1e9, least significant limb first.
class BigDec {
public:
    // The do-while leaves one limb even for zero, so ToString can always read back().
    explicit BigDec(uint64_t v) {
        do {
            m_limbs.push_back(static_cast<uint32_t>(v % kBase));
            v /= kBase;
        } while (v != 0);
    }
    // The factors used here are at most 2^30 or 5^13 (1220703125), both below 2^32. A limb below
    // 1e9 times such a factor, plus the carry, therefore stays within 64 bits.
    void MulSmall(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : m_limbs) {
            uint64_t cur = static_cast<uint64_t>(limb) * factor + carry;
            limb = static_cast<uint32_t>(cur % kBase);
            carry = cur / kBase;
        }
        while (carry != 0) {
            m_limbs.push_back(static_cast<uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    // Lower limbs are zero-padded to nine digits: limbs [5, 12] (low first) give "12000000005".
    std::string ToString() const {
        std::string out = std::to_string(m_limbs.back());
        for (size_t i = m_limbs.size() - 1; i-- > 0;) {
            std::string part = std::to_string(m_limbs[i]);
            out.append(9 - part.size(), '0');
            out += part;
        }
        return out;
    }

private:
    // A power of ten, so each limb is exactly nine decimal digits of the result.
    static constexpr uint32_t kBase = 1000000000u;
    std::vector<uint32_t> m_limbs;
};

// Finite by arithmetic rather than by the bits: where long double is emulated with 64 bits (valgrind) an
// infinity widened from a double may carry bits that the classification reads as a finite number.
bool IsFiniteNumber(long double value) {
    return value == value && (value == 0 || value * 2 != value);
}

// |value| exactly; no digits for an infinity or NaN.
Decimal ExactDecimal(long double value) {
    Decimal d;
    // The sign is dropped here; callers test signbit and write '-' themselves.
    value = std::fabs(value);
    // Infinities and NaN have no digits (callers spell them); their frexp is no fraction to take apart.
    if (value == 0 || !IsFiniteNumber(value)) {
        return d;
    }
    int binExp = 0;
    long double frac = std::frexp(value, &binExp); // value = frac * 2^binExp, 0.5 <= frac < 1
    // The mantissa in two 32-bit halves, each exact whatever the width of long double (64 bits under
    // valgrind and on some systems, 80 on x86): frac * 2^64 in one step may round up to 2^64 itself.
    const long double high = std::floor(std::ldexp(frac, 32));
    const long double low = std::ldexp(std::ldexp(frac, 32) - high, 32);
    uint64_t mant = (static_cast<uint64_t>(high) << 32) | static_cast<uint64_t>(low);
    if (mant == 0) {
        return d; // not a number after all (an emulator's view of an infinity)
    }
    // mant holds frac·2^64, so value = mant·2^(binExp−64); trailing zero bits then move into e to
    // keep the big number small. E.g. 0.75: frexp gives 0.75 and 0, mant = 3·2^62 and e = −64,
    // then after shifting mant = 3 and e = −2.
    int e = binExp - 64;
    while ((mant & 1u) == 0) {
        mant >>= 1;
        ++e;
    }
    BigDec n(mant);
    int fracDigits = 0;
    // A positive e multiplies by 2^e in steps of at most 2^30, so each factor fits MulSmall.
    if (e >= 0) {
        for (int left = e; left > 0;) {
            int step = std::min(left, 30);
            n.MulSmall(1u << step);
            left -= step;
        }
    } else {
        // m / 2^k = m * 5^k / 10^k
        fracDigits = -e;
        for (int left = fracDigits; left > 0;) {
            int step = std::min(left, 13);
            uint32_t pow5 = 1;
            for (int i = 0; i < step; ++i) {
                pow5 *= 5;
            }
            n.MulSmall(pow5);
            left -= step;
        }
    }
    // exp is the count of digits before the decimal point: all digits minus the fraction digits.
    d.digits = n.ToString();
    d.exp = static_cast<int>(d.digits.size()) - fracDigits;
    // Stripping after exp is fixed keeps the value: 10 = 5·2^1 gives "10" with exp 2, then "1"
    // with exp 2, i.e. 0.1·10^2.
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    return d;
}

// Restores the Decimal rule after rounding; a result with no digits left becomes zero with exp 0.
void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
    }
    if (d.digits.empty()) {
        d.exp = 0;
    }
}

// Keeps `keep` leading digits (keep may be zero or negative: everything is dropped) and rounds.
// halfEven: ties go to the even neighbour; otherwise a first dropped digit of 5 or more rounds away
// from zero, which on an exact expansion is rounding half away from zero.
void RoundDigits(Decimal& d, int keep, bool halfEven) {
    // With keep 0 the first digit alone decides: 0.6 (digits "6", exp 0) rounds up to "1" with exp
    // 1, i.e. 1, and 0.4 becomes zero.
    const int n = static_cast<int>(d.digits.size());
    if (keep >= n) {
        return;
    }
    // A negative keep means rounding at a place above the first digit, which always gives zero,
    // e.g. 0.001 rounded to one decimal.
    if (keep < 0) {
        d.digits.clear();
        d.exp = 0;
        return;
    }
    const char first = d.digits[static_cast<size_t>(keep)];
    bool up = first >= '5';
    if (halfEven && first == '5') {
        const bool exactHalf = keep + 1 == n; // digits never end in '0'
        if (exactHalf) {
            // An exact tie with nothing kept rounds down to zero; otherwise a tie rounds up only
            // when the last kept digit is odd. "125" kept to 2 stays "12", while "135" becomes
            // "14".
            up = keep > 0 && ((d.digits[static_cast<size_t>(keep - 1)] - '0') % 2 != 0);
        }
    }
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        // The carry runs through nines and may add a digit: "996" kept to 2 becomes "99" plus one,
        // then "100" with exp + 1, then "1" after stripping.
        int i = keep - 1;
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
            d.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            ++d.exp;
        } else {
            ++d.digits[static_cast<size_t>(i)];
        }
    }
    StripTrailingZeros(d);
}

// The general format's digits: an 18-digit expansion, then rounded to 15 digits half away from zero.
Decimal GeneralDigits(long double value) {
    // E.g. the double nearest 0.1 expands to 0.1000000000000000055511…; the 18-digit step gives
    // "100000000000000006" and the 15-digit step leaves "1" with exp 0, printed "0.1".
    Decimal d = ExactDecimal(value);
    RoundDigits(d, 18, true);
    RoundDigits(d, 15, false);
    return d;
}

// Upper-case spellings, with the sign only on infinities; NaN is written without one.
AnsiString SpecialText(long double value) {
    if (std::isnan(value)) {
        return "NAN";
    }
    return std::signbit(value) ? "-INF" : "INF";
}

AnsiString GeneralText(long double value) {
    if (!IsFiniteNumber(value)) {
        return SpecialText(value);
    }
    const Decimal d = GeneralDigits(value);
    if (d.digits.empty()) {
        return "0";
    }
    AnsiString out;
    if (std::signbit(value)) {
        out += '-';
    }
    const int n = static_cast<int>(d.digits.size());
    // Fixed notation for exp −4…15, i.e. magnitudes from 1e-5 up to below 1e15. Digits "12345"
    // with exp 3 print "123.45"; digits "12" with exp −3 print "0.00012"; digits "5" with exp 3
    // print "500".
    if (d.exp >= -4 && d.exp <= 15) {
        if (d.exp <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-d.exp), '0');
            out += d.digits;
        } else if (n <= d.exp) {
            out += d.digits;
            out.append(static_cast<size_t>(d.exp - n), '0');
        } else {
            out.append(d.digits, 0, static_cast<size_t>(d.exp));
            out += '.';
            out.append(d.digits, static_cast<size_t>(d.exp), std::string::npos);
        }
        return out;
    }
    // Outside that range one digit stands before the point: 1e15 (digits "1", exp 16) prints
    // "1E15", and 1e-6 (exp −5) prints "1E-6".
    out += d.digits[0];
    if (n > 1) {
        out += '.';
        out.append(d.digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(d.exp - 1);
    return out;
}

// ---------------------------------------------------------------------------------------------------
// Text to number.

// Checks the strict grammar; on success `clean` holds the number without the blanks around it.
bool CheckFloatText(const AnsiString& text, std::string& clean) {
    // Only spaces are trimmed, not tabs. Digits may stand on either side of the point, so "5." and
    // ".5" pass but "." fails. An exponent needs at least one digit, and nothing may follow the
    // number. Text such as "inf", "nan" or hex never reaches the C library.
    size_t b = 0;
    size_t e = text.size();
    while (b < e && text[b] == ' ') {
        ++b;
    }
    while (e > b && text[e - 1] == ' ') {
        --e;
    }
    std::string_view s(text.data() + b, e - b);
    size_t i = 0;
    auto isDigit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t mantDigits = 0;
    while (isDigit(i)) {
        ++i;
        ++mantDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (isDigit(i)) {
            ++i;
            ++mantDigits;
        }
    }
    if (mantDigits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            ++i;
        }
        if (!isDigit(i)) {
            return false;
        }
        while (isDigit(i)) {
            ++i;
        }
    }
    if (i != s.size()) {
        return false;
    }
    clean.assign(s);
    return true;
}

// The C library rounds correctly to the target type, whatever the process locale says.
bool ParseFloat(const AnsiString& text, long double& value) {
    std::string clean;
    if (!CheckFloatText(text, clean)) {
        return false;
    }
    char* end = nullptr;
    const long double v = detail::StrToLongDoubleC(clean.c_str(), &end);
    // The end check requires the library to read exactly the checked text, and an infinite result
    // is refused, so success always gives a finite value.
    if (end != clean.c_str() + clean.size() || std::isinf(v)) {
        return false;
    }
    value = v;
    return true;
}

bool ParseFloat(const AnsiString& text, double& value) {
    std::string clean;
    if (!CheckFloatText(text, clean)) {
        return false;
    }
    char* end = nullptr;
    const double v = detail::StrToDoubleC(clean.c_str(), &end);
    if (end != clean.c_str() + clean.size() || std::isinf(v)) {
        return false;
    }
    value = v;
    return true;
}

[[noreturn]] void ThrowInvalidFloat(const AnsiString& text) {
    throw EConvertError(FormatMessage("'%s' is not a valid floating point value", {text}));
}

[[noreturn]] void ThrowInvalidInteger(const AnsiString& text) {
    throw EConvertError(FormatMessage("'%s' is not a valid integer value", {text}));
}

// Leading blanks, sign, then decimal digits or hex after "$", "x", "X", "0x", "0X". Decimal values must
// fit the signed range of `bits`; hex accepts up to bits/4 significant digits and wraps.
bool ParseInteger(const AnsiString& text, int bits, int64_t& value) {
    // Only leading spaces are skipped; a trailing space reaches the digits and makes them fail.
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    // '$', 'x' or "0x" marks hex; a lone "0" stays decimal because the "0x" test needs a second
    // character.
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Empty text, or a sign or prefix with nothing after it, fails here.
    if (i >= n) {
        return false;
    }
    const std::string_view digits = std::string_view(text).substr(i);
    uint64_t acc = 0;
    if (hex) {
        // Up to bits/4 significant digits (leading zeros are free), wrapped into the signed range.
        if (!ParseUnsignedDigits(digits, 16, bits == 32 ? 0xFFFFFFFFull : ~0ull, acc))
            return false;
        if (bits == 32) {
            const auto v32 = static_cast<int32_t>(static_cast<uint32_t>(acc));
            // Wraps into 32 bits: "$FFFFFFFF" gives −1, and "-$1" gives 0xFFFFFFFF, also −1. Nine
            // significant hex digits exceed the maximum and fail.
            value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(v32)) : v32;
        } else {
            value = static_cast<int64_t>(negative ? 0u - acc : acc);
        }
        return true;
    }
    // The negative limit is one larger: "-2147483648" is accepted for 32 bits, but "2147483648" is
    // not.
    const uint64_t limit = bits == 32 ? (negative ? 2147483648ull : 2147483647ull)
                                      : (negative ? 9223372036854775808ull : 9223372036854775807ull);
    if (!ParseUnsignedDigits(digits, 10, limit, acc))
        return false;
    // Negating in unsigned arithmetic lets the most negative value through: acc = 2^63 becomes
    // INT64_MIN.
    value = negative ? static_cast<int64_t>(0u - acc) : static_cast<int64_t>(acc);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Decimal patterns.

struct Section {
    std::string_view text;
    bool scientific = false;
    bool thousands = false;
    // Counts both '0' and '#' before the point; minIntDigits counts only those from the first '0'
    // on.
    int intPlaceholders = 0;
    int minIntDigits = 0; // placeholders from the first '0' up to the decimal point
    int fracPlaceholders = 0;
    int minFracDigits = 0; // placeholders up to the last '0' after the decimal point
    // "E+00" gives two minimum exponent digits and expPlus; with "E-" a sign is written only for
    // negative exponents.
    int expMinDigits = 0;
    bool expPlus = false;
};

// Splits on ';' outside quotes; GBK double-byte characters are skipped whole.
std::vector<std::string_view> SplitSections(std::string_view pattern) {
    // An unclosed quote runs to the end, so no later ';' splits. "0;(0)" gives "0" and "(0)"; a
    // trail byte equal to ';' is skipped with its lead byte.
    std::vector<std::string_view> out;
    size_t start = 0;
    char quote = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (quote != 0) {
            if (pattern[i] == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = pattern[i];
        } else if (c >= 0x81 && c <= 0xFE) {
            ++i;
        } else if (c == ';') {
            out.push_back(pattern.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(pattern.substr(start));
    return out;
}

// E.g. "#,##0.00" gives four integer placeholders, minIntDigits 1, two fraction placeholders,
// minFracDigits 2 and thousands on.
Section AnalyseSection(std::string_view text) {
    Section s;
    s.text = text;
    bool afterPoint = false;
    int firstIntZero = -1;
    char quote = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto uc = static_cast<unsigned char>(c);
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (uc >= 0x81 && uc <= 0xFE) {
            ++i;
        } else if (c == '0' || c == '#') {
            if (afterPoint) {
                ++s.fracPlaceholders;
                if (c == '0') {
                    s.minFracDigits = s.fracPlaceholders;
                }
            } else {
                if (c == '0' && firstIntZero < 0) {
                    firstIntZero = s.intPlaceholders;
                }
                ++s.intPlaceholders;
            }
        } else if (c == '.') {
            afterPoint = true;
        } else if (c == ',') {
            s.thousands = true;
        } else if ((c == 'E' || c == 'e') && i + 1 < text.size() &&
                   (text[i + 1] == '+' || text[i + 1] == '-')) {
            s.scientific = true;
            s.expPlus = text[i + 1] == '+';
            size_t k = i + 2;
            while (k < text.size() && text[k] == '0') {
                ++s.expMinDigits;
                ++k;
            }
            break; // the exponent's zeros are not digit placeholders
        }
    }
    if (firstIntZero >= 0) {
        s.minIntDigits = s.intPlaceholders - firstIntZero;
    }
    return s;
}

// Writes the section with the given integer digits, fraction digits and exponent text.
AnsiString RenderSection(const Section& s, bool minus, const std::string& intDigits,
                         const std::string& fracDigits, const std::string& expText) {
    AnsiString out;
    if (minus) {
        out += '-';
    }
    const int nInt = static_cast<int>(intDigits.size());
    int intSlot = 0;  // placeholders before the point seen so far
    int fracSlot = 0; // placeholders after the point seen so far
    bool afterPoint = false;
    bool pointWritten = false;
    bool intWritten = false;
    bool expWritten = false;
    // A comma follows a digit when a positive multiple of three digits come after it: "1234567"
    // prints "1,234,567".
    auto writeIntDigit = [&](int index) {
        if (index >= nInt) {
            return;
        }
        out += intDigits[static_cast<size_t>(index)];
        const int remaining = nInt - 1 - index;
        if (s.thousands && remaining > 0 && remaining % 3 == 0) {
            out += ',';
        }
    };
    const std::string_view t = s.text;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        const auto uc = static_cast<unsigned char>(c);
        if (c == '"' || c == '\'') {
            const size_t close = t.find(c, i + 1);
            const size_t end = close == std::string_view::npos ? t.size() : close;
            out.append(t.substr(i + 1, end - i - 1));
            i = end;
        } else if (uc >= 0x81 && uc <= 0xFE) {
            out += c;
            if (i + 1 < t.size()) {
                out += t[++i];
            }
        } else if (expWritten) {
            // Behind the exponent every character is literal text.
            out += c;
        } else if (c == '0' || c == '#') {
            if (!afterPoint) {
                // The first placeholder takes every digit beyond the placeholders' count.
                const int first = nInt - (s.intPlaceholders - intSlot);
                // Placeholders before the digits' start write nothing: "##0" with digits "7"
                // writes only at its last slot, while "#0" with "12345" writes "1234" at slot 0
                // and "5" at slot 1.
                if (intSlot == 0) {
                    for (int k = 0; k < first; ++k) {
                        writeIntDigit(k);
                    }
                }
                if (first >= 0) {
                    writeIntDigit(first);
                }
                ++intSlot;
            } else {
                // The point is written just before the first fraction digit, so "0.##" with no
                // fraction digits prints no point at all.
                if (fracSlot < static_cast<int>(fracDigits.size())) {
                    if (!pointWritten) {
                        out += '.';
                        pointWritten = true;
                    }
                    out += fracDigits[static_cast<size_t>(fracSlot)];
                }
                ++fracSlot;
            }
        } else if (c == '.') {
            if (!afterPoint) {
                afterPoint = true;
                // Without integer placeholders the integer part's digits still stand before the point.
                if (s.intPlaceholders == 0) {
                    out += intDigits;
                    intWritten = true;
                }
            } else {
                // Only the first '.' is the decimal point; any later one is literal text.
                out += c;
            }
        } else if (c == ',') {
            // switches grouping on; written by the digits themselves
        } else if (s.scientific && (c == 'E' || c == 'e') && i + 1 < t.size() &&
                   (t[i + 1] == '+' || t[i + 1] == '-')) {
            // The computed exponent text replaces the pattern's sign and zeros, which the loop
            // below skips.
            out += c;
            out += expText;
            expWritten = true;
            i += 2;
            while (i < t.size() && t[i] == '0') {
                ++i;
            }
            // Steps back one so the loop's ++i lands on the first character after the exponent
            // zeros.
            --i;
        } else {
            out += c;
        }
    }
    // A pattern with no integer placeholders and no '.' still shows the integer digits, at the
    // end: "zero" with no digits prints "zero".
    if (!intWritten && s.intPlaceholders == 0) {
        out += intDigits;
    }
    return out;
}

AnsiString FormatWithSection(const Section& s, long double magnitude, bool minus) {
    Decimal d = ExactDecimal(magnitude);
    std::string intDigits;
    std::string fracDigits;
    std::string expText;
    if (s.scientific) {
        // Every placeholder counts as a significant digit. 12345 with "0.00E+00" keeps "123" and
        // gets exponent 5 − 1 = 4, integer "1" and fraction "23", printed "1.23E+04".
        const int precision = s.intPlaceholders + s.fracPlaceholders;
        RoundDigits(d, std::max(precision, 1), false);
        int exponent = 0;
        if (!d.digits.empty()) {
            const int intCount = std::max(s.intPlaceholders, 1);
            exponent = d.exp - intCount;
            d.exp = intCount;
        }
        std::string all = d.digits;
        const int n = static_cast<int>(all.size());
        for (int k = 0; k < d.exp; ++k) {
            intDigits += k < n ? all[static_cast<size_t>(k)] : '0';
        }
        for (int k = d.exp; k < n; ++k) {
            fracDigits += all[static_cast<size_t>(k)];
        }
        std::string expDigits = std::to_string(exponent < 0 ? -exponent : exponent);
        if (static_cast<int>(expDigits.size()) < s.expMinDigits) {
            expDigits.insert(0, static_cast<size_t>(s.expMinDigits) - expDigits.size(), '0');
        }
        expText = exponent < 0 ? "-" : (s.expPlus ? "+" : "");
        expText += expDigits;
    } else {
        // Rounds at the pattern's last fraction place, half away from zero: 2.375 (digits "2375",
        // exp 1) with "0.00" keeps 3 digits and prints "2.38".
        RoundDigits(d, d.exp + s.fracPlaceholders, false);
        const int n = static_cast<int>(d.digits.size());
        for (int k = 0; k < d.exp; ++k) {
            intDigits += k < n ? d.digits[static_cast<size_t>(k)] : '0';
        }
        // For magnitudes below 0.1 the gap between the point and the first digit becomes zeros:
        // 0.05 (digits "5", exp −1) gives fraction "05".
        for (int k = d.exp; k < 0; ++k) {
            fracDigits += '0';
        }
        for (int k = std::max(d.exp, 0); k < n; ++k) {
            fracDigits += d.digits[static_cast<size_t>(k)];
        }
    }
    // The fraction is padded up to the last '0' placeholder, then cut back to drop trailing zeros
    // beyond it: with "0.0#", 2.5 prints "2.5" and 2 prints "2.0".
    while (static_cast<int>(fracDigits.size()) < s.minFracDigits) {
        fracDigits += '0';
    }
    while (static_cast<int>(fracDigits.size()) > s.minFracDigits && !fracDigits.empty() &&
           fracDigits.back() == '0') {
        fracDigits.pop_back();
    }
    if (static_cast<int>(intDigits.size()) < s.minIntDigits) {
        intDigits.insert(0, static_cast<size_t>(s.minIntDigits) - intDigits.size(), '0');
    }
    return RenderSection(s, minus, intDigits, fracDigits, expText);
}

// Uses the fixed path's own rounding; in scientific form only an exact zero counts, since a
// nonzero value always keeps at least one digit there.
bool RoundsToZero(const Section& s, long double magnitude) {
    Decimal d = ExactDecimal(magnitude);
    if (s.scientific) {
        return d.digits.empty();
    }
    RoundDigits(d, d.exp + s.fracPlaceholders, false);
    return d.digits.empty();
}

AnsiString FormatFloatImpl(const AnsiString& pattern, long double value) {
    if (!IsFiniteNumber(value)) {
        return SpecialText(value);
    }
    const std::vector<std::string_view> sections = SplitSections(pattern);
    // An empty section counts as absent, so "0;;zero" sends negatives to the first section.
    auto usable = [&](size_t k) { return k < sections.size() && !sections[k].empty(); };
    if (!usable(0)) {
        return GeneralText(value);
    }
    // -0.0 counts as negative here; whatever rounds to zero then falls to the zero section anyway.
    const bool negative = std::signbit(value);
    size_t index = 0;
    if (negative) {
        // A negative value prefers the second section, which carries its own text; a '-' is added
        // only when the first section serves negatives.
        index = usable(1) ? 1 : 0;
    } else if (value == 0) {
        index = usable(2) ? 2 : 0;
    }
    const long double magnitude = std::fabs(value);
    Section s = AnalyseSection(sections[index]);
    // Fixed patterns hand magnitudes of 1e18 and above to the general format.
    if (!s.scientific && magnitude >= 1e18L) {
        return GeneralText(value);
    }
    bool minus = negative && index == 0;
    // A value that rounds to zero drops its minus and uses the zero section when there is one:
    // −0.001 with "0.0;-0.0;zero" prints "zero".
    if (RoundsToZero(s, magnitude)) {
        minus = false;
        if (index != 2 && usable(2)) {
            s = AnalyseSection(sections[2]);
        }
    }
    return FormatWithSection(s, magnitude, minus);
}

} // namespace

// Widening to long double changes no value, so a double prints the same digits as its long double
// equal.
AnsiString FloatToStr(double value) {
    return GeneralText(static_cast<long double>(value));
}

AnsiString FloatToStr(long double value) {
    return GeneralText(value);
}

bool TryStrToFloat(const AnsiString& text, long double& value) {
    return ParseFloat(text, value);
}

bool TryStrToFloat(const AnsiString& text, double& value) {
    return ParseFloat(text, value);
}

double StrToFloat(const AnsiString& text) {
    double v = 0;
    if (!TryStrToFloat(text, v)) {
        ThrowInvalidFloat(text);
    }
    return v;
}

long double StrToFloatExtended(const AnsiString& text) {
    long double v = 0;
    if (!ParseFloat(text, v)) {
        ThrowInvalidFloat(text);
    }
    return v;
}

double StrToFloatDef(const AnsiString& text, double def) {
    double v = 0;
    return TryStrToFloat(text, v) ? v : def;
}

// Checks for overflow before each step: acc·base + digit ≤ max exactly when acc ≤ (max −
// digit)/base. With base 10 and max 255, "255" passes and "256" fails at its last digit.
bool ParseUnsignedDigits(std::string_view digits, unsigned base, uint64_t max, uint64_t& value) {
    if (digits.empty())
        return false;
    uint64_t acc = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        // HexDigitValue accepts letters, so in base 10 the digit ≥ base test is what refuses them;
        // empty digits were refused above.
        if (digit < 0 || unsigned(digit) >= base || acc > (max - unsigned(digit)) / base)
            return false;
        acc = acc * base + unsigned(digit);
    }
    value = acc;
    return true;
}

bool TryStrToInt(const AnsiString& text, int32_t& value) {
    int64_t v = 0;
    if (!ParseInteger(text, 32, v)) {
        return false;
    }
    // ParseInteger with 32 bits already keeps v within int32 range.
    value = static_cast<int32_t>(v);
    return true;
}

bool TryStrToInt64(const AnsiString& text, int64_t& value) {
    return ParseInteger(text, 64, value);
}

int32_t StrToInt(const AnsiString& text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v)) {
        ThrowInvalidInteger(text);
    }
    return v;
}

int64_t StrToInt64(const AnsiString& text) {
    int64_t v = 0;
    if (!TryStrToInt64(text, v)) {
        ThrowInvalidInteger(text);
    }
    return v;
}

int32_t StrToIntDef(const AnsiString& text, int32_t def) {
    int32_t v = 0;
    return TryStrToInt(text, v) ? v : def;
}

int64_t StrToInt64Def(const AnsiString& text, int64_t def) {
    int64_t v = 0;
    return TryStrToInt64(text, v) ? v : def;
}

AnsiString IntToStr(int64_t value) {
    return std::to_string(value);
}

// A negative value prints as its 64-bit two's complement, so −1 gives sixteen 'F's.
AnsiString IntToHex(int64_t value, int digits) {
    auto u = static_cast<uint64_t>(value);
    AnsiString out;
    do {
        out.insert(out.begin(), UpperHexDigit(static_cast<unsigned>(u)));
        u >>= 4;
    } while (u != 0);
    // digits only pads and never cuts: IntToHex(255, 4) is "00FF", and IntToHex(255, 1) is "FF".
    if (digits > 0 && out.size() < static_cast<size_t>(digits)) {
        out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
    }
    return out;
}

AnsiString FormatFloat(const AnsiString& pattern, long double value) {
    return FormatFloatImpl(pattern, value);
}

AnsiString FormatFloat(const AnsiString& pattern, double value) {
    return FormatFloatImpl(pattern, static_cast<long double>(value));
}

namespace {
[[noreturn]] void ThrowInvalidOp() {
    throw EInvalidOp("Invalid floating point operation");
}
// 2^63 exactly; anything from here up (or NaN) does not fit an Int64.
constexpr long double kTwo63 = 9223372036854775808.0L;
} // namespace

int64_t RoundHalfEven(long double value) {
    const long double r = std::nearbyint(value); // the default rounding mode: ties to even
    // NaN fails both comparisons and raises too; −2^63 itself is allowed, while +2^63 is not.
    if (!(r < kTwo63 && r >= -kTwo63)) {
        ThrowInvalidOp();
    }
    return static_cast<int64_t>(r);
}

int64_t Trunc(long double value) {
    // Rounds toward zero: −2.7 gives −2 and 2.7 gives 2, with the same range check as
    // RoundHalfEven.
    const long double r = std::trunc(value);
    if (!(r < kTwo63 && r >= -kTwo63)) {
        ThrowInvalidOp();
    }
    return static_cast<int64_t>(r);
}

} // namespace rtl
