/*
 * Reads a DNG opcode list and interpolates the gain maps found in it. read_list walks the opcodes
 * and passes the parameters of each GainMap to gain_map, which validates them completely before
 * returning a map. GainMap::row relies on those checks, above all on nonzero point counts and
 * positive spacing. What is not kept ends up by name in the warnings rather than as an error.
 */
#include "raw/opcodes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include "raw/text.hpp"

namespace brevanto::raw::opcodes {

namespace {

// Does no bounds check, nor does be64f; callers must have made sure of the 4 or 8 bytes.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
double be64f(std::span<const std::uint8_t> b, std::size_t at) {
  return std::bit_cast<double>(std::uint64_t(be32(b, at)) << 32 | be32(b, at + 4));
}

std::string name_of(std::uint32_t id) {
  constexpr const char* names[] = {"WarpRectilinear", "WarpFisheye",    "FixVignetteRadial", "FixBadPixelsConstant",
                                   "FixBadPixelsList", "TrimBounds",    "MapTable",          "MapPolynomial",
                                   "GainMap",          "DeltaPerRow",    "DeltaPerColumn",    "ScalePerRow",
                                   "ScalePerColumn",   "WarpRectilinear2"};
  if (id >= 1 && id <= 14) return names[id - 1];
  return text::fill("opcode {}", id);
}

}  // namespace

std::optional<GainMap> gain_map(std::span<const std::uint8_t> p) {
  if (p.size() < 76) return std::nullopt;
  GainMap g;
  g.top = be32(p, 0), g.left = be32(p, 4), g.bottom = be32(p, 8), g.right = be32(p, 12);
  g.plane = be32(p, 16), g.planes = be32(p, 20), g.row_pitch = be32(p, 24), g.col_pitch = be32(p, 28);
  g.points_v = be32(p, 32), g.points_h = be32(p, 36);
  g.spacing_v = be64f(p, 40), g.spacing_h = be64f(p, 48), g.origin_v = be64f(p, 56), g.origin_h = be64f(p, 64);
  g.map_planes = be32(p, 72);
  if (!std::isfinite(g.spacing_v) || !std::isfinite(g.spacing_h) || !std::isfinite(g.origin_v) ||
      !std::isfinite(g.origin_h))
    return std::nullopt;
  std::uint64_t points = 0;
  // Three 32-bit counts multiplied together can exceed 64 bits, and a wrapped product could pass
  // the limits below.
  if (__builtin_mul_overflow(std::uint64_t(g.points_h), std::uint64_t(g.points_v), &points) ||
      __builtin_mul_overflow(points, std::uint64_t(g.map_planes), &points))
    return std::nullopt;
  // At least one point means that none of the three counts is 0, which row needs for its "- 1"
  // terms. The upper limit bounds the allocation.
  if (!(g.left < g.right && g.top < g.bottom && g.spacing_h > 0 && g.spacing_v > 0 && g.col_pitch != 0 &&
        g.row_pitch != 0 && points >= 1 && points <= 1048576))
    return std::nullopt;
  // The gains are 4-byte floats after a 76-byte header, so a 2 x 2 map with one plane needs 92
  // bytes.
  if (76 + points * 4 > p.size()) return std::nullopt;
  g.gains.resize(points);
  for (std::uint64_t i = 0; i < points; ++i) {
    const float v = std::bit_cast<float>(be32(p, 76 + 4 * i));
    if (!std::isfinite(v)) return std::nullopt;
    g.gains[i] = v;
  }
  return g;
}

std::vector<float> GainMap::row(std::size_t p, double v) const {
  // Planes beyond those in the map share its last one.
  const std::size_t mp = std::min(p, map_planes - 1);
  // Positions outside the map repeat its edge row. With 3 rows, origin 0 and spacing 0.5, v = 0.75
  // gives y = 1.5, halfway between rows 1 and 2.
  const double y = std::clamp((v - origin_v) / spacing_v, 0.0, double(points_v - 1));
  const std::size_t r0 = std::min<std::size_t>(std::size_t(std::floor(y)), points_v - 1);
  const std::size_t r1 = std::min(r0 + 1, points_v - 1);
  const float f = float(y - double(r0));
  std::vector<float> out(points_h);
  const auto gain = [&](std::size_t r, std::size_t c) {
    // The planes of one point lie next to each other, so the plane index varies fastest.
    const std::size_t i = (r * points_h + c) * map_planes + mp;
    return i < gains.size() ? gains[i] : 1.0f;
  };
  for (std::size_t c = 0; c < points_h; ++c) {
    const float g0 = gain(r0, c), g1 = gain(r1, c);
    out[c] = g0 + (g1 - g0) * f;
  }
  return out;
}

std::vector<GainMap> read_list(std::span<const std::uint8_t> b, int list, std::vector<std::string>& warnings) {
  std::vector<GainMap> maps;
  std::vector<std::string> names;
  if (b.size() <= 3) return maps;
  const std::uint32_t count = std::min<std::uint32_t>(be32(b, 0), 4096);
  std::size_t at = 4;
  for (std::uint32_t k = 0; k < count; ++k) {
    // Each opcode has a 16-byte header, with the id first and the parameter size in its last 4
    // bytes. A header or size that overruns the list ends the walk, and the maps read so far are
    // kept. The size is tested first because the subtraction is unsigned.
    if (b.size() < 16 || at > b.size() - 16) break;
    const std::uint32_t id = be32(b, at);
    const std::uint64_t n = be32(b, at + 12);
    if (n > b.size() - at - 16) break;
    const auto params = b.subspan(at + 16, n);
    at += 16 + n;
    std::optional<GainMap> g;
    if (id == 9) g = gain_map(params);
    if (g) {
      maps.push_back(std::move(*g));
      continue;
    }
    // A GainMap that failed its checks lands here as well. Each name is listed once, however often
    // the opcode occurs.
    std::string nm = name_of(id);
    if (std::find(names.begin(), names.end(), nm) == names.end()) names.push_back(std::move(nm));
  }
  if (list != 2 && !maps.empty()) {
    maps.clear();
    warnings.push_back(text::fill("DNG OpcodeList{}: GainMap is not applied", list));
  }
  if (!names.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    warnings.push_back(text::fill("DNG OpcodeList{}: {} not applied", list, joined));
  }
  return maps;
}

}  // namespace brevanto::raw::opcodes
