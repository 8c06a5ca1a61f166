// The Filter Gallery's effects, declared once each: one row per effect in catalogue order
// (the order of GalleryFilter, of every listing and of the runner's dispatch) with its key
// (command ids "filter.gallery.<key>" and JSON), display name, category, parameter schema
// (the command summary, parsed by GalleryFilter::params), whether it takes colours, the
// arm that runs it on a working window (null: not in this build, refused by name) and its
// apron (how far it reads around a pixel, for the halo). Everything else that names the
// effects (the enumeration's names, the commands, the catalogue answer, the halo, the
// refusals) is generated from this table.
//
// The arms of a group live in the group's file (artistic_effects.cpp for Artistic); the
// aprons of every effect in aprons.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevanto {

// Binds each effect's text, settings schema and code together at compile time, as a constexpr
// array of plain rows searched or indexed by position. The apron and the arm of a row receive the
// same effect record: the apron turns its settings into a reach, and the arm rewrites the window
// in place. The two must change together, because a read past the window is clamped to its edge
// and would give a pixel different values in different tiles. The record, context and window types
// are only declared here, since the table needs nothing but references to them.
struct GalleryEffect;
struct KernelContext;

namespace artistic_fx {
// A declaration is enough for the signatures below; a file that defines an arm includes
// artistic_fx.hpp to reach the window's members.
struct Win;
}  // namespace artistic_fx

