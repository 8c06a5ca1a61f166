// Filling and picking colours in the real program: Edit › Fill… with Contents › Color…, a
// colour typed into the Color Picker and OK fill the selection as the engine fills it
// (the canvas equals the compositor's render of the engine's result) and Ctrl+Z takes it
// back; Alt+Backspace and Ctrl+Backspace fill with the foreground and background colours;
// Edit › Stroke… strokes the selection; and with the root window painted orange the Color
// Picker's screen button picks that orange into the foreground colour; Layer › Layer
// Content Options… recolours a shape layer and a Color Fill layer, the canvas beside the
// picker showing the picked colour before OK; a lasso selection
// filled by Edit › Content-Aware Fill… through its form shows its progress in the status
// bar, equals the engine's fill, and Ctrl+Z or Esc during the run leave the canvas as it was;
// two shifted views of one picture, both selected, are aligned by Edit › Auto-Align Layers…
// and blended by Edit › Auto-Blend Layers… as the engine does, one step each; File ›
// Automate › Vezuzovare… on a folder of three overlapping photographs shows the job's progress
// and opens the panorama the engine makes of them.
#include "base/testing/outside_tool.hpp"
#include "interface/tests/program_session.hpp"

#include "algo/tests/photo_fixture.hpp"

#include "doc/model/pattern.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/presets/preset_state.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

std::optional<std::array<int, 4>> placed(const std::string& log, const std::string& what, std::size_t from = 0) {
  return logged_place(log, what, from);
}

// The parameters logged with "<road><id> " ("dialog runs " by default) after `from`.
std::optional<json::Value> logged_run(const std::string& log, const std::string& id, std::size_t from = 0,
                                      const std::string& road = "dialog runs ") {
  const std::string key = road + id + " ";
  const std::size_t at = log.find(key, from);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + key.size();
  auto v = json::parse(log.substr(start, log.find('\n', start) - start));
  if (!v) return std::nullopt;
  return *v;
}

constexpr int W = 200, H = 140;

// The largest difference between the screen and `want` inside the document less a band of
// `margin` pixels at its edges, where a whole-canvas selection draws its outline; retried
// for a while until it is within 1.
int worst_inside(const UserSession& p, const testing::VirtualX& x, const fs::path& home, const FoundPicture& at,
                 const std::vector<int>& want, int margin = 3) {
  const int SW = int(x.width());
  int worst = 255;
  FrameWatch frames(x.display(), FrameWatch::WholeScreen{});  // a new shot after each frame drawn
  (void)p.poll_until([&] {
    const auto shot = x.capture_root(home);
    if (!shot) return false;
    worst = 0;
    for (int yy = margin; yy < H - margin; ++yy)
      for (int xx = margin; xx < W - margin; ++xx)
        for (int c = 0; c < 3; ++c) {
          const std::size_t s = (std::size_t(at.y + yy) * std::size_t(SW) + std::size_t(at.x + xx)) * 3 + std::size_t(c);
          const std::size_t w = (std::size_t(yy) * W + std::size_t(xx)) * 3 + std::size_t(c);
          if (s >= shot->size() || w >= want.size()) {
            worst = 255;  // outside the shot: no use looking again
            return true;
          }
          worst = std::max(worst, std::abs(int((*shot)[s]) - want[w]));
        }
    if (worst > 1) frames.settle(0.25);
    return worst <= 1;
  }, 8);
  return worst;
}

// A two-colour picture, opened in the program with the dialogs' placement logged.
struct FillRig {
  testing::TempDir dir, home;
  Document opened;
  std::vector<int> full;
  std::unique_ptr<UserSession> p;
  std::optional<::Window> w;
  std::optional<FoundPicture> at;
  std::unique_ptr<FrameWatch> frames;
  std::string log_filter = "info,brevanto_ui::dialogs=debug";
  fs::path programs;  // a folder of stand-in desktop programs put first on the PATH (none: none)

  // The window's top-left corner on the screen.
  std::pair<int, int> origin() const {
    const WindowGeometry geometry = p->geometry(std::to_string(*w));
    return {geometry.x, geometry.y};
  }

  // Opens `doc` (written in the native format) instead of the two-colour picture.
  bool start_with(const testing::VirtualX& x, Document doc) {
    const auto written = io::export_(doc, "doc.qvelt", {});
    if (!written) return false;
    opened = std::move(doc);
    Session engine;
    open_in(engine, opened);
    engine.docs[0].active_layer = opened.layers.back().id;
    full = rendered(engine, W, H);
    std::ofstream(home.path / "doc.qvelt", std::ios::binary)
        .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
    return launch(x, "doc.qvelt");
  }

