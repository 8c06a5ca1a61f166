// FITS writing: one header-data unit of fixed-format cards (the structure, the row order,
// the float range, the metadata text entries) and the samples plane after plane, bottom
// row first, big-endian, each unit padded to whole 2,880-byte blocks.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "codecs/encode.hpp"
#include "codecs/fits/fits.hpp"
#include "codecs/format.hpp"

namespace brevanto::codecs::fits_codec {

namespace {

CodecError fits_refused(std::string_view text) { return CodecError::encode(Format::Fits, text); }

// Expects a keyword of at most 8 characters; a longer one is left uncut and would push the "= "
// out of columns 9 and 10.
std::string left8(std::string_view keyword) {
  std::string s(keyword);
  if (s.size() < 8) s.resize(8, ' ');
  return s;
}

std::string_view without_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool keyword_name(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// A quoted text read back as the reader does: the quotes at both ends removed, trailing
// spaces dropped, doubled quotes made single.
std::string unquoted(std::string_view q) {
  while (!q.empty() && q.front() == '\'') q.remove_prefix(1);
  while (!q.empty() && q.back() == '\'') q.remove_suffix(1);
  q = without_trailing_spaces(q);
  std::string out;
  for (std::size_t i = 0; i < q.size(); ++i) {
    out.push_back(q[i]);
    if (q[i] == '\'' && i + 1 < q.size() && q[i + 1] == '\'') ++i;
  }
  return out;
}

// The shortest text that reads back as the same float.
std::string float_text(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Picks the form of one text entry: commentary cards for COMMENT and HISTORY, a plain card for a
// valid keyword, a HIERARCH card for another name if it fits one card and reads back unchanged,
// else a COMMENT holding "name = value".
void metadata_entry(Writer& w, std::string_view name, std::string_view value) {
  const std::string upper = upper_ascii(name);
  if (upper == "COMMENT" || upper == "HISTORY") return w.commentary(upper, value);
  if (keyword_name(name)) {
    // An entry under a structural name is dropped, since a second BITPIX or BZERO card would
    // contradict the one that encode writes.
    if (!is_structural(name)) w.value(name, value);
    return;
  }
  const std::string key = ascii(name);
  const std::string prefix = "HIERARCH " + key + " = ";
  // An "=" inside the key would end the keyword early on reading, and a blank key names nothing.
  const bool usable = key.find('=') == std::string::npos && key.find_first_not_of(' ') != std::string::npos;
  const bool is_literal = literal(value);
  // The prefix takes 12 characters besides the key, so a 20-character key leaves 80 - 32 = 48 for
  // the value. The 0 for an overlong prefix keeps the unsigned subtraction from wrapping.
  const std::string text = is_literal ? std::string(value) : quoted(value, prefix.size() > kCard ? 0 : kCard - prefix.size());
  // quoted cuts a long text silently; comparing what reads back with the whole value finds the
  // cut. A value that begins with a quote fails as well, because unquoted strips it together with
  // the opening one.
  const bool reads_back =
      is_literal || (!text.empty() && text.back() == '\'' && unquoted(text) == without_trailing_spaces(ascii(value)));
  // The length is tested again because a literal is not cut, and quoted gives at least 10
  // characters even for a smaller limit.
  if (usable && prefix.size() + text.size() <= kCard && reads_back) return w.card(prefix + text);
  w.commentary("COMMENT", std::string(name) + " = " + std::string(value));
}

}  // namespace

std::string ascii(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (b >= 0x20 && b <= 0x7E) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // One "?" per character: a well-formed UTF-8 sequence counts once, a stray byte once.
    std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 1;
    // A sequence broken by the end of the text or by a byte that does not continue it counts as
    // one stray byte, and the next byte is judged by itself: C3 41 gives "?A".
    if (i + len > text.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    out.push_back('?');
    i += len;
  }
  return out;
}

bool literal(std::string_view text) {
  if (text == "T" || text == "F") return true;
  if (text.empty() || text.find_first_not_of("0123456789+-.EeDd") != std::string_view::npos) return false;
  // from_chars knows only E as the exponent letter, so "1.5D3" is tested as "1.5E3".
  std::string s(text);
  for (char& c : s)
    if (c == 'D' || c == 'd') c = 'E';
  std::string_view v = s;
  // from_chars takes no leading plus, so it is dropped, but not before another sign: "+-5" has to
  // fail and not pass as -5.
  if (v.size() > 1 && v.front() == '+' && v[1] != '+' && v[1] != '-') v.remove_prefix(1);
  double out = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::general);
  // The whole text has to be used up: "1.2.3" stops after "1.2" and is refused.
  return r.ec == std::errc() && r.ptr == v.data() + v.size() && std::isfinite(out);
}

std::string quoted(std::string_view text, std::size_t limit) {
  std::string out = "'";
  for (const char c : ascii(text)) {
    const std::size_t places = c == '\'' ? 2 : 1;
    // Room is kept for the closing quote, and a quote goes in with its double or not at all, so a
    // cut cannot leave half a pair.
    if (out.size() + places + 1 > limit) break;
    out.push_back(c);
    if (c == '\'') out.push_back(c);
  }
  if (out.size() < 9) out.resize(9, ' ');
  out.push_back('\'');
  return out;
}

void Writer::card(std::string_view text) {
  std::string c = ascii(text);
  c.resize(kCard, ' ');
  bytes.insert(bytes.end(), c.begin(), c.end());
}

void Writer::value(std::string_view keyword, std::string_view text) {
  std::string c = left8(keyword) + "= ";
  if (literal(text)) {
    // A literal of up to 20 characters ends in column 30: "8" gets 19 spaces after the ten columns
    // of keyword and "= ". A longer one runs past that column.
    if (text.size() < 20) c.append(20 - text.size(), ' ');
    c.append(text);
  } else {
    c += quoted(text, 70);
  }
  card(c);
}

void Writer::commentary(std::string_view keyword, std::string_view text) {
  const std::string a = ascii(text);
  if (a.empty()) return card(keyword);
  // The keyword takes 8 of the 80 columns: a text of 150 characters makes cards of 72, 72 and 6.
  for (std::size_t at = 0; at < a.size(); at += 72) card(left8(keyword) + a.substr(at, 72));
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, ChannelLayout layout, SampleType sample,
                                                            bool metadata) {
  Image converted;
  const bool convert = image.sample != sample || image.layout != layout;
  if (convert) converted = image.convert(layout, sample);
  const Image& im = convert ? converted : image;
  if (layout != ChannelLayout::Gray && layout != ChannelLayout::Rgb)
    return std::unexpected(fits_refused("FITS cannot store " + std::string(printed_name(layout))));
  if (sample != SampleType::U8 && sample != SampleType::U16 && sample != SampleType::F32)
    return std::unexpected(fits_refused("unsupported sample " + std::string(printed_name(sample))));
  const std::size_t n = channels(layout), width = bytes_per_sample(sample);
  const std::size_t pixels = std::size_t{im.width} * im.height;
  // The loops below index the buffer from these sizes alone, so a buffer of another length is
  // refused first.
  if (im.data.size() != pixels * n * width) return std::unexpected(CodecError::invalid("buffer size mismatch"));

  Writer w;
  w.value("SIMPLE", "T");
  w.value("BITPIX", sample == SampleType::U8 ? "8" : sample == SampleType::U16 ? "16" : "-32");
  w.value("NAXIS", n == 3 ? "3" : "2");
  w.value("NAXIS1", std::to_string(im.width));
  w.value("NAXIS2", std::to_string(im.height));
  if (n == 3) w.value("NAXIS3", "3");
  // FITS stores 16-bit integers signed; BZERO 32768 tells the reader to add back what the data
  // loop takes off.
  if (sample == SampleType::U16) {
    w.value("BZERO", "32768");
    w.value("BSCALE", "1");
  }
  w.value("ROWORDER", "BOTTOM-UP");
  if (sample == SampleType::F32) {
    // The range of the finite samples: a reader that scales floats by their maximum
    // finds it stated and keeps the values as they are.
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    const std::size_t count = pixels * n;
    for (std::size_t i = 0; i < count; ++i) {
      float v;
      std::memcpy(&v, im.data.data() + i * 4, 4);
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    // Without a finite sample lo stays at infinity, above hi, and no range is stated.
    if (lo <= hi) {
      w.value("DATAMIN", float_text(lo));
      w.value("DATAMAX", float_text(hi));
    }
  }
  if (metadata)
    for (const auto& [name, value] : im.metadata.text) metadata_entry(w, name, value);
  w.card("END");
  // A block holds 36 cards, so 12 cards (960 bytes) grow to 2880. The header is filled with
  // spaces, the data unit with zeros.
  w.bytes.resize((w.bytes.size() + kBlock - 1) / kBlock * kBlock, ' ');

  // The data unit: plane by plane, bottom row first, big-endian samples.
  const std::size_t header = w.bytes.size(), data = pixels * n * width;
  w.bytes.resize(header + (data + kBlock - 1) / kBlock * kBlock, 0);
  // Taken after the last resize, which may have moved the bytes.
  std::uint8_t* out = w.bytes.data() + header;
  const std::size_t row_samples = std::size_t{im.width} * n;
  // Interleaved pixels become planes here: the outer loop picks the channel, the rows count down
  // from the last, and x steps over n samples. For a 2 by 2 RGB image the first samples out are
  // the two reds of the lower row.
  for (std::size_t c = 0; c < n; ++c)
    for (std::size_t r = im.height; r-- > 0;) {
      const std::uint8_t* in = im.data.data() + (r * row_samples + c) * width;
      if (sample == SampleType::U8) {
        for (std::size_t x = 0; x < im.width; ++x) *out++ = in[x * n];
      } else if (sample == SampleType::U16) {
        for (std::size_t x = 0; x < im.width; ++x) {
          std::uint16_t v;
          std::memcpy(&v, in + x * n * 2, 2);
          // Flipping the top bit equals taking off 32768 in two's complement: 0 is stored as
          // -32768 and 65535 as 32767.
          v ^= 0x8000;
          *out++ = static_cast<std::uint8_t>(v >> 8);
          *out++ = static_cast<std::uint8_t>(v);
        }
      } else {
        for (std::size_t x = 0; x < im.width; ++x) {
          // Handled as an integer, so that swapped bytes do not pass through a float, where a NaN
          // pattern could change.
          std::uint32_t v;
          std::memcpy(&v, in + x * n * 4, 4);
          if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
          std::memcpy(out, &v, 4);
          out += 4;
        }
      }
    }
  // w.bytes is a member and not a local variable, so without the move the return would copy it.
  return std::move(w.bytes);
}

std::expected<std::vector<std::uint8_t>, CodecError> write_row(const Image& image, SampleType sample,
                                                               ChannelLayout layout, const EncodeOptions& options) {
  return encode(image, layout, sample, options.keep_metadata);
}

}  // namespace brevanto::codecs::fits_codec
