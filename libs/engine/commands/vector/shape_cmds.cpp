/*
 * Creates, edits, describes, rasterizes and merges vector shape layers, and copies fills and
 * strokes between them. The usual handler gets a typed parameter record, changes the shape inside
 * one session edit, renders its pixel cache again before that edit ends, and then reads the layer
 * back as the reply. The live parameters and psd_raw are useful only while they agree with the
 * path, so code that replaces the path drops or renews them. Copied paint lives in a clipboard
 * kept with the session, which the copy and paste handlers share with the enable tests.
 */
#include "engine/commands/vector/shape_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/rasterize.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/commands/vector/shape_records.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "engine/commands/vector/style_forms.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "vector/boolean.hpp"
#include "vector/flatten.hpp"
#include "vector/shape_render.hpp"
#include "vector/shapes.hpp"

namespace brevanto::vector_cmds {

namespace {

using commands::Given;
using commands::Param;
using Result = std::expected<json::Value, EngineError>;
using vector::LiveShape;
using vector::PathOp;

// These ids serve both the registration in shape_specs and the parameter errors, so a message
// names the command as it is registered.
constexpr std::string_view kCreate = "shape.create";
constexpr std::string_view kEdit = "shape.edit";

std::unexpected<EngineError> invalid(std::string_view id, std::string_view message) {
  return std::unexpected(EngineError::invalid_params(id, message));
}
std::unexpected<EngineError> failed(std::string message) {
  return std::unexpected(EngineError::failed(std::move(message)));
}

// Alpha goes into its own slot of the colour; the fourth channel stays 0 because RGB uses three.
Color foreground(const Session& s) {
  const Rgba fg = s.tool.foreground;
  return Color{ColorMode::Rgb, {fg[0], fg[1], fg[2], 0.0f}, fg[3]};
}

// Asks for the effective locks, not for the layer's own flags. Either the pixel lock or the full
// lock is enough to refuse.
bool locked(const Document& d, LayerId id) {
  const Locks l = d.effective_locks(id);
  return l.pixels || l.all;
}

std::string not_a_shape(const Layer& l) {
  return "layer " + std::to_string(l.id.value) + " is " + commands::kind_with_article(l) + " layer, not a shape layer";
}

// The name is derived from the live values and not stored. A Rect with radii 0, 0, 8, 0 is
// "roundedRect" and one with four zeros is "rect"; a Polygon with star_ratio 0.5 is "star" and
// with 1.0 "polygon". edit_shape passes the result on to live_from_params, so a name returned here
// for a live shape must stay one that function accepts.
std::string kind_name(const vector::ShapeLayer& shape) {
  if (!shape.live) return "path";
  const auto& v = shape.live->value;
  if (const auto* r = std::get_if<LiveShape::Rect>(&v))
    return std::ranges::any_of(r->radii, [](double x) { return x > 0.0; }) ? "roundedRect" : "rect";
  if (std::holds_alternative<LiveShape::Ellipse>(v)) return "ellipse";
  if (const auto* p = std::get_if<LiveShape::Polygon>(&v)) return p->star_ratio < 1.0 ? "star" : "polygon";
  return "line";
}

// Takes the kind as the caller spelled it, hence two spellings each for the rectangles, and gives
// the stem for next_layer_name. A kind not listed, "path" among them, becomes "Shape".
std::string_view name_prefix(std::string_view kind) {
  if (kind == "rect" || kind == "rectangle") return "Rectangle";
  if (kind == "roundRect" || kind == "roundedRect") return "Rounded Rectangle";
  if (kind == "ellipse") return "Ellipse";
  if (kind == "polygon") return "Polygon";
  if (kind == "star") return "Star";
  if (kind == "line") return "Line";
  return "Shape";
}

// ---- Rendering and the shape edit ------------------------------------------------------

template <class F>
Result with_shape(Session& s, LayerId id, std::string_view label, F&& change) {
  // The lock is tested before the edit is opened, so a locked layer is refused without starting a
  // transaction. With no document open the test is passed over and the next line answers.
  if (const DocState* st = s.active_state(); st != nullptr && locked(*st->doc, id))
    return failed("shape layer is locked");
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    vector::ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
    if (shape == nullptr) return failed(not_a_shape(*l));
    // An error from the change leaves here, before the refresh, and becomes the result of the
    // edit.
    if (auto done = change(*shape, *l); !done) return std::unexpected(std::move(done.error()));
    // Has to follow the change: until this call the cache shows the old path and paint, and
    // shape_info takes its bounds from that cache.
    refresh_shape(d, *shape);
    // Stands for success only; callers build their reply with shape_info once the edit has ended.
    return json::Value();
  });
}

using Change = std::expected<void, EngineError>;

// ---- shape.create ----------------------------------------------------------------------

// The values of "path", "fill" and "stroke" are their own forms (path_forms.hpp,
// style_forms.hpp), read by the handlers; a given null means no fill or no stroke.
struct CreateParams {
  std::string kind = "rect";
  LiveParams live;
  Given<json::Value> path, fill, stroke;
  std::optional<std::string> name;
  // add_to and op belong together: op is read only when add_to names a target layer, and it then
  // defaults to Combine.
  std::optional<std::uint64_t> add_to;
  std::optional<std::string> op;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("kind", self.kind);
    LiveParams::fields(self.live, v);
    v.opt(Param{.key = "path", .takes = record::json_type::map}, self.path);
    v.opt(Param{.key = "fill",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence |
                         record::json_type::map},
          self.fill);
    v.opt(Param{.key = "stroke", .own_type_rule = true, .takes = record::json_type::map},
          self.stroke);
    v.opt("name", self.name);
    v.opt("addTo", self.add_to);
    v.opt("op", self.op);
  }
};

