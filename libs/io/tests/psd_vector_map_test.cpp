// Vector masks and path records, stroke and live-shape blocks and shape-layer block lists:
// the edge cases as tables, with record streams laid out byte by byte in the test from the
// format's published layout (26-byte records, 8.24 fixed point, vertical first).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/vector_map.hpp"
#include "psd/descriptor.hpp"

namespace brevanto {
namespace psd_vector_map_test {

namespace vm = io::vector_map;
using psd::Bytes;
using psd::Descriptor;
using psd::Value;

void be16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void be32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
// A length record: count, operation, the constant 1, 18 zeros.
void length_record(Bytes& b, bool closed, std::uint16_t count, std::int16_t op) {
  be16(b, closed ? 0 : 3);
  be16(b, count);
  be16(b, static_cast<std::uint16_t>(op));
  be16(b, 1);
  b.insert(b.end(), 18, 0);
}
// A knot record with all three points at (x, y) as raw 8.24 values.
void knot_record(Bytes& b, std::uint16_t selector, std::int32_t x, std::int32_t y) {
  be16(b, selector);
  for (int i = 0; i < 3; ++i) be32(b, static_cast<std::uint32_t>(y)), be32(b, static_cast<std::uint32_t>(x));
}
void fill_records(Bytes& b, bool initial) {
  be16(b, 6);
  b.insert(b.end(), 24, 0);
  be16(b, 8);
  be16(b, initial ? 1 : 0);
  b.insert(b.end(), 22, 0);
}
Bytes vmsk_header(std::uint32_t flags) {
  Bytes b;
  be32(b, 3);
  be32(b, flags);
  return b;
}
constexpr std::int32_t kHalf = 1 << 23;  // 0.5 in 8.24

Knot knot(double x, double y, bool smooth = false) { return Knot{{x, y}, {x, y}, {x, y}, smooth}; }
Subpath square(PathOp op, double at = 10) {
  return Subpath{true, {knot(at, at), knot(at + 20, at), knot(at + 20, at + 20), knot(at, at + 20)}, op};
}

TEST(PsdVectorMasks, ReadingBlocks) {
  // A first Subtract subpath with flag bit 0 clear: inverted, Combine first, later
  // Combine and Subtract swapped, others unchanged.
  Bytes b = vmsk_header(0);
  fill_records(b, false);
  const std::int16_t ops[] = {2, 1, 2, 3, 0, -1};
  for (const std::int16_t op : ops) {
    length_record(b, true, 1, op);
    knot_record(b, 2, kHalf, kHalf);
  }
  const auto read = vm::path_from_vmsk(b, 100, 50);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->first.inverted);
  std::vector<PathOp> got;
  for (const Subpath& s : read->first.subpaths) got.push_back(s.op);
  EXPECT_EQ(got, (std::vector<PathOp>{PathOp::Combine, PathOp::Subtract, PathOp::Combine, PathOp::Intersect,
                                      PathOp::Exclude, PathOp::Join}));
  EXPECT_EQ(read->first.subpaths[0].knots[0].anchor, (Point{50, 25}));

