// The built-in presets against the preset table written out a second time here, as the
// JSON form of each brush's settings over the common base, and read by the brush reader;
// the tips named by their generator calls.
#include "paint/presets/builtin.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/brush/settings.hpp"
#include "paint/procedural/procedural.hpp"

namespace brevanto::paint::presets {
namespace {

using brush::BrushPreset;
using brush::BrushSettings;
namespace gen = procedural;

// `over` merged into `base`, objects member by member.
json::Value merged(json::Value base, const json::Value& over) {
  // base is a by-value copy, so edits through b leave the caller's value as it was. The pointers
  // are null for anything that is not an object; then over replaces base whole, which is how
  // numbers, strings and arrays are overridden and how the recursion ends.
  json::Object* b = base.if_object();
  const json::Object* o = over.if_object();
  if (!b || !o) return over;
  for (const auto& [k, v] : *o) {
    // Over the base {"spacing":0.25,"pressureSize":false}, a row with "spacing":0.1 changes the
    // spacing to 0.1 and keeps pressureSize, while a key the base lacks, such as size, is added as
    // it is.
    auto it = b->find(k);
    if (it == b->end())
      b->emplace(k, v);
    else
      it->second = merged(it->second, v);
  }
  return base;
}

// What one built-in preset must look like. The settings are JSON text and a generated tip stands
// apart from them as a call; the test reads the first and then sets the second on the result.
struct Row {
  const char* name;
  const char* group;
  // Called inside the test, once for its row, so the tile is made there and not while the table is
  // initialised.
  std::function<tile::GrayTile()> tip;  // empty: round
  // Read only when tip is set. The test compares it with "tip" and sends anything else to the dual
  // brush, so the spelling matters.
  const char* tip_in;                   // "tip" or "dualBrush"
  // Only what differs from the common base needs to be given. Keys found in neither are left to
  // the brush reader's defaults, also inside nested objects such as shapeDynamics.
  const char* json;
};

// Rows stand in the order builtin() returns, as the test pairs them by index: 12 General, 8 Dry
// Media, 6 Wet Media and 10 Special Effects. Adding or moving a preset means the same change here
// and in the counts and positions checked further down. Fourteen rows name a generator call, whose
// arguments must yield the same samples as the preset's tip. Texture patterns stay in the JSON as
// style, size and seed.
const Row kRows[] = {
    {"Hard Round", "General", {}, "", R"({"size":30,"hardness":1,"spacing":0.25})"},
    {"Soft Round", "General", {}, "", R"({"size":45,"hardness":0,"spacing":0.25})"},
    {"Hard Round Fine", "General", {}, "", R"({"size":5,"hardness":1,"spacing":0.1})"},
    {"Soft Round Large", "General", {}, "", R"({"size":300,"hardness":0,"spacing":0.15})"},
    {"Hard Round Pressure Size",
     "General",
     {},
     "",
     R"({"size":30,"hardness":1,"spacing":0.25,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure"}}})"},
    {"Soft Round Pressure Size",
     "General",
     {},
     "",
     R"({"size":45,"hardness":0,"spacing":0.25,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure"}}})"},
    {"Hard Round Pressure Opacity",
     "General",
     {},
     "",
     R"({"size":30,"hardness":1,"spacing":0.25,
         "transfer":{"enabled":true,"opacity":{"control":"penPressure"}}})"},
    {"Soft Round Pressure Opacity",
     "General",
     {},
     "",
     R"({"size":45,"hardness":0,"spacing":0.25,
         "transfer":{"enabled":true,"opacity":{"control":"penPressure"}}})"},
    {"Hard Round Pressure Opacity and Flow",
     "General",
     {},
     "",
     R"({"size":30,"hardness":0.9,"spacing":0.25,
         "transfer":{"enabled":true,"opacity":{"control":"penPressure"},
                     "flow":{"control":"penPressure","minimum":0.2}}})"},
    {"Airbrush Soft",
     "General",
     {},
     "",
     R"({"size":80,"hardness":0,"spacing":0.1,"flow":0.1,"buildUp":true,"buildUpRate":25})"},
    {"Airbrush Pressure Flow",
     "General",
     {},
     "",
     R"({"size":120,"hardness":0,"spacing":0.1,"flow":0.15,"buildUp":true,"buildUpRate":30,
         "transfer":{"enabled":true,"flow":{"control":"penPressure"}}})"},
    {"Calligraphy Flat",
     "General",
     {},
     "",
     R"({"size":28,"hardness":1,"spacing":0.05,"angle":45,"roundness":0.2})"},
    {"Hard Pencil", "Dry Media", {}, "", R"({"size":3,"hardness":1,"spacing":0.1,"aliased":true})"},
    {"Soft Pencil",
     "Dry Media",
     {},
     "",
     R"({"size":6,"hardness":0.6,"spacing":0.08,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.4}},
         "transfer":{"enabled":true,"opacity":{"control":"penPressure","minimum":0.15}},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":21}},
                    "scale":0.5,"depth":0.8}})"},
    {"Chalk", "Dry Media", [] { return gen::chalk_tip(64, 7); }, "tip",
     R"({"size":40,"hardness":1,"spacing":0.2,
         "shapeDynamics":{"enabled":true,"size":{"jitter":0.15},"angle":{"jitter":1}},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":3}},
                    "depth":0.6}})"},
    {"Charcoal", "Dry Media", [] { return gen::charcoal_tip(64, 4); }, "tip",
     R"({"size":45,"hardness":1,"spacing":0.12,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.5},
                          "angle":{"control":"direction"}},
         "transfer":{"enabled":true,"opacity":{"control":"penPressure","minimum":0.3}},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":5}},
                    "depth":0.7,"mode":"subtract"}})"},
    {"Pastel", "Dry Media", [] { return gen::chalk_tip(64, 31); }, "tip",
     R"({"size":50,"hardness":1,"spacing":0.15,
         "shapeDynamics":{"enabled":true,"angle":{"jitter":1},
                          "roundness":{"jitter":0.3,"minimum":0.5}},
         "scattering":{"enabled":true,"scatter":{"jitter":0.25}},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"canvas","size":64,"seed":2}},
                    "depth":0.55,"mode":"subtract"}})"},
    {"Wax Crayon",
     "Dry Media",
     {},
     "",
     R"({"size":22,"hardness":0.85,"spacing":0.08,"roundness":0.7,
         "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":128,"seed":17}},
                    "depth":0.9,"depthJitter":{"jitter":0.3},"eachTip":true,"mode":"hardMix"}})"},
    {"Dry Bristle", "Dry Media", [] { return gen::bristle_tip(64, 5); }, "tip",
     R"({"size":50,"hardness":1,"spacing":0.04,
         "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}},
         "transfer":{"enabled":true,"flow":{"control":"fade","fadeSteps":400,"minimum":0.1}}})"},
    {"Rake", "Dry Media", [] { return gen::rake_tip(64, 3, 7); }, "tip",
     R"({"size":60,"hardness":1,"spacing":0.03,
         "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}},
         "transfer":{"enabled":true,"opacity":{"control":"penPressure","minimum":0.25}}})"},
    {"Watercolor Wet Edges",
     "Wet Media",
     {},
     "",
     R"({"size":60,"hardness":0.3,"spacing":0.25,"wetEdges":true,
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":256,"seed":9}},
                    "scale":1.5,"depth":0.35}})"},
    {"Watercolor Wash",
     "Wet Media",
     {},
     "",
     R"({"size":140,"hardness":0,"spacing":0.12,"flow":0.35,"wetEdges":true,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.35}},
         "transfer":{"enabled":true,"flow":{"control":"penPressure","jitter":0.2}},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"paper","size":256,"seed":13}},
                    "scale":2,"depth":0.25}})"},
    {"Ink Pen",
     "Wet Media",
     {},
     "",
     R"({"size":8,"hardness":1,"spacing":0.05,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.15}},
         "smoothing":{"amount":0.35}})"},
    {"Oil Bristle", "Wet Media", [] { return gen::bristle_tip(64, 41); }, "tip",
     R"({"size":70,"hardness":1,"spacing":0.03,
         "shapeDynamics":{"enabled":true,"size":{"control":"penPressure","minimum":0.6},
                          "angle":{"control":"direction"}},
         "colorDynamics":{"enabled":true,"perTip":false,"fgBg":{"jitter":0.15},
                          "brightnessJitter":0.05},
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"canvas","size":64,"seed":4}},
                    "depth":0.3}})"},
    {"Gouache Flat",
     "Wet Media",
     {},
     "",
     R"({"size":40,"hardness":0.9,"spacing":0.05,"roundness":0.35,
         "shapeDynamics":{"enabled":true,"angle":{"control":"direction"}},
         "transfer":{"enabled":true,"flow":{"control":"fade","fadeSteps":600,"minimum":0.35}}})"},
    {"Ink Wash Sponge", "Wet Media", [] { return gen::sponge_tip(96, 8); }, "tip",
     R"({"size":70,"hardness":1,"spacing":0.3,"flow":0.6,"wetEdges":true,
         "shapeDynamics":{"enabled":true,"size":{"jitter":0.2},"angle":{"jitter":1}}})"},
    {"Spatter", "Special Effects", [] { return gen::spatter_tip(64, 11, 14); }, "tip",
     R"({"size":60,"hardness":1,"spacing":0.6,
         "shapeDynamics":{"enabled":true,"size":{"jitter":0.6,"minimum":0.2},"angle":{"jitter":1},
                          "flipXJitter":true,"flipYJitter":true},
         "scattering":{"enabled":true,"scatter":{"jitter":1.5},"bothAxes":true,"count":2,
                       "countJitter":{"jitter":0.5}}})"},
    {"Stipple", "Special Effects", [] { return gen::spatter_tip(64, 77, 40); }, "tip",
     R"({"size":40,"hardness":1,"spacing":0.5,
         "shapeDynamics":{"enabled":true,"angle":{"jitter":1},"flipXJitter":true},
         "scattering":{"enabled":true,"scatter":{"jitter":0.6},"bothAxes":true},
         "transfer":{"enabled":true,"opacity":{"control":"penPressure"}}})"},
    {"Confetti",
     "Special Effects",
     {},
     "",
     R"({"size":24,"hardness":1,"spacing":1.2,"roundness":0.5,
         "shapeDynamics":{"enabled":true,"size":{"jitter":0.5},"angle":{"jitter":1}},
         "scattering":{"enabled":true,"scatter":{"jitter":3},"bothAxes":true,"count":3},
         "colorDynamics":{"enabled":true,"hueJitter":1,"saturationJitter":0.2,"purity":0.5}})"},
    {"Foliage", "Special Effects", [] { return gen::leaf_tip(64); }, "tip",
     R"({"size":50,"hardness":1,"spacing":0.35,
         "shapeDynamics":{"enabled":true,"size":{"jitter":0.5,"minimum":0.3},"angle":{"jitter":1},
                          "roundness":{"jitter":0.4,"minimum":0.4},"flipYJitter":true},
         "scattering":{"enabled":true,"scatter":{"jitter":1.2},"bothAxes":true,"count":2,
                       "countJitter":{"jitter":0.5}},
         "colorDynamics":{"enabled":true,"fgBg":{"jitter":0.6},"hueJitter":0.04,
                          "brightnessJitter":0.12}})"},
    {"Grass", "Special Effects", [] { return gen::grass_tip(96, 6, 11); }, "tip",
     R"({"size":70,"hardness":1,"spacing":0.25,
         "shapeDynamics":{"enabled":true,
                          "size":{"jitter":0.4,"control":"penPressure","minimum":0.4},
                          "angle":{"jitter":0.06},"flipXJitter":true},
         "scattering":{"enabled":true,"scatter":{"jitter":0.3}},
         "colorDynamics":{"enabled":true,"fgBg":{"jitter":0.7},"hueJitter":0.03}})"},
    {"Sparkle", "Special Effects", [] { return gen::star_tip(64); }, "tip",
     R"({"size":40,"hardness":1,"spacing":1.5,
         "shapeDynamics":{"enabled":true,"size":{"jitter":0.8,"minimum":0.15}},
         "scattering":{"enabled":true,"scatter":{"jitter":2.5},"bothAxes":true},
         "transfer":{"enabled":true,"opacity":{"jitter":0.5}}})"},
    {"Sponge Texture", "Special Effects", [] { return gen::sponge_tip(64, 19); }, "tip",
     R"({"size":60,"hardness":1,"spacing":0.45,
         "shapeDynamics":{"enabled":true,"angle":{"jitter":1}},
         "transfer":{"enabled":true,"opacity":{"jitter":0.3}}})"},
    {"Canvas Texture",
     "Special Effects",
     {},
     "",
     R"({"size":50,"hardness":0.8,"spacing":0.25,
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"canvas","size":64,"seed":1}},
                    "depth":0.7,"mode":"subtract"}})"},
    {"Halftone Dots",
     "Special Effects",
     {},
     "",
     R"({"size":80,"hardness":0.5,"spacing":0.25,
         "texture":{"enabled":true,"pattern":{"procedural":{"style":"dots","size":64,"seed":1}},
                    "mode":"hardMix"}})"},
    {"Dual Grain", "Special Effects", [] { return gen::spatter_tip(48, 23, 20); }, "dualBrush",
     R"({"size":50,"hardness":0.6,"spacing":0.25,"noise":true,
         "dualBrush":{"enabled":true,"size":30,"spacing":0.3,"scatter":1,"bothAxes":true,
                      "count":2,"flip":true}})"},
};

