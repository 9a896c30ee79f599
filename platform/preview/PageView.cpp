/*
 * Shows all pages of a prepared report in one scrolling column at the current zoom. Every page
 * first takes the first page's size; a zero-interval timer then reads the pages a slice at a time
 * and corrects their sizes. m_tops holds each page's top in content px and is what scrolling, hit
 * testing and painting search. Painting keeps recent page images in a list ordered most recent
 * first and bounded by size, limits fresh rendering per paint by time, and before the first paint
 * may have the pages in view drawn on a background thread. Over the pages it draws the search hits
 * given to setHighlights and a mouse selection over each page's text boxes.
 */
#include "preview/PageView.h"

#include "report/ReportRenderer.h"
#include "vcl/QtDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace preview {

namespace {

// Gap and margin are view px and do not scale with the zoom.
constexpr double kGap = 12;    // between pages, view px
constexpr double kMargin = 16; // around the pages
// Page drawings kept for scrolling back; a page larger than this at the zoom is drawn straight into the
// view, clipped to what shows, so high zooms of big pages never allocate huge images.
constexpr qsizetype kMaxDrawingPixels = 4 * 1024 * 1024;
// Limits on kept drawings: at most 64 images and 96 MiB in all. The oldest go first, and the image
// just drawn is always kept.
constexpr std::size_t kMaxDrawingBytes = 96u * 1024 * 1024;
constexpr std::size_t kMaxDrawings = 64;
// A paint event draws new pages for this long at most; the rest show as blank sheets and are drawn in the
// next event, so the window answers while a zoomed-out view fills with many pages.
constexpr qint64 kPaintBudgetMs = 40;
// Each indexer tick reads pages for at most 8 ms, but always at least one page when it starts from
// page 0.
constexpr qint64 kIndexSliceMs = 8;
// Drawings started before the first paint: the pages one view can show at once, again for each new zoom
// the showing of the window brings.
constexpr std::size_t kMaxPrerenders = 8;

// True when any object in the tree has a positive imageIndex. Such pages are not pre-rendered on
// the worker thread.
bool usesPictureCache(const std::vector<report::ReportObject>& objects) {
    return std::any_of(objects.begin(), objects.end(), [](const report::ReportObject& o) {
        return o.imageIndex > 0 || usesPictureCache(o.children);
    });
}

// The message drawn on a page that failed to load or render, carrying the exception's text.
QString brokenText(const std::exception& e) {
    return QStringLiteral("本页无法显示：%1").arg(vcl::ToQString(e.what()));
}

} // namespace

// With a zero interval, indexSlice runs each time the event loop has nothing else to do, until
// indexing is done.
PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
    m_indexer.setInterval(0);
    connect(&m_indexer, &QTimer::timeout, this, &PageView::indexSlice);
    // Where the system has a primary selection (X11), selected text is there for a middle-click paste.
    connect(this, &PageView::selectionChanged, this, [this] {
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection() && hasSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    });
}

// Resets all state tied to the report: pending pre-renders, hits, the text selection, kept
// drawings and text boxes. Only page 0 is read now; every page takes its size until indexSlice
// reads the rest, and A4 in layout px is the fallback when the report is empty or page 0 throws.
// m_indexed is 1 even when page 0 failed. The indexer is not started here but after the first
// paint.
void PageView::setReport(std::shared_ptr<const report::PreparedReport> report) {
    m_indexer.stop();
    m_prerenders.clear();
    m_prerenderThreads.clear();
    m_prerendered = 0;
    m_report = std::move(report);
    m_hits.clear();
    m_hitRects.clear();
    m_currentHit = -1;
    m_textBoxes.clear();
    m_selectPage = -1;
    m_current = 0;
    m_rendered = 0;
    forgetDrawings();
    int count = m_report ? m_report->pageCount() : 0;
    QSizeF first(210 * report::kPxPerMm, 297 * report::kPxPerMm);
    m_broken.assign(std::size_t(count), QString());
    m_indexed = 0;
    if (count > 0) {
        try {
            auto page = m_report->page(0);
            first = QSizeF(page->widthPx(), page->heightPx());
        } catch (const std::exception& e) {
            m_broken[0] = brokenText(e);
        }
        m_indexed = 1;
    }
    m_sizes.assign(std::size_t(count), first);
    relayout();
    fitToMode();
    auto quiet = quietScroll();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    m_firstPainted = false;
    viewport()->update();
    emit currentPageChanged(0);
}

