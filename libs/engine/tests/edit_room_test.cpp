// The memory an edit takes is counted beside what the document, its undo history and the
// caches hold: the sum is compared with the Memory usage preference before the edit starts,
// the caches and then the oldest undo states giving room where they can.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace edit_room_test {

using edit_checks::obj;

constexpr std::uint64_t kMiB = 1048576;
// 1024 x 1024 8-bit RGBA: 4 MiB a full plane, in 16 whole tiles.
constexpr std::int32_t kSide = 1024;
constexpr std::uint64_t kPlane = 4 * kMiB;

std::string over(std::string_view label, std::uint64_t need_mib, std::uint64_t limit_mib) {
  return std::string(label) + " needs about " + std::to_string(need_mib) + " MiB, more than the memory limit of " +
         std::to_string(limit_mib) + " MiB (Preferences \u203a Performance \u203a Memory usage (MB))";
}

// Half-opacity black: every tile of the layer is new (an opaque fill shares one tile).
json::Value half_fill() { return obj({{"contents", json::Value("black")}, {"opacity", 50}}); }

std::uint64_t held(const Session& s) { return s.active_state()->history.pixel_bytes(*s.active_state()->doc); }

// Three blank layers filled one after the other under 11 MiB: each fill makes a 4 MiB
// plane, and the blank plane it replaces stores no tile, so the undo history keeps nothing
// of its size. The first two fit beside what the document holds (0, then 4 MiB); the third
// would bring the two filled layers and its own 4 MiB to 12 MiB and is refused before it
// starts, though its own bytes alone are within the limit. No undo state can give room:
// the states hold no tile the document does not.
TEST(EditRoom, TheThirdFullCanvasEditInARowIsRefusedBeforeItStarts) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, kSide, 11));
  ASSERT_TRUE(edit_checks::run(s, "layer.new.layer", obj({})));
  ASSERT_TRUE(edit_checks::run(s, "layer.new.layer", obj({})));
  ASSERT_EQ(s.active_state()->doc->layers.size(), 3u);
  const auto& layers = s.active_state()->doc->layers;
  const LayerId first = layers[0].id, second = layers[1].id, third = layers[2].id;

  ASSERT_TRUE(s.select_layer(first));
  auto one = edit_checks::run(s, "edit.fill", half_fill());
  ASSERT_TRUE(one) << one.error();
  ASSERT_TRUE(s.select_layer(second));
  auto two = edit_checks::run(s, "edit.fill", half_fill());
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(held(s), 2 * kPlane);

  ASSERT_TRUE(s.select_layer(third));
  EXPECT_EQ(edit_checks::refused(s, "edit.fill", half_fill()), over("Fill", 12, 11));
  EXPECT_EQ(held(s), 2 * kPlane);
  // The same refusal through a filter's run, Add Noise: its estimate is the fill's.
  EXPECT_EQ(edit_checks::refused(s, "filter.noise.addNoise", obj({})), over("Add Noise", 12, 11));
  // A larger preference lets it through.
  s.prefs->performance.memory_usage_mb = 12;
  auto three = edit_checks::run(s, "edit.fill", half_fill());
  EXPECT_TRUE(three) << three.error();
}

