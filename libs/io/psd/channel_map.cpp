/*
 * Converts saved channels' colour, opacity and kind to and from 14-byte records. Writing turns the
 * colours into RGB and scales them to integers. Reading takes big-endian records, sends the colour
 * words through decode_color and stores the result in the caller's channels. Records and channels
 * are matched by position alone, so both directions need the same channel order.
 */
#include "io/psd/channel_map.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::io::channel_map {

Color decode_color(std::uint16_t space, std::array<std::uint16_t, 4> c) {
  const auto unit = [](std::uint16_t v) { return static_cast<float>(v) / 65535.0f; };
  std::array<float, 3> rgb{};
  switch (space) {
    case 2:
      // CMYK words are stored inverted: 0 is full ink and 65535 is none, so a word of 0 gives the
      // component 1.0.
      rgb = Color{ColorMode::Cmyk, {1.0f - unit(c[0]), 1.0f - unit(c[1]), 1.0f - unit(c[2]), 1.0f - unit(c[3])}, 1.0f}
                .to_rgb();
      break;
    case 7: {
      const float l = static_cast<float>(std::min<std::uint16_t>(c[0], 10000)) / 10000.0f;
      // The a and b words are signed hundredths, hence the cast through int16: 0 gives 128 / 255,
      // about 0.502, and -12800 gives 0.
      const float a = static_cast<float>(static_cast<std::int16_t>(c[1])) / 100.0f;
      const float b = static_cast<float>(static_cast<std::int16_t>(c[2])) / 100.0f;
      rgb = Color{ColorMode::Lab, {l, (a + 128.0f) / 255.0f, (b + 128.0f) / 255.0f, 0.0f}, 1.0f}.to_rgb();
      break;
    }
    case 8: {
      // Gray counts ink: 0 reads as white and 10000, or anything above it, as black.
      const float g = 1.0f - static_cast<float>(std::min<std::uint16_t>(c[0], 10000)) / 10000.0f;
      rgb = {g, g, g};
      break;
    }
    default: rgb = {unit(c[0]), unit(c[1]), unit(c[2])};
  }
  return Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, 1.0f};
}

namespace {

// v clamped to 0..1, times `scale`, rounded half away from zero.
std::uint16_t scaled(float v, float scale) {
  // NaN is replaced first because clamp would pass it through, and converting it to an integer is
  // undefined.
  const float x = std::clamp(std::isnan(v) ? 0.0f : v, 0.0f, 1.0f) * scale;
  return static_cast<std::uint16_t>(std::min(std::round(x), scale));
}

}  // namespace

psd::Bytes display_info(std::span<const AlphaChannel* const> channels) {
  psd::Bytes out;
  psd::put_u32(out, 1);
  for (const AlphaChannel* ch : channels) {
    const bool spot = ch->spot.has_value();
    const Color& color = spot ? ch->spot->first : ch->color;
    const float opacity = spot ? ch->spot->second : ch->opacity;
    const std::uint8_t kind = spot ? 2 : ch->indicates == ColorIndicates::MaskedAreas ? 1 : 0;
    const auto rgb = color.to_rgb();
    psd::put_u16(out, 0);
    for (float v : rgb) psd::put_u16(out, scaled(v, 65535.0f));
    psd::put_u16(out, 0);
    psd::put_u16(out, scaled(opacity, 100.0f));
    out.push_back(kind);
    out.push_back(0);
  }
  return out;
}

void apply_display_info(std::span<const std::uint8_t> data, bool versioned, std::span<AlphaChannel> channels) {
  if (versioned) {
    if (data.size() < 4) return;
    data = data.subspan(4);
  }
  // Only whole records count, so 27 bytes hold one.
  const std::size_t records = std::min(data.size() / 14, channels.size());
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t* r = data.data() + i * 14;
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>((r[at] << 8) | r[at + 1]); };
    const Color color = decode_color(u16(0), {u16(2), u16(4), u16(6), u16(8)});
    const float opacity = static_cast<float>(std::min<std::uint16_t>(u16(10), 100)) / 100.0f;
    AlphaChannel& ch = channels[i];
    const std::uint8_t kind = r[12];
    // A spot record leaves the channel's own colour, opacity and indicates untouched.
    if (kind == 2) {
      ch.spot = std::pair{color, opacity};
    } else {
      ch.color = color;
      ch.opacity = opacity;
      // Any kind byte other than 0 and 2 reads as masked areas.
      ch.indicates = kind == 0 ? ColorIndicates::SelectedAreas : ColorIndicates::MaskedAreas;
    }
  }
}

}  // namespace brevanto::io::channel_map
