/*
 * Floats the selected part of a layer's pixels or mask, so that it can be moved by whole pixels
 * while the document stays unchanged until the drop. CutParts::create splits the layer into a
 * piece and a remainder, float_selection keeps both in the DocState with an offset, displayed
 * places them on a copy of the document, and drop_floating places them in the document itself as
 * one edit. The parts count only while current holds. before_command decides whether a piece is
 * returned, kept or dropped ahead of another command.
 */
#include "engine/commands/edit/floating.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "algo/resample/resample.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace {

// The 256-aligned pieces of r, each inside one surface tile, in row order.
template <class F>
void floating_each_tile(const Rect& r, F&& body) {
  // The shift rounds down for negative coordinates too, where a division would round towards zero:
  // x0 = -10 gives -1 and so -256, and x0 = 300 gives 256. Pieces counted from r's own corner
  // would straddle tiles.
  const Rect aligned{(r.x0 >> 8) * 256, (r.y0 >> 8) * 256, r.x1, r.y1};
  for (const Rect piece : aligned.grid(256)) {
    // The first pieces can start before r, so each one is cut back to it.
    const Rect part = Rect::intersect(piece, r);
    if (!part.is_empty()) body(part);
  }
}

// Straight-alpha source-over of `src` (colour samples then alpha) onto `dst` of the same
// colour mode, over the source's content bounds. A destination without alpha counts as
// opaque and keeps no alpha; a source pixel of alpha 0 leaves its destination pixel as it
// was. Result alpha = as + ad (1 - as); each colour = (as s + (1 - as) ad d) / alpha.
void floating_composite_over(Surface& dst, const Surface& src) {
  const std::size_t colours = src.format.channels() - 1;
  const std::size_t ns = src.format.channels(), nd = dst.format.channels();
  const bool dst_alpha = dst.format.alpha;
  floating_each_tile(src.content_bounds(), [&](const Rect& part) {
    if (!src.has_tiles_in(part)) return;
    const std::vector<float> s = src.read_region(part);
    std::vector<float> d = dst.read_region(part);
    bool changed = false;
    for (std::size_t i = 0, n = s.size() / ns; i < n; ++i) {
      const float* sp = &s[i * ns];
      float* dp = &d[i * nd];
      const float as = sp[colours];
      if (!(as > 0.0f)) continue;
      const float ad = dst_alpha ? dp[colours] : 1.0f;
      // White at alpha 0.5 over black at alpha 0.5 gives ra = 0.5 + 0.5 * 0.5 = 0.75 and a colour
      // of 0.5 / 0.75, about 0.67. The division takes the alpha weighting out again, since the
      // samples are stored straight.
      const float ra = as + ad * (1.0f - as);
      if (ra > 0.0f)
        for (std::size_t c = 0; c < colours; ++c) dp[c] = (as * sp[c] + (1.0f - as) * ad * dp[c]) / ra;
      if (dst_alpha) dp[colours] = ra;
      changed = true;
    }
    if (changed) dst.write_region(part, d);
  });
}

std::int32_t floating_saturated(std::int64_t v) {
  // Sums arrive here in 64 bits, so they cannot overflow on the way: 2,147,483,640 + 10 comes back
  // as 2,147,483,647.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A whole-pixel offset: rounded half away from zero, held to ±10,000,000; 0 when not finite.
std::int32_t floating_whole(double v) {
  if (!std::isfinite(v)) return 0;
  // 2.5 becomes 3 and -2.5 becomes -3. The clamp has to come before the cast, since casting a
  // double outside the integer's range is undefined.
  return static_cast<std::int32_t>(std::clamp(std::round(v), -10'000'000.0, 10'000'000.0));
}

json::Value floating_offset_json(const std::array<std::int32_t, 2>& o) {
  return json::Value(json::Array{json::Value(o[0]), json::Value(o[1])});
}

}  // namespace

