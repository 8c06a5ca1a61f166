// The program as a user meets it (see program_session.hpp). Typing on the canvas: new
// point text typed and committed, undone in one step, paragraph text pasted from the
// system clipboard into a dragged box, and the box scaled by a Command-drag of a corner;
// the type tools' options bar and its font family picker; the Type menu's Anti-Alias and
// Convert to Shape rows and Edit › Find and Replace Text…, each undone with Ctrl+Z; the
// Character panel with Faux Bold, Type Styles, Glyphs and Check Spelling step by step, every step undone
// in turn. The screen is
// judged against the compositor's render of a document of the test's own, made by
// replaying the type commands the program logged or by the engine's own run of what a row
// or a panel sends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "color/blend.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session.hpp"
#include "text/engine.hpp"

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
  auto imported = import_made(png, W, H, {"xc:", "-seed", "5", "+noise", "Random", "-alpha", "off"}, "PNG24:");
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
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"type.qvelt"}, {}, {},
                                      "info,brevanto_ui::type_options_bar=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  const std::string id = std::to_string(*w);
  auto pause = [&](int ms = 250) { frames.settle(ms / 1000.0); };
  p.move_to({std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)});
  pause();
  const std::size_t from = p.log().size();
  p.key({"t"});
  const std::string shown = "type options bar: family \"Inter\" at ";
  ASSERT_TRUE(p.wait_log({shown}, 30, from)) << p.log().substr(from);
  int x = 0, y = 0, bw = 0, bh = 0;
  {
    const std::string log = p.log();
    const std::size_t at = log.find(shown, from) + shown.size();
    ASSERT_EQ(std::sscanf(log.c_str() + at, "%d,%d %dx%d", &x, &y, &bw, &bh), 4) << log.substr(at, 40);
  }
  // Open the list, search, step onto the one row found, close.
  p.move_to({"--window", id, std::to_string(x + bw / 2), std::to_string(y + bh / 2)});
  pause(200);
  p.click({"--window", id, "1"});
  pause(400);
  p.type_text({"--delay", "40", family});
  pause(300);
  p.key({"Down"});
  ASSERT_TRUE(p.wait_log({"type options bar: family \"" + family + "\""}, 30, from)) << p.log().substr(from);
  p.key({"Return"});
  pause(300);
  p.move_to({std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *found, W, H, want_restyled), 1)
      << "the canvas is not the engine's restyled layer\n" << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
}


namespace {

constexpr std::string_view kTypeRuns = "type tool runs ";

// The type commands the program logged after log offset `from`, in order.
std::vector<std::pair<std::string, json::Value>> logged_type_commands(const std::string& log, std::size_t from) {
  std::vector<std::pair<std::string, json::Value>> out;
  for (std::size_t at = log.find(kTypeRuns, from); at != std::string::npos; at = log.find(kTypeRuns, at)) {
    at += kTypeRuns.size();
    const std::size_t space = log.find(' ', at), end = log.find('\n', at);
    auto params = json::parse(log.substr(space + 1, end - space - 1));
    EXPECT_TRUE(params.has_value()) << log.substr(at, end - at);
    if (params) out.emplace_back(log.substr(at, space - at), std::move(*params));
  }
  return out;
}

// Runs the logged commands on the test's engine. The layer ids are the program's: every
// command here aims at the layer just made, which is the engine's active layer too.
void replay(Session& engine, const std::vector<std::pair<std::string, json::Value>>& commands) {
  for (auto [id, params] : commands) {
    if (json::Object* o = params.if_object()) o->erase("layer");
    const auto r = engine.execute(id, std::move(params));
    EXPECT_TRUE(r.has_value()) << id << ": " << (r ? std::string() : r.error().message());
  }
}

}  // namespace

