/*
 * Builds and runs the print preview window for one report: a toolbar of actions, a warning strip,
 * a splitter with the side panel and the page view, a find bar made on demand, and a status bar.
 * Actions come from the shared action table and are wired to this window's handlers; the report's
 * PreviewOptions.Buttons decides which appear on the toolbar and which are added to the window.
 * Navigation and zoom go through PageView and then updateNavigator, which brings the page box, the
 * zoom box, the labels and the enabled states in line with the view. File work is handed to
 * FileActions, which calls back aboutToReplacePages and pagesReplaced around new pages; the view
 * state is saved to the settings on replace and on close.
 */
#include "preview/PreviewWindow.h"

#include "preview/DisplayServer.h"
#include "preview/FindBar.h"
#include "preview/PageDesigner.h"
#include "preview/PageView.h"
#include "preview/Preview.h"
#include "preview/PreviewErrors.h"
#include "preview/PreviewIcons.h"
#include "preview/PreviewSettings.h"
#include "preview/SidePanel.h"

#include "report/ReportRenderer.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

namespace preview {

using detail::attempt;

namespace {

// Stops for the zoom in and zoom out buttons; stepZoom picks the nearest one beyond the current
// zoom.
const double kZoomSteps[] = {0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8};
// Percentages offered both in the zoom button's menu and in the zoom box's list.
const double kZoomLevels[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0};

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
    // The actions must exist before the side panel, which is handed the outline and thumbnail
    // actions, and before the toolbar, which places them.
    buildActions();
    m_side = new SidePanel(m_view, action(PreviewAction::Outline), action(PreviewAction::Thumbnails), this);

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
    splitter->setSizes({SidePanel::kThumbnailSide + 60, 800});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    // The status bar is built before FileActions, which is handed m_status to write its messages
    // into.
    buildStatusBar(layout);
    m_files = new FileActions(m_report, *this, this, m_status);
    connect(m_files, &FileActions::savedTo, this, &PreviewWindow::updateTitle);
    connectPageView();
    // showReport fills the view before applyRememberedView runs, because restoring a page is
    // checked against the view's page count.
    showReport();
    applyRememberedView();
    m_view->setFocus();
}

PreviewWindow::~PreviewWindow() {
    // The zoom box's editor loses its focus while the children are destroyed, after this window's members
    // are gone: what it typed is no longer this window's to apply.
    if (m_zoomBox && m_zoomBox->lineEdit())
        m_zoomBox->lineEdit()->disconnect(this);
}

void PreviewWindow::buildStatusBar(QLayout* column) {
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
    column->addWidget(status);
}

void PreviewWindow::connectPageView() {
    // For the start-up benchmark: one line once the first page is on the screen, that is painted and its
    // pixels taken in by the display server. The page was handed to the server when the paint that drew it
    // flushed the window; one round trip after that proves the server has it. Connected before the side
    // lists so the line marks the page itself, not the work that follows it.
    if (qEnvironmentVariableIsSet("QUORL_FIRST_PAINT_MARKER"))
        connect(m_view, &PageView::firstPagePainted, this, [] {
            detail::waitForDisplayServer();
            std::fputs("first-page-painted\n", stdout);
            std::fflush(stdout);
        });
    // Thumbnails and the outline come once the first page shows: a long outline or a list of many pages
    // must not hold the window back.
    connect(m_view, &PageView::firstPagePainted, this, [this] {
        m_side->showPages();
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
    // The text is cleared once measured reaches total, so the progress line disappears when
    // indexing ends.
    connect(m_view, &PageView::indexingProgress, this, [this](int measured, int total) {
        m_status->setText(measured < total ? QStringLiteral("正在索引页面：%1 / %2").arg(measured).arg(total)
                                           : QString());
    });
    connect(m_view, &PageView::contextMenuWanted, this, [this](const QPoint& at) {
        // The menu is owned here and deleted when the lambda returns, after exec has finished.
        std::unique_ptr<QMenu> menu = contextMenu();
        menu->exec(at);
    });
    connect(m_side, &SidePanel::pageWanted, this, [this](int page, double topPx) {
        // Unlike the window's own goToPage, this passes on the vertical offset the side panel asks
        // for within the page.
        m_view->goToPage(page, topPx);
        updateNavigator();
    });
}

// The actions of the table; shortcuts work only for the buttons the report's options show.
void PreviewWindow::buildActions() {
    for (const ActionSpec& entry : previewActionTable()) {
        auto* action = new QAction(previewIcon(entry.icon), QString::fromUtf8(entry.text), this);
        action->setObjectName(QString::fromLatin1(entry.name));
        QList<QKeySequence> keys;
        // A standard key may bind several sequences on this platform; all of them become
        // shortcuts, and the table's explicit combos are appended after them.
        if (entry.keys.standard != QKeySequence::UnknownKey)
            keys = QKeySequence::keyBindings(entry.keys.standard);
        // Combos whose key is zero are empty slots and add nothing.
        for (QKeyCombination combo : entry.keys.combos)
            if (combo.key() != Qt::Key(0))
                keys.append(QKeySequence(combo));
        action->setShortcuts(keys);
        QString tip = QString::fromUtf8(entry.toolTip);
        const QString key = keys.isEmpty() ? QString() : keys.front().toString(QKeySequence::NativeText);
        if (!key.isEmpty()) // a standard key this platform has no binding for names nothing
            tip += QStringLiteral("（%1）").arg(key);
        action->setToolTip(tip);
        // Every action of the table is stored here, whether or not its button is shown, so
        // handlers and menus can still reach it.
        m_actions[std::size_t(entry.id)] = action;
        // Added to the window are those without a button flag and those whose flag the options
        // set; the same test decides what contextMenu offers.
        if (!entry.button || (m_report.PreviewOptions.Buttons & entry.button))
            QWidget::addAction(action);
        // Only the first shown action per flag is kept; if two entries share a flag, buttonAction
        // returns the earlier one.
        if (entry.button && (m_report.PreviewOptions.Buttons & entry.button) &&
            !m_buttons.count(entry.button))
            m_buttons[entry.button] = action;
    }
    // The navigator flag is answered by the Next action, whichever entry came first.
    if (m_buttons.count(report::pbNavigator))
        m_buttons[report::pbNavigator] = action(PreviewAction::Next);
    // Both side-panel toggles start checked.
    for (PreviewAction checkable : {PreviewAction::Outline, PreviewAction::Thumbnails}) {
        action(checkable)->setCheckable(true);
        action(checkable)->setChecked(true);
    }
    connectActions();
    buildMenus();
}

// What each action does; the zoom and tools buttons only open their menus.
void PreviewWindow::connectActions() {
    using A = PreviewAction;
    const std::pair<A, std::function<void()>> handlers[] = {
        {A::Print, [this] { m_files->print(); }},
        {A::Load, [this] { m_files->load(); }},
        {A::Save, [this] { m_files->save(); }},
        {A::Export, [this] { m_files->exportPages(); }},
        {A::QuickExport, [this] { m_files->quickExport(); }},
        {A::ZoomIn, [this] { stepZoom(1); }},
        {A::ZoomOut, [this] { stepZoom(-1); }},
        {A::ActualSize, [this] { setZoom(1); }},
        {A::FitWidth, [this] { setZoomMode(ZoomMode::FitWidth); }},
        {A::WholePage, [this] { setZoomMode(ZoomMode::WholePage); }},
        {A::Find, [this] { showFindBar(); }},
        {A::FindNext, [this] { findNext(); }},
        {A::FindPrevious, [this] { findPrevious(); }},
        {A::Outline, [this] { m_side->updateTabs(); }},
        {A::PageSetup, [this] { m_files->pageSetup(); }},
        {A::Thumbnails, [this] { m_side->updateTabs(); }},
        {A::CopyPage, [this] { copyPage(); }},
        {A::CopyText, [this] { copyText(); }},
        {A::Edit, [this] { edit(); }},
        {A::First, [this] { goToPage(0); }},
        {A::Previous, [this] { goToPage(currentPage() - 1); }},
        {A::Next, [this] { goToPage(currentPage() + 1); }},
        {A::Last, [this] { goToPage(pageCount() - 1); }},
        {A::Close, [this] { close(); }},
        // Every window is asked, as its own close asks; the last one closed ends the program.
        {A::Quit, [] { QApplication::closeAllWindows(); }},
        {A::GoToPage,
         [this] {
             m_pageBox->setFocus();
             m_pageBox->selectAll();
         }},
        {A::FullScreen, [this] { setWindowState(windowState() ^ Qt::WindowFullScreen); }},
    };
    // Each handler is connected with this window as context, so it is dropped when the window is
    // destroyed.
    for (const auto& [id, handler] : handlers)
        connect(action(id), &QAction::triggered, this, handler);
}

void PreviewWindow::buildMenus() {
    m_zoomMenu = new QMenu(this);
    for (double level : kZoomLevels) {
        // The label is the level times 100, so 0.25 shows as 25%.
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
    // The list is read afresh each time the menu opens, so files added or deleted since show
    // correctly; a disabled placeholder appears when none remain.
    connect(recent, &QMenu::aboutToShow, this, [this, recent] {
        recent->clear();
        const QStringList files = recentFiles();
        if (files.isEmpty())
            recent->addAction(QStringLiteral("（没有最近打开的文件）"))->setEnabled(false);
        for (const QString& file : files)
            connect(recent->addAction(QDir::toNativeSeparators(file)), &QAction::triggered, this,
                    [this, file] { openFile(file); });
    });
    // With the MenuButtonPopup mode set in buildToolbar, clicking the button still opens a file
    // and its arrow shows this menu.
    action(PreviewAction::Load)->setMenu(recent);
}

void PreviewWindow::buildToolbar() {
    m_toolbar = new QToolBar(this);
    m_toolbar->setIconSize(QSize(kToolbarIconSide, kToolbarIconSide));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    unsigned buttons = m_report.PreviewOptions.Buttons;
    // Places the listed actions only when their button flag is set, and reports whether it did; an
    // action carrying a menu gets a popup button.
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
    // Bitwise | rather than || so that every add runs: short-circuiting would stop after the first
    // shown group and leave out the rest.
    bool any = add({PreviewAction::Print}, report::pbPrint) | add({PreviewAction::Load}, report::pbLoad) |
               add({PreviewAction::Save}, report::pbSave) | add({PreviewAction::Export}, report::pbExport) |
               add({PreviewAction::QuickExport}, report::pbExportQuick);
    if (any)
        m_toolbar->addSeparator();
    // The zoom box is made whatever the options say, because updateNavigator and the destructor
    // use it; it is only hidden when pbZoom is off.
    makeZoomBox();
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
    // Made regardless of the options for the same reason: updateNavigator sets it on every call.
    makePageBox();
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
    // The expanding spacer pushes Close to the far end of the bar.
    m_toolbar->addWidget(spacer);
    m_toolbar->addAction(action(PreviewAction::Close));
    // The navigator and zoom steps explain themselves by their pictures; the words go to the tooltips.
    for (PreviewAction a : {PreviewAction::ZoomOut, PreviewAction::ZoomIn, PreviewAction::First,
                            PreviewAction::Previous, PreviewAction::Next, PreviewAction::Last})
        if (auto* tool = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(action(a))))
            tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

// The zoom box shows the percentage and takes one typed in, or a fit.
void PreviewWindow::makeZoomBox() {
    m_zoomBox = new QComboBox(this);
    m_zoomBox->setEditable(true);
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setToolTip(QStringLiteral("显示比例：输入百分比后按回车"));
    m_zoomBox->addItem(QStringLiteral("适合页宽"));
    m_zoomBox->addItem(QStringLiteral("整页显示"));
    for (double level : kZoomLevels)
        m_zoomBox->addItem(QStringLiteral("%1%").arg(level * 100), level);
    // What is typed is taken as typed: no completion from the list ("20" is not 200 %).
    m_zoomBox->setCompleter(nullptr);
    m_zoomBox->setMinimumContentsLength(5);
    m_zoomBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Items 0 and 1 are the two fits added above; every later item carries its level as data.
    connect(m_zoomBox, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            setZoomMode(ZoomMode::FitWidth);
        else if (index == 1)
            setZoomMode(ZoomMode::WholePage);
        else
            setZoom(m_zoomBox->itemData(index).toDouble());
    });
    // Typing "150%" gives 150 and a zoom of 1.5; a value outside the view's limits is clamped,
    // applied and reported in the status bar; text that is not a positive number changes no zoom.
    connect(m_zoomBox->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        QString typed = m_zoomBox->currentText().trimmed();
        typed.remove(u'%');
        bool ok = false;
        double percent = typed.toDouble(&ok);
        if (ok && percent > 0) {
            const double zoom = std::clamp(percent / 100, PageView::kMinZoom, PageView::kMaxZoom);
            if (zoom != percent / 100)
                m_status->setText(QStringLiteral("显示比例只能在 %1% 到 %2% 之间，已按 %3% 显示")
                                      .arg(std::lround(PageView::kMinZoom * 100))
                                      .arg(std::lround(PageView::kMaxZoom * 100))
                                      .arg(std::lround(zoom * 100)));
            setZoom(zoom);
        }
        // The box shows the zoom in effect, whatever was typed.
        const QSignalBlocker block(m_zoomBox);
        m_zoomBox->setEditText(QStringLiteral("%1%").arg(std::lround(this->zoom() * 100)));
    });
}

void PreviewWindow::makePageBox() {
    m_pageBox = new QSpinBox(this);
    // Without keyboard tracking, valueChanged comes only on Enter or on losing focus, not for each
    // digit typed.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_pageBox->setAlignment(Qt::AlignCenter);
    m_pageBox->setMinimumWidth(64);
    m_pageBox->setToolTip(QStringLiteral("输入页码后按回车跳转"));
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int value) {
        // The box counts from 1 and the view from 0; a value equal to the page already shown does
        // nothing.
        if (value - 1 != currentPage())
            goToPage(value - 1);
    });
}

