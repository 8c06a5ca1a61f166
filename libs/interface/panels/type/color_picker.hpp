// The Color Picker for a text style's colour: `open` puts a picker on the dialog stack that
// remembers which style of which document revision it serves (the private field
// "__textStyleColor"); the picker's OK (`apply`) and the clean-up (`prune`) check that the
// style is still the one the Style Options editor shows before they use the picked colour.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/panels/type/state.hpp"

namespace brevanto::text_styles {
struct TextStyles;
}
namespace brevanto::interface::canvas {
struct Shown;
}

namespace brevanto::interface::type_panels::color_picker {

// The style a picker serves.
struct Target {
  std::uint64_t document = 0;
  std::uint64_t revision = 0;
  Kind kind = Kind::Character;
  std::uint32_t id = 0;
  std::string color;  // "#rrggbb" when the picker opened
  bool operator==(const Target&) const = default;
};

// "character" or "paragraph"; also {"character": null} and {"paragraph": null}.
std::expected<Kind, std::string> read_kind(const json::Value& v);
// The target's stored form: an object with the five members.
json::Value write_target(const Target& t);

// Opens a picker for the style: its dialog id, or the refusal.
std::expected<std::uint64_t, std::string> open(BrevantoApp& app, Kind kind, std::uint32_t id);
// The style's colour as "#rrggbb", or why there is none.
std::expected<std::string, std::string> color(const text_styles::TextStyles& styles, Kind kind, std::uint32_t id);
// The target in a dialog's fields (object or five-element array form).
std::expected<Target, std::string> target(const json::Object& fields);
// The style's current colour while the target is still valid.
std::expected<std::string, std::string> validate(BrevantoApp& app, const Target& t);
// The colour the picker shows, as "#rrggbb".
std::expected<std::string, std::string> chosen(const json::Object& fields);
// Closes the pickers whose target went away; their dialog ids.
std::vector<std::uint64_t> prune(BrevantoApp& app);
// The canvas's live preview for `slot`: while a text-style picker is open on the active
// document and its colour differs from the style's, the document as the engine's style
// preview restyles it with that colour (made again only when its key changes); none
// otherwise, the kept preview cleared. A picked colour that cannot be read goes to the
// status message as an error.
std::optional<canvas::Shown> preview(BrevantoApp& app, std::size_t slot);
// Puts `preview` into the canvas's text-style colour slot.
void install_preview(BrevantoApp& app);

// The picker's OK: target, validate and chosen, the first failure reported and nothing
// changed; else, when the colour moved, the style's "set" with {"id", "attrs": {"color"}}.
CommandResult apply(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::type_panels::color_picker
