/*
 * Opens a form for one smart filter's blend mode and opacity and feeds the canvas a preview of the
 * values typed there. open writes the stored values into a generic command form, tagged with the
 * command's name and the document's id. display finds that form again by those two tags on each
 * call, reads its fields and compares them with the stored values. When they differ, it runs the
 * real command on the document in a scratch session and hands over the result. The preview
 * function owns a one-entry cache, so the command runs again only when the key made from the
 * document and the values changes.
 */
#include "interface/dialogs/smart_blend/smart_blend.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::smart_blend {

namespace {

// Preview keys of this dialog: the 36 low bits of the values' hash under bit 54.
constexpr std::uint64_t preview_key(std::uint64_t hash) {
  return canvas::keys::low(hash, 36) | canvas::keys::bit(54);
}

// Null covers a missing layer, a layer that is no smart object and an index past the last filter.
// The pointer leads into doc, so it is good only while that document stays alive and unchanged.
const SmartFilter* filter_of(const Document& doc, LayerId layer, std::size_t index) {
  const Layer* l = doc.layer(layer);
  const SmartObject* smart = l != nullptr ? l->content.get_if<LayerContent::Smart>() : nullptr;
  if (smart == nullptr || index >= smart->smart_filters.size()) return nullptr;
  return &smart->smart_filters[index];
}

// The dialog of this command open on the document, top-most first.
const Dialog* open_dialog_on(const BrevantoApp& app, std::uint64_t doc) {
  for (auto it = app.ui.dialogs.rbegin(); it != app.ui.dialogs.rend(); ++it) {
    const auto cmd = it->fields.find("__command");
    const auto on = it->fields.find("__doc");
    // Other dialogs may lack these tags or carry another command's name; they are passed over, not
    // treated as errors.
    if (cmd == it->fields.end() || on == it->fields.end()) continue;
    const std::string* id = cmd->second.if_string();
    if (id == nullptr || *id != kCommand) continue;
    if (const json::Number* n = on->second.if_number(); n != nullptr && n->as_u64() == doc) return &*it;
  }
  return nullptr;
}

std::optional<std::uint64_t> u64_field(const json::Object& fields, std::string_view key) {
  const auto it = fields.find(std::string(key));
  if (it == fields.end()) return std::nullopt;
  const json::Number* n = it->second.if_number();
  if (n == nullptr) return std::nullopt;
  const double v = n->as_f64();
  // The negated comparison also rejects NaN. The upper limit lies below 2 to the power 53, where a
  // double still holds each whole number exactly, so the cast loses nothing: 7.0 gives 7, while
  // 7.5 and -1 give none.
  if (!(v >= 0.0) || v > 9.0e15 || std::floor(v) != v) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

// The values the dialog's fields hold now; none while a field holds something unreadable.
std::optional<Values> values_of(const json::Object& fields) {
  // The opacity is tested for being finite but not for its range, and the mode's name is not
  // looked up; the command that builds the preview receives both as they are.
  const auto blend = fields.find("blend");
  const auto opacity = fields.find("opacity");
  if (blend == fields.end() || opacity == fields.end()) return std::nullopt;
  const std::string* b = blend->second.if_string();
  const json::Number* o = opacity->second.if_number();
  if (b == nullptr || o == nullptr || !std::isfinite(o->as_f64())) return std::nullopt;
  return Values{*b, o->as_f64()};
}

// filled is separate from doc so that a failed build is remembered too. Without it, the same
// failing command would run again on each call.
struct Cache {
  std::uint64_t key = 0;
  std::shared_ptr<const Document> doc;  // null: the build failed
  bool filled = false;
};

}  // namespace

// The blend is given as its label, the same text open puts in the list of choices, so display can
// compare the two as plain strings.
std::optional<Values> stored(const Document& doc, LayerId layer, std::size_t index) {
  const SmartFilter* f = filter_of(doc, layer, index);
  if (f == nullptr) return std::nullopt;
  return Values{std::string(label(f->blend)), static_cast<double>(f->opacity)};
}

std::optional<std::uint64_t> open(BrevantoApp& app, std::optional<LayerId> layer, std::optional<std::size_t> index) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  // The active layer stands in only when the caller named none; an explicit layer that has no such
  // filter ends without a dialog.
  if (!layer) layer = st->active_layer;
  if (!layer) return std::nullopt;
  const Layer* l = st->doc->layer(*layer);
  const SmartObject* smart = l != nullptr ? l->content.get_if<LayerContent::Smart>() : nullptr;
  if (smart == nullptr || smart->smart_filters.empty()) return std::nullopt;
  // The filter list was found non-empty above, so the subtraction cannot wrap. With three filters
  // the default is index 2, the top one.
  const std::size_t at = index.value_or(smart->smart_filters.size() - 1);
  const std::optional<Values> now = stored(*st->doc, *layer, at);
  if (!now) return std::nullopt;
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::SmartFilterBlending)];
  // Filled on the first opening and kept afterwards, so the function's cache lives on from one
  // dialog to the next.
  if (!slot) slot = preview_slot();
  const std::uint64_t doc = st->doc->id.value;
  json::Array modes;
  // The choices are built from the enum itself, so they follow its order and use the labels that
  // stored returns.
  for (std::size_t m = 0; m < kBlendModeCount; ++m)
    if (static_cast<BlendMode>(m) != BlendMode::PassThrough) modes.emplace_back(std::string(label(static_cast<BlendMode>(m))));
  // The generic form of the command: the filter's place travels unseen, the mode is one of
  // the layer modes (Pass Through is a group's alone).
  json::Object record{{"__form", true},
                      {"__command", std::string(kCommand)},
                      {"__label", "Blending Options…"},
                      {"layer", json::Value(layer->value)},
                      {"index", json::Value(static_cast<std::uint64_t>(at))},
                      {"blend", json::Value(now->blend)},
                      {"opacity", json::Value(now->opacity)},
                      {"__fixed", json::Value(json::Array{json::Value("layer"), json::Value("index")})},
                      {"__choices", json::Value(json::Object{{"blend", json::Value(std::move(modes))}})},
                      {"__doc", json::Value(doc)}};
  return app.ui.open_dialog(DialogKind::Command, std::move(record));
}

