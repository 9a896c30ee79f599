#pragma once
// A prepared report read from an .fp3 file. Opening indexes the finished pages; a page's objects are
// parsed when the page is asked for and kept in a small cache, so huge label runs open quickly.
// Not thread-safe: the viewer uses it from its one thread.

#include "report/ReportModel.h"

#include "rtl/Exceptions.h"
#include "rtl/FileSets.h"
#include "rtl/RtlTypes.h"
#include <QImage>
#include <cstddef>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace report {

// A label file that cannot be read: the message says what is wrong and at which byte.
class EReportError : public rtl::Exception {
public:
    EReportError(rtl::AnsiString message, std::ptrdiff_t offset = -1)
        : rtl::Exception(std::move(message)), m_offset(offset) {}
    const char* ClassName() const noexcept override { return "EReportError"; }
    // Byte offset in the (decompressed) file where the fault was found, -1 when not tied to a place.
    std::ptrdiff_t Offset() const noexcept { return m_offset; }

private:
    std::ptrdiff_t m_offset;
};

// A page whose template page is not in the file: the page can only be shown blank.
class EMissingSourcePage : public EReportError {
public:
    using EReportError::EReportError;
    const char* ClassName() const noexcept override { return "EMissingSourcePage"; }
};

struct ReadLimits {
    // The XML of a file, plain or after inflating; a larger file is refused before it fills memory.
    std::size_t maxDecompressedBytes = std::size_t(512) << 20;
    std::size_t maxPages = 2000000; // also the most items of the picture cache
    // Elements in one page (objects and their children); also bounds the work of drawing it.
    std::size_t maxObjectsPerPage = 20000;
    // The XML of one page, or of the templates, dictionary or settings read when the file is opened.
    std::size_t maxPageBytes = std::size_t(96) << 20;
    int maxDepth = 200;
    int maxPictureSide = 20000;
    std::size_t maxPicturePixels = std::size_t(100) * 1000 * 1000;
    // Properties of one page once its items are laid over their source objects: a small file can name
    // one huge template object from thousands of items.
    std::size_t maxPropertiesPerPage = 200000;
    // Attributes of the templates, dictionary and settings together, and of the outline.
    std::size_t maxSectionAttributes = 250000;
    std::size_t pageCacheSize = 32;
    // Memory the cached pages may take (as laid out, not as XML).
    std::size_t pageCacheBytes = std::size_t(64) << 20;
};

// Something of the file that could not be shown as it is, found while reading or drawing.
struct ReadProblem {
    int page = -1; // 0-based finished page, -1 when not tied to one
    QString text;  // Chinese, with the page number in front when there is one
    bool notDrawn; // an object (or the whole page) is missing from what was drawn
};

namespace detail {
struct XmlElement;
struct SourceIndex;
} // namespace detail

class PreparedReport {
public:
    // Reads the file (plain or gzip), named natively: any name the system has, a '\' part of a name.
    // Throws rtl::EFOpenError when it cannot be opened and
    // EReportError when it is not a readable prepared report.
    // Out of memory is reported as EReportError too.
    static std::shared_ptr<PreparedReport> open(const std::filesystem::path& file,
                                                const ReadLimits& limits = {});
    // The same for a GBK file name in which '\' or '/' separate folders.
    static std::shared_ptr<PreparedReport> openFile(const rtl::AnsiString& fileName,
                                                    const ReadLimits& limits = {});
    static std::shared_ptr<PreparedReport> fromBytes(std::string bytes, const ReadLimits& limits = {});
    // Closing a file of more bytes than this hands the heap's freed pages back to the system.
    static constexpr std::size_t LargeFileBytes = std::size_t(4) << 20;
    ~PreparedReport();
    PreparedReport(const PreparedReport&) = delete;
    PreparedReport& operator=(const PreparedReport&) = delete;

    int pageCount() const { return int(m_pages.size()); }
    // The finished page, parsed on first use. Throws EReportError when its items are damaged, and
    // EMissingSourcePage when it names a template page the file does not have.
    std::shared_ptr<const Page> page(int index) const;
    // Puts an edited page in place of page `index` for good: it never leaves the cache, and the writer,
    // renderer and search see it. Throws EReportError for an index out of range.
    void replacePage(int index, Page page);
    bool pageReplaced(int index) const { return m_replaced.count(index) != 0; }

