// INI files are edited by hand: any bytes must read without harm, a change must touch only its own line,
// and what was written must read back.
#include "rtl/Files.h"
#include "rtl/IniFile.h"
#include "testsupport/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// One file per fuzzing process, in memory where possible, removed when it ends.
const std::string& scratchFile() {
    static const testsupport::TempDir folder("quorl-fuzz-ini", testsupport::FastTempBase());
    static const std::string name = (folder / "scratch.ini").string();
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    rtl::IniDocument doc(input);
    check(doc.Bytes() == input);
    // Every lookup walks the file, so look at a bounded number of names per input.
    const auto sections = doc.Sections();
    for (size_t i = 0; i < sections.size() && i < 8; ++i) {
        const auto& section = sections[i];
        check(doc.SectionExists(section));
        const auto keys = doc.Keys(section);
        for (size_t j = 0; j < keys.size() && j < 16; ++j) {
            const auto& key = keys[j];
            rtl::AnsiString value;
            check(doc.Read(section, key, value));
        }
    }

    // Through the file layer, as the programs read it.
    {
        testsupport::WriteWholeFile(scratchFile(), input);
        rtl::TIniFile ini(scratchFile());
        (void)ini.ReadString("config", "Length", "1000");
        (void)ini.ReadInteger("config", "Width", 1000);
        (void)ini.ReadBool("ServerAddress", "MainIP", false);
    }

    // A write changes what it writes and nothing else that can be read.
    const std::string section = sections.empty() ? "config" : sections.front();
    const auto keys = doc.Keys(section);
    const std::string key = keys.empty() ? "Length" : keys.back();
    rtl::IniDocument changed(input);
    try {
        changed.Write(section, key, "1234");
    } catch (const rtl::EIniFileException&) {
        return 0; // names the file cannot hold
    }
    rtl::IniDocument reread(changed.Bytes());
    rtl::AnsiString value;
    check(reread.Read(section, key, value) && value == "1234");
    for (size_t i = 0; i < sections.size() && i < 8; ++i) {
        const auto& s = sections[i];
        const auto keysOfS = doc.Keys(s);
        for (size_t j = 0; j < keysOfS.size() && j < 16; ++j) {
            const auto& k = keysOfS[j];
            rtl::AnsiString before;
            rtl::AnsiString after;
            doc.Read(s, k, before);
            if (!reread.Read(s, k, after) || (after != before && !(s == section && k == key)))
                check(false);
        }
    }
    reread.DeleteKey(section, key);
    reread.EraseSection(section);
    return 0;
}
