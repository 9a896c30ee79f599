#include "PreviewWindow.h"

#include "PageDesigner.h"
#include "PageView.h"
#include "Preview.h"
#include "PreviewIcons.h"

#include "PreviewSettings.h"

#include <BusyCursor.h>
#include <FileDialogs.h>
#include <Fp3Writer.h>
#include <Hooks.h>
#include <OutputGuard.h>
#include <PrintPlan.h>
#include <QtDialogs.h>
#include <ReportPrint.h>
#include <ReportRenderer.h>

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCache>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>
#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace preview {

namespace {

constexpr int kThumbnailSide = 120;
constexpr int kMaxHits = report::SliceSearch::kMaxHits;
// Find as you type waits for a pause in the typing this long.
constexpr int kTypingPauseMs = 200;
const double kZoomSteps[] = {0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8};
const double kZoomLevels[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0};

// Returns once the display server has handled every request the program sent before. On X one request
// that has a reply, on the toolkit's own connection: QGuiApplication::sync() would also run the events
// waiting in the queue, before and after, and those are not the server's doing.
void waitForDisplayServer() {
#if defined(QUORL_HAVE_XCB) && QT_CONFIG(xcb)
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return;
    }
#endif
    QGuiApplication::sync();
}

QString reasonOf(const std::exception& e) {
    return vcl::ToQString(e.what());
}

void showError(const QString& text) {
    rtl::ShowMessageBox(vcl::FromQString(text), vcl::FromQString(QStringLiteral("预览")), rtl::MsgIcon::Error,
                        rtl::mbOK);
}

std::filesystem::path nativePath(const QString& name) {
    return std::filesystem::path(name.toStdString());
}

QString shownPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Long work with a progress dialog that shows after a moment, keeps the window painting and offers to
// cancel; the busy cursor lasts as long.
class ProgressScope {
public:
    ProgressScope(QWidget* parent, const QString& title, const QString& label, std::size_t total,
                  int showAfterMs = 500)
        : m_dialog(label, QStringLiteral("取消"), 0, int(std::min<std::size_t>(total, INT_MAX)), parent) {
        m_dialog.setWindowTitle(title);
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(showAfterMs);
    }
    // False once the user cancelled.
    bool update(std::size_t done) {
        m_dialog.setValue(int(std::min<std::size_t>(done, INT_MAX)));
        return !m_dialog.wasCanceled();
    }

private:
    vcl::BusyCursor m_busy;
    QProgressDialog m_dialog;
};

struct KeySpec {
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    QKeyCombination combos[2] = {};
};

// One row per action: what it shows and does, and the report button that brings it (0: always there).
struct ActionSpec {
    PreviewAction id;
    const char* name;
    const char* text;
    IconKind icon;
    const char* toolTip;
    KeySpec keys;
    unsigned button;
    void (PreviewWindow::*slot)();
};

} // namespace

// The slots are private; the table is built where they can be named.
struct PreviewWindowActions {
    static std::vector<ActionSpec> table() {
        using W = PreviewWindow;
        using A = PreviewAction;
        using I = IconKind;
        using K = QKeySequence;
        return {
            {A::Print, "print", "打印", I::Print, "打印标签", {K::Print}, report::pbPrint, &W::print},
            {A::Load, "load", "打开", I::Open, "打开另一个标签文件", {K::Open}, report::pbLoad, &W::load},
            {A::Save,
             "save",
             "保存",
             I::Save,
             "把页面保存为标签文件 (.fp3)",
             {K::Save},
             report::pbSave,
             &W::save},
            {A::Export,
             "export",
             "导出",
             I::Export,
             "导出为 PDF、PNG、BMP 或 JPEG",
             {K::UnknownKey, {Qt::CTRL | Qt::Key_E}},
             report::pbExport,
             &W::exportPages},
            {A::QuickExport,
             "quickExport",
             "快速导出",
             I::QuickExport,
             "在标签文件旁边导出同名 PDF",
             {},
             report::pbExportQuick,
             &W::quickExport},
            {A::Zoom, "zoom", "缩放", I::Zoom, "选择显示比例", {}, report::pbZoom, nullptr},
            {A::ZoomIn,
             "zoomIn",
             "放大",
             I::ZoomIn,
             "放大",
             {K::ZoomIn, {Qt::CTRL | Qt::Key_Equal}},
             report::pbZoom,
             &W::zoomIn},
            {A::ZoomOut, "zoomOut", "缩小", I::ZoomOut, "缩小", {K::ZoomOut}, report::pbZoom, &W::zoomOut},
            {A::ActualSize,
             "actualSize",
             "实际大小",
             I::ActualSize,
             "按 100% 显示",
             {K::UnknownKey, {Qt::CTRL | Qt::Key_0}},
             report::pbZoom,
             &W::actualSize},
            {A::FitWidth,
             "fitWidth",
             "适合页宽",
             I::FitWidth,
             "页宽随窗口变化",
             {},
             report::pbZoom,
             &W::fitWidth},
            {A::WholePage,
             "wholePage",
             "整页显示",
             I::WholePage,
             "整页随窗口变化",
             {},
             report::pbZoom,
             &W::wholePage},
            {A::Find,
             "find",
             "查找",
             I::Find,
             "在所有页面中查找文字",
             {K::Find},
             report::pbFind,
             &W::showFindBar},
            {A::FindNext,
             "findNext",
             "下一个",
             I::Next,
             "查找下一个",
             {K::UnknownKey, {QKeyCombination(Qt::Key_F3)}},
             report::pbFind,
             &W::findNext},
            {A::FindPrevious,
             "findPrevious",
             "上一个",
             I::Previous,
             "查找上一个",
             {K::UnknownKey, {Qt::SHIFT | Qt::Key_F3}},
             report::pbFind,
             &W::findPrevious},
            {A::Outline,
             "outline",
             "大纲",
             I::Outline,
             "显示或隐藏大纲",
             {},
             report::pbOutline,
             &W::toggleSidePanelTabs},
            {A::PageSetup,
             "pageSetup",
             "页面设置",
             I::PageSetup,
             "打印方向和边距",
             {},
             report::pbPageSetup,
             &W::pageSetup},
            {A::Tools, "tools", "工具", I::Tools, "缩略图、显示方式和复制", {}, report::pbTools, nullptr},
            {A::Thumbnails,
             "thumbnails",
             "缩略图",
             I::Thumbnails,
             "显示或隐藏页面缩略图",
             {},
             report::pbTools,
             &W::toggleSidePanelTabs},
            {A::CopyPage,
             "copyPage",
             "复制本页图像",
             I::CopyPage,
             "把当前页以 192 dpi 的图像复制到剪贴板",
             {},
             report::pbTools,
             &W::copyPage},
            {A::CopyText, "copyText", "复制文字", I::CopyText, "复制选中的文字", {K::Copy}, 0, &W::copyText},
            {A::Edit, "edit", "编辑", I::Edit, "编辑当前页", {}, report::pbEdit, &W::edit},
            {A::First,
             "first",
             "首页",
             I::First,
             "首页",
             {K::UnknownKey, {QKeyCombination(Qt::Key_Home), Qt::CTRL | Qt::Key_Home}},
             report::pbNavigator,
             &W::firstPage},
            {A::Previous,
             "previous",
             "上一页",
             I::Previous,
             "上一页",
             {K::UnknownKey, {QKeyCombination(Qt::Key_PageUp)}},
             report::pbNavigator,
             &W::previousPage},
            {A::Next,
             "next",
             "下一页",
             I::Next,
             "下一页",
             {K::UnknownKey, {QKeyCombination(Qt::Key_PageDown)}},
             report::pbNavigator,
             &W::nextPage},
            {A::Last,
             "last",
             "末页",
             I::Last,
             "末页",
             {K::UnknownKey, {QKeyCombination(Qt::Key_End), Qt::CTRL | Qt::Key_End}},
             report::pbNavigator,
             &W::lastPage},
            {A::Close, "close", "关闭", I::Close, "关闭预览", {}, 0, &W::closeWindow},
        };
    }
};

