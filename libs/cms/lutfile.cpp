// Readers of .cube, .3dl and .look lookup tables and the .cube writer.
//
// All readers work on text that has been decoded as UTF-8 with invalid sequences replaced,
// split into lines and words at Unicode white space. Every allocation is bounded by the
// input: tables grow only with the triples the text supplies, and the declared size is
// checked against the 129-point limit before its length is.
#include "cms/lutfile.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <tuple>
#include <utility>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/unicode_case.hpp"
#include "base/utf8.hpp"

namespace brevanto::lutfile {
namespace {

// ---- UTF-8 ---------------------------------------------------------------------------

using utf8::code_point_at;
using utf8::is_white_space;

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [c, len] = code_point_at(s, i);
    if (!is_white_space(c)) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) { return utf8::trim_white_space(s); }

// The text the readers work on: `text` itself when it is well-formed UTF-8, else its lossy
// decoding kept in `storage`. The line and word splitters decode code points without
// checking them, so an ill-formed byte could otherwise read as a blank to one splitter and
// not to the other (a line of "\xA0\xA0" would be non-empty yet hold no word).
std::string_view well_formed(std::string_view text, std::string& storage) {
  if (utf8::is_well_formed(text)) return text;
  storage = utf8::decode_lossy(text);
  return storage;
}

std::string_view trim_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

// Splits a line into the runs of non-blank characters, into `words` (emptied first; the
// parsers hand the same vector for every line, so a file of millions of rows does not
// allocate once per row).
void words_of(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    auto [c, len] = code_point_at(line, i);
    if (is_white_space(c)) {
      i += len;
      continue;
    }
    const std::size_t start = i;
    while (i < line.size()) {
      std::tie(c, len) = code_point_at(line, i);
      if (is_white_space(c)) break;
      i += len;
    }
    words.push_back(line.substr(start, i - start));
  }
}

// Calls fn(line) for each line after comment removal and trimming, skipping empty ones.
// Lines end at line feeds; a final line feed does not start another line. A carriage
// return before the line feed is white space and goes with the trimming.
template <typename Fn>
bool for_each_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    if (!fn(line)) return false;
  }
  return true;
}

