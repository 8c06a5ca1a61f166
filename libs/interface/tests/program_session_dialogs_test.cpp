// The program as a user meets it (see program_session.hpp). Dialogs: About and System Info,
// Preferences, Keyboard Shortcuts, Script Events, New Document, Image Size, Canvas Size and
// the rasterize prompt.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// The Help menu's About Brevanto and System Info open as modal dialogs in the running
// program: each over the document area dimmed by the backdrop (alpha 100 of 255), its text
// lit inside its window; Tab changes nothing in a dialog without fields, Enter closes the
// About box (its OK), Escape closes System Info. A dragged System Info window opens at
// the same place after a restart. Ctrl+N's New Document dialog creates the document on
// Enter.
TEST_F(ProgramSession, HelpOpensAboutAndSystemInfoAsModalDialogs) {
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  std::optional<std::pair<int, int>> dragged_to;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "after a restart");
    UserSession p(*x_, dir.path, {}, {}, {},
                  "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
    FrameWatch shown(p.display(), *w);  // the frames the window draws
    const std::string id = std::to_string(*w);
    const WindowGeometry geometry = p.geometry(id);
    const int x0 = geometry.x, y0 = geometry.y, width = geometry.width, height = geometry.height;
    ASSERT_GT(height, 400) << geometry.out;
    const int screen_w = int(x_->width());
    auto pixel = [&](const std::vector<std::uint8_t>& shot, int x, int y) {
      const std::size_t i = (std::size_t(y0 + y) * std::size_t(screen_w) + std::size_t(x0 + x)) * 3;
      return std::array<int, 3>{shot[i], shot[i + 1], shot[i + 2]};
    };
    // The empty document area's colour (a probe well inside it).
    const int probe_x = width - 60, probe_y = height - 80;
    std::array<int, 3> canvas{};
    std::vector<std::uint8_t> polled;  // the screen waits' shots, each in the storage of the last
    // Looked at again after each frame the window draws: a pass counts towards the wait's
    // end only once the screen has shown it, as a starved X server may show it late.
    ASSERT_TRUE(p.poll_screen_until(shown, [&] {
      shown.settle(0.1);
      if (!x_->capture_root(polled)) return false;
      canvas = pixel(polled, probe_x, probe_y);
      return canvas[0] == 0x28 && canvas[1] == 0x28 && canvas[2] == 0x28;
    }, 20));
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
      return std::abs(a[0] - b[0]) <= 3 && std::abs(a[1] - b[1]) <= 3 && std::abs(a[2] - b[2]) <= 3;
    };
    const int dimmed = int(std::lround(0x28 * 155.0 / 255.0));
    // Waits until the logged stack has `n` dialogs and stays so; answers it.
    auto stack_of = [&](std::size_t n, std::size_t from) {
      std::vector<LoggedDialog> s;
      const bool ok = p.wait_until([&] {
        const auto got = logged_stack(p.log(), from);
        if (!got || got->size() != n) return false;
        s = *got;
        return true;
      }, 15);
      EXPECT_TRUE(ok) << "a stack of " << n << " dialogs; log:\n" << p.log().substr(from);
      EXPECT_TRUE(p.settled(from, "dialog stack:")) << "the layout settles";
      if (const auto got = logged_stack(p.log(), from)) s = *got;
      return s;
    };
    // Lit pixels inside a dialog's rectangle, and whether the document area is dimmed.
    auto lit_inside = [&](const std::vector<std::uint8_t>& shot, const LoggedDialog& d) {
      std::size_t lit = 0;
      for (int y = d.y; y < d.y + d.h; ++y)
        for (int x = d.x; x < d.x + d.w; ++x) {
          const auto c = pixel(shot, x, y);
          lit += c[0] > 120 && c[1] > 120 && c[2] > 120;
        }
      return lit;
    };
    // Opens a Help entry through the menu bar.
    auto choose_help = [&](const std::string& label) {
      std::vector<LitRun> titles;
      (void)p.poll_screen_until(shown, [&] {
        shown.settle(0.1);
        if (x_->capture_root(polled)) titles = menu_title_runs(polled, screen_w, x0, y0);
        return titles.size() == 10;
      }, 10);
      ASSERT_EQ(titles.size(), 10u);
      const int help_x = (titles.back().from + titles.back().to) / 2 - x0;
      const std::size_t from = p.log().size();
      p.move_to({"--window", id, std::to_string(help_x), "16"});
      p.click({"--window", id, "1"});
      std::vector<LoggedRow> rows;
      ASSERT_TRUE(p.wait_until([&] { return (rows = logged_rows(p.log(), "Help", from)).size() >= 6; }, 10));
      const auto row = std::find_if(rows.begin(), rows.end(), [&](const LoggedRow& r) { return r.label == label; });
      ASSERT_NE(row, rows.end()) << label;
      const std::size_t moved_from = p.log().size();
      EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(row->x + 20), std::to_string(row->y + row->h / 2)})
                    .status,
                0);
      EXPECT_TRUE(p.wait_log({"pointer " + std::to_string(row->x + 20) + "," + std::to_string(row->y + row->h / 2) + ";"},
                             15, moved_from));
      p.click({"--window", id, "1"});
    };

    // About Brevanto.
    std::size_t from = p.log().size();
    choose_help("About Brevanto");
    std::vector<LoggedDialog> s = stack_of(1, from);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "About");
    EXPECT_EQ(s[0].title, "About Brevanto");
    EXPECT_GE(s[0].w, 700) << "the About box is at least 700 points wide";
    auto check_open = [&](const LoggedDialog& d) -> std::vector<std::uint8_t> {
      const auto shot = x_->capture_root(dir.path);
      EXPECT_TRUE(shot.has_value());
      if (!shot) return {};
      EXPECT_TRUE(near(pixel(*shot, probe_x, probe_y), {dimmed, dimmed, dimmed}))
          << "the document area lies under the backdrop";
      EXPECT_GE(lit_inside(*shot, d), 200u) << d.title << ": its text";
      return *shot;
    };
    const std::vector<std::uint8_t> about_shot = check_open(s[0]);
    ASSERT_FALSE(about_shot.empty());
    // Tab: no fields, nothing changes.
    from = p.log().size();
    p.key({"--window", id, "Tab"});
    EXPECT_TRUE(p.took(from, "key Tab")) << p.log().substr(from);
    EXPECT_TRUE(p.settled(0, "dialog stack:"));
    shown.settle();
    s = *logged_stack(p.log());
    ASSERT_EQ(s.size(), 1u) << "Tab leaves the dialog open";
    if (const auto shot = x_->capture_root(dir.path)) {
      EXPECT_EQ(lit_inside(*shot, s[0]), lit_inside(about_shot, s[0])) << "the same dialog after Tab";
    }
    // Enter: the About box's OK closes it; the document area is clear again.
    from = p.log().size();
    p.key({"--window", id, "Return"});
    s = stack_of(0, from);
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(p.poll_until([&] {
      return x_->capture_root(polled) && near(pixel(polled, probe_x, probe_y), canvas);
    }, 10)) << "the backdrop went with the dialog";

    // System Info, where the first run left it.
    from = p.log().size();
    choose_help("System Info\u2026");
    s = stack_of(1, from);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].kind, "About");
    EXPECT_EQ(s[0].title, "System Info");
    EXPECT_LE(s[0].w, 440 + 40) << "System Info is at most 440 points wide (and its margins)";
    (void)check_open(s[0]);
    if (run == 0) {
      // Its body is the System Info report: the graphics adapter line carries the GL
      // renderer string glxinfo reports on this display, and Copy puts the report on the
      // system clipboard.
      const testing::ToolRun glx = run_tool({"/usr/bin/glxinfo", "-B"}, {.errors = testing::ToolErrors::Discarded,
                                                                          .env = std::vector<std::string>{"DISPLAY=" + x_->display()}});
      std::string renderer;
      if (const auto at = glx.out.find("OpenGL renderer string:"); at != std::string::npos) {
        const auto start = at + std::string_view("OpenGL renderer string:").size();
        renderer = glx.out.substr(start, glx.out.find('\n', start) - start);
        while (!renderer.empty() && renderer.front() == ' ') renderer.erase(renderer.begin());
      }
      ASSERT_FALSE(renderer.empty()) << glx.out;
      const std::string adapter_line = "Graphics adapter: " + renderer;
      std::string shown;
      EXPECT_TRUE(p.wait_until([&] {
        const std::string log = p.log();
        const auto at = log.rfind("system info: Copy at ");
        if (at == std::string::npos) return false;
        shown = log.substr(at, log.find('\n', at) - at);
        return true;
      }, 10)) << p.log();
      EXPECT_NE(shown.find(" | " + adapter_line), std::string::npos) << shown;
      int cx = 0, cy = 0, cw = 0, ch = 0;
      ASSERT_EQ(std::sscanf(shown.c_str(), "system info: Copy at %d,%d %dx%d", &cx, &cy, &cw, &ch), 4) << shown;
      EXPECT_TRUE(cx >= s[0].x && cy >= s[0].y && cx + cw <= s[0].x + s[0].w && cy + ch <= s[0].y + s[0].h)
          << "Copy lies inside the box";
      std::size_t copy_from = p.log().size();
      p.move_to({"--window", id, std::to_string(cx + cw / 2), std::to_string(cy + ch / 2)});
      EXPECT_TRUE(p.wait_log({"pointer " + std::to_string(cx + cw / 2) + "," + std::to_string(cy + ch / 2) + ";"}, 15,
                             copy_from));
      copy_from = p.log().size();
      p.click({"--window", id, "1"});
      if (fs::exists("/usr/bin/xclip")) {
        std::string copied;
        EXPECT_TRUE(p.poll_until([&] {
          copied = run_tool({"/usr/bin/xclip", "-o", "-selection", "clipboard"},
                            {.errors = testing::ToolErrors::Discarded,
                             .env = std::vector<std::string>{"DISPLAY=" + x_->display()}})
                       .out;
          return copied.find(adapter_line) != std::string::npos;
        }, 10)) << "the clipboard holds: " << copied;
        EXPECT_TRUE(copied.starts_with("Brevanto ")) << copied;
      }
      EXPECT_TRUE(p.took(copy_from, "release 1")) << p.log().substr(copy_from);
      EXPECT_TRUE(p.settled(0, "dialog stack:"));
      ASSERT_EQ(logged_stack(p.log())->size(), 1u) << "Copy leaves the box open";
    }
    if (run == 0) {
      // Dragged by its title 120 points left and 60 up.
      // The place it settled at.
      EXPECT_TRUE(p.settled(0, "dialog stack:"));
      const std::vector<LoggedDialog> before = *logged_stack(p.log());
      ASSERT_EQ(before.size(), 1u);
      // The box lands 120 left and 60 up of where it was. The place is read once the
      // logged stack has come to rest (a whole pass without a new stack line after the
      // release was taken): a single read taken at a fixed delay after the release may
      // still see a frame from before the last motion was drawn.
      const int want_x = before[0].x - 120, want_y = before[0].y - 60;
      auto near_target = [&](const LoggedDialog& d) {
        return d.title == "System Info" && std::abs(d.x - want_x) <= 2 && std::abs(d.y - want_y) <= 2;
      };
      std::vector<LoggedDialog> moved;
      // The title row runs along the top, below the window's margin.
      const int tx = before[0].x + 60, ty = before[0].y + 40;
      from = p.log().size();
      // Each step of the drag moves the box: the next comes once its frame is drawn.
      FrameWatch frames(x_->display(), *w);
      p.move_to({"--window", id, std::to_string(tx), std::to_string(ty)});
      p.press({"--window", id, "1"});
      for (int i = 1; i <= 6; ++i)
        frames.after([&] {
          EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(tx - 120 * i / 6),
                               std::to_string(ty - 60 * i / 6)})
                        .status,
                    0);
        });
      const std::size_t released_from = p.log().size();
      p.release({"--window", id, "1"});
      // The release taken, then the stack at rest at the target.
      const bool settled = p.took(released_from, "release 1") && p.wait_until([&] {
        const std::string& log = p.log();
        const std::size_t last = log.rfind("dialog stack:");
        const std::string pass = "brevanto::redraw: pass ";
        const std::size_t first = last == std::string::npos ? last : log.find(pass, last);
        if (first == std::string::npos || log.find(pass, first + 1) == std::string::npos) return false;
        const auto got = logged_stack(log, from);
        if (!got || got->size() != 1) return false;
        moved = *got;
        return near_target(moved[0]);
      }, 10);
      ASSERT_EQ(moved.size(), 1u) << p.log().substr(from);
      EXPECT_TRUE(settled) << "dragged from " << before[0].x << "," << before[0].y << " to " << moved[0].x << ","
                           << moved[0].y << "; log since the press:\n"
                           << p.log().substr(from);
      dragged_to = std::pair{moved[0].x, moved[0].y};
    } else {
      ASSERT_TRUE(dragged_to.has_value());
      EXPECT_EQ(s[0].x, dragged_to->first) << "the remembered place";
      EXPECT_EQ(s[0].y, dragged_to->second);
    }
    // Escape cancels it.
    from = p.log().size();
    p.key({"--window", id, "Escape"});
    s = stack_of(0, from);
    EXPECT_TRUE(s.empty());

    if (run == 0) {
      // File › New… by its shortcut: the New Document dialog; Enter (Create) runs "file.new"
      // with the dialog's fields, and the new white document fills the middle of the window.
      from = p.log().size();
      p.key({"--window", id, "ctrl+n"});
      s = stack_of(1, from);
      ASSERT_EQ(s.size(), 1u);
      EXPECT_EQ(s[0].kind, "NewDocument");
      EXPECT_EQ(s[0].title, "New Document");
      EXPECT_GE(s[0].w, 800);
      from = p.log().size();
      p.key({"--window", id, "Return"});
      s = stack_of(0, from);
      EXPECT_TRUE(s.empty());
      EXPECT_TRUE(p.poll_until([&] {
        const auto shot = x_->capture_root(dir.path);
        if (!shot) return false;
        const auto c = pixel(*shot, width / 2, height / 2);
        return c[0] > 240 && c[1] > 240 && c[2] > 240;
      }, 20)) << "the new document in the window";
    }

    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
    EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
  }
  EXPECT_TRUE(fs::exists(dir.path / "cfg" / "interface_memory.json"));
}

