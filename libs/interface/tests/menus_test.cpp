// The menu model: the menu tables counted against their design, shortcut text (parse, the
// two display forms, key matching, default and effective shortcuts), the enabled, checked
// and live answers for a table of application states, the merged menu item list with its
// run-time entries, its automation form read back by Python, and the Help links.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/pref_cmds/custom_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/shortcut.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/tests/test_catalogs.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/plugin_ui.hpp"
#include "interface/window/shortcuts/dispatch.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"
#include "ui/sdl/sdl_input.hpp"

namespace brevanto::interface {
namespace menus_test {

using menus::MenuItem;
using shortcuts::Key;
using shortcuts::ParsedShortcut;
using shortcuts::PressModifiers;

// The latch a held job waits at. A latch counts down once and can't be reset, so each test that
// holds a job assigns a fresh one before it starts the job. Shared ownership lets a job keep the
// latch it started with, even after a later test has replaced this pointer.
std::shared_ptr<std::latch> g_gate;

// Starts a background job that stays running for as long as the test wants. The gate is copied
// before the work begins, so the work function never reads the global from another thread. Once
// the gate opens, the work returns 1 and the last function turns that number into the command's
// result.
brevanto::CommandResult held_job(Session& s, const json::Value&) {
  auto gate = g_gate;
  return jobs::run(
      s, "Held", true,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        // With no gate set the job ends at once. With one set, the work blocks until some test
        // calls count_down, so whoever starts the job must also open the gate before waiting for
        // it.
        if (gate) gate->wait();
        return 1;
      },
      [](Session&, int v) -> brevanto::CommandResult { return json::Value(v); });
}
// A job on the document, held at the gate, whose end selects the whole canvas.
brevanto::CommandResult selecting_job(Session& s, const json::Value&) {
  // The selection is made in the last function, which is given the session, and not in the work
  // function. The document therefore stays unselected until the job's result is applied, and that
  // is the moment the shortcut test depends on.
  auto gate = g_gate;
  return jobs::run(
      s, "Selecting", true,
      [gate](JobCtx&) -> std::expected<int, EngineError> {
        if (gate) gate->wait();
        return 1;
      },
      [](Session& session, int) -> brevanto::CommandResult { return session.execute("select.all", json::Object{}); });
}
// Answers with its own parameters, for commands that need only a place in the registry and whose
// effect no test here looks at.
brevanto::CommandResult echo(Session&, const json::Value& p) { return p; }
// An enable test answers with the reason a command is unavailable, so an empty answer means it is
// available. The merge test relies on this when it expects the "Mode Tail" item to be enabled.
std::optional<std::string> always(const Session&) { return std::nullopt; }

// The menu paths have static storage, so they stay valid for as long as the registered specs can
// refer to them. The text has to match the tables' spelling exactly: the sub-menu is "Other" with
// the ellipsis character, not three dots.
constexpr std::array<std::string_view, 2> kPlugIns{"Filter", "Plug-ins"};
constexpr std::array<std::string_view, 2> kFilterOther{"Filter", "Other\u2026"};
constexpr std::array<std::string_view, 2> kImageMode{"Image", "Mode"};
// The commands the tests below need in the registry. The two job commands and "plugin.run" have an
// empty path and are reached by id. The other three have a path, so they exercise the merge of
// registry commands into the menus.
std::vector<CommandSpec> specs() {
  return {{"test.menus.job", "Held job", {}, "{}", always, held_job, std::nullopt, true},
          {"test.menus.selectingJob", "Selecting job", {}, "{}", always, selecting_job, std::nullopt, true},
          // The plug-in host's install command, as it registers it.
          {"plugin.install", "Install Plug-in\u2026", kPlugIns, "{}", always, echo, std::nullopt, true},
          {"plugin.run", "Run Plug-in", {}, "{}", always, echo, std::nullopt, true, nullptr,
           kFollowsChannelTarget},
          // Registry commands with a menu place: one the table already shows under its
          // label with an ellipsis, one for an existing sub-menu.
          {"test.menus.offset", "Offset", kFilterOther, "{}", always, echo, std::nullopt, true},
          {"test.menus.modeTail", "Mode Tail", kImageMode, "{}", always, echo, "Cmd+Alt+Shift+F11", true}};
}
// A namespace-scope object whose construction hands the specs to the registry before main runs.
// Without it find("test.menus.job") would give null, and the merge tests would have no rows to
// look for.
const commands::CommandFamily kFamily(953, specs);

// Taking a json::Object by name fixes the type of the braces at the call, so nested objects can be
// written inline without naming the type at each level. arr does the same for arrays.
json::Value obj(json::Object o) { return json::Value(std::move(o)); }
json::Value arr(json::Array a) { return json::Value(std::move(a)); }

// Builds an application with the basic chrome installed in its seams. Session, services and seams
// are all moved in, so a test that wants its own services has to fill them before this call.
std::unique_ptr<BrevantoApp> make_app(Services services = {}) {
  Seams seams;
  install_basic_chrome(seams);
  auto app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
  // Commands that are jobs must return while their work is still going on. The tests read a job id
  // from the answer and open the gate afterwards; if the work ran on the calling thread, it would
  // wait for a gate that this same thread has yet to open.
  app->background_jobs = true;
  return app;
}

// Adds an 8 by 6 document, which becomes the active one. ASSERT_TRUE needs a function returning
// void, and a failure leaves just this helper: the calling test carries on.
void add_document(BrevantoApp& app, std::string name, SampleType depth = SampleType::U8) {
  ASSERT_TRUE(app.session->execute("file.new", obj({{"width", 8}, {"height", 6}, {"name", name}})));
  (void)depth;
}

// Writes a path for failure messages: {"Filter", "Blur"} becomes "Filter > Blur", and an empty
// path an empty string.
std::string joined(const std::vector<std::string>& path) {
  std::string out;
  for (const std::string& s : path) out += (out.empty() ? "" : " > ") + s;
  return out;
}

// Collects the items of one top menu, its sub-menus included, in list order. Items without a path
// are passed over before front() is read. The pointers lead into the caller's vector, so that
// vector must outlive the result and must not change meanwhile.
std::vector<const MenuItem*> in_menu(const std::vector<MenuItem>& items, std::string_view top) {
  std::vector<const MenuItem*> out;
  for (const MenuItem& i : items)
    if (!i.path.empty() && i.path.front() == top) out.push_back(&i);
  return out;
}

// Finds the first item with the id, or null. The pointer leads into the list, so a call on a
// temporary list, such as item(menus::menu_items(*app), id)->label, is good just within that one
// expression. Tests that use the pointer later keep the list in a variable.
const MenuItem* item(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& i : items)
    if (i.id == id) return &i;
  return nullptr;
}

// Gives the list's size when the id is absent, so a caller has to know the id is there, or compare
// with size(), before it uses the answer as an index. For "---" it finds the first separator of
// the whole list.
std::size_t index_of(const std::vector<MenuItem>& items, std::string_view id) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return i;
  return items.size();
}

// ---- The tables -----------------------------------------------------------------------

TEST(MenuTables, CountsMatchTheMenuDesign) {
  // The two sizes come first because the later expectations build on them: the row counts per top
  // menu add up to 771 (70 + 92 + 77 + 205 + 55 + 32 + 80 + 90 + 70) and the separators to 138.
  // Adding a table row means changing the total, its top menu's pair and, in a sub-menu, that
  // sub-menu's count.
  ASSERT_EQ(menus::MENU_TABLE.size(), 771u);
  ASSERT_EQ(menus::UI_ITEMS.size(), 73u);
  std::size_t separators = 0, shortcuts = 0;
  std::map<std::string, std::pair<int, int>> per_top;  // rows, separators
  // Kept apart from the map because a std::map sorts its keys by text, which would lose the order
  // in which the top menus first appear.
  std::vector<std::string> top_order;
  std::map<std::string, int> per_sub;
  for (const menus::MenuRow& row : menus::MENU_TABLE) {
    // A separator carries "---" as both id and label; a row with one but not the other fails here.
    // The bool is then added to the count as 0 or 1.
    const bool sep = row.id == "---";
    EXPECT_EQ(sep, row.label == "---") << row.id;
    separators += sep;
    shortcuts += row.shortcut.has_value();
    // These two must hold before front() is read and before the path is taken to be a top menu
    // with at most two levels below it.
    ASSERT_FALSE(row.path.empty());
    ASSERT_LE(row.path.size(), 3u);
    const std::string top(row.path.front());
    // The question has to come before the next line: per_top[top] creates the key, and after that
    // each menu would look as if it had been seen already.
    if (!per_top.contains(top)) top_order.push_back(top);
    per_top[top].first += 1;
    per_top[top].second += sep;
    if (row.path.size() > 1) {
      // A row counts under its full path and under no shorter one. The 11 rows of "Layer > Smart
      // Objects > Stack Mode" are therefore not among the 23 of "Layer > Smart Objects".
      // Separators inside a sub-menu do count.
      std::string sub;
      for (std::string_view s : row.path) sub += (sub.empty() ? "" : " > ") + std::string(s);
      per_sub[sub] += 1;
    }
  }
  EXPECT_EQ(separators, 138u);
  EXPECT_EQ(shortcuts, 86u);
  const std::vector<std::string> want_order{"File", "Edit",   "Image", "Layer", "Type",
                                            "Select", "Filter", "View", "Window"};
  EXPECT_EQ(top_order, want_order);
  const std::map<std::string, std::pair<int, int>> want_top{
      {"File", {70, 18}},  {"Edit", {92, 17}},   {"Image", {77, 16}},
      {"Layer", {205, 42}}, {"Type", {55, 10}},  {"Select", {32, 7}},
      {"Filter", {80, 4}},  {"View", {90, 16}},  {"Window", {70, 8}}};
  EXPECT_EQ(per_top, want_top);
  // Rows directly in a top menu are absent here, so these numbers don't add up to the table's
  // size. The comparison works both ways: a new sub-menu fails it just as a lost one does.
  const std::map<std::string, int> want_sub{
      {"File > Export", 15}, {"File > Generate", 1}, {"File > Automate", 11}, {"File > Scripts", 12},
      {"File > Import", 4}, {"Edit > Paste Special", 3}, {"Edit > Transform", 20}, {"Edit > Purge", 6},
      {"Edit > Presets", 4}, {"Edit > Preferences", 18}, {"Image > Mode", 14}, {"Image > Adjustments", 25},
      {"Image > Image Rotation", 7}, {"Image > Variables", 2}, {"Image > Analysis", 9}, {"Layer > New", 13},
      {"Layer > Delete", 2}, {"Layer > Layer Style", 20}, {"Layer > Smart Filter", 7},
      {"Layer > New Fill Layer", 3}, {"Layer > New Adjustment Layer", 17}, {"Layer > Layer Mask", 12},
      {"Layer > Vector Mask", 8}, {"Layer > Smart Objects", 23}, {"Layer > Smart Objects > Stack Mode", 11},
      {"Layer > Video Layers", 17}, {"Layer > Rasterize", 10}, {"Layer > Arrange", 6},
      {"Layer > Combine Shapes", 6}, {"Layer > Align", 7}, {"Layer > Distribute", 10}, {"Layer > Matting", 4},
      {"Type > Panels", 5}, {"Type > Anti-Alias", 8}, {"Type > Orientation", 2}, {"Type > OpenType", 10},
      {"Type > Font Preview Size", 5}, {"Type > Language Options", 5}, {"Select > Modify", 5},
      {"Filter > Blur", 11}, {"Filter > Blur Gallery", 5}, {"Filter > Distort", 9}, {"Filter > Noise", 5},
      {"Filter > Pixelate", 7}, {"Filter > Render", 10}, {"Filter > Sharpen", 5}, {"Filter > Stylize", 9},
      {"Filter > Video", 2}, {"Filter > Other\u2026", 6}, {"View > Proof Setup", 15},
      {"View > Pixel Aspect Ratio", 10}, {"View > Screen Mode", 3}, {"View > Show", 18}, {"View > Snap To", 7},
      {"Window > Arrange", 23}, {"Window > Workspace", 13}};
  EXPECT_EQ(per_sub, want_sub);
}

