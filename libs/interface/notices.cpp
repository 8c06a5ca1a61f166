#include "interface/notices.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/tokens.hpp"
#include "shell/logging/logging.hpp"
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

void io_warnings(BrevantoApp& app, std::string_view what, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  const std::string n = std::to_string(warnings.size());
  app.ui.status = warnings.size() == 1
                      ? std::string(what) + ": " + warnings.front()
                      : std::string(what) + " with " + n + " warnings: " + warnings.front() + " …";
  app.ui.status_is_error = true;
  std::string body;
  for (const std::string& w : warnings) body += (body.empty() ? "" : "\n") + w;
  post(app, std::string(what) + " with " + n + (warnings.size() == 1 ? " warning" : " warnings"), body, 0);
}

void slow_cpu_refresh(BrevantoApp& app, std::uint64_t doc, const std::optional<std::string>& reason, double ms) {
  if (!(ms >= 1000.0)) return;  // also a duration that is not a number
  auto& told = app.ui.slow_refresh_docs;
  if (std::find(told.begin(), told.end(), doc) != told.end()) return;
  told.push_back(doc);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
  std::string body = i18n::fmt(i18n::t("This redraw took {seconds} s on the CPU."), {{"seconds", seconds}});
  body += "\n";
  body += i18n::t("Edits that change the whole document, such as a layer's blend mode, opacity or visibility, redraw all of it.");
  if (reason && *reason == kBudgetReason) {
    body += "\n";
    body += i18n::t("Its layers don't fit the GPU memory budget. Raising Memory usage in Preferences \u203a Performance "
                    "raises the budget, up to a quarter of this computer's memory.");
  } else if (reason) {
    body += "\n" + i18n::fmt(i18n::t("The GPU compositor wasn't used: {reason}"), {{"reason", *reason}});
  }
  post(app, i18n::t("Large document: redrawing on the CPU"), body, 0);
}

// The body as drawn: each line after a bullet, at most kMaxLines of them and then how many
// more there are.
std::string body_text(std::string_view body) {
  std::string out;
  std::size_t lines = 0, more = 0;
  for (std::size_t at = 0; at <= body.size();) {
    const std::size_t end = std::min(body.find('\n', at), body.size());
    if (lines < kMaxLines) {
      out += (lines == 0 ? "" : "\n") + std::string("• ") + std::string(body.substr(at, end - at));
      ++lines;
    } else {
      ++more;
    }
    at = end + 1;
  }
  if (more > 0) out += "\n…and " + std::to_string(more) + " more";
  return out;
}

void show(BrevantoApp& app, ui::Ui& ui) {
  auto& queue = app.ui.notices;
  const double now = ImGui::GetTime();
  std::erase_if(queue, [&](const Notice& n) {
    if (!(n.shown_at >= 0.0 && now - n.shown_at >= kShownSeconds)) return false;
    // At debug level: the notice's time is up, and the frame drawn now no longer shows it.
    logging::log(logging::Level::Debug, "brevanto_ui::status", "notice gone: " + n.title);
    return true;
  });
  if (queue.empty()) return;
  const Tokens tk = Tokens::get(ui.ctx());
  // Over the whole frame: the right dock and other panels are child windows drawn after
  // the root window's own list, and would cover the stack's bottom right corner.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Cards 360 points wide with 10 points of margin, 6 apart, the stack's bottom right
  // corner 16 points from the window's right edge and 36 from its bottom.
  const float pad = 10.0f, gap = 6.0f, width = 360.0f, line = ImGui::GetTextLineHeight();
  float bottom = display.y - 36.0f;
  double next_expiry = kShownSeconds;
  // Oldest at the top: drawn from the newest upward.
  for (auto it = queue.rbegin(); it != queue.rend(); ++it) {
    Notice& n = *it;
    if (n.shown_at < 0.0) n.shown_at = now;
    next_expiry = std::min(next_expiry, n.shown_at + kShownSeconds - now);
    const std::string body = n.body.empty() ? std::string() : body_text(n.body);
    ui.ctx().fonts().note_text(n.title);
    ui.ctx().fonts().note_text(body);
    const float wrap = width - 2 * pad;
    const ImVec2 title_size = ImGui::CalcTextSize(n.title.c_str(), nullptr, false, wrap);
    const ImVec2 body_size = body.empty() ? ImVec2(0.0f, 0.0f) : ImGui::CalcTextSize(body.c_str(), nullptr, false, wrap);
    const float w = std::min(width, display.x - 32.0f);
    const float h = title_size.y + (body.empty() ? 0.0f : body_size.y + line * 0.25f) + 2 * pad;
    const ImVec2 min(display.x - 16.0f - w, bottom - h), max(display.x - 16.0f, bottom);
    dl->AddRectFilled(min, max, ui::to_toolkit_color(tk.raised_fill), 4.0f);
    dl->AddRect(min, max, ui::to_toolkit_color(n.level == 1 ? tk.accent : tk.panel_border), 4.0f);
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    dl->AddText(font, size, ImVec2(min.x + pad, min.y + pad),
                ui::to_toolkit_color(n.level == 1 ? tk.accent : tk.text), n.title.c_str(), nullptr, wrap);
    if (!body.empty())
      dl->AddText(font, size, ImVec2(min.x + pad, min.y + pad + title_size.y + line * 0.25f),
                  ui::to_toolkit_color(tk.text_muted), body.c_str(), nullptr, wrap);
    bottom = min.y - gap;
    if (bottom < 0.0f) break;
  }
  // Another frame when the next toast is due to go, so an idle window drops it too.
  ui.ctx().request_repaint_after(std::max(next_expiry, 0.0));
}

void install(Seams& seams) {
  if (!seams.post_notice)
    seams.post_notice = [](BrevantoApp& app, std::string_view title, std::string_view body, int level) {
      post(app, title, body, level);
    };
  seams.windows.push_back([](BrevantoApp& a, ui::Ui& ui) { show(a, ui); });
}

}  // namespace brevanto::interface::notices
