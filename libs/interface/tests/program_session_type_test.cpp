// The program as a user meets it (see program_session.hpp). Typing on the canvas: the type
// tools' options bar and its font family picker.
#include <cstdio>
#include <string>

#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// With a type layer active and the Type tool chosen with T, the options bar's family
// picker opens with a click; typing into its search field and Down choose the one family
// it finds, and Return closes the list. The canvas then changes, and equals the
// compositor's render of the engine's own "type.setStyle" of that family on the opened
// document.
TEST_F(ProgramSession, ChoosingAFamilyInTheTypeOptionsBarRestylesTheTypeLayer) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  TextLayer t;
  t.text = "Hello";
  text::CharStyle style;
  style.font_family = "Inter";
  style.size_pt = 48;
  t.runs = {{t.text.size(), style}};
  t.sync_summary();
  t.transform = Affine::translate(20, 110);
  type_cmds::refresh(doc, t);
  doc.layers.push_back(Layer::create("Hello", LayerContent(std::move(t))));
  const LayerId text_id = doc.layers.back().id;
  const auto written = io::export_(doc, "type.qvelt", {});
  ASSERT_TRUE(written.has_value());
  Session engine;
  open_in(engine, doc);
  const std::vector<int> want = rendered(engine, W, H);
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  const std::string family = "DejaVu Sans Mono";  // fonts-dejavu-core
  Session restyled;
  open_in(restyled, doc);
  const auto set = restyled.execute(
      "type.setStyle", json::Value(json::Object{{"font", json::Value(family)},
                                                {"layers", json::Value(json::Array{json::Value(text_id.value)})}}));
  ASSERT_TRUE(set.has_value()) << set.error().message();
  const std::vector<int> want_restyled = rendered(restyled, W, H);
  ASSERT_NE(want_restyled, want) << "the family draws the text as Inter does";

  testing::TempDir home;
  std::ofstream(home.path / "type.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  UserSession p(*x_, home.path, {"type.qvelt"}, {}, {}, "info,brevanto_ui::type_options_bar=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(*x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  const std::string id = std::to_string(*w);
  FrameWatch frames(p.display(), *w);
  auto pause = [&](int ms = 250) { frames.settle(ms / 1000.0); };
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)}).status, 0);
  pause();
  const std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "t"}).status, 0);
  const std::string shown = "type options bar: family \"Inter\" at ";
  ASSERT_TRUE(p.wait_log({shown}, 30, from)) << p.log().substr(from);
  int x = 0, y = 0, bw = 0, bh = 0;
  {
    const std::string log = p.log();
    const std::size_t at = log.find(shown, from) + shown.size();
    ASSERT_EQ(std::sscanf(log.c_str() + at, "%d,%d %dx%d", &x, &y, &bw, &bh), 4) << log.substr(at, 40);
  }
  // Open the list, search, step onto the one row found, close.
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(x + bw / 2), std::to_string(y + bh / 2)}).status, 0);
  pause(200);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  pause(400);
  EXPECT_EQ(p.xdotool({"type", "--delay", "40", family}).status, 0);
  pause(300);
  EXPECT_EQ(p.xdotool({"key", "Down"}).status, 0);
  ASSERT_TRUE(p.wait_log({"type options bar: family \"" + family + "\""}, 30, from)) << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"key", "Return"}).status, 0);
  pause(300);
  EXPECT_EQ(p.xdotool({"mousemove", std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)}).status, 0);
  EXPECT_LE(worst_on_screen(*x_, home.path, *found, W, H, want_restyled), 1)
      << "the canvas is not the engine's restyled layer\n" << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
