#pragma once
// Writes ConfigIP.ini for the data module: both values enciphered with the hex cipher, so an administrator
// never enciphers by hand.

#include <string>

namespace orvane {

// HOST:PORT as --listen and --address take it (an IPv6 host in brackets, "[::1]:8088"): false when it is not
// one, or the port is past 65535.
bool SplitHostPort(const std::string& text, std::string& host, int& port);

// Why the address (HOST or HOST:PORT) or the server name cannot go into ConfigIP.ini, in Chinese naming the
// option; empty when both can. The host's routines read them as GBK text of one line.
std::string ConfigValuesProblem(const std::string& address, const std::string& serverName);

// `folder` is the host's program folder (native path); address and server name are UTF-8. Other lines of an
// existing file stay. The file is replaced atomically; rtl errors name the file when it cannot be written.
// Returns the file's path.
std::string WriteConfigIp(const std::string& folder, const std::string& address,
                          const std::string& serverName);

} // namespace orvane
