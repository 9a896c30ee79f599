#include "TempCatalogue.h"
#include "materialmain.h"
#include "ui_materialmain.h"

#include "rtl/Hooks.h"
#include "testsupport/XServer.h"
#include "vcl/Handlers.h"
#include "vcl/QtDialogs.h"
#include "vcl/SpinEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

using namespace materialmain;

namespace {

std::string u8(const QString& s) {
    return s.toStdString();
}

// Every message box the form asks for, answered with OK.
struct CapturedBoxes {
    CapturedBoxes() {
        rtl::SetApplicationTitle(ProgramName());
        vcl::InstallErrorBox();
        previous = rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& r) {
            boxes.push_back(r);
            return static_cast<int>(rtl::mrOk);
        });
    }
    ~CapturedBoxes() {
        rtl::SetMessageBoxHook(previous);
        rtl::SetErrorReportHook({});
    }
    std::string lastText() const { return boxes.empty() ? "" : rtl::GbkToUtf8(boxes.back().text); }
    std::vector<rtl::MessageBoxRequest> boxes;
    rtl::MessageBoxHook previous;
};

void jpeg(const std::filesystem::path& p, QColor colour) {
    std::filesystem::create_directories(p.parent_path());
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString(p.string()), "JPEG"));
}

// A mouse click on a line, as the user makes it.
void click(QListWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

int rowOf(QListWidget* list, const std::string& textUtf8) {
    for (int i = 0; i < list->count(); ++i)
        if (u8(list->item(i)->text()) == textUtf8)
            return i;
    return -1;
}

} // namespace

class Form : public ::testing::Test {
protected:
    void SetUp() override {
        jpeg(dir.texture("木纹/橡木.jpg"), Qt::darkYellow);
        jpeg(dir.texture("木纹/Oak.JPG"), Qt::yellow);
        dir.file("木纹/texture.ini", "[config]\r\nLength=2440\r\nWidth=1220\r\nAlpha=35\r\n");
        dir.folder("Empty");
        form = std::make_unique<Tfmaterialmain>(nullptr, dir.exeDir());
        form->show(); // lists lay their lines out only when shown
    }
    Ui::Tfmaterialmain& ui() { return form->form(); }
    const TmateriManage& cat(const std::string& nameUtf8) {
        for (const auto& c : form->Categories())
            if (rtl::GbkToUtf8(c.DirName) == nameUtf8)
                return c;
        throw std::runtime_error("no category " + nameUtf8);
    }
    // Shown and active, so that keys reach its controls.
    void activate() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void selectCategory(const std::string& nameUtf8) {
        const int row = rowOf(ui().cbdir, nameUtf8);
        ASSERT_GE(row, 0);
        click(ui().cbdir, row);
    }

    TempCatalogue dir;
    CapturedBoxes captured;
    std::unique_ptr<Tfmaterialmain> form;
};

