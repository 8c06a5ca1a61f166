/*
 * Colour arithmetic for adjustments, working on one colour at a time except for a single in-place
 * loop over RGBA pixels. The range tables and the photo filter matrix are built once from the
 * settings, with no pixel involved, while the other routines map a colour directly. hue_sector
 * supplies the hue to both the hue/saturation and the vibrance paths. Vibrance decodes to linear
 * light, adjusts there and encodes again. The hue/saturation loop repeats the arithmetic of its
 * single-colour counterpart without colorize, so a change to one has to be made in the other. No
 * mutable state is kept between calls.
 */
#include "compose/adjust/adjust_color.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "color/srgb_curve.hpp"
#include "compose/core/psblend.hpp"

namespace brevanto::adjust {

namespace {

// NaN reads as the lower bound.
using psblend::clamp01;

// x modulo m brought into 0..m (a negative remainder gets m added).
float wrap_mod(float x, float m) {
  // fmod keeps the sign of x, so -30 modulo 360 gives -30 and then 330. A tiny negative remainder
  // can round up to m itself, so the upper end is inclusive.
  float r = std::fmod(x, m);
  if (r < 0.0f) r += m;
  return r;
}

// x modulo 1 into 0..1; x - trunc(x) is the exact remainder fmod(x, 1) would give.
// The integer conversion stands in for truncf, a library call on baseline x86-64.
float wrap1(float x) {
  // Below 2^23 the value fits the integer type; from there on a float has no fraction left. NaN
  // fails the comparison and goes to fmod, so it never reaches the integer conversion, which would
  // be undefined.
  float r = std::fabs(x) < 8388608.0f ? x - static_cast<float>(static_cast<std::int32_t>(x))
                                       : std::fmod(x, 1.0f);
  if (r < 0.0f) r += 1.0f;
  return r;
}

}  // namespace

// The power branch floors negatives and NaN at 0, because a fractional power of a negative number
// is NaN. Values above 1 are not capped there: 2.0 at gamma 2 becomes 4.0.
float document_decode(float v, bool power_transfer, float gamma) {
  if (!power_transfer) return srgb_decode_nonnegative(v);
  const float x = std::fmax(v, 0.0f);
  return gamma == 1.0f ? x : std::pow(x, gamma);
}

// Inverse of document_decode for non-negative values: 0.25 at gamma 2 returns to 0.5. The exponent
// is a reciprocal, so gamma must not be zero.
float document_encode(float v, bool power_transfer, float gamma) {
  if (!power_transfer) return srgb_encode_nonnegative(v);
  const float x = std::fmax(v, 0.0f);
  return gamma == 1.0f ? x : std::pow(x, 1.0f / gamma);
}

// Returns the hue in sixths of a turn. mx and mn must be the exact extremes of r, g and b, since
// the largest channel is found by equality, and they must differ, since their difference divides.
// For (1, 0, 0.5) the quotient is -0.5, giving 5.5, or 330 degrees. When red and green tie for the
// maximum, both formulas give 1.
float hue_sector(float r, float g, float b, float mx, float mn) {
  const float d = mx - mn;
  if (mx == r) {
    // |g - b| <= d, so the quotient lies in -1..1, where the remainder is the value itself.
    const float x = (g - b) / d;
    if (std::fabs(x) < 6.0f) return x < 0.0f ? x + 6.0f : x;
    return wrap_mod(x, 6.0f);
  }
  if (mx == g) return (b - r) / d + 2.0f;
  return (r - g) / d + 4.0f;
}

// Entry k holds the summed effect of the ranges at hue k / 4095 of a circle, so the first and last
// entries both stand for the same hue. Overlapping ranges add up without being normalised. Hue
// shifts stay in degrees; saturation and lightness become fractions.
HueRangeTables hue_range_tables(std::span<const HueRange, 6> ranges) {
  HueRangeTables out{ToneTable(kToneTableSize, 0.0f), ToneTable(kToneTableSize, 0.0f),
                     ToneTable(kToneTableSize, 0.0f)};
  for (const HueRange& r : ranges) {
    if (r.hue == 0.0f && r.saturation == 0.0f && r.lightness == 0.0f) continue;
    const float b0 = r.bounds[0];
    // Offset of a bound from the first one, around the circle; unusable bounds give 0.
    auto offset = [&](float b) {
      const float diff = b - b0;
      // Measuring from the first bound lets a range cross 0 degrees: bounds 315, 345, 15, 45
      // become offsets 0, 30, 60, 90.
      return std::isfinite(diff) ? wrap_mod(diff, 360.0f) : 0.0f;
    };
    const float o1 = offset(r.bounds[1]);
    // Forcing the offsets to be non-decreasing collapses a section whose bounds are out of order,
    // so no ramp gets a negative width.
    const float o2 = std::max(offset(r.bounds[2]), o1);
    const float o3 = std::max(offset(r.bounds[3]), o2);
    const float ds = r.saturation / 100.0f;
    const float dl = r.lightness / 100.0f;
    for (std::size_t k = 0; k < kToneTableSize; ++k) {
      const float h = static_cast<float>(k) / 4095.0f * 360.0f;
      const float d = wrap_mod(h - b0, 360.0f);
      float w;
      if (d <= o1) {
        // Rising ramp: with a first bound of 315 and o1 of 30, hue 330 has d = 15 and weight 0.5.
        // When o1 is 0 only d = 0 gets here, and the test avoids 0 / 0.
        w = o1 == 0.0f ? 1.0f : d / o1;
      } else if (d <= o2) {
        w = 1.0f;
      } else if (d > o3) {
        w = 0.0f;
      } else {
        // An ordinary d here lies above o2 and up to o3, so the two offsets differ. They can be
        // equal only when d is NaN, as with a first bound that is not finite; all offsets are then
        // 0 and the weight is 1.
        w = o3 == o2 ? 1.0f : (o3 - d) / (o3 - o2);
      }
      out.hue[k] += w * r.hue;
      out.saturation[k] += w * ds;
      out.lightness[k] += w * dl;
    }
  }
  return out;
}

// h is in turns. q and p are the highest and lowest channel values, with l midway between them,
// and the channels read one periodic curve a third of a turn apart. With h = 0, s = 1, l = 0.5, q
// is 1 and p is 0, which gives red.
Rgb3 hsl_to_rgb(float h, float s, float l) {
  if (s <= 0.0f) return {l, l, l};
  const float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  const float p = 2.0f * l - q;
  auto channel = [&](float t) {
    t = wrap1(t);
    if (t < 1.0f / 6.0f) return p + (q - p) * 6.0f * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
    return p;
  };
  return {channel(h + 1.0f / 3.0f), channel(h), channel(h - 1.0f / 3.0f)};
}

// hue is in degrees, saturation and lightness are fractions. With colorize, saturation is the new
// level and its sign is dropped; otherwise it is a relative change, where -1 removes all colour
// and 1 doubles the HSL saturation before clamping.
Rgb3 hue_saturation(Rgb3 c, bool colorize, float hue, float saturation, float lightness) {
  const float mx = std::max({c[0], c[1], c[2]});
  const float mn = std::min({c[0], c[1], c[2]});
  const float l = (mx + mn) / 2.0f;
  float h = 0.0f, s = 0.0f;
  // A near-grey keeps h and s at 0, which avoids dividing by a vanishing difference. Since s is
  // then multiplied, a relative change cannot tint a grey.
  if (!(std::fabs(mx - mn) < 0.0000001f)) {
    s = l > 0.5f ? (mx - mn) / (2.0f - mx - mn) : (mx - mn) / (mx + mn);
    h = hue_sector(c[0], c[1], c[2], mx, mn) / 6.0f;
  }
  float h2, s2;
  if (colorize) {
    h2 = wrap_mod(hue, 360.0f) / 360.0f;
    s2 = std::min(std::fabs(saturation), 1.0f);
  } else {
    h2 = wrap1(h + hue / 360.0f);
    s2 = clamp01(s * (1.0f + saturation));
  }
  Rgb3 out = hsl_to_rgb(h2, s2, l);
  if (lightness > 0.0f) {
    // Moves towards white by the given fraction, while a negative value scales towards black: 0.4
    // becomes 0.7 at 0.5 and 0.2 at -0.5.
    for (float& v : out) v = v + (1.0f - v) * lightness;
  } else if (lightness < 0.0f) {
    for (float& v : out) v = v * (1.0f + lightness);
  }
  return out;
}

namespace {

// wrap1 with the sign fix-up as a select: the branch it replaces follows the colours.
inline float wrap1_select(float x) {
  const float r = std::fabs(x) < 8388608.0f ? x - static_cast<float>(static_cast<std::int32_t>(x))
                                           : std::fmod(x, 1.0f);
  return r < 0.0f ? r + 1.0f : r;
}

// hsl_to_rgb's channel: the same arithmetic, each arm computed and one selected.
inline float hsl_channel(float t, float p, float q) {
  t = wrap1_select(t);
  const float rise = p + (q - p) * 6.0f * t;
  const float fall = p + (q - p) * (2.0f / 3.0f - t) * 6.0f;
  // The selects run from the highest threshold down so that the lowest match wins, as with the
  // early returns in hsl_to_rgb. For t = 0.4, upper is fall, but middle replaces it with q.
  const float upper = t < 2.0f / 3.0f ? fall : p;
  const float middle = t < 0.5f ? q : upper;
  return t < 1.0f / 6.0f ? rise : middle;
}

// hue_sector with the choice of the largest channel as selects: one quotient, the same
// arithmetic for each case.
inline float hue_sector_select(float r, float g, float b, float mx, float mn) {
  const float d = mx - mn;
  const bool red = mx == r, green = mx == g;
  // Red is tested before green, the same tie order as in hue_sector.
  const float num = red ? g - b : (green ? b - r : r - g);
  const float x = num / d;
  if (red && !(std::fabs(x) < 6.0f)) return wrap_mod(x, 6.0f);  // only NaN or infinite x
  const float from_red = x < 0.0f ? x + 6.0f : x;
  const float from_other = x + (green ? 2.0f : 4.0f);
  return red ? from_red : from_other;
}

}  // namespace

void hue_saturation_shift(std::span<float> rgba, float hue, float saturation, float lightness) {
  const float turn = hue / 360.0f;
  const float gain = 1.0f + saturation;
  const float lighten = lightness > 0.0f ? lightness : 0.0f;
  const float darken = 1.0f + lightness;
  const std::size_t n = rgba.size() / 4;
  float* px = rgba.data();
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    // A NaN alpha fails this comparison, so the pixel is processed, the same rule as in map_rgb.
    if (px[3] <= 0.0f) continue;
    const float r = px[0], g = px[1], b = px[2];
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float l = (mx + mn) / 2.0f;
    const bool grey = std::fabs(mx - mn) < 0.0000001f;
    // Both quotients are taken, and thrown away for a grey.
    const float d = mx - mn;
    // Black divides 0 by 0 here; the resulting NaN is dropped by the select below.
    const float sd = l > 0.5f ? d / (2.0f - mx - mn) : d / (mx + mn);
    const float s = grey ? 0.0f : sd;
    const float h = grey ? 0.0f : hue_sector_select(r, g, b, mx, mn) / 6.0f;
    const float h2 = wrap1_select(h + turn);
    const float s2 = clamp01(s * gain);
    float out[3];
    // Greys and fully desaturated colours end here: (0.2, 0.6, 0.4) at saturation -1 becomes 0.4
    // in all channels.
    if (s2 <= 0.0f) {
      out[0] = out[1] = out[2] = l;
    } else {
      const float q = l < 0.5f ? l * (1.0f + s2) : l + s2 - l * s2;
      const float p = 2.0f * l - q;
      out[0] = hsl_channel(h2 + 1.0f / 3.0f, p, q);
      out[1] = hsl_channel(h2, p, q);
      out[2] = hsl_channel(h2 - 1.0f / 3.0f, p, q);
    }
    if (lightness > 0.0f) {
      for (float& v : out) v = v + (1.0f - v) * lighten;
    } else if (lightness < 0.0f) {
      for (float& v : out) v = v * darken;
    }
    px[0] = out[0], px[1] = out[1], px[2] = out[2];
  }
}

