/*
 * Turns the text of SVG attributes and style properties into numbers, colours, affine matrices and
 * path segments. take_number is the common base: it moves the front of the caller's string_view
 * past what it read, so lists, colour functions and path data are read in one forward walk.
 * parse_transform collects its arguments through number_list, and parse_path_data hands arcs to
 * arc_to_cubics, so its result holds no arc segments. No state is kept between calls. Bad input
 * shows in different ways: an empty optional for numbers, lengths and colours, identity for a
 * transform list, and the segments read so far for path data.
 */
#include "io/svg/svg_values.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

#include "base/unicode_case.hpp"

namespace brevanto::io::svg::read {

// ---- Small readers -----------------------------------------------------------------------

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the same characters, so it lives no longer than the caller's text.
// Text of white space alone gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// Finds the end of the number by hand, then converts that range. Numbers may touch, as path data
// allows: "10-5" reads as 10 and then -5, and "1.5.5" as 1.5 and then .5. On failure s has still
// lost its leading white space and commas, but not the text that stopped the reader.
std::optional<double> take_number(std::string_view& s) {
  while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  const char* q = b;
  if (q < e && (*q == '+' || *q == '-')) ++q;
  bool digits = false;
  while (q < e && *q >= '0' && *q <= '9') { ++q; digits = true; }
  if (q < e && *q == '.') {
    ++q;
    while (q < e && *q >= '0' && *q <= '9') { ++q; digits = true; }
  }
  // A lone sign or dot is not a number, while "5." and ".5" both are.
  if (!digits) return std::nullopt;
  if (q < e && (*q == 'e' || *q == 'E')) {
    const char* r = q + 1;
    if (r < e && (*r == '+' || *r == '-')) ++r;
    // The exponent is taken only when a digit follows it. In "2em" the e is left in place, so
    // parse_length still sees the unit "em".
    if (r < e && *r >= '0' && *r <= '9') {
      while (r < e && *r >= '0' && *r <= '9') ++r;
      q = r;
    }
  }
  // std::from_chars does not accept a leading plus sign, so it is dropped here; a minus sign
  // stays.
  std::string tmp(b + (*b == '+' ? 1 : 0), q);
  double v = 0.0;
  const auto res = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v);
  if (res.ec != std::errc()) v = (res.ec == std::errc::result_out_of_range) ? HUGE_VAL : 0.0;
  s.remove_prefix(static_cast<std::size_t>(q - b));
  return v;
}

// Reads the number, then compares what is left with the known units, in lower case only. Absolute
// units use 96 user units to the inch, so "12pt" gives 12 * 4 / 3 = 16. An unknown unit or text
// after the unit gives nullopt rather than a bare number.
std::optional<double> parse_length(std::string_view s, double percent_base, double font_size) {
  s = trim(s);
  auto v = take_number(s);
  if (!v) return std::nullopt;
  s = trim(s);
  double k = 1.0;
  if (s.empty() || s == "px") k = 1.0;
  else if (s == "pt") k = 4.0 / 3.0;
  else if (s == "pc") k = 16.0;
  else if (s == "mm") k = 96.0 / 25.4;
  else if (s == "cm") k = 96.0 / 2.54;
  else if (s == "in") k = 96.0;
  else if (s == "em") k = font_size;
  else if (s == "ex") k = font_size / 2.0;
  else if (s == "%") k = percent_base / 100.0;
  else return std::nullopt;
  return *v * k;
}

// What follows the first non-number is dropped without notice: "1 2 x 3" gives {1, 2}.
// parse_transform relies on the resulting count to choose the form of a function.
std::vector<double> number_list(std::string_view s) {
  std::vector<double> out;
  while (auto v = take_number(s)) out.push_back(*v);
  return out;
}