// The old tiles an edit's undo state keeps cost what they store. A new white canvas of
// 6000 x 6000 pixels under 256 MiB (both scaled, the limit by the square of the scale):
// its plane is one white block shared by every tile, so the first Add Noise or Gaussian
// Blur needs its new plane alone (137 MiB at full size) and runs. The noise it makes is a
// block a tile, every tile of the canvas's grid stored: a second Add Noise needs them
// beside its new plane, more than the limit, and is refused before it starts; and so it is,
// with the same figure, on a copy of the noise layer, whose tiles the document shares with
// the original and holds once.
TEST(EditRoom, OldTilesCountAtWhatTheyStore) {
  const double scale = testing::test_scale();
  const auto side = static_cast<std::uint32_t>(std::lround(6000 * scale));
  const auto limit = static_cast<std::uint32_t>(std::lround(256 * scale * scale));
  const auto white_canvas = [&](Session& s) {
    s.prefs->performance.memory_usage_mb = limit;
    ASSERT_TRUE(edit_checks::run(s, "file.new", obj({{"width", side}, {"height", side}, {"background", json::Value("white")}})));
  };
  for (const char* first : {"filter.noise.addNoise", "filter.blur.gaussianBlur"}) {
    SCOPED_TRACE(first);
    Session s;
    ASSERT_NO_FATAL_FAILURE(white_canvas(s));
    EXPECT_LE(held(s), kMiB) << "the white plane is one shared block";
    auto ran = edit_checks::run(s, first, obj({}));
    EXPECT_TRUE(ran) << ran.error();
  }
  // The noise plane as stored: a 256 x 256 block of 4 bytes a pixel for every tile of the
  // grid over the canvas; the new plane the edit counts: the canvas's pixels.
  const std::uint64_t grid = (side + 255) / 256;
  const std::uint64_t stored = grid * grid * 256 * 256 * 4;
  const std::uint64_t fresh = std::uint64_t{side} * side * 4;
  const std::uint64_t need_mib = (stored + fresh + kMiB - 1) / kMiB;
  ASSERT_GT(need_mib, limit);
  ASSERT_LE(fresh, std::uint64_t{limit} * kMiB) << "the first run fits";
  Session s;
  ASSERT_NO_FATAL_FAILURE(white_canvas(s));
  auto noise = edit_checks::run(s, "filter.noise.addNoise", obj({{"amount", 20}}));
  ASSERT_TRUE(noise) << noise.error();
  EXPECT_GE(held(s), stored);
  EXPECT_EQ(edit_checks::refused(s, "filter.noise.addNoise", obj({{"amount", 20}})), over("Add Noise", need_mib, limit));
  ASSERT_TRUE(edit_checks::run(s, "layer.duplicate", obj({})));
  EXPECT_EQ(edit_checks::refused(s, "filter.noise.addNoise", obj({{"amount", 20}})), over("Add Noise", need_mib, limit));
}

// A tone edit counts the same way: two layers filled (8 MiB) and a third painted over a
// 512 x 512 corner (1 MiB of tiles); Replace Color there needs 8 MiB of buffers and 2 MiB
// of tiles, 10 MiB alone, but 18 MiB beside what the document holds (its corner counted
// once), over 15.
TEST(EditRoom, AToneEditCountsWhatTheDocumentHolds) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, kSide, 15));
  ASSERT_TRUE(edit_checks::run(s, "layer.new.layer", obj({})));
  ASSERT_TRUE(edit_checks::run(s, "layer.new.layer", obj({})));
  const auto& layers = s.active_state()->doc->layers;
  const LayerId first = layers[0].id, second = layers[1].id, third = layers[2].id;
  ASSERT_TRUE(s.select_layer(first));
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_TRUE(s.select_layer(second));
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_TRUE(s.select_layer(third));
  ASSERT_TRUE(edit_checks::run(s, "select.rect", obj({{"x", 0}, {"y", 0}, {"width", 512}, {"height", 512}})));
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_TRUE(edit_checks::run(s, "select.deselect", obj({})));
  EXPECT_EQ(held(s), 2 * kPlane + kPlane / 4);
  EXPECT_EQ(edit_checks::refused(s, "image.adjustments.replaceColor", obj({})), over("Replace Color", 18, 15));
  s.prefs->performance.memory_usage_mb = 18;
  auto ran = edit_checks::run(s, "image.adjustments.replaceColor", obj({}));
  EXPECT_TRUE(ran) << ran.error();
}

// Fill, Add Noise and Gaussian Blur over one layer under 11 MiB: before the blur the
// document (4 MiB) and the Fill state (4 MiB) with the blur's new plane would pass the
// limit, so the states the history's budget would drop after the blur go before it
// starts, and the blur runs. What is left is what the trim after it would have left.
TEST(EditRoom, TrimmingTheHistoryMakesRoomForAnEdit) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, kSide, 11));
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_TRUE(edit_checks::run(s, "filter.noise.addNoise", obj({{"amount", 20}})));
  ASSERT_EQ(s.active_state()->history.entries(), (std::vector<std::string>{"Open", "Fill", "Add Noise"}));
  EXPECT_EQ(held(s), 2 * kPlane);
  auto blurred = edit_checks::run(s, "filter.blur.gaussianBlur", obj({{"radius", 2}}));
  ASSERT_TRUE(blurred) << blurred.error();
  EXPECT_EQ(s.active_state()->history.entries(), (std::vector<std::string>{"Add Noise", "Gaussian Blur"}));
  EXPECT_EQ(held(s), 2 * kPlane);
  ASSERT_TRUE(s.undo());
  EXPECT_FALSE(s.undo()) << "the Fill state is gone";
}

