// Every tool's basic gesture on a 200 x 100 document and the effect it has: one table that
// the canvas rig, automation's pointer requests and the end-to-end session each replay
// their own way (events of the toolkit, "ui.pointer" and "ui.key" requests, X events). The
// document the gestures meet holds a white background and a pixel layer above it painted
// with `ground()`, so that every tool finds pixels to change, to sample and to select by
// colour.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::interface_test {

// What a gesture leaves, told apart on the document before and after it, on the view and
// on the colours.
enum class Effect {
  Selection,    // the selection changed
  Pixels,       // the layers changed in place, none added: pixels painted
  NewLayer,     // a layer was added (shapes, type, artboards, a gradient fill)
  Path,         // the work path or the saved paths changed
  View,         // the view moved, zoomed or turned
  Colour,       // the foreground colour changed
  Sampler,      // a colour sampler was placed
  Measurement,  // the ruler or the counts changed
  Note,         // a note was added
  Slice,        // the slices changed
  Crop,         // the canvas size changed
  Frame,        // a frame made: the layer under it framed, or a frame layer added
};

inline std::string_view effect_name(Effect e) {
  constexpr std::array<std::string_view, 12> names{"selection", "pixels", "new layer", "path",  "view", "colour",
                                                   "sampler",   "measurement", "note", "slice", "crop", "frame"};
  return names[static_cast<std::size_t>(e)];
}

// One step of a gesture, in document pixels: a press at the first point, moves through the
// others and a release at the last (one point: a click), with Alt held when `alt`; or, when
// `key` is set, one key pressed and released ("Enter", "Escape", "ctrl+Enter") or, for any
// other text, that text typed.
struct GestureStep {
  std::vector<std::array<double, 2>> points;
  bool alt = false;
  std::string_view key;
};

// A key step's key: "Enter" or "Escape", with Ctrl held or not; none for a step that types
// its text.
struct GestureKey {
  std::string_view name;
  bool ctrl = false;
};
inline std::optional<GestureKey> key_press(const GestureStep& step) {
  const bool ctrl = step.key.starts_with("ctrl+");
  const std::string_view name = ctrl ? step.key.substr(5) : step.key;
  if (name != "Enter" && name != "Escape") return std::nullopt;
  return GestureKey{name, ctrl};
}

// A command run through the engine before the gesture, on the prepared document.
struct SetUp {
  std::string_view id;
  std::string_view params;  // JSON
};

struct ToolGesture {
  interface::Tool tool;
  std::vector<SetUp> set_up;
  std::vector<GestureStep> steps;
  Effect effect;
};

