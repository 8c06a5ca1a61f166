// Deep OpenEXR samples composited into one flat straight-alpha float image.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "codecs/exr/exr.hpp"

namespace brevanto::codecs::deep_exr {

namespace {

// The total order of 32-bit floats (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
std::int32_t float_order_key(float v) {
  const auto bits = std::bit_cast<std::int32_t>(v);
  // Negative floats grow in magnitude as their bits count up, so their lower 31 bits are flipped;
  // positive ones stay as they are. -2.0 becomes 0xBFFFFFFF and -1.0 becomes 0xC07FFFFF, which
  // compare in the right order as signed integers.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

}  // namespace

std::expected<Image, CodecError> flatten(const DeepImage& deep) {
  auto find = [&](std::string_view name) -> const std::vector<float>* {
    for (const auto& [n, v] : deep.channels)
      if (n == name) return &v;
    return nullptr;
  };
  const std::vector<float>*r = find("R"), *g = find("G"), *b = find("B"), *y = find("Y");
  const bool color = r && g && b;
  if (!color) {
    // Without a full R, G, B set and without Y, only a lone channel can stand in as gray; R and G
    // alone are refused.
    if (!y && deep.channels.size() != 1)
      return std::unexpected(CodecError::unsupported(Format::OpenExr, "no R/G/B or Y channels in the deep part"));
    y = (y && !y->empty()) ? y : &deep.channels.front().second;
  }
  const std::vector<float>*a = find("A"), *ar = find("AR"), *ag = find("AG"), *ab = find("AB"), *z = find("Z");
  const bool alpha = a || ar || ag || ab;
  const ChannelLayout layout = color ? (alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb)
                                     : (alpha ? ChannelLayout::GrayA : ChannelLayout::Gray);
  const unsigned nc = channels(layout);
  const std::uint64_t pixels = std::uint64_t{deep.width} * deep.height;
  // Each pixel needs a start and an end, so a 2x2 image has five offsets. The loop reads offsets[p
  // + 1] without a further check.
  if (deep.offsets.size() != pixels + 1)
    return std::unexpected(CodecError::malformed(Format::OpenExr, "the sample-count table does not match the data window"));
  std::vector<float> out(pixels * nc, 0.0f);
  // An absent channel yields the caller's default, while a channel that is too short yields 0 for
  // the samples it lacks.
  auto at = [](const std::vector<float>* ch, std::uint64_t i, float missing) {
    return ch ? (i < ch->size() ? (*ch)[i] : 0.0f) : missing;
  };
  // Each colour prefers its own alpha and falls back to the common A. With neither, the entry
  // stays null and its samples count as opaque.
  const std::vector<float>* alpha_of[3] = {ar ? ar : a, ag ? ag : a, ab ? ab : a};
  const std::vector<float>* color_of[3] = {color ? r : y, color ? g : y, color ? b : y};
  std::vector<std::uint64_t> order;
  for (std::uint64_t p = 0; p < pixels; ++p) {
    const std::uint64_t begin = deep.offsets[p], end = deep.offsets[p + 1];
    // A pixel without samples keeps the zeros from the allocation, which is transparent black when
    // there is an alpha channel.
    if (end <= begin) continue;
    order.clear();
    for (std::uint64_t i = begin; i < end; ++i) order.push_back(i);
    // The sort is stable, so samples at equal depth keep their stored order. A sample without a Z
    // value is given NaN, which the key places behind +inf.
    if (z)
      std::stable_sort(order.begin(), order.end(), [&](std::uint64_t l, std::uint64_t rr) {
        const float zl = l < z->size() ? (*z)[l] : std::nanf("");
        const float zr = rr < z->size() ? (*z)[rr] : std::nanf("");
        return float_order_key(zl) < float_order_key(zr);
      });
    float acc[3] = {0, 0, 0}, col[3] = {0, 0, 0};
    for (std::uint64_t i : order) {
      // Gray composites with the red alpha alone, and all three lanes carry the same value.
      for (int c = 0; c < 3; ++c) {
        // The weight is what the samples in front let through, held at 0 so that an alpha above 1
        // cannot make it negative. Colours are taken as premultiplied: samples of colour 0.5 and
        // 0.2, both with alpha 0.5, give 0.5 + 0.5 * 0.2 = 0.6 and an alpha of 0.75.
        const float w = std::max(1.0f - acc[c], 0.0f);
        const std::vector<float>* alpha_ch = color ? alpha_of[c] : alpha_of[0];
        col[c] += w * at(color_of[c], i, 0.0f);
        acc[c] += w * at(alpha_ch, i, 1.0f);
      }
      // Once all three lanes are full, the remaining samples would have weight 0.
      if (acc[0] >= 1 && acc[1] >= 1 && acc[2] >= 1) break;
    }
    // The output has one alpha, so the three lanes are averaged.
    float alpha_value = alpha ? (acc[0] + acc[1] + acc[2]) / 3.0f : 1.0f;
    alpha_value = std::clamp(alpha_value, 0.0f, 1.0f);
    float* dst = &out[p * nc];
    const unsigned ncolor = color ? 3 : 1;
    // Dividing by alpha makes the colour straight: 0.6 / 0.75 is 0.8. Nearly zero alpha gives
    // black, which avoids dividing by zero.
    for (unsigned c = 0; c < ncolor; ++c) dst[c] = alpha_value > 0.000001f ? col[c] / alpha_value : 0.0f;
    if (alpha) dst[ncolor] = alpha_value;
  }
  std::vector<std::uint8_t> bytes(out.size() * 4);
  std::memcpy(bytes.data(), out.data(), bytes.size());
  return Image::from_raw(deep.width, deep.height, layout, SampleType::F32, std::move(bytes));
}

}  // namespace brevanto::codecs::deep_exr
