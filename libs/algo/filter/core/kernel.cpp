#include "algo/filter/core/kernel.hpp"

#include <array>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/blur/gaussian.hpp"
#include "algo/filter/blur/lens_blur.hpp"
#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/radial.hpp"
#include "algo/filter/blur/shape_blur.hpp"
#include "algo/filter/blur/smart_blur.hpp"
#include "algo/filter/blur/surface.hpp"
#include "algo/filter/color_to_alpha/color_to_alpha.hpp"
#include "algo/filter/denoise/reduce_noise.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"
#include "algo/filter/gallery/motion_gallery.hpp"
#include "algo/filter/noise/noise.hpp"
#include "algo/filter/other/other.hpp"
#include "algo/filter/other2/other2.hpp"
#include "algo/filter/sharpen/sharpen.hpp"
#include "algo/filter/video/video.hpp"
#include "base/assert.hpp"

namespace brevanto {

namespace stylize {
std::vector<float> per_pixel(const image::Image& in, const Rect& tile, bool alpha,
                             float (*step)(float)) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0) return out;
  const std::size_t stepped = alpha ? c - 1 : c;
  for (std::size_t p = 0; p < out.size(); p += c)
    for (std::size_t k = 0; k < stepped; ++k) out[p + k] = step(out[p + k]);
  return out;
}
}  // namespace stylize

