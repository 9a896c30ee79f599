// The export's font configuration: which rule files it keeps, and that it finds the very fonts the full
// configuration finds.
#include "ExportFonts.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

const char* const kMain =
    "<?xml version=\"1.0\"?>\n<fontconfig>\n"
    "\t<dir>/usr/share/fonts</dir>\n"
    "\t<match target=\"pattern\"><test name=\"family\"><string>mono</string></test></match>\n"
    "\t<include ignore_missing=\"yes\">conf.d</include>\n"
    "\t<cachedir>/var/cache/fontconfig</cachedir>\n"
    "</fontconfig>\n";

TEST(ExportFonts, KeepsTheRuleFilesThatChooseFontsAndNothingElse) {
    const Files rules = {
        {"10-hinting-slight.conf", "<fontconfig><match target=\"font\"><edit name=\"hintstyle\"/></match>"},
        {"30-metric-aliases.conf", "<fontconfig><alias><family>Arial</family></alias></fontconfig>"},
        {"09-texlive.conf", "<fontconfig><dir>/usr/share/texmf/fonts</dir></fontconfig>"},
        {"50-user.conf", "<fontconfig><include ignore_missing=\"yes\" prefix=\"xdg\">fontconfig/fonts.conf"},
        {"70-no-bitmaps.conf", "<fontconfig><selectfont><rejectfont/></selectfont></fontconfig>"},
        {"71-cache.conf", "<fontconfig><cachedir>/srv/cache</cachedir></fontconfig>"},
        {"72-reset.conf", "<fontconfig><reset-dirs/></fontconfig>"},
        {"73-remap.conf", "<fontconfig><remap-dir as-path=\"/x\">/y</remap-dir></fontconfig>"},
        {"90-synthetic&.conf", "<fontconfig><dir>/opt/fonts</dir></fontconfig>"},
    };
    const std::string text = report::detail::exportFontConfiguration(kMain, "/etc/fonts/conf.d", rules);
    ASSERT_FALSE(text.empty());
    // The main file stays as it is around the one include it had.
    EXPECT_NE(text.find("<dir>/usr/share/fonts</dir>"), std::string::npos);
    EXPECT_NE(text.find("<cachedir>/var/cache/fontconfig</cachedir>"), std::string::npos);
    EXPECT_NE(text.find("<string>mono</string>"), std::string::npos);
    EXPECT_EQ(text.find(">conf.d<"), std::string::npos);
    const struct {
        const char* name;
        bool kept;
    } cases[] = {
        {"10-hinting-slight.conf", false}, {"30-metric-aliases.conf", false},
        {"09-texlive.conf", true},         {"50-user.conf", true},
        {"70-no-bitmaps.conf", true},      {"71-cache.conf", true},
        {"72-reset.conf", true},           {"73-remap.conf", true},
        {"90-synthetic&amp;.conf", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text.find(std::string("/etc/fonts/conf.d/") + c.name + "</include>") != std::string::npos,
                  c.kept)
            << c.name;
    // In the order given, which is the order the system loads them in.
    EXPECT_LT(text.find("09-texlive.conf"), text.find("50-user.conf"));
    EXPECT_LT(text.find("50-user.conf"), text.find("70-no-bitmaps.conf"));
}

TEST(ExportFonts, AMainFileOfAnotherLayoutIsLeftToTheLibrary) {
    const Files none;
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
    testsupport::ScopedEnv file("FONTCONFIG_FILE", nullptr), path("FONTCONFIG_PATH", nullptr);
    FcConfig* full = FcInitLoadConfigAndFonts();
    ASSERT_NE(full, nullptr);
    const std::set<std::string> expected = fontFiles(full);
    FcConfigDestroy(full);
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(report::UseExportFontConfiguration());
    EXPECT_EQ(fontFiles(FcConfigGetCurrent()), expected);
    // A configuration the user chose is left alone.
    testsupport::ScopedEnv own("FONTCONFIG_FILE", "/etc/fonts/fonts.conf");
    EXPECT_FALSE(report::UseExportFontConfiguration());
}

} // namespace
