#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "codecs/byte_order.hpp"
#include "codecs/png/png.hpp"

namespace brevanto::codecs::png {

namespace {

// ---- libpng shim ------------------------------------------------------------------------
// libpng reports errors by longjmp. Every call into it happens in the functions below,
// whose frames hold nothing with a destructor; the state lives in a plain struct.

struct PngShim {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
  char error[256] = {};
  bool memory_error = false;
};

void shim_read(png_structp p, png_bytep out, png_size_t n) {
  auto* s = static_cast<PngShim*>(png_get_io_ptr(p));
  if (n > s->size - s->pos) png_error(p, "unexpected end of file");
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
}

void shim_error(png_structp p, png_const_charp msg) {
  auto* s = static_cast<PngShim*>(png_get_error_ptr(p));
  std::strncpy(s->error, msg ? msg : "unknown error", sizeof s->error - 1);
  // libpng's allocation failures and its per-chunk allocation bound.
  s->memory_error = msg && (std::strstr(msg, "Out of memory") || std::strstr(msg, "Insufficient memory") ||
                            std::strstr(msg, "chunk data is too large") || std::strstr(msg, "exceeds user limit"));
  png_longjmp(p, 1);
}

void shim_warning(png_structp, png_const_charp) {}

bool shim_open(PngShim* s, const std::uint8_t* data, std::size_t size, std::uint64_t max_alloc,
               std::uint32_t max_w, std::uint32_t max_h) {
  s->data = data;
  s->size = size;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, shim_error, shim_warning);
  if (s->png == nullptr) {
    std::strcpy(s->error, "Out of memory");
    s->memory_error = true;
    return false;
  }
  if (setjmp(png_jmpbuf(s->png))) return false;
  s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) png_error(s->png, "Out of memory");
  png_set_read_fn(s->png, s, shim_read);
  png_set_user_limits(s->png, std::min<std::uint32_t>(max_w, 0x7FFFFFFFu), std::min<std::uint32_t>(max_h, 0x7FFFFFFFu));
  png_set_chunk_malloc_max(s->png, static_cast<png_alloc_size_t>(std::min<std::uint64_t>(max_alloc, PNG_SIZE_MAX)));
  png_set_chunk_cache_max(s->png, 100000);
  static const png_byte kText[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, kText, 3);
  return true;
}

struct ShimInfo {
  std::uint32_t width, height;
  int color_type, bit_depth;
  std::size_t rowbytes;
};

bool shim_read_info(PngShim* s, ShimInfo* out) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_info(s->png, s->info);
  png_set_expand(s->png);
  if (png_get_bit_depth(s->png, s->info) == 16) png_set_swap(s->png);  // native (little-endian) order
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  out->width = png_get_image_width(s->png, s->info);
  out->height = png_get_image_height(s->png, s->info);
  out->color_type = png_get_color_type(s->png, s->info);
  out->bit_depth = png_get_bit_depth(s->png, s->info);
  out->rowbytes = png_get_rowbytes(s->png, s->info);
  return true;
}

bool shim_read_image(PngShim* s, png_bytepp rows) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_image(s->png, rows);
  return true;
}

// The next `count` rows of an image that is not interlaced.
bool shim_read_rows(PngShim* s, png_bytepp rows, std::uint32_t count) {
  if (setjmp(png_jmpbuf(s->png))) return false;
  png_read_rows(s->png, rows, nullptr, count);
  return true;
}

// Reads the chunks after the image data; only the memory limit counts as failure.
bool shim_read_end(PngShim* s) {
  if (setjmp(png_jmpbuf(s->png))) return !s->memory_error;
  png_read_end(s->png, nullptr);
  return true;
}

void shim_close(PngShim* s) {
  if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
}

// ---- chunk facts libpng does not report ---------------------------------------------------

struct DataSize {
  std::uint64_t needed = 0, held = 0;
};


