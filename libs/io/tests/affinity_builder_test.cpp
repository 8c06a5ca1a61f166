// The .af* documents written by the fixture writer, opened through the front door: the
// layer tree with kinds, blend modes, opacity and masks, the pixels the writer put, the
// preview fallback; and the builder's own operations (paths, colours, boxes, resampling).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/text/text_model.hpp"
#include "geom/geom.hpp"
#include "affinity/outline.hpp"
#include "io/affinity/affinity_builder.hpp"
#include "io/import.hpp"
#include "raster/surface.hpp"
#include "vector/shape_render.hpp"

namespace brevanto {
namespace affinity_builder_test {

namespace af = ::brevanto::affinity;
using Bytes = std::vector<std::uint8_t>;

Bytes fixture(const std::string& name) {
  const auto path = testing::process_temp_dir() / ("io-affinity-" + name + ".afdesign");
  if (!std::filesystem::exists(path)) {
    const auto run = testing::run_tool({"/usr/bin/python3", BREVANTO_AFFINITY_WRITER, name, path.string()});
    EXPECT_EQ(run.status, 0) << name;
  }
  return testing::read_file_bytes<Bytes>(path);
}

std::expected<io::ImportResult, io::IoError> open(const std::string& name) {
  return io::import("fixture.afdesign", fixture(name), io::ImportOptions{100, io::interrupt::never()});
}

const char* content_kind(const Layer& l) {
  if (l.content.get_if<LayerContent::Group>()) return "group";
  if (l.content.get_if<ShapeLayer>()) return "shape";
  if (l.content.get_if<SmartObject>()) return "smart";
  if (l.content.get_if<TextLayer>()) return "text";
  if (l.content.get_if<LayerContent::Raster>()) return "raster";
  return "other";
}

void flatten(const LayerList& layers, int depth, std::vector<std::string>& out) {
  for (const Layer& l : layers) {
    std::ostringstream s;
    s << depth << " " << l.name << " " << content_kind(l) << " blend" << static_cast<int>(l.blend) << " o" << l.opacity
      << (l.visible ? "" : " hidden") << (l.mask ? " mask" : "") << (l.vector_mask ? " vmask" : "");
    out.push_back(s.str());
    if (const auto* g = l.content.get_if<LayerContent::Group>()) flatten(g->children, depth + 1, out);
  }
}

std::array<int, 4> rgba_at(const Surface& s, int x, int y) {
  const auto v = s.read_region(Rect{x, y, x + 1, y + 1});
  std::array<int, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = static_cast<int>(std::lround(v.at(i) * 255));
  return out;
}

TEST(AfFileBuild, LayersDocumentTree) {
  auto r = open("layers");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->document.width, 64u);
  EXPECT_EQ(r->document.height, 48u);
  EXPECT_EQ(r->document.resolution, 144.0f);
  EXPECT_TRUE(r->import_only);
  EXPECT_FALSE(r->preview_only);
  std::vector<std::string> tree;
  flatten(r->document.layers, 0, tree);
  const auto multiply = static_cast<int>(BlendMode::Multiply), pass = static_cast<int>(BlendMode::PassThrough),
             normal = static_cast<int>(BlendMode::Normal);
  auto row = [](int depth, const char* name, const char* kind, int blend, const char* rest) {
    return std::to_string(depth) + " " + name + " " + kind + " blend" + std::to_string(blend) + rest;
  };
  EXPECT_EQ(tree, (std::vector<std::string>{
                      row(0, "Background", "raster", normal, " o1"),
                      row(0, "Photo", "raster", multiply, " o0.75 mask"),
                      row(0, "Box", "shape", normal, " o1"),
                      row(0, "Things", "group", pass, " o1"),
                      row(1, "Shape", "shape", normal, " o1"),
                      row(1, "Wedge", "shape", normal, " o1"),
                      row(0, "Hidden", "shape", normal, " o1 hidden"),
                      row(0, "Title", "text", normal, " o1"),
                  }));
  EXPECT_EQ(r->warnings,
            (std::vector<std::string>{"Affinity: not imported or approximated: adjustment layers: \"Levels\".",
                                      "Affinity: not imported or approximated: text whose story could not be read "
                                      "(master-page text, or an unknown layout): \"Caption\"."}));
  // The point text: "Hi", a carriage return for the paragraph separator, "there"; sizes in
  // points at the document's 144 pixels per inch; the weight limited to 900; placed at the
  // anchor mapped by its transform.
  const auto& title = *r->document.layers.back().content.get_if<TextLayer>();
  EXPECT_EQ(title.text, "Hi\rthere");
  ASSERT_EQ(title.runs.size(), 2u);
  EXPECT_EQ(title.runs[0].len, 2u);
  EXPECT_EQ(title.runs[1].len, 6u);
  EXPECT_EQ(title.runs[0].style.size_pt, 12.0f);
  EXPECT_EQ(title.runs[0].style.weight, 900);
  EXPECT_EQ(title.runs[0].style.tracking, 50.0f);
  EXPECT_EQ(title.runs[0].style.postscript_name, "DejaVuSans-Bold");
  EXPECT_EQ(title.runs[1].style.color, (Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}));
  ASSERT_EQ(title.paragraphs.size(), 1u);
  EXPECT_EQ(title.paragraphs[0].style.align, text::TextAlign::Center);
  EXPECT_EQ(title.transform, (Affine{{1, 0, 0, 1, 62, 18}}));
  EXPECT_EQ(title.font_family, "DejaVu Sans");
  // The pixels are copied exactly to (4, 6); the mask hides the right half and everything
  // outside the picture.
  const Layer& photo = r->document.layers[1];
  const Surface& px = *photo.content.get_if<LayerContent::Raster>();
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(rgba_at(px, 4 + x, 6 + y), (std::array<int, 4>{(40 * x + 10) & 0xFF, (50 * y + 20) & 0xFF, (x * y * 7) & 0xFF,
                                                                (x + y) % 3 ? 255 : 128}))
          << x << "," << y;
  EXPECT_EQ(rgba_at(px, 3, 6)[3], 0);
  const auto mask_at = [&](int x, int y) { return std::lround(photo.mask->surface.read_region(Rect{x, y, x + 1, y + 1})[0] * 255); };
  EXPECT_EQ(mask_at(4, 6), 255);
  EXPECT_EQ(mask_at(7, 6), 0);
  EXPECT_EQ(mask_at(0, 0), 0);
  // The rectangle's path: four knots, closed, red fill, blue stroke of width 2.
  const auto& box = *r->document.layers[2].content.get_if<ShapeLayer>();
  ASSERT_EQ(box.path.subpaths.size(), 1u);
  EXPECT_EQ(box.path.subpaths[0].knots.size(), 4u);
  EXPECT_TRUE(box.path.subpaths[0].closed);
  ASSERT_TRUE(box.fill);
  EXPECT_EQ(std::get<Fill::Solid>(box.fill->value).color, (Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  ASSERT_TRUE(box.stroke);
  EXPECT_EQ(box.stroke->width, 2.0f);
  ASSERT_TRUE(box.cache);
  EXPECT_EQ(rgba_at(*box.cache, 40, 9), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(AfFileBuild, PixelLayersCompositeToTheWritersPixels) {
  auto r = open("pixels");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->document.layers.size(), 2u);  // transparent page: no background
  const Surface& colour = *r->document.layers[0].content.get_if<LayerContent::Raster>();
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(rgba_at(colour, 2 + x, 3 + y), (std::array<int, 4>{(40 * x + 10) & 0xFF, (50 * y + 20) & 0xFF,
                                                                    (x * y * 7) & 0xFF, (x + y) % 3 ? 255 : 128}));
  const Surface& grey = *r->document.layers[1].content.get_if<LayerContent::Raster>();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const int g = 30 * (x + 3 * y);
      EXPECT_EQ(rgba_at(grey, 10 + x, 1 + y), (std::array<int, 4>{g, g, g, 255}));
    }
}

TEST(AfFileBuild, DamagedStreamOpensThePreview) {
  auto r = open("damaged");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->preview_only);
  EXPECT_EQ(r->document.width, 8u);
  EXPECT_EQ(r->document.height, 6u);
  ASSERT_FALSE(r->warnings.empty());
  EXPECT_EQ(r->warnings[0],
            "The native Affinity document could not be read (damaged Affinity file: archive entry checksum mismatch). "
            "Opened only its embedded 8\u00D76 PNG preview, which may be smaller than the document: no layers, vectors, "
            "text or pages. Save a new copy; the Affinity source cannot be saved back. Export PSD or PNG from Affinity "
            "for full-resolution artwork.");
}

TEST(AfFileBuild, HasExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"a.AFPHOTO", true},  {"b.AfDesign", true}, {"c:\\x\\y.afpub", true}, {".af", true},
      {"a.afphoto.png", false}, {"afphoto", false}, {"a.afphotos", false}, {"dir.af/file", false}};
  for (const auto& [name, want] : cases) EXPECT_EQ(io::affinity::has_extension(name), want) << name;
}