// Works on linear values by choosing a new maximum mx2 and a new saturation t2, then rescaling the
// channels to fit. Channels must not be negative: mn below zero pushes t above 1, and the
// fractional power of 1 - t is then NaN.
Rgb3 vibrance_lin(Rgb3 c, float v) {
  const float mx = std::max({c[0], c[1], c[2]});
  const float mn = std::min({c[0], c[1], c[2]});
  // Black, greys and NaN extremes return unchanged, which protects the divisions by mx and by mx -
  // mn.
  if (!(mx > 0.0f && mx - mn > 0.000000001f)) return c;
  const float t = 1.0f - mn / mx;
  // Falls to 0 for fully saturated colours and for a maximum of 1 or more, so in those cases mx2
  // equals mx.
  const float shape = t * (1.0f - t) * (2.0f - t + t * t) * mx * std::fmax(1.0f - mx, 0.0f);
  float t2, mx2;
  if (v < 0.0f) {
    const float a = -v;
    // Even v = -1 leaves some colour: t = 0.75 drops to about 0.37.
    t2 = t * (1.0f - a / 4.0f) * (1.0f - a + a * t * (1.0f + t) / 2.0f);
    mx2 = mx - a * shape;
  } else {
    const float h = 60.0f * hue_sector(c[0], c[1], c[2], mx, mn);
    float w;
    // w marks hues near red and orange: full from 0 to 30 degrees, fading to 0 at 45, and climbing
    // again from 300 to 360. Hue 36 gets 0.6 and hue 330 gets 0.5.
    if (h <= 30.0f) {
      w = 1.0f;
    } else if (h < 45.0f) {
      w = (45.0f - h) / 15.0f;
    } else if (h >= 300.0f) {
      w = (h - 300.0f) / 60.0f;
    } else {
      w = 0.0f;
    }
    // Marked hues get a weaker boost: at v = 0.5, a is 0.5 where w is 0 but about 0.21 where w is
    // 1.
    const float a = v * (1.0f - w) + 0.64f * std::pow(v, 1.6f) * w;
    const float boost = (0.5001f * a + 0.0887f * a * a) * std::pow(t, 0.4374f) *
                        std::pow(1.0f - t, 0.7573f) *
                        std::exp((-0.8113f + 0.5154f * a + 2.8026f * (1.0f - t)) *
                                 std::fmax(1.0f - mx, 0.0f));
    // The cap at 1 keeps the new minimum m2 from going negative.
    t2 = std::min(t * (1.0f + boost), 1.0f);
    mx2 = mx + (v / 4.0f) * shape;
  }
  // Maps mn to m2 and mx to mx2 linearly, so the middle channel keeps its relative position and
  // the hue holds. At v = -1, (0.8, 0.4, 0.2) becomes about (0.746, 0.562, 0.470).
  const float m2 = mx2 * (1.0f - t2);
  const float k = (mx2 - m2) / (mx - mn);
  return {m2 + (c[0] - mn) * k, m2 + (c[1] - mn) * k, m2 + (c[2] - mn) * k};
}

