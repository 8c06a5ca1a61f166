// The program as a user meets it (see program_session.hpp). Files: quick export, the
// desktop's open and save dialogs, TIFF and Targa options, Save for Web, Export As and Save
// a Copy.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "engine/commands/file/file_cmds.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/metadata.hpp"
#include "psd/slices.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// Quick Export from the keyboard, with the preferences' location beside the document: a
// JPEG document becomes a PNG beside it, in the document's size, without a dialog; a PNG
// document's own file is not written over: the desktop's save dialog (a stand-in zenity
// that writes down how it was asked) is asked, starting at that file. Cancelled, nothing
// is written; answered with another name, that file is written and the document's own
// stays as it was.
TEST_F(ProgramSession, QuickExportWritesBesideTheDocumentButNeverOverItsFile) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  fs::create_directories(dir.path / "cfg");
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path copy = dir.path / "copy.png";
  const std::string prefs =
      R"({"shortcuts": {"file.export.quickExportAsPng": "F9"}, "export": {"quickExportLocation": "sameFolder"}})";
  struct Case {
    fs::path document;
    const char* answer;  // the stand-in dialog's answer: a path, or nothing (cancelled)
  };
  for (const Case& c : {Case{files.jpeg, ""}, Case{files.png, ""}, Case{files.png, "copy.png"}}) {
    SCOPED_TRACE(c.document.string() + " " + c.answer);
    std::ofstream(dir.path / "cfg" / "preferences.json") << prefs;
    fs::remove(asked);
    std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                       << (*c.answer != '\0' ? "echo '" + (dir.path / c.answer).string() + "'\n"
                                                             : std::string("exit 1\n"));
    fs::permissions(programs / "zenity", fs::perms::owner_all);
    const fs::path& document = c.document;
    const std::string before = read_file(files.png);
    UserSession p(*x_, dir.path, {document.filename().string()}, programs, {}, "info,brevanto_ui::commands=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + document.string() + " as document ",
                            "first frame drawn "}))
        << p.log();
    const std::string id = std::to_string(*w);
    p.move_to({"--window", id, "700", "500"});
    p.focus({"--sync", id});
    p.key({"F9"});
    EXPECT_TRUE(p.wait_log({"shortcut runs file.export.quickExportAsPng"}, 10)) << p.log();
    if (document == files.jpeg) {
      const fs::path out = dir.path / "harbour.png";
      EXPECT_TRUE(p.poll_until([&] { return fs::exists(out); }, 10)) << p.log();
      const auto r = run_tool({"/usr/bin/identify", "-format", "%m %w %h", out.string()},
                              {.errors = testing::ToolErrors::Discarded});
      EXPECT_EQ(r.out, "PNG 80 60");
      EXPECT_FALSE(fs::exists(asked)) << "no dialog for a new file";
    } else {
      // The dialog was asked to save, starting at the document's own file.
      EXPECT_TRUE(p.poll_until([&] { return read_file(asked).find("--save\n") != std::string::npos; }, 20)) << p.log();
      EXPECT_NE(read_file(asked).find("--filename=" + files.png.string() + "\n"), std::string::npos) << read_file(asked);
      // The panel is offered the document's own file: it confirms before handing it back.
      EXPECT_NE(read_file(asked).find("--save\n--confirm-overwrite\n"), std::string::npos) << read_file(asked);
      if (*c.answer != '\0') {
        EXPECT_TRUE(p.poll_until([&] { return fs::exists(copy); }, 20)) << p.log();
        const auto r = run_tool({"/usr/bin/identify", "-format", "%m %w %h", copy.string()},
                                {.errors = testing::ToolErrors::Discarded});
        EXPECT_EQ(r.out, "PNG 64 48");
      } else {
        // The export has ended (cancelled) once the dialog's answer is taken: it wrote nothing.
        EXPECT_TRUE(p.wait_log({"file dialog answer failed: cancelled"}, 20)) << p.log();
        EXPECT_FALSE(fs::exists(copy));
      }
      EXPECT_EQ(read_file(files.png), before);
    }
    ASSERT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
  }
}

