/*
 * Places and paints pixels on planes seen in perspective, turning a JSON request into one edit of
 * a raster layer. The planes and focal length are solved first, then the paste sources are copied
 * out of the current document or the clipboard, so most refusals come before the edit begins.
 * Inside the edit a target layer is chosen, pastes are composited onto it in list order, and clone
 * strokes follow, each seeing what was drawn before it. The planes, focal length and counts then
 * go back as JSON. The same scene drives pastes, strokes and the answer, so a plane index means
 * the same plane throughout.
 */
#include "engine/commands/perspective_planes/vp_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/editing/clip.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "geom/homography.hpp"
#include "raster/surface.hpp"

namespace brevanto::vp_cmds {

namespace {

constexpr std::string_view kId = "filter.vanishingPoint";
constexpr std::string_view kLabel = "Dudivavoz Ezada";
constexpr std::string_view kMenu[] = {"Filter"};

constexpr std::string_view kSummary =
    R"({"planes":[{"corners":[[x,y]×4]} | {"from":plane,"edge":"top|right|bottom|left","angle":deg=90,"depth":1}],"focalLength":px=0,"paste":[{"plane":0,"layer":id? (else the clipboard),"at":[u,v]=[0.25,0.25],"width":0..1=0.5}],"clone":[{"source":[x,y],"points":[[x,y]],"size":px=40,"hardness":0..100=50,"opacity":0..100=100}],"newLayer":bool=false})";

// The members as given, for the schema the registry lists and the fuzz test draws from; the
// handler reads them by its own rules and texts.
struct VpRecord {
  std::optional<json::Value> planes, focal_length, paste, clone, new_layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    // A missing, empty or non-array `planes` gets its refusal from scene, which words it with an
    // example of the expected form.
    v.opt(Param{.key = "planes",
                .shown = "[{…}…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.planes);
    v.opt(Param{.key = "focalLength", .shown = "px", .takes = record::json_type::number},
          self.focal_length);
    v.opt(Param{.key = "paste", .shown = "[{…}…]", .takes = record::json_type::sequence},
          self.paste);
    v.opt(Param{.key = "clone", .shown = "[{…}…]", .takes = record::json_type::sequence},
          self.clone);
    v.opt(Param{.key = "newLayer", .shown = "bool", .takes = record::json_type::boolean},
          self.new_layer);
  }
};

using commands::forms::Member;
using commands::forms::member;

// The forms as the handler reads them, by its own rules: the parameters, a plane entry, a
// paste entry and a clone entry.
struct VpForm {
  // A null member means the key wasn't given. The handler tells that apart from a value of the
  // wrong type only where it checks the type itself, as clamped_member does.
  Member planes = nullptr, focal_length = nullptr, paste = nullptr, clone = nullptr, new_layer = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("planes", self.planes, member);
    v.opt_with("focalLength", self.focal_length, member);
    v.opt_with("paste", self.paste, member);
    v.opt_with("clone", self.clone, member);
    v.opt_with("newLayer", self.new_layer, member);
  }
};
struct PlaneForm {
  Member corners = nullptr, from = nullptr, edge = nullptr, angle = nullptr, depth = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("corners", self.corners, member);
    v.opt_with("from", self.from, member);
    v.opt_with("edge", self.edge, member);
    v.opt_with("angle", self.angle, member);
    v.opt_with("depth", self.depth, member);
  }
};
struct PasteForm {
  Member plane = nullptr, layer = nullptr, at = nullptr, width = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("plane", self.plane, member);
    v.opt_with("layer", self.layer, member);
    v.opt_with("at", self.at, member);
    v.opt_with("width", self.width, member);
  }
};
struct CloneForm {
  Member source = nullptr, points = nullptr, size = nullptr, hardness = nullptr, opacity = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("source", self.source, member);
    v.opt_with("points", self.points, member);
    v.opt_with("size", self.size, member);
    v.opt_with("hardness", self.hardness, member);
    v.opt_with("opacity", self.opacity, member);
  }
};