// The path, fill and stroke are parsed and validated before the document is touched. Then one of
// two edits runs: with add_to the components are appended to an existing shape layer, otherwise a
// new layer is inserted. Kind "path" leaves live empty, since a free path has no parameters it
// could be rebuilt from.
Result shape_create(Session& s, const CreateParams& p) {
  const std::string& kind = p.kind;
  vector::Path path;
  std::optional<LiveShape> live;
  if (kind == "path") {
    if (!p.path.given) return invalid(kCreate, "kind \"path\" needs `path`");
    auto parsed = parse_path(p.path.value);
    if (!parsed) return invalid(kCreate, parsed.error());
    path = std::move(*parsed);
  } else {
    auto made = live_from_params(kCreate, kind, p.live, std::nullopt);
    if (!made) return std::unexpected(std::move(made.error()));
    path = shapes::live_path(*made);
    live = *made;
  }
  const Color fg = foreground(s);
  // The default paint, replaced only when "fill" was given. If the optional is empty after that,
  // the shape has no fill.
  std::optional<Fill> fill = Fill{Fill::Solid{fg}};
  if (p.fill.given) {
    auto f = parse_fill(p.fill.value);
    if (!f) return invalid(kCreate, f.error());
    fill = std::move(*f);
  }
  std::optional<vector::ShapeStroke> stroke;
  if (p.stroke.given) {
    // There is no earlier stroke to merge into, hence nullopt where edit_shape passes the shape's
    // own stroke.
    auto st = parse_stroke(p.stroke.value, std::nullopt, fg);
    if (!st) return invalid(kCreate, st.error());
    stroke = std::move(*st);
  }
  // Serves both branches below. The append branch validates again, because there the joined path
  // meets the target's stroke, a pair that has not been checked yet.
  if (auto ok = curves::validate_shape(path, stroke); !ok) return invalid(kCreate, ok.error());
  // On this branch the target layer keeps its own fill, stroke and name; only components are added
  // to it.
  if (const auto target = p.add_to) {
    PathOp op = PathOp::Combine;
    if (p.op) {
      const auto named = op_from(*p.op);
      if (!named) return invalid(kCreate, "unknown `op`");
      op = *named;
    }
    const LayerId id{*target};
    auto done = with_shape(s, id, "Add Shape", [&](vector::ShapeLayer& shape, Layer&) -> Change {
      // sp is a copy, so the parsed path stays as it was. Each added component gets the same
      // operation: appending a path of two components with "subtract" marks both as Subtract.
      for (vector::Subpath sp : path.subpaths) {
        sp.op = op;
        shape.path.subpaths.push_back(std::move(sp));
      }
      // The joined outline no longer matches the live parameters. If they stayed, a later edit of
      // one of them would rebuild the path without the added components.
      shape.live.reset();
      shape.psd_raw = nullptr;
      if (auto ok = curves::validate_shape(shape.path, shape.stroke); !ok)
        return std::unexpected(EngineError::invalid_params(kCreate, ok.error()));
      return {};
    });
    if (!done) return done;
    return shape_info(s, id);
  }
  const std::optional<std::string>& name = p.name;
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  LayerId made{};
  // insert_above needs the active layer as it was before the command. Only then does active move
  // to the new layer, while made carries the id out of the lambda for shape_info.
  auto done = s.edit("New Shape Layer", [&](Document& d, std::optional<LayerId>& active) -> Result {
    vector::ShapeLayer shape;
    shape.path = path;
    shape.fill = fill;
    shape.stroke = stroke;
    shape.live = live;
    // Rendered while the shape is still a local; the next line moves it into the layer, and the
    // local must not be used after that.
    refresh_shape(d, shape);
    Layer l = Layer::create(name ? *name : d.next_layer_name(name_prefix(kind)), LayerContent(std::move(shape)));
    made = d.insert_above(active, std::move(l));
    active = made;
    return json::Value();
  });
  if (!done) return done;
  return shape_info(s, made);
}
}  // namespace

// Gives callers outside this file the same record reading and the same handler as the registered
// command, as shape_create itself has internal linkage.
std::expected<json::Value, EngineError> create_shape(Session& s, const json::Value& params) {
  return commands::run_typed<CreateParams, shape_create>(s, params);
}

namespace {

// ---- shape.edit ------------------------------------------------------------------------

// "kind" keeps whether it was given: any live-shape key, "kind" included, regenerates the
// live shape. "move" and "transform" are taken when they are arrays of numbers.
struct EditParams {
  std::optional<LayerId> layer;
  Given<json::Value> path;
  Given<std::string> kind;
  LiveParams live;
  // Kept as raw JSON because numbers() decides later whether they fit. An absent key leaves a null
  // here, which numbers() turns into no change.
  json::Value move, transform;
  std::optional<std::string> op;
  std::optional<std::uint64_t> subpath;
  std::optional<std::string> fill_rule;
  Given<json::Value> fill, stroke;
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(commands::Param{.key = "path", .own_type_rule = true, .takes = record::json_type::map},
          self.path);
    v.opt("kind", self.kind);
    LiveParams::fields(self.live, v);
    v.opt(Param{.key = "move", .takes = record::json_type::sequence}, self.move);
    v.opt(Param{.key = "transform", .takes = record::json_type::sequence}, self.transform);
    v.opt("op", self.op);
    v.opt("subpath", self.subpath);
    v.opt("fillRule", self.fill_rule);
    v.opt(Param{.key = "fill",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence |
                         record::json_type::map},
          self.fill);
    v.opt(Param{.key = "stroke", .own_type_rule = true, .takes = record::json_type::map},
          self.stroke);
    v.opt("name", self.name);
  }
};

