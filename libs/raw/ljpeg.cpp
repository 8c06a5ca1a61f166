/*
 * Decodes a lossless JPEG stream into 16-bit samples in two stages. parse walks the marker
 * segments up to the start of scan and returns the geometry, the predictor, one Huffman table per
 * component and a view of the entropy-coded bytes. decode then pulls one difference per sample
 * through Bits and adds it to a prediction from samples already written, so rows have to be
 * decoded in order. build_table prepares the lookups that Bits::diff relies on, and failures
 * travel up as RawError values.
 */
#include "raw/ljpeg.hpp"

#include <bit>
#include <cstring>
#include <optional>

#include "raw/text.hpp"

namespace brevanto::raw::ljpeg {

namespace {

RawError bad(std::string m) { return RawError::malformed(std::move(m)); }

// Assigns canonical codes: consecutive values within a length, doubled when moving to the next
// length. A code of 13 bits or fewer fills the lookup entries that start with it, so a 2-bit code
// 0 owns entries 0 to 2047. The caller must pass exactly as many symbols as the counts add up to,
// since h.symbols is read by running index.
std::expected<Huffman, RawError> build_table(std::span<const std::uint8_t> counts, std::span<const std::uint8_t> syms) {
  Huffman h;
  h.symbols.assign(syms.begin(), syms.end());
  h.lookup.assign(8192, 0);
  h.fast.assign(8192, 0);
  // A length without codes keeps -1, so the comparison in long_code fails for it without a
  // separate test.
  h.maxcode.fill(-1);
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int L = 1; L <= 16; ++L) {
    const unsigned c = counts[L - 1];
    if (c > 0) {
      h.valptr[L] = std::int64_t(k);
      h.mincode[L] = code;
      for (unsigned j = 0; j < c; ++j) {
        // More codes than the length can hold would also push the fill below past the 8192 lookup
        // entries, so this test has to come first.
        if (code >= (1u << L)) return std::unexpected(bad("Huffman code overflow"));
        if (L <= 13) {
          const std::uint32_t lo = code << (13 - L), hi = ((code + 1) << (13 - L));
          for (std::uint32_t i = lo; i < hi; ++i) h.lookup[i] = std::uint16_t(L << 8 | h.symbols[k]);
        }
        ++code;
        ++k;
      }
      h.maxcode[L] = std::int32_t(code - 1);
    }
    code <<= 1;
  }
  // Second pass: where code and difference bits fit in the 13-bit index together, the finished
  // difference is stored. With L = 2, S = 3 and next bits 010, v is 2, its top bit is clear, so d
  // = 2 + 1 - 8 = -5 and the entry holds -5 above a length of 5. An entry left at 0 sends diff to
  // the slower lookup; a filled one is nonzero because its length is at least 1.
  for (std::uint32_t i = 0; i < 8192; ++i) {
    const int L = h.lookup[i] >> 8, S = h.lookup[i] & 0xFF;
    if (L == 0) continue;
    if (S == 0) h.fast[i] = L;
    else if (S == 16) h.fast[i] = L | (32768 << 8);
    else if (S <= 15 && L + S <= 13) {
      const std::int32_t v = std::int32_t((i >> (13 - L - S)) & ((1u << S) - 1));
      const std::int32_t d = (v & (1 << (S - 1))) ? v : v + 1 - (1 << S);
      h.fast[i] = (L + S) | std::int32_t(std::uint32_t(d) << 8);
    }
  }
  return h;
}

// Bit reader over the scan data. The nbits unread bits sit at the top of acc and the bits below
// them are zero; feed and refill OR new bytes in and depend on that. padded counts the zero bytes
// made up since the last reset, which is how decode notices data that ran out.
struct Bits {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
  std::uint64_t acc = 0;
  std::uint32_t padded = 0, nbits = 0;
  bool ended = false;

