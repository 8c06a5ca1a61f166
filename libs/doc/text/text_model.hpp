// The records a text layer's content is made of: the character and paragraph styles with
// their enumerations, the runs that apply them to stretches of the text (lengths in bytes
// of the UTF-8 text), the point or box shape, the orientation, the anti-aliasing method
// and the optional warp. All are plain values with field-wise equality (floats by IEEE
// comparison, so a record holding a NaN is unequal even to itself).
//
// Stored forms. Writing goes through a Sink: fields in declaration order, floats as f32
// (non-finite ones as null), an optional `style_sheet` left out when absent. Reading
// accepts the object form or the array form of the field values in declaration order.
// Two input paths differ in small ways, chosen by the read options:
//   default   a JSON value held in memory (attribute objects, command parameters);
//   buffered  the text layer content of the native document, which also accepts {} as
//             the data of an enumeration written as {"Name": {}} and words an array
//             longer than its record as "invalid length N, expected K elements in
//             sequence" (repeated keys are refused by the parser of that path).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/record.hpp"
#include "color/color.hpp"

namespace brevanto::text {

// ---- Enumerations ------------------------------------------------------------------------

enum class TextAlign : std::uint8_t {
  Left,
  Center,
  Right,
  JustifyLeft,    // justified, last line left
  JustifyCenter,  // justified, last line centred
  JustifyRight,   // justified, last line right
  JustifyAll,     // every line justified, the last one too
};

enum class TextDirection : std::uint8_t { Auto, Ltr, Rtl };

enum class Caps : std::uint8_t { Normal, SmallCaps, AllCaps };

enum class Kerning : std::uint8_t {
  Metrics,  // the font's kerning pairs
  Optical,  // computed from the glyph shapes
  Off,
};

// The direction in which the lines of a layer run.
enum class Orientation : std::uint8_t { Horizontal, Vertical };

// None renders without anti-aliasing; the others are the renderer's named methods. A
// layer's default is Smooth, not the first variant.
enum class AntiAlias : std::uint8_t { None, Sharp, Crisp, Strong, Smooth, Windows, WindowsLcd };

// Reads an enumeration of the text model by its exact name, or from {"Name": null} (and,
// from buffered content, {"Name": {}}).
template <record::Enumerated E>
record::Status read_enum(const json::Value& v, E& out, const record::ReadOptions& o = {}) {
  return record::read(v, out, o);
}

// ---- Character style ---------------------------------------------------------------------

// One OpenType feature setting; the tag is not checked.
struct FontFeature {
  std::string tag;           // four characters
  std::uint16_t value = 0;   // 0 off, 1 on, higher values select an alternate

  bool operator==(const FontFeature&) const = default;

  // {"tag", "value"}, both required; array form [tag, value].
  void serialize(Sink& s) const;
  static record::Result<FontFeature> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One variable-font axis setting; the axis is not checked.
struct FontVariation {
  std::string axis;    // four characters
  float value = 0.0f;  // in the axis's own units

  bool operator==(const FontVariation&) const = default;

