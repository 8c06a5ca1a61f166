/*
 * Keeps the session's list of brush presets: reads it out, adds, overwrites, updates and removes
 * entries, and turns the selected pixels of a layer into a sampled brush tip. A handler checks its
 * name and brush first and writes only after that, so a refused call leaves the session as it was.
 * The handlers share the brush tool state, which holds the current brush, the list and the name of
 * the picked preset, and they advance the session's revision only when the list itself changes.
 * Defining a brush finds the painted box inside the selection, builds the tip from it, then stores
 * and picks the result.
 */
#include "engine/commands/paint/brush_presets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"
#include "paint/brush/tile.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::brush_cmds {

namespace {

using brush::BrushPreset;
using brush::BrushSettings;

// The ids register the commands in preset_specs and are also passed to name_param and the error
// builders, so an error carries the id of the command that was called.
constexpr std::string_view kList = "brush.presets.list";
constexpr std::string_view kSave = "brush.presets.save";
constexpr std::string_view kUpdate = "brush.presets.update";
constexpr std::string_view kDelete = "brush.presets.delete";
constexpr std::string_view kSetCurrent = "brush.presets.setCurrent";
constexpr std::string_view kDefine = "brush.defineFromSelection";

// The largest side of a tip cut from a selection.
constexpr std::int32_t kMaxTipSide = 2500;
// Paint values at or below this count as no paint when the tip's box is found.
constexpr float kNoPaint = 0.0001f;

EngineError no_preset(std::string_view id, std::string_view name) {
  return EngineError::invalid_params(id, "no brush preset named `" + std::string(name) + "`");
}

// A float as the brush's JSON form writes it (its shortest text read back), null when it
// is not finite.
json::Value number_f32(float v) {
  // JSON has no form for NaN or the infinities.
  if (!std::isfinite(v)) return json::Value(nullptr);
  std::string text;
  json::append_f32(text, v);
  // Going through the text keeps the number short: 0.1f widened straight to double would be listed
  // as 0.10000000149011612, while its shortest text reads back as 0.1.
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : json::Value(nullptr);
}

// The preset's brush: the current brush merged with the record's "brush" when that is an
// object, else the current brush as it is.
std::expected<BrushSettings, EngineError> brush_from(Session& s, const json::Value& patch, std::string_view id) {
  // Held by const reference: a patch yields a separate brush, so saving or updating a preset with
  // one leaves the brush in use alone.
  const BrushSettings& current = brush_state(s).brush;
  if (patch.is_object()) return merge_brush(current, patch, id);
  return current;
}

// For changes to the preset list only. Setting picked_preset or the current brush does not count
// as one, so the handlers do not call this for them.
void advance(Session& s) { ++s.tool.brush_presets_revision; }

// The parameter records of the commands. "name" and "brush" are any JSON value (missing
// reads as null): the handlers take a name only as a non-empty string (name_param) and a
// brush only as an object.
struct ListParams {
  // When off, an entry carries just name, builtin, size, hardness and tip; when on, the whole
  // brush is added under "brush".
  bool full = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("full", self.full);
  }
};
struct SaveParams {
  json::Value name, brush;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name",
                          .shown = "string",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.name);
    v.opt(commands::Param{.key = "brush",
                          .shown = "{…BrushSettings}?=current brush",
                          .takes = record::json_type::map},
          self.brush);
  }
};
struct UpdateParams {
  // Keeping the name as raw JSON lets presets_update tell null, which falls back to the picked
  // preset, from a given but unusable name, which is an error.
  json::Value name, brush;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name",
                          .shown = "string?=the preset the current brush was picked from",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.name);
    v.opt(commands::Param{.key = "brush",
                          .shown = "{…BrushSettings}?=current brush",
                          .takes = record::json_type::map},
          self.brush);
  }
};
struct NameParams {
  // Shared by delete, setCurrent and define; each handler passes its own id to name_param for the
  // error.
  json::Value name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name",
                          .shown = "string",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.name);
  }
};

}  // namespace

// Trims the name and requires something to be left: "  Soft  " gives "Soft", while null, 12, ""
// and "   " all end in the same error. The trimmed view points into the JSON value's own string,
// so the result is copied out.
std::expected<std::string, EngineError> name_param(const json::Value& name, std::string_view id) {
  const std::string* text = name.if_string();
  const std::string_view trimmed = text != nullptr ? utf8::trim_white_space(*text) : std::string_view();
  if (trimmed.empty()) return std::unexpected(EngineError::invalid_params(id, "missing `name`"));
  return std::string(trimmed);
}

// Turns the pointer from find into an index by its distance from the start of the list: a hit on
// the third entry gives 2. The index holds only until entries are added or removed before it.
std::optional<std::size_t> preset_index(const std::vector<BrushPreset>& list, std::string_view name) {
  const BrushPreset* p = paint::presets::find(list, name);
  if (p == nullptr) return std::nullopt;
  return static_cast<std::size_t>(p - list.data());
}

