// GBK text arrives from files and from the host unchecked: every conversion must take any bytes, and text
// that decodes cleanly must come back byte for byte.
#include "rtl/AnsiText.h"
#include "rtl/GbkText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool clean(const std::u16string& w) {
    return w.find(u'\uFFFD') == std::u16string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // GBK -> wide -> GBK and GBK -> UTF-8 -> GBK.
    const std::u16string wide = rtl::GbkToWide(input);
    const std::string utf8 = rtl::GbkToUtf8(input);
    check(wide.size() <= input.size());
    const std::string backFromWide = rtl::WideToGbk(wide);
    const std::string backFromUtf8 = rtl::Utf8ToGbk(utf8);
    check(backFromWide == backFromUtf8);
    if (clean(wide))
        check(backFromWide == input);

    // The same bytes read as UTF-8 and as UTF-16.
    const std::string gbk = rtl::Utf8ToGbk(input);
    check(rtl::GbkToWide(gbk).size() <= input.size());
    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    (void)rtl::WideToGbk(units);

    // Character-aware search: split the input into text and pattern at its first byte.
    if (size > 1) {
        const size_t cut = 1 + data[0] % (size - 1);
        const std::string text = input.substr(1, cut - 1);
        const std::string pattern = input.substr(cut, 4);
        const size_t at = rtl::GbkFind(text, pattern);
        if (at != std::string::npos) {
            check(text.compare(at, pattern.size(), pattern) == 0);
            check(rtl::IsCharStart(text, at));
        }
        // The exact replace-all finds what the search finds; ignoring case finds at least that.
        const std::string exact = rtl::StringReplace(text, pattern, "<>", rtl::rfReplaceAll);
        check((at == std::string::npos) == (exact == text) || pattern == "<>");
        const std::string folded =
            rtl::StringReplace(text, pattern, "<>", rtl::rfReplaceAll | rtl::rfIgnoreCase);
        check(at == std::string::npos || folded != text || pattern == "<>");
    }
    return 0;
}