io::affinity::Builder builder(std::uint32_t w, std::uint32_t h) {
  io::affinity::Builder b;
  b.width = w;
  b.height = h;
  b.format = PixelFormat{ColorMode::Rgb, SampleType::U8, true};
  return b;
}

TEST(AfFileBuild, BoxesColoursAndWarnings) {
  auto b = builder(100, 50);
  EXPECT_EQ(b.bbox(Affine::identity(), {-30, 5, -10, 20}), (Rect{0, 5, 0, 20}));
  EXPECT_EQ(b.bbox(Affine::translate(0.5, 0), {0, 0, 10, 10.2}), (Rect{0, 0, 11, 11}));
  EXPECT_EQ(b.bbox(Affine::identity(), {0, 0, NAN, 10}), (Rect{0, 0, 0, 10}));
  b.warn("x");
  b.warn("y");
  b.warn("x");
  EXPECT_EQ(b.warnings, (std::vector<std::string>{"x", "y"}));
  const Color grey = io::affinity::color(af::Colour{2, {0.5, 0.25, 0, 0, 0}});
  EXPECT_EQ(grey, (Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0.0f}, 0.25f}));
  const Color over = io::affinity::color(af::Colour{0, {1.5, 0, 0, 1, 0}});
  EXPECT_EQ(over.c[0], 1.0f);
}

