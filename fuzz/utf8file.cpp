// UTF-8 text files come from anywhere: loading any bytes must give GBK text, and saving that text and
// loading it again must give the same text back.
#include "uComFun.h"

#include "Hooks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratchFile(const char* tag) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/quorl-fuzz-utf8-" + std::to_string(getpid()) + "-" + tag + ".txt";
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

    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    const std::string text = uComFun::LoadUTF8File(input);
    if (!uComFun::SaveUTF8File(text, output))
        std::abort();
    if (uComFun::LoadUTF8File(output) != text)
        std::abort();
    return 0;
}
