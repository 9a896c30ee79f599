/*
 * Draws report pages to images and checks the pixels, the warnings the report collects and the
 * text geometry that selection uses. Reports come from fixture files or from XML built in place by
 * single(), which wraps given objects in one zero-margin page. render() fills a RenderContext with
 * the report, its page count and a target, then draws page 0. Tests that need another page or
 * target build their own context. The helpers px, dark, darkShare, inkBox and mmRect turn
 * millimetres into pixels and measure ink, and decode hands an image to the ZXing reader so
 * barcode tests compare decoded text with expected data.
 */
#include "TestData.h"
#include "report/Barcode.h"
#include "report/PreparedReport.h"
#include "report/ReportRenderer.h"
#include "report/TextGeometry.h"
#include "testsupport/SystemFonts.h"

#include <QFontDatabase>
#include <QPaintEngine>
#include <QPainter>
// Defined before the ZXing header is included, so that result.text() in decode yields a UTF-8
// std::string that can be compared with UTF-8 literals such as the Chinese QR text.
#define ZX_USE_UTF8 1
#include <QBuffer>
#include <ZXing/ReadBarcode.h>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace report;

namespace {

std::string decode(const QImage& image, ZXing::BarcodeFormats formats) {
    // ZXing reads one luminance byte per pixel, so the image is converted to 8-bit grey first. The
    // view points into gray's bits, so gray must outlive the ReadBarcode call.
    QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    // The row stride is passed on its own because Qt pads each scanline to a multiple of four
    // bytes. For example, a 709-pixel-wide grey image has 712 bytes per line.
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                          int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    auto result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? result.text() : std::string("<none>");
}

// Truncates toward zero rather than rounding. At 300 dpi, 1 mm is 11.81 px and gives 11. At 203
// dpi, 30 mm is 239.76 px and gives 239.
int px(double mm, double dpi) {
    return int(mm / 25.4 * dpi);
}

// qGray weights red, green and blue as 11:16:5 out of 32. Pure red therefore scores 87 and counts
// as dark, which the drop-shadow and HTML tests rely on when they count ink.
bool dark(const QImage& image, int x, int y) {
    return qGray(image.pixel(x, y)) < 128;
}

// Share of dark pixels along a vertical (or horizontal) run.
double darkShare(const QImage& image, int x0, int y0, int x1, int y1) {
    // Both bounds are inclusive. n counts visited pixels and d the dark ones, since a bool adds as
    // 0 or 1.
    int n = 0, d = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x, ++n)
            d += dark(image, x, y);
    // A range with no pixels, such as x1 < x0, gives 0 instead of dividing by zero.
    return n ? double(d) / n : 0;
}

// Finds the smallest rectangle holding every dark pixel of area, with inclusive bounds. If area
// has no dark pixel the result stays a null QRect, which callers test with isEmpty().
QRect inkBox(const QImage& image, QRect area) {
    // Starting from a null rect works because QRect::united with a null rect returns the other
    // rectangle.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (dark(image, x, y))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

// Each edge is converted and truncated on its own, and the QPoint constructor makes right and
// bottom inclusive. For x = 5.56 and w = 22 mm at 300 dpi, left is px(5.56) = 65 and right is
// px(27.56) = 325, giving a width of 261.
QRect mmRect(double x, double y, double w, double h, double dpi) {
    return QRect(QPoint(px(x, dpi), px(y, dpi)), QPoint(px(x + w, dpi), px(y + h, dpi)));
}

// Wraps the given object XML in a minimal prepared report with one page and four zero margins, so
// object positions are measured from the sheet's corner. paper replaces the whole size attribute
// string; it defaults to 80 by 60.
std::shared_ptr<PreparedReport> single(const std::string& objects,
                                       const char* paper = "PaperWidth=\"80\" PaperHeight=\"60\"") {
    return PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport>"
        "<previewpages><TfrxReportPage " +
        std::string(paper) + " LeftMargin=\"0\" TopMargin=\"0\" RightMargin=\"0\" BottomMargin=\"0\">" +
        objects + "</TfrxReportPage></previewpages></preparedreport>");
}

// Only page 0 is drawn. Every RenderContext field other than report, totalPages and target keeps
// its default.
QImage render(const PreparedReport& report, double dpi, RenderTarget target = RenderTarget::Preview) {
    RenderContext context;
    context.report = &report;
    context.totalPages = report.pageCount();
    context.target = target;
    return renderPageImage(*report.page(0), dpi, context);
}

} // namespace

// Each fixture page listed must decode to its stored data at 203 and 300 dpi when drawn for
// printing.
TEST(Renderer, FixtureBarcodesDecodeAt203And300Dpi) {
    struct Case {
        const char* file;
        int page;
        std::string data;
        ZXing::BarcodeFormat format;
    };
    // The same fixture appears with pages 1 and 2 to cover later labels. The gzip fixture is
    // expected to give the same data as the first page of a-single-label.
    const Case cases[] = {{"a-single-label.fp3", 0, "1605010010011", ZXing::BarcodeFormat::Code128},
                          {"b-three-labels.fp3", 1, "1605010010012", ZXing::BarcodeFormat::Code128},
                          {"b-three-labels.fp3", 2, "1605010010013", ZXing::BarcodeFormat::Code128},
                          {"d-comma-decimals.fp3", 0, "1605010020001", ZXing::BarcodeFormat::Code128},
                          {"e-three-labels-gzip.fp3", 0, "1605010010011", ZXing::BarcodeFormat::Code128},
                          {"c-picture-cache-gbk.fp3", 0, "1605010010012", ZXing::BarcodeFormat::QRCode}};
    for (const auto& c : cases) {
        // Each case opens its file once and reuses it for both resolutions.
        auto report = PreparedReport::open(testdata::file(c.file));
        for (double dpi : {203.0, 300.0}) {
            // Aggregate initialisation follows member order: report, total pages, a
            // value-initialised third member, then the Print target.
            RenderContext context{report.get(), report->pageCount(), {}, RenderTarget::Print};
            QImage image = renderPageImage(*report->page(c.page), dpi, context);
            EXPECT_EQ(decode(image, c.format), c.data) << c.file << " at " << dpi;
        }
    }
}