  // {"axis", "value"}, both required; array form [axis, value].
  void serialize(Sink& s) const;
  static record::Result<FontVariation> deserialize(const json::Value& v,
                                                   const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The character style of a run of text. The record enforces no ranges: the commands that
// set fields clamp their input and the text engine clamps what it reads.
struct CharStyle {
  std::string font_family;                      // empty: the engine's default family
  std::string font_style;                       // empty: picked from weight and italic
  std::optional<std::string> postscript_name;
  std::uint16_t weight = 400;                   // OpenType scale 1..1000
  bool italic = false;
  float size_pt = 12.0f;
  Color color;                                  // opaque black in RGB
  float tracking = 0.0f;                        // thousandths of an em after each character
  std::optional<float> leading_pt;              // absent: automatic leading
  float baseline_shift_pt = 0.0f;               // positive moves the characters up
  float horizontal_scale = 1.0f;                // 1 is 100 %
  float vertical_scale = 1.0f;
  bool underline = false;
  bool strikethrough = false;
  bool faux_bold = false;
  bool faux_italic = false;
  Kerning kerning = Kerning::Metrics;
  float kern = 0.0f;                            // thousandths of an em, added to each advance
  Caps caps = Caps::Normal;
  bool ligatures = true;
  bool discretionary_ligatures = false;
  std::vector<FontFeature> features;            // in the order given
  std::vector<FontVariation> variations;        // in the order given
  std::optional<std::string> language;          // BCP 47 tag
  std::optional<std::uint32_t> style_sheet;     // id of a character style sheet

  // All 25 fields; lists in order.
  bool operator==(const CharStyle&) const = default;

  // One member per field in declaration order; absent optionals as null except
  // "style_sheet", which is left out when absent.
  void serialize(Sink& s) const;
  // Every field optional, defaults as above. Object members are read in ascending byte
  // order of their keys, so of several faults the first in that order is reported;
  // the array form takes at most 25 values. A float beyond the 32-bit range is refused.
  static record::Result<CharStyle> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Paragraph style ---------------------------------------------------------------------

struct ParagraphStyle {
  TextAlign align = TextAlign::Left;
  float first_line_indent_pt = 0.0f;
  float start_indent_pt = 0.0f;
  float end_indent_pt = 0.0f;
  float space_before_pt = 0.0f;
  float space_after_pt = 0.0f;
  float auto_leading = 1.2f;  // baselines this factor times the size apart
  TextDirection direction = TextDirection::Auto;
  bool hyphenate = false;
  std::optional<std::uint32_t> style_sheet;  // id of a paragraph style sheet; 0 is Basic

  bool operator==(const ParagraphStyle&) const = default;

  // As CharStyle: declaration order, "style_sheet" left out when absent.
  void serialize(Sink& s) const;
  // As CharStyle: every field optional, objects read in key order, at most 10 values.
  static record::Result<ParagraphStyle> deserialize(const json::Value& v,
                                                    const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Runs ----------------------------------------------------------------------------------

// A stretch of `len` bytes of the layer's text sharing one character style.
struct TextRun {
  std::uint64_t len = 0;
  CharStyle style;

  bool operator==(const TextRun&) const = default;

  // {"len", "style"}, both required; array form [len, style].
  void serialize(Sink& s) const;
  static record::Result<TextRun> deserialize(const json::Value& v,
                                             const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A stretch of `len` bytes of the layer's text sharing one paragraph style.
struct ParagraphRun {
  std::uint64_t len = 0;
  ParagraphStyle style;

  bool operator==(const ParagraphRun&) const = default;

  // {"len", "style"}, both required; array form [len, style].
  void serialize(Sink& s) const;
  static record::Result<ParagraphRun> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Shape and warp ------------------------------------------------------------------------

// Point text, or paragraph text set inside a box in the layer's text space. The record
// checks nothing; the command that creates a box refuses a size that is not positive.
struct TextShape {
  struct Point {
    bool operator==(const Point&) const = default;
  };
  struct Box {
    float x = 0.0f;  // top-left corner
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const Box&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };

  std::variant<Point, Box> shape;

  // Same variant; a box by its four floats.
  bool operator==(const TextShape&) const = default;

  const Box* box() const { return std::get_if<Box>(&shape); }

  // "Point", or {"Box": {"x", "y", "width", "height"}}. Reading also takes {"Point": null}
  // and a box as an array of four numbers.
  void serialize(Sink& s) const;
  static record::Result<TextShape> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  template <class V>
  static void alternatives(V& v);
};

// The warp of a whole layer. The record checks nothing: the text engine draws no warp for
// a style that is not one of its fifteen identifiers or when all three amounts are 0.
struct TextWarp {
  std::string style;                   // "warpArc", "warpFlag", ...
  float value = 0.0f;                  // bend, percent (-100..100)
  float horizontal_distortion = 0.0f;  // percent
  float vertical_distortion = 0.0f;    // percent
  bool horizontal = true;              // false: a vertical warp

  bool operator==(const TextWarp&) const = default;

  // {"style", "value", "horizontal_distortion", "vertical_distortion", "horizontal"}, all
  // required; array form of five values.
  void serialize(Sink& s) const;
  static record::Result<TextWarp> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// ---- Reading from the text layer content -----------------------------------------------

// A list of records of one of the types above: a JSON array only ("invalid type: ...,
// expected a sequence"), each element read with `o`.
template <class T>
record::Status read_list(const json::Value& v, std::vector<T>& out,
                         const record::ReadOptions& o = {}) {
  return record::read(v, out, o);
}

// An optional warp: null gives none.
inline record::Status read_warp(const json::Value& v, std::optional<TextWarp>& out,
                                const record::ReadOptions& o = {}) {
  return record::read(v, out, o);
}

}  // namespace brevanto::text

template <>
struct brevanto::record::EnumInfo<brevanto::text::TextAlign> {
  static constexpr std::string_view type_name = "TextAlign";
  static constexpr std::array<EnumEntry, 7> entries{{
      {"Left", ""},
      {"Center", ""},
      {"Right", ""},
      {"JustifyLeft", ""},
      {"JustifyCenter", ""},
      {"JustifyRight", ""},
      {"JustifyAll", ""},
  }};
};

template <>
struct brevanto::record::EnumInfo<brevanto::text::TextDirection> {
  static constexpr std::string_view type_name = "TextDirection";
  static constexpr std::array<EnumEntry, 3> entries{{{"Auto", ""}, {"Ltr", ""}, {"Rtl", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::text::Caps> {
  static constexpr std::string_view type_name = "Caps";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"Normal", ""}, {"SmallCaps", ""}, {"AllCaps", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::text::Kerning> {
  static constexpr std::string_view type_name = "Kerning";
  static constexpr std::array<EnumEntry, 3> entries{{{"Metrics", ""}, {"Optical", ""}, {"Off", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::text::Orientation> {
  static constexpr std::string_view type_name = "Orientation";
  static constexpr std::array<EnumEntry, 2> entries{{{"Horizontal", ""}, {"Vertical", ""}}};
};

template <>
struct brevanto::record::EnumInfo<brevanto::text::AntiAlias> {
  static constexpr std::string_view type_name = "AntiAlias";
  static constexpr std::array<EnumEntry, 7> entries{{
      {"None", ""},
      {"Sharp", ""},
      {"Crisp", ""},
      {"Strong", ""},
      {"Smooth", ""},
      {"Windows", ""},
      {"WindowsLcd", ""},
  }};
};