namespace artistic {

// The enumerators count up from 0 and line up with kCategoryNames, so a new category goes at the
// same position in both. The rows of kEffects are grouped in this order too.
enum class Category : std::uint8_t { Artistic, BrushStrokes, Distort, Sketch, Stylize, Texture };

// Read by the category's numeric value: BrushStrokes is 1 and gives "Brush Strokes". The size is
// fixed at 6, so a name left out would still compile and leave an empty text at the end.
inline constexpr std::array<std::string_view, 6> kCategoryNames = {
    "Artistic", "Brush Strokes", "Distort", "Sketch", "Stylize", "Texture"};

using ApplyArm = void (*)(const GalleryEffect& effect, artistic_fx::Win& window,
                          const KernelContext& context);
using Apron = std::int64_t (*)(const GalleryEffect& effect);

// An aggregate filled by position, so the order of the fields is part of the table's format. Key
// and name have the same type, and swapping them would compile. The array's bound is written out
// as 47: one row too many is a compile error, but a bound larger than the number of rows would
// leave trailing rows with empty text and null pointers.
struct EffectRow {
  // Camel case here, while the arm and apron use snake case: "dryBrush" goes with
  // aprons::dry_brush. The link between them is just the row.
  std::string_view key;
  std::string_view name;
  Category category;
  // A compact notation, not valid JSON: "smoothness":1..15=5 gives a range and a default. The
  // setting names must match, letter for letter, the texts the arm passes to get() and choice().
  // The views point at string literals, so they stay valid for the whole run.
  std::string_view schema;
  // Not derivable from the schema. Every row with a json colour setting has true, but
  // coloredPencil is also true and lists no colour at all.
  bool colours;   // takes the record's colours (GalleryFilter::uses_colours)
  // Test for null before calling. Several rows may share one arm, which then tells them apart by
  // the record's filter.
  ApplyArm apply;  // null: not in this build
  // Takes the effect record because the reach can depend on the settings: a longer stroke or a
  // wider blur reads further. Unlike the arm, it is separate for each of the 47 rows, even where
  // two rows share an arm.
  Apron apron;
};

// The Artistic group's arms (artistic_effects.cpp).
namespace arms {
// Declared ahead of kEffects, which takes the address of each arm. The parameter types must agree
// with ApplyArm exactly, or the row does not compile; a declaration without a definition shows up
// at link time.
void colored_pencil(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// numberOfLevels starts at 2 in the schema, so within that range the number of steps between
// levels is at least 1.
void cutout(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// Runs both the dryBrush and fresco rows. Their schemas are identical, so nothing but the record's
// filter can distinguish the two.
void dry_brush_fresco(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void film_grain(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// glowSize runs from -24 to 24, so this arm and its apron both receive negative sizes as well as
// 0.
void neon_glow(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void paint_daubs(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void palette_knife(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void plastic_wrap(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void poster_edges(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void rough_pastels(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void smudge_stick(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void sponge(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void underpainting(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void watercolor(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
}  // namespace arms

// The Brush Strokes group's arms (brush_strokes.cpp).
namespace arms {
// Luminance is blurred before the gradient and the gradient blurred again, so smoothness picks
// which edges count and edgeWidth how broad they get. Brightness 25 leaves the picture unchanged.
// The default 38 gives b = 0.76, moving a full edge 0.26 x 2 = 52 % of the way to white; 0 turns a
// full edge black.
void accented_edges(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// Samples come from a blurred copy, since they lie up to half a stroke away and the window is
// being overwritten. Length 15 shifts a sample by at most 15 x 0.5 x 0.707 = 5.3 along each axis.
// Balance 50 blends the two families between luminance 0.45 and 0.55. Sharpening keeps an amount
// of 0.2 even at sharpness 0.
void angled_strokes(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// Noise is added before the blurs so that they draw it out into hatch lines, and before the copy
// so that both diagonals smear the same noise. Strength 1 adds up to 0.06 either way. Stroke
// length 9 gives radius 3, and the two results are averaged. At sharpness 0 the unsharp step does
// nothing.
void crosshatch(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// Luminance is taken before the blurs, so the original picture decides between dark and light
// strokes. Balance 5 centres the change at 0.5, blending from 0.4 to 0.6. Black intensity 6 scales
// the dark strokes by 0.49; white intensity 2 lifts the light ones 10 % of the way to white.
void dark_strokes(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// Edges and luminance are measured before the colours are smeared, which keeps the outlines sharp
// over soft strokes. Dark intensity 20 gives dI = 0.4, so a full edge is multiplied by 1 - 1.5 x
// 0.4 = 0.4; from 34 upward it becomes black. Stroke length 1 truncates to radius 0.
void ink_outlines(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// Spatter's row has no stroke settings and Sprayed Strokes' row no smoothness, so each is read
// only on its own branch. Samples come from an untouched copy, as a displaced read could otherwise
// meet pixels already rewritten. Smoothness 5 gives a noise feature size of 1.85; stroke length 12
// gives a smear of radius 6.
void spatter_sprayed(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// The smoothstep edges run from high to low, so the ink weight grows as the luminance falls, and
// it is taken before the channels are overwritten. Pressure lowers the exponent from 1 to 0.5,
// which darkens the midtones. Contrast 16 gives k = 1.4 and m = 0.9, so full ink multiplies a
// colour by 1 - 0.81 = 0.19.
void sumi_e(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
}  // namespace arms

// The Sketch group's arms (sketch_1.cpp, sketch_2.cpp).
namespace arms {
void bas_relief(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void chalk_charcoal(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void charcoal(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// One of two Sketch arms whose rows take no colours; water_paper is the other.
void chrome(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void conte_crayon(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void graphic_pen(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void halftone_pattern(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void note_paper(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void photocopy(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void plaster(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void reticulation(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void stamp(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void torn_edges(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void water_paper(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
}  // namespace arms

// The Distort and Stylize groups' arms (distort_stylize.cpp).
namespace arms {
// These three rows stand between Brush Strokes and Sketch in kEffects, so the order of the
// declarations is not the catalogue order.
void diffuse_glow(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void glass(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void ocean_ripple(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// The sole Stylize effect; its row follows the Sketch rows rather than those of its neighbours
// here.
void glowing_edges(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
}  // namespace arms

// The Texture group's arms (texture.cpp).
namespace arms {
void craquelure(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// aprons has a function of the same name, as for most effects, so the table qualifies both by
// namespace.
void grain(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// The two sizes are limited separately: the schema allows groutWidth 15 with tileSize 2, so grout
// wider than its tile is legal input.
void mosaic_tiles(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// squareSize may be 0, so the setting cannot serve directly as a divisor or a cell size.
void patchwork(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
// As with the mosaic, borderThickness 20 is allowed together with cellSize 2.
void stained_glass(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
void texturizer(const GalleryEffect&, artistic_fx::Win&, const KernelContext&);
}  // namespace arms

// Every effect's apron (aprons.cpp).
namespace aprons {
// Applies X to one name per row, in the order of kEffects. A name missing here fails to compile
// where the table refers to it, whereas a surplus name merely declares a function. Dry brush and
// fresco, like spatter and sprayed strokes, are listed apart although they share arms. The macro
// stays defined, so files that include this header can expand the list too.
#define BREVANTO_GALLERY_APRONS(X)                                                            \
  X(colored_pencil) X(cutout) X(dry_brush) X(film_grain) X(fresco) X(neon_glow)               \
  X(paint_daubs) X(palette_knife) X(plastic_wrap) X(poster_edges) X(rough_pastels)            \
  X(smudge_stick) X(sponge) X(underpainting) X(watercolor) X(accented_edges)                  \
  X(angled_strokes) X(crosshatch) X(dark_strokes) X(ink_outlines) X(spatter)                  \
  X(sprayed_strokes) X(sumi_e) X(diffuse_glow) X(glass) X(ocean_ripple) X(bas_relief)         \
  X(chalk_charcoal) X(charcoal) X(chrome) X(conte_crayon) X(graphic_pen)                      \
  X(halftone_pattern) X(note_paper) X(photocopy) X(plaster) X(reticulation) X(stamp)          \
  X(torn_edges) X(water_paper) X(glowing_edges) X(craquelure) X(grain) X(mosaic_tiles)        \
  X(patchwork) X(stained_glass) X(texturizer)
// Turns X(cutout) into std::int64_t cutout(const GalleryEffect&);, the signature that Apron
// requires.
#define BREVANTO_GALLERY_APRON_DECL(n) std::int64_t n(const GalleryEffect&);
// Expands inside the aprons namespace, which keeps these names from clashing with the arms. It
// must come before kEffects, and the helper is dropped right after it.
BREVANTO_GALLERY_APRONS(BREVANTO_GALLERY_APRON_DECL)
#undef BREVANTO_GALLERY_APRON_DECL
}  // namespace aprons

using enum Category;

// clang-format off
inline constexpr std::array<EffectRow, 47> kEffects = {{
    {"coloredPencil", "Colored Pencil", Artistic, R"({"pencilWidth":1..24=4,"strokePressure":0..15=8,"paperBrightness":0..50=25})", true, arms::colored_pencil, aprons::colored_pencil},
    {"cutout", "Cutout", Artistic, R"({"numberOfLevels":2..8=4,"edgeSimplicity":0..10=4,"edgeFidelity":1..3=2})", false, arms::cutout, aprons::cutout},
    {"dryBrush", "Dry Brush", Artistic, R"({"brushSize":0..10=2,"brushDetail":0..10=8,"texture":1..3=1})", false, arms::dry_brush_fresco, aprons::dry_brush},
    {"filmGrain", "Film Grain", Artistic, R"({"grain":0..20=4,"highlightArea":0..20=0,"intensity":0..10=10})", false, arms::film_grain, aprons::film_grain},
    {"fresco", "Fresco", Artistic, R"({"brushSize":0..10=2,"brushDetail":0..10=8,"texture":1..3=1})", false, arms::dry_brush_fresco, aprons::fresco},
    {"neonGlow", "Neon Glow", Artistic, R"({"glowSize":-24..24=5,"glowBrightness":0..50=15,"glowColor":json})", true, arms::neon_glow, aprons::neon_glow},
    {"paintDaubs", "Paint Daubs", Artistic, R"({"brushSize":1..50=8,"sharpness":0..40=7,"brushType":"simple|lightRough|darkRough|wideSharp|wideBlurry|sparkle"})", false, arms::paint_daubs, aprons::paint_daubs},
    {"paletteKnife", "Palette Knife", Artistic, R"({"strokeSize":1..50=25,"strokeDetail":1..3=3,"softness":0..10=0})", false, arms::palette_knife, aprons::palette_knife},
    {"plasticWrap", "Plastic Wrap", Artistic, R"({"highlightStrength":0..20=15,"detail":1..15=9,"smoothness":1..15=7})", false, arms::plastic_wrap, aprons::plastic_wrap},
    {"posterEdges", "Poster Edges", Artistic, R"({"edgeThickness":0..10=2,"edgeIntensity":0..10=1,"posterization":0..6=2})", false, arms::poster_edges, aprons::poster_edges},
    {"roughPastels", "Rough Pastels", Artistic, R"({"strokeLength":0..40=6,"strokeDetail":1..20=4,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=20,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","invert":bool})", false, arms::rough_pastels, aprons::rough_pastels},
    {"smudgeStick", "Smudge Stick", Artistic, R"({"strokeLength":0..10=2,"highlightArea":0..20=0,"intensity":0..10=10})", false, arms::smudge_stick, aprons::smudge_stick},
    {"sponge", "Sponge", Artistic, R"({"brushSize":0..10=2,"definition":0..25=12,"smoothness":1..15=5})", false, arms::sponge, aprons::sponge},
    {"underpainting", "Underpainting", Artistic, R"({"brushSize":0..40=6,"textureCoverage":0..40=16,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool})", false, arms::underpainting, aprons::underpainting},
    {"watercolor", "Watercolor", Artistic, R"({"brushDetail":1..14=9,"shadowIntensity":0..10=1,"texture":1..3=1})", false, arms::watercolor, aprons::watercolor},
    {"accentedEdges", "Accented Edges", BrushStrokes, R"({"edgeWidth":1..14=2,"edgeBrightness":0..50=38,"smoothness":1..15=5})", false, arms::accented_edges, aprons::accented_edges},
    {"angledStrokes", "Angled Strokes", BrushStrokes, R"({"directionBalance":0..100=50,"strokeLength":3..50=15,"sharpness":0..10=3})", false, arms::angled_strokes, aprons::angled_strokes},
    {"crosshatch", "Crosshatch", BrushStrokes, R"({"strokeLength":3..50=9,"sharpness":0..20=6,"strength":1..3=1})", false, arms::crosshatch, aprons::crosshatch},
    {"darkStrokes", "Dark Strokes", BrushStrokes, R"({"balance":0..10=5,"blackIntensity":0..10=6,"whiteIntensity":0..10=2})", false, arms::dark_strokes, aprons::dark_strokes},
    {"inkOutlines", "Ink Outlines", BrushStrokes, R"({"strokeLength":1..50=4,"darkIntensity":0..50=20,"lightIntensity":0..50=10})", false, arms::ink_outlines, aprons::ink_outlines},
    {"spatter", "Spatter", BrushStrokes, R"({"sprayRadius":0..25=10,"smoothness":1..15=5})", false, arms::spatter_sprayed, aprons::spatter},
    {"sprayedStrokes", "Sprayed Strokes", BrushStrokes, R"({"strokeLength":0..20=12,"sprayRadius":0..25=7,"strokeDirection":"rightDiagonal|horizontal|leftDiagonal|vertical"})", false, arms::spatter_sprayed, aprons::sprayed_strokes},
    {"sumiE", "Sumi-e", BrushStrokes, R"({"strokeWidth":3..15=10,"strokePressure":0..15=2,"contrast":0..40=16})", false, arms::sumi_e, aprons::sumi_e},
    {"diffuseGlow", "Diffuse Glow", Distort, R"({"graininess":0..10=6,"glowAmount":0..20=10,"clearAmount":0..20=15,"background":json})", true, arms::diffuse_glow, aprons::diffuse_glow},
    {"glass", "Glass", Distort, R"({"distortion":0..20=5,"smoothness":1..15=3,"texture":"frosted|blocks|canvas|tinyLens","scaling":50..200=100,"invert":bool})", false, arms::glass, aprons::glass},
    {"oceanRipple", "Ocean Ripple", Distort, R"({"rippleSize":1..15=9,"rippleMagnitude":0..20=9})", false, arms::ocean_ripple, aprons::ocean_ripple},
    {"basRelief", "Bas Relief", Sketch, R"({"detail":1..15=13,"smoothness":1..15=3,"light":"bottom|bottomLeft|left|topLeft|top|topRight|right|bottomRight","foreground":json,"background":json})", true, arms::bas_relief, aprons::bas_relief},
    {"chalkCharcoal", "Chalk & Charcoal", Sketch, R"({"charcoalArea":0..20=6,"chalkArea":0..20=6,"strokePressure":0..5=1,"foreground":json,"background":json})", true, arms::chalk_charcoal, aprons::chalk_charcoal},
    {"charcoal", "Charcoal", Sketch, R"({"charcoalThickness":1..7=1,"detail":0..5=5,"lightDarkBalance":0..100=50,"foreground":json,"background":json})", true, arms::charcoal, aprons::charcoal},
    {"chrome", "Chrome", Sketch, R"({"detail":0..10=4,"smoothness":0..10=7})", false, arms::chrome, aprons::chrome},
    {"conteCrayon", "Conté Crayon", Sketch, R"({"foregroundLevel":1..15=11,"backgroundLevel":1..15=7,"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool,"foreground":json,"background":json})", true, arms::conte_crayon, aprons::conte_crayon},
    {"graphicPen", "Graphic Pen", Sketch, R"({"strokeLength":1..15=15,"lightDarkBalance":0..100=50,"strokeDirection":"rightDiagonal|horizontal|leftDiagonal|vertical","foreground":json,"background":json})", true, arms::graphic_pen, aprons::graphic_pen},
    {"halftonePattern", "Halftone Pattern", Sketch, R"({"size":1..12=1,"contrast":0..50=5,"patternType":"dot|circle|line","foreground":json,"background":json})", true, arms::halftone_pattern, aprons::halftone_pattern},
    {"notePaper", "Note Paper", Sketch, R"({"imageBalance":0..50=25,"graininess":0..20=10,"relief":0..25=11,"foreground":json,"background":json})", true, arms::note_paper, aprons::note_paper},
    {"photocopy", "Photocopy", Sketch, R"({"detail":1..24=7,"darkness":1..50=8,"foreground":json,"background":json})", true, arms::photocopy, aprons::photocopy},
    {"plaster", "Plaster", Sketch, R"({"imageBalance":0..50=20,"smoothness":1..15=2,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","foreground":json,"background":json})", true, arms::plaster, aprons::plaster},
    {"reticulation", "Reticulation", Sketch, R"({"density":0..50=12,"foregroundLevel":0..50=40,"backgroundLevel":0..50=5,"foreground":json,"background":json})", true, arms::reticulation, aprons::reticulation},
    {"stamp", "Stamp", Sketch, R"({"lightDarkBalance":0..50=25,"smoothness":1..50=5,"foreground":json,"background":json})", true, arms::stamp, aprons::stamp},
    {"tornEdges", "Torn Edges", Sketch, R"({"imageBalance":0..50=25,"smoothness":1..15=11,"contrast":1..25=17,"foreground":json,"background":json})", true, arms::torn_edges, aprons::torn_edges},
    {"waterPaper", "Water Paper", Sketch, R"({"fiberLength":3..50=15,"brightness":0..100=60,"contrast":0..100=80})", false, arms::water_paper, aprons::water_paper},
    {"glowingEdges", "Glowing Edges", Stylize, R"({"edgeWidth":1..14=2,"edgeBrightness":0..20=6,"smoothness":1..15=5})", false, arms::glowing_edges, aprons::glowing_edges},
    {"craquelure", "Craquelure", Texture, R"({"crackSpacing":2..100=15,"crackDepth":0..10=6,"crackBrightness":0..10=9})", false, arms::craquelure, aprons::craquelure},
    {"grain", "Grain", Texture, R"({"intensity":0..100=40,"contrast":0..100=50,"grainType":"regular|soft|sprinkles|clumped|contrasty|enlarged|stippled|horizontal|vertical|speckle","foreground":json,"background":json})", true, arms::grain, aprons::grain},
    {"mosaicTiles", "Mosaic Tiles", Texture, R"({"tileSize":2..100=12,"groutWidth":1..15=3,"lightenGrout":0..10=9})", false, arms::mosaic_tiles, aprons::mosaic_tiles},
    {"patchwork", "Patchwork", Texture, R"({"squareSize":0..10=4,"relief":0..25=8})", false, arms::patchwork, aprons::patchwork},
    {"stainedGlass", "Stained Glass", Texture, R"({"cellSize":2..50=10,"borderThickness":1..20=4,"lightIntensity":0..10=3,"foreground":json})", true, arms::stained_glass, aprons::stained_glass},
    {"texturizer", "Texturizer", Texture, R"({"texture":"canvas|brick|burlap|sandstone","scaling":50..200=100,"relief":0..50=4,"light":"top|topRight|right|bottomRight|bottom|bottomLeft|left|topLeft","invert":bool})", false, arms::texturizer, aprons::texturizer},
}};
// clang-format on

inline constexpr std::size_t kEffectCount = kEffects.size();

}  // namespace artistic

}  // namespace brevanto
