/*
 * Reads and writes the Netpbm family: PBM, PGM, PPM, PAM and the float format PFM. For reading,
 * pnm_read_header parses the fields, checks the limits and leaves its Reader at the first raster
 * byte; pnm_read_raster goes on from there and scales integer samples to the full 8 or 16 bits.
 * info stops after the header. For writing, form_plan settles the sample and layout that a file
 * extension calls for, and encode picks the magic number from those and the form. Wider samples
 * are in host byte order in memory and are converted at the file boundary.
 */
#include "codecs/pnm/pnm.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.hpp"
#include "codecs/byte_order.hpp"

namespace brevanto::codecs::pnm {

namespace {

using Bytes = std::span<const std::uint8_t>;

CodecError pnm_bad(std::string_view text) { return CodecError::malformed(Format::Pnm, text); }

bool pnm_space(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A cursor over the header; it starts right after the two-byte magic.
struct Reader {
  Bytes data;
  std::size_t pos = 2;

  // A comment ends at CR or LF; that byte is left in place and consumed as whitespace on the next
  // round.
  void skip_ws_and_comments() {
    while (pos < data.size()) {
      if (pnm_space(data[pos])) {
        ++pos;
      } else if (data[pos] == '#') {
        while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r') ++pos;
      } else {
        return;
      }
    }
  }
  // Returns a view into data, so the token lives as long as the input. It also ends at '#', so
  // "12#note" yields 12, and it has at least one character, since leading space and comments are
  // gone.
  std::expected<std::string_view, CodecError> token() {
    skip_ws_and_comments();
    if (pos >= data.size()) return std::unexpected(pnm_bad("unexpected end of header"));
    const std::size_t start = pos;
    while (pos < data.size() && !pnm_space(data[pos]) && data[pos] != '#') ++pos;
    return std::string_view(reinterpret_cast<const char*>(data.data()) + start, pos - start);
  }
  std::expected<std::uint32_t, CodecError> uint() {
    auto t = token();
    if (!t) return std::unexpected(t.error());
    std::string_view s = *t;
    // One plus sign is accepted; a plus with no digits is caught by the empty test below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    std::uint32_t v = 0;
    if (s.empty()) return std::unexpected(pnm_bad("invalid integer in header"));
    // The overflow checks are part of the digit loop: 4294967295 passes, while 4294967296 fails
    // when its last digit is added.
    for (const char c : s)
      if (c < '0' || c > '9' || __builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, unsigned(c - '0'), &v))
        return std::unexpected(pnm_bad("invalid integer in header"));
    return v;
  }
  // Consumes exactly one byte. Skipping further would eat raster bytes that happen to look like
  // whitespace, such as a sample of 0x20.
  std::expected<void, CodecError> single_ws() {
    if (pos >= data.size() || !pnm_space(data[pos])) return std::unexpected(pnm_bad("missing whitespace after header"));
    ++pos;
    return {};
  }
};

// Picks the narrowest sample that holds maxval. Refusing 0 also protects the division in
// pnm_scaled.
std::expected<SampleType, CodecError> sample_for_maxval(std::uint32_t maxval) {
  if (maxval >= 1 && maxval <= 255) return SampleType::U8;
  if (maxval >= 256 && maxval <= 65535) return SampleType::U16;
  return std::unexpected(pnm_bad("invalid maxval " + std::to_string(maxval)));
}

// Width times height fits 64 bits, but the channel factor can still overflow, so both products are
// checked.
std::expected<std::uint64_t, CodecError> sample_count(std::uint32_t w, std::uint32_t h, std::uint32_t ch) {
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(std::uint64_t{w}, std::uint64_t{h}, &n) || __builtin_mul_overflow(n, std::uint64_t{ch}, &n))
    return std::unexpected(CodecError::limit(std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(ch) +
                                             " samples do not fit in memory"));
  return n;
}

// Says how the raster is stored; pnm_read_raster branches on it, with RawMap and Pam sharing one
// path.
enum class PnmKind : std::uint8_t { PlainBits, RawBits, PlainMap, RawMap, Pam, Float };

// Everything the header says, and where the raster begins.
struct PnmHeader {
  PnmKind kind = PnmKind::RawMap;
  // The bitmap formats set maxval to 1; PFM has no such field and leaves the default, which its
  // raster path does not read.
  std::uint32_t width = 0, height = 0, maxval = 255;
  ChannelLayout layout = ChannelLayout::Gray;
  SampleType sample = SampleType::U8;
  // Counts channels too: width * height * channels.
  std::uint64_t samples = 0;
  bool little_endian = false;  // PFM
  // Keeps the cursor along with the header, so the raster is read from where parsing stopped.
  Reader reader;
};

// A missing tuple type is accepted for depths 1 to 4 and read as gray or RGB with or without
// alpha. CMYK has to be named, because depth 4 alone means RGBA.
std::expected<ChannelLayout, CodecError> pam_layout(std::uint32_t depth, const std::string& tuple) {
  const auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (tuple == n) return true;
    return false;
  };
  if (depth == 1 && is({"", "GRAYSCALE", "BLACKANDWHITE"})) return ChannelLayout::Gray;
  if (depth == 2 && is({"", "GRAYSCALE_ALPHA", "BLACKANDWHITE_ALPHA"})) return ChannelLayout::GrayA;
  if (depth == 3 && is({"", "RGB"})) return ChannelLayout::Rgb;
  if (depth == 4 && is({"", "RGB_ALPHA"})) return ChannelLayout::Rgba;
  if (depth == 4 && tuple == "CMYK") return ChannelLayout::Cmyk;
  if (depth == 5 && tuple == "CMYK_ALPHA") return ChannelLayout::CmykA;
  return std::unexpected(CodecError::unsupported(
      Format::Pnm, "PAM tuple type " + tuple + " with depth " + std::to_string(depth)));
}

