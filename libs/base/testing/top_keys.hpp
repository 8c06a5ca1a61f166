// A sink that records the keys of the outermost object in the order they are written: the
// tests of the record writers compare it with a record's declared field order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/sink.hpp"

namespace brevanto::testing {

class TopKeys final : public Sink {
 public:
  std::vector<std::string> keys;

  void begin_object() override { ++depth_; }
  void key(std::string_view k) override {
    if (depth_ == 1) keys.emplace_back(k);
  }
  void end_object() override { --depth_; }
  void begin_array() override { ++depth_; }
  void end_array() override { --depth_; }
  void null() override {}
  void boolean(bool) override {}
  void u64(std::uint64_t) override {}
  void i64(std::int64_t) override {}
  void f64(double) override {}
  void f32(float) override {}
  void string(std::string_view) override {}

 private:
  int depth_ = 0;
};

}  // namespace brevanto::testing
