#include "compose/content/shape_split.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <tbb/task_arena.h>

#include "base/cache.hpp"
#include "base/numeric.hpp"
#include "base/siphash.hpp"
#include "base/sink.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/buffer.hpp"
#include "compose/masks/mask.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/layer.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {

namespace shape_split {

namespace {

// Feeds a record's serialisation straight into a hasher: every call writes a tag byte and
// its value, floats by their bits and texts with their length, so two different records
// never write the same bytes.
class HashSink final : public Sink {
 public:
  explicit HashSink(siphash::Hasher13& h) : h_(h) {}

  void begin_object() override { h_.write_u8(1); }
  void key(std::string_view k) override { text(2, k); }
  void end_object() override { h_.write_u8(3); }
  void begin_array() override { h_.write_u8(4); }
  void end_array() override { h_.write_u8(5); }
  void null() override { h_.write_u8(6); }
  void boolean(bool v) override {
    h_.write_u8(7);
    h_.write_u8(v ? 1 : 0);
  }
  void u64(std::uint64_t v) override {
    h_.write_u8(8);
    h_.write_u64(v);
  }
  void i64(std::int64_t v) override {
    h_.write_u8(9);
    h_.write_u64(static_cast<std::uint64_t>(v));
  }
  void f64(double v) override {
    h_.write_u8(10);
    h_.write_u64(std::bit_cast<std::uint64_t>(v));
  }
  void f32(float v) override {
    h_.write_u8(11);
    h_.write_f32_bits(v);
  }
  void string(std::string_view v) override { text(12, v); }

 private:
  void text(std::uint8_t tag, std::string_view v) {
    h_.write_u8(tag);
    h_.write_u64(v.size());
    h_.write({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()});
  }
  siphash::Hasher13& h_;
};

template <class T>
void optional_value(Sink& s, const std::optional<T>& v) {
  if (v)
    v->serialize(s);
  else
    s.null();
}

using psblend::clamp01;

// Least recently used first out: beyond 32 entries the oldest other entry goes before a
// new one is kept, and then the oldest go until the rest fit the byte budget, but the
// new entry always stays.
struct SplitEvictionPolicy : KeepAll {
  void hit(auto& l, const std::uint64_t& key) { l.to_back(key); }
  bool store(auto& l, const std::uint64_t& key, std::uint64_t) {
    if (l.entries() >= kMaxEntries)
      if (const std::uint64_t* k = l.oldest(&key)) l.evict(*k);
    return true;
  }
  void stored(auto& l, const std::uint64_t& key) {
    while (l.bytes() > kMaxBytes && l.entries() > 1) l.evict(*l.oldest(&key));
  }
};

using SplitCache = KeyedCache<std::uint64_t, std::shared_ptr<const Entry>, SplitEvictionPolicy>;

SplitCache& split_cache() {
  static SplitCache c("shape splits");
  return c;
}

// Makes the stroke part agree with the shape's rendered pixels: where the fill part is
// not opaque, the stroke gets the alpha that, over the fill, gives the pixels' alpha and
// the colour that gives their colour; where the fill is opaque the stroke's own
// rendering stays.
void reconcile(const Surface& pixels, const Surface& fill, Surface& stroke, const Rect& rect,
               SampleType sample) {
  const Rect w = Rect::intersect(
      Rect::union_(bounds::content_bounds(pixels), bounds::content_bounds(stroke)), rect);
  if (w.is_empty()) return;
  const bool clamp_colour = sample != SampleType::F32;
  // Band by band (a tile's height at a time), so the working set stays small whatever
  // the size of the shape.
  const std::size_t width = static_cast<std::size_t>(w.width());
  std::vector<Px> f, k, p;
  std::vector<float> out;
  for (std::int64_t y0 = w.y0; y0 < w.y1; y0 += kTileSize) {
    const Rect band{w.x0, static_cast<std::int32_t>(y0), w.x1,
                    static_cast<std::int32_t>(std::min<std::int64_t>(y0 + kTileSize, w.y1))};
    const std::size_t n = width * static_cast<std::size_t>(band.height());
    f.resize(n);
    k.resize(n);
    p.resize(n);
    out.resize(n * 4);
    fill.read_rgba_into(band, f);
    stroke.read_rgba_into(band, k);
    pixels.read_rgba_into(band, p);
    for (std::size_t i = 0; i < n; ++i) {
      Px r = k[i];
      const float fa = f[i][3], ka = k[i][3], pa = p[i][3];
      if (fa < 0.999f) {
        const float u = clamp01((pa - fa) / (1.0f - fa));
        r[3] = u;
        if (ka <= 0.0f) {
          for (int c = 0; c < 3; ++c) r[c] = p[i][c];
        } else if (u > 0.001f) {
          for (int c = 0; c < 3; ++c) {
            const float v = (p[i][c] * pa - f[i][c] * fa * (1.0f - u)) / u;
            r[c] = clamp_colour ? clamp01(v) : v;
          }
        }
      }
      std::copy(r.begin(), r.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 4));
    }
    stroke.write_region(band, out);
  }
}

}  // namespace

