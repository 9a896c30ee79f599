#include "report/PreparedReport.h"

#include "report/Fp3Xml.h"

#include "report/ReportProperties.h"
#include "rtl/AnsiText.h"
#include "rtl/CharClass.h"

#include "qttext/QtText.h"
#include "rtl/FileSets.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Inflate.h"
#include "rtl/Process.h"
#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <png.h>
#include <set>
#include <utility>

namespace report {

namespace detail {

struct SourceIndex {
    // Alias (lower case) -> the source object's element.
    std::unordered_map<std::string, const XmlElement*> aliases;
    // Each source object as laid out on its own, made when an item first names it.
    mutable std::unordered_map<const XmlElement*, ReportObject> bases;
};

} // namespace detail

using namespace detail;

namespace {

constexpr std::size_t kImageCacheBytes = std::size_t(256) << 20;

[[noreturn]] void outOfMemory() {
    fail(-1, "内存不足，无法读取标签文件");
}

// One bounded pass over every gzip member, one after another as gzip joins them: appended to `out` when
// given (its capacity already reserved), only counted otherwise. False when more than `cap` bytes would come
// out; fails on damaged data and on bytes after the last member that start no other.
bool inflatePass(std::string_view in, std::string* out, std::size_t cap, std::size_t& total) {
    total = 0;
    for (std::size_t at = 0;;) {
        const rtl::InflateResult result =
            rtl::InflateBounded(in.substr(at), rtl::InflateWrapper::Gzip, cap - total, out);
        total += result.produced;
        const std::ptrdiff_t where = std::ptrdiff_t(at + result.consumed);
        switch (result.status) {
        case rtl::InflateResult::Ended:
            break;
        case rtl::InflateResult::TooLarge:
            return false;
        case rtl::InflateResult::Truncated:
            fail(where, "标签文件的压缩数据已损坏（%s）",
                 {result.reason.empty() ? std::string("unexpected end of data") : result.reason});
        case rtl::InflateResult::Damaged:
            fail(where, "标签文件的压缩数据已损坏（%s）",
                 {result.reason.empty() ? std::string("error") : result.reason});
        }
        at += result.consumed;
        if (at == in.size())
            return true;
        if (in.size() - at < 2 || in[at] != '\x1f' || in[at + 1] != '\x8b')
            fail(std::ptrdiff_t(at), "标签文件的压缩数据之后还有 %s 个多余的字节，文件可能已损坏",
                 {std::to_string(in.size() - at)});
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
                if (!rtl::EqualsNoCaseAscii(close.name, open.name))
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

// Lays a page's items over their source objects. Each source object is laid out once per file (class
// defaults and its own attributes); an item starts from a copy of it, so it costs what that object holds.
struct Builder {
    const SourceIndex& index;
    int maxDepth;
    int pageIndex;
    std::size_t maxProperties;
    std::set<std::string>& unknownClasses;

    const ReportObject& baseOf(const XmlElement& source) {
        auto [it, added] = index.bases.try_emplace(&source);
        if (added) {
            ReportObject& base = it->second;
            base.className = QString::fromLatin1(source.name.data(), qsizetype(source.name.size()));
            base.kind = classify(source.name);
            applyClassDefaults(base);
            applyObjectProperties(base, source.attrs);
        }
        return it->second;
    }

    const XmlElement* sourceOf(const XmlElement& item) const {
        auto alias = index.aliases.find(rtl::LowerCase(item.name));
        return alias == index.aliases.end() ? nullptr : alias->second;
    }

    // Refuses a page whose objects would hold too many properties once laid over their sources, before
    // any of them is made: a few bytes naming a huge template object cost nothing to refuse.
    void checkSize(const std::vector<XmlElement>& items, std::size_t offset) {
        std::vector<const XmlElement*> todo;
        for (const auto& item : items)
            todo.push_back(&item);
        std::size_t total = 0;
        while (!todo.empty()) {
            const XmlElement* e = todo.back();
            todo.pop_back();
            const XmlElement* source = sourceOf(*e);
            total += e->attrs.size() + (source ? baseOf(*source).properties.size() : 0);
            if (total > maxProperties)
                fail(std::ptrdiff_t(offset), "第 %d 页的对象展开后属性超过 %d 个，拒绝读取",
                     {std::to_string(pageIndex + 1), std::to_string(maxProperties)});
            for (const auto& c : e->children)
                todo.push_back(&c);
        }
    }

    ReportObject build(const XmlElement& item, const Font& parentFont, int depth,
                       bool insideUnknown = false) {
        if (depth > maxDepth)
            fail(std::ptrdiff_t(item.offset), "文件已损坏：对象嵌套超过 %d 层", {std::to_string(maxDepth)});
        const XmlElement* source = sourceOf(item);
        ReportObject object;
        if (source) {
            object = baseOf(*source);
        } else {
            object.className = QString::fromLatin1(item.name.data(), qsizetype(item.name.size()));
            object.kind = classify(item.name);
            applyClassDefaults(object);
        }
        // Unknown classes are kept with what the file says of them (the writer saves them again); the
        // renderer skips them and their subtree.
        if (object.kind == ObjectKind::Unknown && !insideUnknown)
            unknownClasses.insert(source ? source->name : item.name);
        applyObjectProperties(object, item.attrs);
        applyHighlight(object);
        if (object.parentFont)
            object.font = parentFont;
        object.children.reserve(item.children.size());
        for (const auto& child : item.children)
            object.children.push_back(
                build(child, object.font, depth + 1, insideUnknown || object.kind == ObjectKind::Unknown));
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
        if (!rtl::EqualsNoCaseAscii(child.name, "item"))
            continue;
        OutlineItem item;
        for (const auto& [name, value] : child.attrs) {
            if (rtl::EqualsNoCaseAscii(name, "text"))
                item.text = decodeText(value);
            else if (rtl::EqualsNoCaseAscii(name, "page"))
                item.page =
                    int(std::clamp<long long>(parseInt(value).value_or(0), 0, std::max(0, pageCount - 1)));
            else if (rtl::EqualsNoCaseAscii(name, "top"))
                item.top = int(std::clamp<long long>(parseInt(value).value_or(0), -1000000, 1000000));
        }
        readOutline(child, item.children, pageCount);
        out.push_back(std::move(item));
    }
}

// The sections of the root the reader knows, looked up by a name's length first.
enum class SectionKind {
    PreviewPages,
    PictureCache,
    SourcePages,
    Dictionary,
    Outline,
    LogicalPageNumbers,
    Report,
    Other
};
constexpr std::string_view kSectionNames[] = {
    "previewpages", "picturecache", "sourcepages", "dictionary", "outline", "logicalpagenumbers", "report"};

SectionKind sectionKind(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kSectionNames); ++i)
        if (name.size() == kSectionNames[i].size() && rtl::EqualsNoCaseAscii(name, kSectionNames[i]))
            return SectionKind(i);
    return SectionKind::Other;
}

std::size_t stringMemory(const QString& s) {
    return s.isEmpty() ? 0 : std::size_t(s.capacity()) * 2 + 24;
}

std::size_t objectMemory(const ReportObject& o) {
    std::size_t bytes = sizeof(ReportObject) + stringMemory(o.text) + stringMemory(o.className) +
                        stringMemory(o.name) + o.inlinePicture.capacity();
    for (const auto* list : {&o.properties, &o.barProperties})
        for (const auto& [name, value] : *list)
            bytes += sizeof(Property) + stringMemory(name) + stringMemory(value);
    for (const auto& child : o.children)
        bytes += objectMemory(child);
    return bytes;
}

} // namespace

std::size_t pageMemory(const Page& page) {
    std::size_t bytes = sizeof(Page) + page.backPicture.capacity();
    for (const auto& [name, value] : page.properties)
        bytes += sizeof(Property) + stringMemory(name) + stringMemory(value);
    for (const auto& o : page.objects)
        bytes += objectMemory(o);
    return bytes;
}

struct PreparedReport::Sections {
    std::array<Span, std::size(kSectionNames)> spans{}; // the first of each name
    const Span* operator[](SectionKind kind) const {
        const Span& span = spans[std::size_t(kind)];
        return span.end > span.begin ? &span : nullptr;
    }
};

PreparedReport::PreparedReport() : m_index(std::make_unique<SourceIndex>()) {}

PreparedReport::~PreparedReport() {
    // A large file leaves many small blocks behind; hand the pages back to the system now, not at exit. A
    // small one leaves too few to be worth the pages the next file would have to take back.
    const bool large = m_data.size() > LargeFileBytes;
    m_cache.clear();
    m_images.clear();
    m_sourcePages.clear();
    m_index.reset();
    m_data = {};
    std::string().swap(m_text);
    m_read = rtl::PageBuffer();
    if (large)
        rtl::ReleaseFreeMemory();
}

void PreparedReport::noteProblem(int page, const QString& what, bool notDrawn) const {
    QString text = page >= 0 ? QStringLiteral("第 %1 页：%2").arg(page + 1).arg(what) : what;
    m_notDrawn = m_notDrawn || notDrawn;
    if (std::find(m_warnings.begin(), m_warnings.end(), text) != m_warnings.end())
        return;
    m_warnings.push_back(text);
    m_problems.push_back({page, std::move(text), notDrawn});
}

namespace {

// The whole file through `read` (the file layer's bounded read), refused past the limit.
template <typename Read> rtl::PageBuffer readLimited(const ReadLimits& limits, Read read) {
    rtl::PageBuffer bytes;
    try {
        if (!read(bytes))
            fail(-1, "标签文件超过 %d MB，拒绝读取", {std::to_string(limits.maxDecompressedBytes >> 20)});
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    return bytes;
}

} // namespace

std::shared_ptr<PreparedReport> PreparedReport::open(const std::filesystem::path& file,
                                                     const ReadLimits& limits) {
    return fromLoaded({},
                      readLimited(limits,
                                  [&](rtl::PageBuffer& bytes) {
                                      return rtl::ReadFileBytesLimited(file, rtl::GbkPathFromNative(file),
                                                                       limits.maxDecompressedBytes, bytes);
                                  }),
                      limits);
}

std::shared_ptr<PreparedReport> PreparedReport::openFile(const rtl::AnsiString& fileName,
                                                         const ReadLimits& limits) {
    return fromLoaded({},
                      readLimited(limits,
                                  [&](rtl::PageBuffer& bytes) {
                                      return rtl::ReadFileBytesLimited(fileName, limits.maxDecompressedBytes,
                                                                       bytes);
                                  }),
                      limits);
}

std::shared_ptr<PreparedReport> PreparedReport::fromBytes(std::string bytes, const ReadLimits& limits) {
    return fromLoaded(std::move(bytes), {}, limits);
}

// The bytes are in `text` or in `read`, never both.
std::shared_ptr<PreparedReport> PreparedReport::fromLoaded(std::string text, rtl::PageBuffer read,
                                                           const ReadLimits& limits) {
    try {
        std::shared_ptr<PreparedReport> report(new PreparedReport);
        report->m_limits = limits;
        const std::string_view bytes = read.empty() ? std::string_view(text) : std::string_view(read);
        if (bytes.empty())
            fail(-1, "不是有效的标签文件：文件是空的");
        if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
            static_cast<unsigned char>(bytes[1]) == 0x8B && bytes[2] == 8) {
            std::string inflated = inflateGzip(bytes, limits.maxDecompressedBytes);
            read = rtl::PageBuffer();
            text = std::string();
            text.swap(inflated);
        } else if (bytes.size() > limits.maxDecompressedBytes) {
            fail(-1, "标签文件超过 %d MB，拒绝读取", {std::to_string(limits.maxDecompressedBytes >> 20)});
        }
        report->m_read = std::move(read);
        report->m_text = std::move(text);
        report->m_data =
            report->m_read.empty() ? std::string_view(report->m_text) : std::string_view(report->m_read);
        report->parse();
        return report;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

void PreparedReport::parse() {
    Sections sections = indexSections(readDeclaration());
    readTemplates(sections);
    readSettings(sections);
    // Outline and logical page numbers hold an entry per page; they are read when first asked for.
    if (const Span* outline = sections[SectionKind::Outline])
        m_outlineSpan = *outline;
    if (const Span* numbers = sections[SectionKind::LogicalPageNumbers])
        m_numbersSpan = *numbers;
}

// Checks the start of the file and tells the two header forms apart; returns where the root may begin.
std::size_t PreparedReport::readDeclaration() {
    std::string_view data = m_data;
    std::size_t p = data.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (data.substr(p, 5) != "<?xml")
        fail(-1, "不是有效的标签文件：文件开头既不是 XML 声明也不是压缩数据");
    Tag declaration = readTag(data, p);
    m_oldFormat = data.substr(p, declaration.end - p).find("standalone=") == std::string_view::npos;
    return declaration.end;
}

// One pass over the root: where each section is, and the extent of every page and cached picture. The
// pages themselves are only skipped over here (nesting counted, names checked when a page is parsed).
PreparedReport::Sections PreparedReport::indexSections(std::size_t p) {
    std::string_view data = m_data;
    Sections sections;
    std::vector<std::string_view> stack;
    SectionKind section = SectionKind::Other;
    std::size_t sectionStart = 0;
    bool rootSeen = false, rootClosed = false;
    auto closeSection = [&](std::size_t end) {
        if (section != SectionKind::Other && !sections[section])
            sections.spans[std::size_t(section)] = Span{sectionStart, end};
    };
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
                if (rootSeen || !rtl::EqualsNoCaseAscii(tag.name, "preparedreport"))
                    fail(std::ptrdiff_t(q), "不是有效的标签文件：根元素应为 <preparedreport>，实为 <%s>",
                         {std::string(tag.name)});
                rootSeen = true;
                rootClosed = tag.kind == TagKind::Empty;
            } else if (stack.size() == 1) {
                section = sectionKind(tag.name);
                sectionStart = q;
                if (tag.kind == TagKind::Empty)
                    closeSection(tag.end);
            } else if (stack.size() == 2) {
                std::size_t end =
                    tag.kind == TagKind::Empty ? tag.end : skipElement(data, tag, m_limits.maxDepth);
                if (section == SectionKind::PreviewPages) {
                    if (m_pages.size() >= m_limits.maxPages)
                        fail(std::ptrdiff_t(q), "标签文件的页数超过 %d 页，拒绝读取",
                             {std::to_string(m_limits.maxPages)});
                    m_pages.push_back({q, end});
                } else if (section == SectionKind::PictureCache) {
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
            if (!rtl::EqualsNoCaseAscii(stack.back(), tag.name))
                fail(std::ptrdiff_t(q), "文件已损坏：结束标记 </%s> 与元素 <%s> 不匹配",
                     {std::string(tag.name), std::string(stack.back())});
            stack.pop_back();
            if (stack.size() == 1)
                closeSection(tag.end);
            else if (stack.empty())
                rootClosed = true;
            break;
        }
    }
    if (!rootSeen)
        fail(-1, "不是有效的标签文件：没有 <preparedreport> 根元素");
    if (!stack.empty())
        fail(std::ptrdiff_t(data.size()), "文件不完整：元素 <%s> 没有结束，文件可能被截断",
             {std::string(stack.back())});
    return sections;
}

// Templates and settings are small in any real file; a flood of elements or attributes there is refused.
std::unique_ptr<XmlElement> PreparedReport::sectionElement(const Span& span, const char* name,
                                                           std::size_t& attributeBudget) const {
    if (span.end - span.begin > m_limits.maxPageBytes)
        fail(std::ptrdiff_t(span.begin), "标签文件的 <%s> 部分过大（超过 %d MB），拒绝读取",
             {name, std::to_string(m_limits.maxPageBytes >> 20)});
    auto element =
        std::make_unique<XmlElement>(parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr,
                                                  m_limits.maxObjectsPerPage * 4, attributeBudget));
    std::vector<const XmlElement*> todo{element.get()};
    while (!todo.empty()) {
        const XmlElement* e = todo.back();
        todo.pop_back();
        attributeBudget -= std::min(attributeBudget, e->attrs.size());
        for (const auto& c : e->children)
            todo.push_back(&c);
    }
    return element;
}

// The source pages and the dictionary that names their objects.
void PreparedReport::readTemplates(const Sections& sections) {
    std::size_t budget = m_limits.maxSectionAttributes;
    if (const Span* span = sections[SectionKind::SourcePages]) {
        auto sources = sectionElement(*span, "sourcepages", budget);
        for (auto& page : sources->children)
            m_sourcePages.push_back(std::make_unique<XmlElement>(std::move(page)));
    }

    // Names of every object in each source page, for the dictionary.
    std::vector<std::unordered_map<std::string, const XmlElement*>> names(m_sourcePages.size());
    for (std::size_t i = 0; i < m_sourcePages.size(); ++i) {
        std::vector<const XmlElement*> todo{m_sourcePages[i].get()};
        while (!todo.empty()) {
            const XmlElement* e = todo.back();
            todo.pop_back();
            for (const auto& [name, value] : e->attrs)
                if (rtl::EqualsNoCaseAscii(name, "Name"))
                    names[i].emplace(rtl::LowerCase(value), e);
            for (const auto& c : e->children)
                todo.push_back(&c);
        }
    }
    const Span* dictionarySpan = sections[SectionKind::Dictionary];
    if (!dictionarySpan)
        return;
    auto dictionary = sectionElement(*dictionarySpan, "dictionary", budget);
    for (const auto& entry : dictionary->children) {
        for (const auto& [name, value] : entry.attrs) {
            if (!rtl::EqualsNoCaseAscii(name, "name"))
                continue;
            std::string_view ref = value;
            std::size_t dot = ref.find('.');
            if (!rtl::StartsWithNoCaseAscii(ref, "Page") || dot == std::string_view::npos)
                continue;
            auto pageNo = parseInt(ref.substr(4, dot - 4));
            if (!pageNo || *pageNo < 0 || *pageNo >= (long long)(names.size()))
                continue;
            auto found = names[std::size_t(*pageNo)].find(rtl::LowerCase(ref.substr(dot + 1)));
            if (found != names[std::size_t(*pageNo)].end())
                m_index->aliases.emplace(rtl::LowerCase(entry.name), found->second);
        }
    }
}

void PreparedReport::readSettings(const Sections& sections) {
    const Span* span = sections[SectionKind::Report];
    if (!span)
        return;
    std::size_t budget = m_limits.maxSectionAttributes;
    auto settings = sectionElement(*span, "report", budget);
    for (const auto& child : settings->children) {
        for (const auto& [name, value] : child.attrs) {
            if (rtl::EqualsNoCaseAscii(name, "DotMatrixReport"))
                m_settings.dotMatrix = parseBool(value);
            else if (rtl::EqualsNoCaseAscii(name, "PreviewOptions.OutlineVisible"))
                m_settings.outlineVisible = parseBool(value);
            else if (rtl::EqualsNoCaseAscii(name, "PreviewOptions.OutlineWidth"))
                m_settings.outlineWidth = int(parseInt(value).value_or(120));
            else if (rtl::EqualsNoCaseAscii(name, "ReportOptions.Name"))
                m_settings.name = decodeText(value);
        }
    }
}

const std::vector<OutlineItem>& PreparedReport::outline() const {
    if (m_outlineSpan.end > m_outlineSpan.begin) {
        Span span = std::exchange(m_outlineSpan, Span{});
        try {
            // A few entries per page at most in any real file, each of three attributes.
            const std::size_t items = std::size_t(pageCount()) * 4 + 100000;
            if (span.end - span.begin > m_limits.maxPageBytes)
                fail(std::ptrdiff_t(span.begin), "目录过大（超过 %d MB）",
                     {std::to_string(m_limits.maxPageBytes >> 20)});
            XmlElement element = parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr, items,
                                              std::max(items * 4, m_limits.maxSectionAttributes));
            readOutline(element, m_outline, pageCount());
        } catch (const EReportError& e) {
            m_outline.clear();
            m_outline.shrink_to_fit();
            noteProblem(-1, QStringLiteral("目录无法读取：") + vcl::ToQString(e.Message()), false);
        }
    }
    return m_outline;
}

