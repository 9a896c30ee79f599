#pragma once
// The small page designer behind the preview's edit button: select, move and resize the objects of one
// prepared page, change a memo's text and font, delete, undo.

#include "report/PageEdit.h"
#include "report/frxPreviewPages.h"

#include <QDialog>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QAction;
class QDoubleSpinBox;

namespace preview {

// Opens the designer on page `pageIndex` (0-based) of the pages. True when the user kept changes; they are
// then written back into the prepared pages, so preview, print, export and save show them. Throws
// report::EReportError when the page cannot be read.
bool EditPreparedPage(report::TfrxPreviewPages& pages, int pageIndex, QWidget* parent = nullptr);

// The font dialog the designer asks; tests answer in its place. Nothing = the user cancelled.
using FontDialogHook = std::function<std::optional<report::Font>(const report::Font& current)>;
FontDialogHook SetFontDialogHook(FontDialogHook hook);

class PageCanvas;

// The designer's window; EditPreparedPage runs it modally. Its operations are those of its buttons and
// mouse, so scripts and tests can drive it too.
class PageDesignerDialog : public QDialog {
    Q_OBJECT

public:
    PageDesignerDialog(const report::Page& page, const report::PreparedReport* report, int pageIndex,
                       int pageCount, QWidget* parent = nullptr);
    ~PageDesignerDialog() override;

    const report::Page& page() const { return m_page; }
    // The page differs from the one the designer opened on.
    bool modified() const { return !(m_page == m_original); }

    // Selectable objects (bands are not) in drawing order, with their rectangles on the sheet in layout px.
    struct Item {
        report::ObjectPath path;
        QRectF sheetRect;
    };
    const std::vector<Item>& items() const { return m_items; }
    // Selects the first object of that name; false when there is none.
    bool selectByName(const QString& name);
    void select(std::optional<report::ObjectPath> path);
    const report::ReportObject* selected() const;

    // Edits of the selected object; each one can be undone.
    void setSelectedSheetRect(const QRectF& sheetRect);
    void moveSelected(double dx, double dy);
    void setSelectedText(const QString& text);
    // Puts the keyboard into the text box when a memo is selected.
    void editSelectedText();
    void chooseFont();
    void deleteSelected();
    void undo();
    void redo();
    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }

    // Starts one undoable step; consecutive calls with the same `mergeKey` (not 0) make one step.
    void beginEdit(int mergeKey = 0);
    report::ReportObject* selectedObject();
    QWidget* canvas() const;
    // Where a point of the sheet (layout px) lies on the canvas widget.
    QPoint canvasPoint(const QPointF& sheetPx) const;

    void reject() override;

private:
    void rebuildItems();
    void afterHistoryStep();
    void applyGeometryBoxes();
    void refresh();

    const report::Page m_original;
    report::Page m_page;
    std::vector<report::Page> m_undo, m_redo;
    int m_lastMergeKey = 0;
    std::vector<Item> m_items;
    std::optional<report::ObjectPath> m_selected;
    PageCanvas* m_canvas = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLabel* m_status = nullptr;
    QDoubleSpinBox* m_geometry[4] = {}; // left, top, width, height in mm
    QAction *m_undoAction = nullptr, *m_redoAction = nullptr, *m_deleteAction = nullptr,
            *m_fontAction = nullptr;
    bool m_updatingControls = false;
};

} // namespace preview
