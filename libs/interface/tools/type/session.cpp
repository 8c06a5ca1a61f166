/*
 * Opens, retargets and ends the on-canvas text edit held in app.type.session, and builds the
 * parameters that route formatting commands to the right text. An opening commits the session
 * before it, refreshes the layer's pixels under a new key and only then stores the new session.
 * Changes go out through send with that key, and an undo is sent only while the document's last
 * step still carries it. Formatting calls take layer and range from the session, or fall back on
 * the document's active and selected layers. logic compares the current tool with the session and
 * commits when the two no longer match.
 */
#include "interface/tools/type/session.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/chars.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/road.hpp"
#include "interface/tools/type/type_state.hpp"
#include "text/engine.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::interface::type_tool {

bool is_mask_tool(Tool t) { return t == Tool::HorizontalTypeMask || t == Tool::VerticalTypeMask; }

// The counter is read before it is incremented, so the first key is "type-0". A key is used up
// even when the edit then fails to open, which only leaves a gap in the numbers.
std::string new_key(BrevantoApp& app) { return "type-" + std::to_string(app.type.session_counter++); }

std::string color_hex(const std::array<float, 4>& rgba) {
  // "#", six digits and the terminating zero fill the eight bytes exactly; this holds because each
  // component is limited to 0..255, two hex digits.
  char out[8];
  int v[3];
  for (int i = 0; i < 3; ++i) {
    // NaN and infinities become 0 here, before lround, which has no defined result for them. A
    // component of 0.5 gives 127.5, rounded to 128 and written as "80".
    const double c = std::isfinite(rgba[std::size_t(i)]) ? std::clamp(double(rgba[std::size_t(i)]), 0.0, 1.0) : 0.0;
    v[i] = std::min(int(std::lround(c * 255.0)), 255);
  }
  std::snprintf(out, sizeof out, "#%02x%02x%02x", v[0], v[1], v[2]);
  return out;
}

namespace {

// Whether a fresh rendering of the layer's text lies within 1 pixel of its pixels on every
// edge; false when the engine is not ready or the rendering fails.
bool pixels_current(const Document& doc, const TextLayer& t) {
  text::SharedEngine* engine = text::try_shared();
  if (engine == nullptr || !t.cache) return false;
  Rect fresh;
  {
    // The engine is shared, so its mutex is held for the rendering; only the bounds leave the
    // block, and the comparison runs unlocked.
    std::lock_guard lock(engine->mutex);
    auto r = engine->engine.render(t, type_cmds::layer_format(doc), doc.resolution);
    if (!r) return false;
    fresh = r->second.surface.content_bounds();
  }
  const Rect old = t.cache->content_bounds();
  // The subtraction is done in 64 bits because two 32-bit edges can lie too far apart for a 32-bit
  // difference. Edges 10 and 11 are near, 10 and 12 are not.
  auto near = [](std::int32_t a, std::int32_t b) { return std::abs(std::int64_t{a} - b) <= 1; };
  return near(fresh.x0, old.x0) && near(fresh.y0, old.y0) && near(fresh.x1, old.x1) && near(fresh.y1, old.y1);
}

// Chooses between the two plain type tools by the layer's orientation. A mask type tool left
// current would make logic commit the session just opened, since open leaves its mask flag false.
void set_type_tool(BrevantoApp& app, LayerId layer) {
  const TextLayer* t = text_layer(app, layer);
  app.ui.tool = t != nullptr && t->orientation == text::Orientation::Vertical ? Tool::VerticalType : Tool::Type;
  app.ui.mask_targeted = false;
  app.ui.vector_mask_targeted = false;
}

// Replaces the whole session, so new_layer and mask fall back to false: commit then neither
// deletes nor renames the layer, whatever its text has become.
void open(BrevantoApp& app, LayerId layer, std::string key, std::size_t caret, std::size_t anchor) {
  TypeEditSession s;
  s.key = std::move(key);
  s.layer = layer;
  s.caret = caret;
  s.anchor = anchor;
  app.type.session = std::move(s);
}

}  // namespace

