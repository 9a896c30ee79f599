#include "report/ReportRenderer.h"

#include "report/Barcode.h"
#include "report/PreparedReport.h"
#include "report/ReportProperties.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextLayout>
#include <cmath>
#include <memory>
#include <numbers>
#include <utility>

namespace report {

namespace {

// The painter's state saved and restored however the scope ends: an exception in the middle of a drawing
// leaves the painter as balanced as a finished drawing does.
class SavedState {
public:
    explicit SavedState(QPainter& painter) : m_painter(painter) { m_painter.save(); }
    ~SavedState() { restore(); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;
    void restore() {
        if (std::exchange(m_saved, false))
            m_painter.restore();
    }

private:
    QPainter& m_painter;
    bool m_saved = true;
};

constexpr QRgb kSystemColors[] = {0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464,
                                  0x000000, 0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF,
                                  0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF,
                                  0x696969, 0xE3E3E3, 0x000000, 0xFFFFE1, 0xB5B5B5, 0x0066CC, 0xB9D1EA,
                                  0xD7E4F2, 0x3399FF, 0xF0F0F0};

// The installed families, read once: asking the font database per memo would search it each time.
const QStringList& installedFamilies() {
    static const QStringList installed = QFontDatabase::families();
    return installed;
}

// A family two foundries both make is listed as "Name [Foundry]"; the plain name still finds it.
bool isInstalled(const QString& family) {
    for (const QString& listed : installedFamilies())
        if (listed.startsWith(family, Qt::CaseInsensitive) &&
            (listed.size() == family.size() || listed.mid(family.size()).startsWith(QStringLiteral(" ["))))
            return true;
    return false;
}

// An installed font with Simplified Chinese glyphs, preferring the ones we ship with the install script.

QString cjkFamily() {
    static const QString family = [] {
        const QStringList& installed = installedFamilies();
        for (const char* preferred : {"WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Noto Sans CJK SC",
                                      "Source Han Sans SC", "Droid Sans Fallback", "AR PL UMing CN"})
            if (installed.contains(QString::fromLatin1(preferred)))
                return QString::fromLatin1(preferred);
        const QStringList chinese = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return chinese.isEmpty() ? QString() : chinese.first();
    }();
    return family;
}

bool isCjkName(const QString& name) {
    for (QChar c : name)
        if (c.unicode() >= 0x2E80)
            return true;
    static const QStringList latinNames = {
        "SimSun",          "NSimSun",  "SimHei",  "Microsoft YaHei",   "KaiTi", "FangSong", "KaiTi_GB2312",
        "FangSong_GB2312", "DengXian", "MingLiU", "Microsoft JhengHei"};
    return latinNames.contains(name, Qt::CaseInsensitive);
}

QStringList familiesFor(const Font& font) {
    QStringList families{font.name};
    const QString& n = font.name;
    auto is = [&](const char* s) { return n.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    bool cjk = isCjkName(n) || font.charset == 134 || font.charset == 136;
    if (cjk)
        families << cjkFamily();
    if (is("Arial") || is("Helvetica") || is("Arial Narrow"))
        families << "Liberation Sans"
                 << "Arimo";
    else if (is("Times New Roman") || is("Times"))
        families << "Liberation Serif"
                 << "Tinos";
    else if (is("Courier New") || is("Courier"))
        families << "Liberation Mono"
                 << "Cousine";
    else
        families << "Liberation Sans";
    families << "DejaVu Sans";
    if (!cjk)
        families << cjkFamily();
    families.removeAll(QString());
    // The toolkit draws with the first listed family that is installed, but for each missing one it first
    // runs a system-wide fallback search. Listing only installed families draws the same font without it.
    QStringList installed;
    for (const QString& family : families)
        if (isInstalled(family))
            installed << family;
    return installed.isEmpty() ? families : installed;
}

// Bounds for the integer bar layout, far beyond any real label, so that sizes and zooms a damaged file
// claims cannot overflow it.
constexpr int kMaxDeviceOffset = 1 << 28;
constexpr int kMaxDeviceSide = 1 << 24;
constexpr int kMaxModule = 1 << 14;

int devicePixels(double value, int low, int high) {
    if (std::isnan(value))
        return low;
    return int(std::clamp(std::round(value), double(low), double(high)));
}

bool none(int32_t c) {
    return c == clNone || c == clDefault;
}

void applyDashes(QPen& pen, FrameStyle style, double width) {
    double w = std::max(width, 0.01);
    auto pattern = [&](std::initializer_list<double> px) {
        QList<qreal> dashes;
        for (double d : px)
            dashes << std::max(d / w, 0.05);
        pen.setDashPattern(dashes);
        pen.setCapStyle(Qt::FlatCap);
    };
    switch (style) {
    case FrameStyle::Solid:
    case FrameStyle::Double:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case FrameStyle::Dash:
        pattern({6 * w, 2 * w});
        break;
    case FrameStyle::Dot:
    case FrameStyle::Square:
        pattern({w, w});
        break;
    case FrameStyle::DashDot:
        pattern({6 * w, 2 * w, w, 2 * w});
        break;
    case FrameStyle::DashDotDot:
        pattern({6 * w, 2 * w, w, 2 * w, w, 2 * w});
        break;
    case FrameStyle::AltDot:
        pattern({0.01, 2 * w});
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
}

QPen penFor(const FrameLine& line) {
    QPen pen(toQColor(line.color), line.width);
    pen.setJoinStyle(Qt::MiterJoin);
    applyDashes(pen, line.style, line.width);
    return pen;
}

constexpr std::size_t kMaxFormatRuns = 100000;

// The tags a memo with AllowHTMLTags may carry: <b> <i> <u> <s> <sub> <sup> <font color=...> and <br>. The
// tags leave the text; what they mark comes back as formats over the plain text. Other '<' stay as text.
QString parseHtmlTags(const QString& html, std::vector<QTextLayout::FormatRange>& formats) {
    static const QRegularExpression tag(QStringLiteral("<(/?)(b|i|u|s|sub|sup|font|br)\\b([^<>]*)>"),
                                        QRegularExpression::CaseInsensitiveOption);
    struct State {
        int bold = 0, italic = 0, underline = 0, strike = 0, sub = 0, sup = 0;
        std::vector<QColor> colors;
    } state;
    QString plain;
    plain.reserve(html.size());
    auto flush = [&](qsizetype from) {
        // Runs of format are kept in order and not beyond what any label could show.
        if (plain.size() <= from || formats.size() >= kMaxFormatRuns)
            return;
        QTextCharFormat format;
        if (state.bold)
            format.setFontWeight(QFont::Bold);
        if (state.italic)
            format.setFontItalic(true);
        if (state.underline)
            format.setFontUnderline(true);
        if (state.strike)
            format.setFontStrikeOut(true);
        if (state.sup)
            format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        else if (state.sub)
            format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (!state.colors.empty() && state.colors.back().isValid())
            format.setForeground(state.colors.back());
        if (!format.properties().isEmpty())
            formats.push_back({int(from), int(plain.size() - from), format});
    };
    qsizetype pos = 0, runStart = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        QRegularExpressionMatch m = it.next();
        plain += html.mid(pos, m.capturedStart() - pos);
        pos = m.capturedEnd();
        flush(runStart);
        runStart = plain.size();
        bool closing = !m.captured(1).isEmpty();
        QString name = m.captured(2).toLower();
        int delta = closing ? -1 : 1;
        auto step = [&](int& counter) { counter = std::max(0, counter + delta); };
        if (name == QLatin1String("br")) {
            if (!closing)
                plain += QLatin1Char('\n');
            runStart = plain.size();
        } else if (name == QLatin1String("b")) {
            step(state.bold);
        } else if (name == QLatin1String("i")) {
            step(state.italic);
        } else if (name == QLatin1String("u")) {
            step(state.underline);
        } else if (name == QLatin1String("s")) {
            step(state.strike);
        } else if (name == QLatin1String("sub")) {
            step(state.sub);
        } else if (name == QLatin1String("sup")) {
            step(state.sup);
        } else if (closing) {
            if (!state.colors.empty())
                state.colors.pop_back();
        } else {
            static const QRegularExpression colorAttribute(
                QStringLiteral("color\\s*=\\s*[\"']?([^\"'\\s>]+)"),
                QRegularExpression::CaseInsensitiveOption);
            QString value = colorAttribute.match(m.captured(3)).captured(1);
            QColor color;
            bool number = !value.isEmpty() && (value.front().isDigit() || value.front() == QLatin1Char('-'));
            if (number || value.startsWith(QLatin1String("cl"), Qt::CaseInsensitive)) {
                if (auto c = detail::parseColor(value.toStdString()))
                    color = toQColor(*c);
            } else if (!value.isEmpty()) {
                color = QColor::fromString(value);
            }
            state.colors.push_back(color); // an unreadable colour keeps the memo's own
        }
    }
    plain += html.mid(pos);
    flush(runStart);
    return plain;
}

// Calls visit(start, length) for each paragraph of the text (parts between "\r\n", "\n" and "\r") until
// it returns false, without copying the text.
template <typename Visit> void forEachParagraph(const QString& text, Visit&& visit) {
    const QChar* data = text.constData();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = data[i].unicode();
        if (c != u'\n' && c != u'\r')
            continue;
        if (!visit(start, i - start))
            return;
        if (c == u'\r' && i + 1 < n && data[i + 1].unicode() == u'\n')
            ++i;
        start = i + 1;
    }
    visit(start, n - start);
}

// What of a memo's text can show: a text far larger than its box (or the sheet, when it is not clipped)
// is laid out only as far as it can be seen, so no text makes drawing a page slow or memory-hungry.
struct TextWindow {
    int maxLines = 0;
    qsizetype maxChars = 0; // over all lines laid out
};

TextWindow textWindow(const QRectF& box, bool clipped, double sheetDiagonal, double pitch, const QFont& font,
                      double charSpacing) {
    double reachDown = clipped ? box.height() : box.height() + 2 * sheetDiagonal;
    double reachAcross = clipped ? box.width() : box.width() + 2 * sheetDiagonal;
    TextWindow w;
    w.maxLines = int(std::clamp(std::ceil(reachDown / std::max(pitch, 0.5)) + 2, 2.0, 5000.0));
    // The narrowest glyphs are about a sixth of the font's size wide.
    double narrowest = std::max(1.0, std::max(1.0, double(font.pixelSize())) / 6 + charSpacing);
    double perLine = std::clamp(std::ceil(reachAcross / narrowest) + 8, 16.0, 20000.0);
    w.maxChars = qsizetype(std::min(perLine * w.maxLines, 4e6));
    return w;
}

class Renderer {
public:
    Renderer(QPainter& painter, const Page& page, const RenderContext& context)
        : p(painter), page(page), ctx(context) {}

