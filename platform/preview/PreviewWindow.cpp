#include "PreviewWindow.h"

#include "PageDesigner.h"
#include "PageView.h"
#include "PreviewIcons.h"

#include <BusyCursor.h>
#include <FileDialogs.h>
#include <Fp3Writer.h>
#include <Hooks.h>
#include <QtDialogs.h>
#include <ReportRenderer.h>

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QCache>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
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
#include <climits>
#include <cmath>

namespace preview {

namespace {

constexpr int kThumbnailSide = 120;
constexpr int kMaxHits = 100000;
constexpr int kFindSlice = 200;
// Sheets sent in one print job at most (pages times copies the program repeats itself).
constexpr std::size_t kMaxPrintedSheets = 1000000;
const double kZoomSteps[] = {0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8};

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

} // namespace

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
        painter->drawText(QRect(r.left(), box.bottom() + 4, r.width(), 20), Qt::AlignHCenter | Qt::AlignTop,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }
};

} // namespace

PreviewWindow::PreviewWindow(report::TfrxReport& report, QWidget* parent)
    : QDialog(parent), m_report(report) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setObjectName(QStringLiteral("frxPreviewForm"));
    resize(1000, 720);
    m_view = new PageView(this);
    buildActions();
    buildSidePanel();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildToolbar();
    layout->addWidget(m_toolbar);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(m_side);
    splitter->addWidget(m_view);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({kThumbnailSide + 60, 800});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);

    // The find bar, below the pages.
    m_findBar = new QWidget(this);
    auto* findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(8, 4, 8, 4);
    findRow->addWidget(new QLabel(QStringLiteral("查找："), m_findBar));
    m_findText = new QLineEdit(m_findBar);
    m_findText->setPlaceholderText(QStringLiteral("输入要查找的文字"));
    m_findText->setClearButtonEnabled(true);
    findRow->addWidget(m_findText, 1);
    auto* previous = new QToolButton(m_findBar);
    previous->setDefaultAction(m_actions[QStringLiteral("findPrevious")]);
    auto* next = new QToolButton(m_findBar);
    next->setDefaultAction(m_actions[QStringLiteral("findNext")]);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    m_findCase = new QCheckBox(QStringLiteral("区分大小写"), m_findBar);
    findRow->addWidget(m_findCase);
    m_findResult = new QLabel(m_findBar);
    m_findResult->setMinimumWidth(140);
    findRow->addWidget(m_findResult);
    auto* closeFind = new QToolButton(m_findBar);
    closeFind->setIcon(previewIcon(QStringLiteral("window-close"), IconKind::Close));
    closeFind->setToolTip(QStringLiteral("关闭查找栏"));
    closeFind->setAutoRaise(true);
    findRow->addWidget(closeFind);
    connect(closeFind, &QToolButton::clicked, this, [this] {
        m_findBar->hide();
        m_view->setFocus();
    });
    connect(m_findText, &QLineEdit::returnPressed, this, &PreviewWindow::findNext);
    connect(m_findCase, &QCheckBox::toggled, this, [this] { m_hitsFor.clear(); });
    m_findBar->hide();
    layout->addWidget(m_findBar);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    status->setContentsMargins(4, 0, 12, 0);
    m_status = new QLabel(status);
    m_zoomLabel = new QLabel(status);
    m_pageCount = new QLabel(status);
    status->addWidget(m_status, 1);
    status->addPermanentWidget(m_zoomLabel);
    status->addPermanentWidget(m_pageCount);
    layout->addWidget(status);

    // Thumbnails and the outline come once the first page shows: a long outline or a list of many pages
    // must not hold the window back.
    connect(m_view, &PageView::firstPagePainted, this, [this] {
        m_thumbnailModel->setReport(m_shown);
        buildOutline();
        updateNavigator();
    });
    connect(m_view, &PageView::currentPageChanged, this, [this] { updateNavigator(); });
    connect(m_view, &PageView::zoomChanged, this, [this] { updateNavigator(); });
    connect(m_view, &PageView::indexingProgress, this, [this](int measured, int total) {
        m_status->setText(measured < total ? QStringLiteral("正在索引页面：%1 / %2").arg(measured).arg(total)
                                           : QString());
    });
    m_view->setZoom(m_report.PreviewOptions.Zoom > 0 ? m_report.PreviewOptions.Zoom : 1);
    showReport();
    m_view->setFocus();
}

