// A host that knows the library only by its file and the names of its entry points, as a host that loads
// the package at run time does: it binds everything with dlsym and never links against the library.
#include "PackageFrame.h"

#include <QtGlobal>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

const char* const libraryFile = QUORL_LIBRARY_FILE;

const char* const units[] = {"SysInit", "rtl",     "script",  "json",    "vcl", "report",     "remote",
                             "Skins",   "uLkJSON", "uGlobal", "uComFun", "uDM", "dkFormBase", "uCompents"};

class Library {
public:
    Library() : m_handle(dlopen(libraryFile, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (m_handle)
            dlclose(m_handle);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool loaded() const { return m_handle != nullptr; }
    template <class T> T bind(const char* name) const { return reinterpret_cast<T>(dlsym(m_handle, name)); }
    // True when the library left the process.
    bool unload() {
        const bool closed = dlclose(m_handle) == 0;
        m_handle = nullptr;
        void* still = dlopen(libraryFile, RTLD_NOW | RTLD_NOLOAD);
        if (still)
            dlclose(still);
        return closed && !still;
    }

private:
    void* m_handle;
};

using Routine = void (*)();
using TableFunction = const QuorlPackageInfoTable* (*)();
using WeekNames = std::array<std::string, 7>;

TEST(DlopenHost, LoadsAndUnloadsWithoutInitialising) {
    // The host's own Qt, which the package shares and which stays when the package goes.
    ASSERT_NE(qVersion(), nullptr);
    for (int round = 0; round < 2; ++round) {
        Library library;
        ASSERT_TRUE(library.loaded()) << dlerror();
        auto table = library.bind<TableFunction>("GetPackageInfoTable");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table()->count, int32_t(std::size(units)));
        // Loading ran no unit routine.
        auto state = library.bind<const Quorl::UnitState* (*)(const char*)>("_ZN5Quorl13FindUnitStateEPKc");
        ASSERT_NE(state, nullptr);
        for (const char* unit : units) {
            ASSERT_NE(state(unit), nullptr) << unit;
            EXPECT_EQ(state(unit)->counter, 0) << unit;
            EXPECT_EQ(state(unit)->initBodies + state(unit)->finiBodies, 0) << unit;
        }
        EXPECT_TRUE(library.unload()) << "the library stays mapped after dlclose";
    }
}

TEST(DlopenHost, BindsEveryEntryPointByNameAndRunsThePackage) {
    Library library;
    ASSERT_TRUE(library.loaded()) << dlerror();

    for (const char* name :
         {"Initialize", "Finalize", "GetPackageInfoTable", "Quorl_PackageLoad", "Quorl_PackageUnload",
          "Quorl_GetPackageInfoTable", "Quorl_GetPackageDescription", "Quorl_NameHash"})
        EXPECT_NE(library.bind<void*>(name), nullptr) << name;

    const QuorlPackageInfoTable* table = library.bind<TableFunction>("GetPackageInfoTable")();
    ASSERT_EQ(table, library.bind<TableFunction>("Quorl_GetPackageInfoTable")());
    ASSERT_EQ(table->count, int32_t(std::size(units)));
    for (int32_t i = 0; i < table->count; ++i) {
        const std::string unit = units[i];
        SCOPED_TRACE(unit);
        EXPECT_EQ(table->entries[i].init, library.bind<Routine>((unit + "_initialization").c_str()));
        EXPECT_EQ(table->entries[i].fini, library.bind<Routine>((unit + "_finalization").c_str()));
        EXPECT_NE(table->entries[i].init, nullptr);
    }

    auto description = library.bind<const QuorlPackageDescription* (*)()>("Quorl_GetPackageDescription");
    EXPECT_STREQ(description()->name, "Quorl");

    // Globals and routines of uGlobal under their C++ names.
    auto* week = library.bind<WeekNames*>("_ZN7uGlobal5sWeekB5cxx11E");
    auto* appDir = library.bind<std::string*>("_ZN7uGlobal8G_AppDirB5cxx11E");
    auto guid = library.bind<std::string (*)()>("_ZN7uGlobal8GetGUIDAB5cxx11Ev");
    ASSERT_NE(week, nullptr);
    ASSERT_NE(appDir, nullptr);
    ASSERT_NE(guid, nullptr);

    library.bind<Routine>("Initialize")();
    EXPECT_EQ((*week)[3], "\xC8\xFE");
    EXPECT_EQ(guid().size(), 32u);
    *appDir = "C:\\host\\";
    library.bind<Routine>("Quorl_PackageLoad")(); // a second table: bodies do not run again
    library.bind<Routine>("Quorl_PackageUnload")();
    EXPECT_EQ(*appDir, "C:\\host\\");
    library.bind<Routine>("Finalize")();
    EXPECT_TRUE(appDir->empty());
    EXPECT_TRUE((*week)[0].empty());
    EXPECT_TRUE(library.unload());

    // Loaded afresh, the globals hold their load-time values again.
    Library again;
    ASSERT_TRUE(again.loaded());
    EXPECT_EQ((*again.bind<WeekNames*>("_ZN7uGlobal5sWeekB5cxx11E"))[3], "\xC8\xFE");
}

} // namespace
