// The Clone Stamp and the History Brush: translation clones bit for bit, offsets rounded
// halves away from zero, the next source, the sampled layers, the preview's budgets, the
// history states painted back, and the commit every retouch stroke shares (one undo step
// per stroke, merged under a coalesce key, a failure leaving document and history as
// they were, checked against a model of the history).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/retouch/clone_stamp.hpp"
#include "engine/commands/retouch/history_brush.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace retouch_clone_history_test {

using edit_checks::parsed;
using edit_checks::run;
using layer_builders::kRgba8;
namespace rc = retouch_cmds;

// Other numbers in these tests depend on this size, among them the brush centre (32, 24) and the
// range of the random strokes.
constexpr std::int32_t W = 64, H = 48;

// A varied opaque pattern over a rectangle wider than the canvas.
void paint_pattern(Surface& s, const Rect& r, int salt) {
  // Four floats per pixel, row after row, covering `r` alone.
  std::vector<float> px(static_cast<std::size_t>(r.width() * r.height()) * 4);
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      // The index counts from the corner of `r`, not from the canvas origin, because `r` may start
      // at negative coordinates. For a rectangle starting at (-64, -64), that pixel is index 0.
      float* p = px.data() + (static_cast<std::size_t>((y - r.y0) * r.width() + (x - r.x0))) * 4;
      // In C++ the remainder keeps the sign of the dividend, hence the second step. At (-64, -64)
      // with salt 0 the sum is -640, which gives -128, then 128. Each colour is a whole number of
      // 255ths, so an 8-bit layer stores it without rounding.
      p[0] = static_cast<float>(((x * 7 + y * 3 + salt) % 256 + 256) % 256) / 255.0f;
      p[1] = static_cast<float>(((x * 11 - y * 5 + salt * 3) % 256 + 256) % 256) / 255.0f;
      // Masking with 255 already gives 0 to 255 for a negative number, so no correction is needed
      // here.
      p[2] = static_cast<float>(((x ^ y) + salt) & 255) / 255.0f;
      p[3] = 1.0f;
    }
  s.write_region(r, px);
}

// Gives write access to a layer of a document being built or edited. The overload below only reads
// the session's current document. Both look the layer up by name and expect it to exist.
Surface& pixels(Document& d, std::string_view name) {
  return layer_builders::pixels_of(*d.layer_mut(edit_checks::id_of(d, name)));
}
const Surface& pixels(const Session& s, std::string_view name) {
  return *s.active_state()->doc->layer(edit_checks::id_of(*s.active_state()->doc, name))->surface();
}

// One pattern layer "L", active; a hard brush that covers the whole canvas.
Session& patterned(Session& s) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  // The pattern reaches 64 pixels past each edge, so shifted strokes still read opaque colour.
  // With an offset of 40, canvas column 63 reads column 103, and the pattern ends at 127.
  paint_pattern(layer_builders::pixels_of(d.layers.back()), Rect{-64, -64, W + 64, H + 64}, 0);
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(s.select_layer(id));
  return s;
}

// `extra` is pasted in before the closing brace, so it must be empty or begin with a comma. The
// corners are 40 pixels from (32, 24), well inside a brush of size 400, and full hardness leaves
// no soft edge that would blend old and new colours.
std::string cover(std::string_view extra) {
  return R"({"points":[[32,24]],"size":400,"hardness":100)" + std::string(extra) + "}";
}

