// One effect of a Filter Gallery stack, as the filter parameter record holds it: which of
// the 47 gallery effects it is, its parameter values and its three colours. The effects
// themselves (key, name, category, parameter schema, pixel routine, apron) are declared
// once each in algo/filter/artistic/catalogue.hpp; this file parses a schema into typed
// parameters (GalleryParam) and gives the record its validating setters.
//
// JSON form: {"background": [r, g, b, a], "color": [r, g, b, a], "filter": the effect's key
// ("coloredPencil", "sumiE", ...), "foreground": [r, g, b, a], "values": {parameter key:
// number}}, members sorted by key; every number the 32-bit value widened to a double, a
// non-finite one written as null.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter/artistic/catalogue.hpp"
#include "base/enum_table.hpp"
#include "base/record_fwd.hpp"

namespace brevanto {

enum class GalleryFilter : std::uint8_t {
  ColoredPencil, Cutout, DryBrush, FilmGrain, Fresco, NeonGlow, PaintDaubs, PaletteKnife,
  PlasticWrap, PosterEdges, RoughPastels, SmudgeStick, Sponge, Underpainting, Watercolor,
  AccentedEdges, AngledStrokes, Crosshatch, DarkStrokes, InkOutlines, Spatter, SprayedStrokes,
  SumiE, DiffuseGlow, Glass, OceanRipple, BasRelief, ChalkCharcoal, Charcoal, Chrome,
  ConteCrayon, GraphicPen, HalftonePattern, NotePaper, Photocopy, Plaster, Reticulation, Stamp,
  TornEdges, WaterPaper, GlowingEdges, Craquelure, Grain, MosaicTiles, Patchwork, StainedGlass,
  Texturizer,
};
static_assert(static_cast<std::size_t>(GalleryFilter::Texturizer) + 1 == artistic::kEffectCount,
              "one catalogue row per gallery effect");

// The effect's key (its JSON name) and display name, from the catalogue.
template <>
struct record::EnumInfo<GalleryFilter> {
  static constexpr std::string_view type_name = "GalleryFilter";
  static constexpr auto entries = [] {
    std::array<EnumEntry, artistic::kEffectCount> e{};
    for (std::size_t i = 0; i < e.size(); ++i)
      e[i] = EnumEntry{artistic::kEffects[i].key, artistic::kEffects[i].name};
    return e;
  }();
};

// One parsed parameter of an effect's schema.
struct GalleryParam {
  enum class Kind : std::uint8_t { Number, Bool, Choice };
  std::string key;
  Kind kind = Kind::Number;
  float min = 0.0f, max = 1.0f, default_ = 0.0f;  // Number; Bool: default_ 0 or 1
  std::vector<std::string> options;               // Choice, in schema order
  bool operator==(const GalleryParam&) const = default;
};

using GalleryColour = std::array<float, 4>;

struct GalleryEffect {
  GalleryFilter filter = GalleryFilter::ColoredPencil;
  // Numbers as they are, flags as 0 or 1, choices as the option number.
  std::map<std::string, float, std::less<>> values;
  GalleryColour foreground{0.0f, 0.0f, 0.0f, 1.0f};
  GalleryColour background{1.0f, 1.0f, 1.0f, 1.0f};
  GalleryColour color{0.0f, 0.62f, 1.0f, 1.0f};  // Neon Glow's glow colour

  // Equality compares NaN values as equal to each other (a stored NaN is a value).
  bool operator==(const GalleryEffect& o) const;

  // Every parameter at its default, the colours at theirs.
  static GalleryEffect create(GalleryFilter filter);
  // The stored value of `key`; without an entry the schema default (0 or 1 for a flag, 0
  // for a choice); 0 for a key the schema lacks.
  float get(std::string_view key) const;
  // Stores a validated value: a number clamped to its range (NaN kept), a flag 0 or 1 (NaN
  // gives 1), a choice rounded half away from zero and clamped to the options (NaN kept).
  // A key the schema lacks changes nothing.
  void set(std::string_view key, float value);
  // The option word of a choice parameter (the empty text for any other key).
  std::string_view choice(std::string_view key) const;
  // Selects an option by its word, ignoring ASCII case; false (and no change) for a key
  // that is no choice parameter or a word that is no option.
  bool set_choice(std::string_view key, std::string_view word);

  void serialize(Sink& s) const;
};

std::string to_string(const GalleryEffect& e);

namespace artistic {
// The catalogue row of an effect.
const EffectRow& row(GalleryFilter f);
// The display name of an effect ("Colored Pencil" ... "Texturizer").
std::string_view name(GalleryFilter f);
std::string_view key(GalleryFilter f);
std::string_view category_name(GalleryFilter f);
// The effect named by a key, a command id ("filter.gallery.<key>") or a display name in
// any ASCII letter case.
std::optional<GalleryFilter> from_key(std::string_view text);
// The parsed schema of an effect, in schema order.
std::vector<GalleryParam> params(GalleryFilter f);
// The same, parsed once for the life of the process.
const std::vector<GalleryParam>& params_of(GalleryFilter f);
// Parses a schema text (the rules of params).
std::vector<GalleryParam> parse_schema(std::string_view schema);
// Whether the effect takes colours.
bool uses_colours(GalleryFilter f);
// Whether the effect's pixel routine is in this build.
bool available(GalleryFilter f);
}  // namespace artistic

namespace artistic_fx {
// Paint Daubs' radius: brushSize x 0.5, x 1.5 more for the wide brush types, at least 1
// (NaN gives 1), truncated.
std::uint32_t daubs_radius(const GalleryEffect& e);
}  // namespace artistic_fx

}  // namespace brevanto
