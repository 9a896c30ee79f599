#include "Barcode.h"

#include "ReportProperties.h"

#include <QStringList>
#include <zint.h>

#include <memory>

namespace report {

namespace {

struct Symbology {
    const char* name;
    int zint;
};

// Linear types by the engine's names. Subsets A and C of Code 128 encode the same data as the automatic
// form, which zint picks for us.
constexpr Symbology kLinear[] = {
    {"bcCode_2_5_interleaved", BARCODE_C25INTER},
    {"bcCode_2_5_industrial", BARCODE_C25IND},
    {"bcCode_2_5_matrix", BARCODE_C25STANDARD},
    {"bcCode_ITF_14", BARCODE_ITF14},
    {"bcCode11", BARCODE_CODE11},
    {"bcCode39", BARCODE_CODE39},
    {"bcCode39Extended", BARCODE_EXCODE39},
    {"bcCode128", BARCODE_CODE128},
    {"bcCode128A", BARCODE_CODE128},
    {"bcCode128B", BARCODE_CODE128B},
    {"bcCode128C", BARCODE_CODE128},
    {"bcCode93", BARCODE_CODE93},
    {"bcCode93Extended", BARCODE_CODE93},
    {"bcCodeMSI", BARCODE_MSI_PLESSEY},
    {"bcCodePostNet", BARCODE_POSTNET},
    {"bcCodeCodabar", BARCODE_CODABAR},
    {"bcCodeEAN8", BARCODE_EANX},
    {"bcCodeEAN13", BARCODE_EANX},
    {"bcCodeUPC_A", BARCODE_UPCA},
    {"bcCodeUPC_E0", BARCODE_UPCE},
    {"bcCodeUPC_E1", BARCODE_UPCE},
    {"bcCodeUPC_Supp2", BARCODE_EANX},
    {"bcCodeUPC_Supp5", BARCODE_EANX},
    {"bcCodeEAN128", BARCODE_GS1_128},
    {"bcCodeEAN128A", BARCODE_GS1_128},
    {"bcCodeEAN128B", BARCODE_GS1_128},
    {"bcCodeEAN128C", BARCODE_GS1_128},
    {"bcGS1Code128", BARCODE_GS1_128},
    {"bcCodeUSPSIntelligentMail", BARCODE_USPS_IMAIL},
    {"bcCodePlessey", BARCODE_PLESSEY},
    {"bcPharmacode", BARCODE_PHARMA},
    {"bcDeutsche_Post_Identcode", BARCODE_DPIDENT},
    {"bcDeutsche_Post_Leitcode", BARCODE_DPLEIT},
};

struct ZintDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

QString barProperty(const ReportObject& o, const char* name) {
    const QString* v = detail::findProperty(o.barProperties, QString::fromLatin1(name));
    return v ? *v : QString();
}

// GS1 data with its application identifiers marked ("(01)..."), in zint's bracketed form.
QByteArray gs1Data(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("&FNC1;"), QString());
    t.replace(QLatin1Char('('), QLatin1Char('['));
    t.replace(QLatin1Char(')'), QLatin1Char(']'));
    return t.toUtf8();
}

// GS1 data written without marks ("0112345678901231", or parts behind "&FNC1;"): the engine puts FNC1 first
// and takes the digits as they stand. Each part becomes an unchecked element whose first two digits stand
// for its identifier, which zint encodes to the same symbol. Empty when a part cannot be taken that way.
QByteArray plainGs1Data(const QString& text) {
    QByteArray out;
    for (const QString& part : text.split(QStringLiteral("&FNC1;"), Qt::SkipEmptyParts)) {
        if (part.size() < 3 || !part[0].isDigit() || !part[1].isDigit() || part[0].unicode() > 127 ||
            part[1].unicode() > 127)
            return {};
        out += '[' + part.left(2).toLatin1() + ']' + part.mid(2).toUtf8();
    }
    return out;
}

} // namespace

