/*
 * Renders brush tips and sample strokes to RGBA pixels and keeps them as textures in a cache held
 * by each UI context. A request hashes what it will draw into a signature and looks up the
 * caller's key; if the entry there has another signature, the pixels are rendered, premultiplied
 * and uploaded again. The signatures must therefore cover each setting that changes the picture,
 * or an old one stays on screen. When the last handle to a texture goes, its id is put on a locked
 * list and freed on a later pass, so handles may be dropped on other threads.
 */
#include "interface/panels/brush/preview.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>

#include "base/cache.hpp"
#include "base/record.hpp"
#include "paint/brush/brush_records.hpp"
#include "base/siphash.hpp"
#include "base/sink.hpp"
#include "color/blend_names.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::brush_preview {

namespace {

constexpr std::uint32_t kMaxSide = 512;
constexpr std::uint32_t kMaxStrokeSide = 4096;

// One budget for the whole process, read by the caches of all contexts.
std::atomic<std::uint64_t> g_budget{kDefaultBudget};

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

std::uint8_t byte_of(double v) {
  // Clamped to 0..1, times 255, halves away from zero (NaN as 0).
  if (!(v > 0.0)) return 0;
  // 0.5 gives 127.5, which rounds to 128.
  return static_cast<std::uint8_t>(std::min(std::round(std::min(v, 1.0) * 255.0), 255.0));
}

// ---- Coverage -----------------------------------------------------------------------------

// The grey tile a sampled or stored tip shows; null for a round tip.
const tile::GrayTile* tile_of(const brush::TipShape& tip) {
  // The pointer is borrowed from the tip and lasts no longer than the tile it holds. It can be
  // null, which reduce turns into a blank tile.
  if (const auto* s = std::get_if<brush::TipShape::Sampled>(&tip.value)) return s->tile.get();
  if (const auto* s = std::get_if<tile::StoredTile>(&tip.value))
    return s->full ? s->full.get() : s->preview.get();
  return nullptr;
}

// The reduced tile: cells of k x k samples averaged (divided by 65535).
struct Reduced {
  std::uint32_t w = 1, h = 1;
  std::vector<double> cells{0.0};
  double at(std::int64_t x, std::int64_t y) const {
    // Cells outside the tile count as empty, so interpolation at the border fades out instead of
    // repeating the edge.
    if (x < 0 || y < 0 || x >= std::int64_t(w) || y >= std::int64_t(h)) return 0.0;
    return cells[std::size_t(y) * w + std::size_t(x)];
  }
};

// Shrinks a large tile by box averaging before it is sampled, because interpolating between four
// neighbours of a much larger tile would skip samples and alias. A tile whose data does not match
// its width and height is treated as blank, which keeps the indexing below within bounds.
Reduced reduce(const tile::GrayTile* tile, std::uint32_t n) {
  Reduced r;
  if (tile == nullptr || tile->width == 0 || tile->height == 0 ||
      std::uint64_t(tile->width) * tile->height != tile->data.size())
    return r;  // a blank 1 x 1 tile
  const std::uint32_t W = tile->width, H = tile->height;
  // Leaves the longer side at no less than about twice the output size. For a 1000 x 600 tile and
  // n = 64, k is 1000 / 128 = 7 and the result is 143 x 86 cells; a longer side below 4n gives k =
  // 1 and no reduction.
  const std::uint32_t k = std::max<std::uint32_t>(std::max(W, H) / (2 * n), 1);
  r.w = std::max<std::uint32_t>((W + k - 1) / k, 1);
  r.h = std::max<std::uint32_t>((H + k - 1) / k, 1);
  std::vector<double> sum(std::size_t(r.w) * r.h, 0.0);
  // Cells on the right and bottom edges can hold fewer than k x k samples: with 1000 columns and k
  // = 7 the last cell has only 6 columns. Dividing by the real count keeps those edges from
  // darkening.
  std::vector<std::uint32_t> count(sum.size(), 0);
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::uint32_t cy = std::min(y / k, r.h - 1);
    for (std::uint32_t x = 0; x < W; ++x) {
      const std::size_t c = std::size_t(cy) * r.w + std::min(x / k, r.w - 1);
      sum[c] += tile->data[std::size_t(y) * W + x];
      ++count[c];
    }
  }
  r.cells.assign(sum.size(), 0.0);
  for (std::size_t i = 0; i < sum.size(); ++i)
    if (count[i] > 0) r.cells[i] = sum[i] / count[i] / 65535.0;
  return r;
}

}  // namespace

