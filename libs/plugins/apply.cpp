// The filter run: output rectangle, bands on the 256-pixel tile grid, each band in a fresh
// instance (the band's pixels grown by the overlap copied in as floats with a JSON header,
// qv_filter rewriting them in place), the result tested, clamped and blended through the
// optional mask, and the bands written into a copy of the source in band order.
//
// The memory limit holds for the whole run, not per band: the instances of the bands that
// run at once draw their linear memories from one pool of max_memory_bytes. A band whose
// instance the pool refused memory (others held it) is not answered from that instance;
// it runs again alone once the bands before it are written, when the whole pool is its own
// as the limit says. So a band sees the same limit, and the run gives the same result,
// whatever the number of cores.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/parallel.hpp"
#include "color/color.hpp"
#include "plugins/runtime.hpp"

namespace brevanto::plugins::runtime {

// Everything the bands of one run share. apply fills it once, and filter_buffer reads it from
// several threads at the same time. The source, mask and pool pointers are borrowed, so what they
// point to must outlive the run.
struct Plugin::BandContext {
  json::Value params;       // resolved parameters
  const Surface* source = nullptr;
  // The canvas joined with the source's content. Input pixels outside this rectangle are filled
  // from its nearest edge pixel by read_input.
  Rect bounds;              // reading bounds
  Rect canvas;
  // Null means full coverage: the filter's result replaces the input everywhere in the band.
  const Surface* mask = nullptr;
  std::uint32_t overlap = 0;
  PixelFormat format;
  wasm::MemoryPool* pool = nullptr;  // the run's shared linear memory
};

namespace {

constexpr std::int64_t kTile = 256;

// Rectangle edges are worked out in 64 bits and brought back through here, so an edge near the end
// of the 32-bit range stops at the limit instead of wrapping to the other side.
std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Widens r by n pixels on each side: {0, 0, 256, 256} grown by 8 becomes {-8, -8, 264, 264}.
Rect grow(const Rect& r, std::uint32_t n) {
  return {sat32(std::int64_t{r.x0} - n), sat32(std::int64_t{r.y0} - n),
          sat32(std::int64_t{r.x1} + n), sat32(std::int64_t{r.y1} + n)};
}

// Rounds toward negative infinity, where plain division rounds toward zero. Pixel -1 must land in
// tile -1: -1 / 256 is 0 with a remainder, the signs differ, and the result becomes -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// An empty rectangle is left out of the union, so that its coordinates cannot stretch the result.
Rect reading_bounds(const Surface& source, const Rect& canvas) {
  const Rect content = source.content_bounds();
  if (content.is_empty()) return canvas;
  if (canvas.is_empty()) return content;
  return Rect::union_(canvas, content);
}

bool inside(const Rect& a, const Rect& b) {
  return a.x0 >= b.x0 && a.y0 >= b.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
}

// The word written to the header as "mode". The return after the switch serves only a value
// outside the enum.
const char* mode_name(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap: return "bitmap";
    case ColorMode::Grayscale: return "grayscale";
    case ColorMode::Indexed: return "indexed";
    case ColorMode::Rgb: return "rgb";
    case ColorMode::Cmyk: return "cmyk";
    case ColorMode::Lab: return "lab";
    case ColorMode::Multichannel: return "multichannel";
    case ColorMode::Duotone: return "duotone";
  }
  return "rgb";
}

// The number plug-ins get in the upper half of the format word. The codes are part of what a
// plug-in sees and are not consecutive, so they must not be replaced by the enum's own values.
std::uint32_t mode_code(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap: return 0;
    case ColorMode::Grayscale: return 1;
    case ColorMode::Indexed: return 2;
    case ColorMode::Rgb: return 3;
    case ColorMode::Cmyk: return 4;
    case ColorMode::Lab: return 9;
    case ColorMode::Multichannel: return 7;
    case ColorMode::Duotone: return 8;
  }
  return 3;
}