Rgb3 vibrance_px(Rgb3 c, float vibrance, float saturation, bool power_transfer,
                 float transfer_gamma, float ceiling) {
  Rgb3 lin;
  for (int i = 0; i < 3; ++i) lin[i] = document_decode(c[i], power_transfer, transfer_gamma);
  if (vibrance != 0.0f) lin = vibrance_lin(lin, vibrance);
  if (saturation != 0.0f) {
    // y has to be taken before the loop overwrites lin. The weights sum to 1, so a grey equals its
    // own y and stays put, and a saturation of -1 collapses the colour to y. Blue does not
    // contribute.
    const float y = 0.288f * lin[0] + 0.712f * lin[1];
    for (float& v : lin) v = clampf(y + (1.0f + saturation) * (v - y), 0.0f, ceiling);
  }
  Rgb3 out;
  // The ceiling limits the linear value, before encoding. It is applied again here because the
  // earlier clamp is skipped when saturation is 0.
  for (int i = 0; i < 3; ++i)
    out[i] = document_encode(clampf(lin[i], 0.0f, ceiling), power_transfer, transfer_gamma);
  return out;
}

Rgb3 selective_color(Rgb3 c, bool relative, std::span<const std::array<float, 4>, 9> rows) {
  const float r = c[0], g = c[1], b = c[2];
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  // The middle value, as the sum less both extremes.
  const float md = r + g + b - mx - mn;
  // Rows run red, yellow, green, cyan, blue, magenta, then light, neutral and dark tones. When two
  // channels tie for an extreme, the matching weight is 0, so ties cause no jump. (0.8, 0.5, 0.2)
  // weighs red 0.3, yellow 0.3 and neutral 0.4.
  const std::array<float, 9> weight{
      r >= mx ? mx - md : 0.0f,
      b <= mn ? md - mn : 0.0f,
      g >= mx ? mx - md : 0.0f,
      r <= mn ? md - mn : 0.0f,
      b >= mx ? mx - md : 0.0f,
      g <= mn ? md - mn : 0.0f,
      std::fmax((mn - 0.5f) * 2.0f, 0.0f),
      clamp01(1.0f - std::fabs(mx - 0.5f) - std::fabs(mn - 0.5f)),
      std::fmax((0.5f - mx) * 2.0f, 0.0f),
  };
  Rgb3 sum{0.0f, 0.0f, 0.0f};
  for (std::size_t i = 0; i < 9; ++i) {
    if (!(weight[i] > 0.0f)) continue;
    const float k = rows[i][3] / 100.0f;
    for (int ch = 0; ch < 3; ++ch) {
      // The fourth entry of a row acts on all three channels. An entry of 50 at weight 0.3 takes
      // 0.15 off a channel, or 0.075 in relative mode when that channel is 0.5. A channel at 1
      // does not move in relative mode.
      float change = rows[i][ch] / 100.0f + k;
      if (relative) change *= 1.0f - c[ch];
      sum[ch] += change * weight[i];
    }
  }
  return {clamp01(r - sum[0]), clamp01(g - sum[1]), clamp01(b - sum[2])};
}

