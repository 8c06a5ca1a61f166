// The program as a user meets it (see program_session.hpp). Start-up, the window and what
// it takes from the desktop: files named on the command line, closing, crash recovery, the
// preferences file's theme, scale and font, the document windows and tabs, the keyboard
// layout.
#include "base/testing/outside_tool.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto {
namespace program_session_test {

TEST(ProgramCommandLine, HelpDescribesTheControlServer) {
  testing::TempDir dir;
  const std::vector<std::string> env{"HOME=" + dir.path.string(), "BREVANTO_CONFIG_DIR=" + (dir.path / "cfg").string(),
                                     "BREVANTO_LOG=off"};
  const auto help = run_tool({program(), "--help"}, {.errors = testing::ToolErrors::Discarded, .env = env});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\n  --control <port> "), std::string::npos) << help.out;
  // This build serves control requests: the help says nothing of a missing server.
  EXPECT_EQ(help.out.find("The control server is not in this build"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("\n  BREVANTO_AUTOMATION_READ_ROOT "), std::string::npos) << help.out;
  const auto bad = run_tool({program(), "--control", "0", "--control-token", "zz"},
                            {.errors = testing::ToolErrors::WithOutput, .env = env});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out,
            "brevanto: cannot configure control authentication: control token must contain exactly 64 "
            "hexadecimal characters\n");
}

TEST_F(ProgramSession, OpensTheFilesNamedOnTheCommandLineAndClosesOnTheWindowManagersRequest) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  // The desktop's opener is a stand-in that writes down the arguments it was given.
  const fs::path programs = dir.path / "bin";
  const fs::path opened_by = dir.path / "opened.txt";
  fs::create_directories(programs);
  std::ofstream(programs / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << opened_by.string()
                                       << ".part' && mv '" << opened_by.string() << ".part' '"
                                       << opened_by.string() << "'\n";
  fs::permissions(programs / "xdg-open", fs::perms::owner_all);
  // Relative names, as a user types them in the folder that holds the files.
  // The menus write where they drew their rows at debug level.
  UserSession p(*x_, dir.path, {"sunrise.png", "harbour.jpg", "layers.ora", "damaged.png"}, programs,
                {}, "info,brevanto_ui::menus=debug,brevanto_ui::document_area=debug");
  ASSERT_TRUE(p.started());

  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << "no window of class Brevanto" << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes

  // Under Xvfb the window draws with Mesa's software renderer: the notice saying so shows
  // above the status line for its first seconds (the window's frame is otherwise one
  // colour there), and the log says it too.
  {
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int x0 = geometry.x, y0 = geometry.y, width = geometry.width, height = geometry.height;
    ASSERT_GT(width, 400) << geometry.out;
    bool toast = false;
    bool captured = true;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.05);
      const auto shot = x_->capture_root(dir.path);
      if (!(captured = shot.has_value())) return true;
      std::size_t lit = 0;
      for (int y = y0 + height - 24 - 60; y < y0 + height - 24; ++y)
        for (int x = x0 + width - 300; x < x0 + width; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          lit += (*shot)[i] > 100 || (*shot)[i + 1] > 100 || (*shot)[i + 2] > 100;
        }
      toast = lit > 50;
      return toast;
    }, 2);
    ASSERT_TRUE(captured);
    EXPECT_TRUE(toast) << "no notice above the status line";
  }

  // The three documents are in the session, one log line each, and the damaged file's
  // refusal names it and why; the others still open.
  const std::string opened = "brevanto_ui::file_open: opened ";
  EXPECT_TRUE(p.wait_log({opened + files.png.string() + " as document ",
                          opened + files.jpeg.string() + " as document ",
                          opened + files.ora.string() + " as document ",
                          "WARN  [main] brevanto_ui::file_open: Couldn't open damaged.png: ",
                          "first frame drawn ",
                          "INFO  [main] brevanto: graphics: No compatible hardware graphics adapter; "
                          "using software graphics.",
                          "INFO  [main] brevanto_ui::gpu_canvas: Graphics adapter: llvmpipe",
                          "INFO  [main] brevanto_ui::gpu_canvas: Backend: gl (cpu)",
                          "INFO  [main] brevanto_ui::gpu_canvas: Image compositor: CPU",
                          "INFO  [main] brevanto_ui::gpu_canvas: Window renderer: Software adapter"}))
      << p.log() << read_file(p.stderr_path());
  const std::string log = p.log();
  std::size_t count = 0;
  for (std::size_t at = log.find(opened); at != std::string::npos; at = log.find(opened, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << log;
  EXPECT_NE(log.find("opening 4 files named on the command line"), std::string::npos) << log;

  // The window's class is the one the desktop file names, so launchers group it.
  const std::string desktop = read_file(BREVANTO_DESKTOP_FILE);
  const auto cls = window_class(p.display(), *w);
  ASSERT_TRUE(cls.has_value());
  EXPECT_NE(desktop.find("\nStartupWMClass=" + cls->second + "\n"), std::string::npos) << cls->second;
  EXPECT_EQ(cls->first, "brevanto");

  // The window's icon is the program's icon as rsvg-convert renders it.
  const auto icon = window_icon(p.display(), *w);
  ASSERT_TRUE(icon.has_value()) << "no _NET_WM_ICON";
  const fs::path rendered = dir.path / "icon.rgba";
  ASSERT_EQ(run_tool({"/bin/sh", "-c", "/usr/bin/rsvg-convert -w " + std::to_string(icon->width) + " -h " +
                                           std::to_string(icon->height) + " '" + BREVANTO_ICON_SVG +
                                           "' | /usr/bin/convert png:- -depth 8 rgba:'" + rendered.string() + "'"})
                .status, 0);
  const std::string want = read_file(rendered);
  ASSERT_EQ(want.size(), icon->rgba.size());
  std::size_t off = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    off += std::abs(int(std::uint8_t(want[i])) - int(icon->rgba[i])) > 1;
  EXPECT_EQ(off, 0u) << "icon samples that differ from the rendering";

  // Real pointer and keyboard input reach the window and change nothing that matters here
  // (the Move Tool first: a click of the starting tool, the Brush, would paint a dab).
  const std::string id = std::to_string(*w);
  p.move_to({"--window", id, "300", "200"});
  p.key({"v"});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  p.move_to({"--window", id, "700", "500"});
  frames.settle(0.3);
  EXPECT_TRUE(p.running()) << read_file(p.stderr_path());

  // The title bar's menu bar: a click on "File" (the first title) opens its menu below
  // the title bar, lit text on the dark document area, and a second click closes it.
  {
    const WindowGeometry geometry = p.geometry(id);
    const int x0 = geometry.x, y0 = geometry.y;
    // Below the title bar, the options bar (36 points in the default theme) and the
    // document tab strip (at most 36 points high), whose active tab's title is lit, and
    // right of the tools bar (40 points), whose icons are.
    constexpr int kBelowTabs = 106;
    auto lit_below_title = [&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return std::size_t{0};
      std::size_t lit = 0;
      for (int y = y0 + kBelowTabs; y < y0 + 300; ++y)
        for (int x = x0 + 52; x < x0 + 260; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          lit += (*shot)[i] > 120 && (*shot)[i + 1] > 120 && (*shot)[i + 2] > 120;
        }
      return lit;
    };
    EXPECT_LT(lit_below_title(), 20u) << "nothing drawn there before the menu opens";
    auto lit_at = [&](const std::vector<std::uint8_t>& shot, int x, int y) {
      const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
      return shot[i] > 120 && shot[i + 1] > 120 && shot[i + 2] > 120;
    };
    // Lit pixels inside a rectangle of window points.
    auto lit_in = [&](const std::vector<std::uint8_t>& shot, int x, int y, int w, int h) {
      std::size_t lit = 0;
      for (int yy = y0 + y; yy < y0 + y + h; ++yy)
        for (int xx = x0 + x; xx < x0 + x + w; ++xx) lit += lit_at(shot, xx, yy);
      return lit;
    };
    std::size_t log_from = p.log().size();
    p.move_to({"--window", id, "48", "16"});
    p.click({"--window", id, "1"});
    std::size_t lit = 0;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      lit = lit_below_title();
      return lit >= 300;
    }, 4);
    EXPECT_GE(lit, 300u) << "the File menu did not open";
    // The File level's rows stand where the program says it drew them: each row's text
    // lights its rectangle, the rows go down one under the other below the title bar, and
    // beside the level the document area stays dark.
    {
      std::vector<LoggedRow> rows;
      ASSERT_TRUE(p.wait_until([&] { return (rows = logged_rows(p.log(), "File", log_from)).size() >= 10; }, 10))
          << p.log().substr(log_from);
      EXPECT_EQ(rows.front().label, "New\u2026");
      const auto shot = x_->capture_root(dir.path);
      ASSERT_TRUE(shot.has_value());
      int right = 0, bottom = 0;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const LoggedRow& r = rows[i];
        EXPECT_GE(r.y, 30) << r.label << " below the title bar";
        if (i > 0) {
          EXPECT_GE(r.y, rows[i - 1].y + rows[i - 1].h - 1) << r.label;
        }
        EXPECT_GE(lit_in(*shot, r.x, r.y, r.w, r.h), r.enabled ? 15u : 0u) << r.label;
        right = std::max(right, r.x + r.w);
        bottom = std::max(bottom, r.y + r.h);
      }
      EXPECT_LT(lit_in(*shot, right + 40, kBelowTabs, 200, bottom - kBelowTabs), 5u) << "beside the level";
    }
    p.click({"--window", id, "1"});
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      lit = lit_below_title();
      return lit < 20;
    }, 4);
    EXPECT_LT(lit, 20u) << "the File menu did not close";

    // The menus are those of the menu item list: the titles, File to Help, stand apart in
    // the title band; Help opens with its search box and, below it, the model's six entries
    // (a separator between them), and its second, "Brevanto Website", opens the product's
    // address through the desktop's opener, given as its one argument.
    const auto band = x_->capture_root(dir.path);
    ASSERT_TRUE(band.has_value());
    const std::vector<LitRun> titles = menu_title_runs(*band, int(x_->width()), x0, y0);
    ASSERT_EQ(titles.size(), 10u) << "the title band holds File, Edit, Image, Layer, Type, Select, Filter, "
                                     "View, Window and Help";
    const LitRun help = titles.back();
    const int help_x = (help.from + help.to) / 2 - x0;
    log_from = p.log().size();
    p.move_to({"--window", id, std::to_string(help_x), "16"});
    p.click({"--window", id, "1"});
    std::vector<LoggedRow> entries;
    ASSERT_TRUE(p.wait_until([&] { return (entries = logged_rows(p.log(), "Help", log_from)).size() >= 6; }, 10))
        << p.log().substr(log_from);
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[1].label, "Brevanto Website");
    std::vector<LitRun> rows;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return rows.size() == 6;
      rows = lit_runs(*shot, int(x_->width()), false, help.from - 4, help.from + 240, y0 + entries.front().y,
                      y0 + entries.back().y + entries.back().h, 3);
      std::erase_if(rows, [](const LitRun& r) { return r.to - r.from < 4; });  // a separator line
      return rows.size() == 6;
    }, 6);
    ASSERT_EQ(rows.size(), 6u) << "the Help menu's entries";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_GE(rows[i].from - y0, entries[i].y) << entries[i].label;
      EXPECT_LE(rows[i].to - y0, entries[i].y + entries[i].h) << entries[i].label;
    }
    const int website_y = entries[1].y + entries[1].h / 2;
    p.move_to({"--window", id, std::to_string(help_x + 20), std::to_string(website_y)});
    frames.settle(0.2);
    p.click({"--window", id, "1"});
    EXPECT_TRUE(p.poll_until([&] { return fs::exists(opened_by); }, 10)) << "the opener was not run";
    EXPECT_EQ(read_file(opened_by), "1\nhttps://brevanto.app/\n");
  }

  // The command palette: Ctrl+F opens it over the dimmed window listing the recent
  // commands, here the one command run so far (a lit row in its panel below the search
  // field); typing lists the twelve best matches; Escape closes it.
  {
    const WindowGeometry geometry = p.geometry(id);
    const int x0 = geometry.x, y0 = geometry.y, width = geometry.width;
    auto panel_rows = [&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return std::size_t{0};
      // Lit text rows inside the panel's column where its twelve 32-point rows go (the
      // panel's top stands 110 points below the window's top).
      std::size_t rows = 0;
      bool in_row = false;
      for (int y = y0 + 172; y < y0 + 172 + 12 * 32; ++y) {
        bool any = false;
        for (int x = x0 + width / 2 - 270; x < x0 + width / 2 + 270 && !any; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          any = (*shot)[i] > 120 && (*shot)[i + 1] > 120 && (*shot)[i + 2] > 120;
        }
        if (any && !in_row) ++rows;
        in_row = any;
      }
      return rows;
    };
    // The Help menu chosen above may still be on screen for a frame or two on a slow run.
    EXPECT_TRUE(p.poll_until([&] { return panel_rows() == 0; }, 10)) << "nothing there before the palette opens";
    p.key({"--window", id, "ctrl+f"});
    std::size_t rows = 0;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      rows = panel_rows();
      return rows >= 2;
    }, 6);
    EXPECT_EQ(rows, 2u) << "the recent command and the footer's hint";
    // The search field starts with the "search" icon: a lens 16 points across in its 22-point
    // cell at the panel's left edge (the panel is 560 points wide, centred 10 points left of
    // the window's middle, 110 points below its top), clear of the field's hint text.
    {
      const auto shot = x_->capture_root(dir.path);
      ASSERT_TRUE(shot.has_value());
      auto lit = [&](int x, int y) {
        const std::size_t i = (std::size_t(y0 + y) * x_->width() + std::size_t(x0 + x)) * 3;
        return (*shot)[i] > 100 && (*shot)[i + 1] > 100 && (*shot)[i + 2] > 100;
      };
      const int panel_left = width / 2 - 290;
      // The first run of lit columns from the panel's left edge is the icon.
      int first = -1, last = -1, top = 1 << 20, bottom = -1, count = 0;
      for (int x = panel_left; x < panel_left + 60; ++x) {
        bool any = false;
        for (int y = 110; y < 150; ++y)
          if (lit(x, y)) {
            any = true;
            ++count;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
        if (any) {
          if (first < 0) first = x;
          last = x;
        } else if (first >= 0 && x - last > 2) {
          break;
        }
      }
      ASSERT_GE(first, 0) << "no search icon at the panel's left";
      EXPECT_LE(first - panel_left, 26) << "the icon sits in the panel's first cell, inside its margin";
      EXPECT_GE(count, 15) << "lit pixels of the icon";
      EXPECT_GE(last - first + 1, 10) << "its width";
      EXPECT_LE(last - first + 1, 17) << "its width";
      EXPECT_GE(bottom - top + 1, 10) << "its height";
      EXPECT_LE(bottom - top + 1, 17) << "its height";
    }
    p.type_text({"--window", id, "tool"});
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      rows = panel_rows();
      return rows >= 12;
    }, 6);
    EXPECT_EQ(rows, 12u) << "the palette's twelve rows";

    const std::size_t escaped = p.log().size();
    p.key({"--window", id, "Escape"});
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      rows = panel_rows();
      return rows <= 0;
    }, 6);
    // The palette logs its settled state under the menus' target ("palette closed").
    EXPECT_EQ(rows, 0u) << "Escape closes the palette\n" << p.log().substr(escaped);
  }

  // A tab's close button: under the pointer its "x" lights up (the primary text colour) in
  // the button's square near the tab's right end, and a click on it closes that document
  // and only that one.
  {
    using program_tabs_e2e::logged_tabs;
    std::map<std::size_t, program_tabs_e2e::LoggedTab> tabs;
    ASSERT_TRUE(p.wait_until([&] { return (tabs = logged_tabs(p.log(), 0)).size() == 3; }, 10)) << p.log();
    const program_tabs_e2e::LoggedTab first = tabs[0];
    const std::string second = tabs[1].name, third = tabs[2].name;
    // The button is centred 12 points (13 in the Pro look) left of the tab's right edge.
    const int bx = int(first.right - 12.5f), by = int(first.centre().second);
    const WindowGeometry geometry = p.geometry(id);
    const int x0 = geometry.x, y0 = geometry.y;
    p.move_to({"--window", id, std::to_string(bx), std::to_string(by)});
    std::size_t lit = 0;
    int left = 1 << 20, right = -1;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.1);
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return lit >= 4;
      lit = 0;
      for (int y = by - 8; y <= by + 8; ++y)
        for (int x = bx - 8; x <= bx + 8; ++x) {
          const std::size_t i = (std::size_t(y0 + y) * x_->width() + std::size_t(x0 + x)) * 3;
          if ((*shot)[i] > 120 && (*shot)[i + 1] > 120 && (*shot)[i + 2] > 120) {
            ++lit;
            left = std::min(left, x);
            right = std::max(right, x);
          }
        }
      return lit >= 4;
    }, 4);
    EXPECT_GE(lit, 4u) << "the hovered close button's x";
    EXPECT_LE(right - left + 1, 10) << "an x at most 10 or 11 points across";
    const std::size_t from = p.log().size();
    p.click({"--window", id, "1"});
    ASSERT_TRUE(p.wait_until([&] {
      tabs = logged_tabs(p.log(), from);
      return tabs.size() == 2;
    }, 20)) << p.log().substr(from);
    EXPECT_EQ(tabs[0].name, second);
    EXPECT_EQ(tabs[1].name, third);
  }

  // The window manager's close request ends the program normally.
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());

  const std::string end = p.log();
  EXPECT_NE(end.find("INFO  [main] brevanto: exiting with status 0"), std::string::npos) << end;
  EXPECT_EQ(end.find("ERROR"), std::string::npos) << end;
}