// For pages whose content changed, everything drawn or measured from them is dropped. Hits are
// kept, but their rectangles are cleared so they are recomputed. Sizes are read again from page 0:
// one slice now, the rest on the timer.
void PageView::pagesChanged() {
    forgetDrawings();
    m_prerenders.clear();
    m_prerenderThreads.clear();
    m_textBoxes.clear();
    m_selectPage = -1;
    m_hitRects.assign(m_hits.size(), {});
    std::fill(m_broken.begin(), m_broken.end(), QString());
    m_indexed = 0;
    indexSlice();
    if (!indexingDone())
        m_indexer.start();
    viewport()->update();
}

void PageView::finishIndexing() {
    while (!indexingDone())
        indexSlice();
}

// Reads page sizes in order from m_indexed within the slice time. A page that throws is marked
// broken and keeps its assumed size. When any size changed, the layout is rebuilt and the view
// kept on the same spot of the current page: the offset is held in page px (divided by the zoom)
// and scaled back after relayout. Progress is reported on every call.
void PageView::indexSlice() {
    QElapsedTimer clock;
    clock.start();
    bool changed = false;
    int count = pageCount();
    while (m_indexed < count && (clock.elapsed() < kIndexSliceMs || m_indexed == 0)) {
        std::size_t i = std::size_t(m_indexed);
        try {
            auto page = m_report->page(m_indexed);
            QSizeF size(page->widthPx(), page->heightPx());
            if (size != m_sizes[i]) {
                m_sizes[i] = size;
                changed = true;
            }
        } catch (const std::exception& e) {
            m_broken[i] = brokenText(e);
        }
        ++m_indexed;
    }
    if (changed) {
        int page = m_current;
        double offset =
            m_tops.empty() ? 0 : (verticalScrollBar()->value() - m_tops[std::size_t(page)]) / m_zoom;
        relayout();
        auto quiet = quietScroll();
        verticalScrollBar()->setValue(int(std::lround(m_tops[std::size_t(page)] + offset * m_zoom)));
        // A fit mode takes in the sizes found: a larger label further on is fitted, not cut.
        fitToMode();
        viewport()->update();
    }
    if (indexingDone())
        m_indexer.stop();
    emit indexingProgress(m_indexed, count);
}

// Stacks the pages: each top is the previous top plus its zoomed height plus a 12 px gap, starting
// at the 16 px margin. m_tops has one extra entry holding the content height; two 100 px pages at
// zoom 1 give tops 16 and 128 and a height of 16+100+12+100+16 = 244. Scroll ranges are the
// content size minus the viewport, never below 0.
void PageView::relayout() {
    std::size_t count = m_sizes.size();
    m_tops.resize(count + 1);
    double y = kMargin, width = 0;
    for (std::size_t i = 0; i < count; ++i) {
        m_tops[i] = y;
        y += m_sizes[i].height() * m_zoom + kGap;
        width = std::max(width, m_sizes[i].width() * m_zoom);
    }
    m_tops[count] = y - (count ? kGap : 0) + kMargin;
    m_contentWidth = width + 2 * kMargin;
    QSize view = viewport()->size();
    auto quiet = quietScroll();
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_tops[count])) - view.height()));
    verticalScrollBar()->setPageStep(view.height());
    horizontalScrollBar()->setRange(0, std::max(0, int(std::ceil(m_contentWidth)) - view.width()));
    horizontalScrollBar()->setPageStep(view.width());
}

// Centres the page in the wider of the viewport and the content, with the left edge floored to a
// whole pixel.
QRectF PageView::pageRect(int index) const {
    QSizeF size = m_sizes[std::size_t(index)] * m_zoom;
    double room = std::max(double(viewport()->width()), m_contentWidth);
    return QRectF(QPointF(std::floor((room - size.width()) / 2), m_tops[std::size_t(index)]), size);
}

// Scrolls so the page's top sits half a gap below the top of the view, plus topPx page px. Page 0
// with no offset goes to the very top, so its margin shows. currentPageChanged is emitted only
// when the page differs.
void PageView::goToPage(int index, double topPx) {
    if (pageCount() == 0)
        return;
    index = std::clamp(index, 0, pageCount() - 1);
    auto quiet = quietScroll();
    double top = index == 0 && topPx <= 0 ? 0 : m_tops[std::size_t(index)] - kGap / 2 + topPx * m_zoom;
    verticalScrollBar()->setValue(int(std::lround(top)));
    if (index != m_current) {
        m_current = index;
        emit currentPageChanged(index);
    }
    viewport()->update();
}

