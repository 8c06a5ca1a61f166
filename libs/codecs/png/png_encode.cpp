/*
 * Builds a complete PNG byte string from an image or from palette indices. encode brings the
 * pixels to the wanted layout and sample, turns 16-bit samples big-endian, then appends signature,
 * IHDR, metadata, IDAT and IEND in that order to one buffer. Pixel data takes one of three routes
 * to a zlib stream: Adam7 passes without filtering, bands filtered and deflated in parallel, or
 * one stream made in a single pass. The banded route gives up by returning nothing, and encode
 * then runs the single stream over the same pixels. Failures travel up as CodecError values.
 */
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "base/parallel.hpp"
#include "codecs/encode.hpp"
#include "codecs/orientation.hpp"
#include "codecs/png/png.hpp"
#include "codecs/resolution.hpp"

namespace brevanto::codecs::png {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t kMaxChunk = 2147483647;       // PNG chunk lengths are 31-bit
constexpr std::uint64_t kBandedThreshold = 4194304;   // pixel bytes from which bands pay off
// Sets rows per band: with 12000-byte rows, 524288 / 12001 gives 43 rows.
constexpr std::size_t kBandTarget = 524288;           // filtered bytes per band
constexpr std::size_t kSingleIdatChunk = 1u << 20;    // IDAT size of the single-stream path

void put32(Bytes& out, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  out.insert(out.end(), b, b + 4);
}

// The length field counts the data alone, while the CRC covers type and data. Callers keep data
// within kMaxChunk, because the size is cast to 32 bits here, and data must not point into out,
// which may reallocate.
void put_chunk(Bytes& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The CRC starts over the four type bytes already in out and is then carried on over data, so
  // the two need not be joined in a buffer first.
  uLong crc = crc32(0L, out.data() + type_at, 4);
  if (!data.empty()) crc = crc32_z(crc, data.data(), data.size());  // a null buffer would reset it
  put32(out, static_cast<std::uint32_t>(crc));
}

// Decoders join the contents of consecutive IDAT chunks, so the cuts may fall anywhere in the
// stream. A 2.5 MiB stream with 1 MiB chunks gives 1, 1 and 0.5 MiB; an empty stream gives no
// chunk.
void put_idat(Bytes& out, std::span<const std::uint8_t> stream, std::size_t max_chunk) {
  for (std::size_t at = 0; at < stream.size(); at += max_chunk)
    put_chunk(out, "IDAT", stream.subspan(at, std::min(max_chunk, stream.size() - at)));
}

// Maps the option's steps 0 to 3 to zlib levels: 0 stores, 9 compresses hardest. Larger values
// count as 3, which keeps the index inside the table.
int deflate_level(std::uint8_t compression) {
  constexpr int levels[] = {0, 1, 6, 9};
  return levels[std::min<std::uint8_t>(compression, 3)];
}

// ---- Filtering ---------------------------------------------------------------------------

int paeth(int a, int b, int c) {
  // a is the byte to the left, b the one above, c the one above left. With a=10, b=20, c=15, p is
  // 15 and the distances are 5, 5 and 0, so c wins. Ties must go to a, then b, because the decoder
  // repeats the same choice.
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// One filter type over a row into dst, returning the sum of |signed byte|. The loops are
// written out per type so that each stays a tight loop.
template <int F>
int predict(int a, int b, int c) {
  if constexpr (F == 1) return a;
  if constexpr (F == 2) return b;
  // The sum is formed in int, so it does not wrap at 8 bits: 200 and 100 give 150.
  if constexpr (F == 3) return (a + b) >> 1;
  if constexpr (F == 4) return paeth(a, b, c);
  return 0;
}

// One filter type over a row into dst, returning the sum of |signed byte|. `prev` is the
// row above (zeros for the first row). Written out per type so that each loop stays tight.
template <int F>
std::uint64_t apply_filter(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp,
                           std::uint8_t* dst) {
  std::uint64_t score = 0;
  // The first pixel has no left neighbour, so its bytes are predicted with a and c as zero. This
  // also keeps i - bpp from reaching before the row in the second loop.
  const std::size_t lead = std::min<std::size_t>(bpp, n);
  for (std::size_t i = 0; i < lead; ++i) {
    const auto v = static_cast<std::uint8_t>(row[i] - predict<F>(0, prev[i], 0));
    dst[i] = v;
    // Differences wrap modulo 256 and are scored as signed values: 5 - 10 is stored as 251, read
    // as -5, and adds 5 to the score.
    score += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(v))));
  }
  for (std::size_t i = lead; i < n; ++i) {
    const auto v = static_cast<std::uint8_t>(row[i] - predict<F>(row[i - bpp], prev[i], prev[i - bpp]));
    dst[i] = v;
    score += static_cast<std::uint64_t>(std::abs(static_cast<int>(static_cast<std::int8_t>(v))));
  }
  return score;
}

