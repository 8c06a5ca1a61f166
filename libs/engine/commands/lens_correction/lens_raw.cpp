// The Riveza Voz Filter ("filter.cameraRaw", Filter › Riveza Voz Filter…): the develop
// pipeline applied to an RGB or Grayscale pixel layer through the lens runner (one edit
// labelled "Riveza Voz Filter", never unlocking the Background), or a smart filter that
// stores the caller's parameters, re-rendered by apply_to_surface.
//
// The settings are the record's own JSON form (camera_raw::CameraRaw, an object by key or
// an array by position); a read failure, and a number beyond the float range (read as an
// infinity), is "bad params: …"; the four noise values are clamped to 0..100; the point
// curves are validated. A region of more than 400 megapixels is not developed.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <new>

#include "algo/camera_raw/develop.hpp"
#include "base/record.hpp"
#include "color/color_records.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::lens_cmds {

namespace {

// Develops a layer's pixels with camera raw settings, either once as an edit or repeatedly as a
// smart filter. raw_params turns JSON into settings for both routes. camera_raw_cmd then validates
// them, refuses an oversized region and hands run_filter a callback, while raw_step goes straight
// to camera_raw_surface; both end in try_develop_surface, which does the pixel work. A callback
// can only return a surface, so the command carries an allocation failure out through a captured
// variable and undoes the step afterwards. camera_raw_row ties the handler, its enable test and
// the keys of RawRecord together.
constexpr std::string_view kRawId = "filter.cameraRaw";
constexpr std::string_view kRawLabel = "Riveza Voz Filter";
constexpr std::string_view kRawMenu[] = {"Filter"};
// Both tests against this use >, so exactly 400 million pixels pass: 20000×20000 is developed and
// 20001×20000, which is 400,020,000, is not. The command turns the excess into an error, the smart
// filter into an unchanged copy.
constexpr std::uint64_t kMaxPixels = 400'000'000;

// Ranges and defaults written here are written again in RawRecord's initialisers and fields(), so
// a changed slider has to be changed in both. pixelScale is left out, as the record declares it
// hidden.
constexpr std::string_view kRawSummary =
    R"({"temperature":-100..100=0,"tint":-100..100=0,"exposure":-5..5=0,"contrast":-100..100=0,"highlights":-100..100=0,"shadows":-100..100=0,"whites":-100..100=0,"blacks":-100..100=0,"texture":-100..100=0,"clarity":-100..100=0,"dehaze":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=0,"curveHighlights":-100..100=0,"curveLights":-100..100=0,"curveDarks":-100..100=0,"curveShadows":-100..100=0,"curveSplits":[25,50,75],"pointCurve":[[in,out]],"pointCurveRed":[[in,out]],"pointCurveGreen":[[in,out]],"pointCurveBlue":[[in,out]],"hslHue":[8],"hslSat":[8],"hslLum":[8],"gradeShadows":{"hue":deg,"sat":0..100,"lum":-100..100},"gradeMidtones":{},"gradeHighlights":{},"gradeGlobal":{},"gradeBlending":0..100=50,"gradeBalance":-100..100=0,"sharpenAmount":0..150=0,"sharpenRadius":0.5..3=1,"sharpenDetail":0..100=25,"sharpenMasking":0..100=0,"noiseLuminance":0..100=0,"noiseLuminanceDetail":0..100=50,"noiseColor":0..100=0,"noiseColorDetail":0..100=50,"grainAmount":0..100=0,"grainSize":0..100=25,"grainRoughness":0..100=50,"vignetteAmount":-100..100=0,"vignetteMidpoint":0..100=50,"vignetteRoundness":-100..100=0,"vignetteFeather":0..100=50,"vignetteHighlights":0..100=0,"vignetteStyle":"highlightPriority|colorPriority|paintOverlay","seed":u32=0})";

// The keys for the registry's schema, the parameter form and the fuzz test, in the
// summary's order; the handler reads the parameters through the settings' own JSON form.
struct RawRecord {
  double temperature = 0, tint = 0, exposure = 0, contrast = 0, highlights = 0, shadows = 0,
         whites = 0, blacks = 0;
  double texture = 0, clarity = 0, dehaze = 0, vibrance = 0, saturation = 0;
  double curve_highlights = 0, curve_lights = 0, curve_darks = 0, curve_shadows = 0;
  // Lists and nested objects stay as plain JSON, so the record states only that a key takes a
  // sequence or a map. What is inside them is read by CameraRaw::deserialize.
  std::optional<json::Value> curve_splits, point_curve, point_curve_red, point_curve_green,
      point_curve_blue;
  std::optional<json::Value> hsl_hue, hsl_sat, hsl_lum, grade_shadows, grade_midtones,
      grade_highlights, grade_global;
  double grade_blending = 50, grade_balance = 0;
  double sharpen_amount = 0, sharpen_radius = 1, sharpen_detail = 25, sharpen_masking = 0;
  double noise_luminance = 0, noise_luminance_detail = 50, noise_color = 0, noise_color_detail = 50;
  double grain_amount = 0, grain_size = 25, grain_roughness = 50;
  double vignette_amount = 0, vignette_midpoint = 50, vignette_roundness = 0, vignette_feather = 50,
         vignette_highlights = 0;
  std::string vignette_style = "highlightPriority";
  std::optional<json::Value> seed, pixel_scale;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    // The field is taken as auto& so that one list of keys can serve both a const and a mutable
    // record, with each range stated once.
    const auto slider = [&](std::string_view key, double lo, double hi, auto& field) {
      v.opt(Param{.key = key, .min = lo, .max = hi}, field);
    };
    // Exposure first: the parameter form draws the fields in this order and focuses the first.
    slider("exposure", -5, 5, self.exposure);
    slider("temperature", -100, 100, self.temperature);
    slider("tint", -100, 100, self.tint);
    slider("contrast", -100, 100, self.contrast);
    slider("highlights", -100, 100, self.highlights);
    slider("shadows", -100, 100, self.shadows);
    slider("whites", -100, 100, self.whites);
    slider("blacks", -100, 100, self.blacks);
    slider("texture", -100, 100, self.texture);
    slider("clarity", -100, 100, self.clarity);
    slider("dehaze", -100, 100, self.dehaze);
    slider("vibrance", -100, 100, self.vibrance);
    slider("saturation", -100, 100, self.saturation);
    slider("curveHighlights", -100, 100, self.curve_highlights);
    slider("curveLights", -100, 100, self.curve_lights);
    slider("curveDarks", -100, 100, self.curve_darks);
    slider("curveShadows", -100, 100, self.curve_shadows);
    v.opt(Param{.key = "curveSplits", .shown = "[25,50,75]", .takes = record::json_type::sequence},
          self.curve_splits);
    v.opt(Param{.key = "pointCurve", .shown = "[[in,out]]", .takes = record::json_type::sequence},
          self.point_curve);
    v.opt(
        Param{.key = "pointCurveRed", .shown = "[[in,out]]", .takes = record::json_type::sequence},
        self.point_curve_red);
    v.opt(
        Param{
            .key = "pointCurveGreen", .shown = "[[in,out]]", .takes = record::json_type::sequence},
        self.point_curve_green);
    v.opt(
        Param{.key = "pointCurveBlue", .shown = "[[in,out]]", .takes = record::json_type::sequence},
        self.point_curve_blue);
    v.opt(Param{.key = "hslHue", .shown = "[8]", .takes = record::json_type::sequence},
          self.hsl_hue);
    v.opt(Param{.key = "hslSat", .shown = "[8]", .takes = record::json_type::sequence},
          self.hsl_sat);
    v.opt(Param{.key = "hslLum", .shown = "[8]", .takes = record::json_type::sequence},
          self.hsl_lum);
    v.opt(Param{.key = "gradeShadows", .shown = "{…}", .takes = record::json_type::map},
          self.grade_shadows);
    v.opt(Param{.key = "gradeMidtones", .shown = "{…}", .takes = record::json_type::map},
          self.grade_midtones);
    v.opt(Param{.key = "gradeHighlights", .shown = "{…}", .takes = record::json_type::map},
          self.grade_highlights);
    v.opt(Param{.key = "gradeGlobal", .shown = "{…}", .takes = record::json_type::map},
          self.grade_global);
    slider("gradeBlending", 0, 100, self.grade_blending);
    slider("gradeBalance", -100, 100, self.grade_balance);
    slider("sharpenAmount", 0, 150, self.sharpen_amount);
    slider("sharpenRadius", 0.5, 3, self.sharpen_radius);
    slider("sharpenDetail", 0, 100, self.sharpen_detail);
    slider("sharpenMasking", 0, 100, self.sharpen_masking);
    slider("noiseLuminance", 0, 100, self.noise_luminance);
    slider("noiseLuminanceDetail", 0, 100, self.noise_luminance_detail);
    slider("noiseColor", 0, 100, self.noise_color);
    slider("noiseColorDetail", 0, 100, self.noise_color_detail);
    slider("grainAmount", 0, 100, self.grain_amount);
    slider("grainSize", 0, 100, self.grain_size);
    slider("grainRoughness", 0, 100, self.grain_roughness);
    slider("vignetteAmount", -100, 100, self.vignette_amount);
    slider("vignetteMidpoint", 0, 100, self.vignette_midpoint);
    slider("vignetteRoundness", -100, 100, self.vignette_roundness);
    slider("vignetteFeather", 0, 100, self.vignette_feather);
    slider("vignetteHighlights", 0, 100, self.vignette_highlights);
    v.opt(Param{.key = "vignetteStyle", .words = "highlightPriority|colorPriority|paintOverlay"},
          self.vignette_style);
    v.opt(Param{.key = "seed", .shown = "u32", .takes = record::json_type::number}, self.seed);
    v.hidden("pixelScale", self.pixel_scale);
    // Names the target and is not a setting, which is why raw_params erases it before reading the
    // rest.
    v.opt("layer", self.layer);
  }
};