TEST_F(ProgramSession, TypingOnTheCanvasMakesTypeLayersThatUndoInOneStep) {
  if (!fs::exists("/usr/bin/xclip")) BREVANTO_TOOL_MISSING() << "xclip is not installed";
  (void)text::shared();  // the test's own engine lays out as the program's does
  testing::TempDir dir;
  constexpr int W = 300, H = 160;
  const fs::path png = dir.path / "pale.png";
  auto imported = import_made(png, W, H, {"gradient:#fffbe8-#c8d8ff", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Session engine;
  open_in(engine, imported->document);
  const std::vector<int> pale = rendered(engine, W, H);
  testing::TempDir home;
  fs::copy_file(png, home.path / "pale.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"pale.png"}, {}, {}, "info", W, H, pale));
  auto [p, w, frames, found] = shown_parts(opening);
  auto pause = [&] { frames.settle(0.3); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames, .longest = 0.3};
  auto key = [&](const std::string& k) {
    p.key({k});
    pause();
  };
  // Waits until the program logged `n` type commands after `from`.
  auto sent = [&](std::size_t from, std::size_t n) {
    return p.wait_until([&] { return logged_type_commands(p.log(), from).size() >= n; }, 15);
  };

  // 1. T, a click, "Hello", Ctrl+Enter: the canvas shows the new type layer.
  key("t");
  std::size_t from = p.log().size();
  move_to(30, 90);
  p.click({"1"});
  ASSERT_TRUE(sent(from, 1)) << p.log().substr(from);
  pause();  // the session's first frame asks for text input
  p.type_text({"--delay", "40", "Hello"});
  ASSERT_TRUE(sent(from, 6)) << p.log().substr(from);
  key("ctrl+Return");
  ASSERT_TRUE(sent(from, 7)) << p.log().substr(from);  // the automatic name
  const auto typed = logged_type_commands(p.log(), from);
  EXPECT_EQ(typed.front().first, "type.create");
  EXPECT_EQ(*typed.back().second.find("name"), json::Value("Hello"));
  replay(engine, typed);
  const DocState& st = engine.docs[0];
  ASSERT_EQ(st.doc->layers.size(), 2u);
  EXPECT_EQ(st.doc->layers.back().content.get<LayerContent::Text>().text, "Hello");
  const std::vector<int> hello = rendered(engine, W, H);
  EXPECT_NE(hello, pale);
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *found, W, H, hello), 1) << "the canvas shows the typed text";

  // 2. Ctrl+Z takes the whole session back in one step.
  key("ctrl+z");
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *found, W, H, pale), 1) << "one undo removes the layer";
  ASSERT_TRUE(engine.execute("edit.undo", json::Value(json::Object{})).has_value());
  EXPECT_EQ(engine.docs[0].doc->layers.size(), 1u);

  // 3. A dragged box, text from the system clipboard pasted into it, wrapped.
  const fs::path words = dir.path / "words.txt";
  std::ofstream(words) << "one two three four five six seven eight nine ten";
  ClipboardWatch clipboard(x_->display());
  // xclip serves the clipboard from the foreground, held by the session, which ends it when
  // it goes.
  const testing::HeldTool put({"/usr/bin/xclip", "-quiet", "-display", x_->display(), "-selection", "clipboard", "-i",
                               words.string()});
  ASSERT_TRUE(put.started());
  EXPECT_TRUE(clipboard.wait(std::chrono::steady_clock::now() + std::chrono::seconds(10))) << "xclip took no clipboard";
  from = p.log().size();
  move_to(20, 20);
  p.press({"1"});
  pause();
  move_to(110, 80);
  move_to(200, 130);
  p.release({"1"});
  ASSERT_TRUE(sent(from, 1)) << p.log().substr(from);
  pause();
  key("ctrl+v");
  ASSERT_TRUE(sent(from, 2)) << p.log().substr(from);
  auto boxed = logged_type_commands(p.log(), from);
  EXPECT_EQ(json::write_compact(*boxed[0].second.find("box")), "[20.0,20.0,180.0,110.0]");
  EXPECT_EQ(*boxed[1].second.find("replace")->find("text"), json::Value("one two three four five six seven eight nine ten"));

  // 4. Ctrl-drag of the box's bottom right corner: one "type.edit" with the scaled
  //    transform, proportional (no Shift).
  std::size_t drag_from = p.log().size();
  p.hold({"ctrl"});
  move_to(200, 130);
  p.press({"1"});
  pause();
  move_to(210, 135);
  move_to(218, 140);
  p.release({"1"});
  pause();
  p.let_go({"ctrl"});
  ASSERT_TRUE(sent(drag_from, 1)) << p.log().substr(drag_from);
  const auto scaled = logged_type_commands(p.log(), drag_from);
  ASSERT_EQ(scaled.size(), 1u);
  const json::Value* m = scaled[0].second.find("transform");
  ASSERT_NE(m, nullptr);
  const double a = m->if_array()->at(0).if_number()->as_f64(), d = m->if_array()->at(3).if_number()->as_f64();
  EXPECT_GT(a, 1.05);
  EXPECT_NEAR(a, d, 1e-9) << "a corner scales proportionally";

  from = p.log().size();
  key("ctrl+Return");
  ASSERT_TRUE(sent(from, 1)) << p.log().substr(from);
  auto all = logged_type_commands(p.log(), 0);
  all.erase(all.begin(), all.begin() + std::ptrdiff_t(typed.size()));
  replay(engine, all);
  const auto info = engine.execute("type.info", json::Value(json::Object{}));
  ASSERT_TRUE(info.has_value());
  const json::Value* lines = info->find("lines");
  ASSERT_NE(lines, nullptr);
  EXPECT_GE(lines->if_array()->size(), 2u) << "the pasted text wraps in its box";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *found, W, H, rendered(engine, W, H)), 1)
      << "the canvas shows the scaled paragraph text";
}

