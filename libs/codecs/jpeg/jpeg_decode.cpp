#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <jerror.h>  // the library's message codes, after the header it extends

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/utf8.hpp"
#include "codecs/byte_order.hpp"
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/resolution.hpp"

namespace brevanto::codecs::jpeg {

namespace {


enum class Truncation { Complete, Truncated, NoScanData };

// What the marker walk finds: whether the data runs out after scan data was seen, or
// before any; how many bytes of entropy-coded data there are; and whether the frame is
// arithmetic coded (which can take less than a bit per block).
struct ScanWalk {
  Truncation truncation = Truncation::Complete;
  std::uint64_t scan_bytes = 0;
  bool arithmetic = false;
};

// The first 0xFF at or after `pos` (n when none): bytes where a marker should be are
// skipped, as the decoder skips them ("extraneous bytes before marker").
std::size_t next_marker(std::span<const std::uint8_t> b, std::size_t pos) {
  if (pos >= b.size()) return b.size();
  const void* at = std::memchr(b.data() + pos, 0xFF, b.size() - pos);
  return at == nullptr ? b.size()
                       : static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - b.data());
}

// Walks the markers from byte 2.
ScanWalk truncation_walk(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  std::size_t pos = 2;
  ScanWalk walk;
  auto ran_out = [&]() {
    walk.truncation = walk.scan_bytes > 0 ? Truncation::Truncated : Truncation::NoScanData;
    return walk;
  };
  while (true) {
    pos = next_marker(b, pos);
    if (pos >= n) return ran_out();
    if (pos + 1 >= n) return ran_out();
    const std::uint8_t m = b[pos + 1];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
      pos += 2;
      continue;
    }
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    if (m == 0xD9) return walk;
    if (m >= 0xC9 && m <= 0xCF && m != 0xCC) walk.arithmetic = true;
    if (n - pos < 4) return ran_out();
    const std::size_t len = byte_order::rd16(b.data() + pos + 2, true);
    const std::size_t next = pos + len + 2;  // cannot overflow: len < 2^16
    if (m == 0xDA) {
      if (next > n) return ran_out();
      std::size_t i = next;
      bool found = false;
      for (; i + 1 < n; ++i) {
        if (b[i] != 0xFF) continue;
        const std::uint8_t c = b[i + 1];
        if (c != 0x00 && c != 0xFF && !(c >= 0xD0 && c <= 0xD7)) {
          found = true;
          break;
        }
      }
      if (!found) {
        walk.scan_bytes += n - next;  // a non-empty tail of entropy-coded data
        return ran_out();
      }
      walk.scan_bytes += i - next;
      pos = i;
      continue;
    }
    pos = next;
  }
}

bool valid_utf8_text(std::span<const std::uint8_t> s);

}  // namespace

