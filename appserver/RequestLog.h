#pragma once
// One line per request, refused connection, timeout or fault, on stderr or in a file. Lines are written
// whole, so lines of concurrent requests never interleave.

#include <cstdio>
#include <mutex>
#include <string>

namespace orvane {

class RequestLog {
public:
    // Writes to stderr.
    RequestLog();
    // Appends to `file`; std::runtime_error naming it when it cannot be opened.
    explicit RequestLog(const std::string& file);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // `text` without the time, which comes first on the line (UTC, milliseconds).
    void Line(const std::string& text);

private:
    std::FILE* m_out;
    bool m_own = false;
    std::mutex m_lock;
};

} // namespace orvane
