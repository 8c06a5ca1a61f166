/*
 * Keeps the notice queue in app.ui.notices from posting to removal and draws it as a stack of
 * cards. post appends, and the functions that compose particular messages go through it; removals
 * here go through remove_if. In each frame with queued notices, show measures and draws the cards,
 * dismisses the clicked ones and then calls expire, which gives start times and drops what is due.
 * A negative shown_at marks a notice without a start time, which remove_if, show and expire all
 * test. Notices are found again by id, since positions shift as others go.
 */
#include "interface/kit/notices.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <utility>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::notices {

std::uint64_t post(BrevantoApp& app, std::string_view title, std::string_view body, int level,
                   std::optional<std::string> dismiss_key) {
  auto& queue = app.ui.notices;
  const std::uint64_t id = app.ui.notice_counter++;
  Notice n;
  n.title = std::string(title);
  n.body = std::string(body);
  n.level = level;
  n.id = id;
  n.dismiss_key = std::move(dismiss_key);
  queue.push_back(std::move(n));
  // Over the bound: the oldest notice without a dismiss key goes, else the oldest.
  while (queue.size() > kMaxQueued) {
    // The search starts at the oldest, as new notices are added at the end. The new one is already
    // in the queue, so a notice without a key that arrives behind three with keys is itself
    // dropped, and the id returned then matches nothing.
    auto plain = std::find_if(queue.begin(), queue.end(), [](const Notice& q) { return !q.dismiss_key; });
    // The id is copied out first because the erase invalidates the iterator.
    const std::uint64_t oldest = (plain != queue.end() ? plain : queue.begin())->id;
    remove_if(app, [&](const Notice& q) { return q.id == oldest; });
  }
  return id;
}

// drop is called while the queue is being compacted, so it must not add or remove notices.
// References into the queue held by a caller don't survive a removal.
void remove_if(BrevantoApp& app, const std::function<bool(const Notice&)>& drop) {
  std::erase_if(app.ui.notices, [&](const Notice& n) {
    if (!drop(n)) return false;
    // A notice is drawn in the frame that gives it its start time (see expire).
    if (n.shown_at >= 0.0)
      logging::log(logging::Level::Debug, "brevanto_ui::status", "notice gone: " + n.title);
    return true;
  });
}

void error(BrevantoApp& app, std::string_view message) {
  app.ui.status = std::string(message);
  app.ui.status_is_error = true;
  post(app, message, {}, 1);
}

std::string paste_hint(const BrevantoApp& app) {
  if (std::optional<std::string> label = shortcuts::shortcut_label(app, "edit.paste")) return *label;
  return std::string(i18n::t("Edit \u203a Paste"));
}

void wayland_file_drop_guidance(BrevantoApp& app, const std::optional<std::string>& xwayland_command) {
  if (!app.ui.file_drop_unavailable) return;
  const auto& dialogs = app.session->prefs->dialogs;
  // Only a stored boolean true counts as dismissed; a missing entry or a value of another type
  // still lets the notice through.
  if (const auto it = dialogs.find(std::string(kFileDropDismissKey)); it != dialogs.end())
    if (const bool* b = it->second.if_bool(); b != nullptr && *b) return;
  for (const Notice& n : app.ui.notices)
    if (n.dismiss_key == kFileDropDismissKey) return;
  // Stored in English and translated when drawn, the placeholders filled then.
  std::string body =
      "Native file drag-and-drop is not supported on Wayland yet. Use File \u203a Open, or copy the image in your "
      "file manager and paste it with {paste}.";
  if (xwayland_command) {
    body += "\nTo drop files, start Brevanto under XWayland: `{command}`";
    body +=
        "\nOr set Preferences \u203a Performance \u203a Linux display server to X11: Brevanto then always starts "
        "under XWayland.";
  }
  const std::uint64_t id =
      post(app, "Native file drag-and-drop is unavailable", body, 0, std::string(kFileDropDismissKey));
  // post takes no placeholders, so the queued notice is looked up by its id and given them here.
  // The body keeps its {paste} and {command} marks until text fills them.
  for (Notice& n : app.ui.notices)
    if (n.id == id) {
      n.placeholders.emplace_back("paste", paste_hint(app));
      if (xwayland_command) n.placeholders.emplace_back("command", *xwayland_command);
    }
}

