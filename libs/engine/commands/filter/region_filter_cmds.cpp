// Filter › Render › Clouds and Difference Clouds, Filter › Blur › Average and Image ›
// Adjustments › Equalize, all in one region frame: the active layer's pixels (or the mask
// or channel the target names), the selection's bounds clipped to the canvas (or the whole
// canvas), the selection's coverage per pixel, and the computed pixels blended back through
// it. Clouds are eight octaves of hashed value noise, reproducible from a 32-bit seed.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "algo/selection/mask.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/model/channel_target.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/commands/filter/region_filter_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/session/edit.hpp"

namespace brevanto::extra_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using Pixels = std::vector<std::array<float, 4>>;
// Computes the new pixels of the region (holding the old ones) from them and the coverage.
using Compute = std::function<void(Pixels&, const std::vector<float>&, const Rect&)>;

constexpr std::array<std::string_view, 2> kRenderMenu{"Filter", "Render"};
constexpr std::array<std::string_view, 2> kBlurMenu{"Filter", "Blur"};
constexpr std::array<std::string_view, 2> kAdjustmentsMenu{"Image", "Adjustments"};

using RegionParams = channel_cmds::TargetParams;

// The seed stays raw JSON here: the record asks only for a number, and `clouds` decides which
// numbers count, so a fraction passes this record and ends up as seed 0.
struct CloudsParams : RegionParams {
  json::Value seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "seed", .takes = record::json_type::number}, self.seed);
    v.hidden("target", self.target);
  }
};

// Layer, target and region are settled and the memory need is tested before the edit opens; locks
// and layer kind are tested inside it, on the document being edited. `compute` gets the old pixels
// row by row over the region and overwrites them without blending: coverage and the transparency
// lock are applied afterwards, so a new filter must not weigh its result by coverage itself.
Result region_frame(Session& s, const channel_cmds::TargetParam& tp, std::string_view label, const Compute& compute) {
  auto id = commands::layer_or_active(s, std::nullopt);
  if (!id) return std::unexpected(std::move(id.error()));
  const channel_cmds::Target t = channel_cmds::target_of(s, tp);
  const bool to_channel = t.kind != channel_cmds::Target::Kind::Pixels;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const Rect canvas = image_cmds::canvas_rect(doc);
  // A selection that lies wholly off the canvas leaves an empty region, which ends in an edit that
  // writes no pixels.
  Rect region = doc.selection ? Rect::intersect(doc.selection->content_bounds(), canvas) : canvas;
  if (region.is_empty()) region = Rect{};
  // A run that would pass the memory limit is refused before it starts: the region is
  // worked on as floats (the samples, the old and the new pixels as RGBA, the coverage),
  // and the tiles it rewrites stand beside those the undo history keeps.
  if (auto plane = channel_cmds::read_target_surface(doc, *id, t); plane && *plane != nullptr && !region.is_empty()) {
    const std::uint64_t pixels = std::uint64_t(region.width()) * std::uint64_t(region.height());
    // Working bytes per pixel: the samples and one coverage value as floats, plus two RGBA pixels.
    // Four channels need (4 + 1) * 4 + 2 * 16 = 52. Keep this in step with the buffers allocated
    // in the edit below.
    const std::uint64_t each = ((*plane)->format.channels() + 1) * sizeof(float) + 2 * sizeof(std::array<float, 4>);
    // When `edit_bytes` gives no number, the need counts as the largest 64-bit value rather than
    // as a small one.
    const std::uint64_t need = allocation::edit_bytes(pixels, (*plane)->format.bytes_per_pixel(), each)
                                   .value_or(std::numeric_limits<std::uint64_t>::max());
    const allocation::Rewritten old{*plane, pixels * (*plane)->format.bytes_per_pixel()};
    if (auto fits = allocation::room_for_edit(s, label, need, old); !fits)
      return std::unexpected(std::move(fits.error()));
  }
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    Surface* surface = nullptr;
    bool preserve = false;
    if (to_channel) {
      auto c = channel_cmds::channel_surface_for_filter(d, *id, t);
      if (!c) return std::unexpected(std::move(c.error()));
      surface = *c;
    } else {
      Layer* l = d.layer_mut(*id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
      const Locks locks = d.effective_locks(*id);
      // A pixels or all lock refuses the edit. A transparency lock alone lets it run but keeps
      // each pixel's alpha, through `preserve`.
      if (locks.pixels || locks.all)
        return std::unexpected(EngineError::failed("Could not complete your request because the layer \"" + l->name +
                                                   "\" is locked"));
      surface = l->content.get_if<LayerContent::Raster>();
      if (surface == nullptr) return std::unexpected(EngineError::failed("not a pixel layer"));
      preserve = locks.transparency;
    }
    // Tested after the locks, so a locked layer is refused even when the region holds no pixels.
    if (surface == nullptr || region.is_empty()) return json::Value();
    const PixelFormat format = surface->format;
    const std::size_t ch = format.channels();
    // Samples are interleaved, `ch` per pixel, so pixel i starts at i * ch; `old`, `coverage` and
    // `now` share the index i.
    std::vector<float> samples = surface->read_region(region);
    const std::size_t n = samples.size() / ch;
    Pixels old(n);
    for (std::size_t i = 0; i < n; ++i) old[i] = to_rgba(format, std::span(samples).subspan(i * ch, ch));
    const std::vector<float> coverage =
        d.selection ? selection::mask_from_surface(&*d.selection, region) : std::vector<float>(n, 1.0f);
    // A copy, because the blend needs the original values after `compute` has overwritten its own.
    Pixels now = old;
    compute(now, coverage, region);
    for (std::size_t i = 0; i < n; ++i) {
      const float c = coverage[i];
      // Uncovered pixels keep the samples they were read with and are spared the trip through RGBA
      // and back.
      if (!(c > 0)) continue;
      std::array<float, 4> out;
      // Moves from old to new by the coverage: 0.2 towards 0.8 at coverage 0.25 gives 0.35.
      for (int k = 0; k < 3; ++k) out[k] = old[i][k] + c * (now[i][k] - old[i][k]);
      out[3] = preserve ? old[i][3] : old[i][3] + c * (now[i][3] - old[i][3]);
      from_rgba_into(format, out, std::span(samples).subspan(i * ch, ch));
    }
    surface->write_region(region, samples);
    surface->prune();
    return json::Value();
  });
}

