/*
 * Parses the built-in label template into a small owned element tree and checks it against the
 * expected design. parse walks the XML with a stack of non-owning pointers to the open elements,
 * and the root owns every element through unique_ptr children. Element::attr returns a sentinel
 * for an absent attribute, so the tables can require absence, and mm turns a stored pixel value
 * into millimetres rounded to hundredths for comparison with literals. The single test then walks
 * the page, the band, each object, and the script's statements.
 */
#include "Unit1.h"

#include <QXmlStreamReader>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// Positions in the template are in pixels; dividing by this gives millimetres for the table below.
constexpr double kPxPerMm = 3.77953;

struct Element {
    QString name;
    std::map<QString, QString> attrs;
    std::vector<std::unique_ptr<Element>> children;
    // "<missing>" keeps an absent attribute apart from an empty one; the shape rows use it to
    // require that Frame.Typ is absent.
    QString attr(const char* key) const {
        auto it = attrs.find(QString::fromLatin1(key));
        return it == attrs.end() ? QStringLiteral("<missing>") : it->second;
    }
    // Rounding to hundredths makes the result equal the table's literals: 18.9 px / 3.77953 =
    // 5.0006, times 100 gives 500.06, rounded to 500, divided by 100 gives 5.
    double mm(const char* key) const { return std::round(attr(key).toDouble() / kPxPerMm * 100) / 100; }
    // Searches only direct children and returns the first match, or nullptr when there is none.
    const Element* child(const QString& elementName) const {
        for (const auto& c : children)
            if (c->name == elementName)
                return c.get();
        return nullptr;
    }
};

// Text and other tokens are skipped. On a parse error the test fails, but whatever tree was built
// so far is still returned.
std::unique_ptr<Element> parse(const QByteArray& xml) {
    QXmlStreamReader reader(xml);
    std::vector<Element*> stack;
    std::unique_ptr<Element> root;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            auto e = std::make_unique<Element>();
            e->name = reader.name().toString();
            for (const auto& a : reader.attributes())
                e->attrs[a.name().toString()] = a.value().toString();
            // The raw pointer is taken before the move, because e is empty afterwards.
            Element* raw = e.get();
            if (stack.empty())
                root = std::move(e);
            else
                stack.back()->children.push_back(std::move(e));
            stack.push_back(raw);
        } else if (reader.isEndElement()) {
            stack.pop_back();
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return root;
}

} // namespace

