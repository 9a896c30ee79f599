/*
 * Byte-level XML reading and writing for fp3 files. nextTag and readTag find and classify tags by
 * scanning for '<' and '>', parseAttributes splits one tag's attributes, and parseElement builds
 * an XmlElement tree through parseRec under shared element, attribute and depth budgets. Every
 * error goes through fail, which throws EReportError carrying a byte offset. escape and unescape
 * convert values with the engine's references. decodeUtf8Text and decodeText turn bytes that may
 * be UTF-8 or legacy-encoded into QString.
 */
#include "report/Fp3Xml.h"

#include "qttext/QtText.h"
#include "report/PreparedReport.h"
#include "rtl/CharClass.h"
#include "rtl/GbkText.h"
#include "rtl/XmlText.h"

#include <cstring>

namespace report::detail {

namespace {

// A per-element limit, separate from the per-tree attribute budget.
constexpr std::size_t kMaxAttributes = 2000;

bool isSpace(char c) {
    return rtl::IsXmlByte(c, rtl::kXmlSpace);
}

} // namespace

// Both %s and %d take the next argument string as-is. A placeholder with no argument left produces
// nothing. A non-negative offset appends the byte-position suffix before the UTF-8 text is
// converted through QString.
void fail(std::ptrdiff_t offset, const char* utf8Pattern, std::vector<std::string> args) {
    std::string text;
    std::size_t next = 0;
    for (const char* p = utf8Pattern; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
            if (next < args.size())
                text += args[next++];
            // Skips the conversion letter after '%'.
            ++p;
        } else {
            text += *p;
        }
    }
    if (offset >= 0)
        text += "（位置：第 " + std::to_string(offset) + " 字节）";
    throw EReportError(vcl::FromQString(QString::fromUtf8(text.data(), qsizetype(text.size()))), offset);
}

// Returns the position of the next '<' at or after pos, or npos once pos reaches the end.
std::size_t nextTag(std::string_view data, std::size_t pos) {
    if (pos >= data.size())
        return std::string_view::npos;
    const void* hit = std::memchr(data.data() + pos, '<', data.size() - pos);
    return hit ? std::size_t(static_cast<const char*>(hit) - data.data()) : std::string_view::npos;
}

namespace {

[[noreturn]] void unfinishedTag(std::string_view data, std::size_t pos) {
    std::size_t n = 1;
    // Shows the tag from '<' for at most 40 bytes, stopping at a blank or the next '<'.
    while (pos + n < data.size() && n < 40 && !isSpace(data[pos + n]) && data[pos + n] != '<')
        ++n;
    fail(std::ptrdiff_t(pos), "文件不完整：标记 %s 没有结束，文件可能被截断",
         {decodeText(data.substr(pos, n)).toStdString()});
}

} // namespace

Tag readTag(std::string_view data, std::size_t pos) {
    Tag tag;
    tag.begin = pos;
    const char* base = data.data();
    const char next = pos + 1 < data.size() ? base[pos + 1] : '\0';
    // For "<?" and "<!", kind is left at Tag's default and no name is read.
    if (next == '?' || next == '!') { // declarations and comments: only their end matters
        std::string_view rest = data.substr(pos);
        // "<?" ends at "?>", "<!--" at "-->", and any other "<!" at the first '>'.
        std::string_view terminator = rest.starts_with("<?") ? "?>" : rest.starts_with("<!--") ? "-->" : ">";
        std::size_t at = data.find(terminator, pos + 1);
        if (at == std::string_view::npos)
            unfinishedTag(data, pos);
        tag.end = at + terminator.size();
        return tag;
    }
    // Elements: the one scan for '>' finds the end, the kind and the name's extent.
    const void* gt =
        pos + 1 < data.size() ? std::memchr(base + pos + 1, '>', data.size() - pos - 1) : nullptr;
    if (!gt)
        unfinishedTag(data, pos);
    // close is one past the '>'.
    const std::size_t close = std::size_t(static_cast<const char*>(gt) - base) + 1;
    tag.end = close;
    std::size_t nameStart = pos + 1;
    if (next == '/') {
        tag.kind = TagKind::Close;
        ++nameStart;
    } else {
        // A '/' just before the '>' makes the tag self-closing.
        tag.kind = base[close - 2] == '/' ? TagKind::Empty : TagKind::Open;
    }
    std::size_t nameEnd = nameStart;
    // The name runs until a blank or '/', or until the '>'. For "</a>", it is "a".
    while (nameEnd < close - 1 && !rtl::IsXmlByte(base[nameEnd], rtl::kXmlSpaceOrSlash))
        ++nameEnd;
    tag.name = data.substr(nameStart, nameEnd - nameStart);
    if (tag.name.empty())
        fail(std::ptrdiff_t(pos), "文件已损坏：标记没有名称");
    return tag;
}

