/*
 * Turns an effect stack into the picture the gallery shows, and fills the browser's thumbnails by
 * the same route. Each pass, update_preview hashes the wanted settings into a key, collects what
 * the running job sent, then decides whether to start, cancel or drop a job. The worker computes
 * on its own copies and hands its result back through a channel, so the dialog's fields change
 * only in the pass that receives it. Both routes go through preview_pixels, which filters and
 * reduces, and image_of, which makes GUI bytes. The cached thumbnails depend on thumb_cache_key
 * covering everything that thumbnail_of reads.
 */
#include "interface/workspaces/gallery/gallery_preview.hpp"

#include <algorithm>
#include <chrono>
#include <bit>
#include <cmath>
#include <cstdio>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/parallel.hpp"
#include "base/siphash.hpp"
#include "base/thread.hpp"
#include "engine/commands/gallery/gallery_reader.hpp"

namespace brevanto::interface::gallery_ui {

namespace {

void write_i32(siphash::Hasher13& h, std::int32_t v) { h.write_u32(static_cast<std::uint32_t>(v)); }

// Only durations from this clock are compared with differences of host.now_ms, so the two need not
// share a zero point.
double elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Zero for an empty or negative extent; b must not be 0, which callers ensure by raising the step
// to at least 1. With a = 10 and b = 4 it gives 13 / 4 = 3, the last block being a partial one.
std::uint32_t ceil_div(std::int64_t a, std::uint32_t b) {
  return a <= 0 ? 0u : static_cast<std::uint32_t>((a + b - 1) / b);
}

// Everything the body needs is captured by value, because the thread may outlive the dialog. The
// copies of ctx in the body and in the PreviewJob are relied on to share one cancel flag and one
// progress fraction.
void start_job(GalleryDialog& d, const json::Value& params, const Rect& region, std::uint32_t step,
               std::uint64_t key, const PreviewHost& host) {
  auto [tx, rx] = channel<PreviewMessage>();
  JobCtx ctx;
  auto body = [tx = std::move(tx), source = d.source, doc = d.doc_rect, params, region, step, ctx,
               repaint = host.repaint]() mutable {
    const auto start = std::chrono::steady_clock::now();
    ctx.progress("", 0.0f);
    const Interrupt interrupt{[ctx] { return ctx.is_cancelled(); }, [ctx](float f) { ctx.progress("", f); }};
    std::optional<Surface> got = preview_pixels(source, doc, params, region, step, interrupt);
    if (!got) {
      tx.send(Cancelled{});
    } else {
      const std::uint32_t s = std::max<std::uint32_t>(step, 1);
      PreviewImage img = image_of(*got, ceil_div(region.width(), s), ceil_div(region.height(), s));
      tx.send(Finished{std::move(img), elapsed_ms(start)});
    }
    // After the send, so that the pass this wakes finds the message waiting.
    if (repaint) repaint(0.0);
  };
  const bool started = host.start_thread ? host.start_thread(std::move(body)) : spawn_preview_thread(std::move(body));
  if (!started) {
    // Remembering the refused key stops update_preview from trying the same start again in every
    // pass; a changed key is tried afresh.
    d.failed = key;
    return;
  }
  d.job = std::make_unique<PreviewJob>(std::move(rx), ctx, key, region);
}

}  // namespace

// The thread is detached and nothing joins it, so dropping a job only asks it to stop.
PreviewJob::~PreviewJob() { ctx.cancel(); }

std::uint64_t preview_key(const json::Value& params, const Rect& region, std::uint32_t step) {
  siphash::Hasher13 h(0, 0);
  const std::string text = json::write_compact(params);
  h.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // Valid UTF-8 never contains this byte, so it marks where the text ends and the numbers begin.
  h.write_u8(0xFF);
  const Rect r = region.is_empty() ? Rect{0, 0, 0, 0} : region;
  write_i32(h, r.x0);
  write_i32(h, r.y0);
  write_i32(h, r.x1);
  write_i32(h, r.y1);
  h.write_u32(step);
  return h.finish();
}

// Blocks start at the corner of r, and those at the far edges are cut short: a width of 10 with
// step 4 gives columns of 4, 4 and 2 pixels, each divided by its own pixel count. Colour is
// weighted by alpha so that transparent pixels do not bleed in: an opaque red pixel beside a fully
// transparent green one averages to red at alpha 0.5.
Surface reduce(const Surface& s, const Rect& r, std::uint32_t step) {
  const std::uint32_t st = std::clamp<std::uint32_t>(step, 1, 65536);
  const std::int64_t w = std::max<std::int64_t>(r.width(), 0), h = std::max<std::int64_t>(r.height(), 0);
  const std::uint32_t ow = ceil_div(w, st), oh = ceil_div(h, st);
  Surface out(s.format);
  if (ow == 0 || oh == 0) return out;
  const std::size_t c = s.channels();
  const bool alpha = s.format.alpha;
  std::vector<std::vector<float>> rows(oh);
  // Each task fills only its own entry of rows; the shared surface is written afterwards, by one
  // thread.
  parallel::for_each_index(oh, 1, [&](std::size_t j) {
    // In 64 bits, since adding the step could pass the 32-bit range before the clamp to r.y1.
    const std::int64_t y0 = r.y0 + static_cast<std::int64_t>(j) * st;
    const std::int64_t y1 = std::min<std::int64_t>(y0 + st, r.y1);
    const std::vector<float> band = s.read_region(Rect{r.x0, static_cast<std::int32_t>(y0), r.x1, static_cast<std::int32_t>(y1)});
    std::vector<float>& row = rows[j];
    row.assign(static_cast<std::size_t>(ow) * c, 0.0f);
    std::vector<double> sum(c);
    for (std::size_t i = 0; i < ow; ++i) {
      const std::int64_t x0 = static_cast<std::int64_t>(i) * st, x1 = std::min<std::int64_t>(x0 + st, w);
      std::fill(sum.begin(), sum.end(), 0.0);
      double n = 0.0;
      for (std::int64_t y = 0; y < y1 - y0; ++y)
        for (std::int64_t x = x0; x < x1; ++x) {
          const float* p = band.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * c;
          const double a = alpha ? p[c - 1] : 1.0;
          for (std::size_t k = 0; k + (alpha ? 1 : 0) < c; ++k) sum[k] += alpha ? double{p[k]} * a : double{p[k]};
          if (alpha) sum[c - 1] += a;
          n += 1.0;
        }
      float* o = row.data() + i * c;
      // The bound leaves out the alpha channel, which is last. A block with no coverage gets
      // colour 0 instead of a division by zero.
      for (std::size_t k = 0; k + (alpha ? 1 : 0) < c; ++k)
        o[k] = static_cast<float>(alpha ? (sum[c - 1] > 0.0 ? sum[k] / sum[c - 1] : 0.0) : sum[k] / n);
      if (alpha) o[c - 1] = static_cast<float>(sum[c - 1] / n);
    }
  });
  for (std::uint32_t j = 0; j < oh; ++j)
    out.write_region(Rect{0, static_cast<std::int32_t>(j), static_cast<std::int32_t>(ow), static_cast<std::int32_t>(j + 1)}, rows[j]);
  return out;
}

// Filters only the part of the region that the stack's output can reach, then reduces the whole
// region. When the two do not meet, the source is reduced as it is and no filter runs.
std::optional<Surface> preview_pixels(const Surface& source, const Rect& doc, const json::Value& params,
                                      const Rect& region, std::uint32_t step, const Interrupt& interrupt) {
  filter_kinds::FilterGallery g;
  if (auto stack = gallery_cmds::effects_from_json(params)) g.effects = std::move(*stack);
  // A stack the driver would refuse (an effect not in this build) previews unfiltered; the
  // refusal is reported when the stack is committed.
  if (unavailable(FilterParams(g))) g.effects.clear();
  const FilterParams filter(std::move(g));
  const Rect content = source.content_bounds();
  const Rect area = output_area(filter, content, doc, std::nullopt);
  const Rect c = Rect::intersect(region, area);
  Surface filtered = source;
  if (!c.is_empty()) {
    // An empty rectangle takes no part in the union; the other one alone is then the extent.
    const Rect extent = content.is_empty() ? doc : doc.is_empty() ? content : Rect::union_(doc, content);
    auto got = apply_in_with(source, filter, c, doc, nullptr, extent, interrupt);
    if (!got) return std::nullopt;
    filtered = std::move(*got);
  }
  return reduce(filtered, region, step);
}

// Reads from (0, 0), where reduce places its output, so width and height must be the rounded-up
// sizes that reduce produced for the same region and step.
PreviewImage image_of(const Surface& s, std::uint32_t width, std::uint32_t height) {
  PreviewImage img{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  std::vector<std::array<std::uint8_t, 4>> row(width);
  for (std::uint32_t j = 0; j < height; ++j) {
    s.read_rgba8_into(Rect{0, static_cast<std::int32_t>(j), static_cast<std::int32_t>(width), static_cast<std::int32_t>(j + 1)}, row);
    for (std::uint32_t i = 0; i < width; ++i) {
      std::array<std::uint8_t, 4> p = row[i];
      if (!s.format.alpha) {
        p[3] = 255;
      } else if (p[3] == 0) {
        p = {0, 0, 0, 0};
      } else if (p[3] != 255) {
        for (int k = 0; k < 3; ++k) {
          // Integer form of rounding value * alpha / 255. For 200 at alpha 128, x is 25728, and
          // (25728 + 100) >> 8 gives 100, where the exact quotient is about 100.4.
          const std::uint32_t x = std::uint32_t{p[k]} * p[3] + 128;
          p[k] = static_cast<std::uint8_t>((x + (x >> 8)) >> 8);
        }
      }
      std::copy(p.begin(), p.end(), img.rgba.begin() + (static_cast<std::size_t>(j) * width + i) * 4);
    }
  }
  return img;
}

bool spawn_preview_thread(std::function<void()> body) {
  auto t = spawn("gallery-preview", 0, std::move(body));
  if (!t) return false;
  t->detach();
  return true;
}

// Call once per pass, before the widgets. The order matters: a received message frees the job slot
// first, so the same pass can start the job for the newest key.
void update_preview(GalleryDialog& d, const json::Value& params, const Rect& region, std::uint32_t step,
                    const PreviewHost& host) {
  // The pass that drew the last preview has reached the screen: the wait it answered ends.
  if (d.drawn_since) {
    // Set in the pass that drew the preview. The larger value stays, so the shown time never drops
    // below the work already measured.
    d.preview_ms = std::max(d.preview_ms, host.now_ms - *d.drawn_since);
    d.drawn_since.reset();
  }
  // 1-2. A new key's wait starts at the pass that made the change, when the window stamped
  // one (its widgets run after this update, so the change reaches the update a pass later).
  const std::uint64_t key = preview_key(params, region, step);
  // An unchanged key keeps its start time, which is what lets the settle time below run out.
  if (!d.pending || d.pending->key != key)
    d.pending = Pending{key, d.changed_at ? std::min(*d.changed_at, host.now_ms) : host.now_ms};
  // Dropped even when the key stayed the same, as when zooming from 200% to 400% with the whole
  // document still in view; otherwise a later change would inherit this older start.
  d.changed_at.reset();
  // 3.
  if (d.job) {
    // Does not block. A Cancelled message frees the slot without marking the key as failed, so the
    // same settings can be started again.
    auto got = d.job->rx.try_recv();
    if (auto* m = std::get_if<PreviewMessage>(&got)) {
      if (auto* f = std::get_if<Finished>(m)) {
        // Shown even if the settings have moved on meanwhile; the key comparison below then still
        // finds it out of date and starts the next job.
        d.preview = std::move(f->image);
        // The wait the user saw: from the change that asked for these settings until the
        // preview shows them (the settle time, any job cancelled on the way and the job's
        // own work), not the last job's work alone.
        const bool answers = d.pending && d.pending->key == d.job->key;
        // For a change at 1000 ms, a job of 200 ms and a pass at 1400 ms this gives 400; if the
        // next pass begins at 1416, it raises the value to 416.
        d.preview_ms = answers ? std::max(f->ms, host.now_ms - d.pending->since) : f->ms;
        // This pass draws it; the next one, asked for at once, finds it on the screen.
        if (answers) d.drawn_since = d.pending->since;
        if (host.repaint) host.repaint(0.0);
        d.shown = Shown{d.job->key, d.job->region};
      } else if (std::get_if<Failed>(m) != nullptr) {
        d.failed = d.job->key;
      }
      d.job.reset();
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      // The worker ended without sending a message. Counting that as a failure keeps the key from
      // being restarted endlessly.
      d.failed = d.job->key;
      d.job.reset();
    }
  }
  // 4.
  const bool out_of_date = !d.shown || d.shown->key != key;
  if (out_of_date && !region.is_empty() && d.failed != key && host.background_jobs) {
    if (!d.job) {
      start_job(d, params, region, step, key, host);
      if (host.repaint) host.repaint(kPollMs);
      return;
    }
    // The job is cancelled but kept until its message arrives, so the next one starts only after
    // this one has answered. Until the settings have settled it may still finish, which gives a
    // slider drag intermediate previews.
    if (d.pending->key == key && d.job->key != key && host.now_ms - d.pending->since >= kSettleMs) d.job->ctx.cancel();
    if (host.repaint) host.repaint(kPollMs);
    return;
  }
  // 5.
  if (d.job && d.job->key != key) {
    d.job->ctx.cancel();
    d.job.reset();
  }
  // Without background jobs the calling thread renders to the end before the pass goes on.
  if (out_of_date && !region.is_empty() && d.failed != key && !host.background_jobs) {
    const auto start = std::chrono::steady_clock::now();
    if (auto got = preview_pixels(d.source, d.doc_rect, params, region, step, interrupt::never())) {
      const std::uint32_t s = std::max<std::uint32_t>(step, 1);
      d.preview = image_of(*got, ceil_div(region.width(), s), ceil_div(region.height(), s));
      d.preview_ms = elapsed_ms(start);
      d.drawn_since = d.pending->since;
      if (host.repaint) host.repaint(0.0);
      d.shown = Shown{key, region};
    }
  }
}

// Takes the same JSON route as the preview, with the region passed as the document too, so that
// the thumbnail's bounds are also the filter's.
PreviewImage thumbnail_of(const Surface& thumb_source, GalleryFilter f, const std::array<float, 4>& foreground,
                          const std::array<float, 4>& background) {
  const auto colour = [](const std::array<float, 4>& c) {
    json::Array a;
    for (float v : c) a.push_back(json::Value(static_cast<double>(v)));
    return json::Value(std::move(a));
  };
  json::Array effects;
  effects.push_back(json::Value(json::Object{{"filter", json::Value(std::string(artistic::key(f)))}}));
  const json::Value params(json::Object{
      {"effects", json::Value(std::move(effects))},
      {"foreground", colour(foreground)},
      {"background", colour(background)},
  });
  // From the origin to the content's far edges, so that the thumbnail keeps the sample's
  // placement; at least one pixel each way.
  const Rect b = thumb_source.content_bounds();
  const Rect region{0, 0, std::max(b.is_empty() ? 1 : b.x1, 1), std::max(b.is_empty() ? 1 : b.y1, 1)};
  const auto w = static_cast<std::uint32_t>(region.width()), h = static_cast<std::uint32_t>(region.height());
  // Step 1 keeps every pixel; the interrupt never fires, so the pixels are always there.
  const std::optional<Surface> got = preview_pixels(thumb_source, region, params, region, 1, interrupt::never());
  return image_of(got ? *got : reduce(thumb_source, region, 1), w, h);
}

// With 8 empty slots in open folders and no cache hits, the first pass renders 6 and stops at the
// seventh with more set; the next renders 2 and leaves it false. Exactly 6 empty slots never set
// it.
ThumbPass update_thumbnails(GalleryDialog& d, const std::function<bool(std::size_t)>& cached) {
  ThumbPass pass;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const auto f = static_cast<GalleryFilter>(i);
    // Either array marks a slot as filled, since the window drops the pixels once it holds the
    // texture.
    if (d.thumbnails[i] || d.thumb_textures[i] || !d.open_groups[group_of(f)]) continue;
    if (cached && cached(i)) continue;
    if (pass.rendered.size() == kThumbsPerFrame) {
      pass.more = true;
      break;
    }
    d.thumbnails[i] = thumbnail_of(d.thumb_source, f, d.foreground, d.background);
    pass.rendered.push_back(i);
  }
  return pass;
}

}  // namespace brevanto::interface::gallery_ui

