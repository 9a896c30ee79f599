/*
 * Tests writing a prepared report back to its XML form: each sample is read, written with
 * writePreparedReport or savePreparedReport, and read again through PreparedReport::fromBytes or
 * open. Pages are compared after comparable() drops the recorded property lists and the source
 * page index, so two pages match when their objects, paper, margins, font and frame match,
 * whatever spelling the file used. Further cases check escaping and the decimal point, saving
 * chosen pages under unusual names, overlapping properties, and the margins of mirrored pages.
 */
#include "TestData.h"
#include "report/Fp3Writer.h"
#include "report/PreparedReport.h"
#include "testsupport/TestFiles.h"

#include <gtest/gtest.h>

using namespace report;

namespace {

// Pages compared by what they draw: the recorded property lists keep the file's own spelling.
void strip(ReportObject& o) {
    // Recurses through the children so nested objects lose their property lists too, leaving
    // ReportObject equality to rest on the drawn values.
    o.properties.clear();
    for (auto& c : o.children)
        strip(c);
}

// Takes the page by value, so the report's own page is left untouched.
Page comparable(Page page) {
    page.properties.clear();
    page.sourcePage = -1;
    for (auto& o : page.objects)
        strip(o);
    return page;
}

// Equal when both levels hold the same number of items and each pair agrees on text, page and top
// and, recursively, on its children; item order counts.
bool sameOutline(const std::vector<OutlineItem>& a, const std::vector<OutlineItem>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text || a[i].page != b[i].page || a[i].top != b[i].top ||
            !sameOutline(a[i].children, b[i].children))
            return false;
    return true;
}

} // namespace

