// The frame's entry points of the C interface: Initialize and Finalize with a status instead of an exception.
#include "CInterfaceDetail.h"
#include "PackageFrame.h"

extern "C" {

quorl_status Quorl_Initialize(void) {
    return quorl_detail::GuardedCall(&Initialize);
}

quorl_status Quorl_Finalize(void) {
    return quorl_detail::GuardedCall(&Finalize);
}

} // extern "C"
