/*
 * Turns the brush sections and the mixer settings into their stored form and back, and compares
 * the types that hold tiles. A record has one fields list naming its keys, and both its serialize
 * and its deserialize run through that list, so writing and reading cannot drift apart. TipShape
 * and Pattern are variants and use an alternatives list in the same way, with an extra step for
 * stored tiles that carry their pixels. The lists are templates defined here, so the code that
 * instantiates them has to stay here as well.
 */
#include "paint/brush/sections.hpp"

#include "base/fields.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/brush/mixer.hpp"

namespace brevanto::brush {

namespace {

// Every brush record reports the failure its input meets first, then a missing field.
constexpr auto kSectionOrder = record::StructReader::Order::InKeyOrder;

// Equal tiles: the same width, height and samples; an unset tile equals only an unset one.
bool same_tile(const tile::SharedTile& a, const tile::SharedTile& b) {
  // Past this line both tiles are set, so the dereferences below are valid.
  if (!a || !b) return !a && !b;
  // Comparing the handles first avoids going through the samples when both sides share one tile.
  return a == b || *a == *b;
}

// The attached full tile is left out, so a brush stays equal to itself after the store has
// attached the pixels.
bool same_stored(const tile::StoredTile& a, const tile::StoredTile& b) {
  return a.key == b.key && a.width == b.width && a.height == b.height;
}

}  // namespace

// ---- Pen controls and dynamics ---------------------------------------------------------------

template <class Self, class V>
void Dynamic::fields(Self& self, V& v) {
  v.opt("jitter", self.jitter);
  v.opt("control", self.control);
  v.opt("fadeSteps", self.fade_steps);
  v.opt("minimum", self.minimum);
}
void Dynamic::serialize(Sink& s) const { record::write_fields(s, *this); }
// The string is the record name that error messages show, and kSectionOrder settles which of
// several failures is reported.
record::Result<Dynamic> Dynamic::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Dynamic>(v, "Dynamic", o, kSectionOrder);
}

// The Dynamic members are records in their own right and may use either form inside this one:
// [true, [0.5]] enables the section and sets the size jitter to 0.5.
template <class Self, class V>
void ShapeDynamics::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("size", self.size);
  v.opt("tiltScale", self.tilt_scale);
  v.opt("angle", self.angle);
  v.opt("roundness", self.roundness);
  v.opt("flipXJitter", self.flip_x_jitter);
  v.opt("flipYJitter", self.flip_y_jitter);
  v.opt("brushProjection", self.brush_projection);
}
void ShapeDynamics::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<ShapeDynamics> ShapeDynamics::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  return record::read_fields<ShapeDynamics>(v, "ShapeDynamics", o, kSectionOrder);
}

// count passes through as stored, 0 included, so code that uses it has to apply its own range.
template <class Self, class V>
void Scattering::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("scatter", self.scatter);
  v.opt("bothAxes", self.both_axes);
  v.opt("count", self.count);
  v.opt("countJitter", self.count_jitter);
}
void Scattering::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Scattering> Scattering::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<Scattering>(v, "Scattering", o, kSectionOrder);
}

// Only fgBg is a full Dynamic; the other jitters are plain numbers, as in {"fgBg": {"jitter":
// 0.3}, "hueJitter": 0.3}. Because per_tip starts as true, an absent "perTip" reads as true while
// an absent "enabled" reads as false.
template <class Self, class V>
void ColorDynamics::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("perTip", self.per_tip);
  v.opt("fgBg", self.fg_bg);
  v.opt("hueJitter", self.hue_jitter);
  v.opt("saturationJitter", self.saturation_jitter);
  v.opt("brightnessJitter", self.brightness_jitter);
  v.opt("purity", self.purity);
}
void ColorDynamics::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<ColorDynamics> ColorDynamics::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  return record::read_fields<ColorDynamics>(v, "ColorDynamics", o, kSectionOrder);
}

// The four dynamics have the same type, so swapping two lines would still compile but would
// exchange their values in data stored as arrays.
template <class Self, class V>
void Transfer::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("opacity", self.opacity);
  v.opt("flow", self.flow);
  v.opt("wetness", self.wetness);
  v.opt("mix", self.mix);
}
void Transfer::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Transfer> Transfer::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return record::read_fields<Transfer>(v, "Transfer", o, kSectionOrder);
}

// ---- Tip shape and pose ------------------------------------------------------------------------