  struct Case {
    const char* what;
    Bytes bytes;
    bool readable;
    std::size_t subpaths;
  };
  Bytes b33 = vmsk_header(0);
  b33.insert(b33.end(), 25, 0);
  Bytes stray = vmsk_header(0);
  knot_record(stray, 1, 0, 0);
  knot_record(stray, 1, kHalf, 0);
  Bytes three = vmsk_header(0);
  length_record(three, true, 2, 1);
  for (int i = 0; i < 3; ++i) knot_record(three, 1, i * kHalf / 2, 0);
  const std::vector<Case> cases = {
      {"7 bytes refused", Bytes(7, 0), false, 0},
      {"33 bytes: no records", b33, true, 0},
      {"over 4,000,000 records refused", Bytes(vm::kMaxVmskBytes + 1, 0), false, 0},
      {"stray knots form a Join subpath", stray, true, 1},
      {"three knots after a count of two stay together", three, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = vm::path_from_vmsk(c.bytes, 100, 100);
    ASSERT_EQ(r.has_value(), c.readable);
    if (r) {
      EXPECT_EQ(r->first.subpaths.size(), c.subpaths);
    }
  }
  EXPECT_EQ(vm::path_from_vmsk(stray, 100, 100)->first.subpaths[0].op, PathOp::Join);
  EXPECT_EQ(vm::path_from_vmsk(three, 100, 100)->first.subpaths[0].knots.size(), 3u);
  EXPECT_EQ(vm::path_from_vmsk(Bytes(vm::kMaxVmskBytes, 0), 1, 1).has_value(), true);
  EXPECT_FALSE(vm::path_from_resource(Bytes(vm::kMaxPathResourceBytes, 0), 1, 1).has_value());
}

TEST(PsdVectorMasks, FixedPoint) {
  struct Case {
    const char* what;
    double x;  // pixels on a 1 px wide canvas: the fraction itself
    std::int32_t stored;
  };
  const std::vector<Case> cases = {
      {"half", 0.5, kHalf},
      {"a half unit rounds away from zero", 1.5 / 16777216.0, 2},
      {"a negative half unit too", -1.5 / 16777216.0, -2},
      {"128 saturates", 128.0, 2147483647},
      {"far below saturates", -1e9, -2147483647 - 1},
      {"NaN is 0", std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Path p;
    p.subpaths.push_back(Subpath{false, {knot(c.x, 0)}, PathOp::Combine});
    const Bytes b = vm::path_resource_bytes(p, 1, 1);
    ASSERT_EQ(b.size(), 4u * 26u);
    // Third record (the knot), anchor horizontal at data offset 12.
    const std::size_t at = 3 * 26 + 2 + 12;
    const std::int32_t v = static_cast<std::int32_t>((std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
                                                     (std::uint32_t{b[at + 2]} << 8) | b[at + 3]);
    EXPECT_EQ(v, c.stored);
  }
  // Width 0 writes as if 1 and reads every x back as 0.
  Path p;
  p.subpaths.push_back(Subpath{true, {knot(0.25, 4)}, PathOp::Combine});
  const auto back = vm::path_from_resource(vm::path_resource_bytes(p, 0, 8), 0, 8);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->subpaths[0].knots[0].anchor, (Point{0, 4}));
  // 128.0 or more reads back as 2147483647 / 16777216 of the canvas.
  Path big;
  big.subpaths.push_back(Subpath{true, {knot(300, 0)}, PathOp::Combine});
  EXPECT_EQ(vm::path_from_resource(vm::path_resource_bytes(big, 2, 2), 2, 2)->subpaths[0].knots[0].anchor.x,
            2147483647.0 / 16777216.0 * 2);
}

TEST(PsdVectorMasks, WritingAndMatching) {
  // An empty, non-inverted mask: flag bit 0 clear, initial fill 1; reads back the same.
  VectorMask empty;
  const Bytes e = vm::vector_mask_bytes(empty, 100, 100);
  EXPECT_EQ(e, [] {
    Bytes b = vmsk_header(0);
    fill_records(b, true);
    return b;
  }());
  EXPECT_TRUE(vm::vector_mask_block_matches(e, empty, 100, 100));
  // A non-inverted path whose first subpath is Subtract is written as Combine, bit 0 clear.
  Path p;
  p.subpaths = {square(PathOp::Subtract), square(PathOp::Intersect, 40)};
  const Bytes w = vm::vmsk_bytes(p, 0, 100, 100);
  EXPECT_EQ(w[7], 0);
  EXPECT_EQ(w[8 + 2 * 26 + 5], 1);  // the first length record's operation: Combine
  // Inverted with subpaths: flag bit 0 set, initial fill 0.
  p.inverted = true;
  const Bytes inv = vm::vmsk_bytes(p, 6, 100, 100);
  EXPECT_EQ(inv[7], 7);
  EXPECT_EQ(inv[8 + 26 + 3], 0);

  VectorMask m;
  m.path.subpaths = {square(PathOp::Combine), square(PathOp::Exclude, 40)};
  m.path.subpaths[0].knots[1].smooth = true;
  m.path.subpaths[0].knots[1].out_ctrl = {37.5, 12.25};
  const Bytes kept = vm::vector_mask_bytes(m, 128, 64);
  EXPECT_TRUE(vm::vector_mask_block_matches(kept, m, 128, 64));
  const auto read = vm::path_from_vmsk(kept, 128, 64);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, m.path);
  struct Edit {
    const char* what;
    void (*edit)(VectorMask&);
  };
  const Edit edits[] = {
      {"a knot moved a little", [](VectorMask& v) { v.path.subpaths[0].knots[2].anchor.x += 1.0 / 128.0; }},
      {"linked toggled", [](VectorMask& v) { v.linked = !v.linked; }},
      {"enabled toggled", [](VectorMask& v) { v.enabled = !v.enabled; }},
      {"even-odd", [](VectorMask& v) { v.path.fill_rule = FillRule::EvenOdd; }},
      {"inverted", [](VectorMask& v) { v.path.inverted = true; }},
      {"an op changed", [](VectorMask& v) { v.path.subpaths[1].op = PathOp::Subtract; }},
  };
  for (const Edit& e : edits) {
    VectorMask changed = m;
    e.edit(changed);
    EXPECT_FALSE(vm::vector_mask_block_matches(kept, changed, 128, 64)) << e.what;
  }
  EXPECT_FALSE(vm::vector_mask_block_matches(Bytes(5, 0), m, 128, 64));
}

Bytes vstk_of(Descriptor d) { return psd::VersionedDescriptor{16, std::move(d)}.to_bytes(); }

TEST(PsdStrokeBlocks, Reading) {
  const auto stroke = [](Descriptor d, float res = 72) { return vm::parse_vstk(vstk_of(std::move(d)), res); };
  // Only "strokeEnabled": every default.
  const auto bare = stroke(Descriptor::create("strokeStyle").with("strokeEnabled", Value::boolean(true)));
  ASSERT_TRUE(bare && bare->first);
  ShapeStroke want;
  want.width = 1.0f;
  EXPECT_EQ(*bare->first, want);
  EXPECT_TRUE(bare->second);
  struct Case {
    const char* what;
    Value width;
    float res;
    float want;
  };
  const std::vector<Case> widths = {
      {"points at 144 ppi", Value::unit_float("#Pnt", 2), 144, 4},
      {"millimetres at 254 ppi", Value::unit_float("#Mlm", 2), 254, 20},
      {"pixels whatever the resolution", Value::unit_float("#Pxl", 2), 300, 2},
      {"a long", Value::integer(5), 300, 5},
      {"text", Value::text_nul("5"), 300, 1},
  };
  for (const Case& c : widths) {
    const auto s = stroke(Descriptor::create("strokeStyle").with("strokeEnabled", Value::boolean(true)).with("strokeStyleLineWidth", c.width),
                          c.res);
    ASSERT_TRUE(s && s->first) << c.what;
    EXPECT_FLOAT_EQ(s->first->width, c.want) << c.what;
  }
  // Not enabled, not a bool, or missing: no stroke; fill-enabled read regardless.
  EXPECT_EQ(stroke(Descriptor::create("strokeStyle").with("strokeEnabled", Value::integer(1)).with("fillEnabled", Value::boolean(false))),
            (std::pair{std::optional<ShapeStroke>{}, false}));
  EXPECT_EQ(stroke(Descriptor::create("strokeStyle")), (std::pair{std::optional<ShapeStroke>{}, true}));
  EXPECT_FALSE(vm::parse_vstk(Bytes{0, 0, 0, 16}, 72));
  // Enumerations as four-character codes never match; paint by class or by items.
  const auto s = stroke(Descriptor::create("strokeStyle")
                            .with("strokeEnabled", Value::boolean(true))
                            .with("strokeStyleLineCapType", Value::enumerated("strokeStyleLineCapType", "Rnd "))
                            .with("strokeStyleLineJoinType", Value::enumerated("strokeStyleLineJoinType", "strokeStyleBevelJoin"))
                            .with("strokeStyleLineAlignment", Value::enumerated("x", "strokeStyleAlignOutside"))
                            .with("strokeStyleLineDashSet", Value::list({Value::dbl(2), Value::text_nul("x"), Value::integer(1)}))
                            .with("strokeStyleOpacity", Value::unit_float("#Prc", 50))
                            .with("strokeStyleContent",
                                  Value::obj(Descriptor::create("Xxxx").with(
                                      "Clr ", Value::obj(io::blocks::color_to_desc(Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}))))));
  ASSERT_TRUE(s && s->first);
  EXPECT_EQ(s->first->cap, LineCap::Butt);
  EXPECT_EQ(s->first->join, LineJoin::Bevel);
  EXPECT_EQ(s->first->align, StrokeAlign::Outside);
  EXPECT_EQ(s->first->dashes, (std::vector<float>{2, 1}));
  EXPECT_EQ(s->first->opacity, 0.5f);
  EXPECT_EQ(s->first->paint, (Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}}));
}

