/*
 * Keeps one process-wide registry of named colour sets, plus the name of the current skin.
 * RegisterSkins seeds the registry from the built-in table and UnregisterSkins empties it. Every
 * lookup goes through Registry::find by exact name. Colors, Palette, ApplySkin and
 * ApplyCurrentSkin read entries, while LoadUserSkinFromFile and ResetUserSkin rewrite the UserSkin
 * entry in place. Anything that needs a registered skin fails before RegisterSkins and after
 * UnregisterSkins, because the registry is then empty. Errors are rtl::Exception, with UTF-8
 * messages converted to GBK.
 */
#include "Skins.h"

#include "rtl/Exceptions.h"
#include "rtl/Files.h"
#include "rtl/GbkText.h"
#include "rtl/IniFile.h"

#include <QWidget>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

namespace Skins {

namespace {

// Colours are "#rrggbb" strings handed to QColor. ResetUserSkin takes the table's last entry, so
// UserSkin must stay last.
struct CarriedSkin {
    const char* name;
    const char* face;
    const char* faceText;
    const char* base;
    const char* baseText;
    const char* highlight;
    const char* highlightText;
};

// Face, face text, base, base text, selection, selected text.
constexpr CarriedSkin carried[] = {
    {"Black", "#3c3c3c", "#f0f0f0", "#2b2b2b", "#f0f0f0", "#6a8fbf", "#ffffff"},
    {"Blue", "#d4e2f4", "#1e395b", "#ffffff", "#1e395b", "#3d6fb4", "#ffffff"},
    {"Caramel", "#e8d8b8", "#4a3520", "#fffaf0", "#4a3520", "#b57a3c", "#ffffff"},
    {"Coffee", "#d9cbb6", "#3b2a1a", "#f8f2e8", "#3b2a1a", "#8b5a2b", "#ffffff"},
    {"Darkroom", "#4a4a4a", "#e6e6e6", "#333333", "#e6e6e6", "#8aa34f", "#000000"},
    {"DarkSide", "#3a3f44", "#e8e8e8", "#2a2e32", "#e8e8e8", "#4f7fb5", "#ffffff"},
    {"Foggy", "#e4e7ea", "#333a40", "#ffffff", "#333a40", "#8fa2b5", "#ffffff"},
    {"GlassOceans", "#cde4ef", "#0e3a4f", "#f3fbff", "#0e3a4f", "#2c8cb8", "#ffffff"},
    {"iMaginary", "#eeeeee", "#202020", "#ffffff", "#202020", "#7a9ccf", "#ffffff"},
    {"Lilian", "#f2e6ef", "#4b2a42", "#fffafd", "#4b2a42", "#b0609b", "#ffffff"},
    {"LiquidSky", "#cfe3f7", "#173a66", "#ffffff", "#173a66", "#4a90d9", "#ffffff"},
    {"LondonLiquidSky", "#d5dde6", "#23303d", "#ffffff", "#23303d", "#5a7fa8", "#ffffff"},
    {"McSkin", "#e9e9e9", "#222222", "#ffffff", "#222222", "#5b8ad6", "#ffffff"},
    {"MoneyTwins", "#d8e4d0", "#203a20", "#fbfff8", "#203a20", "#4e8a3e", "#ffffff"},
    {"Office2007Black", "#535353", "#f0f0f0", "#ffffff", "#1a1a1a", "#f5c55a", "#000000"},
    {"Office2007Blue", "#c3daf9", "#15428b", "#ffffff", "#15428b", "#ffd37a", "#000000"},
    {"Office2007Green", "#c9dfc0", "#23451b", "#ffffff", "#23451b", "#ffd37a", "#000000"},
    {"Office2007Pink", "#f4d3e0", "#5c1d3a", "#ffffff", "#5c1d3a", "#ffd37a", "#000000"},
    {"Office2007Silver", "#dde1e6", "#2f3b48", "#ffffff", "#2f3b48", "#ffd37a", "#000000"},
    {"Office2010Black", "#4d4d4d", "#ffffff", "#f2f2f2", "#1a1a1a", "#f7cf6b", "#000000"},
    {"Office2010Blue", "#cfddee", "#1e395b", "#ffffff", "#1e395b", "#f7cf6b", "#000000"},
    {"Office2010Silver", "#e9edf1", "#3b3b3b", "#ffffff", "#3b3b3b", "#f7cf6b", "#000000"},
    {"Pumpkin", "#f3c77a", "#4a2500", "#fff6e5", "#4a2500", "#d9661f", "#ffffff"},
    {"Seven", "#e3ecf6", "#1b2a3a", "#ffffff", "#1b2a3a", "#3399ff", "#ffffff"},
    {"Sharp", "#5d6670", "#f2f2f2", "#ffffff", "#1d2125", "#ff8a00", "#000000"},
    {"Silver", "#e0e0e0", "#2b2b2b", "#ffffff", "#2b2b2b", "#7f9db9", "#ffffff"},
    {"Springtime", "#e2f0d0", "#2f4a12", "#fbfff3", "#2f4a12", "#86b94a", "#ffffff"},
    {"Stardust", "#d8d4e6", "#2e2a44", "#faf9ff", "#2e2a44", "#6e64a8", "#ffffff"},
    {"Summer2008", "#f9efc2", "#4a3b00", "#fffdf2", "#4a3b00", "#e0a800", "#000000"},
    {"Valentine", "#f6d0d6", "#5a0f1e", "#fff7f8", "#5a0f1e", "#cc2b47", "#ffffff"},
    {"Xmas2008Blue", "#b9d3ee", "#0d2d57", "#f4f9ff", "#0d2d57", "#1d5fa8", "#ffffff"},
    {"UserSkin", "#ece9d8", "#000000", "#ffffff", "#000000", "#316ac5", "#ffffff"},
};

// Brace order follows SkinColors' member order, which matches this struct's colour fields.
SkinColors colorsOf(const CarriedSkin& skin) {
    return {QColor(skin.face),     QColor(skin.faceText),  QColor(skin.base),
            QColor(skin.baseText), QColor(skin.highlight), QColor(skin.highlightText)};
}

// A vector with linear search keeps registration order. Names stay unique because RegisterSkins
// skips names already present.
struct Registry {
    std::vector<std::pair<std::string, SkinColors>> skins; // registration order
    std::string current;

