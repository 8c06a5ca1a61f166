// The colour stage (vibrance and saturation, the parametric and point curves through
// 1024-entry tables, the eight-band colour mixer and colour grading) and the point-curve
// tables it reads.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>

#include "algo/camera_raw/develop.hpp"
#include "algo/camera_raw/stage_math.hpp"
#include "algo/photo_util/par_rows.hpp"

namespace brevanto::camera_raw {

using namespace stage;

namespace {

// Sample i holds i / (n − 1). The n > 1 test keeps that division away from zero, so a single entry
// stays 0 and n = 0 gives an empty table.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> t(n, 0.0f);
  for (std::size_t i = 0; n > 1 && i < n; ++i)
    t[i] = static_cast<float>(i) / static_cast<float>(n - 1);
  return t;
}

// H mod 2 as the stage computes it: H − 2 trunc(H / 2).
inline float mod2(float h) {
  // For h of 0 or more this lies in 0..2, for example 5.5 − 2 · 2 = 1.5.
  return h - 2.0f * std::trunc(h / 2.0f);
}

// The hue in degrees of a colour with largest mx, spread d (0 when d is at most 1e-9).
inline float hue_of(float r, float g, float b, float mx, float d) {
  // Written as a negated comparison so a NaN spread also gives hue 0 and skips the division.
  if (!(d > 0.000000001f)) return 0.0f;
  float h;
  // The exact comparison works because mx has to be one of the three channel values passed in
  // unchanged. When red leads and blue exceeds green the quotient is negative, and adding 6 moves
  // it to the 300..360 degree side.
  if (mx == r) {
    h = std::fmod((g - b) / d, 6.0f);
    if (h < 0) h += 6.0f;
  } else if (mx == g) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  return h * 60.0f;
}

// A hue centre in degrees with the distance on either side at which the band's weight reaches 0.
struct Band {
  float centre, below, above;
};
// Each band's reach equals the distance to its neighbour's centre, so two bands overlap at a hue
// between centres and their weights sum to 1. Hue 45 takes 0.5 from the band at 30 and 0.5 from
// the one at 60. Moving a centre means changing the neighbours' reaches too.
constexpr Band kBands[8] = {{0, 60, 30},   {30, 30, 30},  {60, 30, 60},  {120, 60, 60},
                            {180, 60, 60}, {240, 60, 30}, {270, 30, 30}, {300, 30, 60}};

// Linear interpolation between table entries, which needs at least two of them because n − 2 is
// unsigned. Outside 0..1 the curve continues with slope 1 from its end value, so 1.2 gives the
// last entry plus 0.2 and out-of-range values keep their differences.
inline float lookup(float v, const std::vector<float>& t) {
  const std::size_t n = t.size();
  if (v >= 0.0f && v <= 1.0f) {
    const float p = v * static_cast<float>(n - 1);
    // The cap matters at v = 1: p is 1023 for 1024 entries, i becomes 1022 and the fraction 1
    // lands exactly on the last entry.
    const std::size_t i = std::min(static_cast<std::size_t>(std::floor(p)), n - 2);
    return t[i] + (p - static_cast<float>(i)) * (t[i + 1] - t[i]);
  }
  if (v < 0.0f) return v + t[0];
  return (v - 1.0f) + t[n - 1];
}

// A curve counts only when some point leaves the diagonal by 0.001 levels or more. Curves lying on
// the diagonal are therefore skipped without building a table.
bool curve_is_set(const Curve& c) {
  if (c.size() < 2) return false;
  for (const CurvePoint& p : c)
    if (!(std::fabs(p[0] - p[1]) < 0.001f)) return true;
  return false;
}

// Adds four bell-shaped offsets to the identity, one for each region between the splits. The
// factor 4x(1 − x) is 0 at both ends, so black and white stay fixed whatever the sliders say.
std::vector<float> parametric_table(const CameraRaw& s) {
  const float s1 = clampf(s.curve_splits[0], 5, 95) / 100.0f;
  const float s2 = clampf(s.curve_splits[1], 5, 95) / 100.0f;
  const float s3 = clampf(s.curve_splits[2], 5, 95) / 100.0f;
  struct Region {
    float a, c, w;
  };
  // Each region has an amplitude (0.25 for a slider at 100), a centre halfway between its borders
  // and a width of 1.2 times its span. The 0.1 minimum keeps the width positive when two splits
  // coincide or are out of order.
  const Region regions[4] = {
      {s.curve_shadows / 100.0f * 0.25f, s1 / 2.0f, std::fmax(s1, 0.1f) * 1.2f},
      {s.curve_darks / 100.0f * 0.25f, (s1 + s2) / 2.0f, std::fmax(s2 - s1, 0.1f) * 1.2f},
      {s.curve_lights / 100.0f * 0.25f, (s2 + s3) / 2.0f, std::fmax(s3 - s2, 0.1f) * 1.2f},
      {s.curve_highlights / 100.0f * 0.25f, (s3 + 1.0f) / 2.0f, std::fmax(1.0f - s3, 0.1f) * 1.2f},
  };
  std::vector<float> t(1024);
  for (std::size_t i = 0; i < 1024; ++i) {
    const float x = static_cast<float>(i) / 1023.0f;
    float y = x;
    for (const Region& r : regions) {
      const float q = (x - r.c) / r.w;
      y = y + x * (1.0f - x) * 4.0f * r.a * std::exp(-2.0f * (q * q));
    }
    t[i] = clampf(y, 0.0f, 1.0f);
  }
  // Opposed sliders can make the sum fall along x. The running maximum flattens such stretches, so
  // a brighter input never comes out darker.
  for (std::size_t i = 1; i < 1024; ++i) t[i] = std::fmax(t[i], t[i - 1]);
  return t;
}

struct Tint {
  float r = 0, g = 0, b = 0;
};

Tint wheel_tint(const Wheel& w) {
  float h = std::fmod(w.hue, 360.0f);
  if (h < 0) h += 360.0f;
  const float H = h / 60.0f;
  const float X = 1.0f - std::fabs(mod2(H) - 1.0f);
  float r, g, b;
  switch (static_cast<int>(std::trunc(H))) {
    case 0:
      r = 1, g = X, b = 0;
      break;
    case 1:
      r = X, g = 1, b = 0;
      break;
    case 2:
      r = 0, g = 1, b = X;
      break;
    case 3:
      r = 0, g = X, b = 1;
      break;
    case 4:
      r = X, g = 0, b = 1;
      break;
    default:
      r = 1, g = 0, b = X;
      break;
  }
  const float yh = luma(r, g, b);
  const float k = w.sat / 100.0f * 0.3f;
  return {(r - yh) * k, (g - yh) * k, (b - yh) * k};
}

}  // namespace