TEST(PsdStrokeBlocks, RoundTrip) {
  ShapeStroke s;
  s.width = 4.5f;
  s.opacity = 0.75f;
  s.align = StrokeAlign::Inside;
  s.cap = LineCap::Square;
  s.join = LineJoin::Round;
  s.miter_limit = 8;
  s.dashes = {2, 1.5f};
  s.dash_offset = 0.5f;
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Rgb, {0, 0, 1, 0}, 1}}};
  g.angle = 45;
  for (const Fill& paint : {Fill{Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0}, 1}}}, Fill{g},
                            Fill{Fill::Pattern{"Dots", 1.0f, "p1", 0.0f, true, {0, 0}}}}) {
    s.paint = paint;
    const auto back = vm::parse_vstk(vm::vstk_bytes(s, false, 300), 300);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->first, s);
    EXPECT_FALSE(back->second);
  }
  // No stroke: sixteen items, width 3.
  const auto d = psd::VersionedDescriptor::parse_prefix(vm::vstk_bytes(std::nullopt, true, 72));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first.descriptor.items.size(), 16u);
  EXPECT_EQ(d->first.descriptor.get("strokeStyleLineWidth")->as<Value::UnitFloat>()->v, 3.0);
  EXPECT_TRUE(d->first.descriptor.class_id.is("strokeStyle"));
  EXPECT_EQ(d->first.descriptor.class_id.form, psd::Id::Form::String);
}

