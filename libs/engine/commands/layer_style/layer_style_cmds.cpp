/*
 * Defines the commands that put effects on a layer, replace or clear a layer's whole effect list,
 * and store or read the default parameters of an effect kind. A handler reads its raw JSON, builds
 * the effects and resolves their patterns first, and opens an edit on the document only when all
 * of that has worked. The edit then stores the patterns, fits the effects to the document's mode
 * and writes them to the layer. The default commands leave the document alone and work on the
 * session's preset state. The key lists feed the command schemas, while the handlers read the same
 * JSON by their own readers, so a new key has to be known to both.
 */
#include "engine/commands/layer_style/layer_style_cmds.hpp"

#include <algorithm>
#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/params/effect_params.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_style {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;

// Used both to register the command and to name it in its refusals, so the two cannot drift apart.
constexpr std::string_view kReplaceId = "layer.layerStyle.replace";
constexpr std::string_view kMakeDefaultId = "layer.layerStyle.makeDefault";
constexpr std::string_view kDefaultForId = "layer.layerStyle.defaultFor";
constexpr std::string_view kClearLabel = "Clear Layer Style";

constexpr std::array<std::string_view, 2> kStyleMenu{"Layer", "Layer Style"};
// An empty path, given to the commands that have no menu entry.
constexpr std::span<const std::string_view> kNoMenu{};

// The parameter summaries, each the whole text users and automation clients are shown.
constexpr std::array<std::string_view, 10> kEffectSummaries{
    R"~({"color":"#rrggbb","opacity":0..100=75,"blend":str="multiply","angle":deg=120,"useGlobalLight":bool,"distance":px=5,"spread":0..100,"size":px=5,"contour":"Linear|Cone|Cone - Inverted|Cove - Deep|Cove - Shallow|Gaussian|Half Round|Ring|Ring - Double|Rolling Slope - Descending|Rounded Steps|Sawtooth 1"|{"name":str,"points":[[in 0..1,out 0..1],…],"corners":[bool,…]}="Linear","antiAlias":bool,"noise":0..100,"knocksOut":bool,"add":bool,"layer":id})~",
    R"~({"color":"#rrggbb","opacity":0..100=75,"blend":str,"angle":deg,"distance":px,"choke":0..100,"size":px,"contour":name|curve,"antiAlias":bool,"noise":0..100,"add":bool})~",
    R"~({"color":"#rrggbb","opacity":0..100=75,"blend":str="screen","technique":"softer|precise","spread":0..100,"size":px,"range":0..100,"contour":name|curve,"antiAlias":bool,"noise":0..100,"add":bool})~",
    R"~({"color":"#rrggbb","opacity":0..100=75,"blend":str="screen","technique":"softer|precise","source":"edge|center","choke":0..100,"size":px,"contour":name|curve,"antiAlias":bool,"noise":0..100,"add":bool})~",
    R"~({"size":px=3,"position":"outside|inside|center","color":"#rrggbb","from":"#rrggbb","to":"#rrggbb","style":str,"angle":deg,"opacity":0..100,"blend":str,"add":bool})~",
    R"~({"color":"#rrggbb","opacity":0..100=100,"blend":str,"add":bool})~",
    R"~({"from":"#rrggbb","to":"#rrggbb","style":"linear|radial|angle|reflected|diamond","angle":deg=90,"scale":10..150=100,"reverse":bool,"opacity":0..100,"blend":str,"add":bool})~",
    R"~({"pattern":id|name?=first library pattern,"opacity":0..100=100,"blend":str,"scale":1..1000=100,"angle":deg=0,"link":bool=true,"phaseX":px,"phaseY":px,"add":bool})~",
    R"~({"color":"#rrggbb","opacity":0..100=50,"blend":str,"angle":deg,"distance":px,"size":px,"contour":name|curve,"antiAlias":bool=true,"invert":bool,"add":bool})~",
    R"~({"style":"inner|outer|emboss|pillow|stroke","technique":"smooth|chiselHard|chiselSoft","contour":bool,"contourName":name|curve,"contourRange":1..100=50,"contourAntiAlias":bool,"glossContour":name|curve,"texture":pattern id|name?,"textureScale":1..1000=100,"textureDepth":-1000..1000=100,"textureInvert":bool,"textureLink":bool=true,"depth":1..1000=100,"direction":"up|down","size":px=5,"soften":px,"angle":deg,"altitude":deg,"add":bool})~",
};
// The one place where users learn that `fx` decides between editing an existing effect and
// building a new one; replace_effects has to behave as this text says.
constexpr std::string_view kReplaceSummary =
    R"~({"layer":id,"effects":[{"kind":"dropShadow|innerShadow|outerGlow|innerGlow|stroke|colorOverlay|gradientOverlay|patternOverlay|satin|bevelEmboss","params":{…layer.layerStyle.<kind> params…},"fx":<effect snapshot carried through the Layer Style dialog, optional>}]} (replaces the layer's whole effect list; an entry with `fx` edits that effect with the params present, one without builds from params))~";