    void run() {
        QRectF sheet(0, 0, page.widthPx(), page.heightPx());
        SavedState saved(p);
        p.setClipRect(sheet, Qt::IntersectClip);
        p.fillRect(sheet, Qt::white);
        QPointF origin(page.leftMargin * kPxPerMm, page.topMargin * kPxPerMm);
        QRectF printable(origin, QPointF(sheet.right() - page.rightMargin * kPxPerMm,
                                         sheet.bottom() - page.bottomMargin * kPxPerMm));
        if (!none(page.color))
            p.fillRect(printable, toQColor(page.color));
        bool backVisible =
            ctx.target == RenderTarget::Print ? page.backPicturePrintable : page.backPictureVisible;
        if (!page.backPicture.empty() && backVisible) {
            QString reason;
            QImage back = decodePicture(
                detail::picturePropData(page.backPicture), ctx.report ? ctx.report->limits() : ReadLimits{},
                p.transform().mapRect(printable).size().toSize().expandedTo(QSize(1, 1)), &reason);
            if (!back.isNull())
                p.drawImage(printable, back);
            else
                notDrawn(QStringLiteral("页面背景图片无法识别、已损坏或过大，未画出"), reason);
        }
        drawFrame(page.frame, withoutShadow(page.frame, printable));
        drawObjects(page.objects, origin);
        saved.restore();
    }

private:
    QPainter& p;
    const Page& page;
    const RenderContext& ctx;

    // The memos of a page share a few fonts. A toolkit font resolves its face at its first metrics, and
    // copies share what it resolved: a fresh font per memo would look the face up again every time.
    struct MemoFont {
        Font font;
        double charSpacing;
        QFont resolved;
    };
    std::vector<MemoFont> m_fonts;
    static constexpr std::size_t kMaxFonts = 32;

    QFont memoFont(const ReportObject& o) {
        for (const MemoFont& f : m_fonts)
            if (f.charSpacing == o.charSpacing && f.font == o.font)
                return f.resolved;
        QFont font = toQFont(o.font);
        if (o.charSpacing != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, o.charSpacing);
        if (m_fonts.size() == kMaxFonts)
            m_fonts.clear();
        m_fonts.push_back({o.font, o.charSpacing, font});
        return font;
    }

