#pragma once
// Where a memo's characters sit on the page, for the preview's find (the matched characters highlighted)
// and text selection. The lines are laid out as the renderer lays them out, for upright plain text; a
// turned or HTML memo answers with its whole box. A memo's text is the one it draws, macros filled in.

#include "report/ReportSearch.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <utility>
#include <vector>

namespace report {

struct Page;

struct TextBox {
    QRectF rect; // on the sheet, layout px
    QString text;
    // Each character's box on the sheet, one for each UTF-16 unit of the text (both halves of a character
    // beyond the basic plane have its box); a null rect for a line break or a character laid out beyond the
    // memo's box. Empty when the characters are not laid out (a turned or HTML memo, one with macros, a long
    // text, the memos of a page past its share of characters): the memo is then selected whole.
    std::vector<QRectF> chars;
};

// The memos of the page with the texts they draw, in drawing order; totalPages fills the page-count macro.
std::vector<TextBox> pageTextBoxes(const Page& page, int totalPages);

// The cursor position (0 to the text's length) nearest a sheet point: on the line nearest the point, before
// the first character whose middle lies right of it. For a memo not laid out: 0 left of its middle, the
// text's length right of it.
qsizetype cursorAt(const TextBox& box, QPointF at);
// The character nearest a sheet point, on the line nearest it; -1 for a memo not laid out.
qsizetype charAt(const TextBox& box, QPointF at);
// The word around the character at `index` as [begin, end): a run of CJK characters, or of letters, digits
// and underscores; any other character is a word of its own.
std::pair<qsizetype, qsizetype> wordAround(const QString& text, qsizetype index);
// The rectangles covering the characters [from, to) of the box, one per line; the whole box for a memo
// not laid out.
QList<QRectF> rangeRects(const TextBox& box, qsizetype from, qsizetype to);

// The rectangles (sheet, layout px) covering the hit's matched characters, one per line.
QList<QRectF> matchRects(const Page& page, const SearchHit& hit, int totalPages);

} // namespace report