namespace {

constexpr int kFixtureW = 320, kFixtureH = 120;

// The type fixture: an ImageMagick noise picture with a type layer of `words` above it in
// DejaVu Sans (fonts-dejavu-core) at 40 points, the type layer on top and active.
struct TypeFixture {
  Document doc;
  LayerId text;
};
std::optional<TypeFixture> type_fixture(const fs::path& dir, const std::string& words, bool faux_bold = false) {
  const fs::path png = dir / "fixture.png";
  if (run_tool({"/usr/bin/convert", "-size", std::to_string(kFixtureW) + "x" + std::to_string(kFixtureH), "xc:",
                "-seed", "11", "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status != 0)
    return std::nullopt;
  auto imported = import_file(png);
  if (!imported) return std::nullopt;
  TypeFixture fx{std::move(imported->document), {}};
  TextLayer t;
  t.text = words;
  text::CharStyle style;
  style.font_family = "DejaVu Sans";
  style.size_pt = 40;
  style.faux_bold = faux_bold;
  t.runs = {{t.text.size(), style}};
  t.sync_summary();
  t.transform = Affine::translate(14, 76);
  type_cmds::refresh(fx.doc, t);
  fx.doc.layers.push_back(Layer::create("Words", LayerContent(std::move(t))));
  fx.text = fx.doc.layers.back().id;
  return fx;
}

// The fixture written as the program's native document `file`.
bool write_native(const Document& doc, const fs::path& file) {
  const auto written = io::export_(doc, file.filename().string(), {});
  if (!written) return false;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  return fs::file_size(file) == written->bytes.size();
}

// The compositor's render of the engine's active document as RGBA8.
std::vector<std::uint8_t> rgba_render(const Session& engine) {
  const auto render = render_tiled(engine.docs[0].doc, Rect{0, 0, kFixtureW, kFixtureH}, 256);
  return render ? render->to_rgba8().bytes : std::vector<std::uint8_t>{};
}

// The render of the fixture after the engine's own run of `id` with `params`.
std::vector<std::uint8_t> after_command(const Document& opened, const std::string& id, json::Object params) {
  Session s;
  open_in(s, opened);
  const auto r = s.execute(id, json::Value(std::move(params)));
  EXPECT_TRUE(r.has_value()) << id << ": " << (r ? std::string() : r.error().message());
  return rgba_render(s);
}

}  // namespace

// The Type menu chosen with the mouse on the type fixture set in Faux Bold: Type ›
// Anti-Alias › None, Type › Convert to Shape, and Edit › Find and Replace Text… with "cat"
// and "dog" typed into its fields and Enter (its default action replaces every match).
// After each the canvas equals the compositor's render of the engine's own run of the
// command on the opened document, and Ctrl+Z brings the opened document back. The shape
// keeps the bold outlines: its render is the type layer's, pixel by pixel, within the two
// renderers' flattening.
TEST_F(ProgramSession, TypeMenuRowsAndFindAndReplaceShowTheEngineResultAndUndo) {
  (void)text::shared();  // the test's own engine lays out as the program's does
  testing::TempDir dir, home;
  const std::optional<TypeFixture> fx = type_fixture(dir.path, "cat concat cat", true);
  ASSERT_TRUE(fx.has_value());
  ASSERT_TRUE(write_native(fx->doc, home.path / "type.qvelt"));
  Session engine;
  open_in(engine, fx->doc);
  const std::vector<std::uint8_t> opened = rgba_render(engine);
  ASSERT_EQ(opened.size(), std::size_t(kFixtureW) * kFixtureH * 4);
  const json::Value layers(json::Array{json::Value(fx->text.value)});
  const std::vector<std::uint8_t> aliased = after_command(fx->doc, "type.antiAlias.none", {{"layers", layers}});
  const std::vector<std::uint8_t> shape =
      after_command(fx->doc, "type.convertToShape", {{"layer", json::Value(fx->text.value)}});
  const std::vector<std::uint8_t> replaced = after_command(
      fx->doc, "edit.findAndReplaceText",
      {{"find", json::Value("cat")}, {"replace", json::Value("dog")}, {"action", json::Value("changeAll")}});
  ASSERT_NE(aliased, opened) << "aliased text draws as smoothed text does";
  {
    // Both renderers draw the union of the eight copies: an edge may sit 0.04 px apart
    // between the text and the shape renderers' flattening (0.04 of coverage, about 10
    // levels). Type layers blend in the text gamma (1.45) and shape layers do not, so the
    // outlines are compared with the type layer blended as the shape is (gamma 1.0). The
    // shape of the same words without Faux Bold, over the same noise, shows what a lost
    // emboldening looks like: a whole rim of glyph pixels off.
    const float saved_gamma = blend::text_gamma();
    blend::set_text_gamma(1.0f);
    const std::vector<std::uint8_t> linear = rgba_render(engine);
    blend::set_text_gamma(saved_gamma);
    testing::TempDir thin_dir;
    const std::optional<TypeFixture> thin = type_fixture(thin_dir.path, "cat concat cat", false);
    ASSERT_TRUE(thin.has_value());
    const std::vector<std::uint8_t> thin_shape =
        after_command(thin->doc, "type.convertToShape", {{"layer", json::Value(thin->text.value)}});
    ASSERT_EQ(shape.size(), linear.size());
    ASSERT_EQ(thin_shape.size(), linear.size());
    std::int64_t off = 0, off_thin = 0;
    int worst = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      worst = std::max(worst, std::abs(int(shape[i]) - int(linear[i])));
      off += std::abs(int(shape[i]) - int(linear[i]));
      off_thin += std::abs(int(thin_shape[i]) - int(linear[i]));
    }
    EXPECT_LE(worst, 12) << "the shape draws the Faux Bold type as the type layer did";
    EXPECT_LT(10 * off, off_thin) << "the shape draws the Faux Bold type as the type layer did: " << off << " against "
                                  << off_thin << " for the plain outlines";
  }
  ASSERT_NE(replaced, opened);

  UserSession p(*x_, home.path, {"type.qvelt"}, {}, {},
                "info,brevanto::redraw=debug,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,"
                "brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  program_channel_e2e::ImageMenuRun run(*x_, home.path, p, kFixtureW, kFixtureH);
  ASSERT_TRUE(run.start(*w, opened));
  // The pointer rests beside the picture while the canvas is judged.
  const auto aside = [&] {
    p.move_to({std::to_string(run.at.first + kFixtureW + 300),
                         std::to_string(run.at.second + kFixtureH + 150)});
  };
  const auto ran = [&](const std::string& id, std::size_t from) {
    return p.wait_log({"command " + id + " ran"}, 30, from);
  };
  const auto undo = [&](const char* what) {
    const std::size_t from = p.log().size();
    p.key({"--window", run.id, "ctrl+z"});
    EXPECT_TRUE(ran("edit.undo", from)) << what << "\n" << p.log().substr(from);
    EXPECT_LE(run.shows(opened, 1), 1) << "Ctrl+Z brings the opened document back after " << what;
  };

  // 1. Type › Anti-Alias › None.
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Anti-Alias", 0, "Type", 4));
  ASSERT_TRUE(ran("type.antiAlias.none", from)) << p.log().substr(from);
  aside();
  EXPECT_LE(run.shows(aliased, 1), 1) << "the canvas is not the engine's aliased type";
  undo("Anti-Alias None");

  // 2. Type › Convert to Shape.
  from = p.log().size();
  ASSERT_TRUE(run.choose("Convert to Shape", std::nullopt, "Type", 4));
  ASSERT_TRUE(ran("type.convertToShape", from)) << p.log().substr(from);
  aside();
  EXPECT_LE(run.shows(shape, 1), 1) << "the canvas is not the engine's shape layer";
  undo("Convert to Shape");

  // 3. Edit › Find and Replace Text…: the form opens with the keyboard on its first control,
  //    the action (a choice, first in key order); Tab goes to the first text field, the
  //    text to find, and on to the replacement; Enter runs the form's action, Change All.
  from = p.log().size();
  ASSERT_TRUE(run.choose("Find and Replace Text\u2026", std::nullopt, "Edit", 1));
  ASSERT_TRUE(p.wait_until([&] {
    const auto stack = program_session_dialogs::logged_stack(p.log(), from);
    return stack && stack->size() == 1 && (*stack)[0].title == "Find and Replace Text";
  }, 20)) << p.log().substr(from);
  // The host logs the stack when the form is measured and again in its place.
  ASSERT_TRUE(p.settled(from, "dialog stack:")) << p.log().substr(from);
  for (const char* text : {"cat", "dog"}) {
    from = p.log().size();
    p.key({"--window", run.id, "Tab"});
    EXPECT_TRUE(p.took(from, "key Tab")) << p.log().substr(from);
    from = p.log().size();
    p.type_text({"--window", run.id, "--delay", "40", text});
    EXPECT_TRUE(p.took(from, "text")) << p.log().substr(from);
  }
  from = p.log().size();
  p.key({"--window", run.id, "Return"});
  ASSERT_TRUE(ran("edit.findAndReplaceText", from)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] {
    const auto stack = program_session_dialogs::logged_stack(p.log(), from);
    return stack && stack->empty();
  }, 20)) << p.log().substr(from);
  aside();
  EXPECT_LE(run.shows(replaced, 1), 1) << "the canvas is not the engine's replaced text";
  undo("Replace All Text");
  EXPECT_TRUE(p.close_request(*w));
}

namespace {

// The place of `what` in the last line the type panels logged of it at or after `from`, in
// window points: none when that line says it is out of view.
std::optional<std::array<int, 4>> panel_place(const std::string& log, const std::string& what, std::size_t from) {
  const std::string key = "brevanto_ui::type_panels: " + what + " ";
  for (std::size_t at = log.rfind(key); at != std::string::npos && at >= from;
       at = at == 0 ? std::string::npos : log.rfind(key, at - 1)) {
    if (log.compare(at + key.size(), 11, "out of view") == 0) return std::nullopt;
    if (log.compare(at + key.size(), 3, "at ") != 0) continue;  // another control's name goes on
    std::array<int, 4> r{};
    if (std::sscanf(log.c_str() + at + key.size() + 3, "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4)
      return std::nullopt;
    return r;
  }
  return std::nullopt;
}

// The cell of the glyph `code` ("U+0041") in the last line of the Glyphs panel's cells at
// or after `from`.
std::optional<std::array<int, 4>> glyph_cell(const std::string& log, const std::string& code, std::size_t from) {
  const std::size_t line = log.rfind("glyphs panel: cells");
  if (line == std::string::npos || line < from) return std::nullopt;
  const std::size_t at = log.find(" " + code + " [", line);
  if (at == std::string::npos || at > log.find('\n', line)) return std::nullopt;
  std::array<int, 4> r{};
  if (std::sscanf(log.c_str() + at + code.size() + 3, "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4)
    return std::nullopt;
  return r;
}

std::string text_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr && m->if_string() != nullptr ? *m->if_string() : std::string();
}

}  // namespace

// The type panels on the type fixture, used with the mouse and the keyboard: 36 typed into
// the Character panel's font size and Enter, a click on its Faux Bold, a character style created in Type Styles from the selected type and applied with a click on its row, "A"
// inserted from the Glyphs panel by a double click on its cell, and Change in Check
// Spelling on the first misspelling. After each step the canvas equals the compositor's
// render of the engine's own run of what the step sends; then Ctrl+Z undoes the steps one
// by one, the canvas stepping back through the same renders to the opened document.
TEST_F(ProgramSession, TypePanelsChangeTheTypeLayerAndCtrlZUndoesEachStepInTurn) {
  (void)text::shared();  // the test's own engine lays out as the program's does
  testing::TempDir dir, home;
  const std::optional<TypeFixture> fx = type_fixture(dir.path, "wrold cat");
  ASSERT_TRUE(fx.has_value());
  ASSERT_TRUE(write_native(fx->doc, home.path / "type.qvelt"));

  // The engine's run of each step; `shown[k]` is the render after the k-th undo step (steps
  // that record none replace the last render).
  Session engine;
  open_in(engine, fx->doc);
  std::vector<std::vector<std::uint8_t>> shown{rgba_render(engine)};
  ASSERT_EQ(shown[0].size(), std::size_t(kFixtureW) * kFixtureH * 4);
  const auto steps = [&] { return engine.docs[0].history.entries().size(); };
  std::vector<std::size_t> after;  // the render of `shown` after each step
  const auto step = [&](const std::string& id, json::Object params) {
    const std::size_t before = steps();
    const auto r = engine.execute(id, json::Value(std::move(params)));
    EXPECT_TRUE(r.has_value()) << id << ": " << (r ? std::string() : r.error().message());
    if (steps() > before) shown.push_back(rgba_render(engine));
    else shown.back() = rgba_render(engine);
    after.push_back(shown.size() - 1);
    return r ? *r : json::Value();
  };
  const json::Value layers(json::Array{json::Value(fx->text.value)});
  step("type.setStyle", {{"layers", layers}, {"size", json::Value(36.0)}, {"metricsAsShown", json::Value(true)}});
  step("type.setStyle", {{"layers", layers}, {"fauxBold", json::Value(true)}});
  const json::Value made = step("type.characterStyle.new", {{"fromSelection", json::Value(true)}});
  ASSERT_NE(made.find("id"), nullptr) << json::write_compact(made);
  const json::Value style_id = *made.find("id");
  std::string style_name;
  if (const auto listed = engine.execute("type.characterStyle.list", json::Value(json::Object{}));
      listed && listed->find("styles") != nullptr && listed->find("styles")->if_array() != nullptr)
    for (const json::Value& e : *listed->find("styles")->if_array())
      if (e.find("id") != nullptr && *e.find("id") == style_id) style_name = text_at(e, "name");
  ASSERT_FALSE(style_name.empty());
  step("type.characterStyle.apply", {{"id", style_id}, {"clearOverrides", json::Value(false)}});
  step("type.insertText", {{"text", json::Value("A")}});
  const auto listed = engine.execute("edit.checkSpelling",
                                     json::Value(json::Object{{"action", json::Value("list")},
                                                              {"allLayers", json::Value(true)},
                                                              {"suggestions", json::Value(8)}}));
  ASSERT_TRUE(listed.has_value());
  const json::Value* misspelled = listed->find("misspellings");
  ASSERT_TRUE(misspelled != nullptr && misspelled->if_array() != nullptr && !misspelled->if_array()->empty())
      << json::write_compact(*listed);
  const json::Value first = misspelled->if_array()->front();
  const std::string word = text_at(first, "word");
  const json::Value* suggestions = first.find("suggestions");
  ASSERT_TRUE(suggestions != nullptr && suggestions->if_array() != nullptr && !suggestions->if_array()->empty());
  const std::string replacement = *suggestions->if_array()->front().if_string();
  EXPECT_EQ(word, "wrold");
  json::Object change{{"action", json::Value("change")}, {"word", json::Value(word)}, {"replace", json::Value(replacement)}};
  for (const char* key : {"layer", "start", "end"}) change.emplace(key, *first.find(key));
  step("edit.checkSpelling", std::move(change));
  // The size, Faux Bold, the glyph and the change draw the text anew; the new style taken
  // from the type and applied to it changes no pixel.
  for (const std::size_t k : {0, 1, 4, 5})
    EXPECT_TRUE(shown[after[k]] != shown[after[k] - 1]) << "step " << k << " changes the picture";

  UserSession p(*x_, home.path, {"type.qvelt"}, {}, {},
                "info,brevanto::redraw=debug,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,"
                "brevanto_ui::commands=debug,brevanto_ui::type_panels=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  program_channel_e2e::ImageMenuRun run(*x_, home.path, p, kFixtureW, kFixtureH);
  ASSERT_TRUE(run.start(*w, shown[0]));
  const auto aside = [&] {
    p.move_to({std::to_string(run.at.first + kFixtureW + 300),
                         std::to_string(run.at.second + kFixtureH + 150)});
  };
  const auto ran = [&](const std::string& id, std::size_t from) {
    return p.wait_log({"command " + id + " ran"}, 30, from);
  };
  // The place of a control once its line has come to rest (a window lays itself out over
  // its first frames).
  const auto place = [&](const std::string& what, std::size_t from) -> std::optional<std::array<int, 4>> {
    if (!p.settled(from, "brevanto_ui::type_panels: " + what + " ", 20)) return std::nullopt;
    return panel_place(p.log(), what, from);
  };
  // A click on the middle of `r` once a pass has seen the pointer there: the panels' own
  // controls take a press on what the pointer hovered in the pass before.
  const auto click = [&](const std::array<int, 4>& r, int clicks = 1) {
    const int x = r[0] + r[2] / 2, y = r[1] + r[3] / 2;
    const std::size_t moved = p.log().size();
    run.move(x, y, 300);
    EXPECT_TRUE(p.wait_log({"pointer " + std::to_string(x) + "," + std::to_string(y) + ";"}, 15, moved))
        << p.log().substr(moved);
    const std::size_t from = p.log().size();
    std::vector<std::string> args{"click", "--window", run.id};
    if (clicks > 1) args.insert(args.end(), {"--repeat", std::to_string(clicks), "--delay", "80"});
    args.push_back("1");
    EXPECT_EQ(p.xdotool(args).status, 0);
    EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
  };

  std::size_t at_step = 0;
  const auto judge = [&](const char* what) {
    aside();
    EXPECT_LE(run.shows(shown[after[at_step]], 1), 1) << "the canvas after " << what;
  };

  // 1. Type › Panels › Character Panel: 36 typed into the font size, a digit at a time as
  //    a user types, and Enter: one undo step.
  std::size_t from = p.log().size();
  const std::size_t character_opened = from;
  ASSERT_TRUE(run.choose("Panels", 0, "Type", 4));
  const auto size = place("character panel: Font size", from);
  ASSERT_TRUE(size.has_value()) << p.log().substr(from);
  click(*size);
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+a"});
  EXPECT_TRUE(p.took(from, "key A")) << p.log().substr(from);
  from = p.log().size();
  p.type_text({"--window", run.id, "--delay", "40", "36"});
  EXPECT_TRUE(p.took(from, "text")) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", run.id, "Return"});
  EXPECT_TRUE(p.took(from, "key Enter")) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"command type.setStyle ran"})) << p.log();
  judge("36 pt typed");

  // 2. Faux Bold in the same panel: the panel scrolled with the wheel over the size's icon
  //    until the toggle is in view, then one click on it.
  ++at_step;
  const auto bold_place = [&] { return panel_place(p.log(), "character panel: Faux Bold", character_opened); };
  for (int turn = 0; turn < 12 && !bold_place(); ++turn) {
    const std::size_t moved = p.log().size();
    run.move((*size)[0] - 12, (*size)[1] + (*size)[3] / 2, 200);
    p.click({"--window", run.id, "5"});
    (void)p.settled(moved, "brevanto_ui::type_panels: character panel: ", 10);  // the rows placed anew
  }
  const auto bold = bold_place();
  ASSERT_TRUE(bold.has_value()) << p.log().substr(character_opened);
  from = p.log().size();
  click(*bold);
  ASSERT_TRUE(ran("type.setStyle", from)) << p.log().substr(from);
  judge("Faux Bold clicked");

  // 3. Type › Panels › Character Styles Panel: a new style from the selected type, then a
  //    click on its row applies it. The window closes again by its menu row.
  at_step = 3;
  from = p.log().size();
  ASSERT_TRUE(run.choose("Panels", 3, "Type", 4));
  const auto create = place("type styles: Create new style (from the selected type)", from);
  ASSERT_TRUE(create.has_value()) << p.log().substr(from);
  from = p.log().size();
  click(*create);
  ASSERT_TRUE(ran("type.characterStyle.new", from)) << p.log().substr(from);
  const auto row = place("type styles: style \"" + style_name + "\"", from);
  ASSERT_TRUE(row.has_value()) << p.log().substr(from);
  from = p.log().size();
  click(*row);
  ASSERT_TRUE(ran("type.characterStyle.apply", from)) << p.log().substr(from);
  ASSERT_TRUE(run.choose("Panels", 3, "Type", 4));
  judge("the new character style applied");

  // 4. Type › Panels › Glyphs Panel: a double click on A; the panel closes by its row.
  ++at_step;
  from = p.log().size();
  ASSERT_TRUE(run.choose("Panels", 2, "Type", 4));
  ASSERT_TRUE(p.settled(from, "glyphs panel: cells", 20)) << p.log().substr(from);
  const auto a = glyph_cell(p.log(), "U+0041", from);
  ASSERT_TRUE(a.has_value()) << p.log().substr(from);
  from = p.log().size();
  click(*a, 2);
  ASSERT_TRUE(ran("type.insertText", from)) << p.log().substr(from);
  ASSERT_TRUE(run.choose("Panels", 2, "Type", 4));
  judge("A inserted from the Glyphs panel");

  // 5. Edit › Check Spelling…: the window shows the first misspelling with its first
  //    suggestion; Change, then Done.
  ++at_step;
  from = p.log().size();
  ASSERT_TRUE(run.choose("Check Spelling\u2026", std::nullopt, "Edit", 1));
  ASSERT_TRUE(p.wait_log({"check spelling: word \"" + word + "\" change to \"" + replacement + "\""}, 20, from))
      << p.log().substr(from);
  const auto change_button = place("check spelling: Change", from);
  ASSERT_TRUE(change_button.has_value()) << p.log().substr(from);
  from = p.log().size();
  click(*change_button);
  ASSERT_TRUE(ran("edit.checkSpelling", from)) << p.log().substr(from);
  const auto done = place("check spelling: Done", 0);
  ASSERT_TRUE(done.has_value());
  click(*done);
  judge("Change in Check Spelling");
  ASSERT_EQ(at_step + 1, after.size());

  // 6. Ctrl+Z, step by step back to the opened document.
  for (std::size_t k = shown.size() - 1; k > 0; --k) {
    const std::size_t undo_from = p.log().size();
    p.key({"--window", run.id, "ctrl+z"});
    ASSERT_TRUE(ran("edit.undo", undo_from)) << p.log().substr(undo_from);
    aside();
    EXPECT_LE(run.shows(shown[k - 1], 1), 1) << "the canvas after undoing to step " << k - 1;
  }
  EXPECT_TRUE(p.close_request(*w));
}

// A PSD file with a type layer, written by our own PSD export from the type fixture (its
// pixels beside its type-tool block). File › Open shows the document as the import reads
// it, whose top layer is a type layer, and equal to the fixture's render; a click with the Type tool on the
// words enters that layer (no new one is made), typed letters edit it, and the canvas
// then equals the engine's own run of the commands the program logged.
TEST_F(ProgramSession, APsdTypeLayerOpensAsTextThatTheTypeToolEdits) {
  (void)text::shared();  // the test's own engine lays out as the program's does
  testing::TempDir dir, home;
  const std::optional<TypeFixture> fx = type_fixture(dir.path, "Words");
  ASSERT_TRUE(fx.has_value());
  const auto written = io::export_(fx->doc, "type.psd", {});
  ASSERT_TRUE(written.has_value()) << written.error().message();
  for (const std::string& w : written->warnings) EXPECT_EQ(w.find("text"), std::string::npos) << w;
  const fs::path psd = home.path / "type.psd";
  std::ofstream(psd, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  auto opened = import_file(psd);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  const Document& doc = opened->document;
  ASSERT_EQ(doc.layers.size(), 2u);
  const TextLayer* read = doc.layers.back().content.get_if<LayerContent::Text>();
  ASSERT_NE(read, nullptr) << "the file's type layer opens as pixels";
  EXPECT_EQ(read->text, "Words");
  Session engine;
  open_in(engine, doc);
  const std::vector<int> want = rendered(engine, kFixtureW, kFixtureH);
  // The opened document shows what the fixture showed.
  Session fixture;
  open_in(fixture, fx->doc);
  EXPECT_EQ(want, rendered(fixture, kFixtureW, kFixtureH));

  UserSession p(*x_, home.path, {"type.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  EXPECT_EQ(p.log().find("text is not read"), std::string::npos) << p.log();
  const auto found = wait_until_shown(p, *x_, home.path, kFixtureW, kFixtureH, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(0.3); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames, .longest = 0.3};
  auto sent = [&](std::size_t from, std::size_t n) {
    return p.wait_until([&] { return logged_type_commands(p.log(), from).size() >= n; }, 15);
  };
  p.key({"t"});
  pause();
  // The end of the word: the baseline is at y 76, the letters 40 points high.
  std::size_t from = p.log().size();
  move_to(14 + 4, 76 - 12);
  p.click({"1"});
  pause();
  p.key({"End"});
  pause();
  p.type_text({"--delay", "40", "!"});
  ASSERT_TRUE(sent(from, 1)) << p.log().substr(from);
  p.key({"ctrl+Return"});
  pause();
  const auto typed = logged_type_commands(p.log(), from);
  for (const auto& [id, params] : typed) EXPECT_NE(id, "type.create") << "the click made a new type layer";
  replay(engine, typed);
  const DocState& st = engine.docs[0];
  ASSERT_EQ(st.doc->layers.size(), 2u);
  EXPECT_EQ(st.doc->layers.back().content.get<LayerContent::Text>().text, "Words!");
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *found, kFixtureW, kFixtureH, rendered(engine, kFixtureW, kFixtureH)), 1)
      << "the canvas shows the edited text\n" << p.log().substr(from);
  // Saved over the file: the new text is in its type-tool block, for this program and
  // for another reader (ag-psd).
  const auto before = testing::read_file_bytes(psd);
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes(psd) != before; }, 20)) << p.log();
  p.close_declining(*w, 5);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  auto reopened = import_file(psd);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  ASSERT_EQ(reopened->document.layers.size(), 2u);
  const TextLayer* back = reopened->document.layers.back().content.get_if<LayerContent::Text>();
  ASSERT_NE(back, nullptr) << "the saved type layer reopens as pixels";
  EXPECT_EQ(back->text, "Words!");
  if (std::string_view(BREVANTO_NODE) != "" &&
      fs::exists(fs::path(BREVANTO_NODE_MODULES) / "ag-psd" / "package.json")) {
    const auto theirs = testing::run_tool({BREVANTO_NODE, BREVANTO_PSD_TEXT_ORACLE, BREVANTO_NODE_MODULES, "layers", psd.string()});
    ASSERT_EQ(theirs.status, 0);
    const auto layers = json::parse(theirs.out);
    ASSERT_TRUE(layers.has_value() && layers->if_array() && layers->if_array()->size() == 1) << theirs.out;
    const json::Value* text = (*layers->if_array())[0].find("text");
    ASSERT_TRUE(text && text->if_string());
    EXPECT_EQ(*text->if_string(), "Words!");
  }
}