// Describes how the surface stores its samples; the plug-in's buffer holds 32-bit floats whatever
// the depth. Everything but U8 and U16 counts as 32.
std::uint32_t depth_of(SampleType s) {
  return s == SampleType::U8 ? 8 : s == SampleType::U16 ? 16 : 32;
}

// Error::message puts "plug-in exceeded its " before the text, so the text has to start with a
// noun.
Error budget(const char* text) { return Error{ErrorKind::BudgetExceeded, text}; }

// Reads the pixels of `in` as interleaved floats. Where `in` reaches past the reading bounds, the
// nearest pixel inside them is repeated, so a filter near the border sees a continued edge rather
// than empty pixels.
std::expected<std::vector<float>, Error> read_input(const Plugin::BandContext& ctx,
                                                    const Rect& in) {
  const Rect part = Rect::intersect(in, ctx.bounds);
  auto oom = [] { return std::unexpected(budget("memory budget (band too large)")); };
  // With no common area there is no edge pixel to repeat, and the clamps below would get an upper
  // limit under their lower one, so that case is read directly as well.
  if (inside(in, ctx.bounds) || part.is_empty()) {
    auto r = ctx.source->try_read_region(in);
    if (!r) return oom();
    return std::move(*r);
  }
  auto inner = ctx.source->try_read_region(part);
  if (!inner) return oom();
  const std::size_t ch = ctx.format.channels();
  const std::int64_t w = in.width(), h = in.height(), pw = part.width();
  std::vector<float> out(static_cast<std::size_t>(w * h) * ch);
  for (std::int64_t y = 0; y < h; ++y) {
    // Clamps the row to the readable part, then makes it relative to that part. With in.y0 = -8
    // and part.y0 = 0, rows 0 to 8 of the output all take source row 0, and output row 10 takes
    // row 2.
    const std::int64_t sy = std::clamp<std::int64_t>(in.y0 + y, part.y0, part.y1 - 1) - part.y0;
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t sx = std::clamp<std::int64_t>(in.x0 + x, part.x0, part.x1 - 1) - part.x0;
      std::memcpy(&out[static_cast<std::size_t>(y * w + x) * ch],
                  &(*inner)[static_cast<std::size_t>(sy * pw + sx) * ch], ch * sizeof(float));
    }
  }
  return out;
}

// A tile takes 256 * 256 * 4 = 262144 bytes per channel. With the default limits and 4 channels
// that is 1048576 bytes, so 4194304 band bytes give 4 tiles. Half the memory limit caps the band,
// and the answer stays within 1 to 1024 even when a single tile is over the target.
std::uint64_t tiles_per_band(std::uint64_t ch, const SandboxLimits& limits) {
  const std::uint64_t budget_bytes = std::min(limits.band_bytes, limits.max_memory_bytes / 2);
  const std::uint64_t per_tile = ch * 262144;
  return budget_bytes < per_tile ? 1 : std::min<std::uint64_t>(budget_bytes / per_tile, 1024);
}

}  // namespace

// Cuts `out` into bands one tile high and up to tiles_per_band wide, row by row from the left,
// each clipped to `out`. For {10, 10, 600, 300} with 4 tiles per band this gives {10, 10, 600,
// 256} and {10, 256, 600, 300}. The number of cores plays no part, so the cut is the same on each
// machine.
std::vector<Rect> bands_of(const Rect& out, std::size_t channels, const SandboxLimits& limits) {
  std::vector<Rect> bands;
  if (out.is_empty()) return bands;
  const auto tiles = static_cast<std::int64_t>(tiles_per_band(channels, limits));
  // The far edges are exclusive, so the last tile is found from the last pixel. An edge at 256
  // ends in tile 0; dividing 256 itself would add a band with no pixels.
  const std::int64_t ty0 = floor_div(out.y0, kTile), ty1 = floor_div(std::int64_t{out.y1} - 1, kTile);
  const std::int64_t tx0 = floor_div(out.x0, kTile), tx1 = floor_div(std::int64_t{out.x1} - 1, kTile);
  for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
    for (std::int64_t tx = tx0; tx <= tx1; tx += tiles) {
      const Rect span{sat32(tx * kTile), sat32(ty * kTile), sat32((tx + tiles) * kTile),
                      sat32((ty + 1) * kTile)};
      bands.push_back(Rect::intersect(span, out));
    }
  }
  return bands;
}

