/*
 * Builds JSON trees whose keys and strings arrive as GBK, and turns them into compact UTF-8 text.
 * JsonObject and JsonList only collect JsonValues, converting text to UTF-8 as it is added;
 * numbers stay binary until written. AppendCompact and the file-local appendValue call each other
 * to walk the tree, and AppendJsonString and AppendJsonNumber write every leaf. CompactWriter
 * writes the same text from a stream of calls, so both paths share one escaping table and one
 * number text.
 */
#include "json/JsonWriter.h"

#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"

#include <array>
#include <cmath>
#include <cstring>

namespace json {

namespace {

// Bytes that need more than themselves: 0 = copy, otherwise the letter after the backslash ('u' for the
// four-digit form).
constexpr auto kEscapes = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c)
        t[c] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['/'] = '/';
    t['\\'] = '\\';
    return t;
}();

// Declared ahead because appendValue and AppendCompact call each other for nested objects and
// lists.
void appendValue(std::string& out, const JsonValue& value);

} // namespace

std::string ToUtf8(std::string_view gbk) {
    // Pure ASCII is the same in GBK and UTF-8, so it is copied without the codec.
    if (rtl::IsAscii(gbk))
        return std::string(gbk);
    return rtl::GbkToUtf8(gbk);
}

void AppendJsonString(std::string& out, std::string_view utf8) {
    size_t i = 0;
    while (i < utf8.size() && kEscapes[static_cast<unsigned char>(utf8[i])] == 0)
        ++i;
    // Most strings need no escape: one append of the whole.
    const size_t at = out.size();
    // Sizes the text for both quotes and the whole input at once; when nothing needs escaping,
    // p[i] is then the last slot, at + size + 1.
    out.resize(at + utf8.size() + 2);
    char* p = out.data() + at;
    *p++ = '"';
    std::memcpy(p, utf8.data(), i);
    if (i == utf8.size()) {
        p[i] = '"';
        return;
    }
    // An escape follows, so the text is cut back to the opening quote plus the i plain bytes
    // already copied, and the rest is appended piece by piece.
    out.resize(at + 1 + i);
    size_t run = i; // start of the bytes not yet copied
    for (; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const char e = kEscapes[c];
        if (e == 0)
            continue;
        // Flushes the plain bytes before the escape, then skips the escaped byte itself; for a"b
        // this gives "a, then \", then b at the final append.
        out.append(utf8.data() + run, i - run);
        run = i + 1;
        const char shortForm[2] = {'\\', e};
        if (e != 'u') {
            out.append(shortForm, 2);
        } else {
            const char longForm[6] = {'\\', 'u', '0', '0', rtl::UpperHexDigit(c >> 4), rtl::UpperHexDigit(c)};
            out.append(longForm, 6);
        }
    }
    out.append(utf8.data() + run, utf8.size() - run);
    out.push_back('"');
}

NumberText Number(int64_t value) {
    return NumberText(rtl::IntToStr(value));
}

NumberText Number(double value) {
    // Checked when the number is rendered, not in AddDouble, so a NaN stored in a tree fails only
    // when the tree is written.
    if (!std::isfinite(value))
        throw rtl::EConvertError(
            rtl::FormatMessage("'%s' cannot be written as a JSON number", {rtl::FloatToStr(value)}));
    return NumberText(rtl::FloatToStr(value));
}

void AppendJsonNumber(std::string& out, int64_t value) {
    out.append(Number(value).text());
}

void AppendJsonNumber(std::string& out, double value) {
    out.append(Number(value).text());
}

// Defined here, where JsonValue is complete, since the header declares the members before
// JsonValue. Declaring the moves leaves both classes move-only, so nested objects and lists are
// passed by value and moved in.
JsonObject::JsonObject() = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;
size_t JsonObject::Count() const {
    return m_members.size();
}
void JsonObject::Reserve(size_t n) {
    m_members.reserve(n);
}

JsonList::JsonList() = default;
JsonList::JsonList(JsonList&&) noexcept = default;
JsonList& JsonList::operator=(JsonList&&) noexcept = default;
JsonList::~JsonList() = default;
size_t JsonList::Count() const {
    return m_items.size();
}
void JsonList::Reserve(size_t n) {
    m_items.reserve(n);
}

// Converts the key from GBK and appends; a duplicate key is kept as a second member and written
// twice, in insertion order.
template <class T> JsonObject& JsonObject::add(const rtl::AnsiString& key, T&& value) {
    m_members.emplace_back(ToUtf8(key), JsonValue(std::forward<T>(value)));
    return *this;
}

JsonObject& JsonObject::AddString(const rtl::AnsiString& key, const rtl::AnsiString& value) {
    return add(key, ToUtf8(value));
}

JsonObject& JsonObject::AddStringUtf8(std::string_view keyUtf8, std::string valueUtf8) {
    m_members.emplace_back(std::string(keyUtf8), JsonValue(std::move(valueUtf8)));
    return *this;
}

