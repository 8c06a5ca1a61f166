// The gradient preset commands: list the groups with the current gradient, select a preset
// as the current gradient (recolouring an active gradient fill layer), edit one stop of the
// current gradient, make a gradient fill layer from a preset, save a new preset, edit the
// groups and restore the built-in set.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/commands/preset_cmds/shapes_cmds.hpp"
#include "engine/commands/params/gradient_style_text.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::presets::gradients {

namespace {

using Result = std::expected<json::Value, EngineError>;

// These ids serve both the command rows and the refusals of the handlers, so an error names the
// same command that the registry knows.
constexpr std::string_view kSelect = "gradient.presets.select";
constexpr std::string_view kStop = "gradient.presets.stop";
constexpr std::string_view kApply = "gradient.presets.apply";
constexpr std::string_view kNew = "gradient.presets.new";
constexpr std::string_view kEdit = "gradient.presets.edit";

// A missing or non-boolean value is neither true nor false. Each caller picks the test that fits
// its default: applyToLayer counts as on unless it is false, append and reverse as off unless they
// are true.
bool is_true(const std::optional<json::Value>& v) { return v && v->if_bool() != nullptr && *v->if_bool(); }
bool is_false(const std::optional<json::Value>& v) { return v && v->if_bool() != nullptr && !*v->if_bool(); }
// Nothing is returned for a missing value or one that is no number, so callers supply their
// default with value_or.
std::optional<double> number(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}

GradientPreset& current(Session& s) { return state_of(s).gradient; }
// While the session holds no preset state, the starting gradient answers instead. It is a local
// static, so the reference stays good. Otherwise the reference points into the session and shows
// later changes; copy it where the old value is still needed.
const GradientPreset& current_of(const Session& s) {
  static const GradientPreset kStart = foreground_to_background();
  const PresetState* st = state_if(s);
  return st != nullptr ? st->gradient : kStart;
}
// The built-in groups stand in while the session has no preset state, so listing and looking up
// names work before anything has been stored.
const Groups<GradientPreset>& groups_of(const Session& s) {
  static const Groups<GradientPreset> kBuiltin = builtin();
  const PresetState* st = state_if(s);
  return st != nullptr ? st->gradients : kBuiltin;
}

// Reads through the const accessors only, so a listing neither needs a stored state nor announces
// a change.
Result list(Session& s, const commands::NoParams&) {
  json::Array groups;
  for (const Group<GradientPreset>& g : groups_of(s)) {
    json::Array presets;
    for (const GradientPreset& p : g.items) presets.push_back(p.to_json());
    groups.push_back(json::Value(json::Object{{"name", json::Value(g.name)}, {"presets", json::Value(std::move(presets))}}));
  }
  return json::Value(json::Object{{"current", current_of(s).to_json()}, {"groups", json::Value(std::move(groups))}});
}

// Sets the current gradient first, then recolours the active layer if that is a gradient fill.
// Having no such layer is no error: the answer then just lacks the layer key.
Result select(Session& s, const SelectParams& p) {
  if (auto refused = flag_refusal(p.apply_to_layer, "applyToLayer", kSelect)) return std::unexpected(std::move(*refused));
  auto preset = preset_param(s, p, kSelect);
  if (!preset) return std::unexpected(std::move(preset.error()));
  // Selecting the gradient that is current already changes no collection.
  if (current_of(s) != *preset) {
    current(s) = *preset;
    changed(s);
  }
  json::Object out{{"current", preset->to_json()}};
  const DocState* st = s.active_state();
  // Three cases end here with the document untouched: the caller switched the recolouring off,
  // there is no active document, or it has no active layer.
  if (is_false(p.apply_to_layer) || st == nullptr || !st->active_layer) return json::Value(std::move(out));
  const LayerId id = *st->active_layer;
  const Layer* l = st->doc->layer(id);
  const Fill* fill = l != nullptr ? l->content.get_if<Fill>() : nullptr;
  // A fill of another sort than a gradient is left alone too, since it has no stops to replace.
  if (fill == nullptr || !std::holds_alternative<Fill::Gradient>(fill->value)) return json::Value(std::move(out));
  auto [colours, opacity] = preset->fill_stops(foreground_of(s), background_of(s));
  // The stops go into the document's own colour mode, as apply does for the layer it makes.
  for (auto& [t, c] : colours) c = c.in_mode(st->doc->mode);
  auto r = s.edit("Change Gradient Fill", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The layer is looked up again by its id because the pointers found above are const and belong
    // to the state read before the edit. Each step is tested once more, and a miss returns an
    // error before anything is written.
    Layer* target = d.layer_mut(id);
    Fill* f = target != nullptr ? target->content.get_if<Fill>() : nullptr;
    auto* g = f != nullptr ? std::get_if<Fill::Gradient>(&f->value) : nullptr;
    if (g == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    g->stops = colours;
    g->opacity_stops = opacity;
    // The old midpoints belonged to the stops just replaced. Presets keep theirs at the centre, so
    // there are none to put in their place.
    g->midpoints.clear();
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The id is added only after the edit succeeded, so its presence tells the caller that a layer
  // was recoloured.
  out.emplace("layer", json::Value(id.value));
  return json::Value(std::move(out));
}

// The edit is worked out on a copy by apply_preset_stop, so a refused request leaves the current
// gradient as it was.
Result stop(Session& s, const StopParams& p) {
  auto edited = apply_preset_stop(current_of(s), p, foreground_of(s), background_of(s), kStop);
  if (!edited) return std::unexpected(std::move(edited.error()));
  // A stop set to what it holds (moved to its own place, given its own colour) changes nothing.
  if (*edited != current_of(s)) {
    current(s) = std::move(*edited);
    changed(s);
  }
  // The answer is read back from the session because edited has been moved from if there was a
  // change.
  return json::Value(json::Object{{"current", current_of(s).to_json()}});
}

Result apply(Session& s, const ApplyParams& p) {
  // A setting given as another JSON type than its own is refused (null counts as left out);
  // a number of the right type is clamped as before.
  using Kind = commands::ParamField::Kind;
  // The tuples hold pointers to the parameters, so no JSON is copied; one dereference gives the
  // optional and a second its value.
  for (const auto& [value, key, kind] :
       {std::tuple{&p.angle, "angle", Kind::Number}, std::tuple{&p.style, "style", Kind::Text},
        std::tuple{&p.scale, "scale", Kind::Number}, std::tuple{&p.reverse, "reverse", Kind::Bool}})
    if (*value)
      if (auto why = commands::type_refusal(kind, key, **value))
        return std::unexpected(EngineError::invalid_params(kApply, *why));
  auto preset = preset_param(s, p, kApply);
  if (!preset) return std::unexpected(std::move(preset.error()));
  ColorStops stops = preset->doc_stops(foreground_of(s), background_of(s));
  const std::string* style = p.style ? p.style->if_string() : nullptr;
  // The scale comes as a percentage and is kept as a factor, 1 if left out. A scale of 250 becomes
  // 2.5 and is clamped to 1.5; one of 5 becomes 0.05 and is raised to 0.1.
  const double scale = number(p.scale).value_or(100.0) / 100.0;
  Fill::Gradient g;
  g.angle = static_cast<float>(number(p.angle).value_or(90.0));
  // NaN is tested for first, because comparisons with it are false and the clamp would hand it on.
  g.scale = std::isnan(scale) ? 1.0f : std::clamp(static_cast<float>(scale), 0.1f, 1.5f);
  g.style = style != nullptr ? layer_style::gradient_style(*style) : effects::GradientStyle::Linear;
  g.reverse = is_true(p.reverse);
  g.dither = false;
  g.align = true;
  auto r = s.edit("New Gradient Fill Layer",
                  [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
                    g.stops = stops;
                    // The mode is taken from the document being edited, so the conversion happens
                    // inside the callback and works on a fresh copy of the stops.
                    for (auto& [t, c] : g.stops) c = c.in_mode(d.mode);
                    Layer layer = Layer::create(d.next_layer_name("Gradient Fill"), LayerContent(Fill(std::move(g))));
                    // The layer that was active marks the place for the new one, which then
                    // becomes the active layer itself. Its id is the result of the edit.
                    active = d.insert_above(active, std::move(layer));
                    return *active;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"layer", json::Value(r->value)}, {"preset", json::Value(preset->name)}});
}

// Both names and the given stops are checked before the state is fetched for writing, so a refusal
// adds no preset.
Result new_preset(Session& s, const MadeGradient& p) {
  auto name = opt_name(p.name, "name", kNew);
  if (!name) return std::unexpected(std::move(name.error()));
  auto group = opt_name(p.group, "group", kNew);
  if (!group) return std::unexpected(std::move(group.error()));
  GradientPreset preset = current_of(s);
  // The transparency is read together with the stops only. Without stops the current gradient is
  // copied whole, including the opacity stops it has.
  if (p.stops) {
    auto built = from_params("Custom", p.stops, p.transparency, kNew);
    if (!built) return std::unexpected(std::move(built.error()));
    preset = std::move(*built);
  }
  PresetState& st = state_of(s);
  // The name passes through unique_name, so the answer reports the stored name and not the
  // requested one.
  preset.name = unique_name(st.gradients, name->value_or("Custom"));
  // The reference points into the vector of groups; adding a group after this line could leave it
  // dangling.
  Group<GradientPreset>& g = st.gradients[group_index(st.gradients, *group)];
  g.items.push_back(preset);
  changed(s);
  return json::Value(json::Object{{"group", json::Value(g.name)}, {"name", json::Value(preset.name)}});
}

Result edit(Session& s, const EditParams& p) {
  auto action = req_text(p.action, "action", kEdit);
  if (!action) return std::unexpected(std::move(action.error()));
  if (auto why = index_refusal(p, kEdit)) return std::unexpected(std::move(*why));
  Groups<GradientPreset>& groups = state_of(s).gradients;
  // An action that leaves the groups as they were (a rename to the name held, a move to the
  // place held, an empty delete list) moves no revision.
  const Groups<GradientPreset> before = groups;
  // The groups are edited in place, and the copy taken above is the only record of how they were.
  // A failed edit announces nothing and its error goes back as it is.
  auto r = edit_groups(groups, kEdit, *action, p);
  if (r && groups != before) changed(s);
  return r;
}

Result reset(Session& s, const ResetParams& p) {
  PresetState& st = state_of(s);
  if (auto refused = flag_refusal(p.append, "append", commands::running_id(s))) return std::unexpected(std::move(*refused));
  Groups<GradientPreset> fresh = builtin();
  // Restoring the built-in set where it is held already changes nothing; appending it
  // always adds its groups.
  bool same = false;
  if (!is_true(p.append)) {
    // The comparison has to come before the assignment, which overwrites the old groups and
    // empties fresh.
    same = st.gradients == fresh;
    st.gradients = std::move(fresh);
  } else {
    // New names are checked against the groups that were there before, not against those appended
    // in this loop. The count is kept rather than an iterator because push_back may move the
    // vector's storage.
    const std::size_t existing = st.gradients.size();
    for (Group<GradientPreset>& g : fresh) {
      g.name = free_name(g.name, 1, [&](const std::string& n) {
        return std::any_of(st.gradients.begin(), st.gradients.begin() + static_cast<std::ptrdiff_t>(existing),
                           [&](const auto& e) { return e.name == n; });
      });
      st.gradients.push_back(std::move(g));
    }
  }
  // After an append the flag is still false, so the change is announced.
  if (!same) changed(s);
  return json::Value(json::Object{{"groups", json::Value(static_cast<std::uint64_t>(st.gradients.size()))}});
}

// ---- One stop of a preset -------------------------------------------------------------------

std::expected<StopColor, EngineError> stop_color_param(const json::Value& v, std::string_view id) {
  // A value that is no text is refused here with the accepted forms; the text itself is judged by
  // stop_color_text.
  const std::string* t = v.if_string();
  if (t == nullptr) return std::unexpected(bad(id, R"(a stop colour is "#rrggbb", "foreground" or "background")"));
  return stop_color_text(*t, id);
}

}  // namespace

// Returns an edited copy and leaves the given preset alone, so a caller can compare the two.
// Colour stops and opacity stops are separate lists, each with its own numbering, and kind picks
// one. The colour branch returns on its own; what follows it deals with opacity. Lists are sorted
// before a stop number is used and again after the edit, so numbers count in order of location and
// can shift with an edit.
std::expected<GradientPreset, EngineError> apply_preset_stop(const GradientPreset& preset, const StopParams& p,
                                                             const Rgb& foreground, const Rgb& background,
                                                             std::string_view id) {
  // The stop number is judged whatever the action: a value of another type is refused,
  // never read as left out.
  if (p.index)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::U64, "index", *p.index))
      return std::unexpected(bad(id, *why));
  const std::string* action = p.action ? p.action->if_string() : nullptr;
  if (action == nullptr) return std::unexpected(bad(id, "missing `action` (add|move|delete|color|opacity)"));
  // Tested ahead of the general action check so that the caller gets the reason and not just an
  // unknown action.
  if (*action == "midpoint")
    return std::unexpected(bad(id, "preset gradients keep midpoints at the centre (edit a Gradient Fill layer to move them)"));
  if (p.kind)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Words, "kind", *p.kind))
      return std::unexpected(bad(id, *why));
  const std::string* kind = p.kind ? p.kind->if_string() : nullptr;
  if (kind != nullptr && *kind != "color" && *kind != "opacity")
    return std::unexpected(bad(id, "unknown kind `" + *kind + "` (color|opacity)"));
  // A kind left out means colour. The action opacity therefore needs the kind opacity beside it;
  // without it the colour branch refuses the action as unknown.
  const bool colour = kind == nullptr || *kind == "color";
  // A lambda, so that only the actions that address an existing stop ask for a number; add works
  // without one.
  auto index = [&]() -> std::expected<std::size_t, EngineError> {
    const json::Number* n = p.index ? p.index->if_number() : nullptr;
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::unexpected(bad(id, "missing `index` (a stop number from 0)"));
    // Reading the optional directly relies on the test for a positive integer above. The limit
    // keeps a huge number from wrapping to a valid one where size_t is narrower.
    return static_cast<std::size_t>(std::min<std::uint64_t>(*n->as_u64(), std::numeric_limits<std::size_t>::max()));
  };
  // A missing location, one that is no number and one that is not finite meet in the same NaN test
  // and get the same refusal. Finite values outside the range are clamped: 1.4 becomes 1.
  auto location = [&]() -> std::expected<float, EngineError> {
    const json::Number* n = p.location ? p.location->if_number() : nullptr;
    const float f = n != nullptr ? static_cast<float>(n->as_f64()) : std::numeric_limits<float>::quiet_NaN();
    if (!std::isfinite(f)) return std::unexpected(bad(id, "missing `location` (0..1)"));
    return std::clamp(f, 0.0f, 1.0f);
  };
  // Samples the preset as it was given, before the edit, so an added stop can start from what the
  // gradient already shows there. The fourth component is the opacity.
  auto sampled = [&](float t) { return *sample(preset.resolve(foreground, background), t); };
  auto past_end = [&](std::size_t i) {
    return bad(id, std::string(colour ? "no colour stop " : "no opacity stop ") + std::to_string(i));
  };
  GradientPreset out = preset;
  if (colour) {
    auto& list = out.stops;
    // Sorting first makes the stop number mean the position by location, whatever order the preset
    // was stored in.
    sort_stops(list);
    if (*action == "add") {
      auto t = location();
      if (!t) return std::unexpected(std::move(t.error()));
      StopColor c;
      if (p.color) {
        auto read = stop_color_param(*p.color, id);
        if (!read) return std::unexpected(std::move(read.error()));
        c = *read;
      } else {
        // Without a given colour the new stop takes the one found at its location. It becomes a
        // fixed RGB colour, even between stops that stand for the foreground or background.
        const Rgba4 v = sampled(*t);
        c = StopColor{StopColor::Kind::Rgb, {v[0], v[1], v[2]}};
      }
      // Tested before the append: a list of 1023 stops takes one more, a list of 1024 does not.
      if (list.size() >= kMaxStops) return std::unexpected(bad(id, "too many colour stops (max 1024)"));
      list.emplace_back(*t, c);
    } else if (*action == "move" || *action == "color" || *action == "delete") {
      auto i = index();
      if (!i) return std::unexpected(std::move(i.error()));
      if (*action == "move") {
        auto t = location();
        if (!t) return std::unexpected(std::move(t.error()));
        if (*i >= list.size()) return std::unexpected(past_end(*i));
        // The number names the stop as it stood before the move. With stops at 0, 0.5 and 1,
        // moving stop 0 to 0.8 makes it stop 1 after the final sort.
        list[*i].first = *t;
      } else if (*action == "color") {
        if (!p.color) return std::unexpected(bad(id, "missing `color`"));
        auto c = stop_color_param(*p.color, id);
        if (!c) return std::unexpected(std::move(c.error()));
        if (*i >= list.size()) return std::unexpected(past_end(*i));
        list[*i].second = *c;
      } else {
        if (*i >= list.size()) return std::unexpected(past_end(*i));
        // Tested before the erase, so a deletion never leaves fewer than two colour stops.
        if (list.size() <= 2) return std::unexpected(bad(id, "a gradient keeps at least 2 colour stops"));
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
      }
    } else {
      return std::unexpected(bad(id, "unknown action `" + *action + "` (add|move|delete|color)"));
    }
    // An added stop was appended at the end and a moved one kept its slot, so the order by
    // location is restored here.
    sort_stops(list);
    return out;
  }
  OpacityStops list = out.opacity;
  sort_stops(list);
  // An empty list stands for full opacity. Two opaque stops at the ends are written out in its
  // place, so that stops 0 and 1 can be addressed although none were stored.
  if (list.empty()) list = {{0.0f, 1.0f}, {1.0f, 1.0f}};
  auto opacity = [&]() -> std::expected<float, EngineError> {
    const json::Number* n = p.opacity ? p.opacity->if_number() : nullptr;
    if (n == nullptr) return std::unexpected(bad(id, "missing `opacity` (0..100)"));
    // Percent to fraction: 40 gives 0.4 and 250 is clamped to 1. NaN is caught first and counts as
    // 0, since the clamp would let it through.
    const float f = static_cast<float>(n->as_f64() / 100.0);
    return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
  };
  if (*action == "add") {
    auto t = location();
    if (!t) return std::unexpected(std::move(t.error()));
    float o = 0.0f;
    if (p.opacity) {
      auto read = opacity();
      if (!read) return std::unexpected(std::move(read.error()));
      o = *read;
    } else {
      // Without a given opacity the new stop takes the one the gradient has at its location.
      o = sampled(*t)[3];
    }
    list.emplace_back(*t, o);
  } else if (*action == "move" || *action == "opacity" || *action == "delete") {
    auto i = index();
    if (!i) return std::unexpected(std::move(i.error()));
    if (*action == "move") {
      auto t = location();
      if (!t) return std::unexpected(std::move(t.error()));
      if (*i >= list.size()) return std::unexpected(past_end(*i));
      list[*i].first = *t;
    } else if (*action == "opacity") {
      auto o = opacity();
      if (!o) return std::unexpected(std::move(o.error()));
      if (*i >= list.size()) return std::unexpected(past_end(*i));
      list[*i].second = *o;
    } else {
      if (*i >= list.size()) return std::unexpected(past_end(*i));
      // The two stops written out for a fully opaque preset count here, so a deletion from such a
      // preset is refused.
      if (list.size() <= 2) return std::unexpected(bad(id, "a gradient keeps at least 2 opacity stops"));
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(*i));
    }
  } else {
    return std::unexpected(bad(id, "unknown action `" + *action + "` for opacity stops (add|move|delete|opacity)"));
  }
  sort_stops(list);
  // Measured on the finished list, unlike the colour stops, where the limit is tested before the
  // append.
  if (list.size() > kMaxStops) return std::unexpected(bad(id, "too many opacity stops (max 1024)"));
  // A list in which each stop is opaque to within 0.000001 goes back to the empty form. Setting a
  // stop to 100 on a preset stored without opacity stops thus gives a copy whose opacity equals
  // the original's, and no false difference arises.
  if (std::all_of(list.begin(), list.end(), [](const auto& e) { return std::fabs(e.second - 1.0f) <= 1e-6f; })) list.clear();
  out.opacity = std::move(list);
  return out;
}

