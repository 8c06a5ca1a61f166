// Conditional Mode Change, Load Files into Stack and the flatten scripts through dispatch:
// the mode table, the stack's size, order and names, and flattened documents that render
// as the originals did (within one level). The step lists, Browse, script events and
// droplets: the forms and refusals of their tables, run through dispatch on files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace automate_cmds_test {

namespace fs = std::filesystem;
using edit_checks::parsed;
using edit_checks::run;

// Tests that call this look for it first and stop at BREVANTO_TOOL_MISSING when it is absent. The
// look has to come before the first run_tool with this path, also where Shots is built, since its
// constructor runs convert without checking.
constexpr const char* kConvert = "/usr/bin/convert";

// Puts an empty 4 x 4 document of the given mode into the session and returns what add_document
// returns. The table below reads the document back through active_state, so it relies on an added
// document becoming the active one.
std::size_t with_mode(Session& s, ColorMode mode) {
  return s.add_document(Document::create("d", 4, 4, mode, SampleType::U8));
}

// Each row gets a session of its own, because a successful change leaves the document in another
// mode and would spoil the starting point of the next row.
TEST(ConditionalModeChange, Table) {
  struct Row {
    ColorMode mode;
    std::string params;
    std::string result;  // or the error
    // The document's mode afterwards. It is checked on refused rows too, so an error that came
    // only after a conversion would be noticed.
    ColorMode after;
  };
  const std::string bad = "invalid parameters for `file.automate.conditionalModeChange`: ";
  // "from" is one name or a list and the document must match one of them: "Gray" and "GRAYSCALE"
  // match a grayscale document, "gray" does not. Without "from" the mode is changed whatever it
  // is, while an empty list matches nothing. The "mode" in the answer is the requested target, not
  // the document's mode: the "gray" to "lab" row answers lab with changed false and the document
  // stays grayscale. An empty "to" counts as missing, and the refusal of "Grey" quotes it in lower
  // case.
  const std::vector<Row> rows{
      {ColorMode::Grayscale, R"({"from":["Gray","CMYK"],"to":"rgb"})",
       R"({"changed":true,"mode":"rgb"})", ColorMode::Rgb},
      {ColorMode::Rgb, R"({"from":["Gray","CMYK"],"to":"rgb"})",
       R"({"changed":false,"mode":"rgb"})", ColorMode::Rgb},
      {ColorMode::Grayscale, R"({"from":"gray","to":"lab"})", R"({"changed":false,"mode":"lab"})",
       ColorMode::Grayscale},
      {ColorMode::Grayscale, R"({"from":"GRAYSCALE","to":"lab"})",
       R"({"changed":true,"mode":"lab"})", ColorMode::Lab},
      {ColorMode::Rgb, R"({"from":[],"to":"lab"})", R"({"changed":false,"mode":"lab"})",
       ColorMode::Rgb},
      {ColorMode::Rgb, R"({"to":"Gray"})", R"({"changed":true,"mode":"grayscale"})",
       ColorMode::Grayscale},
      {ColorMode::Rgb, R"({"from":5,"to":"CMYK"})",
       bad + "`from`: invalid type: integer `5`, expected a string or a sequence", ColorMode::Rgb},
      {ColorMode::Rgb, R"({"to":"Grey"})",
       bad + R"(unsupported target mode "grey" (rgb, grayscale, cmyk, lab))", ColorMode::Rgb},
      {ColorMode::Rgb, R"({"to":""})", bad + R"(missing "to")", ColorMode::Rgb},
      {ColorMode::Rgb, "{}", bad + R"(missing "to")", ColorMode::Rgb},
  };
  for (const Row& row : rows) {
    Session s;
    with_mode(s, row.mode);
    auto r = run(s, "file.automate.conditionalModeChange", parsed(row.params));
    // Success and refusal are folded into one string, which lets a row hold its expected JSON or
    // its expected error in the same field.
    EXPECT_EQ(r ? json::write_compact(*r) : r.error(), row.result) << row.params;
    EXPECT_EQ(s.active_state()->doc->mode, row.after) << row.params;
  }
}

// The canvas takes the largest width and the largest height separately: 100 x 50 and 40 x 80 give
// 100 x 80, a size neither file has. The document is named after the first file without its
// extension, while the layers keep the whole file names.
TEST(LoadFilesIntoStack, OneLayerPerFileFirstAtTheBottom) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-stack");
  const fs::path a = dir.path / "wide.png";
  const fs::path b = dir.path / "tall.png";
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "100x50", "xc:red", a.string()}).status, 0);
  // The second file is made gray so that the stack has to bring two colour modes into one
  // document, which is expected to be RGB.
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "40x80", "xc:gray50", "-colorspace", "Gray", b.string()}).status, 0);
  Session s;
  // The paths go through write_compact so that they arrive quoted and escaped as JSON strings,
  // whatever characters the temporary folder's name holds.
  auto r = run(s, "file.scripts.loadFilesIntoStack",
               parsed(R"({"paths":[)" + json::write_compact(json::Value(a.string())) + "," +
                      json::write_compact(json::Value(b.string())) + "]}"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"document":0,"layers":2})");
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.name, "wide");
  EXPECT_EQ(d.width, 100u);
  EXPECT_EQ(d.height, 80u);
  EXPECT_EQ(d.mode, ColorMode::Rgb);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "wide.png");
  EXPECT_EQ(d.layers[1].name, "tall.png");
  // The smaller image keeps its own size and sits at the top left corner; it is neither scaled to
  // the 100 x 80 canvas nor centred on it.
  EXPECT_EQ(d.layers[1].surface()->content_bounds(), (Rect{0, 0, 40, 80}));
  // The stack belongs to no file yet, so it must not carry the path of one of its sources.
  EXPECT_FALSE(s.active_state()->path);

  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the command opens it.
  std::ofstream(dir.path / "bad.png") << "not a png";
  // A second session without documents makes the check simple: the good file comes first in the
  // list, so docs being empty afterwards shows that the failure of the second one left no
  // half-built stack open.
  Session t;
  auto failed = run(t, "file.scripts.loadFilesIntoStack",
                    parsed(R"({"paths":[)" + json::write_compact(json::Value(a.string())) + "," +
                           json::write_compact(json::Value((dir.path / "bad.png").string())) + "]}"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("bad.png: ")) << failed.error();
  EXPECT_TRUE(t.docs.empty());
  // A "paths" of the wrong type reads as an absent one and gives the same message. An empty list,
  // tried below under the other accepted key "input", is a different refusal.
  for (const char* params : {"{}", R"({"paths":5})"}) {
    auto e = run(t, "file.scripts.loadFilesIntoStack", parsed(params));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), "invalid parameters for `file.scripts.loadFilesIntoStack`: missing \"paths\"");
  }
  auto empty = run(t, "file.scripts.loadFilesIntoStack", parsed(R"({"input":[]})"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "invalid parameters for `file.scripts.loadFilesIntoStack`: no files to load");
}

// The largest difference between two documents' composites over the canvas, in 8-bit levels.
float max_level_difference(const Document& a, const Document& b) {
  // Both documents are rendered over the canvas of the first, so that index i names the same point
  // in both pixel arrays and the loop can run over the size of one of them.
  const Rect canvas{0, 0, static_cast<std::int32_t>(a.width), static_cast<std::int32_t>(a.height)};
  auto ra = render_tiled(std::make_shared<const Document>(a), canvas, 256);
  auto rb = render_tiled(std::make_shared<const Document>(b), canvas, 256);
  // A failed render returns a huge difference, so the callers' upper bound of one level fails.
  // Returning 0 here would let a document that cannot be rendered pass as identical.
  if (!ra || !rb) return 1e9f;
  float worst = 0;
  for (std::size_t i = 0; i < ra->pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(ra->pixels[i][c] - rb->pixels[i][c]) * 255.0f);
  return worst;
}

// Three layers cover the cases: a plain one without effects, one whose effects are baked in, and
// one whose effects are switched off. Only the second counts, hence "flattened":1.
TEST(FlattenScripts, LayerEffectsBecomePixelsThatRenderTheSame) {
  Session s;
  Document d = Document::create("fx", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("back", {0, 0, 40, 30}, {1, 1, 1, 1}));
  // The layer spans columns 30 to 45 on a canvas 40 wide, and its shadow goes further right still.
  // This is what shows below that flattening does not crop at the canvas edge.
  Layer shadowed = layer_builders::pixels("shadowed", {30, 5, 45, 20}, {0, 0.5f, 1, 1});
  shadowed.effects->items.push_back(layer_builders::drop_shadow(6, 3));
  // The two opacities differ in what they cover: fill opacity fades the layer's own pixels but not
  // its effects, opacity fades both together. Flattening therefore has to bake 0.6 into the pixels
  // and reset it to 1, while 0.8 may stay on the layer. Left at 0.6, the fill would be applied
  // twice and would fade the shadow as well.
  shadowed.opacity = 0.8f;
  shadowed.fill_opacity = 0.6f;
  d.layers.push_back(shadowed);
  Layer hidden_fx = layer_builders::pixels("hidden fx", {2, 2, 8, 8}, {1, 0, 0, 1});
  hidden_fx.effects->items.push_back(layer_builders::drop_shadow(3, 1));
  hidden_fx.effects->enabled = false;
  d.layers.push_back(hidden_fx);
  // The copy for the comparison has to be taken here, before the document is moved into the
  // session and the script changes it.
  const Document before = d;
  s.add_document(std::move(d));
  auto r = run(s, "file.scripts.flattenAllLayerEffects");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"flattened":1})");
  const Document& after = *s.active_state()->doc;
  EXPECT_TRUE(after.layers[1].effects->items.empty());
  EXPECT_EQ(after.layers[1].fill_opacity, 1.0f);
  EXPECT_EQ(after.layers[1].opacity, 0.8f);
  EXPECT_FALSE(after.layers[2].effects->items.empty());  // hidden effects: left alone
  // One level of tolerance leaves room for rounding to the document's 8-bit samples. The
  // comparison covers the canvas only, which is why the part beyond it is checked separately.
  EXPECT_LE(max_level_difference(before, after), 1.0f);
  // The shadow reaches beyond the canvas in the flattened pixels.
  EXPECT_GT(after.layers[1].surface()->content_bounds().x1, 40);
  EXPECT_EQ(s.active_state()->history.current_label, "Flatten All Layer Effects");
}

