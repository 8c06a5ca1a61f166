// Every gallery effect's apron: how many pixels beyond a tile its arm reads, in the
// arithmetic of halo_rules.hpp (a blur's three-box reach, a smoothing's box radius, a
// stroke's length). The Filter Gallery's halo is the sum over its stack.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "algo/filter/artistic/catalogue.hpp"
#include "algo/filter/core/gallery_effect.hpp"
#include "algo/filter/core/halo_rules.hpp"

namespace brevanto::artistic::aprons {

using namespace halo_rules;

namespace {

// Reach of an arm whose first step is kuwahara. That smoothing averages boxes of radius r centred
// r pixels away, so it reads 2r pixels out. The size is truncated and raised by 1 just as the arms
// do before calling it: 8 becomes 9, kuwahara's radius is 5, and the margin is 10 plus extra,
// which covers the steps after the smoothing.
std::int64_t brush_margin(float size, std::int64_t extra) {
  const std::int64_t t = trunc_pos(size) + 1;
  return 2 * std::max<std::int64_t>(half_up(t), 1) + extra;
}

}  // namespace

using E = GalleryEffect;

std::int64_t colored_pencil(const E&) { return 2; }
// The sigma must stay equal to the one the cutout arm blurs with; simplicity 4 and fidelity 2 give
// 4 * 0.5 + 0.5 = 2.5.
std::int64_t cutout(const E& e) {
  return gauss_margin(e.get("edgeSimplicity") * (1.1f - e.get("edgeFidelity") * 0.3f) + 0.5f);
}
std::int64_t dry_brush(const E& e) { return brush_margin(e.get("brushSize"), 5); }
std::int64_t film_grain(const E&) { return 0; }
std::int64_t fresco(const E& e) { return brush_margin(e.get("brushSize"), 5); }
// A negative glow size only inverts the mask, so the reach depends on its magnitude: -10 and 10
// both give sigma 6.5.
std::int64_t neon_glow(const E& e) { return gauss_margin(std::fabs(e.get("glowSize")) * 0.6f + 0.5f); }
// Takes its size from daubs_radius, as the arm does, so the two cannot drift apart; the 6 is for
// the sharpening or blur and the gradient that follow.
std::int64_t paint_daubs(const E& e) {
  return 2 * std::max<std::int64_t>(half_up(artistic_fx::daubs_radius(e)), 1) + 6;
}
std::int64_t palette_knife(const E& e) {
  const std::int64_t n = std::max<std::int64_t>(half_up(trunc_pos(max_c(e.get("strokeSize") / 3.0f, 1.0f))), 1);
  // The final blur reads the smoothed picture, so its reach adds to that of the smoothing. A sigma
  // under 0.3 is counted as reading nothing.
  const float s = e.get("softness") * 0.5f;
  return 2 * n + 1 + (s < 0.3f ? 0 : three_box_reach(s) + 1);
}
std::int64_t plastic_wrap(const E& e) {
  return small_or((e.get("smoothness") * 0.5f + 0.5f) + (15.0f - e.get("detail")) * 0.2f, 2, 3);
}
std::int64_t poster_edges(const E& e) { return small_or(e.get("edgeThickness") * 0.6f + 0.6f, 2, 3); }
// The arm shifts its sample by at most half of (strokeLength + 2) along a diagonal, which is less
// than that on each axis. The 8 leaves room for blurring the sampled copy (sigma up to 1.8) and
// for the bilinear tap.
std::int64_t rough_pastels(const E& e) { return trunc_i((e.get("strokeLength") + 2.0f) * 0.5f) + 8; }
// The line blur steps one pixel on both axes at a time, so its radius is also its reach on each
// axis.
std::int64_t smudge_stick(const E& e) { return trunc_i(e.get("strokeLength") * 1.5f) + 2; }
std::int64_t sponge(const E& e) { return brush_margin(e.get("brushSize"), 1); }
std::int64_t underpainting(const E& e) { return gauss_margin(e.get("brushSize") * 0.4f + 0.5f); }
// Detail works backwards: less brushDetail means a larger brush and a wider margin. A detail of 9
// gives size 2.4, which the arm turns into 3.
std::int64_t watercolor(const E& e) { return brush_margin((15.0f - e.get("brushDetail")) / 2.5f, 3); }
std::int64_t accented_edges(const E& e) {
  const float s2 = e.get("edgeWidth") * 0.5f;
  return small_or(e.get("smoothness") * 0.3f + 0.4f, 2, 3) + (s2 < 0.3f ? 0 : three_box_reach(s2) + 1);
}
std::int64_t angled_strokes(const E& e) { return trunc_i(max_c(e.get("strokeLength"), 3.0f) * 0.5f) + 7; }
std::int64_t crosshatch(const E& e) { return trunc_i(e.get("strokeLength") / 3.0f) + 4; }
std::int64_t dark_strokes(const E&) { return 9; }
std::int64_t ink_outlines(const E& e) { return trunc_i(e.get("strokeLength") * 0.5f) + 3; }
std::int64_t spatter(const E& e) { return ceil_i(e.get("sprayRadius")) + 2; }
std::int64_t sprayed_strokes(const E& e) {
  return ceil_i(e.get("sprayRadius")) + trunc_i(e.get("strokeLength") * 0.5f) + 3;
}
std::int64_t sumi_e(const E& e) {
  return trunc_i(e.get("strokeWidth") * 0.5f) + small_or(e.get("strokeWidth") * 0.2f, 2, 3);
}
std::int64_t diffuse_glow(const E&) { return 0; }
std::int64_t glass(const E& e) { return ceil_i(e.get("distortion") * 2.0f) + 2; }
std::int64_t ocean_ripple(const E& e) { return ceil_i(e.get("rippleMagnitude") * 0.9f) + 2; }
std::int64_t bas_relief(const E& e) {
  return small_or((e.get("smoothness") * 0.5f + 0.3f) + (15.0f - e.get("detail")) * 0.12f, 2, 3);
}
std::int64_t chalk_charcoal(const E&) { return 0; }
std::int64_t charcoal(const E&) { return 4; }
std::int64_t chrome(const E& e) { return small_or(e.get("smoothness") * 0.4f + 1.0f, 2, 3); }
std::int64_t conte_crayon(const E&) { return 0; }
std::int64_t graphic_pen(const E& e) { return trunc_i(e.get("strokeLength") * 0.5f) + 2; }
std::int64_t halftone_pattern(const E& e) { return gauss_margin(e.get("size") * 0.3f + 0.5f); }
std::int64_t note_paper(const E&) { return 7; }
std::int64_t photocopy(const E& e) { return gauss_margin(e.get("detail") * 0.5f + 1.0f); }
std::int64_t plaster(const E& e) { return small_or(e.get("smoothness") * 0.8f + 0.5f, 6, 7); }
std::int64_t reticulation(const E&) { return 0; }
std::int64_t stamp(const E& e) { return gauss_margin(e.get("smoothness") * 0.3f + 0.3f); }
std::int64_t torn_edges(const E&) { return 2; }
// Truncation comes before the doubling: a fibre length of 15 gives 2.5, then 2, and a margin of 6
// rather than 7.
std::int64_t water_paper(const E& e) { return 2 * trunc_i(e.get("fiberLength") / 6.0f) + 2; }
std::int64_t glowing_edges(const E& e) {
  const float s2 = e.get("edgeWidth") * 0.4f;
  return small_or(e.get("smoothness") * 0.25f + 0.3f, 2, 3) + (s2 < 0.3f ? 0 : three_box_reach(s2) + 1);
}
std::int64_t craquelure(const E&) { return 0; }
std::int64_t grain(const E&) { return 0; }
std::int64_t mosaic_tiles(const E&) { return 0; }
std::int64_t patchwork(const E& e) { return ceil_i(e.get("squareSize") * 1.5f + 3.0f) + 2; }
// The bracket is scaled by 2.5 before rounding up, so the margin grows quickly with the cell: size
// 10 gives 17 * 2.5 = 42.5, then 43 + 2 = 45.
std::int64_t stained_glass(const E& e) { return ceil_i((e.get("cellSize") * 1.6f + 1.0f) * 2.5f) + 2; }
std::int64_t texturizer(const E&) { return 0; }

}  // namespace brevanto::artistic::aprons
