/*
 * Follows a record's writing calls to know where each value sits, so that the first NaN or
 * infinity can be reported by path. Opening calls push a level, key() labels the current object's
 * next value, and a finished value, scalar or container, advances the array around it. Once error_
 * is set, later calls return early, so the first failure stays.
 */
#include "format/finite.hpp"

#include <bit>

#include "base/json.hpp"

namespace brevanto::finite {

FormatError to_format_error(const CheckError& e) {
  switch (e.kind()) {
    case CheckError::Kind::NonFinite:
      return FormatError::NonFinite(e.text());
    case CheckError::Kind::Custom:
      break;
  }
  return FormatError::Unsupported("manifest: " + e.text());
}

bool is_finite(float v) {
  constexpr std::uint32_t kExp = 0x7F80'0000u;  // bits 23..30
  // The mask drops sign and mantissa: infinity 0x7F80'0000 and NaN 0x7FC0'0000 both leave kExp,
  // while the largest float, 0x7F7F'FFFF, leaves 0x7F00'0000 and passes.
  return (std::bit_cast<std::uint32_t>(v) & kExp) != kExp;
}

bool is_finite(double v) {
  constexpr std::uint64_t kExp = 0x7FF0'0000'0000'0000u;  // bits 52..62
  return (std::bit_cast<std::uint64_t>(v) & kExp) != kExp;
}

std::expected<void, CheckError> Check::float_(std::string path, bool finite) {
  if (finite) return {};
  // For a path of dots alone the search gives npos, and erase then empties the string.
  path.erase(0, path.find_first_not_of('.'));
  return std::unexpected(CheckError::NonFinite(std::move(path)));
}

std::expected<void, CheckError> Check::result() const {
  if (error_) return std::unexpected(*error_);
  return {};
}

std::string Check::location() const {
  std::string out;
  for (std::size_t i = 0; i < depth_; ++i) {
    const Level& l = levels_[i];
    if (l.is_array) {
      out += '[';
      out += std::to_string(l.index);
      out += ']';
    } else {
      // The key as JSON writes it, without the enclosing quotes.
      std::string quoted;
      json::append_string(quoted, l.key);
      out += '.';
      // For the key dpi the quoted form is 5 characters long, so 3 are taken from position 1.
      out.append(quoted, 1, quoted.size() - 2);
    }
  }
  return out;
}

void Check::value_done() {
  if (depth_ > 0 && levels_[depth_ - 1].is_array) ++levels_[depth_ - 1].index;
}

void Check::test(bool finite) {
  if (finite) return;
  auto r = float_(location(), false);
  error_ = std::move(r.error());
}

void Check::begin_object() {
  if (error_) return;
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& l = levels_[depth_++];
  // A reused level may have been an array or hold an old key; its stale index is harmless because
  // begin_array() zeroes it.
  l.is_array = false;
  l.key.clear();
}

void Check::key(std::string_view k) {
  if (error_ || depth_ == 0) return;
  levels_[depth_ - 1].key.assign(k);
}

void Check::end_object() {
  if (error_ || depth_ == 0) return;
  // Popping first makes value_done() advance the enclosing array: in [[1, 2], NaN] the NaN is then
  // at [1].
  --depth_;
  value_done();
}

void Check::begin_array() {
  if (error_) return;
  if (depth_ == levels_.size()) levels_.emplace_back();
  Level& l = levels_[depth_++];
  l.is_array = true;
  l.index = 0;
}

void Check::end_array() { end_object(); }

void Check::null() {
  if (!error_) value_done();
}
void Check::boolean(bool) {
  if (!error_) value_done();
}
void Check::u64(std::uint64_t) {
  if (!error_) value_done();
}
void Check::i64(std::int64_t) {
  if (!error_) value_done();
}
void Check::string(std::string_view) {
  if (!error_) value_done();
}

void Check::f64(double v) {
  if (error_) return;
  // Tested before value_done(), since the location needs this element's own index.
  test(is_finite(v));
  value_done();
}

void Check::f32(float v) {
  if (error_) return;
  test(is_finite(v));
  value_done();
}

}  // namespace brevanto::finite
