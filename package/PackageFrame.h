#pragma once
// The frame of the library: the unit table, each unit's initialisation and finalisation routine, the entry
// points and the package description, all with C linkage so that any host binds them by name.
//
// Unit table: {int32_t count; const QuorlUnitEntry* entries;}, each entry {init, fini}, none empty, in
// initialisation order: SysInit, the platform layers (rtl, script, json, vcl, report, remote, Skins), then
// uLkJSON, uGlobal, uComFun, uDM, dkFormBase, and uCompents last. Finalisation runs it backwards.
//
// Counter rule of every unit routine: the unit's counter starts at 0; <unit>_initialization decreases it
// and runs the unit's body only when it went from 0 to -1; <unit>_finalization increases it and runs the
// finalisation body only when it is back at 0. A unit listed in several tables (the host's and this
// package's) therefore runs each body once.
//
// Nothing here runs at load time: the library has no static constructor with effects and makes no Qt
// object until the host calls in.

#include "rtl/QuorlExport.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorlUnitEntry {
    void (*init)(void);
    void (*fini)(void);
} QuorlUnitEntry;

typedef struct QuorlPackageInfoTable {
    int32_t count;
    const QuorlUnitEntry* entries;
} QuorlPackageInfoTable;

// Runs every entry's initialisation in table order. When one throws (a C++ exception), the entries
// reached, the failing one included, are finalised in reverse order and the exception reaches the caller.
QUORL_API void Initialize(void);
// Runs every entry's finalisation in reverse table order.
QUORL_API void Finalize(void);
QUORL_API const QuorlPackageInfoTable* GetPackageInfoTable(void);

// The same three under the package unit's name.
QUORL_API void Quorl_PackageLoad(void);
QUORL_API void Quorl_PackageUnload(void);
QUORL_API const QuorlPackageInfoTable* Quorl_GetPackageInfoTable(void);

// The package's units, the one list the unit table, the unit states, the routines and the package
// description are made from: X(unit, place among the description's contained units (after the package
// unit), contained flags, initialisation body, finalisation body), in initialisation order. The bodies
// are names of PackageFrame.cpp; only the run-time layer, the skins and uGlobal have any.
// clang-format off
#define QUORL_PACKAGE_UNITS(X) \
    X(SysInit,    1,  0, nullptr, nullptr) \
    X(rtl,        8,  QUORL_UNIT_IMPLICIT, nullptr, releaseRuntime) \
    X(script,     9,  QUORL_UNIT_IMPLICIT, nullptr, nullptr) \
    X(json,       10, QUORL_UNIT_IMPLICIT, nullptr, nullptr) \
    X(vcl,        11, QUORL_UNIT_IMPLICIT, nullptr, nullptr) \
    X(report,     12, QUORL_UNIT_IMPLICIT, nullptr, nullptr) \
    X(remote,     13, QUORL_UNIT_IMPLICIT, nullptr, nullptr) \
    X(Skins,      14, QUORL_UNIT_IMPLICIT, registerSkins, unregisterSkins) \
    X(uLkJSON,    2,  0, nullptr, nullptr) \
    X(uGlobal,    3,  0, nullptr, releaseGlobals) \
    X(uComFun,    7,  QUORL_UNIT_IMPLICIT, nullptr, nullptr) \
    X(uDM,        6,  0, nullptr, nullptr) \
    X(dkFormBase, 5,  0, nullptr, nullptr) \
    X(uCompents,  4,  0, nullptr, nullptr)
// clang-format on

#define QUORL_UNIT_ROUTINES(unit, place, flags, initBody, finiBody)                                          \
    QUORL_API void unit##_initialization(void);                                                              \
    QUORL_API void unit##_finalization(void);
QUORL_PACKAGE_UNITS(QUORL_UNIT_ROUTINES)
#undef QUORL_UNIT_ROUTINES

// ---- Package description ---------------------------------------------------------------------------------

// Flag bits of the description: 0x40000000 a package module, 0x0C000000 producer code 3 (bits 26-27),
// 0x00000001 never-build; neither design-only (0x2) nor run-only (0x4).
#define QUORL_PACKAGE_FLAGS 0x4C000001u
// Flag bytes of a contained unit.
#define QUORL_UNIT_MAIN 0x01u     // the package's main unit
#define QUORL_UNIT_PACKAGE 0x02u  // the package unit
#define QUORL_UNIT_IMPLICIT 0x10u // pulled in through the uses of a listed unit

typedef struct QuorlRequiredPackage {
    uint8_t hash;
    const char* name; // file name of a shared library this module binds from
} QuorlRequiredPackage;

typedef struct QuorlContainedUnit {
    uint8_t flags;
    uint8_t hash;
    const char* name;
} QuorlContainedUnit;

typedef struct QuorlPackageDescription {
    uint32_t flags;
    int32_t requiresCount;
    const QuorlRequiredPackage* requiredPackages;
    int32_t containsCount;
    const QuorlContainedUnit* containedUnits;
    uint8_t nameHash;
    const char* name; // "Quorl"
} QuorlPackageDescription;

// The description, built on the first call from the module's own dynamic section (its required
// libraries) and its unit list; valid until the library is unloaded.
QUORL_API const QuorlPackageDescription* Quorl_GetPackageDescription(void);

// The same description as one block of bytes, laid out as the package's description resource: flags
// (32-bit little-endian), requires count (32-bit), per required library its hash byte and zero-terminated
// name, contains count (32-bit), per unit its flag byte, hash byte and zero-terminated name, then the
// package name's hash byte and zero-terminated name, padded with zero bytes to a multiple of four. `size`
// (may be null) receives the length. Valid until the library is unloaded.
QUORL_API const uint8_t* Quorl_GetPackageInfoResource(uint32_t* size);

// The hash byte of a name. Rule: h = 0; for every byte c of the name, ASCII letters folded to upper case,
// h = rotl8(h, 3) XOR c, where rotl8 rotates the 8 bits left; the result is h. Folding makes unit names,
// which the platform compares without case, hash alike.
QUORL_API uint8_t Quorl_NameHash(const char* name);

#ifdef __cplusplus
}

#include <stdexcept>

namespace Quorl {

// A unit's counter and how often its bodies ran, for hosts and tests that check the counter rule.
struct UnitState {
    const char* name;
    int counter;
    int initBodies;
    int finiBodies;
};
// Null for a name that is not a unit of the table.
QUORL_API const UnitState* FindUnitState(const char* name);

// Initialize and Finalize over any table (the host's own, for instance).
QUORL_API void InitializeTable(const QuorlPackageInfoTable& table);
QUORL_API void FinalizeTable(const QuorlPackageInfoTable& table);

} // namespace Quorl
#endif
