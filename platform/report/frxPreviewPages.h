#pragma once
// The report engine's operations under the names the viewer uses: a report whose preview pages are loaded
// from a prepared-report file.

#include "PreparedReport.h"

#include <RtlTypes.h>
#include <memory>

namespace report {

class TfrxPreviewPages {
public:
    // Replaces the pages with those of the file. A missing file raises rtl::EFOpenError only when
    // `exceptionIfNotFound`; otherwise the pages are left empty and false comes back. A file that is not a
    // readable prepared report raises EReportError and leaves the pages empty. `fileName` is GBK; '\' and '/'
    // both separate folders.
    bool LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound = true);
    // Saves the pages as a plain .fp3 file (atomically). Throws rtl::EFCreateError.
    void SaveToFile(const rtl::AnsiString& fileName) const;
    void Clear() { m_report.reset(); }

    int Count() const { return m_report ? m_report->pageCount() : 0; }
    std::shared_ptr<const Page> GetPage(int index) const {
        return m_report ? m_report->page(index) : nullptr;
    }
    // The loaded file, null when nothing is loaded.
    const std::shared_ptr<PreparedReport>& Report() const { return m_report; }

private:
    std::shared_ptr<PreparedReport> m_report;
};

class TfrxReport {
public:
    TfrxReport() : PreviewPages(&m_previewPages) {}
    TfrxReport(const TfrxReport&) = delete;
    TfrxReport& operator=(const TfrxReport&) = delete;

    TfrxPreviewPages* const PreviewPages;

private:
    TfrxPreviewPages m_previewPages;
};

// The native path of a GBK file name with either separator.
std::filesystem::path nativeReportPath(const rtl::AnsiString& fileName);

} // namespace report
