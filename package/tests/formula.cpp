#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"
#include "uComFun.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace uComFun;

namespace {

// W is 600, D 500, H 700 unless a case says otherwise.
AnsiString sent(const AnsiString& formula, const AnsiString& params = {}) {
    return GSExpression(formula, 600, 500, 700, params);
}

rtl::Variant gs(const rtl::Variant& formula, const AnsiString& params = {}) {
    return GS(formula, 600, 500, 700, params);
}

template <class F> std::string errorOf(F&& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return std::string(e.ClassName()) + ": " + e.Message();
    }
    return "no error";
}

} // namespace

TEST(GS, SubstitutesParametersAndDimensions) {
    struct Case {
        const char* formula;
        const char* params;
        const char* sent;
        const char* result;
    };
    const Case cases[] = {
        {"W-36", "", "(600)-36", "564"},
        {"0", "", "0", "0"},
        {"w+1", "", "(600)+1", "601"},
        {"-W/2", "", "0-(600)/2", "-300"},
        {"-W>0", "", "-(600)>0", "False"},
        {"L-BH*2", "BH=18,L=W-36", "((600)-36)-(18)*2", "528"},
        {"H12+H1", "H1=10,H12=20", "(20)+(10)", "30"},
        {"BH*2", "bh=18", "(18)*2", "36"},
        {"A+1", "A=W/2", "((600))+1", "601"},
        {"A", "A=1,A=2", "(1)", "1"},
        {"A", "A=1/A=2", "(1)", "1"},
        {"W>500 and W<900", "", "(600)>500  AND  (600)<900", "True"},
        {"SQRT(W*6)", "", "sqrt((600)*6)", "60"},
        {"MAX(W,D)-18", "", "max((600),(500))-18", "582"},
        {"min(W,D,H)", "", "MIN((600),(500),(700))", "500"},
        {"IFF(W>D,W,D)", "", "IFF((600)>(500),(600),(500))", "600"},
        {"IFF(N=0,0,W/N)", "N=0", "IFF((0)=0,0,(600)/(0))", "0"},
        {"W/4", "", "(600)/4", "150"},
        {"D/3", "", "(500)/3", "166.666666666667"},
        {"x+y+z", "", "(600)+(500)+(700)", "1800"},
        {"W OR 1", "", "(600)  OR  1", "601"},
        {"-W=-600", "", "-(600)=-600", "True"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(sent(c.formula, c.params), c.sent);
        const rtl::Variant v = gs(AnsiString(c.formula), c.params);
        EXPECT_EQ(v.VarType(), rtl::varString);
        EXPECT_EQ(rtl::VarToStr(v), c.result);
    }
}

TEST(GS, DimensionLettersTakeTheirOwnValue) {
    // A formula over W must not see the depth.
    EXPECT_EQ(GSExpression("W+D+H", 1, 2, 3, ""), "(1)+(2)+(3)");
    EXPECT_EQ(GSExpression("X+Y+Z", 1, 2, 3, ""), "(1)+(2)+(3)");
    EXPECT_EQ(rtl::VarToStr(GS(AnsiString("W*1000+D*10+H"), 1, 2, 3, "")), "1023");
    EXPECT_EQ(GSExpression("W", 562.5, 0, 0, ""), "(562.5)");
    // Values take the general number text.
    const std::pair<double, const char*> texts[] = {{-18, "(-18)"},
                                                    {-0.0, "(0)"},
                                                    {0.1, "(0.1)"},
                                                    {1.0 / 3, "(0.333333333333333)"},
                                                    {123456789012345, "(123456789012345)"},
                                                    {1e15, "(1E15)"},
                                                    {-2.5e20, "(-2.5E20)"}};
    for (const auto& [value, text] : texts)
        EXPECT_EQ(GSExpression("W", value, 0, 0, ""), text) << value;
}

TEST(GS, ParameterTable) {
    // Only the first 20 pairs take part: here the one-byte name comes 21st, behind the longer ones.
    std::string params;
    for (int i = 0; i < 20; ++i)
        params += "P" + std::string(1, char('A' + i)) + "=1,";
    params += "Q=2";
    EXPECT_EQ(sent("Q", params), "Q"); // the 21st pair has no effect
    // Twenty-one one-byte names: the first twenty in list order take part.
    params = "";
    for (char n : std::string("ABCEFGIJKLMNOPQRSTUV_"))
        params += std::string(1, n) + "=1,";
    EXPECT_EQ(sent("A+V+_", params), "(1)+(1)+_");
    // A 16-byte name is never substituted; 15 bytes is.
    EXPECT_EQ(sent("ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP=1"), "ABC(500)EFG(700)IJKLMNOP");
    EXPECT_EQ(sent("ABCEFGIJKLMNOPQ", "ABCEFGIJKLMNOPQ=7"), "(7)");
    // Entries without "=" or with an empty name are ignored; blanks belong to the name or value.
    EXPECT_EQ(sent("A", "A,=3,A=1=2"), "(1=2)");
    EXPECT_EQ(sent("A", "A =1"), "A");
    // Values may use names further down the table and the dimension letters.
    EXPECT_EQ(sent("LONG", "LONG=S*2,S=W-1"), "(((600)-1)*2)");
}

TEST(GS, NamesAreFoundInEitherCaseDeepInALongText) {
    // Far enough in that the search goes many bytes a step, and on both sides of each step's edge.
    const struct {
        const char* formula;
        const char* params;
        const char* sent;
    } cases[] = {
        {"0123456789012345q+Q", "Q=3", "0123456789012345(3)+(3)"},
        {"012345678901234q+0123456789012345q", "Q=3", "012345678901234(3)+0123456789012345(3)"},
        {"1+2+3+4+5+6+7+8+bh*2+Bh+bH", "BH=18", "1+2+3+4+5+6+7+8+(18)*2+(18)+(18)"},
        {"1+2+3+4+5+6+7+8+b+bb", "BB=2,B=1", "1+2+3+4+5+6+7+8+(1)+(2)"},
        {"0123456789012345678+w+max(d,h)+SQRT(x)", "",
         "0123456789012345678+(600)+max((500),(700))+sqrt((600))"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sent(c.formula, c.params), c.sent) << c.formula;
}

TEST(GS, KeywordsAreShieldedAndRestored) {
    EXPECT_EQ(sent("FOR+1", "FOR=5"), "F OR +1");
    EXPECT_EQ(errorOf([] { gs(AnsiString("FOR+1"), "FOR=5"); }), "EOleException: Variable is undefined: 'F'");
    EXPECT_EQ(sent("W^2"), "(600)MIN2");
    EXPECT_EQ(errorOf([] { gs(AnsiString("W^2")); }), "EOleException: Expected end of statement");
    // Every protection symbol in the formula is rewritten, whatever its source.
    EXPECT_EQ(sent("1$2"), "1 AND 2");
    EXPECT_EQ(sent("1 & 2"), "1  AND  2");
    // Keywords inside a parameter value are not shielded: their letters take dimension values.
    EXPECT_EQ(sent("P", "P=MAX"), "(MA(600))");
    // A parameter named after a keyword part is never found.
    EXPECT_EQ(sent("MINH", "MINH=3"), "MIN(700)");
}

TEST(GS, NoFormulaGivesTheIntegerZero) {
    for (const rtl::Variant& f :
         {rtl::Variant::Null(), rtl::Variant(), rtl::Variant(""), rtl::Variant(u"")}) {
        const rtl::Variant v = GS(f, 600, 600, 600, "A=1");
        EXPECT_EQ(v.VarType(), rtl::varInteger);
        EXPECT_EQ(v.IntValue(), 0);
    }
}

TEST(GS, NonTextFormulasGoOnAsText) {
    EXPECT_EQ(rtl::VarToStr(GS(rtl::Variant(12), 0, 0, 0, "")), "12");
    EXPECT_EQ(rtl::VarToStr(GS(rtl::Variant(2.5), 0, 0, 0, "")), "2.5");
    EXPECT_EQ(rtl::VarToStr(GS(rtl::Variant(true), 0, 0, 0, "")), "True");
    EXPECT_EQ(rtl::VarToStr(GS(rtl::Variant(u"W+1"), 1, 2, 3, "")), "2");
}

TEST(GS, ErrorsReachTheCaller) {
    EXPECT_EQ(errorOf([] { gs(AnsiString("W/0")); }), "EOleException: Division by zero");
    EXPECT_EQ(errorOf([] { gs(AnsiString("   ")); }), "EOleException: Syntax error");
    EXPECT_EQ(errorOf([] { gs(AnsiString("(W")); }), "EOleException: Expected ')'");
    // A Chinese parameter name is substituted; a Chinese character left over is not valid.
    const AnsiString name = rtl::Utf8ToGbk("板厚");
    EXPECT_EQ(rtl::VarToStr(gs(name + "*2", name + "=18")), "36");
    EXPECT_EQ(errorOf([&] { gs(name + "*2"); }), "EOleException: Invalid character");
}

TEST(GS, ReplacementsRespectCharacterBoundaries) {
    // Characters whose second byte is "W", "D", "@" or "^" (B0 57, B0 44, B0 40, B0 5E) are no letters
    // and no symbols: nothing may match inside them.
    const AnsiString text = rtl::Utf8ToGbk("癢癉癅癪");
    ASSERT_EQ(text, std::string("\xB0W\xB0"
                                "D\xB0@\xB0^"));
    EXPECT_EQ(sent(text + "W"), text + "(600)");
    EXPECT_EQ(sent("P", text + "=1"), "P");
    EXPECT_EQ(sent(text, text + "=1"), "(1)");
}

TEST(NGS2, SubstitutesExactNamesWithLowerCasedValues) {
    struct Case {
        const char* params;
        const char* expr;
        const char* result;
    };
    const Case cases[] = {
        {"A=X,B=Hello", "A+B", "x+hello"},
        {"AB=1,A=2", "AB+A", "1+2"},
        {"a=1", "A+a", "A+1"},
        {"A=W/2", "A*2", "w/2*2"},
        {"", "A+B", "A+B"},
        {"A=1/B=2", "A", "1/b=2"},
        {"LONGNAME123456789=1", "LONGNAME123456789", "LONGNAME123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(NGS2(c.params, c.expr), c.result);
    }
    // All pairs are substituted (no limit of 20), up to 201 kept.
    std::string params;
    for (int i = 0; i < 202; ++i)
        params += "N" + std::to_string(1000 + i) + "=v,";
    EXPECT_EQ(NGS2(params, "N1000+N1200+N1201"), "v+v+N1201");
}

TEST(ExpCalc, ReturnsTheValueAsText) {
    struct Case {
        const char* expr;
        const char* text;
    };
    const Case cases[] = {
        {"(600)-36", "564"},   {"1/4", "0.25"},     {"1/3", "0.333333333333333"}, {"(600)/2", "300"},
        {"(600)>500", "True"}, {"10^20", "1E20"},   {"0.00001", "0.00001"},       {"1/1000000", "1E-6"},
        {"empty", ""},         {"\"a\" & 1", "a1"}, {"32767+1", "32768"},         {"-0.5*0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(ExpCalc(c.expr), c.text);
    }
    EXPECT_EQ(errorOf([] { ExpCalc("1 +"); }), "EOleException: Syntax error");
    try {
        ExpCalc("1/0");
        ADD_FAILURE();
    } catch (const rtl::EOleException& e) {
        EXPECT_EQ(e.ErrorCode(), int32_t(0x800A000Bu));
    }
}

TEST(Calculate, EvaluatesBlankSeparatedArithmetic) {
    struct Case {
        const char* expr;
        const char* result;
    };
    const Case cases[] = {
        {"1 + 2", "3"},
        {"2 * 3 + 4", "10"},
        {"2 + 3 * 4", "14"},
        {"10 - 2 + 3", "11"},
        {"8 / 2 / 2", "2"},
        {"10 - 2 - 3", "5"},
        {"7 / 2", "3.5"},
        {"1 / 3", "0.333333333333333"},
        {"1 / 3 * 3", "0.999999999999999"}, // the intermediate passes through 15 digits
        {"- 5", "-5"},
        {"5 + ", "5"},
        {" 007.50 ", "7.5"},
        {"-5 + 2", "-3"},
        {"2 * -3", "-6"},
        {"1E3 + 1", "1001"},
        {"( 1 + 2 ) * 3", "9"},
        {"2 * ( 3 + 4 )", "14"},
        {"( ( 1 + 2 ) * ( 3 + 4 ) ) - 1", "20"},
        {"10 - ( 2 - 5 )", "13"},
        {"( 1 + 2)", "3"},
        {"( 5 )", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expr);
        EXPECT_EQ(Calculate(c.expr), c.result);
    }
}

TEST(Calculate, Errors) {
    EXPECT_EQ(errorOf([] { Calculate("1+2"); }), "EConvertError: ' 1+2' is not a valid floating point value");
    EXPECT_EQ(errorOf([] { Calculate(""); }), "EConvertError: ' ' is not a valid floating point value");
    EXPECT_EQ(errorOf([] { Calculate("(1 + 2)"); }),
              "EConvertError: ' (1 ' is not a valid floating point value");
    EXPECT_EQ(errorOf([] { Calculate("( 1 + 2"); }),
              "EConvertError: ' ( 1 ' is not a valid floating point value");
    EXPECT_EQ(errorOf([] { Calculate("5 / 0"); }), "EZeroDivide: Floating point division by zero");
    EXPECT_EQ(errorOf([] { Calculate("0 / 0"); }), "EInvalidOp: Invalid floating point operation");
    EXPECT_EQ(errorOf([] { Calculate("1E4000 * 1E4000"); }), "EOverflow: Floating point overflow");
}

TEST(Calculate, LongTextsNeitherRecurseNorCrawl) {
    std::string sum = "0";
    std::string nested;
    for (int i = 0; i < 20000; ++i) {
        sum += " + 1";
        nested += "( ";
    }
    nested += "1";
    for (int i = 0; i < 20000; ++i)
        nested += " )";
    EXPECT_EQ(Calculate(sum), "20000");
    EXPECT_EQ(Calculate(nested), "1");
    // Groups that never close are put back as written, however many there are.
    EXPECT_EQ(errorOf([] { Calculate("( 1 ( 2 ( 3"); }),
              "EConvertError: ' ( 1 ( 2 ( 3' is not a valid floating point value");
    std::string open;
    for (int i = 0; i < 200000; ++i)
        open += "( 1 ";
    EXPECT_EQ(errorOf([&] { Calculate(open); }).substr(0, 30), "EConvertError: ' ( 1 ( 1 ( 1 (");
}

TEST(Formulas, SelfFeedingParametersCannotBlowTheTextUp) {
    // Every value names the next parameter ten times: twenty rounds would make 10^20 bytes.
    std::string gsParams, ngsParams;
    const std::string names = "ABCEFGIJKLMNOPQRSTUV";
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        gsParams += names.substr(i, 1) + "=" + std::string(10, names[i + 1]) + "/";
        ngsParams += std::string(1, char(names[i] | 0x20)) + "=" + std::string(10, names[i + 1]) + ",";
    }
    EXPECT_EQ(errorOf([&] { gs(AnsiString("A"), gsParams); }), "EOutOfMemory: Out of memory");
    EXPECT_EQ(errorOf([&] { NGS2(ngsParams, "a"); }), "EOutOfMemory: Out of memory");
    // Growth below the bound is fine.
    EXPECT_EQ(NGS2("a=bbbb,b=cc", "a"), "cccccccc");
}

namespace {

// The replace-all rule in its plainest form: walk the text character by character (a lead byte and its
// trail byte are one), compare the pattern there byte by byte (with folding, the pattern's one-byte ASCII
// letters in either case), and go on behind each occurrence replaced.
AnsiString replaceAll(const AnsiString& s, const AnsiString& pattern, const AnsiString& replacement,
                      bool ignoreCase) {
    const auto matchesAt = [&](size_t i) {
        for (size_t j = 0; j < pattern.size(); ++j) {
            if (rtl::IsLeadByte(static_cast<unsigned char>(pattern[j])) && j + 1 < pattern.size()) {
                if (s.compare(i + j, 2, pattern, j, 2) != 0)
                    return false;
                ++j;
            } else if (ignoreCase ? rtl::ToUpperAscii(s[i + j]) != rtl::ToUpperAscii(pattern[j])
                                  : s[i + j] != pattern[j]) {
                return false;
            }
        }
        return true;
    };
    if (pattern.empty())
        return s;
    AnsiString out;
    size_t i = 0;
    while (i < s.size()) {
        if (i + pattern.size() <= s.size() && matchesAt(i)) {
            out += replacement;
            i += pattern.size();
            continue;
        }
        const size_t step = rtl::IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
        out.append(s, i, step);
        i += step;
    }
    return out;
}

// GSExpression as the rule reads, one replace-all pass per pattern in the written order, to hold the
// faster substitution to the same text byte for byte.
AnsiString referenceGS(AnsiString t, double w, double d, double h, const AnsiString& params) {
    const auto fold = [](const AnsiString& s, const AnsiString& from, const AnsiString& to) {
        return replaceAll(s, from, to, true);
    };
    const auto entries = SplitA(replaceAll(params, ",", "/", false), "/");
    std::vector<std::pair<AnsiString, AnsiString>> pairs;
    for (size_t length = 15; length >= 1; --length)
        for (const AnsiString& e : *entries)
            if (e.find('=') == length && pairs.size() < 20)
                pairs.emplace_back(e.substr(0, length), e.substr(length + 1));
    const std::pair<const char*, const char*> protect[] = {{"AND", "&"}, {"OR", "#"},  {"SQRT", "@"},
                                                           {"MAX", "!"}, {"IFF", "%"}, {"MIN", "^"}};
    for (const auto& [from, to] : protect)
        t = fold(t, from, to);
    for (const auto& [name, value] : pairs)
        t = fold(t, name, "(" + value + ")");
    const std::pair<const char*, double> dims[] = {{"W", w}, {"D", d}, {"H", h},
                                                   {"X", w}, {"Y", d}, {"Z", h}};
    for (const auto& [letter, value] : dims)
        t = fold(t, letter, "(" + rtl::FloatToStr(value) + ")");
    const std::pair<const char*, const char*> restore[] = {{"&", " AND "}, {"$", " AND "}, {"#", " OR "},
                                                           {"@", "sqrt"},  {"!", "max"},   {"%", "IFF"},
                                                           {"^", "MIN"}};
    for (const auto& [from, to] : restore)
        t = fold(t, from, to);
    if (!t.empty() && t[0] == '-' && t.find_first_of("<>=") == AnsiString::npos)
        t.insert(0, 1, '0');
    return t;
}

} // namespace

TEST(GS, SubstitutionMatchesTheRuleOnRandomTexts) {
    // Letters, keywords and symbols, and double-byte characters whose second byte is a letter, a symbol or
    // a separator ('@' and '^' are trail bytes too), plus lead bytes cut off at the end.
    const std::vector<std::string> atoms = {
        "W",
        "d",
        "h",
        "x",
        "Y",
        "z",
        "AND",
        "or",
        "Sqrt",
        "max",
        "IFF",
        "min",
        "&",
        "$",
        "#",
        "@",
        "!",
        "%",
        "^",
        "A",
        "B",
        "BH",
        "L",
        "(",
        ")",
        "+",
        "-",
        "*",
        "/",
        ",",
        "=",
        "<",
        ">",
        "1",
        "2.5",
        " ",
        "\x81W",
        "\xB0"
        "D",
        "\x81@",
        "\xFE^",
        "\xC4\xBE",
        "\x81",
        "\x81,",
        "\x90/",
        "\xB1=",
    };
    std::mt19937 random(19);
    const auto text = [&](size_t maxAtoms) {
        std::string s;
        const size_t n = random() % maxAtoms;
        for (size_t i = 0; i < n; ++i)
            s += atoms[random() % atoms.size()];
        return s;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string formula = text(12);
        std::string params;
        const size_t entries = random() % 6;
        for (size_t i = 0; i < entries; ++i)
            params += text(4) + (random() % 4 ? "=" : "") + text(4) + (random() % 2 ? "," : "/");
        static const double values[] = {600,     562.5, -0.25,       1e20,      0.1 + 0.2,  1.0 / 3,
                                        0.00001, 1e-6,  0.000012345, -2440.125, 1e15 - 0.5, 123456789012.345,
                                        -0.0,    1e300};
        const auto value = [&] { return values[random() % std::size(values)]; };
        const double w = value(), d = value(), h = value();
        SCOPED_TRACE(formula + " | " + params);
        AnsiString expected, actual;
        try {
            expected = referenceGS(formula, w, d, h, params);
        } catch (const rtl::Exception& e) {
            expected = std::string("error ") + e.Message();
        }
        try {
            actual = GSExpression(formula, w, d, h, params);
        } catch (const rtl::Exception& e) {
            actual = std::string("error ") + e.Message();
        }
        ASSERT_EQ(actual, expected);
    }
}
