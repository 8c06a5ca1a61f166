// The max-flow graph: seeded random graphs against networkx's maximum_flow_value, the
// source side checked as a minimum cut by recounting its capacity from the original
// links, the two solvers agreeing on large graphs, hostile capacities, and the edge cases
// of the graph operations, and the two solvers on the graphs Select Subject, Object
// Selection and GrabCut build from photographs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "algo/segment/grabcut.hpp"
#include "algo/segment/grid_cut.hpp"
#include "algo/segment/maxflow.hpp"
#include "algo/segment/subject.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace segment_maxflow_test {

using segment::maxflow::Graph;

struct Edge {
  std::uint32_t i, j;
  float cap, rev;
};

// A graph as data, so that it can be built more than once and given to the oracle.
struct Spec {
  std::vector<float> source, sink;  // per node
  std::vector<Edge> edges;

  Graph build() const {
    Graph g = Graph::with_capacity(source.size(), edges.size());
    for (std::uint32_t i = 0; i < source.size(); ++i)
      if (source[i] != 0.0f || sink[i] != 0.0f) g.add_terminal_weights(i, source[i], sink[i]);
    for (const Edge& e : edges) g.add_edge(e.i, e.j, e.cap, e.rev);
    return g;
  }

  // The capacity of the cut that puts the nodes `side` marks on the source side.
  double cut(const std::vector<bool>& side) const {
    double c = 0.0;
    for (std::size_t i = 0; i < source.size(); ++i) c += side[i] ? sink[i] : source[i];
    for (const Edge& e : edges) {
      if (side[e.i] && !side[e.j]) c += e.cap;
      if (side[e.j] && !side[e.i]) c += e.rev;
    }
    return c;
  }
};

std::vector<bool> sides(const Graph& g) {
  std::vector<bool> s(g.node_count());
  for (std::uint32_t i = 0; i < s.size(); ++i) s[i] = g.on_source_side(i);
  return s;
}

// Capacities on a grid of eighths, so f32 arithmetic is exact and the two solvers must
// find the very same minimal cut (the nodes the source reaches after any maximum flow).
float eighths(std::mt19937& rng, int most) {
  return static_cast<float>(std::uniform_int_distribution<int>(0, most)(rng)) / 8.0f;
}

// n nodes; about a third linked to the source, a third to the sink (some to both);
// `degree` x n random edges, and a chain so that paths are long.
Spec random_graph(std::mt19937& rng, std::uint32_t n, std::uint32_t degree, bool dyadic) {
  Spec s;
  s.source.assign(n, 0.0f);
  s.sink.assign(n, 0.0f);
  testing::UniformFloat real(0.0f, 10.0f);
  const auto cap = [&](int most) { return dyadic ? eighths(rng, most) : real(rng); };
  std::uniform_int_distribution<int> pick(0, 5);
  for (std::uint32_t i = 0; i < n; ++i) {
    const int k = pick(rng);
    if (k <= 1) s.source[i] = cap(80);
    if (k >= 3 && k <= 4) s.sink[i] = cap(80);
    if (k == 5) {
      s.source[i] = cap(40);
      s.sink[i] = cap(40);
    }
  }
  std::uniform_int_distribution<std::uint32_t> node(0, n - 1);
  for (std::uint32_t k = 0; k < n * degree; ++k) {
    const std::uint32_t i = node(rng), j = node(rng);
    if (i != j) s.edges.push_back({i, j, cap(40), cap(40)});
  }
  for (std::uint32_t i = 0; i + 1 < n; i += 3) s.edges.push_back({i, i + 1, cap(24), cap(24)});
  return s;
}

