#pragma once
// Unit uGlobal: the values every screen of the host shares while a user works, the two daily files,
// GUID text and the two string ciphers. Texts are GBK (rtl::AnsiString). The host fills the globals;
// the package itself only reads G_AppDir.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace uGlobal {

using rtl::AnsiString;

// ---- Shared globals, in the host's declaration order ------------------------------------------

extern QUORL_API int32_t DeBugflg;
extern QUORL_API AnsiString c_fullname;
extern QUORL_API AnsiString c_sortname;
extern QUORL_API AnsiString c_Company;
extern QUORL_API int32_t JsIni;
// Folder prefix of the daily files; must end with a backslash.
extern QUORL_API AnsiString G_AppDir;
extern QUORL_API AnsiString G_companyName;
extern QUORL_API int32_t G_JXSFLG;
extern QUORL_API int32_t G_JXSID;
extern QUORL_API AnsiString G_sJXSCode;
extern QUORL_API AnsiString G_sJXSName;
extern QUORL_API AnsiString G_sJXSFullName;
extern QUORL_API int32_t G_PubFactID;
extern QUORL_API int32_t G_FactID;
extern QUORL_API int32_t curFactID;
extern QUORL_API AnsiString G_FactName;
extern QUORL_API int32_t G_iUserID;
extern QUORL_API int32_t G_OPKind;
extern QUORL_API int32_t G_iUserGropID;
extern QUORL_API AnsiString G_sUserName;
extern QUORL_API AnsiString G_sUserCode;
extern QUORL_API AnsiString G_sUserPassword;
extern QUORL_API AnsiString Gtoken;
extern QUORL_API AnsiString Gip;
extern QUORL_API AnsiString Gcountry;
extern QUORL_API AnsiString Gregion;
extern QUORL_API AnsiString Gcity;
extern QUORL_API AnsiString sysdate;
extern QUORL_API AnsiString gweb1;
extern QUORL_API int32_t XTVarList;
extern QUORL_API int32_t gs_Stop;
extern QUORL_API AnsiString G_S0, G_S1, G_S2, G_S3, G_S4, G_S5, G_S6;
extern QUORL_API AnsiString G_SS7, G_SS8, G_SS9;
extern QUORL_API int32_t G_I0, G_I1, G_I2, G_I3, G_I4, G_I5, G_I6, G_I7, G_I8, G_I9;
extern QUORL_API bool G_B0, G_B1, G_B2, G_B3, G_B4, G_B5, G_B6, G_B7, G_B8, G_B9;
// One-character weekday names, Sunday at index 0.
extern QUORL_API std::array<AnsiString, 7> sWeek;

static_assert(sizeof(bool) == 1, "the host reads the flags as single bytes");

// A point record the host keeps in lists; the text is its last field.
struct QUORL_API ZPoint {
    double X = 0;
    double Y = 0;
    double Z = 0;
    int32_t Kind = 0;
    AnsiString Name;
};

// Empties every text global and weekday name; the package's unload calls it.
QUORL_API void Finalization();

// ---- Daily files and identifiers ---------------------------------------------------------------

// Appends "yyyy-mm-dd hh:mm:ss  :Msg" CR LF to G_AppDir + "logs\yyyymmdd.log". The folder must exist,
// otherwise rtl::EInOutError and nothing is written; so too (EFBIG) when the line would pass the process's
// file size limit. The line goes out in one append, so processes sharing the day's file never interleave
// within a line.
QUORL_API void Wrlog(AnsiString Msg);
// Appends Line CR LF, unchanged, to G_AppDir + "logs\yyyymmdd.txt"; same rules as Wrlog.
QUORL_API void CreateIniFile(AnsiString Line);
// A fresh GUID as 32 upper-case hexadecimal digits.
QUORL_API AnsiString GetGUIDA();

// Where Wrlog and CreateIniFile read the local date and time; an empty function restores the system
// clock. Returns the previous one. Lets tests put a call just before midnight.
using ClockFunction = std::function<rtl::TDateTime()>;
QUORL_API ClockFunction SetClock(ClockFunction clock);

// ---- String ciphers ----------------------------------------------------------------------------

// Eight key bytes of the hex cipher. The default key deciphers every value enciphered so far.
using CipherKeyBytes = std::array<uint8_t, 8>;
inline constexpr CipherKeyBytes DefaultCipherKey{0x6E, 0x2C, 0x07, 0xD8, 0xF1, 0x3A, 0x9B, 0x52};
// Environment variable that replaces the default key: 16 hexadecimal digits, read once.
inline constexpr const char* CipherKeyEnvironmentVariable = "QUORL_CIPHER_KEY";

// The key in force: the host's key when it set one, else the environment's, else the default.
// rtl::EConvertError when the environment variable is set but is not 16 hexadecimal digits.
QUORL_API CipherKeyBytes CipherKey();
// Sets the key for this process; std::nullopt goes back to the environment's key or the default.
QUORL_API void SetCipherKey(std::optional<CipherKeyBytes> key);
// Reads 16 hexadecimal digits (either case) as a key; std::nullopt for anything else.
QUORL_API std::optional<CipherKeyBytes> ParseCipherKey(const AnsiString& hexDigits);

// Every byte XOR the key byte of its position (cycling over eight), as two upper-case hex digits.
QUORL_API AnsiString Encrypt(AnsiString S);
// Inverse of Encrypt; accepts either case and ignores a last odd character. A pair that is not two
// hex digits raises rtl::EConvertError "'$<pair>' is not a valid integer value".
QUORL_API AnsiString Decrypt(AnsiString S);
// Letter-pair cipher with a running 16-bit key seeded by Key; two capital letters per byte.
QUORL_API AnsiString EncryptA(AnsiString S, uint16_t Key);
// Inverse of EncryptA for the same Key; accepts any text and ignores a last odd character.
QUORL_API AnsiString DecryptA(AnsiString S, uint16_t Key);

} // namespace uGlobal
