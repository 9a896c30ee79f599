// XML data packets: a writer for the server and a fast, bounded reader for the client. The reader walks
// the text once without building a tree, so a packet costs little more than its records.
#include "remote/DataPacket.h"

#include "remote/RemoteErrors.h"
#include "rtl/DateTime.h"
#include "rtl/GbkText.h"
#include "rtl/XmlText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace remote {

rtl::AnsiString Text(std::string_view utf8) {
    return rtl::Utf8ToGbk(utf8);
}

namespace {

// Records sampled before the columns are given room for the rest.
constexpr std::size_t kSampleRows = 64;

// Decoded records may take this much memory at most; a packet past it is refused, not loaded.
constexpr std::size_t MaxDecodedBytes = std::size_t(512) << 20;

[[noreturn]] void malformed(const std::string& what) {
    throw EMalformedAnswer(Text("服务器返回的数据包无效：" + what));
}

struct TypeForm {
    FieldType type;
    const char* fieldtype;
    const char* subtype; // null when none
};
constexpr TypeForm typeForms[] = {
    {FieldType::Integer, "i4", nullptr},      {FieldType::WideString, "string.uni", nullptr},
    {FieldType::String, "string", nullptr},   {FieldType::Float, "r8", nullptr},
    {FieldType::Boolean, "boolean", nullptr}, {FieldType::DateTime, "dateTime", nullptr},
    {FieldType::Blob, "bin.hex", "Binary"},   {FieldType::Memo, "bin.hex", "Text"},
};

// ---- Writing ------------------------------------------------------------------------------------

// Attribute values as the wire writes them: the named entities, and every control character as a reference
// so that line breaks and tabs survive.
constexpr rtl::XmlEscapes kPacketEscapes = [] {
    rtl::XmlEscapes escapes{};
    escapes['&'] = "&amp;";
    escapes['<'] = "&lt;";
    escapes['>'] = "&gt;";
    escapes['"'] = "&quot;";
    for (unsigned char c = 0; c < 0x20; ++c)
        escapes[c] = rtl::XmlControlReference(c);
    return escapes;
}();

void appendEscaped(std::string& out, std::string_view s) {
    rtl::AppendXmlEscaped(out, s, kPacketEscapes);
}

void appendNumber(std::string& out, auto value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendCell(std::string& out, const FieldDesc& f, const Cell& c) {
    switch (f.type) {
    case FieldType::Integer:
        appendNumber(out, c.v.i);
        break;
    case FieldType::Float:
        appendNumber(out, c.v.d);
        break;
    case FieldType::Boolean:
        out += c.v.b ? "TRUE" : "FALSE";
        break;
    case FieldType::DateTime:
        out += FormatPacketDateTime(c.v.d);
        break;
    case FieldType::Blob:
        out += Base64Encode(c.text);
        break;
    case FieldType::WideString:
    case FieldType::String:
    case FieldType::Memo:
        appendEscaped(out, c.text);
        break;
    }
}

// ---- Reading ------------------------------------------------------------------------------------

constexpr std::size_t kNoColumn = std::size_t(-1);

struct Attr {
    std::string_view name, raw;
    bool escaped = false;           // raw holds a '&'
    std::size_t column = kNoColumn; // the field the name was found to be, when the lexer expected it
};
struct Tag {
    enum Kind { Open, Close, Empty } kind = Open;
    std::string_view name;
    std::vector<Attr> attrs;
};

// Names differ in length far more often than in their bytes.
bool sameBytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Whether p begins with name, p holding at least as many bytes: field names are short, so eight bytes
// a step in registers beat a call to the library's compare.
bool startsWithBytes(const char* p, std::string_view name) {
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t a, b;
        std::memcpy(&a, p + i, 8);
        std::memcpy(&b, name.data() + i, 8);
        if (a != b)
            return false;
    }
    for (; i < name.size(); ++i)
        if (p[i] != name[i])
            return false;
    return true;
}

// The first of quote, '<' and '&' from p on, or end: sixteen bytes a step where the processor compares
// them at once, eight bytes a step by the zero-byte test of their difference from the three elsewhere.
const char* findValueByte(const char* p, const char* end, char quote) {
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8(quote), lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, lt)), _mm_cmpeq_epi8(v, amp));
        if (const int mask = _mm_movemask_epi8(hit))
            return p + std::countr_zero(unsigned(mask));
        p += 16;
    }
#else
    static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const uint64_t q = ones * static_cast<unsigned char>(quote), lt = ones * '<', amp = ones * '&';
    const auto zeroBytes = [&](uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        // The lowest flagged byte is exact; only bytes above a match may be flagged wrongly.
        const uint64_t hits = zeroBytes(word ^ q) | zeroBytes(word ^ lt) | zeroBytes(word ^ amp);
        if (hits)
            return p + std::countr_zero(hits) / 8;
        p += 8;
    }
#endif
    while (p < end && *p != quote && *p != '<' && *p != '&')
        ++p;
    return p;
}

