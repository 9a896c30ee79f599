// The export's font configuration: which rule files it keeps, and that it finds the very fonts the full
// configuration finds.
#include "report/ExportFonts.h"
#include "testsupport/SystemFonts.h"
#include "testsupport/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fontconfig/fontconfig.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const char* const kMain =
    "<?xml version=\"1.0\"?>\n<fontconfig>\n"
    "\t<dir>/usr/share/fonts</dir>\n"
    "\t<match target=\"pattern\"><test name=\"family\"><string>mono</string></test></match>\n"
    "\t<include ignore_missing=\"yes\">conf.d</include>\n"
    "\t<cachedir>/var/cache/fontconfig</cachedir>\n"
    "</fontconfig>\n";

TEST(ExportFonts, KeepsTheRuleFilesThatChooseFontsAndNothingElse) {
    const struct {
        const char* text;
        bool chooses;
    } rules[] = {
        {"<fontconfig><match target=\"font\"><edit name=\"hintstyle\"/></match>", false},
        {"<fontconfig><alias><family>Arial</family></alias></fontconfig>", false},
        {"<fontconfig><description>directories</description></fontconfig>", false},
        {"<fontconfig><dir>/usr/share/texmf/fonts</dir></fontconfig>", true},
        {"<fontconfig><include ignore_missing=\"yes\" prefix=\"xdg\">fontconfig/fonts.conf", true},
        {"<fontconfig><selectfont><rejectfont/></selectfont></fontconfig>", true},
        {"<fontconfig><cachedir>/srv/cache</cachedir></fontconfig>", true},
        {"<fontconfig><reset-dirs/></fontconfig>", true},
        {"<fontconfig><remap-dir as-path=\"/x\">/y</remap-dir></fontconfig>", true},
    };
    for (const auto& rule : rules)
        EXPECT_EQ(report::detail::choosesFonts(rule.text), rule.chooses) << rule.text;

    const std::string text = report::detail::exportFontConfiguration(
        kMain, "/etc/fonts/conf.d", {"09-texlive.conf", "50-user.conf", "90-odd&.conf"});
    // The main file stays as it is around the one include it had, which gives way to the chosen files in
    // the order given (the order the system loads them in).
    EXPECT_EQ(text, std::string(kMain).replace(
                        std::string(kMain).find("\t<include"),
                        std::string("\t<include ignore_missing=\"yes\">conf.d</include>").size(),
                        "\t<include ignore_missing=\"yes\">/etc/fonts/conf.d/09-texlive.conf</include>\n"
                        "<include ignore_missing=\"yes\">/etc/fonts/conf.d/50-user.conf</include>\n"
                        "<include ignore_missing=\"yes\">/etc/fonts/conf.d/90-odd&amp;.conf</include>\n"));
}

TEST(ExportFonts, AMainFileOfAnotherLayoutIsLeftToTheLibrary) {
    const std::vector<std::string> none;
    const std::string twice = std::string(kMain).insert(std::string(kMain).find("</fontconfig>"),
                                                        "<include>/etc/fonts/conf.d</include>");
    const std::string unclosed = "<fontconfig><include ignore_missing=\"yes\">conf.d</fontconfig>";
    const std::string elsewhere =
        "<fontconfig><include>/usr/share/fontconfig/conf.avail</include></fontconfig>";
    for (const std::string& main : {twice, unclosed, elsewhere, std::string()})
        EXPECT_EQ(report::detail::exportFontConfiguration(main, "/etc/fonts/conf.d", none), "") << main;
    // The folder may be named in full.
    EXPECT_NE(report::detail::exportFontConfiguration("<fontconfig><include> /etc/fonts/conf.d </include>",
                                                      "/etc/fonts/conf.d", none),
              "");
}

// Cache folders that do not exist are left out, whichever way they are named; those that exist and those
// named in ways not understood stay.
TEST(ExportFonts, CacheFoldersThatDoNotExistAreLeftOut) {
    testsupport::TempDir dir;
    const auto home = dir.path() / "home", xdg = dir.path() / "xdg";
    std::filesystem::create_directories(home / ".fontconfig");
    std::filesystem::create_directories(xdg / "fontconfig");
    std::filesystem::create_directories(dir.path() / "system");
    const struct {
        std::string element;
        bool kept;
    } cases[] = {
        {"<cachedir>" + (dir.path() / "system").string() + "</cachedir>", true},
        {"<cachedir>" + (dir.path() / "gone").string() + "</cachedir>", false},
        {"<cachedir>~/.fontconfig</cachedir>", true},
        {"<cachedir> ~/.cache/fontconfig </cachedir>", false},
        {"<cachedir prefix=\"xdg\">fontconfig</cachedir>", true},
        {"<cachedir prefix=\"xdg\">other</cachedir>", false},
        {"<cachedir prefix=\"default\">x</cachedir>", true},
        {"<cachedir>relative</cachedir>", true},
    };
    std::string main = "<fontconfig>\n", expected = main;
    for (const auto& c : cases) {
        main += c.element + "\n";
        expected += (c.kept ? c.element : "") + "\n";
    }
    main += "</fontconfig>";
    expected += "</fontconfig>";
    EXPECT_EQ(report::detail::withoutMissingCacheFolders(main, home, xdg), expected);
    // Without a home folder only what is named in full is looked at.
    EXPECT_NE(report::detail::withoutMissingCacheFolders(main, "", "").find("~/.cache/fontconfig"),
              std::string::npos);
    EXPECT_EQ(report::detail::withoutMissingCacheFolders("<cachedir>/gone", home, xdg), "<cachedir>/gone");
}

