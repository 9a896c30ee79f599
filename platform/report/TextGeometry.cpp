#include "TextGeometry.h"

#include "ReportModel.h"
#include "ReportRenderer.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <functional>

namespace report {

namespace {

// Every visible object of the page with its rectangle on the sheet, in drawing order (as the find walks).
void forEachObject(const Page& page, const std::function<bool(const ReportObject&, const QRectF&)>& visit) {
    std::function<bool(const std::vector<ReportObject>&, QPointF)> walk =
        [&](const std::vector<ReportObject>& objects, QPointF origin) {
            for (const auto& o : objects) {
                if (!o.visible || o.kind == ObjectKind::Unknown)
                    continue;
                QRectF rect(origin.x() + o.left, origin.y() + o.top, o.width, o.height);
                if (!visit(o, rect) || !walk(o.children, rect.topLeft()))
                    return false;
            }
            return true;
        };
    walk(page.objects, QPointF(page.leftMargin * kPxPerMm, page.topMargin * kPxPerMm));
}

// The renderer's text box inside the frame and gaps, for upright plain text; empty otherwise.
QList<QRectF> laidOutRange(const ReportObject& o, const QRectF& rect, qsizetype from, qsizetype length) {
    if (o.rotation % 360 != 0 || o.allowHtml || o.autoWidth || (o.allowExpressions && o.text.contains(u'[')))
        return {};
    QRectF r = rect;
    const Frame& f = o.frame;
    r.adjust((f.typ & ftLeft) ? f.left.width / 2 : 0, (f.typ & ftTop) ? f.top.width / 2 : 0,
             (f.typ & ftRight) ? -f.right.width / 2 : 0, (f.typ & ftBottom) ? -f.bottom.width / 2 : 0);
    r.adjust(o.gapX, o.gapY, -o.gapX, -o.gapY);
    QFont font = toQFont(o.font);
    if (o.charSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, o.charSpacing);
    QTextOption option;
    option.setWrapMode(!o.wordWrap   ? QTextOption::NoWrap
                       : o.wordBreak ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                     : QTextOption::WordWrap);
    Qt::Alignment align = o.hAlign == HAlign::Right    ? Qt::AlignRight
                          : o.hAlign == HAlign::Center ? Qt::AlignHCenter
                          : o.hAlign == HAlign::Block  ? Qt::AlignJustify
                                                       : Qt::AlignLeft;
    option.setAlignment(align == Qt::AlignJustify ? align : align | Qt::AlignAbsolute);
    const double lineHeight = QFontMetricsF(font).height(), pitch = lineHeight + o.lineSpacing;
    struct Piece {
        double y, x1, x2;
    };
    std::vector<Piece> pieces;
    int lines = 0;
    const QString& text = o.text;
    qsizetype start = 0;
    const qsizetype end = from + length;
    const bool indent = o.paragraphGap != 0 && (o.hAlign == HAlign::Left || o.hAlign == HAlign::Block);
    // Paragraphs end at CR, LF or CR LF, as the renderer splits them.
    while (start <= text.size() && lines < 10000) {
        qsizetype stop = start;
        while (stop < text.size() && text[stop] != u'\n' && text[stop] != u'\r')
            ++stop;
        QTextLayout layout(text.mid(start, stop - start), font);
        layout.setTextOption(option);
        layout.beginLayout();
        bool first = true;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            double gap = (first && indent) ? o.paragraphGap : 0;
            line.setLineWidth(std::max(1.0, r.width() - gap));
            line.setPosition(QPointF(gap, 0));
            qsizetype a = std::max(from, start + line.textStart());
            qsizetype b = std::min(end, start + line.textStart() + line.textLength());
            if (a < b)
                pieces.push_back(
                    {lines * pitch, line.cursorToX(int(a - start)), line.cursorToX(int(b - start))});
            ++lines;
            first = false;
        }
        layout.endLayout();
        if (stop < text.size() && text[stop] == u'\r' && stop + 1 < text.size() && text[stop + 1] == u'\n')
            ++stop;
        start = stop + 1;
    }
    double total = lines > 0 ? lines * lineHeight + (lines - 1) * o.lineSpacing : 0;
    double top = o.vAlign == VAlign::Bottom   ? r.bottom() - total
                 : o.vAlign == VAlign::Center ? r.top() + (r.height() - total) / 2
                                              : r.top();
    QList<QRectF> rects;
    for (const Piece& p : pieces) {
        QRectF box(r.left() + std::min(p.x1, p.x2), top + p.y, std::abs(p.x2 - p.x1), lineHeight);
        box = box.intersected(rect);
        if (!box.isEmpty())
            rects.append(box);
    }
    return rects;
}

} // namespace

std::vector<TextBox> pageTextBoxes(const Page& page) {
    std::vector<TextBox> boxes;
    forEachObject(page, [&](const ReportObject& o, const QRectF& rect) {
        if (o.kind == ObjectKind::Memo && !o.text.isEmpty())
            boxes.push_back({rect, o.text});
        return true;
    });
    return boxes;
}

QList<QRectF> matchRects(const Page& page, const SearchHit& hit) {
    QList<QRectF> rects;
    forEachObject(page, [&](const ReportObject& o, const QRectF& rect) {
        if (o.name != hit.objectName || rect != hit.rect || o.text != hit.text)
            return true;
        if (o.kind == ObjectKind::Memo && hit.matchStart >= 0)
            rects = laidOutRange(o, rect, hit.matchStart, hit.matchLength);
        return false;
    });
    if (rects.isEmpty())
        rects.append(hit.rect);
    return rects;
}

} // namespace report
