/*
 * Converts paths, fills, strokes and live shapes to and from the byte blocks in which PSD keeps
 * them. Reading a shape layer ends in shape_from_blocks, where the stroke block's fill switch can
 * remove a fill that was just decoded. Writing one ends in shape_blocks, which decodes blocks
 * already present and replaces them when they disagree with the shape, so matching bytes stay
 * untouched. Vector masks and path resources share the same path codec. Records hold coordinates
 * as fractions of the document's width and height, the model in pixels. Reader and writer must
 * stay inverse, because the keep-or-replace checks compare decoded values.
 */
#include "io/psd/descriptors/vector_map.hpp"

#include <algorithm>
#include <cmath>

#include "io/psd/blocks.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::vector_map {

namespace {

using psd::Descriptor;
using psd::Value;

// op_of is the inverse. Both tables must change together, or a path would no longer equal itself
// after a write and a read.
std::uint16_t stored_op(PathOp op) {
  switch (op) {
    case PathOp::Combine: return 1;
    case PathOp::Subtract: return 2;
    case PathOp::Intersect: return 3;
    case PathOp::Exclude: return 0;
    case PathOp::Join: return 0xFFFF;
  }
  return 1;
}

PathOp op_of(std::uint16_t stored) {
  // Read as signed, so the stored 0xFFFF arrives as -1 and means Join. Unknown numbers such as 7
  // fall back to Combine.
  switch (static_cast<std::int16_t>(stored)) {
    case 2: return PathOp::Subtract;
    case 3: return PathOp::Intersect;
    case 0: return PathOp::Exclude;
    case -1: return PathOp::Join;
    default: return PathOp::Combine;
  }
}

// The initial fill of a record stream: the first selector-8 record's first two bytes.
bool initial_fill(const psd::PathData& records) {
  for (const psd::PathRecord& r : records.records)
    if (r.selector == 8) return r.data[0] != 0 || r.data[1] != 0;
  return false;
}


// The caller must make sure that four bytes exist from `at` on; nothing is checked here.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// ---- descriptor reading helpers ----

const Value* first(std::span<const psd::Item> items, std::string_view key) {
  // The result points into `items` and lives only as long as they do. With duplicate keys the
  // first one wins.
  for (const psd::Item& it : items)
    if (it.key.is(key)) return &it.value;
  return nullptr;
}
const Descriptor* object_of(const Value* v) { return v == nullptr ? nullptr : v->object(true); }
std::optional<double> number(std::span<const psd::Item> items, std::string_view key) {
  return blocks::num(first(items, key));
}
// A value of another type counts as missing, so the caller's default applies to it.
std::optional<bool> flag(std::span<const psd::Item> items, std::string_view key) {
  const Value* v = first(items, key);
  const auto* b = v != nullptr ? v->as<Value::Boolean>() : nullptr;
  return b != nullptr ? std::optional(b->v) : std::nullopt;
}
// The view points into `hold`, which owns the bytes. Passing the same `hold` to another call ends
// the earlier view, so each result must be used before the next lookup.
std::string_view enum_value(std::span<const psd::Item> items, std::string_view key, std::optional<psd::Bytes>& hold) {
  hold = blocks::enum_of(items, key);
  return hold ? std::string_view(reinterpret_cast<const char*>(hold->data()), hold->size()) : std::string_view{};
}

// 16 is the descriptor version that goes in front of the body; the parse_prefix calls below read
// it back.
psd::Bytes versioned(Descriptor d) { return psd::VersionedDescriptor{16, std::move(d)}.to_bytes(); }

Fill black() { return Fill{Fill::Solid{Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f}}}; }

// ---- strokes ----

constexpr std::pair<LineCap, std::string_view> kCaps[] = {
    {LineCap::Butt, "strokeStyleButtCap"}, {LineCap::Round, "strokeStyleRoundCap"}, {LineCap::Square, "strokeStyleSquareCap"}};
constexpr std::pair<LineJoin, std::string_view> kJoins[] = {
    {LineJoin::Miter, "strokeStyleMiterJoin"}, {LineJoin::Round, "strokeStyleRoundJoin"}, {LineJoin::Bevel, "strokeStyleBevelJoin"}};
constexpr std::pair<StrokeAlign, std::string_view> kAligns[] = {{StrokeAlign::Inside, "strokeStyleAlignInside"},
                                                                {StrokeAlign::Center, "strokeStyleAlignCenter"},
                                                                {StrokeAlign::Outside, "strokeStyleAlignOutside"}};

template <class E, std::size_t N>
std::string_view name_of(const std::pair<E, std::string_view> (&table)[N], E v) {
  for (const auto& [e, name] : table)
    if (e == v) return name;
  // A value absent from the table gets the name in its first row, so the order of the rows
  // matters.
  return table[0].second;
}

