// Saving and loading a native document of ten 4000 x 3000 8-bit RGBA pixel layers, as a
// ZIP file and as a folder bundle, cold and as an unchanged re-save with a kept writer,
// beside references over the same bytes: zstd level 3 on all threads (libzstd's own
// workers) and BLAKE3 content hashing (store::hash_bytes) of the raw tiles; the package's
// bytes written to one file and flushed; every stored object decoded by libzstd on one
// thread (what `zstd -d` does) and on every thread; the raw pixels read from a file. The
// counters give the package size in bytes and the raw pixel bytes. The first ZIP save is
// timed twice: in memory (the package's bytes, beside zstd alone) and to its file as File >
// Save writes it (the bytes streamed into the atomic replace: a temporary file written
// while the package is compressed, flushed, renamed over the target, the folder flushed),
// beside the plain write and flush of the same file's bytes. After the run the ratios the
// store is held to are printed.
//
// BREVANTO_BENCH_SCALE (a number in (0, 1], default 1) shrinks the canvas's sides for a
// quick run.
#include <benchmark/benchmark.h>

#include <zstd.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/zip/zip.hpp"
#include "ratio_reporter.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;

constexpr std::uint32_t kLayers = 10;

double bench_scale() {
  static const double s = testing::parse_test_scale(std::getenv("BREVANTO_BENCH_SCALE"));
  return s;
}

std::uint32_t canvas_w() { return static_cast<std::uint32_t>(4000 * bench_scale()); }
std::uint32_t canvas_h() { return static_cast<std::uint32_t>(3000 * bench_scale()); }

// A tile of smooth colour with a little noise in the low bits, like a photograph's: it
// compresses, but not to nothing.
TileRef photo_tile(std::uint32_t layer, std::int32_t tx, std::int32_t ty) {
  TileRef t = TileRef::zeroed(kTilePixels * 4);
  auto px = t.make_mut();
  std::uint32_t x = (layer + 1) * 2654435761u ^ static_cast<std::uint32_t>(tx * 40503 + ty * 9973);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const std::size_t col = i % 256, row = i / 256;
    px[i * 4 + 0] = static_cast<std::uint8_t>((col + tx * 256 + layer * 17) / 16 + (x & 7));
    px[i * 4 + 1] = static_cast<std::uint8_t>((row + ty * 256) / 12 + (x >> 3 & 7));
    px[i * 4 + 2] = static_cast<std::uint8_t>(layer * 25 + (x >> 6 & 3));
    px[i * 4 + 3] = 255;
  }
  return t;
}

const Document& document() {
  static const Document doc = [] {
    Document d = Document::create("bench", canvas_w(), canvas_h(), ColorMode::Rgb, SampleType::U8);
    const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
    const auto cols = static_cast<std::int32_t>((d.width + 255) / 256);
    const auto rows = static_cast<std::int32_t>((d.height + 255) / 256);
    for (std::uint32_t l = 0; l < kLayers; ++l) {
      Layer layer = Layer::raster("Layer " + std::to_string(l + 1), f);
      Surface* s = layer.content.get_if<LayerContent::Raster>();
      for (std::int32_t ty = 0; ty < rows; ++ty)
        for (std::int32_t tx = 0; tx < cols; ++tx) s->put_tile({tx, ty}, photo_tile(l, tx, ty));
      d.layers.push_back(std::move(layer));
    }
    return d;
  }();
  return doc;
}

// Every stored tile's bytes, end to end.
const std::vector<std::uint8_t>& raw_tiles() {
  static const std::vector<std::uint8_t> raw = [] {
    std::vector<std::uint8_t> out;
    for (const Layer& l : document().layers)
      for (const auto& [c, t] : l.surface()->tiles) out.insert(out.end(), t.data().begin(), t.data().end());
    return out;
  }();
  return raw;
}

const fs::path& scratch() {
  static const testing::TempDir dir("brevanto-native-bench");
  return dir.path;
}

