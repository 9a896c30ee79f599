#include "PageDesigner.h"

namespace preview {

bool EditPreparedPage(report::TfrxPreviewPages&, int, QWidget*) {
    return false;
}

} // namespace preview
