// The .af* placement through a fake reader installed in the reader slot: canvas layout of
// the spreads, artboards, the white background, warnings, limits, and the fallback to the
// embedded preview.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/layer.hpp"
#include "geom/geom.hpp"
#include "io/affinity/affinity_import.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto {
namespace affinity_import_test {

using Bytes = std::vector<std::uint8_t>;
using io::affinity::Box;
using io::affinity::Builder;
using io::affinity::Spread;

// Node n of spread s becomes a pixel layer named "s.n tx ty" (the placement's
// translation); node 1 of every spread gives no layer; every node records the warning
// "node approximated" (kept once).
class FakeModel : public io::affinity::Model {
 public:
  // Tests fill these fields directly, then place_with sees them through the overrides below. 144
  // is also the resolution PlacesSpreads expects on the document, so the two values change
  // together.
  std::vector<Spread> spreads_;
  double resolution_ = 144;
  std::vector<std::string> not_imported_;

  const std::vector<Spread>& spreads() const override { return spreads_; }
  double resolution() const override { return resolution_; }
  const std::vector<std::string>& not_imported() const override { return not_imported_; }
  std::optional<Layer> layer(Builder& b, std::size_t spread, std::size_t node, const Affine& placement,
                             int level) const override {
    // The level is 1 both for nodes placed straight in the document and for nodes placed inside an
    // artboard's group, so wrapping a spread in an artboard must not raise it.
    EXPECT_EQ(level, 1);
    // Recorded before the early return, so a node that gives no layer still warns. Since the text
    // is the same for all nodes, the expected lists also show that repeated warnings are merged
    // into one.
    b.warn("node approximated");
    if (node == 1) return std::nullopt;
    char name[64];
    std::snprintf(name, sizeof name, "%zu.%zu %g %g", spread, node, placement.m[4] + 0.0, placement.m[5] + 0.0);  // -0 printed as 0
    // The layer gets a name and a format but no pixels. NothingDrawnFallsBackToThePreview depends
    // on that: such layers count as drawing nothing.
    return Layer::raster(name, b.format);
  }
  // Moves the box by the placement's translation and grows it outward to whole pixels: low corners
  // round down, high corners round up. A right edge at 10.5 moved by -5 gives 5.5 and becomes 6.
  // The other terms of the matrix are ignored, so this holds for placements that just translate,
  // which is what the tests produce.
  Rect bbox(const Builder&, const Affine& p, const Box& box) const override {
    return Rect{static_cast<std::int32_t>(std::floor(box.x0 + p.m[4])),
                static_cast<std::int32_t>(std::floor(box.y0 + p.m[5])),
                static_cast<std::int32_t>(std::ceil(box.x1 + p.m[4])),
                static_cast<std::int32_t>(std::ceil(box.y1 + p.m[5]))};
  }
};

// Stands in for the real reader and ignores the bytes it is given; what read and preview return
// depends on the fields alone. A test can therefore make reading and the preview succeed or fail
// independently and cover the paths through place_with.
class FakeReader : public io::affinity::Reader {
 public:
  std::optional<FakeModel> model;  // none: reading fails with "bad header"
  // The default has to be a failure. The fake's layers are empty, and with a readable preview
  // place_with may open that instead of the placed document, which would hide the layout the
  // placement tests look at.
  std::expected<io::affinity::Preview, std::string> preview_result = std::unexpected(std::string("no embedded preview"));
  // Records the arguments of the last read so PlacesSpreads can check them; mutable because read
  // is const.
  mutable std::uint64_t limit = 0, total = 0;

