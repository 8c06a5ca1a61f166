// Layer Style commands: Global Light's wrap and clamp, Scale Effects' factor and the
// lengths it scales, moving and copying effects between layers; non-finite results are
// refused with the layer left as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/image/scale_effects.hpp"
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
namespace layer_style_test {

using edit_checks::id_of;
using edit_checks::parsed;
using layer_builders::drop_shadow;
using layer_builders::outer_glow;
using layer_builders::pixels;

// "A" with a drop shadow (distance 10, size 8, spread 0.25) and a colour overlay; "B" with
// a drop shadow and an outer glow; "C" without effects.
Document sample() {
  // The tests below address these layers and effects by index: A is layer 0 with the shadow at
  // effect 0 and the overlay at 1, B is layer 1 with its shadow at 0 and the glow at 1, C is layer
  // 2. Reordering anything here shifts their expectations.
  Document d = Document::create("s", 40, 40, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("A", {5, 5, 15, 15}));
  effects::Effect shadow = drop_shadow(10, 8);
  // A spread other than zero lets the scaling test tell an untouched ratio from one that was
  // scaled along with the lengths.
  std::get<effects::DropShadow>(shadow.value).spread = 0.25f;
  d.layers.back().effects->items.push_back(shadow);
  effects::ColorOverlay overlay;
  overlay.common.enabled = true;
  d.layers.back().effects->items.push_back(effects::Effect(overlay));
  // Three bytes of value 1 stand for effect data kept from a PSD. Their content is not examined;
  // the tests check that the pointer is null once a command has changed the effects.
  d.layers.back().effects->psd_raw = std::make_shared<const std::vector<std::uint8_t>>(3, 1);
  d.layers.push_back(pixels("B", {20, 20, 30, 30}, {0, 1, 0, 1}));
  d.layers.back().effects->items.push_back(drop_shadow(2, 2));
  d.layers.back().effects->items.push_back(outer_glow(6));
  d.layers.push_back(pixels("C", {0, 30, 10, 40}, {0, 0, 1, 1}));
  return d;
}

// Returns a reference into the layer's own effect list, so it is good only while that layer lives.
// The index is not checked, and std::get throws if the effect there is not a drop shadow.
const effects::Shadow& shadow_of(const Layer& l, std::size_t i = 0) {
  return std::get<effects::DropShadow>(l.effects->items[i].value);
}

TEST(GlobalLight, WrapClampAndRefusal) {
  struct Row {
    const char* params;
    std::string want;  // the result, or the error
    bool error = false;
  };
  // Angles wrap into -180 up to but not including 180: 200 - 360 = -160, 540 - 720 = -180, -190 +
  // 360 = 170. Altitude is clamped to 0..90 instead, which is why 1e39 is accepted there and gives
  // 90, while the same number is refused as an angle. A key left out keeps the document's value,
  // here 30 and 120.
  const std::vector<Row> rows{
      {R"({"angle":180})", R"({"altitude":30.0,"angle":-180.0})"},
      {R"({"angle":-180})", R"({"altitude":30.0,"angle":-180.0})"},
      {R"({"angle":200})", R"({"altitude":30.0,"angle":-160.0})"},
      {R"({"angle":540})", R"({"altitude":30.0,"angle":-180.0})"},
      {R"({"angle":-190})", R"({"altitude":30.0,"angle":170.0})"},
      {R"({"altitude":-5})", R"({"altitude":0.0,"angle":120.0})"},
      {R"({"altitude":120})", R"({"altitude":90.0,"angle":120.0})"},
      {R"({"angle":"90"})", "invalid parameters for `layer.layerStyle.globalLight`: `angle`: invalid type: string \"90\", expected f64",
       true},
      {R"({})", R"({"altitude":30.0,"angle":120.0})"},
      {R"({"altitude":1e39})", R"({"altitude":90.0,"angle":120.0})"},
      // Beyond the float range the angle would become infinite and wrap to NaN.
      {R"({"angle":1e39})",
       "invalid parameters for `layer.layerStyle.globalLight`: `angle` must be a finite number "
       "of degrees",
       true},
      {R"({"angle":-1e300,"altitude":10})",
       "invalid parameters for `layer.layerStyle.globalLight`: `angle` must be a finite number "
       "of degrees",
       true},
  };
  // Each row gets a fresh session, so the light set by one row cannot supply the value for a key
  // that the next row leaves out.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(sample());
    const auto before = edit_checks::snapshot(s);
    const auto r = s.execute("layer.layerStyle.globalLight", parsed(row.params));
    if (row.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), row.want);
      edit_checks::expect_unchanged(s, before);
      // A refused row has no result to read, so the success checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(json::write_compact(*r), row.want);
    const GlobalLight& g = s.active_state()->doc->global_light;
    EXPECT_TRUE(std::isfinite(g.angle) && std::isfinite(g.altitude));
    // This holds for the empty parameters too: a call that changes neither value still adds its
    // step.
    edit_checks::expect_one_step(s, before, "Global Light");
  }
}