TEST(AfFileBuild, PathsDropTheRepeatedClosingKnot) {
  af::SubPath sp;
  sp.start = {0, 0};
  for (const af::Point p : {af::Point{10, 0}, af::Point{10, 10}, af::Point{0, 10}, af::Point{0, 0}})
    sp.segments.push_back({p, p, p});
  sp.closed = true;
  const auto closed = io::affinity::path(af::Path{{sp}}, Affine::translate(1, 1), false);
  ASSERT_EQ(closed.subpaths.size(), 1u);
  EXPECT_EQ(closed.subpaths[0].knots.size(), 4u);
  EXPECT_EQ(closed.subpaths[0].knots[0].anchor, (Point{1, 1}));
  sp.closed = false;
  EXPECT_EQ(io::affinity::path(af::Path{{sp}}, Affine::identity(), false).subpaths[0].knots.size(), 5u);
  const auto two = io::affinity::path(af::Path{{sp, sp}}, Affine::identity(), true);
  EXPECT_EQ(two.fill_rule, vector::FillRule::EvenOdd);
  EXPECT_EQ(two.subpaths[1].op, vector::PathOp::Join);
}

TEST(AfFileBuild, Resampling) {
  auto b = builder(40, 40);
  const Bytes px = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 128, 100, 110, 120, 0};
  // Exact copy by an integer translation.
  auto moved = io::affinity::resample(b, 2, 2, px, Affine::translate(10, 20), 4);
  ASSERT_TRUE(moved);
  EXPECT_EQ(rgba_at(*moved, 10, 20), (std::array<int, 4>{10, 20, 30, 255}));
  EXPECT_EQ(rgba_at(*moved, 11, 21), (std::array<int, 4>{100, 110, 120, 0}));  // bytes copied as they are
  EXPECT_EQ(rgba_at(*moved, 12, 21), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(rgba_at(*moved, 10, 21), (std::array<int, 4>{70, 80, 90, 128}));
  // The resampling path agrees with the copy at the identity: an offset a hair away from
  // whole pixels takes the bilinear path.
  auto sampled = io::affinity::resample(b, 2, 2, px, Affine{{1, 0, 0, 1, 10.0, 20.0 + 1e-12}}, 4);
  ASSERT_TRUE(sampled);
  for (int y = 20; y < 22; ++y)
    for (int x = 10; x < 12; ++x)
      if (rgba_at(*moved, x, y)[3] > 0) {
        EXPECT_EQ(rgba_at(*sampled, x, y), rgba_at(*moved, x, y)) << x << "," << y;
      }
  // Half a pixel to the right: the first column is half covered and keeps its colour.
  auto half = io::affinity::resample(b, 2, 2, px, Affine::translate(10.5, 20), 4);
  ASSERT_TRUE(half);
  EXPECT_EQ(rgba_at(*half, 10, 20), (std::array<int, 4>{10, 20, 30, 128}));
  // Outside the canvas: an empty surface, not nothing; a singular placement covering
  // pixels: nothing.
  auto outside = io::affinity::resample(b, 2, 2, px, Affine::translate(-100, 0), 4);
  ASSERT_TRUE(outside);
  EXPECT_TRUE(outside->tiles.empty());
  EXPECT_FALSE(io::affinity::resample(b, 2, 2, px, Affine{{1, 1, 1, 1, 5, 5}}, 4));
  // A grey mask hides outside the placed pixels.
  const Bytes mask = {255, 0, 128, 255};
  auto m = io::affinity::resample(b, 2, 2, mask, Affine::translate(1, 1), 1);
  ASSERT_TRUE(m);
  EXPECT_EQ(std::lround(m->read_region(Rect{1, 1, 2, 2})[0] * 255), 255);
  EXPECT_EQ(std::lround(m->read_region(Rect{0, 0, 1, 1})[0] * 255), 0);
  // Too large on the canvas.
  auto big = builder(10000, 10000);
  EXPECT_FALSE(io::affinity::resample(big, 1, 1, px, Affine::scale(8193, 8192), 4));
  EXPECT_EQ(big.warnings, (std::vector<std::string>{"images larger than 64 megapixels on the canvas were left out"}));
  // Placed pixels are bounded per import: small rasters scaled over the canvas cannot add
  // up without end.
  auto spent = builder(40, 40);
  spent.placed = 4294967296ull - 100;
  EXPECT_TRUE(io::affinity::resample(spent, 2, 2, px, Affine::translate(1, 1), 4));  // 16 bytes
  EXPECT_FALSE(io::affinity::resample(spent, 2, 2, px, Affine::scale(10, 10), 4));
  EXPECT_EQ(spent.warnings, (std::vector<std::string>{"images beyond 4 GiB of placed pixels were left out"}));
}

}  // namespace affinity_builder_test
}  // namespace brevanto

