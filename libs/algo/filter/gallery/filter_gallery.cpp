// Filter Gallery: its halo (the sum of its effects' margins), its label (with exactly one
// effect, that effect's name), the name of its routine (artistic_fx::run, not in this build)
// and its descriptor.
#include "algo/filter/gallery/filter_gallery.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "algo/filter/core/filter_descriptor.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

std::int64_t brush_margin(float size, std::int64_t extra) {
  const std::int64_t t = trunc_pos(size) + 1;
  return 2 * std::max<std::int64_t>(half_up(t), 1) + extra;
}

std::int64_t effect_margin(const GalleryEffect& e) {
  auto p = [&](std::string_view n) { return e.get(n); };
  using G = GalleryFilter;
  switch (e.filter) {
    case G::ColoredPencil: return 2;
    case G::Cutout: return gauss_margin(p("edgeSimplicity") * (1.1f - p("edgeFidelity") * 0.3f) + 0.5f);
    case G::DryBrush: return brush_margin(p("brushSize"), 5);
    case G::FilmGrain: return 0;
    case G::Fresco: return brush_margin(p("brushSize"), 5);
    case G::NeonGlow: return gauss_margin(std::fabs(p("glowSize")) * 0.6f + 0.5f);
    case G::PaintDaubs:
      return 2 * std::max<std::int64_t>(half_up(artistic_fx::daubs_radius(e)), 1) + 6;
    case G::PaletteKnife: {
      const std::int64_t n =
          std::max<std::int64_t>(half_up(trunc_pos(max_c(p("strokeSize") / 3.0f, 1.0f))), 1);
      const float s = p("softness") * 0.5f;
      return 2 * n + 1 + (s < 0.3f ? 0 : three_box_reach(s) + 1);
    }
    case G::PlasticWrap:
      return small_or((p("smoothness") * 0.5f + 0.5f) + (15.0f - p("detail")) * 0.2f, 2, 3);
    case G::PosterEdges: return small_or(p("edgeThickness") * 0.6f + 0.6f, 2, 3);
    case G::RoughPastels: return trunc_i((p("strokeLength") + 2.0f) * 0.5f) + 8;
    case G::SmudgeStick: return trunc_i(p("strokeLength") * 1.5f) + 2;
    case G::Sponge: return brush_margin(p("brushSize"), 1);
    case G::Underpainting: return gauss_margin(p("brushSize") * 0.4f + 0.5f);
    case G::Watercolor: return brush_margin((15.0f - p("brushDetail")) / 2.5f, 3);
    case G::AccentedEdges: {
      const float s2 = p("edgeWidth") * 0.5f;
      return small_or(p("smoothness") * 0.3f + 0.4f, 2, 3) +
             (s2 < 0.3f ? 0 : three_box_reach(s2) + 1);
    }
    case G::AngledStrokes: return trunc_i(max_c(p("strokeLength"), 3.0f) * 0.5f) + 7;
    case G::Crosshatch: return trunc_i(p("strokeLength") / 3.0f) + 4;
    case G::DarkStrokes: return 9;
    case G::InkOutlines: return trunc_i(p("strokeLength") * 0.5f) + 3;
    case G::Spatter: return ceil_i(p("sprayRadius")) + 2;
    case G::SprayedStrokes:
      return ceil_i(p("sprayRadius")) + trunc_i(p("strokeLength") * 0.5f) + 3;
    case G::SumiE:
      return trunc_i(p("strokeWidth") * 0.5f) + small_or(p("strokeWidth") * 0.2f, 2, 3);
    case G::DiffuseGlow: return 0;
    case G::Glass: return ceil_i(p("distortion") * 2.0f) + 2;
    case G::OceanRipple: return ceil_i(p("rippleMagnitude") * 0.9f) + 2;
    case G::BasRelief:
      return small_or((p("smoothness") * 0.5f + 0.3f) + (15.0f - p("detail")) * 0.12f, 2, 3);
    case G::ChalkCharcoal: return 0;
    case G::Charcoal: return 4;
    case G::Chrome: return small_or(p("smoothness") * 0.4f + 1.0f, 2, 3);
    case G::ConteCrayon: return 0;
    case G::GraphicPen: return trunc_i(p("strokeLength") * 0.5f) + 2;
    case G::HalftonePattern: return gauss_margin(p("size") * 0.3f + 0.5f);
    case G::NotePaper: return 7;
    case G::Photocopy: return gauss_margin(p("detail") * 0.5f + 1.0f);
    case G::Plaster: return small_or(p("smoothness") * 0.8f + 0.5f, 6, 7);
    case G::Reticulation: return 0;
    case G::Stamp: return gauss_margin(p("smoothness") * 0.3f + 0.3f);
    case G::TornEdges: return 2;
    case G::WaterPaper: return 2 * trunc_i(p("fiberLength") / 6.0f) + 2;
    case G::GlowingEdges: {
      const float s2 = p("edgeWidth") * 0.4f;
      return small_or(p("smoothness") * 0.25f + 0.3f, 2, 3) +
             (s2 < 0.3f ? 0 : three_box_reach(s2) + 1);
    }
    case G::Craquelure: return 0;
    case G::Grain: return 0;
    case G::MosaicTiles: return 0;
    case G::Patchwork: return ceil_i(p("squareSize") * 1.5f + 3.0f) + 2;
    case G::StainedGlass: return ceil_i((p("cellSize") * 1.6f + 1.0f) * 2.5f) + 2;
    case G::Texturizer: return 0;
  }
  return 0;
}

Halo filter_gallery_halo(const fk::FilterGallery& k) {
  std::int64_t sum = 0;
  for (const auto& e : k.effects) sum = std::min<std::int64_t>(sum + effect_margin(e), UINT32_MAX);
  return margin(sum);
}

std::string_view filter_gallery_label(const FilterParams& p) {
  const auto& g = *p.get<fk::FilterGallery>();
  if (g.effects.size() == 1) return artistic::name(g.effects.front().filter);
  return record::label_of(FilterKind::FilterGallery);
}

}  // namespace

constinit const FilterDescriptor filter_descriptors::FilterGallery = [] {
  FilterDescriptor d = describe<fk::FilterGallery, filter_gallery_halo>("artistic_fx::run", nullptr);
  d.label = filter_gallery_label;
  return d;
}();

}  // namespace brevanto