// A PSD file of text layers written by another program (ag-psd): point text in two runs,
// box text, arc-warped and vertical text. Opened, its layers are text layers and the canvas
// shows what the compositor renders of the opened document (over the checkerboard); saved over without a change,
// ag-psd reads the same text layers back.
TEST_F(ProgramSession, AnAgPsdTextFileOpensAsTextLayersOnTheCanvas) {
  if (std::string_view(BREVANTO_NODE) == "" || !fs::exists(fs::path(BREVANTO_NODE_MODULES) / "ag-psd" / "package.json"))
    BREVANTO_TOOL_MISSING() << "ag-psd is not installed";
  (void)text::shared();
  testing::TempDir home;
  const fs::path psd = home.path / "agpsd.psd";
  const auto oracle = [&](const char* mode) {
    return testing::run_tool({BREVANTO_NODE, BREVANTO_PSD_TEXT_ORACLE, BREVANTO_NODE_MODULES, mode, psd.string()});
  };
  ASSERT_EQ(oracle("fixture").status, 0);
  const auto before = oracle("layers");
  ASSERT_EQ(before.status, 0);
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  const Document& opened = imported->document;
  ASSERT_EQ(opened.layers.size(), 4u);
  for (const Layer& l : opened.layers) EXPECT_EQ(l.content.kind(), LayerContent::Kind::Text) << l.name;
  const int W = opened.width, H = opened.height;
  // No background layer: the text over the canvas checkerboard.
  const std::vector<int> want = program_edit_e2e::over_checkerboard(opened, W, H);

  UserSession p(*x_, home.path, {"agpsd.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  EXPECT_EQ(p.log().find("text is not read"), std::string::npos) << p.log();
  p.move_to({"0", "0"});
  const ShownWhole shown = shown_whole(p, *x_, home.path, W, H, want);
  ASSERT_TRUE(shown.at.has_value()) << "the document is not on the screen";
  EXPECT_LE(shown.worst, 1) << shown.off;
  const auto bytes = testing::read_file_bytes(psd);
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes(psd) != bytes; }, 20)) << p.log();
  p.close_declining(*w, 5);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  const auto after = oracle("layers");
  ASSERT_EQ(after.status, 0);
  EXPECT_EQ(json::parse(after.out), json::parse(before.out));
}

