/*
 * Builds the package description once, on first request, from two sources: the DT_NEEDED entries
 * of this module's own dynamic section and the QUORL_PACKAGE_UNITS list. It then serialises the
 * same data into a little-endian byte block. Description owns the name strings, the record arrays
 * that point into them, the flat record and the bytes. Quorl_GetPackageDescription and
 * Quorl_GetPackageInfoResource both go through one function-local static, so whichever is called
 * first builds it. Quorl_NameHash supplies every hash byte.
 */
#include "PackageFrame.h"

#include "rtl/CharClass.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Not copyable because the records hold pointers into this object's own strings and vectors, which
// a copy would leave dangling.
struct Description {
    Description();
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    std::vector<std::string> requiredNames;
    std::vector<QuorlRequiredPackage> required;
    std::vector<QuorlContainedUnit> contained;
    QuorlPackageDescription record{};
    std::vector<uint8_t> resource;
};

// Writes the low byte first, so 0x4C000001 becomes 01 00 00 4C.
void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8_t(value >> shift));
}

// Copies the bytes up to the terminator and then one zero; name must not be null.
void putName(std::vector<uint8_t>& out, const char* name) {
    for (const char* p = name; *p; ++p)
        out.push_back(uint8_t(*p));
    out.push_back(0);
}

// The shared libraries this module binds from, as its dynamic section lists them.
std::vector<std::string> neededLibraries() {
    std::vector<std::string> names;
    Dl_info info{};
    link_map* map = nullptr;
    // RTLD_DL_LINKMAP returns the link_map of the object that holds Quorl_GetPackageDescription,
    // that is, this library; any failure yields an empty list.
    if (!dladdr1(reinterpret_cast<void*>(&Quorl_GetPackageDescription), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
        !map || !map->l_ld)
        return names;
    const char* strings = nullptr;
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_STRTAB) {
            // Most loaders relocate the address in place; some leave it relative to the load address.
            ElfW(Addr) address = entry->d_un.d_ptr;
            if (address < map->l_addr)
                address += map->l_addr;
            strings = reinterpret_cast<const char*>(address);
        }
    if (!strings)
        return names;
    // Each DT_NEEDED value is an offset into the string table found above; names keep the dynamic
    // section's order.
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_NEEDED)
            names.emplace_back(strings + entry->d_un.d_val);
    return names;
}

// Built in place: the records point into the name strings.
Description::Description() {
    Description& d = *this;
    // Filled first and never changed afterwards, since required keeps c_str pointers into these
    // strings.
    d.requiredNames = neededLibraries();
    for (const std::string& name : d.requiredNames)
        d.required.push_back({Quorl_NameHash(name.c_str()), name.c_str()});
    auto unit = [&d](uint8_t flags, const char* name) {
        d.contained.push_back({flags, Quorl_NameHash(name), name});
    };
    // The package unit comes first, which is why the places in QUORL_PACKAGE_UNITS start at 1.
    unit(QUORL_UNIT_MAIN | QUORL_UNIT_PACKAGE, "Quorl");
    // The units the package lists itself (flags 0), then those that come in through their uses, each at its
    // place.
    struct Listed {
        int place;
        uint8_t flags;
        const char* name;
    };
#define QUORL_UNIT_PLACE(unit, place, flags, initBody, finiBody) Listed{place, uint8_t(flags), #unit},
    Listed units[] = {QUORL_PACKAGE_UNITS(QUORL_UNIT_PLACE)};
#undef QUORL_UNIT_PLACE
    // Reorders the table from initialisation order into place order: SysInit 1, uLkJSON 2, uGlobal
    // 3, uCompents 4, and so on up to Skins 14. The places are distinct, so an unstable sort gives
    // a fixed result.
    std::sort(std::begin(units), std::end(units),
              [](const Listed& a, const Listed& b) { return a.place < b.place; });
    for (const Listed& u : units)
        unit(u.flags, u.name);
    d.record.flags = QUORL_PACKAGE_FLAGS;
    d.record.requiresCount = int32_t(d.required.size());
    // Pointing at vector data is sound only because required and contained get no more elements
    // after this.
    d.record.requiredPackages = d.required.data();
    d.record.containsCount = int32_t(d.contained.size());
    d.record.containedUnits = d.contained.data();
    d.record.nameHash = Quorl_NameHash("Quorl");
    d.record.name = "Quorl";

    std::vector<uint8_t>& out = d.resource;
    put32(out, d.record.flags);
    put32(out, uint32_t(d.required.size()));
    for (const QuorlRequiredPackage& p : d.required) {
        out.push_back(p.hash);
        putName(out, p.name);
    }
    put32(out, uint32_t(d.contained.size()));
    for (const QuorlContainedUnit& u : d.contained) {
        out.push_back(u.flags);
        out.push_back(u.hash);
        putName(out, u.name);
    }
    out.push_back(d.record.nameHash);
    putName(out, d.record.name);
    // Pads to a multiple of four; for example, 45 bytes gain three zeros to reach 48.
    while (out.size() % 4 != 0)
        out.push_back(0);
}

const Description& description() {
    // Built on the first call, freed when the library is unloaded.
    static const Description instance;
    return instance;
}

} // namespace

extern "C" {

// Null and empty names both give 0. For "AB": h = 0 ^ 0x41 = 0x41, then rotl8(0x41, 3) = 0x0A, and
// 0x0A ^ 0x42 = 0x48; "ab" folds to the same value.
uint8_t Quorl_NameHash(const char* name) {
    uint8_t h = 0;
    if (!name)
        return h;
    for (const char* p = name; *p; ++p) {
        const auto c = uint8_t(rtl::ToUpperAscii(*p));
        h = uint8_t(uint8_t(h << 3) | uint8_t(h >> 5)) ^ c;
    }
    return h;
}

const QuorlPackageDescription* Quorl_GetPackageDescription(void) {
    return &description().record;
}

// size may be null; the pointer stays valid as long as the static description lives.
const uint8_t* Quorl_GetPackageInfoResource(uint32_t* size) {
    const std::vector<uint8_t>& resource = description().resource;
    if (size)
        *size = uint32_t(resource.size());
    return resource.data();
}

} // extern "C"