std::expected<void, std::string> begin_edit(BrevantoApp& app, LayerId layer, const std::string& key) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no document open"));
  const TextLayer* t = text_layer(app, layer);
  // A layer that is not a text layer counts as success, so callers have to make sure of the
  // layer's kind themselves.
  if (t == nullptr) return {};
  if (t->cache && pixels_current(*st->doc, *t)) return {};
  const CommandResult r = send(app, "type.edit", json::Object{{"layer", layer.value}, {"coalesce", key}});
  if (!r) return std::unexpected(r.error());
  return {};
}

bool edit_at(BrevantoApp& app, double x, double y) {
  const std::optional<LayerId> layer = hit_layer(app, x, y);
  if (!layer) return false;
  // commit can send commands and delete the former session's blank layer, so it has to run before
  // the new layer is selected and its key is made.
  commit(app);
  if (!app.session->select_layer(*layer)) return false;
  std::string key = new_key(app);
  if (!begin_edit(app, *layer, key)) return false;
  // Asked for only after begin_edit, which may have sent an edit of this layer. Caret and anchor
  // start equal, so nothing is selected.
  const std::size_t at = hit_offset(app, *layer, x, y);
  open(app, *layer, std::move(key), at, at);
  set_type_tool(app, *layer);
  return true;
}

std::expected<void, std::string> edit_active(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no document open"));
  if (!st->active_layer) return std::unexpected(std::string("no active layer"));
  const LayerId layer = *st->active_layer;
  const TextLayer* t = text_layer(app, layer);
  if (t == nullptr) return std::unexpected(std::string("active layer is not a type layer"));
  // Counted now because commit and begin_edit below can send commands that change the document; t
  // is not used after them.
  const std::size_t n = char_count(t->text);
  // A session already on this layer keeps its key, so later changes still join its undo step; only
  // the selection is widened to the whole text.
  if (app.type.session && app.type.session->layer == layer) {
    app.type.session->caret = n;
    app.type.session->anchor = 0;
  } else {
    commit(app);
    std::string key = new_key(app);
    // On failure the former session is already committed, no new one is open and the tool stays as
    // it was.
    if (auto r = begin_edit(app, layer, key); !r) return r;
    open(app, layer, std::move(key), n, 0);
  }
  set_type_tool(app, layer);
  return {};
}

void undo_session(BrevantoApp& app, const std::string& key) {
  const DocState* st = app.session->active_state();
  // A session that changed nothing, or a step recorded after it, leaves a different key here, and
  // an undo would then take back unrelated work.
  if (st == nullptr || !st->last_coalesce || *st->last_coalesce != key) return;
  (void)send(app, "edit.undo", json::Object{});
}

void end_silently(BrevantoApp& app) {
  app.type.box.reset();
  app.type.preview.display.reset();
  app.type.box_pivot.reset();
  app.type.session.reset();
}

void commit(BrevantoApp& app) {
  TypeState& ts = app.type;
  // Runs while the box drag, its preview and the session still exist, because the lines below
  // clear all three.
  if (is_type_tool(app.ui.tool)) finish(app);
  ts.box.reset();
  ts.preview.display.reset();
  if (ts.session) ts.session->box_drag = ts.session->selecting = false;
  ts.box_pivot.reset();
  if (!ts.session) return;
  // Moving the value out leaves the optional engaged, so the reset is what closes the session. It
  // comes before the commands below, so that whatever runs during them finds no open session.
  const TypeEditSession s = std::move(*ts.session);
  ts.session.reset();
  const TextLayer* t = text_layer(app, s.layer);
  if (t == nullptr) return;
  const bool blank = utf8::trim_white_space(t->text).empty();
  if (s.mask) {
    if (!blank) {
      const CommandResult r = send(app, "type.createSelection",
                                      json::Object{{"layer", s.layer.value}, {"removeLayer", true}, {"coalesce", s.key}});
      if (!r) {
        app.ui.status = r.error();
        app.ui.status_is_error = true;
      }
    }
    // The layer is still there when its text was blank or the selection command failed; undoing
    // the session's step then takes the typed text back.
    if (text_layer(app, s.layer) != nullptr) undo_session(app, s.key);
    return;
  }
  // Text that was there before the session needs no closing command, since its changes have
  // already gone out.
  if (!s.new_layer) return;
  if (blank) {
    (void)send(app, "layer.delete", json::Object{{"layer", s.layer.value}});
    return;
  }
  (void)send(app, "type.edit",
                json::Object{{"layer", s.layer.value}, {"name", type_cmds::layer_name(t->text)}, {"coalesce", s.key}});
}

