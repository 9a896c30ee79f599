/*
 * Searches the report's pages for text and builds its outline as a tree model. findText walks each
 * page's objects depth-first in drawing order, placing each one on the sheet by adding its offset
 * to its parent's top-left corner, starting from the page margins. Memos are matched by the text
 * they draw, barcodes by their data. Once the hit limit is reached, a shared flag ends the walk
 * and the page loop.
 */
#include "report/ReportSearch.h"

#include "report/PreparedReport.h"
#include "report/ReportRenderer.h"

#include <QStandardItemModel>
#include <functional>

namespace report {

namespace {

// Each node gets its whole subtree before it is appended to its parent.
void addItems(QStandardItem* parent, const std::vector<OutlineItem>& items) {
    for (const auto& item : items) {
        auto* node = new QStandardItem(item.text);
        node->setEditable(false);
        node->setData(item.page, OutlinePageRole);
        node->setData(item.top, OutlineTopRole);
        addItems(node, item.children);
        parent->appendRow(node);
    }
}

} // namespace

std::vector<SearchHit> findText(const PreparedReport& report, const QString& needle,
                                const SearchOptions& options) {
    std::vector<SearchHit> hits;
    if (needle.isEmpty())
        return hits;
    Qt::CaseSensitivity cs = options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // A toPage past the last page is clamped; any negative toPage searches to the end.
    int end = options.toPage < 0 ? report.pageCount() : std::min(options.toPage, report.pageCount());
    RenderContext shown;
    shown.report = &report;
    shown.totalPages = report.pageCount();
    // A negative fromPage starts at the first page; a fromPage at or past `end` searches nothing.
    for (int i = std::max(0, options.fromPage); i < end; ++i) {
        auto page = report.page(i);
        bool full = false;
        std::function<void(const std::vector<ReportObject>&, QPointF)> walk =
            [&](const std::vector<ReportObject>& objects, QPointF origin) {
                for (const auto& o : objects) {
                    // An invisible or unknown object is skipped together with its children.
                    if (full || !o.visible || o.kind == ObjectKind::Unknown)
                        continue;
                    QRectF rect(origin.x() + o.left, origin.y() + o.top, o.width, o.height);
                    bool searchable = o.kind == ObjectKind::Memo || o.kind == ObjectKind::Barcode ||
                                      o.kind == ObjectKind::Barcode2D;
                    // A memo is found by the text it draws (its page numbers filled in), as copy gives it.
                    const QString text = o.kind == ObjectKind::Memo ? drawnText(o, shown) : o.text;
                    // Only the first match in an object is recorded.
                    qsizetype at = searchable ? text.indexOf(needle, 0, cs) : -1;
                    if (at >= 0) {
                        hits.push_back({i, o.name, text, rect, int(at), int(needle.size())});
                        // A negative maxHits never stops the search.
                        if (options.maxHits >= 0 && int(hits.size()) >= options.maxHits) {
                            full = true;
                            return;
                        }
                    }
                    // Children are searched even under objects that are not searchable, placed
                    // relative to this object's top-left corner.
                    walk(o.children, rect.topLeft());
                }
            };
        walk(page->objects, QPointF(page->leftMargin * kPxPerMm, page->topMargin * kPxPerMm));
        if (full)
            break;
    }
    return hits;
}

std::unique_ptr<QStandardItemModel> outlineModel(const PreparedReport& report) {
    auto model = std::make_unique<QStandardItemModel>();
    addItems(model->invisibleRootItem(), report.outline());
    return model;
}

} // namespace report
