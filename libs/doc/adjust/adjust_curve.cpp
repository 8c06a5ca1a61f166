/*
 * Names a curve point's two values once, in fields, and uses that single list for writing, reading
 * and debug text.
 */
#include "doc/adjust/adjust_curve.hpp"

#include "base/fields.hpp"
#include "doc/adjust/adjust_curve_records.hpp"


namespace brevanto::adjust {

// These strings are the stored keys; renaming one would stop saved points from being read.
template <class Self, class V>
void CurvePoint::fields(Self& self, V& v) {
  v("input", self.input);
  v("output", self.output);
}

void CurvePoint::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<CurvePoint> CurvePoint::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<CurvePoint>(v, "CurvePoint", o);
}

void append_debug(std::string& out, const CurvePoint& p) {
  record::append_debug_fields(out, "CurvePoint", p);
}

}  // namespace brevanto::adjust
