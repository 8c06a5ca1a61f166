/*
 * Sets interface state from one request object whose keys may each be left out. ui_set first
 * refuses unknown keys, then check reads the values into a Checked without writing to the app, and
 * apply copies what was given into the tool options, the panel state and the active document's
 * view. Splitting reading from writing means that a value refused by check leaves the state as it
 * was, whatever other keys came with it. The brush size goes last, through a command of its own.
 * check_record_members stands apart: it tests a record's member names against the record's present
 * form.
 */
#include "interface/control/ui_state.hpp"

#include <cmath>
#include <utility>

#include "engine/commands/params/params.hpp"
#include "engine/commands/select/sample_cmds.hpp"
#include "engine/commands/vector/style_forms.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/control/dispatch.hpp"
#include "interface/control/readers.hpp"
#include "interface/gradient_ui/canvas_tool.hpp"
#include "interface/panels/brush_controls.hpp"
#include "interface/panels/right_dock.hpp"
#include "interface/state/dock_layout.hpp"
#include "interface/state/tool.hpp"
#include "interface/state/tool_options.hpp"
#include "interface/theme/theme.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::control {

// A key that check starts to read must be added here too, or ui_set refuses the request before
// check runs. The array size goes with it: too small does not compile, and too large leaves empty
// names at the end that would let an empty key through.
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

