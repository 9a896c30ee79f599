/*
 * Serialises a PreparedReport into fp3 XML as one string: the selected pages with their properties
 * and nested objects, then the outline with page numbers renumbered to the saved order, logical
 * page numbers, a few report settings, and the picture cache in hex. Every attribute value passes
 * through escape from Fp3Xml. Comma decimals in float-valued properties are rewritten with dots
 * when the result parses. An out-of-range page index throws through fail, and nothing is written.
 */
#include "report/Fp3Writer.h"

#include "report/Fp3Xml.h"
#include "report/PreparedReport.h"
#include "report/ReportProperties.h"

#include "rtl/Files.h"
#include "rtl/HexText.h"
#include <map>

namespace report {

using namespace detail;

namespace {

// The list is compared case-insensitively, and any name ending in ".Width", such as "Frame.Width",
// also counts.
bool isFloatProperty(const QString& name) {
    static const QStringList names = {
        "Left",        "Top",          "Width",       "Height",       "PaperWidth",   "PaperHeight",
        "LeftMargin",  "RightMargin",  "TopMargin",   "BottomMargin", "GapX",         "GapY",
        "LineSpacing", "ParagraphGap", "CharSpacing", "Zoom",         "WideBarRatio", "ArrowLength",
        "ArrowWidth",  "Curve",        "ColumnWidth", "ColumnGap",    "Rotation",     "Frame.ShadowWidth"};
    return names.contains(name, Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".Width"), Qt::CaseInsensitive);
}

// Values as the engine writes them under a '.' locale.
QString normalised(const QString& name, const QString& value) {
    // For "Left" with "12,5", every comma becomes a dot, giving "12.5". The original value is kept
    // when the dotted form does not pass parseFloat.
    if (!isFloatProperty(name) || !value.contains(QLatin1Char(',')))
        return value;
    QString dotted = value;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    return parseFloat(dotted.toStdString()) ? dotted : value;
}

// Only the value is escaped. The name is written as given, so callers pass valid attribute names.
void attribute(std::string& out, const QString& name, const QString& value) {
    out += ' ';
    out += name.toStdString();
    out += "=\"";
    out += escape(value.toStdString());
    out += '"';
}

// Output order is Name, then every BarType, then the rest, then Text. BarType and Text are written
// unnormalised. When several Text entries exist, only the last one is written.
void writeProperties(std::string& out, const QString& name, const std::vector<Property>& properties) {
    if (!name.isEmpty())
        attribute(out, QStringLiteral("Name"), name);
    // The barcode type comes first, as the engine needs it before the type's own settings; memo text last.
    const QString* text = nullptr;
    for (const auto& [key, value] : properties)
        if (key.compare(QLatin1String("BarType"), Qt::CaseInsensitive) == 0)
            attribute(out, key, value);
    for (const auto& [key, value] : properties) {
        if (key.compare(QLatin1String("Text"), Qt::CaseInsensitive) == 0) {
            text = &value;
            continue;
        }
        if (key.compare(QLatin1String("BarType"), Qt::CaseInsensitive) != 0)
            attribute(out, key, normalised(key, value));
    }
    if (text)
        attribute(out, QStringLiteral("Text"), *text);
}

// The class name becomes the element name. An object with no children closes itself, and children
// are written recursively in order.
void writeObject(std::string& out, const ReportObject& o) {
    std::string element = o.className.toStdString();
    out += '<';
    out += element;
    writeProperties(out, o.name, o.properties);
    if (o.children.empty()) {
        out += "/>";
        return;
    }
    out += '>';
    for (const auto& child : o.children)
        writeObject(out, child);
    out += "</" + element + ">";
}

// An outline item whose page was not saved points at page 0.
void writeOutline(std::string& out, const std::vector<OutlineItem>& items,
                  const std::map<int, int>& pageMap) {
    for (const auto& item : items) {
        auto mapped = pageMap.find(item.page);
        out += "<item";
        attribute(out, QStringLiteral("text"), item.text);
        attribute(out, QStringLiteral("page"), QString::number(mapped == pageMap.end() ? 0 : mapped->second));
        attribute(out, QStringLiteral("top"), QString::number(item.top));
        if (item.children.empty()) {
            out += "/>";
        } else {
            out += '>';
            writeOutline(out, item.children, pageMap);
            out += "</item>";
        }
    }
}

} // namespace