// The number of frames: acTL's count, plus one when the default image is not part of the
// animation (no fcTL before the first IDAT); 1 without acTL.
std::uint64_t apng_frames(std::span<const std::uint8_t> b) {
  std::size_t pos = 8;
  std::optional<std::uint32_t> actl;
  bool fctl_before_idat = false;
  while (b.size() - pos >= 12) {
    const std::uint32_t len = byte_order::rd32(b.data() + pos, true);
    const std::uint8_t* type = b.data() + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    if (std::uint64_t{len} + 12 > b.size() - pos) break;
    if (std::memcmp(type, "acTL", 4) == 0 && len >= 4 && !actl) actl = byte_order::rd32(type + 4, true);
    if (std::memcmp(type, "fcTL", 4) == 0) fctl_before_idat = true;
    pos += 12 + std::size_t{len};
  }
  if (!actl) return 1;
  return std::uint64_t{*actl} + (fctl_before_idat ? 0 : 1);
}

// The length of the file up to the first chunk other than IDAT whose declared length runs
// past the end of the data. libpng allocates a chunk's whole declared length before reading
// it, so a few bytes claiming 2 GB would cost a 2 GB allocation only to end in a read
// failure; stopping the decoder before such a chunk gives the same end-of-file failure (or,
// after the image data, the same ignored trailing failure) without it. Image data is read
// in pieces and is left to the decoder.
std::size_t png_whole_chunks(std::span<const std::uint8_t> b) {
  std::size_t pos = 8;
  while (b.size() >= pos && b.size() - pos >= 8) {
    const std::uint64_t len = byte_order::rd32(b.data() + pos, true);
    if (len + 12 > b.size() - pos) return std::memcmp(b.data() + pos + 4, "IDAT", 4) == 0 ? b.size() : pos;
    pos += 12 + static_cast<std::size_t>(len);
  }
  return b.size();
}

// The filtered image data the header declares (a filter byte and the packed samples of
// every row; interlaced passes add a little, ignored here), against the most the IDAT
// chunks present could inflate to: deflate codes at most 258 bytes in two bits, 1032 to 1.
DataSize png_data_size(std::span<const std::uint8_t> b) {
  const std::uint64_t w = byte_order::rd32(b.data() + 16, true), h = byte_order::rd32(b.data() + 20, true);
  const unsigned depth = b[24], color = b[25];
  const unsigned samples = color == 2 ? 3 : color == 4 ? 2 : color == 6 ? 4 : 1;
  std::uint64_t idat = 0;
  for (std::size_t pos = 8; b.size() - pos >= 8;) {
    const std::uint64_t len = byte_order::rd32(b.data() + pos, true);
    const std::uint64_t present = std::min<std::uint64_t>(len, b.size() - pos - 8);
    if (std::memcmp(b.data() + pos + 4, "IDAT", 4) == 0) idat += present;
    if (present < len || b.size() - pos - 8 - len < 4) break;
    pos += 12 + static_cast<std::size_t>(len);
  }
  return {h * (1 + (w * samples * depth + 7) / 8), idat * 1032};
}

struct ShimGuard {
  PngShim* s;
  ~ShimGuard() { shim_close(s); }
};

}  // namespace