void PageView::setZoom(double zoom) {
    m_zoomMode = ZoomMode::Factor;
    applyZoom(zoom);
}

void PageView::setZoomMode(ZoomMode mode) {
    m_zoomMode = mode;
    fitToMode();
}

// Factor mode keeps its zoom; the fit modes recompute it from the page sizes and the viewport.
void PageView::fitToMode() {
    if (m_zoomMode == ZoomMode::FitWidth)
        applyZoom(fitWidthZoom());
    else if (m_zoomMode == ZoomMode::WholePage)
        applyZoom(wholePageZoom());
}

// Changes smaller than 1e-9 are ignored, so repeated fits keep the kept drawings. As in
// indexSlice, the scroll offset within the current page is kept in page px across the change.
// Drawings are dropped because they were made at the old zoom.
void PageView::applyZoom(double zoom) {
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (std::abs(zoom - m_zoom) < 1e-9)
        return;
    int page = m_current;
    double offset = pageCount() ? (verticalScrollBar()->value() - m_tops[std::size_t(page)]) / m_zoom : 0;
    m_zoom = zoom;
    forgetDrawings();
    relayout();
    if (pageCount()) {
        auto quiet = quietScroll();
        verticalScrollBar()->setValue(int(std::lround(m_tops[std::size_t(page)] + offset * m_zoom)));
    }
    viewport()->update();
    emit zoomChanged(m_zoom);
}

// Fits the widest page inside the margins. When the vertical bar is hidden, its width is
// subtracted anyway: an 800 px viewport with a 17 px bar and a 400 px widest page gives
// (800-17-32)/400 = 1.8775.
double PageView::fitWidthZoom() const {
    double widest = 0;
    for (const QSizeF& s : m_sizes)
        widest = std::max(widest, s.width());
    if (widest <= 0)
        return 1;
    int bar = verticalScrollBar()->isVisible() ? 0 : verticalScrollBar()->sizeHint().width();
    return std::clamp((viewport()->width() - bar - 2 * kMargin) / widest, kMinZoom, kMaxZoom);
}

double PageView::wholePageZoom() const {
    if (pageCount() == 0)
        return 1;
    // Every page whole, whichever is scrolled to: the fit of the page that needs the smallest factor, as a
    // file of mixed label sizes has larger pages than its first.
    double widest = 0, tallest = 0;
    for (const QSizeF& s : m_sizes) {
        widest = std::max(widest, s.width());
        tallest = std::max(tallest, s.height());
    }
    if (widest <= 0 || tallest <= 0)
        return 1;
    // A viewport of 800x600 with widest 400 and tallest 600 gives min(768/400, 568/600) = 0.9467.
    double z = std::min((viewport()->width() - 2 * kMargin) / widest,
                        (viewport()->height() - 2 * kMargin) / tallest);
    return std::clamp(z, kMinZoom, kMaxZoom);
}

// drawPage binary-searches the hits by page, so they must come sorted by page. A current index out
// of range means no hit is current. The current hit is scrolled into view only when it is off
// screen, and is then placed a third of the way down; its page becomes the current page.
void PageView::setHighlights(std::vector<report::SearchHit> hits, int current) {
    m_hits = std::move(hits);
    m_hitRects.assign(m_hits.size(), {});
    m_currentHit = current >= 0 && current < int(m_hits.size()) ? current : -1;
    if (m_currentHit >= 0) {
        const auto& hit = m_hits[std::size_t(m_currentHit)];
        int page = hit.page;
        if (page >= 0 && page < pageCount()) {
            QRectF r = pageRect(page);
            double y = r.top() + hit.rect.top() * m_zoom;
            int value = verticalScrollBar()->value();
            if (y < value || y + hit.rect.height() * m_zoom > value + viewport()->height()) {
                auto quiet = quietScroll();
                verticalScrollBar()->setValue(int(std::lround(y - viewport()->height() / 3.0)));
            }
            if (page != m_current) {
                m_current = page;
                emit currentPageChanged(page);
            }
        }
    }
    viewport()->update();
}

// After a resize the layout is rebuilt and a fit mode is applied again, and pages that came into
// view may be pre-rendered.
void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    fitToMode();
    prerenderPagesInView();
}