// Splits the colour into a grey part mn, a secondary part mid - mn and a primary part mx - mid,
// and scales the last two by percentages. With red at 40 and yellow at 60, (0.8, 0.5, 0.2) gives
// 0.2 + 0.18 + 0.12 = 0.5.
float black_white_gray(Rgb3 c, std::span<const float, 6> weights) {
  const float r = c[0], g = c[1], b = c[2];
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float mid = r + g + b - mx - mn;
  // Even indices are red, green, blue and odd ones yellow, cyan, magenta. On a tie the part being
  // weighted is 0, so the index picked has no effect.
  const std::size_t primary = (r >= g && r >= b) ? 0 : (g < b ? 4 : 2);
  const std::size_t secondary = (b <= r && b <= g) ? 1 : (r > g ? 5 : 3);
  return clamp01(mn + (mid - mn) * weights[secondary] / 100.0f +
                 (mx - mid) * weights[primary] / 100.0f);
}

// Builds a row-major matrix for linear RGB: convert to XYZ, scale each axis by the filter, convert
// back. A density that is not finite counts as 0, which makes the gains 1 and the matrix nearly
// the identity.
Matrix3 photo_filter_matrix(const Rgb3& color, float density, bool normalise) {
  const float d = std::isfinite(density) ? clamp01(density) : 0.0f;
  // clamp01 bounds the colour to 0..1 already, where the clamping rules agree.
  const Rgb3 lin{srgb_decode_unclamped(clamp01(color[0])), srgb_decode_unclamped(clamp01(color[1])),
                 srgb_decode_unclamped(clamp01(color[2]))};
  // sRGB to D50 XYZ (Bradford-adapted) and back.
  static constexpr Matrix3 F{0.436074f, 0.385064f, 0.14308f,  0.222504f, 0.716878f,
                             0.060618f, 0.013932f, 0.097104f, 0.714173f};
  static constexpr Matrix3 N{3.133856f,  -1.616867f, -0.490615f, -0.978768f, 1.916142f,
                             0.033454f,  0.071945f,  -0.228991f, 1.405243f};
  Rgb3 xyz;
  for (int i = 0; i < 3; ++i)
    xyz[i] = F[3 * i] * lin[0] + F[3 * i + 1] * lin[1] + F[3 * i + 2] * lin[2];
  // Each gain blends from 1 towards the filter's XYZ relative to the D50 white, so a white filter
  // changes almost nothing.
  std::array<float, 3> gain{(1.0f - d) + d * xyz[0] / 0.96422f, (1.0f - d) + d * xyz[1],
                            (1.0f - d) + d * xyz[2] / 0.82521f};
  // Dividing by the Y gain keeps luminance: black at density 0.25 gives gains of 0.75, which
  // become 1. The threshold avoids dividing by almost nothing, as with black at full density. ty
  // is a copy because the loop overwrites gain[1].
  if (normalise && gain[1] > 0.000001f) {
    const float ty = gain[1];
    for (float& t : gain) t /= ty;
  }
  Matrix3 df;
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j) df[3 * k + j] = gain[k] * F[3 * k + j];
  Matrix3 m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[3 * i + j] = N[3 * i] * df[j] + N[3 * i + 1] * df[3 + j] + N[3 * i + 2] * df[6 + j];
  return m;
}

