/*
 * Checks the expression engine through Evaluate, which takes formula text and returns a Value or
 * throws rtl::EOleException. expectCases compares each result's subtype name and ToText against
 * the text VBScript itself prints. expectErrors compares the thrown message and the
 * 0x800A0000-based code. The groups cover literals, promotion, precedence, comparisons, functions,
 * error reporting order, IFF's lazy branches, the nesting bound, concurrent threads, and the
 * Variant form that Eval returns.
 */
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "script/ExpressionEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using script::Evaluate;
using script::Kind;
using script::ToText;

namespace {

// One evaluation and the subtype and printed text it must yield.
struct Case {
    const char* expr;
    Kind kind;
    const char* text; // VBScript's own text of the value
};

// The table's order must follow Kind's enumerators, since it is indexed by int(k).
const char* kindName(Kind k) {
    static const char* names[] = {"Empty", "Null", "Boolean", "Integer", "Long", "Double", "String"};
    return names[int(k)];
}

void expectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure with the expression that caused it.
        SCOPED_TRACE(c.expr);
        try {
            const script::Value v = Evaluate(c.expr);
            EXPECT_STREQ(kindName(v.kind), kindName(c.kind));
            EXPECT_EQ(ToText(v), c.text);
        } catch (const rtl::EOleException& e) {
            ADD_FAILURE() << "raised " << e.Message();
        }
    }
}

struct ErrorCase {
    const char* expr;
    int number;
    const char* message;
};

// A case fails if the expression yields a value instead of throwing.
void expectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.expr);
        try {
            const script::Value v = Evaluate(c.expr);
            ADD_FAILURE() << "gave " << ToText(v);
        } catch (const rtl::EOleException& e) {
            EXPECT_EQ(e.Message(), c.message);
            // For example, Division by zero (11) must arrive as 0x800A000B.
            EXPECT_EQ(e.ErrorCode(), int32_t(0x800A0000u | unsigned(c.number)));
        }
    }
}

} // namespace

// &hFFFF reads as Integer -1, but &hffff& is Long 65536-1 = 65535. A trailing & does not force a
// Long, since &h10& is Integer 16. 1e-400 quietly becomes 0, while 1e400 is an Invalid number
// error.
TEST(Expression, LiteralsTakeVBScriptSubtypes) {
    expectCases({
        {"0", Kind::Integer, "0"},
        {"32767", Kind::Integer, "32767"},
        {"32768", Kind::Long, "32768"},
        {"2147483647", Kind::Long, "2147483647"},
        {"2147483648", Kind::Double, "2147483648"},
        {"010", Kind::Integer, "10"},
        {"1.0", Kind::Double, "1"},
        {"1e2", Kind::Double, "100"},
        {"10.", Kind::Double, "10"},
        {".5", Kind::Double, "0.5"},
        {"56.789e-2", Kind::Double, "0.56789"},
        {"34E+1", Kind::Double, "340"},
        {"1e-400", Kind::Double, "0"},
        {"&hff", Kind::Integer, "255"},
        {"&hFFFF", Kind::Integer, "-1"},
        {"&H8000", Kind::Long, "-32768"},
        {"&h10000", Kind::Long, "65536"},
        {"&hffff&", Kind::Long, "65535"},
        {"&h10&", Kind::Integer, "16"},
        {"&hFFFFFFFF", Kind::Long, "-1"},
        {"&O17", Kind::Integer, "15"},
        {"\"ab\"\"c\"", Kind::String, "ab\"c"},
        {"\"\"", Kind::String, ""},
        {"TRUE", Kind::Boolean, "True"},
        {"false", Kind::Boolean, "False"},
        {"Empty", Kind::Empty, ""},
        {"null", Kind::Null, ""},
        {"  7  ", Kind::Integer, "7"},
        {"1 ' a comment ends the text", Kind::Integer, "1"},
        {"1\r\n", Kind::Integer, "1"},
    });
}

