// The wire codec and the client dataset over a channel that hands back prepared bytes.
#include "remote/DataPacket.h"
#include "remote/ClientDataSet.h"
#include "remote/RemoteErrors.h"
#include "remote/WireCodec.h"
#include "rtl/GbkText.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <type_traits>

using namespace remote;

namespace {

// These helpers build cells that are not null. The tests use a default Cell{} as a null value.
Cell intCell(int32_t v) {
    Cell c;
    c.null = false;
    c.v.i = v;
    return c;
}
Cell textCell(std::string s) {
    Cell c;
    c.null = false;
    c.text = std::move(s);
    return c;
}
Cell doubleCell(double d) {
    Cell c;
    c.null = false;
    c.v.d = d;
    return c;
}
Cell boolCell(bool b) {
    Cell c;
    c.null = false;
    c.v.b = b;
    return c;
}

// One field of each type, in three rows. The first row holds extremes and characters that need
// escaping, the second holds only nulls apart from the required ID, and the third holds empty
// texts and unusual numbers.
DataPacket everyType() {
    DataPacket p;
    p.fields = {{"ID", FieldType::Integer, 0, true, false},   {"MC", FieldType::WideString, 20, false, false},
                {"GB", FieldType::String, 120, false, false}, {"JE", FieldType::Float, 0, false, false},
                {"ZT", FieldType::Boolean, 0, false, false},  {"RQ", FieldType::DateTime, 0, false, false},
                {"IMG", FieldType::Blob, 0, false, false},    {"CFG", FieldType::Memo, 0, false, true}};
    // -2147483647 - 1 is used because the literal 2147483648 does not fit an int. 0.1 + 0.2 has no
    // short decimal form, so it tests an exact round trip. The blob includes a NUL byte and 0xFF.
    p.rows.push_back({intCell(-2147483647 - 1), textCell("华美家具 <&\"'>\n\t末"), textCell("订单管理"),
                      doubleCell(0.1 + 0.2), boolCell(true), doubleCell(45292.5),
                      textCell(std::string("\0\x89PNG\xff", 6)), textCell("{\"折扣\":0.95}\r\n第二行")});
    p.rows.push_back(std::vector<Cell>(p.fields.size())); // every value null but the required one
    p.rows.back()[0] = intCell(0);
    // Empty strings must come back as empty, not null. -700.25 is a date before the epoch.
    p.rows.push_back({intCell(7), textCell(""), textCell(""), doubleCell(-1e300), boolCell(false),
                      doubleCell(-700.25), textCell(""), textCell("")});
    return p;
}

// Field metadata must match exactly. Each non-null cell is compared by its type, and only
// date-times may differ slightly after the round trip through text.
TEST(DataPacket, EveryTypeSurvivesWritingAndReading) {
    DataPacket in = everyType();
    DataPacket out = ParseDataPacket(WriteDataPacket(in));
    ASSERT_EQ(out.fields.size(), in.fields.size());
    for (std::size_t f = 0; f < in.fields.size(); ++f) {
        EXPECT_EQ(out.fields[f].name, in.fields[f].name);
        EXPECT_EQ(out.fields[f].type, in.fields[f].type);
        EXPECT_EQ(out.fields[f].size, in.fields[f].size);
        EXPECT_EQ(out.fields[f].required, in.fields[f].required);
        EXPECT_EQ(out.fields[f].readOnly, in.fields[f].readOnly);
    }
    ASSERT_EQ(out.rows.size(), in.rows.size());
    for (std::size_t r = 0; r < in.rows.size(); ++r)
        for (std::size_t f = 0; f < in.fields.size(); ++f) {
            const Cell& a = in.rows[r][f];
            const Cell& b = out.rows[r][f];
            SCOPED_TRACE(in.fields[f].name + " row " + std::to_string(r));
            ASSERT_EQ(b.null, a.null);
            if (a.null)
                continue;
            switch (in.fields[f].type) {
            case FieldType::Integer:
                EXPECT_EQ(b.v.i, a.v.i);
                break;
            case FieldType::Float:
                EXPECT_EQ(b.v.d, a.v.d);
                break;
            case FieldType::DateTime:
                EXPECT_NEAR(b.v.d, a.v.d, 1e-8);
                break;
            case FieldType::Boolean:
                EXPECT_EQ(b.v.b, a.v.b);
                break;
            default:
                EXPECT_EQ(b.text, a.text);
            }
        }
}

TEST(DataPacket, ReadsPacketsWrittenByHandWithTheirUsualExtras) {
    const std::string xml = "\xEF\xBB\xBF"
                            "<?xml version=\"1.0\" standalone=\"yes\"?>\n<!-- saved -->\n"
                            "<DATAPACKET Version=\"2.0\">\n <METADATA>\n  <FIELDS>\n"
                            "   <FIELD attrname='ID' fieldtype='i4'></FIELD>\n"
                            "   <FIELD attrname=\"MC\" fieldtype=\"string.uni\" WIDTH=\"40\"/>\n"
                            "  </FIELDS>\n  <PARAMS LCID=\"2052\"/>\n </METADATA>\n"
                            " <ROWDATA>\n  <ROW RowState=\"4\" MC=\"&#x534E;&#32654;\" ID=\"2\"/>\n"
                            "  <ROW ID=\"1\"></ROW>\n </ROWDATA>\n</DATAPACKET>\n";
    // The three BOM bytes are dropped, so this parses the declaration, comment and extras that
    // follow them.
    std::string withoutBom = xml.substr(3);
    DataPacket p = ParseDataPacket(withoutBom);
    ASSERT_EQ(p.fields.size(), 2u);
    // The string.uni width of 40 reads as a size of 20.
    EXPECT_EQ(p.fields[1].size, 20);
    ASSERT_EQ(p.rows.size(), 2u);
    // A hexadecimal reference and a decimal reference each decode to one character in UTF-8.
    EXPECT_EQ(p.rows[0][1].text, "华美");
    EXPECT_EQ(p.rows[0][0].v.i, 2);
    // The second record has no MC attribute, so the cell is null.
    EXPECT_TRUE(p.rows[1][1].null);
}

// Short names are matched together with the '="' after them: every other way of writing the same values
// reads the same, and a packet cut right after such a name is refused.
TEST(DataPacket, AttributesReadAlikeHoweverTheyAreWritten) {
    // Field names of 1, 6, 7 and 8 characters.
    const std::string head = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i4\"/>"
                             "<FIELD attrname=\"SIXABC\" fieldtype=\"string\"/>"
                             "<FIELD attrname=\"SEVENAB\" fieldtype=\"string\"/>"
                             "<FIELD attrname=\"EIGHTABC\" fieldtype=\"string\"/>"
                             "</FIELDS></METADATA><ROWDATA>";
    const std::string tail = "</ROWDATA></DATAPACKET>";
    // The same values written four ways: double quotes, single quotes, blanks and tabs around '=',
    // and newlines with an explicit end tag.
    const char* rows[] = {
        "<ROW A=\"1\" SIXABC=\"x\" SEVENAB=\"y\" EIGHTABC=\"z\"/>",
        "<ROW A='1' SIXABC='x' SEVENAB='y' EIGHTABC='z'/>",
        "<ROW A = \"1\" SIXABC= 'x'  SEVENAB =\"y\"\tEIGHTABC\t=\t\"z\" />",
        "<ROW\nA=\"1\"\nSIXABC=\"x\"\nSEVENAB='y'\nEIGHTABC=\"z\"></ROW>",
    };
    std::string all;
    for (const char* row : rows)
        all += row;
    const DecodedPacket packet = DecodeDataPacket(head + all + tail);
    ASSERT_EQ(packet.records.RowCount(), std::size(rows));
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        SCOPED_TRACE(rows[r]);
        EXPECT_EQ(packet.records.Integer(r, 0), 1);
        EXPECT_EQ(packet.records.Text(r, 1), "x");
        EXPECT_EQ(packet.records.Text(r, 2), "y");
        EXPECT_EQ(packet.records.Text(r, 3), "z");
    }
    // Input cut right after a name and its '=', or inside a value, must throw EMalformedAnswer.
    for (const char* cut : {"<ROW SEVENAB=", "<ROW SIXABC=\"", "<ROW A=\"1\" SIXABC=\"x"}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(DecodeDataPacket(head + cut), EMalformedAnswer);
    }
}

