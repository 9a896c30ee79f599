#pragma once
// What the viewer remembers between runs (QSettings, the user's own scope): the last files opened, the
// zoom the user chose last, and per file the zoom and the page shown. Tests point QSettings at a folder
// of their own.

#include "preview/ZoomMode.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace preview {

struct ViewState {
    ZoomMode mode = ZoomMode::WholePage;
    double zoom = 1; // for ZoomMode::Factor
    int page = 0;    // 0-based
};

inline constexpr int kMaxRecentFiles = 10;

// The files opened last, newest first, only those that still exist.
QStringList recentFiles();
// Puts the file at the head of the list.
void addRecentFile(const QString& file);

// How the file was last shown, if it was.
std::optional<ViewState> rememberedView(const QString& file);
// How any file was last shown: the user's last choice of zoom (page 0).
std::optional<ViewState> lastZoomChoice();
void rememberView(const QString& file, const ViewState& state);

} // namespace preview
