// JSON values, the parser and the text writers.
//
// Nothing here recurses over the nesting of a value: the parser, the writers, and the
// copy, destruction and comparison of values all keep their own explicit stacks, so the
// depth of a document is bounded only by ParseOptions::max_depth and by memory.
#include "base/json.hpp"
#include "base/numeric.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "base/assert.hpp"
#include "base/utf8.hpp"

namespace brevanto::json {

// ---- Number ------------------------------------------------------------------------

Number Number::from_f64(double v) {
  BREVANTO_ASSERT(std::isfinite(v), "a JSON number must be finite");
  return Number(Kind::Float, std::bit_cast<std::uint64_t>(v));
}

std::optional<std::uint64_t> Number::as_u64() const {
  if (kind_ == Kind::PosInt) return u_;
  return std::nullopt;
}

std::optional<std::int64_t> Number::as_i64() const {
  switch (kind_) {
    case Kind::PosInt:
      if (u_ <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(u_);
      return std::nullopt;
    case Kind::NegInt:
      return static_cast<std::int64_t>(u_);
    case Kind::Float:
      break;
  }
  return std::nullopt;
}

double Number::as_f64() const {
  switch (kind_) {
    case Kind::PosInt:
      return static_cast<double>(u_);
    case Kind::NegInt:
      return static_cast<double>(static_cast<std::int64_t>(u_));
    case Kind::Float:
      break;
  }
  return std::bit_cast<double>(u_);
}

bool Number::operator==(const Number& o) const {
  if (kind_ != o.kind_) return false;
  if (kind_ == Kind::Float) return std::bit_cast<double>(u_) == std::bit_cast<double>(o.u_);
  return u_ == o.u_;
}

// ---- Value: construction, copy, destruction, comparison ------------------------------

Value::Value(double v) {
  if (std::isfinite(v)) v_ = Number::from_f64(v);
}

namespace {

bool is_container(const Value& v) { return v.is_array() || v.is_object(); }

// A container that holds something; empty ones are leaves for the walks below.
bool is_nonempty_container(const Value& v) {
  if (const Array* a = v.if_array()) return !a->empty();
  if (const Object* o = v.if_object()) return !o->empty();
  return false;
}

}  // namespace

struct ValueOps {
  // Gives `dst` (null) the shape of `src`: scalars copied, each nested container left as
  // an empty placeholder and queued in `todo` to be filled later.
  static void clone_level(Value& dst, const Value& src,
                          std::vector<std::pair<const Value*, Value*>>& todo) {
    if (const Array* sa = src.if_array()) {
      Array da;
      da.reserve(sa->size());
      for (const Value& e : *sa) {
        if (is_container(e))
          da.emplace_back();
        else
          da.emplace_back(e);  // scalar: no nesting to copy
      }
      dst.v_ = std::move(da);
      Array& placed = *dst.if_array();
      for (std::size_t i = 0; i < sa->size(); ++i)
        if (is_container((*sa)[i])) todo.emplace_back(&(*sa)[i], &placed[i]);
    } else if (const Object* so = src.if_object()) {
      dst.v_ = Object{};
      Object& placed = *dst.if_object();
      for (const auto& [k, e] : *so) {
        auto it = placed.emplace_hint(placed.end(), k, is_container(e) ? Value() : Value(e));
        if (is_container(e)) todo.emplace_back(&e, &it->second);
      }
    } else {
      dst.v_ = src.v_;
    }
  }

  static void clone(Value& dst, const Value& src) {
    std::vector<std::pair<const Value*, Value*>> todo;
    clone_level(dst, src, todo);
    while (!todo.empty()) {
      auto [s, d] = todo.back();
      todo.pop_back();
      clone_level(*d, *s, todo);
    }
  }

  // Moves every non-empty nested container of `v` into `pending`.
  static void detach_children(Value& v, std::vector<Value>& pending) {
    if (Array* a = v.if_array()) {
      for (Value& e : *a)
        if (is_nonempty_container(e)) pending.push_back(std::move(e));
    } else if (Object* o = v.if_object()) {
      for (auto& [k, e] : *o)
        if (is_nonempty_container(e)) pending.push_back(std::move(e));
    }
  }

  static bool has_nested(const Value& v) {
    if (const Array* a = v.if_array())
      return std::any_of(a->begin(), a->end(), is_nonempty_container);
    if (const Object* o = v.if_object())
      return std::any_of(o->begin(), o->end(),
                         [](const auto& kv) { return is_nonempty_container(kv.second); });
    return false;
  }

  static bool scalar_equal(const Value& a, const Value& b) { return a.v_ == b.v_; }
};

Value::Value(const Value& o) {
  if (!is_container(o))
    v_ = o.v_;
  else
    ValueOps::clone(*this, o);
}

Value::Value(Value&& o) noexcept = default;

Value& Value::operator=(const Value& o) {
  if (this != &o) {
    Value copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    // The old contents go into a Value of their own so that they are destroyed by the
    // non-recursive destructor; `o` may live inside them, so they stay alive until `o`
    // has been moved from.
    Value old(std::move(*this));
    v_ = std::move(o.v_);
  }
  return *this;
}

Value::~Value() {
  if (!ValueOps::has_nested(*this)) return;
  // Take the nested containers apart level by level; each one is destroyed only after its
  // own nested containers have been moved out, so no destructor call nests deeper than one.
  std::vector<Value> pending;
  ValueOps::detach_children(*this, pending);
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    ValueOps::detach_children(v, pending);
  }
}

bool Value::operator==(const Value& o) const {
  std::vector<std::pair<const Value*, const Value*>> todo;
  const Value* a = this;
  const Value* b = &o;
  for (;;) {
    if (a->kind() != b->kind()) return false;
    if (const Array* xa = a->if_array()) {
      const Array& ya = *b->if_array();
      if (xa->size() != ya.size()) return false;
      for (std::size_t i = 0; i < xa->size(); ++i) {
        const Value& x = (*xa)[i];
        const Value& y = ya[i];
        if (is_container(x))
          todo.emplace_back(&x, &y);
        else if (!ValueOps::scalar_equal(x, y))
          return false;
      }
    } else if (const Object* xo = a->if_object()) {
      const Object& yo = *b->if_object();
      if (xo->size() != yo.size()) return false;
      for (auto xi = xo->begin(), yi = yo.begin(); xi != xo->end(); ++xi, ++yi) {
        if (xi->first != yi->first) return false;
        if (is_container(xi->second))
          todo.emplace_back(&xi->second, &yi->second);
        else if (!ValueOps::scalar_equal(xi->second, yi->second))
          return false;
      }
    } else if (!ValueOps::scalar_equal(*a, *b)) {
      return false;
    }
    if (todo.empty()) return true;
    std::tie(a, b) = todo.back();
    todo.pop_back();
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = if_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

// ---- Error ---------------------------------------------------------------------------

std::string Error::message() const {
  if (line == 0) return msg;
  std::string s = msg;
  s += " at line ";
  s += std::to_string(line);
  s += " column ";
  s += std::to_string(column);
  return s;
}

// ---- Parser --------------------------------------------------------------------------

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kEofList = "EOF while parsing a list";
constexpr const char* kEofObject = "EOF while parsing an object";

// Bytes that stand for themselves inside a string: printable ASCII except quote and
// backslash.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), opt_(options) {}

  std::expected<Value, Error> run();
  // Parses until the value at `path` starts, and gives its position.
  std::optional<Error> find(const std::vector<PathStep>& path);
  // Parses, adding the keys of every object that has any to `lists`, one list per object
  // in the order the objects open.
  bool list_keys(std::vector<std::vector<std::string>>& lists) {
    key_lists_ = &lists;
    return run().has_value();
  }

 private:
  // One open array or object. The key is the one whose value is being parsed.
  struct Frame {
    explicit Frame(bool obj) : container(obj ? Value(Object{}) : Value(Array{})), object(obj) {}
    Value container;
    std::string key;
    bool object;
    std::size_t list = 0;  // list_keys: this object's list
  };

  bool fail(const char* at, std::string msg) {
    err_at_ = at;
    err_msg_ = std::move(msg);
    return false;
  }
  Error error() const;
  std::unexpected<Error> refuse(const char* at, std::string msg) {
    fail(at, std::move(msg));
    return std::unexpected(error());
  }

  void skip_ws() {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }
  bool read_key(Frame& f);
  void insert(Frame& f, Value&& v);
  bool parse_string(std::string& out);
  bool parse_escape(std::string& out);
  bool read_hex4(std::uint32_t& v);
  bool parse_literal(std::string_view word);
  bool parse_number(Value& out);

  const char* begin_;
  const char* p_;
  const char* end_;
  ParseOptions opt_;
  const char* err_at_ = nullptr;
  std::string err_msg_;
  const std::vector<PathStep>* target_ = nullptr;  // find: the path looked for
  const char* found_ = nullptr;                    // find: where its value starts
  std::vector<std::vector<std::string>>* key_lists_ = nullptr;  // list_keys: the lists
};

Error Parser::error() const {
  // Line and column are worked out only here, so reading costs nothing for them.
  std::uint64_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q != err_at_; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  const std::uint64_t column = static_cast<std::uint64_t>(err_at_ - line_start) + 1;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  return Error{err_msg_, static_cast<std::uint32_t>(std::min(line, kMax)),
               static_cast<std::uint32_t>(std::min(column, kMax))};
}

std::expected<Value, Error> Parser::run() {
  std::vector<Frame> stack;
  Value value;
  for (;;) {
    // A value starts at p_ (after whitespace).
    skip_ws();
    if (p_ == end_) return refuse(p_, kEofValue);
    if (target_ && target_->size() == stack.size()) {
      bool here = true;
      for (std::size_t i = 0; here && i < stack.size(); ++i) {
        const Frame& f = stack[i];
        const PathStep& step = (*target_)[i];
        here = f.object ? !step.element && step.key == f.key
                        : step.element && step.index == f.container.if_array()->size();
      }
      if (here) {
        found_ = p_;
        return Value();
      }
    }
    bool complete = true;
    switch (*p_) {
      case '[':
      case '{': {
        if (stack.size() >= opt_.max_depth)
          return refuse(p_, "recursion limit exceeded");
        const bool obj = *p_ == '{';
        ++p_;
        skip_ws();
        if (p_ == end_) return refuse(p_, obj ? kEofObject : kEofList);
        if (*p_ == (obj ? '}' : ']')) {
          ++p_;
          value = obj ? Value(Object{}) : Value(Array{});
          break;
        }
        stack.emplace_back(obj);
        if (obj && key_lists_) {
          stack.back().list = key_lists_->size();
          key_lists_->emplace_back();
        }
        if (obj && !read_key(stack.back())) return std::unexpected(error());
        complete = false;
        break;
      }
      case '"': {
        std::string s;
        if (!parse_string(s)) return std::unexpected(error());
        value = Value(std::move(s));
        break;
      }
      case 't':
        if (!parse_literal("true")) return std::unexpected(error());
        value = Value(true);
        break;
      case 'f':
        if (!parse_literal("false")) return std::unexpected(error());
        value = Value(false);
        break;
      case 'n':
        if (!parse_literal("null")) return std::unexpected(error());
        value = Value(nullptr);
        break;
      default:
        if (*p_ != '-' && !is_digit(*p_)) return refuse(p_, "expected value");
        if (!parse_number(value)) return std::unexpected(error());
        break;
    }
    if (!complete) continue;

    // A value is complete: hand it to the open container, closing containers that end.
    for (;;) {
      if (stack.empty()) {
        skip_ws();
        if (p_ != end_) return refuse(p_, "trailing characters");
        return value;
      }
      Frame& f = stack.back();
      if (f.object)
        insert(f, std::move(value));
      else
        f.container.if_array()->push_back(std::move(value));
      skip_ws();
      const char close = f.object ? '}' : ']';
      if (p_ == end_) return refuse(p_, f.object ? kEofObject : kEofList);
      if (*p_ == ',') {
        ++p_;
        skip_ws();
        if (p_ != end_ && *p_ == close) return refuse(p_, "trailing comma");
        if (f.object && !read_key(f)) return std::unexpected(error());
        break;  // the next element
      }
      if (*p_ == close) {
        ++p_;
        value = std::move(f.container);
        stack.pop_back();
        continue;
      }
      return refuse(p_, f.object ? "expected `,` or `}`" : "expected `,` or `]`");
    }
  }
}

std::optional<Error> Parser::find(const std::vector<PathStep>& path) {
  target_ = &path;
  (void)run();
  if (!found_) return std::nullopt;
  err_at_ = found_;
  err_msg_.clear();
  return error();
}

// Reads `"key"` and the colon after it; p_ is at the key (after whitespace).
bool Parser::read_key(Frame& f) {
  if (p_ == end_) return fail(p_, kEofObject);
  if (*p_ != '"') return fail(p_, "key must be a string");
  const char* key_at = p_;
  if (!parse_string(f.key)) return false;
  if (opt_.duplicate_keys == DuplicateKeys::Refuse) {
    const Object& o = *f.container.if_object();
    if (!o.empty() && !(o.rbegin()->first < f.key) && o.contains(f.key)) {
      std::string msg = "duplicate field ";
      append_quoted_name(msg, f.key);
      return fail(key_at, std::move(msg));
    }
  }
  if (key_lists_) (*key_lists_)[f.list].push_back(f.key);
  skip_ws();
  if (p_ == end_) return fail(p_, kEofObject);
  if (*p_ != ':') return fail(p_, "expected `:`");
  ++p_;
  return true;
}

void Parser::insert(Frame& f, Value&& v) {
  Object& o = *f.container.if_object();
  // Keys often arrive in order (our own writers sort them): append at the end directly.
  if (o.empty() || o.rbegin()->first < f.key)
    o.emplace_hint(o.end(), std::move(f.key), std::move(v));
  else
    o.insert_or_assign(std::move(f.key), std::move(v));  // a repeated key: the later wins
}

// p_ is at the opening quote.
bool Parser::parse_string(std::string& out) {
  out.clear();
  ++p_;
  for (;;) {
    const char* run = p_;
    while (p_ != end_) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (kPlain[c]) {
        ++p_;
      } else if (c >= 0x80) {
        const int n = utf8::sequence_length(p_, end_);
        if (n <= 0) break;
        p_ += n;
      } else {
        break;
      }
    }
    out.append(run, static_cast<std::size_t>(p_ - run));
    if (p_ == end_) return fail(p_, kEofString);
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c == '\\') {
      if (!parse_escape(out)) return false;
      continue;
    }
    if (c < 0x20) return fail(p_, "control character (\\u0000-\\u001F) found while parsing a string");
    // A byte >= 0x80 that does not start a well-formed sequence.
    if (utf8::sequence_length(p_, end_) < 0) return fail(end_, kEofString);
    return fail(p_, "invalid UTF-8 in string");
  }
}

