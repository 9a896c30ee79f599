#pragma once
// Draws finished pages with QPainter at any resolution: screen, image exports, PDF and printers all go
// through renderPage, so what the preview shows is what prints.

#include "report/PreparedReport.h"
#include "report/ReportModel.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <vector>

class QPainter;

namespace report {

enum class RenderTarget { Preview, Export, Print };

struct RenderContext {
    const PreparedReport* report = nullptr; // source of cached pictures; may be null
    int totalPages = 1;                     // for [TOTALPAGES#]
    QString copyName;                       // for [COPYNAME#]
    RenderTarget target = RenderTarget::Preview;
    // When set, what could not be drawn is added here instead of noted in the report, and the report is
    // only read: a drawing made on another thread leaves the report (not thread-safe) to its own thread,
    // which notes the problems afterwards. Pictures of the report's picture cache need the report's own
    // thread.
    std::vector<ReadProblem>* problems = nullptr;
};

// Draws the page with the painter's current transform taken as layout pixels, (0, 0) being the top-left
// corner of the sheet. The transform may scale and translate; barcodes snap to whole device pixels.
void renderPage(QPainter& painter, const Page& page, const RenderContext& context);

// Size of the page in pixels at `dpi`.
QSize pageSizeAt(const Page& page, double dpi);
// The page drawn on a white image at `dpi` (the image carries the resolution).
QImage renderPageImage(const Page& page, double dpi, const RenderContext& context,
                       QImage::Format format = QImage::Format_RGB32);

// A colour of the file (TColor), invalid for clNone and clDefault.
QColor toQColor(int32_t color);
// The font to draw with: the file's family first, metric-compatible and CJK fallbacks after it.
QFont toQFont(const Font& font);
// Fills the display-time macros the format leaves to the viewer.
QString expandMacros(const QString& text, const RenderContext& context);
// The text a memo draws: its own, with the display-time macros filled where it takes expressions. Find,
// selection and copy read this, so that they work on what the page shows.
QString drawnText(const ReportObject& memo, const RenderContext& context);

} // namespace report
