#pragma once
// One line per request, refused connection, timeout or fault, on stderr or in a file. A line is one write of
// its own, so lines of concurrent requests never interleave and a full disk loses whole lines, never half of
// one. Lines are written by a thread of the log's own: a stalled output (a terminal on hold, a pipe nobody
// reads) never stops serving; what it cannot take is counted and said once the output moves again.

#include <memory>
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

    // `text` without the time, which comes first on the line (UTC, milliseconds). A line feed or another
    // control character in it (a name from a request, a database's text) is written escaped, so it never
    // starts a line of its own.
    void Line(const std::string& text);
    // Opens the file again by its name, as after logrotate moved it (SIGHUP); stderr stays as it is.
    void Reopen();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The text with line feeds, carriage returns and other control characters written as \n, \r or \xNN.
std::string OneLine(const std::string& text);

} // namespace orvane
