/*
 * Draws the preview's pictograms with QPainter on a 32 x 32 grid and serves them as QIcons. Each
 * IconKind has a drawer in kDrawers, indexed by the kind's value; draw sets the ink pen and calls
 * it, and paintPictogram scales the grid to the target rectangle. PictogramEngine returns pixmaps
 * from a process-wide cache keyed by kind, size and mode. It fills a miss from pictures
 * PreparedIcons drew ahead on another thread, or draws the picture on the spot.
 * useDrawnToolbarOverflowIcons installs a proxy style so the toolbar's overflow button shows the
 * drawn chevrons.
 */
#include "preview/PreviewIcons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <cmath>
#include <iterator>
#include <vector>

namespace preview {

namespace {

const QColor kInk(0x3A, 0x46, 0x54);
const QColor kAccent(0x1F, 0x74, 0xC8);

// A sheet of paper with a folded corner, the base of several pictograms.
void sheet(QPainter& p, QRectF r) {
    // The top-right corner is cut 6 units across and 6 down. On the 14 x 10 sheet at (9,3), the
    // cut runs from (17,3) to (23,9).
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - 6, r.top());
    path.lineTo(r.right(), r.top() + 6);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(path);
}

// The handle starts at 0.72 of the radius along each axis, near the rim at 45 degrees, and ends at
// 1.9. With radius 9 at (13,13) it runs from about (19.5,19.5) to (30.1,30.1). The pen is left at
// width 3.2, so a drawer must reset it before drawing more.
void magnifier(QPainter& p, QPointF centre, double radius) {
    p.setBrush(QColor(0xE8, 0xF1, 0xFB));
    p.drawEllipse(centre, radius, radius);
    QPen pen = p.pen();
    pen.setWidthF(3.2);
    p.setPen(pen);
    p.drawLine(centre + QPointF(radius * 0.72, radius * 0.72), centre + QPointF(radius * 1.9, radius * 1.9));
}

// Draws an 8-wide triangle spanning y 8 to 24 with its tip at y 16. When left is true the tip is
// at x; otherwise it is at x + 8.
void triangle(QPainter& p, double x, bool left) {
    QPolygonF t =
        left ? QPolygonF{{x + 8, 8}, {x + 8, 24}, {x, 16}} : QPolygonF{{x, 8}, {x, 24}, {x + 8, 16}};
    p.setBrush(kAccent);
    p.drawPolygon(t);
}

// One drawer per pictogram, on a 32 x 32 grid, with the ink pen set.
void drawPrint(QPainter& p) {
    sheet(p, QRectF(9, 3, 14, 10));
    p.setBrush(QColor(0xD5, 0xDC, 0xE4));
    p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 19, 14, 9));
    p.setPen(QPen(kAccent, 1.5));
    p.drawLine(QPointF(12, 22.5), QPointF(20, 22.5));
    p.drawLine(QPointF(12, 25.5), QPointF(18, 25.5));
}

void drawOpen(QPainter& p) {
    p.setBrush(QColor(0xF2, 0xC9, 0x4C));
    p.drawRoundedRect(QRectF(3, 7, 24, 19), 2, 2);
    p.setBrush(QColor(0xF7, 0xDC, 0x84));
    p.drawPolygon(QPolygonF{{6, 13}, {29, 13}, {26, 26}, {3, 26}});
}

void drawSave(QPainter& p) {
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 4, 14, 8));
    p.drawRect(QRectF(8, 17, 16, 11));
}

// Replaces the pen with the accent and does not restore it, so it is drawn last in both export
// pictograms.
void exportArrow(QPainter& p) {
    QPen arrow(kAccent, 2.6);
    arrow.setCapStyle(Qt::RoundCap);
    p.setPen(arrow);
    p.drawLine(QPointF(16, 22), QPointF(29, 22));
    p.drawLine(QPointF(25, 18), QPointF(29, 22));
    p.drawLine(QPointF(25, 26), QPointF(29, 22));
}

// Bold text in the accent's place, at a pixel size.
void badge(QPainter& p, const QColor& colour, int pixelSize, const QRectF& box, const QString& text) {
    // Leaves the pen and font changed for whatever the caller draws next.
    p.setPen(colour);
    QFont font;
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.drawText(box, Qt::AlignCenter, text);
}

