// The segmentation beside its peers: the max-flow of a 1000 x 1000 band graph against
// Boost.Graph's boykov_kolmogorov_max_flow on the same graph; GrabCut on the working image
// of a 4000 x 3000 Object Selection against cv::grabCut at the same working size and
// iterations, and the whole Object Selection beside them; the colour guided filter at
// radii 4 and 64 against cv::ximgproc::guidedFilter, both on their own threads and both on
// one; Select Subject of the 4000 x 3000 picture recorded beside them; the magnetic trace
// of a 600-px guide against cv::segmentation::IntelligentScissorsMB on the same image and endpoints.
// Nothing asserts on the times: compare the pairs' ratios.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/boykov_kolmogorov_max_flow.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/segmentation.hpp>
#include <opencv2/ximgproc.hpp>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <numbers>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "ratio_reporter.hpp"
#include "algo/magnetic/tracer.hpp"
#include "algo/matting/filters.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/grid_cut.hpp"
#include "algo/segment/maxflow.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/segment/subject.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

float noise(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
  std::uint32_t h = x * 0x9E3779B1u ^ y * 0x85EBCA77u ^ salt;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// ---- Max-flow -----------------------------------------------------------------------------

// A 1000 x 1000 grid: 4-neighbour links whose capacity falls with the difference of a
// banded picture, terminal links from how far each pixel's value is from the band it sits
// in (the top tenth tied to the source, the bottom tenth to the sink).
const std::uint32_t kFlowSide = bench_scale::scaled<std::uint32_t>(1000, 64);

struct BandGraph {
  std::vector<float> source, sink;        // per node
  std::vector<std::uint32_t> from, to;    // per edge
  std::vector<float> cap;                 // per edge, both directions
};

BandGraph band_graph() {
  BandGraph g;
  const std::uint32_t n = kFlowSide * kFlowSide;
  std::vector<float> v(n);
  for (std::uint32_t y = 0; y < kFlowSide; ++y)
    for (std::uint32_t x = 0; x < kFlowSide; ++x)
      v[y * kFlowSide + x] = 0.5f + 0.35f * std::sin(static_cast<float>(y) / 60.0f) + 0.3f * (noise(x, y, 3) - 0.5f);
  g.source.resize(n);
  g.sink.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t y = i / kFlowSide;
    const float p = std::clamp(v[i], 0.01f, 0.99f);
    g.source[i] = y < kFlowSide / 10 ? 1000.0f : -std::log(1.0f - p);
    g.sink[i] = y >= kFlowSide - kFlowSide / 10 ? 1000.0f : -std::log(p);
  }
  const auto link = [&](std::uint32_t a, std::uint32_t b) {
    const float d = v[a] - v[b];
    g.from.push_back(a);
    g.to.push_back(b);
    g.cap.push_back(2.0f * std::exp(-20.0f * d * d));
  };
  for (std::uint32_t y = 0; y < kFlowSide; ++y)
    for (std::uint32_t x = 0; x < kFlowSide; ++x) {
      const std::uint32_t i = y * kFlowSide + x;
      if (x + 1 < kFlowSide) link(i, i + 1);
      if (y + 1 < kFlowSide) link(i, i + kFlowSide);
    }
  return g;
}

const BandGraph& the_band_graph() {
  static const BandGraph g = band_graph();
  return g;
}

// The graph's own choice with range 0 (Boykov-Kolmogorov: a tenth of the nodes hold more
// supply than their arcs carry), Boykov-Kolmogorov with range 1, push-relabel with range 2.
void BM_MaxflowBandGraph(benchmark::State& state) {
  const BandGraph& g = the_band_graph();
  double flow = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto graph = segment::maxflow::Graph::with_capacity(g.source.size(), g.cap.size());
    for (std::uint32_t i = 0; i < g.source.size(); ++i) graph.add_terminal_weights(i, g.source[i], g.sink[i]);
    for (std::size_t e = 0; e < g.cap.size(); ++e) graph.add_edge(g.from[e], g.to[e], g.cap[e], g.cap[e]);
    state.ResumeTiming();
    flow = state.range(0) == 0 ? graph.maxflow() : state.range(0) == 1 ? graph.maxflow_bk() : graph.maxflow_push_relabel();
    benchmark::DoNotOptimize(flow);
  }
  state.counters["flow"] = flow;
}
BENCHMARK(BM_MaxflowBandGraph)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