PreviewWindow::~PreviewWindow() = default;

QAction* PreviewWindow::addAction(const QString& name, const QString& text, const QString& themeIcon,
                                  int fallbackIcon, const QString& toolTip, const QList<QKeySequence>& keys) {
    auto* action = new QAction(previewIcon(themeIcon, IconKind(fallbackIcon)), text, this);
    action->setObjectName(name);
    action->setShortcuts(keys);
    QString tip = toolTip.isEmpty() ? text : toolTip;
    if (!keys.isEmpty())
        tip += QStringLiteral("（%1）").arg(keys.front().toString(QKeySequence::NativeText));
    action->setToolTip(tip);
    m_actions[name] = action;
    return action;
}

void PreviewWindow::buildActions() {
    using K = QKeySequence;
    auto run = [this](void (PreviewWindow::*slot)()) { return [this, slot] { (this->*slot)(); }; };
    connect(addAction("print", QStringLiteral("打印"), "document-print", int(IconKind::Print),
                      QStringLiteral("打印标签"), {K(K::Print)}),
            &QAction::triggered, this, run(&PreviewWindow::print));
    connect(addAction("load", QStringLiteral("打开"), "document-open", int(IconKind::Open),
                      QStringLiteral("打开另一个标签文件"), {K(K::Open)}),
            &QAction::triggered, this, run(&PreviewWindow::load));
    connect(addAction("save", QStringLiteral("保存"), "document-save", int(IconKind::Save),
                      QStringLiteral("把页面保存为标签文件 (.fp3)"), {K(K::Save)}),
            &QAction::triggered, this, run(&PreviewWindow::save));
    connect(addAction("export", QStringLiteral("导出"), "document-export", int(IconKind::Export),
                      QStringLiteral("导出为 PDF、PNG、BMP 或 JPEG"), {K(Qt::CTRL | Qt::Key_E)}),
            &QAction::triggered, this, run(&PreviewWindow::exportPages));
    connect(addAction("quickExport", QStringLiteral("快速导出"), "application-pdf",
                      int(IconKind::QuickExport), QStringLiteral("在标签文件旁边导出同名 PDF"), {}),
            &QAction::triggered, this, run(&PreviewWindow::quickExport));

    QAction* zoom = addAction("zoom", QStringLiteral("缩放"), "zoom-fit-best", int(IconKind::Zoom),
                              QStringLiteral("选择显示比例"), {});
    m_zoomMenu = new QMenu(this);
    for (double level : {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0}) {
        QAction* a = m_zoomMenu->addAction(QStringLiteral("%1%").arg(level * 100));
        connect(a, &QAction::triggered, this, [this, level] { setZoom(level); });
    }
    m_zoomMenu->addSeparator();
    connect(addAction("zoomIn", QStringLiteral("放大"), "zoom-in", int(IconKind::ZoomIn), {},
                      {K(K::ZoomIn), K(Qt::CTRL | Qt::Key_Equal)}),
            &QAction::triggered, this, [this] { stepZoom(1); });
    connect(
        addAction("zoomOut", QStringLiteral("缩小"), "zoom-out", int(IconKind::ZoomOut), {}, {K(K::ZoomOut)}),
        &QAction::triggered, this, [this] { stepZoom(-1); });
    connect(addAction("actualSize", QStringLiteral("实际大小"), "zoom-original", int(IconKind::Zoom),
                      QStringLiteral("按 100% 显示"), {K(Qt::CTRL | Qt::Key_0)}),
            &QAction::triggered, this, [this] { setZoom(1); });
    connect(addAction("fitWidth", QStringLiteral("适合页宽"), "zoom-fit-width", int(IconKind::Zoom), {}, {}),
            &QAction::triggered, this, [this] { setZoom(m_view->fitWidthZoom()); });
    connect(addAction("wholePage", QStringLiteral("整页显示"), "zoom-fit-page", int(IconKind::Zoom), {}, {}),
            &QAction::triggered, this, [this] { setZoom(m_view->wholePageZoom()); });
    for (const char* name : {"zoomIn", "zoomOut", "actualSize", "fitWidth", "wholePage"})
        m_zoomMenu->addAction(m_actions[QString::fromLatin1(name)]);
    zoom->setMenu(m_zoomMenu);

    connect(addAction("find", QStringLiteral("查找"), "edit-find", int(IconKind::Find),
                      QStringLiteral("在所有页面中查找文字"), {K(K::Find)}),
            &QAction::triggered, this, run(&PreviewWindow::showFindBar));
    connect(addAction("findNext", QStringLiteral("下一个"), "go-down", int(IconKind::Next),
                      QStringLiteral("查找下一个"), {K(Qt::Key_F3)}),
            &QAction::triggered, this, run(&PreviewWindow::findNext));
    connect(addAction("findPrevious", QStringLiteral("上一个"), "go-up", int(IconKind::Previous),
                      QStringLiteral("查找上一个"), {K(Qt::SHIFT | Qt::Key_F3)}),
            &QAction::triggered, this, run(&PreviewWindow::findPrevious));

    QAction* outline = addAction("outline", QStringLiteral("大纲"), "view-list-tree", int(IconKind::Outline),
                                 QStringLiteral("显示或隐藏大纲和缩略图"), {});
    outline->setCheckable(true);
    outline->setChecked(true);
    connect(outline, &QAction::toggled, this, [this](bool on) {
        m_side->setVisible(on);
        if (on && m_side->count() > 1 && m_outlineModel && m_outlineModel->rowCount() > 0)
            m_side->setCurrentIndex(0);
    });
    connect(addAction("pageSetup", QStringLiteral("页面设置"), "document-page-setup",
                      int(IconKind::PageSetup), QStringLiteral("打印方向和边距"), {}),
            &QAction::triggered, this, run(&PreviewWindow::pageSetup));

    QAction* tools = addAction("tools", QStringLiteral("工具"), "applications-system", int(IconKind::Tools),
                               QStringLiteral("缩略图、显示方式和复制页面"), {});
    m_toolsMenu = new QMenu(this);
    QAction* thumbnails = addAction("thumbnails", QStringLiteral("缩略图"), "view-preview",
                                    int(IconKind::Outline), QStringLiteral("在侧栏显示页面缩略图"), {});
    connect(thumbnails, &QAction::triggered, this, [this] {
        m_side->setCurrentWidget(m_thumbnails);
        if (QAction* o = m_actions[QStringLiteral("outline")])
            o->setChecked(true);
        m_side->show();
    });
    QAction* copy = addAction("copyPage", QStringLiteral("复制本页图像"), "edit-copy", int(IconKind::Export),
                              QStringLiteral("把当前页以 192 dpi 的图像复制到剪贴板"), {});
    connect(copy, &QAction::triggered, this, [this] {
        attempt(QStringLiteral("无法复制本页"), [this] {
            if (!m_shown || m_shown->pageCount() == 0)
                return;
            report::RenderContext context{
                m_shown.get(), m_shown->pageCount(), {}, report::RenderTarget::Export};
            QApplication::clipboard()->setImage(
                report::renderPageImage(*m_shown->page(currentPage()), 192, context));
            m_status->setText(QStringLiteral("第 %1 页已复制到剪贴板").arg(currentPage() + 1));
        });
    });
    m_toolsMenu->addAction(thumbnails);
    m_toolsMenu->addAction(m_actions["fitWidth"]);
    m_toolsMenu->addAction(m_actions["wholePage"]);
    m_toolsMenu->addSeparator();
    m_toolsMenu->addAction(copy);
    tools->setMenu(m_toolsMenu);

    connect(addAction("edit", QStringLiteral("编辑"), "document-edit", int(IconKind::Edit),
                      QStringLiteral("编辑当前页"), {}),
            &QAction::triggered, this, run(&PreviewWindow::edit));

    connect(addAction("first", QStringLiteral("首页"), "go-first", int(IconKind::First), {},
                      {K(Qt::Key_Home), K(Qt::CTRL | Qt::Key_Home)}),
            &QAction::triggered, this, [this] { goToPage(0); });
    connect(addAction("previous", QStringLiteral("上一页"), "go-previous", int(IconKind::Previous), {},
                      {K(Qt::Key_PageUp)}),
            &QAction::triggered, this, [this] { goToPage(currentPage() - 1); });
    connect(addAction("next", QStringLiteral("下一页"), "go-next", int(IconKind::Next), {},
                      {K(Qt::Key_PageDown)}),
            &QAction::triggered, this, [this] { goToPage(currentPage() + 1); });
    connect(addAction("last", QStringLiteral("末页"), "go-last", int(IconKind::Last), {},
                      {K(Qt::Key_End), K(Qt::CTRL | Qt::Key_End)}),
            &QAction::triggered, this, [this] { goToPage(pageCount() - 1); });
    connect(addAction("close", QStringLiteral("关闭"), "window-close", int(IconKind::Close),
                      QStringLiteral("关闭预览"), {}),
            &QAction::triggered, this, &QDialog::accept);

    // Which actions each of the report's buttons brings; shortcuts work only for buttons shown.
    const std::pair<report::TfrxPreviewButton, QStringList> groups[] = {
        {report::pbPrint, {"print"}},
        {report::pbLoad, {"load"}},
        {report::pbSave, {"save"}},
        {report::pbExport, {"export"}},
        {report::pbExportQuick, {"quickExport"}},
        {report::pbZoom, {"zoom", "zoomIn", "zoomOut", "actualSize", "fitWidth", "wholePage"}},
        {report::pbFind, {"find", "findNext", "findPrevious"}},
        {report::pbOutline, {"outline"}},
        {report::pbPageSetup, {"pageSetup"}},
        {report::pbTools, {"tools"}},
        {report::pbEdit, {"edit"}},
        {report::pbNavigator, {"first", "previous", "next", "last"}},
    };
    unsigned buttons = m_report.PreviewOptions.Buttons;
    for (const auto& [button, names] : groups) {
        if (!(buttons & button))
            continue;
        m_buttons[button] = m_actions[names.front()];
        for (const QString& name : names)
            QWidget::addAction(m_actions[name]);
    }
    m_buttons[report::pbNavigator] = buttons & report::pbNavigator ? m_actions["next"] : nullptr;
    QWidget::addAction(m_actions["close"]);
    if (buttons & report::pbTools) { // the tools menu's own entries
        QWidget::addAction(m_actions["thumbnails"]);
        QWidget::addAction(m_actions["copyPage"]);
    }
}

