#include "report/TextGeometry.h"

#include "report/ReportModel.h"
#include "report/ReportRenderer.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <optional>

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

// Where the renderer puts an upright plain-text memo's lines: the text box inside the frame and gaps, the top
// of the first line and the height of one.
struct Placement {
    QRectF inner;
    double top = 0, lineHeight = 0;
};

// Lays the memo's text out as the renderer does, telling `visit` of each line: where its paragraph starts in
// the text, the line itself, and its top below the first line's. Nothing for a turned or HTML memo, one
// that sizes itself, or one whose text holds macros: those are not laid out here.
std::optional<Placement>
layOut(const ReportObject& o, const QRectF& rect,
       const std::function<void(qsizetype paragraph, const QTextLine& line, double y)>& visit) {
    if (o.rotation % 360 != 0 || o.allowHtml || o.autoWidth || (o.allowExpressions && o.text.contains(u'[')))
        return std::nullopt;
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
    int lines = 0;
    const QString& text = o.text;
    qsizetype start = 0;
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
            visit(start, line, lines * pitch);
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
    return Placement{r, top, lineHeight};
}

// A piece of a line: its top below the first line's and its left and right ends in the line.
struct Piece {
    double y, x1, x2;
};

// The piece on the sheet, cut to the memo's box (empty when it falls outside).
QRectF placed(const Placement& at, const Piece& p, const QRectF& rect) {
    return QRectF(at.inner.left() + std::min(p.x1, p.x2), at.top + p.y, std::abs(p.x2 - p.x1), at.lineHeight)
        .intersected(rect);
}

QList<QRectF> laidOutRange(const ReportObject& o, const QRectF& rect, qsizetype from, qsizetype length) {
    std::vector<Piece> pieces;
    const qsizetype end = from + length;
    auto at = layOut(o, rect, [&](qsizetype paragraph, const QTextLine& line, double y) {
        qsizetype a = std::max(from, paragraph + line.textStart());
        qsizetype b = std::min(end, paragraph + line.textStart() + line.textLength());
        if (a < b)
            pieces.push_back({y, line.cursorToX(int(a - paragraph)), line.cursorToX(int(b - paragraph))});
    });
    QList<QRectF> rects;
    if (at)
        for (const Piece& p : pieces)
            if (QRectF box = placed(*at, p, rect); !box.isEmpty())
                rects.append(box);
    return rects;
}

// Longer texts, and the memos of a page past this many characters, are selected whole: finding every
// character's place costs up to the square of a line's length, and a hostile page must not stall the mouse.
constexpr qsizetype kMaxLaidOutChars = 2048, kMaxLaidOutCharsPerPage = 16384;

// Every character's box on the sheet (see TextBox::chars).
std::vector<QRectF> characterBoxes(const ReportObject& o, const QRectF& rect) {
    std::vector<std::pair<qsizetype, Piece>> pieces;
    auto at = layOut(o, rect, [&](qsizetype paragraph, const QTextLine& line, double y) {
        double x = line.cursorToX(line.textStart());
        for (qsizetype i = line.textStart(), end = i + line.textLength(); i < end;) {
            // The two halves of a character beyond the basic plane share its box.
            qsizetype next = i + 1 < end && o.text[paragraph + i].isHighSurrogate() ? i + 2 : i + 1;
            double right = line.cursorToX(int(next));
            for (qsizetype k = i; k < next; ++k)
                pieces.push_back({paragraph + k, {y, x, right}});
            x = right;
            i = next;
        }
    });
    if (!at)
        return {};
    std::vector<QRectF> chars(std::size_t(o.text.size()));
    for (const auto& [index, piece] : pieces)
        chars[std::size_t(index)] = placed(*at, piece, rect); // null when the memo's box cuts it off
    return chars;
}

// The memo as it is drawn: with its macros filled in (held in `filled`) and laid out like any text, which
// the drawn text is; the memo itself when it holds none.
const ReportObject& asDrawn(const ReportObject& memo, int totalPages, std::optional<ReportObject>& filled) {
    if (!memo.allowExpressions || !memo.text.contains(u'['))
        return memo;
    RenderContext context;
    context.totalPages = totalPages;
    filled = memo;
    filled->text = drawnText(memo, context);
    filled->allowExpressions = false;
    return *filled;
}

// Where a character stands for word selection.
enum class CharKind { Cjk, Word, Other };

CharKind kindAt(const QString& text, qsizetype i) {
    char32_t c = text[i].unicode();
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        c = QChar::surrogateToUcs4(text[i], text[i + 1]);
    else if (text[i].isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
        c = QChar::surrogateToUcs4(text[i - 1], text[i]);
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Hangul:
    case QChar::Script_Bopomofo:
        return CharKind::Cjk;
    default:
        return QChar::isLetterOrNumber(c) || c == u'_' ? CharKind::Word : CharKind::Other;
    }
}