const std::vector<LogicalPageNumber>& PreparedReport::logicalPageNumbers() const {
    if (m_numbersSpan.end > m_numbersSpan.begin) {
        Span span = std::exchange(m_numbersSpan, Span{});
        try {
            const std::size_t entries = std::size_t(pageCount()) + 100000;
            XmlElement numbers = parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr,
                                              entries, std::max(entries * 3, m_limits.maxSectionAttributes));
            for (const auto& page : numbers.children) {
                LogicalPageNumber number;
                for (const auto& [name, value] : page.attrs) {
                    if (rtl::EqualsNoCaseAscii(name, "n"))
                        number.number = int(parseInt(value).value_or(0));
                    else if (rtl::EqualsNoCaseAscii(name, "t"))
                        number.total = int(parseInt(value).value_or(0));
                }
                m_logicalPages.push_back(number);
            }
        } catch (const EReportError& e) {
            m_logicalPages.clear();
            noteProblem(-1, QStringLiteral("逻辑页码无法读取：") + vcl::ToQString(e.Message()), false);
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
        if (it->index == index) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return it->page;
        }
    }
    std::shared_ptr<const Page> page;
    try {
        page = std::make_shared<const Page>(materialise(index));
    } catch (const std::bad_alloc&) {
        m_cache.clear();
        m_cacheBytes = 0;
        outOfMemory();
    }
    // Bounded in count and in the memory the laid-out pages take, so a few huge pages are not kept together.
    const std::size_t bytes = pageMemory(*page);
    m_cache.push_front({index, page, bytes});
    m_cacheBytes += bytes;
    while (m_cache.size() > 1 &&
           (m_cache.size() > m_limits.pageCacheSize || m_cacheBytes > m_limits.pageCacheBytes)) {
        m_cacheBytes -= m_cache.back().bytes;
        m_cache.pop_back();
    }
    return page;
}