    double sheetDiagonal() const { return std::hypot(page.widthPx(), page.heightPx()); }

    int visibilityBit() const {
        switch (ctx.target) {
        case RenderTarget::Preview:
            return vsPreview;
        case RenderTarget::Export:
            return vsExport;
        case RenderTarget::Print:
            return vsPrint;
        }
        return vsPreview;
    }

    void drawObjects(const std::vector<ReportObject>& objects, QPointF origin) {
        for (const auto& o : objects) {
            if (!o.visible || !(o.visibility & visibilityBit()))
                continue;
            QRectF rect(origin.x() + o.left, origin.y() + o.top, o.width, o.height);
            QRectF body = withoutShadow(o.frame, rect);
            SavedState saved(p);
            switch (o.kind) {
            case ObjectKind::Memo:
            case ObjectKind::RichText: // drawn as its plain text in the object's font
                drawMemo(o, body);
                break;
            case ObjectKind::Barcode:
            case ObjectKind::Barcode2D:
                drawBarcode(o, body);
                break;
            case ObjectKind::Picture:
                drawPicture(o, body);
                break;
            case ObjectKind::Shape:
                drawShape(o, rect);
                break;
            case ObjectKind::Line:
                drawLine(o, rect);
                break;
            case ObjectKind::CheckBox:
                drawCheckBox(o, body);
                break;
            case ObjectKind::Band:
            case ObjectKind::Subreport:
            case ObjectKind::Unknown:
                break;
            }
            saved.restore();
            if (!o.children.empty() && o.kind != ObjectKind::Unknown)
                drawObjects(o.children, rect.topLeft());
        }
    }

    void drawFill(const Fill& fill, const Frame& frame, const QRectF& rect) {
        if (fill.gradient) {
            QLinearGradient g(rect.topLeft(), fill.gradientStyle == 1 ? rect.bottomLeft() : rect.topRight());
            g.setColorAt(0, toQColor(fill.startColor));
            g.setColorAt(1, toQColor(fill.endColor));
            p.fillRect(rect, g);
            return;
        }
        if (fill.style == BrushStyle::Clear)
            return;
        if (!none(fill.backColor))
            p.fillRect(rect, toQColor(fill.backColor));
        static const Qt::BrushStyle hatches[] = {Qt::SolidPattern, Qt::NoBrush,         Qt::HorPattern,
                                                 Qt::VerPattern,   Qt::FDiagPattern,    Qt::BDiagPattern,
                                                 Qt::CrossPattern, Qt::DiagCrossPattern};
        if (int(fill.style) >= 2) {
            QColor hatch = toQColor(fill.foreColor);
            if (!hatch.isValid())
                hatch = toQColor(frame.top.color);
            p.fillRect(rect, QBrush(hatch.isValid() ? hatch : QColor(Qt::black), hatches[int(fill.style)]));
        }
    }

    // A drop shadow takes its width off the right and bottom of the object: fill, content and frame use
    // the rest, and the shadow is drawn in the strip it leaves.
    static QRectF withoutShadow(const Frame& frame, QRectF rect) {
        if (frame.dropShadow && frame.shadowWidth > 0)
            rect.adjust(0, 0, -frame.shadowWidth, -frame.shadowWidth);
        return rect;
    }

    // `rect` is the object's rectangle without its shadow.
    void drawFrame(const Frame& frame, QRectF rect) {
        if (frame.dropShadow && frame.shadowWidth > 0) {
            QColor shadow = toQColor(frame.shadowColor);
            double s = frame.shadowWidth;
            if (shadow.isValid()) {
                p.fillRect(QRectF(rect.right(), rect.top() + s, s, rect.height()), shadow);
                p.fillRect(QRectF(rect.left() + s, rect.bottom(), rect.width(), s), shadow);
            }
        }
        if (frame.typ == 0)
            return;
        SavedState saved(p);
        p.setRenderHint(QPainter::Antialiasing, false);
        auto side = [&](int bit, const FrameLine& line, QPointF a, QPointF b, QPointF normal) {
            if (!(frame.typ & bit) || none(line.color) || line.width <= 0)
                return;
            if (line.style == FrameStyle::Double) {
                QPen pen(toQColor(line.color), 1);
                p.setPen(pen);
                QPointF d = normal * (line.width / 2 + 0.5);
                p.drawLine(QLineF(a - d, b - d));
                p.drawLine(QLineF(a + d, b + d));
                return;
            }
            p.setPen(penFor(line));
            p.drawLine(QLineF(a, b));
        };
        side(ftLeft, frame.left, rect.topLeft(), rect.bottomLeft(), {1, 0});
        side(ftRight, frame.right, rect.topRight(), rect.bottomRight(), {1, 0});
        side(ftTop, frame.top, rect.topLeft(), rect.topRight(), {0, 1});
        side(ftBottom, frame.bottom, rect.bottomLeft(), rect.bottomRight(), {0, 1});
        saved.restore();
    }

    QString memoText(const ReportObject& o, std::vector<QTextLayout::FormatRange>* formats) const {
        QString text = drawnText(o, ctx);
        if (o.allowHtml)
            text = parseHtmlTags(text, *formats);
        return text;
    }

