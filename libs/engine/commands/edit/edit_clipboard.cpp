// The clipboard commands: copy, copy merged, cut, the paste variants and a new document
// from the clipboard, with the routines other pastes share (lift, clear_selected,
// paste_to_target).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/channel/channel_clip.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/editing/clip.hpp"
#include "engine/editing/fill_blend.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/editing/paste_place.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/layer_copy/layer_copy.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"

namespace brevanto::edit_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

// The rectangle clamped to the canvas; the zero rectangle when nothing is left.
Rect edit_clip_clamped(const Rect& r, const Rect& canvas) {
  const Rect c = Rect::intersect(r, canvas);
  return c.is_empty() ? Rect{} : c;
}

json::Value edit_clip_ints(std::int64_t a, std::int64_t b) {
  return json::Value(json::Array{json::Value(static_cast<long long>(a)), json::Value(static_cast<long long>(b))});
}

json::Value edit_clip_bounds(const Rect& r) {
  return json::Value(json::Object{
      {"bounds", json::Value(json::Array{json::Value(static_cast<long long>(r.x0)), json::Value(static_cast<long long>(r.y0)),
                                         json::Value(static_cast<long long>(r.width())),
                                         json::Value(static_cast<long long>(r.height()))})}});
}

bool whole_layer_mode(ColorMode m) {
  return m == ColorMode::Grayscale || m == ColorMode::Rgb || m == ColorMode::Cmyk || m == ColorMode::Lab;
}

EngineError edit_clip_memory(const AllocationError& e, std::string_view what) {
  return EngineError::failed("not enough memory while " + std::string(what) + " (" + e.message() +
                             "); the document was not changed");
}

// The document's layers composited with alpha in the document's sample type and its mode
// through the flatten map (Bitmap and Duotone Grayscale, Indexed and Multichannel RGB).
std::expected<Surface, EngineError> edit_clip_flatten(const Document& doc, const Interrupt& interrupt) {
  return pixels::composite_layers(doc, PixelFormat{storage_mode(doc.mode), doc.depth, true}, {}, interrupt);
}

// The one-layer document a whole-layer copy carries.
std::shared_ptr<const Document> whole_layer_document(const Document& src, const Layer& layer) {
  Document d = Document::create("", src.width, src.height, src.mode, src.depth);
  d.icc_profile = src.icc_profile;
  d.resolution = src.resolution;
  d.patterns = src.patterns;
  d.layers.push_back(layer);
  return std::make_shared<const Document>(std::move(d));
}

constexpr std::string_view kCopiedNothing = "Could not copy: the selected area is empty";

constexpr std::uint64_t kJobPixels = kClipJobPixels;

std::uint64_t edit_clip_pixels(const Rect& r) {
  return r.is_empty() ? 0 : std::uint64_t(r.width()) * std::uint64_t(r.height());
}

// Stores a copied clip: an empty one refuses and keeps the clipboard as it was.
Result store_clip(Session& s, Clip clip) {
  if (clip.bounds.is_empty()) return std::unexpected(EngineError::failed(std::string(kCopiedNothing)));
  const Rect r = clip.bounds;
  s.clipboard.emplace(std::move(clip));
  return edit_clip_bounds(r);
}

// The clip a copy makes of `doc`: the whole document flattened (`merged`), or the pixels of
// layer `id` (a group or a layer not rendered yet: `whole` shown and flattened), lifted
// through the document's selection; `whole` is attached. Runs where the copy's job runs.
std::expected<Clip, EngineError> copied_clip(const Document& doc, std::optional<LayerId> id, bool merged,
                                             std::shared_ptr<const Document> whole, const Interrupt& interrupt) {
  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  std::expected<Clip, EngineError> clip = std::unexpected(EngineError::failed("the active layer has no pixels"));
  if (merged) {
    auto flat = edit_clip_flatten(doc, interrupt);
    if (!flat) return std::unexpected(std::move(flat.error()));
    if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
    clip = lift(*flat, sel, canvas, interrupt);
  } else {
    const Layer* layer = id ? doc.layer(*id) : nullptr;
    const Surface* source = layer != nullptr ? layer->surface() : nullptr;
    if (source != nullptr) {
      clip = lift(*source, sel, canvas, interrupt);
    } else if (whole) {
      // A group (or a layer not rendered yet): the whole-layer document shown and flattened.
      Document shown = *whole;
      for (Layer& l : shown.layers) l.visible = true;
      auto flat = edit_clip_flatten(shown, interrupt);
      if (!flat) return std::unexpected(std::move(flat.error()));
      if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
      clip = lift(*flat, nullptr, canvas, interrupt);
    }
  }
  if (!clip) return clip;
  clip->source = doc.id;
  clip->document = std::move(whole);
  return clip;
}

