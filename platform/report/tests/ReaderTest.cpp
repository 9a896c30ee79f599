/*
 * Checks what PreparedReport reads from label fixtures and made-up XML: object places, texts and
 * fonts, gzip members and limits, pages parsed on demand through a bounded cache, damage kept to
 * one page, text encodings, pictures and rich text. Tests open a fixture with open or build bytes
 * for fromBytes, then look at page(i), warnings() and problems(). Several problems surface only
 * when the page concerned is parsed or drawn, so the order of calls in a test matters.
 */
#include "TestData.h"
#include "qttext/QtText.h"
#include "report/Fp3Xml.h"
#include "report/PreparedReport.h"
#include "report/ReportRenderer.h"
#include "rtl/GbkText.h"
#include "testsupport/TestFiles.h"

#include <QBuffer>
#include <gtest/gtest.h>

using namespace report;
using testsupport::Gzip;
using testsupport::ReadWholeFile;

namespace {

// QString::toStdString yields UTF-8, so expected Chinese texts can be written as plain UTF-8
// literals.
std::string utf8(const QString& s) {
    return s.toStdString();
}

// One object's expected place on the sheet in millimetres, and its kind.
struct Expected {
    const char* name;
    double x, y, w, h;
    ObjectKind kind;
};

// The common 60 x 40 mm label of the fixtures: where each object lands on the sheet.
const Expected kLabel[] = {
    {"fxcutdataBillNo", 5.56, 6.76, 22.00, 4.20, ObjectKind::Memo},
    {"Memo1", 5.56, 10.90, 22.00, 7.20, ObjectKind::Memo},
    {"Memo2", 5.56, 18.04, 22.00, 4.20, ObjectKind::Memo},
    {"objL1", 5.56, 22.18, 22.00, 4.20, ObjectKind::Memo},
    {"fxcutdataM", 27.56, 22.18, 28.00, 4.20, ObjectKind::Memo},
    {"barZM", 5.47, 27.18, 47.10, 8.00, ObjectKind::Barcode},
    {"pic", 28.26, 6.76, 27.50, 15.20, ObjectKind::Picture},
    {"shkk", 28.26, 6.76, 27.40, 14.70, ObjectKind::Shape},
    {"spfill", 51.26, 6.44, 2.00, 2.00, ObjectKind::Shape},
};

// Positions must match within 0.006 mm; an ASSERT_TRUE failure here returns only from this helper,
// so the calling test carries on.
void expectLabelLayout(const Page& page) {
    EXPECT_NEAR(page.paperWidth, 60, 1e-9);
    EXPECT_NEAR(page.paperHeight, 40, 1e-9);
    EXPECT_NEAR(page.leftMargin, 1, 1e-9);
    for (const auto& e : kLabel) {
        auto placed = testdata::find(page, QString::fromLatin1(e.name));
        ASSERT_TRUE(placed) << e.name;
        EXPECT_NEAR(placed->xMm, e.x, 0.006) << e.name;
        EXPECT_NEAR(placed->yMm, e.y, 0.006) << e.name;
        EXPECT_NEAR(placed->wMm, e.w, 0.006) << e.name;
        EXPECT_NEAR(placed->hMm, e.h, 0.006) << e.name;
        EXPECT_EQ(placed->object->kind, e.kind) << e.name;
    }
}

// The texts of six objects in a fixed order ending with the barcode's; each name must be on the
// page, since find's result is used without a check.
std::vector<std::string> texts(const Page& page) {
    std::vector<std::string> out;
    for (const char* name : {"fxcutdataBillNo", "Memo1", "Memo2", "objL1", "fxcutdataM", "barZM"})
        out.push_back(utf8(testdata::find(page, QString::fromLatin1(name))->object->text));
    return out;
}

} // namespace

