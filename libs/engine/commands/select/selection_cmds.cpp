/*
 * Builds and reshapes the active document's selection from a colour search, a drawn outline or an
 * operation on the present mask. The handlers ask for memory before they make canvas-sized
 * buffers, and then change the document in one edit: the wand and the lasso at once through the
 * session, Grow, Similar and the Modify commands as cancellable jobs on a copy of the document.
 * Apart from the wand's own search results, masks are handled as one float per canvas pixel, row
 * by row, and selection::combine turns them back into a stored selection. The sampling helpers
 * share one choice of source, the active layer's pixels or the rendered composite, and specs()
 * ties each handler to its command id, menu and enable test.
 */
#include "engine/commands/select/selection_cmds.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "algo/selection/feather.hpp"
#include "algo/selection/modify.hpp"
#include "algo/selection/polygon.hpp"
#include "base/numeric.hpp"
#include "compose/core/renderer.hpp"
#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/select/color_range.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::selection_cmds {

namespace {

using commands::Param;
using selection::Mode;

constexpr std::array<std::string_view, 1> kSelectMenu{"Select"};
constexpr std::array<std::string_view, 2> kModifyMenu{"Select", "Modify"};
constexpr std::string_view kModeWords = "replace|add|subtract|intersect";

// A JSON number as a 32-bit float: beyond the float range it is an infinity of its sign.
float selcmd_f32(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // This test must come before the cast: in C++ the conversion of a double outside the range of
  // float is undefined. A parameter of 1e300 becomes an infinity here, which the range tests in
  // modify and polygon_selection then refuse like any other number that is too large.
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
    return v < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Call this after the new selection is stored, since it reports the state of the document it is
// given. An edit that leaves no selection is still a success and answers with selected false.
json::Value selected_answer(const Document& d) {
  return json::Value(json::Object{{"selected", d.selection.has_value()}});
}

// Room for `count` floats of the working buffers, asked before they are made so that a
// canvas too large for memory is refused with the out-of-memory text.
std::optional<EngineError> selcmd_room(std::uint64_t count, std::string_view purpose) {
  // The count is in floats, not bytes or pixels, so callers multiply it themselves: a picture of
  // four channels asks for 4 times the pixels, a feathered lasso for 3 times. No value returned
  // means there is room.
  if (auto room = allocation::capacity(count, purpose); !room) return std::move(room.error());
  return std::nullopt;
}

// ---- Magic wand ----------------------------------------------------------------------

struct WandParams {
  // A missing coordinate is read as 0 by magic_wand, so a call without x and y searches from the
  // canvas corner.
  std::optional<double> x, y;
  // Counted in 8-bit levels, 0 to 255. The wand passes it to its search on that scale, while Grow
  // and Similar divide theirs by 255 because they compare float pixels.
  double tolerance = 32.0;
  bool contiguous = true;
  bool anti_alias = true;
  bool sample_all = false;
  std::string mode = "replace";
  static constexpr std::string_view kNote =
      "(samples the visible alpha, Quick Mask, or layer mask when that is the picture)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "x", .shown = "px", .bare = true}, self.x);
    v.opt(Param{.key = "y", .shown = "px", .bare = true}, self.y);
    v.opt(Param{"tolerance", 0, 255}, self.tolerance);
    v.opt("contiguous", self.contiguous);
    v.opt("antiAlias", self.anti_alias);
    v.opt("sampleAllLayers", self.sample_all);
    v.opt(Param{.key = "mode", .words = kModeWords}, self.mode);
  }
};

// The mask or channel the wand samples instead of the pixel image, when the channel view
// shows one: a layer mask shown grey; with no colour channel shown, the first shown alpha
// channel, the shown Quick Mask, the layer mask of the mask view, the active layer's mask.
const Surface* wand_channel_picture(const DocState& st, const Document& d) {
  // The order of the tests below is the order of precedence, and a null result means that the wand
  // reads ordinary pixels. The pointer returned points into the document, so it is good only while
  // that document lives.
  const ChannelView& view = st.channel_view;
  auto mask_of = [&](LayerId id) -> const Surface* {
    const Layer* l = d.layer(id);
    return l != nullptr && l->mask ? &l->mask->surface : nullptr;
  };
  // A mask shown grey covers the picture, so it wins even while colour channels are switched on. A
  // mask shown as an overlay does not, and is considered only further down, once every colour
  // channel is found hidden.
  if (view.shown_mask && !view.mask_overlay)
    if (const Surface* m = mask_of(*view.shown_mask)) return m;
  const std::size_t colors = kModeChannels[static_cast<std::size_t>(d.mode)];
  // One visible colour channel is enough to sample pixels. A colour channel with no entry in the
  // list counts as visible, so an empty list means the normal view; for alpha channels below it is
  // the reverse, and a missing entry counts as hidden.
  for (std::size_t i = 0; i < colors; ++i)
    if (i >= view.color_visible.size() || view.color_visible[i]) return nullptr;
  for (std::size_t i = 0; i < d.channels.size(); ++i)
    if (i < view.alpha_visible.size() && view.alpha_visible[i]) return &d.channels[i].surface;
  if (d.quick_mask && !view.quick_mask_hidden) return &d.quick_mask->surface;
  if (view.shown_mask)
    if (const Surface* m = mask_of(*view.shown_mask)) return m;
  if (st.active_layer)
    if (const Surface* m = mask_of(*st.active_layer)) return m;
  return nullptr;
}

Result magic_wand(Session& s, const WandParams& p) {
  // Floor rather than truncation keeps points left of or above the canvas outside it: -0.5 becomes
  // -1, where a plain cast would give 0 and hit the first pixel. A click at 12.9 lands on pixel
  // 12.
  const std::int32_t x = sat_i32(std::floor(selcmd_f32(p.x.value_or(0.0))));
  const std::int32_t y = sat_i32(std::floor(selcmd_f32(p.y.value_or(0.0))));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  const Rect canvas = image_cmds::canvas_rect(d);
  // Refused before it starts when the search would pass the memory limit: the 8-bit picture
  // of the canvas (the composite is rendered in floats first, 16 bytes a pixel beside it),
  // the found byte a pixel, the region's coverage and its copy into the new selection.
  const Surface* channel = wand_channel_picture(*st, d);
  // A shown mask or channel needs no composite, whatever the layer options say, so the float
  // picture is counted only when there is no channel and samples_composite agrees. The 3 added
  // below are the found byte, the coverage and its copy, one byte a pixel each.
  const std::uint64_t picture_bytes =
      channel == nullptr && samples_composite(s, p.sample_all) ? sizeof(Px) + sizeof(selection::Rgba8)
                                                               : sizeof(selection::Rgba8);
  if (auto fits = selection_fits(s, "Magic Wand", picture_bytes + 3); !fits)
    return std::unexpected(std::move(fits.error()));
  // A mask, channel or the active layer's pixels are searched straight from the surface;
  // the composite is rendered into a picture first.
  const Surface* surface = channel;
  // A channel found above wins even over sampling all layers. If the active layer is missing or
  // has no surface, the pointer stays null and the branch below goes through sample_rgba8, which
  // then renders the composite.
  if (surface == nullptr && !p.sample_all && st->active_layer)
    if (const Layer* l = d.layer(*st->active_layer); l != nullptr && l->surface() != nullptr)
      surface = l->surface();
  // A new selection made of the region alone (replace, or add to none) is stored tile by
  // tile straight from the search; the other modes merge the region's coverage.
  const Mode mode = selection::mode_named(p.mode);
  // Adding to no selection gives the same result as replacing, so both take the direct path.
  // Subtract and intersect need the region itself even without a selection, because their result
  // depends on what was there before.
  const bool alone = mode == Mode::Replace || (mode == Mode::Add && !d.selection);
  std::optional<selection::Region> region;
  std::optional<Surface> stored;
  if (surface != nullptr) {
    const std::uint64_t n = static_cast<std::uint64_t>(canvas.width() * canvas.height());
    if (auto e = selcmd_room(n, "the sampled image")) return std::unexpected(std::move(*e));
    const float tolerance = selcmd_f32(p.tolerance);
    if (alone)
      stored = selection::wand_selection_of_surface(*surface, canvas, x, y, p.contiguous, p.anti_alias, tolerance);
    else
      region = selection::wand_region_of_surface(*surface, canvas, x, y, p.contiguous, p.anti_alias, tolerance);
  } else {
    auto sampled = sample_rgba8(s, p.sample_all);
    if (!sampled) return std::unexpected(std::move(sampled.error()));
    const float tolerance = selcmd_f32(p.tolerance);
    if (alone)
      stored = selection::wand_selection(sampled->pixels, canvas, x, y, p.contiguous, p.anti_alias, tolerance);
    else
      region = selection::wand_region(sampled->pixels, canvas, x, y, p.contiguous, p.anti_alias, tolerance);
  }
  // The search is finished by now, so the edit only stores its result. The stored surface is moved
  // out of the enclosing variable, which means the callback can deliver it once. In the other
  // modes a search that found nothing reaches combine_region as a null region, and the mode
  // decides what that leaves.
  return s.edit("Magic Wand", [&](Document& doc, std::optional<LayerId>&) -> Result {
    // The edit works on a copy of `d`, so its selection is the one `alone` looked at.
    doc.selection = alone ? std::move(stored)
                          : selection::combine_region(doc.selection ? &*doc.selection : nullptr,
                                                      region ? &*region : nullptr, mode);
    return selected_answer(doc);
  });
}

// ---- Grow and Similar ------------------------------------------------------------------

struct GrowParams {
  double tolerance = 32.0;
  bool sample_all = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"tolerance", 0, 255}, self.tolerance);
    v.opt("sampleAllLayers", self.sample_all);
  }
};

