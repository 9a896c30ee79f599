// Veltrin: the label viewer. Without arguments it shows its window; with a label file it opens the preview
// on that file; "--export" writes pages as images or PDF without a window.
#include "ExportCommand.h"
#include "Startup.h"
#include "Unit1.h"
#include "preview/Preview.h"
#include "preview/PreviewIcons.h"
#include "report/ExportFonts.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "rtl/Process.h"
#include "rtl/TempFiles.h"
#include "vcl/QtDialogs.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>
#include <optional>

namespace {

const char* const kUsage = "用法：\n"
                           "  Veltrin                 打开标签查看器窗口\n"
                           "  Veltrin 标签文件.fp3     直接预览该标签文件\n"
                           "  Veltrin --export 格式 [--dpi 分辨率] [--pages 页码范围] 标签文件 输出文件\n";

} // namespace

int main(int argc, char** argv) {
    // A file size limit makes writes fail as a full disk does; a stop signal leaves no temporary behind.
    rtl::InstallTerminationCleanup("Veltrin");
    rtl::UseUtf8Console();
    QStringList arguments;
    for (const std::string& argument : rtl::ProcessArguments(argc, argv))
        arguments << QString::fromStdString(argument);
    const bool exporting = veltrin::isExportCommand(arguments);
    if (!exporting) {
        if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0].startsWith(QLatin1Char('-')))) {
            std::fprintf(stderr, "Veltrin：无法识别的参数\n%s", kUsage);
            return 2;
        }
    }
    // Exports run from scripts and services without a display. The window needs one: say so rather than
    // let the toolkit abort.
    if (exporting)
        veltrin::useHeadlessPlatform();
    if (!exporting && !rtl::HasWindowSystem() && !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "Veltrin：没有可用的显示，无法打开窗口；没有显示时可使用命令行导出。\n%s",
                     kUsage);
        return 2;
    }
    if (exporting) {
        // Drawing needs the GUI module only; the widget layer's start-up would be paid for nothing. The fonts
        // are set up before the toolkit first asks for them.
        report::UseExportFontConfiguration();
        QGuiApplication app(argc, argv);
        QTextStream out(stdout), err(stderr);
        return veltrin::runExportCommand(arguments, out, err);
    }
    // What the window will wait for and needs no toolkit starts now, on threads of its own, while the
    // toolkit connects to the display: reading the label file (the preview takes it over; its errors are
    // reported there, as when it reads the file itself), and the font configuration, the system's font
    // list the first text of the window would otherwise wait for (the toolkit then finds it loaded).
    std::optional<report::TfrxBackgroundLoad> preload;
    if (arguments.size() == 1)
        preload.emplace(vcl::NativeFilePath(arguments[0]));
    const std::function<void()> fontsLoaded = veltrin::preloadFontList();
    QApplication app(argc, argv);
    preview::useDrawnToolbarOverflowIcons(); // before any toolbar is made
    fontsLoaded(); // before anything draws text: the toolkit would load the configuration a second time
    // The window's first pictures are drawn meanwhile.
    std::optional<preview::PreparedIcons> icons;
    if (!arguments.isEmpty())
        icons.emplace();

    // The toolkit's own dialogs (file dialog, message box buttons) speak the users' language.
    QTranslator toolkitTexts;
    if (toolkitTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&toolkitTexts);
    rtl::SetApplicationTitle(rtl::Utf8ToGbk("岚川软件标签查看器"));
    vcl::InstallQtHooks();
    QApplication::setWindowIcon(preview::previewIcon(preview::IconKind::Label));
    if (arguments.size() == 1)
        return Unit1::PreviewLabelFile(arguments[0], preload ? &*preload : nullptr);
    Unit1::TForm1 form;
    Unit1::Form1 = &form;
    form.show();
    return app.exec();
}