namespace {} // namespace

// Page thumbnails for the side panel, drawn when the list asks for them (only the rows in view) and kept in
// a small cache.
class ThumbnailModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void setReport(std::shared_ptr<const report::PreparedReport> report) {
        beginResetModel();
        m_report = std::move(report);
        m_cache.clear();
        endResetModel();
    }
    void pagesChanged() { setReport(m_report); }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || !m_report ? 0 : m_report->pageCount();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !m_report)
            return {};
        if (role == Qt::DisplayRole)
            return QString::number(index.row() + 1);
        if (role == Qt::ToolTipRole)
            return QStringLiteral("第 %1 页").arg(index.row() + 1);
        if (role != Qt::DecorationRole)
            return {};
        if (QPixmap* cached = m_cache.object(index.row()))
            return *cached;
        auto* pixmap = new QPixmap(thumbnail(index.row()));
        QPixmap copy = *pixmap;
        m_cache.insert(index.row(), pixmap);
        return copy;
    }

private:
    QPixmap thumbnail(int row) const {
        try {
            auto page = m_report->page(row);
            double scale = std::min(kThumbnailSide / page->widthPx(), kThumbnailSide / page->heightPx());
            report::RenderContext context{
                m_report.get(), m_report->pageCount(), {}, report::RenderTarget::Preview};
            return QPixmap::fromImage(report::renderPageImage(*page, 96 * scale, context));
        } catch (const std::exception&) {
            QPixmap broken(kThumbnailSide * 2 / 3, kThumbnailSide);
            broken.fill(QColor(0xF4, 0xDA, 0xDA));
            return broken;
        }
    }

    std::shared_ptr<const report::PreparedReport> m_report;
    mutable QCache<int, QPixmap> m_cache{300};
};

namespace {

// One thumbnail per row, the page number under it. The size hint is fixed so that the list never asks for
// the pictures of rows out of view.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(kThumbnailSide + 24, kThumbnailSide + 30);
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        QRect r = option.rect;
        bool selected = option.state & QStyle::State_Selected;
        if (selected)
            painter->fillRect(r.adjusted(2, 2, -2, -2), option.palette.highlight().color().lighter(160));
        QPixmap pixmap = index.data(Qt::DecorationRole).value<QPixmap>();
        QRect box(r.left() + 12, r.top() + 6, kThumbnailSide, kThumbnailSide);
        QRect picture(QPoint(0, 0), pixmap.size().boundedTo(box.size()));
        picture.moveCenter(box.center());
        painter->fillRect(picture.translated(2, 2), QColor(0, 0, 0, 50));
        painter->drawPixmap(picture, pixmap);
        painter->setPen(selected ? option.palette.highlight().color() : option.palette.text().color());
        // The number sits right under the picture, whether the label is upright or lying.
        painter->drawText(QRect(r.left(), picture.bottom() + 4, r.width(), 20),
                          Qt::AlignHCenter | Qt::AlignTop, index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

PreviewWindow::PreviewWindow(report::TfrxReport& report, QWidget* parent)
    : QDialog(parent), m_report(report) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("frxPreviewForm"));
    setWindowIcon(previewIcon(IconKind::Label));
    setMinimumSize(640, 420);
    setAcceptDrops(true);
    resize(1000, 720);
    m_view = new PageView(this);
    buildActions();
    buildSidePanel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    layout->addWidget(m_toolbar);
    // What the reader or the renderer could not show, naming the pages, above them.
    m_warnings = new QLabel(this);
    m_warnings->setObjectName(QStringLiteral("warningBar"));
    m_warnings->setWordWrap(true);
    m_warnings->setTextFormat(Qt::PlainText);
    m_warnings->hide();
    layout->addWidget(m_warnings);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_side);
    splitter->addWidget(m_view);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kThumbnailSide + 60, 800});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    m_typingTimer = new QTimer(this);
    m_typingTimer->setSingleShot(true);
    m_typingTimer->setInterval(kTypingPauseMs);
    connect(m_typingTimer, &QTimer::timeout, this, &PreviewWindow::startFindAsYouType);

    auto* status = new QStatusBar(this);
    m_statusBar = status;
    status->setSizeGripEnabled(false);
    status->setContentsMargins(4, 0, 12, 0);
    m_status = new QLabel(status);
    m_zoomLabel = new QLabel(status);
    m_pageCount = new QLabel(status);
    status->addWidget(m_status, 1);
    status->addPermanentWidget(m_zoomLabel);
    status->addPermanentWidget(m_pageCount);
    layout->addWidget(status);

    // For the start-up benchmark: one line once the first page is on the screen, that is painted and its
    // pixels taken in by the display server. The page was handed to the server when the paint that drew it
    // flushed the window; one round trip after that proves the server has it. Connected before the side
    // lists so the line marks the page itself, not the work that follows it.
    if (qEnvironmentVariableIsSet("QUORL_FIRST_PAINT_MARKER"))
        connect(m_view, &PageView::firstPagePainted, this, [] {
            waitForDisplayServer();
            std::fputs("first-page-painted\n", stdout);
            std::fflush(stdout);
        });
    // Thumbnails and the outline come once the first page shows: a long outline or a list of many pages
    // must not hold the window back.
    connect(m_view, &PageView::firstPagePainted, this, [this] {
        ensureSideViews();
        m_thumbnailModel->setReport(m_shown);
        buildOutline();
        updateSidePanel();
        updateNavigator();
        updateWarnings();
        QString file = sourceFileName();
        if (!file.isEmpty())
            addRecentFile(file);
    });
    connect(m_view, &PageView::currentPageChanged, this, [this] {
        updateNavigator();
        updateWarnings();
    });
    connect(m_view, &PageView::zoomChanged, this, [this] { updateNavigator(); });
    connect(m_view, &PageView::indexingProgress, this, [this](int measured, int total) {
        m_status->setText(measured < total ? QStringLiteral("正在索引页面：%1 / %2").arg(measured).arg(total)
                                           : QString());
    });
    connect(m_view, &PageView::contextMenuWanted, this, [this](const QPoint& at) {
        std::unique_ptr<QMenu> menu = contextMenu();
        menu->exec(at);
    });
    showReport();
    applyRememberedView();
    m_view->setFocus();
}