// The pixels Grow and Similar compare: the active layer's when it has pixels and not every
// layer is sampled, else the composite.
std::expected<PxVector, EngineError> grow_pixels(const std::shared_ptr<const Document>& doc,
                                                 std::optional<LayerId> active, bool sample_all,
                                                 const Rect& canvas) {
  // Falls through to the composite in three cases: all layers are asked for, no layer is active,
  // or the active layer is missing or has no pixels of its own. The choice must stay the same as
  // in sample_pixels, sample_rgba8 and samples_composite.
  if (!sample_all && active)
    if (const Layer* l = doc->layer(*active); l != nullptr && l->surface() != nullptr) {
      PxVector out(static_cast<std::size_t>(canvas.width()) * static_cast<std::size_t>(canvas.height()),
                   Px{0.0f, 0.0f, 0.0f, 0.0f});
      l->surface()->read_rgba_into(canvas, out);
      return out;
    }
  auto rendered = render_tiled(doc, canvas, 256);
  if (!rendered)
    return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
  return std::move(rendered->pixels);
}

// Grow and Similar share this body and differ only in the last stage: Grow floods outward from the
// selected pixels, Similar tests the whole canvas. Both compare against one range per channel
// taken over all selected pixels, not against each pixel's neighbour, so the range does not drift
// as the region spreads.
Result grow_similar(Session& s, const GrowParams& p, bool contiguous) {
  // Brings the tolerance to the scale of float pixels: the default 32 becomes about 0.125.
  const float t = selcmd_f32(p.tolerance) / 255.0f;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const std::uint64_t pixels = static_cast<std::uint64_t>(canvas.width() * canvas.height());
  if (auto e = selcmd_room(4 * pixels, "the sampled image")) return std::unexpected(std::move(*e));
  if (auto e = selcmd_room(pixels, "the grown selection")) return std::unexpected(std::move(*e));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  const std::string_view label = contiguous ? "Grow" : "Similar";
  // One step, computed as an edit job on the document's copy: the pixels are sampled, the
  // range of the selected ones found, and the matching pixels (those joined to the
  // selection, for Grow) added, with the cancel read between the stages and between rows.
  return jobs::edit_job(
      s, label,
      [snapshot = st->doc, active = st->active_layer, sample_all = p.sample_all, t, contiguous, canvas, label](
          Document& d, JobCtx& ctx) mutable -> std::expected<bool, EngineError> {
        ctx.progress(label, 0.0f);
        auto sampled = grow_pixels(snapshot, active, sample_all, canvas);
        // The sampled pixels are a buffer of their own, so the hold on the old document can be
        // dropped before the long part of the job. The lambda is mutable because of this call.
        snapshot.reset();
        if (!sampled) return std::unexpected(std::move(sampled.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 0.4f);
        const std::vector<float> sel = selection::mask_from_surface(d.selection ? &*d.selection : nullptr, canvas);
        const PxVector& px = *sampled;
        const std::size_t n = std::min(sel.size(), px.size());
        // The range is taken channel by channel, alpha included, from pixels that are at least
        // half selected. The first such pixel sets both ends, since starting from the zeros of the
        // initialiser would pull the lower end down to 0.
        std::array<float, 4> lo{}, hi{};
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
          if (!(sel[i] >= 0.5f)) continue;
          for (std::size_t c = 0; c < 4; ++c) {
            lo[c] = any ? std::min(lo[c], px[i][c]) : px[i][c];
            hi[c] = any ? std::max(hi[c], px[i][c]) : px[i][c];
          }
          any = true;
        }
        // A selection whose pixels all lie below one half also ends here, for example one
        // feathered so widely that its peak is 0.4. Without this stop the zeros in lo and hi would
        // act as a real range and match dark, transparent pixels.
        if (!any) return std::unexpected(EngineError::failed("selection is empty"));
        // Widens the range by the tolerance at both ends, with a tiny extra so that rounding does
        // not drop a pixel exactly on the limit. With selected values from 0.2 to 0.4 and
        // tolerance 32, the channel accepts about 0.075 to 0.525.
        for (std::size_t c = 0; c < 4; ++c) {
          lo[c] = lo[c] - t - 0.000001f;
          hi[c] = hi[c] + t + 0.000001f;
        }
        auto matches = [&](std::size_t i) {
          // All four channels must be inside their range. Written as a negated test so that a NaN
          // channel counts as no match.
          for (std::size_t c = 0; c < 4; ++c)
            if (!(px[i][c] >= lo[c] && px[i][c] <= hi[c])) return false;
          return true;
        };
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 0.5f);
        std::vector<float> m(sel.size(), 0.0f);
        // The result starts from a hard-edged copy of the selection: 0.6 becomes 1 and 0.4 becomes
        // 0. Soft edges are therefore not kept, and a pixel below one half comes back only if its
        // colour matches.
        for (std::size_t i = 0; i < sel.size(); ++i) m[i] = sel[i] >= 0.5f ? 1.0f : 0.0f;
        const std::size_t w = static_cast<std::size_t>(canvas.width());
        if (contiguous) {
          const std::size_t h = static_cast<std::size_t>(canvas.height());
          std::vector<std::size_t> stack;
          for (std::size_t i = 0; i < n; ++i)
            if (m[i] > 0.0f) stack.push_back(i);
          // A pixel is marked before it is pushed, so each index enters the stack at most once and
          // the stack never holds more than n entries. Marking it when popped would let several
          // neighbours push the same pixel.
          auto visit = [&](std::size_t q) {
            if (q < n && m[q] == 0.0f && matches(q)) {
              m[q] = 1.0f;
              stack.push_back(q);
            }
          };
          // The cancel is read every million pixels taken from the stack.
          std::size_t taken = 0;
          while (!stack.empty()) {
            if (++taken % (std::size_t{1} << 20) == 0 && ctx.is_cancelled())
              return std::unexpected(EngineError::cancelled());
            const std::size_t q = stack.back();
            stack.pop_back();
            const std::size_t col = q % w, row = q / w;
            // Neighbours are the four that share a side. The column tests stop the flood from
            // wrapping round: with a width of 10, pixel 10 starts row 1, and its index minus one
            // is the last pixel of row 0, not a neighbour.
            if (col > 0) visit(q - 1);
            if (col + 1 < w) visit(q + 1);
            if (row > 0) visit(q - w);
            if (row + 1 < h) visit(q + w);
          }
        } else {
          for (std::size_t i = 0; i < n; ++i) {
            // Looks at the cancel flag and reports progress once a row, at its first pixel. The
            // share done is mapped to 0.5 to 0.9, so halfway through the canvas the bar stands at
            // 0.7.
            if (w > 0 && i % w == 0) {
              if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
              ctx.progress(label, 0.5f + 0.4f * static_cast<float>(i) / static_cast<float>(n));
            }
            if (matches(i)) m[i] = 1.0f;
          }
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 0.9f);
        // The mask already contains the old selected pixels, so it replaces the selection instead
        // of being added to it; adding would bring back the soft pixels that the threshold
        // removed.
        d.selection = selection::combine(d.selection ? &*d.selection : nullptr, m, canvas, Mode::Replace);
        ctx.progress(label, 1.0f);
        return d.selection.has_value();
      },
      [](bool selected) { return CommandResult(json::Value(json::Object{{"selected", selected}})); });
}

