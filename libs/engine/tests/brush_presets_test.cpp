// The brush preset commands (list, save, update, delete, set the picked preset, define a
// preset from the selected pixels), their organisation in groups and folders (rename, move,
// move a group or folder, rename and delete a group or folder) and the brush keys that
// step the current brush's size and hardness.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_key_cmds.hpp"
#include "engine/commands/paint/brush_preset_cmds.hpp"
#include "engine/commands/paint/brush_presets.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "paint/brush/tile.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto {
namespace brush_presets_test {

using brush::BrushPreset;
using edit_checks::parsed;
using edit_checks::run;

json::Value P(std::string_view text) { return parsed(text); }

// Folds both outcomes of a command into one string, the error text or "ok", so that a table of
// cases can compare successes and refusals in the same way. The params are parsed first, so they
// have to be well-formed JSON even where the command is expected to refuse them.
std::string error_of(Session& s, std::string_view id, std::string_view params) {
  auto r = run(s, id, P(params));
  return r ? std::string("ok") : r.error();
}

// Reads through `s.tool.brushes` without checking it, so the brush state must exist already. Tests
// call brush_state(s) or run a brush command before they ask for the names.
std::vector<std::string> names(const Session& s) {
  std::vector<std::string> out;
  for (const BrushPreset& p : s.tool.brushes->brush_presets) out.push_back(p.name);
  return out;
}

// The preset is marked built-in on purpose: a command that turns a preset into a user preset then
// shows up as a cleared flag. The brush keeps its default settings, which the group and folder
// tests don't look at.
BrushPreset preset(std::string name, std::string group, std::vector<std::string> folder = {}) {
  BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.folder = std::move(folder);
  p.builtin = true;
  return p;
}

// ---- The preset list against a plain list of names --------------------------------------------

// ASCII letters folded, every other byte exact.
bool same_name(std::string_view a, std::string_view b) {
  // Equal length is what lets the loop index both strings with one counter. Folding swaps one byte
  // for one byte, so it can't turn strings of different length into a match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // 'B' becomes 'b' ('B' - 'A' + 'a'). The bytes of a UTF-8 letter beyond ASCII lie outside 'A'
    // to 'Z' and pass through unchanged, so "\xc3\x89" and "\xc3\xa9" stay different names.
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// Gives the lowest matching index, or nullopt when no name matches. The random test uses it to
// predict which preset a command will act on.
std::optional<std::size_t> first(const std::vector<std::string>& list, std::string_view name) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (same_name(list[i], name)) return i;
  return std::nullopt;
}

TEST(BrushPresetModel, RandomSavesDeletesRenamesAndUpdatesKeepTheListOfNames) {
  // The model is three plain values: the list of names, the picked name and the revision. Every
  // step predicts what the command does to them and then compares them with the session, so a
  // wrong side effect is caught at the step that caused it.
  Session s;
  // Creates the brush state with its 36 built-in presets. It has to come before names(s), which
  // dereferences that state.
  brush_state(s);
  std::vector<std::string> model = names(s);
  ASSERT_EQ(model.size(), 36u);
  std::optional<std::string> picked;
  std::uint64_t revision = s.tool.brush_presets_revision;
  std::size_t kept_saves = 0, kept_updates = 0;  // saves and updates that changed nothing
  // The revision moves with every change of the list and only then: a save of the preset as
  // it is stored, or an update of a user preset with the brush it holds, changes nothing.
  // The current brush is the same throughout.
  const std::vector<BrushPreset>& list = s.tool.brushes->brush_presets;
  // Both are references into the live state, not copies. They show the state before a command only
  // while that command has not run, which is why the `same` flags below are worked out ahead of
  // the call to run.
  const brush::BrushSettings& current = s.tool.brushes->brush;
  // Names that collide in ASCII case, one that differs only in a non-ASCII letter's case,
  // blanks to be trimmed, and built-in names.
  const std::vector<std::string> pool = {"a", "A", "b", " B ", "Hard Round", "hard round", "SOFT ROUND",
                                         "\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9", "x y", "Chalk"};
  // A fixed seed makes a failing step repeat on the next run. Taking the remainder by hand,
  // instead of using a standard distribution, keeps the sequence equal across standard libraries,
  // since mt19937's output is specified and the distributions' is not.
  std::mt19937 rng(17);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto trimmed = [](std::string n) {
    while (!n.empty() && n.front() == ' ') n.erase(n.begin());
    while (!n.empty() && n.back() == ' ') n.pop_back();
    return n;
  };
  for (int step = 0; step < 400; ++step) {
    const std::string name = pick(pool);
    const std::string t = trimmed(name);
    // A failure inside the step then prints its number and the untrimmed name, for instance "12:
    // B ".
    SCOPED_TRACE(std::to_string(step) + ": " + name);
    const json::Value name_json = json::Value(name);
    switch (rng() % 5) {
      case 0: {  // save
        // Position and sameness are taken before the save, because `list` is live and would hold
        // the new preset afterwards.
        const auto at = first(model, t);
        // The whole preset is compared, so a save counts as unchanged only if spelling, brush,
        // flag, group and folder all agree. Saving "A" over a stored "a" is a change, and so is
        // saving over a built-in preset, whose flag is cleared.
        const bool same = at && list[*at] == BrushPreset{.name = t, .brush = current, .builtin = false, .group = {},
                                                          .folder = {}};
        ASSERT_TRUE(run(s, "brush.presets.save", json::Value(json::Object{{"name", name_json}})));
        // A match is replaced where it stands and takes the new spelling; a new name goes to the
        // end. With "a" in place 36, saving "A" leaves the length alone and respells place 36.
        if (at) model[*at] = t;
        else model.push_back(t);
        // A save makes the saved preset the picked one, even when nothing in the list changed.
        picked = t;
        if (!same) ++revision;
        kept_saves += same;
        break;
      }
      case 1: {  // delete
        auto r = run(s, "brush.presets.delete", json::Value(json::Object{{"name", name_json}}));
        const std::size_t before = model.size();
        // Removes every match rather than the first, as the command does. An unchanged size
        // afterwards means the name was unknown and the command has to refuse.
        std::erase_if(model, [&](const std::string& n) { return same_name(n, t); });
        if (model.size() == before) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error(), "invalid parameters for `brush.presets.delete`: no brush preset named `" + t + "`");
        } else {
          ASSERT_TRUE(r);
          EXPECT_EQ(*r->find("count"), json::Value(model.size()));
          // Compared with case folded, because the picked name keeps the spelling it was given and
          // can differ from the stored one: deleting "a" also clears a picked "A".
          if (picked && same_name(*picked, t)) picked.reset();
          ++revision;
        }
        break;
      }
      case 2: {  // rename
        const std::string to = trimmed(pick(pool));
        auto r = run(s, "brush.presets.rename", json::Value(json::Object{{"name", name_json}, {"newName", to}}));
        // The model still holds the names from before the command, so `i` and `j` tell what the
        // command found when it looked up the old and the new name.
        const auto i = first(model, t);
        const auto j = first(model, to);
        if (!i) {
          // The new name is taken only if it belongs to another preset. Renaming "a" to "A" finds
          // the same index for both and is allowed as a change of spelling.
          ASSERT_FALSE(r);
        } else if (j && *j != *i) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error(), "invalid parameters for `brush.presets.rename`: a brush preset named `" + to +
                                   "` already exists");
        } else {
          ASSERT_TRUE(r) << r.error();
          // An exact repeat of the stored name succeeds but changes nothing, so neither the picked
          // name nor the revision moves.
          if (model[*i] != to) {
            // This has to run before the next line overwrites model[*i], since the old name
            // decides whether the picked name follows the rename.
            if (picked && same_name(*picked, model[*i])) picked = to;
            model[*i] = to;
            ++revision;
          }
        }
        break;
      }
      case 3: {  // update by name
        const auto at = first(model, t);
        // A built-in preset doesn't count as unchanged even with an equal brush, because the
        // update clears its built-in flag and that moves the revision.
        const bool same = at && list[*at].brush == current && !list[*at].builtin;
        auto r = run(s, "brush.presets.update", json::Value(json::Object{{"name", name_json}}));
        EXPECT_EQ(bool(r), at.has_value());
        // An update touches neither names nor the picked name, so the revision is the only part of
        // the model that can move here.
        if (r && !same) ++revision;
        kept_updates += same;
        break;
      }
      default: {  // setCurrent
        // Setting the current preset leaves the list as it is, so the revision stays. The picked
        // name becomes the trimmed text that was passed in, not the stored spelling.
        auto r = run(s, "brush.presets.setCurrent", json::Value(json::Object{{"name", name_json}}));
        EXPECT_EQ(bool(r), first(model, t).has_value());
        if (r) picked = t;
        break;
      }
    }
    // These are ASSERTs so that the loop stops at the first step where the model and the session
    // part; later differences would only follow from that one.
    ASSERT_EQ(names(s), model);
    ASSERT_EQ(s.tool.brushes->picked_preset, picked);
    ASSERT_EQ(s.tool.brush_presets_revision, revision);
  }
  // Guards the random run itself: had no step hit the cases that change nothing, the rule that the
  // revision stays put would have gone unchecked.
  EXPECT_GT(kept_saves, 0u);
  EXPECT_GT(kept_updates, 0u);
  // The list command reports the same names in the same order.
  auto listed = run(s, "brush.presets.list", P("{}"));
  ASSERT_TRUE(listed);
  const json::Array& entries = *listed->find("presets")->if_array();
  ASSERT_EQ(entries.size(), model.size());
  for (std::size_t i = 0; i < model.size(); ++i) EXPECT_EQ(*entries[i].find("name"), json::Value(model[i]));
}