ScannedMetadata scan_metadata(std::span<const std::uint8_t> b) {
  ScannedMetadata out;
  const std::size_t n = b.size();
  if (n < 6) return out;
  // The XMP packet's APP1 identifier (the format's namespace URI), 29 bytes with its NUL.
  // format identifier: the XMP APP1 block's signature, byte for byte.
  static constexpr char kXmpSig[] = "http://ns.adobe.com/xap/1.0/";
  std::size_t pos = 2;
  while ((pos = next_marker(b, pos)) + 1 < n) {
    const std::uint8_t m = b[pos + 1];
    if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      pos += 2;
      continue;
    }
    if (m == 0xFF) {
      pos += 1;
      continue;
    }
    if (m == 0xDA || m == 0xD9) break;
    if (pos + 4 > n) break;
    const std::size_t len = byte_order::rd16(b.data() + pos + 2, true);
    if (len < 2 || pos + 2 + len > n) break;
    const std::span<const std::uint8_t> p = b.subspan(pos + 4, len - 2);
    if (m == 0xE0 && p.size() >= 12 && std::memcmp(p.data(), "JFIF\0", 5) == 0) {
      const std::uint16_t hx = byte_order::rd16(p.data() + 8, true), vy = byte_order::rd16(p.data() + 10, true);
      if (hx != 0 && vy != 0) {
        if (p[7] == 1) out.jfif_density = std::pair<float, float>{float(hx), float(vy)};
        else if (p[7] == 2)
          out.jfif_density = std::pair<float, float>{static_cast<float>(hx * 2.54), static_cast<float>(vy * 2.54)};
        else out.jfif_density.reset();
      }
    } else if (m == 0xE1) {
      if (!out.exif && p.size() >= 6 && std::memcmp(p.data(), "Exif\0\0", 6) == 0) {
        out.exif = std::vector<std::uint8_t>(p.begin() + 6, p.end());
      } else if (!out.xmp && p.size() >= 29 && std::memcmp(p.data(), kXmpSig, 29) == 0) {
        auto rest = p.subspan(29);
        if (valid_utf8_text(rest)) {
          std::size_t e = rest.size();
          while (e > 0 && rest[e - 1] == 0) --e;
          out.xmp = std::string(reinterpret_cast<const char*>(rest.data()), e);
        }
      }
    } else if (m == 0xE2 && p.size() >= 14 && std::memcmp(p.data(), "ICC_PROFILE\0", 12) == 0) {
      out.icc_chunks.push_back({p[12], p[13], p.subspan(14)});
    } else if (m == 0xED && p.size() >= 14 && std::memcmp(p.data(), "Photoshop 3.0\0", 14) == 0) {
      // "Photoshop 3.0" is APP13's identifier as the format spells it, byte for byte.
      if (out.psd_resources.size() < 16777216)
        out.psd_resources.insert(out.psd_resources.end(), p.begin() + 14, p.end());
    } else if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC && !out.frame_width &&
               p.size() >= 6) {
      out.frame_height = byte_order::rd16(p.data() + 1, true);
      out.frame_width = byte_order::rd16(p.data() + 3, true);
      out.frame_components = p[5];
    }
    pos += 2 + len;
    if (n - pos < 4) break;
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> assemble_icc(std::vector<IccChunk> chunks) {
  if (chunks.empty()) return std::nullopt;
  if (chunks.size() == 1) return std::vector<std::uint8_t>(chunks[0].data.begin(), chunks[0].data.end());
  std::stable_sort(chunks.begin(), chunks.end(),
                   [](const IccChunk& a, const IccChunk& b) { return a.sequence < b.sequence; });
  const std::size_t total = chunks[0].total;
  if (chunks.size() != total) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (chunks[i].sequence != i + 1 || chunks[i].total != total) return std::nullopt;
    out.insert(out.end(), chunks[i].data.begin(), chunks[i].data.end());
  }
  return out;
}

