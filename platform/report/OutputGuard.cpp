/*
 * Finds whether any file an export would write is the label file it was made from, and words the
 * message for that case. `exportTargetThatIsSource` walks the export's file names and tests each
 * against the source with `sameFile`, which compares what the names lead to on disk rather than
 * their text.
 */
#include "report/OutputGuard.h"

#include "qttext/QtText.h"

namespace report {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // Any error, such as a path that does not exist, leaves `ec` set and counts as different
    // files.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

std::optional<std::filesystem::path> exportTargetThatIsSource(const std::filesystem::path& source,
                                                              const std::filesystem::path& output,
                                                              const ExportOptions& options, int pageCount) {
    // With no source path there is no label file to protect.
    if (source.empty())
        return std::nullopt;
    std::optional<std::filesystem::path> found;
    forEachExportFileName(output, options.format, options.pages, pageCount,
                          [&](const std::filesystem::path& target) {
                              if (sameFile(target, source))
                                  found = target;
                              // The return value is `!found`: true while nothing has matched,
                              // false from the first match on.
                              return !found;
                          });
    return found;
}

QString overwritesSourceMessage(const std::filesystem::path& target) {
    return QStringLiteral("输出文件 %1 就是标签文件本身，请另选输出文件").arg(vcl::FilePathText(target));
}

} // namespace report