// ---- The preset commands -------------------------------------------------------------------------

TEST(BrushPresets, RefusalsCarryTheirExactMessages) {
  // One session serves all the cases, so their order matters. The updates without a name need a
  // brush that was not picked from a preset, and the setCurrent case that succeeds picks one, so
  // it has to come after them.
  Session s;
  struct Case {
    // `message` is the start of the text after the command's prefix, not necessarily all of it:
    // "invalid brush: " leaves the detail behind it open. "ok" marks a case that must succeed.
    std::string_view id, params, message;
  };
  const Case cases[] = {
      {"brush.presets.save", R"({})", "missing `name`"},
      {"brush.presets.save", R"({"name":"  \t"})", "missing `name`"},
      {"brush.presets.save", R"({"name":3})", "missing `name`"},
      {"brush.presets.save", R"({"name":"x","brush":{"size":"big"}})", "invalid brush: "},
      {"brush.presets.update", R"({})", "the current brush was not picked from a preset"},
      {"brush.presets.update", R"({"name":null})", "the current brush was not picked from a preset"},
      {"brush.presets.update", R"({"name":""})", "missing `name`"},
      {"brush.presets.update", R"({"name":"Nothing"})", "no brush preset named `Nothing`"},
      {"brush.presets.update", R"({"name":"Chalk","brush":{"tip":7}})", "invalid brush: "},
      {"brush.presets.delete", R"({"name":" Nothing "})", "no brush preset named `Nothing`"},
      {"brush.presets.delete", R"({"name":[]})", "missing `name`"},
      {"brush.presets.setCurrent", R"({"name":"Hard Round "})", "ok"},
      {"brush.presets.setCurrent", R"({"name":"Hard Rounds"})", "no brush preset named `Hard Rounds`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    // On the first pass there may be no brush state yet, and names would dereference null. The
    // comma expression creates the state and then yields `s`, so both branches hand over the same
    // session.
    const std::vector<std::string> before = names(s.tool.brushes ? s : (brush_state(s), s));
    const std::string got = error_of(s, c.id, c.params);
    if (c.message == "ok") {
      EXPECT_EQ(got, "ok");
    } else {
      EXPECT_TRUE(got.starts_with("invalid parameters for `" + std::string(c.id) + "`: " + std::string(c.message)))
          << got;
      // A refused command must leave the names as they were, which matters most for a save or
      // update whose name is good and whose brush is not.
      EXPECT_EQ(names(s), before);
    }
  }
}

TEST(BrushPresets, SavingReplacesByNameInPlaceAndSavingOverABuiltInMakesItAUserPreset) {
  Session s;
  // Size 33 marks the current brush, so the checks below can tell a preset that took the current
  // brush from one that took the size 44 given in the command.
  ASSERT_TRUE(run(s, "tools.setBrush", P(R"({"size":33})")));
  auto first_save = run(s, "brush.presets.save", P(R"({"name":"My Brush"})"));
  ASSERT_TRUE(first_save);
  // 36 built-in presets and the new one make 37.
  EXPECT_EQ(*first_save, P(R"({"name":"My Brush","count":37})"));
  ASSERT_TRUE(run(s, "brush.presets.save", P(R"({"name":"Other"})")));
  // "my brush" matches "My Brush" with case folded, so it replaces place 36 and "Other" stays at
  // 37. The list keeps 38 entries.
  ASSERT_TRUE(run(s, "brush.presets.save", P(R"({"name":"my brush","brush":{"size":44}})")));
  const auto& list = s.tool.brushes->brush_presets;
  ASSERT_EQ(list.size(), 38u);
  EXPECT_EQ(list[36].name, "my brush");
  EXPECT_EQ(list[36].brush.size, 44.0f);
  EXPECT_EQ(list[37].name, "Other");
  EXPECT_EQ(s.tool.brushes->brush.size, 33.0f);  // the current brush is not changed
  EXPECT_EQ(s.tool.brushes->picked_preset, "my brush");
  // Over the built-in "Hard Round": same place, new spelling, ungrouped, not built-in.
  ASSERT_TRUE(run(s, "brush.presets.save", P(R"({"name":"hard round"})")));
  EXPECT_EQ(list.size(), 38u);
  EXPECT_EQ(list[0].name, "hard round");
  EXPECT_EQ(list[0].group, "");
  EXPECT_TRUE(list[0].folder.empty());
  EXPECT_FALSE(list[0].builtin);
  EXPECT_EQ(list[0].brush.size, 33.0f);
  // The neighbour is still at place 1, which shows that the replaced preset was not removed and
  // added again.
  EXPECT_EQ(list[1].name, "Soft Round");
}

TEST(BrushPresets, UpdateWritesThePickedOrNamedPresetAndKeepsItsPlace) {
  Session s;
  ASSERT_TRUE(run(s, "tools.setBrush", P(R"({"preset":"Soft Round"})")));
  // Changing the size after picking "Soft Round" alters the current brush but keeps the picked
  // name, and that name is what the update below relies on.
  ASSERT_TRUE(run(s, "tools.setBrush", P(R"({"size":77})")));
  // A null name counts as no name, so the picked preset is the one written. An empty string is
  // different: it is refused as a missing name.
  auto r = run(s, "brush.presets.update", P(R"({"name":null})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, P(R"({"name":"Soft Round","group":"General"})"));
  // The reference is taken after the update and names place 1, so it also checks that the preset
  // was written in place. Updating clears the built-in flag but, unlike a save, keeps the group.
  const BrushPreset& soft = s.tool.brushes->brush_presets[1];
  EXPECT_EQ(soft.brush.size, 77.0f);
  EXPECT_FALSE(soft.builtin);
  EXPECT_EQ(soft.group, "General");
  // The name is trimmed and matched with case folded, while the answer gives the stored spelling,
  // "Chalk".
  auto named = run(s, "brush.presets.update", P(R"({"name":"  CHALK ","brush":{"hardness":0.5}})"));
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, P(R"({"name":"Chalk","group":"Dry Media"})"));
  const BrushPreset* chalk = paint::presets::find(s.tool.brushes->brush_presets, "Chalk");
  EXPECT_EQ(chalk->brush.hardness, 0.5f);
  // The `brush` object is laid over the current brush, not over the preset's old one: hardness
  // comes from the command and size 77 from the current brush.
  EXPECT_EQ(chalk->brush.size, 77.0f);
  // Resetting the brush also drops the picked name, so an update without a name has no preset to
  // write to.
  ASSERT_TRUE(run(s, "tools.setBrush", P(R"({"reset":true})")));
  EXPECT_EQ(error_of(s, "brush.presets.update", "{}"),
            "invalid parameters for `brush.presets.update`: the current brush was not picked from a preset");
}

TEST(BrushPresets, DeleteClearsThePickedNameOnlyWhenItIsTheOneDeletedAndSetCurrentKeepsTheBrush) {
  Session s;
  ASSERT_TRUE(run(s, "brush.presets.save", P(R"({"name":"Mine"})")));
  ASSERT_TRUE(run(s, "brush.presets.save", P(R"({"name":"MINE"})")));  // one preset, respelt
  ASSERT_TRUE(run(s, "brush.presets.setCurrent", P(R"({"name":"chalk"})")));
  // The picked name keeps the spelling passed to setCurrent, although the stored preset is
  // "Chalk".
  EXPECT_EQ(s.tool.brushes->picked_preset, "chalk");
  auto r = run(s, "brush.presets.delete", P(R"({"name":"mine"})"));
  ASSERT_TRUE(r);
  // Back to 36: the two saves made one preset, and the delete removed it under a third spelling.
  EXPECT_EQ(*r, P(R"({"count":36})"));
  EXPECT_EQ(s.tool.brushes->picked_preset, "chalk");
  // A copy of the whole brush answer, compared again after setCurrent, which is meant to change
  // the picked name and leave the brush alone.
  const json::Value brush = *run(s, "brush.get", P("{}"));
  ASSERT_TRUE(run(s, "brush.presets.setCurrent", P(R"({"name":"Foliage"})")));
  EXPECT_EQ(*run(s, "brush.get", P("{}")), brush);
  ASSERT_TRUE(run(s, "brush.presets.delete", P(R"({"name":"FOLIAGE"})")));
  EXPECT_EQ(s.tool.brushes->picked_preset, std::nullopt);
  // Every matching preset goes, built-in ones too.
  s.tool.brushes->brush_presets.push_back(preset("chalk", "x"));
  ASSERT_TRUE(run(s, "brush.presets.delete", P(R"({"name":"Chalk"})")));
  EXPECT_EQ(paint::presets::find(s.tool.brushes->brush_presets, "chalk"), nullptr);
  // Deleting "Foliage" leaves 35 presets, the added "chalk" makes 36, and the last delete takes
  // both chalks, which leaves 34.
  EXPECT_EQ(s.tool.brushes->brush_presets.size(), 34u);
}

TEST(BrushPresets, ListGivesTheShortOrTheFullEntries) {
  Session s;
  brush_state(s);
  // Added by hand after the 36 built-in presets, so it sits at index 36 and gives the list an
  // entry whose tip is a stored tile.
  BrushPreset stored = preset("Stored", "");
  stored.builtin = false;
  stored.brush.tip.value = tile::StoredTile{.key = "abc", .width = 4, .height = 4, .preview = {}, .full = {}};
  s.tool.brushes->brush_presets.push_back(stored);
  auto r = run(s, "brush.presets.list", P("{}"));
  ASSERT_TRUE(r);
  const json::Array& e = *r->find("presets")->if_array();
  ASSERT_EQ(e.size(), 37u);
  // The whole object is compared, so a key added to the short entry or dropped from it fails here,
  // not just a wrong value.
  EXPECT_EQ(e[0], P(R"({"name":"Hard Round","builtin":true,"size":30.0,"hardness":1.0,"tip":"round"})"));
  EXPECT_EQ(e[8], P(R"({"name":"Hard Round Pressure Opacity and Flow","builtin":true,"size":30.0,"hardness":0.9,"tip":"round"})"));
  EXPECT_EQ(*e[14].find("tip"), json::Value("sampled"));  // Chalk, an inline tile
  EXPECT_EQ(*e[36].find("tip"), json::Value("sampled"));  // a stored tip
  EXPECT_EQ(e[0].find("brush"), nullptr);
  auto full = run(s, "brush.presets.list", P(R"({"full":true})"));
  const json::Array& f = *full->find("presets")->if_array();
  // Checked on the stored tip, whose `preview` and `full` are empty: the full entry has to carry a
  // brush for it as well.
  ASSERT_NE(f[36].find("brush"), nullptr);
  EXPECT_EQ(*f[0].find("brush"), brush::to_value(s.tool.brushes->brush_presets[0].brush));
  EXPECT_EQ(edit_checks::refused(s, "brush.presets.list", P(R"({"full":"yes"})")),
            "invalid parameters for `brush.presets.list`: `full`: invalid type: string \"yes\", expected a boolean");
}

// ---- Define from a selection ------------------------------------------------------------------------

// A 100 x 100 RGB document over white with a pixel layer "L" active.
void open_paper(Session& s, std::uint32_t size = 100) {
  // The layer is filled with opaque white, which counts as no paint, so a test sees just the marks
  // it draws itself.
  Document d = Document::create("D", size, size, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", layer_builders::kRgba8));
  layer_builders::pixels_of(d.layers.back())
      .fill_rect(Rect{0, 0, std::int32_t(size), std::int32_t(size)}, from_rgba(layer_builders::kRgba8, {1, 1, 1, 1}));
  // The id is read before the document is moved into the session, since `d` must not be used for
  // it afterwards.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
}

Surface& layer_pixels(Session& s) {
  // Copies the document and puts the copy in the session, so that the test has one it can write
  // to. The reference returned belongs to that copy: finish painting through it before running a
  // command that may put another document in its place.
  auto d = std::make_shared<Document>(*s.active_state()->doc);
  s.active_state()->doc = d;
  return layer_builders::pixels_of(d->layers.back());
}

TEST(DefineFromSelection, BlackStrokesOnWhitePaperGiveTheirBoundingBoxAsFullCoverage) {
  Session s;
  open_paper(s);
  // The strokes span x 20 to 42 and y 30 to 45, so the tip should be 22 by 15 although the
  // selection is 60 by 60. Red gives 1 - 0.3 = 0.7 coverage, and the transparent pixel gives 0
  // although its colour is black.
  Surface& px = layer_pixels(s);
  px.fill_rect(Rect{20, 30, 30, 32}, from_rgba(layer_builders::kRgba8, {0, 0, 0, 1}));
  px.fill_rect(Rect{40, 35, 42, 45}, from_rgba(layer_builders::kRgba8, {0, 0, 0, 1}));
  px.fill_rect(Rect{25, 40, 26, 41}, from_rgba(layer_builders::kRgba8, {1, 0, 0, 1}));   // red: 0.7
  px.fill_rect(Rect{26, 40, 27, 41}, from_rgba(layer_builders::kRgba8, {0, 0, 0, 0}));   // transparent
  ASSERT_TRUE(run(s, "select.rect", P(R"({"x":10,"y":10,"width":60,"height":60})")));
  auto r = run(s, "brush.defineFromSelection", P(R"({"name":" Strokes "})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, P(R"({"name":"Strokes","width":22,"height":15})"));
  const BrushToolState& st = *s.tool.brushes;
  ASSERT_EQ(st.brush_presets.back().name, "Strokes");
  // The new brush is both made current and saved as a preset, so the two have to be equal.
  EXPECT_EQ(st.brush_presets.back().brush, st.brush);
  EXPECT_EQ(st.picked_preset, "Strokes");
  const auto* sampled = std::get_if<brush::TipShape::Sampled>(&st.brush.tip.value);
  ASSERT_NE(sampled, nullptr);
  const tile::GrayTile& t = *sampled->tile;
  ASSERT_EQ(t.width, 22u);
  ASSERT_EQ(t.height, 15u);
  // Turns document coordinates into an offset in the tile, whose origin is the corner (20, 30) of
  // the box. (41, 44) gives 14 * 22 + 21 = 329, the last of the 330 samples.
  auto at = [&](int x, int y) { return t.data[std::size_t(y - 30) * 22 + std::size_t(x - 20)]; };
  EXPECT_EQ(at(20, 30), 65535);
  EXPECT_EQ(at(41, 44), 65535);
  // White paper between the two strokes: inside the box, yet without coverage.
  EXPECT_EQ(at(30, 33), 0);
  // The expected sample goes through the tile's own conversion from float, so the check doesn't
  // depend on how 0.7 is rounded to 16 bits.
  EXPECT_EQ(at(25, 40), tile::GrayTile::from_f32(1, 1, std::array{0.7f}).data[0]);
  EXPECT_EQ(at(26, 40), 0);
  // The size comes from the paint box, which is 22 pixels along its longer side, so the new brush
  // starts at the scale of the pixels it was made from.
  EXPECT_EQ(st.brush.size, 22.0f);
  EXPECT_EQ(st.brush.spacing, 0.25f);
  EXPECT_FALSE(st.brush.pressure_size);
  EXPECT_EQ(st.brush.hardness, brush::BrushSettings{}.hardness);
}

TEST(DefineFromSelection, ASoftEdgeScalesTheTipByTheSelectionValues) {
  Session s;
  open_paper(s);
  // One even grey under the whole selection leaves the selection values as the sole source of
  // variation in the tip.
  layer_pixels(s).fill_rect(Rect{0, 0, 100, 100}, from_rgba(layer_builders::kRgba8, {0.5f, 0.5f, 0.5f, 1}));
  ASSERT_TRUE(run(s, "select.rect", P(R"({"x":30,"y":30,"width":40,"height":40,"feather":4})")));
  ASSERT_TRUE(run(s, "brush.defineFromSelection", P(R"({"name":"Soft"})")));
  const Surface& sel = *s.active_state()->doc->selection;
  const auto* sampled = std::get_if<brush::TipShape::Sampled>(&s.tool.brushes->brush.tip.value);
  ASSERT_NE(sampled, nullptr);
  const tile::GrayTile& t = *sampled->tile;
  // The grey reaches past the feathered edge, so the paint box is expected to be as wide as the
  // selection's own content.
  const Rect b = sel.content_bounds();
  ASSERT_EQ(t.width, std::uint32_t(b.x1 - b.x0));
  // The tip's samples are the selection values times the grey's darkness, 0.5.
  int compared = 0;
  for (std::int32_t y = b.y0; y < b.y1; ++y)
    for (std::int32_t x = b.x0; x < b.x1; ++x) {
      std::array<float, 1> v{};
      sel.read_pixel(x, y, v);
      const std::uint16_t got = t.data[std::size_t(y - b.y0) * t.width + std::size_t(x - b.x0)];
      // The grey is read back from the layer because 0.5 has no exact 8-bit value. One channel is
      // enough: all three are equal and the weights 0.3, 0.59 and 0.11 add up to 1.
      const float rgb = s.active_state()->doc->layers.back().surface()->rgba(x, y)[0];
      const float want = v[0] * (1.0f - rgb);
      if (want > 0.0001f) {
        // The tolerance is one step of the 16-bit sample, enough for rounding and no more.
        EXPECT_NEAR(got / 65535.0, want, 1.0 / 65535) << x << "," << y;
        ++compared;
      }
    }
  // Keeps the loop from passing without comparing anything. The selected square alone has 40 * 40
  // = 1600 pixels, so a count of 1000 or less would mean much of the tip was skipped.
  EXPECT_GT(compared, 1000);
  EXPECT_LT(t.data[0], t.data[std::size_t(t.height / 2) * t.width + t.width / 2]);  // soft corner, solid middle
}

TEST(DefineFromSelection, RefusesWithTheRightReasons) {
  {
    // One session goes from no document to no selection to no paint to an empty selection, so each
    // refusal is reached by clearing the obstacle before it.
    Session s;
    EXPECT_EQ(error_of(s, "brush.defineFromSelection", R"({"name":"x"})"),
              "command `brush.defineFromSelection` is not available right now: no document");
    open_paper(s);
    EXPECT_NE(error_of(s, "brush.defineFromSelection", R"({"name":"x"})").find("no selection"), std::string::npos);
    // All white: no paint.
    ASSERT_TRUE(run(s, "select.all", P("{}")));
    EXPECT_EQ(error_of(s, "brush.defineFromSelection", R"({"name":"x"})"),
              "invalid parameters for `brush.defineFromSelection`: the selected pixels contain no paint (all "
              "white or transparent)");
    // The selection lies wholly outside a canvas made smaller.
    ASSERT_TRUE(run(s, "select.rect", P(R"({"x":60,"y":60,"width":30,"height":30})")));
    // Shrinks a copy of the document to 50 by 50 while the selection still covers 60 to 90.
    // Nothing of it is left on the canvas, which has to be reported as an empty selection and not
    // as missing paint.
    auto d = std::make_shared<Document>(*s.active_state()->doc);
    d->width = 50;
    d->height = 50;
    s.active_state()->doc = d;
    EXPECT_EQ(error_of(s, "brush.defineFromSelection", R"({"name":"x"})"),
              "invalid parameters for `brush.defineFromSelection`: the selection is empty");
    // The brush state may not exist if the refused commands never needed it. That counts as 36
    // here: what matters is that no preset was added.
    EXPECT_EQ(s.tool.brushes ? s.tool.brushes->brush_presets.size() : 36u, 36u);
  }
  {
    // A paint box 3000 pixels wide.
    Session s;
    open_paper(s, 3100);
    // The paint runs from x 10 to 3010, which is 3000 wide and 2 high, so one side over the limit
    // of 2500 is enough for a refusal. The message gives the size of the paint, not of the
    // 3100-pixel selection.
    layer_pixels(s).fill_rect(Rect{10, 10, 3010, 12}, from_rgba(layer_builders::kRgba8, {0, 0, 0, 1}));
    ASSERT_TRUE(run(s, "select.all", P("{}")));
    EXPECT_EQ(error_of(s, "brush.defineFromSelection", R"({"name":"x"})"),
              "invalid parameters for `brush.defineFromSelection`: selection too large for a brush tip "
              "(3000×2; max 2500 px)");
  }
  {
    // Not a pixel layer: the enable test refuses through dispatch, the handler by itself.
    Session s;
    open_paper(s);
    ASSERT_TRUE(run(s, "select.all", P("{}")));
    // The new group becomes the active layer, while the document and its selection are still
    // there, so the kind of layer is the one thing left to refuse.
    ASSERT_TRUE(run(s, "layer.new.group", P("{}")));
    EXPECT_EQ(error_of(s, "brush.defineFromSelection", R"({"name":"x"})"),
              "command `brush.defineFromSelection` is not available right now: active layer is not a pixel layer");
    // Calls the handler directly and so skips the enable test that run goes through. The handler
    // needs its own check of the layer because a caller can reach it this way.
    auto direct = brush_cmds::define_from_selection(s, P(R"({"name":"x"})"));
    ASSERT_FALSE(direct);
    EXPECT_EQ(direct.error().message(), "invalid parameters for `brush.defineFromSelection`: not a pixel layer");
    // The group is still active, yet the missing name is what gets reported, so the handler looks
    // at the name before the layer.
    EXPECT_EQ(brush_cmds::define_from_selection(s, P("{}")).error().message(),
              "invalid parameters for `brush.defineFromSelection`: missing `name`");
  }
}

// The paint box found from the edges inwards is the one a scan of every pixel gives.
TEST(DefineFromSelection, PaintBoxFromTheEdgesIsTheWholeScansBox) {
  struct Case {
    const char* what;
    // Rectangles exclude their right and bottom edges, so Rect{0, 0, 1, 1} is a single pixel. An
    // empty list leaves the paper white.
    std::vector<Rect> black;  // painted on the 64 x 48 white paper
    Rect selected;
  };
  const Case cases[] = {
      {"nothing painted", {}, Rect{0, 0, 64, 48}},
      {"one pixel in a corner", {Rect{0, 0, 1, 1}}, Rect{0, 0, 64, 48}},
      {"one pixel in the middle", {Rect{30, 20, 31, 21}}, Rect{0, 0, 64, 48}},
      {"opposite corners", {Rect{0, 47, 1, 48}, Rect{63, 0, 64, 1}}, Rect{0, 0, 64, 48}},
      {"a stroke cut by the selection", {Rect{5, 10, 60, 14}}, Rect{20, 8, 40, 30}},
      {"paint outside the selection only", {Rect{0, 0, 10, 10}}, Rect{20, 20, 40, 40}},
      {"a column and a row", {Rect{12, 3, 13, 40}, Rect{2, 30, 50, 31}}, Rect{0, 0, 64, 48}},
  };
  for (const Case& c : cases) {
    Session s;
    Document d = Document::create("D", 64, 48, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::raster("L", layer_builders::kRgba8));
    Surface& px = layer_builders::pixels_of(d.layers.back());
    px.fill_rect(Rect{0, 0, 64, 48}, from_rgba(layer_builders::kRgba8, {1, 1, 1, 1}));
    // Painting is done before the document is moved into the session, so `px` is not used after
    // the move.
    for (const Rect& b : c.black) px.fill_rect(b, from_rgba(layer_builders::kRgba8, {0, 0, 0, 1}));
    const LayerId id = d.layers.back().id;
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(id));
    // select.rect wants a width and a height, so they are worked out from the edges: Rect{20, 8,
    // 40, 30} becomes 20 by 22.
    ASSERT_TRUE(run(s, "select.rect",
                    P("{\"x\":" + std::to_string(c.selected.x0) + ",\"y\":" + std::to_string(c.selected.y0) +
                      ",\"width\":" + std::to_string(c.selected.x1 - c.selected.x0) +
                      ",\"height\":" + std::to_string(c.selected.y1 - c.selected.y0) + "}")));
    const Document& doc = *s.active_state()->doc;
    const Surface& sel = *doc.selection;
    const Surface& layer = *doc.layers.back().surface();
    const Rect r = Rect::intersect(sel.content_bounds(), Rect{0, 0, 64, 48});
    // Every pixel of r, one at a time.
    std::int32_t x0 = r.x1, y0 = r.y1, x1 = r.x0 - 1, y1 = r.y0 - 1;
    // The box starts inside out, with x0 at r.x1 and x1 at r.x0 - 1. The first painted pixel sets
    // all four edges through min and max, and a box that is still inside out at the end means no
    // paint was found.
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        std::array<float, 1> sv{};
        sel.read_pixel(x, y, sv);
        const auto [cr, cg, cb, ca] = layer.rgba(x, y);
        // Coverage is selection times alpha times darkness, and it counts as paint above 0.0001.
        // The reference scan has to use the rule that paint_box follows, or the two boxes could
        // differ over a faint pixel.
        if (sv[0] * ca * (1.0f - (0.3f * cr + 0.59f * cg + 0.11f * cb)) > 0.0001f) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      }
    const auto got = brush_cmds::paint_box(sel, layer, r);
    if (x1 < x0) {
      EXPECT_FALSE(got.box) << c.what;
    } else {
      ASSERT_TRUE(got.box) << c.what;
      // x1 and y1 are the last painted column and row, while a Rect excludes its far edges, hence
      // the + 1. For the stroke cut by the selection, the last column 39 and row 13 give Rect{20,
      // 10, 40, 14}.
      EXPECT_EQ(*got.box, (Rect{x0, y0, x1 + 1, y1 + 1})) << c.what;
    }
    // Bounds the work when paint is scarce and the scan has to go deep: at most two evaluations
    // per pixel on average, which is 6144 for the full 64 by 48 paper.
    EXPECT_LE(got.evaluated, 2 * std::size_t(r.x1 - r.x0) * std::size_t(r.y1 - r.y0)) << c.what;
  }
}

// A selection whose paint reaches its edges is refused as too large after its edge rows and
// columns, not after reading every selected pixel.
TEST(DefineFromSelection, TooLargeIsRefusedFromTheEdges) {
  Session s;
  open_paper(s, 3000);
  // Black up to all four edges is the quickest case for a search from the edges inwards, since the
  // outermost rows and columns already settle the box.
  layer_pixels(s).fill_rect(Rect{0, 0, 3000, 3000}, from_rgba(layer_builders::kRgba8, {0, 0, 0, 1}));
  ASSERT_TRUE(run(s, "select.all", P("{}")));
  EXPECT_EQ(error_of(s, "brush.defineFromSelection", R"({"name":"x"})"),
            "invalid parameters for `brush.defineFromSelection`: selection too large for a brush tip "
            "(3000×3000; max 2500 px)");
  const Document& doc = *s.active_state()->doc;
  const auto scan = brush_cmds::paint_box(*doc.selection, *doc.layers.back().surface(), Rect{0, 0, 3000, 3000});
  ASSERT_TRUE(scan.box);
  EXPECT_EQ(*scan.box, (Rect{0, 0, 3000, 3000}));
  // 12,000 evaluations at most, against the 9,000,000 pixels selected. A scan of the whole
  // selection would give the same box and fail here.
  EXPECT_LE(scan.evaluated, std::size_t(4) * 3000);
  EXPECT_EQ(s.tool.brushes ? s.tool.brushes->brush_presets.size() : 36u, 36u);
}

// ---- Groups and folders ------------------------------------------------------------------------------

// A(g1), B(g1, [f]), C(g2), D(g1, [f, h]), E(g3).
Session& with_abcde(Session& s) {
  // Replaces the built-in presets with five small ones. C stands between B and D, so g1 is not in
  // one run; that shows whether a command goes by position in the list or by position in the
  // group. All five start with the built-in flag set.
  brush_state(s).brush_presets = {preset("A", "g1"), preset("B", "g1", {"f"}), preset("C", "g2"),
                                  preset("D", "g1", {"f", "h"}), preset("E", "g3")};
  return s;
}

// Works as a compact picture of the list because the names are single letters: "CEABD" is the
// whole order at a glance.
std::string order(const Session& s) {
  std::string out;
  for (const BrushPreset& p : s.tool.brushes->brush_presets) out += p.name;
  return out;
}

TEST(BrushPresetGroups, OrdersOfGroupsAndFolders) {
  Session s;
  with_abcde(s);
  const auto& list = s.tool.brushes->brush_presets;
  // Groups come in the order of their first preset. D, a later member of g1, doesn't bring it in a
  // second time.
  EXPECT_EQ(brush_preset_cmds::group_order(list), (std::vector<std::string>{"g1", "g2", "g3"}));
  // Only the level directly below is given: D lies in [f, h], but from the top of g1 it adds just
  // `f`, which B has already given. Asking below `f` yields `h`.
  EXPECT_EQ(brush_preset_cmds::subfolder_order(list, "g1", {}), (std::vector<std::string>{"f"}));
  EXPECT_EQ(brush_preset_cmds::subfolder_order(list, "g1", {"f"}), (std::vector<std::string>{"h"}));
  // D is at index 3 of the list, but C belongs to g2 and is not counted, so A and B before it make
  // its position 2. An index past the end gives 0.
  EXPECT_EQ(brush_preset_cmds::position_in_group(list, 3), 2u);
  EXPECT_EQ(brush_preset_cmds::position_in_group(list, 9), 0u);
}

TEST(BrushPresetGroups, MovesRenamesAndDeletesGiveTheListsAndAnswers) {
  struct Case {
    // `order` is the list after the command as joined letters, and `answer` is the command's full
    // reply.
    std::string_view id, params, order, answer;
  };
  // Without `index` or `before`, a group or preset goes last among its siblings. Moving a group
  // also gathers its presets: g1 at index 0 gives ABDCE, with D pulled ahead of C. An index counts
  // within the group and is cut to its end, so A at index 7 lands at 2, after B and D. `before`
  // can also set the destination: A before C moves into g2.
  const Case cases[] = {
      {"brush.presets.moveGroup", R"({"group":"g1"})", "CEABD", R"({"group":"g1","index":2})"},
      {"brush.presets.moveGroup", R"({"group":"g1","index":0})", "ABDCE", R"({"group":"g1","index":0})"},
      {"brush.presets.moveGroup", R"({"group":"g1","before":"g3"})", "CABDE", R"({"group":"g1","index":1})"},
      {"brush.presets.moveGroup", R"({"group":"g3","index":1})", "ABECD", R"({"group":"g3","index":1})"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f","h"]})", "ABDCE",
       R"({"group":"g1","folder":["f","h"],"index":0})"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f"]})", "ABDCE", R"({"group":"g1","folder":["f"],"index":0})"},
      {"brush.presets.move", R"({"name":"A","folder":["f"]})", "BCDAE",
       R"({"name":"A","group":"g1","folder":["f"],"index":2})"},
      {"brush.presets.move", R"({"name":"A","group":"g2"})", "BCADE", R"({"name":"A","group":"g2","folder":[],"index":1})"},
      {"brush.presets.move", R"({"name":"A","before":"C"})", "BACDE", R"({"name":"A","group":"g2","folder":[],"index":0})"},
      {"brush.presets.move", R"({"name":"e","index":0,"group":"g1"})", "EABCD",
       R"({"name":"E","group":"g1","folder":[],"index":0})"},
      {"brush.presets.move", R"({"name":"A","index":7})", "BCDAE", R"({"name":"A","group":"g1","folder":[],"index":2})"},
      {"brush.presets.move", R"({"name":"C","group":"  "})", "ABDEC", R"({"name":"C","group":"","folder":[],"index":0})"},
      {"brush.presets.renameGroup", R"({"group":"g1","folder":["f"],"newName":"k"})", "ABCDE",
       R"({"group":"g1","folder":["k"]})"},
      {"brush.presets.renameGroup", R"({"group":"g2","newName":" g9 "})", "ABCDE", R"({"group":"g9"})"},
      {"brush.presets.deleteGroup", R"({"group":"g1","folder":["f"]})", "ACE", R"({"deleted":2,"count":3})"},
      {"brush.presets.deleteGroup", R"({"group":"g1"})", "CE", R"({"deleted":3,"count":2})"},
      {"brush.presets.rename", R"({"name":"A","newName":"a"})", "aBCDE", R"({"name":"a"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    // A fresh session for each case, so that an expected order depends on its own command and not
    // on the ones before it.
    Session s;
    with_abcde(s);
    const std::uint64_t revision = s.tool.brush_presets_revision;
    auto r = run(s, c.id, P(c.params));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, P(c.answer));
    EXPECT_EQ(order(s), c.order);
    // One command moves the revision by exactly one, even when it changes several presets, as when
    // deleting g1 removes three.
    EXPECT_EQ(s.tool.brush_presets_revision, revision + 1);
  }
}

TEST(BrushPresetGroups, WhatEachChangeDoesToTheFoldersAndTheBuiltInFlags) {
  Session s;
  with_abcde(s);
  const auto& list = s.tool.brushes->brush_presets;
  ASSERT_TRUE(run(s, "brush.presets.renameGroup", P(R"({"group":"g1","folder":["f"],"newName":"k"})")));
  EXPECT_EQ(list[1].folder, (std::vector<std::string>{"k"}));
  // Renaming `f` rewrites that one step in the path of everything below it, so D goes from [f, h]
  // to [k, h] and its inner folder is kept.
  EXPECT_EQ(list[3].folder, (std::vector<std::string>{"k", "h"}));
  // B lost its flag because its path changed. A is in the same group but outside the renamed
  // folder, so it keeps its flag.
  EXPECT_FALSE(list[1].builtin);
  EXPECT_TRUE(list[0].builtin);
  // Moving a group keeps the flags; moving a preset into another folder clears its own.
  ASSERT_TRUE(run(s, "brush.presets.moveGroup", P(R"({"group":"g3","index":0})")));
  EXPECT_TRUE(list[0].builtin);  // E
  ASSERT_TRUE(run(s, "brush.presets.move", P(R"({"name":"A","folder":["k"]})")));
  // A pointer into the list, read before the next command runs, since a later move can put another
  // preset in that place.
  const BrushPreset* a = paint::presets::find(list, "A");
  EXPECT_FALSE(a->builtin);
  EXPECT_EQ(a->folder, (std::vector<std::string>{"k"}));
  // A move within the same place keeps the flag.
  ASSERT_TRUE(run(s, "brush.presets.move", P(R"({"name":"C","index":0})")));
  EXPECT_TRUE(paint::presets::find(list, "C")->builtin);
  // A repeat of the same name changes nothing; a rename follows the picked name.
  ASSERT_TRUE(run(s, "brush.presets.setCurrent", P(R"({"name":"c"})")));
  const std::uint64_t revision = s.tool.brush_presets_revision;
  // "c" finds the preset stored as "C", and the new name equals the stored spelling, so the
  // command succeeds and the revision stays.
  ASSERT_TRUE(run(s, "brush.presets.rename", P(R"({"name":"c","newName":"C"})")));
  EXPECT_EQ(s.tool.brush_presets_revision, revision);
  ASSERT_TRUE(run(s, "brush.presets.rename", P(R"({"name":"c","newName":"Sea"})")));
  EXPECT_EQ(s.tool.brushes->picked_preset, "Sea");
  // The renamed "Sea" is the one preset in g2 and also the picked one, so deleting the group has
  // to clear the picked name.
  ASSERT_TRUE(run(s, "brush.presets.deleteGroup", P(R"({"group":"g2"})")));
  EXPECT_EQ(s.tool.brushes->picked_preset, std::nullopt);
  // The ungrouped group can be renamed into a named one.
  ASSERT_TRUE(run(s, "brush.presets.move", P(R"({"name":"E","group":""})")));
  // An empty string is a valid group here and stands for the ungrouped presets, unlike a `group`
  // that is absent or null, which is refused as missing.
  ASSERT_TRUE(run(s, "brush.presets.renameGroup", P(R"({"group":"","newName":"loose"})")));
  EXPECT_EQ(paint::presets::find(list, "E")->group, "loose");
}

TEST(BrushPresetGroups, RefusalsCarryTheirExactMessagesAndChangeNothing) {
  // 33 folder names, "n0" to "n32", one more than the 32 allowed. Each name is valid by itself, so
  // the count must be what is refused.
  const std::string many = [] {
    std::string out = "[";
    for (int i = 0; i < 33; ++i) out += (i > 0 ? ",\"n" : "\"n") + std::to_string(i) + "\"";
    return out + "]";
  }();
  // One character over the limit of 255.
  const std::string long_name(256, 'x');
  // 255 characters in 510 bytes. A limit that counted bytes would refuse this name, so it serves
  // below both as the longest name allowed and, with one "x" added, as one too long.
  const std::string long_wide = [] {
    std::string out;
    for (int i = 0; i < 255; ++i) out += "\xc3\xa9";
    return out;
  }();
  const std::string folder_message =
      "`folder` must be a list of at most 32 folder names (non-empty strings of at most 255 characters)";
  struct Case {
    // Owning strings, not views: several params are put together from temporaries, and a view into
    // one would dangle once the table is built.
    std::string id, params, message;
  };
  // The rows also fix the order of the checks: an unknown `name` is reported before a missing
  // `newName`. Matching differs too. Preset names ignore ASCII case, so "b" collides with B, while
  // group and folder names are exact, so "G1" and "F" are unknown. A `before` naming a group is
  // trimmed (" g1" is g1), but one naming a folder is not (" f" is no sibling). The index has to
  // be an integer, so 2.0 is refused.
  const std::vector<Case> cases = {
      {"brush.presets.rename", R"({"newName":"Z"})", "missing `name`"},
      {"brush.presets.rename", R"({"name":null,"newName":"Z"})", "missing `name`"},
      {"brush.presets.rename", R"({"name":5,"newName":"Z"})", "`name`: invalid type: integer `5`, expected a string"},
      {"brush.presets.rename", R"({"name":"A","newName":true})",
       "`newName`: invalid type: boolean `true`, expected a string"},
      {"brush.presets.rename", R"({"name":["A"],"newName":"Z"})", "`name`: invalid type: sequence, expected a string"},
      {"brush.presets.rename", R"({"name":")" + long_name + R"("})", "`name` is longer than 255 characters"},
      {"brush.presets.rename", R"({"name":"Q"})", "no brush preset named `Q`"},
      {"brush.presets.rename", R"({"name":"A"})", "missing `newName`"},
      {"brush.presets.rename", R"({"name":"A","newName":")" + long_name + R"("})",
       "`newName` is longer than 255 characters"},
      {"brush.presets.rename", R"({"name":"A","newName":"b"})", "a brush preset named `b` already exists"},
      {"brush.presets.move", R"({"name":"A","before":3})", "`before`: invalid type: integer `3`, expected a string"},
      {"brush.presets.move", R"({"name":"A","before":"Q"})", "no brush preset named `Q`"},
      {"brush.presets.move", R"({"name":"A","before":"a"})", "`before` names the preset being moved"},
      {"brush.presets.move", R"({"name":"A","index":-1})", "`index` must be a non-negative integer"},
      {"brush.presets.move", R"({"name":"A","index":2.0})", "`index` must be a non-negative integer"},
      {"brush.presets.move", R"({"name":"A","folder":)" + many + "}", folder_message},
      {"brush.presets.move", R"({"name":"A","folder":["f"," "]})", folder_message},
      {"brush.presets.move", R"({"name":"A","folder":[1]})", folder_message},
      {"brush.presets.move", R"({"name":"A","folder":"f"})", folder_message},
      {"brush.presets.move", R"({"name":"A","group":7})", "`group` must be a group name (string, at most 255 characters)"},
      {"brush.presets.move", R"({"name":"A","group":")" + long_name + R"("})",
       "`group` must be a group name (string, at most 255 characters)"},
      {"brush.presets.move", R"({"name":"A","before":"C","group":"g1"})", "`before` is not in group `g1`"},
      {"brush.presets.move", R"({"name":"A","before":"D","folder":[]})", "`before` is not in that folder"},
      {"brush.presets.moveGroup", R"({})", "missing `group`"},
      {"brush.presets.moveGroup", R"({"group":null})", "missing `group`"},
      {"brush.presets.moveGroup", R"({"group":[]})", "`group` must be a group name (string, at most 255 characters)"},
      {"brush.presets.moveGroup", R"({"group":"G1"})", "no brush preset group named `G1`"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":[""]})", folder_message},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["h"]})", "no folder `h` in brush preset group `g1`"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f","x"]})", "no folder `f/x` in brush preset group `g1`"},
      {"brush.presets.moveGroup", R"({"group":"g1","before":5})",
       "`before` must be a group name (string, at most 255 characters)"},
      {"brush.presets.moveGroup", R"({"group":"g1","before":"g7"})", "no brush preset group named `g7`"},
      {"brush.presets.moveGroup", R"({"group":"g1","before":" g1"})", "`before` names the group being moved"},
      {"brush.presets.moveGroup", R"({"group":"g1","index":"0"})", "`index` must be a non-negative integer"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f"],"before":"f"})", "`before` names the folder being moved"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f"],"before":" f"})",
       "`before` must name a folder next to the one being moved"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f"],"before":1})",
       "`before` must name a folder next to the one being moved"},
      {"brush.presets.moveGroup", R"({"group":"g1","folder":["f"],"index":-2})", "`index` must be a non-negative integer"},
      {"brush.presets.renameGroup", R"({"group":"g1"})", "missing `newName`"},
      {"brush.presets.renameGroup", R"({"group":"g1","newName":"g2"})", "a group named `g2` already exists"},
      {"brush.presets.renameGroup", R"({"group":"g1","folder":["f","h"],"newName":")" + long_wide + "x\"}",
       "`newName` is longer than 255 characters"},
      {"brush.presets.deleteGroup", R"({"group":"g4"})", "no brush preset group named `g4`"},
      {"brush.presets.deleteGroup", R"({"group":"g1","folder":["F"]})", "no folder `F` in brush preset group `g1`"},
  };
  for (const Case& c : cases) {
    // The params are cut to 120 characters so that the cases with very long names stay readable in
    // a failure report.
    SCOPED_TRACE(c.id + " " + c.params.substr(0, 120));
    Session s;
    with_abcde(s);
    // A copy of the complete presets, not just their names, so a changed folder, group or flag
    // behind a refusal is caught as well.
    const std::vector<BrushPreset> before = s.tool.brushes->brush_presets;
    const std::uint64_t revision = s.tool.brush_presets_revision;
    EXPECT_EQ(error_of(s, c.id, c.params), "invalid parameters for `" + c.id + "`: " + c.message);
    EXPECT_EQ(s.tool.brushes->brush_presets, before);
    EXPECT_EQ(s.tool.brush_presets_revision, revision);
  }
  // 255 two-byte characters are within the limit.
  Session s;
  with_abcde(s);
  // The accepted side of the limit: the same 255 characters that are refused above once an "x" is
  // added.
  EXPECT_EQ(error_of(s, "brush.presets.rename", R"({"name":"A","newName":")" + long_wide + "\"}"), "ok");
}