Bytes vogk_of(Descriptor inner) {
  Bytes b;
  be32(b, 1);
  psd::put(b, vstk_of(Descriptor::create("null").with("keyDescriptorList", Value::list({Value::obj(std::move(inner))}))));
  return b;
}

TEST(PsdLiveShapeBlocks, ReadingAndWriting) {
  const std::vector<LiveShape> shapes = {
      LiveShape{LiveShape::Rect{{10, 20, 30, 40}, {}}},
      LiveShape{LiveShape::Rect{{10, 20, 30, 40}, {1, 2, 3, 4}}},
      LiveShape{LiveShape::Ellipse{{5, 6, 7, 8}}},
      LiveShape{LiveShape::Line{{10, 50}, {30, 20}, 2.5}},
  };
  for (const LiveShape& s : shapes) {
    const auto b = vm::vogk_bytes(s, 72);
    ASSERT_TRUE(b);
    EXPECT_EQ(vm::live_from_vogk(*b), s);
  }
  EXPECT_FALSE(vm::vogk_bytes(LiveShape{LiveShape::Polygon{{0, 0, 10, 10}, 5, 0.5}}, 72));
  // A rounded rectangle whose radii are all 0 is type 1 without radii.
  const Bytes plain_bytes = *vm::vogk_bytes(shapes[0], 72);
  const auto plain = psd::VersionedDescriptor::parse_prefix(std::span(plain_bytes).subspan(4));
  const Descriptor& inner = *plain->first.descriptor.get("keyDescriptorList")->as<Value::List>()->values[0].object();
  EXPECT_EQ(inner.get("keyOriginType")->as<Value::Integer>()->v, 1);
  EXPECT_EQ(inner.get("keyOriginRRectRadii"), nullptr);
  // The line's box: top 20, left 10, bottom 50, right 30.
  const Bytes line_bytes = *vm::vogk_bytes(shapes[3], 72);
  const auto line = psd::VersionedDescriptor::parse_prefix(std::span(line_bytes).subspan(4));
  const Descriptor& li = *line->first.descriptor.get("keyDescriptorList")->as<Value::List>()->values[0].object();
  const Descriptor* box = li.get("keyOriginShapeBBox")->object();
  EXPECT_EQ(box->get("Top ")->as<Value::UnitFloat>()->v, 20);
  EXPECT_EQ(box->get("Left")->as<Value::UnitFloat>()->v, 10);
  EXPECT_EQ(box->get("Btom")->as<Value::UnitFloat>()->v, 50);
  EXPECT_EQ(box->get("Rght")->as<Value::UnitFloat>()->v, 30);

  const auto rect_inner = [] {
    return Descriptor::create("null")
        .with("keyOriginType", Value::integer(1))
        .with("keyOriginShapeBBox", Value::obj(Descriptor::create("unitRect")
                                                   .with("Top ", Value::dbl(1))
                                                   .with("Left", Value::integer(2))
                                                   .with("Btom", Value::unit_float("#Pnt", 5))
                                                   .with("Rght", Value::dbl(8))));
  };
  Bytes two;
  be32(two, 1);
  psd::put(two, vstk_of(Descriptor::create("null").with("keyDescriptorList",
                                                        Value::list({Value::obj(rect_inner()), Value::obj(rect_inner())}))));
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<LiveShape> want;
  };
  const std::vector<Case> cases = {
      {"plain rectangle, units ignored", vogk_of(rect_inner()), LiveShape{LiveShape::Rect{{2, 1, 6, 4}, {}}}},
      {"two descriptors", two, std::nullopt},
      {"transformed", vogk_of(rect_inner().with("Trnf", Value::obj(Descriptor::create("Trnf").with("xx", Value::dbl(2))))),
       std::nullopt},
      {"identity transform within 1e-9",
       vogk_of(rect_inner().with("Trnf", Value::obj(Descriptor::create("Trnf").with("xx", Value::dbl(1 + 1e-10)).with("tx", Value::text_nul("x"))))),
       LiveShape{LiveShape::Rect{{2, 1, 6, 4}, {}}}},
      {"invalidated", vogk_of(rect_inner().with("keyShapeInvalidated", Value::boolean(true))), std::nullopt},
      {"unknown type", vogk_of(Descriptor::create("null").with("keyOriginType", Value::integer(3))), std::nullopt},
      {"type not a long", vogk_of(Descriptor::create("null").with("keyOriginType", Value::dbl(1))), std::nullopt},
      {"three bytes", Bytes{0, 0, 1}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vm::live_from_vogk(c.bytes), c.want) << c.what;
}

