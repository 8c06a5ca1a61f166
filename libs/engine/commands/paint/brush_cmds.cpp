#include "engine/commands/paint/brush_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_presets.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/special_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/session.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto {

BrushToolState BrushToolState::initial() {
  BrushToolState out;
  out.brush.smoothing.amount = 0.1f;
  out.brush_presets = paint::presets::builtin();
  return out;
}

BrushToolState& brush_state(Session& s) {
  if (!s.tool.brushes) s.tool.brushes.emplace(BrushToolState::initial());
  return *s.tool.brushes;
}

json::Value LiveCommit::settings(const json::Value& params) {
  json::Value out = params;
  if (json::Object* o = out.if_object()) {
    o->erase("points");
    o->erase("seed");
  }
  return out;
}

namespace brush_cmds {

namespace {

using brush::BrushSettings;

constexpr std::string_view kSetBrush = "tools.setBrush";
constexpr double kCoordinateLimit = 1000000.0;

const json::Object* object_of(const json::Value& v) { return v.if_object(); }

// A number of any JSON kind as a double.
std::optional<double> number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const json::Number* n = v->if_number()) return n->as_f64();
  return std::nullopt;
}

// One element of "points", or nothing when it is skipped.
std::optional<paint::StrokePoint> read_point(const json::Value& e) {
  paint::StrokePoint p;
  if (const json::Array* a = e.if_array()) {
    if (a->size() < 2) return std::nullopt;
    const auto x = number(&(*a)[0]), y = number(&(*a)[1]);
    if (!x || !y) return std::nullopt;
    p.x = *x;
    p.y = *y;
    auto at = [&](std::size_t i) { return i < a->size() ? number(&(*a)[i]) : std::nullopt; };
    if (auto v = at(2)) p.pressure = static_cast<float>(*v);
    if (auto v = at(3)) p.tilt_x = static_cast<float>(*v);
    if (auto v = at(4)) p.tilt_y = static_cast<float>(*v);
    if (auto v = at(5)) p.rotation = static_cast<float>(*v);
    if (auto v = at(6)) p.time = *v;
    if (auto v = at(7)) p.wheel = static_cast<float>(*v);
    return p;
  }
  if (const json::Object* o = e.if_object()) {
    // Every known key must hold a number. (A key given twice never reaches here: the
    // parsed object holds each key once.)
    struct Key {
      std::string_view name;
      double* wide;
      float* narrow;
    };
    const Key keys[] = {{"x", &p.x, nullptr},           {"y", &p.y, nullptr},
                        {"time", &p.time, nullptr},     {"pressure", nullptr, &p.pressure},
                        {"tiltX", nullptr, &p.tilt_x},  {"tiltY", nullptr, &p.tilt_y},
                        {"rotation", nullptr, &p.rotation}, {"wheel", nullptr, &p.wheel}};
    for (const Key& k : keys) {
      const auto it = o->find(k.name);
      if (it == o->end()) continue;
      const auto v = number(&it->second);
      if (!v) return std::nullopt;
      if (k.wide != nullptr) *k.wide = *v;
      else *k.narrow = static_cast<float>(*v);
    }
    return p;
  }
  return std::nullopt;
}

std::string shortest(float v) {
  std::string out;
  json::append_f32(out, v);
  return out;
}

bool in_range_0_10(float v) { return v >= 0.0f && v <= 10.0f; }

// The heavy parts of a brush moved out, with placeholders left in their place.
struct SetAside {
  std::optional<brush::TipShape> tip;
  std::optional<brush::TipShape> dual_tip;
  std::optional<brush::Pattern> pattern;

  void restore(BrushSettings& b) {
    if (tip) b.tip = std::move(*tip);
    if (dual_tip) b.dual_brush.tip = std::move(*dual_tip);
    if (pattern) b.texture.pattern = std::move(*pattern);
  }
};

// Whether the patch leaves the section's member alone: no section member, or a section
// object without that member. A section given as anything but an object touches it.
bool leaves(const json::Object& patch, std::string_view section, std::string_view member) {
  const auto it = patch.find(section);
  if (it == patch.end()) return true;
  const json::Object* o = it->second.if_object();
  return o != nullptr && !o->contains(member);
}

}  // namespace

// ---- Parameter readers -------------------------------------------------------------------

std::expected<std::vector<paint::StrokePoint>, EngineError> parse_points(const json::Value& params,
                                                                         std::string_view id) {
  const json::Value* v = params.is_object() ? params.find("points") : nullptr;
  const json::Array* list = v != nullptr ? v->if_array() : nullptr;
  if (list == nullptr) return std::unexpected(EngineError::invalid_params(id, "missing `points`"));
  std::vector<paint::StrokePoint> out;
  out.reserve(list->size());
  for (const json::Value& e : *list)
    if (auto p = read_point(e)) out.push_back(*p);
  if (out.empty()) return std::unexpected(EngineError::invalid_params(id, "`points` is empty"));
  if (auto checked = check_points(out, id); !checked) return std::unexpected(std::move(checked.error()));
  return out;
}