  void feed(std::uint8_t b) {
    acc |= std::uint64_t(b) << (56 - nbits);
    nbits += 8;
  }
  // Fills the accumulator to at least 57 bits. Eight bytes that hold no 0xFF (no stuffing,
  // no marker) go in as one word, as many whole bytes as fit; otherwise byte by byte.
  [[gnu::always_inline]] void refill() {
    if (!ended && data.size() - pos >= 8) {
      std::uint64_t w;
      std::memcpy(&w, data.data() + pos, 8);
      if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
      const std::uint64_t inv = ~w;  // a 0xFF byte of w is a zero byte of inv
      if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
        // With nbits = 30, take is 4 and keep is 32: the top four bytes of w land below the held
        // bits, nbits becomes 62 and pos moves by 4. Clearing the lower bytes of w first keeps the
        // unused part of acc zero, and the keep == 64 case avoids a shift by the full word width.
        const unsigned take = (64 - nbits) / 8, keep = 64 - 8 * take;  // whole bytes below the held bits
        acc |= (keep == 64 ? 0 : (w >> keep) << keep) >> nbits;
        nbits += 8 * take;
        pos += take;
        return;
      }
    }
    refill_bytes();
  }
  // Byte by byte: a stuffed 0xFF gives 0xFF, a marker or the end of the data zero bytes.
  [[gnu::noinline]] void refill_bytes() {
    while (nbits <= 56) {
      if (ended || pos >= data.size()) {
        ended = true;
        feed(0);
        ++padded;
        continue;
      }
      const std::uint8_t b = data[pos];
      if (b != 0xFF) {
        feed(b);
        ++pos;
      } else if (pos + 1 < data.size() && data[pos + 1] == 0) {
        feed(0xFF);
        pos += 2;
      } else {
        // pos stays on the 0xFF, so decode can find the restart marker from there. ended then
        // holds until reset, and later refills give zeros.
        ended = true;
        feed(0);
        ++padded;
      }
    }
  }
  // n must be at least 1, because a shift by 64 is undefined, and no more than nbits.
  std::uint32_t take(unsigned n) {
    const std::uint32_t v = std::uint32_t(acc >> (64 - n));
    acc <<= n;
    nbits -= n;
    return v;
  }
  // One difference: the codes of 13 bits or fewer whose difference bits fit in the same 13
  // come from one lookup, the other codes of 13 bits or fewer from a second; codes of 14 to
  // 16 bits take long_code.
  [[gnu::always_inline]] std::expected<std::int32_t, RawError> diff(const Huffman& h) {
    // 32 bits cover the longest code of 16 bits plus the 15 difference bits that may follow it, so
    // one refill serves the whole call.
    if (nbits < 32) refill();
    const std::uint32_t i = std::uint32_t(acc >> 51);
    if (const std::int32_t f = h.fast[i]; f != 0) [[likely]] {
      take(unsigned(f & 0xFF));
      // The shift is arithmetic and brings back negative differences with their sign.
      return f >> 8;
    }
    const std::uint16_t l = h.lookup[i];
    if (l == 0) [[unlikely]]
      return long_code(h);
    take(l >> 8);
    return difference(l & 0xFF);
  }
  [[gnu::noinline]] std::expected<std::int32_t, RawError> long_code(const Huffman& h) {
    // Shorter codes were ruled out by the failed lookup. Canonical order makes the first length
    // whose largest code is not below the peeked bits the right one, and the offset from mincode
    // gives the symbol's place.
    for (int L = 14; L <= 16; ++L) {
      const std::int64_t code = std::int64_t(acc >> (64 - L));
      if (code <= h.maxcode[L]) {
        const std::int64_t idx = h.valptr[L] + (code - std::int64_t(h.mincode[L]));
        if (idx < 0 || idx >= std::int64_t(h.symbols.size())) return std::unexpected(bad("bad Huffman code"));
        take(unsigned(L));
        return difference(h.symbols[std::size_t(idx)]);
      }
    }
    return std::unexpected(bad("bad Huffman code"));
  }
  // The difference of category S from the next S bits.
  std::expected<std::int32_t, RawError> difference(int S) {
    if (S == 0) return 0;
    if (S == 16) return 32768;
    if (S > 16) return std::unexpected(bad("bad difference category"));
    if (nbits < unsigned(S)) refill();
    const std::int32_t v = std::int32_t(take(unsigned(S)));
    // A clear top bit means a negative value. For S = 2, bits 10 give 2 and bits 01 give 1 + 1 - 4
    // = -2.
    return (v & (1 << (S - 1))) ? v : v + 1 - (1 << S);
  }
  // Drops the leftover bits of an interval but leaves pos alone, since the search for the restart
  // marker continues from it.
  void reset() {
    acc = 0;
    nbits = 0;
    padded = 0;
    ended = false;
  }
};

}  // namespace

