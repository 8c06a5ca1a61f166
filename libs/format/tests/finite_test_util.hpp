// Helpers shared by the finite-number check tests.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <limits>
#include <string>

#include "format/finite.hpp"

namespace brevanto::finite {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
inline constexpr float kInf = std::numeric_limits<float>::infinity();

// The reported location of a failed check, or "(passed)".
inline std::string failure_path(const std::expected<void, CheckError>& r) {
  if (r) return "(passed)";
  EXPECT_EQ(r.error().kind(), CheckError::Kind::NonFinite);
  return r.error().text();
}

}  // namespace brevanto::finite