// Moves the tile into a shared constant one and wraps it as a sampled tip. The preset holds a tile
// object of its own, so a match in the table test rests on equal samples and not on equal
// pointers.
brush::TipShape sampled(tile::GrayTile t) {
  return brush::TipShape{
      brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(std::move(t))}};
}

// For each row the JSON is merged over the base and read into settings, a generated tip is put in,
// and the result must equal the whole brush of the preset at the same index. A setting that a
// preset changes without the table saying so therefore fails too.
TEST(BuiltinPresets, MatchTheTable) {
  const std::vector<BrushPreset> list = builtin();
  // Must hold before the loop, which indexes kRows by the length of list.
  ASSERT_EQ(list.size(), std::size(kRows));
  // The common base names just the spacing and turns pressure size off; the reader supplies the
  // rest when it finds no key.
  const auto base = json::parse(R"({"spacing":0.25,"pressureSize":false})");
  ASSERT_TRUE(base);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    const auto over = json::parse(row.json);
    // A slip in a row's JSON text stops here with the parser's message, under the row name given
    // by the trace above.
    ASSERT_TRUE(over) << over.error().message();
    // Reading is a step of its own that can fail after a good parse, since well-formed JSON need
    // not describe a valid brush.
    auto want = brush::read_value(merged(*base, *over));
    ASSERT_TRUE(want) << want.error().message();
    // A std::function without a target tests false, and the tip the reader produced is kept.
    if (row.tip) {
      // string_view compares the characters; comparing the two char pointers directly would
      // compare addresses.
      if (std::string_view(row.tip_in) == "tip")
        want->tip = sampled(row.tip());
      else
        want->dual_brush.tip = sampled(row.tip());
    }
    const BrushPreset& p = list[i];
    EXPECT_EQ(p.name, row.name);
    EXPECT_EQ(p.group, row.group);
    EXPECT_TRUE(p.builtin);
    EXPECT_TRUE(p.folder.empty());
    // Not fatal, so one wrong preset does not hide those after it. Both brushes are printed as
    // text to show which setting differs.
    EXPECT_EQ(p.brush, *want) << brush::to_text(p.brush) << "\nwanted\n" << brush::to_text(*want);
  }
}

