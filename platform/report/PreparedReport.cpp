#include "PreparedReport.h"

#include "Fp3Xml.h"
#include "ReportProperties.h"

#include <FileSets.h>
#include <Files.h>
#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <zlib.h>

namespace report {

namespace detail {

struct SourceIndex {
    // Alias (lower case) -> the source object's element.
    std::unordered_map<std::string, const XmlElement*> aliases;
};

} // namespace detail

using namespace detail;

namespace {

constexpr std::size_t kImageCacheBytes = std::size_t(256) << 20;
constexpr std::size_t kPageCacheXmlBytes = std::size_t(64) << 20;

[[noreturn]] void outOfMemory() {
    fail(-1, "内存不足，无法读取标签文件");
}

// One inflating pass over the first gzip member. With `out` the bytes are appended to it (whose capacity is
// already reserved), otherwise they are only counted. Returns false as soon as more than `cap` bytes come
// out; fails on damaged data.
bool inflatePass(std::string_view in, std::string* out, std::size_t cap, std::size_t& total) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        fail(-1, "无法初始化解压缩");
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    total = 0;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(std::min<std::size_t>(in.size(), 0x7FFFFFFF));
    char buffer[1 << 16];
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        int rc = inflate(&zs, Z_NO_FLUSH);
        std::size_t produced = sizeof buffer - zs.avail_out;
        if (total + produced > cap)
            return false;
        total += produced;
        if (out)
            out->append(buffer, produced);
        if (rc == Z_STREAM_END)
            return true;
        if (rc != Z_OK) {
            std::string why = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "unexpected end of data" : "error");
            fail(std::ptrdiff_t(zs.total_in), "标签文件的压缩数据已损坏（%s）", {why});
        }
    }
}

// Inflates without ever holding more than the limit: the size the trailer claims is reserved once (an
// honest file is inflated once, into memory of its exact size); when the data runs past that claim, the
// size is counted first without keeping anything, so a bomb is refused having taken no memory.
std::string inflateGzip(std::string_view in, std::size_t maxBytes) {
    std::size_t claimed = 0;
    if (in.size() >= 18)
        for (int i = 0; i < 4; ++i)
            claimed |= std::size_t(static_cast<unsigned char>(in[in.size() - 4 + std::size_t(i)])) << (8 * i);
    std::string out;
    std::size_t total = 0;
    if (claimed <= maxBytes) {
        out.reserve(claimed);
        if (inflatePass(in, &out, claimed, total))
            return out;
        std::string().swap(out);
    }
    if (!inflatePass(in, nullptr, maxBytes, total))
        fail(-1, "标签文件解压后超过 %d MB，拒绝读取", {std::to_string(maxBytes >> 20)});
    out.reserve(total);
    inflatePass(in, &out, total, total);
    return out;
}

// Finds the end of the element whose start tag is `open` by counting nesting only: the fast path over the
// bulk of a file (thousands of pages), whose element names are checked when a page is parsed.
std::size_t skipElement(std::string_view data, const Tag& open, int maxDepth) {
    const char* base = data.data();
    std::size_t size = data.size();
    std::size_t p = open.end;
    int depth = 1;
    for (;;) {
        const void* lt = p < size ? std::memchr(base + p, '<', size - p) : nullptr;
        if (!lt)
            fail(std::ptrdiff_t(size), "文件不完整：元素 <%s> 没有结束，文件可能被截断",
                 {std::string(open.name)});
        std::size_t q = std::size_t(static_cast<const char*>(lt) - base);
        char next = q + 1 < size ? base[q + 1] : '\0';
        if (next == '!' || next == '?') {
            p = readTag(data, q).end;
            continue;
        }
        const void* gt = std::memchr(base + q + 1, '>', size - q - 1);
        if (!gt)
            readTag(data, q); // reports the unfinished tag
        std::size_t end = std::size_t(static_cast<const char*>(gt) - base) + 1;
        if (next == '/') {
            if (--depth == 0) {
                Tag close = readTag(data, q);
                if (!equalsNoCase(close.name, open.name))
                    fail(std::ptrdiff_t(q), "文件已损坏：结束标记 </%s> 与元素 <%s> 不匹配",
                         {std::string(close.name), std::string(open.name)});
                return end;
            }
        } else if (base[end - 2] != '/' && ++depth > maxDepth) {
            fail(std::ptrdiff_t(q), "文件已损坏：元素嵌套超过 %d 层", {std::to_string(maxDepth)});
        }
        p = end;
    }
}

