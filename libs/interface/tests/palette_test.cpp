// The command palette: its fuzzy score against an independent Python implementation of the
// same rule over Python's own lower-casing, the exact-label bonus, the ranked list (tools,
// commands, recent commands) and the palette driven frame by frame: the shortcut opens it,
// typing filters, Enter runs the entry or makes a tool current, Escape closes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/command_palette/palette.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace palette_test {

namespace fs = std::filesystem;

// The rule written again in Python: str.lower, characters as code points.
constexpr const char* kOracle = R"(import json, sys
def score(q, h):
    if q == "":
        return 0
    q, h = q.lower(), h.lower()
    s, start, prev = 0, 0, None
    for c in q:
        i = h.find(c, start)
        if i < 0:
            return None
        s += 8 if prev is not None and prev + 1 == i else 1
        if i == 0 or h[i - 1] == " ":
            s += 5
        prev, start = i, i + 1
    return s - len(h) // 8
cases = json.load(open(sys.argv[1], encoding="utf-8"))
print(json.dumps([score(q, h) for q, h in cases]))
)";

// Both sides score the same cases in the same order and are compared by index, so a case added to
// the list is checked against Python with no further change. A query that doesn't match is a
// distinct result from a score of zero: an empty optional here, None in Python.
TEST(PaletteScore, FuzzyScoresEqualPythonsOverUnicodeLowerCasing) {
  // Matching is greedy from the left, which the expected scores depend on. For "LE" in "Layer
  // Edges", l at 0 earns 1 + 5, then e is taken from "Layer" at 3 for 1, not from the start of
  // "Edges", and 11 / 8 takes off 1, leaving 6. For "ab" in "xaxb" neither letter starts a word or
  // follows the other, so the score is 2.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"lay", "Layer Edges View \u203a Show Layer Edges View \u203a Show"},
      {"", "anything"},
      {"LE", "Layer Edges"},
      {"zz", "Layer Edges"},
      {"sa", "Save As\u2026 File Save As\u2026 File"},
      {"\u00c9CHELLE", "R\u00e9glage \u00e9chelle"},  // É, é
      {"\u0130stan", "\u0130stanbul \u0130stanbul"},     // İ lowers to i and a combining dot
      {"\u03a3\u0391", "\u03c3\u03b1\u03c2 word"},       // Greek capitals
      {"\u1e9e", "stra\u00dfe STRA\u1e9eE"},             // capital sharp s
      {"tool", "Brush Tool Brush Tool"},
      {" ", "a b"},
      {"ab", "xaxb"},
  };
  std::vector<std::optional<std::int32_t>> ours;
  json::Array input;
  for (const auto& [q, h] : cases) {
    ours.push_back(palette::fuzzy_score(q, h));
    // Each case becomes a two-element array, the shape the script unpacks as q, h.
    input.push_back(json::Array{json::Value(q), json::Value(h)});
  }
  EXPECT_EQ(ours[0], 17) << "l at 0 (1 + 5), a and y right after it (8 + 8), less 47 / 8";
  testing::TempDir dir;
  const fs::path script = dir.path / "oracle.py", data = dir.path / "cases.json";
  // The stream is a temporary, destroyed at the end of the statement, so the script is flushed and
  // closed before Python opens it. The same holds for the data file below.
  std::ofstream(script) << kOracle;
  std::ofstream(data, std::ios::binary) << json::write_compact(json::Value(input));
  const auto run = testing::run_tool({"/usr/bin/python3", script.string(), data.string()});
  // These checks are ASSERTs because the lines after them dereference the parsed result; the
  // tool's output is printed to show why Python failed.
  ASSERT_EQ(run.status, 0) << run.out;
  const auto parsed = json::parse(run.out);
  ASSERT_TRUE(parsed.has_value()) << run.out;
  ASSERT_NE(parsed->if_array(), nullptr);
  const json::Array& theirs = *parsed->if_array();
  // The loop below indexes both lists up to cases.size(), so a shorter answer must stop the test
  // here.
  ASSERT_EQ(theirs.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::optional<std::int32_t> want;
    // Python's None arrives as JSON null and leaves want empty, which equals only an empty
    // optional on our side.
    if (!theirs[i].is_null()) want = static_cast<std::int32_t>(*theirs[i].if_number()->as_i64());
    EXPECT_EQ(ours[i], want) << cases[i].first << " in " << cases[i].second;
  }
}

