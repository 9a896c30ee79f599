#pragma once
// Shared helpers of the preview tests: the label files, generated multi-page files, a window on a label file,
// and hooks that answer for the user and keep the message boxes' texts.

#include "preview/FindBar.h"
#include "preview/PageDesigner.h"
#include "preview/PageView.h"
#include "preview/PreviewWindow.h"
#include "report/frxPreviewPages.h"
#include "rtl/Hooks.h"
#include "testsupport/QtTempDir.h"
#include "vcl/QtDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace previewtest {

// The test data, temporary folders and whole files of the shared test support.
using testsupport::QtTempDir;
using testsupport::QtTestDataFile;
using testsupport::ReadWholeFile;
using testsupport::TestDataFile;
using testsupport::WriteWholeFile;

// Each test starts with nothing remembered (files, views, zoom), as when CTest runs it alone: a test run
// as part of its whole program must not see what the tests before it left behind.
class ForgetRemembered : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quorl"),
                  QStringLiteral("Veltrin"))
            .clear();
    }
};

// What the viewer remembers goes to a folder of the test run's own, never to the user's settings.
inline const bool kSettingsIsolated = [] {
    testsupport::KeepUserSettingsApart();
    testing::UnitTest::GetInstance()->listeners().Append(new ForgetRemembered);
    return true;
}();

// The single label's page repeated `pages` times, each with its own bill number.
inline std::string repeatedLabel(int pages) {
    std::string label = ReadWholeFile(TestDataFile("a-single-label.fp3"));
    std::size_t begin = label.find("<previewpages>") + 14, end = label.find("</previewpages>");
    std::string page = label.substr(begin, end - begin), all;
    for (int i = 0; i < pages; ++i) {
        std::string copy = page;
        std::size_t bill = copy.find("XS240518-07");
        copy.replace(bill, 11, "BILL-" + std::to_string(i + 1) + "-");
        all += copy;
    }
    return label.substr(0, begin) + all + label.substr(end);
}

// The three-label order with its second label on a page of 100 x 50 mm (a second source page) between
// the two of 60 x 40 mm.
inline std::string mixedSizeLabels() {
    std::string label = ReadWholeFile(TestDataFile("b-three-labels.fp3"));
    const std::size_t second = label.find("<page0>", label.find("<page0>") + 1);
    const std::size_t end = label.find("</page0>", second);
    label.replace(end, 8, "</page1>");
    label.replace(second, 7, "<page1>");
    const std::size_t from = label.find("<TfrxReportPage");
    const std::size_t to = label.find("</TfrxReportPage>") + 17;
    std::string big = label.substr(from, to - from);
    const std::string size = "PaperWidth=\"60\" PaperHeight=\"40\"";
    big.replace(big.find(size), size.size(), "PaperWidth=\"100\" PaperHeight=\"50\"");
    return label.insert(to, big);
}

// Loads the file into the report's preview pages through the GBK file name the engine takes.
inline void load(report::TfrxReport& report, const std::filesystem::path& file) {
    ASSERT_TRUE(
        report.PreviewPages->LoadFromFile(vcl::FromQString(QString::fromStdString(file.string())), false))
        << file;
}

// A copy of the three-label order in `folder`, under `name`.
inline QString copiedLabel(const QtTempDir& folder, const QString& name) {
    QString copy = folder.filePath(name);
    EXPECT_TRUE(QFile::copy(QtTestDataFile("b-three-labels.fp3"), copy)) << copy.toStdString();
    return copy;
}

// `bytes` written to `file`, for a window on it.
inline std::filesystem::path written(const std::filesystem::path& file, const std::string& bytes) {
    WriteWholeFile(file, bytes);
    return file;
}

// Shown and active, so that its shortcuts answer the keys.
inline void showActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// A preview window on a label file read first, as the viewer makes one: the three-label order unless
// another file is named; an empty name reads none. Taken apart as `auto& [report, window] = on;`.
struct PreviewOn {
    explicit PreviewOn(const std::filesystem::path& file = TestDataFile("b-three-labels.fp3"))
        : window(read(report, file)) {}
    report::TfrxReport report;
    preview::PreviewWindow window;

    // Sized, shown and active.
    void showActive(QSize size = {900, 600}) {
        window.resize(size);
        previewtest::showActive(window);
    }

private:
    static report::TfrxReport& read(report::TfrxReport& into, const std::filesystem::path& file) {
        if (!file.empty())
            load(into, file);
        return into;
    }
};

// A page area on the three-label order in a widget of its own, for a part of the preview tried without the
// window; the test lays the part out beside it.
struct PageAreaOn {
    PageAreaOn() : view(new preview::PageView(&host)) {
        load(report, TestDataFile("b-three-labels.fp3"));
        view->setReport(pages());
    }
    std::shared_ptr<const report::PreparedReport> pages() const { return report.PreviewPages->Report(); }

    report::TfrxReport report;
    QWidget host;
    preview::PageView* view;
};

// Runs `act` on the page designer once it opens (the edit button, EditPreparedPage); a failed check must not
// leave the modal designer waiting for a user.
inline void whenDesignerOpens(std::function<void(preview::PageDesignerDialog&)> act) {
    QTimer::singleShot(0, [act] {
        auto* designer = qobject_cast<preview::PageDesignerDialog*>(QApplication::activeModalWidget());
        ASSERT_TRUE(designer);
        act(*designer);
        if (designer->isVisible())
            designer->done(QDialog::Rejected);
    });
}

// Draws the pages in view now.
inline void paintNow(preview::PreviewWindow& window) {
    window.pageView()->viewport()->grab();
}

// Message boxes answered with OK, questions with `answer`; their texts (UTF-8) are kept.
class MessageLog {
public:
    MessageLog() {
        m_previous = rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& request) {
            texts.push_back(vcl::ToQString(request.text));
            buttons.push_back(request.buttons);
            return request.buttons == rtl::mbOK ? int(rtl::mrOk) : answer;
        });
    }
    ~MessageLog() { rtl::SetMessageBoxHook(m_previous); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    std::vector<QString> texts;
    std::vector<unsigned> buttons;
    int answer = rtl::mrOk;

private:
    rtl::MessageBoxHook m_previous;
};

// What a window made of a drag carrying `data`, sent through the real event path (enter, move, drop) as a
// mouse would send it: whether it took the drag when it entered and moved, and the drop.
struct DragOutcome {
    bool entered = false, moved = false, dropped = false;
};

inline DragOutcome dragAndDrop(QWidget& target, const QMimeData& data) {
    const QPoint at = target.rect().center();
    DragOutcome outcome;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    outcome.entered = enter.isAccepted();
    if (!outcome.entered)
        return outcome; // a drag not taken on entering never reaches the drop
    QDragMoveEvent move(at + QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &move);
    outcome.moved = move.isAccepted();
    QDropEvent drop(QPointF(at + QPoint(1, 1)), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    outcome.dropped = drop.isAccepted();
    return outcome;
}

// A drag carrying these local files.
inline std::unique_ptr<QMimeData> filesDrag(const QStringList& files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& file : files)
        urls.append(QUrl::fromLocalFile(file));
    data->setUrls(urls);
    return data;
}

} // namespace previewtest