PreviewWindow::~PreviewWindow() = default;

void PreviewWindow::buildActions() {
    for (const ActionSpec& entry : PreviewWindowActions::table()) {
        auto* action = new QAction(previewIcon(entry.icon), QString::fromUtf8(entry.text), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        QList<QKeySequence> keys;
        if (entry.keys.standard != QKeySequence::UnknownKey)
            keys = QKeySequence::keyBindings(entry.keys.standard);
        for (QKeyCombination combo : entry.keys.combos)
            if (combo.key() != Qt::Key(0))
                keys.append(QKeySequence(combo));
        action->setShortcuts(keys);
        QString tip = QString::fromUtf8(entry.toolTip);
        if (!keys.isEmpty())
            tip += QStringLiteral("（%1）").arg(keys.front().toString(QKeySequence::NativeText));
        action->setToolTip(tip);
        if (entry.slot)
            connect(action, &QAction::triggered, this, [this, slot = entry.slot] { (this->*slot)(); });
        m_actions[std::size_t(entry.id)] = action;
        // Shortcuts work only for the buttons the report's options show.
        if (!entry.button || (m_report.PreviewOptions.Buttons & entry.button))
            QWidget::addAction(action);
        if (entry.button && (m_report.PreviewOptions.Buttons & entry.button) &&
            !m_buttons.count(entry.button))
            m_buttons[entry.button] = action;
    }
    if (m_buttons.count(report::pbNavigator))
        m_buttons[report::pbNavigator] = action(PreviewAction::Next);
    for (PreviewAction checkable : {PreviewAction::Outline, PreviewAction::Thumbnails}) {
        action(checkable)->setCheckable(true);
        action(checkable)->setChecked(true);
    }

    m_zoomMenu = new QMenu(this);
    for (double level : kZoomLevels) {
        QAction* a = m_zoomMenu->addAction(QStringLiteral("%1%").arg(level * 100));
        connect(a, &QAction::triggered, this, [this, level] { setZoom(level); });
    }
    m_zoomMenu->addSeparator();
    for (PreviewAction a : {PreviewAction::ZoomIn, PreviewAction::ZoomOut, PreviewAction::ActualSize,
                            PreviewAction::FitWidth, PreviewAction::WholePage})
        m_zoomMenu->addAction(action(a));
    action(PreviewAction::Zoom)->setMenu(m_zoomMenu);

    m_toolsMenu = new QMenu(this);
    for (PreviewAction a : {PreviewAction::Thumbnails, PreviewAction::FitWidth, PreviewAction::WholePage})
        m_toolsMenu->addAction(action(a));
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(action(PreviewAction::CopyPage));
    m_toolsMenu->addAction(action(PreviewAction::CopyText));
    action(PreviewAction::Tools)->setMenu(m_toolsMenu);

    // The recent files under the open button.
    auto* recent = new QMenu(this);
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        const QStringList files = recentFiles();
        if (files.isEmpty())
            recent->addAction(QStringLiteral("（没有最近打开的文件）"))->setEnabled(false);
        for (const QString& file : files)
            connect(recent->addAction(QDir::toNativeSeparators(file)), &QAction::triggered, this,
                    [this, file] { openFile(file); });
    });
    action(PreviewAction::Load)->setMenu(recent);
}

void PreviewWindow::buildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    unsigned buttons = m_report.PreviewOptions.Buttons;
    auto add = [&](std::initializer_list<PreviewAction> list, unsigned button) {
        if (!(buttons & button))
            return false;
        for (PreviewAction a : list) {
            m_toolbar->addAction(action(a));
            if (action(a)->menu())
                if (auto* tool = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(action(a))))
                    tool->setPopupMode(a == PreviewAction::Load ? QToolButton::MenuButtonPopup
                                                                : QToolButton::InstantPopup);
        }
        return true;
    };
    bool any = add({PreviewAction::Print}, report::pbPrint) | add({PreviewAction::Load}, report::pbLoad) |
               add({PreviewAction::Save}, report::pbSave) | add({PreviewAction::Export}, report::pbExport) |
               add({PreviewAction::QuickExport}, report::pbExportQuick);
    if (any)
        m_toolbar->addSeparator();
    // The zoom box shows the percentage and takes one typed in, or a fit.
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setEditable(true);
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setToolTip(QStringLiteral("显示比例：输入百分比后按回车"));
    m_zoomBox->addItem(QStringLiteral("适合页宽"));
    m_zoomBox->addItem(QStringLiteral("整页显示"));
    for (double level : kZoomLevels)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(level * 100), level);
    m_zoomBox->setMinimumContentsLength(5);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            setZoomMode(ZoomMode::FitWidth);
        else if (index == 1)
            setZoomMode(ZoomMode::WholePage);
        else
            setZoom(m_zoomBox->itemData(index).toDouble());
    });
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QString typed = m_zoomBox->currentText().trimmed();
        typed.remove(u'%');
        bool ok = false;
        double percent = typed.toDouble(&ok);
        if (ok && percent > 0)
            setZoom(percent / 100);
        else
            updateNavigator(); // back to the zoom shown
    });
    if (buttons & report::pbZoom) {
        m_toolbar->addAction(action(PreviewAction::ZoomOut));
        m_toolbar->addWidget(m_zoomBox);
        m_toolbar->addAction(action(PreviewAction::ZoomIn));
        add({PreviewAction::Zoom}, report::pbZoom);
        m_toolbar->addSeparator();
    } else {
        m_zoomBox->hide();
    }
    any = add({PreviewAction::Find}, report::pbFind) | add({PreviewAction::Outline}, report::pbOutline);
    any = add({PreviewAction::PageSetup}, report::pbPageSetup) |
          add({PreviewAction::Tools}, report::pbTools) | add({PreviewAction::Edit}, report::pbEdit) | any;
    if (any)
        m_toolbar->addSeparator();
    m_pageBox = new QSpinBox(this);
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignCenter);
    m_pageBox->setMinimumWidth(64);
    m_pageBox->setToolTip(QStringLiteral("输入页码后按回车跳转"));
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) {
        if (value - 1 != currentPage())
            goToPage(value - 1);
    });
    if (buttons & report::pbNavigator) {
        m_toolbar->addAction(action(PreviewAction::First));
        m_toolbar->addAction(action(PreviewAction::Previous));
        m_toolbar->addWidget(m_pageBox);
        m_toolbar->addAction(action(PreviewAction::Next));
        m_toolbar->addAction(action(PreviewAction::Last));
        m_toolbar->addSeparator();
    } else {
        m_pageBox->hide();
    }
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbar->addAction(action(PreviewAction::Close));
    // The navigator and zoom steps explain themselves by their pictures; the words go to the tooltips.
    for (PreviewAction a : {PreviewAction::ZoomOut, PreviewAction::ZoomIn, PreviewAction::First,
                            PreviewAction::Previous, PreviewAction::Next, PreviewAction::Last})
        if (auto* tool = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(action(a))))
            tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// Below the width the toolbar needs with words under the pictures, it shows pictures only, so every
// button stays on the bar rather than in its overflow.
void PreviewWindow::fitToolbar() {
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bool wide = m_toolbar->sizeHint().width() <= width();
    if (!wide)
        m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_wideToolbar = wide;
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    fitToolbar();
}