using Traits = boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS>;
using BoostGraph = boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS,
    boost::property<boost::vertex_index_t, long,
                    boost::property<boost::vertex_color_t, boost::default_color_type,
                                    boost::property<boost::vertex_distance_t, long,
                                                    boost::property<boost::vertex_predecessor_t,
                                                                    Traits::edge_descriptor>>>>,
    boost::property<boost::edge_capacity_t, double,
                    boost::property<boost::edge_residual_capacity_t, double,
                                    boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>;

void BM_BoostBoykovKolmogorovBandGraph(benchmark::State& state) {
  const BandGraph& g = the_band_graph();
  const std::size_t n = g.source.size();
  BoostGraph b(n + 2);
  const auto s = static_cast<Traits::vertex_descriptor>(n), t = static_cast<Traits::vertex_descriptor>(n + 1);
  auto cap = boost::get(boost::edge_capacity, b);
  auto rev = boost::get(boost::edge_reverse, b);
  const auto pair = [&](Traits::vertex_descriptor u, Traits::vertex_descriptor v, double c, double back) {
    const auto e = boost::add_edge(u, v, b).first, r = boost::add_edge(v, u, b).first;
    cap[e] = c;
    cap[r] = back;
    rev[e] = r;
    rev[r] = e;
  };
  // The terminal links as the max-flow graph folds them: the common part of both links
  // carries no cut, so only the net weight becomes a link.
  for (std::size_t i = 0; i < n; ++i) {
    const double net = double(g.source[i]) - double(g.sink[i]);
    if (net > 0) pair(s, static_cast<Traits::vertex_descriptor>(i), net, 0.0);
    if (net < 0) pair(static_cast<Traits::vertex_descriptor>(i), t, -net, 0.0);
  }
  for (std::size_t e = 0; e < g.cap.size(); ++e) pair(g.from[e], g.to[e], g.cap[e], g.cap[e]);
  double flow = 0;
  for (auto _ : state) {
    flow = boost::boykov_kolmogorov_max_flow(b, s, t);
    benchmark::DoNotOptimize(flow);
  }
  double common = 0;
  for (std::size_t i = 0; i < n; ++i) common += std::min(double(g.source[i]), double(g.sink[i]));
  state.counters["flow"] = flow + common;
}
BENCHMARK(BM_BoostBoykovKolmogorovBandGraph)->Unit(benchmark::kMillisecond);

// ---- The two solvers on the graphs the selection commands build ------------------------------

// Real photographs: the sample pictures scikit-image ships (python3-skimage, installed by
// scripts/setup for the segmentation's oracle tests).
constexpr const char* kPhotoDir = "/usr/lib/python3/dist-packages/skimage/data/";
constexpr const char* kPhotos[] = {"astronaut.png", "coffee.png", "chelsea.png", "motorcycle_left.png", "rocket.jpg"};

struct Photo {
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  Rect bounds{0, 0, 0, 0};
};

Photo photo(const std::string& path) {
  const cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) return {};
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(bgr.cols) * static_cast<std::size_t>(bgr.rows) * 4);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const auto* p = bgr.ptr<std::uint8_t>(y) + x * 3;
      std::uint8_t* q = rgba.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(bgr.cols) + static_cast<std::size_t>(x)) * 4;
      q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 255;
    }
  const Rect r{0, 0, bgr.cols, bgr.rows};
  return {Surface::from_interleaved(PixelFormat{ColorMode::Rgb, SampleType::U8, true}, r, rgba), r};
}

