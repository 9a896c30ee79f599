#include "Transport.h"

#include "GbkText.h"
#include "RemoteErrors.h"
#include "WireCodec.h"

namespace remote {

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