TEST(ScaleEffects, FactorsAndLengths) {
  struct Row {
    const char* params;
    float distance, size;  // of A's shadow after
  };
  // The first row halves 10 and 8 to 5 and 4. The next two show the limits of the percentage: 0
  // acts as 1 % (0.1 and 0.08) and 5000 as 1000 % (100 and 80). A null scale acts as 100 %.
  for (const Row& row : std::vector<Row>{{R"({"scale":50})", 5, 4},
                                         {R"({"scale":0})", 0.1f, 0.08f},
                                         {R"({"scale":5000})", 100, 80},
                                         {R"({"scale":null})", 10, 8}}) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(sample());
    ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "A")));
    const auto before = edit_checks::snapshot(s);
    ASSERT_TRUE(command_damage::run_and_check(s, "layer.layerStyle.scaleEffects", parsed(row.params)));
    // The id comes from the document before the command and is looked up in the one after it, so
    // this also relies on the layer keeping its id.
    const Layer& a = *s.active_state()->doc->layer(id_of(*before.doc, "A"));
    EXPECT_FLOAT_EQ(shadow_of(a).distance, row.distance);
    EXPECT_FLOAT_EQ(shadow_of(a).size, row.size);
    // Spread is a ratio and not a length, so it must come through exactly, without a float
    // tolerance.
    EXPECT_EQ(shadow_of(a).spread, 0.25f);
    EXPECT_EQ(a.effects->items[1], before.doc->layers[0].effects->items[1]) << "overlay unchanged";
    EXPECT_FALSE(a.effects->psd_raw) << "retained PSD effect data dropped, even at 100 %";
    edit_checks::expect_one_step(s, before, "Scale Effects");
  }
  // A scale of another type is refused.
  Session s;
  s.add_document(sample());
  ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "A")));
  EXPECT_EQ(edit_checks::refused(s, "layer.layerStyle.scaleEffects", parsed(R"({"scale":"x"})")),
            "invalid parameters for `layer.layerStyle.scaleEffects`: `scale`: invalid type: string \"x\", expected f64");
}

