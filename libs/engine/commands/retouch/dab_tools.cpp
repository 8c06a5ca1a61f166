/*
 * Runs retouching strokes that alter pixels dab by dab. Parameters become a DabTool, which builds
 * an effect for the target's format; dab_cmd reads the pixels the stroke can reach into a working
 * region, rasterises dab coverage in batches and applies the effect in stroke order. Order matters
 * because a dab can see what earlier dabs left behind. At the end the region is mixed back through
 * selection, transparency lock and opacity. Tone strokes keep the first samples of touched pixels
 * in cells that the final mix reads too, which spares a second copy of the region.
 */
#include "engine/commands/retouch/dab_tools.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/session/session.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/rasterizer.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds {

namespace {

using paint::retouch::Footprint;
using paint::retouch::Region;

// Turns a percentage into a fraction held to 0.01..1: 0 gives 0.01 and 250 gives 1. NaN counts as
// 50 because clamp would let it through; the fallback, already a fraction, serves when there is no
// number.
float percent(const json::Value& v, float fallback) {
  if (auto n = number_or_none(v)) return static_cast<float>(std::clamp(std::isnan(*n) ? 50.0 : *n, 1.0, 100.0) / 100.0);
  return fallback;
}

// The fraction of a kernel's result a pixel takes: 1 - (1 - d)^p.
float amount_of(float d, float p) { return 1.0f - std::pow(1.0f - std::clamp(d, 0.0f, 1.0f), p); }

// An empty intersection comes back as the default Rect, so callers never handle one with crossed
// edges.
Rect meet(const Rect& a, const Rect& b) {
  const Rect r = Rect::intersect(a, b);
  return r.is_empty() ? Rect{} : r;
}

// Coverage is stored row by row over f.rect, and the pixel must lie inside it since nothing is
// checked here. In a rect at (10, 20) that is 5 wide, pixel (12, 21) is entry 1 * 5 + 2 = 7. The
// 64-bit arithmetic keeps the differences from overflowing.
float coverage_at(const Footprint& f, std::int32_t x, std::int32_t y) {
  return f.coverage[static_cast<std::size_t>((std::int64_t{y} - f.rect.y0) * f.rect.width() + (std::int64_t{x} - f.rect.x0))];
}

// Blends a blurred or sharpened patch into the region. The whole patch is computed before the
// first pixel is written, so within one dab no pixel is filtered from a neighbour this dab has
// already changed.
struct FocusEffect {
  bool has_alpha;
  std::size_t alpha;
  DabTool tool;
  float p;
  void operator()(Region& region, const Footprint& f) const {
    const Rect r = meet(region.rect, f.rect);
    if (r.is_empty()) return;
    const std::size_t C = region.channels;
    const auto rw = static_cast<std::size_t>(region.rect.width()), rh = static_cast<std::size_t>(region.rect.height());
    // The kernels address the region's buffer from its own corner, so the document rect is shifted
    // to local coordinates.
    const retouch::BufRect br{static_cast<std::size_t>(r.x0 - region.rect.x0), static_cast<std::size_t>(r.y0 - region.rect.y0),
                              static_cast<std::size_t>(r.x1 - region.rect.x0), static_cast<std::size_t>(r.y1 - region.rect.y0)};
    const std::optional<std::size_t> a = has_alpha ? std::optional<std::size_t>(alpha) : std::nullopt;
    const std::vector<float> filtered =
        tool.sharpen ? retouch::local_sharpen(region.data, rw, rh, C, a, br, 1.0f, tool.protect_detail)
                     : retouch::local_blur(region.data, rw, rh, C, a, br, tool.radius);
    // Counts pixels of r, which is the patch's layout, not the region's. It advances in the loop
    // header so that a skipped pixel still moves it on.
    std::size_t i = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x, ++i) {
        const float amount = amount_of(tool.strength * coverage_at(f, x, y), p);
        // Written as a negated test so that a NaN amount is skipped as well as zero.
        if (!(amount > 0.0f)) continue;
        float* px = region.pixel(x, y);
        const float* fp = filtered.data() + i * C;
        // Alpha is blended along with the colour channels here, unlike in the sponge and tone
        // effects.
        for (std::size_t c = 0; c < C; ++c) px[c] = px[c] + amount * (fp[c] - px[c]);
      }
  }
};

