/*
 * Paints with the healing brush: texture comes from a clone source and is fitted to the tones
 * around the stroke. healing_brush parses the request, resolves the source mapping and, inside
 * commit_stroke, gathers stroke coverage, source sample and destination over one padded rect.
 * heal_region solves for the covered pixels and clamp_samples brings the result back into the
 * format's range. The healed pixels are then applied through the coverage, so the solve works on a
 * yes-or-no mask while soft edges come from the final blend.
 */
#include "engine/commands/retouch/healing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "algo/inpaint/membrane.hpp"
#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/clone_stamp.hpp"
#include "engine/commands/retouch/retouch_handlers.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds {

namespace {

namespace cs = presets::clone_source;
using paint::retouch::Region;

constexpr std::string_view kHeal = "paint.healingBrush";

}  // namespace

// Works in place on interleaved pixels with alpha last. Float colour is only floored at 0, so
// values above 1 survive, while alpha and the samples of other formats are held to 0..1.
void clamp_samples(const PixelFormat& format, std::span<float> samples) {
  const std::size_t channels = format.channels();
  if (channels == 0) return;
  // Counts complete pixels only: 10 samples in 4 channels give 8, and the trailing 2 are left
  // alone.
  const std::size_t whole = samples.size() / channels * channels;
  const bool floating = format.sample == SampleType::F32;
  for (std::size_t i = 0; i < whole; ++i) {
    float& v = samples[i];
    const bool alpha = format.alpha && i % channels == channels - 1;
    if (!floating || alpha) {
      // NaN is held at 0 like any sample below the range.
      v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    } else if (std::isnan(v) || v < 0.0f) {
      v = 0.0f;
    }
  }
}

// Returns dst with the part around the mask replaced by the solved pixels. Sample and destination
// must share rect and channel count, and the mask needs one byte per pixel, any nonzero value
// meaning healed.
Region heal_region(const PixelFormat& format, const Region& sample, const Region& dst,
                   std::span<const std::uint8_t> mask) {
  const Rect& r = dst.rect;
  const std::int64_t w = std::max<std::int64_t>(r.width(), 0), h = std::max<std::int64_t>(r.height(), 0);
  BREVANTO_ASSERT(static_cast<std::int64_t>(mask.size()) == w * h, "healing mask must cover the destination");
  BREVANTO_ASSERT(sample.rect == r && sample.channels == dst.channels, "healing sample must match the destination");
  // Starts as an inverted box, so an empty mask leaves bx1 <= bx0 and dst is returned unchanged.
  std::int64_t bx0 = w, by0 = h, bx1 = 0, by1 = 0;
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x)
      if (mask[static_cast<std::size_t>(y * w + x)] != 0) {
        bx0 = std::min(bx0, x);
        by0 = std::min(by0, y);
        bx1 = std::max(bx1, x + 1);
        by1 = std::max(by1, y + 1);
      }
  Region out = dst;
  if (bx1 <= bx0) return out;
  // One more pixel on each side gives the solve known neighbours to match, as far as the region
  // reaches. Masked columns 2 to 4 of 10 give the span 2..5, which grows to 1..6. Solving this box
  // instead of the full rect saves work.
  bx0 = std::max<std::int64_t>(bx0 - 1, 0);
  by0 = std::max<std::int64_t>(by0 - 1, 0);
  bx1 = std::min(bx1 + 1, w);
  by1 = std::min(by1 + 1, h);
  const Rect box{static_cast<std::int32_t>(r.x0 + bx0), static_cast<std::int32_t>(r.y0 + by0),
                 static_cast<std::int32_t>(r.x0 + bx1), static_cast<std::int32_t>(r.y0 + by1)};
  const Region src = sample.crop(box), around = dst.crop(box);
  const std::size_t bw = static_cast<std::size_t>(bx1 - bx0), bh = static_cast<std::size_t>(by1 - by0);
  std::vector<std::uint8_t> sub(bw * bh);
  for (std::size_t y = 0; y < bh; ++y)
    for (std::size_t x = 0; x < bw; ++x)
      sub[y * bw + x] = mask[static_cast<std::size_t>((by0 + static_cast<std::int64_t>(y)) * w + bx0 +
                                                      static_cast<std::int64_t>(x))] != 0
                            ? 1
                            : 0;
  std::vector<float> solved = poisson::seamless_clone(bw, bh, dst.channels, src.data, around.data, sub);
  // A gradient solve can overshoot the range of its inputs, so it is clamped before being copied
  // into the region.
  clamp_samples(format, solved);
  const std::size_t row = bw * dst.channels;
  for (std::size_t y = 0; y < bh; ++y)
    std::copy_n(solved.data() + y * row, row, out.pixel(box.x0, box.y0 + static_cast<std::int32_t>(y)));
  return out;
}