json::Value ms_value(double v) {
  return std::isfinite(v) ? json::Value(v) : json::Value();
}

// The region a develop covers: the canvas joined with the surface's content, either alone
// when the other is empty.
Rect develop_region(const Rect& canvas, const Rect& content) {
  // The union lets pixels past the canvas edge be developed too: a canvas spanning x 0..100 with
  // content spanning x -20..50 gives x -20..100. The empty cases return first, so union_ only
  // joins two real rectangles.
  if (content.is_empty()) return canvas;
  if (canvas.is_empty()) return content;
  return Rect::union_(canvas, content);
}

// Both sides are widened before the product, since 100000×100000 is past what 32 bits hold. The
// empty test comes first because a negative side would turn into a huge unsigned number.
std::uint64_t area(const Rect& r) {
  return r.is_empty() ? 0 : std::uint64_t(r.width()) * std::uint64_t(r.height());
}

// camera_raw_surface with its allocation failures reported.
std::expected<Surface, AllocationError> try_develop_surface(const Surface& surface,
                                                            const Rect& rect,
                                                            const camera_raw::CameraRaw& settings) {
  // These cases count as success and give a plain copy, so a caller that wants to report an
  // oversized region must test it beforehand, as camera_raw_cmd does. Past this line there are at
  // most 400 million pixels, which bounds the buffers below.
  if (rect.is_empty() || settings.is_identity() || area(rect) > kMaxPixels) return surface;
  const std::size_t w = static_cast<std::size_t>(rect.width()),
                    h = static_cast<std::size_t>(rect.height());
  const std::size_t n = w * h;
  std::vector<camera_raw::Rgba> rgba;
  try {
    rgba.resize(n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(std::uint64_t{n} * 16));
  }
  surface.read_rgba_into(rect, rgba);
  try {
    // develop works in place on the buffer and is told whether the surface stores F32 samples. It
    // has two ways to fail: a false result, reported as too large, and a thrown bad_alloc,
    // reported as 64 bytes a pixel, four times the figure for the buffer alone.
    if (auto ok =
            camera_raw::develop(rgba, w, h, settings, surface.format.sample == SampleType::F32);
        !ok)
      return std::unexpected(AllocationError::too_large());
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(std::uint64_t{n} * 16 * 4));
  }
  // A second read in the surface's own channel layout gives a base to write over. It must cover
  // the same rectangle in the same pixel order as rgba, as one index runs through both.
  auto own = surface.try_read_region(rect);
  if (!own) return std::unexpected(own.error());
  const std::size_t ch = surface.channels();
  const bool alpha = surface.format.alpha;
  std::array<float, 8> px{};
  for (std::size_t i = 0; i < n; ++i) {
    float* dst = own->data() + i * ch;
    // Alpha is the last channel. It is saved before the colour copy, which may overwrite it, and
    // put back after, so a develop leaves transparency alone: a pixel at 0.25 stays at 0.25
    // whatever alpha the developed value carries.
    const float a = alpha ? dst[ch - 1] : 1.0f;
    const std::size_t k = from_rgba_into(surface.format, rgba[i], px);
    // The smaller count keeps the copy inside the pixel: channels past k keep what was read from
    // the surface, and values past ch are dropped.
    std::copy_n(px.data(), std::min(k, ch), dst);
    if (alpha) dst[ch - 1] = a;
  }
  // The write goes to a copy, so a failure here leaves the input as it was and no half-written
  // surface is returned.
  Surface out = surface;
  if (auto ok = out.try_write_region(rect, *own); !ok) return std::unexpected(ok.error());
  out.prune();
  return out;
}

}  // namespace

