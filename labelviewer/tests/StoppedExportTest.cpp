// The real program, started and stopped from outside: a stop signal in the middle of a long export, kill -9,
// what the image library would say of a damaged picture, and its window on a label GBK cannot name.
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testsupport::BackgroundProcess;
using testsupport::ReadWholeFile;
using testsupport::SortedNames;
using testsupport::TempDir;
using testsupport::WriteWholeFile;

namespace {

// The hidden temporaries of the file layer in a folder.
int temporaries(const std::filesystem::path& dir) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        n += name.rfind(".~", 0) == 0;
    }
    return n;
}

// A label of many pages, each with a few lines of text: exported as images at print resolution it takes
// far longer than a test needs to see it under way.
std::string longLabel(int pages) {
    std::string label =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>";
    for (int i = 1; i <= pages; ++i)
        label += "<TfrxReportPage PaperWidth=\"80\" PaperHeight=\"60\"><TfrxMemoView Name=\"M\" Left=\"10\" "
                 "Top=\"10\" Width=\"250\" Height=\"150\" Text=\"第 " +
                 std::to_string(i) + " 张 暖白橡木 18mm&#13;&#10;封边 1.0 毫米\"/></TfrxReportPage>";
    return label + "</previewpages></preparedreport>";
}

// A folder only its owner may enter, as the toolkit wants its runtime folder.
std::string privateFolder(const TempDir& dir) {
    const auto folder = dir.path() / "runtime";
    std::filesystem::create_directory(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return folder.string();
}

// Runs the real program with its standard output and error kept in files; a private runtime folder keeps
// the toolkit's remark about a missing one off standard error.
struct Veltrin {
    TempDir work;
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", privateFolder(work).c_str()};
    testsupport::ScopedEnv cache{"XDG_CACHE_HOME", (work.path() / "cache").c_str()};

    std::unique_ptr<BackgroundProcess> start(const std::vector<std::string>& args) {
        std::vector<std::string> argv{VELTRIN_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<BackgroundProcess>(argv, work.path() / "out.txt", work.path() / "err.txt");
    }
    std::string err() const { return ReadWholeFile(work.path() / "err.txt"); }
};

} // namespace

// SIGTERM, SIGINT and SIGHUP in the middle of a long image export: the program ends with 128 + the signal
// and says so in Chinese; the pages it was writing are gone and the old ones are as they were.
TEST(StoppedExport, AStopSignalLeavesTheOldPagesAndNoTemporaries) {
    Veltrin veltrin;
    const auto label = veltrin.work.path() / "long.fp3";
    WriteWholeFile(label, longLabel(3000));
    for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        const auto out = veltrin.work.path() / name;
        std::filesystem::create_directory(out);
        WriteWholeFile(out / "page_1.png", "old page one");
        WriteWholeFile(out / "page_2.png", std::string("old\0page two", 12));
        auto run =
            veltrin.start({"--export", "png", "--dpi", "300", label.string(), (out / "page.png").string()});
        // Under way: the temporaries of a few pages are on disk.
        ASSERT_TRUE(run->waitFor([&] { return temporaries(out) >= 3; })) << veltrin.err();
        EXPECT_EQ(run->stop(sig), 128 + sig);
        EXPECT_EQ(veltrin.err(), std::string("Veltrin：收到 ") + name +
                                     "，已停止；写到一半的临时文件已删除，原有文件没有改动。\n");
        EXPECT_EQ(SortedNames(out), (std::vector<std::string>{"page_1.png", "page_2.png"}));
        EXPECT_EQ(ReadWholeFile(out / "page_1.png"), "old page one");
        EXPECT_EQ(ReadWholeFile(out / "page_2.png"), std::string("old\0page two", 12));
    }
    EXPECT_EQ(ReadWholeFile(label), longLabel(3000));
}

