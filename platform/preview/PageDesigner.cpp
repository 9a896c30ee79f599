/*
 * Runs a modal editor for one prepared page. The dialog keeps a working copy of the page, a
 * history of whole-page snapshots and the path of the selected object. The canvas draws that copy
 * through the report renderer and turns mouse and key input into the dialog's edit calls. An edit
 * calls beginEdit, which snapshots the page first, then changes the copy through the report's
 * page-edit functions, rebuilds the flat list of object rectangles and refreshes the text box,
 * geometry fields and actions. EditPreparedPage opens the dialog on one page and writes the copy
 * back only when it is accepted with a change.
 */
#include "preview/PageDesigner.h"

#include "report/ReportRenderer.h"
#include "rtl/Hooks.h"
#include "vcl/Handlers.h"
#include "vcl/QtDialogs.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace preview {

using report::kPxPerMm;
using report::ObjectPath;
using report::Page;
using report::ReportObject;

namespace {

// Whole-page snapshots kept for undo. beginEdit drops the oldest snapshot when a push makes 101,
// so at most 100 steps can be undone.
constexpr std::size_t kUndoDepth = 100;

// Enter in a position field applies that field and stays in it; the dialog's OK would otherwise take the
// key and close the designer.
class EnterAppliesField : public QObject {
public:
    using QObject::QObject;
    // Installed on the four geometry spin boxes. On Return or Enter it makes the box parse its
    // typed text now, which commits the value and, when the value changed, emits valueChanged and
    // so applies the field. It then selects the text for the next entry and returns true, so the
    // key never reaches the dialog's default button.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QAbstractSpinBox*>(watched);
        if (!box || event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        box->interpretText();
        box->selectAll();
        return true;
    }
};
// The smallest width or height that a drag, a Shift+arrow or setSelectedSheetRect may give an
// object, so a resize can neither flip nor collapse a rectangle.
constexpr double kMinSide = 2;    // layout px
// Side of a handle square. Hit tests widen it by 2 px on each side, which gives an 11 px grab area
// at any zoom.
constexpr int kHandle = 7;        // screen px
constexpr int kCanvasBorder = 24; // screen px around the sheet
// Merge key for typing in the text box. Consecutive setSelectedText calls share it, so a run of
// keystrokes is one undo step until another edit or a change of selection resets m_lastMergeKey.
constexpr int kMergeText = 1;
constexpr double kMinZoom = 0.25, kMaxZoom = 8;

// The function-local static holds the hook installed by SetFontDialogHook. While it is empty,
// chooseFont falls back to the Qt font dialog.
FontDialogHook& fontHook() {
    static FontDialogHook hook;
    return hook;
}

// Starts the Qt font dialog on the current font and maps the answer onto a copy, so fields the
// dialog does not cover stay as they were. The height is stored negative, in pixels at 96 dpi: 9
// pt gives -lround(9*96/72) = -12. A point size that is not positive falls back to 9 pt. The style
// bits are 1 bold, 2 italic, 4 underline and 8 strike-out.
std::optional<report::Font> qtFontDialog(const report::Font& current, QWidget* parent) {
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, report::toQFont(current), parent, QStringLiteral("字体"));
    if (!ok)
        return std::nullopt;
    report::Font font = current;
    font.name = chosen.family();
    double points = chosen.pointSizeF() > 0 ? chosen.pointSizeF() : 9;
    font.height = -int(std::lround(points * 96.0 / 72.0));
    font.style = (chosen.bold() ? 1 : 0) | (chosen.italic() ? 2 : 0) | (chosen.underline() ? 4 : 0) |
                 (chosen.strikeOut() ? 8 : 0);
    return font;
}

} // namespace

// Swaps in the new hook and returns the previous one, so a caller can put it back. An empty
// function brings back the Qt dialog.
FontDialogHook SetFontDialogHook(FontDialogHook hook) {
    return std::exchange(fontHook(), std::move(hook));
}

