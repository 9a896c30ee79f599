// Sarnic: the material generator. With no arguments it opens its window on the catalogue beside the
// executable. "--batch" does the search and the create button's work without a window, for scripts and
// servers; "--dir <folder>" then takes the catalogue from another folder. This program loads no Qt: the
// window is SarnicWindow beside it, which it becomes, so a batch run starts as fast as a plain tool.
#include "Exceptions.h"
#include "Files.h"
#include "GbkText.h"
#include "MaterialCatalogue.h"
#include "SystemErrors.h"
#include "TempFiles.h"

#ifdef SARNIC_WINDOW_IN_PROCESS
#include "Window.h"
#else
#include <cerrno>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const char* const kUsage =
    "Usage: Sarnic [--batch [--dir <folder>]]\n"
    "  (no option)     open the window on the folder texture beside the program\n"
    "  --batch         search the folders and write every texture.ini and xtMaterial.txt\n"
    "                  without a window; prints the material file's path, and lists on\n"
    "                  standard error the folders and pictures whose names it cannot write\n"
    "  --dir <folder>  with --batch: the folder holding texture/ and receiving the file,\n"
    "                  taken as it is named (a '\\' in a Linux name is part of it)\n";

// "Sarnic: " and the lines of text, each on a line of its own.
void printError(const rtl::AnsiString& gbk) {
    std::fprintf(stderr, "Sarnic: %s\n", rtl::GbkToUtf8(gbk).c_str());
}

rtl::AnsiString quoted(const std::filesystem::path& path) {
    return "\"" + rtl::GbkPathFromNative(path) + "\"";
}

int runBatch(const std::optional<std::string>& dir) {
    try {
        namespace fs = std::filesystem;
        // The folder is taken as the user wrote it: a '\\' in a Linux folder's name is part of that name.
        const fs::path folder = dir ? fs::absolute(*dir) : fs::canonical("/proc/self/exe").parent_path();
        if (!fs::is_directory(folder))
            throw rtl::EFOpenError(
                rtl::FormatMessage("Folder \"%s\" does not exist", {rtl::GbkPathFromNative(folder)}));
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
            std::fprintf(stderr,
                         "Sarnic: left out \"%s\": its name has characters the system's code page (GBK) "
                         "cannot hold, or a backslash\n",
                         name.c_str());
        rtl::AnsiString failedFile;
        try {
            catalogue->WriteCatalogue(catalogue->Categories.size(), &failedFile);
        } catch (const materialmain::ELinkedFile& e) {
            printError(rtl::Utf8ToGbk("未写入任何文件：") + failedFile +
                       rtl::Utf8ToGbk(" 是符号链接，程序不经由链接写入"));
            throw rtl::Exception(e.Message() + ": it is a symbolic link, and nothing is written through one");
        } catch (const rtl::Exception& e) {
            // Name the file and the cause in the users' words; the platform's message follows.
            rtl::AnsiString line = rtl::Utf8ToGbk("未写入任何文件：");
            if (!failedFile.empty())
                line += failedFile + rtl::Utf8ToGbk(" 无法写入");
            else
                line += rtl::Utf8ToGbk("写入失败");
            if (e.OsError() != 0)
                line += rtl::Utf8ToGbk("，") + rtl::SysErrorReason(e.OsError());
            printError(line);
            throw;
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

} // namespace

int main(int argc, char** argv) {
    // A file size limit makes writes fail as a full disk does; a stop signal leaves no temporary behind.
    rtl::InstallTerminationCleanup("Sarnic");
    bool batch = false;
    std::optional<std::string> dir;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--batch") == 0) {
            batch = true;
        } else if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "Sarnic: unknown argument \"%s\"\n%s", argv[i], kUsage);
            return 2;
        }
    }
    if (dir && !batch) {
        std::fprintf(stderr, "Sarnic: --dir needs --batch; the window always uses the program's folder\n");
        return 2;
    }
    if (batch)
        return runBatch(dir);

    // Qt would abort without a display; say what works instead.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Sarnic: no display for the window; \"Sarnic --batch\" works without one\n%s",
                     kUsage);
        return 2;
    }
    return openWindow(argc, argv);
}
