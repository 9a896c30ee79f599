/* The C interface of the Quorl libraries (C99; usable from C, C++ and any language with a C foreign-function
 * interface). Both libQuorlCore and libQuorl export it; a host loads one of them, never both.
 *
 * Statuses and errors
 * - Every function returns a quorl_status (QUORL_OK = 0 is success) except these nine, which cannot fail:
 *   quorl_version, quorl_version_number, quorl_free, quorl_last_error_message, quorl_last_error_class,
 *   quorl_last_error_status, quorl_clear_error, quorl_get_text_encoding, and quorl_status_text.
 * - No C++ exception ever leaves a function, an exhausted memory (std::bad_alloc) included: it becomes
 *   QUORL_E_OUT_OF_MEMORY.
 * - After a failure the calling thread's last error holds the message and the error class until the next
 *   failing call on that thread: quorl_last_error_message() (UTF-8; the library's own messages are Chinese,
 *   the routines' platform texts come through unchanged), quorl_last_error_class() (the library's class name
 *   such as "EConvertError", "EOleException", "EOutOfMemory", "EArgumentError"). A successful call leaves it
 *   as it was. It lives in fixed per-thread storage: a message longer than QUORL_ERROR_MESSAGE_MAX - 1 bytes
 *   is cut at a character boundary.
 * - A NULL pointer where a text or a result is required is QUORL_E_ARGUMENT, "参数 <name> 不能为空".
 *
 * Texts
 * - Texts go in and come out as UTF-8 unless the calling thread asked for GBK with
 *   quorl_set_text_encoding(QUORL_TEXT_GBK). Input bytes that are not valid in the chosen encoding become
 *   '?'. Characters that have no GBK form become '?' as well (the library works in GBK inside), except in
 *   file and folder names: a UTF-8 name that GBK cannot spell exactly is refused with QUORL_E_CONVERT, since
 *   its '?' would name another file, and except in the text routines (quorl_split, quorl_separate_terms,
 *   quorl_replace, quorl_pos_plus, quorl_repl), which work on the UTF-8 text itself and keep every character.
 * - The text routines match whole characters only, in either encoding: a pattern never matches the end of
 *   one character and the start of the next. Their byte positions are 1-based and count the bytes of the
 *   text as the caller passed it: UTF-8 bytes for a UTF-8 thread, GBK bytes for a GBK thread. They take time
 *   linear in the text and the pattern.
 * - A returned text (char** out) or list is owned by the caller and freed with quorl_free; on failure *out is
 *   set to NULL. File and folder names take backslashes or slashes.
 *
 * Threads
 * - The text, formula, amount, value, date, file, cipher, log and GUID routines may run on several threads at
 *   once. The globals (quorl_get_global_*, quorl_set_global_*) are plain variables: set them from one thread
 *   or guard them yourself. Quorl_Initialize and Quorl_Finalize run on one thread (the one that runs Qt's
 *   event loop when the forms are used). The last error and the text encoding are per thread.
 *
 * What C does not reach
 * - The base forms (dkFormBase, libQuorl) and the data module (uDM's client datasets) are C++ only
 *   (<quorl/dkFormBase.h>, <quorl/uDM.h>): their objects live in Qt's event loop and in C++ ownership, for
 *   which no simple C shape exists. quorl_set_config_folder is the data module's one setting here.
 *
 * Compatibility (the ABI promise)
 * - The libraries' SONAME is libQuorlCore.so.<major> / libQuorl.so.<major>, the symbols' version node
 *   QUORL_<major> (QUORL_0 now). Within a major version the C interface only grows: no function is removed,
 *   no signature, enumeration value, structure layout or documented meaning changes, so a host built against
 *   an older 0.x runs with a newer one (the Debian packages' shlibs say ">="). A change of any of these moves
 *   the SONAME and the version node to the next major together.
 * - The C++ API (the other installed headers) has no such promise while the major version is 0: a 0.x minor
 *   release may change it, and a C++ host rebuilds against each minor release. The frame's C names
 *   (Initialize, Finalize, GetPackageInfoTable, the units' routines) follow the C interface's rules.
 */
#ifndef QUORL_H
#define QUORL_H

