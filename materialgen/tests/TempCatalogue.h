#pragma once
// A catalogue folder under the system's temporary folder, removed again at the end of the test.

#include "Files.h"
#include "GbkText.h"
#include "RtlTypes.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

class TempCatalogue {
public:
    TempCatalogue() {
        static int serial = 0;
        m_root = std::filesystem::temp_directory_path() /
                 ("sarnic_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root / "texture");
    }
    ~TempCatalogue() {
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TempCatalogue(const TempCatalogue&) = delete;
    TempCatalogue& operator=(const TempCatalogue&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    // The folder as the system's 8-bit text, ending in a separator.
    rtl::AnsiString exeDir() const { return rtl::GbkPathFromNative(m_root / ""); }
    // A path below texture/, written in UTF-8.
    std::filesystem::path texture(const std::string& relUtf8) const { return m_root / "texture" / relUtf8; }

    void folder(const std::string& relUtf8) const { std::filesystem::create_directories(texture(relUtf8)); }
    void file(const std::string& relUtf8, const std::string& bytes = "x") const {
        const auto p = texture(relUtf8);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string read(const std::filesystem::path& p) const {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_root;
};
