/*
 * Reads FITS files into an Image and supplies the header helpers for that work. parse_header cuts
 * a header into cards and finds where its data starts; Header's lookups, axes and data_len then
 * interpret those cards. decode takes the primary header if it has at least two axes, otherwise
 * walks the extensions by data length until an IMAGE one does. It then picks a sample type from
 * BITPIX, BSCALE and BZERO, checks limits and data size, and only after that reads samples through
 * SampleReader. Other cards end up as text metadata.
 */
#include "codecs/fits/fits.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace brevanto::codecs::fits_codec {

namespace {

// Bounds the walk over extensions, so a file made of very many tiny headers cannot keep decode
// busy without end.
constexpr std::size_t kMaxExtensions = 1000;

CodecError fits_bad(std::string_view text) { return CodecError::malformed(Format::Fits, text); }

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Rounds up to a multiple of kBlock: 0 stays 0, 1 and kBlock both give kBlock. Empty when the
// addition would wrap, which would otherwise yield a small, plausible offset.
std::optional<std::uint64_t> round_up_block(std::uint64_t n) {
  std::uint64_t r = 0;
  if (__builtin_add_overflow(n, kBlock - 1, &r)) return std::nullopt;
  return r / kBlock * kBlock;
}

// One 80-character card (already made printable).
Card parse_card(std::string_view text) {
  Card card;
  // A value exists only when "= " fills the ninth and tenth characters. Without it the card is
  // commentary, and everything after the keyword field becomes its comment.
  const bool value_indicator = text.size() >= 10 && text[8] == '=' && text[9] == ' ';
  std::string_view rest;
  // Long keywords lie between "HIERARCH " and the first equals sign: "HIERARCH DET ID = 5" gives
  // keyword "DET ID" and rest " 5". With no equals sign the card is read as plain commentary.
  if (text.substr(0, 9) == "HIERARCH " && text.find('=') != std::string_view::npos) {
    const auto eq = text.find('=');
    card.hierarch = true;
    card.keyword = std::string(trim_spaces(text.substr(9, eq - 9)));
    rest = text.substr(eq + 1);
  } else {
    card.keyword = std::string(trim_spaces(text.substr(0, 8)));
    if (!value_indicator) {
      card.comment = std::string(text.size() > 8 ? text.substr(8) : std::string_view{});
      return card;
    }
    rest = text.substr(10);
  }
  std::size_t i = 0;
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i < rest.size() && rest[i] == '\'') {
    card.kind = Card::Value::String;
    ++i;
    while (i < rest.size()) {
      // Two quotes in a row stand for one inside the string, so 'it''s' reads as it's; a single
      // quote ends it. An unclosed string runs to the end of the card.
      if (rest[i] == '\'') {
        if (i + 1 < rest.size() && rest[i + 1] == '\'') {
          card.value.push_back('\'');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      card.value.push_back(rest[i++]);
    }
    // Trailing spaces of a FITS string are not significant (strings are padded to 8).
    while (!card.value.empty() && card.value.back() == ' ') card.value.pop_back();
    // The search starts after the closing quote, so a slash inside the string is not taken for the
    // start of the comment.
    const auto slash = rest.find('/', i);
    if (slash != std::string_view::npos) card.comment = std::string(trim_spaces(rest.substr(slash + 1)));
    return card;
  }
  const auto slash = rest.find('/', i);
  const std::string_view literal = trim_spaces(rest.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i));
  if (slash != std::string_view::npos) card.comment = std::string(trim_spaces(rest.substr(slash + 1)));
  // A card with an equals sign but nothing before the slash keeps its default kind, so the numeric
  // lookups find no value in it.
  if (!literal.empty()) {
    card.kind = Card::Value::Literal;
    card.value = std::string(literal);
  }
  return card;
}

}  // namespace