void PreviewWindow::buildSidePanel() {
    m_side = new QTabWidget(this);
    m_side->setDocumentMode(true);
    m_side->setMinimumWidth(kThumbnailSide + 40);
    connect(m_side, &QTabWidget::currentChanged, this, [this] { updateOutlineMark(); });
}

// The find bar, below the pages, is made when first wanted: nothing of it stands before the first page.
void PreviewWindow::ensureFindBar() {
    if (m_findBar)
        return;
    m_findBar = new QWidget(this);
    auto* findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(8, 4, 8, 4);
    findRow->addWidget(new QLabel(QStringLiteral("查找："), m_findBar));
    m_findText = new QLineEdit(m_findBar);
    m_findText->setPlaceholderText(QStringLiteral("输入要查找的文字"));
    m_findText->setClearButtonEnabled(true);
    findRow->addWidget(m_findText, 1);
    auto* previous = new QToolButton(m_findBar);
    previous->setDefaultAction(action(PreviewAction::FindPrevious));
    auto* next = new QToolButton(m_findBar);
    next->setDefaultAction(action(PreviewAction::FindNext));
    findRow->addWidget(previous);
    findRow->addWidget(next);
    m_findCase = new QCheckBox(QStringLiteral("区分大小写"), m_findBar);
    findRow->addWidget(m_findCase);
    m_findResult = new QLabel(m_findBar);
    m_findResult->setMinimumWidth(160);
    findRow->addWidget(m_findResult);
    auto* closeFind = new QToolButton(m_findBar);
    closeFind->setIcon(previewIcon(IconKind::Close));
    closeFind->setToolTip(QStringLiteral("关闭查找栏"));
    closeFind->setAutoRaise(true);
    findRow->addWidget(closeFind);
    connect(closeFind, &QToolButton::clicked, this, &PreviewWindow::hideFindBar);
    connect(m_findText, &QLineEdit::returnPressed, this, &PreviewWindow::findNext);
    connect(m_findCase, &QCheckBox::toggled, this, [this] {
        m_hitsFor.clear();
        startFindAsYouType();
    });
    connect(m_findText, &QLineEdit::textEdited, m_typingTimer, qOverload<>(&QTimer::start));
    m_findBar->hide();
    auto* column = static_cast<QVBoxLayout*>(QDialog::layout());
    column->insertWidget(column->indexOf(m_statusBar), m_findBar);
}

QWidget* PreviewWindow::findBar() {
    ensureFindBar();
    return m_findBar;
}

QLineEdit* PreviewWindow::findField() {
    ensureFindBar();
    return m_findText;
}

QLabel* PreviewWindow::findResult() {
    ensureFindBar();
    return m_findResult;
}

// The outline and thumbnail lists come after the first page is shown; their tabs wait until then.
void PreviewWindow::ensureSideViews() {
    if (m_thumbnails)
        return;
    m_outline = new QTreeView(this); // a tab of the side panel only while the file has an outline
    m_outline->hide();
    m_outline->setHeaderHidden(true);
    m_outline->setUniformRowHeights(true);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto openOutlineItem = [this](const QModelIndex& index) {
        int page = index.data(report::OutlinePageRole).toInt();
        int top = index.data(report::OutlineTopRole).toInt();
        attempt(QStringLiteral("无法跳转到大纲项"), [&] {
            if (!m_shown || page < 0 || page >= m_shown->pageCount())
                return;
            auto target = m_shown->page(page);
            m_view->goToPage(page, target->topMargin * report::kPxPerMm + top);
            updateNavigator();
        });
    };
    connect(m_outline, &QTreeView::clicked, this, openOutlineItem);
    connect(m_outline, &QTreeView::activated, this, openOutlineItem);
    m_thumbnails = new QListView(this);
    m_thumbnails->hide();
    m_thumbnailModel = new ThumbnailModel(m_thumbnails);
    m_thumbnails->setModel(m_thumbnailModel);
    m_thumbnails->setItemDelegate(new ThumbnailDelegate(m_thumbnails));
    m_thumbnails->setUniformItemSizes(true);
    m_thumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    m_thumbnails->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_thumbnails, &QListView::clicked, this,
            [this](const QModelIndex& index) { goToPage(index.row()); });
    updateSidePanel();
}

QTreeView* PreviewWindow::outlineView() {
    ensureSideViews();
    return m_outline;
}

QListView* PreviewWindow::thumbnailView() {
    ensureSideViews();
    return m_thumbnails;
}

// The side panel holds the outline (when the file has one and 大纲 is on) and the thumbnails (when 缩略图
// is on); it hides when it holds neither.
void PreviewWindow::updateSidePanel() {
    if (!m_thumbnails) { // until the lists are made, the panel keeps its room so the pages do not move
        m_side->setVisible(action(PreviewAction::Thumbnails)->isChecked());
        return;
    }
    bool hasOutline = m_outlineModel && m_outlineModel->rowCount() > 0;
    bool outline = hasOutline && action(PreviewAction::Outline)->isChecked();
    bool thumbnails = action(PreviewAction::Thumbnails)->isChecked();
    int outlineTab = m_side->indexOf(m_outline);
    if (outline && outlineTab < 0) {
        m_side->insertTab(0, m_outline, QStringLiteral("大纲"));
        m_side->setCurrentIndex(0);
    } else if (!outline && outlineTab >= 0) {
        m_side->removeTab(outlineTab);
        m_outline->setParent(this);
        m_outline->hide();
    }
    int thumbnailTab = m_side->indexOf(m_thumbnails);
    if (thumbnails && thumbnailTab < 0) {
        m_side->addTab(m_thumbnails, QStringLiteral("缩略图"));
        if (!outline)
            m_side->setCurrentWidget(m_thumbnails);
    } else if (!thumbnails && thumbnailTab >= 0) {
        m_side->removeTab(thumbnailTab);
        m_thumbnails->setParent(this);
        m_thumbnails->hide();
    }
    m_side->setVisible(m_side->count() > 0);
    updateOutlineMark();
}

void PreviewWindow::showReport() {
    m_shown = m_report.PreviewPages->Report();
    m_hits.clear();
    m_currentHit = -1;
    m_hitsFor.clear();
    m_typing.reset();
    m_unsavedEdits = false;
    m_warningsShown = 0;
    m_warnings->hide();
    if (m_findResult)
        m_findResult->clear();
    m_view->setReport(m_shown);
    if (m_thumbnails) {
        m_thumbnailModel->setReport(nullptr);
        m_outline->setModel(nullptr);
    }
    m_outlineModel.reset();
    m_outlinePages.clear();
    bool hasPages = m_shown && m_shown->pageCount() > 0;
    for (PreviewAction a :
         {PreviewAction::Print, PreviewAction::Save, PreviewAction::Export, PreviewAction::QuickExport,
          PreviewAction::Find, PreviewAction::Edit, PreviewAction::CopyPage, PreviewAction::CopyText})
        action(a)->setEnabled(hasPages);
    action(PreviewAction::Outline)->setEnabled(false); // until the file's outline is read
    QString file = sourceFileName();
    setWindowTitle(file.isEmpty() ? QStringLiteral("打印预览")
                                  : QStringLiteral("打印预览 - %1").arg(QFileInfo(file).fileName()));
    if (m_shown && m_shown->settings().outlineVisible)
        action(PreviewAction::Outline)->setChecked(true);
    updateSidePanel();
    updateNavigator();
}

