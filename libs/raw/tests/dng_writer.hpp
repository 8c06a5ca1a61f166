// Small DNG and TIFF files written at test time: a TIFF writer of either byte order with
// nested SubIFDs, fields of any type, and data blocks placed before the directories; and a
// lossless JPEG encoder (any predictor, point transform, restart intervals) for the
// compressed tiles.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace brevanto::raw_test {

using Bytes = std::vector<std::uint8_t>;

// The payload comes from one member: raw if it is not empty, else text for type 2, else values. An
// empty raw therefore counts as unset.
struct Field {
  std::uint16_t tag = 0;
  std::uint16_t type = 4;
  std::vector<double> values;  // numbers; RATIONAL/SRATIONAL as value x 1e6 / 1e6
  std::string text;            // ASCII (type 2)
  Bytes raw;                   // UNDEFINED/BYTE payload when set
};

// These shorthands fix the TIFF type code; the numbers stay doubles until TiffWriter::encode
// narrows them.
inline Field u16(std::uint16_t tag, std::vector<double> v) { return {tag, 3, std::move(v), {}, {}}; }
inline Field u32(std::uint16_t tag, std::vector<double> v) { return {tag, 4, std::move(v), {}, {}}; }
inline Field rat(std::uint16_t tag, std::vector<double> v) { return {tag, 5, std::move(v), {}, {}}; }
inline Field srat(std::uint16_t tag, std::vector<double> v) { return {tag, 10, std::move(v), {}, {}}; }
inline Field ascii(std::uint16_t tag, std::string s) { return {tag, 2, {}, std::move(s), {}}; }
inline Field bytes_field(std::uint16_t tag, std::uint16_t type, Bytes b) { return {tag, type, {}, {}, std::move(b)}; }

// A directory and its children. The writer adds tag 330 for the children itself, so fields need
// not list it.
struct IfdSpec {
  std::vector<Field> fields;
  std::vector<IfdSpec> subifds;
};

// Builds the file front to back in out_: the header, then the blobs, then the directories. Call
// blob for the pixel data first, since the directory fields need the offsets it returns, and
// finish once at the end.
class TiffWriter {
 public:
  explicit TiffWriter(bool little_endian = true) : le_(little_endian) {
    // The last four bytes hold the offset of the first directory, zero until finish fills it in.
    out_ = le_ ? Bytes{'I', 'I', 42, 0, 0, 0, 0, 0} : Bytes{'M', 'M', 0, 42, 0, 0, 0, 0};
  }
  // Appends a data block (word aligned) and returns its offset.
  std::uint32_t blob(const Bytes& b) {
    if (out_.size() % 2) out_.push_back(0);
    const auto at = std::uint32_t(out_.size());
    out_.insert(out_.end(), b.begin(), b.end());
    return at;
  }
  Bytes finish(const IfdSpec& ifd0) {
    const std::uint32_t at = write_ifd(ifd0);
    put32(4, at);
    return out_;
  }
  bool little_endian() const { return le_; }

