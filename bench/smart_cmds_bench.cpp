// The smart-object commands, each beside its reference in the same run; the ratios are
// printed after the run:
//   - ConvertToSmartObject: a 4000 x 3000 layer packed into a smart object
//     (smart_cmds::layers_to_smart), beside RenderAndEncode, render_tiled of that layer plus
//     the native encode of a document holding it (goal: at most 1.3);
//   - SaveContentsInto/10 beside SaveContentsInto/1: an Edit Contents document of 2000 x 1500
//     written back into 10 instances and into one (one encode, shared bytes; goal: at most
//     1.5);
//   - StatisticsMedian: File › Scripts › Statistics over ten 2000 x 1500 PNG files and the
//     median's render, beside ImageMagick's `convert … -evaluate-sequence median` over the
//     same files as a process of its own (goal: at most 1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace smart_cmds_bench {

namespace fs = std::filesystem;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A pixel layer of w x h holding a gradient with some noise.
Layer gradient_layer(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  Surface px(kRgba8);
  std::vector<float> row(std::size_t{w} * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t n = (x * 73856093u) ^ (y * 19349663u) ^ seed;
      row[x * 4 + 0] = float(x) / float(w);
      row[x * 4 + 1] = float(y) / float(h);
      row[x * 4 + 2] = float(n % 256) / 255.0f;
      row[x * 4 + 3] = 1.0f;
    }
    px.write_region(Rect{0, int(y), int(w), int(y) + 1}, row);
  }
  return Layer::create("L", LayerContent(std::move(px)));
}

const Document& big_document() {
  static const Document* d = [] {
    auto* out = new Document(Document::create("d", 4000, 3000, ColorMode::Rgb, SampleType::U8));
    out->layers.push_back(gradient_layer(4000, 3000, 1));
    return out;
  }();
  return *d;
}

void ConvertToSmartObject(benchmark::State& state) {
  const Document& d = big_document();
  for (auto _ : state) {
    auto made = smart_cmds::layers_to_smart(d, "L", {d.layers[0]});
    benchmark::DoNotOptimize(made);
  }
}

void RenderAndEncode(benchmark::State& state) {
  const auto d = std::make_shared<const Document>(big_document());
  for (auto _ : state) {
    auto r = render_tiled(d, Rect{0, 0, 4000, 3000}, 256);
    benchmark::DoNotOptimize(r);
    auto bytes = smart_cmds::encode_source(*d);
    benchmark::DoNotOptimize(bytes);
  }
}

// A parent with `n` instances of one smart object and its open Edit Contents document.
struct SaveFixture {
  Session s;
  std::size_t child = 0;
  explicit SaveFixture(int n) {
    Document parent = Document::create("p", 2000, 1500, ColorMode::Rgb, SampleType::U8);
    auto smart = smart_cmds::layers_to_smart(parent, "S", {gradient_layer(2000, 1500, 2)});
    for (int i = 0; i < n; ++i) {
      Layer copy = *smart;
      copy.reassign_ids();
      parent.layers.push_back(std::move(copy));
    }
    s.add_document(std::move(parent));
    (void)s.select_layer(s.docs[0].doc->layers[0].id);
    auto opened = s.execute("layer.smartObjects.editContents", json::Value(json::Object{}));
    if (!opened) std::fprintf(stderr, "edit contents: %s\n", opened.error().message().c_str());
    child = *s.active;
  }
};

void SaveContentsInto(benchmark::State& state) {
  SaveFixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto r = smart_cmds::commit_child(f.s, f.child);
    benchmark::DoNotOptimize(r);
  }
}

// Ten 2000 x 1500 shots written as PNG.
struct Shots {
  testing::TempDir dir{"brevanto-bench-statistics"};
  std::vector<std::string> paths;
  Shots() {
    const std::uint32_t w = bench_scale::scaled<std::uint32_t>(2000), h = bench_scale::scaled<std::uint32_t>(1500);
    for (int k = 0; k < 10; ++k) {
      std::vector<std::uint8_t> px(std::size_t{w} * h * 3);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 3;
          p[0] = std::uint8_t(x / 8 + k);
          p[1] = std::uint8_t(y / 6 + 3 * k);
          p[2] = std::uint8_t(((x ^ y) + 17 * k) & 0xff);
        }
      auto image = codecs::Image::from_raw(w, h, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
      auto bytes = codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{});
      const fs::path p = dir.path / ("shot" + std::to_string(k) + ".png");
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                               static_cast<std::streamsize>(bytes->size()));
      paths.push_back(p.string());
    }
  }
};

// Made once, at the first case that reads them; its folder goes at the program's exit.
const Shots& shots() {
  static const Shots s;
  return s;
}

void StatisticsMedian(benchmark::State& state) {
  const Shots& in = shots();
  json::Array list;
  for (const std::string& p : in.paths) list.emplace_back(p);
  for (auto _ : state) {
    Session s;
    auto r = s.execute("file.scripts.statistics", json::Value(json::Object{{"input", json::Value(list)}}));
    if (!r) {
      state.SkipWithError(r.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

void ImageMagickMedian(benchmark::State& state) {
  if (!fs::exists("/usr/bin/convert")) {
    state.SkipWithError("ImageMagick is not installed");
    return;
  }
  const Shots& in = shots();
  std::vector<std::string> argv{"/usr/bin/convert"};
  argv.insert(argv.end(), in.paths.begin(), in.paths.end());
  argv.insert(argv.end(), {"-evaluate-sequence", "median", (in.dir.path / "median.png").string()});
  for (auto _ : state) {
    const auto r = testing::run_tool(argv);
    if (r.status != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}

BENCHMARK(ConvertToSmartObject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderAndEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveContentsInto)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StatisticsMedian)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImageMagickMedian)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace smart_cmds_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ratio = [&](const char* what, const std::string& a, const std::string& b, double goal) {
    const double x = reporter.time(a), y = reporter.time(b);
    if (x > 0 && y > 0) std::printf("%s: %.3f (goal <= %.1f)\n", what, x / y, goal);
  };
  ratio("convert to smart object / render_tiled + encode", "ConvertToSmartObject/", "RenderAndEncode/", 1.3);
  ratio("save contents into 10 / into 1", "SaveContentsInto/10", "SaveContentsInto/1", 1.5);
  ratio("statistics median / ImageMagick median", "StatisticsMedian/", "ImageMagickMedian/",
        1.0);
  benchmark::Shutdown();
  return 0;
}
