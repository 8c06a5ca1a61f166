/*
 * Turns paths into fire. flame() seeds one generator, walks the paths and, depending on the type,
 * lays a flame along a path, sets a candle at its first point or plants a row of flames at even
 * distances. draw_flame pushes glow ellipses first and then tongues made of short segments, both
 * displaced by the same sway noise. The generator is passed by reference from flame to flame, so
 * the number and order of its draws fix the picture, and one draw more or less alters what comes
 * later. The noise draws nothing itself; it hashes positions with keys taken from the generator.
 */
#include "algo/render_generators/flame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevanto::render2 {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// clamp with a NaN taken as the lower end.
float clampf(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// The top 24 bits fit a float's significand exactly, so the result lies in [0, 1) and cannot round
// up to 1.
float top24(std::uint64_t v) { return static_cast<float>(v >> 40) * (1.0f / 16777216.0f); }

// The noise cell value of key k at cell i: the SplitMix64 output for the state value
// k ^ (i · c), the mix of that value (as the j-th draw of a state S is the mix of S + j·g).
float hash01(std::uint64_t k, std::int64_t i) {
  return top24(splitmix_mix(k ^ (static_cast<std::uint64_t>(i) * 0xd6e8feb86659fd93ULL)));
}

float vnoise(std::uint64_t k, float z) {
  if (!std::isfinite(z)) z = 0;
  const float fl = std::floor(z);
  const double d = static_cast<double>(fl);
  // Converting a double outside the int64 range is undefined, so a cell that far out falls back to
  // 0.
  const std::int64_t i = std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
  const float phi = z - fl;
  const float s = phi * phi * (3 - 2 * phi);
  const float a = 2 * hash01(k, i) - 1;
  const float b = 2 * hash01(k, static_cast<std::int64_t>(static_cast<std::uint64_t>(i) + 1)) - 1;
  return a + (b - a) * s;
}

// Dividing by 1.5, the sum of the two weights, keeps the result in the range of vnoise.
float fbm(std::uint64_t k1, std::uint64_t k2, float z) { return (vnoise(k1, z) + 0.5f * vnoise(k2, 2.13f * z + 7.1f)) / 1.5f; }

// Factor on a tongue's sideways distance at relative height f. Oval starts at about 0.59, swells
// to 1.3 near f = 0.41 and closes at the tip; Pointed leaves the switch for the squared fall-off.
float profile(FlameShape shape, float f) {
  switch (shape) {
    case FlameShape::Parallel: return 1 - 0.6f * f;
    case FlameShape::ToCenter: return 1 - f;
    case FlameShape::Spread: return 1 + f;
    case FlameShape::Oval: return 1.3f * std::sin((0.85f * f + 0.15f) * kPi);
    case FlameShape::Pointed: break;
  }
  return (1 - f) * (1 - f);
}

struct Stop {
  float f, r, g, b;
};
// Stops in rising f. The thresholds in flame_colour repeat these f values, so both have to change
// together.
constexpr Stop kRamp[] = {{0, 1, 0.98f, 0.85f}, {0.2f, 1, 0.86f, 0.35f}, {0.45f, 1, 0.55f, 0.08f},
                          {0.75f, 0.9f, 0.25f, 0.02f}, {1.0f, 0.6f, 0.08f, 0}};

// A calmer flame of at most 400 pixels, straight up from (x, y) with y growing downward, plus a
// bright core. The changes are made in a copy, so the caller's settings stay as they were.
void draw_candle(std::vector<Prim>& prims, const FlameSettings& s, SplitMix64& rng, float x, float y) {
  const float len = clampf(s.length, 1, 1000), width = clampf(s.width, 1, 1000);
  const float m = std::min(len, 400.0f);
  FlameSettings calm = s;
  calm.turbulent = s.turbulent * 0.3f;
  calm.jag = s.jag * 0.2f;
  calm.flameShape = FlameShape::Oval;
  draw_flame(prims, Spine({{{x, y}}, {{x, y - m}}}), calm, rng, std::max(0.6f * width, 4.0f));
  const Rgba c = flame_colour(s, 0.05f);
  const float a = clampf(s.opacity, 0, 100) * 0.9f / 100;
  prims.push_back(Prim::ellipse({x, y - 0.28f * m}, std::max(0.12f * width, 1.5f), 0.22f * m, 0, {c[0], c[1], c[2], a},
                                {c[0], c[1], c[2], 0}, 2, PrimBlend::Add));
}

}  // namespace

