// The drawings of the icon set, in name order as the interface lists them. Each drawing is
// a short text of shapes on its view box (24 × 24 units unless it says otherwise), one
// shape per ";"-separated item, numbers separated by spaces:
//
//   l x y x y …           an open line through the points
//   p x y x y …           a closed outline through the points
//   f x y x y …           a filled shape, drawn as triangles from the points' centroid (so
//                         it must be star-shaped around that centroid)
//   c cx cy r             a circle's outline
//   d cx cy r             a filled disc
//   h cx cy r a0 a1       a filled pie slice from angle a0 to a1
//   a cx cy r a0 a1       an arc from angle a0 to a1
//   e cx cy rx ry a0 a1   an elliptical arc
//   r x y w h radius      a rectangle's outline
//   R x y w h radius      a filled rectangle
//   w width               the stroke width of the shapes that follow (2 until said)
//   v width height        the view box (first item only)
//
// Angles are degrees, 0 pointing right and growing clockwise on screen (y grows
// downwards); an arc runs from a0 towards a1 in whichever direction a1 lies. Each drawing
// is written as an SVG document of the white icon set (icon_svg.hpp), whose stroke width of
// 2 becomes 1.75; its textures are tinted when painted.
#include "interface/kit/icons/icon_table.hpp"

namespace brevanto::interface::icons {

namespace {

// Adjacent string literals join into one drawing, so a continued line must keep the "; " at its
// end. A width holds until the next w, hence the "w 2" that returns "clip-release" to the standard
// stroke. End angles may pass 360: "180 450" sweeps 270 degrees. In "eye", the arc centred at y
// 15.64 with radius 10.64 starts at 200 degrees, near (2, 12), and ends near (22, 12), where the
// lower arc meets it. Some neighbours are not in strict byte order ("artboard" precedes
// "arrow-left-right"), so a search must not assume sorted names.
constexpr IconSource kTable[] = {
    {"adjustment-layer", "c 12 12 9; h 12 12 9 -90 90"},
    {"align-center", "l 3 6 21 6; l 6 12 18 12; l 4 18 20 18"},
    {"align-justify", "l 3 6 21 6; l 3 12 21 12; l 3 18 21 18"},
    {"align-left", "l 3 6 21 6; l 3 12 15 12; l 3 18 17 18"},
    {"align-right", "l 3 6 21 6; l 9 12 21 12; l 7 18 21 18"},
    {"app-window", "r 2 4 20 16 2; l 2 9 22 9; d 5.5 6.5 0.9; d 8.5 6.5 0.9"},
    {"artboard", "r 6 6 12 12 1; l 6 2 6 4; l 2 6 4 6; l 18 20 18 22; l 20 18 22 18"},
    {"arrow-left-right", "l 3 12 21 12; l 7 8 3 12 7 16; l 17 8 21 12 17 16"},
    {"ban", "c 12 12 9; l 5.6 5.6 18.4 18.4"},
    {"bandage", "p 3 14 14 3 21 10 10 21; l 8.5 8.5 15.5 15.5; d 11 13 0.8; d 13 11 0.8"},
    {"bandage-sparkle", "p 2 15 11 6 16 11 7 20; l 6.5 10.5 11.5 15.5; l 19 2 19 8; l 16 5 22 5"},
    {"blend", "c 9 12 6; c 15 12 6"},
    {"brush", "l 21 3 12 12; p 12 12 9 12.5 4 20 10 18 12.5 15 12 12"},
    {"brush-replace", "l 21 3 13 11; p 13 11 10 11.5 6 17 11 16 13 14 13 11; a 7 7 4 180 450; l 3 7 3 4"},
    {"brush-cleaning", "l 12 2 12 9; r 6 9 12 4 1; l 8 13 6 21; l 12 13 12 21; l 16 13 18 21"},
    {"check", "l 5 12 10 17 19 7"},
    {"chevron-down", "l 6 9 12 15 18 9"},
    {"chevron-left", "l 15 6 9 12 15 18"},
    {"chevron-right", "l 9 6 15 12 9 18"},
    {"chevron-up", "l 6 15 12 9 18 15"},
    {"chevrons-left", "l 11 7 6 12 11 17; l 18 7 13 12 18 17"},
    {"chevrons-right", "l 6 7 11 12 6 17; l 13 7 18 12 13 17"},
    {"circle", "c 12 12 9"},
    {"circle-dashed",
     "a 12 12 9 0 30; a 12 12 9 45 75; a 12 12 9 90 120; a 12 12 9 135 165; a 12 12 9 180 210; "
     "a 12 12 9 225 255; a 12 12 9 270 300; a 12 12 9 315 345"},
    {"circle-dot", "c 12 12 9; d 12 12 1.6"},
    {"clip-below", "l 18 4 18 14 8 14; l 11 11 8 14 11 17; l 4 20 20 20"},
    {"clip-release", "w 1.5; l 18 4 18 14 8 14; l 11 11 8 14 11 17; w 2; l 4 20 20 20; l 6 4 10 8"},
    {"clock", "c 12 12 9; l 12 7 12 12 15.5 14"},
    {"cloud", "a 7 15 4 90 270; a 12 10 5 180 360; a 17 15 4 270 450; l 7 19 17 19"},
    {"compass", "c 12 12 9; p 16 8 13.5 13.5 8 16 10.5 10.5"},
    {"contrast", "c 12 12 9; l 12 3 12 21; a 12 12 5 -90 90"},
    {"convert-point", "l 4 20 20 4; p 12 8.5 15.5 12 12 15.5 8.5 12"},
    {"copy", "r 8 8 13 13 2; l 4 16 4 4 16 4"},
    {"crop", "l 6 2 6 18 22 18; l 2 6 18 6 18 22"},
    {"diamond", "p 12 2 22 12 12 22 2 12"},
    {"direct-select", "p 4 4 18 10 12 12 10 18"},
    {"droplet", "l 12 3 17.2 12; l 12 3 6.8 12; a 12 15 6 -30 210"},
    {"ellipsis", "c 5 12 1; c 12 12 1; c 19 12 1"},
    {"eraser", "p 4 16 14 6 20 12 12 20 8 20; l 9 11 15 17; l 12 20 21 20"},
    {"eraser-background",
     "p 4 14 12 6 17 11 9 19; l 8 10 13 15; l 3 21 5 21; l 8 21 10 21; l 13 21 15 21; l 18 21 20 21"},
    {"eraser-magic", "p 3 16 11 8 16 13 8 21; l 7 12 12 17; l 19 2 19 7; l 16.5 4.5 21.5 4.5"},
    {"eye", "e 12 15.64 10.64 10.64 200 340; e 12 8.36 10.64 10.64 20 160; c 12 12 3"},
    {"eye-off", "e 12 15.64 10.64 10.64 200 340; e 12 8.36 10.64 10.64 20 160; c 12 12 3; l 3 3 21 21"},
    {"file", "p 5 2 14 2 19 7 19 22 5 22; l 14 2 14 7 19 7"},
    {"file-plus", "p 5 2 14 2 19 7 19 22 5 22; l 14 2 14 7 19 7; l 12 11 12 17; l 9 14 15 14"},
    {"flame", "p 12 2 17 9 18 14 15 20 12 21 9 20 6 14 8 9 10 12"},
    {"folder", "p 3 5 9 5 11 7 21 7 21 19 3 19"},
    {"folder-open", "l 3 19 3 5 9 5 11 7 19 7 19 10; p 3 19 6 10 22 10 19 19"},
    {"folder-plus", "p 3 5 9 5 11 7 21 7 21 19 3 19; l 12 10 12 16; l 9 13 15 13"},
    {"frame-placeholder", "l 22 6 2 6; l 22 18 2 18; l 6 2 6 22; l 18 2 18 22"},
    {"gauge", "a 12 15 9 180 360; l 3 15 3 17; l 21 15 21 17; l 12 15 16 10"},
    {"grid-2x2", "r 3 3 18 18 2; l 12 3 12 21; l 3 12 21 12"},
    {"grid-3x3", "r 3 3 18 18 2; l 9 3 9 21; l 15 3 15 21; l 3 9 21 9; l 3 15 21 15"},
    {"hand", "l 8 14 8 6; l 11 12 11 4; l 14 12 14 4; l 17 12 17 6; l 17 12 17 15; a 12.5 15 4.5 0 180; l 8 15 5 11"},
    {"house", "l 3 10 12 3 21 10; l 5 9 5 21 19 21 19 9; l 10 21 10 14 14 14 14 21"},
    {"image", "r 3 3 18 18 2; c 9 9 2; l 21 15 16 10 5 21"},
    {"info", "c 12 12 9; l 12 16 12 11; d 12 8 1.1"},
    {"lasso", "e 12 9 9 6 120 420; l 7.5 14.2 6 18 8 21"},
    {"lasso-magnetic", "w 1.5; e 12 9 9 6 120 420; l 7.5 14.2 6 18 8 21; R 2 8 2 2 0; R 20 8 2 2 0; R 11 2 2 2 0"},
    {"lasso-select", "e 11 8 8 5 150 400; l 4.1 10.5 4 15 6 18; p 13 12 21 15 17.5 16.5 16 20"},
    {"layer-mask", "r 3 5 18 14 2; d 12 12 4"},
    {"layers", "p 12 2 22 7 12 12 2 7; l 2 12 12 17 22 12; l 2 17 12 22 22 17"},
    {"link", "a 8 16 4.5 0 270; a 16 8 4.5 180 450; l 9 15 15 9"},
    {"link-2", "l 9 17 7 17; a 7 12 5 90 270; l 7 7 9 7; l 15 7 17 7; a 17 12 5 270 450; l 17 17 15 17; l 8 12 16 12"},
    {"lock", "r 5 11 14 10 2; l 8 11 8 7; a 12 7 4 180 360; l 16 7 16 11"},
    {"lock-open", "r 5 11 14 10 2; l 8 11 8 7; a 12 7 4 180 340"},
    {"lollipop", "c 11 11 8; l 21 21 16.7 16.7; a 11 11 4 180 450"},
    {"marquee-column", "l 12 3 12 5; l 12 8 12 10; l 12 13 12 15; l 12 18 12 20; l 9 3 15 3; l 9 21 15 21"},
    {"marquee-row", "l 3 12 5 12; l 8 12 10 12; l 13 12 15 12; l 18 12 20 12; l 3 9 3 15; l 21 9 21 15"},
    {"maximize-2", "l 15 3 21 3 21 9; l 9 21 3 21 3 15; l 21 3 14 10; l 3 21 10 14"},
    {"message-square", "p 3 4 21 4 21 16 8 16 3 21"},
    {"minus", "l 5 12 19 12"},
    {"moon", "a 12 12 9 -30 240; a 14.68 2.02 7.5 47 163"},
    {"monitor", "r 2 3 20 14 2; l 8 21 16 21; l 12 17 12 21"},
    {"mouse-pointer-2", "p 4 4 10.5 20 13 13 20 10.5"},
    {"move",
     "l 12 2 12 22; l 2 12 22 12; l 9 5 12 2 15 5; l 9 19 12 22 15 19; l 5 9 2 12 5 15; l 19 9 22 12 19 15"},
    {"navigation", "p 3 11 22 2 13 21 11 13"},
    {"paint-bucket", "p 5 10 12 3 19 10 12 17; l 5 10 19 10; l 9 6 6 3; c 20 18 1.5"},
    {"painting-symmetry", "v 29.33 30.81; w 2.48; l 14.66 2 14.66 28.81; w 2.41; l 5 8 9 14 6 20; l 24.33 8 20.33 14 23.33 20"},
    {"palette", "c 12 12 9; c 14 16 1.8; d 7.5 10.5 1.2; d 10.5 7 1.2; d 15 7.5 1.2; d 17 11 1.2"},
    {"panel-right", "r 3 3 18 18 2; l 15 3 15 21"},
    {"panels-top-left", "r 3 3 18 18 2; l 3 9 21 9; l 9 21 9 9"},
    {"pen-curvature", "w 2.6; a 12 24 13 235 305; d 4.5 13.4 1.8; d 19.5 13.4 1.8; d 12 11 1.8; w 2; l 12 11 12 4"},
    {"pen-freeform", "w 2.6; l 3 20 6 15 9 17 12 11 15 13 19 5; w 2; l 17 3 21 7"},
    {"pen-add-anchor", "p 9 3 14 10 12 17 6 17 4 10; l 9 3 9 9.5; c 9 11 1.2; l 6 20 12 20; l 18 14 18 20; l 15 17 21 17"},
    {"pen-delete-anchor", "p 9 3 14 10 12 17 6 17 4 10; l 9 3 9 9.5; c 9 11 1.2; l 6 20 12 20; l 15 17 21 17"},
    {"pen-tool", "p 12 2 18 10 15 19 9 19 6 10; l 12 2 12 11; c 12 12.5 1.5; l 8 22 16 22"},
    {"pencil", "p 17 3 21 7 8 20 3 21 4 16; l 15 5 19 9"},
    {"pentagon", "p 12 3 21 10 17.5 20 6.5 20 3 10"},
    {"perspective-crop", "p 7 5 17 5 21 19 3 19; l 2 2 5 5; l 22 2 19 5"},
    {"pipette", "p 4 17 13 8 16 11 7 20; l 3 21 5.5 18.5; l 12 5 19 12; l 15 8 18 5"},
    {"play", "p 7 4 19 12 7 20"},
    {"pause", "r 6 4 4 16 1; r 14 4 4 16 1"},
    {"plus", "l 12 5 12 19; l 5 12 19 12"},
    {"pointer", "r 9 3 4 10 2; p 6 12 18 12 17 21 8 21"},
    {"rectangle-horizontal", "r 2 6 20 12 2"},
    {"rectangle-vertical", "r 6 2 12 20 2"},
    {"redo-2", "l 15 4 20 9 15 14; l 20 9 10 9; a 10 14 5 270 90; l 10 19 14 19"},
    {"rotate-cw", "a 12 12 9 120 390; l 21.5 11.5 19.8 16.5 15 15.5"},
    {"ruler", "p 3 16 16 3 21 8 8 21; l 7 12 9 14; l 10 9 12 11; l 13 6 15 8"},
    {"sampler", "p 3 17 11 9 13 11 5 19; l 2 22 4 20; c 17 7 3; l 17 2 17 4; l 17 10 17 12; l 12 7 14 7; l 20 7 22 7"},
    {"scaling", "r 3 11 10 10 1; l 14 10 21 3; l 15 3 21 3 21 9; l 3 7 3 3 7 3; l 21 17 21 21 17 21"},
    {"scan", "l 3 7 3 3 7 3; l 17 3 21 3 21 7; l 21 17 21 21 17 21; l 7 21 3 21 3 17"},
    {"scan-line", "l 3 7 3 3 7 3; l 17 3 21 3 21 7; l 21 17 21 21 17 21; l 7 21 3 21 3 17; l 7 12 17 12"},
    {"scissors", "c 6 6 3; c 6 18 3; l 20 4 8.1 15.9; l 14.5 14.5 20 20; l 8.1 8.1 12 12"},
    {"search", "c 11 11 7; l 16 16 21 21"},
    {"settings",
     "c 12 12 3; c 12 12 7; l 19 12 21.5 12; l 5 12 2.5 12; l 12 5 12 2.5; l 12 19 12 21.5; "
     "l 16.95 16.95 18.72 18.72; l 7.05 7.05 5.28 5.28; l 16.95 7.05 18.72 5.28; l 7.05 16.95 5.28 18.72"},
    {"slash", "l 20 4 4 20"},
    {"slice-knife", "p 20 3 21 4 11 17 7 17; l 7 17 3 21"},
    {"sliders-horizontal",
     "l 21 4 14 4; l 10 4 3 4; l 21 12 12 12; l 8 12 3 12; l 21 20 16 20; l 12 20 3 20; l 14 2 14 6; "
     "l 8 10 8 14; l 16 18 16 22"},
    {"sparkles", "p 12 3 13.5 10.5 21 12 13.5 13.5 12 21 10.5 13.5 3 12 10.5 10.5; l 19 2 19 7; l 16.5 4.5 21.5 4.5"},
    {"spline", "c 5 19 2; c 19 5 2; a 19 19 12 180 270"},
    {"square", "r 3 3 18 18 2"},
    {"square-dashed",
     "l 5 3 3 3 3 5; l 19 3 21 3 21 5; l 21 19 21 21 19 21; l 5 21 3 21 3 19; l 10 3 14 3; l 10 21 14 21; "
     "l 3 10 3 14; l 21 10 21 14"},
    {"square-dashed-mouse-pointer",
     "l 5 3 3 3 3 5; l 10 3 14 3; l 19 3 21 3 21 5; l 3 10 3 14; l 5 21 3 21 3 19; l 21 10 21 11; "
     "l 10 21 11 21; p 12 12 21 15 17.5 16.5 16 20"},
    {"square-plus", "r 3 3 18 18 2; l 12 8 12 16; l 8 12 16 12"},
    {"squares-subtract", "r 3 3 12 12 2; l 15 9 21 9 21 21 9 21 9 15"},
    {"stamp", "l 5 22 19 22; r 3 14 18 5 1; l 10 14 10 10; l 14 14 14 10; c 12 6.5 3.5"},
    {"star", "p 12 2 14.9 8.6 22 9.3 16.7 14 18.2 21 12 17.3 5.8 21 7.3 14 2 9.3 9.1 8.6"},
    {"star-filled",
     "f 12 2 14.9 8.6 22 9.3 16.7 14 18.2 21 12 17.3 5.8 21 7.3 14 2 9.3 9.1 8.6; "
     "p 12 2 14.9 8.6 22 9.3 16.7 14 18.2 21 12 17.3 5.8 21 7.3 14 2 9.3 9.1 8.6"},
    {"sun",
     "c 12 12 4; l 12 2 12 4; l 12 20 12 22; l 2 12 4 12; l 20 12 22 12; l 4.9 4.9 6.3 6.3; "
     "l 17.7 17.7 19.1 19.1; l 4.9 19.1 6.3 17.7; l 17.7 6.3 19.1 4.9"},
    {"symmetry-diagonal", "v 30.81 30.81; w 2.41; l 4 26.81 26.81 4; p 8 8 15 8 8 15; p 22.81 15.81 22.81 22.81 15.81 22.81"},
    {"symmetry-dual",
     "v 30.81 30.81; w 2.41; l 15.4 3 15.4 27.81; l 3 15.4 27.81 15.4; c 9 9 3; c 21.81 9 3; c 9 21.81 3; c 21.81 21.81 3"},
    {"symmetry-horizontal", "v 30.81 30.81; w 2.41; l 15.4 3 15.4 27.81; p 12 8 12 22.81 5 22.81; p 18.81 8 18.81 22.81 25.81 22.81"},
    {"symmetry-vertical", "v 30.81 30.81; w 2.41; l 3 15.4 27.81 15.4; p 8 12 22.81 12 22.81 5; p 8 18.81 22.81 18.81 22.81 25.81"},
    {"swatch-book", "r 3 3 6 18 1; p 9 8 13 4 18 9 9 18; r 9 15 12 6 1; c 6 17 1"},
    {"text-cursor", "l 12 4 12 20; l 9 4 15 4; l 9 20 15 20"},
    {"toggle-left", "r 2 6 20 12 6; c 8 12 3"},
    {"toggle-right", "r 2 6 20 12 6; c 16 12 3"},
    {"trash", "l 3 6 21 6; l 19 6 18 21 6 21 5 6; l 8 6 8 3 16 3 16 6; l 10 11 10 17; l 14 11 14 17"},
    {"triangle", "p 12 3 22 20 2 20"},
    {"triangle-alert", "p 12 3 22 20 2 20; l 12 9 12 14; d 12 17 1.1"},
    {"triangle-right", "p 4 20 20 20 20 4"},
    {"type", "l 4 7 4 4 20 4 20 7; l 9 20 15 20; l 12 4 12 20"},
    {"type-mask", "p 4 3 20 3 20 8 14.5 8 14.5 21 9.5 21 9.5 8 4 8"},
    {"type-mask-vertical", "p 3 4 8 4 8 9.5 21 9.5 21 14.5 8 14.5 8 20 3 20"},
    {"undo-2", "l 9 4 4 9 9 14; l 4 9 14 9; a 14 14 5 270 450; l 14 19 10 19"},
    {"unlink", "a 8 16 4 0 270; a 16 8 4 180 450; l 8 2 8 5; l 2 8 5 8; l 16 19 16 22; l 19 16 22 16"},
    {"wand",
     "l 3 21 12 12; l 15 4 15 2; l 15 16 15 14; l 8 9 10 9; l 20 9 22 9; l 17.8 11.8 19 13; l 17.8 6.2 19 5; "
     "l 12.2 6.2 11 5"},
    {"wand-sparkles", "p 2 20 13 9 15 11 4 22; l 17 3 17 7; l 15 5 19 5; l 20 10 20 14; l 18 12 22 12; l 9 2 9 4; l 8 3 10 3"},
    {"x", "l 18 6 6 18; l 6 6 18 18"},
    {"zoom-in", "c 11 11 7; l 16 16 21 21; l 11 8 11 14; l 8 11 14 11"},
};

}  // namespace

// The span covers the constant table itself, with its length taken from the array, so a new entry
// reaches callers with no count to update. It stays valid for the whole process and can be read
// from several threads without a lock. Callers see the entries in table order, which matters to
// the white icon set: there a later entry replaces an earlier one of the same name.
std::span<const IconSource> icon_table() {
  return kTable;
}

}  // namespace brevanto::interface::icons