std::vector<psd::TaggedBlock> list_of(std::initializer_list<std::pair<const char*, Bytes>> blocks) {
  std::vector<psd::TaggedBlock> out;
  for (const auto& [k, d] : blocks) out.push_back(psd::TaggedBlock{psd::code("8BIM"), {std::uint8_t(k[0]), std::uint8_t(k[1]), std::uint8_t(k[2]), std::uint8_t(k[3])}, d, std::nullopt});
  return out;
}
std::vector<std::string> keys_of(const std::vector<psd::TaggedBlock>& l) {
  std::vector<std::string> out;
  for (const auto& b : l) out.emplace_back(b.key.begin(), b.key.end());
  return out;
}

ShapeLayer made_shape() {
  ShapeLayer s;
  s.path.subpaths = {square(PathOp::Combine)};
  s.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0, 0.5f, 1, 0}, 1}}};
  s.stroke = ShapeStroke{};
  s.live = LiveShape{LiveShape::Rect{{10, 10, 20, 20}, {}}};
  return s;
}

TEST(PsdShapeBlocks, MadeHereAndReadBack) {
  const ShapeLayer s = made_shape();
  auto blocks = list_of({{"lsct", {1, 2}}});
  vm::shape_blocks(s, blocks, 64, 64, 72);
  EXPECT_EQ(keys_of(blocks), (std::vector<std::string>{"lsct", "vmsk", "vstk", "vogk"}));
  // Read back (with the fill from a "vscg" of the same fill).
  blocks.push_back(list_of({{"vscg", vm::vscg_bytes(*s.fill)}})[0]);
  ShapeLayer back;
  const auto lookup = [&](std::string_view key) -> std::optional<std::span<const std::uint8_t>> {
    for (const auto& b : blocks)
      if (std::string_view(reinterpret_cast<const char*>(b.key.data()), 4) == key) return std::span<const std::uint8_t>(b.data);
    return std::nullopt;
  };
  vm::shape_from_blocks(back, lookup, 64, 64, 72);
  EXPECT_EQ(back.path, s.path);
  EXPECT_EQ(back.fill, s.fill);
  EXPECT_EQ(back.stroke, s.stroke);
  EXPECT_EQ(back.live, s.live);
  // Unedited: every block stays byte for byte, the "vscg" and a retained "vsms" included.
  auto again = blocks;
  vm::shape_blocks(back, again, 64, 64, 72);
  EXPECT_EQ(again.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(again[i].data, blocks[i].data) << i;
  // Turned into a polygon: the "vogk" goes.
  ShapeLayer poly = back;
  poly.live = LiveShape{LiveShape::Polygon{{0, 0, 10, 10}, 6, 0}};
  auto p = blocks;
  vm::shape_blocks(poly, p, 64, 64, 72);
  EXPECT_EQ(keys_of(p), (std::vector<std::string>{"lsct", "vmsk", "vstk", "vscg"}));
  // The live shape dropped: a decodable "vogk" goes too; an unreadable one stays.
  ShapeLayer no_live = back;
  no_live.live.reset();
  auto q = list_of({{"vogk", Bytes{0, 0, 0, 1, 9}}});
  vm::shape_blocks(no_live, q, 64, 64, 72);
  EXPECT_EQ(keys_of(q).front(), "vogk");
  // A changed fill rewrites the "vscg" in place.
  ShapeLayer recolored = back;
  recolored.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}};
  auto r = blocks;
  vm::shape_blocks(recolored, r, 64, 64, 72);
  EXPECT_EQ(keys_of(r), keys_of(blocks));
  EXPECT_EQ(vm::fill_from_vscg(r.back().data), recolored.fill);
  EXPECT_EQ(r[1].data, blocks[1].data);  // the outline still matches
}