EngineError bad(std::string_view message) {
  return EngineError::invalid_params(kRawId, message);
}

std::optional<std::string> raw_enabled(const Session& s) {
  if (auto reason = filterable(s)) return reason;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const ColorMode mode = st->doc->mode;
  if (mode != ColorMode::Grayscale && mode != ColorMode::Rgb)
    return "Riveza Voz Filter needs an RGB or Grayscale document (this one is " +
           std::string(record::name_of(mode)) + ")";
  return std::nullopt;
}

std::expected<camera_raw::CameraRaw, EngineError> raw_params(std::string_view id,
                                                             const json::Value& params) {
  // The caller's parameters stay untouched, as run_filter still needs "layer" from them. When they
  // are an array rather than an object there is no key to erase.
  json::Value copy = params;
  if (json::Object* o = copy.if_object()) o->erase("layer");
  auto read = camera_raw::CameraRaw::deserialize(copy);
  if (!read)
    return std::unexpected(
        EngineError::invalid_params(id, "bad params: " + read.error().message()));
  // A number beyond the float range reads as an infinity; no setting takes one.
  if (const std::string key = camera_raw::first_non_finite(*read); !key.empty())
    return std::unexpected(
        EngineError::invalid_params(id, "bad params: `" + key + "` must be a finite number"));
  // Only the four noise values are bounded here: noiseLuminance 130 becomes 100, while the others
  // keep the value they were read with. This has to follow the finite test above, because
  // std::clamp lets a NaN through.
  camera_raw::CameraRaw r = std::move(*read);
  for (float* v :
       {&r.noise_luminance, &r.noise_luminance_detail, &r.noise_color, &r.noise_color_detail})
    *v = std::clamp(*v, 0.0f, 100.0f);
  return r;
}

