#include <gif_lib.h>

#include <algorithm>
#include <array>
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

// A frame's image descriptor read from the bytes, for the frames the library refuses
// (their LZW minimum code size is above 8): `at` is just after the 0x2C introducer.
struct WideFrame {
  GifImageDesc desc{};
  std::vector<GifColorType> local;  // its own colour table, if it has one
  unsigned code_size = 0;
  std::size_t data_at = 0;  // the first image data sub-block
};

std::optional<WideFrame> wide_frame(std::span<const std::uint8_t> b, std::size_t at) {
  if (at > b.size() || b.size() - at < 10) return std::nullopt;
  const auto u16 = [&](std::size_t i) { return b[at + i] | (b[at + i + 1] << 8); };
  WideFrame f;
  f.desc.Left = u16(0);
  f.desc.Top = u16(2);
  f.desc.Width = u16(4);
  f.desc.Height = u16(6);
  const std::uint8_t packed = b[at + 8];
  f.desc.Interlace = (packed & 0x40) != 0;
  const std::size_t entries = (packed & 0x80) ? std::size_t{2} << (packed & 7) : 0;
  if (b.size() - at - 9 <= entries * 3) return std::nullopt;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint8_t* c = b.data() + at + 9 + i * 3;
    f.local.push_back({c[0], c[1], c[2]});
  }
  f.code_size = b[at + 9 + entries * 3];
  f.data_at = at + 10 + entries * 3;
  return f;
}

// LZW decoding of a frame's image data for minimum code sizes of 9 to 11, which the format
// allows (codes of up to 12 bits) and the library refuses. Pixels are handed out row by row,
// so nothing is held but the code table and one code's string.
class WideCodes {
 public:
  WideCodes(std::span<const std::uint8_t> b, std::size_t pos, unsigned min_size)
      : b_(b),
        pos_(pos),
        min_(min_size),
        clear_(1u << min_size),
        width_(min_size + 1),
        next_(clear_ + 2) {
    for (unsigned i = 0; i < clear_; ++i) {
      suffix_[i] = static_cast<std::uint16_t>(i);
      length_[i] = 1;
    }
  }
  // Fills the row; false when the data stops first: at the file's end (`cut()`), or at an
  // end code, the sub-blocks' end or a code the table does not hold.
  bool row(std::span<std::uint16_t> out) {
    for (std::uint16_t& v : out) {
      if (at_ == held_ && !next_string()) return false;
      v = string_[at_++];
    }
    return true;
  }
  bool cut() const { return cut_; }

 private:
  int next_byte() {
    while (block_ == 0) {
      if (pos_ >= b_.size()) {
        cut_ = true;
        return -1;
      }
      block_ = b_[pos_++];
      if (block_ == 0) return -1;
    }
    if (pos_ >= b_.size()) {
      cut_ = true;
      return -1;
    }
    --block_;
    return b_[pos_++];
  }
  bool next_string() {
    while (true) {
      while (bits_ < width_) {
        const int c = next_byte();
        if (c < 0) return false;
        acc_ |= static_cast<std::uint32_t>(c) << bits_;
        bits_ += 8;
      }
      const unsigned code = acc_ & ((1u << width_) - 1);
      acc_ >>= width_;
      bits_ -= width_;
      if (code == clear_) {
        width_ = min_ + 1;
        next_ = clear_ + 2;
        prev_ = -1;
        continue;
      }
      const bool known = code < clear_ || (code > clear_ + 1 && code < next_);
      // The one code not yet in the table that may come: the next one, after a known code.
      if (!known && (code != next_ || prev_ < 0 || next_ >= 4096)) return false;
      unsigned c = known ? code : static_cast<unsigned>(prev_);
      unsigned len = length_[c];
      for (unsigned i = len; i-- > 0;) {
        string_[i] = suffix_[c];
        c = prefix_[c];
      }
      if (!known) string_[len++] = string_[0];
      held_ = len;
      at_ = 0;
      if (prev_ >= 0 && next_ < 4096) {
        prefix_[next_] = static_cast<std::uint16_t>(prev_);
        suffix_[next_] = string_[0];
        length_[next_] = static_cast<std::uint16_t>(length_[prev_] + 1);
        if (++next_ == (1u << width_) && width_ < 12) ++width_;
      }
      prev_ = static_cast<int>(code);
      return true;
    }
  }

  std::span<const std::uint8_t> b_;
  std::size_t pos_;
  std::size_t block_ = 0;  // bytes left in the current sub-block
  bool cut_ = false;
  unsigned min_, clear_, width_, next_;
  int prev_ = -1;
  std::uint32_t acc_ = 0;
  unsigned bits_ = 0;
  std::array<std::uint16_t, 4096> prefix_{}, suffix_{}, length_{};
  // The current code's string, with room for the one more index of the next code's.
  std::array<std::uint16_t, 4097> string_{};
  unsigned held_ = 0, at_ = 0;
};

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
    // A frame whose minimum code size the library refuses is decoded here (9 to 11); one
    // above 11 cannot be LZW data of the format.
    std::optional<WideFrame> wide;
    if (DGifGetImageDesc(g) == GIF_ERROR) {
      wide = wide_frame(bytes, descriptor_at);
      if (!wide || wide->code_size <= 8) return std::unexpected(gif_error(g->Error));
      if (wide->code_size > 11)
        return std::unexpected(
            BackendError{BackendError::Kind::Decoding, "the frame's LZW minimum code size is " +
                                                           std::to_string(wide->code_size) +
                                                           ", above the format's 11"});
      src.pos = wide->data_at;
    }
    const GifImageDesc& d = wide ? wide->desc : g->Image;
    const GifColorType* colors = nullptr;
    int color_count = 0;
    if (wide && !wide->local.empty()) {
      colors = wide->local.data();
      color_count = static_cast<int>(wide->local.size());
    } else if (const ColorMapObject* map = !wide && d.ColorMap ? d.ColorMap : g->SColorMap) {
      colors = map->Colors;
      color_count = map->ColorCount;
    }
    if (colors == nullptr)
      return std::unexpected(BackendError{BackendError::Kind::Decoding, "no color table"});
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
    std::vector<GifPixelType> narrow(static_cast<std::size_t>(d.Width));
    std::vector<std::uint16_t> line(static_cast<std::size_t>(d.Width));
    std::optional<WideCodes> codes;
    if (wide) codes.emplace(bytes, wide->data_at, wide->code_size);
    // The next row of indices; false when the data ends first, with `cut` telling the
    // file's end (a truncated file) from damaged data.
    bool cut = false;
    const auto next_row = [&]() {
      if (codes) {
        if (codes->row(line)) return true;
        cut = codes->cut();
        return false;
      }
      if (DGifGetLine(g, narrow.data(), d.Width) == GIF_ERROR) {
        cut = g->Error == D_GIF_ERR_READ_FAILED;
        return false;
      }
      std::copy(narrow.begin(), narrow.end(), line.begin());
      return true;
    };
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
        if (!next_row()) {
          if (!any_row || !cut) {
            if (codes)
              return std::unexpected(
                  BackendError{BackendError::Kind::Decoding, "bad LZW image data"});
            return std::unexpected(gif_error(g->Error));
          }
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
          if (index == transparent || index >= color_count) {
            std::memset(p, 0, 4);
          } else {
            const GifColorType& c = colors[index];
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
