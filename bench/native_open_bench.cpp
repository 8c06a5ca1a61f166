// The memory an open of a large native file takes, measured from outside with
// /usr/bin/time -v (its "Maximum resident set size") beside the document's pixel bytes:
//   brevanto_bench_native_open make FILE        writes a 10-layer 8000 x 6000 RGB 8-bit
//                                               document (a gradient with noise per layer)
//   brevanto_bench_native_open load FILE        opens it as the program does, in pieces
//   brevanto_bench_native_open load-whole FILE  the whole file read first, then loaded
//                                               from those bytes (the earlier way)
// Each load prints the pixel bytes it holds, the time it took and the process's peak
// resident size (getrusage) over the pixel bytes. A size other than the
// default can follow FILE for `make` (width height layers).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "raster/surface.hpp"

namespace {

using namespace brevanto;

int make(const std::string& path, std::uint32_t w, std::uint32_t h, int layers) {
  Document d = Document::create("large", w, h, ColorMode::Rgb, SampleType::U8);
  std::mt19937 rng(5);
  std::vector<float> row(std::size_t{w} * 4);
  for (int l = 0; l < layers; ++l) {
    Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        float* p = row.data() + std::size_t{x} * 4;
        const float noise = static_cast<float>(rng() % 16) / 255.0f;
        p[0] = static_cast<float>((x + 37 * l) % 256) / 255.0f;
        p[1] = static_cast<float>((y + 11 * l) % 256) / 255.0f * 0.9f + noise;
        p[2] = static_cast<float>(((x ^ y) + l) % 256) / 255.0f * 0.9f + noise;
        p[3] = 1.0f;
      }
      s.write_region({0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(w), static_cast<std::int32_t>(y) + 1},
                     row);
    }
    d.layers.push_back(Layer::create("layer " + std::to_string(l), LayerContent(std::move(s))));
  }
  auto bytes = store::save_to_bytes(d, {});
  if (!bytes) {
    std::fprintf(stderr, "save: %s\n", bytes.error().message().c_str());
    return 1;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()),
                                               static_cast<std::streamsize>(bytes->size()));
  std::printf("wrote %s: %zu bytes\n", path.c_str(), bytes->size());
  return 0;
}

int load(const std::string& path, bool whole) {
  const auto t0 = std::chrono::steady_clock::now();
  std::expected<Document, FormatError> doc = std::unexpected(FormatError::Io("not loaded"));
  if (whole) {
    auto bytes = read_file_unfilled(path, kReadChunk);
    if (!bytes) {
      std::fprintf(stderr, "read: %s\n", bytes.error().message().c_str());
      return 1;
    }
    doc = store::load_from_bytes_with(bytes->bytes(), LoadLimits{});
  } else {
    doc = store::load_path_with(path, LoadLimits{});
  }
  if (!doc) {
    std::fprintf(stderr, "load: %s\n", doc.error().message().c_str());
    return 1;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const std::uint64_t pixels = std::uint64_t{doc->width} * doc->height * 4 * doc->layers.size();
  std::printf("%s: %zu layers, %llu pixel bytes (%.2f GiB), %.2f s\n", whole ? "load-whole" : "load",
              doc->layers.size(), static_cast<unsigned long long>(pixels), static_cast<double>(pixels) / (1 << 30), s);
  // The process's peak resident size so far (kilobytes on Linux) beside the pixels.
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) == 0 && pixels > 0) {
    const double peak = static_cast<double>(usage.ru_maxrss) * 1024.0;
    std::printf("peak resident %.2f GiB, %.2fx the pixel bytes\n", peak / (1 << 30), peak / static_cast<double>(pixels));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s make|load|load-whole FILE [width height layers]\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  if (mode == "make") {
    const auto w = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 8000u;
    const auto h = argc > 4 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 6000u;
    const int layers = argc > 5 ? std::atoi(argv[5]) : 10;
    if (w == 0 || h == 0 || w > 30000 || h > 30000 || layers <= 0 || layers > 100) return 2;
    return make(argv[2], w, h, layers);
  }
  if (mode == "load" || mode == "load-whole") return load(argv[2], mode == "load-whole");
  return 2;
}
