// The magnetic tracer: the edge field and snap on straight edges, flat images and the
// snap radius's rim; the path search's pieces, corridor and flat-image path; the search's
// cost against a numpy Dijkstra over the same edge field and corridor; bounded allocation
// and failing sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algo/magnetic/tracer.hpp"
#include "base/splitmix.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace magnetic_test {

using namespace magnetic;

std::uint32_t pack(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24);
}

// An image given by a pixel function, counting the rectangles it is asked for.
struct FnImage {
  std::function<std::uint32_t(std::int32_t, std::int32_t)> at;
  int reads = 0;
  Source source() {
    return [this](const Rect& r) -> Expected<std::vector<std::uint32_t>> {
      ++reads;
      std::vector<std::uint32_t> out;
      for (std::int32_t y = r.y0; y < r.y1; ++y)
        for (std::int32_t x = r.x0; x < r.x1; ++x) out.push_back(at(x, y));
      return out;
    };
  }
};

const std::uint32_t kBlack = pack(0, 0, 0, 255), kWhite = pack(255, 255, 255, 255);

// Black above row `edge`, white from it on: the crest lies exactly at y = edge.
FnImage horizontal_edge(std::int32_t edge) {
  return FnImage{[edge](std::int32_t, std::int32_t y) { return y < edge ? kBlack : kWhite; }};
}

TEST(MagneticTracer, SnapLandsOnTheCrestOfAnEdgeTwoPixelsBelow) {
  FnImage img = horizontal_edge(32);
  Tracer t(Rect{0, 0, 64, 64});
  const auto got = t.snap(img.source(), Point{20.5, 30.0}, 10.0, 0.1f);
  ASSERT_TRUE(got && *got);
  // Rows 31 and 32 both have strength 1; the crest between them is at y = 32 (row 31's
  // centre 31.5 plus its offset +0.5), and row 31 is the nearer one.
  EXPECT_EQ(**got, (Point{20.5, 32.0}));
  // The field itself: strength 1 on both rows, 0 elsewhere, offsets of +-0.5 across.
  const auto f = t.field(img.source(), Rect{18, 29, 22, 35});
  ASSERT_TRUE(f);
  for (std::int32_t y = 29; y < 35; ++y) {
    const std::size_t i = static_cast<std::size_t>(y - 29) * 4 + 1;
    const bool on = y == 31 || y == 32;
    EXPECT_EQ(f->magnitude[i], on ? 1.0f : 0.0f) << y;
    EXPECT_EQ(f->peak[i], on ? 1 : 0) << y;
    if (on) {
      EXPECT_EQ(f->gradient_dir[i], (std::array<float, 2>{0.0f, 1.0f}));
      EXPECT_EQ(f->peak_offset[i], (std::array<float, 2>{0.0f, y == 31 ? 0.5f : -0.5f}));
    }
  }
}

