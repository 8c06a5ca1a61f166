/*
 * Turns one document adjustment into the kind number, parameter vectors and 4096-wide lookup rows
 * that a GPU kernel reads, and samples gradients into rows of the same width. Control enters
 * through adjustment_program, which visits the adjustment's variant with a Builder; the handler
 * for the held type fills the program, which is then moved out. Handlers pack small settings into
 * the four vectors and put tables into rows through the row helpers. A handler that sets no kind
 * leaves the value 0, which stands for no change. The two gradient functions work apart from this
 * path and return four rows, one per channel.
 */
#include "gpu/compositor/programs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "compose/adjust/adjust_color.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "compose/content/gradient.hpp"
#include "compose/effects/effect_contour.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/fill.hpp"

namespace brevanto::gpu::compositor {

namespace {

using namespace brevanto::adjust;

// Parameter vectors hold only floats, so switches travel as 1 or 0.
float flag(bool b) { return b ? 1.0f : 0.0f; }

// The gamma the kernels decode with: the document gamma, or 0 for the sRGB curve.
float gamma_or_srgb(std::optional<float> g) { return g ? *g : 0.0f; }

// round(x), half away from zero, for the small values it is used on.
float round_half_away(float x) { return std::round(x); }

void levels_record(std::vector<float>& out, const LevelsChannel& c) {
  float gamma = c.gamma;
  // NaN must be replaced before the clamp: std::max(NaN, 0.01f) compares false and hands back the
  // NaN.
  if (std::isnan(gamma)) gamma = 0.01f;
  gamma = std::max(gamma, 0.01f);
  // Each record takes five floats in this order. With the master written first, the record of
  // per-channel entry c starts at float 5 * (c + 1).
  out.insert(out.end(), {c.in_black, c.in_white, gamma, c.out_black, c.out_white});
}

// The gradient map's three rows (red, green, blue) sampled at t = j / 4095 from the stops
// in stored order, without midpoints.
std::vector<std::vector<float>> gradient_map_rows(const GradientMap& gm) {
  std::vector<std::vector<float>> rows(3, std::vector<float>(kLutWidth, 0.0f));
  const auto& s = gm.stops;
  for (std::size_t j = 0; j < kLutWidth; ++j) {
    // Dividing by 4095 rather than 4096 makes the last entry land exactly on t = 1.
    const float t = static_cast<float>(j) / 4095.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      // Without stops this value stays, so all three rows become the identity ramp.
      float v = t;
      if (!s.empty()) {
        if (t <= s[0].first) {
          v = s[0].second[c];
        } else {
          // The last stop's colour holds unless the loop finds a stop at or beyond t, so positions
          // past the final stop stay flat.
          v = s.back().second[c];
          for (std::size_t k = 1; k < s.size(); ++k) {
            if (t <= s[k].first) {
              const float lo = s[k - 1].first, hi = s[k].first;
              // Linear position between the two stops around t: for stops at 0.2 and 0.6, entry j
              // = 1638 has t = 0.4 and u = 0.5, halfway between the colours. The guard keeps an
              // interval without positive width from dividing by zero.
              const float u = hi > lo ? (t - lo) / (hi - lo) : 0.0f;
              v = s[k - 1].second[c] + (s[k].second[c] - s[k - 1].second[c]) * u;
              break;
            }
          }
        }
      }
      rows[c][j] = v;
    }
  }
  return rows;
}

// The comparison is exact: the smallest edit in one range counts as a change, and so does a NaN,
// while a negative zero does not.
bool all_ranges_zero(const HueSaturation& h) {
  return std::all_of(h.ranges.begin(), h.ranges.end(), [](const HueRange& r) {
    return r.hue == 0.0f && r.saturation == 0.0f && r.lightness == 0.0f;
  });
}

// Visitor with one overload per adjustment type; std::visit does not compile if an alternative has
// no matching overload. The tone functions take the complete adjustment rather than the visited
// alternative, hence the reference `whole`, which must outlive the visit. The program starts with
// kind 0 and zeroed vectors, so handlers write only what differs.
struct Builder {
  std::optional<float> gamma;
  SampleType sample;
  const Adjustment& whole;
  AdjustProgram p;