// ---- The brush keys ----------------------------------------------------------------------------------

TEST(BrushKeys, SizeAndHardnessStepsAtEveryBoundary) {
  struct Case {
    float from;
    bool up;
    float want;
  };
  // Going up adds a quarter, rounded: 31 gives 38.75, so 39. Going down takes four fifths: 16
  // gives 12.8, so 13. Where rounding would stand still, the size still moves by 1: 1 goes up to
  // 2, and 2 goes down to 1 because 1.6 would round back to 2. Results stay within 1 and 5000 even
  // from a size outside that range, so 0.5 down gives 1 and 6000 up gives 5000.
  const Case sizes[] = {
      {20, true, 25},  {25, true, 31},  {31, true, 39},  {39, true, 49},   {95, true, 119},
      {1, true, 2},    {2, true, 3},    {4999, true, 5000}, {5000, true, 5000}, {4500, true, 5000},
      {20, false, 16}, {16, false, 13}, {13, false, 10}, {6, false, 5},    {3, false, 2},
      {1, false, 1},   {1.4f, false, 1}, {1.8f, false, 1}, {2, false, 1}, {2.4f, false, 2}, {2.5f, false, 2},
      {5000, false, 4000}, {0.5f, true, 1.5f}, {0.5f, false, 1}, {6000, false, 4800}, {6000, true, 5000},
  };
  for (const Case& c : sizes)
    EXPECT_EQ(brush_key_cmds::stepped_size(c.from, c.up), c.want) << c.from << (c.up ? " up" : " down");
  // The values fit snapping to the nearest quarter first, with halves going up, and then stepping
  // by 0.25. So 0.6 counts as 0.5 and gives 0.75 or 0.25, 0.125 counts as 0.25 and goes up to 0.5,
  // and 0.875 counts as 1 and goes down to 0.75. The ends 0 and 1 hold. Quarters are exact in a
  // float, so comparing with equality is sound.
  const Case hardness[] = {
      {0.6f, true, 0.75f}, {0.6f, false, 0.25f}, {1, true, 1},     {0, false, 0},       {0, true, 0.25f},
      {1, false, 0.75f},   {0.125f, true, 0.5f}, {0.1f, true, 0.25f}, {0.875f, false, 0.75f}, {0.5f, true, 0.75f},
  };
  for (const Case& c : hardness)
    EXPECT_EQ(brush_key_cmds::stepped_hardness(c.from, c.up), c.want) << c.from << (c.up ? " up" : " down");
}

