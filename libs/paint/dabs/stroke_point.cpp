/*
 * Converts a pointer sample to and from its JSON object. Writing and reading share one list of
 * keys and members, so the two directions stay in step.
 */
#include "base/fields.hpp"
#include "paint/dabs/dab.hpp"

namespace brevanto::paint {

template <class Self, class V>
void StrokePoint::fields(Self& self, V& v) {
  v.opt("x", self.x);
  v.opt("y", self.y);
  v.opt("pressure", self.pressure);
  v.opt("tiltX", self.tilt_x);
  v.opt("tiltY", self.tilt_y);
  v.opt("rotation", self.rotation);
  v.opt("time", self.time);
  v.opt("wheel", self.wheel);
}

void StrokePoint::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<StrokePoint> StrokePoint::deserialize(const json::Value& v,
                                                     const record::ReadOptions& o) {
  // The object form only: a point given as an array is the stroke commands' own form.
  if (!v.if_object()) {
    record::Error e = record::invalid_type(v, "struct StrokePoint", o);
    // The error refers to the rejected value by address, so that value has to outlive any use of
    // it.
    e.at = &v;
    return std::unexpected(std::move(e));
  }
  return record::read_fields<StrokePoint>(v, "StrokePoint", o,
                                          record::StructReader::Order::InKeyOrder);
}

}  // namespace brevanto::paint
