/*
 * Writes a control's place to the debug log when it differs from the last one logged under the
 * same name. The last line is kept in temporary memory, one per name. The popup variant adds rules
 * about when to forget that line and when to stay silent, then uses the same path.
 */
#include "interface/kit/widgets/placed_log.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::color_dialogs {

namespace {

ui::Id remembered(std::string_view what) { return ui::Id::from_salt("color-dialogs.placed").with(what); }

}  // namespace

void log_place(ui::Context& ctx, std::string_view what, ui::Rect r) {
  char place[96];
  // Position and size are rounded separately: a control from x 10.4 to 20.6 logs 10 and a width of
  // 10.
  std::snprintf(place, sizeof place, " at %d,%d %dx%d", int(std::lround(r.min.x)), int(std::lround(r.min.y)),
                int(std::lround(r.width())), int(std::lround(r.height())));
  const std::string line = std::string(what) + place;
  std::string& last = ctx.memory().temp_or_default<std::string>(remembered(what));
  if (line == last) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}

void log_popup_place(ui::Context& ctx, std::string_view what, ui::Rect r) {
  const ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A popup opening again (its measuring pass) forgets the place logged for its last opening.
  if (w->Appearing) ctx.memory().remove_temp<std::string>(remembered(what));
  // The forgetting above has to come first, as the pass in which a popup appears may itself be
  // hidden and end here.
  if (w->Hidden || w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0) return;
  log_place(ctx, what, r);
}

}  // namespace brevanto::interface::color_dialogs
