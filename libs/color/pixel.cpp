/*
 * Moves pixels between encoded bytes and normalised floats, and between colour modes. Bytes are
 * assembled and split by shifts, so the little-endian layout holds on any host. A change of mode
 * goes through straight sRGB RGBA: to_rgba expands the source samples and from_rgba_into reduces
 * them to the target's. No state is kept here, but CMYK results depend on the calling thread's
 * current CMYK space.
 */
#include "color/pixel.hpp"

#include <algorithm>
#include <bit>

#include "color/convert.hpp"

namespace brevanto {

float read_sample(std::span<const std::uint8_t> bytes, SampleType sample, std::size_t index) {
  switch (sample) {
    case SampleType::U8:
      return decode_sample_u8(bytes[index]);
    case SampleType::U16: {
      const std::size_t o = index * 2;
      // Low byte first: bytes 0x34, 0x12 give 0x1234.
      const auto k = static_cast<std::uint16_t>(bytes[o] | (bytes[o + 1] << 8));
      return decode_sample_u16(k);
    }
    case SampleType::F32:
    default: {
      const std::size_t o = index * 4;
      const std::uint32_t u = std::uint32_t{bytes[o]} | (std::uint32_t{bytes[o + 1]} << 8) |
                              (std::uint32_t{bytes[o + 2]} << 16) |
                              (std::uint32_t{bytes[o + 3]} << 24);
      return std::bit_cast<float>(u);
    }
  }
}

void encode_pixel(PixelFormat format, std::span<const float> samples,
                  std::span<std::uint8_t> out) {
  // Surplus samples are ignored; with too few, the remaining bytes of `out` keep their old
  // contents.
  const std::size_t n = std::min(samples.size(), format.channels());
  switch (format.sample) {
    case SampleType::U8:
      for (std::size_t i = 0; i < n; ++i) out[i] = encode_sample_u8(samples[i]);
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t k = encode_sample_u16(samples[i]);
        out[2 * i] = static_cast<std::uint8_t>(k & 0xff);
        out[2 * i + 1] = static_cast<std::uint8_t>(k >> 8);
      }
      break;
    case SampleType::F32:
      for (std::size_t i = 0; i < n; ++i) {
        // The bit pattern is stored as it is, so NaN and values outside 0..1 survive.
        const auto u = std::bit_cast<std::uint32_t>(samples[i]);
        for (std::size_t b = 0; b < 4; ++b)
          out[4 * i + b] = static_cast<std::uint8_t>((u >> (8 * b)) & 0xff);
      }
      break;
  }
}

std::array<float, 4> to_rgba(PixelFormat format, std::span<const float> s) {
  // Counts colour channels only, which makes it the index of the alpha sample.
  const std::size_t nc = channels(format.mode);
  const float a = format.alpha ? s[nc] : 1.0f;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return {s[0], s[0], s[0], a};
    case ColorMode::Cmyk: {
      const auto rgb = cmyk_to_rgb(s[0], s[1], s[2], s[3]);
      return {rgb[0], rgb[1], rgb[2], a};
    }
    case ColorMode::Lab: {
      // Undoes the 0..1 packing of Lab: a sample of 0 gives a = -128, 128/255 gives the neutral 0,
      // and 1 gives 127.
      const auto rgb = lab_to_srgb(100.0f * s[0], 255.0f * s[1] - 128.0f, 255.0f * s[2] - 128.0f);
      return {rgb[0], rgb[1], rgb[2], a};
    }
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
    default:
      return {s[0], s[1], s[2], a};
  }
}

std::size_t from_rgba_into(PixelFormat format, std::array<float, 4> rgba, std::span<float> out) {
  const auto [r, g, b, a] = rgba;
  std::size_t n = 0;
  switch (format.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      out[n++] = gray_of(r, g, b);
      break;
    case ColorMode::Cmyk: {
      const auto k = rgb_to_cmyk(r, g, b);
      for (float v : k) out[n++] = v;
      break;
    }
    case ColorMode::Lab: {
      const auto lab = srgb_to_lab(r, g, b);
      out[n++] = lab[0] / 100.0f;
      // The inverse of the offset in to_rgba, so neutral 0 is stored as 128/255. Nothing is
      // clamped here.
      out[n++] = (lab[1] + 128.0f) / 255.0f;
      out[n++] = (lab[2] + 128.0f) / 255.0f;
      break;
    }
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      out[n++] = r;
      out[n++] = g;
      out[n++] = b;
      break;
  }
  if (format.alpha) out[n++] = a;
  return n;
}

std::vector<float> from_rgba(PixelFormat format, std::array<float, 4> rgba) {
  // Five floats hold the largest case, four CMYK inks plus alpha.
  std::array<float, 5> buf{};
  const std::size_t n = from_rgba_into(format, rgba, buf);
  return std::vector<float>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<float> convert_pixel(PixelFormat from, PixelFormat to, std::span<const float> samples) {
  // Equal modes copy the colour samples untouched, so CMYK inks are not altered by a trip through
  // sRGB. Only alpha can change: dropped, copied, or added as opaque 1.
  if (from.mode == to.mode) {
    const std::size_t nc = channels(from.mode);
    std::vector<float> out(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(nc));
    if (to.alpha) out.push_back(from.alpha ? samples[nc] : 1.0f);
    return out;
  }
  return from_rgba(to, to_rgba(from, samples));
}

}  // namespace brevanto
