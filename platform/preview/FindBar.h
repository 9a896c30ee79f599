#pragma once
// The preview's find bar, below the pages: the text to find, the case switch, the arrows to the next and
// previous hit and what was found. It searches every page of the report shown, as the user types (short
// files at once, long ones a slice at a time while the window stays free) or when asked, and has the page
// area highlight the hits. Escape in the bar closes it, and closing ends the find.

#include "report/ReportSearch.h"
#include "report/SearchSlices.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QTimer;

namespace report {
class PreparedReport;
}

namespace preview {

class PageView;

class FindBar : public QWidget {
    Q_OBJECT
public:
    // `previous` and `next` are the window's actions the bar's arrows show; `view` shows the hits.
    FindBar(PageView* view, QAction* previous, QAction* next, QWidget* parent);
    ~FindBar() override;

    QLineEdit* field() const { return m_text; }
    QLabel* result() const { return m_result; }

    // The pages searched from now on; what was found before is forgotten.
    void setReport(std::shared_ptr<const report::PreparedReport> shown);

    // Finds the text on every page and highlights the hits, the first at or after the current page
    // current. Returns the number of hits.
    int find(const QString& text, bool caseSensitive);
    // The last find again, on pages whose objects changed.
    void findAgain();
    // Find as you type: a new text stops the search before. False once the search is complete.
    bool findAsYouTypeRunning() const;
    void finishFindAsYouType();
    // Stops a search under way.
    void stopSearching();
    int hitCount() const { return int(m_hits.size()); }
    int currentHit() const { return m_currentHit; }

    // Shows the bar with the text to find selected.
    void open();
    // Hides the bar; the highlights go with it and the pages take the focus.
    void dismiss();
    void findNext() { stepHit(1); }
    void findPrevious() { stepHit(-1); }

signals:
    // The hit shown changed, and with it maybe the page.
    void hitShown();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startFindAsYouType();
    void stepHit(int step);
    void selectHit(int index);
    // The first hit at or after the page shown, else the first of all.
    int firstHitFromPageShown() const;
    void showFindState(bool wrapped);
    void forgetHits();

    PageView* m_view;
    std::shared_ptr<const report::PreparedReport> m_shown;
    QLineEdit* m_text = nullptr;
    QCheckBox* m_case = nullptr;
    QLabel* m_result = nullptr;
    QTimer* m_typingTimer = nullptr;
    std::unique_ptr<report::SliceSearch> m_typing;
    std::vector<report::SearchHit> m_hits;
    int m_currentHit = -1;
    QString m_hitsFor;
};

} // namespace preview