// Every one-dimensional and two-dimensional type is drawn at four rotations and two resolutions,
// then decoded. Where expected differs from text, the symbology changes the data. EAN-13, EAN-8
// and UPC-A gain a check digit, Codabar loses its A and B start and stop characters, EAN-128 loses
// the identifier parentheses and the FNC1 marker, and UPC-E is expanded with its number system and
// check digit.
TEST(Renderer, EverySymbologyDecodesInEveryRotation) {
    struct Case {
        const char* cls;
        const char* type;
        const char* text;
        std::string expected;
        ZXing::BarcodeFormat format;
    };
    // The Text values are spliced into an XML attribute, so the FNC1 case spells its ampersand as
    // &amp;.
    const Case cases[] = {
        {"TfrxBarCodeView", "bcCode128", "AB-12345", "AB-12345", ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "bcCode128B", "Label 7", "Label 7", ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "bcCode128C", "123456", "123456", ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "5", "X1", "X1", ZXing::BarcodeFormat::Code128}, // ordinal form
        {"TfrxBarCodeView", "bcCode39", "CODE39", "CODE39", ZXing::BarcodeFormat::Code39},
        {"TfrxBarCodeView", "bcCode93", "CODE93", "CODE93", ZXing::BarcodeFormat::Code93},
        {"TfrxBarCodeView", "bcCodeEAN13", "590123412345", "5901234123457", ZXing::BarcodeFormat::EAN13},
        {"TfrxBarCodeView", "bcCodeEAN8", "9638507", "96385074", ZXing::BarcodeFormat::EAN8},
        {"TfrxBarCodeView", "bcCodeUPC_A", "03600029145", "036000291452", ZXing::BarcodeFormat::UPCA},
        {"TfrxBarCodeView", "bcCode_2_5_interleaved", "12345678", "12345678", ZXing::BarcodeFormat::ITF},
        {"TfrxBarCodeView", "bcCodeCodabar", "A40156B", "40156", ZXing::BarcodeFormat::Codabar},
        // GS1 data as the engine takes it: marked identifiers, FNC1 sequences or plain digits.
        {"TfrxBarCodeView", "bcCodeEAN128", "(01)12345678901231", "0112345678901231",
         ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "bcCodeEAN128", "&amp;FNC1;0112345678901231", "0112345678901231",
         ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "bcCodeEAN128", "1605010010011", "1605010010011", ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "bcCodeEAN128", "XS-07", "XS-07", ZXing::BarcodeFormat::Code128},
        {"TfrxBarCodeView", "bcCodeUPC_E0", "123456", "01234565", ZXing::BarcodeFormat::UPCE},
        {"TfrxBarCodeView", "bcCodeUPC_E1", "123456", "11234562", ZXing::BarcodeFormat::UPCE},
        {"TfrxBarcode2DView", "bcCodeQR", "柜体 1605010010012", "柜体 1605010010012",
         ZXing::BarcodeFormat::QRCode},
        {"TfrxBarcode2DView", "bcCodeDataMatrix", "XS240518-07", "XS240518-07",
         ZXing::BarcodeFormat::DataMatrix},
        {"TfrxBarcode2DView", "bcCodePDF417", "XS240518-07/1605010010012", "XS240518-07/1605010010012",
         ZXing::BarcodeFormat::PDF417},
    };
    for (const auto& c : cases) {
        for (int rotation : {0, 90, 180, 270}) {
            // Rotations 0 and 180 keep a wide box. At 90 and 270 the box is stood on end so the
            // bars still run across its long side.
            bool upright = rotation % 180 == 0;
            std::string size = upright ? "Left=\"40\" Top=\"40\" Width=\"200\" Height=\"70\""
                                       : "Left=\"40\" Top=\"40\" Width=\"70\" Height=\"200\"";
            // Two-dimensional codes get a square box whatever the rotation.
            if (std::string(c.cls) == "TfrxBarcode2DView")
                size = "Left=\"40\" Top=\"40\" Width=\"150\" Height=\"150\"";
            // Each object is named B and placed on a 90 by 90 paper; the rotation is written as a
            // plain integer attribute.
            auto report =
                single("<" + std::string(c.cls) + " Name=\"B\" " + size + " BarType=\"" + c.type +
                           "\" Rotation=\"" + std::to_string(rotation) + "\" Text=\"" + c.text + "\"/>",
                       "PaperWidth=\"90\" PaperHeight=\"90\"");
            for (double dpi : {203.0, 300.0}) {
                // The scanner's Data Matrix finder only looks near the middle, so hand it the drawn code
                // with a quiet zone around it.
                QImage image = render(*report, dpi);
                // The ink box of the whole image, widened by 30 px on each side, becomes the crop.
                // The existing comment explains why the Data Matrix reader needs this.
                QRect area = inkBox(image, image.rect()).adjusted(-30, -30, 30, 30);
                // The message names the type, rotation and resolution, so a failure points at one
                // drawing.
                EXPECT_EQ(decode(image.copy(area), c.format), c.expected)
                    << c.type << " rotation " << rotation << " at " << dpi;
            }
        }
    }
}

// Checks that bars are drawn without antialiasing and with widths that are whole multiples of one
// module's device pixels. A row 30 mm down, through the bars, is scanned from 5 to 56 mm.
TEST(Renderer, BarsSitOnWholeDevicePixels) {
    auto report = PreparedReport::open(testdata::file("a-single-label.fp3"));
    for (double dpi : {203.0, 300.0, 600.0}) {
        QImage image = render(*report, dpi);
        // One module is taken as dpi / 96 rounded, and at least 1. This gives 2 px at 203 dpi
        // (2.11), 3 px at 300 (3.125) and 6 px at 600 (6.25).
        int module = std::max(1, int(std::lround(dpi / 96)));
        int y = px(30.0, dpi); // through the bars
        int x = px(5.0, dpi), end = px(56.0, dpi);
        // run is the length of the current same-colour stretch, and runs counts the dark stretches
        // closed so far. last starts false, so the white lead-in before the first bar is a light
        // run.
        int run = 0, runs = 0;
        bool last = false;
        for (; x <= end; ++x) {
            int g = qGray(image.pixel(x, y));
            // ASSERT stops the test at the first grey pixel, since run lengths mean nothing once
            // edges are blended.
            ASSERT_TRUE(g == 0 || g == 255) << "grey pixel at " << x << " dpi " << dpi;
            bool d = g == 0;
            // The pixel continues the current stretch.
            if (d == last) {
                ++run;
                continue;
            }
            // The colour changed. If the stretch that just ended was dark, it is one finished bar.
            // A bar still open at the end of the scan is never counted, so the scan must end on
            // white.
            if (last) {
                EXPECT_EQ(run % module, 0) << "bar of " << run << " px at " << dpi << " dpi";
                ++runs;
            }
            // Starts a new stretch of the new colour with this pixel as its first.
            last = d;
            run = 1;
        }
        EXPECT_EQ(runs, 49) << dpi; // 15 symbols of three bars and the four-bar stop
    }
}

// At 300 dpi, checks that frames, text placement, a dotted outline, a filled square and a white
// picture area fall where the fixture's millimetre coordinates put them.
TEST(Renderer, LabelGeometryMatchesTheFile) {
    const double dpi = 300;
    auto report = PreparedReport::open(testdata::file("a-single-label.fp3"));
    QImage image = render(*report, dpi);
    // Any other size would shift every mmRect below.
    ASSERT_EQ(image.size(), QSize(709, 472));
    // Framed memos: the frame lines lie on the object's edges.
    struct Box {
        double x, y, w, h;
    };
    // Each box is a framed memo's position and size in millimetres.
    for (Box b : {Box{5.56, 6.76, 22.0, 4.2}, Box{5.56, 10.90, 22.0, 7.2}, Box{27.56, 22.18, 28.0, 4.2}}) {
        QRect r = mmRect(b.x, b.y, b.w, b.h, dpi);
        // The dark share is measured down a column inset 3 px from the corners, so the top and
        // bottom frame lines do not count. The best of three neighbouring columns is taken, so a
        // line one pixel off its truncated edge still passes.
        auto vertical = [&](int x) {
            return std::max({darkShare(image, x - 1, r.top() + 3, x - 1, r.bottom() - 3),
                             darkShare(image, x, r.top() + 3, x, r.bottom() - 3),
                             darkShare(image, x + 1, r.top() + 3, x + 1, r.bottom() - 3)});
        };
        // Does the same along rows, inset 3 px from the left and right ends.
        auto horizontal = [&](int y) {
            return std::max({darkShare(image, r.left() + 3, y - 1, r.right() - 3, y - 1),
                             darkShare(image, r.left() + 3, y, r.right() - 3, y),
                             darkShare(image, r.left() + 3, y + 1, r.right() - 3, y + 1)});
        };
        // All four edges must be more than 95% dark.
        EXPECT_GT(vertical(r.left()), 0.95) << b.x;
        EXPECT_GT(vertical(r.right()), 0.95) << b.x;
        EXPECT_GT(horizontal(r.top()), 0.95) << b.y;
        EXPECT_GT(horizontal(r.bottom()), 0.95) << b.y;
        // A column 6 px left of the box must be almost white, so the line lies on the edge and not
        // outside it.
        EXPECT_LT(vertical(r.left() - 6), 0.05);
    }
    // Memo1 is centred vertically; its Chinese text is drawn inside the box.
    QRect memo1 = mmRect(5.56, 10.90, 22.0, 7.2, dpi).adjusted(4, 4, -4, -4);
    QRect ink = inkBox(image, memo1);
    ASSERT_FALSE(ink.isEmpty());
    // The tolerance is px(0.5) = 5 px at 300 dpi.
    EXPECT_NEAR(ink.center().y(), memo1.center().y(), px(0.5, dpi));
    // Ink must start within px(1.5) = 17 px of the inset left edge.
    EXPECT_LT(ink.left(), memo1.left() + px(1.5, dpi)); // left aligned
    // fxcutdataM is centred horizontally.
    QRect memoM = mmRect(27.56, 22.18, 28.0, 4.2, dpi).adjusted(4, 4, -4, -4);
    ink = inkBox(image, memoM);
    // The tolerance is px(0.6) = 7 px.
    EXPECT_NEAR(ink.center().x(), memoM.center().x(), px(0.6, dpi));
    // The dotted outline alternates; the filled square is black; the picture area is white inside.
    QRect dotted = mmRect(28.26, 6.76, 27.4, 14.7, dpi);
    // The bottom edge and the row above it are both tried, because the line may land on either row
    // after truncation. Stopping 20 px short of the corners keeps the side lines out.
    double share =
        darkShare(image, dotted.left() + 20, dotted.bottom(), dotted.right() - 20, dotted.bottom());
    share = std::max(share, darkShare(image, dotted.left() + 20, dotted.bottom() - 1, dotted.right() - 20,
                                      dotted.bottom() - 1));
    // A share between 0.3 and 0.7 means the outline alternates. A solid line would be near 1 and a
    // missing one near 0.
    EXPECT_GT(share, 0.3);
    EXPECT_LT(share, 0.7);
    QRect square = mmRect(51.26, 6.44, 2.0, 2.0, dpi);
    EXPECT_GT(darkShare(image, square.left() + 2, square.top() + 2, square.right() - 2, square.bottom() - 2),
              0.95);
    // A 91 by 91 px patch inside the dotted box's top-left corner must hold no dark pixel at all.
    EXPECT_EQ(
        darkShare(image, dotted.left() + 10, dotted.top() + 10, dotted.left() + 100, dotted.top() + 100), 0);
    // Nothing outside the objects: the margin strip is white.
    EXPECT_EQ(darkShare(image, 0, 0, image.width() - 1, px(1.0, dpi)), 0);
}

