// Null-safe value conversions, rounding, month arithmetic, variant byte arrays and UTF-8 files.
#include "uComFun.h"

#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Hooks.h"
#include "rtl/NumberText.h"

#include <system_error>

namespace uComFun {

namespace {

constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

} // namespace

// Both values are evaluated by the caller before the call, because they arrive as arguments; only
// the choice between them depends on Cond.
rtl::Variant IIF(bool Cond, rtl::Variant TrueValue, rtl::Variant FalseValue) {
    return Cond ? TrueValue : FalseValue;
}

// Empty and Null both give 0, so an unassigned variant converts without a check by the caller; any
// other variant goes to rtl::VarToDouble.
double VarToFloat(rtl::Variant V) {
    if (rtl::VarIsEmpty(V) || rtl::VarIsNull(V))
        return 0;
    return rtl::VarToDouble(V);
}

// Goes through VarToFloat, so Empty and Null give 0 here as well; the double is then rounded to a
// whole number by rtl::RoundHalfEven.
int64_t VarToInt(rtl::Variant V) {
    return rtl::RoundHalfEven(VarToFloat(V));
}

// Uses the same null handling, so an Empty or Null variant prints as the text of 0.
AnsiString Float2Str(rtl::Variant V) {
    return rtl::FloatToStr(VarToFloat(V));
}

// Empty text gives 0 without calling the parser.
double Str2Float(AnsiString S) {
    if (S.empty())
        return 0;
    // Thousands separators may stand anywhere the user typed them.
    std::erase(S, ',');
    // After the commas are removed, "1,234.5" reaches StrToFloat as "1234.5".
    return rtl::StrToFloat(S);
}

// Rounds by formatting the value with Digits places and parsing the text back, so the result is
// the number the format shows.
double RoundPlus(rtl::Variant V, int32_t Digits) {
    // The platform refuses patterns of more than 224 characters; refusing early also keeps a wild
    // digit count from allocating gigabytes of zeros.
    if (Digits > kRoundPlusMaxDigits)
        throw rtl::EConvertError("Format string too long");
    // Digits 0 uses the pattern "0", which drops the decimal point; any other count puts Repl("0",
    // Digits) after "0.".
    const AnsiString pattern = Digits == 0 ? AnsiString("0") : "0." + Repl("0", Digits);
    return rtl::StrToFloat(rtl::FormatFloat(pattern, VarToFloat(V)));
}

int32_t DayofMonth(int32_t AYear, int32_t AMonth) {
    static constexpr int32_t monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before the table is indexed, so AMonth - 1 stays within 0 to 11; the
    // GBK message names the rejected month.
    if (AMonth < 1 || AMonth > 12)
        throw rtl::EConvertError(
            rtl::FormatMessage(rtl::Utf8ToGbk("月份 %s 无效，应为 1 到 12"), {rtl::IntToStr(AMonth)}));
    // Leap when divisible by 4 and not by 100, unless also by 400: 2024 and 2000 give February 29
    // days, 1900 gives 28.
    const bool leap = AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
    return monthDays[AMonth - 1] + (AMonth == 2 && leap ? 1 : 0);
}

// Only the year and month of D reach EncodeDate, so any time of day in D is not carried over.
rtl::TDateTime BOFM(rtl::TDateTime D) {
    uint16_t year, month, day;
    rtl::DecodeDate(D, year, month, day);
    return rtl::EncodeDate(year, month, 1);
}

rtl::TDateTime EOFM(rtl::TDateTime D) {
    uint16_t year, month, day;
    rtl::DecodeDate(D, year, month, day);
    // The cast holds the day count without loss, since DayofMonth returns 28 to 31; any date in
    // February 2024 gives 29 February 2024.
    return rtl::EncodeDate(year, month, static_cast<uint16_t>(DayofMonth(year, month)));
}

// Year, Month and Day each decode the whole date and return one of its parts.
int32_t Year(rtl::TDateTime D) {
    uint16_t year, month, day;
    rtl::DecodeDate(D, year, month, day);
    return year;
}

int32_t Month(rtl::TDateTime D) {
    uint16_t year, month, day;
    rtl::DecodeDate(D, year, month, day);
    return month;
}

int32_t Day(rtl::TDateTime D) {
    uint16_t year, month, day;
    rtl::DecodeDate(D, year, month, day);
    return day;
}

std::unique_ptr<rtl::TMemoryStream> OleVariantToMemoryStream(rtl::Variant V) {
    try {
        auto stream = std::make_unique<rtl::TMemoryStream>();
        // The bounds are widened to 64 bits before subtracting, so bounds near the int range
        // cannot overflow; bounds 0 to 9 of a byte array give 10 elements.
        const int64_t count =
            int64_t{rtl::VarArrayHighBound(V, 1)} - int64_t{rtl::VarArrayLowBound(V, 1)} + 1;
        const int64_t size =
            static_cast<int64_t>(rtl::VarArrayElementSize(rtl::VarType(V) & rtl::varTypeMask));
        // An element size of 0 gives nullptr, and the unique_ptr frees the empty stream.
        if (size == 0)
            return nullptr;
        // The array stays locked only while its bytes are copied; the inner catch unlocks before
        // rethrowing, so the outer handlers see the error with the array already unlocked.
        const void* data = rtl::VarArrayLock(V);
        try {
            stream->WriteBuffer(data, count * size);
        } catch (...) {
            rtl::VarArrayUnlock(V);
            throw;
        }
        rtl::VarArrayUnlock(V);
        return stream;
    } catch (const rtl::Exception&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool SaveUTF8File(AnsiString Text, AnsiString FileName) {
    try {
        // The UTF-8 byte-order mark comes first, followed by the GBK text converted to UTF-8.
        std::string bytes(utf8Bom);
        bytes += rtl::GbkToUtf8(Text);
        rtl::WriteFileAtomically(FileName, bytes);
        // Returns true only after WriteFileAtomically has returned; platform and system errors are
        // shown in an error box and give false.
        return true;
    } catch (const rtl::Exception& e) {
        rtl::ShowMessageBox(e.Message(), "Error", rtl::MsgIcon::Error, rtl::mbOK);
    } catch (const std::system_error& e) {
        rtl::ShowMessageBox(e.what(), "Error", rtl::MsgIcon::Error, rtl::mbOK);
    }
    return false;
}

AnsiString LoadUTF8File(AnsiString FileName) {
    std::string_view bytes;
    // content is a named local because bytes is a view into it and must stay valid until Utf8ToGbk
    // has read it.
    const std::string content = rtl::ReadFileBytes(FileName);
    bytes = content;
    // Only a byte-order mark is dropped: a file written without one keeps every byte.
    if (bytes.starts_with(utf8Bom))
        bytes.remove_prefix(utf8Bom.size());
    return rtl::Utf8ToGbk(bytes);
}

} // namespace uComFun