std::expected<Header, CodecError> parse_header(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
  Header header;
  // The first test must precede the subtraction: with pos past the end, the unsigned difference
  // would wrap to a huge number.
  for (std::uint64_t pos = offset; pos <= bytes.size() && bytes.size() - pos >= kCard; pos += kCard) {
    char text[kCard];
    for (std::size_t i = 0; i < kCard; ++i) {
      const std::uint8_t c = bytes[pos + i];
      text[i] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '?';
    }
    const std::string_view card(text, kCard);
    // Only blanks may follow END, so a keyword that merely starts with those letters stays an
    // ordinary card.
    if (card.substr(0, 3) == "END" && card.find_first_not_of(' ', 3) == std::string_view::npos) {
      // Data begins at the next block boundary, counted from the start of the file. The result may
      // lie past the end of bytes, so callers compare it with the size before reading.
      const auto start = round_up_block(pos + kCard);
      if (!start) return std::unexpected(fits_bad("data size overflows"));
      header.data_start = *start;
      return header;
    }
    header.cards.push_back(parse_card(card));
  }
  return std::unexpected(fits_bad("header ends before END"));
}

// Returns the first match of whatever kind, so callers check the kind before using the value. The
// pointer refers into cards and lasts only while that vector is unchanged.
const Card* Header::find(std::string_view keyword) const {
  for (const Card& c : cards)
    if (!c.hierarch && c.keyword == keyword) return &c;
  return nullptr;
}

// Uses the first literal card with this keyword. Plain digits are parsed as an integer, which
// keeps all 64 bits exact; one that does not fit gives no value.
std::optional<std::int64_t> Header::int_(std::string_view keyword) const {
  for (const Card& c : cards) {
    if (c.hierarch || c.keyword != keyword || c.kind != Card::Value::Literal) continue;
    std::string_view v = c.value;
    std::string_view digits = v;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
      // std::from_chars accepts a minus sign but not a plus.
      if (v.front() == '+') v.remove_prefix(1);
      std::int64_t out = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), out);
      if (r.ec == std::errc() && r.ptr == v.data() + v.size()) return out;
      return std::nullopt;
    }
    // Whole numbers in floating form count too: "1.6E1" gives 16. The bound stays below 2 to the
    // 53rd, where a double still holds every integer exactly.
    const auto f = float_(keyword);
    if (f && std::trunc(*f) == *f && std::fabs(*f) < 9e15) return static_cast<std::int64_t>(*f);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> Header::float_(std::string_view keyword) const {
  const Card* c = find(keyword);
  if (!c || c->kind != Card::Value::Literal) return std::nullopt;
  std::string v = c->value;
  // FITS allows D as the exponent letter for doubles, which from_chars does not know: "1.5D3" is
  // read as 1.5E3, or 1500.
  for (char& ch : v)
    if (ch == 'D' || ch == 'd') ch = 'E';
  std::string_view s = v;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double out = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // Trailing characters make the value unusable, and the finite test is needed because from_chars
  // also accepts "inf" and "nan".
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(out)) return std::nullopt;
  return out;
}

std::optional<std::string> Header::string(std::string_view keyword) const {
  for (const Card& c : cards)
    if (!c.hierarch && c.keyword == keyword && c.kind == Card::Value::String) return std::string(trim_spaces(c.value));
  return std::nullopt;
}

// True for NAXIS alone and for NAXIS followed by digits only, such as NAXIS2.
bool is_naxis(std::string_view keyword) {
  return keyword.starts_with("NAXIS") && keyword.find_first_not_of("0123456789", 5) == std::string_view::npos;
}

// Returns the axis lengths in file order, fastest-varying first. NAXIS 0 gives an empty list, and
// a length of 0 is accepted, so callers must cope with both.
std::expected<std::vector<std::uint64_t>, CodecError> axes(const Header& header) {
  const auto n = header.int_("NAXIS");
  if (!n) return std::unexpected(fits_bad("missing NAXIS"));
  if (*n < 0 || *n >= 1000) return std::unexpected(fits_bad("invalid NAXIS " + std::to_string(*n)));
  std::vector<std::uint64_t> out;
  for (std::int64_t i = 1; i <= *n; ++i) {
    const std::string key = "NAXIS" + std::to_string(i);
    const auto v = header.int_(key);
    if (!v) return std::unexpected(fits_bad("missing " + key));
    if (*v < 0) return std::unexpected(fits_bad("negative " + key));
    out.push_back(static_cast<std::uint64_t>(*v));
  }
  return out;
}

