// A host linked against the library at build time: its own unit table lists units of the package beside
// its own, so both tables initialise and finalise them. Also the table's order, the failure rule of
// Initialize, the package description with its hash rule, and the skins unit.
#include "PackageFrame.h"
#include "Skins.h"
#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "testsupport/TestSupport.h"
#include "uGlobal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Quorl::FindUnitState;

const std::vector<std::string> unitOrder = {"SysInit", "rtl",    "script",     "json",     "vcl",
                                            "report",  "remote", "Skins",      "uLkJSON",  "uGlobal",
                                            "uComFun", "uDM",    "dkFormBase", "uCompents"};

// Checks that the two table getters return the same pointer and that the table's count matches
// unitOrder. It also checks that each entry points at that unit's own init and fini functions in
// that order, and that every listed unit has a state record. A name outside the package, "Unit1",
// must find none.
TEST(PackageTable, ListsEveryUnitInInitialisationOrder) {
    const QuorlPackageInfoTable* table = GetPackageInfoTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(Quorl_GetPackageInfoTable(), table);
    ASSERT_EQ(table->count, int32_t(unitOrder.size()));
    // Parallel to unitOrder: index i in both arrays is the same unit, which lets the loop name
    // each failure by unit.
    const QuorlUnitEntry expected[] = {
        {SysInit_initialization, SysInit_finalization},
        {rtl_initialization, rtl_finalization},
        {script_initialization, script_finalization},
        {json_initialization, json_finalization},
        {vcl_initialization, vcl_finalization},
        {report_initialization, report_finalization},
        {remote_initialization, remote_finalization},
        {Skins_initialization, Skins_finalization},
        {uLkJSON_initialization, uLkJSON_finalization},
        {uGlobal_initialization, uGlobal_finalization},
        {uComFun_initialization, uComFun_finalization},
        {uDM_initialization, uDM_finalization},
        {dkFormBase_initialization, dkFormBase_finalization},
        {uCompents_initialization, uCompents_finalization},
    };
    for (int32_t i = 0; i < table->count; ++i) {
        SCOPED_TRACE(unitOrder[size_t(i)]);
        ASSERT_NE(table->entries[i].init, nullptr);
        ASSERT_NE(table->entries[i].fini, nullptr);
        EXPECT_EQ(table->entries[i].init, expected[i].init);
        EXPECT_EQ(table->entries[i].fini, expected[i].fini);
        EXPECT_NE(FindUnitState(unitOrder[size_t(i)].c_str()), nullptr);
    }
    EXPECT_EQ(FindUnitState("Unit1"), nullptr);
}

// The host's own unit, listed in its table beside units of the package.
std::vector<std::string> hostCalls;
// The host's unit bodies only record themselves in hostCalls, so the test can see that each ran
// exactly once and in which order.
void hostUnitInit() {
    hostCalls.push_back("host init");
}
void hostUnitFini() {
    hostCalls.push_back("host fini");
}

struct Counts {
    int initBodies, finiBodies;
};
// Dereferences the state without a null check, so it is only called with names the package table
// is known to hold. Tests take a snapshot first and compare against it, because bodies may already
// have run earlier in the same process.
Counts counts(const char* unit) {
    const Quorl::UnitState* s = FindUnitState(unit);
    return {s->initBodies, s->finiBodies};
}

