#pragma once
// The report engine's operations under the names the viewer uses: a report whose preview pages are loaded
// from a prepared-report file.

#include "report/PreparedReport.h"

#include "rtl/Component.h"

#include "rtl/RtlTypes.h"
#include <filesystem>
#include <future>
#include <memory>

namespace report {

// A prepared-report file read on a thread of its own while the program sets up its window; the pages take
// it over in LoadFromFile, so the file is read once. The thread never outlives the object. A stop signal
// may reach the thread: it ends the program from there as from any other (the thread writes nothing).
class TfrxBackgroundLoad {
public:
    // `fileName` is GBK, as LoadFromFile takes it.
    explicit TfrxBackgroundLoad(rtl::AnsiString fileName);
    // The file named natively, as the program has it.
    explicit TfrxBackgroundLoad(std::filesystem::path file);
    ~TfrxBackgroundLoad();
    TfrxBackgroundLoad(const TfrxBackgroundLoad&) = delete;
    TfrxBackgroundLoad& operator=(const TfrxBackgroundLoad&) = delete;

    // The file being read; empty for a GBK name the file layer refuses (nothing loads it).
    const std::filesystem::path& Path() const { return m_path; }
    // True until Take.
    bool Pending() const { return m_result.valid(); }
    // Waits for the read; the report, or what reading it threw, thrown here. Once.
    std::shared_ptr<PreparedReport> Take();

private:
    std::filesystem::path m_path;
    std::future<std::shared_ptr<PreparedReport>> m_result;
};

class TfrxPreviewPages {
public:
    // Replaces the pages with those of the file. A missing file (or a folder) raises rtl::EFOpenError only
    // when `exceptionIfNotFound`; otherwise the pages are left empty and false comes back. A file that is not
    // a readable prepared report raises EReportError and leaves the pages empty. `fileName` is GBK; '\' and
    // '/' both separate folders.
    bool LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound = true);
    // The same, taking over `preloaded` when it read this very file: the checks and errors are those above,
    // what reading the file threw is thrown here. Another file is read here as above.
    bool LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound,
                      TfrxBackgroundLoad* preloaded);
    // Both for a file named natively: any name the system has, a '\' part of a name. Errors name it by its
    // GBK text.
    bool LoadFromFile(const std::filesystem::path& file, bool exceptionIfNotFound = true,
                      TfrxBackgroundLoad* preloaded = nullptr);
    // Saves the pages as a plain .fp3 file through the file layer (atomically). Throws rtl::EFCreateError
    // when the file cannot be created and rtl::EInOutError when writing it fails.
    void SaveToFile(const rtl::AnsiString& fileName) const;
    void Clear() {
        m_report.reset();
        m_fileName.clear();
        m_path.clear();
    }
    // The file the pages were loaded from, empty when none: GBK, as a host gave it; for a file named
    // natively its GBK text, for showing only (a character GBK lacks is '?').
    const rtl::AnsiString& FileName() const { return m_fileName; }
    // The same file named natively, the name to open or write beside it by.
    const std::filesystem::path& Path() const { return m_path; }

    int Count() const { return m_report ? m_report->pageCount() : 0; }
    std::shared_ptr<const Page> GetPage(int index) const {
        return m_report ? m_report->page(index) : nullptr;
    }
    // The loaded file, null when nothing is loaded.
    const std::shared_ptr<PreparedReport>& Report() const { return m_report; }

private:
    std::shared_ptr<PreparedReport> m_report;
    rtl::AnsiString m_fileName;
    std::filesystem::path m_path;
};

// The preview window's buttons, as the report's preview options name them.
enum TfrxPreviewButton : unsigned {
    pbPrint = 1u << 0,
    pbLoad = 1u << 1,
    pbSave = 1u << 2,
    pbExport = 1u << 3,
    pbZoom = 1u << 4,
    pbFind = 1u << 5,
    pbOutline = 1u << 6,
    pbPageSetup = 1u << 7,
    pbTools = 1u << 8,
    pbEdit = 1u << 9,
    pbNavigator = 1u << 10,
    pbExportQuick = 1u << 11,
};
constexpr unsigned AllPreviewButtons = (1u << 12) - 1;

struct TfrxPreviewOptions {
    unsigned Buttons = AllPreviewButtons;
    double Zoom = 1.0; // 1.0 = 100 %
    bool Modal = true;
    bool Maximized = true;
};

// The report component a form carries: its preview pages, preview options and the version of the engine
// that saved its design. Showing the pages is the preview's work (preview::ShowPreparedReport).
class TfrxReport : public rtl::TComponent {
public:
    explicit TfrxReport(rtl::TComponent* owner = nullptr)
        : rtl::TComponent(owner), PreviewPages(&m_previewPages) {}

    TfrxPreviewPages* const PreviewPages;
    TfrxPreviewOptions PreviewOptions;
    std::string EngineVersion; // as stored with the design, e.g. "5.4.6"

private:
    TfrxPreviewPages m_previewPages;
};

} // namespace report
