/*
 * Defines how the tool options are stored, checked and reset. A table macro lists the fields once
 * and is expanded twice: into the static rows behind the key lists and the single-tool reset, and
 * into the field list that serialize and deserialize run through. A new option therefore needs its
 * member, a row in the table and a higher kToolOptionCount, which a static assertion compares with
 * the number of rows. StrokeOptions and CropShield list their fields by hand; StrokeOptions also
 * has a range check, named dash presets and a second JSON form with other keys and units.
 */
#include "interface/core/state/tool_options.hpp"

#include <cmath>

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "base/fields.hpp"
#include "base/record.hpp"
#include "color/blend_names.hpp"
#include "interface/core/state/keyed.hpp"
#include "interface/core/state/tool_options_records.hpp"

namespace brevanto::interface {

namespace state {
std::string default_eraser_mode() { return "brush"; }
std::string default_move_target() { return "layer"; }
std::string default_marquee_style() { return "normal"; }
std::string default_eyedropper_sample() { return "all"; }
std::string default_crop_resolution_unit() { return "px/in"; }
}  // namespace state

// ---- Nested records ---------------------------------------------------------------------

template <class Self, class V>
void StrokeOptions::fields(Self& self, V& v) {
  // Self is a template parameter so that one list can serve both a const record being written and
  // a mutable one being read. These keys are the stored form, apart from the camel-case ones of
  // params(), and opacity stays a fraction here.
  v.opt("align", self.align);
  v.opt("cap", self.cap);
  v.opt("join", self.join);
  v.opt("miter_limit", self.miter_limit);
  v.opt("dashes", self.dashes);
  v.opt("dash_offset", self.dash_offset);
  v.opt("opacity", self.opacity);
}
json::Value StrokeOptions::params() const {
  // JSON has no number for NaN or the infinities, so those become a default-constructed
  // json::Value instead.
  auto number = [](float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(); };
  // The three word lists are indexed by the enumerator's number, so their order must be that of
  // the enumerations; an enumerator appended there without a word here would index past the end.
  static constexpr std::string_view kAlign[] = {"inside", "center", "outside"};
  static constexpr std::string_view kCap[] = {"butt", "round", "square"};
  static constexpr std::string_view kJoin[] = {"miter", "round", "bevel"};
  json::Array dash_list;
  for (float d : dashes) dash_list.push_back(number(d));
  // The keys stand in byte order, which puts dashOffset before dashes because an upper-case O
  // sorts before e. Opacity goes out as a percentage: 0.75 is written as 75.
  return json::Value(json::Object{{"align", json::Value(kAlign[static_cast<std::size_t>(align)])},
                                  {"cap", json::Value(kCap[static_cast<std::size_t>(cap)])},
                                  {"dashOffset", number(dash_offset)},
                                  {"dashes", json::Value(std::move(dash_list))},
                                  {"join", json::Value(kJoin[static_cast<std::size_t>(join)])},
                                  {"miterLimit", number(miter_limit)},
                                  {"opacity", number(opacity * 100.0f)}});
}

// Checks the numbers alone and changes nothing: a value out of range is refused, not clamped.
// Alignment, cap and join are not looked at.
bool StrokeOptions::valid() const {
  // Both bounds are inclusive, and NaN and the infinities fail whatever the range.
  const auto within = [](float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; };
  if (!within(opacity, 0.0f, 1.0f) || !within(miter_limit, 1.0f, 500.0f) || !within(dash_offset, -1000000.0f, 1000000.0f))
    return false;
  // With at most 32 dashes of at most 10000 each, the sum stays within 320000, far below where a
  // float could overflow.
  if (dashes.size() > 32) return false;
  float total = 0.0f;
  for (float d : dashes) {
    if (!within(d, 0.0f, 10000.0f)) return false;  // -0 compares equal to 0 and passes
    total += d;
  }
  // No dashes is a solid line and passes. A pattern needs some length in total, or repeating it
  // would never advance along the path: {0, 2} sums to 2 and passes, {0, 0} sums to 0 and is
  // refused.
  return dashes.empty() || total >= 0.01f;
}

// Applies a dash preset in place. A name other than the two tested, "Solid" and "Custom" included,
// gives a solid line, so applying "Custom" discards the user's own dashes.
void StrokeOptions::preset(std::string_view name) {
  // Done for each preset, so that a shift left from an earlier pattern does not carry over into
  // the new one.
  dash_offset = 0.0f;
  if (name == "Dashed") {
    dashes = {4.0f, 2.0f};
  } else if (name == "Dotted") {
    // The dashes of this pattern have zero length, so the round cap is what makes them visible as
    // dots. The other presets leave the cap alone: going from Dotted to Dashed keeps it round.
    cap = StrokeCap::Round;
    dashes = {0.0f, 2.0f};
  } else {
    dashes.clear();
  }
}

// The reverse of preset(), worked out from the current values since no preset name is kept here.
// The offset is ignored, so a shifted {4, 2} pattern is still "Dashed".
std::string_view StrokeOptions::preset_name() const {
  if (dashes.empty()) return "Solid";
  // Exact float comparison works because preset() writes these same constants; a dash edited to
  // 4.1 gives "Custom".
  if (dashes == std::vector<float>{4.0f, 2.0f}) return "Dashed";
  // The cap is part of this preset: {0, 2} with a butt or square cap is "Custom".
  if (dashes == std::vector<float>{0.0f, 2.0f} && cap == StrokeCap::Round) return "Dotted";
  return "Custom";
}

void StrokeOptions::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<StrokeOptions> StrokeOptions::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  return record::read_fields<StrokeOptions>(v, "StrokeOptions", o);
}