// "-32768" is Long because minus is applied to the literal 32768, which is already a Long, whereas
// -32767-1 stays Integer. Whole results widen Integer to Long to Double instead of overflowing.
TEST(Expression, ArithmeticPromotesInsteadOfOverflowing) {
    expectCases({
        {"32767+1", Kind::Long, "32768"},
        {"-32767-1", Kind::Integer, "-32768"},
        {"-32768", Kind::Long, "-32768"},
        {"1000*1000", Kind::Long, "1000000"},
        {"2147483647+1", Kind::Double, "2147483648"},
        {"65536*65536", Kind::Double, "4294967296"},
        {"1+1.5", Kind::Double, "2.5"},
        {"(600)-36", Kind::Integer, "564"},
        {"6/3", Kind::Double, "2"},
        {"1/4", Kind::Double, "0.25"},
        {"1/3", Kind::Double, "0.333333333333333"},
        {"5/1000000", Kind::Double, "5E-06"},
        {"2^3", Kind::Double, "8"},
        {"2^-2", Kind::Double, "0.25"},
        {"7\\2", Kind::Integer, "3"},
        {"-7\\2", Kind::Integer, "-3"},
        {"4.6\\1.5", Kind::Long, "2"},
        {"4.6\\1.49", Kind::Long, "5"},
        {"7 Mod 3", Kind::Integer, "1"},
        {"-7 mod 3", Kind::Integer, "-1"},
        {"11.6 Mod 5.5", Kind::Long, "0"},
        {"100000 Mod 7", Kind::Long, "5"},
        {"false + 6 + true", Kind::Integer, "5"},
        {"True+True", Kind::Integer, "-2"},
        {"2+empty", Kind::Integer, "2"},
        {"-empty", Kind::Integer, "0"},
        {"2+null", Kind::Null, ""},
        {"-null", Kind::Null, ""},
        {"\"1\"+2", Kind::Double, "3"},
        {"\"a\"+\"b\"", Kind::String, "ab"},
        {"\"a\"+empty", Kind::String, "a"},
        {"\"ab \" & null", Kind::String, "ab "},
        {"1 & 100000", Kind::String, "1100000"},
        {"1.5 & \"x\" & True", Kind::String, "1.5xTrue"},
        {"10^20 & \"\"", Kind::String, "1E+20"},
        {"null & null", Kind::Null, ""},
        {"-(-32768)", Kind::Long, "32768"},
        {"-(-2147483647-1)", Kind::Double, "2147483648"},
        {"-True", Kind::Integer, "1"},
    });
}

// -3^2 is 9, so unary minus binds tighter than ^ here. 2^3^2 is 64, so ^ groups from the left. In
// 5\4/2, / is done first: 4/2 is Double 2, and 5\2 is Long 2. In 1 + 2 & 3, + is done before &,
// giving "33".
TEST(Expression, PrecedenceAndGrouping) {
    expectCases({
        {"-3^2", Kind::Double, "9"},
        {"2^3^2", Kind::Double, "64"},
        {"2*3^2", Kind::Double, "18"},
        {"2+3\\4", Kind::Integer, "2"},
        {"5\\4/2", Kind::Long, "2"},
        {"12/3\\2", Kind::Long, "2"},
        {"7 Mod 4+2", Kind::Integer, "5"},
        {"10-2+3", Kind::Integer, "11"},
        {"8/2/2", Kind::Double, "2"},
        {"--1", Kind::Integer, "1"},
        {"+--+-+1", Kind::Integer, "-1"},
        {"2*-3", Kind::Integer, "-6"},
        {"1 = 1 < 0", Kind::Boolean, "True"},
        {"true or false and false", Kind::Boolean, "True"},
        {"true or false xor true", Kind::Boolean, "False"},
        {"Not 1 = 2", Kind::Boolean, "True"},
        {"not 1 = 1 and true", Kind::Boolean, "False"},
        {"1 + 2 & 3", Kind::String, "33"},
        {"-(600)>0", Kind::Boolean, "False"},
        {"(600)>500  AND  (600)<900", Kind::Boolean, "True"},
        {"((600)-36)-(18)*2", Kind::Integer, "528"},
        {"0-(600)/2", Kind::Double, "-300"},
    });
}