void PreviewWindow::buildOutline() {
    if (!m_shown)
        return;
    ensureSideViews();
    try {
        m_outlineModel = report::outlineModel(*m_shown);
    } catch (const std::exception&) {
        m_outlineModel.reset(); // a damaged outline leaves the pages usable
    }
    if (!m_outlineModel || m_outlineModel->rowCount() == 0)
        return;
    m_outline->setModel(m_outlineModel.get());
    bool nested = false;
    m_outlinePages.clear();
    for (int row = 0; row < m_outlineModel->rowCount(); ++row) {
        nested = nested || m_outlineModel->item(row)->hasChildren();
        m_outlinePages.push_back(m_outlineModel->item(row)->data(report::OutlinePageRole).toInt());
    }
    m_outline->setRootIsDecorated(nested); // a flat list of labels needs no room for branches
    action(PreviewAction::Outline)->setEnabled(true);
    updateSidePanel();
}

// The outline marks the entry of the page shown: the last top-level entry that starts on or before it.
void PreviewWindow::updateOutlineMark() {
    if (!m_outline || !m_outlineModel || m_outlinePages.empty() || pageCount() == 0)
        return;
    const int current = currentPage();
    int best = -1;
    if (std::is_sorted(m_outlinePages.begin(), m_outlinePages.end())) {
        auto it = std::upper_bound(m_outlinePages.begin(), m_outlinePages.end(), current);
        best = int(it - m_outlinePages.begin()) - 1;
    } else {
        for (std::size_t row = 0; row < m_outlinePages.size(); ++row)
            if (m_outlinePages[row] <= current)
                best = int(row);
    }
    QModelIndex entry = best >= 0 ? m_outlineModel->index(best, 0) : QModelIndex();
    QModelIndex at = m_outline->currentIndex();
    // A nested entry of the right top-level one stays marked as the user chose it.
    while (at.parent().isValid())
        at = at.parent();
    if (at == entry && entry.isValid())
        return;
    if (entry.isValid()) {
        m_outline->setCurrentIndex(entry);
        m_outline->scrollTo(entry);
    } else {
        m_outline->clearSelection();
        m_outline->setCurrentIndex({});
    }
}

void PreviewWindow::updateWarnings() {
    if (!m_shown) {
        m_warnings->hide();
        return;
    }
    const std::vector<QString>& warnings = m_shown->warnings();
    if (warnings.size() == m_warningsShown)
        return;
    m_warningsShown = warnings.size();
    constexpr std::size_t kShown = 3;
    QStringList lines;
    for (std::size_t i = 0; i < warnings.size() && i < kShown; ++i)
        lines.append(warnings[i]);
    if (warnings.size() > kShown)
        lines.append(QStringLiteral("……共 %1 条提示").arg(warnings.size()));
    // Styled when first needed: a style sheet costs time the first page should not wait for.
    if (m_warnings->styleSheet().isEmpty())
        m_warnings->setStyleSheet(
            QStringLiteral("QLabel { background: #FFF4CE; color: #5C4400; border-bottom: 1px solid #E0C97A; "
                           "padding: 4px 10px; }"));
    m_warnings->setText(lines.join(u'\n'));
    m_warnings->setToolTip(
        warnings.size() > kShown ? QStringList(warnings.begin(), warnings.end()).join(u'\n') : QString());
    m_warnings->setVisible(!warnings.empty());
}

QString PreviewWindow::sourceFileName() const {
    const rtl::AnsiString& name = m_report.PreviewPages->FileName();
    if (name.empty())
        return {};
    return QString::fromStdString(report::nativeReportPath(name).string());
}

QAction* PreviewWindow::buttonAction(report::TfrxPreviewButton button) const {
    auto it = m_buttons.find(button);
    return it == m_buttons.end() ? nullptr : it->second;
}

int PreviewWindow::currentPage() const {
    return m_view->currentPage();
}

int PreviewWindow::pageCount() const {
    return m_view->pageCount();
}

void PreviewWindow::goToPage(int index) {
    m_view->goToPage(index);
    updateNavigator();
}

double PreviewWindow::zoom() const {
    return m_view->zoom();
}

void PreviewWindow::setZoom(double zoom) {
    m_view->setZoom(zoom);
    updateNavigator();
}

void PreviewWindow::setZoomMode(ZoomMode mode) {
    m_view->setZoomMode(mode);
    updateNavigator();
}

void PreviewWindow::stepZoom(int direction) {
    double z = zoom();
    double next = direction > 0 ? PageView::kMaxZoom : PageView::kMinZoom;
    for (double step : kZoomSteps)
        if (direction > 0 ? step > z + 1e-6 && step < next : step < z - 1e-6 && step > next)
            next = step;
    setZoom(next);
}

QString PreviewWindow::pageCounterText() const {
    int count = pageCount();
    return count ? QStringLiteral("第 %1 / %2 页").arg(currentPage() + 1).arg(count)
                 : QStringLiteral("无页面");
}

// The file's own zoom and page when it was shown before; else the user's last choice of zoom; else the
// report's zoom when it asks for one; else the whole page, so that a small label fills the window.
void PreviewWindow::applyRememberedView() {
    QString file = sourceFileName();
    std::optional<ViewState> state = file.isEmpty() ? std::nullopt : rememberedView(file);
    if (!state && m_report.PreviewOptions.Zoom > 0 && std::abs(m_report.PreviewOptions.Zoom - 1) > 1e-9)
        state = ViewState{ZoomMode::Factor, m_report.PreviewOptions.Zoom, 0};
    if (!state) {
        state = lastZoomChoice();
        if (state)
            state->page = 0;
    }
    if (!state)
        state = ViewState{};
    if (state->mode == ZoomMode::Factor)
        setZoom(state->zoom);
    else
        setZoomMode(state->mode);
    if (state->page > 0 && state->page < pageCount())
        goToPage(state->page);
}

void PreviewWindow::rememberView() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    preview::rememberView(sourceFileName(), ViewState{m_view->zoomMode(), zoom(), currentPage()});
}

