// BLAKE3 throughput over one 256 MiB buffer of random bytes: our hash on the calling thread
// and on the pool, with each form of the wide compression the processor runs (argument 0
// baseline, 1 AVX2, 2 AVX-512), beside the b3sum tool hashing the same bytes from a file in
// /dev/shm (one thread, and its default threads), each run timed whole as an external
// process with nothing subtracted; and memcpy of the buffer as the memory-bandwidth
// reference. Every row reports GB/s (10^9 bytes per second) in its "GB/s" counter.
//
// b3sum maps the file and takes a page fault per 4 KiB page as it reads it; where page
// faults are dear (virtual machines) that, not the hashing, sets its time. The extra row
// with --no-mmap (one thread, the file read into a buffer) shows its hashing speed.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "format/hash/blake3.hpp"

namespace brevanto {
namespace {

constexpr std::size_t kBytes = std::size_t{256} << 20;
constexpr const char* kB3sum = "/usr/bin/b3sum";

const std::vector<std::uint8_t>& buffer() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> v(kBytes);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i < v.size(); i += 8) {
      const std::uint64_t r = rng();
      std::memcpy(v.data() + i, &r, 8);
    }
    return v;
  }();
  return bytes;
}

// The buffer as a file for b3sum, in memory-backed /dev/shm where there is one; removed
// when the program ends.
struct BufferFile {
  std::filesystem::path path;
  bool ok = false;
  BufferFile() {
    const std::filesystem::path dir = std::filesystem::is_directory("/dev/shm")
                                          ? std::filesystem::path("/dev/shm")
                                          : std::filesystem::temp_directory_path();
    path = dir / ("blake3_bench." + std::to_string(getpid()) + ".bin");
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(buffer().data()), static_cast<std::streamsize>(kBytes));
    ok = static_cast<bool>(out.flush());
  }
  ~BufferFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

const BufferFile& buffer_file() {
  static const BufferFile file;
  return file;
}

// Runs b3sum with `args` and the buffer's file, its output sent to /dev/null; true when it
// exited with status 0.
bool run_b3sum(std::vector<std::string> args) {
  args.insert(args.begin(), kB3sum);
  args.push_back(buffer_file().path.string());
  return testing::run_tool(args, {.collect = false}).status == 0;
}

void report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
  state.counters["GB/s"] = benchmark::Counter(static_cast<double>(kBytes) / 1e9,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// The form of argument 0, or nothing (the row skipped) when the processor cannot run it.
std::optional<blake3::Kernel> kernel_arg(benchmark::State& state) {
  const auto k = static_cast<blake3::Kernel>(state.range(0));
  const std::vector<blake3::Kernel> runnable = blake3::runnable_kernels();
  if (std::find(runnable.begin(), runnable.end(), k) != runnable.end()) return k;
  state.SkipWithError("this processor cannot run this form");
  return std::nullopt;
}

void BM_Blake3CallingThread(benchmark::State& state) {
  const std::optional<blake3::Kernel> k = kernel_arg(state);
  if (!k) return;
  const std::vector<std::uint8_t>& bytes = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(blake3::hash_serial(bytes, *k));
  report(state);
}
BENCHMARK(BM_Blake3CallingThread)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_B3sumOneThread(benchmark::State& state) {
  if (access(kB3sum, X_OK) != 0 || !buffer_file().ok) {
    state.SkipWithError("b3sum or the buffer's file is missing");
    return;
  }
  for (auto _ : state)
    if (!run_b3sum({"--num-threads", "1", "--no-names"})) {
      state.SkipWithError("b3sum failed");
      break;
    }
  report(state);
}
BENCHMARK(BM_B3sumOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_B3sumOneThreadNoMmap(benchmark::State& state) {
  if (access(kB3sum, X_OK) != 0 || !buffer_file().ok) {
    state.SkipWithError("b3sum or the buffer's file is missing");
    return;
  }
  for (auto _ : state)
    if (!run_b3sum({"--no-mmap", "--no-names"})) {
      state.SkipWithError("b3sum failed");
      break;
    }
  report(state);
}
BENCHMARK(BM_B3sumOneThreadNoMmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blake3Pool(benchmark::State& state) {
  const std::optional<blake3::Kernel> k = kernel_arg(state);
  if (!k) return;
  const std::vector<std::uint8_t>& bytes = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(blake3::hash_parallel(bytes, *k));
  report(state);
}
BENCHMARK(BM_Blake3Pool)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_B3sumDefaultThreads(benchmark::State& state) {
  if (access(kB3sum, X_OK) != 0 || !buffer_file().ok) {
    state.SkipWithError("b3sum or the buffer's file is missing");
    return;
  }
  for (auto _ : state)
    if (!run_b3sum({"--no-names"})) {
      state.SkipWithError("b3sum failed");
      break;
    }
  report(state);
}
BENCHMARK(BM_B3sumDefaultThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyReference(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = buffer();
  std::vector<std::uint8_t> copy(kBytes, 1);
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), kBytes);
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brevanto