namespace brevanto::interface::gallery_ui {

std::string thumb_cache_key(const Surface& thumb_source, GalleryFilter f, const std::array<float, 4>& foreground,
                            const std::array<float, 4>& background) {
  siphash::Hasher13 h(0, 0);
  const Rect b = thumb_source.content_bounds();
  // Must stay the same region as in thumbnail_of; if they differed, a changed source could find a
  // stale thumbnail.
  const Rect region{0, 0, std::max(b.is_empty() ? 1 : b.x1, 1), std::max(b.is_empty() ? 1 : b.y1, 1)};
  h.write_u8(static_cast<std::uint8_t>(thumb_source.format.mode));
  h.write_u8(static_cast<std::uint8_t>(thumb_source.format.sample));
  h.write_u8(thumb_source.format.alpha ? 1 : 0);
  // Floats are hashed by their bits, so the slightest change of a sample or colour gives a new
  // key.
  for (const float v : thumb_source.default_pixel()) h.write_u32(std::bit_cast<std::uint32_t>(v));
  write_i32(h, region.x1);
  write_i32(h, region.y1);
  for (const float v : thumb_source.read_region(region)) h.write_u32(std::bit_cast<std::uint32_t>(v));
  for (const float v : foreground) h.write_u32(std::bit_cast<std::uint32_t>(v));
  for (const float v : background) h.write_u32(std::bit_cast<std::uint32_t>(v));
  // Sixteen digits, padded with zeros, and the terminator.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h.finish()));
  return "gallery-thumb-" + std::string(artistic::key(f)) + "-" + hex;
}

}  // namespace brevanto::interface::gallery_ui
