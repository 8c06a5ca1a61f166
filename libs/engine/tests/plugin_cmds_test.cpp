// The plug-in commands through dispatch: the rows, install from Base64 or a file with its
// refusals, remove, reload and list with the folder record, and "plugin.run" on a pixel
// layer, a mask, a smart object and the layers it refuses, with the fixture plug-ins
// compiled from C at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "base/base64.hpp"
#include "doc/content/smart_object.hpp"
#include "engine/commands/filter/apply_step.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/plugin/plugin_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "plugins/registry.hpp"
#include "plugins/tests/wasm_tools.hpp"

namespace brevanto {
namespace plugin_cmds_test {

using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// A module that fails to compile is reported here through the non-fatal check, since the fatal
// gtest macros can't be used in a function that returns a value. The caller then gets an empty
// vector, so a test that goes on to use the bytes has to expect that.
std::vector<std::uint8_t> fixture(const char* name) {
  std::string error;
  auto bytes = testing::fixture_plugin(name, &error);
  EXPECT_FALSE(bytes.empty()) << error;
  return bytes;
}

std::string b64(const std::vector<std::uint8_t>& bytes) { return base64::encode(bytes); }

// Installed plug-ins are reached without a Session, so a new Session doesn't start with an empty
// set. The tests that install call this before their first command; otherwise a plug-in left by an
// earlier test would change the lists and the duplicate-id answers.
void clear_registry() {
  for (const auto& p : plugins::registry::list()) plugins::registry::remove(p->manifest.id);
}

TEST(PluginCmds, TheFiveRows) {
  struct Row {
    const char* id;
    const char* label;
    bool in_menu;
    bool recordable;
  } rows[] = {{"plugin.list", "List Plug-ins", false, false},
              {"plugin.install", "Install Plug-in\u2026", true, false},
              {"plugin.remove", "Remove Plug-in", false, false},
              {"plugin.reload", "Reload Plug-ins", false, false},
              {"plugin.run", "Run Plug-in", false, true}};
  // The row's `id` goes into the failure text because the checks share a loop body and a bare
  // mismatch wouldn't say which command is wrong.
  for (const Row& row : rows) {
    const CommandSpec* spec = find(row.id);
    ASSERT_NE(spec, nullptr) << row.id;
    EXPECT_EQ(spec->label, row.label);
    EXPECT_EQ(spec->recordable, row.recordable) << row.id;
    // Compared as a boolean in both directions: a command that gains a menu entry fails here just
    // as one that loses it does.
    EXPECT_EQ(!spec->menu.empty(), row.in_menu) << row.id;
    if (row.in_menu) {
      // Fatal, because the two lines after it index into the vector.
      ASSERT_EQ(spec->menu.size(), 2u);
      EXPECT_EQ(spec->menu[0], "Filter");
      EXPECT_EQ(spec->menu[1], "Plug-ins");
    }
    EXPECT_FALSE(spec->shortcut.has_value());
  }
}

// The round number picks the mix of spellings: odd rounds drop the padding, rounds 1, 4, 7 and so
// on use the URL-safe letters, and multiples of 4 break with CR LF instead of space and tab. The
// pattern repeats after 12 rounds, so 40 rounds meet each mix at least three times. Round 4, for
// example, keeps its padding, uses URL-safe letters and breaks with CR LF.
TEST(PluginCmds, Base64IsReadLenientlyAndAgreesWithCoreutils) {
  auto tool = testing::wasm_tool("base64");
  ASSERT_TRUE(tool) << "coreutils base64";
  // The fixed seed gives the same byte strings on each run, so a failing round can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 0 to 69, so the empty input and the three possible tails (no padding, one
    // "=" or two) are within reach.
    std::vector<std::uint8_t> bytes(rng() % 70);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    std::string text = b64(bytes);
    // Split over lines, padding dropped or kept, URL-safe letters or not.
    std::string lenient;
    for (std::size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (round % 2 == 1 && c == '=') continue;
      if (round % 3 == 1) c = c == '+' ? '-' : c == '/' ? '_' : c;
      lenient += c;
      // Seven is not a multiple of four, so the breaks move through the four-letter groups: after
      // index 6 (third letter of its group), 13 (second), 20 (first) and 27 (fourth). A decoder
      // that accepts white space just between groups would fail.
      if (i % 7 == 6) lenient += round % 4 == 0 ? "\r\n" : " \t";
    }
    auto ours = plugin_cmds::decode_base64(lenient);
    ASSERT_TRUE(ours) << lenient;
    // The oracle: coreutils on the normalised text (white space and "=" out, the URL-safe
    // letters mapped back, padding put on again).
    std::string normal;
    // Padding is removed wherever it stands and rebuilt from the length alone. One byte encodes to
    // two letters, so "QQ" becomes "QQ==" again.
    for (char c : lenient) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=') continue;
      normal += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (normal.size() % 4 != 0) normal += '=';
    testing::TempDir dir("brevanto-b64");
    const auto in = dir.path / "in.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(in) << normal;
    testing::ToolSetup setup;
    setup.input = in;
    testing::ToolRun r = testing::run_tool({tool->string(), "-d"}, setup);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(std::string(ours->begin(), ours->end()), r.out);
    // Compared with the original bytes as well as with the tool's output, so a mistake in the
    // normalising loop can't pass for agreement.
    EXPECT_EQ(*ours, bytes);
  }
  // "A" and "AAAAA" leave one letter over after the groups of four. That letter carries 6 bits,
  // too few for a byte, so they are refused, while two or three letters left over are accepted.
  // The other texts hold characters outside both alphabets.
  for (const char* bad : {"A", "AAAAA", "AB$C", "AB.C", "\xc3\xa9"})
    EXPECT_FALSE(plugin_cmds::decode_base64(bad)) << bad;
  // Q is 16, or 010000, so "QQ" is 010000 010000: the first eight bits are 0x41, 'A', and the four
  // left over are dropped.
  EXPECT_EQ(plugin_cmds::decode_base64("QQ"), (std::vector<std::uint8_t>{'A'}));
  // "=" is skipped even between letters. Q, U and J are 010000 010100 001001, which gives 0x41 and
  // 0x42 with 01 left over; those spare bits need not be zero for the text to be accepted.
  EXPECT_EQ(plugin_cmds::decode_base64("Q=U=J"), (std::vector<std::uint8_t>{'A', 'B'}));
}

TEST(PluginCmds, InstallRemoveAndTheirRefusals) {
  clear_registry();
  Session s;
  const auto invert = fixture("invert");
  ASSERT_FALSE(invert.empty());
  const std::string data = b64(invert);
  // The cases also pin the order of the checks. The long text has 44739245 letters, one more than
  // 11184811 groups of four, so it couldn't decode either; getting the size message shows that
  // length is checked before decoding. "QUJD" is good Base64 for "ABC", so it passes the parameter
  // checks and is refused by the module reader, whose message has no "invalid parameters" prefix.
  struct Case {
    json::Value params;
    std::string error;
  } cases[] = {
      {json::Value(), "invalid parameters for `plugin.install`: give `path` (a .wasm file) or `data` (the module as base64)"},
      // Dispatch refuses parameters that are neither an object nor null before the handler.
      {parsed("[]"), "invalid parameters for `plugin.install`: params must be a JSON object"},
      {parsed("{}"), "invalid parameters for `plugin.install`: give `path` (a .wasm file) or `data` (the module as base64)"},
      {parsed(R"({"data": 5})"), "invalid parameters for `plugin.install`: `data` must be a base64 string"},
      {obj({{"data", json::Value(std::string(44739245, 'A'))}}),
       "invalid parameters for `plugin.install`: `data` is larger than the module limit"},
      {parsed(R"({"data": "AB$C"})"), "invalid parameters for `plugin.install`: `data` is not valid base64"},
      {parsed(R"({"data": "QUJD"})"),
       "not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)"},
      {parsed(R"({"path": ""})"), "invalid parameters for `plugin.install`: `path` must be a file path"},
      {parsed(R"({"path": 3})"), "invalid parameters for `plugin.install`: `path` must be a file path"},
      {parsed(R"({"path": "/nonexistent/x.wasm"})"), "/nonexistent/x.wasm: No such file or directory"},
  };
  for (const Case& c : cases) {
    auto r = run(s, "plugin.install", c.params);
    // Cut to 80 characters because one case carries more than 44 million letters.
    ASSERT_FALSE(r) << json::write_compact(c.params).substr(0, 80);
    EXPECT_EQ(r.error(), c.error);
  }
  // A refused install must leave nothing behind. This has to come before the first successful
  // install below.
  EXPECT_TRUE(plugins::registry::list().empty());

  // "data" wins over "path"; the description.
  auto r = run(s, "plugin.install", obj({{"data", json::Value(data)}, {"path", json::Value("/nonexistent")}}));
  ASSERT_TRUE(r) << r.error();
  // The whole text is compared, so member order and number format are pinned too: `overlap` is
  // written 0 but the schema's numbers 1.0 and 0.0. `size` counts the decoded module's bytes, not
  // the Base64 letters, and `source` is null because the module came as data.
  EXPECT_EQ(json::write_compact(*r),
            R"({"area":"content","author":"Brevanto tests","description":"Inverts the colour channels.",)"
            R"("id":"test.invert","kind":"filter","name":"Invert","overlap":0,"params":"{\"amount\":0..1=1}",)"
            R"("paramsSchema":{"amount":{"default":1.0,"max":1.0,"min":0.0,"type":"number"}},)"
            R"("size":)" + std::to_string(invert.size()) + R"(,"source":null,"version":"1.0"})");
  // The same id is refused just when `replace` is false; the call further down that leaves
  // `replace` out installs over the existing plug-in.
  auto again = run(s, "plugin.install", obj({{"data", json::Value(data)}, {"replace", json::Value(false)}}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(),
            "invalid parameters for `plugin.install`: a plug-in with id \"test.invert\" is already installed");
  const auto typed =
      run(s, "plugin.install", obj({{"data", json::Value(data)}, {"replace", json::Value("no")}}));
  ASSERT_FALSE(typed);
  EXPECT_EQ(typed.error(),
            "invalid parameters for `plugin.install`: `replace`: invalid type: string \"no\", "
            "expected a boolean");
  EXPECT_TRUE(run(s, "plugin.install", obj({{"data", json::Value(data)}})));

  // From a file: "source" is its path.
  testing::TempDir dir("brevanto-plugin-cmds");
  const auto file = dir.path / "inv.wasm";
  // Written in binary mode and closed at the end of the statement, so the install below reads the
  // complete module.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(invert.data()),
                                               static_cast<std::streamsize>(invert.size()));
  auto from_file = run(s, "plugin.install", obj({{"path", json::Value(file.string())}}));
  ASSERT_TRUE(from_file) << from_file.error();
  // The quotes are put on by hand, which holds as long as the temporary path contains nothing that
  // JSON would escape.
  EXPECT_EQ(json::write_compact(*from_file->find("source")), "\"" + file.string() + "\"");

  auto listed = run(s, "plugin.list");
  ASSERT_TRUE(listed);
  // Three installs of "test.invert" have succeeded by now, two from data and one from the file. A
  // count of one shows that they replaced each other instead of piling up.
  EXPECT_EQ(listed->find("plugins")->if_array()->size(), 1u);

  EXPECT_EQ(json::write_compact(*run(s, "plugin.remove", parsed(R"({"id":"test.invert"})"))),
            R"({"removed":"test.invert"})");
  // Removing an id a second time is an error, not a silent success.
  auto gone = run(s, "plugin.remove", parsed(R"({"id":"test.invert"})"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "no plug-in \"test.invert\" is installed");
  auto no_id = run(s, "plugin.remove", parsed("{}"));
  ASSERT_FALSE(no_id);
  EXPECT_EQ(no_id.error(), "invalid parameters for `plugin.remove`: missing `id`");
}

TEST(PluginCmds, ReloadAndListKeepTheFolderRecord) {
  clear_registry();
  Session s;
  const auto identity = fixture("identity");
  testing::TempDir dir("brevanto-plugin-folder");
  std::ofstream(dir.path / "a.wasm", std::ios::binary)
      .write(reinterpret_cast<const char*>(identity.data()), static_cast<std::streamsize>(identity.size()));
  // Has the right extension but no WebAssembly header, so the folder holds one module that loads
  // and one that doesn't.
  std::ofstream(dir.path / "b.wasm") << "nope";
  // A path of spaces is refused as a bad `path`. It isn't treated as a missing one, which gets the
  // other message below.
  auto spaces = run(s, "plugin.reload", parsed(R"({"path": "   "})"));
  ASSERT_FALSE(spaces);
  EXPECT_EQ(spaces.error(), "invalid parameters for `plugin.reload`: `path` must be a folder");
  auto no_folder = run(s, "plugin.reload", parsed("{}"));
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(),
            "invalid parameters for `plugin.reload`: no folder: pass `path` or set Preferences \u203a "
            "Plug-ins \u203a Additional Plug-ins Folder");
  // The spaces around the path must be trimmed: the report expected below names the folder without
  // them. The call succeeds although one file is bad; that file goes to `failed` and the good
  // one's id to `loaded`.
  auto r = run(s, "plugin.reload", obj({{"path", json::Value(" " + dir.path.string() + " ")}}));
  ASSERT_TRUE(r) << r.error();
  // The `j` delimiter is needed because the text itself contains `)"`, after "header", which would
  // end a plain raw string there.
  const std::string report =
      R"j({"failed":[{"error":"not a valid plug-in module: not a WebAssembly binary (missing \\0asm header)","file":")j" +
      (dir.path / "b.wasm").string() + R"j("}],"folder":")j" + dir.path.string() + R"j(","loaded":["test.identity"]})j";
  EXPECT_EQ(json::write_compact(*r), report);
  auto bad = run(s, "plugin.reload", obj({{"path", json::Value((dir.path / "none").string())}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), (dir.path / "none").string() + ": No such file or directory");
  // The reload of the missing folder came in between, yet the list still shows the earlier report:
  // a reload that fails as a whole doesn't overwrite the folder record.
  auto listed = run(s, "plugin.list");
  ASSERT_TRUE(listed);
  EXPECT_EQ(json::write_compact(*listed->find("folder")), report);
  clear_registry();
}

