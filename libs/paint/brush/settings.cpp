/*
 * Reads and writes brush and preset records as JSON, and merges a picked preset into the brush in
 * use. One field list per record serves both directions, so keys and their order are stated once.
 * Text goes through parse_text, then the same deserialize that reads parsed values; a failed text
 * is read a second time in its own key order to find the failure it meets first. The two store
 * functions check for non-finite floats, write, and read the result back before handing it out.
 */
#include "paint/brush/settings.hpp"

#include "base/fields.hpp"
#include "color/blend_names.hpp"
#include "format/finite.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/brush/preset.hpp"

namespace brevanto::brush {

namespace {

// The second spellings of two fields, read into the camelCase field.
struct BrushAlias {
  std::string_view alias;
  std::string_view key;
  // A pointer to a bool member, so a field of another type cannot be given a second spelling
  // through this table as it stands.
  bool BrushSettings::*field;
};
// Used by deserialize to fill the field and by parse_text to reword errors, so a new row takes
// effect in both.
constexpr BrushAlias kBrushAliases[] = {
    {"pressure_size", "pressureSize", &BrushSettings::pressure_size},
    {"pressure_opacity", "pressureOpacity", &BrushSettings::pressure_opacity},
};

// Returning true leaves the key out. Nothing is lost, since a missing `square` reads as its
// default, false.
bool brush_flag_left_out(bool v) { return !v; }

// Repeated keys are refused, as a text reader that reads key by key meets them.
json::ParseOptions brush_parse_options() {
  // read_text passes these same options to the calls that go over the text again, so that each
  // pass accepts and refuses the same things.
  json::ParseOptions po;
  po.duplicate_keys = json::DuplicateKeys::Refuse;
  return po;
}

// The message of a brush or preset list that cannot be stored.
record::Error not_storable(const finite::CheckError& e) {
  return record::custom("`" + e.text() + "` is NaN or infinite, which a stored brush cannot hold");
}

// Builds a new error from the message alone. The failed one may point into a value that is local
// to the caller and gone once it returns.
record::Error not_read_back(const record::Error& e) {
  return record::custom("the brush would not read back (" + e.msg + "), so it is not stored");
}

}  // namespace

// The order of these lines is part of the stored form, because an array is read by position. A
// field inserted in the middle would shift the elements after it; one added at the end defaults in
// older arrays.
template <class Self, class V>
void BrushSettings::fields(Self& self, V& v) {
  v.opt("size", self.size);
  v.opt("hardness", self.hardness);
  v.opt("spacing", self.spacing);
  v.opt("spacingEnabled", self.spacing_enabled);
  v.opt("opacity", self.opacity);
  v.opt("flow", self.flow);
  v.opt("pressureSize", self.pressure_size);
  v.opt("pressureOpacity", self.pressure_opacity);
  v.opt("color", self.color);
  v.opt("background", self.background);
  v.opt("erase", self.erase);
  v.opt("mode", self.mode);
  v.opt("tip", self.tip);
  v.opt("angle", self.angle);
  v.opt("roundness", self.roundness);
  v.opt("flipX", self.flip_x);
  v.opt("flipY", self.flip_y);
  v.opt("aliased", self.aliased);
  v.omit_if("square", self.square, brush_flag_left_out);
  v.opt("shapeDynamics", self.shape_dynamics);
  v.opt("scattering", self.scattering);
  v.opt("texture", self.texture);
  v.opt("dualBrush", self.dual_brush);
  v.opt("colorDynamics", self.color_dynamics);
  v.opt("transfer", self.transfer);
  v.opt("pose", self.pose);
  v.opt("noise", self.noise);
  v.opt("wetEdges", self.wet_edges);
  v.opt("buildUp", self.build_up);
  v.opt("buildUpRate", self.build_up_rate);
  v.opt("smoothing", self.smoothing);
  v.opt("protectTexture", self.protect_texture);
  v.opt("locks", self.locks);
  v.opt("mixer", self.mixer);
  v.opt("seed", self.seed);
}

void BrushSettings::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<BrushSettings> BrushSettings::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  // Null for the array form, which has positions instead of keys and therefore no second
  // spellings.
  const json::Object* obj = v.if_object();
  // Looks at presence alone and runs before any field is read: {"pressure_size": true,
  // "pressureSize": true} is refused although the values agree, and ahead of a bad value
  // elsewhere.
  if (obj)
    for (const BrushAlias& a : kBrushAliases)
      if (obj->contains(a.alias) && obj->contains(a.key)) {
        record::Error e = record::duplicate_field(a.key);
        // Points into v, so the error can be placed only while v is alive.
        e.at = v.find(a.alias);
        return std::unexpected(std::move(e));
      }
  // To this reader an alias is an unknown key and is skipped, which leaves its field at the
  // default until the loop below.
  auto r = record::read_fields<BrushSettings>(v, "BrushSettings", o,
                                              record::StructReader::Order::InKeyOrder);
  if (!r || !obj) return r;
  // Fills in the aliases afterwards: {"pressure_size": false} leaves the reader above with true
  // and becomes false here. The check at the top ensures this cannot overwrite a value given under
  // the camelCase key.
  for (const BrushAlias& a : kBrushAliases)
    if (const json::Value* f = v.find(a.alias))
      if (auto st = record::read(*f, (*r).*(a.field), o); !st)
        return std::unexpected(std::move(st.error()));
  return r;
}

