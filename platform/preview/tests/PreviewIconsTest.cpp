// The preview's pictograms: drawn ahead on another thread as they draw themselves, and the toolbar's
// overflow chevrons in the application's own style.
#include "PreviewTestSupport.h"

#include "preview/PreviewIcons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QToolBar>
#include <QToolButton>
#include <memory>
#include <vector>

// The pictures drawn ahead on another thread are the pictures the icons draw themselves, at the toolbar's
// size enabled and disabled and at the window manager's sizes of the program's icon; icons made while they
// are prepared show them.
TEST(PreviewIcons, PreparedIconsAreThePicturesTheIconsDraw) {
    struct Case {
        preview::IconKind kind;
        int side;
        QIcon::Mode mode;
    };
    std::vector<Case> cases;
    for (int k = int(preview::IconKind::Print); k <= int(preview::IconKind::Close); ++k)
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
            cases.push_back({preview::IconKind(k), preview::kToolbarIconSide, mode});
    for (int side : {16, 32, 64, 128})
        cases.push_back({preview::IconKind::Label, side, QIcon::Normal});
    preview::PreparedIcons prepared;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.side << " " << int(c.mode));
        const QIcon icon = preview::previewIcon(c.kind);
        const QSize size(c.side, c.side);
        QPixmap own(size); // drawn by the icon itself, straight onto a pixmap
        own.fill(Qt::transparent);
        QPainter painter(&own);
        icon.paint(&painter, QRect(QPoint(0, 0), size), Qt::AlignCenter, c.mode);
        painter.end();
        const QImage expected = own.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage picture = prepared.picture(c.kind, size, c.mode);
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
        EXPECT_EQ(icon.pixmap(size, c.mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  expected);
    }
    // Sizes and kinds not drawn ahead are drawn when asked for.
    EXPECT_TRUE(prepared.picture(preview::IconKind::Label, QSize(20, 20), QIcon::Normal).isNull());
    EXPECT_TRUE(prepared.picture(preview::IconKind::FitWidth, QSize(20, 20), QIcon::Normal).isNull());
    EXPECT_FALSE(preview::previewIcon(preview::IconKind::FitWidth).pixmap(QSize(20, 20)).isNull());
}

// A toolbar's overflow button shows our drawn chevrons, across or down as the toolbar lies, and nothing
// else of the style changes; installing twice keeps the one style.
TEST(PreviewIcons, ToolbarOverflowButtonsShowDrawnChevronsInTheSameStyle) {
    const QString styleName = QApplication::style()->name();
    preview::useDrawnToolbarOverflowIcons();
    QStyle* installed = QApplication::style();
    preview::useDrawnToolbarOverflowIcons();
    EXPECT_EQ(QApplication::style(), installed);
    std::unique_ptr<QStyle> base(QStyleFactory::create(styleName));
    ASSERT_TRUE(base);
    for (QStyle::PixelMetric metric : {QStyle::PM_ToolBarIconSize, QStyle::PM_ToolBarExtensionExtent,
                                       QStyle::PM_ButtonMargin, QStyle::PM_SmallIconSize})
        EXPECT_EQ(installed->pixelMetric(metric), base->pixelMetric(metric)) << metric;
    EXPECT_EQ(installed->standardPalette(), base->standardPalette());

    struct Case {
        Qt::Orientation orientation;
        preview::IconKind kind;
    };
    for (Case c : {Case{Qt::Horizontal, preview::IconKind::MoreRight},
                   Case{Qt::Vertical, preview::IconKind::MoreDown}}) {
        QToolBar toolbar;
        toolbar.setOrientation(c.orientation);
        auto* overflow = toolbar.findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        const QImage shown = overflow->icon().pixmap(QSize(16, 16)).toImage();
        EXPECT_FALSE(shown.isNull());
        EXPECT_EQ(shown, preview::previewIcon(c.kind).pixmap(QSize(16, 16)).toImage()) << int(c.orientation);
    }
    // The two chevrons are not the same picture.
    EXPECT_NE(preview::previewIcon(preview::IconKind::MoreRight).pixmap(QSize(16, 16)).toImage(),
              preview::previewIcon(preview::IconKind::MoreDown).pixmap(QSize(16, 16)).toImage());
}
