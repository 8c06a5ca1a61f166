// The Type menu's commands on whole type layers: missing fonts listed and replaced, every
// type layer laid out again, default type styles saved and loaded, and the placeholder
// paragraph inserted into a layer or made into a new one through "type.create".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_defaults.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "text/layout/paragraphs.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace type_defaults_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

text::CharStyle style(std::string family, float size = 24.0f) {
  text::CharStyle c;
  c.font_family = std::move(family);
  c.size_pt = size;
  return c;
}

// A type layer whose runs are (characters, style) pairs of ASCII text.
TextLayer type(std::vector<std::pair<std::string, text::CharStyle>> parts) {
  TextLayer t;
  for (auto& [text, c] : parts) {
    t.text += text;
    t.runs.push_back({text.size(), c});
  }
  t.sync_summary();
  t.transform = Affine::translate(20, 80);
  return t;
}

struct Fixture {
  Session s;
  std::vector<LayerId> ids;
  LayerId pixel;
  // Layers bottom to top: a pixel layer, then one type layer per entry, the first active.
  explicit Fixture(std::vector<TextLayer> layers, int width = 400, int height = 200, float resolution = 72.0f) {
    Document d = Document::create("D", width, height, ColorMode::Rgb, SampleType::U8);
    d.resolution = resolution;
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    pixel = d.layers[0].id;
    for (TextLayer& t : layers) {
      Layer l = Layer::create(type_cmds::layer_name(t.text), LayerContent(std::move(t)));
      type_cmds::refresh_layer(d, l);
      ids.push_back(l.id);
      d.layers.push_back(std::move(l));
    }
    s.add_document(std::move(d));
    if (!ids.empty()) EXPECT_TRUE(s.select_layer(ids.front()));
  }
  const Document& doc() const { return *s.active_state()->doc; }
  const TextLayer& text(LayerId id) const { return *doc().layer(id)->content.get_if<TextLayer>(); }
  std::vector<std::string> families(LayerId id) const {
    std::vector<std::string> out;
    for (const text::TextRun& r : text(id).char_runs()) out.push_back(r.style.font_family);
    return out;
  }
};

std::vector<std::string> strings(const json::Value& v) {
  std::vector<std::string> out;
  if (const json::Array* a = v.if_array())
    for (const json::Value& e : *a) out.push_back(e.if_string() ? *e.if_string() : "?");
  return out;
}

TEST(TypeDefaults, TheLoremParagraphHasItsLength) {
  EXPECT_EQ(text::layout::char_count(type_extra_cmds::LOREM_IPSUM), 445u);
  EXPECT_TRUE(type_extra_cmds::LOREM_IPSUM.starts_with("Lorem ipsum dolor sit amet, "));
  EXPECT_TRUE(type_extra_cmds::LOREM_IPSUM.ends_with(" id est laborum."));
}

TEST(TypeMissingFonts, SpellingsListedOnceInFirstMetOrder) {
  // "Arial" is not installed here; Inter is built in, in any letter case.
  Fixture f({type({{"ab", style("Arial")}, {"cd", style("inter")}, {"ef", style("arial")}}),
             type({{"gh", style("")}, {"ij", style("Arial")}, {"kl", style("Foo")}})});
  EXPECT_EQ(type_extra_cmds::missing_fonts(f.doc()), (std::vector<std::string>{"Arial", "arial", "Foo"}));
  // A map of another JSON type is refused; without one the command lists what is missing.
  EXPECT_EQ(run(f.s, "type.resolveMissingFonts", parsed(R"({"map":3})")).error(),
            "invalid parameters for `type.resolveMissingFonts`: `map`: invalid type: integer `3`, "
            "expected a map");
  const json::Value r = *run(f.s, "type.resolveMissingFonts", parsed("{}"));
  EXPECT_EQ(strings(*r.find("missing")), (std::vector<std::string>{"Arial", "arial", "Foo"}));
  EXPECT_EQ(r.find("replaced"), nullptr);
  EXPECT_EQ(f.s.active_state()->history.entries().size(), 1u);  // only the opening state
  EXPECT_EQ(strings(*run(f.s, "type.resolveMissingFonts", json::Value())->find("missing")).size(), 3u);
  // Installed spellings are never missing.
  Fixture ok({type({{"ab", style("INTER")}, {"cd", style("DejaVu Sans")}})});
  EXPECT_TRUE(type_extra_cmds::missing_fonts(ok.doc()).empty());
}

