// The raw development dialog's models without the toolkit: the window's regions, the
// preview's placement and zoom, its keys, the source bounds and the proxy (against numpy's
// mean of cells) with its coverage weights.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "interface/dialogs/camera_raw/preview/preview_state.hpp"
#include "interface/dialogs/camera_raw/proxy.hpp"
#include "interface/dialogs/camera_raw/window/layout.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

// The layout checks compare whole rectangles with hand-worked numbers and use narrow windows to
// find where clamping starts. The preview checks build a fresh state, set its zoom or centre, and
// read the outcome through effective_zoom and image_rect, which may also rewrite the stored
// centre. One of them replaces fixed numbers by a property tested over random views. The proxy
// checks supply pixels through a row callback, then pass the source and the expected cells through
// temporary files to and from a Python script. Coverage takes a finished proxy, so build_proxy has
// to run first there.
ui::Rect R(float x0, float y0, float x1, float y1) { return ui::Rect{{x0, y0}, {x1, y1}}; }

// Uses EXPECT rather than ASSERT, so one call reports every side that is off, with the region's
// name in the message.
void expect_rect(const ui::Rect& got, const ui::Rect& want, const char* what) {
  EXPECT_FLOAT_EQ(got.min.x, want.min.x) << what;
  EXPECT_FLOAT_EQ(got.min.y, want.min.y) << what;
  EXPECT_FLOAT_EQ(got.max.x, want.max.x) << what;
  EXPECT_FLOAT_EQ(got.max.y, want.max.y) << what;
}

// The numbers come from a 30 point title, a 48 point button bar and a 330 point side panel. The
// side starts at 1000 - 330 = 670, and the preview keeps 16 points free on both sides, giving 16
// to 654. The toolbar is 36 high, 8 below the preview and 4 above the buttons. Content is inset by
// 14 and 10 in the side panel, and by 16 and 9 in the button bar.
TEST(CameraRawLayout, RegionsOfAThousandBySevenHundredWindow) {
  const WindowLayout l = window_layout(R(0, 0, 1000, 700), false);
  ASSERT_TRUE(l.title);
  expect_rect(*l.title, R(0, 0, 1000, 30), "title");
  expect_rect(l.preview, R(16, 46, 654, 604), "preview");
  expect_rect(l.toolbar, R(16, 612, 654, 648), "toolbar");
  expect_rect(l.side, R(670, 30, 1000, 652), "side");
  expect_rect(l.side_content, R(684, 40, 986, 642), "side content");
  expect_rect(l.buttons, R(0, 652, 1000, 700), "buttons");
  expect_rect(l.buttons_content, R(16, 661, 984, 691), "button content");
  // With its own window the system draws the title: the preview begins 16 points down.
  const WindowLayout own = window_layout(R(0, 0, 1000, 700), true);
  EXPECT_FALSE(own.title);
  EXPECT_FLOAT_EQ(own.preview.min.y, 16.0f);
  EXPECT_FLOAT_EQ(own.side.min.y, 0.0f);
}

TEST(CameraRawLayout, NarrowWindowsKeepOnePointRegions) {
  // A height of 40 is less than title and buttons together (30 + 48), so the preview's height has
  // to be held at one point as well as its width.
  for (float w : {363.0f, 331.0f, 200.0f, 1.0f}) {
    const WindowLayout l = window_layout(R(0, 0, w, 40), false);
    EXPECT_GE(l.preview.width(), 1.0f) << w;
    EXPECT_GE(l.preview.height(), 1.0f) << w;
    EXPECT_GE(l.side.min.x, 1.0f) << w;
  }
  // 363 is the narrowest width that needs no clamping: 330 for the side, two margins of 16 and 1
  // for the preview. At 330 the side would start at 0 and is held at 1.
  EXPECT_FLOAT_EQ(window_layout(R(0, 0, 363, 700), false).preview.width(), 1.0f);
  EXPECT_FLOAT_EQ(window_layout(R(0, 0, 330, 700), false).side.min.x, 1.0f);
}

