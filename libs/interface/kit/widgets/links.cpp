/*
 * Looks up the address behind a Help link id, opens addresses, and draws the two widgets that
 * offer them. A click in the link row or on the contact button goes through the same open call,
 * which asks the host's service when there is one and then writes the status line. Both widgets
 * share one tooltip helper that shows where the click leads.
 */
#include "interface/kit/widgets/links.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::links {

// The id must match exactly, including case. The answer views a constant, so it stays valid after
// the call.
std::optional<std::string_view> url_for(std::string_view id) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kLinks{{
      {"help.website", kWebsite},
      {"help.kestruneWebsite", kMakerHome},
      {"help.reportIssue", kMakerContact},
      {"help.discord", kMakerContact},
  }};
  for (const auto& [link, url] : kLinks)
    if (link == id) return url;
  return std::nullopt;
}

json::Value open(BrevantoApp& app, std::string_view url) {
  // The toolkit has no browser of its own to fall back on; the status line still tells
  // the user which address was meant, and the failure text is dropped.
  if (app.services.open_url) (void)app.services.open_url(url);
  app.ui.status = i18n::fmt(i18n::t("Opened {url}"), {{"url", url}});
  // Clears the error mark an earlier message may have left, as the status line is shared.
  app.ui.status_is_error = false;
  json::Object out;
  // The address is copied, so the result does not depend on the caller's view.
  out["url"] = json::Value(std::string(url));
  return json::Value(std::move(out));
}

namespace {

// Called only while the widget is hovered; it draws nothing until the context says the tooltip is
// due. The address is passed as a begin and an end, so the view needs no terminating zero.
void address_tip(ui::Ui& ui, std::string_view url) {
  if (!ui.ctx().tooltip_due()) return;
  ui.ctx().fonts().note_text(url);
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(url.data(), url.data() + url.size());
  ImGui::EndTooltip();
}

}  // namespace

void link_row(BrevantoApp& app, ui::Ui& ui) {
  constexpr float kSize = 12.5f;
  constexpr std::string_view kDot = "  \u00b7  ";
  const Tokens tk = Tokens::get(ui.ctx());
  struct Piece {
    std::string_view text;
    std::optional<std::string_view> url;  // none: the separator
    float width = 0.0f;
  };
  std::array<Piece, 3> pieces{{{i18n::t("Brevanto website"), kWebsite},
                               {kDot, std::nullopt},
                               {i18n::t("Calomir Labs"), kMakerHome}}};
  float total = 0.0f, height = 0.0f;
  // Measures every piece first, because the start of a centred row depends on the total width.
  for (Piece& p : pieces) {
    ui.ctx().fonts().note_text(p.text);
    const ui::Vec2 size = ui::Painter::text_size(p.text, kSize);
    p.width = size.x;
    total += size.x;
    height = std::max(height, size.y);
  }
  const ui::Rect free = ui.available_rect();
  // With 300 points available and 200 of text the row starts 50 points in. Text wider than the
  // space starts at the left edge and runs past the right one.
  const float available = free.width();
  // Centred: the free half-width, rounded to the nearest 1/32 point, before the first piece.
  float x = free.min.x + std::round(std::max(0.0f, (available - total) * 0.5f) * 32.0f) / 32.0f;
  std::optional<std::string_view> clicked;
  ui::Painter paint = ui.paint();
  for (const Piece& p : pieces) {
    const ui::Rect r{{x, free.min.y}, {x + p.width, free.min.y + height}};
    if (p.url) {
      // The id is made from the address and not from the translated label, so it stays the same
      // when the language changes.
      const ui::Response link = ui.interact(r, ui.make_id(*p.url), ui::Sense::click_only());
      ui.report(link, ui::Role::Button, p.text);
      paint.text(r.min, p.text, kSize, tk.accent);
      if (link.hovered) address_tip(ui, *p.url);
      if (link.clicked) clicked = p.url;
    } else {
      paint.text(r.min, p.text, kSize, tk.text_faint);
    }
    x += p.width;
  }
  // The row's place in the layout, taken after the links so that it does not cover them.
  (void)ui.allocate({available, height}, ui::Sense::hover());
  if (clicked) (void)open(app, *clicked);
}

// The click is already handled when the response is returned; a caller that opened the address on
// it as well would open it twice.
ui::Response discord_button(BrevantoApp& app, ui::Ui& ui, float width) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Response r = widgets::button_impl_h(ui, "Contact us", std::nullopt, tk.primary, tk.on_primary, true, width);
  if (r.hovered) address_tip(ui, kMakerContact);
  if (r.clicked) (void)open(app, kMakerContact);
  return r;
}

}  // namespace brevanto::interface::links
