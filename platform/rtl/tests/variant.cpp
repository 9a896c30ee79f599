/*
 * Tests the Variant value type and its free functions. It checks the type code each construction
 * yields and the names VarTypeAsText prints. It checks conversions to text, double, integers and
 * bool, with the cast and overflow errors they raise. It covers safe arrays: bounds, locking,
 * resizing and element sizes. It ends with equality and ordering against text, numbers and other
 * Variants. CastError and CastText reduce each failure case to comparing one message string.
 */
#include "rtl/Variant.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace rtl;

namespace {
// Runs `f` and returns the message of the EVariantTypeCastError it raises ("" when none).
template <class F> std::string CastError(F f) {
    try {
        f();
    } catch (const EVariantTypeCastError& e) {
        return e.Message();
    }
    // Reached when f returns without throwing; the empty result then fails any comparison with a
    // CastText message.
    return "";
}

// Uses the names as VarTypeAsText prints them, e.g. ("Null", "Double") or ("Array Byte",
// "String").
std::string CastText(const char* from, const char* to) {
    return std::string("Could not convert variant of type (") + from + ") into type (" + to + ")";
}
} // namespace

TEST(Variant, TypeCodesOfEachConstruction) {
    const struct {
        Variant v;
        uint16_t type;
    } cases[] = {
        {Variant(), varEmpty},
        {Variant::Null(), varNull},
        {Variant(int16_t{2}), varSmallint},
        {Variant(int32_t{2}), varInteger},
        {Variant(2), varInteger},
        {Variant(2.0f), varSingle},
        {Variant(2.0), varDouble},
        {Variant(2.0L), varDouble},
        {Variant::FromCurrency(1.5), varCurrency},
        {Variant::FromDate(45000.5), varDate},
        {Variant(u"wide"), varOleStr},
        {Variant(WideString(u"wide")), varOleStr},
        {Variant(true), varBoolean},
        {Variant(int8_t{-1}), varShortInt},
        {Variant(uint8_t{255}), varByte},
        {Variant(uint16_t{65535}), varWord},
        {Variant(uint32_t{4000000000u}), varLongWord},
        {Variant(int64_t{1} << 40), varInt64},
        {Variant("text"), varString},
        {Variant(AnsiString("text")), varString},
        {VarArrayCreate(0, 9, varByte), varArray | varByte},
    };
    // The member VarType and the free function VarType must report the same code for every
    // construction.
    for (const auto& c : cases) {
        SCOPED_TRACE(VarTypeAsText(c.type));
        EXPECT_EQ(c.v.VarType(), c.type);
        EXPECT_EQ(VarType(c.v), c.type);
    }
    // These two codes are fixed numbers, so an array of bytes is 0x2000 combined with the byte
    // code.
    EXPECT_EQ(varString, 0x100);
    EXPECT_EQ(varArray, 0x2000);
    EXPECT_TRUE(VarIsEmpty(Variant()));
    EXPECT_TRUE(VarIsNull(Variant::Null()));
    // Empty and Null are separate states: a default Variant is not Null.
    EXPECT_FALSE(VarIsNull(Variant()));
    EXPECT_TRUE(VarIsArray(VarArrayCreate(1, 2, varVariant)));
}

TEST(Variant, TypeNamesAsThePlatformPrintsThem) {
    const struct {
        uint16_t type;
        const char* name;
    } cases[] = {
        {varEmpty, "Empty"},
        {varNull, "Null"},
        {varSmallint, "Smallint"},
        {varInteger, "Integer"},
        {varSingle, "Single"},
        {varDouble, "Double"},
        {varCurrency, "Currency"},
        {varDate, "Date"},
        {varOleStr, "OleStr"},
        {varBoolean, "Boolean"},
        {varVariant, "Variant"},
        {varShortInt, "ShortInt"},
        {varByte, "Byte"},
        {varWord, "Word"},
        {varLongWord, "LongWord"},
        {varInt64, "Int64"},
        {varString, "String"},
        {0x15, "$0015"},
        {0x0F, "$0F"},
        {varArray | varByte, "Array Byte"},
        {varByRef | varInteger, "ByRef Integer"},
    };
    // A code without a name prints in hex after "$" (four digits for 0x15, two for 0x0F in these
    // rows); the array and by-ref flags put a word before the element type's name.
    for (const auto& c : cases) {
        EXPECT_EQ(VarTypeAsText(c.type), c.name);
    }
}