template <bool Contiguous>
Result grow_similar_row(Session& s, const GrowParams& p) {
  return grow_similar(s, p, Contiguous);
}

// ---- Lasso -----------------------------------------------------------------------------

struct LassoParams : PolygonFields {
  json::Value points;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "points",
                .shown = "[[x,y],…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.points);
    PolygonFields::fields(self, v);
  }
};

Result lasso(Session& s, const LassoParams& p) {
  std::vector<std::array<float, 2>> outline;
  // Entries that are not a pair of numbers are skipped rather than refused, and values after the
  // second are ignored. Only the usable points count towards the minimum of three, so four entries
  // with two bad ones fail, as does a value that is not a list.
  if (const json::Array* list = p.points.if_array()) {
    for (const json::Value& e : *list) {
      const json::Array* pair = e.if_array();
      if (pair == nullptr || pair->size() < 2) continue;
      const json::Number* a = (*pair)[0].if_number();
      const json::Number* b = (*pair)[1].if_number();
      if (a == nullptr || b == nullptr) continue;
      outline.push_back({selcmd_f32(a->as_f64()), selcmd_f32(b->as_f64())});
    }
  }
  if (outline.size() < 3)
    return std::unexpected(EngineError::invalid_params("select.lasso", "needs at least 3 points"));
  return polygon_selection(s, "select.lasso", "Lasso", outline, p);
}

