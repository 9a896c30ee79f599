#pragma once
// PNG files of exported pages. Labels are mostly one flat colour and few colours in all: a palette when
// there are at most 256, a fixed "up" row filter and zlib's fast level give smaller files than the
// toolkit's writer in a fraction of its time, and the pixels read back are the same.

#include <QIODevice>
#include <QImage>

namespace report {

// Writes `image` (any format; it is written as 8-bit palette indices or RGB, or as RGBA when it has an
// alpha channel) with its resolution. False when the device refused a write.
bool writePng(const QImage& image, QIODevice& device);

} // namespace report
