// The selection commands of the core table: Select All, Deselect, Inverse and the marquee
// command behind the Rectangular, Elliptical, Single Row and Single Column Marquee tools.
// Each changes only the active document's selection, as one edit transaction (one undo
// step), and answers null. The canvas rectangle bounds every selection they make.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/selection/feather.hpp"
#include "algo/selection/marquee.hpp"
#include "algo/selection/mask.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

namespace {

using EditResult = std::expected<json::Value, EngineError>;

constexpr std::array<std::string_view, 1> kSelectMenu{"Select"};
constexpr std::string_view kRectId = "select.rect";

// The marquee's parameters. The four coordinates are needed; the sizes are read as
// 32-bit integers like the origin (a negative one gives an empty rectangle), shown "u32".
struct RectParams {
  std::optional<std::int32_t> x, y, width, height;
  std::string mode = "replace";  // any other word replaces, as "replace" does
  bool ellipse = false;
  std::optional<std::string> line;
  bool anti_alias = true;
  double feather = 0.0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("x", self.x);
    v("y", self.y);
    v(Param{.key = "width", .shown = "u32"}, self.width);
    v(Param{.key = "height", .shown = "u32"}, self.height);
    v.opt(Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
    v.opt("ellipse", self.ellipse);
    v.opt(Param{.key = "line", .words = "row|column"}, self.line);
    v.opt("antiAlias", self.anti_alias);
    v.opt(Param{.key = "feather", .shown = "px"}, self.feather);
  }
};

// The canvas rectangle (0, 0, width, height).
Rect canvas_rect(const Document& d) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  return Rect{0, 0, static_cast<std::int32_t>(std::min(d.width, kMax)),
              static_cast<std::int32_t>(std::min(d.height, kMax))};
}