namespace {

// Pairs of a lower-case name and six hex digits, with exactly one space after each name and each
// value, the last one included. parse_color searches for the name plus a space and reads the
// digits right behind it, so a new entry must keep this layout.
constexpr std::string_view kNamedColors =
    "aliceblue f0f8ff antiquewhite faebd7 aqua 00ffff aquamarine 7fffd4 azure f0ffff beige f5f5dc "
    "bisque ffe4c4 black 000000 blanchedalmond ffebcd blue 0000ff blueviolet 8a2be2 brown a52a2a "
    "burlywood deb887 cadetblue 5f9ea0 chartreuse 7fff00 chocolate d2691e coral ff7f50 "
    "cornflowerblue 6495ed cornsilk fff8dc crimson dc143c cyan 00ffff darkblue 00008b darkcyan 008b8b "
    "darkgoldenrod b8860b darkgray a9a9a9 darkgreen 006400 darkgrey a9a9a9 darkkhaki bdb76b "
    "darkmagenta 8b008b darkolivegreen 556b2f darkorange ff8c00 darkorchid 9932cc darkred 8b0000 "
    "darksalmon e9967a darkseagreen 8fbc8f darkslateblue 483d8b darkslategray 2f4f4f "
    "darkslategrey 2f4f4f darkturquoise 00ced1 darkviolet 9400d3 deeppink ff1493 deepskyblue 00bfff "
    "dimgray 696969 dimgrey 696969 dodgerblue 1e90ff firebrick b22222 floralwhite fffaf0 "
    "forestgreen 228b22 fuchsia ff00ff gainsboro dcdcdc ghostwhite f8f8ff gold ffd700 "
    "goldenrod daa520 gray 808080 grey 808080 green 008000 greenyellow adff2f honeydew f0fff0 "
    "hotpink ff69b4 indianred cd5c5c indigo 4b0082 ivory fffff0 khaki f0e68c lavender e6e6fa "
    "lavenderblush fff0f5 lawngreen 7cfc00 lemonchiffon fffacd lightblue add8e6 lightcoral f08080 "
    "lightcyan e0ffff lightgoldenrodyellow fafad2 lightgray d3d3d3 lightgreen 90ee90 "
    "lightgrey d3d3d3 lightpink ffb6c1 lightsalmon ffa07a lightseagreen 20b2aa lightskyblue 87cefa "
    "lightslategray 778899 lightslategrey 778899 lightsteelblue b0c4de lightyellow ffffe0 lime 00ff00 "
    "limegreen 32cd32 linen faf0e6 magenta ff00ff maroon 800000 mediumaquamarine 66cdaa "
    "mediumblue 0000cd mediumorchid ba55d3 mediumpurple 9370db mediumseagreen 3cb371 "
    "mediumslateblue 7b68ee mediumspringgreen 00fa9a mediumturquoise 48d1cc mediumvioletred c71585 "
    "midnightblue 191970 mintcream f5fffa mistyrose ffe4e1 moccasin ffe4b5 navajowhite ffdead "
    "navy 000080 oldlace fdf5e6 olive 808000 olivedrab 6b8e23 orange ffa500 orangered ff4500 "
    "orchid da70d6 palegoldenrod eee8aa palegreen 98fb98 paleturquoise afeeee palevioletred db7093 "
    "papayawhip ffefd5 peachpuff ffdab9 peru cd853f pink ffc0cb plum dda0dd powderblue b0e0e6 "
    "purple 800080 rebeccapurple 663399 red ff0000 rosybrown bc8f8f royalblue 4169e1 "
    "saddlebrown 8b4513 salmon fa8072 sandybrown f4a460 seagreen 2e8b57 seashell fff5ee "
    "sienna a0522d silver c0c0c0 skyblue 87ceeb slateblue 6a5acd slategray 708090 slategrey 708090 "
    "snow fffafa springgreen 00ff7f steelblue 4682b4 tan d2b48c teal 008080 thistle d8bfd8 "
    "tomato ff6347 turquoise 40e0d0 violet ee82ee wheat f5deb3 white ffffff whitesmoke f5f5f5 "
    "yellow ffff00 yellowgreen 9acd32 ";

// Gives -1 for a character that is not a hex digit; parse_color uses this to check a whole #
// colour before it combines digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t clamp_u8(double v) {
  // Written as a negated comparison so that NaN also gives 0. With the next test it keeps the
  // value in range before the rounding and the cast.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

// hsl() and hsla() of CSS colours (lower-cased): a hue (a number of degrees, or with deg,
// grad, rad or turn), saturation and lightness as percentages clamped to 0..100 %, and an
// optional alpha (a number or a percentage), separated by commas, or by spaces with the
// alpha after a slash. One pass over a fixed number of values: nothing else is accepted.
std::optional<Rgba> parse_hsl(std::string_view s) {
  const std::size_t open = s.find('(');
  if (open == std::string_view::npos || !s.ends_with(")")) return std::nullopt;
  std::string_view body = s.substr(open + 1, s.size() - open - 2);
  // A single comma anywhere in the body selects the comma form for all separators, so the two
  // forms cannot be mixed.
  const bool commas = body.find(',') != std::string_view::npos;
  // Alpha starts at 1, which is what remains when the loop ends after three values.
  std::array<double, 4> v{0.0, 0.0, 0.0, 1.0};
  int count = 0;
  for (; count < 4; ++count) {
    while (!body.empty() && is_ws(body.front())) body.remove_prefix(1);
    if (body.empty()) break;
    if (count > 0) {
      // The separator before this value: a comma in the comma form; in the space form
      // nothing before saturation and lightness, and a slash before alpha.
      const char want = commas ? ',' : (count == 3 ? '/' : 0);
      if (want != 0) {
        if (body.front() != want) return std::nullopt;
        body.remove_prefix(1);
        while (!body.empty() && is_ws(body.front())) body.remove_prefix(1);
      } else if (body.front() == '/' || body.front() == ',') {
        return std::nullopt;
      }
    }
    // take_number skips commas itself: a second comma in a row would pass unnoticed.
    if (!body.empty() && body.front() == ',') return std::nullopt;
    auto n = take_number(body);
    // take_number can return infinity for a number out of range, and a hue of infinity would make
    // the fmod below give NaN.
    if (!n || !std::isfinite(*n)) return std::nullopt;
    double x = *n;
    // The unit must touch its number: the scan takes lower-case letters and percent signs and
    // stops at anything else, such as a space or separator.
    std::size_t unit = 0;
    while (unit < body.size() && ((body[unit] >= 'a' && body[unit] <= 'z') || body[unit] == '%')) ++unit;
    const std::string_view u = body.substr(0, unit);
    body.remove_prefix(unit);
    if (count == 0) {
      // Hue is brought to degrees: "0.5turn" becomes 180 and "100grad" becomes 90. A bare number
      // is already degrees.
      if (u == "rad") x = x * 180.0 / std::numbers::pi;
      else if (u == "grad") x = x * 0.9;
      else if (u == "turn") x = x * 360.0;
      else if (!u.empty() && u != "deg") return std::nullopt;
    } else if (count < 3) {
      if (u != "%") return std::nullopt;
      x = std::clamp(x / 100.0, 0.0, 1.0);
    } else {
      if (u == "%") x /= 100.0;
      else if (!u.empty()) return std::nullopt;
      x = std::clamp(x, 0.0, 1.0);
    }
    v[static_cast<std::size_t>(count)] = x;
  }
  while (!body.empty() && is_ws(body.front())) body.remove_prefix(1);
  // Fewer than three values, or text left after the last one, makes the whole colour invalid.
  if (count < 3 || !body.empty()) return std::nullopt;
  // fmod keeps the sign of its first argument, so a negative hue needs a full turn added: -120
  // becomes 240.
  double h = std::fmod(v[0], 360.0);
  if (h < 0.0) h += 360.0;
  const double sat = v[1], light = v[2];
  // The CSS colour module's conversion: for each channel n, k = (n + h / 30) mod 12.
  const double a = sat * std::min(light, 1.0 - light);
  // The offsets 0, 8 and 4 give red, green and blue. For hsl(120, 100%, 50%) a is 0.5: red has k =
  // 4 and gives 0.5 - 0.5 = 0, green has k = 0 and gives 0.5 + 0.5 = 1, blue has k = 8 and gives
  // 0, so the result is pure green.
  auto channel = [&](double n) {
    const double k = std::fmod(n + h / 30.0, 12.0);
    return light - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
  };
  return Rgba{clamp_u8(channel(0.0) * 255.0), clamp_u8(channel(8.0) * 255.0), clamp_u8(channel(4.0) * 255.0), v[3]};
}

}  // namespace