    void drawMemo(const ReportObject& o, QRectF rect) {
        std::vector<QTextLayout::FormatRange> formats;
        QString text = memoText(o, &formats);
        const QFont font = memoFont(o);
        if (o.autoWidth) {
            // Measured by laying the lines out, so glyphs from fallback fonts (Chinese in an Arial memo)
            // count with their real width.
            double widest = 0;
            QTextOption single;
            single.setWrapMode(QTextOption::NoWrap);
            const TextWindow window =
                textWindow(rect, false, sheetDiagonal(), QFontMetricsF(font).height() + o.lineSpacing, font,
                           o.charSpacing);
            int measuredLines = 0;
            forEachParagraph(text, [&](qsizetype from, qsizetype length) {
                QTextLayout layout(
                    text.mid(from, std::min<qsizetype>(length, window.maxChars / window.maxLines)), font);
                layout.setTextOption(single);
                layout.beginLayout();
                QTextLine measured = layout.createLine();
                if (measured.isValid()) {
                    measured.setLineWidth(1e7);
                    widest = std::max(widest, measured.naturalTextWidth());
                }
                layout.endLayout();
                return ++measuredLines < window.maxLines;
            });
            double w = widest + 2 * o.gapX;
            if (o.hAlign == HAlign::Right)
                rect.setLeft(rect.right() - w);
            else if (o.hAlign == HAlign::Center)
                rect.setLeft(rect.center().x() - w / 2);
            rect.setWidth(w);
        }
        drawFill(o.fill, o.frame, rect);
        QRectF textRect = rect;
        const Frame& f = o.frame;
        textRect.adjust((f.typ & ftLeft) ? f.left.width / 2 : 0, (f.typ & ftTop) ? f.top.width / 2 : 0,
                        (f.typ & ftRight) ? -f.right.width / 2 : 0,
                        (f.typ & ftBottom) ? -f.bottom.width / 2 : 0);
        textRect.adjust(o.gapX, o.gapY, -o.gapX, -o.gapY);
        if (!text.isEmpty()) {
            SavedState saved(p);
            if (o.clipped)
                p.setClipRect(rect, Qt::IntersectClip);
            int quarter = ((o.rotation + 45) / 90) % 4;
            QPointF c = textRect.center();
            QRectF local = textRect;
            QTransform turn;
            if (quarter != 0) {
                p.translate(c);
                p.rotate(-90.0 * quarter);
                turn.translate(c.x(), c.y());
                turn.rotate(-90.0 * quarter);
                local = quarter % 2 ? QRectF(-textRect.height() / 2, -textRect.width() / 2, textRect.height(),
                                             textRect.width())
                                    : QRectF(-textRect.width() / 2, -textRect.height() / 2, textRect.width(),
                                             textRect.height());
            }
            // What of the text can be seen, in the text's own (turned) coordinates: the sheet, and the
            // memo's box when it clips.
            QRectF visible(0, 0, page.widthPx(), page.heightPx());
            if (o.clipped)
                visible = visible.intersected(rect);
            if (drawTextBlock(o, text, formats, font, local, turn.inverted().mapRect(visible)))
                notDrawn((o.name.isEmpty() ? QStringLiteral("一个未命名文字对象")
                                           : QStringLiteral("对象 %1 ").arg(o.name)) +
                         QStringLiteral("的文字超出了它的框，有一部分没有显示出来"));
            saved.restore();
        }
        drawFrame(o.frame, rect);
    }

    static QTextOption textOption(const ReportObject& o) {
        QTextOption option;
        option.setWrapMode(!o.wordWrap || o.autoWidth ? QTextOption::NoWrap
                           : o.wordBreak              ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                      : QTextOption::WordWrap);
        static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter,
                                                   Qt::AlignJustify};
        const Qt::Alignment align = kAlign[int(o.hAlign)];
        // Qt justifies only when the horizontal alignment is exactly AlignJustify; the absolute flag would
        // leave justified memos ragged.
        option.setAlignment(align == Qt::AlignJustify ? align : align | Qt::AlignAbsolute);
        option.setTextDirection(o.rtlReading ? Qt::RightToLeft : Qt::LeftToRight);
        return option;
    }

    // Which paragraphs (start, length) can show: the first ones of top-aligned text, the last ones of
    // bottom-aligned text, the middle ones of centred text; their characters stay within what the window
    // can hold, and bottom-aligned text keeps its end.
    static std::vector<std::pair<qsizetype, qsizetype>>
    shownParagraphs(const ReportObject& o, const QString& text, const TextWindow& window) {
        std::vector<std::pair<qsizetype, qsizetype>> paragraphs;
        qsizetype paragraphCount = 0;
        forEachParagraph(text, [&](qsizetype, qsizetype) { return ++paragraphCount > 0; });
        qsizetype firstShown = 0;
        if (paragraphCount > window.maxLines) {
            if (o.vAlign == VAlign::Bottom)
                firstShown = paragraphCount - window.maxLines;
            else if (o.vAlign == VAlign::Center)
                firstShown = (paragraphCount - window.maxLines) / 2;
        }
        qsizetype number = 0;
        forEachParagraph(text, [&](qsizetype from, qsizetype length) {
            if (number++ >= firstShown)
                paragraphs.emplace_back(from, length);
            return qsizetype(paragraphs.size()) < window.maxLines;
        });
        qsizetype budget = window.maxChars;
        if (o.vAlign == VAlign::Bottom) {
            for (auto it = paragraphs.rbegin(); it != paragraphs.rend(); ++it) {
                qsizetype keep = std::min(it->second, budget);
                it->first += it->second - keep;
                it->second = keep;
                budget -= keep;
            }
        } else {
            for (auto& [from, length] : paragraphs) {
                length = std::min(length, budget);
                budget -= length;
            }
        }
        return paragraphs;
    }

    // A paragraph's own share of the formats, which come in order and do not overlap; `next` walks on.
    static QList<QTextLayout::FormatRange> formatsWithin(const std::vector<QTextLayout::FormatRange>& formats,
                                                         qsizetype start, qsizetype length,
                                                         std::size_t& next) {
        QList<QTextLayout::FormatRange> own;
        while (next < formats.size() && formats[next].start + formats[next].length <= start)
            ++next;
        for (std::size_t k = next; k < formats.size() && formats[k].start < start + length; ++k) {
            const auto& f = formats[k];
            qsizetype from = std::max<qsizetype>(f.start, start);
            qsizetype to = std::min<qsizetype>(f.start + f.length, start + length);
            if (from < to)
                own.append({int(from - start), int(to - from), f.format});
        }
        return own;
    }