// The sheet drawn by the renderer, with the objects' outlines, the selection and its handles; the mouse
// selects, moves and resizes.
class PageCanvas : public QWidget {
public:
    // The render context holds the prepared report and a page total of at least 1, even when
    // pageCount is 0. The starting zoom makes the sheet about 820 screen px wide: a 200 px label
    // opens at 4.1, and the factor is clamped to 0.25..8.
    PageCanvas(PageDesignerDialog& designer, const report::PreparedReport* report, int pageCount)
        : QWidget(nullptr), m_designer(designer) {
        m_context.report = report;
        m_context.totalPages = std::max(1, pageCount);
        const Page& page = designer.page();
        // Labels are small: show them large enough to grip; a big sheet fills the width and scrolls.
        setZoom(std::clamp(820.0 / std::max(1.0, page.widthPx()), kMinZoom, kMaxZoom));
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
    }

    double zoom() const { return m_zoom; }
    // Clamps the factor, then sizes the widget to the zoomed sheet plus a 24 px border on each
    // side; the scroll area takes its range from this size. For example, a 400x300 px page at zoom
    // 2 gives an 848x648 widget.
    void setZoom(double zoom) {
        m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
        const Page& page = m_designer.page();
        setFixedSize(int(page.widthPx() * m_zoom) + 2 * kCanvasBorder,
                     int(page.heightPx() * m_zoom) + 2 * kCanvasBorder);
        update();
    }

