// The mesh and triangle warps: exact identity maps, an affine mesh against the projective
// warp, a curved mesh against OpenCV's remap over the mesh's dense map (computed by the
// oracle with numpy), the grid sizes, degenerate and oversized meshes, blocks split under a
// lowered window bound and an extreme reduction past the built-in one, the one-channel
// warp's flattening and the placing of smart-object sources, and overlapping triangles
// in list order whatever the destination box.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <random>
#include <vector>

#include "algo/warp/mesh_warp.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto::mesh_warp_test {
namespace {

using warp::Interp;
using warp::Triangle;
using warp::Vertex;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

Surface random_surface(const Rect& r, PixelFormat f, unsigned seed) {
  std::mt19937 rng(seed);
  testing::UniformFloat u(0.0f, 1.0f);
  const std::size_t n = f.channels();
  std::vector<float> px(static_cast<std::size_t>(r.width()) * r.height() * n);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = (f.alpha && i % n == n - 1) ? 0.5f + 0.5f * u(rng) : u(rng);
  Surface s(f);
  s.write_region(r, px);
  return s;
}

// A smooth opaque picture at r: OpenCV's remap rounds sample positions to 1/32 pixel, so
// the comparison needs gentle gradients (below 0.1 per pixel here).
Surface smooth_surface(const Rect& r) {
  const auto w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
  std::vector<float> px(w * h * 4);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      float* p = px.data() + (y * w + x) * 4;
      for (std::size_t c = 0; c < 3; ++c)
        p[c] = static_cast<float>(0.5 + 0.25 * std::sin(double(x) / 5.0 + double(c)) * std::cos(double(y) / 7.0 - double(c)));
      p[3] = 1.0f;
    }
  Surface s(kRgbaF);
  s.write_region(r, px);
  return s;
}

Surface ok(std::expected<Surface, AllocationError> r) {
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? std::move(*r) : Surface{};
}

const warp::MeshMap kIdentity = [](double x, double y) { return Point{x, y}; };

TEST(MeshWarp, IdentityMapReproducesTheSourceExactlyWithNearestAndBicubic) {
  const Rect r{5, 7, 45, 37};
  const Surface src = random_surface(Rect{0, 0, 60, 50}, kRgba8, 3);
  for (Interp i : {Interp::Nearest, Interp::Bicubic}) {
    const Surface out = ok(warp::warp_mesh_surface(src, r, kIdentity, i));
    EXPECT_EQ(out.content_bounds(), r);
    EXPECT_EQ(out.read_region(r), src.read_region(r));
  }
}

TEST(MeshWarp, IdentityMapAcrossTilesReproducesTheSourceExactly) {
  // A rectangle across tile boundaries on both axes (and across negative coordinates), in
  // four channels (the four-channel bicubic kernel) and in grey with alpha (the general taps).
  const Rect r{-70, 190, 300, 330};
  for (const PixelFormat f : {kRgba8, PixelFormat{ColorMode::Grayscale, SampleType::U8, true}}) {
    const Surface src = random_surface(Rect{-80, 180, 310, 340}, f, 5);
    for (Interp i : {Interp::Nearest, Interp::Bicubic}) {
      const Surface out = ok(warp::warp_mesh_surface(src, r, kIdentity, i));
      EXPECT_EQ(out.content_bounds(), r);
      EXPECT_EQ(out.read_region(r), src.read_region(r));
    }
  }
}

TEST(MeshWarp, SourcePositionsFarOutsideTheSourceReadNothing) {
  // One triangle's source positions lie 1e300 pixels away (finite, so they are sampled):
  // its pixels stay transparent and the other triangle renders as it does alone.
  const Rect r{0, 0, 64, 64};
  const Surface src = random_surface(r, kRgba8, 9);
  const std::vector<Vertex> v{{0, 0, 0, 0},       {40, 0, 40, 0},       {0, 40, 0, 40},
                              {50, 50, -1e300, 1e300}, {90, 50, 1e300, 1e300}, {50, 90, -1e300, -1e300}};
  const std::vector<Triangle> both{{0, 1, 2}, {3, 4, 5}}, first{{0, 1, 2}};
  for (Interp i : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
    const Surface got = ok(warp::warp_triangles(src, r, v, both, i));
    const Surface want = ok(warp::warp_triangles(src, r, v, first, i));
    EXPECT_EQ(got.content_bounds(), want.content_bounds());
    EXPECT_EQ(got.read_region(Rect{0, 0, 96, 96}), want.read_region(Rect{0, 0, 96, 96}));
  }
}

TEST(MeshWarp, TwoTriangleAffineMeshEqualsTheProjectiveWarp) {
  const Rect r{10, 10, 74, 58};
  const Surface src = random_surface(r, kRgbaF, 4);
  // (x, y) -> A (x, y) + t: a rotation with scale and shear; no reduction below 0.5.
  const double a = 1.1, b = 0.35, c = -0.2, d = 0.9, e = 31.5, f = -4.25;
  auto fwd = [&](double x, double y) { return Point{a * x + c * y + e, b * x + d * y + f}; };
  std::vector<Vertex> v;
  for (auto [x, y] : std::vector<std::pair<double, double>>{{10, 10}, {74, 10}, {74, 58}, {10, 58}}) {
    const Point p = fwd(x, y);
    v.push_back(Vertex{p.x, p.y, x, y});
  }
  const std::vector<Triangle> t{{0, 1, 2}, {0, 2, 3}};
  const Homography h{{a, c, e, b, d, f, 0, 0, 1}};
  const auto inv = *h.inverse();
  for (Interp i : {Interp::Bilinear, Interp::Bicubic}) {
    const Surface mesh = ok(warp::warp_triangles(src, r, v, t, i));
    const Surface proj = ok(transform::warp(src, r, h, i));
    const Rect box = Rect::union_(mesh.content_bounds(), proj.content_bounds());
    std::array<float, 4> pm{}, pp{};
    int compared = 0;
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) {
        // Pixels whose centre maps inside the source rectangle: both warps cover them.
        const auto s = inv.map(x + 0.5, y + 0.5);
        if (!(s[0] > r.x0 + 1e-6 && s[0] < r.x1 - 1e-6 && s[1] > r.y0 + 1e-6 && s[1] < r.y1 - 1e-6)) continue;
        mesh.read_pixel(x, y, pm);
        proj.read_pixel(x, y, pp);
        for (int k = 0; k < 4; ++k) ASSERT_NEAR(pm[k], pp[k], 1e-4) << x << "," << y << " " << k;
        ++compared;
      }
    EXPECT_GT(compared, 2500);
  }
}

