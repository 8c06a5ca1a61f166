// "type.warpText": style names, the clamped numbers and the orientation rule, every target
// given the same settings in one step, the glyphs bent in the render, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace type_warp_test {

using edit_checks::edited;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// The run's length is the byte size of the text, so the text has to be moved in before the runs
// are built, and the summary is synced only after them.
TextLayer type(std::string text) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle c;
  c.font_family = "DejaVu Sans";
  c.size_pt = 30.0f;
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  t.transform = Affine::translate(20, 80);
  return t;
}

// Holds one pixel layer below two type layers, with only the first type layer selected, so a test
// can tell commands that use the selection from those given a list of layers. The type layers are
// refreshed before they are added, which gives the tests a flat render to compare with.
struct Fixture {
  Session s;
  LayerId pixel, a, b;
  Fixture() {
    Document d = Document::create("D", 300, 160, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    for (const char* name : {"Warped words", "More"}) {
      Layer l = Layer::create(name, LayerContent(type(name)));
      type_cmds::refresh_layer(d, l);
      d.layers.push_back(std::move(l));
    }
    // The ids are copied out before the document is moved into the session; afterwards d must not
    // be read.
    pixel = d.layers[0].id;
    a = d.layers[1].id;
    b = d.layers[2].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(a));
  }
  // Looks the document up anew on each call. A command may put another document in its place, so
  // do not hold the reference across one.
  const Document& doc() const { return *s.active_state()->doc; }
  // Neither the layer nor its content is checked, so the id must be that of a type layer.
  const TextLayer& text(LayerId id) const { return *doc().layer(id)->content.get_if<TextLayer>(); }
};

TEST(TypeWarp, StylesNumbersAndOrientation) {
  struct Case {
    const char* params;
    const char* warp;  // the answer's "warp"
  };
  const char* arc50 = R"({"style":"warpArc","value":50.0,"horizontal_distortion":0.0,"vertical_distortion":0.0,"horizontal":true})";
  // Style names match in any letter case, with or without the "warp" prefix, but the orientation
  // is compared exactly: "Vertical" leaves the text horizontal. The numbers are clamped to
  // -100..100, so a bend of 250 becomes 100 and one of -1000 becomes -100. 12.1 comes back as
  // 12.100000381469727 because it is stored as a 32-bit float. With "none" the distortion of 1e9
  // is ignored and the answer is null.
  const Case cases[] = {
      {"{}", arc50},
      {R"({"style":"ARC"})", arc50},
      {R"({"style":"Arc"})", arc50},
      {R"({"style":"warpArc"})", arc50},
      {R"({"style":"WARPARC"})", arc50},
      {R"({"orientation":"Vertical"})", arc50},
      {R"({"style":"none","horizontalDistortion":1e9})", "null"},
      {R"({"style":"warpNone"})", "null"},
      {R"({"style":"flag","bend":250,"horizontalDistortion":-1000,"verticalDistortion":12.1,"orientation":"vertical"})",
       R"({"style":"warpFlag","value":100.0,"horizontal_distortion":-100.0,"vertical_distortion":12.100000381469727,"horizontal":false})"},
      {R"({"style":"shellLower","bend":-1000})",
       R"({"style":"warpShellLower","value":-100.0,"horizontal_distortion":0.0,"vertical_distortion":0.0,"horizontal":true})"},
  };
  // A style or a bend of another JSON type is refused, also where the style ignores the numbers.
  for (const auto& [params, error] :
       {std::pair<const char*, const char*>{
            R"({"style":7})", "`style`: invalid type: integer `7`, expected a string"},
        {R"({"bend":"x","verticalDistortion":true,"orientation":"Vertical"})",
         "`bend`: invalid type: string \"x\", expected f64"},
        {R"({"style":"none","bend":"x","horizontalDistortion":1e9})",
         "`bend`: invalid type: string \"x\", expected f64"}}) {
    // A new fixture for each case keeps a warp set by one from reaching the next.
    Fixture f;
    EXPECT_EQ(edit_checks::refused(f.s, "type.warpText", parsed(params)),
              std::string("invalid parameters for `type.warpText`: ") + error)
        << params;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Fixture f;
    // The two cases that remove the warp act on a layer that has none, so the check has to accept
    // a document that stays the same.
    const json::Value r = edit_checks::edited_or_unchanged(f.s, "type.warpText", parsed(c.params), "Warp Text");
    EXPECT_EQ(r, edit_checks::obj({{"warp", parsed(c.warp)}}));
    const std::optional<text::TextWarp>& w = f.text(f.a).warp;
    EXPECT_EQ(w.has_value(), std::string(c.warp) != "null");
    EXPECT_EQ(f.text(f.b).warp, std::nullopt) << "only the selected layer";
  }
}

