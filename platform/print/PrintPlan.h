#pragma once
// What a print job sends: the page list and the copies, planned once for the preview's print and any other
// caller, so that the rules for ranges and repeated copies live in one place.

#include <QString>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

class QPrinter;

namespace report {

// Sheets sent in one print job at most (pages times copies the program repeats itself).
inline constexpr std::size_t kMaxPrintedSheets = 1000000;

struct PrintChoice {
    enum class Range { All, Current, Pages };
    Range range = Range::All;
    int currentPage = 0;                    // 0-based, for Range::Current
    std::vector<std::pair<int, int>> pages; // 1-based, inclusive, for Range::Pages
    int copies = 1;
    bool collate = true;
    bool printerRepeatsCopies = true; // the device makes the copies itself
};

// What the print dialog left on the printer: the range (a selection prints the current page, 0-based
// `currentPage`), the copies, their collation and whether the device makes them itself.
PrintChoice printChoiceOf(const QPrinter& printer, int currentPage);

struct PrintPlan {
    std::vector<int> pages; // 0-based, in the order sent, copies included when the program repeats them
    int printerCopies = 1;  // the copy count left to the device
};

// The plan for `pageCount` pages; nothing, with the reason in Chinese in `why`, when the choice selects
// no page or too many sheets.
std::optional<PrintPlan> planPrint(const PrintChoice& choice, int pageCount, QString* why = nullptr);

} // namespace report