std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> b, const Limits& limits) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() < 8 || std::memcmp(b.data(), kSignature, 8) != 0)
    return std::unexpected(CodecError::malformed(Format::Png, "Not a PNG file"));
  if (b.size() < 33 || byte_order::rd32(b.data() + 8, true) != 13 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
    return std::unexpected(CodecError::malformed(Format::Png, "IHDR: missing or damaged"));
  const std::uint32_t w = byte_order::rd32(b.data() + 16, true), h = byte_order::rd32(b.data() + 20, true);
  const unsigned depth = b[24], color = b[25];
  if (auto ok = limits.check_bytes(w, h, 8); !ok) return std::unexpected(ok.error());
  bool trns = false;
  for (std::size_t pos = 33; b.size() - pos >= 12;) {
    const std::uint32_t len = byte_order::rd32(b.data() + pos, true);
    const std::uint8_t* type = b.data() + pos + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::uint64_t{len} + 12 > b.size() - pos) break;
    trns = trns || std::memcmp(type, "tRNS", 4) == 0;
    pos += 12 + std::size_t{len};
  }
  ChannelLayout layout;
  switch (color) {
    case 0: layout = trns ? ChannelLayout::GrayA : ChannelLayout::Gray; break;
    case 2: case 3: layout = trns ? ChannelLayout::Rgba : ChannelLayout::Rgb; break;
    case 4: layout = ChannelLayout::GrayA; break;
    case 6: layout = ChannelLayout::Rgba; break;
    default: return std::unexpected(CodecError::malformed(Format::Png, "IHDR: invalid color type"));
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16)
    return std::unexpected(CodecError::malformed(Format::Png, "IHDR: invalid bit depth"));
  return ImageInfo{w, h, layout, depth == 16 ? SampleType::U16 : SampleType::U8};
}

namespace {

// A decode from the header to the first row: libpng set up on the file's bytes (cut by
// png_whole_chunks), the header and sizes checked, the output's layout.
struct Opened {
  std::span<const std::uint8_t> bytes;
  ShimInfo info{};
  ChannelLayout layout = ChannelLayout::Rgb;
  SampleType sample = SampleType::U8;
  std::uint64_t frames = 1;
  std::uint64_t total = 0;  // row bytes x height
};

std::expected<void, CodecError> open_decode(PngShim& shim, std::span<const std::uint8_t> bytes, const Limits& limits,
                                            Opened& out) {
  out.bytes = bytes;
  // The header's size, checked at the largest pixel a PNG can have (16-bit RGBA) before
  // libpng allocates anything.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint32_t w = byte_order::rd32(bytes.data() + 16, true), h = byte_order::rd32(bytes.data() + 20, true);
    if (auto ok = limits.check_bytes(w, h, 8); !ok) return std::unexpected(ok.error());
  }
  if (!shim_open(&shim, bytes.data(), bytes.size(), limits.max_alloc, limits.max_width, limits.max_height))
    return std::unexpected(map_png_err({shim.error, shim.memory_error}));
  ShimInfo& info = out.info;
  if (!shim_read_info(&shim, &info)) return std::unexpected(map_png_err({shim.error, shim.memory_error}));
  if (auto ok = limits.check_bytes(info.width, info.height, 8); !ok) return std::unexpected(ok.error());
  const DataSize data = png_data_size(bytes);
  if (auto ok = check_fill(std::uint64_t{info.rowbytes} * info.height, data.needed, data.held); !ok)
    return std::unexpected(ok.error());
  out.frames = apng_frames(bytes);
  switch (info.color_type) {
    case PNG_COLOR_TYPE_GRAY: out.layout = ChannelLayout::Gray; break;
    case PNG_COLOR_TYPE_RGB: out.layout = ChannelLayout::Rgb; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: out.layout = ChannelLayout::GrayA; break;
    case PNG_COLOR_TYPE_RGB_ALPHA: out.layout = ChannelLayout::Rgba; break;
    default: return std::unexpected(CodecError::malformed(Format::Png, "palette was not expanded"));
  }
  if (info.bit_depth == 8) out.sample = SampleType::U8;
  else if (info.bit_depth == 16) out.sample = SampleType::U16;
  else
    return std::unexpected(
        CodecError::malformed(Format::Png, "unexpected output bit depth " + std::to_string(info.bit_depth)));
  if (__builtin_mul_overflow(std::uint64_t{info.rowbytes}, std::uint64_t{info.height}, &out.total))
    return std::unexpected(CodecError::malformed(Format::Png, "image too large"));
  return {};
}