void parseAttributes(std::string_view data, const Tag& tag,
                     std::vector<std::pair<std::string, std::string>>& out) {
    // Attributes start right after '<' and the name, and end before the '>'.
    std::size_t p = tag.begin + 1 + tag.name.size();
    std::size_t end = tag.end - 1; // the '>'
    while (p < end) {
        char c = data[p];
        // Blanks and slashes between attributes are skipped, including the '/' of a self-closing
        // tag.
        if (rtl::IsXmlByte(c, rtl::kXmlSpaceOrSlash)) {
            ++p;
            continue;
        }
        std::size_t nameStart = p;
        while (p < end && !rtl::IsXmlByte(data[p], rtl::kXmlSpaceSlashOrEquals))
            ++p;
        std::string_view name = data.substr(nameStart, p - nameStart);
        while (p < end && isSpace(data[p]))
            ++p;
        std::string value;
        // An attribute with no '=' gets an empty value.
        if (p < end && data[p] == '=') {
            ++p;
            while (p < end && isSpace(data[p]))
                ++p;
            if (p < end && (data[p] == '"' || data[p] == '\'')) {
                char quote = data[p];
                std::size_t close = data.find(quote, p + 1);
                // The closing quote must come before the tag's '>'.
                if (close == std::string_view::npos || close > end)
                    fail(std::ptrdiff_t(nameStart), "文件已损坏：属性 %s 的值没有结束引号",
                         {std::string(name)});
                value = unescape(data.substr(p + 1, close - p - 1));
                p = close + 1;
            } else {
                std::size_t valueStart = p;
                // An unquoted value ends at a blank or at a '/' just before '>'. In `<a b=1/>`, b
                // is "1".
                while (p < end && !isSpace(data[p]) && !(data[p] == '/' && p + 1 == end))
                    ++p;
                value = unescape(data.substr(valueStart, p - valueStart));
            }
        }
        // Real objects carry a few dozen properties; a flood of them would make the later-wins merge crawl.
        if (out.size() >= kMaxAttributes)
            fail(std::ptrdiff_t(nameStart), "文件已损坏：一个元素的属性超过 %d 个",
                 {std::to_string(kMaxAttributes)});
        // Duplicates are kept in order. Merging them is left to the caller.
        out.emplace_back(std::string(name), std::move(value));
    }
}

namespace {

struct ParseBudget {
    // elements and attributes count down. limitAttributes keeps the starting amount for the error
    // message.
    std::size_t elements, attributes, limitAttributes;
};

XmlElement parseRec(std::string_view data, std::size_t pos, int depth, int maxDepth, std::size_t& endOut,
                    ParseBudget& budget) {
    // The budget is shared by the whole recursion, so it bounds the tree in total.
    if (budget.elements == 0)
        fail(std::ptrdiff_t(pos), "文件过大：一个页面或部分的元素超过上限，拒绝读取");
    --budget.elements;
    if (depth > maxDepth)
        fail(std::ptrdiff_t(pos), "文件已损坏：元素嵌套超过 %d 层", {std::to_string(maxDepth)});
    Tag tag = readTag(data, pos);
    if (tag.kind != TagKind::Open && tag.kind != TagKind::Empty)
        fail(std::ptrdiff_t(pos), "文件已损坏：此处应为元素开始标记");
    XmlElement element;
    element.name.assign(tag.name);
    element.offset = pos;
    parseAttributes(data, tag, element.attrs);
    // Attributes are what a tree of a few megabytes can hold by the million.
    if (element.attrs.size() > budget.attributes)
        fail(std::ptrdiff_t(pos), "文件过大：一个页面或部分的属性超过 %d 个，拒绝读取",
             {std::to_string(budget.limitAttributes)});
    budget.attributes -= element.attrs.size();
    if (tag.kind == TagKind::Empty) {
        endOut = tag.end;
        return element;
    }
    std::size_t p = tag.end;
    for (;;) {
        // Text between tags is skipped and never stored.
        std::size_t q = nextTag(data, p);
        if (q == std::string_view::npos)
            fail(std::ptrdiff_t(data.size()), "文件不完整：元素 <%s> 没有结束", {element.name});
        Tag child = readTag(data, q);
        if (child.kind == TagKind::Close) {
            // The end tag must name this element, compared ASCII case-insensitively.
            if (!rtl::EqualsNoCaseAscii(child.name, element.name))
                fail(std::ptrdiff_t(q), "文件已损坏：结束标记 </%s> 与元素 <%s> 不匹配",
                     {std::string(child.name), element.name});
            endOut = child.end;
            return element;
        }
        // Comments and declarations inside an element are skipped.
        if (child.kind == TagKind::Other) {
            p = child.end;
            continue;
        }
        std::size_t childEnd = 0;
        element.children.push_back(parseRec(data, q, depth + 1, maxDepth, childEnd, budget));
        // Parsing resumes after the child's end tag.
        p = childEnd;
    }
}

} // namespace