TEST(Reader, SingleLabelPlacesEveryObjectAsTheTemplateSays) {
    auto report = PreparedReport::open(testdata::file("a-single-label.fp3"));
    ASSERT_EQ(report->pageCount(), 1);
    EXPECT_FALSE(report->oldFormat());
    EXPECT_EQ(utf8(report->settings().name), "label");
    auto page = report->page(0);
    expectLabelLayout(*page);
    EXPECT_EQ(texts(*page), (std::vector<std::string>{"XS240518-07", "门板", "封边 1.0mm", "796*396*18",
                                                      "暖白橡木", "1605010010011"}));
    auto bill = testdata::find(*page, "fxcutdataBillNo")->object;
    EXPECT_EQ(bill->frame.typ, 15);
    EXPECT_EQ(bill->font.height, -12);
    EXPECT_EQ(utf8(bill->font.name), "Arial");
    auto l1 = testdata::find(*page, "objL1")->object;
    EXPECT_EQ(l1->font.style, 1);
    EXPECT_EQ(l1->font.charset, 134);
    EXPECT_EQ(l1->vAlign, VAlign::Center);
    EXPECT_EQ(testdata::find(*page, "fxcutdataM")->object->hAlign, HAlign::Center);
    auto bar = testdata::find(*page, "barZM")->object;
    EXPECT_EQ(utf8(bar->barType), "bcCode128B");
    EXPECT_EQ(bar->font.height, -11);
    EXPECT_EQ(testdata::find(*page, "shkk")->object->frame.top.style, FrameStyle::Dot);
    EXPECT_EQ(testdata::find(*page, "spfill")->object->fill.backColor, 0);
    EXPECT_EQ(testdata::find(*page, "pic")->object->fill.backColor, clWhite);
    EXPECT_EQ(testdata::find(*page, "pic")->object->imageIndex, 0);
}

TEST(Reader, ThreeLabelsShareTheSourcePageAndKeepTheirOwnData) {
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    ASSERT_EQ(report->pageCount(), 3);
    // The three pages share one layout, hence expectLabelLayout on each, but carry their own
    // texts.
    const std::vector<std::vector<std::string>> expected = {
        {"XS240518-07", "门板", "封边 1.0mm", "796*396*18", "暖白橡木", "1605010010011"},
        {"XS240518-07", "侧板", "封边 0.8mm", "720*560*18", "暖白&胡桃", "1605010010012"},
        {"XS240518-07", "背板", "封边 无", "1164*780*9", "胡桃木纹", "1605010010013"}};
    for (int i = 0; i < 3; ++i) {
        auto page = report->page(i);
        expectLabelLayout(*page);
        EXPECT_EQ(texts(*page), expected[std::size_t(i)]) << "page " << i;
    }
    ASSERT_EQ(report->outline().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // expected[i][5] is the barcode's text, the last name in texts(), so each outline entry
        // carries its page's barcode and that page's index.
        EXPECT_EQ(utf8(report->outline()[std::size_t(i)].text), expected[std::size_t(i)][5]);
        EXPECT_EQ(report->outline()[std::size_t(i)].page, i);
    }
    ASSERT_EQ(report->logicalPageNumbers().size(), 3u);
    // The third page is numbered 3 of a total of 3.
    EXPECT_EQ(report->logicalPageNumbers()[2].number, 3);
    EXPECT_EQ(report->logicalPageNumbers()[2].total, 3);
}

TEST(Reader, GzipFileEqualsItsPlainTwin) {
    auto plain = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    // The packed fixture must read exactly as the plain one, page by page.
    auto packed = PreparedReport::open(testdata::file("e-three-labels-gzip.fp3"));
    ASSERT_EQ(packed->pageCount(), plain->pageCount());
    for (int i = 0; i < plain->pageCount(); ++i) {
        EXPECT_EQ(texts(*packed->page(i)), texts(*plain->page(i)));
        expectLabelLayout(*packed->page(i));
    }
}

// gzip joins members one after another: every one is read, and bytes after the last that start no member
// are refused rather than silently dropped.
TEST(Reader, GzipMembersAreReadToTheLastAndTrailingBytesRefused) {
    const std::string plain = testsupport::ReadWholeFile(testdata::file("b-three-labels.fp3"));
    // Splitting at half the file puts the member boundary inside the XML, so the inflated members
    // must be joined before parsing.
    const std::size_t half = plain.size() / 2;
    const std::string twoMembers = Gzip(plain.substr(0, half)) + Gzip(plain.substr(half));
    auto joined = PreparedReport::fromBytes(twoMembers);
    auto whole = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    ASSERT_EQ(joined->pageCount(), whole->pageCount());
    for (int i = 0; i < whole->pageCount(); ++i)
        EXPECT_EQ(texts(*joined->page(i)), texts(*whole->page(i)));

    // Three tails that start no member: text, a single zero byte, and a lone first byte of the
    // gzip magic number, too short to be a header.
    for (const std::string& tail : {std::string("garbage"), std::string(1, '\0'), std::string("\x1F")}) {
        try {
            PreparedReport::fromBytes(Gzip(plain) + tail);
            // Reached only when fromBytes accepted the trailing bytes.
            ADD_FAILURE() << "trailing bytes accepted: " << tail.size();
        } catch (const EReportError& e) {
            // The message is GBK, so it is turned into UTF-8 before the extra-bytes text is looked
            // for.
            EXPECT_NE(rtl::GbkToUtf8(e.Message()).find("多余的字节"), std::string::npos)
                << rtl::GbkToUtf8(e.Message());
        }
    }
}

