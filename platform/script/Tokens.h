#pragma once
// The expression text as tokens. Literals carry their value with VBScript's subtype; a malformed
// literal or a stray character is a compile error, raised at once.

#include "script/ScriptValue.h"

#include <cstdint>
#include <string_view>

namespace script::detail {

enum class Tok : uint8_t {
    End,
    EndOfStatement, // a line break or ':' ends the statement; anything behind it is not part of the
                    // expression
    Number,
    String,
    Name,
    LParen,
    RParen,
    Comma,
    // Binary operators, in the order of Op.
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Mod,
    Caret,
    Amp,
    Eq,
    Ne,
    Lt,
    Gt,
    Le,
    Ge,
    Is,
    And,
    Or,
    Xor,
    Eqv,
    Imp,
    // Other keywords.
    Not,
    True,
    False,
    EmptyKw,
    NullKw,
    Nothing,
};

inline bool IsBinaryOperator(Tok t) {
    return t >= Tok::Plus && t <= Tok::Imp;
}

struct Token {
    Tok kind = Tok::End;
    std::string_view text; // a name as written
    Value value;           // a literal's value
};

// The keyword a name spells (any case), or Tok::Name.
Tok Keyword(std::string_view name);

class Lexer {
public:
    explicit Lexer(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    Token& token() { return m_tok; }
    // Reads the next token into token().
    void next();

private:
    // Literal numbers are written into the token in place: this is the hot path of every formula.
    void setLiteral(Kind kind, int32_t i, double d = 0.0) {
        m_tok.kind = Tok::Number;
        m_tok.value.kind = kind;
        m_tok.value.i = i;
        m_tok.value.d = d;
    }
    void number();
    void radixLiteral(int base);
    void stringLiteral();
    void name();

    const char* m_p;
    const char* m_end;
    Token m_tok;
};

} // namespace script::detail