TEST(MenuTables, IdsAreUniqueButForSeparatorsAndTheOneSharedCommand) {
  // Counts how often each id occurs. Separators are left out since they share one id. The views
  // refer to the static table's text.
  std::map<std::string_view, int> seen;
  for (const menus::MenuRow& row : menus::MENU_TABLE)
    if (row.id != "---") seen[row.id] += 1;
  for (const auto& [id, n] : seen)
    EXPECT_EQ(n, id == "edit.keyboardShortcuts" ? 2 : 1) << id;
  // 771 rows less 138 separators less the second row of "edit.keyboardShortcuts" leaves 632
  // distinct ids.
  EXPECT_EQ(seen.size(), 771u - 138u - 1u);
  std::set<std::string_view> ui;
  // insert reports false in its second member when the id was there already, so a repeated id is
  // named in the failure.
  for (const menus::UiItemRow& row : menus::UI_ITEMS) EXPECT_TRUE(ui.insert(row.id).second) << row.id;
  // The interface rows the merge drops: an id the table holds (rows 11-30, 34-37, 67) or
  // the path and label of a table row (40-47, 50).
  for (std::size_t i = 0; i < menus::UI_ITEMS.size(); ++i) {
    // Row numbers count from 1, as in the comment above, while the index counts from 0.
    const std::size_t n = i + 1;
    const menus::UiItemRow& row = menus::UI_ITEMS[i];
    const bool by_id = seen.contains(row.id);
    bool by_place = false;
    for (const menus::MenuRow& m : menus::MENU_TABLE)
      by_place |= std::ranges::equal(m.path, row.path) && m.label == row.label;
    // The ranges give 20 + 4 + 1 = 25 rows whose id the menu table holds. Moving or inserting an
    // interface row shifts the numbers, so the ranges here and the row numbers in the merge test
    // have to move with it.
    EXPECT_EQ(by_id, (n >= 11 && n <= 30) || (n >= 34 && n <= 37) || n == 67) << row.id;
    // Place is compared just for rows that didn't already match by id, because a row may match in
    // both ways and the listed numbers name the first reason. These are 8 + 1 = 9 rows.
    if (!by_id) {
      EXPECT_EQ(by_place, (n >= 40 && n <= 47) || n == 50) << row.id;
    }
  }
}

TEST(MenuTables, EveryShortcutParsesAndIsInTheEnginesCanonicalForm) {
  std::vector<std::string_view> texts;
  for (const menus::MenuRow& row : menus::MENU_TABLE)
    if (row.shortcut) texts.push_back(*row.shortcut);
  for (const menus::UiItemRow& row : menus::UI_ITEMS)
    if (row.shortcut) texts.push_back(*row.shortcut);
  // 86 shortcuts from the menu table and 28 from the interface rows, so the loop below can't pass
  // by running over an empty list.
  ASSERT_EQ(texts.size(), 86u + 28u);
  for (std::string_view text : texts) {
    const std::optional<ParsedShortcut> parsed = shortcuts::parse(text);
    ASSERT_TRUE(parsed) << text;
    const std::optional<std::string> canonical = prefs::normalize_shortcut(text);
    ASSERT_TRUE(canonical) << text;
    // Tables and engine have to agree on the spelling, because stored user shortcuts take the
    // engine's form and are compared with defaults as text.
    EXPECT_EQ(*canonical, text) << "the table writes the canonical form";
    EXPECT_EQ(prefs::normalize_shortcut(*canonical), canonical);
    EXPECT_EQ(shortcuts::parse(*canonical), parsed) << text;
    // The glyph form of a glyph form changes nothing more.
    EXPECT_EQ(shortcuts::pretty(shortcuts::pretty(text)), shortcuts::pretty(text)) << text;
    // Feeding the platform form back in isn't expected to give the same text. "Cmd+S" shows as
    // "Ctrl+S", and Ctrl in the portable form means another key, which shows as Super. So the
    // check asks merely that something is shown.
    EXPECT_EQ(shortcuts::platform_text(shortcuts::platform_text(text)).empty(), false);
  }
}

// Every key under every set of modifiers, written in another order than the tables use:
// the engine's canonical form (the form the customisation commands store) parses to the same
// shortcut, is its own canonical form, and shows the same in both display forms.
TEST(MenuTables, TheEnginesCanonicalFormOfEveryShortcutParsesToTheSameShortcut) {
  // The four bits of the set choose from this array in order. Set 9 is binary 1001, which picks
  // Shift and Cmd and gives "Shift+Cmd+S" for the key S, where the tables write "Cmd+Shift+S". The
  // loop over keys needs the Key values to run from 0 to kKeyCount - 1 without gaps.
  constexpr std::array<std::string_view, 4> kMods{"Shift", "Ctrl", "Alt", "Cmd"};
  for (std::size_t k = 0; k < shortcuts::kKeyCount; ++k) {
    const std::string_view name = shortcuts::key_name(static_cast<shortcuts::Key>(k));
    for (unsigned set = 0; set < 16; ++set) {
      std::string text;
      for (std::size_t m = 0; m < kMods.size(); ++m)
        if (set & (1u << m)) text += std::string(kMods[m]) + "+";
      text += name;
      // Parsing drops the order in which the modifiers were written, so comparing parsed values is
      // what shows that two spellings mean one shortcut.
      const std::optional<ParsedShortcut> parsed = shortcuts::parse(text);
      ASSERT_TRUE(parsed) << text;
      const std::optional<std::string> canonical = prefs::normalize_shortcut(text);
      ASSERT_TRUE(canonical) << text;
      EXPECT_EQ(shortcuts::parse(*canonical), parsed) << text << " as " << *canonical;
      EXPECT_EQ(prefs::normalize_shortcut(*canonical), canonical) << text;
      EXPECT_EQ(shortcuts::platform_text(*canonical), shortcuts::platform_text(text)) << text;
      // The glyph form has to be a fixed point: text that is already in glyphs must come through a
      // second call unchanged.
      const std::string glyphs = shortcuts::pretty(*canonical);
      EXPECT_EQ(shortcuts::pretty(glyphs), glyphs) << text;
    }
  }
}

// Shortcut texts come from the preferences file as the user wrote them: mutated table
// texts (bytes inserted, dropped, replaced, case flipped, halves swapped) never crash the
// parser or the two display forms, and whatever parses means the same in the engine's
// canonical form, which shows the same on this platform.
TEST(ShortcutText, MutatedTextsParseConsistentlyWithTheCanonicalForm) {
  std::vector<std::string> seeds;
  for (const menus::MenuRow& row : menus::MENU_TABLE)
    if (row.shortcut) seeds.emplace_back(*row.shortcut);
  // Adds spellings at the edges of the grammar, above all the plus sign, which is both the
  // separator and a key's name: "+", "++" and "Cmd++" all name that key.
  seeds.insert(seeds.end(), {"+", "++", "Cmd++", "Ctrl+Shift+Tab", "Alt+Space", "Shift+Backspace"});
  // Bytes for inserting and replacing. The plus sign stands here three times so that it is drawn
  // more often, which breaks or makes separators. The bytes at the end are outside ASCII, so a
  // mutated text need not be valid UTF-8.
  constexpr std::string_view kBytes = "+++CmdAltShiftCtrl=-;'[]`,./\\ aZ09F\xe2\x8c\x98\xff";
  // A fixed seed with plain remainders gives the same texts on each run and with each standard
  // library, so a failing text can be found again.
  std::mt19937 rng(62);
  const std::size_t rounds = testing::scaled(40000, 2000);
  std::size_t parsed = 0;
  for (std::size_t n = 0; n < rounds; ++n) {
    std::string text = seeds[rng() % seeds.size()];
    for (unsigned edits = 1 + rng() % 3; edits > 0; --edits) {
      // The position may equal the length, which insert and substr accept. The cases that touch an
      // existing byte therefore test at < text.size() first. An empty text gives position 0.
      const std::size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
      switch (rng() % 5) {
        case 0:
          text.insert(at, 1, kBytes[rng() % kBytes.size()]);
          break;
        case 1:
          if (at < text.size()) text.erase(at, 1);
          break;
        case 2:
          if (at < text.size()) text[at] = kBytes[rng() % kBytes.size()];
          break;
        case 3:
          // isalpha needs a value in the range of unsigned char, and the bytes outside ASCII can
          // be negative in a plain char, hence the cast. Flipping bit 0x20 switches the case of an
          // ASCII letter, so "Cmd" can become "cmd", which the parser refuses.
          if (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at])))
            text[at] = static_cast<char>(text[at] ^ 0x20);
          break;
        default:
          // Swaps the two halves around the position: "Cmd+S" cut at 3 becomes "+SCmd". Cut at 0
          // or at the end, the text stays as it was.
          text = text.substr(at) + text.substr(0, at);
      }
    }
    (void)shortcuts::pretty(text);
    // Both display forms run before the text is known to parse, because they have to cope with
    // whatever the preferences hold. The result is kept for the comparison with the canonical form
    // further down.
    const std::string shown = shortcuts::platform_text(text);
    const std::optional<ParsedShortcut> p = shortcuts::parse(text);
    if (!p) continue;
    ++parsed;
    // Text never yields the mac_cmd flag. The one binding in these tests that has it sets it by
    // hand.
    EXPECT_FALSE(p->mac_cmd) << text;
    const std::optional<std::string> canonical = prefs::normalize_shortcut(text);
    if (!canonical) continue;  // "Cmd+" names the plus key here; the engine wants "Cmd++"
    EXPECT_EQ(shortcuts::parse(*canonical), p) << text << " as " << *canonical;
    EXPECT_EQ(shortcuts::platform_text(*canonical), shown) << text << " as " << *canonical;
  }
  // Keeps the test from passing on nothing: with 2000 rounds, more than 100 mutated texts must
  // still parse. The bound is a share of the rounds because their number is scaled.
  EXPECT_GT(parsed, rounds / 20) << "the mutations should leave many texts valid";
}

// ---- Shortcut text -------------------------------------------------------------------

ParsedShortcut sc(Key k, bool command = false, bool alt = false, bool shift = false, bool ctrl = false) {
  // The arguments come in the order command, alt, shift, ctrl, which isn't the order of the
  // fields. So sc(Key::Tab, false, false, true, true) is Ctrl+Shift+Tab. mac_cmd stays false, as
  // in anything parsed from text.
  return ParsedShortcut{.alt = alt, .ctrl = ctrl, .shift = shift, .mac_cmd = false, .command = command, .key = k};
}