// Closing with unsaved changes: the window manager's close request and SIGTERM (a quit
// signal, posted as the window's close) both show the unsaved-changes prompt and keep the
// program running (Escape cancels); N, No (don't save), ends it with status 0.
TEST_F(ProgramSession, ClosingWithUnsavedChangesAsksFirstAndNoEndsTheProgram) {
  testing::TempDir dir;
  const Fixtures f(dir.path);
  ASSERT_TRUE(f.made());
  UserSession p(*x_, dir.path, {f.png.string()}, {}, {},
                "info,brevanto::redraw=debug,brevanto_ui::canvas=debug,brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn ", "as document 1 of 1"})) << p.log();
  // The software-graphics notice stands in the band compared below until its time is up (a
  // real clock: the notices' six seconds): the window is compared as it is once it went.
  ASSERT_TRUE(p.wait_log({"notice gone: "})) << p.log();
  const std::string id = std::to_string(*w);
  p.move_to({"--window", id, "700", "500"});
  p.focus({"--sync", id});
  // Image › Adjustments › Invert: the document has unsaved changes. The inverted canvas is
  // on the screen once the pass that refreshed the canvas after the command has presented
  // its frame.
  const std::size_t inverted_from = p.log().size();
  p.key({"ctrl+i"});
  ASSERT_TRUE(p.wait_log({"shortcut runs image.adjustments.invert"}, 15, inverted_from)) << p.log();
  ASSERT_TRUE(p.drawn_after(p.log().find("shortcut runs image.adjustments.invert", inverted_from), "canvas refresh: "))
      << p.log().substr(inverted_from);
  frames.settle();
  const std::optional<std::vector<std::uint8_t>> before = x_->capture_root(dir.path);
  ASSERT_TRUE(before.has_value());
  // The pixels that a capture now shows changed from `before`, in a band across the
  // middle of the screen (the software-renderer notice at the bottom fades meanwhile).
  auto changed = [&] {
    const std::optional<std::vector<std::uint8_t>> now = x_->capture_root(dir.path);
    if (!now || now->size() != before->size()) return std::size_t{0};
    std::size_t n = 0;
    const std::size_t row = std::size_t(x_->width()) * 3;
    for (std::size_t i = row * 150; i + 2 < row * 750; i += 3)
      n += std::abs(int((*now)[i]) - int((*before)[i])) + std::abs(int((*now)[i + 1]) - int((*before)[i + 1])) +
               std::abs(int((*now)[i + 2]) - int((*before)[i + 2])) > 24;
    return n;
  };
  const std::string asked = "brevanto_ui::discard_ui: asking about the unsaved changes of sunrise.png (file.exit)";
  auto asks = [&](std::size_t times) {
    return p.wait_until([&] {
      const std::string log = p.log();
      std::size_t n = 0;
      for (std::size_t at = log.find(asked); at != std::string::npos; at = log.find(asked, at + 1)) ++n;
      return n >= times;
    }, 30);
  };
  // 1. The window manager's close request: the prompt, and the program stays.
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_TRUE(asks(1)) << p.log();
  EXPECT_TRUE(p.poll_until([&] { return changed() > 20000; }, 10)) << "the prompt and its backdrop are drawn";
  EXPECT_TRUE(p.running());
  p.key({"Escape"});
  EXPECT_TRUE(p.poll_until([&] { return changed() < 200; }, 10)) << "Escape cancels: the window as before";
  EXPECT_TRUE(p.running());
  // 2. SIGTERM takes the same road; No ends the program normally.
  p.signal(SIGTERM);
  EXPECT_TRUE(asks(2)) << p.log();
  EXPECT_TRUE(p.poll_until([&] { return changed() > 20000; }, 10));
  EXPECT_TRUE(p.running());
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  const std::string end = p.log();
  EXPECT_NE(end.find("INFO  [main] brevanto: exiting with status 0"), std::string::npos) << end;
}