void TipShape::Sampled::serialize(Sink& s) const {
  // An unset tile is written as a default GrayTile, so the payload is present in either case.
  record::write(s, tile ? *tile : tile::GrayTile{});
}
record::Result<TipShape::Sampled> TipShape::Sampled::deserialize(const json::Value& v,
                                                                 const record::ReadOptions& o) {
  Sampled out;
  // read_shared fills out.tile directly; on failure the partly built value is dropped and only the
  // error goes back.
  if (auto st = tile::read_shared(v, out.tile, o); !st) return std::unexpected(st.error());
  return out;
}

// unit gives an alternative that is just a name, newtype one whose payload sits under its name.
// serialize below repeats "sampled" by hand, so the two spellings must stay the same.
template <class V>
void TipShape::alternatives(V& v) {
  v.template unit<Round>("round");
  v.template newtype<Sampled>("sampled");
  v.template newtype<tile::StoredTile>("stored");
}

bool TipShape::operator==(const TipShape& o) const {
  // With equal indexes established, the std::get calls on o below cannot throw.
  if (value.index() != o.value.index()) return false;
  if (const auto* a = std::get_if<Sampled>(&value))
    return same_tile(a->tile, std::get<Sampled>(o.value).tile);
  if (const auto* a = std::get_if<tile::StoredTile>(&value))
    return same_stored(*a, std::get<tile::StoredTile>(o.value));
  // Only Round is left here and it has no data. A further alternative would need its own test
  // above, or two different values of it would compare equal.
  return true;
}

void TipShape::serialize(Sink& s) const {
  // A stored tip whose pixels the store has attached travels with them.
  if (const auto* st = std::get_if<tile::StoredTile>(&value); st && st->full) {
    // The written tip reads back as Sampled, not as a StoredTile, so it does not compare equal to
    // the tip it was written from.
    record::variant(s, "sampled", *st->full);
    return;
  }
  record::write_alternative<TipShape>(s, value);
}
record::Result<TipShape> TipShape::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  auto r = record::read_alternative<TipShape>(v, "TipShape", o);
  if (!r) return std::unexpected(std::move(r.error()));
  return TipShape{std::move(*r)};
}

// The override switches come after the readings: [true, 0, 0, 0, 0.5] stores pressure 0.5 but
// leaves override_pressure false.
template <class Self, class V>
void Pose::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("tiltX", self.tilt_x);
  v.opt("tiltY", self.tilt_y);
  v.opt("rotation", self.rotation);
  v.opt("pressure", self.pressure);
  v.opt("overrideTilt", self.override_tilt);
  v.opt("overrideRotation", self.override_rotation);
  v.opt("overridePressure", self.override_pressure);
}
void Pose::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Pose> Pose::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Pose>(v, "Pose", o, kSectionOrder);
}

// ---- Texture, patterns and dual brush ---------------------------------------------------------

// The procedural body's fields are required; the defaults only make Texture's default.
template <class Self, class V>
void ProceduralPattern::fields(Self& self, V& v) {
  // Calling v directly instead of v.opt makes a key required: {"style": "dots", "size": 64} fails
  // for want of "seed".
  v("style", self.style);
  v("size", self.size);
  v("seed", self.seed);
}

void Pattern::Tile::serialize(Sink& s) const { record::write(s, tile ? *tile : tile::GrayTile{}); }
record::Result<Pattern::Tile> Pattern::Tile::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  Tile out;
  if (auto st = tile::read_shared(v, out.tile, o); !st) return std::unexpected(st.error());
  return out;
}

// Procedural has no serialize of its own; struct_ works from its fields list, while the two
// newtype payloads bring their own reading and writing.
template <class V>
void Pattern::alternatives(V& v) {
  v.template struct_<Procedural>("procedural");
  v.template newtype<Tile>("tile");
  v.template newtype<tile::StoredTile>("stored");
}

bool Pattern::operator==(const Pattern& o) const {
  if (value.index() != o.value.index()) return false;
  if (const auto* a = std::get_if<Procedural>(&value)) return *a == std::get<Procedural>(o.value);
  if (const auto* a = std::get_if<Tile>(&value))
    return same_tile(a->tile, std::get<Tile>(o.value).tile);
  // StoredTile is the only alternative left at this point; with a fourth one added, std::get would
  // throw here.
  return same_stored(std::get<tile::StoredTile>(value), std::get<tile::StoredTile>(o.value));
}

