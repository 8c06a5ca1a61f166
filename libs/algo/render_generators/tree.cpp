/*
 * Grows one tree from the settings and a rectangle. tree() resolves kind, sizes, colours and light
 * into a TreeCtx, then follows one of four recipes by trunk form, each adding wood to branches and
 * leaves or fruit, with a sort key, to foliage. limb draws one wiggling stem and returns its end,
 * branch recurses from such ends, and add_leaf shades what it places through brightness. The steps
 * draw from one random state, so adding, removing or reordering a draw changes what is grown after
 * it.
 */
#include "algo/render_generators/tree.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevanto::render2 {

namespace {

constexpr float kTreePi = std::numbers::pi_v<float>;

using TF = TrunkForm;
constexpr Rgb kTreeBark{0.36f, 0.25f, 0.16f};

// clang-format off
const TreeKind kTreeKindTable[kTreeKinds] = {
    {{}, "Oak", 5, 3, 38, 0.72f, 0.35f, 0.05f, 0.35f, 0.035f, {0.24f, 0.52f, 0.16f}, kTreeBark, TF::Broadleaf, 1},
    {{}, "Maple", 5, 3, 34, 0.74f, 0.32f, 0, 0.25f, 0.03f, {0.30f, 0.55f, 0.15f}, kTreeBark, TF::Broadleaf, 4},
    {{}, "Pine", 3, 2, 70, 0.5f, 0.15f, 0.25f, 0.1f, 0.025f, {0.12f, 0.36f, 0.14f}, kTreeBark, TF::Conifer, 3},
    {{}, "Palm", 1, 9, 0, 0, 0.85f, 0, 0.15f, 0.022f, {0.25f, 0.50f, 0.18f}, {0.55f, 0.45f, 0.32f}, TF::Palm, 7},
    {{}, "Birch", 5, 2, 28, 0.75f, 0.4f, 0.1f, 0.3f, 0.02f, {0.45f, 0.65f, 0.20f}, {0.88f, 0.86f, 0.82f}, TF::Broadleaf, 2},
    {{}, "Weeping Willow", 5, 3, 40, 0.78f, 0.3f, 0.9f, 0.2f, 0.035f, {0.45f, 0.62f, 0.22f}, {0.45f, 0.42f, 0.38f}, TF::Broadleaf, 6},
    {{}, "Cherry Blossom", 5, 3, 42, 0.7f, 0.3f, 0, 0.45f, 0.03f, {0.98f, 0.75f, 0.82f}, {0.30f, 0.20f, 0.17f}, TF::Broadleaf, 5},
    {{}, "Bamboo", 1, 5, 6, 0, 1.0f, 0, 0.05f, 0.012f, {0.35f, 0.60f, 0.20f}, {0.55f, 0.65f, 0.30f}, TF::Bamboo, 6},
    {{}, "Cypress", 5, 3, 10, 0.8f, 0.1f, -0.1f, 0.1f, 0.02f, {0.12f, 0.36f, 0.14f}, kTreeBark, TF::Broadleaf, 3},
    {{}, "Baobab", 3, 4, 50, 0.55f, 0.65f, 0, 0.3f, 0.09f, {0.35f, 0.55f, 0.20f}, {0.55f, 0.47f, 0.40f}, TF::Broadleaf, 1},
    {{}, "Ginkgo", 4, 3, 30, 0.72f, 0.35f, 0, 0.2f, 0.025f, {0.75f, 0.75f, 0.20f}, {0.45f, 0.42f, 0.38f}, TF::Broadleaf, 4},
    {{}, "Spruce", 3, 2, 80, 0.45f, 0.1f, 0.45f, 0.08f, 0.025f, {0.10f, 0.30f, 0.20f}, kTreeBark, TF::Conifer, 3},
    {{}, "Bare Winter Tree", 6, 2, 34, 0.74f, 0.3f, 0.05f, 0.35f, 0.03f, {0.24f, 0.52f, 0.16f}, {0.30f, 0.25f, 0.22f}, TF::Broadleaf, 0},
    {Rgb{0.85f, 0.10f, 0.10f}, "Apple", 5, 3, 46, 0.68f, 0.3f, 0.1f, 0.4f, 0.03f, {0.24f, 0.52f, 0.16f}, kTreeBark, TF::Broadleaf, 1},
    {{}, "Acacia", 4, 3, 55, 0.75f, 0.45f, -0.25f, 0.25f, 0.03f, {0.35f, 0.50f, 0.18f}, kTreeBark, TF::Broadleaf, 1},
    {{}, "Poplar", 5, 3, 12, 0.8f, 0.15f, -0.15f, 0.1f, 0.025f, {0.30f, 0.55f, 0.15f}, {0.45f, 0.42f, 0.38f}, TF::Broadleaf, 2},
    {{}, "Elm", 5, 2, 24, 0.8f, 0.3f, 0.15f, 0.25f, 0.032f, {0.24f, 0.52f, 0.16f}, kTreeBark, TF::Broadleaf, 2},
    {Rgb{0.85f, 0.50f, 0.65f}, "Magnolia", 4, 3, 40, 0.7f, 0.3f, 0, 0.3f, 0.03f, {0.98f, 0.90f, 0.92f}, {0.35f, 0.28f, 0.25f}, TF::Broadleaf, 5},
    {{}, "Banana", 1, 7, 0, 0, 0.6f, 0, 0.05f, 0.04f, {0.45f, 0.70f, 0.20f}, {0.50f, 0.60f, 0.30f}, TF::Palm, 7},
    {{}, "Bonsai", 4, 3, 60, 0.6f, 0.45f, 0.2f, 0.7f, 0.05f, {0.12f, 0.36f, 0.14f}, {0.40f, 0.30f, 0.22f}, TF::Broadleaf, 1},
    {{}, "Jacaranda", 5, 3, 44, 0.72f, 0.3f, 0, 0.35f, 0.03f, {0.60f, 0.45f, 0.85f}, kTreeBark, TF::Broadleaf, 5},
    {{}, "Autumn Maple", 5, 3, 34, 0.74f, 0.32f, 0, 0.25f, 0.03f, {0.85f, 0.30f, 0.10f}, kTreeBark, TF::Broadleaf, 4},
    {{}, "Golden Autumn", 5, 3, 36, 0.72f, 0.33f, 0.05f, 0.3f, 0.03f, {0.90f, 0.70f, 0.15f}, kTreeBark, TF::Broadleaf, 1},
    {Rgb{0.25f, 0.28f, 0.12f}, "Olive", 4, 3, 48, 0.68f, 0.35f, 0.1f, 0.6f, 0.04f, {0.50f, 0.58f, 0.42f}, {0.45f, 0.42f, 0.38f}, TF::Broadleaf, 6},
    {{}, "Fir", 3, 2, 75, 0.5f, 0.12f, 0.15f, 0.05f, 0.025f, {0.12f, 0.38f, 0.22f}, kTreeBark, TF::Conifer, 3},
    {{}, "Cedar", 3, 3, 88, 0.6f, 0.2f, 0, 0.15f, 0.03f, {0.20f, 0.40f, 0.25f}, kTreeBark, TF::Conifer, 3},
    {Rgb{0.98f, 0.88f, 0.15f}, "Lemon", 4, 3, 45, 0.68f, 0.3f, 0.05f, 0.35f, 0.03f, {0.12f, 0.36f, 0.14f}, kTreeBark, TF::Broadleaf, 2},
    {{}, "Wisteria", 5, 3, 45, 0.72f, 0.3f, 0.7f, 0.3f, 0.03f, {0.70f, 0.55f, 0.90f}, {0.35f, 0.30f, 0.27f}, TF::Broadleaf, 5},
    {{}, "Young Sapling", 3, 2, 30, 0.7f, 0.45f, 0, 0.2f, 0.015f, {0.40f, 0.70f, 0.20f}, {0.45f, 0.35f, 0.22f}, TF::Broadleaf, 2},
    {{}, "Dead Tree", 5, 2, 45, 0.68f, 0.4f, 0.1f, 0.8f, 0.035f, {0.24f, 0.52f, 0.16f}, {0.32f, 0.29f, 0.26f}, TF::Broadleaf, 0},
    {Rgb{0.40f, 0.30f, 0.15f}, "Coconut Palm", 1, 11, 0, 0, 0.88f, 0, 0.35f, 0.018f, {0.30f, 0.55f, 0.15f}, {0.60f, 0.50f, 0.36f}, TF::Palm, 7},
    {{}, "Shrub", 4, 4, 55, 0.7f, 0.05f, 0, 0.35f, 0.02f, {0.24f, 0.52f, 0.16f}, kTreeBark, TF::Broadleaf, 1},
    {{}, "Plum Blossom", 5, 2, 48, 0.7f, 0.3f, 0.1f, 0.6f, 0.03f, {0.95f, 0.60f, 0.70f}, {0.25f, 0.18f, 0.15f}, TF::Broadleaf, 5},
    {{}, "Cloud Pine", 4, 3, 70, 0.65f, 0.35f, 0.2f, 0.5f, 0.035f, {0.15f, 0.40f, 0.20f}, {0.35f, 0.27f, 0.20f}, TF::Broadleaf, 3},
};
// clang-format on

float tree_clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

Rgba tree_rgba(const Rgb& c, float f) {
  return {std::clamp(c[0] * f, 0.0f, 1.0f), std::clamp(c[1] * f, 0.0f, 1.0f), std::clamp(c[2] * f, 0.0f, 1.0f), 1};
}

// pi/2 - angle, wrapped to (-pi, pi].
float tree_droop(float angle) {
  float d = std::remainder(kTreePi / 2 - angle, 2 * kTreePi);
  // The remainder can be -pi itself; moving it to +pi gives the half turn one fixed direction.
  if (d <= -kTreePi) d += 2 * kTreePi;
  return d;
}

}  // namespace