TEST(MagneticTracer, SnapRadiusRimAndFlatImagesAndClamping) {
  FnImage img = horizontal_edge(32);
  Tracer t(Rect{0, 0, 64, 64});
  // Row 31's centre is exactly 10 from (20.5, 21.5): it counts at width 10, not below.
  const auto rim = t.snap(img.source(), Point{20.5, 21.5}, 10.0, 0.1f);
  ASSERT_TRUE(rim && *rim);
  EXPECT_EQ(**rim, (Point{20.5, 32.0}));
  const auto inside = t.snap(img.source(), Point{20.5, 21.5}, 9.99, 0.1f);
  ASSERT_TRUE(inside && *inside);
  EXPECT_EQ(**inside, (Point{20.5, 21.5}));
  // A contrast above the strength finds nothing... strength 1 is at most 1, so a
  // weaker edge: grey 0 to 20 has strength 4 * 20 / 255 / 4 = 0.078.
  FnImage weak{[](std::int32_t, std::int32_t y) { return y < 32 ? kBlack : pack(20, 20, 20, 255); }};
  Tracer tw(Rect{0, 0, 64, 64});
  EXPECT_EQ(**tw.snap(weak.source(), Point{20.5, 30.0}, 10.0, 0.1f), (Point{20.5, 30.0}));
  EXPECT_EQ(**tw.snap(weak.source(), Point{20.5, 30.0}, 10.0, 0.05f), (Point{20.5, 32.0}));
  // Flat: the clamped point itself; outside points land on the border, far edge included.
  FnImage flat{[](std::int32_t, std::int32_t) { return pack(90, 120, 30, 255); }};
  Tracer tf(Rect{0, 0, 64, 48});
  EXPECT_EQ(**tf.snap(flat.source(), Point{12.25, 7.75}, 10.0, 0.1f), (Point{12.25, 7.75}));
  EXPECT_EQ(**tf.snap(flat.source(), Point{100.0, -5.0}, 10.0, 0.1f), (Point{64.0, 0.0}));
  EXPECT_FALSE(*tf.snap(flat.source(), Point{NAN, 3.0}, 10.0, 0.1f));
  EXPECT_FALSE(Tracer(Rect{0, 0, 0, 5}).clamp_point(Point{1, 1}));
  // An opaque shape on transparency is found through alpha.
  FnImage shape{[](std::int32_t x, std::int32_t) { return x < 40 ? pack(0, 0, 0, 0) : pack(0, 0, 0, 255); }};
  Tracer ts(Rect{0, 0, 64, 64});
  EXPECT_EQ(**ts.snap(shape.source(), Point{37.0, 10.5}, 10.0, 0.1f), (Point{40.0, 10.5}));
}

TEST(MagneticTracer, FieldCachesTilesAndReadsWrongSizedTilesAsTransparent) {
  FnImage img = horizontal_edge(32);
  Tracer t(Rect{0, 0, 300, 300});
  ASSERT_TRUE(t.field(img.source(), Rect{120, 120, 140, 140}));
  EXPECT_EQ(img.reads, 4);  // the window grown by 2 touches four 128-pixel tiles
  EXPECT_EQ(t.cached_tiles(), 4u);
  ASSERT_TRUE(t.field(img.source(), Rect{125, 125, 130, 130}));
  EXPECT_EQ(img.reads, 4);
  // A source that answers too few pixels reads as transparent black: no edges.
  Source short_source = [](const Rect&) -> Expected<std::vector<std::uint32_t>> {
    return std::vector<std::uint32_t>(3, kWhite);
  };
  Tracer ts(Rect{0, 0, 64, 64});
  const auto f = ts.field(short_source, Rect{0, 0, 64, 64});
  ASSERT_TRUE(f);
  for (float m : f->magnitude) ASSERT_EQ(m, 0.0f);
}

TEST(MagneticTracer, FailingSourcesAndOversizedRequestsAreErrors) {
  Source failing = [](const Rect&) -> Expected<std::vector<std::uint32_t>> {
    return std::unexpected(Error::source("requested size overflowed"));
  };
  Tracer t(Rect{0, 0, 64, 64});
  const auto f = t.field(failing, Rect{0, 0, 8, 8});
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "requested size overflowed");
  EXPECT_FALSE(t.snap(failing, Point{3, 3}, 10.0, 0.1f));
  EXPECT_FALSE(t.trace(failing, Point{3, 3}, Point{40, 3}, {}, 10.0, 0.1f));
  // A request whose buffers cannot exist is refused before anything is allocated.
  FnImage flat{[](std::int32_t, std::int32_t) { return kWhite; }};
  Tracer huge(Rect{0, 0, INT32_MAX, INT32_MAX});
  const auto big = huge.field(flat.source(), Rect{0, 0, INT32_MAX, INT32_MAX});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, Error::Kind::TooLarge);
  EXPECT_EQ(flat.reads, 0);
}