constexpr std::string_view kMakeDefaultSummary =
    R"~({"kind":"stroke|dropShadow|innerShadow|outerGlow|innerGlow|colorOverlay|gradientOverlay|patternOverlay|satin|bevelEmboss","params":{…param set…}} (stores the user default the Layer Style dialog's Reset to Default restores))~";
constexpr std::string_view kDefaultForSummary =
    R"~({"kind":str} → {"params":{…},"user":bool} (the saved user default, else the factory defaults))~";
constexpr std::string_view kClearSummary =
    R"~({"layer":id? (no layer: every selected layer that has a style)})~";

// The ids and labels of the ten effect commands, in kind order.
constexpr std::array<std::string_view, 10> kEffectIds{
    "layer.layerStyle.dropShadow",   "layer.layerStyle.innerShadow",     "layer.layerStyle.outerGlow",
    "layer.layerStyle.innerGlow",    "layer.layerStyle.stroke",          "layer.layerStyle.colorOverlay",
    "layer.layerStyle.gradientOverlay", "layer.layerStyle.patternOverlay", "layer.layerStyle.satin",
    "layer.layerStyle.bevelEmboss"};
// Position i must mean the same effect in this array, in the ids and summaries above and in the
// kind tables that set_effect indexes. Satin is 8 and Bevel & Emboss is 9, although specs()
// registers them the other way round.
constexpr std::array<std::string_view, 10> kEffectLabels{
    "Drop Shadow…",   "Inner Shadow…",     "Outer Glow…",      "Inner Glow…", "Stroke…",
    "Color Overlay…", "Gradient Overlay…", "Pattern Overlay…", "Satin…",      "Bevel & Emboss…"};