  bool start(const testing::VirtualX& x) {
    const fs::path png = dir.path / "two.png";
    if (run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#3366cc", "-fill", "#cc3333",
                  "-draw", "rectangle 100,0 199,139", "-alpha", "on", "PNG32:" + png.string()})
            .status != 0)
      return false;
    auto imported = import_file(png);
    if (!imported) return false;
    opened = imported->document;
    Session engine;
    open_in(engine, opened);
    full = rendered(engine, W, H);
    fs::copy_file(png, home.path / "two.png");
    return launch(x, "two.png");
  }

  bool launch(const testing::VirtualX& x, const std::string& file) {
    p = std::make_unique<UserSession>(x, home.path, std::vector<std::string>{file}, programs,
                                      std::vector<std::string>{}, log_filter);
    if (!p->started()) return false;
    w = p->window();
    if (!w || !p->wait_log({"opened "})) return false;
    at = wait_until_shown(*p, x, home.path, W, H, full, 16, 1);
    if (!at) return false;
    frames = std::make_unique<FrameWatch>(p->display(), *w);
    return true;
  }
  void pause() { frames->settle(); }
  void key(const char* k) {
    EXPECT_EQ(p->xdotool({"key", "--window", std::to_string(*w), k}).status, 0) << k;
    pause();
  }
  void type(const char* text) {
    p->type_text({"--window", std::to_string(*w), "--delay", "60", text});
    pause();
  }
  void click_window(int x, int y) {
    const std::string id = std::to_string(*w);
    p->move_to({"--window", id, std::to_string(x), std::to_string(y)});
    pause();
    p->click({"--window", id, "1"});
    pause();
  }
  // Clicks the middle of the control logged as "<what> at …" after `from`, once it shows
  // and the program has gone quiet: a popup's first pass places it before the toolkit has
  // measured it, so the place that counts is the one logged last.
  bool click_placed(const std::string& what, std::size_t from) {
    if (!p->wait_until([&] { return placed(p->log(), what, from).has_value(); }, 10)) return false;
    pause();
    const std::optional<std::array<int, 4>> at = placed(p->log(), what, from);
    if (!at) return false;
    click_window((*at)[0] + (*at)[2] / 2, (*at)[1] + (*at)[3] / 2);
    return true;
  }
  void pointer_away() {
    p->move_to({std::to_string(at->x + W + 300), std::to_string(at->y + H + 200)});
    pause();
  }
  // Chooses `label` in the menu of title `t` (File 0, Edit 1, ..., Layer 3), found as the
  // title band's lit runs and the menu's logged rows (the log filter needs the menus).
  bool choose(const testing::VirtualX& x, std::size_t t, const std::string& menu, const std::string& label) {
    const auto [x0, y0] = origin();
    const int SW = int(x.width());
    std::vector<LitRun> titles;
    (void)p->poll_until([&] {
      pause();
      if (const auto band = x.capture_root(home.path)) titles = menu_title_runs(*band, SW, x0, y0);
      return titles.size() == 10;
    }, 10);
    if (titles.size() != 10) return false;
    const std::size_t from = p->log().size();
    click_window((titles[t].from + titles[t].to) / 2 - x0, 16);
    std::optional<LoggedRow> row;
    if (!p->wait_until([&] {
          for (const LoggedRow& l : logged_rows(p->log(), menu, from))
            if (l.label == label) row = l;
          return row.has_value();
        }, 10))
      return false;
    if (!row->enabled) return false;
    click_window(row->x + 20, row->y + row->h / 2);
    return true;
  }
  // Waits for a settled dialog stack holding `title` (or, with an empty title, an empty
  // stack): the "dialogs settled:" line, written once two passes in a row drew the stack
  // alike. A dialog's first pass lays it out hidden, so a press sent after the plain stack
  // line may reach the window beneath it.
  bool stack_shows(const std::string& title, std::size_t from) {
    return p->wait_until([&] {
      const std::string log = p->log();
      const std::size_t line = log.rfind("dialogs settled:");
      if (line == std::string::npos || line < from) return false;
      const std::string last = log.substr(line, log.find('\n', line) - line);
      return title.empty() ? last.find(" empty") != std::string::npos : last.find("\"" + title + "\"") != std::string::npos;
    }, 20);
  }
  // The screen box of the dialog `title` in the stack the host logged last.
  std::optional<std::array<int, 4>> dialog_box(const std::string& title) const {
    const auto [x0, y0] = origin();
    return program_filter_e2e::logged_form_box(p->log(), 0, title, x0, y0);
  }
  // Whether the box, widened by the 4 pixels of its shadow, covers a pixel of the picture.
  bool covers_picture(const std::array<int, 4>& b) const {
    return b[0] - 4 < at->x + W && b[0] + b[2] + 4 > at->x && b[1] - 4 < at->y + H && b[1] + b[3] + 4 > at->y;
  }
  // Moves the open dialog `title` off the picture as a user does, when it covers it: its
  // title row dragged with the pointer, a step each frame, to the right of the picture (to
  // its left when the window has no room there); true once the host logged the box there and
  // the stack stood still. The host remembers the place for the dialog's next opening.
  bool drag_aside(const testing::VirtualX& x, const std::string& title) {
    const std::optional<std::array<int, 4>> box = dialog_box(title);
    if (!box) return false;
    if (!covers_picture(*box)) return true;
    const auto [x0, y0] = origin();
    const int right_of = at->x + W + 20 - (*box)[0], left_of = at->x - 20 - ((*box)[0] + (*box)[2]);
    const int shift = (*box)[0] + right_of + (*box)[2] <= int(x.width()) ? right_of : left_of;
    // The title's handle: the title text's row, 16 points in from the picker's edges.
    const int tx = (*box)[0] - x0 + 60, ty = (*box)[1] - y0 + 22;
    const std::string id = std::to_string(*w);
    const std::size_t moved_from = p->log().size();
    p->move_to({"--window", id, std::to_string(tx), std::to_string(ty)});
    pause();
    p->press({"--window", id, "1"});
    pause();
    for (int i = 1; i <= 6; ++i)
      frames->after([&] {
        p->move_to({"--window", id, std::to_string(tx + shift * i / 6), std::to_string(ty)});
      });
    const std::size_t released = p->log().size();
    p->release({"--window", id, "1"});
    // The release taken, then the stack at rest (a whole pass without a new stack line).
    if (!p->took(released, "release 1") || !p->settled(moved_from, "dialog stack:")) return false;
    const std::optional<std::array<int, 4>> b = dialog_box(title);
    return b && std::abs((*b)[0] - ((*box)[0] + shift)) <= 2;
  }
  // The largest difference between the picture beside the open dialog `title` and `want`
  // (RGBA8) as it shows under the host's backdrop, over the picture's pixels outside the
  // dialog's box and its shadow, and how many pixels that is; looked at again at each frame
  // for a while until it is within 1.
  std::pair<int, std::size_t> worst_beside_dialog(const testing::VirtualX& x, const std::string& title,
                                                  const std::vector<std::uint8_t>& want) {
    const std::vector<std::uint8_t> dimmed = program_filter_e2e::dimmed_by_backdrop(want);
    std::pair<int, std::size_t> seen{255, 0};
    FrameWatch screen(x.display(), FrameWatch::WholeScreen{});  // a new shot after each frame drawn
    (void)p->poll_until([&] {
      const std::optional<std::array<int, 4>> box = dialog_box(title);
      const auto shot = x.capture_root(home.path);
      if (!box || !shot) return false;
      seen = program_filter_e2e::worst_beside(*shot, int(x.width()), {at->x, at->y}, dimmed, W, H, *box);
      if (seen.first > 1) screen.settle(0.25);
      return seen.first <= 1;
    }, 8);
    return seen;
  }
};

// The compositor's render of the engine's first document, RGBA8.
std::vector<std::uint8_t> rendered_rgba(const Session& engine) {
  const auto render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  return render ? render->to_rgba8().bytes : std::vector<std::uint8_t>{};
}

}  // namespace

TEST_F(ProgramSession, EditFillWithATypedColourFillsTheSelectionAsTheEngineDoesAndCtrlZUndoesIt) {
  FillRig r;
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  r.key("ctrl+a");
  std::size_t from = r.p->log().size();
  r.key("shift+F5");
  ASSERT_TRUE(r.stack_shows("Fill", from)) << r.p->log().substr(from);
  std::optional<std::array<int, 4>> contents;
  ASSERT_TRUE(r.p->wait_until([&] { return (contents = placed(r.p->log(), "fill dialog: contents", from)).has_value(); }, 10));
  // Contents › Color…: the list opens on the click, two steps down pick Color…, and the
  // picker opens.
  from = r.p->log().size();
  r.click_window((*contents)[0] + (*contents)[2] / 2, (*contents)[1] + (*contents)[3] / 2);
  r.key("Down");
  r.key("Down");
  ASSERT_TRUE(r.stack_shows("Color Picker (Fill Color)", from)) << r.p->log().substr(from);
  // The hexadecimal field takes the focus: six digits, then Enter for the picker's OK.
  ASSERT_TRUE(r.p->wait_log({"color picker: focused hex field at"}, 20)) << r.p->log().substr(from);
  r.type("12ab34");
  from = r.p->log().size();
  r.key("Return");
  ASSERT_TRUE(r.stack_shows("Fill", from)) << r.p->log().substr(from);
  from = r.p->log().size();
  r.key("Return");
  ASSERT_TRUE(r.p->wait_log({"dialog runs edit.fill "}, 20)) << r.p->log().substr(from);
  const std::optional<json::Value> params = logged_run(r.p->log(), "edit.fill");
  ASSERT_TRUE(params);
  EXPECT_EQ(json::write_compact(*params),
            R"({"color":"#12ab34","contents":"color","mode":"normal","opacity":100.0,"preserveTransparency":false})");
  // The engine's own result of the same command on the same selection.
  Session engine;
  open_in(engine, r.opened);
  ASSERT_TRUE(engine.execute("select.all", json::Value(json::Object{})));
  const auto done = engine.execute("edit.fill", *params);
  ASSERT_TRUE(done) << done.error().message();
  const std::vector<int> filled = rendered(engine, W, H);
  ASSERT_NE(filled, r.full);
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, filled), 1) << "the canvas is not the engine's fill";
  r.key("ctrl+z");
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, r.full), 1) << "Ctrl+Z did not take the fill back";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

TEST_F(ProgramSession, AltAndCtrlBackspaceFillWithTheForegroundAndBackgroundColours) {
  FillRig r;
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  Session engine;
  open_in(engine, r.opened);
  ASSERT_TRUE(engine.execute("select.all", json::Value(json::Object{})));
  r.key("ctrl+a");
  struct Step {
    const char* key;
    const char* command;
  };
  for (const Step s : {Step{"alt+BackSpace", "edit.fillForeground"}, Step{"ctrl+BackSpace", "edit.fillBackground"}}) {
    const auto done = engine.execute(s.command, json::Value(json::Object{}));
    ASSERT_TRUE(done) << s.command << ": " << done.error().message();
    r.key(s.key);
    r.pointer_away();
    EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, rendered(engine, W, H)), 1) << s.key;
  }
  EXPECT_TRUE(r.p->close_request(*r.w));
}

