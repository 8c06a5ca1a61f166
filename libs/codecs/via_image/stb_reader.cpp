// BMP and Targa through stb_image, compiled here once with only those two loaders.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 262144
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <climits>
#include <cstring>
#include <memory>

#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

BackendError stb_error() {
  const char* why = stbi_failure_reason();
  const std::string text = why ? why : "decoding failed";
  if (text == "outofmem") return {BackendError::Kind::LimitMemory, text};
  if (text == "too large") return {BackendError::Kind::LimitDimensions, text};
  // stb_image's names for valid files it does not read.
  if (text == "BMP RLE" || text == "bad BMP" || text == "monochrome" || text == "unknown BMP" ||
      text == "BMP JPEG/PNG" || text == "bad bits_per_pixel" || text == "bad format")
    return {text == "bad BMP" || text == "bad bits_per_pixel" ? BackendError::Kind::Decoding
                                                               : BackendError::Kind::Unsupported,
            text};
  return {BackendError::Kind::Decoding, text};
}

// The file's bytes as stb_image's read callbacks, with zeros past the end. stb_image reads
// on past the end of a memory buffer without telling: its byte reads give 0 and its block
// reads leave the destination as it was (uninitialised heap, for an uncompressed Targa).
// Here every byte it needs beyond the file is a zero, so the pixels depend on the file
// alone, and `ran_out` records that the file ended before the image did. stb_image refills
// its own 128-byte buffer ahead of need, so a short refill is only the end coming near;
// only a refill that finds no byte left, or a block read that the file cannot complete,
// counts as running out.
struct ZeroTail {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
  const stbi__context* ctx = nullptr;
  bool ran_out = false;
};

int zero_tail_read(void* user, char* data, int size) {
  auto* s = static_cast<ZeroTail*>(user);
  const std::size_t want = size < 0 ? 0 : static_cast<std::size_t>(size);
  const std::size_t left = s->bytes.size() - std::min(s->pos, s->bytes.size());
  const std::size_t take = std::min(left, want);
  if (take > 0) std::memcpy(data, s->bytes.data() + s->pos, take);
  s->pos += take;
  const bool refill = s->ctx != nullptr && reinterpret_cast<const void*>(data) == s->ctx->buffer_start;
  if (take == want || (refill && take > 0)) return static_cast<int>(take);
  std::memset(data + take, 0, want - take);
  s->ran_out = true;
  return size;
}

void zero_tail_skip(void* user, int n) {
  auto* s = static_cast<ZeroTail*>(user);
  if (n > 0) s->pos = std::min(s->pos + static_cast<std::size_t>(n), s->bytes.size() + 1);
}

int zero_tail_eof(void* user) {
  const auto* s = static_cast<ZeroTail*>(user);
  return s->pos >= s->bytes.size();
}

std::uint32_t le16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 2 <= b.size() ? std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 : 0;
}
std::uint32_t le32_at(std::span<const std::uint8_t> b, std::size_t at) {
  return at + 4 <= b.size() ? le16_at(b, at) | le16_at(b, at + 2) << 16 : 0;
}

// What the pixel data of an uncompressed BMP or Targa needs against what the file holds
// (bytes), or for a run-length Targa, pixels against the most that its packets could give
// (128 pixels per packet). Header fields a reader rejects give zero needs.
struct DataNeed {
  std::uint64_t needed = 0, held = 0;
};

DataNeed bmp_need(std::span<const std::uint8_t> b, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t header = le32_at(b, 14);
  const std::uint32_t bits = header == 12 ? le16_at(b, 24) : le16_at(b, 28);
  const std::uint64_t stride = (std::uint64_t{w} * bits + 31) / 32 * 4;
  const std::uint64_t start = le32_at(b, 10);
  return {stride * h, start < b.size() ? b.size() - start : 0};
}