  std::expected<std::unique_ptr<io::affinity::Model>, std::string> read(std::span<const std::uint8_t>,
                                                                        std::uint64_t l, std::uint64_t t) const override {
    limit = l;
    total = t;
    if (!model) return std::unexpected(std::string("bad header"));
    // Hands out a copy owned by the caller, so the test keeps its model and can change it or read
    // it again between calls to place_with.
    return std::make_unique<FakeModel>(*model);
  }
  std::expected<io::affinity::Preview, std::string> preview(std::span<const std::uint8_t>) const override {
    return preview_result;
  }
};

// Builds a spread with the given bounds and small pages 10 apart, each 5.5 wide and 6 high,
// starting 1 below the spread's top. The pages do not fill the bounds on purpose: a result taken
// from the first page differs from one taken from the spread. For spread(5, 3, 105, 83) the page
// is (5, 4) to (10.5, 10). With pages = 0 the list stays empty.
Spread spread(double x0, double y0, double x1, double y1, std::size_t pages = 1, std::size_t nodes = 0,
              bool transparent = false) {
  Spread s{{x0, y0, x1, y1}, {}, nodes, transparent};
  for (std::size_t p = 0; p < pages; ++p)
    s.pages.push_back({x0 + 10.0 * p, y0 + 1, x0 + 10.0 * p + 5.5, y0 + 7});
  return s;
}

// Lists one level and does not descend into groups; the children of an artboard are checked by
// passing its own list.
std::vector<std::string> names(const LayerList& layers) {
  std::vector<std::string> out;
  for (const Layer& l : layers) out.push_back(l.name);
  return out;
}

// The fake reader never looks at these, but FrontDoorUsesTheInstalledReader also gives them to the
// reader that is in place by default and expects its "truncated data" error, so changing them can
// change that message.
const Bytes kBytes = {0x00, 0xFF, 0x4B, 0x41, 1, 2, 3};

// Checks the choice between two layouts. A single spread with at most one page puts its layers
// straight into the document, shifted so that its corner lands at 0, 0; several spreads, or one
// with facing pages, become one "Page n" group per spread.
TEST(AfFileImport, PlacesSpreads) {
  struct Case {
    const char* what;
    std::vector<Spread> spreads;
    std::uint32_t width, height;
    std::vector<std::string> layers;  // bottom to top
    std::vector<std::string> warnings;
  };
  const std::string approx = "Affinity: node approximated.";
  const std::string facing = "Affinity: facing pages import as one artboard per spread.";
  // Spreads stand in a row with 64 pixels between them, and the tallest sets the height. Widths
  // 100, 200 and 50 give 100 + 64 + 200 + 64 + 50 = 478, and two of 60 give 184. In the first case
  // the corner at (10, 20) gives the translation -10 -20, and node 1 leaves a gap between 0.0 and
  // 0.2.
  const Case cases[] = {
      {"one page: layers in the document over a white background",
       {spread(10, 20, 110, 100, 1, 3)}, 100, 80, {"Background", "0.0 -10 -20", "0.2 -10 -20"}, {approx}},
      {"transparent background: no Background", {spread(0, 0, 50, 40, 1, 1, true)}, 50, 40, {"0.0 0 0"}, {approx}},
      {"no pages counts as one", {spread(0, 0, 50, 40, 0, 1)}, 50, 40, {"Background", "0.0 0 0"}, {approx}},
      {"facing pages: one artboard", {spread(0, 0, 60, 30, 2, 1)}, 60, 30, {"Page 1"}, {approx, facing}},
      {"three spreads side by side",
       {spread(5, 3, 105, 83), spread(0, 0, 200, 120), spread(-50, 0, 0, 90)}, 478, 120,
       {"Page 1", "Page 2", "Page 3"}, {}},
      {"facing pages warned once", {spread(0, 0, 60, 30, 2), spread(0, 0, 60, 30, 2)}, 184, 30,
       {"Page 1", "Page 2"}, {facing}},
      {"a spread 0.4 wide counts as 1", {spread(0, 0, 0.4, 2.5, 1, 0, true)}, 1, 3, {}, {}},
      {"a width that is no number counts as 1",
       {spread(0, 0, std::numeric_limits<double>::quiet_NaN(), 2, 1, 0, true)}, 1, 2, {}, {}},
      {"no spreads: a 1 x 1 canvas without layers", {}, 1, 1, {}, {}},
  };
  for (const Case& c : cases) {
    // A new reader per case, so the recorded limits come from this call and not from an earlier
    // one.
    FakeReader reader;
    reader.model.emplace();
    reader.model->spreads_ = c.spreads;
    auto r = io::affinity::place_with(reader, "art.afdesign", kBytes);
    ASSERT_TRUE(r) << c.what << ": " << r.error().message();
    // 2^28 and 2^30, the two limits place_with hands to read; the fake just stores them.
    EXPECT_EQ(reader.limit, 268435456u);
    EXPECT_EQ(reader.total, 1073741824u);
    EXPECT_EQ(r->document.name, "art.afdesign");
    EXPECT_EQ(r->document.width, c.width) << c.what;
    EXPECT_EQ(r->document.height, c.height) << c.what;
    EXPECT_EQ(r->document.mode, ColorMode::Rgb);
    EXPECT_EQ(r->document.depth, SampleType::U8);
    EXPECT_EQ(r->document.resolution, 144.0f);
    EXPECT_EQ(names(r->document.layers), c.layers) << c.what;
    EXPECT_EQ(r->warnings, c.warnings) << c.what;
    EXPECT_TRUE(r->import_only);
    EXPECT_FALSE(r->preview_only);
  }
}

TEST(AfFileImport, ArtboardsAndBackgroundLayer) {
  FakeReader reader;
  reader.model.emplace();
  // Covers the three page counts in one document: one page, facing pages and none. Widths 100, 200
  // and 50 put the left edges at 0, 100 + 64 = 164 and 164 + 200 + 64 = 428.
  reader.model->spreads_ = {spread(5, 3, 105, 83, 1, 3), spread(0, 0, 200, 120, 2, 1), spread(-50, 0, 0, 90, 0, 1)};
  reader.model->not_imported_ = {"live filters", "text on a path"};
  auto r = io::affinity::place_with(reader, "a.afpub", kBytes);
  ASSERT_TRUE(r);
  const auto& layers = r->document.layers;
  ASSERT_EQ(layers.size(), 3u);
  // Each spread's top-left corner lands at x = 0, 164 and 428; the artboard rectangle is
  // the first page's (the spread's bounds without pages).
  const Rect rects[] = {{0, 1, 6, 7}, {164, 1, 170, 7}, {428, 0, 478, 90}};
  // The translation is the new left edge minus the old one, not the new edge itself: 0 - 5 = -5
  // for the first spread and 428 - (-50) = 478 for the third.
  const std::vector<std::vector<std::string>> children = {
      {"0.0 -5 -3", "0.2 -5 -3"}, {"1.0 164 0"}, {"2.0 478 0"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Layer& g = layers[i];
    EXPECT_EQ(g.name, "Page " + std::to_string(i + 1));
    EXPECT_TRUE(g.visible);
    EXPECT_EQ(g.opacity, 1.0f);
    EXPECT_EQ(g.fill_opacity, 1.0f);
    EXPECT_EQ(g.blend, BlendMode::Normal);
    EXPECT_EQ(g.locks, Locks{});
    EXPECT_FALSE(g.mask);
    const auto* group = g.content.get_if<LayerContent::Group>();
    ASSERT_TRUE(group);
    ASSERT_TRUE(group->artboard);
    EXPECT_EQ(group->artboard->rect, rects[i]) << i;
    EXPECT_EQ(group->artboard->background, comps::ArtboardBackground{comps::ArtboardBackground::White{}});
    EXPECT_EQ(group->artboard->preset, "");
    EXPECT_EQ(names(group->children), children[i]) << i;
  }
  // The order is fixed: the model's not_imported entries first, then what the nodes reported, then
  // the note on facing pages.
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"Affinity: not imported or approximated: live filters.",
                                                   "Affinity: not imported or approximated: text on a path.",
                                                   "Affinity: node approximated.",
                                                   "Affinity: facing pages import as one artboard per spread."}));
  // The groups need ids of their own. This check must stay above the next assignment to r, because
  // layers refers into r, which then holds a single layer.
  EXPECT_NE(layers[0].id, layers[1].id);

  // The background of a single opaque page: opaque white everywhere, no tiles stored,
  // only the transparency lock.
  reader.model->spreads_ = {spread(0, 0, 300, 200, 1, 0)};
  r = io::affinity::place_with(reader, "a.afphoto", kBytes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->document.layers.size(), 1u);
  const Layer& bg = r->document.layers[0];
  EXPECT_EQ(bg.name, "Background");
  EXPECT_EQ(bg.locks, (Locks{true, false, false, false, false}));
  const auto* surface = bg.content.get_if<LayerContent::Raster>();
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  EXPECT_EQ(surface->default_pixel(), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_TRUE(surface->tiles.empty());
}

