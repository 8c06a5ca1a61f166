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

}  // namespace

BackendResult read_stb(Format format, std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "input too large"});
  const auto* p = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  stbi__context ctx;
  stbi__start_mem(&ctx, p, n);
  int w = 0, h = 0, comp = 0;
  int ok = 0;
  switch (format) {
    case Format::Bmp: ok = stbi__bmp_info(&ctx, &w, &h, &comp); break;
    case Format::Tga: ok = stbi__tga_info(&ctx, &w, &h, &comp); break;
    default: return std::unexpected(BackendError{BackendError::Kind::Unsupported, "not handled by stb_image"});
  }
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
  // The format's own loader on a fresh context: no sniffing.
  stbi__start_mem(&ctx, p, n);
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
  return out;
}

}  // namespace brevanto::codecs::via_image
