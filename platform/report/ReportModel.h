#pragma once
// Value types of finished report pages: what a page holds after the file's items were laid over their
// source objects. Coordinates are layout pixels (1/96 inch) relative to the parent; page sizes are mm.

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace report {

constexpr double kPxPerMm = 3.77953;

// TColor values with a meaning of their own.
constexpr int32_t clNone = 0x1FFFFFFF;
constexpr int32_t clDefault = 0x20000000;
constexpr int32_t clBlack = 0;
constexpr int32_t clWhite = 0xFFFFFF;

enum class ObjectKind {
    Band,
    Memo,
    Barcode,
    Barcode2D,
    Picture,
    Shape,
    Line,
    CheckBox,
    RichText,
    Subreport,
    Unknown
};

enum class HAlign { Left = 0, Right = 1, Center = 2, Block = 3 };
enum class VAlign { Top = 0, Bottom = 1, Center = 2 };
enum class FrameStyle { Solid = 0, Dash, Dot, DashDot, DashDotDot, Double, AltDot, Square };
enum class BrushStyle { Solid = 0, Clear, Horizontal, Vertical, FDiagonal, BDiagonal, Cross, DiagCross };
enum class ShapeKind { Rectangle = 0, RoundRectangle, Ellipse, Triangle, Diamond, Diagonal1, Diagonal2 };
enum class Docking { None = 0, Left, Right, Center, Width, Bottom, Client };

// Visibility bits.
enum VisibilityBits : int { vsPreview = 1, vsExport = 2, vsPrint = 4 };

// Frame side bits of Frame.Typ.
enum FrameSides : int { ftLeft = 1, ftRight = 2, ftTop = 4, ftBottom = 8 };

struct Font {
    QString name = QStringLiteral("Arial");
    int height = -13; // negative: em height in px; positive: cell height
    int style = 0;    // 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t color = clBlack;
    int charset = 1;
    bool operator==(const Font&) const = default;
};

struct FrameLine {
    int32_t color = clBlack;
    FrameStyle style = FrameStyle::Solid;
    double width = 1;
    bool operator==(const FrameLine&) const = default;
};

struct Frame {
    int typ = 0;
    FrameLine left, top, right, bottom;
    bool dropShadow = false;
    double shadowWidth = 4;
    int32_t shadowColor = clBlack;
    bool operator==(const Frame&) const = default;
};

struct Fill {
    int32_t backColor = clNone;
    int32_t foreColor = clBlack;
    BrushStyle style = BrushStyle::Solid;
    bool gradient = false;
    int32_t startColor = clWhite;
    int32_t endColor = clBlack;
    int gradientStyle = 0;
    bool operator==(const Fill&) const = default;
};

// One property as the file states it, under its full name, text already decoded.
using Property = std::pair<QString, QString>;

struct ReportObject {
    ObjectKind kind = ObjectKind::Unknown;
    QString className;
    QString name;
    double left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    int visibility = vsPreview | vsExport | vsPrint;
    Docking align = Docking::None;
    bool parentFont = true;
    Font font;
    Frame frame;
    Fill fill;

    // Text
    QString text;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool wordBreak = false;
    bool clipped = true;
    double gapX = 2, gapY = 1, lineSpacing = 2, paragraphGap = 0, charSpacing = 0;
    int rotation = 0;
    bool allowExpressions = true;
    bool autoWidth = false;
    bool underlines = false;
    bool rtlReading = false;
    bool allowHtml = false;

    // Barcodes
    QString barType;
    double zoom = 1;
    bool showText = true;
    bool calcCheckSum = false;
    double wideBarRatio = 2;
    std::vector<Property> barProperties; // BarProperties.* of 2D codes, names without the prefix

    // Pictures
    int imageIndex = 0;
    bool stretched = true, keepAspectRatio = true, center = false, transparent = false;
    int32_t transparentColor = clWhite;
    bool highQuality = false;
    std::string inlinePicture; // Picture.PropData, raw bytes

    // Shapes, lines, check boxes
    ShapeKind shape = ShapeKind::Rectangle;
    double curve = 0;
    bool diagonal = false, arrowStart = false, arrowEnd = false, arrowSolid = false;
    double arrowLength = 20, arrowWidth = 5;
    bool checked = true;
    int checkStyle = 0;
    int32_t checkColor = clBlack;

    // Every property the object ended up with, in the order of each one's last assignment.
    std::vector<Property> properties;
    std::vector<ReportObject> children;

    bool isContainer() const { return kind == ObjectKind::Band || !children.empty(); }
    bool operator==(const ReportObject&) const = default;
};

struct Page {
    int index = -1;      // 0-based finished page of the file it was read from; -1 for a page made otherwise
    int sourcePage = -1; // index into the file's source pages; -1 for a page stored whole
    QString className = QStringLiteral("TfrxReportPage");
    double paperWidth = 210, paperHeight = 297; // mm, as oriented
    int paperSize = 9;
    int orientation = 0;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10; // mm, mirroring applied
    bool mirrorMargins = false;
    int32_t color = clNone;
    Frame frame;
    Font font;
    std::string backPicture; // BackPicture.PropData, raw bytes
    bool backPictureVisible = true, backPicturePrintable = true;
    std::vector<Property> properties;
    std::vector<ReportObject> objects;

    bool operator==(const Page&) const = default;
    double widthPx() const { return paperWidth * kPxPerMm; }
    double heightPx() const { return paperHeight * kPxPerMm; }
};

struct OutlineItem {
    QString text;
    int page = 0; // 0-based finished page
    int top = 0;  // px from the top of the printable area
    std::vector<OutlineItem> children;
};

struct LogicalPageNumber {
    int number = 0;
    int total = 0; // 0 when the file gives none
};

struct ReportSettings {
    bool dotMatrix = false;
    bool outlineVisible = false;
    int outlineWidth = 120;
    QString name;
};

} // namespace report
