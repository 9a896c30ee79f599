// The C interface: every function turns its texts into the library's GBK, calls the routine, and turns
// every exception into a status and the thread's last error. Nothing here may let an exception out.
#include "quorl.h"

#include "remote/RemoteErrors.h"
#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/TextSearch.h"
#include "uComFun.h"
#include "uDM.h"
#include "uGlobal.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "CInterfaceDetail.h"
#include "DailyFiles.h"

namespace {

using rtl::AnsiString;

// The last error and the text encoding live in plain per-thread storage: a thread_local with a destructor
// would register with the C library's thread exit list and keep the library from unloading.
struct LastError {
    // Status of this thread's last failure; value-initialised it is 0, which is QUORL_OK, so a
    // thread that never failed reports success.
    quorl_status status;
    // Holds at most 63 bytes of the class name plus the terminator; copyBounded cuts anything
    // longer.
    char className[64];
    // UTF-8 message of at most QUORL_ERROR_MESSAGE_MAX - 1 bytes plus the terminator, cut only at
    // a character boundary.
    char message[QUORL_ERROR_MESSAGE_MAX];
};
// Starts as all zeros on each thread: QUORL_OK and two empty texts. quorl_clear_error returns to
// exactly this state.
thread_local LastError lastError{};
// Each thread begins in UTF-8; only quorl_set_text_encoding changes it, and only for the thread
// that calls it.
thread_local quorl_text_encoding textEncoding = QUORL_TEXT_UTF8;

void copyBounded(char* to, size_t size, std::string_view from) {
    // n is the whole text when it fits with room for the terminator, else size - 1. Example: size
    // 64 and a 70-byte text give n = 63; if byte 63 is a continuation byte (10xxxxxx), n steps
    // back until it stands at the start of a character, so the cut character is dropped whole.
    size_t n = from.size() < size ? from.size() : size - 1;
    // Never cut a UTF-8 character in two.
    while (n > 0 && n < from.size() && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Without allocating: it runs when memory is exhausted as well.
void setError(quorl_status status, const char* className, std::string_view utf8Message) noexcept {
    // Only assignments and memcpy into fixed arrays, so this path also works while reporting
    // std::bad_alloc.
    lastError.status = status;
    copyBounded(lastError.className, sizeof lastError.className, className);
    copyBounded(lastError.message, sizeof lastError.message, utf8Message);
}

void setGbkError(quorl_status status, const char* className, const AnsiString& gbkMessage) noexcept {
    // The GBK to UTF-8 conversion allocates and can throw; the catch below reports without
    // converting.
    try {
        setError(status, className, rtl::GbkToUtf8(gbkMessage));
    } catch (...) {
        // No memory to convert: the ASCII part still says something.
        std::string_view ascii(gbkMessage);
        // Counts the leading bytes below 0x80. A GBK character always starts with a byte of 0x81
        // or more, so the prefix kept never ends inside a character.
        size_t n = 0;
        while (n < ascii.size() && static_cast<unsigned char>(ascii[n]) < 0x80)
            ++n;
        setError(status, className, ascii.substr(0, n));
    }
}

// A mistake of the caller's found only inside a call (an unknown global's name).
class EArgumentError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    // This name is what lastError.className stores and what quorl_last_error_class returns.
    const char* ClassName() const noexcept override { return "EArgumentError"; }
};

// Tests run in order and the first match decides. Example: an EMathError gives
// QUORL_E_ZERO_DIVIDE, as the header groups every arithmetic error there. Any rtl::Exception not
// listed here becomes QUORL_E_FAILED.
quorl_status statusOf(const rtl::Exception& e) {
    if (dynamic_cast<const EArgumentError*>(&e))
        return QUORL_E_ARGUMENT;
    if (dynamic_cast<const uDM::EConfigError*>(&e))
        return QUORL_E_CONFIG;
    if (dynamic_cast<const remote::ERemoteError*>(&e))
        return QUORL_E_REMOTE;
    if (dynamic_cast<const rtl::EConvertError*>(&e) || dynamic_cast<const rtl::EVariantError*>(&e))
        return QUORL_E_CONVERT;
    if (dynamic_cast<const rtl::EMathError*>(&e))
        return QUORL_E_ZERO_DIVIDE;
    if (dynamic_cast<const rtl::EOleException*>(&e))
        return QUORL_E_SCRIPT;
    if (dynamic_cast<const rtl::EOutOfMemory*>(&e))
        return QUORL_E_OUT_OF_MEMORY;
    if (dynamic_cast<const rtl::EInOutError*>(&e) || dynamic_cast<const rtl::EStreamError*>(&e))
        return QUORL_E_IO;
    return QUORL_E_FAILED;
}

// Runs the body and maps whatever it throws.
template <typename Body> quorl_status guarded(Body&& body) noexcept {
    // Catch order matters: std::bad_alloc gets its own status and a fixed message before the
    // general handlers. An rtl::Exception keeps its class name and its GBK message, converted to
    // UTF-8.
    try {
        body();
        // Success leaves lastError as it was, so a message stays readable until the next failure
        // on this thread.
        return QUORL_OK;
    } catch (const std::bad_alloc&) {
        setError(QUORL_E_OUT_OF_MEMORY, "EOutOfMemory", "内存不足");
    } catch (const rtl::Exception& e) {
        setGbkError(statusOf(e), e.ClassName(), e.Message());
    } catch (const std::exception& e) {
        setError(QUORL_E_FAILED, "Exception", e.what());
    } catch (...) {
        setError(QUORL_E_FAILED, "Exception", "未知错误");
    }
    // Each handler above has just stored a status through setError, so this returns that status.
    return lastError.status;
}

quorl_status nullArgument(const char* name) noexcept {
    // Room check in UTF-8: "参数 " is 7 bytes, at most 64 bytes of the name, " 不能为空" is 13, plus the
    // terminator: 85 of the 128 bytes at most.
    char text[128];
    std::strcpy(text, "参数 ");
    std::strncat(text, name, 64);
    std::strcat(text, " 不能为空");
    setError(QUORL_E_ARGUMENT, "EArgumentError", text);
    return QUORL_E_ARGUMENT;
}

// A text handed in, in the library's GBK.
AnsiString in(const char* text) {
    // An all-ASCII GBK text is the same bytes in both encodings, so it skips the two conversions.
    // Other GBK input makes the round trip so that invalid bytes come back as '?'.
    if (textEncoding == QUORL_TEXT_GBK) {
        // Read and written again, so that a byte that is no GBK character becomes '?' (U+FFFD has no GBK
        // form).
        const std::string_view gbk(text);
        return rtl::IsAscii(gbk) ? AnsiString(gbk) : rtl::Utf8ToGbk(rtl::GbkToUtf8(gbk));
    }
    // UTF-8 input is converted directly; characters GBK lacks become '?'.
    return rtl::Utf8ToGbk(text);
}

// A file or folder name handed in, in the library's GBK. A UTF-8 name GBK cannot spell is refused rather
// than turned into the lossy name of another file; a GBK name meets the file layer's own check.
AnsiString inFileName(const char* text) {
    // A GBK name passes through unchanged. A UTF-8 name goes to GbkSpellingOrRefuse, which refuses
    // a name GBK cannot spell exactly instead of substituting '?'.
    if (textEncoding == QUORL_TEXT_GBK)
        return AnsiString(text);
    return rtl::GbkSpellingOrRefuse(text);
}

char* duplicate(std::string_view bytes) {
    // Allocated with malloc so that quorl_free's std::free releases it. The extra byte holds the
    // terminator, so an empty input still gives a one-byte "".
    char* p = static_cast<char*>(std::malloc(bytes.size() + 1));
    // Thrown, not returned, so that guarded turns it into QUORL_E_OUT_OF_MEMORY.
    if (!p)
        throw std::bad_alloc();
    std::memcpy(p, bytes.data(), bytes.size());
    p[bytes.size()] = '\0';
    return p;
}

// A GBK text handed out in the thread's encoding, owned by the caller.
char* out(const AnsiString& gbk) {
    // A GBK thread gets the library's bytes as they are; a UTF-8 thread gets a converted copy.
    if (textEncoding == QUORL_TEXT_GBK)
        return duplicate(gbk);
    return duplicate(rtl::GbkToUtf8(gbk));
}

// A text for the routines that search and cut, in UTF-8 whichever the thread's encoding: in UTF-8 a match
// always stands on whole characters. Bytes that are not part of a character become '?'.
class Utf8Text {
public:
    explicit Utf8Text(const char* text) {
        // Texts from a GBK thread are converted to UTF-8, and the codec's replacement character is
        // then turned into '?'.
        if (textEncoding == QUORL_TEXT_GBK) {
            // The codec reads an invalid GBK byte as U+FFFD, which no GBK text holds otherwise.
            m_owned = uComFun::Replace(rtl::GbkToUtf8(text), "\xEF\xBF\xBD", "?");
            m_view = m_owned;
            return;
        }
        // Valid UTF-8 is viewed in place without a copy, so the caller's text must outlive this
        // object. That holds within a single C call.
        m_view = text;
        if (rtl::IsValidUtf8(m_view))
            return;
        // DecodeUtf8At sets length to the byte count of a valid character at i, or to 0. On 0, one
        // '?' is written and the loop steps a single byte, so "a", a stray byte, "b" becomes
        // "a?b".
        for (size_t i = 0, length = 0; i < m_view.size(); i += length ? length : 1) {
            rtl::DecodeUtf8At(m_view, i, length);
            if (length)
                m_owned.append(m_view, i, length);
            else
                m_owned += '?';
        }
        // Set after the loop because appending may move m_owned's buffer.
        m_view = m_owned;
    }
    std::string_view view() const { return m_view; }
    // Lets a Utf8Text be passed where the uComFun routines take a std::string (Replace, PosPlus,
    // Repl).
    operator std::string() const { return std::string(m_view); }

private:
    // Filled only when the text had to be converted or repaired; empty otherwise.
    std::string m_owned;
    // Points either into the caller's text or into m_owned.
    std::string_view m_view;
};

// A UTF-8 text handed out in the thread's encoding, owned by the caller.
char* outUtf8(std::string_view utf8) {
    // The inverse of Utf8Text: the text routines' UTF-8 results go back to a GBK thread in GBK.
    if (textEncoding == QUORL_TEXT_GBK)
        return duplicate(rtl::Utf8ToGbk(utf8));
    return duplicate(utf8);
}

// Checks the pointers, clears *result, runs body and stores its text only on success.
template <typename Body>
quorl_status textResult(char** result, Body&& body,
                        std::initializer_list<std::pair<const char*, const void*>> args) {
    // The out pointer is checked first because it cannot be cleared if it is NULL. Clearing
    // *result next means each failure after this point leaves it NULL.
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    // Arguments are checked in list order and the first NULL is named; for example, quorl_gs with
    // both formula and params NULL reports formula.
    for (const auto& [name, pointer] : args)
        if (!pointer)
            return nullArgument(name);
    // *result is assigned only after out returns, so a throw in body or in the conversion leaves
    // it NULL.
    return guarded([&] { *result = out(body()); });
}

template <typename T, typename Body>
quorl_status valueResult(T* result, Body&& body,
                         std::initializer_list<std::pair<const char*, const void*>> args) {
    // Unlike textResult, this does not clear *result: on failure the caller's value stays as it
    // was.
    if (!result)
        return nullArgument("out");
    for (const auto& [name, pointer] : args)
        if (!pointer)
            return nullArgument(name);
    return guarded([&] { *result = body(); });
}

// SplitA's cuts of a UTF-8 text: no piece for an empty text, none after a final separator.
template <typename Piece> void forEachPiece(std::string_view s, const rtl::ByteSearch& sep, Piece&& piece) {
    // Example with sep ",": "a,,b" gives "a", "", "b"; "a,b," gives "a", "b", because the loop
    // ends once start reaches the end; "" gives no piece at all.
    size_t start = 0;
    while (start < s.size()) {
        const size_t p = sep.Find(s, start);
        if (p == std::string_view::npos) {
            piece(s.substr(start));
            return;
        }
        piece(s.substr(start, p - start));
        start = p + sep.Pattern().size();
    }
}

// One block: the list, the pointer array, then the texts. The pieces are counted first, so the block is the
// one allocation; in GBK a piece never takes more bytes than in UTF-8.
quorl_text_list* outList(std::string_view s, std::string_view sep) {
    // Two passes over the same search: the first counts, the second fills. This way the one malloc
    // is sized before anything is written.
    const rtl::ByteSearch search(sep);
    size_t count = 0;
    forEachPiece(s, search, [&](std::string_view) { ++count; });
    auto* block = static_cast<quorl_text_list*>(
        std::malloc(sizeof(quorl_text_list) + count * sizeof(char*) + s.size() + count + 1));
    if (!block)
        throw std::bad_alloc();
    block->count = count;
    // The pointer array sits right after the structure, so freeing the block frees everything.
    block->items = reinterpret_cast<char**>(block + 1);
    // The texts follow the pointer array, each ending in '\0'.
    char* data = reinterpret_cast<char*>(block->items + count);
    size_t i = 0;
    const bool gbk = textEncoding == QUORL_TEXT_GBK;
    try {
        forEachPiece(s, search, [&](std::string_view piece) {
            // Each piece is converted on its own. The block bound relies on GBK never needing more
            // bytes than UTF-8.
            const std::string converted = gbk ? rtl::Utf8ToGbk(piece) : std::string();
            const std::string_view text = gbk ? std::string_view(converted) : piece;
            block->items[i++] = data;
            std::memcpy(data, text.data(), text.size());
            data += text.size();
            *data++ = '\0';
        });
    } catch (...) {
        // Frees the half-filled block and rethrows, so guarded reports the error and *result stays
        // NULL.
        std::free(block);
        throw;
    }
    return block;
}

// Wrlog and CreateIniFile with a message that names the file and the system's reason.
void appendDailyLine(const char* extension, const AnsiString& line, bool stamped, const char* failed) {
    // Filled in by AppendDailyLine with the day's file name, which the new message below names.
    AnsiString fileName;
    try {
        // Only an EInOutError is reworded; any other exception passes through unchanged.
        uGlobal::detail::AppendDailyLine(extension, line, stamped, fileName);
    } catch (const rtl::EInOutError& e) {
        throw rtl::EInOutError(rtl::Utf8ToGbk(std::string(failed) + "：") + fileName + rtl::Utf8ToGbk("（") +
                                   rtl::SysErrorMessage(e.ErrorCode()) + rtl::Utf8ToGbk("，错误 ") +
                                   std::to_string(e.ErrorCode()) + rtl::Utf8ToGbk("）"),
                               e.ErrorCode());
    }
}

// ---- uGlobal's shared values by name ----

template <typename T> struct Named {
    // Matched exactly and case-sensitively by findGlobal.
    const char* name;
    // Points at the library's own variable, so reads and writes act on it directly, without
    // copies.
    T* value;
};

// Stringises the identifier, so QUORL_G(G_AppDir) yields {"G_AppDir", &uGlobal::G_AppDir}: each
// key is spelled the same as its variable.
#define QUORL_G(name)                                                                                        \
    { #name, &uGlobal::name }
const Named<AnsiString> textGlobals[] = {
    QUORL_G(c_fullname),    QUORL_G(c_sortname),  QUORL_G(c_Company),   QUORL_G(G_AppDir),
    QUORL_G(G_companyName), QUORL_G(G_sJXSCode),  QUORL_G(G_sJXSName),  QUORL_G(G_sJXSFullName),
    QUORL_G(G_FactName),    QUORL_G(G_sUserName), QUORL_G(G_sUserCode), QUORL_G(G_sUserPassword),
    QUORL_G(Gtoken),        QUORL_G(Gip),         QUORL_G(Gcountry),    QUORL_G(Gregion),
    QUORL_G(Gcity),         QUORL_G(sysdate),     QUORL_G(gweb1),       QUORL_G(G_S0),
    QUORL_G(G_S1),          QUORL_G(G_S2),        QUORL_G(G_S3),        QUORL_G(G_S4),
    QUORL_G(G_S5),          QUORL_G(G_S6),        QUORL_G(G_SS7),       QUORL_G(G_SS8),
    QUORL_G(G_SS9),
};
const Named<int32_t> intGlobals[] = {
    QUORL_G(DeBugflg),  QUORL_G(JsIni),     QUORL_G(G_JXSFLG),  QUORL_G(G_JXSID),  QUORL_G(G_PubFactID),
    QUORL_G(G_FactID),  QUORL_G(curFactID), QUORL_G(G_iUserID), QUORL_G(G_OPKind), QUORL_G(G_iUserGropID),
    QUORL_G(XTVarList), QUORL_G(gs_Stop),   QUORL_G(G_I0),      QUORL_G(G_I1),     QUORL_G(G_I2),
    QUORL_G(G_I3),      QUORL_G(G_I4),      QUORL_G(G_I5),      QUORL_G(G_I6),     QUORL_G(G_I7),
    QUORL_G(G_I8),      QUORL_G(G_I9),
};
const Named<bool> boolGlobals[] = {
    QUORL_G(G_B0), QUORL_G(G_B1), QUORL_G(G_B2), QUORL_G(G_B3), QUORL_G(G_B4),
    QUORL_G(G_B5), QUORL_G(G_B6), QUORL_G(G_B7), QUORL_G(G_B8), QUORL_G(G_B9),
};
#undef QUORL_G

// Linear search of one table only, so an int's name asked for as text is unknown here.
template <typename T, size_t N> T* findGlobal(const Named<T> (&table)[N], const char* name) {
    for (const Named<T>& entry : table)
        if (std::strcmp(entry.name, name) == 0)
            return entry.value;
    // EArgumentError maps to QUORL_E_ARGUMENT. The name is read through in() so that it can join
    // the GBK message.
    throw EArgumentError(rtl::Utf8ToGbk("没有名为 ") + in(name) + rtl::Utf8ToGbk(" 的全局变量"));
}

template <typename Body>
quorl_status globalAccess(const char* name, const void* pointer, const char* pointerName,
                          Body&& body) noexcept {
    // The name is checked before the pointer, so with both NULL the message names "name".
    if (!name)
        return nullArgument("name");
    if (!pointer)
        return nullArgument(pointerName);
    return guarded(body);
}

} // namespace

// Gives the rest of the C interface the same exception mapping and last-error handling as the
// functions here.
quorl_status quorl_detail::GuardedCall(void (*body)()) noexcept {
    return guarded(body);
}

// Stores a caller mistake found before any work starts, with the same class name as
// EArgumentError.
quorl_status quorl_detail::ArgumentError(const char* utf8Message) noexcept {
    setError(QUORL_E_ARGUMENT, "EArgumentError", utf8Message);
    return QUORL_E_ARGUMENT;
}

extern "C" {

const char* quorl_status_text(quorl_status status) {
    // Each enumerator has a case. An integer outside the enumeration, cast to quorl_status,
    // reaches the fallback text below.
    switch (status) {
    case QUORL_OK:
        return "成功（QUORL_OK）";
    case QUORL_E_ARGUMENT:
        return "参数错误（QUORL_E_ARGUMENT）";
    case QUORL_E_CONVERT:
        return "转换错误（QUORL_E_CONVERT）";
    case QUORL_E_ZERO_DIVIDE:
        return "算术错误（QUORL_E_ZERO_DIVIDE）";
    case QUORL_E_SCRIPT:
        return "表达式错误（QUORL_E_SCRIPT）";
    case QUORL_E_IO:
        return "文件读写错误（QUORL_E_IO）";
    case QUORL_E_OUT_OF_MEMORY:
        return "内存不足或文本超出上限（QUORL_E_OUT_OF_MEMORY）";
    case QUORL_E_CONFIG:
        return "配置错误（QUORL_E_CONFIG）";
    case QUORL_E_REMOTE:
        return "远程数据错误（QUORL_E_REMOTE）";
    case QUORL_E_FAILED:
        return "其他错误（QUORL_E_FAILED）";
    }
    return "未知状态";
}

const char* quorl_version(void) {
    return QUORL_VERSION_STRING;
}

int32_t quorl_version_number(void) {
    return QUORL_VERSION;
}

void quorl_free(void* p) {
    // Matches the malloc in duplicate and outList; free(NULL) does nothing.
    std::free(p);
}

const char* quorl_last_error_message(void) {
    // Points into this thread's storage: the text changes at the next failure on this thread and
    // is never NULL.
    return lastError.message;
}

const char* quorl_last_error_class(void) {
    return lastError.className;
}

quorl_status quorl_last_error_status(void) {
    return lastError.status;
}

void quorl_clear_error(void) {
    // Assigns a fresh zeroed record: QUORL_OK, an empty class and an empty message.
    lastError = LastError{};
}

quorl_status quorl_set_text_encoding(int encoding) {
    // Checked as the integer it is: a value outside the enumeration is no quorl_text_encoding.
    if (encoding != QUORL_TEXT_UTF8 && encoding != QUORL_TEXT_GBK) {
        // The temporary std::string lives until setError has copied it into the fixed buffer.
        setError(QUORL_E_ARGUMENT, "EArgumentError", "未知的文字编码：" + std::to_string(encoding));
        return QUORL_E_ARGUMENT;
    }
    // Cast only after the integer has matched one of the two enumerators.
    textEncoding = static_cast<quorl_text_encoding>(encoding);
    return QUORL_OK;
}

quorl_text_encoding quorl_get_text_encoding(void) {
    return textEncoding;
}

quorl_status quorl_utf8_to_gbk(const char* utf8, char** result) {
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    if (!utf8)
        return nullArgument("utf8");
    // Ignores the thread's encoding: input is always UTF-8 and the result always GBK.
    return guarded([&] { *result = duplicate(rtl::Utf8ToGbk(utf8)); });
}

quorl_status quorl_gbk_to_utf8(const char* gbk, char** result) {
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    if (!gbk)
        return nullArgument("gbk");
    return guarded([&] { *result = duplicate(rtl::GbkToUtf8(gbk)); });
}

// ---- Text ----

quorl_status quorl_split(const char* s, const char* sep, quorl_text_list** result) {
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    if (!s)
        return nullArgument("s");
    if (!sep)
        return nullArgument("sep");
    // Both the text and the separator are made UTF-8, so a match lands on whole characters.
    // outList returns the pieces in the thread's encoding.
    return guarded([&] { *result = outList(Utf8Text(s).view(), Utf8Text(sep).view()); });
}

quorl_status quorl_separate_terms(const char* term, char separator, quorl_text_list** result) {
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    if (!term)
        return nullArgument("term");
    // Because the term is converted to UTF-8 first, an ASCII separator also cannot match the
    // second byte of a GBK character that has the same value.
    if (static_cast<unsigned char>(separator) >= 0x80) {
        // Such a byte is part of a character in UTF-8 and GBK alike: cutting there would split one.
        setError(QUORL_E_ARGUMENT, "EArgumentError", "分隔符必须是 ASCII 字符");
        return QUORL_E_ARGUMENT;
    }
    return guarded([&] {
        const Utf8Text text(term);
        // SeparateTerms keeps no piece after a final separator, as SplitA does.
        *result = outList(text.view(), std::string_view(&separator, 1));
    });
}

quorl_status quorl_replace(const char* s, const char* old_text, const char* new_text, char** result) {
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    // NULL checks run in the order s, old_text, new_text, and the first NULL is named.
    for (const auto& [name, pointer] : {std::pair{"s", s}, {"old_text", old_text}, {"new_text", new_text}})
        if (!pointer)
            return nullArgument(name);
    return guarded(
        [&] { *result = outUtf8(uComFun::Replace(Utf8Text(s), Utf8Text(old_text), Utf8Text(new_text))); });
}

quorl_status quorl_pos_plus(const char* sub, const char* s, int32_t n, int32_t* result) {
    return valueResult(result,
                       [&] {
                           const Utf8Text text(s);
                           // PosPlus counts in the UTF-8 text, 1-based.
                           const int32_t p = uComFun::PosPlus(Utf8Text(sub), text, n);
                           // A GBK caller counts the bytes of its GBK text.
                           if (p > 0 && textEncoding == QUORL_TEXT_GBK)
                               return static_cast<int32_t>(
                                   rtl::Utf8ToGbk(text.view().substr(0, size_t(p) - 1)).size() + 1);
                           // 0 (not found) needs no conversion in either encoding.
                           return p;
                       },
                       {{"sub", sub}, {"s", s}});
}

quorl_status quorl_repl(const char* s, int32_t times, char** result) {
    if (!result)
        return nullArgument("out");
    *result = nullptr;
    if (!s)
        return nullArgument("s");
    return guarded([&] { *result = outUtf8(uComFun::Repl(Utf8Text(s), times)); });
}

// ---- Formulas ----

quorl_status quorl_gs(const char* formula, double dim1, double dim2, double dim3, const char* params,
                      char** result) {
    // Formula and params go through in(), so characters GBK lacks become '?'. The Variant result
    // comes back as text through VarToStr.
    return textResult(
        result,
        [&] { return rtl::VarToStr(uComFun::GS(rtl::Variant(in(formula)), dim1, dim2, dim3, in(params))); },
        {{"formula", formula}, {"params", params}});
}

quorl_status quorl_gs_expression(const char* formula, double dim1, double dim2, double dim3,
                                 const char* params, char** result) {
    return textResult(result,
                      [&] { return uComFun::GSExpression(in(formula), dim1, dim2, dim3, in(params)); },
                      {{"formula", formula}, {"params", params}});
}

quorl_status quorl_ngs2(const char* params, const char* expr, char** result) {
    return textResult(result, [&] { return uComFun::NGS2(in(params), in(expr)); },
                      {{"params", params}, {"expr", expr}});
}

quorl_status quorl_exp_calc(const char* expr, char** result) {
    return textResult(result, [&] { return uComFun::ExpCalc(in(expr)); }, {{"expr", expr}});
}

quorl_status quorl_calculate(const char* expr, char** result) {
    return textResult(result, [&] { return uComFun::Calculate(in(expr)); }, {{"expr", expr}});
}

// ---- Amounts ----

quorl_status quorl_sy_rmb(double amount, char** result) {
    // syRmb yields wide text, which is converted to GBK before out() encodes it for the thread.
    return textResult(result, [&] { return rtl::WideToGbk(uComFun::syRmb(amount)); }, {});
}

quorl_status quorl_qty_to_char(double amount, char** result) {
    return textResult(result, [&] { return uComFun::QtyToChar(amount); }, {});
}

// ---- Values and dates ----

quorl_status quorl_float_to_str(double value, char** result) {
    return textResult(result, [&] { return uComFun::Float2Str(rtl::Variant(value)); }, {});
}

quorl_status quorl_str_to_float(const char* s, double* result) {
    return valueResult(result, [&] { return uComFun::Str2Float(in(s)); }, {{"s", s}});
}

quorl_status quorl_round_plus(double value, int32_t digits, double* result) {
    // The range test runs only with a valid result pointer, so a NULL out is still reported as
    // "out" by valueResult. c_str() stays valid for the whole call, and setError copies it.
    if (result && digits > uComFun::kRoundPlusMaxDigits)
        return quorl_detail::ArgumentError(("小数位数 " + std::to_string(digits) + " 超出范围：最多 " +
                                            std::to_string(uComFun::kRoundPlusMaxDigits) + " 位")
                                               .c_str());
    return valueResult(result, [&] { return uComFun::RoundPlus(rtl::Variant(value), digits); }, {});
}

quorl_status quorl_var_to_int(double value, int64_t* result) {
    return valueResult(result, [&] { return uComFun::VarToInt(rtl::Variant(value)); }, {});
}

quorl_status quorl_day_of_month(int32_t year, int32_t month, int32_t* result) {
    return valueResult(result, [&] { return uComFun::DayofMonth(year, month); }, {});
}

quorl_status quorl_bofm(double date, double* result) {
    return valueResult(result, [&] { return uComFun::BOFM(date); }, {});
}

quorl_status quorl_eofm(double date, double* result) {
    return valueResult(result, [&] { return uComFun::EOFM(date); }, {});
}

quorl_status quorl_decode_date(double date, int32_t* year, int32_t* month, int32_t* day) {
    return guarded([&] {
        // All three parts are computed first, and a zero year throws before any write, so a
        // failure leaves each output untouched.
        const int32_t y = uComFun::Year(date), m = uComFun::Month(date), d = uComFun::Day(date);
        // The routines read a date outside years 1 to 9999 (NaN, infinities included) as 0-0-0.
        if (y == 0)
            throw rtl::EConvertError(rtl::Utf8ToGbk("日期值超出范围（应在 0001-01-01 到 9999-12-31 之间）"));
        if (year)
            *year = y;
        if (month)
            *month = m;
        if (day)
            *day = d;
    });
}

// ---- UTF-8 files ----

quorl_status quorl_save_utf8_file(const char* text, const char* file_name) {
    if (!text)
        return nullArgument("text");
    if (!file_name)
        return nullArgument("file_name");
    return guarded([&] {
        std::string bytes("\xEF\xBB\xBF");
        // The text goes in() to GBK and back to UTF-8, so characters GBK lacks end up as '?' in
        // the file.
        bytes += rtl::GbkToUtf8(in(text));
        // The name is checked by inFileName before writing, so a UTF-8 name GBK cannot spell stops
        // the call before the file is touched.
        rtl::WriteFileAtomically(inFileName(file_name), bytes);
    });
}

quorl_status quorl_load_utf8_file(const char* file_name, char** result) {
    return textResult(result, [&] { return uComFun::LoadUTF8File(inFileName(file_name)); },
                      {{"file_name", file_name}});
}

// ---- Ciphers ----

quorl_status quorl_encrypt(const char* s, char** result) {
    // The cipher routines work on the GBK bytes, so the same UTF-8 input always gives the same
    // ciphertext.
    return textResult(result, [&] { return uGlobal::Encrypt(in(s)); }, {{"s", s}});
}

quorl_status quorl_decrypt(const char* s, char** result) {
    return textResult(result, [&] { return uGlobal::Decrypt(in(s)); }, {{"s", s}});
}

quorl_status quorl_encrypt_a(const char* s, uint16_t key, char** result) {
    return textResult(result, [&] { return uGlobal::EncryptA(in(s), key); }, {{"s", s}});
}

quorl_status quorl_decrypt_a(const char* s, uint16_t key, char** result) {
    return textResult(result, [&] { return uGlobal::DecryptA(in(s), key); }, {{"s", s}});
}

quorl_status quorl_set_cipher_key(const char* hex_digits) {
    // NULL resets the key but still runs under guarded, so anything SetCipherKey throws is
    // reported.
    if (!hex_digits)
        return guarded([] { uGlobal::SetCipherKey(std::nullopt); });
    return guarded([&] {
        // An empty optional means the digits were not accepted; it becomes EConvertError, and so
        // QUORL_E_CONVERT.
        const std::optional<uGlobal::CipherKeyBytes> key = uGlobal::ParseCipherKey(hex_digits);
        if (!key)
            throw rtl::EConvertError(rtl::Utf8ToGbk("密钥应为 16 位十六进制数字"));
        uGlobal::SetCipherKey(key);
    });
}

// ---- Globals ----

quorl_status quorl_get_global_text(const char* name, char** result) {
    // Cleared here because globalAccess does not clear results; this also covers failures found
    // before the body runs.
    if (result)
        *result = nullptr;
    return globalAccess(name, result, "out", [&] { *result = out(*findGlobal(textGlobals, name)); });
}

quorl_status quorl_set_global_text(const char* name, const char* value) {
    return globalAccess(name, value, "value", [&] { *findGlobal(textGlobals, name) = in(value); });
}

quorl_status quorl_get_global_int(const char* name, int32_t* result) {
    return globalAccess(name, result, "out", [&] { *result = *findGlobal(intGlobals, name); });
}

quorl_status quorl_set_global_int(const char* name, int32_t value) {
    // &value is never NULL, so only the name check or the lookup can fail.
    return globalAccess(name, &value, "value", [&] { *findGlobal(intGlobals, name) = value; });
}

quorl_status quorl_get_global_bool(const char* name, int* result) {
    // Returned as exactly 1 or 0.
    return globalAccess(name, result, "out", [&] { *result = *findGlobal(boolGlobals, name) ? 1 : 0; });
}

quorl_status quorl_set_global_bool(const char* name, int value) {
    // Any nonzero value stores true.
    return globalAccess(name, &value, "value", [&] { *findGlobal(boolGlobals, name) = value != 0; });
}

// ---- Logs and GUIDs ----

quorl_status quorl_wrlog(const char* message) {
    if (!message)
        return nullArgument("message");
    // Log lines are stamped with the time; quorl_create_ini_file writes its line as given.
    return guarded([&] { appendDailyLine(".log", in(message), true, "写入日志失败"); });
}

quorl_status quorl_create_ini_file(const char* line) {
    if (!line)
        return nullArgument("line");
    return guarded([&] { appendDailyLine(".txt", in(line), false, "写入当天的文本文件失败"); });
}

quorl_status quorl_guid(char** result) {
    return textResult(result, [] { return uGlobal::GetGUIDA(); }, {});
}

// ---- Data module configuration ----

quorl_status quorl_set_config_folder(const char* folder) {
    // NULL becomes an empty name, the same as passing "", which SetConfigFolder receives either
    // way.
    return guarded([&] { uDM::SetConfigFolder(folder ? inFileName(folder) : AnsiString()); });
}

} // extern "C"
