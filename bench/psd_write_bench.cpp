// Writing a PSD file: the compositor benches' 4000 x 3000 RGB 8-bit document of ten layers
// in mixed blend modes turned into a PSD (PackBits rows, the merged image matted on white)
// and serialised, as File > Save As does; the BLAKE3 of the bytes is printed after the run
// so that a change to the writer can show it writes the same file. Beside it, measured in
// the same run: GraphicsMagick writing the same layers (their pixels and offsets) and the
// merged image as one layered PSD into memory, from images made before the clock starts.
// Its PSD writer stores rows uncompressed whatever it is asked (its files are about a
// quarter larger here), so the ratio printed after the run is our raw-row file's time
// over GraphicsMagick's; the PackBits file's time is printed beside it, and the same two
// ratios of the process's CPU time (every thread's) after them.
#include <benchmark/benchmark.h>
#include <magick/api.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compose/core/renderer.hpp"
#include "compose_stack.hpp"
#include "format/hash/blake3.hpp"
#include "io/psd/psd_export.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace brevanto;

std::vector<std::uint8_t> write_psd(const Document& doc, psd::Compression rows = psd::Compression::Rle) {
  auto mapped = io::psd_export::document_to_psd_nested(doc, {rows, false, true}, 0);
  if (!mapped) return {};
  auto bytes = mapped->first.to_bytes();
  return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

std::string g_digest;

void BM_PsdWrite(benchmark::State& state) {
  const std::shared_ptr<const Document> doc = bench_stack::document();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out = write_psd(*doc);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
  g_digest = blake3::hex(blake3::hash(out));
}
BENCHMARK(BM_PsdWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

// The same file with raw rows: GraphicsMagick's PSD writer does not compress, so this is
// the case it compares with.
void BM_PsdWriteRaw(benchmark::State& state) {
  const std::shared_ptr<const Document> doc = bench_stack::document();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out = write_psd(*doc, psd::Compression::Raw);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PsdWriteRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

[[noreturn]] void die(const char* what, const char* why) {
  std::fprintf(stderr, "%s: %s\n", what, why != nullptr ? why : "failed");
  std::exit(1);
}

Image* gm_image(const std::vector<std::uint8_t>& rgba, const Rect& r) {
  ExceptionInfo e;
  GetExceptionInfo(&e);
  Image* img = ConstituteImage(static_cast<unsigned long>(r.width()), static_cast<unsigned long>(r.height()), "RGBA",
                               CharPixel, rgba.data(), &e);
  if (img == nullptr) die("ConstituteImage", e.reason);
  DestroyExceptionInfo(&e);
  img->compression = RLECompression;
  img->page.x = r.x0;
  img->page.y = r.y0;
  img->page.width = bench_stack::kW;
  img->page.height = bench_stack::kH;
  return img;
}

// The merged image first, then each layer, linked as one image list.
Image* gm_document(const Document& doc) {
  const Rect canvas{0, 0, bench_stack::kW, bench_stack::kH};
  const auto merged = render_tiled(std::make_shared<const Document>(doc), canvas, 256);
  if (!merged) die("render_tiled", "no composite");
  Image* first = gm_image(merged->to_rgba8().bytes, canvas);
  Image* last = first;
  for (const Layer& l : doc.layers) {
    const Surface* px = l.surface();
    if (px == nullptr) continue;
    const Rect r = px->content_bounds();
    Image* img = gm_image(px->to_interleaved(r), r);
    last->next = img;
    img->previous = last;
    last = img;
  }
  return first;
}

void BM_GmPsdWrite(benchmark::State& state) {
  Image* images = gm_document(*bench_stack::document());
  ImageInfo* info = CloneImageInfo(nullptr);
  info->compression = RLECompression;
  std::snprintf(info->magick, sizeof info->magick, "PSD");
  std::size_t bytes = 0;
  for (auto _ : state) {
    ExceptionInfo e;
    GetExceptionInfo(&e);
    size_t length = 0;
    void* blob = ImageToBlob(info, images, &length, &e);
    if (blob == nullptr) die("ImageToBlob", e.reason);
    DestroyExceptionInfo(&e);
    bytes = length;
    benchmark::DoNotOptimize(blob);
    MagickFree(blob);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  DestroyImageInfo(info);
  DestroyImageList(images);
}
BENCHMARK(BM_GmPsdWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  InitializeMagick(argv[0]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (!g_digest.empty()) std::printf("BLAKE3 of the written file: %s\n", g_digest.c_str());
  const double rle = reporter.time("BM_PsdWrite/"), raw = reporter.time("BM_PsdWriteRaw/"),
               theirs = reporter.time("BM_GmPsdWrite/");
  if (raw > 0.0 && theirs > 0.0)
    std::printf("PSD write, raw rows, over GraphicsMagick's: %.2f (PackBits rows: %.2f)\n", raw / theirs, rle / theirs);
  const double rle_cpu = reporter.cpu_time("BM_PsdWrite/"), raw_cpu = reporter.cpu_time("BM_PsdWriteRaw/"),
               theirs_cpu = reporter.cpu_time("BM_GmPsdWrite/");
  if (raw_cpu > 0.0 && theirs_cpu > 0.0)
    std::printf("process CPU time, raw rows, over GraphicsMagick's: %.2f (PackBits rows: %.2f)\n", raw_cpu / theirs_cpu,
                rle_cpu / theirs_cpu);
  benchmark::Shutdown();
  return 0;
}