    int sourcePageCount() const { return int(m_sourcePages.size()); }
    // Read on first use; a damaged outline or number list is left empty with a warning.
    const std::vector<OutlineItem>& outline() const;
    const std::vector<LogicalPageNumber>& logicalPageNumbers() const;
    const ReportSettings& settings() const { return m_settings; }
    bool oldFormat() const { return m_oldFormat; }

    int pictureCount() const { return int(m_pictures.size()); }
    // Bytes of picture cache item `index` (1-based), as stored (image file, possibly behind a blob header).
    std::string pictureBytes(int index) const;
    // The decoded image (null when missing, unknown, damaged or over the size limits). With `drawnSize`
    // (device pixels) a larger picture is decoded scaled down to it, so a big photo costs what it shows.
    // Decoded images are kept while they fit a budget.
    // When it is null, `reason` gets what the image library said of it (English, may be empty).
    QImage picture(int index, QSize drawnSize = {}, QString* reason = nullptr) const;

    // Problems met while reading and drawing that did not stop it (unknown classes, unreadable pictures,
    // missing template pages ...), one Chinese line each, "第 N 页：" in front where a page is concerned.
    const std::vector<QString>& warnings() const { return m_warnings; }
    // The same with the page and whether something was left out of a drawing.
    const std::vector<ReadProblem>& problems() const { return m_problems; }
    // True once an object or a page could not be drawn as the file describes it.
    bool somethingNotDrawn() const { return m_notDrawn; }
    // Records a problem (once per text): the reader does, and the renderer and exports do through it.
    // `page` is 0-based, -1 when the problem is not tied to a page.
    void noteProblem(int page, const QString& what, bool notDrawn) const;
    const ReadLimits& limits() const { return m_limits; }

    struct Span {
        std::size_t begin = 0, end = 0; // element from '<' to past its closing '>'
    };

private:
    PreparedReport();
    struct Sections;
    void parse();
    std::size_t readDeclaration();
    Sections indexSections(std::size_t from);
    void readTemplates(const Sections& sections);
    void readSettings(const Sections& sections);
    std::unique_ptr<detail::XmlElement> sectionElement(const Span& span, const char* name,
                                                       std::size_t& attributeBudget) const;
    Page materialise(int index) const;

    static std::shared_ptr<PreparedReport> fromLoaded(std::string text, rtl::PageBuffer read,
                                                      const ReadLimits& limits);

    ReadLimits m_limits;
    // The file's bytes: as read from the file, or as given (or inflated) text; m_data views whichever.
    rtl::PageBuffer m_read;
    std::string m_text;
    std::string_view m_data;
    bool m_oldFormat = false;
    std::vector<Span> m_pages;
    std::vector<Span> m_pictures;
    std::vector<std::unique_ptr<detail::XmlElement>> m_sourcePages;
    std::unique_ptr<detail::SourceIndex> m_index;
    mutable Span m_outlineSpan, m_numbersSpan;
    mutable std::vector<OutlineItem> m_outline;
    mutable std::vector<LogicalPageNumber> m_logicalPages;
    ReportSettings m_settings;
    mutable std::vector<QString> m_warnings;
    mutable std::vector<ReadProblem> m_problems;
    mutable bool m_notDrawn = false;

    struct CachedPage {
        int index;
        std::shared_ptr<const Page> page;
        std::size_t bytes;
    };
    mutable std::list<CachedPage> m_cache;
    mutable std::size_t m_cacheBytes = 0;
    std::map<int, std::shared_ptr<const Page>> m_replaced;
    mutable std::map<std::tuple<int, int, int>, QImage> m_images; // index, drawn width, height
    mutable std::size_t m_imageBytes = 0;
    mutable std::map<int, QString> m_pictureFaults; // what the library said of pictures it could not decode
};

// Decodes a picture file held in memory (BMP, JPEG, PNG, GIF ...), within the limits; with `drawnSize` a
// larger picture is decoded scaled down to fit it (keeping its proportions). What the image library says
// while decoding goes to `reason` (when the picture comes out null) instead of standard error.
QImage decodePicture(std::string_view bytes, const ReadLimits& limits = {}, QSize drawnSize = {},
                     QString* reason = nullptr);

// Estimated memory a laid-out page takes.
std::size_t pageMemory(const Page& page);

} // namespace report
