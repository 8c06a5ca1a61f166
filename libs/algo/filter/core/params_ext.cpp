/*
 * Ties the members of the five parameter records to their JSON names. Each record lists its fields
 * once, and the same list serves writing and reading, so the two forms cannot drift apart. The
 * order of the calls matters as well as the names, because the array form is read by position.
 */
#include "algo/filter/core/params_ext.hpp"

#include "base/fields.hpp"

namespace brevanto {

// Self is const when serialize passes the record and mutable when it is being filled in. In array
// form the kind comes first and color takes one slot as a nested array, giving 13 slots.
template <class Self, class V>
void Light::fields(Self& self, V& v) {
  v.opt("kind", self.kind);
  v.opt("x", self.x);
  v.opt("y", self.y);
  v.opt("z", self.z);
  v.opt("targetX", self.targetX);
  v.opt("targetY", self.targetY);
  v.opt("angle", self.angle);
  v.opt("elevation", self.elevation);
  v.opt("color", self.color);
  v.opt("intensity", self.intensity);
  v.opt("cone", self.cone);
  v.opt("hotspot", self.hotspot);
  v.opt("radius", self.radius);
}

template <class Self, class V>
void IrisPin::fields(Self& self, V& v) {
  v.opt("x", self.x);
  v.opt("y", self.y);
  v.opt("radiusX", self.radiusX);
  v.opt("radiusY", self.radiusY);
  v.opt("angle", self.angle);
  v.opt("roundness", self.roundness);
  v.opt("feather", self.feather);
  v.opt("blur", self.blur);
}

// The array [0.2, 0.4] sets x and y and leaves blur at 15.
template <class Self, class V>
void FieldPin::fields(Self& self, V& v) {
  v.opt("x", self.x);
  v.opt("y", self.y);
  v.opt("blur", self.blur);
}

template <class Self, class V>
void SpinPin::fields(Self& self, V& v) {
  v.opt("x", self.x);
  v.opt("y", self.y);
  v.opt("radiusX", self.radiusX);
  v.opt("radiusY", self.radiusY);
  v.opt("angle", self.angle);
  v.opt("blurAngle", self.blurAngle);
}

// The points are one nested array, so [[[0, 0], [1, 1]], 80] sets points and speed while taper
// stays 0.
template <class Self, class V>
void BlurPath::fields(Self& self, V& v) {
  v.opt("points", self.points);
  v.opt("speed", self.speed);
  v.opt("taper", self.taper);
}

// Every field has a default, so the object form and a short array both keep them.
#define BREVANTO_FILTER_RECORD(T)                                                        \
  void T::serialize(Sink& s) const { record::write_fields(s, *this); }                  \
  record::Result<T> T::deserialize(const json::Value& v, const record::ReadOptions& o) { \
    return record::read_fields<T>(v, #T, o);                                             \
  }                                                                                      \
  std::string to_string(const T& r) { return record::debug_text(#T, r); }

// The type's name is also turned into text here, for read errors and debug output.
BREVANTO_FILTER_RECORD(Light)
BREVANTO_FILTER_RECORD(IrisPin)
BREVANTO_FILTER_RECORD(FieldPin)
BREVANTO_FILTER_RECORD(SpinPin)
BREVANTO_FILTER_RECORD(BlurPath)

#undef BREVANTO_FILTER_RECORD

}  // namespace brevanto
