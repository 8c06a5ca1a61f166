// The program as a user meets it (see program_session.hpp). Tab and Shift+Tab between the
// fields of the command forms: what is typed after a Tab goes to the next field.
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session_runs.hpp"

namespace brevanto {
namespace program_session_test {
namespace program_session_form_tab {

using program_session_dialogs::logged_stack;

// The member at the dotted `path` of `v` ("master.inBlack"), or none.
const json::Value* member_at(const json::Value& v, std::string_view path) {
  const json::Value* at = &v;
  while (at != nullptr && !path.empty()) {
    const std::size_t dot = path.find('.');
    at = at->find(std::string(path.substr(0, dot)));
    path = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  }
  return at;
}

// The Curves plot's place in the window, from the editor's last logged line.
std::optional<std::array<float, 4>> curves_plot(const std::string& log) {
  const std::size_t at = log.rfind("curves plot ");
  if (at == std::string::npos) return std::nullopt;
  std::array<float, 4> r{};
  if (std::sscanf(log.c_str() + at, "curves plot %f,%f %fx%f", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

// One form: how it opens (a shortcut, or the command palette's query), its title, what is
// done in it (a word in brackets is a key, "<Tab>", "<shift+Tab>", or "<click the curve>",
// a click on the Curves plot's diagonal at level 64; anything else is typed), the line that
// logs the command its OK runs and the parameters that command must get.
struct FormCase {
  const char* shortcut;
  const char* query;
  const char* title;
  std::vector<std::string> typed;
  const char* road;
  const char* command;
  std::vector<std::pair<const char*, json::Value>> wanted;
};

// The passes the program logged after log offset `from` ("brevanto::redraw=debug").
std::size_t passes_after(const std::string& log, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t at = log.find("brevanto::redraw: pass ", from); at != std::string::npos;
       at = log.find("brevanto::redraw: pass ", at + 1))
    ++n;
  return n;
}

}  // namespace program_session_form_tab

// Values typed with Tab and Shift+Tab between them into Levels, Curves, Hue/Saturation,
// Image Size and Gaussian Blur reach the fields they were typed for: the command each form's
// OK runs gets them. In a form of one field, Tab comes back to that field with its whole
// text selected, so what is typed next replaces it.
TEST_F(ProgramSession, TabMovesBetweenTheFieldsOfEveryForm) {
  using namespace program_session_form_tab;
  using namespace program_filter_e2e;
  const std::vector<FormCase> cases = {
      {"ctrl+l", nullptr, "Levels", {"40", "<Tab>", "<Tab>", "220"}, "dialog runs ", "image.adjustments.levels",
       {{"inBlack", 40.0}, {"gamma", 1.0}, {"inWhite", 220.0}}},
      {"ctrl+m", nullptr, "Curves", {"<click the curve>", "<Tab>", "80", "<Tab>", "150"}, "dialog runs ",
       "image.adjustments.curves",
       {{"points", json::Array{json::Value(json::Array{0.0, 0.0}), json::Value(json::Array{80.0, 150.0}),
                               json::Value(json::Array{255.0, 255.0})}}}},
      {"ctrl+u", nullptr, "Hue/Saturation", {"30", "<Tab>", "<Tab>", "20", "<shift+Tab>", "45"}, "dialog runs ",
       "image.adjustments.hueSaturation", {{"hue", 30.0}, {"saturation", 45.0}, {"lightness", 20.0}}},
      {"ctrl+alt+i", nullptr, "Image Size", {"50", "<Tab>", "<Tab>", "150"}, "sizing runs ", "image.imageSize",
       {{"width", 50.0}, {"height", 31.0}, {"resolution", 150.0}}},
      {nullptr, "Gaussian Blur", "Gaussian Blur", {"3", "<Tab>", "9"}, "dialog runs ", "filter.blur.gaussianBlur",
       {{"radius", 9.0}}},
  };
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100,
                                       noise("5"), "noise.png",
                                       "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::menus=debug,"
                                       "brevanto_ui::adjust_editors=debug,brevanto_ui::sizing=debug"));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w] = parts_of(o);
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.title);
    std::size_t from = p.log().size();
    if (c.shortcut != nullptr) {
      p.key({"--window", id, c.shortcut});
    } else {
      p.key({"--window", id, "ctrl+f"});
      ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"}, 15, from)) << p.log().substr(from);
      ASSERT_TRUE(type_in_palette(p, id, from, c.query));
      p.key({"--window", id, "Return"});
    }
    ASSERT_TRUE(p.wait_until([&] {
      const auto s = logged_stack(p.log(), from);
      return s && s->size() == 1 && (*s)[0].title == c.title;
    }, 20)) << p.log().substr(from);
    for (const std::string& t : c.typed) {
      if (t == "<click the curve>") {
        // The plot's place once the dialog has settled where it is shown.
        ASSERT_TRUE(p.wait_log({"dialogs settled: ["}, 15, from)) << p.log().substr(from);
        const std::optional<std::array<float, 4>> plot = curves_plot(p.log());
        ASSERT_TRUE(plot.has_value()) << p.log().substr(from);
        const int px = int(std::lround((*plot)[0] + 64.0 / 255.0 * (*plot)[2]));
        const int py = int(std::lround((*plot)[1] + (*plot)[3] - 64.0 / 255.0 * (*plot)[3]));
        p.move_to({"--window", id, std::to_string(px), std::to_string(py)});
        frames.settle(0.2);
        const std::size_t clicked = p.log().size();
        p.click({"--window", id, "1"});
        // The click adds a point there and selects it: the plot's line shows three points.
        ASSERT_TRUE(p.wait_until([&] {
          const std::size_t line = p.log().rfind("curves plot ");
          return line != std::string::npos && line >= clicked &&
                 std::count(p.log().begin() + std::ptrdiff_t(line), p.log().begin() + std::ptrdiff_t(p.log().find('\n', line)), '[') == 4;
        }, 15)) << "the click added no point\n" << p.log().substr(from);
      } else if (t.starts_with("<"))
        p.key({"--window", id, t.substr(1, t.size() - 2)});
      else
        p.type_text({"--delay", "40", "--window", id, t});
      frames.settle(0.3);
    }
    from = p.log().size();
    p.key({"--window", id, "Return"});
    ASSERT_TRUE(p.wait_log({c.road + std::string(c.command) + " "}, 20, from)) << p.log().substr(from);
    const std::optional<json::Value> sent = last_logged_run(p.log(), c.road, c.command, from);
    ASSERT_TRUE(sent.has_value()) << p.log().substr(from);
    for (const auto& [path, value] : c.wanted) {
      const json::Value* got = member_at(*sent, path);
      ASSERT_NE(got, nullptr) << path << " in " << json::write_compact(*sent);
      EXPECT_EQ(json::write_compact(*got), json::write_compact(value)) << path << " in " << json::write_compact(*sent);
    }
    ASSERT_TRUE(p.wait_until([&] {
      const auto s = logged_stack(p.log(), from);
      return s && s->empty();
    }, 20)) << "the form closed\n" << p.log().substr(from);
    p.key({"--window", id, "ctrl+z"});
    frames.settle();
  }
  EXPECT_TRUE(p.close_declining(*w));
}