TEST(CameraRawPreview, FitsALargeSourceAtTwoPixelsPerPoint) {
  CameraRawPreviewState s;
  const ui::Rect area = R(0, 0, 600, 400);
  // Source sizes are passed in points, half the pixel count here. The fit is then min(600 / 3000,
  // 400 / 2000) = 0.2, and as both axes agree the image fills the area exactly.
  const ui::Vec2 source{6000.0f / 2.0f, 4000.0f / 2.0f};
  EXPECT_FLOAT_EQ(s.effective_zoom(area, source), 0.2f);
  expect_rect(s.image_rect(area, source), area, "fit");
}

TEST(CameraRawPreview, ZeroNegativeAndNanZoomsActAsFit) {
  const ui::Rect area = R(10, 20, 610, 420);
  const ui::Vec2 source{3000, 2000};
  CameraRawPreviewState fit;
  const float want = fit.effective_zoom(area, source);
  // Infinity counts as fit too and is not clamped to the upper limit; only finite positive zooms
  // reach the clamp tested below.
  for (float z : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::infinity()}) {
    CameraRawPreviewState s;
    s.zoom = z;
    EXPECT_FLOAT_EQ(s.effective_zoom(area, source), want) << z;
  }
  CameraRawPreviewState big, small;
  big.zoom = 100.0f;
  small.zoom = 1e-9f;
  EXPECT_FLOAT_EQ(big.effective_zoom(area, source), 16.0f);
  EXPECT_FLOAT_EQ(small.effective_zoom(area, source), 0.0001f);
}

// Fitting 20 x 10 into 600 x 400 would give min(30, 40) = 30, which the upper limit cuts to 16.
// The image is then 320 x 160, smaller than the area on both axes, so no centre but the middle is
// allowed. The calls also write 0.5 back into the state, which clears the NaN.
TEST(CameraRawPreview, SmallSourcesAreEnlargedAndCentredWhateverTheCentre) {
  CameraRawPreviewState s;
  s.center = {0.9f, std::numeric_limits<float>::quiet_NaN()};
  const ui::Rect area = R(0, 0, 600, 400);
  const ui::Vec2 source{20, 10};
  EXPECT_FLOAT_EQ(s.effective_zoom(area, source), 16.0f);
  const ui::Rect r = s.image_rect(area, source);
  EXPECT_FLOAT_EQ(r.center().x, 300.0f);
  EXPECT_FLOAT_EQ(r.center().y, 200.0f);
  EXPECT_FLOAT_EQ(s.center[0], 0.5f);
  EXPECT_FLOAT_EQ(s.center[1], 0.5f);
}

