// The binary envelope: a fixed 16-byte header, then the body (see PROTOCOL.md).
#include "remote/WireCodec.h"

#include "remote/RemoteErrors.h"
#include "rtl/GbkText.h"
#include "rtl/Inflate.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <zlib.h>

namespace remote {

namespace {

using Kind = WireKind;
// The header is 4 magic bytes, then four single bytes (version, kind, flags, reserved), then two
// 32-bit sizes: 16 bytes in all.
constexpr std::size_t HeaderSize = WireHeaderSize;
// Deflated is the only flag bit. open refuses a header with any other bit set.
enum Flags : uint8_t { FlagDeflated = 1 };
// The tag that follows each parameter name tells the reader what comes next: nothing, 4 bytes, 8
// bytes, 1 byte, or a length-prefixed string.
enum Tag : uint8_t {
    TagNull = 0,
    TagInt32 = 1,
    TagInt64 = 2,
    TagDouble = 3,
    TagDate = 4,
    TagBool = 5,
    TagText = 6
};

// Which message is being read: errors name it.
enum class Side { Request, Answer };

// The exception type depends on the side being read, so the server can tell a bad request from a
// bad answer. This function never returns.
[[noreturn]] void malformed(Side side, const std::string& what) {
    if (side == Side::Request)
        throw EMalformedRequest(Text("消息无效：" + what));
    throw EMalformedAnswer(Text("消息无效：" + what));
}

// Little-endian, lowest byte first: 300 is written as 2C 01 00 00.
void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}
// A 32-bit length followed by the raw bytes, with no terminator and no conversion.
void putStr(std::string& out, std::string_view s) {
    putU32(out, uint32_t(s.size()));
    out += s;
}

// A cursor over borrowed bytes. Every read checks the remaining length first, so cut input throws
// instead of reading past the end. The viewed buffer must outlive the reader.
class Reader {
public:
    Reader(std::string_view b, Side side) : m_b(b), m_side(side) {}
    uint64_t uint(int bytes) {
        need(std::size_t(bytes));
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint64_t(uint8_t(m_b[m_at + std::size_t(i)])) << (8 * i);
        m_at += std::size_t(bytes);
        return v;
    }
    // Returns a view into the reader's buffer, which stays valid only as long as that buffer does.
    std::string_view str() {
        std::size_t n = uint(4);
        need(n);
        std::string_view s = m_b.substr(m_at, n);
        m_at += n;
        return s;
    }
    bool atEnd() const { return m_at == m_b.size(); }

private:
    // Compares against the remaining length rather than m_at + n, so a huge n from the input
    // cannot overflow. m_at never passes the size, so the subtraction never wraps.
    void need(std::size_t n) const {
        if (m_b.size() - m_at < n)
            malformed(m_side, "内容不完整");
    }
    std::string_view m_b;
    Side m_side;
    std::size_t m_at = 0;
};

std::string header(Kind kind, uint8_t flags, std::size_t bodySize, std::size_t plainSize) {
    std::string out(WireMagic);
    out += char(WireVersion);
    out += char(kind);
    out += char(flags);
    out += char(0);
    putU32(out, uint32_t(bodySize));
    putU32(out, uint32_t(plainSize));
    return out;
}

struct Parsed {
    Kind kind;
    bool deflated;
    std::string body;
};

// Checks run in a fixed order: magic, header fields, exact body length, declared plain size
// against maxPlain, and only then inflation. The result is always the plain body.
Parsed open(std::string_view bytes, Side side, std::size_t maxPlain, std::size_t bufferSize) {
    auto malformed = [side](const std::string& what) { remote::malformed(side, what); };
    // The magic test comes before the length test, so a short input whose first four bytes already
    // differ is reported as foreign. For example, "HTTP" is foreign, while "QR" or an empty input
    // is only incomplete.
    const bool ours = bytes.substr(0, WireMagic.size()) == WireMagic;
    if (bytes.size() < HeaderSize) {
        if (bytes.size() >= WireMagic.size() && !ours)
            malformed("不是本系统的消息");
        malformed("内容不完整");
    }
    if (!ours)
        malformed("不是本系统的消息");
    // The size test above guarantees that the 12 header bytes after the magic are present.
    Reader r(bytes.substr(4), side);
    uint8_t version = uint8_t(r.uint(1));
    uint8_t kind = uint8_t(r.uint(1));
    uint8_t flags = uint8_t(r.uint(1));
    uint8_t reserved = uint8_t(r.uint(1));
    std::size_t bodySize = r.uint(4);
    std::size_t plainSize = r.uint(4);
    if (version != WireVersion)
        malformed("版本 " + std::to_string(version) + " 不受支持");
    if (kind < uint8_t(Kind::Request) || kind > uint8_t(Kind::Fault) || (flags & ~FlagDeflated) != 0 ||
        reserved != 0)
        malformed("消息头无效");
    // The body must be exactly bodySize bytes: fewer is reported as incomplete, more as trailing
    // data.
    if (bytes.size() - HeaderSize < bodySize)
        malformed("内容不完整");
    if (bytes.size() - HeaderSize > bodySize)
        malformed("消息后还有多余的数据");
    // The declared plain size is checked before anything is inflated. The test's huge case sets
    // byte 15 to 0x7F, which declares at least 0x7F000000 bytes.
    if (plainSize > maxPlain) {
        const std::string text = Text("消息过大（" + std::to_string(plainSize) + " 字节），已拒绝");
        if (side == Side::Request)
            throw ERequestTooLarge(text);
        throw EAnswerTooLarge(text);
    }
    std::string_view body = bytes.substr(HeaderSize);
    Parsed p{Kind(kind), (flags & FlagDeflated) != 0, {}};
    if (!(flags & FlagDeflated)) {
        if (plainSize != bodySize)
            malformed("长度不一致");
        p.body.assign(body);
        return p;
    }
    // Grows with what really inflates, so a header that merely claims a large size costs nothing.
    p.body.reserve(std::min(plainSize, body.size() * 4 + 65536));
    // Output is bounded by the declared size. A zero buffer size falls back to 65536.
    const rtl::InflateResult inflated = rtl::InflateBounded(body, rtl::InflateWrapper::Zlib, plainSize,
                                                            &p.body, bufferSize ? bufferSize : 65536);
    if (inflated.status == rtl::InflateResult::TooLarge)
        malformed("解压后的长度与声明不符");
    // The stream must end, consume every body byte, and produce exactly plainSize bytes. The
    // status decides whether the error says damaged or incomplete.
    if (inflated.status != rtl::InflateResult::Ended || inflated.consumed != body.size() ||
        inflated.produced != plainSize)
        malformed(inflated.status == rtl::InflateResult::Damaged ? "压缩数据损坏" : "压缩数据不完整");
    return p;
}

std::string tooManyParams(std::size_t count) {
    return "参数过多：" + std::to_string(count) + " 个，最多 " + std::to_string(MaxRequestParams) + " 个";
}

} // namespace

