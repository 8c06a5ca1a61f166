#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

struct GifSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int gif_input(GifFileType* g, GifByteType* out, int n) {
  auto* s = static_cast<GifSource*>(g->UserData);
  const std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n);
  const std::size_t take = std::min(want, s->size - s->pos);
  if (take > 0) std::memcpy(out, s->data + s->pos, take);
  s->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  GifFileType* g;
  ~GifCloser() {
    int err = 0;
    if (g) DGifCloseFile(g, &err);
  }
};

BackendError gif_error(int code) {
  const char* text = GifErrorString(code);
  if (code == D_GIF_ERR_NOT_ENOUGH_MEM) return {BackendError::Kind::LimitMemory, text ? text : ""};
  return {BackendError::Kind::Decoding, text ? text : "GIF decoding failed"};
}

// The screen pixels a frame can paint: its area within the screen, and no more than its
// remaining `data` bytes can code. An LZW code stands for at most 4096 pixels and takes at
// least 12 bits once the table is full; filling the table takes 4093 codes that give at
// most 4096 × 4097 / 2 pixels together.
std::uint64_t gif_frame_cover(const GifImageDesc& d, std::uint32_t w, std::uint32_t h, std::size_t data) {
  auto span = [](std::int64_t start, std::int64_t len, std::int64_t limit) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, std::min(start + len, limit) - std::max<std::int64_t>(start, 0)));
  };
  const std::uint64_t area = span(d.Left, d.Width, w) * span(d.Top, d.Height, h);
  const std::uint64_t coded = 4096ull * 4097 / 2 + std::uint64_t{data} * 8 / 12 * 4096;
  return std::min(area, coded);
}

// The LZW minimum code size of the frame whose descriptor starts at `at` (just after its
// 0x2C introducer): the byte after the 9-byte descriptor and its local colour table, if any.
std::optional<unsigned> gif_code_size(std::span<const std::uint8_t> b, std::size_t at) {
  if (at > b.size() || b.size() - at < 10) return std::nullopt;
  const std::uint8_t packed = b[at + 8];
  const std::size_t table = (packed & 0x80) ? std::size_t{3} << ((packed & 7) + 1) : 0;
  if (b.size() - at - 9 <= table) return std::nullopt;
  return b[at + 9 + table];
}

}  // namespace

// The first frame on a transparent canvas of the logical screen's size, as RGBA.
BackendResult read_gif(std::span<const std::uint8_t> bytes, const Limits& limits, Pass pass) {
  GifSource src{bytes.data(), bytes.size(), 0};
  int err = 0;
  GifCloser gif{DGifOpen(&src, gif_input, &err)};
  if (gif.g == nullptr) return std::unexpected(gif_error(err));
  GifFileType* g = gif.g;
  const std::uint32_t w = static_cast<std::uint32_t>(std::max(0, g->SWidth));
  const std::uint32_t h = static_cast<std::uint32_t>(std::max(0, g->SHeight));
  if (auto ok = limits.check_bytes(w, h, 4); !ok) return std::unexpected(ok.error());
  BackendImage out;
  out.width = w;
  out.height = h;
  out.color = ColorType::Rgba8;
  if (pass == Pass::Header) return out;
  int transparent = -1;
  while (true) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
    if (type == TERMINATE_RECORD_TYPE)
      return std::unexpected(BackendError{BackendError::Kind::Decoding, "file contains no image"});
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4)
        transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext != nullptr)
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return std::unexpected(gif_error(g->Error));
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    const std::size_t descriptor_at = src.pos;
    if (DGifGetImageDesc(g) == GIF_ERROR) {
      if (const auto size = gif_code_size(bytes, descriptor_at); size && *size > 8)
        return std::unexpected(BackendError{
            BackendError::Kind::Unsupported,
            "the frame's LZW minimum code size is " + std::to_string(*size) +
                ", above the 8 of a 256-colour image, which this reader does not support; saving the file again "
                "in another program stores it the usual way"});
      return std::unexpected(gif_error(g->Error));
    }
    const GifImageDesc& d = g->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (map == nullptr) return std::unexpected(BackendError{BackendError::Kind::Decoding, "no color table"});
    if (d.Width <= 0 || d.Height <= 0 || d.Width > 65535 || d.Height > 65535)
      return std::unexpected(BackendError{BackendError::Kind::Decoding, "invalid frame size"});
    // The canvas is allocated only now that a frame exists, and only when that frame and
    // its data could cover it: outside the frame the screen holds nothing.
    if (auto ok = check_fill(std::uint64_t{w} * h * 4, std::uint64_t{w} * h, gif_frame_cover(d, w, h, src.size - src.pos));
        !ok)
      return std::unexpected(ok.error());
    try {
      out.data.assign(std::size_t{w} * h * 4, 0);
    } catch (const std::bad_alloc&) {
      return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "out of memory"});
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(d.Width));
    // Interlaced frames store rows in four passes: every 8th from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    // Data that ends after some rows gives those rows (the rest stays transparent) and the
    // truncation warning; data that ends before the first row is refused.
    bool any_row = false;
    for (int pass = 0; pass < passes && !out.truncated; ++pass) {
      const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int row = start; row < d.Height; row += step) {
        if (DGifGetLine(g, line.data(), d.Width) == GIF_ERROR) {
          if (!any_row || g->Error != D_GIF_ERR_READ_FAILED) return std::unexpected(gif_error(g->Error));
          out.truncated = true;
          break;
        }
        any_row = true;
        const long long y = static_cast<long long>(d.Top) + row;
        if (y < 0 || y >= h) continue;
        for (int x = 0; x < d.Width; ++x) {
          const long long cx = static_cast<long long>(d.Left) + x;
          if (cx < 0 || cx >= w) continue;
          const int index = line[static_cast<std::size_t>(x)];
          std::uint8_t* p = out.data.data() + (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(cx)) * 4;
          if (index == transparent || index >= map->ColorCount) {
            std::memset(p, 0, 4);
          } else {
            const GifColorType& c = map->Colors[index];
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
          }
        }
      }
    }
    return out;
  }
}

}  // namespace brevanto::codecs::via_image