struct Builder {
    const PreparedReport& report;
    const SourceIndex& index;
    int maxDepth;
    std::set<std::string>& unknownClasses;

    ReportObject build(const XmlElement& item, const Font& parentFont, int depth,
                       bool insideUnknown = false) {
        if (depth > maxDepth)
            fail(std::ptrdiff_t(item.offset), "文件已损坏：对象嵌套超过 %d 层", {std::to_string(maxDepth)});
        ReportObject object;
        auto alias = index.aliases.find(lowerAscii(item.name));
        const XmlElement* source = alias == index.aliases.end() ? nullptr : alias->second;
        std::string_view className = source ? std::string_view(source->name) : std::string_view(item.name);
        object.className = QString::fromLatin1(className.data(), qsizetype(className.size()));
        object.kind = classify(className);
        // Unknown classes are kept with what the file says of them (the writer saves them again); the
        // renderer skips them and their subtree.
        if (object.kind == ObjectKind::Unknown && !insideUnknown)
            unknownClasses.insert(std::string(className));
        applyClassDefaults(object);
        if (source)
            for (const auto& [name, value] : source->attrs)
                applyObjectProperty(object, name, value);
        for (const auto& [name, value] : item.attrs)
            applyObjectProperty(object, name, value);
        applyHighlight(object);
        if (object.parentFont)
            object.font = parentFont;
        object.children.reserve(item.children.size());
        for (const auto& child : item.children) {
            ReportObject built =
                build(child, object.font, depth + 1, insideUnknown || object.kind == ObjectKind::Unknown);
            object.children.push_back(std::move(built));
        }
        dock(object);
        return object;
    }

    // Docking inside the parent, done when the page is loaded as the engine does.
    static void dock(ReportObject& parent) {
        double pw = parent.width, ph = parent.height;
        for (auto& c : parent.children) {
            switch (c.align) {
            case Docking::Left:
                c.left = 0;
                break;
            case Docking::Right:
                c.left = pw - c.width;
                break;
            case Docking::Center:
                c.left = (pw - c.width) / 2;
                break;
            case Docking::Width:
                c.left = 0;
                c.width = pw;
                break;
            case Docking::Bottom:
                c.top = ph - c.height;
                break;
            case Docking::Client:
                c.left = 0;
                c.top = 0;
                c.width = pw;
                c.height = ph;
                break;
            case Docking::None:
                break;
            }
        }
    }
};

void readOutline(const XmlElement& element, std::vector<OutlineItem>& out, int pageCount) {
    for (const auto& child : element.children) {
        if (!equalsNoCase(child.name, "item"))
            continue;
        OutlineItem item;
        for (const auto& [name, value] : child.attrs) {
            if (equalsNoCase(name, "text"))
                item.text = decodeText(value);
            else if (equalsNoCase(name, "page"))
                item.page =
                    int(std::clamp<long long>(parseInt(value).value_or(0), 0, std::max(0, pageCount - 1)));
            else if (equalsNoCase(name, "top"))
                item.top = int(std::clamp<long long>(parseInt(value).value_or(0), -1000000, 1000000));
        }
        readOutline(child, item.children, pageCount);
        out.push_back(std::move(item));
    }
}

} // namespace

PreparedReport::PreparedReport() : m_index(std::make_unique<SourceIndex>()) {}
PreparedReport::~PreparedReport() = default;

std::shared_ptr<PreparedReport> PreparedReport::open(const std::filesystem::path& file,
                                                     const ReadLimits& limits) {
    rtl::AnsiString name = rtl::GbkPathFromNative(file);
    // A name GBK cannot spell would come back as another file.
    if (rtl::NativePath(name) != file)
        throw rtl::EFOpenError(rtl::FormatMessage("Cannot open file \"%s\". %s",
                                                  {name, gbk("文件名含有无法用 GBK 表示的字符或反斜杠")}));
    return openFile(name, limits);
}

