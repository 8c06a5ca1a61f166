/*
 * Offers a command that spreads inks at colour edges on the active pixel layer of a CMYK document.
 * The handler rounds the width, checks the document, and then works inside a session edit, where
 * it limits the width to the canvas and passes the layer's surface to trap_surface. That function
 * processes the canvas tile by tile, reading a margin around each tile so that tile borders leave
 * no seams. It replaces the surface only after the last tile has succeeded.
 */
#include "engine/commands/trap/trap_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "algo/trap/trap.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::trap_cmds {

namespace {

constexpr std::string_view kId = "image.trap";
constexpr std::string_view kLabel = "Trap";
constexpr std::string_view kSummary =
    "{width:px>=1=1} → {trapped,width}: spread inks at colour edges (CMYK only)";

// The key for the registry's schema, the parameter form and the fuzz test; the handler reads
// it by the command's own rule (a number of another JSON type keeps the default 1).
struct TrapParams {
  double width = 1;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "width", .min = 1, .max = 200, .shown = "px"}, self.width);
  }
};

// "width" as the command takes it: rounded halves away from zero, negative to 0.
std::uint64_t width_of(double w) {
  // The negated test also sends NaN to 0. The cap keeps huge or infinite values within what the
  // integer cast can hold. So 0.4 gives 0 and 2.5 gives 3.
  if (!(w > 0)) return 0;
  const double r = std::round(std::min(w, 1.0e12));
  return static_cast<std::uint64_t>(r);
}

EngineError no_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for Trap (" + e.message() +
                             "); the document was not changed");
}

std::expected<json::Value, EngineError> run(Session& s, const TrapParams& p) {
  const std::uint64_t width = width_of(p.width);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (st->doc->mode != ColorMode::Cmyk)
    return std::unexpected(EngineError::invalid_params(kId, "Trap needs a CMYK document"));
  auto done = s.edit(
      kLabel,
      [&](Document& doc, std::optional<LayerId>& active) -> std::expected<void, EngineError> {
        if (!active) return std::unexpected(EngineError::no_active_document());
        Layer* layer = doc.layer_mut(*active);
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*active));
        Surface* pixels = layer->content.get_if<LayerContent::Raster>();
        if (pixels == nullptr)
          return std::unexpected(
              EngineError::invalid_params(kId, "Trap needs a pixel layer (active layer is " +
                                                   commands::kind_with_article(*layer) + ")"));
        const Rect canvas = image_cmds::canvas_rect(doc);
        // An empty canvas or a width of 0 is a success that leaves the pixels alone, not an error.
        if (canvas.is_empty() || width == 0) return {};
        // Beyond the canvas's larger side a wider trap reaches nothing more.
        const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(
            width, std::max<std::uint64_t>(canvas.width(), canvas.height())));
        if (auto ok = trap_surface(*pixels, canvas, used); !ok)
          return std::unexpected(no_memory(ok.error()));
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  // Reports the rounded width, not the limited one: a width of 5000 on an 800 by 600 canvas traps
  // with 800 but returns 5000.
  return json::Value(json::Object{{"trapped", json::Value(true)}, {"width", json::Value(width)}});
}

}  // namespace

// An empty result means the command is available; a text gives the reason it is not. The kind of
// the active layer is not tested here, so an enabled command can still be refused by run.
std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  if (st->doc->mode != ColorMode::Cmyk)
    return std::string("Trap needs a CMYK document (Image › Mode › CMYK Color)");
  return std::nullopt;
}

// Traps the canvas part of a surface, with all tiles or none taking effect. Finished tiles go into
// a separate result, so they never feed a neighbour's margin, and pixels outside the canvas are
// carried over unchanged.
std::expected<void, AllocationError> trap_surface(Surface& pixels, const Rect& canvas,
                                                  std::size_t width, std::uint32_t tile) {
  const Surface source = pixels;  // shares the tiles: every halo reads the layer as it was
  Surface result = pixels;
  const std::size_t channels = pixels.channels();
  const auto halo = static_cast<std::int64_t>(width);
  for (const Rect part : canvas.grid(tile)) {
    // The tile grown by the trap width and cut off at the canvas: with width 3, columns 256 to 512
    // are read as 253 to 515, while a tile starting at the canvas edge gets no margin there. The
    // sums use 64 bits so that a large width cannot overflow a coordinate.
    const Rect grown{static_cast<std::int32_t>(std::max<std::int64_t>(canvas.x0, part.x0 - halo)),
                     static_cast<std::int32_t>(std::max<std::int64_t>(canvas.y0, part.y0 - halo)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(canvas.x1, part.x1 + halo)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(canvas.y1, part.y1 + halo))};
    auto samples = source.try_read_region(grown);
    if (!samples) return std::unexpected(samples.error());
    const std::size_t gw = static_cast<std::size_t>(grown.width()),
                      gh = static_cast<std::size_t>(grown.height());
    try {
      trap::trap(*samples, gw, gh, channels, width);
    } catch (const std::bad_alloc&) {
      return std::unexpected(AllocationError::out_of_memory(std::uint64_t{gw} * gh * 4 * 6));
    }
    // Only the tile's own pixels are written: the halo was context.
    if (auto ok = result.try_write_region_part(grown, *samples, part); !ok)
      return std::unexpected(ok.error());
  }
  // The caller's surface changes only here. The earlier returns leave it as it was, which the text
  // of no_memory relies on.
  pixels = std::move(result);
  return {};
}

std::vector<CommandSpec> specs() {
  static constexpr std::array<std::string_view, 1> kMenu{"Image"};
  CommandSpec row{.id = kId,
                  .label = "Trap…",
                  .menu = kMenu,
                  .params = kSummary,
                  .enabled = enabled,
                  .run = commands::run_typed<TrapParams, run>,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = kAsksInForm};
  // TrapParams serves both the schema and the typed handler, so a key added to its field list
  // reaches both.
  return {commands::with_summary(commands::with_schema<TrapParams>(row), kSummary)};
}

}  // namespace brevanto::trap_cmds