TEST(MagneticTrace, SimplifyAndLength) {
  const std::vector<Point> two{{0, 0}, {5, 5}};
  EXPECT_EQ(simplify(two, 0.5), two);
  EXPECT_EQ(simplify(std::vector<Point>{{1, 1}}, 0.5).size(), 1u);
  // A point exactly at the tolerance is dropped; one beyond it stays.
  EXPECT_EQ(simplify(std::vector<Point>{{0, 0}, {5, 0.5}, {10, 0}}, 0.5), (std::vector<Point>{{0, 0}, {10, 0}}));
  EXPECT_EQ(simplify(std::vector<Point>{{0, 0}, {5, 0.51}, {10, 0}}, 0.5).size(), 3u);
  // The farthest first, the right half handled before the left, kept points in order.
  const std::vector<Point> zig{{0, 0}, {2, 3}, {4, 0}, {6, 3}, {8, 0}};
  EXPECT_EQ(simplify(zig, 0.5), zig);
  EXPECT_DOUBLE_EQ(length(std::vector<Point>{{0, 0}, {3, 4}, {3, 10}}), 11.0);
  EXPECT_EQ(length(std::vector<Point>{{7, 7}}), 0.0);
}

TEST(MagneticTrace, A600PixelGuideIsCutInto256And256And88AndItsInnerEndsAreSnapped) {
  const std::vector<Point> guide{{10, 10}, {610, 10}};
  const auto pieces = cut_pieces(guide);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_DOUBLE_EQ(length(pieces[0]), 256.0);
  EXPECT_DOUBLE_EQ(length(pieces[1]), 256.0);
  EXPECT_DOUBLE_EQ(length(pieces[2]), 88.0);
  EXPECT_EQ(pieces[0].back(), pieces[1].front());
  EXPECT_EQ(pieces[1].back(), pieces[2].front());
  // A multi-segment guide restarts the count after each cut.
  const auto bent = cut_pieces(std::vector<Point>{{0, 0}, {200, 0}, {200, 100}, {200, 400}});
  ASSERT_EQ(bent.size(), 3u);
  const std::vector<std::vector<Point>> want{
      {{0, 0}, {200, 0}, {200, 56}}, {{200, 56}, {200, 100}, {200, 312}}, {{200, 312}, {200, 400}}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_EQ(bent[i].size(), want[i].size());
    for (std::size_t j = 0; j < want[i].size(); ++j) {
      EXPECT_NEAR(bent[i][j].x, want[i][j].x, 1e-9);
      EXPECT_NEAR(bent[i][j].y, want[i][j].y, 1e-9);
    }
  }

  // A dark dot below the first cut (266, 10): the first piece's target is that cut
  // snapped onto the dot's rim, and the path passes it exactly.
  FnImage img{[](std::int32_t x, std::int32_t y) { return x >= 266 && x < 268 && y >= 17 && y < 19 ? kBlack : kWhite; }};
  Tracer snapper(Rect{0, 0, 640, 64});
  const auto snapped = snapper.snap(img.source(), Point{266, 10}, 10.0, 0.1f);
  ASSERT_TRUE(snapped && *snapped);
  ASSERT_NE(**snapped, (Point{266, 10}));
  Tracer t(Rect{0, 0, 640, 64});
  const auto path = t.trace(img.source(), Point{10, 10}, Point{610, 10}, {}, 10.0, 0.1f);
  ASSERT_TRUE(path);
  ASSERT_GE(path->size(), 3u);
  EXPECT_EQ(path->front(), (Point{10, 10}));
  EXPECT_EQ(path->back(), (Point{610, 10}));
  EXPECT_NE(std::find(path->begin(), path->end(), **snapped), path->end())
      << ::testing::PrintToString(**snapped) << " not on " << ::testing::PrintToString(*path);
}