// The host table repeats four package units and adds one of its own. With both tables initialised,
// each shared body must still run once, and the test reads a counter at or below -1 as "held". The
// strings of uGlobal may only be released when the second table finalises.
TEST(TwoTables, RunEachBodyOnceAndReleaseTextsOnlyAtTheLastFinalisation) {
    const QuorlUnitEntry hostEntries[] = {
        {SysInit_initialization, SysInit_finalization},
        {uGlobal_initialization, uGlobal_finalization},
        {Skins_initialization, Skins_finalization},
        {dkFormBase_initialization, dkFormBase_finalization},
        {hostUnitInit, hostUnitFini},
    };
    // The count comes from std::size, so the table stays consistent if entries are added or
    // removed.
    const QuorlPackageInfoTable hostTable = {int32_t(std::size(hostEntries)), hostEntries};
    // Snapshots are taken before either table runs; the checks below are all deltas from these.
    const Counts skins = counts("Skins"), global = counts("uGlobal");
    hostCalls.clear();

    Quorl::InitializeTable(hostTable); // the host starts, binding the package at start-up
    Initialize();                      // and the package's own table runs as well
    EXPECT_EQ(counts("Skins").initBodies, skins.initBodies + 1) << "registered once";
    // 32 is the length of the carried list checked in RegistersTheCarriedSkinsAndRemovesThemAgain.
    EXPECT_EQ(Skins::RegisteredSkins().size(), 32u);
    EXPECT_EQ(hostCalls, std::vector<std::string>{"host init"});
    for (const std::string& unit : unitOrder)
        EXPECT_LE(FindUnitState(unit.c_str())->counter, -1) << unit;

    // Three strings, an integer and a flag are set. Only the strings are expected back empty after
    // the last finalisation.
    uGlobal::G_AppDir = "C:\\host\\";
    uGlobal::G_sUserName = rtl::Utf8ToGbk("张三");
    uGlobal::G_SS9 = "x";
    uGlobal::G_iUserID = 42;
    uGlobal::G_B3 = true;

    Finalize(); // the package's table goes first: the host still holds its units
    // The host still holds uGlobal, so its values survive, its fini body does not run, and the
    // skins stay registered.
    EXPECT_EQ(uGlobal::G_AppDir, "C:\\host\\");
    EXPECT_EQ(uGlobal::sWeek[3], "\xC8\xFE");
    EXPECT_EQ(counts("uGlobal").finiBodies, global.finiBodies);
    EXPECT_TRUE(Skins::IsRegistered("Black"));

    // This is the last holder letting go, so the shared fini bodies run now, one each, and the
    // host's own fini follows its init in hostCalls.
    Quorl::FinalizeTable(hostTable);
    EXPECT_EQ(counts("uGlobal").finiBodies, global.finiBodies + 1);
    EXPECT_EQ(counts("Skins").finiBodies, skins.finiBodies + 1);
    EXPECT_TRUE(uGlobal::G_AppDir.empty());
    EXPECT_TRUE(uGlobal::G_sUserName.empty());
    EXPECT_TRUE(uGlobal::G_SS9.empty());
    for (const auto& day : uGlobal::sWeek)
        EXPECT_TRUE(day.empty());
    EXPECT_EQ(uGlobal::G_iUserID, 42) << "slots and flags are left as they are";
    EXPECT_TRUE(uGlobal::G_B3);
    EXPECT_TRUE(Skins::RegisteredSkins().empty());
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"host init", "host fini"}));
    // Every unit, including those only in the package table, ends back at zero.
    for (const std::string& unit : unitOrder)
        EXPECT_EQ(FindUnitState(unit.c_str())->counter, 0) << unit;

    // A finalisation without an initialisation runs no body and leaves the counter off balance for the
    // next initialisation to restore.
    uGlobal::G_AppDir = "D:\\";
    uGlobal_finalization();
    EXPECT_EQ(uGlobal::G_AppDir, "D:\\");
    // The initialisation that follows the unpaired finalisation brings the counter back to zero,
    // as the comment above requires.
    uGlobal_initialization();
    EXPECT_EQ(FindUnitState("uGlobal")->counter, 0);
    // Cleared so that no later test sees the value left here.
    uGlobal::G_AppDir.clear();
}

// Shared log for the four hand-written bodies below; the test clears it first and compares the
// whole sequence.
std::vector<std::string> calls;
void firstInit() {
    calls.push_back("init first");
}
void firstFini() {
    calls.push_back("fini first");
}
// The unit records that it was entered, then throws. The recorded entry proves the throw happened
// inside its body.
void failingInit() {
    calls.push_back("init failing");
    throw rtl::EConvertError("'x' is not a valid integer value");
}
void failingFini() {
    calls.push_back("fini failing");
}
void neverInit() {
    calls.push_back("init never");
}
void neverFini() {
    calls.push_back("fini never");
}