Surface camera_raw_surface(const Surface& surface, const Rect& rect,
                           const camera_raw::CameraRaw& settings) {
  // The reason for a failure is dropped because this signature has no place for it. camera_raw_cmd
  // calls try_develop_surface itself to keep it.
  auto out = try_develop_surface(surface, rect, settings);
  return out ? std::move(*out) : surface;
}

std::expected<json::Value, EngineError> camera_raw_cmd(Session& s, const json::Value& params) {
  auto settings = raw_params(kRawId, params);
  if (!settings) return std::unexpected(std::move(settings.error()));
  if (auto ok = settings->validate(); !ok) return std::unexpected(bad(ok.error()));
  // Taken now because the settings are moved away below and the answer still needs it.
  const bool identity = settings->is_identity();
  // Identity settings skip the size test, since nothing is developed for them, but still go
  // through run_filter and its refusals.
  if (!identity) {
    const DocState* st = s.active_state();
    if (st == nullptr) return std::unexpected(EngineError::no_active_document());
    const auto target = brush_cmds::layer_id(s, params);
    if (!target) return std::unexpected(target.error());
    // For a raster layer this has to match the region the callback develops, or an oversized one
    // would pass here and come back unchanged. Without raster content only the canvas counts. A
    // 20000×20000 canvas passes alone, but fails if the layer reaches one pixel column further.
    Rect region = image_cmds::canvas_rect(*st->doc);
    if (const Layer* layer = st->doc->layer(*target))
      if (const Surface* pixels = layer->content.get_if<LayerContent::Raster>())
        region = develop_region(region, pixels->content_bounds());
    if (area(region) > kMaxPixels)
      return std::unexpected(bad("the image is too large for Riveza Voz (" +
                                 std::to_string(region.width()) + "×" +
                                 std::to_string(region.height()) + " px; max 400 megapixels)"));
  }
  const auto started = std::chrono::steady_clock::now();
  // The callback below captures locals by reference, which holds only because run_filter calls it
  // before returning; run_filter_job would need a callback that owns its data.
  const camera_raw::CameraRaw chosen = std::move(*settings);
  std::optional<AllocationError> failure;
  auto done = run_filter(
      s, kRawId, kRawLabel, params, false, [&](const Surface& pixels, const Rect& canvas) {
        auto out =
            try_develop_surface(pixels, develop_region(canvas, pixels.content_bounds()), chosen);
        if (out) return std::move(*out);
        // The step must return a surface, so it hands back the pixels as they came and leaves the
        // reason for the code after the runner.
        failure = out.error();
        return pixels;
      });
  // A refusal by the runner is answered first: only a run that committed something may be undone
  // below.
  if (!done) return std::unexpected(std::move(done.error()));
  if (failure) {
    // The runner committed the unchanged pixels: take that step back so nothing changed.
    s.undo();
    return std::unexpected(EngineError::failed("not enough memory for the Riveza Voz Filter (" +
                                               failure->message() +
                                               "); the document was not changed"));
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return json::Value(
      json::Object{{"layer", json::Value(static_cast<unsigned long long>(done->value))},
                   {"identity", json::Value(identity)},
                   {"ms", ms_value(ms)}});
}

std::optional<Surface> raw_step(const json::Value& params, const Surface& surface,
                                const Rect& rect) {
  // Parameters that no longer read give none; after that a surface is returned, unchanged when the
  // develop cannot run. The given rect is used as it is, without joining the layer's content.
  auto settings = raw_params(kRawId, params);
  if (!settings) return std::nullopt;
  return camera_raw_surface(surface, rect, *settings);
}

CommandSpec camera_raw_row() {
  CommandSpec row{.id = kRawId,
                  .label = "Riveza Voz Filter…",
                  .menu = kRawMenu,
                  .params = kRawSummary,
                  .enabled = raw_enabled,
                  .run = camera_raw_cmd,
                  .shortcut = "Cmd+Shift+A",
                  .recordable = true,
                  .schema = nullptr,
                  .traits = kAsksInForm | kFadeable};
  return commands::with_summary(commands::with_schema<RawRecord>(row), kRawSummary);
}

}  // namespace brevanto::lens_cmds