std::uint64_t key(const vector::ShapeLayer& shape, const Rect& rect, SampleType sample) {
  siphash::Hasher13 h;
  h.write_u32(static_cast<std::uint32_t>(rect.x0));
  h.write_u32(static_cast<std::uint32_t>(rect.y0));
  h.write_u32(static_cast<std::uint32_t>(rect.x1));
  h.write_u32(static_cast<std::uint32_t>(rect.y1));
  h.write_u64(static_cast<std::uint64_t>(sample));
  HashSink s(h);
  shape.path.serialize(s);
  optional_value(s, shape.fill);
  optional_value(s, shape.stroke);
  optional_value(s, shape.live);
  h.write_u8(0xFF);
  if (shape.cache) {
    const Surface& px = *shape.cache;
    h.write_u8(static_cast<std::uint8_t>(px.format.mode));
    h.write_u8(static_cast<std::uint8_t>(px.format.sample));
    h.write_u8(px.format.alpha ? 1 : 0);
    h.write_u64(px.default_.size());
    h.write(px.default_);
    h.write_u8(0xFF);
    for (const auto& [coord, tile] : px.tiles) {
      h.write_u32(static_cast<std::uint32_t>(coord.x));
      h.write_u32(static_cast<std::uint32_t>(coord.y));
      h.write_u64(static_cast<std::uint64_t>(tile.identity()));
    }
  }
  return h.finish();
}

std::optional<Parts> split(const vector::ShapeLayer& shape, const Rect& rect, SampleType sample) {
  if (!shape.stroke) return std::nullopt;
  const std::shared_ptr<const Entry> e =
      split_cache().get(key(shape, rect, sample), [&]() -> Computed<std::shared_ptr<const Entry>> {
        vector::ShapeLayer fill_only = shape;
        fill_only.stroke.reset();
        fill_only.cache.reset();
        vector::ShapeLayer stroke_only = shape;
        stroke_only.fill.reset();
        stroke_only.cache.reset();
        const PixelFormat format{ColorMode::Rgb, sample, true};
        Entry entry;
        Parts& parts = entry.parts;
        // The renders run on the shared pool; isolated, so that a tile task waiting for
        // them never picks up another tile meanwhile.
        tbb::this_task_arena::isolate([&] {
          parts.fill = render_shape(fill_only, format, rect);
          parts.stroke = render_shape(stroke_only, format, rect);
        });
        if (shape.cache) reconcile(*shape.cache, parts.fill, parts.stroke, rect, sample);
        entry.pixels = shape.cache;
        entry.bytes = sat_add_u64(
            sat_add_u64(masks::surface_bytes(parts.fill), masks::surface_bytes(parts.stroke)),
            shape.cache ? masks::surface_bytes(*shape.cache) : 0);
        const std::uint64_t bytes = entry.bytes;
        return {std::make_shared<const Entry>(std::move(entry)), bytes};
      });
  return e->parts;
}

std::uint64_t cache_bytes() { return split_cache().bytes(); }

std::uint64_t purge_cache() { return split_cache().purge(); }

bool cache_contains(std::uint64_t key) { return split_cache().contains(key); }

std::size_t cache_entries() { return split_cache().size(); }

void for_each_cached(const std::function<void(const Entry&)>& fn) {
  split_cache().for_each([&](std::uint64_t, const std::shared_ptr<const Entry>& e) { fn(*e); });
}

}  // namespace shape_split

std::optional<SplitParts> split_parts(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  const auto* shape = layer.content.get_if<LayerContent::Shape>();
  if (!shape || !shape->stroke) return std::nullopt;
  auto parts = shape_split::split(*shape, ctx.canvas, ctx.depth);
  if (!parts) return std::nullopt;
  auto fill = Buffer::try_transparent(rect);
  auto stroke = Buffer::try_transparent(rect);
  if (!fill || !stroke) return std::nullopt;
  if (!rect.is_empty()) {
    parts->fill.read_rgba_into(rect, fill->pixels);
    parts->stroke.read_rgba_into(rect, stroke->pixels);
  }
  return SplitParts{std::move(*fill), std::move(*stroke), mask_vals(layer, rect, ctx)};
}

}  // namespace brevanto
