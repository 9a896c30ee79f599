// UTF-8 text files come from anywhere: loading any bytes must give GBK text, and saving that text and
// loading it again must give the same text back.
#include "uComFun.h"

#include "rtl/Hooks.h"
#include "testsupport/TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The files of one fuzzing process, in memory where possible, removed when it ends.
std::string scratchFile(const char* tag) {
    static const testsupport::TempDir folder("quorl-fuzz-utf8", testsupport::FastTempBase());
    return (folder / (std::string(tag) + ".txt")).string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = scratchFile("in");
    static const std::string output = scratchFile("out");
    static const bool quiet = [] {
        rtl::SetMessageBoxHook([](const rtl::MessageBoxRequest&) { return int(rtl::mrOk); });
        return true;
    }();
    (void)quiet;

    if (!testsupport::WriteWholeFile(input, std::string_view(reinterpret_cast<const char*>(data), size)))
        return 0;
    const std::string text = uComFun::LoadUTF8File(input);
    if (!uComFun::SaveUTF8File(text, output))
        std::abort();
    if (uComFun::LoadUTF8File(output) != text)
        std::abort();
    return 0;
}