// A key of the effect vocabulary with the JSON types it takes: the same key means the same
// in every effect, except Bevel & Emboss's "contour", the switch of its contour (whose
// shape is "contourName"). A contour is a preset name or a curve object; a colour
// "#rrggbb" or a list of components. The target layer, the pattern (an id or a name) and
// the lists and objects of "replace" and the defaults are refused by their readers with
// their own texts; the bevel's "texture" names the pattern to act on and is left to its
// reader (any type).
commands::Param style_key(std::string_view name, bool bevel) {
  namespace t = record::json_type;
  struct Row {
    std::string_view name;
    // A set of JSON types joined with `|`, so string | sequence accepts either form.
    std::uint8_t takes;
    // True for the keys whose readers refuse a wrong type with their own message.
    bool own_type_rule;
  };
  static constexpr Row kRows[] = {
      {"layer", t::number, true},
      {"enabled", t::boolean, false},
      {"color", t::string | t::sequence, false},
      {"opacity", t::number, false},
      {"blend", t::string, false},
      {"angle", t::number, false},
      {"useGlobalLight", t::boolean, false},
      {"distance", t::number, false},
      {"spread", t::number, false},
      {"size", t::number, false},
      {"contour", t::string | t::map, false},
      {"antiAlias", t::boolean, false},
      {"noise", t::number, false},
      {"knocksOut", t::boolean, false},
      {"add", t::boolean, false},
      {"choke", t::number, false},
      {"technique", t::string, false},
      {"range", t::number, false},
      {"source", t::string, false},
      {"position", t::string, false},
      {"from", t::string | t::sequence, false},
      {"to", t::string | t::sequence, false},
      {"style", t::string, false},
      {"scale", t::number, false},
      {"reverse", t::boolean, false},
      {"dither", t::boolean, false},
      {"pattern", t::number | t::string, true},
      {"link", t::boolean, false},
      {"phaseX", t::number, false},
      {"phaseY", t::number, false},
      {"contourName", t::string | t::map, false},
      {"contourRange", t::number, false},
      {"contourAntiAlias", t::boolean, false},
      {"glossContour", t::string | t::map, false},
      {"textureScale", t::number, false},
      {"textureDepth", t::number, false},
      {"textureInvert", t::boolean, false},
      {"textureLink", t::boolean, false},
      {"depth", t::number, false},
      {"direction", t::string, false},
      {"soften", t::number, false},
      {"altitude", t::number, false},
      {"invert", t::boolean, false},
      {"effects", t::sequence, true},
      {"kind", t::string, true},
      {"params", t::map, true},
  };
  // Must come before the table, whose "contour" row describes the curve and would demand a string
  // or an object where the bevel takes a switch.
  if (bevel && name == "contour") return commands::Param{.key = name, .takes = t::boolean};
  for (const Row& row : kRows)
    if (row.name == name)
      return commands::Param{.key = name, .own_type_rule = row.own_type_rule, .takes = row.takes};
  // Of the key lists below, only the bevel's "texture" gets here. A misspelled name would end here
  // too and silently lose its type check.
  return commands::Param{.key = name};
}

// The keys of each command, for its schema (and so the registry-wide fuzz test and the
// forms); the handlers read the parameters by the vocabulary's own rules.
template <const auto& Names>
struct StyleKeys {
  // Slot i belongs to Names[i]; taking the size from the list keeps the two in step.
  std::array<SettingKey, std::size(Names)> keys{};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // "contourName" marks the bevel, being in no other key list. Adding it to another effect would
    // turn that effect's "contour" into a switch as well.
    const bool bevel = std::ranges::find(Names, std::string_view("contourName")) != std::end(Names);
    for (std::size_t i = 0; i < std::size(Names); ++i)
      v.opt(style_key(Names[i], bevel), self.keys[i]);
  }
};

