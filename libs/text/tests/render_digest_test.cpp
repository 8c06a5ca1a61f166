// The renderer's pixels held to the bit: a table of layouts (Latin and Arabic paragraphs,
// cubic and quadratic outlines, small and large sizes, faux bold, several colours)
// rendered through several placements (sub-pixel phases, far offsets, turns, scales and
// shears), formats, anti-alias kinds, warps and band sizes, each surface's ink rectangle
// and samples folded into a digest and compared with the digest the renderer gave when its
// coverage was built segment by segment. Flattening and accumulation may be made faster;
// any change in a sample is a fault. With BREVANTO_PRINT_DIGESTS set the digests are
// printed, for a deliberate change of the pixels. The same cases with few segments kept
// (every band walking the outlines again) give the same pixels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "doc/text/text_layer.hpp"
#include "text/engine.hpp"
#include "text/parser/face.hpp"
#include "text/render/raster.hpp"
#include "text/render/render.hpp"
#include "text/tests/text_test_tools.hpp"
#include "text/warp/warp.hpp"

namespace brevanto::text::render {
namespace render_digest_test {

constexpr const char* kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";

Color rgb(float r, float g, float b, float a = 1) { return Color{ColorMode::Rgb, {r, g, b, 0}, a}; }

TextLayer paragraph(const std::vector<std::pair<std::string, CharStyle>>& runs, float box_width) {
  TextLayer l;
  for (const auto& [text, style] : runs) {
    l.text += text;
    l.runs.push_back({text.size(), style});
  }
  l.paragraphs = {{l.text.size(), {}}};
  l.shape.shape = TextShape::Box{0, 0, box_width, 5000};
  return l;
}

CharStyle style(const std::string& family, float size, Color color = rgb(0, 0, 0)) {
  CharStyle s;
  s.font_family = family;
  s.size_pt = size;
  s.color = color;
  return s;
}

// FNV-1a over the ink rectangle and every sample's bits.
std::uint64_t digest(const Rendered& r) {
  std::uint64_t h = 1469598103934665603ull;
  const auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      h ^= (v >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  for (const std::int32_t v : {r.ink.x0, r.ink.y0, r.ink.x1, r.ink.y1}) put(static_cast<std::uint32_t>(v));
  if (r.ink.width() > 0 && r.ink.height() > 0)
    for (const float v : r.surface.read_region(r.ink)) put(std::bit_cast<std::uint32_t>(v));
  return h;
}

struct RenderDigest : ::testing::Test {
  TextEngine engine;
  void SetUp() override {
    const std::vector<std::uint8_t> bytes = test_tools::read_all(kArabic);
    ASSERT_FALSE(bytes.empty()) << kArabic;
    (void)engine.fonts.register_blob(fonts::Blob::from_bytes(bytes));
  }
  layout::TextLayout lay(const TextLayer& l) { return engine.layouter.layout(engine.fonts, l, 72); }
};

Affine turn(double degrees, double scale, double tx, double ty) {
  const double a = degrees * std::numbers::pi / 180;
  return Affine{{scale * std::cos(a), scale * std::sin(a), -scale * std::sin(a), scale * std::cos(a), tx, ty}};
}

TEST_F(RenderDigest, PixelsMatchTheSegmentBySegmentRenderer) {
  const std::string arabic = "مرحبا بالعالم كيف حالك اليوم ";
  const std::string latin = "The quick brown fox jumps over the lazy dog again. ";
  CharStyle bold = style("JetBrains Mono", 13);
  bold.faux_bold = true;
  CharStyle italic = style("Inter", 21, rgb(0.1f, 0.8f, 0.3f, 0.9f));
  italic.faux_italic = true;
  const std::vector<std::pair<const char*, TextLayer>> layers = {
      {"arabic16", paragraph({{arabic + arabic + arabic + arabic, style("Noto Sans Arabic", 16)}}, 300)},
      {"arabic7", paragraph({{arabic + arabic, style("Noto Sans Arabic", 7.3f)}}, 120)},
      {"arabic53", paragraph({{arabic, style("Noto Sans Arabic", 53, rgb(0.7f, 0.2f, 0.1f))}}, 500)},
      {"latin16", paragraph({{latin + latin + latin, style("Inter", 16)}}, 300)},
      {"mono31", paragraph({{latin, style("JetBrains Mono", 31.25f, rgb(0.2f, 0.6f, 0.9f, 0.7f))}}, 400)},
      {"mixed", paragraph({{latin, style("Inter", 11)},
                           {arabic, style("Noto Sans Arabic", 19, rgb(1, 0, 0))},
                           {"HOgo& ", bold},
                           {latin, italic},
                           {arabic, style("Noto Sans Arabic", 9, rgb(0, 0, 1, 0.5f))}},
                          260)},
  };
  const PixelFormat rgb8{ColorMode::Rgb, SampleType::U8, true};
  const PixelFormat rgbf{ColorMode::Rgb, SampleType::F32, true};
  const PixelFormat gray16{ColorMode::Grayscale, SampleType::U16, true};
  const PixelFormat cmyk8{ColorMode::Cmyk, SampleType::U8, true};
  struct Case {
    const char* name;
    Affine transform;
    PixelFormat format;
    AntiAlias antialias = AntiAlias::Smooth;
    bool warped = false;
    std::size_t band_pixels = kBandPixels;
    // With few segments kept, the passes walk the outlines again for every band: the
    // pixels are those of the case named.
    std::size_t kept_bytes = kKeptSegmentBytes;
    const char* same_as = nullptr;
  };
  const std::vector<Case> cases = {
      {"phase", Affine::translate(0.25, 0.5), rgb8},
      {"phase-float", Affine::translate(0.375, 0.8125), rgbf},
      {"far", Affine::translate(-1017.3, 70000.7), rgbf},
      {"turned", turn(30, 1, 40.5, -20.25), rgb8},
      {"scaled", turn(-7, 2.75, 3.1, 9.9), rgbf},
      {"sheared", Affine{{1, 0.05, -0.4, 0.9, 0.6, 0.1}}, gray16},
      {"cmyk", Affine::translate(0.5, 0.25), cmyk8},
      {"hard", Affine::translate(0.1, 0.7), rgbf, AntiAlias::None},
      {"warped", Affine::translate(2.5, 1.5), rgbf, AntiAlias::Smooth, true},
      {"bands", Affine::translate(0.3, 0.6), rgbf, AntiAlias::Smooth, false, 4000},
      {"rows", turn(12, 1.5, 0.7, 0.2), rgb8, AntiAlias::Smooth, false, 1},
      {"walked", Affine::translate(0.25, 0.5), rgb8, AntiAlias::Smooth, false, kBandPixels, 3000, "phase"},
      {"walked-bands", Affine::translate(0.3, 0.6), rgbf, AntiAlias::Smooth, false, 4000, 3000, "bands"},
      {"walked-warped", Affine::translate(2.5, 1.5), rgbf, AntiAlias::Smooth, true, kBandPixels, 3000, "warped"},
  };
  // The digests of the renderer that walked every flattened segment through its own call.
  const std::vector<std::uint64_t> want = {
      0x7f85b3a0f230994aull,  // arabic16 phase
      0x86043d8380f6c20cull,  // arabic16 phase-float
      0x65db65ab6356709eull,  // arabic16 far
      0xbcc78df9d8e9f697ull,  // arabic16 turned
      0x13d8040ac9eeb02bull,  // arabic16 scaled
      0x3619b992b24c7084ull,  // arabic16 sheared
      0xac7a3ce091fdbbd7ull,  // arabic16 cmyk
      0xb2f578f9cc8e205bull,  // arabic16 hard
      0xac02a7c990f5c70cull,  // arabic16 warped
      0x2c2e361fa3fdbf25ull,  // arabic16 bands
      0xfa88d88f0103d4d2ull,  // arabic16 rows
      0x67a1429b42be66edull,  // arabic7 phase
      0x1bf01251c693afd4ull,  // arabic7 phase-float
      0x75cf3a5a4a8bf857ull,  // arabic7 far
      0x37ffed0049977dbbull,  // arabic7 turned
      0xb3bf2408969a3b25ull,  // arabic7 scaled
      0x19fed37c3bb34ca4ull,  // arabic7 sheared
      0xbb764b4c24deb857ull,  // arabic7 cmyk
      0x4dca84784d3fb47aull,  // arabic7 hard
      0xca5620ca5ad23ca7ull,  // arabic7 warped
      0x1d26e03929eb1584ull,  // arabic7 bands
      0x1b3117d58c181296ull,  // arabic7 rows
      0x878306e3bae45513ull,  // arabic53 phase
      0xc0cbf9f7b76f064aull,  // arabic53 phase-float
      0x8d940f1538bd553eull,  // arabic53 far
      0x9bee40fe8fa990a5ull,  // arabic53 turned
      0xcdea1286e3ef5bf5ull,  // arabic53 scaled
      0xdba5db2cc1843762ull,  // arabic53 sheared
      0x3fb460f4a2332143ull,  // arabic53 cmyk
      0x885e04b5734a4898ull,  // arabic53 hard
      0xf637a558476a5cc4ull,  // arabic53 warped
      0xcaaba3f0c372626dull,  // arabic53 bands
      0xe436816327d6b830ull,  // arabic53 rows
      0xbb140604f1ef1722ull,  // latin16 phase
      0xf890d7637dc972d6ull,  // latin16 phase-float
      0x30fa9bff28c0b6e3ull,  // latin16 far
      0x253103d90367cc02ull,  // latin16 turned
      0xd98499f89b85021cull,  // latin16 scaled
      0xfdaa8088d8633499ull,  // latin16 sheared
      0xe3e4153b3518da2eull,  // latin16 cmyk
      0x6be21e24f55a32bfull,  // latin16 hard
      0x7031f41803ee101cull,  // latin16 warped
      0x6bce56f03baf4e3bull,  // latin16 bands
      0xf7898216063e7592ull,  // latin16 rows
      0x8f9bdec531bc0532ull,  // mono31 phase
      0x0f9520d5e345528cull,  // mono31 phase-float
      0x0ea8b2a7d7a1ce63ull,  // mono31 far
      0x03e480f63a1f53ebull,  // mono31 turned
      0x2d7e97b556f1a6c7ull,  // mono31 scaled
      0x1a9d423e506447b6ull,  // mono31 sheared
      0x4be90ba8f6956442ull,  // mono31 cmyk
      0x63788e18e2cf841full,  // mono31 hard
      0x509615bae0aeecf3ull,  // mono31 warped
      0x7f7e86c27f1889f4ull,  // mono31 bands
      0x66a1a4e14711903eull,  // mono31 rows
      0xce62511491699505ull,  // mixed phase
      0x9a85671577c1297cull,  // mixed phase-float
      0xbc36a126853ad535ull,  // mixed far
      0x5ff19838e149f4b8ull,  // mixed turned
      0x4eef42304305d561ull,  // mixed scaled
      0xcc8636ff90b91a1aull,  // mixed sheared
      0xebc8d345a77849c3ull,  // mixed cmyk
      0x71d1066843052ce3ull,  // mixed hard
      0x0dcbe54fee15f722ull,  // mixed warped
      0x1c780c91e108b5e5ull,  // mixed bands
      0x69dbda3c0f6cf23cull,  // mixed rows
  };
  const bool print = std::getenv("BREVANTO_PRINT_DIGESTS") != nullptr;
  std::size_t k = 0;
  for (const auto& [layer_name, layer] : layers) {
    const layout::TextLayout t = lay(layer);
    ASSERT_FALSE(t.glyphs.empty()) << layer_name;
    const std::optional<StyleWarp> warp =
        warp::Warp::create(TextWarp{"warpArc", 25, 10, -5, true}, {0, 0, 300, 200});
    ASSERT_TRUE(warp);
    std::map<std::string, std::uint64_t> of_layer;
    for (const Case& c : cases) {
      auto r = rasterize_warped(t, c.transform, c.format, c.antialias, c.warped ? warp : std::nullopt,
                                RasterOptions{c.band_pixels, c.kept_bytes});
      ASSERT_TRUE(r.has_value()) << layer_name << " " << c.name;
      EXPECT_GT(r->ink.width(), 0) << layer_name << " " << c.name;
      const std::uint64_t d = digest(*r);
      if (c.same_as != nullptr) {
        ASSERT_TRUE(of_layer.contains(c.same_as)) << c.same_as;
        EXPECT_EQ(d, of_layer[c.same_as]) << layer_name << " " << c.name;
        continue;
      }
      of_layer[c.name] = d;
      if (print) {
        std::printf("      0x%016llxull,  // %s %s\n", static_cast<unsigned long long>(d), layer_name, c.name);
      } else if (k < want.size()) {
        EXPECT_EQ(d, want[k]) << layer_name << " " << c.name;
      }
      ++k;
    }
  }
  if (!print) {
    EXPECT_EQ(want.size(), k);
  }
}

// The alpha of one-colour text equals alpha × min(|Σ|, 1) of the coverage that its
// outlines give segment by segment: each glyph drawn from the parser with the renderer's
// pen and placement, every flattened segment moved to the ink rectangle and added through
// Coverage::line alone, then summed, here by the test. Arabic and Latin at several sizes,
// sub-pixel phases, far offsets, turns, scales and shears, inks of several colours and
// alphas, one buffer and bands of few rows.
TEST_F(RenderDigest, OneColourAlphaIsItsSegmentBySegmentCoverage) {
  const std::string arabic = "مرحبا بالعالم كيف حالك اليوم ";
  const std::string latin = "The quick brown fox jumps over the lazy dog again. ";
  const std::vector<std::pair<const char*, TextLayer>> layers = {
      {"arabic16", paragraph({{arabic + arabic + arabic, style("Noto Sans Arabic", 16)}}, 300)},
      {"arabic7", paragraph({{arabic + arabic, style("Noto Sans Arabic", 7.3f, rgb(0.2f, 0.4f, 0.9f))}}, 120)},
      {"arabic41", paragraph({{arabic, style("Noto Sans Arabic", 41, rgb(1, 0, 0, 0.6f))}}, 500)},
      {"latin16", paragraph({{latin + latin, style("Inter", 16, rgb(0, 1, 0))}}, 300)},
      {"latin9", paragraph({{latin, style("Inter", 9.5f, rgb(0.5f, 0.5f, 0.5f, 0.35f))}}, 150)},
      {"mono31", paragraph({{latin, style("JetBrains Mono", 31.25f)}}, 400)},
  };
  const PixelFormat rgbf{ColorMode::Rgb, SampleType::F32, true};
  struct Place {
    const char* name;
    Affine transform;
    std::size_t band_pixels = kBandPixels;
  };
  const std::vector<Place> places = {
      {"phase", Affine::translate(0.25, 0.5)},
      {"phase2", Affine::translate(0.8125, 0.0625)},
      {"whole", Affine::translate(3, -2)},
      {"far", Affine::translate(-1017.3, 70000.7)},
      {"turned", turn(30, 1, 40.5, -20.25)},
      {"upright", turn(90, 1, 0.5, 0.5)},
      {"scaled", turn(-7, 2.75, 3.1, 9.9)},
      {"small", turn(3, 0.4, 0.3, 0.7)},
      {"sheared", Affine{{1, 0.05, -0.4, 0.9, 0.6, 0.1}}},
      {"bands", Affine::translate(0.3, 0.6), 2000},
  };
  for (const auto& [layer_name, layer] : layers) {
    const layout::TextLayout t = lay(layer);
    ASSERT_FALSE(t.glyphs.empty()) << layer_name;
    const float alpha = layer.runs.front().style.color.alpha;
    for (const Place& place : places) {
      auto r = rasterize_warped(t, place.transform, rgbf, AntiAlias::Smooth, std::nullopt,
                                RasterOptions{place.band_pixels, kKeptSegmentBytes});
      ASSERT_TRUE(r.has_value());
      const Rect ink = r->ink;
      ASSERT_GT(ink.width(), 0) << layer_name << " " << place.name;
      struct Moved final : raster::LineSink {
        raster::Coverage* cov = nullptr;
        double ox = 0, oy = 0;
        void line(double x0, double y0, double x1, double y1) override { cov->line(x0 - ox, y0 - oy, x1 - ox, y1 - oy); }
      };
      auto cov = raster::Coverage::create(static_cast<std::uint32_t>(ink.width()), static_cast<std::uint32_t>(ink.height()));
      ASSERT_TRUE(cov.has_value());
      Moved moved;
      moved.cov = &*cov;
      moved.ox = ink.x0;
      moved.oy = ink.y0;
      const Affine& m = place.transform;
      const raster::Transform doc{m.m[0], m.m[1], m.m[2], m.m[3], m.m[4], m.m[5]};
      for (const layout::PlacedGlyph& g : t.glyphs) {
        const layout::GlyphFace& gf = t.faces[g.face];
        const auto face = parser::Face::open(gf.font->bytes(), gf.index, gf.font);
        ASSERT_TRUE(face.has_value());
        std::vector<float> coords;
        for (const std::int16_t c : gf.coords) coords.push_back(static_cast<float>(c) / 16384.0f);
        const parser::Instance inst = face->instance(coords, gf.size);
        raster::Pen pen(moved, raster::then(glyph_transform(t, g), doc));
        if (inst.outline(g.glyph_id, pen)) pen.close();
      }
      const std::vector<float> sums = std::move(*cov).finish();
      const std::vector<float> px = r->surface.read_region(ink);
      ASSERT_EQ(px.size(), sums.size() * 4);
      std::size_t differ = 0, inked = 0;
      for (std::size_t i = 0; i < sums.size(); ++i) {
        differ += std::bit_cast<std::uint32_t>(px[i * 4 + 3]) != std::bit_cast<std::uint32_t>(alpha * sums[i]);
        inked += sums[i] > 0;
      }
      EXPECT_EQ(differ, 0u) << layer_name << " " << place.name;
      EXPECT_GT(inked, 100u) << layer_name << " " << place.name;
    }
  }
}

}  // namespace render_digest_test
}  // namespace brevanto::text::render
