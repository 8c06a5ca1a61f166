// The pen and path tools' costs, each beside its reference in the same run:
// - a toolkit frame of the Paths panel over a document of 1000 saved paths beside one of 10
//   (the panel rebuilds its rows and thumbnails every frame; the goal is linear growth, at
//   most 150 times the 10-path frame);
// - the Freeform Pen's fit of a 10,000-point freehand stroke beside potrace (run as its own
//   process, as a user would) tracing the same stroke drawn 3 pixels wide into a bitmap
//   (the goal is at most the potrace time);
// - a shape drag preview painted from its cache beside the same preview rendered afresh over
//   a 2048 x 2048 clip (the goal: a cache hit at least 1000 times faster), and a stroke
//   sample from its cache beside one rendered afresh.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/tools/vector/paths_panel.hpp"
#include "interface/tools/vector/samples.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"
#include "vector/trace.hpp"

extern char** environ;

namespace {

using namespace brevanto;

vector::Path wiggle(double at) {
  vector::Path p;
  vector::Subpath sp;
  sp.closed = true;
  for (int i = 0; i < 12; ++i) {
    const double t = i / 12.0 * 6.283185307179586, r = 40 + 10 * std::sin(5 * t + at);
    const Point q{200 + r * std::cos(t), 150 + r * std::sin(t)};
    sp.knots.push_back(vector::Knot{q, {q.x - 5, q.y}, {q.x + 5, q.y}, true});
  }
  p.subpaths.push_back(std::move(sp));
  return p;
}

struct PanelScene {
  std::unique_ptr<interface::BrevantoApp> app;
  ui::Context ctx;
};

std::unique_ptr<PanelScene> panel_scene(std::size_t paths) {
  auto sc = std::make_unique<PanelScene>();
  sc->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, {});
  Document d = Document::create("d", 400, 300, ColorMode::Rgb, SampleType::U8);
  for (std::size_t i = 0; i < paths; ++i) d.paths.push_back(NamedPath{"Path " + std::to_string(i + 1), wiggle(double(i)), {}});
  d.work_path = wiggle(0.5);
  Session& s = *sc->app->session;
  s.docs.push_back(DocState::create(std::move(d), std::nullopt));
  s.active = 0;
  interface::document_area::sync_views(*sc->app);
  return sc;
}

// One frame of the panel in a 260 x 900 point area (the rows past its foot are laid out
// and clipped, as the dock's scroll area does).
void panel_frame(PanelScene& sc) {
  ui::RawInput raw;
  raw.screen_size = {1200.0f, 900.0f};
  (void)sc.ctx.run(std::move(raw), [&](ui::Ui& u) {
    interface::paths_panel::show(*sc.app, u, ui::Rect{{900.0f, 0.0f}, {1160.0f, 900.0f}});
  });
  (void)sc.ctx.textures().take_delta();
}

void BM_PathsPanelFrame(benchmark::State& state) {
  auto sc = panel_scene(std::size_t(state.range(0)));
  panel_frame(*sc);
  for (auto _ : state) panel_frame(*sc);
  state.counters["paths"] = double(state.range(0));
}
BENCHMARK(BM_PathsPanelFrame)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A 10,000-point freehand stroke: a long wavy line with a few sharp turns.
std::vector<Point> stroke() {
  std::vector<Point> pts;
  pts.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    const double t = i / 9999.0;
    const double zig = std::fmod(t * 5.0, 1.0) < 0.5 ? std::fmod(t * 5.0, 1.0) : 1.0 - std::fmod(t * 5.0, 1.0);
    pts.push_back({40 + t * 1800, 300 + 120 * std::sin(t * 20) + 200 * zig});
  }
  return pts;
}

void BM_FitTraceStroke(benchmark::State& state) {
  const std::vector<Point> pts = stroke();
  for (auto _ : state) benchmark::DoNotOptimize(trace::fit_trace(pts, false, 2.0));
  state.counters["points"] = double(pts.size());
}
BENCHMARK(BM_FitTraceStroke)->Unit(benchmark::kMicrosecond);

// The stroke drawn 3 pixels wide into a 1900 x 800 bitmap (PBM), written once.
std::filesystem::path stroke_bitmap() {
  constexpr int W = 1900, H = 800;
  std::vector<std::uint8_t> bits(std::size_t(W) * H, 0);
  for (const Point& p : stroke())
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = int(std::lround(p.x)) + dx, y = int(std::lround(p.y)) + dy;
        if (x >= 0 && x < W && y >= 0 && y < H) bits[std::size_t(y) * W + std::size_t(x)] = 1;
      }
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("brevanto-stroke-" + std::to_string(getpid()) + ".pbm");
  std::ofstream out(file, std::ios::binary);
  out << "P4\n" << W << " " << H << "\n";
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; x += 8) {
      unsigned char byte = 0;
      for (int b = 0; b < 8 && x + b < W; ++b)
        if (bits[std::size_t(y) * W + std::size_t(x + b)]) byte |= static_cast<unsigned char>(0x80 >> b);
      out.put(char(byte));
    }
  return file;
}