std::array<std::string_view, kTreeKinds> tree_type_names() {
  std::array<std::string_view, kTreeKinds> out{};
  for (std::size_t i = 0; i < kTreeKinds; ++i) out[i] = kTreeKindTable[i].name;
  return out;
}

// Clamping before the subtraction keeps type 0 from wrapping round to a huge unsigned index.
const TreeKind& tree_kind(std::uint32_t t) { return kTreeKindTable[std::clamp<std::uint32_t>(t, 1, kTreeKinds) - 1]; }

float TreeCtx::brightness(float x, float y) {
  // Flat shading returns before the random draw, so switching it on also changes the shapes grown
  // after the first leaf, not only the colours.
  if (settings.flatShading) return 1;
  const float dx = x - centre[0], dy = y - centre[1];
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 1.0f);
  // The quotient is the cosine between the offset from the centre and the light direction for
  // offsets of a pixel or more, so the part without the random term runs from 0.46 facing away to
  // 1.10 facing the light.
  return (dx * light[0] + dy * light[1]) / len * 0.32f + 0.78f + 0.12f * rng.signed_uniform();
}

// Walks the length in n equal steps, turning a little before each, and returns the last point with
// the angle reached there, so that children continue the curve. The widths are radii. depth_frac
// is 0 for a trunk and 1 on the outermost level.
TreeCtx::End TreeCtx::limb(float x, float y, float angle, float length, float w_start, float w_end, float depth_frac) {
  // Steps of about 6 pixels, between 2 and 10 of them: a length of 30 gives 5 steps of 6 pixels, a
  // length of 100 gives 10 steps of 10.
  const int n = std::clamp(static_cast<int>(std::floor(length / 6)), 2, 10);
  const float step = length / static_cast<float>(n);
  const float shade = 0.9f + 0.2f * depth_frac;
  const Rgba k = tree_rgba(bark, shade);
  const bool leaves = kind->leaf_form != 0;
  const float chance = tree_clamp(settings.leavesAmount, 0, 100) / 100 * 0.9f;
  for (int i = 0; i < n; ++i) {
    angle += kind->wiggle * 0.25f * rng.signed_uniform();
    // Turns by a share of the angle left to straight down; a negative bend turns away from it.
    // Weeping Willow's 0.9 closes 0.9 * 0.12, about 11%, per step on the outermost level, while a
    // trunk with depth_frac 0 is not bent.
    angle += depth_frac * kind->bend * 0.12f * tree_droop(angle);
    const float nx = x + step * std::cos(angle), ny = y + step * std::sin(angle);
    const float a = static_cast<float>(i) / static_cast<float>(n), b = static_cast<float>(i + 1) / static_cast<float>(n);
    branches.push_back(Prim::segment({x, y}, {nx, ny}, w_start + a * (w_end - w_start), w_start + b * (w_end - w_start), k, k,
                                     1, PrimBlend::Over));
    x = nx, y = ny;
    // Only limbs on the outermost level carry leaves along them, and the joint after the first
    // step stays bare. x and y have already moved, so the leaf sits at the end of this segment.
    if (i > 0 && depth_frac > 0.99f && leaves) {
      if (rng.uniform() < chance) add_leaf(x, y, angle);
    }
  }
  return {x, y, angle};
}

