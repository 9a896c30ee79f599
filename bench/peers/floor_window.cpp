// The floor under the viewer's first paint: the toolkit's own start-up and a maximised window that draws a
// sheet and one line of Chinese text, so that the font system starts as it must for any label. No file, no
// toolbar. Timed from outside by bench/first-paint.sh, as the viewer is.
#include <QApplication>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

class Sheet : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(0x70, 0x74, 0x78));
        const QRect paper = rect().adjusted(width() / 8, height() / 8, -width() / 8, -height() / 8);
        painter.fillRect(paper, Qt::white);
        QFont font;
        font.setPixelSize(paper.height() / 10);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(paper, Qt::AlignCenter, QStringLiteral("门板 暖白橡木 封边"));
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Sheet sheet;
    sheet.showMaximized();
    return app.exec();
}