// The bicubic taps of a four-channel picture are summed without a bounds test where all
// sixteen lie inside the source window, four pixels side by side for integer samples: each
// colour channel of an RGBA picture warped through a curved map is bit-equal to that channel
// with the same alpha warped as a grey picture (whose taps are always tested, one pixel at a
// time), near the window's edges and inside it, for float and for 8-bit samples.
TEST(MeshWarp, BicubicRgbaEqualsEachChannelWarpedAsGreyWithAlpha) {
  const Rect r{3, 2, 83, 62};
  const warp::MeshMap bend = [](double x, double y) {
    return Point{x + 3.5 * std::sin(y / 9.0) + 0.3, y + 2.25 * std::cos(x / 11.0) - 0.4};
  };
  for (const SampleType sample : {SampleType::F32, SampleType::U8}) {
    SCOPED_TRACE(sample == SampleType::F32 ? "f32" : "u8");
    const PixelFormat grey_alpha{ColorMode::Grayscale, sample, true};
    const Surface colour = random_surface(r, PixelFormat{ColorMode::Rgb, sample, true}, 11);
    const std::vector<float> rgba = colour.read_region(r);
    const Surface a = ok(warp::warp_mesh_surface(colour, r, bend, Interp::Bicubic));
    const Rect box = a.content_bounds();
    ASSERT_FALSE(box.is_empty());
    const std::vector<float> pa = a.read_region(box);
    for (std::size_t c = 0; c < 3; ++c) {
      std::vector<float> ga;
      for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) ga.insert(ga.end(), {rgba[i + c], rgba[i + 3]});
      Surface grey(grey_alpha);
      grey.write_region(r, ga);
      ASSERT_EQ(grey.read_region(r), ga);
      const Surface b = ok(warp::warp_mesh_surface(grey, r, bend, Interp::Bicubic));
      EXPECT_EQ(b.content_bounds(), box);
      const std::vector<float> pb = b.read_region(box);
      ASSERT_EQ(pa.size(), pb.size() * 2);
      for (std::size_t i = 0; i < pb.size() / 2; ++i) {
        ASSERT_EQ(pa[i * 4 + c], pb[i * 2]) << "pixel " << i << " channel " << c;
        ASSERT_EQ(pa[i * 4 + 3], pb[i * 2 + 1]) << "pixel " << i << " alpha";
      }
    }
  }
}

// The stored bytes of two results and their content bounds are the same.
void expect_same_bits(const Surface& a, const Surface& b, const std::string& what) {
  ASSERT_EQ(a.content_bounds(), b.content_bounds()) << what;
  const Rect c = a.content_bounds();
  if (c.is_empty()) return;
  const std::vector<std::uint8_t> x = a.to_interleaved(c), y = b.to_interleaved(c);
  ASSERT_EQ(x.size(), y.size()) << what;
  std::size_t differ = 0, first = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] != y[i] && differ++ == 0) first = i;
  EXPECT_EQ(differ, 0u) << what << ": first at byte " << first << " of " << x.size();
}

// A grid of nx x ny cells over r whose destination is r scaled by `scale` about (cx, cy),
// bent by `bend` pixels and, with `fold`, turned back over itself halfway across.
std::pair<std::vector<Vertex>, std::vector<Triangle>> grid_mesh(const Rect& r, int nx, int ny, double scale,
                                                                double bend, bool fold, double cx, double cy) {
  std::vector<Vertex> v;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) {
      const double sx = r.x0 + double(r.width()) * i / nx, sy = r.y0 + double(r.height()) * j / ny;
      double dx = (sx - r.x0) * scale, dy = (sy - r.y0) * scale;
      if (fold && i > nx / 2) dx = double(r.width()) * scale - dx;
      v.push_back(Vertex{cx + dx + bend * std::sin(sy / 13.0), cy + dy + bend * std::cos(sx / 17.0), sx, sy});
    }
  std::vector<Triangle> t;
  for (int k = 0; k < ny; ++k)
    for (int l = 0; l < nx; ++l) {
      const std::size_t a = std::size_t(k) * std::size_t(nx + 1) + std::size_t(l);
      t.push_back({a, a + 1, a + std::size_t(nx) + 2});
      t.push_back({a, a + std::size_t(nx) + 2, a + std::size_t(nx) + 1});
    }
  return {v, t};
}

