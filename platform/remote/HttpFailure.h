#pragma once
// The errors of an exchange with the server, worded once for both systems' HTTP channels: each channel
// only says which kind of failure its system reported.

#include <cstddef>
#include <string>

namespace remote::detail {

enum class HttpFailure {
    Refused,  // no connection could be made
    TimedOut, // the server did not answer in time
    CutShort, // the answer broke off or is no HTTP answer
    Other,
};

// Throws the failure's error naming the server (`where`) and the system's own text (`detail`).
[[noreturn]] void ThrowHttpFailure(HttpFailure kind, const std::string& where, const std::string& detail);
// EAnswerTooLarge for an answer past `limit` bytes.
[[noreturn]] void ThrowAnswerTooLarge(const std::string& where, std::size_t limit);
// EHttpStatus unless the status is 200 or the body is a fault (which the message turns into its error).
void CheckHttpStatus(long status, const std::string& body, const std::string& where);

} // namespace remote::detail
