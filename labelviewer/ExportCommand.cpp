#include "ExportCommand.h"

#include "Fp3Xml.h"
#include "PreparedReport.h"
#include "ReportExport.h"

#include <filesystem>

namespace veltrin {

namespace {

const char* const kUsage = "用法：Veltrin --export 格式 [--dpi 分辨率] [--pages 页码范围] 标签文件 输出文件\n"
                           "  格式：pdf、png、bmp、jpg；分辨率默认 300；页码范围如 1-3,5（默认全部页）";

QString fromGbk(const std::string& gbk) {
    return report::detail::decodeGbk(gbk);
}

std::filesystem::path toPath(const QString& s) {
    return std::filesystem::path(s.toStdString());
}

} // namespace

bool isExportCommand(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--export"));
}

int runExportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    auto usage = [&](const QString& problem) {
        err << problem << '\n' << QString::fromUtf8(kUsage) << '\n';
        err.flush();
        return 2;
    };
    QString formatName, dpiText = QStringLiteral("300"), range;
    QStringList positional;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&](QString& target) {
            if (i + 1 >= arguments.size())
                return false;
            target = arguments[++i];
            return true;
        };
        if (a == QLatin1String("--export")) {
            if (!value(formatName))
                return usage(QStringLiteral("缺少导出格式"));
        } else if (a == QLatin1String("--dpi")) {
            if (!value(dpiText))
                return usage(QStringLiteral("--dpi 后缺少分辨率"));
        } else if (a == QLatin1String("--pages")) {
            if (!value(range))
                return usage(QStringLiteral("--pages 后缺少页码范围"));
        } else if (a.startsWith(QLatin1String("--"))) {
            return usage(QStringLiteral("未知的选项：%1").arg(a));
        } else {
            positional << a;
        }
    }
    auto format = report::exportFormatFromName(formatName);
    if (!format)
        return usage(QStringLiteral("不支持的导出格式：%1").arg(formatName));
    bool ok = false;
    double dpi = dpiText.toDouble(&ok);
    if (!ok || dpi < 10 || dpi > 2400)
        return usage(QStringLiteral("分辨率无效：%1（应为 10 到 2400 之间的数字）").arg(dpiText));
    if (positional.size() != 2)
        return usage(QStringLiteral("需要一个标签文件和一个输出文件"));
    const QString& input = positional[0];
    const QString& output = positional[1];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(toPath(input), ec)) {
        err << QStringLiteral("标签文件不存在：%1").arg(input) << '\n';
        err.flush();
        return 1;
    }
    try {
        auto file = report::PreparedReport::open(toPath(input));
        if (file->pageCount() == 0) {
            err << QStringLiteral("标签文件 %1 中没有页面").arg(input) << '\n';
            err.flush();
            return 1;
        }
        report::ExportOptions options;
        options.format = *format;
        options.dpi = dpi;
        if (!range.isEmpty()) {
            QString problem;
            auto pages = report::parsePageRange(range, file->pageCount(), &problem);
            if (!pages)
                return usage(problem);
            options.pages = *pages;
        }
        const auto written = report::exportPages(*file, toPath(output), options);
        for (const auto& path : written)
            out << QString::fromStdString(path.string()) << '\n';
        out.flush();
        return 0;
    } catch (const rtl::Exception& e) {
        err << QStringLiteral("无法导出标签文件 %1：%2").arg(input, fromGbk(e.Message())) << '\n';
    } catch (const std::exception& e) {
        err << QStringLiteral("无法导出标签文件 %1：%2").arg(input, QString::fromLocal8Bit(e.what())) << '\n';
    }
    err.flush();
    return 1;
}

} // namespace veltrin
