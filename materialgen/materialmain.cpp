#include "materialmain.h"

#include "qttext/QtText.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "rtl/IniFile.h"
#include "rtl/SystemErrors.h"
#include "ui_materialmain.h"
#include "vcl/BusyCursor.h"
#include "vcl/Handlers.h"
#include "vcl/ListClick.h"
#include "vcl/Picture.h"
#include "vcl/QtDialogs.h"
#include "vcl/SpinEdit.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace materialmain {

Tfmaterialmain* fmaterialmain = nullptr;

const rtl::AnsiString& ProgramName() {
    static const rtl::AnsiString name = rtl::Utf8ToGbk("材质生成器");
    return name;
}

namespace {

// A box's caption: the program's name and what the box is.
rtl::AnsiString caption(const char* kindUtf8) {
    return ProgramName() + rtl::Utf8ToGbk(std::string(" - ") + kindUtf8);
}

const rtl::AnsiString& savedMessage() {
    static const rtl::AnsiString text = rtl::Utf8ToGbk("文件已经保存到：");
    return text;
}

const rtl::AnsiString& errorTitle() {
    static const rtl::AnsiString text = caption("错误");
    return text;
}

// The window's icon, drawn rather than shipped: a board with its grain.
QIcon windowIcon32() {
    QIcon icon;
    for (int side : {16, 32, 48}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal unit = side / 16.0;
        p.setPen(QPen(QColor(92, 58, 28), unit));
        p.setBrush(QColor(196, 142, 84));
        p.drawRoundedRect(QRectF(unit, 2 * unit, 14 * unit, 12 * unit), 2 * unit, 2 * unit);
        p.setPen(QPen(QColor(140, 92, 48), unit * 0.8));
        for (int k = 0; k < 3; ++k) {
            const qreal y = (5 + 3 * k) * unit;
            QPainterPath grain(QPointF(3 * unit, y));
            grain.cubicTo(QPointF(6 * unit, y - 1.5 * unit), QPointF(10 * unit, y + 1.5 * unit),
                          QPointF(13 * unit, y));
            p.setBrush(Qt::NoBrush);
            p.drawPath(grain);
        }
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Makes each number editor wide enough for ten digits whatever the font: wider to the right as far as its
// panel allows, then further left, up to its label's text.
void widenEditors(std::initializer_list<std::pair<QLabel*, vcl::SpinEdit*>> rows) {
    for (const auto& [label, editor] : rows) {
        QStyleOptionSpinBox option;
        option.initFrom(editor);
        option.subControls = QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.frame = true;
        const int field =
            editor->style()
                ->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, editor)
                .width();
        // The line editor inside the field keeps a margin of its own on both sides.
        const int wanted = editor->width() - field +
                           editor->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 8;
        if (wanted <= editor->width())
            continue;
        const int right = editor->parentWidget()->width() - 6;
        const int leftmost = label->x() + label->fontMetrics().horizontalAdvance(label->text()) + 4;
        int x = editor->x();
        if (x + wanted > right)
            x = std::max(leftmost, right - wanted);
        editor->setGeometry(x, editor->y(), std::min(wanted, right - x), editor->height());
    }
}

// Why a file operation failed, in the users' words (GBK): the cause the error carries, by the run-time
// layer's table, else what the error's kind tells.
rtl::AnsiString reasonOf(const std::exception& e) {
    if (dynamic_cast<const ELinkedFile*>(&e))
        return rtl::Utf8ToGbk("它是一个符号链接，程序不经由链接写入");
    if (const int code = rtl::OsErrorOf(e))
        return rtl::SysErrorReason(code);
    if (dynamic_cast<const vcl::EInvalidGraphic*>(&e))
        return rtl::Utf8ToGbk("不是有效的图片");
    if (dynamic_cast<const rtl::EFOpenError*>(&e))
        return rtl::Utf8ToGbk("无法打开");
    if (dynamic_cast<const rtl::EFCreateError*>(&e))
        return rtl::Utf8ToGbk("无法创建");
    if (dynamic_cast<const rtl::EIniFileException*>(&e))
        return rtl::Utf8ToGbk("无法写入");
    // Nothing of ours names this cause: the platform's words, in brackets after ours.
    return rtl::Utf8ToGbk("出错（") + vcl::ErrorBoxText(e) + rtl::Utf8ToGbk("）");
}

// The folders a search could not list, in one box; cut short like the left-out names.
rtl::AnsiString unlistedText(const std::vector<std::pair<std::string, rtl::AnsiString>>& folders) {
    constexpr size_t kShown = 20;
    rtl::AnsiString text =
        rtl::Utf8ToGbk("以下文件夹无法列出，其中的材质未列入。处理后请重新搜索，之前不能生成材质文件：");
    for (size_t i = 0; i < folders.size() && i < kShown; ++i)
        text += "\r\n" + rtl::Utf8ToGbk(folders[i].first) + rtl::Utf8ToGbk("：") + folders[i].second;
    if (folders.size() > kShown)
        text += rtl::Utf8ToGbk("\r\n……共 " + std::to_string(folders.size()) + " 个");
    return text;
}

// Why the texture folder gave no list: missing and "no folder" said plainly, since a missing network
// share shows as a missing folder, not as an empty one.
rtl::AnsiString textureFolderReason(int error) {
    if (error == ENOENT)
        return rtl::Utf8ToGbk("文件夹不存在（可能是网络共享未连接或文件夹已移走）");
    if (error == ENOTDIR)
        return rtl::Utf8ToGbk("不是文件夹");
    return rtl::SysErrorReason(error);
}

// The left-out names listed in one box; a long list is cut short rather than making a box taller
// than the screen.
rtl::AnsiString leftOutText(const std::vector<std::string>& names) {
    constexpr size_t kShown = 20;
    std::string text = "以下文件夹或图片的名称含有系统代码页（GBK）无法表示的字符或反斜杠，未列入材料：";
    for (size_t i = 0; i < names.size() && i < kShown; ++i)
        text += "\r\n" + names[i];
    if (names.size() > kShown)
        text += "\r\n……共 " + std::to_string(names.size()) + " 个";
    return rtl::Utf8ToGbk(text);
}

// Selects row of a list without it counting as the user's click; the caller runs the handler itself.
void selectRow(QListWidget* list, int row) {
    const QSignalBlocker block(list);
    list->setCurrentRow(row);
}

} // namespace

Tfmaterialmain::Tfmaterialmain(QWidget* parent, std::optional<rtl::AnsiString> catalogueDir)
    : QWidget(parent), ui(std::make_unique<Ui::Tfmaterialmain>()), m_catalogueDir(std::move(catalogueDir)) {
    setUp();
}

Tfmaterialmain::Tfmaterialmain(QWidget* parent, ProgramFolder programFolder)
    : QWidget(parent), ui(std::make_unique<Ui::Tfmaterialmain>()),
      m_programFolder(std::move(programFolder.path)) {
    setUp();
}

void Tfmaterialmain::setUp() {
    ui->setupUi(this);
    // A fixed dialog: no maximise button, no resizing.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(size());
    setWindowIcon(windowIcon32());
    // Wide enough for ten digits and a sign whatever the font, within the panel that holds them.
    widenEditors({{ui->RzLabel2, ui->vLength}, {ui->RzLabel5, ui->vWidth}, {ui->RzLabel6, ui->vAlpha}});
    fitToScreen();
    // The designed position, moved just far enough to be on a screen smaller than the designer's.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        QPoint pos(1026, 131);
        pos.setX(std::max(avail.left(), std::min(pos.x(), avail.right() - width())));
        pos.setY(std::max(avail.top(), std::min(pos.y(), avail.bottom() - height())));
        move(pos);
    }
    connectHandlers();
    ui->vLength->setFocus();
    vcl::RunHandler([this] { FormCreate(this); });
    if (!m_catalogue) {
        // The folder was refused: the window stays, empty, and writes nothing anywhere.
        m_catalogue = std::make_unique<MaterialCatalogue>(m_catalogueDir.value_or("."));
        m_refused = true;
        ui->btnSearch->setEnabled(false);
        ui->btnCreate->setEnabled(false);
    }
    showFolder();
}