TEST(Variant, VarToStr) {
    const struct {
        Variant v;
        const char* expected;
    } cases[] = {
        {Variant(), ""},
        {Variant::Null(), ""},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(int16_t{-7}), "-7"},
        {Variant(123456), "123456"},
        {Variant(uint32_t{4000000000u}), "4000000000"},
        {Variant(int64_t{-9000000000}), "-9000000000"},
        {Variant(uint8_t{200}), "200"},
        {Variant(1.0 / 3.0), "0.333333333333333"},
        {Variant(2.0), "2"},
        {Variant(1e20), "1E20"},
        {Variant(0.000001), "1E-6"},
        {Variant(0.1f), "0.100000001490116"}, // a Single widens exactly, then 15 digits
        {Variant::FromCurrency(12.3456), "12.3456"},
        {Variant::FromCurrency(5), "5"},
        {Variant("abc"), "abc"},
        {Variant(u"abc"), "abc"},
        {Variant::FromDate(EncodeDate(2024, 1, 5)), "2024/1/5"},
        {Variant::FromDate(EncodeDateTime(2024, 1, 5, 13, 7, 9, 0)), "2024/1/5 13:07:09"},
        {Variant::FromDate(0.25), "6:00:00"},
    };
    // Doubles print with up to 15 significant digits and switch to exponent form for 1e20 and
    // 1e-6. Dates print as year/month/day and add the time only when there is a fraction; a value
    // below 1 such as 0.25 prints the time alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(VarToStr(c.v), c.expected);
    }
    // Wide text narrows back to the same GBK bytes, and GBK text widens to the same UTF-16, so
    // Chinese survives both directions.
    EXPECT_EQ(VarToStr(Variant(GbkToWide(Utf8ToGbk("板材")))), Utf8ToGbk("板材"));
    EXPECT_EQ(VarToWideStr(Variant(Utf8ToGbk("板材"))), u"板材");
    // An array has no text form, so the cast error names the full array type.
    EXPECT_EQ(CastError([] { VarToStr(VarArrayCreate(0, 1, varByte)); }), CastText("Array Byte", "String"));
}

TEST(Variant, VarToDouble) {
    const struct {
        Variant v;
        double expected;
    } cases[] = {
        {Variant(), 0},
        {Variant(7), 7},
        {Variant(2.5), 2.5},
        {Variant(true), -1}, // the platform's true is -1
        {Variant(false), 0},
        {Variant("3.5"), 3.5},
        {Variant(" 3.5 "), 3.5},
        {Variant("-1.5e2"), -150},
        {Variant("1,234.5"), 1234.5}, // the automation reader takes thousands separators
        {Variant("(12)"), -12},
        {Variant("12-"), -12},
        {Variant("&HFF"), 255},
        {Variant(u"4.25"), 4.25},
        {Variant::FromCurrency(1.2345), 1.2345},
        {Variant::FromDate(45000.75), 45000.75},
        {Variant(uint32_t{4000000000u}), 4000000000.0},
    };
    // Text is read leniently: surrounding spaces, thousands separators, parentheses or a trailing
    // minus for negatives, and &H hex all convert.
    for (const auto& c : cases) {
        SCOPED_TRACE(VarToStr(c.v));
        EXPECT_EQ(VarToDouble(c.v), c.expected);
    }
    // Unlike Empty, which gives 0, Null has no numeric value and raises a cast error.
    EXPECT_EQ(CastError([] { VarToDouble(Variant::Null()); }), CastText("Null", "Double"));
    EXPECT_EQ(CastError([] { VarToDouble(Variant("abc")); }), CastText("String", "Double"));
    // An empty string is not read as 0; it fails like any other non-number.
    EXPECT_EQ(CastError([] { VarToDouble(Variant("")); }), CastText("String", "Double"));
    EXPECT_EQ(CastError([] { VarToDouble(Variant(u"x1")); }), CastText("OleStr", "Double"));
    EXPECT_EQ(CastError([] { VarToDouble(VarArrayCreate(0, 1, varVariant)); }),
              CastText("Array Variant", "Double"));
}