// Changes saturation in RGB and converts back to the target's mode. It works on the region's
// current samples, so overlapping dabs build on one another.
struct SpongeEffect {
  PixelFormat format;
  DabTool tool;
  float p;
  void operator()(Region& region, const Footprint& f) const {
    const Rect r = meet(region.rect, f.rect);
    const std::size_t C = region.channels;
    const std::size_t A = channels(format.mode);
    std::array<float, 5> out{};
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        // The factor 0.5 caps a dab: full coverage at p = 1 moves a pixel by half, and
        // tool.strength plays no part.
        const float amount = amount_of(0.5f * coverage_at(f, x, y), p);
        if (!(amount > 0.0f)) continue;
        float* px = region.pixel(x, y);
        const std::array<float, 4> rgba = to_rgba(format, std::span<const float>(px, C));
        const retouch::Rgb c = retouch::sponge({rgba[0], rgba[1], rgba[2]}, tool.saturate, tool.vibrance, amount);
        from_rgba_into(format, {c[0], c[1], c[2], rgba[3]}, out);
        // Alpha sits right after the colour channels, at index A, and is left out so the round
        // trip through RGBA cannot disturb it.
        for (std::size_t k = 0; k < C; ++k)
          if (!(format.alpha && k == A)) px[k] = out[k];
      }
  }
};

// The tone stroke's memory: per 64 x 64 cell, the accumulated coverage of every pixel (-1
// until the stroke first touches it), its samples at that moment and the toned colour of
// those samples, which depends on nothing else and so is worked out once per pixel.
struct ToneCell {
  std::vector<float> coverage;
  std::vector<float> start;
  // Three RGB floats per pixel whatever the target's mode, whereas start holds as many samples as
  // the region has channels.
  std::vector<float> toned;
};

// Each touched pixel is recomputed from its starting samples, not from its current ones, so
// repeated dabs approach the toned colour without going past it. Copies of the effect share the
// cells and so continue the same stroke.
struct ToneEffect {
  PixelFormat format;
  DabTool tool;
  std::shared_ptr<std::unordered_map<std::uint64_t, ToneCell>> cells;

  // The pixels of one cell inside `r`: each reads and writes only its own samples and its
  // own slots of the cell.
  void tone_cell(Region& region, const Footprint& f, const Rect& r, std::int32_t cx, std::int32_t cy,
                 ToneCell& cell) const {
    const std::size_t C = region.channels;
    const std::size_t A = channels(format.mode);
    // RGB samples are the colour itself: no conversion on the way in or out.
    const bool rgb = format.mode == ColorMode::Rgb;
    std::array<float, 5> out{};
    // The cell's far edge is worked out in 64 bits: for the last cell, cx = 33554431, it is 2^31,
    // one more than an int32 holds. The result fits again after the min with r.
    const std::int32_t x0 = std::max(r.x0, cx * 64), x1 = std::min<std::int64_t>(r.x1, std::int64_t{cx} * 64 + 64);
    const std::int32_t y0 = std::max(r.y0, cy * 64), y1 = std::min<std::int64_t>(r.y1, std::int64_t{cy} * 64 + 64);
    for (std::int32_t y = y0; y < y1; ++y) {
      const float* cov = f.coverage.data() + static_cast<std::size_t>((std::int64_t{y} - f.rect.y0) * f.rect.width() +
                                                                      (std::int64_t{x0} - f.rect.x0));
      float* px = region.pixel(x0, y);
      for (std::int32_t x = x0; x < x1; ++x, ++cov, px += C) {
        const float c = std::clamp(*cov, 0.0f, 1.0f);
        if (!(c > 0.0f)) continue;
        // The slot within the cell is never negative, even left of or above the origin: x = -1
        // lies in cell -1 and gives column -1 + 64 = 63.
        const std::size_t i = static_cast<std::size_t>((y - cy * 64) * 64 + (x - cx * 64));
        float* start = cell.start.data() + i * C;
        float* toned = cell.toned.data() + i * 3;
        float a = cell.coverage[i];
        // A negative value marks the first touch. The region still holds the pixel as read at this
        // point, so the samples must be saved before anything is written to px.
        if (a < 0.0f) {
          std::copy_n(px, C, start);
          a = 0.0f;
          const std::array<float, 4> s = to_rgba(format, std::span<const float>(start, C));
          const retouch::Rgb t = retouch::dodge_burn({s[0], s[1], s[2]}, tool.range, tool.burn, tool.protect_tones,
                                                     tool.exposure);
          std::copy_n(t.data(), 3, toned);
        }
        // Coverage accumulates like stacked layers: two dabs of 0.5 give 0.5 and then 0.75, and
        // the sum stays within 1.
        const float grown = a + c * (1.0f - a);
        // Once coverage is full, or the gain is too small for a float to hold, the pixel already
        // has its final value.
        if (!(grown > a)) continue;
        cell.coverage[i] = grown;
        if (rgb) {
          // Writing three samples leaves a possible alpha at index 3 alone.
          for (std::size_t k = 0; k < 3; ++k) px[k] = start[k] + grown * (toned[k] - start[k]);
          continue;
        }
        const std::array<float, 4> s = to_rgba(format, std::span<const float>(start, C));
        from_rgba_into(format,
                       {s[0] + grown * (toned[0] - s[0]), s[1] + grown * (toned[1] - s[1]),
                        s[2] + grown * (toned[2] - s[2]), s[3]},
                       out);
        for (std::size_t k = 0; k < C; ++k)
          if (!(format.alpha && k == A)) px[k] = out[k];
      }
    }
  }