// ---- numbers -------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// A decimal floating-point literal: optional sign, digits with an optional fraction or a
// fraction alone, optional exponent ("e" or "E", optional sign, digits); or "inf",
// "infinity", "nan" in any case after an optional sign. Out of range reads as infinity
// (too large) or zero (too small), with the sign kept.
template <typename T>
std::optional<T> parse_number(std::string_view w) {
  bool negative = false;
  if (!w.empty() && (w.front() == '+' || w.front() == '-')) {
    negative = w.front() == '-';
    w.remove_prefix(1);
  }
  if (ascii_iequals(w, "inf") || ascii_iequals(w, "infinity"))
    return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  if (ascii_iequals(w, "nan")) return std::numeric_limits<T>::quiet_NaN();

  // Validate the syntax ourselves so that the library reader sees only plain literals.
  std::size_t i = 0;
  const std::size_t int_start = i;
  while (i < w.size() && is_digit(w[i])) ++i;
  const std::size_t int_digits = i - int_start;
  std::size_t frac_digits = 0;
  if (i < w.size() && w[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < w.size() && is_digit(w[i])) ++i;
    frac_digits = i - frac_start;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  const std::size_t mantissa_end = i;
  std::int64_t exponent = 0;
  if (i < w.size() && (w[i] == 'e' || w[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) exp_negative = w[i++] == '-';
    const std::size_t exp_start = i;
    while (i < w.size() && is_digit(w[i])) {
      // Saturate: anything this far out is already zero or infinite.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (w[i] - '0');
      ++i;
    }
    if (i == exp_start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != w.size()) return std::nullopt;

  T value{};
  const auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), value,
                                         std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow by the decimal position of the first
    // non-zero digit; the reader only fails this way far beyond the type's range.
    std::int64_t position = static_cast<std::int64_t>(int_digits) - 1;
    for (std::size_t k = 0; k < mantissa_end; ++k) {
      if (w[k] == '.') continue;
      if (w[k] != '0') break;
      --position;
    }
    value = position + exponent >= 0 ? std::numeric_limits<T>::infinity() : T(0);
  } else if (ec != std::errc{} || ptr != w.data() + w.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// An unsigned decimal integer with an optional leading "+" that fits the machine word.
std::optional<std::size_t> parse_size(std::string_view w) {
  if (!w.empty() && w.front() == '+') w.remove_prefix(1);
  if (w.empty()) return std::nullopt;
  std::size_t v = 0;
  for (const char c : w) {
    if (!is_digit(c)) return std::nullopt;
    if (__builtin_mul_overflow(v, std::size_t{10}, &v) ||
        __builtin_add_overflow(v, static_cast<std::size_t>(c - '0'), &v))
      return std::nullopt;
  }
  return v;
}

// Rounds a double to the nearest float, going to infinity beyond the float range
// (a plain conversion of an out-of-range value is undefined).
float narrow_f32(double v) {
  if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) {
    // Halfway between the largest float and the next power of two rounds up (the
    // largest float's last mantissa bit is odd).
    const double halfway = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    const float big = std::fabs(v) >= halfway ? std::numeric_limits<float>::infinity()
                                             : std::numeric_limits<float>::max();
    return v < 0 ? -big : big;
  }
  return static_cast<float>(v);
}

// The shortest text that reads back to the same float: plain decimals from 1e-4 up to
// 1e16 with at least one fractional digit ("1.0", "0.0"), exponent form outside that
// range ("1e16", "1.5e-5"); "inf", "-inf" and "NaN" for the non-finite values.
std::string shortest_f32(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out = std::signbit(v) ? "-" : "";
  const float a = std::fabs(v);
  if (a == 0.0f) return out + "0.0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp10 = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  if (a < 1e-4f || a >= 1e16f) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exp10);
  }
  if (exp10 >= 0) {
    const std::size_t int_len = static_cast<std::size_t>(exp10) + 1;
    if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0') + ".0";
    return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
  }
  return out + "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
}

std::string bracketed(const std::array<float, 3>& v) {
  return "[" + shortest_f32(v[0]) + ", " + shortest_f32(v[1]) + ", " + shortest_f32(v[2]) + "]";
}

LutError fail(std::string text) { return LutError(std::move(text)); }

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// ---- .cube ---------------------------------------------------------------------------

constexpr std::size_t kResampledSize = 33;

// Bakes three 1D curves (entry k of curve c = component c of triple k of `curves`) into a
// 33-point 3D table; each output channel follows only its own input channel.
std::vector<float> resample_1d(const std::vector<float>& curves, std::size_t m,
                               const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
  // The three components of each grid value, per axis position.
  std::array<std::array<float, 3>, kResampledSize> axis{};
  const float span_last = static_cast<float>(m - 1);
  for (std::size_t i = 0; i < kResampledSize; ++i) {
    const float x = static_cast<float>(i) / 32.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      float t = (x - lo[c]) / (hi[c] - lo[c]);
      t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
      const float p = t * span_last;
      // p lies in 0..m-1, so truncation is the floor and fits.
      const std::size_t k = std::min(static_cast<std::size_t>(p), m - 2);
      const float f = p - static_cast<float>(k);
      const float out = (1.0f - f) * curves[k * 3 + c] + f * curves[(k + 1) * 3 + c];
      axis[i][c] = std::clamp(out, 0.0f, 1.0f);
    }
  }
  std::vector<float> data;
  data.reserve(kResampledSize * kResampledSize * kResampledSize * 3);
  for (std::size_t b = 0; b < kResampledSize; ++b)
    for (std::size_t g = 0; g < kResampledSize; ++g)
      for (std::size_t r = 0; r < kResampledSize; ++r) {
        data.push_back(axis[r][0]);
        data.push_back(axis[g][1]);
        data.push_back(axis[b][2]);
      }
  return data;
}

}  // namespace