// "1 =< 1", "2 => 3" and "1 >< 2" use the swapped spellings, which the engine accepts. (1+0) < "0"
// is True because a computed number is less than any text.
TEST(Expression, ComparisonsAndLogic) {
    expectCases({
        {"true = -1", Kind::Boolean, "True"},
        {"false = 0", Kind::Boolean, "True"},
        {"0 > true", Kind::Boolean, "True"},
        {"0 = 0.0", Kind::Boolean, "True"},
        {"16 = &h10&", Kind::Boolean, "True"},
        {"1 =< 1", Kind::Boolean, "True"},
        {"2 => 3", Kind::Boolean, "False"},
        {"1 >< 2", Kind::Boolean, "True"},
        {"\"a\" < \"b\"", Kind::Boolean, "True"},
        {"\"a\" = \"A\"", Kind::Boolean, "False"},
        {"(1+0) < \"0\"", Kind::Boolean, "True"},
        {"\"true\" <> true", Kind::Boolean, "True"},
        {"empty = \"\"", Kind::Boolean, "True"},
        {"empty = 0", Kind::Boolean, "True"},
        {"null = null", Kind::Null, ""},
        {"1 < null", Kind::Null, ""},
        {"1 And 3", Kind::Integer, "1"},
        {"&h01 Or &h02", Kind::Integer, "3"},
        {"5 Xor 1", Kind::Integer, "4"},
        {"True And 3", Kind::Integer, "3"},
        {"100000 And 1", Kind::Long, "0"},
        {"2.5 Or 0", Kind::Long, "2"},
        {"true eqv false", Kind::Boolean, "False"},
        {"false imp false", Kind::Boolean, "True"},
        {"Not 0", Kind::Integer, "-1"},
        {"Not 5", Kind::Integer, "-6"},
        {"Not 1.5", Kind::Long, "-3"},
        {"Not true", Kind::Boolean, "False"},
        {"null and true", Kind::Null, ""},
        {"null and false", Kind::Boolean, "False"},
        {"null or true", Kind::Boolean, "True"},
        {"null or false", Kind::Null, ""},
        {"null xor true", Kind::Null, ""},
        {"false imp null", Kind::Boolean, "True"},
        {"true imp null", Kind::Null, ""},
        {"not null", Kind::Null, ""},
    });
}

// Function names match in any case. SQRT(2) prints 15 significant digits with the trailing zero
// dropped. Round halves to even, and Round(3) keeps the Integer subtype. IFF's condition may be
// text such as "True".
TEST(Expression, Functions) {
    expectCases({
        {"MAX(600,560)-18", Kind::Integer, "582"},
        {"max(1)", Kind::Integer, "1"},
        {"Max(1, 2.5, 2)", Kind::Double, "2.5"},
        {"MIN(3,1,2)", Kind::Integer, "1"},
        {"min(3,\"1.5\")", Kind::Double, "1.5"},
        {"max(1,null)", Kind::Null, ""},
        {"sqrt((600)*6)", Kind::Double, "60"},
        {"SQRT(2)", Kind::Double, "1.4142135623731"},
        {"IFF((600)>500,1,2)", Kind::Integer, "1"},
        {"iff(0,1,\"b\")", Kind::String, "b"},
        {"Iff(\"True\",1,2)", Kind::Integer, "1"},
        {"Abs(-1.5)", Kind::Double, "1.5"},
        {"Abs(True)", Kind::Integer, "1"},
        {"Abs(-32768)", Kind::Long, "32768"},
        {"Abs(\"-1\")", Kind::Double, "1"},
        {"abs(null)", Kind::Null, ""},
        {"Int(-1.99)", Kind::Double, "-2"},
        {"Fix(-1.99)", Kind::Double, "-1"},
        {"Int(7)", Kind::Integer, "7"},
        {"Int(true)", Kind::Integer, "-1"},
        {"Round(2.5)", Kind::Double, "2"},
        {"Round(3.5)", Kind::Double, "4"},
        {"Round(-3.5)", Kind::Double, "-4"},
        {"Round(3)", Kind::Integer, "3"},
        {"Round(2.345, 1)", Kind::Double, "2.3"},
        {"Sqr(16)", Kind::Double, "4"},
        {"Sgn(-2.5)", Kind::Integer, "-1"},
        {"sgn(0)", Kind::Integer, "0"},
    });
}

