// SVG drawings opened as documents: recognition limits, the layer tree built from the
// drawing, the pixels of the flattened document against rsvg-convert's rendering of the
// same file, compressed drawings, refused references, size budgets and damaged input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "codecs/decode.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_export.hpp"
#include "io/import.hpp"
#include "io/svg/svg.hpp"
#include "io/svg/svg_style.hpp"
#include "io/svg/svg_values.hpp"

// Text is laid out by the rasterizer through Pango and fontconfig, which keep font
// caches for the life of the process and never free them: the leak checker of the
// sanitizer build skips allocations made inside those two libraries.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpango\n"; }

namespace brevanto {
namespace svg_test {

namespace fs = std::filesystem;
using io::svg::import_svg_with_group_depth;

// The span points into the string and owns nothing, so the string must outlive the use of it. A
// call such as as_bytes(wrap(...)) written straight into an import's arguments works because the
// temporary lives until the end of the full expression; keeping the span in a variable of its own
// would leave it dangling.
std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Builds a whole drawing around a body, 64 by 48 px unless told otherwise. The xlink namespace is
// declared on the root so that bodies may use xlink:href without declaring it. The extra text
// lands directly after the closing quote of height, so it has to start with a space, as the groups
// case does with its viewBox.
std::string wrap(const std::string& body, int w = 64, int h = 48, const std::string& extra = "") {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"" + extra + ">" + body + "</svg>";
}

// Packs the text as one gzip member. Adding 16 to the window bits makes zlib write a gzip header
// and trailer instead of its own wrapper. The buffer is sized by deflateBound, so a single deflate
// call with Z_FINISH takes the whole input, and total_out then gives the real length to cut the
// buffer to. That field has to be read before deflateEnd releases the stream. Level 1 keeps the
// very large texts of the size limit test quick.
std::vector<std::uint8_t> gzip(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, text.size()) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Folds success and failure into one string, so that a test can compare either outcome with a
// single expectation: a drawing that opens gives "ok", a refused one gives its message. The
// document itself is dropped, and the default depth of 0 sets no limit on groups.
std::string error_of(const std::string& text, std::size_t depth = 0) {
  auto r = import_svg_with_group_depth("t.svg", as_bytes(text), depth);
  return r ? std::string("ok") : r.error().message();
}

// "name" for a layer; "name{children}" for a group, "@opacity Blend" when not plain;
// [px] for pixels, [shape] for shapes.
std::string describe(const LayerList& layers) {
  // Layers come out in list order, joined by commas, and an empty list gives an empty string. A
  // layer that is neither a group, pixels nor a shape shows as its bare name, which would make a
  // comparison with an expected "[px]" or "[shape]" fail.
  std::string out;
  for (const Layer& l : layers) {
    if (!out.empty()) out += ",";
    out += l.name;
    // The children are written by a recursive call before the group's own opacity and blend, so
    // those follow the closing brace: a half transparent group g with one shape reads g{Shape
    // 1[shape]}@0.50.
    if (const auto* g = l.content.get_if<LayerContent::Group>()) out += "{" + describe(g->children) + "}";
    else if (l.content.kind() == LayerContent::Kind::Raster) out += "[px]";
    else if (l.content.kind() == LayerContent::Kind::Shape) out += "[shape]";
    // std::to_string writes six decimals, so 0.5 becomes "0.500000" and the first four characters
    // leave "0.50". The digits are cut, not rounded, which the expected strings have to follow.
    if (l.opacity != 1.0f) out += "@" + std::to_string(l.opacity).substr(0, 4);
    // The blend mode appears as the number of its enumerator. Expected strings build that number
    // with the same cast, so reordering the enumeration does not break them.
    if (l.blend != BlendMode::Normal) out += " blend" + std::to_string(static_cast<int>(l.blend));
  }
  return out;
}

// Joins warnings in the order they were given, with " | " between them and an empty string for
// none. Comparing the joined text therefore checks the number, the wording and the order of the
// warnings in one step, and a warning given twice shows up as a difference.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " | ") + s;
  return out;
}

// Each row wraps a small body in a 64 by 48 drawing, imports it and compares the layer tree and
// the warnings as text. Rows without a clip, filter, mask, pattern, image or similar must stay
// editable shapes; the others must turn into pixel layers and say why.
TEST(SvgImport, LayerTreeFollowsTheDrawing) {
  // Shared definitions that a row puts in front of its body when it refers to #c, #m or #p.
  // Definitions draw nothing by themselves, so they add no layer to the expected tree.
  const std::string clip = "<defs><clipPath id=\"c\"><rect width=\"5\" height=\"5\"/></clipPath>"
                           "<mask id=\"m\"><rect width=\"9\" height=\"9\" fill=\"white\"/></mask>"
                           "<pattern id=\"p\" width=\"4\" height=\"4\" patternUnits=\"userSpaceOnUse\">"
                           "<rect width=\"2\" height=\"2\" fill=\"red\"/></pattern></defs>";
  struct Case {
    const char* what;
    std::string body;
    // The limit on nested groups handed to the importer. With 0 groups may nest freely; with 1 a
    // group inside a top-level group is drawn as pixels.
    std::size_t depth;
    std::string layers;
    std::string warnings;
  };
  // A rectangle without an id, so that the importer has to number it. Numbers run through the
  // whole drawing and not per group, and a shape with an id uses none up: the first row gives "a"
  // and then "Shape 1".
  const std::string r = "<rect x=\"1\" y=\"1\" width=\"8\" height=\"8\"/>";
  // The two depth rows show how limit and numbering interact. The drawing is outer holding inner,
  // with two rectangles in inner and one after it. At depth 1 inner becomes pixels, its two
  // rectangles take no number, and the last one is Shape 1. At depth 0 all three stay shapes, and
  // the same last rectangle is Shape 3.
  const Case cases[] = {
      {"unnamed plain group splices", "<g><rect id=\"a\" width=\"4\" height=\"4\"/>" + r + "</g>", 0, "a[shape],Shape 1[shape]", ""},
      {"named group of one", "<g id=\"solo\">" + r + "</g>", 0, "solo[shape]", ""},
      {"group opacity and blend", "<g id=\"g\" opacity=\"0.5\" style=\"mix-blend-mode:multiply\">" + r + r + "</g>", 0,
       "g{Shape 1[shape],Shape 2[shape]}@0.50 blend" + std::to_string(static_cast<int>(BlendMode::Multiply)), ""},
      {"unnamed group with opacity is numbered", "<g opacity=\"0.5\">" + r + "</g><g id=\"x\" opacity=\"0.5\">" + r + "</g>", 0,
       "Group 1{Shape 1[shape]}@0.50,x{Shape 2[shape]}@0.50", ""},
      {"clip path and mask", clip + "<g clip-path=\"url(#c)\" mask=\"url(#m)\">" + r + "</g>", 0, "Group 1[px]",
       "SVG: a group with a clip-path was rasterised, so it is not editable as shapes | "
       "SVG: a group with a mask was rasterised, so it is not editable as shapes"},
      {"depth 1", "<g id=\"outer\"><g id=\"inner\">" + r + r + "</g>" + r + "</g>", 1, "outer{inner[px],Shape 1[shape]}",
       "SVG: groups nested too deeply were rasterised"},
      {"depth 0", "<g id=\"outer\"><g id=\"inner\">" + r + r + "</g>" + r + "</g>", 0,
       "outer{inner{Shape 1[shape],Shape 2[shape]},Shape 3[shape]}", ""},
      {"pattern paint", clip + "<rect width=\"8\" height=\"8\" fill=\"url(#p)\"/>", 0, "Shape 1[px]",
       "SVG: pattern paints were rasterised, so those shapes are not editable"},
      {"embedded image",
       "<image width=\"8\" height=\"8\" href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAE0lEQVR4nGP4z8AARGDiPwNxHACeow/xfxmViwAAAABJRU5ErkJggg==\"/>",
       0, "Image 1[px]", "SVG: embedded images are pixel layers"},
      {"hidden and empty drop silently", "<rect width=\"5\" height=\"5\" visibility=\"hidden\"/><g id=\"e\"/><path d=\"\"/>", 0, "",
       "SVG: nothing to draw (an empty drawing)"},
      {"filtered shape", "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter><rect id=\"b\" x=\"4\" y=\"4\" width=\"8\" height=\"8\" filter=\"url(#f)\"/>",
       0, "b[px]", "SVG: a group with a filter was rasterised, so it is not editable as shapes"},
      {"use of content only the rasterizer draws",
       "<defs><filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter><g id=\"t\"><rect width=\"4\" height=\"4\" "
       "filter=\"url(#f)\"/></g></defs><use href=\"#t\" x=\"10\"/><use href=\"#t\" x=\"20\" id=\"u\"/>",
       0, "Group 1[px],u[px]", "SVG: a group with a filter was rasterised, so it is not editable as shapes"},
      {"content only the rasterizer draws, reached through a group and a second use",
       "<defs><filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter><rect id=\"fr\" width=\"4\" height=\"4\" "
       "filter=\"url(#f)\"/><g id=\"t\"><g><use href=\"#fr\"/></g></g><rect id=\"sq\" width=\"4\" height=\"4\"/>"
       "<g id=\"s\"><g><use href=\"#sq\"/></g></g></defs><use href=\"#t\" id=\"a\"/><use href=\"#s\" id=\"b\" x=\"20\"/>",
       0, "a[px],b[shape]", "SVG: a group with a filter was rasterised, so it is not editable as shapes"},
      {"nested viewport whose content fits", "<svg id=\"v\" x=\"2\" viewBox=\"0 0 10 10\" width=\"16\" height=\"16\">" + r + "</svg>", 0,
       "v[shape]", ""},
      {"nested viewport that clips", "<svg id=\"v\" viewBox=\"0 0 8 8\" width=\"16\" height=\"16\"><circle cx=\"4\" cy=\"4\" r=\"6\"/></svg>",
       0, "v[px]", "SVG: a group with a clip-path was rasterised, so it is not editable as shapes"},
      {"overflow visible keeps shapes", "<svg id=\"v\" width=\"4\" height=\"4\" overflow=\"visible\">" + r + "</svg>", 0, "v[shape]", ""},
      {"markers", "<marker id=\"k\"><rect width=\"2\" height=\"2\"/></marker><path d=\"M1 1 L9 9\" stroke=\"red\" "
       "style=\"marker: url(#k)\"/><path d=\"M1 1 L9 1\" stroke=\"red\" marker=\"url(#k)\" marker-end=\"url(#none)\"/>",
       0, "Shape 1[px],Shape 2[shape]", "SVG: shapes with markers were rasterised, so they are not editable"},
      {"switch takes the first child whose conditions pass",
       "<switch><rect id=\"x\" requiredExtensions=\"http://example.org/x\" width=\"2\" height=\"2\"/>"
       "<rect id=\"f\" systemLanguage=\"fr\" width=\"2\" height=\"2\"/><rect id=\"q\" requiredFeatures=\"bogus\" width=\"2\" height=\"2\"/>"
       "<rect id=\"e\" systemLanguage=\"de, EN-gb\" width=\"2\" height=\"2\"/><rect id=\"z\" width=\"2\" height=\"2\"/></switch>"
       "<switch><g requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Shape\"/><rect id=\"y\" width=\"2\" height=\"2\"/></switch>",
       0, "e[shape]", ""},
      {"element wholly off the canvas", "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter><rect x=\"500\" width=\"8\" height=\"8\" filter=\"url(#f)\"/>",
       0, "", "SVG: a group with a filter was rasterised, so it is not editable as shapes | SVG: nothing to draw (an empty drawing)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The depth goes in directly here, without the ImportOptions that io::import takes, so a row
    // can set it freely.
    auto res = import_svg_with_group_depth("t.svg", as_bytes(wrap(c.body)), c.depth);
    ASSERT_TRUE(res) << res.error().message();
    EXPECT_EQ(describe(res->document.layers), c.layers);
    // An exact comparison, so a cause that occurs twice must be reported once: the row with two
    // uses of a filtered group gives two pixel layers but a single filter warning.
    EXPECT_EQ(joined(res->warnings), c.warnings);
    // The width comes from the root element and not from what was drawn, so it must be 64 also for
    // the rows that end up with no layers at all.
    EXPECT_EQ(res->document.width, 64u);
    EXPECT_FALSE(res->import_only || res->preview_only);
  }
}

// The sixteen mix-blend-mode keywords of CSS compositing, each to the mode of the same
// name; anything else (another case, a keyword CSS does not have) blends normally.
TEST(SvgImport, GroupBlendModesByCssName) {
  const std::string r = "<rect x=\"1\" y=\"1\" width=\"8\" height=\"8\"/>";
  // The rows past luminosity mark the edges of the parser: spaces around a keyword are trimmed,
  // while a capital letter, an unknown keyword or an empty value leaves the group at Normal and
  // does not make the import fail.
  const struct {
    const char* css;
    BlendMode mode;
  } cases[] = {
      {"normal", BlendMode::Normal},          {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},          {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},          {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},   {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference},  {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},                {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},            {"luminosity", BlendMode::Luminosity},
      {" screen ", BlendMode::Screen},        {"Multiply", BlendMode::Normal},
      {"plus-lighter", BlendMode::Normal},    {"linear-burn", BlendMode::Normal},
      {"", BlendMode::Normal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    const std::string body =
        "<g id=\"g\" style=\"mix-blend-mode:" + std::string(c.css) + "\">" + r + r + "</g>";
    auto res = import_svg_with_group_depth("t.svg", as_bytes(wrap(body)), 0);
    ASSERT_TRUE(res) << res.error().message();
    // The size is asserted before the first layer is read, since a drawing that lost its group
    // would leave nothing to index. Exactly one layer also proves that the blend mode below
    // belongs to the group and that its two rectangles were not spliced out beside it.
    ASSERT_EQ(res->document.layers.size(), 1u);
    EXPECT_EQ(res->document.layers[0].blend, c.mode);
  }
}

// Precondition: the layer holds a shape. The result is a reference into the layer, so the import
// result it came from has to stay alive while it is used; that is why the tests below keep each
// result in a named variable.
const vector::ShapeLayer& shape_of(const Layer& l) { return l.content.get<LayerContent::Shape>(); }

TEST(SvgImport, ShapesKeepTheirGeometryAndPaint) {
  // A closed square whose last point repeats the first: four knots, the corner merged.
  auto sq = import_svg_with_group_depth("t", as_bytes(wrap("<path d=\"M0 0 L10 0 L10 10 L0 10 L0 0 Z M20 20 L30 20\"/>")), 0);
  // The assertion has to come before the reference below is taken, because an import that failed
  // holds no document to look into.
  ASSERT_TRUE(sq);
  const auto& p = shape_of(sq->document.layers.at(0)).path;
  // Each M command starts a subpath, so the path has two. The first lists five points, and the
  // fifth equals the first, which leaves four knots once the closing point is merged. The first
  // subpath carries Combine and the second Join, and the second stays open because it has no Z.
  ASSERT_EQ(p.subpaths.size(), 2u);
  EXPECT_TRUE(p.subpaths[0].closed);
  EXPECT_EQ(p.subpaths[0].knots.size(), 4u);
  EXPECT_EQ(p.subpaths[0].op, vector::PathOp::Combine);
  EXPECT_EQ(p.subpaths[1].op, vector::PathOp::Join);
  EXPECT_FALSE(p.subpaths[1].closed);
  EXPECT_EQ(p.subpaths[1].knots[1].anchor, (Point{30, 20}));

  // A quadratic becomes its exact cubic: controls at 2/3 towards the quadratic control.
  auto q = import_svg_with_group_depth("t", as_bytes(wrap("<path d=\"M0 0 Q30 60 60 0\" fill=\"#ff8000\" fill-opacity=\"0.5\"/>")), 0);
  ASSERT_TRUE(q);
  const auto& qs = shape_of(q->document.layers.at(0));
  // With start (0,0), control (30,60) and end (60,0), the first cubic control is two thirds of the
  // way from the start to the control, (20,40). The second is two thirds of the way from the end
  // to the control: 60 - 20 = 40 and 0 + 40 = 40.
  EXPECT_EQ(qs.path.subpaths[0].knots[0].out_ctrl, (Point{20, 40}));
  EXPECT_EQ(qs.path.subpaths[0].knots[1].in_ctrl, (Point{40, 40}));
  const auto& solid = std::get<Fill::Solid>(qs.fill->value);
  // The green part 80 of #ff8000 is 128 in decimal, hence 128/255. The fill-opacity goes into the
  // alpha of the colour, 0.5, and leaves the colour components as they are. The fourth component
  // stays 0 for an RGB colour.
  EXPECT_EQ(solid.color, (Color{ColorMode::Rgb, {1.0f, 128 / 255.0f, 0.0f, 0.0f}, 0.5f}));
  // SVG draws no outline unless one is asked for, so a path without a stroke attribute must give a
  // shape with no stroke at all, which differs from a stroke of zero width.
  EXPECT_FALSE(qs.stroke);

  struct StrokeCase {
    std::string body;
    float width;
    std::string warnings;
  };
  // The first row has a scale of 2 across and 1 down, which no single width can express. The
  // averaged factor is the square root of the area factor, sqrt(2 * 1), so a width of 2 becomes 2
  // * 1.414 = 2.83 and a warning is given. The second row shows the lower bound: a width of 0.001
  // is raised to 0.01, without a warning.
  const StrokeCase strokes[] = {
      {"<g transform=\"scale(2,1)\"><path d=\"M1 1 L9 9\" stroke=\"red\" stroke-width=\"2\"/></g>", static_cast<float>(2 * std::sqrt(2.0)),
       "SVG: strokes under a non-uniform scale keep one averaged width"},
      {"<path d=\"M1 1 L9 9\" stroke=\"red\" stroke-width=\"0.001\"/>", 0.01f, ""},
      {"<path d=\"M1 1 L9 9\" stroke=\"red\" stroke-width=\"4\" stroke-dasharray=\"2 6\" stroke-linecap=\"round\" stroke-linejoin=\"bevel\"/>", 4.0f, ""},
  };
  for (const StrokeCase& c : strokes) {
    auto r = import_svg_with_group_depth("t", as_bytes(wrap(c.body)), 0);
    ASSERT_TRUE(r);
    // All rows here set a stroke, so it can be dereferenced directly. A new row without one would
    // have to be tested apart from this loop.
    const auto& s = *shape_of(r->document.layers.at(0)).stroke;
    EXPECT_FLOAT_EQ(s.width, c.width) << c.body;
    EXPECT_EQ(joined(r->warnings), c.warnings);
  }
  // Imports the third row again to look at its dashes, cap and join. The index ties this to the
  // order of the table above, so a new row belongs after it and not before.
  auto dashed = import_svg_with_group_depth("t", as_bytes(wrap(strokes[2].body)), 0);
  const auto& ds = *shape_of(dashed->document.layers.at(0)).stroke;
  // Dashes are kept as multiples of the stroke width and not in pixels. With a width of 4 the dash
  // of 2 becomes 0.5 and the gap of 6 becomes 1.5, so code that changes the width changes the
  // dashes in proportion.
  EXPECT_EQ(ds.dashes, (std::vector<float>{0.5f, 1.5f}));
  EXPECT_EQ(ds.cap, vector::LineCap::Round);
  EXPECT_EQ(ds.join, vector::LineJoin::Bevel);

  // Two gradient shapes: one warning; a top-to-bottom gradient points at -90 degrees.
  const std::string grads =
      "<linearGradient id=\"l\" x2=\"0\" y2=\"1\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\" "
      "stop-opacity=\"0.5\"/></linearGradient><radialGradient id=\"r\"><stop offset=\"0.2\" stop-color=\"#0f0\"/>"
      "<stop offset=\"1\" stop-color=\"#00f\"/></radialGradient>"
      "<rect width=\"10\" height=\"20\" fill=\"url(#l)\"/><circle cx=\"30\" cy=\"30\" r=\"5\" fill=\"url(#r)\"/>";
  // The linear gradient runs from the top of the shape's box to its bottom, because x2 is 0 and y2
  // is 1. In SVG y grows downwards, while the angle kept in the document counts upwards as
  // positive, which gives -90 and not 90.
  auto g = import_svg_with_group_depth("t", as_bytes(wrap(grads)), 0);
  ASSERT_TRUE(g);
  EXPECT_EQ(joined(g->warnings), "SVG: gradient paints keep their stops and direction, not their exact geometry");
  const auto& lin = std::get<Fill::Gradient>(shape_of(g->document.layers.at(0)).fill->value);
  EXPECT_FLOAT_EQ(lin.angle, -90.0f);
  EXPECT_EQ(lin.style, effects::GradientStyle::Linear);
  ASSERT_EQ(lin.stops.size(), 2u);
  // The stop-opacity belongs to the stop and ends up in the alpha of that stop's colour, while the
  // colour itself stays full blue.
  EXPECT_EQ(lin.stops[1].second, (Color{ColorMode::Rgb, {0, 0, 1, 0}, 0.5f}));
  const auto& rad = std::get<Fill::Gradient>(shape_of(g->document.layers.at(1)).fill->value);
  EXPECT_EQ(rad.style, effects::GradientStyle::Radial);
  // The first stop lies at 0.2 and must stay there: the stops are not stretched to begin at 0.
  EXPECT_FLOAT_EQ(rad.stops[0].first, 0.2f);
}

TEST(SvgImport, TextBecomesAPixelLayerNamedByItsText) {
  // Without a font nothing can be laid out, so the layer names and kinds below would say nothing
  // about the importer.
  if (!io::svg::has_fonts()) BREVANTO_TOOL_MISSING() << "no fonts installed";
  // The string is 42 characters long, well past the 31 that a layer name taken from text keeps.
  // The cut falls inside the third word, so the expected name ends in "uvwxyzabc".
  const std::string forty = "abcdefghij klmnopqrst uvwxyzabcd efghijklm";
  auto r = import_svg_with_group_depth(
      "t", as_bytes(wrap("<text x=\"2\" y=\"30\" font-size=\"20\">  " + forty + "</text><text id=\"t\" x=\"2\" y=\"45\">Hi</text>", 400, 60)), 0);
  ASSERT_TRUE(r);
  // The two spaces in front of the text are not part of the name, and an id wins over the text:
  // the second element is named "t" and not "Hi". Both become pixel layers.
  EXPECT_EQ(describe(r->document.layers), forty.substr(0, 31) + "[px],t[px]");
}

TEST(SvgImport, SurfaceUnpremultiplies) {
  // Four premultiplied pixels, row by row, for a rectangle from (3,5) up to but not including
  // (5,7). The first has red 64 at alpha 128: 64 * 255 / 128 = 127.5, stored as 128. The last has
  // colour above its alpha, which correct premultiplied data does not hold; 200 * 255 / 100 = 510
  // must be held at 255. The transparent pixel stays at zero without a division by its alpha.
  const std::uint8_t px[] = {64, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0, 200, 200, 200, 100};
  const Surface s = io::svg::surface(px, Rect{3, 5, 5, 7}, PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<std::array<float, 4>> v(4);
  s.read_rgba_into(Rect{3, 5, 5, 7}, v);
  const float want[] = {128, 0, 0, 128, 10, 20, 30, 255, 0, 0, 0, 0, 255, 255, 255, 100};
  // The tolerance is far smaller than one 8-bit step, so the first pixel has to read back as a
  // whole 128; an unrounded 127.5 would fail.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(v[i / 4][i % 4] * 255.0f, want[i], 1e-3) << i;
  // The pixel at (3,6) is fully transparent, but its neighbours in the same row and column are
  // not, so the bounds of the content still span the whole rectangle. The offset of (3,5) must be
  // kept as well.
  EXPECT_EQ(s.content_bounds(), (Rect{3, 5, 5, 7}));
}

TEST(SvgImport, CanvasSizes) {
  struct Case {
    double w, h;
    std::uint32_t pw, ph;
    std::string warning;
  };
  // The limit is 16384 px on the longer side, and the other side shrinks by the same factor:
  // 100000 px wide needs 0.16384, and 50 * 0.16384 = 8.19 gives 8. Sizes are rounded to whole
  // pixels, 20.5 to 21, and a side is at least 1, also when the number given is NaN. A side of
  // exactly 16384 passes without a warning.
  const Case cases[] = {
      {100000, 50, 16384, 8, "SVG: the 100000 × 50 px drawing was scaled down to fit 16384 px"},
      {0.2, 0.2, 1, 1, ""},
      {NAN, 20.5, 1, 21, ""},
      {16384, 16384, 16384, 16384, ""},
      {40000, 40000, 16384, 16384, "SVG: the 40000 × 40000 px drawing was scaled down to fit 16384 px"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> w;
    // The function appends its warning to the vector handed in, so each row starts with a fresh
    // one; otherwise the text of an earlier row would show up in the next comparison.
    const auto cv = io::svg::canvas(c.w, c.h, w);
    EXPECT_EQ(cv.width, c.pw);
    EXPECT_EQ(cv.height, c.ph);
    EXPECT_EQ(joined(w), c.warning);
  }
  // The same size again through a whole import, to show that the importer uses this canvas. The
  // drawing has no content, and still the document takes the reduced size.
  auto big = import_svg_with_group_depth("t", as_bytes(wrap("", 100000, 50)), 0);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->document.width, 16384u);
  EXPECT_EQ(big->document.height, 8u);
}

TEST(SvgImport, NestingScan) {
  // Wraps the inner text in n groups. The root element that wrap adds counts as one more level, so
  // nest(n, "") gives a drawing n + 1 levels deep.
  auto nest = [](int n, const std::string& inner) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<g>";
    s += inner;
    for (int i = 0; i < n; ++i) s += "</g>";
    return s;
  };
  struct Case {
    std::string text;
    std::size_t depth;
  };
  // The scan reads raw text, so it has to tell real tags from look-alikes. In the first row the
  // slash inside quotes does not close c, b closes itself, and the tag inside the comment does not
  // count, which leaves a and one child: 2. The second hides tags in CDATA, a processing
  // instruction and a doctype, leaving 1. In the third nothing is closed, so 3. In the last the
  // stray end tags do not take the count below zero, and the unfinished tag still counts as 1.
  const Case cases[] = {
      {"<a><b/><c x='/'></c><!-- <d> --><e a=\"1\" /></a>", 2},
      {"<a><![CDATA[<b><c>]]><?pi <x> ?><!DOCTYPE x [ <!ELEMENT a '>' > ]></a>", 1},
      {"<a><b x=\"/\"><c>", 3},
      {"</a></a><a", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(io::svg::nesting_depth(as_bytes(c.text)), c.depth) << c.text;
  // The rasterizer's XML reader stops at 256 levels (it is not given the unlimited flag);
  // past 512 the scan refuses before any parsing.
  EXPECT_EQ(error_of(wrap(nest(254, "<rect width=\"1\" height=\"1\"/>"))), "ok");
  // With the root, the 254 groups and the rectangle make exactly 256 levels, the deepest that
  // still opens. The 400 groups pass the scan, and the XML reader refuses them with a message of
  // its own. At 511 groups the root makes 512 and the scan must still stay silent; one more group
  // gives its refusal.
  EXPECT_NE(error_of(wrap(nest(400, ""))).find("Excessive depth"), std::string::npos);
  EXPECT_EQ(error_of(wrap(nest(511, ""))).find("nested more than"), std::string::npos);
  EXPECT_EQ(error_of(wrap(nest(512, ""))), "SVG: elements are nested more than 512 levels deep");
}

TEST(SvgImport, RefusedInput) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The messages are compared in full, positions included. In the first row the closing tag starts
  // at column 70, and the reader points at the name inside it, two characters on: column 72,
  // counted from 1. The two doctype rows are refused for different reasons, one for declaring
  // entities inside the document and one for using an entity, so neither expands an entity or
  // opens the file named. A width of 0 and a viewBox of zero width end in the same error.
  const Case cases[] = {
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect></svg>",
       "SVG: mismatched tag at line 1 column 72"},
      {std::string("<svg width=\"10\" height=\"10\">\xff</svg>"), "SVG: provided data has not an UTF-8 encoding"},
      {"<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
       "<svg width=\"10\" height=\"10\"><text>&b;</text></svg>",
       "SVG: document type declarations with an internal subset are refused"},
      {"<!DOCTYPE svg SYSTEM \"file:///etc/passwd\"><svg width=\"10\" height=\"10\"><text>&x;</text></svg>",
       "SVG: entity references are refused"},
      {wrap("", 0, 10), "SVG: SVG has an invalid size"},
      {"<svg viewBox=\"0 0 0 5\"/>", "SVG: SVG has an invalid size"},
      {"<html/>", "SVG: the document's root element is not svg"},
      {"", "SVG: no element found at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
  // A bare doctype naming an outside DTD is skipped unread.
  EXPECT_EQ(error_of("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                     wrap("<rect width=\"3\" height=\"3\"/>")),
            "ok");
  // Broken and truncated compressed data.
  std::vector<std::uint8_t> z = gzip(wrap("<rect width=\"3\" height=\"3\"/>"));
  // Half of the stream keeps a valid gzip header but loses the end of the data and the trailer, so
  // inflating has to notice that the input ran out and must not hand over the part it has.
  std::vector<std::uint8_t> cut(z.begin(), z.begin() + static_cast<std::ptrdiff_t>(z.size() / 2));
  auto r = import_svg_with_group_depth("t.svgz", cut, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "SVG: the compressed SVG couldn't be inflated: unexpected end of file");
  // The gzip header written here is 10 bytes long, so byte 12 lies inside the compressed data and
  // the file is still recognised as gzip. How the damage shows depends on the data, which is why
  // just the failure is checked and no message.
  z[12] ^= 0xFF;
  EXPECT_FALSE(import_svg_with_group_depth("t.svgz", z, 0));
}

TEST(SvgImport, CompressedSizeLimit) {
  // A first byte that is not UTF-8 makes the parse fail at once after inflating, so the
  // two cases tell the size check apart from the rest.
  // The filler repeats with a long period, which inflates far faster than one byte
  // repeated.
  std::string text(io::svg::kMaxInflatedBytes, ' ');
  // Letters repeat after 4093 characters, stepping by 7 through the alphabet: a, h, o, v, then 28
  // % 26 = 2 gives c. The text has to be exactly as long as the limit, because the two checks
  // below differ by a single byte.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i % 4093) * 7 % 26);
  text[0] = '\xff';
  // At exactly the limit the size check lets the text through and the parser is the one to
  // complain. This proves that the limit itself is allowed.
  EXPECT_EQ(import_svg_with_group_depth("t.svgz", gzip(text), 0).error().message(),
            "SVG: provided data has not an UTF-8 encoding");
  // One byte more and the message changes to the size limit, although the text still begins with
  // the same invalid byte: the size is checked before the text is parsed.
  text.push_back('a');
  EXPECT_EQ(import_svg_with_group_depth("t.svgz", gzip(text), 0).error().message(),
            "SVG: the compressed SVG inflates past 128 MB");
  // Members one after another inflate as one text.
  const std::string a = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9\" height=\"7\">", b = "</svg>";
  // The opening tag is in one member and the closing tag in the next, so neither half is a
  // complete drawing. A reader that stopped after the first member would see an element that is
  // not closed and fail.
  std::vector<std::uint8_t> two = gzip(a);
  const std::vector<std::uint8_t> second = gzip(b);
  two.insert(two.end(), second.begin(), second.end());
  auto r = import_svg_with_group_depth("t.svgz", two, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->document.width, 9u);
}

TEST(SvgImport, ElementLimitAndPixelBudget) {
  // The x position wraps at 60, so each 2 px wide rectangle ends at 61 or less and stays inside
  // the 64 px canvas. None of them can be dropped for lying outside, and the number of layers
  // equals the number asked for.
  auto rects = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<rect x=\"" + std::to_string(i % 60) + "\" width=\"2\" height=\"2\"/>";
    return s;
  };
  auto at_limit = import_svg_with_group_depth("t", as_bytes(wrap("<g>" + rects(1999) + "</g>")), 0);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->document.layers.size(), 1999u);  // 2,000 elements with the group
  // 2,000 rectangles and their group make 2,001 elements, one past the limit. The drawing still
  // opens, but as one picture with a warning in place of 2,001 separate elements.
  auto over = import_svg_with_group_depth("t", as_bytes(wrap("<g>" + rects(2000) + "</g>")), 0);
  ASSERT_TRUE(over);
  EXPECT_EQ(describe(over->document.layers), "Background[px]");
  EXPECT_EQ(joined(over->warnings), "SVG: more than 2000 elements; opened as one pixel layer instead of shapes");

  // Too many elements on a canvas too large for one picture: refused, not opened empty.
  auto huge = import_svg_with_group_depth("t", as_bytes(wrap(rects(2001), 5000, 5000)), 0);
  // One picture of 5000 by 5000 px would be the fallback here, but it is too large for that. The
  // result must be an error, since a document with no layers would look like a successful import.
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message(), "SVG: more than 2000 elements on a 5000 × 5000 px canvas is too large to open");

  // Five shapes that each cover a 16,384-pixel-square canvas pass the import's budget.
  std::string full;
  // Each rectangle covers 16384 * 16384 = 268,435,456 pixels. Four of them come to 1,073,741,824,
  // exactly the budget, and the fifth goes past it. The number after # gives five different
  // colours, #100 to #104, all of which are valid three-digit hex.
  for (int i = 0; i < 5; ++i) full += "<rect width=\"16384\" height=\"16384\" fill=\"#" + std::to_string(100 + i) + "\"/>";
  auto budget = import_svg_with_group_depth("t", as_bytes(wrap(full, 16384, 16384)), 0);
  ASSERT_FALSE(budget);
  EXPECT_EQ(budget.error().message(),
            "SVG: the drawing's layers would cover more than 1073741824 pixels in all; it is too large to open");
}

// ---- Pixels against rsvg-convert ------------------------------------------------------

struct Rendered {
  // Four bytes per pixel in red, green, blue, alpha order, rows from top to bottom without
  // padding, so a pixel starts at (y * w + x) * 4. Both the reference picture and our own are
  // brought into this form before they are compared.
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgba;  // straight
};

// Draws the text with rsvg-convert and returns the decoded picture, or nothing when the tool fails
// or gives another pixel format. The same two file names are used for each call in a folder, which
// works because the picture is read into memory before the function returns.
std::optional<Rendered> oracle(const std::string& text, const fs::path& dir) {
  const fs::path in = dir / "in.svg", out = dir / "out.png";
  // The stream is a temporary that closes at the end of this statement, so the file is complete on
  // disk before the tool is started.
  std::ofstream(in, std::ios::binary) << text;
  // systemLanguage is tested against English, whatever the test's own locale.
  testing::ToolSetup setup;
  // Once it is set, the environment list starts out empty, so the variables of this process are
  // copied over one by one. LANGUAGE is left out of the copy and added after the loop; copying it
  // too would leave two entries with different values.
  setup.env.emplace();
  for (char** e = environ; *e != nullptr; ++e)
    if (!std::string_view(*e).starts_with("LANGUAGE=")) setup.env->emplace_back(*e);
  setup.env->emplace_back("LANGUAGE=en");
  const auto run = testing::run_tool({"/usr/bin/rsvg-convert", "-f", "png", "-o", out.string(), in.string()}, setup);
  if (run.status != 0) return std::nullopt;
  std::ifstream f(out, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  auto img = codecs::decode(bytes);
  // The comparison indexes four 8-bit channels per pixel, so a picture of any other layout counts
  // as a failure here and is not converted.
  if (!img || img->layout != codecs::ChannelLayout::Rgba || img->sample != codecs::SampleType::U8) return std::nullopt;
  return Rendered{img->width, img->height, img->data};
}

// Draws the whole document through the export path and widens it to four channels. Warnings from
// that step are collected in w and dropped, since these tests look at the pixels and not at what a
// flat file would lose.
Rendered flattened(const Document& doc) {
  std::vector<std::string> w;
  auto img = io::document_to_image(doc, w);
  EXPECT_TRUE(img);
  Rendered r{img->width, img->height, {}};
  // The exporter may leave out the alpha channel, so the step between pixels is taken from the
  // layout. Where there is no alpha, the pixel counts as opaque and gets 255, which makes it
  // comparable with the reference.
  const unsigned ch = codecs::channels(img->layout);
  for (std::size_t i = 0; i < std::size_t{r.w} * r.h; ++i) {
    for (unsigned c = 0; c < 3; ++c) r.rgba.push_back(img->data[i * ch + c]);
    r.rgba.push_back(ch == 4 ? img->data[i * ch + 3] : 255);
  }
  return r;
}

// Pixels away from edges match within 1/255; pixels at an edge of the oracle (partly
// covered, or next to a different pixel) may differ by anti-aliasing up to `edge_tol`
// (coverage-weighted levels): a little for our own shape rasterizer, 1/255 where the
// rasterizer drew the pixels too.
void expect_close(const Rendered& got, const Rendered& want, const std::string& what, int edge_tol) {
  // A failed assertion in a helper returns from the helper alone, and the test that called it goes
  // on. Returning here matters because the loops below index both pictures by the size of one of
  // them.
  ASSERT_EQ(got.w, want.w);
  ASSERT_EQ(got.h, want.h);
  auto at = [&](const Rendered& r, std::int64_t x, std::int64_t y, int c) {
    return static_cast<int>(r.rgba[(static_cast<std::size_t>(y) * r.w + static_cast<std::size_t>(x)) * 4 + c]);
  };
  // Comparing straight colours would report differences that cannot be seen: a nearly transparent
  // pixel may hold quite another colour. Weighting by alpha shrinks that, so 200 at alpha 128
  // counts as 200 * 128 / 255 = 100, and a fully transparent pixel counts as 0 whatever its colour
  // is.
  auto value = [&](const Rendered& r, std::int64_t x, std::int64_t y, int c) {
    const int a = at(r, x, y, 3);
    return c == 3 ? a : (a == 0 ? 0 : at(r, x, y, c) * a / 255);  // colour weighted by coverage
  };
  // Separate counters for the two kinds of pixel, so that many edge differences cannot use up the
  // reports for the interior, which are the more telling ones.
  int inside_bad = 0, edge_bad = 0;
  for (std::int64_t y = 0; y < want.h; ++y)
    for (std::int64_t x = 0; x < want.w; ++x) {
      // Edges are judged from the reference picture alone. Were our own picture to count too, a
      // shape drawn in the wrong place would mark its outline as an edge and so earn itself the
      // wider tolerance.
      bool edge = at(want, x, y, 3) != 0 && at(want, x, y, 3) != 255;
      for (std::int64_t dy = -1; dy <= 1 && !edge; ++dy)
        for (std::int64_t dx = -1; dx <= 1 && !edge; ++dx) {
          const std::int64_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= want.w || ny >= want.h) continue;
          // A neighbour that differs by more than 1 in any weighted channel makes the pixel an
          // edge. A steep gradient therefore counts as edges throughout, while flat areas keep the
          // strict limit of 1.
          for (int c = 0; c < 4; ++c)
            if (std::abs(value(want, nx, ny, c) - value(want, x, y, c)) > 1) edge = true;
        }
      for (int c = 0; c < 4; ++c) {
        const int d = std::abs(value(got, x, y, c) - value(want, x, y, c));
        // The counter goes up after the difference has been found too large, because the
        // conditions are evaluated from left to right. The first five such pixels are reported;
        // later ones are counted in silence, so a picture that is wrong throughout does not flood
        // the log.
        if (!edge && d > 1 && inside_bad++ < 5)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " is " << value(got, x, y, c)
                        << ", rsvg-convert " << value(want, x, y, c);
        if (edge && d > edge_tol && edge_bad++ < 5)
          ADD_FAILURE() << what << ": edge pixel " << x << "," << y << " channel " << c << " is " << value(got, x, y, c)
                        << ", rsvg-convert " << value(want, x, y, c);
      }
    }
}

// A folder that lasts as long as the object. The destructor also runs when an assertion leaves the
// test early, so the files are removed on that path too.
struct TempDir {
  fs::path path;
  TempDir() {
    // The process number keeps test programs that run side by side apart, and the address of the
    // object keeps two folders alive in the same process apart.
    path = fs::temp_directory_path() / ("brevanto-svg-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

TEST(SvgImport, FlattenedLayersMatchRsvgConvert) {
  if (!fs::exists("/usr/bin/rsvg-convert")) BREVANTO_TOOL_MISSING() << "rsvg-convert (librsvg2-bin) is not installed";
  TempDir dir;
  std::string many;
  // 2001 circles are one more than the limit on elements, so this drawing takes the path that
  // opens as one pixel layer. They lie in rows of 50, with centres from 5 to 54 across and 3 to 43
  // down, all inside the canvas. The colours run from #100 to #899 and use decimal digits alone,
  // so each is valid hex.
  for (int i = 0; i < 2001; ++i)
    many += "<circle cx=\"" + std::to_string(i % 50 + 5) + "\" cy=\"" + std::to_string(i / 50 + 3) + "\" r=\"2\" fill=\"#" +
            std::to_string(100 + i % 800) + "\"/>";
  const std::string img =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAE0lEQVR4nGP4z8AARGDiPwNxHACeow/xfxmViwAAAABJRU5ErkJggg==";
  struct Case {
    const char* what;
    std::string text;
    // The difference allowed at edges for this case, in steps of 255. The cases drawn by the
    // rasterizer itself, such as filters, text and the crowded drawing, have 2; the cases that our
    // own shape code draws have more.
    int edge_tol;
  };
  const Case cases[] = {
      {"shapes",
       wrap("<rect x=\"2\" y=\"3\" width=\"20\" height=\"12\" fill=\"#3366cc\"/>"
            "<circle cx=\"40\" cy=\"14\" r=\"9\" fill=\"yellow\" stroke=\"#802020\" stroke-width=\"3\"/>"
            "<path d=\"M4 40 Q14 20 24 40 T44 40 C50 30 60 30 62 44 Z\" fill=\"rgb(20,160,90)\" fill-opacity=\"0.6\"/>"
            "<polygon points=\"30,20 50,46 10,46\" fill=\"#c08\" fill-rule=\"evenodd\" opacity=\"0.5\"/>"
            "<line x1=\"2\" y1=\"46\" x2=\"60\" y2=\"24\" stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"6 3\"/>"
            "<path d=\"M50 2 a8 6 30 1 1 10 10\" fill=\"none\" stroke=\"navy\" stroke-linecap=\"round\" stroke-width=\"2\"/>"),
       16},
      {"groups",
       wrap("<rect width=\"64\" height=\"48\" fill=\"#e0e0e0\"/><g transform=\"translate(8 4) rotate(20)\"><rect width=\"20\" height=\"10\" "
            "fill=\"red\"/></g><g id=\"half\" opacity=\"0.5\"><rect x=\"30\" y=\"10\" width=\"24\" height=\"30\" fill=\"blue\"/>"
            "<rect x=\"36\" y=\"20\" width=\"24\" height=\"20\" fill=\"green\"/></g>"
            "<g style=\"mix-blend-mode:multiply\" id=\"m\"><rect x=\"4\" y=\"24\" width=\"40\" height=\"20\" fill=\"#ffcc00\"/></g>"
            "<g id=\"outer\" opacity=\"0.6\" transform=\"translate(60 60)\"><g id=\"inner\" opacity=\"0.8\" transform=\"scale(1.5)\">"
            "<rect width=\"20\" height=\"10\" fill=\"teal\"/><circle cx=\"10\" cy=\"14\" r=\"6\" fill=\"maroon\"/></g></g>",
            64, 48, " viewBox=\"0 0 128 96\""),
       64},
      {"raster layers",
       wrap("<defs><filter id=\"f\"><feGaussianBlur stdDeviation=\"1.5\"/></filter><clipPath id=\"c\"><circle cx=\"40\" cy=\"24\" r=\"12\"/>"
            "</clipPath></defs><g filter=\"url(#f)\"><rect x=\"6\" y=\"6\" width=\"20\" height=\"14\" fill=\"purple\"/></g>"
            "<g clip-path=\"url(#c)\"><rect x=\"28\" y=\"10\" width=\"30\" height=\"30\" fill=\"orange\"/></g>"
            "<image x=\"4\" y=\"28\" width=\"16\" height=\"16\" href=\"" + img + "\"/>"),
       2},
      {"more than 2000 elements", wrap(many), 2},
      {"style sheets and uses",
       wrap("<style>/* rules */ .a{fill:#308030} rect.b{stroke:#000;stroke-width:2} #c{fill:orange} @media print{rect{fill:red}} "
            "g > rect{fill:red}</style><defs><g id=\"tpl\"><rect width=\"10\" height=\"8\"/></g><filter id=\"f\">"
            "<feGaussianBlur stdDeviation=\"1\"/></filter><g id=\"ftpl\"><circle r=\"5\" filter=\"url(#f)\"/></g></defs>"
            "<rect class=\"a b\" x=\"2\" y=\"2\" width=\"20\" height=\"12\"/><circle id=\"c\" cx=\"40\" cy=\"10\" r=\"6\" "
            "style=\"stroke:blue\"/><use href=\"#tpl\" x=\"30\" y=\"30\" fill=\"purple\"/><use href=\"#ftpl\" x=\"12\" y=\"34\"/>"),
       16},
      {"nested viewports and symbols",
       wrap("<svg viewBox=\"0 0 32 24\" width=\"64\" height=\"48\">"
            "<rect x=\"2\" y=\"2\" width=\"12\" height=\"8\" fill=\"#3366cc\"/></svg>"
            "<svg x=\"36\" y=\"4\" width=\"24\" height=\"20\" viewBox=\"0 0 12 10\" preserveAspectRatio=\"xMinYMax slice\">"
            "<circle cx=\"6\" cy=\"5\" r=\"8\" fill=\"green\"/></svg>"
            "<svg x=\"4\" y=\"30\" width=\"10\" height=\"10\" overflow=\"visible\"><rect x=\"-2\" y=\"-2\" width=\"14\" "
            "height=\"14\" fill=\"purple\"/></svg><svg x=\"20\" y=\"26\" width=\"50%\" height=\"8\" viewBox=\"0 0 4 4\" "
            "preserveAspectRatio=\"xMaxYMin meet\"><rect width=\"4\" height=\"4\" fill=\"navy\"/></svg>"
            "<symbol id=\"s\" viewBox=\"0 0 10 10\"><rect x=\"1\" y=\"1\" width=\"8\" height=\"8\" fill=\"orange\"/></symbol>"
            "<symbol id=\"t\" viewBox=\"0 0 10 10\" preserveAspectRatio=\"none\"><circle cx=\"5\" cy=\"5\" r=\"7\" fill=\"teal\"/>"
            "</symbol><use href=\"#s\" x=\"40\" y=\"30\" width=\"20\" height=\"16\"/><use href=\"#t\" x=\"20\" y=\"36\" "
            "width=\"16\" height=\"10\"/>"),
       16},
      {"switch",
       wrap("<switch><rect requiredExtensions=\"http://example.org/x\" width=\"30\" height=\"20\" fill=\"red\"/>"
            "<rect systemLanguage=\"fr\" width=\"30\" height=\"20\" fill=\"red\"/>"
            "<rect systemLanguage=\"de,en-US\" width=\"30\" height=\"20\" fill=\"green\"/><rect width=\"30\" height=\"20\" "
            "fill=\"red\"/></switch><switch><g requiredFeatures=\"http://www.w3.org/TR/SVG11/feature#Shape\"/>"
            "<rect x=\"32\" width=\"30\" height=\"20\" fill=\"red\"/></switch><switch><rect requiredFeatures=\"bogus\" "
            "y=\"24\" width=\"30\" height=\"20\" fill=\"red\"/><circle cx=\"40\" cy=\"34\" r=\"9\" fill=\"blue\"/></switch>"),
       16},
      {"markers",
       wrap("<defs><marker id=\"m\" markerWidth=\"6\" markerHeight=\"6\" refX=\"3\" refY=\"3\" orient=\"auto\">"
            "<path d=\"M0 0 L6 3 L0 6 Z\" fill=\"#c03030\"/></marker></defs><path d=\"M6 6 L30 20 L50 8\" fill=\"none\" "
            "stroke=\"black\" stroke-width=\"2\" marker-start=\"url(#m)\" marker-mid=\"url(#m)\" marker-end=\"url(#m)\"/>"
            "<polyline points=\"6,40 30,30 58,42\" fill=\"none\" stroke=\"#2060a0\" style=\"marker:url(#m)\"/>"),
       16},
      {"text", wrap("<text x=\"3\" y=\"30\" font-family=\"DejaVu Sans\" font-size=\"18\" fill=\"#204080\">Brev</text>"), 2},
  };
  for (const auto& [what, text, edge_tol] : cases) {
    SCOPED_TRACE(what);
    auto want = oracle(text, dir.path);
    ASSERT_TRUE(want) << "rsvg-convert failed";
    // The reference picture is made once and both runs are held against it. So the compressed
    // route and the limit on groups may change how the document is built up, but not how it looks.
    for (bool compressed : {false, true}) {
      const std::vector<std::uint8_t> bytes = compressed ? gzip(text) : std::vector<std::uint8_t>(text.begin(), text.end());
      // The compressed run also limits groups to one level, so that deeper groups are
      // drawn as pixels inside their parents.
      auto res = io::import(compressed ? "t.svgz" : "t.svg", bytes, io::ImportOptions{compressed ? 1u : 0u, io::interrupt::never()});
      ASSERT_TRUE(res) << res.error().message();
      // A document without layers would flatten to an empty canvas, so it is ruled out here and
      // gives a clear failure instead of a list of differing pixels.
      ASSERT_FALSE(res->document.layers.empty());
      expect_close(flattened(res->document), *want, what, edge_tol);
    }
  }
}

// The flattened document against rsvg-convert's rendering, over coverage-weighted values:
// the mean difference of each channel at most 2/255 and at most 1 % of the pixels off by
// more than 16/255 in any channel. The two rasterizers anti-alias edges differently and
// our shape layers evaluate gradients in floats of their own, so single edge pixels may
// differ by much; a shape drawn in the wrong place, size or colour moves the mean and
// many pixels at once.
void expect_near(const Rendered& got, const Rendered& want, const std::string& what) {
  // Both pictures must have the same size before any sum is made, because n is taken from the
  // reference and used to index both of them.
  ASSERT_EQ(got.w, want.w) << what;
  ASSERT_EQ(got.h, want.h) << what;
  auto value = [](const Rendered& r, std::size_t i, int c) {
    const int a = r.rgba[i * 4 + 3];
    return c == 3 ? a : a * r.rgba[i * 4 + static_cast<std::size_t>(c)] / 255;
  };
  const std::size_t n = std::size_t{want.w} * want.h;
  std::array<double, 4> sum{};
  std::size_t far = 0;
  for (std::size_t i = 0; i < n; ++i) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) {
      const int d = std::abs(value(got, i, c) - value(want, i, c));
      sum[static_cast<std::size_t>(c)] += d;
      // A pixel counts once towards the limit, by its worst channel, however many of its channels
      // are off.
      worst = std::max(worst, d);
    }
    if (worst > 16) ++far;
  }
  // For the usual 64 by 48 drawing n is 3072. A channel may then differ by 6144 steps in total,
  // and at most 30 pixels may be off by more than 16, since 1 % of 3072 is 30.72.
  for (int c = 0; c < 4; ++c) EXPECT_LE(sum[static_cast<std::size_t>(c)] / static_cast<double>(n), 2.0) << what << ": channel " << c;
  EXPECT_LE(static_cast<double>(far), 0.01 * static_cast<double>(n)) << what << ": pixels off by more than 16/255";
}

// Reads a file from the test data as raw bytes. A name that does not exist gives an empty string
// and no error, so a missing file first shows where the text is used.
std::string read_data(const std::string& name) {
  std::ifstream f(std::string(BREVANTO_IO_TEST_DATA) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Paints, style rules and lengths of later SVG and CSS levels, drawn as rsvg-convert draws
// them: each case says which layers it gives ([shape] kept editable, [px] drawn by the
// rasterizer) and its warnings.
TEST(SvgImport, LaterColoursSelectorsAndGradientsDrawAsTheRasterizerDoes) {
  if (!fs::exists("/usr/bin/rsvg-convert")) BREVANTO_TOOL_MISSING() << "rsvg-convert (librsvg2-bin) is not installed";
  TempDir dir;
  const std::string stops = "<stop offset=\"0.1\" stop-color=\"gold\"/><stop offset=\"0.6\" stop-color=\"#c03060\"/>"
                            "<stop offset=\"1\" stop-color=\"navy\"/>";
  // Builds a radial gradient with the shared stops. The gradients differ in their geometry
  // attributes alone, so whether a shape stays editable can be traced to those.
  auto radial = [&](const std::string& id, const std::string& attrs) {
    return "<radialGradient id=\"" + id + "\" " + attrs + ">" + stops + "</radialGradient>";
  };
  // A gradient in box units is round when the box of the shape is square. The 30 by 14 rectangle
  // filled with #e stretches it to an ellipse and is drawn as pixels. The path filled with #h
  // looks irregular, but its curve reaches x = 63.5, so its box is 17.5 by 17.5 and it stays a
  // shape. In the same way a transform that turns and scales evenly keeps the circle, while skewX
  // does not.
  const std::string kRadialNote =
      "SVG: radial gradients with a focal point, a spread method or an elliptical shape were rasterised, so those shapes "
      "are not editable";
  // Given once per drawing, however many shapes have such a fill: the case with five radial fills
  // expects this text a single time.
  const std::string kGradientNote = "SVG: gradient paints keep their stops and direction, not their exact geometry";
  struct Case {
    const char* what;
    std::string text;
    // The expected tree in the notation of describe. Together with the pixels it catches a case
    // that looks right just because it was handed to the rasterizer when it should have stayed
    // editable.
    std::string layers;
    std::string warnings;
  };
  // In the em case the sizes build on each other. The outer group sets 10, so 0.4em is a width of
  // 4. The inner group sets 2em, which is 20, and 0.5em there is 10. The line with 50% is back at
  // 10, so its 1em dash is 10. Among the attribute selectors, [lang|=en] takes "en-GB" but not
  // "english", because the match has to end at a hyphen or at the end of the value.
  const Case cases[] = {
      {"hsl() fill (resvg's test)", read_data("svg_hsl_colour.svg"), "rect1[shape],frame[shape]", ""},
      {"attribute selector (resvg's test)", read_data("svg_css_attribute_selector.svg"), "rect1[shape],frame[shape]", ""},
      {"hsl() and hsla() forms",
       wrap("<rect width=\"16\" height=\"16\" fill=\"hsl(120deg 100% 50%)\"/>"
            "<rect x=\"16\" width=\"16\" height=\"16\" fill=\"hsla(240, 100%, 50%, 0.5)\"/>"
            "<rect x=\"32\" width=\"16\" height=\"16\" fill=\"hsl(0.5turn 100% 25% / 50%)\"/>"
            "<rect x=\"48\" width=\"16\" height=\"16\" fill=\"HSL(3.14159rad, 50%, 50%)\"/>"
            "<rect y=\"16\" width=\"16\" height=\"16\" fill=\"hsl(-120, 100%, 50%)\"/>"
            "<rect x=\"16\" y=\"16\" width=\"16\" height=\"16\" fill=\"hsl(200, 150%, 40%)\"/>"
            "<rect x=\"32\" y=\"16\" width=\"16\" height=\"16\" fill=\"hsl(400grad 30% 70%)\"/>"
            "<rect x=\"48\" y=\"16\" width=\"16\" height=\"16\" stroke=\"hsla(90, 60%, 40%, 40%)\" stroke-width=\"4\" "
            "fill=\"none\"/>"),
       "Shape 1[shape],Shape 2[shape],Shape 3[shape],Shape 4[shape],Shape 5[shape],Shape 6[shape],Shape 7[shape],"
       "Shape 8[shape]",
       ""},
      {"attribute selectors",
       wrap("<style>[data-k=a]{fill:#208040} [class~=b]{fill:#4060c0} [lang|=en]{fill:#c08020} [id^=pre]{fill:#802080}"
            " [id$=suf]{fill:#20a0a0} [id*=mid]{fill:#a02020} rect[width='10']{stroke:black} g [data-k]{opacity:0.5}"
            " [data-k=\"a\" ]{stroke-width:3}</style>"
            "<rect data-k=\"a\" width=\"10\" height=\"10\"/><rect class=\"x b y\" x=\"12\" width=\"12\" height=\"10\"/>"
            "<rect lang=\"en-GB\" x=\"26\" width=\"12\" height=\"10\"/><rect id=\"prefix\" x=\"40\" width=\"12\" height=\"10\"/>"
            "<rect id=\"a-suf\" y=\"14\" width=\"12\" height=\"10\"/><rect id=\"amidb\" x=\"14\" y=\"14\" width=\"12\" height=\"10\"/>"
            "<rect lang=\"english\" x=\"28\" y=\"14\" width=\"12\" height=\"10\"/>"
            "<g><rect data-k=\"z\" x=\"2\" y=\"28\" width=\"30\" height=\"12\" fill=\"teal\"/></g>"),
       "Shape 1[shape],Shape 2[shape],Shape 3[shape],prefix[shape],a-suf[shape],amidb[shape],Shape 4[shape],Group 1{Shape 5[shape]}@0.50",
       ""},
      {"paints that cannot be read are dropped",
       wrap("<g fill=\"blue\" stroke=\"#802020\" stroke-width=\"2\"><rect x=\"2\" y=\"2\" width=\"12\" height=\"12\" "
            "fill=\"bogus\"/><rect x=\"18\" y=\"2\" width=\"12\" height=\"12\" style=\"fill:hwb(120 0% 0%)\"/>"
            "<rect x=\"34\" y=\"2\" width=\"12\" height=\"12\" fill=\"red\" style=\"fill:lab(50% 20 20); stroke:\"/>"
            "<rect x=\"50\" y=\"2\" width=\"12\" height=\"12\" fill=\"url(#nothing)\" stroke=\"hsl(1, 2, 3)\"/></g>"
            "<linearGradient id=\"l\"><stop offset=\"0\" stop-color=\"#00ff00\" style=\"stop-color:oops\"/>"
            "<stop offset=\"1\" stop-color=\"oops\"/></linearGradient><rect y=\"20\" width=\"64\" height=\"10\" fill=\"url(#l)\"/>"),
       "Shape 1[shape],Shape 2[shape],Shape 3[shape],Shape 4[shape],Shape 5[shape]", kGradientNote},
      {"a selector the reader does not match",
       wrap("<style>rect:first-child{fill:red} rect{fill:green}</style><rect width=\"20\" height=\"20\"/>"),
       "Shape 1[shape]",
       "SVG: style rules with selectors this reader does not match (such as \"rect:first-child\") were not applied"},
      {"automatic ry and rx",
       wrap("<rect x=\"2\" y=\"2\" width=\"28\" height=\"20\" rx=\"8\" ry=\"auto\" fill=\"#c03030\"/>"
            "<rect x=\"34\" y=\"2\" width=\"28\" height=\"20\" rx=\"auto\" ry=\"6\" fill=\"#3030c0\"/>"
            "<ellipse cx=\"12\" cy=\"36\" rx=\"10\" fill=\"#30a030\"/><ellipse cx=\"36\" cy=\"36\" rx=\"9\" ry=\"auto\" "
            "fill=\"#a0a030\"/><ellipse cx=\"54\" cy=\"36\" rx=\"auto\" ry=\"8\" fill=\"#303030\"/>"),
       "Shape 1[shape],Shape 2[shape],Shape 3[shape],Shape 4[shape],Shape 5[shape]", ""},
      {"em lengths",
       wrap("<g font-size=\"10\"><line x1=\"0\" y1=\"4\" x2=\"64\" y2=\"4\" stroke=\"black\" stroke-width=\"0.4em\" "
            "stroke-dasharray=\"1em 0.5em\"/><g font-size=\"2em\"><line x1=\"0\" y1=\"14\" x2=\"64\" y2=\"14\" "
            "stroke=\"#c03030\" stroke-width=\"4\" stroke-dasharray=\"0.5em 1ex\" stroke-dashoffset=\"0.25em\"/>"
            "<line font-size=\"50%\" x1=\"0\" y1=\"24\" x2=\"64\" y2=\"24\" stroke=\"#3030c0\" stroke-width=\"4\" "
            "stroke-dasharray=\"1em\"/></g></g><line style=\"font-size:large\" x1=\"0\" y1=\"34\" x2=\"64\" y2=\"34\" "
            "stroke=\"#30a030\" stroke-width=\"4\" stroke-dasharray=\"1em\"/>"
            "<rect font-size=\"8\" x=\"1em\" y=\"38\" width=\"2em\" height=\"1em\" fill=\"#a06020\"/>"),
       "Shape 1[shape],Shape 2[shape],Shape 3[shape],Shape 4[shape],Shape 5[shape]", ""},
      {"radial gradients that stay shapes",
       wrap("<defs>" + radial("c", "") + radial("o", "cx=\"0.3\" cy=\"70%\" r=\"0.6\"") +
                radial("u", "gradientUnits=\"userSpaceOnUse\" cx=\"10\" cy=\"5\" r=\"12\" "
                            "gradientTransform=\"translate(40 20) rotate(30) scale(1.5)\"") +
                radial("p", "gradientUnits=\"userSpaceOnUse\" cx=\"25%\" cy=\"75%\" r=\"20%\" fx=\"25%\" fy=\"75%\"") +
                "<radialGradient id=\"h\" href=\"#o\"/></defs>"
                "<circle cx=\"12\" cy=\"12\" r=\"10\" fill=\"url(#c)\"/><rect x=\"24\" y=\"2\" width=\"20\" height=\"20\" "
                "fill=\"url(#o)\"/><rect x=\"30\" y=\"14\" width=\"34\" height=\"34\" fill=\"url(#u)\"/>"
                "<rect x=\"0\" y=\"26\" width=\"30\" height=\"22\" fill=\"url(#p)\"/>"
                "<path d=\"M46 2 L56 2 C66 2 66 19.5 56 19.5 L46 19.5 Z\" fill=\"url(#h)\" stroke=\"url(#c)\" stroke-width=\"2\"/>"),
       "Shape 1[shape],Shape 2[shape],Shape 3[shape],Shape 4[shape],Shape 5[shape]", kGradientNote},
      {"radial gradients the rasterizer draws",
       wrap("<defs>" + radial("e", "") + radial("f", "fx=\"0.3\" fy=\"0.2\"") + radial("r", "fr=\"0.2\"") +
                radial("m", "r=\"0.2\" spreadMethod=\"reflect\"") + radial("t", "r=\"0.15\" spreadMethod=\"repeat\"") +
                radial("k", "gradientTransform=\"skewX(20)\"") + "</defs>"
                "<rect x=\"2\" y=\"2\" width=\"30\" height=\"14\" fill=\"url(#e)\"/><circle cx=\"44\" cy=\"10\" r=\"9\" "
                "fill=\"url(#f)\"/><circle cx=\"10\" cy=\"28\" r=\"9\" fill=\"url(#r)\"/><rect x=\"22\" y=\"20\" "
                "width=\"18\" height=\"18\" fill=\"url(#m)\"/><rect x=\"44\" y=\"22\" width=\"18\" height=\"18\" "
                "fill=\"url(#t)\"/><rect x=\"2\" y=\"40\" width=\"60\" height=\"8\" fill=\"#ddd\" stroke=\"url(#k)\"/>"),
       "Shape 1[px],Shape 2[px],Shape 3[px],Shape 4[px],Shape 5[px],Shape 6[px]", kRadialNote},
      {"radial gradient transform through href (resvg's test)", read_data("svg_radial_gradient_transform_via_href.svg"),
       "direct-group[shape],inherited-group[shape],chained-group[shape],overridden-group[shape],frame[shape]", kGradientNote},
  };
  for (const auto& [what, text, layers, warnings] : cases) {
    SCOPED_TRACE(what);
    auto want = oracle(text, dir.path);
    ASSERT_TRUE(want) << "rsvg-convert failed";
    auto res = import_svg_with_group_depth("t.svg", as_bytes(text), 0);
    ASSERT_TRUE(res) << res.error().message();
    // Tree and warnings are compared before the pixels, so when a case fails the log shows first
    // whether a shape changed its kind and then how the picture differs.
    EXPECT_EQ(describe(res->document.layers), layers);
    EXPECT_EQ(joined(res->warnings), warnings);
    expect_near(flattened(res->document), *want, what);
  }
}

// Colour functions read exactly: the CSS colour module's values, and what is refused (a
// refused colour paints nothing).
TEST(SvgStyle, HslColours) {
  using io::svg::read::parse_color;
  struct Case {
    const char* text;
    std::optional<std::array<int, 4>> rgba;  // alpha in 1/100
  };
  // hsl(360, 100%, 25%) wraps to hue 0, and its red is half of 255, 127.5, rounded to 128. A
  // saturation of 150% is held at 100%, so hue 200 gives green 170, two thirds of 255. Lightness
  // above 100% gives white, and an alpha of 2 becomes 1. The refused rows leave out a percent
  // sign, mix commas with spaces, use a wrong unit or a hue too large for a number, or have too
  // few or too many parts.
  const Case cases[] = {
      {"hsl(360, 100%, 25%)", std::array{128, 0, 0, 100}},
      {"hsl(120deg 100% 50%)", std::array{0, 255, 0, 100}},
      {"hsl(0.5turn 100% 25% / 50%)", std::array{0, 128, 128, 50}},
      {"hsla(240, 100%, 50%, 0.25)", std::array{0, 0, 255, 25}},
      {"hsl(-120, 100%, 50%)", std::array{0, 0, 255, 100}},
      {"hsl(200, 150%, 50%)", std::array{0, 170, 255, 100}},
      {"hsl(30, 100%, 150%)", std::array{255, 255, 255, 100}},
      {"  HSLA( 60 , 100% , 50% , 2 ) ", std::array{255, 255, 0, 100}},
      {"hsl(60, 100, 50)", std::nullopt},
      {"hsl(60, 100%)", std::nullopt},
      {"hsl(60 100% 50% 0.5)", std::nullopt},
      {"hsl(60, 100% 50%)", std::nullopt},
      {"hsl(60,, 100%, 50%)", std::nullopt},
      {"hsl(60, 100%, 50%, 1, 1)", std::nullopt},
      {"hsl(60px, 100%, 50%)", std::nullopt},
      {"hsl(1e400, 100%, 50%)", std::nullopt},
      {"hsl(60, 100%, 50%", std::nullopt},
      {"hsl()", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_color(c.text);
    // Both sides must agree on whether there is a colour at all. This has to be an assertion,
    // since the lines after it dereference both values.
    ASSERT_EQ(got.has_value(), c.rgba.has_value()) << c.text;
    if (!got) continue;
    // Alpha is compared in whole hundredths, which hides the rounding of a floating point value:
    // 0.25 and a value a hair below it both give 25.
    EXPECT_EQ((std::array<int, 4>{got->r, got->g, got->b, static_cast<int>(std::lround(got->a * 100))}), *c.rgba) << c.text;
  }
}

// Edge pixels of shape layers hold the area the shape covers (an exact oracle for
// axis-aligned edges): a half-pixel offset or a wrong transform shows as whole steps.
TEST(SvgImport, ShapeEdgesCoverTheirArea) {
  struct Case {
    const char* what;
    std::string body;
    double x0, y0, x1, y1;  // the covered box in document pixels
  };
  // In the second row the box goes through the scale first and the shift after it: left 1 * 2 +
  // 1.5 = 3.5, top 2 * 2 + 0.25 = 4.25, right 4.25 * 2 + 1.5 = 10, bottom 4 * 2 + 0.25 = 8.25.
  // Most of the edges fall inside a pixel on purpose, because an edge on a pixel border would not
  // show partial coverage.
  const Case cases[] = {
      {"quarter offsets", "<rect x=\"2.25\" y=\"3.5\" width=\"10.5\" height=\"6.25\"/>", 2.25, 3.5, 12.75, 9.75},
      {"through a transform", "<g transform=\"translate(1.5 0.25) scale(2)\"><rect x=\"1\" y=\"2\" width=\"3.25\" height=\"2\"/></g>",
       3.5, 4.25, 10.0, 8.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = import_svg_with_group_depth("t.svg", as_bytes(wrap(c.body)), 0);
    ASSERT_TRUE(r) << r.error().message();
    const Rendered got = flattened(r->document);
    for (std::uint32_t y = 0; y < got.h; ++y)
      for (std::uint32_t x = 0; x < got.w; ++x) {
        // The covered share of a pixel is its overlap across times its overlap down. In the first
        // row pixel (2,3) has 3 - 2.25 = 0.75 across and 4 - 3.5 = 0.5 down, so 0.375 and an alpha
        // near 96. The maximum with 0 matters for pixels outside the box: two negative overlaps
        // would otherwise multiply to a positive share.
        const double cover = std::max(0.0, std::min<double>(x + 1, c.x1) - std::max<double>(x, c.x0)) *
                             std::max(0.0, std::min<double>(y + 1, c.y1) - std::max<double>(y, c.y0));
        // Alpha alone is checked. The rectangle is opaque and nothing lies beneath it, so alpha
        // equals the coverage. The tolerance of 3 steps is far below the 64 steps that a shift by
        // a quarter pixel would cause.
        EXPECT_NEAR(got.rgba[(std::size_t{y} * got.w + x) * 4 + 3], cover * 255.0, 3.0) << x << "," << y;
      }
  }
}

TEST(SvgImport, ReferencesOutsideTheFileAreNeverRead) {
  // A red picture beside the drawing, named absolutely and relatively (from the working
  // folder, where a reader that guessed a base would look): whatever path reads it would
  // show red pixels.
  TempDir dir;
  const std::string b64 =
      "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAE0lEQVR4nGP4z8AARGDiPwNxHACeow/xfxmViwAAAABJRU5ErkJggg==";
  std::string png;
  {
    // The position of a character in this string is its 6-bit value, which is all the table a
    // base64 decoder needs.
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : b64) {
      if (c == '=') break;
      // Each character adds 6 bits at the low end, and a byte leaves from the top as soon as 8 are
      // waiting. After two characters there are 12 bits, so one byte goes out and 4 stay; after
      // four characters three bytes are out and none are left. Bits already written drift upwards
      // and fall out of the 32-bit value, which does no harm because the mask keeps the low 8
      // after the shift.
      acc = (acc << 6) | static_cast<std::uint32_t>(chars.find(c));
      bits += 6;
      if (bits >= 8) png.push_back(static_cast<char>((acc >> (bits -= 8)) & 0xFF));
    }
  }
  const fs::path abs = dir.path / "secret.png";
  // This file has to lie in the working folder itself for the relative reference to mean anything.
  // The process number in its name keeps runs that share the folder from overwriting each other's
  // file, and the last statement of the test removes it.
  const std::string rel = "brevanto-svg-secret-" + std::to_string(::getpid()) + ".png";
  // These streams are temporaries too, so all the files are complete and closed before the first
  // import could look for them.
  std::ofstream(abs, std::ios::binary) << png;
  std::ofstream(rel, std::ios::binary) << png;
  std::ofstream(dir.path / "other.svg") << wrap("<rect id=\"r\" width=\"64\" height=\"48\" fill=\"red\"/>");
  std::ofstream(dir.path / "style.css") << "rect { fill: red; }";
  // Each entry is another way for a drawing to name an outside file: a file URL, a plain path
  // through the older xlink attribute, a relative name, a use of an element in another file, a
  // base set by xml:base, a filter image, an imported style sheet and an XInclude. The rectangles
  // in the filter and style sheet rows are white, so red can come from the outside file alone.
  const std::string refs[] = {
      "<image width=\"64\" height=\"48\" href=\"file://" + abs.string() + "\"/>",
      "<image width=\"64\" height=\"48\" xlink:href=\"" + abs.string() + "\"/>",
      "<image width=\"64\" height=\"48\" href=\"" + rel + "\"/>",
      "<use href=\"file://" + (dir.path / "other.svg").string() + "#r\"/>",
      "<g xml:base=\"file://" + dir.path.string() + "/\"><image width=\"64\" height=\"48\" href=\"secret.png\"/></g>",
      "<filter id=\"f\"><feImage href=\"file://" + abs.string() + "\"/></filter><rect width=\"64\" height=\"48\" fill=\"white\" filter=\"url(#f)\"/>",
      "<style>@import url(\"file://" + (dir.path / "style.css").string() + "\");</style><rect width=\"64\" height=\"48\" fill=\"white\"/>",
      "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"file://" + (dir.path / "other.svg").string() + "\"/>",
  };
  // Counts the pixels that are clearly red, with limits loose enough for smoothing at the borders
  // of a scaled picture. When the flattened image has an alpha channel, a fully transparent pixel
  // does not count, because its colour cannot be seen.
  auto red_pixels = [](const Document& doc) {
    std::vector<std::string> warn;
    auto img = io::document_to_image(doc, warn);
    EXPECT_TRUE(img);
    const unsigned ch = codecs::channels(img->layout);
    int red = 0;
    for (std::size_t i = 0; i + ch <= img->data.size(); i += ch)
      red += img->data[i] > 200 && img->data[i + 1] < 50 && img->data[i + 2] < 50 && (ch < 4 || img->data[i + 3] > 0);
    return red;
  };
  // The same picture inside the file is read, and shows.
  auto inside = import_svg_with_group_depth(
      "t.svg", as_bytes(wrap("<image width=\"64\" height=\"48\" href=\"data:image/png;base64," + b64 + "\"/>")), 0);
  ASSERT_TRUE(inside);
  // The check on the check: without proof that the counter finds red when the picture is shown,
  // the zeros expected below would mean nothing.
  EXPECT_GT(red_pixels(inside->document), 500);
  for (const std::string& r : refs) {
    SCOPED_TRACE(r);
    auto res = import_svg_with_group_depth("t.svg", as_bytes(wrap(r)), 0);
    // A reference that is not followed is no error. The drawing still opens and just lacks that
    // content.
    ASSERT_TRUE(res) << res.error().message();
    for (const std::string& w : res->warnings) EXPECT_NE(w, "SVG: embedded images are pixel layers");
    // Many of these drawings hold nothing but the reference and so open without layers. There is
    // nothing to flatten then, and an empty document cannot show red.
    if (!res->document.layers.empty()) {
      EXPECT_EQ(red_pixels(res->document), 0);
    }
  }
  fs::remove(rel);
}

TEST(SvgRasterize, ScaleIsClampedAndSizeBounded) {
  const std::string text = wrap("<rect width=\"64\" height=\"48\" fill=\"#ff0000\" fill-opacity=\"0.5\"/>");
  struct Case {
    float scale;
    std::int32_t w, h;
  };
  // A scale of 0 still gives one pixel instead of an empty picture. A scale of 1000 is held at 64,
  // since 64 * 64 = 4096 and 48 * 64 = 3072.
  const Case cases[] = {{0.0f, 1, 1}, {1.0f, 64, 48}, {0.5f, 32, 24}, {1000.0f, 4096, 3072}};
  for (const Case& c : cases) {
    auto r = io::svg::rasterize(as_bytes(text), c.scale);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->rect, (Rect{0, 0, c.w, c.h})) << c.scale;
    if (c.scale == 1.0f) {
      // Red stays at 1 although the pixel is half transparent, so the picture has straight and not
      // premultiplied colour. Alpha is 0.5 stored in 8 bits: 127.5 rounds to 128, and 128/255
      // comes back.
      EXPECT_NEAR(r->rgba[0], 1.0f, 1e-6);
      EXPECT_NEAR(r->rgba[3], 128 / 255.0f, 1e-6);
    }
  }
  // Here the scale of 5 is modest, but the result would be 5000 px on each side. A size like that
  // is refused with an error and not quietly reduced, unlike a scale that is too high.
  auto big = io::svg::rasterize(as_bytes(wrap("", 1000, 1000)), 5.0f);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "SVG: 5000 × 5000 px is too large to rasterise");
}

// Extreme numbers give a document or an error promptly: no endless flattening or
// dashing, no overflowing pixel rectangle.
TEST(SvgImport, ExtremeGeometryIsBounded) {
  // The numbers are chosen to break simple arithmetic. 1e300 times 1e300 leaves the range of a
  // double, and the zero matrix cannot be inverted. The dashes aim at the running time: the line
  // to (60,40) is about 72 long, and a period of 0.0002 would cut it into some 360,000 dashes,
  // while the line to (6000000,4000000) would give about 3.6 million.
  const std::string cases[] = {
      "<circle r=\"1e30\"/>",
      "<circle cx=\"1e300\" r=\"1e300\" stroke=\"red\"/>",
      "<path d=\"M-1e300 -1e300 L1e300 1e300 L0 1e300 Z\" stroke=\"red\" stroke-width=\"1e30\"/>",
      "<path d=\"M0 0 L60 40\" stroke=\"red\" stroke-dasharray=\"0.0001 0.0001\"/>",
      "<path d=\"M0 0 L6000000 4000000\" stroke=\"red\" stroke-dasharray=\"1 1\"/>",
      "<path d=\"M0 0 A1e-300 1e-300 0 1 1 10 10 A1e300 1 90 0 0 20 20\" stroke=\"red\"/>",
      "<g transform=\"scale(1e-300)\"><rect width=\"1e300\" height=\"1e300\" stroke=\"red\"/></g>",
      "<g transform=\"scale(1e300)\"><rect width=\"10\" height=\"10\" rx=\"1e300\"/></g>",
      "<g transform=\"matrix(0 0 0 0 0 0)\"><rect width=\"10\" height=\"10\" stroke=\"red\"/></g>",
      "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1e30\"/></filter><rect width=\"1e30\" height=\"1e30\" filter=\"url(#f)\"/>",
      "<path d=\"M0 0 L10 10\" stroke=\"red\" stroke-width=\"5\" stroke-miterlimit=\"1e30\" stroke-dashoffset=\"1e30\" stroke-dasharray=\"1 2\"/>",
  };
  for (const std::string& c : cases) {
    auto r = import_svg_with_group_depth("t.svg", as_bytes(wrap(c)), 0);
    // Either outcome is accepted, because what counts is that the call returns. If it is an error,
    // it has to carry the importer's own prefix; rfind with position 0 looks at the start of the
    // string and nowhere else.
    if (!r) {
      EXPECT_EQ(r.error().message().rfind("SVG: ", 0), 0u) << c;
    }
  }
}

// Hostile drawings a file may hold: each gives a document or a clear error, promptly and
// without a crash, a stack overflow or an allocation proportional to what the text
// could expand to.
TEST(SvgImport, HostileDrawingsAreBounded) {
  // Reserving the full length first matters for the long inputs below, which repeat a short piece
  // up to millions of times; the string then grows without being copied again and again.
  auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Ten uses of the level below on each of twelve levels: 10^12 elements once expanded.
  std::string use_bomb = "<defs><g id=\"u0\"><rect width=\"2\" height=\"2\"/></g>";
  for (int i = 1; i <= 12; ++i)
    use_bomb += "<g id=\"u" + std::to_string(i) + "\">" + repeat("<use href=\"#u" + std::to_string(i - 1) + "\"/>", 10) + "</g>";
  use_bomb += "</defs><use href=\"#u12\"/>";
  // A chain of uses, each through groups nested 500 deep: far deeper than any file's
  // own nesting once followed.
  std::string deep_chain = "<defs><rect id=\"d0\" width=\"2\" height=\"2\"/>";
  // In the file the deepest use sits at level 504: the root, defs, the numbered group, 500 plain
  // groups and the use itself. That stays under the 512 which the scan of the text allows, so the
  // limit can be met just by following the uses, sixteen times 500 levels in all.
  for (int i = 1; i <= 16; ++i)
    deep_chain += "<g id=\"d" + std::to_string(i) + "\">" + repeat("<g>", 500) + "<use href=\"#d" + std::to_string(i - 1) +
                  "\"/>" + repeat("</g>", 500) + "</g>";
  deep_chain += "</defs><use href=\"#d16\"/>";
  // A style sheet whose descendant selector can be tried along every choice of ancestors
  // (the rasterizer reads at most 256 levels of nesting).
  const std::string deep_css = "<style>.x " + repeat("g ", 24) + "rect{fill:red}</style>" + repeat("<g>", 250) +
                               repeat("<rect width=\"1\" height=\"1\"/>", 50) + repeat("</g>", 250);
  // Many rules times many elements.
  const std::string wide_css = "<style>" + repeat("rect.a{fill:red}", testing::scaled(40000, 10000)) + "</style>" +
                               repeat("<rect class=\"b\" width=\"1\" height=\"1\"/>", 1900);
  // Two million empty comments make about 8 MB of style text without a single rule. A reader that
  // copied the remaining text after each comment would take time that grows with the square of the
  // count.
  const std::string many_comments = "<style>" + repeat("/**/", testing::scaled(2'000'000, 500'000)) + "</style>";
  struct Case {
    const char* what;
    std::string text;
    std::string error = {};  // empty: a document or any error
  };
  // For the many rules case, 40,000 rules against 1,900 elements would be 76 million trials, and
  // none of them matches, as the elements have class b and the rules ask for a. The 1,900 stays
  // below the limit of 2,000 elements, so the styles really have to be worked out for shapes. Rows
  // without a message may open or fail, whichever the importer decides.
  const Case cases[] = {
      {"use fan-out", wrap(use_bomb), "SVG: the maximum number of SVG elements has been reached"},
      {"use cycle", wrap("<use id=\"a\" href=\"#b\"/><use id=\"b\" href=\"#a\"/><g id=\"c\"><use href=\"#c\"/></g>")},
      {"deep use chain", wrap(deep_chain), "SVG: uses nest elements more than 512 levels deep"},
      {"pathological selector", wrap(deep_css)},
      {"many rules", wrap(wide_css)},
      {"many comments", wrap(many_comments)},
      {"viewports nested over many elements", wrap(repeat("<svg>", 300) + repeat("<rect width=\"1\" height=\"1\"/>", testing::scaled(100000, 5000)) +
                                                    repeat("</svg>", 300))},
      {"10^5 elements", wrap(repeat("<rect width=\"1\" height=\"1\"/>", testing::scaled(100000, 20000)))},
      {"10^6 path commands", wrap("<path d=\"M0 0" + repeat(" L1 1 2 2", testing::scaled(500000, 100000)) + "\" stroke=\"red\"/>")},
      {"path garbage", wrap("<path d=\"M0 0 L1 nan 3e999999 -.-.-. Z Z Z M\" stroke=\"red\"/><path d=\"\x01\x02\"/>")},
      {"width 1e30", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e30\" height=\"1e30\"><rect width=\"9e25\" height=\"9e25\"/></svg>"},
      {"huge viewBox", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"-1e300 -1e300 1e308 1e308\"><rect width=\"9\" height=\"9\"/></svg>"},
      {"negative size", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"-5\" height=\"10\"/>"},
      {"NaN size", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"NaN\" height=\"nan\"><rect width=\"9\" height=\"9\"/></svg>"},
      {"http and parent references", wrap("<image width=\"9\" height=\"9\" href=\"http://127.0.0.1:9/x.png\"/>"
                                          "<image width=\"9\" height=\"9\" href=\"../x.png\"/><use href=\"http://127.0.0.1:9/a.svg#r\"/>")},
      {"passwd", wrap("<image width=\"9\" height=\"9\" xlink:href=\"file:///etc/passwd\"/><use href=\"file:///etc/passwd#x\"/>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fan-out bomb only shows that expansion stops at the element limit, which takes a
    // million elements to reach: the reduced-size pass leaves it to the full-size pass.
    if (testing::test_scale() < 1 && std::string_view(c.what) == "use fan-out") continue;
    auto r = import_svg_with_group_depth("t.svg", as_bytes(c.text), 0);
    // Where a message is named, opening the drawing would be a failure as well: the test pins down
    // which limit stops it. For the other rows an error has to start with the importer's prefix,
    // as above.
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    } else if (!r) {
      EXPECT_EQ(r.error().message().rfind("SVG: ", 0), 0u) << r.error().message();
    }
  }
}

// Every rule a plain walk over the element and its ancestors finds: the compound's local
// name, id and classes, a child join to the parent, a descendant join to any ancestor.
bool plain_compound(const io::svg::read::CssCompound& c, const io::svg::read::XmlEl& el) {
  // A namespace prefix is cut off before comparing, so "svg:rect" matches a rule for rect. A
  // compound without a tag takes an element of any name.
  const std::size_t colon = el.name.find(':');
  if (!c.tag.empty() && el.name.substr(colon == std::string::npos ? 0 : colon + 1) != c.tag) return false;
  const std::string* id = el.attr("id");
  if (!c.id.empty() && (!id || *id != c.id)) return false;
  const std::string* cls = el.attr("class");
  std::istringstream words(cls ? *cls : "");
  // Reading words from a stream splits at any run of spaces or tabs, and the set drops repeats. So
  // " b\tc " gives b and c, and "a a a" gives a alone. An element without a class attribute has an
  // empty set, which fits compounds that ask for no class.
  const std::set<std::string> have{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
  for (const std::string& want : c.classes)
    if (!have.contains(want)) return false;
  return true;
}

// Matches the compounds from right to left: part k has to fit the element itself, and joins[k - 1]
// says how part k - 1 lies above it. Callers start with the last part. An element pointer that has
// run out past the root ends the attempt without a match, and reaching part 0 means that the whole
// selector fits.
bool plain_chain(const io::svg::read::CssRule& r, std::size_t k, const io::svg::read::XmlEl* el) {
  if (!el || !plain_compound(r.parts[k], *el)) return false;
  if (k == 0) return true;
  if (r.joins[k - 1] == '>') return plain_chain(r, k - 1, el->parent);
  // All ancestors are tried, not just the nearest that fits. For ".a > g rect" with a rect inside
  // two nested groups below an .a element, the nearer group has the wrong parent, and the match
  // comes from the outer one. This is slow but plainly correct, which is what the indexed version
  // is measured against.
  for (const io::svg::read::XmlEl* up = el->parent; up; up = up->parent)
    if (plain_chain(r, k - 1, up)) return true;
  return false;
}

// Random sheets over random trees: the rules the sheet finds for each element (through its
// index of the rules by their last compound and its walks up the ancestors) are exactly the
// rules, in sheet order, that the plain walk finds.
TEST(SvgStyle, SheetMatchesEqualThePlainWalkOverEveryRule) {
  using io::svg::read::XmlEl;
  // The seed is fixed, so each run builds the same sheets and trees and a failure can be repeated.
  // Adding or removing a draw anywhere in the loop changes all the fixtures after it.
  std::mt19937 rng(64);
  const auto pick = [&](std::initializer_list<const char*> from) { return std::string(from.begin()[rng() % from.size()]); };
  std::size_t matched = 0, walked = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string sheet;
    const int rules = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < rules; ++i) {
      // A selector has one to four compounds. Two draws out of three join them as descendants and
      // the third as a child, so both kinds of walk up the tree are used.
      const int parts = 1 + static_cast<int>(rng() % 4);
      for (int p = 0; p < parts; ++p) {
        if (p > 0) sheet += rng() % 3 == 0 ? " > " : " ";
        std::string c = pick({"", "*", "g", "rect", "circle"});
        for (int n = static_cast<int>(rng() % 3); n > 0; --n) c += "." + pick({"a", "b", "c"});
        if (rng() % 4 == 0) c += "#" + pick({"p", "q"});
        // A compound that drew no tag, class or id would leave two joins side by side or a rule
        // with no selector, so it is written as "*". The ones that begin with a class or an id
        // stay as they are and test a compound without a tag.
        sheet += c.empty() ? "*" : c;
      }
      sheet += rng() % 5 == 0 ? ", circle.c" : "";
      // The colour counts up with the rule, from 100000, and has six decimal digits, so it is
      // valid hex and differs between the rules. In the printed sheet of a failure it tells
      // otherwise identical rules apart.
      sheet += "{fill:#" + std::to_string(100000 + i) + "}\n";
    }
    // Room for every child up front: the open elements are held by address.
    XmlEl root;
    root.name = "svg";
    // The root receives the style element and at most the 50 elements of the loop, 51 in all, so
    // 64 places are enough and the vector does not move its elements. The same holds for the list
    // of each element below.
    root.kids.reserve(64);
    XmlEl& style = root.kids.emplace_back();
    style.name = "style";
    // The sheet sits in a child without a name, which is how this tree holds text. The walk
    // further down relies on that and leaves nameless children out of the elements to test.
    style.kids.emplace_back().text = sheet;
    // Elements nested up to eight deep, some with a namespace prefix, classes repeated or
    // spaced out, ids shared.
    std::vector<XmlEl*> open{&root};
    for (int i = 0; i < 50; ++i) {
      XmlEl& parent = *open[rng() % open.size()];
      XmlEl& el = parent.kids.emplace_back();
      el.name = pick({"g", "rect", "circle", "svg:rect", "svg:g", "path"});
      el.kids.reserve(64);
      if (rng() % 2 == 0) el.attrs.emplace_back("class", pick({"a", "b", "c", "a b", " b\tc ", "a a a", "c  a", "d"}));
      if (rng() % 3 == 0) el.attrs.emplace_back("id", pick({"p", "q", "r"}));
      // Elements whose name ends in g may take children, with or without a prefix; rectangles,
      // circles and paths stay leaves. The list stops at eight entries including the root, and as
      // parents are drawn from it at random, the trees differ in depth and width.
      if (open.size() < 8 && el.name.ends_with("g")) open.push_back(&el);
    }
    // Parent pointers are filled in after the tree is complete, in one walk over it, and both ways
    // of matching climb along them. The root and the style element are among the elements tested.
    // The order of the walk does not matter, since each element is compared on its own.
    std::vector<XmlEl*> todo{&root};
    std::vector<const XmlEl*> elements;
    while (!todo.empty()) {
      XmlEl* e = todo.back();
      todo.pop_back();
      elements.push_back(e);
      for (XmlEl& k : e->kids) {
        k.parent = e;
        if (!k.name.empty()) todo.push_back(&k);
      }
    }
    io::svg::read::CssSheet css;
    io::svg::read::collect_css(root, css.rules);
    // Without any rule all comparisons below would be between two empty lists and would pass for
    // nothing.
    ASSERT_FALSE(css.rules.empty()) << sheet;
    for (const XmlEl* el : elements) {
      std::vector<const io::svg::read::CssRule*> got;
      // The result is a list of pointers into css.rules, so the vector must not change from here
      // on. Comparing the pointers checks that the very same rules were found and in the same
      // order; two rules with equal text still count as different.
      css.matching(*el, got);
      std::vector<const io::svg::read::CssRule*> want;
      // Goes through the rules in the order of the sheet, which is the order that the result of
      // the sheet must have too, as later rules may override earlier ones.
      for (const io::svg::read::CssRule& r : css.rules)
        if (plain_chain(r, r.parts.size() - 1, el)) want.push_back(&r);
      EXPECT_EQ(got, want) << el->name << " in\n" << sheet;
      matched += want.size();
      walked += css.rules.size();
    }
    // These sheets are small, at most 40 rule blocks over about 50 elements, so the work they
    // cause must stay within the sheet's budget. If it ran out here, ordinary drawings would run
    // into it as well.
    EXPECT_FALSE(css.over_budget());
  }
  // The fixtures meet both outcomes often.
  EXPECT_GT(matched, walked / 20);
  // Together with the line above this keeps the share of matches between a twentieth and a half of
  // all pairs tried. If a change to the generator made nearly everything match or nothing at all,
  // the comparison would still pass but would prove little.
  EXPECT_LT(matched, walked / 2);
}

// Damages the seed, plain and compressed, `rounds` times: every mutation gives a document
// or an error.
void mutate_and_import(const std::string& seed, std::uint32_t rng_seed, std::size_t rounds) {
  const std::vector<std::uint8_t> packed = gzip(seed);
  std::mt19937 rng(rng_seed);
  for (std::size_t i = 0; i < rounds; ++i) {
    // One round in four damages the compressed form and the others the plain text. Flipping bytes
    // in packed data mostly tests the inflating step, while edits to the text get as far as the
    // parser and the shapes.
    std::vector<std::uint8_t> b = (i % 4 == 3) ? packed : std::vector<std::uint8_t>(seed.begin(), seed.end());
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = rng() % b.size();
      switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b.erase(b.begin() + static_cast<std::ptrdiff_t>(at)); break;
        // The twelve characters are those that carry meaning in markup, colours and numbers, so an
        // inserted one is more likely to change the structure than a random byte, which would
        // mostly end in an early encoding error.
        case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>("<>\"/=#-9e.( "[rng() % 12])); break;
        default: b.resize(std::max<std::size_t>(at, 1)); break;
      }
    }
    // Even rounds go through the entry point for fuzzing, which has no result to check, and odd
    // rounds through the import. The compressed rounds are 3, 7, 11 and so on, all odd, so they go
    // through the import as well.
    if (i % 2 == 0) {
      (void)io::svg::fuzz_import(b);
      continue;
    }
    // The limit on groups changes between 0, 1 and 2, so damaged groups are also sent down the
    // path that draws them as pixels.
    auto r = import_svg_with_group_depth("t.svg", b, rng() % 3);
    if (!r) {
      EXPECT_EQ(r.error().message().rfind("SVG: ", 0), 0u);
    }
  }
}

// Damaged drawings, plain and compressed: every mutation gives a document or an error.
TEST(SvgImport, MutatedInputNeverCrashes) {
  // The seed holds one of many things the importer has to read: a gradient, a filter, an opacity
  // group, dashes, curves and an arc in a path, and a use of a group. Small edits then reach
  // different parts of the code without having to invent those structures.
  const std::string seed = wrap(
      "<defs><linearGradient id=\"l\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/></linearGradient>"
      "<filter id=\"f\"><feGaussianBlur stdDeviation=\"1\"/></filter></defs>"
      "<g id=\"a\" opacity=\"0.7\"><rect x=\"1\" y=\"2\" width=\"20\" height=\"10\" fill=\"url(#l)\" stroke=\"#000\" "
      "stroke-dasharray=\"1 2\"/><path d=\"M1 1 C5 9 9 9 12 3 A4 4 0 1 0 20 20 z\"/></g>"
      "<g filter=\"url(#f)\"><circle cx=\"30\" cy=\"30\" r=\"8\"/></g><use href=\"#a\" x=\"10\"/>",
      40, 40);
  mutate_and_import(seed, 7, testing::scaled(300, 20));
}

// The same over attribute selectors, colour functions, font sizes and radial gradients.
TEST(SvgImport, MutatedStylesAndGradientsNeverCrash) {
  // The second gradient takes its stops and transform from the first through href and sets the
  // rest itself, so an edit to one of them also disturbs the way they are combined.
  const std::string seed = wrap(
      "<style>[data-k='a b']{fill:hsl(120deg 50% 40% / 0.5)} rect[x^=\"1\"][id]{stroke:hsla(10,20%,30%,.4)}"
      " g > [class~=c]{font-size:2em}</style><defs><radialGradient id=\"r\" fx=\"0.3\" fr=\"5%\" spreadMethod=\"reflect\" "
      "gradientTransform=\"rotate(20)\"><stop offset=\"0\" stop-color=\"hsl(0 100% 50%)\"/><stop offset=\"1\" "
      "stop-color=\"blue\"/></radialGradient><radialGradient id=\"s\" href=\"#r\" cx=\"40%\" r=\"0.4\" fx=\"40%\" "
      "fr=\"0\" spreadMethod=\"pad\"/></defs><g font-size=\"large\"><rect data-k=\"a b\" id=\"q\" x=\"1\" y=\"2\" "
      "width=\"2em\" height=\"1em\" rx=\"3\" ry=\"auto\" fill=\"url(#r)\" stroke=\"url(#s)\" "
      "stroke-dasharray=\"1em 0.5ex\"/><ellipse class=\"c\" cx=\"20\" cy=\"20\" rx=\"auto\" ry=\"6\" fill=\"url(#s)\"/></g>",
      40, 40);
  // Another seed number than in the test above, so the two runs do not repeat the same series of
  // edits.
  mutate_and_import(seed, 11, testing::scaled(300, 20));
}

}  // namespace svg_test
}  // namespace brevanto
