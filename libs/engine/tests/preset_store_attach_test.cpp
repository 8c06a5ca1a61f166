// Attaching an opened brush-preset store to the session: the merge of presets, order,
// hidden built-ins and actions, the write-back after commands, and stored tips loading on
// demand.
#include <gtest/gtest.h>

#include "doc/model/document.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/preset_store/tip.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/preset_store_fake.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::preset_store {
namespace {

using testing::MemBackend;
using testing::MemFiles;

// Only the name, group and size are set; the rest of the preset keeps its defaults. Tests that
// need a sampled tip assign it to the result afterwards.
brush::BrushPreset stored(std::string name, std::string group = "G") {
  brush::BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.brush.size = 42;
  return p;
}

// The session takes over the returned value, and its back end keeps a reference to `f`. Declare
// `f` before the Session in a test so that it is destroyed after it.
Opened opened(MemFiles& f, std::vector<brush::BrushPreset> presets = {}, std::vector<std::string> hidden = {},
              std::vector<std::string> order = {}, std::vector<Action> actions = {}) {
  // The store is really opened over the files in `f`, so the warnings from reading them stay in
  // the result. Just the four lists below are replaced, and they are replaced even when the
  // argument is empty.
  Opened o = open(std::make_unique<MemBackend>(f));
  o.presets = std::move(presets);
  o.hidden_builtins = std::move(hidden);
  o.order = std::move(order);
  o.actions = std::move(actions);
  return o;
}

// Names come in list order, so comparing with this result checks the order of the presets as well
// as which ones are there.
std::vector<std::string> names(Session& s) {
  std::vector<std::string> out;
  for (const auto& p : brush_state(s).brush_presets) out.push_back(p.name);
  return out;
}

// The lambda runs once, during static initialization, and gives the list a fresh session is
// expected to start with. MergeTable reads entries 0 and 1, so it needs at least two built-ins.
const std::vector<std::string> kBuiltins = [] {
  std::vector<std::string> n;
  for (const auto& p : paint::presets::builtin()) n.push_back(p.name);
  return n;
}();

TEST(PresetStoreAttach, EmptyStoreKeepsBuiltinsAndWritesNothing) {
  MemFiles f;
  Session s;
  EXPECT_TRUE(s.attach_preset_store(opened(f)).empty());
  EXPECT_EQ(names(s), kBuiltins);
  ASSERT_TRUE(s.preset_store);
  // Equal revisions mark the list as already in step with the store, so attaching alone leaves no
  // preset change waiting to be written.
  EXPECT_EQ(s.preset_store->synced_presets, s.tool.brush_presets_revision);
  // `count` matches by prefix, so "write" covers writes of every file name.
  EXPECT_EQ(f.count("write"), 0u);
}

// Each case gets its own files and session, so no merge can affect the next one. Names are matched
// without regard to case throughout the table.
TEST(PresetStoreAttach, MergeTable) {
  const std::string hard = kBuiltins.at(0);
  std::string other_case = hard;
  // The cast to unsigned char is needed because `toupper` has undefined behaviour for negative
  // char values other than EOF. The result differs from the first built-in in case only.
  for (char& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::vector<brush::BrushPreset> stored;
    std::vector<std::string> hidden;
    std::function<void(Session&)> before;  // presets the user made before the store came
    std::function<void(Session&)> check;
  };
  const std::vector<Case> cases = {
      {"a stored preset takes the built-in's place", {stored(other_case)}, {}, nullptr,
       [&](Session& s) {
         const auto& list = brush_state(s).brush_presets;
         // Index 0 is where the built-in `hard` stood: the stored preset is put in that place and
         // not at the end, which keeps the list length unchanged.
         EXPECT_EQ(list[0].name, other_case);
         EXPECT_FALSE(list[0].builtin);
         EXPECT_EQ(list.size(), kBuiltins.size());
       }},
      {"hidden too: the built-in goes, the stored one is appended", {stored(other_case)}, {hard}, nullptr,
       [&](Session& s) {
         const auto& list = brush_state(s).brush_presets;
         // One built-in removed and one preset appended give the same length as before, so the two
         // checks below are what tell this case from a replacement in place.
         EXPECT_EQ(list.size(), kBuiltins.size());
         EXPECT_EQ(list.back().name, other_case);
         EXPECT_EQ(list[0].name, kBuiltins[1]);
       }},
      {"two stored names differing in case: the first stays", {stored("Ink"), stored("INK")}, {}, nullptr,
       [&](Session& s) {
         // "INK" is dropped as a duplicate of "Ink", so two stored presets add just one entry.
         EXPECT_EQ(names(s).back(), "Ink");
         EXPECT_EQ(names(s).size(), kBuiltins.size() + 1);
       }},
      {"the user's own preset wins", {stored("Mine")}, {},
       [](Session& s) { brush_state(s).brush_presets.push_back(stored("mine", "U")); },
       [&](Session& s) {
         // The group tells the two apart: the user's "mine" is in "U", while the stored "Mine"
         // would have brought "G".
         EXPECT_EQ(brush_state(s).brush_presets.back().group, "U");
         EXPECT_EQ(names(s).size(), kBuiltins.size() + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemFiles f;
    Session s;
    // This must come before attaching, since the case is about presets already in the session when
    // the store's presets are merged in.
    if (c.before) c.before(s);
    s.attach_preset_store(opened(f, c.stored, c.hidden));
    c.check(s);
  }
}

TEST(PresetStoreAttach, OrderByLowerCasedNames) {
  MemFiles f;
  Session s;
  auto& list = brush_state(s).brush_presets;
  // The built-ins are dropped to leave a list of four known names. The expected result has just
  // those four, so attaching does not bring the built-ins back.
  list.clear();
  list = {stored("A"), stored("C"), stored("B"), stored("\u00c9cole")};
  // Traced: "B" puts B first, "a" finds A, "x" matches nothing and is passed over, the second "A"
  // names a preset already placed, and the accented name matches its capital form, so lower-casing
  // is not limited to ASCII. C is not in the order and goes last.
  s.attach_preset_store(opened(f, {}, {}, {"B", "a", "x", "A", "\u00e9cole"}));
  EXPECT_EQ(names(s), (std::vector<std::string>{"B", "A", "\u00c9cole", "C"}));
}

// With no actions in the session the store's list is taken as it is; otherwise the two are merged
// by name, and the session's own action wins.
TEST(PresetStoreAttach, ActionsTakenOrMerged) {
  const Action a{"A", {}, {}}, b{"B", {}, {}};
  {
    MemFiles f;
    Session s;
    s.attach_preset_store(opened(f, {}, {}, {}, {a, b}));
    EXPECT_EQ(actions_cmds::state(s).actions, (std::vector<Action>{a, b}));
    EXPECT_EQ(actions_cmds::state(s).revision, 1u);
    // The list equals what the store delivered, so there is nothing to write back.
    EXPECT_EQ(f.count("write actions.json"), 0u);
  }
  {
    MemFiles f;
    Session s;
    // The single step makes this "A" different from the stored one, which has none, so the step
    // count below shows which of them was kept.
    actions_cmds::state(s).actions = {Action{"A", {{"x", json::Value()}}, {}}};
    s.attach_preset_store(opened(f, {}, {}, {}, {a, b}));
    const std::vector<Action>& list = actions_cmds::state(s).actions;
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].steps.size(), 1u);
    EXPECT_EQ(list[1], b);
    // The merged list differs from the stored one, so it is written once while attaching.
    EXPECT_EQ(f.count("write actions.json"), 1u);
  }
}

TEST(PresetStoreAttach, WarningsThenMessages) {
  MemFiles f;
  f.put("index.json", "[");
  // Just writes of this exact name fail, so the unusable file can still be put aside under another
  // name before the new index is attempted.
  f.fail_write.insert("index.json");
  Session s;
  auto w = s.attach_preset_store(opened(f, {stored("x")}));
  // The order is fixed: first the warning from opening, then the one about the file put aside,
  // then the failed write.
  ASSERT_EQ(w.size(), 3u);
  EXPECT_TRUE(w[0].starts_with("brush presets: index.json skipped: ")) << w[0];
  EXPECT_TRUE(w[1].starts_with("brush presets: index.json could not be used and was kept as index.json.unreadable"));
  EXPECT_EQ(w[2], "Couldn't save the brush preset index: index.json: No space left on device");
  // The messages were handed to the caller in `w`; leaving them in the store would report them a
  // second time.
  EXPECT_TRUE(s.preset_store->messages.empty());
}

// A stroke with a stored-tip preset paints once the store is attached; before, it fails
// with the store's absence.
TEST(PresetStoreAttach, StoredTipsLoadOnDemand) {
  MemFiles f;
  Session first;
  first.attach_preset_store(opened(f));
  const tile::GrayTile t{4, 4, std::vector<std::uint16_t>(16, 65535)};
  brush::BrushPreset p = stored("Stamp");
  p.brush.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(t)};
  brush_state(first).brush_presets.push_back(p);
  // The preset was pushed straight into the list and not through a command, so the revision has to
  // be raised by hand for the sync to see a change.
  ++first.tool.brush_presets_revision;
  first.sync_preset_store();
  ASSERT_TRUE(f.files.contains(tip_file_name(tip_hash(t))));

  Session s;
  // The `opened` helper would not do here: it would replace the presets just read from the files
  // with an empty list.
  Opened o = open(std::make_unique<MemBackend>(f));
  ASSERT_TRUE(o.warnings.empty()) << o.warnings[0];
  // The brush is copied out because `o` is moved into the session below. The copy holds a stored
  // tip that is known by its hash but not loaded yet.
  brush::BrushSettings b = o.presets.at(0).brush;
  EXPECT_EQ(brush_cmds::load_brush_tips(s, b).error(),
            "brush tip " + tip_hash(t) + " is not available: no preset store is attached");
  s.attach_preset_store(std::move(o));
  ASSERT_TRUE(brush_cmds::load_brush_tips(s, b));
  // Loading fills in `full` and leaves the tip a StoredTile, so the brush keeps its link to the
  // store.
  EXPECT_EQ(*std::get<tile::StoredTile>(b.tip.value).full, t);
  const int reads = f.reads[tip_file_name(tip_hash(t))];
  ASSERT_TRUE(brush_cmds::load_brush_tips(s, b));  // loaded already: the store is not asked
  EXPECT_EQ(f.reads[tip_file_name(tip_hash(t))], reads);

  s.add_document(Document::with_background("D", 16, 16, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 1}, 1}));
  // The stroke names the preset instead of using `b`, so the command has to get the tip through
  // the attached store by itself.
  auto r = edit_checks::run(s, "paint.stroke", edit_checks::parsed(R"({"preset":"Stamp","points":[[8,8],[9,9]]})"));
  EXPECT_TRUE(r) << r.error();
}