// Computes the unpadded data size as width * GCOUNT * (PCOUNT + product of axes). BITPIX -32 with
// axes 100 and 50 and default counts gives 4 * 1 * (0 + 5000) = 20000 bytes.
std::expected<std::uint64_t, CodecError> data_len(const Header& header, std::int64_t bitpix) {
  auto ax = axes(header);
  if (!ax) return std::unexpected(ax.error());
  const std::int64_t pcount = header.int_("PCOUNT").value_or(0), gcount = header.int_("GCOUNT").value_or(1);
  if (pcount < 0) return std::unexpected(fits_bad("negative PCOUNT"));
  if (gcount < 0) return std::unexpected(fits_bad("negative GCOUNT"));
  const CodecError overflow = fits_bad("data size overflows");
  // With no axes there is no array, so the product must start at 0; starting at 1 would claim one
  // element and shift every later header.
  std::uint64_t product = ax->empty() ? 0 : 1;
  for (std::uint64_t a : *ax)
    if (__builtin_mul_overflow(product, a, &product)) return std::unexpected(overflow);
  std::uint64_t n = 0;
  const std::uint64_t width = static_cast<std::uint64_t>(bitpix < 0 ? -(bitpix / 8) : bitpix / 8);
  if (__builtin_add_overflow(product, static_cast<std::uint64_t>(pcount), &n) ||
      __builtin_mul_overflow(n, static_cast<std::uint64_t>(gcount), &n) || __builtin_mul_overflow(n, width, &n))
    return std::unexpected(overflow);
  return n;
}

// These keywords describe the stored data rather than the picture, so decode leaves them out of
// the text metadata.
bool is_structural(std::string_view keyword) {
  static constexpr std::string_view kStructural[] = {
      "END",    "BZERO",   "BLANK",   "SIMPLE",  "BITPIX",  "EXTEND",  "BSCALE",   "PCOUNT",  "GCOUNT",
      "ZIMAGE", "DATASUM", "DATAMIN", "DATAMAX", "XTENSION", "ROWORDER", "CHECKSUM",
  };
  if (is_naxis(keyword)) return true;
  return std::find(std::begin(kStructural), std::end(kStructural), keyword) != std::end(kStructural);
}