  // Row y of `rect` as it was before the stroke, from `region` (the stroke's pixels, which
  // covers `rect`): a pixel the stroke touched takes the samples its cell kept, the others
  // are unchanged. Reads the cells only, so rows may be read side by side.
  void as_read(const Region& region, const Rect& rect, std::int32_t y, std::span<float> row) const {
    const std::size_t C = region.channels;
    // Starts from the working pixels, which are right wherever the stroke did not touch; the loop
    // below then puts the kept samples back. The row must hold the rect's width times C floats.
    std::copy_n(region.pixel(rect.x0, y), row.size(), row.data());
    // The shift rounds down for negative coordinates too, so y = -1 falls in cell -1, not 0. It
    // must match the cell numbering in operator().
    const std::int32_t cy = y >> 6;
    for (std::int32_t cx = rect.x0 >> 6; cx <= (rect.x1 - 1) >> 6; ++cx) {
      // Column in the high 32 bits, row in the low ones. The cast to unsigned 32 bits stops a
      // negative row from spreading its sign over the column.
      const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(cx)} << 32) | static_cast<std::uint32_t>(cy);
      // find is used because operator[] would insert missing cells, which parallel readers must
      // not do.
      const auto it = cells->find(key);
      if (it == cells->end()) continue;
      const ToneCell& cell = it->second;
      const std::int32_t x0 = std::max(rect.x0, cx * 64), x1 = std::min<std::int64_t>(rect.x1, std::int64_t{cx} * 64 + 64);
      for (std::int32_t x = x0; x < x1; ++x) {
        const std::size_t i = static_cast<std::size_t>((y - cy * 64) * 64 + (x - cx * 64));
        if (cell.coverage[i] >= 0.0f)
          std::copy_n(cell.start.data() + i * C, C, row.data() + static_cast<std::size_t>(x - rect.x0) * C);
      }
    }
  }

  // Splits the dab into 64 x 64 cells and tones them in parallel. The map is changed in the first
  // loop only, before the tasks start.
  void operator()(Region& region, const Footprint& f) const {
    const Rect r = meet(region.rect, f.rect);
    if (r.is_empty()) return;
    const std::size_t C = region.channels;
    // The cells under the dab are entered in the map here, one thread, so that the cells
    // can then be worked on side by side: no two share a pixel.
    struct Job {
      std::int32_t cx, cy;
      ToneCell* cell;
    };
    std::vector<Job> jobs;
    for (std::int32_t cy = r.y0 >> 6; cy <= (r.y1 - 1) >> 6; ++cy)
      for (std::int32_t cx = r.x0 >> 6; cx <= (r.x1 - 1) >> 6; ++cx) {
        const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(cx)} << 32) | static_cast<std::uint32_t>(cy);
        // Pointers to unordered_map elements survive rehashing, so jobs stay valid while later
        // cells are inserted.
        jobs.push_back({cx, cy, &(*cells)[key]});
      }
    parallel::for_each_index(jobs.size(), 2, [&](std::size_t j) {
      // A new cell's memory is filled by the task that works on it.
      ToneCell& cell = *jobs[j].cell;
      if (cell.coverage.empty()) {
        // 4096 is 64 * 64. With four channels a cell takes 4096 * (1 + 4 + 3) floats, 128 KiB, so
        // cells exist only where dabs have been.
        cell.coverage.assign(4096, -1.0f);
        cell.start.assign(4096 * C, 0.0f);
        cell.toned.assign(4096 * 3, 0.0f);
      }
      tone_cell(region, f, r, jobs[j].cx, jobs[j].cy, cell);
    });
  }
};

