// Money amounts in Chinese capital numerals, as printed on invoices and vouchers.
#include "uComFun.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/NumberText.h"

#include <algorithm>
#include <string_view>

namespace uComFun {

namespace {

// syRmb has always printed 3 as 参; QtyToChar uses the usual 叁. Both are kept for existing vouchers.
constexpr std::u16string_view rmbDigits = u"零壹贰参肆伍陆柒捌玖";
constexpr std::u16string_view qtyDigits = u"零壹贰叁肆伍陆柒捌玖";

// syRmb's unit for a digit k places left of the point (index k - 1); note 千 in the units group but 仟
// in the ten-thousands and hundred-millions groups.
constexpr std::u16string_view rmbUnits = u"元拾佰千万拾佰仟亿拾佰仟";
constexpr int maxIntegerDigits = 12;

bool allDigits(const AnsiString& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

[[noreturn]] void amountTooLarge(double amount, const char* largestUtf8) {
    throw rtl::EConvertError(rtl::FormatMessage(rtl::Utf8ToGbk("金额 %s 超出大写金额的范围，最大支持 %s"),
                                                {rtl::FloatToStr(amount), AnsiString(largestUtf8)}));
}

// Removes the first 零 of the first occurrence of 零 + marker, as long as there is one.
void dropZeroBefore(std::u16string& text, char16_t marker) {
    const std::u16string pair{u'零', marker};
    for (size_t at = text.find(pair); at != std::u16string::npos; at = text.find(pair))
        text.erase(at, 1);
}

} // namespace

rtl::WideString syRmb(double Amount) {
    AnsiString text = rtl::FormatFloat("0.0", Amount);
    // A negative amount that rounds to nothing is no debt.
    if (text == "-0.0")
        text = "0.0";
    const bool negative = !text.empty() && text[0] == '-';
    const size_t signLength = negative ? 1 : 0;
    // Anything but sign, digits, point and one decimal is an amount beyond the table (1E13, INF, NAN).
    if (text.size() < signLength + 3 || text[text.size() - 2] != '.')
        amountTooLarge(Amount, "999999999999.9");
    const AnsiString integerPart = text.substr(signLength, text.size() - signLength - 2);
    if (!allDigits(integerPart) || !allDigits(text.substr(text.size() - 1)) ||
        integerPart.size() > maxIntegerDigits)
        amountTooLarge(Amount, "999999999999.9");

    std::u16string result;
    if (negative)
        result += u'负';
    for (size_t i = 0; i < integerPart.size(); ++i) {
        result += rmbDigits[integerPart[i] - '0'];
        result += rmbUnits[integerPart.size() - 1 - i];
    }
    result += rmbDigits[text.back() - '0'];
    result += u'角';
    return result;
}

AnsiString QtyToChar(double Amount) {
    // The fen count is taken from the extended-precision product: rounding it to double first would turn
    // amounts such as 1.115 (stored just below) into an exact half and round them up.
    const long double fen = static_cast<long double>(Amount < 0 ? -Amount : Amount) * 100.0L;
    const AnsiString digits = rtl::FormatFloat("#", fen);
    if (!allDigits(digits) || digits.size() > maxIntegerDigits + 2)
        amountTooLarge(Amount, "999999999999.99");

    const size_t length = digits.size();
    std::u16string result;
    for (size_t i = 1; i <= length; ++i) {
        const int digit = digits[length - i] - '0';
        const char16_t numeral = qtyDigits[digit];
        if (i == 1) {
            result = {numeral, u'分'};
        } else if (i == 2) {
            result = std::u16string{numeral, u'角'} + result;
        } else if (digit > 0) {
            std::u16string prefix{numeral};
            switch (i % 4) {
            case 0:
                prefix += u'拾';
                break;
            case 1:
                prefix += u'佰';
                break;
            case 2:
                prefix += u'仟';
                break;
            default:
                break;
            }
            result = prefix + result;
        } else if (result.empty() || result.front() != u'零') {
            result = u'零' + result;
        }
        if (i < length) {
            if (i == 2)
                result = u'元' + result;
            else if (i == 6)
                result = u'万' + result;
            else if (i == 10)
                result = u'亿' + result;
        }
    }
    dropZeroBefore(result, u'元');
    dropZeroBefore(result, u'万');
    dropZeroBefore(result, u'亿');
    // An empty ten-thousands group would otherwise leave 万 right behind 亿 (壹亿万元...).
    const std::u16string strayMarker = u"亿万";
    if (const size_t at = result.find(strayMarker); at != std::u16string::npos)
        result.erase(at + 1, 1);
    result += u'整';
    return rtl::WideToGbk(result);
}

} // namespace uComFun
