/*
 * Parses an expression by precedence climbing and evaluates it at the same time.
 * expression(minLevel) reads one operand, then keeps consuming binary operators whose level is at
 * least minLevel. Each right operand is read at the next level up, and the pair is combined at
 * once with Binary or Compare. unary, primary and call supply operands, and enter/leave bound the
 * nesting depth. m_literal carries from each operand to the comparison that uses it whether that
 * operand was a bare number. Run-time faults are recorded in m_err and parsing continues, so run()
 * can still report a syntax error found later before raising the first run-time fault.
 */
#include "script/Parser.h"

#include "script/Builtins.h"
#include "script/ExpressionEngine.h"

#include <iterator>
#include <optional>

namespace script::detail {

namespace {

// Operator levels, loosest first; every binary operator groups from the left.
enum Level : int {
    lvImp = 1,
    lvEqv,
    lvXor,
    lvOr,
    lvAnd,
    lvNot, // prefix Not: its operand may hold comparisons but no And/Or/...
    lvCompare,
    lvConcat,
    lvAdd,
    lvMod,
    lvIntDiv,
    lvMul,
    lvPow,
};

// operatorOf relies on the binary tokens from Plus to Imp lying in the same order as Op; these
// checks tie the two enums together.
static_assert(int(Tok::Imp) - int(Tok::Plus) == int(Op::Imp) && int(Tok::Is) - int(Tok::Plus) == int(Op::Is),
              "binary operator tokens follow the order of Op");

// Level of each binary operator, in the order of Op.
constexpr int kLevel[] = {
    lvAdd,     lvAdd,     lvMul,     lvMul,     lvIntDiv,  lvMod, lvPow, lvConcat, lvCompare, lvCompare,
    lvCompare, lvCompare, lvCompare, lvCompare, lvCompare, lvAnd, lvOr,  lvXor,    lvEqv,     lvImp,
};
// One level per Op, up to the last operator Imp.
static_assert(std::size(kLevel) == size_t(Op::Imp) + 1);

Op operatorOf(Tok t) {
    return Op(uint8_t(t) - uint8_t(Tok::Plus));
}

// Level of a binary operator token, or 0.
int binaryLevel(Tok t) {
    // Non-operator tokens give 0, which ends the loop in expression().
    return IsBinaryOperator(t) ? kLevel[uint8_t(operatorOf(t))] : 0;
}

} // namespace

Value Parser::run() {
    // Loads the first token; every parse routine expects current() to hold the next unread token.
    next();
    Value v = expression(lvImp);
    // Line breaks and ':' may close the text; a second statement may not follow.
    while (current() == Tok::EndOfStatement)
        next();
    // The whole text must be consumed, so "1 2" raises Expected end of statement.
    if (current() != Tok::End)
        RaiseSyntax(errExpectedEndOfStatement, "Expected end of statement");
    // Runs only after the full text has parsed cleanly, so syntax errors take precedence over
    // run-time faults.
    m_err.raiseIfFailed();
    return v;
}

void Parser::enter() {
    if (++m_depth > MaxNesting)
        Raise(errOutOfStack, "Out of stack space", kRuntimeSource);
}

Value Parser::expression(int minLevel) {
    // Not is taken only where the level allows it. In "1 + Not 2" the right operand is read at a
    // higher level, reaches primary(), and raises Syntax error.
    Value lhs = current() == Tok::Not && minLevel <= lvNot ? notExpression() : unary();
    bool lhsLiteral = m_literal;
    for (;;) {
        const Tok tok = current();
        const int level = binaryLevel(tok);
        // Reading the right operand at level + 1 makes operators group from the left: in "8 - 3 -
        // 2" the inner call stops at the second '-', giving 5 - 2 = 3.
        if (level == 0 || level < minLevel) {
            // Restoring the operand's flag lets a bracketed literal such as "(5)" still count as a
            // number written in the formula.
            m_literal = lhsLiteral;
            return lhs;
        }
        next();
        if (level == lvCompare) {
            // Not may stand right after a comparison; it takes the comparisons that follow it.
            Value rhs = current() == Tok::Not ? notExpression() : expression(level + 1);
            lhs = Compare(operatorOf(tok), lhs, rhs, m_err, lhsLiteral, m_literal);
        } else {
            Value rhs = expression(level + 1);
            lhs = Binary(operatorOf(tok), lhs, rhs, m_err);
        }
        // A combined value is no longer a literal.
        lhsLiteral = false;
    }
}

Value Parser::notExpression() {
    enter();
    next();
    // Read at lvNot, so "Not 1 = 2 And x" becomes (Not (1 = 2)) And x.
    Value operand = expression(lvNot);
    leave();
    m_literal = false;
    return Not(operand, m_err);
}

Value Parser::unary() {
    if (current() == Tok::Number) { // the common case, without the switch
        m_literal = true;
        Value v = numberLiteral();
        next();
        return v;
    }
    // A sign applies to the operand that follows before any binary operator does. In "-2 ^ 2" the
    // operand is -2, so the result is 4.
    if (current() == Tok::Minus || current() == Tok::Plus) {
        const bool minus = current() == Tok::Minus;
        enter();
        next();
        Value v = unary();
        leave();
        // A signed number is no longer the literal.
        m_literal = false;
        return minus ? Negate(v, m_err) : v;
    }
    return primary();
}

Value Parser::primary() {
    m_literal = false;
    switch (current()) {
    case Tok::Number: {
        m_literal = true;
        Value v = numberLiteral();
        next();
        return v;
    }
    case Tok::String: {
        // The text is moved out of the token, which next() overwrites anyway.
        Value v = std::move(m_lex.token().value);
        next();
        return v;
    }
    case Tok::True:
    case Tok::False: {
        Value v = Value::Boolean(current() == Tok::True);
        next();
        return v;
    }
    case Tok::EmptyKw:
        next();
        return Value{};
    case Tok::NullKw:
        next();
        return Value::Null();
    case Tok::Nothing:
        next();
        return m_err.fail(errObjectRequired, "Object required", "Nothing");
    case Tok::LParen: {
        enter();
        next();
        Value v = expression(lvImp);
        // A missing ')' is a compile error, not a fault in m_err.
        if (current() != Tok::RParen)
            RaiseSyntax(errExpectedRParen, "Expected ')'");
        next();
        leave();
        return v;
    }
    case Tok::Name: {
        Value v = call();
        m_literal = false;
        return v;
    }
    default:
        RaiseSyntax(errSyntax, "Syntax error");
    }
}

Value Parser::call() {
    // The view points into the source text, so it stays valid after next() moves on.
    const std::string_view n = m_lex.token().text;
    next();
    const Builtin* fn = FindBuiltin(n);
    const bool folds = fn && (fn->fn == Fn::Max || fn->fn == Fn::Min);
    const bool iff = fn && fn->fn == Fn::Iff;
    // Up to three arguments stay on the stack; max and MIN fold theirs as they come.
    Value args[3];
    int count = 0;
    Value folded;
    std::optional<bool> truth; // IFF's condition, once read
    if (current() == Tok::LParen) {
        enter();
        next();
        if (current() != Tok::RParen) {
            for (;;) {
                Value a;
                // Known once the condition has been read. The second argument (count 1) is skipped
                // when the condition is false, the third (count 2) when it is true.
                if (iff && truth && (count == 1 || count == 2) && *truth != (count == 1)) {
                    // IFF evaluates only the branch it returns, so that IFF(D=0,0,W/D) guards the
                    // division; the other branch is read for its syntax alone.
                    auto saved = m_err.suspend();
                    expression(lvImp);
                    m_err.resume(std::move(saved));
                } else {
                    a = expression(lvImp);
                }
                // The condition is judged only if it evaluated without fault; otherwise truth
                // stays empty and the check below returns first.
                if (iff && count == 0 && !m_err.failed())
                    truth = Truth(a, m_err);
                if (folds) {
                    ToNumericArgument(a, m_err);
                    // The first argument seeds the fold, and each later one is compared against it
                    // through Extreme.
                    folded = count == 0 ? std::move(a) : Extreme(fn->fn == Fn::Max, folded, a, m_err);
                } else if (count < 3) {
                    args[count] = std::move(a);
                }
                ++count;
                if (current() != Tok::Comma)
                    break;
                next();
            }
        }
        if (current() != Tok::RParen)
            RaiseSyntax(errExpectedRParen, "Expected ')'");
        next();
        leave();
    } else if (!fn) {
        return m_err.fail(errVariableUndefined, "Variable is undefined", n);
    } else {
        return m_err.fail(errWrongArgumentCount, "Wrong number of arguments or invalid property assignment",
                          n);
    }
    // Arguments of an unknown name are still parsed before this, so syntax errors inside them are
    // reported first.
    if (!fn)
        return m_err.fail(errVariableUndefined, "Variable is undefined", n);
    if (m_err.failed())
        return Value{};
    // Checked after the arguments, which count does not limit. IFF with fewer than three arguments
    // fails here before truth is used.
    if (count < fn->minArgs || (fn->maxArgs != kAnyCount && count > fn->maxArgs))
        return m_err.fail(errWrongArgumentCount, "Wrong number of arguments or invalid property assignment",
                          n);
    switch (fn->fn) {
    case Fn::Max:
    case Fn::Min:
        return folded;
    case Fn::Iff:
        return *truth ? std::move(args[1]) : std::move(args[2]);
    case Fn::Round:
        return Round(args[0], count == 2 ? &args[1] : nullptr, m_err);
    default:
        // Only the entries that have an apply function remain: abs, int, fix, sqr, sgn and sqrt.
        return fn->apply(args[0], m_err);
    }
}

} // namespace script::detail
