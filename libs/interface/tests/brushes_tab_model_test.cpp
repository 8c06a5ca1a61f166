// The Brushes tab's vocabulary: the commands its actions send, the view actions, the
// preset tree, collapse keys, drop destinations and the grid and card layouts; and the
// status text and notices of the preset store's warnings and messages.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <variant>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/brush/store_upkeep.hpp"
#include "interface/panels/brush/tab_model.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/notices.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::brushes_tab {
namespace {

// Checks the tab's logic as plain functions from values to values, then the upkeep of the preset
// store against a real application. Presets built by this helper feed the tree and drop tests,
// while the action tests turn a list of actions into text and compare it whole. Actions split two
// ways: those that only change the panel are applied to its state and taken out of the list, and
// the others become commands. The upkeep tests follow a damaged file from the opening, through the
// receiver the application polls, to the status line and the notices.
brush::BrushPreset preset(std::string name, std::string group = "G", std::vector<std::string> folder = {}) {
  brush::BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.folder = std::move(folder);
  return p;
}

// Flattens the commands into one line each, the id and then the compact JSON, so a single
// comparison covers their number, order and parameters. An empty result means that nothing was
// sent.
std::string sent(const std::vector<Action>& actions, std::optional<std::string> current = {}) {
  std::string out;
  for (const auto& [id, params] : commands_for(actions, current)) out += id + " " + json::write_compact(params) + "\n";
  return out;
}

TEST(BrushesTabApply, SendsExactlyItsTablesCommands) {
  struct Case {
    Action action;
    std::optional<std::string> current;
    std::string want;
  };
  // Absent and empty are kept apart: a Move without a folder leaves the field out, while an empty
  // folder list is sent as []. MoveGroup always writes before, as null when there is none. A
  // rename is trimmed first and then dropped if the name is blank or unchanged; for a folder the
  // old name is the last part of its path, so G with A, B renamed to B sends nothing. Names are
  // compared with letter case, so A still counts as a change from a.
  const Case cases[] = {
      {Select{"A"}, "A", "tools.setBrush {\"preset\":\"A\"}\n"},
      {SelectIfChanged{"A"}, "A", ""},
      {SelectIfChanged{"A"}, "a", "tools.setBrush {\"preset\":\"A\"}\n"},
      {SelectIfChanged{"A"}, std::nullopt, "tools.setBrush {\"preset\":\"A\"}\n"},
      {ToggleFolder{"G"}, {}, ""},
      {StartRename{}, {}, ""},
      {Move{"A", "G", std::nullopt, std::nullopt}, {}, "brush.presets.move {\"group\":\"G\",\"name\":\"A\"}\n"},
      {Move{"A", "G", std::vector<std::string>{}, 3}, {},
       "brush.presets.move {\"folder\":[],\"group\":\"G\",\"index\":3,\"name\":\"A\"}\n"},
      {MoveGroup{"G", {}, std::nullopt}, {}, "brush.presets.moveGroup {\"before\":null,\"group\":\"G\"}\n"},
      {MoveGroup{"G", {"A", "B"}, "C"}, {}, "brush.presets.moveGroup {\"before\":\"C\",\"folder\":[\"A\",\"B\"],\"group\":\"G\"}\n"},
      {Rename{"P", {}, "  Q\u00a0", false}, {}, "brush.presets.rename {\"name\":\"P\",\"newName\":\"Q\"}\n"},
      {Rename{"P", {}, " P ", false}, {}, ""},
      {Rename{"P", {}, "\u2003\u3000", false}, {}, ""},
      {Rename{"G", {"A", "B"}, "B", true}, {}, ""},
      {Rename{"G", {"A", "B"}, "C", true}, {},
       "brush.presets.renameGroup {\"folder\":[\"A\",\"B\"],\"group\":\"G\",\"newName\":\"C\"}\n"},
      {Rename{"G", {}, "H", true}, {}, "brush.presets.renameGroup {\"group\":\"G\",\"newName\":\"H\"}\n"},
      {Delete{"A"}, {}, "brush.presets.delete {\"name\":\"A\"}\n"},
      {DeleteGroup{"G", {}}, {}, "brush.presets.deleteGroup {\"group\":\"G\"}\n"},
      {DeleteGroup{"G", {"F"}}, {}, "brush.presets.deleteGroup {\"folder\":[\"F\"],\"group\":\"G\"}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(sent({c.action}, c.current), c.want) << c.want;
  // In order, all of them.
  EXPECT_EQ(sent({Delete{"A"}, Select{"B"}}), "brush.presets.delete {\"name\":\"A\"}\ntools.setBrush {\"preset\":\"B\"}\n");
}

// Rename trims exactly the characters with the White_Space property, as the Unicode
// character database's PropList.txt lists them.
TEST(BrushesTabApply, RenameTrimsUnicodeWhiteSpace) {
  std::ifstream in("/usr/share/unicode/PropList.txt");
  // The list comes from the system's Unicode data, so a machine without that package is reported
  // as lacking a tool.
  if (!in) BREVANTO_TOOL_MISSING() << "PropList.txt (unicode-data) is needed";
  std::set<char32_t> space;
  for (std::string line; std::getline(in, line);) {
    if (line.find("; White_Space") == std::string::npos) continue;
    // The comment at the end of a line can hold dots too, so they mark a range only when they
    // stand before the semicolon. For 0009..000D the first number ends at the dot and the second
    // at the following space, giving 9 to 13; a line with one code point uses it for both ends.
    const std::size_t dots = line.find("..");
    const char32_t first = static_cast<char32_t>(std::stoul(line.substr(0, line.find_first_of(" .")), nullptr, 16));
    const char32_t last = dots != std::string::npos && dots < line.find(';')
                              ? static_cast<char32_t>(std::stoul(line.substr(dots + 2), nullptr, 16))
                              : first;
    for (char32_t c = first; c <= last; ++c) space.insert(c);
  }
  // Stops here if the parsing found too little or too much, before the loop below relies on the
  // set.
  ASSERT_EQ(space.size(), 25u);
  // Three bytes are enough, as the loop ends at U+3000. For example U+00A0 takes the second branch
  // and becomes C2 A0.
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x80) s += char(c);
    else if (c < 0x800) s += {char(0xc0 | (c >> 6)), char(0x80 | (c & 0x3f))};
    else s += {char(0xe0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3f)), char(0x80 | (c & 0x3f))};
    return s;
  };
  // Starts after NUL and runs through U+3000, the last character with the property. Each character
  // stands on both sides of Q, so trimming one end only would fail for white space.
  for (char32_t c = 1; c < 0x3001; ++c) {
    const std::string got = sent({Rename{"P", {}, utf8(c) + "Q" + utf8(c), false}});
    const std::string trimmed = "brush.presets.rename {\"name\":\"P\",\"newName\":\"Q\"}\n";
    if (space.contains(c)) EXPECT_EQ(got, trimmed) << std::hex << unsigned(c);
    else EXPECT_NE(got, trimmed) << std::hex << unsigned(c);
  }
}

