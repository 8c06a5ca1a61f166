// The session's preset collections (Session::presets) and their stored form, the
// "presets" member of the preferences file.
//
// The gradient groups, the current gradient, the style, swatch and shape groups, the tool
// presets and the clone sources are this library's own. The collections of the families
// that keep their own item records (the custom shapes made from paths) are held here in
// their stored form,
// groups of items as read, until those families bring their records: a collection that was
// never read is not given (written as null, which a later read skips, so the family's
// built-in set stays), and one that was read is written back as it came. The document
// presets are the session's own list (engine/commands/file/document_presets.hpp).
//
// Reading is all or nothing: the first problem anywhere fails the whole member with its
// text (Persisted::read), and loading then changes nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/presets/clone_sources.hpp"
#include "engine/presets/gradients.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/presets/styles.hpp"
#include "engine/presets/swatches.hpp"
#include "engine/presets/tool_presets.hpp"

namespace brevanto {

class Session;

struct PresetState {
  presets::Groups<presets::gradients::GradientPreset> gradients = presets::gradients::builtin();
  presets::gradients::GradientPreset gradient = presets::gradients::foreground_to_background();
  presets::Groups<presets::styles::StylePreset> styles = presets::styles::builtin();
  presets::Groups<presets::shapes::ShapePreset> shapes = presets::shapes::builtin();
  std::vector<presets::tools::ToolPreset> tool_presets = presets::tools::builtin();
  // Not stored: every run starts with empty slots and the default overlay.
  std::array<presets::clone_source::CloneSource, presets::clone_source::kSlots> clone_sources{};
  std::size_t active_clone_source = 0;
  presets::clone_source::CloneOverlay clone_overlay;
  // Stored forms of the collections whose families are not in this build (see above).
  std::optional<presets::Groups<std::string>> pattern_groups;
  std::optional<json::Array> custom_shapes;
  presets::Groups<presets::swatches::Swatch> swatches = presets::swatches::builtin();
  std::optional<std::string> current_pattern;  // not stored
  json::Object layer_defaults;
  // Members of the stored value that are none of the ten, written back as they came.
  json::Object unknown_members;
  // A stored value that could not be read, and the session's preset_revision when it was
  // loaded: it is written back unchanged until a preset command changes the collections,
  // so saving the preferences never replaces the user's presets with the built-in sets.
  std::optional<json::Value> unread;
  std::uint64_t unread_revision = 0;
  // The count of changes is the session's preset_revision.
};

namespace presets {

// The "presets" member as read: each of the ten members given or not (absent or null).
struct Persisted {
  std::optional<Groups<gradients::GradientPreset>> gradients;
  std::optional<gradients::GradientPreset> gradient;
  std::optional<Groups<styles::StylePreset>> styles;
  std::optional<Groups<shapes::ShapePreset>> shapes;
  std::optional<Groups<std::string>> pattern_groups;
  std::optional<json::Value> tool_presets, documents;
  std::optional<json::Array> custom_shapes;
  std::optional<json::Object> layer_defaults;
  std::optional<Groups<swatches::Swatch>> swatches;

  // An object of the ten keys (others ignored), or an array of exactly ten elements in
  // the order above; the first problem fails with its text.
  static std::expected<Persisted, std::string> read(const json::Value& v);
};

// The session's state, made with the built-in sets on first use.
PresetState& state_of(Session& s);
const PresetState* state_if(const Session& s);

// The ten members, always all present, keys sorted (the presets family's
// FamilyHooks::preferences_to_json).
json::Value to_json(const Session& s);
// Replaces each collection the value gives; an unreadable value changes nothing and says
// nothing (its FamilyHooks::load_preferences). The library's revision moves when the stored
// form differs afterwards: reading back what the collections hold moves nothing.
void load_presets_json(Session& s, const json::Value& value);

// A change of the collections: the library's revision and the preferences revision move.
// The preset commands call it only when a collection really changed (compared before and
// after), so a success that leaves the collections as they were moves neither revision, and
// the interface neither saves the preferences again nor redraws the preset panels.
void changed(Session& s);

}  // namespace presets
}  // namespace brevanto
