#include "ExportFonts.h"

#include <FileSets.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#if QUORL_HAVE_FONTCONFIG
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#endif

namespace report {

namespace detail {

namespace {

// A rule file that can change which fonts exist: it adds or resets folders or caches, accepts or rejects
// fonts, or includes other files (the administrator's and the user's own), which may do any of these.
bool choosesFonts(std::string_view text) {
    for (std::string_view element :
         {"<dir", "<cachedir", "<selectfont", "<include", "<remap-dir", "<reset-dirs"})
        if (text.find(element) != std::string_view::npos)
            return true;
    return false;
}

std::string xmlText(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string exportFontConfiguration(const std::string& main, const std::string& ruleFolder,
                                    const std::vector<std::pair<std::string, std::string>>& ruleFiles) {
    // The one <include> of the rule folder, named relatively ("conf.d") or in full.
    const std::string_view folderName = std::filesystem::path(ruleFolder).filename().native();
    std::size_t begin = std::string::npos, end = std::string::npos;
    for (std::size_t at = main.find("<include"); at != std::string::npos;
         at = main.find("<include", at + 1)) {
        const std::size_t open = main.find('>', at);
        const std::size_t close = open == std::string::npos ? open : main.find("</include>", open);
        if (close == std::string::npos)
            return {};
        const std::string_view named = trimmed(std::string_view(main).substr(open + 1, close - open - 1));
        if (named != folderName && named != ruleFolder)
            continue;
        if (begin != std::string::npos)
            return {}; // included twice: not the layout this is made for
        begin = at;
        end = close + std::string_view("</include>").size();
    }
    if (begin == std::string::npos)
        return {};
    std::string includes;
    for (const auto& [name, text] : ruleFiles)
        if (choosesFonts(text))
            includes +=
                "<include ignore_missing=\"yes\">" + xmlText(ruleFolder + "/" + name) + "</include>\n";
    return main.substr(0, begin) + includes + main.substr(end);
}

} // namespace detail

#if QUORL_HAVE_FONTCONFIG

namespace {

// Configuration files are a few kilobytes; a larger one is not what this is made for.
constexpr std::size_t kMaxConfigBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxRuleFiles = 1000;

bool readSmallFile(const std::filesystem::path& path, std::string& out) {
    try {
        return rtl::ReadFileBytesLimited(path, path.string(), kMaxConfigBytes, out);
    } catch (const std::exception&) {
        return false;
    }
}

// A rule file, opened from its folder: the rule folder holds dozens of them, and looking a whole path up
// each time costs more than reading them.
bool readSmallFileAt(int folder, const std::string& name, std::string& out) {
    try {
        return rtl::ReadFileBytesLimitedAt(folder, name.c_str(), name, kMaxConfigBytes, out);
    } catch (const std::exception&) {
        return false;
    }
}

// The rule files the system's configuration loads from its folder, in the order it loads them: names
// that start with a digit and end in ".conf", sorted byte by byte.
bool readRuleFiles(const std::filesystem::path& folder,
                   std::vector<std::pair<std::string, std::string>>& files) {
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 5 && name[0] >= '0' && name[0] <= '9' &&
            name.compare(name.size() - 5, 5, ".conf") == 0)
            names.push_back(name);
        if (names.size() > kMaxRuleFiles)
            return false;
    }
    if (ec)
        return false;
    std::sort(names.begin(), names.end());
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const std::string& name : names) {
        std::string text;
        if (!(ok = readSmallFileAt(fd, name, text)))
            break;
        files.emplace_back(name, std::move(text));
    }
    ::close(fd);
    return ok;
}

} // namespace

bool UseExportFontConfiguration() {
    for (const char* own : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
        if (const char* value = std::getenv(own); value && *value)
            return false;
    // Where the system keeps its configuration. Not asked of the library: asking loads the full
    // configuration first.
    const std::filesystem::path mainFile = "/etc/fonts/fonts.conf";
    const std::filesystem::path ruleFolder = mainFile.parent_path() / "conf.d";
    std::string main;
    std::vector<std::pair<std::string, std::string>> rules;
    if (!readSmallFile(mainFile, main) || !readRuleFiles(ruleFolder, rules))
        return false;
    const std::string text = detail::exportFontConfiguration(main, ruleFolder.string(), rules);
    if (text.empty())
        return false;
    FcConfig* config = FcConfigCreate();
    if (!config)
        return false;
    // Nothing is set unless the configuration reads cleanly and finds fonts.
    const bool usable =
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(text.c_str()), FcFalse) &&
        FcConfigBuildFonts(config) && FcConfigGetFonts(config, FcSetSystem) &&
        FcConfigGetFonts(config, FcSetSystem)->nfont > 0 && FcConfigSetCurrent(config);
    // Since 2.13.1 the current configuration holds a reference of its own.
#if FC_VERSION >= 21301
    FcConfigDestroy(config);
#else
    if (!usable)
        FcConfigDestroy(config);
#endif
    return usable;
}

#else

bool UseExportFontConfiguration() {
    return false;
}

#endif

} // namespace report
