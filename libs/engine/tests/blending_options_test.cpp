// Blending Options: every parameter read and checked before anything changes, Blend If
// channels by colour mode, ranges, excluded channels, knockout and the advanced switches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/command_damage.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace blending_options_test {

using edit_checks::parsed;
using layer_builders::group;
using layer_builders::pixels;
using blend_if::BlendRange;

constexpr std::string_view kId = "layer.layerStyle.blendingOptions";

// Both tests reach the layers by position: index 1 is "L", the layer under test, and index 2 is
// the empty group "G". Adding or reordering layers here means changing those indexes too. The
// surfaces take their pixel format from the document, so the same builder serves the RGB,
// Grayscale and CMYK rows.
Document sample(ColorMode mode) {
  Document d = Document::create("b", 16, 16, mode, SampleType::U8);
  d.layers.push_back(pixels("under", {0, 0, 16, 16}, {0.3f, 0.6f, 0.9f, 1}, layer_pixel_format(d)));
  d.layers.push_back(pixels("L", {2, 2, 12, 12}, {0.8f, 0.2f, 0.4f, 1}, layer_pixel_format(d)));
  d.layers.push_back(group("G", {}));
  return d;
}

// The arguments run in the order of the four-number JSON form: black low, black high, white low,
// white high. The two-number form repeats each value, so [10,200] is expected as range(10, 10,
// 200, 200).
BlendRange range(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  BlendRange r;
  r.black = {a, b};
  r.white = {c, d};
  return r;
}

// What a successful row leaves on the layer "L".
struct Want {
  // The defaults are what "L" must hold after a run with no parameters, so a row names only the
  // fields it expects to differ. One row fills blend, opacity and fill by position, so the order
  // of these members matters.
  BlendMode blend = BlendMode::Normal;
  float opacity = 1, fill = 1;
  // Slot 0 is the entry used when no channel is given, and the colour channels follow from 1. Each
  // pair holds this layer's range, then the underlying one. The list reaches only as far as the
  // highest channel changed: green in RGB is slot 2 and gives three pairs. With no range changed
  // it is empty.
  std::vector<blend_if::RangePair> ranges{};
  // Bit i is set when entry i of "channels" is false, so [true,false] gives 2. Channels past the
  // end of the list stay included.
  std::uint32_t excluded = 0;
  advanced::AdvancedBlending adv{};
};