bool Parser::read_hex4(std::uint32_t& v) {
  v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p_ == end_) return fail(p_, kEofString);
    const int h = hex_value(*p_);
    if (h < 0) return fail(p_, "unexpected end of hex escape");
    v = v * 16 + static_cast<std::uint32_t>(h);
    ++p_;
  }
  return true;
}

// p_ is at the backslash.
bool Parser::parse_escape(std::string& out) {
  const char* esc = p_;
  ++p_;
  if (p_ == end_) return fail(p_, kEofString);
  const char c = *p_++;
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail(p_ - 1, "invalid escape");
  }
  std::uint32_t cp;
  if (!read_hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(esc, "invalid unicode code point");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // A leading surrogate must be followed at once by an escaped trailing one.
    if (p_ == end_ || (*p_ == '\\' && p_ + 1 == end_)) return fail(end_, kEofString);
    if (p_[0] != '\\' || p_[1] != 'u') return fail(esc, "lone leading surrogate in hex escape");
    p_ += 2;
    std::uint32_t lo;
    if (!read_hex4(lo)) return false;
    if (lo < 0xDC00 || lo > 0xDFFF) return fail(esc, "lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
  }
  utf8::append(out, static_cast<char32_t>(cp));
  return true;
}

bool Parser::parse_literal(std::string_view word) {
  const auto avail = static_cast<std::size_t>(end_ - p_);
  if (avail >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
    p_ += word.size();
    return true;
  }
  if (avail < word.size() && std::memcmp(p_, word.data(), avail) == 0) return fail(end_, kEofValue);
  return fail(p_, "expected value");
}