// Which rule files choose fonts is remembered, and made again whenever the configuration's files or
// folders change or the memory is damaged.
TEST(ExportFonts, TheRememberedChoiceHoldsOnlyWhileNothingChanged) {
    testsupport::TempDir dir;
    const auto conf = dir.path() / "fonts";
    const auto avail = dir.path() / "avail";
    std::filesystem::create_directories(conf / "conf.d");
    std::filesystem::create_directories(avail);
    testsupport::WriteWholeFile(conf / "fonts.conf", kMain);
    testsupport::WriteWholeFile(avail / "10-hinting.conf", "<fontconfig><match/></fontconfig>");
    testsupport::WriteWholeFile(avail / "70-no-bitmaps.conf", "<fontconfig><selectfont/></fontconfig>");
    std::filesystem::create_symlink(avail / "10-hinting.conf", conf / "conf.d" / "10-hinting.conf");
    std::filesystem::create_symlink("../../avail/70-no-bitmaps.conf", conf / "conf.d" / "70-no-bitmaps.conf");
    testsupport::WriteWholeFile(conf / "conf.d" / "README", "<dir>not a rule file</dir>");
    const report::detail::FontConfigurationPlaces places{
        conf / "fonts.conf", conf / "conf.d", dir.path() / "cache" / "memory.txt", {}, {}};
    auto includes = [&] {
        const std::string text = report::detail::exportFontConfigurationFor(places);
        std::vector<std::string> names;
        for (std::size_t at = text.find("conf.d/"); at != std::string::npos;
             at = text.find("conf.d/", at + 1))
            names.push_back(text.substr(at + 7, text.find('<', at) - at - 7));
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(includes(), Names{"70-no-bitmaps.conf"});
    const std::string memory = testsupport::ReadWholeFile(places.memoryFile);
    EXPECT_NE(memory.find(avail.string()), std::string::npos) << "the folder links lead into is stamped";

    // Remembered: a rule file changed in place, no folder touched, is not read again.
    testsupport::WriteWholeFile(avail / "10-hinting.conf", "<fontconfig><dir>/x</dir></fontconfig>");
    EXPECT_EQ(includes(), Names{"70-no-bitmaps.conf"});
    // A file added to the rule folder, or one replaced in the folder a link leads into, is seen at once.
    testsupport::WriteWholeFile(conf / "conf.d" / "09-texlive.conf",
                                "<fontconfig><dir>/t</dir></fontconfig>");
    EXPECT_EQ(includes(), (Names{"09-texlive.conf", "10-hinting.conf", "70-no-bitmaps.conf"}));
    testsupport::WriteWholeFile(avail / "new.conf", "<fontconfig><match/></fontconfig>");
    std::filesystem::rename(avail / "new.conf", avail / "10-hinting.conf");
    EXPECT_EQ(includes(), (Names{"09-texlive.conf", "70-no-bitmaps.conf"}));
    // A damaged or foreign memory is made again.
    for (const char* damaged :
         {"", "export font rules 1\nrule\t10-hinting.conf\n", "export font rules 1\nstamp",
          "export font rules 1\nrule\t../avail/10-hinting.conf\n", "something else\n"}) {
        testsupport::WriteWholeFile(places.memoryFile, damaged);
        EXPECT_EQ(includes(), (Names{"09-texlive.conf", "70-no-bitmaps.conf"})) << damaged;
    }
    // A remembered name that leads out of the rule folder is not taken.
    testsupport::WriteWholeFile(places.memoryFile, testsupport::ReadWholeFile(places.memoryFile) +
                                                       "rule\t../avail/10-hinting.conf\n");
    EXPECT_EQ(includes(), (Names{"09-texlive.conf", "70-no-bitmaps.conf"}));
    // Without a place for the memory, it still works.
    EXPECT_NE(report::detail::exportFontConfigurationFor({places.mainFile, places.ruleFolder, {}, {}, {}}),
              "");
}

// Every font file (and face in it) the configuration lists.
std::set<std::string> fontFiles(FcConfig* config) {
    std::set<std::string> files;
    FcPattern* all = FcPatternCreate();
    FcObjectSet* fields = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(config, all, fields);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        int index = 0;
        FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file);
        FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
        FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family);
        files.insert(std::string(file ? reinterpret_cast<const char*>(file) : "") + "#" +
                     std::to_string(index) + " " + (family ? reinterpret_cast<const char*>(family) : ""));
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(all);
    return files;
}

// On this system: the export's configuration is taken, and it lists exactly the fonts the full one lists.
TEST(ExportFonts, FindsTheFontsTheFullConfigurationFinds) {
    QUORL_REQUIRE_SYSTEM_FONTS();
    const testsupport::SystemFontsOnly systemFonts;
    FcConfig* full = FcInitLoadConfigAndFonts();
    ASSERT_NE(full, nullptr);
    const std::set<std::string> expected = fontFiles(full);
    FcConfigDestroy(full);
    ASSERT_FALSE(expected.empty());
    // Twice: as it is made, and as it is remembered.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(report::UseExportFontConfiguration());
        EXPECT_EQ(fontFiles(FcConfigGetCurrent()), expected);
    }
    EXPECT_TRUE(std::filesystem::exists(systemFonts.folder() / "cache" / "Quorl" / "export-font-rules.txt"));
    // A configuration the user chose is left alone.
    testsupport::ScopedEnv own("FONTCONFIG_FILE", testsupport::kSystemFontConfiguration);
    EXPECT_FALSE(report::UseExportFontConfiguration());
}

} // namespace