TEST_F(Form, DesignedControlsTextsAndTabOrder) {
    QWidget& w = *form;
    EXPECT_EQ(w.objectName(), "fmaterialmain");
    EXPECT_EQ(u8(w.windowTitle()), "材质生成器 - " + rtl::GbkToUtf8(dir.exeDir()));
    EXPECT_EQ(w.size(), QSize(353, 583));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.font().family(), "Tahoma");
    EXPECT_EQ(w.font().pointSize(), 8);
    struct Expect {
        QWidget* widget;
        QRect geometry; // width/height 0: not fixed
        const char* text;
    };
    const Expect expected[] = {
        {ui().RzPanel3, {6, 4, 341, 535}, ""},
        {ui().RzLabel1, {12, 11, 0, 0}, "材质目录列表"},
        {ui().RzLabel3, {242, 11, 0, 0}, "材质列表"},
        {ui().cbdir, {11, 32, 159, 362}, ""},
        {ui().cbolist, {176, 32, 159, 336}, ""},
        {ui().RzLabel4, {177, 370, 0, 0}, "-：有纹路  +：无纹路\n双击、空格键或右键切换"},
        {ui().RzGroupBox1, {12, 401, 157, 122}, ""},
        {ui().RzLabel2, {19, 38, 0, 0}, "材质长:"},
        {ui().RzLabel5, {19, 66, 0, 0}, "材质宽:"},
        {ui().RzLabel6, {19, 94, 0, 0}, "透明度:"},
        {ui().RzPanel1, {175, 399, 159, 128}, ""},
        {ui().btnFolder, {6, 548, 42, 25}, "目录…"},
        {ui().btnSearch, {52, 548, 103, 25}, "1:搜索材质"},
        {ui().btnCreate, {161, 548, 101, 25}, "2:生成材质文件"},
        {ui().btnClose, {272, 548, 75, 25}, "关闭"},
    };
    for (const auto& e : expected) {
        const QRect g = e.widget->geometry();
        SCOPED_TRACE(e.widget->objectName().toStdString());
        EXPECT_EQ(g.topLeft(), e.geometry.topLeft());
        if (e.geometry.width()) {
            EXPECT_EQ(g.width(), e.geometry.width());
        }
        if (e.geometry.height()) {
            EXPECT_EQ(g.height(), e.geometry.height());
        }
        if (auto* label = qobject_cast<QLabel*>(e.widget)) {
            EXPECT_EQ(u8(label->text()), e.text);
        }
        if (auto* button = qobject_cast<QPushButton*>(e.widget)) {
            EXPECT_EQ(u8(button->text()), e.text);
        }
    }
    EXPECT_EQ(u8(ui().RzGroupBox1->title()), "当前材质类别参数");
    // A fixed dialog with an icon; the number editors hold ten digits, beside their labels and inside
    // their panel.
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(w.windowIcon().isNull());
    const struct {
        QLabel* label;
        vcl::SpinEdit* editor;
        int y;
    } rows[] = {{ui().RzLabel2, ui().vLength, 34},
                {ui().RzLabel5, ui().vWidth, 64},
                {ui().RzLabel6, ui().vAlpha, 94}};
    for (const auto& [label, editor, y] : rows) {
        SCOPED_TRACE(editor->objectName().toStdString());
        editor->SetIntValue(2147483647);
        const QLineEdit* field = editor->lineEdit();
        EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance("0000000000"));
        EXPECT_GE(editor->width(), 72);
        EXPECT_LE(editor->geometry().right(), ui().RzGroupBox1->width());
        EXPECT_GT(editor->x(), label->x() + label->fontMetrics().horizontalAdvance(label->text()));
        EXPECT_EQ(editor->y(), y);
    }
    EXPECT_EQ(ui().Image1->parentWidget(), ui().RzPanel1);
    EXPECT_TRUE(ui().Image1->hasScaledContents());
    EXPECT_EQ(ui().btnSearch->parentWidget(), form.get());

    // Tab order and the start focus.
    form->show();
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(QApplication::focusWidget(), ui().vLength);
    const QWidget* chain[] = {ui().vLength, ui().vWidth,    ui().vAlpha,   ui().cbolist,
                              ui().cbdir,   ui().btnCreate, ui().btnClose, ui().btnSearch};
    for (size_t i = 0; i + 1 < std::size(chain); ++i) {
        const QWidget* next = chain[i]->nextInFocusChain();
        while (next && (!(next->focusPolicy() & Qt::TabFocus) || next->focusProxy()))
            next = next->nextInFocusChain();
        EXPECT_EQ(next, chain[i + 1]) << i << " " << (next ? next->objectName().toStdString() : "");
    }
}

TEST_F(Form, StartsEmptyAndCreateBeforeSearchWritesAnEmptyCatalogue) {
    EXPECT_FALSE(form->Ready());
    EXPECT_EQ(form->ExeDir(), dir.exeDir());
    EXPECT_EQ(form->TextureDir(), dir.exeDir() + "texture\\");
    EXPECT_EQ(ui().cbdir->count(), 0);
    EXPECT_TRUE(ui().vLength->text().isEmpty());

    ui().btnCreate->click();
    EXPECT_FALSE(std::filesystem::exists(dir.texture("Empty/texture.ini")));
    const std::string text = dir.read(dir.root() / "xtMaterial.txt");
    EXPECT_TRUE(text.ends_with(",\"PA\":[]}")) << text;
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.lastText(), "文件已经保存到：" + rtl::GbkToUtf8(dir.exeDir()) + "xtMaterial.txt");
    EXPECT_EQ(rtl::GbkToUtf8(captured.boxes[0].caption), "材质生成器");
    EXPECT_EQ(captured.boxes[0].buttons, unsigned(rtl::mbOK));
}

TEST_F(Form, SearchSelectsTheFirstCategoryAndItsFirstTexture) {
    ui().btnSearch->click();
    EXPECT_TRUE(form->Ready());
    ASSERT_EQ(ui().cbdir->count(), 2);
    ASSERT_EQ(form->Categories().size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(vcl::FromQString(ui().cbdir->item(i)->text()), form->Categories()[size_t(i)].DirName);
    EXPECT_EQ(ui().cbdir->currentRow(), 0);
    const TmateriManage& first = form->Categories()[0];
    EXPECT_EQ(ui().vLength->IntValue(), first.Length);
    EXPECT_EQ(ui().vAlpha->IntValue(), first.Alpha);
    ASSERT_EQ(ui().cbolist->count(), first.Count);
    if (first.Count > 0) {
        EXPECT_EQ(ui().cbolist->currentRow(), 0);
        EXPECT_FALSE(ui().Image1->pixmap().isNull());
    }

    // Choosing the other category shows its values and lines, with no texture selected.
    selectCategory("木纹");
    EXPECT_EQ(ui().vLength->text(), "2440");
    EXPECT_EQ(ui().vWidth->text(), "1220");
    EXPECT_EQ(ui().vAlpha->text(), "35");
    ASSERT_EQ(ui().cbolist->count(), 2);
    EXPECT_GE(rowOf(ui().cbolist, "-    橡木"), 0);
    EXPECT_GE(rowOf(ui().cbolist, "-    Oak"), 0);
    EXPECT_EQ(ui().cbolist->currentRow(), -1);
    selectCategory("Empty");
    EXPECT_EQ(ui().vLength->text(), "1000");
    EXPECT_EQ(ui().cbolist->count(), 0);
    EXPECT_TRUE(captured.boxes.empty());
}

TEST_F(Form, TextureClickShowsThePictureAndErrorsGoToTheErrorBox) {
    ui().btnSearch->click();
    selectCategory("木纹");
    const int oak = rowOf(ui().cbolist, "-    Oak");
    ui().Image1->clear();
    ui().cbolist->setCurrentRow(oak);
    const QPixmap shown = ui().Image1->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(8, 6));

    // A picture that is no JPEG, then one that is gone: the box reports it, the old picture and the cursor
    // stay.
    dir.file("木纹/橡木.jpg", "not a picture");
    ui().cbolist->setCurrentRow(rowOf(ui().cbolist, "-    橡木"));
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Error);
    EXPECT_NE(captured.lastText().find("橡木.jpg"), std::string::npos) << captured.lastText();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ui().Image1->pixmap().cacheKey(), shown.cacheKey());

    std::filesystem::remove(dir.texture("木纹/Oak.JPG"));
    click(ui().cbolist, rowOf(ui().cbolist, "-    橡木")); // a click on the selected line loads it again
    ASSERT_EQ(captured.boxes.size(), 2u);
    ui().cbolist->setCurrentRow(oak);
    ASSERT_EQ(captured.boxes.size(), 3u);
    const std::string gone = captured.lastText();
    EXPECT_EQ(gone.rfind("无法显示图片“", 0), 0u) << gone;
    EXPECT_NE(gone.find("”：文件或文件夹不存在（"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("Cannot"), std::string::npos) << gone;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->Categories().size(), 2u);
}

