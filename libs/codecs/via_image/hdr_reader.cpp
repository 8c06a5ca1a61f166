// Our own Radiance HDR reader. stb_image's loop over run-length scanlines does not end on
// a zero run count, so damaged files would hang it; this reader refuses them instead.
// Samples become linear floats as mantissa x 2^(exponent - 136), zero exponent giving 0.
// A row is stored in one of two forms: the run-length form (a 2, 2, width header, then
// each component in turn as runs and literal spans), or pixel by pixel, where a pixel
// (1, 1, 1, n) repeats the pixel before it n times, and each such marker that directly
// follows another counts in units 256 times larger (the original, old-style run length).
#include <cmath>
#include <cstring>
#include <new>
#include <string_view>

#include "codecs/byte_order.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

BackendError hdr_bad(const char* text) { return {BackendError::Kind::Decoding, text}; }

// The next line (without its '\n') from pos, or nullopt at the end of the data.
std::optional<std::string_view> hdr_line(std::span<const std::uint8_t> b, std::size_t& pos) {
  if (pos >= b.size()) return std::nullopt;
  const auto* start = b.data() + pos;
  const void* nl = std::memchr(start, '\n', b.size() - pos);
  if (nl == nullptr) return std::nullopt;
  const std::size_t len = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nl) - start);
  pos += len + 1;
  return std::string_view(reinterpret_cast<const char*>(start), len);
}

// "-Y <height> +X <width>", the standard top-down, left-to-right orientation.
bool hdr_size(std::string_view line, std::uint32_t& w, std::uint32_t& h) {
  auto number = [&](std::string_view& s, std::uint32_t& out) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v <= 0xFFFFFFFFu; ++i) v = v * 10 + (s[i] - '0');
    if (i == 0 || v > 0xFFFFFFFFu) return false;
    out = static_cast<std::uint32_t>(v);
    s.remove_prefix(i);
    return true;
  };
  if (line.substr(0, 3) != "-Y ") return false;
  line.remove_prefix(3);
  if (!number(line, h)) return false;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (line.substr(0, 3) != "+X ") return false;
  line.remove_prefix(3);
  if (!number(line, w)) return false;
  while (!line.empty() && (line.front() == ' ' || line.front() == '\r')) line.remove_prefix(1);
  return line.empty();
}

}  // namespace

