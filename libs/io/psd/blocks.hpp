// The small accessors through which the PSD mapping reads numbers and enumerations out of
// action descriptors, and the colour descriptors: a nested descriptor whose class id names
// the colour space ("RGBC", "Grsc", "CMYC", "LbCl") and whose items hold the components,
// read into the document's Color and written back. Components are not clamped and written
// values are not made whole; a colour read has alpha 1 and alpha is never written.
//
// Then the fill descriptors (the blocks "SoCo", "GdFl" and "PtFl" of fill layers, also the
// fill of shape layers), the pattern references and placements that the effects mapping
// shares, and the gradient descriptors ("Grdn": colour stops, transparency stops,
// midpoints, smoothness) of gradient fills and gradient effects. Reading never fails: a
// missing item, or one of another kind, gives the field's default. Written descriptors
// have empty class names and numbers computed in single precision.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "doc/effects/gradient_style.hpp"
#include "doc/model/fill.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "geom/warp.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::blocks {

// The number of a "doub", a "UntF" (unit ignored) or a "long"; none for any other kind
// and for no value.
std::optional<double> num(const psd::Value* value);
// num() as a float, and none as well where that number is not finite in single precision
// (NaN, an infinity, or a double beyond a float's range, such as 1e39, which a damaged file
// can hold): the readers then take the field's default, as for a missing item, rather than
// carry an infinite angle or scale into the document.
std::optional<float> num_float(const psd::Value* value);
// The value id's bytes of the enumeration under the first item with `key`; none when that
// item holds another kind or there is none.
std::optional<psd::Bytes> enum_of(std::span<const psd::Item> items, std::string_view key);
// The same bytes where they lie in `items`, without a copy (for the readers that only
// compare them).
std::optional<std::span<const std::uint8_t>> enum_id(std::span<const psd::Item> items, std::string_view key);
// The colour of a colour descriptor; none when its items do not hold one.
std::optional<Color> color_from_desc(const psd::Descriptor& d);
// A new colour descriptor: "Grsc", "CMYC" or "LbCl" for those modes, "RGBC" of
// Color::to_rgb for every other; each item a "doub" computed in single precision.
psd::Descriptor color_to_desc(const Color& c);

// ---- Gradient descriptors ("Grdn") ----

// What a "Grdn" descriptor holds, as read.
struct RawStops {
  ColorStops stops;                                     // sorted by location (stable, total order)
  std::vector<float> midpoints;                         // one per segment in location order: n - 1
  std::vector<std::pair<float, float>> opacity_stops;   // (location, opacity), stored order
  float smoothness = 0.0f;                              // "Intr" / 4096, 0 when missing
};

// The items of a "Grdn" descriptor read: colour stops ("Clrs": "Clrt" objects whose "Clr "
// is a readable colour; others dropped with their midpoint), locations "Lctn" / 4096,
// midpoints "Mdpn" / 100 (0.5 when missing), transparency stops ("Trns": "Opct" / 100,
// 1.0 when missing) and the smoothness.
RawStops gradient_stops_raw(std::span<const psd::Item> items);
// The document's opacity stops of a gradient fill: the transparency stops with their
// midpoints and the gradient's smoothness, baked by the classic method when they need it.
std::vector<std::pair<float, float>> smoothed_opacity_stops(std::span<const psd::Item> items);
// A new "Grdn" descriptor ("Custom", custom stops, smoothness 0) of the document's colour
// stops, opacity stops and midpoints. With no opacity stops, one transparency stop per
// colour stop from its colour's alpha. Midpoints are written clamped to 5..95 percent.
psd::Descriptor gradient_desc_with(const ColorStops& stops, std::span<const std::pair<float, float>> opacity_stops,
                                   std::span<const float> midpoints);

// ---- Fill descriptors ("SoCo", "GdFl", "PtFl") ----

struct PatternPlacement {
  float angle = 0.0f;  // degrees
  bool link = true;
  std::pair<float, float> phase{0.0f, 0.0f};  // pixels
};

// The style of the first "Type" item when it is an enumeration of one of the five
// "GrdT" values; Linear otherwise.
effects::GradientStyle gradient_style(std::span<const psd::Item> items);
// The "GrdT" value id of a style.
std::string_view gradient_style_id(effects::GradientStyle style);
// The name and id of the pattern reference in the first "Ptrn" item when that is an
// "Objc" or "GlbO"; two empty texts otherwise.
std::pair<std::string, std::string> pattern_ref(std::span<const psd::Item> items);
// A pattern reference of class "Ptrn": "Nm  ", then "Idnt" unless the id is empty.
psd::Descriptor pattern_ref_desc(std::string_view name, std::string_view id);
// "Angl" (0), "Algn" (true unless a "bool" says otherwise), "phase" ((0, 0)).
PatternPlacement pattern_placement(std::span<const psd::Item> items);
// `d` with "Angl" (only when the angle is not 0), "Algn" and "phase" appended.
psd::Descriptor with_pattern_placement(psd::Descriptor d, bool link, float angle, float phase_x, float phase_y);

// The fill a fill block's descriptor describes; none for a key other than "SoCo", "GdFl"
// and "PtFl" and for a solid fill without a readable colour. Gradients are baked when
// their smoothness, blending method or Lab stops need it.
std::optional<Fill> fill_from_desc(std::string_view key, const psd::Descriptor& d);
// `fill_from_desc` of the versioned descriptor at the start of a block's data (bytes after
// it ignored); none when that cannot be read.
std::optional<Fill> parse_fill(std::string_view key, std::span<const std::uint8_t> data);
// The block key and the descriptor of a fill; the caller wraps the descriptor in a
// versioned descriptor to make the block's data.
std::pair<std::string, psd::Descriptor> fill_to_desc(const Fill& fill);

// ---- Type-tool blocks ("TySh"), the fallback reading ----

// What the start of a type-tool block holds: the text of its descriptor's first "Txt "
// (trailing NUL units dropped, line breaks as stored) and the transform xx, xy, yx, yy,
// tx, ty.
struct TypeRecord {
  std::string text;
  std::array<double, 6> transform{1, 0, 0, 1, 0, 0};
};
// None when the data is shorter than 52 bytes; an unreadable descriptor, or one whose
// first "Txt " is no text, gives the empty text.
std::optional<TypeRecord> parse_tysh(std::span<const std::uint8_t> data);

// ---- Smart-object placement ("SoLd", "SoLE") ----
//
// Only the keys "SoLd" and "SoLE" are read, and only data longer than 7 bytes whose
// descriptor (after the 4-byte type and the 4-byte version) reads; otherwise each reader
// gives its empty result.

// The placed id (the first "Idnt" text, trailing NULs dropped) and the transform that takes
// the content rectangle of "Sz  " onto the first, second and fourth corners of "Trnf"; the
// empty id and the identity when they can't be read.
struct SmartPlacementRead {
  std::string id;
  Affine transform;
};
SmartPlacementRead parse_smart(std::string_view key, std::span<const std::uint8_t> data);
// The warp of the placement; none when it is missing, unreadable or changes nothing.
std::optional<Warp> parse_placed_warp(std::string_view key, std::span<const std::uint8_t> data);
// The projective placement when the corners ("nonAffineTransform", else "Trnf") are not a
// parallelogram; none otherwise.
std::optional<Homography> parse_smart_perspective(std::string_view key, std::span<const std::uint8_t> data);
// The eight finite numbers of a "VlLs" (elements of other kinds skipped); none otherwise.
std::optional<std::array<double, 8>> corner_numbers(const psd::Value* value, bool finite);

}  // namespace brevanto::io::blocks