TEST(BlendingOptions, AcceptedParameters) {
  // Stands for the untouched half of a pair and for untouched channels below the one set.
  const BlendRange def;
  struct Row {
    const char* params;
    ColorMode mode;
    Want want;
    // Run as a complete parameter object, so it can also set up other state: the row with an empty
    // "channels" list starts from [false] to show that the exclusion is cleared.
    const char* start_blend_if = nullptr;  // applied first, in the same mode
  };
  advanced::AdvancedBlending deep;
  deep.knockout = advanced::Knockout::deep;
  deep.blendClipped = false;
  deep.vectorMaskHidesEffects = true;
  // Opacity is a percentage clamped to 0..100 and stored as a fraction, so 150 becomes 1 and a
  // fill of -3 becomes 0. Range numbers are rounded: [0.4,254.5] ends as the full range and leaves
  // no entry. Giving only "underlying" keeps an earlier "thisLayer", while a null "blendIf" clears
  // both.
  const std::vector<Row> rows{
      {"{}", ColorMode::Rgb, {}},
      {R"({"opacity":150,"fillOpacity":-3})", ColorMode::Rgb, {BlendMode::Normal, 1, 0}},
      {R"({"blendIf":{"thisLayer":[10,200]}})", ColorMode::Rgb,
       {.ranges = {{range(10, 10, 200, 200), def}}}},
      {R"({"blendIf":{"thisLayer":[0.4,254.5]}})", ColorMode::Rgb, {}},
      {R"({"blendIf":{"channel":"GREEN","underlying":[0,40,200,255]}})", ColorMode::Rgb,
       {.ranges = {{def, def}, {def, def}, {def, range(0, 40, 200, 255)}}}},
      {R"({"blendIf":{"channel":"gray","underlying":[5,9]}})", ColorMode::Grayscale,
       {.ranges = {{def, def}, {def, range(5, 5, 9, 9)}}}},
      {R"({"blendIf":{"channel":4,"thisLayer":[1,2]}})", ColorMode::Cmyk,
       {.ranges = {{def, def}, {def, def}, {def, def}, {def, def}, {range(1, 1, 2, 2), def}}}},
      {R"({"blendIf":[{"channel":1,"thisLayer":[1,2]},{"channel":"red","underlying":[3,4]}]})",
       ColorMode::Rgb, {.ranges = {{def, def}, {range(1, 1, 2, 2), range(3, 3, 4, 4)}}}},
      {R"({"blendIf":{"underlying":[3,4]}})", ColorMode::Rgb,
       {.ranges = {{range(10, 10, 200, 200), range(3, 3, 4, 4)}}}, R"({"blendIf":{"thisLayer":[10,200]}})"},
      {R"({"blendIf":null})", ColorMode::Rgb, {}, R"({"blendIf":{"thisLayer":[10,200]}})"},
      {R"({"channels":[true,false]})", ColorMode::Rgb, {.excluded = 2}},
      {R"({"channels":[]})", ColorMode::Rgb, {}, R"({"channels":[false]})"},
      {R"({"knockout":"Deep","blendClippedLayersAsGroup":false,"vectorMaskHidesEffects":true,"layerMaskHidesEffects":null})",
       ColorMode::Rgb, {.adv = deep}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(sample(row.mode));
    const LayerId l = s.active_state()->doc->layers[1].id;
    ASSERT_TRUE(s.select_layer(l));
    // Must come before the snapshot, or the setup command would count as a second step in the
    // check at the end of the loop.
    if (row.start_blend_if) {
      ASSERT_TRUE(s.execute(kId, parsed(row.start_blend_if)).has_value());
    }
    const auto before = edit_checks::snapshot(s);
    ASSERT_TRUE(command_damage::run_and_check(s, kId, parsed(row.params)));
    const Layer& got = *s.active_state()->doc->layer(l);
    EXPECT_EQ(got.blend, row.want.blend);
    // Exact comparison of floats works because the rows expect only 0 or 1 here.
    EXPECT_EQ(got.opacity, row.want.opacity);
    EXPECT_EQ(got.fill_opacity, row.want.fill);
    EXPECT_EQ(got.blend_if.ranges, row.want.ranges);
    EXPECT_EQ(got.excluded_channels, row.want.excluded);
    EXPECT_EQ(got.advanced, row.want.adv);
    // The row with empty parameters gets here too, so a run that alters no setting is still held
    // to one step.
    edit_checks::expect_one_step(s, before, "Blending Options");
  }
}

// A refused parameter leaves the layer untouched, even when other parameters were valid.
TEST(BlendingOptions, ParameterErrorsLeaveTheLayerUntouched) {
  // Starts each expected message except the last row's: an unknown layer id is reported without
  // the parameter prefix.
  const std::string p = "invalid parameters for `layer.layerStyle.blendingOptions`: ";
  // Left open after "got" so that each row can append the offending JSON and the closing bracket.
  const std::string range_msg =
      ": expected [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh], 0..255, in "
      "increasing order (got ";
  struct Row {
    const char* params;
    ColorMode mode;
    std::string error;
  };
  // Channel limits depend on the mode: 4 is accepted for CMYK above but refused for RGB, whose
  // channels end at 3. In [0,127.5,100,255] each number is within 0..255, but 127.5 is above 100,
  // which breaks the order. Rows such as opacity 25 with blend 7 pair a valid value with a bad
  // one, so a partial write would show.
  const std::vector<Row> rows{
      {R"({"blend":"passThrough","opacity":10})", ColorMode::Rgb, p + "Pass Through is for groups"},
      {R"({"blend":"sparkle"})", ColorMode::Rgb, p + "unknown blend mode `sparkle`"},
      // A given key of another type is refused, never read as left out.
      {R"({"opacity":"50","blend":"Multiply"})", ColorMode::Rgb, p + "`opacity`: invalid type: string \"50\", expected f64"},
      {R"({"opacity":25,"blend":7})", ColorMode::Rgb, p + "`blend`: invalid type: integer `7`, expected a string"},
      {R"({"blendIf":5})", ColorMode::Rgb, p + "blendIf: expected an object, a list of objects or null"},
      {R"({"blendIf":{"channel":"GREEN"}})", ColorMode::Grayscale,
       p + "blendIf: unknown channel \"GREEN\" for a Grayscale document"},
      {R"({"blendIf":{"channel":4}})", ColorMode::Rgb, p + "blendIf: unknown channel 4 for a Rgb document"},
      {R"({"blendIf":{"thisLayer":[100,50]}})", ColorMode::Rgb, p + "blendIf.thisLayer" + range_msg + "[100,50])"},
      {R"({"blendIf":{"thisLayer":[1,2,3]}})", ColorMode::Rgb, p + "blendIf.thisLayer" + range_msg + "[1,2,3])"},
      {R"({"blendIf":{"thisLayer":[]}})", ColorMode::Rgb, p + "blendIf.thisLayer" + range_msg + "[])"},
      {R"({"blendIf":{"thisLayer":[0,300]}})", ColorMode::Rgb, p + "blendIf.thisLayer" + range_msg + "[0,300])"},
      {R"({"blendIf":{"thisLayer":null}})", ColorMode::Rgb, p + "blendIf.thisLayer" + range_msg + "null)"},
      {R"({"blendIf":{"underlying":[0,127.5,100,255]}})", ColorMode::Rgb,
       p + "blendIf.underlying" + range_msg + "[0,127.5,100,255])"},
      {R"({"channels":[true,true,true,true]})", ColorMode::Rgb,
       p + "channels: a Rgb document has 3 colour channel(s), got 4"},
      {R"({"channels":[true,1]})", ColorMode::Rgb, p + "channels[1]: expected true or false (got 1)"},
      {R"({"channels":"all"})", ColorMode::Rgb,
       p + "channels: expected a list of true/false per colour channel (got \"all\")"},
      {R"({"knockout":"full"})", ColorMode::Rgb, p + "knockout: expected none, shallow or deep (got `full`)"},
      {R"({"knockout":1})", ColorMode::Rgb, p + "knockout: expected \"none\", \"shallow\" or \"deep\" (got 1)"},
      {R"({"blendClippedLayersAsGroup":"yes"})", ColorMode::Rgb,
       p + "blendClippedLayersAsGroup: expected true or false (got \"yes\")"},
      {R"({"blend":"multiply","vectorMaskHidesEffects":0})", ColorMode::Rgb,
       p + "vectorMaskHidesEffects: expected true or false (got 0)"},
      {R"({"layer":99999999,"blend":"multiply"})", ColorMode::Rgb, "no such layer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(sample(row.mode));
    ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
    // Taken after the selection, so that selecting "L" is not mistaken for a change made by the
    // refused command.
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute(kId, parsed(row.params));
    // Leaves the test on an unexpected success, before the error is read from a result that has
    // none.
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message().find(row.error), std::string::npos) << r.error().message();
    edit_checks::expect_unchanged(s, before);
  }
  // Pass Through is for groups: a group takes it.
  Session s;
  s.add_document(sample(ColorMode::Rgb));
  const LayerId g = s.active_state()->doc->layers[2].id;
  ASSERT_TRUE(s.select_layer(g));
  // The same blend value that the first row above sees refused on the pixel layer "L".
  ASSERT_TRUE(s.execute(kId, parsed(R"({"blend":"passThrough"})")).has_value());
  EXPECT_EQ(s.active_state()->doc->layer(g)->blend, BlendMode::PassThrough);
}

}  // namespace blending_options_test
}  // namespace brevanto
