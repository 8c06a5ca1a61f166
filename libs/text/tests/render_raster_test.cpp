// The rasteriser core against FreeType's gray rasteriser on the same unhinted outlines,
// against the shoelace area of the flattened outline, and banded against one buffer.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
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


// The count of pieces is the formula's, at and around every count's boundary (where the
// thresholds of the default tolerance are found) and for values that are not numbers.
TEST(TextRaster, CurvePiecesFollowTheirFormula) {
  const auto formula = [](double dx, double dy, double tolerance) {
    double n = std::ceil(std::sqrt(0.75 * std::sqrt(dx * dx + dy * dy) / tolerance));
    if (!(n >= 1.0)) n = 1.0;
    return static_cast<std::uint32_t>(std::min(n, 100.0));
  };
  std::size_t checked = 0;
  for (const double tolerance : {kTolerance, 0.1, 0.0125}) {
    for (std::uint32_t k = 1; k <= 101; ++k) {
      // The length at which the count passes k: 0.75 · len / tolerance = k².
      const double edge = static_cast<double>(k) * k * tolerance / 0.75;
      for (const double turn : {0.0, 0.6, 1.3}) {
        double dx = edge * std::cos(turn), dy = edge * std::sin(turn);
        for (int i = 0; i < 300; ++i) dx = std::nextafter(dx, 0.0);
        for (int i = 0; i < 600; ++i, dx = std::nextafter(dx, INFINITY), ++checked)
          ASSERT_EQ(curve_pieces(dx, dy, tolerance), formula(dx, dy, tolerance)) << k << " " << dx << " " << dy;
      }
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {-0.0, -0.0}, {NAN, 1.0}, {1.0, NAN}, {inf, 0.0},
                                 {-inf, 2.0}, {1e300, 1e300}, {1e-300, 0.0}, {-3.25, 7.5}})
      EXPECT_EQ(curve_pieces(dx, dy, tolerance), formula(dx, dy, tolerance)) << dx << " " << dy;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> exponent(-20, 12), unit(-1, 1);
    for (int i = 0; i < 20000; ++i, ++checked) {
      const double dx = unit(rng) * std::exp2(exponent(rng)), dy = unit(rng) * std::exp2(exponent(rng));
      ASSERT_EQ(curve_pieces(dx, dy, tolerance), formula(dx, dy, tolerance)) << dx << " " << dy;
    }
  }
  EXPECT_GT(checked, 500000u);
}