// Samples single pixels at millimetre points to check how a stretched BMP and an unstretched PNG
// are placed, and to find the line under the title.
TEST(Renderer, PicturesAreFittedCentredAndClipped) {
    const double dpi = 300;
    auto report = PreparedReport::open(testdata::file("c-picture-cache-gbk.fp3"));
    QImage image = render(*report, dpi);
    // Converts millimetres to a pixel with the same truncation as px before sampling.
    auto colour = [&](double x, double y) { return QColor(image.pixel(px(x, dpi), px(y, dpi))); };
    // BMP 16 x 8 stretched into 20 x 12 mm with its aspect kept: 20 x 10 mm from y = 10 mm.
    EXPECT_EQ(colour(13.0, 9.5), QColor(Qt::white));
    EXPECT_NE(colour(13.0, 10.6), QColor(Qt::white));
    EXPECT_NE(colour(13.0, 19.4), QColor(Qt::white));
    EXPECT_EQ(colour(13.0, 20.5), QColor(Qt::white));
    // PNG 16 x 16 px unstretched and centred: 4.23 mm square from (27.88, 11.88).
    EXPECT_EQ(colour(27.5, 14.0), QColor(Qt::white));
    // A point just inside the PNG's top-left corner must be strongly red and weakly blue.
    QColor orange = colour(28.2, 12.2);
    EXPECT_GT(orange.red(), 200);
    EXPECT_LT(orange.blue(), 100);
    EXPECT_EQ(colour(32.5, 14.0), QColor(Qt::white));
    // The two-pixel line under the title spans 3..57 mm.
    int y = px(7.5, dpi);
    EXPECT_GT(std::max(darkShare(image, px(3.2, dpi), y, px(56.8, dpi), y),
                       darkShare(image, px(3.2, dpi), y + 1, px(56.8, dpi), y + 1)),
              0.95);
}

// A photo larger than the image library allocates by default, and a damaged one: the first is decoded at
// the size it is drawn and shows; the second is a problem of its page, not a silent white box.
TEST(Renderer, LargePicturesDrawAndDamagedOnesAreReported) {
    // 6000 × 6000 pixels of one red colour, saved to PNG in memory.
    QImage photo(6000, 6000, QImage::Format_RGB32);
    photo.fill(QColor(200, 30, 30));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "PNG"));
    // The first half of the PNG bytes forms the damaged stream.
    QByteArray damaged = png.left(png.size() / 2);
    // Picture-cache streams are written as hex: the first in upper case and the second in lower
    // case, so both cases are read. The expectations below show that ImageIndex 1 draws the whole
    // PNG and ImageIndex 2 the truncated one.
    auto report = PreparedReport::fromBytes(
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
        "<TfrxReportPage PaperWidth=\"80\" PaperHeight=\"60\" LeftMargin=\"0\" TopMargin=\"0\" "
        "RightMargin=\"0\" "
        "BottomMargin=\"0\"><TfrxPictureView Name=\"big\" Width=\"100\" Height=\"100\" ImageIndex=\"1\"/>"
        "<TfrxPictureView Name=\"broken\" Left=\"150\" Width=\"50\" Height=\"50\" ImageIndex=\"2\"/>"
        "</TfrxReportPage></previewpages><picturecache><item stream=\"" +
        png.toHex().toUpper().toStdString() + "\"/><item stream=\"" + damaged.toHex().toStdString() +
        "\"/></picturecache></preparedreport>");
    // At 96 dpi the pixel (50, 50) lies inside the 100 by 100 object named big.
    QImage image = render(*report, 96);
    QColor shown = image.pixelColor(50, 50);
    EXPECT_GT(shown.red(), 150);
    EXPECT_LT(shown.green(), 80);
    // Exactly one warning is expected: the large picture must not warn, and the damaged one must.
    // The warning carries the page prefix and the object's name.
    ASSERT_EQ(report->warnings().size(), 1u);
    EXPECT_TRUE(report->warnings()[0].startsWith(QStringLiteral("第 1 页：")));
    EXPECT_TRUE(report->warnings()[0].contains(QStringLiteral("broken")));
    EXPECT_TRUE(report->somethingNotDrawn());
}

// With the fonts the install script provides, the Chinese family drawn is the one it installs.
TEST(Renderer, ChineseFontsFallBackToAnInstalledCjkFont) {
    QUORL_REQUIRE_SYSTEM_FONTS();
    QFont font = toQFont(Font{QStringLiteral("宋体"), -13, 1, 0, 134});
    // The expected family is the one this test's comment says the install script provides.
    EXPECT_EQ(font.families().value(0), QStringLiteral("WenQuanYi Micro Hei"));
    bool hasCjk = false;
    for (const QString& family : font.families())
        if (QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese))
            hasCjk = true;
    EXPECT_TRUE(hasCjk);
    EXPECT_EQ(font.pixelSize(), 13);
    EXPECT_TRUE(font.bold());
    // A default Font must also end up with at least one family that covers Simplified Chinese.
    QFont arial = toQFont(Font{});
    bool arialHasCjk = false;
    for (const QString& family : arial.families())
        arialHasCjk |= QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
    EXPECT_TRUE(arialHasCjk); // Chinese text in an Arial memo still finds glyphs
}

