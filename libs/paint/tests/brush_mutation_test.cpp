// Deterministic mutation test of the brush text reader: mutated texts (deep nesting, huge
// numbers, invalid UTF-8, cut Base64, sizes that do not match their data) give a brush
// or an error, never a crash or a sanitizer report; a brush accepted writes a text that
// reads back as the same brush.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "base/record.hpp"
#include "base/testing/json_mutator.hpp"
#include "base/testing/scale.hpp"
#include "brush_random.hpp"
#include "paint/brush/preset.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::brush {
namespace {

constexpr std::array<std::string_view, 30> kBrushSnippets{
    "null", "true", "[]", "{}", "1e39", "-1e39", "1e-50", "-1", "18446744073709551616",
    "18446744073709551615", "4294967296", "2.0", "\"round\"", "\"sampled\"",
    "{\"sampled\":{\"width\":2,\"height\":1,\"data\":\"AQD//w==\"}}",
    "{\"width\":65535,\"height\":65535,\"data\":\"AQD/\"}", "\"AQD//w\"", "\"A===\"",
    "\"data\":[0,0.5,2]", "{\"procedural\":[\"dots\",64]}", "{\"procedural\":{\"style\":\"noise\"}}",
    "\"pressure_size\":false,", "\"pressureSize\":true,", "\"size\":1,\"size\":2,",
    "\xff\xfe", "\"\xc3\x28\"", "\"\\ud800\"",
    "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
    "{\"stored\":[\"k\",1,1,{\"width\":1,\"height\":1,\"data\":[1]}]}", "\"mode\":{\"Multiply\":null},"};

void check_brush_text(const std::string& text, std::size_t& accepted) {
  auto r = read_text(text);
  if (!r) {
    EXPECT_FALSE(r.error().message().empty());
    return;
  }
  ++accepted;
  // Whatever was accepted is finite and so storable, and reads back unchanged.
  auto stored = store_text(*r);
  ASSERT_TRUE(stored.has_value()) << stored.error().message() << "\n" << text;
  auto again = read_text(*stored);
  ASSERT_TRUE(again.has_value()) << *stored;
  EXPECT_EQ(*again, *r) << *stored;
}

TEST(BrushMutation, MutatedTextsGiveABrushOrAnError) {
  brush_testing::RandomBrush rnd(0x6d75);
  std::vector<std::string> seeds = {"{}", "[]", "[35]", R"({"size":35,"name":"x"})"};
  for (int i = 0; i < 6; ++i) seeds.push_back(to_text(rnd.settings()));
  testing::JsonMutator m(0x83b205, kBrushSnippets);
  const std::size_t rounds = testing::scaled(4000, 200);
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string text = seeds[i % seeds.size()];
    const std::size_t edits = 1 + m.below(4);
    for (std::size_t k = 0; k < edits; ++k) m.mutate(text);
    check_brush_text(text, accepted);
    // The same text as a preset list, and inside one.
    fuzz_read(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const std::string list = R"([{"name":"p","brush":)" + text + "}]";
    if (auto v = parse_text(list)) {
      auto presets = read_preset_list(*v);
      if (presets) {
        auto stored = store_preset_list(*presets);
        ASSERT_TRUE(stored.has_value()) << list;
        EXPECT_EQ(read_preset_list(*stored), presets);
      }
    }
  }
  EXPECT_GT(accepted, rounds / 20);
}

// Nesting beyond the parser's limit is refused, never followed down the stack.
TEST(BrushMutation, DeepNestingIsRefused) {
  std::string deep(100000, '[');
  EXPECT_EQ(read_text(deep).error().msg, "recursion limit exceeded");
  std::string deep_tip = R"({"tip":)" + std::string(200, '{');
  EXPECT_FALSE(read_text(deep_tip).has_value());
}

}  // namespace
}  // namespace brevanto::brush
