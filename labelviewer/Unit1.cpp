/*
 * Sets up the label viewer's small open window and the report components behind it. The
 * constructor creates the report, dataset, two designers and two image exports under Components
 * and configures them. It then wires the open button, a recent-files menu and drag-and-drop to
 * OpenLabelFile, which loads the prepared pages, shows the preview and records the file as recent.
 * PreviewLabelFile builds a form that is never shown, only for its configured report, to preview
 * one file directly. LabelTemplate reads the embedded template once.
 */
#include "Unit1.h"

#include "ui_Unit1.h"

#include "preview/Preview.h"
#include "preview/PreviewIcons.h"
#include "preview/PreviewSettings.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "vcl/FileDialogs.h"
#include "vcl/Handlers.h"
#include "vcl/QtDialogs.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QToolButton>

#include <cstdio>
#include <optional>

// The template is compiled into this static library; its resource registers only when asked.
static void initLabelviewerResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, hence this file-scope wrapper.
    Q_INIT_RESOURCE(labelviewer);
}

namespace Unit1 {

// The destructor clears this only when it points at the form being destroyed.
TForm1* Form1 = nullptr;

namespace {

// Each alias is registered in the constructor under itself as its display name.
const char* const kFieldAliases[] = {
    "BillNo", "N",   "M",  "H",        "W",    "D",        "QTY",   "Rotate", "A1",    "A2",    "A3",
    "A4",     "A5",  "A6", "A7",       "A8",   "A9",       "A10",   "A11",    "A12",   "A13",   "A14",
    "AA8",    "AA9", "AW", "AD",       "page", "pagesort", "封边1", "封边2",  "封边3", "封边4", "s1",
    "s2",     "s3",  "s4", "curpanel", "f1",   "f2",       "f3",    "f4",     "No",    "OrgNo", "RotaAngleF"};

// Passes the owner's address to the component's constructor, then gives the component its name.
template <typename T> T* named(rtl::TComponent& owner, const char* name) {
    T* component = new T(&owner);
    component->SetName(name);
    return component;
}

void configureDesigner(report::TfrxDesigner& designer) {
    designer.DefaultFontName = "Arial";
    designer.DefaultFontSize = 10;
    designer.DefaultLeftMargin = designer.DefaultTopMargin = designer.DefaultRightMargin =
        designer.DefaultBottomMargin = 10;
    designer.DefaultPaperSize = 9;
    designer.DefaultOrientation = report::TPrinterOrientation::poPortrait;
    designer.TemplateExt = "fr3";
    designer.Restrictions = 0;
}

void configureExport(report::TfrxCustomImageExport& e) {
    e.UseFileCache = true;
    e.ShowProgress = true;
    e.OverwritePrompt = false;
    e.DataOnly = false;
}

} // namespace

// Built on first call through a function-local static. It is empty when the resource cannot be
// opened, so callers must handle an empty array.
const QByteArray& LabelTemplate() {
    static const QByteArray xml = [] {
        initLabelviewerResources();
        QFile file(QStringLiteral(":/labelviewer/LabelTemplate.fr3"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return xml;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), frxReport1(named<report::TfrxReport>(Components, "frxReport1")),
      frxDBDataset1(named<report::TfrxDBDataset>(Components, "frxDBDataset1")),
      frxDesigner1(named<report::TfrxDesigner>(Components, "frxDesigner1")),
      frxDesigner2(named<report::TfrxDesigner>(Components, "frxDesigner2")),
      frxBMPExport1(named<report::TfrxBMPExport>(Components, "frxBMPExport1")),
      frxJPEGExport1(named<report::TfrxJPEGExport>(Components, "frxJPEGExport1")),
      ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    // A fixed dialog: no resizing, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(380, 160);
    QFont font = this->font();
    // Tahoma has no Chinese; the caption and button fall back to a CJK face of the same size.
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun")});
    font.setPointSize(12);
    setFont(font);
    // primaryScreen can be null, and then the window is not centred.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    frxReport1->EngineVersion = "5.4.6";
    frxReport1->PreviewOptions.Buttons = report::pbPrint | report::pbLoad | report::pbSave |
                                         report::pbExport | report::pbZoom | report::pbFind |
                                         report::pbOutline | report::pbPageSetup | report::pbTools |
                                         report::pbEdit | report::pbNavigator | report::pbExportQuick;
    frxReport1->PreviewOptions.Zoom = 1.0;
    frxReport1->PreviewOptions.Modal = true;
    frxReport1->PreviewOptions.Maximized = true;

    frxDBDataset1->UserName = "fxcutdata";
    frxDBDataset1->Connected = false;
    // Maps each alias to itself.
    for (const char* alias : kFieldAliases)
        frxDBDataset1->FieldAliases.push_back({alias, alias});
    configureDesigner(*frxDesigner1);
    configureDesigner(*frxDesigner2);
    configureExport(*frxBMPExport1);
    configureExport(*frxJPEGExport1);

    // Clicks, drops and recent-file entries all run their work through vcl::RunHandler.
    connect(ui->Button2, &QPushButton::clicked, this,
            [this] { vcl::RunHandler([this] { Button2Click(ui->Button2); }); });

    // The last files opened, under the button; a label dropped on the window opens too.
    setWindowIcon(preview::previewIcon(preview::IconKind::Label));
    setAcceptDrops(true);
    btnRecent = new QToolButton(this);
    btnRecent->setObjectName(QStringLiteral("btnRecent"));
    btnRecent->setText(QStringLiteral("最近打开的文件"));
    btnRecent->setAutoRaise(true);
    btnRecent->setPopupMode(QToolButton::InstantPopup);
    QFont small = font;
    small.setPointSize(9);
    btnRecent->setFont(small);
    btnRecent->setGeometry(59, 124, 258, 26);
    auto* recent = new QMenu(btnRecent);
    // The menu is rebuilt each time it opens, so it shows the current list; clear also deletes the
    // actions added last time.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        for (const QString& file : preview::recentFiles())
            connect(recent->addAction(QDir::toNativeSeparators(file)), &QAction::triggered, this,
                    [this, file] { vcl::RunHandler([this, file] { OpenLabelFile(file); }); });
    });
    btnRecent->setMenu(recent);
    updateRecent();
}

void TForm1::updateRecent() {
    // The button stays hidden while there are no recent files; it is refreshed after each open
    // attempt.
    btnRecent->setVisible(!preview::recentFiles().isEmpty());
}

// Accepting in both the enter and the move handler keeps the drop allowed while the cursor moves
// over the window.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (preview::carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (preview::carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!preview::carriesLocalFiles(event->mimeData()))
        return;
    QString why;
    // Gives an empty name and a reason in why when the drop holds no usable label file; the reason
    // is shown as a GBK message.
    QString file = preview::droppedLabelFile(event->mimeData(), &why);
    if (file.isEmpty()) {
        event->ignore();
        vcl::RunHandler([why] { rtl::ShowMessage(rtl::Utf8ToGbk(why.toStdString())); });
        return;
    }
    event->acceptProposedAction();
    vcl::RunHandler([this, file] { OpenLabelFile(file); });
}