// Whether a lift of `source` through `selection` is known to be empty without reading a
// pixel: no area is left once the bounds meet the canvas, or the source holds only
// all-zero pixels there (its own content lies elsewhere and its default pixel is zero).
// The lift decides every other case.
bool lift_known_empty(const Surface& source, const Surface* selection, const Rect& canvas) {
  const Rect area = edit_clip_clamped(selection != nullptr ? selection->content_bounds() : source.content_bounds(), canvas);
  if (area.is_empty()) return true;
  const bool zero_default = std::all_of(source.default_.begin(), source.default_.end(), [](std::uint8_t b) { return b == 0; });
  return source.format.alpha && zero_default && Rect::intersect(area, source.content_bounds()).is_empty();
}

// The plane a paste goes to: the given "target", else the Channels panel's.
channel_cmds::Target paste_target(const Session& s, const PasteParams& p) {
  if (!p.target.given) return channel_cmds::target_of(s, channel_cmds::TargetParam{});
  return channel_cmds::target_value(p.target.value);
}

// Whether the clip's content moved by (dx, dy) stays well inside the 32-bit plane.
bool edit_clip_placeable(const Rect& r, std::int32_t dx, std::int32_t dy) {
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} - 65536;
  return std::int64_t{r.x0} + dx > -kLimit && std::int64_t{r.x1} + dx < kLimit &&
         std::int64_t{r.y0} + dy > -kLimit && std::int64_t{r.y1} + dy < kLimit;
}

EngineError edit_clip_off_plane() {
  return EngineError::failed("the pasted pixels would leave the image plane");
}

// Lays `src` over `rect` of `plane` at full opacity in Normal mode, weighted by the
// source's alpha and the mask's first sample, tile by tile (fill_cmds::composite_over). A
// plane without alpha (a mask, an alpha channel) takes the source's values in its own
// single channel where they cover it.
std::expected<void, EngineError> paste_over(Surface& plane, const Surface& src, const Rect& rect,
                                            const Surface* mask) {
  return fill_cmds::composite_over(plane, src, rect, mask);
}

// The clip's pixels for a new pixel layer of `format`, moved by (dx, dy).
std::expected<Surface, EngineError> layer_pixels_of(const Clip& clip, std::int32_t dx, std::int32_t dy,
                                                    PixelFormat format) {
  Surface moved = shifted(clip.surface, dx, dy);
  if (moved.format == format) return moved;
  auto conv = moved.try_convert(format);
  if (!conv) return std::unexpected(edit_clip_memory(conv.error(), "pasting pixels"));
  return std::move(*conv);
}

// A paste's pixels as a new layer named as the next new layer, with `mask`, above the
// active one, which it becomes; the selection removed.
LayerId insert_pasted(Document& d, std::optional<LayerId>& active, Surface px, std::optional<LayerMask> mask) {
  Layer l = Layer::raster(d.next_layer_name("Layer"), px.format);
  l.content.get<LayerContent::Raster>() = std::move(px);
  l.mask = std::move(mask);
  const LayerId id = d.insert_above(active, std::move(l));
  d.selection.reset();
  active = id;
  return id;
}