bool isSpace(char c) {
    return rtl::IsXmlByte(c, rtl::kXmlSpace);
}

bool endsName(char c) {
    return rtl::IsXmlByte(c, rtl::kXmlNameEnd);
}

class Lexer {
public:
    Lexer(const char* p, const char* end) : m_p(p), m_end(end) {}

    // Names the attributes of the records ahead, in field order; empty names are never expected. Records
    // write their values in that order with the null ones left out, so the lexer compares the text with
    // the names it expects next before it reads a name byte by byte.
    void expectNames(const std::vector<std::string_view>& names) {
        m_expected.clear();
        for (const std::string_view name : names) {
            Expected e{name};
            // A short name with the '="' the writers put after it (or its '=' alone) fits one word,
            // compared in one step.
            static_assert(std::endian::native == std::endian::little,
                          "the first byte of a word is its lowest");
            if (!name.empty() && name.size() < 8) {
                const std::string_view follow = name.size() < 7 ? "=\"" : "=";
                char bytes[8] = {};
                std::memcpy(bytes, name.data(), name.size());
                std::memcpy(bytes + name.size(), follow.data(), follow.size());
                std::memcpy(&e.word, bytes, 8);
                e.follow = uint8_t(follow.size());
                e.mask = ~uint64_t(0) >> (8 * (8 - name.size() - e.follow));
            }
            m_expected.push_back(e);
        }
        m_guess = 0;
    }

    // The next tag, skipping blanks, the prolog and comments; false at the end of the text.
    bool next(Tag& tag) {
        for (;;) {
            while (m_p < m_end && isSpace(*m_p))
                ++m_p;
            if (m_p == m_end)
                return false;
            if (*m_p != '<')
                malformed("标记之间有多余的文字");
            if (startsWith("<?")) {
                skipPast("?>");
                continue;
            }
            if (startsWith("<!--")) {
                skipPast("-->");
                continue;
            }
            if (startsWith("<!"))
                malformed("不接受 DOCTYPE 或 CDATA");
            readTag(tag);
            return true;
        }
    }

    const char* position() const { return m_p; }

private:
    bool startsWith(const char* s) const {
        std::size_t n = std::strlen(s);
        return std::size_t(m_end - m_p) >= n && std::memcmp(m_p, s, n) == 0;
    }
    void skipPast(const char* s) {
        std::string_view rest(m_p, std::size_t(m_end - m_p));
        auto at = rest.find(s, 2);
        if (at == std::string_view::npos)
            malformed("数据包不完整");
        m_p += at + std::strlen(s);
    }
    void need() const {
        if (m_p >= m_end)
            malformed("数据包不完整");
    }
    std::string_view readName() {
        const char* start = m_p;
        // Names are short: away from the end of the text the walk needs no bound.
        if (m_end - m_p > 64) {
            const char* stop = m_p + 64;
            while (m_p < stop && !endsName(*m_p))
                ++m_p;
        }
        while (m_p < m_end && !endsName(*m_p))
            ++m_p;
        need();
        if (m_p == start)
            malformed("标记或属性缺少名称");
        return {start, std::size_t(m_p - start)};
    }
    // The name at the current position when it is one of the few expected next, as readName would read
    // it (the bytes up to one that ends a name); its field in `column`. Nothing is read otherwise.
    std::string_view expectedName(std::size_t& column, std::size_t& follow) {
        const std::size_t rest = std::size_t(m_end - m_p);
        const std::size_t stop = std::min(m_expected.size(), m_guess + kExpectedTries);
        for (std::size_t c = m_guess; c < stop; ++c) {
            const Expected& e = m_expected[c];
            const std::string_view name = e.name;
            if (e.mask && rest >= 8) {
                uint64_t word;
                std::memcpy(&word, m_p, 8);
                if ((word ^ e.word) & e.mask)
                    continue;
                follow = e.follow;
            } else if (name.empty() || name.size() >= rest || !startsWithBytes(m_p, name) ||
                       !endsName(m_p[name.size()])) {
                continue;
            }
            const char* start = m_p;
            m_p += name.size() + follow;
            column = c;
            m_guess = c + 1;
            return {start, name.size()};
        }
        return {};
    }
    // The '=' after an attribute's name unless it was read, then the opening quote of the value: which
    // quote it is.
    char readEquals(bool equalsRead) {
        if (!equalsRead) {
            // Writers put no blanks around '=': test for that before walking blanks.
            if (*m_p != '=')
                skipBlanks();
            if (*m_p != '=')
                malformed("属性缺少值");
            ++m_p;
        }
        need();
        if (*m_p != '"' && *m_p != '\'')
            skipBlanks();
        const char quote = *m_p;
        if (quote != '"' && quote != '\'')
            malformed("属性值缺少引号");
        ++m_p;
        return quote;
    }
    void skipBlanks() {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        need();
    }
    void readTag(Tag& tag) {
        ++m_p; // '<'
        need();
        tag.attrs.clear();
        m_guess = 0;
        if (*m_p == '/') {
            ++m_p;
            tag.kind = Tag::Close;
            tag.name = readName();
            skipBlanks();
            if (*m_p != '>')
                malformed("结束标记无效");
            ++m_p;
            return;
        }
        tag.name = readName();
        for (;;) {
            // Writers put one space between attributes.
            if (m_end - m_p > 1 && *m_p == ' ' && !isSpace(m_p[1]))
                ++m_p;
            else
                skipBlanks();
            if (*m_p == '>') {
                ++m_p;
                tag.kind = Tag::Open;
                return;
            }
            if (*m_p == '/') {
                ++m_p;
                need();
                if (*m_p != '>')
                    malformed("标记无效");
                ++m_p;
                tag.kind = Tag::Empty;
                return;
            }
            std::size_t column = kNoColumn, follow = 0;
            std::string_view name = expectedName(column, follow);
            if (column == kNoColumn)
                name = readName();
            const char quote = follow == 2 ? '"' : readEquals(follow == 1);
            // One walk finds the closing quote, refuses a '<' and notes whether references follow.
            const char* start = m_p;
            bool escaped = false;
            for (;;) {
                m_p = findValueByte(m_p, m_end, quote);
                if (m_p == m_end)
                    malformed("数据包不完整");
                if (*m_p == quote)
                    break;
                if (*m_p == '<')
                    malformed("属性值中有 '<'");
                escaped = true;
                ++m_p;
            }
            std::string_view raw(start, std::size_t(m_p - start));
            ++m_p;
            tag.attrs.push_back({name, raw, escaped, column});
        }
    }