void Tfmaterialmain::fitToScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area leaves out panels but not the window's own title bar.
    constexpr int kTitleBar = 32;
    constexpr int kListRows = 80; // the least height a list keeps: four lines
    const int lacking = height() + kTitleBar - screen->availableGeometry().height();
    const int shrink = std::min(lacking, ui->cbolist->height() - kListRows);
    if (shrink <= 0)
        return;
    // Both lists give it up; what stands below them moves up by as much.
    for (QWidget* list : {ui->cbdir, ui->cbolist})
        list->resize(list->width(), list->height() - shrink);
    for (QWidget* below :
         std::initializer_list<QWidget*>{ui->RzLabel4, ui->RzGroupBox1, ui->RzPanel1, ui->btnFolder,
                                         ui->btnSearch, ui->btnCreate, ui->btnClose})
        below->move(below->x(), below->y() - shrink);
    ui->RzPanel3->resize(ui->RzPanel3->width(), ui->RzPanel3->height() - shrink);
    setFixedSize(width(), height() - shrink);
}

void Tfmaterialmain::reportFileError(const char* whatUtf8, const rtl::AnsiString& fileName,
                                     const std::exception& e, const char* reasonUtf8) {
    const rtl::AnsiString named =
        fileName.empty() ? rtl::AnsiString() : rtl::Utf8ToGbk("“") + fileName + rtl::Utf8ToGbk("”");
    const rtl::AnsiString text = rtl::Utf8ToGbk(whatUtf8) + named + rtl::Utf8ToGbk("：") +
                                 (reasonUtf8 ? rtl::Utf8ToGbk(reasonUtf8) : reasonOf(e));
    rtl::ShowMessageBox(text, errorTitle(), rtl::MsgIcon::Error, rtl::mbOK);
}

Tfmaterialmain::~Tfmaterialmain() {
    // The controls outlive the form's own members; no last signal of theirs may reach a handler.
    for (QWidget* w : findChildren<QWidget*>())
        w->blockSignals(true);
    if (fmaterialmain == this)
        fmaterialmain = nullptr;
}

void Tfmaterialmain::connectHandlers() {
    // Every handler runs through RunHandler, so no error reaches Qt's event loop.
    auto guard = [](auto fn) { return [fn] { vcl::RunHandler(fn); }; };
    connect(ui->btnSearch, &QPushButton::clicked, this, guard([this] { btnSearchClick(ui->btnSearch); }));
    connect(ui->btnCreate, &QPushButton::clicked, this, guard([this] { btnCreateClick(ui->btnCreate); }));
    connect(ui->btnClose, &QPushButton::clicked, this, guard([this] { btnCloseClick(ui->btnClose); }));
    connect(ui->btnFolder, &QPushButton::clicked, this, guard([this] { btnFolderClick(ui->btnFolder); }));
    vcl::OnListClick(ui->cbdir, [this] { cbDirClick(ui->cbdir); });
    vcl::OnListClick(ui->cbolist, [this] { cbolistClick(ui->cbolist); });
    connect(ui->cbolist, &QListWidget::itemDoubleClicked, this,
            guard([this] { cbolistDblClick(ui->cbolist); }));
    // The grain also by key and by the list's menu, as the legend says.
    auto* toggle = new QAction(QStringLiteral("切换纹路"), ui->cbolist);
    toggle->setShortcut(Qt::Key_Space);
    toggle->setShortcutContext(Qt::WidgetShortcut);
    connect(toggle, &QAction::triggered, this, guard([this] { cbolistDblClick(ui->cbolist); }));
    ui->cbolist->addAction(toggle);
    ui->cbolist->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(ui->vLength, &vcl::SpinEdit::exited, this, guard([this] { vLengthExit(ui->vLength); }));
    connect(ui->vWidth, &vcl::SpinEdit::exited, this, guard([this] { vWidthExit(ui->vWidth); }));
    connect(ui->vAlpha, &vcl::SpinEdit::exited, this, guard([this] { vAlphaExit(ui->vAlpha); }));
}

void Tfmaterialmain::FormCreate(QObject* /*Sender*/) {
    if (m_catalogueDir) {
        m_catalogue = std::make_unique<MaterialCatalogue>(rtl::IncludeTrailingPathDelimiter(*m_catalogueDir));
        return;
    }
    // The program's folder is taken as the system names it; one GBK cannot name is refused here, as in
    // batch mode, before anything is listed or written.
    openFolder(m_programFolder ? *m_programFolder
                               : vcl::NativeFilePath(QCoreApplication::applicationDirPath()));
}

bool Tfmaterialmain::openFolder(const std::filesystem::path& folder) {
    try {
        m_catalogue = MaterialCatalogue::InFolder(folder);
        return true;
    } catch (const rtl::Exception& e) {
        reportFileError(m_catalogue ? "无法使用文件夹" : "无法使用程序文件夹", rtl::GbkPathFromNative(folder),
                        e, "文件夹名含有系统代码页（GBK）无法表示的字符");
    }
    return false;
}

void Tfmaterialmain::showFolder() {
    setWindowTitle(vcl::ToQString(ProgramName() + " - " + ExeDir()));
}

void Tfmaterialmain::btnFolderClick(QObject* /*Sender*/) {
    if (!mayDiscardEdits())
        return;
    QFileDialog dialog(this, QStringLiteral("选择放有 texture 文件夹的目录"), vcl::ToQString(ExeDir()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (!openFolder(vcl::NativeFilePath(dialog.selectedFiles().constFirst())))
        return; // the folder in use stays, with its lists
    m_refused = false;
    m_edited = false;
    ui->btnSearch->setEnabled(true);
    ui->btnCreate->setEnabled(true);
    showFolder();
    btnSearchClick(ui->btnSearch);
}

std::unique_ptr<rtl::TStringList> Tfmaterialmain::ListSubFolders(const rtl::AnsiString& path) {
    // Once per folder entry the window handles what is pending, so it stays responsive on a long scan.
    return m_catalogue->ListSubFolders(path, [] { QCoreApplication::processEvents(); });
}

std::unique_ptr<rtl::TStringList> Tfmaterialmain::ListTextureFiles(const rtl::AnsiString& folder) {
    return m_catalogue->ListTextureFiles(folder);
}

void Tfmaterialmain::ReadCategoryIni(const rtl::AnsiString& folder, TmateriManage& category) {
    m_catalogue->ReadCategoryIni(folder, category);
}

void Tfmaterialmain::WriteCategoryIni(const rtl::AnsiString& folder, const TmateriManage& category) {
    m_catalogue->WriteCategoryIni(folder, category);
}

TmateriManage* Tfmaterialmain::selectedCategory() {
    const int row = ui->cbdir->currentRow();
    auto& categories = m_catalogue->Categories;
    if (row < 0 || static_cast<size_t>(row) >= categories.size())
        return nullptr;
    return &categories[static_cast<size_t>(row)];
}

void Tfmaterialmain::btnSearchClick(QObject* /*Sender*/) {
    if (m_refused || !mayDiscardEdits())
        return;
    const vcl::BusyCursor busy;
    m_ready = false;
    m_catalogue->ClearLeftOut();
    const auto folders = ListSubFolders(TextureDir());
    {
        const QSignalBlocker block(ui->cbdir);
        ui->cbdir->clear();
        for (const auto& name : *folders)
            ui->cbdir->addItem(vcl::ToQString(name));
    }
    m_catalogue->Categories = m_catalogue->BuildCatalogue(*folders);
    m_edited = false;
    m_ready = true;
    if (ui->cbdir->count() > 0) {
        selectRow(ui->cbdir, 0);
        cbDirClick(ui->cbdir);
    } else {
        // No category: nothing may point into the catalogue, so the texture list and picture go too.
        const QSignalBlocker block(ui->cbolist);
        ui->cbolist->clear();
        ui->Image1->clear();
    }
    if (ui->cbolist->count() > 0 && selectedCategory()) {
        selectRow(ui->cbolist, 0);
        cbolistClick(ui->cbolist);
    }
    if (!m_catalogue->LeftOut().empty())
        rtl::ShowMessageBox(leftOutText(m_catalogue->LeftOut()), caption("提示"), rtl::MsgIcon::Warning,
                            rtl::mbOK);
    // A texture folder that is missing (an unmounted share looks the same), no folder or unreadable, and
    // category folders that cannot be listed, are named; a file generated from such a search would lose
    // their textures, so the create button waits for a search that read everything, as the batch run does.
    std::vector<std::pair<std::string, rtl::AnsiString>> unlisted;
    if (const int error = m_catalogue->TextureFolderError(); error != 0)
        unlisted.emplace_back("texture", textureFolderReason(error));
    for (const auto& folder : m_catalogue->Unlisted())
        unlisted.emplace_back(folder.path, rtl::SysErrorReason(folder.error));
    m_searchFailed = !unlisted.empty();
    ui->btnCreate->setEnabled(!m_searchFailed);
    if (!unlisted.empty())
        rtl::ShowMessageBox(unlistedText(unlisted), caption("警告"), rtl::MsgIcon::Warning, rtl::mbOK);
}

void Tfmaterialmain::cbDirClick(QObject* /*Sender*/) {
    if (!m_ready)
        return;
    const TmateriManage* c = selectedCategory();
    if (!c)
        return;
    ui->vLength->SetIntValue(c->Length);
    ui->vWidth->SetIntValue(c->Width);
    ui->vAlpha->SetIntValue(c->Alpha);
    const QSignalBlocker block(ui->cbolist);
    ui->cbolist->clear();
    for (const Tmaterial& t : c->Items)
        ui->cbolist->addItem(vcl::ToQString(ListLine(t)));
    ui->cbolist->setCurrentRow(-1);
}

void Tfmaterialmain::cbolistClick(QObject* /*Sender*/) {
    if (!m_ready)
        return;
    const TmateriManage* c = selectedCategory();
    const int row = ui->cbolist->currentRow();
    if (!c || row < 0 || static_cast<size_t>(row) >= c->Items.size())
        return;
    const vcl::BusyCursor busy;
    const Tmaterial& t = c->Items[static_cast<size_t>(row)];
    const rtl::AnsiString shown = m_catalogue->ImagePath(*c, t);
    try {
        ui->Image1->setPixmap(vcl::LoadPicture(m_catalogue->ImageFilePath(*c, t), shown, ui->Image1->size()));
    } catch (const rtl::Exception& e) {
        reportFileError("无法显示图片", shown, e);
    }
}

void Tfmaterialmain::cbolistDblClick(QObject* /*Sender*/) {
    TmateriManage* c = selectedCategory();
    const int row = ui->cbolist->currentRow();
    if (!c || row < 0 || static_cast<size_t>(row) >= c->Items.size())
        return;
    Tmaterial& t = c->Items[static_cast<size_t>(row)];
    ToggleGrain(t);
    m_edited = true;
    ui->cbolist->item(row)->setText(vcl::ToQString(ListLine(t)));
}

void Tfmaterialmain::storeEditor(vcl::SpinEdit& editor, int32_t TmateriManage::*field) {
    if (ui->cbdir->count() < 1 || ui->cbolist->count() < 1)
        return;
    TmateriManage* c = selectedCategory();
    if (!c)
        return;
    const auto value = editor.IntValue();
    // A length or width is more than 0, a transparency a percentage: anything else is refused by name,
    // not written into the files as it stands.
    const bool percent = field == &TmateriManage::Alpha;
    const int32_t lowest = percent ? 0 : 1, highest = percent ? 100 : INT32_MAX;
    if (value && (*value < lowest || *value > highest)) {
        const char* name = percent ? "透明度" : field == &TmateriManage::Length ? "材质长" : "材质宽";
        rtl::ShowMessageBox(rtl::Utf8ToGbk(std::string(name) + "必须在 " + std::to_string(lowest) + " 到 " +
                                           std::to_string(highest) + " 之间，已恢复为 " +
                                           std::to_string(c->*field) + "。"),
                            caption("提示"), rtl::MsgIcon::Warning, rtl::mbOK);
        editor.SetIntValue(c->*field);
    } else if (value) {
        m_edited = m_edited || c->*field != *value;
        c->*field = *value;
    } else
        editor.SetIntValue(c->*field); // emptied or unfinished text stores nothing
}

void Tfmaterialmain::vLengthExit(QObject* /*Sender*/) {
    storeEditor(*ui->vLength, &TmateriManage::Length);
}

void Tfmaterialmain::vWidthExit(QObject* /*Sender*/) {
    storeEditor(*ui->vWidth, &TmateriManage::Width);
}

void Tfmaterialmain::vAlphaExit(QObject* /*Sender*/) {
    storeEditor(*ui->vAlpha, &TmateriManage::Alpha);
}

void Tfmaterialmain::btnCreateClick(QObject* /*Sender*/) {
    createFiles();
}

bool Tfmaterialmain::createFiles() {
    if (m_refused || m_searchFailed)
        return false;
    const size_t count =
        std::min(static_cast<size_t>(std::max(ui->cbdir->count(), 0)), m_catalogue->Categories.size());
    // An empty catalogue over a material file that lists textures is most likely a scan that found
    // nothing by mistake: the user says so before the file is replaced.
    if (m_catalogue->TextureCount(count) == 0 && m_catalogue->MaterialFileHoldsTextures()) {
        const rtl::AnsiString question = rtl::Utf8ToGbk("材质目录是空的，而现有的材质文件“") +
                                         m_catalogue->MaterialFileName() +
                                         rtl::Utf8ToGbk("”中列有材质。\r\n确定要用空的材质目录替换它吗？");
        if (rtl::ShowMessageBox(question, caption("确认"), rtl::MsgIcon::Question,
                                rtl::mbYes | rtl::mbNo | rtl::mbDefaultNo) != rtl::mrYes)
            return false;
    }
    // Every texture.ini and the material file are replaced together or not at all.
    rtl::AnsiString failedFile;
    try {
        m_catalogue->WriteCatalogue(count, &failedFile);
    } catch (const rtl::Exception& e) {
        reportFileError("无法写入文件", failedFile, e);
        return false;
    }
    m_edited = false;
    rtl::ShowMessage(savedMessage() + m_catalogue->MaterialFileName());
    return true;
}

void Tfmaterialmain::SaveMaterialFile() {
    m_catalogue->SaveMaterialFile();
    rtl::ShowMessage(savedMessage() + m_catalogue->MaterialFileName());
}

void Tfmaterialmain::btnCloseClick(QObject* /*Sender*/) {
    close();
}

// A new search and closing the window both ask here: values and flags changed since the last search or
// create are not thrown away unasked. A value still being typed counts as changed.
bool Tfmaterialmain::mayDiscardEdits() {
    if (QWidget* focused = focusWidget()) {
        for (vcl::SpinEdit* editor : {ui->vLength, ui->vWidth, ui->vAlpha})
            if (focused == editor)
                emit editor->exited();
    }
    if (!m_edited)
        return true;
    const int answer = rtl::ShowMessageBox(
        rtl::Utf8ToGbk("材质的数值或纹路已经修改，还没有生成材质文件。要先保存这些修改吗？"), caption("确认"),
        rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo | rtl::mbCancel);
    if (answer == rtl::mrCancel)
        return false;
    if (answer == rtl::mrYes)
        return createFiles();
    m_edited = false;
    return true;
}

void Tfmaterialmain::closeEvent(QCloseEvent* event) {
    bool mayClose = true;
    vcl::RunHandler([&] { mayClose = m_refused || mayDiscardEdits(); });
    if (mayClose)
        event->accept();
    else
        event->ignore();
}

} // namespace materialmain