// ---- Modify ----------------------------------------------------------------------------

enum class ModifyOp : std::uint8_t { Border, Smooth, Expand, Contract, Feather };

struct ModifyRow {
  std::string_view word;
  float min, max;
  std::string_view label;
};

// Indexed by the numeric value of ModifyOp, so the rows must keep the order of that enum. The
// limits here are the ones enforced; the parameter records repeat them for the command
// description, and the two must be changed together. The word also completes the command id used
// in error texts.
constexpr ModifyRow kModifyRows[] = {
    {"border", 1.0f, 200.0f, "Border Selection"},
    {"smooth", 1.0f, 500.0f, "Smooth Selection"},
    {"expand", 1.0f, 500.0f, "Expand Selection"},
    {"contract", 1.0f, 500.0f, "Contract Selection"},
    {"feather", 0.1f, 1000.0f, "Feather Selection"},
};

// The largest mask with margin Modify builds.
constexpr std::uint64_t kModifyMaxValues = std::uint64_t{1} << 30;

// Has no option for the canvas bounds, because a border always treats the area outside the canvas
// as unselected.
struct BorderParams {
  double radius = 1.0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"radius", 1, 200}, self.radius);
  }
};
struct ModifyParams {
  double radius = 1.0;
  bool apply_at_bounds = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"radius", 1, 500}, self.radius);
    v.opt("applyAtCanvasBounds", self.apply_at_bounds);
  }
};
struct FeatherParams {
  double radius = 1.0;
  bool apply_at_bounds = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{"radius", 0.1, 1000}, self.radius);
    v.opt("applyAtCanvasBounds", self.apply_at_bounds);
  }
};