    // Null values are left out of a record, so a name may come a few places after the one expected.
    static constexpr std::size_t kExpectedTries = 4;

    struct Expected {
        std::string_view name;
        uint64_t word = 0, mask = 0; // the name and what follows it as one word, for names under eight bytes
        uint8_t follow = 0;          // the bytes of "=\"" the word holds after the name
    };

    const char* m_p;
    const char* m_end;
    std::vector<Expected> m_expected;
    std::size_t m_guess = 0;
};

// Appends the attribute value with its entity and character references resolved.
void appendUnescaped(std::string_view raw, std::string& out) {
    if (!rtl::AppendXmlUnescaped(out, raw, rtl::XmlBadReference::Refuse))
        malformed("字符引用无效");
}

void unescape(std::string_view raw, std::string& out) {
    out.clear();
    appendUnescaped(raw, out);
}

const Attr* findAttr(const Tag& tag, std::string_view name) {
    for (const Attr& a : tag.attrs)
        if (a.name == name)
            return &a;
    return nullptr;
}

bool isTrue(std::string_view s) {
    return s == "true" || s == "TRUE" || s == "True";
}

FieldDesc readField(const Tag& tag) {
    FieldDesc f;
    std::string value;
    const Attr* name = findAttr(tag, "attrname");
    const Attr* type = findAttr(tag, "fieldtype");
    if (!name || !type)
        malformed("FIELD 缺少 attrname 或 fieldtype");
    unescape(name->raw, f.name);
    if (f.name.empty())
        malformed("字段名为空");
    const Attr* sub = findAttr(tag, "SUBTYPE");
    bool found = false;
    for (const TypeForm& form : typeForms) {
        if (type->raw != form.fieldtype)
            continue;
        if (form.subtype && (!sub || sub->raw != form.subtype))
            continue;
        f.type = form.type;
        found = true;
        break;
    }
    if (!found)
        malformed("字段 " + f.name + " 的类型 " + std::string(type->raw) + " 不受支持");
    if (const Attr* width = findAttr(tag, "WIDTH")) {
        int w = 0;
        auto r = std::from_chars(width->raw.data(), width->raw.data() + width->raw.size(), w);
        if (r.ec != std::errc() || r.ptr != width->raw.data() + width->raw.size() || w < 0 || w > (1 << 24))
            malformed("字段 " + f.name + " 的 WIDTH 无效");
        f.size = f.type == FieldType::WideString ? w / 2 : w;
    }
    if (const Attr* a = findAttr(tag, "required"))
        f.required = isTrue(a->raw);
    if (const Attr* a = findAttr(tag, "readonly"))
        f.readOnly = isTrue(a->raw);
    return f;
}

// The last date and time of day a column's values spelled, with their values: records often share them,
// and encoding them is most of reading a date-time.
struct DateTimeMemo {
    uint32_t dateKey = ~0u, timeKey = ~0u;
    bool dateOk = false, timeOk = false;
    rtl::TDateTime date = 0, time = 0;
};