// The first n elements of the value when it is an array of at least n numbers.
template <std::size_t N>
std::optional<std::array<double, N>> numbers(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (a == nullptr || a->size() < N) return std::nullopt;
  std::array<double, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    // A single element that is not a number rejects the whole array: [5,"x"] as a move gives
    // nothing, and edit_shape then leaves out the move without an error.
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::nullopt;
    out[i] = n->as_f64();
  }
  return out;
}

// Applies the given parts in a fixed order: path, live parameters, transform, move, operation,
// fill rule, fill, stroke, and last a validation of the result. The shape is changed in place
// along the way, so a late refusal leaves it partly edited and relies on the surrounding session
// edit to discard it.
Change edit_shape(const Session& s, const EditParams& p, vector::ShapeLayer& shape) {
  auto bad = [](std::string_view m) -> Change { return std::unexpected(EngineError::invalid_params(kEdit, m)); };
  if (p.path.given) {
    auto parsed = parse_path(p.path.value);
    if (!parsed) return bad(parsed.error());
    shape.path = std::move(*parsed);
    // Live parameters sent together with a path therefore need a "kind" as well: with "path" and
    // "rect" alone, the test for a live shape below refuses the request.
    shape.live.reset();
    shape.psd_raw = nullptr;
  }
  if (p.kind.given || p.live.any()) {
    std::string kind;
    // Without a usable "kind" the name of the present live shape is taken, so {"rect":[0,0,20,10]}
    // sent to an ellipse leaves it an ellipse.
    if (p.kind.taken) {
      kind = p.kind.value;
    } else {
      if (!shape.live) return bad("this shape has no live-shape parameters; pass `kind` or `path`");
      kind = kind_name(shape);
    }
    // A radius above zero turns a plain rectangle into a rounded one, so a caller can round its
    // corners by sending "radii" without a kind. Radii that are all zero leave the kind as "rect".
    if (kind == "rect")
      if (const auto r = radii(p.live); r && std::ranges::any_of(*r, [](double x) { return x > 0.0; })) kind = "roundedRect";
    auto made = live_from_params(kEdit, kind, p.live, shape.live);
    if (!made) return std::unexpected(std::move(made.error()));
    // Parameters equal to the present ones leave path and psd_raw untouched, so restating the
    // current values does not replace an outline that was kept so far.
    if (!shape.live || !(*made == *shape.live)) {
      shape.path = shapes::live_path(*made);
      shape.live = *made;
      shape.psd_raw = nullptr;
    }
  }
  // The transform comes before the move, and the order shows in the result: with transform
  // [2,0,0,2,0,0] and move [10,0], x = 5 goes to 10 and then to 20, while the other order would
  // give 30.
  if (const auto m = numbers<6>(p.transform))
    transform_shape(shape, Affine{{(*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4], (*m)[5]}});
  if (const auto d = numbers<2>(p.move)) transform_shape(shape, Affine::translate((*d)[0], (*d)[1]));
  if (p.op) {
    const auto op = op_from(*p.op);
    if (!op) return bad("unknown op `" + *p.op + "`");
    // The index counts from 0 and may name the first component, which the default loop below
    // passes over.
    if (const auto k = p.subpath) {
      if (*k >= shape.path.subpaths.size()) return bad("no such subpath");
      shape.path.subpaths[*k].op = *op;
    } else {
      // Starts at 1 because the first component is the base the others act on. With three
      // components "subtract" marks the second and the third; with a single one nothing is marked.
      for (std::size_t i = 1; i < shape.path.subpaths.size(); ++i) shape.path.subpaths[i].op = *op;
    }
    // Rebuilding from live parameters replaces the whole path and would lose the operation just
    // set, so the shape becomes a plain path.
    shape.live.reset();
  }
  if (p.fill_rule) {
    const std::string& t = *p.fill_rule;
    // Letters A to Z are lowered before the comparison, so "EvenOdd" matches too. Any other text
    // selects NonZero and raises no error.
    const bool even = t.size() == 7 && std::ranges::equal(t, std::string_view("evenodd"), [](char a, char b) {
                        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                      });
    shape.path.fill_rule = even ? vector::FillRule::EvenOdd : vector::FillRule::NonZero;
  }
  if (p.fill.given) {
    auto f = parse_fill(p.fill.value);
    if (!f) return bad(f.error());
    shape.fill = std::move(*f);
  }
  if (p.stroke.given) {
    // The present stroke goes in as the base, so a request with only "width" keeps the other
    // stroke settings.
    auto st = parse_stroke(p.stroke.value, shape.stroke, foreground(s));
    if (!st) return bad(st.error());
    shape.stroke = std::move(*st);
  }
  // Comes last and looks at path and stroke together, since either of them may have changed above.
  if (auto ok = curves::validate_shape(shape.path, shape.stroke); !ok) return bad(ok.error());
  return {};
}