    // Converts sheet layout px to widget coordinates by scaling with the zoom, then shifting by
    // the border. toSheet is the exact inverse, which the drag code uses to turn mouse moves into
    // sheet deltas.
    QPointF toScreen(const QPointF& sheet) const {
        return sheet * m_zoom + QPointF(kCanvasBorder, kCanvasBorder);
    }
    QPointF toSheet(const QPointF& screen) const {
        return (screen - QPointF(kCanvasBorder, kCanvasBorder)) / m_zoom;
    }
    QRectF toScreen(const QRectF& sheet) const {
        return QRectF(toScreen(sheet.topLeft()), sheet.size() * m_zoom);
    }

protected:
    // Paints the renderer's output in sheet coordinates, under a painter that is translated,
    // scaled and clipped to the page. It then goes back to widget coordinates for the dotted
    // outline of every item and, for the selection, a dashed frame and eight handles that keep
    // their screen size at any zoom.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        const Page& page = m_designer.page();
        QRectF sheet = toScreen(QRectF(0, 0, page.widthPx(), page.heightPx()));
        p.fillRect(sheet, Qt::white);
        p.save();
        p.translate(kCanvasBorder, kCanvasBorder);
        p.scale(m_zoom, m_zoom);
        p.setClipRect(QRectF(0, 0, page.widthPx(), page.heightPx()));
        report::renderPage(p, page, m_context);
        p.restore();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(0x40, 0x80, 0xC0, 110), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        for (const auto& item : m_designer.items())
            p.drawRect(toScreen(item.sheetRect));
        if (auto rect = selectedRect()) {
            p.setPen(QPen(QColor(0x1E, 0x64, 0xD2), 1, Qt::DashLine));
            p.drawRect(*rect);
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(QColor(0x1E, 0x64, 0xD2));
            for (const QRectF& handle : handles(*rect))
                p.drawRect(handle);
        }
    }

    // A press first tests the selection's handles; when several contain the point, the last one
    // wins. Otherwise items are hit-tested from the back of the list, which is drawing order, so
    // the topmost object is picked, and a press on empty sheet clears the selection. The rectangle
    // at press time is kept, so each move is computed from it instead of adding up small steps.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton)
            return;
        setFocus();
        m_pressSheet = toSheet(event->position());
        m_dragStarted = false;
        m_handle = -1;
        if (auto rect = selectedRect()) {
            auto hs = handles(*rect);
            for (int i = 0; i < int(hs.size()); ++i)
                if (hs[std::size_t(i)].adjusted(-2, -2, 2, 2).contains(event->position()))
                    m_handle = i;
        }
        if (m_handle < 0) {
            const auto& items = m_designer.items();
            std::optional<ObjectPath> hit;
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                if (it->sheetRect.contains(m_pressSheet)) {
                    hit = it->path;
                    break;
                }
            m_designer.select(hit);
        }
        // A drag is armed only when something is selected after the press.
        m_dragging = bool(selectedRect());
        if (m_dragging)
            m_startRect = currentSheetRect();
    }

    // Without a left-button drag, only the cursor follows the handle under the mouse. A drag
    // starts once the pointer has moved 2 screen px. beginEdit is called at that moment only, so a
    // whole drag is one undo step and a plain click leaves no history.
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
            updateCursor(event->position());
            return;
        }
        QPointF delta = toSheet(event->position()) - m_pressSheet;
        if (!m_dragStarted && std::hypot(delta.x(), delta.y()) * m_zoom < 2)
            return;
        if (!m_dragStarted)
            m_designer.beginEdit();
        m_dragStarted = true;
        QRectF r = m_startRect;
        if (m_handle < 0) {
            r.translate(delta);
        } else {
            // Handles 0..7 clockwise from the top-left corner.
            const bool left = m_handle == 0 || m_handle == 6 || m_handle == 7;
            const bool right = m_handle == 2 || m_handle == 3 || m_handle == 4;
            const bool top = m_handle == 0 || m_handle == 1 || m_handle == 2;
            const bool bottom = m_handle == 4 || m_handle == 5 || m_handle == 6;
            if (left)
                r.setLeft(std::min(r.left() + delta.x(), r.right() - kMinSide));
            if (right)
                r.setRight(std::max(r.right() + delta.x(), r.left() + kMinSide));
            if (top)
                r.setTop(std::min(r.top() + delta.y(), r.bottom() - kMinSide));
            if (bottom)
                r.setBottom(std::max(r.bottom() + delta.y(), r.top() + kMinSide));
        }
        // Runs on every move without another snapshot, because beginEdit was called once when the
        // drag started.
        m_designer.setSelectedSheetRect(r);
    }

    void mouseReleaseEvent(QMouseEvent*) override { m_dragging = false; }

    // A double click on a memo goes to its text, as in any drawing program.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton)
            m_designer.editSelectedText();
    }

    // Arrows nudge the selection by a quarter millimetre, or 0.1 mm with Ctrl. Shift turns the
    // nudge into a change of width or height, where Left and Up shrink, never below kMinSide. Each
    // press is a separate undo step, since beginEdit gets no merge key. Other keys go on to
    // QWidget's handler.
    void keyPressEvent(QKeyEvent* event) override {
        double step = (event->modifiers() & Qt::ControlModifier) ? 0.1 * kPxPerMm : kPxPerMm / 4;
        double dx = 0, dy = 0;
        switch (event->key()) {
        case Qt::Key_Left:
            dx = -step;
            break;
        case Qt::Key_Right:
            dx = step;
            break;
        case Qt::Key_Up:
            dy = -step;
            break;
        case Qt::Key_Down:
            dy = step;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
        }
        // Tested after the switch, so arrow keys are accepted and go no further even when nothing
        // is selected.
        if (!m_designer.selected())
            return;
        if (event->modifiers() & Qt::ShiftModifier) {
            QRectF r = currentSheetRect();
            r.setWidth(std::max(kMinSide, r.width() + dx));
            r.setHeight(std::max(kMinSide, r.height() + dy));
            m_designer.beginEdit();
            m_designer.setSelectedSheetRect(r);
        } else {
            m_designer.moveSelected(dx, dy);
        }
    }

