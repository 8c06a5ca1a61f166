// The program as a user meets it (see program_session.hpp). The Lasso's freehand drag with
// real X events, in a window that has the keyboard focus and in one that lacks it.
#include "format/store/reader.hpp"
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session_runs.hpp"

namespace brevanto {
namespace program_session_test {
namespace program_session_lasso {

// The selection of the document saved at `path` as the native store holds it, as 8-bit
// samples over the document; empty without one.
std::vector<std::uint8_t> saved_selection(const fs::path& path, int W, int H) {
  auto doc = load_path_with(path, LoadLimits{});
  EXPECT_TRUE(doc.has_value()) << (doc ? std::string() : doc.error().message());
  if (!doc || !doc->selection) return {};
  return doc->selection->to_interleaved(Rect{0, 0, W, H});
}

}  // namespace program_session_lasso

// A freehand Lasso drag selects what "select.lasso" over the dragged points selects (the
// selection bytes of the saved document against the engine's own run of the command with
// the drag's points), first in the focused window and then after File › Open's dialog was
// cancelled with no window manager running, which leaves the window without the keyboard
// focus: the drag still completes.
TEST_F(ProgramSession, ALassoDragSelectsTheDraggedOutlineAlsoWhenTheWindowLacksTheFocus) {
  using namespace program_session_lasso;
  testing::TempDir home;
  constexpr int W = 200, H = 120;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, home.path, port, "info,brevanto_ui::commands=debug");
  UserSession& p = c.user();
  ASSERT_TRUE(c.listening()) << c.start_report();
  const fs::path png = c.in() / "plain.png";
  auto imported = import_made(png, W, H, {"gradient:#204080-#c0a060", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Session engine;
  open_in(engine, imported->document);
  const std::vector<int> want = rendered(engine, W, H);
  OpenedByRequest shown;
  ASSERT_NO_FATAL_FAILURE(open_by_request(c, *x_, "plain.png", W, H, want, shown));
  const std::optional<::Window>& w = shown.w;
  const std::string& id = shown.id;
  const std::optional<FoundPicture>& found = shown.found;
  FrameWatch frames(p.display(), *w);
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  // The Lasso, chosen by its key with the pointer over the canvas.
  move_to(100, 60);
  p.key({"l"});
  frames.settle();

  // Drags the outline through `points` (document pixels at 100 %) and compares the saved
  // selection with the engine's run of "select.lasso" over the same points, with the
  // options the tool sent.
  int saves = 0;
  const auto lasso_matches = [&](const std::vector<std::pair<int, int>>& points) {
    const std::size_t from = p.log().size();
    move_to(points.front());
    p.press({"1"});
    frames.settle();
    for (std::size_t i = 1; i < points.size(); ++i) move_to(points[i]);
    p.release({"1"});
    ASSERT_TRUE(p.wait_log({"tool runs select.lasso "}, 20, from)) << "the drag sent no lasso\n" << p.log().substr(from);
    const std::optional<json::Value> sent = last_logged_run(p.log(), "tool runs ", "select.lasso", from);
    ASSERT_TRUE(sent.has_value()) << p.log().substr(from);
    ASSERT_TRUE(p.wait_log({"command select.lasso ran"}, 20, from)) << p.log().substr(from);
    json::Array dragged;
    for (const auto& [x, y] : points) dragged.push_back(json::Array{json::Value(double(x)), json::Value(double(y))});
    json::Object params = *sent->if_object();
    ASSERT_EQ(json::write_compact(params.at("points")), json::write_compact(json::Value(dragged)))
        << "the tool sent other points than the drag's";
    params["points"] = json::Value(std::move(dragged));
    auto ran = engine.execute("select.lasso", json::Value(std::move(params)));
    ASSERT_TRUE(ran) << ran.error().message();
    ASSERT_TRUE(engine.docs[0].doc->selection.has_value());
    const std::string name = "lasso" + std::to_string(++saves) + ".qvelt";
    const std::vector<json::Value> saved =
        c.ask({R"({"method":"app.save","params":{"path":")" + name + R"(","wait":true}})"});
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(error_of(saved[0]), "") << json::write_compact(saved[0]);
    const std::vector<std::uint8_t> got = saved_selection(c.out() / name, W, H);
    const std::vector<std::uint8_t> expected = engine.docs[0].doc->selection->to_interleaved(Rect{0, 0, W, H});
    ASSERT_FALSE(got.empty()) << "the saved document has no selection";
    EXPECT_TRUE(got == expected) << "the program's selection differs from the engine's";
  };
  ASSERT_NO_FATAL_FAILURE(lasso_matches({{30, 20}, {150, 25}, {170, 90}, {90, 105}, {40, 80}}));

  // File › Open…, cancelled in the desktop's dialog: with no window manager the window does
  // not get the keyboard focus back.
  std::size_t from = p.log().size();
  p.key({"ctrl+o"});
  const std::optional<::Window> dialog = p.visible_window({"--name", "^Open$"}, 60);
  ASSERT_TRUE(dialog.has_value()) << "no file dialog\n" << p.log().substr(from);
  const std::string dialog_id = std::to_string(*dialog);
  const auto dialog_gone = [&] {
    const auto search = p.xdotool({"search", "--onlyvisible", "--name", "^Open$"});
    return search.status != 0 || search.out.find(dialog_id) == std::string::npos;
  };
  p.focus({"--sync", dialog_id});
  p.key({"--window", dialog_id, "Escape"});
  ASSERT_TRUE(p.poll_until(dialog_gone, 30)) << "the dialog stays open";
  ASSERT_TRUE(p.wait_log({"file dialog answer "}, 20, from)) << p.log().substr(from);
  const testing::ToolRun focused = p.xdotool({"getwindowfocus"});
  ASSERT_NE(focused.out.substr(0, focused.out.find('\n')), id) << "the window has the keyboard focus back";
  ASSERT_NO_FATAL_FAILURE(lasso_matches({{20, 100}, {60, 15}, {185, 30}, {120, 70}, {175, 110}}));
  EXPECT_TRUE(p.close_declining(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
