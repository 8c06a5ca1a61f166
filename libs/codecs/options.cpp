/*
 * Turns the size a header declares into a pass or an error. Limits::check reduces layout and
 * sample type to bytes per pixel and leaves the rest to check_bytes, while check_fill weighs the
 * declared size against the data at hand.
 */
#include "codecs/options.hpp"

#include <string>

#include "codecs/image.hpp"

namespace brevanto::codecs {

std::expected<void, CodecError> Limits::check_bytes(std::uint32_t w, std::uint32_t h, std::uint64_t bpp) const {
  if (w == 0 || h == 0) return std::unexpected(CodecError::invalid("zero-sized image " + std::to_string(w) + "x" + std::to_string(h)));
  if (w > max_width || h > max_height)
    return std::unexpected(CodecError::limit("dimensions " + std::to_string(w) + "x" + std::to_string(h) + " exceed max " +
                          std::to_string(max_width) + "x" + std::to_string(max_height)));
  // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0 and pass.
  const std::uint64_t pixels = std::uint64_t{w} * h;
  if (pixels > max_pixels)
    return std::unexpected(CodecError::limit(std::to_string(pixels) + " pixels exceed max " + std::to_string(max_pixels)));
  std::uint64_t bytes = 0;
  // An overflowing product counts as the largest value, so it fails the test below for any smaller
  // max_alloc.
  if (__builtin_mul_overflow(pixels, bpp, &bytes)) bytes = UINT64_MAX;
  if (bytes > max_alloc)
    return std::unexpected(CodecError::limit(std::to_string(bytes) + " bytes exceed max_alloc " + std::to_string(max_alloc)));
  return {};
}

std::expected<void, CodecError> Limits::check(std::uint32_t w, std::uint32_t h, ChannelLayout l, SampleType s) const {
  return check_bytes(w, h, std::uint64_t{channels(l)} * bytes_per_sample(s));
}

std::expected<void, CodecError> check_fill(std::uint64_t declared, std::uint64_t needed, std::uint64_t held) {
  if (held >= needed || declared <= kUnbackedBudget) return {};
  // Here needed is above held, so it is not zero, and the 128-bit product cannot overflow. With
  // 200000000 declared, 1000 needed and 250 held, 50000000 bytes can be filled.
  const auto fillable = static_cast<std::uint64_t>(static_cast<unsigned __int128>(declared) * held / needed);
  return std::unexpected(CodecError::limit("the header declares " + std::to_string(declared) +
                                           " bytes of pixels but the file's data can fill at most " +
                                           std::to_string(fillable) + " (budget for unbacked pixels " +
                                           std::to_string(kUnbackedBudget) + ")"));
}

}  // namespace brevanto::codecs
