#pragma once
// A real X server of the test's own (Xvfb) on a display number nobody uses, for what only a real display
// shows: scaled screens, the primary selection. Stopped with the object.

#include "testsupport/TestSupport.h"

#include <chrono>
#include <memory>
#include <string>

namespace testsupport {

class XServer {
public:
    // `screen` as Xvfb takes it ("1366x768x24"). No server when Xvfb is not installed or none would start.
    explicit XServer(const std::string& screen = "1280x1024x24") {
        const std::filesystem::path program = FindProgram("Xvfb");
        if (program.empty())
            return;
        for (int number = 90; number < 160 && !m_server; ++number) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock))
                continue;
            auto server = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{program.string(), ":" + std::to_string(number), "-screen", "0",
                                         screen, "-nolisten", "tcp"},
                "/dev/null", "/dev/null");
            // Another test may take the number first: the server then ends, and the next number is tried.
            // One that neither starts nor ends within ten seconds is given up.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            server->waitFor([&] {
                return std::filesystem::exists(socket) || std::chrono::steady_clock::now() > deadline;
            });
            if (std::filesystem::exists(socket)) {
                m_server = std::move(server);
                m_display = ":" + std::to_string(number);
            }
        }
    }
    bool running() const { return m_server != nullptr; }
    // ":N", for DISPLAY.
    const std::string& display() const { return m_display; }

private:
    std::unique_ptr<BackgroundProcess> m_server;
    std::string m_display;
};

} // namespace testsupport