// Each case checks both the description and the number. Undefined names raise 500 with the name
// appended. "1 + Not 2" is a syntax error because Not cannot follow an arithmetic operator. In
// "(600)MIN2", MIN2 is a name after a complete expression, so the error is Expected end of
// statement.
TEST(Expression, ErrorsCarryNumberAndDescription) {
    expectErrors({
        {"1/0", 11, "Division by zero"},
        {"0/0", 6, "Overflow"},
        {"5 \\ 0.4", 11, "Division by zero"},
        {"5 mod 0", 11, "Division by zero"},
        {"1e308*10", 6, "Overflow"},
        {"2147483648 \\ 1", 6, "Overflow"},
        {"\"abc\"*2", 13, "Type mismatch"},
        {"\"abc\" and 1", 13, "Type mismatch"},
        {"F OR +1", 500, "Variable is undefined: 'F'"},
        {"abc(1)", 500, "Variable is undefined: 'abc'"},
        {"Abs(1,2)", 450, "Wrong number of arguments or invalid property assignment: 'Abs'"},
        {"max()", 450, "Wrong number of arguments or invalid property assignment: 'max'"},
        {"Sqr(-2)", 5, "Invalid procedure call or argument"},
        {"(-8)^(1/3)", 5, "Invalid procedure call or argument"},
        {"sqr(null)", 94, "Invalid use of Null"},
        {"1 is 1", 424, "Object required"},
        {"1+", 1002, "Syntax error"},
        {"", 1002, "Syntax error"},
        {"   ", 1002, "Syntax error"},
        {"*2", 1002, "Syntax error"},
        {"1 + Not 2", 1002, "Syntax error"},
        {"(1+2", 1006, "Expected ')'"},
        {"max(1,2", 1006, "Expected ')'"},
        {"(600)MIN2", 1025, "Expected end of statement"},
        {"1)", 1025, "Expected end of statement"},
        {"1:2", 1025, "Expected end of statement"},
        {"1 $ 2", 1032, "Invalid character"},
        {"\"abc", 1033, "Unterminated string constant"},
        {"1e", 1031, "Invalid number"},
        {"&h", 1031, "Invalid number"},
        {"&h123456789", 1031, "Invalid number"},
        {"1e400", 1031, "Invalid number"},
    });
}

