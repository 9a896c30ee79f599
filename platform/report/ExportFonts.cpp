/*
 * Text-level helpers that turn the system's fontconfig main file into the export's configuration,
 * working on the raw text with plain searches rather than an XML parser. choosesFonts sorts a rule
 * file by whether any of a few element openings appear in it. withoutMissingCacheFolders cuts out
 * cachedir elements that name folders not on disk. exportFontConfiguration then swaps the single
 * include of the rule folder for one include per chosen file. Both rewriting helpers give up on an
 * element whose closing tag they cannot find, and exportFontConfiguration signals every layout it
 * does not expect with an empty string.
 */
#include "report/ExportFonts.h"

#include "rtl/AnsiText.h"
#include "rtl/XmlText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace report {

namespace detail {

namespace {

// What a path needs to stand in an element's text.
const rtl::XmlEscapes& textEscapes() {
    // Built once, on the first call. Only '&', '<' and '>' are escaped because the path is element
    // text, where quotes need no escaping.
    static const rtl::XmlEscapes escapes = [] {
        rtl::XmlEscapes e{};
        e['&'] = "&amp;";
        e['<'] = "&lt;";
        e['>'] = "&gt;";
        return e;
    }();
    return escapes;
}

// An element's text or attributes without the blanks around them.
std::string trimmed(std::string_view s) {
    return rtl::Trim(std::string(s));
}

} // namespace

bool choosesFonts(std::string_view ruleText) {
    // This is a substring search, not a parse, so an element inside an XML comment, or any element
    // whose name begins with one of these openings, also counts and keeps the file.
    for (std::string_view element :
         {"<dir", "<cachedir", "<selectfont", "<include", "<remap-dir", "<reset-dirs"})
        if (ruleText.find(element) != std::string_view::npos)
            return true;
    return false;
}

std::string exportFontConfiguration(const std::string& main, const std::string& ruleFolder,
                                    const std::vector<std::string>& chosen) {
    // The one <include> of the rule folder, named relatively ("conf.d") or in full.
    const std::string folderName = std::filesystem::path(ruleFolder).filename().string();
    std::size_t begin = std::string::npos, end = std::string::npos;
    // Each pass finds one "<include" and then its body, between the first '>' after it and the
    // next "</include>".
    for (std::size_t at = main.find("<include"); at != std::string::npos;
         at = main.find("<include", at + 1)) {
        const std::size_t open = main.find('>', at);
        const std::size_t close = open == std::string::npos ? open : main.find("</include>", open);
        // One include with no end means the whole text is refused, not just this element.
        if (close == std::string::npos)
            return {};
        const std::string named = trimmed(std::string_view(main).substr(open + 1, close - open - 1));
        // With ruleFolder "/etc/fonts/conf.d", folderName is "conf.d", so a body of " conf.d "
        // trimmed to "conf.d" matches, and so does the full path. Any other include is left in
        // place.
        if (named != folderName && named != ruleFolder)
            continue;
        if (begin != std::string::npos)
            return {}; // included twice: not the layout this is made for
        begin = at;
        // end points just past the 10 bytes of "</include>", which is where the text after the
        // replacement resumes.
        end = close + std::string_view("</include>").size();
    }
    if (begin == std::string::npos)
        return {};
    std::string includes;
    for (const std::string& name : chosen) {
        // ignore_missing="yes" lets fontconfig load the result even when a remembered file has
        // since gone.
        includes += "<include ignore_missing=\"yes\">";
        rtl::AppendXmlEscaped(includes, ruleFolder + "/" + name, textEscapes());
        includes += "</include>\n";
    }
    // With an empty `chosen`, the rule folder's include is simply removed.
    return main.substr(0, begin) + includes + main.substr(end);
}

std::string withoutMissingCacheFolders(const std::string& main, const std::filesystem::path& home,
                                       const std::filesystem::path& xdgCacheHome) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = main.find("<cachedir"); at != std::string::npos;
         at = main.find("<cachedir", at + 1)) {
        const std::size_t open = main.find('>', at);
        const std::size_t close = open == std::string::npos ? open : main.find("</cachedir>", open);
        // A cachedir with no end stops the scan, and everything from the last cut onward is copied
        // unchanged.
        if (close == std::string::npos)
            break;
        // 9 is the length of "<cachedir". For `<cachedir prefix="xdg">fontconfig</cachedir>`,
        // attributes is `prefix="xdg"` and named is "fontconfig", giving xdgCacheHome/fontconfig.
        const std::string attributes = trimmed(std::string_view(main).substr(at + 9, open - at - 9));
        const std::string named = trimmed(std::string_view(main).substr(open + 1, close - open - 1));
        std::filesystem::path folder;
        // Any other form, or a home or cache folder that is unknown, leaves `folder` empty, and
        // the element is kept.
        if (attributes.empty() && named.starts_with("/"))
            folder = named;
        else if (attributes.empty() && named.starts_with("~/") && !home.empty())
            folder = home / named.substr(2);
        else if (attributes == "prefix=\"xdg\"" && !xdgCacheHome.empty() && !named.empty())
            folder = xdgCacheHome / named;
        std::error_code ec;
        // The error_code overload returns false when the path cannot be examined, so such a folder
        // is dropped like a missing one.
        if (folder.empty() || std::filesystem::is_directory(folder, ec))
            continue;
        const std::size_t end = close + std::string_view("</cachedir>").size();
        // Copies the text between the previous cut and this element; `copied` then skips past the
        // element.
        out.append(main, copied, at - copied);
        copied = end;
    }
    return out.append(main, copied, std::string::npos);
}

} // namespace detail

} // namespace report