TEST(PsdShapeBlocks, RetainedOutlineKeysAndFills) {
  ShapeLayer s = made_shape();
  s.stroke.reset();
  s.live.reset();
  // A retained "vsms" keeps its key when its outline is rewritten.
  auto l = list_of({{"vsms", vm::vmsk_bytes(Path{}, 0, 64, 64)}});
  vm::shape_blocks(s, l, 64, 64, 72);
  EXPECT_EQ(keys_of(l), (std::vector<std::string>{"vsms"}));
  EXPECT_EQ(vm::path_from_vmsk(l[0].data, 64, 64)->first, s.path);
  // The shape's own kept vector block is preferred when it still matches.
  Bytes own = vm::vmsk_bytes(s.path, 0, 64, 64);
  own[3] = 2;  // another version word: the same outline in other bytes
  s.psd_raw = make_shared_bytes(Bytes(own));
  auto m = list_of({});
  vm::shape_blocks(s, m, 64, 64, 72);
  EXPECT_EQ(m[0].data, own);
  // Neither fill nor stroke and no fill block: a black "vscg" and a "vstk" with both
  // flags false; read back it has neither.
  ShapeLayer bare;
  bare.path = s.path;
  auto b = list_of({});
  vm::shape_blocks(bare, b, 64, 64, 72);
  EXPECT_EQ(keys_of(b), (std::vector<std::string>{"vmsk", "vscg", "vstk"}));
  const auto stroke = vm::parse_vstk(b[2].data, 72);
  ASSERT_TRUE(stroke);
  EXPECT_EQ(*stroke, (std::pair{std::optional<ShapeStroke>{}, false}));
  ShapeLayer back;
  back.fill = vm::fill_from_vscg(b[1].data);
  back.stroke = stroke->first;
  if (!stroke->second) back.fill.reset();
  EXPECT_FALSE(back.fill);
  EXPECT_FALSE(back.stroke);
  EXPECT_TRUE(vm::has_fill_block(b));
  EXPECT_FALSE(vm::fill_from_vscg(Bytes{'S', 'o', 'C', 'o'}));
}

