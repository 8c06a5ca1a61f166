/*
 * Starts from an opaque white sheet and prints the spot channels onto it one after another, each
 * over the result of those before it, so their stored order affects the colour.
 */
#include "compose/core/multichannel.hpp"

#include <vector>

#include "compose/core/psblend.hpp"
#include "doc/model/document.hpp"

namespace brevanto::multichannel {

Buffer inks(const Document& doc, const Rect& region) {
  Buffer out(region);
  for (Px& p : out.pixels) p = {1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<float> samples;
  for (const AlphaChannel& ch : doc.channels) {
    if (!ch.spot) continue;
    if (Rect::intersect(ch.surface.content_bounds(), region).is_empty()) continue;
    const auto ink = ch.spot->first.to_rgb();
    const float solidity = psblend::clamp01(ch.spot->second);
    ch.surface.read_region_into(region, samples);
    const std::size_t stride = ch.surface.channels();
    // A surface reporting no channels prints nothing, which also avoids dividing by zero.
    const std::size_t n = stride == 0 ? 0 : std::min(out.pixels.size(), samples.size() / stride);
    for (std::size_t i = 0; i < n; ++i) {
      const float c = psblend::clamp01(samples[i * stride]);
      if (!(c > 0.0f)) continue;
      const float d = solidity * c;
      Px& p = out.pixels[i];
      // On white, ink 0.2 with solidity 0.5 and coverage 0.5 has d = 0.25 and gives 0.05 + 0.6 *
      // 0.75 = 0.5.
      for (int k = 0; k < 3; ++k) p[k] = ink[k] * d + ((1.0f - c) + ink[k] * c) * (p[k] * (1.0f - d));
    }
  }
  return out;
}

}  // namespace brevanto::multichannel
