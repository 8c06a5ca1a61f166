/*
 * Turns a stored text warp into the centre, half extents and fractions of a StyleWarp, and
 * translates style names through one constant table. Warp::create runs its checks in sequence and
 * gives up at the first that fails. short_style looks up an exact PSD name, while psd_style
 * accepts either name with its case folded.
 */
#include "text/warp/warp.hpp"

#include <string>
#include <utility>

namespace brevanto::text::warp {
namespace {

// The fifteen styles that text warps use, in the order of WarpStyle: (PSD name, short name).
constexpr std::pair<std::string_view, std::string_view> kStyles[] = {
    {"warpArc", "arc"},
    {"warpArcLower", "arcLower"},
    {"warpArcUpper", "arcUpper"},
    {"warpArch", "arch"},
    {"warpBulge", "bulge"},
    {"warpShellLower", "shellLower"},
    {"warpShellUpper", "shellUpper"},
    {"warpFlag", "flag"},
    {"warpWave", "wave"},
    {"warpFish", "fish"},
    {"warpRise", "rise"},
    {"warpFisheye", "fisheye"},
    {"warpInflate", "inflate"},
    {"warpSqueeze", "squeeze"},
    {"warpTwist", "twist"},
};

// Only `name` is folded here: `lowered` must already be lower case, since a capital in it can
// never match.
bool equals_ascii_lowered(std::string_view lowered, std::string_view name) {
  if (lowered.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered[i] != c) return false;
  }
  return true;
}

}  // namespace

std::optional<StyleWarp> Warp::create(const TextWarp& warp, const std::array<float, 4>& rect) {
  const std::optional<WarpStyle> style = parse_warp_style(warp.style);
  if (!style || *style == WarpStyle::None || *style == WarpStyle::Custom) return std::nullopt;
  // The forgiving parser also takes other spellings; a stored style must be the PSD name.
  if (warp.style != psd_key(*style)) return std::nullopt;
  const auto [x0, y0, x1, y1] = rect;
  StyleWarp out;
  // Widened before the sum, so two large floats cannot overflow; x0 = 10 and x1 = 30 give centre
  // 20 and half width 10.
  out.center_x = (double{x0} + double{x1}) / 2.0;
  out.center_y = (double{y0} + double{y1}) / 2.0;
  out.half_width = (double{x1} - double{x0}) / 2.0;
  out.half_height = (double{y1} - double{y0}) / 2.0;
  // Negated so that a NaN extent fails too, along with zero and reversed ones.
  if (!(out.half_width > 0.0) || !(out.half_height > 0.0)) return std::nullopt;
  out.bend = normalize_percent(warp.value);
  out.h_distort = normalize_percent(warp.horizontal_distortion);
  out.v_distort = normalize_percent(warp.vertical_distortion);
  if (out.bend == 0.0 && out.h_distort == 0.0 && out.v_distort == 0.0) return std::nullopt;
  out.style = *style;
  out.vertical = !warp.horizontal;
  return out;
}

std::optional<std::string_view> short_style(std::string_view text) {
  if (text == "warpNone") return "none";
  // The view returned points at a literal in the table, so it outlives `text`.
  for (const auto& [psd, name] : kStyles)
    if (text == psd) return name;
  return std::nullopt;
}

std::optional<std::string_view> psd_style(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lowered == "none" || lowered == "warpnone") return "warpNone";
  // The table keeps its capitals, so each entry is folded as it is compared: "ARCLOWER" becomes
  // "arclower", matches "arcLower" and gives "warpArcLower".
  for (const auto& [psd, name] : kStyles)
    if (equals_ascii_lowered(lowered, psd) || equals_ascii_lowered(lowered, name)) return psd;
  return std::nullopt;
}

}  // namespace brevanto::text::warp