// p_ is at '-' or a digit. Grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool Parser::parse_number(Value& out) {
  const char* start = p_;
  const bool neg = *p_ == '-';
  if (neg) ++p_;
  if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number");
  const char* int_start = p_;
  std::uint64_t mag = 0;
  bool int_overflow = false;
  if (*p_ == '0') {
    ++p_;
    if (p_ != end_ && is_digit(*p_)) return fail(p_, "invalid number");
  } else {
    while (p_ != end_ && is_digit(*p_)) {
      const auto d = static_cast<std::uint64_t>(*p_ - '0');
      if (__builtin_mul_overflow(mag, 10u, &mag) || __builtin_add_overflow(mag, d, &mag))
        int_overflow = true;
      ++p_;
    }
  }
  const char* int_end = p_;
  const char* frac_start = nullptr;
  const char* frac_end = nullptr;
  bool is_float = false;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number");
    frac_start = p_;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    frac_end = p_;
    is_float = true;
  }
  std::int64_t exp = 0;
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool exp_neg = false;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) exp_neg = *p_++ == '-';
    if (p_ == end_ || !is_digit(*p_)) return fail(p_, "invalid number");
    while (p_ != end_ && is_digit(*p_)) {
      if (exp < 1'000'000'000) exp = exp * 10 + (*p_ - '0');  // saturates; enough to classify
      ++p_;
    }
    if (exp_neg) exp = -exp;
    is_float = true;
  }

  if (!is_float && !int_overflow) {
    if (!neg) {
      out = Value(Number::from_u64(mag));
      return true;
    }
    if (mag == 0) {
      out = Value(-0.0);
      return true;
    }
    if (mag <= (std::uint64_t{1} << 63)) {
      out = Value(Number::from_i64(static_cast<std::int64_t>(0 - mag)));
      return true;
    }
  }

  double d = 0;
  const auto r = std::from_chars(start, p_, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow and underflow both land here; the decimal exponent of the leading digit
    // tells them apart (only values near 1e308 or 1e-324 are out of range).
    std::int64_t lead;
    if (*int_start != '0') {
      lead = (int_end - int_start) - 1;
    } else {
      const char* q = frac_start;
      while (q != frac_end && *q == '0') ++q;
      lead = -((q - frac_start) + 1);
    }
    if (lead + exp > 0) return fail(start, "number out of range");
    d = neg ? -0.0 : 0.0;  // underflow: zero of that sign
  } else if (r.ec != std::errc() || r.ptr != p_) {
    return fail(start, "invalid number");
  }
  out = Value(Number::from_f64(d));
  return true;
}

}  // namespace