// The key lists are template arguments taken by reference, so they need static storage and cannot
// move into a function. The written length must match the list: too small does not compile, too
// large adds blank names to the schema.
constexpr std::array<std::string_view, 15> kDropShadowKeys{"layer", "enabled", "color", "opacity", "blend", "angle", "useGlobalLight", "distance", "spread", "size", "contour", "antiAlias", "noise", "knocksOut", "add"};
using DropShadowKeys = StyleKeys<kDropShadowKeys>;
constexpr std::array<std::string_view, 14> kInnerShadowKeys{"layer", "enabled", "color", "opacity", "blend", "angle", "useGlobalLight", "distance", "choke", "size", "contour", "antiAlias", "noise", "add"};
using InnerShadowKeys = StyleKeys<kInnerShadowKeys>;
constexpr std::array<std::string_view, 13> kOuterGlowKeys{"layer", "enabled", "color", "opacity", "blend", "technique", "spread", "size", "range", "contour", "antiAlias", "noise", "add"};
using OuterGlowKeys = StyleKeys<kOuterGlowKeys>;
constexpr std::array<std::string_view, 13> kInnerGlowKeys{"layer", "enabled", "color", "opacity", "blend", "technique", "source", "choke", "size", "contour", "antiAlias", "noise", "add"};
using InnerGlowKeys = StyleKeys<kInnerGlowKeys>;
constexpr std::array<std::string_view, 14> kStrokeKeys{"layer", "enabled", "size", "position", "color", "from", "to", "style", "angle", "scale", "reverse", "opacity", "blend", "add"};
using StrokeKeys = StyleKeys<kStrokeKeys>;
constexpr std::array<std::string_view, 6> kColorOverlayKeys{"layer", "enabled", "color", "opacity", "blend", "add"};
using ColorOverlayKeys = StyleKeys<kColorOverlayKeys>;
constexpr std::array<std::string_view, 12> kGradientOverlayKeys{"layer", "enabled", "from", "to", "style", "angle", "scale", "reverse", "dither", "opacity", "blend", "add"};
using GradientOverlayKeys = StyleKeys<kGradientOverlayKeys>;
constexpr std::array<std::string_view, 11> kPatternOverlayKeys{"layer", "enabled", "pattern", "opacity", "blend", "scale", "angle", "link", "phaseX", "phaseY", "add"};
using PatternOverlayKeys = StyleKeys<kPatternOverlayKeys>;
constexpr std::array<std::string_view, 12> kSatinKeys{"layer", "enabled", "color", "opacity", "blend", "angle", "distance", "size", "contour", "antiAlias", "invert", "add"};
using SatinKeys = StyleKeys<kSatinKeys>;
// Holds both "contour", the switch, and "contourName", the shape; StyleKeys recognises the bevel
// by the latter.
constexpr std::array<std::string_view, 22> kBevelKeys{"layer", "enabled", "style", "technique", "contour", "contourName", "contourRange", "contourAntiAlias", "glossContour", "texture", "textureScale", "textureDepth", "textureInvert", "textureLink", "depth", "direction", "size", "soften", "angle", "altitude", "useGlobalLight", "add"};
using BevelKeys = StyleKeys<kBevelKeys>;
// Describes the top level only. The keys inside an entry of "effects" are read by EntryKeys and do
// not appear in this schema.
constexpr std::array<std::string_view, 2> kReplaceKeys{"layer", "effects"};
using ReplaceKeys = StyleKeys<kReplaceKeys>;
constexpr std::array<std::string_view, 2> kMakeDefaultKeys{"kind", "params"};
using MakeDefaultKeys = StyleKeys<kMakeDefaultKeys>;
constexpr std::array<std::string_view, 1> kDefaultForKeys{"kind"};
using DefaultForKeys = StyleKeys<kDefaultForKeys>;

// What the effect commands and "replace" read besides the effect parameters: the target
// layer (a JSON unsigned integer; left out or null means the active layer, anything else
// is refused by style_target) and the add flag
// (a JSON bool; anything else means false).
struct TargetKeys {
  // Stays empty both for a missing key and for a value that is no id, which is why style_target
  // also looks at the raw parameters.
  std::optional<LayerId> layer;
  bool add = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).opt("add", self.add);
  }
};

// The pattern a Pattern Overlay names, as given.
struct OverlayPatternKey {
  // Kept as the raw value so that set_effect can tell a missing pattern, which is allowed, from
  // one of the wrong type, which is refused.
  SettingKey pattern;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("pattern", self.pattern);
  }
};

// One entry of the "effects" list of "replace".
struct EntryKeys {
  // Raw values, so that replace_effects can check the types itself and answer with its own
  // messages.
  SettingKey kind, params, fx;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("kind", self.kind).opt("params", self.params).opt("fx", self.fx);
  }
};

// Read by both default commands through req_str_kind; make_default reads it a second time for
// `params`.
struct KindKeys {
  SettingKey kind, params;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("kind", self.kind).opt("params", self.params);
  }
};

struct ListKeys {
  SettingKey effects;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("effects", self.effects);
  }
};

// The target of the effect commands and "replace": the "layer" parameter, else (left out
// or null) the active layer of the active document; Failed "no active layer" without
// either. A "layer" that is no id names no layer and is refused ("no such layer").
std::expected<LayerId, EngineError> style_target(const Session& s, const json::Value& params, const TargetKeys& keys) {
  // The refusal has to come first. With the parsed key alone, a `layer` of the wrong type would
  // look like one left out, and the command would change the active layer instead.
  if (auto no = commands::layer_key_refusal(s.running_command(), params)) return std::unexpected(std::move(*no));
  return commands::layer_or_active(s, keys.layer);
}