// After the last row: the chunks after the image data, then the profile, gamma, EXIF,
// resolution and texts into `img`, and the frames warning.
std::expected<Image, CodecError> finish_read(PngShim& shim, const Opened& opened, Image img, const Limits& limits,
                                             ChunkSkip skip) {
  if (!shim_read_end(&shim)) return std::unexpected(map_png_err({shim.error, true}));
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_len = 0;
  if (png_get_iCCP(shim.png, shim.info, &name, &compression, &profile, &profile_len) && profile)
    img.icc = std::vector<std::uint8_t>(profile, profile + profile_len);
  // Without an sRGB or ICC chunk, a gAMA chunk (and a cHRM chunk beside it) says how the
  // samples are encoded; a gamma of 1/2.2 with sRGB's primaries is taken as sRGB, as
  // libpng's own sRGB check does.
  int srgb_intent = 0;
  double file_gamma = 0;
  if (!img.icc && png_get_sRGB(shim.png, shim.info, &srgb_intent) == 0 &&
      png_get_gAMA(shim.png, shim.info, &file_gamma) != 0 && std::isfinite(file_gamma) && file_gamma > 0) {
    std::array<double, 8> c{};
    const bool chrm = png_get_cHRM(shim.png, shim.info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0 &&
                      std::ranges::all_of(c, [](double v) { return std::isfinite(v) && v >= 0 && v <= 1; }) &&
                      c[1] > 0 && c[3] > 0 && c[5] > 0 && c[7] > 0;
    constexpr std::array<double, 8> kSrgb{0.3127, 0.329, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
    const bool srgb_primaries =
        !chrm || std::ranges::equal(c, kSrgb, [](double a, double b) { return std::fabs(a - b) < 0.001; });
    if (std::fabs(file_gamma - 0.45455) >= 0.0001 || !srgb_primaries) {
      img.file_gamma = file_gamma;
      if (!srgb_primaries) img.chromaticities = c;
    }
  }
  png_bytep exif = nullptr;
  png_uint_32 exif_len = 0;
  if (png_get_eXIf_1(shim.png, shim.info, &exif_len, &exif) && exif)
    img.metadata.exif = std::vector<std::uint8_t>(exif, exif + exif_len);
  png_uint_32 px = 0, py = 0;
  int unit = 0;
  if (png_get_pHYs(shim.png, shim.info, &px, &py, &unit) && unit == PNG_RESOLUTION_METER && px != 0 && py != 0)
    img.metadata.resolution = {static_cast<float>(px) * 0.0254f, static_cast<float>(py) * 0.0254f};

  const std::span<const std::uint8_t> bytes = opened.bytes;
  if (shim.pos > bytes.size()) return std::unexpected(CodecError::malformed(Format::Png, "invalid PNG reader position"));
  if (auto t = read_text_metadata(bytes.first(shim.pos), limits.max_alloc, img.metadata, skip); !t)
    return std::unexpected(t.error());
  if (opened.frames >= 2)
    img.warnings.push_back(DecodeWarning::frames(opened.frames <= UINT32_MAX
                                                     ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(opened.frames))
                                                     : std::nullopt));
  return img;
}

// Whether any chunk of the file, wherever it stands, is an eXIf chunk (whose orientation
// the finishing step would turn the pixels by): a walk over the chunk headers to the end.
bool holds_exif(std::span<const std::uint8_t> b) {
  for (std::size_t pos = 8; b.size() >= pos && b.size() - pos >= 8;) {
    if (std::memcmp(b.data() + pos + 4, "eXIf", 4) == 0) return true;
    const std::uint64_t len = byte_order::rd32(b.data() + pos, true);
    if (len + 12 > b.size() - pos) break;
    pos += 12 + static_cast<std::size_t>(len);
  }
  return false;
}

CodecError stopped_by_receiver() { return CodecError::invalid("the receiver of the rows stopped the read"); }

}  // namespace

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> whole, const Limits& limits) {
  PngShim shim;
  ShimGuard guard{&shim};
  Opened opened;
  if (auto ok = open_decode(shim, whole.first(png_whole_chunks(whole)), limits, opened); !ok)
    return std::unexpected(ok.error());
  const ShimInfo& info = opened.info;
  std::vector<std::uint8_t> buffer;
  std::vector<png_bytep> rows;
  try {
    buffer.assign(opened.total, 0);
    rows.resize(info.height);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::limit("PNG decoder memory limit"));
  }
  for (std::uint32_t y = 0; y < info.height; ++y) rows[y] = buffer.data() + std::size_t{y} * info.rowbytes;
  if (!shim_read_image(&shim, rows.data())) return std::unexpected(map_png_err({shim.error, shim.memory_error}));

  const std::uint64_t row_px = std::uint64_t{info.width} * channels(opened.layout) * bytes_per_sample(opened.sample);
  if (row_px != info.rowbytes) {  // cannot differ after expansion; keep rows tight regardless
    for (std::uint32_t y = 1; y < info.height; ++y)
      std::memmove(buffer.data() + y * row_px, buffer.data() + std::size_t{y} * info.rowbytes, row_px);
    buffer.resize(row_px * info.height);
  }
  auto img = Image::from_raw(info.width, info.height, opened.layout, opened.sample, std::move(buffer));
  if (!img) return img;
  return finish_read(shim, opened, std::move(*img), limits, idat_run(opened.bytes));
}

