// The .af* reader, each beside a reference measured in the same run: reading a
// Zstandard entry beside ZSTD_decompress of the same frame; parsing a 64 MiB object stream
// beside memcpy of it; model::read of a 200-layer document beside the parse of its stream
// alone.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "affinity/container.hpp"
#include "affinity/model.hpp"
#include "affinity/stream.hpp"
#include "base/testing/temp_dir.hpp"
#include "bytes_builder.hpp"

namespace {

using namespace brevanto::affinity;
using brevanto::affinity::testing::Bytes;
using brevanto::affinity::testing::Out;

// 32 MiB of compressible, not trivial, bytes.
const Bytes& raw_data() {
  static const Bytes data = [] {
    Bytes d(32u << 20);
    std::uint32_t s = 12345;
    for (std::size_t i = 0; i < d.size(); ++i) {
      s = s * 1103515245u + 12345u;
      d[i] = static_cast<std::uint8_t>((s >> 24) & 0x0F) + static_cast<std::uint8_t>(i & 0x30);
    }
    return d;
  }();
  return data;
}

const Bytes& zstd_frame() {
  static const Bytes frame = [] {
    const Bytes& d = raw_data();
    Bytes out(ZSTD_compressBound(d.size()));
    out.resize(ZSTD_compress(out.data(), out.size(), d.data(), d.size(), 3));
    return out;
  }();
  return frame;
}

const Bytes& zstd_container() {
  static const Bytes file = [] {
    Out o = testing::header();
    testing::Record r = testing::block(o, "doc.dat", raw_data(), 2, &zstd_frame());
    const std::uint64_t t = testing::table(o, {r});
    testing::patch64(o.b, 16, t);
    return o.b;
  }();
  return file;
}

void ZstdEntryRead(benchmark::State& state) {
  const Bytes& file = zstd_container();
  for (auto _ : state) {
    auto a = container::Archive::open(file, 1u << 30, 1ull << 40);
    auto r = a->read("doc.dat");
    benchmark::DoNotOptimize(r->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_data().size()));
}
BENCHMARK(ZstdEntryRead)->Unit(benchmark::kMillisecond);

void ZstdDecompressReference(benchmark::State& state) {
  const Bytes& frame = zstd_frame();
  for (auto _ : state) {
    Bytes out(raw_data().size());
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_data().size()));
}
BENCHMARK(ZstdDecompressReference)->Unit(benchmark::kMillisecond);

// A 64 MiB stream: inline objects of four numbers, a text and an integer array.
const Bytes& big_stream() {
  static const Bytes s = [] {
    Out o;
    o.u8(0x00).u8(0xFF).u8(0x4B).u8(0x53).u16(2).tag("Root");
    o.b.resize(16, 0);
    while (o.size() < (64u << 20)) {
      o.u8(50).tag("Item").u8(1).tag("Node").u16(0);
      for (const char* t : {"Xpos", "Ypos", "Wdth", "Hght"}) o.u8(10).tag(t).f64(1.5);
      o.u8(43).tag("Desc").u32(8).raw("layer 01");
      o.u8(3 | 0x80).tag("Ints").u32(4).u32(1).u32(2).u32(3).u32(4);
      o.u8(0);
    }
    o.u8(0);
    return o.b;
  }();
  return s;
}

void StreamParse(benchmark::State& state) {
  const Bytes& s = big_stream();
  for (auto _ : state) {
    auto parsed = stream::parse(s);
    benchmark::DoNotOptimize(parsed->objects.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(StreamParse)->Unit(benchmark::kMillisecond);

void StreamMemcpyReference(benchmark::State& state) {
  const Bytes& s = big_stream();
  Bytes copy(s.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), s.data(), s.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size()));
}
BENCHMARK(StreamMemcpyReference)->Unit(benchmark::kMillisecond);

const Bytes& many_document() {
  static const Bytes file = [] {
    // Written in a folder of this run's own, which goes once the file is read.
    const ::brevanto::testing::TempDir dir("brevanto-bench-affinity");
    if (dir.path.empty()) std::abort();
    const std::string path = (dir.path / "many.afdesign").string();
    const std::string cmd = std::string("/usr/bin/python3 ") + BREVANTO_AFFINITY_WRITER + " many " + path;
    if (std::system(cmd.c_str()) != 0) std::abort();
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }();
  return file;
}

void ModelRead200Layers(benchmark::State& state) {
  const Bytes& file = many_document();
  for (auto _ : state) {
    auto doc = model::read(file, 1u << 28, 1u << 30);
    benchmark::DoNotOptimize(doc->spreads.size());
  }
}
BENCHMARK(ModelRead200Layers)->Unit(benchmark::kMicrosecond);

void StreamParseOfTheSameDocument(benchmark::State& state) {
  const Bytes& file = many_document();
  auto a = container::Archive::open(file, 1u << 28, 1u << 30);
  const Bytes doc = *a->read("doc.dat");
  for (auto _ : state) {
    auto parsed = stream::parse(doc);
    benchmark::DoNotOptimize(parsed->objects.size());
  }
}
BENCHMARK(StreamParseOfTheSameDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