Result paste_whole_layer(Session& s, const Clip& clip, std::int32_t dx, std::int32_t dy) {
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  Document copies = *clip.document;
  for (Layer& l : copies.layers) l.reassign_ids();
  if (auto adapted = layer_copy_cmds::adapt_copies(s, copies, *before); !adapted)
    return std::unexpected(std::move(adapted.error()));
  layer_copy_cmds::translate_copies(copies, dx, dy);
  std::vector<pattern::Pattern> patterns;
  for (const pattern::Pattern& p : copies.patterns)
    if (std::none_of(before->patterns.begin(), before->patterns.end(),
                     [&](const pattern::Pattern& q) { return q.id == p.id; }))
      patterns.push_back(p);
  auto r = s.edit("Paste", [&](Document& d, std::optional<LayerId>& active) -> Result {
    if (copies.layers.empty()) return std::unexpected(EngineError::failed("nothing to paste"));
    for (pattern::Pattern& p : patterns) d.patterns.push_back(std::move(p));
    std::optional<LayerId> anchor = active;
    for (Layer& l : copies.layers) anchor = d.insert_above(anchor, std::move(l));
    d.selection.reset();
    active = anchor;
    return json::Value(json::Object{{"layer", json::Value(anchor->value)}, {"offset", edit_clip_ints(dx, dy)}});
  });
  if (r) layer_multi_cmds::note_insert(s, *before);
  return r;
}

