// The placement blocks of a smart object ("SoLd" and "PlLd") and the warp descriptor inside
// both.
#include <algorithm>
#include <bit>
#include <cmath>

#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/smart_map.hpp"

namespace brevanto::io::smart_map {

using psd::Descriptor;
using psd::Value;

namespace {


// Pads the length of the whole buffer, header included: 13 bytes become 16, and 16 stay as they
// are.
void pad4(Bytes& out) {
  while (out.size() % 4) out.push_back(0);
}

Value ratio(std::int32_t numerator, std::int32_t denominator) {
  return Value::obj(Descriptor::create("null")
                        .with("numerator", Value::integer(numerator))
                        .with("denominator", Value::integer(denominator)));
}

// The order of the eight numbers is that of quad_points: x then y for each corner, clockwise from
// the top-left.
Value eight(const std::array<double, 8>& q) {
  std::vector<Value> v;
  for (const double d : q) v.push_back(Value::dbl(d));
  return Value::list(std::move(v));
}

// The text of the first item keyed `k` when it is a "TEXT".
std::optional<std::string> text_item(const Descriptor& d, std::string_view k) {
  for (const psd::Item& i : d.items)
    if (i.key.is(k)) {
      // The first item with the key decides: when it is not text the result is none, even if a
      // later item with the same key holds text.
      if (const auto* t = i.value.as<Value::Text>()) return t->s.to_string_lossy();
      return std::nullopt;
    }
  return std::nullopt;
}

}  // namespace

Value warp_desc(const std::optional<Warp>& warp, std::vector<std::string>& warnings, double width, double height) {
  std::optional<Warp> w = warp;
  // One patch is a grid of 4 by 4 points, hence 16. A custom warp without a mesh is dropped with
  // the same warning.
  if (w && w->style == WarpStyle::Custom && (!w->mesh || w->mesh->points.size() != 16)) {
    // Made in place: from a moved temporary of this length GCC 12 at -O2 reports its
    // short-string copy as out of bounds (-Warray-bounds) when this source compiles alone.
    warnings.emplace_back("a custom warp with more than one patch was written to PSD without its warp");
    w.reset();
  }
  // Stands in when there is no warp to write. Its bounds are the content rectangle, so a content
  // of 300 x 200 gets left 0, top 0, right 300, bottom 200.
  Warp plain;
  plain.bounds = {0.0, 0.0, width, height};
  const Warp& u = w ? *w : plain;
  // `bounds` is held as left, top, right, bottom but written as top, left, bottom, right, which is
  // why the indices run 1, 0, 3, 2.
  Descriptor d = Descriptor::create("warp")
                     .with("warpStyle", Value::enumerated("warpStyle", psd_key(u.style)))
                     .with("warpValue", Value::dbl(u.bend))
                     .with("warpPerspective", Value::dbl(u.h_distort))
                     .with("warpPerspectiveOther", Value::dbl(u.v_distort))
                     .with("warpRotate", Value::enumerated("Ornt", u.vertical ? "Vrtc" : "Hrzn"))
                     .with("bounds", Value::obj(Descriptor::create("classFloatRect")
                                                    .with("Top ", Value::dbl(u.bounds[1]))
                                                    .with("Left", Value::dbl(u.bounds[0]))
                                                    .with("Btom", Value::dbl(u.bounds[3]))
                                                    .with("Rght", Value::dbl(u.bounds[2]))))
                     .with("uOrder", Value::integer(4))
                     .with("vOrder", Value::integer(4));
  // The mesh is split into two parallel lists, all x and all y. The check at the top guarantees 16
  // of each, matching the count given to the object array.
  if (w && w->style == WarpStyle::Custom) {
    Value::UnitFloats xs{psd::code("#Pxl"), {}}, ys{psd::code("#Pxl"), {}};
    for (const Point& p : w->mesh->points) xs.values.push_back(p.x), ys.values.push_back(p.y);
    Descriptor points = Descriptor::create("rationalPoint").with("Hrzn", Value{xs}).with("Vrtc", Value{ys});
    d = std::move(d).with("customEnvelopeWarp",
                          Value::obj(Descriptor::create("customEnvelopeWarp")
                                         .with("meshPoints", Value{Value::ObjectArray{16, std::move(points)}})));
  }
  return Value::obj(std::move(d));
}

std::optional<Placed> parse_sold(std::span<const std::uint8_t> data) {
  // The header is the tag and four more bytes, which are not examined here; the versioned
  // descriptor starts at byte 8.
  if (data.size() < 8 || !std::equal(data.begin(), data.begin() + 4, "soLD")) return std::nullopt;
  // A prefix parse, because sold_bytes may leave padding zeros after the descriptor.
  auto read = psd::VersionedDescriptor::parse_prefix(data.subspan(8));
  if (!read) return std::nullopt;
  Placed out;
  out.descriptor = std::move(read->first.descriptor);
  // The source id and the transform come from the shared block reader, which gets the full
  // payload, while the placed id and filters are picked from the descriptor below.
  const blocks::SmartPlacementRead smart = blocks::parse_smart("SoLd", data);
  out.source_id = smart.id;
  out.transform = smart.transform;
  for (const psd::Item& i : out.descriptor.items)
    if (i.key.form == psd::Id::Form::String && i.key.is("placed")) {
      if (const auto* t = i.value.as<Value::Text>()) out.placed_id = t->s.to_string_lossy();
      break;
    }
  for (const psd::Item& i : out.descriptor.items)
    if (i.key.form == psd::Id::Form::String && i.key.is("filterFX")) {
      // `filters` stays unset when the item is missing or not an object, which differs from a
      // stack that is present but empty.
      if (const Descriptor* fx = i.value.object(true)) out.filters = filter_stack(*fx);
      break;
    }
  return out;
}

// A perspective, when set, replaces the affine transform entirely. A 100 x 50 content moved by
// (10, 20) gives 10, 20, 110, 20, 110, 70, 10, 70.
std::array<double, 8> quad_points(const SmartPlacement& p) {
  const std::array<std::array<double, 2>, 4> corners{{{0.0, 0.0}, {p.width, 0.0}, {p.width, p.height}, {0.0, p.height}}};
  std::array<double, 8> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    std::array<double, 2> q;
    if (p.perspective) {
      q = p.perspective->map(corners[i][0], corners[i][1]);
    } else {
      const Point m = p.transform.apply(Point{corners[i][0], corners[i][1]});
      q = {m.x, m.y};
    }
    out[2 * i] = q[0];
    out[2 * i + 1] = q[1];
  }
  return out;
}