std::optional<Rgba> parse_color(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') {
    s.remove_prefix(1);
    // All digits are checked before the length is looked at, so hex_digit cannot return -1 in the
    // branches below.
    for (char c : s)
      if (hex_digit(c) < 0) return std::nullopt;
    Rgba out;
    if (s.size() == 3 || s.size() == 4) {
      // Multiplying by 17 repeats the digit: a is 10, and 10 * 17 = 170, which is hex aa.
      out.r = static_cast<std::uint8_t>(hex_digit(s[0]) * 17);
      out.g = static_cast<std::uint8_t>(hex_digit(s[1]) * 17);
      out.b = static_cast<std::uint8_t>(hex_digit(s[2]) * 17);
      if (s.size() == 4) out.a = hex_digit(s[3]) * 17 / 255.0;
      return out;
    }
    if (s.size() == 6 || s.size() == 8) {
      auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_digit(s[i]) * 16 + hex_digit(s[i + 1])); };
      out.r = byte(0), out.g = byte(2), out.b = byte(4);
      if (s.size() == 8) out.a = byte(6) / 255.0;
      return out;
    }
    return std::nullopt;
  }
  // The body taken from rgb() below is a view into this string, so it must stay alive until the
  // values are read.
  const std::string lower = unicode::ascii_lower(s);
  if (lower.starts_with("rgb(") || lower.starts_with("rgba(")) {
    const std::size_t open = lower.find('(');
    const std::size_t close = lower.rfind(')');
    if (close == std::string::npos || close < open) return std::nullopt;
    std::string_view body(lower.data() + open + 1, close - open - 1);
    std::array<double, 4> v{0, 0, 0, 1};
    // Commas, slashes and white space all count as separators here, so the comma form and the
    // space form share one loop; parse_hsl is stricter.
    for (int i = 0; i < 4; ++i) {
      while (!body.empty() && (is_ws(body.front()) || body.front() == ',' || body.front() == '/')) body.remove_prefix(1);
      if (body.empty()) {
        // The three colour channels are required; a missing fourth value leaves alpha at 1.
        if (i < 3) return std::nullopt;
        break;
      }
      auto n = take_number(body);
      if (!n) return std::nullopt;
      double x = *n;
      if (!body.empty() && body.front() == '%') {
        body.remove_prefix(1);
        // A channel percentage is scaled to 0..255, so 20% becomes 51, while an alpha percentage
        // is scaled to 0..1. Values out of range are clamped when the result is built.
        x = i < 3 ? x * 2.55 : x / 100.0;
      }
      v[static_cast<std::size_t>(i)] = x;
    }
    return Rgba{clamp_u8(v[0]), clamp_u8(v[1]), clamp_u8(v[2]), std::clamp(v[3], 0.0, 1.0)};
  }
  if (lower.starts_with("hsl(") || lower.starts_with("hsla(")) return parse_hsl(lower);
  // The added space makes the match end where a word ends, so "gold" does not stop at "goldenrod".
  const std::string key = lower + " ";
  std::size_t at = 0;
  while ((at = kNamedColors.find(key, at)) != std::string_view::npos) {
    // The match must also begin a word. For "blue" the first hit lies inside "aliceblue" and is
    // passed over; the search goes on to the entry of its own.
    if (at == 0 || kNamedColors[at - 1] == ' ') {
      const std::string_view hex = kNamedColors.substr(at + key.size(), 6);
      auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1])); };
      return Rgba{byte(0), byte(2), byte(4), 1.0};
    }
    at += key.size();
  }
  return std::nullopt;
}