// A pattern overlay's reference resolved; the pattern found is appended to `patterns`.
std::expected<effects::Effect, EngineError> resolved(Session& s, effects::Effect effect,
                                                     std::vector<pattern::Pattern>& patterns) {
  // Effects without a pattern pass through untouched, so callers can send every effect through
  // here.
  if (!std::holds_alternative<effects::PatternOverlay>(effect.value)) return effect;
  auto r = pattern_cmds::resolve_effect(s, effect);
  if (!r) return std::unexpected(std::move(r.error()));
  // The pattern is only collected here, because no edit is open yet; the caller copies it into the
  // document inside its edit.
  if (r->second) patterns.push_back(std::move(*r->second));
  return std::move(r->first);
}

// Puts one effect of the given kind on the target layer. The effect is built, its pattern resolved
// and the target found before the edit starts, so bad parameters are refused without opening one.
// `kind` must be a valid position in the kind tables, since it is used as an index without a
// check.
Result set_effect(Session& s, std::size_t kind, const json::Value& params) {
  // A Pattern Overlay's "pattern" that is no text names no pattern: refused, never read as
  // the current or first library pattern (which a key left out stands for).
  if (kKindNames[kind] == "patternOverlay")
    if (const json::Value* v = commands::read_keys<OverlayPatternKey>(params).pattern.value; v != nullptr && !v->is_string())
      return std::unexpected(EngineError::invalid_params(
          "layer.layerStyle.patternOverlay", "`pattern` names no pattern: give its id or name as a string (see pattern.list)"));
  std::optional<effects::Effect> built = effect_from_params(kKindNames[kind], params);
  if (!built) return std::unexpected(EngineError::failed("unknown effect " + std::string(kKindNames[kind])));
  std::vector<pattern::Pattern> patterns;
  auto effect = resolved(s, std::move(*built), patterns);
  if (!effect) return std::unexpected(std::move(effect.error()));
  const std::string label = "Layer Style: " + std::string(kDisplayNames[kind]);
  // Read apart from the effect itself: effect_from_params gets the whole parameter object,
  // including the `layer` and `add` keys.
  const TargetKeys keys = commands::read_keys<TargetKeys>(params);
  const bool add = keys.add;
  auto id = style_target(s, params, keys);
  if (!id) return std::unexpected(std::move(id.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    // Any pattern found while resolving has to be in the document along with the effect that
    // refers to it.
    for (const pattern::Pattern& p : patterns) pattern_cmds::ensure_in_doc(d, p);
    // The mode comes from the document under edit, so the stored effect fits that document and not
    // the form in which the parameters were given.
    const effects::Effect fx = effect->in_mode(d.mode);
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    Effects& e = *l->effects;
    // Setting an effect also switches the layer's effects back on if they had been turned off.
    e.enabled = true;
    // Compares the kind alone, not the settings, and finds the first match. With drop shadow,
    // stroke, drop shadow in the list, a new drop shadow overwrites the first and leaves the third
    // alone; with `add` it becomes a fourth entry. If the kind is not there yet, it is appended
    // either way.
    auto same = std::find_if(e.items.begin(), e.items.end(),
                             [&](const effects::Effect& x) { return x.value.index() == fx.value.index(); });
    if (!add && same != e.items.end())
      *same = fx;
    else
      e.items.push_back(fx);
    return json::Value(json::Object{{"layer", json::Value(id->value)}});
  });
}

// A run function receives just the session and the parameters, so the kind is fixed at compile
// time; each value of Kind gives a function of its own for the table in specs().
template <std::size_t Kind>
Result run_effect(Session& s, const json::Value& params) {
  return set_effect(s, Kind, params);
}

EngineError replace_bad(std::string_view message) { return EngineError::invalid_params(kReplaceId, message); }

