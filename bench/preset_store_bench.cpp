// The brush-preset store, each beside a reference doing the same bytes' work in the same
// run: encode_tip of a 4096 × 4096 tile against zlib's compress2 at level 1 of the bytes it
// compresses (goal ≤ 1.3×); a load_tile miss against zlib's uncompress of the same file
// (≤ 1.2×); a write-back after one of 200 groups changed against writing and syncing the
// same bytes with plain system calls (≤ 2×); opening 1000 presets with 500 tips against
// reading the same files (≤ 2×).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/preset_store/tip.hpp"
#include "paint/presets/builtin.hpp"

namespace {

using namespace brevanto;
using namespace brevanto::preset_store;

tile::GrayTile tile_of(std::uint32_t side, std::uint32_t seed) {
  tile::GrayTile t{side, side, std::vector<std::uint16_t>(std::size_t{side} * side)};
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < t.data.size(); ++i) {
    // A soft, tip-like gradient with some grain: compressible, as tips are.
    x = x * 1664525u + 1013904223u;
    const std::size_t px = i % side, py = i / side;
    const double d = std::hypot(double(px) - side / 2.0, double(py) - side / 2.0) / (side / 2.0);
    t.data[i] = static_cast<std::uint16_t>(std::max(0.0, 1.0 - d) * 60000.0) + static_cast<std::uint16_t>(x >> 28);
  }
  return t;
}

const tile::GrayTile& big_tile() {
  static const tile::GrayTile t = tile_of(4096, 1);
  return t;
}

void BM_EncodeTip4096(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode_tip(big_tile()));
}
BENCHMARK(BM_EncodeTip4096)->Unit(benchmark::kMillisecond);

void BM_Compress2Level1Reference(benchmark::State& state) {
  const tile::GrayTile& t = big_tile();
  std::vector<std::uint8_t> raw(t.data.size() * 2);
  for (std::size_t i = 0; i < t.data.size(); ++i) {
    raw[2 * i] = static_cast<std::uint8_t>(t.data[i]);
    raw[2 * i + 1] = static_cast<std::uint8_t>(t.data[i] >> 8);
  }
  std::vector<std::uint8_t> out(compressBound(static_cast<uLong>(raw.size())));
  for (auto _ : state) {
    uLongf n = static_cast<uLongf>(out.size());
    compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 1);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_Compress2Level1Reference)->Unit(benchmark::kMillisecond);

// A store folder with one 1024² tip, opened; each round loads it from a fresh cache.
struct TipFolder {
  testing::TempDir dir;
  std::string key;
  std::vector<std::uint8_t> file;
  tile::GrayTile tile = tile_of(1024, 2);
  TipFolder() {
    key = tip_hash(tile);
    file = encode_tip(tile);
    DirBackend(dir.path).write(tip_file_name(key), file).value();
  }
};

void BM_LoadTileMiss(benchmark::State& state) {
  TipFolder f;
  const tile::StoredTile ref{f.key, f.tile.width, f.tile.height, nullptr, nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    Opened o = open(std::make_unique<DirBackend>(f.dir.path));
    state.ResumeTiming();
    benchmark::DoNotOptimize(o.store.load_tile(ref));
  }
}
BENCHMARK(BM_LoadTileMiss)->Unit(benchmark::kMillisecond);

void BM_UncompressReference(benchmark::State& state) {
  TipFolder f;
  std::vector<std::uint8_t> out(std::size_t{f.tile.width} * f.tile.height * 2 + 1);
  for (auto _ : state) {
    auto bytes = DirBackend(f.dir.path).read(tip_file_name(f.key), kTipFileLimit).value();
    uLongf n = static_cast<uLongf>(out.size());
    uncompress(out.data(), &n, bytes.data() + 15, static_cast<uLong>(bytes.size() - 15));
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_UncompressReference)->Unit(benchmark::kMillisecond);

std::vector<brush::BrushPreset> groups_list(std::size_t groups, std::size_t per, std::uint32_t round) {
  std::vector<brush::BrushPreset> all = paint::presets::builtin();
  for (std::size_t g = 0; g < groups; ++g)
    for (std::size_t i = 0; i < per; ++i) {
      brush::BrushPreset p;
      p.name = "G" + std::to_string(g) + " p" + std::to_string(i);
      p.group = "Group " + std::to_string(g);
      p.brush.size = static_cast<float>(1 + i + (g == 0 ? round % 50 : 0));
      all.push_back(std::move(p));
    }
  return all;
}

void BM_SyncOneOf200Groups(benchmark::State& state) {
  testing::TempDir dir;
  Opened o = open(std::make_unique<DirBackend>(dir.path));
  auto list = groups_list(200, 5, 0);
  o.store.sync(list);
  std::uint32_t round = 1;
  for (auto _ : state) {
    state.PauseTiming();
    list = groups_list(200, 5, round++);
    state.ResumeTiming();
    o.store.sync(list);
  }
}
BENCHMARK(BM_SyncOneOf200Groups)->Unit(benchmark::kMicrosecond);

void BM_WriteFsyncReference(benchmark::State& state) {
  testing::TempDir dir;
  Opened o = open(std::make_unique<DirBackend>(dir.path));
  auto list = groups_list(200, 5, 0);
  o.store.sync(list);
  // The changed group's file, written and synced in place (the index does not change).
  const auto group = DirBackend(dir.path).read(group_file_name("Group 0"), kGroupFileLimit).value();
  for (auto _ : state) {
    const int fd = ::open((dir.path / "plain.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, group.data(), group.size()));
    ::fsync(fd);
    ::close(fd);
  }
}
BENCHMARK(BM_WriteFsyncReference)->Unit(benchmark::kMicrosecond);

// 1000 presets in 10 groups, 500 of them with a tip of their own.
struct BigStore {
  testing::TempDir dir;
  BigStore() {
    Opened o = open(std::make_unique<DirBackend>(dir.path));
    std::vector<brush::BrushPreset> list = paint::presets::builtin();
    for (std::uint32_t i = 0; i < 1000; ++i) {
      brush::BrushPreset p;
      p.name = "P" + std::to_string(i);
      p.group = "Group " + std::to_string(i % 10);
      if (i % 2 == 0) p.brush.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(tile_of(128, i))};
      list.push_back(std::move(p));
    }
    o.store.sync(list);
  }
};

void BM_Open1000Presets500Tips(benchmark::State& state) {
  BigStore s;
  for (auto _ : state) benchmark::DoNotOptimize(open(std::make_unique<DirBackend>(s.dir.path)));
}
BENCHMARK(BM_Open1000Presets500Tips)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameFilesReference(benchmark::State& state) {
  BigStore s;
  DirBackend be(s.dir.path);
  for (auto _ : state) {
    // What the open reads: every group file and, per tip, its preview.
    auto listing = be.list().value();
    std::size_t bytes = 0;
    for (const ListEntry& e : listing)
      if (is_group_file(e.name) || e.name == "index.json") bytes += be.read(e.name, kGroupFileLimit).value().size();
    for (const ListEntry& e : listing)
      if (e.name.starts_with("tips/") && e.size < 20000) bytes += be.read(e.name, kPreviewReadLimit).value().size();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadTheSameFilesReference)->Unit(benchmark::kMillisecond);

}  // namespace
