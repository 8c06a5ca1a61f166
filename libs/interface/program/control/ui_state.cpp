/*
 * Answers the automation requests that change or drive the interface: the state setter, the menu
 * list, dialogs, a new window, the canvas context menu and a simulated GPU loss. ui_set works in
 * stages: key names, then check(), which gathers the values into a Checked, then the docking
 * preparation, then apply(), and last the brush size as a command. The dialog handlers share the
 * field type rules, so a value given on opening and one set later are judged alike. Handlers
 * report through a Disposition, and refusals carry a text for the client.
 */
#include "interface/program/control/ui_state.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/select/sample_cmds.hpp"
#include "engine/commands/vector/style_forms.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/program/control/readers.hpp"
#include "interface/panels/brush/tab.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "gpu/health/device_health.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/tools/gradient/canvas_tool.hpp"
#include "interface/dialogs/layer_style/color_picker/layer_style_color.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/tools/crop/crop_presets.hpp"
#include "interface/panels/type/color_picker.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/theme/theme.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::control {

// ui_set refuses a key that is not listed here, and its refusal prints the list in this order. A
// new key needs an entry here as well as its reading in check() and its write in apply(). The
// array size is written out: with too few entries the rest would be empty names, and an empty key
// would then count as known.
const std::array<std::string_view, 33> kSetKeys{
    "tool",         "panels",          "dock",
    "dockTabs",     "dockWidth",       "colorPanel",
    "maskTarget",   "vectorMaskTarget", "selectionMode",
    "zoom",         "center",          "rotation",
    "fit",          "theme",           "brushSection",
    "brushTab",     "brushesView",     "brushPicker",
    "brushPickerName", "brushPickerStroke", "brushPickerTip",
    "brushPickerScale", "brushSize",   "gradientBlendMode",
    "gradientClassic", "eyedropperSampleSize", "eyedropperSample",
    "eyedropperRing", "cropOverlay",   "cropOverlayShow",
    "cropOverlayOrientation", "cropShield", "shapeStroke"};