// Edit › Preferences › Settings… by its shortcut opens the Preferences dialog; the search
// typed into its focused search field switches the page to the matching section; a click
// on a checkbox changes it and Enter (OK) stores it: the preferences file then holds the
// new value, with the file's other members kept.
TEST_F(ProgramSession, PreferencesEditedInTheDialogAreStoredInThePreferencesFile) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  const fs::path file = dir.path / "cfg" / "preferences.json";
  // A member another instance wrote, unknown to this one's record: it stays.
  std::ofstream(file) << R"({"guidesGridAndSlices": {"showSliceNumbers": true}, "otherInstance": {"kept": 1}})";
  UserSession p(*x_, dir.path, {}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+k"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences";
  }, 15)) << p.log().substr(from);
  // The search field has the focus: the page switches to the section with the field. The
  // page has laid out its rows (the field has had its first pass) before the search comes.
  ASSERT_TRUE(p.wait_log({"preference rows:"}, 15, from)) << p.log().substr(from);
  from = p.log().size();
  p.type_text({"--window", id, "--delay", "40", "slice numbers"});
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(p.wait_until([&] {
    row = logged_pref_row(p.log(), "guidesGridAndSlices.showSliceNumbers", from);
    return row && logged_pref_row(p.log(), "guidesGridAndSlices.guideColor", from) == std::nullopt;
  }, 15)) << p.log().substr(from);
  row = program_session_prefs::settled_pref_row(p, "guidesGridAndSlices.showSliceNumbers");
  ASSERT_TRUE(row);
  // The checkbox, then Enter for OK.
  const int cx = (*row)[0] + (*row)[2] / 2, cy = (*row)[1] + (*row)[3] / 2;
  p.move_to({"--window", id, std::to_string(cx), std::to_string(cy)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  frames.settle(0.3);
  from = p.log().size();
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  // The saver writes the file on the next frames.
  std::optional<json::Value> stored;
  EXPECT_TRUE(p.poll_until([&] {
    auto v = json::parse(read_file(file));
    if (!v) return false;
    const json::Value* g = v->find("guidesGridAndSlices");
    const json::Value* flag = g != nullptr ? g->find("showSliceNumbers") : nullptr;
    if (flag == nullptr || *flag != json::Value(false)) return false;
    stored = std::move(*v);
    return true;
  }, 15)) << read_file(file);
  ASSERT_TRUE(stored);
  ASSERT_NE(stored->find("otherInstance"), nullptr) << "the file's own member is kept";
  EXPECT_EQ(*stored->find("otherInstance"), json::Value(json::Object{{"kept", json::Value(1)}}));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Tab and Shift+Tab as real key events walk the Preferences page's fields: from the search
// field over the colour texts to the value fields, wrapping at both ends; what is typed
// into the field reached replaces its value, and OK stores the typed values in the
// preferences file.
TEST_F(ProgramSession, TabWalksThePreferencesFieldsAndTypedValuesAreStored) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  const fs::path file = dir.path / "cfg" / "preferences.json";
  UserSession p(*x_, dir.path, {}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+k"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences";
  }, 15)) << p.log().substr(from);
  // The page has laid out its rows (the field has had its first pass) before the search
  // comes.
  ASSERT_TRUE(p.wait_log({"preference rows:"}, 15, from)) << p.log().substr(from);
  // "slices" names the section: its whole page is shown.
  from = p.log().size();
  p.type_text({"--window", id, "--delay", "60", "slices"});
  ASSERT_TRUE(p.wait_until([&] {
    return logged_pref_row(p.log(), "guidesGridAndSlices.subdivisions", from) &&
           logged_pref_row(p.log(), "guidesGridAndSlices.guideColor", from);
  }, 15)) << p.log().substr(from);
  frames.settle(0.3);
  const auto keys = [&](std::vector<std::string> names) {
    for (const std::string& k : names) {
      p.key({"--window", id, k});
      frames.settle(0.25);
    }
  };
  const auto type = [&](const std::string& text) {
    p.type_text({"--window", id, "--delay", "60", text});
    frames.settle(0.3);
  };
  // Search, guide colour, smart guide colour, grid colour, gridline every, subdivisions,
  // slice colour: five Tabs reach Subdivisions.
  keys({"Tab", "Tab", "Tab", "Tab", "Tab"});
  type("9");
  keys({"shift+Tab"});  // Gridline Every
  type("2.5");
  keys({"Tab", "Tab", "Tab"});  // past the slice colour to the search field
  keys({"shift+Tab"});          // and back: the slice colour
  type("#00ff00");
  from = p.log().size();
  keys({"Return"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  std::optional<json::Value> stored;
  EXPECT_TRUE(p.poll_until([&] {
    auto v = json::parse(read_file(file));
    if (!v) return false;
    const json::Value* g = v->find("guidesGridAndSlices");
    if (g == nullptr || g->find("subdivisions") == nullptr) return false;
    stored = std::move(*v);
    return true;
  }, 15)) << read_file(file);
  ASSERT_TRUE(stored);
  const json::Value& g = *stored->find("guidesGridAndSlices");
  EXPECT_EQ(*g.find("subdivisions"), json::Value(9)) << read_file(file);
  ASSERT_NE(g.find("gridlineEvery"), nullptr) << read_file(file);
  EXPECT_EQ(g.find("gridlineEvery")->if_number()->as_f64(), 2.5) << read_file(file);
  ASSERT_NE(g.find("sliceColor"), nullptr) << read_file(file);
  EXPECT_EQ(*g.find("sliceColor"), json::Value("#00ff00")) << read_file(file);
  ASSERT_NE(g.find("guideColor"), nullptr);
  EXPECT_EQ(*g.find("guideColor"), json::Value("#4affff")) << "a field Tab passed over keeps its value";
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Edit › Keyboard Shortcuts… by its own keys (Ctrl+Alt+Shift+K): a click on File › New's
// shortcut button, then Ctrl+= (taken over from View › Zoom In, which the editor would
// otherwise leave to the view), then Enter (OK). The preferences file holds the new
// shortcut with Zoom In's removed, and Ctrl+= then opens the New Document dialog.
TEST_F(ProgramSession, AShortcutAssignedInTheKeyboardShortcutsDialogRunsItsCommand) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const fs::path file = dir.path / "cfg" / "preferences.json";
  UserSession p(*x_, dir.path, {}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+alt+shift+k"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Keyboard Shortcuts and Menus";
  }, 15)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return logged_pref_row(p.log(), "shortcut.file.new", from).has_value(); }, 15))
      << p.log().substr(from);
  EXPECT_TRUE(p.settled(from, "preference rows:")) << "the layout settles";
  const std::optional<std::array<int, 4>> row = logged_pref_row(p.log(), "shortcut.file.new", 0);
  ASSERT_TRUE(row);
  const int cx = (*row)[0] + (*row)[2] / 2, cy = (*row)[1] + (*row)[3] / 2;
  p.move_to({"--window", id, std::to_string(cx), std::to_string(cy)});
  frames.settle(0.2);
  from = p.log().size();
  p.click({"--window", id, "1"});
  // The click has to start the capture in a pass of its own before the keys come (a pass
  // of this long list takes about a second on two loaded cores under the sanitizers), and
  // the keys have to be captured before Enter comes.
  EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", id, "ctrl+equal"});
  EXPECT_TRUE(p.took(from, "key =")) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  // The saver writes the file on the next frames.
  EXPECT_TRUE(p.poll_until([&] {
    auto v = json::parse(read_file(file));
    const json::Value* keys = v ? v->find("shortcuts") : nullptr;
    return keys != nullptr && keys->find("file.new") != nullptr && *keys->find("file.new") == json::Value("Cmd+=") &&
           keys->find("view.zoomIn") != nullptr && *keys->find("view.zoomIn") == json::Value("");
  }, 15)) << read_file(file);
  // The new shortcut runs its command.
  from = p.log().size();
  p.key({"--window", id, "ctrl+equal"});
  EXPECT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "New Document";
  }, 15)) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", id, "Escape"});
  EXPECT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Script events and File › Scripts › Browse… in the running program: a binding on
