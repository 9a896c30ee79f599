// Formulas and their parameter lists come from data anyone can edit. Whatever the text, the expression
// engine, GS, NGS2 and Calculate must end in a value or in an error with a message: no crash, no hang,
// no stack overflow, no other kind of exception.
//
// The first byte picks the routine; for GS and NGS2 the rest is the formula, a line break, then the
// parameter list.
#include "rtl/Exceptions.h"
#include "script/ExpressionEngine.h"
#include "uComFun.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

template <class F> void expectValueOrError(F&& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        check(!e.Message().empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int mode = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = text.find('\n');
    const std::string first = text.substr(0, cut);
    const std::string rest = cut == std::string::npos ? std::string() : text.substr(cut + 1);

    switch (mode) {
    case 0:
        expectValueOrError([&] {
            const script::Value v = script::Evaluate(text);
            // The same text gives the same value, and every value has a text.
            check(script::ToText(script::Evaluate(text)) == script::ToText(v));
            (void)rtl::VarToStr(script::ToVariant(v));
        });
        break;
    case 1:
        expectValueOrError([&] {
            const rtl::Variant v = uComFun::GS(rtl::Variant(first), 600, 562.5, -18, rest);
            check(v.VarType() == rtl::varString || (v.VarType() == rtl::varInteger && first.empty()));
        });
        break;
    case 2:
        expectValueOrError([&] { (void)uComFun::Calculate(text); });
        break;
    default:
        expectValueOrError([&] { (void)uComFun::NGS2(rest, first); });
        break;
    }
    return 0;
}
