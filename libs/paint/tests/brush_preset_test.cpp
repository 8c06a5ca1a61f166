/*
 * Tests reading and storing lists of brush presets, and combining a picked preset with the current
 * brush. The list tests feed JSON text through one helper and compare either the presets or the
 * exact error message, then check that the writers refuse brushes that would not read back. The
 * picking tests build a current brush and a preset with different sections and check which side
 * each part of the result comes from.
 */
#include "paint/brush/preset.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json.hpp"
#include "base/record.hpp"
#include "brush_test_util.hpp"

namespace brevanto::brush {
namespace {

using brush_testing::outcome;

// Parses to a JSON value first and reads the list from that, so a syntax error and a reading error
// come out through the same result type. Because the list is read from a value and not from text,
// the messages expected below carry no line or column.
record::Result<std::vector<BrushPreset>> presets_from(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return std::unexpected(v.error());
  return read_preset_list(*v);
}

TEST(BrushPresetList, Forms) {
  EXPECT_EQ(presets_from("[]")->size(), 0u);
  // The unknown key `color` is ignored, and the keys left out give a preset that is not built in,
  // with an empty group and no folder.
  auto soft = presets_from(R"([{"name": "Soft", "brush": {"size": 35}, "color": 1}])");
  ASSERT_TRUE(soft.has_value()) << soft.error().message();
  ASSERT_EQ(soft->size(), 1u);
  EXPECT_EQ((*soft)[0].name, "Soft");
  EXPECT_EQ((*soft)[0].brush.size, 35.0f);
  EXPECT_FALSE((*soft)[0].builtin);
  EXPECT_EQ((*soft)[0].group, "");
  EXPECT_TRUE((*soft)[0].folder.empty());
  // The array form is positional: name, brush, builtin, group, folder. The first entry stops after
  // two of the five, and the rest take the same defaults as missing keys, which is why it equals
  // the object form above.
  auto arr = presets_from(R"([["Soft", {"size": 35}], ["Hard", {}, true, "Basic", ["a", "b"]]])");
  ASSERT_TRUE(arr.has_value()) << arr.error().message();
  EXPECT_EQ((*arr)[0], (*soft)[0]);
  EXPECT_TRUE((*arr)[1].builtin);
  EXPECT_EQ((*arr)[1].group, "Basic");
  EXPECT_EQ((*arr)[1].folder, (std::vector<std::string>{"a", "b"}));
}

TEST(BrushPresetList, AnyErrorDiscardsTheList) {
  struct Case {
    std::string_view text;
    std::string_view outcome;
  };
  // Only `name` and `brush` are required. The other keys may be left out, but a key that is
  // present must have the right type, so `"group": null` is an error and not a request for the
  // default. In the array form a single element lacks the brush, and a sixth is one too many.
  const Case cases[] = {
      {R"({"name": "Soft"})", "invalid type: map, expected a sequence"},
      {R"([{"name": "Soft"}])", "missing field `brush`"},
      {R"([{"brush": {}}])", "missing field `name`"},
      {R"([{"name": "Soft", "brush": {}, "group": null}])", "invalid type: null, expected a string"},
      {R"([{"name": "Soft", "brush": {}, "folder": [1]}])",
       "invalid type: integer `1`, expected a string"},
      {R"([{"name": "Soft", "brush": {}, "builtin": "yes"}])",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([["Soft"]])", "invalid length 1, expected struct BrushPreset with 5 elements"},
      {R"([["Soft", {}, false, "", [], 1]])",
       "invalid length 6, expected struct BrushPreset with 5 elements"},
      {R"([5])", "invalid type: integer `5`, expected struct BrushPreset"},
      // One bad brush after a good one: nothing is imported.
      {R"([{"name": "A", "brush": {}}, {"name": "B", "brush": {"size": null}}])",
       "invalid type: null, expected f32"},
      {R"([{"name": "A", "brush": {}}, {"name": "B", "brush": {"size": 1e39}}])",
       "invalid type: floating point `1e39`, expected f32"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(presets_from(c.text)), c.outcome) << c.text;
}

// The mended fault: a brush that cannot be read back is never stored. Reading refuses a
// float beyond the 32-bit range, and the store's writers refuse a non-finite float with
// its location, so a save cannot succeed with text that does not read back.
TEST(BrushPresetList, NothingUnreadableIsStored) {
  // The number starts at the tenth character. This read goes through text, so the message has a
  // position, unlike the list cases above.
  EXPECT_EQ(outcome(read_text(R"({"size": 1e39})")),
            "invalid type: floating point `1e39`, expected f32 at line 1 column 10");
  BrushSettings b;
  // Reading cannot produce this value, so it is set directly in memory to reach the writer's own
  // check.
  b.size = std::numeric_limits<float>::infinity();
  EXPECT_EQ(outcome(store_text(b)), "`size` is NaN or infinite, which a stored brush cannot hold");
  b.size = 20;
  // The location in the message uses the stored key names joined by dots, so `depth_jitter`
  // appears as `depthJitter`.
  b.texture.depth_jitter.minimum = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(outcome(store_text(b)),
            "`texture.depthJitter.minimum` is NaN or infinite, which a stored brush cannot hold");

  std::vector<BrushPreset> presets(2);
  presets[0].name = "Fine";
  presets[1].name = "Broken";
  // Only the second preset is bad, yet the whole list is refused. The path begins with its
  // zero-based index, `[1]`, and ends with the colour component.
  presets[1].brush.color[2] = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(outcome(store_preset_list(presets)),
            "`[1].brush.color[2]` is NaN or infinite, which a stored brush cannot hold");
  // With the one bad component made finite, the same list must store and read back equal, which
  // shows that nothing else caused the refusal.
  presets[1].brush.color[2] = 0.25f;
  auto stored = store_preset_list(presets);
  ASSERT_TRUE(stored.has_value());
  auto back = read_preset_list(*stored);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, presets);
  // A tile built against its invariant is not stored either.
  BrushSettings bad_tile;
  // There is no number out of range here: the preview is null, and the refusal comes from the
  // check that the brush would read back. The 0×0 in the message describes the absent tile data,
  // not the 4×4 size given to the stored tile.
  bad_tile.tip = TipShape{tile::StoredTile{"k", 4, 4, nullptr, nullptr}};
  EXPECT_EQ(outcome(store_text(bad_tile)),
            "the brush would not read back (tile data has 0 samples, expected 0×0), so it is "
            "not stored");
  // The same brush inside a list must make the list fail too, even beside a good preset.
  presets[0].brush = bad_tile;
  EXPECT_FALSE(store_preset_list(presets).has_value());
  presets[0].brush = BrushSettings{};
  auto text = store_text(presets[1].brush);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(read_text(*text), presets[1].brush);
}

// Picking a preset over the current brush: which parts stay, on a table of locks.
TEST(BrushPicking, LocksKeepTheirParts) {
  // The sections named in the table below must differ from the preset's. If one matched, the test
  // could not tell a kept section from a replaced one.
  BrushSettings current;
  current.shape_dynamics.enabled = true;
  current.scattering.count = 3;
  current.texture.enabled = true;
  current.texture.scale = 2;
  current.texture.depth = 0.5f;
  current.texture.pattern = Pattern{ProceduralPattern{PatternStyle::Dots, 64, 7}};
  current.dual_brush.size = 5;
  current.color_dynamics.purity = 0.5f;
  current.transfer.enabled = true;
  current.pose.pressure = 0.25f;
  current.noise = true;
  current.wet_edges = true;
  current.build_up = true;
  current.build_up_rate = 50;
  current.smoothing.amount = 0.7f;
  current.protect_texture = true;
  current.size = 99;

  BrushSettings preset;
  preset.size = 10;
  preset.texture.enabled = true;
  preset.texture.depth = 0.9f;
  preset.locks.texture = true;  // the preset's own locks never reach the result
  preset.smoothing.amount = 0.1f;

  // A pointer to member selects which lock to set, and a captureless lambda compares the section
  // it guards, so one loop can run the same checks for every row. A new lock needs a row here and
  // a differing value in `current`.
  struct Case {
    const char* lock;
    bool SectionLocks::*field;
    bool (*kept)(const BrushSettings& r, const BrushSettings& cur);
  };
  const Case cases[] = {
      {"shapeDynamics", &SectionLocks::shape_dynamics,
       [](const BrushSettings& r, const BrushSettings& c) { return r.shape_dynamics == c.shape_dynamics; }},
      {"scattering", &SectionLocks::scattering,
       [](const BrushSettings& r, const BrushSettings& c) { return r.scattering == c.scattering; }},
      {"texture", &SectionLocks::texture,
       [](const BrushSettings& r, const BrushSettings& c) { return r.texture == c.texture; }},
      {"dualBrush", &SectionLocks::dual_brush,
       [](const BrushSettings& r, const BrushSettings& c) { return r.dual_brush == c.dual_brush; }},
      {"colorDynamics", &SectionLocks::color_dynamics,
       [](const BrushSettings& r, const BrushSettings& c) { return r.color_dynamics == c.color_dynamics; }},
      {"transfer", &SectionLocks::transfer,
       [](const BrushSettings& r, const BrushSettings& c) { return r.transfer == c.transfer; }},
      {"pose", &SectionLocks::pose,
       [](const BrushSettings& r, const BrushSettings& c) { return r.pose == c.pose; }},
      {"noise", &SectionLocks::noise,
       [](const BrushSettings& r, const BrushSettings& c) { return r.noise == c.noise; }},
      {"wetEdges", &SectionLocks::wet_edges,
       [](const BrushSettings& r, const BrushSettings& c) { return r.wet_edges == c.wet_edges; }},
      {"buildUp", &SectionLocks::build_up,
       [](const BrushSettings& r, const BrushSettings& c) {
         // This lock covers two fields, the switch and its rate, so both must be kept.
         return r.build_up == c.build_up && r.build_up_rate == c.build_up_rate;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock);
    // A fresh copy for each row keeps the locks set by earlier rows from leaking into this one.
    BrushSettings cur = current;
    cur.protect_texture = false;  // the protected texture is its own case below
    // Checked before the lock is set: without it the section must change, so the later check
    // cannot pass by coincidence.
    EXPECT_FALSE(c.kept(BrushSettings::picked_over(preset, cur), cur));
    cur.locks.*c.field = true;
    const BrushSettings r = BrushSettings::picked_over(preset, cur);
    EXPECT_TRUE(c.kept(r, cur));
    EXPECT_EQ(r.size, 10.0f);             // unlocked parts are the preset's
    EXPECT_EQ(r.smoothing, cur.smoothing);  // always the current smoothing
    EXPECT_EQ(r.locks, cur.locks);          // and the current locks
  }
}

TEST(BrushPicking, ProtectedTexture) {
  BrushSettings current;
  current.protect_texture = true;
  current.texture.enabled = true;
  current.texture.scale = 3;
  current.texture.pattern = Pattern{ProceduralPattern{PatternStyle::Noise, 32, 5}};
  BrushSettings preset;
  preset.texture.enabled = true;
  // The depth differs from the current texture's, so it shows that protection carries over the
  // pattern and scale but not the rest of the texture.
  preset.texture.depth = 0.4f;

  // Both textures on: the preset's texture with the current pattern and scale.
  BrushSettings r = BrushSettings::picked_over(preset, current);
  EXPECT_EQ(r.texture.pattern, current.texture.pattern);
  EXPECT_EQ(r.texture.scale, 3.0f);
  EXPECT_EQ(r.texture.depth, 0.4f);
  EXPECT_TRUE(r.protect_texture);
  // The helper that applies protection alone must give the same texture as the full pick when no
  // texture lock is set.
  EXPECT_EQ(BrushSettings::with_protected_texture(preset, current).texture, r.texture);

  // The preset's texture off: unchanged, with the preset's own switch.
  preset.texture.enabled = false;
  r = BrushSettings::picked_over(preset, current);
  EXPECT_EQ(r.texture, preset.texture);
  EXPECT_FALSE(r.protect_texture);
  // ... unless that switch is locked.
  current.locks.protect_texture = true;
  // The lock holds the switch on even though the preset's texture is still off.
  EXPECT_TRUE(BrushSettings::picked_over(preset, current).protect_texture);

  // The current texture off: nothing is protected.
  preset.texture.enabled = true;
  current.texture.enabled = false;
  // Compares the whole brush, not just the texture: when protection does not apply, the preset
  // comes back unchanged.
  EXPECT_EQ(BrushSettings::with_protected_texture(preset, current), preset);
  // Protection off: nothing either.
  current.texture.enabled = true;
  current.protect_texture = false;
  EXPECT_EQ(BrushSettings::with_protected_texture(preset, current), preset);
}

}  // namespace
}  // namespace brevanto::brush
