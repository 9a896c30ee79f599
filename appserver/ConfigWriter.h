#pragma once
// Writes ConfigIP.ini for the data module: both values enciphered with the hex cipher, so an administrator
// never enciphers by hand.

#include <string>

namespace orvane {

// `folder` is the host's program folder (native path); address and server name are UTF-8. Other lines of an
// existing file stay. The file is replaced atomically; rtl errors name the file when it cannot be written.
// Returns the file's path.
std::string WriteConfigIp(const std::string& folder, const std::string& address,
                          const std::string& serverName);

} // namespace orvane
