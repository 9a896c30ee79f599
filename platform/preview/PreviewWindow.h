#pragma once
// The preview window: the report's prepared pages in one continuous scroll, with the toolbar the report's
// preview options ask for (print, load, save, export, zoom, find, outline, page setup, tools, edit,
// navigator, quick export), page thumbnails and the outline in a side panel, and a find bar. Every action
// is a public slot or QAction so that tests and benchmarks drive the window without exec().

#include "PageView.h"
#include "PreviewDialogs.h"

#include <ReportExport.h>
#include <ReportSearch.h>
#include <SearchSlices.h>
#include <frxPreviewPages.h>

#include <QDialog>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QSpinBox;
class QStandardItemModel;
class QTabWidget;
class QToolBar;
class QTreeView;
class QWidget;
class QTimer;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace preview {

class PageView;
class ThumbnailModel;

// Every action of the window; the table in PreviewWindow.cpp gives each its text, icon, keys and button.
enum class PreviewAction {
    Print,
    Load,
    Save,
    Export,
    QuickExport,
    Zoom,
    ZoomIn,
    ZoomOut,
    ActualSize,
    FitWidth,
    WholePage,
    Find,
    FindNext,
    FindPrevious,
    Outline,
    PageSetup,
    Tools,
    Thumbnails,
    CopyPage,
    CopyText,
    Edit,
    First,
    Previous,
    Next,
    Last,
    Close,
    Count
};

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(report::TfrxReport& report, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The action of a toolbar button; null when the report's preview options leave the button out.
    // pbZoom gives the zoom menu's action, pbNavigator the "next page" one.
    QAction* buttonAction(report::TfrxPreviewButton button) const;
    QAction* action(PreviewAction which) const { return m_actions[std::size_t(which)]; }

    PageView* pageView() const { return m_view; }
    // Made when first asked for (the lists come after the first page is shown).
    QTreeView* outlineView();
    QListView* thumbnailView();
    QTabWidget* sidePanel() const { return m_side; }
    QWidget* findBar();
    QSpinBox* pageNumberBox() const { return m_pageBox; }
    QComboBox* zoomBox() const { return m_zoomBox; }
    QLineEdit* findField();
    QLabel* findResult();
    QLabel* warningBar() const { return m_warnings; }
    QToolBar* toolBar() const { return m_toolbar; }
    QLabel* statusText() const { return m_status; }
    // The right-click menu of the pages (built anew each time, so it shows what applies now).
    std::unique_ptr<QMenu> contextMenu();
    // True while designer edits are not saved to a file.
    bool hasUnsavedEdits() const { return m_unsavedEdits; }
    QString pageCounterText() const;

    int currentPage() const;
    int pageCount() const;
    void goToPage(int index);
    double zoom() const;
    void setZoom(double zoom);
    // Opens the label file in the window (load, recent files, a file dropped on the window).
    bool openFile(const QString& file);

    // Finds the text on every page and highlights the hits, the first at or after the current page
    // current. Returns the number of hits.
    int find(const QString& text, bool caseSensitive = false);
    // Find as you type: short files are searched at once, long ones a slice at a time while the window
    // stays free; a new text stops the search before. False once the search is complete.
    bool findAsYouTypeRunning() const;
    void finishFindAsYouType();
    int hitCount() const { return int(m_hits.size()); }
    int currentHit() const { return m_currentHit; }

    const report::PrintLayout& printLayout() const { return m_layout; }
    // The folder and file name the window saves and exports beside (the loaded file).
    QString sourceFileName() const;

public slots:
    void print();
    void load();
    void save();
    void exportPages();
    void quickExport();
    void pageSetup();
    void edit();
    void findNext();
    void findPrevious();
    void showFindBar();
    void hideFindBar();
    void copyText();
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend struct PreviewWindowActions;
    void stepHit(int step);
    // A drop on the window: opens the one label file it carries, or says why it does not. True when opened.
    bool openDropped(const QMimeData* data);
    std::vector<std::filesystem::path> exportWithProgress(const QString& file, report::ExportOptions options);
    void buildActions();
    void buildToolbar();
    void buildSidePanel();
    void showReport();
    void buildOutline();
    void updateNavigator();
    void selectHit(int index);
    void stepZoom(int direction);
    // Runs `work`; an error shows `what` and the reason in a message box and the window carries on.
    // Returns false when it failed (the message is shown).
    bool attempt(const QString& what, const std::function<void()>& work);
    // True when the file may be written: it does not exist, or the user agreed to replace it.
    bool mayReplace(const std::vector<std::filesystem::path>& targets);
    void setZoomMode(ZoomMode mode);
    void applyRememberedView();
    void rememberView();
    void updateWarnings();
    void updateOutlineMark();
    void fitToolbar();
    void startFindAsYouType();
    void showFindState(bool wrapped);
    void updateSidePanel();
    void ensureFindBar();
    void ensureSideViews();
    void zoomIn() { stepZoom(1); }
    void zoomOut() { stepZoom(-1); }
    void actualSize() { setZoom(1); }
    void fitWidth() { setZoomMode(ZoomMode::FitWidth); }
    void wholePage() { setZoomMode(ZoomMode::WholePage); }
    void firstPage() { goToPage(0); }
    void previousPage() { goToPage(currentPage() - 1); }
    void nextPage() { goToPage(currentPage() + 1); }
    void lastPage() { goToPage(pageCount() - 1); }
    void closeWindow() { close(); }
    void toggleSidePanelTabs() { updateSidePanel(); }
    void copyPage();

    report::TfrxReport& m_report;
    std::shared_ptr<const report::PreparedReport> m_shown;
    report::PrintLayout m_layout;
    ExportRequest m_lastExport;
    std::array<QAction*, std::size_t(PreviewAction::Count)> m_actions{};
    std::map<unsigned, QAction*> m_buttons;
    QComboBox* m_zoomBox = nullptr;
    QLabel* m_warnings = nullptr;
    QWidget* m_statusBar = nullptr;
    std::size_t m_warningsShown = 0;
    std::vector<int> m_outlinePages; // the page of each top-level outline entry
    std::unique_ptr<report::SliceSearch> m_typing;
    QTimer* m_typingTimer = nullptr;
    bool m_unsavedEdits = false;
    bool m_wideToolbar = true;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_zoomMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    PageView* m_view = nullptr;
    QTabWidget* m_side = nullptr;
    QTreeView* m_outline = nullptr;
    std::unique_ptr<QStandardItemModel> m_outlineModel;
    QListView* m_thumbnails = nullptr;
    ThumbnailModel* m_thumbnailModel = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageCount = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QWidget* m_findBar = nullptr;
    QLineEdit* m_findText = nullptr;
    QCheckBox* m_findCase = nullptr;
    QLabel* m_findResult = nullptr;
    std::vector<report::SearchHit> m_hits;
    int m_currentHit = -1;
    QString m_hitsFor;
};

} // namespace preview
