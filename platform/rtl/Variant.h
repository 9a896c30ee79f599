#pragma once
// The platform's tagged value: Empty, Null, integers, floating point, currency, date-time, boolean,
// 8-bit (GBK) and wide text, and one-dimensional arrays with bounds and a lockable data block.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>

namespace rtl {

enum : uint16_t {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varString = 0x0100,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

struct VarArrayData;

class QUORL_API Variant {
public:
    Variant() noexcept;
    Variant(bool value) noexcept;
    Variant(char value); // a one-character text
    Variant(signed char value) noexcept;
    Variant(unsigned char value) noexcept;
    Variant(short value) noexcept;
    Variant(unsigned short value) noexcept;
    Variant(int value) noexcept;
    Variant(unsigned int value) noexcept;
    Variant(long value) noexcept;
    Variant(long long value) noexcept;
    Variant(unsigned long value) noexcept;      // stored as Int64 (bit pattern kept)
    Variant(unsigned long long value) noexcept; // stored as Int64 (bit pattern kept)
    Variant(float value) noexcept;
    Variant(double value) noexcept;
    Variant(long double value) noexcept; // stored as Double, as the platform does
    Variant(const char* gbkText);
    Variant(const AnsiString& gbkText);
    Variant(AnsiString&& gbkText) noexcept;
    Variant(const char16_t* wideText);
    Variant(const WideString& wideText);
    Variant(WideString&& wideText) noexcept;

    static Variant Empty() noexcept { return Variant(); }
    static Variant Null() noexcept;
    static Variant FromDate(TDateTime value) noexcept;
    // Currency holds four decimals exactly; the value is rounded to them.
    static Variant FromCurrency(double value) noexcept;
    static Variant FromCurrencyScaled(int64_t tenThousandths) noexcept;

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    uint16_t VarType() const noexcept { return m_type; }
    bool IsEmpty() const noexcept { return m_type == varEmpty; }
    bool IsNull() const noexcept { return m_type == varNull; }
    bool IsArray() const noexcept { return (m_type & varArray) != 0; }

    // Raw stored values; EVariantError "Invalid variant type" when the variant holds another kind.
    int64_t IntValue() const;              // Smallint, Integer, ShortInt, Byte, Word, LongWord, Int64
    double DoubleValue() const;            // Single, Double, Date
    int64_t CurrencyScaled() const;        // Currency, in ten-thousandths
    bool BoolValue() const;                // Boolean
    const AnsiString& StrValue() const;    // String
    const WideString& OleStrValue() const; // OleStr

    // For the array functions below.
    VarArrayData* ArrayData() const noexcept { return m_array.get(); }

private:
    friend Variant VarArrayCreate(int32_t, int32_t, uint16_t);
    void Reset() noexcept;

    uint16_t m_type = varEmpty;
    union {
        int64_t i;
        double d;
        bool b;
    } m_v{};
    AnsiString m_str;
    WideString m_wide;
    std::unique_ptr<VarArrayData> m_array; // copied deeply with the variant, as the platform copies arrays
};

// Type name as the platform prints it in errors: "Smallint", "OleStr", "String", "Array Byte", "$0015"...
QUORL_API AnsiString VarTypeAsText(uint16_t varType);

inline uint16_t VarType(const Variant& v) noexcept {
    return v.VarType();
}
inline bool VarIsEmpty(const Variant& v) noexcept {
    return v.IsEmpty();
}
inline bool VarIsNull(const Variant& v) noexcept {
    return v.IsNull();
}
inline bool VarIsArray(const Variant& v) noexcept {
    return v.IsArray();
}

// Conversions with the platform's rules. Failures raise EVariantTypeCastError
// "Could not convert variant of type (%s) into type (%s)"; out-of-range results raise EVariantError
// "Overflow while converting variant of type (%s) into type (%s)".
// Empty and Null give ""; Boolean "True"/"False"; numbers their number text; texts themselves.
QUORL_API AnsiString VarToStr(const Variant& v);
QUORL_API WideString VarToWideStr(const Variant& v);
QUORL_API double VarToDouble(const Variant& v);   // Empty -> 0, Null -> error, text read as a number
QUORL_API int64_t VarToInt64(const Variant& v);   // floating point rounded halves to even
QUORL_API int32_t VarToInteger(const Variant& v); // same, range-checked to 32 bits
QUORL_API bool VarToBool(const Variant& v);       // numbers: non-zero; texts: "True"/"False" or a number
QUORL_API TDateTime VarToDateTime(const Variant& v);
// Changes the variant to another simple type (varString, varOleStr, varDouble, varInt64 ...).
QUORL_API Variant VarAsType(const Variant& v, uint16_t varType);

// One-dimensional arrays. Element types: the simple numeric types, varBoolean (16 bits, -1 for true),
// varVariant, varOleStr and varString. The data block of a numeric array is the packed elements
// (Byte: 1 byte each, Integer: 4 ...); of the other kinds it is an array of Variant. Put converts the
// value to the element type. EVariantError "Error creating variant or safe array" for another element
// type or a high bound below low - 1.
QUORL_API Variant VarArrayCreate(int32_t lowBound, int32_t highBound, uint16_t elementType);
// Bytes per element in the packed data block of an array of elementType; 0 for the element types whose
// block holds Variant objects (varVariant, the texts) and for types no array holds.
QUORL_API size_t VarArrayElementSize(uint16_t elementType);
// A varVariant array with bounds 0..n-1.
QUORL_API Variant VarArrayOf(std::initializer_list<Variant> values);
// EVariantError "Variant is not an array" / "Variant or safe array index out of bounds" (bad dim).
QUORL_API int32_t VarArrayDimCount(const Variant& v);
QUORL_API int32_t VarArrayLowBound(const Variant& v, int32_t dim);
QUORL_API int32_t VarArrayHighBound(const Variant& v, int32_t dim);
// Lock pins the data block (the array cannot be resized while locked); every Lock needs an Unlock.
QUORL_API void* VarArrayLock(Variant& v);
QUORL_API void VarArrayUnlock(Variant& v);
// Element access by index within the bounds; EVariantError "Variant or safe array index out of bounds".
QUORL_API Variant VarArrayGet(const Variant& v, int32_t index);
QUORL_API void VarArrayPut(Variant& v, const Variant& value, int32_t index);
// New high bound, contents kept; EVariantError "Variant or safe array is locked" while locked.
QUORL_API void VarArrayRedim(Variant& v, int32_t highBound);

// Comparison as the platform does it: Null equals only Null; Empty equals '' and 0; number against
// text compares as Double (a non-numeric text raises the cast error); boolean against text reads the
// text as a boolean; text against text ordinally (case-sensitive); arrays raise EVariantError.
QUORL_API bool VarEquals(const Variant& a, const Variant& b);
// -1, 0, 1; Null orders below everything else.
QUORL_API int VarCompare(const Variant& a, const Variant& b);

inline bool operator==(const Variant& a, const Variant& b) {
    return VarEquals(a, b);
}
inline bool operator==(const Variant& a, const AnsiString& b) {
    return VarEquals(a, Variant(b));
}
inline bool operator==(const Variant& a, const char* b) {
    return VarEquals(a, Variant(b));
}
// A template rather than a constraint, so that hosts at C++17 include the header too.
template <class T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
bool operator==(const Variant& a, T b) {
    return VarEquals(a, Variant(b));
}

} // namespace rtl