TEST(BrushesTabView, ToggleAndRename) {
  BrushesPanelState s;
  auto rest = view_actions(s, {ToggleFolder{"A"}, Select{"x"}, ToggleFolder{"B"}, ToggleFolder{"A"}, ToggleFolder{"A"},
                               StartRename{{"P", {}, "", false}}, Delete{"y"}});
  // The list goes A, then A B, then B, then B A: closing a folder again appends it at the end, so
  // the order shows that all four toggles were applied in turn.
  EXPECT_EQ(s.collapsed, (std::vector<std::string>{"B", "A"}));
  ASSERT_TRUE(s.rename);
  EXPECT_EQ(s.rename->name, "P");
  // What the panel does not handle itself comes back in its original order, ready to become
  // commands.
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<Select>(rest[0]));
  EXPECT_TRUE(std::holds_alternative<Delete>(rest[1]));
}

TEST(BrushesTabTree, LevelsFoldersAndKeys) {
  const std::vector<brush::BrushPreset> ps = {preset("1"), preset("2", "G", {"A"}), preset("3"),
                                              preset("4", "G", {"A", "B"}), preset("5", "G", {"C"}),
                                              preset("6", "G", {"a"})};
  std::vector<Entry> entries;
  // Entries point into ps, which therefore has to outlive them and not grow; the checks below
  // compare those addresses, not copies.
  for (const auto& p : ps) entries.push_back({p.folder, &p});
  const auto top = level(entries, {});
  // A folder takes the place of its first preset, so the level reads 1, A, 3, C, a. Preset 4 lies
  // in A/B and creates no entry of its own here.
  ASSERT_EQ(top.size(), 5u);
  EXPECT_EQ(top[0].preset, &ps[0]);
  EXPECT_EQ(top[1].path, std::vector<std::string>{"A"});
  // The count takes in nested folders: preset 2 directly in A and preset 4 in A/B.
  EXPECT_EQ(top[1].count, 2u);
  EXPECT_EQ(top[2].preset, &ps[2]);
  EXPECT_EQ(top[3].path, std::vector<std::string>{"C"});
  EXPECT_EQ(top[4].path, std::vector<std::string>{"a"});  // letter case makes another folder
  ASSERT_EQ(top[1].children.size(), 2u);
  EXPECT_EQ(top[1].children[0].preset, &ps[1]);
  EXPECT_EQ(top[1].children[1].path, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(top[1].children[1].count, 1u);
  EXPECT_TRUE(level({}, {}).empty());
  EXPECT_EQ(folder_view_key("My Brushes", {}), "My Brushes");
  EXPECT_EQ(folder_view_key("My Brushes", {"Pens", "Inks"}), "My Brushes/Pens/Inks");
  // The label My Brushes stands for the empty group name, unless a preset really carries that text
  // as its group, as in the next check.
  EXPECT_EQ(group_name("My Brushes", ps), "");
  EXPECT_EQ(group_name("My Brushes", {preset("x", "My Brushes")}), "My Brushes");
  EXPECT_EQ(group_label(preset("x", "")), "My Brushes");
}

TEST(BrushesTabTree, DropTargetTable) {
  const std::vector<brush::BrushPreset> ps = {preset("P"), preset("Q", "G", {"F"}), preset("X", "H"), preset("R"),
                                              preset("S"), preset("Q", "H")};
  struct Case {
    const char* dragged;
    const char* target;
    bool after;
    std::optional<Destination> want;
  };
  // The index counts within the target's group, across its folders and without the dragged preset.
  // Dropping P after R leaves Q, R, S in G, where R is at 1, so the result is 2. X comes from
  // another group, so nothing is taken out of G and S at 3 gives 4. Q exists twice and the first
  // one, in folder F, is used. A preset dropped on itself keeps its place, and an unknown target
  // gives no destination.
  const Case cases[] = {
      {"S", "Q", false, Destination{"G", {"F"}, 1}},
      {"P", "R", true, Destination{"G", {}, 2}},
      {"X", "S", true, Destination{"G", {}, 4}},
      {"P", "P", false, Destination{"G", {}, 0}},
      {"P", "nope", false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(drop_target(ps, c.dragged, c.target, c.after), c.want) << c.dragged << c.target;
}

// A model of drops: each drop applied as remove-then-insert lands the preset just before
// or after its target.
TEST(BrushesTabTree, DropModelLandsBesideTheTarget) {
  std::vector<std::string> order = {"a", "b", "c", "d", "e", "f"};
  // A fixed seed makes each run go through the same drops, so a failure can be repeated.
  std::uint64_t x = 7;
  for (int round = 0; round < 300; ++round) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Both names are copies, because the erase and insert below shift the strings in the list.
    const std::string dragged = order[(x >> 33) % order.size()];
    std::string target = order[(x >> 17) % order.size()];
    if (target == dragged) continue;
    const bool after = (x >> 5) & 1;
    std::vector<brush::BrushPreset> ps;
    for (const auto& n : order) ps.push_back(preset(n));
    const auto d = drop_target(ps, dragged, target, after).value();
    // The removal has to come first, since the index counts without the dragged preset. Dropping a
    // after c leaves b c d e f with c at 1, and inserting at 2 gives b c a d e f.
    order.erase(std::find(order.begin(), order.end(), dragged));
    // An index equal to the size is allowed and appends; a larger one would make the iterator
    // below invalid, so the test stops instead.
    ASSERT_LE(d.index, order.size());
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(d.index), dragged);
    const auto at = std::find(order.begin(), order.end(), dragged) - order.begin();
    const auto t = std::find(order.begin(), order.end(), target) - order.begin();
    EXPECT_EQ(at, after ? t + 1 : t - 1) << dragged << " on " << target;
  }
}

TEST(BrushesTabLayout, GridAndPickerCards) {
  EXPECT_EQ(grid_layout(400, 0, 20, 52), (GridLayout{6, 46, 52}));
  // Neither a zero width nor a zero last argument may bring the count below one.
  EXPECT_EQ(grid_layout(0, 0, 20, 52).columns, 1u);
  EXPECT_EQ(grid_layout(400, 0, 20, 0).columns, 1u);
  const GridLayout strokes = picker_layout(700, 0, 1, true, true, true);
  EXPECT_EQ(strokes.columns, 2u);
  // Two cards and one gap of 1 fill the row: (700 - 1) / 2 = 349.5.
  EXPECT_FLOAT_EQ(strokes.width, 349.5f);
  const GridLayout tips = picker_layout(300, 0, 1, false, false, true);
  EXPECT_EQ(tips.width, 60.0f);
  // Four cards of 60 with three gaps take 243; a fifth would need 304 of the 300. The 57 left over
  // is halved and rounded down, so the row starts at 28.
  EXPECT_EQ(tips.columns, 4u);
  EXPECT_EQ(tips.start, std::floor((300.0f - (4 * 60 + 3)) / 2));
  const GridLayout named = picker_layout(400, 0, 1, true, false, true);
  EXPECT_EQ(named.width, 150.0f);
  // Two cards of 150 take 301 and a third would need 452. The rest stays on the right: these cards
  // start at 0 and are not centred.
  EXPECT_EQ(named.columns, 2u);
  EXPECT_EQ(named.start, 0.0f);
  // When only one card fits, it takes the full width.
  EXPECT_EQ(picker_layout(200, 0, 1, true, true, true).width, 200.0f);
}

// An unreadable actions file found by the opening is said on the status line, with the
// error mark, and in a notice; the store's later message that the file was kept aside is a
// notice too, posted once while an equal one stands.
TEST(BrushStoreUpkeep, StoredFileProblemsAreShownInANotice) {
  testing::TempDir dir;
  // The JSON breaks off inside its array, so it cannot be parsed. The temporary stream closes at
  // the end of the statement, which puts the text on disk before the store is opened.
  std::ofstream(dir.path / "actions.json") << "{\"version\": 1, \"actions\": [";
  Seams seams;
  // Has to come before the seams are moved into the application.
  notices::install(seams);
  auto app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
  // The opening's record, waited for here, reaches the upkeep as the start hands it over.
  auto opened = preset_store::open_dir_async(dir.path.string()).recv();
  ASSERT_TRUE(std::holds_alternative<preset_store::Opened>(opened));
  auto [tx, rx] = channel<preset_store::Opened>();
  ASSERT_TRUE(tx.send(std::move(std::get<preset_store::Opened>(opened))));
  app->preset_store_opening = std::make_shared<Receiver<preset_store::Opened>>(std::move(rx));
  ui::Context ctx;
  brush_panels::store_upkeep(*app, ctx);
  ASSERT_FALSE(app->preset_store_opening) << "the store was not attached";
  ASSERT_EQ(app->ui.notices.size(), 1u);
  EXPECT_EQ(app->ui.notices[0].title, "Some stored presets or actions could not be read");
  // Only the beginning is fixed; the parser's own wording follows it.
  EXPECT_EQ(app->ui.notices[0].body.rfind("actions: actions.json skipped: ", 0), 0u) << app->ui.notices[0].body;
  EXPECT_EQ(app->ui.status, app->ui.notices[0].body);
  EXPECT_TRUE(app->ui.status_is_error);
  ASSERT_TRUE(app->session->preset_store);
  // The same message arrives twice but adds one notice, which with the one from the opening makes
  // two. Both rounds must still empty the store's message list.
  for (int round = 0; round < 2; ++round) {
    app->session->preset_store->messages.push_back("actions: actions.json could not be used and was kept as actions.json.unreadable");
    brush_panels::store_upkeep(*app, ctx);
  }
  ASSERT_EQ(app->ui.notices.size(), 2u);
  EXPECT_EQ(app->ui.notices[1].title, "Stored presets and actions");
  EXPECT_EQ(app->ui.notices[1].body, "actions: actions.json could not be used and was kept as actions.json.unreadable");
  EXPECT_TRUE(app->session->preset_store->messages.empty());
}

TEST(BrushStoreUpkeep, WarningsText) {
  EXPECT_EQ(brush_panels::warnings_text({}), "");
  EXPECT_EQ(brush_panels::warnings_text({"one"}), "one");
  // Only the first warning is quoted and the others are counted, so three warnings give +2.
  EXPECT_EQ(brush_panels::warnings_text({"one", "two", "three"}), "one (+2 more brush preset warnings)");
}

}  // namespace
}  // namespace brevanto::interface::brushes_tab