// Type changes asked for by automation on the type fixture: an empty or unknown family, a
// baseline shift beyond the Character panel's range and a layer that is not there are
// refused with the engine's texts, a layer named by its number, and leave the document as
// it was; Window › Glyphs is listed by "ui.inspect" while it is open.
TEST_F(ProgramSession, AutomationTypeRefusalsLeaveTheDocumentAndTheGlyphsWindowIsListed) {
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port);
  ASSERT_TRUE(c.listening()) << c.start_report();
  const std::optional<TypeFixture> fx = type_fixture(dir.path, "The cat");
  ASSERT_TRUE(fx.has_value());
  ASSERT_TRUE(write_native(fx->doc, c.in() / "type.qvelt"));
  const auto inspected = [&]() -> json::Value {
    const std::vector<json::Value> r = c.ask({R"({"method":"ui.inspect"})"});
    const json::Value* v = r.empty() ? nullptr : r[0].find("result");
    return v != nullptr ? *v : json::Value();
  };
  const auto document = [&]() -> json::Value {
    const json::Value v = inspected();
    const json::Value* d = v.is_object() ? v.find("document") : nullptr;
    return d != nullptr ? *d : json::Value();
  };
  ASSERT_EQ(*c.ask({R"({"method":"app.open","params":{"path":"type.qvelt"}})"})[0].find("ok"), json::Value(true));
  json::Value before;
  ASSERT_TRUE(c.user().poll_until([&] {
    before = document();
    return before.find("name") != nullptr && *before.find("name") == json::Value("type.qvelt");
  }, 20)) << json::write_compact(before);
  const std::string layer = std::to_string(fx->text.value);
  const std::string invalid = "invalid parameters for `type.setStyle`: ";
  const std::pair<std::string, std::string> refusals[] = {
      {R"({"font":"","layer":)" + layer + "}", invalid + "font must name a font family"},
      {R"({"font":"No Such Family 7","layer":)" + layer + "}",
       invalid + "font family \"No Such Family 7\" is not installed"},
      {R"({"baselineShift":1e9,"layer":)" + layer + "}", invalid + "baselineShift must be between -1296 and 1296 pt"},
      {R"({"size":20,"layer":999999})", "no such layer 999999"},
  };
  for (const auto& [params, error] : refusals) {
    SCOPED_TRACE(params);
    const std::vector<json::Value> r =
        c.ask({R"({"method":"engine.execute","params":{"command":"type.setStyle","params":)" + params + "}}"});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(*r[0].find("ok"), json::Value(false)) << json::write_compact(r[0]);
    const json::Value* text = r[0].find("error");
    ASSERT_NE(text, nullptr) << json::write_compact(r[0]);
    EXPECT_EQ(*text, json::Value(error));
  }
  EXPECT_EQ(json::write_compact(document()), json::write_compact(before)) << "a refusal changed the document";
  // The Glyphs window from the Window menu, listed while open.
  EXPECT_EQ(*inspected().find("glyphs"), json::Value(nullptr));
  ASSERT_EQ(*c.ask({R"({"method":"ui.menu.invoke","params":{"command":"window.panel.glyphs","params":{}}})"})[0].find("ok"),
            json::Value(true));
  const json::Value glyphs = *inspected().find("glyphs");
  ASSERT_TRUE(glyphs.is_object()) << json::write_compact(glyphs);
  EXPECT_EQ(*glyphs.find("category"), json::Value("Entire Font"));
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
}

}  // namespace program_session_test
}  // namespace brevanto