// Four layers, one for each way a mask is met: no mask, an enabled mask on pixels, a disabled mask
// on pixels, and an enabled mask on an adjustment layer.
TEST(FlattenScripts, MasksAreAppliedToPixelLayersOnly) {
  Session s;
  Document d = Document::create("m", 20, 20, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("back", {0, 0, 20, 20}, {0, 0, 0, 1}));
  Layer masked = layer_builders::pixels("masked", {0, 0, 20, 20}, {1, 1, 0, 1});
  LayerMask mask;
  // The mask is filled with 1 over columns 0 to 9 only, and the rest of it hides the layer.
  // Applied to a 20 x 20 layer it must leave content bounds of 10 x 20, as checked after the run.
  mask.surface.fill_rect({0, 0, 10, 20}, std::vector<float>{1.0f});
  masked.mask = mask;
  d.layers.push_back(masked);
  Layer disabled = layer_builders::pixels("disabled", {5, 5, 8, 8}, {0, 1, 0, 1});
  LayerMask off = mask;
  off.enabled = false;
  disabled.mask = off;
  d.layers.push_back(disabled);
  // An adjustment layer has no pixels a mask could be worked into. Removing its mask would invert
  // the whole canvas, so the script must leave it alone; with half opacity the layer still takes
  // part in the comparison of renders.
  Layer adjust = layer_builders::invert_layer();
  adjust.mask = mask;
  adjust.opacity = 0.5f;
  d.layers.push_back(adjust);
  const Document before = d;
  s.add_document(std::move(d));
  auto r = run(s, "file.scripts.flattenAllMasks");
  ASSERT_TRUE(r) << r.error();
  // The two numbers do not add up to the three masked layers: the disabled mask is counted neither
  // as flattened nor as skipped.
  EXPECT_EQ(json::write_compact(*r), R"({"flattened":1,"skipped":1})");
  const Document& after = *s.active_state()->doc;
  EXPECT_FALSE(after.layers[1].mask);
  EXPECT_EQ(after.layers[1].surface()->content_bounds(), (Rect{0, 0, 10, 20}));
  EXPECT_TRUE(after.layers[2].mask);  // a disabled mask alone: unchanged
  EXPECT_TRUE(after.layers[3].mask);  // not a pixel layer: skipped
  EXPECT_LE(max_level_difference(before, after), 1.0f);
}


// ---- Step lists, Browse, script events, droplets ---------------------------------------

std::string steps_text(const std::expected<automate_cmds::Steps, EngineError>& r) {
  // Turns either outcome into one comparable string: the error's message, or the parsed list as
  // compact JSON.
  if (!r) return r.error().message();
  json::Array a;
  // Steps are written out as [id, params] whichever form they were read from, so an omitted params
  // shows up as {} and a discarded extra element is visibly gone.
  for (const automate_cmds::Step& st : *r) a.push_back(json::Value(json::Array{json::Value(st.id), st.params}));
  return json::write_compact(json::Value(std::move(a)));
}

// Covers the parsers one on top of the other: parse_steps takes the bare array, parse_action also
// unwraps objects around it, and parse_script reads text that is either JSON or one command per
// line. check_known then looks the parsed ids up, which the parsers themselves do not do: "x" and
// "a" pass here.
TEST(StepLists, FormsAndRefusals) {
  const std::string bad = "invalid parameters for `t`: ";
  // A step is an array, an object or a bare id, and one list may mix them. Elements after the
  // second are dropped, params may be JSON of another type than an object, and "command" wins over
  // "id" when both are given. A "command" that is not a string counts as missing, whereas a
  // non-string id inside an array has its own message. An object around the list is refused at
  // this level.
  const std::pair<const char*, std::string> steps[] = {
      {R"([["layer.duplicate"], "edit.copy", {"id": "select.all"}])",
       R"([["layer.duplicate",{}],["edit.copy",{}],["select.all",{}]])"},
      {R"([["x", {"a": 1}, "ignored"]])", R"([["x",{"a":1}]])"},
      {R"([["x", 5]])", R"([["x",5]])"},
      {R"([{"command": "a", "id": "b", "params": [1]}])", R"([["a",[1]]])"},
      {R"([{"command": 5}])", bad + R"(step needs "command")"},
      {R"([{"params": {}}])", bad + R"(step needs "command")"},
      {R"([[]])", bad + R"(each step is [id, params], {"command", "params"} or an id)"},
      {R"([null])", bad + R"(each step is [id, params], {"command", "params"} or an id)"},
      {R"([[3]])", bad + "step id must be a string"},
      {R"({"steps": []})", bad + "steps must be an array"},
  };
  for (const auto& [text, want] : steps) EXPECT_EQ(steps_text(automate_cmds::parse_steps(parsed(text), "t")), want) << text;
  // Four wrappings of the same list must come out alike: an action object holding steps, an action
  // that is the array, an object with steps, and the bare array.
  for (const char* same : {R"({"action": {"steps": ["a"]}})", R"({"action": ["a"]})", R"({"steps": ["a"]})", R"(["a"])"})
    EXPECT_EQ(steps_text(automate_cmds::parse_action(parsed(same), "t")), R"([["a",{}]])") << same;
  EXPECT_EQ(steps_text(automate_cmds::parse_action(parsed(R"({"name": 1})"), "t")), bad + R"(an action object needs "steps")");
  EXPECT_EQ(steps_text(automate_cmds::parse_action(parsed("7"), "t")), bad + "an action must be an array of steps or an object");

  // Unlike the other two parsers, parse_script takes no command name, and its errors carry this
  // fixed one.
  const std::string browse = "invalid parameters for `file.scripts.browse`: ";
  const std::pair<std::string, std::string> scripts[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF  [\"edit.copy\"]\n", R"([["edit.copy",{}]])"},
      {"# note\n\nlayer.duplicate\r\n// more\nlayer.duplicate    {}\n\u3000select.all\u3000{\"a\":[1]}  ",
       R"([["layer.duplicate",{}],["layer.duplicate",{}],["select.all",{"a":[1]}]])"},
      {"# a\n\nedit.copy\n// b\nedit.paste {oops}", browse + "line 5: "},
      {"{\"steps\": [}", browse + "script JSON: "},
      {"", "[]"},
  };
  for (const auto& [text, want] : scripts) {
    const std::string got = steps_text(automate_cmds::parse_script(text));
    // Only the start is compared, because the error rows end in the JSON parser's own wording,
    // which this table does not fix.
    EXPECT_TRUE(got.starts_with(want)) << text << " gave " << got;
  }
  EXPECT_EQ(steps_text(automate_cmds::parse_script("x 5\ny \"s\"")), R"([["x",5],["y","s"]])");
  // The unknown id stands second, so the message shows that the whole list is looked through and
  // that it names the offending command, not the first one.
  automate_cmds::Steps known{{"select.all", {}}, {"no.such", {}}};
  EXPECT_EQ(automate_cmds::check_known(known, "t").error().message(), bad + "unknown command `no.such` in the script");
}