private:
    // Finds the selected object's rectangle by comparing the address each item's path leads to
    // with the selected object. Returns an empty rectangle when no item matches.
    QRectF currentSheetRect() const {
        for (const auto& item : m_designer.items())
            if (m_designer.selected() &&
                report::objectAt(m_designer.page(), item.path) == m_designer.selected())
                return item.sheetRect;
        return {};
    }
    std::optional<QRectF> selectedRect() const {
        if (!m_designer.selected())
            return std::nullopt;
        return toScreen(currentSheetRect());
    }
    // Eight handle squares centred on the corners and edge midpoints, clockwise from the top-left.
    // The left/right/top/bottom tests in mouseMoveEvent and the cursor table in updateCursor rely
    // on this order.
    static std::vector<QRectF> handles(const QRectF& r) {
        std::vector<QPointF> at = {r.topLeft(),     QPointF(r.center().x(), r.top()),
                                   r.topRight(),    QPointF(r.right(), r.center().y()),
                                   r.bottomRight(), QPointF(r.center().x(), r.bottom()),
                                   r.bottomLeft(),  QPointF(r.left(), r.center().y())};
        std::vector<QRectF> out;
        for (const QPointF& c : at)
            out.emplace_back(c.x() - kHandle / 2.0, c.y() - kHandle / 2.0, kHandle, kHandle);
        return out;
    }
    // The cursor table follows the same clockwise order: diagonal arrows at the corners, vertical
    // arrows at the top and bottom middles, horizontal arrows at the sides. Inside the frame the
    // move cursor shows, and elsewhere the cursor is unset.
    void updateCursor(const QPointF& pos) {
        static const Qt::CursorShape shapes[] = {
            Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
            Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
        if (auto rect = selectedRect()) {
            auto hs = handles(*rect);
            for (std::size_t i = 0; i < hs.size(); ++i)
                if (hs[i].adjusted(-2, -2, 2, 2).contains(pos)) {
                    setCursor(shapes[i]);
                    return;
                }
            if (rect->contains(pos)) {
                setCursor(Qt::SizeAllCursor);
                return;
            }
        }
        unsetCursor();
    }

    PageDesignerDialog& m_designer;
    report::RenderContext m_context;
    double m_zoom = 1;
    bool m_dragging = false, m_dragStarted = false;
    int m_handle = -1;
    QPointF m_pressSheet;
    QRectF m_startRect;
};

// Builds the toolbar, the canvas in a scroll area, the text box and the four geometry fields. The
// item list is built before the canvas is made. refresh runs last, once every control it touches
// exists.
PageDesignerDialog::PageDesignerDialog(const Page& page, const report::PreparedReport* report, int pageIndex,
                                       int pageCount, QWidget* parent)
    : QDialog(parent), m_original(page), m_page(page) {
    setWindowTitle(QStringLiteral("编辑页面 - 第 %1 页").arg(pageIndex + 1));
    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Every handler runs through RunHandler, so no error reaches Qt's event loop.
    auto guard = [](auto fn) { return [fn] { vcl::RunHandler(fn); }; };
    m_undoAction = toolbar->addAction(QStringLiteral("撤销"), this, guard([this] { undo(); }));
    m_undoAction->setShortcut(QKeySequence::Undo);
    m_redoAction = toolbar->addAction(QStringLiteral("重做"), this, guard([this] { redo(); }));
    m_redoAction->setShortcut(QKeySequence::Redo);
    m_deleteAction = toolbar->addAction(QStringLiteral("删除"), this, guard([this] { deleteSelected(); }));
    m_deleteAction->setShortcut(QKeySequence::Delete);
    m_fontAction = toolbar->addAction(QStringLiteral("字体..."), this, guard([this] { chooseFont(); }));
    toolbar->addSeparator();
    toolbar
        ->addAction(QStringLiteral("放大"), this,
                    guard([this] { m_canvas->setZoom(m_canvas->zoom() * 1.25); }))
        ->setShortcut(QKeySequence::ZoomIn);
    toolbar
        ->addAction(QStringLiteral("缩小"), this,
                    guard([this] { m_canvas->setZoom(m_canvas->zoom() / 1.25); }))
        ->setShortcut(QKeySequence::ZoomOut);

    rebuildItems();
    m_canvas = new PageCanvas(*this, report, pageCount);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_canvas);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setBackgroundRole(QPalette::Dark);

    m_text = new QPlainTextEdit(this);
    m_text->setPlaceholderText(QStringLiteral("选中一个文本对象后在此修改其内容"));
    m_text->setMaximumHeight(90);
    // Typing goes through setSelectedText. refresh raises m_updatingControls while it writes the
    // box, so its own writes are not taken as edits.
    connect(m_text, &QPlainTextEdit::textChanged, this, guard([this] {
                if (!m_updatingControls)
                    setSelectedText(m_text->toPlainText());
            }));
    m_status = new QLabel(this);
    auto* geometryRow = new QHBoxLayout;
    geometryRow->addWidget(m_status, 1);
    const QString captions[4] = {QStringLiteral("左"), QStringLiteral("上"), QStringLiteral("宽"),
                                 QStringLiteral("高")};
    auto* enterApplies = new EnterAppliesField(this);
    // Left and top may be negative, which places an object left of or above the printable area.
    // Width and height start at 0.1 mm. Keyboard tracking is off, so a value is applied when it is
    // committed rather than at each digit.
    for (int i = 0; i < 4; ++i) {
        auto* box = new QDoubleSpinBox(this);
        box->setDecimals(2);
        box->setRange(i < 2 ? -10000 : 0.1, 10000);
        box->setSingleStep(0.1);
        box->setSuffix(QStringLiteral(" 毫米"));
        box->setKeyboardTracking(false);
        m_geometry[i] = box;
        box->installEventFilter(enterApplies);
        geometryRow->addWidget(new QLabel(captions[i], this));
        geometryRow->addWidget(box);
        connect(box, &QDoubleSpinBox::valueChanged, this, guard([this] {
                    if (!m_updatingControls)
                        applyGeometryBoxes();
                }));
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(toolbar);
    layout->addWidget(scroll, 1);
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(new QLabel(QStringLiteral("文本："), this), 0, Qt::AlignTop);
    textRow->addWidget(m_text, 1);
    layout->addLayout(textRow);
    layout->addLayout(geometryRow);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    // Opens large enough for the canvas plus room for the controls, and at least 640 px wide, but
    // no larger than 90% of the primary screen's free area; the scroll area takes up the rest.
    QSize wanted(std::max(640, m_canvas->width() + 60), m_canvas->height() + 240);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(wanted);
    refresh();
}