// Before the first paint, starts background drawings of the pages in view, with at most eight
// pending in all. A page is skipped when it is broken, too large for a kept image, already pending
// at this zoom and scale, unreadable, or using the picture cache. Each page gets a promise;
// m_prerenders keeps the matching future keyed by page, zoom and scale, so a resize to a new zoom
// starts new drawings.
void PageView::prerenderPagesInView() {
    // Only while the window is being shown and nothing is painted yet; a view never shown draws nothing.
    const int count = pageCount();
    if (m_firstPainted || count == 0 || window()->isHidden() || m_prerenders.size() >= kMaxPrerenders)
        return;
    const double scale = deviceScale();
    const double top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    struct Job {
        std::shared_ptr<const report::Page> page;
        double dpi;
        std::promise<Prerendered> drawn;
    };
    std::vector<Job> jobs;
    auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + count, top);
    for (int i = std::max(0, int(it - m_tops.begin()) - 1);
         i < count && m_tops[std::size_t(i)] < bottom && m_prerenders.size() < kMaxPrerenders; ++i) {
        QSizeF pixels = m_sizes[std::size_t(i)] * m_zoom * scale;
        if (!m_broken[std::size_t(i)].isEmpty() ||
            pixels.width() * pixels.height() > double(kMaxDrawingPixels) ||
            findPrerender(i, scale) != m_prerenders.end())
            continue;
        std::shared_ptr<const report::Page> page;
        try {
            page = m_report->page(i);
        } catch (const std::exception&) {
            continue; // the paint finds the fault again and shows it
        }
        if (usesPictureCache(page->objects))
            continue;
        // 96 dpi at zoom 1 and scale 1; zoom 1.5 on a 2x screen renders at 288 dpi.
        jobs.push_back({page, 96 * m_zoom * scale, {}});
        m_prerenders.push_back({i, m_zoom, scale, jobs.back().drawn.get_future()});
    }
    if (jobs.empty())
        return;
    // One thread, the pages in order from the top: the window's thread and the display server need the
    // other processor while the window is mapped.
    m_prerenderThreads.push_back(
        std::async(std::launch::async, [report = m_report, jobs = std::move(jobs)]() mutable {
            for (Job& job : jobs) {
                try {
                    Prerendered out;
                    report::RenderContext context{
                        report.get(), report->pageCount(), {}, report::RenderTarget::Preview, &out.problems};
                    out.image = report::renderPageImage(*job.page, job.dpi, context);
                    job.drawn.set_value(std::move(out));
                } catch (...) {
                    // A failure goes into the future, so takePrerendered returns nothing and the
                    // page is drawn on the window's thread.
                    job.drawn.set_exception(std::current_exception());
                }
            }
        }));
}

// A drawing matches only at exactly the current zoom and the given device scale.
std::vector<PageView::Prerender>::iterator PageView::findPrerender(int index, double scale) {
    return std::find_if(m_prerenders.begin(), m_prerenders.end(), [&](const Prerender& p) {
        return p.page == index && p.zoom == m_zoom && p.scale == scale;
    });
}

// Checks without waiting, so a page whose drawing is not finished counts as not ready.
bool PageView::prerenderReady(int index, double scale) {
    auto it = findPrerender(index, scale);
    return it != m_prerenders.end() &&
           it->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Removes the pending entry whatever the outcome. result.get() waits for the worker when this page
// is not finished yet. Problems reach the report only here, on the window's thread. A failed
// drawing gives nullopt, so the caller renders the page itself.
std::optional<QImage> PageView::takePrerendered(int index, double scale) {
    auto it = findPrerender(index, scale);
    if (it == m_prerenders.end())
        return std::nullopt;
    std::future<Prerendered> result = std::move(it->result);
    m_prerenders.erase(it);
    Prerendered drawn;
    try {
        drawn = result.get();
    } catch (const std::exception&) {
        return std::nullopt; // drawn again here, where a fault is shown on the page
    }
    for (const report::ReadProblem& problem : drawn.problems)
        m_report->noteProblem(problem.page, problem.text, problem.notDrawn);
    ++m_prerendered;
    return std::move(drawn.image);
}

// Scrolls not marked programmatic update the current page; for programmatic ones the caller sets
// it.
void PageView::scrollContentsBy(int, int) {
    viewport()->update();
    if (!m_programmaticScroll)
        updateCurrentFromScroll();
}

// The current page is the last page whose top is at or above the view's top, or the next one when
// the view's top already lies in the gap below it. With tops 16 and 128 and 100 px pages, a scroll
// of 120 is below page 0's bottom of 116, so page 1 becomes current.
void PageView::updateCurrentFromScroll() {
    int count = pageCount();
    if (count == 0)
        return;
    double y = verticalScrollBar()->value();
    auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + count, y);
    int page = std::max(0, int(it - m_tops.begin()) - 1);
    if (page + 1 < count && y > pageRect(page).bottom())
        ++page;
    if (page != m_current) {
        m_current = page;
        emit currentPageChanged(page);
    }
}

