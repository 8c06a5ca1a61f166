// The one writing interface through which every stored record writes itself, and the
// sinks that turn those calls into JSON text or a JSON value.
//
// A record writes its fields in declaration order: begin_object, then key + value for
// each field, then end_object. An enumeration without data writes its name as a string;
// an enumeration with data writes an object with one member named after the variant.
// Sinks never fail while writing; a sink that checks something (the finite-number check)
// remembers its first failure and ignores the calls that follow.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace brevanto {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view k) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void null() = 0;
  virtual void boolean(bool v) = 0;
  virtual void u64(std::uint64_t v) = 0;
  // A non-negative value is the same JSON number kind as u64.
  virtual void i64(std::int64_t v) = 0;
  virtual void f64(double v) = 0;
  virtual void f32(float v) = 0;
  virtual void string(std::string_view v) = 0;
};

// JSON text: compact, or indented by two spaces per level. Non-finite floats become null;
// f32 values are written in their own shortest form.
class TextSink final : public Sink {
 public:
  explicit TextSink(bool pretty = false) : pretty_(pretty) {}
  // The text written so far; the sink is left empty.
  std::string take();

  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool v) override;
  void u64(std::uint64_t v) override;
  void i64(std::int64_t v) override;
  void f64(double v) override;
  void f32(float v) override;
  void string(std::string_view v) override;

 private:
  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent();

  std::string out_;
  bool pretty_;
  bool after_key_ = false;
  // One entry per open container: whether it has received an element yet.
  std::vector<bool> has_items_;
};

// Builds a json::Value. Objects sort their members (a repeated key keeps its later
// value). Non-finite floats become null; an f32 is held as its exact double widening, so
// reading it back as a 32-bit float gives the same bits.
class ValueSink final : public Sink {
 public:
  ValueSink();
  ~ValueSink() override;
  // The finished value; the sink is left empty.
  json::Value take();

  void begin_object() override;
  void key(std::string_view k) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool v) override;
  void u64(std::uint64_t v) override;
  void i64(std::int64_t v) override;
  void f64(double v) override;
  void f32(float v) override;
  void string(std::string_view v) override;

 private:
  void put(json::Value v);

  struct Frame {
    json::Value value;
    std::string key;
  };
  std::vector<Frame> stack_;
  json::Value root_;
};

// Writes a json::Value into a sink: objects as a map in their key order, integers by kind,
// floats through f64.
void write_value(Sink& s, const json::Value& v);

}  // namespace brevanto
