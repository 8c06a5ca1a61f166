// JSON values, parser and writers.
//
// Objects keep their members sorted by the bytes of the key. Numbers keep their kind
// (non-negative integer, negative integer, float); integers are normalised by value, so
// an integer built from int64_t 5 is the same non-negative integer as one built from
// uint64_t 5. Numbers compare equal only within one kind. Floats held in a value are
// always finite: a non-finite double becomes null.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevanto::json {

class Number {
 public:
  enum class Kind : std::uint8_t { PosInt, NegInt, Float };

  constexpr Number() : kind_(Kind::PosInt), u_(0) {}
  static constexpr Number from_u64(std::uint64_t v) { return Number(Kind::PosInt, v); }
  static constexpr Number from_i64(std::int64_t v) {
    return v >= 0 ? Number(Kind::PosInt, static_cast<std::uint64_t>(v))
                  : Number(Kind::NegInt, static_cast<std::uint64_t>(v));
  }
  // Precondition: v is finite (Value::number maps non-finite doubles to null instead).
  static Number from_f64(double v);

  constexpr Kind kind() const { return kind_; }
  constexpr bool is_integer() const { return kind_ != Kind::Float; }
  constexpr bool is_float() const { return kind_ == Kind::Float; }
  // The value when it is an integer that fits, else nullopt.
  std::optional<std::uint64_t> as_u64() const;
  std::optional<std::int64_t> as_i64() const;
  // Any kind, converted to the nearest double.
  double as_f64() const;

  // Same kind and same value; floats compare as doubles (0.0 == -0.0).
  bool operator==(const Number& o) const;

 private:
  constexpr Number(Kind k, std::uint64_t bits) : kind_(k), u_(bits) {}
  Kind kind_;
  std::uint64_t u_;  // PosInt: the value; NegInt: two's complement of the value; Float: bits
};

// A number as a signed 64-bit integer: integers as they are (an unsigned one above the
// signed range gives the largest), any other number rounded halves away from zero and
// saturated, NaN as 0.
std::int64_t saturated_i64(const Number& n);

class Value;
struct ValueOps;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Number, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(Number n) : v_(n) {}
  Value(int v) : v_(Number::from_i64(v)) {}
  Value(long v) : v_(Number::from_i64(v)) {}
  Value(long long v) : v_(Number::from_i64(v)) {}
  Value(unsigned v) : v_(Number::from_u64(v)) {}
  Value(unsigned long v) : v_(Number::from_u64(v)) {}
  Value(unsigned long long v) : v_(Number::from_u64(v)) {}
  // A non-finite double becomes null.
  Value(double v);
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  // Copying, destroying and comparing walk nested arrays and objects with an explicit
  // stack, so a value nested as deep as the parser allows never overflows the call stack.
  Value(const Value& o);
  // Out of line as the other four are: inlined into a source that pushes a value made from
  // a braced list into a vector, the variant's move makes GCC 12 at -O2 report a read past
  // the list's array (-Warray-bounds) when that source compiles outside a unity batch.
  Value(Value&& o) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&& o) noexcept;
  ~Value();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access: a pointer to the payload when the value is of that kind, else nullptr.
  const bool* if_bool() const { return std::get_if<bool>(&v_); }
  const Number* if_number() const { return std::get_if<Number>(&v_); }
  const std::string* if_string() const { return std::get_if<std::string>(&v_); }
  const Array* if_array() const { return std::get_if<Array>(&v_); }
  const Object* if_object() const { return std::get_if<Object>(&v_); }
  Array* if_array() { return std::get_if<Array>(&v_); }
  Object* if_object() { return std::get_if<Object>(&v_); }

  // The member `key` of an object, or nullptr when absent or when this is not an object.
  const Value* find(std::string_view key) const;

  bool operator==(const Value& o) const;

 private:
  friend struct ValueOps;
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
};

// An error of the parser or of the record reader. `line` is 0 when the error has no
// position in a text (record errors raised while reading a parsed value).
struct Error {
  std::string msg;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // The value a record error concerns, while the value it was read from lives, so that a
  // reader of text can find where the error sits in its text (record::locate_in_text);
  // nullptr when unknown. Not part of equality.
  const Value* at = nullptr;

  // The message, followed by " at line L column C" when the error has a position.
  std::string message() const;
  bool operator==(const Error& o) const {
    return msg == o.msg && line == o.line && column == o.column;
  }
};

