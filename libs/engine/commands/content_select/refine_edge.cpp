/*
 * Refines a selection or layer mask against image pixels and delivers the outcome in one of six
 * forms. The raw stroke list goes through refine_strokes, then refine_edge picks the mask and the
 * pixels, runs the matting code and turns the region into a surface with refined_surface. All of
 * that happens before the session is touched; an edit or a new document comes last, so an earlier
 * refusal leaves nothing changed. validate_refine_edge calls the same refine_strokes ahead of the
 * command, which keeps both sets of stroke errors alike.
 */
#include "engine/commands/content_select/refine_edge.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "algo/matting/decontaminate.hpp"
#include "algo/matting/refine.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/content_select/smartselect_cmds.hpp"
#include "engine/editing/composite_sampler.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::smartselect_cmds {

namespace {

using commands::Param;
using Result = std::expected<json::Value, EngineError>;
using matting::brush::EdgeStroke;

constexpr std::string_view kId = "select.refineEdge";
constexpr std::string_view kLabel = "Select and Mask";
// The error texts in refine_strokes spell out this limit and the next one as digits, so a changed
// value needs its message changed as well.
constexpr std::size_t kMaxStrokes = 4096;
constexpr std::size_t kMaxPoints = 100000;
constexpr double kMaxCoordinate = 10000000.0;
// Bounds two different things: the summed painted area in refine_strokes and the strokes' union
// box in refine_edge. It is a double because both are compared in doubles, where large products
// cannot overflow an integer.
constexpr double kMaxArea = 268435456.0;
constexpr std::string_view kOutputs[] = {"selection",   "layerMask",        "newLayer",
                                         "newLayerWithMask", "newDocument", "newDocumentWithMask"};

// The summary, verbatim: the stroke list's notation is more than the schema can say.
constexpr std::string_view kSummary =
    R"({"radius":px=0,"smartRadius":bool=false,"smooth":0..100=0,"feather":px=0,"contrast":0..100=0,"shiftEdge":-100..100=0,"decontaminate":bool=false,"amount":0..100=100,"output":"selection|layerMask|newLayer|newLayerWithMask|newDocument|newDocumentWithMask"="selection","sampleAllLayers":bool=false,"refineStrokes":[{"points":[[x,y],…],"size":px=30,"mode":"add|subtract"="add"},…]=[]} (refineStrokes: the Refine Edge Brush, in painting order: add refines the painted area from the image, subtract keeps the original edge there))";

struct RefineEdgeParams {
  double radius = 0.0;
  bool smart_radius = false;
  double smooth = 0.0;
  double feather = 0.0;
  double contrast = 0.0;
  double shift_edge = 0.0;
  bool decontaminate = false;
  double amount = 100.0;
  std::optional<std::string> output;  // not a string: the default output
  bool sample_all_layers = false;
  // Kept as raw JSON, because refine_strokes does the reading and words the errors itself.
  std::optional<json::Value> refine_strokes;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "radius", .min = 0, .max = 250, .shown = "px", .length = true}, self.radius);
    v.opt("smartRadius", self.smart_radius);
    v.opt(Param{"smooth", 0, 100}, self.smooth);
    v.opt(Param{.key = "feather", .min = 0, .max = 1000, .shown = "px", .length = true}, self.feather);
    v.opt(Param{"contrast", 0, 100}, self.contrast);
    v.opt(Param{"shiftEdge", -100, 100}, self.shift_edge);
    v.opt("decontaminate", self.decontaminate);
    v.opt(Param{"amount", 0, 100}, self.amount);
    v.opt(Param{.key = "output",
                .words = "selection|layerMask|newLayer|newLayerWithMask|newDocument|newDocumentWithMask",
                .fallback = "selection"},
          self.output);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt(Param{.key = "refineStrokes",
                .shown = "[{\"points\":[[x,y],…],\"size\":px,\"mode\":\"add|subtract\"},…]",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.refine_strokes);
  }
};