// Sets the name on the layer, not on the shape, and only after edit_shape has accepted the rest.
// combine_shapes calls this too, with an EditParams it fills by hand, when a single layer is
// meant.
Result shape_edit(Session& s, const EditParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const std::optional<std::string>& name = p.name;
  auto done = with_shape(s, *id, "Edit Shape", [&](vector::ShapeLayer& shape, Layer& l) -> Change {
    if (auto e = edit_shape(s, p, shape); !e) return e;
    if (name) l.name = *name;
    return {};
  });
  if (!done) return done;
  return shape_info(s, *id);
}

// ---- shape.info and shape.rasterize ----------------------------------------------------

constexpr std::string_view kInfoNote = "→ {layer,name,kind,path,fill,stroke,live,bounds:[x,y,w,h]}";

Result info(Session& s, const commands::LayerParamsNoted<kInfoNote>& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  return shape_info(s, *id);
}

// Uses s.edit directly and not with_shape, because the layer's content is replaced here and
// with_shape would go on to refresh a shape that no longer exists.
Result rasterize(Session& s, const commands::LayerParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto done = s.edit("Rasterize Shape", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    vector::ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
    if (shape == nullptr) return failed("layer " + std::to_string(id->value) + " is not a shape layer");
    // The cache is dereferenced below, so a shape that has not been rendered yet is rendered
    // first.
    if (!shape->cache) refresh_shape(d, *shape);
    const PixelFormat format = canvas_geom::render_format(d);
    // Takes over the cached surface when its format already fits the document and converts it
    // otherwise. This must happen before the content is replaced, as shape points into that
    // content and dangles afterwards.
    Surface pixels = shape->cache->format == format ? std::move(*shape->cache) : shape->cache->convert(format);
    l->content = LayerContent(std::move(pixels));
    // Keys of PSD blocks that carry vector content. Left on the layer, they would go on describing
    // vector data for what is now a pixel layer.
    static constexpr std::array<std::string_view, 8> kVectorKeys{"SoCo", "GdFl", "PtFl", "vscg",
                                                                 "vsms", "vmsk", "vstk", "vogk"};
    std::erase_if(l->psd_blocks, [](const PsdBlock& b) {
      const std::string_view key(reinterpret_cast<const char*>(b.key.data()), b.key.size());
      return std::ranges::find(kVectorKeys, key) != kVectorKeys.end();
    });
    return json::Value();
  });
  if (!done) return done;
  // The layer is no longer a shape, so shape_info would refuse it; the reply holds just the id.
  return json::Value(json::Object{{"layer", json::Value(id->value)}});
}

// "layer.rasterize.shape": a given "layer" (whatever its value) as "shape.rasterize", else
// every selected shape layer through the general rasterize command, as one undo step.
struct RasterizeShapesParams : commands::GivenLayerParams {
  static constexpr std::string_view kNote = "(no layer: every selected shape layer)";
};

Result rasterize_shapes(Session& s, const RasterizeShapesParams& p) {
  // What counts is that the key was given, not its value: a "layer" without a usable id leads to
  // the active layer and not to the whole selection.
  if (p.layer.given) return rasterize(s, commands::LayerParams{p.layer.value});
  return extra_cmds::rasterize(s, p.layer, "shape");
}

// ---- The fill and stroke clipboard -----------------------------------------------------

constexpr std::string_view kCopyFillNote = "(copies active shape layer fill)";
constexpr std::string_view kCopyStrokeNote = "(copies active shape layer stroke)";
constexpr std::string_view kPasteFillNote = "(pastes copied fill onto active shape layer)";
constexpr std::string_view kPasteStrokeNote = "(pastes copied stroke onto active shape layer)";

// Changes the session's clipboard and not the document, so no edit is opened. The stroke slot
// stays as it was, which lets a fill and a stroke come from different shapes.
Result copy_fill(Session& s, const commands::NoParamsNoted<kCopyFillNote>&) {
  auto shape = active_shape(s);
  if (!shape) return failed(std::move(shape.error()));
  if (!(*shape)->fill) return failed("shape has no fill");
  shape_clipboard(s).fill.emplace(*(*shape)->fill);
  return json::Value();
}

// Stores the complete stroke, not only its paint. Pasting therefore replaces the target's stroke
// outright, where shape.edit merges into it.
Result copy_stroke(Session& s, const commands::NoParamsNoted<kCopyStrokeNote>&) {
  auto shape = active_shape(s);
  if (!shape) return failed(std::move(shape.error()));
  if (!(*shape)->stroke) return failed("shape has no stroke");
  shape_clipboard(s).stroke.emplace(*(*shape)->stroke);
  return json::Value();
}

// Pastes what `put` sets under `label`, once `copied` says something was copied.
template <class F>
Result paste(Session& s, std::optional<LayerId> layer, bool copied, std::string_view empty, std::string_view label,
             F&& put) {
  // Must come before put can run, because put dereferences the pointer to the copied value.
  if (!copied) return failed(std::string(empty));
  auto id = commands::layer_or_active(s, layer);
  if (!id) return std::unexpected(std::move(id.error()));
  auto done = with_shape(s, *id, label, [&](vector::ShapeLayer& shape, Layer&) -> Change {
    put(shape);
    return {};
  });
  if (!done) return done;
  return shape_info(s, *id);
}

Result paste_fill(Session& s, const commands::LayerParamsNoted<kPasteFillNote>& p) {
  const ShapeClipboard* clip = shape_clipboard_if(s);
  // Null covers both cases, no clipboard in this session yet and a clipboard whose fill slot is
  // empty.
  const Fill* copied = clip != nullptr && clip->fill ? &*clip->fill : nullptr;
  return paste(s, p.layer, copied != nullptr, "no shape fill copied", "Paste Fill",
               [&](vector::ShapeLayer& shape) { shape.fill = *copied; });
}

