// The clone-source commands: list the five slots with the overlay, pick the active slot,
// set a slot's source, offset and transform, reset a slot's transform, and set the
// overlay. None is stored or moves a revision: the slots start empty in every run.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/targets.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/presets/clone_sources_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets::clone_source {

namespace {

using Result = std::expected<json::Value, EngineError>;

// Runs the clone-source commands on the PresetState that state_of(s) gives for the session. Each
// row in specs() ties a parameter record to its handler, and the handlers answer with the JSON of
// what they read or changed. Optional values go through small readers that treat a wrong type as
// absent, so set and overlay call first_wrong_type before they use them. set edits a copy of the
// slot and stores it only after its last check, so a refused call leaves the slot and the active
// index alone.
constexpr std::string_view kSelect = "cloneSource.select";
constexpr std::string_view kSet = "cloneSource.set";
constexpr std::string_view kReset = "cloneSource.resetTransform";
constexpr std::string_view kOverlay = "cloneSource.overlay";

// Absent, null and wrong type all read as nullopt here, so a caller that must tell them apart
// checks the type first.
std::optional<bool> flag(const std::optional<json::Value>& v) {
  const bool* b = v ? v->if_bool() : nullptr;
  return b != nullptr ? std::optional<bool>(*b) : std::nullopt;
}
std::optional<double> number(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}
// Items after the second are ignored, and infinities are not checked here; set tests the two
// numbers itself.
std::optional<Point> point_of(const std::optional<json::Value>& v) {
  const json::Array* a = v ? v->if_array() : nullptr;
  if (a == nullptr || a->size() < 2 || !(*a)[0].is_number() || !(*a)[1].is_number()) return std::nullopt;
  return Point{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}
// The first given key whose JSON type is not its own, refused with the record reader's
// text: a flag or a number of another type is never passed over as if left out.
struct Typed {
  // Holds a reference to the caller's parameter, so it is meant to live only in the list passed to
  // first_wrong_type.
  std::string_view key;
  const std::optional<json::Value>& value;
  commands::ParamField::Kind kind;
};
// Keys are checked in the order listed and only the first refusal is reported.
std::optional<EngineError> first_wrong_type(std::string_view id, std::initializer_list<Typed> keys) {
  for (const Typed& k : keys)
    if (k.value)
      if (auto why = commands::type_refusal(k.kind, k.key, *k.value)) return bad(id, *why);
  return std::nullopt;
}
using Kind = commands::ParamField::Kind;

// Takes only numbers stored as non-negative integers: 3 reads as 3, while -1, 2.5 and "3" read as
// absent.
std::optional<std::uint64_t> whole(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
}

Result list(Session& s, const commands::NoParams&) {
  const PresetState& st = state_of(s);
  json::Array slots;
  // The loop number is the slot's index in commands, so it is handed to to_json along with the
  // slot's data.
  for (std::size_t i = 0; i < kSlots; ++i) slots.push_back(st.clone_sources[i].to_json(i));
  return json::Value(json::Object{{"active", json::Value(static_cast<std::uint64_t>(st.active_clone_source))},
                                  {"overlay", st.clone_overlay.to_json()},
                                  {"sources", json::Value(std::move(slots))}});
}

Result select(Session& s, const IndexParams& p) {
  // The other commands take the active slot when `index` is left out; selecting without one would
  // do nothing, so it is refused here.
  if (!whole(p.index)) return std::unexpected(bad(kSelect, "missing `index`"));
  PresetState& st = state_of(s);
  auto i = index(st.active_clone_source, p.index, kSelect);
  if (!i) return std::unexpected(std::move(i.error()));
  st.active_clone_source = *i;
  return st.clone_sources[*i].to_json(*i);
}

Result set(Session& s, const SetParams& p) {
  PresetState& st = state_of(s);
  auto i = index(st.active_clone_source, p.index, kSet);
  if (!i) return std::unexpected(std::move(i.error()));
  // A copy, so that the refusals below, including the late one for an offset without a source,
  // leave the stored slot unchanged.
  CloneSource slot = st.clone_sources[*i];
  if (auto refused = first_wrong_type(kSet, {{"width", p.width, Kind::Number},
                                             {"height", p.height, Kind::Number},
                                             {"rotation", p.rotation, Kind::Number},
                                             {"flipH", p.flip_h, Kind::Bool},
                                             {"flipV", p.flip_v, Kind::Bool},
                                             {"clear", p.clear, Kind::Bool},
                                             {"select", p.select, Kind::Bool}}))
    return std::unexpected(std::move(*refused));
  // A point given that does not read as two finite numbers is refused, never dropped as if
  // it were not there (the answer would say the slot was set).
  for (const auto& [key, given] : {std::pair{"source", &p.source}, std::pair{"offset", &p.offset}}) {
    // An explicit null counts as left out.
    if (!*given || (*given)->is_null()) continue;
    const std::optional<Point> at = point_of(*given);
    if (!at || !std::isfinite((*at)[0]) || !std::isfinite((*at)[1]))
      return std::unexpected(bad(kSet, std::string("`") + key + "` must be [x, y], two finite numbers"));
  }
  // A "layer" that names no layer of the active document is refused, never read as the
  // active one.
  if (p.layer)
    if (auto refused = commands::layer_refusal(s, kSet, *p.layer)) return std::unexpected(std::move(*refused));
  if (auto source = point_of(p.source)) {
    slot.source = *source;
    // The old anchor belonged to the old source. If it stayed, an offset in this same call would
    // be measured from the wrong point.
    slot.anchor.reset();
    slot.layer.reset();
    // A new source is tied to the given layer, or else to the active layer of the open document.
    // With no document open the slot gets no layer. A `layer` without a `source` is checked above
    // but changes nothing.
    if (auto layer = whole(p.layer)) slot.layer = LayerId{{*layer}};
    else if (const DocState* doc = s.active_state()) slot.layer = doc->active_layer;
  }
  if (auto offset = point_of(p.offset)) {
    // Offsets are measured from the anchor, so they replace each other and do not add up. With
    // source [100,50], offset [20,-10] keeps [100,50] as anchor and moves the source to [120,40];
    // a later offset [5,5] gives [105,55], not [125,45].
    const std::optional<Point> base = slot.anchor ? slot.anchor : slot.source;
    if (!base) return std::unexpected(bad(kSet, "set a `source` before an offset"));
    slot.anchor = *base;
    slot.source = Point{(*base)[0] + (*offset)[0], (*base)[1] + (*offset)[1]};
  }
  if (const json::Array* scale = p.scale ? p.scale->if_array() : nullptr) {
    auto part = [&](std::size_t k) {
      const json::Number* n = scale->size() > k ? (*scale)[k].if_number() : nullptr;
      // A missing or non-number part means 100 percent, so [50] sets width 50 and height 100.
      return n != nullptr ? n->as_f64() : 100.0;
    };
    slot.width = part(0);
    slot.height = part(1);
  }
  // Applied after `scale`, so an explicit width or height wins over it.
  if (auto w = number(p.width)) slot.width = *w;
  if (auto h = number(p.height)) slot.height = *h;
  // A NaN keeps within the range too, as the smallest scale.
  auto held = [](double v) { return std::isnan(v) ? 1.0 : std::clamp(v, 1.0, 1000.0); };
  slot.width = held(slot.width);
  slot.height = held(slot.height);
  if (auto r = number(p.rotation)) {
    // Brings the angle into the range from -180 up to, but not including, 180. 270 becomes
    // fmod(450, 360) = 90 and then -90. For -200 fmod gives -20, since it keeps the sign of its
    // first argument; adding 360 gives 340, and the result is 160. An infinite or NaN angle ends
    // as 0.
    double turned = std::fmod(*r + 180.0, 360.0);
    if (turned < 0.0) turned += 360.0;
    slot.rotation = std::isfinite(turned) ? turned - 180.0 : 0.0;
  }
  if (auto h = flag(p.flip_h)) slot.flip_h = *h;
  if (auto v = flag(p.flip_v)) slot.flip_v = *v;
  // Comes last, so `clear` wins over every other slot value in the same call.
  if (flag(p.clear).value_or(false)) slot = CloneSource{};
  st.clone_sources[*i] = slot;
  // Setting a slot also makes it the active one unless `select` is false.
  if (flag(p.select).value_or(true)) st.active_clone_source = *i;
  return slot.to_json(*i);
}

Result reset_transform(Session& s, const IndexParams& p) {
  PresetState& st = state_of(s);
  auto i = index(st.active_clone_source, p.index, kReset);
  if (!i) return std::unexpected(std::move(i.error()));
  // A reference this time: nothing can fail after the index check. Source, anchor and layer are
  // kept.
  CloneSource& slot = st.clone_sources[*i];
  slot.width = slot.height = 100.0;
  slot.rotation = 0.0;
  slot.flip_h = slot.flip_v = false;
  return slot.to_json(*i);
}

Result overlay(Session& s, const OverlayParams& p) {
  if (auto refused = first_wrong_type(kOverlay, {{"show", p.show, Kind::Bool},
                                                 {"opacity", p.opacity, Kind::Number},
                                                 {"clipped", p.clipped, Kind::Bool},
                                                 {"autoHide", p.auto_hide, Kind::Bool},
                                                 {"invert", p.invert, Kind::Bool},
                                                 {"blend", p.blend, Kind::Text}}))
    return std::unexpected(std::move(*refused));
  CloneOverlay& o = state_of(s).clone_overlay;
  if (auto v = flag(p.show)) o.show = *v;
  if (auto v = number(p.opacity)) {
    // NaN is tested by hand for the same reason as in set; other values are held between 0 and
    // 100.
    const auto f = static_cast<float>(*v);
    o.opacity = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 100.0f);
  }
  if (auto v = flag(p.clipped)) o.clipped = *v;
  if (auto v = flag(p.auto_hide)) o.auto_hide = *v;
  if (auto v = flag(p.invert)) o.invert = *v;
  if (const std::string* b = p.blend ? p.blend->if_string() : nullptr) {
    // The names are compared exactly, so "Normal" is refused.
    if (*b != "normal" && *b != "darken" && *b != "lighten" && *b != "difference")
      return std::unexpected(bad(kOverlay, "unknown overlay mode `" + *b + "` (normal|darken|lighten|difference)"));
    o.blend = *b;
  }
  return o.to_json();
}

constexpr std::string_view kListSummary =
    "{} → {active,sources:[{index,source,anchor,offset,layer,width,height,rotation,flipH,flipV}],overlay}";
constexpr std::string_view kSelectSummary = R"({"index":0..4})";
constexpr std::string_view kSetSummary =
    R"({"index":0..4?=active,"source":[x,y]? (⌥-click; re-pairs with the next stroke),"offset":[dx,dy]?,"width":%?,"height":%?|"scale":[w%,h%]?,"rotation":deg?,"flipH":bool?,"flipV":bool?,"layer":id?,"clear":bool?,"select":bool=true})";
constexpr std::string_view kResetSummary = R"({"index":0..4?=active})";
constexpr std::string_view kOverlaySummary =
    R"({"show":bool?,"opacity":0..100?,"clipped":bool?,"autoHide":bool?,"invert":bool?,"blend":"normal|darken|lighten|difference"?})";

}  // namespace

std::vector<CommandSpec> specs() {
  // The record type and the handler are template arguments of one row and must match: the handler
  // takes exactly that record.
  return {
      row<commands::NoParams, list>("cloneSource.list", "Clone Sources", kListSummary, false),
      row<IndexParams, select>(kSelect, "Select Clone Source", kSelectSummary),
      row<SetParams, set>(kSet, "Set Clone Source", kSetSummary),
      row<IndexParams, reset_transform>(kReset, "Reset Transform", kResetSummary),
      row<OverlayParams, overlay>(kOverlay, "Clone Source Overlay", kOverlaySummary),
  };
}

}  // namespace brevanto::presets::clone_source