// Rules for the list as a whole, checked without the table: which settings the presets leave
// alone, that their tips carry their own samples, and how many presets each group has.
TEST(BuiltinPresets, GroupsNamesAndInvariants) {
  const std::vector<BrushPreset> list = builtin();
  std::map<std::string, int> groups;
  std::set<std::string> names;
  // Counts sampled tips over both tip slots of each preset: 13 sit in the brush itself and one in
  // the dual brush of Dual Grain.
  int generated = 0;
  for (const BrushPreset& p : list) {
    ++groups[p.group];
    names.insert(p.name);
    // Nothing the table leaves alone moves from the base.
    const BrushSettings base;
    // This and the checks on pressure opacity, opacity, erase and seed use fixed values, so they
    // do not follow a change in the defaults. Mode, colours, pose, mixer and locks are compared
    // with a default BrushSettings and do follow it.
    EXPECT_FALSE(p.brush.pressure_size) << p.name;
    EXPECT_FALSE(p.brush.pressure_opacity) << p.name;
    EXPECT_EQ(p.brush.opacity, 1.0f) << p.name;
    EXPECT_EQ(p.brush.mode, base.mode) << p.name;
    EXPECT_EQ(p.brush.color, base.color) << p.name;
    EXPECT_EQ(p.brush.background, base.background) << p.name;
    EXPECT_FALSE(p.brush.erase) << p.name;
    EXPECT_EQ(p.brush.pose, base.pose) << p.name;
    EXPECT_EQ(p.brush.mixer, base.mixer) << p.name;
    EXPECT_EQ(p.brush.locks, base.locks) << p.name;
    EXPECT_EQ(p.brush.seed, 0u) << p.name;
    // Self-contained: round or sampled tips, never stored ones, and written that way.
    for (const brush::TipShape* t : {&p.brush.tip, &p.brush.dual_brush.tip}) {
      EXPECT_FALSE(std::holds_alternative<tile::StoredTile>(t->value)) << p.name;
      // get_if gives null for a round tip, which has no tile to check and is not counted.
      if (const auto* s = std::get_if<brush::TipShape::Sampled>(&t->value)) {
        ++generated;
        // The null test must come first, as usable() is called through the pointer.
        ASSERT_TRUE(s->tile && s->tile->usable()) << p.name;
      }
    }
    const std::string text = record::to_text(p);
    // Searched for with its quotes, so that only the complete JSON string matches and not a longer
    // word that contains it.
    EXPECT_EQ(text.find("\"stored\""), std::string::npos) << p.name;
    // This search and the next one expect compact text, with no space after the colon.
    EXPECT_NE(text.find("\"builtin\":true"), std::string::npos) << p.name;
    EXPECT_NE(text.find("\"folder\":[]"), std::string::npos) << p.name;
  }
  // The group counts below add up to 12 + 8 + 6 + 10 = 36, the same as the number of distinct
  // names, so no two presets share one. A repeated name would be out of reach for find(), which
  // returns the first match.
  EXPECT_EQ(names.size(), 36u);
  EXPECT_EQ(generated, 14);
  EXPECT_EQ(groups,
            (std::map<std::string, int>{
                {"General", 12}, {"Dry Media", 8}, {"Wet Media", 6}, {"Special Effects", 10}}));
  // The groups follow each other in this order.
  EXPECT_EQ(list[11].group, "General");
  // Each group starts where the counts before it end: 12, then 12 + 8 = 20, then 20 + 6 = 26.
  EXPECT_EQ(list[12].group, "Dry Media");
  EXPECT_EQ(list[20].group, "Wet Media");
  EXPECT_EQ(list[26].group, "Special Effects");
}