// The template is translated before it is filled: the lookup needs the text with its marks still
// in place, not one that varies with the values.
std::string text(const Notice& notice, std::string_view templ) {
  std::vector<i18n::FmtArg> args;
  args.reserve(notice.placeholders.size());
  for (const auto& [name, value] : notice.placeholders) args.push_back(i18n::FmtArg{name, value});
  return i18n::fmt(i18n::t(templ), std::span<const i18n::FmtArg>(args));
}

std::vector<std::string> shown_lines(const Notice& notice) {
  std::vector<std::string> out;
  std::size_t count = 0;
  // The end is capped at the body's size when no break is left, which moves `at` past the size and
  // stops the loop. For "a\nb", `at` goes 0, 2, 4 and two lines result; a trailing break adds an
  // empty last line. Counting goes on past kMaxLines, so 11 lines give 8 bullets and "and 3 more".
  for (std::size_t at = 0; !notice.body.empty() && at <= notice.body.size(); ++count) {
    const std::size_t end = std::min(notice.body.find('\n', at), notice.body.size());
    if (count < kMaxLines)
      out.push_back("\u2022 " + text(notice, std::string_view(notice.body).substr(at, end - at)));
    at = end + 1;
  }
  if (count > kMaxLines)
    out.push_back(i18n::fmt(i18n::t("\u2026and {n} more"), {{"n", std::to_string(count - kMaxLines)}}));
  return out;
}

void dismiss(BrevantoApp& app, std::uint64_t id) {
  auto& queue = app.ui.notices;
  std::optional<std::string> key;
  // The key is copied before the removal destroys the notice that holds it. An id no longer queued
  // changes nothing, neither queue nor preferences.
  for (const Notice& n : queue)
    if (n.id == id && n.dismiss_key) key = n.dismiss_key;
  remove_if(app, [&](const Notice& n) { return n.id == id; });
  if (key) app.session->edit_prefs([&](prefs::Preferences& p) { p.dialogs.insert_or_assign(*key, json::Value(true)); });
}

Expiry expire(BrevantoApp& app, double now, bool hovered) {
  Expiry out;
  // The previous frame's hover state is read before it is overwritten; the change from hovered to
  // not hovered is what restarts the clocks below. It is recorded even with auto-hide off.
  const bool was_hovered = app.ui.notice_hovered;
  app.ui.notice_hovered = hovered;
  const prefs::Interface& prefs = app.session->prefs->interface;
  if (!prefs.notification_auto_hide) return out;
  const double duration = std::max<double>(prefs.notification_duration_seconds, 1.0);
  auto& queue = app.ui.notices;
  if (hovered) {
    // No notice expires while the user looks at the stack.
    for (Notice& n : queue) n.shown_at = now;
    return out;
  }
  std::vector<std::uint64_t> expired;
  for (Notice& n : queue) {
    // Sets the first start time, and in the first frame after the pointer left, restarts every
    // notice together.
    if (n.shown_at < 0.0 || was_hovered) n.shown_at = now;
    // Held at zero or above, so a start time later than `now` can't lengthen the wait beyond the
    // full duration.
    const double age = std::max(now - n.shown_at, 0.0);
    if (age >= duration) {
      expired.push_back(n.id);
      continue;
    }
    // With a duration of 5, notices started at 10 and 12 have 2 and 4 seconds left at 13, so
    // next_due is 2. At 15 the first has reached age 5 and goes.
    const double left = duration - age;
    out.next_due = out.next_due ? std::min(*out.next_due, left) : left;
  }
  // The notices whose time is up; the frame drawn now no longer shows them.
  remove_if(app, [&](const Notice& n) { return std::ranges::find(expired, n.id) != expired.end(); });
  out.removed = !expired.empty();
  return out;
}

void io_warnings(BrevantoApp& app, std::string_view what, const std::vector<std::string>& warnings) {
  if (warnings.empty()) return;
  const std::string n = std::to_string(warnings.size());
  app.ui.status = warnings.size() == 1
                      ? std::string(what) + ": " + warnings.front()
                      : std::string(what) + " with " + n + " warnings: " + warnings.front() + " …";
  app.ui.status_is_error = true;
  std::string body;
  // Line breaks are what shown_lines splits at, so each single-line warning gets its own bullet,
  // while the status line above quotes only the first.
  for (const std::string& w : warnings) body += (body.empty() ? "" : "\n") + w;
  post(app, std::string(what) + " with " + n + (warnings.size() == 1 ? " warning" : " warnings"), body, 0);
}

