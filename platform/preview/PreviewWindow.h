#pragma once
// The preview window: the report's prepared pages in one continuous scroll, with the toolbar the report's
// preview options ask for (print, load, save, export, zoom, find, outline, page setup, tools, edit,
// navigator, quick export), page thumbnails and the outline in a side panel, and a find bar. Every action
// is a public slot or QAction so that tests and benchmarks drive the window without exec(). The window
// makes its actions from the action table and composes the parts that do the work: the page area, the side
// panel, the find bar and the file actions.

#include "preview/FileActions.h"
#include "preview/PreviewActionTable.h"
#include "preview/ZoomMode.h"

#include "report/frxPreviewPages.h"

#include <QDialog>
#include <QString>
#include <array>
#include <map>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QTreeView;
class QWidget;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace preview {

class FindBar;
class PageView;
class SidePanel;

class PreviewWindow : public QDialog, private FileActions::Window {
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
    QTabWidget* sidePanel() const;
    // Made when first asked for: nothing of it stands before the first page.
    FindBar* findBar();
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
    bool hasUnsavedEdits() const;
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
    int hitCount() const;
    int currentHit() const;

    const report::PrintLayout& printLayout() const;
    // The folder and file name the window saves and exports beside (the loaded file).
    QString sourceFileName() const;

public slots:
    void edit();
    void findNext();
    void findPrevious();
    void showFindBar();
    void hideFindBar();
    void copyText();
    void done(int result) override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the file actions ask of the window.
    std::shared_ptr<const report::PreparedReport> shownPages() const override { return m_shown; }
    int pageInView() const override { return currentPage(); }
    void aboutToReplacePages() override;
    void pagesReplaced() override;

    void updateTitle();
    void buildActions();
    void connectActions();
    void buildMenus();
    void buildToolbar();
    void makeZoomBox();
    void makePageBox();
    void buildStatusBar(QLayout* column);
    void connectPageView();
    void showReport();
    void updateNavigator();
    void stepZoom(int direction);
    void setZoomMode(ZoomMode mode);
    void applyRememberedView();
    void rememberView();
    void updateWarnings();
    void fitToolbar();
    void copyPage();

    report::TfrxReport& m_report;
    std::shared_ptr<const report::PreparedReport> m_shown;
    std::array<QAction*, std::size_t(PreviewAction::Count)> m_actions{};
    std::map<unsigned, QAction*> m_buttons;
    FileActions* m_files = nullptr;
    QComboBox* m_zoomBox = nullptr;
    QLabel* m_warnings = nullptr;
    QWidget* m_statusBar = nullptr;
    std::size_t m_warningsShown = 0;
    bool m_wideToolbar = true;
    QToolBar* m_toolbar = nullptr;
    QMenu* m_zoomMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    PageView* m_view = nullptr;
    SidePanel* m_side = nullptr;
    FindBar* m_findBar = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageCount = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_zoomLabel = nullptr;
};

} // namespace preview
