#pragma once
// An ordered JSON tree and its compact writer. The text it writes is fixed byte for byte, because the
// suite's 3D tools read the material file with their own reader: members keep the order they were added
// in, numbers use the run-time layer's number text, and strings follow one escaping table (see
// AppendJsonString).
//
// Strings and keys are handed in as GBK text (the system's 8-bit text) and kept as UTF-8; the *Utf8
// variants take text that is UTF-8 already.

#include "rtl/RtlTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace json {

class JsonObject;
class JsonList;

// A number already turned into its text by the number rules; made only by Number(), so it is always a
// valid JSON number. Lets a caller render a value once and write it many times.
class NumberText {
public:
    const std::string& text() const { return m_text; }

private:
    friend NumberText Number(int64_t value);
    friend NumberText Number(double value);
    explicit NumberText(std::string text) : m_text(std::move(text)) {}
    std::string m_text;
};

// Integers in decimal; doubles in the general format with 15 significant digits. NaN and the infinities
// have no JSON form and raise EConvertError.
NumberText Number(int64_t value);
NumberText Number(double value);

class JsonValue;

class JsonObject {
public:
    JsonObject();
    JsonObject(JsonObject&&) noexcept;
    JsonObject& operator=(JsonObject&&) noexcept;
    ~JsonObject();

    JsonObject& AddString(const rtl::AnsiString& key, const rtl::AnsiString& value);
    JsonObject& AddStringUtf8(std::string_view keyUtf8, std::string valueUtf8);
    JsonObject& AddInteger(const rtl::AnsiString& key, int64_t value);
    JsonObject& AddDouble(const rtl::AnsiString& key, double value);
    JsonObject& AddNumber(const rtl::AnsiString& key, NumberText value);
    JsonObject& AddBoolean(const rtl::AnsiString& key, bool value);
    JsonObject& AddNull(const rtl::AnsiString& key);
    JsonObject& AddObject(const rtl::AnsiString& key, JsonObject value);
    JsonObject& AddList(const rtl::AnsiString& key, JsonList value);

    size_t Count() const;
    void Reserve(size_t n);
    const std::vector<std::pair<std::string, JsonValue>>& members() const { return m_members; }

private:
    template <class T> JsonObject& add(const rtl::AnsiString& key, T&& value);
    std::vector<std::pair<std::string, JsonValue>> m_members; // keys in UTF-8
};

class JsonList {
public:
    JsonList();
    JsonList(JsonList&&) noexcept;
    JsonList& operator=(JsonList&&) noexcept;
    ~JsonList();

    JsonList& AppendObject(JsonObject value);
    JsonList& AppendList(JsonList value);
    JsonList& AppendString(const rtl::AnsiString& value);
    JsonList& AppendInteger(int64_t value);
    JsonList& AppendDouble(double value);

    size_t Count() const;
    const std::vector<JsonValue>& items() const { return m_items; }
    void Reserve(size_t n);

private:
    std::vector<JsonValue> m_items;
};

// One value of the tree; objects and lists are held in place.
class JsonValue {
public:
    struct Null {};
    using Storage = std::variant<Null, bool, int64_t, double, NumberText, std::string, JsonObject, JsonList>;

    JsonValue() = default;
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, JsonValue>) explicit JsonValue(T&& value)
        : m_storage(std::forward<T>(value)) {}

    const Storage& storage() const { return m_storage; }

private:
    Storage m_storage;
};

// The compact text of a tree: no blank, tab or line break between tokens, none at the end.
// sizeHint: the expected length, to spare the growing text its copies.
std::string WriteCompact(const JsonObject& object, size_t sizeHint = 0);
std::string WriteCompact(const JsonList& list);
void AppendCompact(std::string& out, const JsonObject& object);
void AppendCompact(std::string& out, const JsonList& list);

// Writes utf8 as a JSON string: '"', '/' and '\' behind a backslash; 08, 09, 0A, 0C, 0D as \b \t \n \f \r;
// every other byte below 20 as \u and four upper-case hex digits; every other byte (80-FF included) as it
// stands, so non-ASCII text appears as raw UTF-8.
void AppendJsonString(std::string& out, std::string_view utf8);
// Number text, as Number() makes it.
void AppendJsonNumber(std::string& out, int64_t value);
void AppendJsonNumber(std::string& out, double value);

// GBK to UTF-8 without a trip through the codec when the text is plain ASCII.
std::string ToUtf8(std::string_view gbk);

// Writes the same compact text as a stream of calls, without building a tree: for large documents whose
// shape is known (thousands of list elements), where the tree's allocations would dominate.
//   CompactWriter w(out); w.BeginObject(); w.Key("a"); w.Integer(1); w.EndObject();  // {"a":1}
// Keys and strings are UTF-8. Calls must nest properly; the writer does not check that.
class CompactWriter {
public:
    explicit CompactWriter(std::string& out) : m_out(out) {}

    void BeginObject() { open('{'); }
    void EndObject() { close('}'); }
    void BeginList() { open('['); }
    void EndList() { close(']'); }
    void Key(std::string_view utf8);
    void String(std::string_view utf8);
    void Number(const NumberText& n);
    void Integer(int64_t value);
    void Double(double value);

private:
    void beforeValue();
    void open(char c);
    void close(char c);

    std::string& m_out;
    std::vector<unsigned char> m_first; // per open container: nothing written in it yet
    bool m_afterKey = false;
};

// Renders the tree and replaces fileName with it (temporary file renamed over the old one, so a failed
// write leaves an earlier file as it was).
void SaveToFile(const JsonObject& object, const rtl::AnsiString& fileName);

} // namespace json