TEST_F(ProgramSession, EditStrokeStrokesTheSelectionAsTheEngineDoes) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug";
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  r.key("ctrl+a");
  std::size_t from = r.p->log().size();
  ASSERT_TRUE(r.choose(*x_, 1, "Edit", "Stroke\u2026")) << r.p->log();
  ASSERT_TRUE(r.stack_shows("Stroke", from)) << r.p->log().substr(from);
  from = r.p->log().size();
  r.key("Return");
  ASSERT_TRUE(r.p->wait_log({"dialog runs edit.stroke "}, 20)) << r.p->log().substr(from);
  const std::optional<json::Value> params = logged_run(r.p->log(), "edit.stroke", from);
  ASSERT_TRUE(params);
  Session engine;
  open_in(engine, r.opened);
  ASSERT_TRUE(engine.execute("select.all", json::Value(json::Object{})));
  const auto done = engine.execute("edit.stroke", *params);
  ASSERT_TRUE(done) << done.error().message();
  const std::vector<int> stroked = rendered(engine, W, H);
  ASSERT_NE(stroked, r.full);
  // Without the selection's outline the whole canvas is compared, its edges where the
  // stroke lies included.
  r.key("ctrl+d");
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, stroked, 0), 1) << "the canvas is not the engine's stroke";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

TEST_F(ProgramSession, TheScreenButtonPicksTheRootWindowsColourIntoTheForeground) {
  auto xsetroot = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xsetroot");
    return run_tool(args, {.errors = testing::ToolErrors::Discarded,
                           .env = std::vector<std::string>{"DISPLAY=" + x_->display()}})
               .status == 0;
  };
  if (!xsetroot({"-solid", "#ff8000"})) BREVANTO_TOOL_MISSING() << "xsetroot (x11-xserver-utils) not installed";
  // The other tests of the suite share the server: its root goes back to the default after.
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] { (void)xsetroot({"-def"}); }};
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto::redraw=debug";
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  // Places read once they have come to rest: a dialog is measured before it is placed.
  ASSERT_TRUE(r.p->settled(0, "color chips: foreground at ", 20)) << r.p->log();
  const std::optional<std::array<int, 4>> chip = placed(r.p->log(), "color chips: foreground");
  ASSERT_TRUE(chip) << r.p->log();
  std::size_t from = r.p->log().size();
  r.click_window((*chip)[0] + (*chip)[2] / 2, (*chip)[1] + (*chip)[3] / 2);
  ASSERT_TRUE(r.stack_shows("Color Picker (Foreground Color)", from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->settled(from, "color picker: screen button at ")) << r.p->log().substr(from);
  const std::optional<std::array<int, 4>> button = placed(r.p->log(), "color picker: screen button", from);
  ASSERT_TRUE(button) << r.p->log().substr(from);
  r.click_window((*button)[0] + (*button)[2] / 2, (*button)[1] + (*button)[3] / 2);
  // The frozen screen covers the window: a click on a pixel of the root window's own
  // colour (the screen's top-left corner, outside the program's window) picks it.
  const auto [x0, y0] = r.origin();
  if (x0 < 2 && y0 < 2) GTEST_SKIP() << "the program's window covers the whole screen";
  // The frozen image is up when the window's own top-left pixel shows the root's orange.
  const int SW = int(x_->width());
  ASSERT_TRUE(r.p->poll_until([&] {
    const auto shot = x_->capture_root(r.home.path);
    if (!shot) return false;
    const std::size_t i = (std::size_t(y0 + 1) * std::size_t(SW) + std::size_t(x0 + 1)) * 3;
    return i + 2 < shot->size() && (*shot)[i] == 0xff && (*shot)[i + 1] == 0x80 && (*shot)[i + 2] == 0x00;
  }, 20)) << r.p->log();
  r.click_window(1, 1);
  from = r.p->log().size();
  r.key("Return");
  ASSERT_TRUE(r.stack_shows("", from)) << r.p->log().substr(from);
  // The foreground is now that orange: Alt+Backspace fills the selection with it.
  r.key("ctrl+a");
  r.key("alt+BackSpace");
  Session engine;
  open_in(engine, r.opened);
  engine.tool.foreground = {1.0f, 128.0f / 255.0f, 0.0f, 1.0f};
  ASSERT_TRUE(engine.execute("select.all", json::Value(json::Object{})));
  ASSERT_TRUE(engine.execute("edit.fillForeground", json::Value(json::Object{})));
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, rendered(engine, W, H)), 1) << r.p->log();
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// Layer › Layer Content Options… on a shape layer filled with a solid colour, and then on the
// Color Fill layer below it (Alt+[), opens the Color Picker on the layer's colour; "ff80"
// typed into its hex field, the picker dragged off the picture by its title and "00" typed
// after it (the field keeps the keyboard and its caret through the drag), "ff8000" shows on
// the canvas beside it at once, before OK: within 1/255 of the compositor's render of the
// engine's result of the command OK sends ("shape.edit" with the new fill at the fill's own
// alpha; "layer.fill.solidColor.set"), under the dialog backdrop. Return runs that command
// once and leaves the canvas so, and Ctrl+Z takes it back. Picked again and left with Esc,
// the canvas shows the layer as it was.
TEST_F(ProgramSession, LayerContentOptionsOnAShapeOrSolidColorLayerPreviewsThePickedColourAndOkRecolours) {
  Document doc = Document::create("d", W, H, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(Layer::create("Color Fill 1", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {0.2f, 0.4f, 0.6f, 0.0f}, 1.0f}}))));
  {
    // The shape above it, made by the engine's own command; its fill at alpha 0.75 lets the
    // fill layer show through, so that a picked colour that lost the alpha would show.
    Session maker;
    open_in(maker, doc);
    const auto made = maker.execute("shape.create", json::parse(R"({"rect":[50,30,100,80],"fill":[0.1,0.7,0.3,0.75]})").value());
    ASSERT_TRUE(made) << made.error().message();
    doc = *maker.docs[0].doc;
    ASSERT_NE(doc.layers.back().content.get_if<ShapeLayer>(), nullptr);
  }
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto::redraw=debug";
  ASSERT_TRUE(r.start_with(*x_, doc)) << (r.p ? r.p->log() : "");
  const std::string title = "Color Picker (Solid Color)";
  // Layer Content Options… on the active layer, its picker moved off the picture and
  // "ff8000" typed into the hex field: the canvas beside it shows `picked` (the engine's
  // render, RGBA8) under the backdrop.
  auto pick = [&](const std::vector<std::uint8_t>& picked, const char* what) {
    std::size_t from = r.p->log().size();
    if (!r.choose(*x_, 3, "Layer", "Layer Content Options\u2026")) return false;
    // The settled stack: its first pass, which gives the hex field the keyboard, is over.
    if (!r.stack_shows(title, from) || !r.p->wait_log({"color picker: focused hex field at"}, 20)) return false;
    // Half typed before the drag and half after it: the field keeps the keyboard and its
    // caret while the title is dragged.
    r.type("ff80");
    EXPECT_TRUE(r.drag_aside(*x_, title)) << what << ": the picker was not dragged off the picture\n" << r.p->log().substr(from);
    r.type("00");
    const auto [worst, compared] = r.worst_beside_dialog(*x_, title, picked);
    EXPECT_LE(worst, 1) << what << ": the canvas beside the picker does not show the picked colour";
    EXPECT_GE(compared, std::size_t(W) * H / 2) << what << ": the picker covers the picture";
    return true;
  };
  // The picked colour's render by the engine after `command`, on the opened document with
  // the layer `active` active.
  auto after = [&](LayerId active, const char* command, const json::Value& params) {
    Session engine;
    open_in(engine, r.opened);
    engine.docs[0].active_layer = active;
    const auto done = engine.execute(command, params);
    EXPECT_TRUE(done) << command << ": " << (done ? "" : done.error().message());
    return rendered_rgba(engine);
  };
  // Return: the command runs once and the canvas keeps the picked colour, no backdrop left;
  // Ctrl+Z shows the opened document again.
  auto ok_then_undo = [&](const std::vector<std::uint8_t>& picked, const std::string& command, const char* what) {
    const std::size_t from = r.p->log().size();
    r.key("Return");
    ASSERT_TRUE(r.stack_shows("", from)) << r.p->log().substr(from);
    r.pointer_away();
    EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, rgb_of(picked), 0), 1) << what << ": the canvas is not the new colour";
    const std::string ran = "command " + command + " ran";
    std::size_t runs = 0;
    const std::string log = r.p->log();
    for (std::size_t a = log.find(ran, from); a != std::string::npos; a = log.find(ran, a + 1)) ++runs;
    EXPECT_EQ(runs, 1u) << what << "\n" << log.substr(from);
    r.key("ctrl+z");
    r.pointer_away();
    EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, r.full, 0), 1) << what << ": Ctrl+Z did not take the colour back";
  };
  // The shape: OK sends the new fill at the fill's alpha, as the picker's parse of the hex
  // text gives it.
  const LayerId shape = r.opened.layers.back().id, fill = r.opened.layers[r.opened.layers.size() - 2].id;
  const std::vector<std::uint8_t> reshaped =
      after(shape, "shape.edit", json::Value(json::Object{{"fill", json::Array{json::Value(1.0), json::Value(double(128.0f / 255.0f)),
                                                                              json::Value(0.0), json::Value(0.75)}}}));
  ASSERT_NE(rgb_of(reshaped), r.full);
  ASSERT_TRUE(pick(reshaped, "the shape")) << r.p->log();
  ok_then_undo(reshaped, "shape.edit", "the shape");
  // Alt+[: the Color Fill layer below.
  std::size_t from = r.p->log().size();
  r.key("alt+bracketleft");
  ASSERT_TRUE(r.p->wait_log({"command layer.selectBelow ran"}, 20, from)) << r.p->log().substr(from);
  const std::vector<std::uint8_t> recoloured =
      after(fill, "layer.fill.solidColor.set", json::Value(json::Object{{"color", "#ff8000"}}));
  ASSERT_NE(rgb_of(recoloured), r.full);
  ASSERT_TRUE(pick(recoloured, "the Color Fill layer")) << r.p->log();
  ok_then_undo(recoloured, "layer.fill.solidColor.set", "the Color Fill layer");
  // Picked again, then Esc: the picker closes on the layer as it was, nothing run.
  ASSERT_TRUE(pick(recoloured, "the Color Fill layer again")) << r.p->log();
  from = r.p->log().size();
  r.key("Escape");
  ASSERT_TRUE(r.stack_shows("", from)) << r.p->log().substr(from);
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, r.full, 0), 1) << "Esc left the picked colour on the canvas";
  EXPECT_EQ(r.p->log().find("command layer.fill.solidColor.set ran", from), std::string::npos) << r.p->log().substr(from);
  EXPECT_TRUE(r.p->close_request(*r.w));
}