// The stroke's paint: the class id names the fill kind, else the items do.
Fill stroke_paint(const Value* v) {
  const Descriptor* d = object_of(v);
  if (d == nullptr) return black();
  // The pattern key is only the last resort: it stays when neither the class id nor a "Clr " or
  // "Grad" item says otherwise. A descriptor of another class that holds "Clr " is read as a solid
  // colour.
  std::string_view key = "PtFl";
  if (d->class_id.is("solidColorLayer"))
    key = "SoCo";
  else if (d->class_id.is("gradientLayer"))
    key = "GdFl";
  else if (d->class_id.is("patternLayer"))
    key = "PtFl";
  else if (d->get("Clr ") != nullptr)
    key = "SoCo";
  else if (d->get("Grad") != nullptr)
    key = "GdFl";
  // A paint that can't be decoded becomes opaque black, so a stroke always has one.
  return blocks::fill_from_desc(key, *d).value_or(black());
}

Descriptor paint_desc(const Fill& paint) {
  auto [key, d] = blocks::fill_to_desc(paint);
  // Replaces the class id with the layer class that stroke_paint tests first, so the kind is found
  // again without looking at the items.
  d.class_id = psd::Id::of(key == "SoCo" ? "solidColorLayer" : key == "GdFl" ? "gradientLayer" : "patternLayer");
  return d;
}

Value px(double v) { return Value::unit_float("#Pxl", v); }

// Takes edges in the order top, left, bottom, right, not an origin and a size; callers holding x,
// y, width and height convert first.
Descriptor unit_rect(double top, double left, double bottom, double right) {
  return Descriptor::create("unitRect")
      .with("unitValueQuadVersion", Value::integer(1))
      .with("Top ", px(top))
      .with("Left", px(left))
      .with("Btom", px(bottom))
      .with("Rght", px(right));
}

Descriptor point_desc(const std::array<double, 2>& p) {
  return Descriptor::create("Pnt ").with("Hrzn", Value::dbl(p[0])).with("Vrtc", Value::dbl(p[1]));
}

// Strokes equal in what "vstk" stores.
bool same_stroke(const std::optional<ShapeStroke>& a, const std::optional<ShapeStroke>& b) {
  // Two missing strokes are equal, and a missing one differs from any present one.
  if (!a || !b) return !a && !b;
  return a->width == b->width && a->opacity == b->opacity && a->miter_limit == b->miter_limit &&
         a->dash_offset == b->dash_offset && a->paint == b->paint && a->align == b->align && a->cap == b->cap &&
         a->join == b->join && a->dashes == b->dashes;
}

bool is_fill_key(psd::Code k) { return k == psd::code("SoCo") || k == psd::code("GdFl") || k == psd::code("PtFl"); }

// The view points at the key's own storage, so the key must outlive it.
std::string_view key_view(const psd::Code& k) { return std::string_view(reinterpret_cast<const char*>(k.data()), 4); }

}  // namespace

// ---- Path records ----

psd::PathData path_to_records(const Path& path, std::uint32_t width, std::uint32_t height) {
  // At least 1, because the coordinates are divided by these; a document side of 0 would otherwise
  // give infinities.
  const double w = std::max<double>(width, 1), h = std::max<double>(height, 1);
  std::vector<psd::PsdSubpath> subs;
  subs.reserve(path.subpaths.size());
  for (const Subpath& s : path.subpaths) {
    psd::PsdSubpath p;
    p.operation = stored_op(s.op);
    p.closed = s.closed;
    p.knots.reserve(std::min<std::size_t>(s.knots.size(), 65535));
    for (const Knot& k : s.knots) {
      // The count in a length record has 16 bits, so knots past 65535 are left out rather than
      // letting the count wrap.
      if (p.knots.size() == 65535) break;
      // Pixels become fractions: x 50 in a width of 200 is stored as 0.25. The order here is
      // incoming control, anchor, outgoing control, while Knot starts with the anchor.
      p.knots.push_back(psd::PsdKnot{{k.in_ctrl.x / w, k.in_ctrl.y / h}, {k.anchor.x / w, k.anchor.y / h},
                                     {k.out_ctrl.x / w, k.out_ctrl.y / h}, k.smooth});
    }
    subs.push_back(std::move(p));
  }
  return psd::PathData::from_subpaths(subs, path.inverted);
}

Path path_from_records(const psd::PathData& records, std::uint32_t width, std::uint32_t height) {
  const double w = width, h = height;
  Path out;
  for (const psd::PsdSubpath& p : records.subpaths()) {
    Subpath s;
    s.closed = p.closed;
    s.op = op_of(p.operation);
    s.knots.reserve(p.knots.size());
    for (const psd::PsdKnot& k : p.knots)
      s.knots.push_back(Knot{{k.anchor.x * w, k.anchor.y * h}, {k.before.x * w, k.before.y * h},
                             {k.after.x * w, k.after.y * h}, k.linked});
    out.subpaths.push_back(std::move(s));
  }
  // Here `inverted` is just the initial fill; path_from_vmsk combines it further with the block's
  // flags.
  out.inverted = initial_fill(records);
  return out;
}

