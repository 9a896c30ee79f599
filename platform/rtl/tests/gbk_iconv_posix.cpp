// Our GBK table against the C library's CP936 converter it was generated from: every code both ways.
#include "rtl/GbkText.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

using namespace rtl;

namespace {

// One iconv descriptor; convert() is false when iconv refuses any of the input.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv() {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    bool convert(std::string in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char buffer[64];
        char* inp = in.data();
        size_t inLeft = in.size();
        char* o = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(m_cd, &inp, &inLeft, &o, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return false;
        out.assign(buffer, static_cast<size_t>(o - buffer));
        return true;
    }

private:
    iconv_t m_cd;
};

std::string utf16le(char16_t c) {
    return {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
}

bool isPrivateUse(char16_t c) {
    return c >= 0xE000 && c <= 0xE864;
}

} // namespace

// Every two-byte code and every byte from 0x80: where the C library has a character ours is the same; where
// it has none ours is one of the private-use completion.
TEST(GbkTable, DecodesEveryCodeAsTheCLibraryDoes) {
    Iconv decoder("UTF-16LE", "CP936");
    ASSERT_TRUE(decoder.valid());
    size_t agreed = 0;
    size_t completed = 0;
    auto check = [&](const std::string& gbk) {
        const WideString ours = GbkToWide(gbk);
        std::string theirs;
        if (decoder.convert(gbk, theirs)) {
            EXPECT_EQ(ours, Utf8ToWide(GbkToUtf8(gbk)));
            ASSERT_EQ(theirs.size(), 2u) << testing::PrintToString(gbk);
            EXPECT_EQ(utf16le(ours.at(0)), theirs) << testing::PrintToString(gbk);
            ++agreed;
        } else if (gbk.size() == 2) {
            ASSERT_EQ(ours.size(), 1u);
            EXPECT_TRUE(isPrivateUse(ours[0])) << testing::PrintToString(gbk);
            ++completed;
        } else {
            EXPECT_EQ(ours, u"\uFFFD") << testing::PrintToString(gbk);
        }
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b)
        check(std::string(1, static_cast<char>(b)));
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F)
                check({static_cast<char>(lead), static_cast<char>(trail)});
    EXPECT_EQ(completed, 2149u);
    EXPECT_EQ(agreed, 126u * 190u - 2149u + 1u); // and the euro sign at 0x80
}

// Every character of the basic plane outside the private-use completion encodes as the C library encodes
// it, or becomes '?' where it has no form.
TEST(GbkTable, EncodesEveryCharacterAsTheCLibraryDoes) {
    Iconv encoder("CP936", "UTF-16LE");
    ASSERT_TRUE(encoder.valid());
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || isPrivateUse(static_cast<char16_t>(c)))
            continue;
        const auto u = static_cast<char16_t>(c);
        std::string theirs;
        const std::string ours = WideToGbk(std::u16string_view(&u, 1));
        if (encoder.convert(utf16le(u), theirs))
            EXPECT_EQ(ours, theirs) << std::hex << static_cast<unsigned>(c);
        else
            EXPECT_EQ(ours, "?") << std::hex << static_cast<unsigned>(c);
    }
}