template <class Self, class V>
void CropShield::fields(Self& self, V& v) {
  // The same list serves writing and reading, so renaming a key changes the stored form in both
  // directions, and records written under the old key no longer match it. The whole record is
  // itself one option, the crop_shield row of the table below.
  v.opt("enabled", self.enabled);
  v.opt("color", self.color);
  v.opt("custom_color", self.custom_color);
  v.opt("opacity", self.opacity);
  v.opt("auto_adjust", self.auto_adjust);
  v.opt("classic_mode", self.classic_mode);
  v.opt("auto_center_preview", self.auto_center_preview);
  v.opt("show_cropped_area", self.show_cropped_area);
}
void CropShield::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<CropShield> CropShield::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<CropShield>(v, "CropShield", o);
}

// ---- The table --------------------------------------------------------------------------
//
// One row per field, in declaration order: the member (its name is the JSON key), whether
// a single-tool reset puts it back, and the tools it belongs to. The kind of each field is
// its member's type, whose reader and writer the record module provides: a 32-bit float is
// any JSON number (beyond the float range: an infinity, written back as null), an unsigned
// integer an integer in its range, a flag a boolean, a text a string, an enumeration its
// exact stored name.
#define BREVANTO_TOOL_OPTIONS(X)                                                                 \
  X(tolerance, true, MagicWand, MagicEraser, PaintBucket)                                        \
  X(contiguous, true, MagicWand, MagicEraser, PaintBucket)                                       \
  X(anti_alias, true, RectMarquee, EllipseMarquee, Lasso, PolygonLasso, MagneticLasso,           \
    MagicWand, MagicEraser, PaintBucket)                                                         \
  X(sample_all_layers, true, MagicWand, MagicEraser, PaintBucket, SpotHealing, Patch,            \
    ContentAwareMove, Blur, Sharpen, Smudge, QuickSelection, ObjectSelection)                    \
  X(feather, true, RectMarquee, EllipseMarquee, SingleRowMarquee, SingleColumnMarquee, Lasso,    \
    PolygonLasso, MagneticLasso)                                                                 \
  X(gradient_style, true, Gradient)                                                              \
  X(gradient_reverse, true, Gradient)                                                            \
  X(gradient_dither, true, Gradient)                                                             \
  X(gradient_classic, true, Gradient)                                                            \
  X(gradient_blend_mode, true, Gradient)                                                         \
  X(fill_opacity, true, Gradient, PaintBucket)                                                   \
  X(bucket_fill_pattern, true, PaintBucket)                                                      \
  X(type_font, true, Type, VerticalType, HorizontalTypeMask, VerticalTypeMask)                   \
  X(type_style, true, Type, VerticalType, HorizontalTypeMask, VerticalTypeMask)                  \
  X(type_size, true, Type, VerticalType, HorizontalTypeMask, VerticalTypeMask)                   \
  X(type_aa, true, Type, VerticalType, HorizontalTypeMask, VerticalTypeMask)                     \
  X(type_align, true, Type, VerticalType, HorizontalTypeMask, VerticalTypeMask)                  \
  X(clone_aligned, true, CloneStamp, Healing)                                                    \
  X(pattern_stamp_aligned, true, PatternStamp)                                                   \
  X(pattern_stamp_impressionist, true, PatternStamp)                                             \
  X(pattern_stamp_scale, true, PatternStamp)                                                     \
  X(pattern_stamp_angle, true, PatternStamp)                                                     \
  X(clone_sample, true, CloneStamp, Healing)                                                     \
  X(spot_type, true, SpotHealing)                                                                \
  X(patch_mode, true, Patch)                                                                     \
  X(patch_content_aware, true, Patch)                                                            \
  X(patch_structure, true, Patch)                                                                \
  X(patch_color, true, Patch)                                                                    \
  X(cam_mode, true, ContentAwareMove)                                                            \
  X(cam_structure, true, ContentAwareMove)                                                       \
  X(cam_color, true, ContentAwareMove)                                                           \
  X(tone_range, true, Dodge, Burn)                                                               \
  X(exposure, true, Dodge, Burn)                                                                 \
  X(protect_tones, true, Dodge, Burn)                                                            \
  X(sponge_mode, true, Sponge)                                                                   \
  X(vibrance, true, Sponge)                                                                      \
  X(strength, true, Blur, Sharpen, Smudge)                                                       \
  X(protect_detail, true, Blur, Sharpen)                                                         \
  X(finger_painting, true, Smudge)                                                               \
  X(enhance_edge, true, QuickSelection, ObjectSelection)                                         \
  X(vector_mode, true, Pen, FreeformPen, CurvaturePen, Rectangle, EllipseShape, Triangle,        \
    Polygon, Line, CustomShape)                                                                  \
  X(shape_fill, true, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape)             \
  X(stroke_width, true, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape)           \
  X(shape_stroke, true, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape)           \
  X(corner_radius, true, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape)          \
  X(polygon_sides, true, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape)          \
  X(line_weight, true, Rectangle, EllipseShape, Triangle, Polygon, Line, CustomShape)            \
  X(curve_fit, true, FreeformPen)                                                                \
  X(marquee_style, true, RectMarquee, EllipseMarquee)                                            \
  X(marquee_width, true, RectMarquee, EllipseMarquee)                                            \
  X(marquee_height, true, RectMarquee, EllipseMarquee)                                           \
  X(move_auto_select, true, Move)                                                                \
  X(move_target, true, Move)                                                                     \
  X(move_show_transform, true, Move)                                                             \
  X(crop_ratio, true, Crop)                                                                      \
  X(crop_custom_ratio_width, true, Crop)                                                         \
  X(crop_custom_ratio_height, true, Crop)                                                        \
  X(crop_delete, true, Crop)                                                                     \
  X(crop_width, true, Crop, PerspectiveCrop)                                                     \
  X(crop_height, true, Crop, PerspectiveCrop)                                                    \
  X(crop_resolution, true, Crop, PerspectiveCrop)                                                \
  X(crop_resolution_unit, true, Crop, PerspectiveCrop)                                           \
  X(perspective_crop_grid, true, PerspectiveCrop)                                                \
  X(crop_overlay, true, Crop)                                                                    \
  X(crop_overlay_show, true, Crop)                                                               \
  X(crop_overlay_orientation, true, Crop)                                                        \
  X(crop_shield, true, Crop)                                                                     \
  X(magic_eraser_opacity, true, MagicEraser)                                                     \
  X(bg_sampling, true, BackgroundEraser)                                                         \
  X(bg_limits, true, BackgroundEraser)                                                           \
  X(bg_tolerance, true, BackgroundEraser)                                                        \
  X(bg_protect_fg, true, BackgroundEraser)                                                       \
  X(cr_mode, true, ColorReplacement)                                                             \
  X(cr_sampling, true, ColorReplacement)                                                         \
  X(cr_limits, true, ColorReplacement)                                                           \
  X(cr_tolerance, true, ColorReplacement)                                                        \
  X(cr_anti_alias, true, ColorReplacement)                                                       \
  X(zoom_scrubby, true, Zoom)                                                                    \
  X(pencil_auto_erase, true, Pencil)                                                             \
  /* The single-tool reset leaves the Eraser's mode alone. */                                    \
  X(eraser_mode, false, Eraser)                                                                  \
  X(magnetic_width, true, MagneticLasso)                                                         \
  X(magnetic_contrast, true, MagneticLasso)                                                      \
  X(magnetic_frequency, true, MagneticLasso)                                                     \
  X(magnetic_pressure, true, MagneticLasso)                                                      \
  X(red_eye_pupil_size, true, RedEye)                                                            \
  X(red_eye_darken, true, RedEye)                                                                \
  X(eyedropper_size, true, Eyedropper)                                                           \
  X(eyedropper_sample, true, Eyedropper)                                                         \
  X(eyedropper_ring, true, Eyedropper)