TEST_F(ProgramSession, AnIdleWindowAutosavesAndTheNextStartRecoversAfterACrash) {
  testing::TempDir dir;
  const Fixtures f(dir.path);
  ASSERT_TRUE(f.made());
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"fileHandling": {"autosaveMinutes": 1}})";
  const fs::path recovery = dir.path / "cfg" / "Recovery";
  {
    UserSession p(*x_, dir.path, {f.png.string()});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
    // The first healthy frames settle the GPU start-up: its marker goes.
    EXPECT_TRUE(p.poll_until([&] { return !fs::exists(dir.path / "cfg" / "gpu-starting.json"); }, 30));
    const std::string id = std::to_string(*w);
    p.move_to({"--window", id, "700", "500"});
    p.focus({"--sync", id});
    // Image › Adjustments › Invert changes the document; then no more input.
    p.key({"ctrl+i"});
    EXPECT_TRUE(p.wait_log({"shortcut runs image.adjustments.invert"}, 15)) << p.log();
    EXPECT_TRUE(recovery_sidecars(recovery).empty());
    ASSERT_TRUE(p.poll_until([&] { return !recovery_sidecars(recovery).empty(); }, 120))
        << p.log();
    // The copy is complete once its sidecar is there; the run ends as a crash would.
  }
  const std::vector<fs::path> left = recovery_sidecars(recovery);
  ASSERT_EQ(left.size(), 1u);
  const auto info = json::parse(read_file(left[0]));
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(*info->find("original_path"), json::Value(f.png.string()));
  // The copy holds the revision that was autosaved: the picture inverted, as ImageMagick's
  // negation of the file gives it, in 8 bits.
  {
    const fs::path negated = dir.path / "negated.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", f.png.string(), "-negate", negated.string()}).status, 0);
    auto want = import_file(negated);
    ASSERT_TRUE(want.has_value());
    fs::path bundle = left[0];
    auto got = load_path_with(bundle.replace_extension(".qvelt"), LoadLimits{});
    ASSERT_TRUE(got.has_value()) << got.error().message();
    const auto render_of = [](Document d) {
      const std::uint32_t w = d.width, h = d.height;
      auto r = render_tiled(std::make_shared<const Document>(std::move(d)), Rect{0, 0, int(w), int(h)}, 256);
      return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
    };
    const std::vector<std::uint8_t> a = render_of(std::move(*got)), b = render_of(std::move(want->document));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    EXPECT_LE(worst, 1);
  }
  {
    UserSession q(*x_, dir.path, {});
    ASSERT_TRUE(q.started());
    ASSERT_TRUE(q.window().has_value()) << read_file(q.stderr_path());
    EXPECT_TRUE(q.wait_log({"brevanto_ui::prefs_ui: crash recovery: 1 documents to reopen",
                            "brevanto_ui::prefs_ui: Recovered sunrise"}))
        << q.log();
    // Reopened and unsaved: its entry is its own now and stays.
    EXPECT_EQ(recovery_sidecars(recovery).size(), 1u);
  }
}

TEST_F(ProgramSession, TakesItsThemeAndRememberedToolOptionsFromThePreferencesFile) {
  struct Case {
    const char* prefs;
    interface::ThemeKind theme;
    const char* warning;
  };
  const Case cases[] = {
      {R"({"interface": {"theme": "studioLight"}, "toolOptions": {"tolerance": "high", "feather": 2}})",
       interface::ThemeKind::StudioLight,
       "WARN  [main] brevanto_ui::tool_memory: Preferences: ignoring the remembered tool option "
       "`tolerance`: \"high\""},
      {R"({"interface": {"theme": "solarizedDark"}, "toolOptions": [1, 2, 3]})",
       interface::ThemeKind::SolarizedDark,
       "WARN  [main] brevanto_ui::tool_memory: Preferences: the remembered tool options are not "
       "an object; using the defaults"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    testing::TempDir dir;
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json") << c.prefs;
    UserSession p(*x_, dir.path, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    EXPECT_TRUE(p.wait_log({c.warning, "first frame drawn "})) << p.log();
    FrameWatch frames(p.display(), w.value_or(0));

    // The title and status bands show the theme's window colour.
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int x0 = geometry.x, y0 = geometry.y, height = geometry.height;
    ASSERT_GT(height, 100) << geometry.out;
    const interface::Tokens tk = interface::Tokens::of(c.theme);
    bool themed = false;
    bool captured = true;
    std::string seen;
    (void)p.poll_until([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!(captured = shot.has_value())) return true;
      themed = true;
      seen.clear();
      for (int y : {y0 + 8, y0 + height - 6}) {
        const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x0 + 4)) * 3;
        const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
        seen += std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " ";
        themed = themed && std::abs(r - tk.window.r) <= 2 && std::abs(g - tk.window.g) <= 2 &&
                 std::abs(b - tk.window.b) <= 2;
      }
      if (!themed) frames.settle(0.1);
      return themed;
    }, 10);
    ASSERT_TRUE(captured);
    EXPECT_TRUE(themed) << "bands " << seen;

    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
    // The remembered value is left as it was: nothing changed the options.
    auto stored = json::parse(read_file(dir.path / "cfg" / "preferences.json"));
    ASSERT_TRUE(stored.has_value());
    auto original = json::parse(c.prefs);
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(*stored->find("toolOptions"), *original->find("toolOptions"));
  }
}