TEST(Writer, SaveThenLoadKeepsEveryPage) {
    // Each sample, from a single label to gzip-packed and picture-holding reports, must survive a
    // write and a read with its pages, pictures, outline and settings name unchanged.
    for (const char* name :
         {"a-single-label.fp3", "b-three-labels.fp3", "c-picture-cache-gbk.fp3", "d-comma-decimals.fp3",
          "e-three-labels-gzip.fp3", "customers-list.fp3", "grouped-report.fp3", "pictures-report.fp3"}) {
        auto original = PreparedReport::open(testdata::file(name));
        std::string bytes = writePreparedReport(*original);
        // The output must open with this declaration and root element and, as the next check
        // requires, hold no line break at all.
        ASSERT_TRUE(bytes.starts_with(
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport>"));
        EXPECT_EQ(bytes.find('\n'), std::string::npos) << name;
        auto copy = PreparedReport::fromBytes(bytes);
        // A report read back from the writer's output is never taken for the old format, whatever
        // format its sample had.
        EXPECT_FALSE(copy->oldFormat());
        ASSERT_EQ(copy->pageCount(), original->pageCount()) << name;
        for (int i = 0; i < original->pageCount(); ++i) {
            Page a = comparable(*original->page(i)), b = comparable(*copy->page(i));
            EXPECT_TRUE(a.objects == b.objects) << name << " page " << i;
            EXPECT_EQ(a.paperWidth, b.paperWidth);
            EXPECT_EQ(a.paperHeight, b.paperHeight);
            EXPECT_EQ(a.leftMargin, b.leftMargin);
            EXPECT_EQ(a.topMargin, b.topMargin);
            EXPECT_TRUE(a.font == b.font);
            EXPECT_TRUE(a.frame == b.frame);
        }
        ASSERT_EQ(copy->pictureCount(), original->pictureCount());
        // Pictures are numbered from 1, so the loop runs 1..pictureCount.
        for (int i = 1; i <= original->pictureCount(); ++i)
            EXPECT_EQ(copy->pictureBytes(i), original->pictureBytes(i));
        EXPECT_TRUE(sameOutline(copy->outline(), original->outline()));
        EXPECT_EQ(copy->settings().name, original->settings().name);
        EXPECT_EQ(copy->logicalPageNumbers().size(), original->logicalPageNumbers().size());
        // Writing what was read back gives the same bytes.
        EXPECT_EQ(writePreparedReport(*copy), bytes) << name;
    }
}

// The comma-decimal sample must come out with '.' as its decimal point, and the GBK sample with
// '&' and CR LF written as numeric character references.
TEST(Writer, EscapesTextAndWritesDotDecimals) {
    auto report = PreparedReport::open(testdata::file("d-comma-decimals.fp3"));
    std::string bytes = writePreparedReport(*report);
    EXPECT_NE(bytes.find("Left=\"17.2346568\""), std::string::npos);
    EXPECT_EQ(bytes.find("17,2346568"), std::string::npos);
    auto mixed = PreparedReport::open(testdata::file("c-picture-cache-gbk.fp3"));
    bytes = writePreparedReport(*mixed);
    EXPECT_NE(bytes.find("Text=\"XS240518-07 &#38; 1605010010012\""), std::string::npos);
    EXPECT_NE(bytes.find("&#13;&#10;"), std::string::npos);
    EXPECT_NE(bytes.find("Font.Name=\"宋体\""), std::string::npos); // GBK bytes became UTF-8
}

TEST(Writer, SavesChosenPagesAtomically) {
    const testsupport::TempDir dir;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    const std::filesystem::path file = dir / "标签.fp3";
    // Only the third page (index 2) is saved, so the reopened file must hold one page carrying
    // that page's memo.
    savePreparedReport(*report, file, {2});
    auto copy = PreparedReport::open(file);
    ASSERT_EQ(copy->pageCount(), 1);
    EXPECT_EQ(testdata::find(*copy->page(0), "Memo1")->object->text, QStringLiteral("背板"));
    EXPECT_THROW(savePreparedReport(*report, dir / "missing" / "x.fp3"), rtl::EFCreateError);
    // The engine keeps the system's own names: one GBK cannot spell, or holding a backslash (no separator
    // here), is written and read as it is, never as the file its lossy spelling names.
    for (const char* name : {"\xF0\x9F\x98\x80.fp3", "a\\b.fp3"}) {
        SCOPED_TRACE(name);
        const std::filesystem::path own = dir / name;
        savePreparedReport(*report, own, {0, 2});
        EXPECT_EQ(PreparedReport::open(own)->pageCount(), 2);
    }
    // Exactly the three saved files remain: the failed save created no "missing" folder and no
    // save left any other entry behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(Writer, OverlappingPropertiesKeepTheirEffectAfterSaving) {
    // Items that re-assign a property the source object already set: the frame-wide width after a
    // per-side one, ParentFont after the object's own font, a 2D barcode's type after its settings.
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages><page0>"
        "<b1 t=\"0\"><m1 u=\"a\" Frame.Width=\"2\"/><m2 u=\"b\" ParentFont=\"True\"/>"
        "<b2 BarType=\"bcCodeQR\" Text=\"QR\"/></b1></page0></previewpages><sourcepages>"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"60\" PaperHeight=\"40\" Font.Name=\"宋体\" "
        "Font.Height=\"-16\"><TfrxMasterData Name=\"MD\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"140\">"
        "<TfrxMemoView Name=\"A\" Left=\"10\" Top=\"10\" Width=\"100\" Height=\"25\" Frame.Typ=\"15\" "
        "Frame.Width=\"1\" Frame.LeftLine.Width=\"4\" Text=\"[x]\"/>"
        "<TfrxMemoView Name=\"B\" Left=\"10\" Top=\"40\" Width=\"100\" Height=\"25\" ParentFont=\"False\" "
        "Font.Name=\"Arial\" Font.Height=\"-12\" Text=\"[y]\"/>"
        "<TfrxBarcode2DView Name=\"C\" Left=\"10\" Top=\"70\" Width=\"50\" Height=\"50\" "
        "BarType=\"bcCodePDF417\" "
        "BarProperties.PixelSize=\"2\" Text=\"\"/>"
        "</TfrxMasterData></TfrxReportPage></sourcepages><dictionary><b1 name=\"Page0.MD\"/>"
        "<m1 name=\"Page0.A\"/><m2 name=\"Page0.B\"/><b2 name=\"Page0.C\"/></dictionary></preparedreport>";
    auto original = PreparedReport::fromBytes(file);
    const ReportObject& a = original->page(0)->objects[0].children[0];
    // Frame.Width=2 on the preview item overrides the source's Frame.LeftLine.Width=4, so the left
    // line reads 2 before saving; the same must hold after the round trip.
    ASSERT_EQ(a.frame.left.width, 2);
    // ParentFont=True on item m2 replaces B's own Arial with the page font.
    ASSERT_EQ(original->page(0)->objects[0].children[1].font.name, QStringLiteral("宋体"));
    std::string bytes = writePreparedReport(*original);
    auto copy = PreparedReport::fromBytes(bytes);
    EXPECT_TRUE(comparable(*original->page(0)).objects == comparable(*copy->page(0)).objects);
    const ReportObject& b = copy->page(0)->objects[0].children[1];
    EXPECT_EQ(b.font.name, QStringLiteral("宋体"));
    EXPECT_EQ(copy->page(0)->objects[0].children[0].frame.left.width, 2);
    // The 2D barcode's type must be written ahead of its BarProperties settings.
    std::size_t type = bytes.find("BarType=\"bcCodeQR\""), settings = bytes.find("BarProperties.PixelSize");
    ASSERT_NE(type, std::string::npos);
    EXPECT_LT(type, settings);
}

TEST(Writer, MirroredPagesKeepTheirMarginsWhenSavedAlone) {
    const std::string page = "<TfrxReportPage PaperWidth=\"80\" PaperHeight=\"50\" LeftMargin=\"10\" "
                             "RightMargin=\"3\" TopMargin=\"4\" BottomMargin=\"4\" MirrorMargins=\"True\">"
                             "<TfrxMemoView Left=\"0\" Top=\"0\" Width=\"100\" Height=\"20\" Text=\"m\"/>"
                             "</TfrxReportPage>";
    auto original = PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>" + page +
        page + page + "</previewpages></preparedreport>");
    // The second page (index 1) has its margins swapped: left 3 instead of 10.
    ASSERT_EQ(original->page(1)->leftMargin, 3);
    // Three selections: page 1 alone, pages 0 and 2, and an empty list, which writes every page in
    // order.
    for (const std::vector<int>& pages : {std::vector<int>{1}, std::vector<int>{0, 2}, std::vector<int>{}}) {
        auto copy = PreparedReport::fromBytes(writePreparedReport(*original, pages));
        for (int i = 0; i < copy->pageCount(); ++i) {
            // Maps each copied page back to its source; page 1 saved alone becomes page 0 of the
            // copy yet must keep its own swapped margins.
            int from = pages.empty() ? i : pages[std::size_t(i)];
            EXPECT_EQ(copy->page(i)->leftMargin, original->page(from)->leftMargin) << from;
            EXPECT_EQ(copy->page(i)->rightMargin, original->page(from)->rightMargin) << from;
        }
    }
}