// Uses the shortest decimal that reads back as the same float, so the error text shows 0.1 for the
// feather minimum instead of the longer digits of its double value.
std::string shortest_f32(float v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string();
}

// Both dimensions must describe the mask as given, with its margin if it has one. Smooth and
// Feather return a different vector type, so their results are copied to give the caller one type
// for all five operations.
std::vector<float> modify_apply(ModifyOp op, std::span<const float> mask, std::size_t w, std::size_t h,
                                float radius) {
  switch (op) {
    case ModifyOp::Border:
      return selection::border(mask, w, h, radius);
    case ModifyOp::Smooth: {
      const UninitVector<float> out = selection::smooth(mask, w, h, radius);
      return std::vector<float>(out.begin(), out.end());
    }
    case ModifyOp::Expand:
      return selection::expand(mask, w, h, radius);
    case ModifyOp::Contract:
      return selection::contract(mask, w, h, radius);
    case ModifyOp::Feather:
    default: {
      const UninitVector<float> out =
          selection::feather(mask, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), radius);
      return std::vector<float>(out.begin(), out.end());
    }
  }
}

// Runs one Modify operation on the whole selection mask. If the selection reaches the canvas edge,
// the mask is first set into a wider one, so that the operation has defined values beyond the
// edge, and the canvas part is cut out again afterwards. All refusals that depend on the radius or
// size come before the job starts.
Result modify(Session& s, double radius_value, bool apply_at_bounds, ModifyOp op) {
  const ModifyRow& row = kModifyRows[static_cast<std::size_t>(op)];
  const std::string id = "select.modify." + std::string(row.word);
  const float radius = selcmd_f32(radius_value);
  // Compared as floats on both sides, so a requested 0.1 equals the feather minimum and passes; as
  // a double it would be slightly less than 0.1f. The negated form also refuses NaN.
  if (!(radius >= row.min && radius <= row.max))
    return std::unexpected(EngineError::invalid_params(
        id, "radius must be a number in " + shortest_f32(row.min) + ".." + shortest_f32(row.max)));
  // Chooses what lies beyond the canvas: zeros, so that the canvas edge acts as an edge of the
  // selection, or a repeat of the nearest edge pixels, so that a selection running off the canvas
  // is treated as going on.
  const bool zeros = op == ModifyOp::Border || apply_at_bounds;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  const Rect canvas = image_cmds::canvas_rect(d);
  const std::size_t w = static_cast<std::size_t>(canvas.width());
  const std::size_t h = static_cast<std::size_t>(canvas.height());
  const Surface* current = d.selection ? &*d.selection : nullptr;
  // How far outside the canvas a value can still matter. The blur of a feather spreads beyond its
  // radius, so three times the radius is used.
  const float reach = op == ModifyOp::Feather ? 3.0f * radius : radius;
  // Whether a selected pixel lies on the canvas edge, read from the four edge lines alone
  // so that an oversized margin is refused before any canvas-sized buffer is made.
  bool touches = false;
  if (w > 0 && h > 0) {
    const std::int32_t x1 = canvas.x1, y1 = canvas.y1;
    // Four strips one pixel thick: top, bottom, left and right. If all of them are zero, both
    // kinds of margin would hold nothing but zeros, so the job can work on the bare canvas mask
    // and save the memory.
    for (const Rect& edge : {Rect{0, 0, x1, 1}, Rect{0, y1 - 1, x1, y1}, Rect{0, 0, 1, y1}, Rect{x1 - 1, 0, x1, y1}}) {
      const std::vector<float> line = selection::mask_from_surface(current, edge);
      touches = touches || std::any_of(line.begin(), line.end(), [](float v) { return v > 0.0f; });
    }
  }
  std::size_t pad = 0, total = 0;
  if (touches) {
    // A feather of 10 gives 30 + 2 = 32 pixels on each side, an expand of 10 gives 12. The product
    // is checked for overflow as well as for the limit: a 30000 by 30000 canvas with a feather of
    // 1000 becomes 36004 squared, about 1.30 billion values, and is refused, since the limit is
    // about 1.07 billion.
    pad = static_cast<std::size_t>(std::ceil(reach)) + 2;
    if (__builtin_mul_overflow(w + 2 * pad, h + 2 * pad, &total) || total > kModifyMaxValues)
      return std::unexpected(EngineError::invalid_params(id, "the selection is too large to modify"));
  }
  // The total is still 0 when there is no margin, so the canvas size has to be used in that case.
  if (auto e = selcmd_room(3ull * (touches ? total : w * h), "the modified selection")) return std::unexpected(std::move(*e));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the mask is read, modified
  // in one pass (which has no cancel of its own, so the cancel is read before and after
  // it) and made the selection.
  return jobs::edit_job(
      s, row.label,
      [op, radius, zeros, touches, pad, total, w, h, canvas, label = row.label](
          Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress(label, 0.0f);
        // Read again from the job's own document. The pointer of the same name outside the lambda
        // belongs to the session's document and must not be carried into the job.
        const Surface* current = d.selection ? &*d.selection : nullptr;
        std::vector<float> out;
        if (!touches) {
          const std::vector<float> mask = selection::mask_from_surface(current, canvas);
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          out = modify_apply(op, mask, w, h, radius);
        } else {
          const std::size_t pw = w + 2 * pad, ph = h + 2 * pad;
          std::vector<float> mask = selection::mask_from_surface(current, canvas);
          std::vector<float> wide(total, 0.0f);
          for (std::size_t y = 0; y < ph; ++y) {
            const bool inside_rows = y >= pad && y < pad + h;
            // Rows above and below the canvas stay at the zeros they were created with. When edges
            // repeat, they are filled from the first or last canvas row instead: with pad 12 and
            // height 50, rows 0 to 12 read row 0 and rows 61 to 73 read row 49.
            if (zeros && !inside_rows) continue;
            // The canvas row this row repeats: its own, or the nearest edge row.
            const std::size_t src = y < pad ? 0 : (y >= pad + h ? h - 1 : y - pad);
            const float* in = mask.data() + src * w;
            float* row_out = wide.data() + y * pw;
            std::copy(in, in + w, row_out + pad);
            if (!zeros) {
              // Extends the first and last value of the row to the left and right. Together with
              // the repeated rows this gives the corners of the margin the value of the nearest
              // canvas corner.
              std::fill(row_out, row_out + pad, in[0]);
              std::fill(row_out + pad + w, row_out + pw, in[w - 1]);
            }
          }
          mask = {};
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          const std::vector<float> done = modify_apply(op, wide, pw, ph, radius);
          wide = {};
          out.assign(w * h, 0.0f);
          // Cuts the canvas back out of the padded result, skipping pad rows and pad columns. With
          // a width of 100 and pad 12 a padded row has 124 values, so canvas row 0 begins at 12 *
          // 124 + 12 = 1500.
          if (done.size() == total)
            for (std::size_t y = 0; y < h; ++y)
              std::copy_n(done.data() + (y + pad) * pw + pad, w, out.data() + y * w);
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 0.9f);
        // The old selection is an input here although it is about to be overwritten: combine
        // finishes and returns a new surface before the assignment destroys the one that current
        // points to.
        d.selection = selection::combine(current, out, canvas, Mode::Replace);
        ctx.progress(label, 1.0f);
        return d.selection.has_value();
      },
      [](bool selected) { return CommandResult(json::Value(json::Object{{"selected", selected}})); });
}

