// Fill layers, shape layers, vector masks and paths through PSD files: crafted records
// open as the layer kind their blocks make them, saved documents reopen with those kinds
// live, unedited blocks and resources are written back byte for byte, and blocks that no
// longer describe a layer are not written for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "io/export.hpp"
#include "io/import.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/vector_map.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/tests/psd_fixture.hpp"

namespace brevanto {
namespace psd_fill_shape_test {

namespace fx = psd_fixture;
namespace vm = io::vector_map;
using fx::Bytes;
using psd::Descriptor;
using psd::Value;

// Bytes for the importer are built in memory: vector masks by hand, fills and strokes as
// descriptors, and whole files through psd_fixture. They go through open and are checked as a
// Document. Documents go through save, and the result is checked as raw records with psd::PsdFile,
// as a reopened Document, or both, so that a matching mistake in reader and writer cannot hide.
// kSide is both the canvas side that file_of writes and the scale square_vmsk divides by, so the
// two have to agree.
constexpr std::uint32_t kSide = 16;

// Imports from memory under a fixed .psd name with default options. The result is returned
// unchecked, so each caller asserts has_value before using it.
std::expected<io::ImportResult, io::IoError> open(const Bytes& b) { return io::import("t.psd", b, io::ImportOptions{}); }
// Exports with default options. A failed export is recorded with EXPECT, which does not stop the
// calling test, and gives empty bytes; the caller's own check on the parsed result then ends it.
// The warnings pointer is written only after a successful export.
Bytes save(const Document& doc, std::vector<std::string>* warnings = nullptr, std::string_view name = "x.psd") {
  auto r = io::export_(doc, name, {});
  EXPECT_TRUE(r.has_value());
  if (!r) return {};
  if (warnings) *warnings = r->warnings;
  return std::move(r->bytes);
}

// The two-byte and four-byte writers append to the end of the buffer, so the order of the calls in
// a builder is the layout of the block.
void be16(Bytes& b, std::uint16_t v) { fx::put(b, v, 2); }
void be32(Bytes& b, std::uint32_t v) { fx::put(b, v, 4); }
// A "vmsk" payload laid out by hand: version 3, flags, the two fill-rule records, one
// closed subpath of four corner knots of the square (x0, y0)-(x1, y1) in canvas pixels.
Bytes square_vmsk(std::uint32_t flags, double x0, double y0, double x1, double y1) {
  // Each path record is 26 bytes: a two-byte selector and 24 bytes of data. With the 8-byte header
  // and seven records (two fill rules, one subpath header, four knots) the payload is 8 + 7 * 26 =
  // 190 bytes.
  Bytes b;
  be32(b, 3);
  be32(b, flags);
  be16(b, 6);
  b.insert(b.end(), 24, 0);
  be16(b, 8);
  b.insert(b.end(), 24, 0);
  // The subpath header: selector 0 for a closed subpath, then the count of the knots that follow.
  // The count has to match the four knots written by the loop below. Four two-byte values and 18
  // zeros fill the 26 bytes.
  be16(b, 0);
  be16(b, 4);
  be16(b, 1);
  be16(b, 1);
  b.insert(b.end(), 18, 0);
  // Coordinates are fractions of the canvas in fixed point with 24 fraction bits. On the 16-pixel
  // canvas, 4 px is 4 / 16 * 16777216 = 4194304, and 12 px is 12582912. Both are exact, so the
  // tests can compare points with ==. The step through a signed integer keeps a negative
  // coordinate well defined.
  const auto fixed = [](double px) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(px / kSide * 16777216.0)); };
  for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
    // Selector 2 is a knot of a closed subpath whose handles are not linked. The same point is
    // written three times, as incoming handle, anchor and outgoing handle, which makes a corner.
    // Each point is stored y first, then x.
    be16(b, 2);
    for (int i = 0; i < 3; ++i) be32(b, fixed(y)), be32(b, fixed(x));
  }
  return b;
}
// Fill and stroke blocks are a descriptor behind a four-byte version, 16. The "bad fill" layers
// below start with the same version and then break off.
Bytes versioned(Descriptor d) { return psd::VersionedDescriptor{16, std::move(d)}.to_bytes(); }
// Channels here run from 0 to 255, while Color in the document model runs from 0 to 1: rgb(0, 255,
// 0) is expected back as {0, 1, 0}.
Value rgb(double r, double g, double b) {
  return Value::obj(Descriptor::create("RGBC").with("Rd  ", Value::dbl(r)).with("Grn ", Value::dbl(g)).with("Bl  ", Value::dbl(b)));
}
Bytes soco(double r, double g, double b) { return versioned(Descriptor::create("null").with("Clr ", rgb(r, g, b))); }
// The pattern is only named; its pixels are nowhere in the file, so the stored layer pixels are
// the one picture of it.
Bytes ptfl() {
  return versioned(Descriptor::create("null")
                       .with("Scl ", Value::unit_float("#Prc", 100))
                       .with("Ptrn", Value::obj(Descriptor::create("Ptrn").with("Nm  ", Value::text_nul("Dots")))));
}
Bytes gdfl() {
  // Stop locations run from 0 to 4096, so the two stops below sit at the very start and the very
  // end of the gradient.
  const auto stop = [](Value c, std::int32_t loc) {
    return Value::obj(Descriptor::create("Clrt").with("Clr ", std::move(c)).with("Lctn", Value::integer(loc)).with("Mdpn", Value::integer(50)));
  };
  return versioned(Descriptor::create("null")
                       .with("Angl", Value::unit_float("#Ang", 0))
                       .with("Type", Value::enumerated("GrdT", "Lnr "))
                       .with("Grad", Value::obj(Descriptor::create("Grdn").with(
                                         "Clrs", Value::list({stop(rgb(255, 0, 0), 0), stop(rgb(0, 0, 255), 4096)})))));
}
// The stroke and fill switches are independent of any fill block in the same layer: vstk(true,
// false) describes an outline with nothing inside.
Bytes vstk(bool stroke, bool fill) {
  return versioned(Descriptor::create("strokeStyle")
                       .with("strokeEnabled", Value::boolean(stroke))
                       .with("fillEnabled", Value::boolean(fill))
                       .with("strokeStyleLineWidth", Value::unit_float("#Pxl", 2)));
}
// A 4x4 layer at (2, 2) with solid planes.
fx::Layer pixel_layer(std::string name, std::vector<std::pair<std::string, Bytes>> blocks) {
  // The edges 2 and 6 give 4 by 4 pixels, so each plane is 16 bytes. Channel -1 is alpha. Red
  // alone is 200 instead of 255, which lets a test tell these stored pixels from a fresh render of
  // the fill.
  fx::Layer l = fx::layer(std::move(name), 2, 2, 6, 6);
  for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back({id, Bytes(16, id == 0 ? 200 : 255), 0});
  l.blocks = std::move(blocks);
  return l;
}
fx::File file_of(std::vector<fx::Layer> layers) {
  fx::File f;
  f.width = f.height = kSide;
  f.channels = 3;
  // The merged image has to match the header: 16 * 16 pixels in 3 channels is 768 bytes. A test
  // that changes the size has to replace it as well.
  f.merged = Bytes(kSide * kSide * 3, 0);
  f.layers = std::move(layers);
  return f;
}

