// The finite-number check over smart filters: the opacity is the one float a filter writes
// itself; its parameters are a JSON value, which holds only finite numbers.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_smart_finite_test {
// A filter list as a smart object's record holds it, under its own key.
struct Holder {
  std::vector<SmartFilter> filters;
  void serialize(Sink& s) const {
    s.begin_object();
    s.key("smart_filters");
    write_smart_filters(s, filters);
    s.end_object();
  }
};

SmartFilter filter(float opacity) {
  SmartFilter f;
  f.command = "filter.blur.gaussianBlur";
  f.params = json::Object{{"radius", json::Value(1e300)}, {"steps", json::Value(-3)}};
  f.opacity = opacity;
  return f;
}

TEST(DocSmartFinite, FiniteFiltersPass) {
  EXPECT_EQ(failure_path(check(filter(0.0f))), "(passed)");
  EXPECT_EQ(failure_path(check(filter(std::numeric_limits<float>::max()))), "(passed)");
  EXPECT_EQ(failure_path(check(Holder{})), "(passed)");
  EXPECT_EQ(failure_path(check(Holder{{filter(1.0f), filter(-0.0f)}})), "(passed)");
}

TEST(DocSmartFinite, NonFiniteOpacityIsReportedWithItsPath) {
  const struct {
    std::vector<SmartFilter> filters;
    const char* path;
  } cases[] = {
      {{filter(kNaN)}, "smart_filters[0].opacity"},
      {{filter(1.0f), filter(0.5f), filter(-kInf)}, "smart_filters[2].opacity"},
      // The first one written is reported.
      {{filter(0.5f), filter(kInf), filter(kNaN)}, "smart_filters[1].opacity"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_path(check(Holder{c.filters})), c.path);
  EXPECT_EQ(failure_path(check(filter(kNaN))), "opacity");
}

}  // namespace
}  // namespace brevanto::finite
