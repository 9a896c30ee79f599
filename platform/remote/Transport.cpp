/*
 * Encodes a BinMessage request into wire bytes and decodes its answer into records. It also words
 * the transport errors that both HTTP channels report, so each system throws the same exception
 * classes with the same GBK messages. A request is refused before encoding if any envelope is
 * configured. Decoding happens in order: the message is unwrapped with CompressionBufferSize, a
 * fault stops the process as EServerFault, and only a non-fault body reaches the data packet
 * decoder.
 */
#include "remote/Transport.h"

#include "remote/DataPacket.h"
#include "remote/HttpFailure.h"
#include "remote/RemoteErrors.h"
#include "remote/WireCodec.h"
#include "rtl/GbkText.h"

namespace remote {

std::string BinMessage::EncodeRequest(const Request& request) const {
    if (!Envelopes.empty())
        throw ERemoteError(Text("不支持消息信封：" + Envelopes.front()));
    return remote::EncodeRequest(request);
}

DecodedPacket BinMessage::DecodeAnswer(std::string_view bytes) const {
    Answer answer = remote::DecodeAnswer(bytes, CompressionBufferSize);
    if (answer.fault)
        throw EServerFault(rtl::Utf8ToGbk(answer.body), answer.faultClass);
    return DecodeDataPacket(answer.body);
}

namespace detail {

void ThrowHttpFailure(HttpFailure kind, const std::string& where, const std::string& detail) {
    switch (kind) {
    case HttpFailure::Refused:
        throw EConnectionRefused(Text("无法连接服务器 " + where + "（" + detail + "）"));
    case HttpFailure::TimedOut:
        throw ETimeout(Text("服务器 " + where + " 响应超时（" + detail + "）"));
    case HttpFailure::CutShort:
        throw EMalformedAnswer(Text("服务器 " + where + " 的应答不完整（" + detail + "）"));
    case HttpFailure::Other:
        break;
    }
    throw ETransportError(Text("访问服务器 " + where + " 失败（" + detail + "）"));
}

void ThrowAnswerTooLarge(const std::string& where, std::size_t limit) {
    throw EAnswerTooLarge(
        Text("服务器 " + where + " 返回的数据超过 " + std::to_string(limit) + " 字节，已拒绝"));
}

// A non-200 status with a fault body passes here, so that decoding the answer turns it into
// EServerFault rather than an HTTP status error.
void CheckHttpStatus(long status, const std::string& body, const std::string& where) {
    if (status != 200 && !IsFault(body))
        throw EHttpStatus(Text("服务器 " + where + " 返回 HTTP 状态 " + std::to_string(status)), status);
}

} // namespace detail

} // namespace remote
