// The brush settings record: everything that describes one brush. The stroke engine
// paints with it, a preset stores it under a name (brush/preset.hpp), the preferences
// remember one per painting tool, and automation clients and the brush panels read and
// send it as JSON.
//
// Written form: an object of the 35 keys below in declaration order, every key except
// `square`, which is written only when true. Floats are numbers in their shortest 32-bit
// form in text and widened to doubles in a JSON value (whose objects sort their keys); a
// float that is not finite is written as null, which no reader takes back, so whatever
// stores a brush writes it with store_text (below), which refuses one.
//
// Reading, from JSON text or from a parsed value, takes the same documents:
//   - an object: present keys set their fields, missing keys keep the default record's
//     values, unknown keys are skipped; "pressure_size" and "pressure_opacity" are other
//     spellings of pressureSize and pressureOpacity; a field given twice (in a text the
//     same key twice, anywhere also the two spellings of one field) is "duplicate field
//     `pressureSize`" under the camelCase key;
//   - an array of the fields in declaration order, missing trailing elements defaulted;
//     more than 35 is "invalid length 36, expected fewer elements in array" from a value
//     and "trailing characters" from a text;
//   - anything else: "invalid type: integer `5`, expected struct BrushSettings".
// Floats take any JSON number within the 32-bit range; a number beyond it (1e39) is
// refused as "invalid type: floating point `1e39`, expected f32", as null is ("invalid
// type: null, expected f32"), so a brush read is always finite. The seed is a whole
// number up to 18446744073709551615 ("invalid value: integer `-1`, expected u64",
// "invalid type: floating point `1.5`, expected u64"). Nothing is clamped. The first
// failure met ends the reading, and nothing of a failed read is kept. The text reader
// adds the line and column to its errors: where the text itself fails (syntax, a repeated
// key, depth, UTF-8) or where the value starts that the error concerns (the value of the
// wrong type, the surplus element, the record that lacks a field).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/record_fwd.hpp"
#include "color/blend.hpp"
#include "paint/brush/mixer.hpp"
#include "paint/brush/sections.hpp"

namespace brevanto::brush {

struct BrushSettings {
  float size = 20;
  float hardness = 1;
  float spacing = 0.1f;
  bool spacing_enabled = true;  // "spacingEnabled"
  float opacity = 1;
  float flow = 1;
  bool pressure_size = true;      // "pressureSize", also "pressure_size"
  bool pressure_opacity = false;  // "pressureOpacity", also "pressure_opacity"
  std::array<float, 4> color{0, 0, 0, 1};
  std::array<float, 4> background{1, 1, 1, 1};
  bool erase = false;
  BlendMode mode = BlendMode::Normal;
  TipShape tip;
  float angle = 0;
  float roundness = 1;
  bool flip_x = false;  // "flipX"
  bool flip_y = false;  // "flipY"
  bool aliased = false;
  bool square = false;  // written only when true
  ShapeDynamics shape_dynamics;  // "shapeDynamics"
  Scattering scattering;
  Texture texture;
  DualBrush dual_brush;          // "dualBrush"
  ColorDynamics color_dynamics;  // "colorDynamics"
  Transfer transfer;
  Pose pose;
  bool noise = false;
  bool wet_edges = false;  // "wetEdges"
  bool build_up = false;   // "buildUp"
  float build_up_rate = 20;  // "buildUpRate"
  Smoothing smoothing;
  bool protect_texture = false;  // "protectTexture"
  SectionLocks locks;
  mixer::MixerSettings mixer;
  std::uint64_t seed = 0;

  // All 35 fields; floats by value (a NaN is not equal to itself).
  bool operator==(const BrushSettings&) const = default;

  void serialize(Sink& s) const;
  static record::Result<BrushSettings> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // The preset's settings after with_protected_texture, with every part a set lock of the
  // current brush names taken from the current brush (the sections shapeDynamics,
  // scattering, texture, dualBrush, colorDynamics, transfer and pose; the switches noise,
  // wetEdges and protectTexture; buildUp with buildUpRate), the current brush's smoothing
  // whatever its lock, and the current brush's locks.
  static BrushSettings picked_over(BrushSettings preset, const BrushSettings& current);
  // When the current brush protects its texture and both brushes have their textures
  // enabled: the preset's settings with the current texture's pattern and scale and with
  // protectTexture set; otherwise the preset's settings unchanged.
  static BrushSettings with_protected_texture(BrushSettings preset, const BrushSettings& current);
};

// Reads a brush from JSON text (keys repeated in one object refused by the parser).
record::Result<BrushSettings> read_text(std::string_view text);
// Reads a brush from a parsed value.
record::Result<BrushSettings> read_value(const json::Value& v);

// Writing never fails; a non-finite float is written as null.
std::string to_text(const BrushSettings& b);
json::Value to_value(const BrushSettings& b);

// The text to store for a brush: refused when it would not read back, naming the first
// non-finite float ("`size` is NaN or infinite, which a stored brush cannot hold") or, for
// a tile built against its invariant, the reader's error ("the brush would not read back
// (tile data has 0 samples, expected 0×0), so it is not stored").
record::Result<std::string> store_text(const BrushSettings& b);

// The fuzz entry point of the brush readers: the bytes read as a brush and, parsed, as a
// preset list; the results are dropped.
void fuzz_read(std::span<const std::uint8_t> bytes);

// Parses a text as the brush readers do: repeated keys refused, at most 128 levels deep.
record::Result<json::Value> parse_text(std::string_view text);

}  // namespace brevanto::brush
