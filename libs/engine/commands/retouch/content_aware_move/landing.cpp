/*
 * Blends a piece of content into its new surroundings and writes masked pixels into a target
 * surface. land builds the result in one buffer that starts as the destination: the inner part of
 * the shape is copied in with adapted levels, then the edge band is filled around it, and replace
 * writes the buffer under the mask. The order matters, because the fill must see the finished core
 * to join it to the surroundings. The small helpers derive the band width, colour limits and masks
 * from their arguments and share no state.
 */
#include "engine/commands/retouch/content_aware_move/landing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "base/assert.hpp"
#include "base/interrupt.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/healing.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds {

namespace {

using paint::retouch::Region;

// The lock counts for a layer's pixels alone, so a landing on a mask or channel ignores it. The
// layer is tested first because it may be absent.
bool landing_locked(const Document& doc, const content_aware_move::LandingTarget& t) {
  return t.layer && t.plane.kind == channel_cmds::Target::Kind::Pixels && doc.effective_locks(*t.layer).transparency;
}

// A negative side becomes 0, so it cannot turn into a huge unsigned size in the products.
std::size_t landing_side(std::int32_t v) { return static_cast<std::size_t>(std::max(v, 0)); }

}  // namespace

std::vector<float> patch::coverage(const Surface& surface, const Rect& r) {
  if (r.is_empty()) return {};
  const std::vector<float> px = surface.read_region(r);
  const std::size_t ch = std::max<std::size_t>(surface.channels(), 1);
  std::vector<float> out(px.size() / ch);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float v = px[i * ch];
    // The comparison is false for NaN and so yields 0; std::min alone would let NaN through. 1.5
    // becomes 1 and -0.2 becomes 0.
    out[i] = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
  }
  return out;
}

namespace content_aware_move {

// For structure 1, a side of 100 gives 30, a side of 20 gives 6 and is raised to 12, and a side of
// 1000 gives 300 and is cut to 128. The cap comes before the cast, so the value fits the integer
// type.
std::uint32_t band_width(std::uint8_t structure, std::int64_t smaller_side) {
  const double L = static_cast<double>(std::max<std::int64_t>(smaller_side, 0));
  double w = 6.0;
  if (structure <= 1)
    w = std::max(0.3 * L, 12.0);
  else if (structure == 2)
    w = std::max(0.18 * L, 9.0);
  // std::round rounds halves away from zero.
  return static_cast<std::uint32_t>(std::min(std::round(w), static_cast<double>(kMaxBand)));
}

// Colour 5 gives a gain from 0.835 to 1.25 and an offset limit of 0.2, for core and band alike.
// Colour 0 is split because the core must stay exact while the band still needs some freedom.
LevelLimits level_limits(std::uint8_t colour) {
  const float m = static_cast<float>(std::min<std::uint8_t>(colour, 10));
  if (m == 0.0f) return {{1.0f, 1.0f, 0.0f}, {0.9f, 1.1f, 0.04f}};
  const content_aware::ColorLimits l{1.0f - 0.033f * m, 1.0f + 0.05f * m, 0.04f * m};
  return {l, l};
}

content_aware::FillSettings fill_options(const content_aware::ColorLimits& limits) {
  content_aware::FillSettings f;
  f.angles = {};
  f.seed = kFillSeed;
  f.color = limits;
  f.scale = false;
  f.mirror = false;
  return f;
}

// A pixel with the slightest coverage counts as fully set, so the soft edge of a feathered
// selection belongs to the shape.
std::vector<std::uint8_t> mask(const Surface& selection, const Rect& r) {
  const std::vector<float> c = patch::coverage(selection, r);
  std::vector<std::uint8_t> out(c.size());
  for (std::size_t i = 0; i < c.size(); ++i) out[i] = c[i] > 0.0f ? 1 : 0;
  return out;
}

// With radius 1 the single row 1 1 1 1 0 becomes 1 1 1 0 0: the first pixel survives because its
// window is cut at the border, and the fourth falls because its window holds the unset fifth.
std::vector<std::uint8_t> erode(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                std::size_t radius) {
  BREVANTO_ASSERT(mask.size() == width * height, "erosion mask must cover the buffer");
  std::vector<std::uint8_t> out(mask.begin(), mask.end());
  if (radius == 0 || out.empty()) return out;
  const std::size_t stride = width + 1;
  // Entry (y, x) counts the set pixels above row y and left of column x. The extra zero row and
  // column let windows at the border be looked up without a special case.
  std::vector<std::uint32_t> sat(stride * (height + 1), 0);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint32_t row = 0;
    for (std::size_t x = 0; x < width; ++x) {
      row += mask[y * width + x] != 0 ? 1u : 0u;
      sat[(y + 1) * stride + x + 1] = sat[y * stride + x + 1] + row;
    }
  }
  for (std::size_t y = 0; y < height; ++y) {
    // The comparison avoids unsigned wrap-around near the top; the end is exclusive.
    const std::size_t y0 = y > radius ? y - radius : 0, y1 = std::min(height, y + radius + 1);
    for (std::size_t x = 0; x < width; ++x) {
      if (mask[y * width + x] == 0) continue;
      const std::size_t x0 = x > radius ? x - radius : 0, x1 = std::min(width, x + radius + 1);
      // Set pixels in the window from four table entries: the big corner, less the parts above and
      // to the left, plus the corner taken off twice.
      const std::uint64_t count = std::uint64_t{sat[y1 * stride + x1]} - sat[y0 * stride + x1] -
                                  sat[y1 * stride + x0] + sat[y0 * stride + x0];
      out[y * width + x] = count == std::uint64_t{(x1 - x0) * (y1 - y0)} ? 1 : 0;
    }
  }
  return out;
}

