/*
 * Checks that edits made with the page-edit functions hold: a page put back with replacePage stays
 * replaced while the page cache evicts others, and writePreparedReport saves it so that reading
 * the bytes again gives the edited objects. pathOf finds an object's index path by name, edited
 * applies a fixed set of changes, and each test compares what reads back with what was put in.
 */
#include "report/PageEdit.h"
#include "TestData.h"
#include "report/Fp3Writer.h"
#include "report/PreparedReport.h"

#include <gtest/gtest.h>

using namespace report;

namespace {

// Depth-first search in document order; the result is the index chain from page.objects down to
// the first object with that name, or an empty path when none has it.
ObjectPath pathOf(const Page& page, const QString& name) {
    ObjectPath found;
    // A std::function rather than a bare lambda so the lambda can call itself; path is taken by
    // value, so each level pushes and pops its own index without disturbing the caller's.
    std::function<bool(const std::vector<ReportObject>&, ObjectPath)> search =
        [&](const std::vector<ReportObject>& list, ObjectPath path) {
            for (std::size_t i = 0; i < list.size(); ++i) {
                path.push_back(i);
                if (list[i].name == name) {
                    found = path;
                    return true;
                }
                if (search(list[i].children, path))
                    return true;
                path.pop_back();
            }
            return false;
        };
    search(page.objects, {});
    return found;
}

// Moves, retypes and re-fonts Memo1, deletes the picture, on the page given.
Page edited(const Page& original) {
    Page page = original;
    // Memo1 is edited before the picture is removed, since removing an object can move elements of
    // the vectors this pointer points into.
    ReportObject* memo = objectAt(page, pathOf(page, "Memo1"));
    setObjectBounds(*memo, QRectF(30.5, 40.25, 120, 33));
    // Quotes, an ampersand, angle brackets and CR LF make saving escape every special character.
    setObjectText(*memo, QStringLiteral("改后 \"门板\" & <侧板>\r\n第二行"));
    Font font;
    font.name = QStringLiteral("SimHei");
    font.height = -20;
    // 1 | 2 is 3, the style checked after reading back.
    font.style = 1 | 2;
    font.color = 0x0000FF;
    font.charset = 134;
    setObjectFont(*memo, font);
    EXPECT_TRUE(removeObject(page, pathOf(page, "pic")));
    // A path whose index is past the end removes nothing and returns false.
    EXPECT_FALSE(removeObject(page, ObjectPath{99}));
    return page;
}

} // namespace

// An edited page stays in place however many other pages pass through the cache, and saves and reads back
// as it was edited; the other pages are untouched.
TEST(PageEdit, EditedPageSurvivesCacheAndSaves) {
    ReadLimits limits;
    // With room for one page, reading pages 0 and 2 below pushes page 1 out of the cache, so page
    // 1 must come back from the replacement, not from the file.
    limits.pageCacheSize = 1;
    auto report = PreparedReport::open(testdata::file("b-three-labels.fp3"), limits);
    Page changed = edited(*report->page(1));
    report->replacePage(1, changed);
    EXPECT_TRUE(report->pageReplaced(1));
    EXPECT_FALSE(report->pageReplaced(0));
    report->page(0);
    report->page(2);
    EXPECT_EQ(*report->page(1), changed);
    // The report has three pages, so index 3 is out of range and replacePage throws.
    EXPECT_THROW(report->replacePage(3, changed), EReportError);

    auto again = PreparedReport::fromBytes(writePreparedReport(*report));
    ASSERT_EQ(again->pageCount(), 3);
    const Page& saved = *again->page(1);
    auto memo = objectAt(saved, pathOf(saved, "Memo1"));
    ASSERT_TRUE(memo);
    EXPECT_DOUBLE_EQ(memo->left, 30.5);
    EXPECT_DOUBLE_EQ(memo->top, 40.25);
    EXPECT_DOUBLE_EQ(memo->width, 120);
    EXPECT_DOUBLE_EQ(memo->height, 33);
    EXPECT_EQ(memo->text, QStringLiteral("改后 \"门板\" & <侧板>\r\n第二行"));
    // changed.objects[0].children[1] is taken as Memo1's place in this fixture.
    EXPECT_EQ(memo->font, changed.objects[0].children[1].font);
    EXPECT_EQ(memo->font.name, QStringLiteral("SimHei"));
    EXPECT_EQ(memo->font.style, 3);
    EXPECT_FALSE(memo->parentFont);
    EXPECT_TRUE(pathOf(saved, "pic").empty());
    EXPECT_FALSE(pathOf(*again->page(0), "pic").empty());
    EXPECT_EQ(again->page(0)->objects.size(), report->page(0)->objects.size());
    EXPECT_EQ(objectAt(*again->page(2), pathOf(*again->page(2), "Memo1"))->text, QStringLiteral("背板"));
}

// A docked object that is moved keeps the place it was moved to once saved and read again.
TEST(PageEdit, MovedDockedObjectStaysWhereItWasPut) {
    auto report = PreparedReport::open(testdata::file("a-single-label.fp3"));
    Page page = *report->page(0);
    ASSERT_EQ(page.objects.size(), 1u);
    ReportObject memo;
    memo.kind = ObjectKind::Memo;
    memo.className = QStringLiteral("TfrxMemoView");
    memo.name = QStringLiteral("docked");
    memo.align = Docking::Right;
    memo.properties = {{"Name", "docked"}, {"Align", "baRight"}, {"Width", "50"}, {"Height", "20"}};
    page.objects[0].children.push_back(memo);
    // After setObjectBounds, a save and a read, the object comes back with Docking::None at the
    // bounds given rather than placed by its Align.
    setObjectBounds(page.objects[0].children.back(), QRectF(10, 12, 50, 20));
    report->replacePage(0, page);

    auto again = PreparedReport::fromBytes(writePreparedReport(*report));
    const Page& saved = *again->page(0);
    auto docked = objectAt(saved, pathOf(saved, "docked"));
    ASSERT_TRUE(docked);
    EXPECT_EQ(docked->align, Docking::None);
    EXPECT_DOUBLE_EQ(docked->left, 10);
    EXPECT_DOUBLE_EQ(docked->top, 12);
}