// ---- Transforms ------------------------------------------------------------------------

Affine parse_transform(std::string_view s) {
  // Builds up the product of the list. For "translate(10) scale(2)" a point at x = 3 is first
  // scaled to 6 and then moved to 16.
  Affine total;
  s = trim(s);
  while (!s.empty()) {
    while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
    if (s.empty()) break;
    std::size_t open = s.find('(');
    // Any malformed item discards the whole list, including the items already read, instead of
    // applying part of it.
    if (open == std::string_view::npos) return Affine{};
    const std::string_view name = trim(s.substr(0, open));
    const std::size_t close = s.find(')', open);
    if (close == std::string_view::npos) return Affine{};
    const std::vector<double> a = number_list(s.substr(open + 1, close - open - 1));
    s.remove_prefix(close + 1);
    Affine t;
    if (name == "matrix" && a.size() == 6) {
      t = Affine{{a[0], a[1], a[2], a[3], a[4], a[5]}};
    } else if (name == "translate" && (a.size() == 1 || a.size() == 2)) {
      // A missing second argument means 0 for translate but, in the next branch, the same factor
      // as x for scale.
      t = Affine::translate(a[0], a.size() == 2 ? a[1] : 0.0);
    } else if (name == "scale" && (a.size() == 1 || a.size() == 2)) {
      t = Affine::scale(a[0], a.size() == 2 ? a[1] : a[0]);
    } else if (name == "rotate" && (a.size() == 1 || a.size() == 3)) {
      const double r = a[0] * std::numbers::pi / 180.0;
      const double c = std::cos(r), sn = std::sin(r);
      t = Affine{{c, sn, -sn, c, 0.0, 0.0}};
      // Moves the given centre to the origin, rotates, and moves it back, so the centre itself
      // stays where it was.
      if (a.size() == 3) t = Affine::translate(-a[1], -a[2]).then(t).then(Affine::translate(a[1], a[2]));
    } else if (name == "skewX" && a.size() == 1) {
      // The six values are in the order of matrix(), so the tangent in third place adds a share of
      // y to x: skewX(45) moves a point by its own y.
      t = Affine{{1.0, 0.0, std::tan(a[0] * std::numbers::pi / 180.0), 1.0, 0.0, 0.0}};
    } else if (name == "skewY" && a.size() == 1) {
      t = Affine{{1.0, std::tan(a[0] * std::numbers::pi / 180.0), 0.0, 1.0, 0.0, 0.0}};
    } else {
      return Affine{};
    }
    // The list applies right to left: the last item acts on the element's points first.
    total = t.then(total);
  }
  return total;
}

