#include "codecs/codec.hpp"

#include "codecs/heif/heif.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/png/png.hpp"
#include "codecs/pnm/pnm.hpp"
#include "codecs/via_image/via_image.hpp"
#include "codecs/webp/webp.hpp"

namespace brevanto::codecs {

namespace {

template <Format F>
std::expected<ImageInfo, CodecError> generic_info(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return via_image::info(F, bytes, limits);
}
template <Format F>
std::expected<Image, CodecError> generic_decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  return via_image::decode(F, bytes, limits);
}
template <Format F>
constexpr Codec generic() {
  return Codec{F, generic_info<F>, generic_decode<F>};
}

constexpr Codec kCodecs[] = {
    {Format::Png, png::info, png::decode},
    {Format::Jpeg, jpeg::info, jpeg::decode},
    {Format::WebP, webp::info, webp::decode},
    generic<Format::Gif>(),
    generic<Format::Bmp>(),
    generic<Format::Tga>(),
    generic<Format::Ico>(),
    generic<Format::Qoi>(),
    generic<Format::Hdr>(),
    {Format::Pnm, pnm::info, pnm::decode},
    {Format::Heif, heif::info, heif::read},
};

}  // namespace

const Codec* codec_for(Format format) {
  for (const Codec& c : kCodecs)
    if (c.format == format) return &c;
  return nullptr;
}

}  // namespace brevanto::codecs