// Answers the folder dialog the next click opens as its own buttons would: the folder chosen, or cancel.
void answerFolderDialog(std::optional<std::filesystem::path> folder) {
    QTimer::singleShot(0, [folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (!folder) {
            dialog->reject();
            return;
        }
        dialog->selectFile(QString::fromStdString(folder->string()));
        static_cast<QDialog*>(dialog)->accept();
    });
}

// The catalogue need not lie beside the program: the chosen folder is searched and written, and named in
// the title; a cancelled choice or a folder with no texture/ in it leaves nothing behind.
TEST_F(Form, TheFolderButtonTakesTheCatalogueFromTheChosenFolder) {
    TempCatalogue other;
    jpeg(other.texture("松木/松木.jpg"), Qt::darkRed);
    ui().btnSearch->click();
    ASSERT_GE(rowOf(ui().cbdir, "木纹"), 0);

    answerFolderDialog(std::nullopt);
    QTest::mouseClick(ui().btnFolder, Qt::LeftButton);
    EXPECT_GE(rowOf(ui().cbdir, "木纹"), 0);
    EXPECT_EQ(u8(form->windowTitle()), "材质生成器 - " + rtl::GbkToUtf8(dir.exeDir()));

    answerFolderDialog(other.root());
    QTest::mouseClick(ui().btnFolder, Qt::LeftButton);
    EXPECT_EQ(u8(form->windowTitle()), "材质生成器 - " + rtl::GbkToUtf8(other.exeDir()));
    ASSERT_EQ(ui().cbdir->count(), 1);
    EXPECT_EQ(u8(ui().cbdir->item(0)->text()), "松木");
    QTest::mouseClick(ui().btnCreate, Qt::LeftButton);
    EXPECT_NE(other.read(other.root() / "xtMaterial.txt").find("松木"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "xtMaterial.txt"));
    EXPECT_TRUE(captured.boxes.empty() || captured.boxes.back().icon != rtl::MsgIcon::Error)
        << captured.lastText();

    // A folder without texture/ is named as such at once, and nothing is offered for writing.
    TempCatalogue bare;
    std::filesystem::remove(bare.root() / "texture");
    const size_t before = captured.boxes.size();
    answerFolderDialog(bare.root());
    QTest::mouseClick(ui().btnFolder, Qt::LeftButton);
    ASSERT_EQ(captured.boxes.size(), before + 1);
    EXPECT_NE(captured.lastText().find("文件夹不存在"), std::string::npos) << captured.lastText();
    QTest::mouseClick(ui().btnCreate, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(bare.root() / "xtMaterial.txt"));
}

TEST_F(Form, DoubleClickTogglesTheGrainOfTheSelectedLine) {
    ui().btnSearch->click();
    selectCategory("木纹");
    form->cbolistDblClick(ui().cbolist); // nothing selected: nothing happens
    EXPECT_EQ(rowOf(ui().cbolist, "-    Oak") >= 0 && rowOf(ui().cbolist, "-    橡木") >= 0, true);

    const int row = rowOf(ui().cbolist, "-    橡木");
    ui().cbolist->setCurrentRow(row);
    emit ui().cbolist->itemDoubleClicked(ui().cbolist->item(row));
    EXPECT_EQ(u8(ui().cbolist->item(row)->text()), "+    橡木");
    EXPECT_EQ(ui().cbolist->currentRow(), row);
    EXPECT_EQ(cat("木纹").Items[size_t(row)].Grain, "+");
    form->cbolistDblClick(ui().cbolist);
    EXPECT_EQ(u8(ui().cbolist->item(row)->text()), "-    橡木");

    form->cbolistDblClick(ui().cbolist);
    ui().btnCreate->click();
    const std::string text = dir.read(dir.root() / "xtMaterial.txt");
    EXPECT_NE(text.find(R"("N":"橡木","C":"橡木","G":"N")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("N":"Oak","C":"Oak","G":"Y")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("P":"texture\\木纹\\Oak.jpg","A":0.35,"H":2440,"W":1220)"), std::string::npos);

    // The empty list below the last line: a double click there selects nothing and toggles nothing.
    selectCategory("Empty");
    form->cbolistDblClick(ui().cbolist);
    EXPECT_EQ(captured.boxes.size(), 1u); // just the confirmation
}