namespace {

// The summaries the family composes from one fragment, the gradient given by stops.
#define BREVANTO_GRADIENT_STOPS R"("stops":[[t 0..1,"#rrggbb"|"foreground"|"background"],…],"transparency":[[t,opacity 0..100],…]?)"
constexpr std::string_view kListSummary = "{} → {groups:[{name,presets:[{name,stops,transparency}]}],current}";
// The shared fragment is a macro because neighbouring string literals are joined at compile time,
// which would not work with a string_view constant.
constexpr std::string_view kSelectSummary =
    R"({"preset":name|)" BREVANTO_GRADIENT_STOPS
    R"(,"group":name?,"applyToLayer":bool=true (also recolours a selected Gradient Fill layer)} → {current,layer?}. The Gradient tool paints with it.)";
constexpr std::string_view kStopSummary =
    R"({"action":"add|move|delete|color|opacity","kind":"color|opacity"="color","index":stop number,"location":0..1,"color":"#rrggbb"|"foreground"|"background" (add: default the colour there),"opacity":0..100} → {"current"}. Edits the Gradient tool's current gradient (no layer, midpoints stay centred).)";
constexpr std::string_view kApplySummary =
    R"({"preset":name?=current|)" BREVANTO_GRADIENT_STOPS
    R"(,"angle":deg=90,"style":"linear|radial|angle|reflected|diamond"="linear","scale":10..150=100,"reverse":bool} → {layer})";
constexpr std::string_view kNewSummary =
    R"({"name":str="Custom","group":name?=first,)" BREVANTO_GRADIENT_STOPS R"( (default: the current gradient)})";
constexpr std::string_view kEditSummary = kGroupEditSummary;
constexpr std::string_view kResetSummary = R"({"append":bool=false})";
#undef BREVANTO_GRADIENT_STOPS

// The rows that only touch the library run beside a background job; the two that can change
// the active document (Select recolouring a gradient fill layer, Apply adding one) wait for
// it like every other document edit.
}  // namespace

