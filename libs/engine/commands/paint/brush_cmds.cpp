/*
 * Keeps the session's current brush and turns JSON parameters into checked brush settings and
 * stroke points. Both resolve_brush, which builds the brush for one stroke on a copy, and
 * set_brush, which stores a new current brush, layer their input the same way: current brush, then
 * a named preset, then a partial brush merged in as JSON. Validation follows the merging, and
 * parts that name a stored tile get their pixels from the preset store. The shared state is the
 * BrushToolState inside the session, reached through brush_state, which creates it on first use.
 * The JSON helpers work as a pair: diff and brush_patch produce a patch of changed members, and
 * merge and merge_brush apply one.
 */
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/preset_store/store.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>
#include <iterator>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_presets.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/paint/paint_records.hpp"
#include "engine/commands/paint/special_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/session.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto {

// A fresh state differs from the default-constructed one in two places: smoothing of 0.1 and the
// built-in preset list.
BrushToolState BrushToolState::initial() {
  BrushToolState out;
  out.brush.smoothing.amount = 0.1f;
  out.brush_presets = paint::presets::builtin();
  return out;
}

// The optional stays empty until the first call, so code here asks for the state through this
// function instead of dereferencing s.tool.brushes. The reference points into the session, and
// changes made through it are changes to the session.
BrushToolState& brush_state(Session& s) {
  if (!s.tool.brushes) s.tool.brushes.emplace(BrushToolState::initial());
  return *s.tool.brushes;
}

// The caller passes a copy of the list taken before its edit. The lists are compared by value, so
// an edit that leaves the presets equal does not advance the revision.
void brush_presets_changed(Session& s, const std::vector<brush::BrushPreset>& before) {
  if (brush_state(s).brush_presets != before) ++s.tool.brush_presets_revision;
}

// Works on a copy, so the caller's params keep their points and seed. What remains is what two
// strokes with the same settings have in common; a value that is no object comes back unchanged.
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

// Serves both as the id the command is registered under and as the id set_brush looks for in the
// journal, so the two cannot drift apart.
constexpr std::string_view kSetBrush = "tools.setBrush";
// The limit is inclusive. The refusal text in check_points spells the number out, so a change here
// needs the same change there.
constexpr double kCoordinateLimit = 1000000.0;

// A number of any JSON kind as a double.
std::optional<double> number(const json::Value* v) {
  // A null pointer reads like a value that is no number, so callers can pass the result of a
  // lookup without testing it first.
  if (v == nullptr) return std::nullopt;
  if (const json::Number* n = v->if_number()) return n->as_f64();
  return std::nullopt;
}

