#include "interface/widgets/row_log.hpp"

#include <cstdio>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"

namespace brevanto::interface::prefs_ui {

std::string drawn_row(std::string_view path, const ui::Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " %.0f,%.0f %.0fx%.0f]", static_cast<double>(r.min.x), static_cast<double>(r.min.y),
                static_cast<double>(r.width()), static_cast<double>(r.height()));
  return " [" + std::string(path) + buf;
}

void log_drawn_rows(ui::Context& ctx, const std::string& rows) {
  const ui::Id key = ui::Id::from_salt("prefs-rows-logged");
  std::string& last = ctx.memory().temp_or_default<std::string>(key);
  if (last == rows) return;
  last = rows;
  logging::log(logging::Level::Debug, "brevanto_ui::prefs_ui", "preference rows:" + rows);
}

}  // namespace brevanto::interface::prefs_ui