std::expected<void, EngineError> check_points(std::span<const paint::StrokePoint> points, std::string_view id) {
  for (const paint::StrokePoint& p : points)
    if (!(std::abs(p.x) <= kCoordinateLimit && std::abs(p.y) <= kCoordinateLimit))
      return std::unexpected(
          EngineError::invalid_params(id, "point coordinates must be finite and within ±1000000"));
  return {};
}

Rgba color(const json::Value* value, const Rgba& fallback) {
  if (value == nullptr) return fallback;
  if (const std::string* text = value->if_string()) {
    // The commands' hex reader, except that an unreadable alpha pair of the 8-digit form
    // leaves the colour opaque.
    std::string_view s = *text;
    while (!s.empty() && s.front() == '#') s.remove_prefix(1);
    if (s.size() == 8)
      if (auto rgb = commands::parse_hex(s.substr(0, 6)); rgb && !commands::parse_hex(s)) return *rgb;
    return commands::parse_hex(s).value_or(fallback);
  }
  return commands::color_value(*value, fallback);
}

std::uint64_t seed_of_points(const json::Value* points) {
  const std::string text = points != nullptr ? json::write_compact(*points) : std::string();
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  std::uint64_t z = h + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

std::expected<void, std::string> load_brush_tips(Session& s, BrushSettings& b) {
  // The parts that name a stored tile without its pixels, in the order tip, dual tip,
  // texture pattern.
  const tile::StoredTile* missing = nullptr;
  for (const tile::StoredTile* st :
       {std::get_if<tile::StoredTile>(&b.tip.value), std::get_if<tile::StoredTile>(&b.dual_brush.tip.value),
        std::get_if<tile::StoredTile>(&b.texture.pattern.value)})
    if (st != nullptr && !st->full) {
      missing = st;
      break;
    }
  if (missing == nullptr) return {};
  // The preset store keeps the tip files; until one can be attached, no stored tip loads.
  if (!s.preset_store) return std::unexpected("brush tip " + missing->key + " is not available: no preset store is attached");
  return std::unexpected("brush tip " + missing->key + " is not in the preset store");
}

std::expected<BrushSettings, EngineError> resolve_brush(Session& s, const json::Value& params,
                                                        std::string_view id) {
  BrushToolState& state = brush_state(s);
  BrushSettings b = state.brush;
  const json::Object* o = object_of(params);
  if (o != nullptr) {
    if (const json::Value* p = params.find("preset"); p != nullptr && p->is_string()) {
      const brush::BrushPreset* preset = paint::presets::find(state.brush_presets, *p->if_string());
      if (preset == nullptr)
        return std::unexpected(EngineError::invalid_params(id, "no brush preset named `" + *p->if_string() + "`"));
      b = BrushSettings::picked_over(preset->brush, state.brush);
    }
    if (const json::Value* patch = params.find("brush"); patch != nullptr && patch->is_object()) {
      auto merged = merge_brush(b, *patch, id);
      if (!merged) return std::unexpected(std::move(merged.error()));
      b = std::move(*merged);
    }
  }
  if (auto loaded = load_brush_tips(s, b); !loaded)
    return std::unexpected(EngineError::invalid_params(id, loaded.error()));
  if (o != nullptr) {
    auto take = [&](std::string_view key, auto apply) {
      if (const auto v = number(params.find(key))) apply(static_cast<float>(*v));
    };
    // std::fmax/std::clamp on a NaN cannot arise: JSON numbers are finite, and a double
    // beyond the float range narrows to an infinity, which the size check refuses.
    take("size", [&](float v) { b.size = std::fmax(v, 0.5f); });
    take("hardness", [&](float v) { b.hardness = std::clamp(v, 0.0f, 1.0f); });
    take("opacity", [&](float v) { b.opacity = std::clamp(v, 0.0f, 1.0f); });
    take("flow", [&](float v) { b.flow = std::clamp(v, 0.0f, 1.0f); });
    take("spacing", [&](float v) { b.spacing = std::clamp(v, 0.01f, 10.0f); });
    take("smoothing", [&](float v) { b.smoothing.amount = std::clamp(v, 0.0f, 1.0f); });
  }
  b.color = color(o != nullptr ? params.find("color") : nullptr, s.tool.foreground);
  b.background = s.tool.background;
  const json::Value* erase = o != nullptr ? params.find("erase") : nullptr;
  b.erase = erase != nullptr && erase->is_bool() && *erase->if_bool();
  const json::Value* seed = o != nullptr ? params.find("seed") : nullptr;
  const json::Number* n = seed != nullptr ? seed->if_number() : nullptr;
  if (n != nullptr && n->kind() == json::Number::Kind::PosInt)
    b.seed = *n->as_u64();
  else
    b.seed = seed_of_points(o != nullptr ? params.find("points") : nullptr);
  if (auto ok = validate_brush(b, id); !ok) return std::unexpected(std::move(ok.error()));
  return b;
}

std::expected<void, EngineError> validate_brush(const BrushSettings& b, std::string_view id) {
  auto refuse = [&](std::string message) { return std::unexpected(EngineError::invalid_params(id, message)); };
  if (!(std::isfinite(b.size) && b.size <= 5000.0f)) return refuse("brush size must be finite and at most 5000 px");
  if (b.dual_brush.enabled && !(std::isfinite(b.dual_brush.size) && b.dual_brush.size <= 5000.0f))
    return refuse("dual brush size must be finite and at most 5000 px");
  if (b.scattering.enabled && !in_range_0_10(b.scattering.scatter.jitter))
    return refuse("scatter amount " + shortest(b.scattering.scatter.jitter) +
                  " is out of range: it must be between 0 and 10 (1000 %)");
  if (b.dual_brush.enabled && !in_range_0_10(b.dual_brush.scatter))
    return refuse("dual brush scatter amount " + shortest(b.dual_brush.scatter) +
                  " is out of range: it must be between 0 and 10 (1000 %)");
  return {};
}

BrushSettings with_blend_mode(BrushSettings b, const json::Value& params) {
  if (b.erase) {
    b.mode = BlendMode::Normal;
    return b;
  }
  if (const json::Value* m = params.is_object() ? params.find("mode") : nullptr)
    if (const std::string* name = m->if_string())
      if (auto mode = commands::blend_from_str(*name)) b.mode = *mode;
  return b;
}

std::expected<LayerId, EngineError> layer_id(const Session& s, const json::Value& params) {
  return commands::layer_param(s, params);
}

EngineError bad(std::string_view message) { return EngineError::invalid_params("brush.defineFromSelection", message); }
EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// ---- The current brush -------------------------------------------------------------------

void merge(json::Value& target, const json::Value& patch) {
  json::Object* t = target.if_object();
  const json::Object* p = patch.if_object();
  if (t == nullptr || p == nullptr) {
    target = patch;
    return;
  }
  if (t->size() == 1 && p->size() == 1 && t->begin()->first != p->begin()->first) {
    *t = *p;
    return;
  }
  for (const auto& [name, value] : *p) {
    const auto it = t->find(name);
    if (it != t->end() && it->second.is_object() && value.is_object())
      merge(it->second, value);
    else
      t->insert_or_assign(name, value);
  }
}

std::expected<BrushSettings, EngineError> merge_brush(const BrushSettings& base, const json::Value& patch,
                                                     std::string_view command) {
  BrushSettings copy = base;
  SetAside aside;
  if (const json::Object* p = patch.if_object()) {
    if (!p->contains("tip")) aside.tip = std::exchange(copy.tip, brush::TipShape{});
    if (leaves(*p, "dualBrush", "tip")) aside.dual_tip = std::exchange(copy.dual_brush.tip, brush::TipShape{});
    if (leaves(*p, "texture", "pattern")) aside.pattern = std::exchange(copy.texture.pattern, brush::Pattern{});
  }
  json::Value merged = brush::to_value(copy);
  merge(merged, patch);
  auto read = brush::read_value(merged);
  if (!read) return std::unexpected(EngineError::invalid_params(command, "invalid brush: " + read.error().message()));
  aside.restore(*read);
  return std::move(*read);
}

json::Value brush_json(const BrushSettings& b) { return brush::to_value(b); }

json::Value light_json(const BrushSettings& b, bool drop_tip, bool drop_dual_tip, bool drop_pattern) {
  if (!drop_tip && !drop_dual_tip && !drop_pattern) return brush::to_value(b);
  BrushSettings copy = b;
  if (drop_tip) copy.tip = brush::TipShape{};
  if (drop_dual_tip) copy.dual_brush.tip = brush::TipShape{};
  if (drop_pattern) copy.texture.pattern = brush::Pattern{};
  return brush::to_value(copy);
}

std::optional<json::Value> diff(const json::Value& a, const json::Value& b) {
  const json::Object* oa = a.if_object();
  const json::Object* ob = b.if_object();
  if (oa != nullptr && ob != nullptr) {
    json::Object r;
    for (const auto& [name, value] : *ob) {
      const auto it = oa->find(name);
      if (it == oa->end()) {
        r.emplace(name, value);
      } else if (auto d = diff(it->second, value)) {
        r.emplace(name, std::move(*d));
      }
    }
    if (r.empty()) return std::nullopt;
    return json::Value(std::move(r));
  }
  if (a == b) return std::nullopt;
  return b;
}

json::Value brush_patch(const BrushSettings& old_brush, const BrushSettings& new_brush) {
  const bool tips = old_brush.tip == new_brush.tip;
  const bool dual = old_brush.dual_brush.tip == new_brush.dual_brush.tip;
  const bool pattern = old_brush.texture.pattern == new_brush.texture.pattern;
  auto d = diff(light_json(old_brush, tips, dual, pattern), light_json(new_brush, tips, dual, pattern));
  return d ? std::move(*d) : json::Value(json::Object{});
}

std::expected<json::Value, EngineError> set_brush(Session& s, const json::Value& params) {
  BrushToolState& state = brush_state(s);
  BrushSettings working = state.brush;
  enum class Pick { Keep, Set, Clear } pick = Pick::Keep;
  std::string picked;
  const json::Object* o = params.if_object();
  if (o != nullptr) {
    if (const json::Value* p = params.find("preset"); p != nullptr && p->is_string()) {
      const brush::BrushPreset* preset = paint::presets::find(state.brush_presets, *p->if_string());
      if (preset == nullptr)
        return std::unexpected(
            EngineError::invalid_params(kSetBrush, "no brush preset named `" + *p->if_string() + "`"));
      working = BrushSettings::picked_over(preset->brush, state.brush);
      pick = Pick::Set;
      picked = *p->if_string();
    }
    if (const json::Value* r = params.find("reset"); r != nullptr && r->is_bool() && *r->if_bool()) {
      working = BrushSettings{};
      pick = Pick::Clear;
    }
  }
  json::Value rest = params;
  std::optional<json::Value> inner;
  if (json::Object* r = rest.if_object()) {
    r->erase("preset");
    r->erase("reset");
    r->erase("coalesce");
    if (auto it = r->find("brush"); it != r->end()) {
      inner = std::move(it->second);
      r->erase(it);
    }
  }
  if (inner) {
    auto merged = merge_brush(working, *inner, kSetBrush);
    if (!merged) return std::unexpected(std::move(merged.error()));
    working = std::move(*merged);
    if (auto ok = validate_brush(working, kSetBrush); !ok) return std::unexpected(std::move(ok.error()));
  }
  auto merged = merge_brush(working, rest, kSetBrush);
  if (!merged) return std::unexpected(std::move(merged.error()));
  working = std::move(*merged);
  if (auto ok = validate_brush(working, kSetBrush); !ok) return std::unexpected(std::move(ok.error()));
  if (pick == Pick::Set) state.picked_preset = picked;
  if (pick == Pick::Clear) state.picked_preset.reset();
  if (auto loaded = load_brush_tips(s, working); !loaded)
    return std::unexpected(EngineError::invalid_params(kSetBrush, loaded.error()));
  BrushSettings previous = std::exchange(state.brush, std::move(working));
  const json::Value* key = o != nullptr ? params.find("coalesce") : nullptr;
  if (key != nullptr && key->is_string() && !o->contains("preset") && !o->contains("reset")) {
    const std::string& k = *key->if_string();
    bool run_goes_on = false;
    if (state.brush_coalesce && state.brush_coalesce->first == k && !s.journal.empty()) {
      const JournalEntry& last = s.journal.back();
      const json::Value* last_key = last.id == kSetBrush ? last.params.find("coalesce") : nullptr;
      run_goes_on = last_key != nullptr && last_key->is_string() && *last_key->if_string() == k;
    }
    if (!run_goes_on) state.brush_coalesce.emplace(k, std::move(previous));
  } else {
    state.brush_coalesce.reset();
  }
  return brush_json(state.brush);
}

namespace {

std::expected<json::Value, EngineError> get_brush(Session& s, const commands::NoParams&) {
  return brush_json(brush_state(s).brush);
}

std::expected<json::Value, EngineError> run_set_brush(Session& s, const json::Value& params) {
  return set_brush(s, params);
}

// The keys of "tools.setBrush": the preset, the reset, and any brush field, which the
// handler merges into the brush by its own rules.
struct SetBrushKeys {
  commands::SettingKey preset;
  commands::Setting<std::optional<bool>> reset;
  static constexpr std::string_view kMore = "…BrushSettings fields (camelCase, deep-merged)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "preset", .shown = "name?"}, self.preset);
    v.opt("reset", self.reset);
  }
};

}  // namespace

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out = special_specs();
  out.push_back(
      commands::command<commands::NoParams, get_brush>("brush.get", "Get Brush", {}, always, std::nullopt, false));
  std::ranges::move(preset_specs(), std::back_inserter(out));
  out.push_back(commands::with_schema<SetBrushKeys>(
      CommandSpec{kSetBrush, "Set Brush", {}, {}, always, run_set_brush, std::nullopt, true, nullptr, kNoJobConflict}));
  return out;
}

}  // namespace brush_cmds
}  // namespace brevanto