TEST(Variant, VarToInt64AndIntegerRoundHalvesToEven) {
    const struct {
        Variant v;
        int64_t expected;
    } cases[] = {
        {Variant(2.5), 2},
        {Variant(3.5), 4},
        {Variant(-2.5), -2},
        {Variant(-3.5), -4},
        {Variant(2.6), 3},
        {Variant(), 0},
        {Variant(true), -1},
        {Variant("42"), 42},
        {Variant("$1F"), 31},
        {Variant("2.5"), 2},
        {Variant("3.5"), 4},
        {Variant("True"), -1}, // a text that is no number is read as a boolean last
        {Variant("false"), 0},
        {Variant::FromCurrency(2.5), 2},
        {Variant::FromCurrency(-3.5), -4},
        {Variant::FromCurrency(1.0001), 1},
        {Variant(int64_t{5000000000}), 5000000000},
    };
    // Halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4, and the same holds for text
    // and currency.
    for (const auto& c : cases) {
        SCOPED_TRACE(VarToStr(c.v));
        EXPECT_EQ(VarToInt64(c.v), c.expected);
        // VarToInteger is checked only where the result fits in 32 bits; 5000000000 is left to the
        // overflow check below.
        if (c.expected == static_cast<int32_t>(c.expected)) {
            EXPECT_EQ(VarToInteger(c.v), c.expected);
        }
    }
    EXPECT_EQ(CastError([] { VarToInt64(Variant::Null()); }), CastText("Null", "Int64"));
    EXPECT_EQ(CastError([] { VarToInteger(Variant::Null()); }), CastText("Null", "Integer"));
    // The error names Boolean, not Int64, because a text that fails as a number is tried as a
    // boolean last, and that step raises the error.
    EXPECT_EQ(CastError([] { VarToInt64(Variant("abc")); }), CastText("String", "Boolean"));
    EXPECT_EQ(CastError([] { VarToInteger(Variant("")); }), CastText("String", "Boolean"));
    try {
        VarToInteger(Variant(int64_t{5000000000}));
        ADD_FAILURE() << "no overflow";
    } catch (const EVariantError& e) {
        // Overflow has its own message, naming the source and target types, and is distinct from a
        // cast error.
        EXPECT_EQ(e.Message(), "Overflow while converting variant of type (Int64) into type (Integer)");
    }
    // 1e30 lies beyond the int64 range, so this is an overflow, not a cast error.
    EXPECT_THROW(VarToInt64(Variant(1e30)), EVariantOverflowError);
}

TEST(Variant, VarToBool) {
    EXPECT_FALSE(VarToBool(Variant()));
    EXPECT_TRUE(VarToBool(Variant(true)));
    EXPECT_TRUE(VarToBool(Variant(-1)));
    EXPECT_FALSE(VarToBool(Variant(0.0)));
    EXPECT_TRUE(VarToBool(Variant("TRUE")));
    EXPECT_FALSE(VarToBool(Variant("False")));
    // Any nonzero number text is true; besides numbers, only the words True and False, in any
    // case, are accepted.
    EXPECT_TRUE(VarToBool(Variant("2")));
    EXPECT_FALSE(VarToBool(Variant(u"0")));
    EXPECT_EQ(CastError([] { VarToBool(Variant("yes")); }), CastText("String", "Boolean"));
    EXPECT_EQ(CastError([] { VarToBool(Variant::Null()); }), CastText("Null", "Boolean"));
}

TEST(Variant, VarAsTypeChangesTheKind) {
    EXPECT_EQ(VarAsType(Variant(12), varString).StrValue(), "12");
    EXPECT_EQ(VarAsType(Variant("12"), varInteger).IntValue(), 12);
    EXPECT_EQ(VarAsType(Variant("12"), varOleStr).OleStrValue(), u"12");
    EXPECT_EQ(VarAsType(Variant(2.5), varDouble).DoubleValue(), 2.5);
    // 300 fits a Smallint but not a Byte, so only the second conversion throws.
    EXPECT_EQ(VarAsType(Variant(300), varSmallint).IntValue(), 300);
    EXPECT_THROW(VarAsType(Variant(300), varByte), EVariantError);
    // Currency is stored scaled by 10000: 1.23456 becomes 12345.6, which rounds to 12346.
    EXPECT_EQ(VarAsType(Variant(1.23456), varCurrency).CurrencyScaled(), 12346);
    EXPECT_EQ(CastError([] { VarAsType(Variant::Null(), varString); }), CastText("Null", "String"));
}

TEST(Variant, CopiesAreIndependentValues) {
    Variant a("first");
    Variant b = a;
    b = Variant(5);
    EXPECT_EQ(a.StrValue(), "first");
    Variant arr = VarArrayCreate(0, 2, varInteger);
    VarArrayPut(arr, 7, 1);
    // Copying an array copies its elements, so writing 9 into the copy leaves the original's 7.
    Variant copy = arr;
    VarArrayPut(copy, 9, 1);
    EXPECT_EQ(VarToInteger(VarArrayGet(arr, 1)), 7);
    EXPECT_EQ(VarToInteger(VarArrayGet(copy, 1)), 9);
    Variant moved = std::move(copy);
    EXPECT_TRUE(VarIsArray(moved));
    // Raw accessors do not convert: IntValue on a string throws, where VarToInteger would convert.
    EXPECT_THROW(a.IntValue(), EVariantError); // raw accessor of another kind
}

