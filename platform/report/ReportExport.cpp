/*
 * Exports the pages of a prepared report as one PDF or as BMP, JPEG or PNG image files, and works
 * out which pages and file names an export covers. PageList keeps the chosen pages as runs plus
 * cumulative counts, so indexing is a binary search. parsePageRange builds a PageList from user
 * text, and exportedPages fills in an empty list and drops repeats for images. writePages checks
 * the output path and dpi, then hands off to exportPdf (through writePdf) or exportImages. Both
 * write through FileSetDevice into a single rtl::AtomicFileSet, which is committed only after
 * every page has finished. printSheetSize and printPageOn place a page on a printed sheet.
 */
#include "report/ReportExport.h"

#include "report/Fp3Xml.h"
#include "report/PngWriter.h"
#include "report/PreparedReport.h"

#include "qttext/QtText.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include <QIODevice>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>
#include <map>
#include <new>

namespace report {

namespace {

// Pixels of one exported image: 400 MB of RGB32, an A4 page at about 1000 dpi.
constexpr qint64 kMaxImagePixels = qint64(100) * 1000 * 1000;
// The largest side the JPEG format can record.
constexpr int kMaxJpegSide = 65500;

// The path is passed through GBK conversion only so it can be named in the message. The function
// never returns, so callers use it as their failure branch.
[[noreturn]] void cannotCreate(const std::filesystem::path& file, const QString& why) {
    throw rtl::EFCreateError(rtl::FormatMessage("Cannot create file \"%s\". %s",
                                                {rtl::GbkPathFromNative(file), vcl::FromQString(why)}));
}

// Adds the file to the set by its native name; the GBK text only names it in errors.
int addToSet(rtl::AtomicFileSet& set, const std::filesystem::path& file) {
    // The returned index is what FileSetDevice later passes to every Write on this file.
    return set.Add(file, rtl::GbkPathFromNative(file));
}

// Output of Qt's writers into a file of the set. The file layer's error is kept and raised once the
// writer gives up, so the message names the file and the system's reason.
class FileSetDevice : public QIODevice {
public:
    // The device opens itself write-only so a Qt writer can use it at once. Reporting it as
    // sequential tells Qt's writers it cannot seek.
    FileSetDevice(rtl::AtomicFileSet& set, int index) : m_set(set), m_index(index) { open(WriteOnly); }
    bool isSequential() const override { return true; }
    // Callers run this after a writer gives up, so the file layer's own error wins over the
    // writer's generic failure.
    void raiseError() const {
        if (m_error)
            std::rethrow_exception(m_error);
    }

    // The PDF writer keeps page sizes in whole points; the label's exact size (in points) is put in its
    // place as each page's MediaBox passes, padded to the same width so no offset in the file moves.
    void expectMediaBox(QSizeF points) { m_mediaBoxes.push_back(points); }

protected:
    // Reading always fails because the device only writes.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        // Once a write has failed, every later write returns -1 without touching the set, so only
        // the first error is kept.
        if (m_error)
            return -1;
        try {
            std::string_view bytes(data, std::size_t(size));
            std::string patched;
            // A chunk is patched only while sizes are still queued and the whole key appears in
            // it. Each patch takes the oldest queued size, in page order.
            if (!m_mediaBoxes.empty() && bytes.find("/MediaBox [0 0 ") != std::string_view::npos) {
                patched = exactMediaBox(bytes);
                bytes = patched;
            }
            m_set.Write(m_index, bytes);
            return size;
        } catch (...) {
            // The exception is stored instead of being let out through Qt's writer code. Returning
            // -1 makes the writer report the failure.
            m_error = std::current_exception();
            return -1;
        }
    }

private:
    std::string exactMediaBox(std::string_view bytes) {
        std::string out(bytes);
        const std::string_view key = "/MediaBox [0 0 ";
        std::size_t at = out.find(key);
        // w..space holds the width field and h..close holds the height field, both taken from the
        // text after the key.
        std::size_t w = at + key.size(), space = out.find(' ', w), h = space + 1, close = out.find(']', h);
        if (space == std::string::npos || close == std::string::npos)
            return out;
        const QSizeF exact = m_mediaBoxes.front();
        m_mediaBoxes.pop_front();
        // The value is right-aligned in the old field's width. For example, 100.123456 in an
        // 8-character field first gives "100.123456" (10 characters); the retry with 6-2=4
        // decimals gives "100.1235", which fits.
        auto fitted = [](double value, std::size_t width) {
            std::string text = QByteArray::number(value, 'f', 6).toStdString();
            if (text.size() > width)
                text =
                    QByteArray::number(value, 'f', int(std::max<std::size_t>(1, 6 - (text.size() - width))))
                        .toStdString();
            // An empty result means even one decimal will not fit, and the chunk is then left
            // unpatched.
            return text.size() > width ? std::string() : std::string(width - text.size(), ' ') + text;
        };
        std::string newW = fitted(exact.width(), space - w), newH = fitted(exact.height(), close - h);
        if (newW.empty() || newH.empty())
            return out;
        // Both new fields are padded to the old width, so the chunk keeps its length and no later
        // offset in the PDF moves.
        out.replace(h, close - h, newH);
        out.replace(w, space - w, newW);
        return out;
    }