namespace {

// The largest difference between the screen and `want` over the document, leaving out the
// pixels within 3 of the edge of `selection` (where its outline is drawn); retried for a
// while until it is within 1.
int worst_off_outline(const UserSession& p, const testing::VirtualX& x, const fs::path& home, const FoundPicture& at,
                      const std::vector<int>& want, const Surface& selection) {
  std::vector<std::uint8_t> near(std::size_t(W) * H, 0);
  for (int y = 0; y < H; ++y)
    for (int xx = 0; xx < W; ++xx) {
      const bool in = selection.rgba(xx, y)[0] > 0.0f;
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
          const int nx = xx + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
          if ((selection.rgba(nx, ny)[0] > 0.0f) != in) near[std::size_t(y) * W + std::size_t(xx)] = 1;
        }
    }
  const int SW = int(x.width());
  int worst = 255;
  FrameWatch frames(x.display(), FrameWatch::WholeScreen{});
  (void)p.poll_until([&] {
    const auto shot = x.capture_root(home);
    if (!shot) return false;
    worst = 0;
    for (int yy = 0; yy < H; ++yy)
      for (int xx = 0; xx < W; ++xx) {
        if (near[std::size_t(yy) * W + std::size_t(xx)]) continue;
        for (int c = 0; c < 3; ++c) {
          const std::size_t s = (std::size_t(at.y + yy) * std::size_t(SW) + std::size_t(at.x + xx)) * 3 + std::size_t(c);
          const std::size_t w = (std::size_t(yy) * W + std::size_t(xx)) * 3 + std::size_t(c);
          if (s >= shot->size() || w >= want.size()) {
            worst = 255;  // outside the shot: no use looking again
            return true;
          }
          worst = std::max(worst, std::abs(int((*shot)[s]) - want[w]));
        }
      }
    if (worst > 1) frames.settle(0.25);
    return worst <= 1;
  }, 8);
  return worst;
}

// Vertical stripes of period 8 and a band of another colour, for a hole to be filled from.
Document striped_document() {
  Document d = Document::create("caf", W, H, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Layer 1", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface& px = l.content.get<LayerContent::Raster>();
  for (int x = 0; x < W; ++x)
    px.fill_rect(Rect{x, 0, x + 1, H}, x % 8 < 4 ? std::array{0.8f, 0.3f, 0.2f, 1.0f} : std::array{0.2f, 0.4f, 0.8f, 1.0f});
  px.fill_rect(Rect{0, 120, W, H}, std::array{0.9f, 0.9f, 0.3f, 1.0f});
  d.layers.push_back(std::move(l));
  return d;
}

// Two pixel layers showing one textured picture, the top one shifted by (9, 6) pixels.
Document shifted_views() {
  const photo_fixture::Plane scene = photo_fixture::texture(260, 200, 17, 60);
  Document d = Document::create("views", W, H, ColorMode::Rgb, SampleType::U8);
  for (const auto& [name, dx, dy] : {std::tuple{"Below", 20.0, 20.0}, std::tuple{"Above", 29.0, 26.0}}) {
    Layer l = Layer::raster(name, PixelFormat{ColorMode::Rgb, SampleType::U8, true});
    std::vector<float> px(std::size_t(W) * H * 4);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const float v = scene.at(x + dx, y + dy);
        float* p = &px[(std::size_t(y) * W + std::size_t(x)) * 4];
        p[0] = v;
        p[1] = 0.6f * v + 0.2f;
        p[2] = 1.0f - 0.8f * v;
        p[3] = 1.0f;
      }
    l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, W, H}, px);
    d.layers.push_back(std::move(l));
  }
  return d;
}

// A photograph of `scene` from (x, 20), w x h, opaque.
Document photograph(const photo_fixture::Plane& scene, double x, int w = W, int h = H) {
  Document d = Document::create("photo", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("Background", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    for (int c = 0; c < w; ++c) {
      const float v = scene.at(c + x, y + 20.0);
      float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(c)) * 4];
      p[0] = 0.9f * v + 0.05f;
      p[1] = v;
      p[2] = 0.5f + 0.4f * v;
      p[3] = 1.0f;
    }
  l.content.get<LayerContent::Raster>().write_region(Rect{0, 0, w, h}, px);
  d.layers.push_back(std::move(l));
  return d;
}

// Writes the document as the named picture file in `folder`.
bool write_picture(const fs::path& folder, const std::string& name, const Document& d) {
  const auto written = io::export_(d, name, {});
  if (!written) return false;
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  return true;
}