std::string writePreparedReport(const PreparedReport& report, const std::vector<int>& pageList) {
    std::vector<int> pages = pageList;
    if (pages.empty())
        for (int i = 0; i < report.pageCount(); ++i)
            pages.push_back(i);
    // emplace keeps the first position of an index listed twice. For pages {4, 7}, an item on old
    // page 7 becomes page 1.
    std::map<int, int> pageMap; // old index -> new index, for the outline
    for (std::size_t i = 0; i < pages.size(); ++i)
        pageMap.emplace(pages[i], int(i));

    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>";
    for (int index : pages) {
        auto page = report.page(index);
        // The offset -1 leaves out the byte-position suffix. The message shows the 1-based page
        // number.
        if (!page)
            fail(-1, "页码 %d 超出范围", {std::to_string(index + 1)});
        std::string element = page->className.toStdString();
        out += '<' + element;
        std::vector<Property> properties = page->properties;
        // The page's own left and right margins are written with 15 significant digits, and
        // mirroring is turned off so a reader does not swap them again.
        if (page->mirrorMargins) {
            // The page keeps the margins it was drawn with wherever it lands in the saved file.
            setProperty(properties, QStringLiteral("LeftMargin"), QString::number(page->leftMargin, 'g', 15));
            setProperty(properties, QStringLiteral("RightMargin"),
                        QString::number(page->rightMargin, 'g', 15));
            setProperty(properties, QStringLiteral("MirrorMargins"), QStringLiteral("False"));
        }
        // An empty name, so pages get no Name attribute.
        writeProperties(out, QString(), properties);
        out += '>';
        for (const auto& object : page->objects)
            writeObject(out, object);
        out += "</" + element + ">";
    }
    out += "</previewpages><outline>";
    writeOutline(out, report.outline(), pageMap);
    out += "</outline><logicalpagenumbers>";
    for (int index : pages) {
        // Stops at the first selected page beyond the table, so selected pages listed after it get
        // no entry even if they are in range.
        if (index >= int(report.logicalPageNumbers().size()))
            break;
        const auto& number = report.logicalPageNumbers()[std::size_t(index)];
        out += "<page n=\"" + std::to_string(number.number) + "\"";
        // The t attribute appears only when a positive total is known.
        if (number.total > 0)
            out += " t=\"" + std::to_string(number.total) + "\"";
        out += "/>";
    }
    out += "</logicalpagenumbers><report><TfrxReport";
    const ReportSettings& s = report.settings();
    // Booleans are written as "1" and "0".
    attribute(out, QStringLiteral("DotMatrixReport"),
              s.dotMatrix ? QStringLiteral("1") : QStringLiteral("0"));
    attribute(out, QStringLiteral("PreviewOptions.OutlineVisible"),
              s.outlineVisible ? QStringLiteral("1") : QStringLiteral("0"));
    attribute(out, QStringLiteral("PreviewOptions.OutlineWidth"), QString::number(s.outlineWidth));
    attribute(out, QStringLiteral("ReportOptions.Name"), s.name);
    out += "/></report><sourcepages/><dictionary/><picturecache>";
    // Pictures are numbered from 1 to pictureCount and written in that order, each as a hex
    // stream.
    for (int i = 1; i <= report.pictureCount(); ++i)
        out += "<item stream=\"" + rtl::HexEncode(report.pictureBytes(i)) + "\"/>";
    out += "</picturecache></preparedreport>";
    return out;
}

void savePreparedReport(const PreparedReport& report, const std::filesystem::path& file,
                        const std::vector<int>& pages) {
    // The file layer receives the path in GBK form as the name for its messages.
    rtl::WriteFileAtomically(file, writePreparedReport(report, pages), rtl::GbkPathFromNative(file));
}

} // namespace report