std::optional<Error> locate(std::string_view text, const std::vector<PathStep>& path,
                            const ParseOptions& options) {
  return Parser(text, options).find(path);
}

std::optional<KeyOrder> KeyOrder::of(std::string_view text, const Value& root,
                                     const ParseOptions& options) {
  std::vector<std::vector<std::string>> lists;
  if (!Parser(text, options).list_keys(lists)) return std::nullopt;
  // The lists come in the order the objects open, which is the order of a depth-first
  // walk that takes each object's members in the text's order.
  KeyOrder order;
  std::size_t next = 0;
  std::vector<const Value*> stack{&root};
  while (!stack.empty()) {
    const Value* v = stack.back();
    stack.pop_back();
    if (const Object* o = v->if_object(); o && !o->empty()) {
      if (next == lists.size() || lists[next].size() != o->size()) return std::nullopt;
      const std::vector<std::string>& keys = lists[next++];
      for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
        const auto it = o->find(*k);
        if (it == o->end()) return std::nullopt;
        stack.push_back(&it->second);
      }
      order.keys_.emplace(o, keys);
    } else if (const Array* a = v->if_array()) {
      for (auto e = a->rbegin(); e != a->rend(); ++e) stack.push_back(&*e);
    }
  }
  if (next != lists.size()) return std::nullopt;
  return order;
}

