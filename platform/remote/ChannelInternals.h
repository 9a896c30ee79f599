#pragma once
// Shared by the HTTP channels of every system (HttpChannelPosix.cpp, HttpChannelWin32.cpp).

#include <string>

namespace remote::detail {

// True when an answer sent with an error status is a fault message of the binary envelope: the message
// then passes the server's own text on.
bool IsFaultMessage(const std::string& bytes);

} // namespace remote::detail
