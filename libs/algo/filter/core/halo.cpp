// The halo and label of every filter kind. All arithmetic is 32-bit float in the order
// the formulas are written; the helpers below fix how NaN and out-of-range values turn
// into margins.
#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/filter/core/filter_params.hpp"
#include "base/numeric.hpp"

namespace brevanto {

namespace {

namespace fk = filter_kinds;

// x when x >= 0, else 0 (negative and NaN).
float nn(float x) { return x >= 0.0f ? x : 0.0f; }
// The smallest integer >= x, 0 for NaN, saturating to the signed 32-bit range.
std::int64_t ceil_i(float x) { return sat_i32(std::ceil(static_cast<double>(x))); }
// x toward zero, 0 for NaN, saturating.
std::int64_t trunc_i(float x) { return sat_i32(std::trunc(static_cast<double>(x))); }
// The same, 0 for negative x.
std::int64_t trunc_pos(float x) { return x > 0.0f ? trunc_i(x) : 0; }
// max(x, c) with a constant c: c when x is NaN.
float max_c(float x, float c) { return x > c ? x : c; }
// clamp(x, lo, hi); NaN passes through.
float clamp_f(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// ceil(n / 2) of an unsigned n.
std::int64_t half_up(std::int64_t n) { return n - n / 2; }
// Rounded to nearest, halves away from zero, saturating.
std::int64_t round_i(float x) { return sat_i32(std::round(static_cast<double>(x))); }

Halo margin(std::int64_t m) { return Halo{false, clamp_u32(m)}; }
constexpr Halo kWhole{true, 0};

// The reach of three boxes approximating a Gaussian of sigma (>= 0.3).
std::int64_t three_box_reach(float sigma) {
  const float q = sigma * (12.0f * sigma);
  const float w = std::sqrt(q / 3.0f + 1.0f);
  std::int64_t wl = sat_i32(std::floor(static_cast<double>(w)));
  if (wl % 2 == 0) wl -= 1;
  wl = std::max<std::int64_t>(wl, 1);
  const std::int64_t wu = wl + 2;
  const float wlf = static_cast<float>(wl);
  const float kf =
      ((q - 3.0f * (wlf * wlf)) - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f);
  const std::int64_t k = std::clamp<std::int64_t>(round_i(kf), 0, 3);
  std::int64_t reach = 0;
  for (std::int64_t i = 0; i < 3; ++i) reach += ((i < k ? wl : wu) - 1) / 2;
  return std::max<std::int64_t>(reach, 1);
}

// G(sigma): 0 below 0.3 (NaN is not below), else B(sigma) + 1.
std::int64_t gauss_margin(float sigma) { return sigma < 0.3f ? 0 : three_box_reach(sigma) + 1; }
// The "a when s < 0.3, else B(s) + b" pattern of several effects.
std::int64_t small_or(float s, std::int64_t small, std::int64_t extra) {
  return s < 0.3f ? small : three_box_reach(s) + extra;
}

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

// The depth-of-field gallery kinds: a blur strength b gives 3 standard deviations of
// 0.6 b pixels, plus the kernel's edge.
std::int64_t gallery_blur_margin(float b) { return ceil_i(nn(b * 0.6f * 3.0f + 2.0f)) + 1; }

template <class Pins>
std::int64_t pins_margin(const Pins& pins) {
  if (pins.empty()) return 3;
  float m = 0.0f;
  for (const auto& p : pins)
    if (p.blur > m) m = p.blur;  // NaN pins never win
  return gallery_blur_margin(std::min(m, 500.0f));
}

struct HaloOf {
  Halo operator()(const fk::GaussianBlur& k) const { return margin(ceil_i(3.0f * nn(k.radius)) + 1); }
  Halo operator()(const fk::UnsharpMask& k) const { return margin(ceil_i(3.0f * nn(k.radius)) + 1); }
  Halo operator()(const fk::SmartSharpen& k) const { return margin(ceil_i(3.0f * nn(k.radius)) + 1); }
  Halo operator()(const fk::HighPass& k) const { return margin(ceil_i(3.0f * nn(k.radius)) + 1); }
  Halo operator()(const fk::BoxBlur& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::SurfaceBlur& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::Median& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::DustAndScratches& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::Minimum& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::Maximum& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::SmartBlur& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::LensBlur& k) const { return margin(ceil_i(nn(k.radius)) + 1); }
  Halo operator()(const fk::MotionBlur& k) const {
    return margin(ceil_i(std::fabs(k.distance) * 0.5f) + 2);
  }
  Halo operator()(const fk::Mosaic& k) const { return margin(ceil_i(max_c(k.cellSize, 1.0f)) + 1); }
  Halo operator()(const fk::Emboss& k) const { return margin(ceil_i(std::fabs(k.height)) + 2); }
  Halo operator()(const fk::FindEdges&) const { return margin(1); }
  Halo operator()(const fk::ColorHalftone& k) const {
    return margin(ceil_i(nn(3.0f * k.maxRadius)) + 1);
  }
  Halo operator()(const fk::Crystallize& k) const {
    return margin(ceil_i(nn(3.0f * max_c(k.cellSize, 1.0f))) + 1);
  }
  Halo operator()(const fk::Pointillize& k) const {
    return margin(ceil_i(nn(2.0f * max_c(k.cellSize, 1.0f))) + 1);
  }
  Halo operator()(const fk::Facet&) const { return margin(4); }
  Halo operator()(const fk::Fragment&) const { return margin(5); }
  Halo operator()(const fk::Diffuse&) const { return margin(2); }
  Halo operator()(const fk::TraceContour&) const { return margin(2); }
  Halo operator()(const fk::LightingEffects&) const { return margin(2); }
  Halo operator()(const fk::DeInterlace&) const { return margin(2); }
  Halo operator()(const fk::Custom&) const { return margin(3); }
  Halo operator()(const fk::ReduceNoise&) const { return margin(35); }
  Halo operator()(const fk::Wind& k) const {
    switch (k.method) {
      case WindMethod::Wind: return margin(17);
      case WindMethod::Blast: return margin(41);
      case WindMethod::Stagger: return margin(13);
    }
    return margin(17);
  }
  Halo operator()(const fk::Extrude& k) const {
    return margin(ceil_i(nn(3.0f * clamp_f(k.size, 2.0f, 255.0f) +
                            0.25f * clamp_f(k.depth, 0.0f, 255.0f) + 1.0f)) + 1);
  }
  Halo operator()(const fk::OilPaint& k) const {
    auto c = [](float v) { return clamp_f(v, 0.1f, 10.0f); };
    float sum = 2.0f * c(k.stylization) + 1.5f;
    sum = sum + 3.0f * (0.6f * c(k.scale) + 0.8f);
    sum = sum + 7.5f;
    sum = sum + 4.0f;
    return margin(ceil_i(nn(sum)) + 1);
  }
  Halo operator()(const fk::Relight& k) const { return margin(k.intensity == 0.0f ? 0 : 321); }
  Halo operator()(const fk::ShapeBlur& k) const {
    if (!std::isfinite(k.radius)) return margin(1);
    return margin(ceil_i(nn(clamp_f(k.radius, 0.0f, 1000.0f))) + 1);
  }
  Halo operator()(const fk::TiltShift& k) const {
    return margin(gallery_blur_margin(clamp_f(k.blur, 0.0f, 500.0f)));
  }
  Halo operator()(const fk::IrisBlur& k) const { return margin(pins_margin(k.pins)); }
  Halo operator()(const fk::FieldBlur& k) const { return margin(pins_margin(k.pins)); }
  Halo operator()(const fk::PathBlur& k) const {
    if (k.paths.empty()) return margin(2);
    float m = 0.0f;
    for (const auto& p : k.paths)
      if (std::fabs(p.speed) > m) m = std::fabs(p.speed);
    return margin(ceil_i(nn(m * 0.5f + 1.0f)) + 1);
  }
  Halo operator()(const fk::FilterGallery& k) const {
    std::int64_t sum = 0;
    for (const auto& e : k.effects) sum = std::min<std::int64_t>(sum + effect_margin(e), UINT32_MAX);
    return margin(sum);
  }
  // Per-pixel kinds read nothing around their output.
  Halo operator()(const fk::AddNoise&) const { return margin(0); }
  Halo operator()(const fk::Solarize&) const { return margin(0); }
  Halo operator()(const fk::Invert&) const { return margin(0); }
  Halo operator()(const fk::Desaturate&) const { return margin(0); }
  Halo operator()(const fk::Mezzotint&) const { return margin(0); }
  Halo operator()(const fk::Fibers&) const { return margin(0); }
  Halo operator()(const fk::LensFlare&) const { return margin(0); }
  Halo operator()(const fk::HsbHsl&) const { return margin(0); }
  Halo operator()(const fk::ColorToAlpha&) const { return margin(0); }
  Halo operator()(const fk::NtscColors&) const { return margin(0); }
  // Whole-image kinds.
  Halo operator()(const fk::RadialBlur&) const { return kWhole; }
  Halo operator()(const fk::Offset&) const { return kWhole; }
  Halo operator()(const fk::Twirl&) const { return kWhole; }
  Halo operator()(const fk::Pinch&) const { return kWhole; }
  Halo operator()(const fk::Spherize&) const { return kWhole; }
  Halo operator()(const fk::Wave&) const { return kWhole; }
  Halo operator()(const fk::Ripple&) const { return kWhole; }
  Halo operator()(const fk::PolarCoordinates&) const { return kWhole; }
  Halo operator()(const fk::Tiles&) const { return kWhole; }
  Halo operator()(const fk::Displace&) const { return kWhole; }
  Halo operator()(const fk::Shear&) const { return kWhole; }
  Halo operator()(const fk::ZigZag&) const { return kWhole; }
  Halo operator()(const fk::SpinBlur&) const { return kWhole; }
};

}  // namespace

Halo FilterParams::halo() const { return std::visit(HaloOf{}, value); }

Halo FilterParams::halo_for(const Rect& bounds) const {
  const auto* r = get<fk::Relight>();
  if (!r || r->intensity == 0.0f) return halo();
  if (bounds.is_empty()) return margin(321);
  const float s = clamp_f(r->softness, 1.0f, 100.0f);
  const float m = std::max(
      static_cast<float>(std::min(bounds.width(), bounds.height())), 1.0f);
  const float sigma = clamp_f(s / 100.0f * 0.08f * m, 2.0f, 96.0f);
  const std::int64_t rr = std::clamp<std::int64_t>(round_i(sigma), 1, 32);
  const std::int64_t sum = ceil_i(nn(sigma) * 3.0f) + 1 + rr;
  return margin(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

std::string_view FilterParams::label() const {
  if (const auto* g = get<fk::FilterGallery>(); g && g->effects.size() == 1)
    return artistic::name(g->effects.front().filter);
  return record::label_of(kind());
}

}  // namespace brevanto