void PreviewWindow::updateNavigator() {
    int count = pageCount(), current = currentPage();
    {
        QSignalBlocker block(m_pageBox);
        m_pageBox->setRange(count ? 1 : 0, std::max(count, 0));
        m_pageBox->setValue(count ? current + 1 : 0);
        m_pageBox->setSuffix(QStringLiteral(" / %1").arg(count));
        // Wide enough for the last page's number over the count, so no digit is cut off.
        int wanted = m_pageBox->fontMetrics().horizontalAdvance(QStringLiteral("%1 / %1").arg(count)) + 12;
        m_pageBox->setMinimumWidth(std::max(64, wanted));
    }
    QString percent = QStringLiteral("%1%").arg(std::lround(zoom() * 100));
    m_pageCount->setText(pageCounterText());
    m_zoomLabel->setText(percent);
    if (!m_zoomBox->lineEdit()->hasFocus()) {
        QSignalBlocker block(m_zoomBox);
        m_zoomBox->setEditText(percent);
    }
    action(PreviewAction::First)->setEnabled(current > 0);
    action(PreviewAction::Previous)->setEnabled(current > 0);
    action(PreviewAction::Next)->setEnabled(current + 1 < count);
    action(PreviewAction::Last)->setEnabled(current + 1 < count);
    action(PreviewAction::ZoomIn)->setEnabled(zoom() < PageView::kMaxZoom - 1e-6);
    action(PreviewAction::ZoomOut)->setEnabled(zoom() > PageView::kMinZoom + 1e-6);
    updateOutlineMark();
    if (count && m_thumbnails) {
        QModelIndex index = m_thumbnailModel->index(current);
        if (m_thumbnails->currentIndex() != index) {
            m_thumbnails->setCurrentIndex(index);
            m_thumbnails->scrollTo(index);
        }
    }
}

bool PreviewWindow::attempt(const QString& what, const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        showError(QStringLiteral("%1：%2").arg(what, reasonOf(e)));
    } catch (...) {
        showError(QStringLiteral("%1：未知错误").arg(what));
    }
    return false;
}

void PreviewWindow::print() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    attempt(QStringLiteral("打印失败"), [this] {
        int count = m_shown->pageCount();
        QPrinter printer(QPrinter::HighResolution);
        QString source = sourceFileName();
        printer.setDocName(source.isEmpty() ? QStringLiteral("标签") : QFileInfo(source).fileName());
        // With no printer installed the dialog offers printing to a PDF file beside the label.
        if (QPrinterInfo::availablePrinterNames().isEmpty() && !source.isEmpty()) {
            QFileInfo info(source);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                                      QStringLiteral(".pdf"));
        }
        if (!ExecutePrintDialog(printer, count, this))
            return;
        bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
        if (toFile ? printer.outputFileName().trimmed().isEmpty() : printer.printerName().isEmpty()) {
            showError(QStringLiteral("没有可用的打印机，也没有选择打印到文件。请在打印对话框中选择"
                                     "“打印到文件 (PDF)”并指定文件名。"));
            return;
        }
        const report::PrintChoice choice = report::printChoiceOf(printer, currentPage());
        QString why;
        std::optional<report::PrintPlan> plan = report::planPrint(choice, count, &why);
        if (!plan) {
            showError(why);
            return;
        }
        printer.setCopyCount(plan->printerCopies);
        ProgressScope progress(this, QStringLiteral("打印"), QStringLiteral("正在打印…"), plan->pages.size());
        bool done =
            report::printPages(*m_shown, printer, plan->pages, m_layout,
                               [&](std::size_t printed, std::size_t) { return progress.update(printed); });
        m_status->setText(done ? QStringLiteral("已打印 %1 张").arg(plan->pages.size())
                               : QStringLiteral("打印已取消"));
    });
}

void PreviewWindow::load() {
    vcl::OpenDialogRequest request;
    request.title = vcl::FromQString(QStringLiteral("打开标签文件"));
    request.filter = vcl::FromQString(QStringLiteral("标签文件 (*.fp3)|*.fp3|所有文件 (*.*)|*.*"));
    QString source = sourceFileName();
    if (!source.isEmpty())
        request.initialDir = vcl::FromQString(QFileInfo(source).absolutePath());
    std::optional<rtl::AnsiString> chosen = vcl::ExecuteOpenDialog(request);
    if (chosen)
        openFile(vcl::ToQString(*chosen));
}

bool PreviewWindow::openFile(const QString& file) {
    if (m_unsavedEdits) {
        int answer = rtl::ShowMessageBox(
            vcl::FromQString(
                QStringLiteral("本页在设计器中的修改还没有保存，打开其他文件会丢失这些修改。要继续吗？")),
            vcl::FromQString(QStringLiteral("预览")), rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo);
        if (answer != rtl::mrYes)
            return false;
    }
    return attempt(QStringLiteral("无法打开标签文件“%1”").arg(file), [&] {
        report::TfrxPreviewPages pages;
        {
            vcl::BusyCursor busy;
            if (!pages.LoadFromFile(vcl::FromQString(file), false))
                throw rtl::Exception(vcl::FromQString(QStringLiteral("文件不存在")));
        }
        rememberView();
        *m_report.PreviewPages = std::move(pages);
        showReport();
        addRecentFile(sourceFileName());
        applyRememberedView();
    });
}

void PreviewWindow::save() {
    auto pages = m_report.PreviewPages->Report();
    if (!pages)
        return;
    QString proposal = sourceFileName();
    std::optional<QString> name =
        ExecuteSaveDialog(QStringLiteral("保存标签文件"), proposal, QStringLiteral("标签文件 (*.fp3)"), this);
    if (!name || name->trimmed().isEmpty())
        return;
    QString file = name->trimmed();
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".fp3");
    m_status->clear();
    attempt(QStringLiteral("无法保存文件“%1”").arg(file), [&] {
        vcl::BusyCursor busy;
        report::savePreparedReport(*pages, nativePath(file));
        m_unsavedEdits = false;
        m_status->setText(QStringLiteral("已保存到 %1").arg(file));
    });
}

bool PreviewWindow::mayReplace(const std::vector<std::filesystem::path>& targets) {
    std::vector<std::filesystem::path> existing;
    for (const auto& target : targets) {
        std::error_code ec;
        if (std::filesystem::exists(target, ec))
            existing.push_back(target);
    }
    if (existing.empty())
        return true;
    QString question = existing.size() == 1
                           ? QStringLiteral("文件“%1”已经存在。要替换它吗？").arg(shownPath(existing.front()))
                           : QStringLiteral("已有 %1 个同名文件（如“%2”）。要替换它们吗？")
                                 .arg(existing.size())
                                 .arg(shownPath(existing.front()));
    return rtl::ShowMessageBox(vcl::FromQString(question), vcl::FromQString(QStringLiteral("导出")),
                               rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo) == rtl::mrYes;
}

void PreviewWindow::exportPages() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    ExportRequest proposal = m_lastExport;
    if (proposal.fileName.isEmpty()) {
        QString source = sourceFileName();
        if (!source.isEmpty()) {
            QFileInfo info(source);
            proposal.fileName = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                                exportExtension(proposal.format);
        }
    }
    std::optional<ExportRequest> request = ExecuteExportDialog(proposal, m_shown->pageCount(), this);
    if (!request)
        return;
    m_lastExport = *request;
    m_status->clear();
    QString file = request->fileName.trimmed();
    if (file.isEmpty()) {
        showError(QStringLiteral("请指定导出的文件名"));
        return;
    }
    if (QFileInfo(file).suffix().isEmpty())
        file += exportExtension(request->format);
    report::ExportOptions options;
    options.format = request->format;
    options.dpi = std::clamp(request->dpi, 10.0, 2400.0);
    if (!request->pageRange.trimmed().isEmpty()) {
        QString why;
        auto pages = report::parsePageRange(request->pageRange, m_shown->pageCount(), &why);
        if (!pages) {
            showError(QStringLiteral("页码范围无效：%1").arg(why));
            return;
        }
        options.pages = std::move(*pages);
    }
    if (auto own = report::exportTargetThatIsSource(nativePath(sourceFileName()), nativePath(file), options,
                                                    m_shown->pageCount())) {
        showError(report::overwritesSourceMessage(*own));
        return;
    }
    if (!mayReplace(
            report::exportFileNames(nativePath(file), options.format, options.pages, m_shown->pageCount())))
        return;
    attempt(QStringLiteral("导出失败"), [&] {
        auto written = exportWithProgress(file, options);
        if (written.empty()) {
            m_status->setText(QStringLiteral("导出已取消"));
            return;
        }
        m_status->setText(written.size() == 1 ? QStringLiteral("已导出到 %1").arg(shownPath(written.front()))
                                              : QStringLiteral("已导出 %1 个文件到 %2")
                                                    .arg(written.size())
                                                    .arg(QFileInfo(file).absolutePath()));
    });
}

