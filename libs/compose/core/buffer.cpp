#include "compose/core/buffer.hpp"

#include <new>
#include <stdexcept>

#include "base/numeric.hpp"

namespace brevanto {

namespace {

std::size_t pixel_count(const Rect& r) {
  // Each side is below 2^32, so the product fits in 64 bits.
  return static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
}

std::uint8_t to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and non-positive values
  if (v > 1.0f) v = 1.0f;
  return static_cast<std::uint8_t>(static_cast<unsigned>(v * 255.0f + 0.5f));
}

// Reserves storage for the rectangle's pixels; whole-image buffers are written once, page
// by page, so the allocator asks for huge pages before the first touch: filling 200 MB then
// costs a hundred page faults, not fifty thousand.
void reserve_pixels(PxVector& pixels, std::size_t n) { pixels.reserve(n); }

std::expected<Buffer, AllocationError> try_buffer(const Rect& r, bool zero) {
  const std::size_t n = pixel_count(r);
  const auto bytes = checked_mul(n, sizeof(Px));
  if (!bytes || n > PxVector().max_size()) return std::unexpected(AllocationError::too_large());
  try {
    Buffer b;
    b.rect = r;
    reserve_pixels(b.pixels, n);
    if (zero) {
      b.pixels.resize(n, Px{0.0f, 0.0f, 0.0f, 0.0f});
    } else {
      b.pixels.resize(n);
    }
    return b;
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(*bytes));
  } catch (const std::length_error&) {
    return std::unexpected(AllocationError::too_large());
  }
}

}  // namespace

Buffer::Buffer(const Rect& r) : rect(r) {
  const std::size_t n = pixel_count(r);
  reserve_pixels(pixels, n);
  pixels.resize(n, Px{0.0f, 0.0f, 0.0f, 0.0f});
}

std::expected<Buffer, AllocationError> Buffer::try_transparent(const Rect& r) {
  return try_buffer(r, /*zero=*/true);
}

std::expected<Buffer, AllocationError> Buffer::try_unwritten(const Rect& r) {
  return try_buffer(r, /*zero=*/false);
}

Buffer Buffer::over_background(const std::array<float, 3>& bg) const {
  Buffer out;
  out.rect = rect;
  out.pixels.resize(pixels.size());
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const Px& p = pixels[i];
    const float a = p[3];
    const float rest = 1.0f - a;
    out.pixels[i] = {a * p[0] + rest * bg[0], a * p[1] + rest * bg[1], a * p[2] + rest * bg[2],
                     1.0f};
  }
  return out;
}

Buffer::Rgba8 Buffer::to_rgba8() const {
  Rgba8 out;
  out.width = static_cast<std::uint32_t>(width());
  out.height = static_cast<std::uint32_t>(height());
  out.bytes.assign(pixels.size() * 4, 0);
  std::uint8_t* o = out.bytes.data();
  for (const Px& p : pixels) {
    o[0] = to_byte(p[0]);
    o[1] = to_byte(p[1]);
    o[2] = to_byte(p[2]);
    o[3] = to_byte(p[3]);
    o += 4;
  }
  return out;
}

}  // namespace brevanto
