// The small value readers of SVG attributes and style properties: numbers, lengths,
// colours, transform lists and path data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "io/svg/svg_tree.hpp"

namespace brevanto::io::svg::read {

// XML white space (and the form feed CSS allows).
bool is_ws(char c);
std::string_view trim(std::string_view s);

// A number at the start of s (advancing s), SVG's grammar; nullopt when there is none.
std::optional<double> take_number(std::string_view& s);

// The font size of an element that sets none (the rasterizer's default).
inline constexpr double kDefaultFontSize = 12.0;

// A length in user units: px, pt, pc, mm, cm, in, em (the font size), ex (half the font
// size); a percentage is taken of `percent_base`.
std::optional<double> parse_length(std::string_view s, double percent_base, double font_size = kDefaultFontSize);

// Every number of a list separated by white space or commas, up to the first that is not one.
std::vector<double> number_list(std::string_view s);

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0;
  double a = 1.0;
};
// A CSS colour: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb()/rgba(), hsl()/hsla() and the named
// colours.
std::optional<Rgba> parse_color(std::string_view s);

// The transform list of a `transform` attribute, identity when it is malformed.
Affine parse_transform(std::string_view s);

// An elliptical arc from p0 to p as cubic segments appended to `out` (nothing when the
// ends coincide).
void arc_to_cubics(std::vector<SvgSeg>& out, Point p0, double rx, double ry, double phi_deg, bool large, bool sweep,
                   Point p);

// The segments of a path's `d` attribute, up to its first error.
std::vector<SvgSeg> parse_path_data(std::string_view s);

}  // namespace brevanto::io::svg::read
