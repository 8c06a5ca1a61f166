// Opening and saving a 4000 x 3000 layered native document through the interface's road
// (the menus' Save As: the saving decisions, the exporter and the host's atomic writer;
// the Open of a path: the session's open job, the import front door and the document
// joining the session) beside the native store's own save and load called directly on the
// same document and file, so the figures read as ratios: what the road adds.
//
// BREVANTO_BENCH_SCALE (a number in (0, 1], default 1) shrinks the canvas's sides.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_open.hpp"
#include "interface/program/host.hpp"
#include "interface/files/saving/saving.hpp"
#include "io/export.hpp"
#include "ratio_reporter.hpp"
#include "shell/services/services.hpp"

namespace {

namespace fs = std::filesystem;
using namespace brevanto;

constexpr std::uint32_t kDocLayers = 3;

double docs_scale() {
  static const double s = testing::parse_test_scale(std::getenv("BREVANTO_BENCH_SCALE"));
  return s;
}

// Smooth colour with a little noise in the low bits, as in a photograph.
TileRef noisy_tile(std::uint32_t layer, std::int32_t tx, std::int32_t ty) {
  TileRef t = TileRef::zeroed(kTilePixels * 4);
  auto px = t.make_mut();
  std::uint32_t x = (layer + 1) * 2654435761u ^ static_cast<std::uint32_t>(tx * 40503 + ty * 9973);
  for (std::size_t i = 0; i < kTilePixels; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    px[i * 4 + 0] = static_cast<std::uint8_t>((i % 256 + tx * 256 + layer * 17) / 16 + (x & 7));
    px[i * 4 + 1] = static_cast<std::uint8_t>((i / 256 + ty * 256) / 12 + (x >> 3 & 7));
    px[i * 4 + 2] = static_cast<std::uint8_t>(layer * 60 + (x >> 6 & 3));
    px[i * 4 + 3] = 255;
  }
  return t;
}

const Document& layered() {
  static const Document doc = [] {
    Document d = Document::create("layered", static_cast<std::uint32_t>(4000 * docs_scale()),
                                  static_cast<std::uint32_t>(3000 * docs_scale()), ColorMode::Rgb, SampleType::U8);
    const PixelFormat f{ColorMode::Rgb, SampleType::U8, true};
    const auto cols = static_cast<std::int32_t>((d.width + 255) / 256);
    const auto rows = static_cast<std::int32_t>((d.height + 255) / 256);
    for (std::uint32_t l = 0; l < kDocLayers; ++l) {
      Layer layer = Layer::raster("Layer " + std::to_string(l + 1), f);
      Surface* s = layer.content.get_if<LayerContent::Raster>();
      for (std::int32_t ty = 0; ty < rows; ++ty)
        for (std::int32_t tx = 0; tx < cols; ++tx) s->put_tile({tx, ty}, noisy_tile(l, tx, ty));
      d.layers.push_back(std::move(layer));
    }
    return d;
  }();
  return doc;
}

const fs::path& folder() {
  static const testing::TempDir dir("brevanto-documents-bench");
  return dir.path;
}

// The application as the program makes it, inline (no background jobs: the figure is the
// road's work, not a frame's wait).
std::unique_ptr<interface::BrevantoApp> make_app() {
  interface::Seams seams;
  interface::file_open::install(seams);
  interface::saving::install(seams);
  interface::Services services;
  interface::fill_document_services(services);
  services.file_dialog_service = nullptr;
  services.wake = nullptr;
  services.write_file = [](const std::string& path, std::string_view bytes) {
    return shell::services::write_atomic(path, bytes);
  };
  auto app = interface::create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
  app->background_jobs = false;
  return app;
}

// state.range(0): 1 with the image previews a save embeds by default
// (fileHandling.imagePreviews "always"), 0 without.
void BM_InterfaceSaveAs(benchmark::State& state) {
  auto app = make_app();
  if (state.range(0) == 0)
    app->session->edit_prefs([](prefs::Preferences& p) { p.file_handling.image_previews = prefs::Ask::Never; });
  (void)app->session->add_document(Document(layered()));
  const std::string path = (folder() / "road.qvelt").string();
  for (auto _ : state) {
    auto r = app->run("file.saveAs", json::Object{{"path", path}});
    if (!r) return state.SkipWithError(r.error().c_str());
  }
}

void BM_StoreSave(benchmark::State& state) {
  const fs::path path = folder() / "store.qvelt";
  for (auto _ : state) {
    auto bytes = store::save_to_bytes(layered(), {});
    if (!bytes) return state.SkipWithError(bytes.error().message().c_str());
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (auto failure = shell::services::write_atomic(path, view)) return state.SkipWithError(failure->c_str());
  }
}

// The export front door's native writer (the store's save with the two previews it always
// embeds) and the same atomic write, called directly.
void BM_ExportDoorSave(benchmark::State& state) {
  const fs::path path = folder() / "door.qvelt";
  for (auto _ : state) {
    auto r = io::export_(layered(), "qvelt", {});
    if (!r) return state.SkipWithError(r.error().message().c_str());
    const std::string_view view(reinterpret_cast<const char*>(r->bytes.data()), r->bytes.size());
    if (auto failure = shell::services::write_atomic(path, view)) return state.SkipWithError(failure->c_str());
  }
}

const fs::path& saved_file() {
  static const fs::path path = [] {
    const fs::path p = folder() / "open.qvelt";
    auto bytes = store::save_to_bytes(layered(), {});
    if (bytes)
      (void)shell::services::write_atomic(p, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    return p;
  }();
  return path;
}

void BM_InterfaceOpen(benchmark::State& state) {
  auto app = make_app();
  const std::string path = saved_file().string();
  for (auto _ : state) {
    if (auto failure = interface::file_open::open_path(*app, path)) return state.SkipWithError(failure->c_str());
    state.PauseTiming();
    app->session->docs.clear();
    app->session->active.reset();
    app->sync_views();
    state.ResumeTiming();
  }
}

void BM_StoreLoad(benchmark::State& state) {
  const fs::path path = saved_file();
  for (auto _ : state) {
    auto doc = store::load_path_with(path, {});
    if (!doc) return state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc->layers.size());
  }
}

}  // namespace

BENCHMARK(BM_InterfaceSaveAs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StoreSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportDoorSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InterfaceOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  brevanto::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("Ratios of this run (interface road / store called directly):\n");
  for (const auto& [what, ours, theirs] :
       {std::tuple{"save with image previews", "BM_InterfaceSaveAs/1", "BM_StoreSave/"},
        std::tuple{"save without previews", "BM_InterfaceSaveAs/0", "BM_StoreSave/"},
        std::tuple{"save / the export door direct", "BM_InterfaceSaveAs/1", "BM_ExportDoorSave/"},
        std::tuple{"open", "BM_InterfaceOpen/", "BM_StoreLoad/"}}) {
    const double a = reporter.time(ours), b = reporter.time(theirs);
    if (a > 0.0 && b > 0.0) std::printf("%-30s %9.1f ms / %9.1f ms = %.2fx\n", what, a, b, a / b);
  }
  benchmark::Shutdown();
  return 0;
}
