#pragma once
// Edits of a finished page's objects. The writer saves what an object's property list says, so each edit
// changes the drawn value and the stored property together; a page edited this way saves as it shows.

#include "report/ReportModel.h"

#include <QRectF>
#include <QString>
#include <cstddef>
#include <vector>

namespace report {

// Position relative to the parent and size, layout pixels.
void setObjectBounds(ReportObject& object, const QRectF& bounds);
void setObjectText(ReportObject& object, const QString& text);
// The object stops inheriting its parent's font; children that inherit take the new font.
void setObjectFont(ReportObject& object, const Font& font);

// An object of a page addressed by its indexes from the page's list down through the children.
using ObjectPath = std::vector<std::size_t>;
ReportObject* objectAt(Page& page, const ObjectPath& path);
const ReportObject* objectAt(const Page& page, const ObjectPath& path);
// Removes the object and its children; false when the path names none.
bool removeObject(Page& page, const ObjectPath& path);

} // namespace report