BrushSettings BrushSettings::with_protected_texture(BrushSettings preset,
                                                    const BrushSettings& current) {
  // If either texture is disabled the preset passes through whole, including its own
  // protect_texture.
  if (current.protect_texture && current.texture.enabled && preset.texture.enabled) {
    // Just the pattern and scale are carried over; the other texture settings remain the preset's.
    preset.texture.pattern = current.texture.pattern;
    preset.texture.scale = current.texture.scale;
    preset.protect_texture = true;
  }
  return preset;
}

// The texture protection comes first so that locks have the last word: a texture lock replaces the
// whole section, not just pattern and scale. Parts without a line here, such as size, color, mixer
// and seed, come from the preset.
BrushSettings BrushSettings::picked_over(BrushSettings preset, const BrushSettings& current) {
  BrushSettings r = with_protected_texture(std::move(preset), current);
  const SectionLocks& lock = current.locks;
  if (lock.shape_dynamics) r.shape_dynamics = current.shape_dynamics;
  if (lock.scattering) r.scattering = current.scattering;
  if (lock.texture) r.texture = current.texture;
  if (lock.dual_brush) r.dual_brush = current.dual_brush;
  if (lock.color_dynamics) r.color_dynamics = current.color_dynamics;
  if (lock.transfer) r.transfer = current.transfer;
  if (lock.pose) r.pose = current.pose;
  if (lock.noise) r.noise = current.noise;
  if (lock.wet_edges) r.wet_edges = current.wet_edges;
  // One lock covers both the switch and its rate, so a rate is not paired with the other brush's
  // switch.
  if (lock.build_up) {
    r.build_up = current.build_up;
    r.build_up_rate = current.build_up_rate;
  }
  if (lock.protect_texture) r.protect_texture = current.protect_texture;
  // The smoothing stays with the hand, whatever its lock says.
  r.smoothing = current.smoothing;
  // Taken from the current brush so that a lock still holds at the next pick.
  r.locks = current.locks;
  return r;
}

// The parser reports a repeated key as spelled in the text, so "pressure_size" given twice is
// reworded to name `pressureSize`. The match is on the complete message, which is why both sides
// are built with duplicate_field.
record::Result<json::Value> parse_text(std::string_view text) {
  auto v = json::parse(text, brush_parse_options());
  if (!v) {
    // Both spellings of a field are named by the camelCase key.
    for (const BrushAlias& a : kBrushAliases)
      if (v.error().msg == record::duplicate_field(a.alias).msg)
        v.error().msg = record::duplicate_field(a.key).msg;
    return std::unexpected(std::move(v.error()));
  }
  return v;
}

