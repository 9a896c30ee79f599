// Compares the pages Veltrin.exe exported under Wine with the Linux export of the same label files: the same
// page files, each the same size in pixels, every barcode decoding to the same values, and the ink of the
// text in the same places. Two rasterisers draw the same fonts (the Wine prefix maps the labels' font names
// onto the fonts the Linux export draws with), so glyph edges may differ by a pixel or two and nothing
// more: ink is compared on a grid of 4 x 4 pixel cells after widening each image's ink by one cell, and a
// page passes when at most 2% of the inked cells of either image have no ink near them in the other.
//   compare_exports LINUX_FOLDER WINDOWS_FOLDER      exit 0 when every page matches
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QStringList>
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 4;
constexpr double kMaxStrayInk = 0.02;

std::multiset<std::string> barcodes(const QImage& image) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                          int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    std::multiset<std::string> texts;
    for (const auto& result : ZXing::ReadBarcodes(view, hints))
        texts.insert(std::string(ZXing::ToString(result.format())) + ":" + result.text());
    return texts;
}

// The cells holding ink (a pixel darker than mid-grey).
std::vector<bool> inkCells(const QImage& image, int columns, int rows) {
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    std::vector<bool> cells(std::size_t(columns) * rows, false);
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (line[x] < 128)
                cells[std::size_t(y / kCell) * columns + x / kCell] = true;
    }
    return cells;
}

// The share of a's inked cells with no inked cell of b beside them.
double strayInk(const std::vector<bool>& a, const std::vector<bool>& b, int columns, int rows) {
    int inked = 0, stray = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            if (!a[std::size_t(y) * columns + x])
                continue;
            ++inked;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    near =
                        nx >= 0 && ny >= 0 && nx < columns && ny < rows && b[std::size_t(ny) * columns + nx];
                }
            stray += near ? 0 : 1;
        }
    return inked == 0 ? 0.0 : double(stray) / inked;
}

// Prints what differs; true when the page matches.
bool comparePage(const QString& name, const QImage& linux, const QImage& windows) {
    if (linux.size() != windows.size()) {
        std::printf("%s: %dx%d on Linux, %dx%d on Windows\n", qPrintable(name), linux.width(), linux.height(),
                    windows.width(), windows.height());
        return false;
    }
    bool ok = true;
    const auto expected = barcodes(linux), got = barcodes(windows);
    if (expected != got || expected.empty() != got.empty()) {
        std::printf("%s: barcodes differ (%zu on Linux, %zu on Windows)\n", qPrintable(name), expected.size(),
                    got.size());
        ok = false;
    }
    const int columns = (linux.width() + kCell - 1) / kCell, rows = (linux.height() + kCell - 1) / kCell;
    const auto a = inkCells(linux, columns, rows), b = inkCells(windows, columns, rows);
    const double stray = std::max(strayInk(a, b, columns, rows), strayInk(b, a, columns, rows));
    std::printf("%s: %dx%d, %zu barcodes, stray ink %.2f%%\n", qPrintable(name), linux.width(),
                linux.height(), expected.size(), stray * 100);
    if (stray > kMaxStrayInk) {
        std::printf("%s: text or lines moved (more than %.0f%% stray ink)\n", qPrintable(name),
                    kMaxStrayInk * 100);
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: compare_exports LINUX_FOLDER WINDOWS_FOLDER\n");
        return 2;
    }
    const QDir linuxDir(QString::fromLocal8Bit(argv[1])), windowsDir(QString::fromLocal8Bit(argv[2]));
    const QStringList pages = linuxDir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    const QStringList windowsPages = windowsDir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    if (pages.isEmpty() || pages != windowsPages) {
        std::printf("pages differ: %lld on Linux, %lld on Windows\n", qlonglong(pages.size()),
                    qlonglong(windowsPages.size()));
        return 1;
    }
    bool ok = true;
    for (const QString& page : pages)
        ok = comparePage(page, QImage(linuxDir.filePath(page)), QImage(windowsDir.filePath(page))) && ok;
    std::printf("%lld pages: %s\n", qlonglong(pages.size()), ok ? "the same" : "DIFFERENT");
    return ok ? 0 : 1;
}
