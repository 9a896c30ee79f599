#include "MaterialCatalogue.h"
#include "TempCatalogue.h"

#include "rtl/CharClass.h"
#include "rtl/Exceptions.h"
#include "rtl/GbkText.h"
#include "rtl/IniFile.h"

#include <QChar>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace materialmain;

namespace {

std::set<std::string> utf8Set(const rtl::TStringList& list) {
    std::set<std::string> s;
    for (const auto& item : list)
        s.insert(rtl::GbkToUtf8(item));
    return s;
}

TmateriManage category(const std::string& dirUtf8, int32_t length, int32_t width, int32_t alpha,
                       std::initializer_list<std::string> namesUtf8) {
    TmateriManage c;
    c.DirName = rtl::Utf8ToGbk(dirUtf8);
    c.Length = length;
    c.Width = width;
    c.Alpha = alpha;
    for (const auto& n : namesUtf8)
        c.Items.push_back({rtl::Utf8ToGbk(n), rtl::Utf8ToGbk(n) + ".jpg", "-"});
    c.Count = static_cast<int32_t>(c.Items.size());
    return c;
}

const std::string kHead =
    std::string(R"({"IN":"DI8 Material","CM":")") + QUORL_ORG_URL + R"(","NO":"20141001","PA":)";

std::string head() {
    std::string h = kHead;
    for (size_t p = 0; (p = h.find('/', p)) != std::string::npos; p += 2)
        h.insert(p, "\\");
    return h;
}

} // namespace

class Catalogue : public ::testing::Test {
protected:
    TempCatalogue dir;
    MaterialCatalogue cat{dir.exeDir()};
};

TEST_F(Catalogue, TexturesAreJpgEntriesOfAnyCaseAndKind) {
    for (const char* f : {"a.jpg", "B.JPG", "c.Jpg", "d.jPG", ".jpg", ".hidden.jpg", "橡木.jpg", "e.jpeg",
                          "f.png", "g.jpg.bak", "h", "i.jpgx"})
        dir.file(std::string("Wood/") + f);
    dir.folder("Wood/sub.jpg");
    dir.folder("Wood/other");
    const auto names = cat.ListTextureFiles("Wood");
    EXPECT_EQ(utf8Set(*names), (std::set<std::string>{"a", "B", "c", "d", "", ".hidden", "橡木", "sub"}));
    EXPECT_EQ(cat.ListTextureFiles("NoSuchFolder")->Count(), 0);
}

TEST_F(Catalogue, CategoriesAreVisibleSubfoldersOnly) {
    dir.folder("Wood");
    dir.folder("石材");
    dir.folder(".git");
    dir.file("loose.jpg");
    const auto folders = cat.ListSubFolders(cat.TextureDir());
    EXPECT_EQ(utf8Set(*folders), (std::set<std::string>{"Wood", "石材"}));
    // Blanks around the path and a missing final separator do not matter.
    int entries = 0;
    const auto again = cat.ListSubFolders("  " + dir.exeDir() + "texture \t", [&] { ++entries; });
    EXPECT_EQ(utf8Set(*again), utf8Set(*folders));
    EXPECT_EQ(entries, 4); // the window gets its turn once per entry, hidden ones and files included
    EXPECT_EQ(cat.ListSubFolders(dir.exeDir() + "missing\\")->Count(), 0);
}

TEST_F(Catalogue, NamesThePathsCannotAddressAreLeftOut) {
    dir.folder("Wood");
    dir.file("Wood/ok.jpg");
    dir.file("Wood/smile\xF0\x9F\x98\x80.jpg"); // no GBK form
    dir.file("Wood/back\\slash.jpg");
    dir.folder("\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8Set(*cat.ListTextureFiles("Wood")), (std::set<std::string>{"ok"}));
    EXPECT_EQ(utf8Set(*cat.ListSubFolders(cat.TextureDir())), (std::set<std::string>{"Wood"}));
    // Left out, but not silently: the search names every category and texture it could not take.
    dir.file("Wood/readme\xF0\x9F\x98\x80.txt"); // no texture, so nothing is lost
    dir.file("\xF0\x9F\x98\x80.jpg");            // a file, no category
    cat.Search();
    std::vector<std::string> leftOut = cat.LeftOut();
    std::sort(leftOut.begin(), leftOut.end());
    EXPECT_EQ(leftOut, (std::vector<std::string>{"texture/Wood/back\\slash.jpg",
                                                 "texture/Wood/smile\xF0\x9F\x98\x80.jpg",
                                                 "texture/\xF0\x9F\x98\x80"}));
    cat.Search(); // a fresh search, a fresh list
    EXPECT_EQ(cat.LeftOut().size(), 3u);
}

// Folders and files come in the order the platform's file system lists them, not in the order of the
// Linux directory: case-insensitively, as upper-cased UTF-16 code units.
TEST_F(Catalogue, CategoriesAndTexturesAreListedInThePlatformsOrder) {
    const std::vector<std::string> order = {"_x", "Apple", "banana", "Cherry", "é1", "Ž", "木", "淺"};
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        dir.folder(*it);
        dir.file("Apple/" + *it + ".jpg");
    }
    cat.Search();
    std::vector<std::string> folders, textures;
    for (const auto& c : cat.Categories)
        folders.push_back(rtl::GbkToUtf8(c.DirName));
    for (const auto& t : cat.Categories[0].Items)
        textures.push_back(rtl::GbkToUtf8(t.Name));
    // Upper-cased, '_' (5F) comes after the letters, and é (E9, upper-cased C9) after it; GBK has no Ž,
    // so that is left out.
    const std::vector<std::string> expected = {"Apple", "banana", "Cherry", "_x", "é1", "木", "淺"};
    EXPECT_EQ(folders, expected);
    EXPECT_EQ(textures, expected);
}

// The listings fold names with our own table rather than Qt's, so that the batch program needs no Qt. The
// order stays what it was only if the table folds every character a name can hold (GBK's) as Qt does.
TEST(NameFolding, EveryGbkCharacterFoldsAsQtFoldsIt) {
    std::set<char16_t> seen;
    for (unsigned b = 0; b < 0x100; ++b)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
            const std::string bytes = rtl::IsLeadByte(static_cast<unsigned char>(b))
                                          ? std::string{char(b), char(trail)}
                                          : std::string(1, char(b));
            const std::u16string w = rtl::GbkToWide(bytes);
            if (w.size() != 1 || w[0] == 0xFFFD)
                continue;
            seen.insert(w[0]);
            ASSERT_EQ(rtl::ToUpperGbkChar(w[0]), QChar::toUpper(w[0])) << std::hex << unsigned(w[0]);
        }
    // The walk reached the cased letters of every script GBK has: ASCII, pinyin, Greek, Cyrillic, the
    // Roman numerals and the full-width Latin letters.
    for (const char16_t c : u"aǘɡαяⅰｚ")
        EXPECT_TRUE(c == 0 || seen.count(c)) << std::hex << unsigned(c);
}