TEST(BuiltinPresets, TwoCallsGiveEqualLists) {
  const auto a = builtin();
  const auto b = builtin();
  EXPECT_EQ(a, b);
  // Equal samples, not just shared ones: every call holds its own tiles.
  const auto& ta = std::get<brush::TipShape::Sampled>(a[14].brush.tip.value).tile;
  // Index 14 is Chalk, the first preset with a generated tip; twelve General presets and two
  // pencils come before it. If a round preset moved to this place, std::get would throw.
  const auto& tb = std::get<brush::TipShape::Sampled>(b[14].brush.tip.value).tile;
  // Different addresses with equal samples show that a == b above did not rest on shared pointers.
  EXPECT_NE(ta.get(), tb.get());
  EXPECT_EQ(*ta, *tb);
}

// Writes the whole list and reads it again. Equality covers numbers, patterns and the samples of
// generated tips, so the stored form may not round or drop any of them.
TEST(BuiltinPresets, ReadBackFromTheirStoredForm) {
  const auto list = builtin();
  auto stored = brush::store_preset_list(list);
  // Writing and reading can each fail with a message of their own, so each result is checked
  // before its value is used.
  ASSERT_TRUE(stored) << stored.error().message();
  auto back = brush::read_preset_list(*stored);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);
}

TEST(FindPreset, MatchesAsciiCaseOnlyAndTakesTheFirst) {
  const auto list = builtin();
  struct Case {
    std::string_view name;
    const char* want;  // null: none
  };
  // Besides changes of case, the rows probe that the whole name has to match: a space in front or
  // behind, a missing last letter and an empty name all find nothing.
  const Case cases[] = {
      {"hard round", "Hard Round"}, {"HARD ROUND", "Hard Round"},
      {"Hard Round", "Hard Round"}, {"hARD rOUND pRESSURE sIZE", "Hard Round Pressure Size"},
      {"Hard Round ", nullptr},     {" Hard Round", nullptr},
      {"Hard Roun", nullptr},       {"", nullptr},
      {"dual grain", "Dual Grain"},
  };
  for (const Case& c : cases) {
    // p points into list, so it can be used only while list is alive and its elements stay in
    // place.
    const BrushPreset* p = find(list, c.name);
    if (!c.want) {
      EXPECT_EQ(p, nullptr) << c.name;
    } else {
      ASSERT_NE(p, nullptr) << c.name;
      // The preset keeps its stored spelling, not the one asked for.
      EXPECT_EQ(p->name, c.want);
      // The address of the first preset with exactly that name: find() has to hand out the list's
      // own element, not a copy.
      EXPECT_EQ(p, &*std::find_if(list.begin(), list.end(),
                                  [&](const BrushPreset& q) { return q.name == c.want; }));
    }
  }
  // An empty list has no element to point to, so the answer is null even for a name that exists
  // among the built-ins.
  EXPECT_EQ(find({}, "Hard Round"), nullptr);
}

