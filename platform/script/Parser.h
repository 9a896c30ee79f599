#pragma once
// Parser and evaluator in one: each operator is applied as soon as its right operand is read, so a
// formula is evaluated in a single pass and nothing is kept afterwards.

#include "script/ScriptValue.h"
#include "script/Tokens.h"
#include "script/ValueOps.h"

#include <string_view>

namespace script::detail {

class Parser {
public:
    explicit Parser(std::string_view text) : m_lex(text) {}

    // The value of the whole text; a compile error, or else the first run-time fault, is raised.
    Value run();

private:
    Value expression(int minLevel);
    Value notExpression();
    Value unary();
    Value primary();
    Value call();

    // A number's value without its empty text, which a move would copy byte by byte.
    Value numberLiteral() {
        const Value& literal = m_lex.token().value;
        Value v;
        v.kind = literal.kind;
        v.i = literal.i;
        v.d = literal.d;
        return v;
    }
    void next() { m_lex.next(); }
    Tok current() { return m_lex.token().kind; }
    void enter();
    void leave() { --m_depth; }

    Lexer m_lex;
    ErrorSink m_err;
    int m_depth = 0;
    // Whether the value the last expression(), unary() or primary() gave is a number written in the
    // formula, brackets around it allowed: comparisons read text against it as a number.
    bool m_literal = false;
};

} // namespace script::detail