std::optional<std::pair<double, double>> stored_size(const Descriptor& d) {
  const Value* v = d.get("Sz  ");
  const Descriptor* size = v ? v->object(true) : nullptr;
  if (size == nullptr) return std::nullopt;
  const auto w = blocks::num(size->get("Wdth")), h = blocks::num(size->get("Hght"));
  // The negated comparisons also turn away NaN, so a returned size is a usable divisor.
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return std::pair{*w, *h};
}

Bytes sold_bytes(const Descriptor* kept, const SmartPlacement& p, std::vector<std::string>& warnings) {
  const Value warp = warp_desc(p.warp, warnings, p.width, p.height);
  const std::array<double, 8> q = quad_points(p);
  Descriptor d;
  if (kept != nullptr) {
    d = *kept;
    // The update path sets only the placed id, the corners, the warp and the filters. All other
    // items of the kept descriptor, "Idnt" and "Sz  " among them, stay as read.
    if (text_item(d, "placed") != p.placed_id) set(d, "placed", Value::text_nul(p.placed_id));
    bool current = false;
    // The stored corners are left alone when they already agree with the new ones, so an unmoved
    // object keeps its exact numbers. The tolerance grows with the value: a stored 999 may differ
    // by 0.001. A NaN fails the test and forces a rewrite.
    if (const Value* t = d.get("Trnf"))
      if (const auto* list = t->as<Value::List>(); list && !list->values.empty())
        if (const auto stored = blocks::corner_numbers(t, false)) {
          current = true;
          for (std::size_t i = 0; i < 8; ++i)
            if (!(std::abs((*stored)[i] - q[i]) <= (std::abs((*stored)[i]) + 1.0) * 1e-6)) current = false;
        }
    if (!current) {
      set(d, "Trnf", eight(q));
      set(d, "nonAffineTransform", eight(q));
    }
    set(d, "warp", warp);
    // Without filters the old item must go, or the kept descriptor would bring back a stack the
    // object no longer has.
    if (!p.filter_fx)
      std::erase_if(d.items, [](const psd::Item& i) { return i.key.form == psd::Id::Form::String && i.key.is("filterFX"); });
    else
      set(d, "filterFX", Value::obj(*p.filter_fx));
  } else {
    d = Descriptor::create("null")
            .with("Idnt", Value::text_nul(p.source_id))
            .with("placed", Value::text_nul(p.placed_id))
            .with("PgNm", Value::integer(1))
            .with("totalPages", Value::integer(1))
            .with("Crop", Value::integer(1))
            .with("frameStep", ratio(0, 600))
            .with("duration", ratio(0, 600))
            .with("frameCount", Value::integer(1))
            .with("Annt", Value::integer(16))
            .with("Type", Value::integer(2))
            .with("Trnf", eight(q))
            .with("nonAffineTransform", eight(q))
            .with("warp", warp)
            .with("Sz  ", Value::obj(Descriptor::create("Pnt ").with("Wdth", Value::dbl(p.width)).with("Hght", Value::dbl(p.height))))
            .with("Rslt", Value::unit_float("#Rsl", p.resolution));
    // Added between the two halves of the chain so that it lands after "Rslt" and before "comp".
    if (p.filter_fx) d = std::move(d).with("filterFX", Value::obj(*p.filter_fx));
    d = std::move(d)
            .with("comp", Value::integer(-1))
            .with("compInfo", Value::obj(Descriptor::create("null")
                                             .with("compID", Value::integer(-1))
                                             .with("originalCompID", Value::integer(-1))));
  }
  Bytes out;
  // Mirrors parse_sold: the tag, a 32-bit 4, then the descriptor with its own version 16.
  psd::put(out, psd::code("soLD"));
  psd::put_u32(out, 4);
  const Bytes body = psd::VersionedDescriptor{16, std::move(d)}.to_bytes();
  out.insert(out.end(), body.begin(), body.end());
  pad4(out);
  return out;
}

