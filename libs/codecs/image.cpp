/*
 * Builds pixel buffers from raw bytes, typed samples or normalized floats, and converts them
 * between sample types and channel layouts. Pixels sit in one interleaved byte vector in native
 * byte order, so wider samples are moved with memcpy rather than through cast pointers. The
 * construction routes end in one size check, which the pixel loops of the conversion rely on. A
 * conversion that cannot copy bytes expands the samples to floats, maps the channels and quantizes
 * the result; integer samples span 0..1 there, while float samples keep values outside it.
 */
#include "codecs/image.hpp"

#include <bit>
#include <cmath>
#include <cstring>

namespace brevanto::codecs {

// Rounds to nearest, ties to even, by working on the bits. Finite values too large for a half
// become infinity, and the sign is kept even for zero.
std::uint16_t f32_to_f16(float v) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(v);
  const std::uint16_t sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t exp = (x >> 23) & 0xFFu;
  std::uint32_t mant = x & 0x7FFFFFu;
  // Setting 0x200 keeps a NaN a NaN: a payload held only in the low 13 bits would otherwise shift
  // out and leave the pattern of infinity.
  if (exp == 0xFF) return static_cast<std::uint16_t>(sign | 0x7C00u | (mant ? 0x200u | (mant >> 13) : 0u));
  const int e = static_cast<int>(exp) - 127 + 15;
  if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7C00u);
  if (e <= 0) {
    if (e < -10) return sign;  // below half the smallest subnormal: rounds to zero
    // Subnormal halves have no implicit leading one, so it is made explicit before shifting. For
    // 2^-24, e is -9 and the shift 23, which gives h = 1, the smallest subnormal. Rounding up from
    // 0x3FF gives 0x400, which is the smallest normal number.
    mant |= 0x800000u;
    const unsigned shift = static_cast<unsigned>(14 - e);
    std::uint32_t h = mant >> shift;
    const std::uint32_t rem = mant & ((1u << shift) - 1u), half = 1u << (shift - 1);
    if (rem > half || (rem == half && (h & 1u))) ++h;
    return static_cast<std::uint16_t>(sign | h);
  }
  // Example: 65520 has e = 30 and gives h = 0x7BFF with rem exactly 0x1000. The tie goes to even,
  // so h becomes 0x7C00, infinity.
  std::uint32_t h = (static_cast<std::uint32_t>(e) << 10) | (mant >> 13);
  const std::uint32_t rem = mant & 0x1FFFu;
  if (rem > 0x1000u || (rem == 0x1000u && (h & 1u))) ++h;  // a carry into the exponent is correct
  return static_cast<std::uint16_t>(sign | h);
}

// Exact for every finite half, since a float holds them all.
float f16_to_f32(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  const std::uint32_t exp = (h >> 10) & 0x1Fu, mant = h & 0x3FFu;
  std::uint32_t x;
  if (exp == 0) {
    if (mant == 0) {
      x = sign;
    } else {
      // A subnormal half is worth mant * 2^-24, which is a normal float, so ldexp does the
      // renormalizing.
      const float f = std::ldexp(static_cast<float>(mant), -24);
      return sign ? -f : f;
    }
  } else if (exp == 31) {
    x = sign | 0x7F800000u | (mant << 13);
  } else {
    // 112 is the difference of the exponent biases, 127 - 15. For 0x3C00 the exponent 15 becomes
    // 127, giving 1.0.
    x = sign | ((exp + 112u) << 23) | (mant << 13);
  }
  return std::bit_cast<float>(x);
}