// Declares var in the current scope and leaves the enclosing function on error. It expands to
// several statements, so it cannot be the body of an if without braces.
#define PNM_TRY(var, expr)                               \
  auto var = (expr);                                      \
  if (!var) return std::unexpected(std::move(var.error()))

// Parses the header for any of the magic numbers. The limits are consulted before a raster buffer
// is sized, so a few header bytes cannot ask for a huge allocation.
std::expected<PnmHeader, CodecError> pnm_read_header(Bytes bytes, const Limits& limits) {
  if (bytes.size() < 2 || bytes[0] != 'P') return std::unexpected(pnm_bad("not a Netpbm file"));
  PnmHeader h;
  h.reader.data = bytes;
  Reader& r = h.reader;
  const std::uint8_t magic = bytes[1];
  switch (magic) {
    case '1': case '4': {
      h.kind = magic == '1' ? PnmKind::PlainBits : PnmKind::RawBits;
      PNM_TRY(w, r.uint());
      PNM_TRY(ht, r.uint());
      h.width = *w, h.height = *ht, h.maxval = 1;
      if (auto ok = limits.check_bytes(h.width, h.height, 1); !ok) return std::unexpected(ok.error());
      PNM_TRY(n, sample_count(h.width, h.height, 1));
      h.samples = *n;
      // Only the raw form needs the single separator; the digits of the plain form may follow any
      // amount of space and comments.
      if (h.kind == PnmKind::RawBits)
        if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
      return h;
    }
    case '2': case '3': case '5': case '6': {
      h.kind = magic == '2' || magic == '3' ? PnmKind::PlainMap : PnmKind::RawMap;
      h.layout = magic == '2' || magic == '5' ? ChannelLayout::Gray : ChannelLayout::Rgb;
      PNM_TRY(w, r.uint());
      PNM_TRY(ht, r.uint());
      PNM_TRY(mv, r.uint());
      h.width = *w, h.height = *ht, h.maxval = *mv;
      // Here maxval, not the magic number, decides between 8 and 16 bits.
      PNM_TRY(s, sample_for_maxval(h.maxval));
      h.sample = *s;
      if (auto ok = limits.check(h.width, h.height, h.layout, h.sample); !ok) return std::unexpected(ok.error());
      PNM_TRY(n, sample_count(h.width, h.height, channels(h.layout)));
      h.samples = *n;
      if (h.kind == PnmKind::RawMap)
        if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
      return h;
    }
    case '7': {
      h.kind = PnmKind::Pam;
      // PAM fields may come in any order. Optionals tell a missing field from one given as 0, and
      // a repeated field overwrites the earlier value.
      std::optional<std::uint32_t> w, ht, depth, maxval;
      std::string tuple;
      for (;;) {
        PNM_TRY(t, r.token());
        const std::string_view key = *t;
        if (key == "ENDHDR") {
          if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
          break;
        }
        std::optional<std::uint32_t>* field = key == "WIDTH"    ? &w
                                              : key == "HEIGHT" ? &ht
                                              : key == "DEPTH"  ? &depth
                                              : key == "MAXVAL" ? &maxval
                                                                : nullptr;
        if (field) {
          PNM_TRY(v, r.uint());
          *field = *v;
        } else if (key == "TUPLTYPE") {
          PNM_TRY(v, r.token());
          if (!utf8::is_well_formed(*v)) return std::unexpected(pnm_bad("bad TUPLTYPE"));
          // Repeated TUPLTYPE fields are joined with a space before pam_layout compares the
          // result.
          if (!tuple.empty()) tuple += ' ';
          tuple += *v;
        } else {
          return std::unexpected(pnm_bad("unknown PAM header field"));
        }
      }
      if (!w || !ht || !depth || !maxval) return std::unexpected(pnm_bad("incomplete PAM header"));
      h.width = *w, h.height = *ht, h.maxval = *maxval;
      PNM_TRY(l, pam_layout(*depth, tuple));
      h.layout = *l;
      PNM_TRY(s, sample_for_maxval(h.maxval));
      h.sample = *s;
      if (auto ok = limits.check(h.width, h.height, h.layout, h.sample); !ok) return std::unexpected(ok.error());
      PNM_TRY(n, sample_count(h.width, h.height, channels(h.layout)));
      h.samples = *n;
      return h;
    }
    case 'F': case 'f': {
      h.kind = PnmKind::Float;
      h.layout = magic == 'F' ? ChannelLayout::Rgb : ChannelLayout::Gray;
      h.sample = SampleType::F32;
      PNM_TRY(w, r.uint());
      PNM_TRY(ht, r.uint());
      h.width = *w, h.height = *ht;
      PNM_TRY(t, r.token());
      std::string_view s = *t;
      // std::from_chars does not take a plus sign, so it is removed here; the test below then
      // refuses "+-1", which would otherwise parse.
      const bool plus = !s.empty() && s.front() == '+';
      if (plus) s.remove_prefix(1);
      float scale = 0.0f;
      const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
      // s.empty() has to be tested first, because s.front() needs a character. Requiring end to
      // reach the end of s refuses trailing junk such as "1.0x".
      if (s.empty() || (plus && s.front() == '-') || !utf8::is_well_formed(*t) || ec != std::errc() ||
          end != s.data() + s.size() || !std::isfinite(scale) || scale == 0.0f)
        return std::unexpected(pnm_bad("invalid PFM scale"));
      // Only the sign of the scale is used: -1.0 means little-endian and 1.0 big-endian. The
      // magnitude is not applied to the samples.
      h.little_endian = scale < 0.0f;
      if (auto ok = r.single_ws(); !ok) return std::unexpected(ok.error());
      if (auto ok = limits.check(h.width, h.height, h.layout, h.sample); !ok) return std::unexpected(ok.error());
      PNM_TRY(n, sample_count(h.width, h.height, channels(h.layout)));
      h.samples = *n;
      return h;
    }
    default: return std::unexpected(pnm_bad("unknown Netpbm subtype"));
  }
}

