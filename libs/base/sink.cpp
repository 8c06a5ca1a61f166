// The text and value sinks, and the writing of a json::Value into any sink.
#include "base/sink.hpp"

#include <charconv>
#include <utility>

namespace brevanto {

// ---- TextSink ------------------------------------------------------------------------

std::string TextSink::take() {
  std::string s = std::move(out_);
  // The moved-from string's content is unspecified, so it is cleared; with the nesting state reset
  // too, the sink can write another text.
  out_.clear();
  after_key_ = false;
  has_items_.clear();
  return s;
}

void TextSink::newline_indent() {
  // Two spaces per open container. close() pops its level first, so a closing bracket lines up
  // with the line that opened it.
  out_ += '\n';
  out_.append(has_items_.size() * 2, ' ');
}

// The separator and indentation in front of an element or a key.
void TextSink::before_value() {
  // A value following its key takes no separator, because key() already wrote the comma and
  // indentation for the whole member.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (pretty_) newline_indent();
}

void TextSink::open(char c) {
  // The separator belongs to the enclosing container, so it comes before the push; otherwise the
  // new level would be marked as having an item.
  before_value();
  out_ += c;
  has_items_.push_back(false);
}

void TextSink::close(char c) {
  // An unbalanced close is a caller's mistake; it still yields the bracket, never a crash.
  bool had_items = false;
  if (!has_items_.empty()) {
    had_items = has_items_.back();
    has_items_.pop_back();
  }
  // An empty container closes on the same line, giving `[]` even in pretty mode.
  if (pretty_ && had_items) newline_indent();
  out_ += c;
}

void TextSink::begin_object() { open('{'); }
void TextSink::end_object() { close('}'); }
void TextSink::begin_array() { open('['); }
void TextSink::end_array() { close(']'); }

void TextSink::key(std::string_view k) {
  before_value();
  json::append_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  // The next before_value() then returns early: in {"a":1,"b":2} the comma comes from key("b"),
  // not from 2.
  after_key_ = true;
}

void TextSink::null() {
  before_value();
  out_ += "null";
}

void TextSink::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void TextSink::u64(std::uint64_t v) {
  before_value();
  // The longest results, 18446744073709551615 and -9223372036854775808, take 20 characters, so
  // to_chars cannot run out of room and its error code needs no check.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextSink::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void TextSink::f64(double v) {
  before_value();
  json::append_f64(out_, v);
}

void TextSink::f32(float v) {
  before_value();
  json::append_f32(out_, v);
}

void TextSink::string(std::string_view v) {
  before_value();
  json::append_string(out_, v);
}

// ---- ValueSink -----------------------------------------------------------------------

ValueSink::ValueSink() = default;
ValueSink::~ValueSink() = default;

json::Value ValueSink::take() {
  json::Value v = std::move(root_);
  root_ = json::Value();
  stack_.clear();
  return v;
}

// Hands a finished value to the innermost open container, or makes it the root when none is open;
// a second root value replaces the first.
void ValueSink::put(json::Value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return;
  }
  Frame& f = stack_.back();
  if (json::Array* a = f.value.if_array()) {
    a->push_back(std::move(v));
  } else if (json::Object* o = f.value.if_object()) {
    o->insert_or_assign(std::move(f.key), std::move(v));  // a repeated key: the later wins
    f.key.clear();
  }
}

// A container is built in its own frame and reaches its parent only when it ends; until then the
// parent's frame keeps the key for it.
void ValueSink::begin_object() { stack_.push_back(Frame{json::Value(json::Object{}), {}}); }
void ValueSink::begin_array() { stack_.push_back(Frame{json::Value(json::Array{}), {}}); }

void ValueSink::end_object() {
  if (stack_.empty()) return;  // unbalanced: ignored
  // The frame must be popped before put(), which would otherwise add the container to itself
  // rather than to its parent.
  json::Value v = std::move(stack_.back().value);
  stack_.pop_back();
  put(std::move(v));
}
void ValueSink::end_array() { end_object(); }

void ValueSink::key(std::string_view k) {
  if (!stack_.empty()) stack_.back().key.assign(k);
}

void ValueSink::null() { put(json::Value()); }
void ValueSink::boolean(bool v) { put(json::Value(v)); }
void ValueSink::u64(std::uint64_t v) { put(json::Value(json::Number::from_u64(v))); }
void ValueSink::i64(std::int64_t v) { put(json::Value(json::Number::from_i64(v))); }
void ValueSink::f64(double v) { put(json::Value(v)); }
// Widening float to double is exact, so narrowing the held double gives the same bits.
void ValueSink::f32(float v) { put(json::Value(static_cast<double>(v))); }
void ValueSink::string(std::string_view v) { put(json::Value(v)); }

// ---- write_value ---------------------------------------------------------------------

void write_value(Sink& s, const json::Value& root) {
  // Iterative, like the text writers: one entry per open container.
  struct Frame {
    const json::Array* array;
    const json::Object* object;
    std::size_t index;
    json::Object::const_iterator member;
  };
  std::vector<Frame> stack;
  const json::Value* cur = &root;
  for (;;) {
    switch (cur->kind()) {
      case json::Value::Kind::Null:
        s.null();
        break;
      case json::Value::Kind::Bool:
        s.boolean(*cur->if_bool());
        break;
      case json::Value::Kind::Number: {
        const json::Number& n = *cur->if_number();
        switch (n.kind()) {
          case json::Number::Kind::PosInt: s.u64(*n.as_u64()); break;
          case json::Number::Kind::NegInt: s.i64(*n.as_i64()); break;
          case json::Number::Kind::Float: s.f64(n.as_f64()); break;
        }
        break;
      }
      case json::Value::Kind::String:
        s.string(*cur->if_string());
        break;
      case json::Value::Kind::Array:
        s.begin_array();
        stack.push_back({cur->if_array(), nullptr, 0, {}});
        break;
      case json::Value::Kind::Object:
        s.begin_object();
        stack.push_back({nullptr, cur->if_object(), 0, cur->if_object()->begin()});
        break;
    }
    // Finds the next value, closing each container that is used up on the way. For [[1]], after 1
    // both arrays are finished, so two end_array() calls follow and the empty stack ends the walk;
    // a scalar root returns at once.
    for (;;) {
      if (stack.empty()) return;
      Frame& f = stack.back();
      if (f.array) {
        if (f.index == f.array->size()) {
          stack.pop_back();
          s.end_array();
          continue;
        }
        // The index moves on before the element is visited, since a nested container pushes a
        // frame and may reallocate the stack, leaving f dangling.
        cur = &(*f.array)[f.index++];
        break;
      }
      if (f.member == f.object->end()) {
        stack.pop_back();
        s.end_object();
        continue;
      }
      s.key(f.member->first);
      cur = &f.member->second;
      ++f.member;
      break;
    }
  }
}

}  // namespace brevanto