// "openDocument" in the preferences file saves a copy of each document the program opens;
// Browse (given a key in the preferences) asks the desktop's dialog for a script (a
// stand-in zenity answers a line script), which inverts the document and saves a copy,
// then adds a swatch, defines a shape preset, places it and saves a second copy.
// The files are what ImageMagick makes of the original and of its negation; the swatch and
// the shape preset are saved in preferences.json.
TEST_F(ProgramSession, ScriptEventsAndBrowseRunTheirStepsInTheProgram) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  fs::create_directories(dir.path / "cfg");
  const fs::path on_open = dir.path / "on-open.png";
  const fs::path inverted = dir.path / "inverted.png";
  const fs::path script = dir.path / "invert.txt";
  const fs::path placed = dir.path / "placed.png";
  std::ofstream(script) << "# the script Browse runs\nimage.adjustments.invert\nfile.saveACopy "
                        << json::write_compact(json::Value(json::Object{{"path", inverted.string()}})) << "\n"
                        << "swatches.add {\"name\":\"Probe\",\"group\":\"Mine\",\"color\":\"#ff8000\"}\n"
                        << "shape.presets.new {\"path\":\"M 0 0 L 10 0 L 5 8 Z\",\"name\":\"Probe Shape\",\"group\":\"Mine\"}\n"
                        << "shape.presets.place {\"preset\":\"Probe Shape\",\"rect\":[0,0,20,20],\"fill\":\"#00ff00\"}\n"
                        << "file.saveACopy " << json::write_compact(json::Value(json::Object{{"path", placed.string()}}))
                        << "\n";
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << script.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  const json::Value binding = json::Object{
      {"event", "openDocument"},
      {"name", "copy on open"},
      {"steps", json::Array{json::Value(json::Array{"file.saveACopy", json::Object{{"path", on_open.string()}}})}}};
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << json::write_compact(json::Value(json::Object{
             {"shortcuts", json::Object{{"file.scripts.browse", "F10"}}},
             {"scriptEvents", json::Object{{"enabled", true}, {"bindings", json::Array{binding}}}}}));
  UserSession p(*x_, dir.path, {"sunrise.png"}, programs);
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + files.png.string() + " as document ",
                          "first frame drawn "}))
      << p.log();
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(on_open); }, 20)) << p.log();
  const auto same = run_tool({"/usr/bin/compare", "-metric", "AE", files.png.string(), on_open.string(), "null:"},
                             {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(same.out, "0") << same.out;

  const std::string id = std::to_string(*w);
  p.move_to({"--window", id, "700", "500"});
  p.focus({"--sync", id});
  p.key({"F10"});
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(inverted); }, 60)) << p.log();
  const fs::path negated = dir.path / "negated.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", files.png.string(), "-negate", negated.string()}).status, 0);
  const auto inverse = run_tool({"/usr/bin/compare", "-metric", "AE", "-fuzz", "1%", negated.string(),
                                 inverted.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(inverse.out, "0") << inverse.out;
  // The preset steps: the new swatch and shape preset reach preferences.json, and the
  // placed shape is in the second copy, green inside its outline (the triangle fitted into
  // 20 x 20 runs from (0, 2) and (20, 2) to (10, 18)).
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(placed); }, 60)) << p.log();
  auto probe = [&](std::string_view at) {
    return run_tool({"/usr/bin/convert", placed.string(), "-format", "%[pixel:p{" + std::string(at) + "}]", "info:"}).out;
  };
  EXPECT_EQ(probe("10,8"), "srgb(0,255,0)");
  EXPECT_NE(probe("2,16"), "srgb(0,255,0)");
  auto stored_names = [&](std::string_view member) {
    std::string out;
    auto prefs = json::parse(read_file(dir.path / "cfg" / "preferences.json"));
    const json::Value* groups = prefs ? prefs->find("presets") : nullptr;
    groups = groups != nullptr ? groups->find(member) : nullptr;
    if (groups != nullptr && groups->is_array())
      for (const json::Value& g : *groups->if_array())
        if (g.find("name") != nullptr && *g.find("name") == json::Value("Mine"))
          for (const json::Value& item : *g.find("items")->if_array()) out += *item.find("name")->if_string() + ";";
    return out;
  };
  EXPECT_TRUE(p.poll_until([&] { return stored_names("swatches") == "Probe;" && stored_names("shapes") == "Probe Shape;"; }, 30))
      << stored_names("swatches") << " / " << stored_names("shapes") << "\n" << p.log();
  ASSERT_TRUE(p.close_request(*w));
  // The inverted document is unsaved: the close asks first, and N discards.
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of sunrise.png"}, 30)) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Every menu of the menu bar and every sub-menu in it at every depth, opened as a user
// opens them (a press on the title, the pointer resting on a sub-menu's row), on a document
// with a pixel layer: every greyed row the menus draw says why, the reason the row shows
// as its hint (logged with the rows, from the same rule). The rows that nothing in this
// build handles give "<label> is not available in this build"; none answers "unknown
// command".
TEST_F(ProgramSession, EveryGreyedRowOfEveryMenuSaysWhy) {
  testing::TempDir home;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "240x160", "xc:#3366cc", "PNG32:" + (home.path / "menus.png").string()})
                .status,
            0);
  UserSession p(*x_, home.path, {"menus.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  p.move_to({"--window", id, "700", "600"});
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const std::string names[] = {"File", "Edit", "Image", "Layer", "Type", "Select", "Filter", "View", "Window", "Help"};
  const PointerMoves move{.p = p, .window = id, .frames = &frames};
  // The rows of the menu's newest logged layout after `from` that stand right of `left`.
  auto rows_right_of = [&](const std::string& menu, std::size_t from, int left) {
    std::vector<LoggedRow> out;
    for (const LoggedRow& r : logged_rows(p.log(), menu, from))
      if (r.x >= left) out.push_back(r);
    return out;
  };
  std::size_t levels = 0;
  auto press = [&](const char* k) {
    p.key({k});
    frames.settle();
  };
  // Opens each sub-menu of the open menu's rows `level` from the keyboard (Down to its row,
  // Right opens it, Left closes it again), which logs the rows again with the sub-menu's,
  // and walks the sub-menu's own sub-menus the same way, however deep they go. `selected`
  // is the enabled row the keyboard stands on as the walk begins: none (-1) in a menu
  // opened by a click, the first (0) in a sub-menu opened by Right.
  std::function<void(const std::string&, const std::vector<LoggedRow>&, int)> walk =
      [&](const std::string& menu, const std::vector<LoggedRow>& level, int selected) {
        int index = -1;
        for (const LoggedRow& row : level) {
          if (!row.enabled) continue;
          ++index;
          // A sub-menu's row is marked in the log line that places it.
          if (!row.submenu) continue;
          for (; selected < index; ++selected) press("Down");
          const std::size_t from = p.log().size();
          press("Right");
          std::vector<LoggedRow> sub;
          const bool opened = p.poll_until([&] { return !(sub = rows_right_of(menu, from, row.x + row.w)).empty(); }, 10);
          EXPECT_TRUE(opened) << menu << " › " << row.label << " opened no sub-menu\n" << p.log().substr(from);
          if (opened) {
            ++levels;
            walk(menu, sub, 0);
          }
          press("Left");
        }
      };
  const std::size_t start = p.log().size();
  for (std::size_t t = 0; t < std::size(names); ++t) {
    SCOPED_TRACE(names[t]);
    const std::size_t from = p.log().size();
    move((titles[t].from + titles[t].to) / 2 - x0, 16);
    p.click({"--window", id, "1"});
    std::vector<LoggedRow> rows;
    ASSERT_TRUE(p.wait_until([&] { return !(rows = logged_rows(p.log(), names[t], from)).empty(); }, 10))
        << "the " << names[t] << " menu did not open\n" << p.log().substr(from);
    walk(names[t], rows, -1);
    p.key({"--window", id, "Escape"});
    frames.settle();
    p.key({"--window", id, "Escape"});
    frames.settle();
  }
  // Every row line written while the menus were open.
  const std::string log = p.log().substr(start);
  std::set<std::string> rows, greyed, unexplained;
  const std::string key = "brevanto_ui::menus: menu \"";
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    const std::string line = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
    const std::size_t label_end = line.find("\" at ");
    if (label_end == std::string::npos) continue;
    const std::string row = line.substr(0, label_end);
    rows.insert(row);
    const std::size_t disabled = line.find(" disabled", label_end);
    if (disabled == std::string::npos) continue;
    greyed.insert(row);
    const std::size_t reason = line.find(" disabled: ", label_end);
    if (reason == std::string::npos || line.size() <= reason + 11) unexplained.insert(row);
    EXPECT_EQ(line.find("unknown command"), std::string::npos) << line;
  }
  std::string list;
  for (const std::string& r : unexplained) list += "\n  " + r;
  EXPECT_TRUE(unexplained.empty()) << unexplained.size() << " greyed rows without a reason:" << list;
  // Paths to Vector File needs a path, which the document lacks.
  const std::size_t paths_row = log.rfind("row \"Paths to Vector File\u2026\" at ");
  ASSERT_NE(paths_row, std::string::npos);
  EXPECT_NE(log.substr(paths_row, log.find('\n', paths_row) - paths_row).find(" disabled: the document has no paths"),
            std::string::npos);
  EXPECT_GT(rows.size(), 400u) << "the walk reached the sub-menus";
  EXPECT_GT(greyed.size(), 20u);
  EXPECT_GT(levels, 30u);
  EXPECT_TRUE(p.close_request(*w));
}