TEST(BrushKeys, TheCommandsGoThroughSetBrushAndKeepEverythingElse) {
  Session s;
  ASSERT_TRUE(run(s, "tools.setBrush", P(R"({"preset":"chalk","coalesce":"drag"})")));
  ASSERT_TRUE(run(s, "tools.setBrush", P(R"({"hardness":0.6,"coalesce":"drag"})")));
  // Confirms that a run of coalesced changes is open; otherwise the later check that the key press
  // ends it would prove nothing.
  ASSERT_TRUE(s.tool.brushes->brush_coalesce.has_value());
  // A copy, so it keeps the settings from before the key press and can be compared with the
  // changed brush.
  const brush::BrushSettings before = s.tool.brushes->brush;
  // The `size` in the params is ignored: the result is one step up from the current size, not a
  // step from 3 and not 3 itself.
  auto r = run(s, "tools.increaseBrushSize", P(R"({"size":3})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("size"), json::Value(50.0));
  brush::BrushSettings want = before;
  want.size = 50;
  // Comparing the whole brush shows that the size is the one setting that moved.
  EXPECT_EQ(s.tool.brushes->brush, want);
  const auto* tip = std::get_if<brush::TipShape::Sampled>(&s.tool.brushes->brush.tip.value);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->tile, std::get<brush::TipShape::Sampled>(before.tip.value).tile);  // the same shared image
  EXPECT_EQ(s.tool.brushes->picked_preset, "chalk");
  EXPECT_FALSE(s.tool.brushes->brush_coalesce.has_value());
  // Hardness 0.6 counts as 0.5, so one step up gives 0.75.
  ASSERT_TRUE(run(s, "tools.increaseBrushHardness", P("{}")));
  EXPECT_EQ(s.tool.brushes->brush.hardness, 0.75f);
  // Null params are accepted like an empty object, and the `hardness` in the next call is ignored.
  // Two steps down from 0.75 pass 0.5 and end at 0.25.
  ASSERT_TRUE(run(s, "tools.decreaseBrushHardness", P("null")));
  ASSERT_TRUE(run(s, "tools.decreaseBrushHardness", P(R"({"hardness":1})")));
  EXPECT_EQ(s.tool.brushes->brush.hardness, 0.25f);
  ASSERT_TRUE(run(s, "tools.decreaseBrushSize", P("{}")));
  EXPECT_EQ(s.tool.brushes->brush.size, 40.0f);
  // A stored tip that cannot load: the key fails as "tools.setBrush" does and changes nothing.
  s.tool.brushes->brush.tip.value = tile::StoredTile{.key = "k1", .width = 4, .height = 4, .preview = {}, .full = {}};
  const brush::BrushSettings stored = s.tool.brushes->brush;
  // The error names `tools.setBrush` although a key command was run, because the key hands its new
  // size to that command and passes the refusal on. The stored tip needs a preset store to load
  // from, and this session has none attached.
  EXPECT_EQ(error_of(s, "tools.increaseBrushSize", "{}"),
            "invalid parameters for `tools.setBrush`: brush tip k1 is not available: no preset store is attached");
  // The new size must not stay behind when the tip fails to load, so the brush is compared as a
  // whole with the copy taken before the key press.
  EXPECT_EQ(s.tool.brushes->brush, stored);
}

}  // namespace brush_presets_test
}  // namespace brevanto