// Meshes whose blocks read windows far larger than a block (a reduction, a fold over
// itself, a reduction bent across tiles), rendered with the window bound lowered so that
// blocks split down to a few pixels, give exactly the bytes of the ordinary render, and no
// window read exceeds the bound.
TEST(MeshWarp, BoundedWindowsSplitBlocksWithoutChangingAValue) {
  const Rect r{-7, 3, 143, 113};
  struct Mesh {
    const char* name;
    int nx, ny;
    double scale, bend;
    bool fold;
    double cx, cy;
  };
  const Mesh meshes[] = {
      {"reduction", 12, 9, 0.3, 1.5, false, 20.25, 11.5},
      {"fold", 16, 8, 0.45, 2.0, true, 240.5, -30.0},
      {"bent reduction across tiles", 20, 14, 0.2, 6.0, false, 245.0, 250.0},
  };
  const std::pair<const char*, PixelFormat> formats[] = {
      {"rgba8", kRgba8},
      {"rgba float", kRgbaF},
      {"rgb8 without alpha", PixelFormat{ColorMode::Rgb, SampleType::U8, false}},
      {"grey alpha 16", PixelFormat{ColorMode::Grayscale, SampleType::U16, true}},
      {"cmyk 16 without alpha", PixelFormat{ColorMode::Cmyk, SampleType::U16, false}},
  };
  const std::size_t kBound = 100;
  unsigned seed = 20;
  for (const auto& [fname, f] : formats) {
    const Surface src = random_surface(r, f, seed++);
    for (const Mesh& m : meshes) {
      const auto [v, t] = grid_mesh(r, m.nx, m.ny, m.scale, m.bend, m.fold, m.cx, m.cy);
      for (Interp i : {Interp::Nearest, Interp::Bilinear, Interp::Bicubic}) {
        const std::string what = std::string(fname) + ", " + m.name + ", interp " + std::to_string(int(i));
        const Surface whole = ok(warp::warp_triangles(src, r, v, t, i));
        ASSERT_FALSE(whole.content_bounds().is_empty()) << what;
        // The positions spread: unbounded, some block's window holds far more than a block.
        WindowBound unbounded;
        unbounded.pixels = std::numeric_limits<std::size_t>::max();
        expect_same_bits(whole, ok(warp::warp_triangles(src, r, v, t, i, unbounded)), what + ", unbounded");
        EXPECT_GT(unbounded.largest.load(), std::size_t{64 * 64}) << what;
        WindowBound bound;
        bound.pixels = kBound;
        expect_same_bits(whole, ok(warp::warp_triangles(src, r, v, t, i, bound)), what + ", bounded");
        EXPECT_GT(bound.largest.load(), 0u) << what;
        EXPECT_LE(bound.largest.load(), kBound) << what;
      }
    }
  }
}

// Result tiles start from released blocks when the pool keeps them: whatever those blocks
// held, every pixel that no piece renders is the default (zero) pixel, so the result holds
// the bytes of one made from fresh blocks. The cases reach every part of a tile that its
// pieces do not write: the tile outside the destination box (a box off the tile edges),
// blocks that no triangle meets (a mesh with a gap), and blocks
// and quarters whose window holds no stored source pixel (the source covers the left part
// only), with and without a lowered window bound.
TEST(MeshWarp, ResultTilesFromReusedBlocksHoldTheBytesOfFreshOnes) {
  const Rect r{-37, 11, 300, 280};
  const std::pair<const char*, PixelFormat> formats[] = {
      {"rgba8", kRgba8},
      {"grey alpha 16", PixelFormat{ColorMode::Grayscale, SampleType::U16, true}},
      {"cmyk float without alpha", PixelFormat{ColorMode::Cmyk, SampleType::F32, false}},
  };
  auto [v, all] = grid_mesh(r, 16, 14, 1.0, 3.0, false, r.x0 + 1.5, r.y0 - 2.25);
  // Every third triangle left out, and every triangle of the cells of columns 2 to 12 and
  // rows 2 to 11: a gap of about 195 x 190 pixels that holds whole blocks.
  std::vector<Triangle> t;
  for (std::size_t k = 0; k < all.size(); ++k) {
    const std::size_t col = k / 2 % 16, row = k / 2 / 16;
    if (k % 3 != 1 && !(col >= 2 && col <= 12 && row >= 2 && row <= 11)) t.push_back(all[k]);
  }
  unsigned seed = 40;
  for (const auto& [fname, f] : formats) {
    const Surface src = random_surface(Rect{r.x0, r.y0, 150, r.y1}, f, seed++);
    for (Interp i : {Interp::Nearest, Interp::Bicubic})
      for (const std::size_t limit : {warp::kWarpWindowBound, std::size_t{100}}) {
        const std::string what = std::string(fname) + ", interp " + std::to_string(int(i)) + ", bound " + std::to_string(limit);
        (void)purge_tile_blocks();
        WindowBound fresh_bound;
        fresh_bound.pixels = limit;
        const Surface fresh = ok(warp::warp_triangles(src, r, v, t, i, fresh_bound));
        ASSERT_FALSE(fresh.content_bounds().is_empty()) << what;
        {
          // Sixteen blocks of the result's tile size, every byte 0xA5, released into the pool.
          Surface dirty(fresh.format);
          const Rect d{0, 0, 4 * kTileSize, 4 * kTileSize};
          dirty.write_interleaved(d, std::vector<std::uint8_t>(static_cast<std::size_t>(d.width() * d.height()) * dirty.bytes_per_pixel(), 0xA5));
        }
        const std::size_t pooled = pooled_tile_bytes();
        ASSERT_GE(pooled, 16 * fresh.tiles.tile_bytes()) << what;
        WindowBound bound;
        bound.pixels = limit;
        const Surface reused = ok(warp::warp_triangles(src, r, v, t, i, bound));
        EXPECT_LT(pooled_tile_bytes(), pooled) << what << ": the result took blocks from the pool";
        ASSERT_EQ(fresh.tile_bounds(), reused.tile_bounds()) << what;
        EXPECT_EQ(fresh.to_interleaved(fresh.tile_bounds()), reused.to_interleaved(fresh.tile_bounds())) << what;
        EXPECT_TRUE(fresh == reused) << what;
      }
  }
}

