/*
 * Computes the pixels of one tile for two filters, a 5 x 5 correlation and a change between RGB,
 * HSB and HSL. Both start from a crop of the source and overwrite only the colour values, so
 * whatever they skip keeps its source value. The correlation reads neighbours from the full source
 * window, never from the output. The model change works on each pixel alone and goes through RGB
 * as the middle step, so any input model pairs with any output model.
 */
#include "algo/filter/other/kernels/other2.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "color/pixel.hpp"

namespace brevanto::other2 {

std::vector<float> custom(const image::Image& image, const Rect& tile, bool alpha,
                          std::span<const float> kernel, float scale, float offset) {
  struct CustomTap {
    std::int32_t dx, dy;
    float w;
  };
  // Turns the kernel into a list of offsets once, so zero weights cost nothing per pixel. Entry 7,
  // for example, becomes dx 0 and dy -1, the pixel straight above.
  std::vector<CustomTap> taps;
  for (std::size_t i = 0; i < std::min<std::size_t>(kernel.size(), 25); ++i)
    if (kernel[i] != 0.0f)
      taps.push_back({static_cast<std::int32_t>(i % 5) - 2, static_cast<std::int32_t>(i / 5) - 2, kernel[i]});
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (taps.empty() || c == 0) return out;
  const float d = scale == 0.0f ? 1.0f : scale;
  const float bias = offset / 255.0f;
  // Alpha is taken to be the last channel, so leaving it out of the count is enough to keep it.
  const std::size_t filtered = alpha ? c - 1 : c;
  if (filtered == 0) return out;
  const std::size_t w = static_cast<std::size_t>(tile.width()), iw = image.width();
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      // The output is indexed from the tile's corner, while the samples below are indexed from the
      // corner of image.rect with its own row width; the two must not be mixed.
      float* px = out.data() + (static_cast<std::size_t>(y - tile.y0) * w + static_cast<std::size_t>(x - tile.x0)) * c;
      for (std::size_t k = 0; k < filtered; ++k) {
        float s = 0.0f;
        for (const CustomTap& t : taps) {
          const std::int64_t sx = x + t.dx, sy = y + t.dy;
          // A skipped neighbour adds 0 and the divisor stays the same, so with positive weights
          // and samples the sum drops near the edges of image.rect.
          if (sx < image.rect.x0 || sx >= image.rect.x1 || sy < image.rect.y0 || sy >= image.rect.y1) continue;
          s = s + t.w * image.samples[(static_cast<std::size_t>(sy - image.rect.y0) * iw +
                                       static_cast<std::size_t>(sx - image.rect.x0)) * c + k];
        }
        px[k] = bias + s / d;
      }
    }
  return out;
}