 private:
  // Appends the low n bytes of v in the file's byte order: 0x1234 with n = 2 becomes 34 12 in a
  // little-endian file and 12 34 in a big-endian one.
  void put(Bytes& b, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(le_ ? v >> (8 * i) : v >> (8 * (n - 1 - i))));
  }
  void put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + std::size_t(i)] = std::uint8_t(le_ ? v >> (8 * i) : v >> (8 * (3 - i)));
  }
  // Gives the value bytes of a field in file order. A raw payload is copied as it is, so
  // multi-byte elements in it must already have the file's byte order.
  Bytes encode(const Field& f) {
    Bytes b;
    if (!f.raw.empty()) return f.raw;
    if (f.type == 2) {
      b.assign(f.text.begin(), f.text.end());
      b.push_back(0);
      return b;
    }
    for (double v : f.values) switch (f.type) {
        case 1: case 7: b.push_back(std::uint8_t(v)); break;
        case 3: put(b, std::uint16_t(v), 2); break;
        // Negative values go through the signed type first, because converting a negative double
        // straight to an unsigned type is undefined.
        case 8: put(b, std::uint16_t(std::int16_t(v)), 2); break;
        case 4: case 13: put(b, std::uint32_t(v), 4); break;
        case 9: put(b, std::uint32_t(std::int32_t(v)), 4); break;
        // Rationals have the fixed denominator 1000000, so 0.5 is written as 500000 / 1000000. The
        // 32-bit numerator limits values to about 4294 here and to about 2147 either side of zero
        // for the signed type below.
        case 5: put(b, std::uint32_t(std::llround(v * 1e6)), 4), put(b, 1000000, 4); break;
        case 10: put(b, std::uint32_t(std::int32_t(std::llround(v * 1e6))), 4), put(b, 1000000, 4); break;
        case 11: put(b, std::bit_cast<std::uint32_t>(float(v)), 4); break;
        case 12: put(b, std::bit_cast<std::uint64_t>(v), 8); break;
      }
    return b;
  }
  // The count is in elements, not bytes: 8 raw bytes of type 3 count as 4, and text counts its
  // closing zero. The table ends at type 13, the highest type a raw payload may have.
  static std::uint32_t count(const Field& f) {
    static constexpr std::uint8_t sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    if (!f.raw.empty()) return std::uint32_t(f.raw.size() / std::max<std::uint8_t>(sizes[f.type], 1));
    if (f.type == 2) return std::uint32_t(f.text.size() + 1);
    return std::uint32_t(f.values.size());
  }
  // Writes the directory with its children and returns its offset. The children go first, because
  // their offsets are the values of this directory's tag 330.
  std::uint32_t write_ifd(const IfdSpec& spec) {
    std::vector<Field> fields = spec.fields;
    if (!spec.subifds.empty()) {
      Field sub{330, 4, {}, {}, {}};
      for (const IfdSpec& s : spec.subifds) sub.values.push_back(write_ifd(s));
      fields.push_back(sub);
    }
    // TIFF wants entries in ascending tag order; the stable sort keeps repeated tags in the order
    // they were given.
    std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    if (out_.size() % 2) out_.push_back(0);
    const std::size_t at = out_.size();
    const std::size_t n = fields.size();
    // File position just past the directory: a 2-byte count, 12 bytes an entry and the 4-byte link
    // to the next directory. Three entries put it at at + 42, where the tail of long values
    // begins.
    std::size_t extra = at + 2 + 12 * n + 4;
    Bytes dir, tail;
    put(dir, n, 2);
    for (const Field& f : fields) {
      Bytes v = encode(f);
      put(dir, f.tag, 2);
      put(dir, f.type, 2);
      put(dir, count(f), 4);
      // Values of up to 4 bytes sit in the entry itself, zero-filled on the right; longer ones go
      // to the tail and the entry holds their offset. One rational, at 8 bytes, is already long.
      if (v.size() <= 4) {
        v.resize(4, 0);
        dir.insert(dir.end(), v.begin(), v.end());
      } else {
        put(dir, extra + tail.size(), 4);
        tail.insert(tail.end(), v.begin(), v.end());
        // An even tail length keeps the next long value on a word boundary, as extra is even too.
        if (tail.size() % 2) tail.push_back(0);
      }
    }
    put(dir, 0, 4);
    out_.insert(out_.end(), dir.begin(), dir.end());
    out_.insert(out_.end(), tail.begin(), tail.end());
    return std::uint32_t(at);
  }

  bool le_;
  Bytes out_;
};

// Samples packed most significant bit first, each row starting on a byte boundary.
inline Bytes pack_bits(const std::vector<std::uint16_t>& s, std::size_t row_samples, unsigned bits) {
  Bytes out;
  for (std::size_t r = 0; r * row_samples < s.size(); ++r) {
    // Only the low held bits of acc still matter; older ones drift off the top. Two 12-bit samples
    // ABC and DEF (hex) come out as AB, CD, EF. A sample wider than bits would spoil the bits held
    // before it, and s must contain whole rows.
    std::uint64_t acc = 0;
    unsigned held = 0;
    for (std::size_t i = 0; i < row_samples; ++i) {
      acc = acc << bits | s[r * row_samples + i];
      held += bits;
      while (held >= 8) out.push_back(std::uint8_t(acc >> (held - 8))), held -= 8;
    }
    // The leftover bits move to the top of the last byte, with zeros below them.
    if (held) out.push_back(std::uint8_t(acc << (8 - held)));
  }
  return out;
}