// The flags written last time are the ones a later run starts from: a new window, a new search and a new
// file keep 橡木 without grain; a texture the file does not list yet has one.
TEST_F(Form, GrainFlagsWrittenLastTimeSurviveTheNextRun) {
    ui().btnSearch->click();
    selectCategory("木纹");
    const int row = rowOf(ui().cbolist, "-    橡木");
    ASSERT_GE(row, 0);
    const QPoint at = ui().cbolist->visualItemRect(ui().cbolist->item(row)).center();
    // A double click is a press and release, then a second press that is the double click.
    QTest::mouseClick(ui().cbolist->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(ui().cbolist->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(u8(ui().cbolist->item(row)->text()), "+    橡木");
    ui().btnCreate->click();
    ASSERT_NE(dir.read(dir.root() / "xtMaterial.txt").find(R"("N":"橡木","C":"橡木","G":"N")"),
              std::string::npos);

    jpeg(dir.texture("木纹/New.jpg"), Qt::red);
    form = std::make_unique<Tfmaterialmain>(nullptr, dir.exeDir());
    form->show();
    ui().btnSearch->click();
    selectCategory("木纹");
    EXPECT_GE(rowOf(ui().cbolist, "+    橡木"), 0);
    EXPECT_GE(rowOf(ui().cbolist, "-    Oak"), 0);
    EXPECT_GE(rowOf(ui().cbolist, "-    New"), 0);
    ui().btnCreate->click();
    const std::string text = dir.read(dir.root() / "xtMaterial.txt");
    EXPECT_NE(text.find(R"("N":"橡木","C":"橡木","G":"N")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("N":"Oak","C":"Oak","G":"Y")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("N":"New","C":"New","G":"Y")"), std::string::npos) << text;
}

// The grain toggles by the space key and by the list's right-click menu too, as the legend says.
TEST_F(Form, SpaceAndTheListMenuToggleTheGrain) {
    ui().btnSearch->click();
    selectCategory("木纹");
    activate();
    const int row = rowOf(ui().cbolist, "-    橡木");
    ASSERT_GE(row, 0);
    click(ui().cbolist, row);
    ui().cbolist->setFocus();
    QTest::keyClick(ui().cbolist, Qt::Key_Space);
    EXPECT_EQ(u8(ui().cbolist->item(row)->text()), "+    橡木");

    QTimer::singleShot(0, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        }
    });
    const QPoint at = ui().cbolist->visualItemRect(ui().cbolist->item(row)).center();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, ui().cbolist->viewport()->mapToGlobal(at));
    QApplication::sendEvent(ui().cbolist->viewport(), &menuEvent);
    EXPECT_EQ(u8(ui().cbolist->item(row)->text()), "-    橡木");
    EXPECT_EQ(cat("木纹").Items[size_t(row)].Grain, "-");
}

TEST_F(Form, EditorsStoreOnExitIntoTheSelectedCategory) {
    ui().btnSearch->click();
    selectCategory("木纹");
    const std::pair<const char*, int32_t> typed[] = {
        {"2500", 2500}, {"2500.5", 2500}, {"2501.5", 2502}, {"2147483647", 2147483647}};
    for (const auto& [text, stored] : typed) {
        ui().vLength->lineEdit()->setText(text);
        form->vLengthExit(ui().vLength);
        EXPECT_EQ(cat("木纹").Length, stored) << text;
    }
    EXPECT_TRUE(captured.boxes.empty());
    ui().vWidth->lineEdit()->setText("30");
    form->vWidthExit(ui().vWidth);
    ui().vAlpha->lineEdit()->setText("50");
    form->vAlphaExit(ui().vAlpha);
    EXPECT_EQ(cat("木纹").Width, 30);
    EXPECT_EQ(cat("木纹").Alpha, 50);

    // Emptied text stores nothing and shows the stored value again.
    ui().vAlpha->lineEdit()->clear();
    form->vAlphaExit(ui().vAlpha);
    EXPECT_EQ(cat("木纹").Alpha, 50);
    EXPECT_EQ(ui().vAlpha->text(), "50");

    // A category without textures keeps its values whatever is typed.
    selectCategory("Empty");
    ui().vLength->lineEdit()->setText("5");
    form->vLengthExit(ui().vLength);
    EXPECT_EQ(cat("Empty").Length, 1000);

    // Create writes the values back, for every category.
    ui().btnCreate->click();
    const std::string ini = dir.read(dir.texture("木纹/texture.ini"));
    EXPECT_EQ(ini, "[config]\r\nLength=2147483647\r\nWidth=30\r\nAlpha=50\r\n");
    EXPECT_EQ(dir.read(dir.texture("Empty/texture.ini")),
              "[config]\r\nLength=1000\r\nWidth=1000\r\nAlpha=100\r\n");
    const std::string text = dir.read(dir.root() / "xtMaterial.txt");
    EXPECT_NE(text.find(R"("A":0.5,"H":2147483647,"W":30)"), std::string::npos) << text;
}

