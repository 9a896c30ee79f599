// The HTTP channel on Windows: WinINet, with the proxy settings of the system. Same limits and the same
// typed errors as the libcurl channel.
#include "remote/Transport.h"

#include "remote/HttpFailure.h"
#include "remote/RemoteErrors.h"
#include "remote/WireCodec.h"
#include "rtl/GbkText.h"

#include <chrono>
#include <string>

#include <windows.h>
#include <wininet.h>

namespace remote {

namespace {

// Owns one WinINet handle and closes it at scope end; copying is deleted so no handle is closed
// twice. Dispatch declares session, connection and call in that order, so they close in reverse.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET h) : m_h(h) {}
    ~InternetHandle() {
        if (m_h)
            ::InternetCloseHandle(m_h);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET get() const { return m_h; }
    explicit operator bool() const { return m_h != nullptr; }

private:
    HINTERNET m_h;
};

// The wide WinINet calls take wchar_t, so the UTF-16 units from Utf8ToWide are copied one by one
// into a wstring, which holds because wchar_t is 16 bits on Windows.
std::wstring wide(const std::string& utf8) {
    const std::u16string w = rtl::Utf8ToWide(utf8);
    return std::wstring(w.begin(), w.end());
}

// The system's text for a WinINet error, in UTF-8; the number where it has none.
std::string errorText(DWORD error) {
    wchar_t* buffer = nullptr;
    // The message table of wininet.dll is searched along with the system's, because WinINet's own
    // error codes have no system text; the buffer FormatMessageW allocates is freed with
    // LocalFree.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                         FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     ::GetModuleHandleW(L"wininet.dll"), error, 0,
                                     reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n > 0 && buffer) {
        std::u16string w(buffer, buffer + n);
        // Trailing line breaks, spaces and full stops are trimmed so the text fits inside the
        // parentheses the thrown message puts around it.
        while (!w.empty() && (w.back() == u'\r' || w.back() == u'\n' || w.back() == u' ' || w.back() == u'.'))
            w.pop_back();
        text = rtl::WideToUtf8(w);
    }
    if (buffer)
        ::LocalFree(buffer);
    return text.empty() ? "WinINet error " + std::to_string(error) : text;
}

// Any code not listed stays Other and becomes ETransportError. `reading` is true once the status
// is being queried, that is, after the request went out.
[[noreturn]] void throwFor(DWORD error, const std::string& where, bool reading) {
    using detail::HttpFailure;
    HttpFailure kind = HttpFailure::Other;
    switch (error) {
    case ERROR_INTERNET_CANNOT_CONNECT:
        kind = HttpFailure::Refused;
        break;
    case ERROR_INTERNET_TIMEOUT:
        kind = HttpFailure::TimedOut;
        break;
    case ERROR_INTERNET_CONNECTION_RESET:
    case ERROR_INTERNET_CONNECTION_ABORTED:
        // Broken off while the answer came is an answer cut short; before, the call never reached it.
        kind = reading ? HttpFailure::CutShort : HttpFailure::Other;
        break;
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
        kind = HttpFailure::CutShort;
        break;
    }
    detail::ThrowHttpFailure(kind, where, errorText(error));
}

} // namespace

std::string HttpChannel::Dispatch(std::string_view request, const std::string& contentType) {
    const std::string where = TargetURL;
    // This deadline bounds the whole exchange, while the WinINet timeouts set below apply to each
    // connect, send or receive on its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);

    const std::wstring url = wide(TargetURL);
    // InternetCrackUrlW copies the host and path into these fixed buffers; a URL whose host or
    // path does not fit makes it fail and is reported as an invalid address.
    wchar_t host[256] = {};
    wchar_t path[2048] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
    if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        throw ETransportError(Text("访问服务器 " + where + " 失败（地址无效）"));
    const bool https = parts.nScheme == INTERNET_SCHEME_HTTPS;

    // The system's proxy settings, as every other program of the desktop uses them.
    InternetHandle session(
        ::InternetOpenW(wide(UserAgent).c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session)
        throw ETransportError(Text("无法初始化网络连接"));
    DWORD connectMs = static_cast<DWORD>(ConnectTimeoutMs);
    DWORD exchangeMs = static_cast<DWORD>(TimeoutMs);
    ::InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connectMs, sizeof connectMs);
    ::InternetSetOptionW(session.get(), INTERNET_OPTION_SEND_TIMEOUT, &exchangeMs, sizeof exchangeMs);
    ::InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &exchangeMs, sizeof exchangeMs);

    InternetHandle connection(
        ::InternetConnectW(session.get(), host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection)
        throwFor(::GetLastError(), where, false);

    // No cache, cookies, dialogs or automatic redirects: each call is a fresh POST, and a redirect
    // reaches CheckHttpStatus as its own non-200 status.
    DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES |
                  INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_KEEP_CONNECTION;
    if (https)
        flags |= INTERNET_FLAG_SECURE;
    if (https && TrustInvalidCA)
        flags |= INTERNET_FLAG_IGNORE_CERT_CN_INVALID | INTERNET_FLAG_IGNORE_CERT_DATE_INVALID;
    InternetHandle call(
        ::HttpOpenRequestW(connection.get(), L"POST", path, nullptr, nullptr, nullptr, flags, 0));
    if (!call)
        throwFor(::GetLastError(), where, false);
    // The unknown-CA and revocation flags cannot go into HttpOpenRequestW, so they are added to
    // the request's security flags before sending; if querying those flags fails, the request goes
    // out without them.
    if (https && TrustInvalidCA) {
        DWORD security = 0;
        DWORD size = sizeof security;
        if (::InternetQueryOptionW(call.get(), INTERNET_OPTION_SECURITY_FLAGS, &security, &size)) {
            security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_REVOCATION;
            ::InternetSetOptionW(call.get(), INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof security);
        }
    }

    // The header length passed is in wide characters, matching the wide form of HttpSendRequestW.
    const std::wstring headers = wide("Content-Type: " + contentType + "\r\n");
    if (!::HttpSendRequestW(call.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            const_cast<char*>(request.data()), static_cast<DWORD>(request.size())))
        throwFor(::GetLastError(), where, false);

    DWORD status = 0;
    DWORD statusSize = sizeof status;
    if (!::HttpQueryInfoW(call.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                          nullptr))
        throwFor(::GetLastError(), where, true);

    std::string bytes;
    char buffer[65536];
    for (;;) {
        // Checked before each read, so a server that sends a little within every receive timeout
        // is still stopped; a single read can block up to the receive timeout past the deadline.
        if (std::chrono::steady_clock::now() > deadline) // the limit is for the whole exchange
            throw ETimeout(
                Text("服务器 " + where + " 响应超时（超过 " + std::to_string(TimeoutMs) + " 毫秒）"));
        DWORD n = 0;
        if (!::InternetReadFile(call.get(), buffer, sizeof buffer, &n))
            throwFor(::GetLastError(), where, true);
        if (n == 0)
            break;
        if (bytes.size() + n > MaxAnswerBytes)
            detail::ThrowAnswerTooLarge(where, MaxAnswerBytes);
        bytes.append(buffer, n);
    }
    // The status is judged only after the whole body is read, because a non-200 answer that
    // carries a fault message must reach the caller as that fault.
    detail::CheckHttpStatus(static_cast<long>(status), bytes, where);
    return bytes;
}

} // namespace remote