// Where the picture `rgba` (w x h, 8-bit RGBA) shows on the screen, found by 16 pixels of its
// middle row, and the largest difference over its opaque pixels; retried until within 1.
int worst_opaque_on_screen(const UserSession& p, const testing::VirtualX& x, const fs::path& home,
                           const std::vector<std::uint8_t>& rgba, int w, int h) {
  const int SW = int(x.width()), SH = int(x.height());
  const int my = h / 2, mx = w / 2;
  int worst = 255;
  FrameWatch frames(x.display(), FrameWatch::WholeScreen{});
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x.capture_root(home);
    if (!shot) return worst <= 1;
    const auto want = [&](int px, int py, int c) { return int(rgba[(std::size_t(py) * w + std::size_t(px)) * 4 + std::size_t(c)]); };
    const auto got = [&](int sx, int sy, int c) { return int((*shot)[(std::size_t(sy) * std::size_t(SW) + std::size_t(sx)) * 3 + std::size_t(c)]); };
    for (int y0 = 0; y0 + h <= SH && worst > 1; ++y0)
      for (int x0 = 0; x0 + w <= SW && worst > 1; ++x0) {
        bool found = true;
        for (int i = 0; i < 16 && found; ++i)
          for (int c = 0; c < 3 && found; ++c) found = std::abs(got(x0 + mx + i, y0 + my, c) - want(mx + i, my, c)) <= 2;
        if (!found) continue;
        int here = 0;
        for (int py = 0; py < h; ++py)
          for (int px = 0; px < w; ++px)
            if (want(px, py, 3) == 255)
              for (int c = 0; c < 3; ++c) here = std::max(here, std::abs(got(x0 + px, y0 + py, c) - want(px, py, c)));
        worst = std::min(worst, here);
      }
    return worst <= 1;
  }, 8);
  return worst;
}

}  // namespace

// Three overlapping photographs in the opened one's folder: File › Automate › Vezuzovare…
// opens its form on that folder, and its OK starts the job, whose progress the status bar
// shows; Esc while it works (on three large photographs beside them) cancels it and adds
// nothing; without those, the new document "Untitled_Panorama2" (one is open) has three masked layers and the
// canvas shows, over every opaque pixel, the compositor's render of the engine's panorama
// of the same folder.
TEST_F(ProgramSession, VezuzovareMakesAPanoramaOfAFolderOfPhotographs) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto_ui::jobs=debug,brevanto_ui::status=debug";
  const photo_fixture::Plane scene = photo_fixture::texture(520, 180, 29, 400);
  for (const auto& [name, x] : {std::pair{"p1.png", 0.0}, std::pair{"p2.png", 100.0}, std::pair{"p3.png", 200.0}})
    ASSERT_TRUE(write_picture(r.home.path, name, photograph(scene, x))) << name;
  // Three large photographs beside them for the run that Esc cancels, removed before the
  // run that completes.
  const photo_fixture::Plane wide = photo_fixture::texture(2600, 1300, 30);
  for (const auto& [name, x] : {std::pair{"q1.png", 0.0}, std::pair{"q2.png", 500.0}, std::pair{"q3.png", 1000.0}})
    ASSERT_TRUE(write_picture(r.home.path, name, photograph(wide, x, 1400, 1000))) << name;
  auto imported = import_file(r.home.path / "p1.png");
  ASSERT_TRUE(imported);
  r.opened = imported->document;
  {
    Session first;
    open_in(first, r.opened);
    r.full = rendered(first, W, H);
  }
  ASSERT_TRUE(r.launch(*x_, "p1.png")) << (r.p ? r.p->log() : "");
  // The engine's panorama of the same folder.
  Session engine;
  open_in(engine, r.opened);
  for (const char* name : {"q1.png", "q2.png", "q3.png"}) fs::rename(r.home.path / name, r.dir.path / name);
  const auto made = engine.execute("file.automate.vezuzovare",
                                   json::Value(json::Object{{"paths", json::Value(r.home.path.string())}}));
  ASSERT_TRUE(made) << made.error().message();
  ASSERT_EQ(engine.docs.size(), 2u);
  const auto& pano = engine.docs[1].doc;
  EXPECT_EQ(pano->name, "Untitled_Panorama2");
  ASSERT_EQ(pano->layers.size(), 3u);
  for (const Layer& l : pano->layers) EXPECT_TRUE(l.mask) << l.name;
  const int PW = int(pano->width), PH = int(pano->height);
  const auto render = render_tiled(pano, Rect{0, 0, PW, PH}, 256);
  ASSERT_TRUE(render);
  const std::vector<std::uint8_t> want = render->to_rgba8().bytes;

  const std::string id = std::to_string(*r.w);
  // File › Automate › Vezuzovare…, its form on the opened photograph's folder, and OK.
  auto start = [&]() -> std::size_t {
    const std::size_t at = r.p->log().size();
    const auto [x0, y0] = r.origin();
    const int SW = int(x_->width());
    std::vector<LitRun> titles;
    (void)r.p->poll_until([&] {
      r.pause();
      if (const auto band = x_->capture_root(r.home.path)) titles = menu_title_runs(*band, SW, x0, y0);
      return titles.size() == 10;
    }, 10);
    EXPECT_EQ(titles.size(), 10u);
    if (titles.size() != 10) return 0;
    r.click_window((titles[0].from + titles[0].to) / 2 - x0, 16);
    std::optional<LoggedRow> automate;
    EXPECT_TRUE(r.p->wait_until([&] {
      for (const LoggedRow& l : logged_rows(r.p->log(), "File", at))
        if (l.label == "Automate") automate = l;
      return automate.has_value();
    }, 10)) << r.p->log().substr(at);
    if (!automate || !choose_in_level(*r.p, id, "File", at, *automate, std::string("Vezuzovare\u2026"))) return 0;
    EXPECT_TRUE(r.stack_shows("Vezuzovare", at)) << r.p->log().substr(at);
    r.pause();
    const std::size_t ok = r.p->log().size();
    r.key("Return");
    EXPECT_TRUE(r.p->wait_log({"status progress: Vezuzovare"}, 60, ok)) << r.p->log().substr(ok);
    return ok;
  };
  // With the large photographs there too, Esc while the job works cancels it: no document.
  for (const char* name : {"q1.png", "q2.png", "q3.png"}) fs::rename(r.dir.path / name, r.home.path / name);
  std::size_t ok = start();
  ASSERT_FALSE(HasFailure());
  r.p->key({"--window", id, "Escape"});
  ASSERT_TRUE(r.p->wait_log({"job cancelled: Vezuzovare"}, 60, ok)) << r.p->log().substr(ok);
  EXPECT_EQ(r.p->log().find("Untitled_Panorama", ok), std::string::npos) << r.p->log().substr(ok);
  for (const char* name : {"q1.png", "q2.png", "q3.png"}) fs::remove(r.home.path / name);
  ok = start();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(r.p->wait_log({"status progress: none"}, 120, r.p->log().find("status progress: Vezuzovare", ok)))
      << r.p->log().substr(ok);
  r.pointer_away();
  EXPECT_LE(worst_opaque_on_screen(*r.p, *x_, r.home.path, want, PW, PH), 1) << "the canvas does not show the engine's panorama";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// Both layers selected (Select › All Layers, Ctrl+Alt+A), Edit › Auto-Align Layers… and its
