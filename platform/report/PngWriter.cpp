#include "report/PngWriter.h"

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace report {

namespace {

// PNG row filter 2: each byte minus the byte above it. A row like the one before (the label's blank
// margins, the long edges of its frame) becomes zeros, which deflate folds into a few bytes.
constexpr unsigned char kFilterUp = 2;
// Compressed data goes out in chunks of at most this much, so memory stays the same whatever the page size.
constexpr std::size_t kChunkBytes = 1 << 16;

void putBigEndian(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

class ChunkWriter {
public:
    explicit ChunkWriter(QIODevice& device) : m_device(device) {}
    bool ok() const { return m_ok; }

    void raw(const void* data, std::size_t size) {
        if (m_ok && m_device.write(static_cast<const char*>(data), qint64(size)) != qint64(size))
            m_ok = false;
    }

    void chunk(const char (&type)[5], const unsigned char* data, std::size_t size) {
        unsigned char head[8];
        putBigEndian(head, uint32_t(size));
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0, head + 4, 4);
        if (size)
            crc = crc32(crc, data, uInt(size));
        unsigned char tail[4];
        putBigEndian(tail, uint32_t(crc));
        raw(head, sizeof head);
        raw(data, size);
        raw(tail, sizeof tail);
    }

private:
    QIODevice& m_device;
    bool m_ok = true;
};

// The colours of an opaque page when there are at most 256 of them (a label's black, white and the greys
// of smoothed text), each with its index; looked up by an open-addressed table, the last colour first as
// runs of one colour are the rule.
class Palette {
public:
    // False when the image has more than 256 colours.
    bool build(const QImage& image) {
        // The sizes read once: the toolkit's accessors are calls into its library, a cost per pixel here.
        const int width = image.width(), height = image.height();
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < width; ++x)
                if (row[x] != m_lastColour && !find(row[x], true))
                    return false;
        }
        return true;
    }
    unsigned char index(QRgb colour) {
        if (colour != m_lastColour)
            find(colour, false);
        return m_lastIndex;
    }
    const std::vector<QRgb>& colours() const { return m_colours; }

private:
    static constexpr std::size_t kSlots = 1024; // four times the most colours, so probes stay short
    bool find(QRgb colour, bool add) {
        std::size_t slot = (colour * 2654435761u) >> 22;
        for (;; slot = (slot + 1) % kSlots) {
            if (m_used[slot] && m_keys[slot] == colour)
                break;
            if (!m_used[slot]) {
                if (!add || m_colours.size() == 256)
                    return false;
                m_used[slot] = true;
                m_keys[slot] = colour;
                m_indices[slot] = static_cast<unsigned char>(m_colours.size());
                m_colours.push_back(colour);
                break;
            }
        }
        m_lastColour = colour;
        m_lastIndex = m_indices[slot];
        return true;
    }
    std::array<QRgb, kSlots> m_keys{};
    std::array<unsigned char, kSlots> m_indices{};
    std::array<bool, kSlots> m_used{};
    std::vector<QRgb> m_colours;
    QRgb m_lastColour = 0; // never an opaque colour: the first lookup always goes to the table
    unsigned char m_lastIndex = 0;
};

// The signature and the chunks before the pixels: size and colour type, the palette, the resolution.
void writeHeader(ChunkWriter& out, const QImage& image, bool alpha, const Palette* palette) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.raw(kSignature, sizeof kSignature);
    unsigned char header[13] = {};
    putBigEndian(header, uint32_t(image.width()));
    putBigEndian(header + 4, uint32_t(image.height()));
    header[8] = 8;                           // bits per channel
    header[9] = palette ? 3 : alpha ? 6 : 2; // colour type: palette, RGBA or RGB
    out.chunk("IHDR", header, sizeof header);
    if (palette) {
        std::vector<unsigned char> entries;
        for (QRgb c : palette->colours())
            entries.insert(entries.end(),
                           {static_cast<unsigned char>(qRed(c)), static_cast<unsigned char>(qGreen(c)),
                            static_cast<unsigned char>(qBlue(c))});
        out.chunk("PLTE", entries.data(), entries.size());
    }
    if (image.dotsPerMeterX() > 0 && image.dotsPerMeterY() > 0) {
        unsigned char physical[9];
        putBigEndian(physical, uint32_t(image.dotsPerMeterX()));
        putBigEndian(physical + 4, uint32_t(image.dotsPerMeterY()));
        physical[8] = 1; // the unit is the metre
        out.chunk("pHYs", physical, sizeof physical);
    }
}

// The rows of the image as PNG stores them: the filter byte, then each byte minus the one above it, as
// palette indices or as RGB(A).
class RowFilter {
public:
    // `palette` is null for an image written as RGB(A).
    RowFilter(const QImage& image, bool alpha, Palette* palette)
        : m_image(image), m_width(image.width()), m_alpha(alpha), m_palette(palette),
          m_rowBytes(std::size_t(m_width) * (palette ? 1
                                             : alpha ? 4
                                                     : 3)),
          m_filtered(m_rowBytes + 1), m_blankRow(std::size_t(m_width), 0),
          m_aboveIndices(palette ? m_rowBytes : 0, 0), m_currentIndices(m_aboveIndices.size()) {}

