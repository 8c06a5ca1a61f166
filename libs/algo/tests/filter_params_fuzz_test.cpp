// Deterministic mutation test of the readers of lights, pins and paths (the filter commands
// read them from their parameters): text in, a record or an error out, never a crash, and
// every record read back from its own JSON unchanged.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "algo/filter/core/params_ext.hpp"
#include "base/record.hpp"
#include "base/testing/json_mutator.hpp"
#include "base/testing/scale.hpp"

namespace brevanto {
namespace filter_params_fuzz_test {

constexpr std::array<std::string_view, 16> kSeeds{
    R"({"kind":"point","x":0.1,"y":0.2,"z":0.6,"targetX":0.5,"targetY":0.55,"angle":135,)"
    R"("elevation":45,"color":[1,0.5,0],"intensity":75,"cone":45,"hotspot":50,"radius":0.8})",
    R"(["infinite",0.1,0.2,0.3])",
    R"({"x":0.5,"y":0.5,"radiusX":0.35,"radiusY":0.25,"angle":10,"roundness":0,"feather":0.5,"blur":15})",
    R"([0.1,0.2,3])",
    R"({"x":0.5,"y":0.5,"radiusX":0.3,"radiusY":0.3,"angle":0,"blurAngle":15})",
    R"({"points":[[0.2,0.5],[0.8,0.5],[0.5,0.9]],"speed":50,"taper":0})",
    R"({"spot":null})",
    R"("point")",
    "{}",
    "[]",
    R"({"kind":{"infinite":null},"color":[0.1,0.2,0.3]})",
    R"([[[0,0],[1,1]],12,3])",
    R"({"x":1e38,"blur":-0.0})",
    R"([0.5])",
    R"({"points":[]})",
    R"({"unknown":[1,2,{"a":null}],"y":2})"};

constexpr std::array<std::string_view, 14> kSnippets{
    "null", "true", "[]", "{}", "1e39", "-1", "\"spot\"", "\"Spot\"", "[0.1,0.2]",
    "{\"point\":1}", "\"x\":", "\"color\":[1,2]", "\"points\":[[1]]", "18446744073709551616"};

// Reads the text as T; an accepted record must come back unchanged from its own JSON.
template <class T>
void check(const std::string& text, std::size_t& accepted) {
  auto r = record::read_text<T>(text);
  if (!r) {
    EXPECT_FALSE(r.error().message().empty());
    return;
  }
  ++accepted;
  const std::string back = record::to_text(*r);
  auto again = record::read_text<T>(back);
  ASSERT_TRUE(again) << back;
  EXPECT_EQ(*again, *r) << back;
}

TEST(FilterParamsFuzz, MutatedTextsGiveARecordOrAnError) {
  testing::JsonMutator m(0xf117e25eedull, kSnippets);
  const std::size_t rounds = testing::scaled(6000, 300);
  std::size_t accepted = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string text(kSeeds[i % kSeeds.size()]);
    const std::size_t edits = m.below(4);
    for (std::size_t k = 0; k < edits; ++k) m.mutate(text);
    check<Light>(text, accepted);
    check<IrisPin>(text, accepted);
    check<FieldPin>(text, accepted);
    check<SpinPin>(text, accepted);
    check<BlurPath>(text, accepted);
    auto kind = record::read_text<LightKind>(text);
    if (!kind) {
      EXPECT_FALSE(kind.error().message().empty());
    }
  }
  EXPECT_GT(accepted, rounds / 10);
}

}  // namespace filter_params_fuzz_test
}  // namespace brevanto
