/*
 * Runs the type commands that work on whole layers: laying them out again, swapping font families,
 * storing and applying default styles, and adding placeholder text. The handlers that change
 * existing layers share one pattern inside a single s.edit step: read the tile bounds, change the
 * layer, refresh it, read the bounds again. note_bounds gathers those pairs, and after the edit
 * has succeeded repaint_region narrows the document's damage to their union. The default styles
 * live in the session, so load_defaults refuses until save_defaults has stored a pair. Placeholder
 * text goes into an existing layer here, while a new layer is left to "type.create".
 */
#include "engine/commands/type/type_defaults.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"

namespace brevanto::type_extra_cmds {

const std::string_view LOREM_IPSUM =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
    "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex "
    "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu "
    "fugiat nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt "
    "mollit anim id est laborum.";

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;

struct MapKeys {
  SettingKey map;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("map", self.map);
  }
};

// "size" is not in the row's summary: a caller may still give the new layer's size.
struct PasteKeys {
  SettingKey layer, at, fresh, size;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).opt("at", self.at).opt("new", self.fresh).hidden("size", self.size);
  }
};

// The member of "type.create"'s answer that names the new layer.
struct CreatedKeys {
  SettingKey layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// Reads the cached render, not the text, so the answer belongs to the last refresh. Callers
// therefore ask once before they change the layer and once more after refresh.
std::optional<Rect> drawn_bounds(const TextLayer& t) {
  if (!t.cache) return std::nullopt;
  return t.cache->tile_bounds();
}

// The ids of the document's type layers in walk order.
std::vector<LayerId> type_layer_ids(const Document& doc) {
  // Collecting ids first lets callers fetch each layer through layer_mut without changing the
  // document while it is being walked.
  std::vector<LayerId> ids;
  for (const auto& e : doc.walk())
    if (e.layer->content.get_if<TextLayer>()) ids.push_back(e.layer->id);
  return ids;
}

// Unites the tile bounds of one refreshed layer into `region`; `every` falls when the
// layer had no rendered pixels before or after.
void note_bounds(std::optional<Rect>& region, bool& every, const std::optional<Rect>& before,
                 const std::optional<Rect>& after) {
  // One layer without bounds spoils the whole step: the union could then miss pixels that changed,
  // so `every` stays false whatever later layers report.
  if (!before || !after) {
    every = false;
    return;
  }
  // The old area counts as well as the new one. If a layer shrinks from 0..100 to 0..60 across,
  // the strip 60..100 must be redrawn to clear its old pixels.
  const Rect both = Rect::union_(*before, *after);
  region = region ? Rect::union_(*region, both) : both;
}

// Call it only after the edit has succeeded, since it overwrites the damage of the active
// document. When bounds were lacking, or no layer was refreshed, the damage stays as the edit left
// it.
void repaint_region(Session& s, bool every, const std::optional<Rect>& region) {
  if (!every || !region) return;
  if (DocState* st = s.active_state()) st->damage = Damage::area(*region);
}

json::Value font_and_size(const text::CharStyle& c) {
  // A size that is not finite has no JSON number form, so it is answered as null.
  return json::Value(json::Object{
      {"font", json::Value(c.font_family)},
      {"size", std::isfinite(c.size_pt) ? json::Value(static_cast<double>(c.size_pt)) : json::Value()},
  });
}

json::Value string_list(const std::vector<std::string>& names) {
  json::Array out;
  for (const std::string& n : names) out.emplace_back(n);
  return json::Value(std::move(out));
}

}  // namespace

std::vector<std::string> missing_fonts(const Document& doc) {
  // Holds lower-case copies, so the lock can go before the document is walked, and each run's
  // family is folded the same way before the lookup.
  std::set<std::string, std::less<>> installed;
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    for (const std::string& family : shared.engine.fonts.families()) installed.insert(unicode::to_lower(family));
  }
  std::vector<std::string> missing;
  for (const auto& e : doc.walk()) {
    const TextLayer* t = e.layer->content.get_if<TextLayer>();
    if (t == nullptr) continue;
    for (const text::TextRun& r : t->char_runs()) {
      const std::string& family = r.style.font_family;
      if (family.empty() || installed.contains(unicode::to_lower(family))) continue;
      // Compares exact spellings on purpose: "Foo" and "foo" remain two entries, because
      // replace_fonts matches runs against this list, and looks them up in the map, by exact
      // spelling.
      if (std::find(missing.begin(), missing.end(), family) == missing.end()) missing.push_back(family);
    }
  }
  return missing;
}