// The font list names only installed families (the toolkit runs a system-wide fallback search for every
// missing one), and a label still draws exactly what the toolkit draws when asked for the label's own
// family followed by its substitutes.
TEST(Renderer, FontListsNameInstalledFamiliesAndDrawTheSame) {
    QUORL_REQUIRE_SYSTEM_FONTS();
    // Draws one line mixing Latin letters, digits, Chinese and accented capitals on white, so a
    // difference in any fallback step shows up in the pixels.
    auto draw = [](const QFont& font) {
        QImage image(420, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.drawText(QPointF(4, 34), QStringLiteral("Wg 0123 暖白橡木 ÅÉ"));
        return image;
    };
    // The Chinese family that toQFont picks for a charset-134 font is read once and substituted
    // for the "CJK" placeholder in each case.
    const QString cjk = toQFont(Font{QStringLiteral("宋体"), -20, 0, 0, 134}).families().value(0);
    struct Case {
        const char* name;
        int style, charset;
        QStringList asked; // "CJK" stands for the installed Chinese family
    };
    // With charset 134, the Chinese family comes second, right after the named family. For other
    // charsets it comes last. The case-shifted "arial" is kept as written.
    const Case cases[] = {
        {"Arial", 0, 1, {"Arial", "Liberation Sans", "Arimo", "DejaVu Sans", "CJK"}},
        {"Arial", 3, 1, {"Arial", "Liberation Sans", "Arimo", "DejaVu Sans", "CJK"}},
        {"arial", 0, 0, {"arial", "Liberation Sans", "Arimo", "DejaVu Sans", "CJK"}},
        {"Times New Roman", 1, 1, {"Times New Roman", "Liberation Serif", "Tinos", "DejaVu Sans", "CJK"}},
        {"Courier New", 0, 1, {"Courier New", "Liberation Mono", "Cousine", "DejaVu Sans", "CJK"}},
        {"Arial", 0, 134, {"Arial", "CJK", "Liberation Sans", "Arimo", "DejaVu Sans"}},
        {"宋体", 1, 134, {"宋体", "CJK", "Liberation Sans", "DejaVu Sans"}},
        {"MS Sans Serif", 0, 1, {"MS Sans Serif", "Liberation Sans", "DejaVu Sans", "CJK"}},
        {"DejaVu Serif", 0, 1, {"DejaVu Serif", "Liberation Sans", "DejaVu Sans", "CJK"}},
    };
    for (const Case& c : cases) {
        const Font font{QString::fromUtf8(c.name), -20, c.style, 0, c.charset};
        SCOPED_TRACE(std::string(c.name) + " style " + std::to_string(c.style));
        const QFont ours = toQFont(font);
        // Only installed families may appear, even though asked may name ones that are missing.
        for (const QString& family : ours.families())
            EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
        QStringList families = c.asked;
        families.replaceInStrings(QStringLiteral("CJK"), cjk);
        // Copies every other attribute of ours, so only the family list differs.
        QFont asked = ours;
        asked.setFamilies(families);
        EXPECT_EQ(QFontInfo(ours).family(), QFontInfo(asked).family());
        // QImage equality compares formats, sizes and every pixel.
        EXPECT_TRUE(draw(ours) == draw(asked));
    }
}

// Four black-filled memos with empty text, stacked 50 units apart, are drawn for each target. The
// centre of each memo is sampled, so dark means drawn. The rows expect Preview to show the
// preview-only and non-printable memos, Print to show only the plain one, and Export to show the
// non-printable one but not the preview-only one. The memo that is not Visible never shows.
TEST(Renderer, VisibilityDependsOnWhereThePageGoes) {
    // Fill.BackColor 0 is black under the colour rule tested below, so a drawn memo's centre is
    // dark.
    const std::string memo = " Width=\"100\" Height=\"30\" Fill.BackColor=\"0\" Text=\"\"";
    auto report = single("<TfrxMemoView Name=\"PreviewOnly\" Left=\"0\" Top=\"0\" Visibility=\"1\"" + memo +
                         "/><TfrxMemoView Name=\"NotPrinted\" Left=\"0\" Top=\"50\" Printable=\"False\"" +
                         memo + "/><TfrxMemoView Name=\"Hidden\" Left=\"0\" Top=\"100\" Visible=\"False\"" +
                         memo + "/><TfrxMemoView Name=\"Always\" Left=\"0\" Top=\"150\"" + memo + "/>");
    struct Expect {
        RenderTarget target;
        bool previewOnly, notPrinted, hidden, always;
    };
    for (Expect e : {Expect{RenderTarget::Preview, true, true, false, true},
                     Expect{RenderTarget::Print, false, false, false, true},
                     Expect{RenderTarget::Export, false, true, false, true}}) {
        // At 96 dpi the sampled pixels (50, 15), (50, 65) and so on are taken to be each memo's
        // centre.
        QImage image = render(*report, 96, e.target);
        EXPECT_EQ(dark(image, 50, 15), e.previewOnly);
        EXPECT_EQ(dark(image, 50, 65), e.notPrinted);
        EXPECT_EQ(dark(image, 50, 115), e.hidden);
        EXPECT_EQ(dark(image, 50, 165), e.always);
    }
}

// A memo turned 90 degrees must lay its text along its 160-unit side and keep it inside its box.
TEST(Renderer, RotatedTextRunsAlongTheTallSide) {
    auto report =
        single("<TfrxMemoView Name=\"R\" Left=\"20\" Top=\"20\" Width=\"30\" Height=\"160\" Rotation=\"90\" "
               "Font.Height=\"-16\" ParentFont=\"False\" Text=\"ROTATED TEXT\"/>");
    QImage image = render(*report, 96);
    QRect ink = inkBox(image, QRect(0, 0, image.width(), image.height()));
    ASSERT_FALSE(ink.isEmpty());
    // The ink box must be more than three times as tall as it is wide.
    EXPECT_GT(ink.height(), 3 * ink.width());
    // The rectangle is one pixel wider and taller than the memo, allowing ink on its inclusive far
    // edges.
    EXPECT_TRUE(QRect(20, 20, 31, 161).contains(ink));
}

// Chinese text with no spaces must still wrap inside a 60-unit-wide box, so it has to break
// between characters.
TEST(Renderer, WrappedChineseTextBreaksBetweenCharactersInsideTheBox) {
    auto report = single("<TfrxMemoView Name=\"W\" Left=\"10\" Top=\"10\" Width=\"60\" Height=\"120\" "
                         "Text=\"封边一点零毫米暖白橡木纹路竖纹\"/>");
    QImage image = render(*report, 96);
    QRect ink = inkBox(image, QRect(0, 0, image.width(), image.height()));
    EXPECT_TRUE(QRect(10, 10, 61, 121).contains(ink));
    // More than 40 px of ink height means the text took several lines.
    EXPECT_GT(ink.height(), 40); // several lines
}

// expandMacros fills [TotalPages#] and [COPYNAME#] from the context. With this context, [Page#]
// stays exactly as written.
TEST(Renderer, PageMacrosAreFilledWhileDrawing) {
    RenderContext context;
    context.totalPages = 12;
    context.copyName = QStringLiteral("副本");
    EXPECT_EQ(expandMacros(QStringLiteral("共 [TotalPages#] 页 [COPYNAME#]"), context),
              QStringLiteral("共 12 页 副本"));
    EXPECT_EQ(expandMacros(QStringLiteral("[Page#]"), context), QStringLiteral("[Page#]"));
}

// File colours are integers with red in the low byte: 255 is red and 16711680 (0xFF0000) is blue.
// clNone gives an invalid QColor. The two negative values are system colours, mapped to white and
// black.
TEST(Renderer, ColoursFollowTheFileConventions) {
    EXPECT_EQ(toQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(16711680), QColor(0, 0, 255));
    EXPECT_FALSE(toQColor(clNone).isValid());
    EXPECT_EQ(toQColor(-16777211), QColor(Qt::white)); // clWindow
    EXPECT_EQ(toQColor(-16777208), QColor(Qt::black)); // clWindowText
}

// A code its data cannot make leaves its place empty, not carrying the encoder's words, and is noted as an
// object not drawn.
TEST(Renderer, UnencodableDataDrawsNothingAndIsNoted) {
    auto report = single("<TfrxBarCodeView Name=\"B\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"60\" "
                         "BarType=\"bcCodeEAN13\" Text=\"not digits\"/>");
    ReportObject o;
    o.kind = ObjectKind::Barcode;
    o.barType = QStringLiteral("bcCodeEAN13");
    o.text = QStringLiteral("not digits");
    EXPECT_FALSE(encodeBarcode(o).valid());
    QImage image = render(*report, 96);
    // Not even a light grey pixel may appear in the box, so no encoder message is drawn in place
    // of the code.
    EXPECT_EQ(darkShare(image, 10, 10, 210, 70), 0.0);
    // The pixel loop is exclusive at 210 and 70, covering exactly the 200 by 60 object.
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 210; ++x)
            ASSERT_EQ(QColor(image.pixel(x, y)), QColor(Qt::white)) << x << "," << y;
    EXPECT_TRUE(report->somethingNotDrawn());
    ASSERT_EQ(report->warnings().size(), 1u);
    // The one warning must begin with the page prefix, the object's name B and the fixed wording.
    // The stream shows the whole warning if it does not.
    EXPECT_TRUE(report->warnings()[0].startsWith(
        QStringLiteral("第 1 页：对象 B 的条码无法按它的数据编码，未画出（")))
        << report->warnings()[0].toStdString();
}

