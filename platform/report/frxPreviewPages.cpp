#include "frxPreviewPages.h"

#include "Fp3Writer.h"
#include "Fp3Xml.h"

#include <Files.h>
#include <QtText.h>
#include <system_error>

namespace report {

std::filesystem::path nativeReportPath(const rtl::AnsiString& fileName) {
    QString name = vcl::ToQString(fileName);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return std::filesystem::path(name.toStdString());
}

TfrxBackgroundLoad::TfrxBackgroundLoad(rtl::AnsiString fileName)
    : m_fileName(std::move(fileName)),
      m_result(
          std::async(std::launch::async, [name = m_fileName] { return PreparedReport::openFile(name); })) {}

TfrxBackgroundLoad::~TfrxBackgroundLoad() {
    if (m_result.valid())
        m_result.wait();
}

std::shared_ptr<PreparedReport> TfrxBackgroundLoad::Take() {
    return m_result.get();
}

bool TfrxPreviewPages::LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound) {
    return LoadFromFile(fileName, exceptionIfNotFound, nullptr);
}

bool TfrxPreviewPages::LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound,
                                    TfrxBackgroundLoad* preloaded) {
    Clear();
    if (!rtl::FileExists(fileName)) {
        if (exceptionIfNotFound)
            throw rtl::EFOpenError(rtl::FormatMessage(
                "Cannot open file \"%s\". %s",
                {fileName,
                 detail::gbk(rtl::DirectoryExists(fileName) ? "这是文件夹，不是标签文件" : "文件不存在")}));
        return false;
    }
    m_report = preloaded && preloaded->Pending() && preloaded->FileName() == fileName
                   ? preloaded->Take()
                   : PreparedReport::openFile(fileName);
    m_fileName = fileName;
    return true;
}

void TfrxPreviewPages::SaveToFile(const rtl::AnsiString& fileName) const {
    if (!m_report)
        detail::fail(-1, "没有可保存的页面");
    rtl::WriteFileAtomically(fileName, writePreparedReport(*m_report));
}

} // namespace report
