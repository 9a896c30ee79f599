// XML data packets: a writer for the server and a fast, bounded reader for the client. The reader walks
// the text once without building a tree, so a packet costs little more than its records.
#include "DataPacket.h"

#include "DateTime.h"
#include "GbkText.h"
#include "RemoteErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace remote {

rtl::AnsiString Text(std::string_view utf8) {
    return rtl::Utf8ToGbk(utf8);
}

namespace {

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

void appendEscaped(std::string& out, std::string_view s) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        const char* rep = nullptr;
        char buf[8];
        switch (c) {
        case '&':
            rep = "&amp;";
            break;
        case '<':
            rep = "&lt;";
            break;
        case '>':
            rep = "&gt;";
            break;
        case '"':
            rep = "&quot;";
            break;
        default:
            if (c < 0x20) {
                auto r = std::to_chars(buf + 2, buf + 6, int(c));
                buf[0] = '&';
                buf[1] = '#';
                *r.ptr = ';';
                *(r.ptr + 1) = 0;
                rep = buf;
            }
        }
        if (rep) {
            out.append(s.data() + start, i - start);
            out.append(rep);
            start = i + 1;
        }
    }
    out.append(s.data() + start, s.size() - start);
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

struct Attr {
    std::string_view name, raw;
};
struct Tag {
    enum Kind { Open, Close, Empty } kind = Open;
    std::string_view name;
    std::vector<Attr> attrs;
};

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

class Lexer {
public:
    Lexer(const char* p, const char* end) : m_p(p), m_end(end) {}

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
        while (m_p < m_end && !isSpace(*m_p) && *m_p != '=' && *m_p != '>' && *m_p != '/' && *m_p != '<' &&
               *m_p != '"' && *m_p != '\'')
            ++m_p;
        need();
        if (m_p == start)
            malformed("标记或属性缺少名称");
        return {start, std::size_t(m_p - start)};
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
            std::string_view name = readName();
            skipBlanks();
            if (*m_p != '=')
                malformed("属性缺少值");
            ++m_p;
            skipBlanks();
            char quote = *m_p;
            if (quote != '"' && quote != '\'')
                malformed("属性值缺少引号");
            ++m_p;
            const char* start = m_p;
            const void* close = std::memchr(m_p, quote, std::size_t(m_end - m_p));
            if (!close)
                malformed("数据包不完整");
            m_p = static_cast<const char*>(close);
            std::string_view raw(start, std::size_t(m_p - start));
            if (raw.find('<') != std::string_view::npos)
                malformed("属性值中有 '<'");
            ++m_p;
            tag.attrs.push_back({name, raw});
        }
    }

    const char* m_p;
    const char* m_end;
};

// The attribute value with its entity and character references resolved.
void unescape(std::string_view raw, std::string& out) {
    out.clear();
    std::size_t amp = raw.find('&');
    if (amp == std::string_view::npos) {
        out.assign(raw);
        return;
    }
    out.reserve(raw.size());
    std::size_t start = 0;
    while (amp != std::string_view::npos) {
        out.append(raw.substr(start, amp - start));
        std::size_t semi = raw.find(';', amp);
        if (semi == std::string_view::npos || semi - amp > 10)
            malformed("字符引用无效");
        std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
        if (ref == "lt")
            out += '<';
        else if (ref == "gt")
            out += '>';
        else if (ref == "amp")
            out += '&';
        else if (ref == "quot")
            out += '"';
        else if (ref == "apos")
            out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            uint32_t cp = 0;
            bool hex = ref[1] == 'x';
            std::string_view digits = ref.substr(hex ? 2 : 1);
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
                cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                malformed("字符引用无效");
            rtl::AppendUtf8(out, cp);
        } else {
            malformed("字符引用无效");
        }
        start = semi + 1;
        amp = raw.find('&', start);
    }
    out.append(raw.substr(start));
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

bool parseValue(const FieldDesc& f, std::string_view raw, std::string& scratch, Cell& cell) {
    const char* b = raw.data();
    const char* e = b + raw.size();
    switch (f.type) {
    case FieldType::Integer: {
        auto r = std::from_chars(b, e, cell.v.i);
        return !raw.empty() && r.ec == std::errc() && r.ptr == e;
    }
    case FieldType::Float: {
        auto r = std::from_chars(b, e, cell.v.d);
        return !raw.empty() && r.ec == std::errc() && r.ptr == e && std::isfinite(cell.v.d);
    }
    case FieldType::Boolean:
        if (isTrue(raw))
            cell.v.b = true;
        else if (raw == "false" || raw == "FALSE" || raw == "False")
            cell.v.b = false;
        else
            return false;
        return true;
    case FieldType::DateTime:
        return ParsePacketDateTime(raw, cell.v.d);
    case FieldType::Blob:
        unescape(raw, scratch);
        return Base64Decode(scratch, cell.text);
    case FieldType::WideString:
    case FieldType::String:
    case FieldType::Memo:
        unescape(raw, cell.text);
        return true;
    }
    return false;
}

} // namespace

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