// dialog's OK (its defaults) move the top layer onto the bottom one; Edit › Auto-Blend Layers… then masks
// both and adds the blended layer; each canvas equals the compositor's render of the
// engine's run of the same parameters, and one Ctrl+Z takes the blend back.
TEST_F(ProgramSession, AutoAlignThenAutoBlendOnTwoSelectedLayersAreOneStepEach) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::commands=debug";
  ASSERT_TRUE(r.start_with(*x_, shifted_views())) << (r.p ? r.p->log() : "");
  Session engine;
  open_in(engine, r.opened);
  ASSERT_TRUE(engine.execute("select.allLayers", json::Value(json::Object{})));
  r.key("ctrl+alt+a");
  ASSERT_TRUE(r.p->wait_log({"shortcut runs select.allLayers"}, 20)) << r.p->log();
  auto run = [&](const std::string& label, const std::string& id) -> std::optional<std::vector<int>> {
    const std::size_t at = r.p->log().size();
    EXPECT_TRUE(r.choose(*x_, 1, "Edit", label + "\u2026")) << r.p->log().substr(at);
    EXPECT_TRUE(r.stack_shows(label, at)) << r.p->log().substr(at);
    r.pause();
    r.key("Return");
    if (!r.p->wait_log({"command " + id + " ran"}, 60, at)) return std::nullopt;
    // The dialog runs the command on its record's defaults, as the engine reads no keys.
    const auto done = engine.execute(id, json::Value(json::Object{}));
    EXPECT_TRUE(done) << (done ? "" : done.error().message());
    return rendered(engine, W, H);
  };
  const std::vector<int> before = rendered(engine, W, H);
  const auto aligned = run("Auto-Align Layers", "edit.autoAlignLayers");
  ASSERT_TRUE(aligned) << r.p->log();
  ASSERT_NE(*aligned, before);
  r.pointer_away();
  EXPECT_LE(worst_on_screen(*r.p, *x_, r.home.path, *r.at, W, H, *aligned), 1) << "the canvas is not the engine's alignment";
  const auto blended = run("Auto-Blend Layers", "edit.autoBlendLayers");
  ASSERT_TRUE(blended) << r.p->log();
  r.pointer_away();
  EXPECT_LE(worst_on_screen(*r.p, *x_, r.home.path, *r.at, W, H, *blended), 1) << "the canvas is not the engine's blend";
  EXPECT_EQ(engine.docs[0].history.entries().back(), "Auto-Blend Layers");
  r.key("ctrl+z");
  r.pointer_away();
  EXPECT_LE(worst_on_screen(*r.p, *x_, r.home.path, *r.at, W, H, *aligned), 1) << "Ctrl+Z did not take the blend back";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// A lasso drawn on the stripes, then Edit › Content-Aware Fill… and the form's OK: the
// status bar shows the job's progress, the canvas ends equal to the compositor's render of
// the engine's own fill of the same selection, and one Ctrl+Z takes the fill back; a
// second run, its form set with the pointer to the heaviest search, cancelled with Esc while
// it works leaves the canvas as it was.
TEST_F(ProgramSession, EditContentAwareFillFillsALassoSelectionShowingProgressAndEscOrCtrlZLeaveItAsItWas) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::jobs=debug,brevanto_ui::commands=debug,"
                 "brevanto_ui::status=debug,brevanto_ui::prefs_ui=debug";
  ASSERT_TRUE(r.start_with(*x_, striped_document())) << (r.p ? r.p->log() : "");
  std::size_t from = r.p->log().size();
  const std::string id = std::to_string(*r.w);
  const PointerMoves move_to{.p = *r.p, .origin = {r.at->x, r.at->y}, .frames = r.frames.get()};
  // The Move Tool first, then L for the Lasso, with the pointer over the canvas.
  move_to(60, 30);
  for (const char* k : {"v", "l"}) {
    r.p->key({k});
    r.pause();
  }
  r.p->press({"1"});
  r.pause();
  for (const auto& [x, y] : {std::pair{110, 28}, std::pair{140, 60}, std::pair{120, 100}, std::pair{70, 95}, std::pair{55, 60}})
    move_to(x, y);
  r.p->release({"1"});
  r.pause();
  ASSERT_TRUE(r.p->wait_log({"tool runs select.lasso "}, 20)) << r.p->log();
  const std::optional<json::Value> lasso = logged_run(r.p->log(), "select.lasso", from, "tool runs ");
  ASSERT_TRUE(lasso);
  Session engine;
  open_in(engine, r.opened);
  ASSERT_TRUE(engine.execute("select.lasso", *lasso));
  const Surface selection = *engine.docs[0].doc->selection;
  const std::vector<int> selected = rendered(engine, W, H);
  const auto filled_run = engine.execute("edit.contentAwareFill", json::Value(json::Object{}));
  ASSERT_TRUE(filled_run) << filled_run.error().message();
  const std::vector<int> filled = rendered(engine, W, H);
  ASSERT_NE(filled, selected);

  // The form's heaviest search, set with the pointer: every quarter turn (the wheel four
  // notches down Rotation Adaptation's drop-down from None), and the scaled and mirrored
  // variants. Over this small lasso the default search ends in about half a second, which an
  // Esc typed once its progress shows does not always beat on a loaded machine; this one
  // works about twice as long.
  const auto heaviest = [&](std::size_t at) {
    std::optional<std::array<int, 4>> rotation, scale, mirror;
    EXPECT_TRUE(r.p->wait_until([&] {
      const std::string log = r.p->log();
      rotation = logged_field(log, "rotationAdaptation", at);
      scale = logged_field(log, "scale", at);
      mirror = logged_field(log, "mirror", at);
      return rotation && scale && mirror;
    }, 15)) << r.p->log().substr(at);
    if (!rotation || !scale || !mirror) return;
    r.p->move_to({"--window", id, std::to_string((*rotation)[0] + (*rotation)[2] / 2),
                            std::to_string((*rotation)[1] + (*rotation)[3] / 2)});
    r.pause();
    for (int notch = 0; notch < 4; ++notch) {
      r.p->click({"--window", id, "5"});
      r.pause();
    }
    for (const auto& box : {*scale, *mirror}) r.click_window(box[0] + box[2] / 2, box[1] + box[3] / 2);
  };
  auto run_fill = [&](bool heavy) {
    const std::size_t at = r.p->log().size();
    EXPECT_TRUE(r.choose(*x_, 1, "Edit", "Content-Aware Fill\u2026")) << r.p->log().substr(at);
    EXPECT_TRUE(r.stack_shows("Content-Aware Fill", at)) << r.p->log().substr(at);
    if (heavy) heaviest(at);
    r.pause();
    const std::size_t ok = r.p->log().size();
    // OK, and at once the wait for the job's progress: no wait for the frames to settle
    // between them, so that an Esc comes while the job is young.
    r.p->key({"--window", id, "Return"});
    EXPECT_TRUE(r.p->wait_log({"status progress: Content-Aware Fill "}, 30, ok)) << r.p->log().substr(at);
    return ok;
  };
  from = run_fill(false);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(r.p->wait_log({"status progress: none"}, 120, r.p->log().rfind("status progress: Content-Aware Fill ")))
      << r.p->log().substr(from);
  r.pointer_away();
  EXPECT_LE(worst_off_outline(*r.p, *x_, r.home.path, *r.at, filled, selection), 1) << "the canvas is not the engine's fill";
  r.key("ctrl+z");
  r.pointer_away();
  EXPECT_LE(worst_off_outline(*r.p, *x_, r.home.path, *r.at, selected, selection), 1) << "Ctrl+Z did not take the fill back";

  from = run_fill(true);
  ASSERT_FALSE(HasFailure());
  r.p->key({"--window", id, "Escape"});
  const std::optional<json::Value> sent = logged_run(r.p->log(), "edit.contentAwareFill", from);
  ASSERT_TRUE(sent) << r.p->log().substr(from);
  const std::string params = json::write_compact(*sent);
  for (const char* want : {"\"rotationAdaptation\":\"full\"", "\"scale\":true", "\"mirror\":true"})
    EXPECT_NE(params.find(want), std::string::npos) << want << " not in " << params;
  ASSERT_TRUE(r.p->wait_log({"job cancelled: Content-Aware Fill"}, 30, from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->wait_log({"status progress: none"}, 30, r.p->log().rfind("job cancelled: Content-Aware Fill")));
  r.pointer_away();
  EXPECT_LE(worst_off_outline(*r.p, *x_, r.home.path, *r.at, selected, selection), 1) << "Esc did not leave the canvas alone";
  EXPECT_TRUE(r.p->close_request(*r.w));
}


