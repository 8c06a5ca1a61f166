// EngineData: the PostScript-like text notation in which PSD files keep everything about a
// text layer's text, its runs and the document's text resources (the `EngineData` item of
// a type-tool block, and the document-wide Txt2 block). A value tree (`Value`), a parser
// over borrowed bytes and a writer whose output is fixed byte for byte.
//
// Parsing. Whitespace is exactly NUL, TAB, LF, CR and space; names and tokens end before
// TAB, LF, CR, space, `(`, `/`, `<`, `>`, `[`, `]` or the end (NUL and `)` are token
// bytes). `(`…`)` is a string (a backslash takes the next byte literally; parentheses do
// not nest; the bytes decode as UTF-16BE after FE FF, else as ISO 8859-1); `/x` a name;
// `<<`…`>>` a dictionary of `/Key value` entries (keys may repeat, order is kept); `[`…`]`
// an array; "true"/"false" booleans; a token with `.`, `e` or `E` a real; any other token
// a signed 64-bit integer, else a real, else an error. The nesting limit is 64 levels
// below the top value (recursion is bounded by it). A failure is one text: the message
// (one of "nesting too deep", "unexpected end", "unterminated string", "unexpected byte",
// "unterminated array", "bad number", "bad token", "expected key", "unterminated
// dictionary"), " at byte " and the position where it was found.
//
// Writing. `write` gives LF LF, the value at depth 0, LF. A dictionary is `<<` LF, each
// entry on its own line at depth + 1 TABs as `/Key` and its value, then `>>` at depth
// TABs; an entry's value follows after one space, or on the next line at depth + 1 TABs
// when it is a dictionary or an array holding a dictionary or an array. Such an array puts
// each element on its own line at the array's depth; any other array is `[ a b ]` on one
// line. Strings are FE FF and UTF-16BE with `(`, `)` and `\` bytes escaped; reals always
// carry a point (five decimals at most, ties to even; non-finite ones as "0.0").
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto::text::engine_data {

struct Entry;

// A node of an EngineData tree. The alternatives, in this order: dictionary, array,
// string, integer, real, boolean, name. A copy is deep. Equality is structural: variants
// must match (a string never equals a name), dictionaries and arrays position by
// position, reals by IEEE comparison (NaN unequal to itself, 0.0 equal to -0.0).
struct Value {
  struct Str {
    std::string text;  // UTF-8
    bool operator==(const Str&) const = default;
  };
  struct Name {
    std::string text;  // UTF-8, without the slash
    bool operator==(const Name&) const = default;
  };
  using Dict = std::vector<Entry>;
  using Array = std::vector<Value>;
  std::variant<Dict, Array, Str, std::int64_t, double, bool, Name> v;

  // Empty ones have their own overloads: a default argument would need the element types
  // complete here, which they are not yet (clang refuses it).
  static Value dict();
  static Value dict(Dict entries);
  static Value array();
  static Value array(Array values);
  static Value str(std::string text);
  static Value name(std::string text);
  static Value integer(std::int64_t i);
  static Value real(double d);
  static Value boolean(bool b);

  const Dict* as_dict() const { return std::get_if<Dict>(&v); }
  Dict* as_dict() { return std::get_if<Dict>(&v); }
  const Array* as_array() const { return std::get_if<Array>(&v); }
  Array* as_array() { return std::get_if<Array>(&v); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&v); }
  const double* as_real() const { return std::get_if<double>(&v); }
  const bool* as_bool() const { return std::get_if<bool>(&v); }
  // The text of a string or of a name; null for the other variants.
  const std::string* text() const;
  // A real's value, or an integer's as a double; none for the other variants.
  std::optional<double> number() const;

  // The value of the first entry with this key of a dictionary; null when this is no
  // dictionary or has no such entry.
  const Value* get(std::string_view key) const;
  Value* get_mut(std::string_view key);
  // From this value through nested dictionaries, first entry of each key; an empty list
  // gives the value itself; a missing key or a value that is no dictionary gives null.
  const Value* path(std::initializer_list<std::string_view> keys) const;
  // On a dictionary, replaces the value of the first entry with the key, or appends an
  // entry; on any other variant nothing happens.
  void set(std::string_view key, Value value);

  bool operator==(const Value& o) const;
};

struct Entry {
  std::string key;
  Value value;
  bool operator==(const Entry&) const = default;
};

// The deepest nesting below the top value that a parse accepts.
inline constexpr unsigned kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit Parser(std::string_view bytes)
      : bytes_(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

  // One value from the current position at nesting `depth` (callers pass 0); the
  // position ends just behind it and what follows is not examined.
  std::expected<Value, std::string> value(unsigned depth);
  // A name token, the current byte being its slash.
  std::expected<std::string, std::string> name();
  std::size_t pos() const { return pos_; }

 private:
  bool delimiter(std::uint8_t b) const;
  void skip_space();
  std::string fail(std::string_view message) const;
  std::expected<Value, std::string> string();
  std::expected<Value, std::string> dictionary(unsigned depth);
  std::expected<Value, std::string> array(unsigned depth);
  std::expected<Value, std::string> token();

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The raw bytes between a string's parentheses as UTF-8 text.
std::string decode_string(std::span<const std::uint8_t> bytes);

// A whole EngineData document holding `value`.
std::string write(const Value& value);
// Dictionary entries without the enclosing `<<` and `>>` (the shape of Txt2 data).
std::string write_bare(const Value::Dict& entries);
// One value at a tab depth, appended.
void write_value(const Value& value, std::size_t depth, std::string& out);

// The text of a real as the writer puts it.
std::string real_text(double x);

// The fuzz entry point: a parse of the bytes and, when it succeeds, a write and a parse of
// what was written, which must succeed. The parse's result or error.
std::expected<Value, std::string> fuzz_round_trip(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::text::engine_data