  void operator()(const BrightnessContrast& a) {
    if (a.legacy) {
      p.kind = adjust_kind::BrightnessLegacy;
      // Stopping at 99 keeps the slope 1 / (1 - j) finite; at 99 it is about 100.
      const float c = std::clamp(a.contrast, -100.0f, 99.0f);
      const float j = c / 100.0f;
      // The sign of the contrast picks both the slope and the slot for brightness. Contrast 50
      // gives j = 0.5 and slope 2 with brightness in the first slot; contrast -50 gives slope 0.5
      // with brightness in the last slot.
      if (c >= 0.0f)
        p.p0 = {a.brightness / 255.0f, 1.0f / (1.0f - j), 128.0f / 255.0f, 0.0f};
      else
        p.p0 = {0.0f, 1.0f + j, 128.0f / 255.0f, a.brightness / 255.0f};
    } else {
      p.kind = adjust_kind::BrightnessContrast;
      p.p0 = {a.brightness, a.contrast, 0.0f, 0.0f};
    }
  }
  void operator()(const Levels& a) {
    // 32-bit samples get the raw level records, master first, in one row instead of sampled tone
    // tables.
    if (sample == SampleType::F32) {
      p.kind = adjust_kind::LevelsFloat;
      std::vector<float> row;
      levels_record(row, a.master);
      for (const LevelsChannel& c : a.per_channel) levels_record(row, c);
      p.lut = std::vector<std::vector<float>>{lut_row(row)};
      return;
    }
    tables();
  }
  void operator()(const Curves&) { tables(); }
  // Shared by Curves and by Levels below 32-bit float. The three flags say which of the three
  // tables is an identity for this sample type; the tables are still supplied in that case, so
  // rows 0 to 2 are present whatever the flags.
  void tables() {
    p.kind = adjust_kind::ToneTables;
    const std::array<bool, 3> id = float_tone_identity(whole, sample);
    p.p0 = {flag(id[0]), flag(id[1]), flag(id[2]), 0.0f};
    const ToneTableSet set = tone_luts_depth(whole, sample);
    p.lut = std::vector<std::vector<float>>{lut_row(set.t[0]), lut_row(set.t[1]), lut_row(set.t[2])};
  }
  void operator()(const Exposure& a) {
    p.kind = adjust_kind::Exposure;
    // NaN is tested separately because std::max would return it. Exposure becomes a factor, so +1
    // gives 2 and -1 gives 0.5. A missing document gamma is passed as 2.2 here, not as the 0 that
    // gamma_or_srgb uses.
    const float g = std::isnan(a.gamma) ? 0.01f : std::max(a.gamma, 0.01f);
    p.p0 = {std::exp2(a.exposure), a.offset, g, gamma ? *gamma : 2.2f};
  }
  void operator()(const Vibrance& a) {
    p.kind = adjust_kind::Vibrance;
    // The limit is 1 for integer samples, while 32-bit float gets the largest finite float so that
    // values above 1 are not cut.
    const float ceiling = sample == SampleType::F32 ? std::numeric_limits<float>::max() : 1.0f;
    p.p0 = {a.vibrance / 100.0f, a.saturation / 100.0f, gamma_or_srgb(gamma), ceiling};
    p.p1 = {0.5001f, 0.0887f, 0.4374f, 0.7573f};
    p.p2 = {-0.8113f, 0.5154f, 2.8026f, 0.0f};
  }
  void operator()(const HueSaturation& a) {
    p.kind = adjust_kind::HueSaturation;
    // Neither case needs the per-range tables, so no rows are built and the first slot of p1 stays
    // 0.
    if (a.colorize || all_ranges_zero(a)) {
      p.p0 = {a.hue, a.saturation / 100.0f, a.lightness / 100.0f, flag(a.colorize)};
      return;
    }
    p.p0 = {a.hue, a.saturation / 100.0f, a.lightness / 100.0f, 0.0f};
    // Marks that the three range tables are present. The shift for all hues stays in p0, whose
    // last slot is 0 because colorize is off on this path.
    p.p1 = {1.0f, 0.0f, 0.0f, 0.0f};
    const HueRangeTables t = hue_range_tables(std::span<const HueRange, 6>(a.ranges));
    p.lut = std::vector<std::vector<float>>{lut_row(t.hue), lut_row(t.saturation), lut_row(t.lightness)};
  }
  void operator()(const ColorBalance& a) {
    p.kind = adjust_kind::ColorBalance;
    p.p0 = {a.shadows[0], a.shadows[1], a.shadows[2], 0.0f};
    p.p1 = {a.midtones[0], a.midtones[1], a.midtones[2], 0.0f};
    p.p2 = {a.highlights[0], a.highlights[1], a.highlights[2], 0.0f};
    p.p3 = {flag(a.preserve_luminosity), 0.0f, 0.0f, 0.0f};
  }
  void operator()(const BlackWhite& a) {
    p.kind = adjust_kind::BlackWhite;
    p.p0 = {a.weights[0], a.weights[1], a.weights[2], a.weights[3]};
    // The six weights spill over into this vector. The tint flag is needed because a black tint
    // would otherwise look the same as no tint, both leaving p2 at zero.
    p.p1 = {a.weights[4], a.weights[5], flag(a.tint.has_value()), 0.0f};
    if (a.tint) p.p2 = {(*a.tint)[0], (*a.tint)[1], (*a.tint)[2], 0.0f};
  }
  void operator()(const PhotoFilter& a) {
    p.kind = adjust_kind::PhotoFilter;
    // Luminosity preservation goes one of two ways, never both: for 32-bit float it is built into
    // the matrix, for the other sample types the flag in p3 asks the kernel for it.
    const bool hdr = sample == SampleType::F32;
    const Matrix3 m = photo_filter_matrix(a.color, a.density, hdr && a.preserve_luminosity);
    p.p0 = {m[0], m[1], m[2], 0.0f};
    p.p1 = {m[3], m[4], m[5], 0.0f};
    p.p2 = {m[6], m[7], m[8], 0.0f};
    p.p3 = {flag(a.preserve_luminosity && !hdr), gamma_or_srgb(gamma), 0.0f, 0.0f};
  }
  void operator()(const ChannelMixer& a) {
    p.kind = adjust_kind::ChannelMixer;
    p.p0 = a.matrix[0];
    p.p1 = a.matrix[1];
    p.p2 = a.matrix[2];
    p.p3 = {flag(a.monochrome), 0.0f, 0.0f, 0.0f};
  }
  void operator()(const ColorLookup& a) {
    const std::uint64_t n = a.size;
    if (n < 2 || !a.lut || n > (1u << 20)) return;  // kind 0: no change (the bound keeps 3n³ in range)
    const std::uint64_t count = 3 * n * n * n;
    // A table that is too short leaves kind 0, because the kind is set only after this check;
    // extra values at the end are ignored. A size of 33 needs 3 * 35937 = 107811 floats, which
    // lut_rows spreads over 27 rows, the last holding 1315 of them.
    if (a.lut->size() < count) return;
    p.kind = adjust_kind::ColorLookup;
    p.p0 = {static_cast<float>(n), flag(a.tetrahedral), flag(a.dither), 0.0f};
    p.lut = lut_rows(std::span<const float>(a.lut->data(), static_cast<std::size_t>(count)));
  }
  void operator()(const Invert&) { p.kind = adjust_kind::Invert; }
  void operator()(const Posterize& a) {
    p.kind = adjust_kind::Posterize;
    // Sizes 0 and 1 are raised to 2.
    p.p0 = {static_cast<float>(std::clamp<std::uint32_t>(a.levels, 2, 255)), 0.0f, 0.0f, 0.0f};
  }
  void operator()(const Threshold& a) {
    p.kind = adjust_kind::Threshold;
    // The level is moved to the 0 to 255 scale and made whole: 0.5 gives 127.5 and then 128.
    p.p0 = {round_half_away(a.level * 255.0f), 0.0f, 0.0f, 0.0f};
  }
  void operator()(const GradientMap& a) {
    p.kind = adjust_kind::GradientMap;
    // Reversal is only flagged; the rows below keep the forward order, so they must not be
    // reversed as well.
    p.p0 = {flag(a.reverse), flag(a.dither), 0.0f, 0.0f};
    p.lut = gradient_map_rows(a);
  }
  void operator()(const SelectiveColor& a) {
    p.kind = adjust_kind::SelectiveColor;
    p.p0 = {flag(a.relative), 0.0f, 0.0f, 0.0f};
    std::vector<float> row;
    // The entries are laid end to end in stored order, which fixes the offset of each one in the
    // row.
    for (const auto& r : a.adjustments) row.insert(row.end(), r.begin(), r.end());
    p.lut = std::vector<std::vector<float>>{lut_row(row)};
  }
  // Leaves the program as it started, with kind 0 and no rows.
  void operator()(const adjust::Unsupported&) {}
};

}  // namespace