Result modify_border(Session& s, const BorderParams& p) { return modify(s, p.radius, true, ModifyOp::Border); }
template <ModifyOp Op>
Result modify_row(Session& s, const ModifyParams& p) {
  return modify(s, p.radius, p.apply_at_bounds, Op);
}
Result modify_feather(Session& s, const FeatherParams& p) {
  return modify(s, p.radius, p.apply_at_bounds, ModifyOp::Feather);
}

// ---- Color Range -----------------------------------------------------------------------

}  // namespace

// The common last step for handlers that already hold a finished mask. The mask covers rect and
// not necessarily the canvas, one value a pixel in row order, and the mode decides how it meets
// the selection already there.
Result set_selection(Session& s, std::string_view label, const Rect& rect, std::span<const float> mask,
                     Mode mode) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) -> Result {
    std::optional<Surface> next = selection::combine(d.selection ? &*d.selection : nullptr, mask, rect, mode);
    d.selection = std::move(next);
    return selected_answer(d);
  });
}

// Predicts which source sample_rgba8 and sample_pixels will take, without reading a pixel.
// magic_wand budgets its memory by this answer, so a change to the choice in those functions must
// be made here too. With no document it answers true.
bool samples_composite(const Session& s, bool sample_all) {
  const DocState* st = s.active_state();
  if (st == nullptr || sample_all || !st->active_layer) return true;
  const Layer* l = st->doc->layer(*st->active_layer);
  return l == nullptr || l->surface() == nullptr;
}