// Every grid cut of Select Subject, of an Object Selection of the middle 70% and of the
// bare GrabCut rounds on that selection's working image, over all the photos, as built.
struct CommandGraphs {
  std::vector<segment::maxflow::Graph> by_command[3];
};

const CommandGraphs& command_graphs() {
  static const CommandGraphs g = [] {
    CommandGraphs out;
    // All the photos at full scale, one in the smoke run.
    const std::size_t photos = std::min(std::size(kPhotos), bench_scale::scaled<std::size_t>(std::size(kPhotos), 1));
    for (const char* name : std::span(kPhotos).first(photos)) {
      const Photo p = photo(std::string(kPhotoDir) + name);
      const Surface& s = p.surface;
      const Rect bounds = p.bounds;
      if (bounds.x1 <= bounds.x0) continue;
      const std::int32_t w = bounds.x1, h = bounds.y1;
      const Rect box{w * 15 / 100, h * 15 / 100, w * 85 / 100, h * 85 / 100};
      segment::SurfaceSampler sampler(s);
      segment::GridCutRecorder recorder;
      (void)segment::subject::select_subject(sampler, bounds);
      for (auto& graph : recorder.take()) out.by_command[0].push_back(std::move(graph));
      (void)segment::grabcut::object_select(sampler, bounds, box, 160000);
      for (auto& graph : recorder.take()) out.by_command[1].push_back(std::move(graph));
      const auto area = segment::grabcut::object_area(bounds, box, 160000);
      auto image = sampler.rgb_scaled(area->region, area->step);
      if (!image) continue;
      const auto step = static_cast<std::int32_t>(area->step);
      const Rect inner{(area->inner.x0 - area->region.x0) / step, (area->inner.y0 - area->region.y0) / step,
                       (area->inner.x1 - area->region.x0) / step, (area->inner.y1 - area->region.y0) / step};
      std::vector<std::uint8_t> trimap(image->width * image->height, segment::grabcut::kBackground);
      for (std::int32_t y = inner.y0; y < inner.y1; ++y)
        for (std::int32_t x = inner.x0; x < inner.x1; ++x)
          trimap[static_cast<std::size_t>(y) * image->width + static_cast<std::size_t>(x)] =
              segment::grabcut::kProbableForeground;
      (void)segment::grabcut::grabcut(*image, trimap, 8);
      for (auto& graph : recorder.take()) out.by_command[2].push_back(std::move(graph));
    }
    return out;
  }();
  return g;
}

// Range 0: the command (Select Subject, Object Selection, GrabCut); range 1: the solver
// (0 Boykov-Kolmogorov, 1 the graph's own choice: push-relabel where it applies). The time is the sum over all
// the command's graphs; copying the graphs is off the clock.
void BM_MaxflowCommandGraphs(benchmark::State& state) {
  const auto& graphs = command_graphs().by_command[state.range(0)];
  if (graphs.empty()) {
    state.SkipWithError("no photographs found");
    return;
  }
  double flow = 0, nodes = 0, arcs = 0, pushed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<segment::maxflow::Graph> copies = graphs;
    state.ResumeTiming();
    flow = 0;
    for (auto& g : copies) flow += state.range(1) == 0 ? g.maxflow_bk() : g.maxflow();
    benchmark::DoNotOptimize(flow);
  }
  for (const auto& g : graphs) {
    nodes += static_cast<double>(g.node_count());
    arcs += static_cast<double>(g.arc_count());
    pushed += g.push_relabel_applies() ? 1 : 0;
  }
  state.counters["graphs"] = static_cast<double>(graphs.size());
  state.counters["pr_graphs"] = pushed;
  state.counters["nodes"] = nodes;
  state.counters["arcs"] = arcs;
  state.counters["flow"] = flow;
}
BENCHMARK(BM_MaxflowCommandGraphs)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// ---- Object Selection and GrabCut ------------------------------------------------------------

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
const Rect kCanvas{0, 0, kW, kH};
// In the full 4000 x 3000 picture's pixels, shrunk with its sides.
const Rect kBox{1100 * kW / 4000, 700 * kH / 3000, 2900 * kW / 4000, 2300 * kH / 3000};