namespace detail {

std::optional<std::string> check_record_members(const json::Value& value, std::string_view name,
                                                const json::Value& current_form,
                                                std::span<const std::string_view> extra) {
  // A member is known when the record's present form has it or when extra names it; extra is for
  // members the form can leave out. Member values are not looked at here, and the first unknown
  // name in iteration order gives the message. If the present form is no object, extra alone
  // decides.
  const json::Object* given = value.if_object();
  if (given == nullptr) return std::string(name) + " must be an object";
  const json::Object* form = current_form.if_object();
  for (const auto& [key, v] : *given) {
    bool known = form != nullptr && form->contains(key);
    for (std::string_view e : extra) known = known || e == key;
    if (!known) return "unknown " + std::string(name) + " field `" + key + "`";
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

// Text for the refusal message alone; theme_kind_from_name decides what is accepted, so the two
// have to be kept in step by hand.
constexpr std::string_view kThemeNames =
    "pro, proMedium, proLightGray, proLight, studio, studioLight, classic, solarizedDark, adwaita, adwaitaDark, "
    "breezeLight, breezeDark";
constexpr std::array<std::string_view, 8> kStrokeMembers{"cap",     "join",       "width",     "align",
                                                         "dashes",  "opacity",    "miterLimit", "dashOffset"};
constexpr std::array<std::string_view, 5> kEyedropperSamples{"current", "currentAndBelow", "all", "allNoAdjustments",
                                                             "currentAndBelowNoAdjustments"};
// check() casts a name's position to CropOverlay, so the order here must be that of the
// enumeration. The same holds for kOverlayShows and OverlayShow.
constexpr std::array<std::string_view, 6> kCropOverlays{"thirds",   "grid",         "diagonal",
                                                        "triangle", "goldenRatio", "goldenSpiral"};
constexpr std::array<std::string_view, 3> kOverlayShows{"auto", "always", "never"};
constexpr double kMaxBrushSize = 5000.0;

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view text) {
  // The comparison is exact, capitals included. Callers that cast the result to an enumeration
  // rely on the position, not just on the name being found.
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

// The shape tools' stroke as the shape commands take it: the options' width and stroke
// options, painted in the background colour.
Color stroke_color(const BrevantoApp& app) {
  // RGB fills three of the four channel slots, so the fourth stays 0; the background's alpha is
  // passed separately as the last member.
  const Rgba& bg = app.session->tool.background;
  return Color{ColorMode::Rgb, {bg[0], bg[1], bg[2], 0.0f}, bg[3]};
}

// Gives parse_stroke the present stroke to work from. The align, cap and join casts go by number,
// so the option enumerations and the vector ones must list their values in the same order.
vector::ShapeStroke current_stroke(const BrevantoApp& app) {
  const ToolOptions& o = app.ui.tool_options;
  vector::ShapeStroke s;
  s.width = o.stroke_width;
  s.paint = Fill{Fill::Solid{stroke_color(app)}};
  s.opacity = o.shape_stroke.opacity;
  s.align = static_cast<vector::StrokeAlign>(o.shape_stroke.align);
  s.cap = static_cast<vector::LineCap>(o.shape_stroke.cap);
  s.join = static_cast<vector::LineJoin>(o.shape_stroke.join);
  s.miter_limit = o.shape_stroke.miter_limit;
  s.dashes = o.shape_stroke.dashes;
  s.dash_offset = o.shape_stroke.dash_offset;
  return s;
}

// The way back from current_stroke, for what ToolOptions keeps in shape_stroke. Width is left out
// because apply() stores it in stroke_width, and paint because current_stroke rebuilds it from the
// background colour each time.
StrokeOptions options_of(const vector::ShapeStroke& s) {
  StrokeOptions o;
  o.align = static_cast<StrokeAlign>(s.align);
  o.cap = static_cast<StrokeCap>(s.cap);
  o.join = static_cast<StrokeJoin>(s.join);
  o.miter_limit = s.miter_limit;
  o.dashes = s.dashes;
  o.dash_offset = s.dash_offset;
  o.opacity = s.opacity;
  return o;
}

// An [x, y] pair of two numbers (finite or not); none when the value is no such pair.
std::optional<std::array<double, 2>> pair_of(const json::Value& v) {
  // The size test comes before the element tests, since those index the first two elements.
  const json::Array* a = v.if_array();
  if (a == nullptr || a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return std::array<double, 2>{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}

// What the checking phase read: every given key's value, ready to apply.
struct Checked {
  // Two levels of optional: the outer one is empty when the key was not given, the inner one when
  // the request asks for no stroke, which apply() stores as width 0.
  std::optional<std::optional<vector::ShapeStroke>> stroke;
  std::optional<Tool> tool;
  std::optional<BlendMode> gradient_blend;
  std::optional<bool> gradient_classic;
  std::optional<std::uint32_t> eyedropper_size;
  std::optional<std::string> eyedropper_sample;
  std::optional<bool> eyedropper_ring;
  std::optional<CropOverlay> crop_overlay;
  std::optional<OverlayShow> overlay_show;
  std::optional<std::uint8_t> overlay_orientation;
  std::optional<CropShield> crop_shield;
  std::optional<Panels> panels;
  std::optional<bool> mask_target;
  std::optional<bool> vector_mask_target;
  std::optional<std::uint8_t> selection_mode;
  std::optional<DockTabs> dock_tabs;
  std::optional<dock::DockLayout> dock;
  std::optional<ColorPanelState> color_panel;
  std::optional<double> dock_width;
  std::optional<double> zoom;
  std::optional<double> rotation;
  std::optional<std::array<double, 2>> center;
  // A plain bool is enough, because false and a missing key mean the same: no fit is asked for.
  bool fit = false;
  std::optional<std::uint8_t> theme;
  std::optional<std::uint32_t> brush_section;
  std::optional<bool> brush_tab_second;
  // The outer level tells whether the key was given; an inner empty value stands for null and
  // closes the picker.
  std::optional<std::optional<std::array<float, 2>>> brush_picker;
  std::optional<brushes_tab::BrushesView> brushes_view;
  std::optional<std::array<bool, 3>> picker_flags;  // names, strokes, tips
  std::optional<float> picker_scale;
  std::optional<double> brush_size;
};

using Failure = std::unexpected<std::string>;

// A Brushes tab view as the JSON reader takes an enumeration: its name as a string, or an
// object whose one key is the name with a null value; the error in the reader's words.
std::expected<brushes_tab::BrushesView, std::string> brushes_view(const json::Value& v) {
  // Both accepted shapes end here, so the string "tile" and the object {"tile": null} get the same
  // "unknown variant" text.
  auto named = [](std::string_view name) -> std::expected<brushes_tab::BrushesView, std::string> {
    if (name == "list") return brushes_tab::BrushesView::List;
    if (name == "grid") return brushes_tab::BrushesView::Grid;
    return std::unexpected("unknown variant `" + std::string(name) + "`, expected `list` or `grid`");
  };
  if (const std::string* s = v.if_string()) return named(*s);
  if (const json::Object* o = v.if_object()) {
    if (o->size() != 1) return std::unexpected(std::string("expected an object with a single key"));
    // The size is known to be 1 here, so begin() is valid. {"grid": null} passes, while {"grid":
    // 1} is refused with "invalid type: 1, expected unit" before its name is looked at.
    const auto& [key, value] = *o->begin();
    if (!value.is_null()) return std::unexpected("invalid type: " + json::write_compact(value) + ", expected unit");
    return named(key);
  }
  return std::unexpected("invalid type: " + json::write_compact(v) + ", expected string or map");
}

// Unwraps a reader's answer into `out`, or gives its error.
template <class T, class U>
std::optional<std::string> take(Read<T> read, std::optional<U>& out) {
  // The result reads the other way round from most: a returned text is a refusal, and none means
  // go on. An absent field leaves `out` untouched. The cast to U narrows without a check, so a
  // caller with a range to enforce reads into a wide type first and tests that.
  if (!read) return std::move(read.error());
  if (*read) out = static_cast<U>(**read);
  return std::nullopt;
}

// Assigns just to its own Checked and stops at the first refusal, so the order of the blocks
// decides which message a client with several bad values sees. parsed_blend is the mode ui_set has
// already read, or null when the key was not given. Anything that can be refused by value belongs
// here rather than in apply(), which has no way to report an error.
std::expected<Checked, std::string> check(BrevantoApp& app, ui::Context& ctx, const json::Value& p, BlendMode* parsed_blend) {
  Checked c;
  const ToolOptions& o = app.ui.tool_options;
  // 1. The shape stroke, its member names first.
  if (const json::Value* v = member(p, "shapeStroke")) {
    // Names are tested before parse_stroke reads the values, so an unknown member is reported
    // ahead of a bad value. A value that is no object skips this loop and is left to parse_stroke.
    if (const json::Object* obj = v->if_object())
      for (const auto& [key, value] : *obj)
        if (!index_of(kStrokeMembers, key)) return Failure("unknown shapeStroke field `" + key + "`");
    const vector::ShapeStroke now = current_stroke(app);
    auto parsed = vector_cmds::parse_stroke(*v, now, stroke_color(app));
    if (!parsed) return Failure(std::move(parsed.error()));
    c.stroke = std::move(*parsed);
  }
  // 2. The tool; a value that is no text is ignored.
  if (const json::Value* v = member(p, "tool"); v != nullptr && v->if_string() != nullptr) {
    c.tool = tool_from_name(*v->if_string());
    if (!c.tool) return Failure("unknown tool `" + *v->if_string() + "`");
  }
  if (parsed_blend != nullptr) c.gradient_blend = *parsed_blend;
  if (auto e = take(bool_field(p, "gradientClassic"), c.gradient_classic)) return Failure(*e);
  // 4. The eyedropper's sample size: "point", null or one of the sizes.
  if (const json::Value* v = member(p, "eyedropperSampleSize")) {
    // "point" and null both become 1. A number has to equal one of kSampleSizes: 5 is taken, while
    // 4 matches none and leaves size empty for the refusal below. That message spells the sizes
    // out, so it must be changed along with the list.
    std::optional<std::uint32_t> size;
    if (v->is_null() || (v->if_string() != nullptr && *v->if_string() == "point")) size = 1;
    if (const json::Number* n = v->if_number(); n != nullptr && n->as_u64())
      for (std::uint32_t s : sample_cmds::kSampleSizes)
        if (*n->as_u64() == s) size = s;
    if (!size) return Failure("eyedropperSampleSize must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]");
    c.eyedropper_size = size;
  }
  if (const json::Value* v = member(p, "eyedropperSample")) {
    if (v->if_string() == nullptr || !index_of(kEyedropperSamples, *v->if_string()))
      return Failure("eyedropperSample must be one of " + join_names(kEyedropperSamples));
    c.eyedropper_sample = *v->if_string();
  }
  if (auto e = take(bool_field(p, "eyedropperRing"), c.eyedropper_ring)) return Failure(*e);
  if (const json::Value* v = member(p, "cropOverlay")) {
    // A value that is no string and an unknown name both end as an empty index and share one
    // message. "grid" is found at index 1 and becomes the CropOverlay of value 1.
    const auto i = v->if_string() != nullptr ? index_of(kCropOverlays, *v->if_string()) : std::nullopt;
    if (!i) return Failure("cropOverlay must be one of " + join_names(kCropOverlays));
    c.crop_overlay = static_cast<CropOverlay>(*i);
  }
  if (const json::Value* v = member(p, "cropOverlayShow")) {
    const auto i = v->if_string() != nullptr ? index_of(kOverlayShows, *v->if_string()) : std::nullopt;
    if (!i) return Failure("cropOverlayShow must be one of auto, always, never");
    c.overlay_show = static_cast<OverlayShow>(*i);
  }
  {
    // Read as 64 bits and tested before narrowing: 256 cast straight to eight bits would turn into
    // 0 and pass as a valid orientation.
    std::optional<std::uint64_t> orientation;
    if (auto e = take(uint_field(p, "cropOverlayOrientation"), orientation)) return Failure(*e);
    if (orientation && *orientation >= 4) return Failure("cropOverlayOrientation must be 0, 1, 2 or 3");
    if (orientation) c.overlay_orientation = static_cast<std::uint8_t>(*orientation);
  }
  {
    auto shield = merged_object(o.crop_shield, member(p, "cropShield"), "cropShield");
    if (!shield) return Failure(std::move(shield.error()));
    // The opacity is tested on the record that would be stored. The range is written as a negated
    // "inside" test so that NaN, for which both comparisons are false, is refused too.
    if (*shield && !((*shield)->opacity >= 0.0f && (*shield)->opacity <= 100.0f))
      return Failure("cropShield.opacity must be 0..100");
    c.crop_shield = std::move(*shield);
  }
  {
    auto panels = merged_object(app.ui.panels, member(p, "panels"), "panels");
    if (!panels) return Failure(std::move(panels.error()));
    c.panels = std::move(*panels);
  }
  if (auto e = take(bool_field(p, "maskTarget"), c.mask_target)) return Failure(*e);
  if (auto e = take(bool_field(p, "vectorMaskTarget"), c.vector_mask_target)) return Failure(*e);
  {
    std::optional<std::uint64_t> mode;
    if (auto e = take(uint_field(p, "selectionMode"), mode)) return Failure(*e);
    // A mode above 3 is lowered to 3 rather than refused, so 7 gives 3. The limit is applied
    // before the cast; otherwise 256 would wrap round to 0.
    if (mode) c.selection_mode = static_cast<std::uint8_t>(std::min<std::uint64_t>(*mode, 3));
  }
  {
    auto tabs = merged_object(app.ui.dock_tabs, member(p, "dockTabs"), "dockTabs");
    if (!tabs) return Failure(std::move(tabs.error()));
    c.dock_tabs = std::move(*tabs);
  }
  {
    // The dock's form leaves out an empty hidden_tabs.
    static constexpr std::array<std::string_view, 1> kAlways{"hidden_tabs"};
    auto dock = whole_object(app.ui.dock_layout, member(p, "dock"), "dock", kAlways);
    if (!dock) return Failure(std::move(dock.error()));
    c.dock = std::move(*dock);
  }
  {
    auto color = whole_object(app.ui.color_panel, member(p, "colorPanel"), "colorPanel", {}, kColorPanelDefaults);
    if (!color) return Failure(std::move(color.error()));
    c.color_panel = std::move(*color);
  }
  if (auto e = take(num_field(p, "dockWidth"), c.dock_width)) return Failure(*e);
  if (auto e = take(num_field(p, "zoom"), c.zoom)) return Failure(*e);
  if (auto e = take(num_field(p, "rotation"), c.rotation)) return Failure(*e);
  // Rotation is the one view key refused when no document is open. Zoom, center and fit pass this
  // stage in that case and are then skipped by apply().
  if (c.rotation && app.session->active_state() == nullptr) return Failure("no document open");
  if (const json::Value* v = member(p, "center")) {
    const json::Array* a = v->if_array();
    if (a == nullptr) return Failure("center must be [x, y]");
    // Length has its own message, so a failure of pair_of below can just mean that one of the two
    // elements is no number.
    if (a->size() != 2) return Failure("center must be exactly [x, y]");
    const auto xy = pair_of(*v);
    if (!xy) return Failure("center must be [x, y] of two numbers");
    c.center = *xy;
  }
  {
    std::optional<bool> fit;
    if (auto e = take(bool_field(p, "fit"), fit)) return Failure(*e);
    c.fit = fit.value_or(false);
  }
  // 23. The theme; a value that is no text is ignored.
  if (const json::Value* v = member(p, "theme"); v != nullptr && v->if_string() != nullptr) {
    const std::optional<ThemeKind> kind = theme_kind_from_name(*v->if_string());
    if (!kind) return Failure("unknown theme `" + *v->if_string() + "` (" + std::string(kThemeNames) + ")");
    c.theme = static_cast<std::uint8_t>(*kind);
  }
  {
    std::optional<std::uint64_t> section, tab;
    if (auto e = take(uint_field(p, "brushSection"), section)) return Failure(*e);
    // Limited rather than refused: 40 becomes 12. The limit is applied in 64 bits, before the
    // value is narrowed.
    if (section) c.brush_section = static_cast<std::uint32_t>(std::min<std::uint64_t>(*section, 12));
    if (auto e = take(uint_field(p, "brushTab"), tab)) return Failure(*e);
    // Tab 0 is the first tab; every other number means the second.
    if (tab) c.brush_tab_second = *tab != 0;
  }
  // 26. The Brushes tab's view: "list" or "grid", or an object with that one key and null.
  if (const json::Value* v = member(p, "brushesView")) {
    auto view = brushes_view(*v);
    // The reader's words are wrapped with the key and the choices, for example: brushesView:
    // unknown variant `tile`, expected `list` or `grid` (list, grid).
    if (!view) return Failure("brushesView: " + view.error() + " (list, grid)");
    c.brushes_view = *view;
  }
  // 27–29. The picker's display switches; at least one stays on, counting those not given.
  static constexpr std::array<std::string_view, 3> kPickerFlags{"brushPickerName", "brushPickerStroke",
                                                                 "brushPickerTip"};
  const brushes_tab::BrushesPanelState& picker_now = brushes_tab::picker_state(ctx);
  // The three switches start from the picker's present state and the given ones are laid over
  // them. With just the tip showing, {"brushPickerTip": false} would leave all three off and is
  // refused, while adding "brushPickerName": true makes it pass.
  std::array<bool, 3> flags{picker_now.show_name, picker_now.show_stroke, picker_now.show_tip};
  bool any_flag = false;
  for (std::size_t i = 0; i < kPickerFlags.size(); ++i) {
    std::optional<bool> flag;
    if (auto e = take(bool_field(p, kPickerFlags[i]), flag)) return Failure(*e);
    if (flag) {
      any_flag = true;
      flags[i] = *flag;
    }
  }
  if (any_flag && !flags[0] && !flags[1] && !flags[2])
    return Failure("brushPickerName, brushPickerStroke and brushPickerTip: at least one must stay on");
  // All three values are stored once one was given, so apply() can write them together without
  // looking at the old state again.
  if (any_flag) c.picker_flags = flags;
  // 30. The picker's preview scale.
  if (const json::Value* v = member(p, "brushPickerScale")) {
    const json::Number* n = v->if_number();
    if (n == nullptr || !std::isfinite(n->as_f64())) return Failure("brushPickerScale must be a finite number");
    const float scale = static_cast<float>(n->as_f64());
    // The limits are compared in float, the type that is stored. 0.15 as a float equals 0.15f and
    // passes; compared as a double it would lie just below 0.15f and the documented lower limit
    // would be refused.
    if (!(scale >= 0.15f && scale <= 2.0f)) return Failure("brushPickerScale must be between 0.15 and 2");
    c.picker_scale = scale;
  }
  if (const json::Value* v = member(p, "brushPicker")) {
    if (v->is_null()) {
      c.brush_picker = std::optional<std::array<float, 2>>();
    } else {
      const auto xy = pair_of(*v);
      // The pair is narrowed before the finiteness test, so a number too large for a float, such
      // as 1e39, is refused along with one that was not finite to begin with. Without a pair the
      // zero-filled array merely keeps the test below well defined.
      const std::array<float, 2> f = xy ? std::array<float, 2>{static_cast<float>((*xy)[0]), static_cast<float>((*xy)[1])}
                                        : std::array<float, 2>{};
      if (!xy || !std::isfinite(f[0]) || !std::isfinite(f[1]))
        return Failure("brushPicker must be [x, y] in screen points, or null to close it");
      c.brush_picker = std::optional<std::array<float, 2>>(f);
    }
  }
  // 32. The brush size; a value that is no number is ignored.
  if (const json::Value* v = member(p, "brushSize"); v != nullptr && v->if_number() != nullptr) {
    const double size = v->if_number()->as_f64();
    // Written as a negation so that NaN, which compares false with everything, is refused instead
    // of passing the limit.
    if (!(size <= kMaxBrushSize))
      return Failure("brushSize must be finite and at most " + std::to_string(static_cast<int>(kMaxBrushSize)) + " px");
    c.brush_size = size;
  }
  return c;
}

// The view's zoom for a requested z on a document of `w` x `h` pixels.
float clamped_zoom(double z, std::uint32_t w, std::uint32_t h) {
  // The result lies between a lower limit of 2 divided by the shorter side and 128. On 1000 x 800
  // the lower limit is 2 / 800 = 0.0025, so a request for 0.001 gives 0.0025; on a single pixel it
  // is 2. A side of 0 would divide by zero and uses 0.001 instead. The finiteness test is on the
  // float: 1000 is lowered to 128, but 1e39 overflows and gives 1.
  const float zf = static_cast<float>(z);
  if (!std::isfinite(zf)) return 1.0f;
  const double m = std::min(w, h);
  const double lower = m == 0.0 ? 0.001 : std::min(2.0 / m, 128.0);
  return static_cast<float>(std::max(std::min(z, 128.0), lower));
}

// Brings an angle into the range above -180 up to and including 180. fmod keeps the sign, so both
// ends need a correction: 270 becomes -90, -190 becomes 170, 540 leaves 180, and -180 becomes 180,
// so that a half turn has a single value. An angle that is not finite as a float gives 0.
float normalized_rotation(double r) {
  if (!std::isfinite(static_cast<float>(r))) return 0.0f;
  double n = std::fmod(r, 360.0);
  if (n > 180.0) n -= 360.0;
  if (n <= -180.0) n += 360.0;
  return static_cast<float>(n);
}

// Writes the checked values into the live state, in an order that matters where keys touch the
// same fields. It moves the larger records out of `c`, so the docking preparation, which reads
// dock_tabs, panels and dock, has to come before it; of `c`, ui_set reads just the brush size
// afterwards.
void apply(BrevantoApp& app, ui::Context& ctx, Checked& c) {
  ToolOptions& o = app.ui.tool_options;
  if (c.stroke) {
    // No stroke is kept as width 0, and the other stroke options stay as they were, ready for when
    // a width is set again.
    if (!*c.stroke) {
      o.stroke_width = 0.0f;
    } else {
      o.stroke_width = (*c.stroke)->width;
      o.shape_stroke = options_of(**c.stroke);
    }
  }
  if (c.tool) app.ui.tool = *c.tool;
  // The copy is taken after the stroke and tool are written and before the gradient options
  // change, so that options_changed gets the state from just before the gradient edit. It is
  // called for a new blend mode, not for gradientClassic alone.
  const ToolOptions before = o;
  if (c.gradient_blend) o.gradient_blend_mode = *c.gradient_blend;
  if (c.gradient_classic) o.gradient_classic = *c.gradient_classic;
  if (c.gradient_blend) gradient_ui::options_changed(app, before);
  if (c.eyedropper_size) o.eyedropper_size = *c.eyedropper_size;
  if (c.eyedropper_sample) o.eyedropper_sample = *c.eyedropper_sample;
  if (c.eyedropper_ring) o.eyedropper_ring = *c.eyedropper_ring;
  if (c.crop_overlay) o.crop_overlay = *c.crop_overlay;
  if (c.overlay_show) o.crop_overlay_show = *c.overlay_show;
  if (c.overlay_orientation) o.crop_overlay_orientation = *c.overlay_orientation;
  if (c.crop_shield) o.crop_shield = std::move(*c.crop_shield);
  if (c.panels) app.ui.panels = std::move(*c.panels);
  // The two mask targets exclude each other: turning one on turns the other off, while turning one
  // off leaves the other alone. If a request sets both to true, this block gives mask on and
  // vector off, then the next gives vector on and mask off, so the vector mask wins.
  if (c.mask_target) {
    app.ui.mask_targeted = *c.mask_target;
    app.ui.mask_target_layer.reset();
    app.ui.vector_mask_targeted = app.ui.vector_mask_targeted && !*c.mask_target;
    app.sync_mask_targets();
  }
  if (c.vector_mask_target) {
    app.ui.vector_mask_targeted = *c.vector_mask_target;
    app.ui.mask_targeted = app.ui.mask_targeted && !*c.vector_mask_target;
    app.sync_mask_targets();
  }
  if (c.selection_mode) app.ui.selection_mode = *c.selection_mode;
  if (c.theme) app.set_theme(ctx, *c.theme);
  if (c.dock_tabs) app.ui.dock_tabs = std::move(*c.dock_tabs);
  if (c.dock) app.ui.dock_layout = std::move(*c.dock);
  if (c.color_panel) app.ui.color_panel = std::move(*c.color_panel);
  if (c.dock_width) panels::request_dock_width(ctx, static_cast<float>(*c.dock_width));
  const std::optional<std::size_t> active = app.session->active;
  // An active index is not enough: it must also lie within ui.views, which is indexed by the same
  // number, and have a state to take the document's size from. Otherwise the view keys are skipped
  // without an error.
  if (active && *active < app.ui.views.size() && app.session->active_state() != nullptr) {
    View& view = app.ui.views[*active];
    const Document& doc = *app.session->active_state()->doc;
    if (c.zoom) {
      view.zoom = clamped_zoom(*c.zoom, doc.width, doc.height);
      // An explicit zoom or center cancels a fit or fill still waiting to be carried out, which
      // would otherwise replace the value just set.
      view.fit_pending = view.fill_pending = false;
    }
    if (c.center) {
      view.center = {static_cast<float>((*c.center)[0]), static_cast<float>((*c.center)[1])};
      view.fit_pending = view.fill_pending = false;
    }
    // Handled after zoom and center, which clear the pending flags, so a request that gives fit
    // together with either of them still ends with a fit pending.
    if (c.fit) {
      view.fit_pending = true;
      view.fill_pending = false;
    }
    if (c.rotation) view.rotation = normalized_rotation(*c.rotation);
  }
  if (c.brush_section) app.ui.brush_section = *c.brush_section;
  if (c.brush_tab_second)
    app.ui.brush_settings_tab = *c.brush_tab_second ? BrushSettingsTab::Settings : BrushSettingsTab::Brushes;
  // The list or grid choice goes into the Brushes tab's own state, while the switches and the
  // scale below go into the picker's, a separate record of the same type.
  if (c.brushes_view) brushes_tab::tab_state(ctx).view = *c.brushes_view;
  if (c.picker_flags || c.picker_scale) {
    brushes_tab::BrushesPanelState& picker = brushes_tab::picker_state(ctx);
    if (c.picker_flags) {
      picker.show_name = (*c.picker_flags)[0];
      picker.show_stroke = (*c.picker_flags)[1];
      picker.show_tip = (*c.picker_flags)[2];
    }
    if (c.picker_scale) picker.picker_scale = *c.picker_scale;
  }
  if (c.brush_picker) {
    panels::BrushPickerState& picker = panels::brush_picker(ctx);
    picker.open = c.brush_picker->has_value();
    // Closing leaves the anchor as it was; a new position is written just when one was given.
    if (*c.brush_picker) picker.anchor = ui::Vec2{(**c.brush_picker)[0], (**c.brush_picker)[1]};
  }
}

}  // namespace

// Key names are tested first, so one misspelt key refuses the request before a value is read. Up
// to the call of apply() a refusal returns without the request's values having been written.
Disposition ui_set(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  if (const json::Object* o = params.if_object())
    for (const auto& [key, v] : *o) {
      bool known = false;
      for (std::string_view k : kSetKeys) known = known || k == key;
      if (!known) return err("unknown field `" + key + "` (fields: " + join_names(kSetKeys) + ")");
    }
  std::optional<BlendMode> blend;
  if (const json::Value* v = member(params, "gradientBlendMode")) {
    if (v->if_string() == nullptr) return err("gradientBlendMode must be a blend mode name");
    blend = commands::blend_from_str(*v->if_string());
    // The mode must lie between Normal and Luminosity, which relies on the order of the BlendMode
    // enumeration: a mode declared outside that span is refused for gradients even though its name
    // is known.
    if (!blend || *blend < BlendMode::Normal || *blend > BlendMode::Luminosity)
      return err("unknown gradient blend mode `" + *v->if_string() + "`");
  }
  auto checked = check(app, ctx, params, blend ? &*blend : nullptr);
  if (!checked) return err(std::move(checked.error()));
  // With a docking layout the fixed dock's records become docking actions, refused as a
  // whole before anything of the request applies.
  auto docking = panel_docking::prepare_legacy_update(app, params, checked->dock_tabs, checked->panels, checked->dock,
                                                      panel_docking::pro_theme(checked->theme.value_or(app.ui.theme)));
  if (!docking) return err(std::move(docking.error()));
  apply(app, ctx, *checked);
  // The preparation can succeed with nothing to commit; the inner test tells that case from a
  // prepared update. The commit follows apply() so that it works on the state the request leaves
  // behind.
  if (*docking) panel_docking::commit_legacy_update(app, std::move(**docking), params);
  // The brush size goes through the command rather than a direct write. It runs last, so if the
  // command refuses it, the client gets an error although the other keys of the request are
  // already in force.
  if (checked->brush_size) {
    CommandResult r = app.run("tools.setBrush", json::Object{{"size", *checked->brush_size}});
    if (!r) return err(std::move(r.error()));
  }
  return ok(nullptr);
}

namespace {

// The dialog-id form's authorizer check: the command the dialog would run.
std::optional<std::string> authorized_dialog(const BrevantoApp& app, std::uint64_t id) {
  // The dialog's whole field record serves as the command's parameters for authorize. No refusal
  // comes back when the id matches no dialog or the dialog holds no "__command"; the caller then
  // goes on and the confirm or apply call deals with the id.
  for (const Dialog& d : app.ui.dialogs) {
    if (d.id != id) continue;
    const auto command = d.fields.find("__command");
    if (command != d.fields.end() && command->second.if_string() != nullptr)
      return authorize(app, *command->second.if_string(), json::Value(d.fields));
  }
  return std::nullopt;
}

bool is_shell(const json::Value& params) {
  const json::Value* d = member(params, "dialog");
  return d != nullptr && d->if_string() != nullptr && *d->if_string() == "shell";
}

// "about", "command", "layerStyle", "newDocument" and "colorPicker" also with a capital.
bool kind_is(std::string_view kind, std::string_view name, bool capital) {
  if (kind == name) return true;
  // Just the first letter may differ: "LayerStyle" matches "layerStyle", "LAYERSTYLE" does not.
  // The emptiness test has to come before substr(1), which throws on an empty view, and the
  // arithmetic needs `name` to start with a small ASCII letter.
  return capital && !kind.empty() && kind.substr(1) == name.substr(1) && kind[0] == name[0] - 'a' + 'A';
}

Disposition opened(std::uint64_t id) { return ok(json::Object{{"dialog", id}}); }

// A missing "fields" and one that is no object are treated alike: the dialog opens with its
// starting values.
json::Object fields_member(const json::Value& params) {
  const json::Value* f = member(params, "fields");
  return f != nullptr && f->if_object() != nullptr ? *f->if_object() : json::Object{};
}

Disposition open_color_picker(BrevantoApp& app, const json::Value& p) {
  // The target is chosen in a fixed order: a text style, then a layer style effect named by
  // `parent`, and failing both the foreground or background colour. Each of the first two branches
  // returns, so later tests can rely on its key being absent.
  const json::Value* style = member(p, "textStyle");
  if (style != nullptr) {
    for (std::string_view other : {"parent", "effect", "field", "target"})
      if (member(p, other) != nullptr) return err("textStyle cannot be combined with another picker target");
    const json::Object* o = style->if_object();
    if (o == nullptr) return err("textStyle needs kind and id only");
    for (const auto& [key, v] : *o)
      if (key != "kind" && key != "id") return err("textStyle needs kind and id only");
    const json::Value* kind = style->find("kind");
    // The two names are compared before read_kind is asked, so no other spelling it might take
    // gets through.
    std::optional<type_panels::Kind> k;
    if (kind != nullptr && kind->if_string() != nullptr &&
        (*kind->if_string() == "character" || *kind->if_string() == "paragraph"))
      if (auto read = type_panels::color_picker::read_kind(*kind)) k = *read;
    if (!k) return err("textStyle kind must be character or paragraph");
    const json::Value* id = style->find("id");
    const json::Number* n = id != nullptr ? id->if_number() : nullptr;
    // The number's kind is tested before as_u64 is dereferenced, and the range before the cast
    // below: 4294967295 is the last id taken, and 4294967296 would otherwise wrap to 0.
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt || *n->as_u64() > 4294967295u)
      return err("textStyle id must be a u32 integer");
    auto picker = type_panels::color_picker::open(app, *k, static_cast<std::uint32_t>(*n->as_u64()));
    if (!picker) return err(std::move(picker.error()));
    return opened(*picker);
  }
  if (member(p, "parent") != nullptr) {
    const json::Value* parent = member(p, "parent");
    const json::Value* effect = member(p, "effect");
    const json::Value* field = member(p, "field");
    const json::Number* n = parent->if_number();
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt || effect == nullptr || effect->if_string() == nullptr ||
        field == nullptr || field->if_string() == nullptr)
      return err("need integer `parent` and string `effect` and `field`");
    auto picker = layer_style::color_picker::open(app, *n->as_u64(), *effect->if_string(), *field->if_string());
    if (!picker) return err(std::move(picker.error()));
    return opened(*picker);
  }
  if (member(p, "effect") != nullptr || member(p, "field") != nullptr)
    return err("Layer Style color pickers need `parent`");
  const json::Value* target = member(p, "target");
  // Exactly "background" selects the background colour. A missing target, a value that is no
  // string or another name gives the foreground.
  const bool background = target != nullptr && target->if_string() != nullptr && *target->if_string() == "background";
  return opened(color_picker_ui::open(app, background ? "background" : "foreground"));
}

// Whether a dialog has the field: one its record holds, a parameter its command's record
// lists, or one the About dialog reads when it is left out. A name the dialog would never
// read is refused rather than stored unread.
bool has_field(const Dialog& d, std::string_view name) {
  if (d.fields.contains(name)) return true;
  if (d.kind == DialogKind::About) return name == "systemInfo";
  // A dialog that runs no command, or whose command has no schema, has just the fields it already
  // holds. Hidden schema names are accepted as well as the listed ones.
  const auto command = d.fields.find("__command");
  const std::string* id = command != d.fields.end() ? command->second.if_string() : nullptr;
  const CommandSpec* spec = id != nullptr ? find(*id) : nullptr;
  if (spec == nullptr || spec->schema == nullptr) return false;
  return std::ranges::any_of(spec->schema->fields, [&](const commands::ParamField& f) { return f.name == name; }) ||
         std::ranges::find(spec->schema->hidden, name) != spec->schema->hidden.end();
}

// The JSON types a dialog field can take, as a set; an integer-only number is a type of its
// own only for a field whose reader refuses fractions.
enum FieldType : unsigned {
  kBoolean = 1u << 0,
  kNumber = 1u << 1,
  kInteger = 1u << 2,
  kString = 1u << 3,
  kSequence = 1u << 4,
  kMap = 1u << 5,
};

// The type of a value as a field holds it (a number as a number); 0 for null.
unsigned type_of(const json::Value& v) {
  // kInteger is never returned, because a held 8 does not tell whether 8.5 would do as well. A
  // field typed by its present value therefore takes any number; whole numbers are asked for where
  // own_field_types says so.
  switch (v.kind()) {
    case json::Value::Kind::Null:
      return 0;
    case json::Value::Kind::Bool:
      return kBoolean;
    case json::Value::Kind::Number:
      return kNumber;
    case json::Value::Kind::String:
      return kString;
    case json::Value::Kind::Array:
      return kSequence;
    case json::Value::Kind::Object:
      return kMap;
  }
  return 0;
}

bool takes(unsigned types, const json::Value& v) {
  // With kInteger alone, 8 passes and 8.5 does not; with kNumber both pass. Null has no type bit
  // and so fails here, which is why field_type_refusal lets it through beforehand.
  if (const json::Number* n = v.if_number()) return (types & kNumber) != 0 || ((types & kInteger) != 0 && n->is_integer());
  return (types & type_of(v)) != 0;
}

// What the field expects, in the record reader's words for each type, joined by " or ".
std::string expected_text(unsigned types) {
  static constexpr std::pair<unsigned, std::string_view> kWords[] = {
      {kBoolean, "a boolean"}, {kNumber, "f64"},       {kInteger, "u32"},
      {kString, "a string"},   {kSequence, "a sequence"}, {kMap, "a map"}};
  std::string out;
  for (const auto& [type, word] : kWords) {
    // An integer adds nothing where any number is taken, so its word is dropped then. kNumber with
    // kString gives "f64 or a string"; kInteger alone gives "u32". The table's order sets the
    // order of the words.
    if ((types & type) == 0 || (type == kInteger && (types & kNumber) != 0)) continue;
    if (!out.empty()) out += " or ";
    out += word;
  }
  return out;
}

// The types of the fields whose dialog reads them in a shape of its own, or that it may
// hold as null or leave out: what the dialog's drawing and its OK read, which the value it
// holds does not tell. Nothing for any other field.
std::optional<unsigned> own_field_types(const Dialog& d, std::string_view name) {
  switch (d.kind) {
    case DialogKind::About:
      // The system information switch is read as "on" only when it is true; the tab by name.
      if (name == "systemInfo") return kBoolean;
      if (name == "tab") return kString;
      return std::nullopt;
    case DialogKind::Error:
      if (name == "message") return kString;
      return std::nullopt;
    case DialogKind::NewDocument: {
      // The starting values give each field's type; the bit depth is read only as an
      // integer (8, 16 or 32), the resolution (remembered, else left out) as any number.
      if (name == "depth") return kInteger;
      if (name == "resolution") return kNumber;
      // A starting value of null gives the type 0, which field_type_refusal treats as no rule, so
      // such a field takes any value.
      const json::Object defaults = UiState::new_document_fields();
      if (const auto it = defaults.find(name); it != defaults.end()) return type_of(it->second);
      return std::nullopt;
    }
    // These two kinds say too little about the fields, so they leave the switch and the dialog is
    // recognised by its fields below.
    case DialogKind::LayerStyle:
    case DialogKind::Command:
      break;
  }
  if (guide_layout_ui::owns(d.fields)) {
    // A column width or row height is a number, a typed text read as one when the dialog
    // is confirmed, or null (automatic); the counts are whole numbers; the margin is drawn
    // as its four sides.
    if (name == "width" || name == "height") return kNumber | kString;
    // A typed text is not accepted for the counts, unlike width and height, and a fraction such as
    // 2.5 is refused.
    if (name == "columns" || name == "rows") return kInteger;
    if (name == "margin") return kSequence;
    if (name == "target" || name == "color") return kString;
    const json::Value defaults = guide_layout_ui::initial_defaults();
    if (const json::Value* v = defaults.find(name)) return type_of(*v);
    return std::nullopt;
  }
  // An adjustment's colours are read as "#rrggbb" or as [r, g, b].
  if (adjust_dialog::owns(d.fields) && (name == "color" || name == "tintColor")) return kString | kSequence;
  return std::nullopt;
}

// The refusal of `value` for the field `name` of a dialog when `value` has a JSON type the
// field cannot take, in the record reader's words ("`name`: invalid type: …, expected …");
// nothing when it passes. What the field takes comes from, in order:
//   1. the record of the command the dialog runs, where it types the field and the dialog
//      holds no value of another type for it: the command's own refusal of the value;
//   2. the dialog's own reading of the field (own_field_types);
//   3. the value the dialog holds for the field: the dialog was opened with it (its
//      default) and draws and reads it as a value of that type.
// A null value passes (the field is left as null, as before); so does any value for a
// field none of these types: a command's untyped parameter the dialog does not hold, which
// the command's own reader judges when the dialog is confirmed.
std::optional<std::string> field_type_refusal(const Dialog& d, const std::string& name, const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  const auto held = d.fields.find(name);
  // A held null counts as nothing held: it says nothing about the type the field takes.
  const json::Value* held_value = held != d.fields.end() && !held->second.is_null() ? &held->second : nullptr;
  const auto command = d.fields.find("__command");
  const std::string* id = command != d.fields.end() ? command->second.if_string() : nullptr;
  const CommandSpec* spec = id != nullptr ? find(*id) : nullptr;
  if (spec != nullptr && spec->schema != nullptr) {
    // A schema entry decides just when it really types the field. An untyped Json parameter with
    // no `takes`, one with a refusal text of its own and one with its own type rule are passed
    // over, leaving the field to the dialog's types.
    const auto typed =
        std::ranges::find_if(spec->schema->fields, [&](const commands::ParamField& f) {
          return f.name == name && (f.kind != commands::ParamField::Kind::Json || f.takes != 0) &&
                 f.refusal.empty() && !f.own_type_rule;
        });
    // Puts the held value to the schema's own test. If the schema would refuse what the dialog
    // already holds, such as the text "12" for a numeric parameter, the dialog keeps the field in
    // a shape of its own, and judging new values by the schema would refuse the very form it works
    // with.
    const bool own_shape = held_value != nullptr &&
                           commands::schema_type_refusal(*spec->schema, json::Value(json::Object{{name, *held_value}}));
    if (typed != spec->schema->fields.end() && !own_shape) {
      // The value is wrapped as a record of one member, so the other parameters have no say in the
      // answer. `id` is not null here, because a spec was found through it.
      auto why = commands::schema_type_refusal(*spec->schema, json::Value(json::Object{{name, value}}));
      if (!why) return std::nullopt;
      return EngineError::invalid_params(*id, *why).message();
    }
  }
  std::optional<unsigned> types = own_field_types(d, name);
  if (!types && held_value != nullptr) types = type_of(*held_value);
  // For example, a New Document depth of 8.5 meets the type kInteger, is not taken, and is refused
  // with "u32" as the expected type; a depth of 16 passes.
  if (!types || *types == 0 || takes(*types, value)) return std::nullopt;
  return commands::invalid_type_text(name, value, expected_text(*types));
}

// The fields a dialog of `kind` opens with: its starting fields with the members of the
// request's "fields" laid over them, each judged as "ui.dialog.set" judges a value set into
// a dialog that holds the starting fields. The refusal of the first member, in key order,
// of a type its field cannot take refuses the whole open.
std::expected<json::Object, std::string> opening_fields(DialogKind kind, json::Object start, const json::Value& p) {
  // The probe stands in for a dialog that is not open yet, so that the same check serves both
  // requests. It keeps its own copy of the starting fields, which stays unchanged while the
  // members are judged.
  const Dialog probe{.id = 0, .kind = kind, .fields = start};
  json::Object given = fields_member(p);
  for (const auto& [key, value] : given)
    if (auto refused = field_type_refusal(probe, key, value)) return std::unexpected(std::move(*refused));
  // Runs after every member has passed, since it moves the values out. A given null replaces the
  // starting value, and a member the start does not have is added.
  for (auto& [key, value] : given) start[key] = std::move(value);
  return start;
}

}  // namespace

Disposition ui_menu_list(BrevantoApp& app) {
  json::Array out;
  for (const menus::MenuItem& item : menus::menu_items(app)) {
    json::Array path;
    for (const std::string& p : item.path) path.emplace_back(p);
    // Null for `checked` means the item has no check state at all, as distinct from false; a null
    // shortcut likewise means there is none.
    out.emplace_back(json::Object{{"checked", item.checked ? json::Value(*item.checked) : json::Value()},
                                  {"enabled", item.enabled},
                                  {"id", item.id},
                                  {"label", item.label},
                                  {"path", std::move(path)},
                                  {"shortcut", item.shortcut ? json::Value(*item.shortcut) : json::Value()}});
  }
  return ok(std::move(out));
}

Disposition ui_dialog_open(BrevantoApp& app, const json::Value& p) {
  const json::Value* k = member(p, "kind");
  // A missing kind, or one that is no string, becomes the empty text. It matches no branch and
  // ends in the unknown kind message.
  const std::string kind = k != nullptr && k->if_string() != nullptr ? *k->if_string() : std::string();
  const bool about = kind_is(kind, "about", true);
  if (about || kind_is(kind, "newDocument", true)) {
    const DialogKind dialog = about ? DialogKind::About : DialogKind::NewDocument;
    // An About dialog starts with no fields, a New Document dialog with its starting values. These
    // are the two kinds for which the request's "fields" are read.
    auto fields = opening_fields(dialog, about ? json::Object{} : UiState::new_document_fields(), p);
    if (!fields) return err(std::move(fields.error()));
    return opened(app.ui.open_dialog(dialog, std::move(*fields)));
  }
  if (kind_is(kind, "command", true)) {
    const json::Value* c = member(p, "command");
    if (c == nullptr || c->if_string() == nullptr) return err("command dialogs need `command`");
    const CommandSpec* spec = find(*c->if_string());
    // A command without a spec gets its id as the title; this function does not refuse it.
    return opened(dialogs::open_command_dialog(app, *c->if_string(), spec != nullptr ? spec->label : *c->if_string()));
  }
  if (kind_is(kind, "layerStyle", true)) {
    const json::Value* e = member(p, "effect");
    const auto id = layer_style::open(app, e != nullptr && e->if_string() != nullptr
                                               ? std::optional<std::string_view>(*e->if_string())
                                               : std::nullopt);
    if (!id) return err("no active layer");
    return opened(*id);
  }
  if (kind_is(kind, "colorPicker", true)) return open_color_picker(app, p);
  if (kind == "newCropPreset") {
    const auto id = crop_presets::open_new(app);
    if (!id) return err("nothing to save: set W and H (W x H x Resolution) or a ratio first");
    return opened(*id);
  }
  if (kind == "deleteCropPreset") {
    const auto id = crop_presets::open_delete(app);
    if (!id) return err("no crop presets are saved");
    return opened(*id);
  }
  return err("unknown dialog kind `" + kind + "`");
}

Disposition ui_dialog_set(BrevantoApp& app, ui::Context& ctx, const json::Value& p) {
  const json::Value* field = member(p, "field");
  if (is_shell(p)) {
    if (field == nullptr || field->if_string() == nullptr) return err("need `dialog` and `field`");
    // This build has no workspace dialogs: none is ever open.
    return err("no shell dialog is open");
  }
  const json::Value* dialog = member(p, "dialog");
  const json::Number* n = dialog != nullptr ? dialog->if_number() : nullptr;
  // The tests run from left to right and the number's null test comes first, so the id can be
  // dereferenced in the loop below.
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt || field == nullptr || field->if_string() == nullptr)
    return err("need `dialog` and `field`");
  for (Dialog& d : app.ui.dialogs)
    if (d.id == *n->as_u64()) {
      const std::string& name = *field->if_string();
      // The name is judged before the value, so an unknown field is reported as such whatever
      // value came with it.
      if (!has_field(d, name))
        return err("dialog " + std::to_string(d.id) + " has no field `" + name + "`");
      const json::Value* value = member(p, "value");
      if (value != nullptr)
        if (auto refused = field_type_refusal(d, name, *value)) return err(std::move(*refused));
      // A request without `value` stores null. The index creates the entry when the field is known
      // just from the command's schema or as About's systemInfo.
      d.fields[name] = value != nullptr ? *value : json::Value();
      // A text field being edited holds its own copy of the text and writes it back over
      // the field each pass: its editing ends, so that the value set here stands.
      ctx.end_text_editing();
      return ok(nullptr);
    }
  return err("no dialog " + std::to_string(*n->as_u64()));
}

Disposition ui_dialog_confirm(BrevantoApp& app, const json::Value& p, bool apply) {
  if (is_shell(p)) {
    if (apply) return err("`ui.dialog.apply` is for Preferences; use `ui.dialog.confirm`");
    return err("no shell dialog is open");
  }
  const std::optional<std::uint64_t> id = unsigned_member(p, "dialog");
  if (!id) return err("missing `dialog`");
  // Confirming can run the dialog's command, so that command is authorized first with the dialog's
  // present fields, before either branch below. Otherwise a dialog would be a way past the refusal
  // that a direct call gets.
  if (auto refusal = authorized_dialog(app, *id)) return err(std::move(*refusal));
  // The closure holds the app and the id by reference, so it must have been called by the time
  // this function returns. The same goes for the confirm call below.
  if (apply) return run_waiting(app, wait_flag(p), [&] { return prefs_ui::apply(app, *id); });
  return run_waiting(app, wait_flag(p), [&] { return dialogs::confirm(app, *id); });
}

Disposition ui_dialog_cancel(BrevantoApp& app, const json::Value& p) {
  if (is_shell(p)) return err("no such dialog");
  const std::optional<std::uint64_t> id = unsigned_member(p, "dialog");
  if (!id) return err("missing `dialog`");
  auto cancelled = dialogs::cancel(app, *id);
  if (!cancelled) return err(std::move(cancelled.error()));
  return ok(nullptr);
}

Disposition ui_window_open(BrevantoApp& app, ui::Context& ctx, const json::Value& p) {
  // An absent `document`, or one that is no unsigned number, leaves the active document as it is,
  // and the new window is opened for that one.
  if (const std::optional<std::uint64_t> doc = unsigned_member(p, "document")) {
    // The range is tested in 64 bits before the cast to size_t; with two documents open, 0 and 1
    // are valid and 2 is refused.
    if (*doc >= app.session->docs.size()) return err("no document " + std::to_string(*doc));
    (void)app.session->set_active(static_cast<std::size_t>(*doc));
    // The views are brought into line with the session before the menu command runs, as that
    // command works on the active document.
    app.sync_views();
  }
  return wrap(menus::invoke(app, ctx, "window.newWindowForDocument", json::Object{}));
}

Disposition ui_context_choose(BrevantoApp& app, ui::Context& ctx, const json::Value& p) {
  const json::Value* id = member(p, "id");
  if (id == nullptr || id->if_string() == nullptr) return err("missing `id`");
  const std::optional<canvas::CanvasMenu>& menu = app.canvas.popups.menu;
  if (!menu) return err("no canvas context menu is open");
  // The action must be available in the menu that is open now; an id alone is not enough. This
  // comes before the engine call is worked out from the menu.
  if (!canvas_tool_menu::available(app, *menu, *id->if_string())) return err("context action is unavailable");
  const auto [command, params] = canvas_tool_menu::engine_call(*menu, *id->if_string());
  // An empty command means the choice maps to no engine call, so there is nothing to authorize.
  // Otherwise the check has to precede choose(), which carries the action out.
  if (!command.empty())
    if (auto refusal = authorize(app, command, params)) return err(std::move(*refusal));
  const std::string chosen = *id->if_string();
  canvas_tool_menu::choose(app, ctx, chosen);
  // "command" repeats the chosen id, not the engine command behind it. "dialog" is the last dialog
  // in the list, which may have been open before this choice, or null when there is none.
  return ok(json::Object{{"command", chosen},
                         {"dialog", app.ui.dialogs.empty() ? json::Value() : json::Value(app.ui.dialogs.back().id)}});
}

Disposition ui_gpu_simulate_loss(BrevantoApp& app, ui::Context& ctx, const json::Value& p) {
  // Just a true boolean simulates a device error; a missing or other value simulates a lost
  // device.
  const json::Value* e = member(p, "error");
  const bool error = e != nullptr && e->if_bool() != nullptr && *e->if_bool();
  const gpu::Fault fault = error ? gpu::Fault{gpu::Fault::Kind::Error, "simulated error (ui.gpu.simulateLoss)"}
                                        : gpu::Fault{gpu::Fault::Kind::Lost, "simulated (ui.gpu.simulateLoss)"};
  // Worked out before the fault is marked, so wasActive tells the state the request met. Without a
  // GPU canvas or its health record nothing is marked, and the reply says false.
  const bool active = app.gpu_canvas && app.gpu_canvas->health();
  if (active) app.gpu_canvas->health()->mark(fault);
  // The check runs at once instead of waiting for the next frame, so gpuInfo in the reply is read
  // after the fault has been dealt with here.
  gpu_status::check(app, ctx);
  ctx.request_repaint();
  return ok(json::Object{{"gpuInfo", record::to_value(app.perf.info)}, {"wasActive", active}});
}

}  // namespace brevanto::interface::control