Rgba flame_colour(const FlameSettings& s, float f) {
  const float A = 0.1f * (1 - f) + 0.9f * std::pow(1 - f, 0.7f);
  f = clampf(f, 0, 1);
  if (!s.color) {
    // f = 0.3 picks i = 1 and t = 0.1 / 0.25 = 0.4, so green is 0.86 - 0.4 · 0.31 = 0.736. The
    // highest i is 3, so i + 1 stays inside the ramp.
    std::size_t i = f <= 0.2f ? 0 : f <= 0.45f ? 1 : f <= 0.75f ? 2 : 3;
    const Stop& a = kRamp[i];
    const Stop& b = kRamp[i + 1];
    const float t = (f - a.f) / (b.f - a.f);
    return {a.r + t * (b.r - a.r), a.g + t * (b.g - a.g), a.b + t * (b.b - a.b), A};
  }
  const Rgba& c = *s.color;
  Rgba out{};
  // A custom colour runs from a tint mixed with 60 % white at the base, through the colour itself
  // at f = 0.35, to 60 % of it at the tip: a channel of 0.5 goes 0.8, 0.5, 0.3.
  if (f < 0.35f) {
    const float t = f / 0.35f;
    for (int k = 0; k < 3; ++k) {
      const float pale = 0.6f + 0.4f * c[k];
      out[k] = pale + t * (c[k] - pale);
    }
  } else {
    const float t = (f - 0.35f) / 0.65f;
    for (int k = 0; k < 3; ++k) out[k] = c[k] + t * (0.6f * c[k] - c[k]);
  }
  out[3] = A * c[3];
  return out;
}