// The pen's pieces are the curve's formula at equal steps of its parameter, written as the
// segment-by-segment pen wrote them (t = i / n, the Bernstein terms summed left to right),
// bit for bit, whether the sink takes each curve's pieces together or one by one: over
// quadratics and cubics of many sizes, placed by turns, scales, shears and far offsets.
TEST(TextRaster, PenPiecesAreTheCurveFormulaBitForBit) {
  struct Lines final : LineSink {
    std::vector<std::array<double, 4>> segs;
    void line(double x0, double y0, double x1, double y1) override { segs.push_back({x0, y0, x1, y1}); }
  };
  struct Together final : LineSink {
    std::vector<std::array<double, 4>> segs;
    std::size_t polylines = 0;
    void line(double x0, double y0, double x1, double y1) override { segs.push_back({x0, y0, x1, y1}); }
    void polyline(Pt from, std::span<const Pt> to) override {
      ++polylines;
      for (const Pt& p : to) {
        segs.push_back({from.x, from.y, p.x, p.y});
        from = p;
      }
    }
  };
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(-1, 1), exponent(-3, 6);
  std::size_t curves = 0, pieces_seen = 0;
  for (int round = 0; round < 400; ++round) {
    const double scale = std::exp2(exponent(rng)), turn = unit(rng) * 3.2, shear = unit(rng) * 0.5;
    const Transform t{scale * std::cos(turn), scale * std::sin(turn), -scale * std::sin(turn) + shear,
                      scale * std::cos(turn), unit(rng) * 1e5, unit(rng) * 300};
    const auto map = [&](float x, float y) {
      const double u = x, v = y;
      return std::pair{t.a * u + t.c * v + t.e, t.b * u + t.d * v + t.f};
    };
    const float size = static_cast<float>(std::exp2(exponent(rng)));
    auto pt = [&] { return static_cast<float>(unit(rng) * size); };
    Lines lines, want;
    Together together;
    Pen by_line(lines, t), by_curve(together, t);
    const float x0 = pt(), y0 = pt();
    by_line.move_to(x0, y0);
    by_curve.move_to(x0, y0);
    auto [cx, cy] = map(x0, y0);
    for (int k = 0; k < 6; ++k, ++curves) {
      if (k % 2 == 0) {
        const float qx = pt(), qy = pt(), x = pt(), y = pt();
        by_line.quad_to(qx, qy, x, y);
        by_curve.quad_to(qx, qy, x, y);
        const auto [ax, ay] = map(qx, qy);
        const auto [px, py] = map(x, y);
        const double dx = cx - 2 * ax + px, dy = cy - 2 * ay + py;
        double nd = std::ceil(std::sqrt(0.75 * std::sqrt(dx * dx + dy * dy) / kTolerance));
        const std::uint32_t n = static_cast<std::uint32_t>(std::min(std::max(nd, 1.0), 100.0));
        const double sx = cx, sy = cy;
        for (std::uint32_t i = 1; i <= n; ++i) {
          const double tt = static_cast<double>(i) / n, s = 1 - tt;
          const double nx = s * s * sx + 2 * tt * s * ax + tt * tt * px, ny = s * s * sy + 2 * tt * s * ay + tt * tt * py;
          want.segs.push_back({cx, cy, nx, ny});
          cx = nx;
          cy = ny;
        }
        pieces_seen += n;
      } else {
        const float ax0 = pt(), ay0 = pt(), bx0 = pt(), by0 = pt(), x = pt(), y = pt();
        by_line.cubic_to(ax0, ay0, bx0, by0, x, y);
        by_curve.cubic_to(ax0, ay0, bx0, by0, x, y);
        const auto [ax, ay] = map(ax0, ay0);
        const auto [bx, by] = map(bx0, by0);
        const auto [px, py] = map(x, y);
        const auto count = [](double dx, double dy) {
          const double nd = std::ceil(std::sqrt(0.75 * std::sqrt(dx * dx + dy * dy) / kTolerance));
          return static_cast<std::uint32_t>(std::min(std::max(nd, 1.0), 100.0));
        };
        const std::uint32_t n = std::max(count(cx - 2 * ax + bx, cy - 2 * ay + by), count(ax - 2 * bx + px, ay - 2 * by + py));
        const double sx = cx, sy = cy;
        for (std::uint32_t i = 1; i <= n; ++i) {
          const double tt = static_cast<double>(i) / n, s = 1 - tt;
          const double k0 = s * s * s, k1 = 3 * tt * s * s, k2 = 3 * tt * tt * s, k3 = tt * tt * tt;
          const double nx = k0 * sx + k1 * ax + k2 * bx + k3 * px, ny = k0 * sy + k1 * ay + k2 * by + k3 * py;
          want.segs.push_back({cx, cy, nx, ny});
          cx = nx;
          cy = ny;
        }
        pieces_seen += n;
      }
    }
    ASSERT_EQ(lines.segs.size(), want.segs.size()) << round;
    for (std::size_t i = 0; i < want.segs.size(); ++i)
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(lines.segs[i][c]), std::bit_cast<std::uint64_t>(want.segs[i][c]))
            << round << " " << i << " " << c;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(together.segs[i][c]), std::bit_cast<std::uint64_t>(want.segs[i][c]))
            << round << " " << i << " " << c;
      }
    EXPECT_EQ(together.polylines, 6u);
  }
  EXPECT_EQ(curves, 2400u);
  EXPECT_GT(pieces_seen, 10000u);
}