inline Bytes words(const std::vector<std::uint16_t>& s, bool le) {
  Bytes out;
  for (std::uint16_t v : s) {
    if (le) out.push_back(std::uint8_t(v)), out.push_back(std::uint8_t(v >> 8));
    else out.push_back(std::uint8_t(v >> 8)), out.push_back(std::uint8_t(v));
  }
  return out;
}

inline Bytes zlib_compress(const Bytes& in) {
  // compressBound gives the worst-case size for the buffer; compress2 then sets n to the real
  // length, to which the result is cut.
  uLongf n = compressBound(uLong(in.size()));
  Bytes out(n);
  compress2(out.data(), &n, in.data(), uLong(in.size()), 9);
  out.resize(n);
  return out;
}

// A lossless JPEG encoder: one Huffman table for every component (categories 0..16 with
// code lengths 2..14, so the decoder's slow path for codes above 13 bits is used too).
struct LjpegOptions {
  // Samples must fit in precision bits, and point_transform must be smaller than precision. A
  // restart_rows of 0 means no restart markers; otherwise restart_rows * width must fit in 16
  // bits.
  unsigned width = 0, height = 0, components = 1, precision = 16;
  unsigned predictor = 1, point_transform = 0, restart_rows = 0;
};

// Writes the table, frame, optional restart interval and scan headers, then the Huffman-coded
// prediction errors. The samples are row by row with components interleaved, width * height *
// components in all.
inline Bytes ljpeg_encode(const std::vector<std::uint16_t>& samples, const LjpegOptions& o) {
  // counts by length 1..16 and the symbols in order
  const std::uint8_t counts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
  const std::uint8_t symbols[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::uint32_t code_of[17], len_of[17];
  {
    // Codes are assigned canonically, counting up within a length and doubling at the next.
    // Category 0 gets 00, categories 1 to 5 get 010 to 110, category 6 gets 1110, and so on to 14
    // bits for category 16.
    std::uint32_t code = 0;
    std::size_t k = 0;
    for (unsigned L = 1; L <= 16; ++L) {
      for (unsigned j = 0; j < counts[L - 1]; ++j) code_of[symbols[k]] = code, len_of[symbols[k]] = L, ++code, ++k;
      code <<= 1;
    }
  }
  Bytes out{0xFF, 0xD8};
  const auto seg = [&](std::uint8_t m, const Bytes& p) {
    out.push_back(0xFF), out.push_back(m);
    // A segment's length includes its own two bytes but not the marker.
    out.push_back(std::uint8_t((p.size() + 2) >> 8)), out.push_back(std::uint8_t(p.size() + 2));
    out.insert(out.end(), p.begin(), p.end());
  };
  Bytes dht{0x00};
  dht.insert(dht.end(), counts, counts + 16);
  dht.insert(dht.end(), symbols, symbols + 17);
  seg(0xC4, dht);
  Bytes sof{std::uint8_t(o.precision), std::uint8_t(o.height >> 8), std::uint8_t(o.height), std::uint8_t(o.width >> 8),
            std::uint8_t(o.width), std::uint8_t(o.components)};
  for (unsigned c = 0; c < o.components; ++c) sof.push_back(std::uint8_t(c + 1)), sof.push_back(0x11), sof.push_back(0);
  seg(0xC3, sof);
  // The interval counts pixels, all components of a pixel together, which makes it a whole number
  // of rows.
  if (o.restart_rows) seg(0xDD, {std::uint8_t((o.restart_rows * o.width) >> 8), std::uint8_t(o.restart_rows * o.width)});
  Bytes sos{std::uint8_t(o.components)};
  for (unsigned c = 0; c < o.components; ++c) sos.push_back(std::uint8_t(c + 1)), sos.push_back(0x00);
  sos.push_back(std::uint8_t(o.predictor)), sos.push_back(0), sos.push_back(std::uint8_t(o.point_transform));
  seg(0xDA, sos);
  std::uint64_t acc = 0;
  unsigned held = 0;
  // Sends the low n bits of v, highest first. A finished byte of FF gets a zero byte after it so
  // that a decoder does not take it for a marker.
  const auto emit = [&](std::uint32_t v, unsigned n) {
    for (int i = int(n) - 1; i >= 0; --i) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++held == 8) {
        out.push_back(std::uint8_t(acc));
        if (std::uint8_t(acc) == 0xFF) out.push_back(0);
        acc = 0, held = 0;
      }
    }
  };
  // Fills the unfinished byte with ones, as markers must start on a byte boundary.
  const auto flush = [&] {
    if (held) emit(0xFF, 8 - held);
  };
  const unsigned N = o.components, W = o.width;
  const std::size_t line = std::size_t(W) * N;
  std::vector<std::int32_t> v(samples.size());
  // The point transform comes before prediction, so neighbours and errors are all in the shifted
  // scale.
  for (std::size_t i = 0; i < samples.size(); ++i) v[i] = samples[i] >> o.point_transform;
  // t counts rows since the start or the last restart, and marker cycles through the eight restart
  // codes.
  unsigned t = 0, marker = 0;
  for (unsigned y = 0; y < o.height; ++y, ++t) {
    if (o.restart_rows && t == o.restart_rows) {
      flush();
      out.push_back(0xFF), out.push_back(std::uint8_t(0xD0 + (marker++ & 7)));
      // Setting t to 0 makes the next row predict like the first one, without using rows before
      // the marker.
      t = 0;
    }
    for (unsigned x = 0; x < W; ++x)
      for (unsigned c = 0; c < N; ++c) {
        const std::size_t i = y * line + x * N + c;
        std::int32_t pred;
        // The first column predicts from the sample above, or from half the range at a start:
        // 32768 for 16 bits with no shift. The rest of a starting row uses the left neighbour
        // whatever the predictor.
        if (x == 0) pred = t == 0 ? 1 << (o.precision - o.point_transform - 1) : v[i - line];
        else if (t == 0 || o.predictor == 1) pred = v[i - N];
        else {
          // Left, above and above-left neighbours of the same component, which lies N entries back
          // in the interleaved row.
          const std::int32_t ra = v[i - N], rb = v[i - line], rc = v[i - line - N];
          switch (o.predictor) {
            case 2: pred = rb; break;
            case 3: pred = rc; break;
            case 4: pred = ra + rb - rc; break;
            case 5: pred = ra + ((rb - rc) >> 1); break;
            case 6: pred = rb + ((ra - rc) >> 1); break;
            default: pred = (ra + rb) >> 1; break;
          }
        }
        // Errors wrap modulo 65536 into -32767..32768: sample 65535 against prediction 0 gives -1,
        // not 65535.
        std::int32_t d = (v[i] - pred) & 0xFFFF;
        if (d > 32768) d -= 65536;
        // S becomes the bit length of |d|: 3 for both 5 and -5. Category 16 stands for 32768 alone
        // and needs no further bits.
        unsigned S = 0;
        if (d == 32768) S = 16;
        else for (std::int32_t a = d < 0 ? -d : d; a; a >>= 1) ++S;
        emit(code_of[S], len_of[S]);
        // A negative error is sent as d + 2^S - 1, so its top bit is 0: with S = 3, 5 goes out as
        // 101 and -5 as 010.
        if (S && S < 16) emit(std::uint32_t(d < 0 ? d + (1 << S) - 1 : d) & ((1u << S) - 1), S);
      }
  }
  flush();
  out.push_back(0xFF), out.push_back(0xD9);
  return out;
}