// Takes the first three components of the tool colour, leaving any further one out.
Rgb foreground_of(const Session& s) { return {s.tool.foreground[0], s.tool.foreground[1], s.tool.foreground[2]}; }
Rgb background_of(const Session& s) { return {s.tool.background[0], s.tool.background[1], s.tool.background[2]}; }

// Finds the gradient a command means: a named preset first, then stops given directly, then the
// current gradient. The result is a copy, so the caller may change the session's gradient or
// groups and still use it.
std::expected<GradientPreset, EngineError> preset_param(const Session& s, const GradientSource& p, std::string_view id) {
  // A preset or group named by a value that is no text names none: refused, never read as
  // the current gradient.
  using Named = std::pair<const char*, const std::optional<json::Value>*>;
  for (const auto& [key, v] : {Named{"preset", &p.preset}, Named{"group", &p.group}})
    if (*v && !(*v)->is_null() && !(*v)->is_string())
      return std::unexpected(bad(id, std::string("no gradient ") + key + " " + json::write_compact(**v) +
                                         " (see gradient.presets.list)"));
  if (const std::optional<std::string> name = opt_str(p.preset)) {
    const Groups<GradientPreset>& groups = groups_of(s);
    // The group, if given, is passed along with the name to the search; the result is a pair of
    // the group's position and the preset's position within it.
    const auto at = find(groups, *name, opt_str(p.group));
    if (!at) return std::unexpected(bad(id, "no gradient preset \"" + *name + "\" (see gradient.presets.list)"));
    return groups[at->first].items[at->second];
  }
  // Stops given without a name are called Custom, as in the other commands that build a gradient
  // from stops.
  if (p.stops) return from_params(opt_str(p.name).value_or("Custom"), p.stops, p.transparency, id);
  return current_of(s);
}