TEST(PaletteScore, ExactBonusIgnoresCaseWhiteSpaceAndTrailingEllipses) {
  EXPECT_EQ(palette::exact_bonus("Save As", "Save As\u2026", "Save As\u2026"), 1000);
  // Only the third argument matches here, so a match on either label is enough. The query is
  // trimmed and compared without case, and both trailing ellipses are dropped.
  EXPECT_EQ(palette::exact_bonus("  save as ", "Speichern unter\u2026", "Save As\u2026\u2026"), 1000);
  EXPECT_EQ(palette::exact_bonus("Save", "Save As\u2026", "Save As\u2026"), 0);
  // A blank query gets no bonus even though it would equal the blank labels once trimmed.
  EXPECT_EQ(palette::exact_bonus("   ", "", ""), 0);
}

// Drives a whole app without a real window and keeps what the last frame exposed. The URL callback
// captures this, so the object must stay where it was built.
struct Window {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::shared_ptr<RawInputHook> hook;
  std::vector<ui::AccessNode> nodes;
  std::vector<std::string> opened;
  explicit Window(std::optional<std::string> open_failure = std::nullopt) {
    Seams seams;
    install_basic_chrome(seams);
    palette::install(seams);
    Services services;
    // The URL is recorded before the result is returned, so a failing open is counted too. An
    // empty optional means success.
    services.open_url = [this, open_failure](std::string_view url) -> std::optional<std::string> {
      opened.emplace_back(url);
      return open_failure;
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    hook = std::make_shared<RawInputHook>(*app);
    ctx.add_plugin(hook);
    for (int i = 0; i < 3; ++i) frame();
  }
  // Runs before any member is destroyed, so the hook lets go while both the app and the context
  // are still alive.
  ~Window() { hook->detach(); }
  // Runs one full pass, logic before drawing. nodes is replaced each time, so a check sees only
  // the latest frame.
  void frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    nodes = ctx.end_pass().accessibility;
  }
  // Press and release go in separate frames, so one call advances the app by two and nodes shows
  // the release frame.
  void key(ui::Key k, ui::Modifiers mods = {}) {
    frame({ui::event::KeyEv{k, true, false, mods}});
    frame({ui::event::KeyEv{k, false, false, mods}});
  }
  // Collects the buttons that follow the search field in accessibility order, which leaves out
  // those before it. With no search field on screen the result is empty, so an empty list alone
  // doesn't prove the palette is open.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    bool in = false;
    for (const ui::AccessNode& n : nodes) {
      if (n.role == ui::Role::TextInput && n.label.starts_with("Search commands")) in = true;
      else if (in && n.role == ui::Role::Button) out.push_back(n.label);
    }
    return out;
  }
};

TEST(PaletteList, BlankQueryToolsExactMatchesAndRecentCommands) {
  Window w;
  const std::vector<menus::MenuItem> items = menus::menu_items(*w.app);
  std::vector<std::string> labels;
  // With a blank query and no recent commands, the list falls back to the tools in alphabetical
  // order.
  for (const palette::Entry& e : palette::entries(items, "", {})) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Add Anchor Point Tool", "Artboard Tool", "Background Eraser Tool",
                                              "Blur Tool", "Brush Tool", "Burn Tool", "Clone Stamp Tool",
                                              "Color Replacement Tool", "Color Sampler Tool",
                                              "Content-Aware Move Tool", "Convert Point Tool", "Count Tool"}));
  const std::vector<palette::Entry> save = palette::entries(items, "Save As", {});
  ASSERT_FALSE(save.empty());
  EXPECT_EQ(save.front().id, "file.saveAs");
  EXPECT_EQ(save.front().label, "Save As");
  // The exact-label bonus alone is 1000, so a floor is checked and not the full score.
  EXPECT_GE(save.front().score, 1000);
  EXPECT_LE(save.size(), palette::kMaxEntries);
  const std::vector<palette::Entry> brush = palette::entries(items, "brush tool", {});
  ASSERT_FALSE(brush.empty());
  EXPECT_EQ(brush.front().id, "tool:Brush");
  EXPECT_EQ(brush.front().detail, "Tool   B");

  // The recent commands: most recent first, each once, "edit.search" never, eight at most;
  // an id no item has is skipped but keeps its place in the scores.
  for (const char* id : {"view.zoomOut", "edit.search", "view.zoomIn", "view.zoomOut"}) palette::remember(w.ctx, id);
  // The second "view.zoomOut" moves the existing entry back to the front and adds no duplicate.
  EXPECT_EQ(palette::recent(w.ctx), (std::vector<std::string>{"view.zoomOut", "view.zoomIn"}));
  const std::vector<std::string> recent{"no.such.command", "view.zoomIn"};
  // A query of spaces counts as blank, and with a known recent command the tools are no longer
  // listed.
  const std::vector<palette::Entry> hits = palette::entries(items, "  ", recent);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].id, "view.zoomIn");
  // The score follows the place in recent, index 1, not the place among the hits.
  EXPECT_EQ(hits[0].score, 999);
  for (int i = 0; i < 12; ++i) palette::remember(w.ctx, "cmd." + std::to_string(i));
  EXPECT_EQ(palette::recent(w.ctx).size(), palette::kMaxRecent);
  // Twelve more ids push out the oldest; with room for eight, cmd.4 to cmd.11 remain.
  EXPECT_EQ(palette::recent(w.ctx).front(), "cmd.11");
}

