/*
 * Finds one rectangle that covers the canvas and the layers' pixels, and hands it to the crop
 * command when it differs from the canvas. The command row binds a thin handler that takes no
 * parameters and passes the session on. The document is only read here: the change itself happens
 * in the command that the session runs by name.
 */
#include "engine/commands/image/reveal_all.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::extra_cmds {

namespace {

constexpr std::array<std::string_view, 1> kImageMenu{"Image"};

std::expected<json::Value, EngineError> run_reveal_all(Session& s, const commands::NoParams&) {
  return reveal_all(s);
}

}  // namespace

Rect reveal_all_bounds(const Document& doc) {
  Rect acc = image_cmds::canvas_rect(doc);
  for (const Document::WalkEntry& e : doc.walk()) {
    const Surface* pixels = e.layer->surface();
    if (pixels == nullptr) continue;
    const Rect l = pixels->content_bounds();
    // An empty rectangle takes no part in the join, or its corners would pull the result towards
    // them. A canvas of 0,0 to 100,80 and content of -20,10 to 60,120 join to -20,0 to 100,120.
    if (acc.is_empty()) acc = l;
    else if (!l.is_empty()) acc = Rect{std::min(acc.x0, l.x0), std::min(acc.y0, l.y0), std::max(acc.x1, l.x1),
                                       std::max(acc.y1, l.y1)};
  }
  return acc;
}

std::expected<json::Value, EngineError> reveal_all(Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect b = reveal_all_bounds(*st->doc);
  if (b == image_cmds::canvas_rect(*st->doc)) return json::Value(json::Object{{"changed", json::Value(false)}});
  // Widths in 64 bits: the bounds may span more than the 32-bit range of a side.
  const std::int64_t width = std::max<std::int64_t>(std::int64_t{b.x1} - b.x0, 0);
  const std::int64_t height = std::max<std::int64_t>(std::int64_t{b.y1} - b.y0, 0);
  // The origin is negative when content lies left of or above the canvas. Nothing is read through
  // st after this call, and a refusal is passed on as it came.
  auto done = s.execute("image.crop", json::Value(json::Object{{"x", json::Value(std::int64_t{b.x0})},
                                                               {"y", json::Value(std::int64_t{b.y0})},
                                                               {"width", json::Value(width)},
                                                               {"height", json::Value(height)},
                                                               {"deleteCroppedPixels", json::Value(false)}}));
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"changed", json::Value(true)}});
}

CommandSpec reveal_all_row() {
  return commands::command<commands::NoParams, run_reveal_all>("image.revealAll", "Reveal All", kImageMenu,
                                                               color_cmds::has_doc);
}

}  // namespace brevanto::extra_cmds