// The lines of a laid-out box: runs of characters in text order that share a top.
std::vector<std::pair<qsizetype, qsizetype>> linesOf(const TextBox& box) {
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    for (qsizetype i = 0; i < qsizetype(box.chars.size()); ++i) {
        const QRectF& r = box.chars[std::size_t(i)];
        if (r.isNull())
            continue;
        if (!lines.empty() && lines.back().second == i &&
            box.chars[std::size_t(lines.back().first)].top() == r.top())
            lines.back().second = i + 1;
        else
            lines.emplace_back(i, i + 1);
    }
    return lines;
}

// The line of the box nearest the point (the first of equals), as [begin, end) of the text; {0, 0} for none.
std::pair<qsizetype, qsizetype> lineNearest(const TextBox& box, QPointF at) {
    std::pair<qsizetype, qsizetype> best{0, 0};
    double bestDistance = 0;
    for (const auto& line : linesOf(box)) {
        const QRectF& r = box.chars[std::size_t(line.first)];
        double distance = at.y() < r.top() ? r.top() - at.y() : at.y() > r.bottom() ? at.y() - r.bottom() : 0;
        if (best.second == 0 || distance < bestDistance) {
            best = line;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::vector<TextBox> pageTextBoxes(const Page& page, int totalPages) {
    std::vector<TextBox> boxes;
    qsizetype budget = kMaxLaidOutCharsPerPage;
    std::optional<ReportObject> filled;
    forEachObject(page, [&](const ReportObject& drawn, const QRectF& rect) {
        if (drawn.kind != ObjectKind::Memo || drawn.text.isEmpty())
            return true;
        const ReportObject& o = asDrawn(drawn, totalPages, filled);
        const bool laidOut = o.text.size() <= std::min(kMaxLaidOutChars, budget);
        if (laidOut)
            budget -= o.text.size();
        boxes.push_back({rect, o.text, laidOut ? characterBoxes(o, rect) : std::vector<QRectF>()});
        return true;
    });
    return boxes;
}

QList<QRectF> matchRects(const Page& page, const SearchHit& hit, int totalPages) {
    QList<QRectF> rects;
    std::optional<ReportObject> filled;
    forEachObject(page, [&](const ReportObject& drawn, const QRectF& rect) {
        if (drawn.name != hit.objectName || rect != hit.rect)
            return true;
        const ReportObject& o = drawn.kind == ObjectKind::Memo ? asDrawn(drawn, totalPages, filled) : drawn;
        if (o.text != hit.text)
            return true;
        if (o.kind == ObjectKind::Memo && hit.matchStart >= 0)
            rects = laidOutRange(o, rect, hit.matchStart, hit.matchLength);
        return false;
    });
    if (rects.isEmpty())
        rects.append(hit.rect);
    return rects;
}

qsizetype cursorAt(const TextBox& box, QPointF at) {
    if (box.chars.empty())
        return at.x() < box.rect.center().x() ? 0 : box.text.size();
    auto [begin, end] = lineNearest(box, at);
    if (begin == end)
        return 0;
    for (qsizetype i = begin; i < end; ++i)
        if (!box.text[i].isLowSurrogate() && at.x() < box.chars[std::size_t(i)].center().x())
            return i;
    return end;
}

qsizetype charAt(const TextBox& box, QPointF at) {
    if (box.chars.empty())
        return -1;
    auto [begin, end] = lineNearest(box, at);
    qsizetype best = -1;
    double bestDistance = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const QRectF& r = box.chars[std::size_t(i)];
        double distance = at.x() < r.left() ? r.left() - at.x() : at.x() > r.right() ? at.x() - r.right() : 0;
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::pair<qsizetype, qsizetype> wordAround(const QString& text, qsizetype index) {
    if (index < 0 || index >= text.size())
        return {0, 0};
    if (text[index].isLowSurrogate() && index > 0 && text[index - 1].isHighSurrogate())
        --index;
    CharKind kind = kindAt(text, index);
    qsizetype begin = index, end = index + 1;
    if (end < text.size() && text[index].isHighSurrogate() && text[end].isLowSurrogate())
        ++end;
    if (kind == CharKind::Other)
        return {begin, end};
    while (begin > 0 && kindAt(text, begin - 1) == kind)
        --begin;
    while (end < text.size() && kindAt(text, end) == kind)
        ++end;
    return {begin, end};
}

QList<QRectF> rangeRects(const TextBox& box, qsizetype from, qsizetype to) {
    QList<QRectF> rects;
    from = std::max<qsizetype>(0, from);
    to = std::min(to, box.text.size());
    if (from >= to)
        return rects;
    if (box.chars.empty())
        return {box.rect};
    for (qsizetype i = from; i < to; ++i) {
        const QRectF& r = box.chars[std::size_t(i)];
        if (r.isNull())
            continue;
        if (!rects.isEmpty() && rects.back().top() == r.top() && rects.back().height() == r.height())
            rects.back() = rects.back().united(r);
        else
            rects.append(r);
    }
    return rects;
}

} // namespace report
