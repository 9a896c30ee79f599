#pragma once
// Long work of the preview (print, export, find) with a progress dialog that shows after a moment, keeps the
// window painting and offers to cancel; the busy cursor lasts as long.

#include "vcl/BusyCursor.h"

#include <QProgressDialog>
#include <cstddef>

namespace preview::detail {

class ProgressScope {
public:
    ProgressScope(QWidget* parent, const QString& title, const QString& label, std::size_t total,
                  int showAfterMs = 500);
    // False once the user cancelled.
    bool update(std::size_t done);

private:
    vcl::BusyCursor m_busy;
    QProgressDialog m_dialog;
};

} // namespace preview::detail
