#pragma once
// PNG files of exported pages. Labels are mostly one flat colour: a fixed "up" row filter and zlib's fast
// level give files within a few percent of the toolkit's adaptive filtering at a fraction of its time, and
// the pixels read back are the same.

#include <QIODevice>
#include <QImage>

namespace report {

// Writes `image` (any format; it is written as 8-bit RGB, or RGBA when it has an alpha channel) with its
// resolution. False when the device refused a write.
bool writePng(const QImage& image, QIODevice& device);

} // namespace report