// Tests member names only; the values are not looked at. A name is known when the current form has
// it or when `extra` lists it, which covers members that the form leaves out in some states. If
// the current form is no object, only the names in `extra` pass. The first unknown name ends the
// search, and an empty object passes.
std::optional<std::string> check_record_members(const json::Value& value, std::string_view name,
                                                const json::Value& current_form,
                                                std::span<const std::string_view> extra) {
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

// Used only in the error text. The names accepted are those theme_kind_from_name knows, so a new
// theme has to be added in both places.
constexpr std::string_view kThemeNames =
    "pro, proMedium, proLightGray, proLight, studio, studioLight, classic, solarizedDark, adwaita, adwaitaDark, "
    "breezeLight, breezeDark";
constexpr std::array<std::string_view, 8> kStrokeMembers{"cap",     "join",       "width",     "align",
                                                         "dashes",  "opacity",    "miterLimit", "dashOffset"};
// The chosen name is stored as text, so the order here matters only to the error message.
constexpr std::array<std::string_view, 5> kEyedropperSamples{"current", "currentAndBelow", "all", "allNoAdjustments",
                                                             "currentAndBelowNoAdjustments"};
// The position of a name is cast to CropOverlay, so the order must follow the enum's values:
// "grid" at index 1 becomes the value 1. kOverlayShows is tied to OverlayShow in the same way.
constexpr std::array<std::string_view, 6> kCropOverlays{"thirds",   "grid",         "diagonal",
                                                        "triangle", "goldenRatio", "goldenSpiral"};
constexpr std::array<std::string_view, 3> kOverlayShows{"auto", "always", "never"};
constexpr double kMaxBrushSize = 5000.0;

std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

// The shape tools' stroke as the shape commands take it: the options' width and stroke
// options, painted in the background colour.
Color stroke_color(const BrevantoApp& app) {
  // The background's fourth component is its alpha, which Color takes separately; the fourth
  // colour channel stays 0 because RGB has three.
  const Rgba& bg = app.session->tool.background;
  return Color{ColorMode::Rgb, {bg[0], bg[1], bg[2], 0.0f}, bg[3]};
}

// Rebuilds the stroke from the tool options, where the width lies apart from the other stroke
// settings and no paint is stored. check hands the result to parse_stroke as the stroke in force.
vector::ShapeStroke current_stroke(const BrevantoApp& app) {
  const ToolOptions& o = app.ui.tool_options;
  vector::ShapeStroke s;
  s.width = o.stroke_width;
  s.paint = Fill{Fill::Solid{stroke_color(app)}};
  s.opacity = o.shape_stroke.opacity;
  // These casts go by number, as do those in options_of, so each pair of enums must keep its
  // values in the same order or a stroke would come back with another alignment, cap or join.
  s.align = static_cast<vector::StrokeAlign>(o.shape_stroke.align);
  s.cap = static_cast<vector::LineCap>(o.shape_stroke.cap);
  s.join = static_cast<vector::LineJoin>(o.shape_stroke.join);
  s.miter_limit = o.shape_stroke.miter_limit;
  s.dashes = o.shape_stroke.dashes;
  s.dash_offset = o.shape_stroke.dash_offset;
  return s;
}

// The way back from current_stroke, without the width and the paint: apply stores the width in
// stroke_width itself, and the paint is always taken from the background colour.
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
  const json::Array* a = v.if_array();
  // The size is tested before the elements are indexed, so a short array is refused and not read
  // past its end.
  if (a == nullptr || a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return std::array<double, 2>{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}

// What the checking phase read: every given key's value, ready to apply.
struct Checked {
  // The outer optional says whether the key was given, the inner one whether there is a stroke. An
  // outer value holding an empty inner one therefore means "switch the stroke off", not "leave it
  // alone".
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
  // No optional here, since a false fit and an absent one both do nothing.
  bool fit = false;
  std::optional<std::uint8_t> theme;
  std::optional<std::uint32_t> brush_section;
  std::optional<bool> brush_tab_second;
  // Nested like the stroke: an empty inner value closes the picker, and an absent outer one leaves
  // it as it is.
  std::optional<std::optional<std::array<float, 2>>> brush_picker;
  std::optional<double> brush_size;
};

using Failure = std::unexpected<std::string>;

// Unwraps a reader's answer into `out`, or gives its error.
template <class T, class U>
std::optional<std::string> take(Read<T> read, std::optional<U>& out) {
  // A reader answers with an error, with nothing for an absent key, or with a value. For an absent
  // key `out` keeps what it held.
  if (!read) return std::move(read.error());
  // The cast does not check the range. Callers that need a narrower integer read into 64 bits
  // first, then limit the value and narrow it themselves.
  if (*read) out = static_cast<U>(**read);
  return std::nullopt;
}

// Stops at the first value it refuses, in the order of the code below and not that of the request.
// The blend mode comes in already parsed by ui_set, or as null when it was not given.
std::expected<Checked, std::string> check(BrevantoApp& app, const json::Value& p, BlendMode* parsed_blend) {
  Checked c;
  const ToolOptions& o = app.ui.tool_options;
  // 1. The shape stroke, its member names first.
  if (const json::Value* v = member(p, "shapeStroke")) {
    // Member names are tested only when the value is an object; any other value goes straight to
    // parse_stroke, which decides about it.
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
    // Stays empty unless something matches, so one test below covers wrong text, wrong types and
    // sizes not on offer. "point" and null give 1, the number 5 gives 5, and 4 matches nothing and
    // is refused.
    std::optional<std::uint32_t> size;
    if (v->is_null() || (v->if_string() != nullptr && *v->if_string() == "point")) size = 1;
    if (const json::Number* n = v->if_number(); n != nullptr && n->as_u64())
      for (std::uint32_t s : sample_cmds::kSampleSizes)
        if (*n->as_u64() == s) size = s;
    // The list in this text is written out by hand and has to follow sample_cmds::kSampleSizes.
    if (!size) return Failure("eyedropperSampleSize must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]");
    c.eyedropper_size = size;
  }
  if (const json::Value* v = member(p, "eyedropperSample")) {
    if (v->if_string() == nullptr || !index_of(kEyedropperSamples, *v->if_string()))
      return Failure("eyedropperSample must be one of " + joined(kEyedropperSamples));
    c.eyedropper_sample = *v->if_string();
  }
  if (auto e = take(bool_field(p, "eyedropperRing"), c.eyedropper_ring)) return Failure(*e);
  if (const json::Value* v = member(p, "cropOverlay")) {
    const auto i = v->if_string() != nullptr ? index_of(kCropOverlays, *v->if_string()) : std::nullopt;
    if (!i) return Failure("cropOverlay must be one of " + joined(kCropOverlays));
    c.crop_overlay = static_cast<CropOverlay>(*i);
  }
  if (const json::Value* v = member(p, "cropOverlayShow")) {
    const auto i = v->if_string() != nullptr ? index_of(kOverlayShows, *v->if_string()) : std::nullopt;
    if (!i) return Failure("cropOverlayShow must be one of auto, always, never");
    c.overlay_show = static_cast<OverlayShow>(*i);
  }
  {
    // Read at full width so that the range test sees the real number: narrowed to 8 bits first,
    // 258 would turn into 2 and pass.
    std::optional<std::uint64_t> orientation;
    if (auto e = take(uint_field(p, "cropOverlayOrientation"), orientation)) return Failure(*e);
    if (orientation && *orientation >= 4) return Failure("cropOverlayOrientation must be 0, 1, 2 or 3");
    if (orientation) c.overlay_orientation = static_cast<std::uint8_t>(*orientation);
  }
  {
    auto shield = merged_object(o.crop_shield, member(p, "cropShield"), "cropShield");
    if (!shield) return Failure(std::move(shield.error()));
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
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
    // Limited, not refused: 7 becomes 3. The limit is applied before the narrowing, because 256
    // cut to 8 bits would be 0.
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
  // Only rotation is refused without an open document. A zoom, center or fit passes here and apply
  // then skips it.
  if (c.rotation && app.session->active_state() == nullptr) return Failure("no document open");
  if (const json::Value* v = member(p, "center")) {
    const json::Array* a = v->if_array();
    if (a == nullptr) return Failure("center must be [x, y]");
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
    // A section above 12 becomes 12, and for the tab below any number but 0 means the second one.
    if (section) c.brush_section = static_cast<std::uint32_t>(std::min<std::uint64_t>(*section, 12));
    if (auto e = take(uint_field(p, "brushTab"), tab)) return Failure(*e);
    if (tab) c.brush_tab_second = *tab != 0;
  }
  // The Brushes panel's view and the picker's display options: checked, then refused, as
  // this build has no panel that shows them.
  if (const json::Value* v = member(p, "brushesView")) {
    if (v->if_string() == nullptr || (*v->if_string() != "list" && *v->if_string() != "grid"))
      return Failure("brushesView: " + json::write_compact(*v) + " is not a view (list, grid)");
    return Failure("brushesView: the Brushes panel's view is not available in this build");
  }
  static constexpr std::array<std::string_view, 3> kPickerFlags{"brushPickerName", "brushPickerStroke",
                                                                 "brushPickerTip"};
  bool any_flag = false;
  // Starting from true means that a flag left out counts as on. Only three flags given as false
  // reach the first message; a single false, or any true, gets the second one.
  std::array<bool, 3> flags{true, true, true};  // names, strokes and tips all show in this build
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
  if (any_flag) return Failure("brushPickerName, brushPickerStroke and brushPickerTip: the brush picker's display "
                               "options are not available in this build");
  if (const json::Value* v = member(p, "brushPickerScale")) {
    const json::Number* n = v->if_number();
    if (n == nullptr || !std::isfinite(n->as_f64())) return Failure("brushPickerScale must be a finite number");
    // Compared as a float because the limits are floats: 0.15f is slightly more than the double
    // 0.15, so a request for exactly 0.15 would fail if compared as a double.
    const float scale = static_cast<float>(n->as_f64());
    if (!(scale >= 0.15f && scale <= 2.0f)) return Failure("brushPickerScale must be between 0.15 and 2");
    return Failure("brushPickerScale: the brush picker's preview scale is not available in this build");
  }
  if (const json::Value* v = member(p, "brushPicker")) {
    if (v->is_null()) {
      c.brush_picker = std::optional<std::array<float, 2>>();
    } else {
      const auto xy = pair_of(*v);
      const std::array<float, 2> f = xy ? std::array<float, 2>{static_cast<float>((*xy)[0]), static_cast<float>((*xy)[1])}
                                        : std::array<float, 2>{};
      // The test is made after the narrowing, since a coordinate such as 1e300 is finite as a
      // double but does not fit a float.
      if (!xy || !std::isfinite(f[0]) || !std::isfinite(f[1]))
        return Failure("brushPicker must be [x, y] in screen points, or null to close it");
      c.brush_picker = std::optional<std::array<float, 2>>(f);
    }
  }
  // 32. The brush size; a value that is no number is ignored.
  if (const json::Value* v = member(p, "brushSize"); v != nullptr && v->if_number() != nullptr) {
    const double size = v->if_number()->as_f64();
    // The negated comparison refuses NaN along with sizes over the limit; 5000 itself passes. The
    // value is kept for ui_set to run as a command, and apply does not touch it.
    if (!(size <= kMaxBrushSize))
      return Failure("brushSize must be finite and at most " + std::to_string(static_cast<int>(kMaxBrushSize)) + " px");
    c.brush_size = size;
  }
  return c;
}

// The view's zoom for a requested z on a document of `w` x `h` pixels.
float clamped_zoom(double z, std::uint32_t w, std::uint32_t h) {
  // Keeps the zoom between a lower limit set by the document's shorter side and 128. For 1000 x
  // 800 pixels the limit is 2 / 800 = 0.0025, at which the shorter side still covers 2 pixels; a
  // side of 0 uses 0.001 to avoid the division. A zoom that is not finite as a float gives 1.
  const float zf = static_cast<float>(z);
  if (!std::isfinite(zf)) return 1.0f;
  const double m = std::min(w, h);
  const double lower = m == 0.0 ? 0.001 : std::min(2.0 / m, 128.0);
  return static_cast<float>(std::max(std::min(z, 128.0), lower));
}

// Folds the angle into the half-open range above -180 up to 180: 270 becomes -90, -190 becomes
// 170, and -180 becomes 180, so a half turn has one form. An angle that is not finite gives 0.
float normalized_rotation(double r) {
  if (!std::isfinite(static_cast<float>(r))) return 0.0f;
  double n = std::fmod(r, 360.0);
  if (n > 180.0) n -= 360.0;
  if (n <= -180.0) n += 360.0;
  return static_cast<float>(n);
}

// Writes in a fixed order that does not depend on the request, and it matters where two keys touch
// the same field. Larger values are moved out of `c`, so those members must not be read again
// afterwards.
void apply(BrevantoApp& app, ui::Context& ctx, Checked& c) {
  ToolOptions& o = app.ui.tool_options;
  if (c.stroke) {
    if (!*c.stroke) {
      // Only the width goes to 0; cap, join, dashes and the rest stay for when the stroke is
      // switched on again.
      o.stroke_width = 0.0f;
    } else {
      o.stroke_width = (*c.stroke)->width;
      o.shape_stroke = options_of(**c.stroke);
    }
  }
  if (c.tool) app.ui.tool = *c.tool;
  // Taken after the stroke was written, so the copy handed to options_changed can differ from the
  // new options only in the gradient's blend mode and classic flag.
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
  if (c.mask_target) {
    app.ui.mask_targeted = *c.mask_target;
    app.ui.mask_target_layer.reset();
    // Targeting the mask ends the targeting of the vector mask, while a false leaves the other
    // flag alone. sync_mask_targets then drops the flag again if the open document's active layer
    // has no mask, and swaps the tool colours when the targeting changed.
    app.ui.vector_mask_targeted = app.ui.vector_mask_targeted && !*c.mask_target;
    app.sync_mask_targets();
  }
  // Runs after maskTarget, so when both are given as true this one clears the mask flag that was
  // just set.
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
  // The index is tested against the views as well as the session, since the two lists are
  // separate. Without a match the view keys are passed over with no error.
  const std::optional<std::size_t> active = app.session->active;
  if (active && *active < app.ui.views.size() && app.session->active_state() != nullptr) {
    View& view = app.ui.views[*active];
    const Document& doc = *app.session->active_state()->doc;
    if (c.zoom) {
      view.zoom = clamped_zoom(*c.zoom, doc.width, doc.height);
      // An explicit zoom, like an explicit center below, cancels a fit or fill that is still
      // waiting.
      view.fit_pending = view.fill_pending = false;
    }
    if (c.center) {
      view.center = {static_cast<float>((*c.center)[0]), static_cast<float>((*c.center)[1])};
      view.fit_pending = view.fill_pending = false;
    }
    // Comes after zoom and center, which clear the flag, so a request with all three ends with the
    // fit pending.
    if (c.fit) {
      view.fit_pending = true;
      view.fill_pending = false;
    }
    if (c.rotation) view.rotation = normalized_rotation(*c.rotation);
  }
  if (c.brush_section) app.ui.brush_section = *c.brush_section;
  if (c.brush_tab_second)
    app.ui.brush_settings_tab = *c.brush_tab_second ? BrushSettingsTab::Settings : BrushSettingsTab::Brushes;
  if (c.brush_picker) {
    panels::BrushPickerState& picker = panels::brush_picker(ctx);
    picker.open = c.brush_picker->has_value();
    // Closing leaves the anchor where it was; only a given point moves it.
    if (*c.brush_picker) picker.anchor = ui::Vec2{(**c.brush_picker)[0], (**c.brush_picker)[1]};
  }
}

}  // namespace

// The entry point. Unknown keys are reported first, then a bad blend mode, then whatever check
// refuses, and nothing has been written up to that point.
Disposition ui_set(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  if (const json::Object* o = params.if_object())
    for (const auto& [key, v] : *o) {
      bool known = false;
      for (std::string_view k : kSetKeys) known = known || k == key;
      if (!known) return err("unknown field `" + key + "` (fields: " + joined(kSetKeys) + ")");
    }
  std::optional<BlendMode> blend;
  if (const json::Value* v = member(params, "gradientBlendMode")) {
    if (v->if_string() == nullptr) return err("gradientBlendMode must be a blend mode name");
    blend = commands::blend_from_str(*v->if_string());
    // A name can be a known blend mode and still be refused here, as gradients take only those
    // from Normal to Luminosity in the enum's order.
    if (!blend || *blend < BlendMode::Normal || *blend > BlendMode::Luminosity)
      return err("unknown gradient blend mode `" + *v->if_string() + "`");
  }
  auto checked = check(app, params, blend ? &*blend : nullptr);
  if (!checked) return err(std::move(checked.error()));
  apply(app, ctx, *checked);
  // Runs after apply, so an error from the command is returned with the other values of the
  // request already set. brush_size is a plain number that apply did not move, so it can still be
  // read here.
  if (checked->brush_size) {
    CommandResult r = app.run("tools.setBrush", json::Object{{"size", *checked->brush_size}});
    if (!r) return err(std::move(r.error()));
  }
  return ok(nullptr);
}

}  // namespace brevanto::interface::control
