/*
 * Moves one channel's pixels between a document and the session clipboard. A copy settles a plan
 * from the channel view and the selection, reads that rectangle into a grayscale surface with
 * coverage, and replaces the session's clipboard; small rectangles are read on the spot, larger
 * ones in a job on a snapshot. A paste checks what it can on the session thread, then blends the
 * clip's gray into one colour channel of the active layer inside an edit job. Both work in bands
 * of tile rows, so their pixel buffers hold one band and a cancel takes effect between bands.
 */
#include "engine/commands/channel/channel_clip.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/clip.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/paste_place.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"

namespace brevanto::channel_clip {

namespace {

// `what` completes the sentence, so "copying a channel" gives "not enough memory while copying a
// channel (...)", with the allocator's own message in the brackets.
EngineError clip_memory(const AllocationError& e, std::string_view what) {
  return EngineError::failed("not enough memory while " + std::string(what) + " (" + e.message() + ")");
}

EngineError no_colour_channel(std::uint64_t index) {
  return EngineError::failed("no colour channel " + std::to_string(index) + " in this layer");
}

// Used at two points: by plan_copy when the rectangle is empty, before any pixel is read, and by
// lift when nothing is left in the clip it has written.
EngineError copied_nothing() { return EngineError::failed("Could not copy: the selected area is empty"); }

// The end of the band of tile rows that starts at row y of the canvas (y >= 0), at most
// `last`.
std::int32_t band_end(std::int32_t y, std::int32_t last) {
  // Supposing 256 rows to a tile, y = 300 with last = 1000 ends at 512, and the next bands end at
  // 768 and 1000. The result is greater than y whenever y < last, which is what lets the band
  // loops finish. The product is 64-bit so that a y near the 32-bit limit can't overflow before
  // the min.
  constexpr std::int64_t kRows = kTileSize;
  return static_cast<std::int32_t>(std::min<std::int64_t>((std::int64_t{y} / kRows + 1) * kRows, last));
}

// The plane a channel copy reads in `doc`, or the refusal copy gives.
std::expected<const Surface*, EngineError> copy_source(const Document& doc, const CopyPlan& plan) {
  // The pointer returned points into `doc`, so it is good only while that document value lives and
  // its channels stay put. An alpha copy needs no layer; a colour copy reads the plan's layer.
  if (plan.alpha) {
    if (plan.index >= doc.channels.size())
      return std::unexpected(EngineError::failed("no alpha channel " + std::to_string(plan.index) +
                                                 " (document has " + std::to_string(doc.channels.size()) + ")"));
    return &doc.channels[plan.index].surface;
  }
  auto px = channel_cmds::read_target_surface(doc, plan.layer, channel_cmds::Target{});
  if (!px) return std::unexpected(EngineError::failed("the active layer has no pixels"));
  // lift uses this index as an offset inside each pixel without testing it again, so an index past
  // the layer's channels has to stop here.
  if (plan.index >= (*px)->channels()) return std::unexpected(no_colour_channel(plan.index));
  return *px;
}

// The "center" of a paste, read by the paste's one rule (edit_cmds::paste_center).
struct ChannelPasteParams {
  std::optional<json::Value> center;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("center", self.center);
  }
};

}  // namespace

// Three outcomes: an error refuses the copy, an empty optional means there is no document or the
// view shows neither an alpha nor a colour channel, and a plan means a channel copy. Callers must
// test the error before the optional.
std::expected<std::optional<CopyPlan>, EngineError> plan_copy(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::optional<CopyPlan>();
  const Document& doc = *st->doc;
  const ChannelView& view = st->channel_view;
  using VT = ChannelView::Target;
  if (view.target != VT::Alpha && view.target != VT::Color) return std::optional<CopyPlan>();
  CopyPlan plan;
  plan.alpha = view.target == VT::Alpha;
  plan.index = view.index;
  if (!plan.alpha) {
    if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
    plan.layer = st->active_layer;
  }
  auto source = copy_source(doc, plan);
  if (!source) return std::unexpected(std::move(source.error()));
  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  // The selection is cut to the canvas, since it may reach past it; without a selection the whole
  // canvas is copied. The plan therefore never carries an empty rectangle.
  plan.rect = sel != nullptr ? Rect::intersect(sel->content_bounds(), canvas) : canvas;
  if (plan.rect.is_empty()) return std::unexpected(copied_nothing());
  return std::optional<CopyPlan>(plan);
}

