#pragma once
// The skins the package carries: 31 named looks and "UserSkin", whose colours can be replaced from a file.
// They are registered when the skins unit is initialised and removed when it is finalised; forms of the
// package take the current skin when they are made.

#include "rtl/QuorlExport.h"
#include "rtl/RtlTypes.h"

#include <QColor>
#include <QPalette>

#include <string>
#include <vector>

class QWidget;

namespace Skins {

// The colours a skin gives a form.
struct QUORL_API SkinColors {
    QColor Face;          // forms and buttons (button face)
    QColor FaceText;      // captions and labels on the face
    QColor Base;          // edit, list and grid backgrounds
    QColor BaseText;      // text in them
    QColor Highlight;     // selection
    QColor HighlightText; // selected text
};

inline constexpr const char* UserSkinName = "UserSkin";

// Every skin name the package carries, in the order it registers them; "UserSkin" last.
QUORL_API const std::vector<std::string>& CarriedSkinNames();

// Registers every carried skin (the skins unit's initialisation); UserSkin starts from its built-in colours.
QUORL_API void RegisterSkins();
// Removes them and forgets the current skin (the skins unit's finalisation).
QUORL_API void UnregisterSkins();
QUORL_API bool IsRegistered(const std::string& name);
// The registered names, in registration order.
QUORL_API std::vector<std::string> RegisteredSkins();

// The colours of a registered skin; rtl::Exception when it is not registered.
QUORL_API SkinColors Colors(const std::string& name);
QUORL_API QPalette Palette(const std::string& name);

// The skin new forms take; empty for none (the platform's own look).
QUORL_API std::string CurrentSkin();
// rtl::Exception when the name is not empty and not registered.
QUORL_API void SetCurrentSkin(const std::string& name);
// Gives the widget the current skin's palette; does nothing when there is none.
QUORL_API void ApplyCurrentSkin(QWidget* widget);
QUORL_API void ApplySkin(QWidget* widget, const std::string& name);

// Replaces UserSkin's colours from an INI file (GBK file name): section [UserSkin], keys Face, FaceText,
// Base, BaseText, Highlight, HighlightText, each "#RRGGBB"; a missing key keeps its colour. A file that
// cannot be read, is larger than 64 KiB or holds a colour that is not "#RRGGBB" raises rtl::Exception
// naming the file, and leaves the skin unchanged. UserSkin must be registered.
QUORL_API void LoadUserSkinFromFile(const rtl::AnsiString& fileName);
// Back to UserSkin's built-in colours.
QUORL_API void ResetUserSkin();

} // namespace Skins