void drawExport(QPainter& p) {
    sheet(p, QRectF(5, 3, 18, 25));
    exportArrow(p);
}

void drawQuickExport(QPainter& p) {
    sheet(p, QRectF(5, 3, 18, 25));
    const QPen ink = p.pen();
    badge(p, QColor(0xC0, 0x30, 0x30), 8, QRectF(5, 8, 18, 12), QStringLiteral("PDF"));
    p.setPen(ink);
    exportArrow(p);
}

void drawZoom(QPainter& p) {
    magnifier(p, QPointF(13, 13), 9);
    badge(p, kAccent, 10, QRectF(4, 4, 18, 18), QStringLiteral("%"));
}

void drawZoomOut(QPainter& p) {
    magnifier(p, QPointF(13, 13), 8);
    p.setPen(QPen(kAccent, 2));
    p.drawLine(QPointF(9, 13), QPointF(17, 13));
}

void drawZoomIn(QPainter& p) {
    // Reuses the minus sign with its accent pen still set, then adds the vertical stroke to make a
    // plus.
    drawZoomOut(p);
    p.drawLine(QPointF(13, 9), QPointF(13, 17));
}

void drawFind(QPainter& p) {
    // The ink pen is saved because the text lines need a thinner one, and the magnifier's ring
    // must be drawn in ink again.
    const QPen ink = p.pen();
    sheet(p, QRectF(3, 3, 18, 24));
    p.setPen(QPen(kInk, 1.4));
    for (double y : {9.0, 13.0, 17.0})
        p.drawLine(QPointF(6, y), QPointF(17, y));
    p.setPen(ink);
    magnifier(p, QPointF(19, 19), 5.5);
}

void drawActualSize(QPainter& p) {
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 6, 26, 20), 2, 2);
    badge(p, kAccent, 11, QRectF(3, 6, 26, 20), QStringLiteral("1:1"));
}

void drawFitWidth(QPainter& p) {
    sheet(p, QRectF(8, 4, 16, 24));
    p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 16), QPointF(29, 16));
    p.drawLine(QPointF(3, 16), QPointF(7, 12));
    p.drawLine(QPointF(3, 16), QPointF(7, 20));
    p.drawLine(QPointF(29, 16), QPointF(25, 12));
    p.drawLine(QPointF(29, 16), QPointF(25, 20));
}

void drawWholePage(QPainter& p) {
    sheet(p, QRectF(9, 7, 14, 18));
    p.setPen(QPen(kAccent, 2, Qt::SolidLine, Qt::RoundCap));
    for (QPointF c : {QPointF(4, 4), QPointF(28, 4), QPointF(4, 28), QPointF(28, 28)}) {
        // Each corner's two strokes point inwards: left of the centre (16) they go +4 in x, right
        // of it -4, and likewise for y. So (28,4) draws to (24,4) and to (28,8).
        double dx = c.x() < 16 ? 4 : -4, dy = c.y() < 16 ? 4 : -4;
        p.drawLine(c, c + QPointF(dx, 0));
        p.drawLine(c, c + QPointF(0, dy));
    }
}

void drawThumbnails(QPainter& p) {
    for (QPointF at : {QPointF(4, 4), QPointF(17, 4), QPointF(4, 17), QPointF(17, 17)}) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(at, QSizeF(11, 11)));
    }
    // Drawn after the four white squares, so the top-left one is painted over in the accent.
    p.setBrush(kAccent);
    p.drawRect(QRectF(4, 4, 11, 11));
}

void twoSheets(QPainter& p) {
    sheet(p, QRectF(4, 3, 15, 20));
    sheet(p, QRectF(12, 9, 15, 20));
}

