/*
 * Evaluate runs a fresh Parser over one text and returns its Value; Eval adds ToVariant, which
 * maps each engine subtype onto rtl::Variant. Strings are converted from GBK to wide text after
 * the switch.
 */
#include "script/ExpressionEngine.h"

#include "rtl/GbkText.h"
#include "script/Parser.h"

namespace script {

Value Evaluate(std::string_view expr) {
    return detail::Parser(expr).run();
}

rtl::Variant ToVariant(Value v) {
    switch (v.kind) {
    case Kind::Empty:
        return rtl::Variant();
    case Kind::Null:
        return rtl::Variant::Null();
    case Kind::Boolean:
        return rtl::Variant(v.i != 0);
    case Kind::Integer:
        // Integer values fit in short because the engine keeps them 16-bit.
        return rtl::Variant(static_cast<short>(v.i));
    case Kind::Long:
        return rtl::Variant(static_cast<int>(v.i));
    case Kind::Double:
        return rtl::Variant(v.d);
    case Kind::String:
        break;
    }
    return rtl::Variant(rtl::GbkToWide(v.s));
}

rtl::Variant Eval(std::string_view expr) {
    return ToVariant(Evaluate(expr));
}

} // namespace script