// The interface scale of the preferences file: at "200" on the virtual display (one pixel
// per point) the title band is twice as tall on screen as at "100".
TEST_F(ProgramSession, DrawsTheInterfaceAtTheScaleOfThePreferencesFile) {
  auto band_height = [&](const char* scale) -> int {
    testing::TempDir dir;
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json")
        << R"({"interface": {"theme": "studioLight", "uiScale": ")" << scale << R"("}})";
    UserSession p(*x_, dir.path, {});
    if (!p.started()) return -1;
    const std::optional<::Window> w = p.window();
    if (!w || !p.wait_log({"first frame drawn "})) return -1;
    FrameWatch frames(p.display(), *w);
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int x0 = geometry.x, y0 = geometry.y, height = geometry.height;
    const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::StudioLight);
    int band = -1;
    bool captured = true;
    // The band's rows, from the window's top, in the theme's window colour at the left edge.
    (void)p.poll_until([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!(captured = shot.has_value())) return true;
      auto window_colour = [&](int y) {
        const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x0 + 4)) * 3;
        return std::abs((*shot)[i] - tk.window.r) <= 2 && std::abs((*shot)[i + 1] - tk.window.g) <= 2 &&
               std::abs((*shot)[i + 2] - tk.window.b) <= 2;
      };
      int rows = 0;
      while (rows < height && window_colour(y0 + rows)) ++rows;
      if (rows > 4 && rows == band) return true;  // the same on two captures: settled
      band = rows;
      frames.settle(0.2);
      return false;
    }, 10);
    if (!captured) return -1;
    if (p.close_request(*w)) (void)p.wait_exit();
    return band;
  };
  const int normal = band_height("100");
  const int doubled = band_height("200");
  ASSERT_GT(normal, 4);
  EXPECT_NEAR(doubled, 2 * normal, 3) << "100%: " << normal << " rows, 200%: " << doubled;
  std::printf("title band: %d rows at 100%%, %d at 200%%\n", normal, doubled);
}

// Window › Theme › Solarized Dark, chosen with the mouse, redraws the window in that theme
// at once, with no further input: the menu closes and the title band takes the theme's
// window colour.
TEST_F(ProgramSession, ChoosesAThemeFromTheWindowMenu) {
  testing::TempDir dir;
  // No start screen: the menu rows are counted by their lit text over the empty area.
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"general": {"autoShowHomeScreen": false}})";
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  // The software-graphics notice asks for a frame when its time is up (a real clock: the
  // notices' six seconds) and logs that it went; past that frame, nothing but the choice
  // itself can redraw the window.
  ASSERT_TRUE(p.wait_log({"notice gone: "})) << p.log();
  frames.settle();
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y, height = geometry.height;
  ASSERT_GT(height, 400) << geometry.out;
  const int width = int(x_->width());
  // The rows of a menu drawn in the columns [from, to) below the options bar: the runs of
  // lit rows that follow the first one without a wider gap than between two entries;
  // separators left out.
  auto menu_rows = [&](int from, int to) {
    std::vector<LitRun> rows;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.15);
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return false;
      std::vector<LitRun> seen = lit_runs(*shot, width, false, from, to, y0 + 70, y0 + height - 4, 3);
      std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
      for (std::size_t i = 1; i < seen.size(); ++i)
        if (seen[i].from - seen[i - 1].to > 30) {
          seen.resize(i);
          break;
        }
      if (!seen.empty() && seen.size() == rows.size()) return true;  // the same over two frames
      rows = std::move(seen);
      return false;
    }, 6);
    return rows;
  };

  std::vector<LitRun> titles;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.1);
    if (const auto band = x_->capture_root(dir.path))
      titles = menu_title_runs(*band, width, x0, y0);
    return titles.size() == 10;
  }, 10);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun window = titles[8];
  const int window_x = (window.from + window.to) / 2 - x0;
  p.move_to({"--window", id, std::to_string(window_x), "16"});
  p.click({"--window", id, "1"});
  const std::vector<LitRun> entries = menu_rows(window.from - 4, window.from + 180);
  ASSERT_GT(entries.size(), 20u) << "the Window menu did not open";
  // Theme, the Window menu's last entry, opens its sub-menu to the right: Pro, Pro Medium
  // Gray, Pro Light Gray, Pro Light, Studio, Studio Light, Classic, Solarized Dark, … Sync
  // with system.
  const int theme_y = (entries.back().from + entries.back().to) / 2 - y0;
  EXPECT_EQ(p.xdotool({"mousemove", "--window", id, std::to_string(window.from - x0 + 20), std::to_string(theme_y)})
                .status,
            0);
  frames.settle(0.3);
  const int sub_x = window.from - x0 + 260;
  p.move_to({"--window", id, std::to_string(sub_x), std::to_string(theme_y)});
  const std::vector<LitRun> themes = menu_rows(window.from + 228, window.from + 400);
  ASSERT_EQ(themes.size(), 13u) << "the Theme sub-menu's entries";
  const int solarized_y = (themes[7].from + themes[7].to) / 2 - y0;
  p.move_to({"--window", id, std::to_string(sub_x), std::to_string(solarized_y)});
  frames.settle(0.3);
  p.click({"--window", id, "1"});

  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::SolarizedDark);
  bool themed = false;
  std::size_t open_rows = 0;
  std::string seen;
  bool captured = true;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.15);
    const auto shot = x_->capture_root(dir.path);
    if (!(captured = shot.has_value())) return true;
    const std::size_t i = (std::size_t(y0 + 8) * std::size_t(width) + std::size_t(x0 + 4)) * 3;
    const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
    seen = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
    themed = std::abs(r - tk.window.r) <= 2 && std::abs(g - tk.window.g) <= 2 && std::abs(b - tk.window.b) <= 2;
    open_rows = lit_runs(*shot, width, false, window.from - 4, window.from + 180, y0 + 34, y0 + 300, 3).size();
    return themed && open_rows == 0;
  }, 2);
  ASSERT_TRUE(captured);
  EXPECT_TRUE(themed) << "title band " << seen;
  EXPECT_EQ(open_rows, 0u) << "the menu stayed on screen after the choice";

  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("unknown command"), std::string::npos) << p.log();
}

// The interface font size of the preferences file is the size the window's text is drawn
// at from the first frame: the menu titles of the title bar cover about (16/12)^2 times the
// pixels at "large" that they cover at "small", and are taller by about 16/12.
TEST_F(ProgramSession, DrawsItsTextAtTheInterfaceFontSizeOfThePreferencesFile) {
  struct Ink {
    std::size_t pixels = 0;
    int rows = 0;
  };
  auto title_ink = [&](const char* size) -> std::optional<Ink> {
    testing::TempDir dir;
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json")
        << R"({"interface": {"theme": "proMedium", "uiFontSize": ")" << size << R"("}})";
    UserSession p(*x_, dir.path, {});
    if (!p.started()) return std::nullopt;
    const std::optional<::Window> w = p.window();
    if (!w || !p.wait_log({"first frame drawn "})) return std::nullopt;
    FrameWatch frames(p.display(), *w);
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int x0 = geometry.x, y0 = geometry.y, width = geometry.width;
    if (width < 400) return std::nullopt;
    const int right = x0 + std::min(width - 4, 900);
    // The menu titles are the text colour on the title band; the rest of the band is the
    // theme's window colour. The ink settles once the first frames are drawn.
    const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
    Ink ink, last;
    bool captured = true;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.15);
      const auto shot = x_->capture_root(dir.path);
      if (!(captured = shot.has_value())) return true;
      ink = {};
      for (int y = y0 + 1; y < y0 + 31; ++y) {
        bool row = false;
        for (int x = x0 + 32; x < right; ++x) {
          const std::size_t i = (std::size_t(y) * x_->width() + std::size_t(x)) * 3;
          const int lift = int((*shot)[i]) - int(tk.window.r);
          if (lift > (int(tk.text.r) - int(tk.window.r)) / 2) {
            ++ink.pixels;
            row = true;
          }
        }
        ink.rows += row;
      }
      if (ink.pixels > 0 && ink.pixels == last.pixels && ink.rows == last.rows) return true;
      last = ink;
      return false;
    }, 6);
    if (!captured) return std::nullopt;
    if (!p.close_request(*w) || p.wait_exit() != std::optional<int>(0)) return std::nullopt;
    return ink;
  };
  const std::optional<Ink> small = title_ink("small");
  const std::optional<Ink> large = title_ink("large");
  ASSERT_TRUE(small.has_value() && large.has_value());
  ASSERT_GT(small->pixels, 200u) << "no menu titles in the title bar";
  const double area = double(large->pixels) / double(small->pixels);
  const double height = double(large->rows) / double(small->rows);
  EXPECT_GT(area, 1.45) << small->pixels << " -> " << large->pixels;
  EXPECT_LT(area, 2.2) << small->pixels << " -> " << large->pixels;
  EXPECT_GT(height, 1.15) << small->rows << " -> " << large->rows;
  EXPECT_LT(height, 1.6) << small->rows << " -> " << large->rows;
}

