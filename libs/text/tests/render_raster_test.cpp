// The rasteriser core against FreeType's gray rasteriser on the same unhinted outlines,
// against the shoelace area of the flattened outline, and banded against one buffer.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "text/render/raster.hpp"

namespace brevanto::text::raster {
namespace {

constexpr FT_Fixed kOne = 0x10000;
constexpr const char* kFont = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";

// A glyph outline loaded unhinted at 40 px, transformed and moved by FreeType itself (so
// both rasterisers see exactly the same 26.6 points), framed with a margin.
struct Glyph {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  FT_Outline* outline = nullptr;
  std::uint32_t width = 0, height = 0;
  int origin_x = 0, origin_y = 0;  // 26.6 shift applied so the box starts at the margin
  bool straight = true;

  Glyph(char ch, FT_Matrix m, FT_Pos dx, FT_Pos dy) {
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, kFont, 0, &face), 0);
    EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, 40), 0);
    EXPECT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(ch), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
    outline = &face->glyph->outline;
    FT_Outline_Transform(outline, &m);
    FT_BBox box;
    FT_Outline_Get_CBox(outline, &box);
    // Keep the sub-pixel offset (dx, dy) but move the box to start three pixels in.
    const FT_Pos sx = -(box.xMin & ~63) + 3 * 64 + dx, sy = -(box.yMin & ~63) + 3 * 64 + dy;
    FT_Outline_Translate(outline, sx, sy);
    FT_Outline_Get_CBox(outline, &box);
    width = static_cast<std::uint32_t>((box.xMax + 63) / 64 + 3);
    height = static_cast<std::uint32_t>((box.yMax + 63) / 64 + 3);
    for (short i = 0; i < outline->n_points; ++i)
      if (FT_CURVE_TAG(outline->tags[i]) != FT_CURVE_TAG_ON) straight = false;
  }
  ~Glyph() {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
  }
  Glyph(const Glyph&) = delete;
  Glyph& operator=(const Glyph&) = delete;

  // FreeType's coverage, row 0 at the top, as 0..1: the outline rendered at four times
  // the size (scaling 26.6 points by 4 is exact) and each 4 × 4 block averaged, which is
  // the exact area fraction of the pixel up to FreeType's own error. At one times the size
  // FreeType rounds edge crossings to 1/256 pixel and truncates coverage, and it flattens
  // curves to within a quarter pixel, too coarse an oracle for these bounds.
  std::vector<float> freetype() const {
    constexpr std::uint32_t k = 4;
    const std::uint32_t bw = width * k, bh = height * k;
    std::vector<unsigned char> buf(std::size_t{bw} * bh, 0);
    FT_Bitmap bm{};
    bm.rows = bh;
    bm.width = bw;
    bm.pitch = static_cast<int>(bw);
    bm.buffer = buf.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Raster_Params params{};
    params.target = &bm;
    params.source = outline;
    params.flags = FT_RASTER_FLAG_AA;
    FT_Matrix up{kOne * 4, 0, 0, kOne * 4}, down{kOne / 4, 0, 0, kOne / 4};
    FT_Outline_Transform(outline, &up);
    EXPECT_EQ(FT_Outline_Render(lib, outline, &params), 0);
    FT_Outline_Transform(outline, &down);
    std::vector<float> out(std::size_t{width} * height, 0.0f);
    for (std::uint32_t y = 0; y < bh; ++y)
      for (std::uint32_t x = 0; x < bw; ++x)
        out[std::size_t{y / k} * width + x / k] += buf[std::size_t{y} * bw + x] / (255.0f * k * k);
    return out;
  }

  // Feeds the outline's points (26.6, y up) to a sink as 32-bit floats in pixels.
  void draw(parser::OutlineSink& sink) const {
    FT_Outline_Funcs f{};
    f.move_to = [](const FT_Vector* p, void* u) {
      static_cast<parser::OutlineSink*>(u)->move_to(p->x / 64.0f, p->y / 64.0f);
      return 0;
    };
    f.line_to = [](const FT_Vector* p, void* u) {
      static_cast<parser::OutlineSink*>(u)->line_to(p->x / 64.0f, p->y / 64.0f);
      return 0;
    };
    f.conic_to = [](const FT_Vector* c, const FT_Vector* p, void* u) {
      static_cast<parser::OutlineSink*>(u)->quad_to(c->x / 64.0f, c->y / 64.0f, p->x / 64.0f, p->y / 64.0f);
      return 0;
    };
    f.cubic_to = [](const FT_Vector* a, const FT_Vector* b, const FT_Vector* p, void* u) {
      static_cast<parser::OutlineSink*>(u)->cubic_to(a->x / 64.0f, a->y / 64.0f, b->x / 64.0f,
                                                     b->y / 64.0f, p->x / 64.0f, p->y / 64.0f);
      return 0;
    };
    // The decomposer ends contours implicitly: close each one before the next starts.
    struct Closing final : parser::OutlineSink {
      parser::OutlineSink& s;
      bool open = false;
      explicit Closing(parser::OutlineSink& inner) : s(inner) {}
      void move_to(float x, float y) override {
        if (open) s.close();
        open = true;
        s.move_to(x, y);
      }
      void line_to(float x, float y) override { s.line_to(x, y); }
      void quad_to(float a, float b, float x, float y) override { s.quad_to(a, b, x, y); }
      void cubic_to(float a, float b, float c, float d, float x, float y) override {
        s.cubic_to(a, b, c, d, x, y);
      }
      void close() override { s.close(); }
    } closing(sink);
    EXPECT_EQ(FT_Outline_Decompose(outline, &f, &closing), 0);
    if (closing.open) sink.close();
  }

  // Pixel space: y down, row 0 at the top of the frame.
  Transform flip() const { return {1, 0, 0, -1, 0, static_cast<double>(height)}; }
};