TEST(Browse, RunsUntilTheFirstFailureAndRefusesUnknownCommandsFirst) {
  testing::TempDir dir("brevanto-browse");
  const fs::path script = dir.path / "script.json";
  // Binary mode keeps the bytes as written, so the file starts with the byte order mark some
  // editors add; a script file must be read in spite of it.
  std::ofstream(script, std::ios::binary) << "\xEF\xBB\xBF[[\"layer.new.layer\", {\"name\": \"one\"}]]";
  Session s;
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  // Asks the session for the active document on every call, so the count is always that of the
  // document as the last run left it.
  const auto layers = [&] { return s.active_state()->doc->layers.size(); };
  auto r = run(s, "file.scripts.browse", json::Value(json::Object{{"path", script.string()}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(layers(), 1u);
  EXPECT_EQ(json::write_compact(*r->find("steps")), "1");
  EXPECT_EQ(json::write_compact(*r->find("ok")), "true");
  // The second of four steps fails: two records, the first step's change stays.
  auto fails = run(s, "file.scripts.browse",
                   parsed(R"({"script":"layer.new.layer\nlayer.delete {\"layer\": 999999}\nlayer.new.layer\nlayer.new.layer"})"));
  // A failing step does not make the command itself fail: the caller gets a result with "ok"
  // false. "steps" counts the script's steps, here 4, while "results" holds only those that were
  // started, here 2. The layer count is 2: one from the script before and one from this script's
  // first step.
  ASSERT_TRUE(fails) << fails.error();
  EXPECT_EQ(layers(), 2u);
  EXPECT_EQ(json::write_compact(*fails->find("steps")), "4");
  EXPECT_EQ(json::write_compact(*fails->find("ok")), "false");
  const json::Array& records = *fails->find("results")->if_array();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(*records[1].find("command")->if_string(), "layer.delete");
  EXPECT_NE(records[1].find("error"), nullptr);
  // A record holds either "result" or "error", never both, so a reader may tell the outcome by
  // which key is present.
  EXPECT_EQ(records[1].find("result"), nullptr);
  EXPECT_NE(records[0].find("result"), nullptr);
  // One unknown command anywhere refuses the whole script before its first step.
  auto unknown = run(s, "file.scripts.browse", parsed(R"({"steps":["layer.new.layer","no.such.command"]})"));
  EXPECT_EQ(unknown.error(), "invalid parameters for `file.scripts.browse`: unknown command `no.such.command` in the script");
  EXPECT_EQ(layers(), 2u);
  // A "path" of another type is refused and runs nothing; an empty script is a success.
  auto text = run(s, "file.scripts.browse", parsed(R"({"path":3,"script":"layer.new.layer"})"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(),
            "invalid parameters for `file.scripts.browse`: `path`: invalid type: integer `3`, "
            "expected a string");
  EXPECT_EQ(layers(), 2u);
  // The same script text without the bad "path" runs and adds a layer, which shows that the
  // refusal above came from "path" and not from the text.
  ASSERT_TRUE(run(s, "file.scripts.browse", parsed(R"({"script":"layer.new.layer"})")));
  EXPECT_EQ(layers(), 3u);
  EXPECT_EQ(json::write_compact(*run(s, "file.scripts.browse", parsed(R"({"steps":[]})"))), R"({"ok":true,"results":[],"steps":0})");
  EXPECT_EQ(run(s, "file.scripts.browse", parsed("{}")).error(),
            R"(invalid parameters for `file.scripts.browse`: give "path" (a script file), "script" (its text) or "steps")");
  EXPECT_TRUE(run(s, "file.scripts.browse", json::Value(json::Object{{"path", (dir.path / "none").string()}})).error().starts_with(
      (dir.path / "none").string() + ": "));
  // A script that runs itself stops at the nesting bound instead of overflowing the stack.
  std::ofstream(script, std::ios::binary | std::ios::trunc)
      << "file.scripts.browse " << json::write_compact(json::Value(json::Object{{"path", script.string()}}));
  auto self = run(s, "file.scripts.browse", json::Value(json::Object{{"path", script.string()}}));
  // The outermost run still returns a result; the message of the nesting bound lies somewhere
  // inside the nested records, so it is searched for in the whole JSON text.
  ASSERT_TRUE(self) << self.error();
  EXPECT_NE(json::write_compact(*self).find(automate_cmds::kTooDeep), std::string::npos);
}

TEST(ScriptEvents, ManagerTable) {
  const std::string bad = "invalid parameters for `file.scripts.scriptEventsManager`: ";
  // The message quotes the event ids in their listed order, which is the order of the "events"
  // array checked below: eight entries, with print at index 5.
  const std::string unknown = bad + "unknown event `Print` (startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything)";
  struct Row {
    const char* params;
    std::string want;  // "enabled" and the binding names, or the error
  };
  // Each row starts from three bindings a, b, c and script events off.
  const Row rows[] = {
      {R"({})", "false a b c"},
      {R"({"remove": 0.6})", "false a c"},
      {R"({"remove": -1})", "false a b c"},
      {R"({"remove": 3})", bad + "no binding 3"},
      {R"({"removeAll": true, "remove": 0})", bad + "no binding 0"},
      {R"({"removeAll": true, "enabled": true})", "true"},
      {R"({"event": "openDocument", "script": "/x/y/run.txt"})", "true a b c run.txt"},
      {R"({"add": {"event": "print", "steps": [["select.all"]], "enable": false}})", "false a b c Action"},
      {R"({"add": {"event": "print", "script": "C:\\s\\w.js", "name": ""}})", "true a b c w.js"},
      {R"({"add": {"event": "Print", "steps": []}})", unknown},
      {R"({"add": {"event": "export"}})", bad + R"(add needs "script" (a file) or "steps" (an action))"},
      {R"({"add": 5})", bad + R"(add needs "event")"},
      {R"({"add": {"event": "print", "steps": ["no.such"]}, "enabled": true})", bad + "unknown command `no.such` in the script"},
  };
  for (const Row& row : rows) {
    Session s;
    s.edit_prefs([](prefs::Preferences& p) {
      for (const char* n : {"a", "b", "c"})
        p.script_events.bindings.push_back(json::Value(json::Object{{"event", "print"}, {"steps", json::Array{}}, {"name", n}}));
    });
    // Read after the three bindings are stored, so that the set-up's own change to the preferences
    // is not mistaken for one made by the command.
    const std::uint64_t revision = s.prefs_revision;
    auto r = run(s, "file.scripts.scriptEventsManager", parsed(row.params));
    std::string got;
    if (!r) {
      got = r.error();
      // A refused request must leave nothing half done. In the row with "removeAll" and "remove"
      // 0, clearing the list is asked for first and the second part fails; the three bindings
      // still have to be there.
      EXPECT_EQ(s.prefs->script_events.bindings.size(), 3u) << row.params;
      EXPECT_FALSE(s.prefs->script_events.enabled);
    } else {
      got = *r->find("enabled")->if_bool() ? "true" : "false";
      for (const json::Value& b : *r->find("bindings")->if_array()) got += " " + *b.find("name")->if_string();
      EXPECT_EQ(r->find("events")->if_array()->size(), 8u);
      EXPECT_EQ(s.prefs->script_events.bindings.size(), r->find("bindings")->if_array()->size());
    }
    EXPECT_EQ(got, row.want) << row.params;
    // Only a change is stored (and so marks the preferences for saving).
    EXPECT_EQ(s.prefs_revision != revision, r && got != "false a b c") << row.params;
  }
  Session s;
  // The binding keeps its steps in the form they were given, a bare id here, instead of the [id,
  // params] form the parser makes of them. "script" is present as null when the binding has steps.
  auto shown = run(s, "file.scripts.scriptEventsManager", parsed(R"({"add":{"event":"print","steps":["select.all"]}})"));
  ASSERT_TRUE(shown);
  EXPECT_EQ(json::write_compact(*shown->find("bindings")),
            R"([{"event":"print","name":"Action","script":null,"steps":["select.all"]}])");
  EXPECT_EQ(json::write_compact(shown->find("events")->if_array()->at(5)), R"({"id":"print","label":"Print Document"})");
}

TEST(ScriptEvents, BindingsRunInOrderOnceAndNeverFireThemselves) {
  testing::TempDir dir("brevanto-events");
  const fs::path script = dir.path / "on-save.txt";
  std::ofstream(script) << "layer.new.layer {\"name\": \"saved\"}\n";
  Session s;
  s.add_document(Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8));
  // Every name is followed by a space, the last one included, which is why the expected text below
  // ends in one.
  const auto names = [&] {
    std::string out;
    for (const auto& e : s.active_state()->doc->walk()) out += e.layer->name + " ";
    return out;
  };
  // Replaces the whole list and the switch in one edit, so that each part of the test starts from
  // exactly the bindings it names.
  const auto set = [&](bool enabled, json::Array bindings) {
    s.edit_prefs([&](prefs::Preferences& p) {
      p.script_events.enabled = enabled;
      p.script_events.bindings = std::move(bindings);
    });
  };
  const auto step = [](const char* name) {
    return json::Value(json::Array{json::Value(json::Array{json::Value("layer.new.layer"), json::Object{{"name", name}}})});
  };
  set(false, {json::Object{{"event", "saveDocument"}, {"steps", step("off")}}});
  // Fired directly, without saving anything, so the test depends only on how bindings are chosen
  // and run. With events off, a binding that matches must still do nothing.
  automate_cmds::fire_event(s, "saveDocument");
  EXPECT_EQ(s.active_state()->doc->layers.size(), 0u) << "off: nothing runs";
  // In list order: a saveDocument binding before the "everything" one, a script file after.
  set(true, {json::Object{{"event", "saveDocument"}, {"steps", step("first")}},
             json::Object{{"event", "everything"}, {"steps", step("second")}},
             json::Array{json::Value("saveDocument"), json::Value(script.string())},
             json::Object{{"event", "saveDocument"}, {"script", (dir.path / "gone.txt").string()}},
             json::Object{{"event", "openDocument"}, {"steps", step("never")}}});
  automate_cmds::fire_event(s, "saveDocument");
  // Three of the five bindings leave a layer. The array form, an event followed by a script path,
  // works like the object form; the one whose script file is gone adds nothing and does not break
  // the run; the one for openDocument does not match.
  EXPECT_EQ(names(), "first second saved ");
  // A "file.new" bound to newDocument runs once: its own new document fires nothing.
  set(true, {json::Object{{"event", "newDocument"}, {"steps", parsed(R"([["file.new",{"width":8,"height":8}]])")}}});
  ASSERT_TRUE(run(s, "file.new", parsed(R"({"width":4,"height":4})")));
  // One document from the set-up, one from the command and one from the binding make 3. If the
  // binding's own file.new fired the event again, the count would go on growing.
  EXPECT_EQ(s.docs.size(), 3u);
  // The flag must be down again after the run, or later events would be held back as if a binding
  // were still running.
  EXPECT_FALSE(automate_cmds::run_state(s).firing_script_event);
}

// A droplet whose own output folder lies outside its folder would have every run refused:
// it is refused when it is made, with the run's message, and nothing is written. A folder
// inside the droplet's (relative or absolute) is kept.
TEST(Droplets, AnOutputFolderEveryRunWouldRefuseIsRefusedWhenTheDropletIsMade) {
  testing::TempDir dir("brevanto-droplet-out");
  testing::TempDir elsewhere("brevanto-droplet-away");
  const std::string base = (dir.path / "d").string();
  // A relative output is taken from the droplet's folder, not the working folder: for a droplet in
  // dir, "../away" means a sibling of dir. The refusal names that resolved path with the dots
  // worked out, hence lexically_normal.
  const struct {
    std::string output;
    std::string refused_as;  // the folder the refusal names; empty: made
  } cases[] = {
      {(elsewhere.path / "out").string(), (elsewhere.path / "out").string()},
      {"../away", (dir.path.parent_path() / "away").lexically_normal().string()},
      {"results", ""},
      {(dir.path / "results" / "big").string(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    Session s;
    auto r = run(s, "file.automate.createDroplet",
                 json::Value(json::Object{{"path", base}, {"steps", json::Array{}}, {"output", c.output}}));
    if (c.refused_as.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(fs::exists(base + ".qvdroplet"));
      // Every case writes to the same base name, so both files are removed; otherwise a later
      // refused case would find them and look as if it had written something.
      fs::remove(base + ".qvdroplet");
      fs::remove(base + ".command");
      continue;
    }
    // The text after the assertion is evaluated only when it fails, which is when r holds a value,
    // so reading *r here is allowed.
    ASSERT_FALSE(r) << json::write_compact(*r);
    EXPECT_EQ(r.error(), "not written: " + c.refused_as + " lies outside the folders exports may write to");
    EXPECT_FALSE(fs::exists(base + ".qvdroplet"));
    EXPECT_FALSE(fs::exists(base + ".command"));
  }
}

TEST(Droplets, WrittenWithTheirLauncherAndRunThroughBatch) {
  testing::TempDir dir("brevanto-droplet");
  Session s;
  const std::string base = (dir.path / "a").string();
  struct Case {
    std::string path, file, shim;
  };
  // A known ending is kept and replaced by .command for the launcher: a.json goes with a.command.
  // An unknown or missing ending gets .qvdroplet added, and the comparison is case-sensitive, so
  // a.QVDROPLET becomes a.QVDROPLET.qvdroplet. The first two cases share one launcher path.
  const Case cases[] = {{base, base + ".qvdroplet", base + ".command"},
                        {base + ".json", base + ".json", base + ".command"},
                        {base + ".QVDROPLET", base + ".QVDROPLET.qvdroplet", base + ".QVDROPLET.command"}};
  for (const Case& c : cases) {
    auto r = run(s, "file.automate.createDroplet",
                 json::Value(json::Object{{"path", c.path}, {"steps", parsed(R"(["file.save",["image.imageSize",{"width":10,"height":5}],"view.zoomIn"])")}}));
    ASSERT_TRUE(r) << r.error();
    // Three steps go in and 1 is reported: file.save and view.zoomIn are left out of the droplet,
    // as the file's text below confirms.
    EXPECT_EQ(json::write_compact(*r), json::write_compact(json::Value(json::Object{{"path", c.file}, {"shim", c.shim}, {"steps", 1}})));
    EXPECT_TRUE(fs::exists(c.file) && fs::exists(c.shim)) << c.path;
    // The launcher must be executable to be started by itself. All permission bits are compared,
    // so both missing and extra ones fail.
    EXPECT_EQ(fs::status(c.shim).permissions() & fs::perms::all, fs::perms(0755));
  }
  std::ifstream in(base + ".qvdroplet");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  // The text is compared byte for byte: keys in sorted order, two spaces of indent, no newline at
  // the end. The name was not given and comes from the file's name, and "options" is written even
  // when empty.
  EXPECT_EQ(text, "{\n  \"action\": {\n    \"name\": \"a\",\n    \"steps\": [\n      [\n        \"image.imageSize\",\n"
                  "        {\n          \"height\": 5,\n          \"width\": 10\n        }\n      ]\n    ]\n  },\n"
                  "  \"brevantoDroplet\": 1,\n  \"name\": \"a\",\n  \"options\": {}\n}");
  // Without a launcher "shim" is null in the answer and no .command file appears. An empty name
  // and an empty step list are both accepted.
  auto no_shim = run(s, "file.automate.createDroplet", parsed(R"({"path":")" + base + R"(-b","steps":[],"shim":false,"name":""})"));
  ASSERT_TRUE(no_shim);
  EXPECT_EQ(json::write_compact(*no_shim->find("shim")), "null");
  EXPECT_EQ(json::write_compact(*no_shim->find("steps")), "0");
  EXPECT_FALSE(fs::exists(base + "-b.command"));
  const std::string missing = "invalid parameters for `file.automate.createDroplet`: ";
  EXPECT_EQ(run(s, "file.automate.createDroplet", parsed(R"({"steps":[]})")).error(), missing + R"(missing "path" (where to save the droplet))");
  EXPECT_EQ(run(s, "file.automate.createDroplet", parsed(R"({"path":"x"})")).error(), missing + R"(missing "steps" (the action to run))");

  // The launcher hands a path with a quote, a dollar sign and a backquote over as one word.
  const fs::path odd = dir.path / "we\"ird $HOME `x`";
  // This path contains a quote, so it is passed as a JSON value; pasted into JSON text as the base
  // path was above, it would end the string early.
  ASSERT_TRUE(run(s, "file.automate.createDroplet", json::Value(json::Object{{"path", odd.string()}, {"steps", json::Array{}}})));
  // Stands in for the program the launcher starts. It prints each argument between angle brackets,
  // so a path split at a space or expanded by the shell would show as extra brackets or changed
  // text.
  const fs::path echo = dir.path / "echo-args";
  std::ofstream(echo) << "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\n";
  // The launcher executes this file, which needs the permission to run; a freshly written file
  // does not have it.
  fs::permissions(echo, fs::perms(0755));
  ::setenv("BREVANTO_CLI", echo.c_str(), 1);
  const auto launched = testing::run_tool({"/bin/sh", odd.string() + ".command", "one two"});
  ::unsetenv("BREVANTO_CLI");
  // The launcher passes the word "droplet", then the droplet's path, then its own arguments
  // unchanged. The path is expected in its resolved form, which differs from the one given when
  // the temporary folder is reached through a symbolic link.
  EXPECT_EQ(launched.out, "<droplet><" + fs::canonical(odd.string() + ".qvdroplet").string() + "><one two>");

  // Running: the first image's folder gets "droplet-output"; the droplet's steps run.
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed for the run";
  // The checks so far need no image; from here on a real one is run through the droplet, which is
  // why the check for ImageMagick stands in the middle of the test and not at its start.
  const fs::path photos = dir.path / "in";
  fs::create_directories(photos);
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "30x20", "xc:red", (photos / "p.png").string()}).status, 0);
  // An "output" of another type is refused before anything runs.
  auto typed = run(s, "file.automate.runDroplet",
                   json::Value(json::Object{{"droplet", base + ".qvdroplet"},
                                            {"input", json::Array{photos.string()}},
                                            {"output", 5}}));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(),
            "invalid parameters for `file.automate.runDroplet`: `output`: invalid type: integer "
            "`5`, expected a string");
  EXPECT_FALSE(fs::exists(photos / "droplet-output"));
  // So is an entry of "input" (or "files") that is not a path, and nothing runs.
  for (const std::string_view key : {"input", "files"}) {
    // The valid folder comes first and the bad entry second, so the index in the message is 1. No
    // output folder may appear, which shows that the whole list is read before the first image is
    // processed.
    auto listed = run(s, "file.automate.runDroplet",
                      json::Value(json::Object{{"droplet", base + ".qvdroplet"},
                                               {std::string(key), json::Array{photos.string(), 5}}}));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), "invalid parameters for `file.automate.runDroplet`: `" + std::string(key) +
                                  "[1]`: invalid type: integer `5`, expected a string");
    EXPECT_FALSE(fs::exists(photos / "droplet-output"));
  }
  auto ran = run(s, "file.automate.runDroplet",
                 json::Value(json::Object{{"droplet", base + ".qvdroplet"},
                                          {"input", json::Array{photos.string()}}}));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran->find("output")->if_string(), (photos / "droplet-output").string());
  EXPECT_EQ(json::write_compact(*ran->find("errors")), "[]");
  // The 30 x 20 picture comes out as 10 x 5, not 10 x 7: the step's width and height are both
  // taken as given, without keeping the proportions.
  EXPECT_EQ(testing::run_tool({"/usr/bin/identify", "-format", "%w %h", (photos / "droplet-output" / "p.png").string()}).out, "10 5");
  const std::string bad = "invalid parameters for `file.automate.runDroplet`: ";
  // A "droplet" that is not text counts as missing, and a valid "path" beside it is not used in
  // its place.
  EXPECT_EQ(run(s, "file.automate.runDroplet", json::Value(json::Object{{"droplet", 5}, {"path", base + ".qvdroplet"}})).error(),
            bad + R"(missing "droplet")");
  // An absent "input" and an empty one are told apart: the first is a missing parameter, the
  // second a run without images.
  EXPECT_EQ(run(s, "file.automate.runDroplet", json::Value(json::Object{{"droplet", base + ".qvdroplet"}})).error(),
            bad + R"(missing "input" (files or folders))");
  EXPECT_EQ(run(s, "file.automate.runDroplet", json::Value(json::Object{{"droplet", base + ".qvdroplet"}, {"input", json::Array{}}})).error(),
            bad + "no input images");
  // A droplet that runs itself is refused where it would start inside itself (the outer
  // run lists its input with the refusal) instead of fanning out to the nesting bound.
  const std::string self = (dir.path / "self.qvdroplet").string();
  // The only step of this droplet runs the droplet itself on the same picture, with another output
  // folder, so that anything the inner run wrote could be told from the outer run's output.
  ASSERT_TRUE(run(s, "file.automate.createDroplet",
                  json::Value(json::Object{{"path", self},
                                           {"shim", false},
                                           {"steps", json::Array{json::Value(json::Array{"file.automate.runDroplet",
                                                                             json::Object{{"droplet", self},
                                                                                          {"input", (photos / "p.png").string()},
                                                                                          {"output", (dir.path / "deeper").string()}}})}}})));
  auto looped = run(s, "file.automate.runDroplet",
                    json::Value(json::Object{{"droplet", self}, {"input", (photos / "p.png").string()}, {"output", (dir.path / "top").string()}}));
  ASSERT_TRUE(looped) << looped.error();
  EXPECT_NE(json::write_compact(*looped->find("errors")).find("the droplet runs itself"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path / "deeper" / "p.png")) << "the droplet did not run inside itself";
  const fs::path fake = dir.path / "fake.qvdroplet";
  // The file has a well-formed action but lacks the "brevantoDroplet" key, and that alone gets it
  // refused. The input "x" need not exist, since the refusal comes before the input matters.
  std::ofstream(fake) << R"({"action":{"steps":[]}})";
  EXPECT_EQ(run(s, "file.automate.runDroplet", json::Value(json::Object{{"droplet", fake.string()}, {"input", "x"}})).error(),
            bad + fake.string() + " is not a Brevanto droplet");
}

