// One Color Range preview update beside one "select.colorRange" on the full document, a
// 4000 x 3000 picture of coloured blocks (the goal: the update at most a tenth of the
// command). The update is what a changed setting costs the dialog: the proxy mask of the
// 200 x 150 proxy for the new parameters (its samples read at full resolution) and its grey
// image; the command samples and selects over all 12 million pixels, as OK does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/program/host.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace {

using namespace brevanto;
using namespace brevanto::interface;

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

Document picture() {
  Document d = Document::create("range", kW, kH, ColorMode::Rgb, SampleType::U8);
  const PixelFormat format{ColorMode::Rgb, SampleType::U8, true};
  Layer l = Layer::raster("Background", format);
  for (std::uint32_t by = 0; by < kH / 100; ++by)
    for (std::uint32_t bx = 0; bx < kW / 100; ++bx) {
      const float t = float(bx) / float(kW / 100), v = 1.0f - 0.8f * float(by) / float(kH / 100);
      const std::array<float, 4> c{v * std::fabs(std::sin(6.0f * t)), v * t, v * (1.0f - t), 1.0f};
      l.content.get<LayerContent::Raster>().fill_rect(
          Rect{std::int32_t(bx * 100), std::int32_t(by * 100), std::int32_t(bx * 100 + 100), std::int32_t(by * 100 + 100)},
          from_rgba(format, c));
    }
  d.layers.push_back(std::move(l));
  return d;
}

json::Value request(int i) {
  return json::Object{{"select", "sampledColors"},
                      {"fuzziness", double(40 + i % 2)},
                      // Points of the full 4000 x 3000 picture, moved with its sides.
                      {"points", json::Array{json::Value(json::Array{json::Value(1210.0 * kW / 4000), json::Value(870.0 * kH / 3000)}),
                                             json::Value(json::Array{json::Value(3020.0 * kW / 4000), json::Value(2150.0 * kH / 3000)})}}};
}

void BM_ColorRangeCommand(benchmark::State& state) {
  Session s;
  s.add_document(picture());
  int i = 0;
  for (auto _ : state) {
    auto r = s.execute("select.colorRange", request(i++));
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
    // The step goes again, so that the history does not grow over the run.
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColorRangeCommand)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Also prints the ratio to one command on the same document ("ratio": update / command),
// the command timed once on a copy of the session before the loop.
void BM_ColorRangePreviewUpdate(benchmark::State& state) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->session->add_document(picture());
  double command_ms = 0.0;
  {
    Session s;
    s.add_document(*app->session->active_state()->doc);
    (void)s.execute("select.colorRange", request(1));  // warm the colour transforms
    (void)s.undo();
    const Clock::time_point t = Clock::now();
    (void)s.execute("select.colorRange", request(0));
    command_ms = ms_since(t);
  }
  ui::Context ctx;
  (void)color_range_ui::open(*app);
  json::Object& f = app->ui.dialogs.back().fields;
  f.insert_or_assign("points", *request(0).find("points"));
  // The slot with its proxy is built once per document state, outside the measured loop.
  (void)color_range_ui::preview(*app, ctx, f);
  int i = 1;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    f.insert_or_assign("fuzziness", double(40 + i++ % 2));
    auto shown = color_range_ui::preview(*app, ctx, f);
    if (!shown) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(shown);
    benchmark::DoNotOptimize(ctx.textures().take_delta());
  }
  const double update_ms = ms_since(start) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["command_ms"] = command_ms;
  state.counters["ratio"] = command_ms > 0.0 ? update_ms / command_ms : 0.0;
}
BENCHMARK(BM_ColorRangePreviewUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
