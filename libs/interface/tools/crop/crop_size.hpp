// The crop size as the user types it: lengths with units and arithmetic ("8,5 in",
// "2*3 cm", "12\""), the normalising of the Width, Height and Resolution texts, the
// typed resolution in pixels per inch, the target size in pixels, and the size keys of
// "image.crop". The texts live in the crop fields of ToolOptions exactly as shown; they
// are parsed whenever they are needed. Nothing here keeps state or reports an error:
// text that does not read gives nothing, and normalising keeps the previous value.
// Toolkit-free; the fields of the options bar are drawn by crop_size_fields.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"

namespace brevanto::interface {

struct ToolOptions;

namespace crop_size {

// The length units this module reads and writes, in the preferences' unit order.
enum class Unit : std::uint8_t { Pixels, Inches, Cm, Mm, Points, Picas };

// The written suffix: "px", "in", "cm", "mm", "pt", "pica".
std::string_view suffix(Unit u);

struct Length {
  double value = 0.0;
  Unit unit = Unit::Pixels;
  bool operator==(const Length&) const = default;
};

// The largest length value and pixel size accepted.
inline constexpr double kMaxValue = 1e9;

// A trimmed text of at most 64 bytes: a number part (commas read as points, arithmetic
// allowed) and an optional unit word (ASCII case ignored; the default unit when absent).
// The value must be above 0, finite and at most 1e9.
std::optional<Length> parse_length(std::string_view text, Unit default_unit);
// The value with 3 decimals for inches and 2 for the other units, trailing zeros and point
// dropped, then a space and the suffix ("1366 px", "8.5 in").
std::string format_length(Unit unit, double value);
// A value in a unit as pixels at `ppi` pixels per inch.
double to_pixels(Length l, double ppi);
// The Width and Height fields' normalising: empty stays empty, a bare number keeps the
// previous value's unit (pixels when that does not read), text that does not read keeps
// the previous value.
std::string normalize_length(std::string_view edited, std::string_view previous);
// The Resolution field's: a number above 0, finite and at most 1e9, with two decimals at
// most; empty stays empty; anything else keeps the previous value.
std::string normalize_resolution(std::string_view edited, std::string_view previous);
// The number part of a length text as a value (step 3 of parse_length): commas as points,
// white space and U+2212 cleaned, arithmetic evaluated; none over 1024 bytes.
std::optional<double> read_number(std::string_view text);
// The typed resolution in pixels per inch: above 0 and finite, times 2.54 when the unit is
// exactly "px/cm".
std::optional<double> resolution_ppi(const ToolOptions& o);

struct Target {
  double width = 0.0, height = 0.0;  // pixels, still fractional
  std::optional<double> ppi;
};
// The typed target size when the ratio choice is "whr", lengths converted at the typed
// resolution or else `document_ppi` (at least 1e-6).
std::optional<Target> target(const ToolOptions& o, double document_ppi);

// Adds the size keys of a "whr" crop to the parameters of "image.crop": "targetWidth",
// "targetHeight" (rounded half away from zero, 1..1e9) and "resample" (`resample`, the
// preferences' image interpolation) when a target reads, and "resolution" whenever the
// resolution reads. `document_ppi` is the active document's resolution (72 without one).
void commit_params(const ToolOptions& o, double document_ppi, std::string_view resample, json::Object& params);

// The built-in sizes of the ratio dropdown.
struct SizePreset {
  std::string_view id, label, width, height, resolution;
};
extern const std::array<SizePreset, 8> kCropSizePresets;

// The 17 choices of the ratio dropdown (key, untranslated label), in their order.
std::array<std::pair<std::string_view, std::string_view>, 17> dropdown_options();

// Choosing a key that was just stored in `crop_ratio`: "front" fills the size fields from
// the document (`document` = width, height and resolution; nothing without one) and a
// built-in size id its row's texts; both then become "whr". Other keys stay as they are.
void expand_choice(ToolOptions& o, const std::optional<std::array<double, 3>>& document);
// Front Image: "whr" and the document's size in pixels and its resolution (in the current
// resolution unit, two decimals).
void front_image(ToolOptions& o, double width, double height, double ppi);
// The pair the free ratio fields show: the ratio text's own numbers when both are finite,
// above 0 and at most 99999 ("original" reads as the document size), else the stored pair.
std::pair<float, float> custom_ratio_fields(const ToolOptions& o, double doc_width, double doc_height);
// Stores an edited pair; `crop_ratio` becomes "a:b" (one decimal at most) when both are
// finite and above 0, else empty.
void set_custom_ratio_fields(ToolOptions& o, float first, float second);
// A change of the resolution unit keeps the physical resolution: the number is divided by
// 2.54 to "px/cm" and multiplied to "px/in" (two decimals); unreadable text stays.
void set_resolution_unit(ToolOptions& o, std::string_view unit);

}  // namespace crop_size
}  // namespace brevanto::interface
