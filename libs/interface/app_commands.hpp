// The commands BrevantoApp::run treats itself, around or instead of the engine, whose
// families have no engine rows yet (or, for the view commands, never go to the engine):
// one row per id in one table, so that the run road reads the row's roles and never tests
// an id. When a family lands with engine rows, a role becomes a trait of those rows
// (commands/registry.hpp) and leaves this table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brevanto::interface {

enum AppRole : std::uint16_t {
  kNoAppRole = 0,
  // A change of the painting symmetry: the cached symmetry guide is dropped first.
  kResetsSymmetry = 1u << 0,
  // Pastes the clipboard: the system clipboard's image comes in first, and with a reader
  // present an empty session clipboard answers that there is nothing to paste.
  kPastes = 1u << 1,
  // Answered by the interface on the active view (see ViewAnswer).
  kAnswersView = 1u << 2,
  // Plays an action through the actions seam.
  kPlaysAction = 1u << 3,
  // On success the Paths panel selects the work path.
  kMakesWorkPath = 1u << 4,
  // On success the session clipboard goes out to the system clipboard.
  kExportsClipboard = 1u << 5,
  // Takes the layer mask as its target while the mask is targeted, beside the commands
  // that follow the channel target.
  kTakesMaskTarget = 1u << 6,
  // Save: back to the document's own file, else as Save As (interface/saving/).
  kSaves = 1u << 7,
  // Save As: to the "path" given, or through the save dialog.
  kSavesAs = 1u << 8,
};

// What a kAnswersView command does to the active view.
enum class ViewAnswer : std::uint8_t { None, ZoomIn, ZoomOut, FitOnScreen, ActualPixels };

struct AppCommand {
  std::string_view id;
  std::uint16_t roles = kNoAppRole;
  ViewAnswer view = ViewAnswer::None;

  constexpr bool has(AppRole r) const { return (roles & r) != 0; }
};

inline constexpr std::array<AppCommand, 18> kAppCommands{{
    {"paint.setSymmetry", kResetsSymmetry},
    {"paint.symmetryDisable", kResetsSymmetry},
    {"paint.symmetryFromPath", kResetsSymmetry},
    {"edit.paste", kPastes},
    {"edit.pasteSpecial.pasteInPlace", kPastes},
    {"file.newFromClipboard", kPastes},
    {"view.zoomIn", kAnswersView, ViewAnswer::ZoomIn},
    {"view.zoomOut", kAnswersView, ViewAnswer::ZoomOut},
    {"view.fitOnScreen", kAnswersView, ViewAnswer::FitOnScreen},
    {"view.actualPixels", kAnswersView, ViewAnswer::ActualPixels},
    {"actions.play", kPlaysAction},
    {"select.toWorkPath", kMakesWorkPath},
    {"edit.cut", kExportsClipboard},
    {"edit.copy", kExportsClipboard},
    {"edit.copyMerged", kExportsClipboard},
    {"select.float", kTakesMaskTarget},
    {"file.save", kSaves},
    {"file.saveAs", kSavesAs},
}};

// The row of `id`; a row without roles for any other id.
constexpr AppCommand app_command(std::string_view id) {
  for (const AppCommand& c : kAppCommands)
    if (c.id == id) return c;
  return AppCommand{id};
}

}  // namespace brevanto::interface
