#pragma once
// The binary envelope that carries a call to the server and its answer (see PROTOCOL.md). Client and
// server share these routines, so both ends read and write exactly one form.

#include "rtl/QuorlExport.h"
#include "rtl/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

struct QUORL_API RequestParam {
    std::string name;   // UTF-8
    rtl::Variant value; // Null, integers, double, date-time, boolean, GBK or wide text
};

struct QUORL_API Request {
    std::string serverName; // UTF-8
    std::string provider;
    std::string method;
    std::vector<RequestParam> params;
};

struct QUORL_API Answer {
    bool fault = false;
    std::string body;       // the data packet's XML, or the fault's message (UTF-8)
    std::string faultClass; // the server's class name of the fault
};

// Where the server takes calls over HTTP, and the service name a client asks for unless configured.
inline constexpr const char* ServicePath = "/ENT/AppSvr.dll/Bin";
inline constexpr const char* DefaultServerName = "XO_OrvaneWebS";

// The envelope's fixed header: magic, version, kind, flags, a zero byte, body size, plain size.
inline constexpr std::string_view WireMagic = "QRMB";
inline constexpr uint8_t WireVersion = 1;
inline constexpr std::size_t WireHeaderSize = 16;
enum class WireKind : uint8_t { Request = 1, Answer = 2, Fault = 3 };

// Whether the bytes begin an envelope carrying a fault (the server's error, whatever the HTTP status).
inline bool IsFault(std::string_view bytes) {
    return bytes.size() >= WireHeaderSize && bytes.substr(0, WireMagic.size()) == WireMagic &&
           uint8_t(bytes[5]) == uint8_t(WireKind::Fault);
}

inline constexpr std::size_t MaxRequestBytes = std::size_t(1) << 20;
// The most parameters a request may carry; a dataset has a handful.
inline constexpr std::size_t MaxRequestParams = 1024;
// The largest answer body once inflated; the data packet decoder has its own limit on top.
inline constexpr std::size_t MaxAnswerPlainBytes = std::size_t(128) << 20;
// Answers with a larger body travel compressed.
inline constexpr std::size_t DefaultCompressThreshold = 4096;

// EMalformedRequest / ERequestTooLarge for a request that is not one (the server turns it into a fault).
std::string EncodeRequest(const Request& request);
Request DecodeRequest(std::string_view bytes);

std::string EncodeAnswer(std::string_view xml, std::size_t compressThreshold = DefaultCompressThreshold);
// The 16-byte head of an answer whose body is written separately (a server streaming a large answer).
std::string AnswerHeader(bool deflated, std::size_t bodySize, std::size_t plainSize);
std::string EncodeFault(std::string_view faultClass, std::string_view messageUtf8);
// EMalformedAnswer / EAnswerTooLarge when the bytes are not a complete answer. `bufferSize` is the
// inflate step (the message's compression buffer).
Answer DecodeAnswer(std::string_view bytes, std::size_t bufferSize = 65536);

} // namespace remote