// Text meets a number written in the formula: the text is read as a number, and must be one. Brackets
// do not matter (formula substitution brackets every value); any other number is less than any text.
TEST(Expression, TextAgainstANumberLiteralIsReadAsANumber) {
    // A literal stays a literal inside any number of brackets, as in "42" = ((42)). A signed or
    // computed number is not a literal, so "-5" = -5 falls back to number-less-than-text.
    expectCases({
        {"\"42\" = 42", Kind::Boolean, "True"},
        {"42 = \"42\"", Kind::Boolean, "True"},
        {"\"10\" < 100", Kind::Boolean, "True"},
        {"\"0\" < 30", Kind::Boolean, "True"},
        {"\" 5\" = 5", Kind::Boolean, "True"},
        {"\"5 \" = 5", Kind::Boolean, "True"},
        {"\"5e0\" = 5", Kind::Boolean, "True"},
        {"\"&hff\" = 255", Kind::Boolean, "True"},
        {"\"1.5\" = 1.5", Kind::Boolean, "True"},
        {"\"900\" > 1000", Kind::Boolean, "False"},
        {"1 < \"0\"", Kind::Boolean, "False"},
        {"\"-5\" < &h10", Kind::Boolean, "True"},
        {"(\"900\")>(1000)", Kind::Boolean, "False"},
        {"\"42\" = ((42))", Kind::Boolean, "True"},
        {"\"4\" & \"2\" = 42", Kind::Boolean, "True"},
        {"\"42\" = 42 = True", Kind::Boolean, "True"},
        // Not a literal: the number is less than the text, whatever the text says.
        {"\"-5\" = -5", Kind::Boolean, "False"},
        {"\"-5\" > -5", Kind::Boolean, "True"},
        {"\"10\" > (5+5)", Kind::Boolean, "True"},
        {"\"abc\" > Abs(-1)", Kind::Boolean, "True"},
        {"\"abc\" > --1", Kind::Boolean, "True"},
        {"\"900\" > 1000+0", Kind::Boolean, "True"},
        // Null and Empty keep their rules.
        {"null = 5", Kind::Null, ""},
        {"empty = 5", Kind::Boolean, "False"},
    });
    // Blank or empty text against a literal is not a number and reports Type mismatch, even
    // against 0.
    expectErrors({
        {"\"abc\" = 5", 13, "Type mismatch"},
        {"\"\" = 5", 13, "Type mismatch"},
        {"\" \" = 0", 13, "Type mismatch"},
        {"5 < \"x\"", 13, "Type mismatch"},
        {"(\"abc\") = (5)", 13, "Type mismatch"},
    });
}

// Text meets a Boolean's own text, byte by byte: case counts, blanks count, and nothing is an error.
TEST(Expression, TextAgainstABooleanComparesWithItsText) {
    // Worked case: "\"True\" > False" compares "True" with "False" byte by byte, and 'T' follows
    // 'F'.
    expectCases({
        {"\"True\" = True", Kind::Boolean, "True"},
        {"\"true\" = True", Kind::Boolean, "False"},
        {"\"True\" > False", Kind::Boolean, "True"},
        {"\"False\" = (1=0)", Kind::Boolean, "True"},
        {"True = \"True\"", Kind::Boolean, "True"},
        {"\" True\" = True", Kind::Boolean, "False"},
        {"\"-1\" = True", Kind::Boolean, "False"},
        {"\"abc\" > True", Kind::Boolean, "True"},
        {"\"\" = true", Kind::Boolean, "False"},
        {"\"A\" < False", Kind::Boolean, "True"},
    });
}

// Not may follow a comparison operator; its operand takes the comparisons after it.
TEST(Expression, NotAfterAComparison) {
    // In 1 > Not 5 > 3, Not takes 5 > 3, giving False (0), and 1 > 0 is True. In -3 = Not 2, Not 2
    // is -3.
    expectCases({
        {"True = Not False", Kind::Boolean, "True"},
        {"1 <> Not 0 = 0", Kind::Boolean, "True"},
        {"1 > Not 5 > 3", Kind::Boolean, "True"},
        {"1 = Not 2", Kind::Boolean, "False"},
        {"-3 = Not 2", Kind::Boolean, "True"},
        {"Not 1 = Not 1", Kind::Boolean, "True"},
        {"True = Not False And False", Kind::Boolean, "False"},
        {"False = Not True Or 1 = 1", Kind::Boolean, "True"},
        {"1 <= Not Null", Kind::Null, ""},
    });
    // Not still cannot follow + or *, and it needs an operand.
    expectErrors({
        {"1 + Not 2", 1002, "Syntax error"},
        {"2 * Not 1", 1002, "Syntax error"},
        {"1 = Not", 1002, "Syntax error"},
    });
}

