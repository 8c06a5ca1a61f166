#include "interface/kit/widgets/row_log.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"

namespace brevanto::interface {

// The line is logged once two passes in a row gave it. A dialog placed from its own size
// is drawn where its first pass put it and moves on a later pass; a reader that went by
// the first places would aim at rows that are no longer there. While the line is logged,
// a pass whose line changed asks for one more pass, so an idle window still confirms (and
// logs) where its rows came to rest.
// A window opened anew (a dialog shown again) logs its places again, even where they are
// where they stood when it was last open: a reader waits for the places of this opening.
void log_settled_line(ui::Context& ctx, std::string_view key, std::string_view target, const std::string& line) {
  std::string& seen = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt(std::string(key) + "-drawn"));
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt(std::string(key) + "-logged"));
  if (ImGui::GetCurrentContext() != nullptr && ImGui::GetCurrentWindowRead() != nullptr && ImGui::IsWindowAppearing())
    seen.clear(), last.clear();
  if (seen != line) {
    seen = line;
    const logging::AppLogger* logger = logging::installed();
    if (logger != nullptr && logger->enabled(logging::Level::Debug, target)) ctx.request_repaint();
    return;
  }
  if (last == line) return;
  last = line;
  logging::log(logging::Level::Debug, target, line);
}

}  // namespace brevanto::interface

namespace brevanto::interface::prefs_ui {

std::string drawn_row(std::string_view path, const ui::Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " %.0f,%.0f %.0fx%.0f]", static_cast<double>(r.min.x), static_cast<double>(r.min.y),
                static_cast<double>(r.width()), static_cast<double>(r.height()));
  return " [" + std::string(path) + buf;
}

void log_drawn_rows(ui::Context& ctx, const std::string& rows) {
  log_settled_line(ctx, "prefs-rows", "brevanto_ui::prefs_ui", "preference rows:" + rows);
}

}  // namespace brevanto::interface::prefs_ui