std::expected<LutFile, LutError> LutFile::check(LutFile lut) {
  if (lut.size < 2 || lut.size > kMaxLutSize)
    return std::unexpected(fail("unsupported LUT size " + std::to_string(lut.size)));
  const std::size_t points = lut.size * lut.size * lut.size;  // at most 129^3
  if (lut.data.size() != points * 3)
    return std::unexpected(fail("expected " + std::to_string(points) + " entries, found " +
                                std::to_string(lut.data.size() / 3)));
  if (!std::all_of(lut.data.begin(), lut.data.end(), [](float v) { return std::isfinite(v); }))
    return std::unexpected(fail("non-finite LUT value"));
  return lut;
}

LutFile LutFile::identity(std::size_t n) {
  LutFile lut;
  lut.title = "Identity";
  lut.size = n;
  const std::optional<std::size_t> points = checked_mul3(n, n, n);
  const std::optional<std::size_t> floats = points ? checked_mul(*points, 3) : std::nullopt;
  BREVANTO_ASSERT(floats.has_value(), kSizeOverflowed);
  lut.data.reserve(*floats);
  const float d = static_cast<float>(std::max<std::size_t>(n, 2) - 1);
  const auto value = [d](std::size_t i) { return std::min(static_cast<float>(i) / d, 1.0f); };
  for (std::size_t b = 0; b < n; ++b)
    for (std::size_t g = 0; g < n; ++g)
      for (std::size_t r = 0; r < n; ++r) {
        lut.data.push_back(value(r));
        lut.data.push_back(value(g));
        lut.data.push_back(value(b));
      }
  return lut;
}

std::expected<LutFile, LutError> parse(std::string_view file_name,
                                       std::span<const std::uint8_t> contents) {
  const std::string name = unicode::ascii_lower(file_name);
  const std::string text = utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
  if (ends_with(name, ".3dl")) return parse_3dl(text);
  if (ends_with(name, ".look")) return parse_look(text);
  const std::string_view rest = trim_start(text);
  if (!rest.empty() && rest.front() == '<') return parse_look(text);
  return parse_cube(text);
}

