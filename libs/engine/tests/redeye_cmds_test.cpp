// Red Eye ("paint.redEye") through dispatch: the refusal table (each leaving the session
// alone), the window and damage of a click, one "Red Eye" step that undo takes back, the
// corrected pixels against redeye::apply on the same window, several clicks, pupil sizes
// held to 1..100 after the window limit, the selection's weighting, locked transparency
// and the enable test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "algo/redeye/redeye.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/redeye/redeye_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace redeye_cmds_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

using Px = std::array<float, 4>;
// Float samples avoid 8-bit rounding, so the tests can compare corrected pixels for exact
// equality.
constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::F32, true};
constexpr std::array<float, 4> kSkin{0.8f, 0.7f, 0.6f, 1.0f};  // not red enough to be a candidate
constexpr std::array<float, 4> kPupilRed{0.9f, 0.1f, 0.1f, 1.0f};

// A red disc of radius r at (cx, cy) on the surface.
void pupil(Surface& s, std::int32_t cx, std::int32_t cy, std::int32_t r, const std::array<float, 4>& colour = kPupilRed) {
  // The bounds are inclusive, so a radius of 10 covers 21 pixels across, from cx - 10 to cx + 10.
  for (std::int32_t y = cy - r; y <= cy + r; ++y)
    for (std::int32_t x = cx - r; x <= cx + r; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) s.write_pixel(x, y, colour);
}

