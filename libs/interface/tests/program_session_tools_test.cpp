// The program as a user meets it (see program_session.hpp). Every tool, reached by its
// keys and by the tools bar and its flyouts: each acts on a document or says it is not
// built.
#include <cstdio>
#include <map>
#include <set>

#include "interface/window/menus/item_state.hpp"
#include "interface/window/bars/tools_bar.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/logged_rect.hpp"
#include "interface/tests/tools_bar_log.hpp"

namespace brevanto {
namespace program_session_test {

// Every tool the keyboard reaches (each tool letter, then Shift with it through the slot's
// other tools) pressed and dragged on a document: the tools whose modules are not built
// say "<tool> is not available in this build" on the status line (the log records what
// the status line says), among them the retouching tools whose strokes are not built, and
// no other message of that kind names anything but a tool.
TEST_F(ProgramSession, EveryToolTheKeysReachActsOrSaysItIsNotBuilt) {
  using interface::Tool;
  testing::TempDir home;
  constexpr int W = 240, H = 160;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc",
                      "PNG32:" + (home.path / "tools.png").string()}).status, 0);
  UserSession p(*x_, home.path, {"tools.png"}, {}, {}, "info,brevanto_ui::status=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  // The middle of the window lies on the fitted document.
  // Each input reaches a pass of its own before the next is sent (a pass that took it
  // has been drawn), so that every drag is made with the tool its key chose.
  auto drag = [&] {
    std::size_t from = p.log().size();
    p.move_to({"--window", id, "700", "450", "mousedown", "1"});
    EXPECT_TRUE(p.took(from, "press 1")) << p.log().substr(from);
    from = p.log().size();
    p.move_to({"--window", id, "740", "480", "mouseup", "1"});
    EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
    frames.settle();
  };
  std::map<char, std::size_t> slot;  // tools per letter
  for (const Tool t : interface::all_tools())
    if (interface::key(t) != 0) ++slot[interface::key(t)];
  for (const auto& [letter, count] : slot) {
    const std::string k(1, char(std::tolower(static_cast<unsigned char>(letter))));
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t from = p.log().size();
      p.key({i == 0 ? k : "shift+" + k});
      EXPECT_TRUE(p.took(from, "key typed")) << p.log().substr(from);
      frames.settle();
      drag();
      // A pen path, a polygon or a type edit session in progress ends before the next tool
      // (typed letters would go into the text).
      if (letter == 'P' || letter == 'L' || letter == 'T') {
        p.key({"Escape"});
        frames.settle();
      }
    }
  }
  const std::string log = p.log();
  std::set<std::string> said;
  const std::string suffix = " is not available in this build";
  for (std::size_t at = log.find("brevanto_ui::status: error: "); at != std::string::npos;
       at = log.find("brevanto_ui::status: error: ", at + 1)) {
    const std::size_t from = at + std::string_view("brevanto_ui::status: error: ").size();
    const std::string line = log.substr(from, log.find('\n', from) - from);
    if (line.ends_with(suffix)) said.insert(line.substr(0, line.size() - suffix.size()));
  }
  std::set<std::string> labels;
  for (const Tool t : interface::all_tools()) labels.insert(std::string(interface::label(t)));
  for (const std::string& s : said) EXPECT_TRUE(labels.contains(s)) << s << " is no tool";
  // Every retouching tool acts.
  for (const Tool t : {Tool::CloneStamp, Tool::PatternStamp, Tool::HistoryBrush, Tool::Dodge, Tool::Sponge,
                       Tool::Healing, Tool::SpotHealing, Tool::RedEye, Tool::Patch,
                       Tool::ContentAwareMove, Tool::Remove})
    EXPECT_FALSE(said.contains(std::string(interface::label(t)))) << interface::label(t) << " says it is not built";
  EXPECT_TRUE(p.close_request(*w));
}