// After the throw, the failing unit's own fini runs first, then every unit already reached is
// undone in reverse order. A unit after the failing one is neither initialised nor finalised. The
// original exception, type and message intact, reaches the caller.
TEST(Initialization, AFailingUnitUndoesTheUnitsReachedAndPassesTheError) {
    const QuorlUnitEntry entries[] = {
        {firstInit, firstFini},
        {uGlobal_initialization, uGlobal_finalization},
        {failingInit, failingFini},
        {neverInit, neverFini},
    };
    const QuorlPackageInfoTable table = {int32_t(std::size(entries)), entries};
    const Counts global = counts("uGlobal");
    calls.clear();
    // A value the undo of uGlobal must clear; it would stay set if uGlobal's fini body were
    // skipped.
    uGlobal::G_S0 = "kept until undone";
    try {
        Quorl::InitializeTable(table);
        // Reached only if InitializeTable returns normally, which must not happen here.
        FAIL() << "the error must reach the caller";
    } catch (const rtl::EConvertError& e) {
        EXPECT_STREQ(e.what(), "'x' is not a valid integer value");
    }
    // uGlobal's own bodies do not write to calls; its undo is checked through the counts and G_S0
    // instead.
    EXPECT_EQ(calls, (std::vector<std::string>{"init first", "init failing", "fini failing", "fini first"}));
    EXPECT_EQ(counts("uGlobal").finiBodies, global.finiBodies + 1) << "uGlobal was reached and is undone";
    EXPECT_TRUE(uGlobal::G_S0.empty());
    EXPECT_EQ(FindUnitState("uGlobal")->counter, 0);
}

// The description is a single object (the same pointer each call), and its stored name hash must
// equal the hash function applied to its name.
TEST(PackageDescription, NamesThePackageItsUnitsAndWhatItBindsFrom) {
    const QuorlPackageDescription* d = Quorl_GetPackageDescription();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Quorl_GetPackageDescription(), d);
    EXPECT_EQ(d->flags, 0x4C000001u);
    EXPECT_STREQ(d->name, "Quorl");
    EXPECT_EQ(d->nameHash, Quorl_NameHash("Quorl"));

    struct Expected {
        const char* name;
        uint8_t flags;
    };
    // The first entry is the package itself. Order, flags and hash must match entry by entry.
    // "dkFormBase" writes its flags as 0, the same value as 0x00.
    const Expected units[] = {
        {"Quorl", 0x03},   {"SysInit", 0x00}, {"uLkJSON", 0x00}, {"uGlobal", 0x00}, {"uCompents", 0x00},
        {"dkFormBase", 0}, {"uDM", 0x00},     {"uComFun", 0x10}, {"rtl", 0x10},     {"script", 0x10},
        {"json", 0x10},    {"vcl", 0x10},     {"report", 0x10},  {"remote", 0x10},  {"Skins", 0x10},
    };
    ASSERT_EQ(d->containsCount, int32_t(std::size(units)));
    for (int32_t i = 0; i < d->containsCount; ++i) {
        const QuorlContainedUnit& unit = d->containedUnits[i];
        EXPECT_STREQ(unit.name, units[i].name);
        EXPECT_EQ(unit.flags, units[i].flags) << unit.name;
        EXPECT_EQ(unit.hash, Quorl_NameHash(unit.name)) << unit.name;
    }

    // Whatever the build links, the list is the module's own: the widget library and the C library at least.
    ASSERT_GT(d->requiresCount, 0);
    bool widgets = false, libc = false;
    for (int32_t i = 0; i < d->requiresCount; ++i) {
        const QuorlRequiredPackage& p = d->requiredPackages[i];
        EXPECT_EQ(p.hash, Quorl_NameHash(p.name)) << p.name;
        widgets = widgets || std::string(p.name).starts_with("libQt6Widgets.so");
        libc = libc || std::string(p.name).starts_with("libc.so");
    }
    EXPECT_TRUE(widgets);
    EXPECT_TRUE(libc);
}