    rtl::AtomicFileSet& m_set;
    int m_index;
    std::exception_ptr m_error;
    // One exact size per page, queued by sheetOf in the order the pages are set.
    std::deque<QSizeF> m_mediaBoxes;
};

} // namespace

std::shared_ptr<const Page> exportedPage(const PreparedReport& report, int index, const Page* previous,
                                         const ExportOptions& options) {
    // Any exception other than EMissingSourcePage propagates to the caller.
    try {
        auto page = report.page(index);
        // A null page means the index is out of range. The message counts pages from 1.
        if (!page)
            detail::fail(-1, "页码 %d 超出范围（共 %d 页）",
                         {std::to_string(index + 1), std::to_string(report.pageCount())});
        return page;
    } catch (const EMissingSourcePage& e) {
        // The report has recorded the page as not drawn.
        auto blank = std::make_shared<Page>();
        blank->index = index;
        // Without a previous page, the blank page keeps Page's default paper size and orientation.
        if (previous) {
            blank->paperWidth = previous->paperWidth;
            blank->paperHeight = previous->paperHeight;
            blank->orientation = previous->orientation;
        }
        if (options.warn)
            options.warn(QStringLiteral("警告：%1，已导出为空白页").arg(vcl::ToQString(e.Message())));
        return blank;
    }
}

std::optional<ExportFormat> exportFormatFromName(const QString& name) {
    // The name is lowered first, so matching ignores case. Any other name gives nullopt.
    QString n = name.toLower();
    if (n == QLatin1String("bmp"))
        return ExportFormat::Bmp;
    if (n == QLatin1String("jpg") || n == QLatin1String("jpeg"))
        return ExportFormat::Jpeg;
    if (n == QLatin1String("png"))
        return ExportFormat::Png;
    if (n == QLatin1String("pdf"))
        return ExportFormat::Pdf;
    return std::nullopt;
}

PageList::PageList(std::initializer_list<int> pages) {
    // Each page is appended as a one-page run, and append merges consecutive pages, so {3,4,5,8}
    // becomes the runs 3-5 and 8-8.
    for (int page : pages)
        append(page, page);
}

PageList::PageList(const std::vector<int>& pages) {
    for (int page : pages)
        append(page, page);
}

PageList PageList::all(int pageCount) {
    PageList list;
    // A pageCount of zero or less gives last < first, which yields an empty list.
    list.append(0, pageCount - 1);
    return list;
}

void PageList::append(int first, int last) {
    if (last < first)
        return;
    // A run is merged only when it starts right after the previous one ends. append(0,2) then
    // append(3,4) gives one run 0-4 with m_ends {5}. A following append(1,1) is a repeat, so it
    // becomes a new run with m_ends {5,6}.
    if (!m_runs.empty() && m_runs.back().last + 1 == first) {
        m_runs.back().last = last;
        m_ends.back() += std::size_t(last - first) + 1;
    } else {
        m_runs.push_back({first, last});
        m_ends.push_back(m_count + std::size_t(last - first) + 1);
    }
    m_count += std::size_t(last - first) + 1;
}

