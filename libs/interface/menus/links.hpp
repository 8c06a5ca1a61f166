// The web addresses of the product and its maker, opened from the Help menu's link
// commands, the About box and the start screen.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"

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

}  // namespace brevanto::interface::links