// The size checks come before the write, so a refused call leaves the surface unchanged. The
// returned rectangle is the region's, even if few mask bytes are set.
std::expected<Rect, EngineError> replace(Document& doc, const LandingTarget& target, const Region& region,
                                         std::span<const std::uint8_t> mask) {
  auto surface = channel_cmds::target_surface(doc, target.layer, target.plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  Surface& s = **surface;
  const bool lock = landing_locked(doc, target);
  const Rect& r = region.rect;
  const std::size_t n = landing_side(r.width()) * landing_side(r.height());
  const std::size_t ch = region.channels;
  if (ch != s.channels() || mask.size() != n || region.data.size() != n * ch)
    return std::unexpected(EngineError::failed("internal error: fill buffers disagree in size"));
  if (n == 0) return Rect{};
  // Starts from the target's own pixels, so writing the whole rectangle back keeps the values
  // outside the mask.
  std::vector<float> px = s.read_region(r);
  if (px.size() != n * ch) return std::unexpected(EngineError::failed("internal error: fill buffers disagree in size"));
  const bool keep_alpha = lock && s.format.alpha;
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i] == 0) continue;
    float* dst = px.data() + i * ch;
    const float* src = region.data.data() + i * ch;
    if (!keep_alpha) {
      std::copy_n(src, ch, dst);
    } else if (dst[ch - 1] > 0.0f) {
      // Alpha is the last channel and is left out. With the lock on, a target pixel of colour 0.2
      // and alpha 0.5 takes the new colour and keeps 0.5, while one of alpha 0 is skipped.
      std::copy_n(src, ch - 1, dst);
    }
  }
  s.write_region(r, px);
  return r;
}