// Two files named on the command line are two documents, both listed in the Window menu
// where the screen shows them; Save As and Open go through the desktop's dialog (a
// stand-in zenity that writes down how it was asked and answers a path), the saved file
// is what ImageMagick reads, and the picked file opens as a third document.
TEST_F(ProgramSession, OpensTwoFilesAndSavesAndOpensThroughTheDesktopsDialogs) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path saved = dir.path / "saved.png";
  const fs::path picked = dir.path / "picked.png";
  run_tool({"/usr/bin/convert", "-size", "30x20", "xc:#c03030", picked.string()});
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                     << "for a in \"$@\"; do [ \"$a\" = --save ] && { echo '" << saved.string()
                                     << "'; exit 0; }; done\necho '" << picked.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"sunrise.png", "harbour.jpg"}, programs, {},
                "info,brevanto_ui::menus=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  const std::string opened = "brevanto_ui::file_open: opened ";
  // The two open as jobs that may end in either order; the batch keeps natural name order,
  // so harbour.jpg is always document 1 ("of 1" when it ends first, "of 2" after sunrise).
  ASSERT_TRUE(p.wait_log({opened + files.jpeg.string() + " as document 1 of ",
                          opened + files.png.string() + " as document ", "first frame drawn "}))
      << p.log();
  const std::string id = std::to_string(*w);
  // Tall enough for the whole Window menu, whose document rows come last.
  p.move_window({"--sync", id, "0", "0"});
  // A pass has drawn at the new size.
  p.resize_window(id, 1500, 990);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y, height = geometry.height;
  p.focus({"--sync", id});

  // The Window menu lists both documents, each row lit where the program drew it.
  {
    std::vector<LitRun> titles;
    ASSERT_TRUE(p.poll_until([&] {
      const auto band = x_->capture_root(dir.path);
      if (band) titles = menu_title_runs(*band, int(x_->width()), x0, y0);
      return titles.size() == 10;
    }, 20)) << titles.size() << " titles in the title band";
    const LitRun window_title = titles[8];
    const std::size_t from = p.log().size();
    p.move_to({"--window", id, std::to_string((window_title.from + window_title.to) / 2 - x0),
                         "16"});
    p.click({"--window", id, "1"});
    std::vector<LoggedRow> rows;
    // A document's row is its name after the check column ("✔ " for the active one).
    auto is_doc = [](const LoggedRow& r, const std::string& name) {
      return r.label == "   " + name || r.label == "\u2714 " + name;
    };
    auto has = [&](const std::string& label) {
      return std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) { return is_doc(r, label); });
    };
    ASSERT_TRUE(p.wait_until([&] {
      rows = logged_rows(p.log(), "Window", from);
      return has("harbour.jpg") && has("sunrise.png");
    }, 10)) << p.log().substr(from);
    // Where the work area's bottom leaves the menu too short for all its rows, the arrows
    // hide its last ones: Up lights the last row and brings it, with the document row above
    // it, into sight.
    auto shown = [&](const std::string& label) {
      return std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) { return is_doc(r, label) && r.visible; });
    };
    if (!shown("harbour.jpg") || !shown("sunrise.png")) {
      p.key({"--window", id, "Up"});
      ASSERT_TRUE(p.wait_until([&] {
        rows = logged_rows(p.log(), "Window", from);
        return shown("harbour.jpg") && shown("sunrise.png");
      }, 10)) << p.log().substr(from);
    }
    // The active document is the one checked: the later in natural order.
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const LoggedRow& r) { return r.label == "\u2714 sunrise.png"; }));
    frames.settle(0.3);
    const auto shot = x_->capture_root(dir.path);
    ASSERT_TRUE(shot.has_value());
    for (const LoggedRow& r : rows) {
      if (!is_doc(r, "harbour.jpg") && !is_doc(r, "sunrise.png")) continue;
      ASSERT_LE(r.y + r.h, height) << r.label << " below the window";
      std::size_t lit = 0;
      for (int yy = y0 + r.y; yy < y0 + r.y + r.h; ++yy)
        for (int xx = x0 + r.x; xx < x0 + r.x + r.w; ++xx) lit += lit_at(*shot, int(x_->width()), xx, yy);
      EXPECT_GE(lit, 15u) << r.label;
    }
    p.key({"Escape"});
    frames.settle(0.3);
  }

  // Save As: the dialog is asked to save, starting at the document's own file; the file
  // written is the active document (the later name in natural order, sunrise.png).
  p.move_to({"--window", id, "700", "500"});
  p.key({"ctrl+shift+s"});
  // Slow machines (the sanitizer build beside other tests) take their time: the
  // deadlines are generous.
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(saved); }, 60)) << p.log();
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + files.png.string() + "\n"), std::string::npos) << args;
  const auto identified = run_tool({"/usr/bin/identify", "-format", "%m %w %h", saved.string()},
                                   {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(identified.out, "PNG 64 48");
  // Pixel for pixel the file that was opened.
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", files.png.string(), saved.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;

  // Open: the dialog asks for several files; the one picked becomes the third document.
  p.key({"ctrl+o"});
  EXPECT_TRUE(p.wait_log({opened + picked.string() + " as document 3 of 3"}, 60)) << p.log();
  EXPECT_NE(read_file(asked).find("--multiple\n"), std::string::npos);
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Two pictures named on the command line; the later one in natural order is the active
// document. Its row in the Window menu is checked; the other one's row chosen with the mouse
// makes that document the active one: the canvas shows it as the compositor renders it, its
// tab is painted as the active tab was and the other tab as the inactive one was, and the
// Window menu opened again checks its row.
TEST_F(ProgramSession, ChoosingAnotherDocumentInTheWindowMenuMakesItTheActiveOne) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  std::vector<std::vector<std::uint8_t>> pictures;
  for (const auto& [name, seed] : {std::pair{"first.png", "61"}, std::pair{"second.png", "67"}}) {
    const fs::path png = dir.path / name;
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", seed, "+noise", "Random", "-alpha",
                        "off", "PNG32:" + png.string()}).status, 0);
    auto imported = import_file(png);
    ASSERT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    pictures.push_back(shown_by(engine, W, H));
  }
  ASSERT_NE(pictures[0], pictures[1]);

  UserSession p(*x_, dir.path, {"first.png", "second.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  const std::string opened = "brevanto_ui::file_open: opened ";
  ASSERT_TRUE(p.wait_log({opened + (dir.path / "first.png").string() + " as document ",
                          opened + (dir.path / "second.png").string() + " as document ", "first frame drawn "}))
      << p.log();
  // Tall enough for the whole Window menu, whose document rows come last.
  const std::string id = std::to_string(*w);
  p.move_window({"--sync", id, "0", "0"});
  ASSERT_TRUE(p.resize_window(id, 1500, 990));
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, pictures[1])) << "the later file is the active document";

  // The tab strip's fill just inside the left edge of each tab, half-way down.
  const auto tab_fill = [&](std::size_t doc, std::size_t from) -> std::optional<std::array<int, 3>> {
    std::optional<std::array<int, 4>> tab;
    if (!p.wait_until([&] { return (tab = logged_place(p.log(), "document tab: " + std::to_string(doc), from)).has_value(); }, 15))
      return std::nullopt;
    run.frames->settle(0.3);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return std::nullopt;
    const std::size_t i = (std::size_t(run.y0 + (*tab)[1] + (*tab)[3] / 2) * std::size_t(run.SW) + std::size_t(run.x0 + (*tab)[0] + 3)) * 3;
    return std::array<int, 3>{(*shot)[i], (*shot)[i + 1], (*shot)[i + 2]};
  };
  const auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
    return std::abs(a[0] - b[0]) <= 1 && std::abs(a[1] - b[1]) <= 1 && std::abs(a[2] - b[2]) <= 1;
  };
  run.move(0, 0, 0);
  const auto active_fill = tab_fill(1, 0), inactive_fill = tab_fill(0, 0);
  ASSERT_TRUE(active_fill && inactive_fill) << p.log();
  ASSERT_FALSE(near(*active_fill, *inactive_fill)) << "the active tab is painted apart from the other";

  // The Window menu's rows: a document's name after the check column ("✔ " when active).
  const auto window_rows = [&] {
    const std::size_t from = p.log().size();
    run.move((run.titles[8].from + run.titles[8].to) / 2 - run.x0, 16, 100);
    p.click({"--window", run.id, "1"});
    std::vector<LoggedRow> rows;
    const auto listed = [&](const std::string& name) {
      return std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) {
        return r.label == "   " + name || r.label == "\u2714 " + name;
      });
    };
    EXPECT_TRUE(p.wait_until([&] {
      rows = logged_rows(p.log(), "Window", from);
      return listed("first.png") && listed("second.png");
    }, 10)) << p.log().substr(from);
    // Where the work area's bottom leaves the menu too short for all its rows, the arrows
    // hide its last ones: Up lights the last row and brings it, with the document row above
    // it, into sight.
    const auto shown = [&](const std::string& name) {
      return std::any_of(rows.begin(), rows.end(), [&](const LoggedRow& r) {
        return (r.label == "   " + name || r.label == "\u2714 " + name) && r.visible;
      });
    };
    if (!shown("first.png") || !shown("second.png")) {
      p.key({"--window", run.id, "Up"});
      EXPECT_TRUE(p.wait_until([&] {
        rows = logged_rows(p.log(), "Window", from);
        return shown("first.png") && shown("second.png");
      }, 10)) << p.log().substr(from);
    }
    return rows;
  };
  const auto row = [](const std::vector<LoggedRow>& rows, const std::string& label) -> const LoggedRow* {
    for (const LoggedRow& r : rows)
      if (r.label == label) return &r;
    return nullptr;
  };
  std::vector<LoggedRow> rows = window_rows();
  EXPECT_NE(row(rows, "\u2714 second.png"), nullptr) << "the active document is checked";
  const LoggedRow* first_row = row(rows, "   first.png");
  ASSERT_NE(first_row, nullptr) << p.log();
  ASSERT_LE(first_row->y + first_row->h, run.SH - run.y0) << "the row lies inside the screen";
  const std::size_t chosen_from = p.log().size();
  run.move(first_row->x + 20, first_row->y + first_row->h / 2, 300);
  p.click({"--window", run.id, "1"});
  run.move(0, 0, 0);

  // The first document is the active one now.
  EXPECT_LE(run.shows(pictures[0], 1), 1) << "the canvas does not show the chosen document\n" << p.log().substr(chosen_from);
  std::optional<std::array<int, 3>> chosen_fill, left_fill;
  EXPECT_TRUE(p.poll_until([&] {
    chosen_fill = tab_fill(0, 0);
    left_fill = tab_fill(1, 0);
    return chosen_fill && left_fill && near(*chosen_fill, *active_fill) && near(*left_fill, *inactive_fill);
  }, 10)) << "the chosen document's tab is not painted as the active one\n" << p.log().substr(chosen_from);
  rows = window_rows();
  EXPECT_NE(row(rows, "\u2714 first.png"), nullptr) << p.log().substr(chosen_from);
  EXPECT_NE(row(rows, "   second.png"), nullptr) << p.log().substr(chosen_from);
  p.key({"--window", run.id, "Escape"});
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Save As to a TIFF and to a Targa path of a layered document through the desktop's dialog
// (a stand-in zenity answering the path the test puts in its answer file): the TIFF
// Options prompt appears and Escape drops the save (nothing written); the Targa Options
// prompt appears, "32 bits/pixel" is clicked and Enter answers OK: the file read back has
// four 8-bit channels (ImageMagick) and the picture that was opened (netpbm); a second
// Targa save answered by Enter alone has three.
TEST_F(ProgramSession, SavingAsTiffOrTargaAsksForTheOptionsFirst) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const fs::path programs = dir.path / "bin", answer = dir.path / "answer.txt";
  stand_in_file_dialog(programs, answer);
  const fs::path png = dir.path / "picture.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:", "-seed", "9", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + png.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.png"}, programs, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "700", "500"});
  // Layer via Copy: two layers, so both formats ask.
  p.key({"ctrl+j"});
  EXPECT_TRUE(p.wait_log({"shortcut runs layer.new.layerViaCopy"}, 15)) << p.log();
  auto save_as = [&](const fs::path& target, const std::string& title) {
    std::ofstream(answer) << target.string() << "\n";
    const std::size_t from = p.log().size();
    p.key({"ctrl+shift+s"});
    const bool shown = p.wait_until([&] {
      const auto s = logged_stack(p.log(), from);
      return s && s->size() == 1 && (*s)[0].title == title;
    }, 30);
    EXPECT_TRUE(shown) << title << "\n" << p.log().substr(from);
    EXPECT_TRUE(p.settled(from, "dialog stack:")) << "the dialog's place settles";
    return shown;
  };
  auto closed = [&](std::size_t from) {
    return p.wait_until([&] {
      const auto s = logged_stack(p.log(), from);
      return s && s->empty();
    }, 15);
  };
  const fs::path tif = dir.path / "layers.tif";
  ASSERT_TRUE(save_as(tif, "TIFF Options"));
  std::size_t from = p.log().size();
  p.key({"--window", id, "Escape"});
  EXPECT_TRUE(closed(from)) << p.log().substr(from);
  EXPECT_FALSE(fs::exists(tif)) << "a cancelled save writes nothing";
  const fs::path tga = dir.path / "copy.tga";
  ASSERT_TRUE(save_as(tga, "Targa Options"));
  EXPECT_FALSE(fs::exists(tga));
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = logged_pref_row(p.log(), "saveOptions.bits32", 0)).has_value(); }, 15))
      << p.log();
  p.move_to({"--window", id, std::to_string((*row)[0] + 7),
                       std::to_string((*row)[1] + (*row)[3] / 2)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  frames.settle(0.3);
  from = p.log().size();
  p.key({"--window", id, "Return"});
  EXPECT_TRUE(closed(from)) << p.log().substr(from);
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(tga); }, 30)) << p.log();
  const auto identified = run_tool({"/usr/bin/identify", "-format", "%m %wx%h %[channels] %z", tga.string()},
                                   {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(identified.out, "TGA 40x30 srgba 8");
  // The pixels as netpbm's tgatoppm reads them (this ImageMagick reads a bottom-up RLE
  // Targa upside down, and writes its own so too).
  const fs::path ppm = dir.path / "copy.ppm";
  ASSERT_EQ(run_tool({"/bin/sh", "-c", "tgatoppm '" + tga.string() + "' > '" + ppm.string() + "'"}).status, 0);
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", png.string(), ppm.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;
  // Again, answered by the keyboard alone: Enter takes the first depth, 24 bits.
  const fs::path tga24 = dir.path / "copy24.tga";
  ASSERT_TRUE(save_as(tga24, "Targa Options"));
  from = p.log().size();
  p.key({"--window", id, "Return"});
  EXPECT_TRUE(closed(from)) << p.log().substr(from);
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(tga24); }, 30)) << p.log();
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%m %wx%h %[channels] %z", tga24.string()},
                     {.errors = testing::ToolErrors::Discarded}).out,
            "TGA 40x30 srgb 8");
  // The document is layered and the Targa only a copy: it still has unsaved changes; the
  // session ends the program when it goes.
}

