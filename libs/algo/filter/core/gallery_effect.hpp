// One effect of a Filter Gallery stack, as the filter parameter record holds it: which of
// the 47 gallery effects it is and the parameter values set on it. The effects' pixel
// routines and their parameter descriptions (ranges, defaults) belong to the artistic
// filters, which are not part of this library yet; until they are, a parameter that was
// not set reads as 0 (GalleryEffect::get), and that is the one place their defaults will
// come in.
//
// JSON form: {"filter": the effect's key ("coloredPencil", "sumiE", ...), "values": {the
// set parameters by name: numbers (a non-finite one as null), choices as strings}}.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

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

// The effect's key (its JSON name) and display name.
template <>
struct record::EnumInfo<GalleryFilter> {
  static constexpr std::string_view type_name = "GalleryFilter";
  static constexpr auto entries = std::to_array<EnumEntry>({
      {"coloredPencil", "Colored Pencil"}, {"cutout", "Cutout"}, {"dryBrush", "Dry Brush"},
      {"filmGrain", "Film Grain"}, {"fresco", "Fresco"}, {"neonGlow", "Neon Glow"},
      {"paintDaubs", "Paint Daubs"}, {"paletteKnife", "Palette Knife"},
      {"plasticWrap", "Plastic Wrap"}, {"posterEdges", "Poster Edges"},
      {"roughPastels", "Rough Pastels"}, {"smudgeStick", "Smudge Stick"}, {"sponge", "Sponge"},
      {"underpainting", "Underpainting"}, {"watercolor", "Watercolor"},
      {"accentedEdges", "Accented Edges"}, {"angledStrokes", "Angled Strokes"},
      {"crosshatch", "Crosshatch"}, {"darkStrokes", "Dark Strokes"},
      {"inkOutlines", "Ink Outlines"}, {"spatter", "Spatter"},
      {"sprayedStrokes", "Sprayed Strokes"}, {"sumiE", "Sumi-e"},
      {"diffuseGlow", "Diffuse Glow"}, {"glass", "Glass"}, {"oceanRipple", "Ocean Ripple"},
      {"basRelief", "Bas Relief"}, {"chalkCharcoal", "Chalk & Charcoal"},
      {"charcoal", "Charcoal"}, {"chrome", "Chrome"}, {"conteCrayon", "Conté Crayon"},
      {"graphicPen", "Graphic Pen"}, {"halftonePattern", "Halftone Pattern"},
      {"notePaper", "Note Paper"}, {"photocopy", "Photocopy"}, {"plaster", "Plaster"},
      {"reticulation", "Reticulation"}, {"stamp", "Stamp"}, {"tornEdges", "Torn Edges"},
      {"waterPaper", "Water Paper"}, {"glowingEdges", "Glowing Edges"},
      {"craquelure", "Craquelure"}, {"grain", "Grain"}, {"mosaicTiles", "Mosaic Tiles"},
      {"patchwork", "Patchwork"}, {"stainedGlass", "Stained Glass"},
      {"texturizer", "Texturizer"},
  });
};

struct GalleryEffect {
  GalleryFilter filter = GalleryFilter::ColoredPencil;
  // Numeric parameters as numbers, choice parameters as their value names.
  std::map<std::string, std::variant<float, std::string>, std::less<>> values;

  bool operator==(const GalleryEffect&) const = default;

  // The numeric parameter `name`: the value set, else 0 (see above).
  float get(std::string_view name) const;
  // The choice parameter `name`, or empty when none is set.
  std::string_view choice(std::string_view name) const;

  void serialize(Sink& s) const;
};

std::string to_string(const GalleryEffect& e);

namespace artistic {
// The display name of an effect ("Colored Pencil" ... "Texturizer").
std::string_view name(GalleryFilter f);
}  // namespace artistic

namespace artistic_fx {
// Paint Daubs' radius: brushSize x 0.5, x 1.5 more for the wide brush types, at least 1
// (NaN gives 1), truncated.
std::uint32_t daubs_radius(const GalleryEffect& e);
}  // namespace artistic_fx

}  // namespace brevanto