// The clip's pixels as a new layer above the active one, as an edit job: the move (and
// conversion) of the pixels is one pass with no cancel point of its own, so the cancel is
// read before and after it.
Result paste_pixels(Session& s, const Clip& clip, std::int32_t dx, std::int32_t dy) {
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const PixelFormat format = layer_pixel_format(*before);
  return jobs::edit_job(
      s, "Paste",
      [clip, dx, dy, format](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> Result {
        ctx.progress("Paste", 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto px = layer_pixels_of(clip, dx, dy, format);
        if (!px) return std::unexpected(std::move(px.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        const LayerId id = insert_pasted(d, active, std::move(*px), std::nullopt);
        ctx.progress("Paste", 1.0f);
        return json::Value(json::Object{{"layer", json::Value(id.value)}, {"offset", edit_clip_ints(dx, dy)}});
      },
      [before](Session& s2, json::Value answer) -> CommandResult {
        layer_multi_cmds::note_insert(s2, *before);
        return answer;
      });
}

// Cut with a channel targeted: the channel copied (as Copy copies it, refused with `none`
// when Copy would copy the layer instead) and `clear(Document&)` run, one step "Cut Pixels"
// of which the clipboard takes the copy. A small area runs at once, the copy first; a larger
// one as an edit job that reads the copy and clears on the document's copy, the cancel read
// before, between the copy's bands, and before and after the clear, which has no cancel
// point of its own.
template <class C>
Result channel_cut(Session& s, std::string_view none, C clear) {
  static constexpr std::string_view kLabel = "Cut Pixels";
  auto plan = channel_clip::plan_copy(s);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (!*plan) return std::unexpected(EngineError::failed(std::string(none)));
  const channel_clip::CopyPlan chosen = **plan;
  if (channel_clip::runs_at_once(chosen)) {
    auto clip = channel_clip::lift(*s.active_state()->doc, chosen, interrupt::never());
    if (!clip) return std::unexpected(std::move(clip.error()));
    json::Value answer = channel_clip::store(s, std::move(*clip), chosen);
    auto r = s.edit(kLabel, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      if (auto done = clear(d); !done) return std::unexpected(std::move(done.error()));
      return 0;
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return answer;
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  return jobs::edit_job(
      s, kLabel,
      [chosen, clear](Document& d, JobCtx& ctx) -> std::expected<Clip, EngineError> {
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto clip = channel_clip::lift(d, chosen, ctx.interrupt(kLabel, 0.0f, 0.5f));
        if (!clip) return clip;
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.5f);
        if (auto done = clear(d); !done) return std::unexpected(std::move(done.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return clip;
      },
      [chosen](Session& s2, Clip clip) -> CommandResult { return channel_clip::store(s2, std::move(clip), chosen); });
}

}  // namespace

// ---- Copy and cut ---------------------------------------------------------------------------

bool takes_whole(const DocState& st, LayerId layer) {
  const Document& doc = *st.doc;
  if (doc.selection || st.selected_layers().size() > 1 || !whole_layer_mode(doc.mode)) return false;
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return false;
  using K = LayerContent::Kind;
  const K k = l->content.kind();
  return k == K::Group || k == K::Text || k == K::Shape || k == K::Smart;
}

std::expected<LayerId, EngineError> active_id(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  return *st->active_layer;
}

std::expected<Clip, EngineError> lift(const Surface& source, const Surface* selection, const Rect& bounds) {
  return lift(source, selection, bounds, interrupt::never());
}

std::expected<Clip, EngineError> lift(const Surface& source, const Surface* selection, const Rect& bounds,
                                      const Interrupt& interrupt) {
  const Rect area = edit_clip_clamped(selection != nullptr ? selection->content_bounds() : source.content_bounds(), bounds);
  PixelFormat format = source.format;
  format.alpha = true;
  Surface dest(format);
  if (area.is_empty()) return Clip{Rect{}, std::move(dest), std::nullopt, nullptr};
  // Tile by tile of the destination, on the pool: the tile's part of the area read as floats
  // (an alpha of 1 added to a source without one), its alpha weighted by the selection's
  // first sample, and encoded into a block of the tile's own, kept only where a pixel
  // differs from the all-zero default. The bytes are those one write of the whole area
  // followed by a prune gives, while the buffers hold one tile per worker, not the area.
  std::vector<TileCoord> coords;
  coords.reserve(static_cast<std::size_t>(area.tiles().size()));
  for (const TileCoord c : area.tiles()) coords.push_back(c);
  std::vector<std::optional<TileRef>> made(coords.size());
  const std::size_t ch = format.channels(), from = source.channels();
  const std::size_t mc = selection != nullptr ? selection->channels() : 0;
  const std::size_t tile_bytes = dest.tiles.tile_bytes();
  std::mutex failure_mu;
  std::optional<EngineError> failure;
  std::atomic<bool> stop{false};
  const auto fail = [&](EngineError e) {
    const std::lock_guard lock(failure_mu);
    if (!failure) failure = std::move(e);
    stop.store(true, std::memory_order_relaxed);
  };
  parallel::for_ranges(coords.size(), 1, [&](std::size_t begin, std::size_t end) {
    auto read = allocation::capacity(std::uint64_t{kTilePixels} * from, "copying pixels");
    auto values = allocation::capacity(from == ch ? 0 : std::uint64_t{kTilePixels} * ch, "copying pixels");
    auto mask = allocation::capacity(std::uint64_t{kTilePixels} * mc, "applying the selection to copied pixels");
    if (!read || !values || !mask) {
      fail(!read ? std::move(read.error()) : !values ? std::move(values.error()) : std::move(mask.error()));
      return;
    }
    for (std::size_t i = begin; i < end; ++i) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (interrupt.stop_requested()) {
        stop.store(true, std::memory_order_relaxed);
        return;
      }
      const TileCoord c = coords[i];
      const Rect part = Rect::intersect(c.rect(), area);
      const std::size_t n = static_cast<std::size_t>(part.width()) * static_cast<std::size_t>(part.height());
      read->resize(n * from);
      source.read_region_into(part, std::span<float>(*read));
      std::vector<float>* out = &*read;
      if (from != ch) {
        values->resize(n * ch);
        for (std::size_t k = 0; k < n; ++k) {
          std::copy_n(read->data() + k * from, from, values->data() + k * ch);
          (*values)[k * ch + from] = 1.0f;
        }
        out = &*values;
      }
      if (selection != nullptr) {
        mask->resize(n * mc);
        selection->read_region_into(part, std::span<float>(*mask));
        for (std::size_t k = 0; k < n; ++k) (*out)[k * ch + ch - 1] *= (*mask)[k * mc];
      }
      auto block = part == c.rect() ? TileRef::try_uninitialized(tile_bytes) : TileRef::try_zeroed(tile_bytes);
      if (!block) {
        fail(edit_clip_memory(block.error(), "copying pixels"));
        return;
      }
      dest.encode_into_tile(part, *out, c, part, block->make_mut());
      Surface one(format);
      one.put_tile(c, std::move(*block));
      one.prune();
      if (const TileRef* kept = one.tiles.find(c)) made[i] = *kept;
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  if (stop.load(std::memory_order_relaxed)) return std::unexpected(EngineError::cancelled());
  for (std::size_t i = 0; i < coords.size(); ++i)
    if (made[i]) dest.put_tile(coords[i], std::move(*made[i]));
  const Rect r = dest.content_bounds();
  return Clip{r.is_empty() ? Rect{} : r, std::move(dest), std::nullopt, nullptr};
}

std::expected<json::Value, EngineError> copy(Session& s, bool merged) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const Rect canvas = image_cmds::canvas_rect(doc);
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  std::optional<LayerId> id;
  std::shared_ptr<const Document> whole;
  // The pixels the copy reads: the canvas where it flattens, else the lifted area.
  std::uint64_t reads = edit_clip_pixels(canvas);
  if (merged) {
    // A selection wholly off the canvas lifts nothing from any composite.
    if (sel != nullptr && edit_clip_clamped(sel->content_bounds(), canvas).is_empty())
      return std::unexpected(EngineError::failed(std::string(kCopiedNothing)));
  } else {
    if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
    id = st->active_layer;
    const Layer* layer = doc.layer(*id);
    if (layer != nullptr && takes_whole(*st, layer->id)) whole = whole_layer_document(doc, *layer);
    const Surface* source = layer != nullptr ? layer->surface() : nullptr;
    if (source == nullptr && !whole) return std::unexpected(EngineError::failed("the active layer has no pixels"));
    if (source != nullptr && lift_known_empty(*source, sel, canvas))
      return std::unexpected(EngineError::failed(std::string(kCopiedNothing)));
    if (source != nullptr)
      reads = edit_clip_pixels(edit_clip_clamped(sel != nullptr ? sel->content_bounds() : source->content_bounds(), canvas));
  }
  if (reads < kJobPixels) {
    auto clip = copied_clip(doc, id, merged, std::move(whole), interrupt::never());
    if (!clip) return std::unexpected(std::move(clip.error()));
    return store_clip(s, std::move(*clip));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The flattening (Copy Merged, a group) and the lift run as a job on the document's
  // value as it is now; the clipboard is replaced on the session thread at the job's end,
  // and only while the document is still that value. The cancel is read before, inside
  // (the flattening's bands, the lift's tiles) and after.
  const std::string_view label = merged ? "Copy Merged" : "Copy";
  return jobs::run(
      s, label, true,
      [snapshot = st->doc, id, merged, whole, label](JobCtx& ctx) mutable -> std::expected<Clip, EngineError> {
        ctx.progress(label, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto clip = copied_clip(*snapshot, id, merged, std::move(whole), ctx.interrupt(label));
        snapshot.reset();
        if (!clip) return clip;
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 1.0f);
        return clip;
      },
      [](Session& s2, Clip clip) -> CommandResult { return store_clip(s2, std::move(clip)); });
}

std::expected<void, EngineError> clear_selected(Document& doc, LayerId layer, const std::array<float, 4>& background) {
  const Rect canvas = image_cmds::canvas_rect(doc);
  if (!doc.selection) return clear_area(doc, layer, canvas, nullptr, background);
  const Surface mask = *doc.selection;
  return clear_area(doc, layer, edit_clip_clamped(mask.content_bounds(), canvas), &mask, background);
}

std::expected<json::Value, EngineError> cut(Session& s, bool target_given) {
  // A targeted alpha channel or the Quick Mask: copied (as Copy copies it) and cleared
  // alone, as Clear clears it; the layer's pixels stay.
  if (!target_given)
    if (auto target = channel_cmds::targeted_plane(s)) {
      const std::array<float, 4> bg = s.tool.background;
      return channel_cut(s, "no channel is targeted",
                         [target = *target, bg](Document& d) { return clear_channel_area(d, target, bg); });
    }
  auto id = active_id(s);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (auto unlocked = commands::check_pixels_unlocked(*st->doc, *id); !unlocked)
    return std::unexpected(std::move(unlocked.error()));
  const std::array<float, 4> bg = s.tool.background;
  if (!target_given && st->channel_view.target == ChannelView::Target::Color) {
    const std::uint32_t channel = st->channel_view.index;
    return channel_cut(s, "no colour channel is targeted", [layer = *id, channel, bg](Document& d) {
      return channel_cmds::clear_color_channel(d, layer, channel, {bg[0], bg[1], bg[2]});
    });
  }
  const Document& doc = *st->doc;
  const Layer* layer = doc.layer(*id);
  const Surface* own = layer != nullptr ? layer->content.get_if<Surface>() : nullptr;
  const Surface* sel = doc.selection ? &*doc.selection : nullptr;
  const Rect canvas = image_cmds::canvas_rect(doc);
  if (own == nullptr ||
      edit_clip_pixels(edit_clip_clamped(sel != nullptr ? sel->content_bounds() : own->content_bounds(), canvas)) <
          kJobPixels) {
    // A small area, or not a pixel layer (the enable test lets none through): the copy,
    // then the clear (or its refusal), at once.
    auto copied = copy(s, false);
    if (!copied) return copied;
    auto r = s.edit("Cut Pixels", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      auto done = clear_selected(d, *id, bg);
      if (!done) return std::unexpected(std::move(done.error()));
      return 0;
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return copied;
  }
  if (lift_known_empty(*own, sel, canvas))
    return std::unexpected(EngineError::failed(std::string(kCopiedNothing)));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The lift and the clear as an edit job on the document's copy, one step "Cut Pixels";
  // the clipboard takes the lifted pixels once the step is committed. The cancel is read
  // before, between the lift's tiles, and before and after the clear, which has no cancel
  // point of its own.
  static constexpr std::string_view kLabel = "Cut Pixels";
  return jobs::edit_job(
      s, kLabel,
      [layer_id = *id, bg](Document& d, JobCtx& ctx) -> std::expected<Clip, EngineError> {
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto clip = copied_clip(d, layer_id, false, nullptr, ctx.interrupt(kLabel, 0.0f, 0.5f));
        if (!clip) return clip;
        if (clip->bounds.is_empty()) return std::unexpected(EngineError::failed(std::string(kCopiedNothing)));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.5f);
        if (auto done = clear_selected(d, layer_id, bg); !done) return std::unexpected(std::move(done.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return clip;
      },
      [](Session& s2, Clip clip) -> CommandResult { return store_clip(s2, std::move(clip)); });
}

// ---- Paste ------------------------------------------------------------------------------------

std::expected<json::Value, EngineError> paste_to_target(Session& s, const json::Value& params, bool in_place,
                                                        const Surface* mask, std::string_view label,
                                                        bool outside) {
  if (!s.clipboard) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const Clip clip = *s.clipboard;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto p = commands::read_params<PasteParams>(params, commands::running_id(s));
  if (!p) return std::unexpected(std::move(p.error()));
  const channel_cmds::Target target = paste_target(s, *p);
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const auto [dx, dy] = paste_offset(clip, canvas, paste_center(p->center, canvas), in_place);
  if (!edit_clip_placeable(clip.bounds, dx, dy)) return std::unexpected(edit_clip_off_plane());
  const std::optional<LayerId> layer = st->active_layer;
  // What the work would refuse on the document as it is, answered before a job starts.
  {
    Document trial = *st->doc;
    if (auto plane = channel_cmds::target_surface(trial, layer, target); !plane)
      return std::unexpected(std::move(plane.error()));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  json::Value answer(json::Object{{"target", p->target.given ? p->target.value : channel_cmds::target_json(target)},
                                  {"offset", edit_clip_ints(dx, dy)}});
  std::optional<Surface> weights;
  if (mask != nullptr) weights = *mask;
  // One step, computed as an edit job on the document's copy: the clip's move and its
  // composite over the plane (tile by tile, with no cancel point of its own), the cancel
  // read before, between and after them.
  return jobs::edit_job(
      s, label,
      [clip, dx, dy, canvas, layer, target, weights = std::move(weights), outside, name = std::string(label)](
          Document& d, JobCtx& ctx) mutable -> std::expected<bool, EngineError> {
        ctx.progress(name, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (outside && weights) weights = outside_mask(*weights, canvas);
        auto plane = channel_cmds::target_surface(d, layer, target);
        if (!plane) return std::unexpected(std::move(plane.error()));
        const Surface moved = shifted(clip.surface, dx, dy);
        const Rect rect = edit_clip_clamped(moved.content_bounds(), canvas);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 0.2f);
        if (auto done = paste_over(**plane, moved, rect, weights ? &*weights : nullptr); !done)
          return std::unexpected(std::move(done.error()));
        (*plane)->prune();
        d.selection.reset();
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 1.0f);
        return true;
      },
      [answer = std::move(answer)](bool) { return CommandResult(answer); });
}

std::expected<json::Value, EngineError> paste(Session& s, const PasteParams& p, bool in_place) {
  if (!s.clipboard) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const DocState* st = s.active_state();
  if (st == nullptr) return new_from_clipboard(s);
  // The placement keys again as parameters, for the pastes that read them themselves.
  json::Object keys;
  if (p.center) keys.insert_or_assign("center", *p.center);
  if (p.target.given) keys.insert_or_assign("target", p.target.value);
  const json::Value params(std::move(keys));
  const channel_cmds::Target target = paste_target(s, p);
  if (target.kind != channel_cmds::Target::Kind::Pixels) return paste_to_target(s, params, in_place, nullptr, "Paste");
  if (!p.target.given && st->channel_view.target == ChannelView::Target::Color)
    return channel_clip::paste(s, params, st->channel_view.index, in_place, nullptr, "Paste");
  const Clip clip = *s.clipboard;
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const auto [dx, dy] = paste_offset(clip, canvas, paste_center(p.center, canvas), in_place);
  if (!edit_clip_placeable(clip.bounds, dx, dy)) return std::unexpected(edit_clip_off_plane());
  if (pastes_layers(clip, *st->doc)) return paste_whole_layer(s, clip, dx, dy);
  return paste_pixels(s, clip, dx, dy);
}

bool pastes_layers(const Clip& clip, const Document& doc) { return clip.document && whole_layer_mode(doc.mode); }

std::expected<json::Value, EngineError> paste_masked(Session& s, const json::Value& params, const Surface& selection,
                                                     std::string_view label, bool outside,
                                                     std::function<void(Session&, LayerId)> after) {
  if (!s.clipboard) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto p = commands::read_params<PasteParams>(params, "edit.paste");
  if (!p) return std::unexpected(std::move(p.error()));
  const Clip clip = *s.clipboard;
  const std::shared_ptr<const Document> before = st->doc;
  const Rect canvas = image_cmds::canvas_rect(*before);
  const auto [dx, dy] = paste_offset(clip, canvas, paste_center(p->center, canvas), false);
  if (!edit_clip_placeable(clip.bounds, dx, dy)) return std::unexpected(edit_clip_off_plane());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const PixelFormat format = layer_pixel_format(*before);
  // One step, computed as an edit job on the document's copy: the mask (Paste Outside's
  // inverse of the selection) and the move (and conversion) of the pixels are passes with
  // no cancel point of their own, so the cancel is read before, between and after them.
  return jobs::edit_job(
      s, label,
      [clip, dx, dy, format, canvas, selection, outside, name = std::string(label)](
          Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<LayerId, EngineError> {
        ctx.progress(name, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        LayerMask mask;
        mask.surface = outside ? outside_mask(selection, canvas) : selection;
        mask.linked = false;
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 0.5f);
        auto px = layer_pixels_of(clip, dx, dy, format);
        if (!px) return std::unexpected(std::move(px.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        const LayerId id = insert_pasted(d, active, std::move(*px), std::move(mask));
        ctx.progress(name, 1.0f);
        return id;
      },
      [before, dx, dy, after = std::move(after)](Session& s2, LayerId id) -> CommandResult {
        layer_multi_cmds::note_insert(s2, *before);
        if (after) after(s2, id);
        return json::Value(json::Object{{"layer", json::Value(id.value)}, {"offset", edit_clip_ints(dx, dy)}});
      });
}

std::expected<json::Value, EngineError> new_from_clipboard(Session& s) {
  if (!s.clipboard) return std::unexpected(EngineError::failed("the clipboard is empty"));
  const Clip clip = *s.clipboard;
  const Rect r = clip.bounds;
  if (r.is_empty()) return std::unexpected(EngineError::failed("the clipboard image has no size"));
  if (!edit_clip_placeable(r, 0, 0)) return std::unexpected(edit_clip_off_plane());
  const PixelFormat format{clip.surface.format.mode, clip.surface.format.sample, true};
  auto px = layer_pixels_of(clip, -r.x0, -r.y0, format);
  if (!px) return std::unexpected(std::move(px.error()));
  const auto w = static_cast<std::uint32_t>(r.width()), h = static_cast<std::uint32_t>(r.height());
  Document doc = Document::create("Untitled", w, h, format.mode, format.sample);
  Layer l = Layer::raster(doc.next_layer_name("Layer"), format);
  l.content.get<LayerContent::Raster>() = std::move(*px);
  doc.layers.push_back(std::move(l));
  const std::size_t index = s.add_document(std::move(doc));
  return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))},
                                  {"width", json::Value(static_cast<std::uint64_t>(w))},
                                  {"height", json::Value(static_cast<std::uint64_t>(h))}});
}

}  // namespace brevanto::edit_cmds
