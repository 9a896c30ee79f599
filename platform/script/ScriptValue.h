#pragma once
// The engine's own value: the few subtypes an expression can produce, kept small so that evaluating a
// formula allocates nothing unless it handles text.

#include <cstdint>
#include <string>

namespace script {

enum class Kind : uint8_t { Empty, Null, Boolean, Integer, Long, Double, String };

struct Value {
    Kind kind = Kind::Empty;
    // Boolean (-1 or 0), Integer (16 bits) and Long (32 bits) live here.
    int32_t i = 0;
    double d = 0.0;
    // GBK bytes of a String.
    std::string s;

    static Value Null() { return make(Kind::Null, 0); }
    static Value Boolean(bool b) { return make(Kind::Boolean, b ? -1 : 0); }
    static Value Integer(int16_t v) { return make(Kind::Integer, v); }
    static Value Long(int32_t v) { return make(Kind::Long, v); }
    static Value Double(double v) {
        Value r = make(Kind::Double, 0);
        r.d = v;
        return r;
    }
    static Value String(std::string v) {
        Value r = make(Kind::String, 0);
        r.s = std::move(v);
        return r;
    }

private:
    static Value make(Kind k, int32_t i) {
        Value r;
        r.kind = k;
        r.i = i;
        return r;
    }
};

} // namespace script