// A droplet is confined as a script file is: its steps' relative paths name places in its
// folder, not in the working folder; it writes only there and into the output folder; its
// own output folder must lie inside its folder; and the confinement ends with the run.
TEST(Droplets, AreConfinedToTheirFolderAndTheOutput) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed for the run";
  testing::TempDir dir("brevanto-droplet");
  testing::TempDir elsewhere("brevanto-droplet-out");
  const fs::path photos = dir.path / "in";
  fs::create_directories(photos);
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "6x4", "xc:red", (photos / "p.png").string()}).status, 0);
  // Writes the file by hand instead of through createDroplet, because that command already refuses
  // an output folder outside the droplet's own. Only a handmade file can show that the run makes
  // the check again.
  auto droplet = [&](const std::string& name, const json::Value& steps, const json::Value& options) {
    const fs::path path = dir.path / name;
    std::ofstream(path) << json::write_compact(json::Value(json::Object{
        {"brevantoDroplet", 1}, {"action", json::Object{{"steps", steps}}}, {"options", options}}));
    return path.string();
  };
  auto save_copy = [](const std::string& to) {
    return json::Value(json::Array{json::Value(json::Array{"file.saveACopy", json::Object{{"path", to}}})});
  };
  Session s;
  const json::Value input(json::Array{(photos / "p.png").string()});
  auto ran = run(s, "file.automate.runDroplet",
                 json::Value(json::Object{{"droplet", droplet("rel.qvdroplet", save_copy("copy.png"), json::Object{})}, {"input", input}}));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(json::write_compact(*ran->find("errors")), "[]");
  EXPECT_TRUE(fs::is_regular_file(dir.path / "copy.png"));
  // A path resolved against the working folder would land here, so this check and the one before
  // tell the two readings apart.
  EXPECT_FALSE(fs::exists(fs::current_path() / "copy.png")) << "written into the working folder";

  const fs::path outside = elsewhere.path / "escaped.png";
  auto escaped = run(s, "file.automate.runDroplet",
                     json::Value(json::Object{{"droplet", droplet("abs.qvdroplet", save_copy(outside.string()), json::Object{})}, {"input", input}}));
  // A step that may not write fails for that image only, so the run returns a result and the
  // refusal stands in its "errors". An output folder of the droplet's own that lies outside, tried
  // below, fails the run as a whole.
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_NE(json::write_compact(*escaped->find("errors")).find("outside the folders exports may write to"), std::string::npos)
      << json::write_compact(*escaped);
  EXPECT_FALSE(fs::exists(outside));
  // Checked right after a run whose step failed: the restriction on write folders has to be lifted
  // on that path as well, or later exports by the user in this session would be refused.
  EXPECT_FALSE(s.export_roots.has_value()) << "the confinement outlived the droplet";

  const std::string away = (elsewhere.path / "out").string();
  auto own_output = run(s, "file.automate.runDroplet",
                        json::Value(json::Object{{"droplet", droplet("out.qvdroplet", json::Array{}, json::Object{{"output", away}})}, {"input", input}}));
  ASSERT_FALSE(own_output);
  EXPECT_EQ(own_output.error(), "not written: " + away + " lies outside the folders exports may write to");
  // The folder must be refused before it is created, so not even an empty one may be left behind.
  EXPECT_FALSE(fs::exists(away));
  auto inside = run(s, "file.automate.runDroplet",
                    json::Value(json::Object{{"droplet", droplet("in.qvdroplet", json::Array{}, json::Object{{"output", "results"}})}, {"input", input}}));
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(*inside->find("output"), json::Value((dir.path / "results").string()));
  // With no steps the image is still written to the output folder, so an empty droplet works as a
  // plain copy or conversion.
  EXPECT_TRUE(fs::is_regular_file(dir.path / "results" / "p.png"));
}