void cancel(BrevantoApp& app) {
  TypeState& ts = app.type;
  ts.box.reset();
  ts.preview.display.reset();
  ts.box_pivot.reset();
  if (!ts.session) return;
  // Copied because the session is gone by the time undo_session compares the key.
  const std::string key = ts.session->key;
  ts.session.reset();
  undo_session(app, key);
}

bool session_layer_alive(BrevantoApp& app, std::size_t* n) {
  if (!app.type.session) return false;
  const TextLayer* t = text_layer(app, app.type.session->layer);
  if (t == nullptr) return false;
  if (n != nullptr) *n = char_count(t->text);
  return true;
}

std::optional<TypeTarget> target(const BrevantoApp& app) {
  // An open session whose layer is gone gives no target at all rather than falling back on the
  // active layer. The range is put in order, so caret 7 and anchor 2 give (2, 7), but unlike
  // selected_range it is not clamped to the text.
  if (const auto& s = app.type.session) {
    if (text_layer(app, s->layer) == nullptr) return std::nullopt;  // the layer is gone
    TypeTarget t{s->layer, std::nullopt};
    if (s->caret != s->anchor) t.range = std::pair{std::min(s->caret, s->anchor), std::max(s->caret, s->anchor)};
    return t;
  }
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  if (st->active_layer && text_layer(app, *st->active_layer) != nullptr) return TypeTarget{*st->active_layer, {}};
  for (const LayerId id : st->selected_layers())
    if (text_layer(app, id) != nullptr) return TypeTarget{id, {}};
  return std::nullopt;
}

std::optional<json::Value> with_target(const BrevantoApp& app, json::Value params) {
  const std::optional<TypeTarget> t = target(app);
  // o points into params, so the keys set below land in the value returned and replace the
  // caller's own of the same name.
  json::Object* o = params.if_object();
  if (!t || o == nullptr) return std::nullopt;
  o->insert_or_assign("layer", json::Value(t->layer.value));
  if (t->range) o->insert_or_assign("range", json::Array{json::Value(t->range->first), json::Value(t->range->second)});
  if (app.type.session) o->insert_or_assign("coalesce", json::Value(app.type.session->key));
  return params;
}

std::optional<json::Value> formatting_params(const BrevantoApp& app) {
  if (const auto& s = app.type.session) {
    if (text_layer(app, s->layer) == nullptr) return std::nullopt;  // the layer is gone
    json::Object o{{"layer", s->layer.value}, {"coalesce", s->key}};
    if (s->caret != s->anchor)
      o.emplace("range", json::Array{json::Value(std::min(s->caret, s->anchor)), json::Value(std::max(s->caret, s->anchor))});
    return json::Value(std::move(o));
  }
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  // Without a session all selected text layers are addressed, where target names just one. Layers
  // of other kinds are skipped, and if none is left apply sends nothing.
  json::Array ids;
  for (const LayerId id : st->selected_layers())
    if (text_layer(app, id) != nullptr) ids.emplace_back(id.value);
  if (ids.empty()) return std::nullopt;
  return json::Value(json::Object{{"layers", std::move(ids)}});
}

std::optional<std::pair<std::size_t, std::size_t>> selected_range(const BrevantoApp& app) {
  const auto& s = app.type.session;
  if (!s) return std::nullopt;
  const TextLayer* t = text_layer(app, s->layer);
  if (t == nullptr) return std::nullopt;
  const std::size_t n = char_count(t->text);
  // Only the end is clamped. In a text of 8 characters, 3 and 12 give (3, 8), while 9 and 12 give
  // start 9 and end 8, which the test below turns into no selection.
  const std::size_t start = std::min(s->caret, s->anchor), end = std::min(std::max(s->caret, s->anchor), n);
  if (start >= end) return std::nullopt;
  return std::pair{start, end};
}