TEST(DataPacket, NamesThatBeginOtherNamesGoToTheirOwnFields) {
    // Records name their values in field order with nulls left out, but any order is read: a name is its
    // field only when the name ends there.
    const std::string xml =
        "<DATAPACKET><METADATA><FIELDS>"
        "<FIELD attrname=\"A\" fieldtype=\"i4\"/><FIELD attrname=\"AB\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"ABC\" fieldtype=\"string\" WIDTH=\"8\"/>"
        "<FIELD attrname=\"B\" fieldtype=\"i4\"/>"
        "</FIELDS></METADATA><ROWDATA>"
        "<ROW A=\"1\" AB=\"2\" ABC=\"x\" B=\"3\"/>"
        "<ROW AB=\"5\" B=\"6\"/>"
        "<ROW ABC=\"y\" A=\"7\" RowState=\"4\" AB = \"8\"/>"
        "<ROW B=\"9\" A=\"10\"/>"
        "</ROWDATA></DATAPACKET>";
    const DataPacket p = ParseDataPacket(xml);
    ASSERT_EQ(p.rows.size(), 4u);
    // Null prints as "null". Non-empty text prints as itself, and anything else prints as the
    // integer.
    const auto text = [](const Cell& c) {
        return c.null ? std::string("null") : !c.text.empty() ? c.text : std::to_string(c.v.i);
    };
    // Row 2 lists ABC before A, carries RowState and has blanks around '='. Row 3 lists B before
    // A.
    const char* const expected[4][4] = {{"1", "2", "x", "3"},
                                        {"null", "5", "null", "6"},
                                        {"7", "8", "y", "null"},
                                        {"10", "null", "null", "9"}};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t f = 0; f < 4; ++f)
            EXPECT_EQ(text(p.rows[r][f]), expected[r][f]) << r << "," << f;
}