PageDesignerDialog::~PageDesignerDialog() = default;

QWidget* PageDesignerDialog::canvas() const {
    return m_canvas;
}

QPoint PageDesignerDialog::canvasPoint(const QPointF& sheetPx) const {
    return m_canvas->toScreen(sheetPx).toPoint();
}

// Flattens the object tree into m_items in pre-order, which is drawing order. Each stack entry
// holds a child list, the next index to visit and its parent's sheet origin, so positions add up:
// a memo at (5,5) in a band at (0,40), on a page with a 10 mm left margin, lands at x =
// 10*kPxPerMm + 5. Bands are walked into but not listed, so their children can be selected and the
// band cannot. path holds one index for each stack entry above the root.
void PageDesignerDialog::rebuildItems() {
    m_items.clear();
    // Iterative walk so deep nesting in a damaged file cannot exhaust the stack.
    struct Pending {
        const std::vector<ReportObject>* list;
        std::size_t next;
        QPointF origin;
    };
    std::vector<Pending> stack{
        {&m_page.objects, 0, QPointF(m_page.leftMargin * kPxPerMm, m_page.topMargin * kPxPerMm)}};
    ObjectPath path;
    while (!stack.empty()) {
        Pending& top = stack.back();
        if (top.next >= top.list->size()) {
            stack.pop_back();
            if (!path.empty())
                path.pop_back();
            continue;
        }
        std::size_t index = top.next++;
        const ReportObject& o = (*top.list)[index];
        QPointF at = top.origin + QPointF(o.left, o.top);
        path.push_back(index);
        if (o.kind != report::ObjectKind::Band)
            m_items.push_back({path, QRectF(at, QSizeF(o.width, o.height))});
        stack.push_back({&o.children, 0, at});
    }
}

bool PageDesignerDialog::selectByName(const QString& name) {
    for (const auto& item : m_items)
        if (report::objectAt(m_page, item.path)->name == name) {
            select(item.path);
            return true;
        }
    return false;
}

// A path that no longer leads to an object is dropped. Any change of selection resets the merge
// key, so typing into another memo starts a new undo step.
void PageDesignerDialog::select(std::optional<ObjectPath> path) {
    if (path && !report::objectAt(m_page, *path))
        path.reset();
    if (path != m_selected)
        m_lastMergeKey = 0;
    m_selected = std::move(path);
    refresh();
}

const ReportObject* PageDesignerDialog::selected() const {
    return m_selected ? report::objectAt(m_page, *m_selected) : nullptr;
}

ReportObject* PageDesignerDialog::selectedObject() {
    return m_selected ? report::objectAt(m_page, *m_selected) : nullptr;
}