// The image point under the pointer stays there, unless the centre had to be clamped at an
// image edge (then the view touches that edge).
TEST(CameraRawPreview, ZoomAtKeepsThePointUnderThePointer) {
  std::mt19937 rng(66105);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int i = 0; i < 2000; ++i) {
    const ui::Rect area = R(5, 7, 5 + 100 + 900 * u(rng), 7 + 100 + 700 * u(rng));
    const ui::Vec2 source{1 + 8000 * u(rng), 1 + 8000 * u(rng)};
    CameraRawPreviewState s;
    // About three views in ten stay at fit. The others draw the zoom evenly in its logarithm, so
    // small zooms come up as often as large ones.
    if (u(rng) < 0.7f) s.zoom = std::exp(std::log(0.0001f) + u(rng) * (std::log(16.0f) - std::log(0.0001f)));
    s.center = {u(rng), u(rng)};
    const ui::Rect before = s.image_rect(area, source);
    const ui::Vec2 p{before.min.x + before.width() * u(rng), before.min.y + before.height() * u(rng)};
    // A point of the image can lie outside the visible area, where no pointer could be over the
    // preview, so such draws are skipped.
    if (!(p.x >= area.min.x && p.x <= area.max.x && p.y >= area.min.y && p.y <= area.max.y)) continue;
    // The pointer's place as a fraction of the image does not depend on zoom, so the same fraction
    // of the new rectangle shows where that image point went.
    const float fx = (p.x - before.min.x) / before.width(), fy = (p.y - before.min.y) / before.height();
    const float z = std::exp(std::log(0.0001f) + u(rng) * (std::log(16.0f) - std::log(0.0001f)));
    s.zoom_at(area, z, p, source);
    ASSERT_TRUE(s.zoom);
    // The drawn zoom is already in range, but rounding in exp and log can push it just past an
    // end, hence the clamp.
    EXPECT_FLOAT_EQ(*s.zoom, std::clamp(z, 0.0001f, 16.0f));
    const ui::Rect after = s.image_rect(area, source);
    // The tolerance grows with the enlarged image because float error in the centre is multiplied
    // by its size: an image 6000 points wide may be off by 6.
    const float tol_x = 1e-3f * std::max(1.0f, after.width()), tol_y = 1e-3f * std::max(1.0f, after.height());
    const float gx = after.min.x + fx * after.width(), gy = after.min.y + fy * after.height();
    // Clamped on an axis: the image covers the area there (edge on edge) or is centred.
    const bool x_clamped = std::abs(after.min.x - area.min.x) < tol_x || std::abs(after.max.x - area.max.x) < tol_x ||
                           after.width() <= area.width() + tol_x;
    const bool y_clamped = std::abs(after.min.y - area.min.y) < tol_y || std::abs(after.max.y - area.max.y) < tol_y ||
                           after.height() <= area.height() + tol_y;
    if (!x_clamped) EXPECT_NEAR(gx, p.x, tol_x) << i;
    if (!y_clamped) EXPECT_NEAR(gy, p.y, tol_y) << i;
    // No empty band between an image edge and the area's edge when the image is larger.
    if (after.width() > area.width() + tol_x) {
      EXPECT_LE(after.min.x, area.min.x + tol_x) << i;
      EXPECT_GE(after.max.x, area.max.x - tol_x) << i;
    }
  }
}

TEST(CameraRawPreview, ZoomAtIgnoresNonFiniteInput) {
  const ui::Rect area = R(0, 0, 600, 400);
  const ui::Vec2 source{3000, 2000};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (auto [z, x, y] : {std::tuple{nan, 10.0f, 10.0f}, std::tuple{2.0f, nan, 10.0f}, std::tuple{2.0f, 10.0f, nan},
                          std::tuple{std::numeric_limits<float>::infinity(), 1.0f, 1.0f}}) {
    CameraRawPreviewState s;
    s.zoom_at(area, z, {x, y}, source);
    // Comparing the whole state shows that nothing was half applied. A NaN that slipped into the
    // centre would fail here too, as NaN never equals itself.
    EXPECT_EQ(s, CameraRawPreviewState{});
  }
  CameraRawPreviewState s;
  s.zoom_at(area, 1.0f, {300, 200}, source);
  const CameraRawPreviewState once = s;
  s.zoom_at(area, 1.0f, {300, 200}, source);
  EXPECT_EQ(s, once);  // 100 % twice leaves the view unchanged
  s.zoom_at(area, 50.0f, {300, 200}, source);
  EXPECT_EQ(*s.zoom, 16.0f);
  s.fit();
  EXPECT_EQ(s, CameraRawPreviewState{});
}

TEST(CameraRawPreview, KeysAreTestedInOrder) {
  struct Case {
    KeyPress k;
    PreviewKey want;
  };
  // The flags are Ctrl, Alt and Shift, in that order. Zoom keys need Ctrl, while the tool letters
  // refuse it but accept Alt and Shift.
  const Case cases[] = {
      {{'0', true, true, false}, PreviewKey::Actual},  // before Ctrl+0, which it would also match
      {{'0', true, false, false}, PreviewKey::Fit},
      {{'0', true, false, true}, PreviewKey::Fit},
      {{'=', true, false, false}, PreviewKey::ZoomIn},
      {{'=', true, false, true}, PreviewKey::ZoomIn},  // Ctrl+Shift+Equals
      {{'+', true, false, false}, PreviewKey::ZoomIn},
      {{'-', true, true, false}, PreviewKey::ZoomOut},
      {{'H', false, false, false}, PreviewKey::Hand},
      {{'H', false, true, true}, PreviewKey::Hand},
      {{'H', true, false, false}, PreviewKey::None},
      {{'Z', false, false, false}, PreviewKey::Zoom},
      {{'Z', true, false, false}, PreviewKey::None},
      {{'0', false, false, false}, PreviewKey::None},
      {{'-', false, false, false}, PreviewKey::None},
  };
  for (const Case& c : cases) EXPECT_EQ(preview_key(c.k), c.want) << c.k.key << c.k.ctrl << c.k.alt << c.k.shift;
}

