/*
 * Writes a default brush record to text and expects an equal record back.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::brush {
TEST(BrushSmoke, DefaultRoundTrips) {
  BrushSettings b;
  auto r = read_text(to_text(b));
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(*r, b);
}
}  // namespace brevanto::brush