// An orange ellipse over a blue-grey texture, 4000 x 3000, RGBA 8-bit.
const Surface& picture() {
  static const Surface s = [] {
    Surface out(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> row(static_cast<std::size_t>(kW) * 4);
    for (std::int32_t y = 0; y < kH; ++y) {
      for (std::int32_t x = 0; x < kW; ++x) {
        const float dx = (static_cast<float>(x) - 2000.0f) / 800.0f, dy = (static_cast<float>(y) - 1500.0f) / 700.0f;
        const bool in = dx * dx + dy * dy < 1.0f;
        const float n = 0.2f * (noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 5) - 0.5f);
        float* p = row.data() + static_cast<std::size_t>(x) * 4;
        p[0] = in ? 0.9f + n * 0.2f : 0.3f + n;
        p[1] = in ? 0.5f + n : 0.4f + n;
        p[2] = in ? 0.1f + n * 0.5f : 0.55f + n;
        p[3] = 1.0f;
      }
      out.write_region(Rect{0, y, kW, y + 1}, row);
    }
    return out;
  }();
  return s;
}

void BM_ObjectSelect4000x3000(benchmark::State& state) {
  segment::SurfaceSampler sampler(picture());
  for (auto _ : state) {
    auto r = segment::grabcut::object_select(sampler, kCanvas, kBox, 160000);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ObjectSelect4000x3000)->Unit(benchmark::kMillisecond);

// The working image Object Selection cuts and the box inside it, at its step.
struct Working {
  segment::RgbImage image;
  Rect inner;  // in working pixels
};
const Working& working() {
  static const Working w = [] {
    const auto area = segment::grabcut::object_area(kCanvas, kBox, 160000);
    segment::SurfaceSampler sampler(picture());
    Working out{*sampler.rgb_scaled(area->region, area->step), {}};
    const auto s = static_cast<std::int32_t>(area->step);
    out.inner = Rect{(area->inner.x0 - area->region.x0) / s, (area->inner.y0 - area->region.y0) / s,
                     (area->inner.x1 - area->region.x0) / s, (area->inner.y1 - area->region.y0) / s};
    return out;
  }();
  return w;
}

void BM_GrabcutWorkingImage(benchmark::State& state) {
  const Working& w = working();
  for (auto _ : state) {
    std::vector<std::uint8_t> trimap(w.image.width * w.image.height, segment::grabcut::kBackground);
    for (std::int32_t y = w.inner.y0; y < w.inner.y1; ++y)
      for (std::int32_t x = w.inner.x0; x < w.inner.x1; ++x)
        trimap[static_cast<std::size_t>(y) * w.image.width + static_cast<std::size_t>(x)] =
            segment::grabcut::kProbableForeground;
    auto models = segment::grabcut::grabcut(w.image, trimap, 8);
    benchmark::DoNotOptimize(models);
  }
  state.counters["pixels"] = static_cast<double>(w.image.width * w.image.height);
}
BENCHMARK(BM_GrabcutWorkingImage)->Unit(benchmark::kMillisecond);

cv::Mat working_bgr8() {
  const Working& w = working();
  cv::Mat m(static_cast<int>(w.image.height), static_cast<int>(w.image.width), CV_8UC3);
  for (std::size_t i = 0; i < w.image.pixels.size(); ++i) {
    auto* p = m.ptr<std::uint8_t>(0) + i * 3;
    for (int c = 0; c < 3; ++c) p[2 - c] = static_cast<std::uint8_t>(std::lround(w.image.pixels[i][c] * 255.0f));
  }
  return m;
}

void BM_OpenCvGrabCutWorkingImage(benchmark::State& state) {
  const cv::Mat img = working_bgr8();
  const Rect r = working().inner;
  for (auto _ : state) {
    cv::Mat mask, bgd, fgd;
    cv::grabCut(img, mask, cv::Rect(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0), bgd, fgd, 8, cv::GC_INIT_WITH_RECT);
    benchmark::DoNotOptimize(mask.data);
  }
}
BENCHMARK(BM_OpenCvGrabCutWorkingImage)->Unit(benchmark::kMillisecond);

void BM_SelectSubject4000x3000(benchmark::State& state) {
  segment::SurfaceSampler sampler(picture());
  for (auto _ : state) {
    auto r = segment::subject::select_subject(sampler, kCanvas);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SelectSubject4000x3000)->Unit(benchmark::kMillisecond);

// ---- Guided filter ----------------------------------------------------------------------------

constexpr std::size_t kGuideSide = 1024;

const segment::RgbImage& guide_image() {
  static const segment::RgbImage g = [] {
    segment::RgbImage out;
    out.width = out.height = kGuideSide;
    for (std::uint32_t y = 0; y < kGuideSide; ++y)
      for (std::uint32_t x = 0; x < kGuideSide; ++x)
        out.pixels.push_back({noise(x, y, 1), 0.5f * noise(x, y, 2) + 0.25f, static_cast<float>(x) / kGuideSide});
    return out;
  }();
  return g;
}

const std::vector<float>& guided_input() {
  static const std::vector<float> p = [] {
    std::vector<float> out;
    for (std::uint32_t y = 0; y < kGuideSide; ++y)
      for (std::uint32_t x = 0; x < kGuideSide; ++x)
        out.push_back((x - 512.0f) * (x - 512.0f) + (y - 512.0f) * (y - 512.0f) < 300.0f * 300.0f ? 1.0f : 0.0f);
    return out;
  }();
  return p;
}

void BM_GuidedFilterColor(benchmark::State& state) {
  const auto r = static_cast<std::size_t>(state.range(0));
  std::vector<float> q;
  for (auto _ : state) {
    q = matting::guided_filter_color(guide_image(), guided_input(), r, 0.0001f);
    benchmark::DoNotOptimize(q.data());
  }
  state.counters["digest"] = bench::bits_digest(q);
  state.SetItemsProcessed(state.iterations() * std::int64_t{kGuideSide * kGuideSide});
}
BENCHMARK(BM_GuidedFilterColor)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_OpenCvGuidedFilter(benchmark::State& state) {
  const int r = static_cast<int>(state.range(0));
  cv::Mat guide(kGuideSide, kGuideSide, CV_32FC3), src(kGuideSide, kGuideSide, CV_32FC1);
  for (std::size_t i = 0; i < kGuideSide * kGuideSide; ++i) {
    for (int c = 0; c < 3; ++c) guide.ptr<float>(0)[i * 3 + c] = guide_image().pixels[i][c];
    src.ptr<float>(0)[i] = guided_input()[i];
  }
  for (auto _ : state) {
    cv::Mat dst;
    cv::ximgproc::guidedFilter(guide, src, dst, r, 0.0001);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kGuideSide * kGuideSide});
}
BENCHMARK(BM_OpenCvGuidedFilter)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

// Both on one thread: ours in a one-thread pool arena, OpenCV with one thread (the pairs
// above are both sides at their fastest).
void BM_GuidedFilterColorOneThread(benchmark::State& state) {
  tbb::task_arena(1).execute([&] { BM_GuidedFilterColor(state); });
}
BENCHMARK(BM_GuidedFilterColorOneThread)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_OpenCvGuidedFilterOneThread(benchmark::State& state) {
  const int before = cv::getNumThreads();
  cv::setNumThreads(1);
  BM_OpenCvGuidedFilter(state);
  cv::setNumThreads(before);
}
BENCHMARK(BM_OpenCvGuidedFilterOneThread)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

// ---- Magnetic trace -------------------------------------------------------------------------

// An 800 x 160 grey picture, dark above a wavy edge and light below it (the edge swings 6 px
// about row 80 and crosses it at x = 100 and x = 700, the two ends), with noise on both sides.
constexpr std::int32_t kTraceW = 800, kTraceH = 160;
constexpr std::int32_t kTraceFromX = 100, kTraceToX = 700, kTraceY = 80;

double trace_edge(double x) { return kTraceY + 6.0 * std::sin(2.0 * std::numbers::pi * (x - kTraceFromX) / 150.0); }

// How far a path's points stray from the edge row, at most: both traces should stay on it.
template <class P>
double max_edge_offset(const std::vector<P>& path) {
  double worst = 0;
  for (const P& p : path) worst = std::max(worst, std::abs(double(p.y) - trace_edge(double(p.x))));
  return worst;
}

const std::vector<std::uint8_t>& trace_grey() {
  static const std::vector<std::uint8_t> g = [] {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(kTraceW) * kTraceH);
    for (std::int32_t y = 0; y < kTraceH; ++y)
      for (std::int32_t x = 0; x < kTraceW; ++x) {
        const double edge = trace_edge(x);
        const float n = 40.0f * (noise(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 7) - 0.5f);
        out.push_back(static_cast<std::uint8_t>(std::lround((y < edge ? 60.0f : 190.0f) + n)));
      }
    return out;
  }();
  return g;
}