// The lattice value of integer point (x, y) for seed `seed`, 0..1.
float lattice(std::uint32_t seed, std::int32_t x, std::int32_t y) {
  // Unsigned arithmetic wraps, so negative coordinates and large products have defined results,
  // and the same seed and point give the same value on every run.
  std::uint32_t k = (seed * 0xCB1AB31Fu) ^ (static_cast<std::uint32_t>(y) * 0xD8163841u) ^
                    (static_cast<std::uint32_t>(x) * 0x8DA6B343u);
  k ^= k >> 13;
  k *= 0x5BD1E995u;
  // Both operands fit in 24 bits (the shift leaves 17), so the quotient lies in 0..1 with both
  // ends possible.
  return static_cast<float>((k & 0xFFFFFFu) ^ (k >> 15)) / 16777215.0f;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

template <bool Difference>
Result clouds(Session& s, const CloudsParams& p) {
  // The seed stays 0 when it is absent or no whole number. Larger integers keep their low 32 bits:
  // 4294967301 gives 5.
  std::uint32_t seed = 0;
  if (const json::Number* n = p.seed.if_number())
    if (auto u = n->as_u64(); u && n->is_integer()) seed = static_cast<std::uint32_t>(*u);
  const DocState* st = s.active_state();
  // The largest cloud cells are a quarter of the document's longer side, held to 16..512: 1000
  // pixels give 250, 40 give 16 and 4000 give 512. With no document the value is unused, as
  // `region_frame` returns an error.
  const float big = st != nullptr ? static_cast<float>(std::max(st->doc->width, st->doc->height)) : 0.0f;
  const float scale = std::clamp(big / 4.0f, 16.0f, 512.0f);
  const Rgba fg = s.tool.foreground, bg = s.tool.background;
  return region_frame(s, p.target, Difference ? "Difference Clouds" : "Clouds",
                      [&](Pixels& px, const std::vector<float>&, const Rect& r) {
                        std::size_t i = 0;
                        // The loops must run in the region's row order for `i` to match. Using
                        // document coordinates ties the pattern to the document, so moving the
                        // selection uncovers another part of the same clouds.
                        for (std::int32_t y = r.y0; y < r.y1; ++y)
                          for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
                            const float v = cloud_value(seed, scale, x, y);
                            for (int k = 0; k < 3; ++k) {
                              const float colour = fg[k] + (bg[k] - fg[k]) * v;
                              // Difference takes the distance to the cloud colour, so 0.2 against
                              // 0.9 gives 0.7. It leaves alpha alone, while plain clouds turn the
                              // pixel opaque.
                              px[i][k] = Difference ? std::abs(px[i][k] - colour) : colour;
                            }
                            if (!Difference) px[i][3] = 1.0f;
                          }
                      });
}

// Colours are weighted by coverage times alpha, so invisible pixels do not tint the mean; alpha is
// weighted by coverage alone. Two fully covered pixels, red 1 at alpha 1 and red 0 at alpha 0.5,
// give red 1 / 1.5 = 0.667 and alpha 1.5 / 2 = 0.75.
Result average(Session& s, const RegionParams& p) {
  return region_frame(s, p.target, "Average", [](Pixels& px, const std::vector<float>& cov, const Rect&) {
    double sr = 0, sg = 0, sb = 0, sw = 0, sc = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
      const float w = cov[i] * px[i][3];
      sr += w * px[i][0], sg += w * px[i][1], sb += w * px[i][2], sw += w, sc += cov[i];
    }
    // With nothing visible under the selection there is no mean colour; the pixels stay as they
    // are and the division by zero is avoided.
    if (!(sw > 0)) return;
    const std::array<float, 4> mean{static_cast<float>(sr / sw), static_cast<float>(sg / sw),
                                    static_cast<float>(sb / sw), static_cast<float>(sw / std::max(sc, 1e-9))};
    std::fill(px.begin(), px.end(), mean);
  });
}