// A TIFF named on the command line opens (an LZW file ImageMagick wrote); Layer via Copy
// makes it layered, so Save As to a TIFF path asks the TIFF Options first; "Discard Layers
// and Save a Copy" is clicked and Enter answers OK: the copy tiffinfo reads without
// complaint holds the picture that was opened (ImageMagick compares the two files).
TEST_F(ProgramSession, OpensATiffAndSavesAFlatTiffCopyThroughTheTiffOptions) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const fs::path programs = dir.path / "bin", answer = dir.path / "answer.txt";
  stand_in_file_dialog(programs, answer);
  const fs::path source = dir.path / "picture.tif";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:", "-seed", "5", "+noise", "Random", "-alpha", "off",
                      "-compress", "lzw", source.string()}).status, 0);
  UserSession p(*x_, dir.path, {"picture.tif"}, programs, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "700", "500"});
  p.key({"ctrl+j"});
  EXPECT_TRUE(p.wait_log({"shortcut runs layer.new.layerViaCopy"}, 15)) << p.log();
  const fs::path copy = dir.path / "copy.tif";
  std::ofstream(answer) << copy.string() << "\n";
  std::size_t from = p.log().size();
  p.key({"ctrl+shift+s"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto st = logged_stack(p.log(), from);
    return st && st->size() == 1 && (*st)[0].title == "TIFF Options";
  }, 30)) << p.log().substr(from);
  // The prompt's rows as drawn once it has settled.
  EXPECT_TRUE(p.settled(from, "preference rows:")) << p.log().substr(from);
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = logged_pref_row(p.log(), "saveOptions.discardLayers", 0)).has_value(); }, 15))
      << p.log();
  p.move_to({"--window", id, std::to_string((*row)[0] + 7),
                       std::to_string((*row)[1] + (*row)[3] / 2)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  frames.settle(0.3);
  from = p.log().size();
  p.key({"--window", id, "Return"});
  EXPECT_TRUE(p.wait_until([&] {
    const auto st = logged_stack(p.log(), from);
    return st && st->empty();
  }, 15)) << p.log().substr(from);
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(copy) && fs::file_size(copy) > 0; }, 30)) << p.log();
  frames.settle(0.3);
  const auto info = run_tool({"/usr/bin/tiffinfo", copy.string()}, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("Image Width: 40 Image Length: 30"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("rror"), std::string::npos) << info.out;
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", source.string(), copy.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;
}

