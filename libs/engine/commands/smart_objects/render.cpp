/*
 * Renders a smart object to a surface in stages: its contents are decoded and placed, the visible
 * smart filters run over that one after another, and the filter mask fades the result back towards
 * the unfiltered base. The base and the stage after each filter go into stack_cache under hashes,
 * where each filter's key includes the key of the stage below, so a change restarts the work only
 * from the first stage it affects. A render gives a surface, an error, or an empty optional when
 * the source bytes cannot be had. The refresh functions store the surface as the layer's cache,
 * and provide hands one of them to the other command families.
 */
#include "engine/commands/smart_objects/render.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "algo/stack/stack.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/parallel.hpp"
#include "base/record.hpp"
#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "compose/core/bounds.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/filter/apply_step.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "format/hash/blake3.hpp"
#include "io/import.hpp"

namespace brevanto::smart_cmds {

namespace {

// Both counters count work done, not calls: a stage found in the cache adds to neither. Relaxed
// order is enough, as no other data is published through them.
std::atomic<std::uint64_t> g_base_renders{0};
std::atomic<std::uint64_t> g_filter_runs{0};

// stack_image casts one enum to the other by number, so their values must agree. A reorder that
// moves one of these three stops the build.
static_assert(static_cast<int>(mode::StackMode::Entropy) == static_cast<int>(stack::Mode::Entropy) &&
              static_cast<int>(mode::StackMode::Variance) == static_cast<int>(stack::Mode::Variance) &&
              static_cast<int>(mode::StackMode::Median) == static_cast<int>(stack::Mode::Median));

// Indexed by the numeric value of the StackMode, so the order here must follow that enum. The
// names become part of the cache keys in base_key and stack_image.
constexpr std::string_view kStackNames[11] = {"entropy",  "kurtosis", "maximum",           "mean",      "median",  "minimum",
                                              "range",    "skewness", "standardDeviation", "summation", "variance"};

// Writes the lowest byte first by shifting, so keys do not depend on the machine's byte order:
// 0x0102 in two bytes gives 02 01.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t bits, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
void append(std::vector<std::uint8_t>& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

Rect canvas_of(const Document& doc) {
  return Rect{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
}

// An empty side of a union gives the other.
Rect join(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect::union_(a, b);
}

EngineError no_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() + "); the document was not changed");
}

struct Placed {
  Rect bounds;
  Surface surface;
};

// Gives the placed contents before any filter, from the cache when possible. The stage's bounds
// join the canvas with the content, so filters also get the parts that reach outside the canvas.
std::expected<stack_cache::Stage, EngineError> base_render(const Document& doc, const SmartObject& smart,
                                                           const SourceBytes& src, const Hash& key) {
  if (auto hit = stack_cache::get(key)) return std::move(*hit);
  g_base_renders.fetch_add(1, std::memory_order_relaxed);
  const PixelFormat format = render_format(doc);
  std::expected<Surface, AllocationError> placed = std::unexpected(AllocationError{});
  // An SVG without stack mode or warp is drawn at about its final size instead of being enlarged
  // from pixels. The factor s is then already in the image and must be divided out of the
  // placement.
  if (!smart.stack_mode && !smart.warp && io::svg::is_svg(*src.bytes)) {
    const double s = svg_scale(smart.transform);
    auto image = svg_source_image(src.bytes, format, s);
    if (!image) return std::unexpected(std::move(image.error()));
    if (smart.perspective) {
      Homography h = *smart.perspective;
      // These are the factors of x and y in the three rows. Source coordinates are now s times
      // larger, so these shrink by s, while the constant terms 2, 5 and 8 stay.
      for (int i : {0, 1, 3, 4, 6, 7}) h.m[static_cast<std::size_t>(i)] /= s;
      placed = transform::warp(*image->surface, image->rect, h, transform::Interp::Bicubic);
    } else {
      const auto& t = smart.transform.m;
      // Only the linear part is divided; the offset is in document pixels. At a scale of 2, a 10
      // wide drawing becomes a 20 wide image placed with factor 1, which is the same 20 pixels.
      const Affine a{{t[0] / s, t[1] / s, t[2] / s, t[3] / s, t[4], t[5]}};
      placed = warp::place_source(*image->surface, image->rect, a, std::nullopt);
    }
  } else {
    std::expected<SourceImage, EngineError> image =
        smart.stack_mode ? stack_image(src.name, src.bytes, format, *smart.stack_mode)
                         : source_image(src.name, src.bytes, format);
    if (!image) return std::unexpected(std::move(image.error()));
    if (smart.perspective)
      placed = warp::place_source_projective(*image->surface, image->rect, *smart.perspective, smart.warp);
    else
      placed = warp::place_source(*image->surface, image->rect, smart.transform, smart.warp);
  }
  if (!placed) return std::unexpected(no_memory(placed.error()));
  // Braces evaluate left to right, so the bounds are measured before the surface is moved away.
  // Parentheses would not promise that order.
  stack_cache::Stage stage{join(canvas_of(doc), bounds::content_bounds(*placed)), std::move(*placed)};
  stack_cache::put(key, stage);
  return stage;
}

}  // namespace

// Resampling makes in-between values that two-level or palette pixels cannot hold, so such modes
// render as grayscale or RGB. Alpha is always on, since placed contents need not cover the canvas.
PixelFormat render_format(const Document& doc) {
  ColorMode m = doc.mode;
  if (m == ColorMode::Bitmap || m == ColorMode::Duotone) m = ColorMode::Grayscale;
  if (m == ColorMode::Indexed || m == ColorMode::Multichannel) m = ColorMode::Rgb;
  return PixelFormat{m, doc.depth, true};
}

// Takes the longer of the two axes and rounds up to a sixteenth: 1.3 gives 20.8, then 21, then
// 1.3125. Rounding lets nearby scales share one drawing. The lower limit keeps the divisor in
// base_render above zero, a NaN axis yields to the other one, and a scale that is still not finite
// becomes 1.
double svg_scale(const Affine& transform) {
  const auto& t = transform.m;
  const double a = std::hypot(t[0], t[1]), b = std::hypot(t[2], t[3]);
  const double s = std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
  if (!std::isfinite(s)) return 1.0;
  return std::clamp(std::ceil(16.0 * s) / 16.0, 0.0625, 64.0);
}

// Everything that shapes the stage from base_render has to enter this key. A new setting that
// changes the placing but is left out here would bring back a stale stage.
Hash base_key(const Document& doc, const SmartObject& smart, const SharedBytes& bytes) {
  std::vector<std::uint8_t> in;
  // 48 is the six transform numbers at 8 bytes each; 256 is room for the text, which may grow past
  // it.
  in.reserve(bytes->size() + 48 + 256);
  in.insert(in.end(), bytes->begin(), bytes->end());
  // The exact bits are hashed, not rounded text, so even the smallest change of the transform
  // gives a new key.
  for (double v : smart.transform.m) append_le(in, std::bit_cast<std::uint64_t>(v), 8);
  const PixelFormat f = render_format(doc);
  std::string text = std::to_string(static_cast<int>(f.mode)) + "/" + std::to_string(static_cast<int>(f.sample)) + "/" +
                     (f.alpha ? "a" : "-");
  text += "|";
  text += smart.warp ? record::to_text(*smart.warp) : "none";
  text += "|";
  if (smart.perspective) {
    for (double v : smart.perspective->m) {
      text += std::to_string(std::bit_cast<std::uint64_t>(v));
      text += ",";
    }
  } else {
    text += "none";
  }
  text += "|";
  text += smart.stack_mode ? std::string(kStackNames[static_cast<std::size_t>(*smart.stack_mode)]) : "none";
  // The canvas size belongs in the key because the stage's bounds include the canvas.
  text += "|0,0," + std::to_string(doc.width) + "," + std::to_string(doc.height);
  append(in, text);
  return blake3::hash(in);
}

// Chains on the key below, so a change anywhere beneath changes this key too. The zero bytes keep
// the fields apart: without them, "ab" then "c" would hash like "a" then "bc".
Hash filter_key(const Hash& below, std::string_view command, const json::Value& params, BlendMode blend, float opacity) {
  std::vector<std::uint8_t> in(below.begin(), below.end());
  append(in, command);
  in.push_back(0);
  append(in, json::write_compact(params));
  in.push_back(0);
  append(in, std::to_string(static_cast<int>(blend)));
  in.push_back(0);
  append_le(in, std::bit_cast<std::uint32_t>(opacity), 4);
  return blake3::hash(in);
}

// The 256 x 256 cells (tile-aligned) that cover `region`, in row order.
std::vector<Rect> cells_of(const Rect& region) {
  std::vector<Rect> out;
  // Rounds towards minus infinity, which plain integer division does not do for negatives: -10
  // gives -256, not 0. A region from x = -10 to 300 is thus cut at 0 and 256 into three columns.
  const auto down = [](std::int32_t v) { return static_cast<std::int32_t>(std::floor(v / 256.0) * 256.0); };
  // The counters are 64 bits wide so that adding 256 near the largest 32-bit coordinate cannot
  // overflow.
  for (std::int64_t y = down(region.y0); y < region.y1; y += 256)
    for (std::int64_t x = down(region.x0); x < region.x1; x += 256)
      out.push_back(Rect{std::max<std::int32_t>(region.x0, std::int32_t(x)), std::max<std::int32_t>(region.y0, std::int32_t(y)),
                         std::min<std::int32_t>(region.x1, std::int32_t(std::min<std::int64_t>(x + 256, INT32_MAX))),
                         std::min<std::int32_t>(region.y1, std::int32_t(std::min<std::int64_t>(y + 256, INT32_MAX)))});
  return out;
}

// Lays the filtered surface over the one before it, with opacity scaling the filtered alpha.
// Normal at full opacity is a plain replacement, so pixels the filter made transparent stay so; in
// the other cases the earlier pixels show through there.
Surface blend_filter(const Surface& before, const Surface& filtered, BlendMode mode, float opacity) {
  if (mode == BlendMode::Normal && opacity >= 1.0f) return filtered;
  // std::clamp passes NaN through, so NaN is turned into 0 first and the filter then has no
  // effect.
  const float op = std::clamp(std::isnan(opacity) ? 0.0f : opacity, 0.0f, 1.0f);
  Surface out = before;
  const Rect region = join(bounds::content_bounds(before), bounds::content_bounds(filtered));
  if (region.is_empty()) return out;
  const PixelFormat fb = before.format, ff = filtered.format;
  const std::size_t cb = fb.channels(), cf = ff.channels();
  // Cell by cell on the pool (reading a surface from several threads is allowed); the
  // results are written on this thread.
  const std::vector<Rect> cells = cells_of(region);
  std::vector<std::vector<float>> results(cells.size());
  // Each job writes only its own results[k], so no lock is needed, and `out` is not touched until
  // all of them are done.
  parallel::for_each_index(cells.size(), 1, [&](std::size_t k) {
    const std::vector<float> b = before.read_region(cells[k]), s = filtered.read_region(cells[k]);
    const std::size_t n = std::min(b.size() / cb, s.size() / cf);
    std::vector<float> o(b);
    for (std::size_t i = 0; i < n; ++i) {
      const auto B = to_rgba(fb, std::span<const float>(b.data() + i * cb, cb));
      const auto S = to_rgba(fb, std::span<const float>(s.data() + i * cf, cf));
      const float ab = B[3], as = op * S[3];
      // `o` began as a copy of the earlier pixels, so skipping keeps them unchanged.
      if (as <= 0.0f) continue;
      const float ao = as + ab * (1.0f - as);
      std::array<float, 4> px{0.0f, 0.0f, 0.0f, 0.0f};
      if (ao > 0.0f) {
        const blend::Rgb mixed = blend::blend_rgb_within(mode, blend::Rgb{B[0], B[1], B[2]}, blend::Rgb{S[0], S[1], S[2]}, 1.0f);
        // The three terms are the parts covered by the earlier surface alone, by the filtered one
        // alone, and by both, where the blend mode applies. Dividing by the joint alpha gives
        // straight colour again. With ab = 1, as = 0.5, Normal mode and colours 0.2 and 0.8, the
        // result is 0.1 + 0 + 0.4 = 0.5.
        for (int c = 0; c < 3; ++c)
          px[c] = (ab * (1.0f - as) * B[c] + (1.0f - ab) * as * S[c] + ab * as * mixed[c]) / ao;
        px[3] = ao;
        from_rgba_into(fb, px, std::span<float>(o.data() + i * cb, cb));
      } else {
        std::fill_n(o.begin() + static_cast<std::ptrdiff_t>(i * cb), cb, 0.0f);
      }
    }
    results[k] = std::move(o);
  });
  for (std::size_t k = 0; k < cells.size(); ++k) out.write_region(cells[k], results[k]);
  out.prune();
  return out;
}

// Fades from the unfiltered surface to the filtered one: mask 0 gives the first, 1 the second.
// Both must share a pixel format, since the channel count of the first steps through both.
Surface mask_mix(const Surface& u, const Surface& f, const LayerMask& mask) {
  Surface out = f;
  const Rect region = join(bounds::content_bounds(u), bounds::content_bounds(f));
  if (region.is_empty()) return out;
  const std::vector<float> U = u.read_region(region);
  std::vector<float> F = f.read_region(region);
  std::vector<float> m;
  mask.values_into(region, m);
  const std::size_t ch = u.format.channels();
  const std::size_t c = channels(u.format.mode);
  const bool alpha = u.format.alpha;
  const std::size_t n = std::min(U.size() / ch, F.size() / f.format.channels());
  std::vector<float> o(F);
  parallel::for_ranges(n, 4096, [&](std::size_t begin, std::size_t end) {
  for (std::size_t j = begin; j < end; ++j) {
    // Where the mask has no value the filtered pixel is taken whole.
    const float mv = std::clamp(j < m.size() ? m[j] : 1.0f, 0.0f, 1.0f);
    const float* up = U.data() + j * ch;
    const float* fp = F.data() + j * ch;
    float* op = o.data() + j * ch;
    if (!alpha || c == 0) {
      for (std::size_t k = 0; k < ch; ++k) op[k] = up[k] + (fp[k] - up[k]) * mv;
      continue;
    }
    const float au = up[c], af = fp[c];
    const float a = au + (af - au) * mv;
    // Colours are weighted by their alpha before mixing, so a transparent side lends no colour.
    // Halfway between an opaque 0.2 and a fully transparent 0.9, alpha is 0.5 and the colour is
    // (0.2 - 0.1) / 0.5 = 0.2.
    for (std::size_t k = 0; k < c; ++k)
      op[k] = a > 0.0f ? std::clamp((au * up[k] + mv * (af * fp[k] - au * up[k])) / a, 0.0f, 1.0f) : 0.0f;
    op[c] = a;
  }
  });
  out.write_region(region, o);
  out.prune();
  return out;
}

// Renders each visible layer of the contents alone and combines them pixel by pixel with the stack
// mode. The key mixes the mode's name into the contents hash, so every mode has its own cached
// image of the same file.
std::expected<SourceImage, EngineError> stack_image(std::string_view name, const SharedBytes& bytes, PixelFormat format,
                                                    mode::StackMode mode) {
  std::vector<std::uint8_t> in;
  const Hash contents = contents_hash(bytes);
  in.insert(in.end(), contents.begin(), contents.end());
  append(in, "stack:");
  append(in, kStackNames[static_cast<std::size_t>(mode)]);
  const SourceKey key{blake3::hash(in), format};
  if (auto hit = cache_get(key)) return std::move(*hit);
  auto doc = decode_source(name, bytes);
  if (!doc) return std::unexpected(std::move(doc.error()));
  const LayerList* list = &doc->layers;
  // When a single group holds everything, its children are the stack; otherwise there would be
  // just one image to combine. Only this one level is opened.
  if (list->size() == 1 && list->front().content.kind() == LayerContent::Kind::Group)
    list = &list->front().content.get<LayerContent::Group>().children;
  const Rect rect{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
  std::vector<Buffer> buffers;
  for (const Layer& l : *list) {
    if (!l.visible) continue;
    // The copy loses its blend mode and clipping, as both depend on layers beneath that are not
    // there when it is rendered alone.
    Layer alone = l;
    alone.blend = BlendMode::Normal;
    alone.clipped = false;
    auto buf = render_layer(alone, rect);
    if (!buf)
      return std::unexpected(EngineError::failed("can't read smart object contents \"" + std::string(name) +
                                                 "\": " + buf.error().message()));
    buffers.push_back(std::move(*buf));
  }
  if (buffers.empty()) return std::unexpected(EngineError::failed("the smart object's contents have no visible layers"));
  std::vector<std::span<const stack::Rgba>> views;
  // The views point into `buffers`, which must not change until combine returns. All buffers were
  // rendered for the same rect, so index i is the same pixel in each.
  for (const Buffer& b : buffers) views.emplace_back(b.pixels.data(), b.pixels.size());
  const std::vector<stack::Rgba> combined = stack::combine(views, static_cast<stack::Mode>(mode));
  Buffer result;
  result.rect = rect;
  result.pixels.resize(combined.size());
  for (std::size_t i = 0; i < combined.size(); ++i) result.pixels[i] = combined[i];
  SourceImage value{std::make_shared<const Surface>(buffer_to_surface(result, format)), rect};
  cache_put(key, value);
  return value;
}

// Looks for the highest cached stage, runs the filters above it and applies the mask last. Missing
// source bytes give an empty optional, not an error, so callers can tell the two apart.
RenderResult render_in(const Document& doc, const SmartObject& smart, const JobCtx& ctx) {
  const auto src = source_bytes(doc, smart.source);
  if (!src) return std::optional<Surface>();
  const Hash base = base_key(doc, smart, src->bytes);
  std::vector<const SmartFilter*> visible;
  // Hidden filters stay out of the key chain, so hiding the topmost filter leads straight to the
  // stage cached below it.
  if (smart.filters_enabled)
    for (const SmartFilter& f : smart.smart_filters)
      if (f.visible) visible.push_back(&f);
  if (visible.empty()) {
    auto stage = base_render(doc, smart, *src, base);
    if (!stage) return std::unexpected(std::move(stage.error()));
    return std::optional<Surface>(std::move(stage->surface));
  }
  const std::size_t n = visible.size();
  std::vector<Hash> keys(n);
  for (std::size_t i = 0; i < n; ++i)
    keys[i] = filter_key(i == 0 ? base : keys[i - 1], visible[i]->command, visible[i]->params, visible[i]->blend,
                         visible[i]->opacity);
  std::optional<stack_cache::Stage> stage;
  std::size_t next = 0;
  // Searches from the top down. With three filters and a hit at i = 1, next becomes 2 and only the
  // last filter runs; with no hit, next stays 0 and the base is rendered.
  for (std::size_t i = n; i-- > 0;)
    if (auto hit = stack_cache::get(keys[i])) {
      stage = std::move(*hit);
      next = i + 1;
      break;
    }
  if (!stage) {
    auto b = base_render(doc, smart, *src, base);
    if (!b) return std::unexpected(std::move(b.error()));
    stage = std::move(*b);
  }
  const Rect canvas = canvas_of(doc);
  for (std::size_t i = next; i < n; ++i) {
    // Cancelling is checked between filters. The stages finished so far were already handed to the
    // cache, so a later render can go on from them.
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    ctx.progress({}, std::min(1.0f, static_cast<float>(i) / static_cast<float>(n)));
    const SmartFilter& f = *visible[i];
    g_filter_runs.fetch_add(1, std::memory_order_relaxed);
    auto filtered = filters::apply_filter_to_surface(f.command, f.params, stage->surface, canvas, nullptr, stage->bounds);
    // A filter that gives no surface leaves the stage as it was, and the filters above it still
    // run.
    if (filtered) stage->surface = blend_filter(stage->surface, *filtered, f.blend, f.opacity);
    stack_cache::put(keys[i], *stage);
  }
  ctx.progress({}, 1.0f);
  Surface out = std::move(stage->surface);
  if (smart.filter_mask && smart.filter_mask->enabled) {
    // The base is fetched again because the filters may have started from a later cached stage and
    // have replaced the surface since. The mask acts once on the whole filter stack.
    auto b = base_render(doc, smart, *src, base);
    if (!b) return std::unexpected(std::move(b.error()));
    out = mask_mix(b->surface, out, *smart.filter_mask);
  }
  return std::optional<Surface>(std::move(out));
}

RenderResult render(const Document& doc, const SmartObject& smart) { return render_in(doc, smart, JobCtx()); }

// Gives the input the filter at `index` works on: index 2 of four filters keeps 0 and 1, and an
// index past the end keeps them all. The mask is dropped because it comes after the last filter.
// The keys match those of the full render, so its cached stages are used.
RenderResult render_below_filter(const Document& doc, const SmartObject& smart, std::size_t index) {
  SmartObject below = smart;
  if (index < below.smart_filters.size()) below.smart_filters.resize(index);
  below.filter_mask.reset();
  return render(doc, below);
}

std::expected<bool, EngineError> refresh_in(Document& doc, LayerId layer, const JobCtx& ctx) {
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  const SmartObject* smart = l->content.get_if<LayerContent::Smart>();
  if (smart == nullptr) return std::unexpected(EngineError::failed("the layer is not a smart object"));
  // The copy takes the new cache and replaces the content only after the render has succeeded; on
  // an error or without contents the document stays as it was.
  SmartObject clone = *smart;
  auto r = render_in(doc, clone, ctx);
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return false;
  clone.cache = std::move(**r);
  doc.layer_mut(layer)->content = LayerContent(std::move(clone));
  return true;
}

std::expected<bool, EngineError> refresh(Document& doc, LayerId layer) { return refresh_in(doc, layer, JobCtx()); }

// Turns the "no contents" answer of refresh into an error, so an edit calling it fails instead of
// ending with the old picture.
std::expected<void, EngineError> refresh_or_fail(Document& doc, LayerId layer) {
  auto r = refresh(doc, layer);
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return std::unexpected(EngineError::failed(std::string(kContentsUnavailable)));
  return {};
}

// Works on a layer passed directly, which need not be in `doc` yet; `doc` gives the format, canvas
// and source lookup. Unlike refresh_in, a layer that is no smart object gives false, not an error.
std::expected<bool, EngineError> refresh_layer(const Document& doc, Layer& layer) {
  const SmartObject* smart = std::as_const(layer).content.get_if<LayerContent::Smart>();
  if (smart == nullptr) return false;
  auto r = render_in(doc, *smart, JobCtx());
  if (!r) return std::unexpected(std::move(r.error()));
  if (!*r) return false;
  layer.content.get<SmartObject>().cache = std::move(**r);
  return true;
}

// The two numbers are read one after the other, so during a render on another thread they may not
// belong to the same moment.
RenderCounts render_counts() {
  return RenderCounts{g_base_renders.load(std::memory_order_relaxed), g_filter_runs.load(std::memory_order_relaxed)};
}

// The linked-file watch re-renders through this entry; while it is null, each of its edits fails
// with an error.
void provide(commands::FamilyServices& services) { services.refresh_smart = refresh_or_fail; }

}  // namespace brevanto::smart_cmds
