/*
 * Builds an ornamental border as a list of primitives. picture_frame derives a unit u, a motif
 * spacing and a line width from the rectangle's shorter side, lays a closed line inside the border
 * and takes one of four branches: motifs on a waving vine, bamboo, continuous strands, or a row of
 * separate motifs. Line::at turns a distance along the perimeter into a point with its tangent and
 * inward normal, from which the branches place their shapes. A last pass lowers the alpha toward
 * the centre. Shapes are blended over one another, so the order of the pushes decides what covers
 * what.
 */
#include "algo/render_generators/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/splitmix.hpp"

namespace brevanto::render2 {

namespace {

constexpr float kFramePi = std::numbers::pi_v<float>;
// Entry i names the Style with value i + 1, so this list and the enum have to keep the same order.
constexpr std::string_view kStyleNames[kFrameStyles] = {
    "vineWithFlowers", "vineWithLeaves", "ivy",   "roses",      "daisies",    "berries", "bamboo", "waves",
    "zigzag",          "dots",           "rope",  "scallops",   "doubleLine", "snowflakes", "stars", "hearts"};
// Starts at 1 to match FrameSettings::frame. The order matters: picture_frame takes everything up
// to Berries as a vine style.
enum Style : std::uint32_t {
  VineWithFlowers = 1, VineWithLeaves, Ivy, Roses, Daisies, Berries, Bamboo, Waves, Zigzag, Dots, Rope, Scallops,
  DoubleLine, Snowflakes, Stars, Hearts
};

constexpr Rgba kHeartYellow{0.98f, 0.82f, 0.2f, 1};

// Bounds on the counts a long, thin rectangle could otherwise push into the millions (the
// motif spacing follows the shorter side, the perimeter the longer): far above any count a
// canvas of the editor's size limits gives.
constexpr float kMaxMotifs = 65'536.0f;
constexpr float kMaxSteps = 262'144.0f;

float frame_clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// The colour's rgb times f, clamped, alpha 1.
Rgba scaled(const Rgba& c, float f) {
  return {std::clamp(c[0] * f, 0.0f, 1.0f), std::clamp(c[1] * f, 0.0f, 1.0f), std::clamp(c[2] * f, 0.0f, 1.0f), 1};
}

// The frame line: the rectangle inset by v, walked clockwise from its top-left corner.
struct Line {
  // P is the perimeter, 2(w + h); at() wraps by it, so it has to be set before at() is called.
  float x0, y0, w, h, P;
  struct At {
    float x, y, tx, ty, nx, ny, angle;
  };
  // Finds the side that holds distance p after wrapping it into [0, P). With w = 100 and h = 50, p
  // = 170 is on the bottom side, 20 left of its right end, and p = -10 becomes 290, on the left
  // side 10 below the start.
  At at(float p) const {
    p = std::fmod(p, P);
    if (p < 0) p += P;
    // Adding P to a tiny negative remainder can round to P itself; that, like a NaN, goes to the
    // start corner.
    if (!(p < P)) p = 0;
    if (p < w) return {x0 + p, y0, 1, 0, 0, 1, 0};
    if (p < w + h) return {x0 + w, y0 + (p - w), 0, 1, -1, 0, kFramePi / 2};
    if (p < 2 * w + h) return {x0 + w - (p - w - h), y0 + h, -1, 0, 0, -1, kFramePi};
    return {x0, y0 + h - (p - 2 * w - h), 0, -1, 1, 0, -kFramePi / 2};
  }
};

}  // namespace

std::array<std::string_view, kFrameStyles> frame_style_names() {
  std::array<std::string_view, kFrameStyles> out{};
  std::copy(std::begin(kStyleNames), std::end(kStyleNames), out.begin());
  return out;
}

// The centre lies half a size out along the angle and the long radius is also half a size, so the
// leaf's near end touches (x, y). scaled() sets alpha to 1, so the colour's own alpha has no
// effect.
void leaf(std::vector<Prim>& prims, const Rgba& colour, float x, float y, float angle, float size) {
  prims.push_back(Prim::ellipse({x + 0.5f * size * std::cos(angle), y + 0.5f * size * std::sin(angle)}, 0.5f * size,
                                0.22f * size, angle, scaled(colour, 1.12f), scaled(colour, 0.8f), 1, PrimBlend::Over));
}

// Petals reach from 0.05 to 1.05 sizes out from the centre, evenly turned around it. The heart is
// pushed last so that it covers their inner ends.
void flower(std::vector<Prim>& prims, int petals, const Rgba& petal, const Rgba& heart, float x, float y, float size,
            float rotation) {
  for (int i = 0; i < petals; ++i) {
    const float a = rotation + 2 * kFramePi * static_cast<float>(i) / static_cast<float>(petals);
    prims.push_back(Prim::ellipse({x + 0.55f * size * std::cos(a), y + 0.55f * size * std::sin(a)}, 0.5f * size,
                                  0.26f * size, a, petal, scaled(petal, 0.8f), 1, PrimBlend::Over));
  }
  prims.push_back(Prim::ellipse({x, y}, 0.28f * size, 0.28f * size, 0, heart, scaled(heart, 0.75f), 1, PrimBlend::Over));
}

std::vector<Prim> picture_frame(const FrameSettings& st, const Rect& rect) {
  std::vector<Prim> prims;
  const std::uint32_t style = std::clamp<std::uint32_t>(st.frame, 1, kFrameStyles);
  SplitMix64 rng{(static_cast<std::uint64_t>(st.frame) * 0x9e3779b97f4a7c15ULL + 0x5aebeee840285f16ULL) ^
                 (static_cast<std::uint64_t>(st.seed) << 32) ^ 0x2545f4914f6cdd1dULL};
  const float W = static_cast<float>(std::max<std::int64_t>(rect.width(), 0));
  const float H = static_cast<float>(std::max<std::int64_t>(rect.height(), 0));
  // At least 8, so that an empty or tiny rectangle still gives positive sizes and the divisions
  // below have a non-zero spacing.
  const float side = rect.is_empty() ? 8.0f : std::max(std::min(W, H), 8.0f);
  // The unit the ornaments are measured in: a shorter side of 1000 at size 50 gives 1000 · (0.025
  // + 0.008) = 33 pixels.
  const float u = side * (frame_clamp(st.size, 1, 100) / 100 * 0.05f + 0.008f);
  // The inset is the margin plus one unit, which leaves room for ornaments that reach outside the
  // line.
  const float v = side * frame_clamp(st.margin, 0, 30) / 100 + u;
  const Line line{static_cast<float>(rect.x0) + v, static_cast<float>(rect.y0) + v, std::max(W - 2 * v, 1.0f),
                  std::max(H - 2 * v, 1.0f), 0};
  Line fl = line;
  fl.P = 2 * (line.w + line.h);
  const float P = fl.P;
  // Wanted spacing, from nearly 4 units at arrangement 1 down to 0.8 at 100.
  const float s = u * (4 - 3.2f * frame_clamp(st.arrangement, 1, 100) / 100);
  const int N = std::max(static_cast<int>(std::min(std::round(P / s), kMaxMotifs)), 4);
  const float I = P / static_cast<float>(N);
  // Used as the half-width of strokes; the floor of 0.6 keeps thin lines visible on small
  // pictures.
  const float lw = std::max(side * 0.00012f * frame_clamp(st.thickness, 1, 100) + 0.04f * u, 0.6f);
  const Rgba& vine = st.vineColor;
  const Rgba& fc = st.flowerColor;
  const Rgba lc{st.leafColor[0], st.leafColor[1], st.leafColor[2], 1};
  const auto seg = [&](std::array<float, 2> a, std::array<float, 2> b, float w0, float w1, const Rgba& c0, const Rgba& c1) {
    prims.push_back(Prim::segment(a, b, w0, w1, c0, c1, 1, PrimBlend::Over));
  };

  if (style <= Berries) {
    // The vine, waving across the frame line once per motif interval.
    const auto vine_at = [&](float p) {
      const Line::At a = fl.at(p);
      // The sine has a period of 2I and is zero at each multiple of I, so both ends of the vine
      // meet on the line whether N is odd or even.
      const float o = 0.5f * u * std::sin(2 * kFramePi * p / (2 * I));
      return std::array<float, 2>{a.x + o * a.nx, a.y + o * a.ny};
    };
    // Pieces of about 3 pixels, at least 8 in all.
    const int pieces = std::max(static_cast<int>(std::min(std::ceil(P / 3), kMaxSteps)), 8);
    for (int i = 0; i < pieces; ++i)
      seg(vine_at(P * static_cast<float>(i) / static_cast<float>(pieces)),
          vine_at(P * static_cast<float>(i + 1) / static_cast<float>(pieces)), lw, lw, vine, vine);
    for (int k = 0; k < N; ++k) {
      // Half an interval in, the vine is at a crest: inward for even k, outward for odd k.
      const float p = I / 2 + static_cast<float>(k) * I;
      const Line::At a = fl.at(p);
      const std::array<float, 2> pt = vine_at(p);
      const bool even = k % 2 == 0;
      // The leaf leans to the side its crest is on. This line and the next draw for each motif
      // whatever the style, before the style's own draws.
      const float alpha = a.angle + (even ? 0.9f : -0.9f) + 0.3f * rng.signed_uniform();
      const float d = u * (0.9f + 0.30000007f * rng.uniform());
      switch (style) {
        case Ivy:
          leaf(prims, scaled(lc, 0.75f), pt[0], pt[1], alpha - 0.7f, 0.75f * d);
          leaf(prims, scaled(lc, 0.9f), pt[0], pt[1], alpha, 0.75f * d);
          leaf(prims, scaled(lc, 1.05f), pt[0], pt[1], alpha + 0.7f, 0.75f * d);
          break;
        case VineWithLeaves:
          leaf(prims, lc, pt[0], pt[1], alpha, d);
          // The second leaf leans the other way, smaller and without jitter.
          leaf(prims, lc, pt[0], pt[1], a.angle + (even ? -0.9f : 0.9f), 0.8f * d);
          break;
        case VineWithFlowers:
          leaf(prims, lc, pt[0], pt[1], alpha, d);
          if (even)
            flower(prims, 5, fc, kHeartYellow, pt[0] + 0.7f * u * a.nx, pt[1] + 0.7f * u * a.ny, 0.65f * u,
                   6.3f * rng.uniform());
          break;
        case Roses: {
          leaf(prims, lc, pt[0], pt[1], alpha, d);
          // A rose on every third motif: four ellipses, largest and darkest first, each smaller
          // one leaving a rim of the last in view. The random turns keep the rims uneven.
          if (k % 3 == 0) {
            constexpr float kAxes[4][2] = {{0.7f, 0.63f}, {0.525f, 0.4725f}, {0.35f, 0.315f}, {0.196f, 0.1764f}};
            constexpr float kShade[4] = {0.75f, 0.85f, 0.95f, 1.05f};
            for (int e = 0; e < 4; ++e)
              prims.push_back(Prim::ellipse(pt, kAxes[e][0] * u, kAxes[e][1] * u, 3 * rng.uniform(), scaled(fc, kShade[e]),
                                            scaled(fc, 0.55f), 1, PrimBlend::Over));
          }
          break;
        }
        case Daisies:
          leaf(prims, lc, pt[0], pt[1], alpha, 0.8f * d);
          // Daisies sit on the odd motifs, so leaves alone fill the ones between.
          if (!even) flower(prims, 12, Rgba{1, 1, 1, 1}, kHeartYellow, pt[0], pt[1], 0.6f * u, rng.uniform());
          break;
        default: {  // berries
          leaf(prims, lc, pt[0], pt[1], alpha, d);
          for (int b = 0; b < 3; ++b) {
            const float bx = rng.signed_uniform(), by = rng.signed_uniform();
            prims.push_back(Prim::ellipse({pt[0] + 0.4f * u * bx, pt[1] + 0.4f * u * by}, 0.2f * u, 0.2f * u, 0,
                                          scaled(fc, 1.2f), scaled(fc, 0.6f), 1, PrimBlend::Over));
          }
          break;
        }
      }
    }
  } else if (style == Bamboo) {
    // Where each side starts along the perimeter, in the order Line::at walks them.
    const float starts[4] = {0, fl.w, fl.w + fl.h, 2 * fl.w + fl.h};
    const float lens[4] = {fl.w, fl.h, fl.w, fl.h};
    for (int e = 0; e < 4; ++e) {
      // The ends are pulled in by 0.01 so that they stay on their own side; at the exact corner
      // at() already answers for the next one.
      const float a = starts[e] + 0.01f, b = starts[e] + lens[e] - 0.01f;
      // Each side is divided separately, so canes end at the corners and none is bent around one.
      // A side of 854 with s = 79.2 gets 5 pieces.
      const int pieces = std::max(static_cast<int>(std::min(std::round(lens[e] / (2 * s)), kMaxSteps)), 1);
      for (int i = 0; i < pieces; ++i) {
        const Line::At p0 = fl.at(a + (b - a) * static_cast<float>(i) / static_cast<float>(pieces));
        const Line::At p1 = fl.at(a + (b - a) * static_cast<float>(i + 1) / static_cast<float>(pieces));
        seg({p0.x, p0.y}, {p1.x, p1.y}, 0.35f * u, 0.35f * u, vine, scaled(vine, 0.8f));
        // Nodes are a little wider than the cane, 0.4 against 0.35 units, and cover the joint at
        // the end of each piece.
        const Rgba node = scaled(vine, 0.7f);
        prims.push_back(Prim::ellipse({p1.x, p1.y}, 0.4f * u, 0.4f * u, 0, node, node, 1, PrimBlend::Over));
      }
      const int leaves = pieces > 3 ? pieces / 2 : 1;
      for (int l = 0; l < leaves; ++l) {
        const float r = rng.uniform(), r2 = rng.uniform();
        const Line::At p = fl.at(a + (b - a) * r);
        leaf(prims, lc, p.x, p.y, 6.3f * r2, 1.4f * u);
      }
    }
  } else if (style == Waves || style == Zigzag || style == Rope || style == DoubleLine) {
    const int L = static_cast<int>(std::clamp<std::uint32_t>(st.lines, 1, 5));
    const int steps = std::max(static_cast<int>(std::min(std::ceil(P / 2), kMaxSteps)), 8);
    for (int k = 0; k < L; ++k) {
      // Spreads the strands evenly about the frame line: three strands lie at -4, 0 and 4 line
      // widths.
      const float o = 4 * lw * (static_cast<float>(k) - static_cast<float>(L - 1) / 2);
      const auto point = [&](float p) {
        float dl = 0;
        // One full wave per interval, each further strand a quarter interval ahead. As P is N
        // intervals, the wave closes at the start.
        if (style == Waves) dl = 0.4f * u * std::sin(2 * kFramePi * (p + 0.25f * I * static_cast<float>(k)) / I);
        if (style == Zigzag) {
          const float q = p / I;
          // A triangle wave: +0.4 units at whole intervals, -0.4 half way between them.
          dl = 0.4f * u * (4 * std::fabs(q - std::floor(q) - 0.5f) - 1);
        }
        const Line::At a = fl.at(p);
        return std::array<float, 2>{a.x + (o + dl) * a.nx, a.y + (o + dl) * a.ny};
      };
      for (int i = 0; i <= steps; ++i) {
        const float p = P * static_cast<float>(i) / static_cast<float>(steps);
        if (style == Rope) {
          // One strand of the twist on the first step and on each odd one. The step at P is left
          // out because at() wraps it to the start, where it would double the first.
          if (i < steps && (i == 0 || i % 2 == 1)) {
            const std::array<float, 2> c = point(p);
            prims.push_back(Prim::ellipse(c, 0.45f * u, 0.2f * u, fl.at(p).angle + 0.7f, scaled(vine, 1.1f),
                                          scaled(vine, 0.65f), 1, PrimBlend::Over));
          }
        } else if (i > 0) {
          seg(point(P * static_cast<float>(i - 1) / static_cast<float>(steps)), point(p), lw, lw, vine, vine);
        }
      }
      if (style == DoubleLine) {
        // The companion rectangle lies 0.6 units further in than its strand and is drawn thinner.
        const float e = 0.6f * u + o;
        const float x0 = fl.x0 + e, y0 = fl.y0 + e, x1 = fl.x0 + fl.w - e, y1 = fl.y0 + fl.h - e;
        const float r = 0.6f * lw;
        seg({x0, y0}, {x1, y0}, r, r, vine, vine);
        seg({x1, y0}, {x1, y1}, r, r, vine, vine);
        seg({x1, y1}, {x0, y1}, r, r, vine, vine);
        seg({x0, y1}, {x0, y0}, r, r, vine, vine);
      }
    }
    // Corner knobs come after all the strands so that they cover the corners.
    if (style == DoubleLine)
      for (const float p : {0.0f, fl.w, fl.w + fl.h, 2 * fl.w + fl.h}) {
        const Line::At a = fl.at(p);
        prims.push_back(Prim::ellipse({a.x, a.y}, 0.45f * u, 0.45f * u, kFramePi / 4, fc, fc, 1, PrimBlend::Over));
      }
  } else {
    const Rgba snow{0.85f, 0.92f, 1.0f, 1.0f};
    for (int k = 0; k < N; ++k) {
      const Line::At a = fl.at(static_cast<float>(k) * I);
      const std::array<float, 2> pk{a.x, a.y};
      switch (style) {
        case Dots: {
          const float r = (k % 2 == 0 ? 0.4f : 0.22f) * u;
          prims.push_back(Prim::ellipse(pk, r, r, 0, scaled(fc, 1.15f), scaled(fc, 0.75f), 1, PrimBlend::Over));
          break;
        }
        case Scallops: {
          const Line::At b = fl.at(static_cast<float>(k) * I - I / 2);
          const float mx = 0.5f * (b.x + pk[0]), my = 0.5f * (b.y + pk[1]);
          const auto arc = [&](int j) {
            const float th = static_cast<float>(j) * kFramePi / 8;
            return std::array<float, 2>{mx - I / 2 * (std::cos(th) * a.tx + std::sin(th) * a.nx),
                                        my - I / 2 * (std::cos(th) * a.ty + std::sin(th) * a.ny)};
          };
          for (int j = 0; j < 8; ++j) seg(arc(j), arc(j + 1), lw, lw, vine, vine);
          break;
        }
        case Snowflakes:
          for (int j = 0; j < 6; ++j) {
            // Six arms 60 degrees apart; each carries two barbs that branch off at 0.36 of its 0.6
            // units.
            const float g = a.angle + static_cast<float>(j) * kFramePi / 3;
            const std::array<float, 2> end{pk[0] + 0.6f * u * std::cos(g), pk[1] + 0.6f * u * std::sin(g)};
            seg(pk, end, std::max(0.6f * lw, 0.6f), std::max(0.4f * lw, 0.5f), snow, snow);
            const std::array<float, 2> from{pk[0] + 0.36f * u * std::cos(g), pk[1] + 0.36f * u * std::sin(g)};
            for (const float side : {-0.7f, 0.7f})
              seg(from, {from[0] + 0.18f * u * std::cos(g + side), from[1] + 0.18f * u * std::sin(g + side)},
                  std::max(0.4f * lw, 0.5f), 0.4f, snow, snow);
          }
          break;
        case Stars:
          for (int j = 0; j < 5; ++j) {
            // The first of five tapering rays points out of the picture: on the top side the angle
            // is 0 and the ray goes to -90 degrees, which is up.
            const float g = a.angle - kFramePi / 2 + static_cast<float>(j) * 2 * kFramePi / 5;
            const Rgba& c = k % 2 == 1 ? fc : kHeartYellow;
            seg(pk, {pk[0] + 0.55f * u * std::cos(g), pk[1] + 0.55f * u * std::sin(g)}, 0.154f * u, 0.4f, c, c);
          }
          break;
        default: {  // hearts
          // Two strokes from side lobes narrow into a shared tip on the inward side, so hearts
          // point toward the picture's centre line on each side.
          const std::array<float, 2> tip{pk[0] + 0.48f * u * a.nx, pk[1] + 0.48f * u * a.ny};
          for (const float side : {-1.0f, 1.0f}) {
            const std::array<float, 2> lobe{pk[0] + side * 0.24f * u * a.tx - 0.09f * u * a.nx,
                                            pk[1] + side * 0.24f * u * a.ty - 0.09f * u * a.ny};
            seg(lobe, tip, 0.3f * u, 0.6f, fc, fc);
          }
          break;
        }
      }
    }
  }

  const float f = frame_clamp(st.fade, 0, 100) / 100;
  if (f > 0) {
    const float cx = static_cast<float>(rect.x0) + W / 2, cy = static_cast<float>(rect.y0) + H / 2;
    for (Prim& p : prims) {
      // A segment is judged by its first end only, and one factor scales both of its alphas.
      const std::array<float, 2>& anchor = p.kind == PrimKind::Segment ? p.p0 : p.centre;
      const float d = std::max(std::fabs(anchor[0] - cx) / (fl.w / 2), std::fabs(anchor[1] - cy) / (fl.h / 2));
      // d is 1 on the frame line and falls to 0 at the centre; points outside count as 1 and keep
      // their alpha. At fade 50 the factor is 1 - 4(1 - d): 0.6 at d = 0.9 and 0 from d = 0.75
      // inward.
      const float k = std::clamp(1 - 8 * f * (1 - std::min(d, 1.0f)), 0.0f, 1.0f);
      p.c0[3] *= k;
      p.c1[3] *= k;
    }
  }
  return prims;
}

}  // namespace brevanto::render2