void TForm1::OpenLabelFile(const QString& fileName) {
    const std::filesystem::path file = vcl::NativeFilePath(fileName);
    // Keeps the dialog's file name in step with the file last opened.
    dlgOpen.FileName = rtl::GbkPathFromNative(file);
    // A failed load shows a message and refreshes the button, but does not add the file to the
    // recent list.
    if (!frxReport1->PreviewPages->LoadFromFile(file, false)) {
        rtl::ShowMessage(rtl::Utf8ToGbk("报表文件不存在,请重新选择!"));
        updateRecent();
        return;
    }
    preview::ShowPreparedReport(*frxReport1, this);
    preview::addRecentFile(fileName);
    updateRecent();
}

TForm1::~TForm1() {
    // A form such as the temporary one in PreviewLabelFile leaves another form's global pointer
    // alone.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::Button2Click(QObject*) {
    dlgOpen.FileName.clear();
    dlgOpen.DefaultExt = "fp3";
    dlgOpen.Filter = rtl::Utf8ToGbk("标签文件 (*.fp3)|*.fp3");
    std::optional<rtl::AnsiString> chosen =
        vcl::ExecuteOpenDialog({rtl::Utf8ToGbk("打开"), dlgOpen.Filter, "", dlgOpen.FileName},
                               {dlgOpen.DefaultExt, /*fileMustExist=*/false});
    if (!chosen)
        return;
    // The chosen name is GBK and is converted to UTF-8 for QString.
    OpenLabelFile(QString::fromStdString(rtl::GbkToUtf8(*chosen)));
}

int PreviewLabelFile(const QString& fileName, report::TfrxBackgroundLoad* preloaded) {
    // Reports the same text both on standard error and in a message box, and gives status 1.
    auto refuse = [&](const QString& why) {
        std::fprintf(stderr, "Veltrin：%s\n",
                     QStringLiteral("无法打开标签文件“%1”：%2").arg(fileName, why).toUtf8().constData());
        rtl::ShowMessageBox(vcl::FromQString(QStringLiteral("无法打开标签文件“%1”：%2").arg(fileName, why)),
                            rtl::ApplicationTitle(), rtl::MsgIcon::Error, rtl::mbOK);
        return 1;
    };
    // Constructed so the report carries the settings the constructor applies.
    TForm1 settings; // the report as the form sets it up, never shown
    try {
        if (!settings.frxReport1->PreviewPages->LoadFromFile(vcl::NativeFilePath(fileName), false, preloaded))
            return refuse(QStringLiteral("文件不存在。"));
    } catch (const std::exception& e) {
        // An exception from the load becomes the reason given in the refusal.
        return refuse(vcl::ToQString(vcl::ErrorBoxText(e)));
    }
    preview::ShowPreparedReport(*settings.frxReport1, nullptr);
    preview::addRecentFile(fileName); // after the window: nothing stands before its first page
    return 0;
}

} // namespace Unit1
