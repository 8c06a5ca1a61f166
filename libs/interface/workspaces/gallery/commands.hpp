// The Filter Gallery's command row: "filter.filterGallery" chosen without parameters opens
// the gallery; with {"ui": ...} while it is open it drives it (distort_ui::menu).
#pragma once

#include <span>

#include "interface/core/registry/commands.hpp"

namespace brevanto::interface {
struct Seams;
}

namespace brevanto::interface::gallery_ui {

std::span<const ui_commands::CommandRow> command_rows();

// Adds the gallery's window to the windows the drawing pass draws.
void install(Seams& seams);

}  // namespace brevanto::interface::gallery_ui