TEST(TypeMissingFonts, TheMapReplacesOnlyWhatItNames) {
  text::CharStyle foo = style("Foo", 30.0f);
  foo.weight = 700;
  foo.font_style = "Bold";
  foo.postscript_name = "Foo-Bold";
  Fixture f({type({{"ab", foo}, {"cd", style("Bar")}}), type({{"ef", style("Bar")}}), type({{"gh", foo}})});
  const json::Value r = edited(f.s, "type.resolveMissingFonts", parsed(R"({"map":{"Foo":"DejaVu Sans","Baz":"X"}})"),
                               "Replace Missing Fonts");
  EXPECT_EQ(strings(*r.find("missing")), (std::vector<std::string>{"Foo", "Bar"}));
  EXPECT_EQ(*r.find("replaced"), json::Value(2));
  EXPECT_EQ(f.families(f.ids[0]), (std::vector<std::string>{"DejaVu Sans", "Bar"}));
  EXPECT_EQ(f.families(f.ids[1]), (std::vector<std::string>{"Bar"}));
  const text::CharStyle now = f.text(f.ids[2]).char_runs().front().style;
  EXPECT_EQ(now.weight, 700);
  EXPECT_EQ(now.font_style, "Bold");
  EXPECT_EQ(now.size_pt, 30.0f);
  EXPECT_EQ(now.postscript_name, std::nullopt);
  // An empty map replaces nothing but still records the step.
  const json::Value none = edited(f.s, "type.resolveMissingFonts", parsed(R"({"map":{}})"), "Replace Missing Fonts");
  EXPECT_EQ(strings(*none.find("missing")), (std::vector<std::string>{"Bar"}));
  EXPECT_EQ(*none.find("replaced"), json::Value(0));
  // Replace All uses Inter; then nothing is missing and no step is recorded.
  const json::Value all = edited(f.s, "type.replaceAllMissingFonts", json::Value(), "Replace Missing Fonts");
  EXPECT_EQ(*all.find("replaced"), json::Value(2));
  EXPECT_EQ(f.families(f.ids[1]), (std::vector<std::string>{"Inter"}));
  const std::size_t steps = f.s.active_state()->history.entries().size();
  EXPECT_EQ(*run(f.s, "type.replaceAllMissingFonts", json::Value()),
            parsed(R"({"missing":[],"replaced":0})"));
  EXPECT_EQ(f.s.active_state()->history.entries().size(), steps);
}

TEST(TypeMissingFonts, LockedLayersAreReplacedToo) {
  Fixture f({type({{"ab", style("Foo")}})});
  {
    auto d = std::make_shared<Document>(f.doc());
    d->layer_mut(f.ids[0])->locks.all = true;
    f.s.active_state()->doc = d;
  }
  edited(f.s, "type.replaceAllMissingFonts", json::Value(), "Replace Missing Fonts");
  EXPECT_EQ(f.families(f.ids[0]), (std::vector<std::string>{"Inter"}));
}

TEST(TypeUpdateAll, RefreshesEveryTypeLayerInOneStep) {
  Fixture f({type({{"Hello", style("Inter")}}), type({{"World", style("Inter")}})});
  // A layer whose pixels were dropped gets them back.
  const Rect drawn = f.text(f.ids[1]).cache->content_bounds();
  {
    auto d = std::make_shared<Document>(f.doc());
    d->layer_mut(f.ids[1])->content.get_if<TextLayer>()->cache.reset();
    f.s.active_state()->doc = d;
  }
  const json::Value r = edited(f.s, "type.updateAllTextLayers", json::Value(), "Update All Text Layers");
  EXPECT_EQ(r, parsed(R"({"updated":2})"));
  ASSERT_TRUE(f.text(f.ids[1]).cache);
  EXPECT_EQ(f.text(f.ids[1]).cache->content_bounds(), drawn);
  EXPECT_FALSE(drawn.is_empty());
  Session empty;
  EXPECT_EQ(refused(empty, "type.updateAllTextLayers", json::Value()),
            "command `type.updateAllTextLayers` is not available right now: no document open");
  EXPECT_EQ(type_extra_cmds::update_all(empty, json::Value()).error().message(), "no active document");
}