// ---- Path data -------------------------------------------------------------------------

void arc_to_cubics(std::vector<SvgSeg>& out, Point p0, double rx, double ry, double phi_deg, bool large, bool sweep, Point p) {
  // Converts the end points to a centre, a start angle and a signed sweep, then cuts the sweep
  // into cubics. With equal ends the ellipse is not determined, so nothing is appended.
  if (p0 == p) return;
  rx = std::fabs(rx), ry = std::fabs(ry);
  // A radius of zero would divide by zero below; the arc becomes a straight line.
  if (rx == 0.0 || ry == 0.0) {
    out.push_back({SvgSeg::Kind::Line, {}, {}, p});
    return;
  }
  const double phi = phi_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (p0.x - p.x) / 2.0, dy = (p0.y - p.y) / 2.0;
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin. The
  // ends are then (x1, y1) and (-x1, -y1).
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Above 1 the ellipse is too small to reach both ends, so both radii grow by the same factor.
  // With radii of 1 and ends 4 apart along x, lambda is 4 and the radii become 2: a half circle.
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // After the radii have been enlarged the numerator should be zero, but rounding can leave it
  // slightly negative; the max keeps the square root from giving NaN.
  double co = den == 0.0 ? 0.0 : std::sqrt(std::max(0.0, num / den));
  // Two ellipses pass through both ends; the sign picks the centre that fits the pair of flags.
  if (large == sweep) co = -co;
  const double cx1 = co * rx * y1 / ry, cy1 = -co * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (p0.x + p.x) / 2.0;
  const double cy = sp * cx1 + cp * cy1 + (p0.y + p.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
  const double t1 = angle(1.0, 0.0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  // atan2 gives the short way between the ends, from -pi to pi. A full turn is added or taken off
  // when its sign disagrees with the sweep flag: positive angles for sweep, negative without.
  if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2 * std::numbers::pi;
  // Must come before the segment count: converting a value that is not finite to int is undefined.
  if (!std::isfinite(dt)) {
    out.push_back({SvgSeg::Kind::Line, {}, {}, p});
    return;
  }
  // Each cubic covers at most about a quarter turn, so a half turn gives 2. The small subtraction
  // keeps rounding from turning an exact quarter into two pieces.
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (std::numbers::pi / 2.0) - 1e-9)));
  const double step = dt / n;
  // The handle length as a share of the derivative, about 0.5523 for a quarter turn. It takes the
  // sign of step, so the handles also point along the travel when the angle decreases.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto at = [&](double t) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return Point{cp * ex - sp * ey + cx, sp * ex + cp * ey + cy};
  };
  auto deriv = [&](double t) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return Point{cp * ex - sp * ey, sp * ex + cp * ey};
  };
  double t = t1;
  for (int i = 0; i < n; ++i) {
    const double t2 = t + step;
    // The last piece ends on p itself, not on a computed point, so rounding leaves no gap before
    // the next segment.
    const Point a = at(t), b = (i == n - 1) ? p : at(t2);
    const Point da = deriv(t), db = deriv(t2);
    out.push_back({SvgSeg::Kind::Cubic, {a.x + k * da.x, a.y + k * da.y}, {b.x - k * db.x, b.y - k * db.y}, b});
    t = t2;
  }
}

