/*
 * Holds one value of any automation kind: a type code tagging a scalar union, GBK text, wide text
 * or an owned one-dimensional array. Conversions run through a few helpers: NumberOf for numbers,
 * ToInt64For and ToRangedInt for whole numbers, and OleParseNumber and ParseDateText for text.
 * VarAsType picks one of the VarToX functions by target type. Arrays keep simple elements packed
 * in a byte block and text or Variant elements as Variant objects, with a lock count that blocks
 * resizing. VarCompare orders any two non-array values across kinds, with Null lowest. Copies
 * deep-copy arrays; moves leave the source Empty.
 */
#include "rtl/Variant.h"

#include "rtl/CharClass.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace rtl {

// The array behind a variant: bounds, element type, the packed data block and a lock count.
struct VarArrayData {
    // The element kind without the varArray flag; it decides both the storage used and the
    // conversion applied on each put.
    uint16_t elementType = varEmpty;
    int32_t lowBound = 0;
    // Between 0 and 2^28, as VarArrayCreate and VarArrayRedim enforce; valid indexes run from
    // lowBound to lowBound + count - 1.
    int32_t count = 0;
    size_t elementSize = 0;           // 0: elements are kept as Variant objects
    std::vector<unsigned char> bytes; // packed simple elements
    std::vector<Variant> variants;    // varVariant (and text) elements
    // Raised by VarArrayLock and lowered by VarArrayUnlock; VarArrayRedim refuses to resize while
    // it is nonzero, so pointers handed out by a lock stay valid.
    int lockCount = 0;
};

namespace {

// Both codes are named through VarTypeAsText, so array and by-reference flags show in the message.
[[noreturn]] void ThrowCast(uint16_t from, uint16_t to) {
    throw EVariantTypeCastError(FormatMessage("Could not convert variant of type (%s) into type (%s)",
                                              {VarTypeAsText(from), VarTypeAsText(to)}));
}

[[noreturn]] void ThrowOverflow(uint16_t from, uint16_t to) {
    throw EVariantOverflowError(FormatMessage("Overflow while converting variant of type (%s) into type (%s)",
                                              {VarTypeAsText(from), VarTypeAsText(to)}));
}

[[noreturn]] void ThrowBadType() {
    throw EVariantError("Invalid variant type");
}

[[noreturn]] void ThrowNotArray() {
    throw EVariantError("Variant is not an array");
}

[[noreturn]] void ThrowBadIndex() {
    throw EVariantBadIndexError("Variant or safe array index out of bounds");
}

[[noreturn]] void ThrowLocked() {
    throw EVariantArrayLockedError("Variant or safe array is locked");
}

// Boolean and Currency are not integer kinds here; Currency is treated as a float kind below,
// although it is stored as a scaled integer.
bool IsIntegerType(uint16_t t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return true;
    default:
        return false;
    }
}

// Callers must test varCurrency before calling DoubleValue, because DoubleValue rejects Currency;
// NumberOf and ToInt64For do so.
bool IsFloatType(uint16_t t) {
    return t == varSingle || t == varDouble || t == varDate || t == varCurrency;
}

bool IsNumericType(uint16_t t) {
    return IsIntegerType(t) || IsFloatType(t);
}

bool IsTextType(uint16_t t) {
    return t == varString || t == varOleStr;
}

// Only these four ASCII blanks are trimmed; any other byte counts as part of the text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The automation layer's reading of a number text: blanks around, a leading or trailing sign or
// parentheses, thousands separators in the integer part, fraction, exponent, and &H / &O integers.
bool OleParseNumber(const AnsiString& text, double& value) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsBlank(text[b])) {
        ++b;
    }
    while (e > b && IsBlank(text[e - 1])) {
        --e;
    }
    std::string_view s(text.data() + b, e - b);
    // The prefix needs at least one digit after it. The digits are read with the 32-bit maximum as
    // their bound, then reinterpreted as a signed 32-bit value.
    if (s.size() > 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const unsigned base = (s[1] == 'H' || s[1] == 'h') ? 16 : 8;
        uint64_t acc = 0;
        if (!ParseUnsignedDigits(s.substr(2), base, std::numeric_limits<uint32_t>::max(), acc)) {
            return false;
        }
        // A 32-bit pattern, as the automation layer reads it: &HFFFFFFFF is -1.
        value = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(acc)));
        return true;
    }
    bool negative = false;
    bool signSeen = false;
    // Parentheses mean negative, as in "(12)" giving -12; a sign inside them, as in "(-12)", is
    // rejected below because signSeen is already set.
    if (!s.empty() && s.front() == '(' && s.back() == ')') {
        negative = true;
        signSeen = true;
        s = s.substr(1, s.size() - 2);
    }
    // A leading sign wins over a trailing one. In "-12-" the leading '-' is taken and the trailing
    // '-' is left over, so the final length check rejects the text.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        if (signSeen) {
            return false;
        }
        negative = s.front() == '-';
        signSeen = true;
        s.remove_prefix(1);
    } else if (!s.empty() && (s.back() == '+' || s.back() == '-')) {
        if (signSeen) {
            return false;
        }
        negative = s.back() == '-';
        signSeen = true;
        s.remove_suffix(1);
    }
    std::string clean;
    size_t i = 0;
    size_t mantDigits = 0;
    auto isDigit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    // A comma is skipped only after at least one digit, and it needs no grouping by three: "1,23"
    // reads as 123, while ",5" stops at once.
    while (i < s.size() && (isDigit(i) || (s[i] == ',' && mantDigits > 0))) {
        if (s[i] != ',') {
            clean += s[i];
            ++mantDigits;
        }
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        clean += '.';
        ++i;
        while (isDigit(i)) {
            clean += s[i++];
            ++mantDigits;
        }
    }
    // mantDigits counts digits on both sides of the point, so ".5" and "5." pass but "." alone
    // fails.
    if (mantDigits == 0) {
        return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        clean += 'E';
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            clean += s[i++];
        }
        // An exponent marker needs digits: "1e" and "1e+" fail.
        if (!isDigit(i)) {
            return false;
        }
        while (isDigit(i)) {
            clean += s[i++];
        }
    }
    // Any unread byte, such as a currency sign or a second point, rejects the whole text.
    if (i != s.size()) {
        return false;
    }
    double v = 0;
    if (!TryStrToFloat(clean, v)) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