TEST(PsdFillShapeImport, LayerKindsOfCraftedRecords) {
  // The same blocks as "solid shape" below; only the mask parameters differ, so the feather alone
  // decides between Shape and Fill.
  fx::Layer feathered = pixel_layer("feathered", {{"SoCo", soco(0, 255, 0)}, {"vmsk", square_vmsk(0, 4, 4, 12, 12)}});
  feathered.mask = fx::Mask{0, 0, 0, 0, 255, 16};
  // The parameter byte 8 announces one value, the feather, which follows as the eight bytes of the
  // double 2.0. The mask's own rectangle is empty, so it brings no pixels.
  feathered.mask->parameters = {8};
  fx::put(feathered.mask->parameters, std::bit_cast<std::uint64_t>(2.0), 8);
  const std::vector<fx::Layer> layers = {
      pixel_layer("solid shape", {{"SoCo", soco(0, 255, 0)}, {"vmsk", square_vmsk(0, 4, 4, 12, 12)}}),
      feathered,
      pixel_layer("pattern", {{"PtFl", ptfl()}, {"vmsk", square_vmsk(0, 4, 4, 12, 12)}}),
      pixel_layer("stroke only", {{"vmsk", square_vmsk(0, 4, 4, 12, 12)}, {"vstk", vstk(true, false)}}),
      pixel_layer("bad fill", {{"SoCo", Bytes{0, 0, 0, 16, 1, 2}}}),
      pixel_layer("bad fill, vector", {{"SoCo", Bytes{0, 0, 0, 16, 1, 2}}, {"vmsk", square_vmsk(0, 4, 4, 12, 12)}}),
      pixel_layer("gradient", {{"GdFl", gdfl()}}),
      pixel_layer("masked pixels", {{"vmsk", square_vmsk(2 | 4, 0, 0, 8, 8)}}),
      pixel_layer("vscg alone", {{"vscg", vm::vscg_bytes(Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}})}}),
  };
  auto r = open(fx::write(file_of(layers)));
  ASSERT_TRUE(r.has_value());
  // Exactly one warning: an unreadable fill with no vector mask loses its kind and falls back to
  // pixels. The same broken block beside a vector mask gives none, because that layer can still
  // open as a shape, though without a fill.
  EXPECT_EQ(r->warnings, (std::vector<std::string>{"layer \"bad fill\": unreadable SoCo fill; imported as pixels"}));
  const auto& L = r->document.layers;
  ASSERT_EQ(L.size(), layers.size());
  using K = LayerContent::Kind;
  // In the order of layers above. A plain vector mask with a solid fill or a stroke makes a shape;
  // a feathered mask or a pattern keeps the layer a fill; a vector mask with no fill or stroke
  // block leaves pixels; "vscg" makes a shape even with no mask. The size check above keeps the
  // loop within this table.
  const K kinds[] = {K::Shape, K::Fill, K::Fill, K::Shape, K::Raster, K::Shape, K::Fill, K::Raster, K::Shape};
  for (std::size_t i = 0; i < L.size(); ++i) EXPECT_EQ(L[i].content.kind(), kinds[i]) << L[i].name;
  const Fill green{Fill::Solid{Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}};
  // The shape's outline is the vector mask; its fill the "SoCo"; no vector mask of its own.
  const auto& s0 = *L[0].content.get_if<LayerContent::Shape>();
  EXPECT_EQ(s0.fill, green);
  // ASSERT rather than EXPECT, because the next line indexes into the list. Knot 2 is the third
  // corner square_vmsk writes, (x1, y1), so it shows that x and y were read in the right order and
  // scale.
  ASSERT_EQ(s0.path.subpaths.size(), 1u);
  EXPECT_EQ(s0.path.subpaths[0].knots[2].anchor, (Point{12, 12}));
  EXPECT_FALSE(L[0].vector_mask);
  ASSERT_TRUE(s0.cache);
  // A feathered vector mask keeps the fill layer, with its mask and no fill cache.
  ASSERT_TRUE(L[1].vector_mask);
  EXPECT_EQ(L[1].vector_mask->feather, 2.0f);
  EXPECT_FALSE(L[1].fill_cache);
  // A pattern fill keeps the stored pixels as its cache.
  ASSERT_TRUE(L[2].fill_cache);
  // The cache remembers which fill it pictures. It has to equal the layer's fill, or the cache
  // would count as a picture of something else.
  EXPECT_EQ(L[2].fill_cache->fill, *L[2].content.get_if<LayerContent::Fill>());
  std::array<float, 4> px{};
  // (3, 3) is a canvas position and lies inside the stored 4 by 4 pixels at (2, 2). Red 200 shows
  // that the pixels came from the file and were not rendered anew.
  L[2].fill_cache->surface.read_pixel(3, 3, px);
  EXPECT_EQ(px, (std::array<float, 4>{200.0f / 255.0f, 1, 1, 1}));
  // A stroke without a fill.
  const auto& s3 = *L[3].content.get_if<LayerContent::Shape>();
  EXPECT_FALSE(s3.fill);
  ASSERT_TRUE(s3.stroke);
  EXPECT_EQ(s3.stroke->width, 2.0f);
  // The unreadable "SoCo" leaves the shape with no fill at all, not with a default colour.
  EXPECT_FALSE(L[5].content.get_if<LayerContent::Shape>()->fill);
  ASSERT_TRUE(L[6].fill_cache);
  // Pixels with a vector mask: flags bit 1 not linked, bit 2 disabled.
  ASSERT_TRUE(L[7].vector_mask);
  EXPECT_FALSE(L[7].vector_mask->linked);
  EXPECT_FALSE(L[7].vector_mask->enabled);
  EXPECT_EQ(L[8].content.get_if<LayerContent::Shape>()->fill, (Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}}));
}

