// Creating and editing type through dispatch: the edit frame's refusals (locks, kinds,
// targets), "type.create", "type.edit" and the size steps, each success one undo step
// under its label whose result equals the next "type.info", each refusal leaving the
// session as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "text/engine.hpp"

namespace brevanto {
namespace type_edit_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Sets family and size and leaves the other fields at their defaults, so whole runs can be
// compared with ==. The 12 pt default is also what "type.create" is expected to produce when no
// size is given.
text::CharStyle inter(float size = 12.0f) {
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = size;
  return c;
}

// Without runs the text gets a single 12 pt run over all its bytes. Runs passed in are taken as
// they are, so their byte lengths have to add up to the size of the text.
TextLayer type(std::string text, std::vector<text::TextRun> runs = {}) {
  TextLayer t;
  t.text = std::move(text);
  t.runs = runs.empty() ? std::vector<text::TextRun>{{t.text.size(), inter()}} : std::move(runs);
  t.sync_summary();
  t.transform = Affine::translate(10, 60);
  return t;
}

Layer type_layer(std::string name, TextLayer t) { return Layer::create(name, LayerContent(std::move(t))); }

// A document holding a pixel layer, then the given layers, the top one active; refreshed
// as a committed document always is.
void open_with(Session& s, LayerList layers) {
  // Nothing can be returned from here: ASSERT_TRUE at the end needs a function returning void.
  Document d = Document::create("D", 400, 200, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
  for (Layer& l : layers) {
    // Rendering here fills the caches that several tests read directly, such as the tile bounds
    // before an edit. It has to happen before the layer is moved into the document.
    type_cmds::refresh_layer(d, l);
    d.layers.push_back(std::move(l));
  }
  const LayerId top = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(top));
}

const Document& doc(const Session& s) { return *s.active_state()->doc; }
const Layer& layer(const Session& s, std::size_t i) { return doc(s).layers[i]; }
// Dereferences without a check, so `i` must be the index of a type layer; index 0 is the pixel
// layer.
const TextLayer& text_of(const Session& s, std::size_t i) { return *layer(s, i).content.get_if<TextLayer>(); }
std::string id_text(const Session& s, std::size_t i) { return std::to_string(layer(s, i).id.value); }

// Params from JSON text with "{L<i>}" replaced by the id of layer i.
json::Value params(const Session& s, std::string text) {
  for (std::size_t i = 0; i < doc(s).layers.size(); ++i) {
    const std::string tag = "{L" + std::to_string(i) + "}";
    // Replaces every occurrence of the tag. The loop ends because an id is written in digits alone
    // and so can never form a new tag.
    for (std::size_t at; (at = text.find(tag)) != std::string::npos;) text.replace(at, tag.size(), id_text(s, i));
  }
  return parsed(text);
}

// An edit that must succeed as one step labelled `label` and answer the next "type.info".
json::Value edit_ok(Session& s, std::string_view id, const json::Value& p, std::string_view label) {
  const json::Value result = edited(s, id, p, label);
  const json::Value* layer_id = result.find("layer");
  EXPECT_NE(layer_id, nullptr);
  // EXPECT_NE does not stop the function, hence the second test before the pointer is used. The
  // result is compared with a fresh "type.info" on the same layer, so an edit cannot answer with
  // stale values.
  if (layer_id != nullptr) EXPECT_EQ(result, *run(s, "type.info", obj({{"layer", *layer_id}})));
  return result;
}

// ---- the edit frame ----------------------------------------------------------------------

TEST(TypeEditFrame, RefusesLocksKindsAndMissingLayersLeavingTheSessionAlone) {
  // The lock sits on the group while the inner layer's own locks stay clear, so refusing "Inner"
  // shows that locks are inherited from the parent.
  Layer locked_group = layer_builders::group("Locked", {type_layer("Inner", type("Inner"))});
  locked_group.locks.all = true;
  Layer pixels_locked = type_layer("PixelsLocked", type("Pixels locked"));
  pixels_locked.locks.pixels = true;
  pixels_locked.locks.position = true;
  Session s;
  // The indexes used in the parameters are 0 Pixels, 1 Locked, 2 the invert adjustment, 3
  // PixelsLocked and 4 Open.
  open_with(s, {locked_group, layer_builders::invert_layer(), pixels_locked, layer_builders::group("Open", {})});
  const LayerId inner = doc(s).layers[1].content.get_if<LayerContent::Group>()->children[0].id;
  struct Case {
    std::string params, error;
  };
  // The locked group is both locked and of the wrong kind, and its error names the lock, so locks
  // are tested before kinds. The open group then shows the kind error. The last case gets past
  // both tests and fails on its range, because a run may not end before it starts.
  const Case cases[] = {
      {R"({"layer":)" + std::to_string(inner.value) + R"(,"text":"x"})",
       R"(Could not complete your request because the layer "Inner" is locked)"},
      {R"({"layer":{L0},"text":"x"})", "layer " + id_text(s, 0) + " is a Pixel layer, not a type layer"},
      {R"({"layer":{L1},"text":"x"})", R"(Could not complete your request because the layer "Locked" is locked)"},
      {R"({"layer":{L4},"text":"x"})", "layer " + id_text(s, 4) + " is a Group layer, not a type layer"},
      {R"({"layer":{L2},"text":"x"})", "layer " + id_text(s, 2) + " is an Adjustment layer, not a type layer"},
      {R"({"layer":999999,"text":"x"})", EngineError::no_such_layer(LayerId{999999}).message()},
      {R"({"layer":{L3},"runs":[{"start":4,"end":1,"size":20}]})",
       "invalid parameters for `type.edit`: runs[0]: `end` (1) is before `start` (4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, "type.edit", params(s, c.params)), c.error) << c.params;
  // Only the `all` lock refuses: pixels and position locks let type change.
  edit_ok(s, "type.edit", params(s, R"({"layer":{L3},"text":"Changed"})"), "Edit Type");
  EXPECT_EQ(text_of(s, 3).text, "Changed");
}

TEST(TypeEditFrame, AutoNamedLayersFollowTheirTextAndRenamedOnesKeepTheirName) {
  Session s;
  // Both layers hold the same text. A layer counts as automatically named when its name is the one
  // its text would give, so "Hello" follows later edits and "Mine" does not.
  open_with(s, {type_layer("Hello", type("Hello")), type_layer("Mine", type("Hello"))});
  // The name comes from the first line that is not blank, with the spaces around it removed: the
  // empty line and the line of spaces are skipped.
  edit_ok(s, "type.edit", params(s, R"({"layer":{L1},"text":"\n  \n  Hello world  \nnext"})"), "Edit Type");
  EXPECT_EQ(layer(s, 1).name, "Hello world");
  edit_ok(s, "type.edit", params(s, R"({"layer":{L2},"text":"Other"})"), "Edit Type");
  EXPECT_EQ(layer(s, 2).name, "Mine");
  edit_ok(s, "type.edit", params(s, R"({"layer":{L1},"text":"Again","name":"Given"})"), "Edit Type");
  EXPECT_EQ(layer(s, 1).name, "Given");
}

TEST(TypeEditFrame, HandsTheUnionOfTheOldAndNewTilesAsItsRepaint) {
  Session s;
  open_with(s, {type_layer("Hello", type("Hello"))});
  // Copied by value, because the edit replaces the cache this rectangle comes from.
  const Rect before = text_of(s, 1).cache->tile_bounds();
  ASSERT_TRUE(run(s, "type.edit", params(s, R"({"move":[300,100]})")));
  const Rect after = text_of(s, 1).cache->tile_bounds();
  // The repaint has to cover the old place as well as the new one; with the new tiles alone the
  // text would remain visible where it was.
  EXPECT_EQ(s.active_state()->damage, Damage::area(Rect::union_(before, after)));
}

// ---- type.create -------------------------------------------------------------------------

TEST(TypeCreate, MakesPointTextAboveTheActiveLayerInTheForegroundColour) {
  Session s;
  open_with(s, {type_layer("Top", type("Top"))});
  // Activates the bottom layer, so that "above the active layer" and "on top of the stack" are
  // different places and the index check below can tell them apart.
  ASSERT_TRUE(s.select_layer(layer(s, 0).id));
  s.tool.foreground = {0.25f, 0.5f, 0.75f, 1.0f};
  const json::Value r = edited(s, "type.create", parsed(R"({"text":"\r\n  First line\r\nsecond"})"), "New Type Layer");
  ASSERT_EQ(doc(s).layers.size(), 3u);
  const Layer& made = layer(s, 1);  // directly above the active pixel layer
  EXPECT_EQ(*r.find("layer"), json::Value(made.id.value));
  EXPECT_EQ(s.active_state()->active_layer, made.id);
  EXPECT_EQ(made.name, "First line");
  const TextLayer& t = *made.content.get_if<TextLayer>();
  // CRLF breaks are stored as a single \n. The leading break and the indent stay in the text even
  // though the layer name leaves them out.
  EXPECT_EQ(t.text, "\n  First line\nsecond");
  text::CharStyle want = inter();
  // The three colour components are copied, but the fourth stored value is 0 and not the
  // foreground's 1.
  want.color.c = {0.25f, 0.5f, 0.75f, 0.0f};
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0], (text::TextRun{t.text.size(), want}));
  ASSERT_EQ(t.paragraphs.size(), 1u);
  EXPECT_EQ(t.paragraphs[0], (text::ParagraphRun{t.text.size(), text::ParagraphStyle{}}));
  EXPECT_EQ(t.shape, text::TextShape{});
  EXPECT_EQ(t.transform.m, (std::array<double, 6>{1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(t.antialias, text::AntiAlias::Smooth);
  ASSERT_TRUE(t.cache);
  const Rect b = t.cache->content_bounds();
  EXPECT_EQ(*r.find("bounds"), parsed("[" + std::to_string(b.x0) + "," + std::to_string(b.y0) + "," +
                                      std::to_string(b.x1) + "," + std::to_string(b.y1) + "]"));
}

TEST(TypeCreate, EdgeCases) {
  struct Case {
    const char* params;
    const char* error;  // null: succeeds
  };
  // 1e39 is a valid double but lies above the largest 32-bit float, about 3.4e38, so it would turn
  // into infinity when stored; such numbers are refused under the name of their key. Names of
  // orientations are matched by exact case: "Vertical" fails here while "vertical" is accepted
  // further down.
  const Case cases[] = {
      {R"({"text":"a","box":[10,20,300,0]})", "box width and height must be positive"},
      {R"({"text":"a","orientation":"Vertical"})", "orientation must be horizontal or vertical"},
      {R"({"text":"a","orientation":3})", "orientation must be horizontal or vertical"},
      {R"({"text":"a","size":0.05})", "size must be between 0.1 and 1296 pt"},
      {R"({"text":"a","tracking":20000})", "tracking must be between -1000 and 10000 (1/1000 em)"},
      {R"({"text":"a","kerning":"sideways"})", R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")"},
      {R"({"text":"a","x":1e39})", "`x` must be a finite number"},
      {R"({"text":"a","box":[0,-1e39,10,10]})", "`box` must be a finite number"},
      {R"({"text":"a","leading":1e39})", "`leading` must be a finite number"},
      {R"({"text":"a","spaceBefore":-1e39})", "`spaceBefore` must be a finite number"},
      // An empty family would draw nothing; one not installed is kept (listed as missing).
      {R"({"text":"a","font":""})", "font must name a font family"},
      {R"({"text":"a","family":" "})", "font must name a font family"},
  };
  for (const Case& c : cases) {
    Session s;
    open_with(s, {});
    EXPECT_EQ(refused(s, "type.create", parsed(c.params)), std::string("invalid parameters for `type.create`: ") + c.error)
        << c.params;
  }
  Session s;
  open_with(s, {});
  // Three box elements: point text at x, y.
  edited(s, "type.create", parsed(R"({"text":"a","box":[10,20,300],"x":5.1,"y":7})"), "New Type Layer");
  EXPECT_EQ(text_of(s, 1).shape, text::TextShape{});
  EXPECT_EQ(text_of(s, 1).transform.m[4], static_cast<double>(5.1f));  // through a 32-bit float
  edited(s, "type.create", parsed(R"({"text":"b","box":[10,20,300,80],"x":5})"), "New Type Layer");
  // The box's corner goes into the transform, and the stored shape starts at 0, 0 with the size
  // alone: [10,20,300,80] becomes a 300 by 80 box moved by 10, 20. The given "x" of 5 is ignored
  // once a box is valid.
  EXPECT_EQ(text_of(s, 2).shape, (text::TextShape{text::TextShape::Box{0, 0, 300, 80}}));
  EXPECT_EQ(text_of(s, 2).transform.m, (std::array<double, 6>{1, 0, 0, 1, 10, 20}));
  // A "name" that is not a string refuses the whole command. No layer is added, so the next
  // successful call makes index 3.
  EXPECT_EQ(
      refused(
          s, "type.create",
          parsed(R"({"text":"c","orientation":"vertical","name":5,"size":30,"align":"center"})")),
      "invalid parameters for `type.create`: `name`: invalid type: integer `5`, expected a string");
  edited(s, "type.create",
         parsed(R"({"text":"c","orientation":"vertical","size":30,"align":"center"})"),
         "New Type Layer");
  EXPECT_EQ(text_of(s, 3).orientation, text::Orientation::Vertical);
  EXPECT_EQ(layer(s, 3).name, "c");
  EXPECT_EQ(text_of(s, 3).runs[0].style.size_pt, 30.0f);
  EXPECT_EQ(text_of(s, 3).paragraphs[0].style.align, text::TextAlign::Center);
  edited(s, "type.create", parsed(R"({"text":"d","font":"No Such Family 7"})"), "New Type Layer");
  // An unknown family is stored as given, not swapped for an installed one, so the name is still
  // there to be listed as missing.
  EXPECT_EQ(text_of(s, 4).runs[0].style.font_family, "No Such Family 7");
  // type.edit refuses the empty family too, in its own keys and in a run, changing nothing.
  const std::size_t steps = s.active_state()->history.undo_.size();
  for (const char* p : {R"({"layer":4,"font":""})", R"({"layer":4,"runs":[{"start":0,"font":""}]})"})
    EXPECT_EQ(refused(s, "type.edit", parsed(p)), "invalid parameters for `type.edit`: font must name a font family") << p;
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  EXPECT_EQ(text_of(s, 4).runs[0].style.font_family, "No Such Family 7");
}

// ---- type.edit ---------------------------------------------------------------------------

TEST(TypeEdit, EdgeCases) {
  text::CharStyle bold = inter(), italic = inter();
  bold.weight = 700;
  italic.italic = true;
  struct Case {
    const char* params;
    TextLayer start;
    std::string text;                    // the text afterwards
    std::vector<text::TextRun> runs;     // the stored runs afterwards (empty: not checked)
    const char* label = "Edit Type";
  };
  text::CharStyle big = inter(20.0f);
  // Replacing the whole text keeps the first run's style. Text inserted between two runs joins the
  // run before it: 2 bold bytes plus "xy" make 4. A reversed range without text changes nothing
  // but still records a step. An empty "replace" covers everything and leaves one run of length 0,
  // so the style is not lost. é is 2 bytes and the double-struck A is 4, so "a", both and "c" make
  // 8. A run without "end" reaches the end of the text, and the entry 5 is skipped.
  const Case cases[] = {
      {R"({"text":"New"})", type("BoldItalic", {{4, bold}, {6, italic}}), "New", {{3, bold}}},
      {R"({"replace":{"start":2,"end":2,"text":"xy"}})",
       type("abcd", {{2, bold}, {2, italic}}),
       "abxycd",
       {{4, bold}, {2, italic}}},
      {R"({"replace":{"start":5,"end":2}})", type("abcdefg"), "abcdefg", {{7, inter()}}},
      {R"({"replace":{}})", type("BoldItalic", {{4, bold}, {6, italic}}), "", {{0, bold}}},
      {R"({"replace":{"start":1,"end":2,"text":"\u00e9\ud835\udd38"}})",
       type("abc"),
       "a\u00e9\U0001D538c",
       {{8, inter()}}},
      {R"({"runs":[{"start":1,"end":3,"size":20}]})",
       type("Hello"),
       "Hello",
       {{1, inter()}, {2, big}, {2, inter()}}},
      {R"({"runs":[{"start":1,"size":20},5]})", type("Hello"), "Hello", {{1, inter()}, {4, big}}},
  };
  {
    // A "replace" of another JSON type is refused.
    Session s;
    open_with(s, {type_layer("T", type("abc"))});
    EXPECT_EQ(
        refused(s, "type.edit", parsed(R"({"replace":7})")),
        "invalid parameters for `type.edit`: `replace`: invalid type: integer `7`, expected a map");
  }
  // Each case gets its own session, so runs and undo steps left by one cannot affect the next.
  for (const Case& c : cases) {
    Session s;
    open_with(s, {type_layer("T", c.start)});
    edit_ok(s, "type.edit", parsed(c.params), c.label);
    EXPECT_EQ(text_of(s, 1).text, c.text) << c.params;
    EXPECT_EQ(text_of(s, 1).runs, c.runs) << c.params;
  }
}

TEST(TypeEdit, ShapesPlacementAndAntiAliasing) {
  Session s;
  open_with(s, {type_layer("T", type("Hello"))});
  // "point" wins over "box" when both are given, and a "move" without two numbers is ignored, so
  // the origin ends at exactly 1, 2.
  edit_ok(s, "type.edit", parsed(R"({"box":[5,6,0.5,80],"point":[1,2],"move":[1]})"), "Edit Type");
  EXPECT_EQ(text_of(s, 1).shape, text::TextShape{});
  EXPECT_EQ(text_of(s, 1).transform.m, (std::array<double, 6>{1, 0, 0, 1, 1, 2}));
  // A box side below 1 is raised to 1, and a side that is not a number also becomes 1. The move is
  // added after the box has set the origin: 5 + 10 = 15 and 6 + 20 = 26. The unknown anti-aliasing
  // name leaves Smooth in place.
  edit_ok(s, "type.edit", parsed(R"({"box":[5,6,0.5,"x"],"move":[10,20],"antialias":"Windows"})"), "Edit Type");
  EXPECT_EQ(text_of(s, 1).shape, (text::TextShape{text::TextShape::Box{0, 0, 1, 1}}));
  EXPECT_EQ(text_of(s, 1).transform.m, (std::array<double, 6>{1, 0, 0, 1, 15, 26}));
  EXPECT_EQ(text_of(s, 1).antialias, text::AntiAlias::Smooth);
  // Transform entries that are not numbers keep their present value: the third stays 0 and the
  // fifth stays 15, while the sixth changes from 26 to 3.
  edit_ok(s, "type.edit", parsed(R"({"transform":[2,0,"x",2,null,3],"antialias":"crisp"})"), "Edit Type");
  EXPECT_EQ(text_of(s, 1).transform.m, (std::array<double, 6>{2, 0, 0, 2, 15, 3}));
  EXPECT_EQ(text_of(s, 1).antialias, text::AntiAlias::Crisp);
  EXPECT_EQ(refused(s, "type.edit", parsed(R"({"box":[0,0,1e39,5]})")),
            "invalid parameters for `type.edit`: `box` must be a finite number");
  EXPECT_EQ(refused(s, "type.edit", parsed(R"({"runs":[{"baselineShift":1e39}]})")),
            "invalid parameters for `type.edit`: `baselineShift` must be a finite number");
  // The message gives the path of the axis inside the run, "variations.wght", since a run can set
  // several axes.
  EXPECT_EQ(refused(s, "type.edit", parsed(R"({"runs":[{"variations":{"wght":-1e39}}]})")),
            "invalid parameters for `type.edit`: `variations.wght` must be a finite number");
}

TEST(TypeEdit, AppendingAfterAFinalBreakTakesTheEmptyLastParagraphsStyle) {
  TextLayer t = type("ab\n");
  text::ParagraphStyle centred;
  centred.align = text::TextAlign::Center;
  // The final break opens an empty last paragraph, stored as a run of length 0. That run is the
  // one place its alignment is kept until text arrives.
  t.paragraphs = {{3, text::ParagraphStyle{}}, {0, centred}};
  Session s;
  open_with(s, {type_layer("T", t)});
  edit_ok(s, "type.edit", parsed(R"({"replace":{"start":3,"text":"cd"}})"), "Edit Type");
  EXPECT_EQ(text_of(s, 1).text, "ab\ncd");
  // The 2 new bytes extend the empty centred paragraph. Had they joined the paragraph before the
  // break, the result would be a single left-over style over 5 bytes.
  EXPECT_EQ(text_of(s, 1).paragraph_runs(),
            (std::vector<text::ParagraphRun>{{3, text::ParagraphStyle{}}, {2, centred}}));
}

TEST(TypeEdit, KerningOfTheRangeAndOfOnePair) {
  Session s;
  open_with(s, {type_layer("T", type("AVAV\nA"))});
  const std::string prefix = "invalid parameters for `type.edit`: ";
  struct Refusal {
    const char* params;
    std::string error;
  };
  // A caret at n stands between characters n - 1 and n. In "AVAV\nA" carets 0 and 6 lack a
  // neighbour on one side, and caret 5 has the line break on its left, which forms no pair. The
  // remaining cases are amounts and positions of the wrong size or type.
  const Refusal refusals[] = {
      {R"({"kernPair":{"at":0,"by":10}})", "kernPair needs a caret between two characters"},
      {R"({"kernPair":{"at":6,"by":10}})", "kernPair needs a caret between two characters"},
      {R"({"kernPair":{"at":5,"by":10}})", "no kerning pair at the caret (line break or line end)"},
      {R"({"kernPair":{"at":1,"by":20000}})", "kernPair.by must be a number of 1/1000 em"},
      {R"({"kernPair":{"at":1}})", "kernPair.by must be a number of 1/1000 em"},
      {R"({"kernPair":{"at":-1,"by":1}})", "kernPair.at must be a caret position (character index)"},
      {R"({"kernPair":[1,2]})", "kernPair.at must be a caret position (character index)"},
      {R"({"kerning":20000})", "kerning must be between -1000 and 10000 (1/1000 em)"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(refused(s, "type.edit", parsed(r.params)), prefix + r.error) << r.params;

  // The oracle: the engine's own measure of the pair before the edit.
  std::optional<float> current;
  {
    text::SharedEngine& shared = text::shared();
    // The lock lives just as long as this block, so the shared engine is free again before the
    // edit below is dispatched.
    const std::lock_guard lock(shared.mutex);
    // Index 0 is the left character of the pair, which matches caret 1 in the command. It is
    // measured before the edit, because the edit changes this very value.
    current = shared.engine.pair_kerning(text_of(s, 1), 0, doc(s).resolution);
  }
  ASSERT_TRUE(current);
  edit_ok(s, "type.edit", parsed(R"({"kernPair":{"at":1,"by":20}})"), "Kerning");
  const text::CharStyle& first = text_of(s, 1).runs[0].style;
  EXPECT_EQ(text_of(s, 1).runs[0].len, 1u);
  EXPECT_EQ(first.kerning, text::Kerning::Off);
  // The step is added to the pair's present kerning rounded to a whole unit: a measured -40.4
  // would be stored as -40 + 20 = -20. Automatic kerning is switched off for that character,
  // otherwise it would be counted twice.
  EXPECT_EQ(first.kern, static_cast<float>(20.0 + std::round(static_cast<double>(*current))));
  // The requested step may be large; it is the resulting value that is held at the lower bound of
  // -1000.
  edit_ok(s, "type.edit", parsed(R"({"kernPair":{"at":1,"by":-10000}})"), "Kerning");
  EXPECT_EQ(text_of(s, 1).runs[0].style.kern, -1000.0f);  // clamped

  // A reversed range is put in order, so [3,1] means characters 1 to 3. The kerned first character
  // keeps its own run, which gives lengths of 1, 2 and 3.
  edit_ok(s, "type.edit", parsed(R"({"kerning":"optical","range":[3,1]})"), "Edit Type");
  const std::vector<text::TextRun> runs = text_of(s, 1).runs;
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].len, 2u);
  EXPECT_EQ(runs[1].style.kerning, text::Kerning::Optical);
  // Choosing an automatic mode clears the manual amount, so no earlier pair adjustment remains
  // under the optical kerning.
  EXPECT_EQ(runs[1].style.kern, 0.0f);
}

// ---- size steps --------------------------------------------------------------------------

TEST(TypeSizeSteps, EdgeCases) {
  struct Case {
    const char* id;
    const char* params;
    std::vector<float> sizes_before;  // one run per size, the text "Hello" split 2 + 3
    std::vector<float> sizes_after;   // per character
    double scale = 1.0;
  };
  // The plain step is 2 and the "More" step 10, and results are held to 0.1..1296: 5 - 10 gives
  // 0.1 and 1290 + 10 gives 1296. The command sets the direction and "by" only the distance, so -3
  // still increases 12 to 15. A "by" too big for a 32-bit float falls back to 2. Steps are in
  // shown points, so at scale 2 the stored size grows by 2 / 2 = 1, while a scale of 0.0005 counts
  // as 1. Runs of different sizes step separately.
  const Case cases[] = {
      {"type.increaseSize", "{}", {12}, {14, 14, 14, 14, 14}},
      {"type.decreaseSizeMore", "{}", {12}, {2, 2, 2, 2, 2}},
      {"type.decreaseSizeMore", "{}", {5}, {0.1f, 0.1f, 0.1f, 0.1f, 0.1f}},
      {"type.increaseSizeMore", "{}", {1290}, {1296, 1296, 1296, 1296, 1296}},
      {"type.decreaseSize", R"({"by":3})", {12}, {9, 9, 9, 9, 9}},
      {"type.increaseSize", R"({"by":-3})", {12}, {15, 15, 15, 15, 15}},
      {"type.increaseSize", R"({"by":5000})", {12}, {1296, 1296, 1296, 1296, 1296}},
      {"type.increaseSize", R"({"by":1e39})", {12}, {14, 14, 14, 14, 14}},
      {"type.increaseSize", "{}", {12}, {13, 13, 13, 13, 13}, 2.0},
      {"type.increaseSize", "{}", {12}, {14, 14, 14, 14, 14}, 0.0005},
      {"type.increaseSize", "{}", {10, 20}, {12, 12, 22, 22, 22}},
      {"type.increaseSize", R"({"range":[0,1]})", {12}, {14, 12, 12, 12, 12}},
      {"type.increaseSize", R"({"by":0})", {12}, {12, 12, 12, 12, 12}},
  };
  {
    // A step of another JSON type is refused.
    Session s;
    open_with(s, {type_layer("T", type("Hello", {{5, inter(12)}}))});
    EXPECT_EQ(refused(s, "type.increaseSize", parsed(R"({"by":"3"})")),
              "invalid parameters for `type.increaseSize`: `by`: invalid type: string \"3\", "
              "expected f64");
  }
  for (const Case& c : cases) {
    std::vector<text::TextRun> runs;
    if (c.sizes_before.size() == 1)
      runs = {{5, inter(c.sizes_before[0])}};
    else
      runs = {{2, inter(c.sizes_before[0])}, {3, inter(c.sizes_before[1])}};
    TextLayer t = type("Hello", runs);
    // Replaces the transform set by `type`, so the scale of the case takes part in the step.
    t.transform = Affine{{c.scale, 0, 0, c.scale, 10, 60}};
    Session s;
    open_with(s, {type_layer("T", t)});
    edit_ok(s, c.id, parsed(c.params), "Change Type Size");
    // Spreads the runs out to one size per character, so the comparison does not depend on how the
    // runs are split. "Hello" is ASCII, so a byte length is also a character count.
    std::vector<float> sizes;
    for (const text::TextRun& r : text_of(s, 1).runs)
      for (std::uint64_t i = 0; i < r.len; ++i) sizes.push_back(r.style.size_pt);
    EXPECT_EQ(sizes, c.sizes_after) << c.id << " " << c.params;
  }
}

// The shown scale of a degenerate transform is 1; the locks other than `all` do not
// refuse; a zero step still brings sizes outside 0.1..1296 to the bound in one step.
TEST(TypeSizeSteps, DegenerateScalesLocksAndBounds) {
  struct Case {
    Affine transform;
    const char* params;
    float before, after;
  };
  // The first two matrices have determinant 0 (the second is 2 * 2 - 4 * 1), so the scale counts
  // as 1 and 12 becomes 14. The mirrored third one has scale 2, giving 12 + 2 / 2 = 13. With "by"
  // 10 at scale 2 the stored step is 5.
  const Case cases[] = {
      {Affine{{1, 0, 0, 0, 10, 60}}, "{}", 12, 14},
      {Affine{{2, 4, 1, 2, 10, 60}}, "{}", 12, 14},
      {Affine{{0, 2, 2, 0, 10, 60}}, "{}", 12, 13},
      {Affine{{2, 0, 0, 2, 10, 60}}, R"({"by":10})", 12, 17},
      {Affine{{1, 0, 0, 1, 10, 60}}, R"({"by":0})", 2000, 1296},
      {Affine{{1, 0, 0, 1, 10, 60}}, R"({"by":0})", 0.01f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    TextLayer t = type("Hello", {{5, inter(c.before)}});
    t.transform = c.transform;
    Layer l = type_layer("T", t);
    l.locks.position = true;
    l.locks.pixels = true;
    Session s;
    open_with(s, {l});
    edit_ok(s, "type.increaseSize", parsed(c.params), "Change Type Size");
    // Stops here if the runs were split, because the next line reads the first one and takes it
    // for the whole text.
    ASSERT_EQ(text_of(s, 1).runs.size(), 1u);
    EXPECT_FLOAT_EQ(text_of(s, 1).runs[0].style.size_pt, c.after);
  }
}

TEST(TypeSizeSteps, RefusalsAndEnableTest) {
  Layer locked = layer_builders::group("Locked", {type_layer("Inner", type("Inner"))});
  locked.locks.all = true;
  Session s;
  open_with(s, {locked, type_layer("T", type("Hello"))});
  const LayerId inner = doc(s).layers[1].content.get_if<LayerContent::Group>()->children[0].id;
  EXPECT_EQ(refused(s, "type.increaseSize", obj({{"layer", json::Value(inner.value)}})),
            R"(Could not complete your request because the layer "Inner" is locked)");
  EXPECT_EQ(refused(s, "type.increaseSize", params(s, R"({"layer":{L0}})")),
            "layer " + id_text(s, 0) + " is a Pixel layer, not a type layer");
  // Without a "layer" parameter the active layer decides: the type layer on top enables the
  // command, and the pixel layer selected next disables it.
  EXPECT_EQ(s.disabled_reason_with("type.increaseSize", json::Value()), std::nullopt);
  ASSERT_TRUE(s.select_layer(layer(s, 0).id));
  EXPECT_EQ(s.disabled_reason_with("type.decreaseSizeMore", json::Value()), "the active layer is not a type layer");
  Session none;
  // With no document the reason is about the document and not about the layer kind, so that test
  // comes first.
  EXPECT_EQ(none.disabled_reason_with("type.increaseSize", json::Value()), "no document open");
  EXPECT_EQ(none.disabled_reason_with("type.create", json::Value()), "no document open");
  EXPECT_EQ(none.disabled_reason_with("type.edit", json::Value()), "no document open");
  EXPECT_EQ(none.disabled_reason_with("type.setStyle", json::Value()), "no document open");
}

}  // namespace type_edit_test
}  // namespace brevanto
