// The style sheet commands through dispatch: attribute parameters in both vocabularies,
// sheet management (ids, names, the Basic Paragraph, exhaustion), applying, redefining
// and clearing overrides on targeted text, and the sheet transaction that re-derives all
// text in one undo step keeping each run's overrides. Refusals leave the session alone.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type_styles/style_attrs.hpp"
#include "engine/commands/type_styles/style_targets.hpp"
#include "engine/commands/type_styles/type_styles_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace type_styles_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
using text_styles::AttrObject;
using text_styles::StyleKind;
using text_styles::TextStyles;

AttrObject attrs(std::string_view text) { return *parsed(text).if_object(); }

TEST(StyleAttrParams, BothVocabularies) {
  struct Case {
    const char* attrs;
    const char* chars;  // null: refused with `error`
    const char* paras;
    const char* error = nullptr;
  };
  // The command name handed to `parse_attrs` is only quoted in its messages, so the made-up `x` is
  // enough here.
  const std::string bad = "invalid parameters for `x`: ";
  // `size` and `align` are panel keys, `size_pt` is a model key; with both sizes given the panel's
  // 24 wins over 36. An unknown key is dropped as long as a known one is present, and refused when
  // nothing usable is left, with the names sorted. A model key with a value of the wrong type
  // counts as unknown. 1e39 fits a double but not a float, whose largest value is about 3.4e38.
  const Case cases[] = {
      {"null", "{}", "{}"},
      {R"({"size":36})", R"({"size_pt":36.0})", "{}"},
      {R"({"align":"center"})", "{}", R"({"align":"Center"})"},
      {R"({"align":"Center"})", "{}", R"({"align":"Center"})"},
      {R"({"size_pt":36,"size":24})", R"({"size_pt":24.0})", "{}"},
      {R"({"size_pt":36})", R"({"size_pt":36})", "{}"},  // model values keep their kind
      {R"({"zzz":1,"size":10})", R"({"size_pt":10.0})", "{}"},
      // A model key in model form is taken as it is; a panel key brings its side effects.
      {R"({"weight":700})", R"({"weight":700})", "{}"},
      {R"({"font":"Lato"})", R"({"font_family":"Lato","postscript_name":null})", "{}"},
      {R"({"color":"#ff0000","autoLeading":150})", R"({"color":{"alpha":1.0,"c":[1.0,0.0,0.0,0.0],"mode":"Rgb"}})",
       R"({"auto_leading":1.5})"},
      {R"({"zzz":1})", nullptr, nullptr, "unknown style attributes: zzz"},
      {R"({"zzz":1,"aaa":2})", nullptr, nullptr, "unknown style attributes: aaa, zzz"},
      {R"({"size_pt":"12"})", nullptr, nullptr, "unknown style attributes: size_pt"},
      {R"({"style_sheet":3})", nullptr, nullptr, "unknown style attributes: style_sheet"},
      {"[]", nullptr, nullptr, "`attrs` must be an object"},
      {R"({"leading":1e39})", nullptr, nullptr, "`leading` must be a finite number"},
      {R"({"horizontalScale":1e41})", nullptr, nullptr, "`horizontalScale` must be a finite number"},
      // Panel keys keep type.setStyle's ranges.
      {R"({"size":1e6})", nullptr, nullptr, "size must be between 0.1 and 1296 pt"},
      {R"({"size":0.05})", nullptr, nullptr, "size must be between 0.1 and 1296 pt"},
      {R"({"size":1296})", R"({"size_pt":1296.0})", "{}"},
      {R"({"kerning":"sideways"})", nullptr, nullptr,
       R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")"},
  };
  for (const Case& c : cases) {
    auto r = type_styles_cmds::parse_attrs("x", parsed(c.attrs));
    if (c.chars == nullptr) {
      // An unexpected success must end the test here, because the next line reads the error.
      ASSERT_FALSE(r) << c.attrs;
      EXPECT_EQ(r.error().message(), bad + c.error) << c.attrs;
      continue;
    }
    ASSERT_TRUE(r) << c.attrs << ": " << r.error().message();
    // Kind-exact: 36 and 36.0 are told apart.
    EXPECT_EQ(json::Value(r->first), parsed(c.chars)) << c.attrs << " gives " << json::write_compact(json::Value(r->first));
    EXPECT_EQ(json::Value(r->second), parsed(c.paras)) << c.attrs;
  }
}

// The size is left at the default of `CharStyle`, which is the 12 pt that later tests expect once
// sheets and overrides are gone. As the text is moved in first, the run's length is read from the
// layer.
TextLayer type(std::string text) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle c;
  c.font_family = "Inter";
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  t.transform = Affine::translate(10, 60);
  return t;
}