TEST(TypeDefaultStyles, SaveTakesTheFirstRunAndLoadAppliesIt) {
  text::CharStyle red = style("DejaVu Sans", 36.0f), blue = style("Inter", 10.0f);
  red.color.c = {1, 0, 0, 0};
  blue.color.c = {0, 0, 1, 0};
  Fixture f({type({{"Big", red}, {"small", blue}}), type({{"Other", blue}})});
  // Before a save: disabled, and the handler refuses.
  EXPECT_EQ(refused(f.s, "type.loadDefaultTypeStyles", json::Value()),
            "command `type.loadDefaultTypeStyles` is not available right now: no default type styles have been saved");
  EXPECT_EQ(type_extra_cmds::load_defaults(f.s, json::Value()).error().message(),
            "no default type styles have been saved");
  const edit_checks::Snapshot before = edit_checks::snapshot(f.s);
  EXPECT_EQ(*run(f.s, "type.saveDefaultTypeStyles", json::Value()), parsed(R"({"font":"DejaVu Sans","size":36.0})"));
  edit_checks::expect_unchanged(f.s, before);
  const auto& saved = type_cmds::default_type_styles(f.s)->styles;
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->first, red);
  // Loading replaces every style of the target, paragraph styles too.
  text::ParagraphStyle centred;
  centred.align = text::TextAlign::Center;
  type_cmds::default_type_styles_mut(f.s).styles->second = centred;
  const json::Value r = edited(f.s, "type.loadDefaultTypeStyles",
                               obj({{"layer", json::Value(f.ids[1].value)}}), "Load Default Type Styles");
  EXPECT_EQ(r, parsed(R"({"font":"DejaVu Sans","size":36.0})"));
  const std::vector<text::TextRun> runs = f.text(f.ids[1]).char_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].style, red);
  EXPECT_EQ(f.text(f.ids[1]).paragraph_runs().front().style.align, text::TextAlign::Center);
  // New type layers start from the saved styles.
  const json::Value made = *run(f.s, "type.create", parsed(R"({"x":5,"y":50,"text":"New"})"));
  const LayerId id{*made.find("layer")->if_number()->as_u64()};
  EXPECT_EQ(f.text(id).char_runs().front().style.size_pt, 36.0f);
  // Targets that are not type layers, and no type layer active.
  EXPECT_EQ(refused(f.s, "type.loadDefaultTypeStyles", obj({{"layers", edit_checks::arr({json::Value(999999)})}})),
            EngineError::no_such_layer(LayerId{999999}).message());
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  EXPECT_EQ(refused(f.s, "type.saveDefaultTypeStyles", json::Value()),
            "command `type.saveDefaultTypeStyles` is not available right now: the active layer is not a type layer");
  EXPECT_EQ(type_extra_cmds::save_defaults(f.s, json::Value()).error().message(),
            "the active layer is not a type layer");
}