// Draws one limb, then starts the kind's kids from its end until kind->depth is reached, where
// leaves are scattered instead. The count multiplies at each level: Oak's 3 main branches with 3
// kids each over 5 levels end in 243 tips. A caller that passes kind->depth gets one limb without
// children.
void TreeCtx::branch(int depth, float x, float y, float angle, float length, float width) {
  const End e = limb(x, y, angle, length, width, 0.62f * width,
                     static_cast<float>(depth) / static_cast<float>(std::max(kind->depth, 1)));
  if (depth < kind->depth) {
    const float s = kind->spread * (kTreePi / 180);
    for (int i = 0; i < kind->kids; ++i) {
      // Held in named variables because C++ leaves the evaluation order of call arguments open,
      // and drawn before the recursive call because that uses the same random state.
      const float r1 = rng.uniform(), r2 = rng.uniform(), r3 = rng.uniform();
      // Spreads the children evenly over -1..1, so three get -1, 0 and 1; a single child gets 0,
      // which also avoids dividing by zero.
      const float u = kind->kids == 1 ? 0.0f : 2.0f * static_cast<float>(i) / static_cast<float>(kind->kids - 1) - 1;
      branch(depth + 1, e.x, e.y, e.angle + s * u + s * 0.35f * (2 * r1 - 1), length * kind->ratio * (0.8f + 0.3f * r2),
             0.62f * width * (0.75f + 0.19999999f * r3));
    }
  } else if (kind->leaf_form != 0) {
    // Halves round up here: an amount of 50 gives 4.5 and thus 5 leaves, 100 gives 9.
    const int count = static_cast<int>(std::round(tree_clamp(settings.leavesAmount, 0, 100) / 100 * 9));
    for (int i = 0; i < count; ++i) {
      const float ra = rng.uniform(), rb = rng.uniform();
      // A polar offset of up to half the branch length around the tip; the radius itself is drawn
      // evenly, so leaves crowd towards the tip.
      add_leaf(e.x + 0.5f * length * ra * std::cos(2 * kTreePi * rb), e.y + 0.5f * length * ra * std::sin(2 * kTreePi * rb), e.angle);
    }
  }
}