namespace {

// The tools of one row, as a set over tool numbers.
struct ToolSet {
  // Two words give room for 128 tool numbers. One would not do: there are 67 tools, and numbers 64
  // to 66 fall into the second word.
  std::uint64_t bits[2]{0, 0};
  // Being constexpr lets the rows be built at compile time. Naming a tool twice in a row does no
  // harm, as its bit is merely set again.
  constexpr ToolSet(std::initializer_list<Tool> tools) {
    for (Tool t : tools) {
      const auto n = static_cast<unsigned>(t);
      // CustomShape, number 63, is the top bit of the first word; Slice, number 64, would be the
      // lowest bit of the second. The one must be 64 bits wide, since shifting a plain int that
      // far is undefined.
      bits[n / 64] |= std::uint64_t{1} << (n % 64);
    }
  }
  constexpr bool has(Tool t) const {
    const auto n = static_cast<unsigned>(t);
    // The shift binds tighter than the mask, so the tool's bit is first moved to the lowest place
    // and then isolated.
    return (bits[n / 64] >> (n % 64) & 1u) != 0;
  }
};

// What a single-tool reset and the key lists need of a row.
struct Row {
  // Views a string literal made from the member's name, so it stays valid for the whole run, as do
  // the key lists copied from it.
  std::string_view key;
  // False keeps the field out of reset_tool_options but not out of the key lists or the stored
  // record.
  bool resets;
  ToolSet tools;
  // Copies this row's one member from the defaults. A plain function pointer lets members of
  // different types share one row type, and the lambda behind it can convert to one because it
  // captures nothing.
  void (*reset)(ToolOptions& o, const ToolOptions& defaults);
};

// Turns one table row into a Row initialiser: the member's name becomes both the key text and the
// field the lambda copies, so the two cannot drift apart. The remaining arguments are the tools,
// and the closing comma separates the rows.
#define BREVANTO_ROW(member, resets, ...)                                                   \
  Row{#member, resets, ToolSet{__VA_ARGS__},                                                \
      [](ToolOptions& o, const ToolOptions& d) { o.member = d.member; }},
std::span<const Row> rows() {
  using enum Tool;
  // Static storage is what allows returning a span: it points into this array after the function
  // has ended. The bare tool names of the table resolve through the using declaration above.
  static constexpr Row kRows[] = {BREVANTO_TOOL_OPTIONS(BREVANTO_ROW)};
  // Stops the build when a row is added or removed without changing kToolOptionCount, which sizes
  // the array tool_option_keys() fills by index.
  static_assert(std::size(kRows) == kToolOptionCount);
  return kRows;
}
#undef BREVANTO_ROW

}  // namespace