Path path_from_record_bytes(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
  // The steps of PathData::subpaths and path_from_records in one pass: a length record
  // (selector 0 or 3) opens a subpath of the count it gives; a knot record (1, 2, 4, 5)
  // goes to the last subpath, or opens one (operation 0xFFFF) when no count remains and
  // the last one is missing or of the other kind; the first fill record (8) sets the
  // initial fill; other selectors are passed over.
  const double w = width, h = height;
  const auto u16 = [](const std::uint8_t* b) { return static_cast<std::uint16_t>((b[0] << 8) | b[1]); };
  // Signed fixed point with 24 fraction bits: 0x00800000 is 8388608 / 16777216 = 0.5, which is x =
  // 100 in a width of 200. The cast to signed keeps points left of or above the document negative.
  const auto fixed = [](const std::uint8_t* b) {
    const std::uint32_t u = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    return static_cast<double>(static_cast<std::int32_t>(u)) / 16777216.0;
  };
  // Limits memory reserved on the word of a length record, which can announce 65535 knots with no
  // records behind it; a longer subpath still grows as its knots arrive.
  constexpr std::size_t kReservedKnots = 4096;
  Path out;
  bool fill_seen = false;
  std::uint64_t expected = 0;
  // Records are 26 bytes, a 2-byte selector and 24 of data. A shorter tail is ignored: 60 bytes
  // give two records and 8 unused.
  for (std::size_t at = 0; at + 26 <= bytes.size(); at += 26) {
    const std::uint8_t* r = bytes.data() + at;
    const std::uint16_t sel = u16(r);
    const std::uint8_t* d = r + 2;
    if (sel == 8 && !fill_seen) {
      fill_seen = true;
      out.inverted = d[0] != 0 || d[1] != 0;
      continue;
    }
    // Also drops every fill record after the first, since selector 8 is above 5.
    if (sel > 5) continue;
    if (sel == 0 || sel == 3) {
      Subpath sp;
      sp.closed = sel == 0;
      // The knot count is in the first two data bytes and the operation in the next two.
      sp.op = op_of(u16(d + 2));
      expected = u16(d);
      sp.knots.reserve(std::min<std::uint64_t>(expected, kReservedKnots));
      out.subpaths.push_back(std::move(sp));
      continue;
    }
    const bool closed = sel == 1 || sel == 2;
    // Keeps back() below valid: a count above 0 means a length record has opened a subpath, and
    // with no count left one is opened here if the list is empty. Knots beyond the count that
    // match the last subpath's kind are still added to it.
    if (expected == 0 && (out.subpaths.empty() || out.subpaths.back().closed != closed)) {
      Subpath sp;
      sp.closed = closed;
      sp.op = op_of(0xFFFF);
      out.subpaths.push_back(std::move(sp));
    }
    if (expected > 0) --expected;
    // Before, anchor and after, each stored as y then x.
    out.subpaths.back().knots.push_back(Knot{{fixed(d + 12) * w, fixed(d + 8) * h},
                                             {fixed(d + 4) * w, fixed(d) * h},
                                             {fixed(d + 20) * w, fixed(d + 16) * h},
                                             sel == 1 || sel == 4});
  }
  return out;
}

std::optional<std::pair<Path, std::uint32_t>> path_from_vmsk(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                                             std::uint32_t height) {
  // The first 8 bytes are a version, which is not examined, and the flags; the records follow. The
  // upper limit refuses oversized data before any record is decoded.
  if (bytes.size() < 8 || bytes.size() > kMaxVmskBytes) return std::nullopt;
  const std::uint32_t flags = be32(bytes, 4);
  Path path = path_from_record_bytes(bytes.subspan(8), width, height);
  // `base` tells whether the area starts out full. Without subpaths the initial fill decides; with
  // them, the first operation does.
  bool base = path.inverted;
  if (!path.subpaths.empty()) {
    base = path.subpaths[0].op == PathOp::Subtract;
    // A first subpath that subtracts cuts a hole in a full area. It is turned into an inverted
    // path: full minus A minus B equals the inverse of A plus B, so Combine and Subtract swap in
    // the later subpaths.
    if (base) {
      path.subpaths[0].op = PathOp::Combine;
      for (std::size_t i = 1; i < path.subpaths.size(); ++i) {
        PathOp& op = path.subpaths[i].op;
        if (op == PathOp::Combine)
          op = PathOp::Subtract;
        else if (op == PathOp::Subtract)
          op = PathOp::Combine;
      }
    }
  }
  // The invert flag and a full start cancel each other: flag 0 with a subtracting first subpath
  // gives an inverted path, flag 1 with the same gives a plain one.
  path.inverted = ((flags & 1) != 0) != base;
  return std::pair{std::move(path), flags};
}

