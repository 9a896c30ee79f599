#include "ConfigWriter.h"

#include "Exceptions.h"
#include "Files.h"
#include "GbkText.h"
#include "IniFile.h"
#include "uGlobal.h"

#include <filesystem>

namespace orvane {

std::string WriteConfigIp(const std::string& folder, const std::string& address,
                          const std::string& serverName) {
    std::filesystem::path dir(folder);
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        throw rtl::EFCreateError(rtl::Utf8ToGbk("文件夹 " + folder + " 不存在，无法写入 ConfigIP.ini"));
    std::string file = (dir / "ConfigIP.ini").string();
    rtl::AnsiString gbkFile = rtl::GbkPathFromNative(file);
    rtl::IniDocument doc(rtl::FileExists(gbkFile) ? rtl::ReadFileBytes(gbkFile) : std::string());
    doc.Write("ServerAddress", "MainIP", uGlobal::Encrypt(rtl::Utf8ToGbk(address)));
    doc.Write("ServerAddress", "ServerName", uGlobal::Encrypt(rtl::Utf8ToGbk(serverName)));
    rtl::WriteFileAtomically(gbkFile, doc.Bytes());
    return file;
}

} // namespace orvane