// There are three outcomes: an error, an empty optional when a list of colours was given and no
// preset is to be used, or the resolved stops. An empty list of colours counts as none given.
std::expected<std::optional<Resolved>, EngineError> tool_stops(const Session& s, const ToolGradient& p) {
  constexpr std::string_view kTool = "paint.gradient";
  if (const json::Array* colors = p.colors ? p.colors->if_array() : nullptr; colors != nullptr && !colors->empty())
    return std::optional<Resolved>{};
  // A preset named by a value that is no text names none: refused, never read as the
  // current gradient.
  if (auto why = target_refusal(p.gradient, "no gradient preset", kTool)) return std::unexpected(std::move(*why));
  GradientPreset preset;
  if (const std::optional<std::string> name = opt_str(p.gradient)) {
    const Groups<GradientPreset>& groups = groups_of(s);
    const auto at = find(groups, *name);
    if (!at) return std::unexpected(bad(kTool, "no gradient preset \"" + *name + "\""));
    // The transparency parameter is applied to the preset found here and to the current gradient
    // below; for stops given directly it goes into from_params. The stored preset itself is not
    // changed.
    auto with = with_transparency(groups[at->first].items[at->second], p.transparency, kTool);
    if (!with) return std::unexpected(std::move(with.error()));
    preset = std::move(*with);
  } else if (p.stops) {
    auto built = from_params("Custom", p.stops, p.transparency, kTool);
    if (!built) return std::unexpected(std::move(built.error()));
    preset = std::move(*built);
  } else {
    auto with = with_transparency(current_of(s), p.transparency, kTool);
    if (!with) return std::unexpected(std::move(with.error()));
    preset = std::move(*with);
  }
  // Resolving comes last, with the tool's present colours, so stops that stand for the foreground
  // or background follow them in all three cases.
  return std::optional<Resolved>(preset.resolve(foreground_of(s), background_of(s)));
}