TEST(ShortcutText, ParseAcceptsThePortableFormAndRefusesTheRest) {
  // One value for three spellings: the order of the modifiers must not matter.
  const ParsedShortcut cas = sc(Key::O, true, true, true);
  struct Case {
    std::string_view text;
    std::optional<ParsedShortcut> want;
  };
  // An empty "want" means the parser refuses the text. Modifiers are matched by exact spelling and
  // may occur once, so "cmd+O", "Cmd+Cmd+O" and "Cmd+Option+O" fail, and so does a modifier
  // without a key. A plus sign at the end with nothing behind it names the plus key, so "Cmd+" and
  // "Cmd++" mean the same, while "Cmd++O" is refused.
  const Case cases[] = {
      {"Cmd+Alt+Shift+O", cas},
      {"Shift+Alt+Cmd+O", cas},
      {"Alt+Cmd+Shift+O", cas},
      {"cmd+O", std::nullopt},
      {"Cmd+Cmd+O", std::nullopt},
      {"Cmd++O", std::nullopt},
      {"Cmd+Option+O", std::nullopt},
      {"Cmd+Hyper", std::nullopt},
      {"Cmd", std::nullopt},
      {"", std::nullopt},
      {"+", sc(Key::Plus)},
      {"++", sc(Key::Plus)},
      {"Cmd+", sc(Key::Plus, true)},
      {"Cmd++", sc(Key::Plus, true)},
      {"+A", sc(Key::A)},
      {"Cmd+=", sc(Key::Equals, true)},
      {"Cmd+-", sc(Key::Minus, true)},
      {"Cmd+;", sc(Key::Semicolon, true)},
      {"Cmd+'", sc(Key::Quote, true)},
      {"Cmd+Shift+[", sc(Key::OpenBracket, true, false, true)},
      {"Cmd+]", sc(Key::CloseBracket, true)},
      {"Q", sc(Key::Q)},
      {"F12", sc(Key::F12)},
      {"F35", sc(Key::F35)},
      {"F36", std::nullopt},
      {"Space", sc(Key::Space)},
      {"Ctrl+Shift+Tab", sc(Key::Tab, false, false, true, true)},
      {"Alt+F9", sc(Key::F9, false, true)},
      {"Shift+Backspace", sc(Key::Backspace, false, false, true)},
      {"Cmd+0", sc(Key::Num0, true)},
      {"IntlBackslash", sc(Key::IntlBackslash)},
      {"q", std::nullopt},
      // The engine's canonical spelling of longer key names.
      {"Cmd+Pageup", sc(Key::PageUp, true)},
      {"Alt+Openbracket", sc(Key::OpenBracket, false, true)},
      {"Intlbackslash", sc(Key::IntlBackslash)},
      {"Cmd+Nosuchkey", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shortcuts::parse(c.text), c.want) << c.text;
  for (std::size_t i = 0; i < shortcuts::kKeyCount; ++i) {
    // Goes over the whole enum, so a new key whose name the parser doesn't know fails here, even
    // if the table above never mentions it.
    const Key k = static_cast<Key>(i);
    EXPECT_EQ(shortcuts::parse(shortcuts::key_name(k)), sc(k)) << shortcuts::key_name(k);
  }
}

TEST(ShortcutText, GlyphAndPlatformForms) {
  struct Case {
    std::string_view text, glyphs, platform;
  };
  // The glyph form replaces Cmd, Alt and Shift, keeps "Ctrl" as a word and drops the separators,
  // so "Ctrl+Tab" reads "CtrlTab". The platform form turns Cmd into Ctrl and Ctrl into Super, with
  // Super last, and respells key names: "Cmd+Pageup" shows "Ctrl+PageUp", where the glyph form
  // leaves "Pageup" alone. Text that doesn't parse comes back as it went in.
  const Case cases[] = {
      {"Cmd+Shift+S", "\u2318\u21e7S", "Ctrl+Shift+S"},
      {"Cmd+Alt+Shift+O", "\u2318\u2325\u21e7O", "Ctrl+Alt+Shift+O"},
      {"Cmd+=", "\u2318=", "Ctrl+="},
      {"F12", "F12", "F12"},
      {"Shift+Backspace", "\u21e7Backspace", "Shift+Backspace"},
      {"Ctrl+Tab", "CtrlTab", "Super+Tab"},
      {"Ctrl+Shift+Tab", "Ctrl\u21e7Tab", "Shift+Super+Tab"},
      {"Enter", "\u21a9", "Enter"},
      {"Delete", "\u232b", "Delete"},
      {"Cmd++", "\u2318+", "Ctrl++"},
      {"+", "+", "+"},
      {"Alt+Space", "\u2325Space", "Alt+Space"},
      {"Cmd+Shift+'", "\u2318\u21e7'", "Ctrl+Shift+'"},
      {"Alt+F13", "\u2325F13", "Alt+F13"},
      {"Cmd+Alt+;", "\u2318\u2325;", "Ctrl+Alt+;"},
      {"Cmd+Pageup", "\u2318Pageup", "Ctrl+PageUp"},
      {"Shift+Questionmark", "\u21e7Questionmark", "Shift+Questionmark"},
      {"not a shortcut", "not a shortcut", "not a shortcut"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortcuts::pretty(c.text), c.glyphs) << c.text;
    EXPECT_EQ(shortcuts::platform_text(c.text), c.platform) << c.text;
  }
}

TEST(ShortcutText, KeyMatchesFollowsTheModifierAndSymbolRules) {
  // In a press, "command" is the portable Cmd of a binding and "ctrl" its separate Ctrl. On this
  // platform they are filled from the Ctrl and Super keys, as the toolkit test shows.
  const PressModifiers none{}, cmd{.command = true}, cmd_shift{.shift = true, .command = true},
      ctrl{.ctrl = true}, cmd_ctrl{.ctrl = true, .command = true}, shift{.shift = true},
      alt{.alt = true};
  struct Case {
    std::string_view binding;
    Key pressed;
    PressModifiers mods;
    bool want;
  };
  // Each row is a binding, the key as pressed, the held modifiers and the answer. A symbol counts
  // as its base key when the binding has Shift: ";" answers to Colon in "Cmd+Shift+;" but not in
  // "Cmd+;". Plus answers for "=" even without Shift in the binding. Backspace and Delete match
  // each other. A binding with Cmd or Ctrl tolerates the other one being held too, but a bare "S"
  // tolerates no modifier.
  const Case cases[] = {
      {"Cmd+=", Key::Equals, cmd, true},
      {"Cmd+=", Key::Plus, cmd, true},
      {"Cmd+=", Key::Plus, cmd_shift, true},  // "+" needs Shift on common layouts
      {"Cmd+Shift+;", Key::Colon, cmd_shift, true},
      {"Cmd+Shift+;", Key::Semicolon, cmd_shift, true},
      {"Cmd+;", Key::Semicolon, cmd_shift, false},
      {"Cmd+;", Key::Colon, cmd_shift, false},
      {"Shift+\\", Key::Pipe, shift, true},
      {"Shift+/", Key::Questionmark, shift, true},
      {"Shift+[", Key::OpenCurlyBracket, shift, true},
      {"Shift+]", Key::CloseCurlyBracket, shift, true},
      {"Shift+1", Key::Exclamationmark, shift, true},
      {"Shift+=", Key::Plus, shift, true},
      {"/", Key::Questionmark, shift, false},
      {"Delete", Key::Backspace, none, true},
      {"Backspace", Key::Delete, none, true},
      {"Shift+Backspace", Key::Delete, shift, true},
      {"Cmd+S", Key::S, cmd_ctrl, true},
      {"Ctrl+S", Key::S, cmd_ctrl, true},
      {"Ctrl+S", Key::S, cmd, false},
      {"S", Key::S, cmd, false},
      {"S", Key::S, ctrl, false},
      {"S", Key::S, shift, false},
      {"Alt+F9", Key::F9, none, false},
      {"Alt+F9", Key::F9, alt, true},
      {"F9", Key::F9, alt, false},
      {"F5", Key::F5, none, true},
      {"F5", Key::F6, none, false},
      {"Cmd+0", Key::Num0, cmd, true},
  };
  for (const Case& c : cases) {
    // The binding is parsed first and asserted, so a misspelled row shows up as such and not as a
    // wrong answer from key_matches.
    const std::optional<ParsedShortcut> b = shortcuts::parse(c.binding);
    ASSERT_TRUE(b) << c.binding;
    EXPECT_EQ(shortcuts::key_matches(*b, c.pressed, c.mods), c.want) << c.binding << " / " << static_cast<int>(c.pressed);
  }
  // Presses as the toolkit reports them, from SDL's key codes: keypad plus is the "=" key
  // (Zoom In), keypad minus "-", keypad Enter Enter, keypad digits no digits; on the main
  // keyboard a shifted key stands for its symbol, so Ctrl+Shift+= is Ctrl and "+".
  const ui::Modifiers t_none{}, t_ctrl{.ctrl = true}, t_shift{.shift = true},
      t_ctrl_shift{.ctrl = true, .shift = true}, t_super{.super_ = true};
  struct Press {
    SDL_Keycode code;
    ui::Modifiers mods;
    std::string_view binding;
    bool want;
  };
  // One press may fit several bindings. The "=" key with Ctrl and Shift fits "Cmd+=", "Cmd++" and
  // "Cmd+Shift+=", but without Shift it doesn't fit "Cmd++". key_matches answers for one binding
  // at a time, so choosing among those that fit is left to its caller.
  const Press presses[] = {
      {SDLK_KP_PLUS, t_ctrl, "Cmd+=", true},           {SDLK_KP_PLUS, t_ctrl, "Cmd+-", false},
      {SDLK_KP_MINUS, t_ctrl, "Cmd+-", true},          {SDLK_KP_MINUS, t_ctrl, "Cmd+=", false},
      {SDLK_KP_ENTER, t_none, "Enter", true},          {SDLK_KP_ENTER, t_none, "Cmd+Enter", false},
      {SDLK_EQUALS, t_ctrl_shift, "Cmd+=", true},      {SDLK_EQUALS, t_ctrl_shift, "Cmd++", true},
      {SDLK_EQUALS, t_ctrl_shift, "Cmd+Shift+=", true}, {SDLK_EQUALS, t_ctrl, "Cmd++", false},
      {SDLK_SEMICOLON, t_ctrl_shift, "Cmd+Shift+;", true}, {SDLK_SEMICOLON, t_ctrl_shift, "Cmd+;", false},
      {SDLK_SLASH, t_shift, "Shift+/", true},          {SDLK_SLASH, t_shift, "/", false},
      {SDLK_1, t_shift, "Shift+1", true},              {SDLK_1, t_none, "Shift+1", false},
      {SDLK_LEFTBRACKET, t_ctrl_shift, "Cmd+Shift+[", true},
      {SDLK_F12, t_none, "F12", true},                 {SDLK_F12, t_super, "F12", false},
      {SDLK_F12, t_super, "Ctrl+F12", true},           {SDLK_F12, t_ctrl, "Ctrl+F12", false},
  };
  for (const Press& press : presses) {
    // Follows a press the way it arrives: SDL's key code to a toolkit key, then to a shortcut key.
    // The second step takes the modifiers as well, because Shift changes which key is meant: "="
    // held with Shift becomes Plus.
    const std::optional<ui::Key> key = ui::key_of_sdl(press.code);
    ASSERT_TRUE(key) << press.binding;
    const std::optional<ParsedShortcut> binding = shortcuts::parse(press.binding);
    ASSERT_TRUE(binding) << press.binding;
    EXPECT_EQ(shortcuts::key_matches(*binding, shortcuts::from_toolkit(*key, press.mods),
                                     shortcuts::from_toolkit(press.mods)),
              press.want)
        << press.binding << " / SDL key " << press.code;
  }
  // Keypad digits have no toolkit key at all, so a press of one can't set off "Cmd+0" or
  // "Shift+1".
  EXPECT_EQ(ui::key_of_sdl(SDLK_KP_1), std::nullopt);

  // A binding with the Command key as such needs it, with equal Control.
  ParsedShortcut mac = sc(Key::H, false);
  // Set by hand, since no text parses to this flag. A press must then hold mac_cmd itself:
  // "command" alone is not enough, and Control has to be the same on both sides, where an ordinary
  // Cmd binding would let an extra Control pass.
  mac.mac_cmd = true;
  EXPECT_TRUE(shortcuts::key_matches(mac, Key::H, {.mac_cmd = true, .command = true}));
  EXPECT_FALSE(shortcuts::key_matches(mac, Key::H, {.command = true}));
  EXPECT_FALSE(shortcuts::key_matches(mac, Key::H, {.ctrl = true, .mac_cmd = true}));
}

TEST(ShortcutText, TheToolkitsKeysAndModifiersMapOntoShortcutKeys) {
  // Samples from the mapping, among them a key whose name differs between the two enums: the
  // toolkit's ArrowLeft is Left here.
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::Equals), Key::Equals);
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::Semicolon), Key::Semicolon);
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::Num7), Key::Num7);
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::ArrowLeft), Key::Left);
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::F12), Key::F12);
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::Backslash), Key::Backslash);
  EXPECT_EQ(shortcuts::from_toolkit(ui::Key::Backtick), Key::Backtick);
  // Every toolkit key has a shortcut key of its own.
  std::set<Key> seen;
  // insert gives false for a value already in the set, so two toolkit keys that map to the same
  // shortcut key fail, with the index of the second in the message.
  for (std::size_t i = 0; i < ui::key_count; ++i)
    EXPECT_TRUE(seen.insert(shortcuts::from_toolkit(static_cast<ui::Key>(i))).second) << i;
  // Ctrl is the command modifier here, Super the Control key of the keyboards with a Command key.
  const std::optional<ParsedShortcut> save = shortcuts::parse("Cmd+S");
  EXPECT_TRUE(shortcuts::key_matches(*save, Key::S, shortcuts::from_toolkit(ui::Modifiers::ctrl_only())));
  const std::optional<ParsedShortcut> next = shortcuts::parse("Ctrl+Tab");
  EXPECT_TRUE(shortcuts::key_matches(*next, Key::Tab, shortcuts::from_toolkit(ui::Modifiers{.super_ = true})));
  // The counterpart to the line before: if plain Ctrl also counted as the portable Ctrl, then
  // Ctrl+Tab on the keyboard would switch documents, while the menus show that command as
  // "Super+Tab".
  EXPECT_FALSE(shortcuts::key_matches(*next, Key::Tab, shortcuts::from_toolkit(ui::Modifiers::ctrl_only())));
}

