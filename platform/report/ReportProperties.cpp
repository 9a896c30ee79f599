/*
 * Turns the name/value attributes written for report objects and pages into the typed fields of
 * ReportObject and Page. It also records each assignment in their property lists, so that
 * replaying a list in order reaches the same state. Small parsers read numbers (with a '$' hex
 * prefix or a decimal comma), booleans, colours by number or name, enumerations by identifier or
 * ordinal, and sets by mask or bracketed list. applyOne is the common path: it expands one-letter
 * names, decodes the text and records the assignment, then tries the font, frame and fill helpers,
 * BarProperties.* and finally a lower-case setter table. Hex-encoded binary properties become raw
 * picture bytes, or plain text through a small RTF reader, and finishPage fills in paper sizes the
 * file left out.
 */
#include "report/ReportProperties.h"

#include "report/Fp3Xml.h"

#include "qttext/QtText.h"
#include "rtl/AnsiText.h"
#include "rtl/CharClass.h"
#include "rtl/HexText.h"

#include <QSet>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace report::detail {

namespace {

// Strips only spaces and tabs from both ends; other whitespace such as CR or LF stays part of the
// text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// An enumeration written as its identifier or its ordinal.
std::optional<int> parseEnum(std::string_view text, std::initializer_list<const char*> names) {
    // Identifiers are compared without regard to case and map to their position in names;
    // otherwise a plain ordinal inside the list's range is accepted. With the frame styles,
    // "fsDot" and "2" both give 2, while "8" gives nullopt because only eight names are listed.
    text = trim(text);
    int i = 0;
    for (const char* n : names) {
        if (rtl::EqualsNoCaseAscii(text, n))
            return i;
        ++i;
    }
    if (auto v = parseInt(text); v && *v >= 0 && *v < int(names.size()))
        return int(*v);
    return std::nullopt;
}

// A set written as a bit mask or as "[name,name]".
std::optional<int> parseSet(std::string_view text, std::initializer_list<const char*> names) {
    text = trim(text);
    // A bare number is taken as the mask itself with no range check, so callers mask the result
    // (Frame.Typ with 15, Font.Style with 15, Visibility with 7).
    if (auto v = parseInt(text))
        return int(*v);
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    text.remove_prefix(1);
    if (!text.empty() && text.back() == ']')
        text.remove_suffix(1);
    // Each listed item sets the bit of its position in names, and unknown items are ignored. So
    // "[ftLeft, ftTop]" gives 1|4 = 5, "[]" gives 0, and a missing closing bracket is tolerated.
    int mask = 0;
    while (!text.empty()) {
        std::size_t comma = text.find(',');
        std::string_view item = trim(text.substr(0, comma));
        int bit = 0;
        for (const char* n : names) {
            if (rtl::EqualsNoCaseAscii(item, n))
                mask |= 1 << bit;
            ++bit;
        }
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return mask;
}

// Sets one attribute of a single frame line; an unparsable value or an unknown attribute leaves
// the line as it was.
void applyFrameLine(FrameLine& line, std::string_view what, std::string_view value) {
    if (rtl::EqualsNoCaseAscii(what, "Color")) {
        if (auto c = parseColor(value))
            line.color = *c;
    } else if (rtl::EqualsNoCaseAscii(what, "Style")) {
        if (auto s = parseEnum(value, {"fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble",
                                       "fsAltDot", "fsSquare"}))
            line.style = FrameStyle(*s);
    } else if (rtl::EqualsNoCaseAscii(what, "Width")) {
        if (auto w = parseFloat(value))
            line.width = *w;
    }
}

// Returns true for every Frame.* name, even one it does not recognise, so callers stop looking for
// another handler. Any other name returns false and changes nothing.
bool applyFrame(Frame& frame, std::string_view name, std::string_view value) {
    if (!rtl::StartsWithNoCaseAscii(name, "Frame."))
        return false;
    std::string_view rest = name.substr(6);
    if (rtl::EqualsNoCaseAscii(rest, "Typ")) {
        if (auto t = parseSet(value, {"ftLeft", "ftRight", "ftTop", "ftBottom"}))
            frame.typ = *t & 15;
    } else if (rtl::EqualsNoCaseAscii(rest, "Color") || rtl::EqualsNoCaseAscii(rest, "Style") ||
               rtl::EqualsNoCaseAscii(rest, "Width")) {
        // Frame.Color, Frame.Style and Frame.Width set all four lines at once; a later
        // Frame.LeftLine.Width then overrides just one side, which is why the order of assignments
        // matters.
        for (FrameLine* line : {&frame.left, &frame.top, &frame.right, &frame.bottom})
            applyFrameLine(*line, rest, value);
    } else if (rtl::EqualsNoCaseAscii(rest, "DropShadow")) {
        frame.dropShadow = parseBool(value);
    } else if (rtl::EqualsNoCaseAscii(rest, "ShadowWidth")) {
        if (auto w = parseFloat(value))
            frame.shadowWidth = *w;
    } else if (rtl::EqualsNoCaseAscii(rest, "ShadowColor")) {
        if (auto c = parseColor(value))
            frame.shadowColor = *c;
    } else {
        // The remaining names address one side: "Frame.TopLine.Color" loses "TopLine." and hands
        // "Color" to applyFrameLine. Names that match no side are ignored but still count as
        // handled.
        static const std::pair<const char*, FrameLine Frame::*> sides[] = {{"LeftLine.", &Frame::left},
                                                                           {"TopLine.", &Frame::top},
                                                                           {"RightLine.", &Frame::right},
                                                                           {"BottomLine.", &Frame::bottom}};
        for (const auto& [prefix, member] : sides)
            if (rtl::StartsWithNoCaseAscii(rest, prefix))
                applyFrameLine(frame.*member, rest.substr(std::strlen(prefix)), value);
    }
    return true;
}

// Returns true when the name is a Font.* property (so the object stops inheriting its parent's font).
bool applyFont(Font& font, std::string_view name, std::string_view value) {
    // Like applyFrame, any Font.* name counts as handled even when its attribute is unknown, so
    // the caller still drops ParentFont.
    if (!rtl::StartsWithNoCaseAscii(name, "Font."))
        return false;
    std::string_view rest = name.substr(5);
    if (rtl::EqualsNoCaseAscii(rest, "Name")) {
        font.name = decodeText(value);
    } else if (rtl::EqualsNoCaseAscii(rest, "Height")) {
        // Heights of 100000 or more in absolute value are ignored and the font keeps its height.
        if (auto h = parseInt(value); h && std::llabs(*h) < 100000)
            font.height = int(*h);
    } else if (rtl::EqualsNoCaseAscii(rest, "Size")) {
        // Size is in points and becomes a negative pixel em height at 96/72: 10 pt gives
        // -lround(13.33) = -13, the struct's default, and 12 pt gives -16.
        if (auto s = parseFloat(value); s && std::fabs(*s) < 10000)
            font.height = -int(std::lround(*s * 96.0 / 72.0));
    } else if (rtl::EqualsNoCaseAscii(rest, "Style")) {
        if (auto s = parseSet(value, {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"}))
            font.style = *s & 15;
    } else if (rtl::EqualsNoCaseAscii(rest, "Color")) {
        if (auto c = parseColor(value))
            font.color = *c;
    } else if (rtl::EqualsNoCaseAscii(rest, "Charset")) {
        if (auto c = parseInt(value))
            font.charset = int(*c);
    }
    return true;
}

// Unlike the font and frame helpers this one matches exact names, both the short forms (Color,
// BrushStyle, FillType) and the Fill.* forms, and returns false for anything else, so unrelated
// names fall through to the object setters.
bool applyFill(Fill& fill, std::string_view name, std::string_view value) {
    auto brush = [&](BrushStyle& target) {
        if (auto s = parseEnum(value, {"bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
                                       "bsBDiagonal", "bsCross", "bsDiagCross"}))
            target = BrushStyle(*s);
    };
    if (rtl::EqualsNoCaseAscii(name, "Color") || rtl::EqualsNoCaseAscii(name, "Fill.BackColor")) {
        if (auto c = parseColor(value))
            fill.backColor = *c;
    } else if (rtl::EqualsNoCaseAscii(name, "BrushStyle") || rtl::EqualsNoCaseAscii(name, "Fill.Style")) {
        brush(fill.style);
    } else if (rtl::EqualsNoCaseAscii(name, "Fill.ForeColor")) {
        if (auto c = parseColor(value))
            fill.foreColor = *c;
    } else if (rtl::EqualsNoCaseAscii(name, "FillType")) {
        // Only ftGradient turns the gradient on; ftGlass, ordinal 2 and an unparsable value all
        // leave it off.
        fill.gradient = parseEnum(value, {"ftBrush", "ftGradient", "ftGlass"}).value_or(0) == 1;
    } else if (rtl::EqualsNoCaseAscii(name, "Fill.StartColor")) {
        if (auto c = parseColor(value))
            fill.startColor = *c;
    } else if (rtl::EqualsNoCaseAscii(name, "Fill.EndColor")) {
        if (auto c = parseColor(value))
            fill.endColor = *c;
    } else if (rtl::EqualsNoCaseAscii(name, "Fill.GradientStyle")) {
        // An unrecognised gradient style resets the field to ordinal 0 instead of keeping the
        // earlier value.
        fill.gradientStyle = parseEnum(value, {"gsHorizontal", "gsVertical", "gsElliptic", "gsRectangle",
                                               "gsVertCenter", "gsHorizCenter"})
                                 .value_or(0);
    } else {
        return false;
    }
    return true;
}

struct NamedColor {
    const char* name;
    int32_t value;
};
// Colour identifiers that parseColor accepts besides numbers, compared without regard to case.
constexpr NamedColor kNamedColors[] = {
    {"clBlack", 0},           {"clMaroon", 128},          {"clGreen", 32768},
    {"clOlive", 32896},       {"clNavy", 8388608},        {"clPurple", 8388736},
    {"clTeal", 8421376},      {"clGray", 8421504},        {"clSilver", 12632256},
    {"clRed", 255},           {"clLime", 65280},          {"clYellow", 65535},
    {"clBlue", 16711680},     {"clFuchsia", 16711935},    {"clAqua", 16776960},
    {"clWhite", 16777215},    {"clMoneyGreen", 12639424}, {"clSkyBlue", 15780518},
    {"clCream", 15793151},    {"clMedGray", 10789024},    {"clNone", clNone},
    {"clDefault", clDefault}, {"clWindow", -16777211},    {"clWindowText", -16777208},
    {"clBtnFace", -16777201}};

} // namespace

// Blanks are dropped anywhere in the text and a comma is read as the decimal point, so "1 234,5"
// gives 1234.5. Text of 63 or more non-blank characters, trailing junk, infinities, NaN and an
// empty or lone "+" are all rejected.
std::optional<double> parseFloat(std::string_view text) {
    char buffer[64];
    std::size_t n = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        // One byte of the buffer is held back, so at most 63 characters are copied and the buffer
        // never overflows.
        if (n + 1 >= sizeof buffer)
            return std::nullopt;
        buffer[n++] = c == ',' ? '.' : c;
    }
    const char* begin = buffer;
    // std::from_chars does not accept a leading plus, so it is stepped over here.
    if (n > 0 && buffer[0] == '+')
        ++begin;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, buffer + n, value);
    if (ec != std::errc() || ptr != buffer + n || !std::isfinite(value) || begin == buffer + n)
        return std::nullopt;
    return value;
}

// After trimming and an optional "+", a leading "$" switches to hexadecimal: "$FF" gives 255 and
// "12" gives 12. Overflow of long long, trailing characters and empty text give nullopt.
std::optional<long long> parseInt(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long value = 0;
    if (!text.empty() && text.front() == '$') {
        auto [ptr, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
        if (ec != std::errc() || ptr != text.data() + text.size())
            return std::nullopt;
        return value;
    }
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// True only for "True" in any case, "1" or "-1"; everything else, including "Yes" or "2", is
// false, and setters built on it always assign.
bool parseBool(std::string_view text) {
    text = trim(text);
    return rtl::EqualsNoCaseAscii(text, "True") || text == "1" || text == "-1";
}

std::optional<int32_t> parseColor(std::string_view text) {
    text = trim(text);
    // Numbers are tried before names. For example "4294967295" wraps to -1, "-16777211" stays as
    // written, and "clRed" is found in the table below.
    if (auto v = parseInt(text))
        return int32_t(uint32_t(*v)); // written signed; out-of-range values keep their low 32 bits
    for (const auto& named : kNamedColors)
        if (rtl::EqualsNoCaseAscii(text, named.name))
            return named.value;
    return std::nullopt;
}

// Non-hex characters are skipped, so blanks or line breaks inside the dump do not stop decoding;
// the reserve assumes two digits per byte.
std::string hexDecode(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2);
    rtl::AppendHexDecoded(out, hex, rtl::HexNonDigit::Skip);
    return out;
}

// Drops an 8-byte header only when its first two little-endian 16-bit words are 1 and 0x0100 and
// the 32-bit length after them equals the count of bytes that follow. Anything else, including
// input under 8 bytes, is returned unchanged.
std::string_view stripBlobHeader(std::string_view b) {
    auto u16 = [&](std::size_t at) {
        return unsigned(static_cast<unsigned char>(b[at])) | unsigned(static_cast<unsigned char>(b[at + 1]))
                                                                 << 8;
    };
    if (b.size() >= 8 && u16(0) == 1 && u16(2) == 0x0100) {
        uint32_t len = uint32_t(u16(4)) | uint32_t(u16(6)) << 16;
        if (len == b.size() - 8)
            return b.substr(8);
    }
    return b;
}

std::string picturePropData(std::string_view b) {
    // Property name, binary type byte, 32-bit length, graphic class name, then the graphic itself
    // (bitmaps and JPEGs behind another 32-bit length).
    std::size_t p = 0;
    if (b.empty())
        return {};
    // The first byte is the length of the property name that follows it.
    std::size_t nameLen = static_cast<unsigned char>(b[p]);
    p += 1 + nameLen;
    // After the name come the binary type byte 0x0A and four length bytes; the length is skipped
    // without being checked against the size.
    if (p + 5 > b.size() || b[p] != 0x0A)
        return {};
    p += 5;
    if (p >= b.size())
        return {};
    // Then a length-prefixed class name; p may land exactly at the end, which leaves an empty
    // result.
    std::size_t classLen = static_cast<unsigned char>(b[p]);
    p += 1 + classLen;
    if (p > b.size())
        return {};
    std::string_view rest = b.substr(p);
    auto looksLikeImage = [](std::string_view s) {
        return s.starts_with("BM") || s.starts_with("\xFF\xD8") || s.starts_with("\x89PNG") ||
               s.starts_with("GIF8");
    };
    // When the graphic does not start with a signature that looksLikeImage knows, but does four
    // bytes later, those four bytes are taken as the inner length and dropped; otherwise the rest
    // is returned as it is.
    if (!looksLikeImage(rest) && rest.size() > 4 && looksLikeImage(rest.substr(4)))
        rest.remove_prefix(4);
    return std::string(rest);
}

std::string richEditPropData(std::string_view b) {
    // Property name, binary type byte, 32-bit length, then the RTF itself.
    if (b.empty())
        return {};
    std::size_t p = 1 + static_cast<unsigned char>(b[0]);
    // Without the 0x0A type byte, the input is returned whole only when it already starts with
    // "{\rtf"; otherwise the result is empty.
    if (p + 5 > b.size() || b[p] != 0x0A)
        return std::string(b.starts_with("{\\rtf") ? b : std::string_view());
    // The 32-bit length is little-endian and is clamped to the bytes actually present, so a length
    // larger than the data returns whatever follows.
    uint32_t len = 0;
    for (int i = 0; i < 4; ++i)
        len |= uint32_t(static_cast<unsigned char>(b[p + 1 + std::size_t(i)])) << (8 * i);
    p += 5;
    return std::string(b.substr(p, std::min<std::size_t>(len, b.size() - p)));
}

namespace {

// What rich text has read so far: the text, the ANSI bytes waiting to be decoded together, the groups
// open (whether their text is skipped, how many characters stand in for a \u character) and how many of
// those stand-ins are still to come.
struct RtfReading {
    struct Group {
        bool skip;
        int uc;
    };
    QString out;
    std::string pending;
    std::vector<Group> groups{{false, 1}};
    int skipChars = 0;

    bool skipping() const { return groups.back().skip; }
    // Decoding the collected bytes in one go keeps together a multi-byte character written as
    // several \'hh escapes. flush must run before anything is appended to out directly, or the
    // text would come out of order.
    void flush() {
        if (!pending.empty()) {
            out += decodeText(pending);
            pending.clear();
        }
    }
};

// Destinations whose text is not the document's.
bool isSkippedDestination(std::string_view word) {
    // Compared with case, as RTF control words are.
    static const char* const skipped[] = {
        "fonttbl", "colortbl",  "stylesheet",        "info",     "pict", "object", "header",
        "footer",  "listtable", "listoverridetable", "themedata"};
    for (const char* s : skipped)
        if (word == s)
            return true;
    return false;
}

void applyControlWord(std::string_view word, std::optional<long long> number, RtfReading& r) {
    // The destination word marks the current group, the one its opening brace created, so
    // everything up to the matching brace is skipped. Nested groups copy the flag and are skipped
    // too.
    if (isSkippedDestination(word))
        r.groups.back().skip = true;
    if (r.skipping())
        return;
    // \par and \line both become a single newline.
    if (word == "par" || word == "line") {
        r.flush();
        r.out += QLatin1Char('\n');
    } else if (word == "tab") {
        // A tab goes into pending rather than out, so it stays in order with the bytes not yet
        // decoded.
        r.pending += '\t';
    } else if (word == "uc" && number) {
        r.groups.back().uc = int(std::clamp<long long>(*number, 0, 10));
    } else if (word == "u" && number) {
        r.flush();
        long long cp = *number < 0 ? *number + 65536 : *number;
        r.out += QChar(char16_t(cp & 0xFFFF));
        // The next uc characters, plain or \'hh, are this character's fallback and are dropped.
        r.skipChars = r.groups.back().uc;
    }
}

// The control word at the backslash rtf[i], with its number and the blank that ends it; returns where
// it ends (its last byte).
std::size_t readControlWord(std::string_view rtf, std::size_t i, RtfReading& r) {
    std::size_t j = i + 1;
    while (j < rtf.size() && rtl::IsAsciiLetter(rtf[j]))
        ++j;
    std::string_view word = rtf.substr(i + 1, j - i - 1);
    std::size_t k = j;
    if (k < rtf.size() && (rtf[k] == '-' || rtl::IsAsciiDigit(rtf[k]))) {
        ++k;
        while (k < rtf.size() && rtl::IsAsciiDigit(rtf[k]))
            ++k;
    }
    // An empty digit run parses as nullopt, so words written without a number reach
    // applyControlWord with no number.
    auto number = parseInt(rtf.substr(j, k - j));
    if (k < rtf.size() && rtf[k] == ' ')
        ++k;
    // A backslash followed by a symbol not handled in readEscape, such as "\~", gives an empty
    // word and is dropped entirely.
    if (!word.empty())
        applyControlWord(word, number, r);
    // Returning the last byte lets the caller's ++i land on the first byte after the control word.
    return k - 1;
}

// What follows the backslash rtf[i] (not the last byte): an escaped symbol, the "ignorable destination"
// mark, a \'hh byte or a control word. Returns where it ends (its last byte).
std::size_t readEscape(std::string_view rtf, std::size_t i, RtfReading& r) {
    // The caller has checked that i + 1 is inside rtf.
    const char n = rtf[i + 1];
    if (n == '\\' || n == '{' || n == '}') {
        if (!r.skipping())
            r.pending += n;
        return i + 1;
    }
    // "\*" marks the current group as skipped, so destinations introduced with it are dropped with
    // all their nested groups.
    if (n == '*') {
        r.groups.back().skip = true;
        return i + 1;
    }
    if (n == '\'') {
        // Both hex digits must be present. In a skipped group, or when the input is cut short, the
        // escape is still stepped over without output.
        if (i + 3 < rtf.size() && !r.skipping()) {
            std::string hex = hexDecode(rtf.substr(i + 2, 2));
            if (r.skipChars > 0)
                --r.skipChars;
            else
                r.pending += hex;
        }
        return i + 3;
    }
    return readControlWord(rtf, i, r);
}

} // namespace

QString rtfToText(std::string_view rtf) {
    RtfReading r;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
        char c = rtf[i];
        if (c == '{') {
            r.groups.push_back(r.groups.back());
            // Past 256 open groups reading stops, and what was read so far is still flushed and
            // returned.
            if (r.groups.size() > 256)
                break;
            continue;
        }
        if (c == '}') {
            // Unbalanced closing braces never remove the base group.
            if (r.groups.size() > 1)
                r.groups.pop_back();
            continue;
        }
        if (c == '\\' && i + 1 < rtf.size()) {
            i = readEscape(rtf, i, r);
            continue;
        }
        // Raw line breaks in RTF source are layout only, not text.
        if (c == '\r' || c == '\n' || r.skipping())
            continue;
        if (r.skipChars > 0) {
            --r.skipChars;
            continue;
        }
        r.pending += c;
    }
    r.flush();
    // Newlines produced by final \par words are removed.
    while (r.out.endsWith(QLatin1Char('\n')))
        r.out.chop(1);
    return r.out;
}

// Expands one-letter attribute names: "l", "t", "w" and "h" become Left, Top, Width and Height,
// and both "u" and "x" become Text. Any other name, including every longer one, comes back as
// given.
std::string_view fullName(std::string_view name) {
    if (name.size() == 1) { // names are matched without regard to case
        switch (rtl::ToLowerAscii(name[0])) {
        case 'l':
            return "Left";
        case 't':
            return "Top";
        case 'w':
            return "Width";
        case 'h':
            return "Height";
        case 'u':
        case 'x':
            return "Text";
        default:
            break;
        }
    }
    return name;
}

// The comparison ignores case, so "font.name" replaces an earlier "Font.Name" and the new spelling
// is kept.
void setProperty(std::vector<Property>& properties, const QString& name, const QString& value) {
    // A property assigned again moves to the end: replaying the list then ends in the same state even where
    // properties overlap (Frame.Width after Frame.LeftLine.Width, ParentFont after Font.*).
    for (auto it = properties.begin(); it != properties.end(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            // Only the first match is removed. Since each insertion first removes an earlier
            // match, a list built only through these functions holds one entry per name.
            properties.erase(it);
            break;
        }
    properties.emplace_back(name, value);
}

void setProperties(std::vector<Property>& properties, std::vector<Property> assigned) {
    // One or no assignment goes through setProperty directly, without building the set.
    if (assigned.size() <= 1) {
        for (auto& [name, value] : assigned)
            setProperty(properties, name, value);
        return;
    }
    // The same end state as assigning one by one, in time linear in both lists: only the last assignment of
    // each name counts, and it moves to the end.
    QSet<QString> last;
    std::vector<bool> keep(assigned.size());
    // Scanning backwards marks only the last assignment of each case-folded name: for [A=1, B=2,
    // a=3], keep becomes {false, true, true}.
    for (std::size_t i = assigned.size(); i-- > 0;) {
        QString key = assigned[i].first.toCaseFolded();
        keep[i] = !last.contains(key);
        last.insert(std::move(key));
    }
    // Existing entries with any of the assigned names are removed, then the kept assignments are
    // appended in their order. That gives ..., B=2, a=3, just as three setProperty calls would.
    std::erase_if(properties, [&](const Property& p) { return last.contains(p.first.toCaseFolded()); });
    properties.reserve(properties.size() + last.size());
    for (std::size_t i = 0; i < assigned.size(); ++i)
        if (keep[i])
            properties.push_back(std::move(assigned[i]));
}

// Returns the first case-insensitive match or null. The pointer refers into the vector and is
// invalidated by any later insertion or erasure there.
const QString* findProperty(const std::vector<Property>& properties, QStringView name) {
    for (const auto& p : properties)
        if (QStringView(p.first).compare(name, Qt::CaseInsensitive) == 0)
            return &p.second;
    return nullptr;
}

// Band classes are checked first, then object classes; names compare without regard to case, and
// any other class gives Unknown.
ObjectKind classify(std::string_view c) {
    static const char* const bands[] = {
        "TfrxReportTitle",  "TfrxReportSummary", "TfrxPageHeader",  "TfrxPageFooter",    "TfrxHeader",
        "TfrxFooter",       "TfrxMasterData",    "TfrxDetailData",  "TfrxSubdetailData", "TfrxDataBand4",
        "TfrxDataBand5",    "TfrxDataBand6",     "TfrxGroupHeader", "TfrxGroupFooter",   "TfrxChild",
        "TfrxColumnHeader", "TfrxColumnFooter",  "TfrxOverlay",     "TfrxNullBand",      "TfrxDMPBand"};
    for (const char* b : bands)
        if (rtl::EqualsNoCaseAscii(c, b))
            return ObjectKind::Band;
    struct Entry {
        const char* name;
        ObjectKind kind;
    };
    static const Entry entries[] = {
        {"TfrxMemoView", ObjectKind::Memo},           {"TfrxSysMemoView", ObjectKind::Memo},
        {"TfrxDMPMemoView", ObjectKind::Memo},        {"TfrxBarCodeView", ObjectKind::Barcode},
        {"TfrxBarcode2DView", ObjectKind::Barcode2D}, {"TfrxPictureView", ObjectKind::Picture},
        {"TfrxShapeView", ObjectKind::Shape},         {"TfrxLineView", ObjectKind::Line},
        {"TfrxDMPLineView", ObjectKind::Line},        {"TfrxCheckBoxView", ObjectKind::CheckBox},
        {"TfrxRichView", ObjectKind::RichText},       {"TfrxSubreport", ObjectKind::Subreport}};
    for (const auto& e : entries)
        if (rtl::EqualsNoCaseAscii(c, e.name))
            return e.kind;
    return ObjectKind::Unknown;
}

// Gives barcodes their default type by kind. It overwrites barType unconditionally, so it has to
// run before a BarType attribute is applied, or that value is lost.
void applyClassDefaults(ReportObject& o) {
    switch (o.kind) {
    case ObjectKind::Barcode2D:
        o.barType = QStringLiteral("bcCodePDF417");
        break;
    case ObjectKind::Barcode:
        o.barType = QStringLiteral("bcCode39");
        break;
    default:
        break;
    }
}

namespace {

// One attribute on its way into an object: the bytes as written and the text they decode to.
struct Assignment {
    std::string_view raw;
    // A reference: an Assignment must not outlive the QString it names, which in applyOne is a
    // local of the same call.
    const QString& text;
};

using Setter = void (*)(ReportObject&, const Assignment&);

// An unparsable value leaves the member unchanged here and in setColour, whereas setFlag always
// writes, false for anything parseBool does not accept.
template <auto Member> void setNumber(ReportObject& o, const Assignment& a) {
    if (auto v = parseFloat(a.raw))
        o.*Member = *v;
}

template <auto Member> void setFlag(ReportObject& o, const Assignment& a) {
    o.*Member = parseBool(a.raw);
}

template <auto Member> void setColour(ReportObject& o, const Assignment& a) {
    if (auto c = parseColor(a.raw))
        o.*Member = *c;
}

// Ordinals index this list, so an entry's position is its meaning: "5" picks bcCode128.
constexpr const char* kBarTypes[] = {"bcCode_2_5_interleaved",
                                     "bcCode_2_5_industrial",
                                     "bcCode_2_5_matrix",
                                     "bcCode39",
                                     "bcCode39Extended",
                                     "bcCode128",
                                     "bcCode128A",
                                     "bcCode128B",
                                     "bcCode128C",
                                     "bcCode93",
                                     "bcCode93Extended",
                                     "bcCodeMSI",
                                     "bcCodePostNet",
                                     "bcCodeCodabar",
                                     "bcCodeEAN8",
                                     "bcCodeEAN13",
                                     "bcCodeUPC_A",
                                     "bcCodeUPC_E0",
                                     "bcCodeUPC_E1",
                                     "bcCodeUPC_Supp2",
                                     "bcCodeUPC_Supp5",
                                     "bcCodeEAN128",
                                     "bcCodeEAN128A",
                                     "bcCodeEAN128B",
                                     "bcCodeEAN128C",
                                     "bcCodeUSPSIntelligentMail",
                                     "bcGS1Code128"};
constexpr const char* kBarTypes2D[] = {"bcCodePDF417", "bcCodeDataMatrix", "bcCodeQR"};

void setBarType(ReportObject& o, const Assignment& a) {
    // 2D codes accept one of their three names or ordinals 0..2; anything else is kept as its
    // decoded text.
    if (o.kind == ObjectKind::Barcode2D) {
        auto v = parseEnum(a.raw, {kBarTypes2D[0], kBarTypes2D[1], kBarTypes2D[2]});
        o.barType = v ? QString::fromLatin1(kBarTypes2D[*v]) : a.text;
        return;
    }
    // Linear types by name as written, or by the ordinal of the engine version the files come from.
    auto v = parseInt(a.raw);
    o.barType = (v && *v >= 0 && *v < static_cast<long long>(std::size(kBarTypes)))
                    ? QString::fromLatin1(kBarTypes[*v])
                    : a.text;
}

// Setters of the properties that are not fonts, frames, fills or 2D barcode settings, by lower-case name.
const std::unordered_map<std::string_view, Setter>& objectSetters() {
    // Built once, on the first call. Keys have to be lower-case because findSetter lowers the name
    // before the lookup.
    static const std::unordered_map<std::string_view, Setter> table = {
        {"left", setNumber<&ReportObject::left>},
        {"top", setNumber<&ReportObject::top>},
        {"width", setNumber<&ReportObject::width>},
        {"height", setNumber<&ReportObject::height>},
        {"text", [](ReportObject& o, const Assignment& a) { o.text = a.text; }},
        {"visible", setFlag<&ReportObject::visible>},
        {"printable",
         [](ReportObject& o, const Assignment& a) {
             // Printable only toggles vsPrint and keeps the other bits: with all three set,
             // "False" leaves 1|2 = 3.
             o.visibility = parseBool(a.raw) ? (o.visibility | vsPrint) : (o.visibility & ~vsPrint);
         }},
        {"visibility",
         [](ReportObject& o, const Assignment& a) {
             if (auto v = parseSet(a.raw, {"vsPreview", "vsExport", "vsPrint"}))
                 o.visibility = *v & 7;
         }},
        {"parentfont", setFlag<&ReportObject::parentFont>},
        {"align",
         [](ReportObject& o, const Assignment& a) {
             o.align = Docking(parseEnum(a.raw, {"baNone", "baLeft", "baRight", "baCenter", "baWidth",
                                                 "baBottom", "baClient"})
                                   .value_or(0));
         }},
        {"halign",
         [](ReportObject& o, const Assignment& a) {
             o.hAlign = HAlign(parseEnum(a.raw, {"haLeft", "haRight", "haCenter", "haBlock"}).value_or(0));
         }},
        {"valign",
         [](ReportObject& o, const Assignment& a) {
             o.vAlign = VAlign(parseEnum(a.raw, {"vaTop", "vaBottom", "vaCenter"}).value_or(0));
         }},
        {"wordwrap", setFlag<&ReportObject::wordWrap>},
        {"wordbreak", setFlag<&ReportObject::wordBreak>},
        {"clipped", setFlag<&ReportObject::clipped>},
        {"gapx", setNumber<&ReportObject::gapX>},
        {"gapy", setNumber<&ReportObject::gapY>},
        {"linespacing", setNumber<&ReportObject::lineSpacing>},
        {"paragraphgap", setNumber<&ReportObject::paragraphGap>},
        {"charspacing", setNumber<&ReportObject::charSpacing>},
        {"rotation",
         [](ReportObject& o, const Assignment& a) {
             if (auto r = parseFloat(a.raw))
                 o.rotation = ((int(std::lround(*r)) % 360) + 360) % 360;
         }},
        {"allowexpressions", setFlag<&ReportObject::allowExpressions>},
        {"autowidth", setFlag<&ReportObject::autoWidth>},
        {"underlines", setFlag<&ReportObject::underlines>},
        {"rtlreading", setFlag<&ReportObject::rtlReading>},
        {"allowhtmltags", setFlag<&ReportObject::allowHtml>},
        {"bartype", setBarType},
        {"zoom", setNumber<&ReportObject::zoom>},
        {"showtext", setFlag<&ReportObject::showText>},
        {"calcchecksum", setFlag<&ReportObject::calcCheckSum>},
        {"widebarratio", setNumber<&ReportObject::wideBarRatio>},
        {"imageindex",
         [](ReportObject& o, const Assignment& a) {
             // Negative or huge indexes are ignored and the previous index stays.
             if (auto v = parseInt(a.raw); v && *v >= 0 && *v < 1000000000)
                 o.imageIndex = int(*v);
         }},
        {"stretched", setFlag<&ReportObject::stretched>},
        {"keepaspectratio", setFlag<&ReportObject::keepAspectRatio>},
        {"center", setFlag<&ReportObject::center>},
        {"transparent", setFlag<&ReportObject::transparent>},
        {"transparentcolor", setColour<&ReportObject::transparentColor>},
        {"hightquality", setFlag<&ReportObject::highQuality>},
        {"picture.propdata",
         [](ReportObject& o, const Assignment& a) { o.inlinePicture = hexDecode(a.raw); }},
        {"propdata",
         [](ReportObject& o, const Assignment& a) {
             // Only rich text objects use PropData: the dump is hex-decoded, unwrapped by
             // richEditPropData and reduced to plain text, which replaces text.
             if (o.kind == ObjectKind::RichText)
                 o.text = rtfToText(richEditPropData(hexDecode(a.raw)));
         }},
        {"shape",
         [](ReportObject& o, const Assignment& a) {
             o.shape = ShapeKind(parseEnum(a.raw, {"skRectangle", "skRoundRectangle", "skEllipse",
                                                   "skTriangle", "skDiamond", "skDiagonal1", "skDiagonal2"})
                                     .value_or(0));
         }},
        {"curve", setNumber<&ReportObject::curve>},
        {"diagonal", setFlag<&ReportObject::diagonal>},
        {"arrowstart", setFlag<&ReportObject::arrowStart>},
        {"arrowend", setFlag<&ReportObject::arrowEnd>},
        {"arrowsolid", setFlag<&ReportObject::arrowSolid>},
        {"arrowlength", setNumber<&ReportObject::arrowLength>},
        {"arrowwidth", setNumber<&ReportObject::arrowWidth>},
        {"checked", setFlag<&ReportObject::checked>},
        {"checkstyle",
         [](ReportObject& o, const Assignment& a) {
             o.checkStyle = parseEnum(a.raw, {"csCross", "csCheck", "csLineCross", "csPlus"}).value_or(0);
         }},
        {"checkcolor", setColour<&ReportObject::checkColor>},
    };
    return table;
}

// Names longer than the 32-byte buffer return null before copying, since no key in the table is
// that long. The lower-cased copy makes the lookup ignore case.
Setter findSetter(std::string_view name) {
    char key[32];
    if (name.size() > sizeof key)
        return nullptr;
    for (std::size_t i = 0; i < name.size(); ++i)
        key[i] = rtl::ToLowerAscii(name[i]);
    const auto& table = objectSetters();
    auto found = table.find(std::string_view(key, name.size()));
    return found == table.end() ? nullptr : found->second;
}

// Applies one attribute to the typed members and queues what `properties` records of it.
void applyOne(ReportObject& o, std::string_view rawName, std::string_view value,
              std::vector<Property>& assigned, std::vector<Property>& assignedBar) {
    // Name sets only o.name and is never recorded among the properties.
    std::string_view name = fullName(rawName);
    if (rtl::EqualsNoCaseAscii(name, "Name")) {
        o.name = decodeText(value);
        return;
    }
    if (rtl::StartsWithNoCaseAscii(name, "Font.Size")) {
        // The difference writer's point size stands for the height the full writer would store.
        applyFont(o.font, name, value);
        o.parentFont = false;
        assigned.emplace_back(QStringLiteral("Font.Height"), QString::number(o.font.height));
        return;
    }
    // Memo texts are UTF-8 in every file kind; the short "x" form holds the host's ANSI (GBK) bytes.
    const bool ansiText = rawName == "x" || rawName == "X";
    // Only the literal short names "x" and "X" take the host conversion; "u" and a full Text name
    // go through decodeUtf8Text, every other value through decodeText.
    QString text = ansiText                               ? vcl::ToQString(value)
                   : rtl::EqualsNoCaseAscii(name, "Text") ? decodeUtf8Text(value)
                                                          : decodeText(value);
    // Every remaining attribute is recorded under its full name before any typed handling,
    // including names no handler knows, so properties keeps them all.
    assigned.emplace_back(QString::fromLatin1(name.data(), qsizetype(name.size())), text);
    // The handlers are tried in turn, Font.*, then Frame.*, then fill names, then BarProperties.*,
    // then the setter table, and the first that claims the name ends the step.
    if (applyFont(o.font, name, value)) {
        o.parentFont = false;
        return;
    }
    if (applyFrame(o.frame, name, value) || applyFill(o.fill, name, value))
        return;
    if (rtl::StartsWithNoCaseAscii(name, "BarProperties.")) {
        // Drops the 14-character "BarProperties." prefix; the full name has already gone into
        // assigned too.
        assignedBar.emplace_back(QString::fromLatin1(name.data() + 14, qsizetype(name.size() - 14)), text);
        return;
    }
    // A name with no setter is only recorded.
    if (Setter setter = findSetter(name))
        setter(o, Assignment{value, text});
}

} // namespace

// For a single attribute; each recorded entry is merged with setProperty, which moves it to the
// end of its list.
void applyObjectProperty(ReportObject& object, std::string_view name, std::string_view value) {
    std::vector<Property> assigned, assignedBar;
    applyOne(object, name, value, assigned, assignedBar);
    for (auto& [n, v] : assigned)
        setProperty(object.properties, n, v);
    for (auto& [n, v] : assignedBar)
        setProperty(object.barProperties, n, v);
}

// For a whole attribute list: typed members are updated in order, then the recorded assignments
// are merged once through setProperties, so each name ends up once, placed by its last assignment.
void applyObjectProperties(ReportObject& object, const Attributes& attributes) {
    std::vector<Property> assigned, assignedBar;
    assigned.reserve(attributes.size());
    for (const auto& [name, value] : attributes)
        applyOne(object, name, value, assigned, assignedBar);
    setProperties(object.properties, std::move(assigned));
    setProperties(object.barProperties, std::move(assignedBar));
}

// Applies the highlight style only when Highlight.Active parses as true. It reads the values
// already recorded in properties, so it has to run after the object's attributes were applied.
void applyHighlight(ReportObject& o) {
    const QString* active = findProperty(o.properties, u"Highlight.Active");
    if (!active || !parseBool(active->toStdString()))
        return;
    // Highlight entries are gathered in recorded order. Of them only Highlight.Font.* and
    // Highlight.Color change the object; others are ignored, and nothing is added to properties.
    std::vector<Property> highlight;
    for (const auto& p : o.properties)
        if (p.first.startsWith(QLatin1String("Highlight."), Qt::CaseInsensitive))
            highlight.push_back(p);
    for (const auto& [name, value] : highlight) {
        // Drops the 10-character "Highlight." prefix.
        QString rest = name.mid(10);
        std::string bytes = value.toStdString();
        if (rest.startsWith(QLatin1String("Font."), Qt::CaseInsensitive)) {
            applyFont(o.font, rest.toStdString(), bytes);
            o.parentFont = false;
        } else if (rest.compare(QLatin1String("Color"), Qt::CaseInsensitive) == 0) {
            if (auto c = parseColor(bytes))
                o.fill.backColor = *c;
        }
    }
}

void applyPageProperty(Page& page, std::string_view name, std::string_view value) {
    // Every attribute except Name is recorded with its decoded text, even one whose value is
    // rejected below; finishPage depends on this record.
    QString text = decodeText(value);
    if (!rtl::EqualsNoCaseAscii(name, "Name"))
        setProperty(page.properties, QString::fromLatin1(name.data(), qsizetype(name.size())), text);
    auto f = [&](double& target) {
        if (auto v = pageLength(value))
            target = *v;
    };
    // Font.* and Frame.* change the page's own font and frame and end the step.
    if (applyFont(page.font, name, value) || applyFrame(page.frame, name, value))
        return;
    // The remaining names compare lower-cased. Color and Fill.BackColor both set page.color, and
    // unknown names are only recorded.
    std::string n = rtl::LowerCase(name);
    if (n == "paperwidth")
        f(page.paperWidth);
    else if (n == "paperheight")
        f(page.paperHeight);
    else if (n == "papersize") {
        if (auto v = parseInt(value))
            page.paperSize = int(*v);
    } else if (n == "leftmargin")
        f(page.leftMargin);
    else if (n == "rightmargin")
        f(page.rightMargin);
    else if (n == "topmargin")
        f(page.topMargin);
    else if (n == "bottommargin")
        f(page.bottomMargin);
    else if (n == "orientation")
        page.orientation = parseEnum(value, {"poPortrait", "poLandscape"}).value_or(0);
    else if (n == "mirrormargins")
        page.mirrorMargins = parseBool(value);
    else if (n == "color" || n == "fill.backcolor") {
        if (auto c = parseColor(value))
            page.color = *c;
    } else if (n == "backpicture.propdata")
        page.backPicture = hexDecode(value);
    else if (n == "backpicturevisible")
        page.backPictureVisible = parseBool(value);
    else if (n == "backpictureprintable")
        page.backPicturePrintable = parseBool(value);
}

// Accepts lengths from 0 up to but not including 100000; other values give nullopt, so the caller
// keeps its current value.
std::optional<double> pageLength(std::string_view value) {
    if (auto v = parseFloat(value); v && *v >= 0 && *v < 100000)
        return v;
    return std::nullopt;
}

// Fills in whichever paper dimension the file did not name, from the page's paper code and
// orientation. It checks the names recorded in properties, so a PaperWidth with an unusable value
// still counts as given and its default stays.
void finishPage(Page& page) {
    bool hasWidth = findProperty(page.properties, u"PaperWidth") != nullptr;
    bool hasHeight = findProperty(page.properties, u"PaperHeight") != nullptr;
    if (hasWidth && hasHeight)
        return;
    struct Paper {
        int code;
        double w, h;
    };
    // Portrait sizes in mm by paper code; a code not listed leaves both dimensions as they are.
    static const Paper papers[] = {{1, 215.9, 279.4}, {5, 215.9, 355.6}, {8, 297, 420},
                                   {9, 210, 297},     {11, 148, 210},    {13, 182, 257}};
    for (const auto& p : papers) {
        if (p.code != page.paperSize)
            continue;
        double w = p.w, h = p.h;
        // Orientation 1 swaps the pair: code 9 with only PaperWidth written sets paperHeight to
        // 210.
        if (page.orientation == 1)
            std::swap(w, h);
        if (!hasWidth)
            page.paperWidth = w;
        if (!hasHeight)
            page.paperHeight = h;
    }
}

} // namespace report::detail