// Rounds to the nearest of 256 levels, so 0.5 (127.5) goes to 128; values outside 0..1 fall into
// the end bins.
std::size_t bin_of(float v) { return static_cast<std::size_t>(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// One histogram and one table serve red, green and blue together. A pixel counts in full at any
// coverage above 0, and fully transparent pixels do not count.
Result equalize(Session& s, const RegionParams& p) {
  return region_frame(s, p.target, "Equalize", [](Pixels& px, const std::vector<float>& cov, const Rect&) {
    std::array<double, 256> hist{};
    for (std::size_t i = 0; i < px.size(); ++i)
      if (cov[i] > 0 && px[i][3] > 0)
        for (int k = 0; k < 3; ++k) hist[bin_of(px[i][k])] += 1;
    double total = 0;
    for (double h : hist) total += h;
    if (total == 0) return;
    // The count in the lowest occupied bin. The search cannot come back empty, because `total` is
    // not 0 here.
    const double m = *std::find_if(hist.begin(), hist.end(), [](double h) { return h > 0; });
    std::array<float, 256> lut;
    double sum = 0;
    for (std::size_t k = 0; k < 256; ++k) {
      sum += hist[k];
      // The lowest occupied bin maps to 0 and the highest to 1. Counts 3, 6 and 3 in three bins
      // give 0, (9 - 3) / (12 - 3) = 0.667 and 1. With a single occupied bin the divisor would be
      // 0, so the table leaves levels unchanged.
      lut[k] = total > m ? static_cast<float>(std::clamp((sum - m) / (total - m), 0.0, 1.0)) : k / 255.0f;
    }
    for (auto& v : px)
      for (int k = 0; k < 3; ++k) v[k] = lut[bin_of(v[k])];
  });
}

constexpr std::string_view kCloudsSummary = R"({"seed":u32=0})";

}  // namespace

// `scale` is the cell size of the coarsest octave in pixels and must not be 0.
float cloud_value(std::uint32_t seed, float scale, std::int32_t x, std::int32_t y) {
  float sum = 0, total = 0, f = 1.0f / scale, a = 1.0f;
  // Each octave has cells half as wide and counts half as much as the one before; `total` gathers
  // the weights so that the sum can be brought back to 0..1.
  for (std::uint32_t i = 0; i < 8; ++i, f *= 2.0f, a *= 0.5f) {
    // A separate seed per octave keeps the finer ones from repeating the coarse lattice at a
    // smaller size.
    const std::uint32_t s = seed + 7919u * i;
    const float fx = f * static_cast<float>(x), fy = f * static_cast<float>(y);
    // Floor rather than truncation keeps the cells even across zero: -0.25 lies in cell -1 at
    // 0.75.
    const float flx = std::floor(fx), fly = std::floor(fy);
    const std::int32_t ix = static_cast<std::int32_t>(flx), iy = static_cast<std::int32_t>(fly);
    const float tx = fx - flx, ty = fy - fly;
    // Smoothed weights with zero slope at both ends hide the cell edges: 0.25 becomes 0.156.
    const float sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const float n = lerp(lerp(lattice(s, ix, iy), lattice(s, ix + 1, iy), sx),
                         lerp(lattice(s, ix, iy + 1), lattice(s, ix + 1, iy + 1), sx), sy);
    sum += a * n;
    total += a;
  }
  // Averaged octaves crowd around 0.5, so the contrast is stretched about that point and clipped:
  // 0.6 gives 0.72, 0.25 gives 0.
  return std::clamp((sum / total - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
}

std::vector<CommandSpec> region_filter_rows() {
  using commands::command;
  using commands::with_summary;
  constexpr auto has_pixels = extra_cmds::has_pixels;
  // Shared by Average and both clouds; Equalize lists its own traits, without `kAimsAtMask`.
  constexpr Traits kFilter = kFadeable | kAimsAtMask | kFollowsChannelTarget;
  return {
      command<RegionParams, equalize>("image.adjustments.equalize", "Equalize", kAdjustmentsMenu, has_pixels,
                                      std::nullopt, true, kFadeable | kFollowsChannelTarget),
      command<RegionParams, average>("filter.blur.average", "Average", kBlurMenu, has_pixels, std::nullopt, true,
                                     kFilter),
      with_summary(command<CloudsParams, clouds<false>>("filter.render.clouds", "Clouds", kRenderMenu, has_pixels,
                                                        std::nullopt, true, kFilter),
                   kCloudsSummary),
      with_summary(command<CloudsParams, clouds<true>>("filter.render.differenceClouds", "Difference Clouds",
                                                       kRenderMenu, has_pixels, std::nullopt, true, kFilter),
                   kCloudsSummary),
  };
}

}  // namespace brevanto::extra_cmds