// Removes what the previous round wrote and flushes that removal, outside the clock: the
// next round's flush would otherwise commit it (and, on a file system that discards freed
// blocks, discard them), so each side would time the deletion of its own previous round,
// one file on one side and 1,920 on the other.
void clear_round(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  const int fd = ::open(scratch().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

// One untimed round of a benchmark that writes `p`, removed again as between rounds. The
// first round of a process that writes hundreds of megabytes waited for the system to
// reclaim page cache (other programs' files) for them, up to ten times a later round's
// write: it fell on whichever benchmark wrote first, ours or the reference, and made most
// of the spread from run to run. Each side now pays it before its clock.
template <class Round>
void warm_up_round(const fs::path& p, Round round) {
  clear_round(p);
  (void)round();
  clear_round(p);
}

std::uint64_t folder_bytes(const fs::path& p) {
  std::uint64_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(p))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

void counters(benchmark::State& state, std::uint64_t package) {
  state.counters["package_bytes"] = static_cast<double>(package);
  state.counters["raw_bytes"] = static_cast<double>(raw_tiles().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * raw_tiles().size()));
}

void BM_SaveZipCold(benchmark::State& state) {
  std::uint64_t size = 0;
  for (auto _ : state) {
    auto bytes = save_to_bytes(document(), {});
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    size = bytes->size();
  }
  counters(state, size);
}

// The first ZIP save to its file: the package streamed into the atomic replace the
// program's save writes it with (each object written as soon as it and all before it are
// compressed, while later ones compress); the file is removed between rounds, outside the
// clock.
std::string save_zip_file(const fs::path& file) {
  store::QveltWriter writer;
  auto w = atomic_write_stream_with(RealFs(), 0, 0, file, [&](ByteWriter out) -> IoStatus {
    auto r = writer.save_zip_to(document(), {}, out);
    if (r) return {};
    return std::unexpected(IoError::with_message(IoKind::Other, r.error().message()));
  });
  return w ? std::string() : w.error().message();
}

void BM_SaveZipFileCold(benchmark::State& state) {
  const fs::path file = scratch() / "cold.zip";
  warm_up_round(file, [&] { return save_zip_file(file).empty(); });
  for (auto _ : state) {
    state.PauseTiming();
    clear_round(file);
    state.ResumeTiming();
    if (std::string e = save_zip_file(file); !e.empty()) return state.SkipWithError(e.c_str());
  }
  counters(state, fs::file_size(file));
}

void BM_SaveZipUnchanged(benchmark::State& state) {
  store::QveltWriter writer;
  auto first = writer.save_zip(document(), {});
  if (!first) return state.SkipWithError(first.error().message().c_str());
  for (auto _ : state) {
    auto again = writer.save_zip(document(), {});
    if (!again) return state.SkipWithError(again.error().message().c_str());
  }
  counters(state, first->bytes.size());
}

void BM_SaveDirCold(benchmark::State& state) {
  const fs::path folder = scratch() / "cold.qvelt";
  warm_up_round(folder, [&] { return store::QveltWriter().save_dir(document(), folder, {}).has_value(); });
  for (auto _ : state) {
    state.PauseTiming();
    clear_round(folder);
    state.ResumeTiming();
    store::QveltWriter writer;
    auto r = writer.save_dir(document(), folder, {});
    if (!r) return state.SkipWithError(r.error().message().c_str());
  }
  counters(state, folder_bytes(folder));
}

void BM_SaveDirUnchanged(benchmark::State& state) {
  const fs::path folder = scratch() / "kept.qvelt";
  store::QveltWriter writer;
  if (auto r = writer.save_dir(document(), folder, {}); !r)
    return state.SkipWithError(r.error().message().c_str());
  for (auto _ : state) {
    auto r = writer.save_dir(document(), folder, {});
    if (!r) return state.SkipWithError(r.error().message().c_str());
    if (r->tiles_written != 0) return state.SkipWithError("an unchanged save wrote tiles");
  }
  counters(state, folder_bytes(folder));
}

void BM_LoadZip(benchmark::State& state) {
  auto bytes = save_to_bytes(document(), {});
  if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
  for (auto _ : state) {
    auto doc = load_from_bytes_with(*bytes, {});
    if (!doc) return state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(&doc->layers);
  }
  counters(state, bytes->size());
}

void BM_LoadDir(benchmark::State& state) {
  const fs::path folder = scratch() / "load.qvelt";
  store::QveltWriter writer;
  if (auto r = writer.save_dir(document(), folder, {}); !r)
    return state.SkipWithError(r.error().message().c_str());
  for (auto _ : state) {
    auto doc = load_path_with(folder, {});
    if (!doc) return state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(&doc->layers);
  }
  counters(state, folder_bytes(folder));
}

void BM_LoadZipFile(benchmark::State& state) {
  const fs::path file = scratch() / "load-file.qvelt";
  auto bytes = save_to_bytes(document(), {});
  if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
  if (auto r = atomic_write_with(RealFs{}, 0, 0, file, *bytes); !r)
    return state.SkipWithError(r.error().message().c_str());
  for (auto _ : state) {
    auto doc = load_path_with(file, {});
    if (!doc) return state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(&doc->layers);
  }
  counters(state, bytes->size());
}

// The ZIP package's stored objects, each one zstd frame.
const std::vector<std::vector<std::uint8_t>>& stored_objects() {
  static const std::vector<std::vector<std::uint8_t>> objects = [] {
    std::vector<std::vector<std::uint8_t>> out;
    static const auto bytes = save_to_bytes(document(), {});
    if (!bytes) return out;
    auto reader = zip::ZipReader::create(*bytes);
    if (!reader) return out;
    for (const auto& e : reader->entries())
      if (e.name.ends_with(".zst"))
        if (auto b = reader->read(e, e.size)) out.push_back(std::move(*b));
    return out;
  }();
  return objects;
}

// Writes all of `data` to the open file; false when a write fails.
bool write_all(int fd, std::span<const std::uint8_t> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The ZIP package's bytes, as the save writes them to its file.
const std::vector<std::uint8_t>& package_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    auto b = save_to_bytes(document(), {});
    return b ? std::move(*b) : std::vector<std::uint8_t>{};
  }();
  return bytes;
}

