// A write-back of the brush-preset store killed at any moment leaves a store that opens
// with each group's old or new presets and every tile they use, and the next write-back
// goes through.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/tests/preset_store_rounds.hpp"
#include "format/tests/child_tool_util.hpp"

namespace brevanto::preset_store {
namespace {

// Group k's presets as opened, by name and size (the tile is checked through its load).
std::vector<std::pair<std::string, float>> names_sizes(const std::vector<brush::BrushPreset>& list) {
  std::vector<std::pair<std::string, float>> out;
  for (const auto& p : list) out.emplace_back(p.name, p.brush.size);
  return out;
}

std::vector<brush::BrushPreset> opened_group(const Opened& o, int k) {
  std::vector<brush::BrushPreset> out;
  for (const auto& p : o.presets)
    if (p.group == "G" + std::to_string(k)) out.push_back(p);
  return out;
}

// Checks the folder: every group holds round a's or round b's presets, with loadable tiles.
void expect_whole(const std::filesystem::path& root, int a, int b, const std::string& trial) {
  Opened o = open(std::make_unique<DirBackend>(root));
  EXPECT_TRUE(o.warnings.empty()) << trial << ": " << o.warnings.front();
  for (int k = 0; k < rounds::kGroups; ++k) {
    const auto got = opened_group(o, k);
    const auto as_a = names_sizes(rounds::group(k, a)), as_b = names_sizes(rounds::group(k, b));
    const auto seen = names_sizes(got);
    EXPECT_TRUE(seen == as_a || seen == as_b) << trial << ": group " << k;
    if (got.empty()) continue;
    const auto* st = std::get_if<tile::StoredTile>(&got[0].brush.tip.value);
    ASSERT_NE(st, nullptr) << trial;
    auto pixels = o.store.load_tile(*st);
    ASSERT_TRUE(pixels) << trial << ": " << pixels.error();
    const int round = seen == as_b ? b : a;
    EXPECT_EQ(**pixels, rounds::tile_of(k, rounds::changed_in(k, round))) << trial;
  }
}

TEST(PresetStoreKill, KilledWriteBackLeavesOldOrNewGroups) {
  const auto tool = brevanto::testing::tool_beside_tests("brevanto_preset_store_tool");
  if (!tool) BREVANTO_TOOL_MISSING() << "the store tool is not built";
  brevanto::testing::TempDir dir;
  const std::filesystem::path root = dir.path / "Presets";
  auto sync = [&](int round, std::optional<std::chrono::microseconds> delay) {
    return child_tool::run({tool->string(), "sync", root.string(), std::to_string(round)}, delay);
  };
  // A whole write-back's length, over which the kills are spread: the fastest of three
  // rounds, since a round that a busy machine stalls would spread the kills past the end of
  // every later one.
  sync(0, std::nullopt);
  int round = 0;
  std::chrono::microseconds span = std::chrono::microseconds::max();
  for (int timed = 0; timed < 3; ++timed) span = std::min(span, sync(++round, std::nullopt).span);
  expect_whole(root, round, round, "setup");
  std::mt19937_64 rng(1234);
  const std::size_t trials = brevanto::testing::scaled(200, 20);
  std::size_t killed = 0;
  for (std::size_t t = 0; t < trials && !HasFailure(); ++t) {
    std::uniform_int_distribution<std::int64_t> when(0, std::max<std::int64_t>(span.count() * 3 / 2, 1));
    const auto ran = sync(round + 1, std::chrono::microseconds(when(rng)));
    killed += ran.killed;
    const std::string trial = "trial " + std::to_string(t);
    expect_whole(root, round, round + 1, trial);
    // Nothing left blocks the next write-back, which brings the whole new round.
    const auto done = sync(round + 1, std::nullopt);
    EXPECT_FALSE(done.killed);
    expect_whole(root, round + 1, round + 1, trial + " after the next write-back");
    ++round;
  }
  EXPECT_GT(killed, 0u);
}

}  // namespace
}  // namespace brevanto::preset_store
