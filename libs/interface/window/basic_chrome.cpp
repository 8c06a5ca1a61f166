/*
 * Paints a title band at the top of the free rectangle and a status band at its bottom, each
 * returning the height it took so the caller can shrink the space left. The menu bar is drawn
 * inside the title band, and the status band shows app.ui.status with job progress on top.
 * install_basic_chrome only fills slots that are still empty, so a replacement has to be set
 * before it runs.
 */
#include "interface/window/basic_chrome.hpp"

#include <imgui.h>

#include <string>

#include "interface/core/app.hpp"
#include "interface/files/jobs_progress.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace {

ImU32 toolkit(ui::Color32 c) { return ui::to_toolkit_color(c); }

void band(ImDrawList* dl, ui::Rect r, ui::Color32 fill) {
  dl->AddRectFilled(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y), toolkit(fill));
}

float title_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImDrawList* dl = ui.painter();
  const ui::Rect title{free.min, {free.max.x, free.min.y + kTitleBarHeight}};
  band(dl, title, tk.raised_fill);
  // The border is the band's own last point, y 31 to 32 from its top, so the returned height
  // already includes it.
  band(dl, {{free.min.x, free.min.y + kTitleBarHeight - 1.0f}, {free.max.x, free.min.y + kTitleBarHeight}},
       tk.panel_border);
  (void)menus::menu_bar(app, ui, title);
  return kTitleBarHeight;
}

float status_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImDrawList* dl = ui.painter();
  const ui::Rect r{{free.min.x, free.max.y - kStatusBarHeight}, free.max};
  band(dl, r, tk.raised_fill);
  band(dl, {r.min, {r.max.x, r.min.y + 1.0f}}, tk.panel_border);
  // An empty status skips only the text; the job area below is still drawn.
  if (!app.ui.status.empty()) {
    ui.ctx().fonts().note_text(app.ui.status);
    // Centres the line in the bar: a 14 point font leaves (24 - 14) * 0.5 = 5 above it.
    const float y = r.min.y + (kStatusBarHeight - ImGui::GetFontSize()) * 0.5f;
    dl->AddText(ImVec2(r.min.x + 10.0f, y), toolkit(app.ui.status_is_error ? tk.accent : tk.text),
                app.ui.status.data(), app.ui.status.data() + app.ui.status.size());
  }
  // The job area at the bar's right end.
  jobs_ui::status_progress(app, ui, r);
  return kStatusBarHeight;
}

}  // namespace

void install_basic_chrome(Seams& seams) {
  if (!seams.title_bar) seams.title_bar = title_bar;
  if (!seams.status_bar) seams.status_bar = status_bar;
  if (!seams.setup_context)
    seams.setup_context = [](BrevantoApp&, ui::Context& ctx) {
      (void)ctx.fonts().add_font(std::string(ui::default_font_path), 14.0f);
    };
}

}  // namespace brevanto::interface
