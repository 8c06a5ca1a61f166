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
  return noise::median(in, tile, false, p.get<fk::Median>()->radius, 0.0f);
}
std::vector<float> dust_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                             const KernelContext&) {
  const auto& k = *p.get<fk::DustAndScratches>();
  return noise::median(in, tile, true, k.radius, k.threshold);
}
// Minimum and Maximum: one routine, the switch on for Maximum.
std::vector<float> minimum_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext&) {
  const auto& k = *p.get<fk::Minimum>();
  return other::min_max_preserve(in, tile, false, k.preserve, k.radius);
}
std::vector<float> maximum_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                const KernelContext&) {
  const auto& k = *p.get<fk::Maximum>();
  return other::min_max_preserve(in, tile, true, k.preserve, k.radius);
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

// The stop-checking forms of the routines that take one.
std::optional<std::vector<float>> unsharp_stop(const FilterParams& p, const image::Image& in,
                                               const Rect& tile, const KernelContext& cx,
                                               const InterruptCheck& should_stop) {
  const auto& k = *p.get<fk::UnsharpMask>();
  return sharpen::unsharp(in, tile, cx.alpha, k.amount, k.radius, k.threshold, should_stop);
}
std::optional<std::vector<float>> smart_sharpen_stop(const FilterParams& p, const image::Image& in,
                                                     const Rect& tile, const KernelContext& cx,
                                                     const InterruptCheck& should_stop) {
  const auto& k = *p.get<fk::SmartSharpen>();
  return sharpen::smart(in, tile, cx.alpha, k.amount, k.radius, k.reduceNoise, should_stop);
}
std::optional<std::vector<float>> high_pass_stop(const FilterParams& p, const image::Image& in,
                                                 const Rect& tile, const KernelContext& cx,
                                                 const InterruptCheck& should_stop) {
  return sharpen::high_pass(in, tile, cx.alpha, p.get<fk::HighPass>()->radius, should_stop);
}

// What the kernel knows of a kind: the name of the routine that computes it, the routine
// (null: not in this build) and, for the routines that check the run's stop, that form.
struct KindRoutine {
  FilterKind kind;
  std::string_view routine;
  TileRoutine run;                 // null: not in this build
  StopRoutine run_with_stop = nullptr;  // null: run never checks the stop
};

// One row per kind, in kind order. The routines of the filter families still to come are
// empty; each family fills its kind's row with its adapter. Kinds may share a routine
// (Median and Dust & Scratches, Minimum and Maximum, Solarize and Invert).
constexpr auto kRoutines = std::to_array<KindRoutine>({
    {FilterKind::GaussianBlur, "blur::gaussian", gaussian_tile},
    {FilterKind::BoxBlur, "blur::boxed", boxed_tile},
    {FilterKind::MotionBlur, "blur::motion", motion_tile},
    {FilterKind::RadialBlur, "blur::radial", radial_tile},
    {FilterKind::SurfaceBlur, "blur::surface", surface_tile},
    {FilterKind::UnsharpMask, "sharpen::unsharp", unsharp_tile, unsharp_stop},
    {FilterKind::SmartSharpen, "sharpen::smart", smart_sharpen_tile, smart_sharpen_stop},
    {FilterKind::HighPass, "sharpen::high_pass", high_pass_tile, high_pass_stop},
    {FilterKind::AddNoise, "noise::add", add_noise_tile},
    {FilterKind::Median, "noise::median", median_tile},
    {FilterKind::DustAndScratches, "noise::median", dust_tile},
    {FilterKind::Minimum, "other::min_max_preserve", minimum_tile},
    {FilterKind::Maximum, "other::min_max_preserve", maximum_tile},
    {FilterKind::Offset, "other::offset", offset_tile},
    {FilterKind::Mosaic, "stylize::mosaic", nullptr},
    {FilterKind::Emboss, "stylize::emboss", nullptr},
    {FilterKind::FindEdges, "stylize::find_edges", nullptr},
    {FilterKind::Solarize, "stylize::per_pixel", solarize_tile},
    {FilterKind::Invert, "stylize::per_pixel", invert_tile},
    {FilterKind::Desaturate, "stylize::desaturate", nullptr},
    {FilterKind::Twirl, "distort::twirl", nullptr},
    {FilterKind::Pinch, "distort::pinch", nullptr},
    {FilterKind::Spherize, "distort::spherize", nullptr},
    {FilterKind::Wave, "distort::wave", nullptr},
    {FilterKind::Ripple, "distort::ripple", nullptr},
    {FilterKind::PolarCoordinates, "distort::polar", nullptr},
    {FilterKind::ColorHalftone, "pixelate::color_halftone", nullptr},
    {FilterKind::Crystallize, "pixelate::crystallize", nullptr},
    {FilterKind::Facet, "pixelate::facet", nullptr},
    {FilterKind::Fragment, "pixelate::fragment", nullptr},
    {FilterKind::Mezzotint, "pixelate::mezzotint", nullptr},
    {FilterKind::Pointillize, "pixelate::pointillize", nullptr},
    {FilterKind::Diffuse, "stylize2::diffuse", nullptr},
    {FilterKind::Extrude, "stylize2::extrude", nullptr},
    {FilterKind::OilPaint, "oil::oil_paint", nullptr},
    {FilterKind::Tiles, "stylize2::tiles", nullptr},
    {FilterKind::TraceContour, "stylize2::trace_contour", nullptr},
    {FilterKind::Wind, "stylize2::wind", nullptr},
    {FilterKind::Displace, "distort2::displace", nullptr},
    {FilterKind::Shear, "distort2::shear", nullptr},
    {FilterKind::ZigZag, "distort2::zigzag", nullptr},
    {FilterKind::Fibers, "render::fibers", nullptr},
    {FilterKind::LensFlare, "render::lens_flare", nullptr},
    {FilterKind::LightingEffects, "render::lighting", nullptr},
    {FilterKind::Relight, "relight::relight", nullptr},
    {FilterKind::ReduceNoise, "denoise::reduce_noise", reduce_noise_tile},
    {FilterKind::SmartBlur, "blur2::smart_blur", smart_blur_tile},
    {FilterKind::LensBlur, "blur2::lens_blur", lens_blur_tile},
    {FilterKind::ShapeBlur, "blur2::shape_blur", shape_blur_tile},
    {FilterKind::TiltShift, "gallery::tilt_shift", tilt_shift_tile},
    {FilterKind::IrisBlur, "gallery::iris", iris_tile},
    {FilterKind::FieldBlur, "gallery::field", field_tile},
    {FilterKind::SpinBlur, "gallery::spin", spin_tile},
    {FilterKind::PathBlur, "gallery::path", path_tile},
    {FilterKind::Custom, "other2::custom", custom_tile},
    {FilterKind::HsbHsl, "other2::hsb_hsl", hsb_hsl_tile},
    {FilterKind::ColorToAlpha, "color_to_alpha::color_to_alpha", color_to_alpha_tile},
    {FilterKind::DeInterlace, "video::deinterlace", deinterlace_tile},
    {FilterKind::NtscColors, "video::ntsc", ntsc_tile},
    {FilterKind::FilterGallery, "artistic_fx::run", nullptr},
});

constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < kRoutines.size(); ++i)
    if (static_cast<std::size_t>(kRoutines[i].kind) != i) return false;
  return kRoutines.size() == kFilterKinds;
}
static_assert(in_kind_order(), "one routine row per filter kind, in kind order");

const KindRoutine& routine_of(FilterKind kind) { return kRoutines[static_cast<std::size_t>(kind)]; }

}  // namespace

std::string_view routine_name(FilterKind kind) { return routine_of(kind).routine; }

std::optional<std::string> unavailable(const FilterParams& params) {
  if (routine_of(params.kind()).run) return std::nullopt;
  return std::string(params.label()) + " is not available in this build";
}

std::vector<float> kernel(const FilterParams& params, const image::Image& in, const Rect& tile,
                          const KernelContext& context) {
  const TileRoutine run = routine_of(params.kind()).run;
  BREVANTO_ASSERT(run != nullptr, "filter routine missing");
  return run(params, in, tile, context);
}

std::optional<std::vector<float>> kernel_with_stop(const FilterParams& params,
                                                   const image::Image& in, const Rect& tile,
                                                   const KernelContext& cx,
                                                   const InterruptCheck& should_stop) {
  if (const StopRoutine stop = routine_of(params.kind()).run_with_stop)
    return stop(params, in, tile, cx, should_stop);
  return kernel(params, in, tile, cx);
}

}  // namespace brevanto