// The body holds three length-prefixed strings, a 2-byte parameter count, and then one name, tag
// and value per parameter. The three strings are copied as bytes, with no conversion.
std::string EncodeRequest(const Request& request) {
    std::string body;
    putStr(body, request.serverName);
    putStr(body, request.provider);
    putStr(body, request.method);
    if (request.params.size() > MaxRequestParams)
        throw EDataSetError(Text(tooManyParams(request.params.size())));
    // Low byte first. The 1024 limit fits in two bytes, and 300 is written as 2C 01.
    body += char(request.params.size() & 0xFF);
    body += char(request.params.size() >> 8);
    for (const RequestParam& p : request.params) {
        putStr(body, p.name);
        const rtl::Variant& v = p.value;
        switch (v.VarType()) {
        case rtl::varEmpty:
        case rtl::varNull:
            body += char(TagNull);
            break;
        case rtl::varSmallint:
        case rtl::varInteger:
        case rtl::varShortInt:
        case rtl::varByte:
        case rtl::varWord:
            body += char(TagInt32);
            // Narrowing to int32 and then to uint32 keeps the two's-complement bits, and
            // DecodeRequest reverses the casts. For example, -1 is written as FF FF FF FF.
            putU32(body, uint32_t(int32_t(v.IntValue())));
            break;
        case rtl::varLongWord:
        case rtl::varInt64:
            body += char(TagInt64);
            putU64(body, uint64_t(v.IntValue()));
            break;
        case rtl::varSingle:
        case rtl::varDouble:
        case rtl::varCurrency:
        case rtl::varDate: {
            // Currency goes through VarToDouble. Floats and dates send their raw IEEE bits, so
            // they decode bit for bit, and only the tag tells a date apart.
            double d = v.VarType() == rtl::varCurrency ? rtl::VarToDouble(v) : v.DoubleValue();
            body += char(v.VarType() == rtl::varDate ? TagDate : TagDouble);
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            putU64(body, bits);
            break;
        }
        case rtl::varBoolean:
            body += char(TagBool);
            body += char(v.BoolValue() ? 1 : 0);
            break;
        // Text always travels as UTF-8. DecodeRequest turns it back into a wide string, so a
        // narrow GBK parameter arrives as varOleStr.
        case rtl::varString:
            body += char(TagText);
            putStr(body, rtl::GbkToUtf8(v.StrValue()));
            break;
        case rtl::varOleStr:
            body += char(TagText);
            putStr(body, rtl::WideToUtf8(v.OleStrValue()));
            break;
        default:
            throw EDataSetError(Text("参数 " + p.name + " 的类型无法发送：") +
                                rtl::VarTypeAsText(v.VarType()));
        }
    }
    // This is the same limit DecodeRequest enforces on the body.
    if (body.size() > MaxRequestBytes)
        throw EDataSetError(Text("请求过大"));
    // Requests are never compressed, and DecodeRequest refuses one with the deflated flag.
    return header(Kind::Request, 0, body.size(), body.size()) + body;
}