void slow_cpu_refresh(BrevantoApp& app, std::uint64_t doc, const std::optional<std::string>& reason, double ms) {
  if (!(ms >= 1000.0)) return;  // also a duration that is not a number
  auto& told = app.ui.slow_refresh_docs;
  // A document is recorded only after a redraw passes the threshold, so quick redraws don't use up
  // its one notice.
  if (std::find(told.begin(), told.end(), doc) != told.end()) return;
  told.push_back(doc);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", ms / 1000.0);
  std::string body = i18n::fmt(i18n::t("This redraw took {seconds} s on the CPU."), {{"seconds", seconds}});
  body += "\n";
  body += i18n::t("Edits that change the whole document, such as a layer's blend mode, opacity or visibility, redraw all of it.");
  // Compared as exact text: if the refresh reported other wording than kBudgetReason, the generic
  // line quoting the reason would appear and the memory advice would not.
  if (reason && *reason == kBudgetReason) {
    body += "\n";
    body += i18n::t("Its layers don't fit the GPU memory budget. Raising Memory usage in Preferences \u203a Performance "
                    "raises the budget, up to a quarter of this computer's memory.");
  } else if (reason) {
    body += "\n" + i18n::fmt(i18n::t("The GPU compositor wasn't used: {reason}"), {{"reason", *reason}});
  }
  post(app, i18n::t("Large document: redrawing on the CPU"), body, 0);
}