TEST(AfFileImport, CanvasLimit) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<Spread> spreads;
    bool ok;
  };
  // The limit is inclusive and applies to either side, with the gaps counted in: 2 x 149968.25 +
  // 64 = 300000.5 is already too wide. An infinite size is refused, unlike a width that is not a
  // number, which PlacesSpreads shows is taken as 1.
  const Case cases[] = {
      {{spread(0, 0, 300000, 10, 1, 0, true)}, true},
      {{spread(0, 0, 300000.5, 10, 1, 0, true)}, false},
      {{spread(0, 0, 149968, 10, 0), spread(0, 0, 149968, 10, 0)}, true},  // 2 x 149968 + 64
      {{spread(0, 0, 149968.25, 10, 0), spread(0, 0, 149968.25, 10, 0)}, false},
      {{spread(0, 0, 10, 300000, 1, 0, true)}, true},
      {{spread(0, 0, 10, 300001, 1, 0, true)}, false},
      {{spread(0, 0, inf, 10, 1, 0, true)}, false},
      {{spread(0, 0, 10, inf, 1, 0, true)}, false},
      {{spread(-inf, 0, inf, 10, 1, 0, true)}, false},
  };
  for (const Case& c : cases) {
    FakeReader reader;
    reader.model.emplace();
    reader.model->spreads_ = c.spreads;
    auto r = io::affinity::place_with(reader, "big.af", kBytes);
    // The message prints the first spread, so a case needs at least one.
    EXPECT_EQ(r.has_value(), c.ok) << c.spreads[0].bounds.x1 << " " << c.spreads[0].bounds.y1;
    if (!r) {
      EXPECT_EQ(r.error().message(), "unsupported: the Affinity document is larger than 300 000 pixels on a side");
    }
  }
}