// Ctrl+wheel zooms by a factor of 1.1 for each 120-unit notch and switches to factor mode: two
// notches up multiply the zoom by 1.21.
void PageView::wheelEvent(QWheelEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        double steps = event->angleDelta().y() / 120.0;
        if (steps != 0)
            setZoom(m_zoom * std::pow(1.1, steps));
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

// Space scrolls by the viewport height less 40 px of overlap, but at least 20 px.
void PageView::scrollScreen(int direction) {
    QScrollBar* bar = verticalScrollBar();
    int step = std::max(20, viewport()->height() - 40);
    bar->setValue(bar->value() + direction * step);
}

void PageView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space &&
        (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::ShiftModifier)) {
        scrollScreen(event->modifiers() == Qt::ShiftModifier ? -1 : 1);
        event->accept();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// Finds the page under a viewport point from the tops and returns -1 in gaps, in margins and
// beside a page. sheetPos receives the point in the page's layout px.
int PageView::pageAt(const QPoint& viewportPos, QPointF* sheetPos) const {
    int count = pageCount();
    if (count == 0)
        return -1;
    QPointF content = viewportPos + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + count, content.y());
    int page = std::max(0, int(it - m_tops.begin()) - 1);
    QRectF r = pageRect(page);
    if (!r.contains(content))
        return -1;
    if (sheetPos)
        *sheetPos = (content - r.topLeft()) / m_zoom;
    return page;
}

// Text boxes are kept per page. Past 64 pages the store is emptied except for the selection's
// page, whose boxes selectedText and drawPage still read. Broken or unreadable pages have no
// boxes. Boxes are sorted into reading order: by top, then into rows of the boxes whose top is
// above the vertical middle of the row's first box, each row sorted left to right. Selection
// indices refer to this order.
const std::vector<report::TextBox>& PageView::textBoxes(int page) {
    auto it = m_textBoxes.find(page);
    if (it != m_textBoxes.end())
        return it->second;
    if (m_textBoxes.size() > 64) // only the pages the mouse went over lately; the selection keeps its own
        for (auto old = m_textBoxes.begin(); old != m_textBoxes.end();)
            old = old->first == m_selectPage ? std::next(old) : m_textBoxes.erase(old);
    std::vector<report::TextBox> boxes;
    if (m_broken[std::size_t(page)].isEmpty()) {
        try {
            boxes = report::pageTextBoxes(*m_report->page(page), m_report->pageCount());
        } catch (const std::exception&) {
        }
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const report::TextBox& a, const report::TextBox& b) {
        return a.rect.top() < b.rect.top();
    });
    for (auto row = boxes.begin(); row != boxes.end();) {
        double middle = row->rect.center().y();
        auto end =
            std::find_if(row, boxes.end(), [&](const report::TextBox& b) { return b.rect.top() >= middle; });
        std::stable_sort(row, end, [](const report::TextBox& a, const report::TextBox& b) {
            return a.rect.left() < b.rect.left();
        });
        row = end;
    }
    return m_textBoxes[page] = std::move(boxes);
}

QPointF PageView::sheetPoint(int page, const QPoint& viewportPos) const {
    QPointF content = viewportPos + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return (content - pageRect(page).topLeft()) / m_zoom;
}

// Picks the box nearest the point, at distance 0 when the point is inside one. Without nearest, a
// point outside every box gives nothing. The position within the box comes from report::cursorAt.
std::optional<PageView::TextPoint> PageView::textPointAt(int page, QPointF at, bool nearest) {
    const auto& boxes = textBoxes(page);
    int best = -1;
    double bestDistance = 0;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const QRectF& r = boxes[i].rect;
        double dx = std::max({r.left() - at.x(), 0.0, at.x() - r.right()});
        double dy = std::max({r.top() - at.y(), 0.0, at.y() - r.bottom()});
        double distance = std::hypot(dx, dy);
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    if (best < 0 || (!nearest && bestDistance > 0))
        return std::nullopt;
    return TextPoint{best, report::cursorAt(boxes[std::size_t(best)], at)};
}