    // Draws the text in r; true when some of its characters do not show within `visible`.
    bool drawTextBlock(const ReportObject& o, const QString& text,
                       const std::vector<QTextLayout::FormatRange>& formats, const QFont& font,
                       const QRectF& r, const QRectF& visible) {
        const QTextOption option = textOption(o);
        QFontMetricsF fm(font);
        const double lineHeight = fm.height();
        const double pitch = lineHeight + o.lineSpacing;
        const bool indent = o.paragraphGap != 0 && (o.hAlign == HAlign::Left || o.hAlign == HAlign::Block);
        const TextWindow window = textWindow(r, o.clipped, sheetDiagonal(), pitch, font, o.charSpacing);
        // Top-aligned text shows its first lines; otherwise every line of the window is placed (a box
        // narrower than a glyph holds one character a line).
        const int lineCap = o.vAlign == VAlign::Top ? window.maxLines : 16 * window.maxLines;
        std::vector<std::unique_ptr<QTextLayout>> layouts;
        std::vector<qsizetype> layoutStarts;
        int lines = 0;
        double y = 0;
        std::size_t nextFormat = 0;
        const auto shown = shownParagraphs(o, text, window);
        for (const auto& [start, length] : shown) {
            if (lines >= lineCap)
                break;
            layoutStarts.push_back(start);
            auto layout = std::make_unique<QTextLayout>(text.mid(start, length), font);
            layout->setTextOption(option);
            layout->setFormats(formatsWithin(formats, start, length, nextFormat));
            layout->setCacheEnabled(true);
            layout->beginLayout();
            for (bool first = true; lines < lineCap; first = false) {
                QTextLine line = layout->createLine();
                if (!line.isValid())
                    break;
                double gap = (first && indent) ? o.paragraphGap : 0;
                line.setLineWidth(std::max(1.0, r.width() - gap));
                line.setPosition(QPointF(gap, y + (lineHeight - line.height()) / 2));
                y += pitch;
                ++lines;
            }
            layout->endLayout();
            layouts.push_back(std::move(layout));
        }
        double total = lines > 0 ? lines * lineHeight + (lines - 1) * o.lineSpacing : 0;
        double top = r.top();
        if (o.vAlign == VAlign::Bottom)
            top = r.bottom() - total;
        else if (o.vAlign == VAlign::Center)
            top = r.top() + (r.height() - total) / 2;
        QColor color = toQColor(o.font.color);
        p.setPen(color.isValid() ? color : QColor(Qt::black));
        for (const auto& layout : layouts)
            layout->draw(&p, QPointF(r.left(), top));
        if (o.underlines) {
            p.setPen(penFor(o.frame.bottom));
            for (int i = 0; i < lines; ++i) {
                double ly = top + i * pitch + lineHeight;
                p.drawLine(QLineF(r.left() - o.gapX, ly, r.right() + o.gapX, ly));
            }
        }
        // The window leaves text out only when there is more than it can hold.
        const bool someLeftOut = lines >= lineCap || text.size() > window.maxChars ||
                                 qsizetype(shown.size()) >= qsizetype(window.maxLines);
        return textCut(text, layouts, layoutStarts, QPointF(r.left(), top), visible, option, o.rtlReading,
                       someLeftOut);
    }

    static bool hasInk(const QString& text, qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (!text.at(i).isSpace())
                return true;
        return false;
    }

    // Combining marks stack on their letter and may rise or hang far past the line's box: where such a
    // line has them, its glyphs' ink decides.
    static bool marksBeyondLine(const QString& text, qsizetype from, qsizetype to, const QTextLine& line,
                                QPointF at, const QRectF& visible, double slack) {
        bool marks = false;
        for (qsizetype i = from; i < to && !marks; ++i)
            marks = text.at(i).category() == QChar::Mark_NonSpacing;
        if (!marks)
            return false;
        QRectF ink;
        for (const QGlyphRun& run : line.glyphRuns())
            ink |= run.boundingRect();
        return !ink.isEmpty() && (at.y() + ink.top() < visible.top() - slack ||
                                  at.y() + ink.bottom() > visible.bottom() + slack);
    }

    // Whether characters of the text do not show: left out of the layout, or on a line outside what can
    // be seen. Spaces and blank lines are never cut. A line may reach a quarter of its height beyond the
    // visible part (a box drawn tight around its text loses only leading and descent) and a pixel across
    // (the side bearings of the glyphs) before its characters count as cut.
    static bool textCut(const QString& text, const std::vector<std::unique_ptr<QTextLayout>>& layouts,
                        const std::vector<qsizetype>& layoutStarts, QPointF at, const QRectF& visible,
                        const QTextOption& option, bool rtl, bool someLeftOut) {
        const bool wrapping = option.wrapMode() != QTextOption::NoWrap;
        // Justified lines that cannot be stretched run on as the text's direction goes.
        Qt::Alignment alignment = option.alignment();
        if (alignment & Qt::AlignJustify)
            alignment = rtl ? Qt::AlignRight : Qt::AlignLeft;
        qsizetype covered = 0;
        for (std::size_t k = 0; k < layouts.size(); ++k) {
            const QTextLayout& layout = *layouts[k];
            const qsizetype base = layoutStarts[k];
            for (int i = 0; i < layout.lineCount(); ++i) {
                const QTextLine line = layout.lineAt(i);
                const qsizetype from = base + line.textStart(), to = from + line.textLength();
                if (someLeftOut && hasInk(text, covered, from))
                    return true;
                covered = to;
                qsizetype first = from, last = to - 1;
                while (first <= last && text.at(first).isSpace())
                    ++first;
                while (last >= first && text.at(last).isSpace())
                    --last;
                if (first > last)
                    continue;
                const double slack = line.height() / 4;
                const double lineTop = at.y() + line.y();
                if (lineTop < visible.top() - slack || lineTop + line.height() > visible.bottom() + slack)
                    return true;
                if (marksBeyondLine(text, from, to, line, at, visible, slack))
                    return true;
                // Where the line's characters run. The cursor positions of a wrapping layout stop at the
                // line's width, though a word longer than it runs on; its natural width leaves out the spaces
                // at its end, as the cursor positions do for an unwrapped line.
                double left, right;
                if (wrapping) {
                    const double natural = line.naturalTextWidth();
                    left = line.x();
                    if (alignment & Qt::AlignRight)
                        left += line.width() - natural;
                    else if (alignment & Qt::AlignHCenter)
                        left += (line.width() - natural) / 2;
                    right = left + natural;
                } else {
                    left = line.cursorToX(int(first - base), QTextLine::Leading);
                    right = line.cursorToX(int(last - base), QTextLine::Trailing);
                    if (right < left)
                        std::swap(left, right);
                }
                if (at.x() + left < visible.left() - 1 || at.x() + right > visible.right() + 1)
                    return true;
            }
        }
        return someLeftOut && hasInk(text, covered, text.size());
    }

    // A stretched picture is decoded no larger than the device pixels it covers.
    QSize drawnSize(const ReportObject& o, const QRectF& rect) const {
        if (!o.stretched)
            return {};
        QSizeF device = p.transform().mapRect(rect).size();
        return QSize(int(std::ceil(std::min(device.width(), 1e5))),
                     int(std::ceil(std::min(device.height(), 1e5))))
            .expandedTo(QSize(1, 1));
    }

    // `reason`: what the image library said, after our own words for support.
    void notDrawn(const QString& what, const QString& reason = {}) const {
        QString text = reason.isEmpty() ? what : what + QStringLiteral("（%1）").arg(reason);
        if (ctx.problems)
            ctx.problems->push_back({page.index, std::move(text), true});
        else if (ctx.report)
            ctx.report->noteProblem(page.index, text, true);
    }

