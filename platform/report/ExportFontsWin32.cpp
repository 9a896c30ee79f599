#include "report/ExportFonts.h"

namespace report {

// Windows' toolkit draws through DirectWrite with the system's installed fonts, which it lists on demand:
// there is no rule set to load and nothing to set up.
bool UseExportFontConfiguration() {
    return false;
}

} // namespace report