BarcodeSymbol encodeBarcode(const ReportObject& o) {
    BarcodeSymbol result;
    std::unique_ptr<zint_symbol, ZintDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        result.error = QStringLiteral("barcode library unavailable");
        return result;
    }
    zint_symbol* s = symbol.get();
    s->input_mode = UNICODE_MODE;
    QByteArray data = o.text.toUtf8();
    QString type = o.barType;
    QString humanText; // null: taken from the encoded symbol below
    if (o.kind == ObjectKind::Barcode2D) {
        result.twoDimensional = true;
        if (type.compare(QLatin1String("bcCodeQR"), Qt::CaseInsensitive) == 0) {
            s->symbology = BARCODE_QRCODE;
            QString level = barProperty(o, "ErrorLevels");
            int ecc = 1;
            for (const char* l : {"ecL", "ecM", "ecQ", "ecH"}) {
                if (level.compare(QLatin1String(l), Qt::CaseInsensitive) == 0)
                    s->option_1 = ecc;
                ++ecc;
            }
            if (s->option_1 == 0)
                s->option_1 = 1;
        } else if (type.compare(QLatin1String("bcCodeDataMatrix"), Qt::CaseInsensitive) == 0) {
            s->symbology = BARCODE_DATAMATRIX;
            s->option_3 = DM_SQUARE;
        } else if (type.compare(QLatin1String("bcCodePDF417"), Qt::CaseInsensitive) == 0) {
            s->symbology = BARCODE_PDF417;
            if (auto c = detail::parseInt(barProperty(o, "Columns").toStdString()); c && *c > 0 && *c <= 30)
                s->option_2 = int(*c);
            QString level = barProperty(o, "ErrorCorrection");
            if (level.startsWith(QLatin1String("Level"), Qt::CaseInsensitive))
                s->option_1 = level.mid(5).toInt();
        } else {
            result.error = QStringLiteral("unsupported 2D barcode type ") + type;
            return result;
        }
    } else {
        int zintType = 0;
        for (const auto& k : kLinear)
            if (type.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
                zintType = k.zint;
        if (zintType == 0) {
            result.error = QStringLiteral("unsupported barcode type ") + type;
            return result;
        }
        s->symbology = zintType;
        if (zintType == BARCODE_GS1_128) {
            s->input_mode = GS1_MODE;
            if (o.text.contains(QLatin1Char('(')) || o.text.contains(QLatin1Char('['))) {
                data = gs1Data(o.text);
            } else {
                QString plain = o.text;
                plain.remove(QStringLiteral("&FNC1;"));
                humanText = plain;
                data = plainGs1Data(o.text);
                s->input_mode = GS1_MODE | GS1NOCHECK_MODE;
                if (data.isEmpty()) { // not GS1 data at all: still a scannable Code 128 of it
                    s->symbology = BARCODE_CODE128;
                    s->input_mode = UNICODE_MODE;
                    data = plain.toUtf8();
                }
            }
        } else if (zintType == BARCODE_UPCE &&
                   type.compare(QLatin1String("bcCodeUPC_E1"), Qt::CaseInsensitive) == 0 &&
                   data.size() == 6) {
            data.prepend('1'); // number system 1
        } else if (zintType == BARCODE_CODABAR) {
            // The engine adds the start and stop characters when the data carries none.
            QByteArray upper = data.toUpper();
            if (upper.isEmpty() || !QByteArray("ABCD").contains(upper.front()))
                data = "A" + data + "B";
        } else if (zintType == BARCODE_CODE128 || zintType == BARCODE_CODE128B) {
            data.replace("&FNC1;", "");
        }
        if (o.calcCheckSum &&
            (zintType == BARCODE_CODE39 || zintType == BARCODE_EXCODE39 || zintType == BARCODE_C25INTER ||
             zintType == BARCODE_C25IND || zintType == BARCODE_C25STANDARD))
            s->option_2 = 1;
        if (zintType == BARCODE_MSI_PLESSEY)
            s->option_2 = o.calcCheckSum ? 1 : 0;
    }
    if (data.isEmpty()) {
        result.error = QStringLiteral("no data");
        return result;
    }
    int rc = ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data.constData()), int(data.size()));
    if (rc >= ZINT_ERROR) {
        result.error = QString::fromUtf8(s->errtxt);
        return result;
    }
    result.columns = s->width;
    result.rows = s->rows;
    if (result.columns <= 0 || result.rows <= 0 || result.rows > 200 || result.columns > 144 * 8) {
        result.error = QStringLiteral("empty symbol");
        return result;
    }
    result.modules.resize(std::size_t(result.rows) * std::size_t(result.columns));
    for (int r = 0; r < result.rows; ++r) {
        for (int c = 0; c < result.columns; ++c)
            result.modules[std::size_t(r) * std::size_t(result.columns) + std::size_t(c)] =
                (s->encoded_data[r][c >> 3] >> (c & 7)) & 1;
        float h = s->row_height[r];
        result.rowHeights.push_back(h > 0 ? std::max(1, int(h + 0.5f)) : 1);
    }
    if (s->symbology == BARCODE_QRCODE || s->symbology == BARCODE_DATAMATRIX)
        std::fill(result.rowHeights.begin(), result.rowHeights.end(), 1);
    else if (s->symbology == BARCODE_PDF417)
        std::fill(result.rowHeights.begin(), result.rowHeights.end(), 3);
    // zint's text of GS1 and EAN/UPC codes carries the identifiers and the check digit the bars hold.
    bool zintText = s->symbology == BARCODE_GS1_128 || s->symbology == BARCODE_EANX ||
                    s->symbology == BARCODE_UPCA || s->symbology == BARCODE_UPCE;
    if (humanText.isNull())
        humanText = zintText ? QString::fromUtf8(reinterpret_cast<const char*>(s->text)) : o.text;
    result.humanText = humanText;
    return result;
}

} // namespace report
