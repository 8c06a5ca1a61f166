// Writing a PSD file: the compositor benches' 4000 x 3000 RGB 8-bit document of ten layers
// in mixed blend modes turned into a PSD (PackBits rows, the merged image matted on white)
// and serialised, as File > Save As does; the BLAKE3 of the bytes is printed after the run
// so that a change to the writer can show it writes the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "compose_stack.hpp"
#include "format/hash/blake3.hpp"
#include "io/psd/psd_export.hpp"

namespace {

using namespace brevanto;

std::vector<std::uint8_t> write_psd(const Document& doc) {
  auto [file, warnings] = io::psd_export::document_to_psd_nested(doc, {psd::Compression::Rle, false, true}, 0);
  auto bytes = file.to_bytes();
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
BENCHMARK(BM_PsdWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (!g_digest.empty()) std::printf("BLAKE3 of the written file: %s\n", g_digest.c_str());
  benchmark::Shutdown();
  return 0;
}