namespace {

namespace fk = filter_kinds;

// Solarize: a sample above 0.5 becomes 1 - v; any other (NaN too) stays.
float solarize_step(float v) { return v > 0.5f ? 1.0f - v : v; }
float invert_step(float v) { return 1.0f - v; }

// The adapters of the routines built so far: each hands its routine the fields it takes.
std::vector<float> gaussian_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  return blur::gaussian(in, tile, cx.alpha, p.get<fk::GaussianBlur>()->radius);
}
std::vector<float> boxed_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  return blur::boxed(in, tile, cx.alpha, p.get<fk::BoxBlur>()->radius);
}
std::vector<float> motion_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::MotionBlur>();
  return blur::motion(in, tile, cx.alpha, k.angle, k.distance);
}
std::vector<float> surface_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::SurfaceBlur>();
  return blur::surface(in, tile, cx.alpha, k.radius, k.threshold);
}
std::vector<float> smart_blur_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::SmartBlur>();
  return blur2::smart_blur(in, tile, cx.mode, cx.alpha, k.quality, k.mode, k.radius, k.threshold);
}
std::vector<float> reduce_noise_tile(const FilterParams& p, const image::Image& in,
                                     const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::ReduceNoise>();
  return denoise::reduce_noise(in, tile, cx.mode, cx.alpha, k.strength, k.preserveDetails,
                               k.reduceColorNoise, k.sharpenDetails, k.removeJpegArtifact);
}
std::vector<float> radial_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::RadialBlur>();
  return blur::radial(in, tile, cx, k.method, k.quality, k.amount, k.centerX, k.centerY);
}
std::vector<float> unsharp_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::UnsharpMask>();
  return sharpen::unsharp(in, tile, cx.alpha, k.amount, k.radius, k.threshold);
}
std::vector<float> smart_sharpen_tile(const FilterParams& p, const image::Image& in,
                                      const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::SmartSharpen>();
  return sharpen::smart(in, tile, cx.alpha, k.amount, k.radius, k.reduceNoise);
}
std::vector<float> high_pass_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                  const KernelContext& cx) {
  return sharpen::high_pass(in, tile, cx.alpha, p.get<fk::HighPass>()->radius);
}
std::vector<float> add_noise_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                  const KernelContext& cx) {
  const auto& k = *p.get<fk::AddNoise>();
  return noise::add(in, tile, cx.alpha, k.distribution, k.monochromatic, k.seed, k.amount);
}
// Median and Dust & Scratches: one routine, the threshold only for the latter.
std::vector<float> median_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext&) {
  if (const auto* d = p.get<fk::DustAndScratches>())
    return noise::median(in, tile, true, d->radius, d->threshold);
  return noise::median(in, tile, false, p.get<fk::Median>()->radius, 0.0f);
}
// Minimum and Maximum: one routine, the switch on for Maximum.
std::vector<float> min_max_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext&) {
  if (const auto* k = p.get<fk::Maximum>())
    return other::min_max_preserve(in, tile, true, k->preserve, k->radius);
  const auto& k = *p.get<fk::Minimum>();
  return other::min_max_preserve(in, tile, false, k.preserve, k.radius);
}
std::vector<float> offset_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Offset>();
  return other::offset(in, tile, cx, k.horizontal, k.vertical, k.undefined);
}
std::vector<float> custom_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  const auto& k = *p.get<fk::Custom>();
  return other2::custom(in, tile, cx.alpha, k.kernel, k.scale, k.offset);
}
std::vector<float> hsb_hsl_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext& cx) {
  const auto& k = *p.get<fk::HsbHsl>();
  return other2::hsb_hsl(in, tile, cx.mode, cx.alpha, k.input, k.output);
}
std::vector<float> deinterlace_tile(const FilterParams& p, const image::Image& in,
                                    const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::DeInterlace>();
  return video::deinterlace(in, tile, cx, k.eliminateEven, k.interpolate);
}
std::vector<float> ntsc_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return video::ntsc(in, tile, cx.mode, cx.alpha);
}
std::vector<float> color_to_alpha_tile(const FilterParams& p, const image::Image& in,
                                       const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::ColorToAlpha>();
  return color_to_alpha::color_to_alpha(in, tile, cx.mode, cx.alpha, k.color,
                                        k.transparencyThreshold, k.opacityThreshold);
}
std::vector<float> lens_blur_tile(const FilterParams& p, const image::Image& in,
                                  const Rect& tile, const KernelContext& cx) {
  return blur2::lens_blur(in, tile, cx.mode, cx.alpha, *p.get<fk::LensBlur>());
}
std::vector<float> tilt_shift_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::TiltShift>();
  return gallery::tilt_shift(in, tile, cx, k.blur, k.centerX, k.centerY, k.angle, k.focus,
                             k.transition);
}
std::vector<float> iris_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return gallery::iris(in, tile, cx, p.get<fk::IrisBlur>()->pins);
}
std::vector<float> field_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                              const KernelContext& cx) {
  return gallery::field(in, tile, cx, p.get<fk::FieldBlur>()->pins);
}
std::vector<float> spin_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return gallery::spin(in, tile, cx, p.get<fk::SpinBlur>()->pins);
}
std::vector<float> path_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext& cx) {
  return gallery::path(in, tile, cx, p.get<fk::PathBlur>()->paths);
}
std::vector<float> shape_blur_tile(const FilterParams& p, const image::Image& in,
                                   const Rect& tile, const KernelContext& cx) {
  const auto& k = *p.get<fk::ShapeBlur>();
  return blur2::shape_blur(in, tile, cx.alpha, k.shape, k.radius);
}
std::vector<float> solarize_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                                 const KernelContext& cx) {
  return stylize::per_pixel(in, tile, cx.alpha, solarize_step);
}
std::vector<float> invert_tile(const FilterParams&, const image::Image& in, const Rect& tile,
                               const KernelContext& cx) {
  return stylize::per_pixel(in, tile, cx.alpha, invert_step);
}

struct Slot {
  std::string_view routine;
  TileRoutine run;  // null: not in this build
};

