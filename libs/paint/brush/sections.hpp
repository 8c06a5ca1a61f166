// The sections of a brush and the small types they are made of: pen controls and
// dynamics, the tip shape, mask modes and the stored pen pose, texture patterns and the
// dual brush, section locks and smoothing.
//
// Each is a plain value with its stored form. Records are written as objects with all
// their keys in declaration order and read by the record reader (base/record.hpp): from
// an object (missing keys take the defaults below, unknown keys are skipped, a repeated
// key in a text is refused by the parser) or from the array of the fields in declaration
// order with missing trailing elements defaulted; anything else is "invalid type: ...,
// expected struct Dynamic" (with the record's name). Enumerations are written as their
// names and read from a name or from {"name": null}; enumerations with data (TipShape,
// Pattern) as a name or {"name": payload}. Nothing is clamped or range-checked here: the
// stroke engine applies the ranges when it uses a value.
#pragma once

#include <cstdint>
#include <variant>

#include "base/record_fwd.hpp"
#include "paint/brush/tile.hpp"

namespace brevanto::brush {

// ---- Pen controls and dynamics ---------------------------------------------------------------

// The input that drives a dynamic value (stored names "off", "fade", "penPressure",
// "penTilt", "stylusWheel", "rotation", "initialDirection", "direction").
enum class Control : std::uint8_t {
  Off,
  Fade,
  PenPressure,
  PenTilt,
  StylusWheel,
  Rotation,
  InitialDirection,
  Direction,
};

// One varying value: random jitter, the control that scales it, the fade length (0 acting
// as 1) and the lowest fraction the control and jitter bring it to.
struct Dynamic {
  float jitter = 0;
  Control control = Control::Off;
  std::uint32_t fade_steps = 25;  // "fadeSteps"
  float minimum = 0;

