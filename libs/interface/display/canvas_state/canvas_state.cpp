#include "interface/display/canvas_state/canvas_state.hpp"

#include "interface/core/registry/canvas_features.hpp"
#include "interface/core/registry/tool_modules.hpp"

namespace brevanto::interface::canvas {

// The slots that the floors fill (core/registry/canvas_features.hpp, the canvas view's own
// parts first), then the tool modules' installs (core/registry/tool_modules.hpp).
CanvasState::CanvasState() {
  install_features(*this);
  for (const ui_tools::ToolModule& m : ui_tools::tool_modules())
    if (m.install != nullptr) m.install(*this);
}

}  // namespace brevanto::interface::canvas
