// The HTTP channel on POSIX systems: libcurl.
#include "remote/Transport.h"

#include "remote/HttpFailure.h"
#include "remote/RemoteErrors.h"
#include "remote/WireCodec.h"

#include <curl/curl.h>
#include <mutex>

namespace remote {

namespace {

struct Sink {
    std::string bytes;
    std::size_t limit;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    std::size_t n = size * count;
    if (sink->bytes.size() + n > sink->limit) {
        sink->tooLarge = true;
        return 0; // makes libcurl stop the transfer
    }
    sink->bytes.append(data, n);
    return n;
}

} // namespace

// One easy handle keeps its connection open between transfers; `busy` lets one call use it at a time.
struct HttpChannel::Connection {
    CURL* curl = curl_easy_init();
    std::mutex busy;
    ~Connection() { curl_easy_cleanup(curl); }
};

std::string HttpChannel::Dispatch(std::string_view request, const std::string& contentType) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::shared_ptr<Connection> conn;
    {
        static std::mutex making;
        std::lock_guard<std::mutex> guard(making);
        if (!m_connection)
            m_connection = std::make_shared<Connection>();
        conn = m_connection;
    }
    // A second call at the same moment (from a copy of this channel, or another thread) goes over a
    // connection of its own.
    std::unique_lock<std::mutex> hold(conn->busy, std::try_to_lock);
    if (!hold.owns_lock()) {
        conn = std::make_shared<Connection>();
        hold = std::unique_lock<std::mutex>(conn->busy);
    }
    CURL* curl = conn->curl;
    if (!curl)
        throw ETransportError(Text("无法初始化网络连接"));
    Sink sink{{}, MaxAnswerBytes};
    char errorText[CURL_ERROR_SIZE] = {};
    std::string typeHeader = "Content-Type: " + contentType;
    curl_slist* headers = curl_slist_append(nullptr, typeHeader.c_str());
    headers = curl_slist_append(headers, "Expect:");

    // A reset keeps the open connection and forgets the last call's options and pointers.
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, TargetURL.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A request leaves at once, not after the peer's delayed acknowledgement.
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, TimeoutMs);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, TrustInvalidCA ? 0L : 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, TrustInvalidCA ? 0L : 2L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    // A kept connection the server closed meanwhile (its idle time, a restart) is one libcurl finds dead
    // before use, or one that brings not a byte of an answer: libcurl then sends the call again on a fresh
    // connection. Once any byte of an answer came, a broken connection is reported as it is.
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_reset(curl);
    curl_slist_free_all(headers);

    const std::string where = TargetURL;
    const std::string why = errorText[0] ? errorText : curl_easy_strerror(rc);
    if (sink.tooLarge)
        detail::ThrowAnswerTooLarge(where, MaxAnswerBytes);
    switch (rc) {
    case CURLE_OK:
        break;
    case CURLE_COULDNT_CONNECT:
        detail::ThrowHttpFailure(detail::HttpFailure::Refused, where, why);
    case CURLE_OPERATION_TIMEDOUT:
        detail::ThrowHttpFailure(detail::HttpFailure::TimedOut, where, why);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        detail::ThrowHttpFailure(detail::HttpFailure::CutShort, where, why);
    default:
        detail::ThrowHttpFailure(detail::HttpFailure::Other, where, why);
    }
    detail::CheckHttpStatus(status, sink.bytes, where);
    return std::move(sink.bytes);
}

} // namespace remote
