// The command-line export as a program without a window runs it: drawing and files under a QGuiApplication.
// Built from the export library alone, it must load neither the widget module nor the print support, so the
// report engine never again pulls in either.
#include "ExportCommand.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <vector>

namespace {

QString fixture(const char* name) {
    const char* source = std::getenv("QUORL_SOURCE_DIR");
    const std::filesystem::path root =
        source ? std::filesystem::path(source) : std::filesystem::current_path();
    return QString::fromStdString((root / "platform" / "report" / "tests" / "data" / name).string());
}

std::vector<std::string> loadedObjects() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

TEST(HeadlessExport, LoadsNeitherWidgetsNorPrintSupport) {
    int argc = 1;
    char program[] = "HeadlessExportTest";
    char* argv[] = {program, nullptr};
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    for (const QString& format : {QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg")}) {
        QString out, err;
        QTextStream o(&out), e(&err);
        const int code =
            veltrin::runExportCommand({QStringLiteral("--export"), format, fixture("b-three-labels.fp3"),
                                       dir.filePath("label." + format)},
                                      o, e);
        EXPECT_EQ(code, 0) << format.toStdString() << ": " << err.toStdString();
    }
    const std::vector<std::string> loaded = loadedObjects();
    for (const std::string& name : loaded) {
        EXPECT_EQ(name.find("libQt6Widgets"), std::string::npos) << name;
        EXPECT_EQ(name.find("libQt6PrintSupport"), std::string::npos) << name;
    }
    // The check sees the toolkit at all: the GUI module is there.
    EXPECT_TRUE(std::any_of(loaded.begin(), loaded.end(), [](const std::string& name) {
        return name.find("libQt6Gui") != std::string::npos;
    }));
}

} // namespace