// A sheet no page can have is drawn at the size the page has without it, and said so as a page not drawn as
// written.
TEST(Reader, PaperSizesNoSheetCanHaveAreProblemsOfTheirPage) {
    // Negative, not a number, overflowing, too large and not numeric: each is given to the second
    // page only.
    const char* values[] = {"-60", "NaN", "1e308", "100000", "wide"};
    for (const char* value : values) {
        const std::string bytes =
            std::string(
                "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
                "<TfrxReportPage PaperWidth=\"50\" PaperHeight=\"30\"/><TfrxReportPage PaperWidth=\"") +
            value + "\" PaperHeight=\"30\"/></previewpages></preparedreport>";
        auto report = PreparedReport::fromBytes(bytes);
        // Page 0 is valid, so somethingNotDrawn stays false until page 1 is parsed; the problem is
        // found only when its page is read.
        EXPECT_EQ(report->page(0)->paperWidth, 50) << value;
        EXPECT_FALSE(report->somethingNotDrawn()) << value;
        // 210 is the width the page falls back to without the refused value.
        EXPECT_EQ(report->page(1)->paperWidth, 210) << value;
        EXPECT_TRUE(report->somethingNotDrawn()) << value;
        ASSERT_EQ(report->warnings().size(), 1u) << value;
        // The warning numbers pages from 1 and quotes the value as written.
        EXPECT_EQ(utf8(report->warnings()[0]),
                  std::string("第 2 页：纸张宽度 ") + value + " 毫米无法画出，页面按默认纸张画出");
    }
}

TEST(Reader, CommaDecimalsAndPointSizeOverride) {
    // This fixture must give the same layout as the others and a font height of -15 on Memo1.
    auto report = PreparedReport::open(testdata::file("d-comma-decimals.fp3"));
    auto page = report->page(0);
    expectLabelLayout(*page);
    auto memo = testdata::find(*page, "Memo1")->object;
    EXPECT_EQ(utf8(memo->text), "背板");
    EXPECT_EQ(memo->font.height, -15);
    // The empty class-name band before the label band draws nothing but is kept as a band.
    ASSERT_GE(page->objects.size(), 2u);
    EXPECT_EQ(utf8(page->objects[0].className), "TfrxNullBand");
    EXPECT_TRUE(page->objects[0].children.empty());
}

TEST(Reader, OldFormatWithGbkBytesAndRawAmpersand) {
    // An older file whose strings are GBK bytes and whose Memo3 text holds a raw ampersand, which
    // is kept as it stands.
    auto report = PreparedReport::open(testdata::file("c-picture-cache-gbk.fp3"));
    EXPECT_TRUE(report->oldFormat());
    EXPECT_EQ(utf8(report->settings().name), "门板标签");
    auto page = report->page(0);
    auto title = testdata::find(*page, "Title");
    ASSERT_TRUE(title);
    EXPECT_EQ(utf8(title->object->text), "侧板（右）");
    EXPECT_EQ(utf8(title->object->font.name), "宋体");
    EXPECT_NEAR(title->xMm, 3.0, 0.01);
    EXPECT_NEAR(title->yMm, 2.0, 0.01);
    EXPECT_EQ(utf8(testdata::find(*page, "Memo3")->object->text), "XS240518-07 & 1605010010012");
    EXPECT_EQ(utf8(testdata::find(*page, "Memo2")->object->text), "封边：1.0/1.0/0.8/0.8\r\n纹路：竖纹");
    auto qr = testdata::find(*page, "QR1")->object;
    EXPECT_EQ(qr->kind, ObjectKind::Barcode2D);
    EXPECT_EQ(utf8(qr->barType), "bcCodeQR");
    EXPECT_FALSE(qr->showText);
    // Pictures are numbered from 1: the cache holds two, so picture(3) is past the end and gives a
    // null image.
    ASSERT_EQ(report->pictureCount(), 2);
    QImage bmp = report->picture(1), png = report->picture(2);
    EXPECT_EQ(bmp.size(), QSize(16, 8));
    EXPECT_EQ(png.size(), QSize(16, 16));
    EXPECT_TRUE(report->picture(3).isNull());
    auto line = testdata::find(*page, "Line1")->object;
    EXPECT_EQ(line->kind, ObjectKind::Line);
    EXPECT_EQ(line->frame.top.width, 2);
}