// The table must hold size cubed RGB triples with red varying fastest, and size must be at least
// 2, because n - 2 is unsigned.
Rgb3 lut3d_sample(std::span<const float> lut, std::uint32_t size, Rgb3 c, bool tetrahedral) {
  const std::size_t n = size;
  std::size_t idx[3];
  float f[3];
  for (int ch = 0; ch < 3; ++ch) {
    const float p = clamp01(c[ch]) * static_cast<float>(n - 1);
    // p >= 0, so truncation is the floor.
    idx[ch] = std::min(static_cast<std::size_t>(p), n - 2);
    f[ch] = p - static_cast<float>(idx[ch]);
  }
  // The first float of the grid colour at the cell corner (dr, dg, db).
  auto at = [&](std::size_t dr, std::size_t dg, std::size_t db) {
    // At size 33, grid point (1, 2, 0) starts at float 3 * (1 + 33 * 2) = 201.
    return lut.data() + 3 * ((idx[0] + dr) + n * ((idx[1] + dg) + n * (idx[2] + db)));
  };
  const float fr = f[0], fg = f[1], fb = f[2];
  Rgb3 out;
  if (!tetrahedral) {
    auto lerp = [](float a, float b, float t) { return a * (1.0f - t) + b * t; };
    const float* c000 = at(0, 0, 0);
    const float* c100 = at(1, 0, 0);
    const float* c010 = at(0, 1, 0);
    const float* c110 = at(1, 1, 0);
    const float* c001 = at(0, 0, 1);
    const float* c101 = at(1, 0, 1);
    const float* c011 = at(0, 1, 1);
    const float* c111 = at(1, 1, 1);
    for (int ch = 0; ch < 3; ++ch) {
      const float x00 = lerp(c000[ch], c100[ch], fr);
      const float x10 = lerp(c010[ch], c110[ch], fr);
      const float x01 = lerp(c001[ch], c101[ch], fr);
      const float x11 = lerp(c011[ch], c111[ch], fr);
      const float y0 = lerp(x00, x10, fg);
      const float y1 = lerp(x01, x11, fg);
      out[ch] = lerp(y0, y1, fb);
    }
    return out;
  }
  // Tetrahedral: the cell is cut into six tetrahedra along its main diagonal; the
  // fractions pick one and weigh its four corners.
  const float* c000 = at(0, 0, 0);
  const float* c111 = at(1, 1, 1);
  const float* p1;
  const float* p2;
  float w0, w1, w2, w3;
  // The path from c000 to c111 steps along the axes from the largest fraction to the smallest, and
  // the weights are the gaps between them, summing to 1. Fractions (0.7, 0.2, 0.5) step red, blue,
  // green with weights 0.3, 0.2, 0.3, 0.2. At a tie the corner that differs between branches
  // weighs 0, so either branch gives the same colour.
  if (fr > fg) {
    if (fg > fb) {
      p1 = at(1, 0, 0), p2 = at(1, 1, 0);
      w0 = 1.0f - fr, w1 = fr - fg, w2 = fg - fb, w3 = fb;
    } else if (fr > fb) {
      p1 = at(1, 0, 0), p2 = at(1, 0, 1);
      w0 = 1.0f - fr, w1 = fr - fb, w2 = fb - fg, w3 = fg;
    } else {
      p1 = at(0, 0, 1), p2 = at(1, 0, 1);
      w0 = 1.0f - fb, w1 = fb - fr, w2 = fr - fg, w3 = fg;
    }
  } else {
    if (fb > fg) {
      p1 = at(0, 0, 1), p2 = at(0, 1, 1);
      w0 = 1.0f - fb, w1 = fb - fg, w2 = fg - fr, w3 = fr;
    } else if (fb > fr) {
      p1 = at(0, 1, 0), p2 = at(0, 1, 1);
      w0 = 1.0f - fg, w1 = fg - fb, w2 = fb - fr, w3 = fr;
    } else {
      p1 = at(0, 1, 0), p2 = at(1, 1, 0);
      w0 = 1.0f - fg, w1 = fg - fr, w2 = fr - fb, w3 = fb;
    }
  }
  // With equal fractions w1 and w2 are 0, so a grey input blends just the two corners on the
  // diagonal.
  for (int ch = 0; ch < 3; ++ch)
    out[ch] = w0 * c000[ch] + w1 * p1[ch] + w2 * p2[ch] + w3 * c111[ch];
  return out;
}

}  // namespace brevanto::adjust