TEST(PresetStoreAttach, CommandsWithoutPresetChangesWriteNothing) {
  MemFiles f;
  Session s;
  s.attach_preset_store(opened(f, {stored("x")}));
  // The preset "x" is in the opened list but in no file, so attaching already writes. The count
  // taken here is the baseline for the commands below.
  const std::size_t writes = f.count("write") + f.count("remove");
  EXPECT_GT(writes, 0u);
  s.add_document(Document::with_background("D", 8, 8, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 1}, 1}));
  ASSERT_TRUE(edit_checks::run(s, "paint.stroke", edit_checks::parsed(R"({"points":[[1,1],[2,2]]})")));
  EXPECT_EQ(f.count("write") + f.count("remove"), writes);
  // A preset command writes back after it ran.
  ASSERT_TRUE(edit_checks::run(s, "brush.presets.save", edit_checks::parsed(R"({"name":"new one"})")));
  EXPECT_GT(f.count("write"), writes);
}

TEST(PresetStoreAttach, CurrentBrushLinksToAStoredTip) {
  MemFiles f;
  Session s;
  const auto t = std::make_shared<const tile::GrayTile>(tile::GrayTile{3, 3, std::vector<std::uint16_t>(9, 1000)});
  brush::BrushPreset p = stored("T");
  p.brush.tip.value = brush::TipShape::Sampled{t};
  brush_state(s).brush_presets.push_back(p);
  // The current brush shares the tile with preset "T", while the dual brush below gets a tile that
  // no preset has.
  brush_state(s).brush.tip.value = brush::TipShape::Sampled{t};
  brush_state(s).brush.dual_brush.tip.value =
      brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(tile::GrayTile{3, 3, {1}})};
  s.attach_preset_store(opened(f));
  const auto* st = std::get_if<tile::StoredTile>(&brush_state(s).brush.tip.value);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->key, tip_hash(*t));
  // This compares pointers: the stored tip refers to the very same tile, not to an equal copy.
  EXPECT_EQ(st->full, t);
  // A tip that belongs to no preset has no stored counterpart to link to, so it stays a sampled
  // one.
  EXPECT_TRUE(std::holds_alternative<brush::TipShape::Sampled>(brush_state(s).brush.dual_brush.tip.value));
}

}  // namespace
}  // namespace brevanto::preset_store