// Returns at the first start of scan. Scan::data is a view into s, so s has to outlive the result,
// while the tables are copies of what the slots hold at that moment.
Result<Scan> parse(std::span<const std::uint8_t> s) {
  if (s.size() < 2 || s[0] != 0xFF || s[1] != 0xD8) return std::unexpected(bad("lossless JPEG: missing SOI"));
  std::array<std::optional<Huffman>, 4> slots;
  std::vector<std::uint8_t> ids;
  bool have_frame = false;
  Scan scan;
  std::size_t p = 2;
  for (;;) {
    if (p >= s.size()) return std::unexpected(bad("lossless JPEG: expected a marker"));
    if (s[p] != 0xFF) return std::unexpected(bad("lossless JPEG: expected a marker"));
    if (p + 1 >= s.size()) return std::unexpected(bad("truncated lossless JPEG"));
    const std::uint8_t m = s[p + 1];
    // Extra 0xFF bytes may pad the space before a marker, so step one byte and look again.
    if (m == 0xFF) {
      ++p;
      continue;
    }
    if (m == 0xD9) return std::unexpected(bad("lossless JPEG: no scan"));
    // Restart markers and TEM stand alone with no length field; reading one would misplace the
    // next segment.
    if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
      p += 2;
      continue;
    }
    if (p + 4 > s.size()) return std::unexpected(bad("truncated lossless JPEG"));
    // The length counts its own two bytes. A length of 5 means three payload bytes from p + 4 and
    // the next marker at p + 7.
    const std::size_t len = std::size_t(s[p + 2]) << 8 | s[p + 3];
    if (len < 2) return std::unexpected(bad("lossless JPEG: bad segment length"));
    if (p + 2 + len > s.size()) return std::unexpected(bad("truncated lossless JPEG segment"));
    const auto pl = s.subspan(p + 4, len - 2);
    const std::size_t next = p + 2 + len;
    if (m == 0xC3) {
      if (pl.size() < 6) return std::unexpected(bad("short SOF3"));
      const unsigned P = pl[0], H = unsigned(pl[1]) << 8 | pl[2], W = unsigned(pl[3]) << 8 | pl[4], N = pl[5];
      if (!(N >= 1 && N <= 4 && P >= 2 && P <= 16 && W != 0 && H != 0 && pl.size() >= 6 + 3 * N))
        return std::unexpected(bad(text::fill("unsupported SOF3 ({}-bit, {}x{}, {} components)", P, W, H, N)));
      ids.clear();
      for (unsigned k = 0; k < N; ++k) {
        ids.push_back(pl[6 + 3 * k]);
        if (pl[7 + 3 * k] != 0x11) return std::unexpected(RawError::unsupported("lossless JPEG with subsampled components"));
      }
      scan.precision = P, scan.height = H, scan.width = W, scan.components = N;
      have_frame = true;
    } else if (m == 0xC4) {
      std::size_t o = 0;
      // One DHT segment may carry several tables back to back, each with 16 counts followed by its
      // symbols.
      while (o < pl.size()) {
        if (pl.size() - o < 17) return std::unexpected(bad("short DHT"));
        const std::uint8_t tc = pl[o];
        const auto counts = pl.subspan(o + 1, 16);
        std::size_t total = 0;
        for (std::uint8_t c : counts) total += c;
        if (pl.size() - o - 17 < total) return std::unexpected(bad("short DHT"));
        const auto syms = pl.subspan(o + 17, total);
        o += 17 + total;
        if ((tc & 0x0F) >= 4) continue;
        if (total < 1 || total > 256) return std::unexpected(bad("bad Huffman table"));
        auto t = build_table(counts, syms);
        if (!t) return std::unexpected(t.error());
        slots[tc & 0x0F] = std::move(*t);
      }
    } else if (m == 0xDD) {
      if (pl.size() < 2) return std::unexpected(bad("truncated lossless JPEG"));
      scan.restart_interval = unsigned(pl[0]) << 8 | pl[1];
    } else if (m == 0xDA) {
      if (!have_frame) return std::unexpected(bad("lossless JPEG: SOS before SOF3"));
      if (pl.empty()) return std::unexpected(bad("short SOS"));
      const unsigned N = scan.components;
      // The payload is one count byte, two bytes per component and three closing bytes: predictor,
      // an end-of-selection byte and the point transform.
      if (pl[0] != N || pl.size() < 2 * N + 4)
        return std::unexpected(RawError::unsupported("lossless JPEG with non-interleaved scans"));
      for (unsigned k = 0; k < N; ++k) {
        if (pl[1 + 2 * k] != ids[k]) return std::unexpected(RawError::unsupported("lossless JPEG scan component order"));
        const unsigned sel = pl[2 + 2 * k] >> 4;
        if (pl[2 + 2 * k] >= 64 || sel >= 4 || !slots[sel]) return std::unexpected(bad("missing Huffman table"));
        scan.tables.push_back(*slots[sel]);
      }
      const std::uint8_t pred = pl[1 + 2 * N];
      if (pred < 1 || pred > 7) return std::unexpected(bad(text::fill("lossless JPEG predictor {}", pred)));
      const std::uint8_t pt = pl[3 + 2 * N] & 0x0F;
      // Keeps the shift that forms the initial prediction in decode from going negative.
      if (pt >= scan.precision) return std::unexpected(bad("lossless JPEG point transform"));
      scan.predictor = pred;
      scan.point_transform = pt;
      scan.data = s.subspan(next);
      return scan;
    } else if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
      return std::unexpected(RawError::unsupported("lossy (DCT) JPEG compressed raw data"));
    } else if (m == 0xC5 || m == 0xC6 || m == 0xC7 || m == 0xC9 || m == 0xCA || m == 0xCB || m == 0xCD || m == 0xCE ||
               m == 0xCF) {
      return std::unexpected(RawError::unsupported("hierarchical or arithmetic-coded JPEG"));
    }
    p = next;
  }
}