std::size_t KeyOrder::rank(const Object& o, std::string_view key) const {
  const auto it = keys_.find(&o);
  if (it != keys_.end())
    for (std::size_t i = 0; i < it->second.size(); ++i)
      if (it->second[i] == key) return i;
  return std::numeric_limits<std::size_t>::max();
}

std::optional<std::vector<PathStep>> path_to(const Value& root, const Value* target) {
  // Depth-first with an explicit stack of the containers entered and the next child of
  // each; the path is the steps of the open containers.
  struct Open {
    const Value* v;
    std::size_t next = 0;
    Object::const_iterator member{};
  };
  std::vector<PathStep> path;
  if (&root == target) return path;
  std::vector<Open> stack;
  auto enter = [&](const Value* v) {
    if (const Object* o = v->if_object())
      stack.push_back({v, 0, o->begin()});
    else if (v->is_array())
      stack.push_back({v, 0, {}});
  };
  enter(&root);
  while (!stack.empty()) {
    Open& top = stack.back();
    const Value* child = nullptr;
    if (const Object* o = top.v->if_object()) {
      if (top.member != o->end()) {
        child = &top.member->second;
        path.resize(stack.size() - 1);
        path.push_back({top.member->first, 0, false});
        ++top.member;
      }
    } else if (const Array* a = top.v->if_array(); top.next < a->size()) {
      child = &(*a)[top.next];
      path.resize(stack.size() - 1);
      path.push_back({{}, top.next, true});
      ++top.next;
    }
    if (!child) {
      stack.pop_back();
      continue;
    }
    if (child == target) return path;
    enter(child);
  }
  return std::nullopt;
}