// Combining marks stacked past a clipping memo's box are cut text like any other; one accent is not.
TEST(Renderer, StackedCombiningMarksPastTheBoxAreCutText) {
    QUORL_REQUIRE_SYSTEM_FONTS();
    struct Case {
        int marks;
        bool cut;
    };
    // 40 stacked accents overflow a 30-unit clipped box and must set the flag. One accent, or
    // none, must not.
    for (const Case c : {Case{40, true}, Case{1, false}, Case{0, false}}) {
        std::string text = "A";
        for (int i = 0; i < c.marks; ++i)
            text += "\xCC\x81"; // U+0301
        auto report = single("<TfrxMemoView Name=\"M\" Left=\"10\" Top=\"200\" Width=\"100\" Height=\"30\" "
                             "Clipped=\"True\" Font.Name=\"DejaVu Sans\" Font.Height=\"-16\" Text=\"" +
                             text + "\"/>");
        // The image is discarded; only the flag the report records while drawing matters.
        render(*report, 96);
        EXPECT_EQ(report->somethingNotDrawn(), c.cut) << c.marks;
    }
}

// A drawing cut short by an exception leaves the painter with no saved state left over.
TEST(Renderer, AnExceptionMidDrawLeavesThePainterBalanced) {
#if defined(__SANITIZE_ADDRESS__)
    // The toolkit is not exception-safe: the font engine it loaded for the draw that throws is never freed.
    GTEST_SKIP() << "the leak checker reports the toolkit's own font engine";
#endif
    // A device whose engine gives up at the first text it is asked to draw.
    struct FailingEngine : QPaintEngine {
        // The engine accepts begin and end, ignores state changes, pixmaps and polygons, and
        // throws on paths and text items. A framed memo with text therefore throws partway through
        // its drawing.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override { throw std::runtime_error("device gave up"); }
        void drawTextItem(const QPointF&, const QTextItem&) override {
            throw std::runtime_error("device gave up");
        }
        // The User type keeps QPainter from treating the engine as one of Qt's own.
        Type type() const override { return User; }
    };
    struct FailingDevice : QPaintDevice {
        // mutable because paintEngine() is const but must hand out a non-const pointer.
        mutable FailingEngine engine;
        QPaintEngine* paintEngine() const override { return &engine; }
        int metric(PaintDeviceMetric m) const override {
            // Reports 96 dpi on both axes and in physical terms, 32-bit depth and a device pixel
            // ratio of 1. For the scaled ratio it returns that 1 times Qt's scale factor, and 500
            // for every other metric, such as width and height.
            return m == PdmDpiX || m == PdmDpiY || m == PdmPhysicalDpiX || m == PdmPhysicalDpiY ? 96
                   : m == PdmDepth                                                              ? 32
                   : m == PdmDevicePixelRatioScaled ? int(devicePixelRatioFScale())
                   : m == PdmDevicePixelRatio       ? 1
                                                    : 500;
        }
    };
    // Static because the handler is a captureless lambda, which is needed for it to convert to a
    // QtMessageHandler function pointer. Clearing it matters when the test is repeated in one
    // process.
    static QStringList messages;
    messages.clear();
    // previous is kept so the handler can be restored afterwards.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; });
    // Frame.Typ 15 and non-empty text make the memo draw both frame lines and text.
    auto report = single("<TfrxMemoView Name=\"M\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"60\" "
                         "Frame.Typ=\"15\" Text=\"文字\"/>");
    RenderContext context;
    context.report = report.get();
    FailingDevice device;
    {
        // The painter lives in its own block, so its destructor ends painting, and Qt reports any
        // unbalanced save(), while the capturing handler is still installed.
        QPainter painter(&device);
        EXPECT_THROW(renderPage(painter, *report->page(0), context), std::runtime_error);
    }
    // Restored before checking, so later tests log normally.
    qInstallMessageHandler(previous);
    // Any Qt message mentioning "saved state" means the renderer left a save() without its
    // restore() when the exception passed through.
    EXPECT_TRUE(messages.filter(QStringLiteral("saved state")).isEmpty())
        << messages.join('\n').toStdString();
}

// humanText is the line printed under the bars. It carries any check digit the symbology adds,
// keeps GS1 identifiers in parentheses when they are written that way, and drops the FNC1 marker.
TEST(Renderer, ReadableLineShowsWhatTheBarsHold) {
    struct Case {
        const char* type;
        const char* text;
        const char* readable;
    };
    // These texts go straight into ReportObject rather than through XML, so the FNC1 marker is
    // written with a bare ampersand.
    const Case cases[] = {{"bcCodeEAN13", "690123456789", "6901234567892"},
                          {"bcCodeEAN8", "1234567", "12345670"},
                          {"bcCodeUPC_A", "03600029145", "036000291452"},
                          {"bcCodeEAN128", "(01)12345678901231", "(01)12345678901231"},
                          {"bcCodeEAN128", "&FNC1;0112345678901231", "0112345678901231"},
                          {"bcCode128B", "1605010010011", "1605010010011"},
                          {"bcCode39", "CODE39", "CODE39"}};
    for (const auto& c : cases) {
        ReportObject o;
        o.kind = ObjectKind::Barcode;
        o.barType = QString::fromLatin1(c.type);
        o.text = QString::fromLatin1(c.text);
        BarcodeSymbol symbol = encodeBarcode(o);
        // The encoder's error text is streamed in case the symbol is invalid.
        ASSERT_TRUE(symbol.valid()) << c.type << " " << c.text << ": " << symbol.error.toStdString();
        EXPECT_EQ(symbol.humanText, QString::fromLatin1(c.readable)) << c.type << " " << c.text;
    }
}

TEST(Renderer, OutlandishSizesAndZoomsDrawWithoutOverflow) {
    // A damaged file may claim anything; the integer bar layout must stay in range (checked under UBSan).
    for (const char* object :
         {"<TfrxBarCodeView Left=\"10\" Top=\"10\" Width=\"178\" Height=\"40\" BarType=\"bcCode128B\" "
          "Zoom=\"5e8\" Text=\"123\"/>",
          "<TfrxBarCodeView Left=\"-1e300\" Top=\"1e300\" Width=\"1e12\" Height=\"1e12\" "
          "BarType=\"bcCode128B\" Rotation=\"90\" Text=\"123\"/>",
          "<TfrxBarcode2DView Left=\"10\" Top=\"10\" Width=\"50\" Height=\"50\" BarType=\"bcCodePDF417\" "
          "Zoom=\"1e8\" BarProperties.PixelHeight=\"999\" Text=\"123\"/>",
          "<TfrxBarcode2DView Left=\"10\" Top=\"10\" Width=\"50\" Height=\"50\" BarType=\"bcCodeQR\" "
          "Zoom=\"1e8\" BarProperties.PixelSize=\"999\" Text=\"123\"/>"}) {
        // The four objects carry a huge zoom, coordinates and sizes near the limits of double, and
        // huge module sizes for PDF417 and QR. Drawing each must still return an image; overflow
        // itself is caught by the sanitizer run.
        auto report = single(object);
        for (double dpi : {96.0, 300.0}) {
            QImage image = render(*report, dpi);
            EXPECT_FALSE(image.isNull()) << object;
        }
    }
}