void PreviewWindow::quickExport() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    m_status->clear();
    QString source = sourceFileName(), file;
    if (!source.isEmpty()) {
        QFileInfo info(source);
        file = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
        // Beside a label in a folder that cannot be written: the export dialog lets the user choose another.
        // Asked of the system itself: an administrator's rights and read-only mounts count as it counts them.
        if (::faccessat(AT_FDCWD, QFile::encodeName(info.absolutePath()).constData(), W_OK, AT_EACCESS) !=
            0) {
            int answer = rtl::ShowMessageBox(
                vcl::FromQString(QStringLiteral("标签文件所在的文件夹“%1”不能写入。要另选位置导出吗？")
                                     .arg(QDir::toNativeSeparators(info.absolutePath()))),
                vcl::FromQString(QStringLiteral("快速导出")), rtl::MsgIcon::Question, rtl::mbYes | rtl::mbNo);
            if (answer == rtl::mrYes) {
                ExportRequest pdf;
                pdf.format = report::ExportFormat::Pdf;
                pdf.fileName =
                    QDir::homePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
                m_lastExport = pdf;
                exportPages();
            }
            return;
        }
    } else {
        std::optional<QString> name =
            ExecuteSaveDialog(QStringLiteral("导出 PDF"), {}, QStringLiteral("PDF 文档 (*.pdf)"), this);
        if (!name || name->trimmed().isEmpty())
            return;
        file = name->trimmed();
    }
    report::ExportOptions options;
    if (auto own = report::exportTargetThatIsSource(nativePath(source), nativePath(file), options,
                                                    m_shown->pageCount())) {
        showError(report::overwritesSourceMessage(*own));
        return;
    }
    if (!mayReplace({nativePath(file)}))
        return;
    attempt(QStringLiteral("无法导出 PDF“%1”").arg(file), [&] {
        m_status->setText(exportWithProgress(file, options).empty()
                              ? QStringLiteral("导出已取消")
                              : QStringLiteral("已导出 PDF：%1").arg(file));
    });
}

// A long export shows its progress and can be cancelled, which leaves every file as it was (no names come
// back then); the window repaints meanwhile.
std::vector<std::filesystem::path> PreviewWindow::exportWithProgress(const QString& file,
                                                                     report::ExportOptions options) {
    const std::size_t count =
        options.pages.empty() ? std::size_t(m_shown->pageCount()) : options.pages.size();
    ProgressScope progress(this, QStringLiteral("导出"), QStringLiteral("正在导出…"), count);
    options.progress = [&](std::size_t done, std::size_t) { return progress.update(done); };
    return report::exportPages(*m_shown, nativePath(file), options);
}

void PreviewWindow::pageSetup() {
    if (std::optional<report::PrintLayout> layout = ExecutePageSetup(m_layout, this))
        m_layout = *layout;
}

void PreviewWindow::edit() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    int page = currentPage();
    bool changed = false;
    attempt(QStringLiteral("无法编辑本页"),
            [&] { changed = EditPreparedPage(*m_report.PreviewPages, page, this); });
    if (!changed)
        return;
    // The page objects may have changed: nothing drawn before the edit is shown again.
    if (m_report.PreviewPages->Report() != m_shown) {
        showReport();
        goToPage(page);
    } else {
        m_view->pagesChanged();
        if (m_thumbnailModel)
            m_thumbnailModel->pagesChanged();
        if (!m_hitsFor.isEmpty())
            find(m_hitsFor, m_findCase->isChecked());
        updateNavigator();
    }
    m_unsavedEdits = true;
}

