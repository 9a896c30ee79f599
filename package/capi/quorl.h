/* The C interface of the Quorl libraries (C99; usable from C, C++ and any language with a C foreign-function
 * interface). Both libQuorlCore and libQuorl export it.
 *
 * Rules that hold for every function here:
 * - Every function returns a quorl_status; QUORL_OK (0) is success. No C++ exception ever leaves a function,
 *   an exhausted memory (std::bad_alloc) included: it becomes QUORL_E_OUT_OF_MEMORY.
 * - After a failure the calling thread's last error holds the message and the error class until the next
 *   failing call on that thread: quorl_last_error_message() (UTF-8; the library's messages are Chinese where
 *   the routine's are, and the routines' own texts come through unchanged), quorl_last_error_class() (the
 *   library's class name such as "EConvertError", "EOleException", "EOutOfMemory"). A successful call
 *   leaves it as it was. The last error lives in fixed per-thread storage: a message longer than
 *   QUORL_ERROR_MESSAGE_MAX - 1 bytes is cut at a character boundary.
 * - Texts go in and come out as UTF-8 unless the calling thread asked for GBK with
 *   quorl_set_text_encoding(QUORL_TEXT_GBK). Input bytes that are not valid in the chosen encoding become
 *   '?'. Characters that have no GBK form become '?' as well (the library works in GBK inside), except in
 *   file and folder names: a UTF-8 name that GBK cannot spell exactly is refused with QUORL_E_CONVERT, since
 *   its '?' would name another file, and except in the text routines (quorl_split, quorl_separate_terms,
 *   quorl_replace, quorl_pos_plus, quorl_repl), which work on the UTF-8 text itself and keep every character.
 * - The text routines match whole characters only, in either encoding: a pattern never matches the end of
 *   one character and the start of the next. Their byte positions are 1-based and count the bytes of the
 *   text as the caller passed it: UTF-8 bytes for a UTF-8 thread, GBK bytes for a GBK thread.
 * - A returned text (char** out) is owned by the caller and freed with quorl_free; on failure *out is set to
 *   NULL.
 * - The texts of the C++ API's exceptions are GBK; the C interface converts them.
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

/* The library's version as "major.minor.patch" (static text, never freed). Compare with QUORL_VERSION_STRING
 * of the headers the host was built with. */
QUORL_C_API const char* quorl_version(void);
/* major * 10000 + minor * 100 + patch, as QUORL_VERSION. */
QUORL_C_API int32_t quorl_version_number(void);

/* Initialises every unit of the library (once per matching Finalize, see the frame) and finalises it again.
 * Call Quorl_Initialize before any other routine and Quorl_Finalize before unloading the library. */
QUORL_C_API quorl_status Quorl_Initialize(void);
QUORL_C_API quorl_status Quorl_Finalize(void);

/* Frees a text or list the library returned; NULL is ignored. */
QUORL_C_API void quorl_free(void* p);

/* The calling thread's last error (see above). Never NULL; "" when there was none. */
QUORL_C_API const char* quorl_last_error_message(void);
QUORL_C_API const char* quorl_last_error_class(void);
QUORL_C_API quorl_status quorl_last_error_status(void);
QUORL_C_API void quorl_clear_error(void);

/* The encoding of texts in and out for the calling thread (a quorl_text_encoding value; any other is
 * QUORL_E_ARGUMENT); UTF-8 until changed. */
QUORL_C_API quorl_status quorl_set_text_encoding(int encoding);
QUORL_C_API quorl_text_encoding quorl_get_text_encoding(void);
/* Conversions between UTF-8 and GBK, whatever the thread's encoding. */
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
/* Replace: old_text replaced by new_text until it no longer occurs. */
QUORL_C_API quorl_status quorl_replace(const char* s, const char* old_text, const char* new_text, char** out);
/* PosPlus: 1-based byte position of the n-th occurrence of sub in s (occurrences may overlap), or 0. */
QUORL_C_API quorl_status quorl_pos_plus(const char* sub, const char* s, int32_t n, int32_t* out);
/* Repl: s repeated times times; a result past 256 MiB is QUORL_E_OUT_OF_MEMORY, refused before allocating. */
QUORL_C_API quorl_status quorl_repl(const char* s, int32_t times, char** out);

/* ---- Formulas ----------------------------------------------------------------------------------------- */

/* GS: the formula with the parameters and W/D/H substituted, evaluated; the result as text ("0" for an
 * empty result). */
QUORL_C_API quorl_status quorl_gs(const char* formula, double dim1, double dim2, double dim3,
                                  const char* params, char** out);