// A document with a white Background, a pixel layer "P" with a block of colour (active),
// a group "G" and a smart object "S" with rendered pixels and contents that cannot be read.
struct Fixture {
  Session s;
  // Noted while the layers are built, because the layers themselves are moved into the document
  // and can later be found just by id.
  LayerId pixel, group, smart;
};

// Fills a caller's object and returns void, which the fatal check at its end requires.
void add_fixture(Fixture& f) {
  Document d = Document::with_background("d", 64, 48, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer p = Layer::raster("P", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface& px = p.content.get<Surface>();
  // Paints x from 4 to 59 and y from 4 to 39. The tests read back the rectangle 4, 4, 60, 40, so a
  // change to these bounds has to be made there too. Red steps through five values and green
  // through three, so neighbouring pixels differ.
  for (std::int32_t y = 4; y < 40; ++y)
    for (std::int32_t x = 4; x < 60; ++x)
      px.write_pixel(x, y, std::array<float, 4>{(x % 5) / 4.0f, (y % 3) / 2.0f, 0.2f, 1.0f});
  f.pixel = p.id;
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  f.group = g.id;
  SmartObject so;
  Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  cache.write_region({0, 0, 8, 8}, std::vector<float>(8 * 8 * 4, 0.25f));
  so.cache = cache;
  // Contents that cannot be read: a smart filter then applies to the rendered pixels kept.
  so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  Layer sl = Layer::create("S", LayerContent(so));
  f.smart = sl.id;
  d.layers.push_back(std::move(g));
  d.layers.push_back(std::move(sl));
  d.layers.push_back(std::move(p));
  f.s.add_document(std::move(d));
  // Makes "P" the layer that a "plugin.run" without `layer` works on.
  ASSERT_TRUE(f.s.select_layer(f.pixel));
}

// Looks in the document that is current at the time of the call. Fetch the layer again after a
// command rather than keep the pointer, since an edit may put another document in place.
const Layer* layer_of(const Session& s, LayerId id) { return s.active_state()->doc->layer(id); }

TEST(PluginCmds, RunInvertsOneUndoStepNamedAfterThePlugin) {
  clear_registry();
  Fixture f;
  add_fixture(f);
  ASSERT_TRUE(run(f.s, "plugin.install", obj({{"data", json::Value(b64(fixture("invert")))}})));
  // A copy, so it still holds the old pixels once the command has run.
  const Surface before = *layer_of(f.s, f.pixel)->content.get_if<LayerContent::Raster>();
  auto r = edit_checks::edited(f.s, "plugin.run", parsed(R"({"id":"test.invert"})"), "Invert");
  EXPECT_EQ(json::write_compact(r),
            R"({"layer":)" + std::to_string(f.pixel.value) + R"(,"plugin":"test.invert"})");
  // A reference into the current document, so it is read before the cases below, some of which
  // edit the layer again.
  const Surface& after = *layer_of(f.s, f.pixel)->content.get_if<LayerContent::Raster>();
  const Rect area{4, 4, 60, 40};
  const auto a = before.read_region(area), b = after.read_region(area);
  // Every fourth value is alpha and must stay as it was. A colour value is inverted and rounded to
  // the nearest 8-bit step: a stored 64/255 becomes 191/255.
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_FLOAT_EQ(b[i], i % 4 == 3 ? a[i] : std::round((1.0f - a[i]) * 255.0f) / 255.0f) << i;

  // Plug-in parameters: "params" wins over the top level, whose members (but the
  // command's own and the "__" keys) go to the plug-in otherwise.
  struct Case {
    const char* params;
    const char* error;  // empty: runs
  } cases[] = {
      {R"({"id":"test.invert","amount":"x"})", "invalid parameters for `plugin.run`: plug-in parameters: `amount` must be a number"},
      {R"({"id":"test.invert","amount":"x","params":{"amount":0.5}})", ""},
      {R"({"id":"test.invert","__amount":"x","layer":null})", ""},
      {R"({"id":"test.invert","params":[1]})", "invalid parameters for `plugin.run`: plug-in parameters: plug-in parameters must be a JSON object"},
      {R"({})", "invalid parameters for `plugin.run`: missing `id` (see plugin.list)"},
      {R"({"id":5})", "invalid parameters for `plugin.run`: missing `id` (see plugin.list)"},
      {R"({"id":"none"})", "no plug-in \"none\" is installed"},
  };
  for (const Case& c : cases) {
    if (*c.error) {
      EXPECT_EQ(refused(f.s, "plugin.run", parsed(c.params)), c.error) << c.params;
    } else {
      auto ran = run(f.s, "plugin.run", parsed(c.params));
      EXPECT_TRUE(ran) << c.params << ": " << (ran ? "" : ran.error());
    }
  }
  clear_registry();
}

TEST(PluginCmds, RunOnOtherLayersAndTrapsChangeNothing) {
  clear_registry();
  Fixture f;
  add_fixture(f);
  ASSERT_TRUE(run(f.s, "plugin.install", obj({{"data", json::Value(b64(fixture("invert")))}})));
  ASSERT_TRUE(run(f.s, "plugin.install", obj({{"data", json::Value(b64(fixture("trap")))}})));
  EXPECT_EQ(refused(f.s, "plugin.run", obj({{"id", json::Value("test.invert")}, {"layer", json::Value(f.group.value)}})),
            "plug-in filters need a pixel layer (active layer is a Group layer)");
  // Just the prefix is compared; the rest of the message is left open.
  const std::string trapped = refused(f.s, "plugin.run", parsed(R"({"id":"test.trap"})"));
  EXPECT_TRUE(trapped.starts_with("plug-in trapped: ")) << trapped;

  // A smart object gets a smart filter; its contents stay as they were.
  auto r = run(f.s, "plugin.run", obj({{"id", json::Value("test.invert")}, {"layer", json::Value(f.smart.value)}}));
  ASSERT_TRUE(r) << r.error();
  const SmartObject* so = layer_of(f.s, f.smart)->content.get_if<SmartObject>();
  ASSERT_NE(so, nullptr);
  ASSERT_EQ(so->smart_filters.size(), 1u);
  EXPECT_EQ(so->smart_filters[0].command, "plugin.run");
  // The call gave no `amount`, yet the step stores 1.0, the default in the plug-in's schema, so a
  // replay doesn't depend on a default being looked up. The `layer` member is not stored.
  EXPECT_EQ(json::write_compact(so->smart_filters[0].params), R"({"id":"test.invert","params":{"amount":1.0}})");
  ASSERT_TRUE(so->cache);
  // The cache was filled with 0.25, so the inverted value is 0.75; 0.75 × 255 is 191.25, which
  // rounds to 191.
  EXPECT_FLOAT_EQ(so->cache->read_region({1, 1, 2, 2})[0], std::round(0.75f * 255) / 255);
  // Running the same plug-in again adds a second smart filter instead of replacing the first.
  ASSERT_TRUE(run(f.s, "plugin.run", obj({{"id", json::Value("test.invert")}, {"layer", json::Value(f.smart.value)}})));
  EXPECT_EQ(layer_of(f.s, f.smart)->content.get_if<SmartObject>()->smart_filters.size(), 2u);
  clear_registry();
}

// With background jobs on, a run is a job, as a filter's run is: the command answers at
// once with the job, the main loop goes on, and the result comes as one undo step when
// the job is collected; a cancelled run changes nothing.
TEST(PluginCmds, InABackgroundSessionTheRunIsAJobThatCanBeCancelled) {
  clear_registry();
  Fixture f;
  add_fixture(f);
  ASSERT_TRUE(run(f.s, "plugin.install", obj({{"data", json::Value(b64(fixture("invert")))}})));
  // Counted before the job starts, so the check after it proves exactly one new undo step.
  const std::size_t steps = f.s.active_state()->history.undo_.size();
  auto started = f.s.dispatch("plugin.run", parsed(R"({"id":"test.invert"})"), true);
  ASSERT_TRUE(started) << started.error().message();
  ASSERT_TRUE(started->pending);
  auto done = f.s.wait_job(*started->pending);
  ASSERT_TRUE(done) << done.error().message();
  // Collecting the job gives the same answer as the direct call does in a session without
  // background jobs.
  EXPECT_EQ(json::write_compact(*done),
            R"({"layer":)" + std::to_string(f.pixel.value) + R"(,"plugin":"test.invert"})");
  EXPECT_EQ(f.s.active_state()->history.undo_.size(), steps + 1);
  EXPECT_EQ(f.s.active_state()->history.entries().back(), "Invert");

  // A plug-in that spins until its budget runs out: cancelled, its job ends and leaves the
  // document as it was.
  const std::string manifest = R"({\"id\":\"test.spin\",\"name\":\"Spin\",\"kind\":\"filter\"})";
  // The manifest is spelled for the module's text format, where `\"` stands for one byte, so the
  // backslashes are left out of the count. That gives 48 bytes; counting them would make the
  // plug-in announce a manifest longer than its data.
  std::size_t len = 0;
  for (char c : manifest) len += c == '\\' ? 0 : 1;
  std::string error;
  // `qv_manifest` packs length and address into one number, the length in the upper 32 bits: 48
  // bytes at address 16 give 206158430224. `qv_alloc` grows memory by the size divided by 65536,
  // plus one page, and returns the start of the new pages: for 10000 bytes, two pages become three
  // and the address is 131072, clear of the manifest. `qv_filter` branches back to its own loop
  // for ever, so the run can't finish before it is cancelled.
  const auto spin = testing::assemble(
      "(module (memory (export \"memory\") 2)"
      " (data (i32.const 16) \"" + manifest + "\")"
      " (func (export \"qv_abi_version\") (result i32) (i32.const 1))"
      " (func (export \"qv_manifest\") (result i64) (i64.const " + std::to_string((std::uint64_t{len} << 32) | 16) + "))"
      " (func (export \"qv_alloc\") (param i32) (result i32)"
      "   (drop (memory.grow (i32.add (i32.shr_u (local.get 0) (i32.const 16)) (i32.const 1))))"
      "   (i32.mul (i32.sub (memory.size) (i32.add (i32.shr_u (local.get 0) (i32.const 16)) (i32.const 1))) (i32.const 65536)))"
      " (func (export \"qv_filter\") (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32) (loop $l (br $l)) (i32.const 0)))",
      &error);
  ASSERT_FALSE(spin.empty()) << error;
  ASSERT_TRUE(run(f.s, "plugin.install", obj({{"data", json::Value(b64(spin))}})));
  // Holding the shared pointer keeps this document alive, so its address can't be reused and the
  // pointer comparison at the end is meaningful.
  const std::shared_ptr<const Document> before = f.s.active_state()->doc;
  const std::size_t steps_before = f.s.active_state()->history.undo_.size();
  auto spinning = f.s.dispatch("plugin.run", parsed(R"({"id":"test.spin"})"), true);
  ASSERT_TRUE(spinning) << spinning.error().message();
  ASSERT_TRUE(spinning->pending);
  // This asks the job to stop; the wait below is what brings its outcome, and that must be an
  // error, not a result.
  EXPECT_TRUE(f.s.cancel_job(*spinning->pending));
  auto cancelled = f.s.wait_job(*spinning->pending);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "cancelled");
  (void)f.s.poll_jobs();
  // Compares pointers, not contents: the session must still hold the very same document object,
  // not an equal copy.
  EXPECT_EQ(f.s.active_state()->doc, before);
  EXPECT_EQ(f.s.active_state()->history.undo_.size(), steps_before);
  clear_registry();
}

// A smart filter's "plugin.run" step replays through the filter steps, as the smart-object
// renderer replays it: the installed plug-in over the given pixels; nothing for a plug-in
// that is not installed.
TEST(PluginCmds, ASmartFilterStepReplaysThroughTheFilterSteps) {
  clear_registry();
  Fixture f;
  add_fixture(f);
  ASSERT_TRUE(run(f.s, "plugin.install", obj({{"data", json::Value(b64(fixture("invert")))}})));
  const Surface src = *layer_of(f.s, f.pixel)->content.get_if<LayerContent::Raster>();
  const Rect canvas{0, 0, 64, 48};
  // Calls the step directly on a surface, with no command dispatched. The parameters have the form
  // that a smart filter stores, with the plug-in's own values under `params`.
  auto out = filters::apply_filter_to_surface("plugin.run", parsed(R"({"id":"test.invert","params":{"amount":1.0}})"),
                                              src, canvas, nullptr, canvas);
  ASSERT_TRUE(out);
  const Rect area{4, 4, 60, 40};
  const auto a = src.read_region(area), b = out->read_region(area);
  for (std::size_t i = 0; i < a.size(); ++i)
    ASSERT_FLOAT_EQ(b[i], i % 4 == 3 ? a[i] : std::round((1.0f - a[i]) * 255.0f) / 255.0f) << i;
  // An unknown plug-in gives an empty result rather than a copy of the source pixels, so a caller
  // can tell that the step was not applied.
  EXPECT_FALSE(filters::apply_filter_to_surface("plugin.run", parsed(R"({"id":"test.none","params":{}})"), src, canvas,
                                                nullptr, canvas));
  clear_registry();
}

}  // namespace plugin_cmds_test
}  // namespace brevanto
