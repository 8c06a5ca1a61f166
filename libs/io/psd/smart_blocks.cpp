// The smart-object readers of the placement blocks: placed id and affine placement, warp and
// perspective.
#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "io/psd/blocks.hpp"

namespace brevanto::io::blocks {

using psd::Value;

namespace {

// The placement descriptor of a "SoLd" or "SoLE" block.
std::optional<psd::Descriptor> placement_descriptor(std::string_view key, std::span<const std::uint8_t> data) {
  // Eight bytes come before the versioned descriptor; the size test keeps subspan(8) within the
  // data, and a block of exactly eight bytes hands the parser an empty span.
  if ((key != "SoLd" && key != "SoLE") || data.size() <= 7) return std::nullopt;
  auto read = psd::VersionedDescriptor::parse_prefix(data.subspan(8));
  if (!read) return std::nullopt;
  return std::move(read->first.descriptor);
}

// Accepts null so that callers can pass the result of get directly, whether or not the key exists.
const psd::Descriptor* placement_object(const Value* v) { return v == nullptr ? nullptr : v->object(true); }

}  // namespace

// Reads four x, y pairs. Entries that aren't numbers are skipped, not refused, but the numbers
// found must be exactly eight: a ninth fails at once and seven fail after the loop. With `finite`
// set, an infinity or NaN among them fails too.
std::optional<std::array<double, 8>> corner_numbers(const Value* value, bool finite) {
  if (value == nullptr) return std::nullopt;
  const auto* list = value->as<Value::List>();
  if (list == nullptr) return std::nullopt;
  std::array<double, 8> out{};
  std::size_t count = 0;
  for (const Value& e : list->values) {
    const auto v = num(&e);
    if (!v) continue;
    if (count == 8) return std::nullopt;
    out[count++] = *v;
  }
  if (count != 8) return std::nullopt;
  if (finite && !std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
  return out;
}

// The id and the transform are read independently: if the size or corners are unusable, the id
// found is still returned and the transform stays unset.
SmartPlacementRead parse_smart(std::string_view key, std::span<const std::uint8_t> data) {
  SmartPlacementRead out;
  const auto d = placement_descriptor(key, data);
  if (!d) return out;
  if (const Value* id = d->get("Idnt"))
    if (const auto* t = id->as<Value::Text>()) out.id = t->s.to_string_lossy();
  const psd::Descriptor* size = placement_object(d->get("Sz  "));
  const auto corners = corner_numbers(d->get("Trnf"), false);
  if (size == nullptr || !corners) return out;
  const auto w = num(size->get("Wdth")), h = num(size->get("Hght"));
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
  // before the divisions below.
  if (!w || !h || !(*w > 0) || !(*h > 0)) return out;
  const auto& c = *corners;
  // Corners run clockwise from the top left, and the third isn't needed for an affine map. For a
  // 200 by 100 source with corners (10,20), (110,20), (110,70), (10,70), the result is {0.5, 0, 0,
  // 0.5, 10, 20}.
  out.transform = Affine{{(c[2] - c[0]) / *w, (c[3] - c[1]) / *w, (c[6] - c[0]) / *h, (c[7] - c[1]) / *h, c[0], c[1]}};
  return out;
}

// Style and bounds are required, while bend and the two distortions default to 0. An unknown style
// gives no warp at all, not an approximation.
std::optional<Warp> parse_placed_warp(std::string_view key, std::span<const std::uint8_t> data) {
  const auto d = placement_descriptor(key, data);
  if (!d) return std::nullopt;
  const psd::Descriptor* w = placement_object(d->get("warp"));
  if (w == nullptr || w->items.empty()) return std::nullopt;
  const Value* style_value = w->get("warpStyle");
  const auto* style_enum = style_value ? style_value->as<Value::Enumerated>() : nullptr;
  if (style_enum == nullptr) return std::nullopt;
  const std::string style_text = utf8::decode_lossy(
      std::string_view(reinterpret_cast<const char*>(style_enum->value.bytes.data()), style_enum->value.bytes.size()));
  const auto style = parse_warp_style(style_text);
  if (!style) return std::nullopt;
  const psd::Descriptor* bounds = placement_object(w->get("bounds"));
  if (bounds == nullptr) return std::nullopt;
  const auto left = num(bounds->get("Left")), top = num(bounds->get("Top ")), right = num(bounds->get("Rght")),
             bottom = num(bounds->get("Btom"));
  if (!left || !top || !right || !bottom) return std::nullopt;
  Warp out;
  out.style = *style;
  out.bounds = {*left, *top, *right, *bottom};
  out.bend = num(w->get("warpValue")).value_or(0.0);
  out.h_distort = num(w->get("warpPerspective")).value_or(0.0);
  out.v_distort = num(w->get("warpPerspectiveOther")).value_or(0.0);
  if (const auto rotate = enum_of(w->items, "warpRotate")) out.vertical = *rotate == psd::Bytes{'V', 'r', 't', 'c'};
  if (out.style == WarpStyle::Custom) {
    const psd::Descriptor* envelope = placement_object(w->get("customEnvelopeWarp"));
    const Value* mesh_value = envelope ? envelope->get("meshPoints") : nullptr;
    const auto* array = mesh_value ? mesh_value->as<Value::ObjectArray>() : nullptr;
    if (array == nullptr) return std::nullopt;
    const Value* xs = array->d.get("Hrzn");
    const Value* ys = array->d.get("Vrtc");
    const auto* hx = xs ? xs->as<Value::UnitFloats>() : nullptr;
    const auto* vy = ys ? ys->as<Value::UnitFloats>() : nullptr;
    if (hx == nullptr || vy == nullptr || hx->values.size() != 16 || vy->values.size() != 16) return std::nullopt;
    BezierMesh mesh;
    // A single patch spans 0 to 1 both ways, which is why exactly 16 points, four by four, are
    // required above.
    mesh.us = {0.0, 1.0};
    mesh.vs = {0.0, 1.0};
    for (std::size_t i = 0; i < 16; ++i) mesh.points.push_back(Point{hx->values[i], vy->values[i]});
    if (!mesh.is_valid()) return std::nullopt;
    out.mesh = std::move(mesh);
  }
  // An identity warp is reported as none, so it compares equal to a layer without a warp when the
  // export checks whether the stored placement still holds.
  if (out.is_identity()) return std::nullopt;
  return out;
}

// Gives a result only for placements an affine transform can't express; parse_smart covers the
// others. The corners of "nonAffineTransform" are preferred, with "Trnf" as the fallback when they
// are missing or unusable.
std::optional<Homography> parse_smart_perspective(std::string_view key, std::span<const std::uint8_t> data) {
  const auto d = placement_descriptor(key, data);
  if (!d) return std::nullopt;
  const psd::Descriptor* size = placement_object(d->get("Sz  "));
  if (size == nullptr || size->items.empty()) return std::nullopt;
  const auto w = num(size->get("Wdth")), h = num(size->get("Hght"));
  if (!w || !h) return std::nullopt;
  auto corners = corner_numbers(d->get("nonAffineTransform"), true);
  if (!corners) corners = corner_numbers(d->get("Trnf"), true);
  if (!corners) return std::nullopt;
  const auto& c = *corners;
  double largest = 0.0;
  for (const double v : c) largest = std::max(largest, std::abs(v));
  // The tolerance grows with the coordinates: a largest magnitude of 999 allows a deviation of
  // 0.001.
  const double t = (largest + 1.0) * 1e-6;
  // Opposite corners of a parallelogram have equal sums. With x values 10, 110, 110, 10 the
  // difference is 0 and the placement is affine; moving the third to 130 makes it 20, which needs
  // a perspective.
  if (std::abs(c[0] + c[4] - c[2] - c[6]) <= t && std::abs(c[1] + c[5] - c[3] - c[7]) <= t) return std::nullopt;
  if (!(*w > 0) || !(*h > 0)) return std::nullopt;
  return Homography::rect_to_quad(0.0, 0.0, *w, *h, Quad{{{c[0], c[1]}, {c[2], c[3]}, {c[4], c[5]}, {c[6], c[7]}}});
}

}  // namespace brevanto::io::blocks
