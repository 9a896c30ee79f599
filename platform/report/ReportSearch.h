#pragma once
// Finding text on the pages (the preview's find) and the outline as a tree model for its navigation pane.

#include "report/ReportModel.h"

#include <QRectF>
#include <QString>
#include <memory>
#include <vector>

class QStandardItemModel;

namespace report {

class PreparedReport;

struct SearchHit {
    int page = 0; // 0-based
    QString objectName;
    QString text;        // the whole text of the object
    QRectF rect;         // object rectangle on the sheet, layout px
    int matchStart = -1; // the first match in `text`, in UTF-16 units
    int matchLength = 0;
};

struct SearchOptions {
    bool caseSensitive = false;
    int fromPage = 0;
    int maxHits = -1; // -1: every hit
    int toPage = -1;  // one past the last page searched; -1: to the end
};

// Memos (and barcodes, by their data) whose text contains `needle`, in page and drawing order.
std::vector<SearchHit> findText(const PreparedReport& report, const QString& needle,
                                const SearchOptions& options = {});

// Roles of the outline model's items beyond the display text.
enum OutlineRoles { OutlinePageRole = 0x0100 + 1, OutlineTopRole };

// The outline as a tree; each item carries its 0-based page and its top in OutlinePageRole/OutlineTopRole.
std::unique_ptr<QStandardItemModel> outlineModel(const PreparedReport& report);

} // namespace report
