#pragma once
// The preview window: the report's prepared pages in one continuous scroll, with the toolbar the report's
// preview options ask for (print, load, save, export, zoom, find, outline, page setup, tools, edit,
// navigator, quick export), page thumbnails and the outline in a side panel, and a find bar. Every action
// is a public slot or QAction so that tests and benchmarks drive the window without exec().

#include "PreviewDialogs.h"

#include <ReportExport.h>
#include <ReportSearch.h>
#include <frxPreviewPages.h>

#include <QDialog>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class QAction;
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

namespace preview {

class PageView;
class ThumbnailModel;

class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    explicit PreviewWindow(report::TfrxReport& report, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The action of a toolbar button; null when the report's preview options leave the button out.
    // pbZoom gives the zoom menu's action, pbNavigator the "next page" one.
    QAction* buttonAction(report::TfrxPreviewButton button) const;
    // Actions by name: "first", "previous", "next", "last", "zoomIn", "zoomOut", "actualSize", "fitWidth",
    // "wholePage", "findNext", "findPrevious", "thumbnails", "copyPage".
    QAction* namedAction(const QString& name) const;

    PageView* pageView() const { return m_view; }
    QTreeView* outlineView() const { return m_outline; }
    QListView* thumbnailView() const { return m_thumbnails; }
    QTabWidget* sidePanel() const { return m_side; }
    QWidget* findBar() const { return m_findBar; }
    QSpinBox* pageNumberBox() const { return m_pageBox; }
    QString pageCounterText() const;

    int currentPage() const;
    int pageCount() const;
    void goToPage(int index);
    double zoom() const;
    void setZoom(double zoom);

    // Finds the text on every page and highlights the hits, the first at or after the current page
    // current. Returns the number of hits.
    int find(const QString& text, bool caseSensitive = false);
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

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stepHit(int step);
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
    void attempt(const QString& what, const std::function<void()>& work);
    QAction* addAction(const QString& name, const QString& text, const QString& themeIcon, int fallbackIcon,
                       const QString& toolTip, const QList<QKeySequence>& keys);

    report::TfrxReport& m_report;
    std::shared_ptr<const report::PreparedReport> m_shown;
    report::PrintLayout m_layout;
    ExportRequest m_lastExport;
    std::map<QString, QAction*> m_actions;
    std::map<unsigned, QAction*> m_buttons;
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