// Writes a row's filter byte and filtered bytes to `out` (n + 1 bytes), choosing the
// filter with the smallest sum of |signed byte|, the earliest on ties. `prev` is the image
// row above (zeros for the first row); `scratch` holds n bytes.
void filter_row(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, unsigned bpp, std::uint8_t* out,
                std::uint8_t* scratch) {
  using Fn = std::uint64_t (*)(const std::uint8_t*, const std::uint8_t*, std::size_t, unsigned, std::uint8_t*);
  static constexpr Fn filters[5] = {apply_filter<0>, apply_filter<1>, apply_filter<2>, apply_filter<3>,
                                    apply_filter<4>};
  // Filter 0 writes straight into out as the first candidate. The others go to scratch and are
  // copied over only when they score strictly lower, so out + 1 holds the best row so far.
  std::uint64_t best_score = filters[0](row, prev, n, bpp, out + 1);
  int best = 0;
  for (int f = 1; f < 5; ++f) {
    const std::uint64_t score = filters[f](row, prev, n, bpp, scratch);
    if (score < best_score) {
      best_score = score;
      best = f;
      std::memcpy(out + 1, scratch, n);
    }
  }
  out[0] = static_cast<std::uint8_t>(best);
}

// Rows [y0, y1) filtered into `out` ((y1 - y0) * (row_bytes + 1) bytes).
void filter_rows(std::span<const std::uint8_t> px, std::size_t row_bytes, unsigned bpp, std::uint32_t y0,
                 std::uint32_t y1, bool filter, std::uint8_t* out) {
  // The buffers are sized only when filtering needs them; the zero row serves image row 0, so a
  // band starting further down leaves it empty.
  std::vector<std::uint8_t> scratch(filter ? row_bytes : 0);
  const std::vector<std::uint8_t> zeros(filter && y0 == 0 ? row_bytes : 0, 0);
  for (std::uint32_t y = y0; y < y1; ++y, out += row_bytes + 1) {
    const std::uint8_t* row = px.data() + std::size_t{y} * row_bytes;
    if (!filter) {
      // Unfiltered rows still carry their filter byte, here 0, since the decoder expects one
      // before each row.
      out[0] = 0;
      if (row_bytes) std::memcpy(out + 1, row, row_bytes);
      continue;
    }
    // The row above comes from the unfiltered source, even when it belongs to another band. Bands
    // can therefore be filtered independently and yield the same bytes as one pass over the image.
    filter_row(row, y ? row - row_bytes : zeros.data(), row_bytes, bpp, out, scratch.data());
  }
}

// One zlib stream of `data` at `level`.
std::expected<Bytes, CodecError> zlib_stream(std::span<const std::uint8_t> data, int level) {
  z_stream z{};
  if (deflateInit(&z, level) != Z_OK) return std::unexpected(CodecError::encode(Format::Png, "deflateInit failed"));
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.next_out = out.data();
  std::size_t in_left = data.size();
  int rc = Z_OK;
  // zlib counts in 32-bit units: feed at most 1 GiB at a time.
  while (rc == Z_OK) {
    const std::size_t take = std::min<std::size_t>(in_left, 1u << 30);
    z.avail_in = static_cast<uInt>(take);
    // The write position is kept as an offset because resize may move the buffer; next_out is
    // rebuilt from it before deflate runs again.
    const std::size_t out_at = static_cast<std::size_t>(z.next_out - out.data());
    if (out.size() - out_at < (1u << 16)) out.resize(out.size() + (1u << 20));
    z.next_out = out.data() + out_at;
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - out_at, 1u << 30));
    // Z_FINISH is passed once the rest of the input fits in this call. If output space runs out
    // first, deflate returns Z_OK and the loop repeats with Z_FINISH and more room. Empty input
    // finishes on the first round.
    rc = deflate(&z, take == in_left ? Z_FINISH : Z_NO_FLUSH);
    // Subtracts what deflate consumed, not what was offered; unread bytes are offered again in the
    // next round.
    in_left -= take - z.avail_in;
  }
  const std::size_t produced = static_cast<std::size_t>(z.next_out - out.data());
  deflateEnd(&z);
  if (rc != Z_STREAM_END)
    return std::unexpected(CodecError::encode(Format::Png, z.msg ? z.msg : "deflate failed"));
  out.resize(produced);
  return out;
}

