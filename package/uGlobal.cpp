#include "uGlobal.h"

#include "DailyFiles.h"

#include "rtl/CharClass.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/Guid.h"
#include "rtl/HexText.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace uGlobal {

int32_t DeBugflg = 0;
AnsiString c_fullname;
AnsiString c_sortname;
AnsiString c_Company;
int32_t JsIni = 0;
AnsiString G_AppDir;
AnsiString G_companyName;
int32_t G_JXSFLG = 0;
int32_t G_JXSID = 0;
AnsiString G_sJXSCode;
AnsiString G_sJXSName;
AnsiString G_sJXSFullName;
int32_t G_PubFactID = 0;
int32_t G_FactID = 0;
int32_t curFactID = 0;
AnsiString G_FactName;
int32_t G_iUserID = 0;
int32_t G_OPKind = 0;
int32_t G_iUserGropID = 0;
AnsiString G_sUserName;
AnsiString G_sUserCode;
AnsiString G_sUserPassword;
AnsiString Gtoken;
AnsiString Gip;
AnsiString Gcountry;
AnsiString Gregion;
AnsiString Gcity;
AnsiString sysdate;
AnsiString gweb1;
int32_t XTVarList = 0;
int32_t gs_Stop = 0;
AnsiString G_S0, G_S1, G_S2, G_S3, G_S4, G_S5, G_S6;
AnsiString G_SS7, G_SS8, G_SS9;
int32_t G_I0 = 0, G_I1 = 0, G_I2 = 0, G_I3 = 0, G_I4 = 0, G_I5 = 0, G_I6 = 0, G_I7 = 0, G_I8 = 0, G_I9 = 0;
bool G_B0 = false, G_B1 = false, G_B2 = false, G_B3 = false, G_B4 = false, G_B5 = false, G_B6 = false,
     G_B7 = false, G_B8 = false, G_B9 = false;

// 日 一 二 叁 四 五 六 in GBK, Wednesday the capital numeral as the host's screens have always shown it.
// Written as bytes so that the names are in place without calling the codec when the library is loaded.
std::array<AnsiString, 7> sWeek{"\xC8\xD5", "\xD2\xBB", "\xB6\xFE", "\xC8\xFE",
                                "\xCB\xC4", "\xCE\xE5", "\xC1\xF9"};

void Finalization() {
    for (AnsiString* text : {&c_fullname,    &c_sortname,  &c_Company,   &G_AppDir,
                             &G_companyName, &G_sJXSCode,  &G_sJXSName,  &G_sJXSFullName,
                             &G_FactName,    &G_sUserName, &G_sUserCode, &G_sUserPassword,
                             &Gtoken,        &Gip,         &Gcountry,    &Gregion,
                             &Gcity,         &sysdate,     &gweb1,       &G_S0,
                             &G_S1,          &G_S2,        &G_S3,        &G_S4,
                             &G_S5,          &G_S6,        &G_SS7,       &G_SS8,
                             &G_SS9})
        AnsiString().swap(*text);
    for (AnsiString& name : sWeek)
        AnsiString().swap(name);
}

// ---- Daily files and identifiers -----------------------------------------------------------------

namespace {

ClockFunction& clock() {
    static ClockFunction current;
    return current;
}

rtl::TDateTime readClock() {
    const ClockFunction& current = clock();
    return current ? current() : rtl::Now();
}

} // namespace

// One clock reading names the file and stamps the line, so a line never lands in the wrong day's file.
void detail::AppendDailyLine(const AnsiString& extension, const AnsiString& line, bool stamped,
                             AnsiString& fileName) {
    const rtl::TDateTime now = readClock();
    fileName = G_AppDir + "logs\\" + rtl::FormatDateTime("yyyymmdd", now) + extension;
    AnsiString record;
    if (stamped)
        record = rtl::FormatDateTime("yyyy-mm-dd hh:mm:ss ", now) + " :";
    record += line;
    record += "\r\n";
    rtl::AppendToFile(fileName, record);
}

ClockFunction SetClock(ClockFunction newClock) {
    return std::exchange(clock(), std::move(newClock));
}

void Wrlog(AnsiString Msg) {
    AnsiString fileName;
    detail::AppendDailyLine(".log", Msg, true, fileName);
}

void CreateIniFile(AnsiString Line) {
    AnsiString fileName;
    detail::AppendDailyLine(".txt", Line, false, fileName);
}

AnsiString GetGUIDA() {
    const AnsiString registryForm = rtl::GUIDToString(rtl::CreateGUID());
    AnsiString digits;
    for (char c : registryForm)
        if (c != '-' && c != '{' && c != '}')
            digits += c;
    return digits;
}

// ---- String ciphers ---------------------------------------------------------------------------

