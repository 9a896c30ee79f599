// Amounts in capital numerals: every text is compared as GBK bytes, the form the host prints.
#include "uComFun.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using uComFun::QtyToChar;
using uComFun::syRmb;

namespace {

std::string gbk(const char* utf8) {
    return rtl::Utf8ToGbk(utf8);
}
std::string utf8(const std::string& gbkText) {
    return rtl::GbkToUtf8(gbkText);
}
std::string rmbGbk(double amount) {
    return rtl::WideToGbk(syRmb(amount));
}

struct MoneyCase {
    double amount;
    const char* rmb;
    const char* qty;
};

// The worked table the voucher printing has always followed.
const MoneyCase workedTable[] = {
    {0, "零元零角", "整"},
    {0.004, "零元零角", "整"},
    {0.04, "零元零角", "肆分整"},
    {0.5, "零元伍角", "伍角零分整"},
    {1, "壹元零角", "壹元零角零分整"},
    {2.25, "贰元参角", "贰元贰角伍分整"},
    {12.34, "壹拾贰元参角", "壹拾贰元叁角肆分整"},
    {-12.5, "负壹拾贰元伍角", "壹拾贰元伍角零分整"},
    {100, "壹佰零拾零元零角", "壹佰元零角零分整"},
    {1005.5, "壹千零佰零拾伍元伍角", "壹仟零伍元伍角零分整"},
    {100000, "壹拾零万零千零佰零拾零元零角", "壹拾万元零角零分整"},
    {1000001, "壹佰零拾零万零千零佰零拾壹元零角", "壹佰万零壹元零角零分整"},
    {12345678.9, "壹仟贰佰参拾肆万伍千陆佰柒拾捌元玖角", "壹仟贰佰叁拾肆万伍仟陆佰柒拾捌元玖角零分整"},
    {100020003.04, "壹亿零仟零佰零拾贰万零千零佰零拾参元零角", "壹亿零贰万零叁元零角肆分整"},
};

TEST(Money, WorkedTableHoldsByteForByte) {
    for (const MoneyCase& c : workedTable) {
        SCOPED_TRACE(testing::Message() << "amount " << c.amount);
        EXPECT_EQ(rmbGbk(c.amount), gbk(c.rmb)) << utf8(rmbGbk(c.amount));
        EXPECT_EQ(syRmb(c.amount), rtl::GbkToWide(gbk(c.rmb)));
        EXPECT_EQ(QtyToChar(c.amount), gbk(c.qty)) << utf8(QtyToChar(c.amount));
    }
}

TEST(Money, TheTwoDigitTablesDifferInTheirThreeAndThousands) {
    // syRmb: 参 (B2 CE) for 3; 千 (C7 A7) in the units group, 仟 (C7 AA) above it. QtyToChar: 叁 (C8 FE).
    const std::string rmb = rmbGbk(13003000.3);
    EXPECT_NE(rmb.find("\xB2\xCE"), std::string::npos);
    EXPECT_EQ(rmb.find("\xC8\xFE"), std::string::npos);
    EXPECT_EQ(rmb.substr(0, 4), gbk("壹仟"));
    EXPECT_EQ(rmb, gbk("壹仟参佰零拾零万参千零佰零拾零元参角"));
    EXPECT_EQ(rmb.substr(rmb.size() - 2), "\xBD\xC7"); // always closes with 角
    EXPECT_EQ(gbk("千"), "\xC7\xA7");
    EXPECT_EQ(gbk("仟"), "\xC7\xAA");
    const std::string qty = QtyToChar(3.3);
    EXPECT_EQ(qty, gbk("叁元叁角零分整"));
    EXPECT_EQ(qty.substr(0, 2), "\xC8\xFE");
}

TEST(Money, RoundingIsJudgedOnTheStoredValue) {
    // 10.05 is stored slightly above, so the jiao rounds up.
    EXPECT_EQ(rmbGbk(10.05), gbk("壹拾零元壹角"));
    EXPECT_EQ(rmbGbk(-2.25), gbk("负贰元参角"));
    EXPECT_EQ(rmbGbk(0.15), gbk("零元壹角"));
    // 1.115 is stored below; the fen product must stay in extended precision to keep it below 111.5.
    EXPECT_EQ(QtyToChar(1.115), gbk("壹元壹角壹分整"));
    EXPECT_EQ(QtyToChar(0.005), gbk("壹分整"));
    EXPECT_EQ(QtyToChar(0.0049), gbk("整"));
    EXPECT_EQ(QtyToChar(0.01), gbk("壹分整"));
}

TEST(Money, NegativeAmounts) {
    for (double amount : {0.5, 12.34, 100020003.04, 999999999999.99, 0.004})
        EXPECT_EQ(QtyToChar(-amount), QtyToChar(amount)) << amount;
    // A debt that rounds to nothing is written as nothing owed, not as a negative zero.
    EXPECT_EQ(rmbGbk(-0.04), gbk("零元零角"));
    EXPECT_EQ(rmbGbk(-0.0), gbk("零元零角"));
    EXPECT_EQ(rmbGbk(-0.06), gbk("负零元壹角"));
}

TEST(Money, QtyToCharCollapsesZerosAndPlacesGroupMarkers) {
    const MoneyCase cases[] = {
        {10, "", "壹拾元零角零分整"},
        {10000.5, "", "壹万元伍角零分整"},
        {1010101.01, "", "壹佰零壹万零壹佰零壹元零角壹分整"},
        {20000000.2, "", "贰仟万元贰角零分整"},
        {1000000000, "", "壹拾亿元零角零分整"},
        {100000000, "", "壹亿元零角零分整"},
        {100000001, "", "壹亿零壹元零角零分整"},
        {100010000, "", "壹亿零壹万元零角零分整"},
        {500000000.05, "", "伍亿元零角伍分整"},
        {999999999999.99, "", "玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖仟玖佰玖拾玖元玖角玖分整"},
        {0.1, "", "壹角零分整"},
    };
    for (const MoneyCase& c : cases)
        EXPECT_EQ(QtyToChar(c.amount), gbk(c.qty)) << c.amount << " gave " << utf8(QtyToChar(c.amount));
}

TEST(Money, SyRmbWritesEveryDigitUpToTwelveIntegerDigits) {
    EXPECT_EQ(rmbGbk(999999999999.9), gbk("玖仟玖佰玖拾玖亿玖仟玖佰玖拾玖万玖千玖佰玖拾玖元玖角"));
    EXPECT_EQ(rmbGbk(-100000000000), gbk("负壹仟零佰零拾零亿零仟零佰零拾零万零千零佰零拾零元零角"));
}

TEST(Money, AmountsBeyondTheTablesAreRefused) {
    const double tooLarge[] = {1e12,
                               -1e12,
                               999999999999.96, // rounds up to thirteen digits
                               1e20,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    for (double amount : tooLarge) {
        SCOPED_TRACE(testing::Message() << "amount " << amount);
        EXPECT_THROW(syRmb(amount), rtl::EConvertError);
    }
    for (double amount : {1e12, -1e12, 999999999999.996, 1e20, std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(testing::Message() << "amount " << amount);
        EXPECT_THROW(QtyToChar(amount), rtl::EConvertError);
    }
    // The message names the amount and the largest amount that can be written.
    try {
        syRmb(1234567890123.0);
        FAIL() << "no error";
    } catch (const rtl::EConvertError& e) {
        const std::string text = utf8(e.Message());
        EXPECT_NE(text.find("1234567890123"), std::string::npos) << text;
        EXPECT_NE(text.find("999999999999.9"), std::string::npos) << text;
    }
    try {
        QtyToChar(-5e12);
        FAIL() << "no error";
    } catch (const rtl::EConvertError& e) {
        const std::string text = utf8(e.Message());
        EXPECT_NE(text.find("-5000000000000"), std::string::npos) << text;
        EXPECT_NE(text.find("999999999999.99"), std::string::npos) << text;
    }
}

} // namespace
