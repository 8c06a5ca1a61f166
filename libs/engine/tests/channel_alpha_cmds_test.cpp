// The alpha and spot channel commands, Save and Load Selection and Quick Mask through
// dispatch: the rows of the channel command table, the channel list and view after each
// step, the combine modes against byte arithmetic on the coverage, the Quick Mask round
// trip, the active document kept on a failing edit of another document, and a mutation
// pass over every command with hostile parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <memory>
#include <random>
#include <string>

#include "algo/selection/mask.hpp"
#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/held_job.hpp"

namespace brevanto {
namespace channel_alpha_cmds_test {

// The mutation pass draws its ids from this list and first runs each one in a session without
// documents. A command left out, such as channel.target or channel.split, is not reached by that
// pass.
constexpr std::string_view kAlphaIds[] = {
    "select.saveSelection", "select.loadSelection", "select.editInQuickMaskMode", "channel.new",
    "channel.newSpot",      "channel.duplicate",    "channel.delete",             "channel.rename",
    "channel.move",         "channel.options",      "channel.mergeSpot"};

// A job on the active document whose work waits at the gate (refused without one).
std::shared_ptr<std::latch> g_channel_gate;
// Needs g_channel_gate to be set before the dispatch, since a null gate turns into a plain command
// error. The work then stays pending until the test counts the latch down, which keeps the
// document busy for as long as the test wants.
CommandResult channel_hold(Session& s, const json::Value&) {
  if (!g_channel_gate) return std::unexpected(EngineError::failed("no gate"));
  return edit_checks::held_job(s, g_channel_gate);
}
std::vector<CommandSpec> channel_hold_specs() {
  return {{"test.channels.hold", "Hold", {}, "{}", color_cmds::has_doc, channel_hold, std::nullopt, true}};
}
// Registered by a namespace-scope object, so the hold command is in the registry before the tests
// dispatch it. The table test looks up its start position by id, so this extra family does not
// disturb it.
const commands::CommandFamily kChannelHoldFamily(906, channel_hold_specs);

// Rect takes left, top, right and bottom edges, and the origin is 0, so width and height serve
// directly as the far edges. They are cast because the document keeps them unsigned.
Rect canvas(const Document& d) {
  return Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
}

// The first channel of a surface over the canvas as bytes (0..255).
std::vector<int> bytes_of(const Surface* s, const Document& d) {
  std::vector<int> out;
  // Rounding, not truncation, undoes the b / 255 of surface_of: 128 becomes 0.50196 and comes back
  // as 128 even if the float product lands a hair below it. Values closer than half a byte step
  // collapse into one byte, so a test that needs exactness on deeper surfaces must compare the
  // floats too.
  for (float v : selection::mask_from_surface(s, canvas(d))) out.push_back(static_cast<int>(std::lround(v * 255.0f)));
  return out;
}

// A surface of format f (one channel) holding the bytes over the canvas.
Surface surface_of(PixelFormat f, const Document& d, const std::vector<int>& bytes) {
  // Expects one byte per canvas pixel in row order, so the caller must pass width * height values:
  // 4 for a 4 x 1 canvas, 200 for 20 x 10.
  std::vector<float> v;
  for (int b : bytes) v.push_back(static_cast<float>(b) / 255.0f);
  Surface s(f);
  s.write_region(canvas(d), v);
  return s;
}

std::vector<int> random_bytes(std::size_t n, std::mt19937& rng) {
  std::vector<int> out(n);
  // About one pixel in three is forced to 0, and the rest are spread over 0..255, so empty
  // coverage meets partial coverage often. Plain remainders of mt19937 are used instead of a
  // library distribution, so a seed gives the same bytes with every standard library.
  for (int& b : out) b = rng() % 3 == 0 ? 0 : static_cast<int>(rng() % 256);  // some zeros
  return out;
}

// A session with one w x h document of `mode`/`depth` holding a white pixel layer "L".
struct AlphaSession {
  Session s;
  AlphaSession(std::uint32_t w = 40, std::uint32_t h = 30, ColorMode mode = ColorMode::Rgb,
               SampleType depth = SampleType::U8) {
    // The background is given as an RGB white whatever the mode of the document is. With the
    // default arguments this is a 40 x 30 RGB document of 8 bits.
    s.add_document(Document::with_background("a", w, h, mode, depth, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1.0f}));
  }
  // The reference points into the document that is current at the call. A command or a direct
  // assignment puts another document in its place, so call doc() again after each change instead
  // of keeping the reference.
  const Document& doc(std::size_t i = 0) const { return *s.docs[i].doc; }
  // Folds both outcomes into one string: the compact JSON of the result, or the message behind
  // "error: ", the prefix the step test looks for. The parse result is dereferenced unchecked, so
  // params must be valid JSON.
  std::string run(std::string_view id, const char* params) {
    auto r = s.execute(id, *json::parse(params));
    return r ? json::write_compact(*r) : "error: " + r.error().message();
  }
  // Joins the channel names of document 0 in list order and marks spot channels with a star, so
  // one string comparison covers order, names and kind.
  std::string names() const {
    std::string out;
    for (const AlphaChannel& c : doc().channels) out += (out.empty() ? "" : ",") + c.name + (c.spot ? "*" : "");
    return out;
  }
  // The view: target kind/index and the alpha visibility flags.
  std::string view() const {
    // Reads the active document, while names() reads document 0, so the two describe the same
    // document only while 0 is active. An active document is required. Example: "2:1 010001" means
    // alpha channel 1 is the target and the flags of channels 1 and 5 are on; a composite target
    // prints as "0:0".
    const ChannelView& v = s.docs[*s.active].channel_view;
    std::string out = std::to_string(static_cast<int>(v.target)) + ":" + std::to_string(v.index) + " ";
    for (bool b : v.alpha_visible) out += b ? '1' : '0';
    return out;
  }
};

TEST(ChannelAlphaCmds, RowsOfTheTable) {
  struct Row {
    std::string_view id, label, menu, shortcut, plain_reason;
  };
  // plain_reason: the enable reason in a document without channels or selection.
  const Row rows[] = {
      {"select.saveSelection", "Save Selection…", "Select", "", "no selection"},
      {"select.loadSelection", "Load Selection…", "Select", "", ""},
      {"select.editInQuickMaskMode", "Edit in Quick Mask Mode", "Select", "Q", ""},
      {"channel.new", "New Channel…", "", "", ""},
      {"channel.newSpot", "New Spot Channel…", "", "", ""},
      {"channel.duplicate", "Duplicate Channel…", "", "", ""},
      {"channel.delete", "Delete Channel", "", "", "the document has no alpha channels"},
      {"channel.rename", "Rename Channel", "", "", "the document has no alpha channels"},
      {"channel.move", "Reorder Channel", "", "", "the document has no alpha channels"},
      {"channel.options", "Channel Options…", "", "", ""},
      {"channel.mergeSpot", "Merge Spot Channel", "", "", "the document has no spot channels"},
      // The rest of the table's 26 rows.
      {"image.applyImage", "Apply Image…", "Image", "", ""},
      {"image.calculations", "Calculations…", "Image", "", ""},
      {"channel.target", "Target Channel", "", "", ""},
      {"channel.setVisible", "Channel Visibility", "", "", ""},
      {"channel.split", "Split Channels", "", "", ""},
      {"channel.merge", "Merge Channels…", "", "", "Merge Channels needs at least two open grayscale documents of the same size"},
      {"channel.list", "Channels", "", "", ""},
      {"channel.target.composite", "Target Composite Channel", "", "Cmd+2", ""},
      {"channel.target.slot3", "Target Channel 3", "", "Cmd+3", ""},
      {"channel.target.slot4", "Target Channel 4", "", "Cmd+4", ""},
      {"channel.target.slot5", "Target Channel 5", "", "Cmd+5", ""},
      {"channel.target.slot6", "Target Channel 6", "", "Cmd+6", "no channel for ⌘6"},
      {"channel.target.slot7", "Target Channel 7", "", "Cmd+7", "no channel for ⌘7"},
      {"channel.target.slot8", "Target Channel 8", "", "Cmd+8", "no channel for ⌘8"},
      {"channel.target.slot9", "Target Channel 9", "", "Cmd+9", "no channel for ⌘9"},
  };
  Session empty;
  AlphaSession a;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const CommandSpec* spec = find(r.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, r.label);
    // Only the first menu entry is compared; a command without a menu must have an empty row
    // value.
    EXPECT_EQ(spec->menu.empty() ? "" : spec->menu.front(), r.menu);
    EXPECT_EQ(spec->shortcut.value_or(""), r.shortcut);
    EXPECT_EQ(spec->recordable, r.id != "channel.list");
    // enabled() returns the reason for being disabled, and no value when the command can run. With
    // value_or("") an empty expected reason therefore means enabled.
    EXPECT_EQ(spec->enabled(empty).value_or(""), "no document open");
    // The slot rows rely on this being an RGB document: slots 3 to 5 are enabled for its three
    // color channels, and slots 6 to 9 have no channel to reach.
    EXPECT_EQ(spec->enabled(a.s).value_or(""), r.plain_reason);
    // Execution goes through the same enable check: the refusal is the reason itself, prefixed
    // with the command id. The ASSERT that follows is needed because error() is read next.
    auto refused = empty.execute(r.id, json::Value(json::Object{}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(),
              "command `" + std::string(r.id) + "` is not available right now: no document open");
  }
  // The whole channel table in its registration order.
  const auto& specs = registry().specs;
  // The order is checked relative to the first channel command, so families registered before it
  // may grow without breaking the test. value() throws if the id is not registered at all.
  const std::size_t at = registry().position("select.saveSelection").value();
  const char* order[] = {"select.saveSelection", "select.loadSelection", "select.editInQuickMaskMode",
                         "image.applyImage", "image.calculations",
                         "channel.new", "channel.newSpot", "channel.duplicate", "channel.delete",
                         "channel.rename", "channel.move", "channel.target", "channel.setVisible",
                         "channel.options", "channel.mergeSpot", "channel.split", "channel.merge", "channel.list",
                         "channel.target.composite", "channel.target.slot3", "channel.target.slot4",
                         "channel.target.slot5", "channel.target.slot6", "channel.target.slot7",
                         "channel.target.slot8", "channel.target.slot9"};
  for (std::size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(specs[at + i].id, order[i]) << i;
  // In Grayscale without alpha channels slot 3 has nothing to target; the composite has.
  AlphaSession g(8, 8, ColorMode::Grayscale);
  EXPECT_TRUE(find("channel.target.slot3")->enabled(g.s).has_value());
  EXPECT_FALSE(find("channel.target.composite")->enabled(g.s).has_value());
}

TEST(ChannelAlphaCmds, ChannelListAndViewStepByStep) {
  struct Step {
    const char* id;
    const char* params;
    // A nullptr here leaves the result unchecked, while the string "null" demands a JSON null as
    // result. Names, view and the no-change rule for errors are still checked in both cases.
    const char* result;
    const char* names;  // after the step
    const char* view;   // target kind:index and alpha visibility after the step
  };
  const std::string must = "error: invalid parameters for `";
  // The steps form one sequence on one document, so each row depends on the state left by the rows
  // before it, and inserting a row shifts the indices below. An unnamed channel takes the first
  // free number: with "Alpha 1" and "Alpha 3" present the next is "Alpha 2". channel.new keeps the
  // blanks of " x ", whereas channel.rename trims " y " to "y" and treats a blank name as missing.
  // channel.move caps 99 at the last index, 3, but refuses -1.
  const Step steps[] = {
      {"channel.new", "{}", R"({"channel":0})", "Alpha 1", "2:0 1"},
      {"channel.new", R"({"name":"Alpha 3","indicates":"bogus"})", R"({"channel":1})", "Alpha 1,Alpha 3", "2:1 01"},
      {"channel.new", R"({"fill":"white","opacity":40})", R"({"channel":2})", "Alpha 1,Alpha 3,Alpha 2", "2:2 001"},
      {"channel.new", R"({"name":" x "})", R"({"channel":3})", "Alpha 1,Alpha 3,Alpha 2, x ", "2:3 0001"},
      {"channel.rename", R"({"channel":3,"name":"   "})", "error: invalid parameters for `channel.rename`: missing `name`",
       "Alpha 1,Alpha 3,Alpha 2, x ", "2:3 0001"},
      {"channel.rename", R"({"channel":3,"name":" y "})", "null", "Alpha 1,Alpha 3,Alpha 2,y", "2:3 0001"},
      {"channel.rename", R"({"channel":9,"name":"z"})",
       "error: invalid parameters for `channel.rename`: no alpha channel 9 (document has 4)", "Alpha 1,Alpha 3,Alpha 2,y",
       "2:3 0001"},
      {"channel.rename", R"({"channel":"red","name":"z"})",
       "error: invalid parameters for `channel.rename`: `channel` must name an alpha channel (index or name)",
       "Alpha 1,Alpha 3,Alpha 2,y", "2:3 0001"},
      // The target moves with its channel: 3 to 0, the others up by one.
      {"channel.move", R"({"channel":"y","to":0})", R"({"channel":0})", "y,Alpha 1,Alpha 3,Alpha 2", "2:0 1000"},
      {"channel.move", R"({"channel":0,"to":0})", R"({"channel":0})", "y,Alpha 1,Alpha 3,Alpha 2", "2:0 1000"},
      {"channel.move", R"({"channel":0,"to":99})", R"({"channel":3})", "Alpha 1,Alpha 3,Alpha 2,y", "2:3 0001"},
      {"channel.move", R"({"channel":0,"to":-1})", "error: invalid parameters for `channel.move`: missing `to`",
       "Alpha 1,Alpha 3,Alpha 2,y", "2:3 0001"},
      {"channel.target", R"({"channel":1})", nullptr, "Alpha 1,Alpha 3,Alpha 2,y", "2:1 0100"},
      // Deleting the targeted channel targets the composite; a later target moves down.
      {"channel.delete", "{}", "null", "Alpha 1,Alpha 2,y", "0:0 000"},
      {"channel.delete", "{}", "error: invalid parameters for `channel.delete`: missing `channel`", "Alpha 1,Alpha 2,y",
       "0:0 000"},
      {"channel.target", R"({"channel":2})", nullptr, "Alpha 1,Alpha 2,y", "2:2 001"},
      {"channel.delete", R"({"channel":0})", "null", "Alpha 2,y", "2:1 01"},
      {"channel.duplicate", R"({"channel":"green"})", R"({"channel":2,"document":0})", "Alpha 2,y,Green copy", "2:1 01"},
      {"channel.duplicate", R"({"channel":"composite","name":"c"})", R"({"channel":3,"document":0})",
       "Alpha 2,y,Green copy,c", "2:1 01"},
      {"channel.duplicate", R"({"channel":"y"})", R"({"channel":4,"document":0})", "Alpha 2,y,Green copy,c,y copy",
       "2:1 01"},
      {"channel.duplicate", R"({"channel":7})", "error: invalid parameters for `channel.duplicate`: no alpha channel 7",
       "Alpha 2,y,Green copy,c,y copy", "2:1 01"},
      {"channel.duplicate", R"({"channel":"quickMask"})",
       "error: invalid parameters for `channel.duplicate`: not in Quick Mask mode", "Alpha 2,y,Green copy,c,y copy",
       "2:1 01"},
      {"channel.duplicate", R"({"channel":"nothing"})",
       "error: invalid parameters for `channel.duplicate`: missing or unknown `channel`",
       "Alpha 2,y,Green copy,c,y copy", "2:1 01"},
      {"channel.duplicate", R"({"channel":0,"document":3})", "error: no open document 3",
       "Alpha 2,y,Green copy,c,y copy", "2:1 01"},
      // Spot channels: names, shown on creation, options, merge.
      {"channel.newSpot", R"({"color":"#00ff00","solidity":150})", R"({"channel":5})",
       "Alpha 2,y,Green copy,c,y copy,Spot Color 1*", "2:1 010001"},
      {"channel.options", R"({"channel":0,"indicates":"spot"})", nullptr, "Alpha 2*,y,Green copy,c,y copy,Spot Color 1*",
       "2:1 010001"},
      {"channel.options", R"({"channel":0,"indicates":"selected","name":"Back"})", nullptr,
       "Back,y,Green copy,c,y copy,Spot Color 1*", "2:1 010001"},
      {"channel.options", R"({"channel":0,"indicates":"other"})",
       "error: invalid parameters for `channel.options`: unknown `indicates` other", "Back,y,Green copy,c,y copy,Spot Color 1*",
       "2:1 010001"},
      {"channel.options", R"({"channel":"red"})",
       R"(error: invalid parameters for `channel.options`: `channel` must be an alpha/spot channel or "quickMask")",
       "Back,y,Green copy,c,y copy,Spot Color 1*", "2:1 010001"},
      {"channel.options", R"({"channel":"quickMask","indicates":"spot"})",
       "error: invalid parameters for `channel.options`: Quick Mask can't be a spot channel",
       "Back,y,Green copy,c,y copy,Spot Color 1*", "2:1 010001"},
      {"channel.mergeSpot", R"({"channel":"Back"})", "error: invalid parameters for `channel.mergeSpot`: not a spot channel",
       "Back,y,Green copy,c,y copy,Spot Color 1*", "2:1 010001"},
      {"channel.mergeSpot", R"({"channel":"composite"})",
       "error: invalid parameters for `channel.mergeSpot`: `channel` must name an alpha channel (index or name)",
       "Back,y,Green copy,c,y copy,Spot Color 1*", "2:1 010001"},
      {"channel.mergeSpot", R"({"channel":"Spot Color 1"})", "null", "Back,y,Green copy,c,y copy", "0:0 "},
  };
  AlphaSession a;
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(st.id) + " " + st.params);
    const std::size_t undo_before = a.s.docs[0].history.entries().size();
    // Holding the shared pointer keeps the old document alive, so its address cannot be reused.
    // Equal pointers afterwards then prove that a refused step did not even swap in an identical
    // copy.
    const auto before = a.s.docs[0].doc;
    const std::string got = a.run(st.id, st.params);
    if (st.result != nullptr) {
      EXPECT_EQ(got, st.result);
    }
    EXPECT_EQ(a.names(), st.names);
    EXPECT_EQ(a.view(), st.view);
    // The row of a refused step repeats the names and view of the row before it, so the
    // comparisons above already show these unchanged. Here the undo list and the document itself
    // are checked as well.
    if (got.starts_with("error")) {
      EXPECT_EQ(a.s.docs[0].history.entries().size(), undo_before);
      EXPECT_EQ(a.s.docs[0].doc, before);
    }
  }
  // The channel values the steps left: "Alpha 2" white at 0.4, the green copy white,
  // the spot ink green at solidity 1, the merge flattening into one "Background".
  const Document& d = a.doc();
  EXPECT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_EQ(d.channels[0].indicates, ColorIndicates::SelectedAreas);
  EXPECT_FALSE(d.channels[0].spot.has_value());
  // Channel 0 was made with opacity 40, then turned into a spot channel, then back and renamed
  // "Back". The 0.4 has to survive both changes of kind, while the spot data has to be gone after
  // the second.
  EXPECT_FLOAT_EQ(d.channels[0].opacity, 0.4f);
  for (int b : bytes_of(&d.channels[2].surface, d)) ASSERT_EQ(b, 255);
  // New Spot Channel without a selection is empty, so the merge keeps the white.
  const auto px = bytes_of(&d.layers[0].content.get<LayerContent::Raster>(), d);
  for (int b : px) ASSERT_EQ(b, 255);
}