int PageList::operator[](std::size_t i) const {
    // The run is the first one whose cumulative end exceeds i. With m_ends {5,6}, i=5 falls in run
    // 1 at offset 0. There is no bounds check, so i must be below size().
    std::size_t run = std::size_t(std::upper_bound(m_ends.begin(), m_ends.end(), i) - m_ends.begin());
    std::size_t start = run == 0 ? 0 : m_ends[run - 1];
    return m_runs[run].first + int(i - start);
}

PageList PageList::distinct() const {
    // Pages already taken, as disjoint runs by first page.
    std::map<int, int> taken;
    PageList out;
    // Each run emits only the pages not yet taken and is then merged into taken. For the runs 0-4
    // and 2-7, the first emits 0-4 and the second emits only 5-7, which append joins into 0-7.
    for (Run run : m_runs) {
        int from = run.first;
        auto it = taken.upper_bound(from);
        // A taken interval covering the run's start moves from past it.
        if (it != taken.begin() && std::prev(it)->second >= from)
            from = std::prev(it)->second + 1;
        while (from <= run.last) {
            it = taken.lower_bound(from);
            // The gap before the next taken interval at or after from is emitted.
            int to = it == taken.end() ? run.last : std::min(run.last, it->first - 1);
            if (to >= from)
                out.append(from, to);
            // The loop stops when nothing more is taken or the blocking interval reaches past the
            // run's end.
            if (it == taken.end() || it->second >= run.last)
                break;
            from = it->second + 1;
        }
        // Merge the run into what is taken.
        int lo = run.first, hi = run.last;
        it = taken.upper_bound(lo);
        // The merge steps back to a predecessor that overlaps or touches lo, then absorbs every
        // interval starting by hi+1. This keeps taken disjoint and non-adjacent.
        if (it != taken.begin() && std::prev(it)->second + 1 >= lo)
            --it;
        while (it != taken.end() && it->first <= hi + 1) {
            lo = std::min(lo, it->first);
            hi = std::max(hi, it->second);
            it = taken.erase(it);
        }
        taken.emplace(lo, hi);
    }
    return out;
}

std::vector<int> PageList::toVector() const {
    std::vector<int> pages;
    // m_count is exactly the number of pages pushed, so the vector never reallocates.
    pages.reserve(m_count);
    for (Run run : m_runs)
        for (int page = run.first; page <= run.last; ++page)
            pages.push_back(page);
    return pages;
}

std::optional<PageList> parsePageRange(const QString& text, int pageCount, QString* error) {
    auto bad = [&](const QString& why) -> std::optional<PageList> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    PageList pages;
    // Empty pieces such as ",," or a trailing comma are skipped. An all-empty text counts as no
    // range.
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return bad(QStringLiteral("页码范围为空"));
    for (QString part : parts) {
        part = part.trimmed();
        int dash = int(part.indexOf(QLatin1Char('-')));
        bool ok1 = true, ok2 = true, bothEnds = false;
        int first, last;
        // A piece without a dash is one page. With a dash, a missing left end means 1 and a
        // missing right end means pageCount, so "-" is every page and "8-" runs to the end.
        if (dash < 0) {
            first = last = part.toInt(&ok1);
        } else {
            QString a = part.left(dash).trimmed(), b = part.mid(dash + 1).trimmed();
            bothEnds = !a.isEmpty() && !b.isEmpty();
            first = a.isEmpty() ? 1 : a.toInt(&ok1);
            last = b.isEmpty() ? pageCount : b.toInt(&ok2);
        }
        if (!ok1 || !ok2)
            return bad(QStringLiteral("页码范围“%1”无法识别").arg(part));
        // Only a range with both ends written gets the reversed-range message. "8-" with 5 pages
        // falls through to the out-of-range message.
        if (bothEnds && first > last)
            return bad(QStringLiteral("页码范围“%1”的起始页大于结束页（应写作 %2-%3）")
                           .arg(part)
                           .arg(last)
                           .arg(first));
        if (first < 1 || last > pageCount || first > last)
            return bad(QStringLiteral("页码范围“%1”超出 1 到 %2").arg(part).arg(pageCount));
        // Pages may repeat, but not without end: the work of an export grows with them.
        if (pages.size() + std::size_t(last - first + 1) > std::size_t(pageCount) * 10 + 1000)
            return bad(QStringLiteral("页码范围过长：页面重复太多次"));
        pages.append(first - 1, last - 1);
    }
    return pages;
}