namespace {

struct Rgb3 {
  float r, g, b;
};

// Here a is the hue, b the saturation and c the brightness or lightness, except for Rgb. For HSB
// (0.5, 1, 1) chroma is 1, m is 0, h6 is 3 and x is 1, which gives (0, 1, 1), cyan.
Rgb3 to_rgb_from(HsbModel model, float a, float b, float c) {
  if (model == HsbModel::Rgb) return {a, b, c};
  float chroma, m;
  if (model == HsbModel::Hsb) {
    chroma = c * b;
    m = c - chroma;
  } else {
    chroma = (1.0f - std::abs(2.0f * c - 1.0f)) * b;
    m = c + chroma * -0.5f;
  }
  // Keeps only the fraction of a turn, so hue 1 gives the same colour as hue 0.
  const float h = a - std::floor(a);
  const float h6 = h * 6.0f;
  // t is h6 modulo 2, which makes x rise and fall between 0 and chroma across neighbouring sixths
  // of the turn.
  float t = h6 - 2.0f * std::trunc(h6 / 2.0f);
  if (t < 0.0f) t += 2.0f;
  const float x = chroma * (1.0f - std::abs(t - 1.0f));
  const float s = std::trunc(h6);
  Rgb3 o;
  if (s == 0.0f) o = {chroma, x, 0};
  else if (s == 1.0f) o = {x, chroma, 0};
  else if (s == 2.0f) o = {0, chroma, x};
  else if (s == 3.0f) o = {0, x, chroma};
  else if (s == 4.0f) o = {x, 0, chroma};
  else o = {chroma, 0, x};
  return {m + o.r, m + o.g, m + o.b};
}

// Grey has no spread between its channels, so its hue and saturation come out as 0 and nothing is
// divided by zero.
std::array<float, 3> from_rgb_to(HsbModel model, float r, float g, float b) {
  if (model == HsbModel::Rgb) return {r, g, b};
  const float mx = std::fmax(std::fmax(r, g), b), mn = std::fmin(std::fmin(r, g), b);
  const float d = mx - mn;
  float hue = 0.0f;
  if (d > 0.0f) {
    float hp;
    // The exact comparison works because mx is a copy of one of the channels. On a tie red is
    // taken before green, and green before blue.
    if (mx == r) {
      hp = std::fmod((g - b) / d, 6.0f);
      // Colours between magenta and red come out negative and are moved up a full turn: (1, 0,
      // 0.5) gives -0.5, then 5.5, a hue of about 0.917.
      if (hp < 0.0f) hp += 6.0f;
    } else if (mx == g) {
      hp = (b - r) / d + 2.0f;
    } else {
      hp = (r - g) / d + 4.0f;
    }
    hue = hp / 6.0f;
  }
  if (model == HsbModel::Hsb) return {hue, mx > 0.0f ? d / mx : 0.0f, mx};
  const float l = (mx + mn) * 0.5f;
  float s = 0.0f;
  if (d > 0.0f) {
    // The divisor nears 0 as the lightness nears 0 or 1, hence its floor; the cap below removes
    // any excess over 1 from rounding.
    s = d / std::fmax(1.0f - std::abs(2.0f * l - 1.0f), 1e-7f);
    if (s > 1.0f) s = 1.0f;
  }
  return {hue, s, l};
}

}  // namespace

std::vector<float> hsb_hsl(const image::Image& image, const Rect& tile, ColorMode mode, bool alpha,
                           HsbModel input, HsbModel output) {
  std::vector<float> out = image.crop(tile);
  const std::size_t c = image.channels;
  if (input == output || c == 0) return out;
  const PixelFormat format{mode, SampleType::F32, alpha};
  // RGB samples are used directly, and alpha or further channels are not touched.
  const bool rgb = mode == ColorMode::Rgb && c >= 3;
  for (std::size_t p = 0; p + c <= out.size(); p += c) {
    float* px = out.data() + p;
    float a, b, cc, al = 1.0f;
    if (rgb) {
      a = px[0], b = px[1], cc = px[2];
    } else {
      std::array<float, 8> buf{};
      std::copy_n(px, std::min<std::size_t>(c, 8), buf.begin());
      const auto rgba = to_rgba(format, buf);
      a = rgba[0], b = rgba[1], cc = rgba[2], al = rgba[3];
    }
    // std::fmax returns the other operand when one is NaN, so a NaN sample becomes 0 before the
    // conversion.
    const auto clamp01 = [](float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); };
    const Rgb3 m = to_rgb_from(input, clamp01(a), clamp01(b), clamp01(cc));
    const auto o = from_rgb_to(output, m.r, m.g, m.b);
    if (rgb) {
      px[0] = o[0], px[1] = o[1], px[2] = o[2];
      continue;
    }
    std::array<float, 8> back{};
    const std::size_t got = from_rgba_into(format, {o[0], o[1], o[2], al}, back);
    // Limited to c values so that a longer result cannot run into the next pixel.
    std::copy_n(back.begin(), std::min(got, c), px);
  }
  return out;
}

}  // namespace brevanto::other2