// Merge Spot Channel by its formula: solidity 1 at full coverage gives the ink, solidity
// 0 multiplies it in, half coverage mixes half way.
TEST(ChannelAlphaCmds, MergeSpotByItsFormula) {
  AlphaSession a(4, 1);
  // Composite (0.2, 0.6, 1.0) on every pixel; coverage 1, 1, 0.5, 0 along the row.
  {
    // Documents are shared as const, so the test edits a copy and publishes it by assigning the
    // pointer. This goes around the commands and adds no history entry, so the undo calls below
    // count command steps only.
    Document d = a.doc();
    Surface& px = d.layers[0].content.get<LayerContent::Raster>();
    std::vector<float> v;
    // Four interleaved floats per pixel, the last being alpha. 51 / 255 and 153 / 255 are exact
    // byte values, so storing them in 8 bits adds no error before the merge.
    for (int i = 0; i < 4; ++i) v.insert(v.end(), {51 / 255.0f, 153 / 255.0f, 1.0f, 1.0f});
    px.write_region(canvas(d), v);
    a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  for (int solidity : {100, 0}) {
    SCOPED_TRACE(solidity);
    // Channel index 0 is expected in both rounds, which holds only because the end of the loop
    // undoes back to a document without channels.
    ASSERT_EQ(a.run("channel.newSpot", (R"({"color":"#ff8000","solidity":)" + std::to_string(solidity) + "}").c_str()),
              R"({"channel":0})");
    Document d = a.doc();
    // The coverage is rebuilt in the format the command gave the channel, so only the values
    // differ from what New Spot Channel made.
    d.channels[0].surface = surface_of(d.channels[0].surface.format, d, {255, 255, 128, 0});
    a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
    const auto before = a.s.docs[0].doc;
    // No channel is named, so the merge has to find the one spot channel by itself.
    ASSERT_EQ(a.run("channel.mergeSpot", "{}"), "null");
    const Document& m = a.doc();
    const std::vector<float> got = m.layers[0].content.get<LayerContent::Raster>().read_region(canvas(m));
    const float ink[3] = {1.0f, 128 / 255.0f, 0.0f}, c[3] = {51 / 255.0f, 153 / 255.0f, 1.0f};
    const float t[4] = {1.0f, 1.0f, 128 / 255.0f, 0.0f};
    const float sol = solidity / 100.0f;
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 3; ++k) {
        // Example for green, with ink 128 / 255 = 0.502 over 0.6. At solidity 0 the print is 0.502
        // * 0.6 = 0.301, which full coverage stores as is. At solidity 1 the print is 0.502, and
        // half coverage gives 0.6 + 0.502 * (0.502 - 0.6) = 0.551.
        const float printed = sol * ink[k] + (1 - sol) * ink[k] * c[k];
        // The tolerance is half a byte step, the most that rounding to 8 bits can add: 0.301 is
        // 76.8 in bytes and is stored as 77. The pixel without coverage has t = 0 and must keep
        // its composite color.
        EXPECT_NEAR(got[i * 4 + k], c[k] + t[i] * (printed - c[k]), 0.5 / 255.0) << i << " " << k;
      }
    EXPECT_TRUE(m.channels.empty());
    ASSERT_TRUE(a.s.undo());
    EXPECT_EQ(a.doc().channels.size(), 1u);
    EXPECT_EQ(a.doc().layers.size(), before->layers.size());
    // The first undo brings the spot channel back, and this one removes it and leaves the unmerged
    // pixels. Without it the next solidity would start with a channel already present.
    ASSERT_TRUE(a.s.undo());  // the New Spot Channel step
  }
}

// Save Selection into an existing channel and Load Selection with every combine mode,
// against the byte arithmetic of the coverage; the undo labels.
TEST(ChannelSelectionCmds, EveryCombineModeAgainstByteArithmetic) {
  std::mt19937 rng(82);
  AlphaSession a(300, 270);
  const std::size_t n = std::size_t{300} * 270;
  const PixelFormat gray8{ColorMode::Grayscale, SampleType::U8, false};
  const std::vector<int> chan = random_bytes(n, rng), sel = random_bytes(n, rng);
  // Puts the same channel and selection back before every command, so that results of one mode do
  // not feed the next. It writes the document directly and leaves the history alone.
  auto install = [&] {
    Document d = a.doc();
    d.channels.clear();
    AlphaChannel c;
    c.name = "Alpha 1";
    c.surface = surface_of(gray8, d, chan);
    d.channels.push_back(c);
    d.selection = surface_of(selection::kSelectionFormat, d, sel);
    a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  };
  struct Mode {
    const char* op;
    // a is the value being changed and s the one combined into it. Saving changes the channel and
    // loading changes the selection, so the arguments swap between the two checks. Only subtract
    // and replace notice: with channel 200 and selection 50, subtract saves 150 but loads max(50 -
    // 200, 0) = 0.
    int (*rule)(int a, int s);
  };
  const Mode modes[] = {
      {"replace", [](int, int s) { return s; }},
      {"add", [](int x, int s) { return std::max(x, s); }},
      {"subtract", [](int x, int s) { return std::max(x - s, 0); }},
      {"intersect", [](int x, int s) { return std::min(x, s); }},
  };
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.op);
    install();
    // Saving into an existing channel also renames it when a name is given, with the blanks
    // trimmed from both ends.
    EXPECT_EQ(a.run("select.saveSelection", (R"({"channel":0,"name":"  Edges  ","operation":")" + std::string(m.op) + "\"}").c_str()),
              R"({"channel":0,"document":0,"name":"Edges"})");
    const auto saved = bytes_of(&a.doc().channels[0].surface, a.doc());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(saved[i], m.rule(chan[i], sel[i])) << i;
    EXPECT_EQ(a.s.docs[0].history.entries().back(), "Save Selection");
    // Load: the channel combined into the selection by the same rule.
    install();
    const std::string load = R"({"channel":"Alpha 1","operation":")" + std::string(m.op) + "\"}";
    EXPECT_EQ(a.run("select.loadSelection", load.c_str()), R"({"selected":true})");
    // The selection is optional; passing a null pointer when it is absent avoids dereferencing an
    // empty optional.
    const auto loaded = bytes_of(a.doc().selection ? &*a.doc().selection : nullptr, a.doc());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(loaded[i], m.rule(sel[i], chan[i])) << i;
    EXPECT_EQ(a.s.docs[0].history.entries().back(), "Load Selection");
  }
  // "new" appends even when "channel" names one; invert loads the complement.
  install();
  EXPECT_EQ(a.run("select.saveSelection", R"({"channel":0,"operation":"new"})"),
            R"({"channel":1,"document":0,"name":"Alpha 2"})");
  // Channel 0 was named in the parameters but must keep its values; the selection has to arrive
  // unchanged in the appended channel.
  EXPECT_EQ(bytes_of(&a.doc().channels[0].surface, a.doc()), chan);
  EXPECT_EQ(bytes_of(&a.doc().channels[1].surface, a.doc()), sel);
  EXPECT_EQ(a.run("select.loadSelection", R"({"channel":0,"invert":true})"), R"({"selected":true})");
  const auto inv = bytes_of(&*a.doc().selection, a.doc());
  for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(inv[i], 255 - chan[i]) << i;
  EXPECT_EQ(a.run("select.loadSelection", R"({"channel":"transparency"})"), R"({"selected":true})");
  EXPECT_EQ(a.s.docs[0].history.entries().back(), "Load Transparency");
  // Refusals change nothing.
  const auto before = a.s.docs[0].doc;
  const std::size_t undo = a.s.docs[0].history.entries().size();
  // Operation names are matched exactly: "Add" is refused for its capital. An empty string is
  // refused too, although leaving the key out is accepted and saves into a new channel, as the
  // next test shows.
  const std::pair<const char*, const char*> refused[] = {
      {"select.saveSelection", R"({"operation":"Add"})"},
      {"select.saveSelection", R"({"operation":""})"},
      {"select.saveSelection", R"({"channel":5,"operation":"add"})"},
      {"select.saveSelection", R"({"document":4})"},
      {"select.loadSelection", R"({"operation":"new"})"},
      {"select.loadSelection", R"({"channel":"Alpha 9"})"},
      {"select.loadSelection", R"({"channel":"mask"})"},
      {"select.loadSelection", R"({"channel":0,"operation":"union"})"},
  };
  // Runs parallel to the refused list, so both must keep the same order and length. An empty
  // message means that only the refusal is checked, not its wording.
  const char* messages[] = {
      "invalid parameters for `select.saveSelection`: unknown operation `Add`",
      "invalid parameters for `select.saveSelection`: unknown operation ``",
      R"(invalid parameters for `select.saveSelection`: `channel` must be "new" or an existing alpha channel)",
      "no open document 4",
      "invalid parameters for `select.loadSelection`: missing `channel`",
      "invalid parameters for `select.loadSelection`: unknown `channel`",
      "",
      "invalid parameters for `select.loadSelection`: unknown operation `union`",
  };
  for (std::size_t i = 0; i < std::size(refused); ++i) {
    SCOPED_TRACE(refused[i].second);
    auto r = a.s.execute(refused[i].first, *json::parse(refused[i].second));
    ASSERT_FALSE(r.has_value());
    if (*messages[i] != 0) {
      EXPECT_EQ(r.error().message(), messages[i]);
    }
    EXPECT_EQ(a.s.docs[0].doc, before);
    EXPECT_EQ(a.s.docs[0].history.entries().size(), undo);
  }
}