// Stores a preset under its name, overwriting the entry that find matches or appending a new one.
// The list therefore keeps one entry per name, and an overwritten preset keeps its position.
void upsert(Session& s, BrushPreset preset) {
  std::vector<BrushPreset>& list = brush_state(s).brush_presets;
  if (const auto at = preset_index(list, preset.name)) {
    // The preset saved again as it is stored changes nothing.
    if (list[*at] == preset) return;
    // The entry is replaced whole, so the spelling of the name, the group, the folder and the
    // builtin flag all come from the new preset.
    list[*at] = std::move(preset);
  } else {
    list.push_back(std::move(preset));
  }
  advance(s);
}

// Returns the reason why a brush cannot be defined now, or nullopt when it can. The checks run
// from document to layer because each one relies on the pointer tested before it.
std::optional<std::string> has_selection_and_pixels(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  if (!st->doc->selection) return std::string("no selection");
  // An active id that no layer of the document has leaves l null, just like having no active
  // layer.
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  if (l->content.kind() != LayerContent::Kind::Raster) return std::string("active layer is not a pixel layer");
  return std::nullopt;
}

namespace {

std::expected<json::Value, EngineError> presets_list(Session& s, const ListParams& params) {
  const bool full = params.full;
  json::Array out;
  for (const BrushPreset& p : brush_state(s).brush_presets) {
    json::Object e{{"name", json::Value(p.name)},
                   {"builtin", json::Value(p.builtin)},
                   {"size", number_f32(p.brush.size)},
                   {"hardness", number_f32(p.brush.hardness)},
                   {"tip", json::Value(std::holds_alternative<brush::TipShape::Round>(p.brush.tip.value) ? "round"
                                                                                                         : "sampled")}};
    // The short fields stay in the entry, so a full listing only adds to the plain one.
    if (full) e.emplace("brush", brush_json(p.brush));
    out.emplace_back(std::move(e));
  }
  return json::Value(json::Object{{"presets", json::Value(std::move(out))}});
}

// Name and brush are both settled before upsert, so an error in either leaves the list and the
// picked name unchanged. The name becomes the picked one even when upsert found nothing to change.
std::expected<json::Value, EngineError> presets_save(Session& s, const SaveParams& params) {
  auto name = name_param(params.name, kSave);
  if (!name) return std::unexpected(std::move(name.error()));
  auto b = brush_from(s, params.brush, kSave);
  if (!b) return std::unexpected(std::move(b.error()));
  // Group and folder are empty, so saving over a grouped preset makes it ungrouped; presets_update
  // is the command that leaves its place alone. Since builtin is false, saving over a built-in
  // preset counts as a change even with an equal brush.
  upsert(s, BrushPreset{.name = *name, .brush = std::move(*b), .builtin = false, .group = {}, .folder = {}});
  BrushToolState& state = brush_state(s);
  state.picked_preset = *name;
  return json::Value(json::Object{{"name", json::Value(*name)}, {"count", json::Value(state.brush_presets.size())}});
}

std::expected<json::Value, EngineError> presets_update(Session& s, const UpdateParams& params) {
  BrushToolState& state = brush_state(s);
  std::string name;
  // Only null falls back to the picked preset. A blank or non-string name is refused rather than
  // silently updating some other preset.
  if (!params.name.is_null()) {
    auto n = name_param(params.name, kUpdate);
    if (!n) return std::unexpected(std::move(n.error()));
    name = std::move(*n);
  } else if (state.picked_preset) {
    name = *state.picked_preset;
  } else {
    return std::unexpected(EngineError::invalid_params(kUpdate, "the current brush was not picked from a preset"));
  }
  auto b = brush_from(s, params.brush, kUpdate);
  if (!b) return std::unexpected(std::move(b.error()));
  const auto at = preset_index(state.brush_presets, name);
  if (!at) return std::unexpected(no_preset(kUpdate, name));
  // Only the brush and the builtin flag are written through this reference, so name, group and
  // folder survive the update. The reply gives the name as stored, which may differ in letter case
  // from the one asked for.
  BrushPreset& p = state.brush_presets[*at];
  // A user preset updated with the brush it holds changes nothing.
  if (p.brush != *b || p.builtin) {
    p.brush = std::move(*b);
    p.builtin = false;
    advance(s);
  }
  return json::Value(json::Object{{"name", json::Value(p.name)}, {"group", json::Value(p.group)}});
}

std::expected<json::Value, EngineError> presets_delete(Session& s, const NameParams& params) {
  auto name = name_param(params.name, kDelete);
  if (!name) return std::unexpected(std::move(name.error()));
  BrushToolState& state = brush_state(s);
  // A stand-alone preset holding just the requested name, so that the picked name can be compared
  // with it through find after the entries are gone.
  const BrushPreset target{.name = *name, .brush = {}, .builtin = false, .group = {}, .folder = {}};
  // Running find on a span of one entry applies the same name matching as every other lookup here.
  // A plain == would miss names that differ only in the case of ASCII letters.
  const std::size_t removed = std::erase_if(state.brush_presets, [&](const BrushPreset& p) {
    return paint::presets::find(std::span(&p, 1), *name) != nullptr;
  });
  if (removed == 0) return std::unexpected(no_preset(kDelete, *name));
  // The picked name is dropped when it matches the deleted one, so a later update without a name
  // is told that nothing was picked instead of looking for a missing preset.
  if (state.picked_preset && paint::presets::find(std::span(&target, 1), *state.picked_preset) != nullptr)
    state.picked_preset.reset();
  advance(s);
  return json::Value(json::Object{{"count", json::Value(state.brush_presets.size())}});
}

// Records which preset counts as picked, the one a nameless update will write to. The current
// brush and the list are not touched, so the revision stays.
std::expected<json::Value, EngineError> presets_set_current(Session& s, const NameParams& params) {
  auto name = name_param(params.name, kSetCurrent);
  if (!name) return std::unexpected(std::move(name.error()));
  BrushToolState& state = brush_state(s);
  if (!preset_index(state.brush_presets, *name)) return std::unexpected(no_preset(kSetCurrent, *name));
  state.picked_preset = *name;
  return json::Value(json::Object{{"name", json::Value(*name)}});
}

// The paint value of every pixel of q, row by row: selection × alpha × darkness, clamped
// to 0..1 (a NaN counts as no paint).
std::vector<float> paint_values(const Surface& selection, const Surface& pixels, const Rect& q) {
  const std::int32_t qw = q.x1 - q.x0, qh = q.y1 - q.y0;
  const std::vector<float> sel = selection.read_region(q);
  const std::size_t n = std::size_t(qw) * std::size_t(qh);
  // The number of floats per pixel is derived from the data: 8 floats for a 4×2 region give 1, 32
  // give 4. Only the first of them is used as the selection value. The test on n avoids a division
  // by zero for an empty region.
  const std::size_t channels = n > 0 ? sel.size() / n : 0;
  std::vector<float> paint(n);
  for (std::int32_t y = 0; y < qh; ++y)
    for (std::int32_t x = 0; x < qw; ++x) {
      const std::size_t i = std::size_t(y) * std::size_t(qw) + std::size_t(x);
      const float sv = channels > 0 ? sel[i * channels] : 0.0f;
      // The surface is read at document coordinates while the result is indexed from the corner of
      // q, hence the added offset.
      const auto [cr, cg, cb, ca] = pixels.rgba(q.x0 + x, q.y0 + y);
      // The weights sum to 1, so white gives no paint and black gives full paint. A half-selected
      // (0.5), opaque, mid-grey (0.5) pixel gives 0.5 × 1 × 0.5 = 0.25.
      const float v = sv * ca * (1.0f - (0.3f * cr + 0.59f * cg + 0.11f * cb));
      // NaN is tested first because std::clamp would let it through: both of its comparisons are
      // false for NaN.
      paint[i] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    }
  return paint;
}

bool any_paint(const std::vector<float>& values) {
  return std::ranges::any_of(values, [](float v) { return v > kNoPaint; });
}

}  // namespace

