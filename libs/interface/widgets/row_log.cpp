#include "interface/widgets/row_log.hpp"

#include <cstdio>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"

namespace brevanto::interface::prefs_ui {

namespace {
constexpr std::string_view kTarget = "brevanto_ui::prefs_ui";
}

std::string drawn_row(std::string_view path, const ui::Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " %.0f,%.0f %.0fx%.0f]", static_cast<double>(r.min.x), static_cast<double>(r.min.y),
                static_cast<double>(r.width()), static_cast<double>(r.height()));
  return " [" + std::string(path) + buf;
}

// The rows are logged once two passes in a row drew them in the same places. A dialog
// placed from its own size is drawn where its first pass put it and moves on a later
// pass; a reader that went by the first places would aim at rows that are no longer
// there. While the line is logged, a pass whose rows moved asks for one more pass, so an
// idle window still confirms (and logs) where they came to rest.
void log_drawn_rows(ui::Context& ctx, const std::string& rows) {
  std::string& seen = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("prefs-rows-drawn"));
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("prefs-rows-logged"));
  if (seen != rows) {
    seen = rows;
    const logging::AppLogger* logger = logging::installed();
    if (logger != nullptr && logger->enabled(logging::Level::Debug, kTarget)) ctx.request_repaint();
    return;
  }
  if (last == rows) return;
  last = rows;
  logging::log(logging::Level::Debug, kTarget, "preference rows:" + rows);
}

}  // namespace brevanto::interface::prefs_ui