// Snapshots the page before a change and clears redo, because a new edit starts a new branch of
// history. A call with the same non-zero key as the last call is skipped, so the earlier snapshot
// covers the whole run.
void PageDesignerDialog::beginEdit(int mergeKey) {
    if (mergeKey != 0 && mergeKey == m_lastMergeKey)
        return;
    m_lastMergeKey = mergeKey;
    m_undo.push_back(m_page);
    if (m_undo.size() > kUndoDepth)
        m_undo.erase(m_undo.begin());
    m_redo.clear();
}

// Takes a rectangle in sheet px and stores it relative to the object's parent. The parent's origin
// is the item's old sheet position minus the object's own offset: an old sheet left of 150 with an
// object left of 50 gives an origin of 100, so a new sheet left of 160 is stored as 60. The
// rectangle is normalised and grown to kMinSide. The items are rebuilt because the object's
// children move with it. Callers take the undo snapshot first.
void PageDesignerDialog::setSelectedSheetRect(const QRectF& sheetRect) {
    ReportObject* object = selectedObject();
    if (!object)
        return;
    QPointF oldAt;
    for (const auto& item : m_items)
        if (item.path == *m_selected)
            oldAt = item.sheetRect.topLeft();
    QPointF parentOrigin = oldAt - QPointF(object->left, object->top);
    QRectF normal = sheetRect.normalized();
    normal.setWidth(std::max(kMinSide, normal.width()));
    normal.setHeight(std::max(kMinSide, normal.height()));
    report::setObjectBounds(*object, QRectF(normal.topLeft() - parentOrigin, normal.size()));
    m_lastMergeKey = 0;
    rebuildItems();
    refresh();
}

// Moves by the given sheet px as one undo step. Nothing happens when the selection is not among
// the items.
void PageDesignerDialog::moveSelected(double dx, double dy) {
    if (!selected())
        return;
    for (const auto& item : m_items)
        if (item.path == *m_selected) {
            QRectF r = item.sheetRect.translated(dx, dy);
            beginEdit();
            setSelectedSheetRect(r);
            return;
        }
}

// Only memos take text. An unchanged text makes no step, so refresh writing back the same text
// adds no history. The key is set again after the edit, so the next keystroke merges into this
// step. Only the canvas is repainted; the items and the other controls are left as they are.
void PageDesignerDialog::setSelectedText(const QString& text) {
    ReportObject* object = selectedObject();
    if (!object || object->kind != report::ObjectKind::Memo || object->text == text)
        return;
    beginEdit(kMergeText);
    report::setObjectText(*selectedObject(), text);
    m_lastMergeKey = kMergeText;
    m_canvas->update();
}

// The fields hold millimetres from the printable area's corner, so the margins are added back: a
// left of 5 mm on a 10 mm margin gives a sheet x of 15*kPxPerMm.
void PageDesignerDialog::applyGeometryBoxes() {
    if (!selected())
        return;
    QRectF r(m_page.leftMargin * kPxPerMm + m_geometry[0]->value() * kPxPerMm,
             m_page.topMargin * kPxPerMm + m_geometry[1]->value() * kPxPerMm,
             m_geometry[2]->value() * kPxPerMm, m_geometry[3]->value() * kPxPerMm);
    beginEdit();
    setSelectedSheetRect(r);
}

void PageDesignerDialog::editSelectedText() {
    if (!m_text->isEnabled())
        return;
    m_text->setFocus();
    m_text->selectAll();
}

// A hook, when one is set, answers instead of the dialog. Cancel, or choosing the same font, makes
// no undo step.
void PageDesignerDialog::chooseFont() {
    const ReportObject* object = selected();
    if (!object || object->kind != report::ObjectKind::Memo)
        return;
    std::optional<report::Font> font =
        fontHook() ? fontHook()(object->font) : qtFontDialog(object->font, this);
    if (!font || *font == object->font)
        return;
    beginEdit();
    report::setObjectFont(*selectedObject(), *font);
    refresh();
}

// Removes the object together with its children and clears the selection, since the stored path no
// longer names that object.
void PageDesignerDialog::deleteSelected() {
    if (!selected())
        return;
    beginEdit();
    report::removeObject(m_page, *m_selected);
    m_selected.reset();
    rebuildItems();
    refresh();
}