psd::Bytes vmsk_bytes(const Path& path, std::uint32_t flags, std::uint32_t width, std::uint32_t height) {
  Path copy = path;
  if (!copy.subpaths.empty()) {
    // With subpaths the inversion travels in flag bit 0 and is cleared in the copy, so it is not
    // stored a second time as the initial fill.
    flags = copy.inverted ? flags | 1u : flags & ~1u;
    copy.inverted = false;
    // A leading Subtract would be read back by path_from_vmsk as an inversion, so it is stored as
    // Combine.
    if (copy.subpaths[0].op == PathOp::Subtract) copy.subpaths[0].op = PathOp::Combine;
  } else {
    // Without subpaths the inversion stays in the path and is written as the initial fill, where
    // the reader looks for it. The flag must be 0, or the two would cancel.
    flags &= ~1u;
  }
  return psd::VectorMaskBlock{3, flags, path_to_records(copy, width, height)}.to_bytes();
}

psd::Bytes vector_mask_bytes(const VectorMask& mask, std::uint32_t width, std::uint32_t height) {
  Path path = mask.path;
  // An empty mask path has the opposite sense in the block, so its inversion is flipped here and
  // flipped back in vector_mask_block_matches.
  if (path.subpaths.empty()) path.inverted = !path.inverted;
  // Bit 1 means not linked and bit 2 disabled, so a linked but disabled mask gives 4. Bit 0, the
  // inversion, is left to vmsk_bytes.
  const std::uint32_t flags = (mask.linked ? 0u : 2u) | (mask.enabled ? 0u : 4u);
  return vmsk_bytes(path, flags, width, height);
}

bool vector_mask_block_matches(std::span<const std::uint8_t> bytes, const VectorMask& mask, std::uint32_t width,
                               std::uint32_t height) {
  const auto decoded = path_from_vmsk(bytes, width, height);
  if (!decoded) return false;
  const auto& [path, flags] = *decoded;
  // For an empty path the comparison undoes the flip made in vector_mask_bytes: a plain empty mask
  // is stored filled, and true != true gives back false. The fill rule is not stored, so a mask
  // with another than the default rule does not match.
  return (path.subpaths.empty() != path.inverted) == mask.path.inverted && path.subpaths == mask.path.subpaths &&
         path.fill_rule == mask.path.fill_rule && mask.enabled == ((flags & 4) == 0) &&
         mask.linked == ((flags & 2) == 0);
}

std::optional<Path> path_from_resource(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height) {
  // Data of exactly the limit is refused here, whereas path_from_vmsk still accepts its own limit.
  if (bytes.size() >= kMaxPathResourceBytes) return std::nullopt;
  return path_from_record_bytes(bytes, width, height);
}

psd::Bytes path_resource_bytes(const Path& path, std::uint32_t width, std::uint32_t height) {
  // A path resource has no flags, so the inversion goes out as the initial fill of the records,
  // whether or not there are subpaths.
  return path_to_records(path, width, height).to_bytes();
}

// ---- Strokes ----

psd::Bytes vstk_bytes(const std::optional<ShapeStroke>& stroke, bool has_fill, float resolution) {
  // Without a stroke the block is still complete: it has default settings, a width of 3 and
  // "strokeEnabled" false, and its use is then to hold the fill switch.
  ShapeStroke s;
  s.width = 3.0f;
  if (stroke) s = *stroke;
  std::vector<Value> dashes;
  dashes.reserve(s.dashes.size());
  for (const float d : s.dashes) dashes.push_back(Value::unit_float("#Nne", static_cast<double>(d)));
  // Opacity is stored in percent, 0.5 as 50, and parse_vstk divides by 100 again. Width is in
  // pixels, which needs no conversion on reading.
  Descriptor d = Descriptor::create("strokeStyle")
                     .with("strokeStyleVersion", Value::integer(2))
                     .with("strokeEnabled", Value::boolean(stroke.has_value()))
                     .with("fillEnabled", Value::boolean(has_fill))
                     .with("strokeStyleLineWidth", Value::unit_float("#Pxl", static_cast<double>(s.width)))
                     .with("strokeStyleLineDashOffset", Value::unit_float("#Pnt", static_cast<double>(s.dash_offset)))
                     .with("strokeStyleMiterLimit", Value::dbl(static_cast<double>(s.miter_limit)))
                     .with("strokeStyleLineCapType", Value::enumerated("strokeStyleLineCapType", name_of(kCaps, s.cap)))
                     .with("strokeStyleLineJoinType", Value::enumerated("strokeStyleLineJoinType", name_of(kJoins, s.join)))
                     .with("strokeStyleLineAlignment",
                           Value::enumerated("strokeStyleLineAlignment", name_of(kAligns, s.align)))
                     .with("strokeStyleScaleLock", Value::boolean(false))
                     .with("strokeStyleStrokeAdjust", Value::boolean(false))
                     .with("strokeStyleLineDashSet", Value::list(std::move(dashes)))
                     .with("strokeStyleBlendMode", Value::enumerated("BlnM", "Nrml"))
                     .with("strokeStyleOpacity", Value::unit_float("#Prc", static_cast<double>(s.opacity * 100.0f)))
                     .with("strokeStyleContent", Value::obj(paint_desc(s.paint)))
                     .with("strokeStyleResolution", Value::dbl(static_cast<double>(resolution)));
  return versioned(std::move(d));
}