BackendResult read_hdr(std::span<const std::uint8_t> b, const Limits& limits, Pass pass) {
  std::size_t pos = 0;
  const auto first = hdr_line(b, pos);
  if (!first || (*first != "#?RADIANCE" && *first != "#?RGBE")) return std::unexpected(hdr_bad("not a Radiance HDR header"));
  while (true) {
    const auto line = hdr_line(b, pos);
    if (!line) return std::unexpected(hdr_bad("the header does not end"));
    if (line->empty()) break;
    if (line->substr(0, 7) == "FORMAT=" && *line != "FORMAT=32-bit_rle_rgbe")
      return std::unexpected(BackendError{BackendError::Kind::Unsupported, "only 32-bit_rle_rgbe data is supported"});
  }
  std::uint32_t w = 0, h = 0;
  const auto size_line = hdr_line(b, pos);
  if (!size_line || !hdr_size(*size_line, w, h))
    return std::unexpected(BackendError{BackendError::Kind::Unsupported, "unsupported or invalid image size line"});
  if (auto ok = limits.check_bytes(w, h, 12); !ok) return std::unexpected(ok.error());
  BackendImage out;
  out.width = w;
  out.height = h;
  out.color = ColorType::Rgb32F;
  if (pass == Pass::Header) return out;
  // The fewest bytes a row is taken to need: one pixel and repeat markers of up to 255
  // pixels each, fewer than the run-length form's four components of two-byte runs of up
  // to 127 pixels. Markers that follow one another count in units 256 times larger and
  // could declare millions of pixels in a few bytes; they are not counted so, so that a
  // short file cannot claim the memory of a large image (such a file above the unbacked
  // budget is refused).
  const bool rle_rows = w >= 8 && w < 0x8000;
  const std::uint64_t min_row = 4 + 4 * ((std::uint64_t{w} + 253) / 255);
  if (auto ok = check_fill(std::uint64_t{w} * h * 12, h, (b.size() - pos) / min_row); !ok)
    return std::unexpected(ok.error());
  std::vector<std::uint8_t> rgbe;
  try {
    out.data.assign(std::size_t{w} * h * 12, 0);
    rgbe.resize(std::size_t{w} * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "out of memory"});
  }
  auto take = [&](std::size_t n) -> const std::uint8_t* {
    if (n > b.size() - pos) return nullptr;
    const std::uint8_t* p = b.data() + pos;
    pos += n;
    return p;
  };
  // Data that ends after at least one whole row gives the rows read, the rest zero, and
  // the truncation warning; data that ends before is refused.
  auto ended = [&](std::uint32_t y, const char* text) -> std::expected<void, BackendError> {
    if (y == 0) return std::unexpected(hdr_bad(text));
    out.truncated = true;
    return {};
  };
  for (std::uint32_t y = 0; y < h; ++y) {
    const bool rle = rle_rows && b.size() - pos >= 4 && b[pos] == 2 && b[pos + 1] == 2 &&
                     byte_order::rd16(b.data() + pos + 2, true) == w;
    if (!rle) {
      // Pixel by pixel, with old-style repeat markers. A marker repeats the pixel before it
      // within the row: one at the start of a row, or one that would run past the row's
      // end, is refused (the format leaves both undefined).
      bool short_row = false;
      unsigned shift = 0;
      for (std::uint32_t x = 0; x < w;) {
        const std::uint8_t* p = take(4);
        if (!p) {
          short_row = true;
          break;
        }
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
          if (x == 0 || shift > 24) return std::unexpected(hdr_bad("bad run-length data"));
          const std::uint64_t n = std::uint64_t{p[3]} << shift;
          if (n > w - x) return std::unexpected(hdr_bad("bad run-length data"));
          for (std::uint64_t i = 0; i < n; ++i, ++x)
            std::memcpy(rgbe.data() + std::size_t{x} * 4, rgbe.data() + (std::size_t{x} - 1) * 4,
                        4);
          shift += 8;
        } else {
          std::memcpy(rgbe.data() + std::size_t{x} * 4, p, 4);
          ++x;
          shift = 0;
        }
      }
      if (short_row) {
        if (auto e = ended(y, "the pixel data ends early"); !e) return std::unexpected(e.error());
        break;
      }
    } else {
      pos += 4;
      // Each of the four components is stored in turn as runs and literal spans.
      bool short_row = false;
      for (int c = 0; c < 4 && !short_row; ++c) {
        std::uint32_t x = 0;
        while (x < w) {
          const std::uint8_t* cnt = take(1);
          std::uint32_t n = cnt ? *cnt : 0;
          const bool run = n > 128;
          if (run) n -= 128;
          if (cnt && (n == 0 || n > w - x)) return std::unexpected(hdr_bad("bad run-length data"));
          const std::uint8_t* p = cnt ? take(run ? 1 : n) : nullptr;
          if (!p) {
            short_row = true;
            break;
          }
          for (std::uint32_t i = 0; i < n; ++i) rgbe[std::size_t{x + i} * 4 + c] = run ? p[0] : p[i];
          x += n;
        }
      }
      if (short_row) {
        if (auto e = ended(y, "the pixel data ends early"); !e) return std::unexpected(e.error());
        break;
      }
    }
    float* row = reinterpret_cast<float*>(out.data.data()) + std::size_t{y} * w * 3;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* e = rgbe.data() + std::size_t{x} * 4;
      const float f = e[3] == 0 ? 0.0f : std::ldexp(1.0f, int{e[3]} - 136);
      for (int c = 0; c < 3; ++c) row[x * 3 + c] = e[3] == 0 ? 0.0f : static_cast<float>(e[c]) * f;
    }
  }
  return out;
}

}  // namespace brevanto::codecs::via_image
