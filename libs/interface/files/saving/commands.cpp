#include "interface/files/saving/commands.hpp"

#include <array>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/files/saving/saving.hpp"

namespace brevanto::interface::saving {

namespace {

// Save and Save As are on with a document and a file writer (the application object's run
// road saves them, by their rows' kSaves and kSavesAs).
std::optional<bool> save_enabled(const BrevantoApp& app, std::string_view) {
  return app.session->active_state() != nullptr && bool(app.services.write_file);
}

// Save a Copy, chosen without parameters, asks for its file in the save dialog instead of
// going to the engine.
ui_commands::Answer save_a_copy_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  return save_a_copy(app);
}

constexpr std::array<ui_commands::CommandRow, 3> kRows{{
    {"file.save", nullptr, save_enabled, nullptr, ui_commands::Match::Exact, ui_commands::kSaves},
    {"file.saveAs", nullptr, save_enabled, nullptr, ui_commands::Match::Exact, ui_commands::kSavesAs},
    {"file.saveACopy", save_a_copy_row},
}};

}  // namespace

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::saving