void drawCopyPage(QPainter& p) {
    twoSheets(p);
    p.setBrush(QColor(0xB8, 0xD4, 0xF0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(15, 15, 9, 10));
}

void drawCopyText(QPainter& p) {
    twoSheets(p);
    p.setPen(QPen(kAccent, 1.6));
    for (double y : {15.0, 19.0, 23.0})
        p.drawLine(QPointF(15, y), QPointF(24, y));
}

void drawLabel(QPainter& p) {
    p.setBrush(QColor(0xFF, 0xF6, 0xD8));
    QPainterPath tag;
    tag.moveTo(3, 9);
    tag.lineTo(9, 3);
    tag.lineTo(29, 3);
    tag.lineTo(29, 29);
    tag.lineTo(3, 29);
    tag.closeSubpath();
    p.drawPath(tag);
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    double x = 7;
    for (double w : {1.5, 1.0, 2.5, 1.0, 1.5, 2.5, 1.0, 2.0, 1.0, 1.5}) {
        p.drawRect(QRectF(x, 15, w, 10));
        x += w + 1.0;
    }
    p.setBrush(kAccent);
    p.drawRect(QRectF(8, 7, 16, 4));
}

void drawOutline(QPainter& p) {
    p.drawLine(QPointF(7, 8), QPointF(7, 24));
    p.drawLine(QPointF(7, 16), QPointF(13, 16));
    p.drawLine(QPointF(7, 24), QPointF(13, 24));
    p.setBrush(kAccent);
    p.drawRect(QRectF(4, 4, 6, 5));
    p.drawRect(QRectF(14, 13.5, 14, 5));
    p.drawRect(QRectF(14, 21.5, 14, 5));
}

void drawPageSetup(QPainter& p) {
    sheet(p, QRectF(6, 3, 20, 26));
    p.setPen(QPen(kAccent, 1.2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(10, 8, 12, 16));
}

void drawTools(QPainter& p) {
    p.setBrush(QColor(0xD5, 0xDC, 0xE4));
    QPainterPath gear;
    // Eight teeth are joined with a disc of radius 9.5. Each tooth is a 6 x 5 block reaching from
    // radius 8 to 13, turned by 45 degrees about the centre. simplified() merges the overlaps into
    // one outline, so inner edges are not stroked.
    for (int i = 0; i < 8; ++i) {
        QTransform t;
        t.translate(16, 16).rotate(i * 45);
        gear.addPolygon(t.map(QPolygonF{{-3, -13}, {3, -13}, {3, -8}, {-3, -8}}));
    }
    gear.addEllipse(QPointF(16, 16), 9.5, 9.5);
    p.drawPath(gear.simplified());
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 4, 4);
}

void drawEdit(QPainter& p) {
    sheet(p, QRectF(4, 3, 17, 24));
    QTransform t;
    // The pencil is drawn along its own axis, then turned 45 degrees about (22,12). Its point
    // (0,21) lands near (7.2,26.8), at the lower left.
    t.translate(22, 12).rotate(45);
    p.setBrush(QColor(0xF2, 0xC9, 0x4C));
    p.drawPolygon(t.map(QPolygonF{{-3, 0}, {3, 0}, {3, 16}, {0, 21}, {-3, 16}}));
}

void drawFirst(QPainter& p) {
    p.setBrush(kAccent);
    p.drawRect(QRectF(8, 8, 2, 16));
    triangle(p, 12, true);
    triangle(p, 19, true);
}

void drawPrevious(QPainter& p) {
    triangle(p, 12, true);
}

void drawNext(QPainter& p) {
    triangle(p, 12, false);
}

void drawLast(QPainter& p) {
    triangle(p, 5, false);
    triangle(p, 12, false);
    p.setBrush(kAccent);
    p.drawRect(QRectF(22, 8, 2, 16));
}

void drawMoreRight(QPainter& p) {
    p.setPen(QPen(kInk, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (double x : {8.0, 16.0})
        p.drawPolyline(QPolygonF{{x, 9}, {x + 7, 16}, {x, 23}});
}

// The same chevrons turned a quarter clockwise.
void drawMoreDown(QPainter& p) {
    // Translating first keeps the rotated grid inside the 32 x 32 square: a point (x, y) lands at
    // (32 - y, x). paintPictogram's restore undoes this transform.
    p.translate(32, 0);
    p.rotate(90);
    drawMoreRight(p);
}

void drawClose(QPainter& p) {
    p.setPen(QPen(QColor(0xB0, 0x30, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9, 9), QPointF(23, 23));
    p.drawLine(QPointF(23, 9), QPointF(9, 23));
}

using Drawer = void (*)(QPainter&);

struct IconDrawer {
    IconKind kind;
    Drawer draw;
};

// The drawer of each pictogram, in the order of IconKind.
constexpr IconDrawer kDrawers[] = {
    {IconKind::Print, drawPrint},
    {IconKind::Open, drawOpen},
    {IconKind::Save, drawSave},
    {IconKind::Export, drawExport},
    {IconKind::QuickExport, drawQuickExport},
    {IconKind::Zoom, drawZoom},
    {IconKind::ZoomIn, drawZoomIn},
    {IconKind::ZoomOut, drawZoomOut},
    {IconKind::Find, drawFind},
    {IconKind::Outline, drawOutline},
    {IconKind::PageSetup, drawPageSetup},
    {IconKind::Tools, drawTools},
    {IconKind::Edit, drawEdit},
    {IconKind::First, drawFirst},
    {IconKind::Previous, drawPrevious},
    {IconKind::Next, drawNext},
    {IconKind::Last, drawLast},
    {IconKind::Close, drawClose},
    {IconKind::ActualSize, drawActualSize},
    {IconKind::FitWidth, drawFitWidth},
    {IconKind::WholePage, drawWholePage},
    {IconKind::Thumbnails, drawThumbnails},
    {IconKind::CopyPage, drawCopyPage},
    {IconKind::CopyText, drawCopyText},
    {IconKind::MoreRight, drawMoreRight},
    {IconKind::MoreDown, drawMoreDown},
    {IconKind::Label, drawLabel},
};

// Row i must hold kind i, with one row per kind up to Label, so draw can index kDrawers by the
// kind's value. This relies on Label being the last IconKind.
constexpr bool everyKindInItsRow() {
    for (std::size_t i = 0; i < std::size(kDrawers); ++i)
        if (std::size_t(kDrawers[i].kind) != i)
            return false;
    return std::size(kDrawers) == std::size_t(IconKind::Label) + 1;
}
static_assert(everyKindInItsRow(), "one drawer per pictogram, in the order of IconKind");

// Every drawer starts from the same state: antialiasing and a 1.8-wide ink pen with round joins
// and caps. The brush is left as the painter had it.
void draw(QPainter& p, IconKind kind) {
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kInk, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    kDrawers[std::size_t(kind)].draw(p);
}

// save and restore undo the translate, the scale, the opacity and whatever the drawer changed, so
// the caller's painter is unchanged afterwards. A 24 x 24 rect scales the grid by 0.75; Disabled
// mode draws at opacity 0.35.
void paintPictogram(QPainter& painter, IconKind kind, const QRect& rect, QIcon::Mode mode) {
    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(rect.width() / 32.0, rect.height() / 32.0);
    if (mode == QIcon::Disabled)
        painter.setOpacity(0.35);
    draw(painter, kind);
    painter.restore();
}

// The picture of the pictogram at a size, as a pixmap holds it: transparent around the drawing.
QImage drawnPicture(IconKind kind, QSize size, QIcon::Mode mode) {
    // Premultiplied ARGB, filled transparent, so only the drawn shapes are opaque.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintPictogram(painter, kind, QRect(QPoint(0, 0), size), mode);
    painter.end();
    return image;
}

// Set by the PreparedIcons constructor and cleared by its destructor; engines consult it only
// while it is set.
PreparedIcons* g_prepared = nullptr; // the application's thread only

// Pictures drawn once per program and shared by every icon of the kind (the window's icon is the program's).
QHash<QString, QPixmap>& drawnPixmaps() {
    // Allocated once and never deleted, so the hash outlives static destruction. The post routine
    // empties it when the application object is destroyed, while pixmaps can still be released.
    static QHash<QString, QPixmap>* pixmaps = [] {
        qAddPostRoutine([] { drawnPixmaps().clear(); }); // pixmaps go with the application
        return new QHash<QString, QPixmap>;
    }();
    return *pixmaps;
}

// Draws the pictogram at the size asked for, when it is asked for: a toolbar needs one size of each.
class PictogramEngine : public QIconEngine {
public:
    explicit PictogramEngine(IconKind kind) : m_kind(kind) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        paintPictogram(*painter, m_kind, rect, mode);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // For kind 3 at 24 x 24 in Normal mode the key is "3/24x24/0". The state is not part of
        // the key, so on and off share one picture.
        QString key = QStringLiteral("%1/%2x%3/%4")
                          .arg(int(m_kind))
                          .arg(size.width())
                          .arg(size.height())
                          .arg(int(mode));
        QHash<QString, QPixmap>& pixmaps = drawnPixmaps();
        auto it = pixmaps.find(key);
        if (it != pixmaps.end())
            return *it;
        // A prepared picture is used when PreparedIcons drew one of exactly this kind, size and
        // mode; otherwise the picture is drawn here. Either way it is cached, so later calls with
        // the same key skip both.
        QImage picture = g_prepared ? g_prepared->picture(m_kind, size, mode) : QImage();
        QPixmap pixmap = QPixmap::fromImage(picture.isNull() ? drawnPicture(m_kind, size, mode) : picture);
        pixmaps.insert(key, pixmap);
        return pixmap;
    }
    // Reports every requested size as exact, so Qt asks for a pixmap at the size it will show
    // rather than scaling another.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new PictogramEngine(m_kind); }

private:
    IconKind m_kind;
};

} // namespace

QIcon previewIcon(IconKind kind) {
    // The QIcon takes ownership of the engine.
    return QIcon(new PictogramEngine(kind));
}

PreparedIcons::PreparedIcons() {
    // The program's icon comes first (the window is given it when made), then the toolbar as it paints.
    std::vector<std::tuple<IconKind, QSize, QIcon::Mode>> wanted;
    for (int side : {16, 32, 64, 128}) // the sizes the window manager gets of an icon that has every size
        wanted.emplace_back(IconKind::Label, QSize(side, side), QIcon::Normal);
    // Toolbar pictures use the device pixel ratio rounded up; a ratio of 1.25 becomes 2, which
    // doubles the side.
    const int ratio = int(std::ceil(qApp->devicePixelRatio()));
    // Only the kinds from Print to Close in enum order are prepared, in Normal and Disabled mode.
    // ActualSize and the kinds after it, and any other size or mode, are drawn on demand.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        for (int k = int(IconKind::Print); k <= int(IconKind::Close); ++k)
            wanted.emplace_back(IconKind(k), QSize(kToolbarIconSide, kToolbarIconSide) * ratio, mode);
    // wanted is copied into the task, which paints QImages off the GUI thread; QImage painting may
    // run outside that thread, unlike QPixmap. Pixmaps are made later, in the engine, on the
    // application's thread.
    m_drawing = std::async(std::launch::async, [wanted] {
        std::map<Key, QImage> pictures;
        for (const auto& [kind, size, mode] : wanted)
            pictures[{int(kind), size.width(), size.height(), int(mode)}] = drawnPicture(kind, size, mode);
        return pictures;
    });
    // If a second PreparedIcons is made, it takes over the pointer; destroying the first then
    // leaves the second in place because of the check in the destructor.
    g_prepared = this;
}

PreparedIcons::~PreparedIcons() {
    if (g_prepared == this)
        g_prepared = nullptr;
    // Waits for the drawing task when picture() never collected it, so the task does not run past
    // the object's end.
    if (m_drawing.valid())
        m_drawing.wait();
}

// The first call blocks until the task finishes and moves its map into m_pictures; get() leaves
// the future invalid, so later calls only look up. A miss gives a null QImage, which tells the
// engine to draw the picture itself.
QImage PreparedIcons::picture(IconKind kind, QSize size, QIcon::Mode mode) {
    if (m_drawing.valid())
        m_pictures = m_drawing.get();
    auto it = m_pictures.find({int(kind), size.width(), size.height(), int(mode)});
    return it == m_pictures.end() ? QImage() : it->second;
}

namespace {

class DrawnOverflowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        // Only the two toolbar extension icons are replaced; every other standard icon comes from
        // the base style.
        if (icon == SP_ToolBarHorizontalExtensionButton)
            return previewIcon(IconKind::MoreRight);
        if (icon == SP_ToolBarVerticalExtensionButton)
            return previewIcon(IconKind::MoreDown);
        return QProxyStyle::standardIcon(icon, option, widget);
    }
};

} // namespace

void useDrawnToolbarOverflowIcons() {
    // Returns early when the style is already this proxy, so a second call does not wrap the proxy
    // in another one.
    if (dynamic_cast<DrawnOverflowStyle*>(QApplication::style()))
        return;
    // A fresh copy of the style in use (its name honours -style and QT_STYLE_OVERRIDE) becomes the base:
    // the application deletes its current style when given the new one.
    QApplication::setStyle(new DrawnOverflowStyle(QStyleFactory::create(QApplication::style()->name())));
}

} // namespace preview