// A coverage fed polylines (moved by an offset, or from a pen) holds the cells that the
// same segments give one by one, bit for bit: random contours of short and long pieces,
// steep and flat, in and out of the raster, with points that are not finite, whole and
// banded.
TEST(TextRaster, PolylinesCoverAsTheirSegments) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr std::uint32_t w = 61, h = 47;
  for (int round = 0; round < 300; ++round) {
    const double ox = unit(rng) * 2000 - 1000, oy = unit(rng) * 2000 - 1000;
    const double step = std::exp2(unit(rng) * 8 - 4);
    std::vector<Pt> pts;
    double x = ox + unit(rng) * w, y = oy + unit(rng) * h;
    const int n = 2 + static_cast<int>(unit(rng) * 200);
    for (int i = 0; i < n; ++i) {
      x += (unit(rng) - 0.5) * step * (round % 3 == 0 ? 40 : 4);
      y += (unit(rng) - 0.5) * step * 4;
      const double r = unit(rng);
      pts.push_back({r < 0.01 ? NAN : r < 0.02 ? INFINITY : r < 0.03 ? 1e39 + ox : x, y});
    }
    pts.push_back(pts.front());
    const std::uint32_t first = round % 4 == 0 ? static_cast<std::uint32_t>(unit(rng) * h) : 0;
    const std::uint32_t rows = round % 4 == 0 ? std::max<std::uint32_t>(1, static_cast<std::uint32_t>(unit(rng) * (h - first))) : h;
    auto one = Coverage::create_band(w, h, first, rows);
    auto together = Coverage::create_band(w, h, first, rows);
    auto moved = Coverage::create_band(w, h, first, rows);
    ASSERT_TRUE(one && together && moved);
    for (std::size_t k = 1; k < pts.size(); ++k)
      one->line(pts[k - 1].x - ox, pts[k - 1].y - oy, pts[k].x - ox, pts[k].y - oy);
    moved->add_polyline(pts, ox, oy);
    std::vector<Pt> shifted;
    for (const Pt& p : pts) shifted.push_back({p.x - ox, p.y - oy});
    together->polyline(shifted.front(), std::span<const Pt>(shifted).subspan(1));
    const std::span<float> a = one->cells(), b = moved->cells(), c = together->cells();
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i])) << round << " " << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(c[i])) << round << " " << i;
    }
  }
}