    // Row `y`, filtered; rows are asked for in order from the top.
    std::vector<unsigned char>& filter(int y) {
        const auto* row = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        const auto* above =
            y > 0 ? reinterpret_cast<const QRgb*>(m_image.constScanLine(y - 1)) : m_blankRow.data();
        unsigned char* to = m_filtered.data();
        *to++ = kFilterUp;
        if (std::memcmp(row, above, std::size_t(m_width) * sizeof(QRgb)) ==
            0) // a blank band, a straight edge
            std::memset(to, 0, m_rowBytes);
        else if (m_palette)
            filterIndices(row, to);
        else
            filterColours(row, above, to);
        return m_filtered;
    }

private:
    void filterIndices(const QRgb* row, unsigned char* to) {
        const int width = m_width;
        for (int x = 0; x < width; ++x)
            m_currentIndices[std::size_t(x)] = m_palette->index(row[x]);
        for (int x = 0; x < width; ++x)
            *to++ =
                static_cast<unsigned char>(m_currentIndices[std::size_t(x)] - m_aboveIndices[std::size_t(x)]);
        m_aboveIndices.swap(m_currentIndices);
    }
    void filterColours(const QRgb* row, const QRgb* above, unsigned char* to) const {
        const int width = m_width;
        const bool alpha = m_alpha;
        for (int x = 0; x < width; ++x) {
            const QRgb p = row[x], q = above[x];
            *to++ = static_cast<unsigned char>(qRed(p) - qRed(q));
            *to++ = static_cast<unsigned char>(qGreen(p) - qGreen(q));
            *to++ = static_cast<unsigned char>(qBlue(p) - qBlue(q));
            if (alpha)
                *to++ = static_cast<unsigned char>(qAlpha(p) - qAlpha(q));
        }
    }

    const QImage& m_image;
    const int m_width; // read once: the toolkit's accessors are calls into its library
    const bool m_alpha;
    Palette* m_palette;
    const std::size_t m_rowBytes;
    std::vector<unsigned char> m_filtered;
    const std::vector<QRgb> m_blankRow; // what the first row is taken against
    // Indices of the row above (zeros above the first) and of this one, for a page with a palette; a row
    // like the one above leaves both as they are.
    std::vector<unsigned char> m_aboveIndices, m_currentIndices;
};

// The pixel data: filtered rows in through deflate, out as IDAT chunks of at most kChunkBytes.
class ImageData {
public:
    explicit ImageData(ChunkWriter& out) : m_out(out), m_compressed(kChunkBytes) {}
    ImageData(const ImageData&) = delete;
    ImageData& operator=(const ImageData&) = delete;
    ~ImageData() {
        if (m_started)
            deflateEnd(&m_zs);
    }

    bool start() {
        // A small match table (memory level 4 rather than 8): fewer entries to clear and slide for a page
        // that repeats itself row after row, and the files come out no larger.
        m_started = deflateInit2(&m_zs, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS, 4, Z_DEFAULT_STRATEGY) == Z_OK;
        m_zs.next_out = m_compressed.data();
        m_zs.avail_out = uInt(m_compressed.size());
        return m_started;
    }
    bool write(std::vector<unsigned char>& row) {
        m_zs.next_in = row.data();
        m_zs.avail_in = uInt(row.size());
        return pump(Z_NO_FLUSH);
    }
    bool finish() { return pump(Z_FINISH); }

private:
    // Feeds what is in the stream to deflate, a full buffer going out as one IDAT chunk; with Z_FINISH until
    // the stream ends.
    bool pump(int flush) {
        while (m_out.ok()) {
            const int rc = deflate(&m_zs, flush);
            if (rc == Z_STREAM_ERROR)
                return false;
            if (m_zs.avail_out == 0 || rc == Z_STREAM_END) {
                if (m_zs.avail_out < m_compressed.size())
                    m_out.chunk("IDAT", m_compressed.data(), m_compressed.size() - m_zs.avail_out);
                m_zs.next_out = m_compressed.data();
                m_zs.avail_out = uInt(m_compressed.size());
            }
            if (rc == Z_STREAM_END || (flush == Z_NO_FLUSH && m_zs.avail_in == 0 && m_zs.avail_out != 0))
                return true;
        }
        return false;
    }

    ChunkWriter& m_out;
    z_stream m_zs{};
    bool m_started = false;
    std::vector<unsigned char> m_compressed;
};

} // namespace

bool writePng(const QImage& source, QIODevice& device) {
    const bool alpha = source.hasAlphaChannel();
    // One 32-bit layout whatever the page was drawn in: 0xAARRGGBB words, alpha not premultiplied.
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32, Qt::ColorOnly);
    const int height = image.height();
    if (image.width() <= 0 || height <= 0)
        return false;
    // An opaque page of few colours goes out as indices into its palette: a third of the bytes to compress.
    auto palette = std::make_unique<Palette>();
    Palette* indices = !alpha && palette->build(image) ? palette.get() : nullptr;
    ChunkWriter out(device);
    writeHeader(out, image, alpha, indices);
    ImageData data(out);
    if (!data.start())
        return false;
    RowFilter rows(image, alpha, indices);
    bool pumped = true;
    for (int y = 0; y < height && pumped; ++y)
        pumped = data.write(rows.filter(y));
    if (!pumped || !data.finish())
        return false;
    out.chunk("IEND", nullptr, 0);
    return out.ok();
}

} // namespace report