void draw_flame(std::vector<Prim>& prims, const Spine& spine, const FlameSettings& s, SplitMix64& rng, float width) {
  const float L = spine.length();
  // Written as !(L >= 1) so that a NaN length is turned away too. The generator is still untouched
  // here, so a skipped flame shifts no later draw.
  if (spine.points.empty() || !(L >= 1)) return;
  constexpr std::uint32_t kQ[] = {6, 10, 16, 24, 36};
  const int n = static_cast<int>(std::round(clampf(s.flameLines, 1, 100) * 0.6f + 3));
  // Segments per tongue: quality sets the least, longer spines get one per 12 pixels, and 160 is
  // the cap. Quality 2 gives 16 at L = 150 and 50 at L = 600.
  const auto K = std::min<std::uint32_t>(std::max<std::uint32_t>(kQ[std::min<std::uint32_t>(s.quality, 4)],
                                                                 static_cast<std::uint32_t>(std::floor(L / 12))),
                                         160);
  float turb = clampf(s.turbulent, 0, 100) / 100, jag = clampf(s.jag, 0, 100) / 100;
  if (s.flameStyle == FlameStyle::Violent) {
    // The added constants keep a violent flame moving even at settings of 0; a turbulence of 25
    // becomes 0.25 · 1.8 + 0.2 = 0.65.
    turb = std::min(turb * 1.8f + 0.2f, 2.0f);
    jag = std::min(jag * 1.8f + 0.15f, 2.0f);
  } else if (s.flameStyle == FlameStyle::Flat) {
    turb *= 0.35f;
    jag *= 0.35f;
  }
  const FlameShape shape = s.randomizeShapes ? static_cast<FlameShape>(rng.next() % 5) : s.flameShape;
  const float opacity = clampf(s.opacity, 0, 100) / 100;
  const float hw = std::max(width, 1.0f) * 0.5f;
  const std::uint64_t key = rng.next();
  const std::uint64_t kA = key ^ 0x5a5a, kB = key ^ 0xffff;
  const float amp = hw * turb, amp16 = 1.6f * amp;
  // Glow centres run from u = 0.05 to 0.675. d uses the same keys and formula as sway below, so
  // the glow stays with the tongues when they lean.
  for (int i = 0; i < 6; ++i) {
    const float u = static_cast<float>(i) / 6 * 0.75f + 0.05f;
    const SpinePoint p = spine.at(u * L);
    const Rgba col = flame_colour(s, u);
    const float d = fbm(kA, kB, 1.7f * u) * amp16 * std::pow(u, 1.4f);
    const float r = (1.25f - u) * hw + 2;
    prims.push_back(Prim::ellipse({p.x - p.ty * d, p.y + p.tx * d}, r, 1.2f * r, std::atan2(p.ty, p.tx),
                                  {col[0], col[1], col[2], 0.16f * opacity}, {col[0], 0.6f * col[1], 0.3f * col[2], 0},
                                  std::max(r, 2.0f), PrimBlend::Add));
  }
  const float tw = std::clamp(hw / static_cast<float>(n) * 2.2f, 0.8f, 10.0f);
  const float bottom = clampf(s.flameBottomAlignment, 0, 100) / 100;
  const float jagamp = 0.25f * hw * jag;
  const float scale = 0.2f * L + 6;
  const auto ramp = [&](float f) {
    Rgba c = flame_colour(s, f);
    for (int k = 0; k < 3; ++k) c[k] = std::clamp(c[k], 0.0f, 1.0f);
    return c;
  };
  for (int j = 0; j < n; ++j) {
    const float lat = n == 1 ? 0.0f : 2.0f * static_cast<float>(j) / static_cast<float>(n - 1) - 1;
    const float r1 = rng.uniform(), r2 = rng.uniform(), r3 = rng.uniform();
    const float F = 0.4f * bottom * r1;
    // Outer tongues are shorter: with F = 0 the middle one ends between 0.7 and 1, the outermost
    // between 0.315 and 0.45. F is at most 0.4, so the lower bound stays below 1, as std::clamp
    // needs.
    const float E = std::clamp(F + (1 - 0.55f * std::pow(std::fabs(lat), 1.5f)) * (0.7f + 0.3f * r2) * (1 - F), F + 0.05f, 1.0f);
    const float span = E - F;
    const float w = tw * (0.6f + 0.69999993f * r3);
    // A key per tongue drives flicker and jag while sway uses the flame's shared keys, so tongues
    // shiver apart but lean together.
    const std::uint64_t kj = (static_cast<std::uint64_t>(j) * 0x517cc1b727220aULL) ^ key;
    std::array<float, 2> prev_pt{};
    float prev_r = 0, prev_f = 0;
    for (std::uint32_t k = 0; k <= K; ++k) {
      const float f = F + span * static_cast<float>(k) / static_cast<float>(K);
      const float d = L * f;
      const SpinePoint p = spine.at(d);
      const float flicker = f * 0.5f * amp * fbm(kj, kj ^ 0xa5a5, d / scale + 0.37f * static_cast<float>(j));
      const float jagged = f * jagamp * vnoise(kj ^ 0x77, d / 5);
      const float sway = fbm(kA, kB, 1.7f * f) * amp16 * std::pow(f, 1.4f);
      const float o = flicker + jagged + profile(shape, f) * hw * lat + sway;
      const std::array<float, 2> pt{p.x - p.ty * o, p.y + p.tx * o};
      const float radius = w * (1 - 0.75f * f);
      const float lambda = std::clamp((f - F) / std::max(span, 0.001f), 0.0f, 1.0f);
      if (k > 0) {
        // The cubic holds the tongue nearly full for long, 0.875 half way up, and reaches 0 at the
        // tip. The square roots below fade it in over the first 0.08 above F.
        const float fade = opacity * (1 - lambda * lambda * lambda);
        Rgba c0 = ramp(prev_f), c1 = ramp(f);
        c0[3] = fade * flame_colour(s, prev_f)[3] * std::sqrt(std::clamp((prev_f - F) / 0.08f, 0.0f, 1.0f));
        c1[3] = fade * flame_colour(s, f)[3] * std::sqrt(std::clamp((f - F) / 0.08f, 0.0f, 1.0f));
        prims.push_back(Prim::segment(prev_pt, pt, prev_r, radius, c0, c1, 1 + 0.6f * w, PrimBlend::Max));
      }
      prev_pt = pt, prev_r = radius, prev_f = f;
    }
  }
}