// One entry of "refineStrokes", its members as given; refine_strokes checks them in the
// order of its messages.
struct StrokeForm {
  // A null pointer means the member is absent, which lets refine_strokes tell a missing size or
  // mode (allowed) from one of the wrong type (an error).
  commands::forms::Member points = nullptr, size = nullptr, mode = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("points", self.points, commands::forms::member);
    v.opt_with("size", self.size, commands::forms::member);
    v.opt_with("mode", self.mode, commands::forms::member);
  }
};

EngineError refine_bad(std::string_view message) { return brevanto::bad(kId, message); }

float clamp_f(double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); }

// The painted area of the command's rule: size^2 + size x length per stroke, the length
// summed in doubles from float hypotenuses; a length that is not finite is infinite.
double painted_area(const std::vector<EdgeStroke>& strokes) {
  // A stroke of size 30 through (0,0) and (30,40) has length 50 and counts 900 + 1500 = 2400. A
  // single click has length 0 and counts its square alone, 900.
  double total = 0.0;
  for (const EdgeStroke& s : strokes) {
    double len = 0.0;
    for (std::size_t i = 1; i < s.points.size(); ++i)
      len += static_cast<double>(std::hypot(s.points[i].first - s.points[i - 1].first,
                                            s.points[i].second - s.points[i - 1].second));
    if (!std::isfinite(len)) return HUGE_VAL;
    const double size = s.size;
    total += size * size + size * len;
  }
  return total;
}

// The mask a refined region becomes. Default 0: the region alone (matting::region_surface).
// A mask that revealed by default was refined over the whole canvas: the canvas holds the
// refined bytes and everything outside it keeps the old default.
Surface refined_surface(const std::optional<selection::Region>& region, const Surface& old, const Rect& canvas,
                        bool reveals_by_default) {
  // A missing region is passed on as null, so the caller gets a surface in this case too.
  if (!reveals_by_default) return matting::region_surface(region ? &*region : nullptr);
  Surface s(old.format);
  s.default_ = old.default_;
  const std::array<float, 1> zero{0.0f};
  // The region may be smaller than the canvas. Without this fill, canvas pixels outside its bounds
  // would still read the revealing default, though the refinement left them uncovered.
  s.fill_rect(canvas, zero);
  if (region && !region->bounds.is_empty()) s.write_interleaved(region->bounds, region->coverage);
  s.prune();
  return s;
}

// A first component other than zero counts as revealing, so a partly revealing default does too.
// An empty default pixel counts as hiding.
bool default_reveals(const Surface& s) {
  const std::vector<float> d = s.default_pixel();
  return !d.empty() && d[0] != 0.0f;
}

// Builds a complete mask rather than changing the old one: when it replaces a layer's mask, the
// former density, feather, link and enabled settings go with it. Density 1 and feather 0 add no
// further change to the refined values.
LayerMask mask_of(Surface surface) {
  LayerMask m = LayerMask::reveal_all();
  m.surface = std::move(surface);
  m.enabled = true;
  m.linked = true;
  m.density = 1.0f;
  m.feather = 0.0f;
  return m;
}

// Follows the choice of mask in refine_edge: a selection is refined first and goes back to the
// selection, while a layer's mask is the default target just when there is no selection and the
// active layer has one.
std::string_view default_output(const DocState& st) {
  if (!st.doc->selection && st.active_layer)
    if (const Layer* l = st.doc->layer(*st.active_layer); l != nullptr && l->mask) return "layerMask";
  return "selection";
}