// One element of "points", or nothing when it is skipped.
std::optional<paint::StrokePoint> read_point(const json::Value& e) {
  // Two forms are accepted, an array by position and an object by key. Whatever the element leaves
  // out keeps the StrokePoint default.
  paint::StrokePoint p;
  if (const json::Array* a = e.if_array()) {
    // x and y are the required part of the array form; without two numbers at the front the
    // element is skipped, not refused.
    if (a->size() < 2) return std::nullopt;
    const auto x = number(&(*a)[0]), y = number(&(*a)[1]);
    if (!x || !y) return std::nullopt;
    p.x = *x;
    p.y = *y;
    // The tail is lenient: an element that is missing or no number leaves its field at the
    // default. For example [10, 20, null, 5] gives tilt_x 5 and the default pressure. The order is
    // pressure, tilt x, tilt y, rotation, time, wheel.
    auto at = [&](std::size_t i) { return i < a->size() ? number(&(*a)[i]) : std::nullopt; };
    if (auto v = at(2)) p.pressure = static_cast<float>(*v);
    if (auto v = at(3)) p.tilt_x = static_cast<float>(*v);
    if (auto v = at(4)) p.tilt_y = static_cast<float>(*v);
    if (auto v = at(5)) p.rotation = static_cast<float>(*v);
    if (auto v = at(6)) p.time = *v;
    if (auto v = at(7)) p.wheel = static_cast<float>(*v);
    return p;
  }
  if (const json::Object* point = e.if_object()) {
    // Every known key must hold a number. (A key given twice never reaches here: the
    // parsed object holds each key once.)
    struct Key {
      std::string_view name;
      // Each row sets exactly one of the two targets: x, y and time are stored as doubles, the
      // rest as floats. The pointers refer to the local p, so the table must not outlive this
      // call.
      double* wide;
      float* narrow;
    };
    const Key keys[] = {{"x", &p.x, nullptr},           {"y", &p.y, nullptr},
                        {"time", &p.time, nullptr},     {"pressure", nullptr, &p.pressure},
                        {"tiltX", nullptr, &p.tilt_x},  {"tiltY", nullptr, &p.tilt_y},
                        {"rotation", nullptr, &p.rotation}, {"wheel", nullptr, &p.wheel}};
    for (const Key& k : keys) {
      const auto it = point->find(k.name);
      // An absent key is fine and keeps the default, whereas a known key that holds no number
      // drops the whole point. Unknown keys are ignored because only the table is walked.
      if (it == point->end()) continue;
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

// A NaN fails both comparisons and so counts as out of range.
bool in_range_0_10(float v) { return v >= 0.0f && v <= 10.0f; }

// A range end or a count in its shortest form without a forced fraction (0.01, 5000).
std::string bound_text(float v) {
  // 32 bytes hold the shortest form of any float, so the conversion cannot run out of room and its
  // error code is not read.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The heavy parts of a brush moved out, with placeholders left in their place.
struct SetAside {
  // An optional is filled only for a part that was moved out. That is how restore tells a
  // placeholder, which it must overwrite, from a part the patch supplied, which it must leave
  // alone.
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
  const json::Object* members = it->second.if_object();
  return members != nullptr && !members->contains(member);
}

}  // namespace

// ---- Parameter readers -------------------------------------------------------------------

std::expected<std::vector<paint::StrokePoint>, EngineError> parse_points(const json::Value& params,
                                                                         std::string_view id) {
  // For callers holding raw params; code that has already read the record can call read_points
  // directly and avoid reading it twice.
  auto read = commands::read_params<StrokeParams>(params, id);
  if (!read) return std::unexpected(std::move(read.error()));
  return read_points(given_value(read->keys.points), id);
}

std::expected<std::vector<paint::StrokePoint>, EngineError> read_points(const json::Value* v, std::string_view id) {
  // A null pointer and a value that is no array end in the same refusal, as if the member had been
  // left out.
  const json::Array* list = v != nullptr ? v->if_array() : nullptr;
  if (list == nullptr) return std::unexpected(EngineError::invalid_params(id, "missing `points`"));
  std::vector<paint::StrokePoint> out;
  out.reserve(list->size());
  for (const json::Value& e : *list)
    if (auto p = read_point(e)) out.push_back(*p);
  // Unreadable elements were dropped above, so this also answers a list that has elements but no
  // readable point. Callers can therefore rely on at least one point.
  if (out.empty()) return std::unexpected(EngineError::invalid_params(id, "`points` is empty"));
  if (auto checked = check_points(out, id); !checked) return std::unexpected(std::move(checked.error()));
  return out;
}

std::expected<void, EngineError> check_points(std::span<const paint::StrokePoint> points, std::string_view id) {
  // The comparison is negated instead of testing for greater than, so that a NaN coordinate fails
  // it and is refused along with infinities. Pressure, tilt and the other fields are not looked
  // at.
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
    // Example: "#ff0000zz" loses its leading # and has eight characters; the first six parse and
    // the whole does not, so the answer is the colour of ff0000. Without this case the text would
    // fall through to the fallback.
    if (s.size() == 8)
      if (auto rgb = commands::parse_hex(s.substr(0, 6)); rgb && !commands::parse_hex(s)) return *rgb;
    return commands::parse_hex(s).value_or(fallback);
  }
  return commands::color_value(*value, fallback);
}

// The seed depends only on the compact JSON text of the points, so the same points give the same
// seed on each run. The text is hashed with 64-bit FNV-1a; a null pointer hashes as empty text and
// yields a fixed seed.
std::uint64_t seed_of_points(const json::Value* points) {
  const std::string text = points != nullptr ? json::write_compact(*points) : std::string();
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : text) {
    // The cast keeps bytes of 0x80 and above from being sign-extended, which would flip the upper
    // bits of the hash on platforms where char is signed.
    h ^= static_cast<std::uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  // The SplitMix64 finishing step spreads the hash over all 64 bits, so that point lists with
  // similar text do not end up with similar seeds.
  std::uint64_t z = h + 0x9e3779b97f4a7c15ull;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Runs after merging, because a preset or patch can bring in a tile by its key alone. The pixels
// are filled into b itself. The error is plain text so that each caller can wrap it under its own
// command id.
std::expected<void, std::string> load_brush_tips(Session& s, BrushSettings& b) {
  // The parts that name a stored tile without its pixels, in the order tip, dual tip,
  // texture pattern; the first that cannot be loaded ends the call, the ones before it
  // keeping their pixels.
  for (tile::StoredTile* st :
       {std::get_if<tile::StoredTile>(&b.tip.value), std::get_if<tile::StoredTile>(&b.dual_brush.tip.value),
        std::get_if<tile::StoredTile>(&b.texture.pattern.value)}) {
    // get_if gives null for a part that is not a stored tile. A tile that already has its pixels
    // is skipped, so calling this again on a loaded brush does not touch the store.
    if (st == nullptr || st->full) continue;
    if (!s.preset_store) return std::unexpected("brush tip " + st->key + " is not available: no preset store is attached");
    auto pixels = s.preset_store->load_tile(*st);
    if (!pixels) return std::unexpected(std::move(pixels.error()));
    st->full = std::move(*pixels);
  }
  return {};
}

std::expected<BrushSettings, EngineError> resolve_brush(Session& s, const json::Value& params,
                                                        std::string_view id) {
  auto read = commands::read_params<StrokeParams>(params, id);
  if (!read) return std::unexpected(std::move(read.error()));
  return resolve_brush(s, read->keys, id);
}

// Later layers win: the current brush, the preset, the "brush" patch, then the single keys. With a
// patch size of 50 and a size key of 30 the stroke gets 30. All of it happens on the copy b, so
// state.brush stays as it was.
std::expected<BrushSettings, EngineError> resolve_brush(Session& s, const StrokeKeys& keys, std::string_view id) {
  BrushToolState& state = brush_state(s);
  BrushSettings b = state.brush;
  // A "preset" that is no text names no preset: refused, never read as left out.
  if (!keys.preset.is_null() && !keys.preset.is_string())
    return std::unexpected(EngineError::invalid_params(
        id, "no brush preset named " + json::write_compact(keys.preset) + " (a preset is named by a string)"));
  if (const std::string* name = keys.preset.if_string()) {
    const brush::BrushPreset* preset = paint::presets::find(state.brush_presets, *name);
    if (preset == nullptr) return std::unexpected(EngineError::invalid_params(id, "no brush preset named `" + *name + "`"));
    b = BrushSettings::picked_over(preset->brush, state.brush);
  }
  // "brush" is a partial brush: a given value that is no object is refused, never read as
  // the current brush (null reads as left out).
  if (!keys.brush.is_null() && !keys.brush.is_object())
    return std::unexpected(EngineError::invalid_params(id, commands::invalid_type_text("brush", keys.brush, "a map")));
  if (keys.brush.is_object()) {
    auto merged = merge_brush(b, keys.brush, id);
    if (!merged) return std::unexpected(std::move(merged.error()));
    b = std::move(*merged);
  }
  if (auto loaded = load_brush_tips(s, b); !loaded)
    return std::unexpected(EngineError::invalid_params(id, loaded.error()));
  auto take = [](const std::optional<double>& v, auto apply) {
    if (v) apply(static_cast<float>(*v));
  };
  // std::fmax/std::clamp on a NaN cannot arise: JSON numbers are finite, and a double
  // beyond the float range narrows to an infinity, which the size check refuses.
  take(keys.size, [&](float v) { b.size = std::fmax(v, 0.5f); });
  // The single keys are clamped where the same number in the "brush" patch is not: a hardness key
  // of 2 becomes 1, while a patch hardness of 2 stays and is refused by validate_brush unless the
  // key replaces it. Size is raised to at least 0.5 but has no upper clamp, so 6000 is refused as
  // well.
  take(keys.hardness, [&](float v) { b.hardness = std::clamp(v, 0.0f, 1.0f); });
  take(keys.opacity, [&](float v) { b.opacity = std::clamp(v, 0.0f, 1.0f); });
  take(keys.flow, [&](float v) { b.flow = std::clamp(v, 0.0f, 1.0f); });
  take(keys.spacing, [&](float v) { b.spacing = std::clamp(v, 0.01f, 10.0f); });
  take(keys.smoothing, [&](float v) { b.smoothing.amount = std::clamp(v, 0.0f, 1.0f); });
  // Colour, background, erase and seed are set unconditionally, so values for them in the preset
  // or the patch do not reach the stroke. Without a usable colour key the session's foreground is
  // taken.
  b.color = color(given_value(keys.color), s.tool.foreground);
  b.background = s.tool.background;
  b.erase = keys.erase.value_or(false);
  b.seed = keys.seed ? *keys.seed : seed_of_points(given_value(keys.points));
  // Comes last so that it judges the sum of all layers, including numbers already present in the
  // current brush or preset.
  if (auto ok = validate_brush(b, id); !ok) return std::unexpected(std::move(ok.error()));
  return b;
}

std::expected<void, EngineError> validate_brush(const BrushSettings& b, std::string_view id) {
  auto refuse = [&](std::string message) { return std::unexpected(EngineError::invalid_params(id, message)); };
  // These checks run before the tables to give their own wording. They look only at the upper side
  // of the sizes; a size of -1 passes here and is caught by the lower bound of 0.5 below.
  if (!(std::isfinite(b.size) && b.size <= 5000.0f)) return refuse("brush size must be finite and at most 5000 px");
  if (b.dual_brush.enabled && !(std::isfinite(b.dual_brush.size) && b.dual_brush.size <= 5000.0f))
    return refuse("dual brush size must be finite and at most 5000 px");
  if (b.scattering.enabled && !in_range_0_10(b.scattering.scatter.jitter))
    return refuse("scatter amount " + shortest(b.scattering.scatter.jitter) +
                  " is out of range: it must be between 0 and 10 (1000 %)");
  if (b.dual_brush.enabled && !in_range_0_10(b.dual_brush.scatter))
    return refuse("dual brush scatter amount " + shortest(b.dual_brush.scatter) +
                  " is out of range: it must be between 0 and 10 (1000 %)");
  // Every other number a stroke reads, bounded on both sides: a brush of size -1, hardness
  // 2 or spacing -1 would otherwise be kept and paint nothing (or garbage). The ranges are
  // those the brush rows edit; a section's numbers are checked only while it is on, as
  // above. The comparisons are written so that a NaN fails them.
  struct Bound {
    std::string_view key;
    double value;
    // Compared as the 32-bit floats the brush holds, so that 0.01 itself is within 0.01..10.
    float lo, hi;
    bool whole = false;  // a count, shown without a fraction
  };
  const brush::ShapeDynamics& sd = b.shape_dynamics;
  const brush::Scattering& sc = b.scattering;
  const brush::Texture& tx = b.texture;
  const brush::DualBrush& du = b.dual_brush;
  const brush::ColorDynamics& cd = b.color_dynamics;
  const brush::Transfer& tr = b.transfer;
  const brush::Pose& po = b.pose;
  // Checked for every brush, whatever sections are on. The spacing limit shows why bounds are
  // floats: the float nearest 0.01 is about 0.0099999998, which a double limit of 0.01 would
  // refuse.
  const Bound always[] = {
      {"size", b.size, 0.5, 5000},
      {"hardness", b.hardness, 0, 1},
      {"spacing", b.spacing, 0.01, 10},
      {"opacity", b.opacity, 0, 1},
      {"flow", b.flow, 0, 1},
      {"angle", b.angle, -360, 360},
      {"roundness", b.roundness, 0, 1},
      {"smoothing.amount", b.smoothing.amount, 0, 1},
      {"mixer.wet", b.mixer.wet, 0, 1},
      {"mixer.load", b.mixer.load, 0, 1},
      {"mixer.mix", b.mixer.mix, 0, 1},
      {"mixer.flow", b.mixer.flow, 0, 1},
  };
  const Bound build_up[] = {{"buildUpRate", b.build_up_rate, 1, 200}};
  const Bound shape[] = {
      {"shapeDynamics.size.jitter", sd.size.jitter, 0, 1},
      {"shapeDynamics.size.minimum", sd.size.minimum, 0, 1},
      {"shapeDynamics.tiltScale", sd.tilt_scale, 0, 2},
      {"shapeDynamics.angle.jitter", sd.angle.jitter, 0, 1},
      {"shapeDynamics.angle.minimum", sd.angle.minimum, 0, 1},
      {"shapeDynamics.roundness.jitter", sd.roundness.jitter, 0, 1},
      {"shapeDynamics.roundness.minimum", sd.roundness.minimum, 0, 1},
  };
  // The scatter jitter is missing from this table because its 0 to 10 range was checked above; the
  // same holds for the scatter of the dual brush.
  const Bound scatter[] = {
      {"scattering.scatter.minimum", sc.scatter.minimum, 0, 1},
      {"scattering.count", static_cast<double>(sc.count), 1, 16, true},
      {"scattering.countJitter.jitter", sc.count_jitter.jitter, 0, 1},
      {"scattering.countJitter.minimum", sc.count_jitter.minimum, 0, 1},
  };
  const Bound texture[] = {
      {"texture.scale", tx.scale, 0, 10},
      {"texture.brightness", tx.brightness, -1, 1},
      {"texture.contrast", tx.contrast, -1, 1},
      {"texture.depth", tx.depth, 0, 1},
      {"texture.depthJitter.jitter", tx.depth_jitter.jitter, 0, 1},
      {"texture.depthJitter.minimum", tx.depth_jitter.minimum, 0, 1},
  };
  const Bound dual[] = {
      {"dualBrush.size", du.size, 0.5, 5000},
      {"dualBrush.hardness", du.hardness, 0, 1},
      {"dualBrush.roundness", du.roundness, 0, 1},
      {"dualBrush.angle", du.angle, -360, 360},
      {"dualBrush.spacing", du.spacing, 0.01, 10},
      {"dualBrush.count", static_cast<double>(du.count), 1, 16, true},
  };
  const Bound colour[] = {
      {"colorDynamics.fgBg.jitter", cd.fg_bg.jitter, 0, 1},
      {"colorDynamics.fgBg.minimum", cd.fg_bg.minimum, 0, 1},
      {"colorDynamics.hueJitter", cd.hue_jitter, 0, 1},
      {"colorDynamics.saturationJitter", cd.saturation_jitter, 0, 1},
      {"colorDynamics.brightnessJitter", cd.brightness_jitter, 0, 1},
      {"colorDynamics.purity", cd.purity, -1, 1},
  };
  const Bound transfer[] = {
      {"transfer.opacity.jitter", tr.opacity.jitter, 0, 1},   {"transfer.opacity.minimum", tr.opacity.minimum, 0, 1},
      {"transfer.flow.jitter", tr.flow.jitter, 0, 1},         {"transfer.flow.minimum", tr.flow.minimum, 0, 1},
      {"transfer.wetness.jitter", tr.wetness.jitter, 0, 1},   {"transfer.wetness.minimum", tr.wetness.minimum, 0, 1},
      {"transfer.mix.jitter", tr.mix.jitter, 0, 1},           {"transfer.mix.minimum", tr.mix.minimum, 0, 1},
  };
  const Bound pose[] = {
      {"pose.tiltX", po.tilt_x, -90, 90},
      {"pose.tiltY", po.tilt_y, -90, 90},
      {"pose.rotation", po.rotation, -360, 360},
      {"pose.pressure", po.pressure, 0, 1},
  };
  // Pairs each table with the switch that turns its section on; a new table has no effect until it
  // is listed here. The spans view the local arrays above, and their order decides which of
  // several bad numbers is reported.
  const std::pair<bool, std::span<const Bound>> groups[] = {
      {true, always},        {b.build_up, build_up}, {sd.enabled, shape}, {sc.enabled, scatter},
      {tx.enabled, texture}, {du.enabled, dual},     {cd.enabled, colour}, {tr.enabled, transfer},
      {po.enabled, pose},
  };
  for (const auto& [on, bounds] : groups) {
    if (!on) continue;
    // The first number out of bounds ends the check. With scattering on and a count of 20 the text
    // reads: `scattering.count` 20 is out of range: it must be between 1 and 16.
    for (const Bound& f : bounds)
      if (!(f.value >= double(f.lo) && f.value <= double(f.hi)))
        return refuse("`" + std::string(f.key) + "` " +
                      (f.whole ? std::to_string(static_cast<std::uint64_t>(f.value)) : shortest(static_cast<float>(f.value))) +
                      " is out of range: it must be between " + bound_text(f.lo) + " and " + bound_text(f.hi));
  }
  return {};
}

BrushSettings with_blend_mode(BrushSettings b, const std::string* mode) {
  // Erasing overrides any requested mode, including one the brush already carries.
  if (b.erase) {
    b.mode = BlendMode::Normal;
    return b;
  }
  // An unknown mode name is not an error; the brush keeps the mode it had.
  if (mode != nullptr)
    if (auto found = commands::blend_from_str(*mode)) b.mode = *found;
  return b;
}

// Params that cannot be read count as naming no mode, so this overload reports no error of its
// own.
BrushSettings with_blend_mode(BrushSettings b, const json::Value& params) {
  auto read = commands::read_params<StrokeParams>(params, {});
  return with_blend_mode(std::move(b), read && read->mode.taken ? &read->mode.value : nullptr);
}

std::expected<LayerId, EngineError> layer_id(const Session& s, const json::Value& params) {
  // Strict: a "layer" that is no layer id names no layer, never the active one.
  auto read = commands::read_params<commands::LayerParams>(params, commands::running_id(s), true);
  if (!read) return std::unexpected(std::move(read.error()));
  return commands::layer_or_active(s, read->layer);
}

// This form answers under the id of brush.defineFromSelection; any other command must use the
// two-argument form to be named correctly in its error.
EngineError bad(std::string_view message) { return EngineError::invalid_params("brush.defineFromSelection", message); }
EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// ---- The current brush -------------------------------------------------------------------

void merge(json::Value& target, const json::Value& patch) {
  // Objects are merged member by member and recursively; as soon as either side is no object, the
  // patch replaces the target whole. Arrays are therefore replaced, not joined.
  json::Object* t = target.if_object();
  const json::Object* p = patch.if_object();
  if (t == nullptr || p == nullptr) {
    target = patch;
    return;
  }
  // Two objects with one member each and different names are taken as one alternative swapped for
  // another. Patching {"a":1} with {"b":2} gives {"b":2}; a plain merge would leave both members
  // side by side.
  if (t->size() == 1 && p->size() == 1 && t->begin()->first != p->begin()->first) {
    *t = *p;
    return;
  }
  // Members absent from the patch stay. A null in the patch is stored as null and does not remove
  // the member.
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
  // The merge goes through JSON: brush to value, patch applied, value read back. Tips and patterns
  // the patch does not touch are moved out first, so their pixels need not make that round trip.
  BrushSettings copy = base;
  SetAside aside;
  // With a patch that is no object nothing is set aside, because merge then replaces the whole
  // brush value.
  if (const json::Object* members = patch.if_object()) {
    if (!members->contains("tip")) aside.tip = std::exchange(copy.tip, brush::TipShape{});
    if (leaves(*members, "dualBrush", "tip")) aside.dual_tip = std::exchange(copy.dual_brush.tip, brush::TipShape{});
    if (leaves(*members, "texture", "pattern"))
      aside.pattern = std::exchange(copy.texture.pattern, brush::Pattern{});
  }
  json::Value merged = brush::to_value(copy);
  merge(merged, patch);
  auto read = brush::read_value(merged);
  if (!read) return std::unexpected(EngineError::invalid_params(command, "invalid brush: " + read.error().message()));
  // Must follow the read: until here the result holds default placeholders for the parts set
  // aside, and returning it without this step would lose the real tips and pattern.
  aside.restore(*read);
  return std::move(*read);
}

json::Value brush_json(const BrushSettings& b) { return brush::to_value(b); }

// Dropped parts are replaced by default ones instead of being removed, so two brushes written with
// the same flags agree in those parts and diff finds nothing there. With no flag set the copy is
// saved.
json::Value light_json(const BrushSettings& b, bool drop_tip, bool drop_dual_tip, bool drop_pattern) {
  if (!drop_tip && !drop_dual_tip && !drop_pattern) return brush::to_value(b);
  BrushSettings copy = b;
  if (drop_tip) copy.tip = brush::TipShape{};
  if (drop_dual_tip) copy.dual_brush.tip = brush::TipShape{};
  if (drop_pattern) copy.texture.pattern = brush::Pattern{};
  return brush::to_value(copy);
}

// Returns what merge needs to turn a into b, or nothing when no change is found. For
// {"x":1,"y":{"z":2}} against {"x":1,"y":{"z":3}} the result is {"y":{"z":3}}.
std::optional<json::Value> diff(const json::Value& a, const json::Value& b) {
  const json::Object* oa = a.if_object();
  const json::Object* ob = b.if_object();
  if (oa != nullptr && ob != nullptr) {
    json::Object r;
    // Only the members of b are walked, so one that exists in a alone leaves no trace in the
    // result; a patch has no way to express a removal.
    for (const auto& [name, value] : *ob) {
      const auto it = oa->find(name);
      if (it == oa->end()) {
        // For {"a":1} against {"b":2} this yields {"b":2}, which the single-member rule in merge
        // then applies as a replacement.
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
  // Equality is tested on the structs before any JSON is written, so unchanged pixels are not
  // serialised. A part that differs stays in both values and shows up in the patch.
  const bool tips = old_brush.tip == new_brush.tip;
  const bool dual = old_brush.dual_brush.tip == new_brush.dual_brush.tip;
  const bool pattern = old_brush.texture.pattern == new_brush.texture.pattern;
  auto d = diff(light_json(old_brush, tips, dual, pattern), light_json(new_brush, tips, dual, pattern));
  // Equal brushes give an empty object, which merges as no change, and not a null, which would
  // replace the brush.
  return d ? std::move(*d) : json::Value(json::Object{});
}

std::expected<json::Value, EngineError> set_brush(Session& s, const json::Value& params) {
  auto read = commands::read_params<SetBrushParams>(params, kSetBrush);
  if (!read) return std::unexpected(std::move(read.error()));
  const SetBrushParams& p = *read;
  BrushToolState& state = brush_state(s);
  BrushSettings working = state.brush;
  // Remembers what to do with picked_preset. The change waits until the merged brush has been
  // validated, so a refused number leaves the picked preset as it was.
  enum class Pick { Keep, Set, Clear } pick = Pick::Keep;
  std::string picked;
  // A "preset" that is no text names no preset: refused, never read as left out.
  if (p.preset.given && !p.preset.value.is_null() && !p.preset.value.is_string())
    return std::unexpected(EngineError::invalid_params(
        kSetBrush, "no brush preset named " + json::write_compact(p.preset.value) + " (a preset is named by a string)"));
  if (const std::string* name = p.preset.value.if_string()) {
    const brush::BrushPreset* preset = paint::presets::find(state.brush_presets, *name);
    if (preset == nullptr)
      return std::unexpected(EngineError::invalid_params(kSetBrush, "no brush preset named `" + *name + "`"));
    working = BrushSettings::picked_over(preset->brush, state.brush);
    pick = Pick::Set;
    picked = *name;
  }
  // Runs after the preset, so when both are given the reset wins: the brush starts from the
  // defaults and no preset stays picked.
  if (p.reset.value == true) {
    working = BrushSettings{};
    pick = Pick::Clear;
  }
  // The members besides the named keys are the brush patch.
  json::Value rest = params;
  // The control keys must go, or they would be merged into the brush as if they were its members.
  // With {"preset":"x","size":20} only {"size":20} is left as the patch.
  if (json::Object* r = rest.if_object()) {
    r->erase("preset");
    r->erase("reset");
    r->erase("coalesce");
    r->erase("brush");
  }
  // Merged before the loose members, so those win: {"brush":{"size":40},"size":20} ends at 20. It
  // is validated on its own, so a bad number in it is refused even where a loose member would have
  // replaced it.
  if (p.brush.given) {
    auto merged = merge_brush(working, p.brush.value, kSetBrush);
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
  // Swaps the new brush in and keeps the old one, which may become the starting point of a
  // coalesced run below.
  BrushSettings previous = std::exchange(state.brush, std::move(working));
  if (const std::string* k = p.coalesce.if_string(); k != nullptr && !p.preset.given && !p.reset.given) {
    bool run_goes_on = false;
    // A run continues only if the remembered key matches and the last journal entry is also a Set
    // Brush with that key; any other entry in between starts a new run.
    if (state.brush_coalesce && state.brush_coalesce->first == *k && !s.journal.empty()) {
      const JournalEntry& last = s.journal.back();
      run_goes_on = last.id == kSetBrush && coalesce_key(last.params) == *k;
    }
    // The stored brush is the one from before the first step and is left alone while the run
    // lasts. Going from size 20 to 25 to 30 under one key keeps the brush of size 20.
    if (!run_goes_on) state.brush_coalesce.emplace(*k, std::move(previous));
  } else {
    // A call without a text key, or with a preset or reset, ends the run, so the next keyed call
    // starts from its own previous brush.
    state.brush_coalesce.reset();
  }
  return brush_json(state.brush);
}

std::optional<std::string> coalesce_key(const json::Value& params) {
  // Also applied to params from the journal. Unreadable params and a key that is no string both
  // give nothing, which compares unequal to any key.
  auto read = commands::read_params<SetBrushParams>(params, kSetBrush);
  const std::string* k = read ? read->coalesce.if_string() : nullptr;
  return k != nullptr ? std::optional<std::string>(*k) : std::nullopt;
}

namespace {

// Takes a mutable session even though it only reads, because brush_state may have to create the
// state first.
std::expected<json::Value, EngineError> get_brush(Session& s, const commands::NoParams&) {
  return brush_json(brush_state(s).brush);
}

std::expected<json::Value, EngineError> run_set_brush(Session& s, const json::Value& params) {
  return set_brush(s, params);
}

}  // namespace

std::vector<CommandSpec> specs() {
  // The command list is joined from the special commands, brush.get, the preset commands and Set
  // Brush, in that order.
  std::vector<CommandSpec> out = special_specs();
  out.push_back(
      commands::command<commands::NoParams, get_brush>("brush.get", "Get Brush", {}, always, std::nullopt, false));
  std::ranges::move(preset_specs(), std::back_inserter(out));
  // Set Brush takes its parameters as JSON: besides its record's keys, they are the brush patch.
  out.push_back(commands::with_schema<SetBrushParams>(
      CommandSpec{kSetBrush, "Set Brush", {}, {}, always, run_set_brush, std::nullopt, true, nullptr,
                  kNoJobConflict | kTypedParams}));
  return out;
}

}  // namespace brush_cmds
}  // namespace brevanto
