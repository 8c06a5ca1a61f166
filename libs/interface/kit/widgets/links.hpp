// The web addresses of the product and its maker, opened from the Help menu's link
// commands, and the centred link row and "Contact us" button that the About box and the
// start screen show.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::links {

inline constexpr std::string_view kWebsite = "https://brevanto.app/";
inline constexpr std::string_view kMakerHome = "https://calomirlabs.com/";
inline constexpr std::string_view kMakerContact = "https://calomirlabs.com/contact";

// The address of a Help link id ("help.website", "help.kestruneWebsite",
// "help.reportIssue", "help.discord"); none for any other id.
std::optional<std::string_view> url_for(std::string_view id);

// Opens the address through the host's open-address service (the desktop's opener, run
// without a shell), sets the status line to "Opened <address>" and answers
// {"url": <address>}. A missing or failing service does not fail the link.
json::Value open(BrevantoApp& app, std::string_view url);

// The row "Brevanto website  ·  Calomir Labs" centred in the available width (12.5
// points, the links in the accent colour, the dot faint); hovering a link shows its
// address, a click opens it after the row is drawn.
void link_row(BrevantoApp& app, ui::Ui& ui);

// The "Contact us" button, at least `width` points wide, in the prominent-button colours;
// hovering shows the contact page's address, a click opens it.
ui::Response discord_button(BrevantoApp& app, ui::Ui& ui, float width);

}  // namespace brevanto::interface::links