// A source without alpha is sampled through its copy with alpha, whose default pixel is
// opaque: where its tiles are absent it is that pixel, not nothing. The identity map over
// a source that stores one tile of a 600 x 300 rectangle gives the copy with alpha
// everywhere in it (opaque black where nothing is stored), whatever the block or piece
// that reads the absent part. A source with alpha keeps its absent part transparent and
// unstored.
TEST(MeshWarp, AbsentTilesOfASourceWithoutAlphaReadAsItsOpaqueDefaultPixel) {
  const Rect r{0, 0, 600, 300};
  const auto [v, t] = grid_mesh(r, 6, 3, 1.0, 0.0, false, 0, 0);  // the identity
  for (const PixelFormat f : {PixelFormat{ColorMode::Rgb, SampleType::U8, false},
                              PixelFormat{ColorMode::Grayscale, SampleType::U16, false}}) {
    const Surface src = random_surface(Rect{0, 0, 256, 256}, f, 61);
    const Surface expected = src.convert(PixelFormat{f.mode, f.sample, true});
    ASSERT_EQ(expected.read_region(Rect{400, 100, 401, 101}).back(), 1.0f);
    for (Interp i : {Interp::Nearest, Interp::Bicubic})
      for (const std::size_t limit : {warp::kWarpWindowBound, std::size_t{100}}) {
        const std::string what = "channels " + std::to_string(f.channels()) + ", interp " + std::to_string(int(i)) + ", bound " + std::to_string(limit);
        WindowBound bound;
        bound.pixels = limit;
        const Surface out = ok(warp::warp_triangles(src, r, v, t, i, bound));
        EXPECT_EQ(out.content_bounds(), r) << what;
        EXPECT_EQ(out.read_region(r), expected.read_region(r)) << what;
      }
  }
  const Surface with_alpha = random_surface(Rect{0, 0, 256, 256}, kRgba8, 62);
  const Surface out = ok(warp::warp_mesh_surface(with_alpha, r, kIdentity, Interp::Bicubic));
  EXPECT_EQ(out.content_bounds(), (Rect{0, 0, 256, 256}));
  EXPECT_EQ(out.tile_bounds(), (Rect{0, 0, 256, 256}));
}

// A 4400 x 4400 source squeezed into 32 x 32 pixels: one block's window would hold about
// 18 million pixels, more than the bound, and the warp renders it in pieces instead of
// refusing it. The source holds opaque 8 x 8 patches under 16 of the destination pixels'
// positions and nothing elsewhere: those pixels take the patch's pixel under their
// position (Nearest) or its Catmull-Rom interpolation (Bicubic, computed here in doubles),
// and every other pixel stays transparent.
TEST(MeshWarp, AnExtremeReductionPastTheWindowBoundRendersInPieces) {
  const Rect bounds{0, 0, 4400, 4400};
  const double step = 4400.0 / 32.0;  // 137.5 source pixels a destination pixel
  const std::vector<Vertex> v{{8, 8, 0, 0}, {40, 8, 4400, 0}, {40, 40, 4400, 4400}, {8, 40, 0, 4400}};
  const std::vector<Triangle> t{{0, 1, 2}, {0, 2, 3}};
  const int picked[] = {9, 17, 26, 38};
  const auto position = [&](int d) { return (double(d - 8) + 0.5) * step; };
  Surface src(kRgbaF);
  std::mt19937 rng(31);
  testing::UniformFloat u(0.2f, 0.8f);
  for (int j : picked)
    for (int i : picked) {
      const auto x0 = static_cast<std::int32_t>(std::floor(position(i))) - 4;
      const auto y0 = static_cast<std::int32_t>(std::floor(position(j))) - 4;
      std::vector<float> patch(8 * 8 * 4);
      for (std::size_t k = 0; k < patch.size(); ++k) patch[k] = k % 4 == 3 ? 1.0f : u(rng);
      src.write_region(Rect{x0, y0, x0 + 8, y0 + 8}, patch);
    }
  const auto catmull_rom = [](double t) {
    const double t2 = t * t, t3 = t2 * t;
    return std::array<double, 4>{-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0,
                                 -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2};
  };
  for (Interp interp : {Interp::Nearest, Interp::Bicubic}) {
    WindowBound bound;
    bound.pixels = warp::kWarpWindowBound;
    const Surface got = ok(warp::warp_triangles(src, bounds, v, t, interp, bound));
    EXPECT_LE(bound.largest.load(), warp::kWarpWindowBound);
    expect_same_bits(got, ok(warp::warp_triangles(src, bounds, v, t, interp)), "the built-in bound");
    std::array<float, 4> px{}, want{};
    int visible = 0;
    for (int y = 8; y < 40; ++y)
      for (int x = 8; x < 40; ++x) {
        got.read_pixel(x, y, px);
        const bool patch = std::find(std::begin(picked), std::end(picked), x) != std::end(picked) &&
                           std::find(std::begin(picked), std::end(picked), y) != std::end(picked);
        if (!patch) {
          ASSERT_EQ(px[3], 0.0f) << x << "," << y;
          continue;
        }
        ++visible;
        const double sx = position(x), sy = position(y);
        if (interp == Interp::Nearest) {
          src.read_pixel(static_cast<std::int32_t>(std::floor(sx)), static_cast<std::int32_t>(std::floor(sy)), want);
          for (int c = 0; c < 4; ++c) EXPECT_EQ(px[c], want[c]) << x << "," << y << " channel " << c;
          continue;
        }
        const double fu = std::floor(sx - 0.5), fv = std::floor(sy - 0.5);
        const auto wx = catmull_rom(sx - 0.5 - fu), wy = catmull_rom(sy - 0.5 - fv);
        double sum[4] = {0, 0, 0, 0};
        for (int j = 0; j < 4; ++j)
          for (int k = 0; k < 4; ++k) {
            src.read_pixel(static_cast<std::int32_t>(fu) - 1 + k, static_cast<std::int32_t>(fv) - 1 + j, want);
            for (int c = 0; c < 4; ++c) sum[c] += wx[k] * wy[j] * want[c];
          }
        EXPECT_NEAR(px[3], 1.0, 1e-6) << x << "," << y;
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(px[c], std::clamp(sum[c] / sum[3], 0.0, 1.0), 1e-5) << x << "," << y << " channel " << c;
      }
    EXPECT_EQ(visible, 16);
  }
}

template <class T>
void write_raw(const std::filesystem::path& p, const std::vector<T>& v) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
}