TEST(CloneStamp, AnIntegerOffsetReproducesTranslatedBitForBit) {
  for (const auto [dx, dy] : {std::pair{7, -5}, std::pair{-13, 20}, std::pair{0, 0}, std::pair{40, 1}}) {
    SCOPED_TRACE(std::to_string(dx) + "," + std::to_string(dy));
    Session s;
    patterned(s);
    // A copy, not a reference, so the stroke cannot alter what it is compared with.
    const Surface before = pixels(s, "L");
    auto r = run(s, "paint.cloneStamp",
                 parsed(cover(",\"offset\":[" + std::to_string(dx) + "," + std::to_string(dy) + "]")));
    ASSERT_TRUE(r) << r.error();
    // A pixel takes the colour found at its own position plus the offset, so the picture moves the
    // opposite way. With [7,-5], pixel (10, 10) gets what was at (17, 5).
    const Surface want = before.translated(-dx, -dy, before.content_bounds());
    const Rect canvas{0, 0, W, H};
    EXPECT_EQ(pixels(s, "L").read_region(canvas), want.read_region(canvas));
    // The offset is reported in whole numbers: `[7,-5]`, not `[7.0,-5.0]`.
    EXPECT_EQ(json::write_compact(*r->find("offset")), "[" + std::to_string(dx) + "," + std::to_string(dy) + "]");
  }
}

TEST(CloneStamp, HalfOffsetsRoundAwayFromZero) {
  Session s;
  patterned(s);
  const Surface before = pixels(s, "L");
  // Two values are needed to pin the rule down. Rounding halves to even would turn 10.5 into 10,
  // and rounding halves up would turn -3.5 into -3.
  auto r = run(s, "paint.cloneStamp", parsed(cover(R"(,"offset":[10.5,-3.5])")));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r->find("offset")), "[11,-4]");
  const Surface want = before.translated(-11, 4, before.content_bounds());
  EXPECT_EQ(pixels(s, "L").read_region(Rect{0, 0, W, H}), want.read_region(Rect{0, 0, W, H}));
}