// A PNG of one flat grey, built from three bytes per pixel. The width is widened to size_t before
// multiplying so that the byte count is not computed in 32 bits.
Bytes png_of(std::uint32_t w, std::uint32_t h) {
  const auto img = *codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8,
                                            Bytes(std::size_t{w} * h * 3, 90));
  return *codecs::encode(img, codecs::Format::Png, {});
}

TEST(AfFileImport, FallsBackToThePreview) {
  // No model is set, so read fails with "bad header", the reason that reappears in the warning and
  // in the first error below.
  FakeReader reader;
  reader.preview_result = io::affinity::Preview{png_of(256, 192), 256, 192};
  auto r = io::affinity::place_with(reader, "p.afdesign", kBytes);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->import_only);
  EXPECT_TRUE(r->preview_only);
  EXPECT_EQ(r->document.width, 256u);
  EXPECT_EQ(r->document.height, 192u);
  ASSERT_EQ(r->document.layers.size(), 1u);
  EXPECT_EQ(r->document.layers[0].name, "Affinity preview");
  EXPECT_EQ(r->document.layers[0].locks, Locks{});
  ASSERT_FALSE(r->warnings.empty());
  EXPECT_EQ(r->warnings[0],
            "The native Affinity document could not be read (bad header). Opened only its embedded 256\u00D7192 PNG "
            "preview, which may be smaller than the document: no layers, vectors, text or pages. Save a new copy; "
            "the Affinity source cannot be saved back. Export PSD or PNG from Affinity for full-resolution artwork.");

  struct Case {
    std::expected<io::affinity::Preview, std::string> preview;
    std::string message;
  };
  // Three ways for the preview to fail after the read has failed: there is none, its bytes are no
  // known image, or it is too wide. In the first, the message carries both reasons.
  const Case cases[] = {
      {std::unexpected(std::string("no embedded preview")),
       "unsupported: bad header; its embedded preview can't be read either (no embedded preview)"},
      {io::affinity::Preview{Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 2, 2}, "codec: unrecognized image format"},
      // Wider than the preview limit of 4,096 pixels.
      {io::affinity::Preview{png_of(4097, 1), 4097, 1}, ""},
  };
  for (const Case& c : cases) {
    reader.preview_result = c.preview;
    auto bad = io::affinity::place_with(reader, "p.afdesign", kBytes);
    ASSERT_FALSE(bad) << c.message;
    // An empty message marks the case that is checked by the kind of error instead of its text.
    if (!c.message.empty()) {
      EXPECT_EQ(bad.error().message(), c.message);
    } else {
      EXPECT_EQ(bad.error().kind, io::IoError::Kind::Codec);
      EXPECT_EQ(std::get<codecs::CodecError>(bad.error().payload).kind, codecs::CodecError::Kind::Limit);
    }
  }
}