TEST(MeshWarp, CurvedMeshMatchesOpenCvRemapOfItsDenseMap) {
  if (!testing::python_has("cv2, numpy")) BREVANTO_TOOL_MISSING() << "python3-opencv is not installed";
  const Rect r{8, 6, 104, 78};
  const Surface src = smooth_surface(r);
  const warp::MeshMap curve = [](double x, double y) {
    return Point{x + 6.0 * std::sin(y / 17.0) + 0.1 * y, y + 4.0 * std::cos(x / 23.0)};
  };
  const Surface got = ok(warp::warp_mesh_surface(src, r, curve, Interp::Bilinear));
  // The same grid as the warp lays, for the oracle.
  const std::size_t nx = warp::grid_cells(r.width()), ny = warp::grid_cells(r.height());
  std::vector<double> verts;
  for (std::size_t i = 0; i <= ny; ++i)
    for (std::size_t j = 0; j <= nx; ++j) {
      const double x = r.x0 + r.width() * double(j) / double(nx), y = r.y0 + r.height() * double(i) / double(ny);
      const Point p = curve(x, y);
      verts.insert(verts.end(), {p.x, p.y, x, y});
    }
  std::vector<std::int64_t> tris;
  for (std::size_t k = 0; k < ny; ++k)
    for (std::size_t l = 0; l < nx; ++l) {
      const auto t = static_cast<std::int64_t>(k * (nx + 1) + l), w = static_cast<std::int64_t>(nx);
      tris.insert(tris.end(), {t, t + 1, t + w + 2, t, t + w + 2, t + w + 1});
    }
  const Rect box{0, 0, 120, 96};
  testing::TempDir dir;
  write_raw(dir.path / "s", src.read_region(r));
  write_raw(dir.path / "v", verts);
  write_raw(dir.path / "t", tris);
  const auto run = testing::python_oracle(
      BREVANTO_MESH_WARP_ORACLE,
      {"remap", (dir.path / "s").string(), (dir.path / "v").string(), (dir.path / "t").string(),
       (dir.path / "o").string(), std::to_string(r.width()), std::to_string(r.height()), std::to_string(r.x0),
       std::to_string(r.y0), std::to_string(box.width()), std::to_string(box.height()), "0", "0"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<float> want(static_cast<std::size_t>(box.width()) * box.height() * 5);
  std::ifstream f(dir.path / "o", std::ios::binary);
  f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 4));
  ASSERT_TRUE(f);
  const std::vector<float> mine = got.read_region(box);
  const auto w = static_cast<std::size_t>(box.width());
  auto covered = [&](int x, int y) { return want[(static_cast<std::size_t>(y) * w + x) * 5 + 4] > 0.5f; };
  int compared = 0;
  for (int y = 2; y < box.height() - 2; ++y)
    for (int x = 2; x < box.width() - 2; ++x) {
      // Away from the mesh's edges: the pixel and its two-pixel neighbourhood are covered.
      bool inner = true;
      for (int dy = -2; dy <= 2 && inner; ++dy)
        for (int dx = -2; dx <= 2 && inner; ++dx) inner = covered(x + dx, y + dy);
      if (!inner) continue;
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(mine[i * 4 + c], want[i * 5 + c], 1.0 / 255.0) << x << "," << y;
      ++compared;
    }
  EXPECT_GT(compared, 4000);
}

TEST(MeshWarp, GridCellsAreAboutFourPixelsAndAtMost512) {
  struct Case {
    Rect r;
    std::size_t calls;
  };
  for (const Case& c : {Case{{0, 0, 3, 2}, 2 * 2}, Case{{0, 0, 4000, 4}, 513 * 2}, Case{{-9, 0, 0, 9}, 4 * 4}}) {
    // Counted atomically: the map is called from several threads at once.
    std::atomic<std::size_t> calls = 0;
    const warp::MeshMap counting = [&](double x, double y) {
      calls.fetch_add(1, std::memory_order_relaxed);
      return Point{x, y};
    };
    const Surface src = random_surface(c.r, kRgba8, 5);
    const Surface out = ok(warp::warp_mesh_surface(src, c.r, counting, Interp::Nearest));
    EXPECT_EQ(calls.load(), c.calls) << c.r;
    EXPECT_EQ(out.read_region(c.r), src.read_region(c.r));
  }
  EXPECT_EQ(warp::grid_cells(3), 1u);
  EXPECT_EQ(warp::grid_cells(4000), 512u);
  EXPECT_EQ(warp::grid_cells(2048), 512u);
  EXPECT_EQ(warp::grid_cells(9), 3u);
}

TEST(MeshWarp, DegenerateInputGivesAnEmptyTransparentSurface) {
  const Rect r{0, 0, 16, 16};
  const Surface rgb = random_surface(r, PixelFormat{ColorMode::Rgb, SampleType::U8, false}, 6);
  const std::vector<Vertex> quad{{0, 0, 0, 0}, {16, 0, 16, 0}, {16, 16, 16, 16}, {0, 16, 0, 16}};
  const std::vector<Triangle> two{{0, 1, 2}, {0, 2, 3}};
  // A non-finite vertex, even one no triangle uses.
  std::vector<Vertex> bad = quad;
  bad.push_back(Vertex{INFINITY, 0, 0, 0});
  const auto empty_of = [](const Surface& s) { return s.content_bounds().is_empty() && s.format.alpha; };
  EXPECT_TRUE(empty_of(ok(warp::warp_triangles(rgb, r, bad, two, Interp::Bilinear))));
  bad.back() = Vertex{0, NAN, 0, 0};
  EXPECT_TRUE(empty_of(ok(warp::warp_triangles(rgb, r, bad, two, Interp::Bilinear))));
  EXPECT_TRUE(empty_of(ok(warp::warp_triangles(rgb, Rect{}, quad, two, Interp::Bilinear))));
  EXPECT_TRUE(empty_of(ok(warp::warp_triangles(rgb, r, quad, {}, Interp::Bilinear))));
  EXPECT_TRUE(empty_of(ok(warp::warp_mesh_surface(rgb, Rect{}, kIdentity, Interp::Bilinear))));
  const warp::MeshMap far_nan = [](double x, double y) { return Point{x > 15 ? NAN : x + 1e6, y}; };
  EXPECT_TRUE(empty_of(ok(warp::warp_mesh_surface(rgb, r, far_nan, Interp::Bilinear))));
  // A zero-area triangle draws nothing; a source without alpha gains it.
  const std::vector<Triangle> flat{{0, 1, 1}};
  EXPECT_TRUE(empty_of(ok(warp::warp_triangles(rgb, r, quad, flat, Interp::Nearest))));
  const Surface out = ok(warp::warp_triangles(rgb, r, quad, two, Interp::Nearest));
  EXPECT_TRUE(out.format.alpha);
  EXPECT_EQ(out.content_bounds(), r);
}