namespace program_session_document_dialogs {

// A rectangle "x,y wxh" that follows `key` in the last line of the log holding `line`.
inline std::optional<std::array<int, 4>> logged_rect(const std::string& log, std::string_view line,
                                                      std::string_view key) {
  const std::size_t at = log.rfind(line);
  if (at == std::string::npos) return std::nullopt;
  const std::string text = log.substr(at, log.find('\n', at) - at);
  const std::size_t k = text.find(key);
  if (k == std::string::npos) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(text.c_str() + k + key.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4) return std::nullopt;
  return r;
}

// The compositor's render of the engine's active document.
inline std::vector<int> render_of(const Session& engine) {
  const DocState& st = *engine.active_state();
  const auto render = render_tiled(st.doc, Rect{0, 0, std::int32_t(st.doc->width), std::int32_t(st.doc->height)}, 256);
  return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
}

// Where the W x H picture `want` shows on the screen, every pixel within 1 of it, with the
// screen's pixels just outside each edge unlike the picture's own edge (so the canvas is
// exactly that size): every place of a shot is tried, and shots are taken again while
// the program of the session `p` redraws, for up to eight seconds under its rule.
inline std::optional<FoundPicture> shown_exactly(const UserSession& p, const testing::VirtualX& x, const fs::path& /*home*/,
                                                 FrameWatch& frames, int W, int H, const std::vector<int>& want) {
  const int SW = int(x.width()), SH = int(x.height());
  std::optional<FoundPicture> found;
  std::vector<std::uint8_t> shot;  // each poll's shot, in the storage of the last
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (!x.capture_root(shot)) return false;
    const auto place = screen_scan::exact_place(shot.data(), SW, SH, want.data(), W, H);
    if (!place) return false;
    found = FoundPicture{place->first, place->second, std::move(shot)};
    return true;
  }, 8);
  return found;
}

}  // namespace program_session_document_dialogs

