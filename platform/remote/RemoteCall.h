#pragma once
// A call to the server and its answer as client and server hold them; WireCodec.h writes and reads them.

#include "rtl/QuorlExport.h"
#include "rtl/Variant.h"

#include <cstddef>
#include <string>
#include <vector>

namespace remote {

struct QUORL_API RequestParam {
    std::string name;   // UTF-8
    rtl::Variant value; // Null, integers, double, date-time, boolean, GBK or wide text
};

struct QUORL_API Request {
    std::string serverName; // UTF-8
    std::string provider;
    std::string method;
    std::vector<RequestParam> params;
};

struct QUORL_API Answer {
    bool fault = false;
    std::string body;       // the data packet's XML, or the fault's message (UTF-8)
    std::string faultClass; // the server's class name of the fault
};

// Where the server takes calls over HTTP, and the service name a client asks for unless configured.
inline constexpr const char* ServicePath = "/ENT/AppSvr.dll/Bin";
inline constexpr const char* DefaultServerName = "XO_OrvaneWebS";

// The largest answer body once inflated; the data packet decoder has its own limit on top.
inline constexpr std::size_t MaxAnswerPlainBytes = std::size_t(128) << 20;

} // namespace remote
