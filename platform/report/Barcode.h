#pragma once
// Barcode symbols as module grids, encoded with zint, so the renderer can put every module on whole
// device pixels.

#include "report/ReportModel.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace report {

struct BarcodeSymbol {
    int columns = 0;              // modules per row
    int rows = 0;                 // 1 for linear codes
    std::vector<int> rowHeights;  // relative heights (modules) per row; linear codes stretch instead
    std::vector<uint8_t> modules; // rows * columns, 1 = dark
    bool twoDimensional = false;
    QString humanText; // text for the readable line of linear codes
    QString error;     // set when the data cannot be encoded

    bool dark(int row, int column) const {
        return modules[std::size_t(row) * std::size_t(columns) + std::size_t(column)] != 0;
    }
    bool valid() const { return error.isEmpty() && columns > 0 && rows > 0; }
};

// Encodes the object's Text with its BarType (and BarProperties for 2D codes).
BarcodeSymbol encodeBarcode(const ReportObject& object);

} // namespace report