// A fresh tracer each run, so the edge field is computed from the picture every time, as
// the peer's applyImage does.
void BM_MagneticTrace600(benchmark::State& state) {
  const auto& grey = trace_grey();
  const magnetic::Source source = [&grey](const Rect& r) -> segment::Expected<std::vector<std::uint32_t>> {
    std::vector<std::uint32_t> out;
    out.reserve(static_cast<std::size_t>(r.x1 - r.x0) * static_cast<std::size_t>(r.y1 - r.y0));
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const std::uint32_t v = grey[static_cast<std::size_t>(y) * kTraceW + static_cast<std::size_t>(x)];
        out.push_back(v | (v << 8) | (v << 16) | 0xFF000000u);
      }
    return out;
  };
  std::size_t points = 0;
  double offset = 0;
  for (auto _ : state) {
    magnetic::Tracer tracer(Rect{0, 0, kTraceW, kTraceH});
    auto path = tracer.trace(source, Point{kTraceFromX, kTraceY}, Point{kTraceToX, kTraceY}, {},
                             magnetic::kDefaultWidth, magnetic::kDefaultContrast);
    if (!path) {
      state.SkipWithError("trace failed");
      break;
    }
    points = path->size();
    offset = max_edge_offset(*path);
    benchmark::DoNotOptimize(path->data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["off_edge"] = offset;
}
BENCHMARK(BM_MagneticTrace600)->Unit(benchmark::kMillisecond);

// The peer with its default (zero-crossing) features: the features of the whole picture,
// the map from the start point, and the contour to the end point.
void BM_OpenCvIntelligentScissors600(benchmark::State& state) {
  cv::Mat bgr(kTraceH, kTraceW, CV_8UC3);
  const auto& grey = trace_grey();
  for (std::size_t i = 0; i < grey.size(); ++i)
    for (int c = 0; c < 3; ++c) bgr.ptr<std::uint8_t>(0)[i * 3 + static_cast<std::size_t>(c)] = grey[i];
  std::size_t points = 0;
  double offset = 0;
  for (auto _ : state) {
    cv::segmentation::IntelligentScissorsMB scissors;
    scissors.applyImage(bgr);
    scissors.buildMap(cv::Point(kTraceFromX, kTraceY));
    std::vector<cv::Point> contour;
    scissors.getContour(cv::Point(kTraceToX, kTraceY), contour);
    points = contour.size();
    offset = max_edge_offset(contour);
    benchmark::DoNotOptimize(contour.data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["off_edge"] = offset;
}
BENCHMARK(BM_OpenCvIntelligentScissors600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevanto
