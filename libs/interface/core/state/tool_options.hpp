// The options of every tool except the brush itself: one flat record with one live
// instance (UiState::tool_options). Its stored form is an object with all 89 snake_case
// keys (numbers that are not finite written as null); it is read from that object or from
// the array of field values in declaration order, missing fields keeping their defaults.
// Reading refuses the whole value on the first field that does not read, and the message
// names that field's key. The field list, the stored form, and which tools each field
// belongs to (what a single-tool reset puts back) come from one table in tool_options.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/blend.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto::interface {

// The stroke of new shapes. Stands in for the shape tools' own stroke options record until
// those tools arrive; its stored form is theirs.
enum class StrokeAlign : std::uint8_t { Inside, Center, Outside };
enum class StrokeCap : std::uint8_t { Butt, Round, Square };
enum class StrokeJoin : std::uint8_t { Miter, Round, Bevel };
struct StrokeOptions {
  StrokeAlign align = StrokeAlign::Center;
  StrokeCap cap = StrokeCap::Butt;
  StrokeJoin join = StrokeJoin::Miter;
  float miter_limit = 100.0f;
  std::vector<float> dashes;
  float dash_offset = 0.0f;
  float opacity = 1.0f;  // 0..1

  bool operator==(const StrokeOptions&) const = default;
  // Within the limits the engine's stroke check applies to a stroke of width 1 (so valid
  // whatever the width): opacity 0..1, miter limit 1..500, |dash offset| <= 1000000, at
  // most 32 dash entries each 0..10000, a non-empty pattern totalling at least 0.01; every
  // number finite.
  bool valid() const;
  // Applies a named dash preset: "Dashed" [4, 2], "Dotted" round caps and [0, 2], any other
  // name (also "Solid" and "Custom") no dashes; the dash offset becomes 0.
  void preset(std::string_view name);
  // The preset the record shows as: "Solid", "Dashed", "Dotted" or "Custom".
  std::string_view preset_name() const;
  // The stroke parameters of the engine's shape commands, without width and paint:
  // "align", "cap", "join", "miterLimit", "dashes", "dashOffset" and "opacity" (percent);
  // a number that is not finite is null.
  json::Value params() const;
  void serialize(Sink& s) const;
  static record::Result<StrokeOptions> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The crop tool's overlay guides, when they show, and the shield over the cropped-away
// area. They stand in for the crop tools' own records until those tools arrive; their
// stored forms are theirs.
enum class CropOverlay : std::uint8_t { Thirds, Grid, Diagonal, Triangle, GoldenRatio, GoldenSpiral };
enum class OverlayShow : std::uint8_t { Auto, Always, Never };
struct CropShield {
  bool enabled = true;
  std::string color = "matchCanvas";  // "matchCanvas" or "custom"
  std::array<std::uint8_t, 3> custom_color{0, 0, 0};
  float opacity = 75.0f;  // percent
  bool auto_adjust = true;
  bool classic_mode = false;
  bool auto_center_preview = true;
  bool show_cropped_area = true;