TEST(DataPacket, TextsOfEveryLengthSurviveRecordsLongerThanTheFirst) {
    // The first records are short and the later ones long, so the room reserved from the first is
    // outgrown; lengths run across every width the copy works in, some with references, some null.
    DataPacket in;
    in.fields = {{"ID", FieldType::Integer, 0, true, false},
                 {"MC", FieldType::WideString, 200, false, false},
                 {"IMG", FieldType::Blob, 0, false, false},
                 {"BZ", FieldType::Memo, 0, false, false}};
    for (int r = 0; r < 1500; ++r) {
        // The first 100 records have texts of 0 to 2 bytes and later ones up to 96, so room sized
        // from the early records is outgrown.
        const std::size_t length = r < 100 ? std::size_t(r % 3) : std::size_t(r % 97);
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text += r % 5 == 0 && i % 7 == 3 ? '&' : char('a' + (r + i) % 26);
        std::string blob(length, '\0');
        for (std::size_t i = 0; i < length; ++i)
            blob[i] = char((r * 31 + i) & 0xFF);
        // MC is null in every record where r % 11 is 4. Blob bytes cycle through all 256 values,
        // and the memo ends in '<' and '"'.
        in.rows.push_back({intCell(r), r % 11 == 4 ? Cell{} : textCell(text), textCell(blob),
                           textCell(std::string(length / 2, '\xE5') + "<\"")});
    }
    const DataPacket out = ParseDataPacket(WriteDataPacket(in));
    ASSERT_EQ(out.rows.size(), in.rows.size());
    for (std::size_t r = 0; r < in.rows.size(); ++r)
        for (std::size_t f = 1; f < in.fields.size(); ++f) {
            ASSERT_EQ(out.rows[r][f].null, in.rows[r][f].null) << r << "," << f;
            ASSERT_EQ(out.rows[r][f].text, in.rows[r][f].text) << r << "," << f;
        }
}

TEST(DataPacket, DateTimesInAColumnReadAsEachOnItsOwn) {
    // Records that share a date or a time of day, before and after 1899, one after another in a column:
    // every value is what it reads as alone.
    const char* const column[] = {
        "20240101T12:00:00000", "20240102T12:00:00000", "20240102T06:30:00000", "20240102",
        "17991231T12:00:00000", "17991231T18:00:00",    "20240102T06:30:00000", "18991230T00:00:00000",
        "18991229T12:00:00000"};
    std::string xml = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"RQ\" fieldtype=\"dateTime\"/>"
                      "</FIELDS></METADATA><ROWDATA>";
    // Neighbouring rows share a date or a time of day, so any reuse of the previous row's half
    // would show in the result.
    for (const char* text : column)
        xml += std::string("<ROW RQ=\"") + text + "\"/>";
    const DataPacket p = ParseDataPacket(xml + "</ROWDATA></DATAPACKET>");
    ASSERT_EQ(p.rows.size(), std::size(column));
    for (std::size_t r = 0; r < std::size(column); ++r) {
        double alone = 0;
        // The value parsed from the text alone is the reference.
        ASSERT_TRUE(ParsePacketDateTime(column[r], alone)) << column[r];
        EXPECT_EQ(p.rows[r][0].v.d, alone) << column[r];
    }
    // A date or time that is no date or time is refused even when the other half was seen before.
    for (const char* second : {"20240230T12:00:00000", "20240101T25:00:00000"}) {
        const std::string broken =
            "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"RQ\" fieldtype=\"dateTime\"/>"
            "</FIELDS></METADATA><ROWDATA><ROW RQ=\"20240101T12:00:00000\"/><ROW RQ=\"" +
            std::string(second) + "\"/></ROWDATA></DATAPACKET>";
        EXPECT_THROW(ParseDataPacket(broken), EMalformedAnswer) << second;
    }
}