std::vector<Prim> flame(const FlameSettings& s, const std::vector<Polyline>& paths) {
  std::vector<Prim> prims;
  SplitMix64 rng{(static_cast<std::uint64_t>(s.seed) << 32) ^ 0xd3afd56064501b42ULL};
  const float width = clampf(s.width, 1, 1000);
  const bool multiple = s.flameType != FlameType::OneFlameAlongPath && s.flameType != FlameType::CandleLight;
  for (const Polyline& path : paths) {
    // The bound holds for every type: one flame per path of a document with very many
    // subpaths would otherwise grow without limit.
    if (prims.size() >= kMaxFlamePrims) break;
    if (path.empty()) continue;
    const Spine spine(path);
    const float L = spine.length();
    if (s.flameType == FlameType::OneFlameAlongPath) {
      // A single point, or a path shorter than a pixel, gives no direction to follow and gets a
      // candle instead.
      if (path.size() >= 2 && L >= 1) draw_flame(prims, spine, s, rng, width);
      else draw_candle(prims, s, rng, path[0][0], path[0][1]);
      continue;
    }
    if (!multiple) {
      draw_candle(prims, s, rng, path[0][0], path[0][1]);
      continue;
    }
    const float interval = clampf(s.interval, 1, 1000);
    float N = interval;
    std::size_t M = 1;
    const bool closed = path.size() > 2 && std::fabs(path.front()[0] - path.back()[0]) < 1 &&
                        std::fabs(path.front()[1] - path.back()[1]) < 1;
    if (s.adjustIntervalForLoops && closed) {
      // On a loop the interval is stretched to fit a whole number of times: L = 640 at 60 gives M
      // = 11 and N = 58.2. The last flame then stands one interval before the start instead of
      // crowding the first.
      const float q = std::round(L / interval);
      M = std::isfinite(q) ? static_cast<std::size_t>(std::clamp(q, 1.0f, 2048.0f)) : 1;
      N = L / static_cast<float>(M);
    } else {
      // An open path keeps the interval and also has a flame at its start: L = 150 at 60 gives 3
      // flames, at 0, 60 and 120.
      const float q = std::floor(L / N) + 1;
      M = std::isfinite(q) ? static_cast<std::size_t>(std::clamp(q, 1.0f, 2048.0f)) : 1;
    }
    const float length = clampf(s.length, 1, 1000);
    const float a = s.angle * (kPi / 180);
    // The limit is tested between flames, so the last one is finished whole and the list can end
    // somewhat above it.
    for (std::size_t i = 0; i < M && prims.size() < kMaxFlamePrims; ++i) {
      const SpinePoint p = spine.at(N * static_cast<float>(i));
      float U = length;
      if (s.randomizeLength || s.flameType == FlameType::MultipleFlamesVariousLength) {
        const float S = s.flameType == FlameType::MultipleFlamesVariousLength ? 0.7f : 0.0f;
        const float S2 = std::max(S, 0.4f);
        // Various length scales by 0.3 to 1.35 (S2 = 0.7), plain randomizing by 0.6 to 1.2 (S2 =
        // 0.4).
        U = U * ((1 - S2) + 1.5f * S2 * rng.uniform());
      }
      // By default the flame stands on the path's left side: a path running right, tangent (1, 0),
      // gives (0, -1), which is up.
      float dx = p.ty, dy = -p.tx;
      if (s.flameType == FlameType::MultipleFlamesPathDirections) dx = p.tx, dy = p.ty;
      else if (s.flameType == FlameType::MultipleFlamesOneDirection) dx = std::sin(a), dy = -std::cos(a);
      draw_flame(prims, Spine({{{p.x, p.y}}, {{p.x + U * dx, p.y + U * dy}}}), s, rng, width);
    }
  }
  return prims;
}

}  // namespace brevanto::render2