// File › New… (Ctrl+N) shows the preset cards; a click on the Print tab and on Letter, a
// width and height typed in inches (Letter's unit) and Enter (Create) make a 400 x 250
// canvas. Image › Image Size… (Ctrl+Alt+I) with the ruler unit in percent: 50 typed in
// the focused Width and Enter halve it. X swaps the colours (black background); Canvas
// Size… (Ctrl+Alt+C): 150 % by 180 % with the top-left anchor adds 100 pixels of black right
// and below. After each step the screen equals the compositor's render of the engine's
// own result of the same commands, and the canvas is exactly that size.
TEST_F(ProgramSession, NewDocumentImageSizeAndCanvasSizeDialogsMakeTheSizesTyped) {
  using program_session_dialogs::logged_stack;
  using program_session_document_dialogs::logged_rect;
  using program_session_document_dialogs::render_of;
  using program_session_document_dialogs::shown_exactly;
  testing::TempDir home;
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json") << R"({"unitsAndRulers": {"rulers": "percent"}})";
  UserSession p(*x_, home.path, {}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::new_document=debug,brevanto_ui::sizing=debug,"
                "brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  auto key = [&](const std::string& k) {
    p.key({"--window", id, k});
    frames.settle();
  };
  auto type = [&](const std::string& t) {
    p.type_text({"--window", id, t});
    frames.settle();
  };
  const PointerMoves move{.p = p, .window = id, .frames = &frames};
  auto click = [&](int x, int y) {
    move(x, y);
    p.click({"--window", id, "1"});
    frames.settle();
  };
  auto stack_is = [&](std::size_t n) {
    return p.wait_until([&] {
      const auto s = logged_stack(p.log());
      return s && s->size() == n;
    }, 20);
  };
  const std::string layout = "new document layout:";
  // A rectangle of the layout once the window has settled where it stays (it is laid out
  // once before it is placed): the same in two reads with the frames between them drawn.
  auto settled_rect = [&](std::string_view line, std::string_view what) {
    std::optional<std::array<int, 4>> last, settled;
    bool first = true;
    (void)p.poll_until([&] {
      if (!first) frames.settle(0.3);
      first = false;
      const auto now = logged_rect(p.log(), line, what);
      if (now && last && *now == *last) settled = now;
      last = now;
      return settled.has_value();
    }, 10);
    if (settled) return *settled;
    ADD_FAILURE() << "no settled " << what << "\n" << p.log();
    return std::array<int, 4>{};
  };
  // 1. New Document.
  key("ctrl+n");
  ASSERT_TRUE(stack_is(1)) << p.log();
  const auto print = settled_rect(layout, " tab Print ");
  click(print[0] + print[2] / 2, print[1] + print[3] / 2);
  const auto letter = settled_rect(layout, " card Letter ");
  click(letter[0] + letter[2] / 2, letter[1] + letter[3] / 2);
  const auto width = settled_rect(layout, " width ");
  click(width[0] + width[2] / 2, width[1] + width[3] / 2);
  key("ctrl+a");
  type("1.3333");  // inches at 300 ppi: 400 pixels
  key("Tab");
  type("0.8333");  // 250 pixels
  std::size_t from = p.log().size();
  key("Return");
  ASSERT_TRUE(stack_is(0)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"command file.new ran"})) << p.log();
  Session engine;
  ASSERT_TRUE(engine.execute("file.new", json::Object{{"width", 400}, {"height", 250}, {"resolution", 300.0},
                                                      {"background", "white"}}));
  auto want = render_of(engine);
  ASSERT_EQ(want.size(), 400u * 250u * 3u);
  EXPECT_TRUE(shown_exactly(p, *x_, home.path, frames, 400, 250, want)) << "a 400 x 250 canvas\n" << p.log();

  // 2. Image Size at 50 %.
  from = p.log().size();
  key("ctrl+alt+i");
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Image Size";
  }, 20)) << p.log().substr(from);
  type("50");
  from = p.log().size();
  key("Return");
  ASSERT_TRUE(stack_is(0)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"command image.imageSize ran"})) << p.log().substr(from);
  ASSERT_TRUE(engine.execute("image.imageSize", json::Object{{"width", 200.0}, {"height", 125.0}, {"resolution", 300.0},
                                                             {"resample", "automatic"}}));
  want = render_of(engine);
  EXPECT_TRUE(shown_exactly(p, *x_, home.path, frames, 200, 125, want)) << "halved\n" << p.log().substr(from);

  // 3. Canvas Size: 100 pixels more right and below, in the background colour (black
  //    after X).
  key("x");
  from = p.log().size();
  key("ctrl+alt+c");
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Canvas Size";
  }, 20)) << p.log().substr(from);
  type("150");
  key("Tab");
  type("180");
  const auto grid = settled_rect("canvas size anchor grid:", ": ");
  click(grid[0] + 12, grid[1] + 12);
  from = p.log().size();
  key("Return");
  // The pointer off the canvas, where the Brush's cursor would cover it.
  p.move_to({"--window", id, "150", "750"});
  frames.settle();
  ASSERT_TRUE(stack_is(0)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"command image.canvasSize ran"})) << p.log().substr(from);
  ASSERT_TRUE(engine.execute("image.canvasSize", json::Object{{"width", 300.0}, {"height", 225.0}, {"anchor", "topLeft"},
                                                              {"extensionColor", "black"}}));
  want = render_of(engine);
  EXPECT_TRUE(shown_exactly(p, *x_, home.path, frames, 300, 225, want)) << "grown right and below\n" << p.log().substr(from);
  // The new document has unsaved changes: a close would ask first; the session ends the
  // program when it goes.
}