TEST(AutomateTable, StatisticsHandsItsInputToTheLoaderAndNoRowNeedsADocument) {
  Session s;
  auto r = run(s, "file.scripts.statistics", parsed(R"({"input":[]})"));
  ASSERT_FALSE(r);
  // The message carries the name of the loading command, not of statistics: the list is handed on
  // as it is, and the loader does the refusing.
  EXPECT_EQ(r.error(), "invalid parameters for `file.scripts.loadFilesIntoStack`: no files to load");
  // The session has no document at this point, so a command that required one would give a reason
  // here for being disabled.
  for (const char* id : {"file.automate.contactSheetII", "file.automate.createDroplet", "file.automate.runDroplet",
                         "file.scripts.statistics", "file.scripts.browse", "file.scripts.scriptEventsManager"})
    EXPECT_FALSE(s.disabled_reason_with(id, json::Value(json::Object{})).has_value()) << id;
}

// Contact Sheet II: the sheet size from its units, the grid and its cells, sheets of
// columns x rows thumbnails named ContactSheet-NNN, a failing file's empty cell, and the
// refusals of bad input.
TEST(ContactSheet, SheetsCellsAndRefusals) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-sheet");
  const fs::path wide = dir.path / "wide.png";
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "40x30", "xc:red", wide.string()}).status, 0);
  const std::string bad = "invalid parameters for `file.automate.contactSheetII`: ";
  Session s;
  // An entry that is not text is dropped and not refused by type as runDroplet does, so a list
  // holding only 5 ends like an empty folder: with nothing to place. A folder that does not exist
  // is a different failure and is named in the error.
  EXPECT_EQ(run(s, "file.automate.contactSheetII", parsed(R"({"input":[5]})")).error(), bad + "no images to place");
  fs::create_directories(dir.path / "empty");
  EXPECT_EQ(run(s, "file.automate.contactSheetII",
                json::Value(json::Object{{"input", (dir.path / "empty").string()}})).error(),
            bad + "no images to place");
  const auto missing = run(s, "file.automate.contactSheetII", json::Value(json::Object{{"input", (dir.path / "none").string()}}));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find((dir.path / "none").string()), std::string::npos) << missing.error();
  EXPECT_EQ(run(s, "file.automate.contactSheetII", parsed("{}")).error(), bad + R"(missing "input" (a folder or an array of files))");
  // Builds the request as text: "extra" is raw JSON that has to begin with its own comma, since it
  // is pasted in straight after the input array.
  const auto sheet = [&](const std::string& extra, const std::vector<fs::path>& files) {
    json::Array input;
    for (const fs::path& f : files) input.emplace_back(f.string());
    return run(s, "file.automate.contactSheetII",
               parsed(R"({"input":)" + json::write_compact(json::Value(std::move(input))) + extra + "}"));
  };
  // Defaults without captions: 2400 x 3000 at 300 ppi, spacing 33.6, cells 439.68 x 460.8;
  // a 40 x 30 image scales to 440 x 330, centred in its cell.
  auto one = sheet(R"(,"caption":false)", {wide});
  ASSERT_TRUE(one) << one.error();
  // "documents" lists session indices of the new sheets, 0 for the first document of this session.
  // "images" counts placed files and "pages" the sheets.
  EXPECT_EQ(json::write_compact(*one), R"({"documents":[0],"errors":[],"height":3000,"images":1,"pages":1,"width":2400})");
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.name, "ContactSheet-001");
  EXPECT_EQ(d.resolution, 300.0f);
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[1].name, "wide");
  // Worked out: the scale is 439.68 / 40 = 10.992, so the height is 329.76, rounded to 330, and
  // the width 440. The left edge is 33.6 + (439.68 - 440) / 2 = 33.44, rounded to 33, and the top
  // is 33.6 + (460.8 - 330) / 2 = 99.
  EXPECT_EQ(d.layers[1].surface()->content_bounds(), (Rect{33, 99, 473, 429}));
  // Making the sheet and its background adds no undo step, so undoing stops at an empty sheet.
  EXPECT_EQ(s.active_state()->history.undo_.size(), 1u) << "one step per thumbnail";

  // Units: "px" raises an 8-pixel width to 16; "CM" is not "cm" and means inches.
  auto px = sheet(R"(,"caption":false,"units":"px","height":20)", {wide});
  ASSERT_TRUE(px) << px.error();
  EXPECT_EQ(json::write_compact(*px->find("width")) + " " + json::write_compact(*px->find("height")), "16 20");
  // One inch at 100 ppi gives 100 pixels; read as a centimetre it would be about 39.
  auto cm = sheet(R"(,"caption":false,"units":"CM","width":1,"height":1,"resolution":100)", {wide});
  ASSERT_TRUE(cm) << cm.error();
  EXPECT_EQ(json::write_compact(*cm->find("width")), "100");

  // 31 files on 5 x 6 grids: two sheets; a missing file leaves its cell empty and the next
  // file takes the next cell; down first with 2 rows the third image is in column 1, row 0.
  std::vector<fs::path> many(31, wide);
  // The missing file is the second of 31. A 5 x 6 grid holds 30 cells, so the last file goes to a
  // second sheet, and 30 of the 31 are placed.
  many[1] = dir.path / "missing.png";
  auto two = sheet(R"(,"caption":false,"units":"px","width":200,"height":240)", many);
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(json::write_compact(*two->find("pages")), "2");
  EXPECT_EQ(json::write_compact(*two->find("images")), "30");
  ASSERT_EQ(two->find("errors")->if_array()->size(), 1u);
  EXPECT_EQ(*two->find("errors")->if_array()->at(0).find("file")->if_string(), many[1].string());
  // The sheets are added in order, so the last two documents of the session are this run's first
  // and second sheet; the session still holds those of the earlier runs.
  const Document& first = *s.docs[s.docs.size() - 2].doc;
  const Document& second = *s.docs.back().doc;
  EXPECT_EQ(first.name, "ContactSheet-001");
  EXPECT_EQ(second.name, "ContactSheet-002");
  EXPECT_EQ(first.layers.size(), 30u);  // the white background and 29 thumbnails
  ASSERT_EQ(second.layers.size(), 2u);
  EXPECT_EQ(second.layers[1].surface()->content_bounds().x0, first.layers[1].surface()->content_bounds().x0)
      << "column 0, row 0";
  // Layer 2 is the third file, because the second made no layer. Five columns with their gaps
  // share 200 pixels, so neighbouring cells are at most 40 apart; more than 40 to the right means
  // it did not move up into the second cell.
  EXPECT_GT(first.layers[2].surface()->content_bounds().x0, first.layers[1].surface()->content_bounds().x0 + 40)
      << "the third file in the third cell";
  auto down = sheet(R"(,"caption":false,"units":"px","width":200,"height":240,"placeAcrossFirst":false,"rows":2)",
                    {wide, wide, wide});
  ASSERT_TRUE(down) << down.error();
  const Document& d3 = *s.active_state()->doc;
  ASSERT_EQ(d3.layers.size(), 4u);
  EXPECT_EQ(d3.layers[3].surface()->content_bounds().y0, d3.layers[1].surface()->content_bounds().y0);
  EXPECT_GT(d3.layers[3].surface()->content_bounds().x0, d3.layers[1].surface()->content_bounds().x1);
}