TEST(Reader, TruncatedFileFailsWithPlaceAndNoPages) {
    try {
        PreparedReport::open(testdata::file("f-truncated.fp3"));
        FAIL() << "truncated file was accepted";
    } catch (const EReportError& e) {
        // The error carries the byte offset where reading stopped, at least 2500 into this file,
        // and a message saying the file is incomplete.
        EXPECT_GE(e.Offset(), 2500);
        QString message = vcl::ToQString(e.Message());
        EXPECT_TRUE(message.contains(QStringLiteral("不完整"))) << message.toStdString();
    }
}

TEST(Reader, RealEngineFilesOpenAndEveryMemoLiesInsideItsBand) {
    for (const char* name : {"customers-list.fp3", "grouped-report.fp3", "pictures-report.fp3"}) {
        auto report = PreparedReport::open(testdata::file(name));
        EXPECT_GT(report->pageCount(), 0) << name;
        int memos = 0;
        for (int i = 0; i < report->pageCount(); ++i) {
            auto page = report->page(i);
            EXPECT_NEAR(page->paperWidth, 210, 0.01);
            for (const auto& band : page->objects) {
                for (const auto& child : band.children) {
                    if (child.kind != ObjectKind::Memo)
                        continue;
                    ++memos;
                    // A memo may start no more than rounding before 0 and end up to 0.5 past its
                    // band's width.
                    EXPECT_GE(child.left, -0.01) << name;
                    EXPECT_LE(child.left + child.width, band.width + 0.5)
                        << name << " " << child.name.toStdString();
                }
            }
        }
        EXPECT_GT(memos, 0) << name;
    }
    auto pictures = PreparedReport::open(testdata::file("pictures-report.fp3"));
    // Pictures run from 1 to pictureCount, and every one of the 28 must decode.
    EXPECT_EQ(pictures->pictureCount(), 28);
    for (int i = 1; i <= pictures->pictureCount(); ++i)
        EXPECT_FALSE(pictures->picture(i).isNull()) << i;
}

TEST(Reader, PagesAreParsedLazilyAndTheCacheStaysBounded) {
    std::string bytes = ReadWholeFile(testdata::file("b-three-labels.fp3"));
    ReadLimits limits;
    // Two slots: page 0 is read, then 1 and 2, and the third distinct page pushes page 0 out.
    limits.pageCacheSize = 2;
    auto report = PreparedReport::fromBytes(bytes, limits);
    auto first = report->page(0);
    // page hands back the same shared object while the page stays cached, so equal pointers show a
    // cache hit.
    EXPECT_EQ(report->page(0), first); // cached
    report->page(1);
    report->page(2);
    // A new object after eviction, yet with the same texts, as the page is parsed again from the
    // kept bytes.
    EXPECT_NE(report->page(0), first); // evicted and parsed again
    EXPECT_EQ(texts(*report->page(0)), texts(*first));
    // Indices outside 0 to pageCount - 1 give nullptr rather than throwing.
    EXPECT_EQ(report->page(3), nullptr);
    EXPECT_EQ(report->page(-1), nullptr);
}

