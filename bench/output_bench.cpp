// Image Assets of 20 layers beside 20 plain PNG exports of the same layers (each layer
// alone, encoded by the codecs and written), and 100 data-set exports beside 100 plain
// exports of the same document; the ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "color/pixel.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/layer_menu/layer_menu.hpp"
#include "engine/commands/web/image_assets.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/session.hpp"
#include "io/export.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace output_bench {

namespace fs = std::filesystem;
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Document assets_doc() {
  Document d = Document::create("assets", 1024, 512, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 20; ++i) {
    Layer l = Layer::raster("a" + std::to_string(i) + ".png", kRgba8);
    const int x = (i % 8) * 128, y = (i / 8) * 128;
    for (int yy = 0; yy < 128; ++yy)
      for (int xx = 0; xx < 128; xx += 4)
        l.content.get<LayerContent::Raster>().write_pixel(x + xx, y + yy,
                                                           std::array<float, 4>{xx / 128.0f, yy / 128.0f, i / 20.0f, 1.0f});
    d.layers.push_back(std::move(l));
  }
  return d;
}

void BM_ImageAssets20(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-assets");
  const Document d = assets_doc();
  for (auto _ : state) {
    const auto made = web_cmds::generate_assets(d, dir.path.string());
    if (made.files.size() != 20) state.SkipWithError("the assets were not all written");
  }
}

void BM_PlainPngExports20(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-assets");
  const Document d = assets_doc();
  for (auto _ : state) {
    for (const Layer& l : d.layers) {
      auto alone = layer_menu_cmds::layer_document(d, l.id);
      auto flat = flatten_to_surface(std::make_shared<const Document>(std::move(*alone)), kRgba8, std::nullopt);
      const Rect b = flat->content_bounds();
      std::vector<std::uint8_t> px(static_cast<std::size_t>(b.width()) * b.height() * 4);
      std::size_t i = 0;
      for (std::int32_t y = b.y0; y < b.y1; ++y)
        for (std::int32_t x = b.x0; x < b.x1; ++x) {
          std::array<float, 4> p{};
          flat->read_pixel(x, y, p);
          for (int k = 0; k < 4; ++k) px[i++] = static_cast<std::uint8_t>(std::lround(p[k] * 255.0f));
        }
      auto img = codecs::Image::from_raw(b.width(), b.height(), codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(px));
      auto png = codecs::encode(*img, codecs::Format::Png, codecs::EncodeOptions{});
      (void)file_cmds::write_file((dir.path / (l.name)).string(), *png);
    }
  }
}

void data_set_session(Session& s) {
  Document d = Document::create("card", 256, 256, ColorMode::Rgb, SampleType::U8);
  Layer base = Layer::raster("base", kRgba8);
  base.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 256, 256}, from_rgba(kRgba8, {0.2f, 0.4f, 0.6f, 1.0f}));
  Layer badge = Layer::raster("badge", kRgba8);
  badge.content.get<LayerContent::Raster>().fill_rect(Rect{40, 40, 200, 200}, from_rgba(kRgba8, {1, 0, 0, 1}));
  const LayerId id = badge.id;
  d.layers.push_back(std::move(base));
  d.layers.push_back(std::move(badge));
  s.add_document(std::move(d));
  (void)s.execute("image.variables.define",
                  json::Value(json::Object{{"defs", json::Value(json::Array{json::Value(json::Object{
                                                        {"name", json::Value("show")},
                                                        {"layer", json::Value(id.value)},
                                                        {"type", json::Value("visibility")}})})}}));
  json::Array sets;
  for (int i = 0; i < 100; ++i)
    sets.emplace_back(json::Object{
        {"name", json::Value("set" + std::to_string(i))},
        {"values", json::Value(json::Array{json::Value(json::Object{{"variable", json::Value("show")},
                                                                     {"kind", json::Value("visibility")},
                                                                     {"value", json::Value(i % 2 == 0)}})})}});
  (void)s.execute("image.variables.dataSets", json::Value(json::Object{{"dataSets", json::Value(std::move(sets))}}));
}

void BM_DataSetExports100(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-sets");
  Session s;
  data_set_session(s);
  for (auto _ : state) {
    auto r = s.execute("file.export.dataSetsAsFiles", json::Value(json::Object{{"dir", json::Value(dir.path.string())}}));
    if (!r) state.SkipWithError("the export failed");
  }
}

void BM_PlainExports100(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-sets");
  Session s;
  data_set_session(s);
  const Document d = *s.active_state()->doc;
  for (auto _ : state)
    for (int i = 0; i < 100; ++i) {
      auto encoded = io::export_(d, "png", io::ExportOptions{});
      (void)file_cmds::write_file((dir.path / ("set" + std::to_string(i) + ".png")).string(), encoded->bytes);
    }
}

BENCHMARK(BM_ImageAssets20)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PlainPngExports20)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_DataSetExports100)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_PlainExports100)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

}  // namespace output_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double assets = reporter.time("BM_ImageAssets20/"), plain = reporter.time("BM_PlainPngExports20/");
  const double sets = reporter.time("BM_DataSetExports100/"), saves = reporter.time("BM_PlainExports100/");
  if (assets > 0 && plain > 0) std::printf("Image Assets / plain PNG exports (20 layers): %.2f\n", assets / plain);
  if (sets > 0 && saves > 0) std::printf("Data Sets as Files / plain exports (100 sets, 256x256): %.2f\n", sets / saves);
  benchmark::Shutdown();
  return 0;
}
