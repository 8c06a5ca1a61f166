// The finite-number check over the document records that hold floats (duotone inks and
// their curves, the timeline) and over those that hold none (colour table, stack mode,
// Blend If, advanced blending, video source).
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "doc/adjust/adjust_curve.hpp"
#include "doc/model/blending.hpp"
#include "doc/model/mode.hpp"
#include "doc/model/video.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_records_finite_test {
// The document-level slots as the manifest writes them, each under its own key.
struct Slots {
  std::optional<mode::ColorTable> color_table;
  std::optional<mode::Duotone> duotone;
  std::optional<video::Timeline> timeline;
  void serialize(Sink& s) const {
    // The keys go out in this order and the check reports the first non-finite float it meets, so
    // a bad ink hides a bad timeline fps.
    s.begin_object();
    record::field(s, "color_table", color_table);
    record::field(s, "duotone", duotone);
    record::field(s, "timeline", timeline);
    s.end_object();
  }
};

// The paths expected below depend on this shape: the first ink has two curve points, so curve[1]
// exists there, while the second ink has one and can be spoiled at curve[0] alone.
mode::Duotone two_inks() {
  return mode::Duotone{{mode::DuotoneInk{"Black", {0.0f, 0.0f, 0.0f}, {{0.0f, 0.0f}, {1.0f, 1.0f}}},
                        mode::DuotoneInk{"Red", {1.0f, 0.0f, 0.0f}, {{0.2f, 0.3f}}}},
                       std::vector<std::uint8_t>{1, 2}};
}

// All three slots are filled, which lets the cases write through s.duotone and s.timeline without
// testing the optionals first.
Slots filled() {
  return Slots{mode::ColorTable{{{0, 0, 0}, {255, 255, 255}}, 1}, two_inks(),
               video::Timeline{24.0f, 48, 0, 0, 48}};
}

TEST(DocRecordsFinite, FiniteRecordsPass) {
  EXPECT_EQ(failure_path(check(filled())), "(passed)");
  // With all three slots absent there is no float to meet, so the check passes.
  EXPECT_EQ(failure_path(check(Slots{})), "(passed)");
  EXPECT_EQ(failure_path(check(blend_if::BlendIf{{blend_if::RangePair{}}})), "(passed)");
  EXPECT_EQ(failure_path(check(advanced::AdvancedBlending{})), "(passed)");
  EXPECT_EQ(failure_path(check(video::VideoSource{video::VideoSource::File{"a.mov"}})),
            "(passed)");
  EXPECT_EQ(failure_path(check(mode::StackMode::Median)), "(passed)");
}

TEST(DocRecordsFinite, NonFiniteFloatsAreReportedWithTheirPath) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*spoil)(Slots&);
    const char* path;
  } cases[] = {
      {"ink colour", [](Slots& s) { s.duotone->inks[0].color[1] = kNaN; },
       "duotone.inks[0].color[1]"},
      {"second ink colour", [](Slots& s) { s.duotone->inks[1].color[2] = -kInf; },
       "duotone.inks[1].color[2]"},
      {"curve input", [](Slots& s) { s.duotone->inks[0].curve[1].input = kInf; },
       "duotone.inks[0].curve[1].input"},
      {"curve output", [](Slots& s) { s.duotone->inks[1].curve[0].output = kNaN; },
       "duotone.inks[1].curve[0].output"},
      {"the first of several is reported",
       [](Slots& s) {
         // The order of assignment plays no part: inks[1] is spoiled first, yet inks[0].color[2]
         // is reported, because ink 0 is written before ink 1 and the duotone before the timeline.
         s.duotone->inks[1].curve[0].output = kNaN;
         s.duotone->inks[0].color[2] = kNaN;
         s.timeline->fps = kNaN;
       },
       "duotone.inks[0].color[2]"},
      {"timeline fps", [](Slots& s) { s.timeline->fps = kInf; }, "timeline.fps"},
  };
  for (const auto& c : cases) {
    // Each case spoils its own copy, so a NaN from one row cannot be the value reported for the
    // next.
    Slots s = filled();
    c.spoil(s);
    EXPECT_EQ(failure_path(check(s)), c.path) << c.what;
  }
}

// A path starts at the record handed to check, so the "duotone." and "timeline." prefixes seen
// above come from the keys that Slots writes.
TEST(DocRecordsFinite, RecordsCheckedAloneReportRelativePaths) {
  adjust::CurvePoint p{0.5f, kNaN};
  EXPECT_EQ(failure_path(check(p)), "output");
  mode::Duotone d = two_inks();
  d.inks[1].curve[0].input = kNaN;
  EXPECT_EQ(failure_path(check(d)), "inks[1].curve[0].input");
  EXPECT_EQ(failure_path(check(video::Timeline{kNaN, 1, 0, 0, 1})), "fps");
}

}  // namespace
}  // namespace brevanto::finite
