// Layer via Copy and Cut, Merge Visible, the guide commands, the automatic tone
// corrections and Toggle Last State.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

// A one-layer selection, or its lack, as the edits leave it: the selection's content
// bounds clamped to the canvas, the canvas without a selection.
Rect edit_layers_region(const Document& doc) {
  // Both callers rely on the result lying inside the canvas: layer_via tests it for emptiness
  // before starting a job, and auto_adjust measures the pixels in it. It is a rectangle, so the
  // shape and softness of the selection are lost here.
  const Rect canvas = image_cmds::canvas_rect(doc);
  if (!doc.selection) return canvas;
  const Rect r = Rect::intersect(doc.selection->content_bounds(), canvas);
  // Every kind of empty intersection becomes the zero rectangle, so a selection wholly off the
  // canvas gives one uniform answer.
  return r.is_empty() ? Rect{} : r;
}

constexpr std::string_view kEmptyArea = "Could not complete the command: the selected area is empty";

}  // namespace

// ---- Layer via Copy and Cut ----------------------------------------------------------------

std::expected<json::Value, EngineError> layer_via(Session& s, bool cut) {
  // Two routes follow. A cut or a selection lifts pixels in an edit job; a plain copy without a
  // selection duplicates whole layers in a direct edit, which also works for layers that have no
  // surface.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  const LayerId id = *st->active_layer;
  const Document& doc = *st->doc;
  const std::string_view label = cut ? "Layer Via Cut" : "Layer Via Copy";
  // A cut comes here even without a selection and then takes everything inside the canvas. This
  // route handles the active layer alone, however many layers are selected.
  if (cut || doc.selection) {
    const Layer* l = doc.layer(id);
    const Surface* source = l != nullptr ? l->surface() : nullptr;
    if (source == nullptr) return std::unexpected(EngineError::failed("the active layer has no pixels"));
    // A selection wholly off the canvas lifts nothing: refused before any job starts.
    if (doc.selection && edit_layers_region(doc).is_empty())
      return std::unexpected(EngineError::failed(std::string(kEmptyArea)));
    // Only a cut changes the source layer, so only a cut asks about its locks; a copy from a
    // locked layer goes ahead.
    if (cut)
      if (auto unlocked = commands::check_pixels_unlocked(doc, id); !unlocked)
        return std::unexpected(std::move(unlocked.error()));
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
    // The lift (and for a cut the clear) as an edit job on the document's copy: two passes
    // with no cancel point of their own, so the cancel is read before, between and after.
    const std::shared_ptr<const Document> before = st->doc;
    // The background colour is copied now and captured by value, so the job works with the colour
    // that was set when the command was called and does not read the session.
    const std::array<float, 4> bg = s.tool.background;
    return jobs::edit_job(
        s, label,
        [cut, id, bg, label](Document& d, std::optional<LayerId>& active,
                             JobCtx& ctx) -> std::expected<LayerId, EngineError> {
          ctx.progress(label, 0.0f);
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          // The layer is looked up again by id because the job edits its own copy of the document;
          // the pointers found above belong to the earlier one.
          const Layer* l = d.layer(id);
          const Surface* from = l != nullptr ? l->surface() : nullptr;
          if (from == nullptr) return std::unexpected(EngineError::failed("the active layer has no pixels"));
          // The canvas rectangle bounds the lift, so parts of the layer that hang over the canvas
          // edge are not carried into the new layer.
          auto clip = lift(*from, d.selection ? &*d.selection : nullptr, image_cmds::canvas_rect(d));
          if (!clip) return std::unexpected(std::move(clip.error()));
          // The earlier test compared only the selection with the canvas. This one catches a
          // selection that does overlap the canvas but covers no pixels of the layer.
          if (clip->bounds.is_empty()) return std::unexpected(EngineError::failed(std::string(kEmptyArea)));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(label, 0.5f);
          // The clear must follow the lift, since the lift reads the very pixels that are erased
          // here. The selection must also still be in place, because it decides what is cleared;
          // it is dropped only further down.
          if (cut)
            if (auto cleared = clear_selected(d, id, bg); !cleared) return std::unexpected(std::move(cleared.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          // The new layer takes the clip's own format rather than the source layer's, so that the
          // surface moved into it on the next line matches.
          Layer fresh = Layer::raster(d.next_layer_name("Layer"), clip->surface.format);
          fresh.content.get<LayerContent::Raster>() = std::move(clip->surface);
          const LayerId made = d.insert_above(id, std::move(fresh));
          d.selection.reset();
          active = made;
          ctx.progress(label, 1.0f);
          return made;
        },
        [before](Session& s2, LayerId made) -> CommandResult {
          // `before` keeps the document as it was ahead of the edit alive until this callback,
          // which needs the earlier state after the step has been made.
          layer_multi_cmds::note_insert(s2, *before);
          return json::Value(json::Object{{"layer", json::Value(made.value)}});
        });
  }
  // With two or more layers selected the whole set is duplicated elsewhere under the same label;
  // the code below handles just the active layer.
  if (st->selected_layers().size() >= 2) return layer_multi_cmds::duplicate_selected(s, true, label);
  const std::shared_ptr<const Document> before = st->doc;
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
    const Layer* l = d.layer(id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    Layer copy = l->duplicate();
    copy.name = d.copy_name(l->name);
    // The copy starts with default locks instead of inheriting those of its source.
    copy.locks = Locks{};
    const LayerId made = d.insert_above(id, std::move(copy));
    active = made;
    return made;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  layer_multi_cmds::note_insert(s, *before);
  return json::Value(json::Object{{"layer", json::Value(r->value)}});
}

// ---- Merge Visible ----------------------------------------------------------------------------

std::expected<json::Value, EngineError> merge_visible(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  // Indexes of the visible top-level layers in stacking order, lowest first, so shown[0] is the
  // layer whose place, name and locks the result takes over.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < doc.layers.size(); ++i)
    if (doc.layers[i].visible) shown.push_back(i);
  // A single visible group is enough, because flattening it still merges its contents; a single
  // visible layer of another kind would gain nothing and is refused.
  if (shown.empty() || (shown.size() == 1 && doc.layers[shown[0]].content.kind() != LayerContent::Kind::Group))
    return std::unexpected(EngineError::failed("there are not enough visible layers to merge"));
  const Layer& bottom = doc.layers[shown[0]];
  // The Background layer is recognised by its name together with its transparency lock. When it is
  // the lowest visible layer, the merge is composited onto white, so see-through areas do not
  // remain.
  const bool background = bottom.name == "Background" && bottom.locks.transparency;
  // Only the id goes into the job: it still finds the layer in the job's copy of the document,
  // where a reference into this one would not.
  const LayerId bottom_id = bottom.id;
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the visible layers flattened
  // in bands that read the cancel, then put in the bottom one's place.
  return jobs::edit_job(
      s, "Merge Visible",
      [background, bottom_id](Document& d, std::optional<LayerId>& active,
                              JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Merge Visible";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The hidden layers are removed from a second copy, because `d` must keep them for the
        // rebuild below.
        Document visible = d;
        erase_if(visible.layers, [](const Layer& l) { return !l.visible; });
        CompositeOptions options;
        options.onto_color = background;
        options.color = {1.0f, 1.0f, 1.0f};
        const Interrupt interrupt = ctx.interrupt(kLabel, 0.0f, 0.95f);
        auto rendered =
            pixels::composite_layers(visible, PixelFormat{storage_mode(d.mode), d.depth, true}, options, interrupt);
        if (!rendered) return std::unexpected(std::move(rendered.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        Layer merged = Layer::raster("", rendered->format);
        LayerList rebuilt;
        // Hidden layers keep their order, the lowest visible layer is replaced by the result, and
        // the other visible ones are dropped. For example, A visible, B hidden, C visible becomes
        // the merged layer named A with B above it, even though C used to lie over B.
        for (Layer& l : d.layers) {
          if (!l.visible) {
            rebuilt.push_back(std::move(l));
          } else if (l.id == bottom_id) {
            merged.name = l.name;
            merged.locks = l.locks;
            merged.content.get<LayerContent::Raster>() = std::move(*rendered);
            // The id is read before `merged` is moved into the list on the next line.
            active = merged.id;
            rebuilt.push_back(std::move(merged));
          }
        }
        d.layers = std::move(rebuilt);
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

// ---- Guides -----------------------------------------------------------------------------------

std::expected<json::Value, EngineError> guide_cmd(Session& s, const GuideArgs& args, GuideKind kind) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // Indexed by the value of GuideKind, so the order here must follow the order of the enum.
  static constexpr std::string_view kLabels[] = {"New Guide", "Move Guide", "Delete Guide", "Clear Guides"};
  auto r = s.edit(kLabels[static_cast<std::size_t>(kind)],
                  [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
                    std::vector<double>& list = args.vertical ? d.guides.vertical : d.guides.horizontal;
                    // Indexes count within one orientation, and an absent index counts as unnamed.
                    // With two horizontal guides, 0 and 1 are valid for horizontal, and 2 is
                    // refused as "no such guide".
                    const bool named = args.index && *args.index < list.size();
                    const EngineError no_guide = EngineError::failed("no such guide");
                    const EngineError no_position = EngineError::failed("missing `position`");
                    switch (kind) {
                      // A new guide goes to the end of its list, so existing indexes stay valid.
                      // Its position is not compared with the canvas or with other guides.
                      case GuideKind::New:
                        if (!args.position) return std::unexpected(no_position);
                        list.push_back(*args.position);
                        break;
                      // The index is tested before the position, so a call lacking both answers
                      // "no such guide".
                      case GuideKind::Move:
                        if (!named) return std::unexpected(no_guide);
                        if (!args.position) return std::unexpected(no_position);
                        list[*args.index] = *args.position;
                        break;
                      case GuideKind::Delete:
                        if (!named) return std::unexpected(no_guide);
                        // Later guides of the same orientation move down by one index, so a caller
                        // deleting several should start with the highest.
                        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*args.index));
                        break;
                      // Clear empties both orientations whatever `args` says, and succeeds when
                      // there are no guides.
                      case GuideKind::Clear:
                        d.guides.horizontal.clear();
                        d.guides.vertical.clear();
                        break;
                    }
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

// ---- Automatic corrections ---------------------------------------------------------------------

namespace {

// Input points as fractions of 255. The defaults span the full range and so stand for no change.
struct ClipPoints {
  float black = 0.0f;
  float white = 1.0f;
};

// The black and white points of one histogram: the first level whose running count passes
// a thousandth of the total, and the same from the top, at least one level apart.
ClipPoints clip_points(const std::array<std::uint64_t, 256>& h) {
  std::uint64_t n = 0;
  for (std::uint64_t c : h) n += c;
  // No counted pixels, as for an empty region or a fully transparent one: the neutral range is
  // returned.
  if (n == 0) return {};
  // Rounded down, and the tests below use "greater than". With 10000 pixels t is 10: ten pixels at
  // level 0 do not count as black, but five more at level 12 bring the run to 15 and set black to
  // 12. Below 1000 pixels t is 0 and the first occupied level wins.
  const auto t = static_cast<std::uint64_t>(0.001 * static_cast<double>(n));
  // These values stand when levels 0 to 253 together do not pass t, as in an all-white image;
  // black and white are then still one level apart.
  int black = 254, white = 255;
  std::uint64_t run = 0;
  bool found = false;
  for (int l = 0; l <= 253 && !found; ++l) {
    run += h[static_cast<std::size_t>(l)];
    if (run > t) black = l, found = true;
  }
  if (found) {
    // The fallback when the scan from the top finds nothing above black + 1. If all pixels sit at
    // level 100, the result is black 100 and white 101, so the range never becomes zero.
    white = black + 1;
    run = 0;
    for (int w = 255; w >= black + 2; --w) {
      run += h[static_cast<std::size_t>(w)];
      if (run > t) {
        white = w;
        break;
      }
    }
  }
  return {static_cast<float>(black) / 255.0f, static_cast<float>(white) / 255.0f};
}

// The lowest level at which at least half of the pixels have been counted, as a fraction of 255.
// Two pixels at 10 and two at 200 give level 10, since 2 * 2 >= 4.
float median_level(const std::array<std::uint64_t, 256>& h) {
  std::uint64_t n = 0;
  for (std::uint64_t c : h) n += c;
  if (n == 0) return 0.0f;
  std::uint64_t run = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    run += h[i];
    if (2 * run >= n) return static_cast<float>(i) / 255.0f;
  }
  return 1.0f;
}

}  // namespace

adjust::Levels auto_levels(const Histograms& h, std::string_view kind) {
  adjust::Levels lv;
  std::array<ClipPoints, 3> points;
  // Contrast pools the three channels into one histogram and gives them all the same points, so
  // they are stretched alike. The other kinds measure each channel separately, which can shift the
  // colour balance.
  if (kind == "contrast") {
    std::array<std::uint64_t, 256> all{};
    for (std::size_t v = 0; v < 256; ++v) all[v] = h[0][v] + h[1][v] + h[2][v];
    points.fill(clip_points(all));
  } else {
    for (std::size_t c = 0; c < 3; ++c) points[c] = clip_points(h[c]);
  }
  for (std::size_t c = 0; c < 3; ++c) {
    lv.per_channel[c].in_black = points[c].black;
    lv.per_channel[c].in_white = points[c].white;
  }
  if (kind == "color") {
    std::array<float, 3> median{};
    for (std::size_t c = 0; c < 3; ++c) median[c] = median_level(h[c]);
    // The common target is the mean of the three medians; each channel's gamma then pulls its own
    // median towards it.
    const float target = (median[0] + median[1] + median[2]) / 3.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      const float range = std::max(points[c].white - points[c].black, 0.001f);
      // Median and target are expressed within the channel's black to white range. The clamp keeps
      // both strictly between 0 and 1, so neither logarithm is infinite and the divisor below is
      // never zero.
      const float m = std::clamp((median[c] - points[c].black) / range, 0.02f, 0.98f);
      const float t = std::clamp((target - points[c].black) / range, 0.02f, 0.98f);
      // Solves m^(1/gamma) = t. With m = 0.25 and t = 0.5 the quotient is 2, and the square root
      // of 0.25 is indeed 0.5. When no pixels were counted, m and t are both 0.02 and gamma is 1.
      lv.per_channel[c].gamma = std::clamp(std::log(m) / std::log(t), 0.1f, 9.99f);
    }
  }
  return lv;
}

Histograms sample_histograms(const Surface& source, const Rect& region) {
  // The dereference relies on this interrupt not asking to stop, since a stop is the one path that
  // returns nothing.
  return *sample_histograms(source, region, interrupt::never());
}

std::optional<Histograms> sample_histograms(const Surface& source, const Rect& region, const Interrupt& interrupt) {
  Histograms h{};
  if (region.is_empty()) return h;
  // The sides are widened to 64 bits before multiplying so that a large region cannot overflow.
  // For 8000 by 6000 pixels q is 12 and the step is 3, so about one pixel in nine is read.
  const std::uint64_t q = static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height()) / 4'000'000;
  const auto step = static_cast<std::int64_t>(std::sqrt(static_cast<double>(std::max<std::uint64_t>(q, 1))));
  // One buffer reused for each sampled row. It holds the full width, because a row is read whole
  // and the columns are skipped afterwards.
  std::vector<std::array<std::uint8_t, 4>> row(static_cast<std::size_t>(region.width()));
  // The cancel is read and the share of rows done reported every 64 rows sampled.
  std::int64_t sampled = 0;
  for (std::int64_t y = region.y0; y < region.y1; y += step, ++sampled) {
    if (sampled % 64 == 0) {
      if (interrupt.stop_requested()) return std::nullopt;
      interrupt.report(static_cast<float>(static_cast<double>(y - region.y0) / static_cast<double>(region.height())));
    }
    const auto yy = static_cast<std::int32_t>(y);
    source.read_rgba8_into(Rect{region.x0, yy, region.x1, yy + 1}, row);
    for (std::size_t x = 0; x < row.size(); x += static_cast<std::size_t>(step)) {
      const auto& p = row[x];
      // Fully transparent pixels show no colour and would distort the points; partly transparent
      // ones count in full.
      if (p[3] == 0) continue;
      ++h[0][p[0]];
      ++h[1][p[1]];
      ++h[2][p[2]];
    }
  }
  interrupt.report(1.0f);
  return h;
}

std::expected<json::Value, EngineError> auto_adjust(Session& s, std::string_view kind) {
  auto id = active_id(s);
  if (!id) return std::unexpected(std::move(id.error()));
  // No null test is needed: active_id has already failed when there is no document.
  const DocState* st = s.active_state();
  const Layer* l = st->doc->layer(*id);
  if (l == nullptr || l->surface() == nullptr)
    return std::unexpected(EngineError::failed("the active layer has no pixels"));
  // The refusals of the edit, in its order, answered before the job starts: another job on
  // the document, then the layer's locks and kind, found on a copy (layers share tiles).
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  {
    Document trial = *st->doc;
    if (auto px = commands::paint_surface(trial, *id); !px) return std::unexpected(std::move(px.error()));
  }
  const std::string_view label = kind == "tone" ? "Auto Tone" : kind == "contrast" ? "Auto Contrast" : "Auto Color";
  // The measurement and the correction as an edit job on the document's copy: the cancel
  // is read between the sampled rows and between the bands of the correction.
  return jobs::edit_job(
      s, label,
      [id = *id, kind = std::string(kind), name = std::string(label)](Document& d,
                                                                       JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress(name, 0.0f);
        const Layer* from = d.layer(id);
        const Surface* source = from != nullptr ? from->surface() : nullptr;
        if (source == nullptr) return std::unexpected(EngineError::failed("the active layer has no pixels"));
        // The measurement covers the whole rectangle around the selection, while the correction
        // below is given the selection itself. Progress is split so that measuring fills the first
        // 30 percent and correcting the rest.
        const std::optional<Histograms> h = sample_histograms(*source, edit_layers_region(d), ctx.interrupt(name, 0.0f, 0.3f));
        if (!h) return std::unexpected(EngineError::cancelled());
        const adjust::Adjustment levels = auto_levels(*h, kind);
        // The writable surface is requested only after measuring, so a cancel during sampling
        // leaves before any pixel is touched.
        auto px = commands::paint_surface(d, id);
        if (!px) return std::unexpected(std::move(px.error()));
        const Surface* sel = d.selection ? &*d.selection : nullptr;
        if (!pixels::adjust_surface(**px, levels, sel, static_cast<std::uint32_t>(d.mode), (*px)->content_bounds(),
                                    ctx.interrupt(name, 0.3f, 1.0f)))
          return std::unexpected(EngineError::cancelled());
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

// ---- Toggle Last State --------------------------------------------------------------------------

std::expected<json::Value, EngineError> toggle_last_state(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A redo entry takes priority, so repeated calls alternate: the first undoes the last step,
  // which leaves something to redo, and the second restores it.
  const bool moved = st->history.redo_.empty() ? s.undo() : s.redo();
  return json::Value(moved);
}

}  // namespace brevanto::edit_cmds
