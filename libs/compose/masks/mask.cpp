#include "compose/masks/mask.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <tbb/task_arena.h>

#include "base/cache.hpp"
#include "base/fnv1a.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/layer.hpp"
#include "vector/shape_render.hpp"

namespace brevanto::masks {

namespace {

// Buffers above this many samples are blurred on several threads, in tasks of about this
// many samples or more.
constexpr std::size_t kThreadedSamples = 65'535;
constexpr std::size_t kBlock = 32;
// The far value is read this many pixels left of and above the requested rectangle.
constexpr std::int64_t kFarOffset = 1'000'000;

std::atomic<bool> g_fail_blur_allocations{false};

// A float buffer that reports a failed allocation instead of throwing.
std::unique_ptr<float[]> try_floats(std::size_t n) {
  if (g_fail_blur_allocations.load(std::memory_order_relaxed)) return nullptr;
  return std::unique_ptr<float[]>(new (std::nothrow) float[n == 0 ? 1 : n]);
}

std::int32_t sat_offset(std::int32_t v, std::int64_t d) {
  return clamp_i32(std::int64_t{v} + d);
}

// A feather as the blur reads it: 0..1000, non-finite values as 0.
float clamp_feather(float f) {
  if (!std::isfinite(f)) return 0.0f;
  return std::clamp(f, 0.0f, 1000.0f);
}

Rect outset(const Rect& r, std::int64_t g) {
  return Rect{sat_offset(r.x0, -g), sat_offset(r.y0, -g), sat_offset(r.x1, g), sat_offset(r.y1, g)};
}

// How far a blur of sigma can carry a value: ceil(3 sigma) + 2 pixels.
std::int64_t blur_reach(float sigma) {
  return static_cast<std::int64_t>(std::ceil(3.0f * sigma)) + 2;
}

// ---- Cache key ------------------------------------------------------------------------

class KeyWriter {
 public:
  void u8(std::uint8_t v) { h_.update(std::span<const std::uint8_t>(&v, 1)); }
  void u32(std::uint32_t v) { h_.update_u32_le(v); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  void point(const Point& p) {
    f64(p.x);
    f64(p.y);
  }
  std::uint64_t value() const { return h_.value(); }

 private:
  fnv1a::Hasher64 h_;
};

// Every field of the vector mask and every knot, by their bits, each list led by its
// length, so equal masks give equal bytes and different structures cannot run together.
void write_vector_mask(KeyWriter& k, const Shared<VectorMask>& vm) {
  if (!vm) {
    k.u8(0);
  } else {
    k.u8(1);
    k.u8(vm->enabled);
    k.u8(vm->linked);
    k.f32(vm->density);
    k.f32(vm->feather);
    const Path& p = vm->path;
    k.u8(static_cast<std::uint8_t>(p.fill_rule));
    k.u8(p.inverted);
    k.u64(p.subpaths.size());
    for (const Subpath& s : p.subpaths) {
      k.u8(s.closed);
      k.u8(static_cast<std::uint8_t>(s.op));
      k.u64(s.knots.size());
      for (const Knot& n : s.knots) {
        k.point(n.anchor);
        k.point(n.in_ctrl);
        k.point(n.out_ctrl);
        k.u8(n.smooth);
      }
    }
  }
  k.u8(0xFF);
}

std::uint64_t cache_key(const Layer& layer, const Rect& rect, SampleType samples) {
  KeyWriter k;
  k.u64(layer.id.value);
  k.u8(static_cast<std::uint8_t>(samples));
  k.i32(rect.x0);
  k.i32(rect.y0);
  k.i32(rect.x1);
  k.i32(rect.y1);
  write_vector_mask(k, layer.vector_mask);
  if (layer.mask) {
    const LayerMask& m = *layer.mask;
    k.u8(m.enabled);
    k.f32(m.density);
    k.f32(m.feather);
    const std::vector<float> d = m.surface.default_pixel();
    k.u64(d.size());
    for (float v : d) k.f32(v);
    k.u8(0xFF);
    for (const auto& [coord, tile] : m.surface.tiles) {
      k.i32(coord.x);
      k.i32(coord.y);
      k.u64(reinterpret_cast<std::uintptr_t>(tile.get()));
    }
  }
  return k.value();
}

// ---- Blur -----------------------------------------------------------------------------

// Three box passes over one line of n samples, in place; `in` holds n samples of scratch.
void mask_box_line(float* line, float* in, std::size_t n, std::size_t r) {
  const auto last = static_cast<std::int64_t>(n) - 1;
  const auto ri = static_cast<std::int64_t>(r);
  const auto at = [&](std::int64_t j) { return in[std::clamp<std::int64_t>(j, 0, last)]; };
  const float div = static_cast<float>(2 * r + 1);
  for (int pass = 0; pass < 3; ++pass) {
    std::memcpy(in, line, n * sizeof(float));
    float s = 0.0f;
    for (std::int64_t j = -ri; j <= ri - 1; ++j) s += at(j);
    s += in[std::min(r, n - 1)];
    for (std::int64_t k = 0; k <= last; ++k) {
      line[k] = s / div;
      s += at(k + ri + 1);
      s -= at(k - ri);
    }
  }
}

void transpose(const float* src, float* dst, std::size_t w, std::size_t h) {
  for (std::size_t by = 0; by < h; by += kBlock)
    for (std::size_t bx = 0; bx < w; bx += kBlock)
      for (std::size_t y = by; y < std::min(by + kBlock, h); ++y)
        for (std::size_t x = bx; x < std::min(bx + kBlock, w); ++x) dst[x * h + y] = src[y * w + x];
}

// ---- Cache ---------------------------------------------------------------------------------

// A combined mask with a copy of the layer mask's surface the key was computed from: the
// copy keeps the tiles whose identities are part of the key alive while the entry exists.
struct MaskEntry {
  Surface surface;
  std::optional<Surface> source;
};
using MaskPtr = std::shared_ptr<const MaskEntry>;  // null: no mask could be built

// Least recently used first out. An entry larger than the whole budget is not kept;
// otherwise the oldest go until the new one fits both the entry count and the bytes.
struct MaskEvictionPolicy : KeepAll {
  void hit(auto& l, const std::uint64_t& key) { l.to_back(key); }
  bool store(auto& l, const std::uint64_t&, std::uint64_t n) {
    if (n > kMaxBytes) return false;
    while (l.entries() > 0 && (l.entries() > kMaxEntries - 1 || l.bytes() > kMaxBytes - n))
      l.evict(*l.oldest());
    return true;
  }
};

using MaskCache = KeyedCache<std::uint64_t, MaskPtr, MaskEvictionPolicy>;

MaskCache& mask_cache() {
  static MaskCache c("feathered masks");
  return c;
}

}  // namespace

void detail::fail_blur_allocations(bool on) {
  g_fail_blur_allocations.store(on, std::memory_order_relaxed);
}

std::uint64_t surface_bytes(const Surface& s) {
  std::uint64_t n = s.default_.size();
  for (std::size_t i = 0; i < s.tiles.size(); ++i) n = sat_add_u64(n, s.tiles.tile_bytes());
  return n;
}

std::size_t box_radius(float sigma) {
  if (!(sigma > 0.0f)) return 0;
  const float b = std::floor(std::sqrt(12.0f * (sigma * sigma) / 3.0f + 1.0f));
  return static_cast<std::size_t>(b) / 2;
}

bool blur_rows_chunk(float* values, std::size_t length, std::size_t width, std::size_t radius) {
  if (length == 0 || width == 0) return true;
  const std::unique_ptr<float[]> in = try_floats(width);
  if (!in) return false;
  for (std::size_t start = 0; start + width <= length; start += width)
    mask_box_line(values + start, in.get(), width, radius);
  return true;
}

bool blur_rows(float* values, std::size_t length, std::size_t width, std::size_t radius) {
  if (length == 0 || width == 0) return true;
  if (length <= kThreadedSamples) return blur_rows_chunk(values, length, width, radius);
  // Rows are blurred independently, so the split into tasks does not change the result.
  const std::size_t rows = length / width;
  std::atomic<bool> ok{true};
  parallel::for_ranges(rows, std::max<std::size_t>(1, kThreadedSamples / width),
                       [&](std::size_t first, std::size_t last) {
                         if (!blur_rows_chunk(values + first * width, (last - first) * width,
                                              width, radius))
                           ok.store(false, std::memory_order_relaxed);
                       });
  return ok.load(std::memory_order_relaxed);
}

bool gaussian_sequential(float* values, std::size_t length, std::size_t width,
                         std::size_t height, std::size_t radius) {
  if (length != width * height || width == 0 || height == 0 || radius == 0) return true;
  const std::size_t n = std::max(width, height);
  const std::unique_ptr<float[]> line = try_floats(n);
  const std::unique_ptr<float[]> in = try_floats(n);
  if (!line || !in) return false;
  for (std::size_t y = 0; y < height; ++y) mask_box_line(values + y * width, in.get(), width, radius);
  for (std::size_t x = 0; x < width; ++x) {
    for (std::size_t y = 0; y < height; ++y) line[y] = values[y * width + x];
    mask_box_line(line.get(), in.get(), height, radius);
    for (std::size_t y = 0; y < height; ++y) values[y * width + x] = line[y];
  }
  return true;
}

bool gaussian(float* values, std::size_t length, std::size_t width, std::size_t height,
              float sigma) {
  if (width == 0 || height == 0) return true;
  const std::optional<std::size_t> area = checked_mul(width, height);
  if (!area || length != *area || !(sigma > 0.0f)) return true;
  const std::size_t r = box_radius(sigma);
  if (r == 0) return true;
  const std::unique_ptr<float[]> scratch = try_floats(length);
  if (!scratch) return gaussian_sequential(values, length, width, height, r);
  bool ok = blur_rows(values, length, width, r);
  transpose(values, scratch.get(), width, height);
  ok = blur_rows(scratch.get(), length, height, r) && ok;
  transpose(scratch.get(), values, height, width);
  return ok;
}

std::optional<Surface> finish_mask(const Layer& layer, const Rect& rect, bool& complete,
                                   SampleType samples) {
  complete = true;
  const VectorMask* vm = layer.vector_mask && layer.vector_mask->enabled ? &*layer.vector_mask : nullptr;
  const LayerMask* pm = layer.mask && layer.mask->enabled ? &*layer.mask : nullptr;
  const float y_sigma = vm ? clamp_feather(vm->feather) : 0.0f;
  const float z_sigma = pm ? clamp_feather(pm->feather) : 0.0f;

  std::optional<CompiledVectorMask> compiled;
  if (vm) compiled = CompiledVectorMask::create(*vm);

  // The coverage far from the path, density applied: what a normal path leaves outside
  // its shape, or what an inverted one covers.
  float f = 1.0f;
  if (compiled) {
    const std::int32_t fx = sat_offset(rect.x0, -kFarOffset);
    const std::int32_t fy = sat_offset(rect.y0, -kFarOffset);
    f = compiled->render_sequential(Rect{fx, fy, sat_offset(fx, 1), sat_offset(fy, 1)})[0];
  }
  float b = f;
  if (pm) {
    // The pixel mask's far value, with density applied as LayerMask::values_into does.
    float m0 = pm->surface.default_pixel().at(0);
    if (pm->density < 1.0f) m0 = 1.0f - pm->density * (1.0f - m0);
    b = f * m0;
  }

  Rect vr{0, 0, 0, 0};
  if (vm) {
    if (const auto cb = vm->path.control_bounds()) {
      const Rect box{sat_offset(sat_i32(std::floor(cb->x0)), -2), sat_offset(sat_i32(std::floor(cb->y0)), -2),
                     sat_offset(sat_i32(std::ceil(cb->x1)), 2), sat_offset(sat_i32(std::ceil(cb->y1)), 2)};
      if (!box.is_empty()) vr = outset(box, blur_reach(y_sigma));
    }
  }
  Rect mr{0, 0, 0, 0};
  if (pm && f > 0.0f) {
    const Rect cb = pm->surface.content_bounds();
    if (!cb.is_empty()) mr = outset(cb, blur_reach(z_sigma));
  }
  const Rect region = Rect::intersect(Rect::union_(vr, mr), rect);

  Surface result = Surface::with_default(PixelFormat{ColorMode::Grayscale, samples, false},
                                         std::span<const float>(&b, 1));
  if (!region.is_empty()) {
    const auto w = static_cast<std::size_t>(region.width());
    const auto h = static_cast<std::size_t>(region.height());
    const std::optional<std::size_t> n = checked_mul(w, h);
    if (!n) return std::nullopt;
    std::vector<float> coverage = compiled ? compiled->render_sequential(region) : std::vector<float>(*n, 1.0f);
    complete = gaussian(coverage.data(), coverage.size(), w, h, y_sigma) && complete;
    if (pm) {
      std::vector<float> m;
      pm->values_into(region, m);
      complete = gaussian(m.data(), m.size(), w, h, z_sigma) && complete;
      const std::size_t common = std::min(coverage.size(), m.size());
      for (std::size_t i = 0; i < common; ++i) coverage[i] = coverage[i] * m[i];
    }
    if (!result.try_write_region(region, coverage)) return std::nullopt;
  }
  return result;
}

namespace {

// The cached mask of finish_mask with the given stored sample type.
std::optional<Surface> cached_mask(const Layer& layer, const Rect& rect, SampleType samples) {
  const MaskPtr m = mask_cache().get(cache_key(layer, rect, samples), [&]() -> Computed<MaskPtr> {
    bool complete = true;
    std::optional<Surface> result;
    try {
      result = finish_mask(layer, rect, complete, samples);
    } catch (...) {
      // No memory for the computation: the waiters get no mask rather than a hang.
      result.reset();
    }
    if (!result) return {nullptr, 0, false};
    std::optional<Surface> source;
    if (layer.mask) source = layer.mask->surface;
    const std::uint64_t n =
        sat_add_u64(surface_bytes(*result), source ? surface_bytes(*source) : 0);
    // A mask whose blur had to be left out is not what these inputs ask for: it serves
    // the requests waiting now but is not kept, so a later request tries again.
    return {std::make_shared<const MaskEntry>(MaskEntry{std::move(*result), std::move(source)}), n,
            complete};
  });
  if (!m) return std::nullopt;
  return m->surface;
}

}  // namespace

std::optional<Surface> combined_mask(const Layer& layer, const Rect& rect) {
  const bool vector_part = layer.vector_mask && layer.vector_mask->enabled;
  const bool pixel_part = layer.mask && layer.mask->enabled;
  if (!vector_part && !(pixel_part && clamp_feather(layer.mask->feather) > 0.0f)) return std::nullopt;
  return cached_mask(layer, rect, SampleType::U16);
}

std::optional<Surface> applied_mask(const Layer& layer, const Rect& rect) {
  const bool vector_part = layer.vector_mask && layer.vector_mask->enabled;
  const bool pixel_part = layer.mask && layer.mask->enabled;
  const bool feathered = (vector_part && clamp_feather(layer.vector_mask->feather) > 0.0f) ||
                         (pixel_part && clamp_feather(layer.mask->feather) > 0.0f);
  if (feathered || !vector_part) return combined_mask(layer, rect);
  return cached_mask(layer, rect, SampleType::F32);
}

std::uint64_t cache_bytes() { return mask_cache().bytes(); }

std::uint64_t purge_cache() { return mask_cache().purge(); }

std::size_t cache_computing() { return mask_cache().computing(); }

// ---- Mask values ----------------------------------------------------------------------

namespace {

bool feather_active(float f) { return clamp_feather(f) > 0.0f; }

}  // namespace
}  // namespace brevanto::masks

namespace brevanto {
// A vector mask compiled at most once; `source` is the mask it was compiled from. A
// record's address can be reused within a render by a temporary layer (the masks that
// hide a layer's effects are applied through one), so a cell serves only the mask it
// was compiled from.
struct VectorMaskCell {
  std::once_flag once;
  VectorMask source;
  std::optional<CompiledVectorMask> compiled;
};
}  // namespace brevanto

namespace brevanto::masks {
namespace {

std::shared_ptr<VectorMaskCell> vector_mask_cell(const Ctx& ctx, const VectorMask& mask) {
  return ctx.vector_masks.cell(
      &mask, [&](const VectorMaskCell& c) { return c.source == mask; },
      [&] {
        auto cell = std::make_shared<VectorMaskCell>();
        cell->source = mask;
        return cell;
      });
}

}  // namespace

std::vector<float> render_vector_mask_values(const Ctx& ctx, const VectorMask& mask,
                                             const Rect& rect) {
  const std::shared_ptr<VectorMaskCell> cell = vector_mask_cell(ctx, mask);
  std::call_once(cell->once, [&] { cell->compiled = CompiledVectorMask::create(cell->source); });
  // The rasterizer splits large regions over the pool; inside a tile task that work must
  // not pick up other tiles.
  std::vector<float> out;
  tbb::this_task_arena::isolate([&] { out = cell->compiled->render(rect); });
  return out;
}

std::optional<std::vector<float>> mask_vals(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  const Shared<LayerMask>& pm = layer.mask;
  const Shared<VectorMask>& vm = layer.vector_mask;
  if ((pm && pm->enabled && feather_active(pm->feather)) ||
      (vm && vm->enabled && feather_active(vm->feather))) {
    if (const std::optional<Surface> combined = combined_mask(layer, ctx.canvas)) {
      std::vector<float> out;
      combined->read_region_into(rect, out);
      return out;
    }
  }
  if (!vm && !pm) return std::nullopt;
  std::optional<std::vector<float>> values;
  if (vm) {
    values = render_vector_mask_values(ctx, *vm, rect);
    if (!pm) return values;
  }
  std::vector<float> m;
  pm->values_into(rect, m);
  if (values) {
    const std::size_t n = std::min(values->size(), m.size());
    for (std::size_t i = 0; i < n; ++i) m[i] = m[i] * (*values)[i];
  }
  return m;
}

}  // namespace brevanto::masks