TEST(Reader, DamagedItemInOnePageFailsOnlyThatPage) {
    std::string bytes = ReadWholeFile(testdata::file("b-three-labels.fp3"));
    // Turn the second page into one that names a source page that does not exist.
    std::size_t first = bytes.find("<page0>");
    std::size_t second = bytes.find("<page0>", first + 1);
    std::size_t close = bytes.find("</page0>", second);
    // Both replacements keep the length of what they replace, so the offsets found above stay
    // valid; the second page now names source page 7.
    bytes.replace(close, 8, "</page7>");
    bytes.replace(second, 7, "<page7>");
    // fromBytes succeeds because pages are parsed on demand; only page(1) meets the damage.
    auto report = PreparedReport::fromBytes(bytes);
    EXPECT_NO_THROW(report->page(0));
    EXPECT_THROW(report->page(1), EReportError);
}

TEST(Reader, HostileInputsFailCleanly) {
    // 5000 nested elements inside one page.
    std::string deep = "<?xml version=\"1.0\" encoding=\"utf-8\"?><preparedreport><previewpages><page0>";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    std::string flood = "<?xml version=\"1.0\"?><preparedreport><previewpages><TfrxReportPage><TfrxMemoView";
    // One memo carrying 50,000 distinct attributes.
    for (int i = 0; i < 50000; ++i)
        flood += " A" + std::to_string(i) + "=\"1\"";
    flood += "/></TfrxReportPage></previewpages></preparedreport>";
    // The broken gzip case gives its length, 17, because the literal holds zero bytes that would
    // otherwise end the string.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"attribute flood", flood},
        {"empty", ""},
        {"not xml", "PK\x03\x04 something"},
        {"wrong root", "<?xml version=\"1.0\"?><html></html>"},
        {"unclosed tag", "<?xml version=\"1.0\"?><preparedreport><previewpages"},
        {"mismatched end",
         "<?xml version=\"1.0\"?><preparedreport><previewpages></outline></preparedreport>"},
        {"deep nesting", deep},
        {"broken gzip", std::string("\x1F\x8B\x08\x08\0\0\0\0\0\0garbage", 17)},
        {"unterminated value", "<?xml version=\"1.0\"?><preparedreport><report a=\"x/></preparedreport>"},
    };
    // Each case must throw EReportError, from fromBytes or from parsing page 0; any other
    // exception, or none, fails the test.
    for (const auto& [what, bytes] : cases)
        EXPECT_THROW(PreparedReport::fromBytes(bytes)->page(0), EReportError) << what;
}

TEST(Reader, DecompressedSizeIsBounded) {
    // 4 MiB of spaces inflates past the 1 MiB limit set below.
    std::string big(4 << 20, ' ');
    big = "<?xml version=\"1.0\"?><preparedreport>" + big + "</preparedreport>";
    const std::string packed = Gzip(big);
    ReadLimits limits;
    limits.maxDecompressedBytes = 1 << 20;
    EXPECT_THROW(PreparedReport::fromBytes(packed, limits), EReportError);
    // Under the default limit the same file opens and, having no previewpages, has no pages.
    EXPECT_EQ(PreparedReport::fromBytes(packed)->pageCount(), 0);
}

TEST(Reader, MissingFileRaisesFileOpenError) {
    EXPECT_THROW(PreparedReport::open(testdata::file("no-such-file.fp3")), rtl::EFOpenError);
}

TEST(Reader, RepeatedAttributesLaterValueWins) {
    const std::string bytes =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
        "<TfrxReportPage PaperWidth=\"50\" PaperHeight=\"30\" PaperWidth=\"70\" LeftMargin=\"0\" "
        "TopMargin=\"0\">"
        "<TfrxMemoView Name=\"M\" Left=\"1\" Left=\"2,5\" Width=\"10\" Height=\"5\" ParentFont=\"False\" "
        "Font.Height=\"-12\" Font.Size=\"12\" Text=\"A&B &lt; &#x41; &apos; &bogus;\"/>"
        "<TfrxChartView Name=\"Chart\" Left=\"0\"><x/></TfrxChartView>"
        "<TfrxMemoView Name=\"Upper\" L=\"7\" T=\"8\" U=\"short names in capitals\"/>"
        "</TfrxReportPage></previewpages></preparedreport>";
    auto report = PreparedReport::fromBytes(bytes);
    auto page = report->page(0);
    // PaperWidth appears twice and the later 70 wins over 50.
    EXPECT_NEAR(page->paperWidth, 70, 1e-9);
    ASSERT_EQ(page->objects.size(), 3u);
    // The short capital names L, T and U act as Left, Top and Text.
    EXPECT_EQ(page->objects[2].left, 7);
    EXPECT_EQ(page->objects[2].top, 8);
    EXPECT_EQ(utf8(page->objects[2].text), "short names in capitals");
    // The later Left of "2,5" wins, its comma read as a decimal point.
    EXPECT_NEAR(page->objects[0].left, 2.5, 1e-9);
    // Font.Size 12 overrides Font.Height -12: 12 points at 96 per inch is 12 * 96 / 72 = 16,
    // stored as -16.
    EXPECT_EQ(page->objects[0].font.height, -16);
    // Known entities and numeric references decode, while the stray ampersand and the unknown
    // &bogus; stay as written.
    EXPECT_EQ(utf8(page->objects[0].text), "A&B < A ' &bogus;");
    // The chart is kept as an Unknown object, its child element skipped, and the page gives one
    // warning in all.
    EXPECT_EQ(page->objects[1].kind, ObjectKind::Unknown);
    EXPECT_EQ(report->warnings().size(), 1u);
}

