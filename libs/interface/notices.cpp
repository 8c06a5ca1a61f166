#include "interface/notices.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "interface/app.hpp"
#include "interface/basic_chrome.hpp"
#include "interface/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::notices {

void post(BrevantoApp& app, std::string_view title, std::string_view body, int level) {
  auto& queue = app.ui.notices;
  queue.push_back(Notice{std::string(title), std::string(body), level, -1.0});
  if (queue.size() > kMaxQueued)
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(queue.size() - kMaxQueued));
}

void show(BrevantoApp& app, ui::Ui& ui) {
  auto& queue = app.ui.notices;
  const double now = ImGui::GetTime();
  std::erase_if(queue, [&](const Notice& n) { return n.shown_at >= 0.0 && now - n.shown_at >= kShownSeconds; });
  if (queue.empty()) return;
  const Tokens tk = Tokens::dark();
  ImDrawList* dl = ui.painter();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float pad = 10.0f, gap = 8.0f, line = ImGui::GetTextLineHeight();
  float bottom = display.y - kStatusBarHeight - gap;
  double next_expiry = kShownSeconds;
  // Newest at the bottom.
  for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
    Notice& n = *it;
    if (n.shown_at < 0.0) n.shown_at = now;
    next_expiry = std::min(next_expiry, n.shown_at + kShownSeconds - now);
    ui.ctx().fonts().note_text(n.title);
    ui.ctx().fonts().note_text(n.body);
    const ImVec2 title_size = ImGui::CalcTextSize(n.title.c_str());
    const ImVec2 body_size = n.body.empty() ? ImVec2(0.0f, 0.0f) : ImGui::CalcTextSize(n.body.c_str());
    const float w = std::min(std::max(title_size.x, body_size.x) + 2 * pad, display.x - 2 * gap);
    const float h = title_size.y + (n.body.empty() ? 0.0f : body_size.y + line * 0.25f) + 2 * pad;
    const ImVec2 min(display.x - gap - w, bottom - h), max(display.x - gap, bottom);
    dl->AddRectFilled(min, max, ui::to_toolkit_color(tk.raised_fill), 4.0f);
    dl->AddRect(min, max, ui::to_toolkit_color(n.level == 1 ? tk.accent : tk.panel_border), 4.0f);
    dl->AddText(ImVec2(min.x + pad, min.y + pad), ui::to_toolkit_color(n.level == 1 ? tk.accent : tk.text),
                n.title.c_str());
    if (!n.body.empty())
      dl->AddText(ImVec2(min.x + pad, min.y + pad + title_size.y + line * 0.25f),
                  ui::to_toolkit_color(tk.text_muted), n.body.c_str());
    bottom = min.y - gap;
    if (bottom < kTitleBarHeight) break;
  }
  // Another frame when the next toast is due to go, so an idle window drops it too.
  ui.ctx().request_repaint_after(std::max(next_expiry, 0.0));
}

void install(BrevantoApp& app) {
  if (!app.seams.post_notice)
    app.seams.post_notice = [a = &app](std::string_view title, std::string_view body, int level) {
      post(*a, title, body, level);
    };
  app.seams.windows.push_back([](BrevantoApp& a, ui::Ui& ui) { show(a, ui); });
}

}  // namespace brevanto::interface::notices