  bool operator==(const CropShield&) const = default;
  void serialize(Sink& s) const;
  static record::Result<CropShield> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

namespace state {
// The defaults of five text fields, used when the field is absent while reading.
std::string default_eraser_mode();
std::string default_move_target();
std::string default_marquee_style();
std::string default_eyedropper_sample();
std::string default_crop_resolution_unit();
}  // namespace state

struct ToolOptions {
  // Selection and fill options shared by several tools.
  float tolerance = 32.0f;
  bool contiguous = true;
  bool anti_alias = true;
  bool sample_all_layers = false;
  float feather = 0.0f;
  // Gradient and paint bucket.
  std::string gradient_style = "linear";
  bool gradient_reverse = false;
  bool gradient_dither = true;
  bool gradient_classic = false;
  BlendMode gradient_blend_mode = BlendMode::Normal;
  float fill_opacity = 100.0f;
  bool bucket_fill_pattern = false;
  // Type.
  std::string type_font = "Inter";
  std::string type_style = "Regular";
  float type_size = 48.0f;
  std::string type_aa = "sharp";
  std::string type_align = "left";
  // Clone Stamp, Healing Brush and Pattern Stamp.
  bool clone_aligned = true;
  bool pattern_stamp_aligned = true;
  bool pattern_stamp_impressionist = false;
  float pattern_stamp_scale = 100.0f;
  float pattern_stamp_angle = 0.0f;
  std::string clone_sample = "current";
  // Spot Healing Brush, Patch and Content-Aware Move.
  std::string spot_type = "contentAware";
  std::string patch_mode = "source";
  bool patch_content_aware = false;
  float patch_structure = 4.0f;
  float patch_color = 0.0f;
  std::string cam_mode = "move";
  float cam_structure = 4.0f;
  float cam_color = 0.0f;
  // Dodge, Burn and Sponge.
  std::string tone_range = "midtones";
  float exposure = 50.0f;
  bool protect_tones = true;
  std::string sponge_mode = "desaturate";
  bool vibrance = true;
  // Blur, Sharpen and Smudge.
  float strength = 50.0f;
  bool protect_detail = true;
  bool finger_painting = false;
  // Quick Selection and Object Selection.
  bool enhance_edge = false;
  // Pen and shape tools.
  std::string vector_mode = "path";
  bool shape_fill = true;
  float stroke_width = 0.0f;
  StrokeOptions shape_stroke;
  float corner_radius = 0.0f;
  std::uint32_t polygon_sides = 5;
  float line_weight = 3.0f;
  float curve_fit = 2.0f;
  // Marquee.
  std::string marquee_style = state::default_marquee_style();
  float marquee_width = 1.0f;
  float marquee_height = 1.0f;
  // Move.
  bool move_auto_select = true;
  std::string move_target = state::default_move_target();
  bool move_show_transform = false;
  // Crop and Perspective Crop.
  std::string crop_ratio;
  float crop_custom_ratio_width = 0.0f;
  float crop_custom_ratio_height = 0.0f;
  bool crop_delete = true;
  std::string crop_width;
  std::string crop_height;
  std::string crop_resolution;
  std::string crop_resolution_unit = state::default_crop_resolution_unit();
  bool perspective_crop_grid = true;
  CropOverlay crop_overlay = CropOverlay::Thirds;
  OverlayShow crop_overlay_show = OverlayShow::Auto;
  std::uint8_t crop_overlay_orientation = 0;
  CropShield crop_shield;
  // Erasers, colour replacement, zoom and pencil.
  float magic_eraser_opacity = 100.0f;
  std::string bg_sampling = "continuous";
  std::string bg_limits = "contiguous";
  float bg_tolerance = 50.0f;
  bool bg_protect_fg = false;
  std::string cr_mode = "color";
  std::string cr_sampling = "continuous";
  std::string cr_limits = "contiguous";
  float cr_tolerance = 30.0f;
  bool cr_anti_alias = true;
  bool zoom_scrubby = true;
  bool pencil_auto_erase = false;
  std::string eraser_mode = state::default_eraser_mode();
  // Magnetic Lasso, Red Eye and Eyedropper.
  float magnetic_width = 10.0f;
  float magnetic_contrast = 10.0f;
  float magnetic_frequency = 57.0f;
  bool magnetic_pressure = false;
  float red_eye_pupil_size = 50.0f;
  float red_eye_darken = 50.0f;
  std::uint32_t eyedropper_size = 1;
  std::string eyedropper_sample = state::default_eyedropper_sample();
  bool eyedropper_ring = true;

  // Field by field; numbers by value, so a NaN is unequal to everything.
  bool operator==(const ToolOptions&) const = default;

  // The object with all 89 keys; cannot fail.
  void serialize(Sink& s) const;
  json::Value to_json() const;
  // A whole record or an error naming the first key that did not read (never a partial
  // record). Numbers beyond the 32-bit float range read as infinities.
  static record::Result<ToolOptions> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

inline constexpr std::size_t kToolOptionCount = 89;

// The JSON keys in declaration order.
std::array<std::string_view, kToolOptionCount> tool_option_keys();
// The keys of the options that belong to a tool, in declaration order.
std::vector<std::string_view> tool_option_keys_of(Tool t);
// Puts the fields that belong to a tool back to their defaults (the single-tool reset). The
// Eraser's mode is not among the fields this puts back.
void reset_tool_options(ToolOptions& o, Tool t);

}  // namespace brevanto::interface
