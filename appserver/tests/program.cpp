// Orvane as an administrator starts it: the command line of the README, a clean stop on SIGTERM, and a
// clear refusal of a database it cannot open.
#include "OrvaneFixture.h"
#include "uDM.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Orvane as a child process with its output on a pipe.
class Child {
public:
    explicit Child(std::vector<std::string> args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            std::vector<char*> argv;
            std::string exe = (fs::read_symlink("/proc/self/exe").parent_path() / "Orvane").string();
            argv.push_back(exe.data());
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_out = fds[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
    }
    // Reads output until `text` shows or the child closes its output; at most `seconds`.
    bool waitFor(const std::string& text, int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (output.find(text) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buf[4096];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return output.find(text) != std::string::npos;
            output.append(buf, std::size_t(n));
        }
        return true;
    }
    // The exit status, waiting at most `seconds`; -1 when it did not end.
    int exitStatus(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                waitFor("\x01", 1); // collect what is left
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    pid_t pid() const { return m_pid; }
    std::string output;

private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_exited = false;
};

TEST(OrvaneProgram, ServesFromTheCommandLineAndStopsCleanly) {
    const WithoutProxies noProxies;
    const testsupport::TempDir folder("orvane-program");
    const int port = testsupport::FreeLoopbackPort();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    Child orvane({"--db", (folder / "orvane.db").string(), "--listen", listen});
    ASSERT_TRUE(orvane.waitFor("/ENT/AppSvr.dll/Bin", 20)) << orvane.output;
    EXPECT_TRUE(fs::exists(folder / "orvane.db"));

    rtl::TComponent owner;
    auto* dm = new uDM::TfDM(&owner);
    dm->ROChannel->TargetURL = "http://" + listen + "/ENT/AppSvr.dll/Bin";
    dm->ClientDataSet1->Open();
    EXPECT_EQ(dm->ClientDataSet1->RecordCount(), 3);

    kill(orvane.pid(), SIGTERM);
    EXPECT_EQ(orvane.exitStatus(20), 0) << orvane.output;
}

TEST(OrvaneProgram, RefusesWhatItCannotUse) {
    const testsupport::TempDir folder("orvane-refuse");
    struct Case {
        std::vector<std::string> args;
        std::string named; // the output must name it
    };
    const Case cases[] = {
        {{"--db", (folder / "missing" / "orvane.db").string(), "--listen", "127.0.0.1:0"}, "missing"},
        {{"--listen", "nowhere"}, "nowhere"},
        {{"--db"}, "--db"},
        {{"--bogus"}, "--bogus"},
        {{"--write-config", folder.path().string()}, "--address"},
    };
    for (const Case& c : cases) {
        Child orvane(c.args);
        int status = orvane.exitStatus(20);
        orvane.waitFor("\x01", 1);
        EXPECT_NE(status, 0) << c.named;
        EXPECT_NE(status, -1) << c.named;
        EXPECT_NE(orvane.output.find(c.named), std::string::npos) << orvane.output;
    }
}

} // namespace