// A tree of generated names mixing Latin, pinyin, Chinese, full-width, Greek, Cyrillic and Roman numerals,
// names alike but for their letters' case among them, listed in the order Qt's folding gives: upper-cased
// UTF-16 code units, then the bytes of the name.
TEST_F(Catalogue, GeneratedNamesAreListedInTheOrderQtsFoldingGives) {
    const std::vector<std::string> pieces = {"a", "B", "z",  "Z",  "_",  "0",  "9",  "-",  "é", "ê",  "ü",
                                             "ǘ", "ā", "木", "纹", "淺", "ａ", "Ａ", "Ｚ", "α", "Ω",  "я",
                                             "Ё", "ё", "ⅰ",  "Ⅰ",  "Ⅻ",  "ɑ",  "ɡ",  "€",  "·", "（", "—"};
    std::mt19937 random(19);
    std::set<std::string> names;
    const auto addWithTwin = [&](const std::string& name) {
        names.insert(name);
        // Its twin in the other letter case, where ASCII has one, ties on the folded key.
        std::string twin = name;
        for (char& ch : twin)
            ch = ch == rtl::ToUpperAscii(ch) ? rtl::ToLowerAscii(ch) : rtl::ToUpperAscii(ch);
        names.insert(twin);
    };
    while (names.size() < 150) {
        std::string name;
        const size_t length = 1 + random() % 7;
        for (size_t i = 0; i < length; ++i)
            name += pieces[random() % pieces.size()];
        addWithTwin(name);
    }
    // The listing sorts the first eight characters' folded units as numbers and keeps only the rest as text:
    // names alike in their first seven or eight characters, ending there or going on, tell the two apart.
    for (const std::string stem : {"abcdefg", "ABCDEFGh", "木纹ａＢ橡木Ⅰя"})
        for (const std::string tail : {"", "h", "_", "9", "é", "木", "hh", "hé", "ｈ"})
            addWithTwin(stem + tail);
    const auto key = [](const std::string& utf8) {
        rtl::AnsiString gbk;
        rtl::WideString wide;
        EXPECT_TRUE(rtl::Utf8ToGbkExact(utf8, gbk, wide)) << utf8;
        for (char16_t& c : wide)
            c = QChar::toUpper(c);
        return std::pair(wide, gbk);
    };
    std::vector<std::string> expected(names.begin(), names.end());
    std::sort(expected.begin(), expected.end(),
              [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    for (const std::string& name : names) {
        dir.folder(name);
        dir.file(*names.begin() + "/" + name + (name.size() % 2 ? ".jpg" : ".JPG"));
    }
    cat.Search();
    ASSERT_TRUE(cat.LeftOut().empty());
    std::vector<std::string> folders;
    const TmateriManage* textures = nullptr;
    for (const auto& c : cat.Categories) {
        folders.push_back(rtl::GbkToUtf8(c.DirName));
        if (folders.back() == *names.begin())
            textures = &c;
    }
    EXPECT_EQ(folders, expected);
    ASSERT_NE(textures, nullptr);
    std::vector<std::string> listed;
    for (const auto& t : textures->Items)
        listed.push_back(rtl::GbkToUtf8(t.Name));
    EXPECT_EQ(listed, expected);
}

// A folder whose entries take several reads of the listing: every texture is there once, in order, names
// alike in their first characters included, and the category's texture.ini is still read.
TEST_F(Catalogue, AFolderListedInSeveralReadsKeepsEveryTextureInOrder) {
    std::string stem;
    for (int i = 0; i < 12; ++i)
        stem += "木纹";
    std::vector<std::string> expected;
    for (int i = 0; i < 1200; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i);
        expected.push_back(stem + number);
    }
    for (size_t i = expected.size(); i-- > 0;)
        dir.file("长/" + expected[i] + (i % 2 ? ".jpg" : ".JPG"));
    dir.file("长/texture.ini", "[config]\r\nLength=777\r\n");
    cat.Search();
    ASSERT_EQ(cat.Categories.size(), 1u);
    const TmateriManage& c = cat.Categories[0];
    EXPECT_EQ(c.Length, 777);
    std::vector<std::string> listed;
    for (const auto& t : c.Items)
        listed.push_back(rtl::GbkToUtf8(t.Name));
    EXPECT_EQ(listed, expected);
}

TEST(CatalogueFolder, UserFoldersAreTakenAsTheyAreNamed) {
    TempCatalogue dir;
    // A Linux folder named "back\slash" is that folder; "back/slash" beside it gets nothing.
    const auto slash = dir.root() / "back\\slash";
    std::filesystem::create_directories(slash / "texture" / "W");
    testsupport::WriteWholeFile(slash / "texture" / "W" / "a.jpg", "x");
    testsupport::WriteWholeFile(slash / "texture" / "W" / "texture.ini", "[config]\r\nAlpha=7\r\n");
    std::filesystem::create_directories(dir.root() / "back" / "slash" / "texture" / "Other");
    const auto cat = MaterialCatalogue::InFolder(slash);
    EXPECT_EQ(rtl::GbkToUtf8(cat->ExeDir()), slash.string() + "/");
    cat->Search();
    ASSERT_EQ(cat->Categories.size(), 1u);
    EXPECT_EQ(cat->Categories[0].Alpha, 7);
    EXPECT_EQ(cat->ImageFilePath(cat->Categories[0], cat->Categories[0].Items[0]), slash / "texture/W/a.jpg");
    cat->WriteAllCategoryInis();
    cat->SaveMaterialFile();
    EXPECT_EQ(cat->MaterialFilePath(), slash / "xtMaterial.txt");
    EXPECT_TRUE(std::filesystem::exists(slash / "xtMaterial.txt"));
    EXPECT_EQ(dir.read(slash / "texture" / "W" / "texture.ini"),
              "[config]\r\nAlpha=7\r\nLength=1000\r\nWidth=1000\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir.root() / "back" / "slash" / "xtMaterial.txt"));
    // A folder GBK cannot name is refused before anything is read or written.
    EXPECT_THROW(MaterialCatalogue::InFolder(dir.root() / "x\xF0\x9F\x98\x80"), rtl::EFOpenError);
}

TEST_F(Catalogue, NothingIsWrittenThroughALinkTheScanFound) {
    const auto outside = dir.root() / "outside";
    std::filesystem::create_directories(outside);
    testsupport::WriteWholeFile(outside / "rc", "keep\n");
    dir.folder("Real");
    std::filesystem::create_directory_symlink(outside, dir.texture("Linked"));
    std::filesystem::create_symlink(outside / "rc", dir.texture("Real/texture.ini"));
    cat.Search();
    ASSERT_EQ(cat.Categories.size(), 2u);
    for (const auto& c : cat.Categories) {
        SCOPED_TRACE(rtl::GbkToUtf8(c.DirName));
        try {
            cat.WriteCategoryIni(c.DirName, c);
            FAIL() << "no error";
        } catch (const ELinkedFile& e) {
            EXPECT_EQ(e.Message(), "Unable to write to " + cat.IniFileName(c.DirName));
        }
    }
    EXPECT_EQ(dir.read(outside / "rc"), "keep\n");
    EXPECT_FALSE(std::filesystem::exists(outside / "texture.ini"));
    std::filesystem::create_symlink(outside / "rc", dir.root() / "xtMaterial.txt");
    EXPECT_THROW(cat.SaveMaterialFile(), ELinkedFile);
    EXPECT_EQ(dir.read(outside / "rc"), "keep\n");
}

// In GBK, 淺 and 禱 end in the byte 0x5C, the backslash: they are characters, not separators.
TEST_F(Catalogue, GbkNamesEndingInTheBackslashByteAreOrdinaryNames) {
    ASSERT_EQ(rtl::Utf8ToGbk("淺").back(), '\\');
    dir.file("淺色/禱告.JPG");
    dir.file("淺色/淺/x.jpg");
    dir.folder("淺色/淺/sub");
    dir.file("淺色/texture.ini", "[config]\r\nAlpha=35\r\n");
    cat.Search();
    ASSERT_EQ(cat.Categories.size(), 1u);
    const TmateriManage& c = cat.Categories[0];
    EXPECT_EQ(rtl::GbkToUtf8(c.DirName), "淺色");
    EXPECT_EQ(c.Alpha, 35);
    ASSERT_EQ(c.Count, 1);
    EXPECT_EQ(rtl::GbkToUtf8(c.Items[0].Name), "禱告");
    EXPECT_NE(cat.MaterialJson().find(R"({"P":"texture\\淺色\\禱告.jpg","A":0.35,)"), std::string::npos);
    EXPECT_EQ(utf8Set(*cat.ListSubFolders(cat.TextureDir() + rtl::Utf8ToGbk("淺色\\淺"))),
              std::set<std::string>{"sub"});
    EXPECT_EQ(cat.ListSubFolders(cat.TextureDir() + rtl::Utf8ToGbk("淺色"))->Count(), 1);
    EXPECT_EQ(utf8Set(*cat.ListTextureFiles(rtl::Utf8ToGbk("淺色\\淺"))), std::set<std::string>{"x"});
}

TEST_F(Catalogue, SettingsFileDefaultsPerKey) {
    const std::pair<const char*, std::array<int32_t, 3>> cases[] = {
        {nullptr, {1000, 1000, 100}},
        {"", {1000, 1000, 100}},
        {"\x01\xFF garbage\n[[[\n=\n", {1000, 1000, 100}},
        {"[config]\r\nLength=2440\r\n", {2440, 1000, 100}},
        {"[config]\nLength=abc\nWidth=1.5\nAlpha=-20\n", {1000, 1000, -20}},
        {"[other]\nLength=5\n[CONFIG]\nwidth=7\n", {1000, 7, 100}},
    };
    for (const auto& [content, expected] : cases) {
        TempCatalogue d;
        d.folder("C");
        if (content)
            d.file("C/texture.ini", content);
        MaterialCatalogue c(d.exeDir());
        TmateriManage m;
        m.Length = m.Width = m.Alpha = 12345;
        c.ReadCategoryIni("C", m);
        EXPECT_EQ((std::array<int32_t, 3>{m.Length, m.Width, m.Alpha}), expected)
            << (content ? content : "<none>");
    }
}

TEST_F(Catalogue, WritingSettingsKeepsOtherSectionsAndReadsBack) {
    dir.file("C/texture.ini", "; made by hand\r\n[note]\r\nby=me\r\n[config]\r\nAlpha=1\r\nExtra=yes\r\n");
    TmateriManage m;
    m.Length = -5;
    m.Width = 2147483647;
    m.Alpha = 35;
    cat.WriteCategoryIni("C", m);
    const std::string text = dir.read(dir.texture("C/texture.ini"));
    for (const char* kept : {"; made by hand", "[note]", "by=me", "Extra=yes"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    TmateriManage back;
    cat.ReadCategoryIni("C", back);
    EXPECT_EQ(back.Length, -5);
    EXPECT_EQ(back.Width, 2147483647);
    EXPECT_EQ(back.Alpha, 35);

    // A category folder without a settings file gets one.
    dir.folder("New");
    cat.WriteCategoryIni("New", m);
    EXPECT_EQ(dir.read(dir.texture("New/texture.ini")),
              "[config]\r\nLength=-5\r\nWidth=2147483647\r\nAlpha=35\r\n");
}

// The settings file is replaced once per category, but its text is what three INI writes would make of it.
TEST_F(Catalogue, SettingsFileTextIsThatOfThreeIniWrites) {
    const char* const starts[] = {
        nullptr,
        "",
        "[config]\r\nLength=1\r\nWidth=2\r\nAlpha=3\r\n",
        "[CONFIG]\r\nalpha=3\r\n\r\n; note\r\n[other]\r\nx=1",
        "\xEF\xBB\xBF[config]\nWidth = 9\n",
        "top=1\n[config]",
        "[a]\r\nb=c\r\n",
    };
    TmateriManage m;
    m.Length = 2440;
    m.Width = -7;
    m.Alpha = 35;
    for (const char* start : starts) {
        TempCatalogue d;
        MaterialCatalogue c(d.exeDir());
        d.folder("Ours");
        d.folder("Ini");
        if (start) {
            d.file("Ours/texture.ini", start);
            d.file("Ini/texture.ini", start);
        }
        c.WriteCategoryIni("Ours", m);
        rtl::TIniFile ini(c.TextureDir() + "Ini\\texture.ini");
        ini.WriteInteger("config", "Length", m.Length);
        ini.WriteInteger("config", "Width", m.Width);
        ini.WriteInteger("config", "Alpha", m.Alpha);
        EXPECT_EQ(d.read(d.texture("Ours/texture.ini")), d.read(d.texture("Ini/texture.ini")))
            << (start ? start : "<none>");
    }

    // Values already there leave the file alone; one that cannot be replaced names itself.
    dir.file("Same/texture.ini", "[config]\r\nLength=2440\r\nWidth=-7\r\nAlpha=35\r\n");
    const auto before = std::filesystem::last_write_time(dir.texture("Same/texture.ini"));
    const auto inode = [&] {
        struct stat st {};
        ::stat(dir.texture("Same/texture.ini").c_str(), &st);
        return st.st_ino;
    };
    const auto inodeBefore = inode();
    cat.WriteCategoryIni("Same", m);
    EXPECT_EQ(inode(), inodeBefore);
    EXPECT_EQ(std::filesystem::last_write_time(dir.texture("Same/texture.ini")), before);
    dir.folder("Blocked/texture.ini");
    try {
        cat.WriteCategoryIni("Blocked", m);
        ADD_FAILURE() << "no error";
    } catch (const rtl::EIniFileException& e) {
        EXPECT_EQ(e.Message(), "Unable to write to " + cat.TextureDir() + "Blocked\\texture.ini");
    }
}

TEST_F(Catalogue, SearchBuildsAFreshCatalogueEveryTime) {
    dir.file("Wood/Oak01.JPG");
    dir.file("Wood/Pine.jpg");
    dir.file("Wood/texture.ini", "[config]\nLength=2440\nWidth=1220\nAlpha=35\n");
    dir.folder("Empty");
    auto folders = cat.Search();
    ASSERT_EQ(folders->Count(), 2);
    ASSERT_EQ(cat.Categories.size(), 2u);
    for (int32_t i = 0; i < folders->Count(); ++i)
        EXPECT_EQ(cat.Categories[static_cast<size_t>(i)].DirName, (*folders)[i]);
    auto wood = std::find_if(cat.Categories.begin(), cat.Categories.end(),
                             [](auto& c) { return c.DirName == "Wood"; });
    auto empty = std::find_if(cat.Categories.begin(), cat.Categories.end(),
                              [](auto& c) { return c.DirName == "Empty"; });
    ASSERT_NE(wood, cat.Categories.end());
    ASSERT_NE(empty, cat.Categories.end());
    EXPECT_EQ(empty->Count, 0);
    EXPECT_EQ(empty->Length, 1000);
    EXPECT_EQ(wood->Count, 2);
    EXPECT_EQ((std::array<int32_t, 3>{wood->Length, wood->Width, wood->Alpha}),
              (std::array<int32_t, 3>{2440, 1220, 35}));
    for (const auto& t : wood->Items) {
        EXPECT_EQ(t.ImageFile, t.Name + ".jpg"); // lower case whatever the file's extension
        EXPECT_EQ(t.Grain, "-");
    }

    // Flags and edits since the last search are gone after the next one; texture.ini is read again.
    ToggleGrain(wood->Items[0]);
    wood->Length = 1;
    dir.file("Wood/texture.ini", "[config]\nLength=3000\n");
    cat.Search();
    wood = std::find_if(cat.Categories.begin(), cat.Categories.end(),
                        [](auto& c) { return c.DirName == "Wood"; });
    EXPECT_EQ(wood->Items[0].Grain, "-");
    EXPECT_EQ(wood->Length, 3000);
    EXPECT_EQ(wood->Width, 1000);
}

TEST_F(Catalogue, MissingTextureFolderGivesAnEmptyCatalogue) {
    std::filesystem::remove_all(dir.root() / "texture");
    EXPECT_EQ(cat.Search()->Count(), 0);
    EXPECT_TRUE(cat.Categories.empty());
}

TEST(ListLine, FlagFourSpacesNameAndToggleTwiceReturns) {
    Tmaterial t{"X", "X.jpg", "-"};
    EXPECT_EQ(ListLine(t), "-    X");
    ToggleGrain(t);
    EXPECT_EQ(ListLine(t), "+    X");
    ToggleGrain(t);
    EXPECT_EQ(t.Grain, "-");
    t.Grain = "?";
    ToggleGrain(t);
    EXPECT_EQ(t.Grain, "-");
}

TEST_F(Catalogue, MaterialTextByteForByte) {
    EXPECT_EQ(cat.MaterialJson(), head() + "[]}"); // before any search

    cat.Categories.push_back(category("Wood", 2440, 1220, 35, {"Oak01", "Oak02", "橡木"}));
    cat.Categories.push_back(category("Empty", 1, 2, 3, {}));
    cat.Categories.push_back(category("石材", 1000, 1000, 100, {"大理石"}));
    cat.Categories[0].Items[1].Grain = "+";
    EXPECT_EQ(
        cat.MaterialJson(),
        head() +
            R"([{"P":"texture\\Wood\\Oak01.jpg","A":0.35,"H":2440,"W":1220,"N":"Oak01","C":"Oak01","G":"Y"},)"
            R"({"P":"texture\\Wood\\Oak02.jpg","A":0.35,"H":2440,"W":1220,"N":"Oak02","C":"Oak02","G":"N"},)"
            R"({"P":"texture\\Wood\\橡木.jpg","A":0.35,"H":2440,"W":1220,"N":"橡木","C":"橡木","G":"Y"},)"
            R"({"P":"texture\\石材\\大理石.jpg","A":1,"H":1000,"W":1000,"N":"大理石","C":"大理石","G":"Y"}]})");

    // A record whose Count claims more textures than it holds writes the ones it holds.
    cat.Categories = {category("W", 1, 2, 3, {"T"})};
    cat.Categories[0].Count = 3;
    EXPECT_EQ(cat.MaterialJson(),
              head() + R"([{"P":"texture\\W\\T.jpg","A":0.03,"H":1,"W":2,"N":"T","C":"T","G":"Y"}]})");
}

TEST_F(Catalogue, AlphaAndSizesAsNumberText) {
    const std::pair<int32_t, const char*> alphas[] = {{100, "1"}, {35, "0.35"}, {50, "0.5"},  {5, "0.05"},
                                                      {0, "0"},   {250, "2.5"}, {-20, "-0.2"}};
    for (const auto& [alpha, text] : alphas) {
        cat.Categories = {category("W", -5, 0, alpha, {"T"})};
        EXPECT_EQ(cat.MaterialJson(), head() + R"([{"P":"texture\\W\\T.jpg","A":)" + text +
                                          R"(,"H":-5,"W":0,"N":"T","C":"T","G":"Y"}]})");
    }
}

TEST_F(Catalogue, SavedFileIsExactlyTheTextAndFailureKeepsTheOldOne) {
    cat.Categories = {category("W", 1, 2, 3, {"名"})};
    cat.SaveMaterialFile();
    EXPECT_EQ(cat.MaterialFileName(), dir.exeDir() + "xtMaterial.txt");
    EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), cat.MaterialJson());

    // Something that cannot be replaced stands where the file goes: the write fails and it is untouched.
    std::filesystem::remove(dir.root() / "xtMaterial.txt");
    std::filesystem::create_directories(dir.root() / "xtMaterial.txt" / "keep");
    EXPECT_THROW(cat.SaveMaterialFile(), rtl::Exception);
    EXPECT_TRUE(std::filesystem::is_directory(dir.root() / "xtMaterial.txt" / "keep"));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.root()))
        ++entries;
    EXPECT_EQ(entries, 2); // texture/ and the obstacle
}