Result replace_fonts(Session& s, const json::Value* map, bool use_default) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Both lists are read before the edit begins, so the families to replace stay fixed while the
  // layers change one after another.
  const std::vector<std::string> missing = missing_fonts(*st->doc);
  const std::vector<LayerId> ids = type_layer_ids(*st->doc);
  // Returning ahead of s.edit means that no step is recorded when there is nothing to replace.
  if (missing.empty())
    return json::Value(json::Object{{"missing", json::Value(json::Array{})}, {"replaced", json::Value(0)}});
  const json::Object* chosen = map != nullptr ? map->if_object() : nullptr;
  std::uint64_t replaced = 0;
  std::optional<Rect> region;
  bool every = true;
  auto done = s.edit("Replace Missing Fonts", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    for (LayerId id : ids) {
      Layer* l = d.layer_mut(id);
      TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
      if (t == nullptr) continue;
      const std::optional<Rect> before = drawn_bounds(*t);
      bool changed = false;
      // Runs store only their lengths, so the byte range of each is summed up on the way: runs of
      // 5 and 3 bytes cover 0..5 and 5..8. The sum must advance before the `continue` below, or
      // later ranges would slip.
      std::size_t at = 0;
      for (const text::TextRun& r : t->char_runs()) {
        const std::size_t start = at;
        at += r.len;
        if (std::find(missing.begin(), missing.end(), r.style.font_family) == missing.end()) continue;
        std::optional<std::string> replacement;
        // A map entry counts only when its value is a string. Otherwise the default family steps
        // in if it is allowed, and failing that the run keeps its family.
        if (chosen != nullptr)
          if (auto it = chosen->find(r.style.font_family); it != chosen->end())
            if (const std::string* text = it->second.if_string()) replacement = *text;
        if (!replacement && use_default) replacement = std::string(kDefaultFamily);
        if (!replacement) continue;
        type_cmds::style_range(*t, start, at, [&](text::CharStyle& c) {
          c.font_family = *replacement;
          // A PostScript name identifies one face of the old family, so it must not survive beside
          // the new family name.
          c.postscript_name.reset();
        });
        changed = true;
      }
      // Layers without a replaced run are neither laid out again nor counted; `replaced` counts
      // layers, not runs.
      if (!changed) continue;
      type_cmds::refresh(d, *t);
      note_bounds(region, every, before, drawn_bounds(*t));
      ++replaced;
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  repaint_region(s, every, region);
  return json::Value(json::Object{{"missing", string_list(missing)}, {"replaced", json::Value(replaced)}});
}

// With a "map" object this edits the document, and families the map does not name are kept, since
// use_default is false. Without one it only reports the missing families.
Result resolve_missing(Session& s, const json::Value& params) {
  const MapKeys keys = commands::read_keys<MapKeys>(params);
  const json::Value* map = keys.map.value;
  if (map != nullptr && map->if_object()) {
    // An empty map counts as no map: nothing is replaced, but the step is recorded.
    return replace_fonts(s, map->if_object()->empty() ? nullptr : map, false);
  }
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  return json::Value(json::Object{{"missing", string_list(missing_fonts(*st->doc))}});
}

Result update_all(Session& s, const json::Value&) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::uint64_t updated = 0;
  std::optional<Rect> region;
  bool every = true;
  auto done = s.edit("Update All Text Layers", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    // The ids come from the very document being edited, so each one names a type layer and the
    // pointers are used without null checks. replace_fonts tests them because its ids were read
    // before its edit.
    for (LayerId id : type_layer_ids(d)) {
      TextLayer* t = d.layer_mut(id)->content.get_if<TextLayer>();
      const std::optional<Rect> before = drawn_bounds(*t);
      type_cmds::refresh(d, *t);
      note_bounds(region, every, before, drawn_bounds(*t));
      ++updated;
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  repaint_region(s, every, region);
  return json::Value(json::Object{{"updated", json::Value(updated)}});
}

Result save_defaults(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::failed("no document open"));
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  const TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
  if (t == nullptr) return std::unexpected(EngineError::failed("the active layer is not a type layer"));
  // Only the first run and the first paragraph are taken, so a layer of mixed styles saves the
  // look of its beginning. A layer without runs saves a default-constructed style.
  text::CharStyle chars = t->runs.empty() ? text::CharStyle{} : t->char_runs().front().style;
  text::ParagraphStyle paras = t->paragraphs.empty() ? text::ParagraphStyle{} : t->paragraph_runs().front().style;
  // The answer has to be built before the next line moves `chars` away.
  const json::Value out = font_and_size(chars);
  // Written straight to the session and not through s.edit. Both styles are stored as one pair, so
  // there are either two saved styles or none.
  type_cmds::default_type_styles_mut(s).styles = std::pair{std::move(chars), std::move(paras)};
  return out;
}

Result load_defaults(Session& s, const json::Value& params) {
  const type_cmds::DefaultTypeStyles* saved = type_cmds::default_type_styles(s);
  if (saved == nullptr || !saved->styles)
    return std::unexpected(EngineError::failed("no default type styles have been saved"));
  // Copies the pair out of the session, so neither the edit nor the answer depends on the stored
  // object.
  const auto [chars, paras] = *saved->styles;
  auto targets = type_cmds::format_targets(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::optional<Rect> region;
  bool every = true;
  auto done =
      s.edit("Load Default Type Styles", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
        for (LayerId id : *targets) {
          Layer* l = d.layer_mut(id);
          TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
          // A target that is not a type layer fails the whole command, where replace_fonts would
          // pass over it.
          if (t == nullptr) return std::unexpected(EngineError::no_such_layer(id));
          const std::optional<Rect> before = drawn_bounds(*t);
          // Assigns the complete style over the whole text, so every earlier difference between
          // runs, colour included, is lost.
          type_cmds::style_range(*t, 0, t->text.size(), [&](text::CharStyle& c) { c = chars; });
          type_cmds::style_paragraphs(*t, 0, t->text.size(), [&](text::ParagraphStyle& p) { p = paras; });
          type_cmds::refresh(d, *t);
          note_bounds(region, every, before, drawn_bounds(*t));
        }
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  repaint_region(s, every, region);
  return font_and_size(chars);
}

Result paste_lorem(Session& s, const json::Value& params) {
  const PasteKeys keys = commands::read_keys<PasteKeys>(params);
  // A "layer" that names no layer of the document is refused, never read as the active one.
  auto given_layer = commands::layer_target(s, "type.pasteLoremIpsum", keys.layer);
  if (!given_layer) return std::unexpected(std::move(given_layer.error()));
  const json::Value* fresh = keys.fresh.value;
  // Only a JSON true asks for a new layer; a number or a string counts as false.
  const bool want_new = fresh != nullptr && fresh->if_bool() && *fresh->if_bool();
  const DocState* st = s.active_state();
  const Layer* active = st != nullptr && st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  // The active layer alone chooses between inserting and creating. A given "layer" says where the
  // text goes only once inserting has been chosen.
  const bool insert = active != nullptr && active->content.get_if<TextLayer>() && !want_new;
  if (insert) {
    auto id = commands::layer_or_active(s, *given_layer);
    if (!id) return std::unexpected(std::move(id.error()));
    // Stays empty for a negative, fractional or non-numeric "at", and the text is then appended at
    // the end.
    std::optional<std::uint64_t> at;
    if (const json::Value* v = keys.at.value)
      if (const json::Number* n = v->if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
        at = n->as_u64();
    std::uint64_t caret = 0;
    std::optional<Rect> region;
    bool every = true;
    auto done = s.edit("Paste Lorem Ipsum", [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
      Layer* l = d.layer_mut(*id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
      TextLayer* t = l->content.get_if<TextLayer>();
      if (t == nullptr) return std::unexpected(type_cmds::not_a_type_layer(*l));
      // Asked while the old text is still in place, because the new name is made from the changed
      // text further down.
      const bool auto_named = type_cmds::is_auto_named(*l);
      // "at" counts characters but the text functions take byte offsets; after "é", character 1 is
      // byte 2 in UTF-8.
      const std::size_t point = at ? type_cmds::char_to_byte(t->text, *at) : t->text.size();
      const std::optional<Rect> before = drawn_bounds(*t);
      type_cmds::replace_text(*t, point, point, LOREM_IPSUM);
      // The caret lands behind the inserted text, counted in characters: inserting at character 3
      // answers 3 + 445 = 448.
      caret = type_cmds::byte_to_char(t->text, point + LOREM_IPSUM.size());
      type_cmds::refresh(d, *t);
      if (auto_named) l->name = type_cmds::layer_name(t->text);
      note_bounds(region, every, before, drawn_bounds(*t));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    repaint_region(s, every, region);
    return json::Value(json::Object{{"caret", json::Value(caret)}});
  }
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  json::Value size;
  if (const json::Value* v = keys.size.value; v != nullptr && v->if_number()) {
    size = *v;
  } else {
    // A twentieth of the document height, turned from pixels into points: 3000 px at 300 px per
    // inch gives 150 px, or 36 pt. A height of 100 px at 72 would give 5 pt and is raised to 6.
    const double pt = std::clamp(static_cast<double>(doc.height) / 20.0 * 72.0 / doc.resolution, 6.0, 72.0);
    size = json::Value(pt);
  }
  const double w = doc.width, h = doc.height;
  // Leaves a margin of a tenth on each side: a 1000 by 500 document gets a box at 100, 50 that is
  // 800 wide and 400 high.
  json::Value create(json::Object{
      {"box", json::Value(json::Array{json::Value(0.1 * w), json::Value(0.1 * h), json::Value(0.8 * w),
                                      json::Value(0.8 * h)})},
      {"text", json::Value(LOREM_IPSUM)},
      {"size", std::move(size)},
  });
  // No s.edit surrounds this call, since the command run here makes the edit itself.
  auto made = s.execute("type.create", std::move(create));
  if (!made) return std::unexpected(std::move(made.error()));
  // Passes on the id that the other command answered, or null when its answer has no such member.
  const json::Value* layer = commands::read_keys<CreatedKeys>(*made).layer.value;
  return json::Value(json::Object{{"layer", layer != nullptr ? *layer : json::Value()}});
}

}  // namespace brevanto::type_extra_cmds