// A w x h 4-neighbour grid in the shape the grid cut builds: strong source links on the
// left column, sink links on the right, data terms in between.
Spec grid_graph(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
  Spec s;
  const std::uint32_t n = w * h;
  s.source.assign(n, 0.0f);
  s.sink.assign(n, 0.0f);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t i = y * w + x;
      if (x == 0) s.source[i] = 64.0f;
      if (x + 1 == w) s.sink[i] = 64.0f;
      if (x > 0 && x + 1 < w && (i % 7) == 0) s.source[i] = eighths(rng, 16);
      if (x > 0 && x + 1 < w && (i % 11) == 0) s.sink[i] = eighths(rng, 16);
      if (x + 1 < w) s.edges.push_back({i, i + 1, eighths(rng, 32), eighths(rng, 32)});
      if (y + 1 < h) s.edges.push_back({i, i + w, eighths(rng, 32), eighths(rng, 32)});
    }
  return s;
}

void write_graph(std::ostream& out, const Spec& s) {
  out << s.source.size() << ' ' << s.edges.size() << '\n';
  out.precision(9);
  for (std::size_t i = 0; i < s.source.size(); ++i) out << s.source[i] << ' ' << s.sink[i] << '\n';
  for (const Edge& e : s.edges) out << e.i << ' ' << e.j << ' ' << e.cap << ' ' << e.rev << '\n';
}

TEST(SegmentMaxflow, SeededRandomGraphsMatchNetworkxAndCutAtTheFlow) {
  if (!testing::python_has("networkx")) BREVANTO_TOOL_MISSING() << "python3 with networkx is needed";
  std::vector<Spec> graphs;
  const std::size_t small = testing::scaled(292, 40);
  const std::size_t large = testing::scaled(8, 4);
  for (std::size_t k = 0; k < small; ++k) {
    std::mt19937 rng(static_cast<unsigned>(1000 + k));
    const auto n = std::uniform_int_distribution<std::uint32_t>(2, 200)(rng);
    const auto degree = std::uniform_int_distribution<std::uint32_t>(1, 4)(rng);
    graphs.push_back(random_graph(rng, n, degree, k % 2 == 0));
  }
  for (std::size_t k = 0; k < large; ++k) {
    std::mt19937 rng(static_cast<unsigned>(5000 + k));
    if (k % 2 == 0)
      graphs.push_back(grid_graph(rng, 64 + static_cast<std::uint32_t>(k), 64));
    else
      graphs.push_back(random_graph(rng, 4096 + 97 * static_cast<std::uint32_t>(k), 3, true));
  }
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  {
    std::ofstream f(dir.path / "graphs");
    for (const Spec& s : graphs) write_graph(f, s);
  }
  const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE,
                                          {"maxflow", (dir.path / "graphs").string(), (dir.path / "flows").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  std::ifstream f(dir.path / "flows");
  std::size_t push_relabel_runs = 0;
  for (std::size_t k = 0; k < graphs.size(); ++k) {
    SCOPED_TRACE("graph " + std::to_string(k));
    double want = 0.0;
    ASSERT_TRUE(f >> want);
    Graph g = graphs[k].build();
    const bool pr = g.push_relabel_applies();
    push_relabel_runs += pr ? 1 : 0;
    const double got = g.maxflow();
    const double tol = 1e-4 * std::max(1.0, std::fabs(want));
    EXPECT_NEAR(got, want, tol);
    const std::vector<bool> side = sides(g);
    EXPECT_NEAR(graphs[k].cut(side), want, tol) << "the source side is no minimum cut";
    if (k >= small) {
      // The other solver on the same graph: the same flow and the same side.
      Graph b = graphs[k].build();
      EXPECT_NEAR(b.maxflow_bk(), want, tol);
      EXPECT_EQ(sides(b), side);
    }
  }
  EXPECT_EQ(push_relabel_runs, large);
}

TEST(SegmentMaxflow, HostileCapacitiesGoToBoykovKolmogorovAndEnd) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float values[] = {nan, inf, -inf, -1.0f, -0.0f, 1e-30f, 3.0f, 1e30f};
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::mt19937 rng(static_cast<unsigned>(round));
    Spec s = round < 20 ? random_graph(rng, 60, 3, false) : grid_graph(rng, 64, 70);
    std::uniform_int_distribution<std::size_t> v(0, std::size(values) - 1);
    for (std::size_t i = 0; i < s.source.size(); i += 5) s.source[i] = values[v(rng)];
    for (std::size_t i = 2; i < s.sink.size(); i += 7) s.sink[i] = values[v(rng)];
    for (std::size_t e = 0; e < s.edges.size(); e += 3) s.edges[e].cap = values[v(rng)];
    for (std::size_t e = 1; e < s.edges.size(); e += 4) s.edges[e].rev = values[v(rng)];
    Graph g = s.build();
    EXPECT_FALSE(g.push_relabel_applies());
    (void)g.maxflow();
    (void)sides(g);
  }
}