TEST(MagneticTrace, EndpointsFlatImagesAndLongGuides) {
  FnImage flat{[](std::int32_t, std::int32_t) { return pack(40, 40, 40, 255); }};
  Tracer t(Rect{0, 0, 128, 64});
  const auto same = t.trace(flat.source(), Point{20.25, 20.75}, Point{20.25, 20.75}, {}, 10.0, 0.1f);
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, (std::vector<Point>{{20.25, 20.75}, {20.25, 20.75}}));
  const auto row = t.trace(flat.source(), Point{10.5, 10.5}, Point{100.5, 10.5}, {}, 10.0, 0.1f);
  ASSERT_TRUE(row);
  EXPECT_EQ(*row, (std::vector<Point>{{10.5, 10.5}, {100.5, 10.5}}));
  // The search itself walks row 10.
  const Rect window{0, 0, 113, 23};  // the box (10..101, 10..11) grown by 12, in bounds
  const auto f = t.field(flat.source(), window);
  auto q = corridor(window, std::vector<Point>{{10.5, 10.5}, {100.5, 10.5}}, 10.0);
  ASSERT_TRUE(f && q);
  const auto sp = shortest_path(*f, *q, {10, 10}, {100, 10}, 10.0, 0.1f);
  ASSERT_TRUE(sp && *sp);
  ASSERT_EQ((*sp)->pixels.size(), 91u);
  for (const auto& p : (*sp)->pixels) EXPECT_EQ(p[1], 10);
  // Unclampable endpoints give nothing; a too-long guide comes back simplified, untraced.
  EXPECT_TRUE(t.trace(flat.source(), Point{INFINITY, 0}, Point{1, 1}, {}, 10.0, 0.1f)->empty());
  Tracer wide(Rect{0, 0, 400000, 64});
  flat.reads = 0;
  const std::vector<Point> via{{200000, 30}, {200001, 30}, {NAN, 4}};
  const auto long_path = wide.trace(flat.source(), Point{0, 30}, Point{300000, 30}, via, 10.0, 0.1f);
  ASSERT_TRUE(long_path);
  EXPECT_EQ(*long_path, (std::vector<Point>{{0, 30}, {300000, 30}}));
  EXPECT_EQ(flat.reads, 0);
}

TEST(MagneticTrace, FollowsAStrongEdgeTwoPixelsBelowTheGuideInsideTheCorridor) {
  FnImage img = horizontal_edge(32);
  Tracer t(Rect{0, 0, 128, 64});
  const Point from{5.5, 30.0}, to{120.5, 30.0};
  const auto path = t.trace(img.source(), from, to, {}, 10.0, 0.1f);
  ASSERT_TRUE(path);
  ASSERT_GE(path->size(), 4u);
  EXPECT_EQ(path->front(), from);
  EXPECT_EQ(path->back(), to);
  // Between the two ends the way runs on the crest at y = 32.
  for (std::size_t i = 1; i + 1 < path->size(); ++i) EXPECT_NEAR((*path)[i].y, 32.0, 0.5) << i;
  EXPECT_LT((*path)[1].x, 10.0);
  EXPECT_GT((*path)[path->size() - 2].x, 115.0);
  // No pixel of the search leaves the corridor of radius width + 1.5 around the guide.
  const Rect window{0, 18, 128, 43};
  const auto f = t.field(img.source(), window);
  auto q = corridor(window, std::vector<Point>{from, to}, 10.0);
  ASSERT_TRUE(f && q);
  const auto sp = shortest_path(*f, *q, {5, 30}, {120, 30}, 10.0, 0.1f);
  ASSERT_TRUE(sp && *sp);
  for (const auto& p : (*sp)->pixels) {
    const double dy = p[1] + 0.5 - 30.0;
    EXPECT_LE(dy * dy, 11.5 * 11.5);
  }
}

// ---- The search against numpy -----------------------------------------------------------

constexpr const char* kDijkstra = R"PY(
import heapq, math, sys
import numpy as np
src, w, h, sx, sy, tx, ty, width, c, pathfile = sys.argv[1:11]
w, h, sx, sy, tx, ty = map(int, (w, h, sx, sy, tx, ty))
width, c = float(width), float(c)
n = w * h
raw = open(src, "rb").read()
m = np.frombuffer(raw, np.float32, n, 0).astype(np.float64)
d = np.frombuffer(raw, np.float32, 2 * n, 4 * n).reshape(n, 2).astype(np.float64)
pk = np.frombuffer(raw, np.uint8, n, 12 * n)
q = np.frombuffer(raw, np.float32, n, 13 * n).astype(np.float64)
V = width + 1.5
t = np.clip((m - c) / max(c, 0.02), 0.0, 1.0)
pen = np.where((m >= c) & (pk != 0), 0.0, 0.43)
with np.errstate(invalid="ignore"):
    cost = 0.02 + 0.43 * (1 - t * (0.6 + 0.4 * np.minimum(m, 1))) + pen + 0.4 * np.minimum(np.sqrt(q / max(V * V, 1)), 1)
