// The stored form of the docking model: the shapes a reader accepts and refuses, key order
// against Python's json.dumps(sort_keys=True) and jq -S, round trips of random layouts,
// and mutated and very deep input that must give errors, never crashes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui/docking/stored.hpp"
#include "ui/tests/docking_fixtures.hpp"

namespace brevanto::ui::docking {
namespace {

using namespace fx;

// A text that does not parse is recorded as a failure of the running test and replaced by a
// default value, so the checks after it still run.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

TEST(DockingStored, ShapesOfTheReader) {
  // The empty layout.
  EXPECT_EQ(to_text(Layout{}), R"({"floating":[],"root":null})");
  EXPECT_EQ(*layout_from_json(parse(R"({"floating":[],"root":null})")), Layout{});
  // The two keys differ: "root" may be left out and reads as no root, while "floating" is
  // required, so the next text is refused.
  EXPECT_EQ(*layout_from_json(parse(R"({"floating":[]})")), Layout{});
  EXPECT_FALSE(layout_from_json(parse(R"({"root":null})")));
  EXPECT_EQ(to_text(std::optional<Layout>{}), "null");
  // Placements.
  EXPECT_EQ(*placement_from_json(parse(R"({"Split":"Left"})")), Placement(Zone::Left));
  // A variant without data reads both as a bare string and as an object whose value is null. Names
  // are case-sensitive, so "left" is refused below.
  EXPECT_EQ(*placement_from_json(parse(R"({"Split":{"Left":null}})")), Placement(Zone::Left));
  EXPECT_FALSE(placement_from_json(parse(R"({"Split":"left"})")));
  EXPECT_EQ(*placement_from_json(parse(R"({"Tab":{}})")), Placement(TabPlacement{}));
  EXPECT_EQ(*placement_from_json(parse(R"({"Tab":{"before":"x"}})")), Placement(TabPlacement{"x"}));
  // "Tab" carries fields, so unlike "Left" it cannot stand as a bare string. Its value must be an
  // object, and a variant object may hold only one variant's key.
  EXPECT_FALSE(placement_from_json(parse(R"("Tab")")));
  EXPECT_FALSE(placement_from_json(parse(R"({"Tab":[]})")));
  EXPECT_FALSE(placement_from_json(parse(R"({"Tab":{},"Split":"Left"})")));
  // Locations.
  auto loc = location_from_json(parse(R"({"placement":{"Tab":{}}})"));
  // Stops the test here, because the next line reads through loc.
  ASSERT_TRUE(loc);
  EXPECT_TRUE(loc->sibling.empty());
  // "placement" is the field a location cannot do without; the text above gave nothing else and
  // was read.
  EXPECT_FALSE(location_from_json(parse(R"({"anchor":"a"})")));
  EXPECT_EQ(to_text(Location{}),
            R"({"anchor":null,"floating":null,"placement":{"Tab":{"before":null}},"sibling":[],"size":null,"stack":null})");
  // Floating windows and nodes.
  EXPECT_FALSE(floating_from_json(parse(R"([{"panels":["a"],"active":0,"rect":[1,2,3]}])")));
  EXPECT_TRUE(floating_from_json(parse(R"([{"panels":["a"],"active":0,"rect":[1,2,3,4]}])")));
  // "active" must be written as a non-negative integer: 0.0 is refused although it equals 0. The
  // other way round is allowed, as the ratio written 1 below reads as 1.0f.
  EXPECT_FALSE(node_from_json(parse(R"({"Tabs":{"panels":["a"],"active":0.0}})")));
  EXPECT_FALSE(node_from_json(parse(R"({"Tabs":{"panels":["a"],"active":-1}})")));
  EXPECT_EQ(*split_size_from_json(parse(R"({"Ratio":1})")), SplitSize::ratio(1.0f));
  EXPECT_FALSE(split_size_from_json(parse(R"({"Ratio":null})")));
  EXPECT_FALSE(split_size_from_json(parse(R"("Ratio")")));
  EXPECT_FALSE(node_from_json(parse(R"({"Tabs":{"panels":[],"active":0},"Stack":{"entries":[]}})")));
  // A split with its "second" child left out is refused.
  EXPECT_FALSE(node_from_json(parse(R"({"Split":{"axis":"Horizontal","size":{"Ratio":0.5},"first":{"Tabs":{"panels":[],"active":0}}}})")));
  Node entry = stack({{"s", true, std::nullopt}});
  EXPECT_EQ(to_text(entry), R"({"Stack":{"entries":[{"height":null,"open":true,"panel":"s"}]}})");
  EXPECT_EQ(*node_from_json(to_json(entry)), entry);
  // Actions.
  EXPECT_EQ(*action_from_json(parse(R"({"Close":{"panel":"layers","extra":1}})")), Action(act::Close{"layers"}));
  // A missing field is refused, whereas the unknown key "extra" above was ignored.
  EXPECT_FALSE(action_from_json(parse(R"({"Close":{}})")));
  EXPECT_FALSE(action_from_json(parse(R"("Close")")));
  EXPECT_FALSE(action_from_json(parse(R"({"Shut":{"panel":"a"}})")));
  const Action move = act::Move{"layers", "history", Zone::Left};
  EXPECT_EQ(to_text(move), R"({"Move":{"anchor":"history","panel":"layers","placement":{"Split":"Left"}}})");
  // Optional fields appear both empty and filled. The fractional number, 1.5, is exact in binary,
  // so the comparison after the round trip needs no tolerance.
  const std::vector<Action> all{
      move,
      act::Float{"a", {1, 2, 3, 4}},
      act::Close{"a"},
      act::Activate{"a"},
      act::Open{"a", std::nullopt},
      act::Open{"a", "b"},
      act::OpenAt{"a", "b", TabPlacement{"c"}},
      act::MoveFloating{"a", {1.5f, 2, 3, 4}},
      act::ResizeSplit{{true, false}, SplitSize::fixed_second(120)},
      act::SetStackOpen{"a", false},
      act::ResizeStack{"a", std::nullopt},
      act::ResizeStack{"a", 64.0f},
  };
  for (const Action& a : all) {
    SCOPED_TRACE(to_text(a));
    auto back = action_from_json(to_json(a));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, a);
  }
  EXPECT_EQ(to_text(Action(act::Open{"a", std::nullopt})), R"({"Open":{"anchor":null,"panel":"a"}})");
  // Locations as a map, in byte order of the identifiers.
  Locations m;
  // "b" is inserted before "a", so the order checked below cannot come from the order of
  // insertion.
  m["b"] = Location{};
  m["a"].anchor = "b";
  auto text = to_text(m);
  // The search for b includes the colon and brace because "b" also occurs earlier as the anchor of
  // a; only the key is followed by an object.
  EXPECT_LT(text.find("\"a\""), text.find("\"b\":{"));
  EXPECT_EQ(*locations_from_json(to_json(m)), m);
}

// Runs a shell command and returns its standard output without the trailing newlines. The result
// is empty if the command cannot be started, and the exit status is not looked at.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(DockingStored, KeyOrderAgreesWithPythonAndJq) {
  const bool python = system("python3 -c 1 >/dev/null 2>&1") == 0;
  const bool jq = system("jq --version >/dev/null 2>&1") == 0;
  // One tool is enough to go on: each comparison below runs only if its own tool was found.
  if (!python && !jq) BREVANTO_TOOL_MISSING() << "neither python3 nor jq is installed";
  // One text per line, each tool run once over all of them.
  // In a folder of this run's own: the test runs in several test processes at once.
  const brevanto::testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string path = (dir.path / "oracle.jsonl").string();
  std::string lines;
  for (int seed = 0; seed < 40; ++seed) {
    // Seeds 77 to 116 are fixed, so each run builds its 120 lines from the same seeds: a layout,
    // its locations and an action for each.
    Gen g(unsigned(seed) + 77u);
    Layout l = g.layout();
    Locations locs;
    for (const PanelId* p : l.panels()) locs[*p] = *l.location(*p);
    lines += to_text(l) + "\n" + to_text(locs) + "\n" + to_text(g.action()) + "\n";
  }
  // run() strips the final newline from a tool's output, so the expected text must not end in one
  // either. The file gets it back.
  lines.pop_back();
  { std::ofstream(path) << lines << "\n"; }
  // The stream above is a temporary, destroyed at the end of its statement, so the file is flushed
  // and closed before a tool opens it.
  if (python)
    EXPECT_EQ(run("python3 -c 'import json,sys\nfor line in sys.stdin: print(json.dumps(json.loads(line), "
                  "sort_keys=True, separators=(\",\", \":\")))' < " + path),
              lines);
  // jq prints some numbers its own way, so only the key order is compared: sorting the keys
  // changes nothing.
  if (jq) EXPECT_EQ(run("jq -S -c . < " + path), run("jq -c . < " + path));
}