// Values out of their range are refused by name when the field is left, and the stored value comes back:
// a negative length or a transparency over 100 is never written into the files.
TEST_F(Form, ValuesOutOfRangeAreRefusedWhenTyped) {
    ui().btnSearch->click();
    selectCategory("木纹");
    activate();
    const struct {
        vcl::SpinEdit* editor;
        const char* typed;
        const char* says;
        const char* shown;
    } cases[] = {
        {ui().vLength, "-5", "材质长必须在 1 到 2147483647 之间，已恢复为 2440", "2440"},
        {ui().vWidth, "0", "材质宽必须在 1 到 2147483647 之间，已恢复为 1220", "1220"},
        {ui().vAlpha, "150", "透明度必须在 0 到 100 之间，已恢复为 35", "35"},
    };
    for (const auto& c : cases) {
        captured.boxes.clear();
        c.editor->setFocus();
        c.editor->lineEdit()->selectAll();
        QTest::keyClicks(c.editor, c.typed);
        QTest::keyClick(c.editor, Qt::Key_Tab); // leaves the field
        ASSERT_EQ(captured.boxes.size(), 1u) << c.typed;
        EXPECT_NE(captured.lastText().find(c.says), std::string::npos) << captured.lastText();
        EXPECT_EQ(u8(c.editor->text()), c.shown);
    }
    ui().btnCreate->click();
    EXPECT_EQ(dir.read(dir.texture("木纹/texture.ini")),
              "[config]\r\nLength=2440\r\nWidth=1220\r\nAlpha=35\r\n");
}

TEST_F(Form, ValueTypedThenClickOnAnotherCategoryGoesToTheOneSelectedWhileTyping) {
    ui().btnSearch->click();
    selectCategory("木纹");
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ui().vLength->setFocus();
    ui().vLength->lineEdit()->selectAll();
    QTest::keyClicks(ui().vLength, "777");
    const int other = rowOf(ui().cbdir, "Empty");
    QTest::mouseClick(ui().cbdir->viewport(), Qt::LeftButton, {},
                      ui().cbdir->visualItemRect(ui().cbdir->item(other)).center());
    EXPECT_EQ(ui().cbdir->currentRow(), other);
    EXPECT_EQ(cat("木纹").Length, 777);
    EXPECT_EQ(cat("Empty").Length, 1000);
    EXPECT_EQ(ui().vLength->text(), "1000");
}

TEST_F(Form, SearchKeepsTheWindowResponsiveBehindABusyCursor) {
    bool ran = false, readyDuring = true, busyDuring = false;
    QTimer::singleShot(0, form.get(), [&] {
        ran = true;
        readyDuring = form->Ready();
        busyDuring =
            QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        form->cbDirClick(ui().cbdir); // list handlers do nothing mid-search
    });
    form->btnSearchClick(ui().btnSearch);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(readyDuring);
    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(form->Ready());
}

TEST_F(Form, SearchFindingNothingClearsTexturesAndPicture) {
    ui().btnSearch->click();
    selectCategory("木纹");
    ui().cbolist->setCurrentRow(0);
    ASSERT_FALSE(ui().Image1->pixmap().isNull());
    std::filesystem::remove_all(dir.root() / "texture");
    ui().btnSearch->click();
    EXPECT_EQ(ui().cbdir->count(), 0);
    EXPECT_EQ(ui().cbolist->count(), 0);
    EXPECT_TRUE(ui().Image1->pixmap().isNull());
    EXPECT_TRUE(form->Categories().empty());
    form->cbolistDblClick(ui().cbolist);
    form->vLengthExit(ui().vLength);
    EXPECT_EQ(captured.boxes.size(), 1u); // the search's word on the missing folder, nothing after it
}