Result paste_stroke(Session& s, const commands::LayerParamsNoted<kPasteStrokeNote>& p) {
  const ShapeClipboard* clip = shape_clipboard_if(s);
  // Points into the session's clipboard. The paste assigns from it and leaves the slot filled, so
  // the same stroke can be pasted again.
  const vector::ShapeStroke* copied = clip != nullptr && clip->stroke ? &*clip->stroke : nullptr;
  return paste(s, p.layer, copied != nullptr, "no shape stroke copied", "Paste Complete Stroke",
               [&](vector::ShapeLayer& shape) { shape.stroke = *copied; });
}

// ---- Combining shapes ------------------------------------------------------------------

constexpr std::string_view kCombineNote =
    "(no layer/subpath and two or more shape layers selected: merges them into the top-most, whose components "
    "above the bottom layer's take the operation)";

struct CombineParams {
  static constexpr std::string_view kNote = kCombineNote;
  // Given tells a key that is present from one that is absent: either key being present, even
  // without a value, keeps the command on one layer and rules out a merge.
  Given<std::optional<LayerId>> layer;
  Given<std::optional<std::uint64_t>> subpath;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "subpath", .shown = "index", .note = "default all but the first"}, self.subpath);
  }
};

struct MergeParams {
  static constexpr std::string_view kNote =
      "(bakes the path operations into plain combined outlines, polygons of the exact area; no layer and "
      "several shape layers selected: merges them into the top-most first)";
  Given<std::optional<LayerId>> layer;
  // In document pixels; merge_components clamps it before use.
  double tolerance = 0.1;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    v.opt(Param{.key = "tolerance", .shown = "px"}, self.tolerance);
  }
};

// The selected shape layers that take part in a merge, when the call names no target and
// at least two take part; else nothing.
std::expected<std::optional<std::vector<LayerId>>, EngineError> combine_targets(const Session& s, bool named) {
  if (named) return std::nullopt;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The order of this list decides the merge: merge_shape_layers takes the first id as the bottom
  // layer and the last as the one that survives.
  std::vector<LayerId> ids = layer_multi_cmds::top_level(*st->doc, st->selected_layers());
  std::erase_if(ids, [&](LayerId id) {
    const Layer* l = st->doc->layer(id);
    return l == nullptr || l->content.kind() != LayerContent::Kind::Shape;
  });
  // One shape or none is nothing to merge. The empty answer is no error; it sends the caller on to
  // its single-layer path.
  if (ids.size() < 2) return std::nullopt;
  return ids;
}

// Bakes the shape's operations into plain outlines: the exact area the path fills (its
// components combined by their ops under its fill rule, curves flattened within a tenth of
// the tolerance), one closed polygon per outline, a first Combine component and Exclude
// components after it. The covered bounds at a quarter pixel still decide what is empty
// and what is too large to merge, as when the area was sampled on that grid.
Change bake_components(vector::ShapeLayer& shape, double tolerance) {
  // Called on both successful ways out, because the new outline agrees neither with the live
  // parameters nor with psd_raw. A refusal does not reach it.
  auto plain = [&] {
    shape.live.reset();
    shape.psd_raw = nullptr;
  };
  // Scaling by 4 makes one unit a quarter pixel. This copy only serves to measure the bounds; the
  // area itself is computed from the unscaled path further down.
  const vector::Path scaled = shape.path.transform(Affine::scale(4.0, 4.0));
  const raster::Rasterizer r = fill_rasterizer(scaled, 0.01);
  const auto& b = r.bounds();
  // Converting a double that does not fit the integer type is undefined, so the value is clamped
  // to the 32-bit range first. The small margins are then added in 64 bits, where they cannot
  // overflow.
  auto sat = [](double v) -> std::int64_t { return static_cast<std::int64_t>(std::clamp(v, -2147483648.0, 2147483647.0)); };
  // An inverted fill, or one that covers nothing, ends as a path without components, and that
  // counts as success.
  if (r.inverted() || !b || !(sat(std::floor((*b)[0])) < sat(std::ceil((*b)[2])) + 1 &&
                              sat(std::floor((*b)[1])) < sat(std::ceil((*b)[3])) + 1)) {
    shape.path.subpaths.clear();
    plain();
    return {};
  }
  auto sat32 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  // The box gets a margin of 2 cells on the low sides and 3 on the high ones. Bounds of exactly
  // 5000 by 5000 pixels are 0 to 20000 cells, become -2 to 20003 and so 20005 squared =
  // 400,200,025 cells, just over the limit below. With 4900 pixels it is 19605 squared =
  // 384,356,025, which passes.
  const Rect region{sat32(sat(std::floor((*b)[0])) - 2), sat32(sat(std::floor((*b)[1])) - 2),
                    sat32(sat(std::ceil((*b)[2])) + 3), sat32(sat(std::ceil((*b)[3])) + 3)};
  const std::uint64_t n = static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height());
  if (n > 400'000'000) return std::unexpected(EngineError::failed("shape too large to merge"));
  // A tenth of the tolerance: the default of 0.1 flattens curves within 0.01 pixel.
  const auto area = boolean::path_area(shape.path, tolerance * 0.1);
  if (!area) return std::unexpected(EngineError::failed(std::string(area.error())));
  // Exclude drops what two outlines share, and that makes the holes: a ring is stored as its outer
  // outline and an inner one, whose area lies in both and so stays empty.
  shape.path = boolean::rings_path(*area, PathOp::Exclude);
  plain();
  return {};
}

