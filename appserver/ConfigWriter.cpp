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
