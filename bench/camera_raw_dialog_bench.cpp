// The raw development dialog's proxy render (develop, coverage blend, histogram, without the
// texture upload) of a 900 x 600 proxy beside the develop step alone on the same buffer, with
// the same settings; the ratio is the dialog's own overhead (goal at most 1.3).
#include <benchmark/benchmark.h>

#include <vector>

#include "algo/camera_raw/develop.hpp"
#include "interface/camera_raw/dialog.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {

constexpr std::uint64_t kW = 900, kH = 600;

CameraRawDialog dialog() {
  CameraRawDialog d;
  d.proxy_size = {kW, kH};
  d.source_size = {kW * 4, kH * 4};
  d.proxy.resize(kW * kH);
  for (std::uint64_t i = 0; i < kW * kH; ++i)
    d.proxy[i] = {float(i % kW) / float(kW), float(i / kW) / float(kH), 0.35f + float(i % 13) / 40.0f, 1.0f};
  d.settings.exposure = 0.5f;
  d.settings.contrast = 20;
  d.settings.clarity = 30;
  d.settings.vibrance = 25;
  return d;
}

void BM_DialogRender(benchmark::State& state) {
  CameraRawDialog d = dialog();
  for (auto _ : state) {
    d.render(nullptr);
    benchmark::DoNotOptimize(d.developed.data());
  }
}
BENCHMARK(BM_DialogRender)->Unit(benchmark::kMillisecond);

void BM_DevelopAlone(benchmark::State& state) {
  const CameraRawDialog d = dialog();
  camera_raw::CameraRaw s = d.settings;
  s.pixel_scale = 0.25f;
  for (auto _ : state) {
    std::vector<Rgba> work = d.proxy;
    auto ok = camera_raw::develop(work, kW, kH, s, false);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(work.data());
  }
}
BENCHMARK(BM_DevelopAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