#include "QuorlVersion.h"

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(QUORL_BUILDING)
#define QUORL_C_API __declspec(dllexport)
#else
#define QUORL_C_API __declspec(dllimport)
#endif
#else
#define QUORL_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum quorl_status {
    QUORL_OK = 0,
    QUORL_E_ARGUMENT = 1,      /* a required pointer is NULL, a name is unknown, a value out of range */
    QUORL_E_CONVERT = 2,       /* EConvertError and the variant conversion errors */
    QUORL_E_ZERO_DIVIDE = 3,   /* EZeroDivide and the other arithmetic errors */
    QUORL_E_SCRIPT = 4,        /* EOleException: the expression engine's error (formulas) */
    QUORL_E_IO = 5,            /* EInOutError, EFOpenError, EFCreateError ...: files */
    QUORL_E_OUT_OF_MEMORY = 6, /* std::bad_alloc, EOutOfMemory: a text would grow past its bound */
    QUORL_E_CONFIG = 7,        /* EConfigError: ConfigIP.ini holds a value that cannot be deciphered */
    QUORL_E_REMOTE = 8,        /* the data module's remote errors */
    QUORL_E_FAILED = 9         /* any other error */
} quorl_status;

#define QUORL_ERROR_MESSAGE_MAX 1024

typedef enum quorl_text_encoding { QUORL_TEXT_UTF8 = 0, QUORL_TEXT_GBK = 1 } quorl_text_encoding;

/* ---- Library ------------------------------------------------------------------------------------------ */

/* What a status means, in Chinese with the status's name in brackets ("参数错误（QUORL_E_ARGUMENT）"), as
 * static text that is never freed; an unknown value gives "未知状态". Never fails. */
QUORL_C_API const char* quorl_status_text(quorl_status status);

/* The library's version as "major.minor.patch" (static text, never freed). Compare with QUORL_VERSION_STRING
 * of the headers the host was built with. Never fails. */
QUORL_C_API const char* quorl_version(void);
/* major * 10000 + minor * 100 + patch, as QUORL_VERSION. Never fails. */
QUORL_C_API int32_t quorl_version_number(void);

/* Initialises every unit of the library and finalises it again. Call Quorl_Initialize before any other
 * routine and Quorl_Finalize before unloading the library. Calls nest: each Quorl_Initialize needs its
 * Quorl_Finalize, and the units' bodies run on the first and the last. A Quorl_Finalize without a matching
 * Quorl_Initialize is QUORL_E_ARGUMENT and changes nothing. When a unit's initialisation fails, the units
 * reached are finalised again and the status says why. */
QUORL_C_API quorl_status Quorl_Initialize(void);
QUORL_C_API quorl_status Quorl_Finalize(void);

/* Frees a text or list the library returned; NULL is ignored. Never fails. */
QUORL_C_API void quorl_free(void* p);

/* The calling thread's last error (see above): message, class and status. Never NULL; "" and QUORL_OK when
 * there was none or after quorl_clear_error. None of them fails. */
QUORL_C_API const char* quorl_last_error_message(void);
QUORL_C_API const char* quorl_last_error_class(void);
QUORL_C_API quorl_status quorl_last_error_status(void);
QUORL_C_API void quorl_clear_error(void);

/* The encoding of texts in and out for the calling thread (a quorl_text_encoding value; any other is
 * QUORL_E_ARGUMENT); UTF-8 until changed. */
QUORL_C_API quorl_status quorl_set_text_encoding(int encoding);
QUORL_C_API quorl_text_encoding quorl_get_text_encoding(void);
/* Conversions between UTF-8 and GBK, whatever the thread's encoding. Characters GBK lacks become '?';
 * invalid input bytes become U+FFFD in UTF-8, '?' in GBK. */
QUORL_C_API quorl_status quorl_utf8_to_gbk(const char* utf8, char** out);
QUORL_C_API quorl_status quorl_gbk_to_utf8(const char* gbk, char** out);

/* ---- Text --------------------------------------------------------------------------------------------- */

/* A list of texts: one block (free it with one quorl_free), count texts in items. */
typedef struct quorl_text_list {
    size_t count;
    char** items;
} quorl_text_list;

/* SplitA: s cut at every sep (an empty sep never matches); no item for an empty s, none after a final sep. */
QUORL_C_API quorl_status quorl_split(const char* s, const char* sep, quorl_text_list** out);
/* SeparateTerms: term cut at every separator, which must be an ASCII character (QUORL_E_ARGUMENT otherwise).
 */