PageList exportedPages(ExportFormat format, const PageList& pages, int pageCount) {
    PageList list = pages.empty() ? PageList::all(pageCount) : pages;
    // A PDF keeps the repeats and the order. Images keep each page once, because each page maps to
    // a single file name.
    return format == ExportFormat::Pdf ? list : list.distinct();
}

bool forEachExportFileName(const std::filesystem::path& output, ExportFormat format, const PageList& pages,
                           int pageCount, const std::function<bool(const std::filesystem::path&)>& visit) {
    PageList list = exportedPages(format, pages, pageCount);
    // Numbered names are used only for several images. A PDF or a single image uses output as
    // given, as exportImages does.
    if (format == ExportFormat::Pdf || list.size() <= 1)
        return visit(output);
    for (PageList::Run run : list.runs())
        for (int index = run.first; index <= run.last; ++index)
            if (!visit(exportFileName(output, index)))
                return false;
    return true;
}

std::filesystem::path exportFileName(const std::filesystem::path& output, int page) {
    // Page 0 of "out/label.png" becomes "out/label_1.png".
    return output.parent_path() /
           (output.stem().string() + "_" + std::to_string(page + 1) + output.extension().string());
}

std::vector<std::filesystem::path> exportFileNames(const std::filesystem::path& output, ExportFormat format,
                                                   const PageList& pages, int pageCount) {
    std::vector<std::filesystem::path> names;
    // The visitor always returns true, so every name is collected.
    forEachExportFileName(output, format, pages, pageCount, [&](const std::filesystem::path& name) {
        names.push_back(name);
        return true;
    });
    return names;
}

namespace {

// One PDF of the pages into the set at `output`, each sheet at its exact size. False when the progress
// callback cancelled it.
bool writePdf(const PreparedReport& report, const std::filesystem::path& output, const PageList& pages,
              const PdfSheets& sheets, rtl::AtomicFileSet& set) {
    // The device is declared before the writer, so it is destroyed after it.
    FileSetDevice device(set, addToSet(set, output));
    QPdfWriter writer(&device);
    writer.setResolution(sheets.dpi);
    writer.setCreator(QStringLiteral("Veltrin"));
    writer.setTitle(sheets.title);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    auto sheetOf = [&](const Page& page) {
        // Millimetres become points at 72 per 25.4 mm, so 100 mm is about 283.46 pt. Each call
        // queues one MediaBox, so sheetOf is called exactly once per page, in order.
        QSizeF points = sheets.sizeMm(page) * 72 / 25.4;
        device.expectMediaBox(points);
        return QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch);
    };
    // The first page is fetched early so its size is set before painting begins.
    auto first = exportedPage(report, pages[0], nullptr, sheets.options);
    writer.setPageSize(sheetOf(*first));
    QPainter painter;
    if (!painter.begin(&writer)) {
        // A stored file error is raised before the generic PDF message, so the system's reason is
        // reported.
        device.raiseError();
        cannotCreate(output, QStringLiteral("无法写入 PDF"));
    }
    std::shared_ptr<const Page> previous;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Page 0 reuses `first`, so it is fetched only once.
        auto page = i == 0 ? first : exportedPage(report, pages[i], previous.get(), sheets.options);
        if (i > 0) {
            // The size is set before newPage so the new page takes it.
            writer.setPageSize(sheetOf(*page));
            writer.newPage();
        }
        sheets.draw(painter, *page);
        previous = page;
        device.raiseError(); // a full disk stops the export at once
        if (sheets.options.progress && !sheets.options.progress(i + 1, pages.size())) {
            painter.end();
            // On cancel the function returns before any Commit, so nothing is replaced.
            return false;
        }
    }
    // end() writes the rest of the PDF. A file error is raised before the result is checked.
    bool ended = painter.end();
    device.raiseError();
    if (!ended)
        cannotCreate(output, QStringLiteral("无法写入 PDF"));
    return true;
}

} // namespace

