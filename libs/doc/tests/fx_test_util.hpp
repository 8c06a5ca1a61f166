// Helpers shared by the tests of the effect records: read a JSON text as a value tree or
// as buffered content and describe the outcome as one string.
#pragma once

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "doc/effects/fx_common.hpp"

namespace brevanto::effects::testing {

// The read options of the two sources.
inline constexpr record::ReadOptions kValue{};
inline constexpr record::ReadOptions kBuffered{.buffered = true};

// Buffered content keeps every key of the text, so a repeated key is refused; a value
// tree keeps the last one.
inline std::expected<json::Value, json::Error> parse_for(std::string_view text,
                                                        const record::ReadOptions& from) {
  json::ParseOptions o;
  o.duplicate_keys =
      from.buffered ? json::DuplicateKeys::Refuse : json::DuplicateKeys::LastWins;
  return json::parse(text, o);
}

// "ok: <debug text>" or the error message.
template <class T>
std::string outcome(std::string_view text, const record::ReadOptions& from) {
  auto v = parse_for(text, from);
  if (!v) return v.error().message();
  auto r = T::deserialize(*v, from);
  return r ? "ok: " + to_string(*r) : r.error().message();
}

template <class T>
T must_read(std::string_view text, const record::ReadOptions& from = kValue) {
  auto v = parse_for(text, from);
  if (!v) {
    ADD_FAILURE() << text << ": " << v.error().message();
    return T{};
  }
  auto r = T::deserialize(*v, from);
  if (!r) {
    ADD_FAILURE() << text << ": " << r.error().message();
    return T{};
  }
  return std::move(*r);
}

// Writes `x` as manifest text and as a value tree and reads each back, from both sources.
template <class T>
void expect_round_trips(const T& x) {
  for (const record::ReadOptions& from : {kValue, kBuffered}) {
    auto from_text = parse_for(record::to_text(x, true), from);
    ASSERT_TRUE(from_text.has_value());
    auto a = T::deserialize(*from_text, from);
    ASSERT_TRUE(a.has_value()) << a.error().message();
    EXPECT_EQ(*a, x) << to_string(x);
    auto b = T::deserialize(record::to_value(x), from);
    ASSERT_TRUE(b.has_value()) << b.error().message();
    EXPECT_EQ(*b, x) << to_string(x);
  }
}

}  // namespace brevanto::effects::testing