// A 400 x 300 32-bit document: one pixel layer "face" of skin tone, active, with red
// pupils at (100, 100) and (300, 120).
LayerId add_face(Session& s, std::uint32_t w = 400, std::uint32_t h = 300) {
  Document d = Document::create("faces", w, h, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster("face", kFormat);
  // This reference points into the layer and must not be used once the layer is moved into the
  // document below.
  Surface& px = l.content.get<Surface>();
  px.fill_rect(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, kSkin);
  pupil(px, 100, 100, 10);
  pupil(px, 300, 120, 7);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  // The target is set directly on the state, without running a command.
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// Returns a reference into the current document. Tests that need the pixels from before a command
// copy the Surface first.
const Surface& face(const Session& s) { return s.active_state()->doc->layers.front().content.get<Surface>(); }

// Changes the fixture before any command ran.
template <class F>
void change_fixture(Session& s, F&& f) {
  // The state holds its document as const, so the change is made on a copy that then replaces it.
  // Layer ids survive the copy, so the active layer stays valid, and no command runs that would
  // add an undo step.
  Document d = *s.active_state()->doc;
  f(d);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

// Refusals about parameters carry this prefix. The "no red-eye pixels" refusal comes without it,
// since there the parameters were valid.
std::string invalid(std::string_view message) {
  return "invalid parameters for `paint.redEye`: " + std::string(message);
}

TEST(RedEyeCmds, RefusalsNameTheirCauseAndLeaveTheSessionAlone) {
  json::Array many;
  // None of the 65 entries is a point, so the expected "at most 64 points" answer also shows that
  // the count is checked before any entry is read.
  for (int i = 0; i < 65; ++i) many.push_back(json::Value("not a point"));
  struct Case {
    json::Value params;
    std::string want;
  };
  // The table also fixes the order of checks. A `points` that is no array is refused even beside a
  // good `x` and `y`, and a bad `x` is refused even beside good `points`. The size limit is tested
  // on the raw `pupilSize`: 250 is refused, although held to 100 it would need a window of only
  // 259 pixels a side.
  const Case cases[] = {
      {parsed(R"({"points": []})"), invalid("`points` is empty")},
      {obj({{"points", json::Value(many)}}), invalid("at most 64 points")},
      {parsed(R"({"points": [[1, 2, 3]]})"), invalid("bad point [1,2,3] (want [x, y])")},
      {parsed(R"({"points": [[100, 100], [5]]})"), invalid("bad point [5] (want [x, y])")},
      {parsed(R"({"points": [[1, "a"]]})"), invalid(R"(bad point [1,"a"] (want [x, y]))")},
      {parsed(R"({"points": [7]})"), invalid("bad point 7 (want [x, y])")},
      {parsed(R"({"points": "100,100"})"), invalid("missing `x`,`y` or `points`")},
      {parsed(R"({"points": "x", "x": 10, "y": 10})"), invalid("missing `x`,`y` or `points`")},
      {parsed(R"({"points": [[100, 100]], "x": true})"), invalid("`x` and `y` must be finite numbers")},
      {parsed(R"({})"), invalid("missing `x`,`y` or `points`")},
      {parsed(R"({"x": 100})"), invalid("`x` and `y` must be finite numbers")},
      {parsed(R"({"x": "100", "y": 100})"), invalid("`x` and `y` must be finite numbers")},
      {parsed(R"({"x": 100, "y": null})"), invalid("`x` and `y` must be finite numbers")},
      {parsed(R"({"x": 100, "y": 100, "pupilSize": "50"})"), invalid(R"(`pupilSize` must be a finite number (got "50"))")},
      {parsed(R"({"x": 100, "y": 100, "darken": null})"), invalid("`darken` must be a finite number (got null)")},
      {parsed(R"({"x": 100, "y": 100, "darken": [1]})"), invalid("`darken` must be a finite number (got [1])")},
      {parsed(R"({"x": 100, "y": 100, "pupilSize": 250})"), invalid("pupil window is larger than 512² px")},
      {parsed(R"({"x": 100, "y": 100, "pupilSize": 206})"), invalid("pupil window is larger than 512² px")},
      {parsed(R"({"x": 100, "y": 100, "pupilSize": -213})"), invalid("pupil window is larger than 512² px")},
      {parsed(R"({"x": 100, "y": 100, "pupilSize": 1e300})"), invalid("pupil window is larger than 512² px")},
      // Wholly off the canvas, on skin alone, and a window that reaches the pupil only
      // beyond its radius.
      {parsed(R"({"x": -500, "y": 100})"), "no red-eye pixels near the click"},
      {parsed(R"({"x": 200, "y": 250})"), "no red-eye pixels near the click"},
      {parsed(R"({"x": 100, "y": 170, "pupilSize": 1})"), "no red-eye pixels near the click"},
  };
  Session s;
  add_face(s);
  // One session serves all the cases, because a refusal must leave it as it was for the next one.
  for (const Case& c : cases) EXPECT_EQ(refused(s, "paint.redEye", c.params), c.want) << json::write_compact(c.params);
  // The sizes at the edges of the window limit pass.
  for (const char* ok : {R"({"x": 100, "y": 100, "pupilSize": 205})", R"({"x": 100, "y": 100, "pupilSize": -212})"}) {
    // Each accepted size gets a fresh document, since a successful click removes the red that the
    // next one would look for.
    Session t;
    add_face(t);
    EXPECT_TRUE(run(t, "paint.redEye", parsed(ok))) << ok;
  }
}

TEST(RedEyeCmds, AClickDarkensThePupilAsOneStepWithItsWindowAsDamage) {
  Session s;
  add_face(s);
  // A copy, because the command replaces the pixels that face() refers to.
  const Surface before = face(s);
  const edit_checks::Snapshot was = edit_checks::snapshot(s);
  const auto ran = run(s, "paint.redEye", parsed(R"({"x": 100, "y": 100})"));
  ASSERT_TRUE(ran) << ran.error();
  const json::Value r = *ran;
  ASSERT_TRUE(r.is_object());
  // The answer gives damage as x, y, width and height, while Rect takes left, top, right and
  // bottom. The default pupil size has half-size 69, so the window runs from 100 - 69 = 31 up to
  // but not including 100 + 69 + 1 = 170, which is 139 pixels a side.
  EXPECT_EQ(json::write_compact(*r.find("damage")), "[31,31,139,139]");
  EXPECT_EQ(s.active_state()->damage, Damage::area(Rect{31, 31, 170, 170})) << "the canvas repaints the window";
  edit_checks::expect_one_step(s, was, "Red Eye");

  // The pixels are redeye::apply's on the same window, and only they changed.
  const Rect window{31, 31, 170, 170};
  std::vector<Px> want(139 * 139);
  before.read_rgba_into(window, want);
  // Corrects the buffer in place and returns how many pixels it changed. The click is given in
  // document coordinates, with 31, 31 as the window's origin. The two 50s match the command's
  // defaults, as the click above names neither a pupil size nor a darken value.
  const std::uint32_t n = redeye::apply(want, 139, 139, 100, 100, 31, 31, 50, 50);
  // Without this, a correction that found nothing on both sides would pass the comparison below.
  ASSERT_GT(n, 0u);
  EXPECT_EQ(*r.find("pixels"), json::Value(static_cast<unsigned long long>(n)));
  std::vector<Px> got(139 * 139);
  face(s).read_rgba_into(window, got);
  EXPECT_EQ(got, want);
  EXPECT_EQ(face(s).read_region(Rect{300, 120, 301, 121}), before.read_region(Rect{300, 120, 301, 121}))
      << "the other pupil lies outside the window";
  // Index 69 * 139 + 69 is the window's middle, which is the click at (100, 100). The red there
  // goes from 0.9 to 0.6975 - 0.31 = 0.3875.
  EXPECT_NEAR(got[69 * 139 + 69][0], 0.9f * 0.775f + 0.5f * 0.775f * (0.1f - 0.9f), 1e-5f)
      << "the middle of the pupil, darken 50";
}

TEST(RedEyeCmds, FractionalClicksFloorAndWindowsClipToTheCanvas) {
  Session s;
  add_face(s);
  // Adds a red disc near the corner, because the fixture's own pupils lie outside the window of
  // this click.
  change_fixture(s, [](Document& d) { pupil(d.layers.front().content.get<Surface>(), 12, 4, 6); });
  // Flooring takes -0.2 to -1. Truncation would give 0, and the clipped window would be 70 pixels
  // high instead of 69.
  const json::Value r = edited(s, "paint.redEye", parsed(R"({"x": 10.7, "y": -0.2})"), "Red Eye");
  ASSERT_TRUE(r.is_object());
  // The click (10, -1): the window [-59, -70, 80, 69) clipped to the canvas.
  EXPECT_EQ(json::write_compact(*r.find("damage")), "[0,0,80,69]");
}

TEST(RedEyeCmds, SeveralClicksCorrectEachPupilAndSumTheirCounts) {
  Session one, two, both;
  add_face(one);
  add_face(two);
  add_face(both);
  const auto a = run(one, "paint.redEye", parsed(R"({"x": 100, "y": 100})"));
  const auto b = run(two, "paint.redEye", parsed(R"({"x": 300, "y": 120})"));
  ASSERT_TRUE(a && b);
  // With `points` given, the lone `x` is only checked to be a number and does not become a click,
  // and no `y` is asked for. The second point floors to (300, 120), the same click as in session
  // two.
  const json::Value r = edited(both, "paint.redEye", parsed(R"({"points": [[100, 100], [300.5, 120.9]], "x": 1})"), "Red Eye");
  ASSERT_TRUE(r.is_object());
  const auto count = [](const json::Value& v) { return *v.find("pixels")->if_number()->as_u64(); };
  EXPECT_EQ(count(r), count(*a) + count(*b));
  // The damage is the rectangle around both windows. The second runs from (231, 51) to (370, 190),
  // so together they span 31 to 370 across and 31 to 190 down, or 339 by 159.
  EXPECT_EQ(json::write_compact(*r.find("damage")), "[31,31,339,159]");
  // The windows end at x 170 and start at x 231, so they do not overlap, and a cut at x 200 lets
  // each half be compared with its single click.
  EXPECT_EQ(face(both).read_region(Rect{0, 0, 200, 300}), face(one).read_region(Rect{0, 0, 200, 300}));
  EXPECT_EQ(face(both).read_region(Rect{200, 0, 400, 300}), face(two).read_region(Rect{200, 0, 400, 300}));
}

TEST(RedEyeCmds, PupilSizesAreHeldToOneToAHundredAfterTheLimit) {
  Session big, hundred;
  add_face(big);
  add_face(hundred);
  // 150 is inside the window limit but above 100, so it is held to 100 instead of refused; darken
  // 400 is held to 100 as well. Both runs must then give the same answer and the same pixels.
  const auto a = run(big, "paint.redEye", parsed(R"({"x": 100, "y": 100, "pupilSize": 150, "darken": 400})"));
  const auto b = run(hundred, "paint.redEye", parsed(R"({"x": 100, "y": 100, "pupilSize": 100, "darken": 100})"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  // Half-size 129: the window [-29, -29, 230, 230) clipped.
  EXPECT_EQ(json::write_compact(*a->find("damage")), "[0,0,230,230]");
  EXPECT_EQ(face(big).read_region(Rect{0, 0, 400, 300}), face(hundred).read_region(Rect{0, 0, 400, 300}));
  // The window side is twice the half-size plus one: 27, 139 and 259 pixels for these three sizes.
  EXPECT_EQ(redeye_cmds::half_size(1), 13);
  EXPECT_EQ(redeye_cmds::half_size(50), 69);
  EXPECT_EQ(redeye_cmds::half_size(100), 129);
}

TEST(RedEyeCmds, TheSelectionWeighsTheCorrection) {
  // Selected: the left half of the pupil fully, x 100 at half coverage, nothing right of it.
  Session plain, masked, outside;
  add_face(plain);
  add_face(masked);
  add_face(outside);
  // Selects everything left of x1 at full strength. For x1 = 100 it also adds one column at
  // 128/255, which runs through the middle of the pupil.
  const auto select = [](Session& s, std::int32_t x1) {
    change_fixture(s, [&](Document& d) {
      d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      d.selection->fill_rect(Rect{0, 0, x1, 300}, std::array<float, 1>{1.0f});
      if (x1 == 100) d.selection->fill_rect(Rect{100, 0, 101, 300}, std::array<float, 1>{128.0f / 255.0f});
    });
  };
  select(masked, 100);
  select(outside, 20);
  ASSERT_TRUE(run(plain, "paint.redEye", parsed(R"({"x": 100, "y": 100})")));
  // The selection ends at x 20 and the click's window starts at x 31, so no pixel in the window is
  // selected. The click is then refused just as if there were no red.
  EXPECT_EQ(refused(outside, "paint.redEye", parsed(R"({"x": 100, "y": 100})")), "no red-eye pixels near the click");
  // Copied before the run, as the reference point for unselected and half-selected pixels.
  const Surface original = face(masked);
  ASSERT_TRUE(run(masked, "paint.redEye", parsed(R"({"x": 100, "y": 100})")));
  const auto at = [](const Surface& s, std::int32_t x, std::int32_t y) {
    std::vector<Px> p(1);
    s.read_rgba_into(Rect{x, y, x + 1, y + 1}, p);
    return p[0];
  };
  EXPECT_EQ(at(face(masked), 95, 100), at(face(plain), 95, 100));
  EXPECT_EQ(at(face(masked), 105, 100), at(original, 105, 100));
  const Px half = at(face(masked), 100, 100), full = at(face(plain), 100, 100), was = at(original, 100, 100);
  // A partly selected pixel moves from its old value towards the full correction by its coverage,
  // here 128/255 or about 0.502 of the way.
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(half[c], was[c] + (128.0f / 255.0f) * (full[c] - was[c]), 1e-6f);
}

TEST(RedEyeCmds, LockedTransparencyKeepsTransparentPixels) {
  // Runs the same click with the lock off and on, so a difference in the transparent row can come
  // only from the lock.
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    Session s;
    add_face(s);
    change_fixture(s, [&](Document& d) {
      Layer& l = d.layers.front();
      l.locks.transparency = locked;
      // A see-through row of red inside the pupil.
      for (std::int32_t x = 96; x <= 104; ++x)
        l.content.get<Surface>().write_pixel(x, 100, std::array<float, 4>{0.9f, 0.1f, 0.1f, 0.0f});
    });
    const std::vector<float> row = face(s).read_region(Rect{96, 100, 105, 101});
    // The click lands on opaque red two rows above the transparent row, which still lies inside
    // the window.
    ASSERT_TRUE(run(s, "paint.redEye", parsed(R"({"x": 100, "y": 98, "darken": 100})")));
    const std::vector<float> after = face(s).read_region(Rect{96, 100, 105, 101});
    // Unlocked, the hidden colour of fully transparent pixels is corrected too; locked, the row
    // must stay exactly as it was.
    if (locked)
      EXPECT_EQ(after, row);
    else
      EXPECT_NE(after, row);
    // The opaque pixel at (100, 97) must change in both runs; otherwise the locked case would also
    // pass if the command did nothing.
    EXPECT_NE(face(s).read_region(Rect{100, 97, 101, 98}), std::vector<float>({0.9f, 0.1f, 0.1f, 1.0f}))
        << "the opaque pupil is corrected";
  }
}

TEST(RedEyeCmds, TheEnableTestFollowsLocksAndTargets) {
  Session s;
  EXPECT_EQ(redeye_cmds::enabled(s), std::optional<std::string>("no document open"));
  const LayerId id = add_face(s);
  EXPECT_EQ(redeye_cmds::enabled(s), std::nullopt);
  Document d = *s.active_state()->doc;
  d.layer_mut(id)->locks.pixels = true;
  // The session gets its own copy of `d`, so `d` can be changed again below for the second lock.
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(redeye_cmds::enabled(s), std::optional<std::string>("the layer \"face\" is locked"));
  // The lock also stops the command when it is run through dispatch, not just in a direct call of
  // the enable test.
  const auto refusal = run(s, "paint.redEye", parsed(R"({"x": 100, "y": 100})"));
  ASSERT_FALSE(refusal);
  EXPECT_NE(refusal.error().find("locked"), std::string::npos) << refusal.error();
  // Clears the pixel lock first, so that the next refusal can come only from the lock on
  // everything.
  d.layer_mut(id)->locks.pixels = false;
  d.layer_mut(id)->locks.all = true;
  s.active_state()->doc = std::make_shared<const Document>(d);
  EXPECT_EQ(redeye_cmds::enabled(s), std::optional<std::string>("the layer \"face\" is locked"));
  // The layer still stands in `selected`, but without an active layer the command has no target.
  // Only the presence of a refusal is checked, not its text.
  s.active_state()->active_layer.reset();
  EXPECT_TRUE(redeye_cmds::enabled(s).has_value());
}

TEST(RedEyeCmds, TheRowStandsInNoMenuAndFollowsTheChannelTarget) {
  const CommandSpec* spec = find("paint.redEye");
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->label, "Red Eye");
  EXPECT_TRUE(spec->menu.empty());
  EXPECT_FALSE(spec->shortcut.has_value());
  EXPECT_TRUE(spec->recordable);
  EXPECT_TRUE(spec->has(kFollowsChannelTarget));
  // Directly after the retouch rows.
  const auto at = registry().position("paint.redEye");
  // The position is an index into `specs`, so one less is the row just before it. Registering a
  // command between the two makes the check below fail.
  ASSERT_TRUE(at);
  EXPECT_EQ(registry().specs[*at - 1].id, "paint.historyBrush");
}

}  // namespace redeye_cmds_test
}  // namespace brevanto
