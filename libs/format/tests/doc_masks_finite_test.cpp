// The finite-number check over the layer and channel records: guides hold floats; locks,
// label colours and the colour-indicates setting hold none.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "doc/model/channel.hpp"
#include "doc/model/mask.hpp"
#include "doc/model/mask_records.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_masks_finite_test {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Guides as a document record holds them, under its own key.
struct Holder {
  Guides guides;
  Locks locks;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "guides", guides);
    record::field(s, "locks", locks);
    s.end_object();
  }
};

TEST(DocMasksFinite, RecordsWithoutNonFiniteFloatsPass) {
  EXPECT_EQ(failure_path(check(Guides{})), "(passed)");
  EXPECT_EQ(failure_path(check(Guides{{0.0, -1e308, 5e-324}, {std::numeric_limits<double>::max()}})),
            "(passed)");
  EXPECT_EQ(failure_path(check(Locks{true, true, true, true, true})), "(passed)");
  EXPECT_EQ(failure_path(check(LabelColor::Fuchsia)), "(passed)");
  EXPECT_EQ(failure_path(check(ColorIndicates::SelectedAreas)), "(passed)");
}

TEST(DocMasksFinite, NonFiniteGuideIsReportedWithItsPath) {
  const struct {
    Guides guides;
    const char* path;
  } cases[] = {
      {{{kNaN}, {}}, "horizontal[0]"},
      {{{1.0, 2.0}, {3.0, 4.0, -kInf}}, "vertical[2]"},
      // The first one written is reported.
      {{{1.0, kInf}, {kNaN}}, "horizontal[1]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_path(check(c.guides)), c.path);
    EXPECT_EQ(failure_path(check(Holder{c.guides, Locks{}})), std::string("guides.") + c.path);
  }
}

}  // namespace
}  // namespace brevanto::finite
