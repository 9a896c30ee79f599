#include "PreviewIcons.h"

#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace preview {

namespace {

const QColor kInk(0x3A, 0x46, 0x54);
const QColor kAccent(0x1F, 0x74, 0xC8);

// A sheet of paper with a folded corner, the base of several pictograms.
void sheet(QPainter& p, QRectF r) {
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

void magnifier(QPainter& p, QPointF centre, double radius) {
    p.setBrush(QColor(0xE8, 0xF1, 0xFB));
    p.drawEllipse(centre, radius, radius);
    QPen pen = p.pen();
    pen.setWidthF(3.2);
    p.setPen(pen);
    p.drawLine(centre + QPointF(radius * 0.72, radius * 0.72), centre + QPointF(radius * 1.9, radius * 1.9));
}

void triangle(QPainter& p, double x, bool left) {
    QPolygonF t =
        left ? QPolygonF{{x + 8, 8}, {x + 8, 24}, {x, 16}} : QPolygonF{{x, 8}, {x, 24}, {x + 8, 16}};
    p.setBrush(kAccent);
    p.drawPolygon(t);
}

void draw(QPainter& p, IconKind kind) {
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(kInk, 1.8);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    switch (kind) {
    case IconKind::Print:
        sheet(p, QRectF(9, 3, 14, 10));
        p.setBrush(QColor(0xD5, 0xDC, 0xE4));
        p.drawRoundedRect(QRectF(3, 12, 26, 11), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 19, 14, 9));
        p.setPen(QPen(kAccent, 1.5));
        p.drawLine(QPointF(12, 22.5), QPointF(20, 22.5));
        p.drawLine(QPointF(12, 25.5), QPointF(18, 25.5));
        break;
    case IconKind::Open: {
        p.setBrush(QColor(0xF2, 0xC9, 0x4C));
        p.drawRoundedRect(QRectF(3, 7, 24, 19), 2, 2);
        p.setBrush(QColor(0xF7, 0xDC, 0x84));
        p.drawPolygon(QPolygonF{{6, 13}, {29, 13}, {26, 26}, {3, 26}});
        break;
    }
    case IconKind::Save:
        p.setBrush(kAccent);
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 4, 14, 8));
        p.drawRect(QRectF(8, 17, 16, 11));
        break;
    case IconKind::Export:
    case IconKind::QuickExport: {
        sheet(p, QRectF(5, 3, 18, 25));
        if (kind == IconKind::QuickExport) {
            p.setPen(QColor(0xC0, 0x30, 0x30));
            QFont font;
            font.setPixelSize(8);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(5, 8, 18, 12), Qt::AlignCenter, QStringLiteral("PDF"));
            p.setPen(pen);
        }
        QPen arrow(kAccent, 2.6);
        arrow.setCapStyle(Qt::RoundCap);
        p.setPen(arrow);
        p.drawLine(QPointF(16, 22), QPointF(29, 22));
        p.drawLine(QPointF(25, 18), QPointF(29, 22));
        p.drawLine(QPointF(25, 26), QPointF(29, 22));
        break;
    }
    case IconKind::Zoom:
    case IconKind::ZoomIn:
    case IconKind::ZoomOut:
    case IconKind::Find:
        magnifier(p, QPointF(13, 13), 8);
        p.setPen(QPen(kAccent, 2));
        if (kind != IconKind::Find)
            p.drawLine(QPointF(9, 13), QPointF(17, 13));
        if (kind == IconKind::ZoomIn || kind == IconKind::Zoom)
            p.drawLine(QPointF(13, 9), QPointF(13, 17));
        if (kind == IconKind::Find) {
            p.drawLine(QPointF(9, 11), QPointF(17, 11));
            p.drawLine(QPointF(9, 15), QPointF(15, 15));
        }
        break;
    case IconKind::Outline:
        p.drawLine(QPointF(7, 8), QPointF(7, 24));
        p.drawLine(QPointF(7, 16), QPointF(13, 16));
        p.drawLine(QPointF(7, 24), QPointF(13, 24));
        p.setBrush(kAccent);
        p.drawRect(QRectF(4, 4, 6, 5));
        p.drawRect(QRectF(14, 13.5, 14, 5));
        p.drawRect(QRectF(14, 21.5, 14, 5));
        break;
    case IconKind::PageSetup:
        sheet(p, QRectF(6, 3, 20, 26));
        p.setPen(QPen(kAccent, 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(10, 8, 12, 16));
        break;
    case IconKind::Tools: {
        p.setBrush(QColor(0xD5, 0xDC, 0xE4));
        QPainterPath gear;
        for (int i = 0; i < 8; ++i) {
            QTransform t;
            t.translate(16, 16).rotate(i * 45);
            gear.addPolygon(t.map(QPolygonF{{-3, -13}, {3, -13}, {3, -8}, {-3, -8}}));
        }
        gear.addEllipse(QPointF(16, 16), 9.5, 9.5);
        p.drawPath(gear.simplified());
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 4, 4);
        break;
    }
    case IconKind::Edit: {
        sheet(p, QRectF(4, 3, 17, 24));
        QTransform t;
        t.translate(22, 12).rotate(45);
        p.setBrush(QColor(0xF2, 0xC9, 0x4C));
        p.drawPolygon(t.map(QPolygonF{{-3, 0}, {3, 0}, {3, 16}, {0, 21}, {-3, 16}}));
        break;
    }
    case IconKind::First:
        p.setBrush(kAccent);
        p.drawRect(QRectF(8, 8, 2, 16));
        triangle(p, 12, true);
        triangle(p, 19, true);
        break;
    case IconKind::Previous:
        triangle(p, 12, true);
        break;
    case IconKind::Next:
        triangle(p, 12, false);
        break;
    case IconKind::Last:
        triangle(p, 5, false);
        triangle(p, 12, false);
        p.setBrush(kAccent);
        p.drawRect(QRectF(22, 8, 2, 16));
        break;
    case IconKind::Close:
        p.setPen(QPen(QColor(0xB0, 0x30, 0x30), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 9), QPointF(23, 23));
        p.drawLine(QPointF(23, 9), QPointF(9, 23));
        break;
    }
}

// Draws the pictogram at the size asked for, when it is asked for: a toolbar needs one size of each.
class PictogramEngine : public QIconEngine {
public:
    explicit PictogramEngine(IconKind kind) : m_kind(kind) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        painter->translate(rect.topLeft());
        painter->scale(rect.width() / 32.0, rect.height() / 32.0);
        if (mode == QIcon::Disabled)
            painter->setOpacity(0.35);
        draw(*painter, m_kind);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QString key = QStringLiteral("%1x%2/%3").arg(size.width()).arg(size.height()).arg(int(mode));
        auto it = m_pixmaps.find(key);
        if (it != m_pixmaps.end())
            return *it;
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        painter.end();
        m_pixmaps.insert(key, pixmap);
        return pixmap;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new PictogramEngine(m_kind); }

private:
    IconKind m_kind;
    QHash<QString, QPixmap> m_pixmaps;
};

} // namespace

QIcon previewIcon(const QString& themeName, IconKind fallback) {
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return QIcon(new PictogramEngine(fallback));
}

} // namespace preview