TEST(SegmentMaxflow, SolverChoice) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint32_t nodes;
    float t0, t1, cap;
    bool push_relabel;
  };
  const Case cases[] = {
      {"large and well-formed", 4096, 1.0f, -1.0f, 0.5f, true},
      {"one node too few", 4095, 1.0f, -1.0f, 0.5f, false},
      {"infinite terminal", 4096, inf, -1.0f, 0.5f, false},
      {"NaN terminal", 4096, nan, -1.0f, 0.5f, false},
      {"no sink link", 4096, 1.0f, -1e-5f, 0.5f, false},
      {"no source link", 4096, 1e-5f, -1.0f, 0.5f, false},
      {"negative capacity", 4096, 1.0f, -1.0f, -0.5f, false},
      {"infinite capacity", 4096, 1.0f, -1.0f, inf, false},
      {"NaN capacity", 4096, 1.0f, -1.0f, nan, false},
      {"negative zero capacity", 4096, 1.0f, -1.0f, -0.0f, true},
      {"subnormal capacity", 4096, 1.0f, -1.0f, 1e-40f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Graph g = Graph::with_capacity(c.nodes, 1);
    g.add_terminal_weights(0, std::max(c.t0, 0.0f), 0.0f);
    g.add_terminal_weights(1, 0.0f, -c.t1);
    g.add_edge(0, 1, c.cap, 0.0f);
    EXPECT_EQ(g.push_relabel_applies(), c.push_relabel);
    (void)g.maxflow();
  }
}

TEST(SegmentMaxflow, TwoLinkedNodesAmongManyGiveHalf) {
  Graph g = Graph::with_capacity(4096, 1);
  g.add_terminal_weights(0, 1.0f, 0.0f);
  g.add_terminal_weights(1, 0.0f, 1.0f);
  g.add_edge(0, 1, 0.5f, 0.0f);
  ASSERT_TRUE(g.push_relabel_applies());
  EXPECT_EQ(g.maxflow(), 0.5);
  EXPECT_TRUE(g.on_source_side(0));
  EXPECT_FALSE(g.on_source_side(1));
  EXPECT_FALSE(g.on_source_side(2));
}

TEST(SegmentMaxflow, EmptyGraphHasNoFlow) {
  Graph g = Graph::with_capacity(0, 0);
  EXPECT_EQ(g.maxflow_bk(), 0.0);
  EXPECT_EQ(g.maxflow(), 0.0);
}

TEST(SegmentMaxflow, TerminalWeightsFoldIntoTheNetWeightAndPaidFlow) {
  Graph g = Graph::with_capacity(1, 0);
  g.add_terminal_weights(0, 3.0f, 1.0f);
  EXPECT_EQ(g.flow(), 1.0);
  g.add_terminal_weights(0, 0.0f, 5.0f);
  EXPECT_EQ(g.flow(), 3.0);
  // Net -3: a sink link only, so the node ends on the sink side.
  EXPECT_EQ(g.maxflow_bk(), 3.0);
  EXPECT_FALSE(g.on_source_side(0));
}

