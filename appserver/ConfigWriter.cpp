#include "ConfigWriter.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/IniFile.h"
#include "uGlobal.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace orvane {

bool SplitHostPort(const std::string& text, std::string& host, int& port) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false; // an IPv6 address needs brackets
    }
    std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(digits);
    return port <= 65535;
}

namespace {

constexpr std::size_t kMaxConfigValueBytes = 255;

// What makes one value unfit for a line of the file, or empty.
std::string textProblem(const std::string& value) {
    if (value.empty())
        return "为空";
    if (value.size() > kMaxConfigValueBytes)
        return "过长（" + std::to_string(value.size()) + " 字节，最多 " +
               std::to_string(kMaxConfigValueBytes) + " 字节）";
    if (!rtl::IsValidUtf8(value))
        return "含有无效的 UTF-8 字节";
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f)
            return "含有换行符或其他控制字符";
    if (!rtl::GbkSpelling(value))
        return "含有 GBK 无法表示的字符";
    return {};
}

} // namespace

std::string ConfigValuesProblem(const std::string& address, const std::string& serverName) {
    if (std::string problem = textProblem(address); !problem.empty())
        return "--address " + problem;
    if (address.find(' ') != std::string::npos)
        return "--address 含有空格";
    const bool bareIpv6 = address.front() == '[' && address.back() == ']';
    std::string host;
    int port = 0;
    if (!bareIpv6 && address.find(':') != std::string::npos &&
        (!SplitHostPort(address, host, port) || host.empty() || port == 0))
        return "--address 应为 主机 或 主机:端口（端口 1 到 65535，IPv6 地址写成 [::1]:8088），而不是 " +
               address;
    if (std::string problem = textProblem(serverName); !problem.empty())
        return "--server-name " + problem;
    return {};
}

std::string WriteConfigIp(const std::string& folder, const std::string& address,
                          const std::string& serverName) {
    std::filesystem::path dir(folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw rtl::EFCreateError(rtl::Utf8ToGbk("文件夹 " + folder + " 不存在，无法写入 ConfigIP.ini"));
    const std::filesystem::path path = dir / "ConfigIP.ini";
    const std::string file = path.string();
    // Replacing a link would write wherever it points to; the administrator decides that, not the server.
    if (std::filesystem::is_symlink(path, ec))
        throw rtl::EFCreateError(rtl::Utf8ToGbk(file + " 是符号链接，已拒绝写入"));
    // The file is read and written by its own name: the host's folder may hold characters GBK lacks.
    const rtl::AnsiString shown = rtl::GbkPathFromNative(path);
    rtl::IniDocument doc(rtl::FileExists(path) ? rtl::ReadFileBytes(path, shown) : std::string());
    doc.Write("ServerAddress", "MainIP", uGlobal::Encrypt(rtl::Utf8ToGbk(address)));
    doc.Write("ServerAddress", "ServerName", uGlobal::Encrypt(rtl::Utf8ToGbk(serverName)));
    rtl::WriteFileAtomically(path, doc.Bytes(), shown);
    // The new name must survive a power cut too: sync the folder that holds it.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw rtl::EFCreateError(rtl::Utf8ToGbk("无法把 " + file + " 写入磁盘"));
    }
    ::close(fd);
    return file;
}

} // namespace orvane