// Joins the components of the listed layers, bottom first, into the last one and removes the
// others. With an op, each component above the bottom layer's takes it; without one they keep
// their own, apart from the first of each layer. The caller's selection is replaced only after the
// edit has succeeded.
Result merge_shape_layers(Session& s, const std::vector<LayerId>& list, std::optional<PathOp> op,
                          std::string_view label, bool bake, double tolerance) {
  // Also guards list.back() below, which must not be called on an empty list.
  if (list.empty()) return failed("Combine Shapes needs two or more shape layers");
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // One locked layer refuses the whole merge before the edit starts, since the merge would either
  // rewrite that layer or remove it.
  for (LayerId id : list)
    if (locked(*st->doc, id)) return failed("a selected shape layer is locked");
  const LayerId top = list.back();
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    vector::Path merged;
    bool first = true;
    for (LayerId id : list) {
      const Layer* l = d.layer(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      const vector::ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
      if (shape == nullptr) return failed("layer " + std::to_string(id.value) + " is not a shape layer");
      if (first) {
        // The bottom layer gives its whole path, fill rule and operations included; later layers
        // add only their components.
        merged = shape->path;
        first = false;
        continue;
      }
      for (std::size_t k = 0; k < shape->path.subpaths.size(); ++k) {
        vector::Subpath sp = shape->path.subpaths[k];
        // For layers of 2, 1 and 2 components, "subtract" leaves the first two as they are and
        // marks the other three. Without an op the third and fourth become Combine, as each begins
        // a layer, so that layer is added to what lies below it, and the fifth keeps its own.
        if (op) sp.op = *op;
        else if (k == 0) sp.op = PathOp::Combine;
        merged.subpaths.push_back(std::move(sp));
      }
    }
    // The surviving layer keeps its name, fill and stroke and takes over only the joined path.
    Layer* tl = d.layer_mut(top);
    if (tl == nullptr) return std::unexpected(EngineError::no_such_layer(top));
    vector::ShapeLayer* shape = tl->content.get_if<LayerContent::Shape>();
    if (shape == nullptr) return failed("layer " + std::to_string(top.value) + " is not a shape layer");
    shape->path = std::move(merged);
    shape->live.reset();
    shape->psd_raw = nullptr;
    // The old pixels show the top shape alone; refresh_shape below renders the joined path.
    shape->cache.reset();
    // Baked within the same edit as the merge, so that both are undone as one step.
    if (bake)
      if (auto baked = bake_components(*shape, tolerance); !baked) return std::unexpected(std::move(baked.error()));
    if (auto ok = curves::validate_shape(shape->path, shape->stroke); !ok) return invalid(label, ok.error());
    refresh_shape(d, *shape);
    // The other layers go only after baking and validation have passed. The lookup skips an id
    // that is no longer in the document.
    for (LayerId id : list)
      if (id != top && d.layer(id) != nullptr) d.remove(id);
    return json::Value();
  });
  if (!done) return done;
  // The selection made before the merge still names the removed layers, so it is replaced by the
  // top layer.
  layer_multi_cmds::reselect(s, {top}, top);
  return shape_info(s, top);
}

// The texts are passed as references because a string_view cannot portably be a template argument
// by value. Whatever is named here needs static storage, as the constants further down have.
template <const std::string_view& Op, const std::string_view& Label>
Result combine_shapes(Session& s, const CombineParams& p) {
  auto targets = combine_targets(s, p.layer.given || p.subpath.given);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // No baking here, so the tolerance of 0.0 is not used. The components stay separate and their
  // operations can still be changed.
  if (*targets) return merge_shape_layers(s, **targets, op_from(Op), Label, false, 0.0);
  // With a single layer the command is a shape.edit of the operation alone, so the rule for a
  // missing "subpath", all but the first component, comes from edit_shape.
  EditParams change;
  change.op = std::string(Op);
  change.layer = p.layer.value;
  change.subpath = p.subpath.value;
  return shape_edit(s, change);
}

Result merge_components(Session& s, const MergeParams& p) {
  // Keeps the tolerance workable at both ends: 0 becomes 0.05, which bake_components turns into
  // flattening within 0.005 pixel, and 50 becomes 10.
  const double tolerance = std::clamp(p.tolerance, 0.05, 10.0);
  auto targets = combine_targets(s, p.layer.given);
  if (!targets) return std::unexpected(std::move(targets.error()));
  // nullopt lets the components keep their own operations, since baking is about to carry them
  // out.
  if (*targets) return merge_shape_layers(s, **targets, std::nullopt, "Merge Shape Components", true, tolerance);
  auto id = commands::layer_or_active(s, p.layer.value);
  if (!id) return std::unexpected(std::move(id.error()));
  auto done = with_shape(s, *id, "Merge Shape Components", [&](vector::ShapeLayer& shape, Layer&) -> Change {
    return bake_components(shape, tolerance);
  });
  if (!done) return done;
  return shape_info(s, *id);
}

// The operation words reach op_from, either directly in a merge or through shape.edit, so they
// must stay words it knows.
constexpr std::string_view kOpCombine = "combine", kOpSubtract = "subtract", kOpIntersect = "intersect",
                           kOpExclude = "exclude";
constexpr std::string_view kUnite = "Unite Shapes", kSubtractFront = "Subtract Front Shape",
                           kIntersectAreas = "Intersect Shape Areas", kExcludeOverlap = "Exclude Overlapping Shapes";