// The smudge's state sits behind a shared pointer, so copying the effect does not fork what it
// carries from dab to dab.
struct SmudgeEffect {
  std::shared_ptr<paint::retouch::Smudge> state;
  void operator()(Region& region, const Footprint& f) const { state->dab(region, f); }
};

}  // namespace

std::expected<DabTool, EngineError> DabTool::parse(const Session& s, std::string_view id, const json::Value& params,
                                                   float brush_size) {
  auto p = read_record<DabRecord>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  return parse(s, id, *p, brush_size);
}

// Picks the kind from the command id and fills in that kind's settings; the others keep their
// defaults. An unknown word for range or mode is an error, while a value that is not a string
// leaves the default.
std::expected<DabTool, EngineError> DabTool::parse(const Session& s, std::string_view id, const DabRecord& p,
                                                   float brush_size) {
  DabTool t;
  t.size = brush_size;
  if (id == "paint.blur" || id == "paint.sharpen") {
    t.kind = Kind::Focus;
    t.sharpen = id == "paint.sharpen";
    t.label = t.sharpen ? "Sharpen Tool" : "Blur Tool";
    t.strength = percent(p.strength, 0.5f);
    t.protect_detail = bool_or(p.protect_detail, true);
    // Size 20 gives 0.6, raised to 1; size 100 gives 3; size 200 gives 6, lowered to 4.
    t.radius = std::min(std::max(0.03f * brush_size, 1.0f), 4.0f);
    // std::max and std::min, with the arguments in this order, hand a NaN through, so it is caught
    // afterwards.
    if (std::isnan(t.radius)) t.radius = 1.0f;
  } else if (id == "paint.smudge") {
    t.kind = Kind::Smudge;
    t.label = "Smudge Tool";
    t.strength = percent(p.strength, 0.5f);
    if (bool_or(p.finger_painting, false)) t.finger_color = s.tool.foreground;
  } else if (id == "paint.dodge" || id == "paint.burn") {
    t.kind = Kind::Tone;
    t.burn = id == "paint.burn";
    t.label = t.burn ? "Burn Tool" : "Dodge Tool";
    t.exposure = percent(p.exposure, 0.5f);
    t.protect_tones = bool_or(p.protect_tones, true);
    if (const std::string* word = p.range.if_string()) {
      if (*word == "shadows") t.range = retouch::ToneRange::Shadows;
      else if (*word == "midtones") t.range = retouch::ToneRange::Midtones;
      else if (*word == "highlights") t.range = retouch::ToneRange::Highlights;
      else return std::unexpected(bad(id, "unknown range `" + *word + "` (shadows|midtones|highlights)"));
    }
  } else if (id == "paint.sponge") {
    t.kind = Kind::Sponge;
    t.label = "Sponge Tool";
    t.vibrance = bool_or(p.vibrance, true);
    if (const std::string* word = p.mode.if_string()) {
      if (*word == "saturate") t.saturate = true;
      else if (*word != "desaturate") return std::unexpected(bad(id, "unknown mode `" + *word + "` (desaturate|saturate)"));
    }
  } else {
    return std::unexpected(bad(id, "not a sequential-dab tool"));
  }
  // The flag is left false for the tone and sponge kinds even when it was given, and dab_cmd
  // relies on that for its tone shortcut.
  if (t.kind == Kind::Focus || t.kind == Kind::Smudge) t.sample_all_layers = bool_or(p.sample_all_layers, false);
  return t;
}