TEST(CloneStamp, TheNextSource) {
  struct Case {
    const char* params;
    const char* next;
  };
  // When not aligned, the next source is where this stroke began reading: 100.25 + 20 gives
  // 120.25, with the fraction kept. A given `source` comes back as it was written. An aligned
  // stroke reports null, and leaving out `aligned` gives the same result as true.
  const Case cases[] = {
      {R"({"points":[[100.25,50]],"offset":[20,0],"aligned":false})", "[120.25,50.0]"},
      {R"({"points":[[100.25,50]],"offset":[20,0]})", "null"},
      {R"({"points":[[10,10]],"source":[300,200],"aligned":false})", "[300,200]"},
      {R"({"points":[[10,10]],"source":[300.5,200],"aligned":true})", "null"},
  };
  {
    // An "aligned" of another JSON type is refused.
    Session s;
    patterned(s);
    EXPECT_EQ(run(s, "paint.cloneStamp",
                  parsed(R"({"points":[[100.25,50]],"offset":[20,0],"aligned":"no"})"))
                  .error(),
              "invalid parameters for `paint.cloneStamp`: `aligned`: invalid type: string \"no\", "
              "expected a "
              "boolean");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    patterned(s);
    auto r = run(s, "paint.cloneStamp", parsed(c.params));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r->find("nextSource")), c.next);
  }
  // From the stored source: an aligned stroke pairs it with its first point, and the next
  // aligned stroke keeps that offset.
  Session s;
  patterned(s);
  // The source is put straight into the session's preset state, so the strokes below need neither
  // `source` nor `offset`.
  presets::state_of(s).clone_sources[0].source = presets::clone_source::Point{20, 10};
  // The offset is source minus first point: 20 - 30 and 10 - 30.
  auto first = run(s, "paint.cloneStamp", parsed(R"({"points":[[30,30]],"size":4})"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(json::write_compact(*first->find("offset")), "[-10,-20]");
  // Pairing the source again with (50, 40) would give [-30,-30]. Getting [-10,-20] shows that the
  // first stroke's offset was kept.
  auto second = run(s, "paint.cloneStamp", parsed(R"({"points":[[50,40]],"size":4})"));
  ASSERT_TRUE(second);
  EXPECT_EQ(json::write_compact(*second->find("offset")), "[-10,-20]");
  // Not aligned: each stroke starts at the stored source.
  auto loose = run(s, "paint.cloneStamp", parsed(R"({"points":[[50,40]],"size":4,"aligned":false})"));
  ASSERT_TRUE(loose);
  // The same point as the second stroke, but now measured from the stored source: 20 - 50 and 10 -
  // 40. The offset kept by the aligned strokes plays no part.
  EXPECT_EQ(json::write_compact(*loose->find("offset")), "[-30,-30]");
  EXPECT_EQ(json::write_compact(*loose->find("nextSource")), "[20.0,10.0]");
  // Without any source.
  Session bare;
  // A new session is needed, since `s` now holds both a stored source and a kept offset.
  patterned(bare);
  auto none = run(bare, "paint.cloneStamp", parsed(R"({"points":[[5,5]]})"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(),
            "invalid parameters for `paint.cloneStamp`: missing `source` ([x,y]) or `offset` ([dx,dy]); or set one "
            "with cloneSource.set");
}

TEST(CloneStamp, SampledLayers) {
  const struct {
    const char* choice;
    std::array<float, 4> want;
  } cases[] = {{"current", {0, 0, 0, 0}}, {"currentAndBelow", {1, 0, 0, 1}}, {"all", {0, 0, 1, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    Session s;
    Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Below", Rect{0, 0, W, H}, {1, 0, 0, 1}));
    // The target starts empty between an opaque red layer and an opaque blue one. With offset
    // [0,0] its colour afterwards tells what was sampled: nothing for itself, red with what is
    // below, and blue for all, as the top layer hides the rest.
    d.layers.push_back(Layer::raster("L", kRgba8));
    const LayerId l = d.layers.back().id;
    d.layers.push_back(layer_builders::pixels("Above", Rect{0, 0, W, H}, {0, 0, 1, 1}));
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(l));
    auto r = run(s, "paint.cloneStamp", parsed(cover(std::string(R"(,"offset":[0,0],"sampleLayer":")") + c.choice + "\"")));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(pixels(s, "L").rgba(10, 10), c.want);
  }
}

TEST(CloneStamp, ASourceTooFarOrTooLargeIsRefusedAndChangesNothing) {
  Session s;
  patterned(s);
  const auto before = edit_checks::snapshot(s);
  // 3000000000 does not fit in 32 bits. It is clamped to 2147483647, as the message shows, and the
  // window around it then passes the end of the range.
  auto far = run(s, "paint.cloneStamp", parsed(cover(R"(,"offset":[3000000000,0])")));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error(),
            "invalid parameters for `paint.cloneStamp`: source offset [2147483647, 0] is too far: the sample window "
            "leaves the coordinate range");
  edit_checks::expect_unchanged(s, before);
  // A scale of 0.001 % reads a source box 100000 times the footprint: refused, not read.
  auto huge = run(s, "paint.cloneStamp", parsed(cover(R"(,"offset":[0,0],"scale":[0.001,0.001])")));
  ASSERT_FALSE(huge);
  // Only the start of the message is checked; what follows the bracket is left open.
  EXPECT_TRUE(huge.error().find("stroke too large (") != std::string::npos) << huge.error();
  edit_checks::expect_unchanged(s, before);
}

TEST(CloneStamp, PreviewBudgets) {
  Session s;
  patterned(s);
  presets::clone_source::Mapping m;
  // With the anchor at (0, 0), preview pixel (0, 0) shows source pixel (10, 10), which the one
  // successful case checks.
  m.source = {10, 10};
  m.anchor = {0, 0};
  const std::string pre = "invalid parameters for `clone.preview`: ";
  struct Case {
    Rect r;
    presets::clone_source::Mapping m;
    // An empty string marks the case that must succeed.
    const char* error;
  };
  // Each copy differs from the valid mapping in one value, so its refusal can only come from that
  // value.
  presets::clone_source::Mapping nan = m, far = m;
  nan.m[1] = std::numeric_limits<double>::quiet_NaN();
  far.source = {999999, 0};
  // 1025 x 10 is refused though it has fewer pixels than the accepted 1020 x 16 (10250 against
  // 16320), so more than the area is limited. An empty rectangle gets the same message. The one
  // starting at -1000000 is also far too wide, yet the coordinate error is expected, so that check
  // has to come first.
  const Case cases[] = {{Rect{0, 0, 1025, 10}, m, "preview region exceeds its budget"},
                        {Rect{5, 5, 5, 9}, m, "preview region exceeds its budget"},
                        {Rect{0, 0, 10, 10}, nan, "invalid preview mapping"},
                        {Rect{0, 0, 10, 10}, far, "preview coordinates exceed their budget"},
                        {Rect{-1000000, 0, 10, 10}, m, "preview coordinates exceed their budget"},
                        {Rect{0, 0, 1020, 16}, m, ""}};
  for (const Case& c : cases) {
    auto r = rc::clone_preview(s, c.r, c.m, "current");
    if (*c.error != '\0') {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), pre + c.error);
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->pixels.size(), 1020u * 16u);
      EXPECT_EQ(r->pixels[0], pixels(s, "L").rgba(10, 10));
    }
  }
}