// Swaps the layer's whole effect list for the given one, keeping its order. Every entry is read
// and resolved before the edit opens, so one bad entry refuses the command with the old list still
// in place.
Result replace_effects(Session& s, const json::Value& params) {
  auto id = style_target(s, params, commands::read_keys<TargetKeys>(params));
  if (!id) return std::unexpected(std::move(id.error()));
  const ListKeys list_keys = commands::read_keys<ListKeys>(params);
  // A missing `effects` and one that is no list both end as null and are refused. An empty list is
  // valid and removes all effects.
  const json::Array* list = list_keys.effects ? list_keys.effects->if_array() : nullptr;
  if (list == nullptr) return std::unexpected(replace_bad("need `effects`: [{kind, params, fx?}]"));
  // The message spells out the number, so it has to change together with kMaxReplacedEffects.
  if (list->size() > kMaxReplacedEffects) return std::unexpected(replace_bad("at most 256 effects"));
  std::vector<effects::Effect> items;
  std::vector<pattern::Pattern> patterns;
  items.reserve(list->size());
  // Stands in for omitted `params`. Being a lasting object of the same const type, it lets the
  // reference below bind to either choice without copying the entry's parameters.
  static const json::Value kEmpty(json::Object{});
  for (const json::Value& entry : *list) {
    const EntryKeys e = commands::read_keys<EntryKeys>(entry);
    const std::string* kind = e.kind ? e.kind->if_string() : nullptr;
    if (kind == nullptr) return std::unexpected(replace_bad("each effect needs a `kind` string"));
    if (e.params && !e.params->is_object()) return std::unexpected(replace_bad("`params` must be an object"));
    const json::Value& fx_params = e.params ? *e.params : kEmpty;
    std::optional<effects::Effect> effect;
    // A null snapshot is none: the effect is built from its parameters.
    if (e.fx) {
      auto read = effects::Effect::deserialize(*e.fx);
      if (!read) return std::unexpected(replace_bad("bad effect snapshot: " + read.error().message()));
      // The snapshot carries its own kind. A mismatch is refused before overlaying, otherwise
      // parameters meant for one kind would be laid over an effect of another.
      const std::string_view actual = kind_of(*read);
      if (actual != *kind)
        return std::unexpected(
            replace_bad("effect snapshot is a " + std::string(actual) + ", not `" + *kind + "`"));
      // Changes the snapshot in place with the parameters present. A drop shadow snapshot with
      // `params` of just {"opacity": 50} keeps its other settings, whereas the same entry without
      // `fx` is built from the parameters alone.
      overlay_effect(*read, fx_params);
      effect = std::move(*read);
    } else {
      effect = effect_from_params(*kind, fx_params);
      if (!effect) return std::unexpected(replace_bad("unknown effect " + *kind));
    }
    // Snapshots go through here as well, since a Pattern Overlay read back from one also refers to
    // a pattern.
    auto done = resolved(s, std::move(*effect), patterns);
    if (!done) return std::unexpected(std::move(done.error()));
    items.push_back(std::move(*done));
  }
  // An empty list amounts to clearing, so the edit carries the same label as the clear command.
  const std::string_view label = items.empty() ? kClearLabel : std::string_view("Edit Layer Style");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // Taken before the edit, because its body moves `items` away and the size could not be relied on
  // afterwards.
  const std::size_t count = items.size();
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    for (const pattern::Pattern& p : patterns) pattern_cmds::ensure_in_doc(d, p);
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    // Converted before the move below, while `items` still holds the effects.
    for (effects::Effect& e : items) e = e.in_mode(d.mode);
    Effects& e = *l->effects;
    // Empties the captured vector, so this body is good for a single run.
    e.items = std::move(items);
    // Also set for an empty list, so an effect added later is not hidden by an old off switch.
    e.enabled = true;
    return json::Value(json::Object{{"layer", json::Value(id->value)}, {"effects", json::Value(count)}});
  });
}