// One sample scaled to the image's sample type (maxval already checked).
inline std::uint32_t pnm_scaled(std::uint32_t v, std::uint32_t maxval, std::uint32_t full) {
  if (maxval == full) return v;
  // Adding half of maxval rounds to nearest: 7 of 15 scaled to 255 is (1785 + 7) / 15 = 119.
  return static_cast<std::uint32_t>((std::uint64_t{v} * full + maxval / 2) / maxval);
}

// Appends 16-bit values in host order, the form the image holds in memory; v must already fit the
// sample type.
void pnm_put_sample(std::vector<std::uint8_t>& out, std::uint32_t v, SampleType s) {
  if (s == SampleType::U8) {
    out.push_back(static_cast<std::uint8_t>(v));
    return;
  }
  const auto u = static_cast<std::uint16_t>(v);
  std::uint8_t b[2];
  std::memcpy(b, &u, 2);
  out.insert(out.end(), b, b + 2);
}

// Builds the image from the raster behind the header. Raw kinds compare their size with the
// remaining bytes before allocating, while plain kinds grow as text is read.
std::expected<Image, CodecError> pnm_read_raster(PnmHeader& h) {
  Reader& r = h.reader;
  const Bytes data = r.data;
  // The min keeps the subtraction from wrapping if the cursor stands past the end.
  const std::uint64_t left = data.size() - std::min(r.pos, data.size());
  const std::uint32_t full = h.sample == SampleType::U16 ? 65535u : 255u;
  std::vector<std::uint8_t> out;
  switch (h.kind) {
    case PnmKind::RawBits: {
      // Rows are padded to whole bytes: a width of 10 takes 2.
      const std::uint64_t row = (std::uint64_t{h.width} + 7) / 8;
      if (row * h.height > left) return std::unexpected(pnm_bad("truncated raster"));
      out.resize(h.samples);
      const std::uint8_t* src = data.data() + r.pos;
      // The high bit is the leftmost pixel, so x = 9 is bit 6 of the second byte. A set bit is
      // black and becomes 0.
      std::uint8_t* dst = out.data();
      for (std::uint32_t y = 0; y < h.height; ++y, src += row)
        for (std::uint32_t x = 0; x < h.width; ++x) *dst++ = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
      break;
    }
    case PnmKind::PlainBits: {
      // Grown as the digits come, from a capacity the remaining bytes can fill.
      out.reserve(static_cast<std::size_t>(std::min(h.samples, left)));
      for (std::uint64_t i = 0; i < h.samples; ++i) {
        // Digits may stand without separators, as in "0110", so they are taken byte by byte and
        // not as tokens.
        r.skip_ws_and_comments();
        if (r.pos >= data.size()) return std::unexpected(pnm_bad("truncated raster"));
        const std::uint8_t c = data[r.pos++];
        if (c != '0' && c != '1') return std::unexpected(pnm_bad("invalid PBM digit"));
        out.push_back(c == '0' ? 255 : 0);
      }
      break;
    }
    case PnmKind::PlainMap: {
      const std::uint64_t bps = bytes_per_sample(h.sample);
      // A sample takes at least a digit and a separator, except for the last: the 5 bytes "1 2 3"
      // can hold 5 / 2 + 1 = 3. Reserving by that bound stops a large header with little data from
      // claiming much memory.
      out.reserve(static_cast<std::size_t>(std::min(h.samples, left / 2 + 1) * bps));
      for (std::uint64_t i = 0; i < h.samples; ++i) {
        auto v = r.uint();
        if (!v) return std::unexpected(v.error());
        if (*v > h.maxval) return std::unexpected(pnm_bad("sample exceeds maxval"));
        pnm_put_sample(out, pnm_scaled(*v, h.maxval, full), h.sample);
      }
      break;
    }
    case PnmKind::RawMap:
    case PnmKind::Pam: {
      const unsigned in_bytes = h.maxval > 255 ? 2 : 1;
      // Dividing the remaining bytes avoids the overflow that multiplying the sample count could
      // cause.
      if (h.samples > left / in_bytes) return std::unexpected(pnm_bad("truncated raster"));
      const std::uint8_t* src = data.data() + r.pos;
      out.resize(static_cast<std::size_t>(h.samples * bytes_per_sample(h.sample)));
      if (in_bytes == 1) {
        for (std::uint64_t i = 0; i < h.samples; ++i) {
          if (src[i] > h.maxval) return std::unexpected(pnm_bad("sample exceeds maxval"));
          out[i] = static_cast<std::uint8_t>(pnm_scaled(src[i], h.maxval, 255));
        }
      } else {
        for (std::uint64_t i = 0; i < h.samples; ++i) {
          // Two-byte samples are big-endian in the file and go into the image in host order.
          const std::uint32_t v = byte_order::rd16(src + 2 * i, true);
          if (v > h.maxval) return std::unexpected(pnm_bad("sample exceeds maxval"));
          const auto u = static_cast<std::uint16_t>(pnm_scaled(v, h.maxval, 65535));
          std::memcpy(out.data() + 2 * i, &u, 2);
        }
      }
      break;
    }
    case PnmKind::Float: {
      if (h.samples > left / 4) return std::unexpected(pnm_bad("truncated raster"));
      out.resize(static_cast<std::size_t>(h.samples * 4));
      // Samples per row, channels included.
      const std::size_t row = static_cast<std::size_t>(h.samples / h.height);
      const std::uint8_t* src = data.data() + r.pos;
      for (std::uint32_t y = 0; y < h.height; ++y) {
        // The file stores the bottom row first.
        const std::uint8_t* s = src + std::size_t{h.height - 1 - y} * row * 4;
        std::uint8_t* d = out.data() + std::size_t{y} * row * 4;
        for (std::size_t i = 0; i < row; ++i) {
          // The sample is moved as a 32-bit pattern, so only its byte order changes and the float
          // value is kept exactly, NaN bits included.
          const std::uint32_t bits = byte_order::rd32(s + 4 * i, !h.little_endian);
          std::memcpy(d + 4 * i, &bits, 4);
        }
      }
      break;
    }
  }
  return Image::from_raw(h.width, h.height, h.layout, h.sample, std::move(out));
}

