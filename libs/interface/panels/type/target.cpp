/*
 * Works out which type layers a panel acts on and turns a panel's change into a command for them.
 * `format_target` decides the target afresh on each call, and both the reading side
 * (`target_text`, `styles_at`) and the writing side (`formatting_params`, then `apply`) start from
 * it, so that what a field shows and what it changes belong to the same layers. Kerning at a
 * collapsed caret is the exception, with its own source and its own command. Nothing is stored
 * between calls.
 */
#include "interface/panels/type/target.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/tools/type/type_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"

namespace brevanto::interface::type_panels {

namespace {

// Null both for an id the document no longer has and for a layer of another kind, so callers need
// one test for the two cases.
const TextLayer* text_of(const Document& doc, LayerId id) {
  const Layer* layer = doc.layer(id);
  return layer != nullptr ? layer->content.get_if<TextLayer>() : nullptr;
}

}  // namespace

std::optional<FormatTarget> format_target(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc == nullptr) return std::nullopt;
  const Document& doc = *st->doc;
  FormatTarget t;
  if (const auto& edit = app.type.session) {
    // An open session never falls back to the selection: if its layer is gone there is no target
    // at all, rather than a change landing on other layers.
    if (text_of(doc, edit->layer) == nullptr) return std::nullopt;
    t.layers.push_back(edit->layer);
    if (const auto r = type_tool::selected_range(app)) t.range = std::pair{std::uint64_t{r->first}, std::uint64_t{r->second}};
    t.coalesce = edit->key;
    return t;
  }
  // The active layer goes in first because `layers.front()` is what the fields read. The search
  // below keeps it from being listed twice: active 7 with selection 3, 7, 9 gives 7, 3, 9.
  if (st->active_layer && text_of(doc, *st->active_layer) != nullptr) t.layers.push_back(*st->active_layer);
  for (const LayerId id : st->selected_layers())
    if (text_of(doc, id) != nullptr && std::ranges::find(t.layers, id) == t.layers.end()) t.layers.push_back(id);
  if (t.layers.empty()) return std::nullopt;
  return t;
}

const TextLayer* target_text(const BrevantoApp& app) {
  const std::optional<FormatTarget> t = format_target(app);
  if (!t) return nullptr;
  // A target implies an active state, a document and at least one layer, so none of them is tested
  // again here.
  return text_of(*app.session->active_state()->doc, t->layers.front());
}

std::optional<Styles> styles_at(const BrevantoApp& app) {
  if (target_text(app) == nullptr) return std::nullopt;
  std::optional<type_tool::TargetStyles> at = type_tool::styles_at(app);
  if (!at) return std::nullopt;
  return Styles{std::move(at->character), std::move(at->paragraph)};
}

float shown_scale(const TextLayer* layer) { return layer == nullptr ? 1.0f : type_cmds::shown_scale(layer->transform); }

std::optional<json::Object> formatting_params(const BrevantoApp& app) {
  const std::optional<FormatTarget> t = format_target(app);
  if (!t) return std::nullopt;
  json::Object p;
  // Dropping the range and the coalesce key for several layers loses nothing, since only a session
  // sets them and a session has exactly one layer.
  if (t->layers.size() == 1) {
    p.emplace("layer", json::Value(t->layers.front().value));
    if (t->range) p.emplace("range", json::Array{json::Value(t->range->first), json::Value(t->range->second)});
    if (t->coalesce) p.emplace("coalesce", json::Value(*t->coalesce));
  } else {
    json::Array ids;
    for (const LayerId id : t->layers) ids.emplace_back(id.value);
    p.emplace("layers", std::move(ids));
  }
  return p;
}

bool apply(BrevantoApp& app, json::Object keys, std::optional<std::string> coalesce) {
  std::optional<json::Object> params = formatting_params(app);
  if (!params) return false;
  // Assignment, not `emplace`, so a key given by the caller replaces a target parameter of the
  // same name.
  for (auto& [key, value] : keys) (*params)[key] = std::move(value);
  if (coalesce && !params->contains("coalesce")) (*params)["coalesce"] = json::Value(std::move(*coalesce));
  return canvas_popup::report(app, app.run("type.setStyle", json::Value(std::move(*params))));
}

std::optional<text::CharStyle> kerning_source(const BrevantoApp& app) {
  if (const auto& edit = app.type.session; edit && edit->caret == edit->anchor && edit->caret > 0) {
    const DocState* st = app.session->active_state();
    if (st != nullptr && st->doc != nullptr)
      if (const TextLayer* layer = text_of(*st->doc, edit->layer))
        if (std::optional<text::CharStyle> s = type_tool::char_style_at(*layer, edit->caret - 1)) return s;
  }
  std::optional<Styles> s = styles_at(app);
  if (!s) return std::nullopt;
  return std::move(s->character);
}

void send_kerning(BrevantoApp& app, json::Value value) {
  const auto& edit = app.type.session;
  if (!edit || edit->caret != edit->anchor) {
    (void)apply(app, json::Object{{"kerning", std::move(value)}});
    return;
  }
  if (edit->caret == 0) return;
  const std::size_t c = edit->caret;
  // The pair before the caret alone, outside the session's undo step; a refusal is dropped.
  (void)app.run("type.edit", json::Value(json::Object{{"layer", json::Value(edit->layer.value)},
                                                      {"range", json::Array{json::Value(c - 1), json::Value(c)}},
                                                      {"kerning", std::move(value)}}));
}

std::string hex_color(const std::array<float, 3>& rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (const float c : rgb) {
    const float v = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    // A channel of 0.5 gives 127.5, rounds to 128 and is written as "80"; the clamp above keeps
    // the value within two digits.
    const auto b = static_cast<unsigned>(std::round(v * 255.0f));
    out += kDigits[(b >> 4) & 15];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace brevanto::interface::type_panels