std::vector<float> lut_row(std::span<const float> table) {
  std::vector<float> row(kLutWidth, 0.0f);
  // The smaller of the two sizes bounds both the read from the table and the write into the row;
  // an empty table leaves zeros.
  std::copy_n(table.begin(), std::min(table.size(), kLutWidth), row.begin());
  return row;
}

std::vector<std::vector<float>> lut_rows(std::span<const float> values) {
  std::vector<std::vector<float>> rows;
  // The loop condition keeps the subtraction below from wrapping around. An empty list gives no
  // rows at all, not one zero row.
  for (std::size_t at = 0; at < values.size(); at += kLutWidth)
    rows.push_back(lut_row(values.subspan(at, std::min(kLutWidth, values.size() - at))));
  return rows;
}

AdjustProgram adjustment_program(const adjust::Adjustment& adjustment, std::optional<float> gamma,
                                 SampleType sample) {
  Builder b{gamma, sample, adjustment, {}};
  // The builder is passed as an lvalue, so the handler writes into this very object and its result
  // can be taken from it afterwards.
  std::visit(b, adjustment.value);
  // The program is a member, so a plain return would copy its rows.
  return std::move(b.p);
}

std::vector<std::vector<float>> gradient_rows(const effects::Gradient& gradient) {
  const effects::PreparedGradient pg = effects::PreparedGradient::create(gradient);
  std::vector<std::vector<float>> rows(4, std::vector<float>(kLutWidth, 0.0f));
  for (std::size_t j = 0; j < kLutWidth; ++j) {
    // Each sample yields four channels for one position, while the texture wants one row per
    // channel, hence the swapped indices.
    const auto c = pg.sample(static_cast<float>(j) / 4095.0f);
    for (std::size_t r = 0; r < 4; ++r) rows[r][j] = c[r];
  }
  return rows;
}

std::vector<std::vector<float>> fill_gradient_rows(const Fill& fill) {
  std::vector<std::vector<float>> rows(4, std::vector<float>(kLutWidth, 0.0f));
  const std::optional<Ramp> ramp = Ramp::create(fill);
  // The rows are allocated zeroed before this test, so a fill without a ramp still returns four
  // rows of full width.
  if (!ramp) return rows;
  for (std::size_t j = 0; j < kLutWidth; ++j) {
    const auto c = ramp->sample(static_cast<float>(j) / 4095.0f);
    for (std::size_t r = 0; r < 4; ++r) rows[r][j] = c[r];
  }
  return rows;
}

}  // namespace brevanto::gpu::compositor
