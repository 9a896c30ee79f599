#pragma once
// The preview window's actions as data: each one's name, text, pictogram, tooltip, keys and the report button
// that brings it. The window makes its QActions from this table and wires each to the part that does it.

#include "preview/PreviewIcons.h"

#include <QKeySequence>
#include <span>

namespace preview {

// Every action of the window.
enum class PreviewAction {
    Print,
    Load,
    Save,
    Export,
    QuickExport,
    Zoom,
    ZoomIn,
    ZoomOut,
    ActualSize,
    FitWidth,
    WholePage,
    Find,
    FindNext,
    FindPrevious,
    Outline,
    PageSetup,
    Tools,
    Thumbnails,
    CopyPage,
    CopyText,
    Edit,
    First,
    Previous,
    Next,
    Last,
    Close,
    Quit,
    GoToPage,
    FullScreen,
    Count
};

// The platform's standard key of the action (its bindings first), then up to two keys of its own.
struct ActionKeys {
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    QKeyCombination combos[2] = {};
};

struct ActionSpec {
    PreviewAction id;
    const char* name; // the QAction's object name
    const char* text; // UTF-8
    IconKind icon;
    const char* toolTip; // UTF-8; the first key is added to it
    ActionKeys keys;
    unsigned button; // the report's preview button that brings the action; 0: always there
};

// One row per action, in the order of PreviewAction.
std::span<const ActionSpec> previewActionTable();

} // namespace preview