std::expected<LutFile, LutError> parse_cube(std::string_view raw) {
  std::string storage;
  const std::string_view text = well_formed(raw, storage);
  std::string title;
  std::size_t size3d = 0;
  std::size_t size1d = 0;
  std::array<float, 3> lo{0.0f, 0.0f, 0.0f};
  std::array<float, 3> hi{1.0f, 1.0f, 1.0f};
  std::vector<float> data;
  std::optional<LutError> error;

  std::vector<std::string_view> words;
  const bool complete = for_each_line(text, [&](std::string_view line) {
    words_of(line, words);
    const std::string_view first = words.front();
    if (first == "TITLE") {
      title = std::string(trim_quotes(trim(line.substr(5))));
    } else if (first == "DOMAIN_MIN" || first == "DOMAIN_MAX") {
      std::array<float, 3> v{};
      std::size_t count = 0;
      for (std::size_t k = 1; k < words.size(); ++k)
        if (const auto x = parse_number<float>(words[k])) {
          if (count < 3) v[count] = *x;
          ++count;
        }
      if (count != 3) {
        error = fail("bad line `" + std::string(line) + "`");
        return false;
      }
      (first == "DOMAIN_MIN" ? lo : hi) = v;
    } else if (first == "LUT_3D_SIZE" || first == "LUT_1D_SIZE") {
      const std::optional<std::size_t> n =
          words.size() > 1 ? parse_size(words[1]) : std::nullopt;
      if (!n) {
        error = fail("bad " + std::string(first));
        return false;
      }
      (first == "LUT_3D_SIZE" ? size3d : size1d) = *n;
    } else if (first == "LUT_3D_INPUT_RANGE" || first == "LUT_1D_INPUT_RANGE") {
      std::array<float, 2> v{};
      std::size_t count = 0;
      for (std::size_t k = 1; k < words.size(); ++k)
        if (const auto x = parse_number<float>(words[k])) {
          if (count < 2) v[count] = *x;
          ++count;
        }
      if (count == 2) {
        lo.fill(v[0]);
        hi.fill(v[1]);
      }
    } else if (const char c = first.front(); is_digit(c) || c == '+' || c == '-' || c == '.') {
      const std::optional<float> x0 = parse_number<float>(first);
      if (!x0) {
        error = fail("bad number in `" + std::string(line) + "`");
        return false;
      }
      std::array<float, 3> v{*x0, 0.0f, 0.0f};
      std::size_t count = 1;
      for (std::size_t k = 1; k < words.size(); ++k)
        if (const auto x = parse_number<float>(words[k])) {
          if (count < 3) v[count] = *x;
          ++count;
        }
      if (count != 3) {
        error = fail("bad data line `" + std::string(line) + "`");
        return false;
      }
      data.insert(data.end(), v.begin(), v.end());
    }
    return true;  // any other line is ignored
  });
  if (!complete) return std::unexpected(*error);

  if (size3d == 0 && size1d < 2) return std::unexpected(fail("no LUT_3D_SIZE in .cube file"));
  for (std::size_t c = 0; c < 3; ++c) {
    if (!(std::isfinite(lo[c]) && std::isfinite(hi[c]) && lo[c] < hi[c]))
      return std::unexpected(
          fail("DOMAIN_MIN " + bracketed(lo) + " must lie below DOMAIN_MAX " + bracketed(hi)));
  }
  if (size3d != 0) {
    LutFile lut{std::move(title), std::move(data), size3d, lo, hi};
    return LutFile::check(std::move(lut));
  }
  if (!checked_mul(size1d, 3))
    return std::unexpected(fail("unsupported 1D LUT size " + std::to_string(size1d)));
  if (data.size() / 3 != size1d) return std::unexpected(fail("no LUT_3D_SIZE in .cube file"));
  LutFile lut;
  lut.title = std::move(title);
  lut.data = resample_1d(data, size1d, lo, hi);
  lut.size = kResampledSize;
  return LutFile::check(std::move(lut));
}

std::expected<LutFile, LutError> parse_3dl(std::string_view raw) {
  std::string storage;
  const std::string_view text = well_formed(raw, storage);
  std::vector<double> rows;  // three values per row, in file order
  std::vector<std::string_view> words;
  for_each_line(text, [&](std::string_view line) {
    const char c = line.front();
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;  // header line
    std::array<double, 3> v{};
    std::size_t count = 0;
    words_of(line, words);
    for (const std::string_view w : words)
      if (const auto x = parse_number<double>(w)) {
        if (count < 3) v[count] = *x;
        ++count;
      }
    if (count == 3) rows.insert(rows.end(), v.begin(), v.end());
    return true;
  });

  const std::size_t count = rows.size() / 3;
  const auto n = static_cast<std::size_t>(std::llround(std::cbrt(static_cast<double>(count))));
  if (n < 2 || n * n * n != count)
    return std::unexpected(fail(std::to_string(count) + " rows is not a cube"));
  // The same refusal the final check makes, before the table is built.
  if (n > kMaxLutSize) return std::unexpected(fail("unsupported LUT size " + std::to_string(n)));

  double largest = 0.0;
  for (const double v : rows) largest = std::fmax(largest, v);
  double divisor = largest;
  if (largest <= 1.0) divisor = 1.0;
  else if (largest <= 1023.0) divisor = 1023.0;
  else if (largest <= 4095.0) divisor = 4095.0;
  else if (largest <= 16383.0) divisor = 16383.0;
  else if (largest <= 65535.0) divisor = 65535.0;

  LutFile lut;
  lut.size = n;
  lut.data.resize(count * 3);
  // Rows run with blue fastest; the table runs with red fastest.
  for (std::size_t j = 0; j < count; ++j) {
    const std::size_t r = j / (n * n), g = (j / n) % n, b = j % n;
    float* dst = lut.data.data() + ((b * n + g) * n + r) * 3;
    for (std::size_t c = 0; c < 3; ++c) dst[c] = narrow_f32(rows[j * 3 + c] / divisor);
  }
  return LutFile::check(std::move(lut));
}