// Captions (the default): one type layer per image, named after the file's stem and
// holding it, centred under its cell with its baseline at y + ah + 0.72 hc, each its own
// undo step after its thumbnail's. The cell origins are those of the layout rules:
// x = sh + (sh + cw) c, y = sv + (sv + ch) r.
TEST(ContactSheet, CaptionsUnderEveryCell) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-captions");
  json::Array input;
  for (int i = 0; i < 9; ++i) {
    const fs::path f = dir.path / ("img" + std::to_string(i) + ".png");
    ASSERT_EQ(testing::run_tool({kConvert, "-size", "40x30", "xc:blue", f.string()}).status, 0);
    input.emplace_back(f.string());
  }
  Session s;
  // Spacing is given outright and autoSpacing is off so that the cell sizes can be worked out
  // below by hand. At 72 ppi a point is a pixel, which keeps the caption's height simple.
  auto r = run(s, "file.automate.contactSheetII",
               json::Value(json::Object{{"input", json::Value(std::move(input))}, {"units", "px"}, {"width", 600},
                                        {"height", 600}, {"resolution", 72}, {"columns", 3}, {"rows", 3},
                                        {"autoSpacing", false}, {"horizontal", 10}, {"vertical", 12}}));
  ASSERT_TRUE(r) << r.error();
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 19u);  // the background, then each thumbnail with its caption
  // With these numbers hc is 18, cw is (600 - 40) / 3 = 186.67, ch is (600 - 48) / 3 = 184 and ah,
  // the part of the cell left for the image, is 166. The 12 in hc is the default caption size in
  // points, checked on each layer below.
  const double sh = 10, sv = 12, hc = 72.0 * 12 / 72 * 1.5, cw = (600 - sh * 4) / 3, ch = (600 - sv * 4) / 3,
               ah = ch - hc;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    // Layer 0 is the background, then the layers come in pairs: image i has its thumbnail at 1 +
    // 2i and its caption at 2 + 2i, ending at 18 for the ninth.
    const Layer& thumb = d.layers[1 + 2 * i];
    const Layer& caption = d.layers[2 + 2 * i];
    const std::string stem = "img" + std::to_string(i);
    EXPECT_EQ(thumb.name, stem);
    EXPECT_EQ(caption.name, stem);
    const TextLayer* t = caption.content.get_if<TextLayer>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->text, stem);
    EXPECT_EQ(t->size_pt, 12.0f);
    EXPECT_EQ(t->color.c[0] + t->color.c[1] + t->color.c[2], 0.0f);
    // For i = 4, the middle cell, x is 10 + 196.67 = 206.67 and y is 12 + 196 = 208. The caption's
    // anchor is then expected at 206.67 + 93.33 = 300 across and 208 + 166 + 12.96 = 386.96 down.
    const double x = sh + (sh + cw) * (i % 3), y = sv + (sv + ch) * (i / 3);
    EXPECT_NEAR(t->transform.m[4], x + cw * 0.5, 1e-3);
    EXPECT_NEAR(t->transform.m[5], y + ah + 0.72 * hc, 1e-3);
    // The caption is centred under the thumbnail, which is centred in its cell.
    ASSERT_TRUE(t->cache);
    const Rect ink = t->cache->content_bounds(), img = thumb.surface()->content_bounds();
    // The anchor is checked to a thousandth, the drawn letters only to 3 pixels: the ink of a word
    // is seldom exactly symmetrical about the middle of its advance width.
    EXPECT_NEAR((ink.x0 + ink.x1) * 0.5, x + cw * 0.5, 3.0);
    EXPECT_NEAR((img.x0 + img.x1) * 0.5, x + cw * 0.5, 1.0);
    EXPECT_GE(ink.y0, img.y1) << "under the image";
    EXPECT_LE(ink.y1, static_cast<std::int32_t>(std::ceil(y + ch)) + 1) << "inside the cell";
  }
  EXPECT_EQ(s.active_state()->history.undo_.size(), 18u) << "a step per thumbnail and per caption";
}

