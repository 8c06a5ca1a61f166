// Image Assets of 20 layers beside 20 plain PNG exports of the same layers (each layer
// alone, encoded by the codecs and written), 100 data-set exports beside 100 plain
// exports of the same document, and Render Video of a 100-frame video layer (numbered PNG
// files, one animated GIF) beside ImageMagick's convert writing the same 100 frames from
// their raw pixels; the ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "color/pixel.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/video/video_cmds.hpp"
#include "engine/commands/image_assets/image_assets.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/session.hpp"
#include "io/export.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace output_bench {

namespace fs = std::filesystem;
// Each measured path has a matching baseline built from the same document or pixels, so the
// difference within a pair is the cost of the command. Setup helpers build the documents before
// the timed loop, and the loop bodies export into a temporary directory that belongs to that case.
// The benchmarks register themselves under names that `main` later looks up in the reporter, so a
// registered name and its lookup string must change together. `main` has to run the benchmarks
// before it reads any time, and it prints a ratio only for pairs where both halves gave one.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Lays the layers out on a grid of 128-pixel cells, eight to a row, so that no two overlap: layer
// 10 starts at (256, 128) and the last, layer 19, at (384, 256), inside the 1024 x 512 canvas. The
// layer names end in .png because the plain export uses them directly as file names.
Document assets_doc() {
  Document d = Document::create("assets", 1024, 512, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < 20; ++i) {
    Layer l = Layer::raster("a" + std::to_string(i) + ".png", kRgba8);
    const int x = (i % 8) * 128, y = (i / 8) * 128;
    // Rows are written in full steps but columns four apart, so three of every four pixels in a
    // row stay unwritten.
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
    // The document is built once outside the loop; only generating and writing the files is timed.
    const auto made = web_cmds::generate_assets(d, dir.path.string());
    if (made.files.size() != 20) state.SkipWithError("the assets were not all written");
  }
}

void BM_PlainPngExports20(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-assets");
  const Document d = assets_doc();
  for (auto _ : state) {
    for (const Layer& l : d.layers) {
      // Isolating and flattening each layer stays inside the timed loop, since the asset command
      // also starts from the whole document on each iteration.
      auto alone = layer_menu_cmds::layer_document(d, l.id);
      auto flat = flatten_to_surface(std::make_shared<const Document>(std::move(*alone)), kRgba8, std::nullopt);
      const Rect b = flat->content_bounds();
      // Holds tightly packed RGBA rows of the bounds only, not the canvas. The cast comes first so
      // that the product is computed in size_t.
      std::vector<std::uint8_t> px(static_cast<std::size_t>(b.width()) * b.height() * 4);
      std::size_t i = 0;
      for (std::int32_t y = b.y0; y < b.y1; ++y)
        for (std::int32_t x = b.x0; x < b.x1; ++x) {
          std::array<float, 4> p{};
          flat->read_pixel(x, y, p);
          // Rounds to the nearest byte, so 0.5 gives 127.5 and then 128. `i` runs on across rows,
          // which keeps the bytes in the row-major order of the buffer.
          for (int k = 0; k < 4; ++k) px[i++] = static_cast<std::uint8_t>(std::lround(p[k] * 255.0f));
        }
      auto img = codecs::Image::from_raw(b.width(), b.height(), codecs::ChannelLayout::Rgba, codecs::SampleType::U8, std::move(px));
      auto png = codecs::encode(*img, codecs::Format::Png, codecs::EncodeOptions{});
      (void)file_cmds::write_file((dir.path / (l.name)).string(), *png);
    }
  }
}

// Prepares the session for both export cases: a base layer, a smaller badge above it, one
// visibility variable bound to the badge, and 100 data sets that set it. The variable is defined
// first because the sets refer to it by name.
void data_set_session(Session& s) {
  Document d = Document::create("card", 256, 256, ColorMode::Rgb, SampleType::U8);
  Layer base = Layer::raster("base", kRgba8);
  base.content.get<LayerContent::Raster>().fill_rect(Rect{0, 0, 256, 256}, from_rgba(kRgba8, {0.2f, 0.4f, 0.6f, 1.0f}));
  Layer badge = Layer::raster("badge", kRgba8);
  badge.content.get<LayerContent::Raster>().fill_rect(Rect{40, 40, 200, 200}, from_rgba(kRgba8, {1, 0, 0, 1}));
  // Read before the layer is moved into the document, because the variable definition below needs
  // it.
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
  // Even sets show the badge and odd sets hide it, so set0 and set1 differ in pixels.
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
  // A copy taken once, before timing; the loop encodes this one state and applies no data set.
  const Document d = *s.active_state()->doc;
  for (auto _ : state)
    for (int i = 0; i < 100; ++i) {
      // Encoded afresh for each file, so the baseline pays for 100 encodes as well as 100 writes.
      auto encoded = io::export_(d, "png", io::ExportOptions{});
      (void)file_cmds::write_file((dir.path / ("set" + std::to_string(i) + ".png")).string(), encoded->bytes);
    }
}