// A shape whose record holds no pixels over a 300000-pixel canvas: its render would need
// far more than memory holds, so it opens without one and says so.
TEST(PsdFillShapeImport, AShapeTooLargeToRenderOpensWithoutPixels) {
  fx::File f = file_of({fx::layer("huge", 0, 0, 0, 0)});
  // A side of 300000 pixels is the limit of the large format; the plain one stops at 30000. The
  // merged pixels made for 16 by 16 no longer fit and are dropped.
  f.psb = true;
  f.width = f.height = 300000;
  f.merged.clear();
  f.merged_method = 1;
  Bytes inverted;  // no subpaths, flag bit 0 set: a shape covering the whole canvas
  be32(inverted, 3);
  be32(inverted, 1);
  f.layers[0].blocks = {{"vmsk", inverted}, {"vscg", vm::vscg_bytes(Fill{Fill::Solid{Color{}}})}};
  Bytes bytes = fx::write(f);
  // With run-length coding the merged image starts with a byte count for each row of each channel,
  // four bytes wide in this format: 3 * 300000 * 4 = 3600000 zero bytes. They are appended after
  // fx::write because the merged image is the last section of the file.
  bytes.resize(bytes.size() + std::size_t{3} * 300000 * 4, 0);  // the merged image's row table: empty rows
  auto r = open(bytes);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_NE(std::ranges::find(r->warnings, "layer \"huge\": its shape could not be rendered at import (requested size overflowed)"),
            r->warnings.end());
  const auto* s = r->document.layers.at(0).content.get_if<LayerContent::Shape>();
  ASSERT_NE(s, nullptr);
  // The shape itself has to survive, inverted flag included; only its cache is missing.
  EXPECT_TRUE(s->path.inverted);
  EXPECT_FALSE(s->cache);
}