std::shared_ptr<PreparedReport> PreparedReport::openFile(const rtl::AnsiString& fileName,
                                                         const ReadLimits& limits) {
    std::string bytes;
    try {
        if (!rtl::ReadFileBytesLimited(fileName, limits.maxDecompressedBytes, bytes))
            fail(-1, "标签文件超过 %d MB，拒绝读取", {std::to_string(limits.maxDecompressedBytes >> 20)});
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    return fromBytes(std::move(bytes), limits);
}

std::shared_ptr<PreparedReport> PreparedReport::fromBytes(std::string bytes, const ReadLimits& limits) {
    try {
        std::shared_ptr<PreparedReport> report(new PreparedReport);
        report->m_limits = limits;
        if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
            static_cast<unsigned char>(bytes[1]) == 0x8B && bytes[2] == 8) {
            std::string inflated = inflateGzip(bytes, limits.maxDecompressedBytes);
            bytes = std::string();
            bytes.swap(inflated);
        } else if (bytes.size() > limits.maxDecompressedBytes) {
            fail(-1, "标签文件超过 %d MB，拒绝读取", {std::to_string(limits.maxDecompressedBytes >> 20)});
        }
        report->m_data = std::move(bytes);
        report->parse();
        return report;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

void PreparedReport::parse() {
    std::string_view data = m_data;
    std::size_t p = 0;
    if (data.starts_with("\xEF\xBB\xBF"))
        p = 3;
    if (data.substr(p, 5) != "<?xml")
        fail(-1, "不是有效的标签文件：文件开头既不是 XML 声明也不是压缩数据");
    Tag declaration = readTag(data, p);
    m_oldFormat = data.substr(p, declaration.end - p).find("standalone=") == std::string_view::npos;
    p = declaration.end;

    std::vector<std::string_view> stack;
    std::map<std::string, Span> sections;
    std::string_view section;
    std::size_t sectionStart = 0;
    bool rootSeen = false, rootClosed = false;
    while (!rootClosed) {
        std::size_t q = nextTag(data, p);
        if (q == std::string_view::npos)
            break;
        Tag tag = readTag(data, q);
        p = tag.end;
        switch (tag.kind) {
        case TagKind::Other:
            break;
        case TagKind::Open:
        case TagKind::Empty: {
            if (stack.empty()) {
                if (rootSeen || !equalsNoCase(tag.name, "preparedreport"))
                    fail(std::ptrdiff_t(q), "不是有效的标签文件：根元素应为 <preparedreport>，实为 <%s>",
                         {std::string(tag.name)});
                rootSeen = true;
                if (tag.kind == TagKind::Empty)
                    rootClosed = true;
            } else if (stack.size() == 1) {
                section = tag.name;
                sectionStart = q;
                if (tag.kind == TagKind::Empty)
                    sections.emplace(lowerAscii(section), Span{q, tag.end});
            } else if (stack.size() == 2) {
                // A page, cache item or section entry: only its extent matters now; its content is
                // checked when it is parsed.
                std::size_t end =
                    tag.kind == TagKind::Empty ? tag.end : skipElement(data, tag, m_limits.maxDepth);
                if (equalsNoCase(section, "previewpages")) {
                    if (m_pages.size() >= m_limits.maxPages)
                        fail(std::ptrdiff_t(q), "标签文件的页数超过 %d 页，拒绝读取",
                             {std::to_string(m_limits.maxPages)});
                    m_pages.push_back({q, end});
                } else if (equalsNoCase(section, "picturecache")) {
                    if (m_pictures.size() >= m_limits.maxPages)
                        fail(std::ptrdiff_t(q), "标签文件的图片缓存超过 %d 项，拒绝读取",
                             {std::to_string(m_limits.maxPages)});
                    m_pictures.push_back({q, end});
                }
                p = end;
                break;
            }
            if (tag.kind == TagKind::Open) {
                if (int(stack.size()) >= m_limits.maxDepth)
                    fail(std::ptrdiff_t(q), "文件已损坏：元素嵌套超过 %d 层",
                         {std::to_string(m_limits.maxDepth)});
                stack.push_back(tag.name);
            }
            break;
        }
        case TagKind::Close:
            if (stack.empty())
                fail(std::ptrdiff_t(q), "文件已损坏：多余的结束标记 </%s>", {std::string(tag.name)});
            if (!equalsNoCase(stack.back(), tag.name))
                fail(std::ptrdiff_t(q), "文件已损坏：结束标记 </%s> 与元素 <%s> 不匹配",
                     {std::string(tag.name), std::string(stack.back())});
            stack.pop_back();
            if (stack.size() == 1) {
                sections.emplace(lowerAscii(section), Span{sectionStart, tag.end});
            } else if (stack.empty()) {
                rootClosed = true;
            }
            break;
        }
    }
    if (!rootSeen)
        fail(-1, "不是有效的标签文件：没有 <preparedreport> 根元素");
    if (!stack.empty())
        fail(std::ptrdiff_t(data.size()), "文件不完整：元素 <%s> 没有结束，文件可能被截断",
             {std::string(stack.back())});

    // Templates and settings are small in any real file; a flood of elements there is refused.
    const std::size_t sectionElements = m_limits.maxObjectsPerPage * 4;
    auto sectionElement = [&](const char* name) -> std::unique_ptr<XmlElement> {
        auto it = sections.find(name);
        if (it == sections.end())
            return nullptr;
        if (it->second.end - it->second.begin > m_limits.maxPageBytes)
            fail(std::ptrdiff_t(it->second.begin), "标签文件的 <%s> 部分过大（超过 %d MB），拒绝读取",
                 {name, std::to_string(m_limits.maxPageBytes >> 20)});
        return std::make_unique<XmlElement>(parseElement(data, it->second.begin, it->second.end,
                                                         m_limits.maxDepth, nullptr, sectionElements));
    };

    if (auto sources = sectionElement("sourcepages"))
        for (auto& page : sources->children)
            m_sourcePages.push_back(std::make_unique<XmlElement>(std::move(page)));

    // Names of every object in each source page, for the dictionary.
    std::vector<std::unordered_map<std::string, const XmlElement*>> names(m_sourcePages.size());
    for (std::size_t i = 0; i < m_sourcePages.size(); ++i) {
        std::vector<const XmlElement*> todo{m_sourcePages[i].get()};
        while (!todo.empty()) {
            const XmlElement* e = todo.back();
            todo.pop_back();
            for (const auto& [name, value] : e->attrs)
                if (equalsNoCase(name, "Name"))
                    names[i].emplace(lowerAscii(value), e);
            for (const auto& c : e->children)
                todo.push_back(&c);
        }
    }
    if (auto dictionary = sectionElement("dictionary")) {
        for (const auto& entry : dictionary->children) {
            for (const auto& [name, value] : entry.attrs) {
                if (!equalsNoCase(name, "name"))
                    continue;
                std::string_view ref = value;
                std::size_t dot = ref.find('.');
                if (!startsWithNoCase(ref, "Page") || dot == std::string_view::npos)
                    continue;
                auto pageNo = parseInt(ref.substr(4, dot - 4));
                if (!pageNo || *pageNo < 0 || *pageNo >= (long long)(names.size()))
                    continue;
                auto found = names[std::size_t(*pageNo)].find(lowerAscii(ref.substr(dot + 1)));
                if (found != names[std::size_t(*pageNo)].end())
                    m_index->aliases.emplace(lowerAscii(entry.name), found->second);
            }
        }
    }
    // Outline and logical page numbers hold an entry per page; they are read when first asked for.
    if (auto it = sections.find("outline"); it != sections.end())
        m_outlineSpan = it->second;
    if (auto it = sections.find("logicalpagenumbers"); it != sections.end())
        m_numbersSpan = it->second;
    if (auto settings = sectionElement("report")) {
        for (const auto& child : settings->children) {
            for (const auto& [name, value] : child.attrs) {
                if (equalsNoCase(name, "DotMatrixReport"))
                    m_settings.dotMatrix = parseBool(value);
                else if (equalsNoCase(name, "PreviewOptions.OutlineVisible"))
                    m_settings.outlineVisible = parseBool(value);
                else if (equalsNoCase(name, "PreviewOptions.OutlineWidth"))
                    m_settings.outlineWidth = int(parseInt(value).value_or(120));
                else if (equalsNoCase(name, "ReportOptions.Name"))
                    m_settings.name = decodeText(value);
            }
        }
    }
}

const std::vector<OutlineItem>& PreparedReport::outline() const {
    if (m_outlineSpan.end > m_outlineSpan.begin) {
        Span span = std::exchange(m_outlineSpan, Span{});
        try {
            // A few entries per page at most in any real file.
            XmlElement element = parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr,
                                              std::size_t(pageCount()) * 4 + 100000);
            readOutline(element, m_outline, pageCount());
        } catch (const EReportError& e) {
            m_outline.clear();
            m_warnings.push_back(QStringLiteral("目录无法读取：") + decodeGbk(e.Message()));
        }
    }
    return m_outline;
}

const std::vector<LogicalPageNumber>& PreparedReport::logicalPageNumbers() const {
    if (m_numbersSpan.end > m_numbersSpan.begin) {
        Span span = std::exchange(m_numbersSpan, Span{});
        try {
            XmlElement numbers = parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr,
                                              std::size_t(pageCount()) + 100000);
            for (const auto& page : numbers.children) {
                LogicalPageNumber number;
                for (const auto& [name, value] : page.attrs) {
                    if (equalsNoCase(name, "n"))
                        number.number = int(parseInt(value).value_or(0));
                    else if (equalsNoCase(name, "t"))
                        number.total = int(parseInt(value).value_or(0));
                }
                m_logicalPages.push_back(number);
            }
        } catch (const EReportError& e) {
            m_logicalPages.clear();
            m_warnings.push_back(QStringLiteral("逻辑页码无法读取：") + decodeGbk(e.Message()));
        }
    }
    return m_logicalPages;
}