bool runs_at_once(const CopyPlan& plan) {
  // Each side is widened before the product: 70000 x 70000 is 4.9 billion, more than 32 bits hold.
  // An area equal to kClipJobPixels already goes to a job.
  return std::uint64_t(plan.rect.width()) * std::uint64_t(plan.rect.height()) < kClipJobPixels;
}

// Looks the source up again because the plan holds only indices, not a pointer. `doc` must be the
// value the plan was made from, or the rectangle and index may no longer fit it.
std::expected<Clip, EngineError> lift(const Document& doc, const CopyPlan& plan, const Interrupt& interrupt) {
  auto source = copy_source(doc, plan);
  if (!source) return std::unexpected(std::move(source.error()));
  const Surface& from = **source;
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  // An alpha channel has a surface of its own, read at sample 0; plan.index then picks the
  // surface, not a sample within it.
  const std::uint32_t sample = plan.alpha ? 0 : plan.index;
  const std::size_t ch = from.channels();
  const Rect rect = plan.rect;
  Surface out(PixelFormat{ColorMode::Grayscale, doc.depth, true});
  // Band by band of tile rows: each band's channel values and coverage written as (value,
  // coverage) pairs, which leaves the bytes one write of the whole rectangle leaves, while
  // the buffers hold one band.
  for (std::int32_t y = rect.y0; y < rect.y1;) {
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    const Rect band{rect.x0, y, rect.x1, band_end(y, rect.y1)};
    auto values = allocation::read_region(from, band, "copying a channel");
    if (!values) return std::unexpected(std::move(values.error()));
    const std::vector<float> coverage = sel != nullptr ? selection::mask_from_surface(sel, band) : std::vector<float>();
    const std::size_t n = values->size() / ch;
    auto pairs = allocation::capacity(std::uint64_t{n} * 2, "copying a channel");
    if (!pairs) return std::unexpected(std::move(pairs.error()));
    for (std::size_t i = 0; i < n; ++i) {
      // Samples are interleaved: with 4 channels and sample 2, pixel 3 is read at 3 * 4 + 2 = 14.
      pairs->push_back((*values)[i * ch + sample]);
      // The value is stored as read, not multiplied by the coverage; paste uses the coverage as
      // its blend weight. Without a selection each pixel counts fully.
      pairs->push_back(sel != nullptr ? coverage[i] : 1.0f);
    }
    if (auto w = out.try_write_region(band, *pairs); !w)
      return std::unexpected(clip_memory(w.error(), "copying a channel"));
    y = band.y1;
    interrupt.report(static_cast<float>(y - rect.y0) / static_cast<float>(rect.height()));
  }
  out.prune();
  // Bounds come from what was written, not from plan.rect, so a selection that covers less than
  // its rectangle can give a smaller clip, or none at all.
  const Rect bounds = out.content_bounds();
  if (bounds.is_empty()) return std::unexpected(copied_nothing());
  return Clip{bounds, std::move(out), std::nullopt, nullptr};
}

json::Value store(Session& s, Clip clip, const CopyPlan& plan) {
  // Read before the clip is moved into the clipboard. The answer gives position and size, not
  // corners: x 10 to 110 and y 20 to 70 become [10, 20, 100, 50].
  const Rect bounds = clip.bounds;
  s.clipboard.emplace(std::move(clip));
  return json::Value(json::Object{
      {"bounds", json::Value(json::Array{json::Value(static_cast<long long>(bounds.x0)), json::Value(static_cast<long long>(bounds.y0)),
                                         json::Value(static_cast<long long>(bounds.width())),
                                         json::Value(static_cast<long long>(bounds.height()))})},
      {"channel", json::Value(static_cast<std::uint64_t>(plan.alpha ? 0 : plan.index))}});
}

