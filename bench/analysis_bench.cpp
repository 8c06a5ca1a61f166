// The analysis module's two hot paths beside their references, in one run:
// - the feature measurement of a 4000 x 3000 random mask (half the pixels selected) with
//   its gray values, beside scipy.ndimage.label with labeled_comprehension (the area of
//   every feature) over the same mask, timed inside the Python process and reported as the
//   counter "scipy_s" (goal: our time at most that);
// - a canvas frame showing 1000 count markers and 100 notes, beside the same frame of an
//   empty canvas (goal: at most 1.5 times that).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/analysis/features.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace {

using namespace brevanto;

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

const std::vector<std::uint8_t>& random_mask() {
  static const std::vector<std::uint8_t> mask = [] {
    std::vector<std::uint8_t> m(std::size_t(kW) * kH);
    std::mt19937 rng(161);
    for (std::uint8_t& b : m) b = std::uint8_t(rng() & 1u);
    return m;
  }();
  return mask;
}

void BM_MeasureFeatures(benchmark::State& state) {
  const std::vector<std::uint8_t>& mask = random_mask();
  std::vector<float> gray(mask.size());
  for (std::size_t i = 0; i < gray.size(); ++i) gray[i] = float(i % 256) / 255.0f;
  std::size_t features = 0;
  for (auto _ : state) {
    const auto f = analysis_cmds::measure_features(mask, gray, kW, kH, 0, 0, 255.0);
    features = f.size();
    benchmark::DoNotOptimize(features);
  }
  state.counters["features"] = double(features);
}
BENCHMARK(BM_MeasureFeatures)->Unit(benchmark::kMillisecond);

// The same mask through scipy in its own process; the counter is the time of label plus
// labeled_comprehension alone (the best of three), without Python's start or the file read.
void BM_ScipyLabelReference(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir.path / "mask.u8";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(random_mask().data()), std::streamsize(random_mask().size()));
  }
  const std::string code = R"PY(import sys, time
import numpy as np
from scipy import ndimage
m = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(3000, 4000) & 1
best = None
for _ in range(3):
    t = time.perf_counter()
    lab, n = ndimage.label(m, np.ones((3, 3)))
    areas = ndimage.labeled_comprehension(m, lab, np.arange(1, n + 1), np.size, float, 0)
    t = time.perf_counter() - t
    best = t if best is None else min(best, t)
print(n, best)
)PY";
  double seconds = 0.0, features = 0.0;
  for (auto _ : state) {
    const auto run = testing::python_code_oracle(code, {path.string()});
    if (run.status != 0 || std::sscanf(run.out.c_str(), "%lf %lf", &features, &seconds) != 2) {
      state.SkipWithError("python3 with numpy and scipy is needed");
      return;
    }
  }
  state.counters["scipy_s"] = seconds;
  state.counters["features"] = features;
}
BENCHMARK(BM_ScipyLabelReference)->Iterations(1)->Unit(benchmark::kMillisecond);

struct CanvasScene {
  std::unique_ptr<interface::BrevantoApp> app;
  ui::Context ctx;
};

std::unique_ptr<CanvasScene> make_scene(bool marked) {
  auto sc = std::make_unique<CanvasScene>();
  sc->app = interface::create_app(std::make_unique<Session>(), interface::Services{}, {});
  Session& s = *sc->app->session;
  s.docs.push_back(DocState::create(Document::create("d", 1000, 800, ColorMode::Rgb, SampleType::U8), std::nullopt));
  s.active = 0;
  interface::document_area::sync_views(*sc->app);
  if (marked) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0.0, 1000.0), y(0.0, 800.0);
    for (int i = 0; i < 1000; ++i) (void)s.execute("count.add", json::Object{{"x", x(rng)}, {"y", y(rng)}});
    for (int i = 0; i < 100; ++i) (void)s.execute("notes.add", json::Object{{"x", x(rng)}, {"y", y(rng)}});
  }
  sc->app->ui.tool = interface::Tool::Count;
  return sc;
}

void canvas_frame(CanvasScene& sc) {
  ui::RawInput raw;
  raw.screen_size = {1200.0f, 900.0f};
  const ui::Rect area{{0.0f, 0.0f}, {1200.0f, 900.0f}};
  (void)sc.ctx.run(std::move(raw), [&](ui::Ui& u) { interface::document_area::document_area(*sc.app, u, area); });
  (void)sc.ctx.textures().take_delta();
}

void BM_CanvasFrame(benchmark::State& state) {
  const auto sc = make_scene(state.range(0) != 0);
  canvas_frame(*sc);  // the first frame uploads the document
  for (auto _ : state) canvas_frame(*sc);
}
// 0: the empty canvas (the reference); 1: 1000 count markers and 100 notes.
BENCHMARK(BM_CanvasFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
