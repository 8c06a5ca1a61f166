// The Riveza Voz settings record: the 50 development settings of the Riveza Voz Filter, its
// smart filters, the PSD mapping and the Riveza Voz dialog, with their JSON form, the
// neutrality tests and the validation of the point curves.
//
// JSON (CameraRaw::serialize, CameraRaw::deserialize): one object with camelCase keys, every
// key optional on reading (a missing key takes its default, an unknown key is dropped, keys
// matched byte for byte), or the array of the 50 values in declaration order (shorter arrays
// leave the rest at their defaults). A 32-bit float is written as its exact double widening
// (0.1 becomes 0.10000000149011612), a NaN or an infinity as null; on reading any number
// converts to the nearest 32-bit float and one beyond the float range becomes an infinity
// (the command's reader then refuses non-finite values, develop clamps them). Nothing here
// enforces a range: the ranges in the field list are the documented ones, which
// `sanitized` applies and the parameter summary shows. Reader messages are the record
// reader's (base/record.hpp), with the expectations "struct CameraRaw" and "struct Wheel";
// a failing object reports the failure of the key that sorts first.
//
// Neutrality: every test for 0 is a float equality (−0 is 0, NaN never is); a point curve of
// two or more points is neutral when |input − output| < 0.001 (in f32) at every point.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"

namespace brevanto::camera_raw {

// One point of a point curve: [input, output] in levels 0..255.
using CurvePoint = std::array<float, 2>;
using Curve = std::vector<CurvePoint>;

// One colour-grading wheel: hue in degrees (taken modulo 360), sat 0..100, lum −100..100.
// JSON: {"hue", "sat", "lum"} (each optional, default 0) or [hue, sat, lum] (shorter arrays
// leave the rest at 0).
struct Wheel {
  float hue = 0;
  float sat = 0;
  float lum = 0;
  bool operator==(const Wheel&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<Wheel> deserialize(const json::Value& v, const record::ReadOptions& o = {});
};

// The record, members in the stored order (the array form reads them in this order).
struct CameraRaw {
  float temperature = 0;                                                             // -100..100
  float tint = 0;                                                                    // -100..100
  float exposure = 0;                                                                // stops, -5..5
  float contrast = 0, highlights = 0, shadows = 0, whites = 0, blacks = 0;           // -100..100
  float texture = 0, clarity = 0, dehaze = 0, vibrance = 0, saturation = 0;          // -100..100
  float curve_highlights = 0, curve_lights = 0, curve_darks = 0, curve_shadows = 0;  // -100..100
  std::array<float, 3> curve_splits{25, 50, 75};                                     // percent
  Curve point_curve, point_curve_red, point_curve_green, point_curve_blue;
  std::array<float, 8> hsl_hue{}, hsl_sat{},
      hsl_lum{};  // red, orange, yellow, green, aqua, blue, purple, magenta
  Wheel grade_shadows, grade_midtones, grade_highlights, grade_global;
  float grade_blending = 50;  // 0..100
  float grade_balance = 0;    // -100..100
  float sharpen_amount = 0;   // 0..150
  float sharpen_radius = 1;   // 0.5..3
  float sharpen_detail = 25;  // 0..100
  float sharpen_masking = 0;  // 0..100
  float noise_luminance = 0, noise_luminance_detail = 50, noise_color = 0,
        noise_color_detail = 50;                                  // 0..100
  float grain_amount = 0, grain_size = 25, grain_roughness = 50;  // 0..100
  float vignette_amount = 0;                                      // -100..100
  float vignette_midpoint = 50;                                   // 0..100
  float vignette_roundness = 0;                                   // -100..100
  float vignette_feather = 50;                                    // 0..100
  float vignette_highlights = 0;                                  // 0..100
  std::string vignette_style =
      "highlightPriority";  // "highlightPriority", "colorPriority", "paintOverlay"
  std::uint32_t seed = 0;
  float pixel_scale = 1;  // the developed buffer's scale relative to the full image

  // Field-wise equality (so a NaN member never equals itself).
  bool operator==(const CameraRaw&) const = default;

  // All 24 colour-mixer values are 0.
  bool hsl_neutral() const;
  // The parametric amounts are 0 and every point curve is the diagonal within 0.001.
  bool curves_neutral() const;
  // Developing with the record changes no pixel.
  bool is_identity() const;
  // The four point curves checked with validate_curve, master, red, green, blue; the first
  // failure as "{key}: {message}".
  std::expected<void, std::string> validate() const;
  // As validate, skipping each curve equal to the same curve of `previous`.
  std::expected<void, std::string> validate_changes(const CameraRaw& previous) const;
  // An independent copy.
  CameraRaw clone() const { return *this; }

  template <class Self, class V>
  static void fields(Self& self, V& v);
  void serialize(Sink& s) const;
  static record::Result<CameraRaw> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
};

// The record as a JSON object value (CameraRaw::serialize into a value).
json::Value to_json(const CameraRaw& r);

// The JSON key of the first float member that is NaN or infinite, in key order; empty when
// every number is finite.
std::string first_non_finite(const CameraRaw& r);

// The record with every number brought into its documented range (a NaN, and an infinity
// where the range is open, takes the default), pixelScale into 0.01..1, each wheel's hue
// finite, and a point curve of more than 16 points dropped, its coordinates within 0..255.
// develop works on this form, so no setting can become an unbounded radius or loop.
CameraRaw sanitized(const CameraRaw& r);

// A point curve's shape: empty, or 2 to 16 points, coordinates finite in 0..=255, inputs
// rising by at least one level. Messages: "a nonempty curve needs at least two points",
// "at most 16 curve points", "curve coordinates must be finite and in 0..=255", "curve
// inputs must increase by at least one level" (tested in this order).
std::expected<void, std::string> validate_curve(std::span<const CurvePoint> points);

// The largest number of points a valid curve has.
inline constexpr std::size_t kMaxCurvePoints = 16;

}  // namespace brevanto::camera_raw