TEST(SegmentMaxflow, TinyTerminalWeightsAreNoLinks) {
  Graph g = Graph::with_capacity(3, 2);
  g.add_terminal_weights(0, 1e-5f, 0.0f);
  g.add_terminal_weights(1, 0.0f, 1e-5f);
  g.add_terminal_weights(2, 2e-5f, 0.0f);
  g.add_edge(2, 0, 1.0f, 1.0f);
  (void)g.maxflow_bk();
  // Node 0 is reached from node 2, node 1 stays free.
  EXPECT_TRUE(g.on_source_side(0));
  EXPECT_FALSE(g.on_source_side(1));
  EXPECT_TRUE(g.on_source_side(2));
}

TEST(SegmentMaxflow, WithoutSinkLinksTheSourceSideIsWhatTheSourceReaches) {
  // 0 -> 1 -> 2 with residual, 3 <- 2 only backwards, 4 isolated.
  Graph g = Graph::with_capacity(5, 3);
  g.add_terminal_weights(0, 1.0f, 0.0f);
  g.add_edge(0, 1, 1.0f, 0.0f);
  g.add_edge(1, 2, 1e-6f, 2.0f);  // below the tolerance forwards
  g.add_edge(3, 1, 1.0f, 0.0f);
  EXPECT_EQ(g.maxflow_bk(), 0.0);
  const std::vector<bool> want{true, true, false, false, false};
  EXPECT_EQ(sides(g), want);
}

TEST(SegmentMaxflow, InfiniteSourceLinkStaysOnTheSourceSide) {
  const float inf = std::numeric_limits<float>::infinity();
  Graph g = Graph::with_capacity(3, 2);
  g.add_terminal_weights(0, inf, 0.0f);
  g.add_terminal_weights(2, 0.0f, 10.0f);
  g.add_edge(0, 1, 2.0f, 0.0f);
  g.add_edge(1, 2, 5.0f, 0.0f);
  EXPECT_EQ(g.maxflow(), 2.0);
  EXPECT_TRUE(g.on_source_side(0));
  EXPECT_FALSE(g.on_source_side(1));
  EXPECT_FALSE(g.on_source_side(2));
}

TEST(SegmentMaxflow, UnreachableExcessReturnsToTheSource) {
  // Push-relabel: node 0's supply exceeds what reaches the sink; the rest flows back to
  // the source, whose link regains capacity, so node 0 stays on the source side.
  Graph g = Graph::with_capacity(4096, 2);
  g.add_terminal_weights(0, 4.0f, 0.0f);
  g.add_terminal_weights(2, 0.0f, 4.0f);
  g.add_edge(0, 1, 3.0f, 0.0f);
  g.add_edge(1, 2, 1.0f, 0.0f);
  ASSERT_TRUE(g.push_relabel_applies());
  EXPECT_EQ(g.maxflow(), 1.0);
  EXPECT_TRUE(g.on_source_side(0));
  EXPECT_TRUE(g.on_source_side(1));
  EXPECT_FALSE(g.on_source_side(2));
}

// A side x side 4-neighbour grid over a banded picture (three stripes over the height,
// noise on top): neighbour links fall with the difference of values, data terms from how
// far a value is from 0 and 1, and the top `tied` rows (and as many at the bottom) tied to
// the source (the sink) with `hard`, far above any neighbour link.
Spec band_graph(std::uint32_t side, std::uint32_t tied, float hard) {
  Spec s;
  const std::uint32_t n = side * side;
  std::vector<float> v(n);
  std::mt19937 rng(77);
  testing::UniformFloat jitter(-0.15f, 0.15f);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x)
      v[y * side + x] = 0.5f + 0.35f * std::sin(16.0f * static_cast<float>(y) / static_cast<float>(side)) + jitter(rng);
  s.source.resize(n);
  s.sink.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t y = i / side;
    const float p = std::clamp(v[i], 0.01f, 0.99f);
    s.source[i] = y < tied ? hard : -std::log(1.0f - p);
    s.sink[i] = y + tied >= side ? hard : -std::log(p);
  }
  const auto link = [&](std::uint32_t a, std::uint32_t b) {
    const float d = v[a] - v[b];
    const float c = 2.0f * std::exp(-20.0f * d * d);
    s.edges.push_back({a, b, c, c});
  };
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      const std::uint32_t i = y * side + x;
      if (x + 1 < side) link(i, i + 1);
      if (y + 1 < side) link(i, i + side);
    }
  return s;
}