TEST(PsdFillShapeImport, PathsAndTheClippingPath) {
  Path tri;
  // Knot takes anchor, incoming handle, outgoing handle. These coordinates divided by 16 are exact
  // in 24 fraction bits (2.25 px is 2359296), so the path can be compared with == after the round
  // trip.
  tri.subpaths.push_back(Subpath{false, {Knot{{1, 2}, {0.5, 2}, {1.5, 2.25}, true}, Knot{{8, 8}, {8, 8}, {8, 8}, false}}, PathOp::Combine});
  fx::File f = file_of({pixel_layer("p", {})});
  // A length byte, 4, and the name "Edge", then four bytes the test checks only as part of the
  // whole. The resource is nine bytes long, so it also shows that an odd length comes back without
  // padding.
  Bytes clip{4, 'E', 'd', 'g', 'e', 0, 2, 0, 0};
  // Saved paths have ids from 2000 upward, 1025 is the work path and 2999 names the clipping path.
  // The empty path at 2001 has to come through as well.
  f.resources = {{2000, vm::path_resource_bytes(tri, kSide, kSide)}, {1025, vm::path_resource_bytes(tri, kSide, kSide)},
                 {2001, vm::path_resource_bytes(Path{}, kSide, kSide)}, {2999, clip}};
  f.resource_names = {"Outline", "", "Empty"};
  auto r = open(fx::write(f));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->warnings, std::vector<std::string>{});
  const Document& d = r->document;
  // Two, not three: the work path goes to work_path and is not listed among the saved paths.
  ASSERT_EQ(d.paths.size(), 2u);
  EXPECT_EQ(d.paths[0].name, "Outline");
  EXPECT_EQ(d.paths[0].path, tri);
  EXPECT_EQ(d.paths[1].name, "Empty");
  EXPECT_EQ(d.work_path, tri);
  ASSERT_TRUE(d.clipping_path);
  EXPECT_EQ(d.clipping_path->name, "Edge");
  // Read paths are not retained; the clipping path resource is.
  std::vector<std::uint16_t> kept;
  for (const auto& res : d.metadata.psd_resources) kept.push_back(res.id);
  EXPECT_EQ(kept, (std::vector<std::uint16_t>{2999}));
  // Saved unedited: the saved paths and the clipping path byte for byte.
  auto saved = psd::PsdFile::from_bytes(save(d));
  ASSERT_TRUE(saved.has_value());
  // Returns the first match or end(), so the loop below asserts before it dereferences. It looks
  // by id because the order of the resources is not part of the check.
  const auto find = [&](std::uint16_t id) {
    return std::find_if(saved->resources.begin(), saved->resources.end(), [&](const auto& x) { return x.id == id; });
  };
  for (const auto& [id, bytes] : f.resources) {
    ASSERT_NE(find(id), saved->resources.end()) << id;
    EXPECT_EQ(find(id)->data, bytes) << id;
  }
  // The clipping path is held twice after import, as clipping_path and as a kept resource. The
  // save has to write it once.
  EXPECT_EQ(std::count_if(saved->resources.begin(), saved->resources.end(), [](const auto& x) { return x.id == 2999; }), 1);
  EXPECT_EQ(find(2000)->name, (Bytes{'O', 'u', 't', 'l', 'i', 'n', 'e'}));
}

