// The real program's export draws every page exactly as it would with the system's full font
// configuration: the bundled labels, and one of bold and italic text in several scripts and symbols, where
// the rules it leaves out (synthetic bold and italic, fallback orders) would show first.
#include "testsupport/SystemFonts.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using testsupport::ReadWholeFile;
using testsupport::RunProcess;
using testsupport::ScopedEnv;
using testsupport::SortedNames;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

namespace {

std::string memo(int top, const char* font, int style, const char* text) {
    const bool latin = font[0] >= 'A' && font[0] <= 'Z';
    return "<TfrxMemoView Name=\"M" + std::to_string(top) + "\" Left=\"4\" Top=\"" + std::to_string(top) +
           "\" Width=\"740\" Height=\"26\" Font.Name=\"" + font + "\" Font.Height=\"-16\" Font.Style=\"" +
           std::to_string(style) + "\" Font.Charset=\"" + (latin ? "1" : "134") + "\" Text=\"" + text +
           "\"/>";
}

std::string scriptsLabel() {
    std::string page = "<TfrxReportPage PaperWidth=\"210\" PaperHeight=\"160\">";
    int top = 4;
    for (const char* font : {"宋体", "Arial", "Times New Roman", "Courier New", "没有这种字体"})
        for (int style : {0, 1, 2, 3}) {
            page += memo(top, font, style, "暖白橡木 Oak 18mm ★①℃±Ω№ → Ελληνικά Кириллица");
            top += 26;
        }
    page += memo(top, "Arial", 0, "ไทย العربية हिन्दी 한국어 日本語のかな ✓✗☎");
    return "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>" +
           page + "</TfrxReportPage></previewpages></preparedreport>";
}

// Every page of `label` as PNG files at 150 dpi, in a folder of their own; the names and bytes.
std::vector<std::pair<std::string, std::string>> exportAll(const std::filesystem::path& label,
                                                           const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto run = RunProcess(
        {VELTRIN_EXE, "--export", "png", "--dpi", "150", label.string(), (folder / "page.png").string()});
    EXPECT_EQ(run.status, 0) << label << '\n' << run.err;
    std::vector<std::pair<std::string, std::string>> pages;
    for (const std::string& name : SortedNames(folder))
        pages.emplace_back(name, ReadWholeFile(folder / name));
    return pages;
}

} // namespace

TEST(ExportFontsProgram, PagesAreTheSameAsWithTheFullFontConfiguration) {
    QUORL_REQUIRE_SYSTEM_FONTS();
    const testsupport::SystemFontsOnly systemFonts;
    const TempDir& work = systemFonts.folder();
    WriteWholeFile(work.path() / "scripts.fp3", scriptsLabel());
    std::vector<std::filesystem::path> labels = {work.path() / "scripts.fp3"};
    for (const char* name : {"a-single-label.fp3", "b-three-labels.fp3", "c-picture-cache-gbk.fp3",
                             "customers-list.fp3", "d-comma-decimals.fp3", "grouped-report.fp3"})
        labels.push_back(testsupport::TestDataFile(name));
    int compared = 0;
    for (const auto& label : labels) {
        SCOPED_TRACE(label.filename().string());
        const auto lean = exportAll(label, work.path() / label.stem() / "lean");
        std::vector<std::pair<std::string, std::string>> full;
        {
            // A configuration named by the user is used as it is: here the system's own, in full.
            ScopedEnv own("FONTCONFIG_FILE", testsupport::kSystemFontConfiguration);
            full = exportAll(label, work.path() / label.stem() / "full");
        }
        ASSERT_FALSE(lean.empty());
        ASSERT_EQ(lean.size(), full.size());
        for (std::size_t i = 0; i < lean.size(); ++i) {
            EXPECT_EQ(lean[i].first, full[i].first);
            EXPECT_TRUE(lean[i].second == full[i].second) << lean[i].first << " differs";
            ++compared;
        }
    }
    EXPECT_GE(compared, int(labels.size()));
}
