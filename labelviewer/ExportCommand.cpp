#include "ExportCommand.h"

#include "Fp3Xml.h"
#include "OutputGuard.h"
#include "PreparedReport.h"
#include "ReportExport.h"

#include <Files.h>
#include <QFileInfo>
#include <cmath>
#include <filesystem>
#include <new>

namespace veltrin {

namespace {

const char* const kUsage =
    "用法：Veltrin --export 格式 [--dpi 分辨率] [--pages 页码范围] [--max-xml-mb 上限] 标签文件 输出文件\n"
    "  格式：pdf、png、bmp、jpg；分辨率默认 300；页码范围如 1-3,5（默认全部页）；\n"
    "  上限：标签文件（解压后）最多读取的 MB 数，默认 512";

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
    QString formatName, dpiText = QStringLiteral("300"), range, limitText;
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
        } else if (a == QLatin1String("--max-xml-mb")) {
            if (!value(limitText))
                return usage(QStringLiteral("--max-xml-mb 后缺少上限"));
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
    if (!ok || !std::isfinite(dpi) || dpi < 10 || dpi > 2400)
        return usage(QStringLiteral("分辨率无效：%1（应为 10 到 2400 之间的数字）").arg(dpiText));
    report::ReadLimits limits;
    if (!limitText.isEmpty()) {
        qlonglong mb = limitText.toLongLong(&ok);
        if (!ok || mb < 1 || mb > 4096)
            return usage(QStringLiteral("上限无效：%1（应为 1 到 4096 之间的整数，单位 MB）").arg(limitText));
        limits.maxDecompressedBytes = std::size_t(mb) << 20;
    }
    if (positional.size() != 2)
        return usage(QStringLiteral("需要一个标签文件和一个输出文件"));
    const QString& input = positional[0];
    const QString& output = positional[1];
    auto fail = [&](const QString& message) {
        err << message << '\n';
        err.flush();
        return 1;
    };
    const QFileInfo inputInfo(input);
    if (inputInfo.isDir())
        return fail(QStringLiteral("%1 是文件夹，不是标签文件").arg(input));
    if (!inputInfo.exists())
        return fail(QStringLiteral("标签文件不存在：%1").arg(input));
    try {
        const rtl::AnsiString inputName = report::detail::toGbk(input);
        if (rtl::NativePath(inputName) != toPath(input))
            return fail(
                QStringLiteral("无法打开标签文件 %1：文件名含有无法用 GBK 表示的字符或反斜杠").arg(input));
        auto file = report::PreparedReport::openFile(inputName, limits);
        if (file->pageCount() == 0)
            return fail(QStringLiteral("标签文件 %1 中没有页面").arg(input));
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
        // Writing over the label file would lose it: it is the one thing the export must not touch.
        if (auto own =
                report::exportTargetThatIsSource(toPath(input), toPath(output), options, file->pageCount()))
            return usage(report::overwritesSourceMessage(*own));
        options.warn = [&](const QString& warning) {
            err << warning << '\n';
            err.flush();
        };
        const auto written = report::exportPages(*file, toPath(output), options);
        for (const auto& path : written)
            out << QString::fromStdString(path.string()) << '\n';
        out.flush();
        return 0;
    } catch (const rtl::Exception& e) {
        err << QStringLiteral("无法导出标签文件 %1：%2").arg(input, fromGbk(e.Message())) << '\n';
    } catch (const std::bad_alloc&) {
        err << QStringLiteral("无法导出标签文件 %1：内存不足").arg(input) << '\n';
    } catch (const std::exception& e) {
        err << QStringLiteral("无法导出标签文件 %1：%2").arg(input, QString::fromLocal8Bit(e.what())) << '\n';
    }
    err.flush();
    return 1;
}

} // namespace veltrin