// Builds four layers, bottom to top: background, "Solid", "Gradient" and "Shape". The export test
// relies on these positions, both in the Document and in the file's records. Every coordinate
// survives the fixed-point form on a 16-pixel canvas, so paths can be compared exactly.
Document made_document() {
  Document doc = Document::with_background("d", kSide, kSide, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  doc.layers.push_back(Layer::create("Solid", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}}))));
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  g.angle = 30;
  g.style = effects::GradientStyle::Radial;
  doc.layers.push_back(Layer::create("Gradient", LayerContent(Fill(g))));
  // The vector mask goes on the background, a pixel layer, because on a solid or gradient fill it
  // would turn the layer into a shape when reopened.
  doc.layers.front().vector_mask = Shared<VectorMask>(VectorMask{});
  doc.layers.front().vector_mask->path.subpaths.push_back(
      Subpath{true, {Knot{{2, 2}, {2, 2}, {2, 2}, false}, Knot{{14, 2}, {14, 2}, {14, 2}, false}, Knot{{8, 14}, {8, 14}, {8, 14}, false}},
              PathOp::Combine});
  ShapeLayer shape;
  shape.path.subpaths.push_back(Subpath{
      true, {Knot{{4, 4}, {4, 4}, {4, 4}, false}, Knot{{12, 4}, {12, 4}, {12, 4}, false}, Knot{{12, 12}, {12, 12}, {12, 12}, false},
             Knot{{4, 12}, {4, 12}, {4, 12}, false}},
      PathOp::Combine});
  shape.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}};
  shape.stroke = ShapeStroke{};
  shape.stroke->width = 2;
  // The live rectangle starts at (4, 4) and is 8 by 8, the same square as the knots from 4 to 12.
  shape.live = LiveShape{LiveShape::Rect{{4, 4, 8, 8}, {}}};
  doc.layers.push_back(Layer::create("Shape", LayerContent(shape)));
  Path a;
  a.subpaths.push_back(Subpath{false, {Knot{{1.5, 2.25}, {1, 2}, {2, 3}, true}, Knot{{9, 9}, {9, 9}, {9, 9}, false}}, PathOp::Combine});
  // The second path is the first moved by one pixel each way, so a save that mixes up the two is
  // noticed. The clipping path below refers to "First" by name.
  doc.paths = {NamedPath{"First", a, {}}, NamedPath{"Second", a.transform(Affine::translate(1, 1)), {}}};
  doc.work_path = a;
  doc.clipping_path = ClippingPath{"First", 0.5f};
  return doc;
}