std::optional<std::pair<std::optional<ShapeStroke>, bool>> parse_vstk(std::span<const std::uint8_t> bytes,
                                                                      float resolution) {
  auto parsed = psd::VersionedDescriptor::parse_prefix(bytes);
  // Three outcomes must be kept apart: no result for unreadable bytes, a result with an empty
  // stroke for a disabled one, and a result with a stroke.
  if (!parsed) return std::nullopt;
  const auto& it = parsed->first.descriptor.items;
  // A missing "fillEnabled" counts as on and a missing "strokeEnabled" as off, so a sparse
  // descriptor never removes the fill or invents a stroke.
  const bool fill_enabled = flag(it, "fillEnabled").value_or(true);
  if (!flag(it, "strokeEnabled").value_or(false)) return std::pair{std::optional<ShapeStroke>{}, fill_enabled};
  ShapeStroke s;
  s.width = 1.0f;
  if (const Value* w = first(it, "strokeStyleLineWidth")) {
    // Physical units become pixels through the resolution: 25.4 mm at 300 is 300 pixels, and 36
    // points at 144 is 72. Any other unit is taken as pixels already.
    const double res = resolution;
    if (const auto* u = w->as<Value::UnitFloat>()) {
      if (u->unit == psd::code("#Mlm"))
        s.width = static_cast<float>(u->v * res / 25.4);
      else if (u->unit == psd::code("#Pnt"))
        s.width = static_cast<float>(u->v * res / 72.0);
      else
        s.width = static_cast<float>(u->v);
    } else if (const auto n = blocks::num(w)) {
      s.width = static_cast<float>(*n);
    }
  }
  s.dash_offset = static_cast<float>(number(it, "strokeStyleLineDashOffset").value_or(0.0));
  s.miter_limit = static_cast<float>(number(it, "strokeStyleMiterLimit").value_or(100.0));
  // One buffer serves the three lookups below; each name is compared and turned into an enum
  // before the next call overwrites it.
  std::optional<psd::Bytes> hold;
  const std::string_view cap = enum_value(it, "strokeStyleLineCapType", hold);
  // An unknown or missing name gives the butt cap, and likewise the miter join and centre
  // alignment below.
  s.cap = cap == "strokeStyleSquareCap" ? LineCap::Square : cap == "strokeStyleRoundCap" ? LineCap::Round : LineCap::Butt;
  const std::string_view join = enum_value(it, "strokeStyleLineJoinType", hold);
  s.join = join == "strokeStyleBevelJoin" ? LineJoin::Bevel : join == "strokeStyleRoundJoin" ? LineJoin::Round : LineJoin::Miter;
  const std::string_view align = enum_value(it, "strokeStyleLineAlignment", hold);
  s.align = align == "strokeStyleAlignOutside"  ? StrokeAlign::Outside
            : align == "strokeStyleAlignInside" ? StrokeAlign::Inside
                                                : StrokeAlign::Center;
  if (const Value* l = first(it, "strokeStyleLineDashSet"))
    if (const auto* list = l->as<Value::List>())
      for (const Value& e : list->values)
        if (const auto n = blocks::num(&e)) s.dashes.push_back(static_cast<float>(*n));
  const auto op = number(it, "strokeStyleOpacity");
  // A missing opacity means fully opaque.
  s.opacity = op ? static_cast<float>(*op) / 100.0f : 1.0f;
  s.paint = stroke_paint(first(it, "strokeStyleContent"));
  return std::pair{std::optional(std::move(s)), fill_enabled};
}

// ---- Live shapes ----