    // The comparison is exact and case-sensitive. The returned pointer is invalidated by any
    // emplace_back or clear on skins.
    SkinColors* find(const std::string& name) {
        for (auto& [skinName, colors] : skins)
            if (skinName == name)
                return &colors;
        return nullptr;
    }
};

// Made on first use, never at load.
Registry& registry() {
    static Registry instance;
    return instance;
}

// Never returns, which lets Colors end without a return statement.
[[noreturn]] void fail(const std::string& utf8) {
    throw rtl::Exception(rtl::Utf8ToGbk(utf8));
}

} // namespace

// Built from the table once, whether or not the skins are currently registered.
const std::vector<std::string>& CarriedSkinNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const CarriedSkin& skin : carried)
            list.emplace_back(skin.name);
        return list;
    }();
    return names;
}

// Skipping present names makes a repeated call harmless, and it keeps colours loaded into UserSkin
// rather than restoring the built-in ones.
void RegisterSkins() {
    Registry& r = registry();
    for (const CarriedSkin& skin : carried)
        if (!r.find(skin.name))
            r.skins.emplace_back(skin.name, colorsOf(skin));
}

// Clearing current as well means ApplyCurrentSkin then does nothing, and CurrentSkin returns
// empty.
void UnregisterSkins() {
    Registry& r = registry();
    r.skins.clear();
    r.skins.shrink_to_fit();
    r.current.clear();
}

bool IsRegistered(const std::string& name) {
    return registry().find(name) != nullptr;
}

std::vector<std::string> RegisteredSkins() {
    std::vector<std::string> names;
    for (const auto& entry : registry().skins)
        names.push_back(entry.first);
    return names;
}

SkinColors Colors(const std::string& name) {
    if (const SkinColors* colors = registry().find(name))
        return *colors;
    fail("皮肤“" + name + "”未注册");
}