void pnm_put_text(std::vector<std::uint8_t>& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

}  // namespace

// Needs just the header, so a file with a missing raster still yields its size and format.
std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits) {
  PNM_TRY(h, pnm_read_header(bytes, limits));
  return ImageInfo{h->width, h->height, h->layout, h->sample};
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  PNM_TRY(h, pnm_read_header(bytes, limits));
  // Turns a failed allocation into a limit error, so that the exception does not reach the caller.
  try {
    return pnm_read_raster(*h);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::limit("not enough memory for the Netpbm raster"));
  }
}

// The match is exact: lower case, without a dot. Other extensions, "pnm" among them, give Any,
// which leaves the planned format as it is.
PnmForm form_of_extension(std::string_view ext) {
  if (ext == "pbm") return PnmForm::Pbm;
  if (ext == "pgm") return PnmForm::Pgm;
  if (ext == "ppm") return PnmForm::Ppm;
  if (ext == "pam") return PnmForm::Pam;
  if (ext == "pfm") return PnmForm::Pfm;
  return PnmForm::Any;
}

// Gives the sample and layout to encode with for a form. Ppm with 8-bit RGBA gives U8 and Rgb, so
// alpha is dropped; Pam keeps the layout; Pfm turns gray with alpha into F32 gray and other color
// layouts into Rgb.
std::pair<SampleType, ChannelLayout> form_plan(PnmForm form, SampleType s, ChannelLayout l,
                                               std::pair<SampleType, ChannelLayout> planned) {
  using L = ChannelLayout;
  using S = SampleType;
  const bool gray = l == L::Gray || l == L::GrayA;
  // The integer maps keep 8 bits, and hold everything deeper in 16.
  const S integer = s == S::U8 ? S::U8 : S::U16;
  switch (form) {
    case PnmForm::Any: return planned;
    case PnmForm::Pbm: return {S::U8, L::Gray};
    case PnmForm::Pgm: return {integer, L::Gray};
    case PnmForm::Ppm: return {integer, L::Rgb};
    case PnmForm::Pam: return {integer, l};
    case PnmForm::Pfm: return {S::F32, gray ? L::Gray : L::Rgb};
  }
  return planned;
}