// Reference: the package's bytes (the very file the save makes) written with one call to
// a new file in the same folder, which is flushed once: the cost floor of putting them on
// the disk durably. Removed between rounds, outside the clock, as the save's file is.
void BM_ReferenceWriteFsync(benchmark::State& state) {
  const auto& bytes = package_bytes();
  const fs::path file = scratch() / "plain.bin";
  auto round = [&] {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write_all(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    return ok && !bytes.empty();
  };
  warm_up_round(file, round);
  for (auto _ : state) {
    state.PauseTiming();
    clear_round(file);
    state.ResumeTiming();
    if (!round()) return state.SkipWithError("write failed");
  }
  counters(state, bytes.size());
}

// Reference: every stored object decoded by libzstd on one thread, as `zstd -d` decodes
// them, into a fresh output that holds them all (one uninitialised allocation per run, each
// object into its own tile's place): our load, too, gives every tile new memory.
void BM_ReferenceZstdDecode(benchmark::State& state) {
  const auto& objects = stored_objects();
  ZSTD_DCtx* dctx = ZSTD_createDCtx();
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[objects.size() * kTilePixels * 4]);
    for (std::size_t i = 0; i < objects.size(); ++i) {
      ZSTD_inBuffer in{objects[i].data(), objects[i].size(), 0};
      ZSTD_outBuffer ob{out.get() + i * kTilePixels * 4, kTilePixels * 4, 0};
      ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
      const std::size_t r = ZSTD_decompressStream(dctx, &ob, &in);
      if (ZSTD_isError(r)) return state.SkipWithError(ZSTD_getErrorName(r));
    }
    benchmark::DoNotOptimize(out.get());
  }
  ZSTD_freeDCtx(dctx);
  counters(state, 0);
}

// Reference: the same decode spread over every thread the process may use, the objects
// shared out in ranges, each range with its own context, into one fresh output per run as
// above (the frames are independent, so this is the fastest libzstd allows; our load runs
// on the same threads).
void BM_ReferenceZstdDecodeAllThreads(benchmark::State& state) {
  const auto& objects = stored_objects();
  for (auto _ : state) {
    std::atomic<bool> failed{false};
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[objects.size() * kTilePixels * 4]);
    parallel::for_ranges(objects.size(), 1, [&](std::size_t begin, std::size_t end) {
      ZSTD_DCtx* dctx = ZSTD_createDCtx();
      for (std::size_t i = begin; i < end; ++i) {
        ZSTD_inBuffer in{objects[i].data(), objects[i].size(), 0};
        ZSTD_outBuffer ob{out.get() + i * kTilePixels * 4, kTilePixels * 4, 0};
        ZSTD_DCtx_reset(dctx, ZSTD_reset_session_only);
        if (ZSTD_isError(ZSTD_decompressStream(dctx, &ob, &in))) failed = true;
      }
      ZSTD_freeDCtx(dctx);
    });
    benchmark::DoNotOptimize(out.get());
    if (failed) return state.SkipWithError("a stored object did not decode");
  }
  counters(state, 0);
}

// The threads the process may use (its affinity mask), as our pool counts them.
int usable_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&set));
}

// Reference: the raw pixels read from a file (in the page cache) into one uninitialised
// buffer: open, fstat, one allocation, read to the end.
void BM_ReferenceReadRaw(benchmark::State& state) {
  const fs::path file = scratch() / "raw.bin";
  {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !write_all(fd, raw_tiles())) return state.SkipWithError("write failed");
    ::close(fd);
  }
  for (auto _ : state) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    const auto size = static_cast<std::size_t>(st.st_size);
    std::unique_ptr<std::uint8_t[]> buf(new std::uint8_t[size]);
    std::size_t total = 0;
    for (ssize_t got; total < size && (got = ::read(fd, buf.get() + total, size - total)) > 0;)
      total += static_cast<std::size_t>(got);
    ::close(fd);
    if (total != raw_tiles().size()) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buf.get());
  }
  counters(state, raw_tiles().size());
}

