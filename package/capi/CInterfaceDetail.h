#pragma once
// Shared by the C interface's two halves: the routines (in the core archive) and the frame's entry points
// (compiled with the frame of each library).

#include "quorl.h"

namespace quorl_detail {

// Runs body; whatever it throws becomes the status and the thread's last error.
quorl_status GuardedCall(void (*body)()) noexcept;
// Sets the thread's last error to a mistake of the caller's (UTF-8 message) and returns QUORL_E_ARGUMENT.
quorl_status ArgumentError(const char* utf8Message) noexcept;

} // namespace quorl_detail