std::optional<std::expected<Image, CodecError>> decode_in_bands(std::span<const std::uint8_t> whole,
                                                                const Limits& limits, BandSink& sink) {
  // Not interlaced (byte 28 of the header); any other file is read whole.
  if (whole.size() < 33 || std::memcmp(whole.data() + 12, "IHDR", 4) != 0 || whole[28] != 0) return std::nullopt;
  const std::span<const std::uint8_t> bytes = whole.first(png_whole_chunks(whole));
  if (holds_exif(bytes)) return std::nullopt;
  PngShim shim;
  ShimGuard guard{&shim};
  Opened opened;
  if (auto ok = open_decode(shim, bytes, limits, opened); !ok) return std::unexpected(ok.error());
  const ShimInfo& info = opened.info;
  // Rows padded past their pixels cannot come from an expanding decoder; such a file would
  // be read whole.
  const std::uint64_t row_px = std::uint64_t{info.width} * channels(opened.layout) * bytes_per_sample(opened.sample);
  if (row_px != info.rowbytes) return std::nullopt;
  // The chunks the text walk steps over: the image data, which is therefore not read again.
  const ChunkSkip run = idat_run(opened.bytes);
  std::size_t released = run.from;
  const std::uint32_t asked = sink.begin(ImageInfo{info.width, info.height, opened.layout, opened.sample});
  if (asked == 0) return std::unexpected(stopped_by_receiver());
  const std::uint32_t per_band = std::min(asked, info.height);
  std::vector<std::uint8_t> band;
  std::vector<png_bytep> rows;
  try {
    band.resize(std::size_t{per_band} * info.rowbytes);
    rows.resize(per_band);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::limit("PNG decoder memory limit"));
  }
  for (std::uint32_t y = 0; y < per_band; ++y) rows[y] = band.data() + std::size_t{y} * info.rowbytes;
  for (std::uint32_t first = 0; first < info.height; first += per_band) {
    const std::uint32_t count = std::min(per_band, info.height - first);
    if (!shim_read_rows(&shim, rows.data(), count)) return std::unexpected(map_png_err({shim.error, shim.memory_error}));
    std::span<const std::uint8_t> done;
    const std::size_t read_to = std::min({shim.pos, run.to, opened.bytes.size()});
    if (run.from != 0 && read_to > released) {
      done = opened.bytes.subspan(released, read_to - released);
      released = read_to;
    }
    if (!sink.band(first, count, std::span(band).first(std::size_t{count} * info.rowbytes), done))
      return std::unexpected(stopped_by_receiver());
  }
  auto img = Image{};
  img.width = info.width;
  img.height = info.height;
  img.layout = opened.layout;
  img.sample = opened.sample;
  return finish_read(shim, opened, std::move(img), limits, run);
}

}  // namespace brevanto::codecs::png