namespace brevanto {
namespace affinity_builder_test {

// Parametric shapes rendered as shape layers cover what ImageMagick's drawing of the same
// cubic paths covers (run as a separate program), within 1 %. Both draw at ten times the
// shapes' size: ImageMagick's edge pixels cover about a third of a pixel more than the
// exact area, a bias that shrinks against the area as the shape grows.
TEST(AfFileBuild, ShapeCoverageEqualsImageMagicksDrawing) {
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  const Bytes empty_container = [] {
    // A container without files: the shapes need a reader, not stored files.
    Bytes b(72, 0);
    const std::uint8_t head[] = {0x00, 0xFF, 0x4B, 0x41, 10, 0, 0, 0, 'n', 's', 'r', 'P', '#', 'I', 'n', 'f'};
    std::copy(std::begin(head), std::end(head), b.begin());
    const char prot[] = "Prot";
    std::copy(prot, prot + 4, b.begin() + 64);
    return b;
  }();
  auto arc = af::container::Archive::open(empty_container, 1, 1);
  ASSERT_TRUE(arc) << arc.error().message();
  struct Case {
    const char* cls;
    std::vector<af::Field> params;
  };
  const Case cases[] = {{"ShpE", {}},
                        {"ShSt", {{af::tag("Pnts"), af::value::Float{7}}}},
                        {"ShCg", {{af::tag("Teth"), af::value::Float{10}}, {af::tag("Hole"), af::value::Float{0.4}}}},
                        {"ShHt", {}},
                        {"ShPi", {{af::tag("AngE"), af::value::Float{4}}, {af::tag("IRad"), af::value::Float{0.4}}}},
                        {"ShCl", {}}};
  auto b = builder(1000, 1000);
  const Affine scale = Affine::scale(10, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    af::Stream s;
    af::Object o;
    o.class_ = af::tag(c.cls);
    o.fields = c.params;
    s.objects.push_back(o);
    af::Reader r{s, *arc, {}, 0, {}, 72, 0, 1u << 30};
    const auto outline = af::shapes::shape(r, 0, 10, 12, 90, 88, af::Affine::identity());
    ASSERT_TRUE(outline);
    ShapeLayer shape;
    shape.path = io::affinity::path(outline->path, scale, outline->even_odd);
    shape.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}}};
    const Surface px = render_shape(shape, b.format, Rect{0, 0, 1000, 1000});
    const auto v = px.read_region(Rect{0, 0, 1000, 1000});
    double ours = 0;
    for (std::size_t i = 3; i < v.size(); i += 4) ours += v[i];
    ours /= 1000000.0;
    std::string d;
    char buf[64];
    for (const af::SubPath& sp : outline->path.transformed(af::Affine{10, 0, 0, 10, 0, 0}).subpaths) {
      std::snprintf(buf, sizeof buf, "M %.6f,%.6f ", sp.start.x, sp.start.y);
      d += buf;
      for (const af::Segment& seg : sp.segments) {
        std::snprintf(buf, sizeof buf, "C %.6f,%.6f ", seg[0].x, seg[0].y);
        d += buf;
        std::snprintf(buf, sizeof buf, "%.6f,%.6f ", seg[1].x, seg[1].y);
        d += buf;
        std::snprintf(buf, sizeof buf, "%.6f,%.6f ", seg[2].x, seg[2].y);
        d += buf;
      }
      d += "Z ";
    }
    const std::string draw = std::string("fill-rule ") + (outline->even_odd ? "evenodd" : "nonzero") + " path '" + d + "'";
    const auto run = testing::run_tool({"/usr/bin/convert", "-size", "1000x1000", "xc:none", "-fill", "black", "-draw", draw,
                                        "-alpha", "extract", "-format", "%[fx:mean]", "info:"});
    ASSERT_EQ(run.status, 0) << run.out;
    const double theirs = std::stod(run.out);
    EXPECT_GT(theirs, 0.05);
    EXPECT_NEAR(ours, theirs, 0.01 * theirs) << "ours " << ours << ", ImageMagick " << theirs;
  }
}

}  // namespace affinity_builder_test
}  // namespace brevanto