// Folds "absent" and "not an array" into null, so callers need a single test for both.
const json::Array* array_of(Member m) { return m != nullptr ? m->if_array() : nullptr; }

EngineError bad(std::string message) { return EngineError::invalid_params(kId, message); }

// Absent, non-numeric and non-finite values all come back as nullopt, so callers that use value_or
// fall back to their default and no NaN reaches the geometry from here.
std::optional<double> number(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// A non-negative integer.
std::optional<std::uint64_t> index(const json::Value* v) {
  // A fraction such as 1.5 is rejected rather than rounded, so it can't silently pick a
  // neighbouring plane or layer.
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr || !n->is_integer()) return std::nullopt;
  return n->as_u64();
}

// The four corners of an entry's "corners".
std::optional<vanishing::VpPlane> corners(const PlaneForm& entry) {
  const json::Array* a = array_of(entry.corners);
  // Entries past the fourth are ignored, but one unreadable point among the first four rejects the
  // whole set; a plane is never built from part of its corners.
  if (a == nullptr || a->size() < 4) return std::nullopt;
  vanishing::VpPlane p;
  for (std::size_t k = 0; k < 4; ++k) {
    const auto c = pt((*a)[k]);
    if (!c) return std::nullopt;
    p.corners[k] = *c;
  }
  return p;
}

// JSON has no notation for infinity or NaN, so such results are answered as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Out-of-range numbers are pulled to the nearest limit instead of refused: with limits 0.01 and
// 10, a value of 20 becomes 10. The fallback passes through the same clamp.
double clamp_or(const json::Value* v, double fallback, double lo, double hi) {
  return std::clamp(number(v).value_or(fallback), lo, hi);
}

// clamp_or for the member `key` of the list entry `where`: a value of another type than a
// number is refused as the record reader words it, never read as left out.
std::expected<double, EngineError> clamped_member(const json::Value* v, std::string_view where, std::string_view key,
                                                  double fallback, double lo, double hi) {
  // The type is checked before clamp_or runs, because clamp_or would quietly turn a string into
  // the fallback. An absent value skips the check and takes the fallback; a size of 5000 is still
  // clamped to 2000.
  if (v != nullptr)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Number, key, *v))
      return std::unexpected(bad(std::string(where) + ": " + *why));
  return clamp_or(v, fallback, lo, hi);
}

struct Paste {
  // Held by value, so a paste taken from the layer being edited keeps its pixels from before the
  // edit, even after earlier pastes have changed that layer.
  Surface source;
  std::size_t plane = 0;
  Rect rect;
  std::array<double, 2> at{0.25, 0.25};
  double width = 0.5;
};

}  // namespace

// Elements after the second are ignored; if either coordinate isn't a finite number, the whole
// point is rejected.
std::optional<std::array<double, 2>> pt(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (a == nullptr || a->size() < 2) return std::nullopt;
  const auto x = number(&(*a)[0]), y = number(&(*a)[1]);
  if (!x || !y) return std::nullopt;
  return std::array<double, 2>{*x, *y};
}

// Returns nullopt when the command can run, otherwise the reason it can't. An active id that the
// document doesn't resolve counts as no active layer.
std::optional<std::string> has_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  if (l->content.kind() == LayerContent::Kind::Raster) return std::nullopt;
  return "Dudivavoz Ezada needs a pixel layer (active layer is " + commands::kind_with_article(*l) + " layer)";
}

