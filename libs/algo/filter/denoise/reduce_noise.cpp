/*
 * Removes noise on planes that cover the whole input image and cuts out the wanted rectangle only
 * at the end. reduce_noise scales its settings to 0..1, fills y and the chroma planes c1 and c2 by
 * the layout split_of picks, then changes them in place, so each step reads what the one before it
 * left. The order matters: y is cleaned before it guides the chroma planes and sharpened only
 * after that, which keeps the added contrast out of the guide. guided does the smoothing for both
 * and keeps no state between calls.
 */
#include "algo/filter/denoise/reduce_noise.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "algo/camera_raw/filters.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "base/numeric.hpp"
#include "color/pixel.hpp"

namespace brevanto::denoise {

namespace {

// NaN comes out as lo, because fmax returns its other argument; std::clamp would pass it on.
float clamp_to(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

enum class Split { Grey, Rgb, Lab, ThroughRgba };

Split split_of(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return Split::Grey;
    case ColorMode::Rgb:
      return Split::Rgb;
    case ColorMode::Lab:
      return Split::Lab;
    case ColorMode::Indexed:
    case ColorMode::Cmyk:
    case ColorMode::Multichannel:
      break;
  }
  return Split::ThroughRgba;
}

// The weights add up to 1, so a grey pixel keeps its value. The last step of reduce_noise solves
// this same sum for green, so the two must change together.
float luma(float r, float g, float b) { return b * 0.114f + (g * 0.587f + r * 0.299f); }

}  // namespace

// The box means are the develop pipeline's (camera_raw::box_mean): 64-bit running sums, edges
// repeated, one plane at a time.
std::vector<float> guided(const std::vector<float>& guide, const std::vector<float>& input,
                          std::size_t width, std::size_t height, std::uint32_t radius,
                          float eps) {
  const std::size_t n = width * height;
  std::vector<float> gg(n), gp(n);
  for (std::size_t i = 0; i < n; ++i) gg[i] = guide[i] * guide[i], gp[i] = guide[i] * input[i];
  const std::vector<float> mi = camera_raw::box_mean(guide, width, height, radius);
  const std::vector<float> mp = camera_raw::box_mean(input, width, height, radius);
  const std::vector<float> mii = camera_raw::box_mean(gg, width, height, radius);
  const std::vector<float> mip = camera_raw::box_mean(gp, width, height, radius);
  // Swapping with an empty vector gives the memory back before more planes are allocated; clear()
  // would keep the capacity.
  std::vector<float>().swap(gg);
  std::vector<float>().swap(gp);
  std::vector<float> a(n), b(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Rounding can push the variance slightly below zero, so it is held at 0 and a positive eps
    // keeps the divisor above zero. With a plane guiding itself, a is var / (var + eps): for eps
    // 0.0005 a variance of 0.01 gives about 0.95 and the edge stays, 0.0001 gives about 0.17 and
    // the pixel moves toward its mean.
    a[i] = (mip[i] - mp[i] * mi[i]) / (eps + std::fmax(mii[i] - mi[i] * mi[i], 0.0f));
    b[i] = mp[i] - mi[i] * a[i];
  }
  const std::vector<float> ma = camera_raw::box_mean(a, width, height, radius);
  const std::vector<float> mb = camera_raw::box_mean(b, width, height, radius);
  std::vector<float> q(n);
  for (std::size_t i = 0; i < n; ++i) q[i] = ma[i] * guide[i] + mb[i];
  return q;
}

std::vector<float> reduce_noise(const image::Image& image, const Rect& rect, ColorMode mode,
                                bool alpha, float strength, float preserve_details,
                                float reduce_color_noise, float sharpen_details,
                                bool remove_jpeg_artifact) {
  const float s10 = clamp_to(strength, 0.0f, 10.0f);
  const float s = s10 / 10.0f;
  const float d = clamp_to(preserve_details, 0.0f, 100.0f) / 100.0f;
  const float c = clamp_to(reduce_color_noise, 0.0f, 100.0f) / 100.0f;
  const float k = clamp_to(sharpen_details, 0.0f, 100.0f) / 100.0f;
  const std::size_t w = image.width(), h = image.height(), ch = image.channels;
  const std::size_t n = w * h;
  // preserve_details is not tested because it only tunes the luminance step, which needs strength
  // above 0.
  if ((s <= 0.0f && c <= 0.0f && k <= 0.0f && !remove_jpeg_artifact) || n == 0 || ch == 0)
    return image.crop(rect);

  const Split split = split_of(mode);
  // A mode that goes through RGBA has chroma whatever its channel count; RGB and Lab need three
  // channels, or only px[0] is filtered.
  const bool chroma = split != Split::Grey && (split == Split::ThroughRgba || ch >= 3);
  const PixelFormat format{mode, SampleType::F32, alpha};
  std::vector<float> y(n), c1, c2;
  if (chroma) c1.resize(n), c2.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const float* px = image.samples.data() + i * ch;
    switch (split) {
      case Split::Grey:
        y[i] = px[0];
        break;
      case Split::Lab:
        y[i] = px[0];
        if (chroma) c1[i] = px[1], c2[i] = px[2];
        break;
      case Split::Rgb:
      case Split::ThroughRgba: {
        float r = 0, g = 0, b = 0;
        if (split == Split::Rgb && ch >= 3) {
          r = px[0], g = px[1], b = px[2];
        } else if (split == Split::Rgb) {
          r = g = b = px[0];
        } else {
          std::array<float, 8> buf{};
          std::copy_n(px, std::min<std::size_t>(ch, 8), buf.begin());
          const auto rgba = to_rgba(format, buf);
          r = rgba[0], g = rgba[1], b = rgba[2];
        }
        y[i] = luma(r, g, b);
        if (chroma) c1[i] = b - y[i], c2[i] = r - y[i];
        break;
      }
    }
  }
  // 2. The 8-pixel grid of JPEG blocks softened (the image's outermost pixels kept).
  if (remove_jpeg_artifact && w >= 3 && h >= 3) {
    const std::vector<float> copy = y;
    const auto on_grid = [](std::int64_t p) {
      // The remainder of a negative p is negative or zero, hence the added 8: p = -1 gives 7.
      // Remainders 7 and 0 are the two pixels that meet at a block border.
      const std::int64_t m = ((p % 8) + 8) % 8;
      return m == 7 || m == 0;
    };
    for (std::size_t j = 1; j + 1 < h; ++j)
      for (std::size_t i = 1; i + 1 < w; ++i) {
        // The image's own origin is added so that the grid stays put whichever part of the picture
        // this image covers.
        if (!on_grid(image.rect.x0 + static_cast<std::int64_t>(i)) && !on_grid(image.rect.y0 + static_cast<std::int64_t>(j))) continue;
        float sum = 0.0f;
        for (std::size_t dy = 0; dy < 3; ++dy)
          for (std::size_t dx = 0; dx < 3; ++dx) sum += copy[(j + dy - 1) * w + (i + dx - 1)];
        // Reading from the copy keeps the result independent of scan order. The pixel itself
        // weighs 5/9, each of its eight neighbours 1/18.
        y[j * w + i] = copy[j * w + i] * 0.5f + (sum * 0.5f) / 9.0f;
      }
  }
  // 3. Luminance noise.
  if (s > 0.0f) {
    const auto r = static_cast<std::uint32_t>(std::min<std::int64_t>(sat_i32(std::round(double{s10 * 0.4f + 1.0f})), 5));
    const float e = s * 0.05f + 0.004f;
    // Strength 6 gives radius 3 (3.4 rounded) and e = 0.034. Preserving 60 % scales e * e by 0.45;
    // at 100 % the factor is still 0.05, so eps stays positive.
    const std::vector<float> q = guided(y, y, w, h, r, (e * e) * (1.05f - d));
    const float gain = std::sqrt(s);
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + gain * (q[i] - y[i]);
  }
  // 4. Colour noise, guided by the luminance.
  if (c > 0.0f && chroma) {
    // A setting of 45 gives 4.6, so radius 5. These radii and the luminance ones must stay within
    // the margin the filter's halo asks for.
    const auto r = static_cast<std::uint32_t>(std::min<std::int64_t>(sat_i32(std::round(double{c * 8.0f + 1.0f})), 9));
    const float e = c * 0.05f + 0.01f;
    for (std::vector<float>* plane : {&c1, &c2}) {
      const std::vector<float> q = guided(y, *plane, w, h, r, e * e);
      for (std::size_t i = 0; i < n; ++i) (*plane)[i] = (*plane)[i] + c * (q[i] - (*plane)[i]);
    }
  }
  // 5. Detail sharpening against a Gaussian of radius 1.
  if (k > 0.0f) {
    std::vector<float> blurred = y;
    fxutil::gauss_blur_n(blurred, w, h, 1, 1.0f);
    for (std::size_t i = 0; i < n; ++i) y[i] = y[i] + (k * (y[i] - blurred[i])) * 1.2f;
  }
  // 6. Recombined into the output rectangle.
  std::vector<float> out = image.crop(rect);
  // Pixels of rect outside the image keep what crop put there; only the overlap has plane values
  // to write.
  const Rect in = Rect::intersect(rect, image.rect);
  const std::size_t ow = static_cast<std::size_t>(rect.width());
  for (std::int64_t yy = in.y0; yy < in.y1; ++yy)
    for (std::int64_t xx = in.x0; xx < in.x1; ++xx) {
      const std::size_t i = static_cast<std::size_t>(yy - image.rect.y0) * w + static_cast<std::size_t>(xx - image.rect.x0);
      float* px = out.data() + (static_cast<std::size_t>(yy - rect.y0) * ow + static_cast<std::size_t>(xx - rect.x0)) * ch;
      if (split == Split::Grey || (split == Split::Rgb && !chroma)) {
        px[0] = y[i];
        continue;
      }
      if (split == Split::Lab) {
        px[0] = y[i];
        if (chroma) px[1] = c1[i], px[2] = c2[i];
        continue;
      }
      const float r = y[i] + c2[i], b = y[i] + c1[i];
      const float g = ((y[i] + r * -0.299f) + b * -0.114f) / 0.587f;
      if (split == Split::Rgb) {
        px[0] = r, px[1] = g, px[2] = b;
        continue;
      }
      // Alpha comes from the cropped original and goes into the conversion, since the planes do
      // not carry it.
      const float a = alpha ? px[ch - 1] : 1.0f;
      std::array<float, 8> back{};
      const std::size_t got = from_rgba_into(format, {r, g, b, a}, back);
      // Limited to the layer's channels, so a longer conversion result cannot run into the next
      // pixel.
      std::copy_n(back.begin(), std::min(got, ch), px);
    }
  return out;
}

}  // namespace brevanto::denoise