// One slot per routine. The routines of the filter families still to come are empty;
// each family fills its slot with its adapter.
constexpr auto kSlots = std::to_array<Slot>({
    {"blur::gaussian", gaussian_tile},
    {"blur::boxed", boxed_tile},
    {"blur::motion", motion_tile},
    {"blur::radial", radial_tile},
    {"blur::surface", surface_tile},
    {"sharpen::unsharp", unsharp_tile},
    {"sharpen::smart", smart_sharpen_tile},
    {"sharpen::high_pass", high_pass_tile},
    {"noise::add", add_noise_tile},
    {"noise::median", median_tile},
    {"other::min_max_preserve", min_max_tile},
    {"other::offset", offset_tile},
    {"stylize::mosaic", nullptr},
    {"stylize::emboss", nullptr},
    {"stylize::find_edges", nullptr},
    {"stylize::per_pixel", nullptr},  // Solarize and Invert have steps of their own below
    {"stylize::desaturate", nullptr},
    {"distort::twirl", nullptr},
    {"distort::pinch", nullptr},
    {"distort::spherize", nullptr},
    {"distort::wave", nullptr},
    {"distort::ripple", nullptr},
    {"distort::polar", nullptr},
    {"pixelate::color_halftone", nullptr},
    {"pixelate::crystallize", nullptr},
    {"pixelate::facet", nullptr},
    {"pixelate::fragment", nullptr},
    {"pixelate::mezzotint", nullptr},
    {"pixelate::pointillize", nullptr},
    {"stylize2::diffuse", nullptr},
    {"stylize2::extrude", nullptr},
    {"oil::oil_paint", nullptr},
    {"stylize2::tiles", nullptr},
    {"stylize2::trace_contour", nullptr},
    {"stylize2::wind", nullptr},
    {"distort2::displace", nullptr},
    {"distort2::shear", nullptr},
    {"distort2::zigzag", nullptr},
    {"render::fibers", nullptr},
    {"render::lens_flare", nullptr},
    {"render::lighting", nullptr},
    {"relight::relight", nullptr},
    {"denoise::reduce_noise", reduce_noise_tile},
    {"blur2::smart_blur", smart_blur_tile},
    {"blur2::lens_blur", lens_blur_tile},
    {"blur2::shape_blur", shape_blur_tile},
    {"gallery::tilt_shift", tilt_shift_tile},
    {"gallery::iris", iris_tile},
    {"gallery::field", field_tile},
    {"gallery::spin", spin_tile},
    {"gallery::path", path_tile},
    {"other2::custom", custom_tile},
    {"other2::hsb_hsl", hsb_hsl_tile},
    {"color_to_alpha::color_to_alpha", color_to_alpha_tile},
    {"video::deinterlace", deinterlace_tile},
    {"video::ntsc", ntsc_tile},
    {"artistic_fx::run", nullptr},
});

constexpr std::size_t slot_index(std::string_view routine) {
  for (std::size_t i = 0; i < kSlots.size(); ++i)
    if (kSlots[i].routine == routine) return i;
  return kSlots.size();
}