QUORL_C_API quorl_status quorl_separate_terms(const char* term, char separator, quorl_text_list** out);
/* Replace: the first occurrence of old_text replaced by new_text, again and again until none is left (an
 * empty old_text changes nothing). When new_text itself holds old_text, every occurrence is replaced once,
 * left to right, as repeating would never end. A replacement that keeps making the text longer (past 16
 * times it and 1 MiB) stops with QUORL_E_FAILED. */
QUORL_C_API quorl_status quorl_replace(const char* s, const char* old_text, const char* new_text, char** out);
/* PosPlus: 1-based byte position of the n-th occurrence of sub in s (occurrences may overlap), or 0. */
QUORL_C_API quorl_status quorl_pos_plus(const char* sub, const char* s, int32_t n, int32_t* out);
/* Repl: s repeated times times; a result past 256 MiB is QUORL_E_OUT_OF_MEMORY, refused before allocating. */
QUORL_C_API quorl_status quorl_repl(const char* s, int32_t times, char** out);

/* ---- Formulas ----------------------------------------------------------------------------------------- */

/* GS: the formula with the parameters (params: "A=10,B=20"; entries cut at ',' and '/', longest names first,
 * the first 20 used) and the dimensions (W and X: dim1, D and Y: dim2, H and Z: dim3) substituted, each as a
 * bracketed value, then evaluated as a VBScript expression; the result as text ("0" for an empty result).
 * QUORL_E_SCRIPT for an expression the engine refuses, QUORL_E_ZERO_DIVIDE for a division by zero,
 * QUORL_E_OUT_OF_MEMORY when the parameters would make the text grow by more than 1 MiB. */
QUORL_C_API quorl_status quorl_gs(const char* formula, double dim1, double dim2, double dim3,
                                  const char* params, char** out);
/* GSExpression: the expression GS evaluates, for showing and checking it. Errors as quorl_gs's. */
QUORL_C_API quorl_status quorl_gs_expression(const char* formula, double dim1, double dim2, double dim3,
                                             const char* params, char** out);
/* NGS2: expr with the parameters (entries cut at ',') substituted: names matched exactly, values
 * lower-cased, no brackets. QUORL_E_OUT_OF_MEMORY when the text would grow by more than 1 MiB. */
QUORL_C_API quorl_status quorl_ngs2(const char* params, const char* expr, char** out);
/* ExpCalc: a VBScript expression's value as text ("564", "0.25", "True"). QUORL_E_SCRIPT with the engine's
 * message and number for an expression it refuses. */
QUORL_C_API quorl_status quorl_exp_calc(const char* expr, char** out);
/* Calculate: arithmetic written with blanks behind the operators, such as "( 1 + 2 ) * 3". QUORL_E_CONVERT
 * for an operand that is no number, QUORL_E_ZERO_DIVIDE for a division by zero. */
QUORL_C_API quorl_status quorl_calculate(const char* expr, char** out);

/* ---- Amounts in capital numerals ------------------------------------------------------------------------
 */

/* syRmb: the amount to the jiao, every digit with its unit (zeros included), "负" in front of a debt.
 * QtyToChar: the absolute amount to the fen with zeros collapsed and group markers, closed by "整".
 * Both: QUORL_E_CONVERT from 10^12 yuan up. */
QUORL_C_API quorl_status quorl_sy_rmb(double amount, char** out);
QUORL_C_API quorl_status quorl_qty_to_char(double amount, char** out);

/* ---- Values and dates (dates are days since 30 December 1899) ------------------------------------------ */

/* Float2Str: the general number format (15 significant digits), "INF", "-INF", "NAN" as such. */
QUORL_C_API quorl_status quorl_float_to_str(double value, char** out);
/* Str2Float: every ',' removed, then read as a number; "" is 0; QUORL_E_CONVERT for no number. */
QUORL_C_API quorl_status quorl_str_to_float(const char* s, double* out);
/* RoundPlus: rounded half away from zero to digits decimals (none for digits <= 0); digits up to 222,
 * beyond that QUORL_E_ARGUMENT. */
QUORL_C_API quorl_status quorl_round_plus(double value, int32_t digits, double* out);
/* VarToInt: rounded half to even; QUORL_E_ZERO_DIVIDE (EInvalidOp, an arithmetic error) outside the
 * 64-bit range and for NaN. */
