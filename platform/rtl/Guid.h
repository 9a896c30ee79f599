#pragma once
// GUIDs in the registry form.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <cstdint>

namespace rtl {

struct QUORL_API TGUID {
    uint32_t D1;
    uint16_t D2, D3;
    uint8_t D4[8];
};

// A new random (version 4) GUID.
QUORL_API TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters, upper-case hex.
QUORL_API AnsiString GUIDToString(const TGUID& guid);

} // namespace rtl
