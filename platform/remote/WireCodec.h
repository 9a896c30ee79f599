#pragma once
// The binary envelope that carries a call to the server and its answer (see PROTOCOL.md). Client and
// server share these routines, so both ends read and write exactly one form. Inside the libraries only: the
// call and answer themselves are in RemoteCall.h.

#include "remote/RemoteCall.h"
#include "rtl/QuorlExport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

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