// Edit › Fill… with Contents: Content-Aware (remembered from an earlier use) fills a lasso
// on the stripes as Edit › Content-Aware Fill… with its defaults fills the same selection:
// the canvas ends equal to the compositor's render of the engine's Content-Aware Fill.
TEST_F(ProgramSession, EditFillContentAwareFillsAsTheContentAwareFillDialogDoes) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::status=debug";
  fs::create_directories(r.home.path / "cfg");
  std::ofstream(r.home.path / "cfg" / "preferences.json")
      << json::write_compact(json::Value(json::Object{
             {"dialogs", json::Object{{"edit.fill", json::Object{{"contents", "contentAware"}}}}}}));
  ASSERT_TRUE(r.start_with(*x_, striped_document())) << (r.p ? r.p->log() : "");
  std::size_t from = r.p->log().size();
  const PointerMoves move_to{.p = *r.p, .origin = {r.at->x, r.at->y}, .frames = r.frames.get()};
  move_to(60, 30);
  for (const char* k : {"v", "l"}) {
    r.p->key({k});
    r.pause();
  }
  r.p->press({"1"});
  r.pause();
  for (const auto& [x, y] : {std::pair{110, 28}, std::pair{140, 60}, std::pair{120, 100}, std::pair{70, 95}, std::pair{55, 60}})
    move_to(x, y);
  r.p->release({"1"});
  r.pause();
  ASSERT_TRUE(r.p->wait_log({"tool runs select.lasso "}, 20)) << r.p->log();
  const std::optional<json::Value> lasso = logged_run(r.p->log(), "select.lasso", from, "tool runs ");
  ASSERT_TRUE(lasso);
  Session engine;
  open_in(engine, r.opened);
  ASSERT_TRUE(engine.execute("select.lasso", *lasso));
  const Surface selection = *engine.docs[0].doc->selection;
  const std::vector<int> selected = rendered(engine, W, H);
  const auto dialog_fill = engine.execute("edit.contentAwareFill", json::Value(json::Object{}));
  ASSERT_TRUE(dialog_fill) << dialog_fill.error().message();
  const std::vector<int> filled = rendered(engine, W, H);
  ASSERT_NE(filled, selected);

  from = r.p->log().size();
  r.key("shift+F5");
  ASSERT_TRUE(r.stack_shows("Fill", from)) << r.p->log().substr(from);
  from = r.p->log().size();
  r.key("Return");
  ASSERT_TRUE(r.p->wait_log({"dialog runs edit.fill "}, 20, from)) << r.p->log().substr(from);
  const std::optional<json::Value> params = logged_run(r.p->log(), "edit.fill", from);
  ASSERT_TRUE(params);
  EXPECT_NE(json::write_compact(*params).find(R"("contents":"contentAware")"), std::string::npos)
      << json::write_compact(*params);
  ASSERT_TRUE(r.p->wait_log({"command edit.fill ran"}, 120, from)) << r.p->log().substr(from);
  r.pointer_away();
  int worst = 255;
  EXPECT_TRUE(r.p->poll_until([&] {
    return (worst = worst_off_outline(*r.p, *x_, r.home.path, *r.at, filled, selection)) <= 1;
  }, 60)) << "Edit › Fill's content-aware fill is not the dialog's (worst " << worst << ")\n" << r.p->log().substr(from);
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// Window › Patterns shows the Patterns tab; a double click on a pattern's thumbnail adds a
// Pattern Fill layer of it, and the canvas is the engine's render of the same command.
TEST_F(ProgramSession, ADoubleClickInThePatternsTabAddsAPatternFillLayer) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::commands=debug";
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  Session engine;
  open_in(engine, r.opened);
  const auto& groups = presets::patterns::groups_of(engine);
  ASSERT_FALSE(groups.empty());
  ASSERT_FALSE(groups.front().items.empty());
  const std::string id = groups.front().items.front();
  const pattern::Pattern* pat = pattern::find(pattern_library(engine).patterns, id, "");
  ASSERT_NE(pat, nullptr);
  const std::string name(pattern::display_name(pat->name));
  std::size_t from = r.p->log().size();
  ASSERT_TRUE(r.choose(*x_, 8, "Window", "   Patterns")) << r.p->log().substr(from);
  std::optional<std::array<int, 4>> cell;
  ASSERT_TRUE(r.p->wait_until([&] { return (cell = placed(r.p->log(), "patterns: " + name, from)).has_value(); }, 10))
      << r.p->log().substr(from);
  from = r.p->log().size();
  const std::string win = std::to_string(*r.w);
  r.p->move_to({"--window", win, std::to_string((*cell)[0] + (*cell)[2] / 2),
                          std::to_string((*cell)[1] + (*cell)[3] / 2)});
  r.pause();
  r.p->click({"--window", win, "--repeat", "2", "--delay", "80", "1"});
  ASSERT_TRUE(r.p->wait_log({"command pattern.presets.select ran", "command pattern.presets.apply ran"}, 20, from))
      << r.p->log().substr(from);
  const auto done = engine.execute("pattern.presets.apply", json::Value(json::Object{{"pattern", id}}));
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_EQ(engine.active_state()->doc->layers.size(), r.opened.layers.size() + 1);
  const std::vector<int> filled = rendered(engine, W, H);
  ASSERT_NE(filled, r.full);
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, filled, 0), 1) << "the canvas is not the engine's Pattern Fill layer";
  EXPECT_TRUE(r.p->close_request(*r.w));
}