struct Tee final : LineSink {
  LineSink& a;
  LineSink& b;
  Tee(LineSink& x, LineSink& y) : a(x), b(y) {}
  void line(double x0, double y0, double x1, double y1) override {
    a.line(x0, y0, x1, y1);
    b.line(x0, y0, x1, y1);
  }
};

struct Shoelace final : LineSink {
  double twice = 0;
  void line(double x0, double y0, double x1, double y1) override { twice += x0 * y1 - x1 * y0; }
};

std::vector<float> ours(const Glyph& g) {
  auto cov = Coverage::create(g.width, g.height);
  EXPECT_TRUE(cov.has_value());
  Pen pen(*cov, g.flip());
  g.draw(pen);
  return std::move(*cov).finish();
}

struct Case {
  char ch;
  FT_Matrix m;  // 16.16
  FT_Pos dx, dy;  // 26.6
};

const Case kStraight[] = {
    {'H', {kOne, 0, 0, kOne}, 0, 0},
    {'E', {kOne, 0, 0, kOne}, 17, 40},
    {'L', {kOne * 3 / 2, 0, 0, kOne}, 5, 63},
    {'T', {kOne, kOne / 4, 0, kOne}, 33, 9},  // sheared
    {'K', {58000, -30000, 30000, 58000}, 21, 50},  // rotated
    {'Z', {kOne / 2, 0, 0, kOne * 2}, 1, 1},
};
const Case kCurved[] = {
    {'O', {kOne, 0, 0, kOne}, 0, 0},
    {'S', {kOne, kOne / 4, 0, kOne}, 13, 27},
    {'g', {58000, -30000, 30000, 58000}, 40, 3},
    {'@', {kOne * 2, 0, 0, kOne * 2}, 7, 11},
};

TEST(TextRaster, StraightGlyphsMatchFreeTypeGray) {
  for (const Case& c : kStraight) {
    SCOPED_TRACE(c.ch);
    const Glyph g(c.ch, c.m, c.dx, c.dy);
    ASSERT_TRUE(g.straight);
    const std::vector<float> want = g.freetype(), got = ours(g);
    ASSERT_EQ(got.size(), want.size());
    float worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - want[i]));
    EXPECT_LE(worst, 1.0f / 255.0f);
  }
}

