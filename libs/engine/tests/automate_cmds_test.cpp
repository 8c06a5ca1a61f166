// Conditional Mode Change, Load Files into Stack and the flatten scripts through dispatch:
// the mode table, the stack's size, order and names, and flattened documents that render
// as the originals did (within one level).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace automate_cmds_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

constexpr const char* kConvert = "/usr/bin/convert";

std::size_t with_mode(Session& s, ColorMode mode) {
  return s.add_document(Document::create("d", 4, 4, mode, SampleType::U8));
}

TEST(ConditionalModeChange, Table) {
  struct Row {
    ColorMode mode;
    std::string params;
    std::string result;  // or the error
    ColorMode after;
  };
  const std::string bad = "invalid parameters for `file.automate.conditionalModeChange`: ";
  const std::vector<Row> rows{
      {ColorMode::Grayscale, R"({"from":["Gray","CMYK"],"to":"rgb"})", R"({"changed":true,"mode":"rgb"})", ColorMode::Rgb},
      {ColorMode::Rgb, R"({"from":["Gray","CMYK"],"to":"rgb"})", R"({"changed":false,"mode":"rgb"})", ColorMode::Rgb},
      {ColorMode::Grayscale, R"({"from":"gray","to":"lab"})", R"({"changed":false,"mode":"lab"})", ColorMode::Grayscale},
      {ColorMode::Grayscale, R"({"from":"GRAYSCALE","to":"lab"})", R"({"changed":true,"mode":"lab"})", ColorMode::Lab},
      {ColorMode::Rgb, R"({"from":[],"to":"lab"})", R"({"changed":false,"mode":"lab"})", ColorMode::Rgb},
      {ColorMode::Rgb, R"({"to":"Gray"})", R"({"changed":true,"mode":"grayscale"})", ColorMode::Grayscale},
      {ColorMode::Rgb, R"({"from":5,"to":"CMYK"})", R"({"changed":true,"mode":"cmyk"})", ColorMode::Cmyk},
      {ColorMode::Rgb, R"({"to":"Grey"})", bad + R"(unsupported target mode "grey" (rgb, grayscale, cmyk, lab))", ColorMode::Rgb},
      {ColorMode::Rgb, R"({"to":""})", bad + R"(missing "to")", ColorMode::Rgb},
      {ColorMode::Rgb, "{}", bad + R"(missing "to")", ColorMode::Rgb},
  };
  for (const Row& row : rows) {
    Session s;
    with_mode(s, row.mode);
    auto r = run(s, "file.automate.conditionalModeChange", parsed(row.params));
    EXPECT_EQ(r ? json::write_compact(*r) : r.error(), row.result) << row.params;
    EXPECT_EQ(s.active_state()->doc->mode, row.after) << row.params;
  }
}

TEST(LoadFilesIntoStack, OneLayerPerFileFirstAtTheBottom) {
  if (!fs::exists(kConvert)) GTEST_SKIP() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-stack");
  const fs::path a = dir.path / "wide.png";
  const fs::path b = dir.path / "tall.png";
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "100x50", "xc:red", a.string()}).status, 0);
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "40x80", "xc:gray50", "-colorspace", "Gray", b.string()}).status, 0);
  Session s;
  auto r = run(s, "file.scripts.loadFilesIntoStack",
               parsed(R"({"paths":[)" + json::write_compact(json::Value(a.string())) + "," +
                      json::write_compact(json::Value(b.string())) + "]}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"document":0,"layers":2})");
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.name, "wide");
  EXPECT_EQ(d.width, 100u);
  EXPECT_EQ(d.height, 80u);
  EXPECT_EQ(d.mode, ColorMode::Rgb);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "wide.png");
  EXPECT_EQ(d.layers[1].name, "tall.png");
  EXPECT_EQ(d.layers[1].surface()->content_bounds(), (Rect{0, 0, 40, 80}));
  EXPECT_FALSE(s.active_state()->path);

  std::ofstream(dir.path / "bad.png") << "not a png";
  Session t;
  auto failed = run(t, "file.scripts.loadFilesIntoStack",
                    parsed(R"({"paths":[)" + json::write_compact(json::Value(a.string())) + "," +
                           json::write_compact(json::Value((dir.path / "bad.png").string())) + "]}"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("bad.png: ")) << failed.error();
  EXPECT_TRUE(t.docs.empty());
  for (const char* params : {"{}", R"({"paths":5})"}) {
    auto e = run(t, "file.scripts.loadFilesIntoStack", parsed(params));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), "invalid parameters for `file.scripts.loadFilesIntoStack`: missing \"paths\"");
  }
  auto empty = run(t, "file.scripts.loadFilesIntoStack", parsed(R"({"input":[]})"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid parameters for `file.scripts.loadFilesIntoStack`: no files to load");
}

// The largest difference between two documents' composites over the canvas, in 8-bit levels.
float max_level_difference(const Document& a, const Document& b) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(a.width), static_cast<std::int32_t>(a.height)};
  auto ra = render_tiled(std::make_shared<const Document>(a), canvas, 256);
  auto rb = render_tiled(std::make_shared<const Document>(b), canvas, 256);
  if (!ra || !rb) return 1e9f;
  float worst = 0;
  for (std::size_t i = 0; i < ra->pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(ra->pixels[i][c] - rb->pixels[i][c]) * 255.0f);
  return worst;
}

