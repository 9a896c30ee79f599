// The frame's entry points of the C interface: Initialize and Finalize with a status instead of an exception.
#include "CInterfaceDetail.h"
#include "PackageFrame.h"

extern "C" {

quorl_status Quorl_Initialize(void) {
    return quorl_detail::GuardedCall(&Initialize);
}

quorl_status Quorl_Finalize(void) {
    // One Finalize too many would leave the units' counters above zero, and the next Initialize would then
    // skip their bodies.
    const Quorl::UnitState* frame = Quorl::FindUnitState("SysInit");
    if (frame && frame->counter >= 0)
        return quorl_detail::ArgumentError("Quorl_Finalize 没有对应的 Quorl_Initialize：库尚未初始化");
    return quorl_detail::GuardedCall(&Finalize);
}

} // extern "C"