// kill -9 leaves no chance to clean up: at most one hidden temporary per page it had begun, the old pages
// intact; the next export of those pages takes every one of them away.
TEST(StoppedExport, AfterKillTheNextExportRemovesWhatWasLeft) {
    Veltrin veltrin;
    const auto label = veltrin.work.path() / "long.fp3";
    WriteWholeFile(label, longLabel(3000));
    const auto out = veltrin.work.path() / "out";
    std::filesystem::create_directory(out);
    WriteWholeFile(out / "page_1.png", "old page one");
    auto run =
        veltrin.start({"--export", "png", "--dpi", "300", label.string(), (out / "page.png").string()});
    ASSERT_TRUE(run->waitFor([&] { return temporaries(out) >= 3; })) << veltrin.err();
    EXPECT_EQ(run->stop(SIGKILL), 128 + SIGKILL);
    // Each page begun has its temporary under a fixed name of its own; the export goes page by page, so
    // they are the first pages.
    const int begun = temporaries(out);
    EXPECT_GE(begun, 3);
    EXPECT_EQ(ReadWholeFile(out / "page_1.png"), "old page one");
    auto again = veltrin.start({"--export", "png", "--dpi", "50", "--pages", "1-" + std::to_string(begun),
                                label.string(), (out / "page.png").string()});
    EXPECT_EQ(again->wait(), 0) << veltrin.err();
    EXPECT_EQ(temporaries(out), 0) << ::testing::PrintToString(SortedNames(out));
    EXPECT_EQ(int(SortedNames(out).size()), begun);
    EXPECT_NE(ReadWholeFile(out / "page_1.png"), "old page one");
}

