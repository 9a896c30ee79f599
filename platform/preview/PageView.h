#pragma once
// The preview's page area: every page one below the other in one continuous scroll. Only the pages in view
// are drawn, from the engine's page cache; pages not yet measured are taken to have the first page's size
// and an idle-time indexer measures the rest in short slices, so a huge file shows its first page at once.

#include "preview/ZoomMode.h"

#include "report/PreparedReport.h"
#include "report/ReportSearch.h"

#include "report/TextGeometry.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QScopedValueRollback>
#include <QTimer>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace preview {

class PageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);

    // Shows the report's pages from the top (null shows none).
    void setReport(std::shared_ptr<const report::PreparedReport> report);
    // Forgets every drawing and measurement: the pages' objects may have changed (edit).
    void pagesChanged();

    int pageCount() const { return int(m_sizes.size()); }
    int currentPage() const { return m_current; }
    // Scrolls so that `topPx` (layout px from the page's top) of the page is at the top of the view.
    void goToPage(int index, double topPx = 0);

    static constexpr double kMinZoom = 0.1, kMaxZoom = 8;
    double zoom() const { return m_zoom; }
    // Keeps the current page in view; a factor ends a fit mode.
    void setZoom(double zoom);
    double fitWidthZoom() const;
    double wholePageZoom() const;
    ZoomMode zoomMode() const { return m_zoomMode; }
    // Fits now and again whenever the view's size changes.
    void setZoomMode(ZoomMode mode);

    // Scrolls by a screenful less a little overlap, down (1) or up (-1), as Space and Shift+Space do.
    void scrollScreen(int direction);

    // The characters selected with the mouse: a drag over text selects from where it started to where the
    // mouse is, in reading order across the memos of that page (top to bottom, left to right); shift+click
    // extends; a double-click selects a word, a triple-click the memo. One memo's part a line.
    QString selectedText() const;
    bool hasSelection() const { return m_selectPage >= 0 && m_anchor != m_focus; }
    void clearSelection();

    // Found texts drawn highlighted; `current` (an index into hits, -1 for none) stands out and is scrolled
    // to.
    void setHighlights(std::vector<report::SearchHit> hits, int current);

    // The page's rectangle in the content, view pixels.
    QRectF pageRect(int index) const;
    // Size of the page in layout px (the first page's size until measured).
    QSizeF pageSize(int index) const { return m_sizes[std::size_t(index)]; }
    bool indexingDone() const { return m_indexed >= pageCount(); }
    // Runs the indexer to its end at once (tests, benchmarks).
    void finishIndexing();
    // Pages drawn since the report was set (for tests of the lazy drawing).
    int pagesRendered() const { return m_rendered; }
    // Of those, the pages of the first paint that were drawn on other threads while the window was being
    // shown (tests).
    int pagesPrerendered() const { return m_prerendered; }

signals:
    void currentPageChanged(int index);
    void zoomChanged(double zoom);
    void indexingProgress(int measured, int total);
    void selectionChanged();
    void contextMenuWanted(const QPoint& globalPos);
    // The first page drawn after setReport: work that can wait (indexing, outline, thumbnails) starts now,
    // so that it never holds back the first sight of the file.
    void firstPagePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Drawing {
        int page;
        QImage image;
    };
    // Scroll bar changes made here, not by the user: they do not move the current page by themselves.
    QScopedValueRollback<bool> quietScroll() {
        return QScopedValueRollback<bool>(m_programmaticScroll, true);
    }
    void applyZoom(double zoom);
    void fitToMode();
    // The page under a viewport point and the point on its sheet (layout px); -1 when none.
    int pageAt(const QPoint& viewportPos, QPointF* sheetPos) const;
    // The memos of the page in reading order: rows from the top (a memo whose top is above the middle of
    // the row's first joins that row), each row from the left.
    const std::vector<report::TextBox>& textBoxes(int page);
    // A place in the texts of a page: the memo (its index in reading order) and the cursor position.
    struct TextPoint {
        int box = 0;
        qsizetype pos = 0;
        auto operator<=>(const TextPoint&) const = default;
    };
    // The place nearest a sheet point; with `nearest` false, only over a memo.
    std::optional<TextPoint> textPointAt(int page, QPointF at, bool nearest);
    // The characters of the memo `box` inside the selection, as [from, to).
    std::pair<qsizetype, qsizetype> selectedRange(int box, const report::TextBox& text) const;
    void select(int page, TextPoint anchor, TextPoint focus);
    QPointF sheetPoint(int page, const QPoint& viewportPos) const;
    void updateCursor(const QPoint& viewportPos);
    void relayout();
    void indexSlice();
    void updateCurrentFromScroll();
    const QImage* drawing(int index);
    void drawPage(QPainter& painter, int index, const QRectF& target, const QRect& exposed, bool mayRender);
    void forgetDrawings();
    double deviceScale() const;
    // The first paint of a window waits for the pages in view to be drawn. Once the view has its size and
    // zoom while the window is being shown, those pages are drawn on another thread while this one maps the
    // window and paints the rest of it; the first paint takes a drawing whose page, zoom and pixel ratio
    // still match and draws the others itself. Pages with pictures of the file's picture cache are drawn
    // here only: the cache belongs to this thread.
    struct Prerendered {
        QImage image;
        std::vector<report::ReadProblem> problems; // noted in the report when the drawing is taken
    };
    struct Prerender {
        int page;
        double zoom, scale;
        std::future<Prerendered> result;
    };
    void prerenderPagesInView();
    std::vector<Prerender>::iterator findPrerender(int index, double scale);
    bool prerenderReady(int index, double scale);
    std::optional<QImage> takePrerendered(int index, double scale);

    std::shared_ptr<const report::PreparedReport> m_report;
    std::vector<QSizeF> m_sizes;   // layout px
    std::vector<double> m_tops;    // content px at the zoom, one past the last = content height
    std::vector<QString> m_broken; // why a page cannot be drawn, empty when it can
    double m_contentWidth = 0;
    double m_zoom = 1;
    int m_current = 0;
    int m_indexed = 0;
    int m_rendered = 0;
    bool m_programmaticScroll = false;
    bool m_firstPainted = false;
    QTimer m_indexer;
    std::list<Drawing> m_drawings; // most recently used first
    std::size_t m_drawingBytes = 0;
    std::vector<report::SearchHit> m_hits;
    std::vector<QList<QRectF>> m_hitRects; // the matched characters, found when the hit's page is drawn
    int m_currentHit = -1;
    ZoomMode m_zoomMode = ZoomMode::Factor;
    std::map<int, std::vector<report::TextBox>> m_textBoxes; // of the pages the mouse went over
    int m_selectPage = -1;                                   // the page of the selection, -1 for none
    TextPoint m_anchor, m_focus;                             // where it started and where it ends now
    enum class Drag { None, Pan, Select } m_drag = Drag::None;
    QPoint m_dragFrom;
    QPoint m_scrollFrom;
    // The last double-click: a press soon after it, close by, is the third click of a triple-click.
    quint64 m_doubleClickTime = 0;
    QPoint m_doubleClickAt;
    bool m_doubleClicked = false;
    int m_prerendered = 0;
    std::vector<Prerender> m_prerenders;
    std::vector<std::future<void>> m_prerenderThreads; // after m_report: they end before it goes
};

} // namespace preview