std::optional<psd::Bytes> vogk_bytes(const LiveShape& live, float resolution) {
  // A polygon has no form in this block, and shape_blocks then erases an existing block or adds
  // none.
  if (std::holds_alternative<LiveShape::Polygon>(live.value)) return std::nullopt;
  Descriptor in = Descriptor::create("null");
  // Turns x, y, width, height into edges: {10, 20, 100, 50} becomes top 20, left 10, bottom 70,
  // right 110. rect_of does the reverse.
  const auto box = [](const std::array<double, 4>& r) { return unit_rect(r[1], r[0], r[1] + r[3], r[0] + r[2]); };
  const Value res = Value::dbl(static_cast<double>(resolution));
  if (const auto* r = std::get_if<LiveShape::Rect>(&live.value)) {
    // One corner that isn't 0 is enough for type 2; a rectangle with four square corners is type 1
    // and gets no radii.
    const bool round = std::any_of(r->radii.begin(), r->radii.end(), [](double v) { return v != 0.0; });
    in = std::move(in).with("keyOriginType", Value::integer(round ? 2 : 1)).with("keyOriginResolution", res);
    // The radii are indexed clockwise from the top-left: 0 top-left, 1 top-right, 2 bottom-right,
    // 3 bottom-left. live_from_vogk fills them in that order.
    if (round)
      in = std::move(in).with("keyOriginRRectRadii", Value::obj(Descriptor::create("radii")
                                                                    .with("unitValueQuadVersion", Value::integer(1))
                                                                    .with("topRight", px(r->radii[1]))
                                                                    .with("topLeft", px(r->radii[0]))
                                                                    .with("bottomLeft", px(r->radii[3]))
                                                                    .with("bottomRight", px(r->radii[2]))));
    in = std::move(in).with("keyOriginShapeBBox", Value::obj(box(r->rect)));
  } else if (const auto* e = std::get_if<LiveShape::Ellipse>(&live.value)) {
    in = std::move(in)
             .with("keyOriginType", Value::integer(5))
             .with("keyOriginResolution", res)
             .with("keyOriginShapeBBox", Value::obj(box(e->rect)));
  } else {
    // Only a line may arrive here, as std::get throws on any other alternative; a new kind of
    // shape needs its own branch before this one.
    const auto& l = std::get<LiveShape::Line>(live.value);
    // The box is made independent of the drawing direction: a line from (30, 40) to (10, 90) gives
    // top 40, left 10, bottom 90, right 30. The direction itself is kept in the start and end
    // points.
    const double top = std::fmin(l.from[1], l.to[1]), left = std::fmin(l.from[0], l.to[0]);
    in = std::move(in)
             .with("keyOriginType", Value::integer(4))
             .with("keyOriginResolution", res)
             .with("keyOriginShapeBBox", Value::obj(unit_rect(top, left, top + std::fabs(l.from[1] - l.to[1]),
                                                              left + std::fabs(l.from[0] - l.to[0]))))
             .with("keyOriginLineEnd", Value::obj(point_desc(l.to)))
             .with("keyOriginLineStart", Value::obj(point_desc(l.from)))
             .with("keyOriginLineWeight", Value::dbl(l.weight))
             .with("keyOriginLineArrowSt", Value::boolean(false))
             .with("keyOriginLineArrowEnd", Value::boolean(false))
             .with("keyOriginLineArrWdth", Value::dbl(0.0))
             .with("keyOriginLineArrLngth", Value::dbl(0.0))
             .with("keyOriginLineArrConc", Value::integer(0));
  }
  in = std::move(in).with("keyOriginIndex", Value::integer(0));
  psd::Bytes out;
  // A 32-bit 1 precedes the versioned descriptor; live_from_vogk skips these four bytes.
  psd::put_u32(out, 1);
  psd::put(out, versioned(Descriptor::create("null").with("keyDescriptorList", Value::list({Value::obj(std::move(in))}))));
  return out;
}

std::optional<std::array<double, 4>> rect_of(std::span<const psd::Item> items) {
  const Descriptor* b = object_of(first(items, "keyOriginShapeBBox"));
  if (b == nullptr) return std::nullopt;
  const auto top = number(b->items, "Top "), left = number(b->items, "Left"), bottom = number(b->items, "Btom"),
             right = number(b->items, "Rght");
  // All four edges are required, since a rectangle with a guessed edge would pass for a real live
  // shape.
  if (!top || !left || !bottom || !right) return std::nullopt;
  return std::array<double, 4>{*left, *top, *right - *left, *bottom - *top};
}

std::optional<std::array<double, 2>> point_of(std::span<const psd::Item> items, std::string_view key) {
  const Descriptor* p = object_of(first(items, key));
  if (p == nullptr) return std::nullopt;
  const auto x = number(p->items, "Hrzn"), y = number(p->items, "Vrtc");
  if (!x || !y) return std::nullopt;
  return std::array<double, 2>{*x, *y};
}

