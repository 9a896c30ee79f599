// The export's font set-up where the toolkit draws through fontconfig: the system's configuration without
// the rule files that change nothing an export draws (ExportFonts.h).
#include "report/ExportFonts.h"

#include "rtl/FileSets.h"
#include "rtl/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

namespace report {

namespace {

// Configuration files are a few kilobytes; a larger one is not what this is made for.
constexpr std::size_t kMaxConfigBytes = std::size_t(1) << 20;
constexpr std::size_t kMaxRuleFiles = 1000;
constexpr std::string_view kMemoryHeader = "export font rules 1\n";

bool readSmallFile(const std::filesystem::path& path, std::string& out) {
    try {
        return rtl::ReadFileBytesLimited(path, path.string(), kMaxConfigBytes, out);
    } catch (const std::exception&) {
        return false;
    }
}

// What tells a file or folder changed: which file it is (a replaced file is another one), when it was last
// written, its size. Empty when it cannot be looked at.
std::string stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_size);
}

bool safeLine(std::string_view s) {
    return !s.empty() && s.find_first_of("\t\n") == std::string_view::npos;
}

// The rule files the system's configuration loads from its folder, in the order it loads them: names
// that start with a digit and end in ".conf", sorted byte by byte.
std::optional<std::vector<std::string>> ruleFileNames(const std::filesystem::path& folder) {
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > 5 && name[0] >= '0' && name[0] <= '9' &&
            name.compare(name.size() - 5, 5, ".conf") == 0)
            names.push_back(name);
        if (names.size() > kMaxRuleFiles)
            return std::nullopt;
    }
    if (ec)
        return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// Reads every rule file: those that choose fonts, and the folders their links lead into.
bool readRules(const std::filesystem::path& folder, const std::vector<std::string>& names,
               std::vector<std::string>& chosen, std::vector<std::filesystem::path>& linkedFolders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = true;
    for (const std::string& name : names) {
        std::string text;
        try {
            ok = rtl::ReadFileBytesLimitedAt(fd, name.c_str(), name, kMaxConfigBytes, text);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok)
            break;
        if (detail::choosesFonts(text))
            chosen.push_back(name);
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(folder / name, ec);
        if (!ec) {
            const std::filesystem::path linked = (folder / target).parent_path().lexically_normal();
            if (std::find(linkedFolders.begin(), linkedFolders.end(), linked) == linkedFolders.end())
                linkedFolders.push_back(linked);
        }
    }
    ::close(fd);
    return ok;
}

// The chosen rule files as remembered, when every stamp in the memory still holds.
std::optional<std::vector<std::string>> remembered(const std::filesystem::path& memoryFile) {
    std::string text;
    if (memoryFile.empty() || !readSmallFile(memoryFile, text) || !text.starts_with(kMemoryHeader))
        return std::nullopt;
    std::vector<std::string> chosen;
    bool stamped = false;
    std::string_view rest = std::string_view(text).substr(kMemoryHeader.size());
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // cut short
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const std::size_t tab = line.find('\t');
        if (line.starts_with("stamp\t") && line.find('\t', 6) != std::string_view::npos) {
            const std::size_t second = line.find('\t', 6);
            if (stamp(std::string(line.substr(6, second - 6))) != line.substr(second + 1))
                return std::nullopt;
            stamped = true;
        } else if (line.starts_with("rule\t") && tab == 4 && safeLine(line.substr(5)) &&
                   line.find('/') == std::string_view::npos) { // a name in the rule folder, nothing else
            chosen.emplace_back(line.substr(5));
        } else {
            return std::nullopt;
        }
    }
    if (!stamped)
        return std::nullopt;
    return chosen;
}

using Stamps = std::vector<std::pair<std::filesystem::path, std::string>>;

void remember(const std::filesystem::path& memoryFile, const Stamps& stamps,
              const std::vector<std::string>& chosen) {
    if (memoryFile.empty())
        return;
    std::string text(kMemoryHeader);
    for (const auto& [path, taken] : stamps) {
        if (taken.empty() || !safeLine(path.native()))
            return;
        text += "stamp\t" + path.native() + "\t" + taken + "\n";
    }
    for (const std::string& name : chosen)
        text += "rule\t" + name + "\n";
    // Only a help: a memory that cannot be written is made again next time.
    try {
        std::error_code ec;
        std::filesystem::create_directories(memoryFile.parent_path(), ec);
        rtl::WriteFileAtomically(memoryFile, text, memoryFile.string());
    } catch (const std::exception&) {
    }
}

} // namespace

namespace detail {

std::string exportFontConfigurationFor(const FontConfigurationPlaces& places) {
    std::string main;
    if (!readSmallFile(places.mainFile, main))
        return {};
    std::optional<std::vector<std::string>> chosen = remembered(places.memoryFile);
    if (!chosen) {
        // Stamped before the files are read, so that a change while they are read is caught next time.
        Stamps stamps = {{places.mainFile, stamp(places.mainFile)},
                         {places.ruleFolder, stamp(places.ruleFolder)}};
        const auto names = ruleFileNames(places.ruleFolder);
        std::vector<std::filesystem::path> linked;
        chosen.emplace();
        if (!names || !readRules(places.ruleFolder, *names, *chosen, linked))
            return {};
        for (const std::filesystem::path& folder : linked)
            stamps.emplace_back(folder, stamp(folder));
        remember(places.memoryFile, stamps, *chosen);
    }
    return exportFontConfiguration(withoutMissingCacheFolders(main, places.home, places.xdgCacheHome),
                                   places.ruleFolder.string(), *chosen);
}

} // namespace detail

bool UseExportFontConfiguration() {
    for (const char* own : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
        if (const char* value = std::getenv(own); value && *value)
            return false;
    // Where the system keeps its configuration. Not asked of the library: asking loads the full
    // configuration first.
    // The user's folders as the library reads them: the cache folder from XDG_CACHE_HOME, else under HOME.
    const char* home = std::getenv("HOME");
    const char* cache = std::getenv("XDG_CACHE_HOME");
    detail::FontConfigurationPlaces places{"/etc/fonts/fonts.conf", "/etc/fonts/conf.d", {}, {}, {}};
    if (home && *home == '/')
        places.home = home;
    if (cache && *cache == '/')
        places.xdgCacheHome = cache;
    else if (!places.home.empty())
        places.xdgCacheHome = places.home / ".cache";
    if (!places.xdgCacheHome.empty())
        places.memoryFile = places.xdgCacheHome / "Quorl" / "export-font-rules.txt";
    const std::string text = detail::exportFontConfigurationFor(places);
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

} // namespace report