// Save Selection into another document: the channel lands there and the active document
// stays active, after success and after a failure of the destination's edit alike.
TEST(ChannelSelectionCmds, TheActiveDocumentComesBackOnEveryPath) {
  AlphaSession a(20, 10);
  a.s.add_document(Document::with_background("b", 20, 10, ColorMode::Rgb, SampleType::U16, Color{}));
  a.s.add_document(Document::with_background("c", 21, 10, ColorMode::Rgb, SampleType::U8, Color{}));
  // The commands below run from document 0 and name another document as destination. b matches a
  // in size but has 16 bits; c is one pixel wider.
  ASSERT_TRUE(a.s.set_active(0));
  ASSERT_EQ(a.run("select.editInQuickMaskMode", R"({"on":true})"), R"({"quickMask":true})");
  ASSERT_EQ(a.run("select.editInQuickMaskMode", R"({"on":false})"), R"({"quickMask":false})");
  {
    Document d = a.doc();
    d.selection = surface_of(selection::kSelectionFormat, d, std::vector<int>(200, 128));
    a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  EXPECT_EQ(a.run("select.saveSelection", R"({"document":1})"), R"({"channel":0,"document":1,"name":"Alpha 1"})");
  EXPECT_EQ(*a.s.active, 0u);
  // The channel takes the depth of the destination, 16 bits, although the source document has 8.
  EXPECT_EQ(a.doc(1).channels.at(0).surface.format.sample, SampleType::U16);
  EXPECT_EQ(a.run("channel.duplicate", R"({"channel":"red","document":1})"), R"({"channel":1,"document":1})");
  EXPECT_EQ(*a.s.active, 0u);
  EXPECT_EQ(a.run("select.saveSelection", R"({"document":2})"),
            "error: invalid parameters for `select.saveSelection`: the destination document must have the same size");
  // A job holds document 1: its edit is refused after the switch, and document 0 is
  // active again.
  g_channel_gate = std::make_shared<std::latch>(1);
  ASSERT_TRUE(a.s.set_active(1));
  auto job = a.s.dispatch("test.channels.hold", json::Value(), true);
  ASSERT_TRUE(job && job->pending);
  ASSERT_TRUE(a.s.set_active(0));
  const auto before1 = a.s.docs[1].doc;
  // The first parameters append a channel and the second combine into channel 0, so both ways of
  // editing the destination are refused while the job holds it.
  for (const char* p : {R"({"document":1})", R"({"document":1,"channel":0,"operation":"add"})"}) {
    auto r = a.s.dispatch("select.saveSelection", *json::parse(p), true);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(*a.s.active, 0u);
  }
  auto r = a.s.dispatch("channel.duplicate", *json::parse(R"({"channel":"red","document":1})"), true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(*a.s.active, 0u);
  EXPECT_EQ(a.s.docs[1].doc, before1);
  // The latch must open before the waiting starts, because the job's work waits on it and wait_job
  // would otherwise block. The global gate is cleared last, so a later hold without its own gate
  // is refused.
  g_channel_gate->count_down();
  for (const JobInfo& j : a.s.job_list()) a.s.wait_job(j.id);
  g_channel_gate.reset();
}

// Quick Mask: entering and leaving without edits keeps the coverage bit for bit, at every
// depth; the empty cases; the threshold of an unselected mask.
TEST(ChannelSelectionCmds, QuickMaskRoundTripKeepsTheCoverage) {
  std::mt19937 rng(1182);
  for (SampleType depth : {SampleType::U8, SampleType::U16, SampleType::F32}) {
    SCOPED_TRACE(to_string(depth));
    AlphaSession a(260, 257, ColorMode::Rgb, depth);
    const std::vector<int> sel = random_bytes(std::size_t{260} * 257, rng);
    Document d = a.doc();
    d.selection = surface_of(selection::kSelectionFormat, d, sel);
    a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
    // A copy, because entering Quick Mask takes the selection out of the document.
    const Surface original = *a.doc().selection;
    // With an alpha channel as target, the check for the composite below shows that entering Quick
    // Mask really moves the target.
    a.run("channel.new", "{}");  // target an alpha channel first
    ASSERT_EQ(a.run("select.editInQuickMaskMode", "{}"), R"({"quickMask":true})");
    EXPECT_EQ(a.s.docs[0].channel_view.target, ChannelView::Target::Composite);
    EXPECT_FALSE(a.doc().selection.has_value());
    EXPECT_EQ(a.doc().quick_mask->surface.format.sample, depth);
    // Empty or null parameters toggle the mode, while "on" sets it. Asking for on when it is
    // already on must do nothing, and the last two history labels prove it: they are the enter and
    // the exit, with no entry between them.
    ASSERT_EQ(a.run("select.editInQuickMaskMode", R"({"on":true})"), R"({"quickMask":true})");
    ASSERT_EQ(a.run("select.editInQuickMaskMode", "null"), R"({"quickMask":false})");
    ASSERT_TRUE(a.doc().selection.has_value());
    EXPECT_EQ(bytes_of(&*a.doc().selection, a.doc()), sel);
    std::vector<float> x(std::size_t{260} * 257), y(x.size());
    x = original.read_region(canvas(a.doc()));
    y = a.doc().selection->read_region(canvas(a.doc()));
    // The byte comparison above would miss a drift smaller than half a byte step; comparing the
    // floats demands exact equality at 16 bits and float as well.
    EXPECT_EQ(x, y);
    const auto labels = a.s.docs[0].history.entries();
    EXPECT_EQ(labels[labels.size() - 2], "Edit in Quick Mask");
    EXPECT_EQ(labels.back(), "Exit Quick Mask");
  }
  // Without a selection: masked areas fill 1.0 and leave no selection; one painted pixel
  // gives everything but it; selected areas store nothing and leave nothing.
  struct Empty {
    bool masked;
    SampleType depth;
    float value;  // written over the whole mask before leaving (negative: untouched)
    bool selected;
  };
  // The mask holds coverage here, so 1.0 everywhere masks nothing and leaves no selection. The
  // cases place the cutoff between 254 / 255 = 0.9961, which still gives a selection, and 0.999,
  // which counts as full.
  const Empty cases[] = {{true, SampleType::U8, -1, false},     {false, SampleType::U8, -1, false},
                         {true, SampleType::F32, 0.999f, false}, {true, SampleType::F32, 0.99f, true},
                         {true, SampleType::U8, 254 / 255.0f, true}};
  for (const Empty& c : cases) {
    SCOPED_TRACE(std::to_string(c.masked) + " " + std::to_string(c.value));
    AlphaSession a(30, 20, ColorMode::Rgb, c.depth);
    // Must be set before entering, since it decides how the mask is filled when there is no
    // selection. With masked areas the mask gets tiles; with selected areas it stays without any.
    a.s.quick_mask.indicates_masked = c.masked;
    ASSERT_EQ(a.run("select.editInQuickMaskMode", "{}"), R"({"quickMask":true})");
    // Refers into the current document, so it may be read only before the block below puts a new
    // document in place.
    const Surface& qm = a.doc().quick_mask->surface;
    EXPECT_EQ(qm.tiles.empty(), !c.masked);
    if (c.value >= 0) {
      Document d = a.doc();
      std::vector<float> v(600, c.value);
      d.quick_mask->surface.write_region(canvas(d), v);
      a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
    }
    ASSERT_EQ(a.run("select.editInQuickMaskMode", "{}"), R"({"quickMask":false})");
    EXPECT_EQ(a.doc().selection.has_value(), c.selected);
  }
  AlphaSession a(30, 20);
  a.run("select.editInQuickMaskMode", "{}");
  Document d = a.doc();
  const float zero = 0.0f;
  // The right and bottom edges are exclusive, so this rectangle is the single pixel x = 3, y = 4.
  // In rows of 30 that is index 4 * 30 + 3 = 123, the one zero expected below.
  d.quick_mask->surface.fill_rect(Rect{3, 4, 4, 5}, std::span<const float>(&zero, 1));
  a.s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  a.run("select.editInQuickMaskMode", "{}");
  const auto b = bytes_of(&*a.doc().selection, a.doc());
  for (std::size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], i == 4 * 30 + 3 ? 0 : 255) << i;
}

// Every command with hostile parameters in every mode and depth, a 0 x 0 canvas and no
// document: an error or a result, never a crash; a refusal changes nothing.
TEST(ChannelAlphaCmds, MutationThroughDispatch) {
  std::mt19937 rng(820);
  // Valid names and indices are mixed with wrong types, negatives, fractions and numbers beyond
  // the integer ranges, such as 1e300 and 2 to the 63rd. The valid ones matter: with bad values
  // alone the commands would stop at their parameter checks and rarely reach an edit.
  const std::vector<json::Value> values = {
      json::Value(), json::Value(true), json::Value(false), json::Value(0), json::Value(1), json::Value(-1),
      json::Value(1.5), json::Value(1e300), json::Value(std::uint64_t{1} << 63), json::Value(""),
      json::Value("new"), json::Value("Alpha 1"), json::Value("quickMask"), json::Value("composite"),
      json::Value("red"), json::Value("spot"), json::Value("add"), json::Value("white"), json::Value("selection"),
      json::Value("#00ff00"), json::Value(json::Array{}), json::Value(json::Array{json::Value(0.5), json::Value(2), json::Value(-3)}),
      json::Value(json::Object{}), *json::parse(R"({"alpha":0})"), *json::parse(R"({"color":7})")};
  const char* keys[] = {"channel", "name", "fill", "color", "opacity", "indicates", "document", "invert", "to",
                        "solidity", "fromSelection", "operation", "layer", "on", "target"};
  const ColorMode modes[] = {ColorMode::Rgb, ColorMode::Grayscale, ColorMode::Cmyk, ColorMode::Lab,
                             ColorMode::Multichannel, ColorMode::Indexed, ColorMode::Bitmap, ColorMode::Duotone};
  const SampleType depths[] = {SampleType::U8, SampleType::U16, SampleType::F32};
  // The scale changes the number of rounds per document, 40 at scale 1. At least 4 are run, so a
  // small scale such as 0.05, which would give 2, still does some work.
  const int rounds = std::max(4, static_cast<int>(40 * testing::test_scale()));
  Session none;
  for (std::string_view id : kAlphaIds) EXPECT_FALSE(none.execute(id, json::Value()).has_value());
  for (ColorMode mode : modes)
    for (SampleType depth : depths)
      for (const std::uint32_t side : {0u, 3u}) {
        if (mode == ColorMode::Bitmap && depth != SampleType::U8) continue;
        SCOPED_TRACE(to_string(mode) + " " + to_string(depth) + " " + std::to_string(side));
        AlphaSession a(side, side, mode, depth);
        // A second document of the same size, mode and depth, so that "document":1 is a usable
        // destination and not only a source of refusals.
        a.s.add_document(Document::with_background("o", side, side, mode, depth, Color{}));
        a.s.set_active(0);
        // Starts with one alpha and one spot channel, so that deleting, renaming, moving and
        // merging have something to act on. The results are not checked here.
        a.run("channel.new", R"({"fill":"white"})");
        a.run("channel.newSpot", "{}");
        // The rounds build on each other: a successful command leaves its channels, selection or
        // Quick Mask in place for the next, which reaches states no fixed list of steps covers.
        for (int r = 0; r < rounds; ++r) {
          const std::string_view id = kAlphaIds[rng() % std::size(kAlphaIds)];
          json::Value params;
          // Seven times in eight the parameters are an object; otherwise they are a bare value,
          // such as a number or an array, to test input of the wrong shape.
          if (rng() % 8 != 0) {
            json::Object o;
            // Counting k down to 0 gives one to five assignments. A key drawn twice is
            // overwritten, so the object may end up with fewer entries.
            for (int k = rng() % 5; k >= 0; --k) o[keys[rng() % std::size(keys)]] = values[rng() % values.size()];
            params = json::Value(std::move(o));
          } else {
            params = values[rng() % values.size()];
          }
          SCOPED_TRACE(std::string(id) + " " + json::write_compact(params));
          // Keeps both documents alive across the call, so the pointer comparisons after a refusal
          // can't be fooled by a reused address. The view is copied by value for the same reason:
          // the original may be changed in place.
          const std::vector<std::shared_ptr<const Document>> docs{a.s.docs[0].doc, a.s.docs[1].doc};
          const std::size_t undo = a.s.docs[0].history.entries().size();
          const std::optional<std::size_t> active = a.s.active;
          const ChannelView view = a.s.docs[*active].channel_view;
          auto got = a.s.execute(id, params);
          if (!got) {
            // The active index is compared first, and fatally, because the view check below uses
            // it to pick the document.
            ASSERT_EQ(a.s.active, active);
            ASSERT_EQ(a.s.docs.size(), 2u);
            EXPECT_EQ(a.s.docs[0].doc, docs[0]);
            EXPECT_EQ(a.s.docs[1].doc, docs[1]);
            EXPECT_EQ(a.s.docs[0].history.entries().size(), undo);
            EXPECT_EQ(a.s.docs[*active].channel_view, view);
          }
          while (a.s.docs.size() > 2) ASSERT_TRUE(a.s.close(a.s.docs.size() - 1).has_value());
          // Documents opened by a successful command were closed above, from the last one back.
          // Making 0 active again gives the next round the same starting point of two documents,
          // as its snapshots of docs[0] and docs[1] expect.
          a.s.set_active(0);
        }
      }
}

}  // namespace channel_alpha_cmds_test
}  // namespace brevanto
