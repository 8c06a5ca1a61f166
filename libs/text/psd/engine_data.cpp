/*
 * Parses EngineData bytes into a tree of `Value` nodes, gives keyed access to that tree and writes
 * it back as text. `Parser` keeps one cursor, `pos_`: `value` looks at the next byte and hands
 * over to the method for that kind of value, which leaves the cursor behind what it consumed, and
 * the two container methods call `value` again one level deeper. `write` and `write_bare` go
 * through `write_value`, which recurses in the same way and appends to a single output string.
 * `fuzz_round_trip` joins the halves by parsing what was just written.
 */
#include "text/psd/engine_data.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "base/utf8.hpp"

namespace brevanto::text::engine_data {

// ---- Values ------------------------------------------------------------------------------

Value Value::dict() { return Value{Dict{}}; }
Value Value::dict(Dict entries) { return Value{std::move(entries)}; }
Value Value::array() { return Value{Array{}}; }
Value Value::array(Array values) { return Value{std::move(values)}; }
Value Value::str(std::string text) { return Value{Str{std::move(text)}}; }
Value Value::name(std::string text) { return Value{Name{std::move(text)}}; }
// The scalar factories emplace the alternative by its type, so that an integer, a real and a
// boolean cannot turn into one another by implicit conversion. Until the emplace, `out` holds an
// empty dictionary, the variant's first alternative.
Value Value::integer(std::int64_t i) {
  Value out;
  out.v.emplace<std::int64_t>(i);
  return out;
}
Value Value::real(double d) {
  Value out;
  out.v.emplace<double>(d);
  return out;
}
Value Value::boolean(bool b) {
  Value out;
  out.v.emplace<bool>(b);
  return out;
}

const std::string* Value::text() const {
  if (const auto* s = std::get_if<Str>(&v)) return &s->text;
  if (const auto* n = std::get_if<Name>(&v)) return &n->text;
  return nullptr;
}

std::optional<double> Value::number() const {
  if (const auto* d = std::get_if<double>(&v)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  return std::nullopt;
}

// A linear scan in entry order, so a later entry with a repeated key is reached just by walking
// the dictionary itself. The pointer leads into the dictionary's vector and may dangle once an
// entry is appended.
const Value* Value::get(std::string_view key) const {
  const Dict* d = as_dict();
  if (d == nullptr) return nullptr;
  for (const Entry& e : *d)
    if (e.key == key) return &e.value;
  return nullptr;
}

Value* Value::get_mut(std::string_view key) {
  Dict* d = as_dict();
  if (d == nullptr) return nullptr;
  for (Entry& e : *d)
    if (e.key == key) return &e.value;
  return nullptr;
}

// `get` gives null for a value that is no dictionary, so the one null check per key covers both a
// missing key and a wrong type. Arrays are not descended into; callers index those themselves.
const Value* Value::path(std::initializer_list<std::string_view> keys) const {
  const Value* at = this;
  for (std::string_view k : keys) {
    at = at->get(k);
    if (at == nullptr) return nullptr;
  }
  return at;
}

// Replacing in place keeps the entry's position, and with it the order in which the writer puts
// the entries out. Further entries with the same key stay untouched.
void Value::set(std::string_view key, Value value) {
  Dict* d = as_dict();
  if (d == nullptr) return;
  for (Entry& e : *d)
    if (e.key == key) {
      e.value = std::move(value);
      return;
    }
  d->push_back(Entry{std::string(key), std::move(value)});
}

// Defined here because comparing the dictionary alternative needs `Entry` to be complete, which it
// is not inside the class.
bool Value::operator==(const Value& o) const { return v == o.v; }

// ---- Parsing -----------------------------------------------------------------------------

namespace {

// Byte classes by table, for the parser's inner loops: 1 white space, 2 a delimiter that
// is no white space; white space other than NUL also delimits.
constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int b : {0x00, 0x09, 0x0A, 0x0D, 0x20}) t[static_cast<std::size_t>(b)] |= 1;
  // NUL is missing from this list: it is skipped between values, yet within a token it is an
  // ordinary byte, so `12` NUL `3` is one token, which then fails as a number.
  for (int b : {0x09, 0x0A, 0x0D, 0x20, int('('), int('/'), int('<'), int('>'), int('['), int(']')}) t[static_cast<std::size_t>(b)] |= 2;
  return t;
}();

bool is_space(std::uint8_t b) { return (kClass[b] & 1) != 0; }
bool is_delimiter(std::uint8_t b) { return (kClass[b] & 2) != 0; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds the ASCII letters of `a` alone; `lower` must already be in lower case for a match to be
// possible.
bool equals_folded(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A decimal floating-point number: optional sign, digits with an optional point and
// fraction (at least one digit in all), an optional exponent; or inf, infinity, nan in
// any case. Values beyond the range become infinities, values below it zeros.
std::optional<double> parse_float(std::string_view t) {
  bool negative = false;
  std::string_view body = t;
  // The sign is taken off here and put back at the end, because std::from_chars refuses a leading
  // plus. A second sign, as in `+-5`, then finds no digit and is rejected.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_folded(body, "inf") || equals_folded(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_folded(body, "nan")) return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  std::size_t i = 0, mantissa_digits = 0;
  // The decimal exponent of the first significant digit, to tell an overflow from an
  // underflow when the value does not fit.
  long long lead = 0;
  bool seen_significant = false;
  long long int_digits = 0;
  while (i < body.size() && is_digit(body[i])) {
    // Leading zeros do not count: `00123` ends with int_digits at 3, so its first significant
    // digit stands at exponent 2.
    if (body[i] != '0' && !seen_significant) seen_significant = true;
    if (seen_significant) ++int_digits;
    ++i, ++mantissa_digits;
  }
  long long frac_zeros = 0;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) {
      if (!seen_significant) {
        // Counts the zeros between the point and the first significant digit: 2 for `0.001`, whose
        // leading digit then stands at exponent -3.
        if (body[i] == '0') ++frac_zeros;
        else seen_significant = true;
      }
      ++i, ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exp_negative = body[i++] == '-';
    const std::size_t start = i;
    while (i < body.size() && is_digit(body[i])) {
      // The value stops growing once it reaches 100000, far beyond a double's range, so a long row
      // of digits cannot overflow; the digits are still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (body[i] - '0');
      ++i;
    }
    if (i == start) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;
  // A mantissa of zeros is zero whatever the exponent says, as in `0e999`, so it must not reach
  // the range handling below.
  if (!seen_significant) return negative ? -0.0 : 0.0;
  // from_chars reports too large and too small with the same error, so the place of the leading
  // digit decides: `1e400` gives 0 + 400 and becomes infinity, `0.001e-400` gives -3 - 400 and
  // becomes zero.
  lead = (int_digits > 0 ? int_digits - 1 : -(frac_zeros + 1)) + exponent;
  double out = 0;
  const auto r = std::from_chars(body.data(), body.data() + body.size(), out, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) out = lead > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  return negative ? -out : out;
}

// A signed 64-bit decimal integer: optional sign, then digits only.
std::optional<std::int64_t> parse_integer(std::string_view t) {
  bool negative = false;
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (!is_digit(c)) return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  // Digits beyond 64 bits end here, and `token` then tries the same text as a real.
  if (r.ec != std::errc()) return std::nullopt;
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The lowest integer has a magnitude one above kMax, so it is allowed just with a minus sign.
    // It is returned as the limit itself, since its magnitude does not fit the signed type and
    // could not be negated there.
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace

bool Parser::delimiter(std::uint8_t b) const { return is_delimiter(b); }

void Parser::skip_space() {
  while (pos_ < bytes_.size() && is_space(bytes_[pos_])) ++pos_;
}

// Reports the cursor as it stands at the call, so a caller that wants another position in the
// message moves `pos_` first.
std::string Parser::fail(std::string_view message) const {
  return std::string(message) + " at byte " + std::to_string(pos_);
}

std::expected<Value, std::string> Parser::value(unsigned depth) {
  // Tested before anything is read. The containers pass `depth + 1`, so a value 64 levels down is
  // accepted and one at 65 is refused.
  if (depth > kMaxDepth) return std::unexpected(fail("nesting too deep"));
  skip_space();
  if (pos_ >= bytes_.size()) return std::unexpected(fail("unexpected end"));
  const std::uint8_t b = bytes_[pos_];
  if (b == '(') return string();
  if (b == '/') {
    auto n = name();
    if (!n) return std::unexpected(std::move(n.error()));
    return Value::name(std::move(*n));
  }
  // A single `<` falls through to `token`, which finds an empty token and reports an unexpected
  // byte.
  if (b == '<' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '<') return dictionary(depth);
  if (b == '[') return array(depth);
  return token();
}

// Nothing in here fails, so a slash followed directly by a delimiter gives an empty name, which is
// accepted as a value and as a key.
std::expected<std::string, std::string> Parser::name() {
  ++pos_;  // the slash
  const std::size_t start = pos_;
  bool ascii = true;
  while (pos_ < bytes_.size() && !delimiter(bytes_[pos_])) ascii &= bytes_[pos_++] < 0x80;
  const std::string_view raw(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start);
  // Names are nearly always ASCII, which needs no decoding.
  return ascii ? std::string(raw) : utf8::decode_lossy(raw);
}

std::expected<Value, std::string> Parser::string() {
  ++pos_;  // the opening parenthesis
  // Without an escape before the closing parenthesis, the bytes are decoded where they lie.
  for (std::size_t i = pos_; i < bytes_.size() && bytes_[i] != '\\'; ++i)
    if (bytes_[i] == ')') {
      const std::span<const std::uint8_t> plain = bytes_.subspan(pos_, i - pos_);
      pos_ = i + 1;
      return Value::str(decode_string(plain));
    }
  // Reached when a backslash precedes the closing parenthesis or when there is none. The scan
  // above did not move `pos_`, so the string is read again from its start. Escapes are removed
  // before decoding: `(` in UTF-16 is stored as 00 5C 28, and decoding first would pair the bytes
  // wrongly.
  std::vector<std::uint8_t> raw;
  while (true) {
    if (pos_ >= bytes_.size()) return std::unexpected(fail("unterminated string"));
    const std::uint8_t b = bytes_[pos_];
    if (b == '\\') {
      ++pos_;
      if (pos_ >= bytes_.size()) {
        ++pos_;  // reported one past the end, behind the final backslash
        return std::unexpected(fail("unterminated string"));
      }
      // The byte is taken as it is; there are no letter escapes, so a backslash and `n` give `n`.
      raw.push_back(bytes_[pos_++]);
      continue;
    }
    ++pos_;
    if (b == ')') break;
    raw.push_back(b);
  }
  return Value::str(decode_string(raw));
}

std::expected<Value, std::string> Parser::dictionary(unsigned depth) {
  pos_ += 2;
  Value::Dict entries;
  entries.reserve(8);  // most dictionaries hold a few entries: fewer regrowths
  while (true) {
    skip_space();
    if (pos_ >= bytes_.size()) return std::unexpected(fail("unterminated dictionary"));
    const std::uint8_t b = bytes_[pos_];
    if (b == '/') {
      auto key = name();
      if (!key) return std::unexpected(std::move(key.error()));
      // A key followed directly by `>>` fails in this call, because no value can start with `>`.
      auto v = value(depth + 1);
      if (!v) return std::unexpected(std::move(v.error()));
      entries.push_back(Entry{std::move(*key), std::move(*v)});
      continue;
    }
    if (b == '>' && pos_ + 1 < bytes_.size() && bytes_[pos_ + 1] == '>') {
      pos_ += 2;
      return Value::dict(std::move(entries));
    }
    return std::unexpected(fail("expected key"));
  }
}

// Elements need no separator beyond what ends a token, so `[/a/b]` holds two names.
std::expected<Value, std::string> Parser::array(unsigned depth) {
  ++pos_;
  Value::Array values;
  while (true) {
    skip_space();
    if (pos_ >= bytes_.size()) return std::unexpected(fail("unterminated array"));
    if (bytes_[pos_] == ']') {
      ++pos_;
      return Value::array(std::move(values));
    }
    auto v = value(depth + 1);
    if (!v) return std::unexpected(std::move(v.error()));
    values.push_back(std::move(*v));
  }
}

std::expected<Value, std::string> Parser::token() {
  const std::size_t start = pos_;
  while (pos_ < bytes_.size() && !delimiter(bytes_[pos_])) ++pos_;
  const std::string_view t(reinterpret_cast<const char*>(bytes_.data()) + start, pos_ - start);
  // The token is empty when the cursor stands on a delimiter that starts no value, such as a stray
  // `]` or `>`.
  if (t.empty() || !utf8::is_well_formed(t)) {
    ++pos_;  // one past the token's end
    return std::unexpected(fail("unexpected byte"));
  }
  if (t == "true") return Value::boolean(true);
  if (t == "false") return Value::boolean(false);
  // A point or an exponent letter settles the type before parsing: `5.` is a real, `5` an integer,
  // and a text with one of them that does not parse is tried as nothing else. `true` and `false`
  // contain an `e`, which is why they are compared first.
  if (t.find_first_of(".eE") != std::string_view::npos) {
    if (auto d = parse_float(t)) return Value::real(*d);
    return std::unexpected(fail("bad number"));
  }
  if (auto i = parse_integer(t)) return Value::integer(*i);
  // Takes integers beyond 64 bits, which become the nearest double, and words such as `inf` and
  // `nan`.
  if (auto d = parse_float(t)) return Value::real(*d);
  return std::unexpected(fail("bad token"));
}

std::string decode_string(std::span<const std::uint8_t> bytes) {
  std::string out;
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    // The division rounds down, so an odd last byte is dropped.
    const std::size_t units = (bytes.size() - 2) / 2;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
      const char32_t u = (char32_t{bytes[2 + 2 * i]} << 8) | bytes[3 + 2 * i];
      // A high surrogate joins the next unit just when that is a low one: D83D DE00 gives 0x10000
      // + (0x3D << 10) + 0x200 = 0x1F600. An unpaired one of either kind becomes U+FFFD, and the
      // unit after it is decoded on its own.
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
        const char32_t low = (char32_t{bytes[4 + 2 * i]} << 8) | bytes[5 + 2 * i];
        if (low >= 0xDC00 && low <= 0xDFFF) {
          utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          ++i;
          continue;
        }
      }
      utf8::append(out, u >= 0xD800 && u <= 0xDFFF ? char32_t{0xFFFD} : u);
    }
    return out;
  }
  out.reserve(bytes.size());
  // ISO 8859-1 byte values equal their code points. Those from 0x80 take two bytes in UTF-8, so
  // `out` may outgrow the reservation.
  for (std::uint8_t b : bytes) utf8::append(out, b);
  return out;
}

// ---- Writing -----------------------------------------------------------------------------

namespace {

// Decides the layout for `separator` and `write_value` alike, so that the line break after a key
// and the form of its value agree. A dictionary counts even when empty, an array just when a
// direct element is a container.
bool nests(const Value& v) {
  if (v.as_dict()) return true;
  if (const auto* a = v.as_array())
    for (const Value& e : *a)
      if (e.as_dict() || e.as_array()) return true;
  return false;
}

void tabs(std::string& out, std::size_t n) { out.append(n, '\t'); }

void put_string(std::string& out, const std::string& text) {
  out += '(';
  out += '\xFE';
  out += '\xFF';
  const auto put_byte = [&](std::uint8_t b) {
    // Escaping goes by byte and not by character, since the parser looks for the closing
    // parenthesis before it decodes: the high byte of U+2900 is 0x29 and needs a backslash too.
    if (b == 0x28 || b == 0x29 || b == 0x5C) out += '\\';
    out += static_cast<char>(b);
  };
  for (std::uint16_t u : utf8::to_utf16(text)) {
    put_byte(static_cast<std::uint8_t>(u >> 8));
    put_byte(static_cast<std::uint8_t>(u & 0xFF));
  }
  out += ')';
}

// The separator between a key and its value at dictionary depth `depth`.
void separator(std::string& out, const Value& v, std::size_t depth) {
  if (nests(v)) {
    out += '\n';
    tabs(out, depth + 1);
  } else {
    out += ' ';
  }
}

}  // namespace

std::string real_text(double x) {
  if (!std::isfinite(x)) return "0.0";
  // Whole numbers below 1e15 fit the small buffer and print exactly: 12 gives `12.0`, and negative
  // zero keeps its sign.
  if (std::trunc(x) == x && std::fabs(x) < 1e15) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 0);
    std::string s(buf, r.ptr);
    return s + ".0";
  }
  // Fixed notation with five decimals, rounded from the exact binary value (ties to even).
  std::string s(400, '\0');
  // The largest double has 309 digits before the point, so 400 characters leave room for the sign,
  // the point and the decimals.
  const auto r = std::to_chars(s.data(), s.data() + s.size(), x, std::chars_format::fixed, 5);
  s.resize(static_cast<std::size_t>(r.ptr - s.data()));
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Tiny values round to nothing: 0.000001 prints as `0.00000`, loses its zeros and ends up here,
  // as does its negative.
  if (s == "0." || s == "-0.") return "0.0";
  // A value within half of the fifth decimal of a whole number keeps one zero after the
  // point: readers take a number with a point only when a digit follows it.
  if (s.back() == '.') s += '0';
  // The zero before the point is dropped: 0.25 is written as `.25` and -0.5 as `-.5`.
  if (s.starts_with("0.")) return s.substr(1);
  if (s.starts_with("-0.")) return "-" + s.substr(2);
  return s;
}