namespace {

// No result means that the canvas has nothing to replace: the form is absent or unreadable, its
// values equal the stored ones, or the build failed.
std::optional<canvas::Shown> display(Cache& c, BrevantoApp& app, std::size_t slot) {
  Session& s = *app.session;
  if (slot >= s.docs.size()) return std::nullopt;
  const DocState& st = s.docs[slot];
  const Dialog* d = open_dialog_on(app, st.doc->id.value);
  if (d == nullptr) {
    // The reset on the next line clears filled, so the end of a preview is logged once and not on
    // each later call. It also lets go of the built document.
    if (c.filled) logging::log(logging::Level::Debug, "brevanto_ui::dialogs", "smart filter blending preview ended");
    c = Cache{};
    return std::nullopt;
  }
  const std::optional<std::uint64_t> layer = u64_field(d->fields, "layer");
  const std::optional<std::uint64_t> index = u64_field(d->fields, "index");
  const std::optional<Values> want = values_of(d->fields);
  // A half-typed value gives no preview for the moment but leaves the cache alone, so returning to
  // the previous values needs no new build.
  if (!layer || !index || !want) return std::nullopt;
  const std::optional<Values> now = stored(*st.doc, LayerId{*layer}, static_cast<std::size_t>(*index));
  // The stored values: the document itself is the picture.
  if (!now || (now->blend == want->blend && std::fabs(now->opacity - want->opacity) < 1e-9)) return std::nullopt;
  // The revision and the document's id go into the hash, so an edit made while the form is open
  // leads to a new build although the form's values are the same.
  std::uint64_t h = st.revision * 0x9E3779B97F4A7C15ull ^ st.doc->id.value * 0xC2B2AE3D27D4EB4Full;
  h ^= std::hash<std::string>{}(want->blend) * 0x165667B19E3779F9ull;
  h ^= std::hash<double>{}(want->opacity) + (*layer << 7) + (*index << 29);
  const std::uint64_t key = preview_key(h);
  if (!c.filled || c.key != key) {
    c.filled = true;
    c.key = key;
    // Dropped before the build, so after a failure doc is null and the picture of the earlier
    // values is not shown under the new key.
    c.doc.reset();
    // The command runs in a session of its own, so the user's session gets no undo step and no new
    // revision from a preview.
    Session scratch;
    scratch.add_document(*st.doc);
    const auto ran = scratch.dispatch(kCommand,
                                      json::Value(json::Object{{"layer", *layer},
                                                               {"index", *index},
                                                               {"blend", want->blend},
                                                               {"opacity", want->opacity}}),
                                      false);
    const DocState* built = scratch.active_state();
    if (ran && built != nullptr) {
      c.doc = built->doc;
      logging::log(logging::Level::Debug, "brevanto_ui::dialogs",
                   "smart filter blending preview of " + want->blend + " at " + json::write_compact(json::Value(want->opacity)));
    } else {
      logging::log(logging::Level::Warn, "brevanto_ui::canvas",
                   "smart filter blending preview: " + (ran ? std::string("no document") : ran.error().message()));
    }
  }
  if (!c.doc) return std::nullopt;
  return canvas::Shown{c.doc, key};
}

}  // namespace

canvas::PreviewFn preview_slot() {
  // Held by shared pointer so that copies of the returned function work on the same cache.
  auto cache = std::make_shared<Cache>();
  return [cache](BrevantoApp& app, std::size_t slot) { return display(*cache, app, slot); };
}

}  // namespace brevanto::interface::smart_blend
