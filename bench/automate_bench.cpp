// Image Processor over 50 JPEGs (640 x 480) to PNG, beside the same files decoded and
// encoded directly through the codecs and written; the ratio is printed after the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/decode.hpp"
#include "codecs/encode.hpp"
#include "codecs/image.hpp"
#include "engine/session/session.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace automate_bench {

namespace fs = std::filesystem;

// Times the same batch of JPEG-to-PNG conversions two ways and prints how much longer the session
// command takes than bare codec calls. Both cases draw on one shared fixture, which writes the
// input JPEGs to a temporary folder on first use, and each writes its PNGs to its own subfolder.
// The main function runs the cases through a reporter and then asks it for the two times.
constexpr int kFiles = 50;
// The sides shrink with the scale but stop at 16: at 0.1 a picture is 64 x 48, at 0.01 it is 16 x
// 16. The file count is not scaled.
const std::uint32_t kW = brevanto::bench_scale::scaled<std::uint32_t>(640), kH = brevanto::bench_scale::scaled<std::uint32_t>(480);

struct Fixture {
  testing::TempDir dir{"brevanto-bench-ip"};
  std::vector<std::string> inputs;
  Fixture() {
    fs::create_directories(dir.path / "in");
    for (int i = 0; i < kFiles; ++i) {
      std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 3);
      for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) {
          std::uint8_t* p = px.data() + (static_cast<std::size_t>(y) * kW + x) * 3;
          // The cast wraps modulo 256, and adding i makes the files differ: x = 300 in file 5
          // gives 305, stored as 49.
          p[0] = static_cast<std::uint8_t>(x + i);
          p[1] = static_cast<std::uint8_t>(y * 2 + i);
          p[2] = static_cast<std::uint8_t>((x ^ y) + i);
        }
      auto image = codecs::Image::from_raw(kW, kH, codecs::ChannelLayout::Rgb, codecs::SampleType::U8, std::move(px));
      auto bytes = codecs::encode(*image, codecs::Format::Jpeg, codecs::EncodeOptions{});
      // Counting from 100 keeps the names at three digits, p100 to p149, so name order matches
      // creation order.
      const fs::path p = dir.path / "in" / ("p" + std::to_string(100 + i) + ".jpg");
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                               static_cast<std::streamsize>(bytes->size()));
      inputs.push_back(p.string());
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ImageProcessor(benchmark::State& state) {
  // Fetched before the loop, so building the inputs is not timed.
  Fixture& f = fixture();
  const std::string out = (f.dir.path / "out-ip").string();
  json::Object params{{"format", json::Value("png")},
                      {"input", json::Value((f.dir.path / "in").string())},
                      {"output", json::Value(out)}};
  for (auto _ : state) {
    // A new session each pass puts its construction and destruction inside the measured time.
    Session s;
    auto r = s.execute("file.scripts.imageProcessor", json::Value(params));
    // A command that succeeds can still list errors, so the list must be empty too.
    if (!r || !r->find("errors")->if_array()->empty()) state.SkipWithError("the run failed");
  }
}

void BM_DirectCodecs(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path out = f.dir.path / "out-direct";
  // An ofstream does not create missing folders, so this must come before the writes.
  fs::create_directories(out);
  for (auto _ : state) {
    for (const std::string& in : f.inputs) {
      std::ifstream file(in, std::ios::binary);
      // The empty braces make the end-of-stream iterator, so the whole file is read.
      const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
      auto image = codecs::decode(bytes);
      auto png = codecs::encode(*image, codecs::Format::Png, codecs::EncodeOptions{});
      std::ofstream(out / (fs::path(in).stem().string() + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
  }
}

// Wall time includes work done on other threads, which the main thread's CPU time would miss.
BENCHMARK(BM_ImageProcessor)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_DirectCodecs)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

}  // namespace automate_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ip = reporter.time("BM_ImageProcessor/");
  const double direct = reporter.time("BM_DirectCodecs/");
  // Both times must be positive, which also rules out dividing by zero; 900 against 600 prints
  // 1.50.
  if (ip > 0 && direct > 0)
    std::printf("Image Processor / direct codecs (50 JPEGs 640x480 to PNG): %.2f\n", ip / direct);
  benchmark::Shutdown();
  return 0;
}
