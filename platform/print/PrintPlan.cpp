/*
 * Turns the print dialog's settings into the sheets a job sends. printChoiceOf reads the range,
 * the copies, the collation and whether the device makes copies off a QPrinter. planPrint then
 * expands that choice against the report's page count into 0-based pages and a device copy count.
 * It repeats the sheets itself when the device cannot make the copies, and refuses empty or
 * oversized jobs with a reason in `why`.
 */
#include "print/PrintPlan.h"

#include <QPrinter>
#include <algorithm>

namespace report {

PrintChoice printChoiceOf(const QPrinter& printer, int currentPage) {
    PrintChoice choice;
    switch (printer.printRange()) {
    case QPrinter::AllPages:
        choice.range = PrintChoice::Range::All;
        break;
    case QPrinter::Selection:
    case QPrinter::CurrentPage:
        choice.range = PrintChoice::Range::Current;
        choice.currentPage = currentPage;
        break;
    case QPrinter::PageRange: {
        choice.range = PrintChoice::Range::Pages;
        QList<QPageRanges::Range> ranges = printer.pageRanges().toRangeList();
        // A printer with no range list gives its from-to pair as the single range.
        if (ranges.isEmpty())
            ranges.append({printer.fromPage(), printer.toPage()});
        for (const auto& range : ranges)
            choice.pages.emplace_back(range.from, range.to);
        break;
    }
    }
    choice.copies = printer.copyCount();
    choice.collate = printer.collateCopies();
    choice.printerRepeatsCopies = printer.supportsMultipleCopies();
    return choice;
}

std::optional<PrintPlan> planPrint(const PrintChoice& choice, int pageCount, QString* why) {
    auto refuse = [&](const QString& reason) -> std::optional<PrintPlan> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    PrintPlan plan;
    switch (choice.range) {
    case PrintChoice::Range::All:
        for (int i = 0; i < pageCount; ++i)
            plan.pages.push_back(i);
        break;
    case PrintChoice::Range::Current:
        // A current page outside the report adds nothing, so the empty plan is refused below.
        if (choice.currentPage >= 0 && choice.currentPage < pageCount)
            plan.pages.push_back(choice.currentPage);
        break;
    case PrintChoice::Range::Pages:
        for (const auto& [from, to] : choice.pages) {
            // Pages this range adds once clipped to 1..pageCount, checked before any are pushed:
            // {3, 9} on 4 pages gives min(4,9) - max(1,3) + 1 = 2. A range wholly outside gives 0
            // through the outer max.
            std::size_t wanted = std::size_t(std::max(0, std::min(pageCount, to) - std::max(1, from) + 1));
            if (plan.pages.size() + wanted > kMaxPrintedSheets)
                return refuse(QStringLiteral("一次打印的张数过多（最多 %1 张）").arg(kMaxPrintedSheets));
            for (int i = std::max(1, from); i <= std::min(pageCount, to); ++i)
                plan.pages.push_back(i - 1);
        }
        break;
    }
    if (plan.pages.empty())
        return refuse(QStringLiteral("所选页码范围内没有页面（共 %1 页）").arg(pageCount));
    // A copy count below 1 counts as one copy.
    const int copies = std::max(1, choice.copies);
    if (copies == 1 || choice.printerRepeatsCopies) {
        plan.printerCopies = copies;
        return plan;
    }
    // The device cannot repeat the job itself: the sheets are sent as many times, collated or not.
    if (plan.pages.size() * std::size_t(copies) > kMaxPrintedSheets)
        return refuse(QStringLiteral("一次打印的张数过多（最多 %1 张）").arg(kMaxPrintedSheets));
    std::vector<int> repeated;
    repeated.reserve(plan.pages.size() * std::size_t(copies));
    // Collated repeats the whole run ({0,1} twice gives 0,1,0,1); uncollated repeats each page in
    // place (0,0,1,1).
    if (choice.collate)
        for (int c = 0; c < copies; ++c)
            repeated.insert(repeated.end(), plan.pages.begin(), plan.pages.end());
    else
        for (int page : plan.pages)
            repeated.insert(repeated.end(), std::size_t(copies), page);
    plan.pages = std::move(repeated);
    return plan;
}

} // namespace report