// Wide text is converted to GBK first, so every text parser here works on bytes.
AnsiString TextOf(const Variant& v) {
    return v.VarType() == varOleStr ? WideToGbk(v.OleStrValue()) : v.StrValue();
}

bool TextToDouble(const Variant& v, double& out) {
    const AnsiString text = TextOf(v);
    // When the strict reading rejects the text, the library float parser gets the raw text as a
    // second chance.
    return OleParseNumber(text, out) || TryStrToFloat(text, out);
}

// The text is trimmed and tested for "true" or "false" in any ASCII case, then as a number that is
// true when nonzero. " TRUE " gives true, "0.0" gives false and "yes" throws a cast error to
// Boolean.
bool TextToBool(const Variant& v) {
    AnsiString text = TextOf(v);
    size_t b = 0;
    size_t e = text.size();
    while (b < e && IsBlank(text[b])) {
        ++b;
    }
    while (e > b && IsBlank(text[e - 1])) {
        --e;
    }
    const AnsiString trimmed = text.substr(b, e - b);
    if (EqualsNoCaseAscii(trimmed, "true")) {
        return true;
    }
    if (EqualsNoCaseAscii(trimmed, "false")) {
        return false;
    }
    double d = 0;
    if (TextToDouble(v, d)) {
        return d != 0;
    }
    ThrowCast(v.VarType(), varBoolean);
}

// Every numeric kind as a double (Boolean true is -1); the caller has ruled out the other kinds.
double NumberOf(const Variant& v) {
    // Date falls through to DoubleValue. Text, Null or array kinds reach an accessor that throws
    // the invalid-type error.
    const uint16_t t = v.VarType();
    if (t == varEmpty) {
        return 0;
    }
    if (t == varBoolean) {
        return v.BoolValue() ? -1 : 0;
    }
    if (t == varCurrency) {
        // The scaled value 12345 gives 1.2345.
        return static_cast<double>(v.CurrencyScaled()) / 10000.0;
    }
    if (IsIntegerType(t)) {
        return static_cast<double>(v.IntValue());
    }
    return v.DoubleValue();
}

// Ten-thousandths rounded halves to even.
int64_t RoundCurrency(int64_t scaled) {
    // Integer division truncates toward zero, so r carries the sign of scaled. 25000 stays 2
    // (even), 35000 becomes 4, -25000 stays -2 and -15000 becomes -2.
    int64_t q = scaled / 10000;
    const int64_t r = scaled % 10000;
    const int64_t absR = r < 0 ? -r : r;
    if (absR > 5000 || (absR == 5000 && q % 2 != 0)) {
        q += r < 0 ? -1 : 1;
    }
    return q;
}

// Converts to a whole number for the target type `to` (varInt64 or narrower; range checked by caller).
int64_t ToInt64For(const Variant& v, uint16_t to) {
    const uint16_t t = v.VarType();
    if (t == varEmpty) {
        return 0;
    }
    if (t == varBoolean) {
        return v.BoolValue() ? -1 : 0;
    }
    if (IsIntegerType(t)) {
        return v.IntValue();
    }
    if (t == varCurrency) {
        return RoundCurrency(v.CurrencyScaled());
    }
    // nearbyint rounds in the current rounding mode, which by default sends halves to even (2.5
    // gives 2). The negated range test also rejects NaN, and the upper bound is exclusive because
    // 2^63 does not fit an int64.
    auto roundChecked = [&](double d, uint16_t from) -> int64_t {
        const double r = std::nearbyint(d);
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
            ThrowOverflow(from, to);
        }
        return static_cast<int64_t>(r);
    };
    if (IsFloatType(t)) {
        return roundChecked(v.DoubleValue(), t);
    }
    if (IsTextType(t)) {
        const AnsiString text = TextOf(v);
        int64_t i = 0;
        // Integer text is tried first, so large whole numbers keep digits that a double would
        // lose.
        if (TryStrToInt64(text, i)) {
            return i;
        }
        double d = 0;
        // Text that no number reading accepts goes to TextToBool. Its own numeric fallback has
        // already failed by then, so only "true" or "false" give a value; any other text throws.
        if (TextToDouble(v, d)) {
            return roundChecked(d, t);
        }
        // Whatever is left is read as a boolean, which is what the error then names.
        return TextToBool(v) ? -1 : 0;
    }
    // Null, arrays and the kinds without a conversion end here, naming the target type.
    ThrowCast(t, to);
}