// Computes coverage row by row for an n x n square, where n is the size held to 2..512, so a
// caller must use the limited size for the dimensions. Each sample point is carried back into the
// tip's own frame (centred, turned by the angle, stretched by the roundness, then flipped) and
// looked up there, as a radial falloff for a round tip or in the reduced tile for the others.
std::vector<float> tip_alpha(const brush::TipShape& tip, bool flip_x, bool flip_y, std::uint32_t size,
                             float hardness, float angle, float roundness) {
  const std::uint32_t n = std::min(std::max<std::uint32_t>(size, 2), kMaxSide);
  // The radius stops one pixel short of the square's edge, which leaves room for the soft rim. n =
  // 64 gives u = 32 and R = 31.
  const double u = n / 2.0, R = u - 1.0;
  // The lower limit keeps the division by round_k finite.
  const double round_k = std::clamp(double(finite_or(roundness, 1.0f)), 0.01, 1.0);
  const double hard = std::clamp(double(finite_or(hardness, 1.0f)), 0.0, 1.0);
  const double theta = double(finite_or(angle, 0.0f)) * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const bool round = std::holds_alternative<brush::TipShape::Round>(tip.value);
  const Reduced t = round ? Reduced{} : reduce(tile_of(tip), n);
  // Cells per output pixel, chosen so that the tile's longer side spans the diameter 2R: 143 cells
  // at R = 31 give about 2.31.
  const double scale = std::max(t.w, t.h) / (2.0 * R);
  // Coverage is full out to core and falls off over the remaining w. Hardness 0.5 at R = 31 makes
  // both 15.5.
  const double core = hard * R, w = R - core;
  auto value = [&](double px, double py) -> double {
    // Pixel rows grow downwards, so dy is reversed to point up; a positive angle then turns the
    // tip counter-clockwise on screen.
    const double dx = px - u, dy = u - py;
    double xr = dx * c + dy * s;
    double yr = (dy * c - dx * s) / round_k;
    if (flip_x) xr = -xr;
    if (flip_y) yr = -yr;
    if (round) {
      const double d = std::hypot(xr, yr);
      if (d >= R + 0.5) return 0.0;
      // A ramp one pixel wide centred on R, so a point exactly at R has half coverage.
      const double edge = std::clamp(R + 0.5 - d, 0.0, 1.0);
      // At full hardness there is no falloff band, and dividing by w below would be a division by
      // zero.
      if (w < 0.001) return edge;
      if (d <= core) return edge;
      const double q = std::min((d - core) / w, 1.0);
      // The falloff is 1 at the core and 0 at R; halfway, q = 0.5 gives 0.75 to the fourth power,
      // about 0.32.
      return edge * std::pow(1.0 - q * q, 4.0);
    }
    // The half-cell shift puts whole numbers at cell centres, which the interpolation between
    // neighbours relies on.
    const double X = t.w / 2.0 + scale * xr - 0.5, Y = t.h / 2.0 - scale * yr - 0.5;
    // Written as a negated test so that NaN fails it too. At n = 2 the radius is 0 and the scale
    // infinite, and such positions must not reach the integer conversion below.
    if (!(X > -1.0 && Y > -1.0 && X < t.w && Y < t.h)) return 0.0;
    const double x0 = std::floor(X), y0 = std::floor(Y);
    const double fx = X - x0, fy = Y - y0;
    const auto ix = std::int64_t(x0), iy = std::int64_t(y0);
    const double top = t.at(ix, iy) * (1.0 - fx) + t.at(ix + 1, iy) * fx;
    const double bottom = t.at(ix, iy + 1) * (1.0 - fx) + t.at(ix + 1, iy + 1) * fx;
    return top * (1.0 - fy) + bottom * fy;
  };
  std::vector<float> out(std::size_t(n) * n);
  // Four samples per pixel, at the centres of its quarters, smooth the outline and the tile's
  // detail.
  static constexpr double kSub[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
  for (std::uint32_t r = 0; r < n; ++r)
    for (std::uint32_t col = 0; col < n; ++col) {
      double sum = 0.0;
      for (const auto& sub : kSub) sum += value(col + sub[0], r + sub[1]);
      out[std::size_t(r) * n + col] = float(std::clamp(sum / 4.0, 0.0, 1.0));
    }
  return out;
}

// The colour is the plain ink in each pixel, even where alpha is 0; multiplying by alpha is left
// to cached_texture. The ink's fourth value is not used.
std::vector<std::uint8_t> tip_pixels(const brush::TipShape& tip, const TipPose& pose, std::uint32_t size,
                                     const Ink& ink) {
  const std::vector<float> a = tip_alpha(tip, false, false, size, pose.hardness, pose.angle, pose.roundness);
  std::vector<std::uint8_t> out(a.size() * 4);
  for (std::size_t i = 0; i < a.size(); ++i) {
    out[i * 4 + 0] = ink[0];
    out[i * 4 + 1] = ink[1];
    out[i * 4 + 2] = ink[2];
    out[i * 4 + 3] = byte_of(a[i]);
  }
  return out;
}

brush::BrushSettings preview_brush(brush::BrushSettings b, std::uint32_t h, const std::array<float, 4>& ink) {
  // Only ever shrinks, to a size of 55% of the strip's height. At h = 60 the limit is 33, so a
  // brush of 100 gets k = 0.33 while one of 20 keeps its size.
  const float k = std::min(0.55f * float(h) / std::max(b.size, 1.0f), 1.0f);
  b.size = std::max(b.size * k, 1.0f);
  // The dual tip takes the same factor, so its proportion to the main tip is kept until the
  // minimum of 1 applies.
  b.dual_brush.size = std::max(b.dual_brush.size * k, 1.0f);
  b.color = {ink[0], ink[1], ink[2], 1.0f};
  // Erasing on the empty preview surface would leave nothing to see.
  b.erase = false;
  b.build_up = false;
  // A fixed seed keeps the random jitter the same from one render to the next.
  b.seed = 7;
  return b;
}

// Paints one wave across an empty surface with the real stroke renderer. The result has the
// limited width and height, which is why stroke_texture applies the same limits before it states
// the texture's size.
std::vector<std::uint8_t> preview_pixels(const brush::BrushSettings& b, std::uint32_t w, std::uint32_t h,
                                         const std::array<float, 4>& ink) {
  if (w == 0 || h == 0) return {};
  w = std::min(w, kMaxStrokeSide);
  h = std::min(h, kMaxStrokeSide);
  const std::array<float, 4> rgb{ink[0] / 255.0f, ink[1] / 255.0f, ink[2] / 255.0f, 1.0f};
  const brush::BrushSettings painted = preview_brush(b, h, rgb);
  // 64 equal steps need 65 points; the last is set after the loop.
  std::vector<paint::StrokePoint> points(65);
  const double W = w, H = h;
  for (int i = 0; i < 64; ++i) {
    const double t = i / 64.0;
    paint::StrokePoint& p = points[std::size_t(i)];
    // Leaves 10 pixels free at each end: with a width of 200 the stroke runs from 10 to 190.
    p.x = (W - 20.0) * t + 10.0;
    // One full sine period with a swing of 22% of the height. At H = 60 the first crest, a quarter
    // of the way along, lies at 30 - 13.2 = 16.8, above the middle.
    p.y = H / 2.0 + 0.22 * H * std::sin(-2.0 * std::numbers::pi * t);
    // Pressure rises from 0.05 to 1 at mid-stroke and falls again, so the preview shows what
    // pressure does to the brush.
    p.pressure = float(std::max(std::sin(std::numbers::pi * t), 0.05));
  }
  points[64].x = W - 10.0;
  points[64].y = H / 2.0 + 0.22 * H * std::sin(-2.0 * std::numbers::pi);
  points[64].pressure = 0.05f;
  Surface target(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  (void)paint::render::render_stroke(target, painted, points, nullptr, false, 1.0f);
  std::vector<std::array<float, 4>> px(std::size_t(w) * h);
  target.read_rgba_into(Rect{0, 0, std::int32_t(w), std::int32_t(h)}, px);
  std::vector<std::uint8_t> out(px.size() * 4);
  for (std::size_t i = 0; i < px.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) out[i * 4 + c] = byte_of(px[i][c]);
  return out;
}

// ---- Signatures ---------------------------------------------------------------------------

namespace {

void bytes(siphash::Hasher13& h, std::string_view text) {
  // The length goes first so that neighbouring texts cannot run together: "ab" then "c" must not
  // hash like "a" then "bc".
  h.write_u64(text.size());
  h.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void ink_bytes(siphash::Hasher13& h, const Ink& ink) {
  h.write_u64(4);
  h.write(ink);
}

void stored_sig(siphash::Hasher13& h, const tile::StoredTile& s) {
  // The samples are not hashed; the key stands for them. Hashing whether the full tile is present
  // makes the picture render again once it replaces the preview tile.
  h.write_text(s.key);  // its bytes and 0xFF
  h.write_u32(s.width);
  h.write_u32(s.height);
  h.write_u8(s.full ? 1 : 0);
}

template <class... T>
std::string list(const T&... v) {
  TextSink s;
  s.begin_array();
  (record::write(s, v), ...);
  s.end_array();
  return s.take();
}

// An object of the named members, in the order given.
struct Obj {
  TextSink& s;
  explicit Obj(TextSink& sink) : s(sink) { s.begin_object(); }
  // Closing in the destructor lets a temporary Obj write a whole object in one statement: it ends
  // at the semicolon, before the next object begins.
  ~Obj() { s.end_object(); }
  template <class T>
  Obj& operator()(std::string_view key, const T& v) {
    s.key(key);
    record::write(s, v);
    return *this;
  }
};

}  // namespace

void tile_sig(siphash::Hasher13& h, const tile::GrayTile& tile) {
  h.write_u32(tile.width);
  h.write_u32(tile.height);
  const std::size_t count = tile.data.size();
  h.write_u64(count);
  // Large tiles are sampled at a stride to bound the cost per request: 1,000,000 samples give a
  // step of 244 and 4099 values hashed. Tiles under 8192 samples are hashed whole.
  const std::size_t step = std::max<std::size_t>(1, count / 4096);
  for (std::size_t i = 0; i < count; i += step) {
    const std::uint16_t v = tile.data[i];
    // Low byte first by arithmetic, so the hash does not depend on the machine's byte order.
    h.write_u8(std::uint8_t(v & 0xFF));
    h.write_u8(std::uint8_t(v >> 8));
  }
}

void tip_shape_sig(siphash::Hasher13& h, const brush::TipShape& tip) {
  if (const auto* s = std::get_if<brush::TipShape::Sampled>(&tip.value)) {
    tile_sig(h, s->tile ? *s->tile : tile::GrayTile{});
    return;
  }
  if (const auto* s = std::get_if<tile::StoredTile>(&tip.value)) {
    stored_sig(h, *s);
    return;
  }
  h.write_u8(0);
}

std::uint64_t tip_sig(const brush::TipShape& tip, bool flip_x, bool flip_y, float hardness, float angle,
                      float roundness) {
  siphash::Hasher13 h;
  tip_shape_sig(h, tip);
  h.write_f32_bits(hardness);
  h.write_f32_bits(angle);
  h.write_f32_bits(roundness);
  h.write_u8(flip_x ? 1 : 0);
  h.write_u8(flip_y ? 1 : 0);
  return h.finish();
}

// Hashes the brush's settings as text in a fixed order. The colour is left out because
// preview_brush replaces it with the ink, which stroke_texture_sig adds itself. A new setting that
// affects the stroke has to be added here, or changing it will not refresh the preview.
std::uint64_t preview_sig(const brush::BrushSettings& b) {
  siphash::Hasher13 h;
  bytes(h, list(b.size, b.hardness, b.spacing, b.opacity, b.flow, b.pressure_size, b.pressure_opacity, b.erase, b.mode,
                b.angle, b.roundness));
  bytes(h, list(b.flip_x, b.flip_y, b.aliased, b.noise, b.wet_edges, b.build_up, b.build_up_rate, b.protect_texture,
                b.seed));
  {
    TextSink s;
    s.begin_array();
    {
      const brush::ShapeDynamics& d = b.shape_dynamics;
      Obj{s}("enabled", d.enabled)("size", d.size)("tiltScale", d.tilt_scale)("angle", d.angle)(
          "roundness", d.roundness)("flipXJitter", d.flip_x_jitter)("flipYJitter", d.flip_y_jitter)(
          "brushProjection", d.brush_projection);
    }
    {
      const brush::Scattering& d = b.scattering;
      Obj{s}("enabled", d.enabled)("scatter", d.scatter)("bothAxes", d.both_axes)("count", d.count)(
          "countJitter", d.count_jitter);
    }
    {
      const brush::ColorDynamics& d = b.color_dynamics;
      Obj{s}("enabled", d.enabled)("perTip", d.per_tip)("fgBg", d.fg_bg)("hueJitter", d.hue_jitter)(
          "saturationJitter", d.saturation_jitter)("brightnessJitter", d.brightness_jitter)("purity", d.purity);
    }
    {
      const brush::Transfer& d = b.transfer;
      Obj{s}("enabled", d.enabled)("opacity", d.opacity)("flow", d.flow)("wetness", d.wetness)("mix", d.mix);
    }
    {
      const brush::Pose& d = b.pose;
      Obj{s}("enabled", d.enabled)("tiltX", d.tilt_x)("tiltY", d.tilt_y)("rotation", d.rotation)(
          "pressure", d.pressure)("overrideTilt", d.override_tilt)("overrideRotation", d.override_rotation)(
          "overridePressure", d.override_pressure);
    }
    {
      const brush::Smoothing& d = b.smoothing;
      Obj{s}("amount", d.amount)("pulledString", d.pulled_string)("catchUp", d.catch_up)(
          "catchUpOnEnd", d.catch_up_on_end)("adjustForZoom", d.adjust_for_zoom);
    }
    s.end_array();
    bytes(h, s.take());
  }
  tip_shape_sig(h, b.tip);
  const brush::DualBrush& d = b.dual_brush;
  bytes(h, list(d.enabled, d.mode, d.size, d.hardness, d.roundness, d.angle, d.spacing, d.scatter, d.both_axes, d.count,
                d.flip));
  tip_shape_sig(h, d.tip);
  const brush::Texture& t = b.texture;
  bytes(h, list(t.enabled, t.invert, t.scale, t.brightness, t.contrast, t.each_tip, t.mode, t.depth, t.depth_jitter));
  if (const auto* p = std::get_if<brush::Pattern::Procedural>(&t.pattern.value)) {
    TextSink s;
    s.begin_object();
    s.key("procedural");
    // This inner object closes at the end of the statement, before end_object closes the outer
    // one.
    Obj{s}("style", p->style)("size", p->size)("seed", p->seed);
    s.end_object();
    bytes(h, s.take());
  } else if (const auto* g = std::get_if<brush::Pattern::Tile>(&t.pattern.value)) {
    tile_sig(h, g->tile ? *g->tile : tile::GrayTile{});
  } else if (const auto* st = std::get_if<tile::StoredTile>(&t.pattern.value)) {
    stored_sig(h, *st);
  }
  return h.finish();
}

std::uint64_t tip_texture_sig(const brush::TipShape& tip, const TipPose& pose, std::uint32_t size, const Ink& ink) {
  siphash::Hasher13 h;
  h.write_u64(tip_sig(tip, false, false, pose.hardness, pose.angle, pose.roundness));
  h.write_u32(size);
  ink_bytes(h, ink);
  return h.finish();
}

std::uint64_t stroke_texture_sig(const brush::BrushSettings& b, std::uint32_t w, std::uint32_t h, const Ink& ink) {
  siphash::Hasher13 d;
  d.write_u64(preview_sig(b));
  d.write_u32(w);
  d.write_u32(h);
  ink_bytes(d, ink);
  return d.finish();
}

// ---- The cache -----------------------------------------------------------------------------

// Ids of textures whose last handle went: collected wherever that happens (a purge may run
// on any thread), freed by the interface thread two passes later.
struct Texture::Retired {
  std::mutex mu;
  std::vector<std::uint64_t> dropped;  // since the last pass
  std::vector<std::uint64_t> waiting;  // dropped before the last pass: free now
};

Texture::~Texture() {
  // An id of 0 means that nothing was uploaded, so there is nothing to free. The list is shared by
  // pointer and stays valid even if the context's cache is gone first.
  if (!retired || id == 0) return;
  const std::lock_guard lock(retired->mu);
  retired->dropped.push_back(id);
}

namespace {

// The entry asked for must carry the signature of the request that asks (`wanted`, set by
// the interface thread before each request); a texture of another signature is stale and
// rendered again. Least recently asked-for first out, within the byte budget; the entry just
// asked for stays.
struct PreviewBudget : KeepAll {
  std::atomic<std::uint64_t> wanted{0};

  template <class V>
  bool fresh(const V& value) {
    return value->signature == wanted.load(std::memory_order_relaxed);
  }
  template <class K>
  void hit(auto& l, const K& key) {
    // Keeps the list in order of use, with the longest unused entry at the front for eviction.
    l.to_back(key);
  }
  template <class K>
  void looked_up(auto& l, const K& keep) {
    // Stops at one entry, so a single texture larger than the whole budget can still be shown.
    while (l.bytes() > g_budget.load(std::memory_order_relaxed) && l.listed() > 1) {
      // Copied, because evicting the entry may destroy the key it was read from.
      const K k = *l.oldest();
      if (k == keep)
        l.to_back(k);
      else
        l.evict(k);
    }
  }
};

using Cache = KeyedCache<std::string, Handle, PreviewBudget>;

struct Holder {
  Cache cache{"brush previews"};
  std::shared_ptr<Texture::Retired> retired = std::make_shared<Texture::Retired>();
  std::uint64_t serial = 0;
  std::uint64_t renders = 0;
  // A value no ordinary pass number has, so the first call counts as a new pass.
  std::uint64_t last_pass = ~0ull;
};

Holder& holder(ui::Context& ctx) {
  auto& held = ctx.memory().temp_or_default<std::shared_ptr<Holder>>(ui::Id::from_salt("brush-preview-cache"));
  if (!held) held = std::make_shared<Holder>();
  Holder& h = *held;
  // Only the first call in a pass moves the lists along. An id dropped during pass 10 moves to
  // waiting in pass 11 and is freed in pass 12, so draw data that still names the texture has time
  // to finish. Passes that make no call here do not count.
  if (h.last_pass != ctx.pass_number()) {
    h.last_pass = ctx.pass_number();
    std::vector<std::uint64_t> now;
    {
      const std::lock_guard lock(h.retired->mu);
      now.swap(h.retired->waiting);
      h.retired->waiting.swap(h.retired->dropped);
    }
    // Freed after the lock is released, so a thread dropping a handle does not wait for the
    // texture store.
    for (const std::uint64_t id : now) (void)ctx.textures().free(id);
  }
  return h;
}

}  // namespace

Handle cached_texture(ui::Context& ctx, std::string_view key, std::uint64_t signature, std::uint32_t w,
                      std::uint32_t h, const std::function<std::vector<std::uint8_t>()>& render) {
  if (w == 0 || h == 0) return nullptr;
  Holder& hold = holder(ctx);
  // Has to be set before the lookup, since the policy compares the entry's signature with it.
  hold.cache.policy().wanted.store(signature, std::memory_order_relaxed);
  const std::string k(key);
  return hold.cache.get(k, [&]() -> Computed<Handle> {
    ++hold.renders;
    std::vector<std::uint8_t> px = render();
    auto t = std::make_shared<Texture>();
    t->width = w;
    t->height = h;
    t->signature = signature;
    t->key = k;
    // A render of the wrong length yields a handle with id 0 and no bytes charged; the size check
    // also protects the four-byte steps of the loop below.
    if (px.size() != std::size_t(w) * h * 4) return {std::move(t), 0, false};
    // The renderers' colours are scaled by alpha here, once for both kinds of picture; alpha
    // itself stays as it is.
    for (std::size_t i = 0; i < px.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) px[i + c] = thumbs::premultiply(px[i + c], px[i + 3]);
    // The serial gives each upload its own name, as the previous texture for the same key may
    // still be waiting to be freed.
    auto id = ctx.textures().load(k + "#" + std::to_string(++hold.serial), w, h, std::move(px));
    if (!id) return {std::move(t), 0, false};
    t->id = *id;
    // Set only after a successful upload; from here on the destructor hands the id back. The entry
    // is charged four bytes per pixel, 16384 for 64 x 64.
    t->retired = hold.retired;
    return {std::move(t), std::uint64_t(w) * h * 4};
  });
}

Handle tip_texture(ui::Context& ctx, std::string_view key, const brush::TipShape& tip, const TipPose& pose,
                   std::uint32_t size, const Ink& ink) {
  // Limited before hashing, so requests for 600 and 512 share one signature and the stated size
  // matches what tip_pixels returns.
  const std::uint32_t n = std::clamp<std::uint32_t>(size, 2, kMaxSide);
  return cached_texture(ctx, key, tip_texture_sig(tip, pose, n, ink), n, n,
                        [&] { return tip_pixels(tip, pose, n, ink); });
}

Handle stroke_texture(ui::Context& ctx, std::string_view key, const brush::BrushSettings& b, std::uint32_t w,
                      std::uint32_t h, const Ink& ink) {
  w = std::min(w, kMaxStrokeSide);
  h = std::min(h, kMaxStrokeSide);
  // Stays on the 0..255 scale; preview_pixels does the division.
  const std::array<float, 4> f{float(ink[0]), float(ink[1]), float(ink[2]), float(ink[3])};
  return cached_texture(ctx, key, stroke_texture_sig(b, w, h, ink), w, h, [&] { return preview_pixels(b, w, h, f); });
}

CacheStats stats(ui::Context& ctx) {
  Holder& hold = holder(ctx);
  return {hold.cache.size(), hold.cache.bytes(), hold.renders};
}

std::optional<std::uint64_t> held_signature(ui::Context& ctx, std::string_view key) {
  std::optional<std::uint64_t> out;
  // Walks the entries instead of asking for the key, so it starts no render; the result is empty
  // when the key is not held.
  holder(ctx).cache.for_each([&](const std::string& k, const Handle& v) {
    if (k == key) out = v->signature;
  });
  return out;
}

// Evicts nothing by itself: each cache applies the new budget at its next lookup.
void set_budget(std::uint64_t bytes) { g_budget.store(bytes, std::memory_order_relaxed); }

}  // namespace brevanto::interface::brush_preview