TEST(ShortcutText, DefaultShortcutsComeFromTheTablesRegistryAndHoldKeys) {
  // Takes ids from the different sources: menu rows, interface rows and the hold keys such as
  // "tools.temporary.hand". An unknown id and the separator id have no default.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"view.zoomIn", "Cmd+="},
      {"file.new", "Cmd+N"},
      {"file.revert", "F12"},
      {"edit.keyboardShortcuts", "Cmd+Alt+Shift+K"},
      {"window.toggle.layers", "F7"},
      {"window.nextDocument", "Ctrl+Tab"},
      {"tools.temporary.hand", "Space"},
      {"tools.temporary.zoomIn", "Cmd+Space"},
      {"tools.temporary.zoomOut", "Alt+Space"},
      {"no.such.command", std::nullopt},
      {"---", std::nullopt},
  };
  for (const auto& [id, want] : cases) EXPECT_EQ(shortcuts::default_shortcut(id), want) << id;
}

// The looked-up default of every id the tables and the hold keys name (and of a few they
// don't) equals a row-by-row search in the order the tables rank: the interface's own
// rows with a shortcut, the registry, the first menu row of the id, the hold keys.
TEST(ShortcutText, DefaultShortcutsEqualASearchOfTheTablesInOrder) {
  // A slow but plain form of the lookup, used as the measure for the real one. An interface row
  // counts just if it has a shortcut, so a row without one lets the search go on. For menu rows
  // the first one with the id decides, and the break then leads on to the hold keys.
  auto search = [](std::string_view id) -> std::optional<std::string> {
    for (const menus::UiItemRow& row : menus::UI_ITEMS)
      if (row.id == id && row.shortcut) return std::string(*row.shortcut);
    if (const CommandSpec* spec = find(id); spec != nullptr && spec->shortcut) return std::string(*spec->shortcut);
    for (const menus::MenuRow& row : menus::MENU_TABLE)
      if (row.id == id) {
        if (row.shortcut) return std::string(*row.shortcut);
        break;
      }
    for (const prefs::Bindable& hold : prefs::hold_keys())
      if (hold.id == id && hold.shortcut) return std::string(*hold.shortcut);
    return std::nullopt;
  };
  // Begins with ids that have no default, the empty one included, then gathers the ids of each
  // source. Repeats do no harm, since each is just compared again.
  std::vector<std::string_view> ids{"", "no.such.command", "---"};
  for (const menus::UiItemRow& row : menus::UI_ITEMS) ids.push_back(row.id);
  for (const menus::MenuRow& row : menus::MENU_TABLE) ids.push_back(row.id);
  for (const prefs::Bindable& hold : prefs::hold_keys()) ids.push_back(hold.id);
  for (const CommandSpec& spec : registry().specs) ids.push_back(spec.id);
  std::size_t with_shortcut = 0;
  for (std::string_view id : ids) {
    const std::optional<std::string> want = search(id);
    with_shortcut += want.has_value();
    EXPECT_EQ(shortcuts::default_shortcut(id), want) << id;
  }
  // Makes sure the comparison covered real shortcuts and not a long run of empty answers that
  // happen to agree.
  EXPECT_GT(with_shortcut, 100u);
}

TEST(ShortcutText, UserOverridesSetByTheCustomisationCommandWinInLabels) {
  auto app = make_app();
  // The last argument asks for the glyph form; without it the label shows this platform's form. A
  // tip puts the shortcut in brackets after two spaces, a command label puts it after five spaces
  // without brackets.
  EXPECT_EQ(shortcuts::tip_label(*app, "New\u2026", "file.new", true), "New\u2026  (\u2318N)");
  EXPECT_EQ(shortcuts::command_label(*app, "New\u2026", "file.new"), "New\u2026     Ctrl+N");
  const CommandResult set = app->run(
      "edit.keyboardShortcuts", obj({{"set", obj({{"file.new", "Cmd+Alt+Shift+N"}})}, {"removeConflicts", false}}));
  ASSERT_TRUE(set) << set.error();
  // The override now stands in place of the default "Cmd+N". It is read from the session's
  // preferences on the next call, and nothing has to be rebuilt in between.
  EXPECT_EQ(shortcuts::shortcut_label(*app, "file.new", true), "\u2318\u2325\u21e7N");
  EXPECT_EQ(shortcuts::tip_label(*app, "New\u2026", "file.new", true), "New\u2026  (\u2318\u2325\u21e7N)");
  EXPECT_EQ(shortcuts::tip_label(*app, "New\u2026", "file.new"), "New\u2026  (Ctrl+Alt+Shift+N)");
  // An empty text is an override too: it takes the shortcut away and doesn't bring the default
  // back. The label then has no shortcut part at all.
  ASSERT_TRUE(app->run("edit.keyboardShortcuts", obj({{"set", obj({{"file.new", ""}})}})));
  EXPECT_EQ(shortcuts::shortcut_label(*app, "file.new"), std::nullopt);
  EXPECT_EQ(shortcuts::tip_label(*app, "New\u2026", "file.new"), "New\u2026");
  // The default is given by the caller here, and it comes back because "file.open" has no
  // override.
  EXPECT_EQ(shortcuts::effective_shortcut(*app, "file.open", "Cmd+O"), "Cmd+O");
}

// ---- Item state ----------------------------------------------------------------------

// The application states the table below is read in.
enum class State { NoDocument, SelectionDocument, TextLayer, RunningJob, OpenModal };

// Builds an application in one of the states. For RunningJob it makes just the document and its
// selection: starting the job is left to the test, which also has to set the gate first. Until
// then this state equals SelectionDocument.
std::unique_ptr<BrevantoApp> app_in(State state) {
  Services services;
  // Drops what it is asked to write and reports no error, so a command that saves through the
  // service leaves nothing on the disk.
  services.write_file = [](const std::string&, std::string_view) -> std::optional<std::string> { return {}; };
  auto app = make_app(std::move(services));
  if (state == State::NoDocument) return app;
  EXPECT_TRUE(app->session->execute("file.new", obj({{"width", 8}, {"height", 6}})));
  if (state == State::SelectionDocument || state == State::RunningJob) {
    EXPECT_TRUE(app->session->execute("select.all", json::Value()));
  }
  if (state == State::TextLayer) {
    DocState* d = app->session->active_state();
    // The document behind the pointer is shared and const, so a change goes through a copy that
    // then replaces it. This edits the state directly and bypasses the commands.
    Document doc = *d->doc;
    Layer text = Layer::create("Title", LayerContent(TextLayer{}));
    // The id has to be taken before the next line moves the layer away. It is needed after that to
    // make the new layer the active one.
    const LayerId id = text.id;
    doc.layers.push_back(std::move(text));
    d->doc = std::make_shared<const Document>(std::move(doc));
    d->active_layer = id;
  }
  if (state == State::OpenModal)
    app->ui.open_dialog(DialogKind::Command, json::Object{{"__label", "A dialog"}});
  return app;
}

TEST(MenuItemState, LiveEnabledAndCheckedFollowTheRulesForEachState) {
  using S = State;
  struct Case {
    // "live" means that something handles the id, "enabled" that it can run in this state, and
    // "checked" is empty for a row that has no check mark, which differs from false, an unset
    // mark.
    S state;
    std::string_view id;
    bool live, enabled;
    std::optional<bool> checked;
  };
  // Being live doesn't depend on the state, since is_live takes the id alone: "file.save" is live
  // but not enabled without a document. A row with a mark keeps it when greyed, so
  // "image.mode.bits16" without a document is false and not empty. While the job runs,
  // "select.deselect" is off although there is a selection, but zooming stays on.
  const Case cases[] = {
      {S::NoDocument, "file.open", true, true, std::nullopt},
      {S::NoDocument, "file.save", true, false, std::nullopt},
      {S::NoDocument, "view.zoomIn", true, false, std::nullopt},
      {S::NoDocument, "help.website", true, true, std::nullopt},
      {S::NoDocument, "window.theme.breezeDark", true, true, false},
      {S::NoDocument, "window.theme.proMedium", true, true, true},  // the dark default
      {S::NoDocument, "window.theme.system", true, true, false},
      {S::NoDocument, "image.mode.bits16", true, false, false},
      {S::NoDocument, "image.mode.colorTable", true, false, std::nullopt},
      {S::NoDocument, "window.workspace.essentials", true, true, true},
      {S::NoDocument, "window.workspace.motion", true, true, false},
      {S::NoDocument, "window.workspace.resetWorkspace", true, true, std::nullopt},
      {S::NoDocument, "window.workspace.deleteWorkspace", true, false, std::nullopt},
      {S::NoDocument, "window.togglePanels", true, true, true},
      {S::NoDocument, "window.panel.swatches", true, true, true},
      {S::NoDocument, "window.panel.info", true, true, false},
      {S::NoDocument, "window.panel.timeline", true, true, false},
      {S::NoDocument, "view.proofSetup.monitorRgb", true, false, std::nullopt},
      {S::NoDocument, "type.editText", true, false, std::nullopt},
      {S::NoDocument, "edit.freeTransform", true, false, std::nullopt},
      {S::NoDocument, "no.such.command", false, false, std::nullopt},
      {S::NoDocument, "---", false, false, std::nullopt},
      {S::SelectionDocument, "file.save", true, true, std::nullopt},
      {S::SelectionDocument, "view.zoomIn", true, true, std::nullopt},
      {S::SelectionDocument, "window.nextDocument", true, true, std::nullopt},
      {S::SelectionDocument, "select.deselect", true, true, std::nullopt},
      {S::SelectionDocument, "image.mode.rgb", true, true, true},
      {S::SelectionDocument, "image.mode.cmyk", true, true, false},
      {S::SelectionDocument, "image.mode.bits8", true, true, true},
      {S::SelectionDocument, "image.mode.bits16", true, true, false},
      {S::SelectionDocument, "edit.freeTransform", true, true, std::nullopt},
      {S::SelectionDocument, "type.editText", true, false, std::nullopt},
      {S::SelectionDocument, "view.proofSetup.monitorRgb", true, true, std::nullopt},
      {S::SelectionDocument, "select.isolateLayers", true, true, false},
      {S::TextLayer, "type.editText", true, true, std::nullopt},
      {S::TextLayer, "edit.freeTransformCopy", true, true, std::nullopt},
      // The type commands' rows: Layer > New > New Type Layer needs a document, Layer >
      // Rasterize > Type a type layer.
      {S::NoDocument, "type.create", true, false, std::nullopt},
      {S::SelectionDocument, "type.create", true, true, std::nullopt},
      {S::TextLayer, "type.create", true, true, std::nullopt},
      {S::NoDocument, "layer.rasterize.type", true, false, std::nullopt},
      {S::SelectionDocument, "layer.rasterize.type", true, false, std::nullopt},
      {S::TextLayer, "layer.rasterize.type", true, true, std::nullopt},
      {S::TextLayer, "type.rasterize", true, true, std::nullopt},
      // Type > Anti-Alias, Orientation and OpenType need a selected type layer; Convert
      // to Point Text paragraph text.
      {S::NoDocument, "type.antiAlias.none", true, false, std::nullopt},
      {S::SelectionDocument, "type.antiAlias.smooth", true, false, std::nullopt},
      {S::TextLayer, "type.antiAlias.windowsLcd", true, true, std::nullopt},
      {S::TextLayer, "type.orientation.vertical", true, true, std::nullopt},
      {S::SelectionDocument, "type.openType.fractions", true, false, std::nullopt},
      {S::TextLayer, "type.openType.fractions", true, true, std::nullopt},
      {S::TextLayer, "type.rasterizeTypeLayer", true, true, std::nullopt},
      {S::TextLayer, "type.convertToPointText", true, false, std::nullopt},
      {S::SelectionDocument, "type.pasteLoremIpsum", true, true, std::nullopt},
      {S::RunningJob, "select.deselect", true, false, std::nullopt},
      {S::RunningJob, "view.zoomIn", true, true, std::nullopt},
      {S::RunningJob, "window.toggle.layers", true, true, true},
      {S::OpenModal, "view.zoomIn", true, true, std::nullopt},
  };
  std::map<S, std::unique_ptr<BrevantoApp>> apps;
  // Has to be set before the job command runs, because the job copies the pointer when it starts.
  // The apps are built once and shared by all rows, which works since the rows merely ask
  // questions of a const application.
  g_gate = std::make_shared<std::latch>(1);
  for (S s : {S::NoDocument, S::SelectionDocument, S::TextLayer, S::RunningJob, S::OpenModal})
    apps[s] = app_in(s);
  const CommandResult job = apps[S::RunningJob]->run("test.menus.job", json::Value());
  // A command that went to the background answers with an object holding the job's id. Without
  // that key the job would have ended already and the RunningJob rows would test nothing. The
  // message shows the answer or the error.
  ASSERT_TRUE(job && job->find("job")) << (job ? json::write_compact(*job) : job.error());
  for (const Case& c : cases) {
    const BrevantoApp& app = *apps[c.state];
    EXPECT_EQ(menus::is_live(c.id), c.live) << c.id;
    EXPECT_EQ(menus::is_enabled(app, c.id), c.enabled) << c.id << " in state " << static_cast<int>(c.state);
    EXPECT_EQ(menus::checked(app, c.id), c.checked) << c.id << " in state " << static_cast<int>(c.state);
  }
  // Over an open dialog only the zoom commands pass.
  EXPECT_TRUE(menus::modal_allows(*apps[S::OpenModal], "view.zoomIn"));
  EXPECT_TRUE(menus::modal_allows(*apps[S::OpenModal], "view.actualPixels"));
  EXPECT_FALSE(menus::modal_allows(*apps[S::OpenModal], "edit.undo"));
  // The same id as in the line before, without a dialog: the refusal comes from the dialog and not
  // from the command's own state.
  EXPECT_TRUE(menus::modal_allows(*apps[S::NoDocument], "edit.undo"));
  // The gate opens when all rows have been read, and before wait_job, which would otherwise wait
  // for a job that can't end. Waiting here also means the job is over before its application is
  // destroyed.
  g_gate->count_down();
  const std::uint64_t job_id = *job->find("job")->if_number()->as_u64();
  EXPECT_TRUE(apps[S::RunningJob]->session->wait_job(job_id));
}

