#include "RequestLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace orvane {

RequestLog::RequestLog() : m_out(stderr) {}

RequestLog::RequestLog(const std::string& file) : m_out(std::fopen(file.c_str(), "a")), m_own(true) {
    if (!m_out)
        throw std::runtime_error("无法打开日志文件 " + file + "：" + std::strerror(errno));
}

RequestLog::~RequestLog() {
    if (m_own)
        std::fclose(m_out);
}

void RequestLog::Line(const std::string& text) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t secs = system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&secs, &utc);
    char stamp[40];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03dZ",
                  int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000));
    std::string line = std::string(stamp) + " " + text + "\n";
    std::lock_guard guard(m_lock);
    std::fwrite(line.data(), 1, line.size(), m_out);
    std::fflush(m_out);
}

} // namespace orvane
