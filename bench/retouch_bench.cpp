// Retouch strokes on a 4000 x 3000 8-bit RGBA document (one opaque pixel layer), through
// Session::dispatch: a 200-point stroke across the canvas with the Clone Stamp (an offset,
// the current layer sampled), with the Healing Brush (the same offset, the source healed
// into the tone around the stroke) and with the Dodge tool, at brush sizes 50, 300 and 1000. The
// reference beside each is reading and writing the stroke's footprint box once
// (Surface::read_region and write_region of the box the stroke covers), the floor of any
// stroke that samples its footprint once and blends it once: the ratio shows how the cost
// follows the footprint's area. Each stroke's undo step is taken back outside the timing.
//   build/bench/brevanto_bench_retouch
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/temp_dir.hpp"
#include "peer_batch.hpp"
#include "ratio_reporter.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace {

const std::int32_t kW = brevanto::bench_scale::scaled<std::int32_t>(4000), kH = brevanto::bench_scale::scaled<std::int32_t>(3000);
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A photo-like opaque layer: smooth gradients with some texture.
Session& session() {
  static Session* s = [] {
    auto* out = new Session;
    Document d = Document::create("Bench", kW, kH, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("Layer 1", kRgba8);
    Surface& px = *l.content.get_if<LayerContent::Raster>();
    std::vector<float> row(std::size_t(kW) * 4 * 100);
    for (std::int32_t y0 = 0; y0 < kH; y0 += 100) {
      for (std::int32_t y = 0; y < 100; ++y)
        for (std::int32_t x = 0; x < kW; ++x) {
          float* p = row.data() + (std::size_t(y) * kW + x) * 4;
          const float t = static_cast<float>(x) / kW, u = static_cast<float>(y0 + y) / kH;
          p[0] = 0.5f + 0.4f * std::sin(9.0f * t + 3.0f * u);
          p[1] = 0.3f + 0.5f * u;
          p[2] = 0.5f + 0.3f * std::cos(17.0f * t * u + static_cast<float>((x * 7 + y) % 13) * 0.05f);
          p[3] = 1.0f;
        }
      px.write_region(Rect{0, y0, kW, y0 + 100}, row);
    }
    d.layers.push_back(std::move(l));
    const LayerId id = d.layers.back().id;
    out->add_document(std::move(d));
    (void)out->select_layer(id);
    return out;
  }();
  return *s;
}

// 200 points on a wave across the canvas.
std::vector<std::array<double, 2>> wave() {
  std::vector<std::array<double, 2>> out;
  for (int i = 0; i < 200; ++i) {
    const double t = i / 199.0;
    out.push_back({300.0 + 3400.0 * t, 1500.0 + 900.0 * std::sin(6.0 * t)});
  }
  return out;
}

json::Value points() {
  json::Array out;
  for (const auto& [x, y] : wave()) out.push_back(json::Array{json::Value(x), json::Value(y)});
  return json::Value(std::move(out));
}

json::Value params(double size, bool clone) {
  json::Object o{{"points", points()}, {"size", json::Value(size)}, {"hardness", json::Value(80)}};
  if (clone) o.emplace("offset", json::Array{json::Value(37), json::Value(21)});
  return json::Value(std::move(o));
}

void run_stroke(benchmark::State& state, const char* id, bool clone) {
  Session& s = session();
  const json::Value p = params(static_cast<double>(state.range(0)), clone);
  for (auto _ : state) {
    auto r = s.dispatch(id, p, false);
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    state.PauseTiming();
    (void)s.undo();
    state.ResumeTiming();
  }
}

void BM_CloneStamp(benchmark::State& state) { run_stroke(state, "paint.cloneStamp", true); }
void BM_HealingBrush(benchmark::State& state) { run_stroke(state, "paint.healingBrush", true); }
void BM_Dodge(benchmark::State& state) { run_stroke(state, "paint.dodge", false); }

// The footprint box read and written once, the reference.
void BM_FootprintBoxCopy(benchmark::State& state) {
  Session& s = session();
  const double r = static_cast<double>(state.range(0)) / 2.0 + 2.0;
  const Rect box{static_cast<std::int32_t>(300 - r), static_cast<std::int32_t>(1500 - 900 - r),
                 static_cast<std::int32_t>(3700 + r), static_cast<std::int32_t>(1500 + 900 + r)};
  const Rect clipped = Rect::intersect(box, Rect{0, 0, kW, kH});
  Surface copy = *s.active_state()->doc->layers.back().surface();
  for (auto _ : state) {
    std::vector<float> px = copy.read_region(clipped);
    copy.write_region(clipped, px);
    benchmark::DoNotOptimize(px.data());
  }
}

// The layer's pixels as an 8-bit PPM in a folder of this process, written once, for the peer.
const std::filesystem::path& peer_picture_folder() {
  static const testing::TempDir dir("brevanto-bench-retouch");
  static const bool written = [] {
    const Surface& px = *session().active_state()->doc->layers.back().surface();
    std::vector<std::uint8_t> rgb(std::size_t(kW) * kH * 3);
    for (std::int32_t y0 = 0; y0 < kH; y0 += 100) {
      const std::int32_t y1 = std::min(kH, y0 + 100);
      const std::vector<float> band = px.read_region(Rect{0, y0, kW, y1});
      for (std::size_t i = 0; i < std::size_t(kW) * std::size_t(y1 - y0); ++i)
        for (std::size_t c = 0; c < 3; ++c)
          rgb[(std::size_t(y0) * kW) * 3 + i * 3 + c] =
              std::uint8_t(std::lround(std::clamp(band[i * 4 + c], 0.0f, 1.0f) * 255.0f));
    }
    testing::write_ppm(dir.path / "picture.ppm", kW, kH, rgb);
    return true;
  }();
  (void)written;
  return dir.path;
}

// The stroke as a Script-Fu float array of x, y pairs.
std::string peer_strokes() {
  std::string out = "#(";
  char buf[64];
  for (const auto& [x, y] : wave()) {
    std::snprintf(buf, sizeof buf, "%.3f %.3f ", x, y);
    out += buf;
  }
  return out + ")";
}

// The peer's stroke `call` (a procedure on `d` taking the stroke's count and its array
// last), after setting the brush to `size` and hardness 80, timed as the batch less the
// batch that only loads the picture. A quick stroke is painted `repeats` times in the batch
// and its time divided by that: one such stroke takes less than the start-up's own spread
// from one batch to the next, which the difference of two batches would otherwise measure.
void run_peer_stroke(benchmark::State& state, const std::string& call, int repeats) {
  if (!bench::peer_batch::installed()) {
    state.SkipWithError("gimp-console is not installed: no peer column");
    return;
  }
  const std::filesystem::path& folder = peer_picture_folder();
  std::string work = "(gimp-context-set-brush-size " + std::to_string(state.range(0)) +
                     ") (gimp-context-set-brush-hardness 0.8)";
  for (int i = 0; i < repeats; ++i) work += " (" + call + " 400 " + peer_strokes() + ")";
  for (auto _ : state) {
    std::string failure;
    const std::optional<double> s = bench::peer_batch::work_seconds(folder, "picture.ppm", work, "", failure);
    if (!s) {
      std::fprintf(stderr, "%s\n", failure.c_str());
      state.SkipWithError("the peer's batch failed");
      return;
    }
    state.SetIterationTime(std::max(*s / repeats, 1e-6));
  }
  state.counters["strokes_per_batch"] = repeats;
}

// gimp-clone's source is the point its stroke starts from plus the same offset as ours.
void BM_BatchClone(benchmark::State& state) {
  const auto first = wave().front();
  run_peer_stroke(state, "gimp-clone d d IMAGE-CLONE " + std::to_string(first[0] + 37) + " " +
                             std::to_string(first[1] + 21),
                  10);
}
void BM_BatchHeal(benchmark::State& state) {
  const auto first = wave().front();
  run_peer_stroke(state, "gimp-heal d d " + std::to_string(first[0] + 37) + " " + std::to_string(first[1] + 21), 1);
}
void BM_BatchDodge(benchmark::State& state) { run_peer_stroke(state, "gimp-dodgeburn d 50 DODGE MIDTONES", 10); }

BENCHMARK(BM_CloneStamp)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HealingBrush)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Dodge)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FootprintBoxCopy)->Arg(50)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BatchClone)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BatchHeal)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BatchDodge)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  return brevanto::bench::ratio_main(
      argc, argv,
      {{"BM_CloneStamp/300", "BM_BatchClone/300", "Clone Stamp, size 300, over gimp-clone"},
       {"BM_HealingBrush/300", "BM_BatchHeal/300", "Healing Brush, size 300, over gimp-heal"},
       {"BM_Dodge/300", "BM_BatchDodge/300", "Dodge, size 300, over gimp-dodgeburn"},
       {"BM_CloneStamp/50", "BM_FootprintBoxCopy/50", "Clone Stamp, size 50, over its footprint box copy"},
       {"BM_CloneStamp/300", "BM_FootprintBoxCopy/300", "Clone Stamp, size 300, over its footprint box copy"},
       {"BM_CloneStamp/1000", "BM_FootprintBoxCopy/1000", "Clone Stamp, size 1000, over its footprint box copy"},
       {"BM_HealingBrush/50", "BM_FootprintBoxCopy/50", "Healing Brush, size 50, over its footprint box copy"},
       {"BM_HealingBrush/300", "BM_FootprintBoxCopy/300", "Healing Brush, size 300, over its footprint box copy"},
       {"BM_HealingBrush/1000", "BM_FootprintBoxCopy/1000", "Healing Brush, size 1000, over its footprint box copy"},
       {"BM_Dodge/50", "BM_FootprintBoxCopy/50", "Dodge, size 50, over its footprint box copy"},
       {"BM_Dodge/300", "BM_FootprintBoxCopy/300", "Dodge, size 300, over its footprint box copy"},
       {"BM_Dodge/1000", "BM_FootprintBoxCopy/1000", "Dodge, size 1000, over its footprint box copy"}});
}