TEST(FlattenScripts, LayerEffectsBecomePixelsThatRenderTheSame) {
  Session s;
  Document d = Document::create("fx", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("back", {0, 0, 40, 30}, {1, 1, 1, 1}));
  Layer shadowed = layer_builders::pixels("shadowed", {30, 5, 45, 20}, {0, 0.5f, 1, 1});
  shadowed.effects->items.push_back(layer_builders::drop_shadow(6, 3));
  shadowed.opacity = 0.8f;
  shadowed.fill_opacity = 0.6f;
  d.layers.push_back(shadowed);
  Layer hidden_fx = layer_builders::pixels("hidden fx", {2, 2, 8, 8}, {1, 0, 0, 1});
  hidden_fx.effects->items.push_back(layer_builders::drop_shadow(3, 1));
  hidden_fx.effects->enabled = false;
  d.layers.push_back(hidden_fx);
  const Document before = d;
  s.add_document(std::move(d));
  auto r = run(s, "file.scripts.flattenAllLayerEffects");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"flattened":1})");
  const Document& after = *s.active_state()->doc;
  EXPECT_TRUE(after.layers[1].effects->items.empty());
  EXPECT_EQ(after.layers[1].fill_opacity, 1.0f);
  EXPECT_EQ(after.layers[1].opacity, 0.8f);
  EXPECT_FALSE(after.layers[2].effects->items.empty());  // hidden effects: left alone
  EXPECT_LE(max_level_difference(before, after), 1.0f);
  // The shadow reaches beyond the canvas in the flattened pixels.
  EXPECT_GT(after.layers[1].surface()->content_bounds().x1, 40);
  EXPECT_EQ(s.active_state()->history.current_label, "Flatten All Layer Effects");
}

TEST(FlattenScripts, MasksAreAppliedToPixelLayersOnly) {
  Session s;
  Document d = Document::create("m", 20, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("back", {0, 0, 20, 20}, {0, 0, 0, 1}));
  Layer masked = layer_builders::pixels("masked", {0, 0, 20, 20}, {1, 1, 0, 1});
  LayerMask mask;
  mask.surface.fill_rect({0, 0, 10, 20}, std::vector<float>{1.0f});
  masked.mask = mask;
  d.layers.push_back(masked);
  Layer disabled = layer_builders::pixels("disabled", {5, 5, 8, 8}, {0, 1, 0, 1});
  LayerMask off = mask;
  off.enabled = false;
  disabled.mask = off;
  d.layers.push_back(disabled);
  Layer adjust = layer_builders::invert_layer();
  adjust.mask = mask;
  adjust.opacity = 0.5f;
  d.layers.push_back(adjust);
  const Document before = d;
  s.add_document(std::move(d));
  auto r = run(s, "file.scripts.flattenAllMasks");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"flattened":1,"skipped":1})");
  const Document& after = *s.active_state()->doc;
  EXPECT_FALSE(after.layers[1].mask);
  EXPECT_EQ(after.layers[1].surface()->content_bounds(), (Rect{0, 0, 10, 20}));
  EXPECT_TRUE(after.layers[2].mask);  // a disabled mask alone: unchanged
  EXPECT_TRUE(after.layers[3].mask);  // not a pixel layer: skipped
  EXPECT_LE(max_level_difference(before, after), 1.0f);
}

}  // namespace automate_cmds_test
}  // namespace brevanto