TEST(DataPacket, RefusesBrokenPacketsWithAClearError) {
    const std::string head =
        "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"RQ\" fieldtype=\"dateTime\"/><FIELD attrname=\"MC\" fieldtype=\"string\"/>"
        "</FIELDS></METADATA><ROWDATA>";
    const std::string tail = "</ROWDATA></DATAPACKET>";
    const std::string whole = head + "<ROW ID=\"1\" MC=\"a&#9;&amp;b\"/>" + tail;
    // &#9; becomes a tab and &amp; becomes '&', so both kinds of reference are read.
    ASSERT_EQ(ParseDataPacket(whole).rows.at(0).at(2).text, "a\t&b");
    struct Case {
        const char* what;
        std::string xml;
    };
    // Every case must throw EMalformedAnswer. For example, 2147483648 is one more than INT32_MAX,
    // and &#xD800; is a lone surrogate.
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "HTTP/1.1 200 OK"},
        {"cut in the middle", whole.substr(0, whole.size() / 2)},
        {"cut before the end tag", head + "<ROW ID=\"1\"/></ROWDATA>"},
        {"cut inside a value", head + "<ROW ID=\"1"},
        {"other root", "<PACKET/>"},
        {"rows before fields", "<DATAPACKET><ROWDATA/><METADATA><FIELDS/></METADATA></DATAPACKET>"},
        {"no rows", "<DATAPACKET><METADATA><FIELDS/></METADATA></DATAPACKET>"},
        {"integer with letters", head + "<ROW ID=\"12a\"/>" + tail},
        {"integer too large", head + "<ROW ID=\"2147483648\"/>" + tail},
        {"date that is no date", head + "<ROW RQ=\"20241301T00:00:00000\"/>" + tail},
        {"unknown field in a row", head + "<ROW XX=\"1\"/>" + tail},
        {"value twice", head + "<ROW ID=\"1\" ID=\"2\"/>" + tail},
        {"unknown type", "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"A\" fieldtype=\"i9\"/></FIELDS>"
                         "</METADATA><ROWDATA/></DATAPACKET>"},
        {"bad reference", head + "<ROW ID=\"&#xD800;\"/>" + tail},
        // A NUL would cut the text short at the first C string it reaches; XML has none.
        {"NUL as a reference", head + "<ROW MC=\"a&#0;b\"/>" + tail},
        {"entity name in capitals", head + "<ROW MC=\"&AMP;\"/>" + tail},
        {"stray ampersand", head + "<ROW MC=\"A&B\"/>" + tail},
        {"doctype", "<!DOCTYPE x [<!ENTITY a \"b\">]>" + whole},
        {"trailing garbage", whole + "<X/>"},
        {"text between rows", head + "<ROW ID=\"1\"/>junk" + tail},
        {"fields added after the rows",
         head + "<ROW ID=\"1\"/></ROWDATA><METADATA><FIELDS><FIELD attrname=\"X\" fieldtype=\"i4\"/></FIELDS>"
                "</METADATA></DATAPACKET>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(ParseDataPacket(c.xml), EMalformedAnswer);
    }
}

// Each text as the only value of a field of `type`: refused where the general conversion does not take the
// whole text as a finite T, else read as the same value, bit for bit.
template <class T>
void expectReadAsTheConversionReads(const char* type, std::initializer_list<std::string_view> texts,
                                    T (RecordColumns::*read)(std::size_t, std::size_t) const) {
    for (const std::string_view text : texts) {
        SCOPED_TRACE(text);
        const std::string xml = "<DATAPACKET><METADATA><FIELDS><FIELD attrname=\"N\" fieldtype=\"" +
                                std::string(type) + "\"/></FIELDS></METADATA><ROWDATA><ROW N=\"" +
                                std::string(text) + "\"/></ROWDATA></DATAPACKET>";
        T expected{};
        // std::from_chars is the reference. Its error code must be clear, so texts out of range,
        // such as 2147483648 for i4 or 1e999, count as refused.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), expected);
        // A text counts as taken only if it is not empty and the conversion consumed every
        // character, so "1 " and "0x10" are refused.
        bool taken = !text.empty() && r.ec == std::errc() && r.ptr == text.data() + text.size();
        if constexpr (std::is_floating_point_v<T>)
            taken = taken && std::isfinite(expected);
        if (!taken) {
            EXPECT_THROW(DecodeDataPacket(xml), EMalformedAnswer);
            continue;
        }
        // Calls the given RecordColumns reader on row 0, column 0.
        const T got = (DecodeDataPacket(xml).records.*read)(0, 0);
        if constexpr (std::is_floating_point_v<T>)
            EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected));
        else
            EXPECT_EQ(got, expected);
    }
}