std::expected<Value, Error> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).run();
}

// ---- Writers -------------------------------------------------------------------------

namespace {

// Appends the text of std::to_chars with the exponent shortened ("1e+20" -> "1e20",
// "1e-07" -> "1e-7") and ".0" added to whole values written without an exponent.
void append_float_text(std::string& out, const char* b, const char* e) {
  const char* x = std::find(b, e, 'e');
  if (x == e) {
    out.append(b, e);
    if (std::find(b, e, '.') == e) out += ".0";
    return;
  }
  out.append(b, x + 1);
  const char* q = x + 1;
  if (q != e && *q == '+') ++q;
  if (q != e && *q == '-') out += *q++;
  while (q + 1 < e && *q == '0') ++q;
  out.append(q, e);
}

void append_number(std::string& out, const Number& n, FloatNotation notation) {
  char buf[32];
  switch (n.kind()) {
    case Number::Kind::PosInt: {
      auto r = std::to_chars(buf, buf + sizeof buf, *n.as_u64());
      out.append(buf, r.ptr);
      return;
    }
    case Number::Kind::NegInt: {
      auto r = std::to_chars(buf, buf + sizeof buf, *n.as_i64());
      out.append(buf, r.ptr);
      return;
    }
    case Number::Kind::Float:
      if (notation == FloatNotation::Python)
        append_f64_python(out, n.as_f64());
      else
        append_f64(out, n.as_f64());
      return;
  }
}

void append_scalar(std::string& out, const Value& v, FloatNotation notation) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      break;
    case Value::Kind::Bool:
      out += *v.if_bool() ? "true" : "false";
      break;
    case Value::Kind::Number:
      append_number(out, *v.if_number(), notation);
      break;
    case Value::Kind::String:
      append_string(out, *v.if_string());
      break;
    case Value::Kind::Array:
      out += "[]";
      break;
    case Value::Kind::Object:
      out += "{}";
      break;
  }
}

void newline_indent(std::string& out, std::size_t depth) {
  out += '\n';
  out.append(depth * 2, ' ');
}