// Passes on plan_copy's three outcomes, so an empty optional tells the caller that no channel copy
// applies. A small copy returns before the job refusal is asked for.
std::expected<std::optional<json::Value>, EngineError> copy(Session& s) {
  auto plan = plan_copy(s);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (!*plan) return std::optional<json::Value>();
  const CopyPlan chosen = **plan;
  if (runs_at_once(chosen)) {
    auto clip = lift(*s.active_state()->doc, chosen, interrupt::never());
    if (!clip) return std::unexpected(std::move(clip.error()));
    return std::optional<json::Value>(store(s, std::move(*clip), chosen));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The read runs as a job on the document's value as it is now; the clipboard is replaced
  // on the session thread at the job's end, only while the document is still that value.
  // The cancel is read before, between the bands and after.
  static constexpr std::string_view kLabel = "Copy";
  auto started = jobs::run(
      s, kLabel, true,
      [snapshot = s.active_state()->doc, chosen](JobCtx& ctx) mutable -> std::expected<Clip, EngineError> {
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto clip = lift(*snapshot, chosen, ctx.interrupt(kLabel));
        // The clip owns its own surface, so the document value can be let go here instead of being
        // held until the job's end.
        snapshot.reset();
        if (!clip) return clip;
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return clip;
      },
      [chosen](Session& s2, Clip clip) -> CommandResult { return store(s2, std::move(clip), chosen); });
  if (!started) return std::unexpected(std::move(started.error()));
  return std::optional<json::Value>(std::move(*started));
}

std::expected<json::Value, EngineError> paste(Session& s, const json::Value& params,
                                              std::uint32_t channel, bool in_place,
                                              const Surface* mask, std::string_view label,
                                              bool outside) {
  const Clip* clip = s.clipboard.get();
  if (clip == nullptr) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  auto p = commands::read_params<ChannelPasteParams>(params, label);
  if (!p) return std::unexpected(std::move(p.error()));

  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const auto [dx, dy] = edit_cmds::paste_offset(*clip, canvas, edit_cmds::paste_center(p->center, canvas), in_place);
  // Content moved wholly off the canvas pastes nothing; it is not moved at all, so that no
  // coordinate leaves the 32-bit range.
  const Rect c = clip->bounds;
  // Half-open overlap test, in 64 bits: a clip spanning x 90 to 110 moved by 10 starts at 100 and
  // misses a canvas that ends at 100.
  const bool meets = std::int64_t{c.x0} + dx < canvas.x1 && std::int64_t{c.x1} + dx > canvas.x0 &&
                     std::int64_t{c.y0} + dy < canvas.y1 && std::int64_t{c.y1} + dy > canvas.y0;
  // What the work would refuse on the document as it is, answered before a job starts.
  {
    // paint_surface takes a document it may change, so the test runs on a throwaway copy and the
    // open document stays as it is.
    Document trial = *st->doc;
    auto surface = commands::paint_surface(trial, *st->active_layer);
    if (!surface) return std::unexpected(std::move(surface.error()));
    if (channel >= (*surface)->channels()) return std::unexpected(no_colour_channel(channel));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  std::optional<Surface> weights;
  // Copied because the job may outlive the caller's pointer; the clip is captured by value for the
  // same reason, so a later copy can't change a paste under way.
  if (mask != nullptr) weights = *mask;
  // One step, computed as an edit job on the document's copy: the clip moved, then blended
  // band by band of tile rows, the cancel read before, between the bands and after.
  return jobs::edit_job(
      s, label,
      [clip = *clip, meets, dx, dy, canvas, channel, weights = std::move(weights), outside, name = std::string(label)](
          Document& d, std::optional<LayerId>& active, JobCtx& ctx) mutable -> std::expected<json::Value, EngineError> {
        ctx.progress(name, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // `outside` has an effect only together with a mask; without one the clip's coverage alone
        // decides.
        if (outside && weights) weights = edit_cmds::outside_mask(*weights, canvas);
        if (!active) return std::unexpected(EngineError::failed("no active layer"));
        // Looked up again because the surface must belong to the job's own document, not to the
        // trial copy.
        auto surface = commands::paint_surface(d, *active);
        if (!surface) return std::unexpected(std::move(surface.error()));
        Surface& px = **surface;
        const std::size_t ch = px.channels();
        if (channel >= ch) return std::unexpected(no_colour_channel(channel));
        std::optional<Surface> moved;
        Rect region{};
        if (meets) {
          moved = edit_cmds::shifted(clip.surface, dx, dy);
          // If the clip misses the canvas, the region stays empty and both the loop and the prune
          // are skipped, yet the step still ends normally with its answer.
          region = Rect::intersect(moved->content_bounds(), canvas);
        }
        const Surface* mask = weights ? &*weights : nullptr;
        const std::size_t mch = mask != nullptr ? mask->channels() : 0;
        for (std::int32_t y = region.y0; !region.is_empty() && y < region.y1;) {
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          const Rect band{region.x0, y, region.x1, band_end(y, region.y1)};
          const std::uint64_t n = static_cast<std::uint64_t>(band.width()) * static_cast<std::uint64_t>(band.height());
          auto rgba_room = allocation::capacity(n * 4, "pasting into a channel");
          if (!rgba_room) return std::unexpected(std::move(rgba_room.error()));
          std::vector<std::array<float, 4>> rgba(n);
          moved->read_rgba_into(band, rgba);
          std::vector<float> weight;
          if (mask != nullptr) {
            auto m = allocation::read_region(*mask, band, "pasting into a channel");
            if (!m) return std::unexpected(std::move(m.error()));
            weight = std::move(*m);
          }
          auto buf = allocation::read_region(px, band, "pasting into a channel");
          if (!buf) return std::unexpected(std::move(buf.error()));
          for (std::size_t i = 0; i < n; ++i) {
            float w = rgba[i][3];
            // A mask surface without channels weighs nothing, which also keeps the index off an
            // empty buffer.
            if (mask != nullptr) w *= mch > 0 ? weight[i * mch] : 0.0f;
            // Clamps to 0..1; written so that a NaN weight fails the first comparison and becomes
            // 0, leaving the pixel unchanged.
            w = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
            // The factors add up to 1, so a gray clip keeps its value. A colour (1, 0.5, 0) gives
            // 0.5925; at weight 0.5 over an old value of 0.2 the channel becomes 0.39625.
            const float g = 0.299f * rgba[i][0] + 0.587f * rgba[i][1] + 0.114f * rgba[i][2];
            float& old = (*buf)[i * ch + channel];
            old = old + w * (g - old);
          }
          // The buffer holds all the layer's channels, so the others are written back just as they
          // were read.
          if (auto w = px.try_write_region(band, *buf); !w)
            return std::unexpected(clip_memory(w.error(), "pasting into a channel"));
          y = band.y1;
          ctx.progress(name, static_cast<float>(y - region.y0) / static_cast<float>(region.height()));
        }
        if (!region.is_empty()) px.prune();
        // The selection is dropped even when no pixel was pasted.
        d.selection.reset();
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 1.0f);
        return json::Value(json::Object{
            {"layer", json::Value(active->value)},
            {"channel", json::Value(static_cast<std::uint64_t>(channel))},
            {"offset", json::Value(json::Array{json::Value(static_cast<long long>(dx)), json::Value(static_cast<long long>(dy))})}});
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

}  // namespace brevanto::channel_clip