TEST(Reader, PageSettingsDefaultsAndMirroredMargins) {
    const std::string bytes =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
        "<page0/><page0/><TfrxReportPage PaperSize=\"9\" Orientation=\"poLandscape\"/>"
        "<TfrxReportPage PaperSize=\"11\"/></previewpages><sourcepages>"
        "<TfrxReportPage PaperWidth=\"100\" PaperHeight=\"50\" LeftMargin=\"5\" RightMargin=\"15\" "
        "TopMargin=\"2\" "
        "BottomMargin=\"2\" MirrorMargins=\"True\" Color=\"65535\"/></sourcepages></preparedreport>";
    auto report = PreparedReport::fromBytes(bytes);
    ASSERT_EQ(report->pageCount(), 4);
    // page0 elements take source page 0, so its margins and colour apply to both.
    EXPECT_EQ(report->page(0)->leftMargin, 5);
    EXPECT_EQ(report->page(1)->leftMargin, 15); // every second page swaps its side margins
    EXPECT_EQ(report->page(1)->rightMargin, 5);
    EXPECT_EQ(report->page(0)->color, 65535);
    EXPECT_EQ(report->page(0)->sourcePage, 0);
    EXPECT_EQ(report->page(2)->paperWidth, 297); // A4 turned
    EXPECT_EQ(report->page(2)->paperHeight, 210);
    EXPECT_EQ(report->page(3)->paperWidth, 148); // A5
}

TEST(Reader, OversizedPicturesAreRefusedNotDecoded) {
    // A bitmap header claiming 30000 x 30000 pixels with hardly any data behind it.
    std::string bmp = std::string("BM") + std::string(12, '\0');
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp += char((v >> (8 * i)) & 0xFF);
    };
    bmp[10] = 54;
    put32(40);
    // 30000 x 30000 claims 900 million pixels while only a few dozen bytes follow.
    put32(30000);
    put32(30000);
    bmp += std::string("\x01\x00\x18\x00", 4);
    bmp += std::string(24, '\0');
    // The claim in the header alone is enough for decodePicture to give a null image.
    EXPECT_TRUE(decodePicture(bmp).isNull());
    std::string hex;
    // Picture cache streams are hex, two uppercase digits per byte, high nibble first.
    for (unsigned char c : bmp) {
        static const char d[] = "0123456789ABCDEF";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    auto report = PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport>"
        "<previewpages><TfrxReportPage><TfrxPictureView Name=\"pic\" Width=\"50\" Height=\"50\" "
        "ImageIndex=\"1\"/></TfrxReportPage></previewpages>"
        "<picturecache><item stream=\"" +
        hex + "\"/></picturecache></preparedreport>");
    // The cache refuses the picture too, yet nothing is flagged until a page that shows it is
    // drawn.
    EXPECT_TRUE(report->picture(1).isNull());
    EXPECT_FALSE(report->somethingNotDrawn());
    // Drawing the page that shows it says which page lost which picture.
    RenderContext context;
    context.report = report.get();
    renderPageImage(*report->page(0), 96, context);
    // Drawing adds one warning naming page 1 and cache item 1, and one problem whose page index
    // counts from 0.
    ASSERT_EQ(report->warnings().size(), 1u);
    EXPECT_TRUE(report->warnings()[0].startsWith(QStringLiteral("第 1 页：")))
        << report->warnings()[0].toStdString();
    EXPECT_TRUE(report->warnings()[0].contains(QStringLiteral("图片缓存第 1 项")));
    EXPECT_TRUE(report->somethingNotDrawn());
    ASSERT_EQ(report->problems().size(), 1u);
    EXPECT_EQ(report->problems()[0].page, 0);
}