// Every tool of the tools bar, taken from the bar's own slot table and picked as a user
// picks it: a click on a one-tool button, the flyout opened by holding the button and a
// click on the tool's row for the others. Each is dragged across the document
// and then either sent a command that the interface handles (the log records every command
// the road runs), said "<tool> is not available in this build" on the status line, or said
// on the status line why it did nothing here (an anchor tool beside every path); the tools
// that change the view or the colours rather than the document (Hand, Rotate View, Zoom,
// Eyedropper) change what the window shows. The retouching tools whose strokes are not built
// are among those that say so; the two crop tools leave a pending crop that Return commits (and
// Ctrl+Z takes back for the next tool).
TEST_F(ProgramSession, EveryToolOfTheToolsBarActsOrSaysItIsNotBuilt) {
  using interface::Tool;
  testing::TempDir home;
  constexpr int W = 240, H = 160;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc",
                      "PNG32:" + (home.path / "tools.png").string()}).status, 0);
  UserSession p(*x_, home.path, {"tools.png"}, {}, {},
                "info,brevanto_ui::status=debug,brevanto_ui::commands=debug,brevanto_ui::tools_bar=debug,"
                "brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn ", "tools bar:"})) << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  // Each input is followed by the pass of the program that took it (its pass line: the
  // pointer there, the button or the key taken), so that the next input reaches a later
  // pass, as a user's do.
  const PointerMoves move{.p = p, .window = id, .taken = true};
  const auto input = [&](const std::vector<std::string>& args, const std::string& taken) {
    const std::size_t sent = p.log().size();
    EXPECT_EQ(p.xdotool(args).status, 0);
    EXPECT_TRUE(p.took(sent, taken)) << taken << "\n" << p.log().substr(sent);
  };
  const auto key = [&](const std::string& k, const std::string& taken) { input({"key", k}, taken); };
  // The pointer rests over the target for a pass before the press, and the release comes
  // in a later pass, as a user's click does.
  auto click = [&](int x, int y) {
    move(x, y);
    input({"mousedown", "1"}, "press 1");
    input({"mouseup", "1"}, "release 1");
  };
  // The middle of the window lies on the fitted document: a press, three moves (a lasso's
  // outline has corners) and the release.
  auto drag = [&] {
    move(700, 450);
    input({"mousedown", "1"}, "press 1");
    for (const auto& [x, y] : {std::pair{725, 455}, std::pair{745, 470}, std::pair{720, 485}, std::pair{740, 480}})
      move(x, y);
    input({"mouseup", "1"}, "release 1");
  };
  auto shot = [&] { return x_->capture_root(home.path).value_or(std::vector<std::uint8_t>{}); };
  const std::set<Tool> view_tools{Tool::Hand, Tool::RotateView, Tool::Zoom, Tool::Eyedropper};
  const std::string suffix = " is not available in this build";
  std::set<std::string> not_built;
  std::size_t swept = 0;
  for (std::size_t slot = 0; slot < interface::panels::tool_slots().size(); ++slot) {
    const std::span<const Tool> tools = interface::panels::tool_slots()[slot].tools;
    for (const Tool tool : tools) {
      const std::string name(interface::label(tool));
      SCOPED_TRACE(name);
      const std::size_t from = p.log().size();
      const std::vector<BarButton> bar = logged_bar(p.log(), 0, std::nullopt);
      const auto button = std::ranges::find(bar, slot, &BarButton::slot);
      ASSERT_NE(button, bar.end()) << "slot " << slot << " is not on the bar\n" << p.log().substr(from);
      // A slot the bar's height leaves out of its view is scrolled into it by the strips.
      std::optional<BarButton> in_view = *button;
      ASSERT_TRUE(bring_slot_into_view(p, slot, in_view, click));
      const int bx = in_view->x + in_view->w / 2, by = in_view->y + in_view->h / 2;
      if (tools.size() == 1) {
        click(bx, by);
      } else {
        // The flyout, opened by holding the button, and the tool's row in it.
        move(bx, by);
        input({"mousedown", "1"}, "press 1");
        std::optional<BarButton> row;
        EXPECT_TRUE(p.wait_until([&] { return !logged_bar(p.log(), from, slot).empty(); }, 10));
        input({"mouseup", "1"}, "release 1");
        ASSERT_TRUE(p.wait_until([&] {
          for (const BarButton& r : logged_bar(p.log(), from, slot))
            if (r.label == name) row = r;
          return row.has_value();
        }, 10)) << "the flyout of slot " << slot << " did not open\n" << p.log().substr(from);
        click(row->x + 40, row->y + row->h / 2);
      }
      // The button shows the chosen tool once the choice is taken (the bar logs itself again
      // when its buttons change).
      ASSERT_TRUE(p.wait_until([&] {
        for (const BarButton& b : logged_bar(p.log(), 0, std::nullopt))
          if (b.slot == slot && b.label == name) return true;
        return false;
      }, 10)) << name << " was not chosen\n" << p.log().substr(from > 4000 ? from - 4000 : 0);
      ++swept;
      // The Clone Stamp and the Healing Brush paint from a source that an Option-click sets
      // first.
      if (tool == Tool::CloneStamp || tool == Tool::Healing) {
        move(690, 440);
        input({"keydown", "alt", "mousedown", "1"}, "press 1");
        input({"mouseup", "1", "keyup", "alt"}, "release 1");
      }
      const std::size_t gesture = p.log().size();
      const std::vector<std::uint8_t> before = view_tools.contains(tool) ? shot() : std::vector<std::uint8_t>{};
      drag();
      // The Pen and the Polygonal and Magnetic Lassos build their work over several
      // presses: two more corners, and Return ends the path or the outline.
      if (tool == Tool::Pen || tool == Tool::PolygonLasso || tool == Tool::MagneticLasso) {
        click(780, 450);
        click(760, 520);
        key("Return", "key Enter");
      }
      // The Curvature Pen's drag moved its first point to the drag's end: a point at the
      // drag's start, one more, and Return make the Work Path (whose anchor at the start
      // the Direct Selection Tool's drag then moves).
      if (tool == Tool::CurvaturePen) {
        click(700, 450);
        click(760, 520);
        key("Return", "key Enter");
      }
      // A type tool's drag opens an edit session: Escape ends it here (taking back its empty
      // layer with "edit.undo"), not the choice of the next tool.
      if (interface::is_type_tool(tool)) key("Escape", "key Escape");
      const bool crops = tool == Tool::Crop || tool == Tool::PerspectiveCrop;
      if (crops) key("Return", "key Enter");
      // What the gesture left in the log, read again as the program writes it.
      bool sent = false, said_not_built = false, said_why = false;
      std::string commands;
      const auto evidence = [&] {
        const std::string log = p.log().substr(gesture);
        commands.clear();
        const std::string key = "brevanto_ui::commands: command ";
        for (std::size_t c = log.find(key); c != std::string::npos; c = log.find(key, c + 1)) {
          const std::size_t b = c + key.size();
          const std::string cmd = log.substr(b, log.find(' ', b) - b);
          commands += " " + cmd;
          sent = sent || brevanto::find(cmd) != nullptr || interface::menus::is_live(cmd);
        }
        said_not_built = log.find("brevanto_ui::status: error: " + name + suffix) != std::string::npos;
        said_why = log.find("brevanto_ui::status: " + name + ": ") != std::string::npos;
        return sent || said_not_built || said_why;
      };
      bool shown = false;
      if (view_tools.contains(tool)) {
        (void)p.poll_screen_until(frames, [&] {
          frames.settle();
          shown = shot() != before;
          return shown;
        }, 2);
      }
      const bool said = shown ? evidence() : p.poll_until(evidence, 10);
      if (said_not_built) not_built.insert(name);
      EXPECT_TRUE(said || shown) << name << " ended without a word; commands:" << commands << "\n"
                                 << p.log().substr(from);
      if (said_not_built) EXPECT_FALSE(sent) << name << " says it is not built but sent" << commands;
      // A committed crop is taken back, so that the next tool finds the whole document; so is
      // the Gradient Fill layer a Gradient Tool drag makes, so that the next tool finds the
      // pixel layer active.
      if ((crops || tool == Tool::Gradient) && sent) key("ctrl+z", "key Z");
      // A selection the tool left would keep the canvas drawing its outline: it goes before
      // the next tool (after the evidence is read).
      if (sent) key("ctrl+d", "key D");
    }
  }
  EXPECT_EQ(swept, interface::kToolCount) << "every tool stands on the bar";
  // Every retouching tool acts.
  for (const Tool t : {Tool::CloneStamp, Tool::PatternStamp, Tool::HistoryBrush, Tool::Blur, Tool::Sharpen,
                       Tool::Smudge, Tool::Dodge, Tool::Burn, Tool::Sponge, Tool::Healing, Tool::SpotHealing, Tool::RedEye, Tool::Patch,
                       Tool::ContentAwareMove, Tool::Remove})
    EXPECT_FALSE(not_built.contains(std::string(interface::label(t)))) << interface::label(t) << " says it is not built";
  EXPECT_TRUE(p.close_request(*w));
}