TEST(Renderer, HtmlTagsInMemosFormatTheirText) {
    // Each memo is 200 by 30 at the given top, with HTML tags enabled. Its text is XML-escaped, so
    // &lt; and &gt; become angle brackets and &#34; becomes a quote when the file is read.
    auto memo = [](int top, const std::string& text) {
        return "<TfrxMemoView Left=\"10\" Top=\"" + std::to_string(top) +
               "\" Width=\"200\" Height=\"30\" AllowHTMLTags=\"True\" Font.Height=\"-16\" Text=\"" + text +
               "\"/>";
    };
    // From top to bottom the memos hold plain text, bold, a hex red font colour, and a decimal
    // colour 255 followed by a line break.
    auto report = single(memo(10, "WWWW") + memo(50, "&lt;b&gt;WWWW&lt;/b&gt;") +
                         memo(90, "&lt;font color=&#34;#FF0000&#34;&gt;WWWW&lt;/font&gt;") +
                         memo(130, "&lt;font color=&#34;255&#34;&gt;W&lt;/font&gt;&lt;br&gt;WW"));
    QImage image = render(*report, 96);
    // Turns the dark share back into a pixel count by multiplying by the memo's 200 × 30 area.
    auto darkCount = [&](int top) { return darkShare(image, 10, top, 209, top + 29) * 200 * 30; };
    // Counts pixels that are clearly red: red above 200 with green and blue both below 80.
    auto reds = [&](int top) {
        int n = 0;
        for (int y = top; y < top + 30; ++y)
            for (int x = 10; x < 210; ++x) {
                QColor c(image.pixel(x, y));
                n += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            }
        return n;
    };
    QRect plain = inkBox(image, QRect(10, 10, 200, 30)), bold = inkBox(image, QRect(10, 50, 200, 30));
    // Plain and bold ink boxes must have the same height, so no tag text is drawn on a line of its
    // own.
    EXPECT_EQ(plain.height(), bold.height()); // the tags are gone, not drawn
    // Bold must carry at least 15% more dark pixels than the same word in plain type.
    EXPECT_GT(darkCount(50), darkCount(10) * 1.15);
    EXPECT_EQ(reds(10), 0);
    EXPECT_GT(reds(90), 30);
    // A single red W still gives more than five red pixels, which shows the decimal colour is read
    // as red.
    EXPECT_GT(reds(130), 5);
    // <br> breaks the line: two rows of ink.
    EXPECT_GT(inkBox(image, QRect(10, 130, 200, 30)).height(), 20);
}

// With a drop shadow, the memo's own fill and frame shrink by the shadow width. Its right edge
// moves from 110 to about 102 and its bottom from 50 to about 42, and black strips fill the freed
// right and bottom bands.
TEST(Renderer, DropShadowTakesItsWidthOffTheObject) {
    auto report = single("<TfrxMemoView Left=\"10\" Top=\"10\" Width=\"100\" Height=\"40\" Color=\"255\" "
                         "Frame.Typ=\"15\" Frame.DropShadow=\"True\" Frame.ShadowWidth=\"8\" Text=\"\"/>");
    QImage image = render(*report, 96);
    auto colour = [&](int x, int y) { return QColor(image.pixel(x, y)); };
    EXPECT_EQ(colour(50, 30), QColor(Qt::red));    // fill inside
    // The right strip starts below the object's top, so (106, 13) is white.
    EXPECT_EQ(colour(106, 13), QColor(Qt::white)); // above the shadow's right strip: neither fill nor shadow
    // The bottom strip starts right of the object's left edge, so (13, 47) is white.
    EXPECT_EQ(colour(13, 47), QColor(Qt::white));  // left of the bottom strip
    EXPECT_EQ(colour(106, 30), QColor(Qt::black)); // right strip
    EXPECT_EQ(colour(60, 46), QColor(Qt::black));  // bottom strip
    // The frame's right line lands at x = 101, just inside the shrunken edge, with red fill still
    // at 98.
    EXPECT_TRUE(dark(image, 101, 30));             // the frame's right side sits on the shrunken edge
    EXPECT_EQ(colour(98, 30), QColor(Qt::red));
}

// Checks that an AutoWidth memo resizes to fit its text on one line while keeping its anchored
// edge for each alignment.
TEST(Renderer, AutoWidthMemoFitsItsTextOnOneLine) {
    // Chinese glyphs come from a fallback font, wider than the memo's own font would measure them.
    for (const char* align : {"haLeft", "haRight", "haCenter"}) {
        auto report =
            single("<TfrxMemoView Left=\"20\" Top=\"20\" Width=\"200\" Height=\"40\" AutoWidth=\"True\" "
                   "Frame.Typ=\"15\" Font.Height=\"-16\" HAlign=\"" +
                   std::string(align) + "\" Text=\"Width宽度右对齐\"/>");
        QImage image = render(*report, 96);
        // Rows 22 to 37 lie below the top frame line, so this ink box spans the left and right
        // frame lines and gives the memo's resized width.
        QRect inside = inkBox(image, QRect(0, 22, image.width(), 16));
        ASSERT_FALSE(inside.isEmpty()) << align;
        // Inside the frame sides, inset 2 px, rows 22 to 57 are searched so that a second text
        // line would show in the height.
        QRect text = inkBox(image, QRect(inside.left() + 2, 22, inside.width() - 4, 36));
        EXPECT_LT(text.height(), 22) << align; // one line
        // A right-aligned memo keeps its right edge at 20 + 200. A left-aligned one keeps its left
        // edge at 20. A centred one has no edge checked.
        if (std::string(align) == "haRight") {
            EXPECT_NEAR(inside.right(), 220, 1); // the right edge stays
        } else if (std::string(align) == "haLeft") {
            EXPECT_NEAR(inside.left(), 20, 1);
        }
    }
}

TEST(Renderer, BarcodesStayInsideTheirBoxAtAnyResolution) {
    // Whole-pixel modules must not round a code out of its box (1.56 px at 150 dpi is not 2 px), and a
    // zoomed-out preview draws the code at its true size.
    auto label = PreparedReport::open(testdata::file("a-single-label.fp3"));
    auto qr = PreparedReport::open(testdata::file("c-picture-cache-gbk.fp3"));
    // These resolutions give fractional pixels per module, so rounding each module up to whole
    // pixels could push the code past its box.
    for (double dpi : {48.0, 72.0, 120.0, 150.0, 180.0, 250.0}) {
        QImage image = render(*label, dpi);
        QRect box = mmRect(5.47, 27.18, 47.10, 5.0, dpi);
        // The rows inside the barcode box, minus its first and last, are searched across the whole
        // width so that bars drawn beyond the box are caught.
        QRect bars = inkBox(image, QRect(0, box.top() + 1, image.width(), box.height() - 2));
        EXPECT_LE(bars.right(), box.right() + 1) << dpi;
        // More than half the box width must be inked, so the code is not simply shrunk away.
        EXPECT_GT(bars.width(), box.width() / 2) << dpi;
        QImage code = render(*qr, dpi);
        QRect qrBox = mmRect(43.0, 9.0, 11.11, 11.11, dpi);
        // The QR box is extended 4 px to the right and down so that overflow shows, while starting
        // 1 px in keeps the neighbouring objects out.
        QRect modules =
            inkBox(code, qrBox.adjusted(1, 1, 4, 4)); // clear of the line above and the memo below
        EXPECT_LE(modules.right(), qrBox.right() + 1) << dpi;
        EXPECT_LE(modules.bottom(), qrBox.bottom() + 1) << dpi;
        // Decoding is checked only from 120 dpi upward; the lower resolutions are tested for
        // position only.
        if (dpi >= 120) {
            EXPECT_EQ(decode(image, ZXing::BarcodeFormat::Code128), "1605010010011") << dpi;
            EXPECT_EQ(decode(code, ZXing::BarcodeFormat::QRCode), "1605010010012") << dpi;
        }
    }
}