TEST_F(Catalogue, AllSettingsFilesAreWrittenInOrderAndFailureStops) {
    dir.folder("A");
    dir.folder("B");
    cat.Categories = {category("A", 1, 2, 3, {}), category("Missing", 4, 5, 6, {}),
                      category("B", 7, 8, 9, {})};
    EXPECT_THROW(cat.WriteAllCategoryInis(), rtl::Exception);
    EXPECT_TRUE(std::filesystem::exists(dir.texture("A/texture.ini")));
    EXPECT_FALSE(std::filesystem::exists(dir.texture("B/texture.ini")));
}

TEST_F(Catalogue, PicturePathFindsTheFileWhateverTheCaseOfItsExtension) {
    dir.file("W/Upper.JPG");
    dir.file("W/Mixed.jPg");
    dir.file("W/lower.jpg");
    cat.Search();
    ASSERT_EQ(cat.Categories.size(), 1u);
    std::set<std::string> paths;
    for (const auto& t : cat.Categories[0].Items) {
        EXPECT_EQ(t.ImageFile, t.Name + ".jpg");
        paths.insert(cat.ImagePath(cat.Categories[0], t).substr(cat.TextureDir().size()));
    }
    EXPECT_EQ(paths, (std::set<std::string>{"W\\Upper.JPG", "W\\Mixed.jPg", "W\\lower.jpg"}));
}