void PreviewWindow::buildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setIconSize(QSize(24, 24));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    unsigned buttons = m_report.PreviewOptions.Buttons;
    auto add = [&](report::TfrxPreviewButton button, const char* name) {
        if (!(buttons & button))
            return false;
        QAction* action = m_actions[QString::fromLatin1(name)];
        m_toolbar->addAction(action);
        if (action->menu())
            if (auto* tool = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(action)))
                tool->setPopupMode(QToolButton::InstantPopup);
        return true;
    };
    bool any = add(report::pbPrint, "print") | add(report::pbLoad, "load") | add(report::pbSave, "save") |
               add(report::pbExport, "export") | add(report::pbExportQuick, "quickExport");
    if (any)
        m_toolbar->addSeparator();
    if (add(report::pbZoom, "zoom")) {
        m_toolbar->addAction(m_actions["zoomOut"]);
        m_toolbar->addAction(m_actions["zoomIn"]);
        m_toolbar->addSeparator();
    }
    any = add(report::pbFind, "find") | add(report::pbOutline, "outline");
    any = add(report::pbPageSetup, "pageSetup") | add(report::pbTools, "tools") |
          add(report::pbEdit, "edit") | any;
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
        m_toolbar->addAction(m_actions["first"]);
        m_toolbar->addAction(m_actions["previous"]);
        m_toolbar->addWidget(m_pageBox);
        m_toolbar->addAction(m_actions["next"]);
        m_toolbar->addAction(m_actions["last"]);
        m_toolbar->addSeparator();
    } else {
        m_pageBox->hide();
    }
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_toolbar->addAction(m_actions["close"]);
}