// QPalette(Face) derives every role from the face colour first. Only the Active and Inactive
// groups are then overridden, so Disabled keeps the derived colours. AlternateBase divides the
// base's value by 1.04, so #ffffff becomes about #f5f5f5.
QPalette Palette(const std::string& name) {
    const SkinColors c = Colors(name);
    QPalette palette(c.Face);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, c.Face);
        palette.setColor(group, QPalette::Button, c.Face);
        palette.setColor(group, QPalette::WindowText, c.FaceText);
        palette.setColor(group, QPalette::ButtonText, c.FaceText);
        palette.setColor(group, QPalette::Base, c.Base);
        palette.setColor(group, QPalette::AlternateBase, c.Base.darker(104));
        palette.setColor(group, QPalette::Text, c.BaseText);
        palette.setColor(group, QPalette::Highlight, c.Highlight);
        palette.setColor(group, QPalette::HighlightedText, c.HighlightText);
        palette.setColor(group, QPalette::ToolTipBase, c.Base);
        palette.setColor(group, QPalette::ToolTipText, c.BaseText);
    }
    return palette;
}

std::string CurrentSkin() {
    return registry().current;
}

// An empty name is accepted and means no skin.
void SetCurrentSkin(const std::string& name) {
    if (!name.empty() && !IsRegistered(name))
        fail("皮肤“" + name + "”未注册");
    registry().current = name;
}

// A null widget is ignored, but an unregistered name still throws only when a widget is given.
void ApplySkin(QWidget* widget, const std::string& name) {
    if (widget)
        widget->setPalette(Palette(name));
}

// Unlike ApplySkin, an unregistered current name is skipped silently instead of throwing.
void ApplyCurrentSkin(QWidget* widget) {
    const std::string current = CurrentSkin();
    if (widget && !current.empty() && IsRegistered(current))
        widget->setPalette(Palette(current));
}

// Changes go to a copy that is stored only at the end, so any failure leaves UserSkin as it was.
// The size is checked before reading and again on the bytes read, which covers a file that grew in
// between.
void LoadUserSkinFromFile(const rtl::AnsiString& fileName) {
    constexpr std::uintmax_t limit = 64 * 1024;
    const std::string shown = rtl::GbkToUtf8(fileName);
    SkinColors* userSkin = registry().find(UserSkinName);
    if (!userSkin)
        fail("皮肤“UserSkin”未注册，无法读取皮肤文件“" + shown + "”");
    std::error_code error;
    // The error_code overload reports a missing or unreadable file through error instead of
    // throwing.
    const auto size = std::filesystem::file_size(rtl::NativePath(fileName), error);
    if (error)
        fail("无法读取皮肤文件“" + shown + "”：" + error.message());
    if (size > limit)
        fail("皮肤文件“" + shown + "”超过 64 KiB，不予读取");
    const std::string bytes = rtl::ReadFileBytes(fileName);
    if (bytes.size() > limit)
        fail("皮肤文件“" + shown + "”超过 64 KiB，不予读取");
    const rtl::IniDocument ini(bytes);
    SkinColors colors = *userSkin;
    const std::pair<const char*, QColor*> keys[] = {
        {"Face", &colors.Face},           {"FaceText", &colors.FaceText},
        {"Base", &colors.Base},           {"BaseText", &colors.BaseText},
        {"Highlight", &colors.Highlight}, {"HighlightText", &colors.HighlightText}};
    for (const auto& [key, color] : keys) {
        rtl::AnsiString value;
        // A key absent from the [UserSkin] section keeps the colour already in the copy.
        if (!ini.Read(UserSkinName, key, value))
            continue;
        // Needs exactly '#' plus six hex digits: "#1e395b" passes, while "#fff" and "1e395b" fail.
        // The unsigned char parameter keeps GBK bytes from reaching isxdigit as negative values.
        const bool wellFormed = value.size() == 7 && value[0] == '#' &&
                                std::all_of(value.begin() + 1, value.end(),
                                            [](unsigned char ch) { return std::isxdigit(ch) != 0; });
        if (!wellFormed)
            fail("皮肤文件“" + shown + "”中 " + key + " 的颜色“" + rtl::GbkToUtf8(value) +
                 "”不是 #RRGGBB 形式");
        *color = QColor(QString::fromLatin1(value.data(), int(value.size())));
    }
    *userSkin = colors;
}

// Does nothing when UserSkin is not registered.
void ResetUserSkin() {
    if (SkinColors* userSkin = registry().find(UserSkinName))
        *userSkin = colorsOf(carried[std::size(carried) - 1]);
}

} // namespace Skins
