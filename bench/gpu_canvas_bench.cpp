// The GPU canvas on the headless context with a 4000 x 3000 document, in one run:
// - a rectangle refresh of one 256 x 256 tile beside a full refresh of the document;
// - the full band upload (CPU composite in bands of about 8 Mi pixels, texel conversion,
//   texture writes, mip rebuild) beside render_tiled of the whole document called
//   directly, so the upload's own cost reads as the ratio of the two.
#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "bench_scale.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "gpu/context/headless.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "raster/surface.hpp"

namespace {

using namespace brevanto;

const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(4000), kH = brevanto::bench_scale::scaled<std::uint32_t>(3000);

std::shared_ptr<const Document> make_doc() {
  Document d = Document::create("bench", kW, kH, ColorMode::Rgb, SampleType::U8);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> row(std::size_t(kW) * 4);
  for (std::uint32_t y = 0; y < kH; ++y) {
    for (std::uint32_t x = 0; x < kW; ++x) {
      float* p = row.data() + std::size_t{x} * 4;
      p[0] = static_cast<float>(x % 256) / 255.0f;
      p[1] = static_cast<float>(y % 256) / 255.0f;
      p[2] = static_cast<float>((x ^ y) % 256) / 255.0f;
      p[3] = ((x / 64 + y / 64) % 2) ? 1.0f : 0.5f;
    }
    s.write_region({0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(kW), static_cast<std::int32_t>(y) + 1},
                   row);
  }
  d.layers.push_back(Layer::create("L", LayerContent(std::move(s))));
  return std::make_shared<const Document>(std::move(d));
}

struct Scene {
  std::optional<gpu::Gpu> gpu;
  std::optional<gpu_canvas::GpuCanvas> canvas;
  std::shared_ptr<const Document> doc;
};

Scene& scene() {
  static Scene s = [] {
    Scene made;
    auto g = gpu::create_headless({.debug = false});
    if (!g) return made;
    made.gpu.emplace(std::move(*g));
    made.canvas.emplace(gpu_canvas::GpuCanvas::with_tile(*made.gpu, gpu::TextureFormat::Rgba8Unorm, std::nullopt));
    made.doc = make_doc();
    made.canvas->refresh(made.doc->id.value, made.doc, std::nullopt);
    return made;
  }();
  return s;
}

void BM_RefreshRectOneTile(benchmark::State& state) {
  Scene& s = scene();
  if (!s.canvas) return state.SkipWithError("no headless GPU");
  for (auto _ : state) {
    const auto r = s.canvas->refresh(s.doc->id.value, s.doc, Rect{1024, 1024, 1280, 1280});
    // Each refresh waits for its GPU work, as the full refresh below does.
    s.gpu->device.poll(gpu::Maintain::Wait);
    benchmark::DoNotOptimize(r.pixels);
  }
}
BENCHMARK(BM_RefreshRectOneTile)->Unit(benchmark::kMillisecond);

void BM_RefreshFull(benchmark::State& state) {
  Scene& s = scene();
  if (!s.canvas) return state.SkipWithError("no headless GPU");
  for (auto _ : state) {
    const auto r = s.canvas->refresh(s.doc->id.value, s.doc, std::nullopt);
    s.gpu->device.poll(gpu::Maintain::Wait);
    benchmark::DoNotOptimize(r.pixels);
  }
}
BENCHMARK(BM_RefreshFull)->Unit(benchmark::kMillisecond);

void BM_UploadCompositeBands(benchmark::State& state) {
  Scene& s = scene();
  if (!s.canvas) return state.SkipWithError("no headless GPU");
  for (auto _ : state) {
    s.canvas->upload_composite(s.doc->id.value, s.doc);
    s.gpu->device.poll(gpu::Maintain::Wait);
  }
}
BENCHMARK(BM_UploadCompositeBands)->Unit(benchmark::kMillisecond);

void BM_RenderTiledWhole(benchmark::State& state) {
  Scene& s = scene();
  if (!s.doc) return state.SkipWithError("no headless GPU");
  for (auto _ : state) {
    auto b = render_tiled(s.doc, {0, 0, static_cast<std::int32_t>(kW), static_cast<std::int32_t>(kH)}, 256);
    benchmark::DoNotOptimize(b->pixels.data());
  }
}
BENCHMARK(BM_RenderTiledWhole)->Unit(benchmark::kMillisecond);

}  // namespace