// Builds a monotone cubic Hermite curve: sort and thin the points, take the slope of each segment,
// choose a tangent per point, limit the tangents, then sample.
std::vector<float> curve_lut(std::span<const CurvePoint> points, std::size_t n) {
  if (points.size() < 2) return ramp(n);
  struct P {
    float x, y;
  };
  std::vector<P> pts;
  pts.reserve(points.size());
  for (const CurvePoint& p : points) pts.push_back({p[0] / 255.0f, p[1] / 255.0f});
  // The stable sort keeps points with equal x in the caller's order, and the thinning below keeps
  // the first of them.
  std::stable_sort(pts.begin(), pts.end(),
                   [](const P& a, const P& b) { return total_key(a.x) < total_key(b.x); });
  std::vector<P> kept;
  // Dropping points closer than 0.000001 to the last kept one keeps every segment's width above
  // zero for the divisions by h.
  for (const P& p : pts)
    if (kept.empty() || !(std::fabs(p.x - kept.back().x) < 0.000001f)) kept.push_back(p);
  const std::size_t m = kept.size();
  if (m <= 1) return ramp(n);
  std::vector<float> delta(m - 1), t(m);
  for (std::size_t k = 0; k + 1 < m; ++k)
    delta[k] = (kept[k + 1].y - kept[k].y) / std::fmax(kept[k + 1].x - kept[k].x, 0.000001f);
  // The end points have one neighbouring segment each and take its slope.
  t[0] = delta[0];
  t[m - 1] = delta[m - 2];
  // Where the slopes on the two sides differ in sign, or one is 0, the point is a local extreme or
  // the edge of a flat part. A zero tangent there prevents overshoot.
  for (std::size_t k = 1; k + 1 < m; ++k)
    t[k] = delta[k - 1] * delta[k] > 0.0f ? (delta[k - 1] + delta[k]) / 2.0f : 0.0f;
  for (std::size_t k = 0; k + 1 < m; ++k) {
    // A flat segment needs zero tangents at both ends to stay flat, and this also avoids dividing
    // by a zero slope.
    if (delta[k] == 0.0f) {
      t[k] = t[k + 1] = 0.0f;
      continue;
    }
    const float a = t[k] / delta[k], b = t[k + 1] / delta[k];
    const float q = a * a + b * b;
    // Keeping the two tangent ratios inside a circle of radius 3 is sufficient for the cubic to be
    // monotone. Ratios 4 and 3 give q = 25 and tau = 0.6, so they shrink to 2.4 and 1.8.
    if (q > 9.0f) {
      const float tau = 3.0f / std::sqrt(q);
      t[k] = tau * a * delta[k];
      t[k + 1] = tau * b * delta[k];
    }
  }
  std::vector<float> out(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const float v = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
    // Before the first point and after the last one the curve is constant.
    if (v <= kept[0].x) {
      out[i] = kept[0].y;
      continue;
    }
    if (v >= kept[m - 1].x) {
      out[i] = kept[m - 1].y;
      continue;
    }
    // Finds the segment whose right end is at or beyond v. Stopping at l = m − 2 keeps l + 1 a
    // valid index.
    std::size_t l = 0;
    while (l + 2 < m && !(v <= kept[l + 1].x)) ++l;
    const float h = kept[l + 1].x - kept[l].x;
    const float s = (v - kept[l].x) / h;
    const float s2 = s * s, s3 = s2 * s;
    const float y = kept[l].y * (2 * s3 - 3 * s2 + 1) + h * t[l] * (s3 - 2 * s2 + s) +
                    kept[l + 1].y * (3 * s2 - 2 * s3) + h * t[l + 1] * (s3 - s2);
    out[i] = clampf(y, 0.0f, 1.0f);
  }
  return out;
}

