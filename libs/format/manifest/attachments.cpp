#include "format/manifest/attachments.hpp"

#include "base/fields.hpp"
#include "format/manifest/finite_read.hpp"

namespace brevanto::manifest {

namespace {

// The effects list by the effects' own list reader.
record::Status read_effect_items(const json::Value& v, std::vector<effects::Effect>& out,
                                 const record::ReadOptions& o) {
  auto r = effects::read_effect_list(v, o);
  if (!r) return std::unexpected(std::move(r.error()));
  out = std::move(*r);
  return {};
}

}  // namespace

template <class Self, class V>
void EffectsM::fields(Self& self, V& v) {
  v("enabled", self.enabled);
  v.with("items", self.items, read_effect_items);
  v.opt("psd_raw", self.psd_raw);
  v.opt("reference", self.reference);
}

void EffectsM::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<EffectsM> EffectsM::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return read_finite_fields<EffectsM>(v, "EffectsM", o);
}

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
  return read_finite_fields<VideoDataM>(v, "VideoDataM", o);
}

}  // namespace brevanto::manifest