TEST(PsdFillShapeExport, SavedLayersReopenLive) {
  const Document doc = made_document();
  std::vector<std::string> warnings;
  const Bytes bytes = save(doc, &warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  auto r = open(bytes);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->warnings, std::vector<std::string>{});
  const Document& d = r->document;
  ASSERT_EQ(d.layers.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) ASSERT_EQ(d.layers[i].content.kind(), doc.layers[i].content.kind()) << i;
  EXPECT_EQ(*d.layers[1].content.get_if<LayerContent::Fill>(), *doc.layers[1].content.get_if<LayerContent::Fill>());
  EXPECT_EQ(*d.layers[2].content.get_if<LayerContent::Fill>(), *doc.layers[2].content.get_if<LayerContent::Fill>());
  ASSERT_TRUE(d.layers[0].vector_mask);
  EXPECT_EQ(*d.layers[0].vector_mask, *doc.layers[0].vector_mask);
  const auto* s = d.layers[3].content.get_if<LayerContent::Shape>();
  ASSERT_NE(s, nullptr);
  const auto& want = *doc.layers[3].content.get_if<LayerContent::Shape>();
  EXPECT_EQ(s->path, want.path);
  EXPECT_EQ(s->fill, want.fill);
  EXPECT_EQ(s->stroke, want.stroke);
  EXPECT_EQ(s->live, want.live);
  ASSERT_EQ(d.paths.size(), 2u);
  EXPECT_EQ(d.paths[0].name, "First");
  EXPECT_EQ(d.paths[1].path, doc.paths[1].path);
  EXPECT_EQ(d.work_path, doc.work_path);
  EXPECT_EQ(d.clipping_path->name, "First");
  // A solid or gradient fill with a plain vector mask is a shape in PSD: it reopens as one,
  // its outline the mask.
  Document masked = doc;
  // A copy is changed so that doc stays as the reference for the comparisons that follow.
  masked.layers[2].vector_mask = masked.layers[0].vector_mask;
  auto m = open(save(masked));
  ASSERT_TRUE(m.has_value());
  const auto* ms = m->document.layers[2].content.get_if<LayerContent::Shape>();
  ASSERT_NE(ms, nullptr);
  EXPECT_EQ(ms->fill, Fill{*doc.layers[2].content.get_if<LayerContent::Fill>()});
  EXPECT_EQ(ms->path, masked.layers[0].vector_mask->path);
  // Each fill and shape record holds the render of its layer: the solid's colour.
  auto f = psd::PsdFile::from_bytes(bytes);
  ASSERT_TRUE(f.has_value());
  // Records follow the order of the layers, so record 1 is "Solid". An unmasked fill covers the
  // whole canvas, hence the full rectangle.
  const psd::LayerRecord& solid = f->layer_info->records[1];
  EXPECT_EQ(solid.rect, (psd::Rect{0, 0, static_cast<std::int32_t>(kSide), static_cast<std::int32_t>(kSide)}));
  const auto red = solid.decode_channel(0, 8, false);
  ASSERT_TRUE(red.has_value());
  // 0.2 * 255 = 51.
  EXPECT_EQ((*red)[0], 51);
  // Saving the reopened document writes the same layer blocks again.
  auto again = psd::PsdFile::from_bytes(save(d));
  ASSERT_TRUE(again.has_value());
  for (std::size_t i = 0; i < f->layer_info->records.size(); ++i)
    for (const auto& b : f->layer_info->records[i].blocks) {
      const auto* other = again->layer_info->records[i].block(b.key);
      ASSERT_NE(other, nullptr) << i;
      // The layer id has to be present, but its value may change from one save to the next; the
      // data of all other blocks has to be identical.
      if (b.key != psd::code("lyid")) {
        EXPECT_EQ(other->data, b.data) << i << " " << std::string(b.key.begin(), b.key.end());
      }
    }
}

