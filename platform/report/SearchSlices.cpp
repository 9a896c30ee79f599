/*
 * Runs findText over kSlicePages pages per step, appending the hits and advancing m_next. Each
 * slice is given only the hits still allowed, so the total stays within m_maxHits. Without a
 * report or needle, pageCount is zero and the search is done at once.
 */
#include "report/SearchSlices.h"

#include "report/PreparedReport.h"

namespace report {

SliceSearch::SliceSearch(std::shared_ptr<const PreparedReport> report, QString needle, bool caseSensitive,
                         int maxHits)
    : m_report(std::move(report)), m_needle(std::move(needle)), m_caseSensitive(caseSensitive),
      m_maxHits(maxHits) {}

int SliceSearch::pageCount() const {
    return m_report && !m_needle.isEmpty() ? m_report->pageCount() : 0;
}

bool SliceSearch::step() {
    if (done())
        return false;
    SearchOptions options;
    options.caseSensitive = m_caseSensitive;
    options.fromPage = m_next;
    options.toPage = m_next + kSlicePages;
    options.maxHits = m_maxHits - int(m_hits.size());
    auto slice = findText(*m_report, m_needle, options);
    m_hits.insert(m_hits.end(), std::make_move_iterator(slice.begin()), std::make_move_iterator(slice.end()));
    // Clamped so that pagesSearched never exceeds pageCount.
    m_next = std::min(pageCount(), m_next + kSlicePages);
    return true;
}

} // namespace report