// ParsePacketDateTime, with the memo of a column when there is one.
bool ParseDateTime(std::string_view text, rtl::TDateTime& value, DateTimeMemo* memo) {
    auto num = [&](std::size_t at, std::size_t len, uint16_t& out) {
        if (at + len > text.size())
            return false;
        out = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            out = uint16_t(out * 10 + (text[i] - '0'));
        }
        return true;
    };
    uint16_t y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
    if (!num(0, 4, y) || !num(4, 2, mo) || !num(6, 2, d))
        return false;
    if (text.size() > 8) {
        if (text.size() != 17 && text.size() != 20)
            return false;
        if (text[8] != 'T' || text[11] != ':' || text[14] != ':' || !num(9, 2, h) || !num(12, 2, mi) ||
            !num(15, 2, s))
            return false;
        if (text.size() == 20 && !num(17, 3, ms))
            return false;
    }
    rtl::TDateTime date, time;
    if (memo) {
        // Every field has at most its own digits, so these keys tell every spelling apart.
        const uint32_t dateKey = (uint32_t(y) * 100 + mo) * 100 + d;
        const uint32_t timeKey = ((uint32_t(h) * 100 + mi) * 100 + s) * 1000 + ms;
        if (dateKey != memo->dateKey) {
            memo->dateKey = dateKey;
            memo->dateOk = rtl::TryEncodeDate(y, mo, d, memo->date);
        }
        if (timeKey != memo->timeKey) {
            memo->timeKey = timeKey;
            memo->timeOk = rtl::TryEncodeTime(h, mi, s, ms, memo->time);
        }
        if (!memo->dateOk || !memo->timeOk)
            return false;
        date = memo->date;
        time = memo->time;
    } else if (!rtl::TryEncodeDate(y, mo, d, date) || !rtl::TryEncodeTime(h, mi, s, ms, time)) {
        return false;
    }
    value = date >= 0 ? date + time : date - time;
    return true;
}

} // namespace

// Fills the columns row by row as the decoder reads them; a cell not given in a row is null.
class RecordColumnsBuilder {
public:
    explicit RecordColumnsBuilder(RecordColumns& records) : m_r(records) {}

    void start(const std::vector<FieldDesc>& fields) {
        m_r.m_columns.resize(fields.size());
        m_used.resize(fields.size());
        m_dateTimes.resize(fields.size());
        for (std::size_t i = 0; i < fields.size(); ++i) {
            m_r.m_columns[i].type = fields[i].type;
            m_used[i] = m_r.m_columns[i].bytes.size();
        }
    }

    static bool isText(FieldType type) {
        return type == FieldType::WideString || type == FieldType::String || type == FieldType::Memo ||
               type == FieldType::Blob;
    }

    // Room for about `rows` more records whose texts are as long as those so far.
    void reserve(std::size_t rows) {
        for (RecordColumns::Column& c : m_r.m_columns) {
            c.nulls.reserve(m_r.m_rows + rows);
            if (!isText(c.type)) {
                c.numbers.reserve(m_r.m_rows + rows);
                continue;
            }
            c.ends.reserve(m_r.m_rows + rows);
            const std::size_t used = m_used[std::size_t(&c - m_r.m_columns.data())];
            // Texts grow a little down a packet (a record number in a name gains a digit now and then),
            // and outgrowing the room costs a copy of the column twice over: an eighth more is kept.
            const std::size_t expected = rows * used / m_r.m_rows;
            c.bytes.reserve(used + expected + expected / 8);
        }
    }

    bool given(std::size_t column) const { return m_r.m_columns[column].nulls.size() > m_r.m_rows; }

    // Reads raw as the column's value for the current record; false when it is not one.
    [[gnu::always_inline]] bool set(std::size_t column, std::string_view raw, bool escaped,
                                    std::string& scratch) {
        RecordColumns::Column& c = m_r.m_columns[column];
        c.nulls.push_back(0);
        ++m_givenInRow;
        const char* b = raw.data();
        const char* e = b + raw.size();
        switch (c.type) {
        case FieldType::Integer: {
            int32_t v = 0;
            const bool ok = shortInteger(raw, v);
            c.numbers.push_back(std::bit_cast<uint64_t>(int64_t{v}));
            return ok;
        }
        case FieldType::Float: {
            double v = 0;
            bool ok = shortDecimal(raw, v);
            if (!ok) {
                auto r = std::from_chars(b, e, v);
                ok = !raw.empty() && r.ec == std::errc() && r.ptr == e && std::isfinite(v);
            }
            c.numbers.push_back(std::bit_cast<uint64_t>(v));
            return ok;
        }
        case FieldType::Boolean: {
            bool v = false;
            const bool ok = isTrue(raw) ? (v = true) : (raw == "false" || raw == "FALSE" || raw == "False");
            c.numbers.push_back(v ? 1 : 0);
            return ok;
        }
        case FieldType::DateTime: {
            double v = 0;
            const bool ok = ParseDateTime(raw, v, &m_dateTimes[column]);
            c.numbers.push_back(std::bit_cast<uint64_t>(v));
            return ok;
        }
        case FieldType::Blob: {
            if (escaped)
                unescape(raw, scratch);
            else
                scratch.assign(raw);
            std::string bytes;
            const bool ok = Base64Decode(scratch, bytes);
            if (ok)
                appendText(column, bytes);
            c.ends.push_back(uint32_t(m_used[column]));
            return ok;
        }
        case FieldType::WideString:
        case FieldType::String:
        case FieldType::Memo:
            if (escaped) {
                unescape(raw, scratch);
                appendText(column, scratch);
            } else {
                appendText(column, raw);
            }
            c.ends.push_back(uint32_t(m_used[column]));
            return true;
        }
        return false;
    }