// What was opened from a file is written back with its blocks: unedited, byte for byte;
// an edited fill replaces its block; a layer that is no longer a fill or a shape carries
// none of their blocks.
TEST(PsdFillShapeExport, KeptBlocksFollowTheLayers) {
  // "masked" is the counterpart to the shape: with no fill or stroke block it opens as pixels with
  // a vector mask, which is then removed below.
  const Bytes masked = square_vmsk(0, 0, 0, 8, 8);
  const std::vector<fx::Layer> layers = {
      pixel_layer("shape", {{"SoCo", soco(0, 255, 0)}, {"vsms", square_vmsk(0, 4, 4, 12, 12)}, {"vstk", vstk(true, true)}}),
      pixel_layer("masked", {{"vmsk", masked}}),
      pixel_layer("fill", {{"SoCo", soco(255, 0, 0)}}),
  };
  auto r = open(fx::write(file_of(layers)));
  ASSERT_TRUE(r.has_value());
  Document d = r->document;
  auto f = psd::PsdFile::from_bytes(save(d));
  ASSERT_TRUE(f.has_value());
  const auto& recs = f->layer_info->records;
  // The record writer pads an odd block with one zero byte.
  const auto kept = [](const psd::TaggedBlock* b, Bytes want) {
    if (want.size() % 2) want.push_back(0);
    return b != nullptr && b->data == want;
  };
  EXPECT_TRUE(kept(recs[0].block(psd::code("vsms")), layers[0].blocks[1].second));
  EXPECT_TRUE(kept(recs[0].block(psd::code("vstk")), layers[0].blocks[2].second));
  EXPECT_TRUE(kept(recs[0].block(psd::code("SoCo")), layers[0].blocks[0].second));
  // The outline came in under "vsms" and goes out under that key. A "vmsk" beside it would give
  // the layer two outlines.
  EXPECT_EQ(recs[0].block(psd::code("vmsk")), nullptr);
  EXPECT_TRUE(kept(recs[1].block(psd::code("vmsk")), masked));
  EXPECT_TRUE(kept(recs[2].block(psd::code("SoCo")), layers[2].blocks[0].second));

  // The fill recoloured, the shape rasterized, the vector mask removed.
  Fill blue{Fill::Solid{Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  d.layers[2].content = LayerContent(blue);
  // The new content is built from the shape's surface before the assignment replaces the shape
  // that owns it.
  d.layers[0].content = LayerContent(*d.layers[0].surface());
  d.layers[1].vector_mask = {};
  auto g = psd::PsdFile::from_bytes(save(d));
  ASSERT_TRUE(g.has_value());
  const auto& out = g->layer_info->records;
  // "vscg" and "vogk" were not in the source file; they are listed so that the writer does not add
  // them to a pixel layer either.
  for (const psd::Code key : {psd::code("SoCo"), psd::code("vsms"), psd::code("vstk"), psd::code("vscg"), psd::code("vogk")})
    EXPECT_EQ(out[0].block(key), nullptr) << std::string(key.begin(), key.end());
  EXPECT_EQ(out[1].block(psd::code("vmsk")), nullptr);
  const psd::TaggedBlock* fill = out[2].block(psd::code("SoCo"));
  ASSERT_NE(fill, nullptr);
  // A newly written fill block is padded to a multiple of four bytes, unlike the kept ones above,
  // and parse_fill has to accept the padding.
  EXPECT_EQ(fill->data.size() % 4, 0u);
  EXPECT_EQ(io::blocks::parse_fill("SoCo", fill->data), blue);
  auto back = open(save(d));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->document.layers[0].content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(back->document.layers[2].content.kind(), LayerContent::Kind::Fill);
}

TEST(PsdFillShapeExport, AtMost998SavedPaths) {
  // The last count that fits and the first that does not.
  for (const std::size_t count : {998u, 999u}) {
    Document doc = Document::with_background("d", 4, 4, ColorMode::Rgb, SampleType::U8, Color{});
    Path p;
    p.subpaths.push_back(Subpath{true, {Knot{{1, 1}, {1, 1}, {1, 1}, false}}, PathOp::Combine});
    for (std::size_t i = 0; i < count; ++i) doc.paths.push_back(NamedPath{"p" + std::to_string(i), p, {}});
    std::vector<std::string> warnings;
    auto f = psd::PsdFile::from_bytes(save(doc, &warnings));
    ASSERT_TRUE(f.has_value());
    std::vector<std::uint16_t> ids;
    // The filter takes in 2998 as well, so a 999th path written there would be counted and fail
    // the size check. 998 paths from 2000 on end at 2000 + 998 - 1 = 2997.
    for (const auto& res : f->resources)
      if (res.id >= 2000 && res.id <= 2998) ids.push_back(res.id);
    ASSERT_EQ(ids.size(), 998u);
    EXPECT_EQ(ids.front(), 2000);
    EXPECT_EQ(ids.back(), 2997);
    EXPECT_EQ(warnings, count == 998 ? std::vector<std::string>{}
                                     : std::vector<std::string>{"only 998 saved paths fit in PSD; the rest were dropped"});
  }
}

}  // namespace psd_fill_shape_test
}  // namespace brevanto