// The test mosaic: a smooth picture with edges, as 16-bit samples of an RGGB sensor (or
// three samples a pixel for linear raw), within black..white.
inline double test_channel(std::size_t x, std::size_t y, int c) {
  // Over channels 0 to 2 the result stays within 0.05 and 0.70, so the clamp in dng_samples does
  // not flatten the picture. The checkerboard of 9 by 7 cells below supplies the edges.
  const double base = 0.25 + 0.2 * std::sin(0.21 * double(x) + 0.5 * c) * std::cos(0.17 * double(y) - 0.3 * c);
  return base + ((x / 9 + y / 7) % 2 ? 0.15 : 0.0) + 0.05 * c;
}

// A nonzero tile takes precedence over rows_per_strip, whose 0 means one strip for the whole
// image. With 8 bits the default white is 255, below the default black of 256, so such a spec
// needs its own black.
struct DngSpec {
  std::size_t width = 32, height = 24;
  unsigned bits = 16;
  bool little_endian = true;
  bool linear_raw = false;
  bool packed = false;          // bit-packed instead of 16-bit words (bits < 16)
  std::size_t tile = 0;         // tile size (square), 0: strips
  std::size_t rows_per_strip = 0;
  unsigned compression = 1;     // 1, 7 (lossless JPEG), 8 (deflate)
  unsigned ljpeg_predictor = 1;
  double black = 256, white = 0;  // white 0: 2^bits - 1
  std::vector<Field> raw_extra, ifd0_extra;
  bool color_matrix = true;
  std::uint32_t orientation = 1;
  // Four letters, the 2 by 2 cell row by row; a letter other than R or G counts as blue.
  std::string cfa = "RGGB";
};

