#include "PackageFrame.h"

#include "rtl/TempFiles.h"
#include "uGlobal.h"

#ifndef QUORL_CORE_ONLY
#include "Skins.h"
#endif

#include <cstring>

namespace Quorl {
namespace {

#define QUORL_UNIT_ENUM(unit, place, flags, initBody, finiBody) unit,
enum Unit { QUORL_PACKAGE_UNITS(QUORL_UNIT_ENUM) UnitCount };
#undef QUORL_UNIT_ENUM

// Constant-initialised: nothing runs at load.
#define QUORL_UNIT_STATE(unit, place, flags, initBody, finiBody) {#unit, 0, 0, 0},
constinit UnitState states[UnitCount] = {QUORL_PACKAGE_UNITS(QUORL_UNIT_STATE)};
#undef QUORL_UNIT_STATE

void initializeUnit(Unit unit, void (*body)()) {
    UnitState& state = states[unit];
    if (--state.counter != -1)
        return;
    ++state.initBodies;
    if (body)
        body();
}

void finalizeUnit(Unit unit, void (*body)()) {
    UnitState& state = states[unit];
    if (++state.counter != 0)
        return;
    ++state.finiBodies;
    if (body)
        body();
}

#ifdef QUORL_CORE_ONLY
// The core library keeps the whole table, so hosts see one frame; its Qt units have no bodies.
constexpr void (*registerSkins)() = nullptr;
constexpr void (*unregisterSkins)() = nullptr;
#else
void registerSkins() {
    ::Skins::RegisterSkins();
}
void unregisterSkins() {
    ::Skins::UnregisterSkins();
}
#endif
void releaseRuntime() {
    rtl::ReleaseTempRegistry();
}
void releaseGlobals() {
    ::uGlobal::Finalization();
}

} // namespace

const UnitState* FindUnitState(const char* name) {
    if (!name)
        return nullptr;
    for (const UnitState& state : states)
        if (std::strcmp(state.name, name) == 0)
            return &state;
    return nullptr;
}

void InitializeTable(const QuorlPackageInfoTable& table) {
    for (int32_t i = 0; i < table.count; ++i) {
        try {
            table.entries[i].init();
        } catch (...) {
            // The entries reached, the failing one included, go back in reverse order; an error while
            // doing so must not hide the first one.
            for (int32_t j = i; j >= 0; --j) {
                try {
                    table.entries[j].fini();
                } catch (...) {
                }
            }
            throw;
        }
    }
}

void FinalizeTable(const QuorlPackageInfoTable& table) {
    for (int32_t i = table.count - 1; i >= 0; --i)
        table.entries[i].fini();
}

} // namespace Quorl

#define QUORL_UNIT(unit, place, flags, initBody, finiBody)                                                   \
    extern "C" QUORL_API void unit##_initialization(void) {                                                  \
        Quorl::initializeUnit(Quorl::unit, initBody);                                                        \
    }                                                                                                        \
    extern "C" QUORL_API void unit##_finalization(void) {                                                    \
        Quorl::finalizeUnit(Quorl::unit, finiBody);                                                          \
    }

namespace Quorl {
// Only uGlobal and the skins have bodies: uGlobal releases its texts, the skins register and go again.
QUORL_PACKAGE_UNITS(QUORL_UNIT)
} // namespace Quorl

namespace {
#define QUORL_ENTRY(unit, place, flags, initBody, finiBody) {unit##_initialization, unit##_finalization},
constinit const QuorlUnitEntry unitEntries[] = {QUORL_PACKAGE_UNITS(QUORL_ENTRY)};
#undef QUORL_ENTRY
constinit const QuorlPackageInfoTable unitTable = {int32_t(std::size(unitEntries)), unitEntries};
} // namespace

extern "C" {

void Initialize(void) {
    Quorl::InitializeTable(unitTable);
}
void Finalize(void) {
    Quorl::FinalizeTable(unitTable);
}
const QuorlPackageInfoTable* GetPackageInfoTable(void) {
    return &unitTable;
}
void Quorl_PackageLoad(void) {
    Initialize();
}
void Quorl_PackageUnload(void) {
    Finalize();
}
const QuorlPackageInfoTable* Quorl_GetPackageInfoTable(void) {
    return &unitTable;
}

} // extern "C"