// A document named in Japanese, in a Japanese interface: the interface fonts have no
// glyphs for its name on the status line, so the name first draws without them (stand-in
// glyphs); the CJK fallback then loads the file fontconfig names for :lang=ja (Noto CJK or
// WenQuanYi Micro Hei) and, after repaints the program asks for itself (no input), the
// name has its glyphs. The same start with a fontconfig that knows only the interface
// fonts keeps the stand-ins, so the pictures of the two runs' status lines differ where
// the name is. The status label's box is probed from the window's first picture on: its
// first drawn picture is not the settled one, and an input event afterwards changes
// nothing in it (the glyphs did not wait for input).
TEST_F(ProgramSession, DrawsAJapaneseDocumentNameWithTheSystemsCjkFont) {
  const testing::ToolRun match = run_tool({"/usr/bin/fc-match", "-f", "%{file}", ":lang=ja"}, {});
  ASSERT_EQ(match.status, 0);
  ASSERT_TRUE(match.out.find("NotoSansCJK") != std::string::npos || match.out.find("wqy") != std::string::npos)
      << "fonts-noto-cjk or fonts-wqy-microhei (scripts/setup): " << match.out;
  struct Shot {
    std::vector<std::uint8_t> band;  // the window's bottom 40 rows (the status line), RGB
    std::string log;
    std::vector<std::uint32_t> first_label;  // the status label's box when it first had ink
    std::vector<std::uint32_t> label;        // the box settled without input
    std::vector<std::uint32_t> after_input;  // the box after a pointer move
  };
  auto tab_band = [&](bool cjk_fonts) -> std::optional<Shot> {
    testing::TempDir dir;
    const fs::path png = dir.path / "日本語の画像.png";
    run_tool({"/usr/bin/convert", "-size", "64x48", "xc:#336699", png.string()},
             testing::ToolSetup{.errors = testing::ToolErrors::Discarded});
    // A Japanese interface: Han characters go to the Japanese fonts first.
    fs::create_directories(dir.path / "cfg");
    std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"interface": {"language": "ja"}})";
    std::vector<std::string> env;
    if (!cjk_fonts) {
      std::ofstream(dir.path / "fonts.conf")
          << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
             "<dir>/usr/share/fonts/truetype/dejavu</dir><dir>/usr/share/fonts/opentype/inter</dir>"
             "<cachedir>" << (dir.path / "fc-cache").string() << "</cachedir></fontconfig>";
      env.push_back("FONTCONFIG_FILE=" + (dir.path / "fonts.conf").string());
    }
    UserSession p(*x_, dir.path, {png.filename().string()}, {}, env, "info,brevanto::redraw=debug");
    if (!p.started()) return std::nullopt;
    const std::optional<::Window> w = p.window();
    if (!w) {
      ADD_FAILURE() << "no window: " << read_file(p.stderr_path());
      return std::nullopt;
    }
    FrameWatch frames(p.display(), *w);  // every frame the program draws
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int x0 = geometry.x, y0 = geometry.y + geometry.height - 40, width = std::min(geometry.width, 900);
    const int window_height = geometry.height;
    if (width < 400 || y0 < 0) {
      ADD_FAILURE() << geometry.out;
      return std::nullopt;
    }
    // The status label's box: the bar's 24 rows from the text's left edge, read straight
    // from the server after each frame the program draws, so that every frame is seen.
    Shot shot;
    Display* d = XOpenDisplay(x_->display().c_str());
    if (d == nullptr) {
      ADD_FAILURE() << "no display";
      return std::nullopt;
    }
    const int label_x = std::max(x0 + 10, 0), label_y = y0 + 16, label_w = width - 10, label_h = 24;
    const std::uint32_t bar = 0x000000;  // an unpainted window reads black
    auto label_box = [&] {
      std::vector<std::uint32_t> px;
      XImage* im = XGetImage(d, DefaultRootWindow(d), label_x, label_y, unsigned(label_w), unsigned(label_h), AllPlanes, ZPixmap);
      if (im == nullptr) return px;
      for (int y = 0; y < label_h; ++y)
        for (int x = 0; x < label_w; ++x) px.push_back(std::uint32_t(XGetPixel(im, x, y)) & 0xFFFFFF);
      XDestroyImage(im);
      return px;
    };
    // Ink: pixels lighter than the bar's fill (its most common colour), which is not black.
    auto ink = [&](const std::vector<std::uint32_t>& px) {
      std::map<std::uint32_t, std::size_t> counts;
      for (std::uint32_t c : px) ++counts[c];
      const auto fill = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
      if (fill == counts.end() || fill->first == bar) return std::size_t{0};
      const int fill_g = int((fill->first >> 8) & 0xFF);
      return std::size_t(std::count_if(px.begin(), px.end(), [&](std::uint32_t c) { return int((c >> 8) & 0xFF) > fill_g + 40; }));
    };
    {
      auto changed = std::chrono::steady_clock::now();
      std::vector<std::uint32_t> last;
      bool first = true;
      // Under the session's rule for 60 seconds, the box read at once after each frame.
      (void)p.poll_until([&] {
        // The box changes only with a frame; the log's line and the quiet time are looked
        // at again at least every 50 ms.
        if (!first) (void)frames.next(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
        first = false;
        std::vector<std::uint32_t> box = label_box();
        const auto now = std::chrono::steady_clock::now();
        if (box != last) changed = now;
        if (shot.first_label.empty() && ink(box) > 0) shot.first_label = box;
        last = std::move(box);
        return !shot.first_label.empty() && now - changed > std::chrono::milliseconds(1500) &&
               (!cjk_fonts || p.log().find("UI font fallback: registered " + match.out) != std::string::npos);
      }, 60, std::chrono::milliseconds(1));
      shot.label = last;
    }
    if (!p.wait_log({"first frame drawn "})) {
      ADD_FAILURE() << "no first frame: " << read_file(p.stderr_path());
      XCloseDisplay(d);
      return std::nullopt;
    }
    if (cjk_fonts && !p.wait_log({"brevanto_ui::cjk_fonts: UI font fallback: registered " + match.out})) {
      ADD_FAILURE() << p.log();
      XCloseDisplay(d);
      return std::nullopt;
    }
    // An input event: the pointer moves onto the canvas, away from the status line; the
    // pass that saw it there has presented its frame once its line is in the log.
    const std::size_t moved_from = p.log().size();
    (void)p.xdotool({"mousemove", std::to_string(x0 + 300), std::to_string(y0 - 300)});
    if (!p.wait_log({"pointer 300," + std::to_string(window_height - 340) + ";"}, 15, moved_from)) {
      ADD_FAILURE() << "no pass saw the pointer move:\n" << p.log().substr(moved_from);
      XCloseDisplay(d);
      return std::nullopt;
    }
    frames.settle();
    shot.after_input = label_box();
    XCloseDisplay(d);
    // The atlas is rebuilt between frames: the picture settles a few frames later.
    std::vector<std::uint8_t> last;
    int looked = 0;
    bool captured = true;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.2);
      const auto root = x_->capture_root(dir.path);
      if (!(captured = root.has_value())) return true;
      shot.band.clear();
      for (int y = y0; y < y0 + 40; ++y)
        for (int x = x0; x < x0 + width; ++x)
          for (int c = 0; c < 3; ++c) shot.band.push_back((*root)[(std::size_t(y) * x_->width() + std::size_t(x)) * 3 + c]);
      if (looked++ > 2 && shot.band == last) return true;
      last = shot.band;
      return false;
    }, 4);
    if (!captured) return std::nullopt;
    shot.log = p.log();
    if (!p.close_request(*w) || p.wait_exit() != std::optional<int>(0)) {
      ADD_FAILURE() << "the window did not close: " << read_file(p.stderr_path());
      return std::nullopt;
    }
    return shot;
  };
  const std::optional<Shot> with = tab_band(true);
  ASSERT_TRUE(with.has_value());
  const std::optional<Shot> without = tab_band(false);
  ASSERT_TRUE(without.has_value());
  ASSERT_EQ(with->band.size(), without->band.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < with->band.size(); i += 3)
    differ += with->band[i] != without->band[i] || with->band[i + 1] != without->band[i + 1] ||
              with->band[i + 2] != without->band[i + 2];
  EXPECT_GT(differ, 40u) << "the Japanese document name shows no glyphs";
  EXPECT_EQ(without->log.find("UI font fallback: registered"), std::string::npos) << without->log;
  // The label's box: first drawn without the name's glyphs, then, with no input, with
  // them; the same box stays as it was in the run without CJK fonts.
  auto box_differ = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) n += a[i] != b[i];
    return n;
  };
  ASSERT_FALSE(with->first_label.empty()) << "the status label never had ink";
  ASSERT_EQ(with->label.size(), with->first_label.size());
  EXPECT_GT(box_differ(with->first_label, with->label), 40u) << "the first picture already held the glyphs";
  EXPECT_EQ(box_differ(with->label, with->after_input), 0u) << "the glyphs waited for an input event";
  EXPECT_GT(box_differ(with->label, without->label), 40u) << "the settled label holds no glyphs of the CJK file";
  EXPECT_EQ(box_differ(without->label, without->after_input), 0u);
}