// A 100-unit box is too short for this Code 128 data, which the expectations put at 178 one-pixel
// modules at 96 dpi. For every rotation the ink must start at the object's left and top and reach
// the full length along the bars' direction.
TEST(Renderer, CodesLongerThanTheirBoxGrowFromItsTopLeftCorner) {
    // The stored size is the engine's last computed one; new data may need more room. The engine keeps the
    // object's left and top and grows it, whatever way the bars run.
    for (int rotation : {0, 90, 180, 270}) {
        bool upright = rotation % 180 == 0;
        // For 90 and 270 the box is stood on end to match the bars' direction.
        std::string size = upright ? "Width=\"100\" Height=\"40\"" : "Width=\"40\" Height=\"100\"";
        auto report = single("<TfrxBarCodeView Left=\"20\" Top=\"30\" " + size +
                                 " BarType=\"bcCode128B\" ShowText=\"False\" Rotation=\"" +
                                 std::to_string(rotation) + "\" Text=\"1605010010011\"/>",
                             "PaperWidth=\"90\" PaperHeight=\"90\"");
        QImage image = render(*report, 96);
        QRect ink = inkBox(image, image.rect());
        EXPECT_EQ(ink.left(), 20) << rotation;
        EXPECT_EQ(ink.top(), 30) << rotation;
        EXPECT_EQ(upright ? ink.width() : ink.height(), 178) << rotation; // 178 modules of 1 px
        EXPECT_EQ(decode(image, ZXing::BarcodeFormat::Code128), "1605010010011") << rotation;
    }
}

// Justified memos are checked by grouping ink rows into text lines. Every line except those ending
// a paragraph must reach the right edge, and the final line must not.
TEST(Renderer, JustifiedMemoStretchesEveryLineButTheLast) {
    struct Case {
        const char* text;
        int lines; // at least
        int paragraphs;
    };
    // The expected line counts are minimums. The third case holds two paragraphs split by CR LF,
    // so two of its lines keep their natural width.
    const Case cases[] = {
        {"Panel edge banding one millimetre warm white oak grain runs along the long side of the part", 3, 1},
        {"封边一点零毫米暖白橡木纹路竖纹封边一点零毫米暖白橡木纹路竖纹封边一点零", 2, 1},
        {"first paragraph has words enough to wrap twice over here&#13;&#10;second one also wraps "
         "because it is long enough to",
         4, 2},
    };
    for (const auto& c : cases) {
        auto report = single(std::string("<TfrxMemoView Name=\"J\" Left=\"20\" Top=\"10\" Width=\"200\" "
                                         "Height=\"200\" HAlign=\"haBlock\" Font.Height=\"-13\" "
                                         "ParentFont=\"False\" Text=\"") +
                             c.text + "\"/>");
        QImage image = render(*report, 96);
        // Rows with ink, grouped into lines.
        std::vector<QRect> lines;
        // Scans the memo's 200 rows one at a time. A blank row is skipped. A run of inked rows is
        // united into one line, and the inner loop leaves y on the next blank row.
        int y = 10;
        while (y < 210) {
            QRect row = inkBox(image, QRect(0, y, image.width(), 1));
            if (row.isEmpty()) {
                ++y;
                continue;
            }
            QRect line;
            while (y < 210 && !(row = inkBox(image, QRect(0, y, image.width(), 1))).isEmpty()) {
                line = line.united(row);
                ++y;
            }
            // Blocks three pixels tall or less are dropped and not counted as lines.
            if (line.height() > 3)
                lines.push_back(line);
        }
        ASSERT_GE(int(lines.size()), c.lines) << c.text;
        // Lines that end a paragraph keep their natural width; every other one reaches the right edge.
        int stretched = 0;
        // The last line is left out here and checked on its own below.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_GE(lines[i].left(), 20) << c.text;
            EXPECT_LE(lines[i].right(), 222) << c.text;
            // A line counts as stretched if its ink reaches x = 214, near the memo's right edge at
            // 220.
            stretched += lines[i].right() >= 214;
        }
        // Exactly one unstretched line per paragraph is allowed among all lines. For example, with
        // 4 lines and 2 paragraphs, 2 must be stretched: the first paragraph's end is found in the
        // loop and the second's is the last line.
        EXPECT_EQ(stretched, int(lines.size()) - c.paragraphs) << c.text;
        EXPECT_LT(lines.back().right(), 205) << c.text;
    }
}

// Selection's text rules: a word is a run of CJK or of letters and digits (characters beyond the basic plane
// kept whole); a place in a laid-out memo falls before the character whose middle is right of the point, on
// the line nearest it; a memo not laid out is taken whole.
TEST(TextGeometry, WordsAndPlacesForSelection) {
    // U+20000 takes two UTF-16 units, so in text it occupies indices 7 and 8. The 13 units index
    // as 订 单 A 1 2 - 号, the wide pair, 字, a space, o and k.
    const QString wide = QString::fromUcs4(U"\U00020000");
    const QString text = QStringLiteral("订单A12-号") + wide + QStringLiteral("字 ok");
    struct Word {
        qsizetype index, begin, end;
    };
    const Word words[] = {
        {0, 0, 2},                              // 订单
        {3, 2, 5},                              // A12
        {5, 5, 6},                              // a mark alone
        {6, 6, 10},                             // 号, the wide character's two halves and 字
        {8, 6, 10},                             // from the wide character's second half
        {10, 10, 11}, {12, 11, 13}, {13, 0, 0}, // beyond the text
    };
    // wordAround returns a half-open [begin, end) pair. The space at index 10 is a word by itself.
    // Index 13, the length, gives (0, 0).
    for (const Word& w : words)
        EXPECT_EQ(wordAround(text, w.index), std::make_pair(w.begin, w.end)) << w.index;

    auto file = PreparedReport::open(testdata::file("b-three-labels.fp3"));
    TextBox bill;
    // Picks the memo on page 0 whose text is the 11-character order number.
    for (TextBox& box : pageTextBoxes(*file->page(0), file->pageCount()))
        if (box.text == QStringLiteral("XS240518-07"))
            bill = box;
    ASSERT_EQ(bill.chars.size(), 11u);
    // Each character's left edge must meet the previous one's right edge within 0.01, which proves
    // one unbroken line.
    for (std::size_t i = 1; i < bill.chars.size(); ++i) // one line, left to right, inside the memo
        EXPECT_NEAR(bill.chars[i].left(), bill.chars[i - 1].right(), 0.01) << i;
    EXPECT_TRUE(bill.rect.contains(bill.chars.front().united(bill.chars.back())));
    // Points are placed around the middle of character 3.
    const QRectF& three = bill.chars[3];
    struct Place {
        QPointF at;
        qsizetype cursor, under;
    };
    // Half a unit left of the middle, the cursor goes before character 3; half a unit right, it
    // goes after. In both cases the character under the point is still 3. Far to the right, the
    // cursor is 11, the end, while the character under it is the last one, 10.
    const Place places[] = {
        {three.center() - QPointF(0.5, 0), 3, 3},
        {three.center() + QPointF(0.5, 0), 4, 3},
        {QPointF(three.center().x(), bill.rect.top() - 50), 4, 3}, // far above: the nearest line
        {QPointF(bill.rect.left() - 50, three.center().y()), 0, 0},
        {QPointF(bill.rect.right() + 50, three.center().y()), 11, 10},
    };
    for (const Place& p : places) {
        EXPECT_EQ(cursorAt(bill, p.at), p.cursor) << p.at.x() << "," << p.at.y();
        EXPECT_EQ(charAt(bill, p.at), p.under) << p.at.x() << "," << p.at.y();
    }
    // The half-open range 2 to 8 on one line comes back as a single rectangle spanning characters
    // 2 to 7. An empty range yields no rectangles.
    EXPECT_EQ(rangeRects(bill, 2, 8), QList<QRectF>({bill.chars[2].united(bill.chars[7])}));
    EXPECT_TRUE(rangeRects(bill, 5, 5).isEmpty());

    // Long texts, and a page's memos past its share of characters, are taken whole: a hostile page never
    // stalls the mouse laying out every character.
    Page crowded;
    ReportObject memo;
    memo.kind = ObjectKind::Memo;
    memo.width = 300;
    memo.height = 40;
    memo.wordWrap = false;
    memo.allowExpressions = false;
    for (qsizetype length :
         {10, 3000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}) { // the share runs out at the last
        memo.text = QString(length, u'字');
        crowded.objects.push_back(memo);
    }
    std::vector<std::size_t> laidOut;
    for (const TextBox& box : pageTextBoxes(crowded, 1))
        laidOut.push_back(box.chars.size());
    EXPECT_EQ(laidOut, (std::vector<std::size_t>{10, 0, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 0}));

    // A TextBox with no character rectangles stands for a memo taken whole.
    TextBox whole{QRectF(10, 10, 100, 20), QStringLiteral("整段"), {}};
    // A point in the left half of the rectangle gives cursor 0 and one in the right half gives the
    // text's length. charAt reports -1, and any range covers the whole rectangle.
    EXPECT_EQ(cursorAt(whole, QPointF(20, 15)), 0);
    EXPECT_EQ(cursorAt(whole, QPointF(100, 15)), 2);
    EXPECT_EQ(charAt(whole, QPointF(20, 15)), -1);
    EXPECT_EQ(rangeRects(whole, 0, 1), QList<QRectF>({whole.rect}));
}