// Works in three stages: check the parameters, refine into a detached result_mask, then deliver it
// by `output`. The pointers `mask`, `active` and `own` lead into the current document, so they are
// used for reading, and the edits look the layer up again by id.
Result refine_edge(Session& s, const RefineEdgeParams& p) {
  matting::RefineParams rp;
  rp.radius = clamp_f(p.radius, 0, 250);
  rp.smooth = clamp_f(p.smooth, 0, 100);
  rp.feather = clamp_f(p.feather, 0, 1000);
  rp.contrast = clamp_f(p.contrast, 0, 100);
  rp.shift_edge = clamp_f(p.shift_edge, -100, 100);
  rp.smart_radius = p.smart_radius;
  // Parsed before the active document is asked for, so a bad stroke is reported even when no
  // document is open.
  auto strokes = refine_strokes(p.refine_strokes ? &*p.refine_strokes : nullptr);
  if (!strokes) return std::unexpected(std::move(strokes.error()));
  const float amount = clamp_f(p.amount, 0, 100);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  // The brush holds one byte per pixel of its strokes' union box: bounded like the
  // painted area, so that far-apart clicks cannot ask for the box between them.
  const Rect box = matting::brush::area_of(*strokes, canvas);
  // Two clicks of size 30 at (0,0) and (20000,20000) paint just 1800 by the area rule, yet on a
  // canvas holding both their box is about 400 million pixels, above the 268 435 456 allowed.
  if (static_cast<double>(box.width()) * static_cast<double>(box.height()) > kMaxArea)
    return std::unexpected(refine_bad("refineStrokes paint too large an area"));
  std::string output(default_output(*st));
  if (p.output) output = *p.output;
  if (std::find(std::begin(kOutputs), std::end(kOutputs), output) == std::end(kOutputs))
    return std::unexpected(refine_bad(
        "output must be selection|layerMask|newLayer|newLayerWithMask|newDocument|newDocumentWithMask"));
  // Decontamination changes colours, which neither a selection nor a mask can carry, so these two
  // outputs become a new layer with a mask. The answer's "output" then names that form, not the
  // one asked for.
  if (p.decontaminate && (output == "selection" || output == "layerMask")) output = "newLayerWithMask";

  // The mask to refine: the selection, else the active layer's mask.
  const Document& doc = *st->doc;
  const Layer* active = st->active_layer ? doc.layer(*st->active_layer) : nullptr;
  // The selection wins even when the output is "layerMask"; in that case the layer's old mask is
  // replaced by the refined selection and not read at all.
  const Surface* mask = doc.selection ? &*doc.selection : (active != nullptr && active->mask ? &active->mask->surface : nullptr);
  if (mask == nullptr) return std::unexpected(EngineError::failed("no selection or layer mask"));
  const bool reveals = default_reveals(*mask);
  const Rect area = reveals ? canvas : mask->content_bounds();
  const std::optional<matting::brush::EdgeBrush> brush = matting::brush::EdgeBrush::create(*strokes, canvas);
  // Null selects the composite below: when all layers are asked for, when there is no active
  // layer, or when the active layer has no surface of its own.
  const Surface* own = !p.sample_all_layers && active != nullptr ? active->surface() : nullptr;
  // Called on the spot so that each sampler lives in its own branch for the length of the call,
  // while both branches yield the same result type.
  segment::Expected<std::optional<selection::Region>> refined = [&] {
    const matting::MaskReader reader = matting::surface_reader(*mask);
    const matting::brush::EdgeBrush* b = brush ? &*brush : nullptr;
    if (own != nullptr) {
      segment::SurfaceSampler sampler(*own);
      return matting::refine_mask_with(sampler, reader, area, canvas, rp, b);
    }
    CompositeSampler sampler(st->doc);
    return matting::refine_mask_with(sampler, reader, area, canvas, rp, b);
  }();
  if (!refined) return std::unexpected(segmentation_error("Refine Edge", refined.error()));
  const std::optional<selection::Region>& region = *refined;
  // Built while `mask` still points at the old surface. At most one delivery branch moves it away,
  // so a new branch must not use it after another has.
  Surface result_mask = refined_surface(region, *mask, canvas, reveals);

  if (output == "selection") {
    // With no region left, a mask that hides by default would select nothing, so the selection is
    // removed instead of kept empty. One that reveals by default still reveals outside the canvas
    // and stays.
    const bool keep = region.has_value() || reveals;
    auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      if (keep)
        d.selection = std::move(result_mask);
      else
        d.selection.reset();
      return 0;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    // Asked for afresh, since `st` was taken before the edit.
    const DocState* after = s.active_state();
    return json::Value(json::Object{{"output", "selection"},
                                    {"selected", after != nullptr && after->doc->selection.has_value()}});
  }
  // The outputs from here on need a layer. The selection output has already returned, so it also
  // works with no layer active.
  if (active == nullptr) return std::unexpected(EngineError::failed("no active layer"));
  // Held by value because each edit works on its own Document and finds the layer there through
  // layer_mut; `active` belongs to the document before the edit.
  const LayerId layer_id = active->id;
  if (output == "layerMask") {
    auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      Layer* l = d.layer_mut(layer_id);
      if (l == nullptr) return std::unexpected(EngineError::failed("no active layer"));
      l->mask = mask_of(std::move(result_mask));
      // The refined shape now lives in the mask, so the selection is dropped in the same undo
      // step.
      d.selection.reset();
      return 0;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(json::Object{{"output", "layerMask"}, {"layer", json::Value(layer_id.value)}, {"selected", false}});
  }

  // The pixel outputs.
  const Surface* pixels = active->surface();
  if (pixels == nullptr)
    return std::unexpected(
        EngineError::failed("the active layer is " + commands::kind_with_article(*active) + " layer without pixels"));
  // An empty region stands in when nothing was left, so decontaminate and masked_copy get a region
  // in either case.
  const selection::Region coverage = region ? *region : selection::Region{};
  Surface px = p.decontaminate ? matting::decontaminate(*pixels, coverage, rp.radius, amount) : *pixels;
  const bool with_mask = output == "newLayerWithMask" || output == "newDocumentWithMask";
  // With no mask to carry the coverage, it goes into the pixels themselves. Decontamination comes
  // first and so works on the layer's unmasked pixels.
  if (!with_mask) px = matting::masked_copy(px, coverage);
  // Moves `px` and, for the outputs with a mask, `result_mask` into the layer, so it may run just
  // once per command. The new-layer branch returns before the new-document one could call it
  // again.
  const auto build = [&](std::string_view name) {
    Layer l = Layer::create(name, LayerContent(std::move(px)));
    if (with_mask) l.mask = mask_of(std::move(result_mask));
    return l;
  };
  if (output == "newLayer" || output == "newLayerWithMask") {
    LayerId created;
    auto done = s.edit(kLabel, [&](Document& d, std::optional<LayerId>& act) -> std::expected<int, EngineError> {
      Layer* src = d.layer_mut(layer_id);
      if (src == nullptr) return std::unexpected(EngineError::failed("no active layer"));
      // The source is hidden, not deleted, so the new layer above it is not seen over the old
      // pixels and the original can be shown again.
      src->visible = false;
      Layer l = build(d.copy_name(src->name));
      created = d.insert_above(layer_id, std::move(l));
      d.selection.reset();
      // Writing to `act` makes the new layer the active one as part of the same edit.
      act = created;
      return 0;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return json::Value(
        json::Object{{"output", json::Value(output)}, {"layer", json::Value(created.value)}, {"selected", false}});
  }
  Document fresh = Document::create("Untitled", doc.width, doc.height, doc.mode, doc.depth);
  // Size, mode and depth are given at creation; resolution, profile, colour table and duotone are
  // copied too, so the same pixel values keep their meaning in the new document.
  fresh.resolution = doc.resolution;
  fresh.icc_profile = doc.icc_profile;
  fresh.color_table = doc.color_table;
  fresh.duotone = doc.duotone;
  Layer l = build(active->name);
  // Read before the layer is moved into the document on the next line.
  const LayerId created = l.id;
  fresh.layers.push_back(std::move(l));
  const std::size_t index = s.add_document(std::move(fresh));
  return json::Value(json::Object{{"output", json::Value(output)},
                                  {"document", json::Value(static_cast<std::uint64_t>(index))},
                                  {"layer", json::Value(created.value)},
                                  {"selected", false}});
}

}  // namespace

// Stops at the first error and returns no partial list. Size and mode are optional per stroke; a
// stroke without them keeps the defaults of EdgeStroke.
std::expected<std::vector<EdgeStroke>, EngineError> refine_strokes(const json::Value* value) {
  std::vector<EdgeStroke> out;
  if (value == nullptr || value->is_null()) return out;
  const json::Array* list = value->if_array();
  if (list == nullptr) return std::unexpected(refine_bad("refineStrokes must be an array of strokes"));
  if (list->size() > kMaxStrokes) return std::unexpected(refine_bad("refineStrokes holds more than 4096 strokes"));
  std::size_t points = 0;
  for (const json::Value& entry : *list) {
    if (!entry.is_object())
      return std::unexpected(refine_bad(
          R"(each refineStrokes entry must be {"points":[[x,y],…],"size":px,"mode":"add|subtract"})"));
    const StrokeForm form = commands::forms::read<StrokeForm>(entry, "stroke");
    const json::Array* pts = form.points != nullptr ? form.points->if_array() : nullptr;
    if (pts == nullptr || pts->empty()) return std::unexpected(refine_bad("each stroke needs a non-empty points array"));
    // Counted over all strokes together and tested before the reserve below, so a huge list is
    // refused before memory is set aside for its points.
    points += pts->size();
    if (points > kMaxPoints) return std::unexpected(refine_bad("refineStrokes holds more than 100000 points"));
    EdgeStroke stroke;
    stroke.points.reserve(pts->size());
    for (const json::Value& pt : *pts) {
      const json::Array* xy = pt.if_array();
      const json::Number* x = xy != nullptr && xy->size() == 2 ? (*xy)[0].if_number() : nullptr;
      const json::Number* y = xy != nullptr && xy->size() == 2 ? (*xy)[1].if_number() : nullptr;
      const auto fits = [](const json::Number* n) {
        // The limit is tested on the double, before the narrowing to float, and a missing or
        // wrongly typed coordinate arrives here as null and fails as well.
        return n != nullptr && std::isfinite(n->as_f64()) && std::abs(n->as_f64()) <= kMaxCoordinate;
      };
      if (!fits(x) || !fits(y)) return std::unexpected(refine_bad("stroke points must be [x,y] pairs of finite numbers"));
      stroke.points.emplace_back(static_cast<float>(x->as_f64()), static_cast<float>(y->as_f64()));
    }
    if (form.size != nullptr) {
      const json::Number* n = form.size->if_number();
      // Written as a negated range so that a NaN, which fails every comparison, is refused too.
      if (n == nullptr || !(n->as_f64() >= 1.0 && n->as_f64() <= 5000.0))
        return std::unexpected(refine_bad("stroke size must be 1..5000 px"));
      stroke.size = static_cast<float>(n->as_f64());
    }
    if (form.mode != nullptr) {
      const std::string* m = form.mode->if_string();
      if (m == nullptr || (*m != "add" && *m != "subtract"))
        return std::unexpected(refine_bad("stroke mode must be add|subtract"));
      stroke.add = *m == "add";
    }
    out.push_back(std::move(stroke));
  }
  // A stroke of size 5000 and length 50000 counts 25 000 000 + 250 000 000 = 275 000 000 and is
  // refused; at length 48000 it counts 265 000 000 and passes. The negated test also refuses an
  // infinite area.
  if (!(painted_area(out) <= kMaxArea)) return std::unexpected(refine_bad("refineStrokes paint too large an area"));
  return out;
}

std::optional<EngineError> validate_refine_edge(const json::Value& params) {
  const auto p = commands::read_params<RefineEdgeParams>(params, kId);
  // Parameters that do not read as a record give no error here; this function reports stroke
  // errors alone.
  if (!p) return std::nullopt;
  auto strokes = refine_strokes(p->refine_strokes ? &*p->refine_strokes : nullptr);
  if (!strokes) return std::move(strokes.error());
  return std::nullopt;
}

CommandSpec refine_edge_spec() {
  return commands::with_summary(
      commands::command<RefineEdgeParams, refine_edge>(kId, "Refine Edge", {}, has_selection_or_mask), kSummary);
}

}  // namespace brevanto::smartselect_cmds