// Splits the layer's pixels, or its mask, into the selected piece and a remainder; doc is only
// read. With copy the remainder stays whole and the piece is a duplicate. Otherwise the hole takes
// the background colour in a mask or on the Background layer, and loses its alpha elsewhere.
std::expected<CutParts, EngineError> CutParts::create(const Document& doc, LayerId layer, bool copy,
                                                      const std::array<float, 4>& background, bool mask) {
  if (!doc.selection) return std::unexpected(EngineError::failed("no selection"));
  const Layer* l = doc.layer(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  const Surface* source = nullptr;
  if (mask) {
    if (!l->mask) return std::unexpected(EngineError::failed("the layer has no mask"));
    source = &l->mask->surface;
  } else {
    source = l->content.get_if<LayerContent::Raster>();
    if (source == nullptr) return std::unexpected(EngineError::failed("the layer has no pixels to move"));
  }
  PixelFormat with_alpha = source->format;
  with_alpha.alpha = true;
  const Surface work = source->format.alpha ? *source : source->convert(with_alpha);
  // Starts as the result for an empty region: everything in the remainder and nothing in the
  // piece. A mask's remainder keeps the mask's own format, because place puts it back as the mask.
  CutParts parts{layer, mask ? *source : work, Surface(with_alpha), mask};
  const bool hole_background = !copy && (mask || edit_cmds::is_background_layer(*l));
  const bool hole_clear = !copy && !hole_background;
  const Surface& selection = *doc.selection;
  const Rect canvas = image_cmds::canvas_rect(doc);
  // A mask is split over the whole canvas, so that selected parts outside its content bounds float
  // too.
  const Rect limit = mask ? canvas : source->content_bounds();
  const Rect region = Rect::intersect(selection.content_bounds(), limit);
  if (region.is_empty()) return parts;
  const std::size_t n = with_alpha.channels(), colours = n - 1;
  // A selection whose default pixel is selected also covers places where it has no tiles, so
  // missing tiles may be skipped only when the default is unselected.
  const bool unselected_default = !(selection.default_pixel()[0] > 0.0f);
  floating_each_tile(region, [&](const Rect& part) {
    if (unselected_default && !selection.has_tiles_in(part)) return;  // nothing selected there
    std::vector<float> piece = work.read_region(part);
    std::vector<float> rest = hole_clear ? piece : std::vector<float>();
    const std::vector<float> cover = selection.read_region(part);
    const std::size_t sc = selection.format.channels();
    for (std::size_t i = 0, count = cover.size() / sc; i < count; ++i) {
      const float c = cover[i * sc];
      float* p = &piece[i * n];
      if (!(c > 0.0f)) {
        std::fill(p, p + n, 0.0f);
        continue;
      }
      // Coverage shares the alpha out between the two: alpha 0.8 under coverage 0.25 puts 0.2 in
      // the piece and leaves 0.6 in a cleared hole. The colour samples are not scaled, as the
      // alpha is straight.
      p[colours] *= c;
      if (hole_clear) rest[i * n + colours] *= 1.0f - c;
    }
    if (hole_clear && !mask) parts.remainder.write_region(part, rest);
    parts.piece.write_region(part, piece);
  });
  if (hole_background)
    if (auto filled = pixels::try_fill_surface(parts.remainder, region, background, &selection); !filled)
      return std::unexpected(std::move(filled.error()));
  parts.remainder.prune();
  parts.piece.prune();
  return parts;
}

std::expected<void, EngineError> CutParts::place(Document& doc, std::int32_t dx, std::int32_t dy) const {
  // The offset counts from where the piece was cut. Each call rebuilds from the unchanged
  // remainder, so calls do not add up: dx = 5 and then dx = 8 ends at 8. The layer's present
  // content is replaced, so the parts must still match the document.
  Layer* l = doc.layer_mut(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  Surface* target = nullptr;
  if (from_mask) {
    if (!l->mask) return std::unexpected(EngineError::failed("the layer has no mask"));
    target = &l->mask->surface;
  } else {
    target = l->content.get_if<LayerContent::Raster>();
    if (target == nullptr) return std::unexpected(EngineError::failed("the layer has no pixels to move"));
  }
  Surface base = remainder;
  floating_composite_over(base, piece.translated(dx, dy, piece.content_bounds()));
  *target = std::move(base);
  return {};
}

namespace float_cmds {

namespace {

// The parameters of "select.float": offsets read leniently (a value that is not a finite
// number moves nothing), "copy" only for true, the mask only for exactly "mask".
struct FloatParams {
  static constexpr std::string_view kNote =
      "→ {layer, offset} (cuts the selected pixels of the active layer into a floating piece the first "
      "time, or with copy leaves them and floats a duplicate; on the Background the hole takes the "
      "background colour; then moves it by whole pixels; dropped by select.drop or any other command, "
      "put back by edit.undo)";
  double dx = 0.0;
  double dy = 0.0;
  bool copy = false;
  std::string target = "pixels";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "dx", .shown = "px"}, self.dx);
    v.opt(commands::Param{.key = "dy", .shown = "px"}, self.dy);
    v.opt("copy", self.copy);
    v.opt(commands::Param{.key = "target",
                          .shown = R"("pixels"|"mask")",
                          .note = "mask: float the selected part of the layer's mask, the hole takes the "
                                  "background colour"},
          self.target);
  }
};

constexpr std::string_view kDropNote =
    "→ {dropped, offset} (drops the floating piece into its layer and moves the selection with it: one "
    "history step)";

std::expected<json::Value, EngineError> float_selection(Session& s, const FloatParams& p) {
  const std::int32_t dx = floating_whole(p.dx), dy = floating_whole(p.dy);
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A piece that already floats only has its offset moved on; copy and target count when it is
  // first cut and are ignored here.
  if (current(*st)) {
    st->float_offset = {floating_saturated(std::int64_t{st->float_offset[0]} + dx),
                        floating_saturated(std::int64_t{st->float_offset[1]} + dy)};
  } else {
    if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
    auto parts = CutParts::create(*st->doc, *st->active_layer, p.copy, s.tool.background, p.target == "mask");
    if (!parts) return std::unexpected(std::move(parts.error()));
    st->floating = std::make_shared<const CutParts>(std::move(*parts));
    st->float_layer = *st->active_layer;
    st->float_offset = {dx, dy};
    // Floating changes nothing in the document, so this revision stays valid until something else
    // edits it, and current uses it to notice that.
    st->float_revision = st->revision;
  }
  return json::Value(json::Object{{"layer", json::Value(st->float_layer.value)},
                                  {"offset", floating_offset_json(st->float_offset)}});
}

std::expected<json::Value, EngineError> drop_row(Session& s, const commands::NoParamsNoted<kDropNote>&) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return drop_floating(s);
}

}  // namespace