QUORL_C_API quorl_status quorl_var_to_int(double value, int64_t* out);
/* DayofMonth: days of the month; QUORL_E_CONVERT for a month outside 1..12. */
QUORL_C_API quorl_status quorl_day_of_month(int32_t year, int32_t month, int32_t* out);
/* BOFM, EOFM: the first and the last day of the date's month, at midnight. */
QUORL_C_API quorl_status quorl_bofm(double date, double* out);
QUORL_C_API quorl_status quorl_eofm(double date, double* out);
/* Year, Month and Day of a date at once; any pointer may be NULL. A date outside the years 1 to 9999 (NaN
 * and the infinities included) is QUORL_E_CONVERT and nothing is written, as for quorl_bofm. */
QUORL_C_API quorl_status quorl_decode_date(double date, int32_t* year, int32_t* month, int32_t* day);

/* ---- UTF-8 files ------------------------------------------------------------------------------------------
 */

/* SaveUTF8File without the message box: BOM + UTF-8 of text, replacing the file only once the new content is
 * on disk; a failure is QUORL_E_IO naming the file. file_name takes backslashes or slashes; one that GBK
 * cannot spell is QUORL_E_CONVERT. */
QUORL_C_API quorl_status quorl_save_utf8_file(const char* text, const char* file_name);
/* LoadUTF8File: the file's text (a leading BOM dropped; invalid UTF-8 and, for a GBK thread, characters GBK
 * lacks become '?'). QUORL_E_IO (EFOpenError) naming the file when it cannot be read; files past 1 GiB are
 * refused. */
QUORL_C_API quorl_status quorl_load_utf8_file(const char* file_name, char** out);

/* ---- Ciphers ----------------------------------------------------------------------------------------------
 */

/* Encrypt: every byte of the GBK text XOR the key byte of its position, as two upper-case hex digits.
 * Decrypt: its inverse; either case, a last odd character ignored; QUORL_E_CONVERT for a pair that is not
 * two hex digits. EncryptA / DecryptA: the letter-pair cipher with a running 16-bit key seeded by key. */
QUORL_C_API quorl_status quorl_encrypt(const char* s, char** out);
QUORL_C_API quorl_status quorl_decrypt(const char* s, char** out);
QUORL_C_API quorl_status quorl_encrypt_a(const char* s, uint16_t key, char** out);
QUORL_C_API quorl_status quorl_decrypt_a(const char* s, uint16_t key, char** out);
/* SetCipherKey: 16 hexadecimal digits (else QUORL_E_CONVERT), or NULL to go back to the environment's key
 * (QUORL_CIPHER_KEY) or the default. The key is process-wide; a call that enciphers uses one key throughout.
 */
QUORL_C_API quorl_status quorl_set_cipher_key(const char* hex_digits);

/* ---- Globals (uGlobal's shared values, by their names: "G_AppDir", "G_iUserID", "G_B0" ...) --------------
 * A name that is no global of that type is QUORL_E_ARGUMENT naming it. Not for several threads at once. */

QUORL_C_API quorl_status quorl_get_global_text(const char* name, char** out);
QUORL_C_API quorl_status quorl_set_global_text(const char* name, const char* value);
QUORL_C_API quorl_status quorl_get_global_int(const char* name, int32_t* out);
QUORL_C_API quorl_status quorl_set_global_int(const char* name, int32_t value);
QUORL_C_API quorl_status quorl_get_global_bool(const char* name, int* out);
QUORL_C_API quorl_status quorl_set_global_bool(const char* name, int value);

/* ---- Logs and GUIDs
 * ------------------------------------------------------------------------------------------ */

/* Wrlog: appends "yyyy-mm-dd hh:mm:ss  :message" and CR LF to G_AppDir + "logs\\yyyymmdd.log" in one append
 * (processes sharing the day's file never interleave within a line). CreateIniFile: appends line and CR LF,
 * unchanged, to G_AppDir + "logs\\yyyymmdd.txt". The logs folder must exist: otherwise QUORL_E_IO with a
 * message naming the file and the system's reason, and nothing is written. */
QUORL_C_API quorl_status quorl_wrlog(const char* message);
QUORL_C_API quorl_status quorl_create_ini_file(const char* line);
/* GetGUIDA: a fresh GUID as 32 upper-case hexadecimal digits. */
QUORL_C_API quorl_status quorl_guid(char** out);

/* ---- Data module configuration ----------------------------------------------------------------------------
 */

/* The folder the data module reads ConfigIP.ini from; NULL or "" goes back to the executable's folder. */
QUORL_C_API quorl_status quorl_set_config_folder(const char* folder);

#ifdef __cplusplus
}
#endif

#endif /* QUORL_H */