// An Alt press that the desktop takes (it moves windows with Alt-drag) pulls the pointer
// out of the window: with the Brush, Alt held over the canvas, the pointer leaving the
// window and coming back, the status line explains it. The status band at the bottom of
// the window holds no text before and a line of text after (the message is over a hundred
// characters long, so its text reaches far to the right); with the Lasso nothing is said.
TEST_F(ProgramSession, ExplainsAnAltClickTheDesktopTook) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  auto imported = import_made(png, W, H, {"gradient:red-blue", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  for (const bool lasso : {false, true}) {
    SCOPED_TRACE(lasso ? "Lasso" : "Brush");
    testing::TempDir home;
    fs::copy_file(png, home.path / "plain.png");
    ShownSession opening;
    ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"plain.png"}, {}, {}, "info", W, H,
                                        rgb_of(render->to_rgba8().bytes)));
    auto [p, w, frames, found] = shown_parts(opening);
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int wx = geometry.x, wy = geometry.y, ww = geometry.width, wh = geometry.height;
    ASSERT_GT(ww, 600) << geometry.out;
    ASSERT_LT(wx + ww + 20, int(x_->width())) << "the pointer needs room outside the window";
    // The rightmost column of the status band that differs from the band's own colour.
    auto band_text_end = [&](const std::vector<std::uint8_t>& shot) {
      const int y0 = wy + wh - 18, y1 = wy + wh - 4;
      const int bg[3] = {shot_px(*x_, shot, wx + ww - 2, y0, 0), shot_px(*x_, shot, wx + ww - 2, y0, 1),
                         shot_px(*x_, shot, wx + ww - 2, y0, 2)};
      int end = -1;
      for (int y = y0; y < y1; ++y)
        for (int x = wx; x < wx + ww - 40; ++x)
          for (int c = 0; c < 3; ++c)
            if (std::abs(shot_px(*x_, shot, x, y, c) - bg[c]) > 40) end = std::max(end, x - wx);
      return end;
    };
    const int cx = found->x + W / 2, cy = found->y + H / 2;
    // Each input gets the frames it causes before the next one comes.
    auto pause = [&] { frames.settle(0.3); };
    if (lasso) {
      p.move_to({std::to_string(cx), std::to_string(cy)});
      pause();
      p.key({"l"});
    }
    p.move_to({std::to_string(cx), std::to_string(cy)});
    pause();
    const auto before = x_->capture_root(home.path);
    ASSERT_TRUE(before.has_value());
    // The status bar starts out with its zoom field and readout, without the message.
    const int baseline = band_text_end(*before);
    EXPECT_LT(baseline, 400) << "the status bar starts out without the message";
    p.hold({"alt"});
    pause();
    p.move_to({std::to_string(wx + ww + 10), std::to_string(cy)});
    pause();
    p.let_go({"alt"});
    p.move_to({std::to_string(cx), std::to_string(cy)});
    pause();
    // The Brush waits for the message for up to 10 s; the Lasso looks for 3 s.
    int end = -1;
    std::vector<std::uint8_t> shot;  // each poll's shot, in the storage of the last
    p.poll_until([&] {
      if (x_->capture_root(shot)) end = band_text_end(shot);
      return !lasso && end > std::max(500, baseline + 100);
    }, lasso ? 3 : 10);
    if (lasso)
      EXPECT_LE(end, baseline + 4) << "the Lasso's Alt does nothing the desktop could take";
    else
      EXPECT_GT(end, std::max(500, baseline + 100)) << "the message is in the status line";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// Keyboard shortcuts under real key events: the preferences bind the colon and the period
// (the user's shortcut texts), and the desktop's opener (a stand-in) writes down what the
// bound Help links open. Shift+semicolon reaches the bindings as the colon; with the
// German layout the period binding fires on the period key and Shift+period, which that
// layout makes a colon, fires the colon binding; Ctrl+S reaches Save, which with no
// document says why it cannot run; an open menu is walked with the arrows and Enter, and
// holds the keys until Escape closes it.
TEST_F(ProgramSession, KeyboardShortcutsFollowTheKeyboardLayout) {
  if (!fs::exists("/usr/bin/setxkbmap")) BREVANTO_TOOL_MISSING() << "setxkbmap is not installed";
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << R"({"shortcuts": {"help.website": "Colon", "help.reportIssue": "Period"}})";
  const fs::path programs = dir.path / "bin";
  const fs::path opened_by = dir.path / "opened.txt";
  fs::create_directories(programs);
  std::ofstream(programs / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << opened_by.string() << "'\n";
  fs::permissions(programs / "xdg-open", fs::perms::owner_all);
  auto layout = [&](const char* name) {
    return run_tool({"/usr/bin/setxkbmap", "-display", x_->display(), name},
                    {.errors = testing::ToolErrors::Discarded}).status;
  };
  ASSERT_EQ(layout("us"), 0);
  UserSession p(*x_, dir.path, {}, programs, {}, "info,brevanto_ui::status=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  // The software-graphics notice asks for a frame when its time is up (a real clock: the
  // notices' six seconds) and logs that it went; past it, nothing but the input itself can
  // redraw the window.
  ASSERT_TRUE(p.wait_log({"notice gone: "})) << p.log();
  const std::string id = std::to_string(*w);
  p.move_to({"--window", id, "700", "500"});
  p.focus({"--sync", id});
  auto opened = [&](std::size_t lines) {
    std::vector<std::string> out;
    p.poll_until([&] {
      out.clear();
      std::istringstream in(read_file(opened_by));
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out.size() >= lines;
    }, 10);
    return out;
  };
  const std::string website = "https://brevanto.app/", contact = "https://calomirlabs.com/contact";

  p.key({"shift+semicolon"});
  EXPECT_EQ(opened(1), (std::vector<std::string>{website})) << p.log();
  // A bare semicolon is no colon.
  p.key({"semicolon"});

  ASSERT_EQ(layout("de"), 0);
  p.key({"period"});
  EXPECT_EQ(opened(2), (std::vector<std::string>{website, contact})) << p.log();
  p.key({"shift+period"});
  EXPECT_EQ(opened(3), (std::vector<std::string>{website, contact, website})) << p.log();
  ASSERT_EQ(layout("us"), 0);

  p.key({"ctrl+s"});
  EXPECT_TRUE(p.wait_log({"brevanto_ui::shortcuts: Save is not available: no document open"}, 10)) << p.log();

  // The menus walked with the keyboard: File opened with a click, Left to Help (wrapping),
  // Down twice to its second entry, Brevanto Website, and Enter runs it.
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  p.move_to({"--window", id, "48", "16"});
  p.click({"--window", id, "1"});
  pause();
  for (const char* key : {"Left", "Down", "Down", "Return"}) {
    p.key({key});
    pause();
  }
  EXPECT_EQ(opened(4), (std::vector<std::string>{website, contact, website, website})) << p.log();
  // Escape closes an open menu; while it was open the colon was the menu's to ignore, and
  // afterwards it reaches its binding again.
  p.click({"--window", id, "1"});
  pause();
  p.key({"shift+semicolon"});
  pause();
  const std::size_t escape_from = p.log().size();
  p.key({"Escape"});
  // A key that arrives in the same pass as the Escape, or in the next one, still finds the
  // menu counted as open (a closed menu counts as open until the menu bar has drawn a pass
  // without it): the next one goes once the pass after the one that took the Escape ended.
  EXPECT_TRUE(p.took_and_passed(escape_from, "key Escape")) << p.log().substr(escape_from);
  EXPECT_EQ(opened(4).size(), 4u);
  p.key({"shift+semicolon"});
  EXPECT_EQ(opened(5).size(), 5u) << p.log();

  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(opened(5).size(), 5u);
}

// The recent-files list is written back to the preferences file when it changes and read
// from it at the next start: a file opened in the first run and another in the second
// leave both in the file, the newer first.
TEST_F(ProgramSession, TheRecentFilesListSurvivesARestart) {
  testing::TempDir dir;
  for (const char* name : {"first.png", "second.png"})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "20x10", "xc:#30a050", (dir.path / name).string()}).status, 0);
  const fs::path prefs = dir.path / "cfg" / "preferences.json";
  auto recent = [&]() -> std::vector<std::string> {
    auto parsed = json::parse(read_file(prefs));
    if (!parsed) return {};
    const json::Value* list = parsed->find("fileHandling") != nullptr ? parsed->find("fileHandling")->find("recentFiles") : nullptr;
    std::vector<std::string> out;
    if (list != nullptr && list->if_array() != nullptr)
      for (const json::Value& v : *list->if_array())
        if (v.if_string() != nullptr) out.push_back(*v.if_string());
    return out;
  };
  for (const char* name : {"first.png", "second.png"}) {
    SCOPED_TRACE(name);
    UserSession p(*x_, dir.path, {name});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    const std::string path = (dir.path / name).string();
    EXPECT_TRUE(p.poll_until([&] {
      const std::vector<std::string> r = recent();
      return !r.empty() && r.front() == path;
    }, 20)) << "written back while the program runs:\n" << read_file(prefs);
    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  }
  EXPECT_EQ(recent(), (std::vector<std::string>{(dir.path / "second.png").string(), (dir.path / "first.png").string()}))
      << read_file(prefs);
}