// Image › Canvas Size… (Ctrl+Alt+C) with 300000 x 300000 pixels typed and Enter: the
// program goes on answering while the huge canvas shows: Ctrl+Z undoes at once and brings
// the 320 x 200 canvas back on the screen.
TEST_F(ProgramSession, AHugeCanvasSizeKeepsTheProgramAnsweringAndUndoBringsTheCanvasBack) {
  using program_session_dialogs::logged_stack;
  using program_session_document_dialogs::shown_exactly;
  testing::TempDir home;
  fs::create_directories(home.path / "cfg");
  const fs::path png = home.path / "small.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "320x200", "xc:#3366cc", "PNG24:" + png.string()}).status, 0);
  UserSession p(*x_, home.path, {"small.png"}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::sizing=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + png.string() + " as document ", "first frame drawn "}))
      << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  auto key = [&](const std::string& k) {
    p.key({"--window", id, k});
    frames.settle();
  };
  auto type = [&](const std::string& t) {
    p.type_text({"--window", id, t});
    frames.settle();
  };
  const std::vector<int> want = [] {
    std::vector<int> v;
    for (int i = 0; i < 320 * 200; ++i) v.insert(v.end(), {0x33, 0x66, 0xcc});
    return v;
  }();
  // The pointer off the canvas, where the Brush's cursor would cover it.
  p.move_to({"--window", id, "150", "750"});
  frames.settle();
  ASSERT_TRUE(shown_exactly(p, *x_, home.path, frames, 320, 200, want)) << "the opened canvas\n" << p.log();

  std::size_t from = p.log().size();
  key("ctrl+alt+c");
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Canvas Size";
  }, 20)) << p.log().substr(from);
  key("ctrl+a");
  type("300000");
  key("Tab");
  key("ctrl+a");
  type("300000");
  from = p.log().size();
  key("Return");
  ASSERT_TRUE(p.wait_log({"command image.canvasSize ran"})) << p.log().substr(from);
  {
    // The dialog ran the command with the typed size in pixels.
    const std::string log = p.log().substr(from);
    const std::size_t at = log.find("sizing runs image.canvasSize ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::size_t start = at + std::string_view("sizing runs image.canvasSize ").size();
    const std::string line = log.substr(start, log.find('\n', start) - start);
    const auto params = json::parse(line);
    ASSERT_TRUE(params.has_value()) << line;
    for (const char* side : {"width", "height"}) {
      ASSERT_NE(params->find(side), nullptr) << line;
      EXPECT_EQ(*params->find(side), json::Value(300000.0)) << line;
    }
  }
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 20)) << p.log().substr(from);
  // The huge canvas on the screen, the program still answers: Ctrl+Z runs at once.
  from = p.log().size();
  key("ctrl+z");
  ASSERT_TRUE(p.wait_log({"command edit.undo ran"})) << p.log().substr(from);
  EXPECT_TRUE(shown_exactly(p, *x_, home.path, frames, 320, 200, want)) << "the canvas back after the undo\n" << p.log().substr(from);
  // The program ends with the session; the document's changes were undone.
}

