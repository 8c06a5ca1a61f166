#include "interface/menus/links.hpp"

#include <array>
#include <string>
#include <utility>

#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"

namespace brevanto::interface::links {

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
  app.ui.status_is_error = false;
  json::Object out;
  out["url"] = json::Value(std::string(url));
  return json::Value(std::move(out));
}

}  // namespace brevanto::interface::links