// Close button, Escape and the window's own close all end here: edits not yet saved are not lost silently.
void PreviewWindow::done(int result) {
    if (m_unsavedEdits) {
        int answer = rtl::ShowMessageBox(
            vcl::FromQString(QStringLiteral("标签已在设计器中修改。关闭前要保存这些修改吗？")),
            vcl::FromQString(QStringLiteral("预览")), rtl::MsgIcon::Question,
            rtl::mbYes | rtl::mbNo | rtl::mbCancel);
        if (answer == rtl::mrCancel)
            return;
        if (answer == rtl::mrYes) {
            save();
            if (m_unsavedEdits) // the save was cancelled or failed: the window stays
                return;
        }
        m_unsavedEdits = false;
    }
    m_typing.reset();
    rememberView();
    QDialog::done(result);
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Escape in the find bar closes the bar, not the window.
    if (event->key() == Qt::Key_Escape && m_findBar && m_findBar->isVisible() &&
        m_findBar->isAncestorOf(focusWidget())) {
        hideFindBar();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PreviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void PreviewWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void PreviewWindow::dropEvent(QDropEvent* event) {
    if (openDropped(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

bool PreviewWindow::openDropped(const QMimeData* data) {
    if (!carriesLocalFiles(data))
        return false;
    QString why;
    QString file = droppedLabelFile(data, &why);
    if (file.isEmpty()) {
        showError(why);
        return false;
    }
    return openFile(file);
}

std::unique_ptr<QMenu> PreviewWindow::contextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](PreviewAction a) {
        if (QWidget::actions().contains(action(a)))
            menu->addAction(action(a));
    };
    if (m_view->hasSelection())
        add(PreviewAction::CopyText);
    add(PreviewAction::CopyPage);
    menu->addSeparator();
    add(PreviewAction::Previous);
    add(PreviewAction::Next);
    menu->addSeparator();
    add(PreviewAction::FitWidth);
    add(PreviewAction::WholePage);
    add(PreviewAction::ActualSize);
    menu->addSeparator();
    add(PreviewAction::Find);
    add(PreviewAction::Print);
    return menu;
}

void PreviewWindow::copyText() {
    QString text = m_view->selectedText();
    if (text.isEmpty()) {
        m_status->setText(QStringLiteral("没有选中的文字：在文字上拖动鼠标，或双击选词、三击选中整段文字"));
        return;
    }
    QApplication::clipboard()->setText(text);
    m_status->setText(QStringLiteral("已复制选中的文字"));
}

void PreviewWindow::copyPage() {
    attempt(QStringLiteral("无法复制本页"), [this] {
        if (!m_shown || m_shown->pageCount() == 0)
            return;
        report::RenderContext context{m_shown.get(), m_shown->pageCount(), {}, report::RenderTarget::Export};
        QApplication::clipboard()->setImage(
            report::renderPageImage(*m_shown->page(currentPage()), 192, context));
        m_status->setText(QStringLiteral("第 %1 页已复制到剪贴板").arg(currentPage() + 1));
    });
}

void PreviewWindow::showFindBar() {
    ensureFindBar();
    m_findBar->show();
    m_findText->setFocus();
    m_findText->selectAll();
}

// Closing the bar ends the find: its highlights go with it.
void PreviewWindow::hideFindBar() {
    ensureFindBar();
    m_typingTimer->stop();
    m_typing.reset();
    m_hits.clear();
    m_currentHit = -1;
    m_hitsFor.clear();
    m_view->setHighlights({}, -1);
    m_findResult->clear();
    m_findText->setProperty("notFound", false);
    m_findText->setStyleSheet({});
    m_findBar->hide();
    m_view->setFocus();
}

// The hits found, the first at or after the page shown current; the field turns red when nothing is found.
void PreviewWindow::showFindState(bool wrapped) {
    ensureFindBar();
    bool notFound = m_hits.empty() && !m_hitsFor.isEmpty();
    m_findText->setProperty("notFound", notFound);
    m_findText->setStyleSheet(notFound ? QStringLiteral("QLineEdit { background: #FFE0E0; color: #9A0000; }")
                                       : QString());
    if (m_hits.empty()) {
        m_findResult->setText(m_hitsFor.isEmpty() ? QString() : QStringLiteral("未找到“%1”").arg(m_hitsFor));
        return;
    }
    QString more =
        int(m_hits.size()) >= kMaxHits ? QStringLiteral("（只显示前 %1 处）").arg(kMaxHits) : QString();
    QString wrap = wrapped ? QStringLiteral("，已从%1继续")
                                 .arg(m_currentHit == 0 ? QStringLiteral("开头") : QStringLiteral("末尾"))
                           : QString();
    m_findResult->setText(
        QStringLiteral("第 %1 / %2 处%3%4").arg(m_currentHit + 1).arg(m_hits.size()).arg(more, wrap));
}

void PreviewWindow::selectHit(int index) {
    if (m_hits.empty())
        return;
    m_currentHit = index;
    m_view->setHighlights(m_hits, index);
    updateNavigator();
}

int PreviewWindow::find(const QString& text, bool caseSensitive) {
    ensureFindBar();
    m_typingTimer->stop();
    m_typing.reset();
    m_hits.clear();
    m_currentHit = -1;
    m_hitsFor = text;
    if (m_findText->text() != text)
        m_findText->setText(text);
    {
        QSignalBlocker block(m_findCase);
        m_findCase->setChecked(caseSensitive);
    }
    if (m_shown && !text.isEmpty()) {
        attempt(QStringLiteral("查找失败"), [&] {
            report::SliceSearch search(m_shown, text, caseSensitive);
            ProgressScope progress(this, QStringLiteral("查找"), QStringLiteral("正在查找“%1”…").arg(text),
                                   std::size_t(search.pageCount()), 400);
            auto shown = m_shown;
            search.run([&](int searched, int) {
                return progress.update(std::size_t(searched)) && shown == m_shown;
            });
            m_hits = std::move(search.hits());
        });
    }
    int first = -1, page = currentPage();
    for (std::size_t i = 0; i < m_hits.size() && first < 0; ++i)
        if (m_hits[i].page >= page)
            first = int(i);
    if (first < 0 && !m_hits.empty())
        first = 0;
    m_currentHit = first;
    m_view->setHighlights(m_hits, first);
    showFindState(false);
    updateNavigator();
    return int(m_hits.size());
}

bool PreviewWindow::findAsYouTypeRunning() const {
    return m_typing != nullptr || m_typingTimer->isActive();
}

void PreviewWindow::finishFindAsYouType() {
    if (m_typingTimer->isActive()) {
        m_typingTimer->stop();
        startFindAsYouType();
    }
    while (m_typing) {
        m_typing->step();
        if (m_typing->done()) {
            m_hits = std::move(m_typing->hits());
            m_typing.reset();
            int first = -1;
            for (std::size_t i = 0; i < m_hits.size() && first < 0; ++i)
                if (m_hits[i].page >= currentPage())
                    first = int(i);
            m_currentHit = first < 0 && !m_hits.empty() ? 0 : first;
            m_view->setHighlights(m_hits, m_currentHit);
            showFindState(false);
            updateNavigator();
        }
    }
}

// A search of the typed text a slice at a time from the event loop: the window answers meanwhile, and the
// next key stops it and starts anew.
void PreviewWindow::startFindAsYouType() {
    ensureFindBar();
    m_typing.reset();
    QString text = m_findText->text();
    if (!m_shown || text.isEmpty()) {
        m_hits.clear();
        m_currentHit = -1;
        m_hitsFor.clear();
        m_view->setHighlights({}, -1);
        showFindState(false);
        return;
    }
    m_hitsFor = text;
    m_typing = std::make_unique<report::SliceSearch>(m_shown, text, m_findCase->isChecked());
    m_findResult->setText(QStringLiteral("正在查找…"));
    // Each queued call holds the step; the step itself holds only a weak reference, so it is freed once the
    // search ends or is replaced.
    auto step = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakStep = step;
    report::SliceSearch* running = m_typing.get();
    *step = [this, running, weakStep] {
        if (m_typing.get() != running)
            return; // a newer text or a closed bar stopped this search
        bool ok = attempt(QStringLiteral("查找失败"), [&] { running->step(); });
        if (!ok) {
            m_typing.reset();
            return;
        }
        if (!running->done()) {
            m_findResult->setText(
                QStringLiteral("正在查找… %1%")
                    .arg(100 * running->pagesSearched() / std::max(1, running->pageCount())));
            if (auto next = weakStep.lock())
                QTimer::singleShot(0, this, [next] { (*next)(); });
            return;
        }
        finishFindAsYouType();
    };
    QTimer::singleShot(0, this, [step] { (*step)(); });
}

void PreviewWindow::findNext() {
    stepHit(1);
}

void PreviewWindow::findPrevious() {
    stepHit(-1);
}

// Moves `step` hits on, round the ends (saying so); a changed search text searches anew first.
void PreviewWindow::stepHit(int step) {
    ensureFindBar();
    if (m_findText->text().isEmpty()) {
        showFindBar();
        return;
    }
    if (findAsYouTypeRunning() && m_findText->text() == m_hitsFor) {
        finishFindAsYouType();
        if (!m_hits.empty())
            selectHit(m_currentHit);
        return;
    }
    if (m_findText->text() != m_hitsFor) {
        find(m_findText->text(), m_findCase->isChecked());
        return;
    }
    if (!m_hits.empty()) {
        const int count = int(m_hits.size());
        int next = ((m_currentHit + step) % count + count) % count;
        bool wrapped = (step > 0 && next <= m_currentHit) || (step < 0 && next >= m_currentHit);
        selectHit(next);
        showFindState(wrapped && count > 1);
    }
}

} // namespace preview