// Result slot of one band, filled by compress_band and joined by banded_idat. adler covers the
// filtered bytes before compression, and filtered_len is their count, which combining checksums
// requires.
struct Band {
  Bytes deflated;
  uLong adler = 1;
  std::size_t filtered_len = 0;
  bool done = false;
};

// Filters and deflates rows [y0, y1) on its own. On false the contents of band must not be used;
// the caller then drops the whole banded attempt.
bool compress_band(std::span<const std::uint8_t> px, std::size_t row_bytes, unsigned bpp, std::uint32_t y0,
                   std::uint32_t y1, bool last, int level, Band& band) {
  const std::size_t len = std::size_t{y1 - y0} * (row_bytes + 1);
  Bytes filtered(len);
  filter_rows(px, row_bytes, bpp, y0, y1, true, filtered.data());
  band.adler = adler32_z(1L, filtered.data(), len);
  band.filtered_len = len;
  // Deflate gets one call and no chance to grow the buffer, so the area leaves an eighth plus 1024
  // bytes for data that does not shrink.
  const std::size_t area = len + len / 8 + 1024;
  band.deflated.resize(area);
  z_stream z{};
  // Negative window bits select raw deflate without zlib header or trailer, because banded_idat
  // writes one of each around the joined bands. That is also why the Adler-32 is computed
  // separately above.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  z.next_in = filtered.data();
  z.avail_in = static_cast<uInt>(len);
  z.next_out = band.deflated.data();
  z.avail_out = static_cast<uInt>(area);
  // A sync flush ends on a byte boundary without marking a final block, so the next band can
  // follow directly. Only the last band may close the stream; a decoder would stop at an earlier
  // final block.
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  const std::size_t produced = area - z.avail_out;
  deflateEnd(&z);
  // A completely filled buffer counts as failure for a flushed band, since flush output may still
  // be pending inside zlib.
  const bool ok = last ? rc == Z_STREAM_END : (rc == Z_OK && z.avail_in == 0 && produced < area);
  if (!ok) return false;
  band.deflated.resize(produced);
  return true;
}

// ---- Metadata chunks ---------------------------------------------------------------------