// A texture folder that is not there (an unmounted share) or is no folder is named at the search, and such
// a search offers no create: the old material file keeps its textures. A search that reads the folder
// again offers it again.
TEST_F(Form, AMissingTextureFolderIsNamedAndNothingIsGeneratedFromIt) {
    const std::string old = R"({"IN":"DI8 Material","PA":[{"P":"texture\\W\\a.jpg"}]})";
    testsupport::WriteWholeFile(dir.root() / "xtMaterial.txt", old);
    const std::filesystem::path moved = dir.root() / "moved";
    std::filesystem::rename(dir.root() / "texture", moved);
    const struct {
        std::function<void()> arrange;
        const char* says;
    } cases[] = {
        {[] {}, "texture：文件夹不存在"},
        {[&] { testsupport::WriteWholeFile(dir.root() / "texture", "x"); }, "texture：不是文件夹"},
    };
    for (const auto& c : cases) {
        c.arrange();
        captured.boxes.clear();
        QTest::mouseClick(ui().btnSearch, Qt::LeftButton);
        ASSERT_EQ(captured.boxes.size(), 1u);
        EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Warning);
        EXPECT_NE(captured.lastText().find(c.says), std::string::npos) << captured.lastText();
        EXPECT_FALSE(ui().btnCreate->isEnabled());
        QTest::mouseClick(ui().btnCreate, Qt::LeftButton);
        QTest::keyClick(ui().btnCreate, Qt::Key_Space);
        form->btnCreateClick(ui().btnCreate);
        EXPECT_EQ(captured.boxes.size(), 1u); // no question, no "saved"
        EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), old);
    }
    std::filesystem::remove(dir.root() / "texture");
    std::filesystem::rename(moved, dir.root() / "texture");
    captured.boxes.clear();
    QTest::mouseClick(ui().btnSearch, Qt::LeftButton);
    EXPECT_TRUE(captured.boxes.empty());
    ASSERT_TRUE(ui().btnCreate->isEnabled());
    QTest::mouseClick(ui().btnCreate, Qt::LeftButton);
    EXPECT_NE(dir.read(dir.root() / "xtMaterial.txt").find("橡木"), std::string::npos);
}

TEST_F(Form, FailedCreateShowsTheErrorAndNoConfirmation) {
    ui().btnSearch->click();
    std::filesystem::create_directories(dir.root() / "xtMaterial.txt" / "blocked");
    ui().btnCreate->click(); // through the button's signal: the error must not escape into Qt
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Error);
    // A Chinese title, one Chinese line naming the file and the reason, the system's words in brackets.
    EXPECT_EQ(rtl::GbkToUtf8(captured.boxes[0].caption), "材质生成器 - 错误");
    // A folder in the file's place is refused before anything is written.
    const std::string file = rtl::GbkToUtf8(dir.exeDir()) + "xtMaterial.txt";
    // A folder in the file's place is refused before anything is written, as a file that cannot be made.
    EXPECT_EQ(captured.lastText(), "无法写入文件“" + file + "”：这是一个文件夹（Is a directory）");
    EXPECT_EQ(captured.lastText().find("文件已经保存到"), std::string::npos);
}

TEST_F(Form, LinksFoundInTheCatalogueAreNotWrittenThrough) {
    // A settings file that is a link to a file of the user's: reported, the file left as it was.
    const auto victim = dir.root() / "profile";
    testsupport::WriteWholeFile(victim, "export PATH\n");
    std::filesystem::create_symlink(victim, dir.texture("木纹/texture.ini.tmp"));
    std::filesystem::rename(dir.texture("木纹/texture.ini"), dir.root() / "saved.ini");
    std::filesystem::rename(dir.texture("木纹/texture.ini.tmp"), dir.texture("木纹/texture.ini"));
    ui().btnSearch->click();
    ui().btnCreate->click();
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Error);
    const std::string ini = rtl::GbkToUtf8(dir.exeDir()) + "texture\\木纹\\texture.ini";
    EXPECT_EQ(captured.lastText(), "无法写入文件“" + ini + "”：它是一个符号链接，程序不经由链接写入");
    EXPECT_EQ(dir.read(victim), "export PATH\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.texture("木纹/texture.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "xtMaterial.txt"));

    // The material file is written through no link either.
    std::filesystem::remove(dir.texture("木纹/texture.ini"));
    std::filesystem::create_symlink(victim, dir.root() / "xtMaterial.txt");
    ui().btnCreate->click();
    ASSERT_EQ(captured.boxes.size(), 2u);
    EXPECT_NE(captured.lastText().find("符号链接"), std::string::npos) << captured.lastText();
    EXPECT_EQ(dir.read(victim), "export PATH\n");
}

TEST_F(Form, NamesThatCannotBeWrittenAreListedInOneBox) {
    dir.folder("Bad\\Name");
    dir.folder("x\xF0\x9F\x98\x80");
    jpeg(dir.texture("木纹/y\xF0\x9F\x98\x80.jpg"), Qt::red);
    dir.file("木纹/not\\a.txt"); // no texture: not worth a word
    ui().btnSearch->click();
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Warning);
    const std::string text = captured.lastText();
    for (const char* name : {"texture/Bad\\Name", "texture/x?", "texture/木纹/y?.jpg"})
        EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
    EXPECT_EQ(text.find("not\\a.txt"), std::string::npos) << text;
    EXPECT_EQ(form->Categories().size(), 2u);
    // Listed in the order the platform's file system gives: case-insensitively.
    EXPECT_EQ(u8(ui().cbdir->item(0)->text()), "Empty");
}