TEST(TextRaster, CurvedGlyphsCloseToFreeTypeGray) {
  for (const Case& c : kCurved) {
    SCOPED_TRACE(c.ch);
    const Glyph g(c.ch, c.m, c.dx, c.dy);
    ASSERT_FALSE(g.straight);
    const std::vector<float> want = g.freetype(), got = ours(g);
    ASSERT_EQ(got.size(), want.size());
    double worst = 0, sum_got = 0, sum_want = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
      sum_got += got[i];
      sum_want += want[i];
    }
    EXPECT_LE(worst, 0.04);
    EXPECT_NEAR(sum_got, sum_want, 0.01 * sum_want);
  }
}

TEST(TextRaster, CoverageSumIsShoelaceArea) {
  std::vector<Case> all(std::begin(kStraight), std::end(kStraight));
  all.insert(all.end(), std::begin(kCurved), std::end(kCurved));
  for (const Case& c : all) {
    SCOPED_TRACE(c.ch);
    const Glyph g(c.ch, c.m, c.dx, c.dy);
    auto cov = Coverage::create(g.width, g.height);
    ASSERT_TRUE(cov.has_value());
    Shoelace area;
    Tee tee(*cov, area);
    Pen pen(tee, g.flip());
    g.draw(pen);
    double sum = 0;
    for (float v : std::move(*cov).finish()) sum += v;
    const double want = std::fabs(area.twice) / 2;
    ASSERT_GT(want, 10.0);
    EXPECT_NEAR(sum, want, 1e-4 * want);
  }
}

TEST(TextRaster, BandsEqualOneBuffer) {
  // The frame is cut tighter than the glyph on every side so that segments leave it left,
  // right (spilling into the next row), above and below.
  for (const Case& c : {kCurved[1], kCurved[2], kStraight[4]}) {
    SCOPED_TRACE(c.ch);
    const Glyph g(c.ch, c.m, c.dx, c.dy);
    Segments segs;
    const std::uint32_t w = g.width - 8, h = g.height - 7;
    Pen pen(segs, {1, 0, 0, -1, -4, static_cast<double>(g.height) - 3});
    g.draw(pen);
    ASSERT_FALSE(segs.failed);
    auto one = Coverage::create(w, h);
    ASSERT_TRUE(one.has_value());
    for (const auto& s : segs.segs) one->line(s.x0, s.y0, s.x1, s.y1);
    const std::vector<float> want = std::move(*one).finish();
    for (std::size_t budget : {std::size_t{0}, std::size_t{w} + 2, std::size_t{w} * 3 + 2,
                               std::size_t{w} * 7 + 5, std::size_t{w} * h + 2}) {
      SCOPED_TRACE(budget);
      std::vector<float> got;
      std::uint32_t next_row = 0;
      auto done = rasterize_banded(segs.segs, w, h, budget,
                                   [&](std::uint32_t first, std::span<const float> rows) {
                                     EXPECT_EQ(first, next_row);
                                     next_row += static_cast<std::uint32_t>(rows.size() / w);
                                     got.insert(got.end(), rows.begin(), rows.end());
                                   });
      ASSERT_TRUE(done.has_value());
      ASSERT_EQ(got.size(), want.size());
      double worst = 0, ink = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
        ink += want[i];
      }
      EXPECT_LE(worst, 1e-6);
      EXPECT_GT(ink, 50.0);
    }
  }
}