TEST(Reader, ActiveHighlightOfOlderEnginesIsWhatIsDrawn) {
    auto report = PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><preparedreport><previewpages><TfrxReportPage>"
        "<TfrxMemoView Name=\"H\" Highlight.Font.Color=\"255\" Highlight.Font.Style=\"1\" "
        "Highlight.Color=\"65535\" "
        "Highlight.Active=\"1\" Text=\"!\"/><TfrxMemoView Name=\"N\" Highlight.Font.Color=\"255\" "
        "Text=\"-\"/>"
        "</TfrxReportPage></previewpages></preparedreport>");
    auto page = report->page(0);
    // Highlight.Active makes the highlight's font colour, style and fill the drawn ones; N names a
    // highlight colour without Active and keeps colour 0 and no fill.
    EXPECT_EQ(page->objects[0].font.color, 255);
    EXPECT_EQ(page->objects[0].font.style, 1);
    EXPECT_EQ(page->objects[0].fill.backColor, 65535);
    EXPECT_EQ(page->objects[1].font.color, 0);
    EXPECT_EQ(page->objects[1].fill.backColor, clNone);
}

// Each format must be found by its leading bytes alone, and each decoded first pixel must be red.
TEST(Reader, PictureFormatsAreRecognisedByTheirFirstBytes) {
    QImage red(3, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, format);
        return bytes.toStdString();
    };
    // A 1 x 1 GIF whose one pixel is red; Qt cannot write GIFs.
    const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          35);
    // The database blob header some engines put in front is skipped.
    std::string png = encoded("PNG");
    uint32_t len = uint32_t(png.size());
    // The blob carries four header bytes, then the PNG's length little-endian, then the PNG
    // itself; decodePicture must step over both.
    std::string blob = std::string("\x01\x00\x00\x01", 4) + char(len & 0xFF) + char((len >> 8) & 0xFF) +
                       char((len >> 16) & 0xFF) + char(len >> 24) + png;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"BMP", encoded("BMP")}, {"JPEG", encoded("JPEG")}, {"PNG", png}, {"GIF", gif}, {"blob", blob}};
    for (const auto& [name, bytes] : cases) {
        QImage image = decodePicture(bytes);
        ASSERT_FALSE(image.isNull()) << name;
        QColor c = image.pixelColor(0, 0);
        EXPECT_GT(c.red(), 200) << name;
        // Thresholds rather than exact values allow for JPEG's loss.
        EXPECT_LT(c.green(), 60) << name;
    }
    EXPECT_TRUE(decodePicture("\xD7\xCD\xC6\x9A metafile").isNull()); // metafiles are not drawn
    // Empty input gives a null image.
    EXPECT_TRUE(decodePicture("").isNull());
}

TEST(Reader, RichTextShowsItsPlainText) {
    std::string rtf = "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0 Arial;}}{\\*\\generator x;}\\f0\\fs20 "
                      "\\'b7\\'e2\\'b1\\'df 1.0\\par \\b A\\{B\\}\\b0\\tab\\u26495?\\par}";
    // The property blob: a length-prefixed name, one more byte, then the RTF's length
    // little-endian and the RTF text.
    std::string prop = std::string("\x08RichEdit\x0A", 10);
    uint32_t len = uint32_t(rtf.size());
    for (int i = 0; i < 4; ++i)
        prop += char((len >> (8 * i)) & 0xFF);
    prop += rtf;
    std::string hex;
    for (unsigned char c : prop) {
        static const char d[] = "0123456789ABCDEF";
        hex += d[c >> 4];
        hex += d[c & 15];
    }
    auto report =
        PreparedReport::fromBytes("<?xml version=\"1.0\" encoding=\"utf-8\"?><preparedreport><previewpages>"
                                  "<TfrxReportPage><TfrxRichView Name=\"R\" PropData=\"" +
                                  hex + "\"/></TfrxReportPage></previewpages></preparedreport>");
    EXPECT_EQ(report->page(0)->objects.at(0).text.toStdString(), "封边 1.0\nA{B}\t板");
}

