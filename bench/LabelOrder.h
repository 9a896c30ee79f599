#pragma once
// A label order of many pages, generated from the 60 x 40 mm single-label fixture: every page with its own
// bill number, part, edge banding, size, colour and barcode, an outline entry per label and logical page
// numbers. Shared by the benchmarks that open big orders.

#include "testsupport/TestFiles.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

inline std::filesystem::path singleLabelFixture() {
    return testsupport::TestDataFile("a-single-label.fp3");
}

// The fixture with its one finished page replaced by `pageCount` pages of different data.
inline std::string labelOrder(int pageCount) {
    std::string label = testsupport::ReadWholeFile(singleLabelFixture());
    if (label.find("<previewpages>") == std::string::npos || label.find("<report>") == std::string::npos)
        throw std::runtime_error("cannot read the label fixture " + singleLabelFixture().string());
    std::size_t begin = label.find("<previewpages>") + 14;
    std::size_t itemBegin = label.find("<b2 ", begin), itemEnd = label.find("/>", itemBegin) + 2;
    std::string barcode = label.substr(itemBegin, itemEnd - itemBegin);
    static const char* const parts[] = {"门板", "侧板", "背板", "顶板", "底板", "层板"};
    static const char* const colours[] = {"暖白橡木", "胡桃木纹", "暖白&#38;胡桃", "浅灰"};
    std::string pages, outline = "<outline>", numbers = "<logicalpagenumbers>";
    for (int i = 0; i < pageCount; ++i) {
        std::string code = std::to_string(1605010000000LL + i);
        std::string item = barcode;
        std::size_t text = item.find("Text=\"1605010010011\"");
        item.replace(text + 6, 13, code);
        pages += std::string("<page0") + (i >= 2 ? " ld=\"0\"" : "") + "><b1 t=\"0\"><m1 u=\"XS2405" +
                 std::to_string(10 + i / 1000) + "-" + std::to_string(i % 1000) + "\"/><m2 u=\"" +
                 parts[i % 6] + "\"/><m3 u=\"封边 " + std::to_string(i % 3) + ".0mm\"/><m4 u=\"" +
                 std::to_string(300 + i % 500) + "*" + std::to_string(200 + i % 300) + "*18\"/><m5 u=\"" +
                 colours[i % 4] + "\"/>" + item + "<p1  ImageIndex=\"0\"/><s1/><s2/></b1></page0>";
        outline += "<item text=\"" + code + "\" page=\"" + std::to_string(i) + "\" top=\"0\"/>";
        numbers += "<page n=\"" + std::to_string(i + 1) + "\" t=\"" + std::to_string(pageCount) + "\"/>";
    }
    outline += "</outline>";
    numbers += "</logicalpagenumbers>";
    std::string out = label.substr(0, begin) + pages + "</previewpages>" + outline + numbers;
    out += label.substr(label.find("<report>"));
    return out;
}

} // namespace bench