// Below the width the toolbar needs with words under the pictures, it shows pictures only, so every
// button stays on the bar rather than in its overflow.
void PreviewWindow::fitToolbar() {
    // Set to the wide style first, so sizeHint measures the width the words would need rather than
    // the narrower current layout.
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

QTabWidget* PreviewWindow::sidePanel() const {
    return m_side;
}

QTreeView* PreviewWindow::outlineView() {
    return m_side->outlineView();
}

QListView* PreviewWindow::thumbnailView() {
    return m_side->thumbnailView();
}

// The find bar, below the pages, is made when first wanted: nothing of it stands before the first page.
FindBar* PreviewWindow::findBar() {
    if (m_findBar)
        return m_findBar;
    m_findBar =
        new FindBar(m_view, action(PreviewAction::FindPrevious), action(PreviewAction::FindNext), this);
    m_findBar->setReport(m_shown);
    connect(m_findBar, &FindBar::hitShown, this, &PreviewWindow::updateNavigator);
    // The find bar goes just above the status bar in the window's column.
    auto* column = static_cast<QVBoxLayout*>(QDialog::layout());
    column->insertWidget(column->indexOf(m_statusBar), m_findBar);
    return m_findBar;
}

QLineEdit* PreviewWindow::findField() {
    return findBar()->field();
}

QLabel* PreviewWindow::findResult() {
    return findBar()->result();
}

int PreviewWindow::find(const QString& text, bool caseSensitive) {
    return findBar()->find(text, caseSensitive);
}

bool PreviewWindow::findAsYouTypeRunning() const {
    // Without a find bar nothing has been searched: no running search, zero hits, and -1 as the
    // current hit.
    return m_findBar && m_findBar->findAsYouTypeRunning();
}

void PreviewWindow::finishFindAsYouType() {
    if (m_findBar)
        m_findBar->finishFindAsYouType();
}

int PreviewWindow::hitCount() const {
    return m_findBar ? m_findBar->hitCount() : 0;
}

int PreviewWindow::currentHit() const {
    return m_findBar ? m_findBar->currentHit() : -1;
}

void PreviewWindow::showFindBar() {
    findBar()->open();
}

void PreviewWindow::hideFindBar() {
    findBar()->dismiss();
}

void PreviewWindow::findNext() {
    findBar()->findNext();
}

void PreviewWindow::findPrevious() {
    findBar()->findPrevious();
}

void PreviewWindow::showReport() {
    // m_shown may be null; the view, the side panel and any find bar are all given the same
    // object.
    m_shown = m_report.PreviewPages->Report();
    if (m_findBar)
        m_findBar->setReport(m_shown);
    m_files->setUnsavedEdits(false);
    // Reset so that updateWarnings redraws for the new report even if its count of warnings
    // matches the old one's.
    m_warningsShown = 0;
    m_warnings->hide();
    m_view->setReport(m_shown);
    m_side->setReport(m_shown);
    // Actions that need a page are disabled for a missing or empty report.
    bool hasPages = m_shown && m_shown->pageCount() > 0;
    for (PreviewAction a :
         {PreviewAction::Print, PreviewAction::Save, PreviewAction::Export, PreviewAction::QuickExport,
          PreviewAction::Find, PreviewAction::Edit, PreviewAction::CopyPage, PreviewAction::CopyText})
        action(a)->setEnabled(hasPages);
    updateTitle();
    m_side->updateTabs();
    updateNavigator();
}

// The file shown (the one saved to last, after a save as) and a mark while edits are not saved.
void PreviewWindow::updateTitle() {
    const QString file = sourceFileName();
    const QString mark = m_files->hasUnsavedEdits() ? QStringLiteral("*") : QString();
    // With unsaved edits the mark goes before the file's name; only the name is shown, not its
    // folder.
    setWindowTitle(file.isEmpty() ? mark + QStringLiteral("打印预览")
                                  : QStringLiteral("打印预览 - %1%2").arg(mark, QFileInfo(file).fileName()));
}

// Escape closes the find bar; it never closes the window and its document (the close button and Ctrl+W do).
void PreviewWindow::keyPressEvent(QKeyEvent* event) {
    // Escape with any modifier, and every other key, go on to QDialog as usual.
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    if (m_findBar && m_findBar->isVisible())
        hideFindBar();
    // Accepted even with no find bar open, so QDialog's own handling of Escape never rejects and
    // closes the window.
    event->accept();
}

void PreviewWindow::updateWarnings() {
    if (!m_shown) {
        m_warnings->hide();
        return;
    }
    const std::vector<QString>& warnings = m_shown->warnings();
    // Compared by count only: the strip is redrawn just when the number of warnings differs from
    // the last drawn.
    if (warnings.size() == m_warningsShown)
        return;
    m_warningsShown = warnings.size();
    constexpr std::size_t kShown = 3;
    QStringList lines;
    // For 5 warnings the strip shows the first 3 as lines, then a line giving the total of 5, and
    // the tooltip holds all 5.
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
    // Hidden again when the list is empty.
    m_warnings->setVisible(!warnings.empty());
}

QString PreviewWindow::sourceFileName() const {
    return m_files->sourceFileName();
}

const report::PrintLayout& PreviewWindow::printLayout() const {
    return m_files->printLayout();
}

bool PreviewWindow::hasUnsavedEdits() const {
    return m_files->hasUnsavedEdits();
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
    // Starts at the limit in that direction and moves to each step strictly beyond the current
    // zoom (by 1e-6) and nearer; at zoom 1 going up this gives 1.25 if kMaxZoom is above it, and
    // the limit itself when no step lies between.
    double next = direction > 0 ? PageView::kMaxZoom : PageView::kMinZoom;
    for (double step : kZoomSteps)
        if (direction > 0 ? step > z + 1e-6 && step < next : step < z - 1e-6 && step > next)
            next = step;
    setZoom(next);
}

QString PreviewWindow::pageCounterText() const {
    int count = pageCount();
    // The current page is 0-based, so the count reads from 1.
    return count ? QStringLiteral("第 %1 / %2 页").arg(currentPage() + 1).arg(count)
                 : QStringLiteral("无页面");
}

// The file's own zoom and page when it was shown before; else the user's last choice of zoom; else the
// report's zoom when it asks for one; else the whole page, so that a small label fills the window.
void PreviewWindow::applyRememberedView() {
    QString file = sourceFileName();
    std::optional<ViewState> state = file.isEmpty() ? std::nullopt : rememberedView(file);
    // The report's own zoom counts only when positive and not 1, and it is tried before the user's
    // last choice.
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
    // Page 0 needs no jump; a remembered page at or beyond the current page count is ignored.
    if (state->page > 0 && state->page < pageCount())
        goToPage(state->page);
}

void PreviewWindow::rememberView() {
    // An empty view is not saved, so it cannot overwrite the zoom and page a file had.
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    preview::rememberView(sourceFileName(), ViewState{m_view->zoomMode(), zoom(), currentPage()});
}

void PreviewWindow::updateNavigator() {
    int count = pageCount(), current = currentPage();
    {
        QSignalBlocker block(m_pageBox);
        // For 12 pages on index 4: range 1 to 12, value 5, suffix " / 12", and a width measured
        // for "12 / 12"; with no pages the range and the value are 0.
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
    // The text is left alone while the user is typing in the box, so an edit in progress is not
    // overwritten.
    if (!m_zoomBox->lineEdit()->hasFocus()) {
        QSignalBlocker block(m_zoomBox);
        m_zoomBox->setEditText(percent);
    }
    action(PreviewAction::First)->setEnabled(current > 0);
    action(PreviewAction::Previous)->setEnabled(current > 0);
    action(PreviewAction::Next)->setEnabled(current + 1 < count);
    action(PreviewAction::Last)->setEnabled(current + 1 < count);
    // The 1e-6 margin matches stepZoom's, so a zoom sitting at a limit disables the button toward
    // it.
    action(PreviewAction::ZoomIn)->setEnabled(zoom() < PageView::kMaxZoom - 1e-6);
    action(PreviewAction::ZoomOut)->setEnabled(zoom() > PageView::kMinZoom + 1e-6);
    m_side->followPage();
}

bool PreviewWindow::openFile(const QString& file) {
    return m_files->openFile(file);
}

// FileActions calls this before new pages arrive, so the view of the file being left is saved.
void PreviewWindow::aboutToReplacePages() {
    rememberView();
}

// The new pages are shown first, then listed as recent, then given their own remembered view.
void PreviewWindow::pagesReplaced() {
    showReport();
    addRecentFile(sourceFileName());
    applyRememberedView();
}

void PreviewWindow::edit() {
    if (!m_shown || m_shown->pageCount() == 0)
        return;
    int page = currentPage();
    bool changed = false;
    // changed stays false unless EditPreparedPage reports an edit, and then nothing is refreshed
    // or marked.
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
        m_side->pagesChanged();
        if (m_findBar)
            m_findBar->findAgain();
        updateNavigator();
    }
    m_files->setUnsavedEdits(true);
    updateTitle();
}

// The close button, Ctrl+W, Ctrl+Q and the window's own close all end here: edits not yet saved are not lost
// silently.
void PreviewWindow::done(int result) {
    // When mayClose refuses, the window stays open and no view state is saved.
    if (!m_files->mayClose())
        return;
    // Any search is stopped before the view is saved and the dialog closes.
    if (m_findBar)
        m_findBar->stopSearching();
    rememberView();
    QDialog::done(result);
}

void PreviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Drags without local files are left unaccepted, so no drop is offered.
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void PreviewWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (carriesLocalFiles(event->mimeData()))
        event->acceptProposedAction();
}

void PreviewWindow::dropEvent(QDropEvent* event) {
    // FileActions decides whether the drop opened anything; otherwise the drop is ignored.
    if (m_files->openDropped(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

std::unique_ptr<QMenu> PreviewWindow::contextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](PreviewAction a) {
        // Only actions added to the window go into the menu, so hidden buttons stay hidden here
        // too.
        if (QWidget::actions().contains(action(a)))
            menu->addAction(action(a));
    };
    // Copying text is offered only while some text is selected.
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
        // Rendered with the export target and the report and its page count as context; the
        // current page's image goes to the clipboard.
        report::RenderContext context{m_shown.get(), m_shown->pageCount(), {}, report::RenderTarget::Export};
        QApplication::clipboard()->setImage(
            report::renderPageImage(*m_shown->page(currentPage()), 192, context));
        m_status->setText(QStringLiteral("第 %1 页已复制到剪贴板").arg(currentPage() + 1));
    });
}

} // namespace preview