std::shared_ptr<const Page> PreparedReport::page(int index) const {
    if (index < 0 || index >= pageCount())
        return nullptr;
    if (auto edited = m_replaced.find(index); edited != m_replaced.end())
        return edited->second;
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == index) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return it->second;
        }
    }
    std::shared_ptr<const Page> page;
    try {
        page = std::make_shared<const Page>(materialise(index));
    } catch (const std::bad_alloc&) {
        m_cache.clear();
        outOfMemory();
    }
    m_cache.emplace_front(index, page);
    // Bounded in count and in the bytes behind the cached pages: a page holds about four times the bytes
    // of its XML, so a few huge pages do not stay in memory together.
    auto cachedBytes = [&] {
        std::size_t bytes = 0;
        for (const auto& entry : m_cache)
            if (entry.first < pageCount())
                bytes += m_pages[std::size_t(entry.first)].end - m_pages[std::size_t(entry.first)].begin;
        return bytes;
    };
    while (m_cache.size() > 1 &&
           (m_cache.size() > m_limits.pageCacheSize || cachedBytes() > kPageCacheXmlBytes))
        m_cache.pop_back();
    return page;
}

void PreparedReport::replacePage(int index, Page page) {
    if (index < 0 || index >= pageCount())
        fail(-1, "页码 %d 超出范围", {std::to_string(index + 1)});
    m_cache.remove_if([index](const auto& entry) { return entry.first == index; });
    m_replaced[index] = std::make_shared<const Page>(std::move(page));
}