namespace {

// The host may set the key while other threads encipher: every access goes through the lock, and a call
// copies the key once, so one text is never enciphered with two keys.
std::mutex hostKeyMutex;
std::optional<CipherKeyBytes> hostKeyValue;

std::optional<CipherKeyBytes> hostKey() {
    std::lock_guard lock(hostKeyMutex);
    return hostKeyValue;
}

// The environment is read on first use only: a key must not change under a running host.
struct EnvironmentKey {
    bool present = false;
    std::optional<CipherKeyBytes> key;
};

const EnvironmentKey& environmentKey() {
    static const EnvironmentKey cached = [] {
        EnvironmentKey result;
        if (const char* text = std::getenv(CipherKeyEnvironmentVariable)) {
            result.present = true;
            result.key = ParseCipherKey(text);
        }
        return result;
    }();
    return cached;
}

constexpr uint16_t letterKeyMultiplier = 7756;
constexpr uint16_t letterKeyIncrement = 3040;

uint16_t nextLetterKey(uint8_t enciphered, uint16_t key) {
    return static_cast<uint16_t>(
        (static_cast<uint16_t>(enciphered + key) * letterKeyMultiplier + letterKeyIncrement) & 0xFFFF);
}

} // namespace

std::optional<CipherKeyBytes> ParseCipherKey(const AnsiString& hexDigits) {
    CipherKeyBytes key{};
    std::string bytes;
    if (hexDigits.size() != key.size() * 2 ||
        rtl::AppendHexDecoded(bytes, hexDigits, rtl::HexNonDigit::Stop) != hexDigits.size())
        return std::nullopt;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

void SetCipherKey(std::optional<CipherKeyBytes> key) {
    std::lock_guard lock(hostKeyMutex);
    hostKeyValue = key;
}

CipherKeyBytes CipherKey() {
    if (const std::optional<CipherKeyBytes> key = hostKey())
        return *key;
    const EnvironmentKey& fromEnvironment = environmentKey();
    if (!fromEnvironment.present)
        return DefaultCipherKey;
    if (!fromEnvironment.key)
        // Enciphering with a silently substituted key would write values nobody can read back.
        throw rtl::EConvertError(rtl::FormatMessage(
            rtl::Utf8ToGbk("环境变量 %s 的值无效：应为 16 位十六进制数字"), {CipherKeyEnvironmentVariable}));
    return *fromEnvironment.key;
}

AnsiString Encrypt(AnsiString S) {
    const CipherKeyBytes key = CipherKey();
    AnsiString result;
    result.reserve(S.size() * 2);
    for (size_t i = 0; i < S.size(); ++i)
        rtl::AppendHexByte(result, static_cast<uint8_t>(static_cast<uint8_t>(S[i]) ^ key[i % key.size()]));
    return result;
}

AnsiString Decrypt(AnsiString S) {
    const CipherKeyBytes key = CipherKey();
    // An odd digit at the end is left out, as it always was.
    const std::string_view pairs = std::string_view(S).substr(0, S.size() / 2 * 2);
    AnsiString result;
    result.reserve(pairs.size() / 2);
    const size_t read = rtl::AppendHexDecoded(result, pairs, rtl::HexNonDigit::Stop);
    if (read != pairs.size())
        throw rtl::EConvertError(
            rtl::FormatMessage("'%s' is not a valid integer value", {"$" + S.substr(read, 2)}));
    for (size_t j = 0; j < result.size(); ++j)
        result[j] = static_cast<char>(static_cast<uint8_t>(result[j]) ^ key[j % key.size()]);
    return result;
}

AnsiString EncryptA(AnsiString S, uint16_t Key) {
    uint16_t running = Key;
    AnsiString result;
    result.reserve(S.size() * 2);
    for (char plain : S) {
        const auto enciphered = static_cast<uint8_t>(static_cast<uint8_t>(plain) ^ (running >> 8));
        running = nextLetterKey(enciphered, running);
        result += static_cast<char>('A' + enciphered / 26);
        result += static_cast<char>('A' + enciphered % 26);
    }
    return result;
}

AnsiString DecryptA(AnsiString S, uint16_t Key) {
    uint16_t running = Key;
    const size_t count = S.size() / 2;
    AnsiString result;
    result.reserve(count);
    for (size_t j = 0; j < count; ++j) {
        const int first = static_cast<unsigned char>(S[2 * j]);
        const int second = static_cast<unsigned char>(S[2 * j + 1]);
        // Letters outside A..Z are not rejected: they simply give other bytes, as they always have.
        const auto enciphered = static_cast<uint8_t>(((first - 65) * 26 + (second - 65)) & 0xFF);
        result += static_cast<char>(enciphered ^ (running >> 8));
        running = nextLetterKey(enciphered, running);
    }
    return result;
}

} // namespace uGlobal