TEST(DockingStored, MutatedInputGivesErrorsOrLayoutsNeverCrashes) {
  const int rounds = scaled(3000);
  // A fixed seed, with plain remainders instead of a standard distribution, gives the same
  // sequence of numbers on every platform.
  std::mt19937 rng(5);
  std::vector<std::string> seeds;
  for (int s = 0; s < 20; ++s) {
    Gen g(unsigned(s) * 31u);
    Layout l = g.layout();
    seeds.push_back(to_text(l));
    seeds.push_back(to_text(g.action()));
    Locations locs;
    for (const PanelId* p : l.panels()) locs[*p] = *l.location(*p);
    seeds.push_back(to_text(locs));
  }
  // JSON punctuation, number characters and the letters of some keywords and variant names, so
  // that an edit has a chance of leaving readable text. The picks below use sizeof minus 1 to
  // leave out the terminating zero.
  const char alphabet[] = "{}[]\":,0123456789.-eE truefalsenullSplitTabsStackRatioLeft";
  int read = 0;
  for (int r = 0; r < rounds; ++r) {
    std::string t = seeds[rng() % seeds.size()];
    const int edits = 1 + int(rng() % 4);
    // Erasing can use up the whole text; the check for empty keeps the remainder by t.size() from
    // dividing by zero.
    for (int e = 0; e < edits && !t.empty(); ++e) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0: t[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        // Erases 1 to 8 characters; std::string::erase stops at the end of the text if fewer are
        // left.
        case 1: t.erase(at, 1 + rng() % 8); break;
        default: t.insert(at, std::string(1, alphabet[rng() % (sizeof alphabet - 1)])); break;
      }
    }
    auto v = json::parse(t);
    // Only text that is still JSON goes on. Its value is then given to all the readers, whichever
    // kind of seed it came from.
    if (!v) continue;
    if (auto l = layout_from_json(*v)) {
      ++read;
      // A layout can be read and still not validate, so the action is applied only after that
      // check. Its result is dropped: what counts is that the call returns.
      if (l->validate()) (void)l->apply(act::Close{"p0"});
    }
    (void)action_from_json(*v);
    (void)locations_from_json(*v);
    (void)optional_layout_from_json(*v);
  }
  // Without this the test would also pass if no mutated text ever reached validate() as a layout.
  EXPECT_GT(read, 0);
}

