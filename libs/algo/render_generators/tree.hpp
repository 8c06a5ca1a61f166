// The Tree generator: one procedural tree of 34 kinds grown into a rectangle, as a list of
// primitives: every trunk and branch segment in growth order, then the foliage (leaves,
// blossoms, needles, fronds, fruit) stably sorted by brightness so darker foliage lies
// under brighter. One SplitMix64 state per call, seeded from the kind and the seed; the
// same settings give the same list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "algo/render_generators/prim.hpp"
#include "base/splitmix.hpp"

namespace brevanto::render2 {

struct TreeSettings {
  std::uint32_t baseTreeType = 1;    // 1..34 (0 acts as 1, above 34 as 34)
  std::uint32_t lightDirection = 3;  // 1..5: left, upper left, above, upper right, right
  float leavesAmount = 50;           // 0..100
  float leavesSize = 100;            // % 0..200
  float branchesHeight = 100;        // % 50..300
  float branchesThickness = 100;     // % 50..200
  bool defaultLeaves = true;
  Rgba leavesColor{0.24f, 0.52f, 0.16f, 1};
  bool customBranchColor = false;
  Rgba branchesColor{0.36f, 0.25f, 0.16f, 1};
  bool flatShading = false;
  std::uint32_t seed = 0;
  float x = 0.5f, y = 0.95f;  // base point, fractions of the rectangle
  float size = 0.8f;          // height, fraction of the rectangle's height (0.05..2)
};

enum class TrunkForm : std::uint8_t { Broadleaf, Conifer, Palm, Bamboo };

using Rgb = std::array<float, 3>;

struct TreeKind {
  std::optional<Rgb> fruit;
  std::string_view name;
  int depth, kids;
  float spread, ratio, trunk, bend, wiggle, thick;
  Rgb leaf, bark;
  TrunkForm form;
  int leaf_form;  // 0 none, 1 round, 2 oval, 3 needles, 4 broad, 5 blossom, 6 slender, 7 frond leaf
};

inline constexpr std::size_t kTreeKinds = 34;

// The kinds' names, in table order.
std::array<std::string_view, kTreeKinds> tree_type_names();
const TreeKind& tree_kind(std::uint32_t base_tree_type);

// The growing state and its three steps.
struct TreeCtx {
  std::vector<Prim> branches;
  std::vector<std::pair<float, Prim>> foliage;
  const TreeKind* kind = nullptr;
  TreeSettings settings;
  SplitMix64 rng;
  std::array<float, 2> light{}, centre{};
  Rgb bark{}, leaf{};
  float leaf_size = 1;

  struct End {
    float x, y, angle;
  };
  End limb(float x, float y, float angle, float length, float w_start, float w_end, float depth_frac);
  void branch(int depth, float x, float y, float angle, float length, float width);
  void add_leaf(float x, float y, float angle);
  float brightness(float x, float y);
};

std::vector<Prim> tree(const TreeSettings& settings, const Rect& rect);

}  // namespace brevanto::render2