// The stack hangs from its bottom edge, so every card is measured before the window can be placed.
// The order after drawing matters too: clicks, then expiry, then the repaint requests that depend
// on both.
void show(BrevantoApp& app, ui::Ui& ui) {
  auto& queue = app.ui.notices;
  if (queue.empty()) {
    app.ui.notice_hovered = false;
    return;
  }
  const Tokens tk = Tokens::get(ui.ctx());
  // The work area of the window's monitor, which the cards keep to as popups do.
  const ui::Rect area = work_area::visible_rect(ui.ctx());
  const ImVec2 display(area.width(), area.height());
  // Cards 360 points wide (340 of content, 10 of margin), 6 apart, the stack's bottom right
  // corner 16 points from the work area's right edge and 36 from its bottom.
  const float pad = 10.0f, gap = 6.0f, line = ImGui::GetTextLineHeight();
  // 360 points where there is room, 268 on an area 300 wide, and never below 60, which leaves at
  // least 40 for the text once both margins are taken off.
  const float width = std::max(std::min(360.0f, display.x - 32.0f), 2 * pad + 40.0f);
  const float wrap = width - 2 * pad;
  const float button = ImGui::CalcTextSize("\u00d7").x + 8.0f;
  struct Card {
    std::uint64_t id;
    int level;
    bool first;  // not drawn before
    std::string title, body;
    float title_h, body_h, h;
  };
  std::vector<Card> cards;
  float total = 0.0f;
  for (const Notice& n : queue) {
    // Whether the card is new has to be noted now, because expire sets shown_at at the end of this
    // same frame.
    Card c{n.id, n.level, n.shown_at < 0.0, text(n, n.title), {}, 0.0f, 0.0f, 0.0f};
    std::string lines;
    for (const std::string& l : shown_lines(n)) lines += (lines.empty() ? "" : "\n") + l;
    c.body = std::move(lines);
    ui.ctx().fonts().note_text(c.title);
    ui.ctx().fonts().note_text(c.body);
    // The title wraps short of the dismiss button so the two can't overlap. With 16-point lines, a
    // one-line title and a two-line body give 16 + 36 + 20 = 72, where 36 includes the
    // quarter-line gap that the drawing below repeats.
    c.title_h = std::max(ImGui::CalcTextSize(c.title.c_str(), nullptr, false, wrap - button).y, line);
    c.body_h = c.body.empty() ? 0.0f : ImGui::CalcTextSize(c.body.c_str(), nullptr, false, wrap).y + line * 0.25f;
    c.h = c.title_h + c.body_h + 2 * pad;
    total += c.h + (cards.empty() ? 0.0f : gap);
    cards.push_back(std::move(c));
  }
  // A floating area in front of everything, anchored at its bottom right corner.
  const ImVec2 max(area.max.x - 16.0f, area.max.y - 36.0f);
  // The top edge moves up as the total grows. Cards are drawn downward in queue order, so the
  // newest sits at the bottom.
  const ImVec2 min(max.x - width, max.y - total);
  ImGui::SetNextWindowPos(min, ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(width, total), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground;
  std::vector<std::uint64_t> clicked;
  if (ImGui::Begin("##brevanto_notices", nullptr, flags)) {
    // In the order of the full-window workspaces and modal dialogs, raised above them in
    // every frame: a message posted while one covers the window must still be seen.
    ui.ctx().place_window(ImGui::GetCurrentWindow(), ui::Order::Modal);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    float top = min.y;
    for (const Card& c : cards) {
      const ImVec2 a(min.x, top), b(min.x + width, top + c.h);
      // Where the card shows, at debug level, in the first frame that draws it (its time
      // starts in this frame, below).
      if (c.first) {
        char place[96];
        std::snprintf(place, sizeof place, " at %d,%d %dx%d", int(std::lround(a.x)), int(std::lround(a.y)),
                      int(std::lround(b.x - a.x)), int(std::lround(b.y - a.y)));
        logging::log(logging::Level::Debug, "brevanto_ui::status", "notice shown: " + c.title + place);
      }
      const bool err = c.level == 1;
      dl->AddRectFilled(a, b, ui::to_toolkit_color(tk.raised_fill), 4.0f);
      dl->AddRect(a, b, ui::to_toolkit_color(err ? tk.danger : tk.panel_border), 4.0f, 0, 1.0f);
      dl->AddText(font, size, ImVec2(a.x + pad, a.y + pad), ui::to_toolkit_color(err ? tk.danger : tk.text),
                  c.title.c_str(), nullptr, wrap - button);
      if (!c.body.empty())
        dl->AddText(font, size, ImVec2(a.x + pad, a.y + pad + c.title_h + line * 0.25f),
                    ui::to_toolkit_color(tk.text_muted), c.body.c_str(), nullptr, wrap);
      // The dismiss button, without a frame, at the header row's right end.
      ImGui::SetCursorScreenPos(ImVec2(b.x - pad - button, a.y + pad));
      ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
      // Four points on either side match the 8 added to the button's measured width, which keeps
      // it flush with the card's right margin.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 0.0f));
      // ImGui hides what follows "##" but hashes it into the widget's id, so the buttons of
      // several cards stay distinct.
      const std::string label = "\u00d7##notice" + std::to_string(c.id);
      if (ImGui::Button(label.c_str())) clicked.push_back(c.id);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Dismiss")).c_str());
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
      top = b.y + gap;
    }
  }
  // ImGui requires End whatever Begin returned, so it stands outside the condition; the two style
  // variables pushed before Begin are popped after it.
  ImGui::End();
  ImGui::PopStyleVar(2);
  // Done before expire, so a notice just closed can't determine when the next repaint falls due.
  for (std::uint64_t id : clicked) dismiss(app, id);
  // Edges included.
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool hovered = mouse.x >= min.x && mouse.x <= max.x && mouse.y >= min.y && mouse.y <= max.y;
  const Expiry e = expire(app, ImGui::GetTime(), hovered);
  // The cards were drawn before these removals, so one more frame is needed to show the stack
  // without them.
  if (e.removed || !clicked.empty()) ui.ctx().request_repaint();
  // Another frame when the next notice is due to go, so an idle window drops it too.
  if (e.next_due) ui.ctx().request_repaint_after(*e.next_due);
}

void install(Seams& seams) {
  // A handler that is already set stays in place. The slot's function returns nothing, so the id
  // from post is dropped.
  if (!seams.post_notice)
    seams.post_notice = [](BrevantoApp& app, std::string_view title, std::string_view body, int level) {
      post(app, title, body, level);
    };
  seams.windows.push_back([](BrevantoApp& a, ui::Ui& ui) { show(a, ui); });
  // The earlier start-up step is moved into the new one and run first, so installing this keeps
  // what others registered. No XWayland command is passed, so the guidance posted here has only
  // its first line.
  seams.start_up = [before = std::move(seams.start_up)](BrevantoApp& app) {
    if (before) before(app);
    wayland_file_drop_guidance(app);
  };
}

}  // namespace brevanto::interface::notices