// A caption size outside the sizes type takes (0.1 to 1296 pt) is held to them: the command
// never fails on an out-of-range number, and no sheet is left half made by a refused caption.
TEST(ContactSheet, ACaptionSizeOutOfRangeIsHeldToTheSizesTypeTakes) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-caption-size");
  const fs::path f = dir.path / "img.png";
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "40x30", "xc:blue", f.string()}).status, 0);
  // The given size is a double and 1e300 does not fit in a float, so the value has to be brought
  // into range before it is narrowed. The last row, 24, lies inside the range and must come
  // through unchanged.
  const struct {
    double given;
    float shown;
  } cases[] = {{1e300, 1296.0f}, {5000, 1296.0f}, {1e-9, 0.1f}, {0.05, 0.1f}, {24, 24.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    Session s;
    auto r = run(s, "file.automate.contactSheetII",
                 json::Value(json::Object{{"input", json::Value(json::Array{json::Value(f.string())})},
                                          {"units", "px"}, {"width", 200}, {"height", 200},
                                          {"resolution", 72}, {"columns", 1}, {"rows", 1},
                                          {"fontSize", c.given}}));
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(s.docs.size(), 1u);
    const Document& d = *s.active_state()->doc;
    // Background, thumbnail and caption. By the caption height used in the test above, 1296 pt at
    // 72 ppi asks for 1944 pixels on a sheet 200 high, and the thumbnail and caption must still
    // both be made.
    ASSERT_EQ(d.layers.size(), 3u);
    const TextLayer* t = d.layers[2].content.get_if<TextLayer>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size_pt, c.shown);
  }
}

// Runs inside runs: an output never replaces another input of the run, a droplet that runs
// itself over a folder ends at once (every level fans out over all its files, so the
// nesting bound alone would take 3^16 runs here), and a script whose inner script failed
// is not reported as a success, neither by Browse nor as a Batch input.
TEST(NestedRuns, FailuresReachTheTopAndNoOutputReplacesAnInput) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  testing::TempDir dir("brevanto-nested");
  const fs::path in = dir.path / "in";
  fs::create_directories(in);
  for (const char* name : {"a.png", "b.png", "c.png"})
    ASSERT_EQ(testing::run_tool({kConvert, "-size", "30x20", "xc:red", (in / name).string()}).status, 0);
  // Two inputs share a stem: converted to PNG into its own folder, x.jpg would be written over
  // x.png, the next input. The sizes differ on purpose, so a replaced x.png would read 30 20
  // instead of 31 21.
  const fs::path pair = dir.path / "pair";
  fs::create_directories(pair);
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "30x20", "xc:red", (pair / "x.jpg").string()}).status, 0);
  ASSERT_EQ(testing::run_tool({kConvert, "-size", "31x21", "xc:blue", (pair / "x.png").string()}).status, 0);
  Session s;
  auto into_pair = run(s, "file.automate.batch",
                       json::Value(json::Object{{"steps", json::Array{}}, {"input", pair.string()}, {"output", pair.string()}, {"format", "png"}}));
  ASSERT_TRUE(into_pair) << into_pair.error();
  // Neither file is written: x.jpg would replace another input, and x.png is not written over
  // itself either.
  EXPECT_EQ(json::write_compact(*into_pair->find("files")), "[]");
  const std::string errors = json::write_compact(*into_pair->find("errors"));
  EXPECT_NE(errors.find("is the input file " + (pair / "x.png").string() + " of this run"), std::string::npos) << errors;
  EXPECT_EQ(testing::run_tool({"/usr/bin/identify", "-format", "%w %h", (pair / "x.png").string()}).out, "31 21");

  const std::string self = (dir.path / "self.qvdroplet").string();
  ASSERT_TRUE(run(s, "file.automate.createDroplet",
                  json::Value(json::Object{{"path", self}, {"shim", false},
                                           {"steps", json::Array{json::Value(json::Array{"file.automate.runDroplet",
                                                                             json::Object{{"droplet", self}, {"input", in.string()},
                                                                                          {"output", (dir.path / "deeper").string()}}})}}})));
  auto looped = run(s, "file.automate.runDroplet",
                    json::Value(json::Object{{"droplet", self}, {"input", in.string()}, {"output", (dir.path / "top").string()}}));
  ASSERT_TRUE(looped) << looped.error();
  EXPECT_EQ(json::write_compact(*looped->find("files")), "[]");
  // The outer run starts once for each of the three pictures and each attempt is refused at its
  // first inner level, giving three errors and no more.
  EXPECT_EQ(looped->find("errors")->if_array()->size(), 3u);
  EXPECT_NE(json::write_compact(*looped->find("errors")).find(self + ": the droplet runs itself"), std::string::npos);
  // The inner run is refused before it prepares its output, so its folder is not even created.
  EXPECT_FALSE(fs::exists(dir.path / "deeper"));

  const fs::path script = dir.path / "self.txt";
  std::ofstream(script) << "file.scripts.browse " << json::write_compact(json::Value(json::Object{{"path", script.string()}}));
  auto nested = run(s, "file.scripts.browse", json::Value(json::Object{{"path", script.string()}}));
  ASSERT_TRUE(nested) << nested.error();
  // The failure happens at the deepest level, and each script around it has to pass it on for "ok"
  // to be false at the top.
  EXPECT_EQ(json::write_compact(*nested->find("ok")), "false");
  EXPECT_NE(json::write_compact(*nested).find("the script it runs failed: " + std::string(automate_cmds::kTooDeep)),
            std::string::npos);
  const fs::path failing = dir.path / "fails.txt";
  std::ofstream(failing) << "layer.delete {\"layer\": 999999}";
  auto batch = run(s, "file.automate.batch",
                   json::Value(json::Object{{"steps", json::Array{json::Value(json::Array{"file.scripts.browse", json::Object{{"path", failing.string()}}})}},
                                            {"input", json::Array{(in / "a.png").string()}}, {"output", (dir.path / "out").string()}}));
  ASSERT_TRUE(batch) << batch.error();
  // Browse returns a result even when its script fails, so Batch must look into that result;
  // otherwise the picture would be saved and listed as done.
  EXPECT_EQ(json::write_compact(*batch->find("files")), "[]");
  EXPECT_NE(json::write_compact(*batch->find("errors")).find("the script it runs failed: "), std::string::npos);
}

}  // namespace automate_cmds_test
}  // namespace brevanto

namespace brevanto {
namespace automate_cmds_test {

// Contact Sheet II with no file that can be placed fails with every file's error and
// leaves no empty sheet behind; one placeable file among them makes a sheet as before.
TEST(ContactSheet, EveryInputFailingFailsWithTheirErrors) {
  // This test needs no ImageMagick, since neither input is ever a readable image: one holds plain
  // text and the other does not exist.
  testing::TempDir dir("brevanto-sheet-fail");
  const fs::path junk = dir.path / "junk.png";
  std::ofstream(junk) << "not an image";
  const fs::path missing = dir.path / "missing.png";
  Session s;
  // A document is open beforehand so that the end can be checked fully: the abandoned sheet must
  // be gone from the list and the earlier document must be active again.
  s.add_document(Document::create("kept", 8, 8, ColorMode::Rgb, SampleType::U8));
  json::Array input{json::Value(junk.string()), json::Value(missing.string())};
  const auto r = run(s, "file.automate.contactSheetII",
                     json::Value(json::Object{{"input", json::Value(std::move(input))}, {"caption", false}}));
  ASSERT_FALSE(r) << json::write_compact(*r);
  EXPECT_NE(r.error().find(junk.string()), std::string::npos) << r.error();
  EXPECT_NE(r.error().find(missing.string()), std::string::npos) << r.error();
  ASSERT_EQ(s.docs.size(), 1u) << "an empty sheet was left open";
  EXPECT_EQ(s.docs[0].doc->name, "kept");
  EXPECT_EQ(s.active, std::optional<std::size_t>(0));
}

}  // namespace automate_cmds_test
}  // namespace brevanto

namespace brevanto {
namespace automate_cmds_test {

// A line script run from a file: its relative paths name places in the script's folder,
// not in the program's working folder, and its writes stay inside that folder.
TEST(BrowseScript, AScriptFilesPathsAreItsFoldersAndItWritesOnlyThere) {
  testing::TempDir dir("brevanto-script");
  testing::TempDir elsewhere("brevanto-script-out");
  const fs::path script = dir.path / "save.txt";
  const fs::path outside = elsewhere.path / "escaped.png";
  std::ofstream(script) << "file.saveACopy {\"path\":\"copy.png\"}\n";
  const fs::path bad_script = dir.path / "escape.txt";
  // The quoted path comes first from write_compact and the opening of the object is inserted in
  // front of it, giving {"path":"..."} with the path escaped correctly.
  std::ofstream(bad_script) << "file.saveACopy " << json::write_compact(json::Value(outside.string())).insert(0, "{\"path\":") << "}\n";
  Session s;
  s.add_document(Document::with_background("doc", 4, 3, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 0, 0, 1}, 1.0f}));
  const auto ran = run(s, "file.scripts.browse", json::Value(json::Object{{"path", script.string()}}));
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(*ran->find("ok"), json::Value(true)) << json::write_compact(*ran);
  EXPECT_TRUE(fs::is_regular_file(dir.path / "copy.png"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "copy.png")) << "written into the working folder";