void PreviewWindow::buildSidePanel() {
    m_side = new QTabWidget(this);
    m_side->setDocumentMode(true);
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
        });
    };
    connect(m_outline, &QTreeView::clicked, this, openOutlineItem);
    connect(m_outline, &QTreeView::activated, this, openOutlineItem);
    m_thumbnails = new QListView(m_side);
    m_thumbnailModel = new ThumbnailModel(m_thumbnails);
    m_thumbnails->setModel(m_thumbnailModel);
    m_thumbnails->setItemDelegate(new ThumbnailDelegate(m_thumbnails));
    m_thumbnails->setUniformItemSizes(true);
    m_thumbnails->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    m_thumbnails->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(m_thumbnails, &QListView::clicked, this,
            [this](const QModelIndex& index) { goToPage(index.row()); });
    m_side->addTab(m_thumbnails, QStringLiteral("缩略图"));
    m_side->setMinimumWidth(kThumbnailSide + 40);
}

void PreviewWindow::showReport() {
    m_shown = m_report.PreviewPages->Report();
    m_hits.clear();
    m_currentHit = -1;
    m_hitsFor.clear();
    if (m_findResult)
        m_findResult->clear();
    m_view->setReport(m_shown);
    m_thumbnailModel->setReport(nullptr);
    int outlineTab = m_side->indexOf(m_outline);
    if (outlineTab >= 0) {
        m_side->removeTab(outlineTab);
        m_outline->setParent(this);
        m_outline->hide();
    }
    m_outline->setModel(nullptr);
    m_outlineModel.reset();
    bool hasPages = m_shown && m_shown->pageCount() > 0;
    for (const char* name : {"print", "save", "export", "quickExport", "find", "edit", "copyPage"})
        m_actions[QString::fromLatin1(name)]->setEnabled(hasPages);
    QString file = sourceFileName();
    setWindowTitle(file.isEmpty() ? QStringLiteral("打印预览")
                                  : QStringLiteral("打印预览 - %1").arg(QFileInfo(file).fileName()));
    // The side panel shows unless the user closed it; a file may ask for its outline to show.
    bool sideShown = m_actions["outline"]->isChecked() || (m_shown && m_shown->settings().outlineVisible);
    m_actions["outline"]->setChecked(sideShown);
    m_side->setVisible(sideShown);
    updateNavigator();
}

