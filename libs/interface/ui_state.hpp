// The interface state the application core reads and writes: the status line, layer-mask
// targeting, the Paths panel entry, the per-document views, the screen mode and panel
// visibility, the Timeline window and the dialog stack. The panels, tools and dialogs that
// own the rest of the interface state add their fields here as they arrive.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"

namespace brevanto::interface {

// The view of one open document.
struct View {
  std::array<float, 2> center{0.0f, 0.0f};  // document pixels
  std::array<std::uint32_t, 2> doc_size{0, 0};
  float zoom = 1.0f;
  float rotation = 0.0f;  // degrees
  bool fit_pending = true;   // fit the document to the view on the next draw
  bool fill_pending = false;
  std::array<std::uint8_t, 2> extra{0, 0};  // carried along unchanged

  bool operator==(const View&) const = default;
};

// Which edge panels of the main window are shown.
struct Panels {
  bool menu_bar = true;
  bool options_bar = true;
  bool status_bar = true;
  bool toolbar = true;
  bool dock = true;
};

struct UiState {
  std::string status;  // the status line
  bool status_is_error = false;
  bool mask_targeted = false;
  bool vector_mask_targeted = false;
  std::optional<LayerId> mask_target_layer;
  std::string paths_selection;  // "work", "layer" or empty
  // One view per open document, in session order.
  std::vector<View> views;
  // The cached painting-symmetry guide, owned by the painting tools; dropped when the
  // symmetry changes.
  std::shared_ptr<const void> symmetry_guide;
  std::uint8_t theme = 1;  // index into the theme list ("proMedium")
  std::string screen_mode = "standard";  // "standard", "fullScreenWithMenuBar", "fullScreen"
  Panels panels;
  bool timeline_open = false;
  bool timeline_playing = false;
  double timeline_last_advance = 0.0;  // input time in seconds
  // The dialog stack: one JSON record per open dialog, bottom first.
  std::vector<json::Value> dialogs;
};

}  // namespace brevanto::interface