// The parameters of the shape tools' preview path: a live shape of "kind".
struct PreviewParams {
  std::string kind = "rect";
  LiveParams live;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("kind", self.kind);
    LiveParams::fields(self.live, v);
  }
};

// The summary fragments of the paint forms, as the commands taking a fill or stroke show them.
constexpr std::string_view kFillFragment =
    R"("fill":"#rrggbb"|[r,g,b,a]|{"gradient":{"stops":[[t,"#hex"]],"angle":deg,"scale":%,"style":"linear|radial|angle|reflected|diamond","reverse":bool}}|{"pattern":name}|null (no fill))";
// Both summaries include this text, so a key added to the stroke form has to be added here once to
// show up in each.
constexpr std::string_view kStrokeFragment =
    R"("stroke":{"width":px,"color":"#rrggbb"|fill,"opacity":0..100,"align":"inside|center|outside","cap":"butt|round|square","join":"miter|round|bevel","miterLimit":n,"dashes":[multiples of width],"dashOffset":n}|null)";
}  // namespace

// ---- Shared operations -----------------------------------------------------------------

namespace {

// {fill, stroke}: whether each was copied.
json::Value shape_clipboard_json(const ShapeClipboard& clip) {
  // Reports only whether each slot is filled; the paint itself is not part of the answer.
  return json::Value(json::Object{{"fill", json::Value(clip.fill.has_value())},
                                  {"stroke", json::Value(clip.stroke.has_value())}});
}

}  // namespace

// constinit makes the compiler insist on constant initialization, so the object is ready before
// any dynamic initializer runs. Both accessors below use it as the key to the clipboard.
constinit const commands::FamilyStateType kShapeClipboardType =
    commands::FamilyStateOf<ShapeClipboard, shape_clipboard_json>::named("shapeClipboard");

ShapeClipboard& shape_clipboard(Session& s) { return s.family_states.of<ShapeClipboard>(kShapeClipboardType); }

// Unlike shape_clipboard this works on a const session and may return null, so callers have to
// test the result. The cast holds because the state is looked up by the type object declared for
// ShapeClipboard.
const ShapeClipboard* shape_clipboard_if(const Session& s) {
  return static_cast<const ShapeClipboard*>(s.family_states.find(kShapeClipboardType));
}

// Builds the outline without a document or an edit. It goes through the same live_from_params and
// live_path as shape_create, so a preview matches the shape that the same parameters would create.
std::expected<vector::Path, EngineError> shape_path(const json::Value& params) {
  // A record without integers or required fields: its reading never fails.
  auto p = commands::read_params<PreviewParams>(params, kCreate);
  if (!p) return std::unexpected(std::move(p.error()));
  auto live = live_from_params(kCreate, p->kind, p->live, std::nullopt);
  if (!live) return std::unexpected(std::move(live.error()));
  return shapes::live_path(*live);
}

// Serves as the reply of most handlers here, so it reads the session's active document afresh and
// must be called after the edit has ended, not from inside it.
std::expected<json::Value, EngineError> shape_info(const Session& s, LayerId id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const vector::ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
  if (shape == nullptr) return failed(not_a_shape(*l));
  json::Value bounds;
  // Bounds are measured on the rendered pixels and not on the path, in whole pixels as x, y, width
  // and height: a box from x = 10 to 30 reports a width of 20. They stay null without a cache or
  // when nothing is painted.
  if (shape->cache) {
    const Rect b = shape->cache->content_bounds();
    if (!b.is_empty())
      bounds = json::Value(json::Array{json::Value(static_cast<std::int64_t>(b.x0)),
                                       json::Value(static_cast<std::int64_t>(b.y0)), json::Value(b.width()),
                                       json::Value(b.height())});
  }
  return json::Value(json::Object{{"bounds", std::move(bounds)},
                                  {"fill", shape->fill ? fill_json(*shape->fill) : json::Value()},
                                  {"kind", json::Value(kind_name(*shape))},
                                  {"layer", json::Value(id.value)},
                                  {"live", shape->live ? live_json(*shape->live) : json::Value()},
                                  {"name", json::Value(l->name)},
                                  {"path", path_json(shape->path)},
                                  {"stroke", shape->stroke ? stroke_json(*shape->stroke) : json::Value()}});
}

// The error is a plain string so that the enable tests can return it unchanged and the copy
// handlers can wrap it with failed(). The pointer leads into the document and should not be kept
// across an edit.
std::expected<const vector::ShapeLayer*, std::string> active_shape(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected("no document open");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::unexpected("no active layer");
  const vector::ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
  if (shape == nullptr) return std::unexpected("active layer is not a shape layer");
  return shape;
}

// An enable test answers with the reason why the command is unavailable, or with nullopt when it
// can run. The text matches the refusal in copy_fill.
std::optional<std::string> has_shape_fill(const Session& s) {
  auto shape = active_shape(s);
  if (!shape) return shape.error();
  if (!(*shape)->fill) return "shape has no fill";
  return std::nullopt;
}
std::optional<std::string> has_shape_stroke(const Session& s) {
  auto shape = active_shape(s);
  if (!shape) return shape.error();
  if (!(*shape)->stroke) return "shape has no stroke";
  return std::nullopt;
}
// Looks at the active layer first and the clipboard second, so without a shape layer the reason
// given is the layer, even if nothing has been copied either.
std::optional<std::string> can_paste_shape_fill(const Session& s) {
  auto shape = active_shape(s);
  if (!shape) return shape.error();
  if (const ShapeClipboard* clip = shape_clipboard_if(s); clip == nullptr || !clip->fill) return "no shape fill copied";
  return std::nullopt;
}
// Tests the stroke slot alone; a copied fill does not enable this paste.
std::optional<std::string> can_paste_shape_stroke(const Session& s) {
  auto shape = active_shape(s);
  if (!shape) return shape.error();
  if (const ShapeClipboard* clip = shape_clipboard_if(s); clip == nullptr || !clip->stroke)
    return "no shape stroke copied";
  return std::nullopt;
}