// A gesture's command that a job on the active document would refuse waits for the job: one
// that ends within the bound has its result applied first, so the command then runs after
// it; one still running when the bound passes is left running (nothing waited for it) and
// the command is refused as before.
TEST(GestureWait, ACommandAJobWouldRefuseWaitsForTheJobUpToTheBound) {
  auto app = make_app();
  add_document(*app, "a");
  // The spec is what job_conflict judges. This command itself stands for the gesture's command,
  // since it is one the running job would refuse.
  const CommandSpec* spec = find("test.menus.job");
  ASSERT_NE(spec, nullptr);
  {
    g_gate = std::make_shared<std::latch>(1);
    const CommandResult job = app->run("test.menus.job", json::Value());
    ASSERT_TRUE(job && job->find("job")) << (job ? json::write_compact(*job) : job.error());
    // Checks the starting point: if there were no conflict now, its absence after the wait would
    // prove nothing.
    ASSERT_TRUE(app->session->job_conflict(*spec));
    // The job's work ends once the gate opens, a moment after the gesture began to wait.
    std::thread opener([gate = g_gate] {
      // Long enough for the main thread to be waiting inside before_gesture when the gate opens.
      // It has to stay below kGestureWait, or this half would run into the bound that the second
      // half is about.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      gate->count_down();
    });
    // Blocks this thread, so the gate has to be opened by another one. On return the job's result
    // has been applied, which the empty list of running jobs below shows.
    jobs_ui::before_gesture(*app, "test.menus.job");
    opener.join();
    EXPECT_FALSE(app->session->job_conflict(*spec)) << "the gesture did not wait for the job";
    EXPECT_TRUE(app->session->jobs->running.empty());
  }
  {
    g_gate = std::make_shared<std::latch>(1);
    const CommandResult job = app->run("test.menus.job", json::Value());
    ASSERT_TRUE(job && job->find("job"));
    // Measured with the steady clock, which changes to the system time don't move. The gate stays
    // shut in this half, so before_gesture can return only by reaching its bound.
    const auto start = std::chrono::steady_clock::now();
    jobs_ui::before_gesture(*app, "test.menus.job");
    EXPECT_GE(std::chrono::steady_clock::now() - start, jobs_ui::kGestureWait);
    ASSERT_EQ(app->session->jobs->running.size(), 1u) << "the job past the bound was not left running";
    EXPECT_TRUE(app->session->job_conflict(*spec));
    // Cleans up: the job that was left running may end now, and its result is applied before the
    // application goes away.
    g_gate->count_down();
    EXPECT_TRUE(app->session->wait_job(*job->find("job")->if_number()->as_u64()));
  }
}

// A shortcut whose command is held back while a job works on the document waits for the
// job as a refused one does, then runs on what the job left: Select and Mask (a command of
// the interface's own, which no job refuses) pressed before the job's selection exists opens
// its workspace once the job has selected.
TEST(GestureWait, AShortcutHeldBackWhileAJobRunsWaitsForTheJobsResult) {
  auto app = make_app();
  add_document(*app, "a");
  ui::Context ctx;
  // With no selection the command is off, so the dispatch below can succeed only if it looks again
  // after the job has selected something.
  ASSERT_FALSE(menus::is_enabled(*app, "select.selectAndMask"));
  g_gate = std::make_shared<std::latch>(1);
  const CommandResult job = app->run("test.menus.selectingJob", json::Value());
  ASSERT_TRUE(job && job->find("job")) << (job ? json::write_compact(*job) : job.error());
  // The job's work ends once the gate opens, a moment after the key began to wait.
  std::thread opener([gate = g_gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate->count_down();
  });
  // Must wait, ask once more whether the command is enabled and then run it. Judging by the state
  // at the moment of the press would leave a status text with "is not available" in it, which is
  // checked below.
  shortcut_dispatch::dispatch(*app, ctx, "select.selectAndMask");
  opener.join();
  EXPECT_TRUE(app->session->jobs->running.empty()) << "the key did not wait for the job";
  EXPECT_EQ(app->ui.status.find("is not available"), std::string::npos) << app->ui.status;
  EXPECT_TRUE(app->session->active_state()->doc->selection) << "the job's selection is not there";
  // The application began without dialogs, so the one there now was opened by the command.
  EXPECT_EQ(app->ui.dialogs.size(), 1u) << "Select and Mask did not open its workspace";
}

// Every greyed row of the menu bar says why, in each state of the table above: an id that
// nothing handles in the words of what is not built, any other in the words of the rule
// that greys it. A handful of rules checked by their text.
TEST(MenuItemState, EveryGreyedRowHasItsReason) {
  using S = State;
  // RunningJob is left out: app_in starts no job, so the state would repeat SelectionDocument.
  for (S s : {S::NoDocument, S::SelectionDocument, S::TextLayer, S::OpenModal}) {
    SCOPED_TRACE(static_cast<int>(s));
    const std::unique_ptr<BrevantoApp> app = app_in(s);
    std::size_t greyed = 0;
    for (const MenuItem& item : menus::menu_items(*app)) {
      // Separators are never enabled and need no reason, and items without a path have no row in
      // the menu bar.
      if (item.is_separator() || item.path.empty()) continue;
      if (item.enabled) {
        // The rule holds the other way round as well: an enabled row must not carry a reason left
        // over from some check.
        EXPECT_TRUE(item.reason.empty()) << item.id;
        continue;
      }
      ++greyed;
      EXPECT_FALSE(item.reason.empty()) << joined(item.path) << " > " << item.label << " (" << item.id
                                        << ") is greyed without a reason";
      // The reason has to be one a user can read, not the registry's answer for an id it doesn't
      // know.
      EXPECT_EQ(item.reason.find("unknown command"), std::string::npos) << item.id << ": " << item.reason;
    }
    // Each state greys at least one row, so the loop can't pass without having looked at a reason.
    EXPECT_GT(greyed, 0u);
  }
  const std::unique_ptr<BrevantoApp> plain = app_in(S::SelectionDocument);
  // Builds the list anew on each call and returns a copy of the text, since the list is gone
  // afterwards. An id without a row gives "(no row)", which shows up in the failure instead of
  // passing for an empty reason.
  auto reason_of = [&](std::string_view id) {
    for (const MenuItem& item : menus::menu_items(*plain))
      if (item.id == id) return item.reason;
    return std::string("(no row)");
  };
  // The document is its Background layer alone.
  EXPECT_EQ(reason_of("layer.flattenImage"), "the image has only a Background layer");
  EXPECT_EQ(reason_of("layer.delete.hiddenLayers"), "no layer is hidden");
  EXPECT_EQ(reason_of("layer.rasterize.type"), "the Background layer cannot take it");
  EXPECT_EQ(reason_of("file.clearRecent"), "there are no recent files");
}

TEST(MenuItemState, InterfaceFlagsDecideToggleAndTransformAnswers) {
  auto app = app_in(State::SelectionDocument);
  Panels& p = app->ui.panels;
  // The mark of "window.togglePanels" is on when at least one of the three parts shows: it is off
  // with all three hidden and comes back with the dock alone.
  p.toolbar = p.options_bar = p.dock = false;
  EXPECT_EQ(menus::checked(*app, "window.togglePanels"), false);
  p.dock = true;
  EXPECT_EQ(menus::checked(*app, "window.togglePanels"), true);
  MenuFacts& f = app->ui.menu_facts;
  // From here on the steps change one application and build on each other, so their order matters.
  // A transform under way with a warp set turns Free Transform off, and clearing the warp turns it
  // back on.
  app->ui.transform = TransformSession{};
  app->ui.transform->warp = json::Value(json::Object{});
  EXPECT_FALSE(menus::is_enabled(*app, "edit.freeTransform"));
  app->ui.transform->warp.reset();
  // With no active layer Free Transform stays on here, while its copying form goes off.
  app->session->active_state()->active_layer.reset();
  EXPECT_TRUE(menus::is_enabled(*app, "edit.freeTransform"));
  EXPECT_FALSE(menus::is_enabled(*app, "edit.freeTransformCopy"));
  // While text is being edited, the edit commands answer for the text: Paste is on at once, but
  // Copy waits until some text is selected.
  f.editing_text = true;
  EXPECT_TRUE(menus::is_enabled(*app, "edit.paste"));
  EXPECT_FALSE(menus::is_enabled(*app, "edit.copy"));
  f.text_selected = true;
  EXPECT_TRUE(menus::is_enabled(*app, "edit.copy"));
  // One point of an unfinished pen path is enough for Undo to be on, whatever the document's
  // history says.
  f.pen_points = 1;
  EXPECT_TRUE(menus::is_enabled(*app, "edit.undo"));
  f.workspace = "Painting";
  EXPECT_EQ(menus::checked(*app, "window.workspace.painting"), true);
  EXPECT_EQ(menus::checked(*app, "window.workspace.essentials"), false);
  // With the appearance set to follow the system, the mark moves to the "system" row and leaves
  // the theme that was marked by default. The toggle row is an action and has no mark in either
  // case.
  ASSERT_TRUE(app->run("prefs.set", obj({{"path", "interface.appearanceMode"}, {"value", "auto"}})));
  EXPECT_EQ(menus::checked(*app, "window.theme.system"), true);
  EXPECT_EQ(menus::checked(*app, "window.theme.proMedium"), false);
  EXPECT_EQ(menus::checked(*app, "window.theme.toggle"), std::nullopt);
  // Proof Colors and Gamut Warning show the active document's proof view.
  EXPECT_EQ(menus::checked(*app, "view.proofColors"), false);
  // The two proof marks are independent: turning on the gamut warning leaves Proof Colors
  // unmarked. Called without parameters, Proof Colors switches itself on.
  ASSERT_TRUE(app->run("view.gamutWarning", obj({{"on", true}})));
  EXPECT_EQ(menus::checked(*app, "view.gamutWarning"), true);
  EXPECT_EQ(menus::checked(*app, "view.proofColors"), false);
  ASSERT_TRUE(app->run("view.proofColors", obj({})));
  EXPECT_EQ(menus::checked(*app, "view.proofColors"), true);
}