// Builds the planes in list order and returns either a complete scene or a refusal. The first
// plane must have its own corners, since there is no earlier plane to tear it off and the focal
// length may be estimated from it.
std::expected<vanishing::Scene, EngineError> scene(const json::Value& params, double width, double height) {
  // 1. and 2.
  const VpForm form = commands::forms::read<VpForm>(params, "VanishingPoint");
  const json::Array* list = array_of(form.planes);
  if (list == nullptr || list->empty())
    return std::unexpected(bad(R"(pass `planes`: [{"corners":[[x,y]×4]}, {"from":0,"edge":"top","angle":90}])"));
  const auto first = corners(commands::forms::read<PlaneForm>((*list)[0], "plane"));
  if (!first) return std::unexpected(bad("the first plane needs four `corners`"));
  // 3.
  vanishing::Scene out;
  out.cx = width / 2.0;
  out.cy = height / 2.0;
  // A given focal length counts only above 1, so the documented default of 0 means "work it out".
  // Without an estimate from the first plane, a 4000 x 3000 canvas gets 4000. This has to be
  // settled before any tear_off, which runs on the scene.
  if (const auto f = number(form.focal_length); f && *f > 1.0)
    out.focal = *f;
  else if (const auto est = first->focal(out.cx, out.cy))
    out.focal = *est;
  else
    out.focal = std::max(width, height);
  out.planes.push_back(*first);
  // 4.
  for (std::size_t i = 1; i < list->size(); ++i) {
    const PlaneForm entry = commands::forms::read<PlaneForm>((*list)[i], "plane");
    // Four readable corners win over `from`; an entry that has both is not torn off.
    if (const auto c = corners(entry)) {
      out.planes.push_back(*c);
      continue;
    }
    const auto from = index(entry.from);
    // At this point out.planes holds only planes built before this entry, so the bound rules out
    // references to itself or to later entries. For the second entry only 0 is accepted.
    if (!from || *from >= out.planes.size())
      return std::unexpected(bad("plane " + std::to_string(i) + ": `corners` or `from` (an earlier plane)"));
    // An absent or non-string edge stays at top, while a string that isn't one of the four names
    // is refused.
    std::size_t edge = vanishing::kTop;
    if (const json::Value* e = entry.edge; e != nullptr && e->if_string() != nullptr) {
      const std::string& name = *e->if_string();
      if (name == "top")
        edge = vanishing::kTop;
      else if (name == "right")
        edge = vanishing::kRight;
      else if (name == "bottom")
        edge = vanishing::kBottom;
      else if (name == "left")
        edge = vanishing::kLeft;
      else
        return std::unexpected(bad("plane " + std::to_string(i) + ": unknown edge `" + name + "`"));
    }
    const double angle = number(entry.angle).value_or(90.0);
    const double depth = number(entry.depth).value_or(1.0);
    // Angle and depth are passed on without clamping; a combination that tear_off rejects ends the
    // whole request, not just this plane.
    if (!out.tear_off(static_cast<std::size_t>(*from), edge, angle, depth))
      return std::unexpected(bad("plane " + std::to_string(i) + " would lie behind the camera"));
  }
  // 5.
  // Corners far enough out overflow the solve into a matrix of infinities and NaNs, which
  // maps nothing: such a plane is as degenerate as a singular one.
  for (const vanishing::VpPlane& p : out.planes) {
    // Solving the unit square onto the corners serves here only as a test. It runs after all
    // planes are built, so torn-off planes are tested as well as given ones.
    const auto h = Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, p.corners);
    if (!h || !std::all_of(h->m.begin(), h->m.end(), [](double v) { return std::isfinite(v); }))
      return std::unexpected(bad("a plane is degenerate"));
  }
  return out;
}