namespace {

template <class T>
std::vector<std::uint8_t> as_bytes_vec(std::span<const T> v) {
  std::vector<std::uint8_t> out(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(out.data(), v.data(), out.size());
  return out;
}

// Clamp to 0..1, scale, round half away from zero, cap; NaN gives 0.
inline std::uint32_t quantize_int(float v, float full) {
  // Written as a negated test because comparisons with NaN are false; a NaN reaching the integer
  // casts below would be undefined behaviour.
  if (!(v > 0.0f)) return 0;  // NaN and everything at or below 0
  if (v >= 1.0f) return static_cast<std::uint32_t>(full);
  const float r = std::round(v * full);
  return r >= full ? static_cast<std::uint32_t>(full) : static_cast<std::uint32_t>(r);
}

}  // namespace

std::expected<Image, CodecError> Image::from_raw(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s,
                                                 std::vector<std::uint8_t> data) {
  // Two 32-bit factors cannot overflow 64 bits; only the multiplications by channels and sample
  // size need checking.
  const std::uint64_t pixels = std::uint64_t{w} * h;
  std::uint64_t expected = 0;
  if (__builtin_mul_overflow(pixels, std::uint64_t{channels(l)}, &expected) ||
      __builtin_mul_overflow(expected, std::uint64_t{bytes_per_sample(s)}, &expected))
    return std::unexpected(CodecError::invalid("image size overflows usize"));
  // The match must be exact, so a zero width or height accepts only an empty buffer. An RGB U16
  // image of 2x2 needs 2 * 2 * 3 * 2 = 24 bytes.
  if (data.size() != expected)
    return std::unexpected(CodecError::invalid(
        "buffer has " + std::to_string(data.size()) + " bytes, expected " + std::to_string(expected) + " for " +
        std::to_string(w) + "x" + std::to_string(h) + " " + std::string(printed_name(l)) + " " +
        std::string(printed_name(s))));
  Image img;
  img.width = w;
  img.height = h;
  img.layout = l;
  img.sample = s;
  img.data = std::move(data);
  return img;
}

std::expected<Image, CodecError> Image::from_u16(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                 std::span<const std::uint16_t> samples) {
  return from_raw(w, h, l, SampleType::U16, as_bytes_vec(samples));
}
// Takes half-float bit patterns as they are; no numeric conversion happens.
std::expected<Image, CodecError> Image::from_f16(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                 std::span<const std::uint16_t> bits) {
  return from_raw(w, h, l, SampleType::F16, as_bytes_vec(bits));
}
std::expected<Image, CodecError> Image::from_f32(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                 std::span<const float> samples) {
  return from_raw(w, h, l, SampleType::F32, as_bytes_vec(samples));
}
std::expected<Image, CodecError> Image::from_normalized(std::uint32_t w, std::uint32_t h, ChannelLayout l,
                                                        SampleType s, std::span<const float> values) {
  return from_raw(w, h, l, s, quantize(values, s));
}

// Integer types clamp to 0..1 and lose NaN, while F16 and F32 keep negative values, values above 1
// and NaN.
std::vector<std::uint8_t> quantize(std::span<const float> values, SampleType s) {
  std::vector<std::uint8_t> out(values.size() * bytes_per_sample(s));
  switch (s) {
    case SampleType::U8:
      for (std::size_t i = 0; i < values.size(); ++i) out[i] = static_cast<std::uint8_t>(quantize_int(values[i], 255.0f));
      break;
    case SampleType::U16:
      for (std::size_t i = 0; i < values.size(); ++i) {
        const auto v = static_cast<std::uint16_t>(quantize_int(values[i], 65535.0f));
        std::memcpy(out.data() + 2 * i, &v, 2);
      }
      break;
    case SampleType::F16:
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint16_t v = f32_to_f16(values[i]);
        std::memcpy(out.data() + 2 * i, &v, 2);
      }
      break;
    case SampleType::F32:
      if (!values.empty()) std::memcpy(out.data(), values.data(), out.size());
      break;
  }
  return out;
}

// The index counts samples, not bytes, and is not checked here, so it must stay below the number
// of samples held.
float Image::sample_normalized(std::size_t i) const {
  switch (sample) {
    case SampleType::U8: return static_cast<float>(data[i]) / 255.0f;
    case SampleType::U16: {
      std::uint16_t v;
      std::memcpy(&v, data.data() + 2 * i, 2);
      return static_cast<float>(v) / 65535.0f;
    }
    case SampleType::F16: {
      std::uint16_t v;
      std::memcpy(&v, data.data() + 2 * i, 2);
      return f16_to_f32(v);
    }
    case SampleType::F32: {
      float v;
      std::memcpy(&v, data.data() + 4 * i, 4);
      return v;
    }
  }
  return 0.0f;
}

std::vector<float> Image::to_normalized() const {
  const std::size_t n = data.size() / bytes_per_sample(sample);
  std::vector<float> out(n);
  if (sample == SampleType::F32) {
    if (n) std::memcpy(out.data(), data.data(), n * 4);
  } else if (sample == SampleType::U8) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(data[i]) / 255.0f;
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = sample_normalized(i);
  }
  return out;
}

// Hands out stored floats only; other sample types give nullopt instead of being converted.
std::optional<std::vector<float>> Image::to_f32_samples() const {
  if (sample != SampleType::F32) return std::nullopt;
  std::vector<float> out(data.size() / 4);
  if (!out.empty()) std::memcpy(out.data(), data.data(), data.size());
  return out;
}

namespace {

enum class Family { Gray, Rgb, Cmyk };
Family family_of(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::Gray: case ChannelLayout::GrayA: return Family::Gray;
    case ChannelLayout::Rgb: case ChannelLayout::Rgba: return Family::Rgb;
    default: return Family::Cmyk;
  }
}

// Layouts that already have alpha come back unchanged, so a caller asking whether alpha is being
// added must test for that separately.
ChannelLayout with_alpha(ChannelLayout l) {
  switch (l) {
    case ChannelLayout::Gray: return ChannelLayout::GrayA;
    case ChannelLayout::Rgb: return ChannelLayout::Rgba;
    case ChannelLayout::Cmyk: return ChannelLayout::CmykA;
    default: return l;
  }
}

}  // namespace

