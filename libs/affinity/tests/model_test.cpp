// Whole documents from the fixture writer: the layer tree, kinds, blend codes, masks, the
// warnings and the limits on cycles and nesting.
#include <gtest/gtest.h>

#include <sstream>

#include "affinity/model.hpp"
#include "bytes_builder.hpp"
#include "fixtures.hpp"

namespace brevanto::affinity::model_test {
namespace {

using testing::fixture;

constexpr std::uint64_t kFile = 268435456, kDoc = 1073741824;

const char* kind_name(const Kind& k) {
  static const char* names[] = {"scope", "group", "artboard", "shape", "text", "pixels", "recolour", "unsupported"};
  return names[k.index()];
}

// One line per node: depth, name, class, kind, blend, opacity, visible, mask, clip, children.
void flatten(const std::vector<Node>& nodes, int depth, std::vector<std::string>& out, int max_depth = 3) {
  for (const Node& n : nodes) {
    std::ostringstream s;
    s << depth << " " << n.name << " " << tag_text(n.class_) << " " << kind_name(n.kind) << " b" << int(n.blend)
      << " o" << n.opacity << (n.visible ? "" : " hidden") << (n.mask ? " mask" : "") << (n.clip ? " clip" : "")
      << " c" << n.children.size();
    out.push_back(s.str());
    if (depth < max_depth) flatten(n.children, depth + 1, out, max_depth);
  }
}

// Recolouring adjustments are read with their hue, saturation and lightness, values out
// of range brought into it (the hue taken round the circle); one without its settings is
// left unread and named.
TEST(AfFileModel, RecolouringAdjustmentsAreRead) {
  auto doc = model::read(fixture("recolour"), kFile, kDoc);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->spreads.size(), 1u);
  std::vector<std::string> tree;
  flatten(doc->spreads[0].children, 0, tree);
  EXPECT_EQ(tree, (std::vector<std::string>{
                      "0 Tinted Grup group b1 o1 c4",
                      "1 Photo Rstr pixels b0 o1 c0",
                      "1 Tint RcRA recolour b0 o0.5 c0",
                      "1  RcRA recolour b0 o1 c0",
                      "1 Bare RcRA unsupported b0 o1 c0",
                  }));
  const auto& kids = doc->spreads[0].children[0].children;
  const auto& tint = std::get<kind::Recolour>(kids[1].kind);
  EXPECT_DOUBLE_EQ(tint.hue, 0.25);
  EXPECT_DOUBLE_EQ(tint.saturation, 0.8);
  EXPECT_DOUBLE_EQ(tint.lightness, -0.1);
  const auto& wild = std::get<kind::Recolour>(kids[2].kind);
  EXPECT_DOUBLE_EQ(wild.hue, 0.25);
  EXPECT_DOUBLE_EQ(wild.saturation, 1.0);
  EXPECT_DOUBLE_EQ(wild.lightness, 1.0);
  EXPECT_EQ(doc->warnings, (std::vector<std::string>{"adjustment layers: \"Bare\""}));
}

TEST(AfFileModel, LayersDocument) {
  const auto bytes = fixture("layers");
  {
    // Two revisions: the newer table's doc.dat wins over the stale one of the older table,
    // and the file the newer one deletes is gone.
    auto arc = container::Archive::open(bytes, kFile, kDoc);
    ASSERT_TRUE(arc);
    EXPECT_TRUE(arc->files().contains("doc.dat"));
    EXPECT_FALSE(arc->files().contains("old.dat"));
  }
  auto doc = model::read(bytes, kFile, kDoc);
  ASSERT_TRUE(doc) << doc.error().message();
  EXPECT_EQ(doc->dpi, 144);
  EXPECT_EQ(doc->producer, "Affinity Designer 2.1.3");
  ASSERT_EQ(doc->spreads.size(), 1u);
  const auto& sp = doc->spreads[0];
  EXPECT_EQ(sp.bounds, (std::array<double, 4>{0, 0, 64, 48}));
  EXPECT_FALSE(sp.transparent);
  EXPECT_TRUE(sp.pages.empty());
  std::vector<std::string> tree;
  flatten(sp.children, 0, tree);
  EXPECT_EQ(tree, (std::vector<std::string>{
                      "0 Photo Rstr pixels b4 o0.75 mask c0",
                      "0 Box ShpN shape b0 o1 c0",
                      "0 Things Grup group b1 o1 c2",
                      "1  ShpN shape b0 o1 c0",
                      "1 Wedge PCrv shape b0 o1 c0",
                      "0 Hidden ShpN shape b0 o1 hidden c0",
                      "0 Levels LvRA unsupported b0 o1 c0",
                      "0 Caption TxtF unsupported b0 o1 c0",
                      "0 Title TxtA text b0 o1 c0",
                  }));
  // The layers left unread are named after their kind.
  EXPECT_EQ(doc->warnings, (std::vector<std::string>{
                               "adjustment layers: \"Levels\"",
                               "text whose story could not be read (master-page text, or an unknown layout): \"Caption\"",
                           }));
  // The pixels are the writer's, placed at (4, 6).
  const auto& px = std::get<kind::Pixels>(sp.children[0].kind).raster;
  ASSERT_EQ(px.width, 6u);
  ASSERT_EQ(px.height, 5u);
  EXPECT_EQ(px.transform, Affine::translate(4, 6));
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) {
      const std::uint8_t* p = px.bytes.data() + 4 * (y * 6 + x);
      EXPECT_EQ(p[0], (40 * x + 10) & 0xFF);
      EXPECT_EQ(p[1], (50 * y + 20) & 0xFF);
      EXPECT_EQ(p[2], (x * y * 7) & 0xFF);
      EXPECT_EQ(p[3], (x + y) % 3 ? 255 : 128);
    }
  const auto& mask = *sp.children[0].mask;
  EXPECT_EQ(mask.transform, Affine::translate(4, 6));
  for (std::uint32_t x = 0; x < 6; ++x) {
    EXPECT_EQ(mask.bytes[4 * x], x < 3 ? 255 : 0);
    EXPECT_EQ(mask.bytes[4 * x + 3], 255);
  }
  // The rectangle: four straight edges moved to (30, 4), red fill, blue butt-capped stroke.
  const auto& box = std::get<kind::Shape>(sp.children[1].kind);
  ASSERT_EQ(box.path.subpaths.size(), 1u);
  EXPECT_EQ(box.path.subpaths[0].start, (Point{30, 4}));
  EXPECT_EQ(box.path.subpaths[0].segments.size(), 3u);
  EXPECT_TRUE(box.path.subpaths[0].closed);
  ASSERT_EQ(box.fills.size(), 1u);
  EXPECT_EQ(std::get<paint_kind::Solid>(box.fills[0]).colour, (Colour{0, {1, 0, 0, 1, 0}}));
  ASSERT_EQ(box.strokes.size(), 1u);
  EXPECT_EQ(box.strokes[0].width, 2);
  EXPECT_EQ(box.strokes[0].cap, 0);
  EXPECT_EQ(box.strokes[0].join, 0);
  EXPECT_FALSE(box.even_odd);
  // The point text: two runs (the run ending before the last end adds nothing), centred,
  // anchored at the frame's middle and the holder's baseline offset.
  const auto& title = std::get<kind::Text>(sp.children[6].kind);
  EXPECT_FALSE(title.frame_text);
  EXPECT_EQ(title.align, 1);
  EXPECT_EQ(title.anchor, (Point{60, 15}));
  EXPECT_EQ(title.transform, Affine::translate(2, 3));
  ASSERT_EQ(title.runs.size(), 2u);
  EXPECT_EQ(title.runs[0].text, "Hi");
  EXPECT_EQ(title.runs[0].family, "DejaVu Sans");
  EXPECT_EQ(title.runs[0].weight, 950);
  EXPECT_TRUE(title.runs[0].italic);
  EXPECT_EQ(title.runs[0].size, 24);
  EXPECT_EQ(title.runs[0].tracking, 0.05);
  EXPECT_EQ(std::get<paint_kind::Solid>(title.runs[0].fill).colour, (Colour{0, {0, 0, 1, 1, 0}}));
  EXPECT_EQ(title.runs[1].text, "\u2029there");
  EXPECT_EQ(title.runs[1].size, 144.0 * 12 / 72);  // a size of a million falls back to 12 points
  // The curve: three anchors, two straight segments, closed.
  const auto& wedge = std::get<kind::Shape>(sp.children[2].children[1].kind);
  ASSERT_EQ(wedge.path.subpaths.size(), 1u);
  EXPECT_EQ(wedge.path.subpaths[0].segments.size(), 2u);
  EXPECT_EQ(wedge.path.subpaths[0].segments[1][2], (Point{8, 30}));
}