  const auto escaped = run(s, "file.scripts.browse", json::Value(json::Object{{"path", bad_script.string()}}));
  // As with other failing steps, the refused write is reported inside a result with "ok" false and
  // not as an error of the command.
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ(*escaped->find("ok"), json::Value(false));
  EXPECT_NE(json::write_compact(*escaped).find("outside the folders exports may write to"), std::string::npos)
      << json::write_compact(*escaped);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(s.export_roots.has_value()) << "the confinement outlived the script";

  // Only the keys that name files by their command's record are resolved: a preference's
  // path, a word and a saved path's name stay as written.
  const fs::path prefs_script = dir.path / "prefs.txt";
  // If "path" were resolved in every command, this preference key would turn into a file path in
  // the script's folder and name no preference. The value 37 read back from the session shows that
  // it reached prefs.set as written.
  std::ofstream(prefs_script) << "prefs.set {\"path\":\"performance.historyStates\",\"value\":37}\n"
                              << "prefs.get {\"path\":\"performance.historyStates\"}\n";
  const auto prefs_ran = run(s, "file.scripts.browse", json::Value(json::Object{{"path", prefs_script.string()}}));
  ASSERT_TRUE(prefs_ran) << prefs_ran.error();
  EXPECT_EQ(*prefs_ran->find("ok"), json::Value(true)) << json::write_compact(*prefs_ran);
  EXPECT_EQ(s.prefs->performance.history_states, 37u);

  // Script text and steps given directly keep the caller's rules.
  const std::string direct = (elsewhere.path / "direct.png").string();
  // The target lies in the same outside folder that was refused to the script file above. Steps
  // given in the call have no script folder to be confined to, so here the write succeeds.
  const auto steps = run(s, "file.scripts.browse",
                         json::Value(json::Object{{"steps", json::Value(json::Array{json::Value(json::Array{
                                                       json::Value("file.saveACopy"),
                                                       json::Value(json::Object{{"path", json::Value(direct)}})})})}}));
  ASSERT_TRUE(steps) << steps.error();
  EXPECT_EQ(*steps->find("ok"), json::Value(true));
  EXPECT_TRUE(fs::is_regular_file(direct));
}

}  // namespace automate_cmds_test
}  // namespace brevanto

namespace brevanto {
namespace automate_cmds_test {

// Five 8 x 6 shots of one scene, a passer-by (a white block) in the third; each written as
// PNG by ImageMagick from its raw RGB bytes, which the numpy oracle reads too.
struct Shots {
  // The folder belongs to the object, so the files last as long as the Shots does; a test must
  // keep it alive until its last use of the paths.
  testing::TempDir dir{"brevanto-statistics"};
  // Both lists are in shot order, so entry k of each is the same picture, once as PNG for the
  // command and once as raw bytes for numpy.
  std::vector<fs::path> png, raw;
  Shots() {
    for (int k = 0; k < 5; ++k) {
      std::vector<std::uint8_t> px;
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
          for (int c = 0; c < 3; ++c) {
            // A gradient with a small term of 0 to 8 that changes from shot to shot, so the five
            // values of a sample differ and the median has something to choose. The brightest
            // corner, x 7, y 5, c 2, starts from 40 + 140 + 35 + 60 = 275 and is cut to 255 below
            // before it is narrowed to a byte.
            int v = 40 + 20 * x + 7 * y + 30 * c + ((k * 37 + x * 11 + y * 5 + c * 3) % 9);
            // The white block covers 4 x 4 pixels in one shot of five. The median of the five
            // stays within the range of the other four, whereas a mean would be pulled towards
            // white.
            if (k == 2 && x >= 2 && x < 6 && y >= 1 && y < 5) v = 255;
            px.push_back(static_cast<std::uint8_t>(std::min(v, 255)));
          }
      raw.push_back(dir.path / ("shot" + std::to_string(k) + ".rgb"));
      png.push_back(dir.path / ("shot" + std::to_string(k) + ".png"));
      std::ofstream(raw.back(), std::ios::binary).write(reinterpret_cast<const char*>(px.data()), px.size());
      // Raw RGB data has no header, so size and depth must be given before the file name. A
      // constructor cannot use ASSERT, which returns from the function, so a failed conversion is
      // only recorded here.
      EXPECT_EQ(testing::run_tool({kConvert, "-size", "8x6", "-depth", "8", "rgb:" + raw.back().string(),
                                   png.back().string()})
                    .status,
                0);
    }
  }
  json::Value paths() const {
    json::Array a;
    for (const fs::path& p : png) a.emplace_back(p.string());
    return json::Value(std::move(a));
  }
};

TEST(Statistics, ModesAreReadBeforeAnythingLoads) {
  Session s;
  // The folder does not exist, yet the error is about the mode, which proves the order: a misspelt
  // mode is reported without waiting for files to load.
  auto avg = run(s, "file.scripts.statistics", parsed(R"({"mode":"avg","input":"/nowhere"})"));
  ASSERT_FALSE(avg);
  EXPECT_EQ(avg.error(), "invalid parameters for `file.scripts.statistics`: unknown stack mode `avg`");
  auto none = run(s, "file.scripts.statistics", parsed(R"({"mode":"mean"})"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "invalid parameters for `file.scripts.statistics`: missing \"input\" (files or a folder)");
  EXPECT_TRUE(s.docs.empty());
}

TEST(Statistics, TheMedianOfFiveShotsEqualsNumpysAndModesAreNamedAsListed) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "numpy is needed";
  Shots shots;
  Session s;
  auto r = run(s, "file.scripts.statistics", json::Value(json::Object{{"input", shots.paths()}}));
  ASSERT_TRUE(r) << r.error();
  // No mode was given, so this is the default. The five files end up as one smart object layer
  // that carries the stack mode, not as five layers.
  EXPECT_EQ(*r->find("mode"), json::Value("median"));
  EXPECT_EQ(*r->find("images"), json::Value(5));
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 1u);
  const SmartObject* so = d.layers[0].content.get_if<LayerContent::Smart>();
  ASSERT_NE(so, nullptr);
  EXPECT_EQ(so->stack_mode, mode::StackMode::Median);
  auto flat = flatten(s.active_state()->doc);
  ASSERT_TRUE(flat);
  std::vector<std::string> args;
  for (const fs::path& p : shots.raw) args.push_back(p.string());
  // The oracle works on the raw bytes and not on the PNG files, independently of the program's own
  // decoding. With five shots the median is one of the samples, so turning it into an integer
  // loses nothing.
  const auto out = testing::python_code_oracle(
      "import sys, numpy as np\n"
      "a = np.stack([np.fromfile(p, dtype=np.uint8).astype(np.float64) for p in sys.argv[1:]])\n"
      "print(' '.join(str(int(v)) for v in np.median(a, axis=0)))",
      args);
  ASSERT_EQ(out.status, 0);
  std::istringstream want(out.out);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) {
        // Starts at -1, which no sample can be, so oracle output that ends too early shows up as a
        // mismatch. The loops run row, column, channel because that is the order of the raw bytes.
        int v = -1;
        want >> v;
        EXPECT_EQ(static_cast<int>(std::lround(flat->at(x, y)[c] * 255.0f)), v) << x << "," << y << "," << c;
      }

  // "stackMode" when "mode" is absent; a "mode" that is not text is refused.
  Session t;
  // The mode is matched without regard to case and answered in its listed spelling.
  auto mean = run(t, "file.scripts.statistics",
                  json::Value(json::Object{{"stackMode", json::Value("STANDARDDEVIATION")}, {"input", shots.paths()}}));
  ASSERT_TRUE(mean) << mean.error();
  EXPECT_EQ(*mean->find("mode"), json::Value("standardDeviation"));
  Session u;
  auto both = run(u, "file.scripts.statistics",
                  json::Value(json::Object{{"mode", json::Value(3)}, {"stackMode", json::Value("mean")}, {"paths", shots.paths()}}));
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(),
            "invalid parameters for `file.scripts.statistics`: `mode`: invalid type: integer `3`, "
            "expected a string");
  EXPECT_TRUE(u.docs.empty());
}

TEST(Statistics, AlignWithOneImageLeavesAPixelLayerAndFailsAtTheStackMode) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is needed";
  Shots shots;
  Session s;
  json::Array one{json::Value(shots.png[0].string())};
  auto r = run(s, "file.scripts.statistics",
               json::Value(json::Object{{"input", json::Value(std::move(one))}, {"align", json::Value(true)}}));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("not a smart object"), std::string::npos) << r.error();
  // Loading had already succeeded when the stack mode was refused, and the loaded document stays
  // open. With a single image its layer is still a plain raster layer, which has no stack to set a
  // mode on.
  ASSERT_EQ(s.docs.size(), 1u);
  EXPECT_EQ(s.active_state()->doc->layers.at(0).content.kind(), LayerContent::Kind::Raster);
}

}  // namespace automate_cmds_test
}  // namespace brevanto