namespace {

// The trimmed value of the first <name> element: the text up to the first later </name>.
std::optional<std::string_view> element(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t body = start + open.size();
  const std::size_t end = text.find(close, body);
  if (end == std::string_view::npos) return std::nullopt;
  return trim(trim_quotes(trim(text.substr(body, end - body))));
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<LutFile, LutError> parse_look(std::string_view raw) {
  std::string storage;
  const std::string_view text = well_formed(raw, storage);
  const std::optional<std::string_view> size_text = element(text, "size");
  const std::optional<std::size_t> n = size_text ? parse_size(*size_text) : std::nullopt;
  if (!n) return std::unexpected(fail("no <size> in .look"));
  if (*n < 2 || *n > kMaxLutSize)
    return std::unexpected(fail("unsupported LUT size " + std::to_string(*n)));

  const std::optional<std::string_view> hex = element(text, "data");
  if (!hex) return std::unexpected(fail("no <data> in .look"));
  // Hexadecimal digit pairs make bytes, four bytes a little-endian float; other
  // characters are skipped and an incomplete pair or float at the end is dropped.
  std::vector<float> floats;
  floats.reserve(hex->size() / 8);
  std::uint32_t bits = 0;
  int nibbles = 0;
  for (const char c : *hex) {
    const int v = hex_value(c);
    if (v < 0) continue;
    // Nibble k of the float (0-based, in text order) lands in byte k / 2, high half first.
    const int byte = nibbles / 2;
    const int shift = byte * 8 + (nibbles % 2 == 0 ? 4 : 0);
    bits |= static_cast<std::uint32_t>(v) << shift;
    if (++nibbles == 8) {
      floats.push_back(std::bit_cast<float>(bits));
      bits = 0;
      nibbles = 0;
    }
  }

  const std::size_t points = *n * *n * *n;
  if (floats.size() == points * 4) {
    // RGBA quadruples: drop alpha.
    std::size_t out = 0;
    for (std::size_t k = 0; k < floats.size(); ++k)
      if (k % 4 != 3) floats[out++] = floats[k];
    floats.resize(out);
  }

  LutFile lut;
  lut.title = std::string(element(text, "title").value_or(std::string_view{}));
  lut.data = std::move(floats);
  lut.size = *n;
  return LutFile::check(std::move(lut));
}

std::string write_cube(const LutFile& lut) {
  std::string out;
  if (!lut.title.empty()) {
    // The reader takes the title back from one line, up to any "#", with leading and
    // trailing double quotes removed; what it cannot take back is replaced.
    std::string title = lut.title;
    for (char& c : title) {
      if (c == '"')
        c = '\'';
      else if (c == '\n' || c == '\r' || c == '#')
        c = ' ';
    }
    out += "TITLE \"" + title + "\"\n";
  }
  out += "LUT_3D_SIZE " + std::to_string(lut.size) + "\n";
  const std::size_t triples = lut.data.size() / 3;
  out.reserve(out.size() + triples * 27);
  char buf[64];
  for (std::size_t t = 0; t < triples; ++t) {
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = lut.data[t * 3 + c];
      if (c != 0) out.push_back(' ');
      if (std::isnan(v)) {
        out += "NaN";
      } else if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
      } else {
        // Six decimals of the exact value, ties to even.
        const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
        out.append(buf, res.ptr);
      }
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace brevanto::lutfile