TEST(AfFileModel, HostileDocument) {
  const auto bytes = fixture("hostile");
  auto doc = model::read(bytes, kFile, kDoc);
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& nodes = doc->spreads.at(0).children;
  std::vector<std::string> tree;
  flatten(nodes, 0, tree, 1);
  EXPECT_EQ(tree, (std::vector<std::string>{
                      "0 Loop Grup group b1 o1 c1",
                      "1 Inside Grup group b1 o1 c0",
                      "0 CompA Comp shape b0 o1 c0",
                      "0 Spot ShpN shape b0 o1 c0",
                      "0 G1 Grup group b1 o1 c1",
                      "1 G2 Grup group b1 o1 c1",
                      "0 Odd Grup group b0 o1 c0",
                      "0 Neg Grup group b1 o0 c0",
                      "0 B2.1 ShpN shape b3 o1 c0",
                      "0 B2.2 ShpN shape b0 o1 c0",
                      "0 B15.1 ShpN shape b16 o1 c0",
                      "0 B25.0 ShpN shape b29 o1 c0",
                      "0 B26.0 ShpN shape b0 o1 c0",
                  }));
  // The compound: its own and its partner's rectangle; the repeated ancestors give nothing.
  const auto& comp = std::get<kind::Shape>(nodes[1].kind);
  EXPECT_EQ(comp.path.subpaths.size(), 2u);
  EXPECT_TRUE(comp.even_odd);
  // The spot colour chain that loops gives no colour, so no fill, and a warning says so.
  EXPECT_TRUE(std::get<kind::Shape>(nodes[2].kind).fills.empty());
  // The chain of groups stops at depth 128.
  int depth = 0;
  for (const Node* n = &nodes[3]; !n->children.empty(); n = &n->children[0]) ++depth;
  EXPECT_EQ(depth + 1, 128);
  EXPECT_EQ(nodes[4].transform, Affine::identity());
  EXPECT_EQ(nodes[5].transform, Affine::identity());
  EXPECT_EQ(doc->warnings, (std::vector<std::string>{
                               "a layer that contains itself: \"Loop\"",
                               "an unknown blend mode (imported as Normal) (2\u00D7)",
                               "compound shapes that contain themselves (left out) (2\u00D7)",
                               "fills whose colour could not be read (left out)",
                               "layers nested deeper than 128 levels: \"G129\"",
                               "spot colours (imported as their RGB equivalent) (2\u00D7)",
                           }));
}

