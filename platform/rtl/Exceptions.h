#pragma once
// The error classes of the run-time layer. Messages are GBK text, exactly as the platform words them.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <exception>
#include <initializer_list>

namespace rtl {

class QUORL_API Exception : public std::exception {
public:
    // osError: the operating system's error code behind the error (errno), 0 when there is none; it lets a
    // program say the cause in the users' words beside the platform's message (see SystemErrors.h).
    explicit Exception(AnsiString message, int osError = 0)
        : m_message(std::move(message)), m_osError(osError) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    const AnsiString& Message() const noexcept { return m_message; }
    int OsError() const noexcept { return m_osError; }
    // The platform's class name ("EConvertError" ...), for the error box and for logs.
    virtual const char* ClassName() const noexcept { return "Exception"; }

private:
    AnsiString m_message;
    int m_osError;
};

#define QUORL_RTL_EXCEPTION(Name, Base)                                                                      \
    class QUORL_API Name : public Base {                                                                     \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    };

QUORL_RTL_EXCEPTION(EConvertError, Exception)
QUORL_RTL_EXCEPTION(EVariantError, Exception)
QUORL_RTL_EXCEPTION(EVariantTypeCastError, EVariantError)
QUORL_RTL_EXCEPTION(EVariantOverflowError, EVariantError)
QUORL_RTL_EXCEPTION(EVariantBadIndexError, EVariantError)
QUORL_RTL_EXCEPTION(EVariantInvalidArgError, EVariantError)
QUORL_RTL_EXCEPTION(EVariantArrayLockedError, EVariantError)
QUORL_RTL_EXCEPTION(EVariantArrayCreateError, EVariantError)
QUORL_RTL_EXCEPTION(EVariantInvalidOpError, EVariantError)
QUORL_RTL_EXCEPTION(EMathError, Exception)
QUORL_RTL_EXCEPTION(EZeroDivide, EMathError)
QUORL_RTL_EXCEPTION(EOverflow, EMathError)
QUORL_RTL_EXCEPTION(EInvalidOp, EMathError)
QUORL_RTL_EXCEPTION(EStreamError, Exception)
QUORL_RTL_EXCEPTION(EFOpenError, EStreamError)
QUORL_RTL_EXCEPTION(EFCreateError, EStreamError)
QUORL_RTL_EXCEPTION(EReadError, EStreamError)
QUORL_RTL_EXCEPTION(EWriteError, EStreamError)
QUORL_RTL_EXCEPTION(EListError, Exception)
QUORL_RTL_EXCEPTION(EOutOfMemory, Exception)

#undef QUORL_RTL_EXCEPTION

// Input/output error carrying the operating system's error code.
class QUORL_API EInOutError : public Exception {
public:
    EInOutError(AnsiString message, int errorCode) : Exception(std::move(message), errorCode) {}
    int ErrorCode() const noexcept { return OsError(); }
    const char* ClassName() const noexcept override { return "EInOutError"; }
};

// Error raised by the expression engine: the engine's description, its error number (the
// scode 0x800A0000 + the script's error number) and the source that raised it.
class QUORL_API EOleException : public Exception {
public:
    EOleException(AnsiString description, int32_t errorCode, AnsiString source = {})
        : Exception(std::move(description)), m_errorCode(errorCode), m_source(std::move(source)) {}
    int32_t ErrorCode() const noexcept { return m_errorCode; }
    const AnsiString& Source() const noexcept { return m_source; }
    const char* ClassName() const noexcept override { return "EOleException"; }

private:
    int32_t m_errorCode;
    AnsiString m_source;
};

// Formats a platform message with "%s" placeholders, each filled with the next argument.
QUORL_API AnsiString FormatMessage(const AnsiString& pattern, std::initializer_list<AnsiString> args);

// What a user is told of e (GBK): its message, with a full stop added unless it already ends in one. The
// error box shows it, and programs without a window print it.
QUORL_API AnsiString ErrorText(const std::exception& e);

} // namespace rtl