// The working figure is in bytes per canvas pixel, on top of what the edit itself stores. No
// document or an empty canvas counts as fitting, which leaves the proper error to the caller.
std::expected<void, EngineError> selection_fits(Session& s, std::string_view label, std::uint64_t working) {
  const DocState* st = s.active_state();
  if (st == nullptr) return {};
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  if (canvas.is_empty()) return {};
  const std::uint64_t pixels = std::uint64_t(canvas.width()) * std::uint64_t(canvas.height());
  // If the size cannot be worked out, the largest 64-bit number stands in for it, so that the
  // request is treated as too big instead of as small.
  const std::uint64_t need = allocation::edit_bytes(pixels, selection::kSelectionFormat.bytes_per_pixel(), working)
                                 .value_or(std::numeric_limits<std::uint64_t>::max());
  // The selection the edit replaces stays in the undo history at what it stores.
  const Surface* old = st->doc->selection ? &*st->doc->selection : nullptr;
  return allocation::room_for_edit(s, label, need, {old, pixels * selection::kSelectionFormat.bytes_per_pixel()});
}

std::expected<Rgba8Sample, EngineError> sample_rgba8(const Session& s, bool sample_all) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const std::uint64_t n = static_cast<std::uint64_t>(canvas.width() * canvas.height());
  if (auto e = selcmd_room(n, "the sampled image")) return std::unexpected(std::move(*e));
  if (!sample_all && st->active_layer)
    if (const Layer* l = st->doc->layer(*st->active_layer); l != nullptr && l->surface() != nullptr)
      return Rgba8Sample{canvas, selection::rgba8_image(*l->surface(), canvas)};
  auto rendered = render_tiled(st->doc, canvas, 256);
  if (!rendered)
    return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
  Rgba8Sample out{canvas, std::vector<selection::Rgba8>(rendered->pixels.size())};
  for (std::size_t i = 0; i < out.pixels.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) {
      const float v = rendered->pixels[i][c];
      // Clamps to 0..1 before the conversion, because a cast of an out-of-range float to a byte is
      // undefined. The negated test sends NaN to 0. Adding a half rounds to nearest: 0.5 gives
      // 127.5 + 0.5 = 128, while 1.0 gives 255.5, held at 255 by the outer limit.
      const float u = !(v > 0.0f) ? 0.0f : std::min(v, 1.0f);
      out.pixels[i][c] = static_cast<std::uint8_t>(std::min(u * 255.0f + 0.5f, 255.0f));
    }
  return out;
}

