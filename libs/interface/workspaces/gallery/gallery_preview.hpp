// The Filter Gallery's preview: its key, the pixels (the stack over the visible region,
// reduced by a whole step), the GUI image of a surface, and the per-frame update that keeps
// one background job on a "gallery-preview" thread, started once a new key appears and
// cancelled once the newest key has stayed the same for 150 ms. The clock and the repaint
// request come in as arguments, so the update runs under a test's own clock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/interrupt.hpp"
#include "base/json.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "interface/workspaces/gallery/gallery_model.hpp"

namespace brevanto::interface::gallery_ui {

// The quiet time after which an out-of-date job is cancelled, and the polling repaint.
inline constexpr double kSettleMs = 150.0;
inline constexpr double kPollMs = 30.0;

struct Finished {
  PreviewImage image;
  double ms = 0.0;
};
struct Cancelled {};
struct Failed {
  std::string why;
};
using PreviewMessage = std::variant<Finished, Cancelled, Failed>;

struct PreviewJob {
  PreviewJob(Receiver<PreviewMessage> r, JobCtx c, std::uint64_t k, Rect reg)
      : rx(std::move(r)), ctx(std::move(c)), key(k), region(reg) {}
  PreviewJob(const PreviewJob&) = delete;
  PreviewJob& operator=(const PreviewJob&) = delete;
  Receiver<PreviewMessage> rx;
  JobCtx ctx;
  std::uint64_t key = 0;
  Rect region;
  ~PreviewJob();  // sets the cancel flag
};

// SipHash-1-3 (keys 0) of the compact text of `params`, 0xFF, the region's four edges (i32,
// little-endian; an empty region as zeros) and the step (u32).
std::uint64_t preview_key(const json::Value& params, const Rect& region, std::uint32_t step);

// The stack of `params` over `region` of `source`, reduced by `step` (a box average,
// alpha-weighted when the format has alpha); nothing when the interrupt cancelled.
std::optional<Surface> preview_pixels(const Surface& source, const Rect& doc, const json::Value& params,
                                      const Rect& region, std::uint32_t step, const Interrupt& interrupt);

// The block average of `r` of `s` by step: ceil(w / step) x ceil(h / step), origin (0, 0).
Surface reduce(const Surface& s, const Rect& r, std::uint32_t step);

// Rows of 8-bit RGBA, premultiplied as the GUI takes them (opaque without alpha).
PreviewImage image_of(const Surface& s, std::uint32_t width, std::uint32_t height);

// What the update needs from the application: the background-jobs switch, the clock, the
// repaint request (after a delay in ms, from any thread) and the way a job starts (the
// spawn helper in the program; a test may refuse it).
struct PreviewHost {
  bool background_jobs = true;
  double now_ms = 0.0;
  std::function<void(double after_ms)> repaint;
  std::function<bool(std::function<void()> body)> start_thread;
};

// The per-frame preview update for the visible region and step.
void update_preview(GalleryDialog& d, const json::Value& params, const Rect& region, std::uint32_t step,
                    const PreviewHost& host);

// The effect browser's thumbnails: rendered on the interface thread from `thumb_source`, at
// most this many per frame, each effect once while the gallery is open.
inline constexpr std::size_t kThumbsPerFrame = 6;

// The thumbnail of `f`: the effect at its defaults with the gallery's colours over the
// thumbnail source from (0, 0) to its content's right and bottom edges (1 x 1 when it has
// no content), as a GUI image. The unfiltered source when the effect list cannot be built.
PreviewImage thumbnail_of(const Surface& thumb_source, GalleryFilter f, const std::array<float, 4>& foreground,
                          const std::array<float, 4>& background);

// One frame's thumbnail pass: walks the effects in order, skips filled slots and effects of
// closed folders, and fills at most kThumbsPerFrame slots. `rendered` lists the slots filled
// now (for the window to upload); `more` is set when the pass stopped at the limit with a
// visible slot still empty, so the caller requests another frame.
struct ThumbPass {
  std::vector<std::size_t> rendered;
  bool more = false;
};
// `cached` (when given) is asked first for an empty slot of an open folder: true when the
// window filled the slot's texture from its cache, which then counts as filled without a
// render and without counting against the limit.
ThumbPass update_thumbnails(GalleryDialog& d, const std::function<bool(std::size_t)>& cached = nullptr);

// The cache key of a thumbnail: "gallery-thumb-<effect key>-" and 16 hex digits of the
// SipHash-1-3 of the thumbnail source's format, default pixel, region and samples and the
// gallery's colours, so a gallery opened again on the same pixels finds its thumbnails.
std::string thumb_cache_key(const Surface& thumb_source, GalleryFilter f, const std::array<float, 4>& foreground,
                            const std::array<float, 4>& background);

// Starts a thread named "gallery-preview" with the spawn helper, detached; false when it
// cannot be created.
bool spawn_preview_thread(std::function<void()> body);

}  // namespace brevanto::interface::gallery_ui