// Reads the description back from its block of bytes.
class ResourceReader {
public:
    // Reads the block front to back from position zero; there is no seeking or rewinding.
    ResourceReader(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    // Little-endian: the bytes 01 00 00 4C read back as 0x4C000001.
    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    // Every read goes through here, so running past size throws std::out_of_range instead of
    // reading beyond the block.
    uint8_t byte() {
        if (m_pos >= m_size)
            throw std::out_of_range("past the end");
        return m_data[m_pos++];
    }
    // Reads up to a zero byte, which is consumed but not kept. A name that is not terminated
    // before the end of the block throws.
    std::string name() {
        std::string text;
        while (uint8_t c = byte())
            text += char(c);
        return text;
    }
    uint32_t pos() const { return m_pos; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_pos = 0;
};

// The layout read here is: flags and required count as u32, then for each required package a hash
// byte and a name. Next come the contained count, then for each unit its flags, hash and name.
// Last are the package's hash and name, followed by zero padding to a multiple of four bytes.
TEST(PackageDescription, ItsBlockOfBytesHoldsTheSameFields) {
    const QuorlPackageDescription* d = Quorl_GetPackageDescription();
    uint32_t size = 0;
    const uint8_t* data = Quorl_GetPackageInfoResource(&size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size % 4, 0u);
    // A null size pointer is allowed and still yields the same block.
    EXPECT_EQ(Quorl_GetPackageInfoResource(nullptr), data);
    ResourceReader r(data, size);
    EXPECT_EQ(r.u32(), 0x4C000001u);
    ASSERT_EQ(r.u32(), uint32_t(d->requiresCount));
    for (int32_t i = 0; i < d->requiresCount; ++i) {
        EXPECT_EQ(r.byte(), d->requiredPackages[i].hash);
        EXPECT_EQ(r.name(), d->requiredPackages[i].name);
    }
    ASSERT_EQ(r.u32(), uint32_t(d->containsCount));
    for (int32_t i = 0; i < d->containsCount; ++i) {
        EXPECT_EQ(r.byte(), d->containedUnits[i].flags);
        EXPECT_EQ(r.byte(), d->containedUnits[i].hash);
        EXPECT_EQ(r.name(), d->containedUnits[i].name);
    }
    EXPECT_EQ(r.byte(), Quorl_NameHash("Quorl"));
    EXPECT_EQ(r.name(), "Quorl");
    // Fewer than four bytes remain, so only padding can be left.
    EXPECT_LT(size - r.pos(), 4u);
    while (r.pos() < size)
        EXPECT_EQ(r.byte(), 0) << "padding";
}

// Upper and lower case must hash alike. For "AB", 0x41 rotated three bits left within a byte is
// 0x0A, and the expected 0x48 fits 0x0A XOR 0x42.
TEST(PackageDescription, HashRotatesThreeBitsLeftAndFoldsCase) {
    const std::pair<const char*, uint8_t> cases[] = {
        {"", 0x00},      {"A", 0x41},       {"a", 0x41},       {"AB", 0x48},
        {"Quorl", 0xB2}, {"uGlobal", 0x7A}, {"UGLOBAL", 0x7A},
    };
    for (const auto& [name, hash] : cases)
        EXPECT_EQ(Quorl_NameHash(name), hash) << name;
    // A null name is accepted and hashes to 0.
    EXPECT_EQ(Quorl_NameHash(nullptr), 0);
    // Bytes above 0x7F are taken as they are, never folded.
    EXPECT_NE(Quorl_NameHash("\xC8\xFE"), Quorl_NameHash("\xC8\xDE"));
}

// Each test starts with the carried skins registered and the user skin at its built-in colours.
// The user skin is reset before finalising, so a file loaded in one test does not reach the next.
class SkinsUnit : public testing::Test {
protected:
    void SetUp() override { Skins_initialization(); }
    void TearDown() override {
        Skins::ResetUserSkin();
        Skins_finalization();
    }
    testsupport::TempDir folder{"quorl-skins"};
    // Writes the text into the test's own temporary folder and returns the path in the GBK form
    // that the Skins functions take.
    rtl::AnsiString write(const std::string& name, const std::string& text) {
        const auto path = folder / name;
        testsupport::WriteWholeFile(path, text);
        return rtl::GbkPathFromNative(path);
    }
};

// The carried names come in a fixed order, with UserSkin last, and registration keeps that order.
TEST_F(SkinsUnit, RegistersTheCarriedSkinsAndRemovesThemAgain) {
    const std::vector<std::string> carried = {"Black",
                                              "Blue",
                                              "Caramel",
                                              "Coffee",
                                              "Darkroom",
                                              "DarkSide",
                                              "Foggy",
                                              "GlassOceans",
                                              "iMaginary",
                                              "Lilian",
                                              "LiquidSky",
                                              "LondonLiquidSky",
                                              "McSkin",
                                              "MoneyTwins",
                                              "Office2007Black",
                                              "Office2007Blue",
                                              "Office2007Green",
                                              "Office2007Pink",
                                              "Office2007Silver",
                                              "Office2010Black",
                                              "Office2010Blue",
                                              "Office2010Silver",
                                              "Pumpkin",
                                              "Seven",
                                              "Sharp",
                                              "Silver",
                                              "Springtime",
                                              "Stardust",
                                              "Summer2008",
                                              "Valentine",
                                              "Xmas2008Blue",
                                              "UserSkin"};
    EXPECT_EQ(Skins::CarriedSkinNames(), carried);
    EXPECT_EQ(Skins::RegisteredSkins(), carried);
    Skins::SetCurrentSkin("Valentine");
    // An unknown name throws and leaves the current skin as it was.
    EXPECT_THROW(Skins::SetCurrentSkin("Aero"), rtl::Exception);
    EXPECT_EQ(Skins::CurrentSkin(), "Valentine");

    // After finalisation nothing is registered and there is no current skin, so setting or looking
    // up a carried skin throws until the next initialisation.
    Skins_finalization();
    EXPECT_TRUE(Skins::RegisteredSkins().empty());
    EXPECT_EQ(Skins::CurrentSkin(), "");
    EXPECT_THROW(Skins::SetCurrentSkin("Black"), rtl::Exception);
    EXPECT_THROW(Skins::Colors("Black"), rtl::Exception);
    Skins_initialization();
    EXPECT_EQ(Skins::RegisteredSkins().size(), carried.size());
}

TEST_F(SkinsUnit, UserSkinTakesItsColoursFromAFile) {
    const Skins::SkinColors builtIn = Skins::Colors(Skins::UserSkinName);
    // CRLF line ends, a lower-case key and spaces around '=' are all accepted.
    Skins::LoadUserSkinFromFile(write("good.ini", "[UserSkin]\r\nFace=#102030\r\nhighlight = #A0B0C0\r\n"));
    const Skins::SkinColors loaded = Skins::Colors(Skins::UserSkinName);
    EXPECT_EQ(loaded.Face, QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(loaded.Highlight, QColor(0xA0, 0xB0, 0xC0));
    EXPECT_EQ(loaded.Base, builtIn.Base) << "a missing key keeps its colour";
    // The palette's Window role follows the Face colour just loaded.
    EXPECT_EQ(Skins::Palette(Skins::UserSkinName).color(QPalette::Window), QColor(0x10, 0x20, 0x30));

    struct Bad {
        const char* name;
        std::string text;
    };
    // In turn: a colour one hex digit short, a colour given by name, a non-hex digit, and an
    // oversized file.
    const Bad bad[] = {
        {"short.ini", "[UserSkin]\nFace=#12345\n"},
        {"named.ini", "[UserSkin]\nBase=red\n"},
        {"nothex.ini", "[UserSkin]\nBaseText=#12345G\n"},
        {"huge.ini", "[UserSkin]\n" + std::string(70 * 1024, ';')},
    };
    // Each rejection must name the file in its message and leave the colours loaded from good.ini
    // untouched.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const rtl::AnsiString file = write(b.name, b.text);
        try {
            Skins::LoadUserSkinFromFile(file);
            ADD_FAILURE() << "accepted";
        } catch (const rtl::Exception& e) {
            EXPECT_NE(rtl::GbkToUtf8(e.what()).find(b.name), std::string::npos) << rtl::GbkToUtf8(e.what());
        }
        EXPECT_EQ(Skins::Colors(Skins::UserSkinName).Face, QColor(0x10, 0x20, 0x30)) << "unchanged";
    }
    // A missing file is an error too, not a silent keep of the current colours.
    EXPECT_THROW(Skins::LoadUserSkinFromFile(rtl::GbkPathFromNative(folder / "missing.ini")), rtl::Exception);
}

} // namespace