// Works from a document and layer already in hand, without the session. Unlike sample_pixels it
// asks for no room beforehand, and the document pointer must not be null.
std::expected<PxVector, EngineError> sample_pixels_of(const std::shared_ptr<const Document>& doc,
                                                     std::optional<LayerId> active, bool sample_all) {
  return grow_pixels(doc, active, sample_all, image_cmds::canvas_rect(*doc));
}

// The float counterpart of sample_rgba8: the same source is chosen, but values are not clamped or
// rounded to bytes. Room is asked for four floats a pixel.
std::expected<PixelSample, EngineError> sample_pixels(const Session& s, bool sample_all) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  const std::uint64_t n = static_cast<std::uint64_t>(canvas.width() * canvas.height());
  if (auto e = selcmd_room(4 * n, "the sampled image")) return std::unexpected(std::move(*e));
  if (!sample_all && st->active_layer)
    if (const Layer* l = st->doc->layer(*st->active_layer); l != nullptr && l->surface() != nullptr) {
      PixelSample out{canvas, PxVector(n, Px{0.0f, 0.0f, 0.0f, 0.0f})};
      l->surface()->read_rgba_into(canvas, out.pixels);
      return out;
    }
  auto rendered = render_tiled(st->doc, canvas, 256);
  if (!rendered)
    return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
  return PixelSample{canvas, std::move(rendered->pixels)};
}

// Draws the outline as a mask, softens it if asked, and only then merges it by mode, so the
// feather touches the new shape and not the selection already present. The number of points is not
// checked here; lasso does that before it calls.
Result polygon_selection(Session& s, std::string_view id, std::string_view label,
                         std::span<const std::array<float, 2>> outline, const PolygonFields& p) {
  const float feather = selcmd_f32(p.feather);
  // Zero is allowed and means no feather. The negated form refuses NaN along with values outside
  // the range.
  if (!(feather >= 0.0f && feather <= 1000.0f))
    return std::unexpected(EngineError::invalid_params(id, "feather must be a number in 0..1000"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& d = *st->doc;
  const Rect canvas = image_cmds::canvas_rect(d);
  const std::uint64_t n = static_cast<std::uint64_t>(canvas.width() * canvas.height());
  if (auto e = selcmd_room((feather > 0.0f ? 3 : 2) * n, "the lasso selection")) return std::unexpected(std::move(*e));
  std::vector<float> mask = selection::polygon(outline, canvas, p.anti_alias);
  if (feather > 0.0f) {
    // The mask is feathered at canvas size without a margin, unlike in modify. The width and
    // height passed must match the canvas rectangle that the polygon was drawn for.
    const UninitVector<float> soft = selection::feather(mask, d.width, d.height, feather);
    mask.assign(soft.begin(), soft.end());
  }
  return set_selection(s, label, canvas, mask, selection::mode_named(p.mode));
}

std::vector<CommandSpec> specs() {
  using color_cmds::has_doc;
  using commands::command;
  using vector_cmds::has_selection;
  // Commands that start from the present selection are enabled by has_selection, those that can
  // make one from nothing by has_doc. The Modify ids are also assembled in modify from the row
  // words for its error texts, so renaming one here means changing the table as well.
  return {
      command<WandParams, magic_wand>("select.magicWand", "Magic Wand", {}, has_doc),
      command<ColorRangeParams, color_range>("select.colorRange", "Color Range…", kSelectMenu,
                                             has_doc),
      command<BorderParams, modify_border>("select.modify.border", "Border…", kModifyMenu, has_selection,
                                             std::nullopt, true, kAsksInForm),
      command<ModifyParams, modify_row<ModifyOp::Smooth>>("select.modify.smooth", "Smooth…", kModifyMenu,
                                                          has_selection, std::nullopt, true, kAsksInForm),
      command<ModifyParams, modify_row<ModifyOp::Expand>>("select.modify.expand", "Expand…", kModifyMenu,
                                                          has_selection, std::nullopt, true, kAsksInForm),
      command<ModifyParams, modify_row<ModifyOp::Contract>>("select.modify.contract", "Contract…",
                                                            kModifyMenu, has_selection, std::nullopt, true,
                                                            kAsksInForm),
      command<FeatherParams, modify_feather>("select.modify.feather", "Feather…", kModifyMenu, has_selection,
                                             std::nullopt, true, kAsksInForm),
      command<GrowParams, grow_similar_row<true>>("select.grow", "Grow", kSelectMenu, has_selection),
      command<GrowParams, grow_similar_row<false>>("select.similar", "Similar", kSelectMenu, has_selection),
      command<LassoParams, lasso>("select.lasso", "Lasso", {}, has_doc),
  };
}

}  // namespace brevanto::selection_cmds
