#pragma once
// Label files whose work once had nothing to do with their size, made to order: the hostile-file tests
// and the label benchmark read the same shapes.

#include <cstddef>
#include <string>

namespace hostile {

inline const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>";

// One template object of `attributes` attributes, named by `references` short items on each of `pages`.
inline std::string overlay(int attributes, int references, int pages) {
    std::string source = "<TfrxMemoView Name=\"M\"";
    for (int i = 0; i < attributes; ++i)
        source += " P" + std::to_string(i) + "=\"1\"";
    source += "/>";
    std::string items;
    for (int i = 0; i < references; ++i)
        items += "<m1/>";
    std::string previews;
    for (int p = 0; p < pages; ++p)
        previews += "<page0>" + items + "</page0>";
    return std::string(kDeclaration) + "<preparedreport><previewpages>" + previews +
           "</previewpages><sourcepages><TfrxReportPage>" + source +
           "</TfrxReportPage></sourcepages><dictionary><m1 name=\"Page0.M\"/></dictionary></preparedreport>";
}

// About `bytes` of objects that each carry 1,900 two-byte attributes, on a page or in the templates.
inline std::string tinyAttributes(bool inTemplates, std::size_t bytes) {
    std::string out = std::string(kDeclaration) + "<preparedreport>" +
                      (inTemplates ? "<sourcepages><TfrxReportPage>" : "<previewpages><TfrxReportPage>");
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        out += "<TfrxMemoView";
        for (int i = 0; i < 1900; ++i)
            out += " a";
        out += "/>";
    }
    return out +
           (inTemplates ? "</TfrxReportPage></sourcepages><previewpages><page0/></previewpages>"
                        : "</TfrxReportPage></previewpages>") +
           "</preparedreport>";
}

// About `bytes` of outline items of `width` extra attributes each.
inline std::string wideOutline(std::size_t bytes, int width) {
    std::string out =
        std::string(kDeclaration) + "<preparedreport><previewpages><TfrxReportPage/></previewpages><outline>";
    while (out.size() < bytes) {
        out += "<item text=\"x\" page=\"0\" top=\"0\"";
        for (int i = 0; i < width; ++i)
            out += " a";
        out += "/>";
    }
    return out + "</outline></preparedreport>";
}

inline std::string manyPages(int pages) {
    std::string out = std::string(kDeclaration) + "<preparedreport><previewpages>";
    for (int i = 0; i < pages; ++i)
        out += "<TfrxReportPage/>";
    return out + "</previewpages></preparedreport>";
}

} // namespace hostile
