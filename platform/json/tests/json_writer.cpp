/*
 * Pins the writer's output byte for byte: a material element, nested trees, all 256 bytes through
 * the escape table, GBK text, the number text, file replacement and the streaming writer. Expected
 * texts are written out literally rather than built by the code under test, so any change in
 * member order, escaping or number form fails here.
 */
#include "json/JsonWriter.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace json;

namespace {

// Starts from an empty buffer, so each result includes the surrounding quotes.
std::string escaped(std::string_view utf8) {
    std::string out;
    AppendJsonString(out, utf8);
    return out;
}

std::string number(double v) {
    std::string out;
    AppendJsonNumber(out, v);
    return out;
}

} // namespace

// 35 / 100.0 is not exactly 0.35 in binary, yet the 15-digit number text gives 0.35; the path's
// backslashes are doubled.
TEST(JsonWriter, MaterialElementComesOutByteForByte) {
    JsonObject e;
    e.AddString("P", "texture\\Wood\\Oak01.jpg")
        .AddDouble("A", 35 / 100.0)
        .AddInteger("H", 2440)
        .AddInteger("W", 1220)
        .AddString("N", "Oak01")
        .AddString("C", "Oak01")
        .AddString("G", "Y");
    EXPECT_EQ(
        WriteCompact(e),
        R"({"P":"texture\\Wood\\Oak01.jpg","A":0.35,"H":2440,"W":1220,"N":"Oak01","C":"Oak01","G":"Y"})");
}

// Checks that "z" stays before "a" as added, the URL's slashes become \/, empty containers give {}
// and [], and a key "0" stays a string.
TEST(JsonWriter, NestedTreeKeepsInsertionOrderWithoutBlanks) {
    JsonList pa;
    JsonObject first;
    first.AddInteger("z", 1).AddInteger("a", 2);
    pa.AppendObject(std::move(first));
    pa.AppendObject(JsonObject());
    JsonObject top;
    top.AddString("IN", "DI8 Material").AddString("CM", "https://example.org/x").AddString("NO", "20141001");
    top.AddList("PA", std::move(pa));
    top.AddList("E", JsonList());
    top.AddBoolean("T", true).AddNull("0");
    EXPECT_EQ(WriteCompact(top), R"({"IN":"DI8 Material","CM":"https:\/\/example.org\/x","NO":"20141001",)"
                                 R"("PA":[{"z":1,"a":2},{}],"E":[],"T":true,"0":null})");
}

// The expected form is rebuilt by a separate switch rather than read from the table, so the table
// is checked against the header's rule.
TEST(JsonWriter, EscapesEveryByteByTheTable) {
    for (int b = 0; b < 256; ++b) {
        const std::string in(1, static_cast<char>(b));
        std::string body;
        switch (b) {
        case '"':
            body = "\\\"";
            break;
        case '/':
            body = "\\/";
            break;
        case '\\':
            body = "\\\\";
            break;
        case 0x08:
            body = "\\b";
            break;
        case 0x09:
            body = "\\t";
            break;
        case 0x0A:
            body = "\\n";
            break;
        case 0x0C:
            body = "\\f";
            break;
        case 0x0D:
            body = "\\r";
            break;
        default:
            if (b < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", b);
                body = buf;
            } else {
                body = in; // printable ASCII, DEL and every byte 80-FF pass through untouched
            }
        }
        EXPECT_EQ(escaped(in), "\"" + body + "\"") << "byte " << b;
    }
    EXPECT_EQ(escaped(std::string_view("a\x0B\x1F\0z", 5)), R"("a\u000B\u001F\u0000z")");
    EXPECT_EQ(escaped(""), R"("")");
}