// Window › Tool Presets: the Brush Tool saved as a preset and named, the Move Tool chosen,
// then a click on the preset brings the Brush Tool back with its options bar.
TEST_F(ProgramSession, AToolPresetSavedFromTheBrushToolBringsItBack) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::commands=debug,"
                 "brevanto_ui::options_bar=debug";
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  const auto brush_bar = [&](std::size_t from) {
    const std::string log = r.p->log();
    const std::size_t at = log.rfind("options bar fields:");
    if (at == std::string::npos || at < from) return std::optional<bool>();
    return std::optional<bool>(log.substr(at, log.find('\n', at) - at).find("Opacity") != std::string::npos);
  };
  std::size_t from = r.p->log().size();
  r.key("b");
  ASSERT_TRUE(r.p->poll_until([&] { return brush_bar(from) == std::optional<bool>(true); }, 10)) << r.p->log().substr(from);
  from = r.p->log().size();
  ASSERT_TRUE(r.choose(*x_, 8, "Window", "   Tool Presets")) << r.p->log().substr(from);
  std::optional<std::array<int, 4>> plus;
  ASSERT_TRUE(r.p->wait_until([&] { return (plus = placed(r.p->log(), "tool presets: new", from)).has_value(); }, 10))
      << r.p->log().substr(from);
  from = r.p->log().size();
  r.click_window((*plus)[0] + (*plus)[2] / 2, (*plus)[1] + (*plus)[3] / 2);
  ASSERT_TRUE(r.p->wait_log({"command tool.presets.new ran"}, 20, from)) << r.p->log().substr(from);
  // The new preset's name is offered for editing at once.
  r.key("ctrl+a");
  r.type("Mine");
  from = r.p->log().size();
  r.key("Return");
  ASSERT_TRUE(r.p->wait_log({"command tool.presets.edit ran"}, 20, from)) << r.p->log().substr(from);
  std::optional<std::array<int, 4>> mine;
  ASSERT_TRUE(r.p->wait_until([&] { return (mine = placed(r.p->log(), "tool presets: Mine", from)).has_value(); }, 10))
      << r.p->log().substr(from);
  from = r.p->log().size();
  r.pointer_away();
  r.key("v");
  ASSERT_TRUE(r.p->poll_until([&] { return brush_bar(from) == std::optional<bool>(false); }, 10)) << r.p->log().substr(from);
  from = r.p->log().size();
  r.click_window((*mine)[0] + (*mine)[2] / 2, (*mine)[1] + (*mine)[3] / 2);
  ASSERT_TRUE(r.p->wait_log({"command tool.presets.select ran"}, 20, from)) << r.p->log().substr(from);
  EXPECT_TRUE(r.p->poll_until([&] { return brush_bar(from) == std::optional<bool>(true); }, 10)) << r.p->log().substr(from);
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// Window › Styles, Shapes, Tool Presets and Clone Source each open their window over the
// canvas; a click on a style applies it to the layer, a click on a Clone Source slot makes
// it the active slot, and each window closes from the "x" of its header. With the windows
// gone the canvas is the engine's render of the same style.
TEST_F(ProgramSession, ThePresetWindowsOpenFromTheWindowMenuAndAStyleClickStylesTheLayer) {
  FillRig r;
  r.log_filter =
      "info,brevanto_ui::dialogs=debug,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto_ui::status=debug";
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  // The first of the first group's styles that changes the picture, run on the engine.
  std::string style;
  std::vector<int> styled;
  {
    Session probe;
    const auto& groups = presets::state_of(probe).styles;
    ASSERT_FALSE(groups.empty());
    for (std::size_t i = 0; i < groups.front().items.size() && i < 10 && style.empty(); ++i) {
      Session engine;
      open_in(engine, r.opened);
      engine.docs[0].selected = {*engine.docs[0].active_layer};
      const std::string name = groups.front().items[i].name;
      if (!engine.execute("style.presets.apply", json::Value(json::Object{{"preset", name}, {"add", false}}))) continue;
      if (std::vector<int> px = rendered(engine, W, H); px != r.full) {
        style = name;
        styled = std::move(px);
      }
    }
  }
  ASSERT_FALSE(style.empty()) << "no built-in style changes the picture";
  std::size_t from = r.p->log().size();
  ASSERT_TRUE(r.choose(*x_, 8, "Window", "   Styles")) << r.p->log().substr(from);
  ASSERT_TRUE(r.click_placed("styles: " + style, from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->wait_log({"command style.presets.apply ran"}, 20, from)) << r.p->log().substr(from);
  from = r.p->log().size();
  ASSERT_TRUE(r.click_placed("styles window: close", 0)) << r.p->log().substr(from);
  for (const auto& [entry, key] : std::vector<std::pair<std::string, std::string>>{
           {"   Shapes", "shapes"}, {"   Tool Presets", "toolPresets"}, {"   Clone Source", "cloneSource"}}) {
    from = r.p->log().size();
    ASSERT_TRUE(r.choose(*x_, 8, "Window", entry)) << entry << "\n" << r.p->log().substr(from);
    std::optional<std::array<int, 4>> close;
    ASSERT_TRUE(r.p->wait_until([&] { return (close = placed(r.p->log(), key + " window: close", from)).has_value(); }, 10))
        << key << " did not open\n" << r.p->log().substr(from);
    if (key == "cloneSource") {
      const std::size_t before = r.p->log().size();
      ASSERT_TRUE(r.click_placed("clone source: slot 3", from)) << r.p->log().substr(from);
      ASSERT_TRUE(r.p->wait_log({"command cloneSource.select ran"}, 20, before)) << r.p->log().substr(before);
    }
    r.click_window((*close)[0] + (*close)[2] / 2, (*close)[1] + (*close)[3] / 2);
  }
  // The chosen slot 3 is empty: a Clone Stamp stroke asks for a source and paints nothing.
  from = r.p->log().size();
  r.key("s");
  const PointerMoves move{.p = *r.p, .origin = {r.at->x, r.at->y}, .frames = r.frames.get()};
  move(20, 20);
  r.p->press({"1"});
  r.pause();
  for (int i = 1; i <= 4; ++i) move(20 + 10 * i, 20 + 5 * i);
  r.p->release({"1"});
  r.pause();
  ASSERT_TRUE(r.p->wait_log({"error: Alt-click or Ctrl-click to define a source point to clone from"}, 20, from))
      << r.p->log().substr(from);
  EXPECT_EQ(r.p->log().find("stroke runs paint.cloneStamp", from), std::string::npos) << r.p->log().substr(from);
  r.pointer_away();
  EXPECT_LE(worst_inside(*r.p, *x_, r.home.path, *r.at, styled, 0), 1) << "the canvas is not the engine's styled layer";
  EXPECT_TRUE(r.p->close_request(*r.w));
}

// The Swatches tab's menu › Export Swatches… asks the desktop's dialog for a path beside the
// document, proposing "Swatches.aco", and writes there the library that an independent
// reader of the format reads back: every swatch's name in library order, and the RGB
// swatches' 16-bit words.
TEST_F(ProgramSession, SwatchesExportWritesAnAcoTheReaderReadsAsTheLibrary) {
  FillRig r;
  r.log_filter = "info,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::status=debug";
  r.programs = r.dir.path / "bin";
  fs::create_directories(r.programs);
  const fs::path asked = r.dir.path / "asked.txt", saved = r.dir.path / "Exported.aco";
  std::ofstream(r.programs / "zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << asked.string() << "'\n"
                                       << "echo '" << saved.string() << "'\n";
  fs::permissions(r.programs / "zenity", fs::perms::owner_all);
  ASSERT_TRUE(r.start(*x_)) << (r.p ? r.p->log() : "");
  ASSERT_TRUE(r.click_placed("dock tab: Swatches", 0)) << r.p->log();
  std::size_t from = r.p->log().size();
  ASSERT_TRUE(r.click_placed("dock menu: color", 0)) << r.p->log();
  ASSERT_TRUE(r.click_placed("swatches menu: Export Swatches…", from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->poll_until([&] { return fs::exists(saved) && fs::file_size(saved) > 8; }, 60)) << r.p->log().substr(from);
  const std::string args = read_file(asked);
  EXPECT_NE(args.find("--save\n"), std::string::npos) << args;
  EXPECT_NE(args.find("--filename="), std::string::npos) << args;
  EXPECT_NE(args.find("Swatches.aco\n"), std::string::npos) << args;

  const fs::path script = fs::path(BREVANTO_INTERFACE_TEST_DATA) / "swatch_files.py";
  const testing::ToolRun read = run_tool({"/usr/bin/python3", script.string(), saved.string()});
  ASSERT_EQ(read.status, 0) << read.out;
  const auto got = json::parse(read.out);
  ASSERT_TRUE(got) << read.out;
  const json::Array& swatches = *got->find("swatches")->if_array();
  Session library;
  std::size_t i = 0;
  for (const auto& g : presets::state_of(library).swatches)
    for (const auto& sw : g.items) {
      ASSERT_LT(i, swatches.size());
      EXPECT_EQ(*swatches[i].find("name"), json::Value(sw.name)) << i;
      if (sw.color.model == presets::swatches::SwatchModel::Rgb) {
        EXPECT_EQ(swatches[i].find("space")->if_number()->as_f64(), 0.0) << sw.name;
        const json::Array& words = *swatches[i].find("words")->if_array();
        for (std::size_t k = 0; k < 3; ++k) {
          const double want = std::min(std::round(std::clamp(double(sw.color.values[k]), 0.0, 1.0) * 65535.0), 65535.0);
          EXPECT_EQ(words[k].if_number()->as_f64(), want) << sw.name << " " << k;
        }
      }
      ++i;
    }
  EXPECT_EQ(i, swatches.size());

  // Import Swatches… reads the same file back through the menu: its swatches are appended,
  // and the status line says how many came in.
  from = r.p->log().size();
  ASSERT_TRUE(r.click_placed("dock menu: color", 0)) << r.p->log().substr(from);
  ASSERT_TRUE(r.click_placed("swatches menu: Import Swatches…", from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->wait_log({"command swatches.import ran"}, 60, from)) << r.p->log().substr(from);
  ASSERT_TRUE(r.p->wait_log({"Imported " + std::to_string(i) + " swatches from Exported.aco"}, 20, from))
      << r.p->log().substr(from);
  EXPECT_TRUE(r.p->close_request(*r.w));
}

}  // namespace program_session_test
}  // namespace brevanto