// Adds one leaf of the kind's form, and sometimes a fruit, to foliage, each paired with the key
// tree() sorts by. The number of draws differs by form, so changing a kind's leaf_form also
// reshapes branches grown later.
void TreeCtx::add_leaf(float x, float y, float angle) {
  const float e = leaf_size * (0.7f + 0.50000006f * rng.uniform());
  angle += 1.2f * rng.signed_uniform();
  const float m = brightness(x, y);
  const int form = kind->leaf_form;
  if (form == 0) return;
  if (form == 3) {
    // Seven needles fan from 1.2 radians on one side of the angle to 1.2 on the other, plus
    // jitter. Each has its own brightness as key, so needles of neighbouring tufts can interleave.
    for (int n = 0; n < 7; ++n) {
      const float dir = angle + (static_cast<float>(n) / 6 - 0.5f) * 2.4f + 0.15f * rng.signed_uniform();
      const float len = e * (1.1f + 0.6f * rng.uniform());
      const float F = m + 0.1f * rng.signed_uniform();
      foliage.emplace_back(F, Prim::segment({x, y}, {x + len * std::cos(dir), y + len * std::sin(dir)},
                                            std::max(0.1f * e, 0.45f), std::max(0.05f * e, 0.3f), tree_rgba(leaf, 0.85f * F),
                                            tree_rgba(leaf, 1.1f * F), 1, PrimBlend::Over));
    }
  } else {
    // These defaults serve form 1. u is the brightness at the ellipse's centre, while a scales m
    // for the rim, so the leaf darkens outwards.
    float rx = e, ry = 0.85f * e, u = 1.1f * m, a = 0.8f, ang = angle;
    switch (form) {
      case 2: rx = 1.2f * e, ry = 0.55f * e; break;
      case 4: rx = 0.9f * e, ry = 1.1f * e, a = 0.75f; break;
      case 5: rx = 0.75f * e, ry = 0.75f * e, u = 1.08f * m, a = 0.85f, ang = 0; break;
      case 6: rx = 1.6f * e, ry = 0.28f * e; break;
      case 7: rx = 1.6f * e, ry = 0.3f * e, u = m; break;
      default: break;
    }
    // The small random part mixes leaves of equal brightness; under flat shading, where m is 1, it
    // alone decides which leaf lies on top.
    const float key = m + 0.05f * rng.uniform();
    foliage.emplace_back(key, Prim::ellipse({x, y}, rx, ry, ang, tree_rgba(leaf, u), tree_rgba(leaf, m * a), 1, PrimBlend::Over));
  }
  if (kind->fruit && rng.uniform() < 0.12f) {
    const float fx = x + e * rng.signed_uniform();
    const float fy = y + e * rng.signed_uniform();
    const float r = std::max(0.45f * e, 1.0f);
    // Adding 1 lifts fruit over the leaves: with signed draws in -1..1, m is at least 0.34, so a
    // fruit's key is at least 1.34, while an ellipse leaf's is at most 1.27.
    foliage.emplace_back(m + 1, Prim::ellipse({fx, fy}, r, r, 0, tree_rgba(*kind->fruit, 1.15f * m), tree_rgba(*kind->fruit, 0.75f * m),
                                              1, PrimBlend::Over));
  }
}