void PreparedReport::replacePage(int index, Page page) {
    if (index < 0 || index >= pageCount())
        fail(-1, "页码 %d 超出范围", {std::to_string(index + 1)});
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->index == index) {
            m_cacheBytes -= it->bytes;
            m_cache.erase(it);
            break;
        }
    }
    page.index = index;
    m_replaced[index] = std::make_shared<const Page>(std::move(page));
}

Page PreparedReport::materialise(int index) const {
    const Span& span = m_pages[std::size_t(index)];
    // A page's objects take several times the bytes of its XML; beyond this no page is a label.
    if (span.end - span.begin > m_limits.maxPageBytes)
        fail(std::ptrdiff_t(span.begin), "第 %d 页过大（超过 %d MB），拒绝读取",
             {std::to_string(index + 1), std::to_string(m_limits.maxPageBytes >> 20)});
    XmlElement item = parseElement(m_data, span.begin, span.end, m_limits.maxDepth, nullptr,
                                   m_limits.maxObjectsPerPage + 1, m_limits.maxPropertiesPerPage);
    Page page;
    page.index = index;
    const XmlElement* settings = &item;
    if (rtl::StartsWithNoCaseAscii(item.name, "page") && item.name.size() > 4) {
        auto source = parseInt(std::string_view(item.name).substr(4));
        if (!source || *source < 0 || *source >= (long long)m_sourcePages.size()) {
            const std::string missing = "引用的模板页 " + item.name.substr(4, 40) + " 不存在";
            noteProblem(index, QString::fromStdString(missing) + QStringLiteral("，只能显示为空白页"), true);
            throw EMissingSourcePage(gbk(("第 " + std::to_string(index + 1) + " 页" + missing).c_str()),
                                     std::ptrdiff_t(span.begin));
        }
        page.sourcePage = int(*source);
        settings = m_sourcePages[std::size_t(*source)].get();
    } else if (classify(item.name) != ObjectKind::Unknown || !rtl::StartsWithNoCaseAscii(item.name, "Tfrx")) {
        fail(std::ptrdiff_t(span.begin), "文件已损坏：未知的页面元素 <%s>", {item.name});
    }
    page.className = QString::fromLatin1(settings->name.data(), qsizetype(settings->name.size()));
    for (const auto& [name, value] : settings->attrs) {
        applyPageProperty(page, name, value);
        // A sheet the file gives a size no sheet can have is drawn at the size it would have without it.
        const bool width = rtl::EqualsNoCaseAscii(name, "PaperWidth");
        if ((width || rtl::EqualsNoCaseAscii(name, "PaperHeight")) && !pageLength(value))
            noteProblem(
                index,
                QStringLiteral("纸张%1 %2 毫米无法画出，页面按默认纸张画出")
                    .arg(width ? QStringLiteral("宽度") : QStringLiteral("高度"),
                         QString::fromUtf8(value.data(), qsizetype(std::min<std::size_t>(value.size(), 40)))),
                true);
    }
    finishPage(page);
    if (page.mirrorMargins && index % 2 == 1)
        std::swap(page.leftMargin, page.rightMargin);

    std::set<std::string> unknown;
    Builder builder{*m_index, m_limits.maxDepth, index, m_limits.maxPropertiesPerPage, unknown};
    builder.checkSize(item.children, span.begin);
    page.objects.reserve(item.children.size());
    for (const auto& child : item.children)
        page.objects.push_back(builder.build(child, page.font, 1));
    for (const auto& name : unknown)
        noteProblem(index, QStringLiteral("未知的对象类型 %1，已跳过").arg(QString::fromStdString(name)),
                    true);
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
        if (rtl::EqualsNoCaseAscii(name, "stream"))
            return std::string(stripBlobHeader(hexDecode(value)));
    return {};
}

