#include "Transport.h"

#include "ChannelInternals.h"
#include "GbkText.h"
#include "RemoteErrors.h"

namespace remote {

namespace detail {
bool IsFaultMessage(const std::string& bytes) {
    return bytes.size() >= 16 && bytes.compare(0, 4, "QRMB") == 0 && bytes[5] == 3;
}
} // namespace detail

std::string BinMessage::EncodeRequest(const Request& request) const {
    if (!Envelopes.empty())
        throw ERemoteError(Text("不支持消息信封：" + Envelopes.front()));
    return remote::EncodeRequest(request);
}

DataPacket BinMessage::DecodeAnswer(std::string_view bytes) const {
    Answer answer = remote::DecodeAnswer(bytes, CompressionBufferSize);
    if (answer.fault)
        throw EServerFault(rtl::Utf8ToGbk(answer.body), answer.faultClass);
    return ParseDataPacket(answer.body);
}

} // namespace remote
