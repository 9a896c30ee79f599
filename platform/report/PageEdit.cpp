/*
 * Edits keep each object's drawn fields and its stored property list in step, because the writer
 * saves only the properties. Objects are addressed by `ObjectPath`, a chain of child indexes from
 * the page's list down.
 */
#include "report/PageEdit.h"

#include "report/ReportProperties.h"

namespace report {

using detail::setProperty;

namespace {

// Fifteen significant digits in 'g' form write 12.5 as "12.5" with no trailing zeros, and 0.1 +
// 0.2 as "0.3" rather than its binary noise.
QString number(double value) {
    return QString::number(value, 'g', 15);
}

// Only children marked `parentFont` take the font, and the walk goes down only through them. A
// child with its own font keeps it, and its own inheriting children keep inheriting from it.
void inheritFont(ReportObject& object) {
    for (auto& child : object.children)
        if (child.parentFont) {
            child.font = object.font;
            inheritFont(child);
        }
}

} // namespace

void setObjectBounds(ReportObject& object, const QRectF& bounds) {
    object.left = bounds.left();
    object.top = bounds.top();
    object.width = bounds.width();
    object.height = bounds.height();
    setProperty(object.properties, QStringLiteral("Left"), number(object.left));
    setProperty(object.properties, QStringLiteral("Top"), number(object.top));
    setProperty(object.properties, QStringLiteral("Width"), number(object.width));
    setProperty(object.properties, QStringLiteral("Height"), number(object.height));
    // A docked object would jump back to its dock when the file is read again.
    if (object.align != Docking::None) {
        object.align = Docking::None;
        setProperty(object.properties, QStringLiteral("Align"), QStringLiteral("baNone"));
    }
}

void setObjectText(ReportObject& object, const QString& text) {
    object.text = text;
    setProperty(object.properties, QStringLiteral("Text"), text);
}

void setObjectFont(ReportObject& object, const Font& font) {
    object.font = font;
    // Without this, the object would take its parent's font again when the page is read back.
    object.parentFont = false;
    setProperty(object.properties, QStringLiteral("Font.Charset"), QString::number(font.charset));
    setProperty(object.properties, QStringLiteral("Font.Color"), QString::number(font.color));
    setProperty(object.properties, QStringLiteral("Font.Height"), QString::number(font.height));
    setProperty(object.properties, QStringLiteral("Font.Name"), font.name);
    setProperty(object.properties, QStringLiteral("Font.Style"), QString::number(font.style));
    setProperty(object.properties, QStringLiteral("ParentFont"), QStringLiteral("False"));
    inheritFont(object);
}

// An empty path returns null, as does any index past the end of its list. For example, {2, 0} is
// the first child of the page's third object.
ReportObject* objectAt(Page& page, const ObjectPath& path) {
    std::vector<ReportObject>* list = &page.objects;
    ReportObject* object = nullptr;
    for (std::size_t index : path) {
        if (index >= list->size())
            return nullptr;
        object = &(*list)[index];
        list = &object->children;
    }
    return object;
}

const ReportObject* objectAt(const Page& page, const ObjectPath& path) {
    return objectAt(const_cast<Page&>(page), path);
}

bool removeObject(Page& page, const ObjectPath& path) {
    if (path.empty() || !objectAt(page, path))
        return false;
    // The full path was found above, so its parent path is valid too and `objectAt` cannot be null
    // here. Erasing shifts later siblings down by one, so other paths into this list go stale.
    ObjectPath parentPath(path.begin(), path.end() - 1);
    std::vector<ReportObject>& list =
        parentPath.empty() ? page.objects : objectAt(page, parentPath)->children;
    list.erase(list.begin() + std::ptrdiff_t(path.back()));
    return true;
}

} // namespace report