namespace {

// P4: rows of bits, most significant first, 1 for black, each row padded to a byte.
std::expected<std::vector<std::uint8_t>, CodecError> encode_pbm(const Image& image) {
  std::optional<Image> converted;
  if (image.layout != ChannelLayout::Gray || image.sample != SampleType::U8)
    converted = image.convert(ChannelLayout::Gray, SampleType::U8);
  const Image& img = converted ? *converted : image;
  const std::uint64_t need = std::uint64_t{img.width} * img.height;
  if (img.data.size() < need) return std::unexpected(CodecError::invalid("buffer size mismatch"));
  // Intermediate grays are refused, not rounded to black or white, so saving as PBM does not
  // silently change the picture.
  for (std::uint64_t i = 0; i < need; ++i)
    if (img.data[i] != 0 && img.data[i] != 255)
      return std::unexpected(CodecError::encode(
          Format::Pnm, "a PBM file holds only black and white pixels; this image has others (save it as .pgm or .ppm)"));
  // Tests the source image, since the conversion to Gray has no alpha left to look at. In the
  // GrayA copy, alpha sits at the odd offsets.
  if (has_alpha(image.layout)) {
    const Image alpha_check = image.convert(ChannelLayout::GrayA, SampleType::U8);
    for (std::uint64_t i = 1; i < alpha_check.data.size(); i += 2)
      if (alpha_check.data[i] != 255)
        return std::unexpected(
            CodecError::encode(Format::Pnm, "a PBM file holds no transparency; this image has transparent pixels"));
  }
  const std::size_t row = (std::size_t{img.width} + 7) / 8;
  std::vector<std::uint8_t> out;
  try {
    pnm_put_text(out, "P4\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n");
    out.reserve(out.size() + row * img.height);
    for (std::uint32_t y = 0; y < img.height; ++y) {
      const std::uint8_t* s = img.data.data() + std::size_t{y} * img.width;
      for (std::size_t b = 0; b < row; ++b) {
        std::uint8_t v = 0;
        for (std::size_t k = 0; k < 8; ++k) {
          const std::size_t x = b * 8 + k;
          // Black sets the bit, counted from the high end: at width 10, a black pixel at x = 9
          // gives 0x40 in the second byte. Padding bits past the width stay 0.
          if (x < img.width && s[x] == 0) v = static_cast<std::uint8_t>(v | (0x80u >> k));
        }
        out.push_back(v);
      }
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::encode(Format::Pnm, "out of memory"));
  }
  return out;
}

}  // namespace