TEST(FindPreset, FirstOfEqualNamesAndNoFoldingBeyondAscii) {
  std::vector<BrushPreset> list = builtin();
  BrushPreset user;
  user.name = "SOFT round";
  user.brush.size = 7;
  // Put in front, the user's preset pushes the built-in Soft Round from index 1 to 2, and both
  // match the name once case is ignored. Inserting can move all the elements, so find() has to be
  // called after it for its pointer to be valid.
  list.insert(list.begin(), user);
  const BrushPreset* p = find(list, "Soft Round");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p, &list[0]);
  // The built-in Soft Round has size 45, so 7 tells the two apart.
  EXPECT_EQ(p->brush.size, 7.0f);

  // "É" (C3 89) and "é" (C3 A9) differ only in the case of an accented letter.
  BrushPreset accented;
  // The escape \x89 ends at the t because that is no hex digit; a letter from a to f in its place
  // would be taken as part of the escape.
  accented.name = "\xc3\x89tude";
  const std::vector<BrushPreset> one{accented};
  // The second bytes, 89 and A9, differ by 20 hex, the same step as between upper and lower case
  // ASCII letters. Folding that bit on every byte would make these names match, so folding has to
  // be limited to the ASCII letters.
  EXPECT_EQ(find(one, "\xc3\xa9tude"), nullptr);
  // Here the accented bytes are the same on both sides, and only the ASCII letters after them
  // differ in case, so the name is found.
  EXPECT_EQ(find(one, "\xc3\x89TUDE"), &one[0]);
}

}  // namespace
}  // namespace brevanto::paint::presets