std::vector<CommandSpec> specs() {
  return {
      row<commands::NoParams, list>("gradient.presets.list", "Gradient Presets", kListSummary, false, brush_cmds::always, kNoJobConflict),
      row<SelectParams, select>(kSelect, "Select Gradient", kSelectSummary),
      row<StopParams, stop>(kStop, "Edit Gradient Stop", kStopSummary, true, brush_cmds::always, kNoJobConflict),
      row<ApplyParams, apply>(kApply, "New Gradient Fill Layer from Preset", kApplySummary, true, color_cmds::has_doc),
      row<MadeGradient, new_preset>(kNew, "New Gradient Preset", kNewSummary, true, brush_cmds::always, kNoJobConflict),
      row<EditParams, edit>(kEdit, "Edit Gradient Presets", kEditSummary, true, brush_cmds::always, kNoJobConflict),
      row<ResetParams, reset>("gradient.presets.reset", "Restore Default Gradients", kResetSummary, true, brush_cmds::always, kNoJobConflict),
  };
}

}  // namespace brevanto::presets::gradients

namespace brevanto::presets {

// The gradient rows come first and the other families are moved in behind them in this order. A
// further family has to be added here to be part of the list.
std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out = gradients::specs();
  std::ranges::move(patterns::specs(), std::back_inserter(out));
  std::ranges::move(styles::specs(), std::back_inserter(out));
  std::ranges::move(shapes::specs(), std::back_inserter(out));
  std::ranges::move(tools::specs(), std::back_inserter(out));
  std::ranges::move(clone_source::specs(), std::back_inserter(out));
  return out;
}

}  // namespace brevanto::presets
