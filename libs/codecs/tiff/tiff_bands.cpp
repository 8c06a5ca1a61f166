// The pixels of one TIFF page: bands of strips or tiles decoded on the shared pool, each
// pool job with its own library decoder and scratch buffer, samples converted into the
// output rows, then white-is-zero flipped and associated alpha divided out.
#include <tiffio.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "base/parallel.hpp"
#include "codecs/tiff/tiff_internal.hpp"

namespace brevanto::codecs::tiff {

// The table is indexed by the enumerator's value, so its order must follow the declaration order
// of Src. A packed field counts as one byte here, although several can share a byte; packed
// samples are located by bit position instead.
unsigned src_bytes(Src s) {
  constexpr unsigned n[] = {1, 1, 2, 4, 8, 2, 4, 8};
  return n[static_cast<unsigned>(s)];
}

// Output type for each source kind, in the same enumerator order as src_bytes. Packed fields widen
// to 8 bits, 32- and 64-bit integers narrow to 16, and doubles narrow to 32-bit floats.
SampleType src_out(Src s) {
  constexpr SampleType t[] = {SampleType::U8,  SampleType::U8,  SampleType::U16, SampleType::U16,
                              SampleType::U16, SampleType::F16, SampleType::F32, SampleType::F32};
  return t[static_cast<unsigned>(s)];
}

namespace {

// Samples sit at byte offsets that need not be aligned for T; memcpy makes the access valid at any
// address.
template <class T>
T load(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
void store(std::uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Fields are taken from the high bits down and must not straddle a byte, which holds for widths of
// 1, 2, 4 and 8. With 4 bits, x = 3 starts at bit 12: byte 1, shift 0, so the low nibble. Past the
// end of the row it returns 0.
unsigned packed_field(std::span<const std::uint8_t> row, std::uint64_t x, unsigned bits) {
  const std::uint64_t bit = x * bits;
  const std::uint64_t byte = bit / 8;
  if (byte >= row.size()) return 0;
  const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
  return (row[byte] >> shift) & ((1u << bits) - 1);
}

}  // namespace

// Converts one channel of one row. Steps and indices count samples, not bytes, and packed sources
// ignore src_step and src_index. The conversion is chosen by kind alone while out only sets the
// spacing of the writes, so out has to be the type src_out gives for kind. Running out of either
// span ends the row early and leaves the remaining samples as they were.
void transfer(Src kind, unsigned bits, std::span<const std::uint8_t> src, std::uint64_t src_step,
              std::uint64_t src_index, std::span<std::uint8_t> dst, SampleType out, std::uint64_t dst_step,
              std::uint64_t dst_channel, std::uint64_t count) {
  const std::uint64_t in_size = src_bytes(kind), out_size = bytes_per_sample(out);
  for (std::uint64_t x = 0; x < count; ++x) {
    const std::uint64_t d = (x * dst_step + dst_channel) * out_size;
    if (d + out_size > dst.size()) return;
    std::uint8_t* o = dst.data() + d;
    if (kind == Src::Packed) {
      const unsigned v = packed_field(src, x, bits);
      // Scales the full field range onto 0 to 255: a 4-bit 5 becomes 5 * 255 / 15 = 85, and a
      // 1-bit 1 becomes 255.
      o[0] = static_cast<std::uint8_t>(v * 255 / ((1u << bits) - 1));
      continue;
    }
    const std::uint64_t s = (x * src_step + src_index) * in_size;
    if (s + in_size > src.size()) return;
    const std::uint8_t* i = src.data() + s;
    switch (kind) {
      case Src::U8: o[0] = i[0]; break;
      case Src::U16: case Src::F16: std::memcpy(o, i, 2); break;
      case Src::F32: std::memcpy(o, i, 4); break;
      // Keeps the top 16 bits, so 0x12345678 becomes 0x1234; the 64-bit case does the same with a
      // shift of 48.
      case Src::U32: store<std::uint16_t>(o, static_cast<std::uint16_t>(load<std::uint32_t>(i) >> 16)); break;
      case Src::U64: store<std::uint16_t>(o, static_cast<std::uint16_t>(load<std::uint64_t>(i) >> 48)); break;
      case Src::F64: store<float>(o, static_cast<float>(load<double>(i))); break;
      case Src::Packed: break;
    }
  }
}

// Reports an oversized length as a limit error, not an exception. The check against PTRDIFF_MAX
// comes first because a vector asked for more than its maximum size throws length_error, which the
// handler below does not catch.
std::expected<std::vector<std::uint8_t>, CodecError> zeroed(std::uint64_t length) {
  const auto fail = [length] {
    return std::unexpected(CodecError::limit("cannot allocate " + std::to_string(length) + " bytes for the image"));
  };
  if (length > PTRDIFF_MAX) return fail();
  try {
    // The vector value-initialises its bytes as it allocates them.
    return std::vector<std::uint8_t>(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return fail();
  }
}

namespace {

// The final pass over the whole pixels of a band.
template <class T>
void unpremultiply_int(std::uint8_t* p, std::uint64_t pixels, unsigned ch, unsigned colour, bool invert,
                       bool associated, std::uint64_t max) {
  for (std::uint64_t i = 0; i < pixels; ++i, p += ch * sizeof(T)) {
    // Only the first channel is inverted, and before the division, so the alpha division works on
    // the flipped value.
    if (invert) store<T>(p, static_cast<T>(max - load<T>(p)));
    if (!associated) continue;
    const std::uint64_t a = load<T>(p + colour * sizeof(T));
    for (unsigned c = 0; c < colour; ++c) {
      std::uint8_t* q = p + c * sizeof(T);
      // Fully transparent pixels get zero colour, which also avoids dividing by zero. Otherwise
      // the division rounds to nearest: colour 64 with alpha 128 gives (64 * 255 + 64) / 128 =
      // 128. Colour above alpha would exceed the range, so 200 over 100 gives 510 and is clamped
      // to 255.
      if (a == 0) store<T>(q, 0);
      else store<T>(q, static_cast<T>(std::min<std::uint64_t>(max, (load<T>(q) * max + a / 2) / a)));
    }
  }
}

void final_pass(const Layout& l, std::span<std::uint8_t> band) {
  if (!l.invert && !l.associated) return;
  const unsigned ch = channels(l.layout), colour = color_channels(l.layout);
  // Without an alpha channel in the output, the sample after the colours would belong to the next
  // pixel, so division is turned off while inversion still applies.
  const bool assoc = l.associated && has_alpha(l.layout);
  const std::uint64_t pixels = band.size() / (std::uint64_t{ch} * bytes_per_sample(l.sample));
  std::uint8_t* p = band.data();
  switch (l.sample) {
    case SampleType::U8: unpremultiply_int<std::uint8_t>(p, pixels, ch, colour, l.invert, assoc, 255); break;
    case SampleType::U16: unpremultiply_int<std::uint16_t>(p, pixels, ch, colour, l.invert, assoc, 65535); break;
    case SampleType::F32:
      for (std::uint64_t i = 0; i < pixels; ++i, p += ch * 4) {
        if (l.invert) store<float>(p, 1.0f - load<float>(p));
        const float a = assoc ? load<float>(p + colour * 4) : 0.0f;
        // Float colours are left unchanged when alpha is zero, negative or NaN, and the quotient
        // is not clamped, so results above 1 survive.
        if (a > 0.0f)
          for (unsigned c = 0; c < colour; ++c) store<float>(p + c * 4, load<float>(p + c * 4) / a);
      }
      break;
    case SampleType::F16:
      for (std::uint64_t i = 0; i < pixels; ++i, p += ch * 2) {
        if (l.invert) store<std::uint16_t>(p, f32_to_f16(1.0f - f16_to_f32(load<std::uint16_t>(p))));
        const float a = assoc ? f16_to_f32(load<std::uint16_t>(p + colour * 2)) : 0.0f;
        if (a > 0.0f)
          for (unsigned c = 0; c < colour; ++c)
            store<std::uint16_t>(p + c * 2, f32_to_f16(f16_to_f32(load<std::uint16_t>(p + c * 2)) / a));
      }
      break;
  }
}

// Kinds whose samples have the same bytes in the file's decoded form and in the output, so whole
// rows can be copied without conversion.
bool direct_kind(Src k) { return k == Src::U8 || k == Src::U16 || k == Src::F16 || k == Src::F32; }

// State owned by one pool job and reused for each band in its range. The decoder carries a current
// error and read position, so it is not shared between jobs; the scratch buffer only grows.
struct Job {
  std::unique_ptr<Decoder> decoder;
  std::vector<std::uint8_t> scratch;
};

// The decoded size and decoded row bytes of chunk `index`.
std::expected<std::pair<std::uint64_t, std::uint64_t>, CodecError> chunk_sizes(Decoder& d, const Layout& l,
                                                                               std::uint32_t index) {
  TIFF* t = d.handle();
  // Drops any earlier error so that has_error below speaks only of these size queries.
  d.clear();
  std::uint64_t size = 0, row = 0;
  if (l.tiled) {
    size = TIFFTileSize64(t);
    row = TIFFTileRowSize64(t);
  } else {
    std::uint32_t rps = 0, height = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    // A file without the RowsPerStrip tag gets a huge default meaning one strip for the whole
    // image, hence the cap at the height.
    const std::uint64_t strip_rows = std::min<std::uint64_t>(rps, height);
    // The modulo removes the plane from the index. The last strip may be short: with height 100
    // and 32 rows per strip, strip 3 starts at row 96 and has 4 rows.
    const std::uint64_t first = (index % l.chunks_per_plane) * strip_rows;
    const std::uint64_t rows = first >= height ? 0 : std::min<std::uint64_t>(strip_rows, height - first);
    size = TIFFVStripSize64(t, static_cast<std::uint32_t>(rows));
    row = TIFFScanlineSize64(t);
  }
  if ((size == 0 || row == 0) && d.has_error()) return std::unexpected(map_err(d.last_error()));
  // decode_band divides by the row size, so zero must not get through.
  if (row == 0) return std::unexpected(err("empty chunk row"));
  return std::pair{size, row};
}

// Fills one band from the chunks that cover it, across the image and through each plane, then
// applies the final pass. The tally counts chunks, not bands. An error here fails the whole page,
// except for chunks cut off by the end of the file.
std::expected<Tally, CodecError> decode_band(const Layout& l, std::span<std::uint8_t> band, std::uint64_t band_index,
                                             Job& job) {
  Tally tally;
  const std::uint64_t out_row = l.out_row();
  const std::uint64_t rows_in_band = out_row == 0 ? 0 : band.size() / out_row;
  const unsigned ch = channels(l.layout);
  const std::uint64_t out_size = bytes_per_sample(l.sample);
  // Alpha is the last output channel. The maximum value stands for no alpha and matches no plane
  // or channel number.
  const std::uint64_t alpha_channel = has_alpha(l.layout) ? ch - 1 : UINT64_MAX;
  Decoder& d = *job.decoder;
  TIFF* t = d.handle();
  const std::uint64_t file_size = d.reader().bytes.size();
  for (std::uint64_t p = 0; p < l.planes; ++p) {
    for (std::uint64_t c = 0; c < l.chunks_across; ++c) {
      const std::uint64_t source_plane = p == alpha_channel ? l.alpha_sample_index : p;
      // Chunks are numbered across, then down, then by plane. Band 2, column 1, plane 1 with 3
      // chunks across and 12 per plane gives 2 * 3 + 1 + 12 = 19.
      const std::uint64_t index = band_index * l.chunks_across + c + source_plane * l.chunks_per_plane;
      if (index >> 32) return std::unexpected(err("chunk index out of range"));
      const auto chunk = static_cast<std::uint32_t>(index);
      const auto sizes = chunk_sizes(d, l, chunk);
      if (!sizes) return std::unexpected(sizes.error());
      const auto [size, row] = *sizes;
      // The compressed chunk is held in memory whole; it can be no larger than the file.
      if (TIFFGetStrileByteCount(t, chunk) > std::max<std::uint64_t>(file_size, 1))
        return std::unexpected(CodecError::limit("TIFF decoder limit"));
      // One chunk that matches the band byte for byte is decoded straight into the output,
      // skipping the scratch buffer and its budget. A short last strip can still qualify because
      // its size was computed from its real rows; a padded bottom tile is larger than its band and
      // goes through scratch.
      const bool direct = !l.palette && !l.planar && direct_kind(l.kind) && l.chunks_across == 1 &&
                          l.samples_per_chunk_pixel == ch && row == out_row && size == band.size();
      std::uint8_t* into = nullptr;
      if (direct) {
        into = band.data();
      } else {
        if (size > l.scratch_budget)
          return std::unexpected(CodecError::limit("a " + std::to_string(size) + " byte strip or tile"));
        if (job.scratch.size() < size) job.scratch.resize(static_cast<std::size_t>(size));
        into = job.scratch.data();
      }
      d.clear();
      const tmsize_t got = l.tiled ? TIFFReadEncodedTile(t, chunk, into, static_cast<tmsize_t>(size))
                                   : TIFFReadEncodedStrip(t, chunk, into, static_cast<tmsize_t>(size));
      if (got < 0) {
        // Reaching the end of the data is counted rather than returned as an error, so a truncated
        // file still yields its other chunks.
        if (d.reader().hit_end) {
          ++tally.cut_off;
          continue;
        }
        return std::unexpected(map_err(d.last_error()));
      }
      ++tally.read;
      if (direct) continue;
      const std::span<const std::uint8_t> data(into, static_cast<std::size_t>(size));
      // Bottom tiles are padded to full height, so rows beyond the band are dropped.
      const std::uint64_t rows = std::min(rows_in_band, size / row);
      const std::uint64_t x0 = c * l.chunk_width;
      if (x0 >= l.width) continue;
      // The right-hand tile is padded too: width 100 with 64-wide tiles leaves 36 pixels to copy
      // from column 1.
      const std::uint64_t count = std::min(l.chunk_width, l.width - x0);
      for (std::uint64_t j = 0; j < rows; ++j) {
        const auto src = data.subspan(static_cast<std::size_t>(j * row), static_cast<std::size_t>(row));
        const auto dst = band.subspan(static_cast<std::size_t>(j * out_row + x0 * ch * out_size),
                                      static_cast<std::size_t>(count * ch * out_size));
        if (l.palette) {
          const auto& pal = *l.palette;
          for (std::uint64_t x = 0; x < count; ++x) {
            std::uint64_t i = 0;
            if (l.kind == Src::Packed) i = packed_field(src, x, l.bits);
            else if (l.kind == Src::U8) i = x < src.size() ? src[x] : 0;
            else i = 2 * x + 2 <= src.size() ? load<std::uint16_t>(src.data() + 2 * x) : 0;
            // An index beyond the palette leaves the output pixel untouched.
            if (i >= pal.size()) continue;
            for (unsigned k = 0; k < 3; ++k) {
              // Palette entries are 16-bit, so 8-bit output takes the high byte: 0xABCD becomes
              // 0xAB.
              if (l.sample == SampleType::U8) dst[x * 3 + k] = static_cast<std::uint8_t>(pal[i][k] >> 8);
              else store<std::uint16_t>(dst.data() + (x * 3 + k) * 2, pal[i][k]);
            }
          }
        } else if (l.planar) {
          // Each plane holds a single sample per pixel, read with step 1 and written into channel
          // p of the interleaved output.
          transfer(l.kind, l.bits, src, 1, 0, dst, l.sample, ch, p, count);
        } else if (direct_kind(l.kind) && l.samples_per_chunk_pixel == ch) {
          if (src.size() >= dst.size()) std::memcpy(dst.data(), src.data(), dst.size());
        } else {
          // Picks the wanted samples out of wider pixels. With 5 samples per pixel and alpha at
          // index 4, output channel 3 of pixel 1 reads sample 1 * 5 + 4 = 9.
          for (unsigned k = 0; k < ch; ++k)
            transfer(l.kind, l.bits, src, l.samples_per_chunk_pixel, k == alpha_channel ? l.alpha_sample_index : k,
                     dst, l.sample, ch, k, count);
        }
      }
    }
  }
  // Has to wait until all planes are in, since dividing needs a pixel's colour and alpha together.
  final_pass(l, band);
  return tally;
}

}  // namespace

// Splits the output into bands and decodes them in parallel, each job opening its own decoder
// through the factory. Band i is taken to hold exactly the rows of chunk row i, so band_bytes must
// be the output size of one chunk row. Empty output gives no bands and a zero tally.
std::expected<Tally, CodecError> decode_bands(const Layout& layout, std::span<std::uint8_t> output,
                                              std::uint64_t band_bytes, const Factory& factory) {
  const std::uint64_t step = std::max<std::uint64_t>(band_bytes, 1);
  // Rounds up so a shorter last band is included: 1000 bytes in steps of 300 make 4 bands, the
  // last of 100 bytes.
  const std::uint64_t bands = (output.size() + step - 1) / step;
  // One slot per band, written only by the job that owns that band, so no lock is needed.
  std::vector<std::optional<CodecError>> failures(static_cast<std::size_t>(bands));
  std::atomic<bool> failed{false};
  std::atomic<std::uint64_t> read{0}, cut_off{0};
  parallel::for_ranges(static_cast<std::size_t>(bands), 1, [&](std::size_t begin, std::size_t end) {
    // The flag only saves work after a failure, so relaxed order is enough; the errors themselves
    // are read after the parallel loop.
    if (failed.load(std::memory_order_relaxed)) return;
    Job job;
    auto made = factory();
    if (!made) {
      for (std::size_t i = begin; i < end; ++i) failures[i] = err(made.error().message());
      failed = true;
      return;
    }
    job.decoder = std::move(*made);
    for (std::size_t i = begin; i < end; ++i) {
      if (failed.load(std::memory_order_relaxed)) return;
      const std::uint64_t at = i * step;
      const auto band = output.subspan(static_cast<std::size_t>(at),
                                       static_cast<std::size_t>(std::min<std::uint64_t>(step, output.size() - at)));
      auto r = decode_band(layout, band, i, job);
      if (!r) {
        failures[i] = std::move(r.error());
        failed = true;
        return;
      }
      read += r->read;
      cut_off += r->cut_off;
    }
  });
  // Reports the recorded failure with the lowest band index. Bands skipped after a failure leave
  // their slots empty, so which error is returned can depend on timing.
  for (auto& f : failures)
    if (f) return std::unexpected(std::move(*f));
  return Tally{read.load(), cut_off.load()};
}

}  // namespace brevanto::codecs::tiff