// The choice between the solvers reads the share of nodes whose source link exceeds all
// their arcs together: a tenth of the rows tied to the source goes to Boykov-Kolmogorov,
// a few rows, no ties or ties weaker than the neighbour links stay with push-relabel.
// Whichever is chosen, push-relabel and Boykov-Kolmogorov find the same flow and the same
// source side on the graph.
TEST(SegmentMaxflow, StrandedSupplySendsBandGraphsToBoykovKolmogorov) {
  const auto side = static_cast<std::uint32_t>(testing::scaled(200, 80));
  struct Case {
    const char* name;
    std::uint32_t tied;  // rows tied at the top and at the bottom
    float hard;
    bool push_relabel;
  };
  const Case cases[] = {
      {"a tenth of the rows tied", side / 10, 1000.0f, false},
      {"a fifth of the rows tied", side / 5, 1000.0f, false},
      {"one row tied", 1, 1000.0f, true},
      {"no rows tied", 0, 0.0f, true},
      {"a tenth tied below the neighbour links", side / 10, 0.25f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Spec spec = band_graph(side, c.tied, c.hard);
    Graph chosen = spec.build(), bk = spec.build(), pr = spec.build();
    ASSERT_TRUE(chosen.push_relabel_accepts());
    EXPECT_EQ(chosen.push_relabel_applies(), c.push_relabel) << chosen.stranded_supply_nodes() << " stranded";
    if (c.tied >= side / 10 && c.hard > 100.0f) EXPECT_GE(chosen.stranded_supply_nodes(), std::size_t{side} * c.tied);
    const double f = chosen.maxflow(), fb = bk.maxflow_bk(), fp = pr.maxflow_push_relabel();
    const double tol = 1e-5 * std::max(1.0, std::fabs(fb));
    EXPECT_NEAR(f, fb, tol);
    EXPECT_NEAR(fp, fb, tol);
    const std::vector<bool> side_bk = sides(bk);
    EXPECT_NEAR(spec.cut(side_bk), fb, 1e-4 * std::max(1.0, std::fabs(fb))) << "the source side is no minimum cut";
    EXPECT_EQ(sides(pr), side_bk);
    EXPECT_EQ(sides(chosen), side_bk);
  }
}

// Forced push-relabel on the seeded random graphs, small ones included, against
// Boykov-Kolmogorov: the same flow and the same side (capacities in eighths, so the
// minimal cut is one and the same).
TEST(SegmentMaxflow, ForcedPushRelabelMatchesBoykovKolmogorovOnRandomGraphs) {
  const std::size_t rounds = testing::scaled(60, 12);
  for (std::size_t k = 0; k < rounds; ++k) {
    SCOPED_TRACE("graph " + std::to_string(k));
    std::mt19937 rng(static_cast<unsigned>(9000 + k));
    const auto n = std::uniform_int_distribution<std::uint32_t>(2, k % 3 == 0 ? 5000 : 300)(rng);
    const Spec spec = k % 4 == 1 ? grid_graph(rng, 8 + static_cast<std::uint32_t>(k), 12)
                                 : random_graph(rng, n, 1 + static_cast<std::uint32_t>(k % 4), true);
    Graph bk = spec.build(), pr = spec.build();
    const bool accepts = pr.push_relabel_accepts();
    const double fb = bk.maxflow_bk(), fp = pr.maxflow_push_relabel();
    EXPECT_NEAR(fp, fb, 1e-4 * std::max(1.0, std::fabs(fb))) << (accepts ? "push-relabel" : "fallen back");
    EXPECT_EQ(sides(pr), sides(bk));
  }
}

// The sample photographs scikit-image ships (python3-skimage, installed by scripts/setup),
// read through the oracle with OpenCV.
constexpr const char* kPhotoDir = "/usr/lib/python3/dist-packages/skimage/data/";

struct Photo {
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  Rect bounds{0, 0, 0, 0};
};

Photo read_photo(const std::filesystem::path& dir, const std::string& name) {
  const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE,
                                          {"photo", std::string(kPhotoDir) + name, (dir / "photo").string()});
  EXPECT_EQ(run.status, 0) << run.out;
  std::ifstream f(dir / "photo", std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (bytes.size() < 8) return {};
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
  };
  const std::uint32_t w = u32(0), h = u32(4);
  if (w == 0 || h == 0 || w > 4096 || h > 4096 || bytes.size() != 8 + std::size_t{w} * h * 4) return {};
  const Rect r{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  return {Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, r,
                                    std::span(bytes).subspan(8)),
          r};
}