void BM_PotraceStroke(benchmark::State& state) {
  if (access("/usr/bin/potrace", X_OK) != 0) {
    state.SkipWithError("potrace is not installed (scripts/setup installs it)");
    return;
  }
  const std::filesystem::path in = stroke_bitmap();
  const std::string out = in.string() + ".svg";
  std::vector<std::string> args{"/usr/bin/potrace", "--svg", "-o", out, in.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("potrace did not start");
      break;
    }
    int status = 0;
    (void)waitpid(pid, &status, 0);
  }
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}
BENCHMARK(BM_PotraceStroke)->Unit(benchmark::kMicrosecond);

// A stroked and filled rectangle covering most of a 2048 x 2048 clip, `dx` points along.
vector::ShapeLayer big_shape(double dx) {
  vector::ShapeLayer s;
  const auto k = [](double x, double y) { return vector::Knot{{x, y}, {x, y}, {x, y}, false}; };
  s.path.subpaths.push_back(vector::Subpath{true, {k(24 + dx, 24), k(2000 + dx, 40), k(1990 + dx, 2010), k(30 + dx, 1980)}});
  s.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.8f, 0}, 0.8f}}};
  vector::ShapeStroke st;
  st.width = 6.0f;
  s.stroke = st;
  return s;
}

// Runs the benchmark loop inside one toolkit pass over a 2048 x 2048 screen, the painter
// clipped to it; `step` paints once. The texture changes are dropped after each paint, as
// the renderer takes them every frame; the pass's draw list grows by one image a paint,
// which bounds the iterations.
template <class Step>
void in_one_pass(benchmark::State& state, Step step) {
  ui::Context ctx;
  ui::RawInput raw;
  raw.screen_size = {2048.0f, 2048.0f};
  (void)ctx.run(std::move(raw), [&](ui::Ui& u) {
    ui::Painter p = u.paint();
    p.push_clip({{0.0f, 0.0f}, {2048.0f, 2048.0f}});
    std::size_t n = 0;
    for (auto _ : state) {
      step(ctx, p, n++);
      (void)ctx.textures().take_delta();
    }
    p.pop_clip();
  });
}

void BM_ShapePreviewCacheHit(benchmark::State& state) {
  const vector::ShapeLayer shape = big_shape(0);
  in_one_pass(state, [&](ui::Context& ctx, ui::Painter& p, std::size_t) {
    benchmark::DoNotOptimize(interface::shape_stroke_ui::paint_shape_preview(ctx, p, shape));
  });
}
BENCHMARK(BM_ShapePreviewCacheHit)->Iterations(200000)->Unit(benchmark::kMicrosecond);

// Two shapes one point apart in turn: every paint renders.
void BM_ShapePreviewRender2048(benchmark::State& state) {
  const vector::ShapeLayer shapes[2] = {big_shape(0), big_shape(1)};
  in_one_pass(state, [&](ui::Context& ctx, ui::Painter& p, std::size_t n) {
    benchmark::DoNotOptimize(interface::shape_stroke_ui::paint_shape_preview(ctx, p, shapes[n % 2]));
  });
}
BENCHMARK(BM_ShapePreviewRender2048)->Iterations(20)->Unit(benchmark::kMicrosecond);

void BM_StrokeSampleCacheHit(benchmark::State& state) {
  interface::StrokeOptions o;
  o.dashes = {4.0f, 2.0f};
  in_one_pass(state, [&](ui::Context& ctx, ui::Painter& p, std::size_t) {
    benchmark::DoNotOptimize(interface::shape_stroke_ui::editor::paint_sample(
        ctx, p, {{10.0f, 10.0f}, {230.0f, 68.0f}}, 7, o, true, ui::Color32{230, 230, 230, 255}));
  });
}
BENCHMARK(BM_StrokeSampleCacheHit)->Iterations(200000)->Unit(benchmark::kMicrosecond);

// The colour changes every paint: every paint renders.
void BM_StrokeSampleRender(benchmark::State& state) {
  interface::StrokeOptions o;
  o.dashes = {4.0f, 2.0f};
  in_one_pass(state, [&](ui::Context& ctx, ui::Painter& p, std::size_t n) {
    benchmark::DoNotOptimize(interface::shape_stroke_ui::editor::paint_sample(
        ctx, p, {{10.0f, 10.0f}, {230.0f, 68.0f}}, 7, o, true, ui::Color32{std::uint8_t(n), 230, 230, 255}));
  });
}
BENCHMARK(BM_StrokeSampleRender)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
