#include "materialmain.h"

#include "BusyCursor.h"
#include "Files.h"
#include "GbkText.h"
#include "Handlers.h"
#include "Hooks.h"
#include "ListClick.h"
#include "Picture.h"
#include "QtDialogs.h"
#include "SpinEdit.h"
#include "ui_materialmain.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QScreen>
#include <QSignalBlocker>

namespace materialmain {

Tfmaterialmain* fmaterialmain = nullptr;

namespace {

const rtl::AnsiString& savedMessage() {
    static const rtl::AnsiString text = rtl::Utf8ToGbk("文件已经保存到:");
    return text;
}

// Selects row of a list without it counting as the user's click; the caller runs the handler itself.
void selectRow(QListWidget* list, int row) {
    const QSignalBlocker block(list);
    list->setCurrentRow(row);
}

} // namespace

Tfmaterialmain::Tfmaterialmain(QWidget* parent, std::optional<rtl::AnsiString> catalogueDir)
    : QWidget(parent), ui(std::make_unique<Ui::Tfmaterialmain>()), m_catalogueDir(std::move(catalogueDir)) {
    ui->setupUi(this);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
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
    if (!m_catalogue) // FormCreate failed; keep a usable, empty catalogue
        m_catalogue = std::make_unique<MaterialCatalogue>(m_catalogueDir.value_or("."));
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
    vcl::OnListClick(ui->cbdir, [this] { cbDirClick(ui->cbdir); });
    vcl::OnListClick(ui->cbolist, [this] { cbolistClick(ui->cbolist); });
    connect(ui->cbolist, &QListWidget::itemDoubleClicked, this,
            guard([this] { cbolistDblClick(ui->cbolist); }));
    connect(ui->vLength, &vcl::SpinEdit::exited, this, guard([this] { vLengthExit(ui->vLength); }));
    connect(ui->vWidth, &vcl::SpinEdit::exited, this, guard([this] { vWidthExit(ui->vWidth); }));
    connect(ui->vAlpha, &vcl::SpinEdit::exited, this, guard([this] { vAlphaExit(ui->vAlpha); }));
}

void Tfmaterialmain::FormCreate(QObject* /*Sender*/) {
    rtl::AnsiString exeDir =
        m_catalogueDir ? *m_catalogueDir
                       : rtl::ExtractFilePath(vcl::FromQString(QCoreApplication::applicationFilePath()));
    m_catalogue = std::make_unique<MaterialCatalogue>(rtl::IncludeTrailingPathDelimiter(exeDir));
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
    const vcl::BusyCursor busy;
    m_ready = false;
    const auto folders = ListSubFolders(TextureDir());
    {
        const QSignalBlocker block(ui->cbdir);
        ui->cbdir->clear();
        for (const auto& name : *folders)
            ui->cbdir->addItem(vcl::ToQString(name));
    }
    m_catalogue->Categories = m_catalogue->BuildCatalogue(*folders);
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
    ui->Image1->setPixmap(vcl::LoadPicture(m_catalogue->ImagePath(*c, t)));
}

void Tfmaterialmain::cbolistDblClick(QObject* /*Sender*/) {
    TmateriManage* c = selectedCategory();
    const int row = ui->cbolist->currentRow();
    if (!c || row < 0 || static_cast<size_t>(row) >= c->Items.size())
        return;
    Tmaterial& t = c->Items[static_cast<size_t>(row)];
    ToggleGrain(t);
    ui->cbolist->item(row)->setText(vcl::ToQString(ListLine(t)));
}

void Tfmaterialmain::storeEditor(vcl::SpinEdit& editor, int32_t TmateriManage::*field) {
    if (ui->cbdir->count() < 1 || ui->cbolist->count() < 1)
        return;
    TmateriManage* c = selectedCategory();
    if (!c)
        return;
    if (const auto value = editor.IntValue())
        c->*field = *value;
    else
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
    const auto& categories = m_catalogue->Categories;
    for (int i = 0; i < ui->cbdir->count() && static_cast<size_t>(i) < categories.size(); ++i)
        WriteCategoryIni(categories[static_cast<size_t>(i)].DirName, categories[static_cast<size_t>(i)]);
    SaveMaterialFile();
}

void Tfmaterialmain::SaveMaterialFile() {
    m_catalogue->SaveMaterialFile();
    rtl::ShowMessage(savedMessage() + m_catalogue->MaterialFileName());
}

void Tfmaterialmain::btnCloseClick(QObject* /*Sender*/) {
    close();
}

} // namespace materialmain
