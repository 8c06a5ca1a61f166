/*
 * Compares video layer contents, brings timeline values into range, and connects the timeline and
 * the frame source to the shared record reader and writer. Both timeline repairs settle the
 * duration first and then share one helper, which leaves only the end of the work area to its
 * caller.
 */
#include "doc/model/video.hpp"

#include <algorithm>
#include <cmath>

#include "base/fields.hpp"

namespace brevanto::video {

bool VideoData::operator==(const VideoData& o) const {
  if (frames.size() != o.frames.size()) return false;
  if (original_frames.has_value() != o.original_frames.has_value()) return false;
  // Both sides agree on presence by now, so testing one of them is enough before dereferencing
  // both.
  if (original_frames && original_frames->size() != o.original_frames->size()) return false;
  return source == o.source && fps == o.fps && show_altered == o.show_altered;
}

template <class Self, class V>
void Timeline::fields(Self& self, V& v) {
  v("fps", self.fps);
  v.with("duration", self.duration, record::read_count);
  v.with("current", self.current, record::read_count);
  // Absent: the work area starts at frame 0 (not at the current frame).
  v.opt_with("work_start", self.work_start, record::read_count);
  v.with("work_end", self.work_end, record::read_count);
}

namespace {

void normalize_tail(Timeline& t) {
  // Needs duration to be at least 1: with 0 the unsigned subtraction would wrap to the largest
  // value and the two clamps below would do nothing.
  const std::uint64_t last = t.duration - 1;
  if (!(std::isfinite(t.fps) && t.fps > 0.0f)) t.fps = 30.0f;
  t.current = std::min(t.current, last);
  t.work_start = std::min(t.work_start, last);
}

}  // namespace

void Timeline::normalize() {
  duration = std::max<std::uint64_t>(duration, 1);
  normalize_tail(*this);
  // Uses the already clamped work_start, so the area keeps at least one frame. With duration 10,
  // work_start 25 and work_end 5, the start becomes 9 and the end 10.
  work_end = work_end > work_start ? std::min(work_end, duration) : work_start + 1;
}

void Timeline::fit_to_frames(std::uint64_t n) {
  duration = std::max({duration, n, std::uint64_t{1}});
  normalize_tail(*this);
  work_end = duration;
}

void Timeline::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Timeline> Timeline::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Timeline>(v, "Timeline", o);
}

template <class Self, class V>
void VideoSource::File::fields(Self& self, V& v) {
  v("path", self.path);
}

template <class V>
void VideoSource::alternatives(V& v) {
  v.template unit<Blank>("Blank");
  v.template struct_<File>("File");
}

void VideoSource::serialize(Sink& s) const { record::write_alternative<VideoSource>(s, source); }

record::Result<VideoSource> VideoSource::deserialize(const json::Value& v) {
  auto r = record::read_alternative<VideoSource, decltype(source)>(v, "VideoSource");
  if (!r) return std::unexpected(std::move(r.error()));
  return VideoSource{std::move(*r)};
}

}  // namespace brevanto::video
