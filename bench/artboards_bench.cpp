// The artboards' two costly roads beside references measured in the same run:
//  - "file.export.artboardsToPdf" of 8 boards of 2000 x 2000 (each with a photograph-like
//    pixel layer and a half-opaque rectangle over it) through dispatch, against
//    ImageMagick's convert (its own process) writing the same 8 rendered pages, exported
//    once beforehand by "file.export.artboardsToFiles" as PNG, into a JPEG-compressed PDF
//    at the export's JPEG quality;
//  - the pasteboard sweep (`pasteboard_pieces`) of 200 random boards on a 2000 x 2000
//    canvas, against the sweep of 20 boards and against a brute-force classifier marking
//    each of the canvas's pixels as inside some board or not.
// Ratios and the machine's load are printed after the cases; nothing is asserted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "geom/geom.hpp"
#include "interface/tools/artboard/artboard_geom.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"
#include "ratio_reporter.hpp"

namespace brevanto {
namespace artboards_bench {

namespace fs = std::filesystem;

constexpr int kBoards = 8;
// The boards' sides shrink with BREVANTO_BENCH_SCALE (bench_scale.hpp).
const std::int32_t kSide = bench_scale::scaled<std::int32_t>(2000, 64);
// Boards start on tile columns (9 tiles apart) so each board's pixel layer is whole tiles.
constexpr std::int32_t kTilesApart = 9;
const std::int32_t kTilesPerSide = (kSide + kTileSize - 1) / kTileSize;
// The export's default quality 10 of 12 as a JPEG quality (1 + 10 / 12 x 99).
constexpr const char* kJpegQuality = "84";
constexpr const char* kConvert = "/usr/bin/convert";

const fs::path& folder() {
  static const testing::TempDir dir("brevanto-artboards-bench");
  return dir.path;
}

// Smooth colour with a little noise in the low bits, as in a photograph.
TileRef noisy_tile(int board, std::int32_t tx, std::int32_t ty) {
  constexpr std::size_t kSideOfTile = kTileSize;
  TileRef t = TileRef::zeroed(kTilePixels * 4);
  auto px = t.make_mut();
  std::uint32_t x = static_cast<std::uint32_t>(board + 1) * 2654435761u ^ static_cast<std::uint32_t>(tx * 40503 + ty * 9973);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    px[i * 4 + 0] = static_cast<std::uint8_t>((i % kSideOfTile + static_cast<std::size_t>(tx) * kSideOfTile) / 40 + (x & 7));
    px[i * 4 + 1] = static_cast<std::uint8_t>((i / kSideOfTile + static_cast<std::size_t>(ty) * kSideOfTile) / 9 + (x >> 3 & 7));
    px[i * 4 + 2] = static_cast<std::uint8_t>(board * 30 + (x >> 6 & 3));
    px[i * 4 + 3] = 255;
  }
  return t;
}

// A session whose document holds 8 boards of 2000 x 2000 side by side, made by
// "layer.new.artboard", each given a pixel layer over the whole board and a half-opaque
// rectangle above it. Empty when a command failed (the message is printed).
std::unique_ptr<Session> boards_session() {
  auto s = std::make_unique<Session>();
  Document d = Document::create("boards", 400, 300, ColorMode::Rgb, SampleType::U8);
  s->add_document(std::move(d));
  for (int i = 0; i < kBoards; ++i) {
    const json::Value rect(json::Array{json::Value(i * kTilesApart * kTileSize), json::Value(0), json::Value(kSide),
                                       json::Value(kSide)});
    auto r = s->dispatch("layer.new.artboard",
                         json::Value(json::Object{{"name", json::Value("Board " + std::to_string(i + 1))}, {"rect", rect}}),
                         false);
    if (!r) {
      std::printf("layer.new.artboard failed: %s\n", r.error().message().c_str());
      return nullptr;
    }
  }
  auto doc = std::make_shared<Document>(*s->active_state()->doc);
  const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
  int board = 0;
  for (Layer& l : doc->layers) {
    auto* group = l.content.get_if<LayerContent::Group>();
    if (group == nullptr || !group->artboard) continue;
    const std::int32_t x0 = group->artboard->rect.x0, y0 = group->artboard->rect.y0;
    Layer photo = Layer::raster("Photo", f);
    Surface& px = photo.content.get<LayerContent::Raster>();
    for (std::int32_t ty = 0; ty < kTilesPerSide; ++ty)
      for (std::int32_t tx = 0; tx < kTilesPerSide; ++tx)
        px.put_tile({x0 / kTileSize + tx, y0 / kTileSize + ty}, noisy_tile(board, tx, ty));
    Layer patch = Layer::raster("Patch", f);
    const float colour[4] = {0.9f, 0.2f, 0.1f * static_cast<float>(board), 1.0f};
    patch.content.get<LayerContent::Raster>().fill_rect({x0 + 300, y0 + 400, x0 + 1500, y0 + 1200}, colour);
    patch.opacity = 0.5f;
    group->children.push_back(std::move(photo));
    group->children.push_back(std::move(patch));
    ++board;
  }
  s->active_state()->doc = doc;
  return s;
}

Session* shared_session() {
  static const std::unique_ptr<Session> s = boards_session();
  return s.get();
}

// The boards rendered once by the project's own export, as PNG files: the pages convert is
// given. Empty when the export failed.
const std::vector<std::string>& rendered_pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> out;
    Session* s = shared_session();
    if (s == nullptr) return out;
    const fs::path dir = folder() / "pages";
    fs::create_directories(dir);
    auto r = s->dispatch("file.export.artboardsToFiles",
                         json::Value(json::Object{{"dir", json::Value(dir.string())}, {"format", json::Value("png")}}),
                         false);
    if (!r) {
      std::printf("file.export.artboardsToFiles failed: %s\n", r.error().message().c_str());
      return out;
    }
    if (const json::Value* files = r->value.find("files"); files != nullptr && files->if_array() != nullptr)
      for (const json::Value& f : *files->if_array())
        if (const std::string* p = f.if_string()) out.push_back(*p);
    return out;
  }();
  return pages;
}