    // The text bytes appended so far, across every column and every call of start.
    std::size_t appended() const { return m_appended; }

    void endRow() {
        // Rows leave out few fields: the walk ends at the last one left out.
        std::size_t missing = m_r.m_columns.size() - m_givenInRow;
        m_givenInRow = 0;
        for (RecordColumns::Column& c : m_r.m_columns) {
            if (missing == 0)
                break;
            if (c.nulls.size() > m_r.m_rows)
                continue;
            c.nulls.push_back(1);
            if (isText(c.type))
                c.ends.push_back(uint32_t(m_used[std::size_t(&c - m_r.m_columns.data())]));
            else
                c.numbers.push_back(0);
            --missing;
        }
        ++m_r.m_rows;
    }

    // Gives back what the estimate reserved beyond the records.
    void finish() {
        const auto trim = [](auto& v) {
            if (v.capacity() - v.size() > v.size() / 4 + 64)
                v.shrink_to_fit();
        };
        for (std::size_t i = 0; i < m_r.m_columns.size(); ++i) {
            RecordColumns::Column& c = m_r.m_columns[i];
            c.bytes.resize(m_used[i]);
            trim(c.nulls);
            trim(c.numbers);
            trim(c.ends);
            trim(c.bytes);
        }
    }

private:
    // The usual number of a packet, digits with at most one point and at most 15 digits in all, read
    // without the general conversion: the digits are a whole number below 2^53 and the power of ten is
    // exact, so one division rounds correctly, as the general conversion does. False for anything else.
    static bool shortDecimal(std::string_view s, double& value) {
        static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        const bool negative = !s.empty() && s[0] == '-';
        const std::size_t first = negative, n = s.size();
        std::size_t i = first;
        uint64_t digits = 0;
        const auto readDigits = [&] {
            for (unsigned d; i < n && (d = unsigned(static_cast<unsigned char>(s[i])) - '0') <= 9; ++i)
                digits = digits * 10 + d;
        };
        readDigits();
        const std::size_t whole = i - first;
        std::size_t decimals = 0;
        if (i < n) {
            // A point needs digits on both sides.
            if (s[i] != '.' || whole == 0 || i + 1 == n)
                return false;
            const std::size_t point = ++i;
            readDigits();
            if (i < n)
                return false;
            decimals = i - point;
        }
        const std::size_t count = whole + decimals;
        if (count == 0 || count > 15)
            return false;
        // Whole numbers need no division, the slowest step here.
        value = decimals == 0 ? double(digits) : double(digits) / kPowers[decimals];
        if (negative)
            value = -value;
        return true;
    }

    // A 32-bit integer as the general conversion reads one (an optional '-', then digits only), without
    // its call: a packet's integers are short. False for anything else or out of range.
    static bool shortInteger(std::string_view s, int32_t& value) {
        const bool negative = !s.empty() && s[0] == '-';
        std::size_t i = negative;
        if (i == s.size())
            return false;
        // Past this the value is out of range whatever follows; the bound keeps the sum from overflowing.
        constexpr uint64_t kOver = uint64_t(1) << 32;
        uint64_t digits = 0;
        for (; i < s.size(); ++i) {
            const unsigned d = unsigned(static_cast<unsigned char>(s[i])) - '0';
            if (d > 9)
                return false;
            digits = std::min(digits * 10 + d, kOver);
        }
        if (digits > uint64_t(INT32_MAX) + negative)
            return false;
        value = int32_t(negative ? -int64_t(digits) : int64_t(digits));
        return true;
    }

    // A text column's bytes are sized a little ahead of its values (zeros until written, cut to the
    // values when the records end), so that appending a value is a copy in place rather than a call to the
    // string's append, which costs more than the copy for values this short.
    [[gnu::always_inline]] void appendText(std::size_t column, std::string_view text) {
        std::string& bytes = m_r.m_columns[column].bytes;
        std::size_t& used = m_used[column];
        if (bytes.size() - used < text.size()) {
            // A few pages at a time, so that the zeros are still in the cache when the values overwrite
            // them.
            const std::size_t need = used + text.size();
            if (need > bytes.capacity())
                bytes.reserve(need + need / 8);
            bytes.resize(std::min(bytes.capacity(), need + 4096));
        }
        CopyBytes(bytes.data() + used, text.data(), text.size());
        used += text.size();
        m_appended += text.size();
    }

