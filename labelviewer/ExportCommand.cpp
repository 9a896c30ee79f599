/*
 * Parses the headless export command line, checks each argument, then opens the label file, writes
 * the chosen pages and prints the names of the files written. readArguments fills an Arguments
 * record through the member pointers in kOptions. runExportCommand checks the format, resolution,
 * read limit, file count and output, then opens the file, parses the page range and writes.
 * Argument faults leave through usage with status 2, read or write faults through fail or the
 * catch blocks with status 1. Warnings the reader gathered are printed before any closing error.
 */
#include "ExportCommand.h"

#include "report/OutputGuard.h"
#include "report/PreparedReport.h"
#include "report/ReportExport.h"

#include "qttext/QtText.h"
#include "rtl/CommandLine.h"
#include "rtl/GbkText.h"
#include <QFileInfo>
#include <cmath>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace veltrin {

namespace {

// Printed after every argument problem; the exit statuses it lists are the ones runExportCommand
// returns.
const char* const kUsage =
    "用法：Veltrin --export 格式 [--dpi 分辨率] [--pages 页码范围] [--max-xml-mb 上限] 标签文件 输出文件\n"
    "  格式：pdf、png、bmp、jpg；分辨率默认 300；页码范围如 1-3,5（默认全部页）；\n"
    "  上限：标签文件（解压后）最多读取的 MB 数，默认 512\n"
    "  退出状态：0 成功；1 无法读取或写入；2 参数有误；3 已写出，但有对象未能画出（见错误输出）";

// Used for rtl exception messages, which are GBK bytes; going through UTF-8 lets Qt decode them
// without the local code page.
QString fromGbk(const std::string& gbk) {
    const std::string utf8 = rtl::GbkToUtf8(gbk);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::filesystem::path toPath(const QString& s) {
    return vcl::NativeFilePath(s);
}

// dpi starts as "300", so a command without --dpi still passes the range check; an empty maxXmlMb
// keeps the reader's default limit.
struct Arguments {
    QString format, dpi = QStringLiteral("300"), pages, maxXmlMb;
    QStringList positional;
};

// The options that take a value, and what is said when the value is missing.
struct Option {
    const char* name;
    // A member pointer, so the single lambda in readArguments can write whichever field the option
    // names.
    QString Arguments::*target;
    const char* missing;
};
// Every entry takes a value. readArguments builds its option list in this same order, and its
// index arithmetic relies on that.
const Option kOptions[] = {
    {"--export", &Arguments::format, "缺少导出格式"},
    {"--dpi", &Arguments::dpi, "--dpi 后缺少分辨率"},
    {"--pages", &Arguments::pages, "--pages 后缺少页码范围"},
    {"--max-xml-mb", &Arguments::maxXmlMb, "--max-xml-mb 后缺少上限"},
};

// Reads the arguments; returns the problem, empty when there is none.
QString readArguments(const QStringList& arguments, Arguments& parsed) {
    std::vector<rtl::CommandOption> options;
    for (const Option& o : kOptions)
        options.push_back({o.name, true, [&parsed, &o](const std::string& value) {
                               parsed.*(o.target) = QString::fromStdString(value);
                               return true;
                           }});
    std::vector<std::string> words, positional;
    for (const QString& a : arguments)
        words.push_back(a.toStdString());
    const rtl::CommandLineRead read = rtl::ReadCommandLine(options, words, &positional);
    for (const std::string& p : positional)
        parsed.positional << QString::fromStdString(p);
    switch (read.stop) {
    case rtl::CommandLineRead::Stop::MissingValue:
        // read.option points into options, and its offset is the index of the matching kOptions
        // entry: a trailing "--pages" with no value gives offset 2 and that entry's message.
        return QString::fromUtf8(kOptions[read.option - options.data()].missing);
    case rtl::CommandLineRead::Stop::Unknown:
        return QStringLiteral("未知的选项：%1").arg(QString::fromStdString(read.argument));
    // Any other stop counts as no problem; the number of positional words is checked by the
    // caller.
    default:
        return {};
    }
}

} // namespace

// Matches only the exact word, so "--export=pdf" does not select the export.
bool isExportCommand(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--export"));
}

int runExportCommand(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    // Prints the problem followed by the full usage text, and always gives status 2.
    auto usage = [&](const QString& problem) {
        err << problem << '\n' << QString::fromUtf8(kUsage) << '\n';
        err.flush();
        return 2;
    };
    Arguments args;
    if (QString problem = readArguments(arguments, args); !problem.isEmpty())
        return usage(problem);
    auto format = report::exportFormatFromName(args.format);
    if (!format)
        return usage(QStringLiteral("不支持的导出格式：%1").arg(args.format));
    bool ok = false;
    double dpi = args.dpi.toDouble(&ok);
    // NaN compares false against both bounds, so isfinite is what rejects it; 9600 fails the upper
    // bound.
    if (!ok || !std::isfinite(dpi) || dpi < 10 || dpi > 2400)
        return usage(QStringLiteral("分辨率无效：%1（应为 10 到 2400 之间的数字）").arg(args.dpi));
    report::ReadLimits limits;
    if (!args.maxXmlMb.isEmpty()) {
        qlonglong mb = args.maxXmlMb.toLongLong(&ok);
        if (!ok || mb < 1 || mb > 4096)
            return usage(
                QStringLiteral("上限无效：%1（应为 1 到 4096 之间的整数，单位 MB）").arg(args.maxXmlMb));
        // Converts MB to bytes: 512 gives 536,870,912.
        limits.maxDecompressedBytes = std::size_t(mb) << 20;
    }
    if (args.positional.size() != 2)
        return usage(QStringLiteral("需要一个标签文件和一个输出文件"));
    const QString& input = args.positional[0];
    const QString& output = args.positional[1];
    // A folder (or a name ending in a separator) would give files named "_1", "_2" ... without a name.
    if (output.endsWith(QLatin1Char('/')) || QFileInfo(output).isDir())
        return usage(QStringLiteral("输出 %1 是文件夹，请给出输出文件的名称（例如 %2）")
                         .arg(output, QStringLiteral("标签.") + args.format.toLower()));
    // Unlike usage, prints only the message, and gives status 1.
    auto fail = [&](const QString& message) {
        err << message << '\n';
        err.flush();
        return 1;
    };
    // Checked before opening, so a folder or a missing file gets its own message instead of the
    // reader's exception.
    const QFileInfo inputInfo(input);
    if (inputInfo.isDir())
        return fail(QStringLiteral("%1 是文件夹，不是标签文件").arg(input));
    if (!inputInfo.exists())
        return fail(QStringLiteral("标签文件不存在：%1").arg(input));
    std::shared_ptr<report::PreparedReport> file;
    // What the reader and renderer met that did not stop them, with its page.
    auto reportProblems = [&] {
        if (!file)
            return;
        for (const QString& warning : file->warnings())
            err << QStringLiteral("警告：") << warning << '\n';
        err.flush();
    };
    try {
        file = report::PreparedReport::open(toPath(input), limits);
        if (file->pageCount() == 0)
            return fail(QStringLiteral("标签文件 %1 中没有页面").arg(input));
        report::ExportOptions options;
        options.format = *format;
        options.dpi = dpi;
        if (!args.pages.isEmpty()) {
            QString problem;
            // Needs the page count, so it can only run after the file is open; a bad range is
            // still an argument error with status 2.
            auto pages = report::parsePageRange(args.pages, file->pageCount(), &problem);
            if (!pages)
                return usage(problem);
            options.pages = std::move(*pages);
        }
        // Writing over the label file would lose it: it is the one thing the export must not touch.
        if (auto own =
                report::exportTargetThatIsSource(toPath(input), toPath(output), options, file->pageCount()))
            return usage(report::overwritesSourceMessage(*own));
        // The names are listed only when writePages reports success, from the same naming the
        // export uses for the chosen pages.
        if (report::writePages(*file, toPath(output), options))
            report::forEachExportFileName(toPath(output), options.format, options.pages, file->pageCount(),
                                          [&](const std::filesystem::path& path) {
                                              out << vcl::FilePathText(path) << '\n';
                                              return true;
                                          });
        out.flush();
        reportProblems();
        // 3 means the files were written but some object was not drawn.
        return file->somethingNotDrawn() ? 3 : 0;
    } catch (const rtl::Exception& e) {
        reportProblems();
        err << QStringLiteral("无法导出标签文件 %1：%2").arg(input, fromGbk(e.Message())) << '\n';
    } catch (const std::bad_alloc&) {
        err << QStringLiteral("无法导出标签文件 %1：内存不足").arg(input) << '\n';
    } catch (const std::exception& e) {
        err << QStringLiteral("无法导出标签文件 %1：%2").arg(input, QString::fromLocal8Bit(e.what())) << '\n';
    }
    // Every caught failure ends here with status 1.
    err.flush();
    return 1;
}

} // namespace veltrin