// Text that does not fit its box is recorded as cut, with the page and the object's name; text that shows
// whole does not warn, however tight its box, whatever blank lines or spaces overhang it.
TEST(Renderer, TextThatDoesNotFitIsReportedAsCut) {
    // Box heights for a number of 13 px lines, with the default gaps (1 px) and line spacing (2 px).
    const double line = QFontMetricsF(toQFont(Font{QStringLiteral("Arial"), -13, 0, 0, 1})).height();
    // Builds the Height attribute for n lines. std::to_string prints the double in fixed notation,
    // for example "34.000000" if a line measured 15 px and n were 2.
    auto tall = [&](int lines) { return std::to_string(lines * line + (lines - 1) * 2 + 2); };
    const std::string sentence = "Panel edge banding one millimetre warm white oak";
    // A single unbroken word serves every case about words wider than the box.
    const std::string word = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"; // far wider than 60 px
    std::string thousands;
    // 6000 CR LF lines in a three-line box.
    for (int i = 0; i < 6000; ++i)
        thousands += "line&#13;&#10;";
    struct Case {
        const char* what;
        std::string attributes; // besides the font and the name
        std::string text;
        bool cut;
    };
    // Each case pairs memo attributes and text with whether the renderer must report the text as
    // cut. Boxes a little short, blank lines, trailing spaces and unclipped text still on the
    // sheet do not count. Lines lost below or above the box, words wider than it (unless breaking
    // anywhere), and unclipped text past the sheet's edges do.
    const Case cases[] = {
        {"one line that fits", "Left=\"10\" Top=\"10\" Width=\"200\" Height=\"" + tall(1) + "\"",
         "封边 1.0 毫米", false},
        {"two lines exactly fitting", "Left=\"10\" Top=\"10\" Width=\"200\" Height=\"" + tall(2) + "\"",
         "first&#13;&#10;second", false},
        {"a box a little shorter than its line", "Left=\"10\" Top=\"10\" Width=\"200\" Height=\"13\"",
         "暖白橡木", false},
        {"trailing blank lines", "Left=\"10\" Top=\"10\" Width=\"200\" Height=\"" + tall(1) + "\"",
         "only one&#13;&#10;&#13;&#10;&#13;&#10;   &#13;&#10;", false},
        {"trailing spaces beyond the box",
         "Left=\"10\" Top=\"10\" Width=\"40\" Height=\"" + tall(1) + "\" WordWrap=\"False\"",
         "AB                                        ", false},
        {"word-wrapped text that fits", "Left=\"10\" Top=\"10\" Width=\"120\" Height=\"200\"", sentence,
         false},
        {"one line too many", "Left=\"10\" Top=\"10\" Width=\"200\" Height=\"" + tall(2) + "\"",
         "first&#13;&#10;second&#13;&#10;third", true},
        {"word-wrapped text too long for its box",
         "Left=\"10\" Top=\"10\" Width=\"120\" Height=\"" + tall(1) + "\"", sentence, true},
        {"bottom-aligned lines lose their top",
         "Left=\"10\" Top=\"10\" Width=\"200\" VAlign=\"vaBottom\" Height=\"" + tall(2) + "\"",
         "first&#13;&#10;second&#13;&#10;third", true},
        {"a word wider than the box, no wrapping",
         "Left=\"10\" Top=\"10\" Width=\"60\" Height=\"200\" "
         "WordWrap=\"False\"",
         word, true},
        {"a word wider than the box, wrapping at words", "Left=\"10\" Top=\"10\" Width=\"60\" Height=\"200\"",
         word, true},
        {"a word wider than the box, broken anywhere",
         "Left=\"10\" Top=\"10\" Width=\"60\" Height=\"200\" WordBreak=\"True\"", word, false},
        {"right-aligned, wider than the box",
         "Left=\"100\" Top=\"10\" Width=\"60\" Height=\"200\" "
         "WordWrap=\"False\" HAlign=\"haRight\"",
         word, true},
        {"unclipped, over its box but on the sheet",
         "Left=\"10\" Top=\"10\" Width=\"60\" Height=\"" + tall(1) +
             "\" WordWrap=\"False\" Clipped=\"False\"",
         "ABCDEFGHIJKLMNOP", false},
        {"unclipped, past the sheet's right edge",
         "Left=\"250\" Top=\"10\" Width=\"40\" Height=\"" + tall(1) +
             "\" WordWrap=\"False\" Clipped=\"False\"",
         word, true},
        {"unclipped, past the sheet's bottom",
         "Left=\"10\" Top=\"200\" Width=\"200\" Height=\"" + tall(1) + "\" Clipped=\"False\"",
         "first&#13;&#10;second&#13;&#10;third&#13;&#10;fourth", true},
        {"turned, fitting along the tall side",
         "Left=\"20\" Top=\"20\" Width=\"" + tall(1) + "\" Height=\"200\" Rotation=\"90\"", "ROTATED TEXT",
         false},
        {"turned, longer than the tall side",
         "Left=\"20\" Top=\"20\" Width=\"" + tall(1) + "\" Height=\"60\" Rotation=\"90\" WordWrap=\"False\"",
         "ROTATED TEXT RUNS ON", true},
        {"thousands of lines, most never laid out",
         "Left=\"10\" Top=\"10\" Width=\"200\" Height=\"" + tall(3) + "\"", thousands, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto report = single("<TfrxMemoView Name=\"Memo7\" Font.Name=\"Arial\" Font.Height=\"-13\" "
                             "ParentFont=\"False\" " +
                             c.attributes + " Text=\"" + c.text + "\"/>");
        // The Export target is used. Only the recorded problems matter, not the image.
        render(*report, 96, RenderTarget::Export);
        EXPECT_EQ(report->somethingNotDrawn(), c.cut);
        if (!c.cut) {
            // The message, and so front(), is evaluated only when the expectation fails, that is
            // when warnings is not empty.
            EXPECT_TRUE(report->warnings().empty()) << report->warnings().front().toStdString();
            continue;
        }
        // A cut memo produces exactly one problem. Its page field is 0-based, while the text
        // counts pages from 1 and names Memo7.
        ASSERT_EQ(report->problems().size(), 1u);
        EXPECT_EQ(report->problems()[0].page, 0);
        EXPECT_EQ(report->problems()[0].text,
                  QStringLiteral("第 1 页：对象 Memo7 的文字超出了它的框，有一部分没有显示出来"));
    }
}