TEST(MeshWarp, LaterTrianglesWinWhereTheyOverlap) {
  const Rect r{0, 0, 32, 16};
  const Surface src = random_surface(r, kRgba8, 7);
  // Both triangles cover the same destination square; the first reads the left half of
  // the source, the second the right half.
  const std::vector<Vertex> v{{0, 0, 0, 0},   {16, 0, 16, 0},  {16, 16, 16, 16}, {0, 16, 0, 16},
                              {0, 0, 16, 0},  {16, 0, 32, 0},  {16, 16, 32, 16}, {0, 16, 16, 16}};
  const std::vector<Triangle> t{{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
  const Surface out = ok(warp::warp_triangles(src, r, v, t, Interp::Nearest));
  EXPECT_EQ(out.read_region(Rect{0, 0, 16, 16}), src.read_region(Rect{16, 0, 32, 16}));
}

// Each pixel of a nearest-neighbour warp against a brute-force pass over every pixel of the
// destination box: a pixel takes the source pixel under the position of the last triangle
// whose barycentric weights at its centre are all at least -1e-9 (the weights, the position
// and the rounding to a source pixel computed as one pixel alone would be), and stays
// transparent when no triangle holds it. The sets reach the cases where a pixel is nearly
// left out: centres exactly on edges shared by neighbours (a grid at half pixels), slivers
// a pixel thick or less, near-horizontal and near-vertical edges, a triangle spanning tiles
// and blocks, tiny triangles between centres, and overlapping random triangles of every
// shape; the source is opaque, with every pixel's bytes its own.
TEST(MeshWarp, NearestPixelsAreThoseOfABruteForceInsideTest) {
  const Rect src_rect{0, 0, 512, 512};
  Surface src(kRgba8);
  {
    std::vector<std::uint8_t> bytes(512 * 512 * 4);
    for (std::size_t y = 0; y < 512; ++y)
      for (std::size_t x = 0; x < 512; ++x) {
        std::uint8_t* p = bytes.data() + (y * 512 + x) * 4;
        p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t((x >> 8) | ((y >> 8) << 1) | 0x80), p[3] = 255;
      }
    src.write_interleaved(src_rect, bytes);
  }
  struct Set {
    const char* name;
    std::vector<Vertex> v;
    std::vector<Triangle> t;
  };
  std::vector<Set> sets;
  // A grid of cells 5 x 4 pixels whose corners lie on pixel centres, each cell's source the
  // cell moved by (40, 30) and its two triangles split along the diagonal.
  {
    Set g{"grid on pixel centres", {}, {}};
    const int nx = 60, ny = 70;
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        const double x = 3.5 + 5.0 * i, y = 2.5 + 4.0 * j;
        g.v.push_back(Vertex{x, y, x + 40.0, y + 30.0});
      }
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        const std::size_t k = static_cast<std::size_t>(j * (nx + 1) + i);
        g.t.push_back({k, k + 1, k + nx + 2});
        g.t.push_back({k, k + nx + 2, k + nx + 1});
      }
    sets.push_back(std::move(g));
  }
  {
    Set e{"slivers, near-level edges, one large and tiny triangles", {}, {}};
    const auto tri = [&](double x0, double y0, double x1, double y1, double x2, double y2, double sx, double sy) {
      const std::size_t k = e.v.size();
      e.v.push_back(Vertex{x0, y0, x0 + sx, y0 + sy});
      e.v.push_back(Vertex{x1, y1, x1 * 0.9 + sx, y1 * 1.1 + sy});
      e.v.push_back(Vertex{x2, y2, x2 + sx, y2 * 0.8 + sy});
      e.t.push_back({k, k + 1, k + 2});
    };
    tri(-30.0, -20.0, 400.0, 10.0, 120.0, 310.0, 20.0, 40.0);  // across tiles and blocks
    tri(10.5, 300.5, 290.5, 300.5, 150.5, 301.5, 5.0, -100.0);  // a pixel thick, level edge on centres
    tri(10.0, 320.0, 300.0, 320.4, 10.0, 320.6, 3.0, -150.0);   // thinner than a pixel
    tri(320.5, 5.5, 320.5, 290.5, 321.0, 150.0, -200.0, 7.0);   // a plumb sliver on centres
    tri(40.0, 40.0, 240.0, 40.000001, 140.0, 90.0, 1.0, 2.0);   // an edge all but level
    tri(60.2, 60.2, 60.8, 60.3, 60.4, 60.9, 5.0, 5.0);          // inside one pixel, off its centre
    tri(70.4, 70.4, 70.6, 70.4, 70.5, 70.6, 9.0, 9.0);          // around one centre
    tri(250.0, 250.0, 250.0, 180.0, 180.0, 250.0, -100.0, -60.0);  // the other winding
    sets.push_back(std::move(e));
  }
  {
    Set r{"random overlapping triangles", {}, {}};
    std::mt19937 rng(31);
    testing::UniformFloat at(60.0f, 440.0f), side(-100.0f, 100.0f), shift(-60.0f, 60.0f), thin(0.0f, 1.0f);
    for (std::size_t k = 0; k < 300; ++k) {
      const double x = at(rng), y = at(rng), sx = shift(rng), sy = shift(rng);
      const double dx1 = side(rng), dy1 = side(rng);
      // Every third one a sliver: its third corner close to the line of the first two.
      const double f = thin(rng), off = k % 3 == 0 ? 0.01 * side(rng) : side(rng);
      r.v.push_back(Vertex{x, y, x + sx, y + sy});
      r.v.push_back(Vertex{x + dx1, y + dy1, x + dx1 + sx, y + dy1 + sy});
      r.v.push_back(Vertex{x + f * dx1 + off, y + f * dy1 - off, x + f * dx1 + sx, y + f * dy1 + sy});
      r.t.push_back({3 * k, 3 * k + 1, 3 * k + 2});
    }
    sets.push_back(std::move(r));
  }
  const Rect box{-160, -160, 672, 672};
  const auto w = static_cast<std::size_t>(box.width()), h = static_cast<std::size_t>(box.height());
  const std::vector<std::uint8_t> source = src.to_interleaved(src_rect);
  for (const Set& set : sets) {
    const Surface got = ok(warp::warp_triangles(src, src_rect, set.v, set.t, Interp::Nearest));
    // The last position of every pixel of the box, triangle after triangle over its bounding
    // box and two pixels more (no centre further out can be inside).
    std::vector<std::array<double, 2>> position(w * h);
    std::vector<bool> held(w * h, false);
    for (const Triangle& t : set.t) {
      const Vertex &a = set.v[t[0]], &b = set.v[t[1]], &c = set.v[t[2]];
      const double x0 = a.dx, y0 = a.dy, x1 = b.dx, y1 = b.dy, x2 = c.dx, y2 = c.dy;
      const double d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
      if (!(std::fabs(d) >= 1e-12)) continue;
      const auto lo = [](double p, double q, double r, std::int32_t edge) {
        return std::max(static_cast<std::int32_t>(std::floor(std::min({p, q, r}))) - 2, edge);
      };
      const auto hi = [](double p, double q, double r, std::int32_t edge) {
        return std::min(static_cast<std::int32_t>(std::ceil(std::max({p, q, r}))) + 2, edge);
      };
      for (std::int32_t py = lo(y0, y1, y2, box.y0); py < hi(y0, y1, y2, box.y1); ++py)
        for (std::int32_t px = lo(x0, x1, x2, box.x0); px < hi(x0, x1, x2, box.x1); ++px) {
          const double cx = px + 0.5, cy = py + 0.5;
          const double b1 = ((cx - x0) * (y2 - y0) - (cy - y0) * (x2 - x0)) / d;
          const double b2 = ((cy - y0) * (x1 - x0) - (cx - x0) * (y1 - y0)) / d;
          const double b0 = 1.0 - b1 - b2;
          if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
          const std::size_t at = static_cast<std::size_t>(py - box.y0) * w + static_cast<std::size_t>(px - box.x0);
          position[at] = {b0 * a.sx + b1 * b.sx + b2 * c.sx, b0 * a.sy + b1 * b.sy + b2 * c.sy};
          held[at] = true;
        }
    }
    std::vector<std::uint8_t> want(w * h * 4, 0);
    std::size_t covered = 0;
    for (std::size_t at = 0; at < w * h; ++at) {
      if (!held[at]) continue;
      ++covered;
      const double ix = std::floor(position[at][0] - 0.5 + 0.5), iy = std::floor(position[at][1] - 0.5 + 0.5);
      if (!(ix >= 0 && iy >= 0 && ix < 512 && iy < 512)) continue;
      const std::size_t from = (static_cast<std::size_t>(iy) * 512 + static_cast<std::size_t>(ix)) * 4;
      std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), 4, want.begin() + static_cast<std::ptrdiff_t>(at * 4));
    }
    EXPECT_GT(covered, 1000u) << set.name;
    const std::vector<std::uint8_t> have = got.to_interleaved(box);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < have.size(); i += 4)
      wrong += std::equal(have.begin() + static_cast<std::ptrdiff_t>(i), have.begin() + static_cast<std::ptrdiff_t>(i + 4),
                          want.begin() + static_cast<std::ptrdiff_t>(i))
                   ? 0
                   : 1;
    EXPECT_EQ(wrong, 0u) << set.name;
    EXPECT_EQ(Rect::intersect(got.content_bounds(), box), got.content_bounds()) << set.name;
  }
}

