// Veltrin: the label viewer. Until its window is built, the program offers the headless export only.
#include "ExportCommand.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    bool exporting = veltrin::isExportCommand(arguments);
    // Exports run from scripts and services without a display; without a display there is nothing but
    // the usage text to show either.
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if ((exporting || !hasDisplay) && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    if (exporting)
        return veltrin::runExportCommand(arguments, out, err);
    err << QStringLiteral("本程序的窗口尚未提供；请使用命令行导出：") << '\n'
        << QStringLiteral("Veltrin --export 格式 [--dpi 分辨率] [--pages 页码范围] 标签文件 输出文件")
        << '\n';
    return 2;
}
