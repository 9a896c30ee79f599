// Sarnic: the material generator. With no arguments it opens its window on the catalogue beside the
// executable. "--batch" does the search and the create button's work without a window, for scripts and
// servers; "--dir <folder>" then takes the catalogue from another folder.
#include "Exceptions.h"
#include "Files.h"
#include "GbkText.h"
#include "Handlers.h"
#include "Hooks.h"
#include "IniFile.h"
#include "MaterialCatalogue.h"
#include "QtDialogs.h"
#include "materialmain.h"

#include <QApplication>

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
        // What cannot be written is named, not silently dropped; the rest is still written.
        for (const std::string& name : catalogue->LeftOut())
            std::fprintf(stderr,
                         "Sarnic: left out \"%s\": its name has characters the system's code page (GBK) "
                         "cannot hold, or a backslash\n",
                         name.c_str());
        try {
            catalogue->WriteAllCategoryInis();
            catalogue->SaveMaterialFile();
        } catch (const materialmain::ELinkedFile& e) {
            throw rtl::Exception(e.Message() + ": it is a symbolic link, and nothing is written through one");
        } catch (const rtl::EIniFileException&) {
            throw;
        } catch (const rtl::Exception& e) {
            // Name the file: the system's write errors say only what went wrong.
            throw rtl::Exception(catalogue->MaterialFileName() + ": " + e.Message());
        }
        std::printf("%s\n", catalogue->MaterialFilePath().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Sarnic: %s\n", rtl::GbkToUtf8(vcl::ErrorBoxText(e)).c_str());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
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
    QApplication app(argc, argv);
    rtl::SetApplicationTitle("Sarnic");
    vcl::InstallQtHooks();
    materialmain::Tfmaterialmain form;
    materialmain::fmaterialmain = &form;
    form.show();
    return app.exec();
}
