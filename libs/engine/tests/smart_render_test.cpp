/*
 * Checks how a smart object's contents become pixels: keys, decoding, placement, smart filters,
 * stack modes and the session commands that drive them. Expected values come from outside tools
 * (b3sum, numpy, ImageMagick, rsvg-convert) or from the same result spelled out slowly in the
 * test. Most tests build a small contents document, encode it, embed it in a smart object and
 * render that through the helpers at the top. The renderer's caches and counters are shared by the
 * tests, so the caching test purges the stages first and compares counter differences. The session
 * tests run commands through dispatch and look at the active document, its history and its read
 * permissions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "algo/stack/stack.hpp"
#include "algo/transform/warp.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/filter/apply_step.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/editing/smart_place.hpp"
#include "engine/jobs/linked_reads.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include "base/testing/outside_tool.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

std::string hex(const smart_cmds::Hash& h) { return blake3::hex(h); }

// b3sum of a file's bytes, the independent oracle of the keys.
std::optional<std::string> b3sum(const fs::path& p) {
  if (!fs::exists("/usr/bin/b3sum")) return std::nullopt;
  const auto r = testing::run_tool({"/usr/bin/b3sum", "--no-names", p.string()});
  if (r.status != 0 || r.out.size() < 64) return std::nullopt;
  return r.out.substr(0, 64);
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A contents document with a gradient on one layer, in the native format.
SharedBytes gradient_contents(std::uint32_t w, std::uint32_t h, float shift = 0.0f) {
  // The contents are encoded as a whole document, so a test that embeds them goes through the same
  // decoding as a real source.
  Document c = Document::create("c", w, h, ColorMode::Rgb, SampleType::U8);
  Surface px(kRgba8);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The fmod wraps the shifted ramp back below 1. With w = 20 and shift 0.37, column 15 gives
      // 0.75 + 0.37 = 1.12 and so 0.12. Another shift gives other bytes, and with them another
      // contents hash.
      const float r = std::fmod(float(x) / float(w) + shift, 1.0f), g = float(y) / float(h);
      px.write_pixel(int(x), int(y), std::array<float, 4>{r, g, 0.5f * (r + g), 1.0f});
    }
  c.layers.push_back(Layer::create("P", LayerContent(px)));
  auto bytes = smart_cmds::encode_source(c);
  // EXPECT rather than ASSERT, because an ASSERT can't be used in a function that returns a value.
  // After a failure the caller gets empty bytes.
  EXPECT_TRUE(bytes);
  return bytes ? *bytes : make_shared_bytes({});
}

Document doc_with_smart(std::uint32_t w, std::uint32_t h, SmartObject so) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::create("S", LayerContent(std::move(so))));
  return d;
}

SmartObject embedded(SharedBytes bytes, Affine t = Affine{{1, 0, 0, 1, 0, 0}}) {
  SmartObject so;
  so.source = SmartSource(SmartEmbedded{"c.brv", std::move(bytes)});
  so.transform = t;
  return so;
}

// The object drawn is the one passed in, while the document gives the setting such as the render
// format. A test can therefore edit its smart object and render again with the document it built
// first.
Surface rendered(const Document& d, const SmartObject& so) {
  auto r = smart_cmds::render(d, so);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  // Success has two levels: the call may fail, or succeed without a surface. Both count as
  // failures here, and the empty surface returned then saves the caller from dereferencing
  // nothing.
  EXPECT_TRUE(r && *r);
  return r && *r ? **r : Surface(kRgba8);
}

TEST(SmartKeys, SourceAndSvgAndStackKeysEqualB3sum) {
  testing::TempDir dir;
  const SharedBytes bytes = gradient_contents(5, 3);
  write_bytes(dir.path / "c", *bytes);
  const auto want = b3sum(dir.path / "c");
  if (!want) BREVANTO_TOOL_MISSING() << "b3sum is not installed";
  EXPECT_EQ(hex(smart_cmds::contents_hash(bytes)), *want);
  // SVG: the bytes followed by the scale as a little-endian double.
  std::vector<std::uint8_t> svg = *bytes;
  const auto bits = std::bit_cast<std::uint64_t>(2.0625);
  // The shift by 8 * i pushes the lowest byte first, so the file has the same byte order on a
  // machine of any endianness.
  for (int i = 0; i < 8; ++i) svg.push_back(std::uint8_t(bits >> (8 * i)));
  write_bytes(dir.path / "s", svg);
  EXPECT_EQ(hex(smart_cmds::svg_hash(bytes, 2.0625)), *b3sum(dir.path / "s"));
  // The stack source: hash of the contents, "stack:", the mode's name.
  const auto h = smart_cmds::contents_hash(bytes);
  // The hash goes in as its 32 raw bytes, not as 64 hex characters, and the text follows without a
  // terminating zero.
  std::vector<std::uint8_t> stack(h.begin(), h.end());
  for (char ch : std::string("stack:median")) stack.push_back(std::uint8_t(ch));
  write_bytes(dir.path / "k", stack);
  const auto want_stack = *b3sum(dir.path / "k");
  // The renderer caches the stack source under that key.
  Document d = doc_with_smart(5, 3, embedded(bytes));
  // Run for its effect on the source cache, which the lookup at the end needs. The mode here has
  // to be the one named in the key above.
  auto img = smart_cmds::stack_image("c.brv", bytes, smart_cmds::render_format(d), mode::StackMode::Median);
  ASSERT_TRUE(img) << img.error().message();
  smart_cmds::Hash key{};
  // Two hex digits make one byte, so "a0" at position 2 * i becomes 160. The key is built from
  // b3sum's output alone, so a hit shows that the renderer hashed the same bytes in the same
  // order.
  for (int i = 0; i < 32; ++i) key[i] = std::uint8_t(std::stoi(want_stack.substr(2 * i, 2), nullptr, 16));
  EXPECT_TRUE(smart_cmds::cache_get({key, smart_cmds::render_format(d)}));
}

// A rendered buffer becomes a surface of the render format exactly as pixel-by-pixel
// conversion and writing make it, for the formats read in place and for the converted
// ones: over an unaligned rectangle of several tiles, with values out of range, and with
// whole tiles left transparent (not stored).
TEST(SmartSources, BufferToSurfaceEqualsThePixelByPixelConversion) {
  // With tiles of 256 pixels this touches columns -2 to 1 and rows 0 to 2, twelve tiles in all.
  // The six left of x = 0 stay transparent, and the outer edges cut through tiles.
  const Rect rect{-300, 100, 420, 700};
  Buffer buffer(rect);
  // A constant seed gives the same pixels on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> value(-0.25f, 1.25f);
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      // Transparent left of x = 0 (the tiles at x < 0 hold only the default pixel) and
      // in a band of rows; partly covered elsewhere.
      const bool clear = x < 0 || (y >= 300 && y < 320);
      // Colours keep their values below 0 and above 1 so that the conversion has to deal with
      // them, while alpha is held to 0..1.
      buffer.at(x, y) = clear ? Px{0, 0, 0, 0} : Px{value(rng), value(rng), value(rng), std::clamp(value(rng), 0.0f, 1.0f)};
    }
  const PixelFormat formats[] = {
      {ColorMode::Rgb, SampleType::U8, true},           {ColorMode::Rgb, SampleType::U16, true},
      {ColorMode::Rgb, SampleType::F32, true},          {ColorMode::Indexed, SampleType::U8, true},
      {ColorMode::Multichannel, SampleType::U8, true},  {ColorMode::Rgb, SampleType::U8, false},
      {ColorMode::Grayscale, SampleType::U8, true},     {ColorMode::Cmyk, SampleType::U8, true},
      {ColorMode::Lab, SampleType::U16, true},
  };
  for (std::size_t i = 0; i < std::size(formats); ++i) {
    const PixelFormat& format = formats[i];
    SCOPED_TRACE("format " + std::to_string(i));
    Surface want(format);
    for (std::int32_t y = rect.y0; y < rect.y1; ++y)
      for (std::int32_t x = rect.x0; x < rect.x1; ++x) want.write_pixel(x, y, from_rgba(format, buffer.at(x, y)));
    // Writing pixel by pixel also creates tiles for transparent pixels. Pruning drops the tiles
    // that hold nothing but the default pixel, without which the tile counts below could not
    // match.
    want.prune();
    const Surface got = smart_cmds::buffer_to_surface(buffer, format);
    // The tile count is compared on its own because a stored but fully transparent tile changes no
    // pixel and would not show in read_region.
    EXPECT_EQ(got.tiles.size(), want.tiles.size());
    EXPECT_TRUE(got == want);
    EXPECT_EQ(got.read_region(rect), want.read_region(rect));
  }
  // A buffer with an empty rectangle is a valid input and gives a surface without tiles.
  EXPECT_TRUE(smart_cmds::buffer_to_surface(Buffer(), kRgba8).tiles.empty());
}

TEST(SmartRender, SvgScaleRoundsUpToSixteenthsWithinItsRange) {
  struct Row {
    Affine t;
    double scale;
  };
  const double nan = std::nan("");
  // 2.03 * 16 = 32.48 rounds up to 33, and 33 / 16 = 2.0625. A scale of 100 is held to 64 and a
  // zero matrix to one sixteenth. With 3 on one axis and 4 on the other the larger decides. An
  // axis with NaN or infinity is passed over, so the finite one gives 1.5 and 1.
  for (const Row& r : {Row{{{2.03, 0, 0, 2.03, 5, 5}}, 2.0625}, Row{{{100, 0, 0, 100, 0, 0}}, 64.0},
                       Row{{{0, 0, 0, 0, 0, 0}}, 0.0625}, Row{{{0, 3, 4, 0, 0, 0}}, 4.0},
                       Row{{{nan, nan, 1.5, 0, 0, 0}}, 1.5}, Row{{{INFINITY, 0, 1, 0, 0, 0}}, 1.0}})
    EXPECT_EQ(smart_cmds::svg_scale(r.t), r.scale) << r.t.m[0];
}

TEST(SmartPlacement, SetPlacementSnapsAffinesAndKeepsPerspectives) {
  struct Row {
    Homography m;
    Affine transform;
    bool perspective;
  };
  const double e = 1e-10;
  // The first row differs from whole numbers by 1e-10 and snaps to them; 1.5 is no such case and
  // stays. The third is divided by its last entry, so 2, 6 and 8 over 2 become 1, 3 and 4. In the
  // last, a perspective term of 1e-13 is small enough to count as none.
  const std::vector<Row> rows{
      {{{1 + e, 0, 3 - e, 0, 1 - e, -4 + e, 0, 0, 1}}, {{1, 0, 0, 1, 3, -4}}, false},
      {{{1.5, 0, 0, 0, 1.5, 0, 0, 0, 1}}, {{1.5, 0, 0, 1.5, 0, 0}}, false},
      {{{2, 0, 6, 0, 2, 8, 0, 0, 2}}, {{1, 0, 0, 1, 3, 4}}, false},
      {{{1, 0, 0, 0, 1, 0, 1e-13, 0, 1}}, {{1, 0, 0, 1, 0, 0}}, false},
  };
  for (const Row& r : rows) {
    SmartObject so;
    // Set beforehand, so the test also shows that an affine placement clears an earlier
    // perspective.
    so.perspective = Homography{};
    smart_cmds::set_placement(so, r.m);
    EXPECT_EQ(so.transform, r.transform);
    EXPECT_FALSE(so.perspective);
  }
  SmartObject so;
  // The term 0.001 makes this a true perspective. The matrix is then kept entry for entry, and
  // even its 1e-11 is not rounded away.
  const Homography p{{2, 0.5, 10, 0.25, 3, 20, 1e-11, 0.001, 1}};
  smart_cmds::set_placement(so, p);
  ASSERT_TRUE(so.perspective);
  EXPECT_EQ(*so.perspective, p);
  // The affine approximation at the source origin.
  const double e0 = 10, f0 = 20;
  // The origin lands on (10 / 1, 20 / 1). The scales are differences over one source pixel rather
  // than derivatives: (0, 1) lands at y = 23 / 1.001 = 22.977, which makes m[3] about 2.977, where
  // the slope at the origin would be 2.98.
  EXPECT_DOUBLE_EQ(so.transform.m[4], e0);
  EXPECT_DOUBLE_EQ(so.transform.m[0], (2 + 10) / (1e-11 + 1) - e0);
  EXPECT_DOUBLE_EQ(so.transform.m[3], (3 + 20) / (0.001 + 1) - f0);
}

TEST(SmartPlacement, TranslatedPerspectiveEqualsTheNumpyProduct) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3-numpy is not installed";
  SmartObject so;
  // Each entry is a short sum of powers of two, so the product with a whole-number offset has no
  // rounding. That is why the comparison at the end can ask for equal doubles instead of near
  // ones.
  const Homography p{{1.25, 0.125, 7.5, -0.0625, 0.875, 3.25, 0.0009765625, -0.00048828125, 1}};
  smart_cmds::set_placement(so, p);
  // The shift is applied after the placement, which the script writes as T @ H. The offset also
  // reaches the first two columns, through the perspective row: 1.25 becomes 1.25 + 13 *
  // 0.0009765625.
  smart_cmds::transform_placement(so, Affine{{1, 0, 0, 1, 13, -6}});
  const std::string code =
      "import sys\nimport numpy as np\n"
      "H=np.array([float(v) for v in sys.argv[1].split(',')]).reshape(3,3)\n"
      "T=np.array([[1,0,13],[0,1,-6],[0,0,1]],dtype=float)\n"
      "P=T@H\nP=P/P[2,2]\nprint(','.join(repr(float(v)) for v in P.flatten()))\n";
  std::string args;
  for (double v : p.m) args += (args.empty() ? "" : ",") + std::to_string(v);
  char buf[64];
  args.clear();
  for (double v : p.m) {
    // 17 significant digits bring a double back unchanged, so numpy starts from exactly the same
    // matrix.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    args += (args.empty() ? "" : ",") + std::string(buf);
  }
  const auto r = testing::python_code_oracle(code, {args});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<double> want;
  std::size_t at = 0;
  while (at < r.out.size()) {
    // Numbers end at a comma, the last one at the newline that print adds. Stepping past that
    // newline puts the position at the end of the output and stops the loop.
    std::size_t next = r.out.find_first_of(",\n", at);
    want.push_back(std::stod(r.out.substr(at, next - at)));
    at = next + 1;
  }
  ASSERT_EQ(want.size(), 9u);
  ASSERT_TRUE(so.perspective);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(so.perspective->m[i], want[i]) << i;
}

TEST(SmartPlacement, ShiftLayerMovesEveryKindByExactlyTheOffset) {
  // A surface with one opaque pixel has bounds of exactly 1 x 1, so an offset that is wrong by a
  // single pixel shows in them.
  const auto px_at = [](int x, int y) {
    Surface s(kRgba8);
    s.write_pixel(x, y, std::array<float, 4>{1, 0, 0, 1});
    return s;
  };
  SmartObject so;
  so.transform = Affine{{2, 0, 0, 2, 1.5, 2}};
  so.cache = px_at(3, 4);
  LayerMask fm;
  fm.surface.write_pixel(3, 4, std::array<float, 1>{1.0f});
  so.filter_mask = fm;
  Layer smart = Layer::create("S", LayerContent(so));
  Layer raster = Layer::create("R", LayerContent(px_at(1, 1)));
  LayerMask m;
  m.surface.write_pixel(2, 2, std::array<float, 1>{0.5f});
  raster.mask = m;
  TextLayer text;
  text.transform = Affine{{1, 0, 0, 1, 10, 20}};
  text.cache = px_at(10, 20);
  Layer t = Layer::create("T", LayerContent(std::move(text)));
  // The smart object sits two groups deep, so the shift reaches it only if it goes down through
  // nested groups.
  LayerList inner{smart};
  Layer nested = layer_builders::group("G2", std::move(inner));
  LayerList children{raster, t, nested};
  Layer group = layer_builders::group("G", std::move(children));
  // A copy taken before the real shift. An offset of (0, 0) has to leave the content equal to the
  // original, with nothing rounded or rebuilt into something different.
  Layer unchanged = group;
  smart_cmds::shift_layer(unchanged, 0, 0);
  EXPECT_EQ(unchanged.content, group.content);

  smart_cmds::shift_layer(group, 5, -3);
  const auto& kids = group.content.get_if<LayerContent::Group>()->children;
  // The pixel at (1, 1) moves by (5, -3) to (6, -2), and the layer's own mask has to move along
  // with it.
  EXPECT_EQ(kids[0].content.get_if<Surface>()->content_bounds(), (Rect{6, -2, 7, -1}));
  EXPECT_EQ(kids[0].mask->surface.content_bounds(), (Rect{7, -1, 8, 0}));
  const TextLayer* tx = kids[1].content.get_if<TextLayer>();
  // The transform and the cached pixels move together. If only one moved, the text would jump at
  // its next rendering.
  EXPECT_EQ(tx->transform, (Affine{{1, 0, 0, 1, 15, 17}}));
  EXPECT_EQ(tx->cache->content_bounds(), (Rect{15, 17, 16, 18}));
  const SmartObject* moved = kids[2].content.get_if<LayerContent::Group>()->children[0].content.get_if<SmartObject>();
  // Only the translation changes: 1.5 + 5 = 6.5 and 2 - 3 = -1, with the scale of 2 left alone.
  // Cache and filter mask both go from (3, 4) to (8, 1).
  EXPECT_EQ(moved->transform, (Affine{{2, 0, 0, 2, 6.5, -1}}));
  EXPECT_EQ(moved->cache->content_bounds(), (Rect{8, 1, 9, 2}));
  EXPECT_EQ(moved->filter_mask->surface.content_bounds(), (Rect{8, 1, 9, 2}));
  // Bounds of the subtree: the union of the leaves'.
  EXPECT_EQ(smart_cmds::subtree_bounds(group, Rect{0, 0, 4, 4}), (Rect{6, -2, 16, 18}));
}

// Neither object has pixels, and in both cases the result is an empty rectangle; the 9 x 9 canvas
// passed in is not put in its place.
TEST(SmartPlacement, SubtreeBoundsOfAnEmptyPixelLayerAndAnAdjustmentIsTheCanvas) {
  Layer empty = Layer::create("E", LayerContent(Surface(kRgba8)));
  LayerList children{empty};
  Layer group = layer_builders::group("G", children);
  EXPECT_TRUE(smart_cmds::subtree_bounds(group, Rect{0, 0, 9, 9}).is_empty());
  SmartObject none;
  EXPECT_EQ(smart_cmds::subtree_bounds(Layer::create("S", LayerContent(none)), Rect{0, 0, 9, 9}), (Rect{0, 0, 0, 0}));
}

TEST(SmartRender, PlacedContentsEqualTheWarpOfTheDecodedSourceBitForBit) {
  const SharedBytes bytes = gradient_contents(24, 16);
  const Affine affine{{1.5, 0.25, -0.3, 1.2, 7.25, 3.5}};
  const Homography persp{{1.1, 0.2, 4, 0.05, 0.9, 6, 0.002, 0.001, 1}};
  // One round places the object by its affine transform and the other by a homography, against the
  // same expected computation.
  for (bool projective : {false, true}) {
    SmartObject so = embedded(bytes);
    if (projective)
      smart_cmds::set_placement(so, persp);
    else
      so.transform = affine;
    const Document d = doc_with_smart(48, 40, so);
    const Surface got = rendered(d, so);
    // The expected picture is made by hand from the same bytes: decode, flatten, convert to the
    // render format, warp.
    auto decoded = smart_cmds::decode_source("c.brv", bytes);
    ASSERT_TRUE(decoded);
    auto flat = render_tiled(std::make_shared<const Document>(*decoded), Rect{0, 0, 24, 16}, 256);
    ASSERT_TRUE(flat);
    // The conversion comes before the warp, as the renderer does it. Warping the float buffer and
    // converting afterwards would round at another point, and the results would no longer be equal
    // bit for bit.
    const Surface src = smart_cmds::buffer_to_surface(*flat, smart_cmds::render_format(d));
    // An Affine lists its entries by column, so x' = m[0] x + m[2] y + m[4] and y' = m[1] x + m[3]
    // y + m[5]. The homography is written by row, hence the changed order.
    const Homography h = projective ? persp
                                    : Homography{{affine.m[0], affine.m[2], affine.m[4], affine.m[1], affine.m[3],
                                                  affine.m[5], 0, 0, 1}};
    auto want = transform::warp(src, Rect{0, 0, 24, 16}, h, transform::Interp::Bicubic);
    ASSERT_TRUE(want);
    // The region reaches past the 48 x 40 canvas on each side, so stray pixels beyond the edges
    // would be found too.
    EXPECT_EQ(got.read_region(Rect{-4, -4, 60, 50}), want->read_region(Rect{-4, -4, 60, 50})) << projective;
  }
}

// The RGBA8 bytes ImageMagick writes for an image file, with its size; empty when it fails.
std::vector<std::uint8_t> magick_rgba(const std::vector<std::string>& args, const fs::path& out) {
  std::vector<std::string> argv{"/usr/bin/convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-depth");
  argv.push_back("8");
  argv.push_back("RGBA:" + out.string());
  if (testing::run_tool(argv).status != 0) return {};
  return testing::read_file_bytes<std::vector<std::uint8_t>>(out);
}

TEST(SmartRender, APerspectivePlacedPngMatchesImageMagickDistortAwayFromEdges) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  const fs::path png = dir.path / "c.png";
  // A smooth two-way gradient, so any bicubic kernel agrees with another inside the picture.
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "64x48", "gradient:red-blue", "(", "-size", "48x64",
                               "gradient:black-lime", "-rotate", "-90", ")", "-compose", "plus", "-composite",
                               "PNG32:" + png.string()})
                .status,
            0);
  const auto bytes = testing::read_file_bytes<std::vector<std::uint8_t>>(png);
  ASSERT_FALSE(bytes.empty());
  SmartObject so;
  so.source = SmartSource(SmartEmbedded{"c.png", make_shared_bytes(bytes)});
  const Homography h{{1.1, 0.2, 4, 0.05, 0.9, 6, 0.002, 0.001, 1}};
  smart_cmds::set_placement(so, h);
  constexpr int kW = 96, kH = 80;
  const Document d = doc_with_smart(kW, kH, so);
  const Surface got = rendered(d, so);

  // Takes a source point through the matrix and divides by w. The corner (64, 48) has w = 0.128 +
  // 0.048 + 1 = 1.176 and lands at (84 / 1.176, 52.4 / 1.176), about (71.43, 44.56).
  auto map = [&](double x, double y) {
    const double w = h.m[6] * x + h.m[7] * y + h.m[8];
    return std::array<double, 2>{(h.m[0] * x + h.m[1] * y + h.m[2]) / w, (h.m[3] * x + h.m[4] * y + h.m[5]) / w};
  };
  // The four corners of the picture and where the matrix takes them, in ImageMagick's image
  // coordinates (pixel i covers [i, i + 1), as in ours).
  std::string points;
  // Each pair reads "from to", and four such pairs determine a perspective completely, so
  // ImageMagick solves for the same matrix up to scale.
  for (const auto& [x, y] : {std::array<double, 2>{0, 0}, {64, 0}, {64, 48}, {0, 48}}) {
    const auto q = map(x, y);
    points += std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(q[0]) + "," + std::to_string(q[1]) + " ";
  }
  // The viewport gives the output the size of the canvas, whatever area the distorted picture
  // covers. The point filter turns off ImageMagick's area resampling, so that the Catmull-Rom
  // interpolation named here is what makes the pixels.
  const auto want = magick_rgba({png.string(), "-virtual-pixel", "transparent", "-define",
                                 "distort:viewport=" + std::to_string(kW) + "x" + std::to_string(kH) + "+0+0",
                                 "-filter", "point", "-interpolate", "catrom", "-distort", "Perspective", points},
                                dir.path / "want.rgba");
  ASSERT_EQ(want.size(), std::size_t(kW) * kH * 4);

  // Pixels whose centres map back at least 3 pixels inside the picture.
  const double det = h.m[0] * (h.m[4] * h.m[8] - h.m[5] * h.m[7]) - h.m[1] * (h.m[3] * h.m[8] - h.m[5] * h.m[6]) +
                     h.m[2] * (h.m[3] * h.m[7] - h.m[4] * h.m[6]);
  // The inverse, as the adjugate over the determinant, takes a canvas point back to the picture.
  // Any common factor in it would cancel in the division by w below.
  const std::array<double, 9> inv{(h.m[4] * h.m[8] - h.m[5] * h.m[7]) / det, (h.m[2] * h.m[7] - h.m[1] * h.m[8]) / det,
                                  (h.m[1] * h.m[5] - h.m[2] * h.m[4]) / det, (h.m[5] * h.m[6] - h.m[3] * h.m[8]) / det,
                                  (h.m[0] * h.m[8] - h.m[2] * h.m[6]) / det, (h.m[2] * h.m[3] - h.m[0] * h.m[5]) / det,
                                  (h.m[3] * h.m[7] - h.m[4] * h.m[6]) / det, (h.m[1] * h.m[6] - h.m[0] * h.m[7]) / det,
                                  (h.m[0] * h.m[4] - h.m[1] * h.m[3]) / det};
  int compared = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // The half pixel moves from the pixel's corner to its centre, where the resampled value
      // belongs.
      const double cx = x + 0.5, cy = y + 0.5, w = inv[6] * cx + inv[7] * cy + inv[8];
      const double sx = (inv[0] * cx + inv[1] * cy + inv[2]) / w, sy = (inv[3] * cx + inv[4] * cy + inv[5]) / w;
      // The picture is 64 x 48, so 3 to 61 and 3 to 45 leave a border of 3 pixels. A bicubic
      // kernel reads two pixels to each side and thus meets no transparent neighbour inside it.
      if (sx < 3 || sy < 3 || sx > 61 || sy > 45) continue;
      const auto px = got.rgba(x, y);
      for (int c = 0; c < 4; ++c)
        ASSERT_NEAR(px[std::size_t(c)], want[(std::size_t(y) * kW + std::size_t(x)) * 4 + std::size_t(c)] / 255.0,
                    2.0 / 255.0)
            << "pixel " << x << "," << y << " sample " << c;
      ++compared;
    }
  // Without a lower bound the test would also pass when the mapping was wrong and each pixel had
  // been skipped.
  EXPECT_GT(compared, 1500);
}

TEST(SmartRender, AnSvgRasterAtItsScaleMatchesRsvgConvert) {
  if (!fs::exists("/usr/bin/rsvg-convert") || !fs::exists("/usr/bin/convert"))
    BREVANTO_TOOL_MISSING() << "rsvg-convert or ImageMagick is not installed";
  testing::TempDir dir;
  const std::string svg =
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30' viewBox='0 0 40 30'>"
      "<rect x='2' y='3' width='20' height='12' fill='#d04010'/>"
      "<circle cx='27' cy='18' r='9.3' fill='#2060c0' fill-opacity='0.6'/>"
      "<path d='M3 27 L36 5' stroke='#108040' stroke-width='1.7'/></svg>";
  const SharedBytes bytes = make_shared_bytes(std::vector<std::uint8_t>(svg.begin(), svg.end()));
  write_bytes(dir.path / "s.svg", *bytes);
  // This document is never drawn into; it only supplies the render format.
  const Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  // The scale a 2.03 placement rounds to, and one below 1.
  for (double scale : {smart_cmds::svg_scale(Affine{{2.03, 0, 0, 2.03, 0, 0}}), 0.5}) {
    auto image = smart_cmds::svg_source_image(bytes, smart_cmds::render_format(d), scale);
    ASSERT_TRUE(image) << image.error().message();
    const fs::path png = dir.path / "want.png";
    // The scale is passed with six decimals, which write 2.0625 and 0.5 exactly, so both renderers
    // work at the same scale.
    ASSERT_EQ(testing::run_tool({"/usr/bin/rsvg-convert", "-z", std::to_string(scale), "-o", png.string(),
                                 (dir.path / "s.svg").string()})
                  .status,
              0);
    // The size is read from the file rather than computed: 40 * 2.0625 = 82.5 has to be rounded
    // somehow, and here the outside tool decides how.
    const auto size = testing::run_tool({"/usr/bin/identify", "-format", "%w %h", png.string()});
    int w = 0, hgt = 0;
    ASSERT_EQ(std::sscanf(size.out.c_str(), "%d %d", &w, &hgt), 2) << size.out;
    const auto want = magick_rgba({png.string()}, dir.path / "want.rgba");
    ASSERT_EQ(want.size(), std::size_t(w) * std::size_t(hgt) * 4);
    EXPECT_EQ(image->rect.width(), w) << scale;
    EXPECT_EQ(image->rect.height(), hgt) << scale;
    for (int y = 0; y < hgt; ++y)
      for (int x = 0; x < w; ++x) {
        // The picture need not start at (0, 0), so its own origin is added to each position.
        const auto px = image->surface->rgba(image->rect.x0 + x, image->rect.y0 + y);
        const std::uint8_t* q = &want[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        // Colour only where it is seen: a transparent pixel's colour is no part of the picture.
        ASSERT_NEAR(px[3], q[3] / 255.0, 2.0 / 255.0) << scale << " at " << x << "," << y;
        // At a very low alpha an 8-bit colour has lost most of its precision, and the alpha itself
        // has already been compared.
        if (q[3] < 8) continue;
        // Colours are compared multiplied by their alpha, which is how much of them is seen.
        // Undivided values keep a rounding step at a faint edge pixel from growing into a large
        // difference.
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(px[std::size_t(c)] * px[3], q[c] / 255.0 * (q[3] / 255.0), 2.0 / 255.0)
              << scale << " at " << x << "," << y << " sample " << c;
      }
  }
}

TEST(SmartRender, ChangingTheTopFilterReRunsOnlyItAndACancelledJobResumes) {
  const SharedBytes bytes = gradient_contents(20, 12, 0.37f);
  SmartObject so = embedded(bytes, Affine{{1, 0, 0, 1, 2, 1}});
  // Two blurs with a different filter between them, the top one with its own blend mode and
  // opacity, so each stage differs from the one below it.
  so.smart_filters = {SmartFilter{"filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(2)}}),
                                  BlendMode::Normal, 1.0f, true},
                      SmartFilter{"image.adjustments.invert", json::Value(json::Object{}), BlendMode::Normal, 1.0f, true},
                      SmartFilter{"filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(1)}}),
                                  BlendMode::Multiply, 0.5f, true}};
  const Document d = doc_with_smart(30, 20, so);
  // Earlier tests may have left stages behind, and the first render has to start from none for its
  // counts to be 1 and 3. The counters themselves are not reset, so only differences between two
  // readings mean anything.
  smart_cmds::purge_stack_cache();
  const auto c0 = smart_cmds::render_counts();
  const Surface first = rendered(d, so);
  const auto c1 = smart_cmds::render_counts();
  EXPECT_EQ(c1.base - c0.base, 1u);
  EXPECT_EQ(c1.filters - c0.filters, 3u);
  // All cached: nothing recomputed, the same pixels.
  EXPECT_EQ(rendered(d, so), first);
  const auto c2 = smart_cmds::render_counts();
  EXPECT_EQ(c2.base, c1.base);
  EXPECT_EQ(c2.filters, c1.filters);
  // The top filter's opacity: only that filter.
  so.smart_filters[2].opacity = 0.75f;
  const Surface second = rendered(d, so);
  const auto c3 = smart_cmds::render_counts();
  EXPECT_EQ(c3.base, c2.base);
  // A stage depends on its own filter and on those below it. The opacity of filter 2 therefore
  // leaves the base and filters 0 and 1 valid.
  EXPECT_EQ(c3.filters - c2.filters, 1u);
  EXPECT_NE(second, first);
  // A cancelled job stops before the first filter it would run; the stages before stay.
  so.smart_filters[1].params = json::Value(json::Object{{"amount", json::Value(1)}});
  // Cancelled before the render begins, so the outcome does not depend on timing.
  JobCtx cancelled;
  cancelled.cancel();
  auto r = smart_cmds::render_in(d, so, cancelled);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "cancelled");
  const auto c4 = smart_cmds::render_counts();
  // The changed parameters of filter 1 called for new work, and none of it was done. The stages
  // below are still stored, which the next render relies on.
  EXPECT_EQ(c4.filters, c3.filters);
  rendered(d, so);
  const auto c5 = smart_cmds::render_counts();
  EXPECT_EQ(c5.base, c4.base);           // the base stage was cached
  // Filter 2 was not edited, but its input was: a changed stage makes those above it run again.
  EXPECT_EQ(c5.filters - c4.filters, 2u);  // filters 1 and 2 only
  // After a purge every stage is computed again, while the decoded source stays cached.
  EXPECT_GT(smart_cmds::purge_stack_cache(), 0u);
  // The sources have a cache of their own, keyed by contents hash and render format, which the
  // purge of the stages does not touch.
  ASSERT_TRUE(smart_cmds::cache_get({smart_cmds::contents_hash(bytes), smart_cmds::render_format(d)}));
  rendered(d, so);
  const auto c6 = smart_cmds::render_counts();
  EXPECT_EQ(c6.base - c5.base, 1u);
  EXPECT_EQ(c6.filters - c5.filters, 3u);
}

TEST(SmartRender, DisabledOrHiddenFiltersGiveTheBaseRenderAndTheMaskIsIgnored) {
  const SharedBytes bytes = gradient_contents(10, 10);
  SmartObject so = embedded(bytes);
  const Document d = doc_with_smart(10, 10, so);
  const Surface base = rendered(d, so);
  so.smart_filters = {SmartFilter{"image.adjustments.invert", json::Value(json::Object{}), BlendMode::Normal, 1.0f, true}};
  LayerMask m;
  // A mask is attached while the filters are off, and the result must still be the plain base
  // render.
  so.filter_mask = m;
  so.filters_enabled = false;
  EXPECT_EQ(rendered(d, so), base);
  so.filters_enabled = true;
  // Switching off the whole list and hiding its only filter are separate flags, and each has to be
  // enough by itself.
  so.smart_filters[0].visible = false;
  EXPECT_EQ(rendered(d, so), base);
  // Opacity 0 gives the input pixel for pixel.
  so.smart_filters[0].visible = true;
  so.smart_filters[0].opacity = 0.0f;
  // Removed so that the next results depend on the filter's opacity alone. From here the pixels
  // inside the canvas are compared, not the surfaces as a whole.
  so.filter_mask.reset();
  EXPECT_EQ(rendered(d, so).read_region(Rect{0, 0, 10, 10}), base.read_region(Rect{0, 0, 10, 10}));
  // An unknown step passes the surface on.
  so.smart_filters[0] = SmartFilter{"filter.none.such", json::Value(), BlendMode::Normal, 1.0f, true};
  EXPECT_EQ(rendered(d, so).read_region(Rect{0, 0, 10, 10}), base.read_region(Rect{0, 0, 10, 10}));
  // render_below_filter 0 is the base render.
  auto below = smart_cmds::render_below_filter(d, so, 0);
  ASSERT_TRUE(below && *below);
  EXPECT_EQ(**below, base);
}

TEST(SmartRender, FilterBlendingIsSourceOverWithBlendingForEveryMode) {
  std::mt19937 rng(75104);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  const Rect r{0, 0, 16, 4};
  // Float samples keep 8-bit rounding out of the comparison, which allows a tolerance of 1e-5.
  PixelFormat f32{ColorMode::Rgb, SampleType::F32, true};
  Surface before(f32), after(f32);
  std::vector<float> b(64 * 4), s(64 * 4);
  for (float& v : b) v = u(rng);
  for (float& v : s) v = u(rng);
  // Every seventh pixel from 0 has a transparent backdrop and every ninth from 3 a transparent
  // source. Pixel 21 is both, the case in which the division by ao would be 0 / 0.
  for (int i = 0; i < 64; i += 7) b[i * 4 + 3] = 0.0f;  // some transparent backdrops
  for (int i = 3; i < 64; i += 9) s[i * 4 + 3] = 0.0f;
  before.write_region(r, b);
  after.write_region(r, s);
  for (std::size_t mi = 0; mi < kBlendModeCount; ++mi) {
    const auto mode = static_cast<BlendMode>(mi);
    const float op = u(rng);
    const Surface got = smart_cmds::blend_filter(before, after, mode, op);
    const std::vector<float> g = got.read_region(r);
    for (int i = 0; i < 64; ++i) {
      const double ab = b[i * 4 + 3], as = double(op) * s[i * 4 + 3];
      // Called at strength 1 to get the blended colour alone. The opacity already sits in as, and
      // passing it here too would apply it twice.
      const blend::Rgb mixed = blend::blend_rgb_within(mode, {b[i * 4], b[i * 4 + 1], b[i * 4 + 2]},
                                                       {s[i * 4], s[i * 4 + 1], s[i * 4 + 2]}, 1.0f);
      // A source that adds nothing has to return the backdrop exactly, its colour under zero alpha
      // included, so these values are compared without a tolerance.
      if (as <= 0) {
        for (int c = 0; c < 4; ++c) EXPECT_EQ(g[i * 4 + c], b[i * 4 + c]);
        continue;
      }
      const double ao = as + ab * (1 - as);
      for (int c = 0; c < 3; ++c) {
        // The three terms are backdrop alone, source alone and both overlapping. With ab = as =
        // 0.5 each weighs 0.25 and ao is 0.75, so each gives a third of the colour.
        const double want = (ab * (1 - as) * b[i * 4 + c] + (1 - ab) * as * s[i * 4 + c] + ab * as * mixed[c]) / ao;
        EXPECT_NEAR(g[i * 4 + c], want, 1e-5) << "mode " << mi << " pixel " << i;
      }
      EXPECT_NEAR(g[i * 4 + 3], ao, 1e-6);
    }
  }
  // Normal at full opacity is the filtered surface itself.
  EXPECT_EQ(smart_cmds::blend_filter(before, after, BlendMode::Normal, 1.0f), after);
}

TEST(SmartRender, MaskMixWeightsColoursByAlpha) {
  const Rect r{0, 0, 8, 1};
  PixelFormat f32{ColorMode::Rgb, SampleType::F32, true};
  Surface un(f32), fi(f32);
  std::vector<float> U, F;
  for (int i = 0; i < 8; ++i) {
    // Pixels 0, 3 and 6 are fully transparent before the filter yet still carry a colour, which
    // must not leak into the mix.
    U.insert(U.end(), {0.1f * i, 0.5f, 0.9f - 0.1f * i, i % 3 == 0 ? 0.0f : 0.25f + 0.05f * i});
    F.insert(F.end(), {0.9f - 0.1f * i, 0.2f, 0.3f, 0.8f});
  }
  un.write_region(r, U);
  fi.write_region(r, F);
  LayerMask mask;
  const float m[8] = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.1f, 0.9f, 0.6f};
  for (int i = 0; i < 8; ++i) mask.surface.write_pixel(i, 0, std::array<float, 1>{m[i]});
  const std::vector<float> g = smart_cmds::mask_mix(un, fi, mask).read_region(r);
  for (int i = 0; i < 8; ++i) {
    // The weight is read back from the mask instead of taken from m, so both sides use the sample
    // as it was stored.
    const float mv = mask.value(i, 0);
    const double au = U[i * 4 + 3], af = F[i * 4 + 3];
    const double a = au + (af - au) * mv;
    for (int c = 0; c < 3; ++c) {
      // Colours are mixed multiplied by alpha and divided by the mixed alpha. At pixel 3, au = 0,
      // af = 0.8 and mv is about 0.25: a is about 0.2, and the result is the filtered colour
      // itself. Pixel 0 has alpha 0 and weight 0, so the guard gives 0 instead of dividing by
      // zero.
      const double want = a > 0 ? std::clamp((au * U[i * 4 + c] + mv * (af * F[i * 4 + c] - au * U[i * 4 + c])) / a, 0.0, 1.0) : 0.0;
      EXPECT_NEAR(g[i * 4 + c], want, 1e-6) << i;
    }
    EXPECT_NEAR(g[i * 4 + 3], a, 1e-6);
  }
}

TEST(SmartRender, AStackModeObjectRendersTheCombineOfItsVisibleLayers) {
  Document c = Document::create("c", 6, 4, ColorMode::Rgb, SampleType::U8);
  std::mt19937 rng(7);
  LayerList layers;
  for (int k = 0; k < 4; ++k) {
    Surface px(kRgba8);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        px.write_pixel(x, y, std::array<float, 4>{float(rng() % 256) / 255, float(rng() % 256) / 255, 0.5f, 1.0f});
    Layer l = Layer::create("L" + std::to_string(k), LayerContent(px));
    l.blend = BlendMode::Multiply;  // ignored: each renders alone
    // Hidden, so it must be left out. A median over four layers would differ from the median over
    // the three visible ones.
    if (k == 3) l.visible = false;
    layers.push_back(std::move(l));
  }
  LayerList kept = layers;
  // A lone top-level group: its children are the stack.
  c.layers.push_back(layer_builders::group("G", std::move(kept)));
  auto bytes = smart_cmds::encode_source(c);
  ASSERT_TRUE(bytes);
  SmartObject so = embedded(*bytes);
  so.stack_mode = mode::StackMode::Median;
  const Document d = doc_with_smart(6, 4, so);
  const Surface got = rendered(d, so);
  std::vector<Buffer> bufs;
  // Only the three visible layers are rendered, each alone and with Normal blending, to show that
  // the Multiply set above has no part in the stack.
  for (int k = 0; k < 3; ++k) {
    Layer l = layers[k];
    l.blend = BlendMode::Normal;
    auto b = render_layer(l, Rect{0, 0, 6, 4});
    ASSERT_TRUE(b);
    bufs.push_back(std::move(*b));
  }
  // The views point into the pixels of bufs, so they are made only after the last push_back, and
  // bufs has to live unchanged until combine returns.
  std::vector<std::span<const stack::Rgba>> views;
  for (const Buffer& b : bufs) views.emplace_back(b.pixels.data(), b.pixels.size());
  Buffer want;
  want.rect = Rect{0, 0, 6, 4};
  const auto combined = stack::combine(views, stack::Mode::Median);
  want.pixels.assign(combined.begin(), combined.end());
  // Both sides pass through the same conversion to the render format, so the comparison can ask
  // for equal pixels.
  EXPECT_EQ(got.read_region(want.rect),
            smart_cmds::buffer_to_surface(want, smart_cmds::render_format(d)).read_region(want.rect));
  // No visible layer.
  Document none = Document::create("n", 2, 2, ColorMode::Rgb, SampleType::U8);
  Layer hidden = Layer::create("H", LayerContent(Surface(kRgba8)));
  hidden.visible = false;
  none.layers.push_back(hidden);
  auto nb = smart_cmds::encode_source(none);
  ASSERT_TRUE(nb);
  // Contents without a visible layer leave nothing to combine, and the answer is an error rather
  // than an empty picture.
  auto r = smart_cmds::stack_image("n.brv", *nb, kRgba8, mode::StackMode::Mean);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "the smart object's contents have no visible layers");
}

TEST(SmartRender, AMissingLinkedFileKeepsTheLastPixels) {
  SmartObject so;
  so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-render/missing.png"});
  Surface last(kRgba8);
  last.write_pixel(1, 1, std::array<float, 4>{0, 1, 0, 1});
  // A pixel that could not have come from the missing file, so the comparison below shows whether
  // the stored picture was kept.
  so.cache = last;
  Document d = doc_with_smart(4, 4, so);
  const LayerId id = d.layers[0].id;
  // A copy from before the failed refresh, which may change neither the cache nor anything else in
  // the layer's content.
  const Document before = d;
  auto r = smart_cmds::refresh_or_fail(d, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered");
  EXPECT_EQ(d.layers[0].content, before.layers[0].content);
  // A FIFO or a device is never read: it reads as unavailable too.
  so.source = SmartSource(SmartLinked{"/dev/zero"});
  // Reading this device would never reach an end, so it has to be turned down by its kind before
  // any read.
  EXPECT_FALSE(smart_cmds::source_bytes(d, so.source));
  // Both slashes separate folders, so a path written on Windows gives its last part too. A path
  // that ends in a slash has an empty name.
  EXPECT_EQ(smart_cmds::file_name_of("a/b\\c.png"), "c.png");
  EXPECT_EQ(smart_cmds::file_name_of("a/b/"), "");
  EXPECT_EQ(smart_cmds::file_name_of("plain"), "plain");
  // An id that no layer has gives an error as well.
  auto none = smart_cmds::refresh(d, LayerId{999999});
  ASSERT_FALSE(none);
}

TEST(SmartFilters, AddingAFilterReRendersFromTheContentsAndTakesTheSelectionOnce) {
  const SharedBytes bytes = gradient_contents(12, 8);
  SmartObject so = embedded(bytes);
  Document d = doc_with_smart(12, 8, so);
  const LayerId id = d.layers[0].id;
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // One selected pixel at (3, 3), told apart from the later selection by its position.
  sel.write_pixel(3, 3, std::array<float, 1>{1.0f});
  const SmartFilter invert{"image.adjustments.invert", json::Value(json::Object{}), BlendMode::Normal, 1.0f, true};
  // The first filter takes the selection as the object's filter mask.
  ASSERT_TRUE(smart_cmds::add_smart_filter(d, id, invert, sel));
  const SmartObject* got = d.layers[0].content.get_if<SmartObject>();
  ASSERT_TRUE(got->filter_mask);
  EXPECT_EQ(got->filter_mask->surface, sel);
  // The cache is the full render of the new stack.
  auto want = smart_cmds::render(d, *got);
  ASSERT_TRUE(want && *want);
  EXPECT_EQ(*got->cache, **want);
  Surface other(sel.format);
  other.write_pixel(5, 5, std::array<float, 1>{1.0f});
  // The object has a filter mask by now, so this second selection is dropped, while the filter
  // itself is still added.
  ASSERT_TRUE(smart_cmds::add_smart_filter(d, id, invert, other));
  // Fetched again, because an edit may replace the layer's content and leave the earlier pointer
  // dangling.
  got = d.layers[0].content.get_if<SmartObject>();
  EXPECT_EQ(got->filter_mask->surface, sel);
  EXPECT_EQ(got->smart_filters.size(), 2u);
  // Unreadable contents without pixels, and an unknown step on unreadable contents.
  SmartObject lost;
  lost.source = SmartSource(SmartLinked{"/nonexistent/brevanto-add/x.png"});
  Document e = doc_with_smart(4, 4, lost);
  auto r = smart_cmds::add_smart_filter(e, e.layers[0].id, invert, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "smart object has no pixels");
  // With stored pixels the object gets past the error above, and the unknown step is what is
  // reported, by its name.
  lost.cache = Surface(kRgba8);
  Document e2 = doc_with_smart(4, 4, lost);
  r = smart_cmds::add_smart_filter(e2, e2.layers[0].id, SmartFilter{"no.such.step", json::Value(), BlendMode::Normal, 1, true},
                                   std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "unknown filter no.such.step");
}


// Place Linked of a PNG, the file rewritten on disk, Update Changed Linked Content, a
// Gaussian Blur on the smart object and Undo, through dispatch as the program runs them.
TEST(SmartSession, APlacedLinkedFileFollowsItsFileAndTakesASmartFilter) {
  if (!fs::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  const fs::path png = dir.path / "pic.png";
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "24x16", "gradient:red-blue", "PNG32:" + png.string()}).status, 0);
  Session s;
  Document d = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  s.add_document(std::move(d));
  auto placed = edit_checks::run(s, "file.placeLinked", json::Value(json::Object{{"path", json::Value(png.string())}}));
  ASSERT_TRUE(placed) << placed.error();
  // The command answers with the id of the new layer, by which the later steps find it in whatever
  // document state is active.
  const LayerId id{*placed->find("layer")->if_number()->as_u64()};
  // Looks the layer up in the active state at each call and returns a copy, so pixels taken
  // earlier remain valid after later commands replace the document.
  const auto smart_pixels = [&] {
    return *s.active_state()->doc->layer(id)->content.get_if<SmartObject>()->cache;
  };
  // The layer shows the file's picture, centred.
  auto file_doc = smart_cmds::decode_source("pic.png", make_shared_bytes([&] {
    std::ifstream f(png, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
  }()));
  ASSERT_TRUE(file_doc);
  auto flat = render_tiled(std::make_shared<const Document>(*file_doc), Rect{0, 0, 24, 16}, 256);
  ASSERT_TRUE(flat);
  // A 24 x 16 picture centred on 40 x 30 starts at ((40 - 24) / 2, (30 - 16) / 2) = (8, 7).
  const Surface want = smart_cmds::buffer_to_surface(*flat, kRgba8).translated(8, 7, Rect{0, 0, 24, 16});
  EXPECT_EQ(smart_pixels().read_region(Rect{0, 0, 40, 30}), want.read_region(Rect{0, 0, 40, 30}));
  ASSERT_EQ(edit_checks::run(s, "layer.smartObjects.updateChanged").value_or(json::Value()),
            json::Value(json::Object{{"updated", json::Value(json::Array{})}}));  // first sight
  // The file changes on disk (another picture, a newer time): one Update Modified Content step.
  ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "24x16", "gradient:green-yellow", "PNG32:" + png.string()}).status, 0);
  // An explicit time makes the file look changed even when both pictures are written within one
  // tick of the file system's clock. The second entry is the modification time.
  const timespec times[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, png.c_str(), times, 0), 0);
  // Counted before the update, so that exactly one new history entry can be shown.
  const std::size_t steps = s.active_state()->history.entries().size();
  const Surface old_pixels = smart_pixels();
  auto updated = edit_checks::run(s, "layer.smartObjects.updateChanged");
  ASSERT_TRUE(updated) << updated.error();
  EXPECT_EQ(json::write_compact(*updated), "{\"updated\":[" + std::to_string(id.value) + "]}");
  EXPECT_EQ(s.active_state()->history.entries().size(), steps + 1);
  EXPECT_EQ(s.active_state()->history.entries().back(), "Update Modified Content");
  const Surface new_pixels = smart_pixels();
  // The rectangle is the area of the placed picture, 24 x 16 from (8, 7).
  EXPECT_NE(new_pixels.read_region(Rect{8, 7, 32, 23}), old_pixels.read_region(Rect{8, 7, 32, 23}));
  // A Gaussian Blur on the smart object: a smart filter, and the pixels are the blurred contents.
  auto blurred = s.execute("filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(2)}}));
  ASSERT_TRUE(blurred) << blurred.error().message();
  const SmartObject* so = s.active_state()->doc->layer(id)->content.get_if<SmartObject>();
  ASSERT_EQ(so->smart_filters.size(), 1u);
  // The same filter, with the parameters the command stored, is applied to the unfiltered pixels
  // taken before it. Equal pixels show that the command blurred the updated contents once.
  auto direct = filters::apply_filter_to_surface("filter.blur.gaussianBlur", so->smart_filters[0].params, new_pixels,
                                                 Rect{0, 0, 40, 30}, nullptr, Rect{0, 0, 40, 30});
  ASSERT_TRUE(direct);
  EXPECT_EQ(so->cache->read_region(Rect{0, 0, 40, 30}), direct->read_region(Rect{0, 0, 40, 30}));
  // Undo brings the unfiltered pixels and the empty filter list back.
  ASSERT_TRUE(edit_checks::run(s, "edit.undo"));
  // The pointer from before belongs to the document state that Undo replaced, so the layer is
  // looked up again.
  const SmartObject* back = s.active_state()->doc->layer(id)->content.get_if<SmartObject>();
  EXPECT_TRUE(back->smart_filters.empty());
  EXPECT_EQ(*back->cache, new_pixels);
}


// Under automation (a pre-dispatch hook, read roots) a linked file is read only when the
// hook accepts the command with {"path": path} and the file lies inside the roots; a
// refusal reads as unavailable contents. Without either, the desktop reads it.
std::string g_refused_path;
// Refuses only parameters with a string "path" equal to g_refused_path. The commands below are run
// without one and pass; the refusal comes when the linked read asks with its path. The function
// has no captures, so a test sets the global first.
std::optional<EngineError> refuse_the_linked_file(std::string_view, const json::Value& params) {
  if (const json::Object* o = params.if_object())
    if (auto it = o->find("path"); it != o->end() && it->second.if_string() && *it->second.if_string() == g_refused_path)
      return EngineError::failed("outside the granted folders");
  return std::nullopt;
}

TEST(SmartSession, UnderAutomationLinkedReadsAskTheHookAndStayInTheRoots) {
  testing::TempDir dir;
  const fs::path contents = dir.path / "stack.brv";
  write_bytes(contents, *gradient_contents(6, 4));
  // The commands work on the active layer, so it has to be chosen after the document is added.
  const auto session_with_link = [&](Session& s) {
    SmartObject so;
    so.source = SmartSource(SmartLinked{contents.string()});
    s.add_document(doc_with_smart(6, 4, so));
    s.active_state()->active_layer = s.active_state()->doc->layers[0].id;
  };
  const std::string unavailable =
      "the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered";
  {
    // With neither hook nor roots the read goes ahead, which also shows that the file is good and
    // the later failures come from the limits.
    Session desktop;
    session_with_link(desktop);
    auto r = edit_checks::run(desktop, "layer.smartObjects.stackMode.median");
    EXPECT_TRUE(r) << r.error();
  }
  {
    Session hooked;
    session_with_link(hooked);
    g_refused_path = contents.string();
    hooked.pre_dispatch = refuse_the_linked_file;
    // Taken after the setup and just before the command, so any difference afterwards is the
    // command's doing.
    const auto before = edit_checks::snapshot(hooked);
    auto r = edit_checks::run(hooked, "layer.smartObjects.stackMode.median");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), unavailable);
    edit_checks::expect_unchanged(hooked, before);
  }
  {
    Session rooted;
    session_with_link(rooted);
    // A folder beside the file, so the file lies outside the only root.
    rooted.read_roots = std::vector<std::string>{(dir.path / "elsewhere").string()};
    auto r = edit_checks::run(rooted, "layer.smartObjects.stackMode.median");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), unavailable);
    // The same session with a root that contains the file: the earlier refusal has left nothing
    // behind, and the command now works.
    rooted.read_roots = std::vector<std::string>{dir.path.string()};
    r = edit_checks::run(rooted, "layer.smartObjects.stackMode.median");
    EXPECT_TRUE(r) << r.error();
  }
  // Outside a command nothing is installed.
  EXPECT_EQ(linked_reads::current(), nullptr);
}

// Edit Contents and Convert to Layers read the linked file for themselves: a refusal of the
// hook is their answer, in its own words, and the session stays as it was; a file outside
// the read roots is still unavailable contents.
TEST(SmartSession, UnderAutomationEditContentsAndConvertToLayersAnswerTheHooksRefusal) {
  testing::TempDir dir;
  const fs::path contents = dir.path / "stack.brv";
  write_bytes(contents, *gradient_contents(6, 4));
  struct Case {
    const char* command;
    const char* unavailable;
  };
  // The two commands word the unavailable case differently, so each brings its own text along.
  for (const Case c : {Case{"layer.smartObjects.editContents", "the smart object's contents are unavailable"},
                       Case{"layer.smartObjects.convertToLayers",
                            "the smart object's contents are unavailable (missing linked file?)"}}) {
    SmartObject so;
    so.source = SmartSource(SmartLinked{contents.string()});
    Session hooked;
    hooked.add_document(doc_with_smart(6, 4, so));
    hooked.active_state()->active_layer = hooked.active_state()->doc->layers[0].id;
    g_refused_path = contents.string();
    hooked.pre_dispatch = refuse_the_linked_file;
    const auto before = edit_checks::snapshot(hooked);
    auto r = edit_checks::run(hooked, c.command);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), "outside the granted folders") << c.command;
    // One document, as before: the refused command has opened no other.
    EXPECT_EQ(hooked.docs.size(), 1u) << c.command;
    edit_checks::expect_unchanged(hooked, before);

    // With the hook gone, the read roots alone decide what follows.
    hooked.pre_dispatch = nullptr;
    hooked.read_roots = std::vector<std::string>{(dir.path / "elsewhere").string()};
    r = edit_checks::run(hooked, c.command);
    ASSERT_FALSE(r) << c.command;
    EXPECT_EQ(r.error(), c.unavailable) << c.command;
    EXPECT_EQ(hooked.docs.size(), 1u) << c.command;
    // The first snapshot still serves, since neither refusal may change the session.
    edit_checks::expect_unchanged(hooked, before);

    // The successful run comes last because it may change the session, after which the snapshot
    // would no longer apply.
    hooked.read_roots = std::vector<std::string>{dir.path.string()};
    r = edit_checks::run(hooked, c.command);
    EXPECT_TRUE(r) << c.command << ": " << r.error();
  }
  // After refusals and successes alike, no read rule stays installed once the commands have
  // returned.
  EXPECT_EQ(linked_reads::current(), nullptr);
}

}  // namespace
}  // namespace brevanto
