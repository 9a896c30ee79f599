// Sarnic: the material generator. With no arguments it opens its window on the catalogue beside the
// executable. "--batch" does the search and the create button's work without a window, for scripts and
// servers; "--dir <folder>" then takes the catalogue from another folder. This program loads no Qt: the
// window is SarnicWindow beside it, which it becomes, so a batch run starts as fast as a plain tool.
#include "MaterialCatalogue.h"
#include "rtl/CommandLine.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Process.h"
#include "rtl/SystemErrors.h"
#include "rtl/TempFiles.h"

#ifdef SARNIC_WINDOW_IN_PROCESS
#include "Window.h"
#else
#include <cerrno>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "用法：\n"
    "  Sarnic\n"
    "      在程序旁的 texture 文件夹上打开窗口\n"
    "  Sarnic --batch [--dir 文件夹]\n"
    "      不开窗口，搜索各文件夹，写入每个 texture.ini 和 xtMaterial.txt；在标准输出给出材质文件的路径，\n"
    "      在错误输出列出名称无法写入的文件夹和图片。\n"
    "      --dir 文件夹：放有 texture/ 并接收材质文件的文件夹，按写出的名称取用\n"
    "      （Linux 文件夹名称中的 “\\” 是名称的一部分）\n";

// "Sarnic：" and the text, on a line of its own.
void printError(const rtl::AnsiString& gbk) {
    std::fprintf(stderr, "Sarnic：%s\n", rtl::GbkToUtf8(gbk).c_str());
}

rtl::AnsiString quoted(const std::filesystem::path& path) {
    return "\"" + rtl::GbkPathFromNative(path) + "\"";
}

int runBatch(const std::optional<std::string>& dir) {
    try {
        namespace fs = std::filesystem;
        // The folder is taken as the user wrote it: a '\\' in a Linux folder's name is part of that name.
        const fs::path folder = dir ? fs::absolute(*dir) : fs::canonical("/proc/self/exe").parent_path();
        if (!fs::is_directory(folder)) {
            printError(rtl::Utf8ToGbk("文件夹 ") + quoted(folder) + rtl::Utf8ToGbk(" 不存在"));
            return 1;
        }
        // The catalogue's names reach the host as GBK: a folder GBK cannot name cannot hold one.
        if (!rtl::GbkSpelling(folder.native())) {
            std::fprintf(
                stderr, "Sarnic：文件夹 \"%s\" 的名称含有系统代码页（GBK）无法表示的字符，不能用作材质目录\n",
                rtl::ShownNativeName(folder.native()).c_str());
            return 1;
        }
        const auto catalogue = materialmain::MaterialCatalogue::InFolder(folder);
        catalogue->Search();
        // A catalogue that could not be read completely is not written: the material file would lose the
        // textures of what could not be listed. Only a texture folder that is there and empty gives an
        // empty catalogue.
        bool unreadable = false;
        if (const int error = catalogue->TextureFolderError(); error != 0) {
            printError(rtl::Utf8ToGbk("材质文件夹 ") + quoted(folder / "texture") +
                       rtl::Utf8ToGbk(" 无法读取：") + rtl::SysErrorReason(error));
            unreadable = true;
        }
        for (const auto& unlisted : catalogue->Unlisted()) {
            printError(rtl::Utf8ToGbk("无法列出文件夹 ") + quoted(folder / unlisted.path) +
                       rtl::Utf8ToGbk("：") + rtl::SysErrorReason(unlisted.error));
            unreadable = true;
        }
        if (unreadable) {
            printError(rtl::Utf8ToGbk("材质目录没有读全，未写入任何文件"));
            return 1;
        }
        // What cannot be written is named, not silently dropped; the rest is still written.
        for (const std::string& name : catalogue->LeftOut())
            std::fprintf(stderr, "Sarnic：未收入 \"%s\"：名称含有系统代码页（GBK）无法表示的字符或反斜杠\n",
                         rtl::ShownNativeName(name).c_str());
        rtl::AnsiString failedFile;
        try {
            catalogue->WriteCatalogue(catalogue->Categories.size(), &failedFile);
        } catch (const materialmain::ELinkedFile& e) {
            printError(rtl::Utf8ToGbk("未写入任何文件：") + (e.Link().empty() ? failedFile : e.Link()) +
                       rtl::Utf8ToGbk(" 是符号链接，程序不经由链接写入"));
            return 1;
        } catch (const rtl::Exception& e) {
            // The file and the cause in the users' words; the system's own words in brackets at most.
            rtl::AnsiString line = rtl::Utf8ToGbk("未写入任何文件：");
            if (!failedFile.empty())
                line += failedFile + rtl::Utf8ToGbk(" 无法写入");
            else
                line += rtl::Utf8ToGbk("写入失败");
            if (e.OsError() != 0)
                line += rtl::Utf8ToGbk("，") + rtl::SysErrorReason(e.OsError());
            printError(line);
            return 1;
        }
        std::printf("%s\n", catalogue->MaterialFilePath().c_str());
        return 0;
    } catch (const std::exception& e) {
        printError(rtl::ErrorText(e));
        return 1;
    }
}