TEST(AfFileModel, DamagedStreamFailsAndManyLayersRead) {
  auto damaged = model::read(fixture("damaged"), kFile, kDoc);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().message(), "damaged Affinity file: archive entry checksum mismatch");
  auto preview_only = model::read(fixture("preview"), kFile, kDoc);
  ASSERT_FALSE(preview_only);
  EXPECT_EQ(preview_only.error().message(), "damaged Affinity file: missing archive entry");
  auto many = model::read(fixture("many"), kFile, kDoc);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->spreads.at(0).children.size(), 200u);
  EXPECT_TRUE(many->warnings.empty());
  // A declared document limit below the stream's size.
  auto small = model::read(fixture("layers"), kFile, 64);
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error().message(), "Affinity file exceeds a safety limit: document too large");
}

TEST(AfFileModel, Describe) {
  const std::pair<const char*, const char*> cases[] = {
      {"ImgN", "image"}, {"LvRA", "adjustment"}, {"Comp", "compound"}, {"SNRR", "shape"}, {"Slic", "slice"},
      {"3DLA", "3D"},    {"Zzzz", "unknown"},    {"RAxx", "unknown"}};
  for (const auto& [t, want] : cases) EXPECT_EQ(model::describe(tag(t)), want) << t;
}

TEST(AfFileModel, WarningsCountedAndSorted) {
  const auto bytes = testing::container_of({});
  auto arc = container::Archive::open(bytes, 1, 1);
  ASSERT_TRUE(arc);
  Stream s;
  Reader r{s, *arc, {}, 0, {}, 72, 0, 1u << 30};
  for (int i = 0; i < 3; ++i) r.warn("b");
  r.warn(std::string("a"));
  r.warn("B");
  EXPECT_EQ(r.warning_list(), (std::vector<std::string>{"B", "a", "b (3\u00D7)"}));
}