// A native document of 300000 x 300000 pixels (a 320 x 200 picture in the middle of a
// transparent extension) opens and shows while the program goes on answering: Canvas
// Size… opens, and 320 x 200 typed into it brings the picture back as the whole canvas.
TEST_F(ProgramSession, AHugeNativeDocumentOpensAndTheProgramGoesOnAnswering) {
  using program_session_dialogs::logged_stack;
  using program_session_document_dialogs::render_of;
  using program_session_document_dialogs::shown_exactly;
  testing::TempDir home;
  fs::create_directories(home.path / "cfg");
  const fs::path huge = home.path / "huge.qvelt";
  Session engine;
  {
    engine.docs.push_back(DocState::create(Document::with_background("huge", 320, 200, ColorMode::Rgb, SampleType::U8,
                                                                     Color{ColorMode::Rgb, {0.2f, 0.4f, 0.8f, 0.0f}, 1.0f}),
                                           std::nullopt));
    engine.active = 0;
    ASSERT_TRUE(engine.execute("image.canvasSize", json::Object{{"width", 300000}, {"height", 300000},
                                                                {"extensionColor", "transparent"}}));
    ASSERT_TRUE(engine.execute("file.saveACopy", json::Object{{"path", huge.string()}}));
  }
  UserSession p(*x_, home.path, {"huge.qvelt"}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::sizing=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + huge.string() + " as document ", "first frame drawn "}))
      << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  auto key = [&](const std::string& k) {
    p.key({"--window", id, k});
    frames.settle();
  };
  auto type = [&](const std::string& t) {
    p.type_text({"--window", id, t});
    frames.settle();
  };
  // The pointer off the canvas, where the Brush's cursor would cover it.
  p.move_to({"--window", id, "150", "750"});
  frames.settle();
  std::size_t from = p.log().size();
  key("ctrl+alt+c");
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Canvas Size";
  }, 20)) << p.log().substr(from);
  key("ctrl+a");
  type("320");
  key("Tab");
  key("ctrl+a");
  type("200");
  from = p.log().size();
  key("Return");
  ASSERT_TRUE(p.wait_log({"command image.canvasSize ran"})) << p.log().substr(from);
  EXPECT_NE(p.log().find("sizing runs image.canvasSize {\"anchor\":\"center\",\"extensionColor\":\"background\","
                         "\"height\":200.0,\"relative\":false,\"width\":320.0}", from),
            std::string::npos)
      << p.log().substr(from);
  // The view kept the huge canvas's zoom and centre: Fit on Screen centres the canvas,
  // then 100 % shows the picture pixel for pixel.
  from = p.log().size();
  key("ctrl+0");
  ASSERT_TRUE(p.wait_log({"command view.fitOnScreen ran"})) << p.log().substr(from);
  key("ctrl+1");
  ASSERT_TRUE(p.wait_log({"command view.actualPixels ran"})) << p.log().substr(from);
  ASSERT_TRUE(engine.execute("image.canvasSize", json::Object{{"width", 320}, {"height", 200}}));
  const std::vector<int> want = render_of(engine);
  ASSERT_EQ(want.size(), 320u * 200u * 3u);
  EXPECT_TRUE(shown_exactly(p, *x_, home.path, frames, 320, 200, want)) << "the picture as the whole canvas\n" << p.log().substr(from);
}