void color(std::span<Rgba> pixels, std::size_t width, std::size_t, const CameraRaw& s) {
  // Preparation.
  std::optional<std::vector<float>> parametric, master, red, green, blue;
  // Tables and tints are built once here, and the row workers only read them. A table that is
  // absent is skipped for every pixel.
  if (s.curve_highlights != 0 || s.curve_lights != 0 || s.curve_darks != 0 || s.curve_shadows != 0)
    parametric = parametric_table(s);
  if (curve_is_set(s.point_curve)) master = curve_lut(s.point_curve, 1024);
  if (curve_is_set(s.point_curve_red)) red = curve_lut(s.point_curve_red, 1024);
  if (curve_is_set(s.point_curve_green)) green = curve_lut(s.point_curve_green, 1024);
  if (curve_is_set(s.point_curve_blue)) blue = curve_lut(s.point_curve_blue, 1024);
  const bool mixer = !s.hsl_neutral();
  const Wheel* wheels[4] = {&s.grade_shadows, &s.grade_midtones, &s.grade_highlights,
                            &s.grade_global};
  bool grading = false;
  Tint tints[4];
  for (int i = 0; i < 4; ++i) {
    // A hue without saturation or luminance has no effect, so it does not switch grading on.
    grading = grading || wheels[i]->sat != 0 || wheels[i]->lum != 0;
    tints[i] = wheel_tint(*wheels[i]);
  }
  // Blending gives a half-width bw of 0.15..0.5 and balance moves the midpoint p by up to 0.25
  // either way. Both denominators in the grading weights therefore stay at 0.4 or more.
  const float bw = clampf(s.grade_blending, 0, 100) / 100.0f * 0.35f + 0.15f;
  const float bal = clampf(s.grade_balance, -100, 100) / 100.0f * 0.25f;
  const bool vib_sat = s.vibrance != 0 || s.saturation != 0;

  photo_util::par_rows(pixels, width, [&](std::size_t, std::span<Rgba> row) {
    for (Rgba& px : row) {
      float R = px[0], G = px[1], B = px[2];
      // 1. Vibrance and saturation.
      if (vib_sat) {
        const float mx = std::fmax(std::fmax(R, G), B), mn = std::fmin(std::fmin(R, G), B);
        const float d = mx - mn;
        const float h = hue_of(R, G, B, mx, d);
        // Peaks at hue 25 and reaches 0 at hues 0 and 50; at the peak it halves the effect of
        // vibrance.
        const float skin = clampf(1.0f - std::fabs(h - 25.0f) / 25.0f, 0.0f, 1.0f);
        const float sat = d / mx;
        const float vw = mx > 0.000001f ? 1.0f - sat : 1.0f;
        // Vibrance acts more on weakly saturated pixels. With vibrance 100, saturation 0, hue 25
        // and sat 0.4 the factor is 1 + 0.6 · 0.5 = 1.3.
        float factor =
            1.0f + s.saturation / 100.0f + s.vibrance / 100.0f * vw * (1.0f - 0.5f * skin);
        // Below 0 the factor would flip colours to their complements; at 0 the pixel becomes grey
        // at its own luma.
        factor = factor > 0.0f ? factor : 0.0f;
        const float Y = luma(R, G, B);
        R = Y + (R - Y) * factor;
        G = Y + (G - Y) * factor;
        B = Y + (B - Y) * factor;
      }
      // 2. to 4. The tables.
      if (parametric)
        R = lookup(R, *parametric), G = lookup(G, *parametric), B = lookup(B, *parametric);
      if (master) R = lookup(R, *master), G = lookup(G, *master), B = lookup(B, *master);
      if (red) R = lookup(R, *red);
      if (green) G = lookup(G, *green);
      if (blue) B = lookup(B, *blue);
      // 5. The colour mixer.
      if (mixer) {
        // The hue and saturation formulas need non-negative channels. The clamped copies serve
        // them, while R, G and B themselves stay as they are for near-grey pixels.
        const float Rc = R > 0 ? R : 0, Gc = G > 0 ? G : 0, Bc = B > 0 ? B : 0;
        const float V = std::max({Rc, Gc, Bc});
        const float d = V - std::min({Rc, Gc, Bc});
        const float h = hue_of(Rc, Gc, Bc, V, d);
        const float S = V > 0.000000001f ? d / V : 0.0f;
        if (S > 0.0001f) {
          float hs = 0, ss = 0, ls = 0;
          for (int k = 0; k < 8; ++k) {
            // Signed distance to the band's centre, wrapped into −180..180. Hue 350 against centre
            // 0 gives 890 mod 360 − 180 = −10, so red is weighted from its lower side.
            const float dk = std::fmod(h - kBands[k].centre + 540.0f, 360.0f) - 180.0f;
            const float half = dk >= 0 ? kBands[k].above : kBands[k].below;
            const float w = std::fmax(1.0f - std::fabs(dk) / half, 0.0f);
            hs += w * s.hsl_hue[k];
            ss += w * s.hsl_sat[k];
            ls += w * s.hsl_lum[k];
          }
          // A weighted slider sum of 100 turns the hue by 30 degrees; red at −100 goes to −30 and
          // wraps to 330.
          float h2 = std::fmod(h + hs / 100.0f * 30.0f, 360.0f);
          if (h2 < 0) h2 += 360.0f;
          const float S2 = clampf(S * (1.0f + ss / 100.0f), 0.0f, 1.0f);
          const float C = V * S2, H = h2 / 60.0f;
          const float X = C * (1.0f - std::fabs(mod2(H) - 1.0f));
          float r, g, b;
          switch (static_cast<int>(std::trunc(H))) {
            case 0:
              r = C, g = X, b = 0;
              break;
            case 1:
              r = X, g = C, b = 0;
              break;
            case 2:
              r = 0, g = C, b = X;
              break;
            case 3:
              r = 0, g = X, b = C;
              break;
            case 4:
              r = X, g = 0, b = C;
              break;
            default:
              r = C, g = 0, b = X;
              break;
          }
          const float m = V - C;
          r += m, g += m, b += m;
          // A new hue or saturation changes the luma, so the result is scaled back to the luma the
          // pixel had before the mixer.
          const float Yo = luma(R, G, B), Yn = luma(r, g, b);
          if (Yn > 0.000001f) {
            const float f = Yo / Yn;
            r *= f, g *= f, b *= f;
          }
          // Scaling by the original saturation fades the luminance sliders towards grey; at S = 1
          // a sum of 100 doubles the pixel.
          const float lum = std::exp2(S * ls / 100.0f);
          R = r * lum, G = g * lum, B = b * lum;
        }
      }
      // 6. Colour grading.
      if (grading) {
        // The weights are fixed from the luma before any wheel acts, so an earlier wheel does not
        // change the weight of a later one.
        const float Yg = clampf(luma(R, G, B), 0.0f, 1.0f);
        const float p = 0.5f + bal;
        // Shadows fade out at p + bw, highlights begin at p − bw, and midtones take what remains.
        // With blending and balance at 0 those limits are 0.65 and 0.35.
        const float ws = 1.0f - smoothstep(clampf(Yg / (p + bw), 0.0f, 1.0f));
        const float wh = smoothstep(clampf((Yg - (p - bw)) / (1.0f - (p - bw)), 0.0f, 1.0f));
        const float wm = std::fmax(1.0f - ws - wh, 0.0f);
        const float weights[4] = {ws, wm, wh, 1.0f};
        for (int i = 0; i < 4; ++i) {
          R += tints[i].r * weights[i];
          G += tints[i].g * weights[i];
          B += tints[i].b * weights[i];
          if (wheels[i]->lum != 0) {
            // The gain also multiplies the tints added so far, so the order of the wheels affects
            // the result. The global wheel, index 3, has the same gain everywhere.
            const float f = i == 3 ? std::exp2(wheels[i]->lum / 100.0f * 0.6f)
                                   : std::exp2(wheels[i]->lum * weights[i] / 100.0f * 0.6f);
            R *= f, G *= f, B *= f;
          }
        }
      }
      px[0] = R, px[1] = G, px[2] = B;
    }
  });
}

}  // namespace brevanto::camera_raw