template <class Self, class V>
void ToolOptions::fields(Self& self, V& v) {
// Takes the member alone and lets the reset flag and the tools fall into the unused variadic part.
// Fields are therefore visited in table order, and Keyed puts the member's name before a failed
// field's message.
#define BREVANTO_FIELD(member, ...) v.opt_with(#member, self.member, state::Keyed{#member});
  BREVANTO_TOOL_OPTIONS(BREVANTO_FIELD)
#undef BREVANTO_FIELD
}

void ToolOptions::serialize(Sink& s) const { record::write_fields(s, *this); }

json::Value ToolOptions::to_json() const { return record::to_value(*this); }

record::Result<ToolOptions> ToolOptions::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  // The caller's options are const and may be in use elsewhere, so the changed flag goes on a copy
  // and the other settings carry over as they were.
  record::ReadOptions keep = o;
  // A number such as 1e40, beyond the largest float of about 3.4e38, then reads as infinity
  // instead of refusing the whole record.
  keep.f32_overflow_to_infinity = true;
  // Refuses texts, numbers, flags and null up front, with a message that names the expected
  // struct. An array is let through to read_fields just like an object.
  if (!v.is_object() && !v.is_array())
    return std::unexpected(record::invalid_type(v, "struct ToolOptions", o));
  return record::read_fields<ToolOptions>(v, "ToolOptions", keep);
}

// The keys come in table order, which is also the order in which fields() visits them.
std::array<std::string_view, kToolOptionCount> tool_option_keys() {
  std::array<std::string_view, kToolOptionCount> out{};
  for (std::size_t i = 0; i < kToolOptionCount; ++i) out[i] = rows()[i].key;
  return out;
}

// Walks the whole table and keeps its order: Sponge gives sponge_mode and vibrance. A tool that no
// row names, such as Hand, gives an empty list. Eraser lists eraser_mode although a reset leaves
// that field alone.
std::vector<std::string_view> tool_option_keys_of(Tool t) {
  std::vector<std::string_view> out;
  for (const Row& r : rows())
    if (r.tools.has(t)) out.push_back(r.key);
  return out;
}

// Options belong to the record, not to one tool, so resetting a tool also changes what other tools
// share with it: a reset of MagicWand puts back the tolerance that MagicEraser and PaintBucket
// use. For Eraser nothing changes, as its only row is marked not to reset.
void reset_tool_options(ToolOptions& o, Tool t) {
  // A default-constructed record is the one source of default values, so a changed member default
  // reaches the reset with no edit here.
  const ToolOptions defaults;
  for (const Row& r : rows())
    if (r.resets && r.tools.has(t)) r.reset(o, defaults);
}

}  // namespace brevanto::interface