TEST(TypeWarp, EveryTargetGetsTheSameWarpAndIsBent) {
  Fixture f;
  // This is a copy of the pixels, taken before the command renders the layer again.
  const Surface flat = *f.text(f.a).cache;
  {
    // One target already warped differently, and locked: both are replaced.
    auto d = std::make_shared<Document>(f.doc());
    // The old warp differs in style, bend and orientation. The comparison of the two layers' warps
    // below therefore fails if any old setting survives on the second one.
    d->layer_mut(f.b)->content.get_if<TextLayer>()->warp = text::TextWarp{"warpTwist", 10, 0, 0, false};
    d->layer_mut(f.b)->locks.all = true;
    f.s.active_state()->doc = d;
  }
  edited(f.s, "type.warpText",
         parsed("{\"layers\":[" + std::to_string(f.a.value) + "," + std::to_string(f.b.value) + "],\"style\":\"bulge\",\"bend\":80}"),
         "Warp Text");
  ASSERT_TRUE(f.text(f.a).warp);
  EXPECT_EQ(f.text(f.a).warp, f.text(f.b).warp);
  EXPECT_EQ(f.text(f.a).warp->style, "warpBulge");
  // The render is bent: a bulge makes the words taller.
  ASSERT_TRUE(f.text(f.a).cache);
  // The margin of 2 pixels keeps a small shift at the glyph edges from passing as a bend.
  EXPECT_GT(f.text(f.a).cache->content_bounds().height(), flat.content_bounds().height() + 2);
  // Removing gives back the flat render.
  edited(f.s, "type.warpText", parsed(R"({"style":"none"})"), "Warp Text");
  EXPECT_EQ(f.text(f.a).warp, std::nullopt);
  EXPECT_EQ(f.text(f.a).cache->content_bounds(), flat.content_bounds());
}

TEST(TypeWarp, RefusalsLeaveNoTrace) {
  Fixture f;
  const std::string bad = "invalid parameters for `type.warpText`: ";
  EXPECT_EQ(refused(f.s, "type.warpText", parsed(R"({"style":"custom"})")), bad + "unknown warp style \"custom\"");
  // The space is not removed, so the name matches no style although "warpArc" would.
  EXPECT_EQ(refused(f.s, "type.warpText", parsed(R"({"style":"warp Arc"})")), bad + "unknown warp style \"warp Arc\"");
  EXPECT_EQ(refused(f.s, "type.warpText", parsed(R"({"layers":[999999]})")),
            EngineError::no_such_layer(LayerId{999999}).message());
  // One missing id refuses the whole list. The valid layer named before it must not be warped.
  EXPECT_EQ(refused(f.s, "type.warpText", parsed("{\"layers\":[" + std::to_string(f.a.value) + ",999999]}")),
            EngineError::no_such_layer(LayerId{999999}).message());
  // An empty list means no targets. It does not fall back to the selection, although a type layer
  // is selected here.
  EXPECT_EQ(refused(f.s, "type.warpText", parsed(R"({"layers":[]})")), "select a type layer");
  // An unknown style is reported before the document is looked for.
  Session empty;
  auto r = brevanto::find("type.warpText")->run(empty, parsed(R"({"style":"custom"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), bad + "unknown warp style \"custom\"");
}

}  // namespace type_warp_test
}  // namespace brevanto