TEST(VariantArray, BoundsLockAndDataBlock) {
    Variant v = VarArrayCreate(0, 9, varByte);
    EXPECT_EQ(VarArrayDimCount(v), 1);
    EXPECT_EQ(VarArrayLowBound(v, 1), 0);
    EXPECT_EQ(VarArrayHighBound(v, 1), 9);
    for (int i = 0; i <= 9; ++i) {
        VarArrayPut(v, static_cast<uint8_t>(i * 3), i);
    }
    // Lock exposes the element block itself; byte elements lie next to each other, starting at the
    // low bound.
    auto* data = static_cast<const uint8_t*>(VarArrayLock(v));
    for (int i = 0; i <= 9; ++i) {
        EXPECT_EQ(data[i], i * 3);
    }
    // Resizing is refused while the array is locked, so Unlock must come first.
    EXPECT_THROW(VarArrayRedim(v, 20), EVariantArrayLockedError); // locked
    VarArrayUnlock(v);
    // Unlocking more times than the array was locked throws.
    EXPECT_THROW(VarArrayUnlock(v), EVariantError);
    VarArrayRedim(v, 20);
    EXPECT_EQ(VarArrayHighBound(v, 1), 20);
    // Redim keeps the existing elements (index 9 still holds 27) and fills new ones with zero.
    EXPECT_EQ(VarToInteger(VarArrayGet(v, 9)), 27);
    EXPECT_EQ(VarToInteger(VarArrayGet(v, 20)), 0);
}

TEST(VariantArray, ElementSizeOfEachType) {
    const struct {
        uint16_t type;
        size_t size;
    } cases[] = {
        {varShortInt, 1}, {varByte, 1},   {varSmallint, 2}, {varWord, 2},    {varBoolean, 2},
        {varInteger, 4},  {varSingle, 4}, {varLongWord, 4}, {varDouble, 8},  {varCurrency, 8},
        {varDate, 8},     {varInt64, 8},  {varVariant, 0},  {varOleStr, 0},  {varString, 0},
        {varEmpty, 0},    {varNull, 0},   {varError, 0},    {varUnknown, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VarTypeAsText(c.type));
        EXPECT_EQ(VarArrayElementSize(c.type), c.size);
        // Size 0 marks types with no fixed-size element in the block, so the fill check is skipped
        // for them.
        if (c.size == 0)
            continue;
        // The data block of an array holds exactly that many bytes an element.
        Variant v = VarArrayCreate(0, 2, c.type);
        auto* data = static_cast<unsigned char*>(VarArrayLock(v));
        // Setting every byte of the three elements to 0x01 makes element 2 nonzero in any of these
        // numeric types, which shows the block holds 3 × size bytes.
        std::memset(data, 0x01, 3 * c.size);
        VarArrayUnlock(v);
        EXPECT_NE(VarToDouble(VarArrayGet(v, 2)), 0);
    }
}

TEST(VariantArray, ElementTypesAndBounds) {
    Variant ints = VarArrayCreate(-2, 2, varInteger);
    EXPECT_EQ(VarArrayLowBound(ints, 1), -2);
    VarArrayPut(ints, -70000, -2);
    VarArrayPut(ints, "15", 2); // converted to the element type
    // Block index 0 is array index -2, the low bound, so array index 2 sits at block index 4.
    auto* block = static_cast<int32_t*>(VarArrayLock(ints));
    EXPECT_EQ(block[0], -70000);
    EXPECT_EQ(block[4], 15);
    VarArrayUnlock(ints);
    EXPECT_EQ(VarArrayGet(ints, 2).VarType(), varInteger);

    // VarArrayOf starts at index 0 and holds Variant elements, so three items end at high bound 2.
    Variant mixed = VarArrayOf({Variant(1), Variant("two"), Variant::Null()});
    EXPECT_EQ(mixed.VarType(), varArray | varVariant);
    EXPECT_EQ(VarArrayHighBound(mixed, 1), 2);
    EXPECT_EQ(VarToStr(VarArrayGet(mixed, 1)), "two");
    EXPECT_TRUE(VarIsNull(VarArrayGet(mixed, 2)));

    // A high bound one below the low bound gives an empty array, and any Get on it is out of
    // bounds.
    Variant empty = VarArrayCreate(0, -1, varByte);
    EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
    EXPECT_THROW(VarArrayGet(empty, 0), EVariantError);
}

