#pragma once
// Where a memo's characters sit on the page, for the preview's find (the matched characters highlighted)
// and text selection. The lines are laid out as the renderer lays them out, for upright plain text; a
// turned or HTML memo, or one whose text holds macros, answers with its whole box.

#include "ReportSearch.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <vector>

namespace report {

struct Page;

struct TextBox {
    QRectF rect; // on the sheet, layout px
    QString text;
};

// The memos of the page with their texts, in drawing order.
std::vector<TextBox> pageTextBoxes(const Page& page);

// The rectangles (sheet, layout px) covering the hit's matched characters, one per line.
QList<QRectF> matchRects(const Page& page, const SearchHit& hit);

} // namespace report