void over(Surface& dest, const Surface& source_in) {
  // Only this rectangle is read and written, so destination pixels outside the source's content
  // stay as they are.
  const Rect r = source_in.content_bounds();
  if (r.is_empty()) return;
  const Surface source = source_in.format == dest.format ? source_in : source_in.convert(dest.format);
  const std::vector<float> s = source.read_region(r);
  std::vector<float> d = dest.read_region(r);
  const std::size_t n = dest.channels();
  if (!dest.format.alpha) {
    // Without a destination alpha there is nothing to blend by: every pixel in the rectangle is
    // replaced, including those where the source was transparent before conversion.
    d = s;
  } else {
    for (std::size_t i = 0; i + n <= d.size(); i += n) {
      const double sa = s[i + n - 1], da = d[i + n - 1];
      // Source-over with unmultiplied colours, alpha being the last channel. With sa = 0.5 and da
      // = 0.5, o = 0.5 + 0.5 * 0.5 = 0.75; a source colour of 1 over 0 gives 0.5 / 0.75, about
      // 0.67. Dividing by o undoes the alpha weighting, and the test for o > 0 avoids 0/0 where
      // both are transparent.
      const double o = sa + da * (1.0 - sa);
      for (std::size_t c = 0; c + 1 < n; ++c)
        d[i + c] = o > 0.0 ? static_cast<float>((sa * s[i + c] + (1.0 - sa) * da * d[i + c]) / o) : 0.0f;
      d[i + n - 1] = static_cast<float>(o);
    }
  }
  dest.write_region(r, d);
}