std::optional<LiveShape> live_from_vogk(std::span<const std::uint8_t> bytes) {
  // subspan(4) needs at least four bytes.
  if (bytes.size() <= 3) return std::nullopt;
  auto parsed = psd::VersionedDescriptor::parse_prefix(bytes.subspan(4));
  if (!parsed) return std::nullopt;
  const Value* list = first(parsed->first.descriptor.items, "keyDescriptorList");
  const auto* l = list != nullptr ? list->as<Value::List>() : nullptr;
  // The model holds a single live shape, so a block listing several, or none, yields nothing and
  // the layer is left with its path alone.
  if (l == nullptr || l->values.size() != 1) return std::nullopt;
  const auto* inner = l->values[0].as<Value::Object>();
  if (inner == nullptr) return std::nullopt;
  const auto& it = inner->d.items;
  if (flag(it, "keyShapeInvalidated").value_or(false)) return std::nullopt;
  // A LiveShape has no place for a transform, so one that is not the identity within 1e-9 gives
  // none. Missing or non-numeric entries count as identity, and a NaN is refused.
  if (const Descriptor* t = object_of(first(it, "Trnf"))) {
    constexpr std::pair<std::string_view, double> kIdentity[] = {{"xx", 1}, {"xy", 0}, {"yx", 0},
                                                                 {"yy", 1}, {"tx", 0}, {"ty", 0}};
    for (const auto& [key, want] : kIdentity) {
      const Value* v = first(t->items, key);
      if (v == nullptr) continue;
      const auto n = blocks::num(v);
      if (n && !(std::fabs(*n - want) <= 1e-9)) return std::nullopt;
    }
  }
  const Value* type = first(it, "keyOriginType");
  // The type must be stored as an integer; a double holding the same number is not accepted.
  const auto* ti = type != nullptr ? type->as<Value::Integer>() : nullptr;
  if (ti == nullptr) return std::nullopt;
  // These numbers mirror vogk_bytes: 1 rectangle, 2 rounded rectangle, 4 line, 5 ellipse.
  switch (ti->v) {
    case 1:
      if (const auto r = rect_of(it)) return LiveShape{LiveShape::Rect{*r, {}}};
      return std::nullopt;
    case 2: {
      const Descriptor* radii = object_of(first(it, "keyOriginRRectRadii"));
      const auto r = rect_of(it);
      if (radii == nullptr || !r) return std::nullopt;
      // A missing corner counts as square, but a missing radii object makes the whole shape
      // unreadable.
      const auto rad = [&](std::string_view k) { return number(radii->items, k).value_or(0.0); };
      return LiveShape{LiveShape::Rect{*r, {rad("topLeft"), rad("topRight"), rad("bottomRight"), rad("bottomLeft")}}};
    }
    case 5:
      if (const auto r = rect_of(it)) return LiveShape{LiveShape::Ellipse{*r}};
      return std::nullopt;
    case 4: {
      const auto from = point_of(it, "keyOriginLineStart"), to = point_of(it, "keyOriginLineEnd");
      if (!from || !to) return std::nullopt;
      // The weight is optional and defaults to 1, unlike the two end points.
      return LiveShape{LiveShape::Line{*from, *to, number(it, "keyOriginLineWeight").value_or(1.0)}};
    }
    default: return std::nullopt;
  }
}

// ---- Shape layers ----

psd::Bytes vscg_bytes(const Fill& fill) {
  auto [key, d] = blocks::fill_to_desc(fill);
  // The fill's four-character key comes first, and the versioned descriptor right after it.
  psd::Bytes out(key.begin(), key.end());
  psd::put(out, versioned(std::move(d)));
  return out;
}

std::optional<Fill> fill_from_vscg(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 4) return std::nullopt;
  // The stored key selects the kind of fill; the descriptor alone is not asked.
  const std::string key(bytes.begin(), bytes.begin() + 4);
  auto parsed = psd::VersionedDescriptor::parse_prefix(bytes.subspan(4));
  if (!parsed) return std::nullopt;
  return blocks::fill_from_desc(key, parsed->first.descriptor);
}

bool has_fill_block(const std::vector<psd::TaggedBlock>& blocks) {
  for (const psd::TaggedBlock& b : blocks) {
    // Presence isn't enough: a block counts only when its data decodes to a fill, because only
    // then would a reader show one.
    if (is_fill_key(b.key) && blocks::parse_fill(key_view(b.key), b.data)) return true;
    if (b.key == psd::code("vscg") && fill_from_vscg(b.data)) return true;
  }
  return false;
}

void shape_from_blocks(ShapeLayer& shape, const BlockLookup& block, std::uint32_t width, std::uint32_t height,
                       float resolution) {
  // "vmsk" is consulted only when "vsms" is absent, not when it fails to decode. An outline that
  // can't be read leaves the path the shape already had.
  auto outline = block("vsms");
  if (!outline) outline = block("vmsk");
  if (outline)
    if (auto p = path_from_vmsk(*outline, width, height)) shape.path = std::move(p->first);
  if (const auto v = block("vscg"))
    if (auto f = fill_from_vscg(*v)) shape.fill = std::move(*f);
  if (const auto v = block("vstk"))
    if (auto s = parse_vstk(*v, resolution)) {
      shape.stroke = std::move(s->first);
      // Must come after the fill has been read: a cleared "fillEnabled" removes the fill decoded
      // just above.
      if (!s->second) shape.fill.reset();
    }
  const auto v = block("vogk");
  // Assigned in every case, so an absent or unreadable block clears an earlier live shape, while
  // path, fill and stroke keep their old values.
  shape.live = v ? live_from_vogk(*v) : std::nullopt;
}