TEST(MenuItemState, ModulesNotYetThereAnswerNotHandled) {
  auto app = make_app();
  ASSERT_EQ(menus::MODULES.size(), menus::kModuleCount);
  for (const menus::ModuleRules& m : menus::MODULES) {
    // A module may leave any of its functions null. A null function and one that answers with
    // nothing mean the same, "not mine", and the question goes to the next module. An unknown id
    // has to get that answer from all of them, or it would hide the rules that come later.
    EXPECT_FALSE(m.handles && m.handles("no.such.command")) << m.name;
    EXPECT_EQ(m.is_enabled ? m.is_enabled(*app, "no.such.command") : std::nullopt, std::nullopt) << m.name;
    EXPECT_EQ(m.checked ? m.checked(*app, "no.such.command") : std::nullopt, std::nullopt) << m.name;
  }
  EXPECT_EQ(menus::module(menus::Module::PluginUi).name, "plugin_ui");
  // From here on the id tables are sampled. An id without a preset gives nothing, as "custom"
  // does, so the caller can tell it from a named preset. A panel id may be an alias of an older
  // toggle id.
  EXPECT_EQ(menus::proof_preset("view.proofSetup.workingCmyk"), "working-cmyk");
  EXPECT_EQ(menus::proof_preset("view.proofSetup.internetStandardRgb"), "srgb");
  EXPECT_EQ(menus::proof_preset("view.proofSetup.custom"), std::nullopt);
  EXPECT_EQ(menus::panel_alias("window.panel.brushes"), "window.toggle.brushSettings");
  EXPECT_EQ(menus::workspace_name("window.workspace.pixelArt"), "Pixel Art");
}

// Fake modules in a copy of the module table: the first module in the fixed order that
// answers decides, the rules before a module's turn win over it, and an empty row passes.
TEST(MenuItemState, ModulesAreAskedInTheirFixedOrder) {
  using menus::Module;
  auto app = make_app();
  // The rules take the table as their last argument, so the changes stay in this copy and the real
  // table is untouched. Entries set below stay until they are reset, and several steps depend on
  // what earlier ones left.
  menus::ModuleTable t = menus::MODULES;
  // The enum value is the index into the table, so the order of the enum and that of the table
  // must not drift apart.
  auto at = [&](Module m) -> menus::ModuleRules& { return t[static_cast<std::size_t>(m)]; };
  constexpr std::string_view kId = "test.order";
  using Enable = std::optional<bool> (*)(const BrevantoApp&, std::string_view);
  const Enable yes = [](const BrevantoApp&, std::string_view) -> std::optional<bool> { return true; };
  const Enable no = [](const BrevantoApp&, std::string_view) -> std::optional<bool> { return false; };
  // Claims just the made-up id, so real ids keep their usual handling while this entry is set.
  const auto mine = [](std::string_view id) { return id == "test.order"; };
  const auto veto = [](const BrevantoApp&, std::string_view) { return true; };

  // is_live: a module's handles makes an id live.
  EXPECT_FALSE(menus::is_live(kId, t));
  at(Module::TypePanelsUi).handles = mine;
  EXPECT_TRUE(menus::is_live(kId, t));
  EXPECT_FALSE(menus::is_live(kId));  // the real table has no such module yet
  // Taken back so that the enable rules below see an id which no module handles.
  at(Module::TypePanelsUi).handles = nullptr;

  // is_enabled, rule 6: view commands, then plug-ins, then the transform tool.
  EXPECT_FALSE(menus::is_enabled(*app, kId, t));  // the engine does not know the id
  at(Module::ViewCmds).is_enabled = no;
  at(Module::PluginUi).is_enabled = yes;
  at(Module::TransformTool).is_enabled = no;
  // The view commands say no and the plug-ins yes, and the earlier module wins. Taking its entry
  // away lets the plug-ins' yes through, and taking that away uncovers the transform tool's no.
  EXPECT_FALSE(menus::is_enabled(*app, kId, t));
  at(Module::ViewCmds).is_enabled = nullptr;
  EXPECT_TRUE(menus::is_enabled(*app, kId, t));
  at(Module::PluginUi).is_enabled = nullptr;
  EXPECT_FALSE(menus::is_enabled(*app, kId, t));
  at(Module::TransformTool).is_enabled = yes;
  EXPECT_TRUE(menus::is_enabled(*app, kId, t));
  // Rule 6 answers before the interface's own table (rule 7): "file.open" is always on there.
  at(Module::ViewCmds).is_enabled = no;
  // The view commands' "no" answers for any id, so this shows that the module is asked before the
  // interface's own table. The entry stays set for the next step.
  EXPECT_FALSE(menus::is_enabled(*app, "file.open", t));
  // Rule 5 before rule 6: a preset panel's id is on whatever the view commands say.
  at(Module::PresetPanels).handles = mine;
  // The view commands still say no at this point, so the yes can come only from the earlier rule.
  EXPECT_TRUE(menus::is_enabled(*app, kId, t));
  // Rule 3 before rule 5: a veto of the interface's enable rules or of a pending crop.
  at(Module::CropUi).vetoes = veto;
  EXPECT_FALSE(menus::is_enabled(*app, kId, t));
  // No dialog is open here, so the refusal is the crop's veto. The enable rules' veto further down
  // greys the id but doesn't count in modal_allows, so the two vetoes reach differently far.
  EXPECT_FALSE(menus::modal_allows(*app, kId, t));
  at(Module::CropUi).vetoes = nullptr;
  at(Module::EnableRules).vetoes = veto;
  EXPECT_FALSE(menus::is_enabled(*app, kId, t));
  EXPECT_TRUE(menus::modal_allows(*app, kId, t));
  // Rules 1 and 2 come before the veto: the pen path's Undo and the symmetry transform.
  app->ui.menu_facts.pen_points = 2;
  // The veto of the enable rules is still set and would refuse any id, so a yes has to come from a
  // rule before it. With the points gone the veto applies again.
  EXPECT_TRUE(menus::is_enabled(*app, "edit.undo", t));
  app->ui.menu_facts.pen_points = 0;
  EXPECT_FALSE(menus::is_enabled(*app, "edit.undo", t));
  EXPECT_FALSE(menus::is_enabled(*app, "ui.symmetryTransform", t));
  at(Module::SymmetryUi).is_enabled = yes;
  // The symmetry module answers for its own id ahead of the veto as well. Before it had an answer,
  // the same id was refused.
  EXPECT_TRUE(menus::is_enabled(*app, "ui.symmetryTransform", t));

  // checked: the docking layout first (rule 1) over the interface's panel flags (rule 10).
  app->ui.panels.layers = true;
  EXPECT_EQ(menus::checked(*app, "window.toggle.layers", t), true);
  at(Module::PanelDocking).checked = no;
  // The panel flag set above is still true, so the false comes from the docking layout, which has
  // the first word on ids of panels.
  EXPECT_EQ(menus::checked(*app, "window.toggle.layers", t), false);
  EXPECT_EQ(menus::checked(*app, "view.lockSlices", t), false);  // not a panel id: rule 4
  at(Module::PanelDocking).checked = nullptr;
  // Rule 3: view commands, then analysis, both before rule 4's flags.
  at(Module::AnalysisUi).checked = no;
  at(Module::ViewCmds).checked = yes;
  // The view commands' yes wins over the analysis module's no and over the flag, which would also
  // be false. With the view commands' entry gone, the made-up id gets the analysis module's no,
  // and with neither entry nothing is left to answer for it.
  EXPECT_EQ(menus::checked(*app, "view.lockSlices", t), true);
  at(Module::ViewCmds).checked = nullptr;
  EXPECT_EQ(menus::checked(*app, kId, t), false);
  at(Module::AnalysisUi).checked = nullptr;
  EXPECT_EQ(menus::checked(*app, kId, t), std::nullopt);
  // Rule 5, the preset panels, after rule 4 and before rule 6's Glyphs flag.
  at(Module::PresetPanels).checked = yes;
  // The preset panels say yes to any id, yet this one stays false because its flag is asked
  // earlier. The Glyphs flag comes later, so there the yes gets through, while the real table
  // still gives false.
  EXPECT_EQ(menus::checked(*app, "view.lockSlices", t), false);
  EXPECT_EQ(menus::checked(*app, "window.panel.glyphs", t), true);
  EXPECT_EQ(menus::checked(*app, "window.panel.glyphs"), false);
}

// ---- The menu item list --------------------------------------------------------------

std::vector<std::string> labels(const std::vector<const MenuItem*>& items) {
  // Copies the texts, so the result stays good after the item list is gone.
  std::vector<std::string> out;
  for (const MenuItem* i : items) out.push_back(i->label);
  return out;
}

TEST(MenuItems, MergeRulesPlaceHelpThemesAndInsertAfterEntries) {
  auto app = make_app();
  const std::vector<MenuItem> items = menus::menu_items(*app);
  EXPECT_EQ(labels(in_menu(items, "Help")),
            (std::vector<std::string>{"Contact Calomir Labs\u2026", "Brevanto Website", "Calomir Labs Website",
                                      "Report an Issue\u2026", "---", "System Info\u2026", "About Brevanto"}));
  const std::vector<std::string> tops = menus::top_menus(items);
  ASSERT_FALSE(tops.empty());
  EXPECT_EQ(tops.back(), "Help");
  // Window ends with Options, Tools, Next Appearance Mode and the thirteen themes.
  const std::vector<const MenuItem*> window = in_menu(items, "Window");
  // Has to hold before the subtraction below, which would wrap round to a huge index with fewer
  // than 16 items.
  ASSERT_GE(window.size(), 16u);
  std::vector<std::string> tail;
  for (std::size_t i = window.size() - 16; i < window.size(); ++i) tail.push_back(window[i]->label);
  EXPECT_EQ(std::vector<std::string>(tail.begin(), tail.begin() + 3),
            (std::vector<std::string>{"Options", "Tools", "Next Appearance Mode"}));
  for (std::size_t i = 3; i < 16; ++i) {
    EXPECT_EQ(window[window.size() - 16 + i]->path, (std::vector<std::string>{"Window", "Theme"}));
    // The themes are the interface rows 54 to 66 in the same order: i = 3 gives index 53 and i =
    // 15 gives index 65.
    EXPECT_EQ(window[window.size() - 16 + i]->id, menus::UI_ITEMS[53 + i - 3].id);
  }
  // The path-less items are one block right after Window, then Help.
  const std::size_t last_window = index_of(items, window.back()->id);
  std::size_t i = last_window + 1;
  while (i < items.size() && items[i].path.empty()) ++i;
  // 10 + 3 + 1 + 2 + 2 = 18 rows without a path. They have no place in the menu bar but stay in
  // the list, so that automation can still find them.
  EXPECT_EQ(i - last_window - 1, 18u);  // the interface rows 1-10, 31-33, 38, 48-49 and 51-52
  EXPECT_EQ(items[i].path.front(), "Help");
  // view.resetView stands after Flip Horizontal.
  const std::size_t flip = index_of(items, "view.flipHorizontal");
  EXPECT_EQ(items[flip + 1].id, "view.resetView");
  EXPECT_EQ(items[flip + 1].path, (std::vector<std::string>{"View"}));
  // A dropped interface row leaves the table's row alone: Layers stays window.panel.layers.
  EXPECT_EQ(item(items, "window.toggle.layers"), nullptr);
  EXPECT_EQ(item(items, "window.panel.layers")->shortcut, "F7");
  // Equal states give equal lists.
  EXPECT_EQ(menus::menu_items(*app), items);
}

