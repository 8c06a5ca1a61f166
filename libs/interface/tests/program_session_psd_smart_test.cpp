// A PSD holding a smart object (an embedded PSD placed scaled and moved, with a Gaussian Blur
// smart filter) named on the command line opens with a live smart-object layer and shows on
// the canvas as the compositor renders the document the import makes of it; Ctrl+S writes it
// back as a placed layer that reopens as the same smart object with the same canvas.
#include "base/testing/outside_tool.hpp"
#include "interface/tests/program_session.hpp"

#include "doc/content/smart_object.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "io/export.hpp"
#include "io/psd/descriptors/smart_map.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, OpensAPsdSmartObjectLiveAndSavesItBack) {
  namespace fx = psd_fixture;
  constexpr int W = 120, H = 90;
  // The contents: a small flat PSD of a gradient.
  fx::File inner;
  inner.width = 30, inner.height = 20;
  inner.layer_section = false;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) inner.merged.push_back(static_cast<std::uint8_t>(c == 0 ? x * 8 : c == 1 ? y * 12 : 128));
  Document doc = Document::create("smart", W, H, ColorMode::Rgb, SampleType::U8);
  // A background whose rows differ pixel by pixel, so that the canvas is found on the screen.
  Surface base(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> v;
  std::uint32_t state = 7;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c) v.push_back(c == 3 ? 1.0f : float((state = state * 1664525u + 1013904223u) >> 24) / 255.0f);
  base.write_region(Rect{0, 0, W, H}, v);
  doc.layers.push_back(Layer::create("Background", LayerContent(std::move(base))));
  SmartObject smart;
  smart.contents_id = SmartContentsId{take_next_id()};
  smart.source = SmartSource(SmartEmbedded{"inner.psd", make_shared_bytes(fx::write(inner))});
  smart.transform = Affine{{2, 0, 0, 2, 20, 15}};
  smart.smart_filters.push_back(SmartFilter{"filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(2.0)}}),
                                            BlendMode::Normal, 1.0f, true});
  doc.layers.push_back(Layer::create("Placed", LayerContent(std::move(smart))));
  ASSERT_TRUE(smart_cmds::refresh(doc, doc.layers.back().id).value_or(false));
  const auto written = io::export_(doc, "smart.psd", {});
  ASSERT_TRUE(written.has_value());
  for (const std::string& w : written->warnings) ADD_FAILURE() << w;

  testing::TempDir home;
  const fs::path psd = home.path / "smart.psd";
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 2u);
  const SmartObject* opened = imported->document.layers[1].content.get_if<LayerContent::Smart>();
  ASSERT_NE(opened, nullptr) << "the placed layer did not open as a smart object";
  ASSERT_EQ(opened->smart_filters.size(), 1u);
  EXPECT_EQ(opened->smart_filters[0].command, "filter.blur.gaussianBlur");
  for (const std::string& w : imported->warnings) ADD_FAILURE() << w;
  auto shown = std::make_shared<const Document>(imported->document);
  const auto render = render_tiled(shown, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);

  UserSession p(*x_, home.path, {"smart.psd"}, {}, {}, "info,brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1);
  // Saved in place (a changed document: the placement is written back as it was read).
  const std::size_t before_save = p.log().size();
  p.key({"ctrl+s"});
  // The save ends with the status line saying so.
  EXPECT_TRUE(p.wait_log({"brevanto_ui::status: Saved "}, 30, before_save)) << p.log().substr(before_save);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  auto reopened = import_file(psd);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  ASSERT_EQ(reopened->document.layers.size(), 2u);
  const SmartObject* again = reopened->document.layers[1].content.get_if<LayerContent::Smart>();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->transform, opened->transform);
  EXPECT_EQ(again->smart_filters, opened->smart_filters);
  const auto placed_before = io::smart_map::parse_sold(*opened->psd_raw);
  const auto placed_after = io::smart_map::parse_sold(*again->psd_raw);
  ASSERT_TRUE(placed_before && placed_after);
  EXPECT_EQ(placed_after->source_id, placed_before->source_id);
  const auto again_render = render_tiled(std::make_shared<const Document>(std::move(reopened->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(again_render.has_value());
  EXPECT_EQ(rgb_of(again_render->to_rgba8().bytes), want);
}

}  // namespace program_session_test
}  // namespace brevanto

namespace brevanto {
namespace program_session_test {

// ag-psd's file of a rotated, arc-warped smart object (an embedded PNG) with a Gaussian Blur
// smart filter and a filter mask opens with a smart-object layer, its canvas as the compositor
// renders the opened document; saved with Ctrl+S, ag-psd reads the same placement, filter and
// linked file, and the file reopens with the same canvas.
TEST_F(ProgramSession, OpensAgPsdsSmartObjectAndSavesThePlacementBack) {
  if (std::string_view(BREVANTO_NODE).empty() || !fs::exists(fs::path(BREVANTO_NODE_MODULES) / "ag-psd" / "package.json"))
    BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  constexpr int W = 60, H = 40;
  testing::TempDir home;
  Document dot = Document::create("dot", 16, 8, ColorMode::Rgb, SampleType::U8);
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  s.write_region(Rect{0, 0, 16, 8}, std::vector<float>(16 * 8 * 4, 0.5f));
  dot.layers.push_back(Layer::create("px", LayerContent(std::move(s))));
  const auto png = io::export_(dot, "dot.png", {});
  ASSERT_TRUE(png.has_value());
  std::ofstream(home.path / "dot.png", std::ios::binary).write(reinterpret_cast<const char*>(png->bytes.data()), std::streamsize(png->bytes.size()));
  const fs::path psd = home.path / "theirs.psd";
  const auto made = testing::run_tool({BREVANTO_NODE, BREVANTO_PSD_SMART_ORACLE, BREVANTO_NODE_MODULES, "fixture", psd.string(),
                                       (home.path / "dot.png").string()});
  ASSERT_EQ(made.status, 0) << made.out;
  const auto theirs = [&](const fs::path& file) {
    return testing::run_tool({BREVANTO_NODE, BREVANTO_PSD_SMART_ORACLE, BREVANTO_NODE_MODULES, "layers", file.string()});
  };
  const auto before = theirs(psd);
  ASSERT_EQ(before.status, 0) << before.out;
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 2u);
  const SmartObject* smart = imported->document.layers[1].content.get_if<LayerContent::Smart>();
  ASSERT_NE(smart, nullptr);
  ASSERT_TRUE(smart->warp.has_value());
  ASSERT_TRUE(smart->filter_mask.has_value());
  ASSERT_EQ(smart->smart_filters.size(), 1u);
  const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);

  UserSession p(*x_, home.path, {"theirs.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1);
  const auto original = testing::read_file_bytes<std::vector<std::uint8_t>>(psd);
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes<std::vector<std::uint8_t>>(psd) != original; }, 10)) << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  const auto after = theirs(psd);
  ASSERT_EQ(after.status, 0) << after.out;
  EXPECT_EQ(after.out, before.out);
  auto reopened = import_file(psd);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  ASSERT_NE(reopened->document.layers[1].content.get_if<LayerContent::Smart>(), nullptr);
  const auto again = render_tiled(std::make_shared<const Document>(std::move(reopened->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(rgb_of(again->to_rgba8().bytes), want);
}

}  // namespace program_session_test
}  // namespace brevanto