// Integers and decimals are read without the library's conversion; they must still take exactly the texts
// it takes, with the same values.
TEST(DataPacket, NumbersReadAsTheGeneralConversionReadsThem) {
    // Integer cases include leading zeros, both int32 limits and the values just past them, a sign
    // with no digits, a '+' sign, blanks, decimals, hex and a non-ASCII digit.
    expectReadAsTheConversionReads<int32_t>("i4",
                                            {"0",
                                             "-0",
                                             "7",
                                             "-7",
                                             "000000000000042",
                                             "2147483647",
                                             "-2147483648",
                                             "2147483648",
                                             "-2147483649",
                                             "4294967296",
                                             "99999999999999999999999",
                                             "",
                                             "-",
                                             "+1",
                                             " 1",
                                             "1 ",
                                             "1.0",
                                             "1e3",
                                             "--1",
                                             "0x10",
                                             "١"},
                                            &RecordColumns::Integer);
    // Decimal cases include missing integer or fraction digits, a double point, exponents, and
    // long mantissas where a hand-made reader could round differently.
    expectReadAsTheConversionReads<double>("r8",
                                           {"0",
                                            "-0",
                                            "1.5",
                                            "-2500.25",
                                            "7500.25",
                                            "0.1",
                                            "00.5",
                                            "1.",
                                            ".5",
                                            "-.5",
                                            "1.2.3",
                                            "-",
                                            "",
                                            "+1",
                                            "1e3",
                                            "1E-2",
                                            "inf",
                                            "nan",
                                            "1 ",
                                            "0x1p3",
                                            "123456789012345",
                                            "123456789012.345",
                                            "1234567890123456",
                                            "0.1234567890123456789",
                                            "1e999"},
                                           &RecordColumns::Double);
}

TEST(DataPacket, DateTimesAndBase64) {
    struct Case {
        const char* text;
        double value;
    };
    // Values count days from 18991230, with the time of day as a fraction. For example,
    // 19000101T06:00 is 2 days plus 0.25, which gives 2.25.
    const Case dates[] = {{"18991230T00:00:00000", 0},
                          {"20240101T12:00:00000", 45292.5},
                          {"19000101T06:00:00000", 2.25},
                          {"20240101", 45292}};
    for (const Case& c : dates) {
        double v = -1;
        ASSERT_TRUE(ParsePacketDateTime(c.text, v)) << c.text;
        EXPECT_NEAR(v, c.value, 1e-9) << c.text;
    }
    EXPECT_EQ(FormatPacketDateTime(45292.5), "20240101T12:00:00000");
    double ignored;
    // Refused: a 7-digit date, a time without seconds, February 30, and a date written with
    // dashes.
    for (const char* bad : {"2024010", "20240101T1200", "20240230T00:00:00000", "2024-1-01T00:00:00000"})
        EXPECT_FALSE(ParsePacketDateTime(bad, ignored)) << bad;

    std::string bytes;
    // Lengths 0 to 4 cover every padding case of the encoding.
    for (const char* s : {"", "a", "ab", "abc", "abcd"}) {
        ASSERT_TRUE(Base64Decode(Base64Encode(s), bytes));
        EXPECT_EQ(bytes, s);
    }
    // Refused: a length that is not a multiple of 4, padding in the middle, too much padding, and
    // a character outside the alphabet.
    for (const char* bad : {"abc", "ab=c", "a===", "ab!d"})
        EXPECT_FALSE(Base64Decode(bad, bytes)) << bad;
}

// ---- Envelope -------------------------------------------------------------------------------------

TEST(WireCodec, RequestCarriesServerProviderAndTypedParameters) {
    Request in{"XO_OrvaneWebS", "pJxs", "GetRecords", {}};
    in.params = {{"ROLE_KEY", rtl::Variant(7)},
                 {"NAME", rtl::Variant(rtl::Utf8ToGbk("华美"))},
                 {"WIDE", rtl::Variant(rtl::Utf8ToWide("岭南"))},
                 {"BIG", rtl::Variant(5000000000LL)},
                 {"RATE", rtl::Variant(0.95)},
                 {"DAY", rtl::Variant::FromDate(45292.5)},
                 {"ON", rtl::Variant(true)},
                 {"NONE", rtl::Variant::Null()}};
    Request out = DecodeRequest(EncodeRequest(in));
    EXPECT_EQ(out.serverName, in.serverName);
    EXPECT_EQ(out.provider, "pJxs");
    EXPECT_EQ(out.method, "GetRecords");
    ASSERT_EQ(out.params.size(), in.params.size());
    EXPECT_EQ(out.params[0].value.IntValue(), 7);
    EXPECT_EQ(rtl::WideToUtf8(out.params[1].value.OleStrValue()), "华美");
    EXPECT_EQ(rtl::WideToUtf8(out.params[2].value.OleStrValue()), "岭南");
    EXPECT_EQ(out.params[3].value.IntValue(), 5000000000LL);
    EXPECT_EQ(out.params[4].value.DoubleValue(), 0.95);
    EXPECT_EQ(out.params[5].value.VarType(), rtl::varDate);
    EXPECT_TRUE(out.params[6].value.BoolValue());
    EXPECT_TRUE(out.params[7].value.IsNull());
}