Page PreparedReport::materialise(int index) const {
    const Span& span = m_pages[std::size_t(index)];
    // A page's objects take several times the bytes of its XML; beyond this no page is a label.
    if (span.end - span.begin > m_limits.maxPageBytes)
        fail(std::ptrdiff_t(span.begin), "第 %d 页过大（超过 %d MB），拒绝读取",
             {std::to_string(index + 1), std::to_string(m_limits.maxPageBytes >> 20)});
    XmlElement item = parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr,
                                   m_limits.maxObjectsPerPage + 1);
    Page page;
    const XmlElement* settings = &item;
    if (startsWithNoCase(item.name, "page") && item.name.size() > 4) {
        auto source = parseInt(std::string_view(item.name).substr(4));
        if (!source || *source < 0 || *source >= (long long)m_sourcePages.size())
            throw EMissingSourcePage(gbk(("第 " + std::to_string(index + 1) + " 页引用的模板页 " +
                                          item.name.substr(4, 40) + " 不存在")
                                             .c_str()),
                                     std::ptrdiff_t(span.begin));
        page.sourcePage = int(*source);
        settings = m_sourcePages[std::size_t(*source)].get();
    } else if (classify(item.name) != ObjectKind::Unknown || !startsWithNoCase(item.name, "Tfrx")) {
        fail(std::ptrdiff_t(span.begin), "文件已损坏：未知的页面元素 <%s>", {item.name});
    }
    page.className = QString::fromLatin1(settings->name.data(), qsizetype(settings->name.size()));
    for (const auto& [name, value] : settings->attrs)
        applyPageProperty(page, name, value);
    finishPage(page);
    if (page.mirrorMargins && index % 2 == 1)
        std::swap(page.leftMargin, page.rightMargin);

    std::set<std::string> unknown;
    Builder builder{*this, *m_index, m_limits.maxDepth, unknown};
    page.objects.reserve(item.children.size());
    for (const auto& child : item.children)
        page.objects.push_back(builder.build(child, page.font, 1));
    for (const auto& name : unknown) {
        QString warning = QStringLiteral("第 %1 页：未知的对象类型 %2，已跳过")
                              .arg(index + 1)
                              .arg(QString::fromStdString(name));
        if (std::find(m_warnings.begin(), m_warnings.end(), warning) == m_warnings.end())
            m_warnings.push_back(warning);
    }
    return page;
}