    // n bytes from src to dst, inline: sixteen bytes a step and an overlapping last step, or two
    // overlapping words for fewer.
    static void CopyBytes(char* dst, const char* src, std::size_t n) {
        if (n >= 16) {
            std::size_t i = 0;
            for (; i + 16 <= n; i += 16)
                std::memcpy(dst + i, src + i, 16);
            if (i < n)
                std::memcpy(dst + n - 16, src + n - 16, 16);
        } else if (n >= 8) {
            std::memcpy(dst, src, 8);
            std::memcpy(dst + n - 8, src + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(dst, src, 4);
            std::memcpy(dst + n - 4, src + n - 4, 4);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                dst[i] = src[i];
        }
    }

    RecordColumns& m_r;
    std::vector<std::size_t> m_used;       // per column: the bytes of its text that hold values
    std::vector<DateTimeMemo> m_dateTimes; // per column, for date-times
    std::size_t m_appended = 0;
    std::size_t m_givenInRow = 0; // values set in the current row
};

int32_t RecordColumns::Integer(std::size_t row, std::size_t column) const {
    return int32_t(std::bit_cast<int64_t>(m_columns[column].numbers[row]));
}

double RecordColumns::Double(std::size_t row, std::size_t column) const {
    return std::bit_cast<double>(m_columns[column].numbers[row]);
}

bool RecordColumns::Boolean(std::size_t row, std::size_t column) const {
    return m_columns[column].numbers[row] != 0;
}

std::string_view RecordColumns::Text(std::size_t row, std::size_t column) const {
    const Column& c = m_columns[column];
    const std::size_t begin = row == 0 ? 0 : c.ends[row - 1];
    return std::string_view(c.bytes).substr(begin, c.ends[row] - begin);
}

Cell RecordColumns::ToCell(std::size_t row, std::size_t column) const {
    Cell cell;
    if (IsNull(row, column))
        return cell;
    cell.null = false;
    switch (m_columns[column].type) {
    case FieldType::Integer:
        cell.v.i = Integer(row, column);
        break;
    case FieldType::Float:
    case FieldType::DateTime:
        cell.v.d = Double(row, column);
        break;
    case FieldType::Boolean:
        cell.v.b = Boolean(row, column);
        break;
    default:
        cell.text = std::string(Text(row, column));
    }
    return cell;
}

std::size_t RecordColumns::MemoryBytes() const {
    std::size_t n = m_columns.capacity() * sizeof(Column);
    for (const Column& c : m_columns)
        n += c.nulls.capacity() + c.numbers.capacity() * sizeof(uint64_t) + c.bytes.capacity() +
             c.ends.capacity() * sizeof(uint32_t);
    return n;
}

const char* FieldTypeName(FieldType type) {
    switch (type) {
    case FieldType::Integer:
        return "Integer";
    case FieldType::WideString:
        return "WideString";
    case FieldType::String:
        return "String";
    case FieldType::Float:
        return "Float";
    case FieldType::Boolean:
        return "Boolean";
    case FieldType::DateTime:
        return "DateTime";
    case FieldType::Blob:
        return "Blob";
    case FieldType::Memo:
        return "Memo";
    }
    return "?";
}

void AppendPacketHead(std::string& out, const std::vector<FieldDesc>& fields) {
    out += "<?xml version=\"1.0\" standalone=\"yes\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
    for (const FieldDesc& f : fields) {
        const TypeForm* form = nullptr;
        for (const TypeForm& t : typeForms)
            if (t.type == f.type)
                form = &t;
        out += "<FIELD attrname=\"";
        appendEscaped(out, f.name);
        out += "\" fieldtype=\"";
        out += form->fieldtype;
        out += '"';
        if (f.type == FieldType::WideString || f.type == FieldType::String) {
            out += " WIDTH=\"";
            appendNumber(out, f.type == FieldType::WideString ? f.size * 2 : f.size);
            out += '"';
        }
        if (form->subtype) {
            out += " SUBTYPE=\"";
            out += form->subtype;
            out += '"';
        }
        if (f.required)
            out += " required=\"true\"";
        if (f.readOnly)
            out += " readonly=\"true\"";
        out += "/>";
    }
    out += "</FIELDS><PARAMS/></METADATA><ROWDATA>";
}

void AppendPacketRow(std::string& out, const std::vector<FieldDesc>& fields, const std::vector<Cell>& row) {
    out += "<ROW";
    for (std::size_t i = 0; i < fields.size() && i < row.size(); ++i) {
        if (row[i].null)
            continue;
        out += ' ';
        out += fields[i].name;
        out += "=\"";
        appendCell(out, fields[i], row[i]);
        out += '"';
    }
    out += "/>";
}

void AppendPacketTail(std::string& out) {
    out += "</ROWDATA></DATAPACKET>";
}

std::string WriteDataPacket(const DataPacket& packet) {
    std::string out;
    out.reserve(256 + packet.rows.size() * packet.fields.size() * 12);
    AppendPacketHead(out, packet.fields);
    for (const auto& row : packet.rows)
        AppendPacketRow(out, packet.fields, row);
    AppendPacketTail(out);
    return out;
}

namespace {

[[noreturn]] void tooLarge() {
    throw EAnswerTooLarge(Text("服务器返回的数据过大，已拒绝"));
}

// Reads a packet in one walk over its tags: the packet element holds METADATA (with FIELDS) and ROWDATA
// (with ROW), each read by its own step; any other element is skipped whole.
class PacketDecoder {
public:
    explicit PacketDecoder(std::string_view xml)
        : m_xml(xml), m_records(m_packet.records), m_lex(xml.data(), xml.data() + xml.size()),
          // Sparse rows cost far more decoded than sent; the limit grows with the packet but never past
          // the cap.
          m_maxDecoded(std::min(MaxDecodedBytes, xml.size() * 256 + (std::size_t(16) << 20))) {}

