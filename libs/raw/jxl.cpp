/*
 * Decodes one JPEG XL segment by driving libjxl's event loop: basic info is matched against the
 * expected tile, the image is written as floats, and the floats are then rescaled to integers of
 * the requested depth. The decoder's own allocations go through a counting allocator, while the
 * float and output vectors are ordinary memory outside that count. An exception on the way becomes
 * an error result at the outer function.
 */
#include "raw/jxl.hpp"

#include <jxl/decode.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "raw/text.hpp"

namespace brevanto::raw::jxl {

namespace {

// An allocator that refuses once the decoder holds `cap` bytes; each block keeps its size
// in a header so the free can count it back.
struct Capped {
  // used counts the requested sizes only, without the 16 header bytes of each block.
  std::uint64_t cap = 0, used = 0;
  static void* alloc(void* opaque, size_t size) {
    auto* self = static_cast<Capped*>(opaque);
    // The min keeps the subtraction from wrapping below zero, which would make the remaining room
    // look enormous.
    if (size > self->cap - std::min(self->cap, self->used)) return nullptr;
    // The header takes 16 bytes although the size needs 8, so the address handed out keeps
    // malloc's 16-byte alignment.
    auto* block = static_cast<std::uint64_t*>(std::malloc(size + 16));
    if (!block) return nullptr;
    block[0] = size;
    self->used += size;
    return block + 2;
  }
  static void free(void* opaque, void* address) {
    if (!address) return;
    auto* self = static_cast<Capped*>(opaque);
    auto* block = static_cast<std::uint64_t*>(address) - 2;
    self->used -= block[0];
    std::free(block);
  }
};

RawError failed(std::string_view what) { return RawError::malformed(text::fill("JPEG XL raw data: {}", what)); }

Result<std::vector<std::uint16_t>> decode(std::span<const std::uint8_t> run, std::size_t width, std::size_t H,
                                          std::size_t full_height, std::size_t spp, std::uint32_t bits,
                                          const Limits& limits) {
  // Two bytes a sample, the size of the 16-bit output. This also bounds width and H before the
  // products below use them.
  if (auto ok = limits.check(width, H, 2 * spp); !ok) return std::unexpected(ok.error());
  Capped capped;
  std::uint64_t cap = 0;
  // The budget is 16 bytes a sample, never above max_bytes: a 256x256 tile with 3 samples gives
  // 3145728 bytes.
  capped.cap = __builtin_mul_overflow(std::uint64_t(16) * width, std::uint64_t(H) * spp, &cap)
                   ? limits.max_bytes
                   : std::min<std::uint64_t>(limits.max_bytes, cap);
  const JxlMemoryManager mm{&capped, &Capped::alloc, &Capped::free};
  // Declared after capped so that it is destroyed first: destroying the decoder still frees blocks
  // through that allocator.
  std::unique_ptr<JxlDecoder, void (*)(JxlDecoder*)> dec(JxlDecoderCreate(&mm), JxlDecoderDestroy);
  if (!dec) return std::unexpected(failed("the decoder could not be created"));
  // Keeping the orientation makes libjxl deliver pixels as stored instead of turning them, so the
  // stored size has to be checked separately below.
  if (JxlDecoderSubscribeEvents(dec.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetKeepOrientation(dec.get(), JXL_TRUE) != JXL_DEC_SUCCESS)
    return std::unexpected(failed("the decoder could not be set up"));
  // The input is not closed: a stream that stops early asks for more, which tells a cut
  // header from a cut image.
  JxlDecoderSetInput(dec.get(), run.data(), run.size());
  JxlBasicInfo info{};
  bool have_info = false;
  std::vector<float> pixels;
  std::size_t channels = 0;
  for (;;) {
    const JxlDecoderStatus st = JxlDecoderProcessInput(dec.get());
    if (st == JXL_DEC_ERROR) return std::unexpected(failed(have_info ? "the image does not decode" : "the header does not parse"));
    if (st == JXL_DEC_NEED_MORE_INPUT) {
      if (!have_info) return std::unexpected(failed("reader ended before parsing image header"));
      return std::unexpected(RawError::malformed("JPEG XL raw data is truncated"));
    }
    if (st == JXL_DEC_BASIC_INFO) {
      if (JxlDecoderGetBasicInfo(dec.get(), &info) != JXL_DEC_SUCCESS) return std::unexpected(failed("no basic info"));
      have_info = true;
      std::uint64_t ow = info.xsize, oh = info.ysize;
      // Orientations 5 to 8 swap the axes, so the first comparison uses the displayed size. A tile
      // stored 100x200 with orientation 6 matches an expected 200x100 here, and is then refused as
      // rotated by the stored-size test.
      if (info.orientation >= 5) std::swap(ow, oh);
      if (ow != width || oh != H)
        return std::unexpected(RawError::malformed(text::fill("JPEG XL raw tile is {}x{}, expected {}x{}", ow, oh, width, H)));
      // Extra channels count as samples: three colour channels and one extra match only spp 4.
      channels = info.num_color_channels + info.num_extra_channels;
      if (channels != spp)
        return std::unexpected(RawError::unsupported(
            text::fill("JPEG XL raw tile with {} channels for {} samples per pixel", channels, spp)));
      if (info.xsize != width || info.ysize != H) return std::unexpected(RawError::unsupported("rotated JPEG XL raw tile"));
      continue;
    }
    if (st == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      const JxlPixelFormat fmt{std::uint32_t(channels), JXL_TYPE_FLOAT, JXL_NATIVE_ENDIAN, 0};
      std::uint64_t n = 0;
      if (__builtin_mul_overflow(std::uint64_t(width) * H, std::uint64_t(channels), &n))
        return std::unexpected(RawError::malformed("JPEG XL raw tile is too large"));
      size_t size = 0;
      // Guards the assumption that rows are tightly packed floats, on which the indexing of pixels
      // relies.
      if (JxlDecoderImageOutBufferSize(dec.get(), &fmt, &size) != JXL_DEC_SUCCESS || size < n * sizeof(float))
        return std::unexpected(failed("no output buffer of the expected size"));
      pixels.assign(n, 0.0f);
      if (JxlDecoderSetImageOutBuffer(dec.get(), &fmt, pixels.data(), n * sizeof(float)) != JXL_DEC_SUCCESS)
        return std::unexpected(failed("the output buffer was refused"));
      continue;
    }
    if (st == JXL_DEC_FULL_IMAGE) break;
    // The stream can end without a full image; pixels is then possibly still empty, which the size
    // test after the loop catches.
    if (st == JXL_DEC_SUCCESS) break;
  }
  if (pixels.size() < width * H * channels) return std::unexpected(RawError::malformed("JPEG XL raw data is truncated"));
  // Rows from H to full_height stay zero. full_height must be at least H, since the loop writes
  // width * H * spp values.
  std::vector<std::uint16_t> out(width * full_height * spp, 0);
  // Maps the 16-bit range onto the requested depth. For 12 bits, a sample of 0.5 becomes 32768,
  // times 4095/65535 is 2047.53, stored as 2048.
  const double scale = (std::ldexp(1.0, int(bits)) - 1) / 65535.0;
  for (std::size_t i = 0; i < width * H * spp; ++i) {
    const float v = pixels[i] * 65535.0f + 0.5f;
    // Adding 0.5 and truncating rounds to nearest. NaN and out-of-range values are dealt with
    // before the conversion, because converting them to an integer is undefined.
    std::uint32_t s = std::isnan(v) ? 0 : std::uint32_t(std::clamp(v, 0.0f, 65535.0f));
    if (bits < 16) s = std::min<std::uint32_t>(std::uint32_t(std::round(double(s) * scale)), 65535);
    out[i] = std::uint16_t(s);
  }
  return out;
}

}  // namespace

Result<std::vector<std::uint16_t>> decode_segment(std::span<const std::uint8_t> run, std::size_t width,
                                                  std::size_t height, std::size_t full_height, std::size_t spp,
                                                  std::uint32_t bits, const Limits& limits) {
  // Catches what the vectors can throw, such as a failed allocation, so callers see only a Result.
  try {
    return decode(run, width, height, full_height, spp, bits, limits);
  } catch (...) {
    return std::unexpected(RawError::malformed("the JPEG XL decoder failed on this file"));
  }
}

}  // namespace brevanto::raw::jxl