// The raw samples a fixture description asks for (width x height x spp).
inline std::vector<std::uint16_t> dng_samples(const DngSpec& s) {
  const double white = s.white > 0 ? s.white : std::ldexp(1.0, int(s.bits)) - 1;
  const std::size_t spp = s.linear_raw ? 3 : 1;
  std::vector<std::uint16_t> v(s.width * s.height * spp);
  const auto col = [&](std::size_t x, std::size_t y) {
    const char ch = s.cfa[(y % 2) * 2 + (x % 2)];
    return ch == 'R' ? 0 : ch == 'G' ? 1 : 2;
  };
  for (std::size_t y = 0; y < s.height; ++y)
    for (std::size_t x = 0; x < s.width; ++x)
      for (std::size_t c = 0; c < spp; ++c) {
        const int colour = s.linear_raw ? int(c) : col(x, y);
        // Scales the picture from 0..1 to black..white: with black 256 and white 65535, a value of
        // 0.05 becomes 3520.
        const double val = s.black + (white - s.black) * std::clamp(test_channel(x, y, colour), 0.0, 1.0);
        v[(y * s.width + x) * spp + c] = std::uint16_t(std::lround(val));
      }
  return v;
}

// Encodes the dng_samples picture into tiles or strips, stores them as blobs, and describes them
// in a raw directory that hangs below IFD0 as its only child. A test can call dng_samples with the
// same spec to get the expected values.
inline Bytes make_dng(const DngSpec& s) {
  TiffWriter w(s.little_endian);
  const auto samples = dng_samples(s);
  const std::size_t spp = s.linear_raw ? 3 : 1;
  IfdSpec raw;
  raw.fields = {u32(254, {0}), u32(256, {double(s.width)}), u32(257, {double(s.height)}),
                u16(258, std::vector<double>(spp, s.bits)), u16(259, {double(s.compression)}),
                u16(262, {s.linear_raw ? 34892.0 : 32803.0}), u16(277, {double(spp)}),
                rat(50714, {s.black}), u32(50717, {s.white > 0 ? s.white : std::ldexp(1.0, int(s.bits)) - 1})};
  if (!s.linear_raw) {
    Bytes pat;
    for (char ch : s.cfa) pat.push_back(ch == 'R' ? 0 : ch == 'G' ? 1 : 2);
    raw.fields.push_back(u16(33421, {2, 2}));
    raw.fields.push_back(bytes_field(33422, 1, pat));
  }
  // Cuts out one rectangle and encodes it. Parts beyond the image stay zero, so edge tiles keep
  // their full size: with height 24 and tile 16, the second tile row has 8 zero rows.
  const auto encode_rows = [&](std::size_t x0, std::size_t y0, std::size_t tw, std::size_t th) {
    std::vector<std::uint16_t> part(tw * th * spp, 0);
    for (std::size_t r = 0; r < th; ++r)
      for (std::size_t c = 0; c < tw * spp; ++c) {
        // xs counts samples, not pixels, hence x0 * spp.
        const std::size_t y = y0 + r, xs = x0 * spp + c;
        if (y < s.height && xs < s.width * spp) part[(r * tw) * spp + c] = samples[y * s.width * spp + xs];
      }
    Bytes b;
    if (s.compression == 7) {
      b = ljpeg_encode(part, {unsigned(tw), unsigned(th), unsigned(spp), s.bits, s.ljpeg_predictor, 0, 0});
    } else {
      // Unpacked samples take one byte up to 8 bits and a 16-bit word above that; deflate then
      // works on whichever form was chosen.
      b = s.packed ? pack_bits(part, tw * spp, s.bits) : (s.bits <= 8 ? Bytes(part.begin(), part.end()) : words(part, s.little_endian));
      if (s.compression == 8) b = zlib_compress(b);
    }
    return b;
  };
  std::vector<double> offs, counts;
  // Tiles are stored left to right, then top to bottom, and offs and counts keep that same order.
  if (s.tile) {
    for (std::size_t ty = 0; ty < s.height; ty += s.tile)
      for (std::size_t tx = 0; tx < s.width; tx += s.tile) {
        const Bytes b = encode_rows(tx, ty, s.tile, s.tile);
        offs.push_back(w.blob(b));
        counts.push_back(double(b.size()));
      }
    raw.fields.push_back(u32(322, {double(s.tile)}));
    raw.fields.push_back(u32(323, {double(s.tile)}));
    raw.fields.push_back(u32(324, offs));
    raw.fields.push_back(u32(325, counts));
  } else {
    const std::size_t rps = s.rows_per_strip ? s.rows_per_strip : s.height;
    for (std::size_t y = 0; y < s.height; y += rps) {
      const Bytes b = encode_rows(0, y, s.width, std::min(rps, s.height - y));
      offs.push_back(w.blob(b));
      counts.push_back(double(b.size()));
    }
    raw.fields.push_back(u32(273, offs));
    raw.fields.push_back(u32(278, {double(rps)}));
    raw.fields.push_back(u32(279, counts));
  }
  // An extra field replaces the generated one with its tag, and the later of two extras wins. Only
  // the directory changes: an extra 50714 alters the stated black, while the samples still use
  // s.black.
  for (const Field& f : s.raw_extra) {
    std::erase_if(raw.fields, [&](const Field& g) { return g.tag == f.tag; });
    raw.fields.push_back(f);
  }
  IfdSpec ifd0;
  ifd0.fields = {u32(254, {1}), u32(256, {8}), u32(257, {6}), u16(262, {2}), bytes_field(50706, 1, {1, 4, 0, 0}),
                 ascii(271, "Testmaker"), ascii(272, "Testmaker Model 1"), u16(274, {double(s.orientation)})};
  if (s.color_matrix) {
    // XYZ -> camera: the inverse of a plausible camera-to-XYZ matrix (sRGB-like).
    ifd0.fields.push_back(srat(50721, {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434,
                                        -0.2040259, 1.0572252}));
    ifd0.fields.push_back(u16(50778, {21}));
    ifd0.fields.push_back(rat(50728, {0.5, 1.0, 0.8}));
  }
  // These replacements come last, so they can also override the colour fields added just above.
  for (const Field& f : s.ifd0_extra) {
    std::erase_if(ifd0.fields, [&](const Field& g) { return g.tag == f.tag; });
    ifd0.fields.push_back(f);
  }
  ifd0.subifds.push_back(raw);
  return w.finish(ifd0);
}

}  // namespace brevanto::raw_test