// The pixels a run may change. A canvas filter covers the whole canvas; a content filter covers
// the content plus the overlap, because it can spread pixels that far, but stays within the
// reading bounds. The mask's content then cuts this down further.
Rect Plugin::output_area(const Surface& source, const Rect& canvas, const Surface* mask) const {
  Rect out;
  if (manifest.area == manifest::Area::Canvas) {
    out = canvas;
  } else {
    const Rect content = source.content_bounds();
    if (content.is_empty()) return {};
    out = Rect::intersect(grow(content, manifest.overlap), reading_bounds(source, canvas));
  }
  if (mask != nullptr) out = Rect::intersect(out, mask->content_bounds());
  if (out.is_empty()) return {};
  return out;
}

// Runs one band from start to end: read the grown input, instantiate, have the plug-in allocate a
// pixel block and a header block, fill both, call qv_filter, copy the pixels back and blend them.
// `starved` tells the caller that the pool refused memory, in which case the returned error is
// only a placeholder and the band has to be run again.
std::expected<std::vector<float>, Error> Plugin::filter_buffer(const Rect& band,
                                                               const BandContext& ctx,
                                                               const Deadline& deadline,
                                                               bool& starved) const {
  starved = false;
  std::unique_ptr<Live> held;  // the band's instance, looked at after the body
  auto body = [&]() -> std::expected<std::vector<float>, Error> {
    // The plug-in gets the band with its surroundings so that it can read neighbouring pixels, but
    // only the band's own rectangle is returned, so bands never write over each other.
    const Rect in = grow(band, ctx.overlap);
    const std::size_t ch = ctx.format.channels();
    auto input = read_input(ctx, in);
    if (!input) return std::unexpected(input.error());

    json::Object image;
    image["x"] = json::Value(static_cast<long long>(in.x0));
    image["y"] = json::Value(static_cast<long long>(in.y0));
    image["width"] = json::Value(static_cast<long long>(in.width()));
    image["height"] = json::Value(static_cast<long long>(in.height()));
    image["overlap"] = json::Value(static_cast<unsigned long long>(ctx.overlap));
    image["canvasWidth"] = json::Value(static_cast<long long>(ctx.canvas.width()));
    image["canvasHeight"] = json::Value(static_cast<long long>(ctx.canvas.height()));
    image["mode"] = json::Value(mode_name(ctx.format.mode));
    image["depth"] = json::Value(static_cast<unsigned long long>(depth_of(ctx.format.sample)));
    image["alpha"] = json::Value(ctx.format.alpha);
    image["channels"] = json::Value(static_cast<unsigned long long>(ch));
    // The parameters are shared by the bands running in parallel, so each band adds its image data
    // to its own copy. The manifest refuses parameter names that start with an underscore, so
    // "_image" cannot replace one.
    json::Value header_value = ctx.params;
    (*header_value.if_object())["_image"] = json::Value(std::move(image));
    const std::string header = json::write_compact(header_value);

    const std::uint64_t samples = input->size();
    const std::uint64_t bytes = 4 * samples;
    // Below 2^29 samples the byte count stays below 2^31, so it fits the 32-bit arguments passed
    // to the plug-in.
    if (samples >= (std::uint64_t{1} << 29) || header.size() + bytes > limits.max_memory_bytes)
      return std::unexpected(budget("memory budget (band too large)"));

    auto made = instantiate(deadline, ctx.pool);
    if (!made) {
      // When instantiation itself fails there is no instance to ask about a refusal, so the pool's
      // error text is the only sign that the band is starved.
      if (made.error().text == wasm::kPoolExhausted) starved = true;
      return std::unexpected(made.error());
    }
    held = std::make_unique<Live>(std::move(*made));
    Live* live = held.get();
    using wasm::ValType;
    static constexpr ValType kI32[] = {ValType::I32};
    static constexpr ValType kI32x8[] = {ValType::I32, ValType::I32, ValType::I32, ValType::I32,
                                         ValType::I32, ValType::I32, ValType::I32, ValType::I32};
    auto alloc = live->func("qv_alloc", kI32, kI32);
    if (!alloc) return std::unexpected(alloc.error());
    auto filter = live->func("qv_filter", kI32x8, kI32);
    if (!filter) return std::unexpected(filter.error());
    const wasm::Value buf_arg[] = {wasm::Value::i32(static_cast<std::uint32_t>(bytes))};
    auto buf = call(*live, *alloc, buf_arg, limits.fuel_per_call, deadline);
    if (!buf) return std::unexpected(buf.error());
    const wasm::Value head_arg[] = {
        wasm::Value::i32(static_cast<std::uint32_t>(std::max<std::size_t>(header.size(), 1)))};
    auto head = call(*live, *alloc, head_arg, limits.fuel_per_call, deadline);
    if (!head) return std::unexpected(head.error());
    // An i32 result is the low 32 bits of the value. It is held as an unsigned 64-bit offset, so
    // that adding a size in the checks below cannot wrap.
    const std::uint64_t buf_at = (*buf)[0].bits & 0xFFFFFFFFu;
    const std::uint64_t head_at = (*head)[0].bits & 0xFFFFFFFFu;
    if (buf_at == 0 || head_at == 0)
      return std::unexpected(Error{ErrorKind::Failed, "qv_alloc returned 0 (out of memory)"});
    // Taken only after both qv_alloc calls, since either may grow the memory and make an earlier
    // view stale.
    std::span<std::uint8_t> memory = live->memory();
    if (buf_at + bytes > memory.size())
      return std::unexpected(Error{ErrorKind::Abi, "qv_alloc returned a block outside memory"});
    std::memcpy(memory.data() + buf_at, input->data(), bytes);
    if (head_at + header.size() > memory.size())
      return std::unexpected(Error{ErrorKind::Abi, "qv_alloc returned a block outside memory"});
    std::memcpy(memory.data() + head_at, header.data(), header.size());

    // Mode code from bit 16, alpha flag in bit 8, depth in the low byte. 8-bit RGB with alpha
    // gives 3 << 16 | 1 << 8 | 8 = 0x30108.
    const std::uint32_t format_word = (mode_code(ctx.format.mode) << 16) |
                                      ((ctx.format.alpha ? 1u : 0u) << 8) |
                                      depth_of(ctx.format.sample);
    const wasm::Value args[] = {
        wasm::Value::i32(static_cast<std::uint32_t>(buf_at)),
        wasm::Value::i32(static_cast<std::uint32_t>(bytes)),
        wasm::Value::i32(static_cast<std::uint32_t>(in.width())),
        wasm::Value::i32(static_cast<std::uint32_t>(in.height())),
        wasm::Value::i32(static_cast<std::uint32_t>(ch)),
        wasm::Value::i32(format_word),
        wasm::Value::i32(static_cast<std::uint32_t>(head_at)),
        wasm::Value::i32(static_cast<std::uint32_t>(header.size()))};
    // Fuel grows with the work: with the default limits 1000 samples get 4000 * 1000 + 50000000 =
    // 54000000. On overflow the largest value is used, since a wrapped sum could leave a large
    // band with almost no fuel.
    std::uint64_t fuel;
    if (__builtin_mul_overflow(limits.fuel_per_sample, samples, &fuel) ||
        __builtin_add_overflow(fuel, limits.fuel_per_call, &fuel))
      fuel = std::numeric_limits<std::uint64_t>::max();
    auto code = call(*live, *filter, args, fuel, deadline);
    if (!code) return std::unexpected(code.error());
    const auto rc = static_cast<std::int32_t>((*code)[0].bits);
    if (rc != 0)
      return std::unexpected(
          Error{ErrorKind::Failed, "qv_filter returned error code " + std::to_string(rc)});
    // The filter may have grown its memory too, so the view is fetched again and the block checked
    // against the new size before it is read.
    memory = live->memory();
    if (buf_at + bytes > memory.size())
      return std::unexpected(Error{ErrorKind::Abi, "pixel buffer no longer in memory"});
    std::vector<float> result(samples);
    std::memcpy(result.data(), memory.data() + buf_at, bytes);

    // Blend into the band's own rectangle.
    const std::int64_t bw = band.width(), bh = band.height(), iw = in.width();
    // Where the band starts inside the grown input. This equals the overlap except where grow
    // stopped at the 32-bit limit, so it is computed rather than assumed.
    const std::int64_t ox = std::int64_t{band.x0} - in.x0, oy = std::int64_t{band.y0} - in.y0;
    std::vector<float> mask_row;
    std::vector<float> out(static_cast<std::size_t>(bw * bh) * ch);
    // In the formats that are not F32 each channel is held to 0..1. F32 colour may go beyond that
    // range, but its alpha, the last channel, may not.
    const bool clamp_all = ctx.format.sample != SampleType::F32;
    const bool clamp_alpha = ctx.format.sample == SampleType::F32 && ctx.format.alpha;
    const std::size_t mask_ch = ctx.mask ? ctx.mask->channels() : 0;
    for (std::int64_t y = 0; y < bh; ++y) {
      // The mask is read one row at a time into a reused buffer, so no whole band of mask pixels
      // has to be held.
      if (ctx.mask != nullptr) {
        const Rect row{band.x0, sat32(band.y0 + y), band.x1, sat32(band.y0 + y + 1)};
        ctx.mask->read_region_into(row, mask_row);
      }
      for (std::int64_t x = 0; x < bw; ++x) {
        float cov = 1.0f;
        // Coverage comes from the first channel of the mask; the stride skips the others.
        if (ctx.mask != nullptr)
          cov = std::clamp(mask_row[static_cast<std::size_t>(x) * mask_ch], 0.0f, 1.0f);
        const std::size_t src = static_cast<std::size_t>((y + oy) * iw + (x + ox)) * ch;
        const std::size_t dst = static_cast<std::size_t>(y * bw + x) * ch;
        for (std::size_t c = 0; c < ch; ++c) {
          const float i = (*input)[src + c];
          float r = result[src + c];
          // A NaN or infinite sample falls back to the input. This has to come before the clamp,
          // which lets NaN through.
          if (!std::isfinite(r)) r = i;
          if (clamp_all || (clamp_alpha && c + 1 == ch)) r = std::clamp(r, 0.0f, 1.0f);
          // Linear blend from input to result: input 0.2, result 0.8 and coverage 0.5 give 0.5.
          out[dst + c] = i + cov * (r - i);
        }
      }
    }
    return out;
  };
  std::expected<std::vector<float>, Error> r;
  // The body runs inside a parallel loop, so an exception, a failed allocation included, is turned
  // into an error here instead of leaving the worker.
  try {
    r = body();
  } catch (...) {
    r = std::unexpected(Error{ErrorKind::Trapped, "the runtime panicked"});
  }
  // Even a successful result is dropped after a refusal: the plug-in may have carried on with less
  // memory, and what it produced would then depend on which other bands were running.
  if (held && held->instance().refused_by_pool()) starved = true;
  held.reset();  // the memory goes back to the pool
  // Returns before the abort below. The retry uses the same deadline as the rest of the run, so a
  // starved band must not end it; a real failure does.
  if (starved) return std::unexpected(Error{ErrorKind::BudgetExceeded, "memory budget (shared pool)"});
  if (!r) deadline.abort(r.error());
  return r;
}