cost[~np.isfinite(q)] = np.inf
tan = np.where((m >= 0.5 * c)[:, None], np.stack([d[:, 1], -d[:, 0]], 1), 0.0)
cost, tan = cost.tolist(), tan.tolist()
steps = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
def step_cost(i, j, dx, dy):
    l = math.sqrt(2.0) if dx and dy else 1.0
    a, b = tan[i], tan[j]
    term = 0.093333334
    if (a[0] or a[1]) and (b[0] or b[1]):
        lx, ly = dx / l, dy / l
        if a[0] * lx + a[1] * ly < 0:
            lx, ly = -lx, -ly
        dp = max(-1.0, min(1.0, a[0] * lx + a[1] * ly))
        dq = max(-1.0, min(1.0, b[0] * lx + b[1] * ly))
        term = (math.acos(dp) + math.acos(dq)) * 0.21220659 * 0.14
    return l * cost[j] + term
dist = [math.inf] * n
s, g = sy * w + sx, ty * w + tx
dist[s] = 0.0
heap = [(0.0, s)]
while heap:
    dd, i = heapq.heappop(heap)
    if dd > dist[i]:
        continue
    if i == g:
        break
    x, y = i % w, i // w
    for dx, dy in steps:
        nx, ny = x + dx, y + dy
        if 0 <= nx < w and 0 <= ny < h:
            j = ny * w + nx
            if cost[j] == math.inf:
                continue
            nd = dd + step_cost(i, j, dx, dy)
            if nd < dist[j]:
                dist[j] = nd
                heapq.heappush(heap, (nd, j))
ours = 0.0
px = [tuple(map(int, line.split())) for line in open(pathfile)]
for (ax, ay), (bx, by) in zip(px, px[1:]):
    assert max(abs(bx - ax), abs(by - ay)) == 1
    ours += step_cost(ay * w + ax, by * w + bx, bx - ax, by - ay)
print(repr(dist[g]), repr(ours))
)PY";