// A pixel layer lies below "Hello" and "World\nLine". The second text has two paragraphs, the
// later one starting at offset 6, so paragraph targeting can be told apart from targeting a whole
// layer. "Hello" is active at the start.
struct Fixture {
  Session s;
  LayerId pixel, a, b;
  Fixture() {
    Document d = Document::create("D", 400, 200, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    for (const char* name : {"Hello", "World\nLine"}) {
      Layer l = Layer::create(name, LayerContent(type(name)));
      type_cmds::refresh_layer(d, l);
      d.layers.push_back(std::move(l));
    }
    // The ids have to be read before the document is moved into the session.
    pixel = d.layers[0].id;
    a = d.layers[1].id;
    b = d.layers[2].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(a));
  }
  // The reference is to the session's document of the moment. Commands put a new one in its place,
  // so the accessors below look it up afresh on each call.
  const Document& doc() const { return *s.active_state()->doc; }
  const TextStyles& sheets() const { return doc().text_styles; }
  const TextLayer& text(LayerId id) const { return *doc().layer(id)->content.get_if<TextLayer>(); }
  // Tags become layer ids before parsing: `{"layer":{A}}` with id 12 turns into `{"layer":12}`.
  // The tags are three characters long, the length that `replace` cuts out.
  json::Value p(std::string t) const {
    for (auto [tag, id] : {std::pair{"{P}", pixel}, {"{A}", a}, {"{B}", b}})
      for (std::size_t at; (at = t.find(tag)) != std::string::npos;) t.replace(at, 3, std::to_string(id.value));
    return parsed(t);
  }
  // Wraps the shared check for a command that must succeed under the given step name; `no` is its
  // counterpart and hands back the message of a command that must be refused.
  json::Value ok(std::string_view id, const std::string& params, std::string_view label) {
    return edited(s, id, p(params), label);
  }
  std::string no(std::string_view id, const std::string& params) { return refused(s, id, p(params)); }
};

TEST(StyleSheetCmds, NewSheetsTakeNextIdsAndNames) {
  Fixture f;
  // Only the pixel layer is left selected, so there is no text to sample and the new sheets start
  // out empty.
  f.s.active_state()->selected.clear();
  f.s.active_state()->active_layer = f.pixel;
  f.s.active_state()->selected = {f.pixel};
  EXPECT_EQ(f.ok("type.characterStyle.new", "{}", "New Character Style"), parsed(R"({"id":1,"name":"Character Style 1"})"));
  EXPECT_EQ(f.ok("type.characterStyle.new", "{}", "New Character Style"), parsed(R"({"id":2,"name":"Character Style 2"})"));
  // An empty name that is given is kept; only a missing one is numbered. The paragraph attribute
  // is dropped without an error, as the next check shows, although `type.characterStyle.set`
  // refuses the same one.
  EXPECT_EQ(f.ok("type.characterStyle.new", R"({"attrs":{"align":"center"},"fromSelection":false,"name":""})",
                 "New Character Style"),
            parsed(R"({"id":3,"name":""})"));
  EXPECT_TRUE(f.sheets().character[2].attrs.empty());
  // Paragraph sheets count their ids apart from character sheets, so this one is 1 again although
  // three character sheets exist. Its attributes are split in two: the alignment goes to the
  // paragraph part, the size to the character part.
  EXPECT_EQ(f.ok("type.paragraphStyle.new", R"({"attrs":{"align":"center","size":20}})", "New Paragraph Style"),
            parsed(R"({"id":1,"name":"Paragraph Style 1"})"));
  EXPECT_EQ(json::Value(f.sheets().paragraph[0].para_attrs), parsed(R"({"align":"Center"})"));
  EXPECT_EQ(json::Value(f.sheets().paragraph[0].char_attrs), parsed(R"({"size_pt":20.0})"));
  EXPECT_EQ(f.no("type.paragraphStyle.new", R"({"apply":true})"), "no type layer to apply the style to");
  EXPECT_EQ(f.no("type.characterStyle.new", R"({"attrs":{"bogus":1}})"),
            "invalid parameters for `type.characterStyle.new`: unknown style attributes: bogus");
  // New ids are max + 1, up to the end of the u32 range.
  f.s.active_state()->doc = [&] {
    // The document in the session is const and shared, so the sheet with the largest id goes into
    // a copy that then replaces it. Ids from 4 up are still free, but the next id is taken from
    // the maximum and not from a gap, so both commands refuse.
    Document d = f.doc();
    d.text_styles.character.push_back({std::numeric_limits<std::uint32_t>::max(), "Last", {}});
    return std::make_shared<const Document>(std::move(d));
  }();
  EXPECT_EQ(f.no("type.characterStyle.new", "{}"), "character style id space exhausted");
  EXPECT_EQ(f.no("type.characterStyle.duplicate", R"({"id":1})"), "character style id space exhausted");
}

