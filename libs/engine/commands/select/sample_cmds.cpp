/*
 * Reads the colour of a document at a point, as one pixel or as an average over a square, and
 * exposes this as a command that returns four numbers. The handler turns each JSON parameter into
 * a checked value, stopping at the first refusal, then passes the active state's document and
 * layer to the sampling function. That function clips the square to the canvas, picks or builds a
 * document showing just the wanted layers, renders the square and averages it when the size is
 * above 1. Bad parameters are errors at the command level, while the sampling function answers
 * transparent black for input it can't use.
 */
#include "engine/commands/select/sample_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "color/pixel.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::sample_cmds {

namespace {

constexpr std::string_view kSampleId = "document.sampleColor";

// "x" and "y" are taken when they are numbers; "size" ("point" or a size of the set) and
// "sampleLayer" (a word) are read by the handler, whose refusals print the value given. A
// null is taken as left out. The summary stays its own text: no field type spells
// "size"'s word-or-number alternatives.
struct SampleParams {
  static constexpr std::string_view kNote = "→ [r,g,b,a] (the Eyedropper's Sample Size and Sample: the composite pixel, or the average of the size×size square centred on it, clipped to the canvas; transparent off the canvas)";
  std::optional<double> x, y;
  json::Value size, sample_layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Not a finite number: the handler's own refusal.
    v.opt(commands::Param{.key = "x", .shown = "f64", .bare = true, .own_type_rule = true}, self.x);
    v.opt(commands::Param{.key = "y", .shown = "f64", .bare = true, .own_type_rule = true}, self.y);
    v.opt(commands::Param{.key = "size",
                          .shown = R"~("point"|1|3|5|11|31|51|101=1)~",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.size);
    v.opt(
        commands::Param{
            .key = "sampleLayer",
            .shown =
                R"~("current"|"currentAndBelow"|"all"|"allNoAdjustments"|"currentAndBelowNoAdjustments"="all")~",
            .bare = true,
            .own_type_rule = true,
            .takes = record::json_type::string},
        self.sample_layer);
  }
};

// Missing and non-finite values get the same refusal, so past this point a coordinate is known to
// be finite. Being on the canvas is not checked here: such a point is valid input and gives a
// transparent result.
std::expected<double, EngineError> sample_coord(const std::optional<double>& v, std::string_view key) {
  if (!v || !std::isfinite(*v))
    return std::unexpected(
        EngineError::invalid_params(kSampleId, "`" + std::string(key) + "` must be a finite number (document pixels)"));
  return *v;
}

// Null and "point" both mean 1. A number must be of the PosInt kind and equal an entry of
// kSampleSizes exactly; nothing is rounded to the nearest size, so 4 is refused. Every other value
// falls through to the refusal, which prints it.
std::expected<std::uint32_t, EngineError> sample_size(const json::Value& v) {
  if (v.is_null()) return 1u;
  if (const std::string* s = v.if_string(); s != nullptr && *s == "point") return 1u;
  if (const json::Number* n = v.if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
    if (const std::optional<std::uint64_t> u = n->as_u64())
      for (const std::uint32_t size : kSampleSizes)
        if (*u == size) return size;
  return std::unexpected(EngineError::invalid_params(
      kSampleId, "`size` = " + json::write_compact(v) + " must be \"point\" or one of [1, 3, 5, 11, 31, 51, 101]"));
}

// Null means All. A non-string and an unknown word are refused separately, so that the message can
// name either the wrong type or the wrong word.
std::expected<SampleLayers, EngineError> sample_layers(const json::Value& v) {
  if (v.is_null()) return SampleLayers::All;
  const std::string* s = v.if_string();
  if (s == nullptr)
    return std::unexpected(
        EngineError::invalid_params(kSampleId, "`sampleLayer` = " + json::write_compact(v) + " must be a string"));
  if (const std::optional<SampleLayers> l = parse_layers(*s)) return *l;
  return std::unexpected(EngineError::invalid_params(
      kSampleId, "unknown sampleLayer `" + *s + "` (current|currentAndBelow|all|allNoAdjustments|currentAndBelowNoAdjustments)"));
}

std::optional<std::string> sample_enabled(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

// Parameters are checked in the order x, y, size, sampleLayer and before the document, so a bad
// parameter is reported even when no document is open.
std::expected<json::Value, EngineError> sample_run(Session& s, const SampleParams& p) {
  const auto x = sample_coord(p.x, "x");
  if (!x) return std::unexpected(x.error());
  const auto y = sample_coord(p.y, "y");
  if (!y) return std::unexpected(y.error());
  const auto size = sample_size(p.size);
  if (!size) return std::unexpected(size.error());
  const auto layers = sample_layers(p.sample_layer);
  if (!layers) return std::unexpected(layers.error());
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::array<float, 4> c = sample_color(st->doc, st->active_layer, *size, *layers, *x, *y);
  json::Array out;
  for (const float v : c) out.emplace_back(double(v));
  return json::Value(std::move(out));
}

// Whether `path` lies inside the layer at `prefix` (or is it).
bool sample_inside(const Document::IndexPath& path, const Document::IndexPath& prefix) {
  // The length test must come first: it keeps std::equal from reading past the end of a shorter
  // path. With prefix {2}, the paths {2} and {2,0} match and {3} doesn't.
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Rounds to the nearest level the depth can store, halves upwards, and returns it scaled back to
// 0..1. For U8, 0.5 gives 127.5 + 0.5 = 128, so 128/255, about 0.502. F32 passes through without
// clamping, so values outside 0..1 survive there.
float sample_quantised(double v, SampleType depth) {
  if (depth == SampleType::F32) return float(v);
  const double top = depth == SampleType::U8 ? 255.0 : 65535.0;
  const double c = std::clamp(v, 0.0, 1.0);
  return float(std::min(std::trunc(c * top + 0.5), top) / top);
}

// The render of the square: its pixel, or the average of its pixels.
std::array<float, 4> sample_render(std::shared_ptr<const Document> doc, const Rect& square, std::uint32_t size,
                                   const Document& source) {
  const RenderResult r = render_tiled(std::move(doc), square, 256);
  // A failed or empty render becomes transparent black, which a caller can't tell from a point off
  // the canvas.
  if (!r || r->pixels.empty()) return {0.0f, 0.0f, 0.0f, 0.0f};
  // A single pixel is returned as rendered, without the rounding to the document's depth that
  // averages get.
  if (size == 1) return r->pixels[0];
  return average(std::span<const std::array<float, 4>>(r->pixels.data(), r->pixels.size()), r->pixels.size(), source.mode,
                 source.depth);
}

}  // namespace

// Matching is exact and case-sensitive. An unknown word gives nullopt, leaving the refusal to the
// caller.
std::optional<SampleLayers> parse_layers(std::string_view text) {
  if (text == "current") return SampleLayers::Current;
  if (text == "currentAndBelow") return SampleLayers::CurrentAndBelow;
  if (text == "all") return SampleLayers::All;
  if (text == "currentAndBelowNoAdjustments") return SampleLayers::CurrentAndBelowNoAdjustments;
  if (text == "allNoAdjustments") return SampleLayers::AllNoAdjustments;
  return std::nullopt;
}

std::array<float, 4> sample_color(const std::shared_ptr<const Document>& source, std::optional<LayerId> active,
                                  std::uint32_t size, SampleLayers layers, double x, double y) {
  constexpr std::array<float, 4> none{0.0f, 0.0f, 0.0f, 0.0f};
  // 1, 2. A point on the canvas and a size of the set.
  if (source == nullptr) return none;
  const Document& doc = *source;
  if (!std::isfinite(x) || !std::isfinite(y) || std::find(kSampleSizes.begin(), kSampleSizes.end(), size) == kSampleSizes.end())
    return none;
  // Floor, not a cast, picks the pixel: -0.3 becomes -1 and is off the canvas, where truncation
  // would give pixel 0. The bounds are compared as doubles before the integer conversion, because
  // converting a double that doesn't fit is undefined.
  const double fx = std::floor(x), fy = std::floor(y);
  if (fx < 0.0 || fy < 0.0 || fx >= double(doc.width) || fy >= double(doc.height)) return none;
  const std::int64_t px = std::int64_t(fx), py = std::int64_t(fy);
  // 3. The square, clipped to the canvas.
  const std::int64_t h = size / 2;
  // The right and bottom edges are exclusive, hence the + 1. For size 5 at px = 1, h is 2 and the
  // columns run from max(-1, 0) = 0 up to 4, so four columns remain instead of five. The average
  // then covers just those that remain.
  const Rect square{std::int32_t(std::max<std::int64_t>(px - h, 0)), std::int32_t(std::max<std::int64_t>(py - h, 0)),
                    std::int32_t(std::min<std::int64_t>(px + h + 1, doc.width)),
                    std::int32_t(std::min<std::int64_t>(py + h + 1, doc.height))};
  // 4. The layers seen: the document itself for "all", else a copy (its layers share their
  //    tiles) with the others hidden.
  if (layers == SampleLayers::All) return sample_render(source, square, size, doc);
  auto shown = std::make_shared<Document>(doc);
  if (layers == SampleLayers::Current) {
    const Layer* own = active ? doc.layer(*active) : nullptr;
    if (own == nullptr) return none;
    // The layer is shown alone at the top level with neutral settings, so its own visibility,
    // blend mode, opacities and clipping don't affect the sample, nor do any groups that held it.
    Layer alone = *own;
    alone.visible = true;
    alone.blend = BlendMode::Normal;
    alone.opacity = 1.0f;
    alone.fill_opacity = 1.0f;
    alone.clipped = false;
    shown->layers.clear();
    shown->layers.push_back(std::move(alone));
  } else if (layers == SampleLayers::CurrentAndBelow || layers == SampleLayers::CurrentAndBelowNoAdjustments) {
    if (!active) return none;
    const std::vector<Document::WalkEntry> walk = shown->walk();
    const auto at = std::find_if(walk.begin(), walk.end(), [&](const Document::WalkEntry& e) { return e.layer->id == *active; });
    if (at == walk.end()) return none;
    // Entries after the active layer in walk order are hidden unless they lie inside it, so
    // sampling from an active group keeps its contents.
    for (auto it = std::next(at); it != walk.end(); ++it)
      if (!sample_inside(it->path, at->path))
        if (Layer* l = shown->layer_at_mut(it->path)) l->visible = false;
  }
  // This runs after the cut above, so CurrentAndBelowNoAdjustments gets both filters. The active
  // layer is hidden too if it is an adjustment.
  if (layers == SampleLayers::AllNoAdjustments || layers == SampleLayers::CurrentAndBelowNoAdjustments)
    for (const Document::WalkEntry& e : shown->walk())
      if (e.layer->content.kind() == LayerContent::Kind::Adjustment)
        if (Layer* l = shown->layer_at_mut(e.path)) l->visible = false;
  return sample_render(std::move(shown), square, size, doc);
}

// Colour is weighted by alpha, so transparent pixels don't darken the mean. One opaque red pixel
// and one fully transparent one give pure red with alpha 1/2. `count` is the divisor for alpha
// alone and should be the number of pixels in the square.
std::array<float, 4> average(std::span<const std::array<float, 4>> pixels, std::size_t count, ColorMode mode,
                             SampleType depth) {
  // 1. The averaging model.
  const ColorMode model = mode == ColorMode::Bitmap || mode == ColorMode::Grayscale || mode == ColorMode::Duotone
                              ? ColorMode::Grayscale
                          : mode == ColorMode::Lab ? ColorMode::Lab
                                                   : ColorMode::Rgb;
  const PixelFormat format{model, SampleType::F32, false};
  // Must not exceed 3, the length of the sum and mean arrays indexed by channel below.
  const std::size_t channels = format.channels();
  // 2, 3. Sums weighted by alpha.
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  double total = 0.0;
  for (const std::array<float, 4>& p : pixels) {
    // Pixels skipped here or on the next line add nothing to the sums but still count in the alpha
    // divisor, so they lower the resulting alpha.
    if (!std::isfinite(p[3]) || !(std::min(p[3], 1.0f) > 0.0f)) continue;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) continue;
    std::array<float, 5> samples{};
    (void)from_rgba_into(format, p, samples);
    for (std::size_t c = 0; c < channels; ++c) sum[c] += double(p[3]) * double(samples[c]);
    total += double(p[3]);
  }
  // Also covers an empty span, and keeps the division below away from zero.
  if (!(total > 0.0)) return {0.0f, 0.0f, 0.0f, 0.0f};
  // 4, 5. The mean in the model, rounded to the depth, back to RGB.
  std::array<float, 3> mean{};
  // Rounding happens in the averaging model, before the conversion to RGB, so the mean is a value
  // the document's depth could hold.
  for (std::size_t c = 0; c < channels; ++c) mean[c] = sample_quantised(sum[c] / total, depth);
  const std::array<float, 4> rgba = to_rgba(format, std::span<const float>(mean.data(), channels));
  // 6. The mean alpha over every pixel of the square.
  const double alpha = count > 0 ? total / double(count) : 0.0;
  // An F32 alpha is left unclamped and can exceed 1 when the pixels' alphas do.
  const float a = depth == SampleType::F32 ? float(alpha) : sample_quantised(std::min(alpha, 1.0), depth);
  return {rgba[0], rgba[1], rgba[2], a};
}

std::vector<CommandSpec> specs() {
  return {commands::command<SampleParams, sample_run>(kSampleId, "Sample Color", {}, sample_enabled, std::nullopt, false)};
}

}  // namespace brevanto::sample_cmds