// Gives the character range of this box inside the selection, with anchor and focus put in order
// by TextPoint's comparison. Boxes between the ends take their whole text; the end boxes take text
// from or up to their positions.
std::pair<qsizetype, qsizetype> PageView::selectedRange(int box, const report::TextBox& text) const {
    auto [low, high] = std::minmax(m_anchor, m_focus);
    if (m_selectPage < 0 || box < low.box || box > high.box)
        return {0, 0};
    return {box == low.box ? low.pos : 0, box == high.box ? high.pos : text.text.size()};
}

// Stores the selection and repaints only when it changed. selectionChanged is emitted when
// hasSelection held before or holds now.
void PageView::select(int page, TextPoint anchor, TextPoint focus) {
    bool had = hasSelection();
    bool same = page == m_selectPage && anchor == m_anchor && focus == m_focus;
    m_selectPage = page;
    m_anchor = anchor;
    m_focus = focus;
    if (same)
        return;
    viewport()->update();
    if (had || hasSelection())
        emit selectionChanged();
}

void PageView::clearSelection() {
    if (m_selectPage < 0)
        return;
    bool had = hasSelection();
    m_selectPage = -1;
    m_anchor = m_focus = {};
    viewport()->update();
    if (had)
        emit selectionChanged();
}

// Joins the selected parts of the boxes in reading order, one box to a line. A box without
// character positions gives its whole text.
QString PageView::selectedText() const {
    auto it = m_textBoxes.find(m_selectPage);
    if (!hasSelection() || it == m_textBoxes.end())
        return {};
    QStringList parts;
    for (std::size_t i = 0; i < it->second.size(); ++i) {
        const report::TextBox& box = it->second[i];
        auto [from, to] = selectedRange(int(i), box);
        if (from < to)
            parts.append(box.chars.empty() ? box.text : box.text.mid(from, to - from));
    }
    return parts.join(u'\n');
}

// Over text, or while selecting, the cursor is an I-beam; elsewhere it is the hand, closed while
// panning.
void PageView::updateCursor(const QPoint& viewportPos) {
    if (m_drag == Drag::Pan) {
        viewport()->setCursor(Qt::ClosedHandCursor);
        return;
    }
    QPointF at;
    int page = pageAt(viewportPos, &at);
    bool overText = false;
    if (page >= 0)
        for (const auto& box : textBoxes(page))
            overText = overText || box.rect.contains(at);
    viewport()->setCursor(overText || m_drag == Drag::Select ? Qt::IBeamCursor : Qt::OpenHandCursor);
}

// The hand tool: a drag that starts on a memo's text selects characters, any other drag moves the pages.
void PageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    QPoint pos = event->position().toPoint();
    QPointF at;
    int page = pageAt(pos, &at);
    m_dragFrom = pos;
    // A press within the double-click interval and the drag distance of the last double click
    // counts as a triple click and selects the whole box.
    const bool third =
        m_doubleClicked &&
        event->timestamp() - m_doubleClickTime <= quint64(QApplication::doubleClickInterval()) &&
        (pos - m_doubleClickAt).manhattanLength() <= QApplication::startDragDistance();
    m_doubleClicked = false;
    std::optional<TextPoint> over = page >= 0 ? textPointAt(page, at, false) : std::nullopt;
    if (third && over) {
        const auto& box = textBoxes(page)[std::size_t(over->box)];
        select(page, {over->box, 0}, {over->box, box.text.size()});
        // A triple click starts no drag, so moving the mouse afterwards keeps the whole box
        // selected.
        m_drag = Drag::None;
    } else if ((event->modifiers() & Qt::ShiftModifier) && m_selectPage >= 0) {
        // Shift+click moves the selection's end, on the page of the selection.
        if (std::optional<TextPoint> to = textPointAt(m_selectPage, sheetPoint(m_selectPage, pos), true))
            select(m_selectPage, m_anchor, *to);
        m_drag = Drag::Select;
    } else if (over) {
        select(page, *over, *over);
        m_drag = Drag::Select;
    } else {
        // Panning takes the scroll position at the press; each move sets the bars to it minus the
        // distance moved.
        m_drag = Drag::Pan;
        m_scrollFrom = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        clearSelection();
    }
    updateCursor(pos);
    event->accept();
}