bool writePdfFile(const PreparedReport& report, const std::filesystem::path& output, const PageList& pages,
                  const PdfSheets& sheets) {
    rtl::AtomicFileSet set;
    // An exception or a cancel skips Commit.
    if (!writePdf(report, output, pages, sheets, set))
        return false;
    set.Commit();
    return true;
}

namespace {

// Both writers return false when the progress callback cancelled them.
bool exportPdf(const PreparedReport& report, const std::filesystem::path& output, const PageList& pages,
               double dpi, const ExportOptions& options, const RenderContext& context,
               rtl::AtomicFileSet& set) {
    PdfSheets sheets;
    // The dpi is rounded to whole dots per inch, as the writer's resolution.
    sheets.dpi = int(std::lround(dpi));
    sheets.title = report.settings().name;
    sheets.sizeMm = [](const Page& page) { return QSizeF(page.paperWidth, page.paperHeight); };
    sheets.draw = [&](QPainter& painter, const Page& page) {
        painter.save();
        // Pages draw in 96-per-inch units, so at 300 dpi the scale is 3.125.
        painter.scale(sheets.dpi / 96.0, sheets.dpi / 96.0);
        renderPage(painter, page, context);
        painter.restore();
    };
    sheets.options = options;
    return writePdf(report, output, pages, sheets, set);
}

// Each file is named as its page comes: a list of millions of names would cost more than the pages.
bool exportImages(const PreparedReport& report, const std::filesystem::path& output, const PageList& pages,
                  double dpi, const ExportOptions& options, const RenderContext& context,
                  rtl::AtomicFileSet& set) {
    // Only BMP or JPEG ever reaches QImageWriter, because PNG goes to writePng.
    const char* format = options.format == ExportFormat::Bmp ? "BMP" : "JPEG"; // PNG has its own writer
    std::shared_ptr<const Page> previous;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The name follows the same rule as forEachExportFileName, so the names listed match the
        // files written.
        const std::filesystem::path file = pages.size() > 1 ? exportFileName(output, pages[i]) : output;
        auto page = exportedPage(report, pages[i], previous.get(), options);
        previous = page;
        QSize size = pageSizeAt(*page, dpi);
        // The product is taken in qint64 so large sides cannot overflow int. For example, 10000 ×
        // 10001 pixels is over the limit and is refused before rendering.
        if (qint64(size.width()) * size.height() > kMaxImagePixels)
            cannotCreate(file, QStringLiteral("第 %1 页在 %2 dpi 下的图像过大（%3 × %4 像素），请降低分辨率")
                                   .arg(pages[i] + 1)
                                   .arg(dpi)
                                   .arg(size.width())
                                   .arg(size.height()));
        if (options.format == ExportFormat::Jpeg && std::max(size.width(), size.height()) > kMaxJpegSide)
            cannotCreate(file,
                         QStringLiteral("JPEG 图像的边长不能超过 %1 像素（第 %2 页为 %3 × %4），请降低分辨率")
                             .arg(kMaxJpegSide)
                             .arg(pages[i] + 1)
                             .arg(size.width())
                             .arg(size.height()));
        QImage image = renderPageImage(*page, dpi, context);
        // A null image means rendering could not produce the page.
        if (image.isNull())
            cannotCreate(file, QStringLiteral("页面图像过大"));
        // The file is registered only after the checks and rendering succeed, so a refused page
        // adds no file to the set.
        FileSetDevice device(set, addToSet(set, file));
        if (options.format == ExportFormat::Png) {
            const bool ok = writePng(image, device);
            // The device's error is raised before the generic PNG message, so the system's reason
            // wins.
            device.raiseError();
            if (!ok)
                cannotCreate(file, QStringLiteral("无法写入 PNG 图像"));
        } else {
            QImageWriter imageWriter(&device, format);
            if (options.format == ExportFormat::Jpeg)
                imageWriter.setQuality(options.jpegQuality);
            bool ok = imageWriter.write(image);
            device.raiseError();
            if (!ok)
                cannotCreate(file, imageWriter.errorString());
        }
        // Progress is reported only after the page's file is written.
        if (options.progress && !options.progress(i + 1, pages.size()))
            return false;
    }
    return true;
}

} // namespace