// The environment convert runs in: ours, with HOME at a folder whose ImageMagick policy
// file (read after the system's, so its rules win) allows writing PDF, which Debian's
// policy forbids, and lets the 8 pages stay in memory rather than in the disk cache.
const std::vector<std::string>& convert_env() {
  static const std::vector<std::string> env = [] {
    const fs::path home = folder() / "home";
    fs::create_directories(home / ".config" / "ImageMagick");
    std::ofstream(home / ".config" / "ImageMagick" / "policy.xml")
        << "<policymap>\n"
           "  <policy domain=\"coder\" rights=\"read|write\" pattern=\"PDF\" />\n"
           "  <policy domain=\"resource\" name=\"memory\" value=\"2GiB\"/>\n"
           "  <policy domain=\"resource\" name=\"map\" value=\"4GiB\"/>\n"
           "  <policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
           "  <policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
           "  <policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
           "</policymap>\n";
    std::vector<std::string> e;
    for (char** v = environ; *v != nullptr; ++v)
      if (!std::string_view(*v).starts_with("HOME=")) e.emplace_back(*v);
    e.push_back("HOME=" + home.string());
    return e;
  }();
  return env;
}

void BM_ArtboardsToPdf(benchmark::State& state) {
  Session* s = shared_session();
  if (s == nullptr) {
    state.SkipWithError("the boards could not be made");
    return;
  }
  const std::string path = (folder() / "boards.pdf").string();
  const json::Value params(json::Object{{"path", json::Value(path)}});
  for (auto _ : state) {
    auto r = s->dispatch("file.export.artboardsToPdf", params, false);
    if (!r) {
      state.SkipWithError(("the export failed: " + r.error().message()).c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_ConvertPagesToPdf(benchmark::State& state) {
  if (!fs::exists(kConvert)) {
    state.SkipWithError("ImageMagick's convert is not installed (/usr/bin/convert)");
    return;
  }
  const std::vector<std::string>& pages = rendered_pages();
  if (pages.size() != static_cast<std::size_t>(kBoards)) {
    state.SkipWithError("the pages were not rendered");
    return;
  }
  std::vector<std::string> argv{kConvert};
  argv.insert(argv.end(), pages.begin(), pages.end());
  // Opaque pages, as the export's are (a PNG with an alpha channel would add a soft mask).
  for (const char* a : {"-alpha", "off", "-compress", "jpeg", "-quality", kJpegQuality}) argv.emplace_back(a);
  argv.push_back((folder() / "convert.pdf").string());
  testing::ToolSetup setup;
  setup.collect = false;
  setup.env = convert_env();
  for (auto _ : state) {
    const testing::ToolRun r = testing::run_tool(argv, setup);
    if (r.status != 0) {
      state.SkipWithError("convert failed");
      break;
    }
  }
}

BENCHMARK(BM_ArtboardsToPdf)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_ConvertPagesToPdf)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();

// ---- The pasteboard sweep -----------------------------------------------------------------

// Its sides shrink with BREVANTO_BENCH_SCALE (bench_scale.hpp).
const std::uint32_t kCanvas = bench_scale::scaled<std::uint32_t>(2000, 64);

// `n` boards of 20 to 400 pixels a side placed at random, some reaching past the canvas's
// edges; the same boards in every run.
std::vector<Rect> random_boards(int n) {
  std::mt19937 rng(147u + static_cast<unsigned>(n));
  std::uniform_int_distribution<std::int32_t> at(-200, static_cast<std::int32_t>(kCanvas) - 20);
  std::uniform_int_distribution<std::int32_t> side(20, 400);
  std::vector<Rect> out;
  for (int i = 0; i < n; ++i) {
    const std::int32_t x = at(rng), y = at(rng);
    out.push_back(Rect{x, y, x + side(rng), y + side(rng)});
  }
  return out;
}

// Each canvas pixel, 1 when it lies inside some board: the independent answer.
std::vector<std::uint8_t> classify(std::span<const Rect> boards) {
  std::vector<std::uint8_t> inside(std::size_t{kCanvas} * kCanvas);
  for (std::int32_t y = 0; y < static_cast<std::int32_t>(kCanvas); ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(kCanvas); ++x) {
      std::uint8_t hit = 0;
      for (const Rect& b : boards)
        if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) {
          hit = 1;
          break;
        }
      inside[static_cast<std::size_t>(y) * kCanvas + static_cast<std::size_t>(x)] = hit;
    }
  return inside;
}

void BM_PasteboardSweep(benchmark::State& state) {
  const std::vector<Rect> boards = random_boards(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto pieces = interface::artboard_ui::pasteboard_pieces(kCanvas, kCanvas, boards);
    benchmark::DoNotOptimize(pieces);
  }
}

void BM_BruteForceClassifier(benchmark::State& state) {
  const std::vector<Rect> boards = random_boards(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto inside = classify(boards);
    benchmark::DoNotOptimize(inside);
  }
}

BENCHMARK(BM_PasteboardSweep)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_BruteForceClassifier)->Arg(200)->Unit(benchmark::kMicrosecond)->Repetitions(3)->UseRealTime();

// The sweep's pieces against the brute-force answer for the 200 boards, printed (a figure
// read beside the timings, not a test): the pieces' area and the pixels outside every board.
void cross_check() {
  const std::vector<Rect> boards = random_boards(200);
  const auto pieces = interface::artboard_ui::pasteboard_pieces(kCanvas, kCanvas, boards);
  std::uint64_t area = 0;
  for (const Rect& p : pieces) area += std::uint64_t(p.x1 - p.x0) * std::uint64_t(p.y1 - p.y0);
  std::uint64_t outside = 0;
  for (const std::uint8_t v : classify(boards)) outside += v == 0;
  std::printf("pasteboard of 200 boards: %zu pieces covering %llu pixels; pixels outside every board: %llu\n",
              pieces.size(), static_cast<unsigned long long>(area), static_cast<unsigned long long>(outside));
}

}  // namespace artboards_bench
}  // namespace brevanto

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The cases compared share their time unit, as the reporter keeps each in its own.
  const auto ratio = [&](const char* text, const char* a, const char* b) {
    const double x = reporter.time(a), y = reporter.time(b);
    if (x > 0 && y > 0) std::printf("%s: %.3g\n", text, x / y);
  };
  ratio("file.export.artboardsToPdf (8 boards of 2000x2000) / convert of the rendered pages to a JPEG PDF",
        "BM_ArtboardsToPdf/", "BM_ConvertPagesToPdf/");
  ratio("pasteboard sweep, 200 boards / 20 boards", "BM_PasteboardSweep/200", "BM_PasteboardSweep/20");
  ratio("pasteboard sweep, 200 boards / brute-force classifier of the 2000x2000 canvas", "BM_PasteboardSweep/200",
        "BM_BruteForceClassifier/200");
  brevanto::artboards_bench::cross_check();
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) < 0) load[0] = load[1] = load[2] = -1;
  std::printf("load %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  benchmark::Shutdown();
  return 0;
}