// The records read straight from their bytes give the path that the record list and its
// subpaths give (PathData::parse, path_from_records), on streams of every selector in
// random order: length records whose counts run short or long, knots before any length
// record and of the other kind than their subpath, several fill records, unknown
// selectors, a tail shorter than a record, at several canvas sizes.
TEST(PsdVectorMasks, RecordBytesReadAsTheRecordListReads) {
  std::mt19937 rng(26);
  const auto random_record = [&](Bytes& b) {
    const std::uint16_t sel = static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 11)(rng));
    be16(b, sel);
    for (int i = 0; i < 24; ++i) {
      // Small counts and operations in length records, any bytes elsewhere.
      const bool small = (sel == 0 || sel == 3) && i < 2;
      b.push_back(small && i == 0 ? 0 : static_cast<std::uint8_t>(rng() % (small ? 6 : 256)));
    }
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Bytes b;
    const int records = std::uniform_int_distribution<int>(0, 40)(rng);
    for (int i = 0; i < records; ++i) random_record(b);
    b.insert(b.end(), static_cast<std::size_t>(rng() % 30), 0x5A);
    const std::uint32_t w = round % 3 == 0 ? 1 : 100 + rng() % 5000, h = round % 5 == 0 ? 0 : 1 + rng() % 3000;
    const Path want = vm::path_from_records(psd::PathData::parse(b), w, h);
    EXPECT_EQ(vm::path_from_record_bytes(b, w, h), want);
  }
  // A shape layer's outline as this program writes it, read back both ways.
  Path p;
  p.subpaths = {square(PathOp::Combine), square(PathOp::Subtract, 40), Subpath{false, {knot(1, 2, true), knot(3, 4)}, PathOp::Intersect}};
  const psd::PathData written = vm::path_to_records(p, 300, 200);
  Bytes bytes;
  for (const psd::PathRecord& r : written.records) {
    be16(bytes, r.selector);
    bytes.insert(bytes.end(), r.data.begin(), r.data.end());
  }
  EXPECT_EQ(vm::path_from_record_bytes(bytes, 300, 200), vm::path_from_records(written, 300, 200));
}

}  // namespace psd_vector_map_test
}  // namespace brevanto