namespace {

// A HIERARCH keyword may spell the same name without having the structural meaning, so it is kept.
bool dropped_keyword(const Card& c) { return !c.hierarch && is_structural(c.keyword); }

void add_text(const Header& h, Metadata& meta) {
  for (const Card& c : h.cards) {
    if (dropped_keyword(c)) continue;
    // Cards with a value keep keyword and value but not their comment. Commentary keeps its text,
    // under COMMENT if the keyword is blank, and wholly blank cards vanish.
    if (c.kind != Card::Value::None) {
      meta.text.emplace_back(c.keyword, c.value);
    } else {
      const std::string text(trim_spaces(c.comment));
      if (!c.keyword.empty()) meta.text.emplace_back(c.keyword, text);
      else if (!text.empty()) meta.text.emplace_back("COMMENT", text);
    }
  }
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char ch) { return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The stored value of sample i as a double (big-endian; BITPIX 8 unsigned), with `blank`
// telling whether an integer equals BLANK.
struct SampleReader {
  // Borrowed pointer to the first sample. physical checks no bounds, so decode must have compared
  // the end of the data with the file size before building a reader.
  const std::uint8_t* data;
  std::int64_t bitpix;
  std::optional<std::int64_t> blank;
  double bscale, bzero;

  std::optional<double> physical(std::uint64_t i) const {
    const unsigned w = static_cast<unsigned>((bitpix < 0 ? -bitpix : bitpix) / 8);
    const std::uint8_t* p = data + i * w;
    std::uint64_t raw = 0;
    for (unsigned k = 0; k < w; ++k) raw = (raw << 8) | p[k];
    double stored = 0;
    switch (bitpix) {
      case 8: stored = static_cast<double>(raw); break;
      // The narrowing cast restores the sign: raw 0xFFFF becomes -1, not 65535.
      case 16: stored = static_cast<std::int16_t>(raw); break;
      case 32: stored = static_cast<std::int32_t>(raw); break;
      case 64: stored = static_cast<double>(static_cast<std::int64_t>(raw)); break;
      case -32: stored = std::bit_cast<float>(static_cast<std::uint32_t>(raw)); break;
      // This case is -64, because decode admits only six BITPIX values before a reader exists.
      default: stored = std::bit_cast<double>(raw); break;
    }
    // BLANK is compared with the stored integer before scaling, and not through a double, which
    // could merge neighbouring 64-bit values.
    if (bitpix > 0 && blank) {
      const std::int64_t as_int = bitpix == 8 ? static_cast<std::int64_t>(raw)
                                  : bitpix == 16 ? static_cast<std::int16_t>(raw)
                                  : bitpix == 32 ? static_cast<std::int32_t>(raw)
                                                 : static_cast<std::int64_t>(raw);
      if (as_int == *blank) return std::nullopt;
    }
    // BITPIX 16 with BZERO 32768 maps stored -32768..32767 to 0..65535, the usual way to hold
    // unsigned samples. NaN and infinite results count as missing, like BLANK.
    const double v = bzero + bscale * stored;
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
};

}  // namespace

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto primary = parse_header(bytes, 0);
  if (!primary) return std::unexpected(primary.error());
  const Card* simple = primary->find("SIMPLE");
  if (!simple) return std::unexpected(fits_bad("missing SIMPLE"));
  std::optional<Header> image_hdu;
  bool in_extension = false;
  if (simple->kind != Card::Value::None) {
    auto ax = axes(*primary);
    if (!ax) return std::unexpected(ax.error());
    // A primary header with fewer than two axes is not an error: it often just precedes the
    // extensions that hold the image.
    if (ax->size() >= 2) image_hdu = *primary;
  }
  if (!image_hdu) {
    bool tile_compressed = false;
    const Header* prev = &*primary;
    Header current;
    for (std::size_t n = 0; n < kMaxExtensions; ++n) {
      // The next header is reached by skipping this one's padded data, so the length must be
      // computed before current is overwritten. A missing BITPIX counts as 8.
      auto len = data_len(*prev, prev->int_("BITPIX").value_or(8));
      if (!len) return std::unexpected(len.error());
      const auto rounded = round_up_block(*len);
      std::uint64_t next = 0;
      if (!rounded || __builtin_add_overflow(prev->data_start, *rounded, &next))
        return std::unexpected(fits_bad("data size overflows"));
      // Reaching the end of the file here is the normal end of the walk; a header that starts
      // inside the file but has no END is an error.
      if (next >= bytes.size()) break;
      auto h = parse_header(bytes, next);
      if (!h) return std::unexpected(h.error());
      current = std::move(*h);
      prev = &current;
      const Card* x = current.find("XTENSION");
      const std::string_view kind = x ? trim_spaces(x->value) : std::string_view{};
      if (kind == "IMAGE") {
        auto ax = axes(current);
        if (!ax) return std::unexpected(ax.error());
        if (ax->size() >= 2) {
          image_hdu = current;
          in_extension = true;
          break;
        }
      } else if (kind == "BINTABLE") {
        const Card* z = current.find("ZIMAGE");
        // Only noted, not refused at once, since a plain IMAGE extension may still follow. The
        // flag just selects the clearer error when none does.
        if (z && z->kind == Card::Value::Literal && z->value == "T") tile_compressed = true;
      }
    }
    if (!image_hdu) {
      if (tile_compressed)
        return std::unexpected(CodecError::unsupported(
            Format::Fits, "tile-compressed FITS (fpack) is not supported; decompress it with funpack first"));
      return std::unexpected(fits_bad("the file holds no image"));
    }
  }
  const Header& h = *image_hdu;
  const auto bitpix = h.int_("BITPIX");
  if (!bitpix) return std::unexpected(fits_bad("missing BITPIX"));
  if (*bitpix != 8 && *bitpix != 16 && *bitpix != 32 && *bitpix != 64 && *bitpix != -32 && *bitpix != -64)
    return std::unexpected(fits_bad("invalid BITPIX " + std::to_string(*bitpix)));
  auto ax = axes(h);
  if (!ax) return std::unexpected(ax.error());
  if (ax->size() < 2) return std::unexpected(fits_bad("the image has fewer than two axes"));
  if ((*ax)[0] > UINT32_MAX) return std::unexpected(CodecError::limit("width " + std::to_string((*ax)[0])));
  if ((*ax)[1] > UINT32_MAX) return std::unexpected(CodecError::limit("height " + std::to_string((*ax)[1])));
  const auto width = static_cast<std::uint32_t>((*ax)[0]), height = static_cast<std::uint32_t>((*ax)[1]);
  // planes multiplies the axes from the third on, higher those from the fourth. Axes 640, 480, 3
  // give one RGB image; 640, 480, 3, 2 give planes 6 and higher 2, so only the first plane is
  // read, as gray.
  std::uint64_t planes = 1, higher = 1;
  for (std::size_t i = 2; i < ax->size(); ++i)
    if (__builtin_mul_overflow(planes, (*ax)[i], &planes)) return std::unexpected(fits_bad("too many planes"));
  for (std::size_t i = 3; i < ax->size(); ++i)
    if (__builtin_mul_overflow(higher, (*ax)[i], &higher)) higher = 0;
  const unsigned nch = (ax->size() >= 3 && (*ax)[2] == 3 && higher == 1) ? 3 : 1;
  const ChannelLayout layout = nch == 3 ? ChannelLayout::Rgb : ChannelLayout::Gray;
  const double bscale = h.float_("BSCALE").value_or(1.0), bzero = h.float_("BZERO").value_or(0.0);
  const std::optional<std::int64_t> blank = *bitpix > 0 ? h.int_("BLANK") : std::nullopt;
  SampleType sample = SampleType::F32;
  // Integer output needs unscaled samples and a whole offset. 8-bit data with a non-zero BZERO
  // gets U16, since the shifted values may leave 0..255.
  if (bscale == 1.0) {
    const bool integral = std::trunc(bzero) == bzero;
    if (*bitpix == 16 && integral) sample = SampleType::U16;
    else if (*bitpix == 8 && bzero == 0.0) sample = SampleType::U8;
    else if (*bitpix == 8 && integral) sample = SampleType::U16;
  }
  if (auto ok = limits.check_bytes(width, height, std::uint64_t{nch} * bytes_per_sample(sample)); !ok)
    return std::unexpected(ok.error());
  std::uint64_t samples = 0, data_bytes = 0, end = 0;
  if (__builtin_mul_overflow(std::uint64_t{width} * height, nch, &samples))
    return std::unexpected(CodecError::limit("image does not fit in memory"));
  const std::uint64_t sample_width = static_cast<std::uint64_t>((*bitpix < 0 ? -*bitpix : *bitpix) / 8);
  if (__builtin_mul_overflow(samples, sample_width, &data_bytes) || __builtin_add_overflow(h.data_start, data_bytes, &end))
    return std::unexpected(fits_bad("data size overflows"));
  // Only the planes that are decoded must be present; the sizes of further planes do not enter
  // this check.
  if (end > bytes.size()) return std::unexpected(fits_bad("truncated data"));

  const auto roworder = h.string("ROWORDER");
  const bool top_down = roworder && ascii_iequal(*roworder, "top-down");
  const SampleReader reader{bytes.data() + h.data_start, *bitpix, blank, bscale, bzero};
  const std::uint64_t plane_size = std::uint64_t{width} * height;
  // Maps planar, normally bottom-up storage to interleaved, top-down output. With width 4, height
  // 3 and three channels, i = 13 is plane 1, stored row 0, x 1, so it lands in row 2 at (2 * 4 +
  // 1) * 3 + 1 = 28. It divides by plane_size, which is non-zero whenever samples is.
  auto destination = [&](std::uint64_t i) {
    const std::uint64_t p = i / plane_size, e = i % plane_size, r = e / width, x = e % width;
    const std::uint64_t row = top_down ? r : height - 1 - r;
    return (row * width + x) * nch + p;
  };

  std::expected<Image, CodecError> image = std::unexpected(CodecError::limit("image does not fit in memory"));
  bool use_float = sample == SampleType::F32;
  if (sample == SampleType::U8) {
    std::vector<std::uint8_t> out(samples);
    for (std::uint64_t i = 0; i < samples; ++i)
      if (const auto v = reader.physical(i)) out[destination(i)] = static_cast<std::uint8_t>(std::clamp(std::trunc(*v), 0.0, 255.0));
    image = Image::from_raw(width, height, layout, SampleType::U8, std::move(out));
  } else if (sample == SampleType::U16) {
    // The buffer starts zeroed, so missing samples stay 0, as they do in the other two paths.
    std::vector<std::uint16_t> out(samples);
    for (std::uint64_t i = 0; i < samples && !use_float; ++i) {
      const auto v = reader.physical(i);
      if (!v) continue;
      // One value outside 0..65535, such as signed data with no BZERO, abandons this buffer and
      // sends the whole image through the float path.
      if (*v < 0 || *v > 65535) use_float = true;
      else out[destination(i)] = static_cast<std::uint16_t>(*v);
    }
    if (!use_float) image = Image::from_u16(width, height, layout, out);
  }
  if (use_float && sample != SampleType::F32) {
    // The 16-bit path gave way to floats: twice the bytes, checked again.
    if (auto ok = limits.check_bytes(width, height, std::uint64_t{nch} * 4); !ok) return std::unexpected(ok.error());
  }
  if (use_float) {
    // most starts at 0 and feeds the divisor, which therefore cannot turn negative. top is the
    // true maximum, needed to match DATAMAX even when all values are below zero.
    double most = 0;
    std::optional<double> top;  // the largest value, when there is one
    for (std::uint64_t i = 0; i < samples; ++i)
      if (const auto v = reader.physical(i)) {
        most = std::max(most, *v);
        top = top ? std::max(*top, *v) : *v;
      }
    // A DATAMAX that states the data's maximum says the values are meant as they stand
    // (our writer gives float data its range); without it, values are scaled by their range.
    const auto datamax = h.float_("DATAMAX");
    // For BITPIX -32 the two are also compared as floats, because a decimal such as 0.1 in the
    // header differs as a double from the stored float.
    const bool stated = datamax && top &&
                        (*datamax == *top || (*bitpix == -32 && static_cast<float>(*datamax) == static_cast<float>(*top)));
    // A maximum up to 2 is left unscaled, one up to 65535 is read on the 16-bit scale, and a
    // larger one becomes 1.0: 40000 gives about 0.61, and 100000 is divided by itself.
    const double divisor = stated || most <= 2 ? 1.0 : most <= 65535 ? 65535.0 : most;
    std::vector<float> out(samples);
    for (std::uint64_t i = 0; i < samples; ++i)
      if (const auto v = reader.physical(i)) out[destination(i)] = static_cast<float>(*v / divisor);
    image = Image::from_f32(width, height, layout, out);
  }
  if (!image) return image;
  // The warning counts all stored planes, not the skipped ones, and carries no number if the count
  // exceeds 32 bits.
  if (planes > nch)
    image->warnings.push_back(DecodeWarning::pages(planes <= UINT32_MAX ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(planes))
                                                                        : std::nullopt));
  // An image in an extension also takes the primary header's text, placed first; when the primary
  // is the image, its cards are added just once.
  if (in_extension) add_text(*primary, image->metadata);
  add_text(h, image->metadata);
  return image;
}

}  // namespace brevanto::codecs::fits_codec