// The slot of every kind, in kind order.
constexpr auto kSlotOf = std::to_array<std::size_t>({
    slot_index("blur::gaussian"),  // GaussianBlur
    slot_index("blur::boxed"),  // BoxBlur
    slot_index("blur::motion"),  // MotionBlur
    slot_index("blur::radial"),  // RadialBlur
    slot_index("blur::surface"),  // SurfaceBlur
    slot_index("sharpen::unsharp"),  // UnsharpMask
    slot_index("sharpen::smart"),  // SmartSharpen
    slot_index("sharpen::high_pass"),  // HighPass
    slot_index("noise::add"),  // AddNoise
    slot_index("noise::median"),  // Median
    slot_index("noise::median"),  // DustAndScratches
    slot_index("other::min_max_preserve"),  // Minimum
    slot_index("other::min_max_preserve"),  // Maximum
    slot_index("other::offset"),  // Offset
    slot_index("stylize::mosaic"),  // Mosaic
    slot_index("stylize::emboss"),  // Emboss
    slot_index("stylize::find_edges"),  // FindEdges
    slot_index("stylize::per_pixel"),  // Solarize
    slot_index("stylize::per_pixel"),  // Invert
    slot_index("stylize::desaturate"),  // Desaturate
    slot_index("distort::twirl"),  // Twirl
    slot_index("distort::pinch"),  // Pinch
    slot_index("distort::spherize"),  // Spherize
    slot_index("distort::wave"),  // Wave
    slot_index("distort::ripple"),  // Ripple
    slot_index("distort::polar"),  // PolarCoordinates
    slot_index("pixelate::color_halftone"),  // ColorHalftone
    slot_index("pixelate::crystallize"),  // Crystallize
    slot_index("pixelate::facet"),  // Facet
    slot_index("pixelate::fragment"),  // Fragment
    slot_index("pixelate::mezzotint"),  // Mezzotint
    slot_index("pixelate::pointillize"),  // Pointillize
    slot_index("stylize2::diffuse"),  // Diffuse
    slot_index("stylize2::extrude"),  // Extrude
    slot_index("oil::oil_paint"),  // OilPaint
    slot_index("stylize2::tiles"),  // Tiles
    slot_index("stylize2::trace_contour"),  // TraceContour
    slot_index("stylize2::wind"),  // Wind
    slot_index("distort2::displace"),  // Displace
    slot_index("distort2::shear"),  // Shear
    slot_index("distort2::zigzag"),  // ZigZag
    slot_index("render::fibers"),  // Fibers
    slot_index("render::lens_flare"),  // LensFlare
    slot_index("render::lighting"),  // LightingEffects
    slot_index("relight::relight"),  // Relight
    slot_index("denoise::reduce_noise"),  // ReduceNoise
    slot_index("blur2::smart_blur"),  // SmartBlur
    slot_index("blur2::lens_blur"),  // LensBlur
    slot_index("blur2::shape_blur"),  // ShapeBlur
    slot_index("gallery::tilt_shift"),  // TiltShift
    slot_index("gallery::iris"),  // IrisBlur
    slot_index("gallery::field"),  // FieldBlur
    slot_index("gallery::spin"),  // SpinBlur
    slot_index("gallery::path"),  // PathBlur
    slot_index("other2::custom"),  // Custom
    slot_index("other2::hsb_hsl"),  // HsbHsl
    slot_index("color_to_alpha::color_to_alpha"),  // ColorToAlpha
    slot_index("video::deinterlace"),  // DeInterlace
    slot_index("video::ntsc"),  // NtscColors
    slot_index("artistic_fx::run"),  // FilterGallery
});
static_assert(kSlotOf.size() == kFilterKinds);

TileRoutine routine_of(FilterKind kind) {
  if (kind == FilterKind::Solarize) return solarize_tile;
  if (kind == FilterKind::Invert) return invert_tile;
  return kSlots[kSlotOf[static_cast<std::size_t>(kind)]].run;
}

}  // namespace

std::string_view routine_name(FilterKind kind) {
  return kSlots[kSlotOf[static_cast<std::size_t>(kind)]].routine;
}

std::optional<std::string> unavailable(const FilterParams& params) {
  if (routine_of(params.kind())) return std::nullopt;
  return std::string(params.label()) + " is not available in this build";
}

std::vector<float> kernel(const FilterParams& params, const image::Image& in, const Rect& tile,
                          const KernelContext& context) {
  const TileRoutine run = routine_of(params.kind());
  BREVANTO_ASSERT(run != nullptr, "filter routine missing");
  return run(params, in, tile, context);
}

std::optional<std::vector<float>> kernel_with_stop(const FilterParams& params,
                                                   const image::Image& in, const Rect& tile,
                                                   const KernelContext& cx,
                                                   const InterruptCheck& should_stop) {
  if (const auto* k = params.get<fk::UnsharpMask>())
    return sharpen::unsharp(in, tile, cx.alpha, k->amount, k->radius, k->threshold, should_stop);
  if (const auto* k = params.get<fk::SmartSharpen>())
    return sharpen::smart(in, tile, cx.alpha, k->amount, k->radius, k->reduceNoise, should_stop);
  if (const auto* k = params.get<fk::HighPass>())
    return sharpen::high_pass(in, tile, cx.alpha, k->radius, should_stop);
  return kernel(params, in, tile, cx);
}

}  // namespace brevanto