XmlElement parseElement(std::string_view data, std::size_t pos, std::size_t limit, int maxDepth,
                        std::size_t* endOut, std::size_t maxElements, std::size_t maxAttributes) {
    std::size_t end = 0;
    ParseBudget budget{maxElements, maxAttributes, maxAttributes};
    // Cutting the data at `limit` keeps every tag inside it, while offsets stay relative to the
    // whole data.
    XmlElement element = parseRec(data.substr(0, limit), pos, 0, maxDepth, end, budget);
    if (endOut)
        *endOut = end;
    return element;
}

std::string unescape(std::string_view raw) {
    std::string out;
    // Unknown or malformed references stay as literal text.
    rtl::AppendXmlUnescaped(out, raw, rtl::XmlBadReference::KeepAsText);
    return out;
}

namespace {

// Values as the engine writes them: numeric references, line breaks kept, and no NUL, which XML cannot hold.
constexpr rtl::XmlEscapes kFp3Escapes = [] {
    rtl::XmlEscapes escapes{};
    escapes['"'] = "&#34;";
    escapes['&'] = "&#38;";
    escapes['<'] = "&#60;";
    escapes['>'] = "&#62;";
    escapes['\r'] = rtl::XmlControlReference('\r');
    escapes['\n'] = rtl::XmlControlReference('\n');
    // NUL is written as a space.
    escapes['\0'] = " ";
    return escapes;
}();

} // namespace

std::string escape(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 8);
    rtl::AppendXmlEscaped(out, utf8, kFp3Escapes);
    return out;
}

QString decodeUtf8Text(std::string_view bytes) {
    // Valid UTF-8 is converted directly. Otherwise valid sequences are kept and each invalid run
    // is converted from GBK.
    if (rtl::IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    std::string utf8;
    utf8.reserve(bytes.size() + bytes.size() / 2);
    auto sequenceAt = [&](std::size_t at) {
        std::size_t length = 0;
        // A length of 0 means no valid UTF-8 sequence starts at `at`.
        rtl::DecodeUtf8At(bytes, at, length);
        return length;
    };
    std::size_t i = 0, n = bytes.size();
    while (i < n) {
        const std::size_t len = sequenceAt(i);
        if (len > 0) {
            utf8.append(bytes.substr(i, len));
            i += len;
            continue;
        }
        // A run of bytes that are not UTF-8, decoded together so that a GBK pair stays one character. A
        // GBK lead byte takes its trail byte with it even when that byte could begin a UTF-8 sequence.
        std::size_t from = i;
        while (i < n && sequenceAt(i) == 0) {
            auto b = static_cast<unsigned char>(bytes[i]);
            // When IsLeadByte accepts b and the next byte is 0x40 or above, both bytes go into the
            // run together.
            i +=
                (rtl::IsLeadByte(b) && i + 1 < n && static_cast<unsigned char>(bytes[i + 1]) >= 0x40) ? 2 : 1;
        }
        i = std::min(i, n);
        // Each run is converted as a whole, so a pair is never split between conversions.
        utf8 += rtl::GbkToUtf8(bytes.substr(from, i - from));
    }
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Chooses for the whole input at once: UTF-8 when all of it is valid, otherwise vcl::ToQString for
// all of it.
QString decodeText(std::string_view bytes) {
    if (rtl::IsValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    return vcl::ToQString(bytes);
}

rtl::AnsiString gbk(const char* utf8) {
    // Converts a UTF-8 literal to AnsiString through QString.
    return vcl::FromQString(QString::fromUtf8(utf8));
}

} // namespace report::detail