    QImage pictureOf(const ReportObject& o, const QRectF& rect) const {
        const ReadLimits limits = ctx.report ? ctx.report->limits() : ReadLimits{};
        QImage image;
        QString reason;
        if (!o.inlinePicture.empty()) {
            image =
                decodePicture(detail::picturePropData(o.inlinePicture), limits, drawnSize(o, rect), &reason);
            if (image.isNull())
                notDrawn(QStringLiteral("对象 %1 的图片无法识别、已损坏或过大，未画出").arg(o.name), reason);
        } else if (ctx.report && o.imageIndex > 0) {
            if (o.imageIndex > ctx.report->pictureCount()) {
                notDrawn(QStringLiteral("图片缓存中没有第 %1 项，对象 %2 的图片未画出")
                             .arg(o.imageIndex)
                             .arg(o.name));
                return {};
            }
            image = ctx.report->picture(o.imageIndex, drawnSize(o, rect), &reason);
            if (image.isNull())
                notDrawn(QStringLiteral("图片缓存第 %1 项无法识别、已损坏或过大，对象 %2 的图片未画出")
                             .arg(o.imageIndex)
                             .arg(o.name),
                         reason);
        }
        return image;
    }

    void drawPicture(const ReportObject& o, const QRectF& rect) {
        drawFill(o.fill, o.frame, rect);
        QImage image = pictureOf(o, rect);
        if (!image.isNull() && image.width() > 0 && image.height() > 0) {
            if (o.transparent) {
                image = image.convertToFormat(QImage::Format_ARGB32);
                QColor key = toQColor(o.transparentColor);
                QImage mask = image.createMaskFromColor(key.rgb(), Qt::MaskOutColor);
                image.setAlphaChannel(mask.convertToFormat(QImage::Format_Grayscale8));
            }
            QRectF target;
            double iw = image.width(), ih = image.height();
            if (o.stretched) {
                if (o.keepAspectRatio) {
                    double k = std::min(rect.width() / iw, rect.height() / ih);
                    target = QRectF(rect.topLeft(), QSizeF(iw * k, ih * k));
                } else {
                    target = rect;
                }
            } else {
                target = QRectF(rect.topLeft(), QSizeF(iw, ih));
            }
            if (o.center)
                target.moveCenter(rect.center());
            SavedState saved(p);
            p.setClipRect(rect, Qt::IntersectClip);
            p.setRenderHint(QPainter::SmoothPixmapTransform, o.highQuality);
            p.drawImage(target, image);
            saved.restore();
        }
        drawFrame(o.frame, rect);
    }

    void drawShape(const ReportObject& o, const QRectF& rect) {
        FrameLine line = o.frame.top;
        if (line.width > 1.5 && line.style != FrameStyle::Solid)
            line.style = FrameStyle::Solid; // wide dashed pens come out solid on the platform
        QPen pen = none(line.color) || line.width <= 0 ? QPen(Qt::NoPen) : penFor(line);
        QBrush brush = Qt::NoBrush;
        if (o.fill.style != BrushStyle::Clear && !none(o.fill.backColor))
            brush = QBrush(toQColor(o.fill.backColor));
        p.setPen(pen);
        p.setBrush(brush);
        p.setRenderHint(QPainter::Antialiasing, o.shape != ShapeKind::Rectangle &&
                                                    o.shape != ShapeKind::Diagonal1 &&
                                                    o.shape != ShapeKind::Diagonal2);
        switch (o.shape) {
        case ShapeKind::Rectangle:
            p.drawRect(rect);
            break;
        case ShapeKind::RoundRectangle: {
            double r = o.curve > 0 ? o.curve * 10 : std::min(rect.width(), rect.height()) / 4;
            p.drawRoundedRect(rect, r / 2, r / 2);
            break;
        }
        case ShapeKind::Ellipse:
            p.drawEllipse(rect);
            break;
        case ShapeKind::Triangle:
            p.drawPolygon(
                QPolygonF{{QPointF(rect.center().x(), rect.top()), rect.bottomRight(), rect.bottomLeft()}});
            break;
        case ShapeKind::Diamond:
            p.drawPolygon(QPolygonF{
                {QPointF(rect.center().x(), rect.top()), QPointF(rect.right(), rect.center().y()),
                 QPointF(rect.center().x(), rect.bottom()), QPointF(rect.left(), rect.center().y())}});
            break;
        case ShapeKind::Diagonal1:
            p.drawLine(rect.bottomLeft(), rect.topRight());
            break;
        case ShapeKind::Diagonal2:
            p.drawLine(rect.topLeft(), rect.bottomRight());
            break;
        }
    }

    void drawLine(const ReportObject& o, const QRectF& rect) {
        const FrameLine& line = o.frame.top;
        if (none(line.color) || line.width <= 0)
            return;
        QLineF segment;
        if (o.diagonal)
            segment = QLineF(rect.topLeft(), QPointF(rect.left() + o.width, rect.top() + o.height));
        else if (o.width > o.height)
            segment = QLineF(rect.topLeft(), rect.topRight());
        else
            segment = QLineF(rect.topLeft(), rect.bottomLeft());
        p.setPen(penFor(line));
        p.setRenderHint(QPainter::Antialiasing, o.diagonal);
        p.drawLine(segment);
        auto arrow = [&](QPointF tip, QPointF from) {
            QLineF back(tip, from);
            if (back.length() <= 0)
                return;
            QPointF u = (from - tip) / back.length();
            QPointF n(-u.y(), u.x());
            QPointF base = tip + u * o.arrowLength;
            QPointF a = base + n * o.arrowWidth, b = base - n * o.arrowWidth;
            QPen pen = penFor(line);
            pen.setStyle(Qt::SolidLine);
            p.setPen(pen);
            if (o.arrowSolid) {
                p.setBrush(toQColor(line.color));
                p.drawPolygon(QPolygonF{{tip, a, b}});
            } else {
                p.drawLine(QLineF(tip, a));
                p.drawLine(QLineF(tip, b));
            }
        };
        if (o.arrowStart)
            arrow(segment.p1(), segment.p2());
        if (o.arrowEnd)
            arrow(segment.p2(), segment.p1());
    }

    void drawCheckBox(const ReportObject& o, const QRectF& rect) {
        drawFill(o.fill, o.frame, rect);
        if (o.checked) {
            QRectF box = rect.adjusted(rect.width() * 0.2, rect.height() * 0.2, -rect.width() * 0.2,
                                       -rect.height() * 0.2);
            QPen pen(toQColor(o.checkColor), std::max(1.0, std::min(rect.width(), rect.height()) / 8));
            p.setPen(pen);
            p.setRenderHint(QPainter::Antialiasing);
            switch (o.checkStyle) {
            case 1:
                p.drawPolyline(QPolygonF{{QPointF(box.left(), box.center().y()),
                                          QPointF(box.center().x(), box.bottom()), box.topRight()}});
                break;
            case 3:
                p.drawLine(QLineF(box.center().x(), box.top(), box.center().x(), box.bottom()));
                p.drawLine(QLineF(box.left(), box.center().y(), box.right(), box.center().y()));
                break;
            default:
                p.drawLine(box.topLeft(), box.bottomRight());
                p.drawLine(box.bottomLeft(), box.topRight());
            }
        }
        drawFrame(o.frame, rect);
    }