enum class DuplicateKeys : std::uint8_t {
  LastWins,  // a repeated key keeps its later value
  Refuse,    // a repeated key is an error "duplicate field `key`"
};

struct ParseOptions {
  // The most arrays and objects that may be open at once; one more is refused with
  // "recursion limit exceeded". The parser never recurses, so any limit is stack-safe.
  std::uint32_t max_depth = 128;
  DuplicateKeys duplicate_keys = DuplicateKeys::LastWins;
};

// Parses one JSON text (RFC 8259, strict): surrounding whitespace is allowed, anything
// else after the value is "trailing characters". Strings must be valid UTF-8 and escapes
// must not form lone surrogates. Integers that fit 64 bits stay integers ("-0" is the
// float -0.0); larger integers and numbers with a fraction or exponent are floats; a
// float beyond the double range is "number out of range". Errors carry line and column
// (1-based; the column counts bytes).
std::expected<Value, Error> parse(std::string_view text, const ParseOptions& options = {});

// One step of the path from a value to a value inside it: a member's key, or an
// element's index.
struct PathStep {
  std::string_view key;  // a member of an object (into the value's own key)
  std::size_t index = 0;
  bool element = false;  // an array element: `index`
};

// The path from `root` to the value at address `target` inside it (empty for the root
// itself), or nullopt when `target` is not part of `root`. Walks with its own stack.
std::optional<std::vector<PathStep>> path_to(const Value& root, const Value* target);

// Where the value at `path` starts in `text`, as an error position (line and column,
// 1-based, the column counting bytes) with an empty message; nullopt when the parse
// (with `options`) fails or ends before it meets that value.
std::optional<Error> locate(std::string_view text, const std::vector<PathStep>& path,
                            const ParseOptions& options = {});

// The order in which a text gives the keys of each object of the value parsed from it
// (the value's objects keep their keys sorted), for a reader of text that reports the
// first problem the text meets. Made for a text parsed with repeated keys refused.
class KeyOrder {
 public:
  // The order of `root`'s objects as `text` gives them; nullopt when `text` does not
  // parse with `options` or is not the text `root` was parsed from.
  static std::optional<KeyOrder> of(std::string_view text, const Value& root,
                                    const ParseOptions& options);
  // The place of `key` among the keys of `o` in the text; the largest size_t when `o` or
  // `key` is not known.
  std::size_t rank(const Object& o, std::string_view key) const;

 private:
  std::map<const Object*, std::vector<std::string>> keys_;
};

// Compact text: no whitespace at all.
std::string write_compact(const Value& v);
// Indented text: two spaces per level, "key": value, empty containers as [] and {}.
std::string write_pretty(const Value& v);

// How the writers print floats. Both use the shortest digits that read back as the same
// double; Shortest prints them as append_f64 does, Python as Python's repr does (and so
// json.dumps): fixed notation with ".0" on whole values while 1e-4 <= |x| < 1e16, otherwise
// an exponent with a sign and at least two digits ("1e-05", "1.5e+300").
enum class FloatNotation : std::uint8_t { Shortest, Python };
std::string write_pretty(const Value& v, FloatNotation notation);

// Low-level text helpers shared by the writers and the record sinks.
// Shortest text that reads back as the same double; whole values keep ".0";
// a non-finite value is written as null.
void append_f64(std::string& out, double v);
// Shortest text that reads back (as a 32-bit float) as the same float; same rules.
void append_f32(std::string& out, float v);
// The double as Python's repr prints it (FloatNotation::Python); a non-finite value is
// written as null.
void append_f64_python(std::string& out, double v);
// A quoted JSON string: quote, backslash and control characters escaped (\b \f \n \r \t,
// others as \u00XX); well-formed UTF-8 copied as is, and each ill-formed UTF-8 sequence
// (its maximal subpart, or the one byte) written as U+FFFD, so that the parser accepts
// every string this writes.
void append_string(std::string& out, std::string_view s);
// A name quoted in a message (a key, a variant name) between backquotes: `name`. Control
// characters (U+0000..U+001F, U+007F and U+0080..U+009F) are escaped as append_string
// escapes them (\n, \t, \u0000, \u007f, ...), so that a message from any input stays one
// line of printable text; everything else, non-ASCII UTF-8 and backslashes included, is
// copied as is, so a printable name reads exactly as given.
void append_quoted_name(std::string& out, std::string_view name);

}  // namespace brevanto::json