// The tooltip of a tools-bar button with more than one tool, shown while the pointer rests
// on it, never covers the flyout that holding the button opens: in no pass of the program
// (its per-pass log line names the tooltip it showed) does the tooltip overlap a row of the
// flyout where the rows stand, from the pass that opens the flyout until it has settled and
// the button is let go; and beside the open flyout the tooltip still shows.
TEST_F(ProgramSession, NoPassShowsTheSlotButtonsTooltipOverTheFlyoutItsHoldOpens) {
  testing::TempDir home;
  constexpr int W = 240, H = 160;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc",
                      "PNG32:" + (home.path / "tools.png").string()}).status, 0);
  UserSession p(*x_, home.path, {"tools.png"}, {}, {}, "info,brevanto_ui::tools_bar=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn ", "tools bar:"})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  const PointerMoves move{.p = p, .window = id, .taken = true};
  std::size_t slot = 0;
  while (slot < interface::panels::tool_slots().size() && interface::panels::tool_slots()[slot].tools.size() < 2)
    ++slot;
  ASSERT_LT(slot, interface::panels::tool_slots().size()) << "no button holds more than one tool";
  const std::vector<BarButton> bar = logged_bar(p.log(), 0, std::nullopt);
  const auto button = std::ranges::find(bar, slot, &BarButton::slot);
  ASSERT_NE(button, bar.end()) << "slot " << slot << " is not on the bar\n" << p.log();
  const int bx = button->x + button->w / 2, by = button->y + button->h / 2;
  // The tooltip of a pass line, when the pass showed one.
  const auto tooltip_of = [](std::string_view line) -> std::optional<std::array<float, 4>> {
    const std::size_t at = line.find("; tooltip ");
    if (at == std::string_view::npos) return std::nullopt;
    return interface_test::read_logged_rect(line.substr(at + std::string_view("; tooltip ").size()));
  };
  // The pass lines after log offset `from`.
  const auto passes = [&](std::size_t from) {
    std::vector<std::string> out;
    const std::string log = p.log();
    for (std::size_t at = log.find("brevanto::redraw: pass ", from); at != std::string::npos;
         at = log.find("brevanto::redraw: pass ", at + 1))
      out.push_back(log.substr(at, log.find('\n', at) - at));
    return out;
  };
  // The pointer rests on the button until a pass shows its tooltip.
  std::size_t from = p.log().size();
  move(bx, by);
  ASSERT_TRUE(p.wait_until([&] {
    for (const std::string& line : passes(from))
      if (tooltip_of(line)) return true;
    return false;
  }, 30)) << "the button showed no tooltip\n" << p.log().substr(from);
  // Held until the flyout has opened and stands.
  const std::size_t pressed = p.log().size();
  EXPECT_EQ(p.xdotool({"mousedown", "1"}).status, 0);
  EXPECT_TRUE(p.took(pressed, "press 1")) << p.log().substr(pressed);
  std::vector<BarButton> rows;
  ASSERT_TRUE(p.wait_until([&] { return !(rows = logged_bar(p.log(), pressed, slot)).empty(); }, 15))
      << "holding the button opened no flyout\n" << p.log().substr(pressed);
  const std::size_t settled = p.log().rfind("brevanto_ui::tools_bar: tools flyout ");
  // A pass drawn with the flyout standing, then the button let go.
  ASSERT_TRUE(p.wait_until([&] { return !passes(settled).empty(); }, 15)) << p.log().substr(settled);
  const std::size_t released = p.log().size();
  EXPECT_EQ(p.xdotool({"mouseup", "1"}).status, 0);
  EXPECT_TRUE(p.took_and_passed(released, "release 1")) << p.log().substr(released);
  ASSERT_EQ(rows.size(), interface::panels::tool_slots()[slot].tools.size()) << p.log().substr(pressed);

  // The passes from the one that opened the flyout on (its pass line follows what the pass
  // logged).
  const std::size_t opened = p.log().find("brevanto_ui::tools_bar: tools flyout " + std::to_string(slot) + " opens", pressed);
  ASSERT_NE(opened, std::string::npos) << p.log().substr(pressed);
  ASSERT_LE(opened, settled);
  int beside = 0;
  for (const std::string& line : passes(opened)) {
    const std::optional<std::array<float, 4>> tip = tooltip_of(line);
    if (!tip || (*tip)[2] <= 0.0f) continue;
    for (const BarButton& r : rows) {
      const bool apart = (*tip)[0] + (*tip)[2] <= float(r.x) || (*tip)[0] >= float(r.x + r.w) ||
                         (*tip)[1] + (*tip)[3] <= float(r.y) || (*tip)[1] >= float(r.y + r.h);
      EXPECT_TRUE(apart) << line << ": the tooltip covers the row \"" << r.label << "\" at " << r.x << "," << r.y
                         << " " << r.w << "x" << r.h;
    }
  }
  for (const std::string& line : passes(settled)) beside += tooltip_of(line).has_value();
  EXPECT_GT(beside, 0) << "the tooltip did not show beside the open flyout\n" << p.log().substr(pressed);
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