// The built-in template holds the 60 x 40 mm label: page, master band, every object with position, size,
// font, frame and expression, the bar code's settings, and the script with its four procedures.
TEST(LabelTemplate, HoldsTheLabelDesign) {
    const QByteArray& xml = Unit1::LabelTemplate();
    // An empty array means the template resource is not built into the program.
    ASSERT_FALSE(xml.isEmpty()) << "the template resource is not compiled in";
    auto report = parse(xml);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->name, "TfrxReport");
    EXPECT_EQ(report->attr("Version"), "5.4.6");

    const Element* datasets = report->child("Datasets");
    ASSERT_TRUE(datasets);
    ASSERT_EQ(datasets->children.size(), 1u);
    // The single dataset entry must carry no attributes.
    EXPECT_TRUE(datasets->children[0]->attrs.empty());

    const Element* page = report->child("TfrxReportPage");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->attr("Name"), "Page1");
    EXPECT_EQ(page->attr("PaperWidth"), "60");
    EXPECT_EQ(page->attr("PaperHeight"), "40");
    EXPECT_EQ(page->attr("PaperSize"), "256");
    for (const char* margin : {"LeftMargin", "TopMargin", "RightMargin", "BottomMargin"})
        EXPECT_EQ(page->attr(margin), "1") << margin;
    EXPECT_EQ(page->attr("OnAfterPrint"), "Page1OnAfterPrint");

    // The page must hold exactly one child, the master band.
    ASSERT_EQ(page->children.size(), 1u);
    const Element& band = *page->children[0];
    EXPECT_EQ(band.name, "TfrxMasterData");
    EXPECT_EQ(band.attr("Name"), "MasterData1");
    EXPECT_DOUBLE_EQ(band.mm("Top"), 5);
    EXPECT_DOUBLE_EQ(band.mm("Width"), 58);
    EXPECT_DOUBLE_EQ(band.mm("Height"), 134.73);
    EXPECT_EQ(band.attr("Columns"), "1");
    EXPECT_EQ(band.attr("ColumnWidth"), "70");
    EXPECT_EQ(band.attr("RowCount"), "0");
    EXPECT_EQ(band.attr("DataSet"), "");
    EXPECT_EQ(band.attr("DataSetName"), "");
    EXPECT_EQ(band.attr("OnBeforePrint"), "MasterData1OnBeforePrint");

    struct Row {
        const char* name;
        const char* element;
        double left, top, width, height;
        const char* text; // Text of memos, Expression of the bar code, "" for the rest
        const char* font; // "" where the object has no font of its own
        int fontHeight, style, charset;
        const char* frameTyp; // "15" framed
    };
    // The rows are in document order, because objects are matched to rows by position; reordering
    // the objects in the template fails the test.
    const Row rows[] = {
        {"fxcutdataBillNo", "TfrxMemoView", 4.56, 5.76, 22.00, 4.20, "[fxcutdata.\"BillNo\"]", "Arial", -12,
         0, 1, "15"},
        {"Memo1", "TfrxMemoView", 4.56, 9.90, 22.00, 7.20, "[fxcutdata.\"N\"]", "Arial", -12, 0, 1, "15"},
        {"Memo2", "TfrxMemoView", 4.56, 17.04, 22.00, 4.20, "[fxcutdata.\"A6\"]", "Arial", -12, 0, 1, "15"},
        {"objL1", "TfrxMemoView", 4.56, 21.18, 22.00, 4.20,
         "[fxcutdata.\"A8\"]*[fxcutdata.\"A9\"]*[fxcutdata.\"H\"]", "MS Sans Serif", -12, 1, 134, "15"},
        {"fxcutdataM", "TfrxMemoView", 26.56, 21.18, 28.00, 4.20, "[fxcutdata.\"M\"]", "Arial", -12, 0, 1,
         "15"},
        {"barZM", "TfrxBarCodeView", 4.47, 26.18, 47.10, 8.00, "<fxcutdata.\"A1\">", "Arial", -11, 0, 1, "0"},
        {"pic", "TfrxPictureView", 27.26, 5.76, 27.50, 15.20, "", "", 0, 0, 0, "0"},
        {"shkk", "TfrxShapeView", 27.26, 5.76, 27.40, 14.70, "", "", 0, 0, 0, "<missing>"},
        {"spfill", "TfrxShapeView", 50.26, 5.44, 2.00, 2.00, "", "", 0, 0, 0, "<missing>"},
    };
    ASSERT_EQ(band.children.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        const Element& o = *band.children[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(o.attr("Name"), r.name);
        EXPECT_EQ(o.name, r.element);
        EXPECT_DOUBLE_EQ(o.mm("Left"), r.left);
        EXPECT_DOUBLE_EQ(o.mm("Top"), r.top);
        EXPECT_DOUBLE_EQ(o.mm("Width"), r.width);
        EXPECT_DOUBLE_EQ(o.mm("Height"), r.height);
        EXPECT_EQ(o.attr("Frame.Typ"), r.frameTyp);
        // Fonts are checked only where the row names one; the picture and the shapes skip this.
        if (*r.font) {
            EXPECT_EQ(o.attr("Font.Name"), r.font);
            EXPECT_EQ(o.attr("Font.Height").toInt(), r.fontHeight);
            EXPECT_EQ(o.attr("Font.Style").toInt(), r.style);
            EXPECT_EQ(o.attr("Font.Charset").toInt(), r.charset);
            EXPECT_EQ(o.attr("Font.Color"), "0");
        }
        if (o.name == "TfrxMemoView") {
            EXPECT_EQ(o.attr("Text"), QString::fromUtf8(r.text));
            // Only objL1 may carry a vertical alignment; every other memo must lack the attribute.
            EXPECT_EQ(o.attr("VAlign"), r.name == std::string("objL1") ? "vaCenter" : "<missing>");
        }
    }
    // Index 5 is the bar code, and 6 and 7 below are the picture and the first shape, as in the
    // rows table.
    const Element& bar = *band.children[5];
    EXPECT_EQ(bar.attr("Expression"), "<fxcutdata.\"A1\">");
    EXPECT_EQ(bar.attr("BarType"), "bcCode128B");
    EXPECT_EQ(bar.attr("Text"), "1605010010011");
    EXPECT_EQ(bar.attr("WideBarRatio"), "2");
    EXPECT_EQ(bar.attr("Zoom"), "1");
    EXPECT_EQ(bar.attr("Rotation"), "0");
    EXPECT_EQ(bar.attr("OnBeforePrint"), "barZMOnBeforePrint");
    EXPECT_EQ(band.children[6]->attr("Transparent"), "False");
    EXPECT_EQ(band.children[6]->attr("DataField"), "");
    EXPECT_EQ(band.children[7]->attr("Frame.Style"), "fsDot");

    // The four procedures and the main block; every body is empty or comments only.
    const QString script = report->attr("ScriptText.Text");
    for (const char* procedure :
         {"barZMOnBeforePrint", "barFMOnBeforePrint", "Page1OnAfterPrint", "MasterData1OnBeforePrint"})
        EXPECT_TRUE(script.contains(QStringLiteral("procedure %1(Sender: TfrxComponent);").arg(procedure)))
            << procedure;
    QStringList statements;
    // The script uses CRLF line ends; a line that is not blank, a comment, a procedure header or
    // begin/end counts as a statement.
    for (QString line : script.split(QStringLiteral("\r\n"))) {
        line = line.trimmed();
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("//")) && !line.startsWith("procedure ") &&
            line != "begin" && line != "end;" && line != "end.")
            statements << line;
    }
    EXPECT_TRUE(statements.isEmpty()) << statements.join('|').toStdString();
    // Five begins: one per procedure and one for the main block.
    EXPECT_EQ(script.count(QStringLiteral("begin")), 5);
    EXPECT_TRUE(script.endsWith(QStringLiteral("end.")));
    // A trailing quote only matches an attribute value, so this checks that no event attribute
    // names the procedure, while the script itself may still define it.
    EXPECT_FALSE(xml.contains("barFMOnBeforePrint\"")) << "barFMOnBeforePrint is bound to no object";
}