JsonObject& JsonObject::AddInteger(const rtl::AnsiString& key, int64_t value) {
    return add(key, value);
}

JsonObject& JsonObject::AddDouble(const rtl::AnsiString& key, double value) {
    return add(key, value);
}

JsonObject& JsonObject::AddNumber(const rtl::AnsiString& key, NumberText value) {
    return add(key, std::move(value));
}

JsonObject& JsonObject::AddBoolean(const rtl::AnsiString& key, bool value) {
    return add(key, value);
}

JsonObject& JsonObject::AddNull(const rtl::AnsiString& key) {
    return add(key, JsonValue::Null{});
}

JsonObject& JsonObject::AddObject(const rtl::AnsiString& key, JsonObject value) {
    return add(key, std::move(value));
}

JsonObject& JsonObject::AddList(const rtl::AnsiString& key, JsonList value) {
    return add(key, std::move(value));
}

JsonList& JsonList::AppendObject(JsonObject value) {
    m_items.emplace_back(std::move(value));
    return *this;
}

JsonList& JsonList::AppendList(JsonList value) {
    m_items.emplace_back(std::move(value));
    return *this;
}

JsonList& JsonList::AppendString(const rtl::AnsiString& value) {
    m_items.emplace_back(ToUtf8(value));
    return *this;
}

JsonList& JsonList::AppendInteger(int64_t value) {
    m_items.emplace_back(value);
    return *this;
}

JsonList& JsonList::AppendDouble(double value) {
    m_items.emplace_back(value);
    return *this;
}

void AppendCompact(std::string& out, const JsonObject& object) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, value] : object.members()) {
        if (!first)
            out.push_back(',');
        first = false;
        AppendJsonString(out, key);
        out.push_back(':');
        appendValue(out, value);
    }
    out.push_back('}');
}

void AppendCompact(std::string& out, const JsonList& list) {
    out.push_back('[');
    bool first = true;
    for (const auto& value : list.items()) {
        if (!first)
            out.push_back(',');
        first = false;
        appendValue(out, value);
    }
    out.push_back(']');
}

namespace {

// NumberText is written as already rendered, int64_t and double are rendered now (a double may
// throw), and the last alternatives, JsonObject and JsonList, recurse through AppendCompact.
void appendValue(std::string& out, const JsonValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, JsonValue::Null>)
                out.append("null");
            else if constexpr (std::is_same_v<T, bool>)
                out.append(v ? "true" : "false");
            else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>)
                AppendJsonNumber(out, v);
            else if constexpr (std::is_same_v<T, NumberText>)
                out.append(v.text());
            else if constexpr (std::is_same_v<T, std::string>)
                AppendJsonString(out, v);
            else
                AppendCompact(out, v);
        },
        value.storage());
}

} // namespace

std::string WriteCompact(const JsonObject& object, size_t sizeHint) {
    std::string out;
    out.reserve(sizeHint);
    AppendCompact(out, object);
    return out;
}

std::string WriteCompact(const JsonList& list) {
    std::string out;
    AppendCompact(out, list);
    return out;
}

// Decides whether a comma comes before the next token. A value right after Key gets none.
// Otherwise the innermost container's flag tells whether this is its first element, and it is
// cleared. At top level, with nothing open, nothing is written.
void CompactWriter::beforeValue() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out.push_back(',');
        m_first.back() = 0;
    }
}

void CompactWriter::open(char c) {
    beforeValue();
    m_out.push_back(c);
    m_first.push_back(1);
}

// Closing writes no comma and leaves the parent's flag alone, since open already cleared it. For
// [1,{}] the flags go [1], [0], [0,1], then [0].
void CompactWriter::close(char c) {
    m_out.push_back(c);
    if (!m_first.empty())
        m_first.pop_back();
}

// A key counts as an element for the comma; m_afterKey then keeps its value from getting another.
void CompactWriter::Key(std::string_view utf8) {
    beforeValue();
    AppendJsonString(m_out, utf8);
    m_out.push_back(':');
    m_afterKey = true;
}

void CompactWriter::String(std::string_view utf8) {
    beforeValue();
    AppendJsonString(m_out, utf8);
}

void CompactWriter::Number(const NumberText& n) {
    beforeValue();
    m_out.append(n.text());
}

// json::Number is qualified because the member Number hides it; it throws before beforeValue runs,
// so a NaN writes nothing.
void CompactWriter::Integer(int64_t value) {
    Number(json::Number(value));
}

void CompactWriter::Double(double value) {
    Number(json::Number(value));
}

// The text is rendered in full before the file is touched, so an EConvertError from a non-finite
// double leaves fileName as it was.
void SaveToFile(const JsonObject& object, const rtl::AnsiString& fileName) {
    rtl::WriteFileAtomically(fileName, WriteCompact(object));
}

} // namespace json
