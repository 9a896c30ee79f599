#pragma once
// The preview's page area: every page one below the other in one continuous scroll. Only the pages in view
// are drawn, from the engine's page cache; pages not yet measured are taken to have the first page's size
// and an idle-time indexer measures the rest in short slices, so a huge file shows its first page at once.

#include <PreparedReport.h>
#include <ReportSearch.h>

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>
#include <list>
#include <memory>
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
    // Keeps the current page in view.
    void setZoom(double zoom);
    double fitWidthZoom() const;
    double wholePageZoom() const;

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

signals:
    void currentPageChanged(int index);
    void zoomChanged(double zoom);
    void indexingProgress(int measured, int total);
    // The first page drawn after setReport: work that can wait (indexing, outline, thumbnails) starts now,
    // so that it never holds back the first sight of the file.
    void firstPagePainted();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Drawing {
        int page;
        QImage image;
    };
    void relayout();
    void indexSlice();
    void updateCurrentFromScroll();
    const QImage* drawing(int index);
    void drawPage(QPainter& painter, int index, const QRectF& target, const QRect& exposed, bool mayRender);
    void forgetDrawings();
    double deviceScale() const;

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
    int m_currentHit = -1;
};

} // namespace preview