    // Barcodes are drawn in device pixels: every module is a whole number of pixels wide, so printers
    // and scanners see the bar widths the symbology asks for.
    // Where a barcode goes in device pixels: bars run along the local x axis of `place`.
    struct BarcodeSpace {
        QTransform device, world;
        int ox = 0, oy = 0, quarter = 0;
        int along = 0, across = 0;         // the box, along the bars' run and along their height
        double scale = 1, scaleAcross = 1; // device pixels per layout pixel in those directions

        // A code longer or taller than its box grows towards the right and the bottom of the page, as the
        // engine keeps the object's left and top when it resizes it.
        void place(QPainter& painter, int alongLength, int acrossLength) const {
            int extentAlong = std::max(along, alongLength), extentAcross = std::max(across, acrossLength);
            QTransform local;
            switch (quarter) {
            case 0:
                local.translate(ox, oy);
                break;
            case 1:
                local.translate(ox, oy + extentAlong).rotate(-90);
                break;
            case 2:
                local.translate(ox + extentAlong, oy + extentAcross).rotate(180);
                break;
            case 3:
                local.translate(ox + extentAcross, oy).rotate(90);
                break;
            }
            // `local` is in device pixels; a widget painted inside a window adds the window's own offset
            // after the world transform, so that offset is taken out again here.
            painter.setTransform(local * device.inverted() * world);
        }
    };

    BarcodeSpace barcodeSpace(const ReportObject& o, const QRectF& rect) const {
        BarcodeSpace s;
        s.device = p.deviceTransform();
        s.world = p.worldTransform();
        QRectF d = s.device.mapRect(rect);
        s.ox = devicePixels(d.left(), -kMaxDeviceOffset, kMaxDeviceOffset);
        s.oy = devicePixels(d.top(), -kMaxDeviceOffset, kMaxDeviceOffset);
        // A sheet printed turned (the painter rotated by quarter turns, clockwise on the device) turns
        // the code with it; printers with different resolutions across and down (300 x 600 dpi) get
        // whole dots in each direction.
        int deviceTurn =
            int(std::lround(std::atan2(s.device.m12(), s.device.m11()) / (std::numbers::pi / 2)));
        s.quarter = ((((o.rotation + 45) / 90) - deviceTurn) % 4 + 4) % 4;
        double scaleX = std::hypot(s.device.m11(), s.device.m21()),
               scaleY = std::hypot(s.device.m12(), s.device.m22());
        s.scale = s.quarter % 2 ? scaleY : scaleX;
        s.scaleAcross = s.quarter % 2 ? scaleX : scaleY;
        s.along = devicePixels(s.quarter % 2 ? d.height() : d.width(), 0, kMaxDeviceSide);
        s.across = devicePixels(s.quarter % 2 ? d.width() : d.height(), 0, kMaxDeviceSide);
        return s;
    }

    // The readable line's font (never larger than 9 pt) and its height in device pixels.
    static std::pair<QFont, int> readableLine(const ReportObject& o, const BarcodeSpace& s) {
        Font f = o.font;
        int px = f.height < 0 ? -f.height : std::max(1, f.height * 4 / 5);
        f.height = -std::min(px, 12);
        QFont font = toQFont(f);
        font.setPixelSize(std::max(1, int(std::lround(-f.height * s.scaleAcross))));
        if (std::abs(s.scale - s.scaleAcross) > 1e-6 * s.scaleAcross)
            font.setStretch(std::clamp(int(std::lround(100 * s.scale / s.scaleAcross)), 1, 4000));
        return {font, int(std::ceil(QFontMetricsF(font).height()))};
    }

    void drawBarcode(const ReportObject& o, const QRectF& rect) {
        QColor background = toQColor(o.fill.backColor);
        p.fillRect(rect, background.isValid() ? background : QColor(Qt::white));
        if (o.text.isEmpty()) { // nothing to encode: the label simply has no code here
            drawFrame(o.frame, rect);
            return;
        }
        BarcodeSymbol symbol = encodeBarcode(o);
        if (!symbol.valid()) {
            // A label carrying the encoder's words where its code belongs would still be printed and stuck
            // on a board: the place stays empty and the run says why.
            notDrawn((o.name.isEmpty() ? QStringLiteral("一个未命名条码对象")
                                       : QStringLiteral("对象 %1 ").arg(o.name)) +
                         QStringLiteral("的条码无法按它的数据编码，未画出"),
                     symbol.error);
            drawFrame(o.frame, rect);
            return;
        }
        const BarcodeSpace space = barcodeSpace(o, rect);
        SavedState saved(p);
        space.place(p, space.along, space.across);
        p.setRenderHint(QPainter::Antialiasing, false);
        const bool showText = o.showText && !symbol.humanText.isEmpty();
        const auto [textFont, textHeight] = showText ? readableLine(o, space) : std::pair<QFont, int>{};
        if (symbol.twoDimensional)
            drawSquareCode(o, symbol, space, showText ? &textFont : nullptr, textHeight);
        else
            drawLinearCode(o, symbol, space, showText ? &textFont : nullptr, textHeight);
        saved.restore();
        drawFrame(o.frame, rect);
    }

    void drawLinearCode(const ReportObject& o, const BarcodeSymbol& symbol, const BarcodeSpace& space,
                        const QFont* textFont, int textHeight) {
        const int along = space.along, across = space.across;
        double m = moduleWidth((o.zoom > 0 ? o.zoom : 1) * space.scale, symbol.columns, along);
        int symbolWidth = devicePixels(symbol.columns * m, 0, kMaxDeviceOffset);
        space.place(p, o.hAlign == HAlign::Left ? symbolWidth : along, across);
        int barHeight = std::max(1, across - (textFont ? textHeight : 0));
        int x0 = alignOffset(o.hAlign, along, symbolWidth);
        int rowsTotal = 0;
        for (int h : symbol.rowHeights)
            rowsTotal += h;
        int y = 0;
        for (int r = 0; r < symbol.rows; ++r) {
            int h = symbol.rows == 1 ? barHeight
                                     : int(std::lround(double(barHeight) * symbol.rowHeights[std::size_t(r)] /
                                                       std::max(1, rowsTotal)));
            fillRow(symbol, r, x0, y, m, h, QBrush(Qt::black));
            y += h;
        }
        if (textFont) {
            p.setFont(*textFont);
            p.setPen(Qt::black);
            p.drawText(QRect(x0 - along, barHeight, symbolWidth + 2 * along, textHeight),
                       Qt::AlignHCenter | Qt::AlignTop, symbol.humanText);
        }
    }