// File › Export › Save for Web (Legacy)… by its shortcut on an opened PNG: the dialog opens
// (900 points wide and its margins), the mouse wheel over the format drop-down changes the
// format, and Escape cancels it without writing anything.
TEST_F(ProgramSession, SaveForWebOpensChangesItsFormatAndCancels) {
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  const Fixtures f(dir.path);
  ASSERT_TRUE(f.made());
  UserSession p(*x_, dir.path, {f.png.string()}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  // A window large enough for the dialog: a pass has drawn at that size.
  p.resize_window(id, 1200, 860);
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+alt+shift+s"});
  std::vector<LoggedDialog> s;
  ASSERT_TRUE(p.wait_until([&] {
    const auto got = logged_stack(p.log(), from);
    if (!got || got->size() != 1) return false;
    s = *got;
    return true;
  }, 15)) << p.log().substr(from);
  EXPECT_EQ(s[0].kind, "Command");
  EXPECT_EQ(s[0].title, "Save for Web (Legacy)");
  EXPECT_GE(s[0].w, 900);
  // The format drop-down, from the log.
  auto format_line = [&](std::size_t since) {
    const std::string log = p.log();
    const auto at = log.rfind("save for web: format ");
    if (at == std::string::npos || at < since) return std::string();
    return log.substr(at, log.find('\n', at) - at);
  };
  std::string line;
  ASSERT_TRUE(p.poll_until([&] { return !(line = format_line(from)).empty(); }, 10)) << p.log().substr(from);
  char format[32] = {};
  int x = 0, y = 0, fw = 0, fh = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "save for web: format %31s at %d,%d %dx%d", format, &x, &y, &fw, &fh), 5) << line;
  EXPECT_STREQ(format, "jpeg");
  // The previews of the open document, built off the frame: the original pane shows the
  // PNG's own top-left pixel (ImageMagick's reading), the JPEG pane an estimate.
  auto pane_line = [&](std::size_t since, const std::string& head) {
    const std::string log = p.log();
    const auto at = log.find(head, since);
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  const testing::ToolRun corner = run_tool(
      {"/usr/bin/convert", f.png.string(), "-depth", "8", "-format", "%[hex:p{0,0}]", "info:"}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(corner.status, 0);
  std::string want = corner.out.substr(0, corner.out.find_first_of("\r\n"));
  for (char& c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (want.size() == 6) want += "ff";
  std::string original, optimised;
  ASSERT_TRUE(p.poll_until([&] {
    original = pane_line(from, "save for web: pane 0 ");
    optimised = pane_line(from, "save for web: pane 1 ");
    return !original.empty() && !optimised.empty();
  }, 15)) << p.log().substr(from);
  EXPECT_EQ(original, "save for web: pane 0 64x48 original 0 bytes, top left #" + want);
  unsigned long long jpeg_bytes = 0;
  EXPECT_EQ(std::sscanf(optimised.c_str(), "save for web: pane 1 64x48 JPEG %llu bytes", &jpeg_bytes), 1) << optimised;
  EXPECT_GT(jpeg_bytes, 0u);
  EXPECT_TRUE(p.settled(from, "save for web: format ")) << p.log().substr(from);
  line = format_line(from);
  ASSERT_EQ(std::sscanf(line.c_str(), "save for web: format %31s at %d,%d %dx%d", format, &x, &y, &fw, &fh), 5) << line;
  p.move_to({"--window", id, std::to_string(x + fw / 2), std::to_string(y + fh / 2)});
  frames.settle(0.3);
  from = p.log().size();
  p.click({"--window", id, "4"});  // wheel up: the option before JPEG
  EXPECT_TRUE(p.poll_until([&] { return format_line(from).starts_with("save for web: format png24 "); }, 10))
      << p.log().substr(from);
  // PNG-24 is lossless: its pane shows the same corner.
  std::string png_line;
  EXPECT_TRUE(p.poll_until([&] { return !(png_line = pane_line(from, "save for web: pane 1 64x48 PNG-24 ")).empty(); }, 10))
      << p.log().substr(from);
  EXPECT_TRUE(png_line.ends_with("top left #" + want)) << png_line;
  // Two more steps up reach GIF: its pane shows the quantised image. The gradient has fewer
  // than 256 colours, so the palette holds each of them (ImageMagick's count of the file's
  // unique colours), the pane shows no more than those, and the corner stays close to the
  // file's own pixel.
  from = p.log().size();
  for (int step = 0; step < 2; ++step) {
    const std::size_t before = p.log().size();
    p.click({"--window", id, "4"});
    EXPECT_TRUE(p.poll_until([&] { return format_line(before).starts_with("save for web: format "); }, 10)) << p.log().substr(before);
  }
  EXPECT_TRUE(p.poll_until([&] { return format_line(from).starts_with("save for web: format gif "); }, 10)) << p.log().substr(from);
  std::string gif_line;
  EXPECT_TRUE(p.poll_until([&] { return !(gif_line = pane_line(from, "save for web: pane 1 64x48 GIF ")).empty(); }, 15))
      << p.log().substr(from);
  const testing::ToolRun unique = run_tool({"/usr/bin/identify", "-format", "%k", f.png.string()}, {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(unique.status, 0);
  unsigned long long gif_bytes = 0;
  unsigned gif_colours = 0, shown_colours = 0, tl = 0;
  ASSERT_EQ(std::sscanf(gif_line.c_str(), "save for web: pane 1 64x48 GIF %llu bytes, %u colors (%u distinct), top left #%x",
                        &gif_bytes, &gif_colours, &shown_colours, &tl),
            4)
      << gif_line;
  EXPECT_GT(gif_bytes, 0u);
  EXPECT_EQ(gif_colours, std::stoul(unique.out)) << gif_line;
  EXPECT_LE(shown_colours, gif_colours) << gif_line;
  EXPECT_GE(shown_colours, 2u) << gif_line;
  const unsigned corner_px = static_cast<unsigned>(std::stoul(want, nullptr, 16));
  for (int shift : {24, 16, 8})
    EXPECT_LE(std::abs(static_cast<int>((tl >> shift) & 255) - static_cast<int>((corner_px >> shift) & 255)), 12) << gif_line;
  EXPECT_EQ(tl & 255, 255u) << "opaque";
  // Escape cancels: the stack empties, nothing was saved.
  from = p.log().size();
  p.key({"--window", id, "Escape"});
  EXPECT_TRUE(p.wait_until([&] {
    const auto got = logged_stack(p.log(), from);
    return got && got->empty();
  }, 10)) << p.log().substr(from);
  EXPECT_EQ(p.log().find("Saved for Web"), std::string::npos);
  ASSERT_TRUE(p.close_request(*w));
  (void)p.wait_exit();
}

// File › Export › Export Preferences…, chosen from the command palette, is the Preferences
// dialog on its Export page.
TEST_F(ProgramSession, ExportPreferencesOpensThePreferencesExportPage) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  UserSession p(*x_, dir.path, {}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const std::size_t search_from = p.log().size();
  p.key({"--window", id, "ctrl+f"});
  ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"})) << p.log();
  const std::size_t from = p.log().size();
  ASSERT_TRUE(type_in_palette(p, id, search_from, "Export Preferences"));
  p.key({"--window", id, "Return"});
  EXPECT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->size() == 1 && (*s)[0].title == "Preferences" &&
           logged_pref_row(p.log(), "export.quickExportFormat", from).has_value();
  }, 15)) << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
}

// File › Export › Export As… on an opened picture: the form opens through the dialog host,
// the wheel over its Format drop-down picks JPG and a click into Scale takes a typed 50;
// the size line follows at once. Enter asks the desktop's save dialog (a stand-in zenity
// that writes down how it was asked and answers a path) and the file written is the JPEG
// ImageMagick reads at half the size with the quality of the preferences.
TEST_F(ProgramSession, ExportAsFormPicksFormatAndScaleAndWritesTheFile) {
  using namespace program_channel_e2e;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "37", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"export": {"jpegQuality": 70}})";
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path out = dir.path / "exported.jpg";
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                     << "echo '" << out.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"noise.png"}, programs, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  // Room for the dialog beside the menus: a pass has drawn at that size.
  p.resize_window(std::to_string(*w), 1200, 860);
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Export", 1, "File", 0));  // the Export level's second row, Export As…
  ASSERT_TRUE(p.wait_until([&] {
    const auto got = logged_stack(p.log(), from);
    return got && got->size() == 1 && got->front().title == "Export As";
  }, 15)) << p.log().substr(from);
  // The form's line: the format drop-down and the scale field, where they were drawn.
  struct Form {
    std::string format;
    int fx = 0, fy = 0, fw = 0, fh = 0;
    long scale = 0;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    unsigned long ow = 0, oh = 0;
  };
  auto form = [&](std::size_t since) -> std::optional<Form> {
    const std::string log = p.log();
    const auto at = log.rfind("export as: format ");
    if (at == std::string::npos || at < since) return std::nullopt;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    Form f;
    char format[16] = {};
    if (std::sscanf(line.c_str(), "export as: format %15s at %d,%d %dx%d, scale %ld at %d,%d %dx%d, %lu x %lu px",
                    format, &f.fx, &f.fy, &f.fw, &f.fh, &f.scale, &f.sx, &f.sy, &f.sw, &f.sh, &f.ow, &f.oh) != 12)
      return std::nullopt;
    f.format = format;
    return f;
  };
  std::optional<Form> f;
  ASSERT_TRUE(p.poll_until([&] { return (f = form(from)).has_value(); }, 10)) << p.log().substr(from);
  EXPECT_EQ(f->format, "png");
  EXPECT_EQ(f->scale, 100);
  EXPECT_EQ(f->ow, 200u);
  EXPECT_EQ(f->oh, 120u);
  EXPECT_TRUE(p.settled(from, "export as: format ")) << p.log().substr(from);
  f = form(from);
  ASSERT_TRUE(f.has_value());
  // The wheel over the format drop-down: one notch down is the option after PNG.
  run.move(f->fx + f->fw / 2, f->fy + f->fh / 2, 300);
  from = p.log().size();
  p.click({"--window", run.id, "5"});
  ASSERT_TRUE(p.poll_until([&] { return (f = form(from)) && f->format == "jpg"; }, 10)) << p.log().substr(from);
  // A click into Scale edits its text, selected whole: 50 typed over it.
  frames.settle(0.3);
  f = form(from);
  ASSERT_TRUE(f.has_value());
  run.move(f->sx + f->sw / 2, f->sy + f->sh / 2, 300);
  from = p.log().size();
  p.click({"--window", run.id, "1"});
  EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
  from = p.log().size();
  p.type_text({"--delay", "60", "--window", run.id, "50"});
  ASSERT_TRUE(p.poll_until([&] { return (f = form(from)) && f->scale == 50; }, 10)) << p.log().substr(from);
  EXPECT_EQ(f->format, "jpg");
  EXPECT_EQ(f->ow, 100u);
  EXPECT_EQ(f->oh, 60u);
  // Enter is the dialog's Export: the save dialog starts at the document's name with the
  // format's extension, and the answer is written.
  frames.settle(0.3);
  from = p.log().size();
  p.key({"--window", run.id, "Return"});
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(out); }, 30)) << p.log().substr(from);
  EXPECT_TRUE(p.wait_until([&] {
    const auto got = logged_stack(p.log(), from);
    return got && got->empty();
  }, 10)) << p.log().substr(from);
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + (dir.path / "noise.jpg").string() + "\n"), std::string::npos) << args;
  std::string identified;
  EXPECT_TRUE(p.poll_until([&] {
    identified = run_tool({"/usr/bin/identify", "-format", "%m %w %h %Q", out.string()},
                          {.errors = testing::ToolErrors::Discarded}).out;
    return identified == "JPEG 100 60 70";
  }, 10)) << identified;
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// File › Save a Copy… from the keyboard (Ctrl+Alt+S) asks the desktop's save dialog for
// "<name> copy.png" beside the opened file and writes the document there, pixel for pixel
// the file that was opened (ImageMagick compares them). View › New Guide… chosen with the
// mouse opens its form; Tab reaches the position, typed as 37, and Enter adds the guide:
// the canvas shows the document with its row 37 in the guide colour.
TEST_F(ProgramSession, SavesACopyThroughTheDesktopsDialogAndAddsAGuideFromItsForm) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120, GY = 37;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "5", "+noise", "Random", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> before = render->to_rgba8().bytes;
  std::vector<std::uint8_t> guided = before;
  for (int x = 0; x < W; ++x) {
    const std::size_t i = (std::size_t(GY) * W + std::size_t(x)) * 4;
    guided[i] = 74, guided[i + 1] = 255, guided[i + 2] = 255;
  }
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path asked = dir.path / "asked.txt";
  const fs::path copy = dir.path / "copied.png";
  std::ofstream(programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\necho '"
                                     << copy.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"noise.png"}, programs, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  // Tall enough for the whole View menu.
  p.move_window({"--sync", id, "0", "0"});
  // A pass has drawn at the new size: until then the screen may still show the picture where
  // the smaller window had it.
  p.resize_window(id, 1500, 990);
  p.focus({"--sync", id});
  const int SW = int(x_->width()), SH = int(x_->height());
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    return at.has_value();
  }, 10);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";

  // Save a Copy: the dialog is asked to save "noise copy.png" beside the file.
  p.move_to({"--window", id, "700", "500"});
  p.key({"ctrl+alt+s"});
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(copy); }, 60)) << p.log();
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename=" + (dir.path / "noise copy.png").string() + "\n"), std::string::npos) << args;
  ASSERT_TRUE(p.poll_until([&] {
    return run_tool({"/usr/bin/identify", "-format", "%m %w %h", copy.string()}, {.errors = testing::ToolErrors::Discarded})
               .out == "PNG 200 120";
  }, 20));
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", png.string(), copy.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;

  // View › New Guide…: the eighth title of the menu bar, its row chosen with the mouse.
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0, 5);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun view = titles[7];
  // Each click comes after the pass that saw the pointer where it is pressed.
  const PointerMoves move{.p = p, .window = id, .taken = true};
  std::size_t log_from = p.log().size();
  move((view.from + view.to) / 2 - x0, 16);
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> row;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "View", log_from))
      if (r.label == "New Guide\u2026") row = r;
    return row.has_value();
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(row->enabled);
  move(row->x + 20, row->y + row->h / 2);
  log_from = p.log().size();
  p.click({"--window", id, "1"});
  // Keys go to the form once its stack has settled: its first pass gives the orientation's
  // drop-down the keyboard.
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), log_from, "New Guide"); }, 15))
      << "the New Guide form did not open\n" << p.log().substr(log_from);
  // Tab selects the position's text, and the digits typed after it land there: each key
  // waits for the pass that took it, so that none shares a pass with the key before it.
  for (const std::string k : {"Tab", "3", "7"}) {
    const std::size_t from = p.log().size();
    p.key({"--window", id, k});
    EXPECT_TRUE(p.took(from, k == "Tab" ? "key Tab" : "key typed")) << k << "\n" << p.log().substr(from);
  }
  log_from = p.log().size();
  p.key({"--window", id, "Return"});
  EXPECT_TRUE(p.wait_log({"dialog runs view.newGuide {\"orientation\":\"horizontal\",\"position\":37.0}"}, 15, log_from))
      << p.log().substr(log_from);
  p.move_to({"0", "0"});
  int worst = 255;
  int shown_at = -1;  // the document row in the guide colour, for the message
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return worst <= 1;
    worst = worst_difference(*shot, SW, *at, guided, W, H);
    for (int y = 0; y < H; ++y) {
      const std::size_t i = (std::size_t(at->second + y) * std::size_t(SW) + std::size_t(at->first + W / 2)) * 3;
      if ((*shot)[i] == 74 && (*shot)[i + 1] == 255 && (*shot)[i + 2] == 255) shown_at = y;
    }
    return worst <= 1;
  }, 15);
  EXPECT_LE(worst, 1) << "the canvas does not show the guide at row " << GY << " (a guide shows at row " << shown_at
                      << ")\n" << p.log().substr(log_from);
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// File › Save As onto a private file (mode 600) reached through a link: the link stays a
// link and the file keeps its mode, the document's pixels in it. A temporary file that a
// killed save of a recent file left beside it is gone once the program has started.
TEST_F(ProgramSession, SaveAsThroughALinkKeepsTheLinkAndTheModeAndStartUpClearsKilledSaves) {
  testing::TempDir dir;
  const Fixtures files(dir.path);
  ASSERT_TRUE(files.made());
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  fs::create_directories(dir.path / "cfg");
  const fs::path real = dir.path / "private.png";
  const fs::path link = dir.path / "link.png";
  run_tool({"/usr/bin/convert", "-size", "5x4", "xc:#102030", real.string()});
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  fs::create_symlink(real, link);
  // A process id no process has: what a save killed before its rename leaves.
  const fs::path stale = dir.path / ".private.png.999999999-0.qvsave.tmp";
  std::ofstream(stale) << "part of a save";
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << json::write_compact(json::Value(json::Object{
             {"fileHandling", json::Object{{"recentFiles", json::Array{json::Value(real.string())}}}}}));
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << link.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"sunrise.png"}, programs);
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + files.png.string() + " as document ",
                          "first frame drawn "}))
      << p.log();
  EXPECT_FALSE(fs::exists(stale)) << "the killed save's temporary file is still there";
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"--window", id, "400", "300"});
  p.key({"ctrl+shift+s"});
  ASSERT_TRUE(p.poll_until([&] {
    const auto identified = run_tool({"/usr/bin/identify", "-format", "%m %w %h", real.string()},
                                     {.errors = testing::ToolErrors::Discarded});
    return identified.out == "PNG 64 48";
  }, 60)) << p.log();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), real);
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const auto compare = run_tool({"/usr/bin/compare", "-metric", "AE", files.png.string(), real.string(), "null:"},
                                {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(compare.out, "0") << compare.out;
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// File › Open through the desktop's real file dialog: zenity, which the set-up installs,
// opened by the menu row, answered by typing the file's path into its location field.
TEST_F(ProgramSession, FileOpenOpensAFileThroughTheRealZenityDialog) {
  ASSERT_TRUE(fs::exists("/usr/bin/zenity")) << "zenity is missing: scripts/setup installs it";
  testing::TempDir dir;
  const fs::path picked = dir.path / "pictures" / "chosen-in-zenity.png";
  fs::create_directories(picked.parent_path());
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "30x20", "xc:#3060c0", picked.string()}).status, 0);
  UserSession p(*x_, dir.path, {}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.move_window({"--sync", id, "0", "0"});
  p.focus({"--sync", id});
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles;
  ASSERT_TRUE(p.poll_until([&] {
    if (const auto band = x_->capture_root(dir.path))
      titles = menu_title_runs(*band, int(x_->width()), x0, y0);
    return titles.size() == 10;
  }, 20)) << titles.size() << " titles in the title band";
  const std::size_t from = p.log().size();
  p.move_to({"--window", id, std::to_string((titles[0].from + titles[0].to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> open_row;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "File", from))
      if (r.label == "Open\u2026") open_row = r;
    return open_row.has_value();
  }, 20)) << p.log().substr(from);
  p.move_to({"--window", id, std::to_string(open_row->x + 20),
                       std::to_string(open_row->y + open_row->h / 2)});
  p.click({"--window", id, "1"});
  // The dialog's window, by the title the program gives it, answered by typing the path.
  ASSERT_TRUE(type_into_open_dialog(p, picked, from));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::file_open: opened " + picked.string() + " as document 1 of 1"}, 60))
      << p.log().substr(p.log().rfind("row \"Exit\""));
  EXPECT_FALSE(p.log().contains("install zenity or kdialog"));
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// File › Place Embedded… chosen with the mouse asks the desktop's open dialog (a stand-in
// zenity answering a small red picture's path) and places that file into the document:
// the canvas shows, within 1/255, the compositor's render of the engine placing the same
// bytes into the same document.
TEST_F(ProgramSession, PlaceEmbeddedFromTheFileMenuPlacesTheChosenFile) {
  using namespace program_channel_e2e;
  testing::TempDir home;
  constexpr int W = 161, H = 100;
  const fs::path png = home.path / "a.png";
  const fs::path stamp = home.path / "stamp.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "51",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()})
                .status,
            0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x20", "xc:#ff0000", "PNG24:" + stamp.string()}).status, 0);
  const fs::path programs = home.path / "bin";
  fs::create_directories(programs);
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << stamp.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  // The oracle: the engine placing the same bytes with the same defaults.
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto render = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = render();
  const std::string bytes = read_file(stamp);
  ASSERT_TRUE(file_cmds::place_bytes(engine, "stamp.png",
                                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                     std::nullopt, json::Value(json::Object{})));
  const std::vector<std::uint8_t> after = render();
  ASSERT_NE(before, after);
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, home.path, {"a.png"}, programs, {},
                                         "info,brevanto_ui::menus=debug", W, H, before));
  auto [p, w, run, id] = menu_parts(opening);
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Place Embedded\u2026", std::nullopt, "File", 0));
  p.move_to({"0", "0"});
  EXPECT_LE(run.shows(after, 1), 1) << "the canvas does not show the placed file\n" << p.log().substr(from);
  p.close_declining(*w);
}