namespace {

bool valid_utf8_text(std::span<const std::uint8_t> s) {
  return utf8::is_well_formed({reinterpret_cast<const char*>(s.data()), s.size()});
}

// ---- libjpeg shim -----------------------------------------------------------------------
// libjpeg reports errors by longjmp; the calls stay in these functions, whose frames hold
// nothing with a destructor.

struct JpegShim {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool created = false;
};

void jshim_error_exit(j_common_ptr c) {
  auto* s = reinterpret_cast<JpegShim*>(c->client_data);
  (*c->err->format_message)(c, s->message);
  std::longjmp(s->jump, 1);
}

void jshim_emit(j_common_ptr, int) {}

// A damaged progressive file can declare scans without end; each one walks the whole
// image, so their number is bounded.
void jshim_progress(j_common_ptr c) {
  auto* s = reinterpret_cast<JpegShim*>(c->client_data);
  if (s->cinfo.input_scan_number > 1000) {
    std::strcpy(s->message, "too many scans");
    std::longjmp(s->jump, 1);
  }
}  // warnings (corrupt data, early end) are not errors

struct JpegHeader {
  std::uint32_t width, height;
  int in_space;
};

bool jshim_header(JpegShim* s, const std::uint8_t* data, std::size_t size, JpegHeader* out) {
  s->cinfo.err = jpeg_std_error(&s->err);
  s->err.error_exit = jshim_error_exit;
  s->err.emit_message = jshim_emit;
  s->cinfo.client_data = s;
  if (setjmp(s->jump)) return false;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  s->progress.progress_monitor = jshim_progress;
  s->cinfo.progress = &s->progress;
  jpeg_mem_src(&s->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s->cinfo, TRUE);
  out->width = s->cinfo.image_width;
  out->height = s->cinfo.image_height;
  out->in_space = s->cinfo.jpeg_color_space;
  return true;
}

bool jshim_decode(JpegShim* s, int out_space, std::uint8_t* buf, std::size_t row_bytes, std::uint32_t rows,
                  std::uint32_t* got_rows, std::uint32_t* out_width, int* out_components) {
  if (setjmp(s->jump)) return false;
  s->cinfo.out_color_space = static_cast<J_COLOR_SPACE>(out_space);
  jpeg_start_decompress(&s->cinfo);
  *out_width = s->cinfo.output_width;
  *out_components = s->cinfo.output_components;
  if (static_cast<std::size_t>(s->cinfo.output_width) * s->cinfo.output_components != row_bytes ||
      s->cinfo.output_height != rows) {
    *got_rows = 0;
    return true;
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = buf + static_cast<std::size_t>(s->cinfo.output_scanline) * row_bytes;
    if (jpeg_read_scanlines(&s->cinfo, &row, 1) != 1) break;
  }
  *got_rows = s->cinfo.output_scanline;
  jpeg_abort_decompress(&s->cinfo);
  return true;
}

void jshim_close(JpegShim* s) {
  if (s->created) jpeg_destroy_decompress(&s->cinfo);
}

struct JpegGuard {
  JpegShim* s;
  ~JpegGuard() { jshim_close(s); }
};

std::uint8_t round_clamp_u8(float v) {
  const float r = std::round(v);
  return r <= 0.0f ? 0 : r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
}

// The layout of a JPEG input colour space (luma, CMYK and YCCK, everything else as RGB).
ChannelLayout jpeg_layout(int in_space) {
  switch (in_space) {
    case JCS_GRAYSCALE: return ChannelLayout::Gray;
    case JCS_YCCK: case JCS_CMYK: return ChannelLayout::Cmyk;
    default: return ChannelLayout::Rgb;
  }
}

// The size checks made before anything large is allocated: the first frame header's size
// from the marker walk at its component count, then libjpeg's header read and the size at
// the decoded layout's pixel size. The shim stays open on the header for decoding.
std::expected<JpegHeader, CodecError> checked_header(JpegShim* s, const ScannedMetadata& meta,
                                                     std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (meta.frame_width) {
    const std::uint64_t bpp = meta.frame_components <= 1 ? 1 : meta.frame_components;
    if (auto ok = limits.check_bytes(*meta.frame_width, *meta.frame_height, bpp); !ok) return std::unexpected(ok.error());
  }
  JpegHeader hdr{};
  if (!jshim_header(s, bytes.data(), bytes.size(), &hdr)) {
    // The decoder reads the DCT processes only; its refusal of the lossless ones names a
    // marker code where the reader wants the process.
    const int marker = s->err.msg_parm.i[0];
    if (s->err.msg_code == JERR_SOF_UNSUPPORTED &&
        (marker == 0xC3 || marker == 0xC7 || marker == 0xCB || marker == 0xCF))
      return std::unexpected(
          CodecError::unsupported(Format::Jpeg, "lossless JPEG is not supported"));
    return std::unexpected(CodecError::malformed(Format::Jpeg, s->message));
  }
  if (hdr.width == 0 || hdr.height == 0) return std::unexpected(CodecError::malformed(Format::Jpeg, "no dimensions"));
  if (auto ok = limits.check_bytes(hdr.width, hdr.height, channels(jpeg_layout(hdr.in_space))); !ok)
    return std::unexpected(ok.error());
  return hdr;
}

}  // namespace