std::int32_t saturating_add(std::int32_t a, std::int32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      s, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

CommandResult run_select_all(Session& s, const NoParams&) {
  return s.edit("Select All", [](Document& d, std::optional<LayerId>&) -> EditResult {
    Surface all = selection::empty_selection();
    all.fill_rect(canvas_rect(d), std::array<float, 1>{1.0f});
    d.selection = std::move(all);
    return json::Value();
  });
}

CommandResult run_deselect(Session& s, const NoParams&) {
  return s.edit("Deselect", [](Document& d, std::optional<LayerId>&) -> EditResult {
    d.selection.reset();
    return json::Value();
  });
}

CommandResult run_inverse(Session& s, const NoParams&) {
  return s.edit("Inverse", [](Document& d, std::optional<LayerId>&) -> EditResult {
    const Surface old = d.selection ? std::move(*d.selection) : selection::empty_selection();
    d.selection.reset();
    const Rect canvas = canvas_rect(d);
    if (old.format == selection::kSelectionFormat) {
      // The stored form: inverted tile by tile, no canvas-sized buffer.
      d.selection = selection::inverse_surface(old, canvas);  // kept even when it selects no pixel
      return json::Value();
    }
    auto values = allocation::read_region(old, canvas, "the inverse selection");
    if (!values) return std::unexpected(values.error());
    // One coverage per pixel: the first sample when the old selection has several.
    const std::size_t c = std::max<std::size_t>(old.channels(), 1);
    const std::size_t n = values->size() / c;
    for (std::size_t i = 0; i < n; ++i) (*values)[i] = 1.0f - (*values)[i * c];
    values->resize(n);
    Surface inverse = selection::empty_selection();
    inverse.write_region(canvas, *values);
    inverse.prune();
    d.selection = std::move(inverse);  // kept even when it selects no pixel
    return json::Value();
  });
}

struct Marquee {
  Rect rect;
  selection::Mode mode = selection::Mode::Replace;
  bool ellipse = false;
  bool anti_alias = true;
  float feather = 0.0f;
};

// The marquee's selection before it meets the old one: the clipped rectangle filled, or
// the ellipse inscribed in the marquee rectangle clipped to the canvas.
Surface marquee_surface(const Marquee& m, const Rect& canvas) {
  if (m.ellipse) return selection::marquee::ellipse_surface(m.rect, canvas, m.anti_alias);
  Surface s = selection::empty_selection();
  const Rect clipped = Rect::intersect(m.rect, canvas);
  if (!clipped.is_empty()) s.fill_rect(clipped, std::array<float, 1>{1.0f});
  return s;
}

// The new selection of a marquee: feathered marquees merge as coverage masks and always
// leave a selection, sharp ones merge tile by tile and leave none when nothing is selected.
std::expected<std::optional<Surface>, EngineError> apply_marquee(const Marquee& m,
                                                                 std::optional<Surface> old,
                                                                 const Document& d) {
  using selection::Mode;
  using selection::marquee::SurfaceOp;
  const Rect canvas = canvas_rect(d);
  Surface shape = marquee_surface(m, canvas);
  if (m.feather > 0.0f) {
    // The feathered path holds two canvas-sized coverage grids at once: ask for that room
    // first, so a canvas too large for memory is refused with the out-of-memory text
    // rather than failing inside the selection routines.
    if (auto room = allocation::capacity(2ull * d.width * d.height, "the feathered selection");
        !room)
      return std::unexpected(std::move(room.error()));
    const std::vector<float> mask = selection::mask_from_surface(&shape, canvas);
    const auto soft = selection::feather(mask, d.width, d.height, m.feather);
    std::optional<Surface> merged = selection::combine(old ? &*old : nullptr, soft, canvas, m.mode);
    return merged ? std::move(*merged) : selection::empty_selection();
  }
  Surface next = [&] {
    switch (m.mode) {
      case Mode::Add:
        if (!old) return std::move(shape);
        return selection::marquee::combine_surfaces(*old, shape, d.width, d.height,
                                                    SurfaceOp::Union);
      case Mode::Subtract:
        if (!old) return selection::empty_selection();
        return selection::marquee::combine_surfaces(*old, shape, d.width, d.height,
                                                    SurfaceOp::Difference);
      case Mode::Intersect:
        if (!old) return selection::empty_selection();
        return selection::marquee::combine_surfaces(*old, shape, d.width, d.height,
                                                    SurfaceOp::Intersection);
      case Mode::Replace:
      default:
        return std::move(shape);
    }
  }();
  if (next.content_bounds().is_empty()) return std::nullopt;
  return next;
}

CommandResult run_select_rect(Session& s, const RectParams& p) {
  const std::int32_t x = *p.x, y = *p.y;
  Marquee m;
  // A negative size gives an empty rectangle, never a mirrored one.
  m.rect = Rect{x, y, saturating_add(x, std::max(*p.width, 0)),
                saturating_add(y, std::max(*p.height, 0))};
  m.mode = selection::mode_named(p.mode);
  m.ellipse = p.ellipse;
  std::string_view label = m.ellipse ? "Elliptical Marquee" : "Rectangular Marquee";
  if (p.line) {
    const std::string& text = *p.line;
    if (text == "row") {
      label = "Single Row Marquee";
    } else if (text == "column") {
      label = "Single Column Marquee";
    } else {
      std::string msg = "unknown `line` ";
      json::append_string(msg, text);
      msg += " (row|column)";
      return std::unexpected(bad(kRectId, msg));
    }
  }
  m.anti_alias = p.anti_alias;
  m.feather = static_cast<float>(std::clamp(p.feather, 0.0, 1000.0));

  return s.edit(label, [&m](Document& d, std::optional<LayerId>&) -> EditResult {
    std::optional<Surface> old = std::move(d.selection);
    auto next = apply_marquee(m, std::move(old), d);
    if (!next) return std::unexpected(std::move(next.error()));
    d.selection = std::move(*next);
    return json::Value();
  });
}

}  // namespace

std::vector<CoreEntry> selection_core_entries() {
  return {
      {6, command<NoParams, run_select_all>("select.all", "All", kSelectMenu,
                                            color_cmds::has_doc, "Cmd+A")},
      {7, command<NoParams, run_deselect>("select.deselect", "Deselect", kSelectMenu,
                                          vector_cmds::has_selection, "Cmd+D")},
      {8, command<NoParams, run_inverse>("select.inverse", "Inverse", kSelectMenu,
                                         vector_cmds::has_selection, "Cmd+Shift+I")},
      {9, command<RectParams, run_select_rect>("select.rect", "Rectangular Selection", {},
                                               color_cmds::has_doc)},
  };
}

}  // namespace brevanto::commands
