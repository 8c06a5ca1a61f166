/*
 * Moves points of a box by a named style or a Bezier mesh, and converts these settings to and from
 * text and records. Warp::map chooses the path: the mesh for Custom, otherwise a StyleWarp made
 * from the box's centre, half extents and normalised percentages, whose apply works in
 * box-relative coordinates and scales the result back. to_mesh samples map over the box, and
 * is_identity tells whether the settings move anything. Styles are looked up in tables by
 * enumerator value, so the order of the tables must follow WarpStyle.
 */
#include "geom/warp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "base/fields.hpp"
#include "geom/warp_records.hpp"

namespace brevanto {

namespace {

using Entries = record::EnumInfo<WarpStyle>;

// Row n belongs to the enumerator with value n, here, in kPsdKeys and in the entries of
// warp_records.hpp. A style inserted in WarpStyle needs a row at the same place in all three.
constexpr std::array<std::string_view, 17> kVariantNames{
    "None",       "Custom",     "Arc",  "ArcLower", "ArcUpper", "Arch",
    "Bulge",      "ShellLower", "ShellUpper", "Flag", "Wave",   "Fish",
    "Rise",       "Fisheye",    "Inflate",    "Squeeze", "Twist",
};

constexpr std::array<std::string_view, 17> kPsdKeys{
    "warpNone",       "warpCustom",     "warpArc",   "warpArcLower", "warpArcUpper",
    "warpArch",       "warpBulge",      "warpShellLower", "warpShellUpper", "warpFlag",
    "warpWave",       "warpFish",       "warpRise",  "warpFisheye",  "warpInflate",
    "warpSqueeze",    "warpTwist",
};

constexpr std::size_t index_of(WarpStyle s) { return static_cast<std::size_t>(s); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only name is folded here; lowered must already be in lower case, or its capitals match nothing.
bool equals_ascii_lowered(std::string_view lowered, std::string_view name) {
  if (lowered.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i)
    if (lowered[i] != ascii_lower(name[i])) return false;
  return true;
}

// Length in bytes of the UTF-8 encoding of a White_Space character starting at s[i],
// or 0. The multi-byte ones are U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
std::size_t white_space_at(std::string_view s, std::size_t i) {
  // Past the end this reads 0, which occurs in none of the sequences below, so a sequence cut off
  // by the end of the text is not white space.
  const auto b = [&](std::size_t k) -> unsigned {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c0 = b(0);
  if (c0 == 0x20 || (c0 >= 0x09 && c0 <= 0x0D)) return 1;
  if (c0 == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c0 == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c0 == 0xE2 && b(1) == 0x80) {
    const unsigned c2 = b(2);
    if ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) return 3;
  }
  if (c0 == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c0 == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

// The arc: the box bent around a circle of radius R = k / A (in across-units).
void arc(double s, double t, double k, double b, double a, double& so, double& to) {
  so = s;
  to = t;
  // A bend this close to 0 drives a towards 0 and k / a towards infinity, so the point is left
  // alone.
  if (std::fabs(b) < 0.000001) return;
  const double r = k / a;
  // r - t is the point's distance from the circle's centre. With k = 1 and b = 1, a is 1.571 and r
  // is 0.637: the point s = 1, t = 0 turns a quarter circle to so = 0.637, to = 0.637, while
  // points with s = 0 stay in place.
  const double theta = s * a;
  so = (r - t) * std::sin(theta) / k;
  to = r - (r - t) * std::cos(theta);
}

}  // namespace

std::string_view id(WarpStyle s) { return record::name_of(s); }

std::string_view psd_key(WarpStyle s) { return kPsdKeys[index_of(s)]; }

std::optional<WarpStyle> parse_warp_style(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = white_space_at(text, i)) {
      i += n;
      continue;
    }
    // Other characters are copied byte by byte; their continuation bytes lie in 0x80..0xBF and
    // can't pass for one of the lead bytes tested above.
    cleaned += ascii_lower(text[i]);
    ++i;
  }
  for (std::size_t i = 0; i < Entries::entries.size(); ++i) {
    if (equals_ascii_lowered(cleaned, Entries::entries[i].name) ||
        equals_ascii_lowered(cleaned, kPsdKeys[i]))
      return static_cast<WarpStyle>(i);
  }
  return std::nullopt;
}

record::Result<WarpStyle> read_warp_style(const json::Value& v) {
  if (!v.is_string() && !v.is_object())
    return std::unexpected(record::invalid_type(v, "variant identifier"));
  auto i = record::read_enum_index(v, Entries::type_name, Entries::entries);
  if (!i) return std::unexpected(std::move(i.error()));
  // The index is a row of entries, which equals the enumerator's value because both have the same
  // order.
  return static_cast<WarpStyle>(*i);
}

std::string to_string(WarpStyle s) { return std::string(kVariantNames[index_of(s)]); }

std::ostream& operator<<(std::ostream& o, WarpStyle s) { return o << kVariantNames[index_of(s)]; }

double normalize_percent(double v) {
  // Tested before the clamp, which would turn infinity into 1 or -1 and let NaN through. Finite
  // values saturate: 50 gives 0.5, 150 gives 1.
  if (!std::isfinite(v)) return 0.0;
  return std::clamp(v / 100.0, -1.0, 1.0);
}

// ---- Named styles --------------------------------------------------------------------

Point StyleWarp::apply(double x, double y) const {
  constexpr double pi = std::numbers::pi;
  const double b = bend;
  // s runs along the bending axis, t across it; k is the aspect ratio along / across.
  double s, t, k;
  // The box becomes -1..1 on both axes. In a 200 x 100 box centred at (100, 50), the point (150,
  // 75) gets s = 0.5, t = 0.5 and k = 2.
  if (!vertical) {
    s = (x - center_x) / half_width;
    t = (y - center_y) / half_height;
    k = half_width / half_height;
  } else {
    s = (y - center_y) / half_height;
    t = (x - center_x) / half_width;
    k = half_height / half_width;
  }
  // m is 1 at s = 0 and 0 at both ends, so offsets weighted by it leave the ends in place. The max
  // holds it at 0 beyond the ends, where the square root in Fish would otherwise get a negative
  // number.
  const double m = std::max(1.0 - s * s, 0.0);
  const double a = b * pi / 2.0;

  double so = s;
  double to = t;
  switch (style) {
    case WarpStyle::None:
    case WarpStyle::Custom:
      break;
    case WarpStyle::Arc:
      arc(s, t, k, b, a, so, to);
      break;
    case WarpStyle::ArcLower:
    case WarpStyle::ArcUpper: {
      double sa, ta;
      arc(s, t, k, b, a, sa, ta);
      // lambda is 1 at the edge named by the style and 0 at the opposite one, so one edge follows
      // the arc while the other stays straight.
      const double lambda = style == WarpStyle::ArcLower ? std::clamp((t + 1.0) / 2.0, 0.0, 1.0)
                                                         : std::clamp((1.0 - t) / 2.0, 0.0, 1.0);
      so = s + lambda * (sa - s);
      to = t + lambda * (ta - t);
      break;
    }
    case WarpStyle::Arch:
      to = t - b * m;
      break;
    case WarpStyle::Bulge:
      to = t * (1.0 + b * m);
      break;
    case WarpStyle::ShellLower:
      // t + 1 is 0 at the upper edge, which stays fixed, and 2 at the lower one, which moves by b
      // * m. ShellUpper mirrors this.
      to = t + (t + 1.0) * b * m / 2.0;
      break;
    case WarpStyle::ShellUpper:
      to = t - (1.0 - t) * b * m / 2.0;
      break;
    case WarpStyle::Flag:
      to = t - (b / 2.0) * std::sin(pi * s);
      break;
    case WarpStyle::Wave:
      // The t term shifts the phase by a quarter period from centre to edge, so rows don't move in
      // step as they do in Flag.
      to = t - (b / 2.0) * std::sin(pi * s + (pi / 2.0) * t);
      break;
    case WarpStyle::Fish:
      to = t * (1.0 + 0.6 * b * (1.0 - s) * std::sqrt(m)) - 0.35 * b * m;
      break;
    case WarpStyle::Rise:
      to = t - (b / 2.0) * std::sin((pi / 2.0) * s);
      break;
    case WarpStyle::Fisheye: {
      // The scale is 1 + b at the centre and exactly 1 from radius 1 outwards, so there is no jump
      // at the rim.
      const double f = 1.0 + b * (1.0 - std::min(s * s + t * t, 1.0));
      so = s * f;
      to = t * f;
      break;
    }
    case WarpStyle::Inflate:
      so = s * (1.0 + (b / 2.0) * std::max(1.0 - t * t, 0.0));
      to = t * (1.0 + (b / 2.0) * m);
      break;
    case WarpStyle::Squeeze:
      so = s * (1.0 + (b / 2.0) * std::max(1.0 - t * t, 0.0));
      to = t * (1.0 - (b / 2.0) * m);
      break;
    case WarpStyle::Twist: {
      const double r = std::sqrt(s * s + t * t);
      if (r >= 1.0) break;
      const double phi = a * ((1.0 - r) * (1.0 - r));
      // Multiplying s by k puts both axes in the same unit; without it the turn would shear a box
      // that is not square. The angle fades from a at the centre to 0 at radius 1.
      const double p = s * k;
      const double c = std::cos(phi);
      const double sn = std::sin(phi);
      so = (p * c - t * sn) / k;
      to = p * sn + t * c;
      break;
    }
  }

  // Distortions act in the along/across frame; the 0.05 floor keeps a side of the box
  // from collapsing or mirroring.
  if (h_distort != 0.0) to = to * std::max(1.0 + so * h_distort, 0.05);
  // This uses the value of to already scaled by h_distort, so the order of the two lines matters
  // when both distortions are set.
  if (v_distort != 0.0) so = so * std::max(1.0 + to * v_distort, 0.05);

  if (!vertical) return {center_x + half_width * so, center_y + half_height * to};
  return {center_x + half_width * to, center_y + half_height * so};
}

// ---- Warp ----------------------------------------------------------------------------

Point Warp::map(double x, double y) const {
  const auto [x0, y0, x1, y1] = bounds;
  switch (style) {
    case WarpStyle::None:
      return {x, y};
    case WarpStyle::Custom: {
      // A mesh whose points do not fit its grid is treated as absent: eval could not
      // index it.
      if (!mesh || !mesh->has_grid_shape()) return {x, y};
      const double w = x1 - x0;
      const double h = y1 - y0;
      // The negated form also catches NaN extents.
      if (!(w > 0.0) || !(h > 0.0)) return {x, y};
      return mesh->eval((x - x0) / w, (y - y0) / h);
    }
    default:
      break;
  }
  const double hw = (x1 - x0) / 2.0;
  const double hh = (y1 - y0) / 2.0;
  if (!(hw > 0.0) || !(hh > 0.0)) return {x, y};
  const double b = normalize_percent(bend);
  const double dh = normalize_percent(h_distort);
  const double dv = normalize_percent(v_distort);
  if (b == 0.0 && dh == 0.0 && dv == 0.0) return {x, y};
  const StyleWarp sw{(x0 + x1) / 2.0, (y0 + y1) / 2.0, hw, hh, b, dh, dv, style, vertical};
  return sw.apply(x, y);
}

bool Warp::is_identity() const {
  const auto [x0, y0, x1, y1] = bounds;
  switch (style) {
    case WarpStyle::None:
      return true;
    case WarpStyle::Custom: {
      if (!mesh) return true;
      const double w = x1 - x0;
      const double h = y1 - y0;
      // Fitting the undistorted box over the same splits gives control points that can be compared
      // one by one with the mesh's own.
      const BezierMesh plain = BezierMesh::fit(
          [=](double u, double v) { return Point{x0 + u * w, y0 + v * h}; }, mesh->us, mesh->vs);
      const std::size_t n = std::min(plain.points.size(), mesh->points.size());
      for (std::size_t i = 0; i < n; ++i) {
        const Point& p = mesh->points[i];
        const Point& q = plain.points[i];
        // Written so that a NaN difference counts as different.
        if (!(std::fabs(p.x - q.x) < 0.000000001) || !(std::fabs(p.y - q.y) < 0.000000001))
          return false;
      }
      return true;
    }
    default:
      break;
  }
  // These tests match the ones in map for named styles; change both together.
  const double hw = (x1 - x0) / 2.0;
  const double hh = (y1 - y0) / 2.0;
  if (!(hw > 0.0) || !(hh > 0.0)) return true;
  return normalize_percent(bend) == 0.0 && normalize_percent(h_distort) == 0.0 &&
         normalize_percent(v_distort) == 0.0;
}

BezierMesh Warp::to_mesh(std::uint32_t columns, std::uint32_t rows) const {
  if (style == WarpStyle::Custom && mesh) return *mesh;
  const auto [x0, y0, x1, y1] = bounds;
  const double w = x1 - x0;
  const double h = y1 - y0;
  // u and v are fractions of the box. Custom without a mesh also gets here and yields the plain
  // box, because map then returns its input.
  return BezierMesh::fit([&](double u, double v) { return map(x0 + u * w, y0 + v * h); },
                         even_splits(columns), even_splits(rows));
}

namespace {

// The style is read by read_warp_style and shown by its variant name.
struct WarpStyleField {
  static record::Status read(const json::Value& v, WarpStyle& out, const record::ReadOptions&) {
    auto st = read_warp_style(v);
    if (!st) return std::unexpected(std::move(st.error()));
    out = *st;
    return {};
  }
  static void debug(std::string& out, WarpStyle s) { out += kVariantNames[index_of(s)]; }
};

}  // namespace

// The one list of members for writing, reading and debug text. Those visited with opt may be
// absent from the input; style and bounds have no such default. The definition is in this source
// file only, so other sources can't instantiate it.
template <class Self, class V>
void Warp::fields(Self& self, V& v) {
  v.with("style", self.style, WarpStyleField{});
  v.opt("bend", self.bend);
  v.opt(record::Renamed{"hDistort", "h_distort"}, self.h_distort);
  v.opt(record::Renamed{"vDistort", "v_distort"}, self.v_distort);
  v.opt("vertical", self.vertical);
  v("bounds", self.bounds);
  v.opt("mesh", self.mesh);
}

void Warp::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

record::Result<Warp> Warp::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Warp>(v, "Warp", o);
}

// ---- Debug text ----------------------------------------------------------------------

std::string to_string(const Warp& w) {
  return record::debug_text("Warp", w);
}

std::ostream& operator<<(std::ostream& o, const Warp& w) { return o << to_string(w); }

}  // namespace brevanto
