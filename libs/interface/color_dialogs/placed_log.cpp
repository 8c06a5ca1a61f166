/*
 * Logs a named rectangle, rounded to whole numbers, but only when the line differs from the last
 * one kept for that name.
 */
#include "interface/color_dialogs/placed_log.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::color_dialogs {

void log_place(ui::Context& ctx, std::string_view what, ui::Rect r) {
  char place[96];
  std::snprintf(place, sizeof place, " at %d,%d %dx%d", int(std::lround(r.min.x)), int(std::lround(r.min.y)),
                int(std::lround(r.width())), int(std::lround(r.height())));
  const std::string line = std::string(what) + place;
  // Keyed by `what`, so two names logged in turn each compare with their own last line.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("color-dialogs.placed").with(what));
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}

}  // namespace brevanto::interface::color_dialogs