// The current page moves onto the redo stack and the last snapshot becomes current; redo does the
// reverse. These pushes bypass beginEdit, so they neither trim the history to 100 nor clear the
// other stack.
void PageDesignerDialog::undo() {
    if (m_undo.empty())
        return;
    m_redo.push_back(std::move(m_page));
    m_page = std::move(m_undo.back());
    m_undo.pop_back();
    afterHistoryStep();
}

void PageDesignerDialog::redo() {
    if (m_redo.empty())
        return;
    m_undo.push_back(std::move(m_page));
    m_page = std::move(m_redo.back());
    m_redo.pop_back();
    afterHistoryStep();
}

// Rebuilds the items for the restored page and drops a selection whose path no longer leads to an
// object. The merge key is reset, so the next typing starts a new step.
void PageDesignerDialog::afterHistoryStep() {
    m_lastMergeKey = 0;
    rebuildItems();
    if (m_selected && !report::objectAt(m_page, *m_selected))
        m_selected.reset();
    refresh();
}

// Cancel, Escape or closing the window asks before throwing away a modified page. Only a Yes
// answer closes it, and No is the default button.
void PageDesignerDialog::reject() {
    if (modified() && rtl::ShowMessageBox(vcl::FromQString(QStringLiteral("放弃对本页所做的修改吗？")),
                                          vcl::FromQString(windowTitle()), rtl::MsgIcon::Question,
                                          rtl::mbYes | rtl::mbNo | rtl::mbDefaultNo) != rtl::mrYes)
        return;
    QDialog::reject();
}

// Syncs every control from the model. m_updatingControls is raised around the programmatic writes
// to the text box and the spin boxes, so their change signals do not come back as edits. The text
// box is rewritten only when its text differs, so the cursor stays where it is while the user
// types.
void PageDesignerDialog::refresh() {
    const ReportObject* object = selected();
    const bool memo = object && object->kind == report::ObjectKind::Memo;
    {
        m_updatingControls = true;
        if (!memo || m_text->toPlainText() != object->text)
            m_text->setPlainText(memo ? object->text : QString());
        m_updatingControls = false;
    }
    m_text->setEnabled(memo);
    m_fontAction->setEnabled(memo);
    m_deleteAction->setEnabled(object != nullptr);
    m_undoAction->setEnabled(canUndo());
    m_redoAction->setEnabled(canRedo());
    // Positions in millimetres from the printable area's top-left corner, as label layouts are measured.
    QRectF r;
    if (object)
        for (const auto& item : m_items)
            if (item.path == *m_selected)
                r = item.sheetRect;
    const double values[4] = {(r.left() - m_page.leftMargin * kPxPerMm) / kPxPerMm,
                              (r.top() - m_page.topMargin * kPxPerMm) / kPxPerMm, r.width() / kPxPerMm,
                              r.height() / kPxPerMm};
    // With nothing selected, each box is set to its minimum and then cleared, so it shows blank.
    m_updatingControls = true;
    for (int i = 0; i < 4; ++i) {
        m_geometry[i]->setEnabled(object != nullptr);
        m_geometry[i]->setValue(object ? values[i] : m_geometry[i]->minimum());
        if (!object)
            m_geometry[i]->clear();
    }
    m_updatingControls = false;
    m_status->setText(object ? (object->name.isEmpty() ? object->className : object->name)
                             : QStringLiteral("单击选择对象；拖动移动，拖动控制点改变大小；方向键微调"));
    if (m_canvas)
        m_canvas->update();
}

// Returns false without opening the dialog when there is no report or the index is out of range.
// The dialog works on a copy of the page. The copy replaces the page in the prepared report only
// when OK is pressed and modified() reports a difference.
bool EditPreparedPage(report::TfrxPreviewPages& pages, int pageIndex, QWidget* parent) {
    const std::shared_ptr<report::PreparedReport>& prepared = pages.Report();
    if (!prepared || pageIndex < 0 || pageIndex >= prepared->pageCount())
        return false;
    std::shared_ptr<const Page> page = prepared->page(pageIndex);
    PageDesignerDialog designer(*page, prepared.get(), pageIndex, prepared->pageCount(), parent);
    if (designer.exec() != QDialog::Accepted || !designer.modified())
        return false;
    prepared->replacePage(pageIndex, designer.page());
    return true;
}

} // namespace preview
