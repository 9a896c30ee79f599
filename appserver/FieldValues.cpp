/*
 * Checks stored values and request parameters against their fields and reports why one does not
 * fit, as Chinese text, or empty when it fits. IsXmlText decodes UTF-8 one code point at a time
 * and counts UTF-16 units. TextProblem adds the width rule of each text type. ReadCell matches a
 * column's storage kind to its field type and fills a Cell. IntegerParam turns an integer
 * parameter into an SQL value or throws ProviderError.
 */
#include "FieldValues.h"

#include "OrvaneDatabase.h"
#include "rtl/GbkText.h"
#include "rtl/Variant.h"

#include <climits>
#include <cmath>

namespace orvane {

namespace {

// XML 1.0 takes tab, line feed and carriage return as its only controls, and never U+FFFE or U+FFFF.
bool isXmlChar(char32_t c) {
    return (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) && c != 0xFFFE && c != 0xFFFF;
}

} // namespace

bool IsXmlText(std::string_view s, std::size_t* units) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t len = 0;
        const char32_t c = rtl::DecodeUtf8At(s, i, len);
        // A zero decoded length is taken as invalid UTF-8.
        if (len == 0 || !isXmlChar(c))
            return false;
        // Code points from U+10000 up take a surrogate pair in UTF-16, so each counts as 2.
        n += c >= 0x10000 ? 2 : 1;
        i += len;
    }
    if (units)
        *units = n;
    return true;
}

namespace detail {

using remote::Cell;
using remote::FieldDesc;
using remote::FieldType;
using T = FieldType;

namespace {

// Bytes the text takes in GBK on the client: ASCII one, everything else two.
std::size_t gbkBytes(std::string_view s) {
    std::size_t n = 0;
    // Advances by the decoded length, or by 1 when decoding failed, so the loop always moves on.
    // For example, "a中" gives 1 + 2 = 3.
    for (std::size_t i = 0, len = 0; i < s.size(); i += len ? len : 1)
        n += rtl::DecodeUtf8At(s, i, len) < 0x80 ? 1 : 2;
    return n;
}

} // namespace

std::string TextProblem(std::string_view s, FieldType type, int width) {
    std::size_t units = 0;
    if (!IsXmlText(s, &units))
        return "含有无效的 UTF-8 或 XML 不能表示的字符";
    // WideString widths count UTF-16 units and String widths count GBK bytes. With a width of 4,
    // "中文字" is 3 units but 6 bytes, so it fits a WideString but not a String.
    if (type == FieldType::WideString && units > std::size_t(width))
        return "超过宽度 " + std::to_string(width) + " 个字符";
    if (type == FieldType::String && gbkBytes(s) > std::size_t(width))
        return "超过宽度 " + std::to_string(width) + " 字节";
    return {};
}

std::string ReadCell(const SqlRow& row, int col, const FieldDesc& f, Cell& c) {
    using K = SqlRow::Kind;
    // The text is cleared on every call, so a blob or text cell never keeps the previous row's
    // value. A Null column returns no problem for any field type.
    c.null = true;
    c.text.clear();
    K k = row.kind(col);
    if (k == K::Null)
        return {};
    c.null = false;
    switch (f.type) {
    case T::Integer: {
        if (k != K::Integer)
            return "不是整数";
        int64_t v = row.integer(col);
        // For example, 2147483648 is rejected instead of being truncated.
        if (v < INT32_MIN || v > INT32_MAX)
            return "超出 32 位整数的范围";
        c.v.i = int32_t(v);
        return {};
    }
    case T::Float:
    case T::DateTime: {
        if (k != K::Real && k != K::Integer)
            return "不是数";
        // Integer storage is accepted for Float and DateTime and widened to double.
        double d = k == K::Integer ? double(row.integer(col)) : row.real(col);
        if (!std::isfinite(d))
            return "不是有限的数";
        // The range is half-open: MaxDate itself is rejected.
        if (f.type == T::DateTime && (d < MinDate || d >= MaxDate))
            return "超出可表示的日期范围";
        c.v.d = d;
        return {};
    }
    case T::Boolean: {
        if (k != K::Boolean && k != K::Integer)
            return "不是布尔值";
        // Booleans are read through the integer accessor, and only 0 and 1 are taken.
        int64_t v = row.integer(col);
        if (v != 0 && v != 1)
            return "不是布尔值";
        c.v.b = v == 1;
        return {};
    }
    case T::Blob:
        if (k != K::Bytes)
            return "不是二进制数据";
        c.text = row.bytes(col);
        return {};
    // Every other field type is treated as text and held to TextProblem, with the field size as
    // its width.
    default: {
        if (k != K::Text)
            return "不是文本";
        c.text = row.text(col);
        return TextProblem(c.text, f.type, f.size);
    }
    }
}

std::string KeyText(const SqlRow& row, const FieldDesc& keyField) {
    // Only an integer key is spelled out; any other kind shows as "=?".
    if (row.kind(0) == SqlRow::Kind::Integer)
        return keyField.name + "=" + std::to_string(row.integer(0));
    return keyField.name + "=?";
}

namespace {

// What a parameter's value is, in the client's words.
std::string valueKind(uint16_t type) {
    switch (type) {
    case rtl::varOleStr:
    case rtl::varString:
        return "文本";
    case rtl::varBoolean:
        return "布尔值";
    case rtl::varSingle:
    case rtl::varDouble:
    case rtl::varCurrency:
        return "小数";
    case rtl::varDate:
        return "日期时间";
    default:
        return "其他类型（" + rtl::GbkToUtf8(rtl::VarTypeAsText(type)) + "）";
    }
}

} // namespace

SqlValue IntegerParam(const std::string& provider, const remote::RequestParam& p) {
    const rtl::Variant& v = p.value;
    switch (v.VarType()) {
    // An empty or null parameter becomes SQL NULL.
    case rtl::varEmpty:
    case rtl::varNull:
        return std::monostate{};
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varInt64:
    case rtl::varShortInt:
    case rtl::varByte:
    case rtl::varWord:
    case rtl::varLongWord: {
        long long n = v.IntValue();
        // Unsigned LongWord values above INT32_MAX are rejected as well; the result is widened to
        // int64_t for binding.
        if (n < INT32_MIN || n > INT32_MAX)
            throw ProviderError("数据提供者 " + provider + " 的参数 " + p.name + " 超出 32 位整数的范围");
        return int64_t(n);
    }
    default:
        throw ProviderError("数据提供者 " + provider + " 的参数 " + p.name + " 应为整数，而不是" +
                            valueKind(v.VarType()));
    }
}

} // namespace detail

} // namespace orvane