bool current(const DocState& st) {
  // The revision must match because the remainder is a snapshot: placing it after another edit
  // would overwrite what that edit did to the layer.
  return st.floating != nullptr && st.revision == st.float_revision && st.doc->selection.has_value();
}

std::expected<json::Value, EngineError> drop_floating(Session& s) {
  const json::Value not_dropped(json::Object{{"dropped", json::Value(false)}});
  DocState* st = s.active_state();
  if (st == nullptr) return not_dropped;
  if (!current(*st)) {
    st->floating.reset();
    return not_dropped;
  }
  // Taken out of the state before the edit, so the piece no longer floats even if the edit fails;
  // parts keeps it alive for the lambda.
  const std::shared_ptr<const CutParts> parts = std::move(st->floating);
  st->floating.reset();
  const std::array<std::int32_t, 2> off = st->float_offset;
  // At offset zero the document is left as it is and no history step is made, yet dropped is still
  // reported as true.
  if (off[0] != 0 || off[1] != 0) {
    auto done = s.edit("Move", [&](Document& d, std::optional<LayerId>&) -> std::expected<bool, EngineError> {
      if (auto placed = parts->place(d, off[0], off[1]); !placed) return std::unexpected(std::move(placed.error()));
      if (d.selection) d.selection = resample::translate_surface(*d.selection, off[0], off[1]);
      return true;
    });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return json::Value(json::Object{{"dropped", json::Value(true)}, {"offset", floating_offset_json(off)}});
}

std::expected<std::optional<json::Value>, EngineError> before_command(Session& s, const CommandSpec& spec) {
  DocState* st = s.active_state();
  if (st == nullptr || !st->floating) return std::nullopt;
  if (!current(*st)) {
    st->floating.reset();
    return std::nullopt;
  }
  if (spec.has(kReturnsFloating)) {
    // Letting go of the parts is enough to put the piece back, since the document still holds the
    // uncut pixels. The caller gets a value here, unlike the nullopt of the paths that let the
    // command go on.
    st->floating.reset();
    return json::Value(json::Object{{"floating", json::Value("returned")}});
  }
  if (spec.has(kKeepsFloating)) return std::nullopt;
  if (auto dropped = drop_floating(s); !dropped) return std::unexpected(std::move(dropped.error()));
  return std::nullopt;
}

std::optional<std::string> can_float(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  if (current(*st)) return std::nullopt;
  if (!st->doc->selection) return std::string("there is no selection");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  if (l->content.kind() != LayerContent::Kind::Raster) return std::string("the active layer has no pixels to move");
  if (locked_for_float(*st->doc, *l)) return "layer \"" + l->name + "\" is locked";
  return std::nullopt;
}

std::optional<Document> displayed(const DocState& st, std::int32_t extra_dx, std::int32_t extra_dy) {
  if (!current(st)) return std::nullopt;
  // Works on a copy, so st is not altered; the extra offset is added for this result only and is
  // not stored.
  Document d = *st.doc;
  const std::int32_t dx = floating_saturated(std::int64_t{st.float_offset[0]} + extra_dx);
  const std::int32_t dy = floating_saturated(std::int64_t{st.float_offset[1]} + extra_dy);
  if (!st.floating->place(d, dx, dy)) return std::nullopt;
  return d;
}

bool locked_for_float(const Document& doc, const Layer& layer) {
  const Locks locks = doc.effective_locks(layer.id);
  if (locks.all) return true;
  // A position lock on the Background layer does not count, but a lock on everything does.
  if (!locks.position) return false;
  return !edit_cmds::is_background_layer(layer);
}

std::vector<CommandSpec> specs() {
  using commands::command;
  // Both rows need kKeepsFloating. Without it before_command would drop the piece first: a further
  // select.float would start a new cut, and select.drop would find nothing left and report dropped
  // as false.
  return {
      command<FloatParams, float_selection>("select.float", "Float Selection", {}, can_float, std::nullopt, true,
                                            kKeepsFloating),
      command<commands::NoParamsNoted<kDropNote>, drop_row>("select.drop", "Drop Floating Selection", {},
                                                            stamp_cmds::has_doc, std::nullopt, true, kKeepsFloating),
  };
}

}  // namespace float_cmds
}  // namespace brevanto