// A radius of 2 gives 7 pixels, and the 1..4 range gives 4 to 13. Other kinds get 0; reads() adds
// the smudge's window separately.
std::int32_t DabTool::pad() const {
  return kind == Kind::Focus ? static_cast<std::int32_t>(std::ceil(3.0f * radius)) + 1 : 0;
}

Rect DabTool::reads(const paint::Dab& dab, const Rect& box) const {
  const std::int32_t p = pad();
  Rect out{box.x0 - p, box.y0 - p, box.x1 + p, box.y1 + p};
  if (kind == Kind::Smudge) out = paint::retouch::grow(out, paint::retouch::pickup_window(dab, smudge_reach()));
  return out;
}

// Size 10 gives 5 + 2 = 7. The cap comes before the cast because converting a float too large for
// int32 is undefined; a size that is not finite gives 2.
std::int32_t DabTool::smudge_reach() const {
  const float reach = std::ceil(0.5f * size) + 2.0f;
  return std::isfinite(reach) ? static_cast<std::int32_t>(std::min(reach, 5002.0f)) : 2;
}

// Call this once per stroke, since tone cells and smudge state start out fresh here. The spacing
// is held to 0.01..1, with NaN as 0.01, and matters to the focus and sponge effects alone.
paint::retouch::DabEffect DabTool::effect(PixelFormat format, float spacing_fraction) const {
  const float p = std::isnan(spacing_fraction) ? 0.01f : std::clamp(spacing_fraction, 0.01f, 1.0f);
  const std::size_t A = channels(format.mode);
  switch (kind) {
    case Kind::Focus:
      return FocusEffect{format.alpha, A, *this, p};
    case Kind::Sponge:
      return SpongeEffect{format, *this, p};
    case Kind::Tone:
      return ToneEffect{format, *this, std::make_shared<std::unordered_map<std::uint64_t, ToneCell>>()};
    case Kind::Smudge:
      break;
  }
  auto state = std::make_shared<paint::retouch::Smudge>();
  state->has_alpha = format.alpha;
  state->alpha_index = A;
  if (finger_color) state->finger_color = from_rgba(format, *finger_color);
  state->strength = std::clamp(strength, 0.0f, 1.0f);
  // Must be the same reach that reads() uses, because dab_cmd sizes the working region from it.
  state->radius = smudge_reach();
  return SmudgeEffect{std::move(state)};
}