TEST(WireCodec, LargeAnswersTravelCompressedAndSmallOnesPlain) {
    std::string small = WriteDataPacket(everyType());
    std::string large;
    while (large.size() < 100000)
        large += small;
    for (const std::string* body : {&small, &large}) {
        std::string bytes = EncodeAnswer(*body, 4096);
        // With a threshold of 4096, only the 100,000-byte body is compressed and shrinks.
        EXPECT_EQ(bytes.size() < body->size(), body == &large);
        // Inflate steps of 1, 7 and 65536 bytes each split the output at different points.
        for (std::size_t buffer : {std::size_t(1), std::size_t(7), std::size_t(65536)}) {
            Answer a = DecodeAnswer(bytes, buffer);
            EXPECT_FALSE(a.fault);
            EXPECT_EQ(a.body, *body);
        }
    }
}

TEST(WireCodec, BrokenEnvelopesAreRefused) {
    std::string plain = EncodeAnswer(std::string(100, 'x'), 4096);
    std::string packed = EncodeAnswer(std::string(100000, 'x'), 4096);
    std::string longer = packed;
    // Bytes 12 to 15 hold the plain size, lowest byte first. 100,000 is 0x186A0, so byte 12 goes
    // from 0xA0 to 0x9F here, and to 0xA1 for the shorter case.
    longer[12] = char(uint8_t(longer[12]) - 1); // declares one byte less than the stream inflates to
    std::string shorter = packed;
    shorter[12] = char(uint8_t(shorter[12]) + 1);
    std::string corrupt = packed;
    // Byte 20 is the fifth byte of the compressed body.
    corrupt[20] = char(~corrupt[20]);
    std::string huge = plain;
    // The plain case declares 100 bytes, so byte 15 was 0. Setting it to 0x7F declares at least
    // 0x7F000000 bytes.
    huge[15] = char(0x7F); // declares about 2 GiB
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"HTML error page", "<html><body>Bad gateway</body></html>"},
        {"header only", plain.substr(0, 10)},
        {"body cut", plain.substr(0, plain.size() - 1)},
        {"compressed body cut", packed.substr(0, packed.size() - 3)},
        {"bytes after the body", plain + "x"},
        {"inflates longer than declared", longer},
        {"inflates shorter than declared", shorter},
        {"corrupt stream", corrupt},
        {"request instead of answer", EncodeRequest({"a", "b", "c", {}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(DecodeAnswer(c.bytes), EMalformedAnswer);
    }
    EXPECT_THROW(DecodeAnswer(huge), EAnswerTooLarge);
    // The same faults in a request are named for the request, so the server can tell them apart.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This case is a valid request, so DecodeRequest would accept it.
        if (std::string(c.what) != "request instead of answer") {
            EXPECT_THROW(DecodeRequest(c.bytes), EMalformedRequest);
        }
    }
    // 1 MiB plus 17 bytes is refused as too large by the length check alone.
    EXPECT_THROW(DecodeRequest(std::string(MaxRequestBytes + WireHeaderSize + 1, 'Q')), ERequestTooLarge);
    // Only a whole header saying "fault" is a fault, whatever the HTTP status it came with.
    EXPECT_TRUE(IsFault(EncodeFault("E", "x")));
    EXPECT_FALSE(IsFault(EncodeAnswer("x")));
    // 15 bytes are one short of a header, so they do not count as a fault.
    EXPECT_FALSE(IsFault(EncodeFault("E", "x").substr(0, WireHeaderSize - 1)));
}

// ---- Datasets over a prepared channel ------------------------------------------------------------

class PreparedChannel : public Channel {
public:
    std::string answer;
    std::string lastRequest;
    int calls = 0;
    // Records every request and returns the same prepared bytes on each call.
    std::string Dispatch(std::string_view request, const std::string&) override {
        ++calls;
        lastRequest.assign(request);
        return answer;
    }
};

