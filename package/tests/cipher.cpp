// The hex cipher and the letter-pair cipher of enciphered settings.
#include "uGlobal.h"

#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"

#include <gtest/gtest.h>
#include <random>

using namespace uGlobal;

namespace {

// Converts a UTF-8 literal to GBK bytes, so test texts hold the GBK bytes that the ciphers work
// on.
std::string gbk(const char* utf8) {
    return rtl::Utf8ToGbk(utf8);
}

// Folds only ASCII A..Z to lower case, byte by byte, so Decrypt can be checked on lower-case hex
// digits. GBK and other bytes stay as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Texts over every byte value, GBK characters of each class, ASCII and zero bytes, 0 to 40 bytes long.
std::vector<std::string> generatedTexts() {
    std::vector<std::string> texts = {"",          std::string(1, '\0'), std::string(9, '\0'),
                                      "127.0.0.1", gbk("服务器地址"),    gbk("AppSvr 应用服务器")};
    // One text holding each byte value 0..255 once, in order, 256 bytes long.
    std::string everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    texts.push_back(everyByte);
    // These pieces are joined at random: GBK characters, two-byte sequences given as raw bytes, a
    // zero byte, ASCII letters, CR LF, a blank and DEL.
    const std::string pieces[] = {
        gbk("中"), gbk("丂"), gbk("ｗ"), gbk("〇"), "\x81\x40", "\xFE\x4F", std::string(1, '\0'),
        "A",       "z",       "\r\n",    " ",       "\x7F"};
    // A fixed seed gives the same 300 texts on every run, so a failure can be reproduced.
    std::mt19937 random(7756);
    for (int i = 0; i < 300; ++i) {
        std::string text;
        // Each text has 0 to 19 pieces, and each piece is one or two bytes long.
        const size_t length = random() % 20;
        for (size_t j = 0; j < length; ++j)
            text += pieces[random() % std::size(pieces)];
        texts.push_back(text);
    }
    return texts;
}

// Runs f and returns the message of an rtl::EConvertError it throws, or "(no error)" when it
// returns. Any other exception passes on to the test.
template <class F> std::string errorMessage(F&& f) {
    try {
        f();
    } catch (const rtl::EConvertError& e) {
        return e.Message();
    }
    return "(no error)";
}

// ---- Hex cipher ----------------------------------------------------------------------------------

TEST(HexCipher, KnownCipherTexts) {
    EXPECT_EQ(Encrypt(""), "");
    EXPECT_EQ(Decrypt(""), "");
    // Zero bytes show the key table itself, in the order of use.
    EXPECT_EQ(Encrypt(std::string(8, '\0')), "6E2C07D8F13A9B52");
    // Nine plain bytes give 18 upper-case hex digits, two per byte. The first and ninth bytes are
    // both '1' and both give 5F, because the key starts over after eight bytes.
    EXPECT_EQ(Encrypt("127.0.0.1"), "5F1E30F6C114AB7C5F");
    EXPECT_EQ(Encrypt(gbk("管理员")), "D7F0C735258B");
    EXPECT_EQ(Decrypt("D7F0C735258B"), gbk("管理员"));
}

TEST(HexCipher, TheKeyCyclesEveryEightBytes) {
    // 'a' sits at bytes 0, 8 and 16, with 'X' between them. The 17 bytes give 34 digits, and the
    // pairs at digits 0, 16 and 32 must be equal.
    const std::string cipher = Encrypt("aXXXXXXXaXXXXXXXa");
    ASSERT_EQ(cipher.size(), 34u);
    EXPECT_EQ(cipher.substr(0, 2), cipher.substr(16, 2));
    EXPECT_EQ(cipher.substr(0, 2), cipher.substr(32, 2));
    EXPECT_NE(cipher.substr(0, 2), cipher.substr(2, 2));
}

TEST(HexCipher, RoundTripsEveryText) {
    // For each text, the cipher is twice as long and uses only upper-case hex digits. It deciphers
    // back from lower-case digits too, and with a stray last character added.
    for (const std::string& text : generatedTexts()) {
        const std::string cipher = Encrypt(text);
        ASSERT_EQ(cipher.size(), 2 * text.size());
        ASSERT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        ASSERT_EQ(Decrypt(cipher), text);
        ASSERT_EQ(Decrypt(lower(cipher)), text);
        ASSERT_EQ(Decrypt(cipher + "Z"), text); // a last odd character is ignored
    }
    // A single character makes no pair, so it deciphers to the empty string even when it is not a
    // hex digit.
    EXPECT_EQ(Decrypt("7"), "");
    EXPECT_EQ(Decrypt("."), "");
}

TEST(HexCipher, APairThatIsNoHexNumberRaisesTheIntegerConversionError) {
    // A plain address that was never enciphered fails at its second pair.
    EXPECT_EQ(errorMessage([] { Decrypt("127.0.0.1"); }), "'$7.' is not a valid integer value");
    // Each pair of digits goes to the integer conversion with '$' put in front, so the message
    // shows "$" plus that pair. For "6E2G" the pair 6E passes and 2G fails; for the 18-character
    // case, eight good pairs pass before "zz".
    const std::pair<std::string, std::string> cases[] = {
        {"G1", "$G1"}, {" 1", "$ 1"}, {"+1", "$+1"},   {"1 ", "$1 "},
        {"-1", "$-1"}, {"0x", "$0x"}, {"6E2G", "$2G"}, {"6E2C07D8F13A9B52zz", "$zz"},
        {"$1", "$$1"},
    };
    for (const auto& [cipher, tried] : cases)
        EXPECT_EQ(errorMessage([&] { Decrypt(cipher); }), "'" + tried + "' is not a valid integer value")
            << cipher;
    // A zero byte inside a pair, and GBK bytes, raise the same conversion error.
    EXPECT_THROW(Decrypt(std::string("1\0", 2)), rtl::EConvertError);
    EXPECT_THROW(Decrypt(gbk("中文")), rtl::EConvertError);
}

TEST(HexCipher, TheHostCanReplaceTheKey) {
    const CipherKeyBytes key{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::string plain = gbk("192.168.1.10 服务器");
    const std::string withDefault = Encrypt(plain);
    // SetCipherKey changes the key for every later Encrypt and Decrypt. The test puts the default
    // back with std::nullopt before it ends, so the tests after it see the default key.
    SetCipherKey(key);
    EXPECT_EQ(CipherKey(), key);
    // Under the new key, eight zero bytes again give the key itself as hex digits.
    EXPECT_EQ(Encrypt(std::string(8, '\0')), "0123456789ABCDEF");
    const std::string withOwn = Encrypt(plain);
    EXPECT_NE(withOwn, withDefault);
    EXPECT_EQ(Decrypt(withOwn), plain);
    SetCipherKey(std::nullopt);
    EXPECT_EQ(CipherKey(), DefaultCipherKey);
    // Values enciphered with the default key keep deciphering.
    EXPECT_EQ(Decrypt(withDefault), plain);
}

TEST(HexCipher, KeyTextIsSixteenHexDigits) {
    // Key text must be exactly 16 hex digits in either case. A shorter or longer text, a non-hex
    // digit, a leading blank or an "0x" prefix gives std::nullopt, not an exception.
    EXPECT_EQ(ParseCipherKey("6E2C07D8F13A9B52"), DefaultCipherKey);
    EXPECT_EQ(ParseCipherKey("6e2c07d8f13a9b52"), DefaultCipherKey);
    for (const char* bad : {"", "6E2C07D8F13A9B5", "6E2C07D8F13A9B520", "6E2C07D8F13A9B5G",
                            " 6E2C07D8F13A9B5", "0x6E2C07D8F13A9B"})
        EXPECT_EQ(ParseCipherKey(bad), std::nullopt) << bad;
}

// ---- Letter-pair cipher --------------------------------------------------------------------------

TEST(LetterPairCipher, KnownCipherTexts) {
    EXPECT_EQ(EncryptA("", 0), "");
    EXPECT_EQ(DecryptA("", 0xFFFF), "");
    // Each plain byte becomes two letters, so 9 bytes give 18 letters.
    EXPECT_EQ(EncryptA("127.0.0.1", 0), "BXJAFQGUGTGKAYGYJB");
    // The increment is decimal 3040: read as octal it would give ABARIQENGFDQDBFLDI.
    EXPECT_EQ(EncryptA("127.0.0.1", 12345), "ABBBEOIWCXILDUEMHM");
    // Three GBK characters are 6 bytes and give 12 letters. The same key deciphers them back.
    EXPECT_EQ(EncryptA(gbk("管理员"), 0xBEEF), "AHCYJVFGHPGL");
    EXPECT_EQ(DecryptA("AHCYJVFGHPGL", 0xBEEF), gbk("管理员"));
}

TEST(LetterPairCipher, EncipheredBytesAsLetterPairs) {
    // The first byte is combined with the key's high byte, so these plain bytes give c = 0, 25, 26, 255.
    const std::pair<int, const char*> cases[] = {
        {0x12, "AA"}, {0x12 ^ 25, "AZ"}, {0x12 ^ 26, "BA"}, {0x12 ^ 255, "JV"}};
    // Under key 0x1234 the high byte 0x12 cancels a plain 0x12, giving c = 0. The pair is c / 26
    // then c % 26 as letters: 0 gives AA, 25 gives AZ, 26 gives BA, and 255 = 9 * 26 + 21 gives
    // JV.
    for (const auto& [plain, letters] : cases)
        EXPECT_EQ(EncryptA(std::string(1, static_cast<char>(plain)), 0x1234), letters) << plain;
}

TEST(LetterPairCipher, RoundTripsEveryTextUnderManyKeys) {
    // Keys at the edges of 16 bits and where the high or low byte rolls over, plus 20 seeded
    // random ones.
    std::vector<uint16_t> keys = {0, 1, 0x00FF, 0x0100, 0x7FFF, 0x8000, 0xFFFF};
    std::mt19937 random(3040);
    for (int i = 0; i < 20; ++i)
        keys.push_back(static_cast<uint16_t>(random()));
    const std::vector<std::string> texts = generatedTexts();
    for (uint16_t key : keys)
        for (const std::string& text : texts) {
            const std::string cipher = EncryptA(text, key);
            ASSERT_EQ(cipher.size(), 2 * text.size());
            for (size_t i = 0; i < cipher.size(); i += 2) {
                // Since c is at most 255, and 255 / 26 is 9, the first letter never goes past J.
                ASSERT_TRUE(cipher[i] >= 'A' && cipher[i] <= 'J') << cipher;
                ASSERT_TRUE(cipher[i + 1] >= 'A' && cipher[i + 1] <= 'Z') << cipher;
            }
            ASSERT_EQ(DecryptA(cipher, key), text) << key;
            // A stray letter at the end is dropped, as with the hex cipher.
            ASSERT_EQ(DecryptA(cipher + "Q", key), text) << key;
        }
}

TEST(LetterPairCipher, OneChangedByteChangesItsPairAndTheRunningKey) {
    const std::string a = EncryptA("ABCDEFGH", 500);
    const std::string b = EncryptA("ABCXEFGH", 500);
    // The first three bytes are equal in both texts, so their six letters match; only the fourth
    // byte differs.
    EXPECT_EQ(a.substr(0, 6), b.substr(0, 6));
    EXPECT_NE(a.substr(6, 2), b.substr(6, 2));
    // The running key differs from there on, so the same plain bytes encipher differently.
    EXPECT_NE(a.substr(8), b.substr(8));
}

TEST(LetterPairCipher, DecryptAAcceptsAnyText) {
    // DecryptA takes any bytes, two per output byte, and drops an odd last one: "zz09" gives 2
    // bytes, and three GBK characters (6 bytes) give 3.
    const std::string texts[] = {"aa", "!!", "zz09", std::string("\0\0", 2), gbk("中文字"), "\xFF\xFF"};
    for (const std::string& text : texts)
        EXPECT_EQ(DecryptA(text, 1234).size(), text.size() / 2);
    // Characters outside A..Z give bytes by the same formula: "[A" is (26 * 26) mod 256 = 164, not an error.
    EXPECT_EQ(static_cast<unsigned char>(DecryptA("[A", 0)[0]), 164);
    // '!' is 33: (33 - 65) * 26 + (33 - 65) = -864, whose low eight bits are 160.
    EXPECT_EQ(static_cast<unsigned char>(DecryptA("!!", 0)[0]), 160);
}

} // namespace
