/*
 * Turns one placed step of a stroke into finished dabs, for the main tip and for the dual tip. The
 * main build settles what the whole step shares (count, pen readings, base size), then runs shape,
 * scatter, transfer, colour and depth for each dab, in an order where scatter needs the finished
 * radius. Random draws are keyed by a number, a salt and the seed, so skipping one leaves the
 * others unchanged. The running serial and the stroke-wide colour carry over between steps, so
 * steps must arrive in stroke order.
 */
#include "paint/dynamics/builder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "paint/dabs/float_ops.hpp"
#include "paint/dynamics/random.hpp"

namespace brevanto::paint::dynamics {

namespace {

using brush::Control;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kDegToRad = kPi / 180.0f;
constexpr float kRadToDeg = 180.0f / kPi;

float clampf(float v, float lo, float hi) { return clamp_of(v, lo, hi); }
float clamp01(float v) { return clamp_of(v, 0.0f, 1.0f); }

// round half away from zero, for counts.
std::uint32_t round_count(float v, std::uint32_t lo, std::uint32_t hi) {
  // Clamping comes before the cast because converting a NaN or an out-of-range float to an integer
  // is undefined; a NaN ends up as lo.
  const float r = std::round(clampf(v, static_cast<float>(lo), static_cast<float>(hi)));
  return static_cast<std::uint32_t>(r);
}

std::uint32_t clamp_count(std::uint32_t n) { return std::clamp<std::uint32_t>(n, 1, 16); }

// A minimum on its own does not activate a dynamic: without jitter or a control it is ignored.
bool applies(const brush::Dynamic& d) { return d.jitter > 0.0f || d.control != Control::Off; }

// The step's fade position, index / max(fade, 1), at most 1.
float fade_position(std::uint64_t index, std::uint32_t fade_steps) {
  // A fade length of 0 counts as 1, which avoids dividing by zero. With 4 fade steps, index 1
  // gives 0.25 and index 4 onward stays at 1.
  const float n = static_cast<float>(std::max<std::uint32_t>(fade_steps, 1));
  return fmin_of(static_cast<float>(index) / n, 1.0f);
}

// The size scale of a step: the size control when the shape dynamics drive the size, else the
// pressure when it scales the size, else 1. `fade_as_one` makes "fade" count as 1 (spacing).
float size_scale(const brush::BrushSettings& b, const StepInput& step, bool fade_as_one) {
  const brush::Dynamic& size = b.shape_dynamics.size;
  if (b.shape_dynamics.enabled && size.control != Control::Off) {
    // The control moves the scale between the minimum and 1: a minimum of 0.2 and a control value
    // of 0.5 give 0.2 + 0.5 * 0.8 = 0.6.
    const float m = clamp01(size.minimum);
    const float v = (fade_as_one && size.control == Control::Fade)
                        ? 1.0f
                        : control_value(size.control, size.fade_steps, step);
    return m + v * (1.0f - m);
  }
  return b.pressure_size ? clamp01(step.point.pressure) : 1.0f;
}

float tilt_magnitude(const StrokePoint& p) {
  // The two tilts combine as a vector, so 90 and 90 would give about 127; the cap keeps the result
  // a usable angle.
  return clampf(std::hypot(p.tilt_x, p.tilt_y), 0.0f, 90.0f);
}

// The angle control of the shape dynamics, in degrees.
float angle_control(const brush::Dynamic& angle, const StepInput& step, float p, float w) {
  const StrokePoint& pt = step.point;
  switch (angle.control) {
    case Control::Off:
      return 0.0f;
    case Control::Fade:
      return fade_position(step.index, angle.fade_steps) * 360.0f;
    case Control::PenPressure:
      return p * 360.0f;
    case Control::PenTilt:
      // An upright pen has no tilt direction. Without this test signed zeros could make atan2
      // return half a turn.
      if (pt.tilt_x == 0.0f && pt.tilt_y == 0.0f) return 0.0f;
      // The y tilt is negated as the lane negates dy for its direction, so a tilt of (0, -30)
      // gives 90 degrees.
      return std::atan2(-pt.tilt_y, pt.tilt_x) * kRadToDeg;
    case Control::StylusWheel:
      return w * 360.0f;
    case Control::Rotation:
      return pt.rotation;
    case Control::InitialDirection:
      return step.initial_direction * kRadToDeg;
    case Control::Direction:
      return step.direction * kRadToDeg;
  }
  return 0.0f;
}

}  // namespace

// Gives a multiplier from 0 to 1, where 1 leaves the setting at full strength. The two direction
// controls only have meaning as angles, so here they return 1.
float control_value(brush::Control control, std::uint32_t fade_steps, const StepInput& step) {
  const StrokePoint& p = step.point;
  switch (control) {
    case Control::Off:
      return 1.0f;
    case Control::Fade:
      return 1.0f - fade_position(step.index, fade_steps);
    case Control::PenPressure:
      return clamp01(p.pressure);
    case Control::PenTilt:
      // An upright pen gives 1, a 45 degree tilt 0.5 and a flat pen 0.
      return 1.0f - clamp01(std::hypot(p.tilt_x, p.tilt_y) / 90.0f);
    case Control::StylusWheel:
      return clamp01(p.wheel);
    case Control::Rotation: {
      // fmod keeps the sign of its operand, so -90 stays -90 and the next line brings it to 270,
      // which returns 0.75.
      float r = std::fmod(p.rotation, 360.0f);
      if (r < 0.0f) r += 360.0f;
      // A tiny negative rotation rounds up to 360 when moved into the range: that is 0.
      if (r >= 360.0f) r = 0.0f;
      // A NaN or infinite rotation is NaN after fmod and passes both comparisons above; the clamp
      // turns it into 0.
      return clamp01(r / 360.0f);
    }
    case Control::InitialDirection:
    case Control::Direction:
      return 1.0f;
  }
  return 1.0f;
}

float jitter_factor(const brush::Dynamic& d, const StepInput& step, std::uint64_t key,
                    std::uint64_t salt, std::uint64_t seed) {
  if (!applies(d)) return 1.0f;
  const float u = dab_random(key, salt, seed);
  const float m = clamp01(d.minimum);
  const float v = control_value(d.control, d.fade_steps, step);
  // Jitter only lowers the controlled value, and the minimum is a floor for the product too. With
  // minimum 0.2, control 0.5 and jitter 1, a draw of 0.5 gives 0.5 * 0.6 = 0.3, while a draw of
  // 0.9 gives 0.06 and is raised to 0.2.
  return fmax_of((1.0f - u * clamp01(d.jitter)) * (m + v * (1.0f - m)), m);
}

// Spacing follows the size before jitter and ignores fading, so a fading stroke keeps its step
// while its dabs shrink. It draws nothing and takes no serial, so the lane may call it freely.
// Size 20 at spacing 0.25 gives 5 px.
double DabBuilder::step_len(const StepInput& step) const {
  const brush::BrushSettings& b = *brush;
  const float s = b.size * size_scale(b, step, true);
  const float len = fmax_of(s, 1.0f) * fmax_of(b.spacing, 0.01f);
  return static_cast<double>(fmax_of(len, 0.5f));
}

std::array<float, 4> dynamic_color(const DabBuilder& builder, const StepInput& step,
                                   std::uint64_t seed, std::uint64_t key) {
  const brush::BrushSettings& b = *builder.brush;
  const brush::ColorDynamics& cd = b.color_dynamics;
  // Foreground to background.
  const float t0 = cd.fg_bg.control != Control::Off
                       ? 1.0f - control_value(cd.fg_bg.control, cd.fg_bg.fade_steps, step)
                       : 0.0f;
  const float u = dab_random(key, salt::kFgBgJitter, seed);
  // Jitter covers only the way still left to the background: t0 0.4, a draw of 0.5 and full jitter
  // give 0.4 + 0.5 * 0.6 = 0.7.
  const float t = clamp01(t0 + u * (1.0f - t0) * clamp01(cd.fg_bg.jitter));
  std::array<float, 4> c{};
  // Alpha is blended here as well, and then bypasses the HSV steps.
  for (int i = 0; i < 4; ++i) c[i] = b.color[i] + (b.background[i] - b.color[i]) * t;

  // To HSV, H in [0, 6).
  const float r = c[0], g = c[1], bl = c[2];
  const float v_max = std::max({r, g, bl});
  const float chroma = v_max - std::min({r, g, bl});
  float h = 0.0f;
  // Grey has zero chroma, so the test prevents a division by zero and leaves the hue at 0.
  if (chroma > 0.0f) {
    if (v_max == r) {
      h = std::fmod((g - bl) / chroma, 6.0f);
      // Red with more blue than green comes out negative: (1, 0, 0.5) gives -0.5, which becomes
      // 5.5.
      if (h < 0.0f) h += 6.0f;
    } else if (v_max == g) {
      h = (bl - r) / chroma + 2.0f;
    } else {
      h = (r - g) / chroma + 4.0f;
    }
  }
  float s = v_max > 0.0f ? chroma / v_max : 0.0f;
  float v = v_max;

  s = clamp01(s + symmetric(dab_random(key, salt::kSaturationJitter, seed)) *
                      clamp01(cd.saturation_jitter));
  // Purity is applied after the saturation jitter, so -1 gives grey and 1 full saturation whatever
  // was drawn. Between them, 0.5 takes a saturation of 0.4 to 0.7 and -0.5 takes it to 0.2.
  const float purity = clampf(cd.purity, -1.0f, 1.0f);
  s = purity >= 0.0f ? s + purity * (1.0f - s) : (purity + 1.0f) * s;

  float hue = h / 6.0f + symmetric(dab_random(key, salt::kHueJitter, seed)) *
                             clamp01(cd.hue_jitter) * 0.5f;
  // Hue is a fraction of a turn here, so dropping the whole part wraps it: -0.1 becomes 0.9.
  hue -= std::floor(hue);
  if (!(hue >= 0.0f && hue < 1.0f)) hue = 0.0f;  // 1 after rounding, or NaN
  h = hue * 6.0f;

  v = clamp01(v + symmetric(dab_random(key, salt::kBrightnessJitter, seed)) *
                      clamp01(cd.brightness_jitter));

  // Back to RGB by sector.
  const int sector = std::min(static_cast<int>(std::floor(h)), 5);
  // Within a sector one channel stays at v, one at the low p, and the third moves along q or tt.
  // For h 1.25 with s and v at 1, sector 1 gives (0.75, 1, 0).
  const float f = h - static_cast<float>(sector);
  const float p = v * (1.0f - s);
  const float q = v * (1.0f - f * s);
  const float tt = v * (1.0f - (1.0f - f) * s);
  std::array<float, 3> rgb{};
  switch (sector) {
    case 0: rgb = {v, tt, p}; break;
    case 1: rgb = {q, v, p}; break;
    case 2: rgb = {p, v, tt}; break;
    case 3: rgb = {p, q, v}; break;
    case 4: rgb = {tt, p, v}; break;
    default: rgb = {v, p, q}; break;
  }
  return {rgb[0], rgb[1], rgb[2], c[3]};
}

void DabBuilder::build(const StepInput& step, std::vector<Dab>& out) {
  const brush::BrushSettings& b = *brush;
  const brush::ShapeDynamics& sd = b.shape_dynamics;
  const brush::Scattering& sc = b.scattering;
  const brush::Transfer& tr = b.transfer;
  const StrokePoint& pt = step.point;

  // 1. Count, one draw per step so that every dab of the step agrees.
  std::uint32_t n = 1;
  if (sc.enabled) {
    n = clamp_count(sc.count);
    if (applies(sc.count_jitter)) {
      // The key is the step's index, since no dab of this step has a serial yet.
      const float f = jitter_factor(sc.count_jitter, step, step.index, salt::kCountJitter, seed);
      n = round_count(f * static_cast<float>(n), 1, 16);
    }
  }

  // 2. The step's pen readings.
  const float p = clamp01(pt.pressure);
  const float w = clamp01(pt.wheel);
  // The tilt magnitude, only where a dynamic reads it.
  const bool tilt_scaled = sd.size.control == Control::PenTilt && sd.tilt_scale > 0.0f;
  const float tilt = sd.enabled && (tilt_scaled || sd.brush_projection) ? tilt_magnitude(pt) : 0.0f;

  // 3. Base size.
  const float base = b.size * size_scale(b, step, false);

  // Once the stroke's cap is reached, further steps append nothing; a step may also be cut short
  // partway through its count.
  for (std::uint32_t i = 0; i < n && serial < kMaxStrokeDabs; ++i) {
    const std::uint64_t key = serial++;
    Dab d;
    d.x = pt.x;
    d.y = pt.y;
    d.serial = key;
    float size = base;
    float angle = b.angle;
    float roundness = clampf(b.roundness, 0.01f, 1.0f);
    d.flip_x = b.flip_x;
    d.flip_y = b.flip_y;

    if (sd.enabled) {
      if (sd.size.jitter > 0.0f) {
        const float u = dab_random(key, salt::kSizeJitter, seed);
        // The base already contains the size control, so only jitter is applied here;
        // jitter_factor would count the control twice. Base 40, jitter 0.6 and a draw of 0.5 give
        // 28.
        size = base * fmax_of(1.0f - u * fmin_of(sd.size.jitter, 1.0f), clamp01(sd.size.minimum));
      }
      // Angles add up in degrees and are converted to radians only when stored.
      angle = b.angle + angle_control(sd.angle, step, p, w) +
              symmetric(dab_random(key, salt::kAngleJitter, seed)) * clamp01(sd.angle.jitter) *
                  180.0f;
      roundness *= jitter_factor(sd.roundness, step, key, salt::kRoundnessJitter, seed);
      roundness = clampf(roundness, 0.01f, 1.0f);
      // Tilt flattens the tip further: 60 degrees at scale 1 multiplies the roundness by 2/3, and
      // 90 degrees at scale 2 would reach 0, hence the clamp.
      if (tilt_scaled)
        roundness = clampf(roundness * (1.0f - tilt * fmin_of(sd.tilt_scale, 2.0f) / 180.0f),
                           0.01f, 1.0f);
      // The draw toggles the brush's own flip, so a tip that is flipped by default can turn back.
      if (sd.flip_x_jitter && dab_random(key, salt::kFlipXJitter, seed) < 0.5f)
        d.flip_x = !d.flip_x;
      if (sd.flip_y_jitter && dab_random(key, salt::kFlipYJitter, seed) < 0.5f)
        d.flip_y = !d.flip_y;
      if (sd.brush_projection) {
        angle += pt.rotation;
        if (tilt > 0.0f) {
          d.projection_angle = std::atan2(-pt.tilt_y, pt.tilt_x);
          // A 60 degree tilt halves the scale; the 0.05 floor keeps a flat pen from collapsing the
          // tip to nothing.
          d.projection_scale = fmax_of(std::cos(tilt * kDegToRad), 0.05f);
        }
      }
    }
    d.radius = fmax_of(size / 2.0f, 0.5f);

    if (sc.enabled && sc.scatter.jitter > 0.0f) {
      // Scatter is relative to this dab's final radius, so smaller dabs stray less.
      const float amplitude = sc.scatter.jitter *
                              control_value(sc.scatter.control, sc.scatter.fade_steps, step) *
                              d.radius;
      const float o1 = symmetric(dab_random(key, salt::kScatterFirst, seed)) * amplitude;
      if (sc.both_axes) {
        const float o2 = symmetric(dab_random(key, salt::kScatterSecond, seed)) * amplitude;
        d.x += o1;
        d.y += o2;
      } else {
        // The direction was taken with y negated, so the path runs along (cos, -sin) and (sin,
        // cos) is perpendicular to it. A stroke heading right, direction 0, scatters only in y.
        d.x += static_cast<double>(o1 * std::sin(step.direction));
        d.y += static_cast<double>(o1 * std::cos(step.direction));
      }
    }

    float opacity = 1.0f;
    float flow = b.flow;
    if (tr.enabled) {
      opacity = jitter_factor(tr.opacity, step, key, salt::kOpacityJitter, seed);
      flow = b.flow * jitter_factor(tr.flow, step, key, salt::kFlowJitter, seed);
      d.wetness = jitter_factor(tr.wetness, step, key, salt::kWetnessJitter, seed);
      d.mix = jitter_factor(tr.mix, step, key, salt::kMixJitter, seed);
    }
    // Pressure scales the opacity only when the transfer has no opacity control of its own, so the
    // two never multiply.
    if (b.pressure_opacity && !(tr.enabled && tr.opacity.control != Control::Off)) opacity *= p;

    if (!b.color_dynamics.enabled) {
      d.color = b.color;
    } else if (b.color_dynamics.per_tip) {
      d.color = dynamic_color(*this, step, seed, key);
    } else {
      // The first dab's step fixes the colour for the whole stroke, including the pen readings
      // behind its foreground-background control; later steps reuse it.
      if (!stroke_color) stroke_color = dynamic_color(*this, step, seed, 0);
      d.color = *stroke_color;
    }

    d.depth = clamp01(b.texture.depth);
    if (b.texture.enabled && b.texture.each_tip)
      d.depth *= jitter_factor(b.texture.depth_jitter, step, key, salt::kDepthJitter, seed);

    d.flow = clamp01(flow);
    d.opacity = clamp01(opacity);
    // A NaN pen reading (tilt or rotation) must not give the tip a NaN angle.
    d.angle = std::isfinite(angle) ? angle * kDegToRad : 0.0f;
    // An infinite tilt beside a NaN one still has an infinite magnitude, so the projection branch
    // can run and get NaN from atan2.
    if (!std::isfinite(d.projection_angle)) d.projection_angle = 0.0f;
    d.roundness = roundness;
    out.push_back(d);
  }
}

// Dual dabs take only position and direction from the step; pen pressure and tilt do not affect
// them, and flow and opacity keep their defaults.
void DualBuilder::build(const StepInput& step, std::vector<Dab>& out) {
  const brush::DualBrush& db = brush->dual_brush;
  // The dual tip numbers its dabs separately, so its serials can repeat the main tip's; the
  // altered seed keeps their draws apart.
  const std::uint64_t seed = brush->seed ^ kDualSeedXor;
  const std::uint32_t n = clamp_count(db.count);
  const float radius = fmax_of(db.size / 2.0f, 0.5f);
  const float amplitude = db.scatter * radius;
  for (std::uint32_t i = 0; i < n && serial < kMaxStrokeDabs; ++i) {
    const std::uint64_t key = serial++;
    Dab d;
    d.x = step.point.x;
    d.y = step.point.y;
    d.serial = key;
    d.radius = radius;
    const float o1 = symmetric(dab_random(key, salt::kDualScatterFirst, seed)) * amplitude;
    if (db.both_axes) {
      const float o2 = symmetric(dab_random(key, salt::kDualScatterSecond, seed)) * amplitude;
      d.x += o1;
      d.y += o2;
    } else {
      // Same perpendicular offset as the main tip's when only one axis scatters.
      d.x += static_cast<double>(o1 * std::sin(step.direction));
      d.y += static_cast<double>(o1 * std::cos(step.direction));
    }
    d.flip_x = db.flip && dab_random(key, salt::kDualFlip, seed) < 0.5f;
    d.flip_y = false;
    d.angle = db.angle * kDegToRad;
    d.roundness = clampf(db.roundness, 0.01f, 1.0f);
    d.color = {0.0f, 0.0f, 0.0f, 1.0f};
    out.push_back(d);
  }
}

}  // namespace brevanto::paint::dynamics
