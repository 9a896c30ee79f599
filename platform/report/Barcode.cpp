#include "report/Barcode.h"

#include "report/ReportProperties.h"

#include <QStringList>
#include <zint.h>

#include <memory>

namespace report {

namespace {

// How a linear type's data is prepared before zint sees it.
enum class DataRule { AsIs, Gs1, UpcE1, CodabarStops, DropFnc1 };

// What `CalcCheckSum` does: nothing (the digit is always there or never), asks for the optional check
// digit, or chooses between the MSI check and none.
enum class CheckRule { Fixed, Optional, MsiOrNone };

struct Symbology {
    const char* name;
    int zint;
    DataRule data = DataRule::AsIs;
    CheckRule check = CheckRule::Fixed;
};

// Linear types by the engine's names. Subsets A and C of Code 128 encode the same data as the automatic
// form, which zint picks for us.
constexpr Symbology kLinear[] = {
    {"bcCode_2_5_interleaved", BARCODE_C25INTER, DataRule::AsIs, CheckRule::Optional},
    {"bcCode_2_5_industrial", BARCODE_C25IND, DataRule::AsIs, CheckRule::Optional},
    {"bcCode_2_5_matrix", BARCODE_C25STANDARD, DataRule::AsIs, CheckRule::Optional},
    {"bcCode_ITF_14", BARCODE_ITF14},
    {"bcCode11", BARCODE_CODE11},
    {"bcCode39", BARCODE_CODE39, DataRule::AsIs, CheckRule::Optional},
    {"bcCode39Extended", BARCODE_EXCODE39, DataRule::AsIs, CheckRule::Optional},
    {"bcCode128", BARCODE_CODE128, DataRule::DropFnc1},
    {"bcCode128A", BARCODE_CODE128, DataRule::DropFnc1},
    {"bcCode128B", BARCODE_CODE128B, DataRule::DropFnc1},
    {"bcCode128C", BARCODE_CODE128, DataRule::DropFnc1},
    {"bcCode93", BARCODE_CODE93},
    {"bcCode93Extended", BARCODE_CODE93},
    {"bcCodeMSI", BARCODE_MSI_PLESSEY, DataRule::AsIs, CheckRule::MsiOrNone},
    {"bcCodePostNet", BARCODE_POSTNET},
    {"bcCodeCodabar", BARCODE_CODABAR, DataRule::CodabarStops},
    {"bcCodeEAN8", BARCODE_EANX},
    {"bcCodeEAN13", BARCODE_EANX},
    {"bcCodeUPC_A", BARCODE_UPCA},
    {"bcCodeUPC_E0", BARCODE_UPCE},
    {"bcCodeUPC_E1", BARCODE_UPCE, DataRule::UpcE1},
    {"bcCodeUPC_Supp2", BARCODE_EANX},
    {"bcCodeUPC_Supp5", BARCODE_EANX},
    {"bcCodeEAN128", BARCODE_GS1_128, DataRule::Gs1},
    {"bcCodeEAN128A", BARCODE_GS1_128, DataRule::Gs1},
    {"bcCodeEAN128B", BARCODE_GS1_128, DataRule::Gs1},
    {"bcCodeEAN128C", BARCODE_GS1_128, DataRule::Gs1},
    {"bcGS1Code128", BARCODE_GS1_128, DataRule::Gs1},
    {"bcCodeUSPSIntelligentMail", BARCODE_USPS_IMAIL},
    {"bcCodePlessey", BARCODE_PLESSEY},
    {"bcPharmacode", BARCODE_PHARMA},
    {"bcDeutsche_Post_Identcode", BARCODE_DPIDENT},
    {"bcDeutsche_Post_Leitcode", BARCODE_DPLEIT},
};

const Symbology* linearType(const QString& name) {
    for (const auto& k : kLinear)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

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

// 2D types by the engine's names, each with the settings it takes from `BarProperties.*`.
struct Symbology2D {
    const char* name;
    int zint;
    void (*setup)(const ReportObject&, zint_symbol*);
};

const Symbology2D kSquare[] = {
    {"bcCodeQR", BARCODE_QRCODE,
     [](const ReportObject& o, zint_symbol* s) {
         QString level = barProperty(o, "ErrorLevels");
         int ecc = 1;
         for (const char* l : {"ecL", "ecM", "ecQ", "ecH"}) {
             if (level.compare(QLatin1String(l), Qt::CaseInsensitive) == 0)
                 s->option_1 = ecc;
             ++ecc;
         }
         if (s->option_1 == 0)
             s->option_1 = 1;
     }},
    {"bcCodeDataMatrix", BARCODE_DATAMATRIX,
     [](const ReportObject&, zint_symbol* s) { s->option_3 = DM_SQUARE; }},
    {"bcCodePDF417", BARCODE_PDF417,
     [](const ReportObject& o, zint_symbol* s) {
         if (auto c = detail::parseInt(barProperty(o, "Columns").toStdString()); c && *c > 0 && *c <= 30)
             s->option_2 = int(*c);
         QString level = barProperty(o, "ErrorCorrection");
         if (level.startsWith(QLatin1String("Level"), Qt::CaseInsensitive))
             s->option_1 = level.mid(5).toInt();
     }},
};

const Symbology2D* squareType(const QString& name) {
    for (const auto& k : kSquare)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0)
            return &k;
    return nullptr;
}

// Puts the data in the form zint takes for the type; returns the human-readable text when it is not what
// the symbol itself reads (null otherwise).
QString prepareLinearData(const Symbology& type, const QString& text, zint_symbol* s, QByteArray& data) {
    switch (type.data) {
    case DataRule::Gs1: {
        s->input_mode = GS1_MODE;
        if (text.contains(QLatin1Char('(')) || text.contains(QLatin1Char('['))) {
            data = gs1Data(text);
            return {};
        }
        QString plain = text;
        plain.remove(QStringLiteral("&FNC1;"));
        data = plainGs1Data(text);
        s->input_mode = GS1_MODE | GS1NOCHECK_MODE;
        if (data.isEmpty()) { // not GS1 data at all: still a scannable Code 128 of it
            s->symbology = BARCODE_CODE128;
            s->input_mode = UNICODE_MODE;
            data = plain.toUtf8();
        }
        return plain;
    }
    case DataRule::UpcE1:
        if (data.size() == 6)
            data.prepend('1'); // number system 1
        return {};
    case DataRule::CodabarStops: {
        // The engine adds the start and stop characters when the data carries none.
        QByteArray upper = data.toUpper();
        if (upper.isEmpty() || !QByteArray("ABCD").contains(upper.front()))
            data = "A" + data + "B";
        return {};
    }
    case DataRule::DropFnc1:
        data.replace("&FNC1;", "");
        return {};
    case DataRule::AsIs:
        return {};
    }
    return {};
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
        const Symbology2D* square = squareType(type);
        if (!square) {
            result.error = QStringLiteral("unsupported 2D barcode type ") + type;
            return result;
        }
        s->symbology = square->zint;
        square->setup(o, s);
    } else {
        const Symbology* linear = linearType(type);
        if (!linear) {
            result.error = QStringLiteral("unsupported barcode type ") + type;
            return result;
        }
        s->symbology = linear->zint;
        humanText = prepareLinearData(*linear, o.text, s, data);
        if (linear->check == CheckRule::Optional && o.calcCheckSum)
            s->option_2 = 1;
        else if (linear->check == CheckRule::MsiOrNone)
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