TEST(CameraRawProxy, BoundsAndTheirLimits) {
  EXPECT_EQ(*source_bounds(100, 50, Rect{}), (Rect{0, 0, 100, 50}));
  // The result is the union of the canvas at the origin and the given rectangle. A canvas with no
  // width adds nothing, so the next case keeps 3, 4 instead of stretching to the origin.
  EXPECT_EQ(*source_bounds(100, 50, Rect{-10, 5, 20, 80}), (Rect{-10, 0, 100, 80}));
  EXPECT_EQ(*source_bounds(0, 50, Rect{3, 4, 5, 6}), (Rect{3, 4, 5, 6}));
  const std::string too = "Riveza Voz preview bounds are too large";
  // One side may be at most 1048576. 30000 x 20000 passes that but fails on area with 600 million
  // pixels, while 1048576 x 488, about 512 million, is accepted. Empty bounds give the same
  // message.
  EXPECT_EQ(source_bounds(1048577, 1, Rect{}).error(), too);
  EXPECT_EQ(source_bounds(30000, 20000, Rect{}).error(), too);
  EXPECT_EQ(source_bounds(0, 0, Rect{}).error(), too);
  EXPECT_TRUE(source_bounds(1048576, 488, Rect{}));
  // This width is 4294967294, which does not fit in 32 bits, so it must be computed in a wider
  // type to be refused.
  EXPECT_EQ(source_bounds(10, 10, Rect{-2147483647, 0, 2147483647, 1}).error(), too);
}