// A document whose history holds three states: "L" filled with colour 0 at the start,
// then 1, then 2; the current document has colour 3.
Session& with_history(Session& s) {
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("L", Rect{0, 0, W, H}, {0, 0, 0, 1}));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
  // Each pass records one step, so the document before pass k becomes state k - 1.
  for (int k = 1; k <= 3; ++k) {
    auto r = s.edit("Fill", [&](Document& doc, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      // The colour is first converted to the layer's own 8-bit samples: red 0.25 becomes 64/255.
      pixels(doc, "L").fill_rect(Rect{0, 0, W, H}, from_rgba(kRgba8, {k / 4.0f, 0, 0, 1}));
      return 0;
    });
    EXPECT_TRUE(r);
  }
  return s;
}

TEST(HistoryBrush, StateIPaintsStateIsPixels) {
  for (int i = 0; i <= 3; ++i) {
    SCOPED_TRACE(i);
    Session s;
    with_history(s);
    // The three undo entries are states 0 to 2. The current document counts as state 3, which is
    // why the loop runs to 3 and the error below gives the range as 0..=3.
    ASSERT_EQ(s.active_state()->history.undo_.size(), 3u);
    auto r = run(s, "paint.historyBrush", parsed(cover(",\"state\":" + std::to_string(i))));
    ASSERT_TRUE(r) << r.error();
    // The expected red repeats the rounding to 8 bits: 63.75 becomes 64 for state 1, 127.5 becomes
    // 128 for state 2 and 191.25 becomes 191 for state 3.
    EXPECT_EQ(pixels(s, "L").rgba(10, 10), (std::array<float, 4>{std::round(i / 4.0f * 255) / 255, 0, 0, 1}));
  }
  // A state that is no unsigned integer names no history state: refused, and nothing
  // changes. Without a state the oldest is painted.
  for (const char* state : {"-1", "1.5", "\"2\""}) {
    SCOPED_TRACE(state);
    Session s;
    with_history(s);
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, "paint.historyBrush", parsed(cover(std::string(",\"state\":") + state)));
    ASSERT_FALSE(r);
    // The message repeats the value as it stood in the JSON, so the string "2" keeps its quotes.
    EXPECT_EQ(r.error(), std::string("invalid parameters for `paint.historyBrush`: no history state ") + state + " (0..=3)");
    edit_checks::expect_unchanged(s, before);
  }
  {
    Session s;
    with_history(s);
    ASSERT_TRUE(run(s, "paint.historyBrush", parsed(cover(""))));
    EXPECT_EQ(pixels(s, "L").rgba(10, 10), (std::array<float, 4>{0, 0, 0, 1}));
  }
  Session s;
  with_history(s);
  const auto before = edit_checks::snapshot(s);
  // 4 is the first number past the current document, which tests the upper bound exactly.
  auto r = run(s, "paint.historyBrush", parsed(cover(",\"state\":4")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `paint.historyBrush`: no history state 4 (0..=3)");
  edit_checks::expect_unchanged(s, before);
}

TEST(HistoryBrush, ALayerMadeLaterDidNotExist) {
  Session s;
  with_history(s);
  LayerId added;
  ASSERT_TRUE(s.edit("New Layer", [&](Document& doc, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
    doc.layers.push_back(layer_builders::pixels("New", Rect{0, 0, W, H}, {0, 1, 0, 1}));
    // The id is carried out of the callback because the stroke's target has to be selected
    // afterwards.
    added = doc.layers.back().id;
    active = added;
    return 0;
  }));
  ASSERT_TRUE(s.select_layer(added));
  const auto before = edit_checks::snapshot(s);
  auto r = run(s, "paint.historyBrush", parsed(cover(",\"state\":1")));
  ASSERT_FALSE(r);
  // State 1 itself is valid, so this is not reported as an invalid parameter: it is the layer that
  // cannot be found there.
  EXPECT_EQ(r.error(), "the target did not exist (as pixels, a mask or a channel) in that history state");
  edit_checks::expect_unchanged(s, before);
}

TEST(HistoryBrush, AnEightBitStateIsConvertedToSixteenBits) {
  Session s;
  with_history(s);
  const PixelFormat k16{ColorMode::Rgb, SampleType::U16, true};
  ASSERT_TRUE(s.edit("Depth", [&](Document& doc, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    Surface& l = pixels(doc, "L");
    l = l.convert(k16);
    // Green differs from the red of state 1, so a stroke that did nothing would fail the
    // comparison below.
    l.fill_rect(Rect{0, 0, W, H}, from_rgba(k16, {0, 1, 0, 1}));
    return 0;
  }));
  const Surface old = *s.active_state()->history.state(1)->layer(edit_checks::id_of(*s.active_state()->doc, "L"))->surface();
  // Confirms that converting the current layer left the stored state in 8 bits; otherwise the
  // stroke would have nothing to convert.
  ASSERT_EQ(old.format, kRgba8);
  ASSERT_TRUE(run(s, "paint.historyBrush", parsed(cover(",\"state\":1"))));
  EXPECT_EQ(pixels(s, "L").format, k16);
  // The painted pixels must equal a direct conversion of the old surface, sample for sample.
  EXPECT_EQ(pixels(s, "L").read_region(Rect{0, 0, W, H}), old.convert(k16).read_region(Rect{0, 0, W, H}));
}

TEST(HistoryBrush, LockedTransparencyKeepsTransparentPixels) {
  Session s;
  Document d = Document::create("D", W, H, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("L", Rect{0, 0, 32, H}, {0, 0, 1, 1}));
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
  ASSERT_TRUE(s.edit("Fill", [&](Document& doc, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    pixels(doc, "L").fill_rect(Rect{0, 0, W, H}, from_rgba(kRgba8, {1, 0, 0, 1}));
    // Clears the right half again after the full red fill, so the pixel checked at x = 40 is
    // transparent when the stroke begins.
    pixels(doc, "L").fill_rect(Rect{32, 0, W, H}, from_rgba(kRgba8, {0, 0, 0, 0}));
    // The lock is part of this edit, so the current document has it while state 0 does not.
    doc.layer_mut(id)->locks.transparency = true;
    return 0;
  }));
  ASSERT_TRUE(run(s, "paint.historyBrush", parsed(cover(",\"state\":0"))));
  EXPECT_EQ(pixels(s, "L").rgba(40, 10), (std::array<float, 4>{0, 0, 0, 0}));
}

// Every stroke is one undo step labelled by its tool, or merges into the previous one
// under a repeated coalesce key; a failing stroke leaves document and history exactly as
// they were; a stroke that changes nothing still records its step. The model is the list
// of documents the history must hold.
TEST(RetouchCommit, StrokesAgainstAModelOfTheHistory) {
  Session s;
  patterned(s);
  std::vector<std::string> labels = s.active_state()->history.entries();
  // Holding the shared pointers keeps each document alive for the comparison at the end. The list
  // starts with the document before any stroke, so it is one longer than the number of steps to
  // undo.
  std::vector<std::shared_ptr<const Document>> states{s.active_state()->doc};
  // A fixed seed, with plain remainders instead of library distributions, gives the same strokes
  // on each run and platform.
  std::mt19937 rng(12345);
  // 40 strokes at scale 1, and never fewer than 8 however small the scale.
  const int steps = std::max(8, static_cast<int>(40 * testing::test_scale()));
  // The key of the last successful stroke, as the model sees it.
  std::optional<std::string> coalesce;
  for (int k = 0; k < steps; ++k) {
    const int pick = static_cast<int>(rng() % 6);
    // x runs from -8 to 71 and y from -6 to 53, so some strokes begin off the 64 x 48 canvas or
    // cross its edge.
    const int x = static_cast<int>(rng() % 80) - 8, y = static_cast<int>(rng() % 60) - 6;
    // The object is left open so that each case below can append its own keys; the brace is added
    // after the switch.
    std::string params = "{\"points\":[[" + std::to_string(x) + "," + std::to_string(y) + "],[" +
                         std::to_string(x + 9) + "," + std::to_string(y + 4) + "]],\"size\":9";
    std::string id = "paint.cloneStamp", label = "Clone Stamp";
    bool fails = false;
    switch (pick) {
      case 0: params += ",\"offset\":[3,-2]"; break;
      case 1: id = "paint.historyBrush", label = "History Brush"; params += ",\"state\":0"; break;
      case 2: params += ",\"offset\":[1,1],\"sampleLayer\":\"below\""; fails = true; break;
      case 3: id = "paint.historyBrush", label = "History Brush"; params += ",\"state\":999"; fails = true; break;
      // Replaces the whole parameter text: the stroke lies 400 pixels off the canvas and touches
      // no pixel, but must still record a step.
      case 4: params = "{\"points\":[[-400,-400]],\"size\":4,\"offset\":[1,1]"; break;  // changes nothing
      default: params += ",\"offset\":[0,5],\"coalesce\":\"drag\""; break;
    }
    params += "}";
    SCOPED_TRACE(params);
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, id, parsed(params));
    if (fails) {
      ASSERT_FALSE(r);
      edit_checks::expect_unchanged(s, before);
      // Leaves `coalesce` as it was: a refused stroke does not end a merge, so drag, refusal, drag
      // is still a single step.
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    // Must be worked out before the next line overwrites the key of the previous stroke.
    const bool merge = pick == 5 && coalesce == "drag";
    // A successful stroke without the key ends the run, so drag, clone, drag makes three steps.
    coalesce = pick == 5 ? std::optional<std::string>("drag") : std::nullopt;
    if (merge) {
      // A merged stroke replaces the newest document and adds no label, so one undo takes back the
      // whole run.
      states.back() = s.active_state()->doc;
    } else {
      labels.push_back(label);
      states.push_back(s.active_state()->doc);
    }
    ASSERT_EQ(s.active_state()->history.entries(), labels);
    // The revision goes up by exactly one for each success, including merged strokes and the one
    // that changes no pixels.
    EXPECT_EQ(s.active_state()->revision, before.revision + 1);
  }
  // Undo walks back through exactly the model's documents.
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    // The newest document is the current one, so the loop starts at the one before it: with three
    // documents it checks index 1, then 0.
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *states[i])) << "state " << i;
  }
  // Nothing may be left to undo, which proves that the history held no step beyond the model's.
  EXPECT_FALSE(s.undo());
}

}  // namespace retouch_clone_history_test
}  // namespace brevanto
