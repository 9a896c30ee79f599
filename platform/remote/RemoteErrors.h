#pragma once
// The errors of the remote data layer. Each kind is its own class so a host can tell a server that is down
// from a server that answered nonsense; messages are GBK text in Chinese, naming what failed.

#include "rtl/Exceptions.h"
#include "rtl/QuorlExport.h"

#include <string>

namespace remote {

// Every failure of a remote call or of a client dataset derives from this.
class QUORL_API ERemoteError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
    const char* ClassName() const noexcept override { return "ERemoteError"; }
};

#define QUORL_REMOTE_EXCEPTION(Name, Base)                                                                   \
    class QUORL_API Name : public Base {                                                                     \
    public:                                                                                                  \
        using Base::Base;                                                                                    \
        const char* ClassName() const noexcept override { return #Name; }                                    \
    };

// Nobody listens at the address (or it cannot be reached at all).
QUORL_REMOTE_EXCEPTION(EConnectionRefused, ERemoteError)
// Connecting or the whole exchange took longer than the channel's limit.
QUORL_REMOTE_EXCEPTION(ETimeout, ERemoteError)
// Any other transport failure: unknown host, TLS, proxy.
QUORL_REMOTE_EXCEPTION(ETransportError, ERemoteError)
// The answer is not a well-formed message or data packet, or it ends early.
QUORL_REMOTE_EXCEPTION(EMalformedAnswer, ERemoteError)
// The answer is larger than the channel or the message accepts.
QUORL_REMOTE_EXCEPTION(EAnswerTooLarge, EMalformedAnswer)
// A request the server received is not a well-formed message, or it ends early.
QUORL_REMOTE_EXCEPTION(EMalformedRequest, ERemoteError)
// A request the server received is larger than it accepts.
QUORL_REMOTE_EXCEPTION(ERequestTooLarge, EMalformedRequest)
// A dataset used wrongly: no connection, field not found, reading a closed dataset.
QUORL_REMOTE_EXCEPTION(EDataSetError, ERemoteError)

#undef QUORL_REMOTE_EXCEPTION

// The server answered with an HTTP status other than 200 and no fault message of its own.
class QUORL_API EHttpStatus : public ERemoteError {
public:
    EHttpStatus(rtl::AnsiString message, long status) : ERemoteError(std::move(message)), m_status(status) {}
    long Status() const noexcept { return m_status; }
    const char* ClassName() const noexcept override { return "EHttpStatus"; }

private:
    long m_status;
};

// The server ran the call and reported a failure; Message() is the server's own text (GBK).
class QUORL_API EServerFault : public ERemoteError {
public:
    EServerFault(rtl::AnsiString message, std::string serverClass)
        : ERemoteError(std::move(message)), m_serverClass(std::move(serverClass)) {}
    // The class name of the error on the server side.
    const std::string& ServerClassName() const noexcept { return m_serverClass; }
    const char* ClassName() const noexcept override { return "EServerFault"; }

private:
    std::string m_serverClass;
};

// Errors that concern one field of one dataset.
class QUORL_API EFieldError : public ERemoteError {
public:
    EFieldError(rtl::AnsiString message, std::string dataSet, std::string field)
        : ERemoteError(std::move(message)), m_dataSet(std::move(dataSet)), m_field(std::move(field)) {}
    const std::string& DataSetName() const noexcept { return m_dataSet; }
    const std::string& FieldName() const noexcept { return m_field; }
    const char* ClassName() const noexcept override { return "EFieldError"; }

private:
    std::string m_dataSet, m_field;
};

// The answer's fields do not match the dataset's persistent fields (missing or of another type).
class QUORL_API EFieldMismatch : public EFieldError {
public:
    using EFieldError::EFieldError;
    const char* ClassName() const noexcept override { return "EFieldMismatch"; }
};

// A record of the answer has no value for a field the dataset requires.
class QUORL_API ERequiredValueMissing : public EFieldError {
public:
    using EFieldError::EFieldError;
    const char* ClassName() const noexcept override { return "ERequiredValueMissing"; }
};

// A message text written in UTF-8 in the source, as GBK for the exception.
QUORL_API rtl::AnsiString Text(std::string_view utf8);

} // namespace remote