int openWindow(int argc, char** argv) {
#ifdef SARNIC_WINDOW_IN_PROCESS
    return sarnic::RunWindow(argc, argv);
#else
    // The same arguments, argv[0] included, so the window is named and placed as Sarnic would be. Its
    // folder is ours, so it finds the same catalogue.
    (void)argc;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without our own folder no program is started: a bare name would run whatever the working folder holds.
    const std::filesystem::path window = self.parent_path() / "SarnicWindow";
    if (!ec)
        ::execv(window.c_str(), argv);
    const int error = ec ? ec.value() : errno;
    printError(rtl::Utf8ToGbk("无法启动窗口程序 ") + quoted(window) + rtl::Utf8ToGbk("：") +
               rtl::SysErrorReason(error));
    return 1;
#endif
}

struct Settings {
    bool batch = false;
    std::optional<std::string> dir;
    bool help = false;
};

std::vector<rtl::CommandOption> optionTable(Settings& s) {
    auto help = [&s](const std::string&) {
        s.help = true;
        return false;
    };
    return {
        {"--batch", false, rtl::SetSwitch(s.batch)},
        {"--dir", true, rtl::StoreValue(s.dir)},
        {"--help", false, help},
        {"-h", false, help},
    };
}

// The exit code when the command line already decides it (help, a wrong argument); empty to go on.
std::optional<int> readArguments(int argc, char** argv, Settings& s) {
    const std::vector<rtl::CommandOption> options = optionTable(s);
    const rtl::CommandLineRead read = rtl::ReadCommandLine(options, rtl::CommandArguments(argc, argv));
    if (s.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (read.stop == rtl::CommandLineRead::Stop::MissingValue) {
        std::fprintf(stderr, "Sarnic：参数 %s 缺少值\n%s", read.argument.c_str(), kUsage);
        return 2;
    }
    if (read.stop == rtl::CommandLineRead::Stop::Unknown) {
        std::fprintf(stderr, "Sarnic：未知参数 %s\n%s", read.argument.c_str(), kUsage);
        return 2;
    }
    if (s.dir && !s.batch) {
        std::fprintf(stderr, "Sarnic：--dir 需要 --batch；窗口总是使用程序所在的文件夹\n");
        return 2;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // A file size limit makes writes fail as a full disk does; a stop signal leaves no temporary behind.
    rtl::InstallTerminationCleanup("Sarnic");
    Settings s;
    if (std::optional<int> exitCode = readArguments(argc, argv, s))
        return *exitCode;
    if (s.batch)
        return runBatch(s.dir);

    // Qt would abort without a display; say what works instead.
    if (!rtl::HasWindowSystem() && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Sarnic：没有可显示窗口的显示器；不开窗口的 “Sarnic --batch” 无需显示器\n%s",
                     kUsage);
        return 2;
    }
    return openWindow(argc, argv);
}