// ROLE_KEY is always 1. A negative value in a pair makes RIGHT_VALUE null.
DataPacket rights(std::vector<std::pair<int, int>> rows) {
    DataPacket p;
    p.fields = {{"ROLE_KEY", FieldType::Integer, 0, true, false},
                {"RESOURCE_KEY", FieldType::Integer, 0, true, false},
                {"RIGHT_VALUE", FieldType::Integer, 0, false, false}};
    for (auto [resource, value] : rows)
        p.rows.push_back({intCell(1), intCell(resource), value < 0 ? Cell{} : intCell(value)});
    return p;
}

// Message, channel, connection and dataset are wired by pointers to members of the same Rig. A
// copied Rig would still point at the original's members.
struct Rig {
    BinMessage message;
    PreparedChannel channel;
    DataSnapConnection connection;
    ClientDataSet ds;
    std::vector<std::unique_ptr<Field>> fields;
    Rig() {
        connection.message = &message;
        connection.channel = &channel;
        connection.ServerName = "XO_OrvaneWebS";
        ds.SetDataSetName("cdsGetRoleRights");
        ds.ProviderName = "pGetRoleRights";
        ds.RemoteServer = &connection;
        // The parameter is declared as Integer but given the text "1". The test below expects it
        // to be sent as varInteger.
        ds.Params.Add("ROLE_KEY", FieldType::Integer).Value = rtl::Variant("1"); // sent as an integer
        ds.IndexFieldNames = "RESOURCE_KEY";
        for (const char* name : {"ROLE_KEY", "RESOURCE_KEY", "RIGHT_VALUE"}) {
            fields.push_back(std::make_unique<Field>(FieldType::Integer, name));
            fields.back()->Required = std::string(name) != "RIGHT_VALUE";
            fields.back()->SetDataSet(&ds);
        }
    }
    void answer(const DataPacket& p) { channel.answer = EncodeAnswer(WriteDataPacket(p)); }
};

TEST(ClientDataSet, OpensOrderedByIndexFieldsAndSendsTypedParameters) {
    Rig rig;
    // The resources arrive as 30, 10, 20, 5, 10, and the index field should order them 5, 10, 10,
    // 20, 30.
    rig.answer(rights({{30, 1}, {10, 1}, {20, -1}, {5, 0}, {10, 2}}));
    rig.ds.Open();
    Request sent = DecodeRequest(rig.channel.lastRequest);
    EXPECT_EQ(sent.provider, "pGetRoleRights");
    ASSERT_EQ(sent.params.size(), 1u);
    EXPECT_EQ(sent.params[0].value.VarType(), rtl::varInteger);
    EXPECT_EQ(sent.params[0].value.IntValue(), 1);

    ASSERT_EQ(rig.ds.RecordCount(), 5);
    std::vector<std::pair<int, int>> seen;
    // The lookup of "resource_key" in lower case expects field names to match without regard to
    // case.
    for (rig.ds.First(); !rig.ds.Eof(); rig.ds.Next())
        seen.emplace_back(
            rig.ds.FieldByName("resource_key").AsInteger(),
            rig.ds.FieldByName("RIGHT_VALUE").IsNull() ? -1 : rig.ds.FieldByName("RIGHT_VALUE").AsInteger());
    // Equal keys keep the server's order.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{5, 0}, {10, 1}, {10, 2}, {20, -1}, {30, 1}}));
    // After the loop the last record, resource 30 with right value 1, is still the one that is
    // read.
    EXPECT_EQ(rig.ds.FieldByName("RIGHT_VALUE").AsString(), "1");
}

