#include "doc/model/pattern.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "base/fnv1a.hpp"
#include "base/unicode_case.hpp"
#include "color/color.hpp"
#include "geom/geom.hpp"

namespace brevanto::pattern {

namespace {

// Pixels per read while hashing: bounds the buffer whatever the pattern's width.
constexpr std::int64_t kChunkPixels = 4096;
constexpr std::int64_t kMaxCoord = std::numeric_limits<std::int32_t>::max();

// Appends the low `digits` hexadecimal digits of v, lowercase, zero-padded.
void append_hex(std::string& out, std::uint64_t v, int digits) {
  constexpr char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

// Hashes every sample of the rectangle (0, 0)-(width, height) of `s`, pixels in rows
// from the top, each sample as the four bytes of its float bit pattern, least
// significant first. Rows are read in chunks so that a wide pattern needs no buffer of
// its whole size.
void hash_samples(fnv1a::Hasher64& hash, const Surface& s, std::uint32_t width,
                  std::uint32_t height) {
  const std::size_t channels = s.channels();
  const std::vector<float> default_pixel = s.default_pixel();
  std::vector<float> samples;
  std::vector<std::uint8_t> bytes;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; x += kChunkPixels) {
      const std::int64_t n = std::min<std::int64_t>(kChunkPixels, width - x);
      // A rectangle's far edge is a 32-bit coordinate, so the part of the chunk it can
      // cover ends before column 2^31 - 1; pixels past it are read one by one, and those
      // beyond the surface's plane, which no tile can hold, as the default pixel.
      const std::int64_t in_rect =
          y < kMaxCoord ? std::clamp<std::int64_t>(kMaxCoord - x, 0, n) : 0;
      samples.clear();
      if (in_rect > 0) {
        const Rect r{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                     static_cast<std::int32_t>(x + in_rect), static_cast<std::int32_t>(y + 1)};
        s.read_region_into(r, samples);
      }
      for (std::int64_t px = x + in_rect; px < x + n; ++px) {
        const std::size_t at = samples.size();
        samples.resize(at + channels);
        if (px <= kMaxCoord && y <= kMaxCoord)
          s.read_pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(y),
                       std::span<float>(samples).subspan(at));
        else
          std::copy(default_pixel.begin(), default_pixel.end(), samples.begin() + at);
      }
      bytes.resize(samples.size() * 4);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto bits = std::bit_cast<std::uint32_t>(samples[i]);
        for (std::size_t b = 0; b < 4; ++b)
          bytes[4 * i + b] = static_cast<std::uint8_t>(bits >> (8 * b));
      }
      hash.update(bytes);
    }
  }
}

std::string identifier(std::string_view name, const Surface& s, std::uint32_t width,
                       std::uint32_t height) {
  fnv1a::Hasher64 first;
  first.update(name);
  first.update_u32_le(width);
  first.update_u32_le(height);
  hash_samples(first, s, width, height);
  const std::uint64_t h = first.value();

  // The pixel format enters through its debug text, so equal samples in different
  // formats (white 8-bit and white 16-bit grey) still give different identifiers.
  fnv1a::Hasher64 second(h ^ 0x9e3779b97f4a7c15ull);
  second.update(to_string(s.format));
  const std::uint64_t c = second.value();

  std::string id;
  id.reserve(36);
  append_hex(id, h >> 32, 8);
  id += '-';
  append_hex(id, h >> 16, 4);
  id += '-';
  append_hex(id, h, 4);
  id += '-';
  append_hex(id, c >> 48, 4);
  id += '-';
  append_hex(id, c, 12);
  return id;
}

}  // namespace

Pattern Pattern::create(std::string_view name, Surface surface, std::uint32_t width,
                        std::uint32_t height) {
  Pattern p;
  p.id = identifier(name, surface, width, height);
  p.name = std::string(name);
  p.surface = std::move(surface);
  p.width = width;
  p.height = height;
  return p;
}

std::string_view display_name(std::string_view name) {
  while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
  constexpr std::string_view kMarker = "$$$/";
  if (name.starts_with(kMarker)) {
    const std::size_t eq = name.find('=', kMarker.size());
    if (eq != std::string_view::npos) return name.substr(eq + 1);
  }
  return name;
}

const Pattern* find(std::span<const Pattern> patterns, std::string_view id,
                    std::string_view name) {
  if (!id.empty())
    for (const Pattern& p : patterns)
      if (p.id == id) return &p;
  if (name.empty()) return nullptr;
  for (const Pattern& p : patterns)
    if (p.name == name) return &p;
  const std::string_view wanted = display_name(name);
  for (const Pattern& p : patterns)
    if (unicode::ascii_equal_ignoring_case(display_name(p.name), wanted)) return &p;
  return nullptr;
}

}  // namespace brevanto::pattern