void PageView::mouseMoveEvent(QMouseEvent* event) {
    QPoint pos = event->position().toPoint();
    if (m_drag == Drag::Pan) {
        QPoint moved = pos - m_dragFrom;
        horizontalScrollBar()->setValue(m_scrollFrom.x() - moved.x());
        verticalScrollBar()->setValue(m_scrollFrom.y() - moved.y());
    } else if (m_drag == Drag::Select && m_selectPage >= 0) {
        // While selecting, the nearest box on the selection's page takes the focus, so dragging
        // past the text still extends the selection.
        if (std::optional<TextPoint> to = textPointAt(m_selectPage, sheetPoint(m_selectPage, pos), true))
            select(m_selectPage, m_anchor, *to);
    }
    updateCursor(pos);
    event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::None;
    updateCursor(event->position().toPoint());
    event->accept();
}

// Selects the word under the point with report::wordAround, or the whole box when no character is
// hit. Time and place are recorded for the triple-click test in mousePressEvent.
void PageView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    QPoint pos = event->position().toPoint();
    QPointF at;
    int page = pageAt(pos, &at);
    std::optional<TextPoint> over = page >= 0 ? textPointAt(page, at, false) : std::nullopt;
    m_drag = Drag::None;
    if (!over)
        return;
    const auto& box = textBoxes(page)[std::size_t(over->box)];
    qsizetype under = report::charAt(box, at);
    auto [from, to] =
        under < 0 ? std::pair<qsizetype, qsizetype>(0, box.text.size()) : report::wordAround(box.text, under);
    select(page, {over->box, from}, {over->box, to});
    m_doubleClicked = true;
    m_doubleClickTime = event->timestamp();
    m_doubleClickAt = pos;
}

void PageView::contextMenuEvent(QContextMenuEvent* event) {
    emit contextMenuWanted(event->globalPos());
    event->accept();
}

double PageView::deviceScale() const {
    return std::max(1.0, viewport()->devicePixelRatioF());
}

void PageView::forgetDrawings() {
    m_drawings.clear();
    m_drawingBytes = 0;
}

// Moves a found drawing to the front, so the list stays in most-recently-used order and trimming
// drops from the back.
const QImage* PageView::drawing(int index) {
    for (auto it = m_drawings.begin(); it != m_drawings.end(); ++it)
        if (it->page == index) {
            m_drawings.splice(m_drawings.begin(), m_drawings, it);
            return &m_drawings.front().image;
        }
    return nullptr;
}