// &O177777 is 65535, which reads as Integer -1 like &HFFFF. Octal text inside a string also
// converts.
TEST(Expression, OctalLiterals) {
    expectCases({
        {"&O17", Kind::Integer, "15"},
        {"&o17&", Kind::Integer, "15"},
        {"&O0", Kind::Integer, "0"},
        {"&O77777", Kind::Integer, "32767"},
        {"&O177777", Kind::Integer, "-1"},
        {"&O100000", Kind::Long, "-32768"},
        {"&O177777&", Kind::Long, "65535"},
        {"&O200000", Kind::Long, "65536"},
        {"&O37777777777", Kind::Long, "-1"},
        {"&O17 + 1", Kind::Integer, "16"},
        {"\"&O17\" + 0", Kind::Double, "15"},
    });
    // &O8 has no octal digit and is a syntax error. In "\"a\" &O8", & is concatenation and O8 is a
    // name. In "\"a\" &O7", &O7 reads as an octal literal right after the string, so the error is
    // Expected end of statement.
    expectErrors({
        {"&O8", 1002, "Syntax error"},
        {"&O", 1002, "Syntax error"},
        {"1 + &O9", 1002, "Syntax error"},
        {"&O40000000000", 1031, "Invalid number"},
        {"\"a\" &O8", 500, "Variable is undefined: 'O8'"},
        {"\"a\" &O7", 1025, "Expected end of statement"},
    });
}

// Empty in the bit operators makes a Long, and Round keeps a Boolean argument Boolean. A hex value
// with & that fits an Integer, such as &hFFFF8001&, comes back as Integer -32767.
TEST(Expression, ValueTypesAsWindowsGivesThem) {
    expectCases({
        {"Empty And 1", Kind::Long, "0"},
        {"Empty Or 5", Kind::Long, "5"},
        {"True Xor Empty", Kind::Long, "-1"},
        {"Empty Eqv Empty", Kind::Long, "-1"},
        {"Empty Imp 0", Kind::Long, "-1"},
        {"Not Empty", Kind::Long, "-1"},
        {"Empty Or Null", Kind::Null, ""},
        {"Round(True)", Kind::Boolean, "True"},
        {"Round(False)", Kind::Boolean, "False"},
        {"Round(1=1, 2)", Kind::Boolean, "True"},
        {"&H8000", Kind::Long, "-32768"},
        {"&H8001", Kind::Integer, "-32767"},
        {"&H7FFF", Kind::Integer, "32767"},
        {"&h8000&", Kind::Long, "32768"},
        {"&hFFFF8000&", Kind::Long, "-32768"},
        {"&hFFFF8001&", Kind::Integer, "-32767"},
    });
}

// IFF evaluates only the branch it returns; the other is still read, so its syntax must hold.
TEST(Expression, IffEvaluatesOnlyTheBranchItReturns) {
    // Faults in the branch not taken do not count, even undefined names, Sqr(-1) or Type mismatch,
    // and even when nested IFFs are involved.
    expectCases({
        {"IFF((0)=0,0,(600)/(0))", Kind::Integer, "0"},
        {"IFF(1=0,1/0,2)", Kind::Integer, "2"},
        {"IFF(True,1,F)", Kind::Integer, "1"},
        {"IFF(False,Sqr(-1),\"x\")", Kind::String, "x"},
        {"IFF(1,IFF(0,1/0,2),1/0)+1", Kind::Integer, "3"},
        {"IFF(0,Nothing,max(1,2))", Kind::Integer, "2"},
        {"IFF(\"true\",\"a\" & 1,\"abc\"*2)", Kind::String, "a1"},
    });
    // The branch's syntax and IFF's argument count are still checked. A fault outside the IFF,
    // before or after it, still counts. A Null condition reports 94.
    expectErrors({
        {"IFF(1=1,1/0,0)", 11, "Division by zero"},
        {"IFF(1=0,0,F)", 500, "Variable is undefined: 'F'"},
        {"IFF(null,1,2)", 94, "Invalid use of Null"},
        {"IFF(\"x\",1,1/0)", 13, "Type mismatch"},
        {"IFF(1,2,3+)", 1002, "Syntax error"},
        {"IFF(1,2,(3)", 1006, "Expected ')'"},
        {"IFF(0,1/0)", 450, "Wrong number of arguments or invalid property assignment: 'IFF'"},
        {"IFF(1,2,1/0) + 1/0", 11, "Division by zero"},
        {"F + IFF(1,2,3)", 500, "Variable is undefined: 'F'"},
    });
}