void PreviewWindow::buildOutline() {
    if (!m_shown)
        return;
    try {
        m_outlineModel = report::outlineModel(*m_shown);
    } catch (const std::exception&) {
        m_outlineModel.reset(); // a damaged outline leaves the pages usable
    }
    if (!m_outlineModel || m_outlineModel->rowCount() == 0)
        return;
    m_outline->setModel(m_outlineModel.get());
    bool nested = false;
    for (int row = 0; row < m_outlineModel->rowCount() && !nested; ++row)
        nested = m_outlineModel->item(row)->hasChildren();
    m_outline->setRootIsDecorated(nested); // a flat list of labels needs no room for branches
    m_side->insertTab(0, m_outline, QStringLiteral("大纲"));
    m_side->setCurrentIndex(0);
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

QAction* PreviewWindow::namedAction(const QString& name) const {
    auto it = m_actions.find(name);
    return it == m_actions.end() ? nullptr : it->second;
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

void PreviewWindow::updateNavigator() {
    int count = pageCount(), current = currentPage();
    {
        QSignalBlocker block(m_pageBox);
        m_pageBox->setRange(count ? 1 : 0, std::max(count, 0));
        m_pageBox->setValue(count ? current + 1 : 0);
        m_pageBox->setSuffix(QStringLiteral(" / %1").arg(count));
    }
    m_pageCount->setText(pageCounterText());
    m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(zoom() * 100)));
    m_actions["first"]->setEnabled(current > 0);
    m_actions["previous"]->setEnabled(current > 0);
    m_actions["next"]->setEnabled(current + 1 < count);
    m_actions["last"]->setEnabled(current + 1 < count);
    m_actions["zoomIn"]->setEnabled(zoom() < PageView::kMaxZoom - 1e-6);
    m_actions["zoomOut"]->setEnabled(zoom() > PageView::kMinZoom + 1e-6);
    // The outline follows the page in view: the last top-level entry that starts on or before it.
    if (count && m_outlineModel && m_side->isVisible() && m_side->currentWidget() == m_outline) {
        int best = -1;
        for (int row = 0; row < m_outlineModel->rowCount(); ++row)
            if (m_outlineModel->item(row)->data(report::OutlinePageRole).toInt() <= current)
                best = row;
        QModelIndex entry = best >= 0 ? m_outlineModel->index(best, 0) : QModelIndex();
        if (entry.isValid() && m_outline->currentIndex().parent() != entry &&
            m_outline->currentIndex() != entry) {
            m_outline->setCurrentIndex(entry);
            m_outline->scrollTo(entry);
        }
    }
    if (count) {
        QModelIndex index = m_thumbnailModel->index(current);
        if (m_thumbnails->currentIndex() != index) {
            m_thumbnails->setCurrentIndex(index);
            m_thumbnails->scrollTo(index);
        }
    }
}

void PreviewWindow::attempt(const QString& what, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        showError(QStringLiteral("%1：%2").arg(what, reasonOf(e)));
    } catch (...) {
        showError(QStringLiteral("%1：未知错误").arg(what));
    }
}