// The pixel layer every row starts from, painted on the document's one layer: mid blue all
// over, a dark box and a red spot in it (the picture the end-to-end session opens).
inline const std::vector<SetUp>& ground() {
  static const std::vector<SetUp> rows{
      {"select.all", "{}"},
      {"edit.fill", R"({"contents":"color","color":"#6080c0"})"},
      {"select.rect", R"({"x":30,"y":25,"width":20,"height":10})"},
      {"edit.fill", R"({"contents":"color","color":"#202020"})"},
      {"select.rect", R"({"x":37,"y":28,"width":5,"height":5})"},
      {"edit.fill", R"({"contents":"color","color":"#e01010"})"},
      {"select.deselect", "{}"},
  };
  return rows;
}

inline std::vector<GestureStep> drag(double x0, double y0, double x1, double y1) {
  return {GestureStep{{{x0, y0}, {(x0 + x1) / 2, (y0 + y1) / 2}, {x1, y1}}, false, {}}};
}
inline GestureStep click(double x, double y, bool alt = false) { return GestureStep{{{x, y}}, alt, {}}; }
inline GestureStep key(std::string_view k) { return GestureStep{{}, false, k}; }

// A work path of two anchors across the document, for the tools that act on a path.
inline constexpr std::string_view kWorkPath =
    R"({"path":{"subpaths":[{"knots":[[20,20],[160,80]]}]}})";

inline const std::vector<ToolGesture>& tool_gestures() {
  using interface::Tool;
  using E = Effect;
  const auto d = drag(20, 20, 60, 40);
  const std::vector<SetUp> none;
  const std::vector<SetUp> path{{"path.set", kWorkPath}};
  const std::vector<SetUp> box{{"select.rect", R"({"x":30,"y":20,"width":30,"height":30})"}};
  static const std::vector<ToolGesture> rows{
      {Tool::Move, none, d, E::Pixels},
      {Tool::Artboard, none, d, E::NewLayer},
      {Tool::RectMarquee, none, d, E::Selection},
      {Tool::EllipseMarquee, none, d, E::Selection},
      {Tool::SingleRowMarquee, none, {click(30, 40)}, E::Selection},
      {Tool::SingleColumnMarquee, none, {click(30, 40)}, E::Selection},
      {Tool::Lasso, none, {GestureStep{{{20, 20}, {60, 20}, {60, 50}, {20, 50}}, false, {}}}, E::Selection},
      {Tool::PolygonLasso, none, {click(20, 20), click(60, 20), click(60, 50), key("Enter")}, E::Selection},
      {Tool::MagneticLasso, none, {click(20, 20), click(60, 20), click(60, 50), key("Enter")}, E::Selection},
      {Tool::MagicWand, none, {click(150, 20)}, E::Selection},
      {Tool::Crop, none, {drag(20, 20, 120, 80)[0], key("Enter")}, E::Crop},
      {Tool::PerspectiveCrop, none, {drag(20, 20, 120, 80)[0], key("Enter")}, E::Crop},
      {Tool::Eyedropper, none, {click(50, 25)}, E::Colour},
      {Tool::ColorSampler, none, {click(50, 25)}, E::Sampler},
      {Tool::Ruler, none, d, E::Measurement},
      {Tool::Note, none, {click(50, 25)}, E::Note},
      {Tool::Count, none, {click(50, 25)}, E::Measurement},
      {Tool::Brush, none, d, E::Pixels},
      {Tool::Pencil, none, d, E::Pixels},
      {Tool::MixerBrush, none, d, E::Pixels},
      {Tool::ColorReplacement, none, d, E::Pixels},
      {Tool::Eraser, none, d, E::Pixels},
      {Tool::BackgroundEraser, none, d, E::Pixels},
      {Tool::MagicEraser, none, {click(50, 25)}, E::Pixels},
      {Tool::Gradient, none, d, E::NewLayer},
      {Tool::PaintBucket, none, {click(150, 20)}, E::Pixels},
      {Tool::Type, none, {click(40, 40), key("a"), key("ctrl+Enter")}, E::NewLayer},
      {Tool::VerticalType, none, {click(40, 40), key("a"), key("ctrl+Enter")}, E::NewLayer},
      {Tool::HorizontalTypeMask, none, {click(40, 40), key("a"), key("ctrl+Enter")}, E::Selection},
      {Tool::VerticalTypeMask, none, {click(40, 40), key("a"), key("ctrl+Enter")}, E::Selection},
      {Tool::Hand, none, d, E::View},
      {Tool::RotateView, none, drag(150, 50, 100, 90), E::View},
      {Tool::Zoom, none, {click(100, 50)}, E::View},
      {Tool::Remove, none, d, E::Pixels},
      {Tool::SpotHealing, none, d, E::Pixels},
      {Tool::Healing, none, {click(150, 20, true), d[0]}, E::Pixels},
      {Tool::Patch, none, {GestureStep{{{20, 20}, {60, 20}, {60, 50}, {20, 50}}, false, {}}, drag(40, 35, 140, 35)[0]}, E::Pixels},
      {Tool::ContentAwareMove, box, drag(45, 35, 140, 35), E::Pixels},
      {Tool::RedEye, none, {click(39, 30)}, E::Pixels},
      {Tool::CloneStamp, none, {click(40, 30, true), drag(120, 20, 160, 40)[0]}, E::Pixels},
      {Tool::PatternStamp, none, d, E::Pixels},
      {Tool::HistoryBrush, {{"image.adjustments.invert", "{}"}}, d, E::Pixels},
      {Tool::Blur, none, d, E::Pixels},
      {Tool::Sharpen, none, d, E::Pixels},
      {Tool::Smudge, none, d, E::Pixels},
      {Tool::Dodge, none, d, E::Pixels},
      {Tool::Burn, none, d, E::Pixels},
      {Tool::Sponge, none, d, E::Pixels},
      {Tool::QuickSelection, none, d, E::Selection},
      {Tool::ObjectSelection, none, d, E::Selection},
      {Tool::Pen, none, {click(20, 20), click(60, 40), key("Enter")}, E::Path},
      {Tool::FreeformPen, none, d, E::Path},
      {Tool::CurvaturePen, none, {click(20, 20), click(60, 40), click(100, 20), key("Enter")}, E::Path},
      {Tool::AddAnchorPoint, path, {click(90, 50)}, E::Path},
      {Tool::DeleteAnchorPoint, path, {click(160, 80)}, E::Path},
      {Tool::ConvertPoint, path, drag(20, 20, 40, 10), E::Path},
      {Tool::PathSelection, path, drag(90, 50, 100, 60), E::Path},
      {Tool::DirectSelection, path, {drag(10, 10, 30, 30)[0], drag(20, 20, 30, 25)[0]}, E::Path},
      {Tool::Rectangle, none, d, E::NewLayer},
      {Tool::EllipseShape, none, d, E::NewLayer},
      {Tool::Triangle, none, d, E::NewLayer},
      {Tool::Polygon, none, d, E::NewLayer},
      {Tool::Line, none, d, E::NewLayer},
      {Tool::CustomShape, none, d, E::NewLayer},
      {Tool::Slice, none, d, E::Slice},
      {Tool::SliceSelect, {{"slice.new", R"({"rect":[20,20,60,40]})"}}, drag(40, 40, 60, 50), E::Slice},
      {Tool::Frame, none, d, E::Frame},
  };
  return rows;
}

// What a gesture's effects are told from: the document and its colour samplers.
struct Before {
  std::shared_ptr<const Document> doc;
  std::vector<std::pair<double, double>> samplers;
  explicit Before(const DocState& st) : doc(st.doc), samplers(st.samplers) {}
};

// The effects a gesture had: the document state before and after it, whether the view
// changed and whether the foreground colour did.
inline std::set<Effect> effects_between(const Before& before, const DocState& after, bool view_moved,
                                        bool colour_changed) {
  std::set<Effect> out;
  const Document& a = *before.doc;
  const Document& b = *after.doc;
  if (a.selection != b.selection) out.insert(Effect::Selection);
  if (a.layers.size() < b.layers.size()) out.insert(Effect::NewLayer);
  else if (!(a.layers == b.layers)) out.insert(Effect::Pixels);
  if (!(a.layers == b.layers)) out.insert(Effect::Frame);
  if (a.work_path != b.work_path || !(a.paths == b.paths)) out.insert(Effect::Path);
  if (view_moved) out.insert(Effect::View);
  if (colour_changed) out.insert(Effect::Colour);
  if (before.samplers != after.samplers) out.insert(Effect::Sampler);
  if (!(a.measurement == b.measurement)) out.insert(Effect::Measurement);
  if (!(a.notes == b.notes)) out.insert(Effect::Note);
  if (!(a.slices == b.slices)) out.insert(Effect::Slice);
  if (a.width != b.width || a.height != b.height) out.insert(Effect::Crop);
  return out;
}

inline std::string effects_text(const std::set<Effect>& effects) {
  std::string out;
  for (const Effect e : effects) out += (out.empty() ? "" : ", ") + std::string(effect_name(e));
  return out.empty() ? "nothing" : out;
}

}  // namespace brevanto::interface_test
