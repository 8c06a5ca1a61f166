#include "interface/kit/widgets/numeric_expression.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/utf8.hpp"

namespace brevanto::interface {

namespace {

constexpr unsigned max_depth = 31;
constexpr std::string_view minus_sign = "\xE2\x88\x92";  // U+2212 in UTF-8

// The length in bytes of the White_Space character at the start of `s`, or 0.
std::size_t space_length(std::string_view s) {
  if (s.empty()) return 0;
  const auto [c, n] = utf8::code_point_at(s, 0);
  return utf8::is_white_space(c) ? n : 0;
}

std::string replace_minus_signs(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.substr(i, minus_sign.size()) == minus_sign) {
      out += '-';
      i += minus_sign.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool finite(double v) {
  return std::isfinite(v);
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether a literal that the conversion found out of range is one whose value is below the
// smallest double (it then reads as 0, as the decimal conversion rounds it) rather than
// above the largest (which fails). The literal has no sign and at least one digit.
bool underflows(std::string_view lit) {
  std::int64_t exponent = 0;
  const std::size_t e = lit.find_first_of("eE");
  if (e != std::string_view::npos) {
    std::string_view ex = lit.substr(e + 1);
    bool negative = false;
    if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) {
      negative = ex[0] == '-';
      ex.remove_prefix(1);
    }
    for (char c : ex) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000);
    if (negative) exponent = -exponent;
  }
  // The decimal position of the first non-zero digit, relative to the point.
  const std::string_view mantissa = lit.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  for (std::size_t i = 0; i < mantissa.size(); ++i)
    if (digit(mantissa[i]) && mantissa[i] != '0') {
      const auto place = i < point ? static_cast<std::int64_t>(point - i)
                                   : -static_cast<std::int64_t>(i - point) + 1;
      return exponent + place <= 0;
    }
  return true;  // all zeros
}

}  // namespace

namespace numeric_expression {

void Parser::space() {
  while (const std::size_t n = space_length(rest_)) rest_.remove_prefix(n);
}

bool Parser::eat(std::string_view token) {
  if (!rest_.starts_with(token)) return false;
  rest_.remove_prefix(token.size());
  return true;
}

std::optional<double> Parser::number() {
  std::size_t n = 0;
  while (n < rest_.size()) {
    const char c = rest_[n];
    const bool sign_after_e =
        (c == '+' || c == '-') && n > 0 && (rest_[n - 1] == 'e' || rest_[n - 1] == 'E');
    if (!(digit(c) || c == '.' || c == 'e' || c == 'E' || sign_after_e)) break;
    ++n;
  }
  const std::string_view lit = rest_.substr(0, n);
  rest_.remove_prefix(n);
  // The literal's first character is a digit or "." (a sign only follows an "e"), so the
  // conversion sees no sign and no "inf"/"nan"; it must take the whole literal.
  if (lit.empty() || !(digit(lit[0]) || lit[0] == '.')) return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), v,
                                         std::chars_format::general);
  if (end != lit.data() + lit.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    if (!underflows(lit)) return std::nullopt;
    v = 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  if (!finite(v)) return std::nullopt;
  return v;
}

std::optional<double> Parser::operand(unsigned depth) {
  if (eat("+")) return expression(3, depth + 1);
  if (eat("-")) {
    auto v = expression(3, depth + 1);
    if (!v) return std::nullopt;
    return -*v;
  }
  if (eat("(")) {
    auto v = expression(0, depth + 1);
    if (!v) return std::nullopt;
    space();
    if (!eat(")")) return std::nullopt;
    return v;
  }
  // The constants are recognised by their letters alone: "pix" is pi and an unread "x".
  if (eat("pi")) return 3.141592653589793;
  if (eat("tau")) return 6.283185307179586;
  return number();
}

std::optional<double> Parser::expression(unsigned min_binding, unsigned depth) {
  if (depth > max_depth) return std::nullopt;
  space();
  std::optional<double> left = operand(depth);
  if (!left) return std::nullopt;
  double value = *left;
  for (;;) {
    space();
    double result = 0.0;
    if (rest_.starts_with("**") || rest_.starts_with("^")) {
      // Power binds tighter than everything and always applies.
      rest_.remove_prefix(rest_[0] == '^' ? 1 : 2);
      auto right = expression(3, depth + 1);
      if (!right) return std::nullopt;
      result = std::pow(value, *right);
    } else if (!rest_.empty() && (rest_[0] == '*' || rest_[0] == '/' || rest_[0] == '%')) {
      if (min_binding > 2) break;
      const char op = rest_[0];
      rest_.remove_prefix(1);
      auto right = expression(3, depth + 1);
      if (!right) return std::nullopt;
      if (op != '*' && *right == 0.0) return std::nullopt;
      result = op == '*' ? value * *right : op == '/' ? value / *right : std::fmod(value, *right);
    } else if (!rest_.empty() && (rest_[0] == '+' || rest_[0] == '-')) {
      if (min_binding > 1) break;
      const char op = rest_[0];
      rest_.remove_prefix(1);
      auto right = expression(2, depth + 1);
      if (!right) return std::nullopt;
      result = op == '+' ? value + *right : value - *right;
    } else {
      break;
    }
    if (!finite(result)) return std::nullopt;
    value = result;
  }
  if (!finite(value)) return std::nullopt;
  return value;
}

std::optional<double> parse(std::string_view text) {
  if (text.size() > max_text_bytes) return std::nullopt;
  const std::string plain = replace_minus_signs(text);
  Parser p(plain);
  const auto v = p.expression(0, 0);
  p.space();
  if (!v || !finite(*v) || !p.rest().empty()) return std::nullopt;
  return v;
}

}  // namespace numeric_expression

namespace widgets {

std::string clean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = space_length(text.substr(i))) {
      i += n;
    } else if (text.substr(i, minus_sign.size()) == minus_sign) {
      out += '-';
      i += minus_sign.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::optional<double> parse_num(std::string_view text) {
  if (text.size() > numeric_expression::max_text_bytes) return std::nullopt;
  return numeric_expression::parse(clean(text));
}

}  // namespace widgets

}  // namespace brevanto::interface