TEST(MagneticTrace, TheSearchCostsWhatANumpyDijkstraFinds) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  // Two discs, a bar and a soft diagonal over seeded noise.
  constexpr std::int32_t W = 220, H = 140;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(W) * H);
  SplitMix64 rng{124};
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      double v = 110.0 + static_cast<double>(rng.next() % 31) - 15.0;
      if (std::hypot(x - 60.0, y - 70.0) < 35.0) v += 90.0;
      if (std::hypot(x - 150.0, y - 50.0) < 22.0) v -= 70.0;
      if (y > 100 && y < 112 && x > 90) v += 60.0;
      v += 40.0 * std::tanh((x - y - 40.0) / 6.0);
      const auto b = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
      const auto a = static_cast<std::uint8_t>(x > 200 ? 160 : 255);
      pixels[static_cast<std::size_t>(y) * W + x] = pack(b, static_cast<std::uint8_t>(b / 2), 200, a);
    }
  Source source = [&](const Rect& r) -> Expected<std::vector<std::uint32_t>> {
    std::vector<std::uint32_t> out;
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) out.push_back(pixels[static_cast<std::size_t>(y) * W + x]);
    return out;
  };
  struct Case {
    Point from, to;
    double width;
    float contrast;
  };
  const Case cases[] = {
      {{25.5, 70.0}, {95.0, 72.0}, 10.0, 0.1f},  {{60.0, 36.0}, {60.0, 104.0}, 14.0, 0.1f},
      {{128.0, 50.0}, {172.0, 52.0}, 6.0, 0.2f},  {{95.0, 100.5}, {215.0, 111.5}, 8.0, 0.05f},
      {{10.0, 130.0}, {130.0, 10.0}, 20.0, 0.1f}, {{200.5, 20.5}, {219.0, 139.0}, 3.0, 0.3f},
  };
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from.x) + "," + std::to_string(k.from.y));
    Tracer t(Rect{0, 0, W, H});
    // The single piece as the trace builds it: the pixels of both ends grown by the margin.
    const std::array<std::int32_t, 2> sp{static_cast<std::int32_t>(k.from.x), static_cast<std::int32_t>(k.from.y)};
    const std::array<std::int32_t, 2> tp{static_cast<std::int32_t>(k.to.x), static_cast<std::int32_t>(k.to.y)};
    const auto margin = static_cast<std::int32_t>(std::ceil(k.width + 1.5)) + 1;
    const Rect window = Rect::intersect(Rect{std::min(sp[0], tp[0]) - margin, std::min(sp[1], tp[1]) - margin,
                                             std::max(sp[0], tp[0]) + 1 + margin, std::max(sp[1], tp[1]) + 1 + margin},
                                        Rect{0, 0, W, H});
    const auto f = t.field(source, window);
    auto q = corridor(window, std::vector<Point>{k.from, k.to}, k.width);
    ASSERT_TRUE(f && q);
    const std::int64_t ww = window.width();
    const auto at = [&](std::array<std::int32_t, 2> p) {
      return static_cast<std::size_t>((p[1] - window.y0) * ww + (p[0] - window.x0));
    };
    (*q)[at(sp)] = 0.0f;
    (*q)[at(tp)] = 0.0f;
    const auto path = shortest_path(*f, *q, sp, tp, k.width, k.contrast);
    ASSERT_TRUE(path && *path);
    {
      std::ofstream out(dir.path / "field", std::ios::binary);
      out.write(reinterpret_cast<const char*>(f->magnitude.data()), static_cast<std::streamsize>(f->magnitude.size() * 4));
      out.write(reinterpret_cast<const char*>(f->gradient_dir.data()), static_cast<std::streamsize>(f->gradient_dir.size() * 8));
      out.write(reinterpret_cast<const char*>(f->peak.data()), static_cast<std::streamsize>(f->peak.size()));
      out.write(reinterpret_cast<const char*>(q->data()), static_cast<std::streamsize>(q->size() * 4));
      std::ofstream px(dir.path / "path");
      for (const auto& p : (*path)->pixels) px << p[0] - window.x0 << ' ' << p[1] - window.y0 << '\n';
    }
    char c[40];
    std::snprintf(c, sizeof c, "%.17g", static_cast<double>(normalise_contrast(k.contrast)));
    const auto run = testing::python_code_oracle(
        kDijkstra, {(dir.path / "field").string(), std::to_string(ww), std::to_string(window.height()),
                    std::to_string(sp[0] - window.x0), std::to_string(sp[1] - window.y0),
                    std::to_string(tp[0] - window.x0), std::to_string(tp[1] - window.y0), std::to_string(k.width), c,
                    (dir.path / "path").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream answer(run.out);
    double best = 0.0, ours = 0.0;
    ASSERT_TRUE(answer >> best >> ours) << run.out;
    const double cost = (*path)->cost;
    EXPECT_NEAR(cost, best, 1e-4 * best) << "not the cheapest way";
    EXPECT_NEAR(ours, cost, 1e-4 * best) << "the reported cost is not the path's";
    // The trace of that guide is exactly this search's way, simplified.
    std::vector<Point> pts;
    for (const auto& p : (*path)->pixels) {
      const std::size_t i = at(p);
      Point d{p[0] + 0.5, p[1] + 0.5};
      if (f->peak[i] != 0 && f->magnitude[i] >= normalise_contrast(k.contrast)) {
        d.x += f->peak_offset[i][0];
        d.y += f->peak_offset[i][1];
      }
      pts.push_back(d);
    }
    pts.front() = k.from;
    pts.back() = k.to;
    const auto traced = t.trace(source, k.from, k.to, {}, k.width, k.contrast);
    ASSERT_TRUE(traced);
    EXPECT_EQ(*traced, simplify(pts, 0.5));
  }
}

}  // namespace magnetic_test
}  // namespace brevanto