  bool operator==(const Dynamic&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Dynamic> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct ShapeDynamics {
  bool enabled = false;
  Dynamic size;
  float tilt_scale = 0;  // "tiltScale"
  Dynamic angle;
  Dynamic roundness;
  bool flip_x_jitter = false;     // "flipXJitter"
  bool flip_y_jitter = false;     // "flipYJitter"
  bool brush_projection = false;  // "brushProjection"

  bool operator==(const ShapeDynamics&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ShapeDynamics> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Scattering {
  bool enabled = false;
  Dynamic scatter;
  bool both_axes = false;  // "bothAxes"
  std::uint32_t count = 1;
  Dynamic count_jitter;  // "countJitter"

  bool operator==(const Scattering&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Scattering> deserialize(const json::Value& v,
                                                const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct ColorDynamics {
  bool enabled = false;
  bool per_tip = true;  // "perTip"
  Dynamic fg_bg;        // "fgBg"
  float hue_jitter = 0;         // "hueJitter"
  float saturation_jitter = 0;  // "saturationJitter"
  float brightness_jitter = 0;  // "brightnessJitter"
  float purity = 0;

  bool operator==(const ColorDynamics&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ColorDynamics> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Transfer {
  bool enabled = false;
  Dynamic opacity;
  Dynamic flow;
  Dynamic wetness;
  Dynamic mix;

  bool operator==(const Transfer&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Transfer> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Tip shape, mask mode and pose ------------------------------------------------------------

// What a tip is made of. Written "round", {"sampled": GrayTile} or {"stored": StoredTile};
// a stored tip with its full tile attached is written as sampled with that tile, so the
// written brush no longer depends on the store. A payload variant named by a bare string
// is "invalid type: unit variant, expected newtype variant".
struct TipShape {
  struct Round {};
  struct Sampled {
    tile::SharedTile tile;
    void serialize(Sink& s) const;
    static record::Result<Sampled> deserialize(const json::Value& v,
                                               const record::ReadOptions& o);
  };
  std::variant<Round, Sampled, tile::StoredTile> value;

  // Same variant and: round always; sampled the same width, height and samples; stored
  // the same key, width and height (previews and attached tiles are not compared).
  bool operator==(const TipShape& o) const;

  void serialize(Sink& s) const;
  static record::Result<TipShape> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class V>
  static void alternatives(V& v);
};

// The rule by which a second grey value (texture sample, secondary tip) modulates a tip's
// coverage: "multiply", "subtract", "darken", "overlay", "colorDodge", "colorBurn",
// "linearBurn", "hardMix", "linearHeight", "height".
enum class MaskMode : std::uint8_t {
  Multiply,
  Subtract,
  Darken,
  Overlay,
  ColorDodge,
  ColorBurn,
  LinearBurn,
  HardMix,
  LinearHeight,
  Height,
};

// A pen pose stored with the brush, whose readings can stand in for the pen's.
struct Pose {
  bool enabled = false;
  float tilt_x = 0;  // "tiltX"
  float tilt_y = 0;  // "tiltY"
  float rotation = 0;
  float pressure = 1;
  bool override_tilt = false;      // "overrideTilt"
  bool override_rotation = false;  // "overrideRotation"
  bool override_pressure = false;  // "overridePressure"

  bool operator==(const Pose&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Pose> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Texture, patterns and dual brush ---------------------------------------------------------

// The kinds of generated pattern: "noise", "canvas", "paper", "dots".
enum class PatternStyle : std::uint8_t { Noise, Canvas, Paper, Dots };

// Where a texture's grey pattern comes from. Written {"procedural": {style, size, seed}},
// {"tile": GrayTile} or {"stored": StoredTile}; a stored pattern with its full tile
// attached is written as tile. The procedural body's fields are all required ("missing
// field `style`", looked for in the order style, size, seed); its array form [style,
// size, seed] is taken from text only (from a parsed value "invalid type: sequence,
// expected struct variant").
// The payload of a procedural pattern (declared outside Pattern so that its defaults are
// known where Pattern's variant is declared).
struct ProceduralPattern {
  PatternStyle style = PatternStyle::Paper;
  std::uint32_t size = 128;
  std::uint32_t seed = 1;
  bool operator==(const ProceduralPattern&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Pattern {
  using Procedural = ProceduralPattern;
  struct Tile {
    tile::SharedTile tile;
    void serialize(Sink& s) const;
    static record::Result<Tile> deserialize(const json::Value& v, const record::ReadOptions& o);
  };
  std::variant<Procedural, Tile, tile::StoredTile> value;

  // As TipShape's, procedural values by style, size and seed.
  bool operator==(const Pattern& o) const;

  void serialize(Sink& s) const;
  static record::Result<Pattern> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class V>
  static void alternatives(V& v);
};

struct Texture {
  bool enabled = false;
  Pattern pattern;  // procedural paper, size 128, seed 1
  bool invert = false;
  float scale = 1;
  float brightness = 0;
  float contrast = 0;
  bool each_tip = false;  // "eachTip"
  MaskMode mode = MaskMode::Multiply;
  float depth = 1;
  Dynamic depth_jitter;  // "depthJitter"

  bool operator==(const Texture&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Texture> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct DualBrush {
  bool enabled = false;
  MaskMode mode = MaskMode::Multiply;
  TipShape tip;
  float size = 20;
  float hardness = 1;
  float roundness = 1;
  float angle = 0;
  float spacing = 0.25f;
  float scatter = 0;
  bool both_axes = false;  // "bothAxes"
  std::uint32_t count = 1;
  bool flip = false;

  bool operator==(const DualBrush&) const = default;
  void serialize(Sink& s) const;
  static record::Result<DualBrush> deserialize(const json::Value& v,
                                               const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Section locks and smoothing --------------------------------------------------------------

// The parts of the brush that stay with the current brush when another preset is picked
// (BrushSettings::picked_over).
struct SectionLocks {
  bool shape_dynamics = false;  // "shapeDynamics"
  bool scattering = false;
  bool texture = false;
  bool dual_brush = false;      // "dualBrush"
  bool color_dynamics = false;  // "colorDynamics"
  bool transfer = false;
  bool pose = false;
  bool noise = false;
  bool wet_edges = false;  // "wetEdges"
  bool build_up = false;   // "buildUp": the switch and its rate
  bool smoothing = false;  // nothing more: smoothing always stays
  bool protect_texture = false;  // "protectTexture"

  bool operator==(const SectionLocks&) const = default;
  void serialize(Sink& s) const;
  static record::Result<SectionLocks> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct Smoothing {
  float amount = 0;
  bool pulled_string = false;   // "pulledString"
  bool catch_up = true;         // "catchUp"
  bool catch_up_on_end = true;  // "catchUpOnEnd"
  bool adjust_for_zoom = true;  // "adjustForZoom"

  bool operator==(const Smoothing&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Smoothing> deserialize(const json::Value& v,
                                               const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::brush
