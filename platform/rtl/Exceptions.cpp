/*
 * Builds GBK message text: FormatMessage fills placeholders in order from its argument list, and
 * ErrorText turns any exception into a message ending in punctuation.
 */
#include "rtl/Exceptions.h"

#include "rtl/GbkText.h"

namespace rtl {

AnsiString FormatMessage(const AnsiString& pattern, std::initializer_list<AnsiString> args) {
    AnsiString out;
    out.reserve(pattern.size() + 32);
    auto arg = args.begin();
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            char conversion = pattern[i + 1];
            if (conversion == '%') {
                out += '%';
                ++i;
                continue;
            }
            // When the arguments run out, the placeholder is copied as written; leftover arguments
            // are ignored.
            if ((conversion == 's' || conversion == 'S' || conversion == 'd') && arg != args.end()) {
                out += *arg++;
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

AnsiString ErrorText(const std::exception& e) {
    AnsiString text;
    if (const auto* re = dynamic_cast<const Exception*>(&e))
        text = re->Message();
    else
        text = Utf8ToGbk(e.what()); // the standard library words its errors in ASCII/UTF-8
    // Any last byte above '.', including every GBK trail byte, gets a full stop; '!', ')' or a
    // space do not.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

} // namespace rtl