// File › Place Linked… places the chosen file as a linked smart object: the canvas shows the
// compositor's render of the engine placing the same file linked; the file is then written
// anew on disk (ImageMagick), and within the watch's period the canvas shows the new
// pixels, as the engine placing the new bytes renders them, and the status line says so;
// Filter › Blur › Gaussian Blur… on it adds a smart filter (the canvas equals the engine's
// render of the blurred object) and Undo takes it back.
TEST_F(ProgramSession, PlaceLinkedFollowsTheLinkedFileRewrittenOnDisk) {
  using namespace program_channel_e2e;
  testing::TempDir home;
  constexpr int W = 161, H = 100;
  const fs::path png = home.path / "a.png";
  const fs::path stamp = home.path / "stamp.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "53",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()})
                .status,
            0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x20", "xc:#ff0000", "PNG24:" + stamp.string()}).status, 0);
  const fs::path programs = home.path / "bin";
  fs::create_directories(programs);
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << stamp.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  // The oracles: the engine placing the file's first and second bytes into the same document.
  const auto placed = [&](const std::string& bytes, bool blurred = false) {
    auto imported = import_file(png);
    EXPECT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    EXPECT_TRUE(file_cmds::place_bytes(engine, "stamp.png",
                                       std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                                       stamp.string(), json::Value(json::Object{})));
    if (blurred) {
      auto ran = engine.dispatch("filter.blur.gaussianBlur", json::Value(), false);
      EXPECT_TRUE(ran.has_value()) << ran.error().message();
    }
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  std::vector<std::uint8_t> before;
  {
    auto imported = import_file(png);
    ASSERT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(r.has_value());
    before = r->to_rgba8().bytes;
  }
  const std::vector<std::uint8_t> red = placed(read_file(stamp));
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, home.path, {"a.png"}, programs, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::status=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug",
      W, H, before));
  auto [p, w, run, run_id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Place Linked\u2026", std::nullopt, "File", 0));
  p.move_to({"0", "0"});
  EXPECT_LE(run.shows(red, 1), 1) << "the canvas does not show the linked file\n" << p.log().substr(from);

  // The file is written anew, blue. The program tells a changed file by its size and
  // modification time, and the two pictures may be of one size: the new file's time is set a
  // second past the old one's, which a file system that stamps whole seconds keeps apart too
  // (as the clock would a second later, without waiting for it).
  const fs::path next = home.path / "next.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x20", "xc:#0000ff", "PNG24:" + next.string()}).status, 0);
  fs::last_write_time(next, fs::last_write_time(stamp) + std::chrono::seconds(1));
  fs::rename(next, stamp);
  const std::vector<std::uint8_t> blue = placed(read_file(stamp));
  ASSERT_NE(red, blue);
  from = p.log().size();
  EXPECT_LE(run.shows(blue, 1), 1) << "the canvas does not follow the rewritten file\n" << p.log().substr(from);
  EXPECT_TRUE(p.wait_log({"brevanto_ui::status: Updated 1 linked smart object(s) changed on disk"}, 15, from))
      << p.log().substr(from);

  // Filter › Blur › Gaussian Blur… on the smart object adds a smart filter: the canvas shows
  // the blurred contents as the engine renders them; Undo brings the unfiltered object back.
  const std::vector<std::uint8_t> blurred = placed(read_file(stamp), true);
  ASSERT_NE(blurred, blue);
  from = p.log().size();
  run.move((run.titles[6].from + run.titles[6].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Filter", from), "Blur") != nullptr; }, 10))
      << p.log().substr(from);
  const LoggedRow blur_row = *ImageMenuRun::named(rows, "Blur");
  const std::size_t menu_from = from;
  from = p.log().size();
  ASSERT_TRUE(choose_in_level(p, run.id, "Filter", menu_from, blur_row, std::string("Gaussian Blur\u2026")));
  ASSERT_TRUE(p.wait_until([&] { return program_filter_e2e::form_settled(p.log(), from, "Gaussian Blur"); }, 15))
      << p.log().substr(from);
  run.move(0, 0, 0);
  p.key({"--window", run.id, "Return"});
  EXPECT_LE(run.shows(blurred, 1), 1) << "the smart filter does not show\n" << p.log().substr(from);
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_LE(run.shows(blue, 1), 1) << "Undo did not take the smart filter back\n" << p.log().substr(from);
  p.close_declining(*w);
}

// A PSD named on the command line carrying two layer comps (resource 1065 and the layer's
// "cmls" settings, an odd-length "shmd" block), a transparent artboard group, two coloured alpha channels (1045 and 1077), a slice
// (1050) and a note ("Anno") opens: the canvas equals the compositor's render of the
// imported document; Ctrl+S writes it in place, and the file reopens with the same comps,
// artboard, channel colours, opacities and kinds, slice and note.
TEST_F(ProgramSession, OpensAPsdWithCompsArtboardChannelsSlicesAndNotesAndSavesThemBack) {
  namespace fx = psd_fixture;
  using psd::Descriptor;
  using psd::Value;
  constexpr int W = 96, H = 64;
  fx::File f;
  f.width = W;
  f.height = H;
  f.channels = 5;
  const auto plane = [](int w, int h, auto fn) {
    fx::Bytes b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(fn(x, y)));
    return b;
  };
  const auto named_null = [] {
    Descriptor d = Descriptor::create("null");
    d.name.units = {0};
    return d;
  };
  fx::Layer base = fx::layer("base", 0, 0, H, W);
  for (std::int16_t c = 0; c < 3; ++c)
    base.channels.push_back({c, plane(W, H, [&](int x, int y) { return (x * (c + 2) + y * 3) % 256; }), 1});
  const auto cmls = psd::VersionedDescriptor{
      16, Descriptor::create("null")
              .with("origFXRefPoint", Value::obj(named_null()))
              .with("LyrI", Value::integer(2))
              .with("layerSettings",
                    Value::list({Value::obj(named_null().with("enab", Value::boolean(true)).with("compList", Value::list({Value::integer(1)}))),
                                 Value::obj(named_null().with("enab", Value::boolean(false)).with("compList", Value::list({Value::integer(2)})))}))}
                        .to_bytes();
  base.blocks = {{"lyid", fx::Bytes{0, 0, 0, 2}},
                 {"shmd", psd::write_shmd(std::vector{psd::MetadataItem{psd::code("8BIM"), psd::code("cmls"), false, {}, cmls}})}};
  fx::Layer divider = fx::layer("</Layer group>");
  divider.blocks = {{"lsct", fx::divider(3)}};
  fx::Layer inner = fx::layer("inner", 8, 8, 40, 56);
  for (std::int16_t c : {0, 1, 2, -1})
    inner.channels.push_back({c, plane(48, 32, [&](int x, int y) { return c < 0 ? 255 : (x * 5 + c * 90 + y) % 256; }), 0});
  fx::Layer board = fx::layer("Board");
  fx::Bytes art = psd::VersionedDescriptor{
      16, Descriptor::create("artboard")
              .with("artboardRect", Value::obj(Descriptor::create("classFloatRect")
                                                   .with("Top ", Value::dbl(0))
                                                   .with("Left", Value::dbl(0))
                                                   .with("Btom", Value::dbl(H))
                                                   .with("Rght", Value::dbl(W))))
              .with("guideIndeces", Value::list({}))
              .with("artboardPresetName", Value::text_nul(""))
              .with("artboardBackgroundType", Value::integer(3))}
                      .to_bytes();
  if (art.size() % 2) art.push_back(0);
  board.blocks = {{"lsct", fx::divider(1, "pass")}, {"artb", art}};
  f.layers = {base, divider, inner, board};
  f.merged = fx::Bytes(std::size_t(W) * H * 3, 0);
  for (int k = 0; k < 2; ++k) {
    const fx::Bytes a = plane(W, H, [&](int x, int y) { return k ? (x < W / 2 ? 255 : 0) : (y * 4) % 256; });
    f.merged.insert(f.merged.end(), a.begin(), a.end());
  }
  fx::Bytes names, display;
  for (std::u16string_view n : {u"Red mask", u"Green selection"}) {
    fx::put(names, n.size() + 1, 4);
    for (char16_t u : n) fx::put(names, u, 2);
    fx::put(names, 0, 2);
  }
  fx::put(display, 1, 4);
  for (const auto& [rgb, opacity, kind] : {std::tuple{std::array<std::uint16_t, 3>{65535, 0, 0}, 40, 1},
                                           std::tuple{std::array<std::uint16_t, 3>{0, 65535, 0}, 75, 0}}) {
    fx::put(display, 0, 2);
    for (std::uint16_t v : rgb) fx::put(display, v, 2);
    fx::put(display, 0, 2);
    fx::put(display, static_cast<std::uint64_t>(opacity), 2);
    display.push_back(static_cast<std::uint8_t>(kind));
    display.push_back(0);
  }
  const auto comp = [](std::int32_t id, const char* name) {
    return Value::obj(Descriptor::create("Comp").with("Nm  ", Value::text_nul(name)).with("compID", Value::integer(id)).with("capturedInfo", Value::integer(1)));
  };
  const fx::Bytes comps = psd::VersionedDescriptor{
      16, Descriptor::create("CompList").with("list", Value::list({comp(1, "Shown"), comp(2, "Hidden")}))}.to_bytes();
  psd::SlicesResource slices;
  slices.name = "Shop";
  psd::SliceRecord user;
  user.id = 4;
  user.origin = 2;
  user.bounds = {0, 0, W / 2, H / 2};
  user.url = "https://example.org/";
  slices.slices = {user};
  f.resources = {{1045, names}, {1077, display}, {1065, comps}, {1050, slices.to_bytes()}};
  auto file = psd::PsdFile::from_bytes(fx::write(f));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  // The note: one "txtA" entry in the global "Anno" block.
  fx::Bytes note;
  fx::put(note, "txtA");
  note.insert(note.end(), {1, 28, 0, 1});
  for (std::int32_t v : {10, 20, 30, 36, 30, 40, 170, 280}) fx::put(note, static_cast<std::uint32_t>(v), 4);
  fx::put(note, 0, 2);
  for (std::uint16_t v : {65535, 65535, 0, 0}) fx::put(note, v, 2);
  note.insert(note.end(), {2, 'M', 'e', 0, 0, 0, 0, 0});  // author "Me", empty name and date
  const fx::Bytes text{0xFE, 0xFF, 0, 'h', 0, 'i'};
  fx::put(note, text.size() + 12, 4);
  fx::put(note, "txtC");
  fx::put(note, text.size(), 4);
  fx::put(note, text);
  fx::Bytes anno{0, 2, 0, 1, 0, 0, 0, 1};
  fx::put(anno, note.size() + 4, 4);
  fx::put(anno, note);
  file->global_blocks.push_back(psd::TaggedBlock{psd::code("8BIM"), psd::code("Anno"), anno, std::nullopt});
  auto bytes = file->to_bytes();
  ASSERT_TRUE(bytes.has_value());
  testing::TempDir home;
  const fs::path psd_path = home.path / "blocks.psd";
  std::ofstream(psd_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  auto imported = import_file(psd_path);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  EXPECT_EQ(imported->warnings, std::vector<std::string>{});
  const Document& opened = imported->document;
  ASSERT_EQ(opened.channels.size(), 2u);
  ASSERT_EQ(opened.layer_comps.size(), 2u);
  ASSERT_EQ(opened.slices.list.size(), 1u);
  ASSERT_EQ(opened.notes.size(), 1u);
  const auto ref = render_tiled(std::make_shared<const Document>(opened), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(ref.has_value());
  UserSession p(*x_, home.path, {"blocks.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  p.move_to({"0", "0"});
  // The document's note is drawn over the canvas while View › Extras is on: off, the canvas
  // is the composite alone.
  p.key({"--window", std::to_string(*w), "ctrl+h"});
  const ShownWhole shown = shown_whole(p, *x_, home.path, W, H, rgb_of(ref->to_rgba8().bytes));
  ASSERT_TRUE(shown.at.has_value()) << "the document is not on the screen";
  EXPECT_LE(shown.worst, 1) << shown.off;
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes<fx::Bytes>(psd_path) != *bytes; }, 20)) << p.log();
  p.close_declining(*w, 5);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  auto reopened = import_file(psd_path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  const Document& back = reopened->document;
  ASSERT_EQ(back.channels.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back.channels[i].name, opened.channels[i].name);
    EXPECT_EQ(back.channels[i].color, opened.channels[i].color);
    EXPECT_EQ(back.channels[i].opacity, opened.channels[i].opacity);
    EXPECT_EQ(back.channels[i].indicates, opened.channels[i].indicates);
  }
  EXPECT_EQ(back.channels[0].color, (Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  EXPECT_EQ(back.channels[1].opacity, 0.75f);
  ASSERT_EQ(back.layer_comps.size(), 2u);
  EXPECT_EQ(back.layer_comps[1].name, "Hidden");
  ASSERT_EQ(back.layer_comps[1].states.size(), 1u);
  EXPECT_EQ(back.layer_comps[1].states[0].visible, false);
  EXPECT_EQ(back.slices, opened.slices);
  EXPECT_EQ(back.notes, opened.notes);
  const auto* group = back.layers.back().content.get_if<LayerContent::Group>();
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(group->artboard);
  EXPECT_EQ(group->artboard->rect, (Rect{0, 0, W, H}));
}

// A PSD saved here with Levels, Curves and Gradient Map adjustment layers over a layer
// with a drop shadow and a stroke opens in the program with the adjustments and the style
// live: the canvas equals the compositor's render of the imported document. Ctrl+S writes
// it again, and the file reopens with the same adjustments and effects and the same render.
TEST_F(ProgramSession, SavesAndReopensAPsdWithAdjustmentLayersAndALayerStyle) {
  constexpr int W = 96, H = 64;
  Document doc = Document::create("styled", W, H, ColorMode::Rgb, SampleType::U8);
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  Layer base = Layer::raster("base", rgba);
  std::vector<float> ramp;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ramp.insert(ramp.end(), {x / float(W - 1), y / float(H - 1), 0.4f, 1.0f});
  base.content.get<LayerContent::Raster>().write_region(Rect{0, 0, W, H}, ramp);
  Layer shape = Layer::raster("shape", rgba);
  shape.content.get<LayerContent::Raster>().write_region(Rect{30, 20, 60, 44}, std::vector<float>(30 * 24 * 4, 0.9f));
  effects::Shadow shadow;
  shadow.common = {true, BlendMode::Multiply, 0.8f};
  shadow.angle = 135.0f, shadow.distance = 4.0f, shadow.size = 0.0f, shadow.knocks_out = true;
  effects::StrokeFx stroke{{true, BlendMode::Normal, 1.0f}, 3.0f, effects::StrokePosition::Outside, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}};
  shape.effects->items = {effects::DropShadow(shadow), effects::Stroke(stroke)};
  adjust::Levels levels;
  levels.master = {0.05f, 0.9f, 1.2f, 0.0f, 1.0f};
  adjust::Curves curves;
  curves.master = {{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 1.0f}};
  for (auto& c : curves.per_channel) c = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  Layer map = Layer::create("Gradient Map 1", LayerContent(Adjustment(adjust::GradientMap{
                                                  {{0.0f, {0.1f, 0.0f, 0.3f}}, {0.5f, {0.9f, 0.3f, 0.2f}}, {1.0f, {1.0f, 1.0f, 0.6f}}}, false, false})));
  map.opacity = 0.5f;
  doc.layers = {std::move(base), std::move(shape), Layer::create("Levels 1", LayerContent(Adjustment(levels))),
                Layer::create("Curves 1", LayerContent(Adjustment(curves))), std::move(map)};
  auto written = io::export_(doc, "styled.psd", {});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  EXPECT_EQ(written->warnings, std::vector<std::string>{});
  testing::TempDir home;
  const fs::path psd_path = home.path / "styled.psd";
  std::ofstream(psd_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  auto imported = import_file(psd_path);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  EXPECT_EQ(imported->warnings, std::vector<std::string>{});
  const Document& opened = imported->document;
  ASSERT_EQ(opened.layers.size(), 5u);
  const auto kind = [](const Layer& l) {
    const auto* a = l.content.get_if<LayerContent::Adjustment>();
    return a ? std::optional(a->kind()) : std::nullopt;
  };
  EXPECT_EQ(kind(opened.layers[2]), adjust::Kind::Levels);
  EXPECT_EQ(kind(opened.layers[3]), adjust::Kind::Curves);
  EXPECT_EQ(kind(opened.layers[4]), adjust::Kind::GradientMap);
  EXPECT_EQ(opened.layers[1].effects->items, doc.layers[1].effects->items);
  const auto ref = render_tiled(std::make_shared<const Document>(opened), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(ref.has_value());
  UserSession p(*x_, home.path, {"styled.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  p.move_to({"0", "0"});
  const ShownWhole shown = shown_whole(p, *x_, home.path, W, H, rgb_of(ref->to_rgba8().bytes));
  ASSERT_TRUE(shown.at.has_value()) << "the document is not on the screen";
  EXPECT_LE(shown.worst, 1) << shown.off;
  // The save replaces the file (a new inode, or at least a new time), whether or not its
  // bytes change.
  const auto stamp = [&] {
    struct stat st {};
    ::stat(psd_path.c_str(), &st);
    return std::pair{st.st_ino, st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec};
  };
  const auto before = stamp();
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return stamp() != before; }, 20)) << p.log();
  p.close_declining(*w, 5);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  auto reopened = import_file(psd_path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  EXPECT_EQ(reopened->warnings, std::vector<std::string>{});
  const Document& back = reopened->document;
  ASSERT_EQ(back.layers.size(), 5u);
  for (std::size_t i = 2; i < 5; ++i)
    EXPECT_EQ(back.layers[i].content.get<LayerContent::Adjustment>(), opened.layers[i].content.get<LayerContent::Adjustment>()) << i;
  EXPECT_EQ(back.layers[1].effects->items, opened.layers[1].effects->items);
  const auto again = render_tiled(std::make_shared<const Document>(back), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_rgba8().bytes, ref->to_rgba8().bytes);
}

// A PSD with a solid fill layer, a gradient fill layer, a stroked shape layer, a pixel
// layer with a vector mask and two saved paths opens with those layers live: the canvas
// equals the compositor's render of the imported document; Ctrl+S writes it in place, and
// the file reopens with the same fills, shape, vector mask and paths (not pixels).
TEST_F(ProgramSession, OpensAPsdWithFillAndShapeLayersAndSavesThemLive) {
  constexpr int W = 96, H = 64;
  Document doc = Document::with_background("d", W, H, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  VectorMask mask;
  mask.path.subpaths.push_back(Subpath{
      true, {Knot{{8, 8}, {8, 8}, {8, 8}, false}, Knot{{88, 8}, {88, 8}, {88, 8}, false}, Knot{{48, 56}, {40, 56}, {56, 56}, true}},
      PathOp::Combine});
  Layer masked = Layer::raster("Masked", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  masked.content.get<LayerContent::Raster>().write_region(Rect{0, 0, W, H}, std::vector<float>(std::size_t{W} * H * 4, 1.0f));
  masked.vector_mask = Shared<VectorMask>(mask);
  masked.opacity = 0.75f;
  doc.layers.push_back(std::move(masked));
  Layer solid = Layer::create("Solid", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.8f, 0}, 1}})));
  solid.opacity = 0.5f;
  doc.layers.push_back(std::move(solid));
  Fill::Gradient g;
  g.stops = {{0.0f, Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}, {1.0f, Color{ColorMode::Rgb, {1, 1, 0, 0}, 1}}};
  g.opacity_stops = {{0.0f, 0.0f}, {1.0f, 0.75f}};
  g.angle = 30;
  doc.layers.push_back(Layer::create("Gradient", LayerContent(Fill(g))));
  ShapeLayer shape;
  shape.path.subpaths.push_back(Subpath{true,
                                        {Knot{{20, 16}, {20, 16}, {20, 16}, false}, Knot{{76, 16}, {76, 16}, {76, 16}, false},
                                         Knot{{76, 48}, {76, 48}, {76, 48}, false}, Knot{{20, 48}, {20, 48}, {20, 48}, false}},
                                        PathOp::Combine});
  shape.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {0, 0.6f, 0.2f, 0}, 1}}};
  shape.stroke = ShapeStroke{};
  shape.stroke->width = 4;
  shape.live = LiveShape{LiveShape::Rect{{20, 16, 56, 32}, {}}};
  shape.cache = render_shape(shape, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, Rect{0, 0, W, H});
  doc.layers.push_back(Layer::create("Shape", LayerContent(shape)));
  Path a;
  a.subpaths.push_back(Subpath{false, {Knot{{4, 60}, {2, 58}, {6, 62}, true}, Knot{{90, 4}, {90, 4}, {90, 4}, false}}, PathOp::Combine});
  doc.paths = {NamedPath{"Diagonal", a, {}}, NamedPath{"Outline", mask.path, {}}};
  auto bytes = io::export_(doc, "live.psd", {});
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->warnings, std::vector<std::string>{});
  testing::TempDir home;
  const fs::path psd_path = home.path / "live.psd";
  std::ofstream(psd_path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes->bytes.data()), std::streamsize(bytes->bytes.size()));
  auto imported = import_file(psd_path);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  EXPECT_EQ(imported->warnings, std::vector<std::string>{});
  const Document& opened = imported->document;
  using K = LayerContent::Kind;
  const std::vector<K> kinds{K::Raster, K::Raster, K::Fill, K::Fill, K::Shape};
  const auto kinds_of = [](const Document& d) {
    std::vector<K> out;
    for (const Layer& l : d.layers) out.push_back(l.content.kind());
    return out;
  };
  ASSERT_EQ(kinds_of(opened), kinds);
  const auto ref = render_tiled(std::make_shared<const Document>(opened), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(ref.has_value());
  UserSession p(*x_, home.path, {"live.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  p.move_to({"0", "0"});
  const ShownWhole shown = shown_whole(p, *x_, home.path, W, H, rgb_of(ref->to_rgba8().bytes));
  ASSERT_TRUE(shown.at.has_value()) << "the document is not on the screen";
  EXPECT_LE(shown.worst, 1) << shown.off;
  const auto before = testing::read_file_bytes<std::vector<std::uint8_t>>(psd_path);
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes<std::vector<std::uint8_t>>(psd_path) != before; }, 20)) << p.log();
  p.close_declining(*w, 5);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  auto reopened = import_file(psd_path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  const Document& back = reopened->document;
  ASSERT_EQ(kinds_of(back), kinds);
  // Coordinates as the file stores them (fractions of the canvas in 8.24 fixed point).
  for (std::size_t i : {2u, 3u}) EXPECT_EQ(*back.layers[i].content.get_if<LayerContent::Fill>(), *doc.layers[i].content.get_if<LayerContent::Fill>()) << i;
  const auto* s = back.layers[4].content.get_if<LayerContent::Shape>();
  const auto* first = opened.layers[4].content.get_if<LayerContent::Shape>();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->path, first->path);
  EXPECT_EQ(s->fill, shape.fill);
  EXPECT_EQ(s->stroke, shape.stroke);
  EXPECT_EQ(s->live, shape.live);
  ASSERT_TRUE(back.layers[1].vector_mask);
  EXPECT_EQ(*back.layers[1].vector_mask, *opened.layers[1].vector_mask);
  ASSERT_EQ(back.paths.size(), 2u);
  EXPECT_EQ(back.paths[0].name, "Diagonal");
  EXPECT_EQ(back.paths[1].path, opened.paths[1].path);
  const auto again = render_tiled(std::make_shared<const Document>(back), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_rgba8().bytes, ref->to_rgba8().bytes);
}

}  // namespace program_session_test
}  // namespace brevanto