// The code points of a UTF-8 string; none when it is not well formed.
std::optional<std::vector<char32_t>> code_points(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The length comes from the lead byte's high bits; 0 marks a stray continuation byte or a
    // value from 0xF8 up.
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return std::nullopt;
    // The mask drops the length bits. For C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (d & 0x3F);
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// key is UTF-8 and cps its code points. The 79-byte limit is measured on the UTF-8 form, which is
// at least as long as the Latin-1 form written later, so that one fits too.
bool keyword_ok(std::string_view key, const std::vector<char32_t>& cps) {
  if (key.empty() || key.size() > 79) return false;
  return std::all_of(cps.begin(), cps.end(), [](char32_t c) { return (c >= 0x20 && c <= 0x7E) || (c >= 0xA1 && c <= 0xFF); });
}

// The caller must have checked that each code point is at most 0xFF, because higher bits are cut
// off.
void append_latin1(Bytes& out, const std::vector<char32_t>& cps) {
  for (char32_t c : cps) out.push_back(static_cast<std::uint8_t>(c));
}

Bytes itxt_payload(std::span<const std::uint8_t> keyword_latin1, std::string_view text) {
  Bytes p(keyword_latin1.begin(), keyword_latin1.end());
  const std::uint8_t mid[5] = {0, 0, 0, 0, 0};  // keyword end, uncompressed, method, empty language, empty translation
  p.insert(p.end(), mid, mid + 5);
  p.insert(p.end(), text.begin(), text.end());
  return p;
}

// Converts by 0.0254 metres per inch: 300 dpi becomes 11811. Zero, negative and NaN results fail
// the test and give 0, and values beyond 32 bits are clamped before the cast.
std::uint32_t pixels_per_metre(float dpi) {
  const double v = std::round(static_cast<double>(dpi) / 0.0254);
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

void put_ihdr(Bytes& out, std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t color, bool interlace) {
  Bytes ihdr;
  put32(ihdr, w);
  put32(ihdr, h);
  // The two zeros are the compression and filter method, for which PNG defines no other value.
  const std::uint8_t rest[5] = {depth, color, 0, 0, static_cast<std::uint8_t>(interlace ? 1 : 0)};
  ihdr.insert(ihdr.end(), rest, rest + 5);
  put_chunk(out, "IHDR", ihdr);
}

std::expected<void, CodecError> put_metadata(Bytes& out, const Image& img, const EncodeOptions& o) {
  const Metadata& m = img.metadata;
  const bool res_ok = o.keep_metadata && m.resolution && m.resolution->first > 0 && m.resolution->second > 0;
  if (res_ok) {
    Bytes phys;
    put32(phys, pixels_per_metre(m.resolution->first));
    put32(phys, pixels_per_metre(m.resolution->second));
    // Unit 1 states that the two numbers are pixels per metre.
    phys.push_back(1);
    put_chunk(out, "pHYs", phys);
  }
  if (o.embed_icc && img.icc) {
    auto z = zlib_stream(*img.icc, 6);
    if (!z) return std::unexpected(z.error());
    // The payload starts with a one-character profile name, its terminator and compression method
    // 0; the zlib stream follows directly.
    Bytes iccp = {'_', 0, 0};
    iccp.insert(iccp.end(), z->begin(), z->end());
    put_chunk(out, "iCCP", iccp);
  }
  // The ICC profile depends on embed_icc alone, so this exit has to come after it.
  if (!o.keep_metadata) return {};
  if (m.exif) {
    const auto exported = export_exif(*m.exif, m.resolution);
    // eXIf holds the TIFF structure itself, without the "Exif\0\0" header of JPEG's APP1.
    put_chunk(out, "eXIf", exif_tiff(exported ? std::span<const std::uint8_t>(*exported) : std::span(*m.exif)));
  }
  std::vector<Bytes> itxt;
  for (const auto& [key, text] : m.text) {
    const auto kcp = code_points(key);
    const auto tcp = code_points(text);
    // An entry that cannot be written as a PNG keyword and text is left out; it does not fail the
    // encode.
    if (!kcp || !tcp || !keyword_ok(key, *kcp)) continue;
    Bytes keyword;
    append_latin1(keyword, *kcp);
    // Text that fits Latin-1 goes out as tEXt at once. Other text keeps its UTF-8 form and waits
    // in itxt, so it follows the tEXt chunks whatever the order in m.text.
    if (std::all_of(tcp->begin(), tcp->end(), [](char32_t c) { return c <= 0xFF; })) {
      Bytes p = keyword;
      p.push_back(0);
      append_latin1(p, *tcp);
      put_chunk(out, "tEXt", p);
    } else {
      itxt.push_back(itxt_payload(keyword, text));
    }
  }
  for (const Bytes& p : itxt) put_chunk(out, "iTXt", p);
  if (m.xmp) {
    // Both rewriting steps are optional: when either gives no result, the packet goes on as it
    // was.
    std::string packet = upright_xmp(*m.xmp).value_or(*m.xmp);
    if (m.resolution)
      if (auto r = xmp_with_resolution(packet, *m.resolution)) packet = std::move(*r);
    // format identifier: the keyword of XMP's iTXt chunk.
    static constexpr std::string_view kXmpKey = "XML:com.adobe.xmp";
    put_chunk(out, "iTXt", itxt_payload({reinterpret_cast<const std::uint8_t*>(kXmpKey.data()), kXmpKey.size()}, packet));
  }
  return {};
}

// The Adam7 pass images, every row with filter 0.
Bytes adam7_raw(std::span<const std::uint8_t> px, std::uint32_t w, std::uint32_t h, std::size_t bpp_bytes) {
  // Each pass is first x, first y, x step, y step.
  static constexpr std::uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  Bytes raw;
  const std::size_t row_bytes = std::size_t{w} * bpp_bytes;
  for (const auto& p : passes) {
    // A pass without pixels contributes nothing, not even filter bytes: an image 3 wide skips the
    // second pass, which starts at x = 4.
    if (p[0] >= w || p[1] >= h) continue;
    for (std::uint32_t y = p[1]; y < h; y += p[3]) {
      raw.push_back(0);
      const std::uint8_t* row = px.data() + std::size_t{y} * row_bytes;
      for (std::uint32_t x = p[0]; x < w; x += p[2]) raw.insert(raw.end(), row + x * bpp_bytes, row + (x + 1) * bpp_bytes);
    }
  }
  return raw;
}

}  // namespace

// Gives one zlib stream made of independently deflated bands, or nothing when any band fails, in
// which case the caller can still use single_idat.
std::optional<Bytes> banded_idat(std::span<const std::uint8_t> px, std::uint32_t height, std::size_t row_bytes,
                                 unsigned bpp, int level) {
  const std::size_t rows_per_band = std::max<std::size_t>(1, kBandTarget / (row_bytes + 1));
  // Rounds up: 3000 rows at 43 per band make 70 bands, the last with 33 rows.
  const std::size_t bands = (height + rows_per_band - 1) / rows_per_band;
  std::vector<Band> out(bands);
  std::atomic<bool> failed{false};
  // Bands go to the pool one at a time, so that fast threads take more of them.
  parallel::for_each_index(bands, 1, [&](std::size_t i) {
    // After a failure the remaining bands are skipped, as their output would be thrown away. Their
    // done stays false.
    if (failed.load(std::memory_order_relaxed)) return;
    const auto y0 = static_cast<std::uint32_t>(i * rows_per_band);
    const auto y1 = static_cast<std::uint32_t>(std::min<std::size_t>(height, (i + 1) * rows_per_band));
    bool ok = false;
    // Running out of memory here becomes a failed band, so the exception does not leave the
    // worker.
    try {
      ok = compress_band(px, row_bytes, bpp, y0, y1, i + 1 == bands, level, out[i]);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    if (!ok) failed.store(true, std::memory_order_relaxed);
    out[i].done = ok;
  });
  if (failed.load() || !std::all_of(out.begin(), out.end(), [](const Band& b) { return b.done; })) return std::nullopt;

  // The zlib header: 0x78 stands for deflate with a 32 KiB window. The second byte hints at the
  // level and makes the 16-bit value a multiple of 31, as in 0x789C = 31 * 996.
  Bytes stream = {0x78, static_cast<std::uint8_t>(level == 1 ? 0x01 : level == 9 ? 0xDA : 0x9C)};
  std::size_t total = 2 + 4;
  for (const Band& b : out) total += b.deflated.size();
  stream.reserve(total);
  uLong adler = 1;
  for (const Band& b : out) {
    stream.insert(stream.end(), b.deflated.begin(), b.deflated.end());
    // Folds the band checksums in image order into the checksum of the joined filtered bytes; a
    // different order would give a wrong trailer.
    adler = adler32_combine64(adler, b.adler, static_cast<z_off64_t>(b.filtered_len));
  }
  put32(stream, static_cast<std::uint32_t>(adler));
  return stream;
}

std::expected<Bytes, CodecError> single_idat(std::span<const std::uint8_t> px, std::uint32_t height,
                                             std::size_t row_bytes, unsigned bpp, int level, bool filter) {
  Bytes filtered(std::size_t{height} * (row_bytes + 1));
  filter_rows(px, row_bytes, bpp, 0, height, filter, filtered.data());
  return zlib_stream(filtered, level);
}

std::expected<Bytes, CodecError> encode(const Image& image, SampleType sample, ChannelLayout layout,
                                        const EncodeOptions& options) {
  std::optional<Image> converted;
  if (image.sample != sample || image.layout != layout) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;

  std::uint8_t color = 0;
  switch (img.layout) {
    case ChannelLayout::Gray: color = 0; break;
    case ChannelLayout::GrayA: color = 4; break;
    case ChannelLayout::Rgb: color = 2; break;
    case ChannelLayout::Rgba: color = 6; break;
    default:
      return std::unexpected(CodecError::encode(Format::Png, "unsupported layout " + std::string(printed_name(img.layout))));
  }
  if (img.sample != SampleType::U8 && img.sample != SampleType::U16)
    return std::unexpected(CodecError::encode(Format::Png, "unsupported sample " + std::string(printed_name(img.sample))));
  const unsigned bpp = static_cast<unsigned>(img.bytes_per_pixel());
  const std::size_t row_bytes = std::size_t{img.width} * bpp;
  // A longer buffer is accepted; px below covers just the bytes the size calls for.
  if (img.data.size() < row_bytes * img.height) return std::unexpected(CodecError::invalid("buffer size mismatch"));

  // 16-bit samples are stored big-endian: copied once; 8-bit pixels are used in place.
  Bytes swapped;
  std::span<const std::uint8_t> px(img.data.data(), row_bytes * img.height);
  if (img.sample == SampleType::U16) {
    swapped.resize(px.size());
    for (std::size_t i = 0; i + 1 < px.size(); i += 2) {
      // memcpy reads the sample in host order, and the shifts then put the high byte first on any
      // host.
      std::uint16_t v;
      std::memcpy(&v, px.data() + i, 2);
      swapped[i] = static_cast<std::uint8_t>(v >> 8);
      swapped[i + 1] = static_cast<std::uint8_t>(v);
    }
    px = swapped;
  }

  Bytes out(kSignature, kSignature + 8);
  put_ihdr(out, img.width, img.height, img.sample == SampleType::U16 ? 16 : 8, color, options.png_interlace);
  if (auto m = put_metadata(out, img, options); !m) return std::unexpected(m.error());

  const std::uint8_t compression = std::min<std::uint8_t>(options.png_compression, 3);
  const int level = deflate_level(compression);
  std::optional<Bytes> one_chunk;
  if (options.png_interlace) {
    auto z = zlib_stream(adam7_raw(px, img.width, img.height, bpp), level);
    if (!z) return std::unexpected(z.error());
    one_chunk = std::move(*z);
  } else if (px.size() >= kBandedThreshold && compression != 0) {
    one_chunk = banded_idat(px, img.height, row_bytes, bpp, level);
  }
  if (one_chunk) {
    // Interlaced and banded streams go into one IDAT chunk, so their length has to fit its 31-bit
    // field.
    if (one_chunk->size() > kMaxChunk)
      return std::unexpected(CodecError::encode(Format::Png, "image data exceeds the PNG chunk size limit"));
    put_chunk(out, "IDAT", *one_chunk);
  } else {
    auto z = single_idat(px, img.height, row_bytes, bpp, level, compression != 0);
    if (!z) return std::unexpected(z.error());
    put_idat(out, *z, kSingleIdatChunk);
  }
  put_chunk(out, "IEND", {});
  return out;
}

std::expected<Bytes, CodecError> encode_indexed(std::uint32_t width, std::uint32_t height,
                                                std::span<const std::uint8_t> indices,
                                                std::span<const std::uint8_t> palette_rgb, bool transparent,
                                                std::uint8_t transparent_index) {
  // The product is formed in 64 bits, so a large width and height cannot wrap round to a matching
  // size.
  if (width == 0 || height == 0 || indices.size() != std::uint64_t{width} * height)
    return std::unexpected(CodecError::invalid("index data does not match the size"));
  const std::size_t entries = palette_rgb.size() / 3;
  const bool covered = std::all_of(indices.begin(), indices.end(), [&](std::uint8_t i) { return i < entries; });
  if (palette_rgb.size() % 3 != 0 || entries < 1 || entries > 256 || !covered)
    return std::unexpected(CodecError::invalid("palette must have 1..=256 entries covering every index"));
  Bytes out(kSignature, kSignature + 8);
  put_ihdr(out, width, height, 8, 3, false);
  put_chunk(out, "PLTE", palette_rgb);
  if (transparent && transparent_index < entries) {
    // tRNS gives one alpha per palette entry, and entries past its end are opaque. Index 3
    // therefore needs just four bytes: 255, 255, 255, 0.
    Bytes trns(std::size_t{transparent_index} + 1, 255);
    trns.back() = 0;
    put_chunk(out, "tRNS", trns);
  }
  auto z = single_idat(indices, height, width, 1, 6, true);
  if (!z) return std::unexpected(z.error());
  put_idat(out, *z, kSingleIdatChunk);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace brevanto::codecs::png