// The create step replaces every settings file and the material file together: a disk that fills up at the
// eighth category (a file size limit stands in for it, in a child) leaves every file as it was, and the
// error names the file and the cause.
TEST_F(Catalogue, TheCreateStepIsAllOrNothing) {
    std::map<std::filesystem::path, std::string> before;
    for (int i = 1; i <= 10; ++i) {
        const std::string name = "C" + std::to_string(i);
        dir.file(name + "/t.jpg");
        // The eighth keeps a long section of its own, too long to be written again under the limit.
        const std::string ini = "[config]\r\nLength=" + std::to_string(i) + "\r\n" +
                                (i == 8 ? "[notes]\r\nn=" + std::string(20000, 'n') + "\r\n" : "");
        if (i != 3) // one category has no settings file yet: it must not appear either
            dir.file(name + "/texture.ini", ini);
    }
    dir.file("../xtMaterial.txt", R"({"IN":"DI8 Material","PA":[{"P":"old"}]})");
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.root()))
        if (e.is_regular_file())
            before[e.path()] = dir.read(e.path());
    cat.Search();
    for (auto& c : cat.Categories)
        c.Alpha = 50;

    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        rtl::AnsiString failed;
        try {
            cat.WriteCatalogue(cat.Categories.size(), &failed);
        } catch (const rtl::EIniFileException& e) {
            const bool named = failed == cat.IniFileName("C8") &&
                               e.Message() == "Unable to write to " + cat.IniFileName("C8");
            ::_exit(named && e.OsError() == EFBIG ? 0 : 2);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::map<std::filesystem::path, std::string> after;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.root()))
        if (e.is_regular_file())
            after[e.path()] = dir.read(e.path());
    EXPECT_EQ(after, before); // no file changed, none added (no temporary left behind)

    // Without the limit the same step writes them all.
    cat.WriteCatalogue(cat.Categories.size());
    EXPECT_NE(dir.read(dir.texture("C3/texture.ini")).find("Alpha=50"), std::string::npos);
    EXPECT_NE(dir.read(dir.texture("C8/texture.ini")).find("Alpha=50"), std::string::npos);
    EXPECT_EQ(dir.read(dir.root() / "xtMaterial.txt"), cat.MaterialJson());
}