// Checks all parameters before commit_stroke is called, then does the pixel work in its callback.
// The tool is parsed after the brush because the blur radius and smudge reach depend on the brush
// size.
std::expected<json::Value, EngineError> dab_cmd(Session& s, const json::Value& params, std::string_view id) {
  auto p = read_record<DabRecord>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, id);
  if (!req) return std::unexpected(std::move(req.error()));
  auto tool = DabTool::parse(s, id, *p, req->stroke.brush.size);
  if (!tool) return std::unexpected(std::move(tool.error()));
  // Sampling all layers applies only when the stroke targets a layer's pixels; for other planes
  // the flag is ignored.
  const bool sample_all = tool->sample_all_layers && req->plane.kind == channel_cmds::Target::Kind::Pixels;
  auto damage = commit_stroke(s, tool->label, [&](Document& doc, const Document& before) -> std::expected<Rect, EngineError> {
    auto surface = channel_cmds::target_surface(doc, req->layer, req->plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    Surface& target = **surface;
    paint::retouch::DabEffect effect = tool->effect(target.format, req->stroke.brush.spacing);
    const std::vector<paint::Dab> dabs = paint::dabs(req->stroke);
    if (dabs.empty()) return Rect{};
    const paint::render::BrushContext context = paint::render::BrushContext::create(req->stroke.brush);
    const bool sampled = context.tip_mips != nullptr;
    Rect all{};
    for (const paint::Dab& d : dabs) all = paint::retouch::grow(all, paint::retouch::dab_rect(d, sampled));
    // Only the canvas grown by the brush's reach can change what the canvas shows.
    const Rect rect = meet(all, stroke_area(doc, req->stroke.brush));
    if (rect.is_empty()) return Rect{};
    if (auto refusal = refuse_huge(rect, id)) return std::unexpected(std::move(*refusal));
    // What the effect reads: the box grown by the focus kernels' reach, and the smudge's
    // pick-up window, which is wider than the box of a dab drawn at low pressure.
    Rect padded = rect;
    for (const paint::Dab& d : dabs) {
      const Rect box = meet(paint::retouch::dab_rect(d, sampled), rect);
      if (!box.is_empty()) padded = paint::retouch::grow(padded, tool->reads(d, box));
    }
    // Checked again because the margin can push an acceptable rect over the limit.
    if (auto refusal = refuse_huge(padded, id)) return std::unexpected(std::move(*refusal));
    // A tone stroke keeps the first samples of every pixel it touches and leaves the rest
    // as read, so it works on one region and the pixels as read come back from its cells.
    ToneEffect* tone = effect.target<ToneEffect>();
    const bool tone_only = tone != nullptr && !sample_all && padded == rect;
    // Otherwise base keeps the untouched pixels for the final mix while work is changed.
    const Region base = tone_only ? Region{} : Region::read(target, padded);
    Region work = tone_only ? Region::read(target, padded) : base;
    std::optional<Region> composite;
    // A dab's coverage does not depend on the pixels, so a batch of dabs is rasterised side
    // by side ahead of their effects, which then run one dab after another in stroke order.
    // A batch holds at most kBatchDabs dabs and kBatchSamples coverage values (one dab
    // whatever its size).
    static constexpr std::size_t kBatchDabs = 16;
    static constexpr std::uint64_t kBatchSamples = std::uint64_t{1} << 22;
    std::vector<Footprint> batch(std::min(kBatchDabs, dabs.size()));
    std::size_t next = 0;
    while (next < dabs.size()) {
      std::size_t used = 0;
      std::uint64_t samples = 0;
      // A dab that would overflow the batch is not consumed and opens the next one. With 1000 x
      // 1000 boxes four fit, 4,000,000 values, and a fifth would pass 4,194,304. The used > 0 test
      // admits an oversized dab alone, so the outer loop always advances.
      for (; next < dabs.size() && used < batch.size(); ++next) {
        // Clipped to padded, not rect, so margin pixels that later dabs may read are retouched
        // too, though only rect is mixed back.
        const Rect box = meet(paint::retouch::dab_rect(dabs[next], sampled), padded);
        if (box.is_empty()) continue;
        const std::uint64_t area = static_cast<std::uint64_t>(box.width()) * static_cast<std::uint64_t>(box.height());
        if (used > 0 && samples + area > kBatchSamples) break;
        samples += area;
        Footprint& f = batch[used++];
        f.dab = dabs[next];
        f.index = next;
        f.rect = box;
      }
      parallel::for_each_index(used, 1, [&](std::size_t j) {
        paint::render::rasterize_into(context, batch[j].dab, false, batch[j].rect, batch[j].coverage, nullptr);
      });
      for (std::size_t j = 0; j < used; ++j) {
        const Footprint& f = batch[j];
        const Rect& box = f.rect;
        if (!sample_all) {
          effect(work, f);
          continue;
        }
        // Built once, from the document before the stroke, and then kept: later dabs work on what
        // earlier ones made of it.
        if (!composite) {
          auto c = composite_region(before, req->layer, SampleLayer::All, padded, target.format);
          if (!c) return std::unexpected(std::move(c.error()));
          composite = std::move(*c);
        }
        effect(*composite, f);
        const std::size_t C = work.channels;
        for (std::int32_t y = box.y0; y < box.y1; ++y)
          for (std::int32_t x = box.x0; x < box.x1; ++x)
            if (coverage_at(f, x, y) > 0.0f) std::copy_n(composite->pixel(x, y), C, work.pixel(x, y));
      }
    }
    const Surface* mask = doc.selection ? &*doc.selection : nullptr;
    if (tone_only)
      paint::retouch::mix_back_rows(target, work, rect, mask, transparency_locked(doc, *req), req->stroke.brush.opacity,
                                    [&](std::int32_t y, std::span<float> row) { tone->as_read(work, rect, y, row); });
    else
      paint::retouch::mix_back_in_place(target, base, work, rect, mask, transparency_locked(doc, *req),
                                        req->stroke.brush.opacity);
    return rect;
  });
  if (!damage) return std::unexpected(std::move(damage.error()));
  return json::Value(json::Object{{"damage", damage_json(*damage)}});
}

}  // namespace brevanto::retouch_cmds
