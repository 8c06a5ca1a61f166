// The mode family's rows and enable tests.
#include <array>

#include "color/color_records.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/mode_records.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mode_cmds {

namespace {

// Both menu paths have static storage, so a view of them taken by a row stays valid after specs()
// returns.
constexpr std::array<std::string_view, 2> kModeMenu{"Image", "Mode"};
constexpr std::array<std::string_view, 2> kRotationMenu{"Image", "Image Rotation"};

// Enabled for the listed modes; otherwise `need` followed by " (the document is {Mode})".
std::optional<std::string> mode_in(const Session& s, std::initializer_list<ColorMode> modes, std::string_view need) {
  // The state is tested for null before st->doc is read, so with no document open the caller gets
  // a text, whatever modes were asked for.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  for (ColorMode m : modes)
    if (st->doc->mode == m) return std::nullopt;
  // `need` goes in front unchanged, so it should read as a clause without a closing full stop.
  return std::string(need) + " (the document is " + std::string(record::name_of(st->doc->mode)) + ")";
}

}  // namespace

// The list is wider than the message: CMYK, Lab, Duotone and already Indexed documents pass too,
// while a Multichannel one gets the refusal.
std::optional<std::string> indexed_enabled(const Session& s) {
  return mode_in(s,
                 {ColorMode::Grayscale, ColorMode::Indexed, ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab,
                  ColorMode::Duotone},
                 "Indexed Color needs an RGB or Grayscale image");
}
// Only the mode is tested here; a missing table is refused later, by the handler.
std::optional<std::string> table_enabled(const Session& s) {
  return mode_in(s, {ColorMode::Indexed}, "Color Table needs an Indexed Color image");
}
// Unlike duotone_enabled, this refuses a Duotone document, which has to become Grayscale first.
std::optional<std::string> bitmap_enabled(const Session& s) {
  return mode_in(s, {ColorMode::Grayscale}, "Bitmap needs a Grayscale image (Image › Mode › Grayscale first)");
}
// Duotone is in the list so that a document that already has inks can be given new ones.
std::optional<std::string> duotone_enabled(const Session& s) {
  return mode_in(s, {ColorMode::Grayscale, ColorMode::Duotone},
                 "Duotone needs a Grayscale image (Image › Mode › Grayscale first)");
}

// Hands out the form that takes JSON parameters, so a caller in another family needs no
// RotateArbitraryParams.
void provide(commands::FamilyServices& services) { services.rotate_arbitrary = rotate_arbitrary; }

std::vector<CommandSpec> specs() {
  // Chosen from the menus without parameters, each asks for them in the generic form.
  using commands::command;
  // Each row pairs a parameter record with the `_with` handler that takes it, so the two must
  // change together. Rotation works in any mode and therefore tests only for an open document.
  return {
      command<RotateArbitraryParams, rotate_arbitrary_with>("image.rotation.arbitrary", "Arbitrary…", kRotationMenu,
                                                            color_cmds::has_doc, std::nullopt, true, kAsksInForm),
      command<IndexedColorParams, indexed_color_with>("image.mode.indexedColor", "Indexed Color…", kModeMenu,
                                                      indexed_enabled, std::nullopt, true, kAsksInForm),
      command<ColorTableParams, color_table_with>("image.mode.colorTable", "Color Table…", kModeMenu, table_enabled,
                                                  std::nullopt, true, kAsksInForm),
      command<BitmapParams, bitmap_with>("image.mode.bitmap", "Bitmap…", kModeMenu, bitmap_enabled, std::nullopt, true,
                                         kAsksInForm),
      command<DuotoneParams, duotone_with>("image.mode.duotone", "Duotone…", kModeMenu, duotone_enabled, std::nullopt,
                                           true, kAsksInForm),
  };
}

}  // namespace brevanto::mode_cmds