// A layer left unread is named in its kind's warning: by its name, or, unnamed, by the
// nearest named layer it lies in (or the top level); one name repeated is counted; past
// the names listed the rest are only counted.
TEST(AfFileModel, UnreadLayersAreNamedInTheirWarnings) {
  const auto bytes = testing::container_of({});
  auto arc = container::Archive::open(bytes, 1, 1);
  ASSERT_TRUE(arc);
  Stream s;
  Reader r{s, *arc, {}, 0, {}, 72, 0, 1u << 30};
  r.warn_unread("adjustment layers", "Curves");
  r.warn_unread("adjustment layers", "");
  r.enclosing = {"Logo", ""};
  r.warn_unread("adjustment layers", "");
  r.warn_unread("adjustment layers", "");
  r.warn_unread("adjustment layers", "Curves");
  r.warn_unread("mask layers attached to other layers (imported without them)", "", "Disc");
  r.enclosing = {""};
  r.warn_unread("adjustment layers", "");
  r.enclosing.clear();
  for (int i = 0; i < 12; ++i) r.warn_unread("3D layers", "D" + std::to_string(i));
  EXPECT_EQ(r.warning_list(),
            (std::vector<std::string>{
                "3D layers (12\u00D7): \"D0\", \"D1\", \"D2\", \"D3\", \"D4\", \"D5\", \"D6\", \"D7\", and 4 more",
                "adjustment layers (6\u00D7): \"Curves\" (2\u00D7), an unnamed layer at the top level, 2 unnamed layers in "
                "\"Logo\", an unnamed layer in an unnamed group",
                "mask layers attached to other layers (imported without them): an unnamed layer in \"Disc\""}));
}

// Rasters kept in the model are bounded in total by the document limit: a small file
// declaring large empty bitmaps cannot make the model hold more than that.
TEST(AfFileModel, DecodedPixelsAreBoundedPerDocument) {
  const auto bytes = testing::container_of({});
  auto arc = container::Archive::open(bytes, 1, 1);
  ASSERT_TRUE(arc);
  Stream s;
  Object bitmap;
  bitmap.class_ = tag("DyBm");
  bitmap.fields = {{tag("Frmt"), value::Enum{0, 0}}, {tag("BmpW"), value::UInt{100}}, {tag("BmpH"), value::UInt{100}}};
  s.objects.push_back(bitmap);
  Reader r{s, *arc, {}, 0, {}, 72, 0, 100 * 100 * 4 * 2};
  for (int i = 0; i < 3; ++i) {
    auto got = raster::decode(r, 0, {0, 0, 100, 100}, Affine::identity());
    ASSERT_TRUE(got);
    EXPECT_EQ(got->has_value(), i < 2) << i;
  }
  EXPECT_EQ(r.warning_list(), (std::vector<std::string>{"pixel layers beyond the document's limit of decoded pixels (left out)"}));
  // A request above 64 megapixels is refused before anything is allocated.
  auto huge = raster::decode(r, 0, {0, 0, 8193, 8192}, Affine::identity());
  ASSERT_TRUE(huge);
  EXPECT_FALSE(huge->has_value());
}

}  // namespace
}  // namespace brevanto::affinity::model_test
