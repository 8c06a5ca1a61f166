/*
 * Composes affine transforms and carries paths through them, point by point, into new values.
 */
#include "affinity/geometry.hpp"

#include <cmath>

namespace brevanto::affinity {

// Scaling by 2, then translating by (10, 0), gives a = 2, e = 10, so x = 1 lands on 12; swapping
// the operands would give 22.
Affine Affine::then(const Affine& o) const {
  return {o.a * a + o.c * b, o.b * a + o.d * b, o.a * c + o.c * d,
          o.b * c + o.d * d, o.a * e + o.c * f + o.e, o.b * e + o.d * f + o.f};
}

bool Affine::finite() const {
  return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
         std::isfinite(f);
}

Path Path::transformed(const Affine& m) const {
  Path out;
  out.subpaths.reserve(subpaths.size());
  for (const SubPath& s : subpaths) {
    SubPath t;
    t.start = m.apply(s.start);
    t.closed = s.closed;
    t.segments.reserve(s.segments.size());
    for (const Segment& seg : s.segments) t.segments.push_back({m.apply(seg[0]), m.apply(seg[1]), m.apply(seg[2])});
    out.subpaths.push_back(std::move(t));
  }
  return out;
}

}  // namespace brevanto::affinity