// A source of w x h made of random pixels; the proxy's cells against numpy's mean of the
// same cells (rows past the bottom repeat the last row).
TEST(CameraRawProxy, CellsAreNumpyMeans) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "needs python3-numpy";
  struct Case {
    std::int64_t w, h;
    std::uint64_t pw, ph, scale;
  };
  // The scale is the longer side over 900, rounded up: 2701 gives 4, and the proxy is ceil(2701 /
  // 4) = 676 by ceil(5 / 4) = 2. Its second row averages source row 4 four times over, and its
  // last column covers a single source column.
  const Case cases[] = {{1800, 900, 900, 450, 2}, {901, 10, 451, 5, 2}, {1000, 1001, 500, 501, 2},
                        {900, 900, 900, 900, 1}, {7, 3, 7, 3, 1}, {2701, 5, 676, 2, 4}};
  testing::TempDir dir;
  std::mt19937 rng(66101);
  // uniform_real_distribution<float>(-0.25, 1.25)'s draws, without its logarithms: the
  // sources hold 3.4 million pixels.
  const testing::UniformFloat draw(-0.25f, 1.25f);
  for (const Case& c : cases) {
    std::vector<Rgba> src(static_cast<std::size_t>(c.w * c.h));
    for (Rgba& p : src)
      for (float& v : p) v = draw(rng);
    // An origin away from zero shows that rows are requested in the bounds' coordinates, not
    // counted from 0.
    const Rect bounds{-3, 2, static_cast<std::int32_t>(c.w - 3), static_cast<std::int32_t>(c.h + 2)};
    std::int64_t rows_read = 0;
    const Proxy p = build_proxy(bounds, [&](const Rect& row, std::span<Rgba> out) {
      // A failed ASSERT leaves only this lambda, so the build carries on with that row unfilled.
      ASSERT_EQ(row.height(), 1);
      ASSERT_EQ(static_cast<std::int64_t>(out.size()), c.w);
      ++rows_read;
      const std::int64_t y = row.y0 - bounds.y0;
      std::copy_n(src.begin() + y * c.w, c.w, out.begin());
    });
    EXPECT_EQ(p.width, c.pw);
    EXPECT_EQ(p.height, c.ph);
    EXPECT_EQ(p.scale, c.scale);
    EXPECT_EQ(rows_read, static_cast<std::int64_t>(c.ph * c.scale));  // exactly `scale` rows per proxy row
    const auto in = dir.path / "src", out = dir.path / "proxy";
    {
      // The inner block closes the stream, so the data is on disk before Python opens it.
      std::ofstream f(in, std::ios::binary);
      f.write(reinterpret_cast<const char*>(src.data()), static_cast<std::streamsize>(src.size() * sizeof(Rgba)));
    }
    // The script takes the scale from the case, not from the proxy, and averages in double
    // precision. Negated floor division rounds up, np.minimum repeats the last row, and slicing
    // past the right edge just gives a narrower cell.
    const auto run = testing::python_code_oracle(
        "import sys, numpy as np\n"
        "w, h, s = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
        "a = np.fromfile(sys.argv[1], dtype='<f4').reshape(h, w, 4).astype(np.float64)\n"
        "ph, pw = -(-h // s), -(-w // s)\n"
        "rows = np.minimum(np.arange(ph * s), h - 1)\n"
        "a = a[rows]\n"
        "out = np.zeros((ph, pw, 4))\n"
        "for cx in range(pw):\n"
        "    out[:, cx] = a[:, cx * s:(cx + 1) * s].reshape(ph, s, -1, 4).mean(axis=(1, 2))\n"
        "out.astype('<f4').tofile(sys.argv[5])\n",
        {in.string(), std::to_string(c.w), std::to_string(c.h), std::to_string(c.scale), out.string()});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<Rgba> want(p.pixels.size());
    std::ifstream f(out, std::ios::binary);
    f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * sizeof(Rgba)));
    // A file shorter than the proxy's pixel count sets the stream's fail state and stops the test
    // here.
    ASSERT_TRUE(f);
    for (std::size_t i = 0; i < want.size(); ++i)
      for (int k = 0; k < 4; ++k)
        ASSERT_NEAR(p.pixels[i][k], want[i][k], 1e-6) << c.w << "x" << c.h << " cell " << i << " channel " << k;
  }
}

TEST(CameraRawProxy, CoverageSamplesTheCellCentres) {
  const Rect bounds{10, 20, 15, 23};  // 5 x 3, scale 1
  const Proxy p = build_proxy(bounds, [](const Rect&, std::span<Rgba> out) { std::fill(out.begin(), out.end(), Rgba{}); });
  // The weight encodes its own coordinates, so a value tells which pixel was sampled: 1020 is (10,
  // 20) and 1422 is (14, 22), the first and last pixels of the bounds.
  const auto w = coverage(bounds, p, [](std::int32_t x, std::int32_t y) { return float(x * 100 + y); });
  ASSERT_EQ(w.size(), 15u);
  EXPECT_EQ(w[0], 1020.0f);
  EXPECT_EQ(w[14], 1422.0f);
  // Scale 3 over 1801 rows: cell centres at 3 c + 1, the last row's clamped to row 1800.
  const Rect tall{0, 0, 3, 1801};
  const Proxy q = build_proxy(tall, [](const Rect&, std::span<Rgba> out) { std::fill(out.begin(), out.end(), Rgba{}); });
  ASSERT_EQ(q.scale, 3u);
  const auto v = coverage(tall, q, [](std::int32_t x, std::int32_t y) { return float(y * 10 + x); });
  ASSERT_EQ(v.size(), 601u);
  EXPECT_EQ(v[0], 11.0f);         // (1, 1)
  EXPECT_EQ(v.back(), 18001.0f);  // (1, min(1800, 1801))
}

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
