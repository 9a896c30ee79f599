#include "PackageFrame.h"

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

namespace {

struct Description {
    Description();
    Description(const Description&) = delete;
    Description& operator=(const Description&) = delete;
    std::vector<std::string> requiredNames;
    std::vector<QuorlRequiredPackage> required;
    std::vector<QuorlContainedUnit> contained;
    QuorlPackageDescription record{};
};

// The shared libraries this module binds from, as its dynamic section lists them.
std::vector<std::string> neededLibraries() {
    std::vector<std::string> names;
    Dl_info info{};
    link_map* map = nullptr;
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
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry)
        if (entry->d_tag == DT_NEEDED)
            names.emplace_back(strings + entry->d_un.d_val);
    return names;
}

// Built in place: the records point into the name strings.
Description::Description() {
    Description& d = *this;
    d.requiredNames = neededLibraries();
    for (const std::string& name : d.requiredNames)
        d.required.push_back({Quorl_NameHash(name.c_str()), name.c_str()});
    auto unit = [&d](uint8_t flags, const char* name) {
        d.contained.push_back({flags, Quorl_NameHash(name), name});
    };
    unit(QUORL_UNIT_MAIN | QUORL_UNIT_PACKAGE, "Quorl");
    // The units the package lists itself.
    for (const char* name : {"SysInit", "uLkJSON", "uGlobal", "uCompents", "dkFormBase", "uDM"})
        unit(0, name);
    // Those that come in through their uses.
    for (const char* name : {"uComFun", "rtl", "script", "json", "vcl", "report", "remote", "Skins"})
        unit(QUORL_UNIT_IMPLICIT, name);
    d.record.flags = QUORL_PACKAGE_FLAGS;
    d.record.requiresCount = int32_t(d.required.size());
    d.record.requiredPackages = d.required.data();
    d.record.containsCount = int32_t(d.contained.size());
    d.record.containedUnits = d.contained.data();
    d.record.nameHash = Quorl_NameHash("Quorl");
    d.record.name = "Quorl";
}

} // namespace

extern "C" {

uint8_t Quorl_NameHash(const char* name) {
    uint8_t h = 0;
    if (!name)
        return h;
    for (const char* p = name; *p; ++p) {
        uint8_t c = uint8_t(*p);
        if (c >= 'a' && c <= 'z')
            c = uint8_t(c - 'a' + 'A');
        h = uint8_t(uint8_t(h << 3) | uint8_t(h >> 5)) ^ c;
    }
    return h;
}

const QuorlPackageDescription* Quorl_GetPackageDescription(void) {
    // Built on the first call, freed when the library is unloaded.
    static const Description description;
    return &description.record;
}

} // extern "C"
