/*
 * Shows a text layer in the font family under the pointer while the real document stays unchanged.
 * `update` runs in the logic pass: it takes the family out of the UI's temporary memory, pairs it
 * with a target layer and keeps the result as a record in `app.font_hover`. `display`, which
 * `update` puts in the canvas's preview slot, reads that record, builds the restyled copy on first
 * use and returns it with the record's key. The record names a document id and revision, so
 * `display` ignores it once either differs. Both steps publish the record's damage to the canvas.
 */
#include "interface/display/font_hover/hover.hpp"

#include <mutex>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/seams.hpp"
#include "text/engine.hpp"
#include "text/layout/paragraphs.hpp"
#include "text/served/served.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"

namespace brevanto::interface::font_preview {

namespace {

constexpr std::size_t kHoverDamageCapacity = 128;

// The setter and the taker must derive the same id, or a family left by the picker would not be
// found.
ui::Id hover_family_key() { return ui::Id::from_salt("brevanto-font-hovered-family"); }

bool hover_is_text(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  return l != nullptr && l->content.get_if<TextLayer>() != nullptr;
}

// The targeted text layer of the active document: the active layer when it is a text
// layer, else the first text layer among the selected ones.
std::optional<LayerId> hover_target(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  if (st->active_layer && hover_is_text(*st->doc, *st->active_layer)) return st->active_layer;
  for (LayerId id : st->selected_layers())
    if (hover_is_text(*st->doc, id)) return id;
  return std::nullopt;
}

// Gives an empty rectangle when the layer is missing, is not text or has no cache.
Rect hover_bounds(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  const TextLayer* t = l != nullptr ? l->content.get_if<TextLayer>() : nullptr;
  return t != nullptr && t->cache ? t->cache->tile_bounds() : Rect{};
}

// The canvas's damage log of the preview: its rectangles by key, and the real layer's
// bounds for the document itself.
void hover_log(BrevantoApp& app, const TypeFontPreview& rec) {
  canvas::KeyedLog log{rec.doc, rec.revision, {}, rec.previous_bounds};
  log.entries.assign(rec.damage.begin(), rec.damage.end());
  app.canvas.slots.logs.font_hover = std::move(log);
}

}  // namespace

std::uint64_t preview_key(std::uint64_t revision, LayerId layer,
                          const std::optional<std::pair<std::uint32_t, std::uint32_t>>& range, std::string_view family) {
  std::uint64_t r = 0;
  if (range) {
    // The start is rotated left by 17 bits so that swapped ends differ: {2, 5} gives 262144 ^ 5 =
    // 262149, while {5, 2} gives 655360 ^ 2 = 655362.
    const std::uint64_t start = range->first;
    r = std::uint64_t{range->second} ^ ((start >> 47) | (start << 17));
  }
  std::uint64_t h = (revision * 0x9E3779B97F4A7C15ull) ^ layer.value ^ r;
  // Folds the bytes in order and wraps on overflow, so the order of letters counts: starting from
  // 0, "ab" gives 31 * 97 + 98 = 3105.
  for (const unsigned char b : family) h = 31 * h + b;
  return (std::uint64_t{1} << 60) | (h & ((std::uint64_t{1} << 60) - 1));
}

void set_hovered_family(ui::Context& ctx, std::optional<std::string> family) {
  if (family) ctx.memory().insert_temp<std::string>(hover_family_key(), std::move(*family));
  else ctx.memory().remove_temp<std::string>(hover_family_key());
}

std::optional<std::string> take_hovered_family(ui::Context& ctx) {
  ui::Memory& mem = ctx.memory();
  const std::string* held = mem.get_temp<std::string>(hover_family_key());
  if (held == nullptr) return std::nullopt;
  // Copied before the removal, because `held` points at the entry that is about to go.
  std::string out = *held;
  mem.remove_temp<std::string>(hover_family_key());
  return out;
}

void update(BrevantoApp& app, ui::Context& ctx) {
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::FontHover)];
  if (!slot) slot = display;
  // Taken ahead of the early return, so a family lasts for one update and the picker must set it
  // again each frame.
  const std::optional<std::string> family = take_hovered_family(ctx);
  const Session& s = *app.session;
  const std::optional<LayerId> layer = hover_target(s);
  std::shared_ptr<TypeFontPreview>& rec = app.font_hover;
  if (!family || !layer) {
    // The record itself stays: its damage and build count carry over if another family is hovered
    // at the same place.
    if (rec) {
      rec->family.reset();
      rec->preview.reset();
    }
    return;
  }
  // A served family may still be loading: asked for every frame until it is known.
  text::served::request(*family);
  const DocState& st = *s.active_state();
  // Without an edit session the whole text is previewed.
  const std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
  const bool same_place =
      rec && rec->doc == st.doc->id.value && rec->revision == st.revision && rec->layer == *layer && rec->range == range;
  // Keeps the record and its built preview while the pointer rests on one row; a new record would
  // make `display` build again.
  if (same_place && rec->family == family) return;
  auto next = std::make_shared<TypeFontPreview>();
  next->range = range;
  next->family = family;
  next->doc = st.doc->id.value;
  next->revision = st.revision;
  next->layer = *layer;
  next->key = preview_key(st.revision, *layer, range, *family);
  if (same_place) {
    next->damage = std::move(rec->damage);
    next->previous_bounds = rec->previous_bounds;
    next->builds = rec->builds;
  } else {
    // A new place starts with an empty damage log and the real layer's bounds as they are before
    // any restyling.
    next->previous_bounds = hover_bounds(*st.doc, *layer);
  }
  rec = std::move(next);
  hover_log(app, *rec);
}