void Pattern::serialize(Sink& s) const {
  // Works as in TipShape::serialize, except that the attached pixels go under "tile", the name
  // Pattern::alternatives uses.
  if (const auto* st = std::get_if<tile::StoredTile>(&value); st && st->full) {
    record::variant(s, "tile", *st->full);
    return;
  }
  record::write_alternative<Pattern>(s, value);
}
record::Result<Pattern> Pattern::deserialize(const json::Value& v, const record::ReadOptions& o) {
  // The procedural body's array form is a form of the text reader only; its messages name
  // the variant "Pattern::Procedural".
  if (const json::Object* obj = v.if_object(); o.from_text && obj && obj->size() == 1 &&
                                               obj->begin()->first == "procedural" &&
                                               obj->begin()->second.is_array()) {
    // Reached only for a single "procedural" key holding an array, so {"procedural": ["dots", 64,
    // 7]} gives style Dots, size 64 and seed 7. Other shapes, and arrays that do not come from
    // text, go on to read_alternative.
    auto p = record::read_fields<Procedural>(obj->begin()->second, "variant Pattern::Procedural", o);
    if (!p) return std::unexpected(std::move(p.error()));
    return Pattern{*p};
  }
  auto r = record::read_alternative<Pattern>(v, "Pattern", o);
  if (!r) return std::unexpected(std::move(r.error()));
  return Pattern{std::move(*r)};
}

// An absent "pattern" takes the default paper pattern, but a procedural one that is present must
// be complete: {"procedural": {"style": "dots"}} is an error and does not borrow the default size.
template <class Self, class V>
void Texture::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("pattern", self.pattern);
  v.opt("invert", self.invert);
  v.opt("scale", self.scale);
  v.opt("brightness", self.brightness);
  v.opt("contrast", self.contrast);
  v.opt("eachTip", self.each_tip);
  v.opt("mode", self.mode);
  v.opt("depth", self.depth);
  v.opt("depthJitter", self.depth_jitter);
}
void Texture::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Texture> Texture::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Texture>(v, "Texture", o, kSectionOrder);
}

// size, roundness, angle and scatter are plain numbers here, not Dynamic records as in
// ShapeDynamics and Scattering. The tip goes through TipShape, so a stored secondary tip with
// attached pixels is also written as sampled.
template <class Self, class V>
void DualBrush::fields(Self& self, V& v) {
  v.opt("enabled", self.enabled);
  v.opt("mode", self.mode);
  v.opt("tip", self.tip);
  v.opt("size", self.size);
  v.opt("hardness", self.hardness);
  v.opt("roundness", self.roundness);
  v.opt("angle", self.angle);
  v.opt("spacing", self.spacing);
  v.opt("scatter", self.scatter);
  v.opt("bothAxes", self.both_axes);
  v.opt("count", self.count);
  v.opt("flip", self.flip);
}
void DualBrush::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<DualBrush> DualBrush::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  return record::read_fields<DualBrush>(v, "DualBrush", o, kSectionOrder);
}

// ---- Section locks and smoothing --------------------------------------------------------------

template <class Self, class V>
void SectionLocks::fields(Self& self, V& v) {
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
  v.opt("smoothing", self.smoothing);
  v.opt("protectTexture", self.protect_texture);
}
void SectionLocks::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<SectionLocks> SectionLocks::deserialize(const json::Value& v,
                                                       const record::ReadOptions& o) {
  return record::read_fields<SectionLocks>(v, "SectionLocks", o, kSectionOrder);
}

// The last three switches start as true, so {} and [0.4] both leave them on; turning one off takes
// an explicit false.
template <class Self, class V>
void Smoothing::fields(Self& self, V& v) {
  v.opt("amount", self.amount);
  v.opt("pulledString", self.pulled_string);
  v.opt("catchUp", self.catch_up);
  v.opt("catchUpOnEnd", self.catch_up_on_end);
  v.opt("adjustForZoom", self.adjust_for_zoom);
}
void Smoothing::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Smoothing> Smoothing::deserialize(const json::Value& v,
                                                 const record::ReadOptions& o) {
  return record::read_fields<Smoothing>(v, "Smoothing", o, kSectionOrder);
}

}  // namespace brevanto::brush

namespace brevanto::mixer {

// The array form may stop early: [0.8, 0.2] sets wet and load and leaves mix at 0.5, flow at 1 and
// sample_all_layers false.
template <class Self, class V>
void MixerSettings::fields(Self& self, V& v) {
  v.opt("wet", self.wet);
  v.opt("load", self.load);
  v.opt("mix", self.mix);
  v.opt("flow", self.flow);
  v.opt("sampleAllLayers", self.sample_all_layers);
}
void MixerSettings::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<MixerSettings> MixerSettings::deserialize(const json::Value& v,
                                                         const record::ReadOptions& o) {
  // The order is spelled out because kSectionOrder is local to the brush namespace; it has the
  // same value.
  return record::read_fields<MixerSettings>(v, "MixerSettings", o,
                                            record::StructReader::Order::InKeyOrder);
}

}  // namespace brevanto::mixer