std::expected<Rect, EngineError> land(Document& doc, const LandingTarget& target, const Rect& r,
                                      std::span<const std::uint8_t> mask, const Region& source, float span,
                                      std::span<const std::uint8_t> excluded, std::uint8_t structure,
                                      std::uint8_t colour, const JobCtx& ctx, std::string_view stage) {
  // 1, 2. The target and the destination pixels T over r.
  auto surface = channel_cmds::target_surface(doc, target.layer, target.plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  const PixelFormat format = (*surface)->format;
  const std::size_t w = landing_side(r.width()), h = landing_side(r.height()), n = w * h;
  const std::size_t ch = format.channels();
  if (mask.size() != n || excluded.size() != n || source.channels != ch || source.data.size() != n * ch)
    return std::unexpected(EngineError::failed("internal error: fill buffers disagree in size"));
  // The working buffer: first the destination, then core and band are laid over it.
  Region t;
  if (target.sample_all) {
    auto composite = composite_region(doc, std::nullopt, SampleLayer::All, r, format);
    if (!composite) return std::unexpected(std::move(composite.error()));
    t = std::move(*composite);
  } else {
    t = Region::read(**surface, r);
  }
  if (n == 0) return Rect{};
  // 3, 4. The band width from the mask's bounding box, and the core.
  std::size_t bx0 = w, by0 = h, bx1 = 0, by1 = 0;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x)
      if (mask[y * w + x] != 0) {
        bx0 = std::min(bx0, x);
        by0 = std::min(by0, y);
        bx1 = std::max(bx1, x + 1);
        by1 = std::max(by1, y + 1);
      }
  const std::int64_t smaller =
      bx1 > bx0 ? static_cast<std::int64_t>(std::min(bx1 - bx0, by1 - by0)) : std::int64_t{0};
  const std::uint32_t band = band_width(structure, smaller);
  // A shape 40 pixels high with a band of 12 keeps a core 16 high, away from the buffer's border.
  // One just 10 wide with a band of 6 has no core and is filled entirely.
  const std::vector<std::uint8_t> core = erode(w, h, mask, band);
  // 5.
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  // 6. The ring: outside the mask, within kRing pixels of it.
  std::vector<std::uint8_t> outside(n);
  for (std::size_t i = 0; i < n; ++i) outside[i] = mask[i] == 0 ? 1 : 0;
  // Erosion of the outside leaves the pixels with no mask pixel in their window. For a mask
  // starting at x 20, x 13 is still far, while x 14 to 19 form the ring.
  const std::vector<std::uint8_t> far = erode(w, h, outside, kRing);
  // 7. The levels of the core from the ring's samples.
  std::vector<float> from, to;
  // Both lists grow by the same pixel in step, so sample k of from is what the source has where to
  // shows the destination.
  for (std::size_t i = 0; i < n; ++i) {
    if (mask[i] != 0 || far[i] != 0) continue;
    from.insert(from.end(), source.data.begin() + static_cast<std::ptrdiff_t>(i * ch),
                source.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * ch));
    to.insert(to.end(), t.data.begin() + static_cast<std::ptrdiff_t>(i * ch),
              t.data.begin() + static_cast<std::ptrdiff_t>((i + 1) * ch));
  }
  const LevelLimits limits = level_limits(colour);
  const std::vector<std::pair<float, float>> levels = content_aware::level_transform(ch, from, to, limits.core);
  // 8. The core copied through the levels; alpha taken as it is.
  const std::size_t colours = format.alpha ? ch - 1 : ch;
  for (std::size_t i = 0; i < n; ++i) {
    if (core[i] == 0) continue;
    // Each level is a gain and an offset: a pair of 1.1 and 0.02 turns 0.5 into 0.57.
    for (std::size_t c = 0; c < ch; ++c) {
      const float v = source.data[i * ch + c];
      t.data[i * ch + c] = c < colours ? v * levels[c].first + levels[c].second : v;
    }
  }
  // 9.
  clamp_samples(format, t.data);
  // 10. The band re-synthesised from everything that is neither band nor excluded.
  std::vector<std::uint8_t> hole(n, 0), allowed(n, 0);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    hole[i] = mask[i] != 0 && core[i] == 0 ? 1 : 0;
    allowed[i] = excluded[i] == 0 ? 1 : 0;
    any = any || hole[i] != 0;
  }
  if (any) {
    const content_aware::FillSettings options = fill_options(limits.band);
    // Progress runs from 0 to span, which leaves the rest of the range to a caller with more work
    // to do.
    auto filled = ctx.stage(stage, 0.0f, span, [&](const InterruptCheck& stop, const ProgressSink& sink) {
      return content_aware::fill_with(w, h, ch, t.data, hole, allowed, options, Interrupt{stop, sink});
    });
    if (!filled) {
      // Cancellation is returned as its own error, so it is not reported as a failed fill.
      if (filled.error().kind == content_aware::FillError::Kind::Cancelled)
        return std::unexpected(EngineError::cancelled());
      return std::unexpected(EngineError::failed(filled.error().message()));
    }
    t.data.assign(filled->begin(), filled->end());
    // The fill's colour adaptation may carry samples past the format's range.
    clamp_samples(format, t.data);
  }
  // 11. Written under the whole mask.
  return replace(doc, target, t, mask);
}

}  // namespace content_aware_move
}  // namespace brevanto::retouch_cmds