    void drawSquareCode(const ReportObject& o, const BarcodeSymbol& symbol, const BarcodeSpace& space,
                        const QFont* textFont, int textHeight) {
        const int along = space.along, across = space.across;
        const double zoom = o.zoom > 0 ? o.zoom : 1;
        bool pdf417 = o.barType.compare(QLatin1String("bcCodePDF417"), Qt::CaseInsensitive) == 0;
        auto number = [&](const char* name, double fallback) {
            const QString* v = detail::findProperty(o.barProperties, QString::fromLatin1(name));
            auto parsed = v ? detail::parseFloat(v->toStdString()) : std::nullopt;
            return parsed && *parsed > 0 && *parsed < 1000 ? *parsed : fallback;
        };
        double modulePx = pdf417 ? number("PixelWidth", 2) : number("PixelSize", 4);
        double exact = modulePx * zoom * space.scale;
        double m = moduleWidth(exact, symbol.columns, along);
        double rowH = m;
        double exactAcross = modulePx * zoom * space.scaleAcross;
        if (pdf417)
            rowH = moduleWidth(number("PixelHeight", modulePx * 3) * zoom * space.scaleAcross, symbol.rows,
                               across);
        else if (exactAcross == exact)
            m = rowH = std::min(m, moduleWidth(exact, symbol.rows, across));
        else // square modules on a device whose dots are not square
            rowH = moduleWidth(exactAcross, symbol.rows, across);
        int symbolWidth = devicePixels(symbol.columns * m, 0, kMaxDeviceOffset);
        int symbolHeight = devicePixels(symbol.rows * rowH, 0, kMaxDeviceOffset);
        space.place(p, o.hAlign == HAlign::Left ? symbolWidth : along,
                    symbolHeight + (textFont ? int(std::ceil(rowH)) + textHeight : 0));
        int x0 = alignOffset(o.hAlign, along, symbolWidth);
        for (int r = 0; r < symbol.rows; ++r)
            fillRow(symbol, r, x0, r * rowH, m, rowH, QBrush(Qt::black));
        if (textFont) {
            p.setFont(*textFont);
            p.setPen(Qt::black);
            // One module of space keeps the text out of the symbol's quiet zone.
            p.drawText(
                QRect(x0 - along, symbolHeight + int(std::ceil(rowH)), symbolWidth + 2 * along, textHeight),
                Qt::AlignHCenter | Qt::AlignTop, o.text);
        }
    }

    // Whole device pixels per module: the nearest count, or the one below it where the nearest would push
    // the code out of its box (at 150 dpi a 1 px module would round up to 2 and run off the label).
    static int modulePixels(double exact, int modules, int room) {
        int m = devicePixels(exact, 1, kMaxModule);
        double fits = std::max(double(room), double(modules) * exact) + 0.5;
        if (m > 1 && double(modules) * m > fits)
            m = devicePixels(std::floor(exact), 1, kMaxModule);
        return m;
    }

    // Below one device pixel per module (a preview zoomed out) the code is drawn at its true size instead:
    // nothing scans a screen thumbnail, and whole pixels would draw it several times too wide.
    static double moduleWidth(double exact, int modules, int room) {
        return exact < 1 ? exact : double(modulePixels(exact, modules, room));
    }

    static int alignOffset(HAlign align, int room, int size) {
        switch (align) {
        case HAlign::Right:
            return room - size;
        case HAlign::Center:
            return (room - size) / 2;
        default:
            return 0;
        }
    }

    void fillRow(const BarcodeSymbol& symbol, int row, double x0, double y, double m, double h,
                 const QBrush& ink) {
        int c = 0;
        while (c < symbol.columns) {
            if (!symbol.dark(row, c)) {
                ++c;
                continue;
            }
            int start = c;
            while (c < symbol.columns && symbol.dark(row, c))
                ++c;
            p.fillRect(QRectF(x0 + start * m, y, (c - start) * m, h), ink);
        }
    }
};

} // namespace

QColor toQColor(int32_t color) {
    if (none(color))
        return {};
    if (color < 0) {
        unsigned index = unsigned(color) & 0xFF;
        return QColor(index < std::size(kSystemColors) ? kSystemColors[index] : 0);
    }
    uint32_t v = uint32_t(color);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QFont toQFont(const Font& f) {
    QFont font;
    font.setFamilies(familiesFor(f));
    int px = f.height < 0 ? -f.height : std::max(1, int(std::lround(f.height * 0.8)));
    font.setPixelSize(std::clamp(px, 1, 2000));
    font.setBold(f.style & 1);
    font.setItalic(f.style & 2);
    font.setUnderline(f.style & 4);
    font.setStrikeOut(f.style & 8);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

QString expandMacros(const QString& text, const RenderContext& context) {
    if (!text.contains(QLatin1Char('[')))
        return text;
    QString out = text;
    out.replace(QStringLiteral("[TOTALPAGES#]"), QString::number(context.totalPages), Qt::CaseInsensitive);
    out.replace(QStringLiteral("[COPYNAME#]"), context.copyName, Qt::CaseInsensitive);
    return out;
}

QString drawnText(const ReportObject& memo, const RenderContext& context) {
    return memo.allowExpressions ? expandMacros(memo.text, context) : memo.text;
}

void renderPage(QPainter& painter, const Page& page, const RenderContext& context) {
    Renderer(painter, page, context).run();
}

QSize pageSizeAt(const Page& page, double dpi) {
    return QSize(std::max(1, int(std::lround(page.paperWidth / 25.4 * dpi))),
                 std::max(1, int(std::lround(page.paperHeight / 25.4 * dpi))));
}

QImage renderPageImage(const Page& page, double dpi, const RenderContext& context, QImage::Format format) {
    QSize size = pageSizeAt(page, dpi);
    QImage image(size, format);
    if (image.isNull())
        return image;
    image.fill(Qt::white);
    int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(dpi / 96.0, dpi / 96.0);
    renderPage(painter, page, context);
    painter.end();
    return image;
}

} // namespace report
