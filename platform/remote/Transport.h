#pragma once
// The message (how a call and its answer are written) and the channel (how bytes reach the server), and
// their standard kinds: the binary message and the HTTP channel over libcurl.

#include "remote/Records.h"
#include "remote/RemoteCall.h"
#include "rtl/QuorlExport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// Turns a call into bytes and an answer back into records. Another format replaces this class without
// touching connection or datasets.
class QUORL_API Message {
public:
    virtual ~Message() = default;
    virtual std::string EncodeRequest(const Request& request) const = 0;
    // The records of the answer; EServerFault when the server reported a failure, EMalformedAnswer
    // (or EAnswerTooLarge) when the bytes are not a complete answer.
    virtual DecodedPacket DecodeAnswer(std::string_view bytes) const = 0;
    virtual std::string ContentType() const = 0;
};

// The binary envelope of WireCodec.h with XML data packets inside.
class QUORL_API BinMessage : public Message {
public:
    // Inflate step for compressed answers, in bytes.
    std::size_t CompressionBufferSize = 65536;
    // Envelope plug-ins (encryption and the like) applied in order; none are defined, so this stays empty
    // and a name in it is refused when a call is made.
    std::vector<std::string> Envelopes;

    std::string EncodeRequest(const Request& request) const override;
    DecodedPacket DecodeAnswer(std::string_view bytes) const override;
    std::string ContentType() const override { return "application/octet-stream"; }
};

// Carries request bytes to the server and brings the answer's bytes back.
class QUORL_API Channel {
public:
    virtual ~Channel() = default;
    // EConnectionRefused, ETimeout, EHttpStatus, ETransportError, EAnswerTooLarge. A server fault sent with
    // an error status comes back as the answer's bytes, so the message can pass its text on.
    virtual std::string Dispatch(std::string_view request, const std::string& contentType) = 0;
};

// HTTP POST through libcurl. Proxies come from the usual environment variables (http_proxy,
// https_proxy, all_proxy, no_proxy); certificates are verified for https.
class QUORL_API HttpChannel : public Channel {
public:
    std::string TargetURL;
    std::string UserAgent;
    long ConnectTimeoutMs = 10000;
    long TimeoutMs = 60000; // the whole exchange
    std::size_t MaxAnswerBytes = MaxAnswerPlainBytes + 64;
    bool TrustInvalidCA = false;

    std::string Dispatch(std::string_view request, const std::string& contentType) override;

private:
    // The connection kept open between calls, so successive calls do not each connect anew; made on the
    // first call. Copies of the channel share it, one call at a time.
    struct Connection;
    std::shared_ptr<Connection> m_connection;
};

} // namespace remote