// For callers without a pool of their own: the run gets one of the full memory limit.
std::expected<Surface, Error> Plugin::apply(const Surface& source, const Rect& canvas,
                                            const Surface* mask, const json::Value& params,
                                            const Interrupt& interrupt) const {
  wasm::MemoryPool pool(limits.max_memory_bytes);
  return apply(source, canvas, mask, params, pool, interrupt);
}

// Runs the whole filter and returns a changed copy; the source is not modified, and on failure
// only the error comes back, never a half-filtered surface. The pool belongs to the caller.
std::expected<Surface, Error> Plugin::apply(const Surface& source, const Rect& canvas, const Surface* mask,
                                            const json::Value& params, wasm::MemoryPool& pool,
                                            const Interrupt& interrupt) const {
  auto resolved = manifest.resolve_params(params);
  if (!resolved) return std::unexpected(resolved.error());
  const Rect out = output_area(source, canvas, mask);
  Surface copy = source;
  // With nothing to change, the plain copy is returned and no instance is started.
  if (out.is_empty()) return copy;

  const std::uint64_t ch = source.channels();
  const std::uint64_t o = manifest.overlap;
  const std::uint64_t tiles = tiles_per_band(ch, limits);
  // The largest band with its overlap, in bytes, must fit in half the memory limit, which leaves
  // the plug-in room for its own work. With 4 channels, overlap 8 and 4 tiles this is 4 * 4 * 272
  // * 1040 = 4526080. Checking here fails the run before any band has started.
  if (4 * ch * (256 + 2 * o) * (tiles * 256 + 2 * o) > limits.max_memory_bytes / 2)
    return std::unexpected(budget("memory budget (a band does not fit in the plug-in's memory)"));

  const std::vector<Rect> bands = bands_of(out, ch, limits);

  BandContext ctx;
  ctx.params = std::move(*resolved);
  ctx.source = &source;
  ctx.bounds = reading_bounds(source, canvas);
  ctx.canvas = canvas;
  ctx.mask = mask;
  ctx.overlap = manifest.overlap;
  ctx.format = source.format;

  ctx.pool = &pool;
  // One deadline covers all the bands and their second runs, so the time budget is for the run and
  // not for each band.
  const Deadline deadline = interrupt.cancelled ? Deadline::create(limits.time_budget_ms, interrupt.cancelled)
                                                : Deadline::create(limits.time_budget_ms);
  // The batch size is also the loop's step, so it must be at least 1 or the loop would never
  // advance.
  const std::size_t n = std::max<std::size_t>(parallel::concurrency(), 1);
  for (std::size_t first = 0; first < bands.size(); first += n) {
    const std::size_t count = std::min(n, bands.size() - first);
    std::vector<std::expected<std::vector<float>, Error>> results(count);
    // Each task writes only its own slot. The flags are chars because vector<bool> packs them into
    // shared bytes, and writing neighbours from two threads would be a data race.
    std::vector<char> starved(count, 0);
    parallel::for_each_index(count, 1, [&](std::size_t i) {
      bool s = false;
      results[i] = filter_buffer(bands[first + i], ctx, deadline, s);
      starved[i] = s ? 1 : 0;
    });
    // Back on one thread and in band order: the writes into the copy do not overlap in time, and
    // when several bands failed the first of them in order is reported.
    for (std::size_t i = 0; i < count; ++i) {
      if (starved[i] != 0) {
        // Every other instance of the batch is gone: the pool is this band's alone, and a
        // refusal now is the band's own limit, which memory.grow already answered with -1.
        bool again = false;
        results[i] = filter_buffer(bands[first + i], ctx, deadline, again);
        // A second refusal is final; the band is not tried a third time.
        if (again) return std::unexpected(budget("memory budget (shared pool)"));
      }
      if (!results[i]) return std::unexpected(results[i].error());
      if (!copy.try_write_region(bands[first + i], *results[i]))
        return std::unexpected(budget("memory budget (band too large)"));
      // Frees the band's pixels as soon as they are written, so the batch's memory shrinks while
      // later bands are retried.
      results[i] = {};
      // Counts finished bands over the whole run: the third of four reports 0.75, and the last one
      // reports 1.
      interrupt.report(static_cast<float>(first + i + 1) / static_cast<float>(bands.size()));
    }
  }
  copy.prune();
  return copy;
}

}  // namespace brevanto::plugins::runtime
