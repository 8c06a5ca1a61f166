// The document's video timeline, where a video layer's frames come from, and the frames a
// video layer holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record.hpp"
#include "raster/surface.hpp"

namespace brevanto::video {

// The timeline commands keep fps above 0, duration at least 1, current below duration
// and work_start < work_end <= duration; the record itself holds any values.
struct Timeline {
  float fps = 0.0f;             // frames per second
  std::uint64_t duration = 0;   // length in frames
  std::uint64_t current = 0;    // current frame, counted from 0
  std::uint64_t work_start = 0; // first frame of the work area
  std::uint64_t work_end = 0;   // the frame after the last frame of the work area

  bool operator==(const Timeline&) const = default;

  // The timeline commands' rule: duration at least 1 (D); fps kept when positive and
  // finite, else 30; current and work_start at most D - 1; work_end at most D when it lies
  // after work_start, else work_start + 1.
  void normalize();
  // After a frame edit over n frames: duration max(duration, n, 1) (it never shrinks
  // here), fps, current and work_start as normalize has them, work_end the duration.
  void fit_to_frames(std::uint64_t n);

  // {"fps", "duration", "current", "work_start", "work_end"}; only "work_start" may be
  // absent (it reads as 0). The array form needs all five values.
  void serialize(Sink& s) const;
  static record::Result<Timeline> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct VideoSource {
  struct Blank {  // no source file: a blank video layer
    bool operator==(const Blank&) const = default;
  };
  struct File {  // frames come from the video file at `path`
    std::string path;
    bool operator==(const File&) const = default;
    template <class Self, class V>
    static void fields(Self& self, V& v);
  };

  std::variant<Blank, File> source;

  // Same variant; for File the same path bytes.
  bool operator==(const VideoSource&) const = default;

  // "Blank" (read also from {"Blank": null}) or {"File": {"path": text}}.
  void serialize(Sink& s) const;
  static record::Result<VideoSource> deserialize(const json::Value& v);
  template <class V>
  static void alternatives(V& v);
};

// The frames of a video layer.
struct VideoData {
  std::vector<Surface> frames;                         // one per frame
  std::optional<std::vector<Surface>> original_frames;  // the unaltered frames
  VideoSource source;
  float fps = 0.0f;
  bool show_altered = false;

  // The field list (doc/model/document_fields.hpp).
  template <class Self, class V>
  static void fields(Self& self, V& v);

  // Frame counts only (never frame pixels): the numbers of frames, original_frames both
  // absent or both present with equal counts, then source, fps (IEEE) and show_altered.
  bool operator==(const VideoData& o) const;
};

}  // namespace brevanto::video