// SVG path data as move, line, quadratic, cubic and close segments in absolute
// coordinates. Parsing stops at the first error, keeping what came before (as SVG asks).
std::vector<SvgSeg> parse_path_data(std::string_view s) {
  std::vector<SvgSeg> out;
  // The current point, the start of the current subpath, and the last control points that S and T
  // reflect.
  Point cur, start, last_c2, last_q;
  char prev = 0, cmd = 0;
  while (true) {
    while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
    if (s.empty()) break;
    const char c = s.front();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      if (!std::strchr("MmLlHhVvCcSsQqTtAaZz", c)) break;
      // The command stays in force until another letter comes, so "L1 1 2 2" gives two lines.
      cmd = c;
      // Numbers need a command before them, and a close takes none, so digits in either place are
      // an error that ends the parse.
      s.remove_prefix(1);
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
      break;
    }
    // Path data must begin with a move; anything else gives an empty result.
    if (out.empty() && cmd != 'M' && cmd != 'm') break;
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    auto num = [&](double& v) {
      auto n = take_number(s);
      if (!n) return false;
      v = *n;
      return true;
    };
    // Reads exactly one character, because arc flags may be written without separators: in "0110"
    // the flags are 0 and 1 and the next number is 10. take_number would read it all as one.
    auto flag = [&](bool& v) {
      while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
      if (s.empty() || (s.front() != '0' && s.front() != '1')) return false;
      v = s.front() == '1';
      s.remove_prefix(1);
      return true;
    };
    // A relative point is measured from cur, which the cases below change only after the whole
    // command has been read. All points of one relative curve therefore share the same base.
    auto pt = [&](Point& p) {
      if (!num(p.x) || !num(p.y)) return false;
      if (rel) p.x += cur.x, p.y += cur.y;
      return true;
    };
    bool ok = true;
    switch (up) {
      case 'M': {
        Point p;
        // A segment is appended only once its numbers are complete, so a command cut short adds
        // nothing.
        if (!(ok = pt(p))) break;
        out.push_back({SvgSeg::Kind::Move, {}, {}, p});
        cur = start = p;
        cmd = rel ? 'l' : 'L';  // further pairs are line-tos
        break;
      }
      case 'L': {
        Point p;
        if (!(ok = pt(p))) break;
        out.push_back({SvgSeg::Kind::Line, {}, {}, p});
        cur = p;
        break;
      }
      case 'H': {
        double x = 0;
        if (!(ok = num(x))) break;
        cur.x = rel ? cur.x + x : x;
        out.push_back({SvgSeg::Kind::Line, {}, {}, cur});
        break;
      }
      case 'V': {
        double y = 0;
        if (!(ok = num(y))) break;
        cur.y = rel ? cur.y + y : y;
        out.push_back({SvgSeg::Kind::Line, {}, {}, cur});
        break;
      }
      case 'C': {
        Point a, b, p;
        if (!(ok = pt(a) && pt(b) && pt(p))) break;
        out.push_back({SvgSeg::Kind::Cubic, a, b, p});
        last_c2 = b;
        cur = p;
        break;
      }
      case 'S': {
        Point b, p;
        if (!(ok = pt(b) && pt(p))) break;
        const bool after = prev == 'C' || prev == 'S';
        // The first control point mirrors the previous cubic's second one about the current point:
        // with cur (10, 10) and last_c2 (8, 6) it is (12, 14). After any other command it is the
        // current point.
        const Point a = after ? Point{2 * cur.x - last_c2.x, 2 * cur.y - last_c2.y} : cur;
        out.push_back({SvgSeg::Kind::Cubic, a, b, p});
        last_c2 = b;
        cur = p;
        break;
      }
      case 'Q': {
        Point a, p;
        if (!(ok = pt(a) && pt(p))) break;
        out.push_back({SvgSeg::Kind::Quad, a, {}, p});
        last_q = a;
        cur = p;
        break;
      }
      case 'T': {
        Point p;
        if (!(ok = pt(p))) break;
        const bool after = prev == 'Q' || prev == 'T';
        const Point a = after ? Point{2 * cur.x - last_q.x, 2 * cur.y - last_q.y} : cur;
        out.push_back({SvgSeg::Kind::Quad, a, {}, p});
        // The reflected point is kept as well, so a run of T commands mirrors each control point
        // from the one before it.
        last_q = a;
        cur = p;
        break;
      }
      case 'A': {
        double rx = 0, ry = 0, rot = 0;
        bool large = false, sweep = false;
        Point p;
        if (!(ok = num(rx) && num(ry) && num(rot) && flag(large) && flag(sweep) && pt(p))) break;
        arc_to_cubics(out, cur, rx, ry, rot, large, sweep, p);
        cur = p;
        break;
      }
      case 'Z': {
        // The close segment carries the subpath's start point in p, and cur returns there, so a
        // relative command after it counts from that start.
        out.push_back({SvgSeg::Kind::Close, {}, {}, start});
        cur = start;
        break;
      }
      default: ok = false;
    }
    if (!ok) break;
    // Set only after a complete command, in upper case, so the tests in S and T treat relative and
    // absolute curves alike.
    prev = up == 'M' ? 'L' : up;
  }
  return out;
}

}  // namespace brevanto::io::svg::read