TEST(MenuItems, RegistryCommandsMergeByIdAndByPathAndLabel) {
  auto app = make_app();
  const std::vector<MenuItem> items = menus::menu_items(*app);
  // "Offset" under Filter > Other... is the table's "Offset...": trailing ellipses aside.
  EXPECT_EQ(item(items, "test.menus.offset"), nullptr);
  ASSERT_NE(item(items, "filter.other.offset"), nullptr);
  // A command for an existing sub-menu lands at the end of its top menu, keeping its
  // path, shortcut and enable test, with no check state.
  const std::size_t tail = index_of(items, "test.menus.modeTail");
  // index_of gives the list's size for an absent id, so this has to hold before items[tail] is
  // read.
  ASSERT_LT(tail, items.size());
  EXPECT_EQ(items[tail].path, (std::vector<std::string>{"Image", "Mode"}));
  EXPECT_EQ(items[tail].shortcut, "Cmd+Alt+Shift+F11");
  EXPECT_TRUE(items[tail].enabled);
  EXPECT_EQ(items[tail].checked, std::nullopt);
  EXPECT_GT(tail, index_of(items, "image.analysis.placeScaleMarker"));  // the table's last Image row
  EXPECT_EQ(items[tail - 1].path.front(), "Image");
  // Although its path names the Mode sub-menu, the item doesn't stand beside that sub-menu's rows
  // in the list: new commands are added behind the whole top menu. Code that draws the menus has
  // to group by path and can't rely on neighbours.
  EXPECT_GT(tail, index_of(items, "image.mode.colorTable") + 1);
  // Removing its default through the customisation command removes it from the item.
  ASSERT_TRUE(app->run("edit.keyboardShortcuts", obj({{"set", obj({{"test.menus.modeTail", ""}})}})));
  EXPECT_EQ(item(menus::menu_items(*app), "test.menus.modeTail")->shortcut, std::nullopt);
}

// The type commands' registry rows reach the menu bar under their paths.
TEST(MenuItems, TypeCommandsStandInTheLayerMenu) {
  // The rows of these commands come from the registry, so their id, path and label are what the
  // merge has to bring through. A registered command without a path gets no row at all, unlike an
  // interface row without one.
  auto app = make_app();
  const std::vector<MenuItem> items = menus::menu_items(*app);
  const MenuItem* create = item(items, "type.create");
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->path, (std::vector<std::string>{"Layer", "New"}));
  EXPECT_EQ(create->label, "New Type Layer");
  ASSERT_NE(item(items, "layer.rasterize.type"), nullptr);
  EXPECT_EQ(item(items, "type.edit"), nullptr);  // no menu path
}

TEST(MenuItems, OpenRecentDocumentsAndRelabelledEntries) {
  auto app = make_app();
  {
    const std::vector<MenuItem> items = menus::menu_items(*app);
    // Recent files go in right behind "Open As", so the checks count from its position. With no
    // recent files the sub-menu still has its "clear" entry, greyed and without a separator before
    // it.
    const std::size_t open_as = index_of(items, "file.openAs");
    EXPECT_EQ(items[open_as + 1].id, "file.clearRecent");
    EXPECT_FALSE(items[open_as + 1].enabled);
    EXPECT_EQ(items[open_as + 1].path, (std::vector<std::string>{"File", "Open Recent"}));
    EXPECT_EQ(item(items, "file.export.quickExportAsPng")->label, "Quick Export as PNG");
    EXPECT_TRUE(std::ranges::none_of(items, [](const MenuItem& m) { return m.id.starts_with("window.document."); }));
  }
  // Written straight into the preferences, newest first. The last path has no file name, so its
  // label has to fall back to the path itself; an empty label would leave a blank row.
  app->session->prefs->file_handling.recent_files = {"/photos/c.png", "/photos/b.jpg", "/"};
  ASSERT_TRUE(app->run("prefs.set", obj({{"path", "export.quickExportFormat"}, {"value", "webp"}})));
  add_document(*app, "First");
  add_document(*app, "Second");
  const std::vector<MenuItem> items = menus::menu_items(*app);
  const std::size_t open_as = index_of(items, "file.openAs");
  // The number in the id is the place in the recent list, the label is the file's name without its
  // folder, and the separator appears just when there are files above it.
  const std::vector<std::pair<std::string, std::string>> want{
      {"file.openRecent.0", "c.png"}, {"file.openRecent.1", "b.jpg"}, {"file.openRecent.2", "/"},
      {"---", "---"}, {"file.clearRecent", "Clear Recent Files"}};
  for (std::size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(items[open_as + 1 + k].id, want[k].first);
    EXPECT_EQ(items[open_as + 1 + k].label, want[k].second);
    EXPECT_EQ(items[open_as + 1 + k].enabled, want[k].first != "---");
  }
  // The id keeps "AsPng" whatever the format. Only the label follows the preference, so shortcuts
  // and automation that use the id go on working.
  EXPECT_EQ(item(items, "file.export.quickExportAsPng")->label, "Quick Export as WebP");
  const MenuItem* first = item(items, "window.document.0");
  const MenuItem* second = item(items, "window.document.1");
  ASSERT_TRUE(first && second);
  // The document added last is the active one and has the mark. The number in the id is the
  // document's position, not its name.
  EXPECT_EQ(first->checked, false);
  EXPECT_EQ(second->checked, true);
  EXPECT_EQ(first->path, (std::vector<std::string>{"Window"}));
  EXPECT_EQ(items[index_of(items, "window.document.0") - 1].id, "---");
  // The documents follow the last Window item (the themes).
  EXPECT_EQ(items[index_of(items, "window.document.0") - 2].id, "window.theme.system");
}

TEST(MenuItems, LayerMaskLabelFollowsTheActiveLayersMask) {
  auto app = app_in(State::SelectionDocument);
  // Without a mask the label offers to enable one, the same text as for a mask that is switched
  // off.
  EXPECT_EQ(item(menus::menu_items(*app), "layer.layerMask.enabled")->label, "Enable Layer Mask");
  DocState* d = app->session->active_state();
  Document doc = *d->doc;
  // Points into the local copy, not into the session's document. Publishing copies it again with
  // make_shared, so the pointer stays good for the second change below, and what has been
  // published already isn't altered by it.
  Layer* layer = doc.layer_mut(*d->active_layer);
  ASSERT_NE(layer, nullptr);
  layer->mask = LayerMask{};
  d->doc = std::make_shared<const Document>(doc);
  EXPECT_EQ(item(menus::menu_items(*app), "layer.layerMask.enabled")->label, "Disable Layer Mask");
  EXPECT_EQ(item(menus::menu_items(*app), "layer.layerMask.linked")->label, "Unlink Layer Mask");
  layer->mask->enabled = false;
  layer->mask->linked = false;
  // The change to the copy shows in the labels only after it has been published again.
  d->doc = std::make_shared<const Document>(doc);
  EXPECT_EQ(item(menus::menu_items(*app), "layer.layerMask.enabled")->label, "Enable Layer Mask");
  EXPECT_EQ(item(menus::menu_items(*app), "layer.layerMask.linked")->label, "Link Layer Mask");
  // The extra edit commands carry their rows' labels and shortcuts into the menus.
  const std::vector<MenuItem> items = menus::menu_items(*app);
  EXPECT_EQ(item(items, "layer.new.layerFromBackground")->label, "Layer From Background…");
  EXPECT_EQ(item(items, "select.reselect")->shortcut, "Cmd+Shift+D");
  EXPECT_EQ(item(items, "layer.ungroupLayers")->shortcut, "Cmd+Shift+G");
  EXPECT_EQ(item(items, "layer.hideLayers")->shortcut, "Cmd+,");
  EXPECT_EQ(item(items, "edit.pasteSpecial.pasteInto")->shortcut, "Cmd+Alt+Shift+V");
}

TEST(MenuItems, UserShortcutsHiddenEntriesAndColoursThroughTheCustomisationCommands) {
  auto app = make_app();
  ASSERT_TRUE(app->run("edit.keyboardShortcuts",
                       obj({{"set", obj({{"file.new", "Cmd+Alt+N"}, {"select.all", ""}})}})));
  // Hiding works by id, so "---" takes away all separators and "edit.keyboardShortcuts" both of
  // its rows. A colour for an id that isn't in the list is accepted and has no effect.
  ASSERT_TRUE(app->run("edit.menus", obj({{"hide", arr({json::Value("---"), json::Value("edit.keyboardShortcuts")})},
                                          {"color", obj({{"file.new", "red"}, {"not.in.list", "blue"}})}})));
  std::vector<MenuItem> items = menus::menu_items(*app);
  EXPECT_EQ(item(items, "file.new")->shortcut, "Cmd+Alt+N");
  // An empty override removes the shortcut from the item, while "file.save", which has no
  // override, keeps its default.
  EXPECT_EQ(item(items, "select.all")->shortcut, std::nullopt);
  EXPECT_EQ(item(items, "file.save")->shortcut, "Cmd+S");
  EXPECT_EQ(item(items, "edit.keyboardShortcuts"), nullptr);
  EXPECT_TRUE(std::ranges::none_of(items, [](const MenuItem& m) { return m.id == "---"; }));
  EXPECT_EQ(item(items, "file.new")->color, "red");
  EXPECT_EQ(item(items, "file.save")->color, std::nullopt);
  // Turns the colours off for the whole list without touching the ones stored per command.
  ASSERT_TRUE(app->run("prefs.set", obj({{"path", "interface.showMenuColors"}, {"value", false}})));
  items = menus::menu_items(*app);
  EXPECT_TRUE(std::ranges::none_of(items, [](const MenuItem& m) { return m.color.has_value(); }));
}