TEST(FormFolder, AProgramFolderGbkCannotNameIsRefusedUpFront) {
    CapturedBoxes captured;
    TempCatalogue dir;
    const auto emoji = dir.root() / "x\xF0\x9F\x98\x80";
    std::filesystem::create_directories(emoji / "texture" / "W");
    Tfmaterialmain form(nullptr, ProgramFolder{emoji});
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Error);
    EXPECT_EQ(rtl::GbkToUtf8(captured.boxes[0].caption), "材质生成器 - 错误");
    EXPECT_EQ(captured.lastText(), "无法使用程序文件夹“" + dir.root().string() +
                                       "/x?”：文件夹名含有系统代码页（GBK）无法表示的字符");
    EXPECT_FALSE(form.form().btnSearch->isEnabled());
    EXPECT_FALSE(form.form().btnCreate->isEnabled());
    form.btnCreateClick(nullptr);
    EXPECT_FALSE(std::filesystem::exists(emoji / "xtMaterial.txt"));
    EXPECT_FALSE(std::filesystem::exists("xtMaterial.txt"));

    // A folder whose Linux name holds a backslash is that folder, not one below another.
    const auto slash = dir.root() / "back\\slash";
    std::filesystem::create_directories(slash / "texture" / "W");
    std::filesystem::create_directories(dir.root() / "back" / "slash" / "texture");
    Tfmaterialmain second(nullptr, ProgramFolder{slash});
    second.btnSearchClick(nullptr);
    second.btnCreateClick(nullptr);
    EXPECT_TRUE(std::filesystem::exists(slash / "xtMaterial.txt"));
    EXPECT_TRUE(std::filesystem::exists(slash / "texture" / "W" / "texture.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "back" / "slash" / "xtMaterial.txt"));
}

TEST_F(Form, CloseButtonClosesTheWindow) {
    form->show();
    ASSERT_TRUE(form->isVisible());
    ui().btnClose->click();
    EXPECT_FALSE(form->isVisible());
}

// Values and flags changed since the last search or create are not thrown away unasked: a new search and
// closing the window (its button, the window's own close) ask whether to save them first. Cancel keeps
// everything as it is, No discards, Yes writes the files first.
TEST_F(Form, ASearchOrCloseAsksBeforeChangedValuesAndFlagsAreLost) {
    int answer = rtl::mrCancel;
    rtl::SetMessageBoxHook([&](const rtl::MessageBoxRequest& r) {
        captured.boxes.push_back(r);
        return r.icon == rtl::MsgIcon::Question ? answer : int(rtl::mrOk);
    });
    const auto questions = [&] {
        return std::count_if(captured.boxes.begin(), captured.boxes.end(),
                             [](const auto& b) { return b.icon == rtl::MsgIcon::Question; });
    };
    const auto toggleOak = [&] {
        const int row = rowOf(ui().cbolist, "-    橡木");
        ASSERT_GE(row, 0);
        const QPoint at = ui().cbolist->visualItemRect(ui().cbolist->item(row)).center();
        QTest::mouseClick(ui().cbolist->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(ui().cbolist->viewport(), Qt::LeftButton, {}, at);
    };
    QTest::mouseClick(ui().btnSearch, Qt::LeftButton);
    selectCategory("木纹");
    QTest::mouseClick(ui().btnClose, Qt::LeftButton); // nothing changed: no question
    EXPECT_EQ(questions(), 0);
    EXPECT_FALSE(form->isVisible());
    form->show();

    toggleOak();
    QTest::mouseClick(ui().btnSearch, Qt::LeftButton);
    ASSERT_EQ(questions(), 1);
    EXPECT_EQ(captured.lastText(), "材质的数值或纹路已经修改，还没有生成材质文件。要先保存这些修改吗？");
    EXPECT_EQ(captured.boxes.back().buttons, unsigned(rtl::mbYes | rtl::mbNo | rtl::mbCancel));
    EXPECT_GE(rowOf(ui().cbolist, "+    橡木"), 0); // cancelled: the flag stands
    QTest::mouseClick(ui().btnClose, Qt::LeftButton);
    EXPECT_EQ(questions(), 2);
    EXPECT_TRUE(form->isVisible());
    form->close(); // the window's own close button
    EXPECT_EQ(questions(), 3);
    EXPECT_TRUE(form->isVisible());

    answer = rtl::mrNo;
    QTest::mouseClick(ui().btnSearch, Qt::LeftButton);
    EXPECT_EQ(questions(), 4);
    selectCategory("木纹");
    EXPECT_GE(rowOf(ui().cbolist, "-    橡木"), 0); // discarded
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "xtMaterial.txt"));

    // A value typed and not yet left counts as changed too; Yes writes it, then the window closes.
    toggleOak();
    ui().vLength->setFocus();
    ui().vLength->lineEdit()->selectAll();
    QTest::keyClicks(ui().vLength->lineEdit(), "2500");
    answer = rtl::mrYes;
    form->close();
    EXPECT_EQ(questions(), 5);
    EXPECT_FALSE(form->isVisible());
    const std::string text = dir.read(dir.root() / "xtMaterial.txt");
    EXPECT_NE(text.find(R"("H":2500,"W":1220,"N":"橡木","C":"橡木","G":"N")"), std::string::npos) << text;

    // Written: nothing left to ask about.
    form->show();
    QTest::mouseClick(ui().btnSearch, Qt::LeftButton);
    EXPECT_EQ(questions(), 5);
}