TEST(TextRaster, HugeRasterIsAnErrorNotAnAbort) {
  auto cov = Coverage::create(1u << 20, 1u << 20);
  ASSERT_FALSE(cov.has_value());
  EXPECT_EQ(cov.error().kind, RasterError::Kind::TooLarge);
  EXPECT_EQ(cov.error().message(), "The text raster of 1048576 × 1048576 pixels is too large");
  const Segments::Seg seg{0, 0, 1, 1e9};
  bool called = false;
  auto banded = rasterize_banded(std::span(&seg, 1), 70000, 70000, kBandBudgetCells,
                                 [&](std::uint32_t, std::span<const float>) { called = true; });
  ASSERT_FALSE(banded.has_value());
  EXPECT_EQ(banded.error().kind, RasterError::Kind::TooLarge);
  EXPECT_FALSE(called);
}

TEST(TextRaster, ContoursCloseAndNonFiniteIsDropped) {
  // Two unit-area squares, neither closed explicitly: move_to and the final close end them.
  auto cov = Coverage::create(6, 3);
  ASSERT_TRUE(cov.has_value());
  Pen pen(*cov, {1, 0, 0, 1, 0, 0});
  pen.move_to(1, 1);
  pen.line_to(2, 1);
  pen.line_to(2, 2);
  pen.line_to(1, 2);
  pen.move_to(3.5f, 1);
  pen.line_to(4.5f, 1);
  pen.line_to(4.5f, 2);
  pen.line_to(3.5f, 2);
  pen.close();
  cov->line(0, 0, NAN, 2);
  cov->line(0, 0, 1, INFINITY);
  const std::vector<float> got = std::move(*cov).finish();
  const std::vector<float> want = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(got, want);

  Bounds b;
  b.line(NAN, 0, 2, 3);
  b.line(-1, INFINITY, 5, -4);
  EXPECT_TRUE(b.present);
  EXPECT_EQ(std::vector<double>({b.min_x, b.min_y, b.max_x, b.max_y}),
            std::vector<double>({2, -4, 5, 3}));
}

TEST(TextRaster, NoneModeIsBinaryAtHalf) {
  std::vector<float> c = {0.0f, 0.4999f, 0.5f, 0.5001f, 1.0f};
  binarize(c);
  EXPECT_EQ(c, std::vector<float>({0, 0, 1, 1, 1}));
}

TEST(TextRaster, PenFlattensWithinTolerance) {
  // A quarter circle of radius 100 as one cubic: every flattened vertex lies on the
  // curve's polygon within the tolerance of the true circle (the cubic's own error is
  // 0.027 % of the radius).
  struct Points final : LineSink {
    std::vector<std::pair<double, double>> p;
    void line(double, double, double x1, double y1) override { p.emplace_back(x1, y1); }
  } pts;
  Pen pen(pts, {1, 0, 0, 1, 0, 0});
  const float k = 55.228475f;
  pen.move_to(100, 0);
  pen.cubic_to(100, k, k, 100, 0, 100);
  ASSERT_GE(pts.p.size(), 10u);
  ASSERT_LE(pts.p.size(), 100u);
  for (std::size_t i = 0; i + 1 < pts.p.size(); ++i) {
    const double mx = (pts.p[i].first + pts.p[i + 1].first) / 2;
    const double my = (pts.p[i].second + pts.p[i + 1].second) / 2;
    EXPECT_LE(100 - std::hypot(mx, my), kTolerance + 0.03);
  }
}

TEST(TextRaster, RecorderMapsEveryPoint) {
  Recorder rec({2, 0, 0, -2, 10, 20}, {1, 0, 0, 1, 0.5, -1});
  rec.move_to(1, 1);
  rec.quad_to(2, 0, 3, 1);
  rec.cubic_to(0, 0, 1, 1, 2, 2);
  rec.line_to(0, 0);
  rec.close();
  const std::vector<PathEl> want = {MoveTo{12.5, 17},
                                    QuadTo{14.5, 19, 16.5, 17},
                                    CubicTo{10.5, 19, 12.5, 17, 14.5, 15},
                                    LineTo{10.5, 19},
                                    Close{}};
  EXPECT_EQ(rec.elements, want);
}

}  // namespace
}  // namespace brevanto::text::raster
