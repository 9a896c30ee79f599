#pragma once
// A catalogue folder under the system's temporary folder, removed again at the end of the test.

#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/RtlTypes.h"
#include "testsupport/TestSupport.h"

#include <filesystem>
#include <string>

class TempCatalogue {
public:
    TempCatalogue() { std::filesystem::create_directories(m_root / "texture"); }

    const std::filesystem::path& root() const { return m_root; }
    // The folder as the system's 8-bit text, ending in a separator.
    rtl::AnsiString exeDir() const { return rtl::GbkPathFromNative(m_root / ""); }
    // A path below texture/, written in UTF-8.
    std::filesystem::path texture(const std::string& relUtf8) const { return m_root / "texture" / relUtf8; }

    void folder(const std::string& relUtf8) const { std::filesystem::create_directories(texture(relUtf8)); }
    void file(const std::string& relUtf8, const std::string& bytes = "x") const {
        const auto p = texture(relUtf8);
        std::filesystem::create_directories(p.parent_path());
        testsupport::WriteWholeFile(p, bytes);
    }
    std::string read(const std::filesystem::path& p) const { return testsupport::ReadWholeFile(p); }

private:
    testsupport::TempDir m_temp{"sarnic_test"};
    std::filesystem::path m_root = m_temp.path();
};
