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

#include <cstdlib>
#include <memory>

#include "codecs/byte_order.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

BackendResult read_qoi(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass) {
  const std::uint8_t* b = bytes.data();
  if (bytes.size() < 14 + 8 || b[0] != 'q' || b[1] != 'o' || b[2] != 'i' || b[3] != 'f')
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid QOI header"});
  const std::uint32_t w = byte_order::rd32(b + 4, true), h = byte_order::rd32(b + 8, true);
  const unsigned ch = b[12];
  if ((ch != 3 && ch != 4) || b[13] > 1)
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid QOI header"});
  if (auto ok = limits.check_bytes(w, h, ch); !ok) return std::unexpected(ok.error());
  if (pass == Pass::Header) return BackendImage{w, h, ch == 4 ? ColorType::Rgba8 : ColorType::Rgb8, {}, {}, {}};
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "input too large"});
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
  return out;
}

}  // namespace brevanto::codecs::via_image