// Every grid cut Select Subject and an Object Selection of the middle 70% make on a photo
// (the GrabCut rounds and the edge refinement of both), solved by Boykov-Kolmogorov and by
// the graph's own choice: the same flow and the same source side, so whichever solver the
// commands use, their masks are the same.
TEST(SegmentMaxflow, BothSolversCutTheSelectionCommandsGraphsAlike) {
  if (!testing::python_has("cv2")) BREVANTO_TOOL_MISSING() << "python3 with OpenCV is needed";
  if (!std::filesystem::exists(std::string(kPhotoDir) + "astronaut.png"))
    BREVANTO_TOOL_MISSING() << "scikit-image's sample photographs are needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // One photograph at the sanitizer pass's scale, three at full size.
  const char* names[] = {"astronaut.png", "coffee.png", "chelsea.png"};
  const std::size_t photos = std::min<std::size_t>(std::size(names), testing::scaled(3, 1));
  std::size_t push_relabel_graphs = 0;
  for (const char* name : std::span(names).first(photos)) {
    SCOPED_TRACE(name);
    const Photo p = read_photo(dir.path, name);
    ASSERT_GT(p.bounds.x1, 0);
    const std::int32_t w = p.bounds.x1, h = p.bounds.y1;
    segment::SurfaceSampler sampler(p.surface);
    std::vector<Graph> graphs;
    {
      segment::GridCutRecorder recorder;
      ASSERT_TRUE(segment::subject::select_subject(sampler, p.bounds).has_value());
      ASSERT_TRUE(segment::grabcut::object_select(sampler, p.bounds,
                                                  Rect{w * 15 / 100, h * 15 / 100, w * 85 / 100, h * 85 / 100}, 160000)
                      .has_value());
      graphs = recorder.take();
    }
    ASSERT_FALSE(graphs.empty());
    for (std::size_t k = 0; k < graphs.size(); ++k) {
      SCOPED_TRACE("graph " + std::to_string(k));
      Graph a = graphs[k], b = graphs[k];
      push_relabel_graphs += b.push_relabel_applies() ? 1 : 0;
      // The commands' large graphs hold next to no stranded supply: push-relabel keeps them.
      if (b.node_count() >= 4096) EXPECT_LE(b.stranded_supply_nodes() * 20, b.node_count());
      const double fa = a.maxflow_bk(), fb = b.maxflow();
      EXPECT_NEAR(fa, fb, 1e-5 * std::max(1.0, std::fabs(fa)));
      const std::vector<bool> sa = sides(a), sb = sides(b);
      std::size_t differ = 0;
      for (std::size_t i = 0; i < sa.size(); ++i) differ += sa[i] != sb[i] ? 1 : 0;
      EXPECT_EQ(differ, 0u) << "of " << sa.size() << " nodes";
    }
  }
  // The working images are large enough that the choice is push-relabel for their cuts.
  EXPECT_GT(push_relabel_graphs, 0u);
}

}  // namespace segment_maxflow_test
}  // namespace brevanto