    DecodedPacket decode() {
        nextTag();
        if (m_tag.name != "DATAPACKET" || m_tag.kind == Tag::Close)
            malformed("缺少 DATAPACKET");
        if (m_tag.kind == Tag::Open)
            readPacketBody();
        if (m_lex.next(m_tag))
            malformed("DATAPACKET 之后还有内容");
        if (!m_haveFields || !m_haveRows)
            malformed("缺少 METADATA/FIELDS 或 ROWDATA");
        checkFieldsBeforeRecords();
        return std::move(m_packet);
    }

private:
    void nextTag() {
        if (!m_lex.next(m_tag))
            malformed("数据包不完整");
    }

    // Skips an element whose open tag was just read, whatever it holds.
    void skipElement() {
        std::size_t depth = 1;
        while (depth > 0) {
            nextTag();
            if (m_tag.kind == Tag::Open)
                ++depth;
            else if (m_tag.kind == Tag::Close)
                --depth;
        }
    }

    void checkFieldsBeforeRecords() const {
        if (m_packet.records.RowCount() > 0 && m_packet.records.ColumnCount() != m_packet.fields.size())
            malformed("字段定义出现在记录之后");
    }

    void readPacketBody() {
        for (;;) {
            nextTag();
            if (m_tag.kind == Tag::Close) {
                if (m_tag.name != "DATAPACKET")
                    malformed("标记不配对");
                return;
            }
            if (m_tag.name == "METADATA" && m_tag.kind == Tag::Open)
                readMetadata();
            else if (m_tag.name == "ROWDATA")
                readRowData();
            else if (m_tag.kind == Tag::Open)
                skipElement();
        }
    }

    void readMetadata() {
        for (;;) {
            nextTag();
            if (m_tag.kind == Tag::Close)
                return;
            if (m_tag.name == "FIELDS")
                m_haveFields = true;
            if (m_tag.name == "FIELDS" && m_tag.kind == Tag::Open)
                readFields();
            else if (m_tag.kind == Tag::Open)
                skipElement();
        }
    }

    void readFields() {
        for (;;) {
            nextTag();
            if (m_tag.kind == Tag::Close)
                return;
            if (m_tag.name != "FIELD")
                malformed("FIELDS 中只能有 FIELD");
            if (m_packet.fields.size() >= MaxPacketFields)
                malformed("字段过多");
            m_packet.fields.push_back(readField(m_tag));
            if (!m_columnOf.emplace(m_packet.fields.back().name, m_packet.fields.size() - 1).second)
                malformed("字段 " + m_packet.fields.back().name + " 重复");
            if (m_tag.kind == Tag::Open)
                skipElement();
        }
    }

    void readRowData() {
        if (!m_haveFields)
            malformed("ROWDATA 出现在字段定义之前");
        m_haveRows = true;
        if (m_tag.kind == Tag::Empty)
            return;
        checkFieldsBeforeRecords();
        m_records.start(m_packet.fields);
        expectFieldNames();
        // What one record costs beside its texts: a null flag and a number or a text's end.
        const std::size_t rowCost = m_packet.fields.size() * (1 + sizeof(uint64_t));
        std::size_t rows = 0;
        const char* sampleStart = m_lex.position();
        for (;;) {
            nextTag();
            if (m_tag.kind == Tag::Close)
                break;
            if (m_tag.name != "ROW")
                malformed("ROWDATA 中只能有 ROW");
            readRow(rowCost);
            if (++rows == kSampleRows)
                reserveAfterSample(sampleStart, rowCost);
        }
        m_records.finish();
        m_lex.expectNames({});
    }

    // A name holding a byte that ends names is never read whole, so it is never expected.
    void expectFieldNames() {
        std::vector<std::string_view> expected;
        expected.reserve(m_packet.fields.size());
        for (const FieldDesc& f : m_packet.fields) {
            const bool plain = std::none_of(f.name.begin(), f.name.end(), endsName);
            expected.push_back(plain ? std::string_view(f.name) : std::string_view());
        }
        m_lex.expectNames(expected);
    }

