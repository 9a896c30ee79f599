#pragma once
// The hourglass for the length of a scope; the previous cursor comes back however the scope is left.

#include <QApplication>
#include <QCursor>

namespace vcl {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace vcl