TEST(MenuItems, PlugInFiltersStandBeforeInstallInIdOrder) {
  auto app = make_app();
  {
    const std::vector<MenuItem> items = menus::menu_items(*app);
    const std::size_t install = index_of(items, "plugin.install");
    ASSERT_LT(install, items.size());
    // Without plug-ins the item before Install belongs to another path, so neither a filter row
    // nor a separator has been put in front of it.
    EXPECT_NE(items[install - 1].path, items[install].path) << "no separator without plug-ins";
  }
  // A document with a pixel layer, so that "plugin.run" is available.
  ASSERT_TRUE(app->run("file.new", obj({{"width", 8}, {"height", 8}})));
  // Supplies the installed plug-ins, in the order "b", "a" on purpose, since the menu has to sort
  // them by id. "b" describes three parameters in its notation, "a" has none. The engine's own
  // registry knows neither.
  app->seams.plugins = [] {
    return std::vector<InstalledPlugin>{
        {"b", "Twirl\u2026", 3, R"({"angle":-180..180=45.5,"steps":int=3,"mode":"b|a=c"})"},
        {"a", "Sharpen Edges", 0}};
  };
  const std::vector<MenuItem> items = menus::menu_items(*app);
  const std::size_t install = index_of(items, "plugin.install");
  // Three rows are expected before Install, and the subtractions below need them to be there.
  ASSERT_GE(install, 3u);
  EXPECT_EQ(items[install - 3].id, "plugin.filter.a");
  EXPECT_EQ(items[install - 3].label, "Sharpen Edges");
  EXPECT_EQ(items[install - 2].id, "plugin.filter.b");
  EXPECT_EQ(items[install - 2].label, "Twirl\u2026");
  EXPECT_EQ(items[install - 1].id, "---");
  EXPECT_FALSE(items[install - 1].enabled);
  for (std::size_t k = install - 3; k <= install; ++k)
    EXPECT_EQ(items[k].path, (std::vector<std::string>{"Filter", "Plug-ins"}));
  EXPECT_TRUE(items[install - 3].enabled);
  // Three different answers: an id of an installed plug-in is on, one with the right prefix but no
  // such plug-in is off, and the bare prefix isn't the plug-ins' business, so the question goes to
  // other rules.
  EXPECT_EQ(plugin_ui::is_enabled(*app, "plugin.filter.a"), true);
  EXPECT_EQ(plugin_ui::is_enabled(*app, "plugin.filter.zz"), false);
  EXPECT_EQ(plugin_ui::is_enabled(*app, "plugin.filter"), std::nullopt);
  // Run from the menu: the caller's "id" gives way to the plug-in's, which the engine's
  // registry (where this test installs nothing) then looks up.
  const std::optional<CommandResult> ran =
      plugin_ui::menu(*app, "plugin.filter.b", obj({{"id", "y"}, {"amount", 3}}));
  // The outer optional says whether the id belongs to the plug-ins, the inner result whether the
  // command worked. Here the id was handled and the command failed, and the error names "b", so
  // the caller's "y" was replaced. As parameters were given, no form was opened.
  ASSERT_TRUE(ran && !*ran);
  EXPECT_EQ(ran->error(), "no plug-in \"b\" is installed");
  const std::optional<CommandResult> plain = plugin_ui::menu(*app, "plugin.filter.a", json::Value());
  ASSERT_TRUE(plain && !*plain);
  EXPECT_EQ(plain->error(), "no plug-in \"a\" is installed");
  const std::optional<CommandResult> missing = plugin_ui::menu(*app, "plugin.filter.blur", json::Value());
  ASSERT_TRUE(missing && !*missing);
  EXPECT_EQ(missing->error(), "no plug-in \"blur\" is installed");
  // An id outside the plug-ins' prefix gives an empty outer value, which tells the caller to try
  // elsewhere.
  EXPECT_FALSE(plugin_ui::menu(*app, "filter.blur.gaussianBlur", json::Value()));
  // A plug-in with parameters opens the generic filter dialog built from its notation: a
  // row per parameter at its default (an int as a whole number, a word that holds "=" as
  // one word), the plug-in's id sent with them but given no row, previewed, not remembered.
  const std::size_t dialogs_before = app->ui.dialogs.size();
  // The same plug-in as above, but without parameters from the caller: now the form opens first,
  // and the command runs later with what the user enters. The answer is the new dialog's id.
  const std::optional<CommandResult> form = plugin_ui::menu(*app, "plugin.filter.b", json::Value());
  ASSERT_TRUE(form && *form) << (form ? form->error() : "");
  ASSERT_EQ(app->ui.dialogs.size(), dialogs_before + 1);
  const Dialog& d = app->ui.dialogs.back();
  EXPECT_EQ(json::write_compact(**form), R"({"dialog":)" + std::to_string(d.id) + "}");
  EXPECT_EQ(d.kind, DialogKind::Command);
  // The keys come out in sorted order, so this can be compared as text. The values follow from the
  // notation: "-180..180=45.5" starts at 45.5, "int=3" at 3, and "b|a=c" offers the words "b" and
  // "a=c" and starts with the first.
  EXPECT_EQ(json::write_compact(json::Value(d.fields)),
            R"({"__choices":{"mode":["b","a=c"]},"__command":"plugin.run","__filter":true,"__fixed":["id"],)"
            R"("__form":true,"__label":")" "Twirl\u2026" R"(","__preview":true,)"
            R"("__spec":"{\"angle\":-180..180=45.5,\"steps\":int=3,\"mode\":\"b|a=c\"}",)"
            R"("angle":45.5,"id":"b","mode":"b","steps":3})");
  // The form draws its rows in the notation's order (the manifest's), not in key order.
  {
    // Drawn from a copy, since the form may write to its fields and the dialog's own should stay
    // as they were.
    json::Object drawn = d.fields;
    ui::driver::Driver driver([&](ui::Ui& u) { view_cmds::form_body(u, drawn); });
    driver.frame();
    const ui::FullOutput out = driver.frame();
    std::vector<std::string> labels;
    // Keeps the first occurrence of each label in the order the accessibility tree gives them,
    // since one row can bring several nodes with the same label. Sorted by key, "Mode" would come
    // before "Steps".
    for (const ui::AccessNode& n : out.accessibility)
      for (const char* want : {"Angle", "Steps", "Mode"})
        if (n.label == want && std::ranges::find(labels, n.label) == labels.end()) labels.push_back(n.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Angle", "Steps", "Mode"}));
  }
  // Install Plug-in… asks for the module in the file dialog (no typed path): the request
  // waits for the dialog's answer and opens no form.
  const std::size_t forms = app->ui.dialogs.size();
  // A file dialog that never answers, so the request stays pending and can be seen. An answer
  // given at once would already have finished it.
  app->services.file_dialog_service = [](file_dialog::FileDialogRequest, file_dialog::FileDialogReply) {};
  const std::optional<CommandResult> install_row = plugin_ui::install_menu(*app, json::Value());
  ASSERT_TRUE(install_row.has_value());
  EXPECT_TRUE(app->pending_dialog.has_value()) << (*install_row ? json::write_compact(**install_row) : install_row->error());
  EXPECT_EQ(app->ui.dialogs.size(), forms);
  // When the module's data comes with the call, there is nothing to ask for. The menu step then
  // answers with nothing and leaves the command to run in the usual way.
  EXPECT_FALSE(plugin_ui::install_menu(*app, obj({{"data", "AA=="}})));
}

TEST(MenuItems, TheAutomationListParsesWithPython) {
  auto app = make_app();
  // One coloured and one hidden entry, so that the Python side can check that "color" appears on
  // just that row and that the hidden id is absent.
  ASSERT_TRUE(app->run("edit.menus", obj({{"color", obj({{"file.new", "green"}})},
                                          {"hide", arr({json::Value("file.close")})}})));
  const std::vector<MenuItem> items = menus::menu_items(*app);
  const json::Value list = menus::menu_list_json(items);
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.if_array()->size(), items.size());
  testing::TempDir dir;
  const std::filesystem::path file = dir.path / "list.json";
  // The stream is a temporary and is closed at the end of the statement, so the whole text is in
  // the file before Python opens it.
  std::ofstream(file) << json::write_compact(list);
  // Python reads the list and checks every row's keys and value kinds on its own.
  const std::string script =
      "import json,sys\n"
      "rows=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "need={'id','label','path','shortcut','enabled','checked'}\n"
      "for r in rows:\n"
      "  assert need<=set(r) and set(r)<=need|{'color'}, r\n"
      "  assert isinstance(r['path'],list) and isinstance(r['enabled'],bool), r\n"
      "  assert r['checked'] in (None,True,False) and (r['shortcut'] is None or isinstance(r['shortcut'],str)), r\n"
      "c=[r for r in rows if 'color' in r]\n"
      "assert [(r['id'],r['color']) for r in c]==[('file.new','green')], c\n"
      "assert rows[0]=={'id':'file.new','label':'New\u2026','path':['File'],'shortcut':'Cmd+N',\n"
      "                 'enabled':True,'checked':None,'color':'green'}, rows[0]\n"
      "ids=[r['id'] for r in rows]\n"
      "assert 'file.close' not in ids and 'file.closeAll' in ids\n"
      "assert all(r['label']=='---' and r['enabled'] is False for r in rows if r['id']=='---')\n"
      "t=[r for r in rows if r['path']==['Window','Theme']]\n"
      "assert len(t)==13 and [r['id'] for r in t if r['checked']]==['window.theme.proMedium'], t\n"
      "assert [r['label'] for r in rows if r['path']==['Help']]==['Contact Calomir Labs\u2026',\n"
      "  'Brevanto Website','Calomir Labs Website','Report an Issue\u2026','---','System Info\u2026','About Brevanto']\n"
      "assert {'tool.reset','window.togglePanels'}<={r['id'] for r in rows if r['path']==[]}\n"
      "assert len(ids)-ids.count('---')==len(set(ids)-{'---'})+1  # edit.keyboardShortcuts twice\n"
      "print(len(rows), sum(1 for r in rows if r['id']=='---'))\n";
  // The list goes by file and the script by argument, with the file's path as sys.argv[1]. A
  // failed assertion in the script ends Python with a status other than 0 and prints the row
  // concerned, which the next line shows.
  const testing::ToolRun py = testing::run_tool({"/usr/bin/python3", "-c", script, file.string()});
  ASSERT_EQ(py.status, 0) << py.out;
  std::istringstream out(py.out);
  std::size_t rows = 0, separators = 0;
  // The script ends by printing the number of rows and of separators, so both sides can be
  // compared after the JSON has been written and read.
  out >> rows >> separators;
  EXPECT_EQ(rows, items.size());
  EXPECT_EQ(separators, static_cast<std::size_t>(std::ranges::count(items, std::string("---"), &MenuItem::id)));
  // The automation request answers the same list; other methods are not the menus'.
  EXPECT_EQ(menus::automation(*app, "ui.menu.list"), list);
  // An empty answer means the request isn't one of the menus' own, which differs from an answer
  // with an empty list.
  EXPECT_EQ(menus::automation(*app, "ui.menu.invoke"), std::nullopt);
}

// ---- Links ---------------------------------------------------------------------------

TEST(HelpLinks, OpenThroughTheHostServiceWithTheirAddresses) {
  std::vector<std::string> opened;
  Services services;
  // Records each address and opens nothing, so the test starts no browser. It captures the vector
  // by reference, which is declared first and so outlives the application.
  services.open_url = [&](std::string_view url) -> std::optional<std::string> {
    opened.emplace_back(url);
    return std::string("no browser");  // a failure does not fail the link
  };
  auto app = make_app(std::move(services));
  for (std::string_view id : {"help.website", "help.kestruneWebsite", "help.reportIssue", "help.discord"}) {
    const std::optional<std::string_view> url = links::url_for(id);
    ASSERT_TRUE(url) << id;
    // The answer holds the address even though the service reported a failure each time, and the
    // status line says "Opened" as well: what the service returns doesn't change the result.
    EXPECT_EQ(links::open(*app, *url), obj({{"url", std::string(*url)}}));
    EXPECT_EQ(app->ui.status, "Opened " + std::string(*url));
  }
  // The order is that of the loop, with one call for each id. Two of the ids lead to the same
  // address, so it stands here twice.
  EXPECT_EQ(opened, (std::vector<std::string>{std::string(links::kWebsite), std::string(links::kMakerHome),
                                              std::string(links::kMakerContact), std::string(links::kMakerContact)}));
  EXPECT_EQ(links::url_for("help.about"), std::nullopt);
  // Chosen from a menu, a link opens the same way.
  ui::Context ctx;
  const CommandResult chosen = menus::choose(*app, ctx, "help.reportIssue");
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, obj({{"url", std::string(links::kMakerContact)}}));
  EXPECT_EQ(opened.back(), links::kMakerContact);
  // An application without the service for opening addresses. The call has to check for it and
  // still give the same answer and status.
  auto bare = make_app();
  EXPECT_EQ(links::open(*bare, links::kWebsite), obj({{"url", std::string(links::kWebsite)}}));
  EXPECT_EQ(bare->ui.status, "Opened " + std::string(links::kWebsite));
}

TEST(MenuLabels, TranslatedLabelKeepsDocumentNamesAndTheExportFormat) {
  // Static, so that it outlives the Lang built from it in the next line. The catalog is one made
  // for tests, so the expected words don't depend on the translations shipped.
  static const i18n::LangInfo kTest{"de", "Deutsch", i18n::test_catalog("test"), i18n::plural_one_other};
  const i18n::Lang lang(kTest);
  struct Case {
    std::string_view id, label, want;
  };
  // A document called "Save" must not turn into the translated command, so ids with the prefix
  // "window.document." keep their label, even with no number behind it. For the quick export the
  // translation is written with PNG, and the format is taken from the label and put in wherever
  // PNG stands. Other ids are looked up by id, then by label, and otherwise keep their label.
  const Case cases[] = {
      {"window.document.0", "Save", "Save"},  // a document's name as it is
      {"window.document.", "Open", "Open"},
      {"file.export.quickExportAsPng", "Quick Export as WebP",
       "WebP schnell exportieren (WebP)"},  // every "PNG" of the translation
      {"file.export.quickExportAsPng", "Quick Export as PNG", "PNG schnell exportieren (PNG)"},
      {"edit.stroke", "Stroke\u2026", "Kontur f\u00fcllen\u2026"},  // by id first
      {"no.such.id", "Select All", "Alles"},                     // then by label
      {"no.such.id", "Untranslated Label", "Untranslated Label"},
  };
  for (const Case& c : cases) {
    MenuItem item;
    item.id = std::string(c.id);
    item.label = std::string(c.label);
    EXPECT_EQ(menus::translated_menu_label(lang, item), c.want) << c.id << " " << c.label;
  }
}

}  // namespace menus_test
}  // namespace brevanto::interface
