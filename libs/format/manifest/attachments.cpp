/*
 * Writes and reads the video frames record through one field list, so both directions agree on its
 * keys.
 */
#include "format/manifest/attachments.hpp"

#include "base/fields.hpp"
#include "format/manifest/finite_read.hpp"

namespace brevanto::manifest {

template <class Self, class V>
void VideoDataM::fields(Self& self, V& v) {
  v("frames", self.frames);
  v.omit_empty("original_frames", self.original_frames);
  v("source", self.source);
  v("fps", self.fps);
  v.opt("show_altered", self.show_altered);
}

void VideoDataM::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<VideoDataM> VideoDataM::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  // Unlike a plain read_fields, this refuses a number that overflows a 32-bit float, so no
  // infinity gets in.
  return read_finite_fields<VideoDataM>(v, "VideoDataM", o);
}

}  // namespace brevanto::manifest
