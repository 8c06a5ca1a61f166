#include "doc/adjust/adjust_curve.hpp"

#include "doc/adjust/adjust_curve_records.hpp"


namespace brevanto::adjust {

void CurvePoint::serialize(Sink& s) const {
  s.begin_object();
  record::field(s, "input", input);
  record::field(s, "output", output);
  s.end_object();
}

record::Result<CurvePoint> CurvePoint::deserialize(const json::Value& v) {
  CurvePoint p;
  record::StructReader r(v, "CurvePoint", 2);
  r.req("input", p.input).req("output", p.output);
  if (auto st = r.finish(); !st) return std::unexpected(std::move(st.error()));
  return p;
}

}  // namespace brevanto::adjust