std::string PreparedReport::pictureBytes(int index) const {
    if (index < 1 || index > pictureCount())
        return {};
    const Span& span = m_pictures[std::size_t(index - 1)];
    Tag tag = readTag(m_data, span.begin);
    std::vector<std::pair<std::string, std::string>> attrs;
    parseAttributes(m_data, tag, attrs);
    for (const auto& [name, value] : attrs)
        if (equalsNoCase(name, "stream"))
            return std::string(stripBlobHeader(hexDecode(value)));
    return {};
}

QImage PreparedReport::picture(int index) const {
    if (index < 1 || index > pictureCount())
        return {};
    auto found = m_images.find(index);
    if (found != m_images.end())
        return found->second;
    QImage image = decodePicture(pictureBytes(index), m_limits);
    if (image.isNull())
        m_warnings.push_back(QStringLiteral("图片缓存第 %1 项无法识别或过大").arg(index));
    // Decoded pictures are kept while they fit the budget; a report of many large photos starts afresh.
    std::size_t bytes = std::size_t(std::max<qsizetype>(0, image.sizeInBytes()));
    if (m_imageBytes + bytes > kImageCacheBytes) {
        m_images.clear();
        m_imageBytes = 0;
    }
    m_images.emplace(index, image);
    m_imageBytes += bytes;
    return image;
}

QImage decodePicture(std::string_view bytes, const ReadLimits& limits) {
    bytes = stripBlobHeader(bytes);
    const char* format = nullptr;
    if (bytes.starts_with("BM"))
        format = "BMP";
    else if (bytes.starts_with("\xFF\xD8"))
        format = "JPEG";
    else if (bytes.starts_with("\x89PNG\r\n\x1A\n"))
        format = "PNG";
    else if (bytes.starts_with("GIF8"))
        format = "GIF";
    else if (bytes.starts_with(std::string_view("\0\0\1\0", 4)))
        format = "ICO";
    if (!format)
        return {};
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QSize size = reader.size();
    if (!size.isValid() || size.width() > limits.maxPictureSide || size.height() > limits.maxPictureSide ||
        std::size_t(size.width()) * std::size_t(size.height()) > limits.maxPicturePixels)
        return {};
    QImage image = reader.read();
    return image.copy(); // detach from the raw buffer
}

} // namespace report
