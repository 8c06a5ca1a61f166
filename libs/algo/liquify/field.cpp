/*
 * Builds the displacement grid that strokes warp, checks the strokes themselves and samples the
 * grid between its nodes. Creation clamps the step, counts the nodes in 64 bits and only then
 * allocates two parallel arrays, displacement and freeze weight, which share one row-major index.
 * Replay starts from such a blank grid and applies the strokes in order, so the same rectangle,
 * step and stroke list describe a whole field. Failures of size or memory come back as values, not
 * exceptions.
 */
#include "algo/liquify/field.hpp"

#include <charconv>
#include <cmath>
#include <new>

#include "base/fields.hpp"
#include "base/numeric.hpp"

namespace brevanto::liquify {

bool is_moving_tool(LiquifyTool t) { return t == LiquifyTool::forwardWarp || t == LiquifyTool::pushLeft; }

// Relies on the order of the enum: the brush tools stand first, from forwardWarp to thaw, so a
// brush tool added after thaw would be missed here.
bool is_brush_tool(LiquifyTool t) { return static_cast<int>(t) <= static_cast<int>(LiquifyTool::thaw); }

// ---- Strokes --------------------------------------------------------------------------------

template <class Self, class V>
void LiquifyStroke::fields(Self& self, V& v) {
  v.opt("tool", self.tool);
  v.opt("size", self.size);
  v.opt("density", self.density);
  v.opt("pressure", self.pressure);
  v.opt("rate", self.rate);
  v.opt("points", self.points);
  v.omit_empty("amount", self.amount);  // null reads as absent
}

void LiquifyStroke::serialize(Sink& s) const { record::write_fields(s, *this); }

record::Result<LiquifyStroke> LiquifyStroke::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<LiquifyStroke>(v, "LiquifyStroke", o);
}

namespace {

// The shortest decimal that reads back as the same double ("0", "0.5", "20000"), or "NaN",
// "inf" and "-inf".
std::string shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
  // r.ec is not read. to_chars writes no terminating zero, hence the string built from the two
  // pointers.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::optional<std::string> LiquifyStroke::validate() const {
  // The finite test comes first because NaN would pass both comparisons.
  if (!std::isfinite(size) || size < 1 || size > 15000)
    return "brush size " + shortest(size) + " out of range 1..15000";
  for (const std::vector<double>& p : points) {
    bool ok = p.size() == 2 || p.size() == 3;
    for (const double c : p) ok = ok && std::isfinite(c);
    if (!ok) return std::string("stroke points are [x, y] or [x, y, pressure]");
  }
  return std::nullopt;
}

// ---- The field ------------------------------------------------------------------------------

namespace {

double clamp_step(double step) {
  // NaN counts as the finest step, as a value below the range does.
  if (!(step >= 1)) return 1;
  return step > 64 ? 64 : step;
}

// Nodes along one side; an empty rectangle has no width and no height.
std::uint64_t nodes_along(const Rect& r, std::int64_t side, double step) {
  if (r.is_empty()) side = 0;
  // Rounding up and adding two puts nodes past the far edge. A side of 100 at step 16 gives
  // ceil(6.25) + 2 = 9 nodes, the last at offset 128.5, beyond the last pixel centre at 99.5.
  return static_cast<std::uint64_t>(std::ceil(static_cast<double>(side) / step)) + 2;
}

}  // namespace

std::uint64_t LiquifyField::node_count(const Rect& r, double step) {
  const double h = clamp_step(step);
  return sat_mul_u64(nodes_along(r, r.width(), h), nodes_along(r, r.height(), h));
}

std::expected<LiquifyField, AllocationError> LiquifyField::create(const Rect& r, double step) {
  LiquifyField f;
  f.rect = r;
  f.step = clamp_step(step);
  const std::uint64_t cols = nodes_along(r, r.width(), f.step), rows = nodes_along(r, r.height(), f.step);
  // Counted in 64 bits, saturating: each side can reach 2^32 + 1 nodes.
  const std::uint64_t n = sat_mul_u64(cols, rows);
  if (n > kMaxFieldNodes) return std::unexpected(AllocationError::too_large());
  // Each side has at least 2 nodes, so a product within 2^28 keeps both at or below 2^27 and the
  // narrowing loses nothing.
  f.cols = static_cast<std::uint32_t>(cols);
  f.rows = static_cast<std::uint32_t>(rows);
  try {
    f.displacement.assign(n, {0.0f, 0.0f});
    f.freeze.assign(n, 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(n * (sizeof(float) * 3)));
  }
  return f;
}

std::expected<LiquifyField, AllocationError> LiquifyField::from_strokes(const Rect& r,
                                                                        std::span<const LiquifyStroke> strokes,
                                                                        double step) {
  auto f = create(r, step);
  if (!f) return f;
  // Order matters, since each stroke acts on the field the earlier ones left. The dirty rectangles
  // are dropped because the whole field is new.
  for (const LiquifyStroke& s : strokes) f->apply_stroke(s);
  return f;
}

float LiquifyField::max_displacement() const {
  float best = 0;
  for (const auto& d : displacement) {
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    if (len > best) best = len;  // a NaN length compares false and is ignored
  }
  return best;
}

bool LiquifyField::all_zero() const {
  // A NaN component also gives false, as NaN != 0 holds; a field without nodes gives true.
  for (const auto& d : displacement)
    if (std::signbit(d[0]) || std::signbit(d[1]) || d[0] != 0 || d[1] != 0) return false;
  return true;
}

std::array<double, 2> bilinear(std::span<const std::array<float, 2>> d, std::uint32_t cols, std::uint32_t rows,
                               double gx, double gy) {
  // Written as a negated range test so that a NaN coordinate also yields zero instead of reaching
  // the integer cast below.
  if (!(gx > -1 && gx < static_cast<double>(cols) && gy > -1 && gy < static_cast<double>(rows))) return {0, 0};
  const double cx = std::clamp(gx, 0.0, static_cast<double>(cols) - 1);
  const double cy = std::clamp(gy, 0.0, static_cast<double>(rows) - 1);
  const auto lower = [](double g, std::uint32_t n) -> std::uint32_t {
    if (n < 2) return 0;
    // Capping at n - 2 keeps a right-hand neighbour at the last node. With 9 columns, gx = 8.4
    // clamps to 8, giving i0 = 7, i1 = 8 and fx = 1, so the last node's value is taken whole.
    return std::min(static_cast<std::uint32_t>(std::floor(g)), n - 2);
  };
  const std::uint32_t i0 = lower(cx, cols), i1 = std::min(i0 + 1, cols - 1);
  const std::uint32_t j0 = lower(cy, rows), j1 = std::min(j0 + 1, rows - 1);
  const double fx = cx - i0, fy = cy - j0;
  const auto at = [&](std::uint32_t i, std::uint32_t j) -> const std::array<float, 2>& {
    return d[std::size_t{j} * cols + i];
  };
  std::array<double, 2> out{};
  for (int c = 0; c < 2; ++c) {
    const double top = double(at(i0, j0)[c]) * (1 - fx) + double(at(i1, j0)[c]) * fx;
    const double bottom = double(at(i0, j1)[c]) * (1 - fx) + double(at(i1, j1)[c]) * fx;
    out[c] = top * (1 - fy) + bottom * fy;
  }
  return out;
}

Rect dirty_union(const Rect& a, const Rect& b) {
  const Rect u = Rect::union_(a, b);
  // An empty union is replaced by the default rectangle, so leftover coordinates never travel on
  // to later unions.
  return u.is_empty() ? Rect{} : u;
}

}  // namespace brevanto::liquify