std::expected<json::Value, EngineError> vanishing_point(Session& s, const json::Value& params) {
  // 1. and 2.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Sharing ownership keeps this document alive while paste sources are looked up in it by
  // pointer.
  const std::shared_ptr<const Document> source_doc = st->doc;
  const double width = source_doc->width, height = source_doc->height;
  auto sc = scene(params, width, height);
  if (!sc) return std::unexpected(std::move(sc.error()));
  const VpForm form = commands::forms::read<VpForm>(params, "VanishingPoint");

  // 3. The pastes' sources, copied before the edit.
  std::vector<Paste> pastes;
  if (const json::Array* list = array_of(form.paste)) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const PasteForm e = commands::forms::read<PasteForm>((*list)[i], "paste");
      Paste p;
      // A plane index that is absent or unreadable means plane 0; one that is readable but too
      // large is refused.
      p.plane = static_cast<std::size_t>(index(e.plane).value_or(0));
      if (p.plane >= sc->planes.size())
        return std::unexpected(bad("paste " + std::to_string(i) + ": no plane " + std::to_string(p.plane)));
      // A readable layer id takes precedence over the clipboard. An id without pixels of its own,
      // such as a missing layer, is refused rather than replaced by the clipboard.
      if (const auto id = index(e.layer)) {
        const LayerId lid{*id};
        const Layer* l = source_doc->layer(lid);
        const Surface* px = l != nullptr ? l->surface() : nullptr;
        if (px == nullptr) return std::unexpected(EngineError::no_such_layer(lid));
        p.source = *px;
      } else {
        const Clip* clip = s.clipboard.get();
        // The clipboard is examined only for a paste that needs it, so requests that name their
        // layers work with an empty one.
        if (clip == nullptr || clip->surface.content_bounds().is_empty())
          return std::unexpected(bad("paste " + std::to_string(i) + ": nothing on the clipboard (or pass `layer`)"));
        p.source = clip->surface;
      }
      // Measuring the content bounds leaves empty margins around the source out of the rectangle
      // that is placed on the plane.
      p.rect = p.source.content_bounds();
      // An `at` that isn't a readable point leaves the default of 0.25, 0.25.
      if (e.at != nullptr)
        if (const auto uv = pt(*e.at)) p.at = *uv;
      p.width = clamp_or(e.width, 0.5, 0.01, 10.0);
      pastes.push_back(std::move(p));
    }
  }
  // 4.
  const json::Array* clones = array_of(form.clone);
  const bool new_layer = commands::forms::flag(form.new_layer, false);

  // 5. to 10.
  LayerId target{};
  std::size_t dabs = 0;
  // Returning an error from this callback abandons the edit, so refusals found halfway, such as a
  // malformed clone entry after pastes were drawn, leave the document as it was.
  auto done = s.edit(kLabel, [&](Document& doc, std::optional<LayerId>& active) -> std::expected<void, EngineError> {
    // 6.
    std::optional<Surface> base;
    // Set only for a new layer: the flattened image from before any paste or stroke, which the
    // clone strokes sample.
    if (new_layer) {
      const PixelFormat format = layer_pixel_format(doc);
      auto flat = flatten_to_surface(std::make_shared<const Document>(doc), format, std::nullopt);
      if (!flat)
        return std::unexpected(EngineError::failed("not enough memory for this operation (" + flat.error().message() +
                                                   "); the document was not changed"));
      base = std::move(*flat);
      target = doc.insert_above(active, Layer::raster(doc.next_layer_name(kLabel), format));
    } else {
      // The enable test doesn't cover a new layer, which can be inserted with no active one;
      // painting in place needs an active layer to exist.
      if (!active) return std::unexpected(EngineError::failed("no active layer"));
      target = *active;
    }
    if (doc.layer(target) == nullptr) return std::unexpected(EngineError::no_such_layer(target));
    const Locks locks = doc.effective_locks(target);
    Layer* layer = doc.layer_mut(target);
    // Checked on the target rather than on the active layer, and before any pixel is touched.
    if (locks.pixels || locks.all)
      return std::unexpected(EngineError::failed("layer \"" + layer->name + "\" is locked"));
    Surface* pixels = layer->content.get_if<LayerContent::Raster>();
    if (pixels == nullptr) return std::unexpected(EngineError::failed("Dudivavoz Ezada needs a pixel layer"));
    // 7.
    for (const Paste& p : pastes) {
      // There are two levels of result: the outer one reports failure, and an empty inner one
      // means this paste has nothing to composite. Pastes run before the strokes, so strokes can
      // sample the pasted pixels.
      auto pasted = vanishing::paste(*sc, p.plane, p.source, p.rect, p.at, p.width);
      if (!pasted)
        return std::unexpected(EngineError::failed("not enough memory for this operation (" +
                                                   pasted.error().message() + "); the document was not changed"));
      if (*pasted) over(*pixels, **pasted);
    }
    // 8.
    if (clones != nullptr)
      for (std::size_t i = 0; i < clones->size(); ++i) {
        const CloneForm e = commands::forms::read<CloneForm>((*clones)[i], "clone");
        const auto source = e.source != nullptr ? pt(*e.source) : std::nullopt;
        if (!source) return std::unexpected(bad("clone " + std::to_string(i) + ": `source` [x,y]"));
        std::vector<std::array<double, 2>> points;
        // Unreadable points are skipped one by one, unlike `source`, whose absence refuses the
        // entry.
        if (const json::Array* ps = array_of(e.points))
          for (const json::Value& v : *ps)
            if (const auto q = pt(v)) points.push_back(*q);
        const std::string where = "clone " + std::to_string(i);
        const auto size = clamped_member(e.size, where, "size", 40.0, 1.0, 2000.0);
        if (!size) return std::unexpected(std::move(size.error()));
        const auto hardness = clamped_member(e.hardness, where, "hardness", 50.0, 0.0, 100.0);
        if (!hardness) return std::unexpected(std::move(hardness.error()));
        const auto opacity = clamped_member(e.opacity, where, "opacity", 100.0, 0.0, 100.0);
        if (!opacity) return std::unexpected(std::move(opacity.error()));
        // The stroke is painted on a working copy, rebuilt for each entry from the current pixels
        // so that later strokes can pick up earlier ones. With a new layer the copy is the
        // flattened image with that layer's pastes and strokes laid over it, since base doesn't
        // contain them.
        Surface canvas = *pixels;
        if (base) {
          canvas = *base;
          over(canvas, *pixels);
        }
        // The state before the stroke is kept so that painted pixels can be found by comparison.
        const Surface unchanged = canvas;
        // The percentages become fractions here, so the default hardness of 50 is passed as 0.5.
        dabs += vanishing::clone_stroke(*sc, canvas, *source, points, *size, *hardness / 100.0, *opacity / 100.0);
        // The union covers both states, so pixels that gained content and pixels that lost it are
        // both compared.
        const Rect region = Rect::union_(canvas.content_bounds(), unchanged.content_bounds());
        if (region.is_empty()) continue;
        // Both states go through the same conversion before they are compared, so rounding in the
        // conversion can't make an untouched pixel look painted.
        const Surface painted = canvas.format == pixels->format ? canvas : canvas.convert(pixels->format);
        const Surface before = unchanged.format == pixels->format ? unchanged : unchanged.convert(pixels->format);
        // Working in parts of at most 256 pixels a side keeps the float buffers small however
        // large the canvas is.
        for (const Rect part : region.grid(256)) {
          const std::vector<float> a = painted.read_region(part), b = before.read_region(part);
          std::vector<float> t = pixels->read_region(part);
          const std::size_t n = pixels->channels();
          bool changed = false;
          // A pixel is copied whole, all n channels, as soon as one channel differs; with n = 4, k
          // = 8 is the third pixel. Only pixels the stroke changed move over. Copying the full
          // canvas would put the entire flattened image into a new layer.
          for (std::size_t k = 0; k + n <= t.size(); k += n)
            if (!std::equal(a.begin() + k, a.begin() + k + n, b.begin() + k)) {
              std::copy(a.begin() + k, a.begin() + k + n, t.begin() + k);
              changed = true;
            }
          // Parts the stroke didn't change are not written back.
          if (changed) pixels->write_region(part, t);
        }
      }
    // 9. and 10.
    pixels->prune();
    // A newly inserted layer becomes the active one; otherwise this leaves the selection as it
    // was.
    active = target;
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));

  // 11.
  json::Array planes;
  for (const vanishing::VpPlane& p : sc->planes) {
    // Lifting uses the same centre and focal length as the scene, so lengths are measured on the
    // plane in space and not on its foreshortened image.
    const auto& P = p.lift(sc->cx, sc->cy, sc->focal).points;
    const auto len = [](const vanishing::Vec3& a, const vanishing::Vec3& b) {
      return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    };
    // The two sides 0-1 and 3-2 are summed and divided by the sum of 0-3 and 1-2, so opposite
    // sides that differ slightly average out: 3 + 3 over 2 + 2 gives 1.5. A zero divisor gives a
    // non-finite value, which is answered as null.
    const double aspect = (len(P[0], P[1]) + len(P[3], P[2])) / (len(P[0], P[3]) + len(P[1], P[2]));
    json::Array cs;
    for (const auto& c : p.corners) cs.push_back(json::Value(json::Array{finite_or_null(c[0]), finite_or_null(c[1])}));
    planes.push_back(json::Value(json::Object{{"corners", json::Value(std::move(cs))}, {"aspect", finite_or_null(aspect)}}));
  }
  return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(target.value))},
                                  {"focal", finite_or_null(sc->focal)},
                                  {"planes", json::Value(std::move(planes))},
                                  {"pasted", json::Value(static_cast<unsigned long long>(pastes.size()))},
                                  {"dabs", json::Value(static_cast<unsigned long long>(dabs))}});
}

std::vector<CommandSpec> specs() {
  // has_layer only decides whether the command is offered; vanishing_point makes its own checks of
  // the document, layer and locks when it runs.
  CommandSpec row{.id = kId,
                  .label = "Dudivavoz Ezada…",
                  .menu = kMenu,
                  .params = kSummary,
                  .enabled = has_layer,
                  .run = vanishing_point,
                  .shortcut = "Cmd+Alt+V",
                  .recordable = true,
                  .schema = nullptr,
                  .traits = kFadeable};
  return {commands::with_summary(commands::with_schema<VpRecord>(row), kSummary)};
}

}  // namespace brevanto::vp_cmds