std::optional<canvas::Shown> display(BrevantoApp& app, std::size_t slot) {
  const Session& s = *app.session;
  const std::shared_ptr<TypeFontPreview>& rec = app.font_hover;
  if (!rec || !rec->family || slot >= s.docs.size()) return std::nullopt;
  const DocState& st = s.docs[slot];
  if (rec->doc != st.doc->id.value || rec->revision != st.revision) return std::nullopt;
  text::SharedEngine* engine = text::try_shared();
  if (engine == nullptr) return std::nullopt;
  {
    // The lock covers the lookup alone. While the family is unknown the real document is drawn,
    // and a later call can succeed because `update` repeats the request.
    const std::lock_guard lock(engine->mutex);
    if (engine->engine.fonts.context().family(*rec->family) == nullptr) return std::nullopt;
  }
  if (rec->preview) return canvas::Shown{rec->preview, rec->key};
  // A copy of the document (its layers share their tiles) with the one layer restyled.
  Document copy = *st.doc;
  Layer* l = copy.layer_mut(rec->layer);
  TextLayer* t = l != nullptr ? l->content.get_if<TextLayer>() : nullptr;
  if (t == nullptr) return std::nullopt;
  const std::size_t start = rec->range ? text::layout::byte_index(t->text, rec->range->first) : 0;
  const std::size_t end = rec->range ? text::layout::byte_index(t->text, rec->range->second) : t->text.size();
  const std::string family = *rec->family;
  type_cmds::style_range(*t, start, end, [&](text::CharStyle& style) {
    style.font_family = family;
    // A PostScript name identifies one particular face, so the old one must not stay beside the
    // new family.
    style.postscript_name.reset();
  });
  t->sync_summary();
  type_cmds::refresh(copy, *t);
  // Read from the restyled layer after its refresh, so the damage entry describes the preview's
  // text and not the original's.
  const Rect bounds = t->cache ? t->cache->tile_bounds() : Rect{};
  std::optional<Document> shown = mode_cmds::display_document(copy);
  rec->preview = std::make_shared<const Document>(shown ? std::move(*shown) : std::move(copy));
  // Dropping the oldest entry first keeps the log at 128 when it is already full.
  if (rec->damage.size() >= kHoverDamageCapacity) rec->damage.pop_front();
  rec->damage.emplace_back(rec->key, bounds);
  ++rec->builds;
  // Published again because the log sent by `update` did not yet hold this key's rectangle.
  hover_log(app, *rec);
  return canvas::Shown{rec->preview, rec->key};
}

void install(Seams& seams) { seams.font_preview = update; }

}  // namespace brevanto::interface::font_preview