Request DecodeRequest(std::string_view bytes) {
    // Refuses oversized input as too large before the magic or header is looked at.
    if (bytes.size() > MaxRequestBytes + HeaderSize)
        throw ERequestTooLarge(Text("请求过大"));
    Parsed p = open(bytes, Side::Request, MaxRequestBytes, 65536);
    if (p.kind != Kind::Request)
        malformed(Side::Request, "不是请求");
    if (p.deflated)
        malformed(Side::Request, "请求不得压缩");
    Reader r(p.body, Side::Request);
    Request req;
    req.serverName = r.str();
    req.provider = r.str();
    req.method = r.str();
    // Two bytes allow up to 65535, so the limit is checked again here.
    std::size_t count = r.uint(2);
    if (count > MaxRequestParams)
        malformed(Side::Request, tooManyParams(count));
    // Names are compared as raw bytes, so the check is case-sensitive.
    std::unordered_set<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        RequestParam param;
        param.name = r.str();
        const uint8_t tag = uint8_t(r.uint(1));
        switch (tag) {
        case TagNull:
            param.value = rtl::Variant::Null();
            break;
        case TagInt32:
            param.value = rtl::Variant(int32_t(uint32_t(r.uint(4))));
            break;
        case TagInt64:
            param.value = rtl::Variant(static_cast<long long>(r.uint(8)));
            break;
        case TagDouble:
        case TagDate: {
            bool date = tag == TagDate;
            uint64_t bits = r.uint(8);
            double d;
            std::memcpy(&d, &bits, 8);
            param.value = date ? rtl::Variant::FromDate(d) : rtl::Variant(d);
            break;
        }
        case TagBool: {
            uint64_t b = r.uint(1);
            // Any byte other than 0 or 1 is refused rather than read as true.
            if (b > 1)
                malformed(Side::Request, "参数 " + param.name + " 的布尔值无效");
            param.value = rtl::Variant(b != 0);
            break;
        }
        case TagText:
            param.value = rtl::Variant(rtl::Utf8ToWide(r.str()));
            break;
        default:
            malformed(Side::Request, "参数类型未知");
        }
        if (!names.insert(param.name).second)
            malformed(Side::Request, "参数 " + param.name + " 重复");
        req.params.push_back(std::move(param));
    }
    // Bytes left after the last parameter are refused.
    if (!r.atEnd())
        malformed(Side::Request, "请求后还有多余的数据");
    return req;
}

std::string EncodeAnswer(std::string_view xml, std::size_t compressThreshold) {
    // The comparison is <=: with the default threshold, a 4096-byte packet travels plain and a
    // 4097-byte one is compressed.
    if (xml.size() <= compressThreshold)
        return header(Kind::Answer, 0, xml.size(), xml.size()).append(xml);
    uLongf bound = compressBound(uLong(xml.size()));
    std::string packed(bound, '\0');
    // compress2 writes a zlib-wrapped stream, which matches the InflateWrapper::Zlib that open
    // uses. It stores the real length in bound, and packed is then cut to that length.
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &bound, reinterpret_cast<const Bytef*>(xml.data()),
                  uLong(xml.size()), Z_BEST_SPEED) != Z_OK)
        throw ERemoteError(Text("压缩失败"));
    packed.resize(bound);
    return header(Kind::Answer, FlagDeflated, packed.size(), xml.size()) + packed;
}

// The caller must then write a body whose sizes match these exactly, because open refuses any
// mismatch.
std::string AnswerHeader(bool deflated, std::size_t bodySize, std::size_t plainSize) {
    return header(Kind::Answer, deflated ? FlagDeflated : 0, bodySize, plainSize);
}

// A fault is the class name and the message, both length-prefixed and never compressed.
std::string EncodeFault(std::string_view faultClass, std::string_view messageUtf8) {
    std::string body;
    putStr(body, faultClass);
    putStr(body, messageUtf8);
    return header(Kind::Fault, 0, body.size(), body.size()) + body;
}

// Answer bytes return their body unchanged. A fault is unpacked into its class and message, and a
// request is refused as not an answer.
Answer DecodeAnswer(std::string_view bytes, std::size_t bufferSize) {
    Parsed p = open(bytes, Side::Answer, MaxAnswerPlainBytes, bufferSize);
    Answer a;
    if (p.kind == Kind::Answer) {
        a.body = std::move(p.body);
        return a;
    }
    if (p.kind != Kind::Fault)
        malformed(Side::Answer, "不是应答");
    Reader r(p.body, Side::Answer);
    a.fault = true;
    a.faultClass = r.str();
    a.body = r.str();
    if (!r.atEnd())
        malformed(Side::Answer, "应答后还有多余的数据");
    return a;
}

} // namespace remote