Bytes plld_bytes(const SmartPlacement& p, std::vector<std::string>& warnings) {
  Bytes out;
  psd::put(out, psd::code("plcL"));
  psd::put_u32(out, 3);
  // The id has a single length byte in front, so it is cut at 255 bytes and the count always
  // matches what follows.
  const std::size_t n = std::min<std::size_t>(p.source_id.size(), 255);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), p.source_id.begin(), p.source_id.begin() + static_cast<std::ptrdiff_t>(n));
  // The next four integers are, in order, the values a new "SoLd" descriptor has for "PgNm",
  // "totalPages", "Annt" and "Type".
  psd::put_u32(out, 1);
  psd::put_u32(out, 1);
  psd::put_u32(out, 16);
  psd::put_u32(out, 2);
  // Each corner number is stored as the bits of a 64-bit double, high byte first.
  for (const double v : quad_points(p)) psd::put_be(out, std::bit_cast<std::uint64_t>(v), 8);
  psd::put_u32(out, 0);
  // The descriptor version is written by hand because write() below puts out the bare descriptor,
  // not a versioned one.
  psd::put_u32(out, 16);
  const Value warp = warp_desc(p.warp, warnings, p.width, p.height);
  warp.object()->write(out);
  pad4(out);
  return out;
}

}  // namespace brevanto::io::smart_map