// Shrinks r to the smallest box around its paint, or leaves the box unset when there is none. For
// r = {0, 0, 10, 8} with paint only at (3, 2) and (6, 5), rows 0 to 2 and 7 to 5 are tested, then
// columns 0 to 3 and 9 to 6 over rows 2 to 5. The box is {3, 2, 7, 6}, its right and bottom edges
// exclusive, and evaluated is 30 + 30 + 16 + 16 = 92.
PaintBoxScan paint_box(const Surface& selection, const Surface& pixels, const Rect& r) {
  // Found from the edges inwards, a row or a column at a time, so that a box reaching the
  // edges of a large selection (and so refused as too large) is known after a few rows and
  // columns rather than after the whole selection.
  PaintBoxScan out;
  auto painted = [&](const Rect& q) {
    // Counts the whole strip, since paint_values works out all its pixels before any_paint looks
    // at them.
    out.evaluated += std::size_t(q.x1 - q.x0) * std::size_t(q.y1 - q.y0);
    return any_paint(paint_values(selection, pixels, q));
  };
  std::int32_t top = r.y0;
  while (top < r.y1 && !painted(Rect{r.x0, top, r.x1, top + 1})) ++top;
  if (top == r.y1) return out;
  // Row top is known to hold paint, so the search can stop there without testing it again.
  std::int32_t bottom = r.y1 - 1;
  while (bottom > top && !painted(Rect{r.x0, bottom, r.x1, bottom + 1})) --bottom;
  // Columns are tested only between the found rows. The last column needs no test: if the others
  // are empty, the paint of row top must lie in it.
  std::int32_t left = r.x0;
  while (left < r.x1 - 1 && !painted(Rect{left, top, left + 1, bottom + 1})) ++left;
  std::int32_t right = r.x1 - 1;
  while (right > left && !painted(Rect{right, top, right + 1, bottom + 1})) --right;
  out.box = Rect{left, top, right + 1, bottom + 1};
  return out;
}