TEST(StyleSheetCmds, NewFromSelectionSamplesTheTargetedText) {
  Fixture f;
  // Gives the text of the active layer a size and an alignment for the new sheets to pick up.
  ASSERT_TRUE(run(f.s, "type.setStyle", f.p(R"({"layer":{A},"size":30,"align":"right"})")));
  f.ok("type.paragraphStyle.new", R"({"attrs":{"size":40}})", "New Paragraph Style");
  // The attributes passed in win over the sampled ones: the text has 30 pt, but the sheet gets 40.
  // The alignment was not passed, so it comes from the text.
  EXPECT_EQ(json::Value(f.sheets().paragraph[0].char_attrs), parsed(R"({"size_pt":40.0})"));
  EXPECT_EQ(json::Value(f.sheets().paragraph[0].para_attrs), parsed(R"({"align":"Right"})"));
  // The paragraph sheet above was not applied, so the text still has 30 pt and that is what is
  // sampled here. `apply` then binds the text to the new sheet in the same step.
  f.ok("type.characterStyle.new", R"({"apply":true})", "New Character Style");
  EXPECT_EQ(json::Value(f.sheets().character[0].attrs), parsed(R"({"size_pt":30.0})"));
  EXPECT_EQ(f.text(f.a).runs[0].style.style_sheet, 1u);
}