TEST(TypeLorem, InsertsAtTheCaretPositionGiven) {
  struct Case {
    const char* params;
    std::size_t at;  // where the paragraph lands in "Hello"
    std::uint64_t caret;
  };
  const Case cases[] = {
      {R"({"at":3})", 3, 448}, {R"({"at":99})", 5, 450}, {R"({"at":-1})", 5, 450},
      {R"({"at":2.5})", 5, 450}, {"{}", 5, 450}, {R"({"new":false})", 5, 450},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Fixture f({type({{"Hello", style("Inter")}})});
    const json::Value r = edited(f.s, "type.pasteLoremIpsum", parsed(c.params), "Paste Lorem Ipsum");
    EXPECT_EQ(r, obj({{"caret", json::Value(c.caret)}}));
    std::string want = "Hello";
    want.insert(c.at, type_extra_cmds::LOREM_IPSUM);
    EXPECT_EQ(f.text(f.ids[0]).text, want);
    // The layer was named after its text, so it follows the new text.
    EXPECT_EQ(f.doc().layer(f.ids[0])->name, type_cmds::layer_name(want));
  }
  // A name the user gave stays; a locked layer is written too.
  Fixture f({type({{"Hello", style("Inter")}})});
  {
    auto d = std::make_shared<Document>(f.doc());
    d->layer_mut(f.ids[0])->name = "Mine";
    d->layer_mut(f.ids[0])->locks.all = true;
    f.s.active_state()->doc = d;
  }
  edited(f.s, "type.pasteLoremIpsum", json::Value(), "Paste Lorem Ipsum");
  EXPECT_EQ(f.doc().layer(f.ids[0])->name, "Mine");
  EXPECT_EQ(text::layout::char_count(f.text(f.ids[0]).text), 450u);
  // "layer" naming a missing or a pixel layer while a type layer is active.
  EXPECT_EQ(refused(f.s, "type.pasteLoremIpsum", obj({{"layer", json::Value(999999)}})),
            EngineError::no_such_layer(LayerId{999999}).message());
  EXPECT_EQ(refused(f.s, "type.pasteLoremIpsum", obj({{"layer", json::Value(f.pixel.value)}})),
            "layer " + std::to_string(f.pixel.value) + " is a Pixel layer, not a type layer");
}

TEST(TypeLorem, CreatesThroughTypeCreateWithItsOwnStep) {
  struct Case {
    int width, height;
    float resolution;
    double size;
  };
  const Case cases[] = {{2000, 1000, 72, 50}, {2000, 1000, 300, 12}, {400, 100, 72, 6}, {400, 2000, 72, 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    Fixture f({}, c.width, c.height, c.resolution);
    const json::Value r = edited(f.s, "type.pasteLoremIpsum", json::Value(), "New Type Layer");
    const json::Value* layer = r.find("layer");
    ASSERT_TRUE(layer && layer->if_number());
    const LayerId id{*layer->if_number()->as_u64()};
    EXPECT_EQ(f.s.active_state()->active_layer, id);
    const TextLayer& t = f.text(id);
    EXPECT_EQ(t.text, type_extra_cmds::LOREM_IPSUM);
    EXPECT_FLOAT_EQ(t.char_runs().front().style.size_pt, static_cast<float>(c.size));
    const text::TextShape::Box* box = t.shape.box();
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->width, 0.8f * c.width);
    EXPECT_FLOAT_EQ(box->height, 0.8f * c.height);
    EXPECT_DOUBLE_EQ(t.transform.m[4], static_cast<float>(0.1 * c.width));
    EXPECT_DOUBLE_EQ(t.transform.m[5], static_cast<float>(0.1 * c.height));
  }
  // "new" creates beside an active type layer; with a pixel layer active "layer" does not
  // matter; a given "size" is taken as it is.
  Fixture f({type({{"Hello", style("Inter")}})});
  edited(f.s, "type.pasteLoremIpsum", parsed(R"({"new":true,"size":17})"), "New Type Layer");
  EXPECT_EQ(f.text(f.ids[0]).text, "Hello");
  EXPECT_EQ(f.doc().layers.size(), 3u);
  EXPECT_EQ(f.text(*f.s.active_state()->active_layer).char_runs().front().style.size_pt, 17.0f);
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  edited(f.s, "type.pasteLoremIpsum", obj({{"layer", json::Value(f.ids[0].value)}}), "New Type Layer");
  EXPECT_EQ(f.text(f.ids[0]).text, "Hello");
  EXPECT_EQ(f.doc().layers.size(), 4u);
  // The errors of type.create are its own.
  EXPECT_EQ(refused(f.s, "type.pasteLoremIpsum", parsed(R"({"new":true,"size":5000})")),
            "invalid parameters for `type.create`: size must be between 0.1 and 1296 pt");
}

}  // namespace type_defaults_test
}  // namespace brevanto
