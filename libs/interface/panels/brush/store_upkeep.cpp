// The brush-preset store's pick-up on the interface thread.
#include "interface/panels/brush/store_upkeep.hpp"

#include <algorithm>
#include <variant>

#include "engine/preset_store/store.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/ui_state.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::brush_panels {

std::string warnings_text(const std::vector<std::string>& warnings) {
  if (warnings.empty()) return {};
  if (warnings.size() == 1) return warnings[0];
  return warnings[0] + " (+" + std::to_string(warnings.size() - 1) + " more brush preset warnings)";
}

namespace {

// Problems with the stored files are shown as start-up problems are: on the status line
// with the error mark and as a notice holding every line, besides the log, so that a file
// set aside (an unreadable actions.json kept as actions.json.unreadable) is seen.
void show(BrevantoApp& app, std::string_view title, const std::vector<std::string>& lines, std::string status) {
  std::string body;
  for (const std::string& line : lines) {
    logging::log(logging::Level::Warn, "brevanto::presets", line);
    body += (body.empty() ? "" : "\n") + line;
  }
  app.ui.status = std::move(status);
  app.ui.status_is_error = true;
  // A write-back that fails again after each command says so once while its notice stands.
  const bool standing = std::any_of(app.ui.notices.begin(), app.ui.notices.end(),
                                    [&](const Notice& n) { return n.title == title && n.body == body; });
  if (!standing && app.seams.post_notice) app.seams.post_notice(app, title, body, 0);
}

}  // namespace

void store_upkeep(BrevantoApp& app, ui::Context&) {
  if (app.preset_store_opening) {
    auto got = app.preset_store_opening->try_recv();
    if (auto* opened = std::get_if<preset_store::Opened>(&got)) {
      preset_store::Opened record = std::move(*opened);
      app.preset_store_opening.reset();
      const std::size_t count = record.presets.size();
      const std::vector<std::string> warnings = app.session->attach_preset_store(std::move(record));
      logging::log(logging::Level::Info, "brevanto::presets",
                   "brush preset store attached: " + std::to_string(count) + " stored presets, " +
                       std::to_string(warnings.size()) + " warnings");
      if (!warnings.empty())
        show(app, i18n::t("Some stored presets or actions could not be read"), warnings, warnings_text(warnings));
    } else if (std::get<RecvError>(got) == RecvError::Disconnected) {
      app.preset_store_opening.reset();
    }
  }
  if (app.session->preset_store && !app.session->preset_store->messages.empty()) {
    std::vector<std::string> pending = std::move(app.session->preset_store->messages);
    app.session->preset_store->messages.clear();
    show(app, i18n::t("Stored presets and actions"), pending, pending.front());
  }
}

}  // namespace brevanto::interface::brush_panels