// Window > New Window for Document (chosen here through the command palette) shows the
// document in a floating window of its own: the same pixels as the main view at the same
// zoom, at another place on the screen; both equal the compositor's render.
TEST_F(ProgramSession, ShowsTheDocumentInAWindowOfItsOwn) {
  using namespace program_doc_window_e2e;
  testing::TempDir dir;
  constexpr int W = 120, H = 80;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "5", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  p.move_to({"0", "0"});
  const auto main_view = wait_until_shown(p, *x_, dir.path, W, H, want, 16, 1);
  ASSERT_TRUE(main_view.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *main_view, W, H, want), 1) << "the main view";
  const std::string id = std::to_string(*w);
  const std::size_t search_from = p.log().size();
  p.key({"--window", id, "ctrl+f"});
  ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"})) << p.log();
  ASSERT_TRUE(type_in_palette(p, id, search_from, "New Window for Document"));
  p.key({"--window", id, "Return"});
  p.move_to({"0", "0"});
  const int SW = int(x_->width()), SH = int(x_->height());
  std::optional<FoundPicture> window_view;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return window_view.has_value();
    for (const auto& [px, py] : places_of(*shot, SW, SH, want, W, H, 16, 1))
      if (px != main_view->x || py != main_view->y) window_view = FoundPicture{px, py, *shot};
    return window_view.has_value();
  }, 8);
  ASSERT_TRUE(window_view.has_value()) << "no second view of the document\n" << p.log();
  EXPECT_LE(worst_difference(*x_, *window_view, W, H, want), 1) << "the window's view";
  EXPECT_TRUE(p.close_request(*w));
}