TEST(MeshWarp, OverlappingTrianglesKeepTheirOrderWhateverTheDestinationBox) {
  // Overlapping triangles over four tiles, where the later ones win, rendered alone (a box of
  // a few tiles) and with one more triangle 400000 pixels away in the middle of the list (a
  // box of millions of tiles, most of them never met), whose source lies outside the
  // picture so that it reads nothing: the same tiles of the same bytes.
  const Rect r{0, 0, 400, 400};
  const Surface src = random_surface(r, kRgba8, 21);
  std::mt19937 rng(22);
  testing::UniformFloat at(-20.0f, 420.0f), side(-90.0f, 90.0f), shift(-30.0f, 30.0f);
  std::vector<Vertex> v;
  std::vector<Triangle> near;
  for (std::size_t k = 0; k < 150; ++k) {
    const double x = at(rng), y = at(rng), sx = shift(rng), sy = shift(rng);
    for (int c = 0; c < 3; ++c) {
      const double dx = c == 0 ? x : x + side(rng), dy = c == 0 ? y : y + side(rng);
      v.push_back(Vertex{dx, dy, dx + sx, dy + sy});
    }
    near.push_back({3 * k, 3 * k + 1, 3 * k + 2});
  }
  const std::size_t far = v.size();
  v.push_back(Vertex{400000, 400000, -5000, -5000});
  v.push_back(Vertex{400040, 400000, -4960, -5000});
  v.push_back(Vertex{400000, 400040, -5000, -4960});
  std::vector<Triangle> with_far = near;
  with_far.insert(with_far.begin() + 75, Triangle{far, far + 1, far + 2});
  for (Interp i : {Interp::Nearest, Interp::Bicubic}) {
    const Surface want = ok(warp::warp_triangles(src, r, v, near, i));
    const Surface got = ok(warp::warp_triangles(src, r, v, with_far, i));
    EXPECT_GE(want.tiles.size(), 4u);
    EXPECT_TRUE(got.tiles == want.tiles) << int(i);
  }
}