namespace {

// Checks document, selection and layer itself, because define_from_selection reaches it without
// going through has_selection_and_pixels.
std::expected<json::Value, EngineError> define_brush(Session& s, const NameParams& params) {
  auto name = name_param(params.name, kDefine);
  if (!name) return std::unexpected(std::move(name.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  if (!d.selection) return std::unexpected(bad(kDefine, "no selection"));
  if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  const Layer* layer = d.layer(*st->active_layer);
  // Null both for an id without a layer and for a layer without pixels, so one error covers the
  // two.
  const Surface* pixels = layer != nullptr ? layer->surface() : nullptr;
  if (pixels == nullptr) return std::unexpected(bad(kDefine, "not a pixel layer"));
  // The selection's content clipped to the canvas.
  const Rect content = d.selection->content_bounds();
  const Rect r = Rect::intersect(content, image_cmds::canvas_rect(d));
  // A selection lying wholly outside the canvas also ends here, as its clipped rectangle is empty.
  if (content.is_empty() || r.is_empty()) return std::unexpected(bad(kDefine, "the selection is empty"));
  auto found = paint_box(*d.selection, *pixels, r);
  if (!found.box)
    return std::unexpected(bad(kDefine, "the selected pixels contain no paint (all white or transparent)"));
  const Rect& pb = *found.box;
  const std::int32_t w = pb.x1 - pb.x0, h = pb.y1 - pb.y0;
  // The longer side decides: 2500×40 passes, 2501×40 is refused. The message spells the limit out
  // as text, so it has to change together with kMaxTipSide.
  if (std::max(w, h) > kMaxTipSide)
    return std::unexpected(bad(kDefine, "selection too large for a brush tip (" + std::to_string(w) + "×" +
                                            std::to_string(h) + "; max 2500 px)"));
  // Computed again for the final box, because the scan returns only the box and its count, not the
  // values.
  const std::vector<float> box = paint_values(*d.selection, *pixels, pb);
  // Starts from default settings, not from the current brush as presets_save does.
  BrushSettings b;
  b.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(
      tile::GrayTile::from_f32(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), box))};
  // The longer side of the box: a 120×80 tip gets size 120.
  b.size = static_cast<float>(std::max(w, h));
  b.spacing = 0.25f;
  b.pressure_size = false;
  // The preset gets a copy of b, which is still needed as the current brush below.
  upsert(s, BrushPreset{.name = *name, .brush = b, .builtin = false, .group = {}, .folder = {}});
  BrushToolState& state = brush_state(s);
  state.brush = std::move(b);
  state.picked_preset = *name;
  return json::Value(json::Object{{"name", json::Value(*name)}, {"width", json::Value(w)}, {"height", json::Value(h)}});
}

}  // namespace

// Runs the define command from raw JSON parameters, with the same record and handler that
// preset_specs registers.
std::expected<json::Value, EngineError> define_from_selection(Session& s, const json::Value& params) {
  auto p = commands::read_params<NameParams>(params, kDefine);
  if (!p) return std::unexpected(std::move(p.error()));
  return define_brush(s, *p);
}

// Ties each id to its parameter record and handler. Defining a brush is the one entry with its own
// enable test, and it passes 0 where the others pass kNoJobConflict.
std::vector<CommandSpec> preset_specs() {
  using commands::command;
  return {
      command<ListParams, presets_list>(kList, "List Brush Presets", {}, always, std::nullopt, false, kNoJobConflict),
      command<SaveParams, presets_save>(kSave, "Save Brush Preset", {}, always, std::nullopt, true, kNoJobConflict),
      command<UpdateParams, presets_update>(kUpdate, "Update Brush Preset", {}, always, std::nullopt, true,
                                            kNoJobConflict),
      command<NameParams, presets_delete>(kDelete, "Delete Brush Preset", {}, always, std::nullopt, true,
                                          kNoJobConflict),
      command<NameParams, presets_set_current>(kSetCurrent, "Set Current Brush Preset", {}, always, std::nullopt, true,
                                               kNoJobConflict),
      command<NameParams, define_brush>(kDefine, "Define Brush Preset…", {}, has_selection_and_pixels, std::nullopt,
                                        true, 0),
  };
}

}  // namespace brevanto::brush_cmds