std::vector<Prim> tree(const TreeSettings& st, const Rect& rect) {
  TreeCtx t;
  t.settings = st;
  t.kind = &tree_kind(st.baseTreeType);
  const TreeKind& k = *t.kind;
  // Unsigned arithmetic wraps by definition. The seed is XORed into the upper 32 bits, so two
  // seeds of one type never share a starting state. The raw type number goes in, not the clamped
  // one.
  t.rng.state = (static_cast<std::uint64_t>(st.baseTreeType) * 0x9e3779b97f4a7c15ULL + 0x9be73cef60a3ee86ULL) ^
                (static_cast<std::uint64_t>(st.seed) << 32) ^ 0x2545f4914f6cdd1dULL;
  const float W = static_cast<float>(std::max<std::int64_t>(rect.width(), 0));
  const float H = static_cast<float>(std::max<std::int64_t>(rect.height(), 0));
  const float h = tree_clamp(st.size, 0.05f, 2) * H;
  const float bx = static_cast<float>(rect.x0) + W * st.x, by = static_cast<float>(rect.y0) + H * st.y;
  const float W0 = std::max(h * k.thick * tree_clamp(st.branchesThickness, 50, 200) / 100, 0.8f);
  t.leaf_size = std::max(0.012f * h * tree_clamp(st.leavesSize, 0, 200) / 100, 0.6f);
  t.bark = st.customBranchColor ? Rgb{st.branchesColor[0], st.branchesColor[1], st.branchesColor[2]} : k.bark;
  t.leaf = st.defaultLeaves ? k.leaf : Rgb{st.leavesColor[0], st.leavesColor[1], st.leavesColor[2]};
  const float hf = tree_clamp(st.branchesHeight, 50, 300) / 100;
  constexpr float kPhi[] = {180, 225, 270, 315, 0};
  const float phi = kPhi[std::clamp<std::uint32_t>(st.lightDirection, 1, 5) - 1] * (kTreePi / 180);
  t.light = {std::cos(phi), std::sin(phi)};
  t.centre = {bx, by - 0.65f * h};
  const float s = k.spread * (kTreePi / 180);
  switch (k.form) {
    case TF::Broadleaf: {
      // The cap leaves at least 8% of the height for the crown, however far branchesHeight
      // stretches the trunk.
      const float th = std::min(k.trunk * h * hf, 0.92f * h);
      const TreeCtx::End e = t.limb(bx, by, -kTreePi / 2, std::max(th, 1.0f), W0, 0.75f * W0, 0);
      const int n = std::max(k.kids, 2);
      float S = 0, p = 1;
      // S sums ratio + ratio^2 and so on over the levels, so kinds with more or longer levels
      // start with shorter branches. For Oak at default settings S is about 2.07 and Lb about 0.33
      // h.
      for (int i = 1; i <= k.depth; ++i) S += (p *= k.ratio);
      const float Lb = std::max(h - th, 0.08f * h) / std::max(S, 0.5f) * 1.05f;
      for (int i = 0; i < n; ++i) {
        const float a = e.angle + 0.8f * s * (2.0f * static_cast<float>(i) / static_cast<float>(n - 1) - 1) +
                        0.15f * t.rng.signed_uniform();
        const float len = Lb * (0.85f + 0.19999993f * t.rng.uniform());
        t.branch(1, e.x, e.y, a, len, 0.7f * W0);
      }
      break;
    }
    case TF::Conifer: {
      t.limb(bx, by, -kTreePi / 2, h, W0, 0.1f * W0, 0);
      // A 300-pixel tree gets 14 tiers; the clamp keeps the count between 8 and 35.
      const int tiers = static_cast<int>(std::floor(std::clamp(std::sqrt(h / 300), 0.6f, 2.5f) * 14));
      const float Lc = std::min(k.trunk * h * hf, 0.8f * h);
      for (int i = 0; i < tiers; ++i) {
        const float tt = static_cast<float>(i) / static_cast<float>(tiers);
        const float y = by - Lc - (h - Lc) * tt;
        const float len = 0.03f * h + 0.42f * (h - Lc) * std::pow(1 - tt, 0.9f);
        const float wd = std::max(0.35f * W0 * (1 - tt), 0.6f);
        for (const float side : {-1.0f, 1.0f}) {
          const float a = -kTreePi / 2 + side * s + 0.1f * t.rng.signed_uniform();
          // Passing k.depth makes this a single outermost limb, with needles but no further forks.
          t.branch(k.depth, bx, y, a, len, wd);
          // A short companion from half-way along, angled a further 0.6 outward.
          const float ca = a + side * 0.5f;
          t.branch(k.depth, bx + 0.5f * len * std::cos(ca), y + 0.5f * len * std::sin(ca), a + side * 0.6f, 0.4f * len,
                   std::max(0.15f * W0, 0.5f));
        }
      }
      break;
    }
    case TF::Palm: {
      const float th = std::max(k.trunk * h * std::min(hf, 1.15f), 1.0f);
      const float lean = k.wiggle * t.rng.signed_uniform();
      float x = bx, y = by, a = -kTreePi / 2;
      for (int i = 0; i < 12; ++i) {
        a = -kTreePi / 2 + lean * static_cast<float>(i) / 12;
        const float nx = x + th / 12 * std::cos(a), ny = y + th / 12 * std::sin(a);
        const float r = W0 * (1 - 0.35f * static_cast<float>(i) / 12);
        const Rgba c = tree_rgba(t.bark, i % 2 == 0 ? 1.0f : 0.85f);
        t.branches.push_back(Prim::segment({x, y}, {nx, ny}, r, 0.97f * r, c, c, 1, PrimBlend::Over));
        x = nx, y = ny;
      }
      const int fronds = std::max(k.kids, 1);
      const float F = 0.38f * h * std::sqrt(tree_clamp(st.leavesSize, 10, 200) / 100);
      const int pairs = static_cast<int>(std::round(tree_clamp(st.leavesAmount, 0, 100) / 100 * 3));
      for (int j = 0; j < fronds; ++j) {
        // Fans the fronds about straight up, leaving a gap below: nine of them start from -153 to
        // +119 degrees before jitter.
        float fa = 1.7f * (static_cast<float>(j) / static_cast<float>(fronds) - 0.5f) * kTreePi - kTreePi / 2 + 0.2f * t.rng.signed_uniform();
        float px = x, py = y;
        for (int q = 0; q < 10; ++q) {
          fa += 0.06f * tree_droop(fa);
          const float ex = px + F / 10 * std::cos(fa), ey = py + F / 10 * std::sin(fa);
          const float b = t.brightness(ex, ey);
          const Rgba c = tree_rgba(t.leaf, 0.8f * b);
          // The rib's key is 0.1 below that of its own leaflets, so they are drawn over it.
          t.foliage.emplace_back(b - 0.1f, Prim::segment({px, py}, {ex, ey}, std::max(0.15f * W0, 0.6f),
                                                         std::max(0.1f * W0, 0.4f), c, c, 1, PrimBlend::Over));
          const float ll = (1 - 0.7f * static_cast<float>(q) / 10) * 0.22f * F;
          for (int l = 0; l < pairs; ++l) {
            const float f = static_cast<float>(l) / static_cast<float>(pairs);
            const float sx = px + f * (ex - px), sy = py + f * (ey - py);
            for (const float side : {-1.0f, 1.0f}) {
              const float la = fa + side * 1.1f;
              t.foliage.emplace_back(b, Prim::segment({sx, sy}, {sx + ll * std::cos(la), sy + ll * std::sin(la) + 0.25f * ll},
                                                      std::max(0.08f * ll, 0.5f), 0.3f, tree_rgba(t.leaf, b), tree_rgba(t.leaf, 0.9f * b),
                                                      1, PrimBlend::Over));
            }
          }
          px = ex, py = ey;
        }
      }
      if (k.fruit) {
        for (int i = 0; i < 4; ++i) {
          const float fx = x + 2 * W0 * t.rng.signed_uniform();
          const float fy = y + 2 * W0 * t.rng.signed_uniform();
          const Rgba c = tree_rgba(*k.fruit, 1);
          // With signed draws in -1..1 a leaflet's key is at most 1.22, so the fixed key 2 puts
          // the fruit on top.
          t.foliage.emplace_back(2.0f, Prim::ellipse({fx, fy}, 1.1f * W0, 1.1f * W0, 0, c, c, 1, PrimBlend::Over));
        }
      }
      break;
    }
    case TF::Bamboo: {
      const int culms = std::max(k.kids, 1);
      const int leaves = static_cast<int>(std::round(tree_clamp(st.leavesAmount, 0, 100) / 100 * 4));
      for (int n = 0; n < culms; ++n) {
        // Five culms stand at -10, -5, 0, 5 and 10 times W0 from the base point, before jitter.
        float x = bx + 5 * W0 * (static_cast<float>(n) - static_cast<float>(k.kids - 1) / 2) + W0 * t.rng.signed_uniform();
        const float ch = (0.7f + 0.3f * t.rng.uniform()) * h;
        const float a = s * 0.5f * t.rng.signed_uniform() - kTreePi / 2;
        float y = by;
        for (int i = 0; i < 8; ++i) {
          const float nx = x + ch / 8 * std::cos(a), ny = y + ch / 8 * std::sin(a);
          t.branches.push_back(Prim::segment({x, y}, {nx, ny}, W0, W0, tree_rgba(t.bark, 1), tree_rgba(t.bark, 0.85f), 1, PrimBlend::Over));
          const Rgba ring = tree_rgba(t.bark, 0.7f);
          t.branches.push_back(
              Prim::segment({nx - 1.1f * W0, ny}, {nx + 1.1f * W0, ny}, 0.25f * W0, 0.25f * W0, ring, ring, 1, PrimBlend::Over));
          x = nx, y = ny;
          if (i >= 2)
            for (int l = 0; l < leaves; ++l) {
              const float side = t.rng.uniform() < 0.5f ? -1.0f : 1.0f;
              const float la = a + side * (0.6f + 0.79999995f * t.rng.uniform());
              const float d = 2.2f * t.leaf_size;
              t.add_leaf(x + d * std::cos(la), y + d * std::sin(la), la);
            }
        }
      }
      break;
    }
  }
  // Stability matters for equal keys: under flat shading the palm leaflets all have key 1 and keep
  // the order they grew in.
  std::stable_sort(t.foliage.begin(), t.foliage.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Prim> out = std::move(t.branches);
  out.reserve(out.size() + t.foliage.size());
  for (auto& f : t.foliage) out.push_back(f.second);
  return out;
}

}  // namespace brevanto::render2
