// The finite-number check: a Sink that writes nothing and refuses the first NaN or
// infinite 32-bit or 64-bit float a record writes, reporting where it sits.
//
// Locations are built from the writing calls: a key (record field, variant name or map
// key, which arrive alike) adds "." and the key as JSON writes it inside its quotes; an
// array element adds "[i]". The report drops the leading "." characters, so a record
// writing {"document": {"resolution_dpi": NaN}} fails at "document.resolution_dpi".
// The location text is only formed when a failure is reported.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.hpp"
#include "base/sink.hpp"
#include "format/format_error.hpp"

namespace brevanto::finite {

class CheckError {
 public:
  enum class Kind : std::uint8_t {
    NonFinite,  // a NaN or infinite float; text() is its location in report form
    Custom,     // a free-form message
  };
  static CheckError NonFinite(std::string path) { return {Kind::NonFinite, std::move(path)}; }
  static CheckError Custom(std::string msg) { return {Kind::Custom, std::move(msg)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  bool operator==(const CheckError&) const = default;

 private:
  CheckError(Kind k, std::string text) : kind_(k), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// The save's failure for a check failure: NonFinite keeps its location, Custom becomes
// Unsupported "manifest: " + message.
FormatError to_format_error(const CheckError& e);

// Finite when the exponent bits are not all ones.
bool is_finite(float v);
bool is_finite(double v);

class Check final : public Sink {
 public:
  // Success when `finite`; otherwise NonFinite with `path` less its leading "." characters.
  static std::expected<void, CheckError> float_(std::string path, bool finite);

  // Success, or the first failure met; calls after a failure are ignored.
  std::expected<void, CheckError> result() const;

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
  // One open object or array. Keys are kept raw and escaped only for a report.
  struct Level {
    bool is_array;
    std::uint64_t index = 0;  // arrays: the element being written
    std::string key;          // objects: the key written last
  };

  void value_done();
  void test(bool finite);
  std::string location() const;

  std::vector<Level> levels_;
  std::size_t depth_ = 0;  // open levels; levels_ keeps closed ones to reuse their key buffers
  std::optional<CheckError> error_;
};

// Walks a record as record::write writes it.
template <class T>
std::expected<void, CheckError> check(const T& value) {
  Check c;
  record::write(c, value);
  return c.result();
}

}  // namespace brevanto::finite