std::vector<std::filesystem::path>
exportPages(const PreparedReport& report, const std::filesystem::path& output, const ExportOptions& options) {
    if (!writePages(report, output, options))
        return {};
    // The names are recomputed from the same inputs, so they match the files written. A cancelled
    // export returns an empty list.
    return exportFileNames(output, options.format, options.pages, report.pageCount());
}

bool writePages(const PreparedReport& report, const std::filesystem::path& output,
                const ExportOptions& options) {
    const PageList pages = exportedPages(options.format, options.pages, report.pageCount());
    if (pages.empty())
        detail::fail(-1, "没有可导出的页面");
    std::error_code ec;
    // An empty filename catches paths ending in a separator. The error_code form keeps a missing
    // path from throwing.
    if (output.filename().empty() || std::filesystem::is_directory(output, ec))
        cannotCreate(output, QStringLiteral("这是一个文件夹，请给出输出文件的名称（例如 标签.png）"));
    // NaN or infinite dpi becomes 300, and other values are held to 10..2400, so 5000 becomes
    // 2400.
    double dpi = std::isfinite(options.dpi) ? std::clamp(options.dpi, 10.0, 2400.0) : 300.0;
    RenderContext context;
    context.report = &report;
    context.totalPages = report.pageCount();
    context.target = RenderTarget::Export;
    try {
        // Nothing replaces a target before every file is on disk.
        rtl::AtomicFileSet set;
        const bool finished = options.format == ExportFormat::Pdf
                                  ? exportPdf(report, output, pages, dpi, options, context, set)
                                  : exportImages(report, output, pages, dpi, options, context, set);
        if (!finished)
            return false; // cancelled: the set goes without replacing anything
        set.Commit();
    } catch (const std::bad_alloc&) {
        detail::fail(-1, "内存不足，无法完成导出");
    }
    return true;
}

namespace {
// True when the layout asks for the other orientation than the page's own (a square page never turns).
bool turnedOnSheet(const Page& page, const PrintLayout& layout) {
    // AsPage matches neither condition below, so it never turns a page.
    if (page.paperWidth == page.paperHeight)
        return false;
    bool landscape = page.paperWidth > page.paperHeight;
    return (layout.orientation == PrintLayout::Orientation::Portrait && landscape) ||
           (layout.orientation == PrintLayout::Orientation::Landscape && !landscape);
}
} // namespace

QSizeF printSheetSize(const Page& page, const PrintLayout& layout) {
    QSizeF size(page.paperWidth, page.paperHeight);
    if (turnedOnSheet(page, layout))
        size.transpose();
    // A 100×50 mm page under Portrait with 5 mm margins on every side is turned to 50×100 and
    // grows to 60×110.
    return size.grownBy(layout.margins);
}

void printPageOn(QPainter& painter, const Page& page, const RenderContext& context,
                 const PrintLayout& layout) {
    QPaintDevice* device = painter.device();
    // A 300×600 dpi device gives the scales 3.125 and 6.25. Without a device the scale stays 1.
    double sx = device ? device->logicalDpiX() / 96.0 : 1, sy = device ? device->logicalDpiY() / 96.0 : 1;
    bool turned = turnedOnSheet(page, layout);
    painter.save();
    painter.scale(sx, sy);
    // The scale is applied first, so the margins are given in page pixels, converted from
    // millimetres.
    painter.translate(layout.margins.left() * kPxPerMm, layout.margins.top() * kPxPerMm);
    if (turned) { // a quarter turn clockwise: the page's top edge runs down the sheet's right side
        // Rotating 90° maps (x,y) to (-y,x), and the translation by heightPx shifts that to
        // (heightPx-y, x). The page's top-left corner therefore lands at the sheet area's
        // top-right.
        painter.translate(page.heightPx(), 0);
        painter.rotate(90);
    }
    renderPage(painter, page, context);
    painter.restore();
}

} // namespace report
