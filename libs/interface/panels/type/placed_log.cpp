/*
 * Formats control rectangles and writes debug lines, keeping the last line of each key in the
 * context's memory so that an unchanged control is not logged again every frame.
 */
#include "interface/panels/type/placed_log.hpp"

#include <cmath>
#include <cstdio>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::type_panels {

namespace {

constexpr std::string_view kTarget = "brevanto_ui::type_panels";

std::string rect_text(ui::Rect r) {
  char place[96];
  // Position and size are rounded separately: a rectangle from 10.4 to 20.6 gives position 10 and
  // size 10.
  std::snprintf(place, sizeof place, "%d,%d %dx%d", int(std::lround(r.min.x)), int(std::lround(r.min.y)),
                int(std::lround(r.width())), int(std::lround(r.height())));
  return place;
}

}  // namespace

bool placing() {
  const logging::AppLogger* logger = logging::installed();
  return logger != nullptr && logger->enabled(logging::Level::Debug, kTarget);
}

std::string place_text(ui::Rect r) { return " [" + rect_text(r) + "]"; }

void log_line(ui::Context& ctx, std::string_view key, const std::string& line) {
  if (!placing()) return;
  // A reference into the memory, so the assignment below updates the stored line.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("type-panels.placed").with(key));
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, kTarget, line);
}

void log_place(ui::Context& ctx, std::string_view what, ui::Rect r) {
  if (!placing()) return;
  log_line(ctx, what, std::string(what) + " at " + rect_text(r));
}

}  // namespace brevanto::interface::type_panels