TEST(Reader, SizeLimitHoldsToTheByte) {
    const std::string body =
        "<?xml version=\"1.0\"?><preparedreport>" + std::string(100000, ' ') + "</preparedreport>";
    const std::string packed = Gzip(body);
    std::string lying = packed;
    // The last four bytes of a gzip member are its size field; set to 1 they claim a one-byte
    // file.
    lying[lying.size() - 4] = 1; // the trailer claims far less than the data holds
    lying[lying.size() - 3] = lying[lying.size() - 2] = lying[lying.size() - 1] = 0;
    ReadLimits limits;
    limits.maxDecompressedBytes = body.size();
    // A limit equal to the XML's size is allowed, both plain and packed.
    EXPECT_NO_THROW(PreparedReport::fromBytes(body, limits));
    EXPECT_NO_THROW(PreparedReport::fromBytes(packed, limits));
    // One byte less must be refused in all three forms, including the one whose trailer claims a
    // single byte.
    limits.maxDecompressedBytes = body.size() - 1;
    for (const std::string& bytes : {body, packed, lying}) {
        try {
            PreparedReport::fromBytes(bytes, limits);
            ADD_FAILURE() << "one byte over the limit";
        } catch (const EReportError& e) {
            EXPECT_NE(vcl::ToQString(e.Message()).indexOf(QStringLiteral("超过")), -1);
        }
    }
    // The default limit is 512 MiB.
    EXPECT_EQ(ReadLimits{}.maxDecompressedBytes, std::size_t(512) << 20);
}

TEST(Reader, MemoTextsDecodeByTheCharacter) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* expected; // UTF-8
    };
    // Bytes that are not valid UTF-8 are read as a GBK pair, as the cut sequences and the pair
    // between UTF-8 show; a byte neither can use becomes U+FFFD, whose UTF-8 is EF BF BD.
    const Case cases[] = {
        {"UTF-8 with a cut sequence at the end", "封边 1.0mm \xE6\x9D", "封边 1.0mm 鏉"},
        {"cut sequence right after Chinese", "封边\xE6\x9D", "封边鏉"},
        {"stray byte in the middle", "暖白\xFF橡木", "暖白\xEF\xBF\xBD橡木"},
        {"GBK pair between UTF-8", "门板\xB7\xE2边", "门板封边"},
        {"valid UTF-8 stays as it is", "门板 796*396*18", "门板 796*396*18"},
    };
    for (const auto& c : cases) {
        // The decoder alone and a memo's Text attribute must give the same result.
        EXPECT_EQ(detail::decodeUtf8Text(c.bytes).toStdString(), c.expected) << c.what;
        auto report = PreparedReport::fromBytes(
            "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
            "<TfrxReportPage><TfrxMemoView Name=\"M\" Text=\"" +
            c.bytes + "\"/></TfrxReportPage></previewpages></preparedreport>");
        EXPECT_EQ(report->page(0)->objects.at(0).text.toStdString(), c.expected) << c.what;
    }
    // Other strings of files from older hosts are GBK as a whole, as they always were.
    EXPECT_EQ(detail::decodeText("\xCB\xCE\xCC\xE5").toStdString(), "宋体");
}

TEST(Reader, APageWithoutItsTemplateSaysSo) {
    auto report = PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><sourcepages>"
        "<TfrxReportPage PaperWidth=\"60\" PaperHeight=\"40\"/></sourcepages><previewpages><page0/><page999/>"
        "</previewpages></preparedreport>");
    // Both pages are counted although page999 names a source page that does not exist; only
    // reading that page fails.
    ASSERT_EQ(report->pageCount(), 2);
    EXPECT_NO_THROW(report->page(0));
    try {
        report->page(1);
        ADD_FAILURE() << "page 2 has no template";
    } catch (const EMissingSourcePage& e) {
        // The error is of the EMissingSourcePage kind and names the missing index 999.
        EXPECT_NE(vcl::ToQString(e.Message()).indexOf(QStringLiteral("999")), -1);
    }
}
