#pragma once
// A search over every page run a slice of pages at a time, so that the caller shows progress, keeps its
// window answering and can stop at any slice; the preview's find and find-as-you-type share it.

#include "report/ReportSearch.h"

#include <memory>
#include <vector>

namespace report {

class SliceSearch {
public:
    static constexpr int kSlicePages = 200;
    static constexpr int kMaxHits = 100000;

    SliceSearch(std::shared_ptr<const PreparedReport> report, QString needle, bool caseSensitive,
                int maxHits = kMaxHits);

    // Searches the next slice; false once every page is searched or the hit limit is reached.
    bool step();
    // Runs to the end; `progress(pagesSearched, pageCount)` after each slice, false stops.
    template <class Progress> void run(Progress&& progress) {
        while (step())
            if (!progress(m_next, pageCount()))
                return;
    }

    bool done() const { return m_next >= pageCount() || full(); }
    bool full() const { return int(m_hits.size()) >= m_maxHits; }
    int pagesSearched() const { return m_next; }
    int pageCount() const;
    const QString& needle() const { return m_needle; }
    bool caseSensitive() const { return m_caseSensitive; }
    std::vector<SearchHit>& hits() { return m_hits; }

private:
    std::shared_ptr<const PreparedReport> m_report;
    QString m_needle;
    bool m_caseSensitive;
    int m_maxHits;
    int m_next = 0;
    std::vector<SearchHit> m_hits;
};

} // namespace report
