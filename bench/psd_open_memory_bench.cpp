// The memory of opening a large PSD as File > Open does (the file mapped, the import
// decoding its channel data straight into the document and giving each stretch of the
// mapping back): the process's peak resident set during the open over the pixel bytes of
// the document it gives (goal: at most 1.5), and what stays resident once the document is
// dropped; beside it the reference, the peak of a plain read of the file's bytes over the
// same pixel bytes. The file is made here, one RGBA layer of noise-like 8-bit pixels and
// its composite, 2048 MiB of layer pixels unless a size is given; a second run adds a
// noise layer mask and an alpha channel (which the merged image carries, so that its
// planes are read too) and counts their pixel bytes with the layer's:
//     brevanto_bench_psd_open_memory --psd-mib=256
// Making the file takes about three times its pixel bytes of memory; the measure starts
// after that memory is given back.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_scale.hpp"
#include "base/testing/process_status.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "format/store/atomic_file.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

#include <malloc.h>

namespace {

using namespace brevanto;

// Shrunk by the benchmarks' scale in each side (bench_scale.hpp), so by its square in bytes.
std::uint64_t g_pixel_mib = bench_scale::scaled<std::uint64_t>(bench_scale::scaled<std::uint64_t>(2048, 1), 1);

using brevanto::testing::status_bytes;

// Writes the PSD and returns its path (none, with the export's message in `error`, when it
// cannot be written); the document and the encoded bytes are gone when this returns.
// With `extras`, the layer has a noise mask and the document a noise alpha channel.
std::filesystem::path make_file(const std::filesystem::path& dir, std::uint32_t side, bool extras, std::string& error) {
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  Document d = Document::create("big", side, side, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("noise", f);
  Surface& px = l.content.get<Surface>();
  std::vector<float> row(static_cast<std::size_t>(side) * 4);
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < side; y += 256) {
    const std::uint32_t h = std::min<std::uint32_t>(256, side - y);
    row.resize(static_cast<std::size_t>(side) * 4 * h);
    for (float& v : row) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<float>((seed >> 24) & 0xFF) / 255.0f;
    }
    for (std::size_t i = 3; i < row.size(); i += 4) row[i] = 1.0f;
    px.write_region({0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(side), static_cast<std::int32_t>(y + h)}, row);
  }
  if (extras) {
    LayerMask mask;
    AlphaChannel alpha;
    alpha.name = "Alpha 1";
    std::vector<float> grey;
    for (std::uint32_t y = 0; y < side; y += 256) {
      const std::uint32_t h = std::min<std::uint32_t>(256, side - y);
      grey.resize(static_cast<std::size_t>(side) * h);
      for (Surface* s : {&mask.surface, &alpha.surface}) {
        for (float& v : grey) {
          seed = seed * 1664525u + 1013904223u;
          v = static_cast<float>((seed >> 24) & 0xFF) / 255.0f;
        }
        s->write_region({0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(side), static_cast<std::int32_t>(y + h)},
                        grey);
      }
    }
    l.mask = Shared<LayerMask>(std::move(mask));
    d.channels.push_back(std::move(alpha));
  }
  d.layers.push_back(std::move(l));
  auto out = io::export_(d, "big.psd", {});
  if (!out) {
    error = out.error().message();
    return {};
  }
  const std::filesystem::path path = dir / "big.psd";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out->bytes.data()),
                                              static_cast<std::streamsize>(out->bytes.size()));
  return path;
}

void BM_OpenLargePsd(benchmark::State& state) {
  testing::TempDir dir("brevanto-psd-open");
  const auto side = static_cast<std::uint32_t>(std::sqrt(static_cast<double>(g_pixel_mib) * 1048576.0 / 4.0));
  const bool extras = state.range(0) != 0;
  std::string error;
  const std::filesystem::path path = make_file(dir.path, side, extras, error);
  if (path.empty()) {
    state.SkipWithError(("the PSD could not be written: " + error).c_str());
    return;
  }
  ::malloc_trim(0);
  // The layer's four bytes a pixel, and one each for the mask and the alpha channel.
  const double pixel_bytes = static_cast<double>(side) * side * (extras ? 6.0 : 4.0);
  double peak_ratio = 0.0, dropped_mib = 0.0, after_mib = 0.0;
  for (auto _ : state) {
    (void)!(std::ofstream("/proc/self/clear_refs") << "5");
    const std::uint64_t before = status_bytes("VmRSS:");
    {
      auto mapped = MappedFile::open(path);
      if (!mapped) {
        state.SkipWithError(mapped.error().message().c_str());
        break;
      }
      io::ImportOptions options{};
      options.done_with = [&](std::span<const std::uint8_t> part) { mapped->release(part); };
      auto r = io::import("big.psd", mapped->bytes(), options);
      if (!r) {
        state.SkipWithError(r.error().message().c_str());
        break;
      }
      benchmark::DoNotOptimize(r->document.layers.size());
    }
    const std::uint64_t peak = status_bytes("VmHWM:");
    const std::uint64_t dropped = status_bytes("VmRSS:");
    ::malloc_trim(0);
    const std::uint64_t after = status_bytes("VmRSS:");
    peak_ratio = static_cast<double>(peak - before) / pixel_bytes;
    dropped_mib = (static_cast<double>(dropped) - static_cast<double>(before)) / 1048576.0;
    after_mib = (static_cast<double>(after) - static_cast<double>(before)) / 1048576.0;
  }
  // The reference: the file's bytes read whole into memory, and nothing else.
  ::malloc_trim(0);
  double reference_ratio = 0.0;
  {
    (void)!(std::ofstream("/proc/self/clear_refs") << "5");
    const std::uint64_t before = status_bytes("VmRSS:");
    {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      benchmark::DoNotOptimize(bytes.data());
    }
    reference_ratio = static_cast<double>(status_bytes("VmHWM:") - before) / pixel_bytes;
  }
  state.counters["reference_read_over_pixels"] = reference_ratio;
  state.counters["pixel_MiB"] = pixel_bytes / 1048576.0;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
  state.counters["peak_over_pixels"] = peak_ratio;
  state.counters["resident_dropped_MiB"] = dropped_mib;
  state.counters["resident_trimmed_MiB"] = after_mib;
  std::printf("open of a %.0f MiB-pixel PSD%s: peak resident set over pixel bytes %.2f (goal: at most 1.5; "
              "reference, a plain read of the file's bytes: %.2f); "
              "%.1f MiB still resident after the document is dropped, %.1f MiB once the allocator trims\n",
              pixel_bytes / 1048576.0, extras ? " with a layer mask and an alpha channel" : "", peak_ratio, reference_ratio, dropped_mib, after_mib);
}
BENCHMARK(BM_OpenLargePsd)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // --psd-mib=N: the layer's pixel bytes in MiB (default 2048).
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    if (a.starts_with("--psd-mib=")) {
      g_pixel_mib = std::strtoull(argv[i] + 10, nullptr, 10);
      if (g_pixel_mib == 0) g_pixel_mib = 1;
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      --i;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
