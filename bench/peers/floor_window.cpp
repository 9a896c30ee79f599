// The floor under the viewer's first paint: the toolkit's own start-up and a maximised window that draws a
// sheet and one line of Chinese text, so that the font system starts as it must for any label; no file, no
// toolbar. bench/first-paint.sh times it from outside by the screen's pixels; for bench_preview it prints
// the viewer's first-paint line the way the viewer does: once the paint has flushed the window and one
// request with a reply has come back after it.
#include <QApplication>
#include <QFont>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <xcb/xcb.h>

namespace {

void waitForDisplayServer() {
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        return;
    }
    QGuiApplication::sync();
}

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
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [] {
                waitForDisplayServer();
                std::fputs("first-page-painted\n", stdout);
                std::fflush(stdout);
            });
        }
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Sheet sheet;
    sheet.showMaximized();
    return app.exec();
}