std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const ScannedMetadata meta = scan_metadata(bytes);
  auto shim = std::make_unique<JpegShim>();
  JpegGuard guard{shim.get()};
  const auto checked = checked_header(shim.get(), meta, bytes, limits);
  if (!checked) return std::unexpected(checked.error());
  const JpegHeader& hdr = *checked;
  const ChannelLayout layout = jpeg_layout(hdr.in_space);
  return ImageInfo{hdr.width, hdr.height, layout, SampleType::U8};
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() <= 2) return std::unexpected(CodecError::malformed(Format::Jpeg, "the file ends before any image data"));
  const ScanWalk walk = truncation_walk(bytes);
  const Truncation trunc = walk.truncation;
  if (trunc == Truncation::NoScanData)
    return std::unexpected(CodecError::malformed(Format::Jpeg, "the file ends before any image data"));
  ScannedMetadata meta = scan_metadata(bytes);
  std::optional<std::pair<float, float>> res;
  if (!meta.psd_resources.empty()) res = psd_resolution(meta.psd_resources);
  if (!res && meta.xmp) res = xmp_resolution(*meta.xmp);
  if (!res && meta.exif) res = exif_resolution(*meta.exif);
  if (!res) res = meta.jfif_density;
  auto icc = assemble_icc(std::move(meta.icc_chunks));
  auto shim = std::make_unique<JpegShim>();
  JpegGuard guard{shim.get()};
  const auto checked = checked_header(shim.get(), meta, bytes, limits);
  if (!checked) return std::unexpected(checked.error());
  const JpegHeader& hdr = *checked;
  const ChannelLayout layout = jpeg_layout(hdr.in_space);
  // Luma, CMYK and YCCK come out as stored; everything else is converted to RGB.
  const int out_space = layout == ChannelLayout::Rgb ? JCS_RGB : hdr.in_space;
  const unsigned bpp = channels(layout);
  const std::size_t row_bytes = std::size_t{hdr.width} * bpp;
  // Every 8 x 8 block of the full-resolution component takes at least one bit of Huffman
  // coded data (its DC difference); a file with fewer bits than blocks is cut short or
  // declares a size it does not hold.
  if (!walk.arithmetic) {
    const std::uint64_t blocks = (std::uint64_t{hdr.width} + 7) / 8 * ((std::uint64_t{hdr.height} + 7) / 8);
    if (auto ok = check_fill(std::uint64_t{row_bytes} * hdr.height, blocks, walk.scan_bytes * 8); !ok)
      return std::unexpected(ok.error());
  }
  std::vector<std::uint8_t> buf;
  try {
    buf.assign(row_bytes * hdr.height, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::limit("Memory limit exceeded"));
  }
  std::uint32_t got = 0, out_w = 0;
  int comps = 0;
  if (!jshim_decode(shim.get(), out_space, buf.data(), row_bytes, hdr.height, &got, &out_w, &comps))
    return std::unexpected(CodecError::malformed(Format::Jpeg, shim->message));
  if (got == 0 && (std::size_t{out_w} * static_cast<unsigned>(comps) != row_bytes))
    return std::unexpected(CodecError::malformed(Format::Jpeg, "short pixel buffer"));
  if (layout == ChannelLayout::Cmyk) {
    const std::size_t px = std::size_t{hdr.width} * hdr.height;
    std::uint8_t* p = buf.data();
    if (hdr.in_space == JCS_CMYK) {
      for (std::size_t i = 0; i < px * 4; ++i) p[i] = static_cast<std::uint8_t>(255 - p[i]);
    } else {
      for (std::size_t i = 0; i < px; ++i, p += 4) {
        const float y = p[0], cb = p[1] - 128.0f, cr = p[2] - 128.0f;
        p[0] = round_clamp_u8(y + 1.402f * cr);
        p[1] = round_clamp_u8(y - 0.344136f * cb - 0.714136f * cr);
        p[2] = round_clamp_u8(y + 1.772f * cb);
        p[3] = static_cast<std::uint8_t>(255 - p[3]);
      }
    }
  }
  auto img = Image::from_raw(hdr.width, hdr.height, layout, SampleType::U8, std::move(buf));
  if (!img) return img;
  img->icc = std::move(icc);
  img->metadata.exif = std::move(meta.exif);
  img->metadata.xmp = std::move(meta.xmp);
  img->metadata.resolution = res;
  if (trunc == Truncation::Truncated) img->warnings.push_back(DecodeWarning::truncated(Format::Jpeg));
  return img;
}

}  // namespace brevanto::codecs::jpeg
