// Writing a ZIP archive of 1,000 small entries (1-4 KiB, every third one compressible
// text, the rest random bytes like compressed tiles), beside two references over the same
// bytes in the same run: a plain copy into one buffer (the least any archive writer does)
// and zlib's compress2 of the bytes concatenated; the CRC-32 of the entries alone shows
// the rest of the writer's work. Reading the archive back (open plus every entry) is
// measured too.
//
// On machines where fresh pages are dear (virtual machines), the growing buffers' page
// faults dominate both the writer and the copy; running with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=67108864:glibc.malloc.trim_threshold=268435456
// keeps freed memory in the process and shows the work itself.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/zip/zip.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Item {
  std::string name;
  Bytes data;
};

const std::vector<Item>& items() {
  static const std::vector<Item> all = [] {
    std::mt19937_64 rng(5);
    std::vector<Item> out;
    const char* words[] = {"layer ", "mask ", "tile ", "blend ", "opacity ", "group\n"};
    for (int i = 0; i < 1000; ++i) {
      Item it;
      char name[32];
      std::snprintf(name, sizeof name, "tiles/%02x/%016llx", i % 256,
                    static_cast<unsigned long long>(rng()));
      it.name = name;
      const std::size_t size = 1024 + rng() % 3073;  // 1..4 KiB
      if (i % 3 == 0) {
        while (it.data.size() < size) {
          const char* w = words[rng() % 6];
          it.data.insert(it.data.end(), w, w + std::strlen(w));
        }
        it.data.resize(size);
      } else {
        it.data.resize(size);
        for (auto& b : it.data) b = static_cast<std::uint8_t>(rng());
      }
      out.push_back(std::move(it));
    }
    return out;
  }();
  return all;
}

std::size_t total_bytes() {
  std::size_t n = 0;
  for (const Item& it : items()) n += it.data.size();
  return n;
}

void BM_ZipWrite1000(benchmark::State& state) {
  for (auto _ : state) {
    brevanto::zip::ZipWriter w;
    for (const Item& it : items())
      if (!w.add(it.name, it.data)) state.SkipWithError("add failed");
    auto out = std::move(w).finish();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ZipWrite1000)->Unit(benchmark::kMicrosecond);

// Reference: the same bytes copied one after another into a growing buffer.
void BM_ReferenceConcatCopy(benchmark::State& state) {
  for (auto _ : state) {
    Bytes out;
    for (const Item& it : items()) out.insert(out.end(), it.data.begin(), it.data.end());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ReferenceConcatCopy)->Unit(benchmark::kMicrosecond);

// Reference: zlib's compress2 (default level) of the bytes concatenated.
void BM_ReferenceCompress2(benchmark::State& state) {
  Bytes all;
  for (const Item& it : items()) all.insert(all.end(), it.data.begin(), it.data.end());
  Bytes out(compressBound(static_cast<uLong>(all.size())));
  for (auto _ : state) {
    uLongf len = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &len, all.data(), static_cast<uLong>(all.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
      state.SkipWithError("compress2 failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_ReferenceCompress2)->Unit(benchmark::kMicrosecond);

// The CRC-32 of every entry alone: the part of the write that is not copying.
void BM_ReferenceCrc32(benchmark::State& state) {
  for (auto _ : state) {
    std::uint32_t x = 0;
    for (const Item& it : items()) x ^= brevanto::zip::crc32(it.data);
    benchmark::DoNotOptimize(x);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ReferenceCrc32)->Unit(benchmark::kMicrosecond);

void BM_ZipReadAll1000(benchmark::State& state) {
  brevanto::zip::ZipWriter w;
  for (const Item& it : items()) (void)w.add(it.name, it.data);
  const Bytes archive = *std::move(w).finish();
  for (auto _ : state) {
    auto r = brevanto::zip::ZipReader::create(archive);
    if (!r) {
      state.SkipWithError("open failed");
      break;
    }
    for (const auto& e : r->entries()) {
      auto data = r->read(e, e.size);
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ZipReadAll1000)->Unit(benchmark::kMicrosecond);

}  // namespace