/* GSExpression: the expression GS evaluates. */
QUORL_C_API quorl_status quorl_gs_expression(const char* formula, double dim1, double dim2, double dim3,
                                             const char* params, char** out);
/* NGS2: expr with the parameters substituted. */
QUORL_C_API quorl_status quorl_ngs2(const char* params, const char* expr, char** out);
/* ExpCalc: a VBScript expression's value as text. */
QUORL_C_API quorl_status quorl_exp_calc(const char* expr, char** out);
/* Calculate: arithmetic written with blanks behind the operators. */
QUORL_C_API quorl_status quorl_calculate(const char* expr, char** out);

/* ---- Amounts in capital numerals ------------------------------------------------------------------------
 */

QUORL_C_API quorl_status quorl_sy_rmb(double amount, char** out);      /* syRmb */
QUORL_C_API quorl_status quorl_qty_to_char(double amount, char** out); /* QtyToChar */

/* ---- Values and dates (dates are days since 30 December 1899) ------------------------------------------ */

QUORL_C_API quorl_status quorl_float_to_str(double value, char** out);                  /* Float2Str */
QUORL_C_API quorl_status quorl_str_to_float(const char* s, double* out);                /* Str2Float */
QUORL_C_API quorl_status quorl_round_plus(double value, int32_t digits, double* out);   /* RoundPlus */
QUORL_C_API quorl_status quorl_var_to_int(double value, int64_t* out);                  /* VarToInt */
QUORL_C_API quorl_status quorl_day_of_month(int32_t year, int32_t month, int32_t* out); /* DayofMonth */
QUORL_C_API quorl_status quorl_bofm(double date, double* out);                          /* BOFM */
QUORL_C_API quorl_status quorl_eofm(double date, double* out);                          /* EOFM */
/* Year, Month and Day of a date at once; any pointer may be NULL. */
QUORL_C_API quorl_status quorl_decode_date(double date, int32_t* year, int32_t* month, int32_t* day);

/* ---- UTF-8 files ------------------------------------------------------------------------------------------
 */

/* SaveUTF8File without the message box: BOM + UTF-8 of text, replacing the file only once the new content is
 * on disk; a failure is QUORL_E_IO naming the file. file_name takes backslashes or slashes; one that GBK
 * cannot spell is QUORL_E_CONVERT. */
QUORL_C_API quorl_status quorl_save_utf8_file(const char* text, const char* file_name);
/* LoadUTF8File: the file's text (a leading BOM dropped). */
QUORL_C_API quorl_status quorl_load_utf8_file(const char* file_name, char** out);

/* ---- Ciphers ----------------------------------------------------------------------------------------------
 */

QUORL_C_API quorl_status quorl_encrypt(const char* s, char** out);                 /* Encrypt */
QUORL_C_API quorl_status quorl_decrypt(const char* s, char** out);                 /* Decrypt */
QUORL_C_API quorl_status quorl_encrypt_a(const char* s, uint16_t key, char** out); /* EncryptA */
QUORL_C_API quorl_status quorl_decrypt_a(const char* s, uint16_t key, char** out); /* DecryptA */
/* SetCipherKey: 16 hexadecimal digits, or NULL to go back to the environment's key or the default. */
QUORL_C_API quorl_status quorl_set_cipher_key(const char* hex_digits);

/* ---- Globals (uGlobal's shared values, by their names: "G_AppDir", "G_iUserID", "G_B0" ...) --------------
 */

QUORL_C_API quorl_status quorl_get_global_text(const char* name, char** out);
QUORL_C_API quorl_status quorl_set_global_text(const char* name, const char* value);
QUORL_C_API quorl_status quorl_get_global_int(const char* name, int32_t* out);
QUORL_C_API quorl_status quorl_set_global_int(const char* name, int32_t value);
QUORL_C_API quorl_status quorl_get_global_bool(const char* name, int* out);
QUORL_C_API quorl_status quorl_set_global_bool(const char* name, int value);

/* ---- Logs and GUIDs
 * ------------------------------------------------------------------------------------------ */

QUORL_C_API quorl_status quorl_wrlog(const char* message);        /* Wrlog */
QUORL_C_API quorl_status quorl_create_ini_file(const char* line); /* CreateIniFile */
QUORL_C_API quorl_status quorl_guid(char** out);                  /* GetGUIDA */

/* ---- Data module configuration ----------------------------------------------------------------------------
 */

/* The folder the data module reads ConfigIP.ini from; NULL or "" goes back to the executable's folder. */
QUORL_C_API quorl_status quorl_set_config_folder(const char* folder);

#ifdef __cplusplus
}
#endif

#endif /* QUORL_H */