std::optional<text::CharStyle> char_style_at(const TextLayer& layer, std::size_t offset) {
  // Offsets count characters but run lengths count UTF-8 bytes: in "éa" offset 1 is byte 2.
  const std::size_t p = text::layout::byte_index(layer.text, offset);
  const std::vector<text::TextRun> runs = layer.char_runs();
  if (runs.empty()) return std::nullopt;
  std::size_t end = 0;
  for (const text::TextRun& r : runs) {
    end += r.len;
    // The strict comparison gives a boundary to the run that starts there: with runs of 3 and 4
    // bytes, byte 3 belongs to the second.
    if (end > p) return r.style;
  }
  return runs.back().style;
}

std::optional<TargetStyles> styles_at(const BrevantoApp& app) {
  const std::optional<TypeTarget> t = target(app);
  if (!t) return std::nullopt;
  const TextLayer* layer = text_layer(app, t->layer);
  if (layer == nullptr) return std::nullopt;
  const std::size_t start = t->range ? t->range->first : 0;
  std::optional<text::CharStyle> character = char_style_at(*layer, start);
  if (!character) return std::nullopt;
  TargetStyles out{std::move(*character), {}};
  const std::size_t p = text::layout::byte_index(layer->text, start);
  const std::vector<text::ParagraphRun> paragraphs = layer->paragraph_runs();
  std::size_t end = 0;
  for (const text::ParagraphRun& r : paragraphs) {
    end += r.len;
    // Assigned before the test, so a position past the end keeps the last paragraph's style;
    // without paragraph runs the default style stays.
    out.paragraph = r.style;
    if (end > p) break;
  }
  return out;
}

std::string selected_style(const text::CharStyle& style) {
  if (style.postscript_name) {
    if (text::SharedEngine* e = text::try_shared()) {
      std::vector<text::fonts::FaceInfo> faces;
      {
        const std::lock_guard lock(e->mutex);
        // The faces go into a local vector, so the lock covers the lookup but not the search
        // through them.
        faces = e->engine.fonts.faces(style.font_family);
      }
      for (const text::fonts::FaceInfo& f : faces)
        if (f.postscript_name == style.postscript_name) return f.style;
    }
  }
  if (!style.font_style.empty()) return style.font_style;
  return style.italic ? "Italic" : "Regular";
}

void apply(BrevantoApp& app, const json::Value& style, const std::optional<std::string>& drag_key) {
  std::optional<json::Value> params = formatting_params(app);
  if (!params) return;
  json::Object& o = *params->if_object();
  // Keys of the style replace routing keys of the same name. "coalesce" is therefore settled
  // afterwards: the session's key wins over the drag key, and with neither a key brought by the
  // style is erased.
  if (const json::Object* s = style.if_object())
    for (const auto& [k, v] : *s) o.insert_or_assign(k, v);
  if (app.type.session)
    o.insert_or_assign("coalesce", json::Value(app.type.session->key));
  else if (drag_key)
    o.insert_or_assign("coalesce", json::Value(*drag_key));
  else
    o.erase("coalesce");
  (void)send(app, "type.setStyle", std::move(*params));
}

void foreground_changed(BrevantoApp& app) {
  const auto& s = app.type.session;
  if (!s) return;
  const std::optional<TypeTarget> t = target(app);
  if (!t || !t->range) return;
  (void)send(app, "type.setStyle", json::Object{{"layer", s->layer.value},
                                              {"range", json::Array{json::Value(t->range->first), json::Value(t->range->second)}},
                                              {"color", color_hex(app.session->tool.foreground)},
                                              {"coalesce", s->key}});
}

void logic(BrevantoApp& app) {
  // Committing first lets the menu facts below describe the state after it. A session with mask
  // false ends when a mask type tool becomes current, and the reverse.
  if (app.type.session &&
      (!is_type_tool(app.ui.tool) || is_mask_tool(app.ui.tool) != app.type.session->mask))
    commit(app);
  app.ui.menu_facts.editing_text = app.type.session.has_value();
  app.ui.menu_facts.text_selected = selected_range(app).has_value();
}

}  // namespace brevanto::interface::type_tool