namespace brevanto {
namespace affinity_builder_test {

// Two spreads become two "Page" artboards side by side; an artboard directly on the page
// keeps its rectangle and solid background; one inside a group becomes a group masked by
// its rectangle; a placed PNG picture is a smart object of the embedded file, drawn at
// twice its size.
TEST(AfFileBuild, ArtboardsAndPlacedPictures) {
  auto r = open("artboards");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->document.width, 164u);
  EXPECT_EQ(r->document.height, 40u);
  std::vector<std::string> tree;
  flatten(r->document.layers, 0, tree);
  const auto pass = static_cast<int>(BlendMode::PassThrough), normal = static_cast<int>(BlendMode::Normal);
  auto row = [](int depth, const char* name, const char* kind, int blend, const char* rest) {
    return std::to_string(depth) + " " + name + " " + kind + " blend" + std::to_string(blend) + rest;
  };
  EXPECT_EQ(tree, (std::vector<std::string>{
                      row(0, "Page 1", "group", normal, " o1"),
                      row(1, "Board", "group", normal, " o1"),
                      row(2, "Picture", "smart", normal, " o1"),
                      row(1, "Holder", "group", pass, " o1"),
                      row(2, "Artboard", "group", normal, " o1 vmask"),
                      row(0, "Page 2", "group", normal, " o1"),
                  }));
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"Affinity: artboards inside groups import as masked groups."}));
  const auto& page2 = *r->document.layers[1].content.get_if<LayerContent::Group>();
  ASSERT_TRUE(page2.artboard);
  EXPECT_EQ(page2.artboard->rect, (Rect{144, 0, 164, 20}));
  const auto& page1 = *r->document.layers[0].content.get_if<LayerContent::Group>();
  const auto& board = *page1.children[0].content.get_if<LayerContent::Group>();
  ASSERT_TRUE(board.artboard);
  EXPECT_EQ(board.artboard->rect, (Rect{0, 0, 40, 30}));
  EXPECT_EQ(std::get<Color>(board.artboard->background.value), (Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}));
  const auto& smart = *board.children[0].content.get_if<SmartObject>();
  const auto& embedded = std::get<SmartEmbedded>(smart.source.value);
  EXPECT_EQ(embedded.file_name, "Affinity image");
  ASSERT_GE(embedded.blob->size(), 8u);
  EXPECT_EQ((*embedded.blob)[1], 'P');
  EXPECT_EQ(smart.transform, (Affine{{2, 0, 0, 2, 10, 10}}));
  ASSERT_TRUE(smart.cache);
  // Bilinear at twice the size: the corner pixel is a quarter inside the picture's first
  // pixel's reach (alpha 0.5625), the next one mixes four pixels, nothing past the edge.
  EXPECT_EQ(rgba_at(*smart.cache, 10, 10), (std::array<int, 4>{0, 0, 30, 143}));
  EXPECT_EQ(rgba_at(*smart.cache, 11, 11), (std::array<int, 4>{15, 25, 30, 255}));
  EXPECT_EQ(rgba_at(*smart.cache, 16, 12)[3], 255);
  EXPECT_EQ(rgba_at(*smart.cache, 18, 10)[3], 0);
  const auto& nested = *page1.children[1].content.get_if<LayerContent::Group>();
  const Layer& inner = nested.children[0];
  ASSERT_TRUE(inner.vector_mask);
  ASSERT_EQ(inner.vector_mask->path.subpaths.size(), 1u);
  EXPECT_EQ(inner.vector_mask->path.subpaths[0].knots[0].anchor, (Point{50, 5}));
  EXPECT_EQ(inner.vector_mask->path.subpaths[0].knots[2].anchor, (Point{60, 15}));
}

}  // namespace affinity_builder_test
}  // namespace brevanto