TEST(JsonWriter, ChineseGbkTextBecomesRawUtf8) {
    const std::string nameUtf8 = "胡桃木/深色";
    JsonObject o;
    o.AddString(rtl::Utf8ToGbk("名称"), rtl::Utf8ToGbk(nameUtf8));
    // Shows GBK in, raw UTF-8 out, with only the slash escaped.
    EXPECT_EQ(WriteCompact(o), "{\"名称\":\"胡桃木\\/深色\"}");
    EXPECT_EQ(ToUtf8("plain ascii"), "plain ascii");
    EXPECT_EQ(ToUtf8(rtl::Utf8ToGbk(nameUtf8)), nameUtf8);
}

TEST(JsonWriter, NumbersUseTheGeneralNumberText) {
    // 1/3 shows the 15-digit cut; both extremes divided by 100 fit in 15 digits and keep every
    // digit.
    const std::pair<double, const char*> cases[] = {
        {100 / 100.0, "1"},
        {35 / 100.0, "0.35"},
        {50 / 100.0, "0.5"},
        {5 / 100.0, "0.05"},
        {0 / 100.0, "0"},
        {250 / 100.0, "2.5"},
        {-20 / 100.0, "-0.2"},
        {1 / 3.0, "0.333333333333333"},
        {2147483647 / 100.0, "21474836.47"},
        {-2147483648.0 / 100.0, "-21474836.48"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(number(v), text) << v;
    // Two integers in a row give -51000: AppendJsonNumber adds no separator.
    std::string out;
    AppendJsonNumber(out, int64_t{-5});
    AppendJsonNumber(out, int64_t{1000});
    EXPECT_EQ(out, "-51000");
}

TEST(JsonWriter, NonFiniteNumbersAreRefused) {
    EXPECT_THROW(number(std::nan("")), rtl::EConvertError);
    EXPECT_THROW(number(std::numeric_limits<double>::infinity()), rtl::EConvertError);
}

TEST(JsonWriter, SaveToFileWritesExactlyTheTextAndReplacesTheOldFile) {
    const testsupport::TempDir dir;
    const auto file = rtl::GbkPathFromNative(dir / "out.txt");
    // The old content is longer than the new, so a leftover tail would show if the file were
    // overwritten in place rather than replaced.
    rtl::WriteFileAtomically(file, "an older and much longer content\r\n");
    JsonObject o;
    o.AddString("k", rtl::Utf8ToGbk("值"));
    SaveToFile(o, file);
    EXPECT_EQ(rtl::ReadFileBytes(file), "{\"k\":\"值\"}"); // no byte-order mark, no line break
}

// Builds one document as a tree and as calls, covering the commas around nested, empty and
// after-key containers.
TEST(CompactWriter, StreamsTheSameTextAsTheTree) {
    JsonList inner;
    inner.AppendInteger(1).AppendDouble(0.5).AppendString(rtl::Utf8ToGbk("木/纹"));
    JsonObject nested;
    nested.AddList("l", std::move(inner)).AddList("e", JsonList());
    JsonObject top;
    top.AddString("s", "a\"b")
        .AddObject("o", std::move(nested))
        .AddObject("x", JsonObject())
        .AddInteger("i", -7);

    std::string out;
    CompactWriter w(out);
    w.BeginObject();
    w.Key("s");
    w.String("a\"b");
    w.Key("o");
    w.BeginObject();
    w.Key("l");
    w.BeginList();
    w.Integer(1);
    w.Double(0.5);
    w.String("木/纹");
    w.EndList();
    w.Key("e");
    w.BeginList();
    w.EndList();
    w.EndObject();
    w.Key("x");
    w.BeginObject();
    w.EndObject();
    w.Key("i");
    // A pre-rendered NumberText streams the same as Integer would.
    w.Number(Number(int64_t{-7}));
    w.EndObject();
    EXPECT_EQ(out, WriteCompact(top));
    EXPECT_EQ(out, R"({"s":"a\"b","o":{"l":[1,0.5,"木\/纹"],"e":[]},"x":{},"i":-7})");
    EXPECT_THROW(w.Double(std::nan("")), rtl::EConvertError);
}