// The room is made before the edit starts: asked for a plane's new tiles beside the
// document (4 MiB) and its two undo states (Open's holding no tile, the first fill's a
// plane), the estimate drops the oldest states until the rest fits, here both; and it
// drops nothing when even dropping every state would not make the room.
TEST(EditRoom, TheRoomIsMadeBeforeTheEditAndNotWhenItCannotBeMade) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, kSide, 11));
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_EQ(s.active_state()->history.undo_.size(), 2u);
  const Surface* plane = s.active_state()->doc->layers.back().surface();
  ASSERT_NE(plane, nullptr);
  const allocation::Rewritten old{plane, kPlane};

  // 12 MiB with the Fill state, 8 without it: it goes, and Open's state before it.
  EXPECT_TRUE(allocation::room_for_edit(s, "Test", 2 * kPlane, old));
  EXPECT_EQ(s.active_state()->history.entries(), (std::vector<std::string>{"Fill"}));
  EXPECT_EQ(held(s), kPlane);

  // 16 MiB at the least (the document and 12 MiB of new tiles): refused.
  ASSERT_TRUE(edit_checks::run(s, "edit.fill", half_fill()));
  ASSERT_EQ(s.active_state()->history.undo_.size(), 1u);
  const allocation::Rewritten now{s.active_state()->doc->layers.back().surface(), kPlane};
  auto refused = allocation::room_for_edit(s, "Test", 4 * kPlane, now);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), over("Test", 16, 11));
  EXPECT_EQ(s.active_state()->history.undo_.size(), 1u) << "nothing dropped for a room that cannot be made";
  EXPECT_EQ(held(s), 2 * kPlane);

  // An edit of a plane that stores no tile counts its new plane alone: on a blank layer
  // the 4 MiB fit beside the document's (4 MiB) once the undo state (4 MiB) goes.
  ASSERT_TRUE(edit_checks::run(s, "layer.new.layer", obj({})));
  const Surface* blank = s.active_state()->doc->layers.back().surface();
  ASSERT_NE(blank, nullptr);
  EXPECT_TRUE(allocation::room_for_edit(s, "Test", 2 * kPlane, {blank, kPlane}));
  EXPECT_EQ(held(s), kPlane);
  // A selection is no plane the document counts: the one an edit replaces costs its
  // stored tiles (none for an empty selection's plane, a tile here).
  ASSERT_TRUE(edit_checks::run(s, "select.rect", obj({{"x", 0}, {"y", 0}, {"width", 8}, {"height", 8}})));
  const Surface* selection = &*s.active_state()->doc->selection;
  const std::uint64_t tile = selection->tiles.begin()->second.size();
  ASSERT_EQ(selection->tiles.size(), 1u);
  EXPECT_TRUE(allocation::room_for_edit(s, "Test", 14 * kMiB - tile, {selection, 7 * kMiB}));
  auto over_by_a_tile = allocation::room_for_edit(s, "Test", 14 * kMiB - tile + 1, {selection, 7 * kMiB});
  ASSERT_FALSE(over_by_a_tile);
  EXPECT_EQ(over_by_a_tile.error().message(), over("Test", 12, 11));
}

// Without a document the edit's own bytes are compared, as before.
TEST(EditRoom, WithoutADocumentTheEditsOwnBytesAreCompared) {
  Session s;
  s.prefs->performance.memory_usage_mb = 256;
  EXPECT_TRUE(allocation::room_for_edit(s, "Test", 256 * kMiB));
  auto refused = allocation::room_for_edit(s, "Test", 256 * kMiB + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), over("Test", 257, 256));
}

}  // namespace edit_room_test
}  // namespace brevanto