// Two documents open: the tab strip shows both; clicking the other tab shows that document
// on the canvas as the compositor renders it; closing both with middle clicks on their
// tabs brings the start screen, and no document is left on the screen.
TEST_F(ProgramSession, SwitchesDocumentsByTheirTabsAndShowsTheStartScreenWithoutDocuments) {
  using program_tabs_e2e::logged_tabs;
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  auto reference = [](const fs::path& file) {
    auto imported = import_file(file);
    EXPECT_TRUE(imported.has_value());
    const Document& d = imported->document;
    const int w = int(d.width), h = int(d.height);
    auto doc = std::make_shared<const Document>(std::move(imported->document));
    const auto render = render_tiled(doc, Rect{0, 0, w, h}, 256);
    EXPECT_TRUE(render.has_value());
    return std::tuple{render->to_rgba8().bytes, w, h};
  };
  const auto [sunrise, sw, sh] = reference(files.png);
  const auto [harbour, hw, hh] = reference(files.jpeg);
  UserSession p(*x_, dir.path, {"sunrise.png", "harbour.jpg"}, {}, {},
                "info,brevanto_ui::document_area=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  const std::string opened = "brevanto_ui::file_open: opened ";
  ASSERT_TRUE(p.wait_log({opened + files.jpeg.string(), opened + files.png.string(), "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.move_window({"--sync", id, "0", "0"});
  // The tabs' places the session clicks are those of a pass laid out at the new size.
  p.resize_window(id, 1200, 800);
  p.focus({"--sync", id});
  std::map<std::size_t, program_tabs_e2e::LoggedTab> tabs;
  ASSERT_TRUE(p.wait_until([&] {
    tabs = logged_tabs(p.log(), 0);
    return tabs.size() == 2 && tabs[0].name == "harbour.jpg" && tabs[1].name == "sunrise.png" && tabs[1].right > 0;
  }, 20)) << p.log();
  // The pointer rests on the title bar, away from the canvas (no brush footprint).
  auto pointer_away = [&] { p.move_to({"--window", id, "600", "8"}); };
  auto shown = [&](const std::vector<std::uint8_t>& rgba, int W, int H) {
    const auto found = wait_until_shown(p, *x_, dir.path, W, H, rgb_of(rgba), 16, 1);
    if (!found) return -1;
    return worst_difference(*x_, *found, W, H, rgb_of(rgba));
  };
  // The later in natural order is active.
  pointer_away();
  EXPECT_EQ(shown(sunrise, sw, sh), 0) << "sunrise.png as render_tiled composites it";
  // A click on the first tab shows harbour.jpg.
  auto at = [&](const program_tabs_e2e::LoggedTab& t) {
    return std::vector<std::string>{"mousemove", "--window", id, std::to_string(int(t.centre().first)),
                                    std::to_string(int(t.centre().second))};
  };
  EXPECT_EQ(p.xdotool(at(tabs[0])).status, 0);
  p.click({"--window", id, "1"});
  pointer_away();
  EXPECT_LE(shown(harbour, hw, hh), 1) << "harbour.jpg after its tab was clicked";
  // Middle clicks close both; the start screen follows.
  for (int k = 0; k < 2; ++k) {
    const std::size_t from = p.log().size();
    tabs = logged_tabs(p.log(), 0);
    ASSERT_FALSE(tabs.empty());
    EXPECT_EQ(p.xdotool(at(tabs.begin()->second)).status, 0);
    p.click({"--window", id, "2"});
    ASSERT_TRUE(p.wait_until([&] {
      if (k == 1) return p.log().find("start screen at ", from) != std::string::npos;
      const auto left = logged_tabs(p.log(), from);
      return left.contains(0) && left.at(0).name == "sunrise.png";
    }, 20)) << p.log().substr(from);
  }
  const std::size_t away_from = p.log().size();
  pointer_away();
  // The pass that saw the pointer away has presented its frame once its line is logged.
  EXPECT_TRUE(p.wait_log({"pointer 600,8;"}, 15, away_from)) << p.log().substr(away_from);
  frames.settle();
  const std::string log = p.log();
  const std::size_t card_at = log.rfind("start screen at ");
  ASSERT_NE(card_at, std::string::npos) << log;
  const auto card = interface_test::read_logged_rect(std::string_view(log).substr(card_at + 16));
  ASSERT_TRUE(card.has_value()) << log.substr(card_at);
  const float cx = (*card)[0], cy = (*card)[1], cw = (*card)[2];
  EXPECT_EQ(cw, 460.0f);
  const auto shot = x_->capture_root(dir.path);
  ASSERT_TRUE(shot.has_value());
  // The product name lights the card's top; no document is left on the screen.
  std::size_t lit = 0;
  for (int yy = int(cy); yy < int(cy) + 50; ++yy)
    for (int xx = int(cx); xx < int(cx + cw); ++xx) lit += lit_at(*shot, int(x_->width()), xx, yy);
  EXPECT_GE(lit, 100u);
  EXPECT_FALSE(program_filter_e2e::find_on_screen(*shot, int(x_->width()), int(x_->height()), harbour, hw, hh));
  EXPECT_FALSE(program_filter_e2e::find_on_screen(*shot, int(x_->width()), int(x_->height()), sunrise, sw, sh));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Sync with system follows the desktop: the desktop's preference comes from gsettings (a
// stand-in reading a file the test writes), so the window starts in the light theme of
// the preferences. In Preferences (Ctrl+K), searched to the theme cards, a click on Breeze
// Light in the Light Theme card and Enter (OK) redraw the window in that theme, and the
// file holds it; then the desktop turns dark and, with no input, the window follows in
// the dark theme of the preferences.
TEST_F(ProgramSession, ThemeCardsPickTheThemeAndSyncWithSystemFollowsTheDesktop) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  fs::create_directories(dir.path / "cfg");
  const fs::path file = dir.path / "cfg" / "preferences.json";
  std::ofstream(file) << R"({"general": {"autoShowHomeScreen": false}, "interface": {"appearanceMode": "auto",
      "darkTheme": "solarizedDark", "lightTheme": "adwaita"}})";
  const fs::path programs = dir.path / "bin";
  const fs::path scheme = dir.path / "scheme";
  fs::create_directories(programs);
  std::ofstream(scheme) << "'prefer-light'\n";
  std::ofstream(programs / "gsettings") << "#!/bin/sh\n[ \"$*\" = 'get org.gnome.desktop.interface color-scheme' ] || exit 1\n"
                                        << "cat '" << scheme.string() << "'\n";
  fs::permissions(programs / "gsettings", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {}, programs, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  ASSERT_GE(x0, 0) << geometry.out;
  const int width = int(x_->width());
  // The pointer, wherever an earlier session on this X server left it, goes over the
  // document area: over the title band it would light a control in its hover colour.
  p.move_to({"--window", id, "700", "500"});
  // The title band's colour, left of its menu titles, against a theme's window token.
  std::string seen;
  auto shows = [&](interface::ThemeKind kind, double seconds) {
    const interface::Tokens tk = interface::Tokens::of(kind);
    return p.poll_until([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return false;
      const std::size_t i = (std::size_t(y0 + 8) * std::size_t(width) + std::size_t(x0 + 4)) * 3;
      const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
      seen = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b);
      return std::abs(r - tk.window.r) <= 1 && std::abs(g - tk.window.g) <= 1 && std::abs(b - tk.window.b) <= 1;
    }, seconds);
  };
  EXPECT_TRUE(shows(interface::ThemeKind::Adwaita, 15)) << "a light desktop: the light theme; band " << seen;

  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+k"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences";
  }, 15)) << p.log().substr(from);
  // The page has laid out its rows (its search field has had its first pass) before the
  // search is typed.
  ASSERT_TRUE(p.wait_log({"preference rows:"}, 15, from)) << p.log().substr(from);
  from = p.log().size();
  p.type_text({"--window", id, "--delay", "40", "light theme"});
  ASSERT_TRUE(p.wait_until([&] { return logged_pref_row(p.log(), "theme.breezeLight", from).has_value(); }, 15))
      << p.log().substr(from);
  const std::optional<std::array<int, 4>> row =
      program_session_prefs::settled_pref_row(p, "theme.breezeLight");
  ASSERT_TRUE(row);
  const int cx = (*row)[0] + 8, cy = (*row)[1] + (*row)[3] / 2;
  from = p.log().size();
  p.move_to({"--window", id, std::to_string(cx), std::to_string(cy)});
  EXPECT_TRUE(p.wait_log({"pointer " + std::to_string(cx) + "," + std::to_string(cy) + ";"}, 15, from))
      << p.log().substr(from);
  from = p.log().size();
  p.click({"--window", id, "1"});
  // The click is taken before Enter arrives (a click and Enter taken in one pass would
  // close the dialog first).
  EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the dialog; log:\n" << p.log().substr(from);
  EXPECT_TRUE(shows(interface::ThemeKind::BreezeLight, 15)) << "the picked card's theme; band " << seen;
  EXPECT_TRUE(p.poll_until([&] {
    auto v = json::parse(read_file(file));
    const json::Value* ui = v ? v->find("interface") : nullptr;
    return ui != nullptr && ui->find("lightTheme") != nullptr && *ui->find("lightTheme") == json::Value("breezeLight") &&
           ui->find("appearanceMode") != nullptr && *ui->find("appearanceMode") == json::Value("auto");
  }, 15)) << read_file(file);

  // The desktop turns dark; the window follows without any input.
  std::ofstream(scheme) << "'prefer-dark'\n";
  EXPECT_TRUE(shows(interface::ThemeKind::SolarizedDark, 20)) << "a dark desktop: the dark theme; band " << seen;
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Two documents tiled side by side (Window > Arrange > 2-up Vertical, bound to F9 in the
// preferences) under real X events. F10 (Invert) finds which cell's document is active.
// A Brush click in the other cell only makes that document active: neither picture
// changes (no dab), and the next Invert turns the clicked document, not the first one.
TEST_F(ProgramSession, APressInAnInactiveTiledCellOnlyMakesItsDocumentActive) {
  testing::TempDir home;
  // An odd width: beside the right dock the cells' centres fall on half points, where a
  // document of odd width starts on a whole pixel and shows unresampled.
  constexpr int W = 161, H = 100;
  std::vector<std::vector<std::uint8_t>> plain, negated;
  for (const char* name : {"a", "b"}) {
    const fs::path png = home.path / (std::string(name) + ".png");
    const char* seed = name[0] == 'a' ? "21" : "22";
    auto imported = import_made(png, W, H, {"xc:", "-seed", seed, "+noise", "Random", "-alpha", "off"}, "PNG24:");
    ASSERT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    auto render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    plain.push_back(render->to_rgba8().bytes);
    ASSERT_TRUE(engine.dispatch("image.adjustments.invert", json::Value(), false));
    render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    negated.push_back(render->to_rgba8().bytes);
  }
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json")
      << R"({"shortcuts": {"window.arrange.twoUpVertical": "F9", "image.adjustments.invert": "F10"}})";
  UserSession p(*x_, home.path, {"a.png", "b.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"as document 1 of ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  p.focus({"--sync", id});
  p.move_to({"0", "0"});
  p.key({"F9"});
  // Where each document shows, both as they are (the pointer off the canvas).
  std::optional<std::pair<int, int>> at[2];
  std::optional<std::vector<std::uint8_t>> shot;
  (void)p.poll_until([&] {
    pause();
    shot = x_->capture_root(home.path);
    if (!shot) return at[0] && at[1];
    for (int d = 0; d < 2; ++d) at[d] = program_filter_e2e::find_on_screen(*shot, SW, SH, plain[std::size_t(d)], W, H);
    return at[0] && at[1];
  }, 8);
  ASSERT_TRUE(at[0] && at[1]) << "both documents side by side";
  EXPECT_GT(std::abs(at[0]->first - at[1]->first), W) << "in two cells";
  // Waits until the cell at `pos` shows `want`, true when it does.
  auto shows = [&](std::pair<int, int> pos, const std::vector<std::uint8_t>& want) {
    return p.poll_until([&] {
      pause();
      shot = x_->capture_root(home.path);
      return shot && program_filter_e2e::worst_difference(*shot, SW, pos, want, W, H) <= 1;
    }, 4);
  };
  p.key({"F10"});
  std::optional<std::size_t> active;
  (void)p.poll_until([&] {
    pause();
    shot = x_->capture_root(home.path);
    for (std::size_t d = 0; d < 2 && shot && !active; ++d)
      if (program_filter_e2e::worst_difference(*shot, SW, *at[d], negated[d], W, H) <= 1) active = d;
    return active.has_value();
  }, 4);
  ASSERT_TRUE(active.has_value()) << "Invert turned neither document";
  const std::size_t other = 1 - *active;
  EXPECT_TRUE(shows(*at[other], plain[other])) << "Invert turned only the active document";
  // The press in the other cell, with the Brush: it only activates. The active document
  // takes the first cell, so the two documents trade places.
  const int cx = at[other]->first + W / 2, cy = at[other]->second + H / 2;
  p.move_to({std::to_string(cx), std::to_string(cy)});
  pause();
  p.click({"1"});
  pause();
  p.move_to({"0", "0"});
  const auto first = std::min(*at[0], *at[1]), second = std::max(*at[0], *at[1]);
  EXPECT_TRUE(shows(first, plain[other])) << "the clicked document, unpainted, in the first cell";
  EXPECT_TRUE(shows(second, negated[*active]));
  p.key({"F10"});
  EXPECT_TRUE(shows(first, negated[other])) << "the clicked document is not the active one";
  EXPECT_TRUE(shows(second, negated[*active])) << "the first document was turned again";
  EXPECT_TRUE(p.close_request(*w));
  // Both documents are unsaved: the close asks for each, and N discards.
  for (int d = 0; d < 2; ++d) {
    if (p.wait_log({"asking about the unsaved changes"}, 10)) (void)p.xdotool({"key", "n"});
    pause();
  }
}

// The text engine's font scan starts with the program, on a thread of its own whose task
// name is "brevanto-font-scan" (cut to 15 bytes by Linux). The thread ends when the scan
// is done, so its task names are read from the moment the program starts until it shows,
// or the program's window has been mapped and the thread has come and gone unseen.
TEST_F(ProgramSession, StartsTheFontScanOnItsOwnThread) {
  testing::TempDir dir;
  UserSession p(*x_, dir.path, {});
  ASSERT_TRUE(p.started());
  const fs::path tasks = fs::path("/proc") / std::to_string(p.pid()) / "task";
  bool seen = false;
  // Read again within a millisecond, under the session's rule for 60 seconds: the thread
  // may live only a few milliseconds.
  (void)p.poll_until([&] {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      std::ifstream in(task.path() / "comm");
      std::string name;
      std::getline(in, name);
      if (name == "brevanto-font-s") seen = true;
    }
    return seen || !p.running();
  }, 60, std::chrono::milliseconds(1));
  EXPECT_TRUE(seen) << read_file(p.stderr_path());
  const std::optional<::Window> w = p.window();
  EXPECT_TRUE(w.has_value()) << read_file(p.stderr_path());
}

}  // namespace program_session_test
}  // namespace brevanto