// Repeated scaling at 1000 % used to overflow to infinity; lengths now stop at the
// largest float, and a layer that already holds a non-finite length is refused unchanged.
TEST(ScaleEffects, RepeatedScalingStaysFiniteAndNonFiniteIsRefused) {
  Session s;
  s.add_document(sample());
  ASSERT_TRUE(s.select_layer(id_of(*s.active_state()->doc, "A")));
  // Each pass multiplies by 10. Distance 10 and size 8 would become 1e39 and 8e38 on the 38th
  // pass, above the largest float of about 3.4e38, so the remaining seven passes check that a
  // length already at the limit stays there and is still accepted.
  for (int i = 0; i < 45; ++i)
    ASSERT_TRUE(s.execute("layer.layerStyle.scaleEffects", parsed(R"({"scale":1000})")).has_value());
  // Taken after the loop, so that it refers to the document left by the last pass and not to an
  // earlier state.
  const Layer& a = s.active_state()->doc->layers[0];
  EXPECT_EQ(shadow_of(a).size, std::numeric_limits<float>::max());
  EXPECT_EQ(shadow_of(a).distance, std::numeric_limits<float>::max());

  Session t;
  Document d = sample();
  // Half of infinity is still infinity, so scaling down cannot bring this length back into range
  // and the command has to refuse.
  std::get<effects::DropShadow>(d.layers[1].effects->items[0].value).size =
      std::numeric_limits<float>::infinity();
  t.add_document(d);
  // The session was given a copy of the document, but the layer ids are the same in both, so ids
  // from the local one can be used for selecting.
  ASSERT_TRUE(t.select_layer(d.layers[1].id));
  const auto before = edit_checks::snapshot(t);
  const auto r = t.execute("layer.layerStyle.scaleEffects", parsed(R"({"scale":50})"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(),
            "invalid parameters for `layer.layerStyle.scaleEffects`: the layer's effect sizes are "
            "not finite numbers");
  edit_checks::expect_unchanged(t, before);
  // The image-size service refuses alike and leaves the layer as it was.
  Layer l = d.layers[1];
  // Infinity compares equal to itself, so the whole-layer comparison below works with this length.
  // A NaN would make even an untouched layer differ from its copy.
  const Layer copy = l;
  EXPECT_FALSE(image_cmds::scale_effects(l, 2.0));
  EXPECT_TRUE(l == copy);
  Layer fine = d.layers[0];
  // Here the layer's lengths are finite and the factor is not, the reverse of the case above.
  EXPECT_FALSE(image_cmds::scale_effects(fine, std::numeric_limits<double>::infinity()));
}

// The check returns the reason why the command is unavailable, or nullopt when it can run.
TEST(ScaleEffects, EnableTest) {
  Session s;
  Document d = sample();
  // Both of B's effects are switched off one by one while staying in the list, to show that a list
  // holding just disabled effects counts as having none.
  std::get<effects::OuterGlow>(d.layers[1].effects->items[1].value).common.enabled = false;
  std::get<effects::DropShadow>(d.layers[1].effects->items[0].value).common.enabled = false;
  s.add_document(d);
  EXPECT_EQ(layer_menu_cmds::has_effects(Session()), "no document open");
  ASSERT_TRUE(s.select_layer(d.layers[1].id));
  EXPECT_EQ(layer_menu_cmds::has_effects(s), "the layer has no layer effects");
  // C has no effects to begin with and gives the same reason as B.
  ASSERT_TRUE(s.select_layer(d.layers[2].id));
  EXPECT_EQ(layer_menu_cmds::has_effects(s), "the layer has no layer effects");
  ASSERT_TRUE(s.select_layer(d.layers[0].id));
  EXPECT_EQ(layer_menu_cmds::has_effects(s), std::nullopt);
}

TEST(TransferEffects, MoveAndCopy) {
  Session s;
  s.add_document(sample());
  const Document& d0 = *s.active_state()->doc;
  // The ids are copied out before any command runs, so they stay usable after the document has
  // been changed.
  const LayerId a = id_of(d0, "A"), b = id_of(d0, "B"), c = id_of(d0, "C");
  // The last argument is raw JSON text that must start with a comma or be empty. With ids 2 and 1
  // and the rest `,"effect":1` the result is {"from":2,"to":1,"effect":1}.
  auto params = [](LayerId from, LayerId to, const char* rest) {
    return parsed(R"({"from":)" + std::to_string(from.value) + R"(,"to":)" +
                  std::to_string(to.value) + rest + "}");
  };
  // Effect 1 of B (the outer glow) onto A: appended (A has none), A keeps its shadow;
  // B loses it.
  auto before = edit_checks::snapshot(s);
  // Without a "copy" key the effect is moved, as the history name checked below shows.
  auto r = s.execute("layer.layerStyle.transferEffects", params(b, a, R"(,"effect":1)"));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(json::write_compact(*r), R"({"from":)" + std::to_string(b.value) + R"(,"to":)" +
                                         std::to_string(a.value) + "}");
  edit_checks::expect_one_step(s, before, "Move Layer Effects");
  {
    const Document& d = *s.active_state()->doc;
    // Shadow, overlay and the added glow make three. The new effect goes to the end, so the
    // indices of the existing ones do not shift.
    ASSERT_EQ(d.layer(a)->effects->items.size(), 3u);
    EXPECT_EQ(d.layer(a)->effects->items[2].name(), "OuterGlow");
    EXPECT_FALSE(d.layer(a)->effects->psd_raw);
    ASSERT_EQ(d.layer(b)->effects->items.size(), 1u);
  }
  // B's shadow onto A replaces A's shadow in place, the target's effects turned on.
  {
    Session t;
    Document d = sample();
    // A's effects are switched off as a whole first, so that the transfer of a single effect can
    // be seen to switch them on.
    d.layers[0].effects->enabled = false;
    t.add_document(d);
    const LayerId a = d.layers[0].id, b = d.layers[1].id;
    ASSERT_TRUE(t.execute("layer.layerStyle.transferEffects", params(b, a, R"(,"effect":0,"copy":true)")).has_value());
    const Document& d1 = *t.active_state()->doc;
    EXPECT_TRUE(d1.layer(a)->effects->enabled);
    // B's shadow has distance 2 and A's had 10, so 2 at index 0 proves the replacement. The
    // overlay still at index 1 shows that nothing was inserted before it.
    EXPECT_EQ(shadow_of(*d1.layer(a)).distance, 2.0f);
    EXPECT_EQ(d1.layer(a)->effects->items[1].name(), "ColorOverlay");
    EXPECT_EQ(d1.layer(b)->effects->items.size(), 2u) << "a copy leaves the source";
    EXPECT_EQ(t.active_state()->history.entries().back(), "Copy Layer Effects");
  }
  // All of A onto C, copied: C gets A's list and flag; "copy": false moves: A is emptied
  // ("copy": "yes" is refused).
  {
    Session t;
    Document d = sample();
    d.layers[0].effects->enabled = false;
    t.add_document(d);
    const LayerId a = d.layers[0].id, c = d.layers[2].id;
    // The refused call runs first in the same session. Had it moved anything, the comparison with
    // the original list below would fail.
    const auto yes = t.execute("layer.layerStyle.transferEffects", params(a, c, R"(,"copy":"yes")"));
    ASSERT_FALSE(yes.has_value());
    EXPECT_EQ(yes.error().message(), "invalid parameters for `layer.layerStyle.transferEffects`: `copy`: invalid type: "
                                     "string \"yes\", expected a boolean");
    ASSERT_TRUE(t.execute("layer.layerStyle.transferEffects", params(a, c, R"(,"copy":false)")).has_value());
    const Document& d1 = *t.active_state()->doc;
    // The local document is still as it was before the session's copy was edited, so it supplies
    // the expected list.
    EXPECT_EQ(d1.layer(c)->effects->items, d.layers[0].effects->items);
    // A transfer of the whole list brings the source's switched-off flag along, unlike the single
    // effect above, which switched the target on.
    EXPECT_FALSE(d1.layer(c)->effects->enabled);
    EXPECT_FALSE(d1.layer(c)->effects->psd_raw);
    EXPECT_TRUE(d1.layer(a)->effects->items.empty());
    EXPECT_FALSE(d1.layer(a)->effects->enabled);
  }
  // Refusals, in the order the parameters are read.
  struct Bad {
    std::string params;
    std::string error;
  };
  const std::string p = "invalid parameters for `layer.layerStyle.transferEffects`: ";
  // Ids 5 and 6 need not exist, because these rows are refused before any layer is looked up. 1.0
  // is refused as an id since it is not written as an integer. After the move above B holds one
  // effect, so index 3 is out of range. The last row has no prefix, as its error does not concern
  // the form of a parameter.
  for (const Bad& bad : std::vector<Bad>{
           {R"({"to":1})", p + "`from` must be a layer id"},
           {R"({"from":1.0,"to":1})", p + "`from` must be a layer id"},
           {R"({"from":1})", p + "`to` must be a layer id"},
           {R"({"from":5,"to":5})", p + "the effects are already on that layer"},
           {R"({"from":5,"to":6,"effect":-1})", p + "`effect` must be an effect index"},
           {R"({"from":)" + std::to_string(b.value) + R"(,"to":)" + std::to_string(a.value) + R"(,"effect":3})",
            p + "the layer has no effect 3"},
           {R"({"from":)" + std::to_string(c.value) + R"(,"to":)" + std::to_string(a.value) + "}",
            p + "the layer has no layer effects"},
           {R"({"from":99999999,"to":)" + std::to_string(a.value) + "}", "no such layer"}}) {
    SCOPED_TRACE(bad.params);
    before = edit_checks::snapshot(s);
    const auto q = s.execute("layer.layerStyle.transferEffects", parsed(bad.params));
    ASSERT_FALSE(q.has_value());
    // A substring match, so the message may carry more text around the expected part.
    EXPECT_NE(q.error().message().find(bad.error), std::string::npos) << q.error().message();
    edit_checks::expect_unchanged(s, before);
  }
  // The same-layer check comes before the document is needed.
  Session empty;
  // The function is called directly on a session without a document, so this error shows which of
  // the two checks comes first.
  EXPECT_EQ(layer_menu_cmds::transfer_effects(
                empty, *commands::read_params<layer_menu_cmds::TransferParams>(parsed(R"({"from":5,"to":5})"), "")).error().message(),
            p + "the effects are already on that layer");
}

}  // namespace layer_style_test
}  // namespace brevanto