// A create that would replace a material file listing textures with an empty catalogue asks first, with
// No as the default; No leaves the file, Yes writes it.
TEST_F(Form, AnEmptyCatalogueOverTexturesIsWrittenOnlyWhenTheUserSaysSo) {
    const std::string old = R"({"IN":"DI8 Material","PA":[{"P":"texture\\W\\a.jpg"}]})";
    testsupport::WriteWholeFile(dir.root() / "xtMaterial.txt", old);
    // The texture folder is there and empty: a search that read everything and found nothing.
    std::filesystem::remove_all(dir.root() / "texture");
    std::filesystem::create_directories(dir.root() / "texture");
    ui().btnSearch->click();
    EXPECT_TRUE(captured.boxes.empty());

    int answer = rtl::mrNo;
    rtl::SetMessageBoxHook([&](const rtl::MessageBoxRequest& r) {
        captured.boxes.push_back(r);
        return r.icon == rtl::MsgIcon::Question ? answer : int(rtl::mrOk);
    });
    ui().btnCreate->click();
    ASSERT_EQ(captured.boxes.size(), 1u);
    EXPECT_EQ(captured.boxes[0].icon, rtl::MsgIcon::Question);
    EXPECT_EQ(captured.boxes[0].buttons, unsigned(rtl::mbYes | rtl::mbNo | rtl::mbDefaultNo));
    EXPECT_NE(captured.lastText().find("确定要用空的材质目录替换它吗"), std::string::npos)
        << captured.lastText();
    EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), old);

    answer = rtl::mrYes;
    ui().btnCreate->click();
    ASSERT_EQ(captured.boxes.size(), 3u);
    EXPECT_EQ(captured.lastText().rfind("文件已经保存到：", 0), 0u);
    EXPECT_TRUE(dir.read(dir.root() / "xtMaterial.txt").ends_with(R"("PA":[]})"));

    // Over a file that lists nothing there is nothing to lose: no question.
    ui().btnCreate->click();
    ASSERT_EQ(captured.boxes.size(), 4u);
    EXPECT_NE(captured.boxes[3].icon, rtl::MsgIcon::Question);
}

// Category folders that cannot be listed are named in one warning box after the search. Permissions do
// not stop root, so there the window runs in a child as nobody.
TEST_F(Form, FoldersThatCannotBeListedAreNamedInOneBox) {
    dir.file("锁住/a.jpg");
    dir.file("Locked/b.jpg");
    if (::geteuid() == 0)
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.root()))
            if (e.is_directory())
                std::filesystem::permissions(e.path(), std::filesystem::perms::all);
    std::filesystem::permissions(dir.root(), std::filesystem::perms::all);
    ::chmod(dir.texture("锁住").c_str(), 0);
    ::chmod(dir.texture("Locked").c_str(), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(9);
        ui().btnSearch->click();
        bool ok = captured.boxes.size() == 1 && captured.boxes[0].icon == rtl::MsgIcon::Warning;
        const std::string text = captured.lastText();
        ok = ok && text.find("texture/锁住：没有权限（Permission denied）") != std::string::npos &&
             text.find("texture/Locked：没有权限（Permission denied）") != std::string::npos;
        // Still listed as categories, with nothing in them.
        ok = ok && ui().cbdir->count() == 4 && cat("Locked").Count == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::chmod(dir.texture("锁住").c_str(), 0755);
    ::chmod(dir.texture("Locked").c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// At 200 % a 1366 × 768 screen is 683 × 384 points, shorter than the window as designed: every button must
// still be on the screen. Shown in a child of this test on a real X server of that size at that scale.
TEST(FormScale, EveryButtonIsOnAScreenOf1366By768At200Percent) {
    if (std::getenv("SARNIC_SCALED_CHILD")) {
        CapturedBoxes captured;
        TempCatalogue dir;
        Tfmaterialmain form(nullptr, dir.exeDir());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_EQ(form.devicePixelRatio(), 2.0);
        const QRect screen = form.screen()->availableGeometry();
        ASSERT_EQ(screen.size(), QSize(683, 384));
        Ui::Tfmaterialmain& ui = form.form();
        for (QPushButton* button : {ui.btnFolder, ui.btnSearch, ui.btnCreate, ui.btnClose})
            EXPECT_TRUE(screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                << u8(button->text()) << " at y " << button->mapToGlobal(QPoint(0, 0)).y();
        // Room is left for the title bar a window manager adds above it.
        EXPECT_LE(form.height() + 32, screen.height());
        return;
    }
    const testsupport::XServer x("1366x768x24");
    if (!x.running())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    const testsupport::ScopedEnv display("DISPLAY", x.display().c_str());
    const testsupport::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    const testsupport::ScopedEnv scale("QT_SCALE_FACTOR", "2");
    const testsupport::ScopedEnv child("SARNIC_SCALED_CHILD", "1");
    const std::string suppressions =
        "suppressions=" + (testsupport::SourceDir() / "cmake" / "lsan-suppressions.txt").string();
    const testsupport::ScopedEnv lsan("LSAN_OPTIONS", suppressions.c_str());
    const testsupport::ProcessResult r = testsupport::RunProcess(
        {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=FormScale.*"}, {}, true);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
}