DataNeed tga_need(std::span<const std::uint8_t> b, std::uint32_t w, std::uint32_t h) {
  if (b.size() < 18) return {};
  const std::uint64_t palette = b[1] == 1 ? std::uint64_t{le16_at(b, 5)} * ((b[7] + 7u) / 8) : 0;
  const std::uint64_t start = 18 + std::uint64_t{b[0]} + palette;
  const std::uint64_t left = start < b.size() ? b.size() - start : 0;
  const std::uint64_t pixel = (b[16] + 7u) / 8;
  if (b[2] >= 9) return {std::uint64_t{w} * h, (left + pixel) / (1 + pixel) * 128};
  return {std::uint64_t{w} * h * pixel, left};
}

}  // namespace

BackendResult read_stb(Format format, std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "input too large"});
  // Run-length bitmaps, which stb_image refuses, are read by our own reader.
  if (format == Format::Bmp && bytes.size() >= 54 && bytes[0] == 'B' && bytes[1] == 'M' &&
      le32_at(bytes, 14) >= 40 && (le32_at(bytes, 30) == 1 || le32_at(bytes, 30) == 2))
    return read_bmp_rle(bytes, limits, pass);
  const auto* p = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  // The header is read from memory; the pixels through ZeroTail below.
  stbi__context ctx;
  stbi__start_mem(&ctx, p, n);
  int w = 0, h = 0, comp = 0;
  int ok = 0;
  switch (format) {
    case Format::Bmp: ok = stbi__bmp_info(&ctx, &w, &h, &comp); break;
    case Format::Tga: ok = stbi__tga_info(&ctx, &w, &h, &comp); break;
    default: return std::unexpected(BackendError{BackendError::Kind::Unsupported, "not handled by stb_image"});
  }
  // A bitmap stored top row first declares a negative height, which the header pass hands
  // on as it is (the loader turns it round itself).
  if (ok && format == Format::Bmp && h < 0 && h != INT_MIN) h = -h;
  if (!ok || w <= 0 || h <= 0 || comp < 1 || comp > 4) {
    if (!ok) return std::unexpected(BackendError{BackendError::Kind::Decoding, std::string("not a valid ") +
                                                 std::string(display_name(format)) + " header"});
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid image size"});
  }
  const ColorType types8[] = {ColorType::L8, ColorType::La8, ColorType::Rgb8, ColorType::Rgba8};
  const ColorType color = types8[comp - 1];
  if (auto c = limits.check_bytes(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), bytes_per_pixel(color));
      !c)
    return std::unexpected(c.error());
  int ow = 0, oh = 0, oc = 0;
  BackendImage out;
  out.color = color;
  if (pass == Pass::Header) {
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    return out;
  }
  const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
  const DataNeed need = format == Format::Bmp ? bmp_need(bytes, uw, uh) : tga_need(bytes, uw, uh);
  if (need.needed > 0 && need.held == 0)
    return std::unexpected(BackendError{BackendError::Kind::Decoding, "the file holds no pixel data"});
  if (auto c = check_fill(std::uint64_t{uw} * uh * bytes_per_pixel(color), need.needed, need.held); !c)
    return std::unexpected(c.error());
  // The format's own loader on a fresh context: no sniffing.
  ZeroTail tail{bytes, 0, &ctx, false};
  stbi_io_callbacks io{zero_tail_read, zero_tail_skip, zero_tail_eof};
  stbi__start_callbacks(&ctx, &io, &tail);
  stbi__result_info ri{};
  {
    std::unique_ptr<void, StbFree> px(format == Format::Bmp ? stbi__bmp_load(&ctx, &ow, &oh, &oc, comp, &ri)
                                                            : stbi__tga_load(&ctx, &ow, &oh, &oc, comp, &ri));
    if (!px) return std::unexpected(stb_error());
    const auto* b = static_cast<const stbi_uc*>(px.get());
    out.data.assign(b, b + std::size_t(ow) * oh * comp);
  }
  out.width = static_cast<std::uint32_t>(ow);
  out.height = static_cast<std::uint32_t>(oh);
  out.truncated = tail.ran_out;
  return out;
}

}  // namespace brevanto::codecs::via_image