// Two exports of the same pages at once: the later one waits for the earlier, so both finish and the pages
// are all of one run (each draws at its own resolution), with no temporary left. Several rounds, as the
// two meet at different points each time.
TEST(StoppedExport, TwoExportsOfTheSameSetAtOnceBothFinish) {
    Veltrin veltrin;
    const auto label = veltrin.work.path() / "labels.fp3";
    WriteWholeFile(label, longLabel(60));
    const auto out = veltrin.work.path() / "out";
    std::filesystem::create_directory(out);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::unique_ptr<BackgroundProcess> runs[2];
        for (int i = 0; i < 2; ++i) {
            const auto log = veltrin.work.path() / ("err" + std::to_string(i) + ".txt");
            runs[i] = std::make_unique<BackgroundProcess>(
                std::vector<std::string>{VELTRIN_EXE, "--export", "png", "--dpi", i ? "40" : "30",
                                         label.string(), (out / "page.png").string()},
                veltrin.work.path() / "out.txt", log);
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(runs[i]->wait(), 0)
                << ReadWholeFile(veltrin.work.path() / ("err" + std::to_string(i) + ".txt"));
        EXPECT_EQ(temporaries(out), 0);
        const std::vector<std::string> pages = SortedNames(out);
        ASSERT_EQ(pages.size(), 60u);
        std::set<int> widths;
        for (const std::string& page : pages)
            widths.insert(QImage(QString::fromStdString((out / page).string())).width());
        EXPECT_EQ(widths.size(), 1u) << "pages of both runs";
        EXPECT_FALSE(widths.count(0)) << "a page that is not a picture";
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // they add to every allocation
// An export of many small pages costs a small, fixed amount of memory per file, whatever their number: the
// files are named as they come, and the set keeps of each only what its commit needs.
TEST(StoppedExport, MemoryPerOutputStaysSmall) {
    Veltrin veltrin;
    const testsupport::TempDir fast("quorl", testsupport::FastTempBase());
    long peakKb[2] = {};
    const int counts[2] = {4000, 24000};
    for (int i = 0; i < 2; ++i) {
        std::string label = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport>"
                            "<previewpages>";
        for (int page = 0; page < counts[i]; ++page)
            label += "<TfrxReportPage PaperWidth=\"5\" PaperHeight=\"5\"/>";
        WriteWholeFile(fast.path() / "small.fp3", label + "</previewpages></preparedreport>");
        const auto out = fast.path() / ("out" + std::to_string(i));
        std::filesystem::create_directory(out);
        const testsupport::ProcessResult r =
            testsupport::RunProcess({VELTRIN_EXE, "--export", "png", "--dpi", "10",
                                     (fast.path() / "small.fp3").string(), (out / "p.png").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(SortedNames(out).size(), std::size_t(counts[i]));
        peakKb[i] = r.peakKb;
        std::filesystem::remove_all(out);
    }
    const double perOutput = double(peakKb[1] - peakKb[0]) * 1024 / (counts[1] - counts[0]);
    EXPECT_LT(perOutput, 512) << peakKb[0] << " KiB at " << counts[0] << ", " << peakKb[1] << " KiB at "
                              << counts[1];
}
#endif

// A damaged picture is our Chinese warning with the image library's reason after it, and nothing else on
// standard error: the library's own English lines do not get there.
TEST(StoppedExport, DamagedPicturesAreOnlyOurWarnings) {
    Veltrin veltrin;
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::red);
    auto encoded = [&](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        photo.save(&buffer, format);
        return bytes;
    };
    const QByteArray png = encoded("PNG"), jpeg = encoded("JPEG");
    QByteArray badCrc = png;
    badCrc[badCrc.indexOf("IDAT") + 8] = char(badCrc[badCrc.indexOf("IDAT") + 8] ^ 0x55);
    QByteArray badChunk = png.left(png.size() / 2) + QByteArray(40, '\0');
    QByteArray badJpeg = jpeg.left(jpeg.indexOf("\xFF\xDA"));
    const QByteArray pictures[] = {badCrc, badChunk, badJpeg, png};
    std::string label =
        "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?><preparedreport><previewpages>"
        "<TfrxReportPage PaperWidth=\"80\" PaperHeight=\"60\">";
    for (int i = 1; i <= 4; ++i)
        label += "<TfrxPictureView Name=\"P" + std::to_string(i) + "\" Left=\"" + std::to_string(i * 60) +
                 "\" Width=\"50\" Height=\"50\" ImageIndex=\"" + std::to_string(i) + "\"/>";
    label += "</TfrxReportPage></previewpages><picturecache>";
    for (const QByteArray& p : pictures)
        label += "<item stream=\"" + p.toHex().toStdString() + "\"/>";
    label += "</picturecache></preparedreport>";
    WriteWholeFile(veltrin.work.path() / "damaged.fp3", label);
    auto run = veltrin.start({"--export", "pdf", (veltrin.work.path() / "damaged.fp3").string(),
                              (veltrin.work.path() / "d.pdf").string()});
    EXPECT_EQ(run->wait(), 3);
    std::istringstream lines(veltrin.err());
    std::vector<std::string> warned;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_EQ(line.rfind("警告：第 1 页：图片缓存第 ", 0), 0u) << line;
        warned.push_back(line);
    }
    ASSERT_EQ(warned.size(), 3u) << veltrin.err();
    // The library's reason follows our words, for support.
    EXPECT_NE(warned[0].find("对象 P1 的图片未画出（IDAT"), std::string::npos) << warned[0];
    EXPECT_NE(warned[1].find("对象 P2 的图片未画出（"), std::string::npos) << warned[1];
    EXPECT_NE(warned[2].find("对象 P3 的图片未画出（"), std::string::npos) << warned[2];
}

// `Veltrin 标签😀.fp3` opens its window on that very file, not on the decoy "标签?.fp3" that the name's GBK
// spelling would give: once its first page is painted the file heads the recent files, which go to a folder
// of the test's own. A stop signal then ends the program.
TEST(StoppedExport, TheWindowOpensALabelGbkCannotName) {
    Veltrin veltrin;
    const auto config = veltrin.work.path() / "config";
    testsupport::ScopedEnv settings{"XDG_CONFIG_HOME", config.c_str()};
    const auto label = veltrin.work.path() / "标签\U0001F600.fp3";
    ASSERT_TRUE(std::filesystem::copy_file(testsupport::TestDataFile("b-three-labels.fp3"), label));
    ASSERT_TRUE(std::filesystem::copy_file(testsupport::TestDataFile("a-single-label.fp3"),
                                           veltrin.work.path() / "标签?.fp3"));
    const auto ini = config / "Quorl" / "Veltrin.ini";
    auto recentFiles = [&] {
        return QSettings(QString::fromStdString(ini.string()), QSettings::IniFormat)
            .value(QStringLiteral("recentFiles"))
            .toStringList();
    };
    auto opened = [&] { return std::filesystem::exists(ini) && !recentFiles().isEmpty(); };
    // A refusal waits in its message box: its line on standard error ends the wait, as a minute does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    auto run = veltrin.start({label.string()});
    run->waitFor([&] {
        return opened() || veltrin.err().find("无法打开") != std::string::npos ||
               std::chrono::steady_clock::now() > deadline;
    });
    ASSERT_TRUE(opened()) << veltrin.err();
    EXPECT_EQ(recentFiles(), QStringList{QString::fromStdString(label.string())});
    EXPECT_EQ(run->stop(SIGTERM), 128 + SIGTERM) << veltrin.err();
}