// Draws the page's shadow and blank sheet, then its content. A page small enough comes from the
// kept drawings, from a finished pre-render or from a fresh render at device pixels, and the new
// image is kept. A larger page is rendered straight into the painter, clipped to the exposed part.
// An exception marks the page broken until setReport or pagesChanged clears it, and its message is
// drawn in place of the content. Hits and the selection are drawn over the sheet in every case.
void PageView::drawPage(QPainter& painter, int index, const QRectF& target, const QRect& exposed,
                        bool mayRender) {
    QString& broken = m_broken[std::size_t(index)];
    painter.fillRect(target.translated(3, 3), QColor(0, 0, 0, 60));
    painter.fillRect(target, Qt::white);
    // Over the paint's time budget only what is drawn already shows; the rest follows in the next paint.
    if (broken.isEmpty() && !mayRender && !drawing(index) && !prerenderReady(index, deviceScale())) {
        // Queues another paint, so the page skipped here is drawn in a later event.
        QTimer::singleShot(0, viewport(), qOverload<>(&QWidget::update));
        return;
    }
    try {
        if (broken.isEmpty()) {
            double scale = deviceScale();
            QSizeF pixels = target.size() * scale;
            if (pixels.width() * pixels.height() <= double(kMaxDrawingPixels)) {
                const QImage* image = drawing(index);
                if (!image) {
                    QImage drawn;
                    if (std::optional<QImage> ready = takePrerendered(index, scale)) {
                        drawn = std::move(*ready);
                    } else {
                        auto page = m_report->page(index);
                        report::RenderContext context{
                            m_report.get(), m_report->pageCount(), {}, report::RenderTarget::Preview};
                        drawn = report::renderPageImage(*page, 96 * m_zoom * scale, context);
                    }
                    drawn.setDevicePixelRatio(scale);
                    ++m_rendered;
                    m_drawingBytes += std::size_t(drawn.sizeInBytes());
                    m_drawings.push_front({index, std::move(drawn)});
                    // Trims from the back but keeps the image just drawn, even when that image
                    // alone exceeds the byte limit.
                    while (m_drawings.size() > 1 &&
                           (m_drawings.size() > kMaxDrawings || m_drawingBytes > kMaxDrawingBytes)) {
                        m_drawingBytes -= std::size_t(m_drawings.back().image.sizeInBytes());
                        m_drawings.pop_back();
                    }
                    image = &m_drawings.front().image;
                }
                painter.drawImage(target.topLeft(), *image);
            } else {
                auto page = m_report->page(index);
                report::RenderContext context{
                    m_report.get(), m_report->pageCount(), {}, report::RenderTarget::Preview};
                painter.save();
                painter.setClipRect(target.intersected(QRectF(exposed)));
                painter.translate(target.topLeft());
                painter.scale(m_zoom, m_zoom);
                painter.setRenderHint(QPainter::TextAntialiasing);
                report::renderPage(painter, *page, context);
                painter.restore();
                ++m_rendered;
            }
        }
    } catch (const std::exception& e) {
        broken = brokenText(e);
    }
    if (!broken.isEmpty()) {
        painter.save();
        painter.setPen(QColor(0xB0, 0x20, 0x20));
        painter.drawText(target.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, broken);
        painter.restore();
    }
    auto onSheet = [&](const QRectF& r) {
        return QRectF(target.topLeft() + r.topLeft() * m_zoom, r.size() * m_zoom);
    };
    // Hits are sorted by page, so a binary search finds this page's first hit. Match rectangles
    // are computed on first use and kept; when that fails, the hit's own rectangle is used
    // instead.
    auto first = std::lower_bound(m_hits.begin(), m_hits.end(), index,
                                  [](const report::SearchHit& hit, int page) { return hit.page < page; });
    for (auto it = first; it != m_hits.end() && it->page == index; ++it) {
        std::size_t h = std::size_t(it - m_hits.begin());
        if (m_hitRects[h].isEmpty()) {
            try {
                m_hitRects[h] = report::matchRects(*m_report->page(index), *it, m_report->pageCount());
            } catch (const std::exception&) {
                m_hitRects[h] = {it->rect};
            }
        }
        bool current = int(h) == m_currentHit;
        painter.setPen(QPen(current ? QColor(230, 90, 0) : QColor(220, 170, 0), current ? 2 : 1));
        for (const QRectF& part : m_hitRects[h]) {
            painter.fillRect(onSheet(part), current ? QColor(255, 120, 0, 110) : QColor(255, 210, 0, 110));
            if (current)
                painter.drawRect(onSheet(part));
        }
    }
    if (index == m_selectPage && hasSelection()) {
        const auto& boxes = textBoxes(index);
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            auto [from, to] = selectedRange(int(i), boxes[i]);
            for (const QRectF& part : report::rangeRects(boxes[i], from, to))
                painter.fillRect(onSheet(part), QColor(0x33, 0x88, 0xFF, 90));
        }
    }
}

// Fills the exposed area, then draws only the pages that overlap it. Pages reached after the 40 ms
// budget is spent show blank and are drawn in a later paint. After the first paint that drew a
// page, finished pre-render entries and finished threads are discarded, indexing starts and
// firstPagePainted is emitted from the event loop.
void PageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    QRect exposed = event->rect();
    painter.fillRect(exposed, QColor(0x70, 0x74, 0x78));
    int count = pageCount();
    if (count == 0) {
        painter.setPen(Qt::white);
        painter.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("没有可显示的页面"));
        return;
    }
    QPointF scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    // QRect's bottom is inclusive, hence the added pixel.
    double top = scroll.y() + exposed.top(), bottom = scroll.y() + exposed.bottom() + 1;
    auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + count, top);
    int first = std::max(0, int(it - m_tops.begin()) - 1);
    QElapsedTimer clock;
    clock.start();
    bool drewAny = false;
    for (int i = first; i < count && m_tops[std::size_t(i)] < bottom; ++i) {
        QRectF target = pageRect(i).translated(-scroll);
        if (target.bottom() < exposed.top())
            continue;
        drawPage(painter, i, target, exposed, clock.elapsed() < kPaintBudgetMs);
        drewAny = true;
    }
    if (!m_firstPainted && drewAny) {
        m_firstPainted = true;
        // Drawings at a zoom the showing went past are not needed; one still under way ends with the view.
        std::erase_if(m_prerenders, [](const Prerender& p) {
            return p.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        std::erase_if(m_prerenderThreads, [](const std::future<void>& thread) {
            return thread.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        if (!indexingDone())
            m_indexer.start();
        QTimer::singleShot(0, this, &PageView::firstPagePainted);
    }
}

} // namespace preview