TEST(DockingStored, VeryDeepInputIsRefused) {
  const int depth = 100000;
  std::string text;
  // "first" is written last in each object so that the next level can simply be appended. Each
  // level leaves two braces open, closed by the "}}" below.
  for (int i = 0; i < depth; ++i) text += R"({"Split":{"axis":"Vertical","size":{"Ratio":0.5},"second":{"Tabs":{"panels":[],"active":0}},"first":)";
  text += R"({"Tabs":{"panels":["x"],"active":0}})";
  for (int i = 0; i < depth; ++i) text += "}}";
  const std::string whole = R"({"floating":[],"root":)" + text + "}";
  EXPECT_FALSE(json::parse(whole));  // the parser's own depth limit
  json::ParseOptions deep;
  // Each split adds two levels of JSON objects, about 200000 in all, so a limit of 400000 lets the
  // parser through and leaves the refusal to the layout reader.
  deep.max_depth = 4 * depth;
  auto v = json::parse(whole, deep);
  ASSERT_TRUE(v);
  auto l = layout_from_json(*v);
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().msg, "recursion limit exceeded");
  // 128 levels of nodes still read; 129 do not.
  auto nested = [](int levels) {
    Node n = tabs({"x"});
    // The starting leaf is level 1 and each pass wraps the tree in one more split: nested(128) is
    // 127 splits above the innermost leaf.
    for (int i = 1; i < levels; ++i) n = vsplit(std::move(n), tabs({"y" + std::to_string(i)}));
    return n;
  };
  json::Value ok = to_json(nested(128)), over = to_json(nested(129));
  EXPECT_TRUE(node_from_json(ok));
  EXPECT_FALSE(node_from_json(over));
}

}  // namespace
}  // namespace brevanto::ui::docking