// Reference: zstd level 3 over all the raw tile bytes at once, on libzstd's own workers,
// one per thread the process may use (as many as our save's pool has), into a fresh
// output each run, as our save's compressed objects are new memory each time.
void BM_ReferenceZstd3AllThreads(benchmark::State& state) {
  const auto& raw = raw_tiles();
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, usable_threads());
  const std::size_t bound = ZSTD_compressBound(raw.size());
  std::size_t size = 0;
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bound]);
    size = ZSTD_compress2(cctx, out.get(), bound, raw.data(), raw.size());
    benchmark::DoNotOptimize(out.get());
    if (ZSTD_isError(size)) return state.SkipWithError(ZSTD_getErrorName(size));
  }
  ZSTD_freeCCtx(cctx);
  counters(state, size);
}

// Reference: the content hash of every tile, one after another (a tile is below the size
// that hash_bytes hands to the pool).
void BM_ReferenceBlake3Tiles(benchmark::State& state) {
  const auto& raw = raw_tiles();
  const std::size_t tile = kTilePixels * 4;
  for (auto _ : state)
    for (std::size_t at = 0; at < raw.size(); at += tile)
      benchmark::DoNotOptimize(store::hash_bytes({raw.data() + at, tile}));
  counters(state, raw.size());
}

}  // namespace

BENCHMARK(BM_SaveZipCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveZipFileCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveZipUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SaveDirCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_SaveDirUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadZip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadDir)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadZipFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReferenceWriteFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_ReferenceZstdDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReferenceZstdDecodeAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReferenceReadRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReferenceZstd3AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReferenceBlake3Tiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

namespace {

void summarise(const brevanto::bench::RatioReporter& r) {
  struct Row {
    const char* what;
    const char* ours;
    const char* reference;
  };
  const Row rows[] = {
      {"ZIP first save in memory / zstd -3 on all threads", "BM_SaveZipCold/", "BM_ReferenceZstd3AllThreads/"},
      {"ZIP first save to its file / plain write+fsync", "BM_SaveZipFileCold/", "BM_ReferenceWriteFsync/"},
      {"ZIP first save to its file / zstd -3 on all threads", "BM_SaveZipFileCold/",
       "BM_ReferenceZstd3AllThreads/"},
      {"folder first save / plain write+fsync", "BM_SaveDirCold/", "BM_ReferenceWriteFsync/"},
      // The same objects hashed and compressed into a ZIP in memory: the save's work without
      // the disk, so what the writes and flushes add.
      {"folder first save / ZIP save in memory", "BM_SaveDirCold/", "BM_SaveZipCold/"},
      {"folder first save / zstd -3 on all threads", "BM_SaveDirCold/",
       "BM_ReferenceZstd3AllThreads/"},
      {"ZIP file load / zstd -d of the objects", "BM_LoadZipFile/", "BM_ReferenceZstdDecode/"},
      {"ZIP file load / zstd -d of the objects on all threads", "BM_LoadZipFile/",
       "BM_ReferenceZstdDecodeAllThreads/"},
      {"ZIP file load / plain read of the raw pixels", "BM_LoadZipFile/", "BM_ReferenceReadRaw/"},
      {"folder load / zstd -d of the objects", "BM_LoadDir/", "BM_ReferenceZstdDecode/"},
      {"folder load / zstd -d of the objects on all threads", "BM_LoadDir/",
       "BM_ReferenceZstdDecodeAllThreads/"},
      {"folder load / plain read of the raw pixels", "BM_LoadDir/", "BM_ReferenceReadRaw/"},
  };
  std::printf("Ratios of this run (ours / reference):\n");
  for (const Row& row : rows) {
    const double ours = r.time(row.ours), theirs = r.time(row.reference);
    if (ours <= 0.0 || theirs <= 0.0) continue;
    std::printf("%-54s %9.1f ms / %9.1f ms = %.2fx\n", row.what, ours, theirs, ours / theirs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The document, its raw tiles and the stored objects are made before any clock starts:
  // made on first use, they fell into the first timed round of whichever benchmark ran
  // first (the first ZIP save), which then timed building 500 MB of pixels as well.
  (void)document();
  (void)raw_tiles();
  (void)stored_objects();
  (void)package_bytes();
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  summarise(reporter);
  benchmark::Shutdown();
  return 0;
}
