#include "interface/panels/brush/places.hpp"

#include <cstdio>
#include <string>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::brush_places {

void log_place(ui::Context& ctx, std::string_view what, const ui::Rect& r) {
  logging::AppLogger* logger = logging::installed();
  if (logger == nullptr || !logger->enabled(logging::Level::Debug, "brevanto_ui::brushes")) return;
  char at[80];
  std::snprintf(at, sizeof at, " at %.0f,%.0f %.0fx%.0f", r.min.x, r.min.y, r.max.x - r.min.x, r.max.y - r.min.y);
  const std::string text = std::string(what) + at;
  // One line per change of place: the last text of each control is kept between passes.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("brush-place").with(what));
  if (last == text) return;
  last = text;
  logging::log(logging::Level::Debug, "brevanto_ui::brushes", text);
}

}  // namespace brevanto::interface::brush_places