record::Result<BrushSettings> read_text(std::string_view text) {
  auto v = parse_text(text);
  if (!v) return std::unexpected(std::move(v.error()));
  record::ReadOptions o;
  o.from_text = true;
  auto b = BrushSettings::deserialize(*v, o);
  // The key order is worked out only after a failure, so a good text is read once.
  if (b) return b;
  // A text is read in its own key order: of several failures, the one it meets first.
  const auto order = json::KeyOrder::of(text, *v, brush_parse_options());
  // Without a key order the error of the first pass stands.
  if (order) {
    o.key_order = &*order;
    b = BrushSettings::deserialize(*v, o);
    if (b) return b;
  }
  // The error may point into *v, so it is turned into a line and column here, while both v and the
  // text exist.
  return std::unexpected(record::locate_in_text(std::move(b.error()), text, *v,
                                                brush_parse_options()));
}

void fuzz_read(std::span<const std::uint8_t> bytes) {
  // Views the bytes in place; they need no terminator and may be any bytes at all.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  (void)read_text(text);
  if (auto v = parse_text(text)) (void)read_preset_list(*v);
}

record::Result<BrushSettings> read_value(const json::Value& v) {
  return BrushSettings::deserialize(v, {});
}

std::string to_text(const BrushSettings& b) { return record::to_text(b); }
json::Value to_value(const BrushSettings& b) { return record::to_value(b); }

record::Result<std::string> store_text(const BrushSettings& b) {
  // Comes before writing because a NaN would be written as null, and the read-back would then
  // complain of a null instead of naming the field.
  if (auto st = finite::check(b); !st) return std::unexpected(not_storable(st.error()));
  std::string text = to_text(b);
  // A tile built in memory against its invariant (no samples, or not width × height of
  // them) would be written all the same; what is stored must read back.
  if (auto back = read_text(text); !back) return std::unexpected(not_read_back(back.error()));
  return text;
}

// ---- Presets -----------------------------------------------------------------------------------

template <class Self, class V>
void BrushPreset::fields(Self& self, V& v) {
  // Name and brush are required; the three fields given through opt may be missing.
  v("name", self.name);
  v("brush", self.brush);
  v.opt("builtin", self.builtin);
  v.opt("group", self.group);
  v.opt("folder", self.folder);
}

void BrushPreset::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<BrushPreset> BrushPreset::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  // Must equal the number of lines in fields() above and the 5 in the message below.
  constexpr std::size_t kPresetFields = 5;
  // Judged before any element is read, so an array of six is refused for its length even if its
  // first element is also wrong.
  if (const json::Array* a = v.if_array(); a && a->size() > kPresetFields) {
    record::Error e = record::invalid_length(a->size(), "struct BrushPreset with 5 elements");
    e.at = &v;
    return std::unexpected(std::move(e));
  }
  return record::read_fields<BrushPreset>(v, "BrushPreset", o,
                                          record::StructReader::Order::InKeyOrder);
}

record::Result<std::vector<BrushPreset>> read_preset_list(const json::Value& v) {
  return record::read_value<std::vector<BrushPreset>>(v);
}

// Goes over the presets twice, first into a sink that only looks for non-finite floats, then into
// one that builds the value. One bad preset refuses the whole list.
record::Result<json::Value> store_preset_list(std::span<const BrushPreset> presets) {
  finite::Check check;
  check.begin_array();
  for (const BrushPreset& p : presets) record::write(check, p);
  check.end_array();
  if (auto st = check.result(); !st) return std::unexpected(not_storable(st.error()));
  ValueSink s;
  s.begin_array();
  for (const BrushPreset& p : presets) record::write(s, p);
  s.end_array();
  json::Value list = s.take();
  // Catches what the finite check cannot, such as a tile whose sample count does not match its
  // size.
  if (auto back = read_preset_list(list); !back) return std::unexpected(not_read_back(back.error()));
  return list;
}

}  // namespace brevanto::brush
