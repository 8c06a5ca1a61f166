// The native store's file services beside what the system offers without them: a
// whole-file read against open, fstat, one allocation and read; an atomic write against
// writing the file in place and flushing it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "format/store/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

// A folder for the benchmark's files, removed at exit.
const fs::path& scratch() {
  static const brevanto::testing::TempDir folder("brevanto-bench");
  return folder.path;
}

std::vector<std::uint8_t> bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return v;
}

// A file of `n` bytes, written once per size (reads then come from the page cache).
fs::path file_of(std::size_t n) {
  const fs::path p = scratch() / ("read-" + std::to_string(n));
  if (!fs::exists(p)) {
    const auto data = bytes(n);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!::write(fd, data.data(), data.size());
    ::close(fd);
  }
  return p;
}

void BM_ReadFileWith(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path p = file_of(n);
  for (auto _ : state) {
    auto r = brevanto::read_file_with(p, brevanto::kReadChunk);
    if (!r || r->size() != n) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Reference: open, fstat, one uninitialised allocation, read to the end.
void BM_ReadReference(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const fs::path p = file_of(n);
  for (auto _ : state) {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[static_cast<std::size_t>(st.st_size)]);
    std::size_t total = 0;
    for (ssize_t got;
         total < static_cast<std::size_t>(st.st_size) &&
         (got = ::read(fd, buf.get() + total, static_cast<std::size_t>(st.st_size) - total)) > 0;)
      total += static_cast<std::size_t>(got);
    ::close(fd);
    if (total != n) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_AtomicWrite(benchmark::State& state) {
  const auto data = bytes(static_cast<std::size_t>(state.range(0)));
  const fs::path p = scratch() / "atomic.qvelt";
  const brevanto::RealFs real;
  for (auto _ : state)
    if (!brevanto::atomic_write_with(real, 0, 0, p, data)) state.SkipWithError("write failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// Reference: the file rewritten in place and flushed once (no temporary file, no folder
// flush: not safe against a crash, the cost floor of a durable write).
void BM_WriteInPlaceReference(benchmark::State& state) {
  const auto data = bytes(static_cast<std::size_t>(state.range(0)));
  const fs::path p = scratch() / "in-place.qvelt";
  for (auto _ : state) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t done = 0;
    for (ssize_t n;
         done < data.size() && (n = ::write(fd, data.data() + done, data.size() - done)) > 0;)
      done += static_cast<std::size_t>(n);
    if (::fsync(fd) != 0 || done != data.size()) state.SkipWithError("write failed");
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_ReadFileWith)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReference)
    ->Arg(64 << 10)
    ->Arg(4 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AtomicWrite)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteInPlaceReference)->Arg(64 << 10)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