// All choices are validated before the document is touched. The stroke must have at least one
// point, since its first one fixes the source mapping.
std::expected<json::Value, EngineError> healing_brush(Session& s, const json::Value& params) {
  auto p = read_record<CloneRecord>(params, kHeal);
  if (!p) return std::unexpected(std::move(p.error()));
  auto req = parse_brush(s, *p, kHeal);
  if (!req) return std::unexpected(std::move(req.error()));
  auto choice = sample_layer_of(p->sample_layer, kHeal);
  if (!choice) return std::unexpected(std::move(choice.error()));
  auto mode = blend_of(p->mode, kHeal);
  if (!mode) return std::unexpected(std::move(mode.error()));
  const bool aligned = bool_or(p->aligned, true);
  const paint::StrokePoint first = req->stroke.points.front();
  auto resolved = cs::resolve(s, params.is_object() ? params : json::Value(json::Object{}), kHeal, first.x, first.y);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  const cs::Mapping mapping = resolved->first;
  // An aligned stroke from the stored source pairs it with its first point, as the Clone
  // Stamp does.
  if (resolved->second) {
    PresetState& ps = presets::state_of(s);
    // The slot index is capped at the last slot so a too large active index cannot run past the
    // array.
    ps.clone_sources[std::min(ps.active_clone_source, cs::kSlots - 1)].anchor = *resolved->second;
  }
  auto damage = commit_stroke(s, "Healing Brush", [&](Document& doc, const Document& before) -> std::expected<Rect, EngineError> {
    auto surface = channel_cmds::target_surface(doc, req->layer, req->plane);
    if (!surface) return std::unexpected(std::move(surface.error()));
    const Surface& target = **surface;
    auto cov = clipped_coverage(req->stroke, doc, kHeal);
    if (!cov) return std::unexpected(std::move(cov.error()));
    if (cov->rect.is_empty()) return Rect{};
    // The footprint with a ring of 2 untouched pixels, the coverage copied in at (2, 2).
    const Rect& f = cov->rect;
    // A footprint spanning 10..20 becomes 8..22. The ring supplies the unmasked border heal_region
    // needs; clamp_i32 keeps it valid at the ends of the coordinate range.
    const Rect padded{clamp_i32(std::int64_t{f.x0} - 2), clamp_i32(std::int64_t{f.y0} - 2),
                      clamp_i32(std::int64_t{f.x1} + 2), clamp_i32(std::int64_t{f.y1} + 2)};
    if (auto huge = refuse_huge(padded, kHeal)) return std::unexpected(std::move(*huge));
    const std::int64_t pw = padded.width(), ph = padded.height(), fw = f.width(), fh = f.height();
    // Normally 2, but smaller where the clamp cut the ring short, so the offset is measured and
    // not assumed.
    const std::int64_t ox = std::int64_t{f.x0} - padded.x0, oy = std::int64_t{f.y0} - padded.y0;
    std::vector<float> coverage(static_cast<std::size_t>(pw * ph), 0.0f);
    std::vector<std::uint8_t> mask(coverage.size(), 0);
    for (std::int64_t y = 0; y < fh; ++y)
      for (std::int64_t x = 0; x < fw; ++x) {
        const float c = cov->coverage[static_cast<std::size_t>(y * fw + x)];
        const std::size_t i = static_cast<std::size_t>((y + oy) * pw + x + ox);
        coverage[i] = c;
        // The slightest coverage marks a pixel for the solve; how strongly it shows is decided
        // later by the coverage value.
        mask[i] = c > 0.0f ? 1 : 0;
      }
    // Sampled from the document before the stroke, over the same padded rect and for the same
    // target as dst, as heal_region's assertions require.
    auto sample = clone_sample(before, req->layer, target, *choice, padded, mapping, kHeal);
    if (!sample) return std::unexpected(std::move(sample.error()));
    Region dst;
    // The surroundings to match come from the same layer choice as the sample: the target itself
    // for Current, otherwise a composite in the target's format.
    if (*choice == SampleLayer::Current) {
      dst = Region::read(target, padded);
    } else {
      auto composite = composite_region(before, req->layer, *choice, padded, target.format);
      if (!composite) return std::unexpected(std::move(composite.error()));
      dst = std::move(*composite);
    }
    const Region healed = heal_region(target.format, *sample, dst, mask);
    // Gets coverage, not mask, so partly covered pixels mix healed and existing colour. Ring
    // pixels have coverage 0.
    return paint::retouch::apply_coverage(**surface, padded, coverage, doc.selection ? &*doc.selection : nullptr,
                                          transparency_locked(doc, *req), healed, *mode, req->stroke.brush.opacity);
  });
  if (!damage) return std::unexpected(std::move(damage.error()));
  const auto [dx, dy] = rounded_offset(mapping);
  return clone_result(*damage, dx, dy, aligned, p->source, first);
}

}  // namespace brevanto::retouch_cmds