TEST(Expression, SyntaxErrorWinsOverAnEarlierRuntimeError) {
    // Runtime faults wait in the sink until parsing ends, so a later syntax error is the one
    // raised.
    expectErrors({{"1/0 +", 1002, "Syntax error"}, {"F + (1", 1006, "Expected ')'"}});
}

TEST(Expression, FirstRuntimeErrorIsReported) {
    // Only the first runtime fault is kept; a later one in the same text does not replace it.
    expectErrors({{"1/0 + F", 11, "Division by zero"}, {"F + 1/0", 500, "Variable is undefined: 'F'"}});
}

TEST(Expression, NestingIsBoundedNotTheMachineStack) {
    const int deep = 100000;
    // Deep brackets, minus signs, function arguments and Nots must each stop at the bound with
    // "Out of stack space" instead of exhausting the machine stack.
    for (const std::string& text : {std::string(deep, '(') + "1" + std::string(deep, ')'),
                                    std::string(deep, '-') + "1", "max(" + std::string(deep, '(') + "1", [&] {
                                        std::string s;
                                        for (int i = 0; i < deep; ++i)
                                            s += "not ";
                                        return s + "1";
                                    }()}) {
        try {
            Evaluate(text);
            ADD_FAILURE() << "nothing raised";
        } catch (const rtl::EOleException& e) {
            EXPECT_EQ(e.Message(), "Out of stack space");
        }
    }
    // Nesting within the bound still evaluates.
    const int fine = script::MaxNesting - 1;
    // One level under MaxNesting must still evaluate.
    EXPECT_EQ(ToText(Evaluate(std::string(fine, '(') + "1" + std::string(fine, ')'))), "1");
}

TEST(Expression, ThreadsEvaluateIndependently) {
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        // Each thread checks its own results and also raises a fault each round, to show that one
        // thread's fault does not leak into another's evaluations.
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i) {
                const std::string text = std::to_string(t) + "*1000+" + std::to_string(i);
                // Reads .i directly because t*1000+i stays within Integer range for these inputs.
                if (Evaluate(text).i != t * 1000 + i)
                    ++wrong[t];
                try {
                    Evaluate("1/0");
                    ++wrong[t];
                } catch (const rtl::EOleException&) {
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(Expression, VariantBoundaryKeepsTheSubtype) {
    struct Case {
        const char* expr;
        uint16_t varType;
        const char* text;
    };
    // Integer maps to varSmallint and Long to varInteger. VarToStr prints 10^20 as "1E20", unlike
    // ToText's "1E+20".
    const Case cases[] = {
        {"1+1", rtl::varSmallint, "2"},    {"40000", rtl::varInteger, "40000"},
        {"1/4", rtl::varDouble, "0.25"},   {"1/3", rtl::varDouble, "0.333333333333333"},
        {"1=1", rtl::varBoolean, "True"},  {"\"a\" & 1", rtl::varOleStr, "a1"},
        {"empty", rtl::varEmpty, ""},      {"null", rtl::varNull, ""},
        {"10^20", rtl::varDouble, "1E20"}, {"2147483647+1", rtl::varDouble, "2147483648"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        const rtl::Variant v = script::Eval(c.expr);
        EXPECT_EQ(v.VarType(), c.varType);
        EXPECT_EQ(rtl::VarToStr(v), c.text);
    }
    // Text keeps its characters through the wide form.
    const std::string chinese = rtl::Utf8ToGbk("板材");
    EXPECT_EQ(rtl::VarToStr(script::Eval("\"" + chinese + "\"")), chinese);
}
