#pragma once
// Shared helpers of the report tests and the print tests: where the label files are, and objects of a page by
// name with their position on the sheet in mm.

#include "report/PreparedReport.h"
#include "testsupport/TestFiles.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace testdata {

inline std::filesystem::path file(const char* name) {
    return testsupport::TestDataFile(name);
}

struct Placed {
    const report::ReportObject* object = nullptr;
    double xMm = 0, yMm = 0, wMm = 0, hMm = 0;
};

inline void walk(const std::vector<report::ReportObject>& objects, double x, double y,
                 const std::function<void(const report::ReportObject&, double, double)>& visit) {
    for (const auto& o : objects) {
        visit(o, x + o.left, y + o.top);
        walk(o.children, x + o.left, y + o.top, visit);
    }
}

inline std::optional<Placed> find(const report::Page& page, const QString& name) {
    std::optional<Placed> found;
    walk(page.objects, 0, 0, [&](const report::ReportObject& o, double x, double y) {
        if (!found && o.name == name)
            found = Placed{&o, page.leftMargin + x / report::kPxPerMm, page.topMargin + y / report::kPxPerMm,
                           o.width / report::kPxPerMm, o.height / report::kPxPerMm};
    });
    return found;
}

} // namespace testdata