std::vector<CommandSpec> shape_specs() {
  using commands::command;
  static constexpr std::array<std::string_view, 2> kLayerNew{"Layer", "New"};
  static constexpr std::array<std::string_view, 2> kLayerRasterize{"Layer", "Rasterize"};
  // Both summaries are assembled from the paint and path forms every shape command shows.
  static const std::string create_summary =
      std::string(
          R"({"kind":"rect|roundedRect|ellipse|polygon|star|line|path"="rect","rect":[x,y,w,h] (rect/roundedRect/ellipse/polygon/star),"radii":[tl,tr,br,bl]|r (roundedRect=10),"sides":3..100=5,"starRatio":0..1 (star=0.5),"from":[x,y],"to":[x,y],"weight":px=1 (line),"path":{…} (kind path),)") +
      std::string(kFillFragment) + "=foreground," + std::string(kStrokeFragment) +
      R"(=none,"name":str?,"addTo":layerId? + "op":"combine|subtract|intersect|exclude" (append to an existing shape layer)} → shape.info. )" +
      std::string(kPathFragment);
  // Built once, on the first call, and kept for the life of the program, as is the summary above.
  static const std::string edit_summary =
      std::string(
          R"({"layer":id?,"path":{…}? (replaces; drops live shape),"kind":str?,"rect":[x,y,w,h]?,"radii":[tl,tr,br,bl]|r?,"sides":n?,"starRatio":r?,"from":[x,y]?,"to":[x,y]?,"weight":px? (live-shape params regenerate the path),"move":[dx,dy]?,"transform":[a,b,c,d,e,f]?,"op":"combine|…"? + "subpath":index? (default all but the first),"fillRule":"nonzero|evenodd"?,)") +
      std::string(kFillFragment) + "?," + std::string(kStrokeFragment) +
      R"(? (merged into the current stroke),"name":str?} → shape.info)";
  // They keep these texts: they join keys with " + " ("addTo" + "op", "op" + "subpath") and
  // have never listed the "radius" the records read, which no field list can say.
  return {
      commands::with_summary(command<CreateParams, shape_create>(kCreate, "New Shape Layer", kLayerNew,
                                                                 color_cmds::has_doc),
                             create_summary),
      commands::with_summary(command<EditParams, shape_edit>(kEdit, "Edit Shape", {}, layer_style::has_layer),
                             edit_summary),
      command<commands::LayerParamsNoted<kInfoNote>, info>("shape.info", "Shape Layer Info", {},
                                                           layer_style::has_layer, std::nullopt, false),
      command<commands::LayerParams, rasterize>("shape.rasterize", "Rasterize Shape", kLayerRasterize,
                                                layer_style::has_layer),
  };
}

std::vector<CommandSpec> style_specs() {
  using commands::command;
  // The copy commands need only paint on the active shape, while the paste commands also need a
  // filled clipboard slot, hence a separate test for each.
  return {
      command<commands::NoParamsNoted<kCopyFillNote>, copy_fill>("path.style.copyFill", "Copy Fill", {},
                                                                  has_shape_fill),
      command<commands::NoParamsNoted<kCopyStrokeNote>, copy_stroke>("path.style.copyStroke",
                                                                      "Copy Complete Stroke", {}, has_shape_stroke),
      command<commands::LayerParamsNoted<kPasteFillNote>, paste_fill>("path.style.pasteFill", "Paste Fill", {},
                                                                       can_paste_shape_fill),
      command<commands::LayerParamsNoted<kPasteStrokeNote>, paste_stroke>(
          "path.style.pasteStroke", "Paste Complete Stroke", {}, can_paste_shape_stroke),
  };
}

std::vector<CommandSpec> combine_specs() {
  using commands::command;
  // Asks only for a layer. Whether it is a shape, is unlocked or has company for a merge is found
  // out by the handlers, which refuse with a message.
  const auto has_layer = layer_style::has_layer;
  return {
      command<RasterizeShapesParams, rasterize_shapes>("layer.rasterize.shape", "Rasterize Shape", {}, has_layer),
      command<CombineParams, combine_shapes<kOpCombine, kUnite>>("layer.combineShapes.unite", kUnite, {}, has_layer),
      command<CombineParams, combine_shapes<kOpSubtract, kSubtractFront>>("layer.combineShapes.subtractFrontShape",
                                                                          kSubtractFront, {}, has_layer),
      command<CombineParams, combine_shapes<kOpIntersect, kIntersectAreas>>(
          "layer.combineShapes.intersectShapeAreas", kIntersectAreas, {}, has_layer),
      command<CombineParams, combine_shapes<kOpExclude, kExcludeOverlap>>(
          "layer.combineShapes.excludeOverlappingShapes", kExcludeOverlap, {}, has_layer),
      command<MergeParams, merge_components>("layer.combineShapes.mergeShapeComponents", "Merge Shape Components",
                                             {}, has_layer),
  };
}

}  // namespace brevanto::vector_cmds