    // The ROW tag just read: its values, then its end tag if it has one.
    void readRow(std::size_t rowCost) {
        m_rowCosts += rowCost;
        m_budget = m_rowCosts + m_records.appended();
        if (m_budget > m_maxDecoded)
            tooLarge();
        const std::size_t nFields = m_packet.fields.size();
        std::size_t hint = 0;
        for (const Attr& a : m_tag.attrs) {
            // Values come in field order with the null ones left out, so the field is nearly always the
            // expected one or a few after it. The lexer may have found the field already; the search
            // below finds the same one, as names are unique.
            std::size_t col = a.column;
            const std::size_t near = std::min(nFields, hint + 8);
            if (col < hint || col >= near) {
                col = hint;
                while (col < near && !sameBytes(m_packet.fields[col].name, a.name))
                    ++col;
            }
            if (col == near) {
                if (a.name == "RowState")
                    continue;
                auto it = m_columnOf.find(std::string(a.name));
                if (it == m_columnOf.end())
                    malformed("记录中有未定义的字段 " + std::string(a.name));
                col = it->second;
            }
            hint = col + 1;
            readValue(col, a);
        }
        m_records.endRow();
        m_budget = m_rowCosts + m_records.appended();
        if (m_budget > m_maxDecoded)
            tooLarge();
        if (m_tag.kind == Tag::Open) {
            nextTag();
            if (m_tag.kind != Tag::Close || m_tag.name != "ROW")
                malformed("ROW 中不能有内容");
        }
    }

    void readValue(std::size_t col, const Attr& a) {
        if (m_records.given(col))
            malformed("字段 " + m_packet.fields[col].name + " 在一条记录中出现两次");
        if (!m_records.set(col, a.raw, a.escaped, m_scratch))
            malformed("第 " + std::to_string(m_packet.records.RowCount() + 1) + " 条记录的字段 " +
                      m_packet.fields[col].name + " 的值无效");
    }

    // The first records tell how many the rest of the text holds, roughly: room for them at once spares
    // the columns their growth, within what the limit still allows.
    void reserveAfterSample(const char* sampleStart, std::size_t rowCost) {
        const std::size_t rowBytes = std::size_t(m_lex.position() - sampleStart) / kSampleRows;
        const std::size_t rest = std::size_t(m_xml.data() + m_xml.size() - m_lex.position());
        const std::size_t textPerRow = (m_budget - rowCost * kSampleRows) / kSampleRows;
        const std::size_t perRow = rowCost + textPerRow + 1;
        const std::size_t room = (m_maxDecoded - std::min(m_maxDecoded, m_budget)) / perRow;
        m_records.reserve(std::min(rest / std::max<std::size_t>(rowBytes, 1) + 1, room));
    }

    std::string_view m_xml;
    DecodedPacket m_packet;
    RecordColumnsBuilder m_records;
    Lexer m_lex;
    Tag m_tag;
    bool m_haveFields = false, m_haveRows = false;
    std::unordered_map<std::string, std::size_t> m_columnOf;
    std::string m_scratch;
    // Decoded bytes so far, across every ROWDATA of the packet.
    std::size_t m_budget = 0;
    std::size_t m_rowCosts = 0; // the part of the budget beside the texts
    const std::size_t m_maxDecoded;
};

} // namespace

DecodedPacket DecodeDataPacket(std::string_view xml) {
    return PacketDecoder(xml).decode();
}

DataPacket ParseDataPacket(std::string_view xml) {
    DecodedPacket decoded = DecodeDataPacket(xml);
    DataPacket packet;
    packet.fields = std::move(decoded.fields);
    const RecordColumns& records = decoded.records;
    packet.rows.resize(records.RowCount());
    for (std::size_t r = 0; r < records.RowCount(); ++r) {
        packet.rows[r].reserve(records.ColumnCount());
        for (std::size_t c = 0; c < records.ColumnCount(); ++c)
            packet.rows[r].push_back(records.ToCell(r, c));
    }
    return packet;
}

std::string FormatPacketDateTime(rtl::TDateTime value) {
    uint16_t y, mo, d, h, mi, s, ms;
    rtl::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u%02u%02uT%02u:%02u:%02u%03u", y % 10000u, mo % 100u, d % 100u,
                  h % 100u, mi % 100u, s % 100u, ms % 1000u);
    return buf;
}

bool ParsePacketDateTime(std::string_view text, rtl::TDateTime& value) {
    return ParseDateTime(text, value, nullptr);
}

namespace {
constexpr char b64chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t n =
            uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        out += b64chars[n >> 18];
        out += b64chars[(n >> 12) & 63];
        out += b64chars[(n >> 6) & 63];
        out += b64chars[n & 63];
    }
    if (i < bytes.size()) {
        uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += b64chars[n >> 18];
        out += b64chars[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? b64chars[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    if (text.size() % 4 != 0)
        return false;
    bytes.reserve(text.size() / 4 * 3);
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (pad == 1 && text[i + 2] == '=')
            return false;
        int a = val(text[i]), b = val(text[i + 1]);
        int c = pad >= 2 ? 0 : val(text[i + 2]), d = pad >= 1 ? 0 : val(text[i + 3]);
        if (a < 0 || b < 0 || c < 0 || d < 0)
            return false;
        uint32_t n = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
        bytes += char(n >> 16);
        if (pad < 2)
            bytes += char((n >> 8) & 0xFF);
        if (pad < 1)
            bytes += char(n & 0xFF);
    }
    return true;
}

} // namespace remote