void write_text(std::string& out, const Value& root, bool pretty,
                FloatNotation notation = FloatNotation::Shortest) {
  // One entry per open non-empty container: the next element or member to write.
  struct Frame {
    const Array* array;
    const Object* object;
    std::size_t index;
    Object::const_iterator member;
  };
  std::vector<Frame> stack;
  const Value* cur = &root;
  for (;;) {
    if (const Array* a = cur->if_array(); a && !a->empty()) {
      out += '[';
      stack.push_back({a, nullptr, 0, {}});
    } else if (const Object* o = cur->if_object(); o && !o->empty()) {
      out += '{';
      stack.push_back({nullptr, o, 0, o->begin()});
    } else {
      append_scalar(out, *cur, notation);
    }
    // Move on to the next value to write, closing the containers that are finished.
    for (;;) {
      if (stack.empty()) return;
      Frame& f = stack.back();
      if (f.array) {
        if (f.index == f.array->size()) {
          stack.pop_back();
          if (pretty) newline_indent(out, stack.size());
          out += ']';
          continue;
        }
        if (f.index != 0) out += ',';
        if (pretty) newline_indent(out, stack.size());
        cur = &(*f.array)[f.index++];
        break;
      }
      if (f.member == f.object->end()) {
        stack.pop_back();
        if (pretty) newline_indent(out, stack.size());
        out += '}';
        continue;
      }
      if (f.member != f.object->begin()) out += ',';
      if (pretty) newline_indent(out, stack.size());
      append_string(out, f.member->first);
      out += pretty ? ": " : ":";
      cur = &f.member->second;
      ++f.member;
      break;
    }
  }
}

}  // namespace

std::string write_compact(const Value& v) {
  std::string out;
  write_text(out, v, false);
  return out;
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_text(out, v, true);
  return out;
}

std::string write_pretty(const Value& v, FloatNotation notation) {
  std::string out;
  write_text(out, v, true, notation);
  return out;
}

void append_f64_python(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // The shortest digits with their decimal exponent: "-d.ddde+XX".
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  int exp = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(),
                  exp);
  if (negative) out += '-';
  const int n = static_cast<int>(digits.size());
  if (exp >= -4 && exp < 16) {
    const int point = exp + 1;  // digits before the decimal point
    if (point >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(point - n), '0');
      out += ".0";
    } else if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits, 1);
  }
  out += exp < 0 ? "e-" : "e+";
  const int a = exp < 0 ? -exp : exp;
  if (a < 10) out += '0';
  out += std::to_string(a);
}

void append_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  append_float_text(out, buf, r.ptr);
}

void append_f32(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  append_float_text(out, buf, r.ptr);
}

namespace {

// The JSON string escape of the byte or code point c (below 0x100): backslash, quote and
// the control characters with a short form by that form (\b \f \n \r \t), others as \u00XX.
void append_escape(std::string& out, unsigned c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
      out.append(esc, 6);
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  while (p != end) {
    const char* run = p;
    while (p != end) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c >= 0x80) {
        const int n = utf8::lossy_step(p, end);
        if (n < 0) break;
        p += n;
        continue;
      }
      ++p;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    if (p == end) break;
    if (static_cast<unsigned char>(*p) >= 0x80) {
      // Text the parser would refuse is never written: an ill-formed UTF-8 sequence
      // becomes U+FFFD.
      out += "\xEF\xBF\xBD";
      p += -utf8::lossy_step(p, end);
      continue;
    }
    append_escape(out, static_cast<unsigned char>(*p++));
  }
  out += '"';
}

void append_quoted_name(std::string& out, std::string_view name) {
  out.reserve(out.size() + name.size() + 2);
  out += '`';
  std::size_t i = 0;
  while (i < name.size()) {
    const std::size_t run = i;
    unsigned control = 0x100;  // none
    std::size_t width = 0;
    for (; i < name.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F) {
        control = c;
        width = 1;
        break;
      }
      // U+0080..U+009F are the two bytes C2 80..C2 9F in UTF-8.
      if (c == 0xC2 && i + 1 < name.size()) {
        const unsigned char next = static_cast<unsigned char>(name[i + 1]);
        if (next >= 0x80 && next <= 0x9F) {
          control = next;
          width = 2;
          break;
        }
      }
    }
    out.append(name.substr(run, i - run));
    if (width == 0) break;
    append_escape(out, control);
    i += width;
  }
  out += '`';
}

std::int64_t saturated_i64(const Number& n) {
  if (n.kind() == Number::Kind::NegInt) return *n.as_i64();
  if (n.kind() == Number::Kind::PosInt) {
    const auto u = n.as_u64();
    return (u && *u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
               ? static_cast<std::int64_t>(*u)
               : std::numeric_limits<std::int64_t>::max();
  }
  // std::round rounds halves away from zero; sat_i64 clamps the ends and maps NaN to 0.
  return sat_i64(std::round(n.as_f64()));
}

}  // namespace brevanto::json
