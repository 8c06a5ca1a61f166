// The Liquify workspace's session without a window: the options and their remembered JSON
// form, the stroke history (undo, redo, restore all, the whole-field actions), the brush
// and lasso input, the canvas's per-frame event rules, the key table's actions, the
// automation verbs, the report and the commit parameters. Everything here edits a
// displacement field over the document and a reduced preview of the layer; the document
// itself changes only when the commit runs "filter.liquify".
//
// Times are milliseconds on the session's clock (gpu_canvas::now_ms unless a test puts a
// clock of its own in), so the build-up of the tools that act in place is tested on a
// fake clock without sleeping.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "algo/liquify/field.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface::liquify_ui {

using liquify::LiquifyTool;

// The tool, brush and view options, remembered under "filter.liquify".
struct LiquifyOpts {
  std::uint8_t mesh_size = 1;  // the drawn mesh's density: 0 small, 1 medium, 2 large
  float size = 100;
  float density = 50;
  float pressure = 100;
  float rate = 80;
  float backdrop_opacity = 50;
  float amount = 100;  // what the Reconstruct button restores; neither stored nor applied
  LiquifyTool tool = LiquifyTool::forwardWarp;
  bool show_mesh = false;
  bool show_mask = true;
  bool show_backdrop = false;

  // The ten keys "tool", "size", "density", "pressure", "rate", "showMesh", "meshSize",
  // "showMask", "showBackdrop", "backdropOpacity".
  json::Value to_json() const;
  // Applies the keys named (a wrong type leaves its field alone); a "tool" that names no
  // tool is "bad tool: ..." after the keys before it took effect.
  std::optional<std::string> apply(const json::Value& v);

  bool operator==(const LiquifyOpts&) const = default;
};

// The default brush size of a w x h document: round(max(w, h) / 10) within 10..1500.
float default_brush_size(std::int64_t w, std::int64_t h);
// The field step of a w x h document: 2 up to 4,200,000 pixels, 4 above.
double mesh_step_for(std::int64_t w, std::int64_t h);

// What opening takes from the application.
struct OpenInputs {
  Surface source;
  LayerId layer{};
  std::string layer_name;
  std::int32_t width = 0, height = 0;
  std::optional<json::Value> remembered;  // the "filter.liquify" entry of the dialogs table
};

struct PointerEvent {
  enum class Kind : std::uint8_t { Press, Move, Release };
  Kind kind = Kind::Press;
  float pressure = 1;
  double x = 0, y = 0;
};

// One frame of the canvas as the window sensed it, in document pixels.
struct CanvasFrame {
  bool hovered = false;
  bool panning = false;       // Space held or the middle button down
  bool drag_started = false;  // a primary drag started this frame
  bool dragging = false;
  bool drag_stopped = false;
  bool button_down = false;   // the primary button is held on the canvas
  double x = 0, y = 0;        // the pointer's document position
};

struct LiquifyDialog {
  LayerId layer{};
  std::string layer_name;
  Surface source;
  Rect doc_rect;
  double mesh_step = 2;
  liquify::LiquifyField field;
  std::vector<liquify::LiquifyStroke> strokes;
  std::vector<liquify::LiquifyStroke> redo_list;  // most recently undone last, at most 100
  std::optional<liquify::LiquifyStroke> stroke;   // the open stroke
  std::array<double, 3> last_point{0, 0, 1};
  std::optional<std::vector<std::array<double, 2>>> lasso;
  bool lasso_thaw = false;
  LiquifyOpts opts;
  liquify::ProxyImage proxy;
  std::vector<std::array<std::uint8_t, 4>> proxy_rgba;
  std::optional<std::array<std::uint32_t, 4>> proxy_dirty;  // c0, r0, c1, r1
  std::optional<Rect> doc_dirty;
  bool mask_dirty = true;
  // The window's textures, held in the interface's texture cache under texture_key + "/proxy",
  // "/mask", "/backdrop" and "/detail"; dropped when the session ends.
  std::string texture_key;
  texture_cache::Handle proxy_texture, mask_texture, backdrop_texture, detail_texture;
  std::uint32_t mask_sampling = 1;  // nodes per mask texel along each side
  std::vector<std::array<std::uint8_t, 4>> detail_rgba;
  std::vector<std::array<float, 4>> detail_scratch;
  bool detail_valid = false;
  Rect detail_rect;
  std::array<double, 2> center{0, 0};
  float zoom = 0;  // 0: fit on the next frame
  double last_dab_ms = 0, dab_ms = 0, preview_ms = 0;
  std::function<double()> clock;
  std::string logged_layout;  // the window's last logged layout

  static constexpr std::size_t kRedoLimit = 100;

  double now() const;
  // Records a region an edit of the field changed, in document pixels.
  void mark(const Rect& changed, bool mask_changed);
  // Renders the pending proxy region through the field.
  void render();
  // The field from the history again, and the whole proxy, mask and preview marked.
  void rebuild();
  // Moves the open stroke to the end of the history.
  void finish_stroke();
  void undo();
  void redo();
  void restore_all();
  // A whole-field action (reconstructAll, freezeAll, thawAll, invertFreeze).
  void global(LiquifyTool tool, std::optional<double> amount);
  // One point more on the open stroke, at time t.
  void extend(double x, double y, double pressure, double t);
  // One pointer event with the Alt state.
  void pointer(const PointerEvent& e, bool alt);
  // The pointer events one canvas frame produces (the rules of the canvas), with whether
  // the canvas wants another frame at once.
  std::vector<PointerEvent> frame_events(const CanvasFrame& f, bool& repaint) const;

  // The verbs of an automation request after its options (steps 4 and 5): the option
  // error, else nothing.
  std::optional<std::string> control_verbs(const json::Value& params);
  // The report.
  json::Value describe() const;
  // The "filter.liquify" parameters of the history, or nothing for an empty one.
  std::optional<json::Value> commit_params() const;

  // The freeze overlay: one premultiplied texel per `mask_sampling`-th node, within
  // `max_side` texels on each side.
  std::vector<std::uint8_t> mask_image(std::uint32_t max_side, std::uint32_t& width, std::uint32_t& height,
                                       std::uint32_t& sampling) const;
};

// A session on `in`; the field's or the proxy's allocation refusal otherwise.
std::expected<LiquifyDialog, std::string> open_dialog(OpenInputs in);

// The texel of a freeze value: (230, 40, 40) at opacity trunc(m * 140), premultiplied.
std::array<std::uint8_t, 4> mask_texel(float m);

// The tool table of the strip: label, key letter (0: none) and icon.
struct ToolInfo {
  LiquifyTool tool;
  std::string_view label;
  char key;
  std::string_view icon;
};
std::span<const ToolInfo> tool_table();

}  // namespace brevanto::interface::liquify_ui