TEST(ClientDataSet, AFailedOpenLeavesNothingOpenAndNamesDataSetAndField) {
    Rig rig;
    DataPacket wrongType = rights({{1, 1}});
    wrongType.fields[2].type = FieldType::Float;
    wrongType.rows[0][2] = doubleCell(1);
    DataPacket missingField = rights({{1, 1}});
    missingField.fields.pop_back();
    for (auto& row : missingField.rows)
        row.pop_back();
    // The second record's RESOURCE_KEY is null, although the field is required.
    DataPacket missingRequired = rights({{1, 1}, {2, 1}});
    missingRequired.rows[1][1] = Cell{};

    struct Case {
        const char* what;
        std::string answer;
        std::string field;
    };
    const Case cases[] = {
        {"type mismatch", EncodeAnswer(WriteDataPacket(wrongType)), "RIGHT_VALUE"},
        {"field missing", EncodeAnswer(WriteDataPacket(missingField)), "RIGHT_VALUE"},
        {"required value missing", EncodeAnswer(WriteDataPacket(missingRequired)), "RESOURCE_KEY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.channel.answer = c.answer;
        try {
            rig.ds.Open();
            ADD_FAILURE() << "opened";
        } catch (const EFieldError& e) {
            EXPECT_EQ(e.DataSetName(), "cdsGetRoleRights");
            EXPECT_EQ(e.FieldName(), c.field);
            std::string text = rtl::GbkToUtf8(e.Message());
            EXPECT_NE(text.find("cdsGetRoleRights"), std::string::npos) << text;
            EXPECT_NE(text.find(c.field), std::string::npos) << text;
            // Of the three cases, only the missing required value must raise
            // ERequiredValueMissing.
            EXPECT_EQ(std::string(c.what) == "required value missing",
                      dynamic_cast<const ERequiredValueMissing*>(&e) != nullptr);
        }
        EXPECT_FALSE(rig.ds.Active());
        EXPECT_EQ(rig.ds.RecordCount(), 0);
        // After a failed open the dataset must be closed and empty, and reading a field throws.
        EXPECT_THROW(rig.ds.FieldByName("ROLE_KEY").AsInteger(), EDataSetError);
    }

    // A fault envelope must surface with the server's class name and message.
    rig.channel.answer = EncodeFault("EProviderError", "没有名为 x 的数据提供者");
    try {
        rig.ds.Open();
        ADD_FAILURE() << "opened";
    } catch (const EServerFault& e) {
        EXPECT_EQ(rtl::GbkToUtf8(e.Message()), "没有名为 x 的数据提供者");
        EXPECT_EQ(e.ServerClassName(), "EProviderError");
    }
    EXPECT_FALSE(rig.ds.Active());
}

TEST(ClientDataSet, RefreshReplacesRecordsAndAFailedRefreshKeepsThem) {
    Rig rig;
    rig.answer(rights({{1, 1}}));
    rig.ds.Open();
    rig.answer(rights({{2, 1}, {1, 1}}));
    rig.ds.Refresh();
    EXPECT_EQ(rig.ds.RecordCount(), 2);
    // The refreshed records are ordered again, so the first one is resource 1.
    EXPECT_EQ(rig.ds.FieldByName("RESOURCE_KEY").AsInteger(), 1);
    rig.channel.answer = "garbage";
    // A failed refresh throws but leaves the earlier two records open.
    EXPECT_THROW(rig.ds.Refresh(), EMalformedAnswer);
    EXPECT_TRUE(rig.ds.Active());
    EXPECT_EQ(rig.ds.RecordCount(), 2);
    rig.ds.Close();
    EXPECT_EQ(rig.ds.RecordCount(), 0);
    // Refresh on a closed dataset throws EDataSetError.
    EXPECT_THROW(rig.ds.Refresh(), EDataSetError);
}

TEST(ClientDataSet, WithoutPersistentFieldsTakesThePacketsFields) {
    BinMessage message;
    PreparedChannel channel;
    DataSnapConnection connection;
    connection.message = &message;
    connection.channel = &channel;
    ClientDataSet ds;
    ds.ProviderName = "dpExec";
    ds.RemoteServer = &connection;
    channel.answer = EncodeAnswer(WriteDataPacket(everyType()));
    ds.Open();
    // With no persistent fields, the dataset takes all 8 fields from the packet.
    ASSERT_EQ(ds.FieldCount(), 8);
    // A String field reads back in GBK, while the WideString field keeps its wide text.
    EXPECT_EQ(ds.FieldByName("GB").AsString(), rtl::Utf8ToGbk("订单管理"));
    EXPECT_EQ(ds.FieldByName("MC").AsWideString(), rtl::Utf8ToWide("华美家具 <&\"'>\n\t末"));
    EXPECT_TRUE(ds.FieldByName("ZT").AsBoolean());
    EXPECT_DOUBLE_EQ(ds.FieldByName("JE").AsFloat(), 0.1 + 0.2);
    EXPECT_DOUBLE_EQ(ds.FieldByName("RQ").AsDateTime(), 45292.5);
    EXPECT_EQ(ds.FieldByName("IMG").AsBytes(), std::string("\0\x89PNG\xff", 6));
    EXPECT_TRUE(ds.FieldByName("CFG").ReadOnly);
    ds.Next();
    EXPECT_TRUE(ds.FieldByName("JE").IsNull());
    // A null field reads as 0 and as an empty string.
    EXPECT_EQ(ds.FieldByName("JE").AsInteger(), 0);
    EXPECT_EQ(ds.FieldByName("MC").AsString(), "");
    ds.Close();
    // Closing drops the fields that came from the packet.
    EXPECT_EQ(ds.FieldCount(), 0);
    EXPECT_THROW(ds.FieldByName("ID"), EDataSetError);

    ClientDataSet unconnected;
    // A dataset with no RemoteServer refuses to open.
    EXPECT_THROW(unconnected.Open(), EDataSetError);
}

} // namespace