void PreviewWindow::print() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    attempt(QStringLiteral("打印失败"), [this] {
        int count = m_shown->pageCount();
        QPrinter printer(QPrinter::HighResolution);
        printer.setDocName(windowTitle());
        if (!ExecutePrintDialog(printer, count, this))
            return;
        std::vector<int> pages;
        switch (printer.printRange()) {
        case QPrinter::AllPages:
            for (int i = 0; i < count; ++i)
                pages.push_back(i);
            break;
        case QPrinter::Selection:
        case QPrinter::CurrentPage:
            pages.push_back(currentPage());
            break;
        case QPrinter::PageRange: {
            QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
            if (ranges.isEmpty())
                ranges.append({printer.fromPage(), printer.toPage()});
            for (const auto& range : ranges)
                for (int i = std::max(1, range.from); i <= std::min(count, range.to); ++i)
                    pages.push_back(i - 1);
            break;
        }
        }
        if (pages.empty()) {
            showError(QStringLiteral("所选页码范围内没有页面（共 %1 页）").arg(count));
            return;
        }
        int copies = std::max(1, printer.copyCount());
        if (copies > 1 && !printer.supportsMultipleCopies()) {
            // The printer cannot repeat the job itself: the sheets are sent as many times, collated or not.
            if (pages.size() * std::size_t(copies) > kMaxPrintedSheets) {
                showError(QStringLiteral("一次打印的张数过多（最多 %1 张）").arg(kMaxPrintedSheets));
                return;
            }
            std::vector<int> repeated;
            repeated.reserve(pages.size() * std::size_t(copies));
            if (printer.collateCopies())
                for (int c = 0; c < copies; ++c)
                    repeated.insert(repeated.end(), pages.begin(), pages.end());
            else
                for (int page : pages)
                    repeated.insert(repeated.end(), std::size_t(copies), page);
            pages = std::move(repeated);
            printer.setCopyCount(1);
        }
        vcl::BusyCursor busy;
        // Long jobs show their progress and can be cancelled; the window repaints meanwhile.
        QProgressDialog progress(QStringLiteral("正在打印…"), QStringLiteral("取消"), 0,
                                 int(std::min<std::size_t>(pages.size(), INT_MAX)), this);
        progress.setWindowTitle(QStringLiteral("打印"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(500);
        bool done =
            report::printPages(*m_shown, printer, pages, m_layout, [&](std::size_t printed, std::size_t) {
                progress.setValue(int(printed));
                return !progress.wasCanceled();
            });
        m_status->setText(done ? QStringLiteral("已打印 %1 张").arg(pages.size())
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
    if (!chosen)
        return;
    QString shownName = vcl::ToQString(*chosen);
    attempt(QStringLiteral("无法打开标签文件“%1”").arg(shownName), [&] {
        report::TfrxPreviewPages pages;
        {
            vcl::BusyCursor busy;
            if (!pages.LoadFromFile(*chosen, false))
                throw rtl::Exception(vcl::FromQString(QStringLiteral("文件不存在")));
        }
        *m_report.PreviewPages = std::move(pages);
        showReport();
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
    attempt(QStringLiteral("无法保存文件“%1”").arg(file), [&] {
        vcl::BusyCursor busy;
        report::savePreparedReport(*pages, nativePath(file));
        m_status->setText(QStringLiteral("已保存到 %1").arg(file));
    });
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
    attempt(QStringLiteral("导出失败"), [&] {
        auto written = exportWithProgress(file, options);
        if (written.empty()) {
            m_status->setText(QStringLiteral("导出已取消"));
            return;
        }
        m_status->setText(
            written.size() == 1
                ? QStringLiteral("已导出到 %1").arg(QString::fromStdString(written.front().string()))
                : QStringLiteral("已导出 %1 个文件到 %2")
                      .arg(written.size())
                      .arg(QFileInfo(file).absolutePath()));
    });
}

void PreviewWindow::quickExport() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    QString source = sourceFileName(), file;
    if (!source.isEmpty()) {
        QFileInfo info(source);
        file = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".pdf");
    } else {
        std::optional<QString> name =
            ExecuteSaveDialog(QStringLiteral("导出 PDF"), {}, QStringLiteral("PDF 文档 (*.pdf)"), this);
        if (!name || name->trimmed().isEmpty())
            return;
        file = name->trimmed();
    }
    attempt(QStringLiteral("无法导出 PDF“%1”").arg(file), [&] {
        m_status->setText(exportWithProgress(file, report::ExportOptions{}).empty()
                              ? QStringLiteral("导出已取消")
                              : QStringLiteral("已导出 PDF：%1").arg(file));
    });
}

// A long export shows its progress and can be cancelled, which leaves every file as it was (no names come
// back then); the window repaints meanwhile.
std::vector<std::filesystem::path> PreviewWindow::exportWithProgress(const QString& file,
                                                                     report::ExportOptions options) {
    vcl::BusyCursor busy;
    const std::size_t count =
        options.pages.empty() ? std::size_t(m_shown->pageCount()) : options.pages.size();
    QProgressDialog progress(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0,
                             int(std::min<std::size_t>(count, INT_MAX)), this);
    progress.setWindowTitle(QStringLiteral("导出"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    options.progress = [&](std::size_t done, std::size_t) {
        progress.setValue(int(std::min<std::size_t>(done, INT_MAX)));
        return !progress.wasCanceled();
    };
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
        return;
    }
    m_view->pagesChanged();
    m_thumbnailModel->pagesChanged();
    if (!m_hitsFor.isEmpty())
        find(m_hitsFor, m_findCase->isChecked());
    updateNavigator();
}

void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Escape in the find bar closes the bar, not the window.
    if (event->key() == Qt::Key_Escape && m_findBar->isVisible() && m_findBar->isAncestorOf(focusWidget())) {
        m_findBar->hide();
        m_view->setFocus();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void PreviewWindow::showFindBar() {
    m_findBar->show();
    m_findText->setFocus();
    m_findText->selectAll();
}

int PreviewWindow::find(const QString& text, bool caseSensitive) {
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
            vcl::BusyCursor busy;
            // A slice of pages at a time, so that a long order shows progress, can be cancelled and keeps
            // the window painting.
            int count = m_shown->pageCount();
            QProgressDialog progress(QStringLiteral("正在查找“%1”…").arg(text), QStringLiteral("取消"), 0,
                                     count, this);
            progress.setWindowTitle(QStringLiteral("查找"));
            progress.setWindowModality(Qt::WindowModal);
            progress.setMinimumDuration(400);
            auto shown = m_shown;
            for (int from = 0; from < count && int(m_hits.size()) < kMaxHits; from += kFindSlice) {
                report::SearchOptions options;
                options.caseSensitive = caseSensitive;
                options.fromPage = from;
                options.toPage = from + kFindSlice;
                options.maxHits = kMaxHits - int(m_hits.size());
                auto slice = report::findText(*shown, text, options);
                m_hits.insert(m_hits.end(), slice.begin(), slice.end());
                progress.setValue(std::min(count, from + kFindSlice));
                if (progress.wasCanceled() || shown != m_shown)
                    break;
            }
        });
    }
    int first = -1, page = currentPage();
    for (std::size_t i = 0; i < m_hits.size() && first < 0; ++i)
        if (m_hits[i].page >= page)
            first = int(i);
    if (first < 0 && !m_hits.empty())
        first = 0;
    m_view->setHighlights(m_hits, first);
    m_currentHit = first;
    if (m_hits.empty())
        m_findResult->setText(text.isEmpty() ? QString() : QStringLiteral("未找到“%1”").arg(text));
    else
        selectHit(first);
    return int(m_hits.size());
}

void PreviewWindow::selectHit(int index) {
    if (m_hits.empty())
        return;
    m_currentHit = index;
    m_view->setHighlights(m_hits, index);
    QString more =
        int(m_hits.size()) >= kMaxHits ? QStringLiteral("（只显示前 %1 处）").arg(kMaxHits) : QString();
    m_findResult->setText(QStringLiteral("第 %1 / %2 处%3").arg(index + 1).arg(m_hits.size()).arg(more));
    updateNavigator();
}

void PreviewWindow::findNext() {
    stepHit(1);
}

void PreviewWindow::findPrevious() {
    stepHit(-1);
}

// Moves `step` hits on, round the ends; a changed search text searches anew first.
void PreviewWindow::stepHit(int step) {
    if (m_findText->text().isEmpty()) {
        showFindBar();
        return;
    }
    if (m_findText->text() != m_hitsFor) {
        find(m_findText->text(), m_findCase->isChecked());
        return;
    }
    if (!m_hits.empty()) {
        const int count = int(m_hits.size());
        selectHit(((m_currentHit + step) % count + count) % count);
    }
}

} // namespace preview
