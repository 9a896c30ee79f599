#pragma once
// Shared helpers of the preview tests: the label files, generated multi-page files, and hooks that answer
// for the user and keep the message boxes' texts.

#include <Hooks.h>
#include <PreviewWindow.h>
#include <QtDialogs.h>
#include <frxPreviewPages.h>

#include <QFile>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace previewtest {

inline std::filesystem::path reportData(const char* name) {
    const char* source = std::getenv("QUORL_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "platform" / "report" / "tests" / "data" / name;
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
}

// The single label's page repeated `pages` times, each with its own bill number.
inline std::string repeatedLabel(int pages) {
    std::string label = readBytes(reportData("a-single-label.fp3"));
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

// Loads the file into the report's preview pages through the GBK file name the engine takes.
inline void load(report::TfrxReport& report, const std::filesystem::path& file) {
    ASSERT_TRUE(
        report.PreviewPages->LoadFromFile(vcl::FromQString(QString::fromStdString(file.string())), false))
        << file;
}

// Message boxes answered with OK; their texts (UTF-8) are kept.
class MessageLog {
public:
    MessageLog() {
        m_previous = rtl::SetMessageBoxHook([this](const rtl::MessageBoxRequest& request) {
            texts.push_back(vcl::ToQString(request.text));
            return int(rtl::mrOk);
        });
    }
    ~MessageLog() { rtl::SetMessageBoxHook(m_previous); }
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;
    std::vector<QString> texts;

private:
    rtl::MessageBoxHook m_previous;
};

} // namespace previewtest