// "ui.dialog.set" on the field a form focuses when it opens (Gaussian Blur's Radius, its
// editor open with the old text): the value set stands through the frames after it, and the
// form's OK runs the command with it.
TEST_F(ProgramSession, ADialogSetOnTheFocusedFieldIsWhatTheFormConfirms) {
  using namespace program_session_form_tab;
  testing::TempDir home;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, home.path, port, "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto::redraw=debug");
  UserSession& p = c.user();
  ASSERT_TRUE(c.listening()) << c.start_report();
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "80x60", "xc:", "-seed", "9", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + (c.in() / "noise.png").string()}).status, 0);
  // The window has the keyboard, as a user's window has it.
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.start_report();
  p.focus({"--sync", std::to_string(*w)});
  std::size_t from = p.log().size();
  const std::vector<json::Value> opened = c.ask({
      R"({"method":"app.open","params":{"path":"noise.png"}})",
      R"({"method":"ui.dialog.open","params":{"kind":"command","command":"filter.blur.gaussianBlur"}})",
  });
  ASSERT_EQ(opened.size(), 2u);
  for (const json::Value& r : opened) ASSERT_EQ(error_of(r), "") << json::write_compact(r);
  const json::Value* dialog = member_at(opened[1], "result.dialog");
  ASSERT_TRUE(dialog != nullptr && dialog->if_number() != nullptr) << json::write_compact(opened[1]);
  const std::string id = std::to_string(*dialog->if_number()->as_u64());
  // The form shown where it settles, its Radius field taking the keyboard in its first frames.
  ASSERT_TRUE(p.wait_log({"dialogs settled: [" + id + " "}, 20, from)) << p.log().substr(from);
  from = p.log().size();
  ASSERT_TRUE(p.wait_until([&] { return passes_after(p.log(), from) >= 2; }, 15)) << p.log().substr(from);
  from = p.log().size();
  const std::vector<json::Value> set =
      c.ask({R"({"method":"ui.dialog.set","params":{"dialog":)" + id + R"(,"field":"radius","value":5.0}})"});
  ASSERT_EQ(set.size(), 1u);
  ASSERT_EQ(error_of(set[0]), "") << json::write_compact(set[0]);
  // The frames after it, in which a field's own editor would write its text back.
  ASSERT_TRUE(p.wait_until([&] { return passes_after(p.log(), from) >= 3; }, 15)) << p.log().substr(from);
  from = p.log().size();
  const std::vector<json::Value> confirmed =
      c.ask({R"({"method":"ui.dialog.confirm","params":{"dialog":)" + id + R"(,"wait":true}})"});
  ASSERT_EQ(confirmed.size(), 1u);
  EXPECT_EQ(error_of(confirmed[0]), "") << json::write_compact(confirmed[0]);
  ASSERT_TRUE(p.wait_log({"dialog runs filter.blur.gaussianBlur "}, 20, from)) << p.log().substr(from);
  const std::optional<json::Value> sent = last_logged_run(p.log(), "dialog runs ", "filter.blur.gaussianBlur", from);
  ASSERT_TRUE(sent.has_value()) << p.log().substr(from);
  EXPECT_EQ(json::write_compact(*sent), R"({"radius":5.0})");
  c.ask({R"({"method":"app.quit"})"});
}

}  // namespace program_session_test
}  // namespace brevanto
