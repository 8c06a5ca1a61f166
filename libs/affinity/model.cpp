/*
 * Turns the bytes of a stored document into spreads of layer trees. model::read unpacks and parses
 * "doc.dat", sets up one Reader and calls Reader::children for each spread; that call recurses
 * through the layers and asks Reader::kind for the content of each. Transforms are multiplied down
 * the tree, so shapes, clips and rasters come out in spread coordinates. Content that cannot be
 * read mostly becomes a counted warning and an Unsupported node, while an error returned from any
 * level ends the whole read. The Reader's warnings, layer count and ancestor set are shared by all
 * spreads, so the warning list is built last.
 */
#include "affinity/model.hpp"

#include <algorithm>
#include <cmath>

#include "affinity/outline.hpp"

namespace brevanto::affinity {

namespace {

// The classes that kind() reads through geometry::outline. The clip shapes accepted in children()
// are a narrower set, so a class added here does not become a clip by itself.
bool is_vector(Tag c) {
  return c == tag("PCrv") || c == tag("ShpN") || c == tag("ShRN") || c == tag("SNEN") || c == tag("SNRR") ||
         c == tag("Comp");
}

// Accepts a signed or an unsigned integer from 1 to 0xFFFFFFFF, which is why callers can cast the
// result to 32 bits without losing anything. Zero, negative, larger and non-integer values give
// nullopt.
std::optional<std::uint64_t> pixels_dimension(const Stream& s, std::size_t index, std::string_view t) {
  const Value* v = s.get(index, t);
  if (!v) return std::nullopt;
  std::uint64_t x = 0;
  if (const auto* i = v->get<value::Int>()) {
    if (i->v < 1) return std::nullopt;
    x = static_cast<std::uint64_t>(i->v);
  } else if (const auto* u = v->get<value::UInt>()) {
    x = u->v;
  } else {
    return std::nullopt;
  }
  if (x < 1 || x > 0xFFFFFFFFu) return std::nullopt;
  return x;
}

// Callers use the four numbers as left, top, right and bottom. A wrong count or a non-finite
// number rejects the whole box, but the order of the edges is not checked here.
std::optional<std::array<double, 4>> four(const Stream& s, std::size_t index, std::string_view t) {
  const Value* v = s.get(index, t);
  const auto* f = v ? v->get<value::Floats>() : nullptr;
  if (!f || f->v.size() != 4) return std::nullopt;
  for (double x : f->v)
    if (!std::isfinite(x)) return std::nullopt;
  return std::array<double, 4>{f->v[0], f->v[1], f->v[2], f->v[3]};
}

// The blend code of a layer ("Blnd", else the pass-through rule).
std::uint8_t blend_code(Reader& r, std::size_t index, Tag class_) {
  const Stream& s = r.stream;
  // Indexed by the variant when `sub` is 0. The codes left out are 1, used for pass-through below,
  // and 3, 7 and 16, which come from `sub` 1: variant 2 gives 4 with `sub` 0 but 3 with `sub` 1.
  static constexpr std::int8_t plain[26] = {0,  2,  4,  5,  6,  8,  9,  10, 11, 12, 13, 14, 15,
                                            17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
  if (const Value* v = s.get(index, "Blnd"))
    if (const auto* e = v->get<value::Enum>()) {
      // Variant 0 is Normal whatever `sub` holds, and returning here keeps a group with an
      // explicit Normal from reaching the pass-through rule at the end.
      if (e->variant == 0) return 0;
      if (e->variant <= 25 && e->sub == 0) return static_cast<std::uint8_t>(plain[e->variant]);
      if (e->sub == 1) {
        if (e->variant == 2) return 3;
        if (e->variant == 6) return 7;
        if (e->variant == 15) return 16;
      }
      r.warn("an unknown blend mode (imported as Normal)");
      return 0;
    }
  // Reached only when "Blnd" is absent or not an enum. A "Scop" or "Grup" then passes through
  // (code 1) unless "PasT" is explicitly false; other classes are Normal.
  if (s.bool_(index, "PasT") == std::optional<bool>(false)) return 0;
  return class_ == tag("Scop") || class_ == tag("Grup") ? 1 : 0;
}

}  // namespace

// The text itself is the key, so two call sites with the same wording share one count and one line
// in the list.
void Reader::warn(std::string_view text) {
  auto it = warnings.find(text);
  if (it == warnings.end()) warnings.emplace(std::string(text), 1);
  else ++it->second;
}

void Reader::warn_unread(std::string_view text, std::string_view name, std::string_view within) {
  warn(text);
  // An unnamed layer inside layers none of which is named lies in an unnamed group, not at
  // the top level.
  const bool nested = !within.empty() || !enclosing.empty();
  // Searches from the innermost enclosing layer outwards, passing over unnamed ones. With "A"
  // around an unnamed group, an unnamed layer in that group is reported as lying in "A".
  if (name.empty() && within.empty())
    for (auto it = enclosing.rbegin(); it != enclosing.rend() && within.empty(); ++it) within = *it;
  UnreadLayer layer{std::string(name), name.empty() ? std::string(within) : std::string(), name.empty() && nested, 1};
  auto it = unread_names.find(text);
  if (it == unread_names.end()) it = unread_names.emplace(std::string(text), std::vector<UnreadLayer>{}).first;
  // The search comes before the size check, so a layer already listed keeps being counted after
  // the list is full. It also stays short, as the list holds at most kListedNames entries.
  for (UnreadLayer& seen : it->second)
    if (seen.name == layer.name && seen.within == layer.within && seen.nested == layer.nested) {
      ++seen.count;
      return;
    }
  // Layers past the listed ones are only counted (in `warnings`), so a file of many
  // layers cannot make the warning long.
  if (it->second.size() < kListedNames) it->second.push_back(std::move(layer));
}

// The map is ordered by text, which gives the list its order. Texts recorded through warn() alone
// have no entry in `unread_names` and get no list of layers.
std::vector<std::string> Reader::warning_list() const {
  std::vector<std::string> out;
  for (const auto& [text, n] : warnings) {
    std::string line = n >= 2 ? text + " (" + std::to_string(n) + "\u00D7)" : text;
    if (const auto names = unread_names.find(text); names != unread_names.end() && !names->second.empty()) {
      line += ": ";
      std::uint64_t listed = 0;
      for (std::size_t i = 0; i < names->second.size(); ++i) {
        const UnreadLayer& l = names->second[i];
        const std::string k = std::to_string(l.count);
        if (i != 0) line += ", ";
        if (!l.name.empty())
          line += "\"" + l.name + "\"" + (l.count >= 2 ? " (" + k + "\u00D7)" : "");
        else
          line += (l.count >= 2 ? k + " unnamed layers" : std::string("an unnamed layer")) +
                  (!l.within.empty() ? " in \"" + l.within + "\"" : l.nested ? " in an unnamed group" : " at the top level");
        listed += l.count;
      }
      // `n` counts every recording and `listed` only those merged into an entry. Twelve recordings
      // whose eight entries stand for nine layers end in ", and 3 more".
      if (n > listed) line += ", and " + std::to_string(n - listed) + " more";
    }
    out.push_back(std::move(line));
  }
  return out;
}

// Reads the "Chld" objects of `index` in stored order. `parent` is the full transform of that
// object, and `depth` is its level, 0 for a spread. "MRst" children do not become nodes: the first
// usable one is returned as the mask for the caller to place.
Result<Children> Reader::children(std::size_t index, const Affine& parent, int depth) {
  Children out;
  const Stream& s = stream;
  for (const std::size_t child : s.objs(index, "Chld")) {
    if (!s.has(child)) continue;
    const Tag c = s.class_of(child);
    if (c == tag("MRst")) {
      // A hidden mask is dropped before it is decoded, so it neither takes the single mask slot
      // nor causes the warning about several masks.
      if (s.bool_(child, "Visi") == std::optional<bool>(false)) continue;
      auto m = raster::mask(*this, child, model::xfrm(s, child).then(parent));
      if (!m) return std::unexpected(m.error());
      if (!*m) continue;
      if (!out.mask) out.mask = std::move(**m);
      else warn("several pixel masks on one layer (only the first is used)");
      continue;
    }
    const auto name_of = [&](std::size_t at) -> std::string {
      if (const Value* d = s.get(at, "Desc"))
        if (const auto* t = d->get<value::Text>()) return t->v;
      return {};
    };
    // Children of a spread are level 1, so level 128 is the deepest one read. This bounds the
    // recursion; a layer beyond it is left out together with everything below it.
    if (depth + 1 > model::kMaxDepth) {
      warn_unread("layers nested deeper than 128 levels", name_of(child));
      continue;
    }
    // Counted over the whole document and never lowered. An object reachable through several
    // parents is read and counted once for each path, so this limit also bounds trees that grow by
    // sharing.
    if (++layers > model::kMaxLayers) return std::unexpected(Error::limit("too many layers"));
    // `ancestors` holds the layers on the path down to this one, so a failed insert means the
    // child is its own ancestor and descending would never end.
    if (!ancestors.insert(child).second) {
      warn_unread("a layer that contains itself", name_of(child));
      continue;
    }
    Node node;
    node.transform = model::xfrm(s, child).then(parent);
    node.class_ = c;
    node.name = name_of(child);
    node.visible = s.bool_(child, "Visi").value_or(true);
    if (const auto e = s.bool_(child, "Edtb")) node.locked = !*e;
    if (const auto o = s.f64(child, "Opac")) node.opacity = std::clamp(*o, 0.0, 1.0);
    node.blend = blend_code(*this, child, c);
    // The node stays in the tree without content and its children are still walked, but they
    // inherit the non-finite transform.
    if (!node.transform.finite()) {
      warn_unread("a layer with an invalid transform", node.name);
      node.kind = kind::Unsupported{};
    } else {
      // kind() is not given the name and takes it from `reading` for its warnings. The recursion
      // below overwrites it, which does no harm once this layer's kind has been read.
      reading = node.name;
      auto k = kind(child, c, node.transform, parent);
      if (!k) return std::unexpected(k.error());
      node.kind = std::move(*k);
    }
    std::optional<Raster> own_mask;
    // The children of a compound are not made into nodes; kind() handles the compound as a single
    // outline.
    if (c != tag("Comp")) {
      // Unnamed layers are pushed too, so that a layer inside them is reported as nested and not
      // as top level. The pop comes before the error check, keeping pushes and pops paired.
      enclosing.push_back(node.name);
      auto kids = children(child, node.transform, depth + 1);
      enclosing.pop_back();
      if (!kids) return std::unexpected(kids.error());
      node.children = std::move(kids->nodes);
      own_mask = std::move(kids->mask);
    }
    std::optional<Raster> attached;
    for (const std::size_t a : s.objs(child, "AdCh")) {
      if (!s.has(a)) continue;
      if (s.bool_(a, "Visi") == std::optional<bool>(false)) continue;
      const Tag ac = s.class_of(a);
      // Attached objects are placed relative to the layer that carries them, so their transform is
      // combined with the node's and not with the parent's.
      const Affine at = model::xfrm(s, a).then(node.transform);
      if (ac == tag("PCrv") || ac == tag("ShpN") || ac == tag("Comp")) {
        auto o = geometry::outline(*this, a, ac, at);
        if (!o) continue;
        // Outlines of several attached shapes are gathered into one clip path. The clip is set
        // even if an outline has no contours, and an empty clip differs from having none.
        if (!node.clip) node.clip = Path{};
        // Binding the loop to a member of the returned Path keeps that whole temporary alive until
        // the loop ends, so its contours can be moved out.
        for (SubPath& sp : o->path.transformed(at).subpaths) node.clip->subpaths.push_back(std::move(sp));
      } else if (ac == tag("MRst")) {
        auto m = raster::mask(*this, a, at);
        if (!m) return std::unexpected(m.error());
        if (!*m) continue;
        if (!attached) attached = std::move(**m);
        else warn("several pixel masks on one layer (only the first is used)");
      } else {
        warn_unread(std::string(model::describe(ac)) + " layers attached to other layers (imported without them)",
                    name_of(a), node.name);
      }
    }
    // A mask attached to the layer takes precedence over one found among its children.
    node.mask = attached ? std::move(attached) : std::move(own_mask);
    // Removing the child lets the same object appear again in a sibling branch without being taken
    // for a cycle. The error returns above skip this, as they end the whole read.
    ancestors.erase(child);
    const auto effects = s.objs(child, "FiEf");
    // An effect counts as active unless "Enab" is explicitly false, and several active effects on
    // a layer record one warning.
    if (!effects.empty() && std::any_of(effects.begin(), effects.end(), [&](std::size_t e) {
          return s.bool_(e, "Enab") != std::optional<bool>(false);
        }))
      warn("layer effects (shadows, glows, outlines, bevels\u2026)");
    out.nodes.push_back(std::move(node));
  }
  return out;
}

// `world` already includes the layer's own transform, while `parent` does not. Content that cannot
// be read gives Unsupported; the errors returned here come from raster and mask reading, or from a
// limit reached while unpacking an embedded file.
Result<Kind> Reader::kind(std::size_t index, Tag c, const Affine& world, const Affine& parent) {
  const Stream& s = stream;
  if (c == tag("Scop")) return kind::Scope{};
  if (c == tag("Grup")) return kind::Group{};
  if (is_vector(c)) {
    const bool artboard = s.bool_(index, "ABEn") == std::optional<bool>(true) ||
                          (s.obj(index, "phrp") && s.class_of(*s.obj(index, "phrp")) == tag("aprp"));
    if (artboard) {
      if (c != tag("ShpN")) warn("a converted artboard outline (imported at its bounding box)");
      // A missing or malformed box becomes all zeros, so the artboard then has no area and sits at
      // the transformed origin.
      const auto box = four(s, index, "ShpB").value_or(std::array<double, 4>{0, 0, 0, 0});
      if (std::fabs(world.b) > 1e-9 || std::fabs(world.c) > 1e-9 || world.a <= 0 || world.d <= 0)
        warn("a rotated or flipped artboard (imported at its bounding box)");
      kind::Artboard a;
      a.fills = paint::fills(*this, index, world);
      // All four corners are needed because a rotation changes which ones are extreme. A quarter
      // turn with b = 1 and c = -1 takes the box 0, 0, 100, 50 to the bounds -50, 0, 0, 100.
      const Point corners[4] = {world.apply({box[0], box[1]}), world.apply({box[0], box[3]}),
                                world.apply({box[2], box[1]}), world.apply({box[2], box[3]})};
      // Starting from a real corner and not from zero keeps the origin out of the bounds of an
      // artboard that lies away from it.
      a.bounds = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
      for (const Point& p : corners) {
        a.bounds[0] = std::min(a.bounds[0], p.x);
        a.bounds[1] = std::min(a.bounds[1], p.y);
        a.bounds[2] = std::max(a.bounds[2], p.x);
        a.bounds[3] = std::max(a.bounds[3], p.y);
      }
      return a;
    }
    auto o = geometry::outline(*this, index, c, world);
    if (!o) {
      warn_unread("a " + std::string(model::describe(c)) + " that could not be read", reading);
      return kind::Unsupported{};
    }
    kind::Shape shape;
    shape.fills = paint::fills(*this, index, world);
    const Value* bf = s.get(index, "BFFl");
    const Value* li = s.get(index, "LIFl");
    const auto count = [](const Value* v) {
      const auto* a = v ? v->get<value::Array>() : nullptr;
      return a ? a->v.size() : 0;
    };
    if (count(bf) >= 2 || count(li) >= 2) warn("several fills or strokes on one object (only the active one is imported)");
    if (const auto fo = s.f64(index, "FOpc"); fo && *fo < 0.999) warn("fill opacity (imported at full fill opacity)");
    if (s.obj(index, "Trns")) warn("transparency gradients (imported without them)");
    shape.strokes = paint::stroke(*this, index, world);
    // The outline comes back in the object's own coordinates and is moved to the spread's only
    // here.
    shape.path = o->path.transformed(world);
    shape.even_odd = o->even_odd;
    return shape;
  }
  if (c == tag("FRst")) {
    const auto bitmap = s.obj(index, "Bitm");
    const auto w = bitmap ? s.integer(*bitmap, "BmpW") : std::nullopt;
    const auto h = bitmap ? s.integer(*bitmap, "BmpH") : std::nullopt;
    if (!w || !h || *w <= 0 || *h <= 0) {
      warn_unread("fill layers without an area", reading);
      return kind::Unsupported{};
    }
    const double fw = static_cast<double>(*w), fh = static_cast<double>(*h);
    SubPath sp;
    sp.start = {0, 0};
    sp.closed = true;
    // Each segment repeats its end point as both control points, which makes a straight edge.
    // Three segments suffice, since `closed` supplies the fourth edge back to the origin.
    for (const Point p : {Point{fw, 0}, Point{fw, fh}, Point{0, fh}}) sp.segments.push_back({p, p, p});
    kind::Shape shape;
    shape.path = Path{{sp}}.transformed(world);
    // The rectangle is placed with `world` but its fill with `parent`, so the layer's own
    // transform shapes the area and not the paint.
    shape.fills = paint::fills(*this, index, parent);
    return shape;
  }
  if (c == tag("Rstr") || c == tag("ImgN")) {
    const auto bitmap = s.obj(index, "Bitm");
    if (!bitmap) {
      warn_unread("pixel layers without pixels", reading);
      return kind::Unsupported{};
    }
    if (s.class_of(*bitmap) != tag("DyBm")) {
      warn_unread("pixel layers stored in an unknown way", reading);
      return kind::Unsupported{};
    }
    const auto w = pixels_dimension(s, *bitmap, "BmpW"), h = pixels_dimension(s, *bitmap, "BmpH");
    if (!w || !h) return kind::Unsupported{};
    const bool tiled = s.get(*bitmap, "Sta1") != nullptr;
    const Value* bg = s.get(*bitmap, "Bckg");
    const auto* file = bg ? bg->get<value::PrefixedText>() : nullptr;
    // An "ImgN" prefers its embedded file even when it has stored tiles; an "Rstr" uses the file
    // only when it has none.
    if (file && !file->v.empty() && (c == tag("ImgN") || !tiled)) {
      auto bytes = archive.read(file->v);
      // Only a limit error ends the read. Any other failure to unpack or parse the file falls
      // through to the cached pixels below.
      if (!bytes && bytes.error().kind == Error::Kind::Limit) return std::unexpected(bytes.error());
      if (bytes) {
        auto inner = stream::parse(*bytes);
        if (!inner && inner.error().kind == Error::Kind::Limit) return std::unexpected(inner.error());
        if (inner) {
          const Value* d = inner->get(inner->root, "Data");
          const auto* blob = d ? d->get<value::Blob>() : nullptr;
          if (blob && !blob->v.empty()) {
            Raster raster;
            // The image bytes are kept as stored and not decoded here; the width and height come
            // from the bitmap object, not from the image file.
            raster.encoding = Raster::Encoding::Encoded;
            raster.bytes = blob->v;
            raster.transform = world;
            raster.width = static_cast<std::uint32_t>(*w);
            raster.height = static_cast<std::uint32_t>(*h);
            return kind::Pixels{std::move(raster)};
          }
        }
      }
      warn("an embedded image file that could not be read (its cached pixels were used)");
    }
    // The whole bitmap is requested unless "BitR" supplies a usable rectangle. Its edges are
    // clamped to the bitmap: on 100 by 80 pixels, -10, 0, 120, 80 becomes 0, 0, 100, 80.
    raster::Request q{0, 0, static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
    if (const Value* br = s.get(*bitmap, "BitR"))
      if (const auto* i = br->get<value::Ints>(); i && i->v.size() == 4 && i->v[0] >= -(std::int64_t{1} << 31) + 2) {
        auto cl = [](std::int64_t v, std::uint64_t hi) {
          return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, static_cast<std::int64_t>(hi)));
        };
        q = {cl(i->v[0], *w), cl(i->v[1], *h), cl(i->v[2], *w), cl(i->v[3], *h)};
      }
    if (file && tiled && c != tag("ImgN")) warn("edited placed images use their stored pixels");
    auto raster = raster::decode(*this, *bitmap, q, world);
    if (!raster) return std::unexpected(raster.error());
    if (!*raster) return kind::Unsupported{};
    return kind::Pixels{std::move(**raster)};
  }
  if (c == tag("RcRA")) {
    // The settings hang off the adjustment as a "RecP" object; a value outside its range
    // is brought into it.
    const auto settings = s.obj(index, "AdjP");
    if (settings && s.class_of(*settings) == tag("RecP")) {
      kind::Recolour r;
      r.hue = s.f64(*settings, "RecH").value_or(0.0);
      // Hue is a fraction of a turn, so it wraps where the other settings are clamped: 1.25
      // becomes 0.25 and -0.25 becomes 0.75.
      r.hue -= std::floor(r.hue);
      r.saturation = std::clamp(s.f64(*settings, "RecS").value_or(0.5), 0.0, 1.0);
      r.lightness = std::clamp(s.f64(*settings, "RecL").value_or(0.0), -1.0, 1.0);
      auto m = raster::mask(*this, index, world);
      if (!m) return std::unexpected(m.error());
      r.mask = std::move(*m);
      return r;
    }
    warn_unread("adjustment layers", reading);
    return kind::Unsupported{};
  }
  if (c == tag("EmbN")) {
    const auto holder = s.obj(index, "Bitm");
    const auto cached = holder ? s.obj(*holder, "Cach") : std::nullopt;
    const auto box = holder ? four(s, *holder, "ChBB") : std::nullopt;
    const auto w = cached ? pixels_dimension(s, *cached, "BmpW") : std::nullopt;
    const auto h = cached ? pixels_dimension(s, *cached, "BmpH") : std::nullopt;
    if (cached && box && w && h) {
      const auto& b = *box;
      // Scales the cached pixels to the size of the box and centres them on the origin before
      // `world` places them. A 400 by 200 picture in the box 100, 50, 300, 150 gets scale 0.5 and
      // offset -100, -50, so its far corner lands on 100, 50.
      const Affine picture = Affine{(b[2] - b[0]) / static_cast<double>(*w), 0, 0, (b[3] - b[1]) / static_cast<double>(*h),
                                    b[0] - (b[0] + b[2]) / 2, b[1] - (b[1] + b[3]) / 2}
                                 .then(world);
      auto raster = raster::decode(*this, *cached,
                                   {0, 0, static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)}, picture);
      if (!raster) return std::unexpected(raster.error());
      // If decoding yields no raster without an error, control falls through to the warning about
      // a missing picture.
      if (*raster) {
        warn("embedded documents and symbols (imported as pictures of them)");
        return kind::Pixels{std::move(**raster)};
      }
    }
    warn_unread("embedded documents and symbols without a cached picture", reading);
    return kind::Unsupported{};
  }
  if (c == tag("TxtA") || c == tag("TxtC") || c == tag("TxtF")) {
    if (auto t = text::frame(*this, index, c, world)) return std::move(*t);
    warn_unread("text whose story could not be read (master-page text, or an unknown layout)", reading);
    return kind::Unsupported{};
  }
  warn_unread(std::string(model::describe(c)) + " layers", reading);
  return kind::Unsupported{};
}