Result clear(Session& s, const commands::GivenLayerParams& p) {
  // The "layer" parameter (whatever its value: the layer it names, else the active
  // layer), else the selected layers, else the active layer.
  const DocState* st = s.active_state();
  // A `layer` key that was given keeps the selection out of it, even when several layers are
  // selected. Without a document the list stays empty, and the lookup below gets to answer with
  // its own refusal.
  std::vector<LayerId> selected = p.layer.given || st == nullptr ? std::vector<LayerId>{} : st->selected_layers();
  std::expected<std::vector<LayerId>, EngineError> ids = std::move(selected);
  if (ids->empty()) {
    auto one = commands::layer_or_active(s, p.layer.value);
    if (!one) return std::unexpected(std::move(one.error()));
    ids->push_back(*one);
  }
  // Layers with nothing to clear are dropped only when there are several targets. With the
  // background, A with a shadow and B without effects selected, just A is cleared, and if nothing
  // remains the command fails. A single target skips this filter and is cleared even if it has no
  // effects.
  if (ids->size() >= 2) {
    std::erase_if(*ids, [&](LayerId id) {
      const Layer* l = st != nullptr ? st->doc->layer(id) : nullptr;
      return l == nullptr || edit_cmds::is_background_layer(*l) || l->effects->items.empty();
    });
    if (ids->empty())
      return std::unexpected(EngineError::failed("none of the selected layers can take this layer style change"));
  }
  // Comes after the target lookup, so with no document open a refusal from layer_or_active is the
  // one reported.
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(kClearLabel, [&](Document& d, std::optional<LayerId>&) -> Result {
    for (LayerId id : *ids) {
      Layer* l = d.layer_mut(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      // A fresh value resets the on/off switch along with the list, unlike "replace" with an empty
      // list, which sets the switch to on.
      l->effects = Effects{};
    }
    return json::Value();
  });
}

// "kind" as a known kind name, for the command `id`.
std::expected<std::string, EngineError> req_str_kind(const json::Value& params, std::string_view id) {
  const KindKeys keys = commands::read_keys<KindKeys>(params);
  // A `kind` that is no string is treated like a missing one.
  const std::string* kind = keys.kind ? keys.kind->if_string() : nullptr;
  if (kind == nullptr) return std::unexpected(EngineError::invalid_params(id, "need `kind`"));
  // Keeps unknown names out of the stored defaults, since make_default uses the returned name as
  // its key.
  if (!kind_index(*kind)) return std::unexpected(EngineError::invalid_params(id, "unknown effect " + *kind));
  return *kind;
}

// Stores `params` as the user default of a kind exactly as given: beyond being an object, its
// content is not checked here.
Result make_default(Session& s, const json::Value& params) {
  auto kind = req_str_kind(params, kMakeDefaultId);
  if (!kind) return std::unexpected(std::move(kind.error()));
  const KindKeys keys = commands::read_keys<KindKeys>(params);
  if (!keys.params || !keys.params->is_object())
    return std::unexpected(EngineError::invalid_params(kMakeDefaultId, "`params` must be an object"));
  // A reference into the session's preset state, so the write below takes effect at once, outside
  // any document edit.
  json::Object& defaults = presets::state_of(s).layer_defaults;
  // The default the kind holds already, stored again, changes nothing.
  if (auto at = defaults.find(*kind); at == defaults.end() || at->second != *keys.params) {
    defaults.insert_or_assign(*kind, *keys.params);
    // Has to follow the write, and is skipped for an equal value so that storing the same default
    // twice reports no change.
    presets::changed(s);
  }
  return json::Value(json::Object{{"kind", json::Value(*kind)}});
}

// Looks up a default without changing anything. The `user` flag tells the caller whether the
// parameters were saved by the user or come from effect_defaults.
Result default_for(Session& s, const json::Value& params) {
  auto kind = req_str_kind(params, kDefaultForId);
  if (!kind) return std::unexpected(std::move(kind.error()));
  const json::Object& stored = presets::state_of(s).layer_defaults;
  // A stored value that is no object is passed over in favour of the factory defaults.
  if (auto at = stored.find(*kind); at != stored.end() && at->second.is_object())
    return json::Value(json::Object{{"params", at->second}, {"user", json::Value(true)}});
  return json::Value(json::Object{{"params", effect_defaults(*kind)}, {"user", json::Value(false)}});
}

// Builds a table entry for a handler that takes raw JSON. Keys supplies just the schema; the
// handler does not receive a parsed Keys and must read and check its parameters itself.
template <class Keys>
CommandSpec row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                EnableFn enabled, RunFn run, std::string_view summary, bool recordable) {
  // Fields not set here keep their initial values.
  CommandSpec spec{};
  spec.id = id;
  spec.label = label;
  spec.menu = menu;
  spec.enabled = enabled;
  spec.run = run;
  spec.recordable = recordable;
  return commands::with_summary(commands::with_schema<Keys>(spec), summary);
}

}  // namespace

