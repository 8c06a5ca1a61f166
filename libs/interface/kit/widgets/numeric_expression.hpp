// Arithmetic in numeric entries: every number field accepts a small expression such as
// 1920/2, (72-8)*2 or 2^10 in place of a plain number.
//
// Grammar (precedence climbing, "." is always the decimal separator, no locale):
//   operand   := "+" operand | "-" operand | "(" expr ")" | "pi" | "tau" | number
//   operators := "**" and "^" (power, right-associative, tighter than a prefix sign
//                written before its left operand), then "*" "/" "%", then "+" "-"
//                (both left-associative); "%" is the floating remainder (sign of the left
//                operand), never "percent".
// A number is the longest run of digits, ".", "e"/"E" and a sign right after "e"/"E",
// converted as a whole ("1e", "1e+", "1.2.3" and "e5" are no numbers).
//
// Every failure gives no value: a text over 1024 bytes, a malformed number, a missing
// ")", an operator without a right operand, text left over ("2pi", "12px", "1,5"),
// division or remainder by zero, a non-finite intermediate or final result, and nesting
// (parentheses, prefix signs, right operands) deeper than 31 levels. The caller keeps its
// previous value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::interface {

namespace numeric_expression {

// The longest text evaluated.
inline constexpr std::size_t max_text_bytes = 1024;

// A read cursor over the rest of the text; each operation advances it.
class Parser {
 public:
  explicit Parser(std::string_view text) : rest_(text) {}
  // One expression whose operators bind at least `min_binding`, at nesting depth `depth`.
  std::optional<double> expression(unsigned min_binding, unsigned depth);
  // Skips leading white space (the Unicode White_Space characters).
  void space();
  std::string_view rest() const { return rest_; }

 private:
  std::optional<double> operand(unsigned depth);
  std::optional<double> number();
  bool eat(std::string_view token);
  std::string_view rest_;
};

// The value of the whole text, or none (see above). U+2212 MINUS SIGN reads as "-".
std::optional<double> parse(std::string_view text);

}  // namespace numeric_expression

namespace widgets {

// The text without any white space, with every U+2212 MINUS SIGN replaced by "-".
std::string clean(std::string_view text);

// What numeric controls read from typed text: none over 1024 bytes, else the expression's
// value of the cleaned text (so "1 000" reads as 1000).
std::optional<double> parse_num(std::string_view text);

}  // namespace widgets

}  // namespace brevanto::interface