// For Pbm the sample and layout arguments are ignored, as encode_pbm fixes both. Otherwise F32
// selects PFM, and the integer samples select PGM, PPM or PAM.
std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, PnmForm form) {
  if (form == PnmForm::Pbm) return encode_pbm(image);
  if (sample == SampleType::F16) return std::unexpected(CodecError::encode(Format::Pnm, "unsupported sample F16"));
  if (sample == SampleType::F32 && layout != ChannelLayout::Gray && layout != ChannelLayout::Rgb)
    return std::unexpected(CodecError::encode(Format::Pnm, "PFM cannot store " + std::string(printed_name(layout))));
  std::optional<Image> converted;
  if (image.layout != layout || image.sample != sample) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;
  const std::uint64_t need = std::uint64_t{img.width} * img.height * img.bytes_per_pixel();
  if (img.data.size() < need) return std::unexpected(CodecError::invalid("buffer size mismatch"));
  const std::string size = std::to_string(img.width) + " " + std::to_string(img.height);
  std::vector<std::uint8_t> out;
  try {
    // The extra 96 bytes leave room for the text header.
    out.reserve(static_cast<std::size_t>(need) + 96);
    if (sample == SampleType::F32) {
      pnm_put_text(out, layout == ChannelLayout::Gray ? "Pf\n" : "PF\n");
      // The negative scale declares little-endian data and has to agree with the false passed to
      // wr32 below.
      pnm_put_text(out, size + "\n-1.0\n");
      const std::size_t row = std::size_t{img.width} * channels(layout) * 4;
      // PFM stores the bottom row first. Testing before decrementing lets the unsigned y reach row
      // 0 and stop there.
      for (std::uint32_t y = img.height; y-- > 0;) {
        const std::uint8_t* s = img.data.data() + y * row;
        for (std::size_t i = 0; i < row; i += 4) {
          std::uint32_t bits;
          std::memcpy(&bits, s + i, 4);
          std::uint8_t b[4];
          byte_order::wr32(b, bits, false);
          out.insert(out.end(), b, b + 4);
        }
      }
      return out;
    }
    const std::string maxval = sample == SampleType::U8 ? "255" : "65535";
    // Plain gray and RGB get the older P5 and P6 headers unless PAM was asked for; layouts with
    // alpha or CMYK need PAM's tuple type.
    if ((layout == ChannelLayout::Gray || layout == ChannelLayout::Rgb) && form != PnmForm::Pam) {
      pnm_put_text(out, layout == ChannelLayout::Gray ? "P5\n" : "P6\n");
      pnm_put_text(out, size + "\n" + maxval + "\n");
    } else {
      const char* tuple = layout == ChannelLayout::Gray   ? "GRAYSCALE"
                          : layout == ChannelLayout::Rgb  ? "RGB"
                          : layout == ChannelLayout::GrayA ? "GRAYSCALE_ALPHA"
                          : layout == ChannelLayout::Rgba ? "RGB_ALPHA"
                          : layout == ChannelLayout::Cmyk ? "CMYK"
                                                          : "CMYK_ALPHA";
      pnm_put_text(out, "P7\nWIDTH " + std::to_string(img.width) + "\nHEIGHT " + std::to_string(img.height) +
                        "\nDEPTH " + std::to_string(channels(layout)) + "\nMAXVAL " + maxval + "\nTUPLTYPE " +
                        tuple + "\nENDHDR\n");
    }
    if (sample == SampleType::U8) {
      out.insert(out.end(), img.data.begin(), img.data.begin() + static_cast<std::ptrdiff_t>(need));
    } else {
      // Netpbm stores 16-bit samples high byte first, so they are written byte by byte from the
      // host value.
      for (std::uint64_t i = 0; i < need; i += 2) {
        std::uint16_t v;
        std::memcpy(&v, img.data.data() + i, 2);
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
      }
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::encode(Format::Pnm, "out of memory"));
  }
  return out;
}

#undef PNM_TRY

}  // namespace brevanto::codecs::pnm