TEST(VariantArray, MisuseRaisesVariantErrors) {
    Variant v = VarArrayCreate(1, 3, varDouble);
    const struct {
        const char* what;
        std::function<void()> f;
        const char* message;
    } cases[] = {
        {"below", [&] { VarArrayGet(v, 0); }, "Variant or safe array index out of bounds"},
        {"above", [&] { VarArrayPut(v, 1.0, 4); }, "Variant or safe array index out of bounds"},
        {"dim 2", [&] { VarArrayLowBound(v, 2); }, "Variant or safe array index out of bounds"},
        {"not array", [] { VarArrayHighBound(Variant(5), 1); }, "Variant is not an array"},
        {"lock non-array",
         [] {
             Variant n = Variant::Null();
             VarArrayLock(n);
         },
         "Variant is not an array"},
        {"bad bounds", [] { VarArrayCreate(5, 3, varByte); }, "Error creating variant or safe array"},
        {"bad type", [] { VarArrayCreate(0, 3, varNull); }, "Error creating variant or safe array"},
    };
    // Each misuse must raise EVariantError or a subclass, with exactly the listed message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.f();
            ADD_FAILURE() << "no error";
        } catch (const EVariantError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
    // "abc" cannot become the Double element type, so Put raises a cast error rather than a bounds
    // error.
    EXPECT_THROW(VarArrayPut(v, "abc", 1), EVariantTypeCastError);
}

TEST(VariantCompare, WithTextAsThePlatformDoes) {
    const struct {
        Variant v;
        const char* text;
        bool equal;
    } cases[] = {
        {Variant("abc"), "abc", true},   {Variant("abc"), "ABC", false}, // ordinal, case-sensitive
        {Variant(u"abc"), "abc", true},  {Variant(), "", true},          // Empty compares as the empty text
        {Variant(), "x", false},         {Variant::Null(), "", false},   // Null equals only Null
        {Variant::Null(), "abc", false}, {Variant(12), "12", true}, // number against text: both as Double
        {Variant(12), "12.0", true},     {Variant(12), " 12 ", true},    {Variant(2.5), "2.5", true},
        {Variant(12), "13", false},      {Variant(true), "True", true},  {Variant(true), "-1", true},
        {Variant(false), "false", true},
    };
    // Each row goes through the AnsiString and char* overloads and through !=, so all three must
    // agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(VarTypeAsText(c.v.VarType()) + " " + VarToStr(c.v) + " = " + c.text);
        EXPECT_EQ(c.v == AnsiString(c.text), c.equal);
        EXPECT_EQ(c.v == c.text, c.equal);
        EXPECT_EQ(c.v != c.text, !c.equal);
    }
    // A number against text turns the text into a Double; empty or non-numeric text raises a cast
    // error instead of comparing unequal.
    EXPECT_EQ(CastError([] { (void)(Variant(12) == ""); }), CastText("String", "Double"));
    EXPECT_EQ(CastError([] { (void)(Variant(12) == "abc"); }), CastText("String", "Double"));
    // A boolean reads the text as a boolean, so "yes" fails.
    EXPECT_EQ(CastError([] { (void)(Variant(true) == "yes"); }), CastText("String", "Boolean"));
}

TEST(VariantCompare, BetweenVariants) {
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant());
    EXPECT_TRUE(Variant() == Variant());
    EXPECT_TRUE(Variant() == 0);
    EXPECT_TRUE(Variant(int16_t{3}) == int64_t{3});
    EXPECT_TRUE(Variant(3) == 3.0);
    EXPECT_TRUE(Variant(int64_t{INT64_MAX}) != Variant(int64_t{INT64_MAX - 1})); // no detour through double
    EXPECT_TRUE(Variant(0.5) == Variant("0.5"));
    EXPECT_TRUE(Variant(true) == -1); // true counts as -1 against numbers
    EXPECT_FALSE(Variant(true) == 1);
    EXPECT_TRUE(Variant(false) == 0.0);
    EXPECT_TRUE(Variant(true) == Variant(true));
    EXPECT_FALSE(Variant(true) == Variant(false));
    // Null orders below any number, here -5.
    EXPECT_EQ(VarCompare(Variant::Null(), Variant(-5)), -1);
    EXPECT_EQ(VarCompare(Variant("b"), Variant("a")), 1);
    EXPECT_EQ(VarCompare(Variant(2), Variant(10)), -1);
    // A date equals a text that reads as the same date.
    EXPECT_EQ(VarCompare(Variant::FromDate(EncodeDate(2024, 1, 5)), Variant("2024-01-05")), 0);
    // Comparing an array with a scalar raises an error rather than returning an order.
    EXPECT_THROW(VarCompare(VarArrayOf({1}), Variant(1)), EVariantError);
}