// lo and hi are inclusive. A Byte target from 256, or from the text "300", throws an overflow
// error naming the source kind. A double too large for Int64 is caught earlier by roundChecked.
int64_t ToRangedInt(const Variant& v, uint16_t to, int64_t lo, int64_t hi) {
    if (v.IsNull()) {
        ThrowCast(varNull, to);
    }
    const int64_t i = ToInt64For(v, to);
    if (i < lo || i > hi) {
        ThrowOverflow(v.VarType(), to);
    }
    return i;
}

// Time is decoded only down to seconds, so milliseconds do not stop a value from counting as
// midnight.
AnsiString DateText(TDateTime d) {
    uint16_t h, n, s, ms;
    DecodeTime(d, h, n, s, ms);
    const bool midnight = h == 0 && n == 0 && s == 0;
    // trunc of any value in (-1, 1) is zero, so a day-zero value prints as time only, even exactly
    // at midnight; a later day at midnight prints as date only.
    const bool dayZero = std::trunc(d) == 0;
    if (dayZero) {
        return TimeToStr(d);
    }
    if (midnight) {
        return DateToStr(d);
    }
    return DateToStr(d) + " " + TimeToStr(d);
}

// "yyyy-m-d", "yyyy/m/d" and the same followed by " h:n[:s]", or a bare "h:n[:s]".
bool ParseDateText(const AnsiString& text, TDateTime& out) {
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < text.size() && IsBlank(text[i])) {
            ++i;
        }
    };
    // At most maxDigits digits are consumed, so extra digits are left for the next check to
    // reject.
    auto number = [&](int& value, int maxDigits) {
        int digits = 0;
        value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < maxDigits) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        return digits > 0;
    };
    skipBlanks();
    const size_t start = i;
    int a = 0, b = 0, c = 0;
    TDateTime date = 0;
    bool haveDate = false;
    // When the first number is not followed by '-' or '/', the text is reread from the start as a
    // bare time.
    if (number(a, 4) && i < text.size() && (text[i] == '-' || text[i] == '/')) {
        const char sep = text[i++];
        // Both separators must match: "y-m/d" fails.
        if (!number(b, 2) || i >= text.size() || text[i] != sep) {
            return false;
        }
        ++i;
        if (!number(c, 2)) {
            return false;
        }
        // TryEncodeDate judges month and day ranges, so an impossible day fails the whole parse.
        if (!TryEncodeDate(static_cast<uint16_t>(a), static_cast<uint16_t>(b), static_cast<uint16_t>(c),
                           date)) {
            return false;
        }
        haveDate = true;
        skipBlanks();
    } else {
        i = start;
    }
    TDateTime time = 0;
    // Anything after a date must be a time; trailing blanks were already skipped by the skipBlanks
    // call above.
    if (i < text.size()) {
        int h = 0, n = 0, s = 0;
        if (!number(h, 2) || i >= text.size() || text[i] != ':') {
            return false;
        }
        ++i;
        if (!number(n, 2)) {
            return false;
        }
        // Seconds are optional; milliseconds are always zero.
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!number(s, 2)) {
                return false;
            }
        }
        skipBlanks();
        if (i != text.size() || !TryEncodeTime(static_cast<uint16_t>(h), static_cast<uint16_t>(n),
                                               static_cast<uint16_t>(s), 0, time)) {
            return false;
        }
    } else if (!haveDate) {
        // Empty or all-blank text is not a date.
        return false;
    }
    // For a negative date the time is subtracted, which moves the value further from zero; a bare
    // time has date 0 and is simply added.
    out = date >= 0 ? date + time : date - time;
    return true;
}

void CheckArray(const Variant& v) {
    // An array flag with no data block is rejected too.
    if (!v.IsArray() || v.ArrayData() == nullptr) {
        ThrowNotArray();
    }
}

size_t ElementOffset(const VarArrayData& a, int32_t index) {
    // The difference is taken in 64 bits so extreme bounds cannot overflow. With lowBound 1 and
    // count 3, index 3 gives offset 2 and index 4 throws.
    const int64_t k = static_cast<int64_t>(index) - a.lowBound;
    if (k < 0 || k >= a.count) {
        ThrowBadIndex();
    }
    return static_cast<size_t>(k);
}

template <class T> T LoadAs(const unsigned char* p) {
    T value;
    // memcpy reads from the packed byte block without alignment or aliasing trouble.
    std::memcpy(&value, p, sizeof(T));
    return value;
}