std::vector<CommandSpec> specs() {
  constexpr auto has_layer = layer_style::has_layer;
  // The two default commands work on preset state, so they must stay usable without a layer or an
  // open document.
  constexpr auto always = brush_cmds::always;
  // Each effect row repeats its index for id, label, summary and run_effect, and all four must
  // agree. The two default commands are the ones marked as not recordable, as they leave the
  // document unchanged.
  std::vector<CommandSpec> out{
      row<DropShadowKeys>(kEffectIds[0], kEffectLabels[0], kStyleMenu, has_layer, run_effect<0>, kEffectSummaries[0], true),
      row<InnerShadowKeys>(kEffectIds[1], kEffectLabels[1], kStyleMenu, has_layer, run_effect<1>, kEffectSummaries[1], true),
      row<OuterGlowKeys>(kEffectIds[2], kEffectLabels[2], kStyleMenu, has_layer, run_effect<2>, kEffectSummaries[2], true),
      row<InnerGlowKeys>(kEffectIds[3], kEffectLabels[3], kStyleMenu, has_layer, run_effect<3>, kEffectSummaries[3], true),
      row<StrokeKeys>(kEffectIds[4], kEffectLabels[4], kStyleMenu, has_layer, run_effect<4>, kEffectSummaries[4], true),
      row<ColorOverlayKeys>(kEffectIds[5], kEffectLabels[5], kStyleMenu, has_layer, run_effect<5>, kEffectSummaries[5],
                            true),
      row<GradientOverlayKeys>(kEffectIds[6], kEffectLabels[6], kStyleMenu, has_layer, run_effect<6>,
                               kEffectSummaries[6], true),
      row<PatternOverlayKeys>(kEffectIds[7], kEffectLabels[7], kStyleMenu, has_layer, run_effect<7>,
                              kEffectSummaries[7], true),
      // Bevel & Emboss stands before Satin in the menu and in the registry.
      row<BevelKeys>(kEffectIds[9], kEffectLabels[9], kStyleMenu, has_layer, run_effect<9>, kEffectSummaries[9], true),
      row<SatinKeys>(kEffectIds[8], kEffectLabels[8], kStyleMenu, has_layer, run_effect<8>, kEffectSummaries[8], true),
      row<ReplaceKeys>(kReplaceId, "Edit Layer Style", kNoMenu, has_layer, replace_effects, kReplaceSummary, true),
      row<MakeDefaultKeys>(kMakeDefaultId, "Make Layer Style Default", kNoMenu, always, make_default,
                           kMakeDefaultSummary, false),
      row<DefaultForKeys>(kDefaultForId, "Layer Style Default", kNoMenu, always, default_for, kDefaultForSummary,
                          false),
  };
  // Built by the typed helper and not by row(), because clear takes parsed GivenLayerParams, which
  // also tell whether `layer` was given at all.
  out.push_back(commands::with_summary(commands::command<commands::GivenLayerParams, clear>(
                                           "layer.layerStyle.clear", "Clear Layer Style", kStyleMenu, has_layer),
                                       kClearSummary));
  return out;
}

}  // namespace brevanto::layer_style