// A Brush press on a shape layer raises the rasterize prompt instead of painting; Enter
// (OK) rasterizes the shape and replays the press, and the screen then equals the
// compositor's render of the engine's own rasterize and stroke (its parameters as the
// program logged them) on the opened document.
TEST_F(ProgramSession, ABrushPressOnAShapeLayerAsksToRasterizeItAndEnterPaints) {
  using program_session_dialogs::logged_stack;
  constexpr int W = 240, H = 160;
  Session maker;
  ASSERT_TRUE(maker.execute("file.new", json::Object{{"width", W}, {"height", H}, {"background", "white"}}));
  ASSERT_TRUE(maker.execute("shape.create", json::Object{{"rect", json::Array{json::Value(20), json::Value(20),
                                                                               json::Value(120), json::Value(100)}}}));
  const Document opened = *maker.active_state()->doc;
  ASSERT_EQ(opened.layers.back().content.kind(), LayerContent::Kind::Shape);
  const auto written = io::export_(opened, "shape.qvelt", {});
  ASSERT_TRUE(written.has_value());
  testing::TempDir home;
  std::ofstream(home.path / "shape.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  Session engine;
  open_in(engine, opened);
  const std::vector<int> full = rendered(engine, W, H);
  UserSession p(*x_, home.path, {"shape.qvelt"}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  FrameWatch frames(p.display(), *w);
  // The whole picture, not only its first row: the Color panel's field has a white corner.
  const auto before = program_session_document_dialogs::shown_exactly(p, *x_, home.path, frames, W, H, full);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto pause = [&] { frames.settle(); };
  // The Move Tool, then B for the Brush; a click outside the shape, on its layer.
  p.move_to({std::to_string(before->x + 180), std::to_string(before->y + 130)});
  pause();
  keys_settled(p, frames, {"v", "b"});
  p.click({"1"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log());
    return s && s->size() == 1 && (*s)[0].title == "Brevanto";
  }, 20)) << p.log();
  EXPECT_EQ(logged_strokes(p.log()).size(), 0u) << "the press did not reach the Brush";
  EXPECT_LE(worst_difference(*x_, *before, W, H, full), 1) << "nothing painted before the answer";
  p.key({"--window", std::to_string(*w), "Return"});
  ASSERT_TRUE(p.wait_log({"command layer.rasterize.shape ran", std::string(kStrokeRuns)})) << p.log();
  const std::vector<json::Value> strokes = logged_strokes(p.log());
  ASSERT_EQ(strokes.size(), 1u) << p.log();
  ASSERT_TRUE(engine.execute("layer.rasterize.shape", json::Object{{"layer", opened.layers.back().id.value}}));
  ASSERT_TRUE(engine.execute("paint.stroke", strokes[0]));
  const std::vector<int> painted = rendered(engine, W, H);
  // The pointer off the canvas, where the Brush's cursor would cover it.
  p.move_to({std::to_string(before->x + W + 300), std::to_string(before->y + H + 200)});
  pause();
  ASSERT_NE(painted, full) << "the replayed press painted nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, painted), 1) << "the screen is not the engine's stroke";
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
