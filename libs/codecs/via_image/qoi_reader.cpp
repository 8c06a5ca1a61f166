// QOI through libqoi, whose implementation is compiled here once.
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <qoi.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "codecs/byte_order.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

// The number of pixels the chunk stream holds (at most `total`), walked over the same
// bytes libqoi decodes: from the header to 8 bytes before the end (the end marker's
// length). Past that libqoi repeats the last pixel; those pixels are not in the file.
std::uint64_t qoi_pixels_held(std::span<const std::uint8_t> b, std::uint64_t total) {
  const std::size_t end = b.size() - 8;
  std::uint64_t held = 0;
  for (std::size_t p = 14; p < end && held < total;) {
    const std::uint8_t op = b[p];
    if (op == 0xFE) p += 4;
    else if (op == 0xFF) p += 5;
    else if ((op & 0xC0) == 0x80) p += 2;
    else p += 1;
    held += (op & 0xC0) == 0xC0 && op < 0xFE ? (op & 0x3F) + 1u : 1u;
  }
  return std::min(held, total);
}

}  // namespace

BackendResult read_qoi(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass) {
  const std::uint8_t* b = bytes.data();
  if (bytes.size() < 14 + 8 || b[0] != 'q' || b[1] != 'o' || b[2] != 'i' || b[3] != 'f')
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid QOI header"});
  const std::uint32_t w = byte_order::rd32(b + 4, true), h = byte_order::rd32(b + 8, true);
  const unsigned ch = b[12];
  if ((ch != 3 && ch != 4) || b[13] > 1)
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid QOI header"});
  if (auto ok = limits.check_bytes(w, h, ch); !ok) return std::unexpected(ok.error());
  if (pass == Pass::Header) return BackendImage{w, h, ch == 4 ? ColorType::Rgba8 : ColorType::Rgb8, {}, {}, {}, false};
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "input too large"});
  const std::uint64_t total = std::uint64_t{w} * h;
  const std::uint64_t held = qoi_pixels_held(bytes, total);
  if (held == 0) return std::unexpected(BackendError{BackendError::Kind::Decoding, "the file holds no pixel data"});
  if (auto ok = check_fill(total * ch, total, held); !ok) return std::unexpected(ok.error());
  qoi_desc desc{};
  std::unique_ptr<void, decltype(&std::free)> px(qoi_decode(b, static_cast<int>(bytes.size()), &desc, 0), &std::free);
  if (!px || desc.width != w || desc.height != h || desc.channels != ch)
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid QOI data"});
  BackendImage out;
  out.width = w;
  out.height = h;
  out.color = ch == 4 ? ColorType::Rgba8 : ColorType::Rgb8;
  const auto* p = static_cast<const std::uint8_t*>(px.get());
  out.data.assign(p, p + std::size_t{w} * h * ch);
  // What the file does not hold is zero, not the last pixel repeated.
  if (held < total) {
    std::fill(out.data.begin() + static_cast<std::ptrdiff_t>(held * ch), out.data.end(), std::uint8_t{0});
    out.truncated = true;
  }
  return out;
}

}  // namespace brevanto::codecs::via_image

namespace brevanto::codecs::via_image {

std::expected<std::vector<std::uint8_t>, CodecError> write_qoi(const Image& image) {
  const qoi_desc desc{image.width, image.height, static_cast<unsigned char>(channels(image.layout)), QOI_SRGB};
  int len = 0;
  void* out = qoi_encode(image.data.data(), &desc, &len);
  if (!out) return std::unexpected(CodecError::encode(Format::Qoi, "QOI encoding failed"));
  std::unique_ptr<void, decltype(&std::free)> owned(out, &std::free);
  const auto* b = static_cast<const std::uint8_t*>(out);
  return std::vector<std::uint8_t>(b, b + len);
}

}  // namespace brevanto::codecs::via_image
