// The selection command family: the magic wand, Color Range, the five Select > Modify
// commands, Grow, Similar and the lasso. Each computes a new shape over the canvas, as a
// coverage mask or (the wand) a Region, and merges it into the active document's
// selection by a mode as one edit transaction with an undo label of its own, answering
// {"selected": bool}: whether the document has a selection afterwards.
//
// Parameters are read leniently: a missing key or a value of another JSON type takes the
// key's default unless the command lists an error for it; null reads as {}; a "mode" other
// than "add", "subtract" or "intersect" replaces. Grow, Similar and Modify always replace.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/selection/mask.hpp"
#include "algo/selection/wand.hpp"
#include "base/json.hpp"
#include "compose/core/buffer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;

namespace selection_cmds {

using Result = std::expected<json::Value, EngineError>;

// The ten rows in registry order: "select.magicWand", "select.colorRange",
// "select.modify.border|smooth|expand|contract|feather", "select.grow", "select.similar",
// "select.lasso".
std::vector<CommandSpec> specs();

// Merges `mask` (width x height values over `rect`, the canvas) into the active document's
// selection by `mode` as one edit labelled `label`: {"selected": bool}, or "no active
// document".
Result set_selection(Session& s, std::string_view label, const Rect& rect, std::span<const float> mask,
                     selection::Mode mode);

// What the wand, Grow, Similar and Color Range sample over the canvas: the active layer's
// own pixels unless `sample_all` is set or it has none, else the composite. 8-bit RGBA
// (composite floats clamped to 0..1, * 255 + 0.5, truncated) or straight float RGBA.
struct Rgba8Sample {
  Rect rect;
  std::vector<selection::Rgba8> pixels;
};
struct PixelSample {
  Rect rect;
  PxVector pixels;
};
std::expected<Rgba8Sample, EngineError> sample_rgba8(const Session& s, bool sample_all);
std::expected<PixelSample, EngineError> sample_pixels(const Session& s, bool sample_all);
// sample_pixels' pixels read from a snapshot of a document whose active layer is `active`:
// touches nothing but the snapshot, so it may run on a job's thread.
std::expected<PxVector, EngineError> sample_pixels_of(const std::shared_ptr<const Document>& doc,
                                                     std::optional<LayerId> active, bool sample_all);
// True when sample_rgba8 / sample_pixels read the composite (rendered in floats), false when
// they read the active layer's own pixels.
bool samples_composite(const Session& s, bool sample_all);

// Nothing when a selection edit over the whole canvas of the active document fits the
// memory limit: the new selection's tiles beside the ones the undo history keeps, with
// `working` bytes a pixel of working buffers; else the refusal, labelled `label`, given
// before the edit samples anything (allocation::room_for_edit).
std::expected<void, EngineError> selection_fits(Session& s, std::string_view label, std::uint64_t working);

// The parameters of the polygon path that the lasso (and the magnetic lasso) share.
struct PolygonFields {
  std::string mode = "replace";
  bool anti_alias = true;
  double feather = 0.0;  // 0..1000, 0 none; any other number is refused
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "mode", .words = "replace|add|subtract|intersect"}, self.mode);
    v.opt("antiAlias", self.anti_alias);
    v.opt(commands::Param{.key = "feather", .shown = "px"}, self.feather);
  }
};

// The polygon path: "feather must be a number in 0..1000" (InvalidParams of `id`), then the
// closed outline rasterized over the canvas, feathered when feather > 0, and merged by mode
// under `label`.
Result polygon_selection(Session& s, std::string_view id, std::string_view label,
                         std::span<const std::array<float, 2>> outline, const PolygonFields& p);

}  // namespace selection_cmds
}  // namespace brevanto
