/*
 * Checks how a timeline is brought into range and how timelines and video sources are stored as
 * JSON. `normalize` and `fit_to_frames` run on separate copies of one input, because fitting must
 * also work on a timeline that was not normalized before. Stored forms are checked both ways,
 * through text and through the value tree, and refusals are compared by exact message. The tests
 * share no state and may run in whatever order.
 */
#include "doc/model/video.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include "base/tests/record_test_util.hpp"

namespace brevanto::video {
namespace video_test {
using test::error_of;

using test::ErrorCase;

// ---- Timeline --------------------------------------------------------------------------

// normalize: duration at least 1; fps kept only when positive and finite; current and
// work_start at most D - 1; work_end at most D after work_start, else work_start + 1.
// fit_to_frames(n): duration max(duration, n, 1), work_end the duration.
TEST(Timeline, NormalizeAndFitToFrames) {
  // A rate of NaN or infinity is replaced by 30, the same as zero or a negative one.
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    Timeline given;
    Timeline normalized;
    std::uint64_t n;
    Timeline fitted;
  };
  // Fields run fps, duration, current, work_start, work_end. In the second row normalizing pulls
  // `current` from 25 to 9, the last of 10 frames. Fitting to 45 frames leaves it at 25, so the
  // duration has to grow before `current` is limited. In the last row work_start is held to D - 1
  // first, so work_start + 1 cannot overflow.
  const Case cases[] = {
      {{30.0f, 30, 25, 5, 30}, {30.0f, 30, 25, 5, 30}, 10, {30.0f, 30, 25, 5, 30}},
      {{30.0f, 10, 25, 5, 30}, {30.0f, 10, 9, 5, 10}, 45, {30.0f, 45, 25, 5, 45}},
      {{30.0f, 10, 9, 8, 3}, {30.0f, 10, 9, 8, 9}, 0, {30.0f, 10, 9, 8, 10}},
      {{30.0f, 10, 3, 5, 5}, {30.0f, 10, 3, 5, 6}, 11, {30.0f, 11, 3, 5, 11}},
      {{0.0f, 0, 4, 2, 0}, {30.0f, 1, 0, 0, 1}, 0, {30.0f, 1, 0, 0, 1}},
      {{-2.0f, 5, 0, 9, 9}, {30.0f, 5, 0, 4, 5}, 3, {30.0f, 5, 0, 4, 5}},
      {{nan, 5, 0, 0, 2}, {30.0f, 5, 0, 0, 2}, 7, {30.0f, 7, 0, 0, 7}},
      {{inf, 5, 0, 0, 2}, {30.0f, 5, 0, 0, 2}, 1, {30.0f, 5, 0, 0, 5}},
      {{0.5f, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX},
       {0.5f, UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 1, UINT64_MAX}, 2,
       {0.5f, UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 1, UINT64_MAX}},
  };
  for (const Case& c : cases) {
    Timeline t = c.given;
    // Works on a copy, so that `given` is still untouched for the second check and for the failure
    // output.
    t.normalize();
    EXPECT_EQ(t, c.normalized) << c.given.duration << " " << c.given.current;
    Timeline f = c.given;
    f.fit_to_frames(c.n);
    EXPECT_EQ(f, c.fitted) << c.given.duration << " " << c.given.current;
  }
}

TEST(Timeline, ReadsWithWorkStartDefaultingToZero) {
  // An array lists work_start fourth and work_end last, while object keys may come in a different
  // order. The largest 64-bit value has no exact double, so reading frame counts through floating
  // point would alter it.
  const std::pair<std::string_view, Timeline> cases[] = {
      {R"({"fps": 24, "duration": 48, "current": 0, "work_end": 48})", {24.0f, 48, 0, 0, 48}},
      // Zero, not the current frame.
      {R"({"fps": 24, "duration": 48, "current": 12, "work_end": 40})", {24.0f, 48, 12, 0, 40}},
      {R"({"work_end": 90, "work_start": 10, "current": 5, "duration": 100, "fps": 29.97,)"
       R"( "loop": true})",
       {29.97f, 100, 5, 10, 90}},
      {"[30, 300, 299, 1, 300]", {30.0f, 300, 299, 1, 300}},
      // Beyond 32 bits.
      {R"({"fps": 1e-3, "duration": 18446744073709551615, "current": 4294967296,)"
       R"( "work_end": 18446744073709551615})",
       {1e-3f, 18446744073709551615u, 4294967296u, 0, 18446744073709551615u}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(record::read_text<Timeline>(text), expected) << text;
}

TEST(Timeline, WritesAllFiveKeysInOrderAndReadsBack) {
  const Timeline t{23.976f, 1000, 17, 100, 900};
  // 23.976 is stored as a float and must be written in the short form that reads back to the same
  // value.
  const std::string text = record::to_text(t);
  EXPECT_EQ(text,
            R"({"fps":23.976,"duration":1000,"current":17,"work_start":100,"work_end":900})");
  EXPECT_EQ(record::read_text<Timeline>(text), t);
  // Skips the text, so the value tree has to carry the full record by itself.
  EXPECT_EQ(record::read_value<Timeline>(record::to_value(t)), t);
  // A work_start of 0 is written although a reader would assume it, so the stored form has the
  // same five keys whatever the values.
  EXPECT_EQ(record::to_text(Timeline{24.0f, 48, 0, 0, 48}),
            R"({"fps":24.0,"duration":48,"current":0,"work_start":0,"work_end":48})");
}

TEST(Timeline, OptionalSlotIsNullWhenAbsent) {
  EXPECT_EQ(record::to_text(std::optional<Timeline>{}), "null");
  // `value()` throws on a failed read, which keeps a refusal from passing as an absent timeline.
  EXPECT_EQ(record::read_text<std::optional<Timeline>>("null").value(), std::nullopt);
}

TEST(Timeline, Refusals) {
  // With several keys absent, the first in field order is named, so "{}" reports `fps`. Frame
  // counts must be integers: 48.0 is refused although it is whole. The default for work_start
  // applies to objects but not to arrays, which need all five elements.
  const ErrorCase cases[] = {
      {R"({"fps": 24, "duration": 48, "current": 0})", "missing field `work_end`"},
      {R"({"duration": 48, "current": 0, "work_end": 48})", "missing field `fps`"},
      {R"({"fps": 24, "current": 0, "work_end": 48})", "missing field `duration`"},
      {R"({"fps": 24, "duration": 48, "work_end": 48})", "missing field `current`"},
      {"{}", "missing field `fps`"},
      {R"({"fps": 24, "duration": -1, "current": 0, "work_end": 48})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"fps": 24, "duration": 48.0, "current": 0, "work_end": 48})",
       "invalid type: floating point `48.0`, expected usize"},
      {R"({"fps": 24, "duration": 48, "current": "0", "work_end": 48})",
       "invalid type: string \"0\", expected usize"},
      {R"({"fps": 24, "duration": 48, "current": 0, "work_start": -3, "work_end": 48})",
       "invalid value: integer `-3`, expected usize"},
      {R"({"fps": "24", "duration": 48, "current": 0, "work_end": 48})",
       "invalid type: string \"24\", expected f32"},
      {"[24, 48, 0, 0]", "invalid length 4, expected struct Timeline with 5 elements"},
      {"[24, 48, 0]", "invalid length 3, expected struct Timeline with 5 elements"},
      {"[]", "invalid length 0, expected struct Timeline with 5 elements"},
      {"[24, 48, 0, 0, 48, 1]", "invalid length 6, expected fewer elements in array"},
      {"24", "invalid type: integer `24`, expected struct Timeline"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Timeline>(c.text), c.error) << c.text;
  // A repeated key must be an error, since otherwise one of the two rates would be dropped
  // silently.
  EXPECT_EQ(record::read_text<Timeline>(
                R"({"fps": 24, "fps": 25, "duration": 48, "current": 0, "work_end": 48})")
                .error()
                .msg,
            "duplicate field `fps`");
}

// ---- Video source -------------------------------------------------------------------------

TEST(VideoSource, ReadsBlankAndFile) {
  // A default-constructed source is the blank one.
  const VideoSource blank{};
  const VideoSource clip{VideoSource::File{"clip.mov"}};
  // Blank may be a bare name or a map from the name to null, while a file is a map from its name
  // to an object. An empty path still reads as a file and does not turn into blank.
  const std::pair<std::string_view, VideoSource> cases[] = {
      {R"("Blank")", blank},
      {R"({"Blank": null})", blank},
      {R"({"File": {"path": "clip.mov"}})", clip},
      {R"({"File": {"path": "clip.mov", "extra": 1}})", clip},
      {R"({"File": {"path": ""}})", VideoSource{VideoSource::File{""}}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(record::read_text<VideoSource>(text), expected) << text;
}

TEST(VideoSource, WritesAndReadsBack) {
  // The quotes in the path check that the text is escaped on writing and restored on reading.
  const VideoSource clip{VideoSource::File{"/footage/take \"2\".mp4"}};
  EXPECT_EQ(record::to_text(clip), R"({"File":{"path":"/footage/take \"2\".mp4"}})");
  EXPECT_EQ(record::read_text<VideoSource>(record::to_text(clip)), clip);
  EXPECT_EQ(record::read_value<VideoSource>(record::to_value(clip)), clip);
  EXPECT_EQ(record::to_text(VideoSource{}), R"("Blank")");
  EXPECT_EQ(record::read_text<VideoSource>(record::to_text(VideoSource{})), VideoSource{});
}

TEST(VideoSource, EqualityComparesVariantAndPath) {
  const VideoSource a{VideoSource::File{"a.mov"}};
  EXPECT_EQ(a, (VideoSource{VideoSource::File{"a.mov"}}));
  EXPECT_NE(a, (VideoSource{VideoSource::File{"b.mov"}}));
  EXPECT_NE(a, VideoSource{});
  // The kind of source counts, not just the path: a file with an empty path is not a blank source.
  EXPECT_NE((VideoSource{VideoSource::File{""}}), VideoSource{});
}

TEST(VideoSource, Refusals) {
  // A source is a name or a map with exactly one key, so both an empty map and one with two
  // variants are refused. `File` needs an object with a `path`, and neither a plain string nor an
  // array will do. Names are case-sensitive.
  const ErrorCase cases[] = {
      {R"("File")", "invalid type: unit variant, expected struct variant"},
      {R"({"File": 5})", "invalid type: integer `5`, expected struct variant"},
      {R"({"File": "clip.mov"})", "invalid type: string \"clip.mov\", expected struct variant"},
      {R"({"File": ["clip.mov"]})", "invalid type: sequence, expected struct variant"},
      {R"({"File": {}})", "missing field `path`"},
      {R"({"File": {"path": 3}})", "invalid type: integer `3`, expected a string"},
      {R"({"Blank": 1})", "invalid type: integer `1`, expected unit"},
      {R"("blank")", "unknown variant `blank`, expected `Blank` or `File`"},
      {R"({"Stream": {"path": "x"}})", "unknown variant `Stream`, expected `Blank` or `File`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {R"({"Blank": null, "File": {"path": "x"}})",
       "invalid value: map, expected map with a single key"},
      {"7", "invalid type: integer `7`, expected string or map"},
      {"[]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<VideoSource>(c.text), c.error) << c.text;
  // Just the failure is checked here; the wording of the message for null is left open.
  EXPECT_FALSE(record::read_text<VideoSource>(R"({"File": null})").has_value());
}

}  // namespace
}  // namespace brevanto::video
