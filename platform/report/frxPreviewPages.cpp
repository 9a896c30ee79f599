/*
 * Loads a prepared-report file into preview pages, by GBK name or by native path, and saves the
 * pages back. A TfrxBackgroundLoad starts reading its file on a thread of its own as soon as it is
 * built, and joins that thread when it is destroyed. LoadFromFile first clears the pages and
 * checks that the file exists. It then takes over the background read only while that read is
 * pending and its path equals the file being loaded; otherwise it reads the file here. The name
 * and path are stored only after the read returns, so anything the read throws leaves the pages
 * empty.
 */
#include "report/frxPreviewPages.h"

#include "report/Fp3Writer.h"
#include "report/Fp3Xml.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"

namespace report {

namespace {

// The path the file layer reads a GBK name as; empty for a name it refuses.
std::filesystem::path pathOf(const rtl::AnsiString& fileName) {
    // rtl::NativePath throws EConvertError for a name it cannot convert; the empty path that comes
    // back can never match in takesOver, which rejects an empty Path.
    try {
        return rtl::NativePath(fileName);
    } catch (const rtl::EConvertError&) {
        return {};
    }
}

// A file that is not there (or is a folder): false, or EFOpenError naming it by `shownName`.
bool notFound(const rtl::AnsiString& shownName, bool isFolder, bool exceptionIfNotFound) {
    // Clear has already run in both LoadFromFile overloads, so the pages are empty whether this
    // throws or returns false.
    if (exceptionIfNotFound)
        throw rtl::EFOpenError(rtl::FormatMessage(
            "Cannot open file \"%s\". %s",
            {shownName, detail::gbk(isFolder ? "这是文件夹，不是标签文件" : "文件不存在")}));
    return false;
}

// Pending guards Take, which invalidates the future, so one background read is taken over at most
// once; a later load of the same file reads it again.
bool takesOver(TfrxBackgroundLoad* preloaded, const std::filesystem::path& file) {
    return preloaded && preloaded->Pending() && !preloaded->Path().empty() && preloaded->Path() == file;
}

} // namespace

// m_path is declared before m_result, so it is built from fileName before the lambda moves
// fileName away; reordering the members would convert a moved-from name.
TfrxBackgroundLoad::TfrxBackgroundLoad(rtl::AnsiString fileName)
    : m_path(pathOf(fileName)), m_result(std::async(std::launch::async, [name = std::move(fileName)] {
          return PreparedReport::openFile(name);
      })) {}

// The lambda copies m_path, which by declaration order is already set.
TfrxBackgroundLoad::TfrxBackgroundLoad(std::filesystem::path file)
    : m_path(std::move(file)),
      m_result(std::async(std::launch::async, [path = m_path] { return PreparedReport::open(path); })) {}

// After Take the future is no longer valid and there is nothing to wait for; otherwise this blocks
// until the read ends, so the thread never outlives the object.
TfrxBackgroundLoad::~TfrxBackgroundLoad() {
    if (m_result.valid())
        m_result.wait();
}

std::shared_ptr<PreparedReport> TfrxBackgroundLoad::Take() {
    // get rethrows whatever reading threw, and leaves the future invalid, so Pending turns false.
    return m_result.get();
}

bool TfrxPreviewPages::LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound) {
    return LoadFromFile(fileName, exceptionIfNotFound, nullptr);
}

bool TfrxPreviewPages::LoadFromFile(const rtl::AnsiString& fileName, bool exceptionIfNotFound,
                                    TfrxBackgroundLoad* preloaded) {
    Clear();
    if (!rtl::FileExists(fileName))
        return notFound(fileName, rtl::DirectoryExists(fileName), exceptionIfNotFound);
    std::filesystem::path path = rtl::NativePath(fileName);
    // Take may throw what the background read threw; m_fileName and m_path are assigned only after
    // this line, so a throw leaves them cleared.
    m_report = takesOver(preloaded, path) ? preloaded->Take() : PreparedReport::openFile(fileName);
    m_fileName = fileName;
    m_path = std::move(path);
    return true;
}

bool TfrxPreviewPages::LoadFromFile(const std::filesystem::path& file, bool exceptionIfNotFound,
                                    TfrxBackgroundLoad* preloaded) {
    Clear();
    if (!rtl::FileExists(file))
        return notFound(rtl::GbkPathFromNative(file), rtl::DirectoryExists(file), exceptionIfNotFound);
    m_report = takesOver(preloaded, file) ? preloaded->Take() : PreparedReport::open(file);
    // The GBK text is for showing; m_path keeps the exact native name to reopen by.
    m_fileName = rtl::GbkPathFromNative(file);
    m_path = file;
    return true;
}

void TfrxPreviewPages::SaveToFile(const rtl::AnsiString& fileName) const {
    // With nothing loaded the call fails before any file is touched.
    if (!m_report)
        detail::fail(-1, "没有可保存的页面");
    rtl::WriteFileAtomically(fileName, writePreparedReport(*m_report));
}

} // namespace report
