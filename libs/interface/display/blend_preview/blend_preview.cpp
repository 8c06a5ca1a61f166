/*
 * Shows the open document with one layer's blend mode swapped while an entry of the mode list is
 * hovered. Each frame update refreshes or replaces the single record held in app.blend_preview,
 * and display later turns that record into a document for the canvas. The copy is built lazily, on
 * the first display after the mode changes, and then reused. The canvas's blend log is rewritten
 * whenever the record or its built picture changes, so that its area and key match what is shown.
 */
#include "interface/display/blend_preview/blend_preview.hpp"

#include <string>

#include "color/blend.hpp"
#include "compose/core/bounds.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::blend_preview {

namespace {

// A full 64-bit mix (the splitmix64 finalizer): every input bit reaches the low bits that
// the canvas key keeps.
std::uint64_t mixed(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

std::uint64_t key_of(const BlendPreview& rec) {
  return preview_key(rec.doc, rec.revision, rec.layer, rec.mode);
}

// The mode shown, in the log when it changes (the program's tests follow the hover so).
void log_mode(std::optional<BlendMode> mode) {
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs",
               mode ? "blend preview of " + std::string(label(*mode)) : std::string("blend preview ended"));
}

// The canvas's damage record of the preview: the area between the document and its
// preview, and the key of the preview built last.
void log(BrevantoApp& app, const BlendPreview& rec) {
  // The key stays 0 until display has built the picture, so a record that is only hovered is told
  // apart from one that was drawn.
  app.canvas.slots.logs.blend = canvas::BlendLog{rec.doc, rec.revision, rec.area, rec.preview ? rec.key : 0};
}

}  // namespace

// An id the document does not have also gives no area, which readers of the record take as
// "anything may change".
std::optional<Rect> affected_area(const Document& doc, LayerId id) {
  const Layer* l = doc.layer(id);
  if (l == nullptr || l->content.kind() == LayerContent::Kind::Adjustment) return std::nullopt;
  if (l->blend == BlendMode::PassThrough)
    if (const auto* g = l->content.get_if<LayerContent::Group>())
      for (const Layer& c : g->children)
        if (change_bounds::reaches_below(c)) return std::nullopt;
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  return composite_bounds(*l, canvas);
}

std::uint64_t preview_key(std::uint64_t doc, std::uint64_t revision, LayerId layer, std::optional<BlendMode> mode) {
  std::uint64_t h = mixed(doc);
  h = mixed(h ^ revision);
  h = mixed(h ^ layer.value);
  // Adding 1 keeps the mode whose value is 0 apart from no mode: the first mixes in 1, the second
  // 0.
  h = mixed(h ^ (mode ? static_cast<std::uint64_t>(*mode) + 1u : 0u));
  return canvas::keys::blend_hover(h);
}

// A record refreshed in frame 10 counts in frames 10 and 11 and has lapsed in 12.
bool current(const BlendPreview& rec, std::uint64_t now) { return rec.frame == now || rec.frame + 1 == now; }

void update(BrevantoApp& app, ui::Context& ctx, const DocState& st, LayerId layer, std::optional<BlendMode> hovered) {
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::BlendHover)];
  if (!slot) slot = display;
  std::shared_ptr<BlendPreview>& rec = app.blend_preview;
  const std::uint64_t doc = st.doc->id.value;
  // While document, revision and layer hold, the record is kept even with nothing hovered. Its
  // area does not depend on the hovered mode, so it is not computed again.
  if (rec && rec->doc == doc && rec->revision == st.revision && rec->layer == layer) {
    rec->frame = app.frame_count;
    if (rec->mode != hovered) {
      log_mode(hovered);
      ctx.request_repaint();
      rec->mode = hovered;
      // The old picture shows the former mode and must go before the log call, which then writes
      // key 0. The key is derived after the mode is set because key_of reads it.
      rec->preview.reset();
      rec->key = key_of(*rec);
      log(app, *rec);
    }
    return;
  }
  if (!hovered) {
    if (rec && rec->mode) {
      log_mode(std::nullopt);
      ctx.request_repaint();
    }
    rec.reset();
    app.canvas.slots.logs.blend.reset();
    return;
  }
  if (st.doc->layer(layer) == nullptr) {
    rec.reset();
    app.canvas.slots.logs.blend.reset();
    return;
  }
  auto next = std::make_shared<BlendPreview>();
  next->doc = doc;
  next->revision = st.revision;
  next->layer = layer;
  next->frame = app.frame_count;
  next->mode = hovered;
  next->area = affected_area(*st.doc, layer);
  next->key = key_of(*next);
  log_mode(hovered);
  ctx.request_repaint();
  rec = std::move(next);
  log(app, *rec);
}

std::optional<canvas::Shown> display(BrevantoApp& app, std::size_t slot) {
  const Session& s = *app.session;
  const std::shared_ptr<BlendPreview>& rec = app.blend_preview;
  // The slot is checked against the open documents before it is used as an index below.
  if (!rec || !rec->mode || slot >= s.docs.size() || !current(*rec, app.frame_count)) return std::nullopt;
  const DocState& st = s.docs[slot];
  if (rec->doc != st.doc->id.value || rec->revision != st.revision) return std::nullopt;
  if (rec->preview) return canvas::Shown{rec->preview, rec->key};
  const Layer* now = st.doc->layer(rec->layer);
  if (now == nullptr) return std::nullopt;
  // The layer already has the mode: the document itself is the picture.
  if (now->blend == *rec->mode) return std::nullopt;
  // The mode is changed on a copy, so the session's document keeps its own.
  Document copy = *st.doc;
  Layer* l = copy.layer_mut(rec->layer);
  if (l == nullptr) return std::nullopt;
  l->blend = *rec->mode;
  std::optional<Document> shown = mode_cmds::display_document(copy);
  rec->preview = std::make_shared<const Document>(shown ? std::move(*shown) : std::move(copy));
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", "blend preview built for the canvas");
  // Logged again because the picture now exists, which replaces the 0 with the real key.
  log(app, *rec);
  return canvas::Shown{rec->preview, rec->key};
}

}  // namespace brevanto::interface::blend_preview
