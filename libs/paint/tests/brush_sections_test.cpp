/*
 * Tests the sections that make up a brush one at a time, along with the enumerations for colour
 * replacement. Most tests read a short JSON text into a single type and compare it with expected
 * values or an exact message, covering defaults, positional arrays and refusals. The last two
 * tests cover tips and patterns: what counts as equal, and how a stored tile is written depending
 * on whether its full pixels are attached.
 */
#include "paint/brush/sections.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/record.hpp"
#include "brush_test_util.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/brush/mixer.hpp"
#include "paint/brush/replace.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::brush {
namespace {

using brush_testing::outcome;

// Reads one section the way it is read inside a brush text. The `from_text` option must go with a
// value from `parse_text`: it selects the text reader's messages, such as a line and column for a
// duplicate field, where the plain value reader words some errors differently.
template <class T>
record::Result<T> section_from_text(std::string_view text) {
  auto v = parse_text(text);
  if (!v) return std::unexpected(v.error());
  record::ReadOptions o;
  o.from_text = true;
  return T::deserialize(*v, o);
}

// Each call allocates a new tile, so two results with the same arguments are equal only if the
// pixels are compared and not the pointers.
tile::SharedTile brush_tile(std::uint32_t w, std::uint32_t h, std::uint16_t fill) {
  return std::make_shared<const tile::GrayTile>(
      tile::GrayTile{w, h, std::vector<std::uint16_t>(std::size_t{w} * h, fill)});
}

TEST(BrushSections, EmptyObjectsReadAsTheDefaults) {
  const Dynamic d = *section_from_text<Dynamic>("{}");
  EXPECT_EQ(d.jitter, 0.0f);
  EXPECT_EQ(d.control, Control::Off);
  EXPECT_EQ(d.fade_steps, 25u);
  EXPECT_EQ(d.minimum, 0.0f);
  // These defaults are not zero or false, so a reader that merely cleared the missing fields would
  // fail here.
  EXPECT_TRUE(section_from_text<ColorDynamics>("{}")->per_tip);
  EXPECT_EQ(section_from_text<Scattering>("{}")->count, 1u);
  EXPECT_FALSE(section_from_text<ShapeDynamics>("{}")->enabled);
  EXPECT_FALSE(section_from_text<Transfer>("{}")->enabled);

  const Pose p = *section_from_text<Pose>("{}");
  EXPECT_EQ(p.pressure, 1.0f);
  EXPECT_FALSE(p.enabled || p.override_tilt || p.override_rotation || p.override_pressure);

  const Texture t = *section_from_text<Texture>("{}");
  EXPECT_EQ(t.pattern, (Pattern{ProceduralPattern{PatternStyle::Paper, 128, 1}}));
  EXPECT_EQ(t.scale, 1.0f);
  EXPECT_EQ(t.depth, 1.0f);
  EXPECT_EQ(t.mode, MaskMode::Multiply);
  EXPECT_FALSE(t.each_tip || t.invert || t.enabled);

  const DualBrush db = *section_from_text<DualBrush>("{}");
  EXPECT_EQ(db.spacing, 0.25f);
  EXPECT_EQ(db.size, 20.0f);
  EXPECT_EQ(db.count, 1u);
  EXPECT_TRUE(std::holds_alternative<TipShape::Round>(db.tip.value));

  const Smoothing s = *section_from_text<Smoothing>("{}");
  EXPECT_EQ(s.amount, 0.0f);
  EXPECT_TRUE(s.catch_up && s.catch_up_on_end && s.adjust_for_zoom && !s.pulled_string);
  EXPECT_EQ(*section_from_text<SectionLocks>("{}"), SectionLocks{});

  const mixer::MixerSettings m = *section_from_text<mixer::MixerSettings>("{}");
  EXPECT_EQ(m, (mixer::MixerSettings{0.5f, 0.5f, 0.5f, 1.0f, false}));
  // A flow above 1 is kept as it is; reading does not clamp it.
  EXPECT_EQ(section_from_text<mixer::MixerSettings>(R"({"flow": 2})")->flow, 2.0f);
  // Elements missing from the end of an array take the field defaults, so one number sets only the
  // first field.
  EXPECT_EQ(*section_from_text<mixer::MixerSettings>("[0.2]"),
            (mixer::MixerSettings{0.2f, 0.5f, 0.5f, 1.0f, false}));
}

TEST(BrushSections, ArrayFormsAndKeys) {
  // Two of the four elements are given; the fade steps and minimum fall back to 25 and 0.
  const Dynamic d = *section_from_text<Dynamic>(R"([0.5, "penPressure"])");
  EXPECT_EQ(d, (Dynamic{0.5f, Control::PenPressure, 25, 0}));
  // The integer 10 is accepted for a float field.
  const Pose p = *section_from_text<Pose>("[true, 10]");
  EXPECT_TRUE(p.enabled);
  EXPECT_EQ(p.tilt_x, 10.0f);
  EXPECT_EQ(p.tilt_y, 0.0f);
  // The unknown key `angle` is ignored, and an explicit 0 must win over the default pressure of 1.
  EXPECT_EQ(section_from_text<Pose>(R"({"pressure": 0, "angle": 3})")->pressure, 0.0f);
  // A variant may also be written as a map with the name as its one key and null as its value.
  EXPECT_EQ(section_from_text<Dynamic>(R"({"control": {"fade": null}})")->control, Control::Fade);
}

struct SectionCase {
  std::string_view text;
  std::string_view outcome;
};

TEST(BrushSections, SectionMessages) {
  // In the duplicate case the second `tiltX` starts at column 14, so the position points at the
  // repeated key and not the first. In `[1]` the element lands on `enabled`, the first field, and
  // an integer is not taken as a boolean.
  const SectionCase cases[] = {
      {R"({"tiltX": true})", "invalid type: boolean `true`, expected f32"},
      {R"({"enabled": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"tiltX": null})", "invalid type: null, expected f32"},
      {R"({"tiltX": 1, "tiltX": 2})", "duplicate field `tiltX` at line 1 column 14"},
      {"[1]", "invalid type: integer `1`, expected a boolean"},
      {"true", "invalid type: boolean `true`, expected struct Pose"},
  };
  for (const SectionCase& c : cases)
    EXPECT_EQ(outcome(section_from_text<Pose>(c.text)), c.outcome) << c.text;
  // Variant names are case-sensitive. For `fadeSteps`, 2.5 is the wrong type and is not rounded,
  // while −1 is an integer outside the range and so gives "invalid value". A fifth array element
  // is refused, although fewer than four are allowed.
  const SectionCase dyn[] = {
      {R"({"control": "PenPressure"})",
       "unknown variant `PenPressure`, expected one of `off`, `fade`, `penPressure`, `penTilt`, "
       "`stylusWheel`, `rotation`, `initialDirection`, `direction`"},
      {R"({"control": {"fade": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"control": {"fade": null, "off": null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"control": 3})", "invalid type: integer `3`, expected string or map"},
      {R"({"fadeSteps": 2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"fadeSteps": -1})", "invalid value: integer `-1`, expected u32"},
      {R"([0, "off", 25, 0, 1])", "trailing characters"},
      {"null", "invalid type: null, expected struct Dynamic"},
  };
  for (const SectionCase& c : dyn)
    EXPECT_EQ(outcome(section_from_text<Dynamic>(c.text)), c.outcome) << c.text;
  EXPECT_EQ(outcome(section_from_text<Smoothing>(R"({"catchUp": true, "catchUp": false})")),
            "duplicate field `catchUp` at line 1 column 19");
  EXPECT_EQ(outcome(section_from_text<SectionLocks>("1")),
            "invalid type: integer `1`, expected struct SectionLocks");
  EXPECT_EQ(outcome(section_from_text<Smoothing>("1")),
            "invalid type: integer `1`, expected struct Smoothing");
  EXPECT_EQ(outcome(section_from_text<Texture>("1")),
            "invalid type: integer `1`, expected struct Texture");
  EXPECT_EQ(outcome(section_from_text<DualBrush>("1")),
            "invalid type: integer `1`, expected struct DualBrush");
  EXPECT_EQ(outcome(section_from_text<mixer::MixerSettings>("[1,1,1,1,false,1]")),
            "trailing characters");
  // The same six-element array as just above, read as a plain value: the refusal is the same but
  // the message gives the length, because there is no text to have trailing characters.
  EXPECT_EQ(outcome(record::read_value<mixer::MixerSettings>(*json::parse("[1,1,1,1,false,1]"))),
            "invalid length 6, expected fewer elements in array");
}

// The colour-replacement enumerations: names, the one-key form and its refusals.
TEST(BrushSections, ReplacementEnumerations) {
  auto limits = [](std::string_view t) {
    return outcome(record::read_value<replace::Limits>(*json::parse(t)));
  };
  EXPECT_EQ(record::read_value<replace::Limits>(json::Value("findEdges")), replace::Limits::FindEdges);
  EXPECT_EQ(limits(R"("FindEdges")"),
            "unknown variant `FindEdges`, expected one of `discontiguous`, `contiguous`, `findEdges`");
  // The one-key map form works for these enumerations as well, with null as the only accepted
  // content and exactly one key.
  EXPECT_EQ(record::read_value<replace::Sampling>(*json::parse(R"({"once": null})")),
            replace::Sampling::Once);
  EXPECT_EQ(outcome(record::read_value<replace::Sampling>(*json::parse(R"({"once": 1})"))),
            "invalid type: integer `1`, expected unit");
  EXPECT_EQ(outcome(record::read_value<replace::Sampling>(
                *json::parse(R"({"once": null, "continuous": null})"))),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(outcome(record::read_value<replace::ReplaceMode>(json::Value(3))),
            "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(record::read_value<replace::ReplaceMode>(json::Value("luminosity")),
            replace::ReplaceMode::Luminosity);
  // Writing uses the plain string form, even though reading accepts both.
  EXPECT_EQ(record::to_text(replace::Sampling::BackgroundSwatch), "\"backgroundSwatch\"");
}

// Tip and pattern equality: stored ones by key and size, whatever their previews and
// attached tiles; sampled and tile ones by their pixels.
TEST(BrushSections, TipAndPatternEquality) {
  const tile::StoredTile a{"k", 10, 20, brush_tile(1, 1, 5), nullptr};
  // Same key and size as `a`, but a different preview and an attached full tile, neither of which
  // may affect equality. Changing the key alone then makes them unequal.
  tile::StoredTile b{"k", 10, 20, brush_tile(2, 1, 9), brush_tile(10, 20, 1)};
  EXPECT_EQ(TipShape{a}, TipShape{b});
  EXPECT_EQ(Pattern{a}, Pattern{b});
  b.key = "other";
  EXPECT_NE(TipShape{a}, TipShape{b});
  const TipShape s1{TipShape::Sampled{brush_tile(2, 2, 7)}};
  const TipShape s2{TipShape::Sampled{brush_tile(2, 2, 7)}};
  const TipShape s3{TipShape::Sampled{brush_tile(2, 2, 8)}};
  EXPECT_EQ(s1, s2);
  EXPECT_NE(s1, s3);
  EXPECT_NE(s1, TipShape{});
  EXPECT_EQ(TipShape{}, TipShape{});
  // Only the last number differs, so every parameter of a procedural pattern has to take part in
  // the comparison for this to hold.
  EXPECT_NE((Pattern{ProceduralPattern{PatternStyle::Dots, 64, 7}}),
            (Pattern{ProceduralPattern{PatternStyle::Dots, 64, 8}}));
  // Different kinds of pattern are unequal whatever their contents.
  EXPECT_NE(Pattern{Pattern::Tile{brush_tile(1, 1, 1)}}, Pattern{a});
}

// A stored tip or pattern with its pixels attached travels with them.
TEST(BrushSections, StoredWithFullTileIsWrittenWithItsPixels) {
  BrushSettings b;
  // The preview and the full tile differ in size and fill, so the checks below can tell which of
  // the two was written.
  b.tip = TipShape{tile::StoredTile{"k", 2, 1, brush_tile(1, 1, 3), brush_tile(2, 1, 60000)}};
  b.texture.pattern = Pattern{tile::StoredTile{"p", 1, 2, brush_tile(1, 1, 3), brush_tile(1, 2, 9)}};
  // With no full tile attached, this tip must stay a stored one, written with its key, size and
  // preview.
  b.dual_brush.tip = TipShape{tile::StoredTile{"d", 1, 1, brush_tile(1, 1, 3), nullptr}};
  const std::string text = to_text(b);
  EXPECT_NE(text.find(R"("tip":{"sampled":{"width":2,"height":1,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("pattern":{"tile":{"width":1,"height":2,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("tip":{"stored":{"key":"d","width":1,"height":1,"preview":)"),
            std::string::npos);
  auto back = read_text(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  // The tip comes back as a sampled one and its key is gone, so the brush read back is not equal
  // to `b` and the parts are checked one by one.
  ASSERT_TRUE(std::holds_alternative<TipShape::Sampled>(back->tip.value));
  EXPECT_EQ(*std::get<TipShape::Sampled>(back->tip.value).tile, *brush_tile(2, 1, 60000));
  ASSERT_TRUE(std::holds_alternative<Pattern::Tile>(back->texture.pattern.value));
  EXPECT_EQ(*std::get<Pattern::Tile>(back->texture.pattern.value).tile, *brush_tile(1, 2, 9));
  ASSERT_TRUE(std::holds_alternative<tile::StoredTile>(back->dual_brush.tip.value));
  EXPECT_EQ(back->dual_brush.tip, b.dual_brush.tip);
  // The value path is compared with the brush read from text, not with `b`, because both paths
  // replace the attached tiles by their pixels.
  EXPECT_EQ(read_value(to_value(b)), *back);
}

}  // namespace
}  // namespace brevanto::brush