TEST(MeshWarp, AMeshAskingForAHugeDestinationIsRefusedBeforeAllocating) {
  const Rect r{0, 0, 64, 64};
  const Surface src = random_surface(r, kRgba8, 8);
  // Two triangles stretched over 2^21 x 2^21 destination pixels.
  const double big = 1048576.0;
  const std::vector<Vertex> v{{-big, -big, 0, 0}, {big, -big, 64, 0}, {big, big, 64, 64}, {-big, big, 0, 64}};
  const std::vector<Triangle> t{{0, 1, 2}, {0, 2, 3}};
  const auto got = warp::warp_triangles(src, r, v, t, Interp::Bilinear);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), AllocationError::too_large());
  EXPECT_EQ(got.error().message(), "requested surface allocation is too large");
  // The same through the mesh route and the placement.
  const warp::MeshMap blow_up = [](double x, double y) { return Point{x * 40000.0, y * 40000.0}; };
  EXPECT_FALSE(warp::warp_mesh_surface(src, r, blow_up, Interp::Bilinear));
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = {0, 0, 64, 64};
  w.mesh = BezierMesh::identity(0, 0, 64, 64, 1, 1);
  for (Point& p : w.mesh->points) p = Point{p.x * 40000.0, p.y * 40000.0};
  const auto placed = warp::place_source(src, r, Affine{}, w);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), AllocationError::too_large());
  // Small triangles far apart cost only their own tiles.
  const std::vector<Vertex> apart{{-big, -big, 0, 0}, {-big + 16, -big, 16, 0}, {-big, -big + 16, 0, 16},
                                  {big - 16, big - 16, 0, 0}, {big, big - 16, 16, 0}, {big - 16, big, 0, 16}};
  const std::vector<Triangle> pair{{0, 1, 2}, {3, 4, 5}};
  const Surface sparse = ok(warp::warp_triangles(src, r, apart, pair, Interp::Nearest));
  EXPECT_EQ(sparse.content_bounds(), (Rect{-1048576, -1048576, 1048576, 1048576}));
}

TEST(MeshWarp, GrayWarpFlattensOverTheMaskDefault) {
  const PixelFormat gray{ColorMode::Grayscale, SampleType::F32, false};
  const std::vector<float> one{1.0f};
  Surface mask = Surface::with_default(gray, one);
  mask.fill_rect(Rect{10, 10, 20, 20}, std::vector<float>{0.2f});
  const warp::MeshMap half = [](double x, double y) { return Point{x + 0.5, y}; };
  const Surface out = ok(warp::warp_mesh_gray(mask, half, Interp::Bilinear));
  EXPECT_EQ(out.format, gray);
  EXPECT_EQ(out.default_pixel(), one);
  std::array<float, 1> p{};
  auto at = [&](int x, int y) {
    out.read_pixel(x, y, p);
    return p[0];
  };
  // Edge pixels of the moved block have alpha 0.5 and value 0.2: 0.5 * 0.2 + 0.5.
  EXPECT_NEAR(at(10, 15), 0.6f, 1e-6);
  EXPECT_NEAR(at(20, 15), 0.6f, 1e-6);
  EXPECT_NEAR(at(15, 15), 0.2f, 1e-6);
  EXPECT_EQ(at(5, 15), 1.0f);
  EXPECT_EQ(at(15, 25), 1.0f);
  // An empty mask stays empty with its default; the selection's format is kept.
  const Surface blank = ok(warp::warp_mesh_gray(Surface::with_default(gray, one), half, Interp::Bilinear));
  EXPECT_TRUE(blank.content_bounds().is_empty());
  EXPECT_EQ(blank.default_pixel(), one);
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.fill_rect(Rect{0, 0, 8, 8}, std::vector<float>{1.0f});
  const Surface moved = ok(warp::warp_mesh_gray(sel, [](double x, double y) { return Point{x + 4, y}; }, Interp::Nearest));
  EXPECT_EQ(moved.format, sel.format);
  EXPECT_EQ(moved.content_bounds(), (Rect{4, 0, 12, 8}));
}

TEST(MeshWarp, PlaceSourceMovesByWholePixelsOrResamples) {
  const Rect r{0, 0, 40, 30};
  const Surface src = random_surface(r, kRgba8, 9);
  const Surface moved = ok(warp::place_source(src, r, Affine{{1, 0, 0, 1, 10, -3}}, std::nullopt));
  EXPECT_EQ(moved.content_bounds(), (Rect{10, -3, 50, 27}));
  EXPECT_EQ(moved.read_region(Rect{10, -3, 50, 27}), src.read_region(r));
  // An identity warp counts as none.
  Warp id;
  id.style = WarpStyle::Arc;
  id.bend = 0.0;
  id.bounds = {0, 0, 40, 30};
  EXPECT_EQ(ok(warp::place_source(src, r, Affine{{1, 0, 0, 1, 10, -3}}, id)).read_region(Rect{10, -3, 50, 27}),
            src.read_region(r));
  const Surface half = ok(warp::place_source(src, r, Affine{{1, 0, 0, 1, 10.5, -3}}, std::nullopt));
  const Surface proj = ok(transform::warp(src, r, Homography{{1, 0, 10.5, 0, 1, -3, 0, 0, 1}}, Interp::Bicubic));
  EXPECT_EQ(half.content_bounds(), proj.content_bounds());
  EXPECT_EQ(half.read_region(proj.content_bounds()), proj.read_region(proj.content_bounds()));
  // A warp goes through the mesh route: warp first, then the placement.
  Warp arc;
  arc.style = WarpStyle::Arc;
  arc.bend = 40.0;
  arc.bounds = {0, 0, 40, 30};
  const Affine place{{2, 0, 0, 2, 5, 5}};
  const Surface warped = ok(warp::place_source(src, r, place, arc));
  const Surface mesh = ok(warp::warp_mesh_surface(
      src, r, [&](double x, double y) { return place.apply(arc.map(x, y)); }, Interp::Bicubic));
  EXPECT_EQ(warped, mesh);
  const Homography h{{2, 0, 5, 0, 2, 5, 0, 0, 1}};
  EXPECT_EQ(ok(warp::place_source_projective(src, r, h, arc)), mesh);
  // w = 0 at a grid point empties the result.
  const Point mid = arc.map(20.0, 0.0);
  const Homography horizon{{1, 0, 0, 0, 1, 0, 1, 0, -mid.x}};
  EXPECT_TRUE(ok(warp::place_source_projective(src, r, horizon, arc)).content_bounds().is_empty());
}

}  // namespace
}  // namespace brevanto::mesh_warp_test