DataPacket ParseDataPacket(std::string_view xml) {
    DataPacket packet;
    Lexer lex(xml.data(), xml.data() + xml.size());
    Tag tag;
    auto nextTag = [&] {
        if (!lex.next(tag))
            malformed("数据包不完整");
    };
    // Skips an element whose open tag was just read, whatever it holds.
    auto skipElement = [&] {
        std::size_t depth = 1;
        while (depth > 0) {
            nextTag();
            if (tag.kind == Tag::Open)
                ++depth;
            else if (tag.kind == Tag::Close)
                --depth;
        }
    };

    nextTag();
    if (tag.name != "DATAPACKET" || tag.kind == Tag::Close)
        malformed("缺少 DATAPACKET");
    bool haveFields = false, haveRows = false;
    std::unordered_map<std::string, std::size_t> columnOf;
    std::string scratch;
    std::size_t budget = 0;
    // Sparse rows cost far more decoded than sent; the limit grows with the packet but never past the cap.
    const std::size_t maxDecoded = std::min(MaxDecodedBytes, xml.size() * 256 + (std::size_t(16) << 20));
    if (tag.kind == Tag::Open) {
        for (;;) {
            nextTag();
            if (tag.kind == Tag::Close) {
                if (tag.name != "DATAPACKET")
                    malformed("标记不配对");
                break;
            }
            if (tag.name == "METADATA" && tag.kind == Tag::Open) {
                for (;;) {
                    nextTag();
                    if (tag.kind == Tag::Close)
                        break;
                    if (tag.name != "FIELDS" || tag.kind == Tag::Empty) {
                        if (tag.name == "FIELDS")
                            haveFields = true;
                        if (tag.kind == Tag::Open)
                            skipElement();
                        continue;
                    }
                    haveFields = true;
                    for (;;) {
                        nextTag();
                        if (tag.kind == Tag::Close)
                            break;
                        if (tag.name != "FIELD")
                            malformed("FIELDS 中只能有 FIELD");
                        if (packet.fields.size() >= MaxPacketFields)
                            malformed("字段过多");
                        packet.fields.push_back(readField(tag));
                        if (!columnOf.emplace(packet.fields.back().name, packet.fields.size() - 1).second)
                            malformed("字段 " + packet.fields.back().name + " 重复");
                        if (tag.kind == Tag::Open)
                            skipElement();
                    }
                }
                continue;
            }
            if (tag.name == "ROWDATA") {
                if (!haveFields)
                    malformed("ROWDATA 出现在字段定义之前");
                haveRows = true;
                if (tag.kind == Tag::Empty)
                    continue;
                const std::size_t nFields = packet.fields.size();
                for (;;) {
                    nextTag();
                    if (tag.kind == Tag::Close)
                        break;
                    if (tag.name != "ROW")
                        malformed("ROWDATA 中只能有 ROW");
                    budget += nFields * sizeof(Cell) + sizeof(std::vector<Cell>);
                    if (budget > maxDecoded)
                        throw EAnswerTooLarge(Text("服务器返回的数据过大，已拒绝"));
                    auto& row = packet.rows.emplace_back(nFields);
                    std::size_t hint = 0;
                    for (const Attr& a : tag.attrs) {
                        std::size_t col;
                        if (hint < nFields && packet.fields[hint].name == a.name) {
                            col = hint;
                        } else if (a.name == "RowState") {
                            continue;
                        } else {
                            auto it = columnOf.find(std::string(a.name));
                            if (it == columnOf.end())
                                malformed("记录中有未定义的字段 " + std::string(a.name));
                            col = it->second;
                        }
                        hint = col + 1;
                        Cell& cell = row[col];
                        if (!cell.null)
                            malformed("字段 " + packet.fields[col].name + " 在一条记录中出现两次");
                        if (!parseValue(packet.fields[col], a.raw, scratch, cell))
                            malformed("第 " + std::to_string(packet.rows.size()) + " 条记录的字段 " +
                                      packet.fields[col].name + " 的值无效");
                        cell.null = false;
                        budget += cell.text.size();
                    }
                    if (budget > maxDecoded)
                        throw EAnswerTooLarge(Text("服务器返回的数据过大，已拒绝"));
                    if (tag.kind == Tag::Open) {
                        nextTag();
                        if (tag.kind != Tag::Close || tag.name != "ROW")
                            malformed("ROW 中不能有内容");
                    }
                }
                continue;
            }
            if (tag.kind == Tag::Open)
                skipElement();
        }
    }
    if (lex.next(tag))
        malformed("DATAPACKET 之后还有内容");
    if (!haveFields || !haveRows)
        malformed("缺少 METADATA/FIELDS 或 ROWDATA");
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
    if (!rtl::TryEncodeDate(y, mo, d, date) || !rtl::TryEncodeTime(h, mi, s, ms, time))
        return false;
    value = date >= 0 ? date + time : date - time;
    return true;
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
