// The four roads that open a file (File › Open's job, Open As, Revert and the control
// server's app.open) are one road: the same document from the same file, the same memory
// refusal (of a flat image and of a PSD), a large PSD mapped rather than read whole; and (in the release pass, on a PSD of
// more than a gigabyte made here) each peaks within one and a half times the pixels it
// opens.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "automation/workspace/workspace.hpp"
#include "base/sanitizers.hpp"
#include "base/testing/process_status.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/test_in_child.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/file/open_job.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/tests/control_rig.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

// The paths the open road maps (the hook is called once a PSD or PNG is mapped).
static std::vector<std::string> g_mapped_paths;
extern "C" void brevanto_test_psd_mapped(const char* path) { g_mapped_paths.emplace_back(path); }

namespace brevanto::interface {
namespace open_roads_test {

namespace fs = std::filesystem;
using control_test::Rig;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The document written by the exporter at `path`, in the format its name says.
::testing::AssertionResult write_exported(const Document& d, const fs::path& path) {
  auto out = io::export_(d, path.filename().string(), {});
  if (!out) return ::testing::AssertionFailure() << out.error().message();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(out->bytes.data()), static_cast<std::streamsize>(out->bytes.size()));
  return ::testing::AssertionSuccess();
}

// A side x side document of one layer of noise-like opaque pixels (which no channel codec
// shrinks), written as a PSD at `path` by the exporter; false with the export's message.
::testing::AssertionResult write_noise_psd(const fs::path& path, std::uint32_t side) {
  Document d = Document::create("noise", side, side, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("noise", kRgba8);
  Surface& px = l.content.get<Surface>();
  std::vector<float> rows;
  std::uint32_t seed = 12345;
  for (std::uint32_t y = 0; y < side; y += 256) {
    const std::uint32_t h = std::min<std::uint32_t>(256, side - y);
    rows.resize(std::size_t{side} * 4 * h);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      rows[i] = i % 4 == 3 ? 1.0f : static_cast<float>(seed >> 24) / 255.0f;
    }
    px.write_region(Rect{0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(side), static_cast<std::int32_t>(y + h)},
                    rows);
  }
  d.layers.push_back(std::move(l));
  return write_exported(d, path);
}

// A white width x height picture written by the exporter in the format of `path`.
::testing::AssertionResult write_picture(const fs::path& path, std::uint32_t width, std::uint32_t height) {
  return write_exported(Document::with_background("picture", width, height, ColorMode::Rgb, SampleType::U8, Color{}),
                        path);
}

// The read root of the rig and the files in it.
struct Files {
  testing::TempDir dir{"open-roads"};
  std::shared_ptr<const automation::workspace::AuthorizedWorkspace> workspace() const {
    return std::make_shared<const automation::workspace::AuthorizedWorkspace>(
        *automation::workspace::AuthorizedWorkspace::create(dir.path.string(), std::nullopt));
  }
};

// The two documents are the same picture: canvas, mode, depth, profile and the layers (but
// their ids) field by field.
::testing::AssertionResult same_picture(const Document& a, const Document& b) {
  if (a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "canvas sizes differ";
  if (a.mode != b.mode || a.depth != b.depth) return ::testing::AssertionFailure() << "modes or depths differ";
  if (a.icc_profile != b.icc_profile) return ::testing::AssertionFailure() << "profiles differ";
  if (a.layers.size() != b.layers.size()) return ::testing::AssertionFailure() << "layer counts differ";
  for (std::size_t i = 0; i < a.layers.size(); ++i) {
    Layer other = b.layers[i];
    other.id = a.layers[i].id;
    if (!(a.layers[i] == other)) return ::testing::AssertionFailure() << "layer " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// One road's answer: the document it opened (null when it refused) and its message.
struct Opened {
  std::shared_ptr<const Document> doc;
  std::string error;
};

// File › Open's job on the file, waited for.
Opened by_open(Rig& rig, const fs::path& path) {
  Session& s = *rig.app->session;
  auto started = start_open(s, path.filename().string(), OpenSource{OpenSource::Path{path.string()}});
  if (!started) return {nullptr, started.error().message()};
  auto ended = s.wait_job(started->pending.value());
  if (!ended) return {nullptr, ended.error().message()};
  return {s.active_state()->doc, {}};
}

Opened by_open_as(Rig& rig, const fs::path& path) {
  Session& s = *rig.app->session;
  auto r = s.dispatch("file.openAs", json::Value(json::Object{{"path", json::Value(path.string())}}), false);
  if (!r) return {nullptr, r.error().message()};
  return {s.active_state()->doc, {}};
}

// Revert of a document whose file is `path` and which has a layer more than the file.
Opened by_revert(Rig& rig, const fs::path& path) {
  Session& s = *rig.app->session;
  Document d = Document::create("edited", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("extra", kRgba8));
  s.add_document(std::move(d), path.string());
  auto r = s.dispatch("file.revert", json::Value(json::Object{}), false);
  if (!r) return {nullptr, r.error().message()};
  return {s.active_state()->doc, {}};
}

Opened by_app_open(Rig& rig, const fs::path& path) {
  const std::string reply = rig.ask("app.open", R"({"path":")" + path.filename().string() + "\"}");
  if (!reply.starts_with(R"({"ok":true)")) {
    auto v = json::parse(reply);
    const json::Value* e = v ? v->find("error") : nullptr;
    return {nullptr, e != nullptr && e->if_string() != nullptr ? *e->if_string() : reply};
  }
  return {rig.app->session->active_state()->doc, {}};
}

struct Road {
  const char* name;
  std::function<Opened(Rig&, const fs::path&)> open;
};
const std::vector<Road>& roads() {
  static const std::vector<Road> all{
      {"File > Open", by_open}, {"Open As", by_open_as}, {"Revert", by_revert}, {"app.open", by_app_open}};
  return all;
}

// A large PSD (mapped by every road), a small PNG, and the same PNG under a Memory usage
// preference its pixels pass: each road gives the document File › Open gives, maps the PSD
// (app.open through the file it opened beneath its root), and refuses the PNG alike, its
// document list unchanged.
TEST(OpenRoads, TheFourRoadsGiveTheSameDocumentAndTheSameRefusals) {
  Files f;
  const fs::path psd = f.dir.path / "large.psd";
  ASSERT_TRUE(write_noise_psd(psd, 1500));  // over 8 MiB: mapped
  const fs::path png = f.dir.path / "small.png";
  ASSERT_TRUE(write_picture(png, 40, 30));
  for (const fs::path& file : {psd, png}) {
    SCOPED_TRACE(file.filename().string());
    std::shared_ptr<const Document> first;
    for (const Road& road : roads()) {
      SCOPED_TRACE(road.name);
      Rig rig(f.workspace());
      g_mapped_paths.clear();
      const Opened got = road.open(rig, file);
      ASSERT_TRUE(got.doc) << got.error;
      if (!first) first = got.doc;
      EXPECT_TRUE(same_picture(*first, *got.doc));
      if (file == psd) {
        ASSERT_EQ(g_mapped_paths.size(), 1u) << "the PSD is mapped, not read whole";
        if (std::string(road.name) == "app.open")
          EXPECT_TRUE(g_mapped_paths[0].starts_with("/proc/self/fd/")) << g_mapped_paths[0];
        else
          EXPECT_EQ(g_mapped_paths[0], file.string());
      } else {
        EXPECT_TRUE(g_mapped_paths.empty());
      }
    }
  }
  // 600 x 400 pixels decoded beside the layer they become: more than 1 MiB.
  const fs::path wide = f.dir.path / "wide.png";
  ASSERT_TRUE(write_picture(wide, 600, 400));
  // The same picture as a PSD: its merged image and its layer, more than 1 MiB from its
  // header and layer records.
  const fs::path wide_psd = f.dir.path / "wide.psd";
  ASSERT_TRUE(write_picture(wide_psd, 600, 400));
  for (const fs::path& file : {wide, wide_psd}) {
    const std::string name = file.filename().string();
    std::uint64_t need_mib = 2;
    if (file == wide_psd) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const std::optional<std::uint64_t> need = io::open_estimate(name, bytes);
      ASSERT_TRUE(need);
      ASSERT_GE(*need, 600u * 400 * 4) << "at least the layer";
      need_mib = (*need + 1048575) / 1048576;
    }
    for (const Road& road : roads()) {
      SCOPED_TRACE(name + " " + road.name);
      Rig rig(f.workspace());
      rig.app->session->prefs->performance.memory_usage_mb = 1;
      const bool revert = std::string(road.name) == "Revert";
      const std::size_t before = rig.app->session->docs.size() + (revert ? 1 : 0);
      const Opened got = road.open(rig, file);
      EXPECT_FALSE(got.doc);
      // Open As names the file by the path it was given, the others by its name.
      EXPECT_TRUE(got.error.ends_with(name + ": opening it needs about " + std::to_string(need_mib) +
                                      " MiB, more than the memory limit of 1 MiB (Preferences › Performance › "
                                      "Memory usage (MB))"))
          << got.error;
      EXPECT_EQ(rig.app->session->docs.size(), before);
      if (revert) EXPECT_EQ(rig.app->session->active_state()->doc->layers.size(), 1u) << "the document is as it was";
    }
  }
}

using testing::status_bytes;

// Open As, Revert and app.open of a PSD of more than a gigabyte (a 13312 x 13312 layer of
// 8-bit RGBA noise, 676 MiB of pixels, and its composite), each in a fresh process: the
// process's peak resident set grows by at most one and a half times the pixel bytes of the
// document, where reading the file whole beside them would take about three times.
// Release pass only: making the file takes some 2 GiB, and the sanitizer's allocator and
// shadow memory would make the figure its own.
TEST(OpenRoads, ALargePsdOpensWithinOneAndAHalfTimesItsPixels) {
  if (address_sanitizer_linked() || testing::test_scale() < 1.0)
    GTEST_SKIP() << "the release pass measures the memory of a large open";
  constexpr std::uint32_t kSide = 13312;
  const double pixel_bytes = static_cast<double>(kSide) * kSide * 4.0;
  if (const char* road_name = std::getenv("BREVANTO_OPEN_ROADS_ROAD")) {
    const char* dir = std::getenv("BREVANTO_OPEN_ROADS_DIR");
    ASSERT_NE(dir, nullptr);
    const auto ws = std::make_shared<const automation::workspace::AuthorizedWorkspace>(
        *automation::workspace::AuthorizedWorkspace::create(std::string(dir), std::nullopt));
    Rig rig(ws);
    for (const Road& road : roads()) {
      if (std::string(road.name) != road_name) continue;
      ::malloc_trim(0);
      ASSERT_TRUE(testing::reset_peak_resident());
      const std::uint64_t before = status_bytes("VmRSS:");
      const Opened got = road.open(rig, fs::path(dir) / "large.psd");
      const std::uint64_t peak = status_bytes("VmHWM:");
      ASSERT_TRUE(got.doc) << got.error;
      EXPECT_EQ(got.doc->width, kSide);
      const double ratio = static_cast<double>(peak - before) / pixel_bytes;
      std::printf("%s: the peak resident set grew by %.2f times the pixel bytes\n", road.name, ratio);
      EXPECT_LE(ratio, 1.5);
      return;
    }
    FAIL() << "no road " << road_name;
  }
  Files f;
  const fs::path psd = f.dir.path / "large.psd";
  ASSERT_TRUE(write_noise_psd(psd, kSide));
  ASSERT_GE(fs::file_size(psd), 1'000'000'000u);
  ::malloc_trim(0);
  for (const char* road : {"Open As", "Revert", "app.open"}) {
    SCOPED_TRACE(road);
    const auto child = testing::test_in_child(
        testing::current_test_name(),
        {std::string("BREVANTO_OPEN_ROADS_ROAD=") + road, "BREVANTO_OPEN_ROADS_DIR=" + f.dir.path.string()});
    ASSERT_TRUE(child);
    const testing::ToolRun ran = testing::run_tool(child->argv, {.errors = testing::ToolErrors::WithOutput, .env = child->env});
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_NE(ran.out.find("[  PASSED  ] 1 test."), std::string::npos) << ran.out;
    const std::size_t figure = ran.out.find(std::string(road) + ": the peak resident set grew by");
    ASSERT_NE(figure, std::string::npos) << ran.out;
    std::printf("%s\n", ran.out.substr(figure, ran.out.find('\n', figure) - figure).c_str());
  }
}

}  // namespace open_roads_test
}  // namespace brevanto::interface