// Tries the cheapest route first: plain copy, appending opaque alpha, changing only the sample
// type, then the full per-pixel mapping.
Image Image::convert(ChannelLayout l, SampleType s) const {
  Image out;
  out.width = width;
  out.height = height;
  out.layout = l;
  out.sample = s;
  out.metadata = metadata;
  out.warnings = warnings;
  const Family f0 = family_of(layout), f1 = family_of(l);
  // The profile, gamma and chromaticities describe the source's colour family, so they are dropped
  // when it changes, as from RGB to gray.
  if (f0 == f1) {
    out.icc = icc;
    out.file_gamma = file_gamma;
    out.chromaticities = chromaticities;
  }
  if (l == layout && s == sample) {
    out.data = data;
    return out;
  }
  const std::size_t pixels = std::size_t{width} * height;
  // Adding alpha without a sample change copies the colour bytes untouched, avoiding a float round
  // trip. For RGB U8, each 3-byte pixel gains one 0xFF byte.
  if (s == sample && !has_alpha(layout) && with_alpha(layout) == l) {
    const std::size_t in_px = bytes_per_pixel(), bps = bytes_per_sample(s);
    out.data.resize(pixels * (in_px + bps));
    std::uint8_t opaque[4];
    switch (s) {
      case SampleType::U8: opaque[0] = 0xFF; break;
      case SampleType::U16: { const std::uint16_t v = 0xFFFF; std::memcpy(opaque, &v, 2); break; }
      // 0x3C00 is 1.0 as a half float.
      case SampleType::F16: { const std::uint16_t v = 0x3C00; std::memcpy(opaque, &v, 2); break; }
      case SampleType::F32: { const float v = 1.0f; std::memcpy(opaque, &v, 4); break; }
    }
    std::uint8_t* d = out.data.data();
    const std::uint8_t* src = data.data();
    for (std::size_t p = 0; p < pixels; ++p) {
      std::memcpy(d, src, in_px);
      std::memcpy(d + in_px, opaque, bps);
      d += in_px + bps;
      src += in_px;
    }
    return out;
  }
  const std::vector<float> v = to_normalized();
  if (l == layout) {
    out.data = quantize(v, s);
    return out;
  }
  const unsigned c0 = channels(layout), c1 = channels(l), cc0 = color_channels(layout);
  std::vector<float> res(pixels * c1);
  for (std::size_t p = 0; p < pixels; ++p) {
    const float* in = v.data() + p * c0;
    float* o = res.data() + p * c1;
    // Alpha is the last channel. A source without it counts as opaque, and a target without it
    // drops the value without blending the colour.
    const float alpha = has_alpha(layout) ? in[c0 - 1] : 1.0f;
    float col[4] = {0, 0, 0, 0};
    if (f0 == f1) {
      for (unsigned c = 0; c < cc0; ++c) col[c] = in[c];
    } else {
      float r, g, b;
      if (f0 == Family::Gray) {
        r = g = b = in[0];
      } else if (f0 == Family::Rgb) {
        r = in[0]; g = in[1]; b = in[2];
      } else {
        // Ink values are inverted to light and scaled by what black lets through: no colour ink
        // and K = 0.25 give 0.75 in each of r, g and b.
        const float k1 = 1.0f - in[3];
        r = (1.0f - in[0]) * k1;
        g = (1.0f - in[1]) * k1;
        b = (1.0f - in[2]) * k1;
      }
      if (f1 == Family::Rgb) {
        col[0] = r; col[1] = g; col[2] = b;
      } else if (f1 == Family::Gray) {
        // The weights add up to 1, so equal r, g and b keep their value.
        col[0] = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      } else {
        // Black takes the part common to all three inks. For r, g, b = 0.5, 0.25, 0: k = 0.5 and
        // the inks are 0, 0.5 and 1. Pure black has its own branch because 1 - k would be a zero
        // divisor.
        const float k = 1.0f - std::fmax(std::fmax(r, g), b);
        if (k >= 1.0f) {
          col[0] = 0; col[1] = 0; col[2] = 0; col[3] = 1.0f;
        } else {
          col[0] = (1.0f - r - k) / (1.0f - k);
          col[1] = (1.0f - g - k) / (1.0f - k);
          col[2] = (1.0f - b - k) / (1.0f - k);
          col[3] = k;
        }
      }
    }
    const unsigned cc1 = color_channels(l);
    for (unsigned c = 0; c < cc1; ++c) o[c] = col[c];
    if (has_alpha(l)) o[cc1] = alpha;
  }
  out.data = quantize(res, s);
  return out;
}

std::vector<std::uint8_t> Image::to_rgba8() const { return convert(ChannelLayout::Rgba, SampleType::U8).data; }

}  // namespace brevanto::codecs