QImage PreparedReport::picture(int index, QSize drawnSize, QString* reason) const {
    if (index < 1 || index > pictureCount())
        return {};
    const auto key = std::make_tuple(index, drawnSize.width(), drawnSize.height());
    auto found = m_images.find(key);
    if (found != m_images.end()) {
        if (reason && found->second.isNull())
            *reason = m_pictureFaults[index];
        return found->second;
    }
    QString fault;
    QImage image = decodePicture(pictureBytes(index), m_limits, drawnSize, &fault);
    if (image.isNull())
        m_pictureFaults[index] = fault; // the same words each time the picture is drawn
    if (reason)
        *reason = fault;
    // Decoded pictures are kept while they fit the budget; a report of many large photos starts afresh.
    std::size_t bytes = std::size_t(std::max<qsizetype>(0, image.sizeInBytes()));
    if (m_imageBytes + bytes > kImageCacheBytes) {
        m_images.clear();
        m_imageBytes = 0;
    }
    m_images.emplace(key, image);
    m_imageBytes += bytes;
    return image;
}

namespace {

// The image libraries say why a picture cannot be decoded on the toolkit's message channel, in English,
// straight to standard error beside our own Chinese line. While a thread decodes a picture, what they say
// is kept for the problem record instead; every other message goes on as before.
thread_local QStringList* t_decoderMessages = nullptr;
std::atomic<QtMessageHandler> g_otherMessages{nullptr};

void keepDecoderMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (t_decoderMessages && type != QtFatalMsg) {
        t_decoderMessages->append(message);
        return;
    }
    if (QtMessageHandler next = g_otherMessages.load())
        next(type, context, message);
    else // only while the handler is being put in place
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

class DecoderMessages {
public:
    DecoderMessages() : m_outer(t_decoderMessages) {
        static std::once_flag installed;
        std::call_once(installed, [] { g_otherMessages = qInstallMessageHandler(keepDecoderMessages); });
        t_decoderMessages = &m_messages;
    }
    ~DecoderMessages() { t_decoderMessages = m_outer; }
    DecoderMessages(const DecoderMessages&) = delete;
    DecoderMessages& operator=(const DecoderMessages&) = delete;
    QString text() const { return m_messages.join(QStringLiteral("; ")); }

private:
    QStringList m_messages;
    QStringList* m_outer;
};

bool withinLimits(QSize size, const ReadLimits& limits) {
    return size.width() <= limits.maxPictureSide && size.height() <= limits.maxPictureSide &&
           std::size_t(size.width()) * std::size_t(size.height()) <= limits.maxPicturePixels;
}

// The smaller size a picture is decoded at to be drawn at drawnSize, never fewer pixels than shown on
// either side; none when it is not larger than that.
std::optional<QSize> shownSize(QSize size, QSize drawnSize) {
    if (!drawnSize.isValid() || drawnSize.isEmpty())
        return std::nullopt;
    QSize target = size.scaled(drawnSize, Qt::KeepAspectRatioByExpanding).expandedTo(QSize(1, 1));
    if (target.width() < size.width() && target.height() < size.height())
        return target;
    return std::nullopt;
}

// PNG goes through the image library's own simplified reader: the toolkit's reader lets the library print
// its errors on standard error, this one hands the reason back and prints nothing.
QImage decodePng(std::string_view bytes, const ReadLimits& limits, QSize drawnSize, QString* reason) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    auto failed = [&] {
        if (reason)
            *reason = QString::fromLatin1(png.message);
        png_image_free(&png);
        return QImage();
    };
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return failed();
    const QSize size(int(std::min<png_uint_32>(png.width, INT_MAX)),
                     int(std::min<png_uint_32>(png.height, INT_MAX)));
    if (!withinLimits(size, limits)) {
        png_image_free(&png);
        return {};
    }
    const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    png.format = PNG_FORMAT_RGBA; // 8-bit sRGB, R G B A in memory on every machine
    QImage image(size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    if (image.isNull()) { // no memory for it
        png_image_free(&png);
        return {};
    }
    if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr))
        return failed();
    if (auto target = shownSize(size, drawnSize))
        return image.scaled(*target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

QImage decodePicture(std::string_view bytes, const ReadLimits& limits, QSize drawnSize, QString* reason) {
    if (reason)
        reason->clear();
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
    if (std::strcmp(format, "PNG") == 0)
        return decodePng(bytes, limits, drawnSize, reason);
    // Reading the header may already draw a word from the library.
    const DecoderMessages messages;
    auto fault = [&](const QImageReader& reader) {
        if (reason) {
            *reason = messages.text();
            if (reason->isEmpty() && reader.error() != QImageReader::UnknownError)
                *reason = reader.errorString();
        }
        return QImage();
    };
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    QSize size = reader.size();
    if (!size.isValid())
        return fault(reader);
    if (!withinLimits(size, limits))
        return {};
    // Our own limits bound the picture; the toolkit's smaller default would turn a large photo white.
    reader.setAllocationLimit(int(limits.maxPicturePixels * 4 / (1 << 20)) + 1);
    if (auto target = shownSize(size, drawnSize))
        reader.setScaledSize(*target);
    QImage image = reader.read();
    // A picture that draws needs no word from the library (a remark on a colour profile, say).
    if (image.isNull())
        return fault(reader);
    return image.copy(); // detach from the raw buffer
}

} // namespace report