template <class T> void StoreAs(unsigned char* p, T value) {
    std::memcpy(p, &value, sizeof(T));
}

int CompareNumbers(double a, double b) {
    // A pair involving NaN is unordered and gives 0.
    return a < b ? -1 : (a > b ? 1 : 0);
}

template <class S> int CompareOrdinal(const S& a, const S& b) {
    // The raw compare result is squeezed to -1, 0 or 1.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Construction

Variant::Variant() noexcept = default;
Variant::Variant(bool value) noexcept : m_type(varBoolean) {
    m_v.b = value;
}
// A char becomes one-byte text, not a number.
Variant::Variant(char value) : m_type(varString), m_str(1, value) {}
Variant::Variant(signed char value) noexcept : m_type(varShortInt) {
    m_v.i = value;
}
Variant::Variant(unsigned char value) noexcept : m_type(varByte) {
    m_v.i = value;
}
Variant::Variant(short value) noexcept : m_type(varSmallint) {
    m_v.i = value;
}
Variant::Variant(unsigned short value) noexcept : m_type(varWord) {
    m_v.i = value;
}
Variant::Variant(int value) noexcept : m_type(varInteger) {
    m_v.i = value;
}
// An unsigned int is kept as a LongWord whose stored value is never negative.
Variant::Variant(unsigned int value) noexcept : m_type(varLongWord) {
    m_v.i = value;
}
// long becomes Int64 whatever its width on the platform.
Variant::Variant(long value) noexcept : m_type(varInt64) {
    m_v.i = value;
}
Variant::Variant(long long value) noexcept : m_type(varInt64) {
    m_v.i = value;
}
Variant::Variant(unsigned long value) noexcept : m_type(varInt64) {
    m_v.i = static_cast<int64_t>(value);
}
Variant::Variant(unsigned long long value) noexcept : m_type(varInt64) {
    m_v.i = static_cast<int64_t>(value);
}
// The float is widened into the shared double slot; VarToStr narrows it back for display.
Variant::Variant(float value) noexcept : m_type(varSingle) {
    m_v.d = value;
}
Variant::Variant(double value) noexcept : m_type(varDouble) {
    m_v.d = value;
}
Variant::Variant(long double value) noexcept : m_type(varDouble) {
    m_v.d = static_cast<double>(value);
}
// A null pointer gives empty text.
Variant::Variant(const char* gbkText) : m_type(varString), m_str(gbkText != nullptr ? gbkText : "") {}
Variant::Variant(const AnsiString& gbkText) : m_type(varString), m_str(gbkText) {}
Variant::Variant(AnsiString&& gbkText) noexcept : m_type(varString), m_str(std::move(gbkText)) {}
Variant::Variant(const char16_t* wideText)
    : m_type(varOleStr), m_wide(wideText != nullptr ? wideText : u"") {}
Variant::Variant(const WideString& wideText) : m_type(varOleStr), m_wide(wideText) {}
Variant::Variant(WideString&& wideText) noexcept : m_type(varOleStr), m_wide(std::move(wideText)) {}

// Null is a distinct kind from the default Empty.
Variant Variant::Null() noexcept {
    Variant v;
    v.m_type = varNull;
    return v;
}

Variant Variant::FromDate(TDateTime value) noexcept {
    Variant v;
    v.m_type = varDate;
    v.m_v.d = value;
    return v;
}

Variant Variant::FromCurrency(double value) noexcept {
    const double scaled = value * 10000.0;
    // Half away from zero on the scaled value; beyond the Int64 range the value saturates.
    const double r = std::round(scaled);
    int64_t i;
    // These tests are negated so NaN also saturates, to the maximum. 1.25 gives 12500.
    if (!(r < 9223372036854775808.0)) {
        i = std::numeric_limits<int64_t>::max();
    } else if (!(r >= -9223372036854775808.0)) {
        i = std::numeric_limits<int64_t>::min();
    } else {
        i = static_cast<int64_t>(r);
    }
    return FromCurrencyScaled(i);
}

Variant Variant::FromCurrencyScaled(int64_t tenThousandths) noexcept {
    Variant v;
    v.m_type = varCurrency;
    v.m_v.i = tenThousandths;
    return v;
}

// The array block is copied, its Variant elements included, so the two values share nothing.
Variant::Variant(const Variant& other)
    : m_type(other.m_type), m_v(other.m_v), m_str(other.m_str), m_wide(other.m_wide),
      m_array(other.m_array ? std::make_unique<VarArrayData>(*other.m_array) : nullptr) {
    if (m_array) {
        m_array->lockCount = 0; // a copy is a new array, not locked by anyone
    }
}

Variant::Variant(Variant&& other) noexcept
    : m_type(other.m_type), m_v(other.m_v), m_str(std::move(other.m_str)), m_wide(std::move(other.m_wide)),
      m_array(std::move(other.m_array)) {
    // The moved-from value is reset to Empty, not left holding stale scalar bits.
    other.Reset();
}

Variant& Variant::operator=(const Variant& other) {
    if (this != &other) {
        // Copying before moving means a throwing copy leaves *this unchanged.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
    if (this != &other) {
        m_type = other.m_type;
        m_v = other.m_v;
        m_str = std::move(other.m_str);
        m_wide = std::move(other.m_wide);
        m_array = std::move(other.m_array);
        other.Reset();
    }
    return *this;
}

Variant::~Variant() = default;

// Clears every slot so a reused Variant carries no leftover text or array.
void Variant::Reset() noexcept {
    m_type = varEmpty;
    m_v.i = 0;
    m_str.clear();
    m_wide.clear();
    m_array.reset();
}

// The accessors never convert: a kind other than the ones named throws the invalid-type error.
// Boolean and Currency do not count as integers here.
int64_t Variant::IntValue() const {
    if (!IsIntegerType(m_type)) {
        ThrowBadType();
    }
    return m_v.i;
}

// Currency is not accepted because its slot holds scaled ten-thousandths, read through
// CurrencyScaled.
double Variant::DoubleValue() const {
    if (m_type != varSingle && m_type != varDouble && m_type != varDate) {
        ThrowBadType();
    }
    return m_v.d;
}

int64_t Variant::CurrencyScaled() const {
    if (m_type != varCurrency) {
        ThrowBadType();
    }
    return m_v.i;
}

bool Variant::BoolValue() const {
    if (m_type != varBoolean) {
        ThrowBadType();
    }
    return m_v.b;
}

const AnsiString& Variant::StrValue() const {
    if (m_type != varString) {
        ThrowBadType();
    }
    return m_str;
}

const WideString& Variant::OleStrValue() const {
    if (m_type != varOleStr) {
        ThrowBadType();
    }
    return m_wide;
}

// ---------------------------------------------------------------------------------------------------
// Names and conversions

AnsiString VarTypeAsText(uint16_t varType) {
    // Indexed by type code 0 through 0x14; "$0F" fills the code that has no name.
    static const char* const kNames[] = {
        "Empty",   "Null",   "Smallint", "Integer", "Single",  "Double",   "Currency",
        "Date",    "OleStr", "Dispatch", "Error",   "Boolean", "Variant",  "Unknown",
        "Decimal", "$0F",    "ShortInt", "Byte",    "Word",    "LongWord", "Int64"};
    // Flags are masked off for the lookup and added back as prefixes, so an array by reference
    // reads "ByRef Array Integer".
    const uint16_t base = varType & varTypeMask;
    AnsiString name;
    if (base < sizeof(kNames) / sizeof(kNames[0])) {
        name = kNames[base];
    } else if (base == varString) {
        name = "String";
    } else if (base == 0x0101) {
        name = "Any";
    } else {
        // Any other code is shown as "$" and four hex digits.
        name = "$" + IntToHex(base, 4);
    }
    if ((varType & varArray) != 0) {
        name = "Array " + name;
    }
    if ((varType & varByRef) != 0) {
        name = "ByRef " + name;
    }
    return name;
}

AnsiString VarToStr(const Variant& v) {
    const uint16_t t = v.VarType();
    switch (t) {
    case varEmpty:
    case varNull:
        return {};
    case varBoolean:
        return v.BoolValue() ? "True" : "False";
    case varSingle:
        // The value is narrowed back to float so the text shows the float's digits, not the noise
        // of the widened double.
        return FloatToStr(static_cast<double>(static_cast<float>(v.DoubleValue())));
    case varDouble:
        return FloatToStr(v.DoubleValue());
    case varCurrency:
        // long double keeps more of the 64-bit scaled value in the division than double would.
        return FloatToStr(static_cast<long double>(v.CurrencyScaled()) / 10000.0L);
    case varDate:
        return DateText(v.DoubleValue());
    case varString:
        return v.StrValue();
    case varOleStr:
        return WideToGbk(v.OleStrValue());
    case varLongWord:
        // LongWord is printed as unsigned 32-bit.
        return IntToStr(static_cast<int64_t>(static_cast<uint32_t>(v.IntValue())));
    default:
        if (IsIntegerType(t)) {
            return IntToStr(v.IntValue());
        }
        // Array kinds carry the varArray flag and so land here and throw, as do the other kinds
        // with no text form.
        ThrowCast(t, varString);
    }
}

WideString VarToWideStr(const Variant& v) {
    if (v.VarType() == varOleStr) {
        return v.OleStrValue();
    }
    return GbkToWide(VarToStr(v));
}

double VarToDouble(const Variant& v) {
    const uint16_t t = v.VarType();
    // Empty gives 0 and True gives -1; Null and arrays reach the cast error.
    if (t == varEmpty || t == varBoolean || IsNumericType(t)) {
        return NumberOf(v);
    }
    if (IsTextType(t)) {
        double d = 0;
        if (TextToDouble(v, d)) {
            return d;
        }
    }
    ThrowCast(t, varDouble);
}

int64_t VarToInt64(const Variant& v) {
    // Null is refused before conversion; VarToInteger and the narrower types get the same check
    // through ToRangedInt.
    if (v.IsNull()) {
        ThrowCast(varNull, varInt64);
    }
    return ToInt64For(v, varInt64);
}

int32_t VarToInteger(const Variant& v) {
    return static_cast<int32_t>(
        ToRangedInt(v, varInteger, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool VarToBool(const Variant& v) {
    const uint16_t t = v.VarType();
    if (t == varEmpty) {
        return false;
    }
    if (t == varBoolean) {
        return v.BoolValue();
    }
    // Any nonzero number, NaN included, is true.
    if (IsNumericType(t)) {
        return NumberOf(v) != 0;
    }
    if (IsTextType(t)) {
        return TextToBool(v);
    }
    ThrowCast(t, varBoolean);
}

TDateTime VarToDateTime(const Variant& v) {
    const uint16_t t = v.VarType();
    if (t == varEmpty || t == varBoolean || IsNumericType(t)) {
        return NumberOf(v);
    }
    if (IsTextType(t)) {
        TDateTime d = 0;
        const AnsiString text = TextOf(v);
        // The date form is tried first: "2.5" is no date, since neither the date nor the time
        // reading accepts the point, so it then reads as the number 2.5, noon of day 2.
        if (ParseDateText(text, d) || TextToDouble(v, d)) {
            return d;
        }
    }
    ThrowCast(t, varDate);
}

Variant VarAsType(const Variant& v, uint16_t varType) {
    const uint16_t from = v.VarType();
    // The same kind returns a copy as it is, arrays included.
    if (from == varType) {
        return v;
    }
    if (varType == varEmpty) {
        return Variant();
    }
    if (varType == varNull) {
        return Variant::Null();
    }
    // Null and arrays can only become Empty or Null.
    if (from == varNull || v.IsArray()) {
        ThrowCast(from, varType);
    }
    switch (varType) {
    case varString:
        return Variant(VarToStr(v));
    case varOleStr:
        return Variant(VarToWideStr(v));
    case varDouble:
        return Variant(VarToDouble(v));
    case varSingle: {
        const double d = VarToDouble(v);
        // Infinities and NaN pass through unchanged; only a finite value beyond the float range is
        // an overflow.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
            ThrowOverflow(from, varSingle);
        }
        return Variant(static_cast<float>(d));
    }
    case varDate:
        return Variant::FromDate(VarToDateTime(v));
    case varCurrency: {
        if (from == varCurrency) {
            return v;
        }
        const double d = VarToDouble(v);
        // The limit is about the Int64 maximum divided by 10000, so the scaled value fits; the
        // negated test also rejects NaN.
        if (!(std::fabs(d) < 922337203685477.0)) {
            ThrowOverflow(from, varCurrency);
        }
        return Variant::FromCurrency(d);
    }
    case varBoolean:
        return Variant(VarToBool(v));
    case varInt64:
        return Variant(static_cast<long long>(VarToInt64(v)));
    case varInteger:
        return Variant(VarToInteger(v));
    case varSmallint:
        // The narrowing casts here cannot lose bits because ToRangedInt has already checked the
        // range.
        return Variant(static_cast<short>(ToRangedInt(v, varSmallint, -32768, 32767)));
    case varShortInt:
        return Variant(static_cast<signed char>(ToRangedInt(v, varShortInt, -128, 127)));
    case varByte:
        return Variant(static_cast<unsigned char>(ToRangedInt(v, varByte, 0, 255)));
    case varWord:
        return Variant(static_cast<unsigned short>(ToRangedInt(v, varWord, 0, 65535)));
    case varLongWord:
        return Variant(static_cast<unsigned int>(ToRangedInt(v, varLongWord, 0, 4294967295LL)));
    default:
        ThrowCast(from, varType);
    }
}

// ---------------------------------------------------------------------------------------------------
// Arrays

size_t VarArrayElementSize(uint16_t elementType) {
    // 0 means no packed form; VarArrayCreate then stores Variant objects, or refuses the kind.
    switch (elementType) {
    case varShortInt:
    case varByte:
        return 1;
    case varSmallint:
    case varWord:
    case varBoolean: // the platform's 16-bit boolean, -1 for true
        return 2;
    case varInteger:
    case varSingle:
    case varLongWord:
        return 4;
    case varDouble:
    case varCurrency:
    case varDate:
    case varInt64:
        return 8;
    default:
        return 0;
    }
}

Variant VarArrayCreate(int32_t lowBound, int32_t highBound, uint16_t elementType) {
    // highBound = lowBound - 1 gives an empty array, and anything lower fails.
    const int64_t count = static_cast<int64_t>(highBound) - lowBound + 1;
    const bool storable = VarArrayElementSize(elementType) != 0 || elementType == varVariant ||
                          elementType == varOleStr || elementType == varString;
    // The size limit keeps a bogus bound pair from asking for gigabytes.
    if (!storable || count < 0 || count > (int64_t{1} << 28)) {
        throw EVariantArrayCreateError("Error creating variant or safe array");
    }
    auto data = std::make_unique<VarArrayData>();
    data->elementType = elementType;
    data->lowBound = lowBound;
    data->count = static_cast<int32_t>(count);
    data->elementSize = VarArrayElementSize(elementType);
    if (data->elementSize != 0) {
        // Zero-filled, so numbers start at 0, Booleans at False and Dates at day zero.
        data->bytes.assign(static_cast<size_t>(count) * data->elementSize, 0);
    } else {
        data->variants.resize(static_cast<size_t>(count));
        // Text elements start as empty text of the array's own kind, not as Empty.
        if (elementType == varOleStr) {
            for (Variant& e : data->variants) {
                e = Variant(WideString());
            }
        } else if (elementType == varString) {
            for (Variant& e : data->variants) {
                e = Variant(AnsiString());
            }
        }
    }
    Variant v;
    // The type code joins the varArray flag and the element kind, which is what IsArray and
    // VarTypeAsText read.
    v.m_type = static_cast<uint16_t>(varArray | elementType);
    v.m_array = std::move(data);
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) {
    // Bounds start at 0; an empty list gives high bound -1 and so an empty array.
    Variant v = VarArrayCreate(0, static_cast<int32_t>(values.size()) - 1, varVariant);
    std::copy(values.begin(), values.end(), v.ArrayData()->variants.begin());
    return v;
}

int32_t VarArrayDimCount(const Variant& v) {
    // Only one dimension exists, so any array reports 1.
    return v.IsArray() && v.ArrayData() != nullptr ? 1 : 0;
}

int32_t VarArrayLowBound(const Variant& v, int32_t dim) {
    CheckArray(v);
    // Only dimension 1 is accepted.
    if (dim != 1) {
        ThrowBadIndex();
    }
    return v.ArrayData()->lowBound;
}

int32_t VarArrayHighBound(const Variant& v, int32_t dim) {
    CheckArray(v);
    if (dim != 1) {
        ThrowBadIndex();
    }
    const VarArrayData& a = *v.ArrayData();
    // Computed in 64 bits, so an empty array reports lowBound - 1 without overflow.
    return static_cast<int32_t>(static_cast<int64_t>(a.lowBound) + a.count - 1);
}

// Gives the packed bytes for simple kinds, or the first Variant element otherwise; callers must
// match each lock with VarArrayUnlock. VarArrayGet and VarArrayPut do not look at the lock count.
void* VarArrayLock(Variant& v) {
    CheckArray(v);
    VarArrayData& a = *v.ArrayData();
    ++a.lockCount;
    if (a.elementSize != 0) {
        return a.bytes.data();
    }
    return a.variants.data();
}

void VarArrayUnlock(Variant& v) {
    CheckArray(v);
    VarArrayData& a = *v.ArrayData();
    // An unlock without a matching lock throws instead of driving the count below zero.
    if (a.lockCount == 0) {
        throw EVariantError("Unexpected variant error");
    }
    --a.lockCount;
}

Variant VarArrayGet(const Variant& v, int32_t index) {
    CheckArray(v);
    const VarArrayData& a = *v.ArrayData();
    const size_t k = ElementOffset(a, index);
    if (a.elementSize == 0) {
        return a.variants[k];
    }
    const unsigned char* p = a.bytes.data() + k * a.elementSize;
    switch (a.elementType) {
    case varShortInt:
        return Variant(LoadAs<signed char>(p));
    case varByte:
        return Variant(LoadAs<unsigned char>(p));
    case varSmallint:
        return Variant(LoadAs<short>(p));
    case varWord:
        return Variant(LoadAs<unsigned short>(p));
    case varBoolean:
        // Any nonzero 16-bit value reads as True, not only the stored -1.
        return Variant(LoadAs<int16_t>(p) != 0);
    case varInteger:
        return Variant(LoadAs<int>(p));
    case varLongWord:
        return Variant(LoadAs<unsigned int>(p));
    case varSingle:
        return Variant(LoadAs<float>(p));
    case varDouble:
        return Variant(LoadAs<double>(p));
    case varDate:
        return Variant::FromDate(LoadAs<double>(p));
    case varCurrency:
        return Variant::FromCurrencyScaled(LoadAs<int64_t>(p));
    default: // varInt64
        return Variant(static_cast<long long>(LoadAs<int64_t>(p)));
    }
}

void VarArrayPut(Variant& v, const Variant& value, int32_t index) {
    CheckArray(v);
    VarArrayData& a = *v.ArrayData();
    const size_t k = ElementOffset(a, index);
    if (a.elementSize == 0) {
        // A varVariant array keeps the value's own kind; a text array converts it to its text kind
        // first.
        a.variants[k] = a.elementType == varVariant ? value : VarAsType(value, a.elementType);
        return;
    }
    // Converted first, so a failing conversion leaves the element as it was.
    const Variant converted = VarAsType(value, a.elementType);
    unsigned char* p = a.bytes.data() + k * a.elementSize;
    switch (a.elementType) {
    case varShortInt:
        StoreAs(p, static_cast<signed char>(converted.IntValue()));
        break;
    case varByte:
        StoreAs(p, static_cast<unsigned char>(converted.IntValue()));
        break;
    case varSmallint:
        StoreAs(p, static_cast<short>(converted.IntValue()));
        break;
    case varWord:
        StoreAs(p, static_cast<unsigned short>(converted.IntValue()));
        break;
    case varBoolean:
        StoreAs(p, static_cast<int16_t>(converted.BoolValue() ? -1 : 0));
        break;
    case varInteger:
        StoreAs(p, static_cast<int>(converted.IntValue()));
        break;
    case varLongWord:
        StoreAs(p, static_cast<unsigned int>(converted.IntValue()));
        break;
    case varSingle:
        StoreAs(p, static_cast<float>(converted.DoubleValue()));
        break;
    case varDouble:
    case varDate:
        StoreAs(p, converted.DoubleValue());
        break;
    case varCurrency:
        StoreAs(p, converted.CurrencyScaled());
        break;
    default: // varInt64
        StoreAs(p, converted.IntValue());
        break;
    }
}

void VarArrayRedim(Variant& v, int32_t highBound) {
    CheckArray(v);
    VarArrayData& a = *v.ArrayData();
    if (a.lockCount != 0) {
        ThrowLocked();
    }
    // The low bound is kept; only the high end moves.
    const int64_t count = static_cast<int64_t>(highBound) - a.lowBound + 1;
    if (count < 0 || count > (int64_t{1} << 28)) {
        throw EVariantArrayCreateError("Error creating variant or safe array");
    }
    a.count = static_cast<int32_t>(count);
    if (a.elementSize != 0) {
        // Surviving elements keep their values; new packed elements are zero.
        a.bytes.resize(static_cast<size_t>(count) * a.elementSize, 0);
    } else {
        const size_t old = a.variants.size();
        a.variants.resize(static_cast<size_t>(count));
        // New text elements start as empty text, while new varVariant elements stay Empty.
        for (size_t i = old; i < a.variants.size(); ++i) {
            if (a.elementType == varOleStr) {
                a.variants[i] = Variant(WideString());
            } else if (a.elementType == varString) {
                a.variants[i] = Variant(AnsiString());
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Comparison

int VarCompare(const Variant& a, const Variant& b) {
    const uint16_t ta = a.VarType();
    const uint16_t tb = b.VarType();
    if (ta == varNull || tb == varNull) {
        // Null orders below every other value, and two Nulls are equal; this runs before the array
        // check, so Null against an array does not throw.
        return ta == tb ? 0 : (ta == varNull ? -1 : 1);
    }
    if (a.IsArray() || b.IsArray()) {
        throw EVariantInvalidOpError("Invalid variant operation");
    }
    if (ta == varEmpty && tb == varEmpty) {
        return 0;
    }
    // Empty takes the other side's kind: the empty text, zero or False.
    if (ta == varEmpty) {
        if (IsTextType(tb)) {
            // Empty against text compares as empty GBK text, which still turns wide when b is
            // wide.
            return VarCompare(Variant(AnsiString()), b);
        }
        return VarCompare(tb == varBoolean ? Variant(false) : Variant(0), b);
    }
    if (tb == varEmpty) {
        // Sides are swapped and the result negated, reusing the branch above.
        return -VarCompare(b, a);
    }
    const bool textA = IsTextType(ta);
    const bool textB = IsTextType(tb);
    if (textA && textB) {
        // If either side is wide, both compare as wide text; otherwise the GBK bytes are compared
        // directly.
        if (ta == varOleStr || tb == varOleStr) {
            return CompareOrdinal(VarToWideStr(a), VarToWideStr(b));
        }
        return CompareOrdinal(a.StrValue(), b.StrValue());
    }
    // A boolean against a text reads the text as a boolean; against a number it counts as -1 or 0.
    if ((ta == varBoolean && (textB || tb == varBoolean)) || (tb == varBoolean && textA)) {
        const bool ba = VarToBool(a);
        const bool bb = VarToBool(b);
        // True is -1 and so orders below False.
        return CompareNumbers(ba ? -1 : 0, bb ? -1 : 0);
    }
    // A date against text reads the text as a date or a number; an unreadable text throws a cast
    // error to Date.
    if (ta == varDate && textB) {
        return CompareNumbers(a.DoubleValue(), VarToDateTime(b));
    }
    if (tb == varDate && textA) {
        return CompareNumbers(VarToDateTime(a), b.DoubleValue());
    }
    // Two integer kinds compare exactly in 64 bits, avoiding the rounding that doubles would bring
    // to large Int64 values.
    if (IsIntegerType(ta) && IsIntegerType(tb)) {
        const int64_t x = a.IntValue();
        const int64_t y = b.IntValue();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Everything else compares as doubles, so a text against a number must read as a number or the
    // cast error is thrown.
    return CompareNumbers(VarToDouble(a), VarToDouble(b));
}

bool VarEquals(const Variant& a, const Variant& b) {
    // Equal means a comparison of 0, so equality follows every cross-kind rule of VarCompare, the
    // unordered NaN pair included.
    return VarCompare(a, b) == 0;
}

} // namespace rtl