// A 256 x 256 document with a 100-frame video layer: frame i a gradient with a square
// moved i pixels; and the same frames as raw RGBA bytes, one after the other.
const int kSide = bench_scale::scaled(256), kFrames = bench_scale::scaled(100, 2);
// The single source of colour for the video layer and the raw file. In frame 10 the square covers
// x 10 to 73 and y 96 to 159; elsewhere blue steps by 0.1 a frame and starts over every ten
// frames.
std::array<float, 4> video_pixel(int i, int x, int y) {
  const bool square = x >= i && x < i + 64 && y >= 96 && y < 160;
  return square ? std::array<float, 4>{1.0f, 0.8f, 0.1f, 1.0f}
                : std::array<float, 4>{x / 255.0f, y / 255.0f, (i % 10) / 10.0f, 1.0f};
}
// Creates the timeline before the video layer, then fills the layer's frames and the raw file in
// the same pass, so both sides of the comparison get identical pixels. The stream closes on
// return, which completes the file before convert reads it.
void video_session(Session& s, const fs::path& raw) {
  s.add_document(Document::create("clip", kSide, kSide, ColorMode::Rgb, SampleType::U8));
  (void)s.execute("timeline.create", json::Value(json::Object{{"duration", json::Value(kFrames)}, {"fps", json::Value(30.0)}}));
  (void)s.execute("layer.videoLayers.newBlankVideoLayer", json::Value(json::Object{}));
  // The session's document is shared as const, so the frames are edited in a copy that replaces it
  // at the end.
  Document d = *s.active_state()->doc;
  Layer& l = *d.layer_mut(*s.active_state()->active_layer);
  std::ofstream bytes(raw, std::ios::binary);
  for (int i = 0; i < kFrames; ++i) {
    // The index is not checked: the layer must already hold kFrames frames, the duration given to
    // the timeline above.
    Surface& f = l.video->frames[static_cast<std::size_t>(i)];
    std::vector<float> px;
    px.reserve(std::size_t(kSide) * kSide * f.channels());
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const auto p = video_pixel(i, x, y);
        // The layer gets the colour in its own pixel format, while the raw file takes four RGBA
        // bytes whatever that format is.
        const std::vector<float> c = from_rgba(f.format, p);
        px.insert(px.end(), c.begin(), c.end());
        for (float v : p) bytes.put(static_cast<char>(std::lround(v * 255.0f)));
      }
    Surface made(f.format);
    made.write_region(Rect{0, 0, kSide, kSide}, px);
    f = std::move(made);
  }
  video_cmds::sync_layers(d.layers, 0);
  // Publishes the edited copy by swapping the pointer, after the layers are synced.
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

template <bool kGif>
void BM_RenderVideo100(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-video");
  Session s;
  video_session(s, dir.path / "frames.raw");
  const json::Value params(json::Object{{"dir", json::Value((dir.path / "out").string())}, {"format", json::Value(kGif ? "gif" : "png")}});
  for (auto _ : state) {
    auto r = s.execute("file.export.renderVideo", params);
    if (!r) state.SkipWithError("Render Video failed");
  }
}

template <bool kGif>
void BM_ConvertWritesTheFrames100(benchmark::State& state) {
  testing::TempDir dir("brevanto-bench-video");
  Session s;
  video_session(s, dir.path / "frames.raw");
  // Convert does not create missing directories, so the output directory must exist before it
  // runs.
  fs::create_directories(dir.path / "out");
  // Raw pixels carry no header, so size and depth must come before the input. At 256 x 256 a frame
  // is 262,144 bytes, and convert reads a longer file as successive images.
  std::vector<std::string> argv{"/usr/bin/convert", "-size", "256x256", "-depth", "8"};
  // The delay is in hundredths of a second, so 3 is close to the 30 fps timeline; loop 0 repeats
  // forever.
  if (kGif) argv.insert(argv.end(), {"-delay", "3", "-loop", "0"});
  argv.push_back("rgba:" + (dir.path / "frames.raw").string());
  // A GIF keeps all frames in one file; for PNG, +adjoin forces one file per frame, numbered
  // through %04d.
  if (kGif) argv.push_back((dir.path / "out" / "clip.gif").string());
  else argv.insert(argv.end(), {"+adjoin", (dir.path / "out" / "clip_%04d.png").string()});
  for (auto _ : state) {
    // The measured time includes starting the process.
    const testing::ToolRun r = testing::run_tool(argv);
    if (r.status != 0) state.SkipWithError("convert failed");
  }
}

// Real time is needed because convert works in a child process, whose CPU time is not counted
// here. The explicit names replace the template spelling, so `main` can find them.
BENCHMARK(BM_RenderVideo100<false>)->Name("BM_RenderVideoPng100")->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ConvertWritesTheFrames100<false>)->Name("BM_ConvertPng100")->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_RenderVideo100<true>)->Name("BM_RenderVideoGif100")->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ConvertWritesTheFrames100<true>)->Name("BM_ConvertGif100")->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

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
  // The library appends suffixes such as /repeats:3/real_time to each name, hence the trailing
  // slash.
  const double assets = reporter.time("BM_ImageAssets20/"), plain = reporter.time("BM_PlainPngExports20/");
  const double sets = reporter.time("BM_DataSetExports100/"), saves = reporter.time("BM_PlainExports100/");
  // A filtered run leaves some times unset; the checks then omit the line and avoid dividing by
  // zero. A ratio above 1 means the command took longer than its baseline.
  if (assets > 0 && plain > 0) std::printf("Image Assets / plain PNG exports (20 layers): %.2f\n", assets / plain);
  if (sets > 0 && saves > 0) std::printf("Data Sets as Files / plain exports (100 sets, 256x256): %.2f\n", sets / saves);
  const double png = reporter.time("BM_RenderVideoPng100/"), convert_png = reporter.time("BM_ConvertPng100/");
  const double gif = reporter.time("BM_RenderVideoGif100/"), convert_gif = reporter.time("BM_ConvertGif100/");
  if (png > 0 && convert_png > 0) std::printf("Render Video PNG / convert (100 frames, 256x256): %.2f\n", png / convert_png);
  if (gif > 0 && convert_gif > 0) std::printf("Render Video GIF / convert (100 frames, 256x256): %.2f\n", gif / convert_gif);
  benchmark::Shutdown();
  return 0;
}
