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
#include <string_view>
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
  // The panels that a toggle shows and hides, in a dock group or a bar of their own.
  bool layers = true;
  bool history = false;
  bool properties = true;
  bool color = true;
  bool navigator = false;
  bool brush_settings = false;
};

// The transform session on the canvas: none, a plain one, or one with a warp.
enum class TransformSession : std::uint8_t { None, Plain, Warp };

// What the menus read of the view, the tools and the panels beside the flags above. Each
// owner (the view commands, the tools, the workspaces, the type panels) keeps its field.
struct MenuFacts {
  bool snap = true;
  bool rulers = false;
  bool grid = false;
  bool guides = true;
  bool lock_guides = false;
  bool lock_slices = false;
  bool modifier_keys_panel = false;
  bool glyphs_panel = false;
  // The type-styles window: none when hidden, else its tab ("character" or "paragraph").
  std::optional<std::string> type_styles_tab;
  std::string workspace = "Essentials";  // the current workspace's name
  std::string pixel_aspect = "square";   // "custom:…" for a custom ratio
  std::vector<DocId> image_assets;       // documents generating image assets
  TransformSession transform = TransformSession::None;
  // The type tool's editing session on the canvas, and whether its selected range is
  // not empty.
  bool editing_text = false;
  bool text_selected = false;
  std::uint32_t pen_points = 0;  // points of the pen path being drawn
  std::string tool = "Move";     // the current tool's name
};

// The themes; the theme value is an index into this list, the preference stores the name.
inline constexpr std::array<std::string_view, 12> kThemes{
    "pro",     "proMedium",   "proLightGray", "proLight",      "studio",     "studioLight",
    "classic", "adwaita",     "adwaitaDark",  "solarizedDark", "breezeLight", "breezeDark"};

// A transient notice waiting or showing; `shown_at` is the toolkit time of the first frame
// that drew it (negative before).
struct Notice {
  std::string title;
  std::string body;
  int level = 0;  // 1: a failure
  double shown_at = -1.0;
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
  std::uint8_t theme = 1;  // index into kThemes ("proMedium")
  // The selected tab of the dock group of the Color, Swatches, Gradients and Patterns
  // panels (its order depends on the theme; 4 and above: another tab of the group).
  std::uint32_t color_group_tab = 0;
  std::string screen_mode = "standard";  // "standard", "fullScreenWithMenuBar", "fullScreen"
  Panels panels;
  MenuFacts menu_facts;
  bool timeline_open = false;
  bool timeline_playing = false;
  double timeline_last_advance = 0.0;  // input time in seconds
  // The dialog stack: one JSON record per open dialog, bottom first.
  std::vector<json::Value> dialogs;
  // Transient notices, oldest first.
  std::vector<Notice> notices;
};

}  // namespace brevanto::interface