namespace model {

// The stored order differs from the order of Affine's fields: 1, 0, 10, 0, 1, 20 is a translation
// by (10, 20), with the third number going to e and the sixth to f.
Affine xfrm_of(const Stream& s, std::size_t index, std::string_view field) {
  const Value* v = s.get(index, field);
  const auto* f = v ? v->get<value::Floats>() : nullptr;
  if (!f || f->v.size() != 6) return Affine::identity();
  for (double x : f->v)
    if (!std::isfinite(x)) return Affine::identity();
  // Stored row by row: a c e, then b d f.
  return {f->v[0], f->v[3], f->v[1], f->v[4], f->v[2], f->v[5]};
}

// The returned view refers to string literals, so it stays valid after the call. The table is
// searched before the suffix rule below it.
std::string_view describe(Tag c) {
  struct Row {
    const char* tag;
    const char* text;
  };
  static constexpr Row rows[] = {{"Comp", "compound"}, {"3DLA", "3D"},      {"EmbN", "embedded document"},
                                 {"FRst", "fill"},     {"ImgN", "image"},   {"MPIN", "master page instance"},
                                 {"MRst", "mask"},     {"PCrv", "curve"},   {"Rstr", "pixel"},
                                 {"SNEN", "shape"},    {"SNRR", "shape"},   {"ShRN", "shape"},
                                 {"ShpN", "shape"},    {"SlcP", "slice"},   {"Slic", "slice"}};
  for (const Row& r : rows)
    if (tag(r.tag) == c) return r.text;
  // Compares only the low 16 bits of the tag, so that adjustment classes need no rows of their
  // own.
  if ((c & 0xFFFF) == ((static_cast<Tag>('R') << 8) | 'A')) return "adjustment";
  return "unknown";
}

Result<Document> read(std::span<const std::uint8_t> bytes, std::uint64_t file_limit, std::uint64_t document_limit) {
  auto archive = container::Archive::open(bytes, file_limit, document_limit);
  if (!archive) return std::unexpected(archive.error());
  auto data = archive->read("doc.dat");
  if (!data) return std::unexpected(data.error());
  auto parsed = stream::parse(*data);
  if (!parsed) return std::unexpected(parsed.error());
  const Stream& s = *parsed;
  // The fields are filled by position, so this list must follow their order in Reader. The Reader
  // refers to `parsed` and `archive`, which must outlive it.
  Reader r{s, *archive, {}, 0, {}, 72, 0, document_limit};
  Document doc;
  const std::size_t root = s.root;
  if (const auto uv = s.obj(root, "UVCn"); uv && s.has(*uv))
    if (const auto dpi = s.f64(*uv, "UPPI"); dpi && *dpi > 0 && *dpi < 100000) doc.dpi = *dpi;
  // Set before the first children() call, so that every layer is read with the document's
  // resolution; an absent or out-of-range "UPPI" leaves 72.
  r.resolution = doc.dpi;
  // Without an "NVer" object the producer stays absent. The version is added only if all three of
  // its numbers are present; otherwise the name stands alone.
  if (const auto nv = s.obj(root, "NVer")) {
    if (!s.has(*nv)) {
      doc.producer = "Affinity";
    } else {
      std::string name = "Affinity";
      if (const Value* p = s.get(*nv, "Prod"))
        if (const auto* t = p->get<value::Text>()) name = t->v;
      const auto ma = s.integer(*nv, "Majr"), mi = s.integer(*nv, "Minr"), bi = s.integer(*nv, "Bild");
      doc.producer = ma && mi && bi ? name + " " + std::to_string(*ma) + "." + std::to_string(*mi) + "." +
                                          std::to_string(*bi)
                                    : name;
    }
  }
  // The colour profile the document's RGB values are in.
  if (const auto icc = s.obj(root, "RGBP"); icc && s.has(*icc) && s.class_of(*icc) == tag("ICCP"))
    if (const Value* data = s.get(*icc, "Data")) {
      // The profile may be stored as either of two value types; with any other type the profile
      // stays absent.
      if (const auto* blob = data->get<value::Blob>()) doc.rgb_profile = blob->v;
      else if (const auto* bytes = data->get<value::Bytes>()) doc.rgb_profile = bytes->v;
    }
  const auto docr = s.obj(root, "DocR");
  if (!docr) return std::unexpected(Error::damaged("document has no root node"));
  for (const std::size_t sp : s.objs(*docr, "Chld")) {
    // A skipped entry adds no spread, so a document made up only of such entries fails below as
    // having no pages.
    if (!s.has(sp) || s.class_of(sp) != tag("Sprd")) {
      r.warn("an unknown kind of page");
      continue;
    }
    Spread spread;
    if (const auto md = s.obj(sp, "SpMd"))
      for (const std::size_t pg : s.objs(*md, "PagR"))
        if (const auto rc = four(s, pg, "rctp"); rc && (*rc)[2] > (*rc)[0] && (*rc)[3] > (*rc)[1])
          spread.pages.push_back(*rc);
    const auto sprb = four(s, sp, "SprB");
    // Without usable page rectangles, the spread is cut into equal columns. Bounds 0, 0, 200, 100
    // with a count of 2 give pages from 0 to 100 and from 100 to 200; a count of 1 leaves the page
    // list empty.
    if (spread.pages.empty() && sprb)
      if (const auto n = s.integer(sp, "PagC"); n && *n >= 2 && *n <= 16) {
        const auto& b = *sprb;
        const double w = (b[2] - b[0]) / static_cast<double>(*n);
        for (std::int64_t i = 0; i < *n; ++i)
          spread.pages.push_back({b[0] + w * static_cast<double>(i), b[1], b[0] + w * static_cast<double>(i + 1), b[3]});
      }
    // The bounds come from "SprB", else from the union of the pages, else from the document's
    // default size placed at the origin. If none is usable they stay all zero.
    if (sprb) {
      spread.bounds = *sprb;
    } else if (!spread.pages.empty()) {
      spread.bounds = spread.pages.front();
      for (const auto& p : spread.pages) {
        spread.bounds[0] = std::min(spread.bounds[0], p[0]);
        spread.bounds[1] = std::min(spread.bounds[1], p[1]);
        spread.bounds[2] = std::max(spread.bounds[2], p[2]);
        spread.bounds[3] = std::max(spread.bounds[3], p[3]);
      }
    } else if (const Value* v = s.get(*docr, "DfSz")) {
      if (const auto* f = v->get<value::Floats>();
          f && f->v.size() == 2 && std::isfinite(f->v[0]) && std::isfinite(f->v[1]) && f->v[0] > 0 && f->v[1] > 0)
        spread.bounds = {0, 0, f->v[0], f->v[1]};
    }
    spread.transparent = s.bool_(sp, "SprT").value_or(false);
    // Starting from the identity makes the spread's own coordinates the space of all its layers.
    auto kids = r.children(sp, Affine::identity(), 0);
    if (!kids) return std::unexpected(kids.error());
    spread.children = std::move(kids->nodes);
    if (kids->mask) r.warn("mask layers directly on a page (imported without them)");
    doc.spreads.push_back(std::move(spread));
  }
  if (doc.spreads.empty()) return std::unexpected(Error::damaged("document has no pages"));
  if (!s.objs(*docr, "MpCh").empty()) r.warn("master pages (their content is not placed on the pages that use them)");
  // Must follow the last warn() call, since the list is a copy of what has been recorded so far.
  doc.warnings = r.warning_list();
  return doc;
}

}  // namespace model
}  // namespace brevanto::affinity
