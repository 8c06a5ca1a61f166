#include "doc/model/video.hpp"

#include <array>
#include <string_view>

#include "base/fields.hpp"

namespace brevanto::video {

bool VideoData::operator==(const VideoData& o) const {
  if (frames.size() != o.frames.size()) return false;
  if (original_frames.has_value() != o.original_frames.has_value()) return false;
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

void Timeline::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<Timeline> Timeline::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<Timeline>(v, "Timeline", o);
}

namespace {

constexpr std::array<std::string_view, 2> kSourceNames{"Blank", "File"};

}  // namespace

template <class Self, class V>
void VideoSource::File::fields(Self& self, V& v) {
  v("path", self.path);
}

void VideoSource::serialize(Sink& s) const {
  if (const File* f = std::get_if<File>(&source)) {
    s.begin_object();
    s.key(kSourceNames[1]);
    record::write_fields(s, *f);
    s.end_object();
  } else {
    s.string(kSourceNames[0]);
  }
}

record::Result<VideoSource> VideoSource::deserialize(const json::Value& v) {
  if (!v.is_string() && !v.is_object())
    return std::unexpected(record::invalid_type(v, "string or map"));
  auto var = record::open_variant(v, "VideoSource");
  if (!var) return std::unexpected(std::move(var.error()));
  if (var->name == kSourceNames[0]) {
    if (var->value && !var->value->is_null())
      return std::unexpected(record::invalid_type(*var->value, "unit"));
    return VideoSource{Blank{}};
  }
  if (var->name == kSourceNames[1]) {
    if (!var->value)
      return std::unexpected(record::custom("invalid type: unit variant, expected struct variant"));
    // The payload of a struct variant is its object of fields only.
    if (!var->value->is_object())
      return std::unexpected(record::invalid_type(*var->value, "struct variant"));
    auto f = record::read_fields<File>(*var->value, "variant VideoSource::File", {});
    if (!f) return std::unexpected(std::move(f.error()));
    return VideoSource{std::move(*f)};
  }
  return std::unexpected(record::unknown_variant(var->name, kSourceNames));
}

}  // namespace brevanto::video