// A document read whole whose layers draw nothing opens as its readable preview, the
// reader's warnings after the one that says why; without a readable preview it opens as
// read.
TEST(AfFileImport, NothingDrawnFallsBackToThePreview) {
  FakeReader reader;
  reader.model = FakeModel{};
  // Nodes 0 and 2 give empty layers and node 1 gives none. The spread is transparent, so no white
  // Background is added that could count as content.
  reader.model->spreads_ = {spread(0, 0, 100, 50, 1, 3, true)};
  reader.model->not_imported_ = {"adjustment layers (2\u00D7)"};
  reader.preview_result = io::affinity::Preview{png_of(64, 32), 64, 32};
  const auto r = io::affinity::place_with(reader, "p.afdesign", kBytes);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->preview_only);
  ASSERT_EQ(r->document.layers.size(), 1u);
  EXPECT_EQ(r->document.layers[0].name, "Affinity preview");
  ASSERT_EQ(r->warnings.size(), 3u) << ::testing::PrintToString(r->warnings);
  EXPECT_EQ(r->warnings[0],
            "Nothing in the native Affinity document could be drawn (its layers hold no content this reader can draw). "
            "Opened only its embedded 64\u00D732 PNG preview, which may be smaller than the document: no layers, vectors, "
            "text or pages. Save a new copy; the Affinity source cannot be saved back. Export PSD or PNG from Affinity for "
            "full-resolution artwork.");
  EXPECT_EQ(r->warnings[1], "Affinity: not imported or approximated: adjustment layers (2\u00D7).");
  EXPECT_EQ(r->warnings[2], "Affinity: node approximated.");
  // The model is unchanged, so this second call differs just in the preview. The empty layers of
  // nodes 0 and 2 are then kept, and a missing preview is no error because the document itself was
  // read.
  reader.preview_result = std::unexpected(std::string("no embedded preview"));
  const auto as_read = io::affinity::place_with(reader, "p.afdesign", kBytes);
  ASSERT_TRUE(as_read) << as_read.error().message();
  EXPECT_FALSE(as_read->preview_only);
  EXPECT_EQ(as_read->document.layers.size(), 2u);
}

TEST(AfFileImport, FrontDoorUsesTheInstalledReader) {
  // Goes through io::import, not place_with, so the reader comes from the slot and the file is
  // recognized on the way.
  const auto open = [] { return io::import("x.afphoto", kBytes, io::ImportOptions{100, io::interrupt::never()}); };
  auto built = open();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(),
            "unsupported: damaged Affinity file: truncated data; its embedded preview can't be read either (damaged "
            "Affinity file: truncated data)");
  FakeReader reader;
  reader.model.emplace();
  reader.model->spreads_ = {spread(0, 0, 30, 20, 1, 1, true)};
  // The lambda limits with_reader to this one import: open has to run while it exists, and the
  // result is complete before it is destroyed.
  auto r = [&] {
    const io::affinity::ReaderScope with_reader(&reader);
    return open();
  }();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(names(r->document.layers), std::vector<std::string>{"0.0 0 0"});
}

// A document whose groups nest 128 deep opens cut to the depth the compositor renders and
// the PSD writer saves, with a warning; its render, its PSD and the PSD's reopening succeed.
TEST(AfFileImport, GroupsNestedDeeperThanDocumentsTakeAreCutAtOpen) {
  const auto bytes =
      testing::read_file_bytes<Bytes>(std::string(BREVANTO_IO_TEST_DATA) + "/affinity_groups_nested_128.afphoto");
  ASSERT_FALSE(bytes.empty());
  auto r = io::import("deep.afphoto", bytes, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The two bounds pin the cut from both sides: no deeper than the limit, yet at most one level
  // short of it, so dropping far more groups than needed also fails.
  EXPECT_LE(r->document.max_group_depth(), kMaxGroupDepth);
  EXPECT_GE(r->document.max_group_depth(), kMaxGroupDepth - 1);
  EXPECT_NE(std::find(r->warnings.begin(), r->warnings.end(),
                      "Affinity: layers nested deeper than 100 groups (the most a document renders and saves) were "
                      "left out."),
            r->warnings.end());
  // flatten takes a shared document, so it gets a copy and r->document stays available for the
  // export and the depth comparison below.
  const auto doc = std::make_shared<const Document>(r->document);
  const auto flat = flatten(doc);
  ASSERT_TRUE(flat.has_value()) << flat.error().message();
  const auto psd = io::export_(r->document, "deep.psd", {});
  ASSERT_TRUE(psd.has_value()) << psd.error().message();
  const auto back = io::import("deep.psd", psd->bytes, io::ImportOptions{100, io::interrupt::never()});
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // Equal depth after the round trip shows that the PSD writer and reader lost no further nesting
  // level.
  EXPECT_EQ(back->document.max_group_depth(), r->document.max_group_depth());
  for (const std::string& w : back->warnings) EXPECT_EQ(w.find("merged image"), std::string::npos) << w;
}

}  // namespace affinity_import_test
}  // namespace brevanto
