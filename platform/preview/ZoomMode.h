#pragma once
// How the preview's zoom follows the view; shared by the page area, the window and what is remembered of it.

namespace preview {

// A fixed factor, or a fit kept through resizes until a factor is chosen.
enum class ZoomMode { Factor, FitWidth, WholePage };

} // namespace preview