// The opening goes to the current end of `out`, so the caller has already written the indentation
// before it; `depth` sets the tabs of the closing line and of what lies between.
void write_value(const Value& value, std::size_t depth, std::string& out) {
  std::visit(
      [&](const auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Value::Dict>) {
          out += "<<\n";
          for (const Entry& e : x) {
            tabs(out, depth + 1);
            out += '/';
            out += e.key;
            separator(out, e.value, depth);
            write_value(e.value, depth + 1, out);
            out += '\n';
          }
          tabs(out, depth);
          out += ">>";
        } else if constexpr (std::is_same_v<T, Value::Array>) {
          if (nests(value)) {
            out += "[\n";
            for (const Value& e : x) {
              tabs(out, depth);
              write_value(e, depth, out);
              out += '\n';
            }
            tabs(out, depth);
            out += ']';
          } else {
            out += '[';
            for (const Value& e : x) {
              out += ' ';
              write_value(e, depth, out);
            }
            out += " ]";
          }
        } else if constexpr (std::is_same_v<T, Value::Str>) {
          put_string(out, x.text);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          out += real_text(x);
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else {
          out += '/';
          out += x.text;
        }
      },
      value.v);
}

std::string write(const Value& value) {
  std::string out = "\n\n";
  write_value(value, 0, out);
  out += '\n';
  return out;
}

// The keys stand without tabs, while the values are written at depth 1, so nested containers are
// indented as they would be with the brackets present.
std::string write_bare(const Value::Dict& entries) {
  std::string out = "\n\n";
  for (const Entry& e : entries) {
    out += '/';
    out += e.key;
    separator(out, e.value, 0);
    write_value(e.value, 1, out);
    out += '\n';
  }
  return out;
}

// The second tree is not compared with the first, since writing rounds reals to five decimals and
// the two may differ.
std::expected<Value, std::string> fuzz_round_trip(std::span<const std::uint8_t> bytes) {
  Parser p(bytes);
  auto v = p.value(0);
  if (!v) return v;
  const std::string written = write(*v);
  Parser again(written);
  auto back = again.value(0);
  if (!back) return std::unexpected("written tree does not parse: " + back.error());
  return v;
}

}  // namespace brevanto::text::engine_data