void shape_blocks(const ShapeLayer& shape, std::vector<psd::TaggedBlock>& blocks, std::uint32_t width,
                  std::uint32_t height, float resolution) {
  // Each step looks its block up again, because append may reallocate the vector and invalidate
  // earlier iterators.
  const auto find = [&](const char (&key)[5]) {
    return std::find_if(blocks.begin(), blocks.end(), [&](const psd::TaggedBlock& b) { return b.key == psd::code(key); });
  };
  const auto set = [](psd::TaggedBlock& b, psd::Bytes data) {
    b.data = std::move(data);
    // The recorded padding belonged to the old data and may not fit the length of the new.
    b.padding.reset();
  };
  const auto append = [&](const char (&key)[5], psd::Bytes data) {
    blocks.push_back(psd::TaggedBlock{psd::code("8BIM"), psd::code(key), std::move(data), std::nullopt});
  };

  // 1. Outline.
  const auto outline_ok = [&](std::span<const std::uint8_t> bytes) {
    // Compares decoded paths, not bytes, so a block in another encoding of the same outline is
    // kept as it is.
    const auto p = path_from_vmsk(bytes, width, height);
    return p && p->first == shape.path;
  };
  auto outline = find("vsms");
  if (outline == blocks.end()) outline = find("vmsk");
  if (outline == blocks.end() || !outline_ok(outline->data)) {
    // The raw bytes kept with the shape are preferred while they still decode to the current path;
    // otherwise the outline is encoded anew with no flags set.
    psd::Bytes data = shape.psd_raw && outline_ok(*shape.psd_raw) ? *shape.psd_raw : vmsk_bytes(shape.path, 0, width, height);
    if (outline != blocks.end())
      set(*outline, std::move(data));
    else
      append("vmsk", std::move(data));
  }

  // 2. Fill.
  bool none_decodes = false;
  if (shape.fill) {
    if (auto v = find("vscg"); v != blocks.end()) {
      const auto f = fill_from_vscg(v->data);
      // Rewritten only when unreadable or different, so an equal fill keeps descriptor items the
      // model doesn't hold.
      if (!f || !(*f == *shape.fill)) set(*v, vscg_bytes(*shape.fill));
    }
  } else if (std::any_of(blocks.begin(), blocks.end(),
                         [](const psd::TaggedBlock& b) { return is_fill_key(b.key) || b.key == psd::code("vscg"); })) {
    // Remembers that fill blocks exist but none can be read. The shape then lacks a fill through
    // failed decoding, not because the fill was switched off, and step 3 has to tell these apart.
    none_decodes = !has_fill_block(blocks);
  } else {
    // A shape without a fill still gets a black fill block. Step 3 then makes sure that a stroke
    // block with "fillEnabled" false switches it off.
    append("vscg", vscg_bytes(black()));
    none_decodes = false;
  }

  // 3. Stroke.
  const bool has_fill = shape.fill.has_value();
  if (auto v = find("vstk"); v != blocks.end()) {
    const auto read = parse_vstk(v->data, resolution);
    bool keep = read && same_stroke(read->first, shape.stroke);
    if (keep) {
      const bool enabled = read->second;
      // The fill switch must agree with the shape. The one exception is a switch left on while no
      // fill block decodes: a reader gets no fill either way, so the original block can stay.
      keep = (has_fill && enabled) || (!has_fill && !enabled) || (!has_fill && enabled && none_decodes);
    }
    if (!keep) set(*v, vstk_bytes(shape.stroke, has_fill, resolution));
  } else if (shape.stroke) {
    append("vstk", vstk_bytes(shape.stroke, has_fill, resolution));
  } else if (!has_fill && has_fill_block(blocks)) {
    // With neither fill nor stroke, a readable fill block would bring the fill back on reading, so
    // a stroke block is added just to turn it off.
    append("vstk", vstk_bytes(std::nullopt, false, resolution));
  }

  // 4. Live shape.
  if (auto v = find("vogk"); v != blocks.end()) {
    const auto d = live_from_vogk(v->data);
    if (!shape.live) {
      // A block that doesn't decode, such as one listing several shapes, is left in place; only
      // one that would give a live shape again is removed.
      if (d) blocks.erase(v);
    } else if (!(d && *d == *shape.live)) {
      // When the new shape can't be written, as with a polygon, the old block is erased, since it
      // would describe a different shape.
      if (auto data = vogk_bytes(*shape.live, resolution))
        set(*v, std::move(*data));
      else
        blocks.erase(v);
    }
  } else if (shape.live) {
    if (auto data = vogk_bytes(*shape.live, resolution)) append("vogk", std::move(*data));
  }
}

}  // namespace brevanto::io::vector_map