// The polylines of small text go through a batched accumulation (four segments set up
// together, crossings of one or two rows of at most three cells each added without a
// branch on their widths, any other segment walked alone in its turn). Its cells equal, bit for bit, those the same segments
// give one by one through line(): glyph-like rings of short pieces at many sizes and
// sub-pixel phases, pieces ending on whole and half pixels, flat runs across many cells,
// steep runs across many rows, ink against the right edge and the last row (where a
// crossing's cells run into the spare cells), bands that start below the first row and end
// above the last, and polylines of every length around the batch's sizes.
TEST(TextRaster, BatchedPolylinesEqualSegmentBySegment) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    double radius;  // of the rings, in pixels
    double piece;   // the length of their pieces, in pixels
    int grid;       // 0: any phase; k: points on multiples of 1/k of a pixel
    bool banded;
  };
  const Case cases[] = {
      {"small text", 97, 41, 4, 0.4, 0, false},
      {"tiny text", 53, 19, 1.5, 0.15, 0, false},
      {"large text", 211, 173, 40, 1.2, 0, false},
      {"whole pixels", 64, 64, 9, 1.0, 1, false},
      {"half pixels", 64, 48, 6, 0.5, 2, false},
      {"quarters banded", 80, 70, 7, 0.6, 4, true},
      {"small banded", 97, 83, 5, 0.35, 0, true},
      {"long pieces", 120, 90, 30, 6.0, 0, false},
  };
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const Case& c : cases) {
    const auto snap = [&](double v) { return c.grid == 0 ? v : std::round(v * c.grid) / c.grid; };
    for (int round = 0; round < 40; ++round) {
      const double ox = std::floor(unit(rng) * 4000 - 2000) + (c.grid == 0 ? unit(rng) : 0.0);
      const double oy = std::floor(unit(rng) * 4000 - 2000) + (c.grid == 0 ? unit(rng) : 0.0);
      std::vector<std::vector<Pt>> lines;
      // Rings: a wobbly circle of short pieces, some crossing the raster's edges.
      for (int ring = 0; ring < 12; ++ring) {
        const double cx = unit(rng) * (c.w + 2 * c.radius) - c.radius;
        const double cy = unit(rng) * (c.h + 2 * c.radius) - c.radius;
        const double r = c.radius * (0.3 + unit(rng));
        const int n = std::max(3, static_cast<int>(2 * std::numbers::pi * r / c.piece));
        std::vector<Pt> pts;
        for (int i = 0; i < n; ++i) {
          const double a = 2 * std::numbers::pi * i / n, k = r * (0.8 + 0.4 * unit(rng));
          pts.push_back({snap(cx + k * std::cos(a)) + ox, snap(cy + k * std::sin(a)) + oy});
        }
        pts.push_back(pts.front());
        lines.push_back(std::move(pts));
      }
      // Flat and steep runs, runs along the right edge and the last row, and polylines of
      // 2 to 140 points (chunks of 64 segments, groups of four).
      const auto at = [&](double x, double y) { return Pt{x + ox, y + oy}; };
      const double w = c.w, h = c.h;
      lines.push_back({at(snap(unit(rng) * 3), snap(h * unit(rng))), at(snap(w - unit(rng) * 3), snap(h * unit(rng)) + 0.3)});
      lines.push_back({at(snap(w * unit(rng)), -5), at(snap(w * unit(rng)), h + 5)});
      lines.push_back({at(w, 0.5), at(w + 2, h - 0.5), at(w - 0.25, h), at(w, 0.5)});
      lines.push_back({at(w - 0.5, h - 0.75), at(w + 0.5, h - 0.25), at(w - 1.5, h - 0.1), at(w - 0.5, h - 0.75)});
      lines.push_back({at(0, h - 0.6), at(w, h - 0.4), at(w, h), at(0, h - 0.6)});
      for (const int n : {2, 3, 4, 5, 63, 64, 65, 66, 67, 68, 127, 128, 129, 140}) {
        std::vector<Pt> pts;
        double x = unit(rng) * w, y = unit(rng) * h;
        for (int i = 0; i < n; ++i) {
          x += (unit(rng) - 0.5) * 2 * c.piece;
          y += (unit(rng) - 0.5) * 2 * c.piece;
          pts.push_back(at(snap(x), snap(y)));
        }
        lines.push_back(std::move(pts));
      }
      const std::uint32_t first = c.banded ? static_cast<std::uint32_t>(unit(rng) * c.h / 2) : 0;
      const std::uint32_t rows = c.banded ? std::max<std::uint32_t>(1, static_cast<std::uint32_t>(unit(rng) * (c.h - first))) : c.h;
      auto one = Coverage::create_band(c.w, c.h, first, rows);
      auto batched = Coverage::create_band(c.w, c.h, first, rows);
      ASSERT_TRUE(one && batched);
      std::size_t inked = 0;
      for (const std::vector<Pt>& pts : lines) {
        for (std::size_t k = 1; k < pts.size(); ++k)
          one->line(pts[k - 1].x - ox, pts[k - 1].y - oy, pts[k].x - ox, pts[k].y - oy);
        batched->add_polyline(pts, ox, oy);
      }
      const std::span<float> a = one->cells(), b = batched->cells();
      ASSERT_EQ(a.size(), b.size());
      for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i]))
            << c.name << " round " << round << " cell " << i;
        inked += a[i] != 0.0f;
      }
      EXPECT_GT(inked, a.size() / 20) << c.name;
    }
  }
  // Rows past 2^24, where single precision holds every other row: bands of a tall, narrow
  // raster starting and ending on even and odd rows, crossed by pieces of one to a few
  // rows. Rows are taken for the band by their integer number, so none is written before
  // or after the band's buffer (a rounded row once put the row above an odd first row
  // there).
  constexpr std::uint32_t w = 8, h = (1u << 24) + 4096;
  for (const auto& [first, rows] : {std::pair{(1u << 24) + 1000, 64u}, std::pair{(1u << 24) + 1001, 63u},
                                    std::pair{(1u << 24) + 1001, 64u}}) {
    auto one = Coverage::create_band(w, h, first, rows);
    auto batched = Coverage::create_band(w, h, first, rows);
    ASSERT_TRUE(one && batched);
    for (int ring = 0; ring < 200; ++ring) {
      std::vector<Pt> pts;
      double x = unit(rng) * w, y = first - 8 + unit(rng) * (rows + 16);
      for (int i = 0; i < 40; ++i) {
        x += (unit(rng) - 0.5) * 3;
        y += (unit(rng) - 0.5) * 7;
        pts.push_back({x, y});
      }
      for (std::size_t k = 1; k < pts.size(); ++k) one->line(pts[k - 1].x, pts[k - 1].y, pts[k].x, pts[k].y);
      batched->add_polyline(pts, 0, 0);
    }
    const std::span<float> a = one->cells(), b = batched->cells();
    std::size_t inked = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i]), std::bit_cast<std::uint32_t>(b[i]))
          << "far rows from " << first << ", cell " << i;
      inked += a[i] != 0.0f;
    }
    EXPECT_GT(inked, a.size() / 4);
  }
}

}  // namespace
}  // namespace brevanto::text::raster