TEST(StyleSheetCmds, LookupDuplicateRenameAndList) {
  Fixture f;
  for (int i = 0; i < 3; ++i) f.ok("type.paragraphStyle.new", R"({"fromSelection":false})", "New Paragraph Style");
  // [1, 2, 3] -> delete 2 -> [1, 3]; then 5 and a copy of 3.
  f.ok("type.paragraphStyle.delete", R"({"id":2})", "Delete Style");
  // The prefix stops inside the quoted command name; each row adds the rest of the name and the
  // closing quote.
  const std::string prefix = "invalid parameters for `type.paragraphStyle.";
  struct Refusal {
    const char* id;
    const char* params;
    std::string error;
  };
  // Id 0 is reserved in both kinds: it means the Basic Paragraph for paragraphs and "None" for
  // characters, and each has its own message. A number that is negative or has a fraction is
  // reported as an invalid id, unlike a valid id that no sheet has. A name made only of spaces
  // counts as missing.
  const Refusal refusals[] = {
      {"type.paragraphStyle.delete", "{}", prefix + "delete`: missing `id`"},
      {"type.paragraphStyle.delete", R"({"id":0})", prefix + "delete`: Basic Paragraph can't be changed this way"},
      {"type.paragraphStyle.rename", R"({"id":0,"name":"X"})", prefix + "rename`: Basic Paragraph can't be changed this way"},
      {"type.paragraphStyle.delete", R"({"id":2})", prefix + "delete`: no style with id 2"},
      {"type.paragraphStyle.delete", R"({"id":-1})", prefix + "delete`: `id` = -1 is not a valid id (0..=4294967295)"},
      {"type.paragraphStyle.delete", R"({"id":1.5})", prefix + "delete`: `id` = 1.5 is not a valid id (0..=4294967295)"},
      {"type.characterStyle.delete", R"({"id":0})",
       "invalid parameters for `type.characterStyle.delete`: \"None\" is not a style"},
      {"type.paragraphStyle.rename", R"({"id":1,"name":"   "})", prefix + "rename`: missing `name`"},
      {"type.paragraphStyle.rename", R"({"id":1})", prefix + "rename`: missing `name`"},
      {"type.characterStyle.set", R"({"id":1})", "invalid parameters for `type.characterStyle.set`: no style with id 1"},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(f.no(r.id, r.params), r.error) << r.id << " " << r.params;
  // The sheets left are 1 and 3, so the copy gets 4; the deleted 2 is not given out again while a
  // higher id exists.
  EXPECT_EQ(f.ok("type.paragraphStyle.duplicate", R"({"id":3})", "Duplicate Style"),
            parsed(R"({"id":4,"name":"Paragraph Style 3 copy"})"));
  EXPECT_EQ(f.ok("type.paragraphStyle.duplicate", R"({"id":0})", "Duplicate Style"),
            parsed(R"({"id":5,"name":"Basic Paragraph copy"})"));
  std::vector<std::uint32_t> ids;
  for (const auto& d : f.sheets().paragraph) ids.push_back(d.id);
  // A copy is placed right after its source, so 4 follows 3. The Basic Paragraph is stored outside
  // this list, so its copy, 5, goes to the front.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{5, 1, 3, 4}));
  EXPECT_EQ(f.ok("type.paragraphStyle.rename", R"({"id":3,"name":"  Title  "})", "Rename Style"),
            parsed(R"({"id":3,"name":"Title"})"));
  // The Basic Paragraph keeps its name when set.
  f.ok("type.paragraphStyle.set", R"({"id":0,"name":"Other","attrs":{"align":"right"}})", "Style Options");
  // The name in the parameters is passed over, but the attributes beside it are taken.
  EXPECT_EQ(f.sheets().basic.name, "Basic Paragraph");
  EXPECT_EQ(json::Value(f.sheets().basic.para_attrs), parsed(R"({"align":"Right"})"));

  const json::Value chars = *run(f.s, "type.characterStyle.list", json::Value());
  // The list begins with an entry for id 0 that is not among the stored sheets. Comparing the
  // written text also fixes the names of its keys.
  EXPECT_EQ(json::write_compact(chars.find("styles")->if_array()->at(0)), R"({"attrs":{},"id":0,"name":"None"})");
  const json::Value paras = *run(f.s, "type.paragraphStyle.list", json::Value());
  const json::Array& styles = *paras.find("styles")->if_array();
  // The Basic Paragraph and the four stored sheets make five.
  ASSERT_EQ(styles.size(), 5u);
  EXPECT_EQ(*styles[0].find("name"), json::Value("Basic Paragraph"));
  // `resolved` holds the values that apply in the end; the alignment was given to the Basic
  // Paragraph a few steps earlier.
  EXPECT_EQ(*styles[0].find("resolved")->find("paragraph")->find("align"), json::Value("Right"));
  EXPECT_EQ(*paras.find("current"),
            parsed(R"({"character":0,"characterOverride":false,"paragraph":0,"paragraphOverride":false})"));
}

TEST(StyleSheetCmds, ASheetEditRestylesAllTextInOneStepKeepingOverrides) {
  Fixture f;
  f.ok("type.characterStyle.new", R"({"fromSelection":false,"attrs":{"size":20}})", "New Character Style");
  f.ok("type.characterStyle.apply", R"({"id":1,"layers":[{A},{B}]})", "Apply Character Style");
  // The text takes the sheet's size as a plain value in its run, which is why a later edit of the
  // sheet has to visit all text bound to it.
  EXPECT_EQ(f.text(f.a).runs[0].style.size_pt, 20.0f);
  // An override on one layer.
  ASSERT_TRUE(run(f.s, "type.setStyle", f.p(R"({"layer":{A},"size":33})")));
  // The attributes are merged into the sheet: the colour is new and the size goes from 20 to 25.
  // Both layers change, the first in colour alone because its 33 pt override hides the new size.
  const json::Value set = f.ok("type.characterStyle.set", R"({"id":1,"attrs":{"color":"#0000ff","size":25}})", "Style Options");
  EXPECT_EQ(*set.find("layers"), json::Value(2));
  EXPECT_EQ(*set.find("id"), json::Value(1));
  // This refers into the current document, so it is read only before the next command replaces
  // that document.
  const text::CharStyle& kept = f.text(f.a).runs[0].style;
  EXPECT_EQ(kept.size_pt, 33.0f);  // the override stays
  EXPECT_EQ(kept.color.c, (std::array<float, 4>{0, 0, 1, 0}));
  EXPECT_EQ(f.text(f.b).runs[0].style.size_pt, 25.0f);
  // The new pixels are the ones a refresh gives.
  TextLayer again = f.text(f.b);
  type_cmds::refresh(f.doc(), again);
  EXPECT_TRUE(again.cache == f.text(f.b).cache);
  // replace and clear
  f.ok("type.characterStyle.set", R"({"id":1,"replace":true,"attrs":{"size":10}})", "Style Options");
  // `replace` swaps the whole set of attributes, so the blue set before is gone along with the old
  // size.
  EXPECT_EQ(json::Value(f.sheets().character[0].attrs), parsed(R"({"size_pt":10.0})"));
  // `clear` acts after `attrs`: the size is written and then removed in the same call, which
  // leaves the sheet empty. The entry 3 is not a string and is skipped.
  f.ok("type.characterStyle.set", R"({"id":1,"attrs":{"size":10},"clear":["size_pt",3]})", "Style Options");
  EXPECT_TRUE(f.sheets().character[0].attrs.empty());
  const json::Value none = f.ok("type.characterStyle.set", R"({"id":1})", "Style Options");
  // With nothing to change the command still succeeds and records its step, but no layer is
  // touched.
  EXPECT_EQ(*none.find("layers"), json::Value(0));
  EXPECT_EQ(f.no("type.characterStyle.set", R"({"id":1,"attrs":{"align":"center"}})"),
            "invalid parameters for `type.characterStyle.set`: character styles have no paragraph attributes");
}

TEST(StyleSheetCmds, PreviewLeavesTheSessionUntouched) {
  Fixture f;
  // The sheet is applied to the second text before the snapshot, so the preview has bound text to
  // restyle.
  f.ok("type.paragraphStyle.new", R"({"fromSelection":false,"apply":true,"layer":{B}})", "New Paragraph Style");
  const edit_checks::Snapshot before = edit_checks::snapshot(f.s);
  // The preview gets the document and not the session, and answers with a new document. The 50 pt
  // show up only in that copy, while the session's text stays at 12.
  auto preview = type_styles_cmds::preview_options(f.doc(), parsed(R"({"id":1,"attrs":{"size":50}})"), StyleKind::Paragraph);
  ASSERT_TRUE(preview);
  edit_checks::expect_unchanged(f.s, before);
  EXPECT_EQ(preview->layer(f.b)->content.get_if<TextLayer>()->runs[0].style.size_pt, 50.0f);
  EXPECT_EQ(f.text(f.b).runs[0].style.size_pt, 12.0f);
  // An unknown sheet id makes the preview fail, so callers have to check the result before using
  // it.
  EXPECT_FALSE(type_styles_cmds::preview_options(f.doc(), parsed(R"({"id":9})"), StyleKind::Paragraph));
}

// The session checks that every sheet command's test leans on (a refusal leaves the
// document alone, undo gives back the one before) compare the sheets too: a new sheet in
// a document without type makes another document.
TEST(StyleSheetCmds, TheSessionChecksSeeTheSheets) {
  Session s;
  Document d = Document::create("D", 40, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
  s.add_document(std::move(d));
  // Holding the shared pointer keeps the earlier document alive for the comparisons after the
  // edit.
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  edited(s, "type.characterStyle.new", parsed(R"({"attrs":{"size":20}})"), "New Character Style");
  // The layers are equal on both sides, so the difference found on the next line can come only
  // from the sheets. A comparison that left them out would let a faulty undo of any sheet command
  // pass.
  EXPECT_TRUE(s.active_state()->doc->layers == before->layers);
  EXPECT_FALSE(edit_checks::same_document(*s.active_state()->doc, *before));
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before));
  EXPECT_TRUE(s.active_state()->doc->text_styles.character.empty());
}

TEST(StyleSheetCmds, DeletingKeepsTheFormattingAndForgetsTheId) {
  Fixture f;
  f.ok("type.paragraphStyle.new", R"({"fromSelection":false,"attrs":{"size":30}})", "New Paragraph Style");
  f.ok("type.paragraphStyle.apply", R"({"id":1,"layers":[{A},{B}]})", "Apply Paragraph Style");
  // The saved default type styles name the sheet as well.
  type_cmds::default_type_styles_mut(f.s).styles = {f.text(f.a).runs[0].style, f.text(f.a).paragraphs[0].style};
  // Makes sure that the saved defaults really name sheet 1 before the deletion; otherwise the
  // later check for an empty id would prove nothing.
  ASSERT_EQ(type_cmds::default_type_styles(f.s)->styles->second.style_sheet, 1u);
  // The cache is copied here to be compared after the deletion, which must leave the pixels as
  // they are.
  const auto cache = f.text(f.a).cache;
  EXPECT_EQ(f.ok("type.paragraphStyle.delete", R"({"id":1})", "Delete Style"), parsed(R"({"deleted":1,"layers":2})"));
  // The link is empty afterwards and not 0, while the 30 pt that came from the sheet stay in the
  // run as its own formatting.
  EXPECT_EQ(f.text(f.a).paragraphs[0].style.style_sheet, std::nullopt);
  EXPECT_EQ(f.text(f.a).runs[0].style.size_pt, 30.0f);  // formatting kept
  EXPECT_TRUE(f.text(f.a).cache == cache);
  const auto& saved = type_cmds::default_type_styles(f.s)->styles;
  // The defaults belong to the session and not to the document, so the deletion has to clear the
  // id there as well.
  EXPECT_EQ(saved->second.style_sheet, std::nullopt);
  EXPECT_EQ(saved->first.size_pt, 30.0f);
  // The id is given out again; text made from the defaults does not bind to the new sheet.
  f.ok("type.paragraphStyle.new", R"({"fromSelection":false})", "New Paragraph Style");
  // The list is empty after the deletion, so the maximum plus one is 1 again. Any link left behind
  // would now point at an unrelated sheet.
  EXPECT_EQ(f.sheets().paragraph[0].id, 1u);
  const json::Value made = *run(f.s, "type.create", parsed(R"({"text":"New"})"));
  f.ok("type.paragraphStyle.set", R"({"id":1,"attrs":{"align":"right","size":8}})", "Style Options");
  const TextLayer& fresh = *f.doc().layer(LayerId{*made.find("layer")->if_number()->as_u64()})->content.get_if<TextLayer>();
  // Sheet 1 now asks for right alignment and 8 pt. The new text has left alignment and 30 pt, so
  // it took the formatting of the defaults without a link to the sheet.
  EXPECT_EQ(fresh.paragraphs[0].style.align, text::TextAlign::Left);
  EXPECT_EQ(fresh.runs[0].style.size_pt, 30.0f);
}

TEST(StyleSheetCmds, ApplyRedefineAndClearOverride) {
  Fixture f;
  f.ok("type.characterStyle.new", R"({"fromSelection":false,"attrs":{"italic":true}})", "New Character Style");
  f.ok("type.paragraphStyle.new", R"({"fromSelection":false,"attrs":{"align":"center"}})", "New Paragraph Style");
  // A caret applies no character sheet but still records a step.
  const json::Value caret = f.ok("type.characterStyle.apply", R"({"id":1,"layer":{A},"range":[2,2]})", "Apply Character Style");
  EXPECT_EQ(*caret.find("layers"), json::Value(0));
  // A range splits the run at its ends.
  f.ok("type.characterStyle.apply", R"({"id":1,"layer":{A},"range":[4,1]})", "Apply Character Style");
  // The range [4,1] is put in order as 1..4, which cuts "Hello" into "H", "ell" and "o".
  ASSERT_EQ(f.text(f.a).runs.size(), 3u);
  EXPECT_EQ(f.text(f.a).runs[1].len, 3u);
  EXPECT_TRUE(f.text(f.a).runs[1].style.italic);
  EXPECT_EQ(f.text(f.a).runs[1].style.style_sheet, 1u);
  // None keeps the overrides and drops the sheet's formatting.
  ASSERT_TRUE(run(f.s, "type.setStyle", f.p(R"({"layer":{A},"range":[1,2],"size":40})")));
  // Null means the same as id 0. The "e" was given 40 pt on its own and keeps it, while the italic
  // came from the sheet and goes with it.
  const json::Value none = f.ok("type.characterStyle.apply", R"({"id":null,"layer":{A}})", "Apply Character Style");
  EXPECT_EQ(*none.find("id"), json::Value(0));
  EXPECT_EQ(f.text(f.a).runs[1].style.size_pt, 40.0f);
  EXPECT_FALSE(f.text(f.a).runs[1].style.italic);
  // A paragraph sheet to the paragraph holding a caret.
  f.ok("type.paragraphStyle.apply", R"({"id":1,"layer":{B},"range":[7,7]})", "Apply Paragraph Style");
  // Offset 7 lies in "Line", which starts at 6, so only the second paragraph is centred. Even a
  // caret picks a whole paragraph, whereas it gives a character sheet nothing to act on.
  const auto paras = f.text(f.b).paragraph_runs();
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(paras[0].style.align, text::TextAlign::Left);
  EXPECT_EQ(paras[1].style.align, text::TextAlign::Center);
  // Clear Override of the paragraph kind drops character overrides too.
  f.ok("type.paragraphStyle.clearOverride", R"({"layer":{A}})", "Clear Override");
  // With the 40 pt gone the pieces have equal styles again and join into a single run.
  EXPECT_EQ(f.text(f.a).runs.size(), 1u);
  EXPECT_EQ(f.text(f.a).runs[0].style.size_pt, 12.0f);

  // Without an `id` the sheet is taken from the text, and this text lost its character sheet
  // above. The call further down names the sheet and so works on the same layer.
  EXPECT_EQ(f.no("type.characterStyle.redefine", R"({"layer":{A}})"),
            "invalid parameters for `type.characterStyle.redefine`: the selected text has no character style");
  ASSERT_TRUE(run(f.s, "type.setStyle", f.p(R"({"layer":{A},"size":18})")));
  const json::Value redefined = f.ok("type.characterStyle.redefine", R"({"id":1,"layer":{A}})", "Redefine Character Style");
  EXPECT_EQ(*redefined.find("id"), json::Value(1));
  // Redefining also binds the text to the sheet: it had none before, and now it reports sheet 1
  // with no override, since sheet and text agree.
  EXPECT_EQ(*redefined.find("current"),
            parsed(R"({"character":1,"characterOverride":false,"paragraph":0,"paragraphOverride":false})"));
  // The sheet had italic on and the text does not, so the key stays with the value false instead
  // of being dropped. The 18 pt are added beside it.
  EXPECT_EQ(json::Value(f.sheets().character[0].attrs), parsed(R"({"italic":false,"size_pt":18.0})"));
  // A paragraph without a sheet redefines the Basic Paragraph.
  ASSERT_TRUE(run(f.s, "type.setStyle", f.p(R"({"layer":{A},"align":"right"})")));
  EXPECT_EQ(*f.ok("type.paragraphStyle.redefine", R"({"layer":{A}})", "Redefine Paragraph Style").find("id"),
            json::Value(0));
  EXPECT_EQ(json::Value(f.sheets().basic.para_attrs), parsed(R"({"align":"Right"})"));

  // Nothing targeted.
  f.s.active_state()->active_layer = f.pixel;
  // The active layer and the selection are both moved to the pixel layer, so no type layer is
  // targeted. Applying is then disabled, but listing the sheets needs no target and stays
  // available.
  f.s.active_state()->selected = {f.pixel};
  EXPECT_EQ(f.s.disabled_reason_with("type.characterStyle.apply", json::Value()), "select a type layer");
  EXPECT_EQ(f.s.disabled_reason_with("type.characterStyle.list", json::Value()), std::nullopt);
  Session none_open;
  EXPECT_EQ(none_open.disabled_reason_with("type.paragraphStyle.clearOverride", json::Value()), "no document open");
  EXPECT_EQ(none_open.disabled_reason_with("type.paragraphStyle.new", json::Value()), "no document open");
}

TEST(StyleTargets, RangesTargetsAndCurrent) {
  Fixture f;
  using type_styles_cmds::targets;
  // A layer named twice is kept twice, while the pixel layer and the entry that is not a number
  // are dropped without an error.
  EXPECT_EQ(targets(f.s, f.p(R"({"layers":[{B},{B},{P},"x"]})")), (std::vector<LayerId>{f.b, f.b}));
  // A `layer` that is not a number does not count, and `layers` is used. If that is no array
  // either, as on the next line, the target is the active type layer.
  EXPECT_EQ(targets(f.s, f.p(R"({"layer":"abc","layers":[{B}]})")), (std::vector<LayerId>{f.b}));
  EXPECT_EQ(targets(f.s, f.p(R"({"layers":5})")), (std::vector<LayerId>{f.a}));
  const std::string text = "Hello";
  using type_styles_cmds::range_of;
  // Reversed ends are swapped. A range with one entry or of another type means the whole text, 0
  // to 5. If only the second end is unusable, the result is a caret at the first, and positions
  // past the end are clamped to 5.
  EXPECT_EQ(range_of(text, parsed(R"({"range":[5,2]})")), (std::pair<std::size_t, std::size_t>{2, 5}));
  EXPECT_EQ(range_of(text, parsed(R"({"range":[3]})")), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(range_of(text, parsed(R"({"range":"x"})")), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(range_of(text, parsed(R"({"range":[2,"x"]})")), (std::pair<std::size_t, std::size_t>{2, 2}));
  EXPECT_EQ(range_of(text, parsed(R"({"range":[9,99]})")), (std::pair<std::size_t, std::size_t>{5, 5}));
  // One layer in `layers` is treated like several: a range belongs to a single `layer`, so it is
  // left out here.
  auto ranged = type_styles_cmds::target_ranges(f.s, f.p(R"({"layers":[{A}],"range":[1,2]})"));
  ASSERT_TRUE(ranged);
  EXPECT_EQ((*ranged)[0].range, std::nullopt);  // "layers" drops the range
  // A caret on a run boundary sees both runs.
  f.ok("type.characterStyle.new", R"({"fromSelection":false,"attrs":{"italic":true}})", "New Character Style");
  f.ok("type.characterStyle.apply", R"({"id":1,"layer":{A},"range":[0,2]})", "Apply Character Style");
  // The sheet covers "He", and offset 2 is where that run meets the unstyled "llo". The two sides
  // disagree, so the character sheet is null, which means mixed and not "None".
  EXPECT_EQ(*type_styles_cmds::current(f.s, f.p(R"({"layer":{A},"range":[2,2]})")),
            parsed(R"({"character":null,"characterOverride":false,"paragraph":0,"paragraphOverride":false})"));
  EXPECT_EQ(*type_styles_cmds::current(f.s, f.p(R"({"layer":{A},"range":[0,1]})")),
            parsed(R"({"character":1,"characterOverride":false,"paragraph":0,"paragraphOverride":false})"));
}

TEST(StyleTargets, AnEmptyLayerKeepsOneRunWithTheChosenSheet) {
  Fixture f;
  // Empties the active layer first, so that the sheet has no character to act on.
  ASSERT_TRUE(run(f.s, "type.edit", f.p(R"({"layer":{A},"text":""})")));
  f.ok("type.characterStyle.new", R"({"fromSelection":false,"attrs":{"size":22}})", "New Character Style");
  f.ok("type.characterStyle.apply", R"({"id":1,"layer":{A}})", "Apply Character Style");
  ASSERT_EQ(f.text(f.a).runs.size(), 1u);
  // The run of length zero is kept to carry the style, so an empty layer can hold a sheet. In a
  // layer with text a caret would have applied nothing.
  EXPECT_EQ(f.text(f.a).runs[0].len, 0u);
  EXPECT_EQ(f.text(f.a).runs[0].style.style_sheet, 1u);
  EXPECT_EQ(f.text(f.a).runs[0].style.size_pt, 22.0f);
}

// The saved default type styles are the style family's session state: none at first,
// then the pair, written under its name.
TEST(StyleSheetCmds, TheSavedDefaultsAreTheFamilysState) {
  Session s;
  // The reading accessor gives null until something is saved, and the family then writes a JSON
  // null under its name. The `_mut` accessor below is the one that makes the state.
  EXPECT_EQ(type_cmds::default_type_styles(s), nullptr);
  EXPECT_EQ(s.family_states.to_json().if_object()->at("defaultTypeStyles"), json::Value());
  text::CharStyle c;
  c.size_pt = 30;
  type_cmds::default_type_styles_mut(s).styles = {c, text::ParagraphStyle{}};
  const json::Value written = s.family_states.to_json().if_object()->at("defaultTypeStyles");
  // The size is written as a floating-point number, so the check compares with 30.0.
  EXPECT_EQ(*written.find("character")->find("size_pt"), json::Value(30.0));
  EXPECT_EQ(*written.find("paragraph"), record::to_value(text::ParagraphStyle{}));
  // A new type layer starts from them, in the foreground colour.
  Document d = Document::create("D", 50, 50, ColorMode::Rgb, SampleType::U8);
  s.add_document(std::move(d));
  ASSERT_TRUE(run(s, "type.create", parsed(R"({"text":"a"})")));
  // `type.create` puts the new layer at the end of the list, which is the top of the document.
  const Layer& made = s.active_state()->doc->layers.back();
  EXPECT_EQ(made.content.get_if<TextLayer>()->runs[0].style.size_pt, 30.0f);
}

// The registry-wide sweep drives every row with a parameter record: so do all the type
// rows, and none of them answers "unknown command".
TEST(StyleSheetCmds, EveryTypeRowIsRegisteredWithItsRecord) {
  // Counts the rows whose id starts with "type." so that the sum at the end, 64, can be checked.
  // Adding or removing such a row means changing its family's term there. The spelling row is not
  // counted because its id starts with "edit.".
  std::size_t rows = 0;
  for (const CommandSpec& spec : registry().specs) {
    if (!spec.id.starts_with("type.")) continue;
    ++rows;
    EXPECT_NE(spec.schema, nullptr) << spec.id;
    // Each row gets a new session without a document, so most of the calls may well be refused.
    // That is accepted; what fails the test is the message of a command that nobody handles.
    Session s;
    auto r = s.dispatch(spec.id, json::Value(json::Object{}), false);
    if (!r) EXPECT_EQ(r.error().message().find("unknown command"), std::string::npos) << spec.id;
  }
  // type_cmds, type_mask_cmds, type_extra_cmds, type_styles_cmds, type_spell_cmds' "type.insertText",
  // type_caret_cmds
  EXPECT_EQ(rows, 10u + 1u + 31u + 18u + 1u + 3u);
}

}  // namespace type_styles_test
}  // namespace brevanto
