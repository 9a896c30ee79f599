#pragma once
// The preview's side panel: the report's outline and the page thumbnails, each a tab while it is switched
// on (the outline only while the file has one); the panel hides when it holds neither. The lists are made
// once the first page shows, so nothing of them stands before it. The outline marks the entry of the page
// shown and the thumbnails the page itself; a click on either asks for its page.

#include <QTabWidget>
#include <memory>
#include <vector>

class QAction;
class QListView;
class QStandardItemModel;
class QTreeView;

namespace report {
class PreparedReport;
}

namespace preview {

class PageView;
class ThumbnailModel;

class SidePanel : public QTabWidget {
    Q_OBJECT
public:
    // The width a thumbnail takes at most.
    static constexpr int kThumbnailSide = 120;

    // `outline` and `thumbnails` are the window's checkable actions that switch the two lists; `view` tells
    // the page shown.
    SidePanel(const PageView* view, QAction* outline, QAction* thumbnails, QWidget* parent);
    ~SidePanel() override;

    // Made when first asked for.
    QTreeView* outlineView();
    QListView* thumbnailView();

    // The pages shown from now on: the lists empty until showPages. The outline switch waits for the
    // file's outline; a file that asks for its outline switches it on.
    void setReport(std::shared_ptr<const report::PreparedReport> shown);
    // Fills the lists with the pages of the report set (once the first page shows).
    void showPages();
    // The page objects changed: the thumbnails are drawn anew.
    void pagesChanged();
    // Shows the tabs the two switches ask for.
    void updateTabs();
    // Marks the page shown in both lists.
    void followPage();

signals:
    // An outline entry or a thumbnail was chosen: its page, `topPx` layout pixels from the page's top.
    void pageWanted(int page, double topPx);

private:
    void ensureLists();
    void readOutline();
    void updateOutlineMark();

    const PageView* m_view;
    QAction* m_outlineSwitch;
    QAction* m_thumbnailSwitch;
    std::shared_ptr<const report::PreparedReport> m_shown;
    QTreeView* m_outline = nullptr;
    std::unique_ptr<QStandardItemModel> m_outlineModel;
    std::vector<int> m_outlinePages; // the page of each top-level outline entry
    QListView* m_thumbnails = nullptr;
    ThumbnailModel* m_thumbnailModel = nullptr;
};

} // namespace preview