Result<Frame> decode(std::span<const std::uint8_t> stream, std::uint64_t max_samples) {
  auto scan = parse(stream);
  if (!scan) return std::unexpected(scan.error());
  const Scan& sc = *scan;
  const std::uint64_t W = sc.width, H = sc.height, N = sc.components;
  const std::uint64_t total = W * H * N;  // each below 2^16, N at most 4: no overflow
  if (total > max_samples)
    return std::unexpected(RawError::limits(text::fill("lossless JPEG frame {}x{}x{}", W, H, N)));
  // A sample costs at least one bit, so far shorter data cannot be complete. Two million samples
  // need at least 125000 bytes to pass, and the test runs before the frame is allocated.
  if (std::uint64_t(sc.data.size()) * 8 < total / 2) return std::unexpected(bad("lossless JPEG data is truncated"));
  std::uint64_t rows_per_interval = 0;
  if (sc.restart_interval > 0) {
    // The row loop checks for a restart only between rows. With W = 100, an interval of 200
    // becomes two rows, while 150 is refused.
    if (sc.restart_interval % W != 0)
      return std::unexpected(RawError::unsupported("lossless JPEG restart interval that is not whole rows"));
    rows_per_interval = sc.restart_interval / W;
  }
  Frame f;
  f.width = sc.width, f.height = sc.height, f.components = sc.components, f.precision = sc.precision;
  f.samples.assign(total, 0);
  Bits bits{.data = sc.data};
  const std::size_t line = std::size_t(W * N);
  // Half of the coded range: 14 bits without a point transform start from 8192.
  const std::int32_t initial = std::int32_t(1) << (sc.precision - sc.point_transform - 1);
  // t counts rows since the last restart; zero marks a row that must not be predicted from the row
  // above.
  std::uint64_t t = 0;
  for (std::uint64_t y = 0; y < H; ++y, ++t) {
    if (rows_per_interval > 0 && t == rows_per_interval) {
      bits.reset();
      std::size_t p = bits.pos;
      // refill does not move pos past a marker, so searching forward from pos finds the one that
      // ends this interval. Decoding resumes just after it.
      for (;;) {
        if (p >= sc.data.size()) return std::unexpected(bad("missing restart marker"));
        if (sc.data[p] != 0xFF) {
          ++p;
          continue;
        }
        if (p + 1 >= sc.data.size()) return std::unexpected(bad("expected a restart marker"));
        const std::uint8_t m = sc.data[p + 1];
        if (m == 0xFF) {
          ++p;
          continue;
        }
        if (m >= 0xD0 && m <= 0xD7) {
          p += 2;
          break;
        }
        return std::unexpected(bad("expected a restart marker"));
      }
      bits.pos = p;
      t = 0;
    }
    std::uint16_t* row = f.samples.data() + y * line;
    const std::uint16_t* up = y > 0 ? row - line : nullptr;
    for (std::uint64_t c = 0; c < N; ++c) {
      const auto d = bits.diff(sc.tables[c]);
      if (!d) return std::unexpected(d.error());
      // Sums wrap modulo 65536, so 65535 plus 2 gives 1. up is null only when y is 0, and t is 0
      // then too.
      row[c] = std::uint16_t(std::uint32_t((t == 0 ? initial : up[c]) + *d) & 0xFFFF);
    }
    // The rest of the row, each predictor in a loop of its own.
    const auto rest = [&]<int P>() -> std::optional<RawError> {
      for (std::size_t i = std::size_t(N), c = 0; i < line; ++i, c = c + 1 == N ? 0 : c + 1) {
        std::int32_t pred;
        if constexpr (P == 1) pred = row[i - N];
        else {
          // Neighbours are N samples apart, so a component is predicted from its own left, upper
          // and upper-left values. The P == 1 branch leaves up untouched, which the first row
          // needs.
          const std::int32_t ra = row[i - N], rb = up[i], rc = up[i - N];
          if constexpr (P == 2) pred = rb;
          else if constexpr (P == 3) pred = rc;
          else if constexpr (P == 4) pred = ra + rb - rc;
          else if constexpr (P == 5) pred = ra + ((rb - rc) >> 1);
          else if constexpr (P == 6) pred = rb + ((ra - rc) >> 1);
          else pred = (ra + rb) >> 1;
        }
        const auto d = bits.diff(sc.tables[c]);
        if (!d) return d.error();
        row[i] = std::uint16_t(std::uint32_t(pred + *d) & 0xFFFF);
      }
      return std::nullopt;
    };
    std::optional<RawError> failed;
    switch (t == 0 ? 1 : sc.predictor) {  // the first row of an interval predicts from the left
      case 1: failed = rest.operator()<1>(); break;
      case 2: failed = rest.operator()<2>(); break;
      case 3: failed = rest.operator()<3>(); break;
      case 4: failed = rest.operator()<4>(); break;
      case 5: failed = rest.operator()<5>(); break;
      case 6: failed = rest.operator()<6>(); break;
      default: failed = rest.operator()<7>(); break;
    }
    if (failed) return std::unexpected(std::move(*failed));
    // Some padding is normal, because the reader fills ahead of what it consumes. More than 64
    // zero bytes means that samples are being decoded from padding, and testing per row ends such
    // a frame early.
    if (bits.padded > 64) return std::unexpected(bad("lossless JPEG data is truncated"));
  }
  // Scaling waits until the whole frame is decoded, because the predictions work on the unscaled
  // values.
  if (sc.point_transform != 0)
    for (std::uint16_t& v : f.samples) v = std::uint16_t(std::uint32_t(v) << sc.point_transform);
  return f;
}

}  // namespace brevanto::raw::ljpeg