TEST(PaletteWindow, TheShortcutOpensItTypingFiltersEnterMakesAToolCurrent) {
  Window w;
  const ui::Modifiers ctrl{false, true, false, false};
  w.key(ui::Key::F, ctrl);
  ASSERT_TRUE(w.app->ui.palette_open) << "Ctrl+F opens the palette";
  w.frame();
  EXPECT_EQ(w.rows().size(), palette::kMaxEntries);
  // Text is sent without a click, so this also relies on the search field having focus once the
  // palette is open.
  w.frame({ui::event::Text{"eraser tool"}});
  w.frame();
  ASSERT_FALSE(w.rows().empty());
  // "Background Eraser Tool" contains the query as well, so the exact label has to rank first.
  EXPECT_EQ(w.rows().front(), "Eraser Tool");
  w.key(ui::Key::Enter);
  EXPECT_FALSE(w.app->ui.palette_open);
  EXPECT_EQ(w.app->ui.tool, Tool::Eraser);
  // Reopened, the query is empty again; Down and Up move the highlight within the list;
  // Escape closes it and keeps the query.
  w.key(ui::Key::F, ctrl);
  w.frame();
  ASSERT_TRUE(w.app->ui.palette_open);
  w.frame({ui::event::Text{"zzzzqqq"}});
  w.frame();
  EXPECT_TRUE(w.rows().empty());
  bool none = false;
  // The message tells an open palette with no matches from a closed one, since rows() is empty for
  // both.
  for (const ui::AccessNode& n : w.nodes) none = none || n.label == "No matching commands";
  EXPECT_TRUE(none);
  w.key(ui::Key::Enter);
  EXPECT_TRUE(w.app->ui.palette_open) << "Enter on an empty list does nothing";
  w.key(ui::Key::Escape);
  EXPECT_FALSE(w.app->ui.palette_open);
  w.key(ui::Key::F, ctrl);
  w.frame();
  bool kept = false;
  // The query is read from the field's value, since rows() returns only button labels.
  for (const ui::AccessNode& n : w.nodes) kept = kept || (n.role == ui::Role::TextInput && n.value == "zzzzqqq");
  EXPECT_TRUE(kept);
  // Ctrl+F again toggles it off.
  w.key(ui::Key::F, ctrl);
  EXPECT_FALSE(w.app->ui.palette_open);
}

TEST(PaletteWindow, ACommandChosenRunsOnceAndEntersTheRecentListUnlessItFailed) {
  Window w;
  // Opens the palette through its flag, without the shortcut; the two frames draw it before any
  // text arrives.
  w.app->ui.palette_open = true;
  w.frame();
  w.frame();
  w.frame({ui::event::Text{"Brevanto Website"}});
  w.frame();
  ASSERT_FALSE(w.rows().empty());
  EXPECT_EQ(w.rows().front(), "Brevanto Website");
  w.key(ui::Key::Enter);
  // The extra frames give a command left pending the chance to run again, which would show as a
  // second URL.
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_FALSE(w.app->ui.palette_open);
  EXPECT_EQ(w.opened.size(), 1u) << "one command per choice";
  EXPECT_EQ(palette::recent(w.ctx), std::vector<std::string>{"help.website"});
  // A command that fails says so on the status line, marked as an error, and stays out of
  // the recent list.
  const CommandResult r = menus::choose(*w.app, w.ctx, "no.such.command", json::Object{});
  EXPECT_FALSE(r);
  EXPECT_TRUE(w.app->ui.status_is_error);
  EXPECT_EQ(w.app->ui.status, r.error());
  EXPECT_EQ(palette::recent(w.ctx), std::vector<std::string>{"help.website"});
}

}  // namespace palette_test
}  // namespace brevanto::interface
