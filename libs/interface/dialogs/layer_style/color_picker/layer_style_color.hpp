// The Color Picker opened over the Layer Style dialog for one effect colour. The picker is
// an ordinary Color Picker record carrying its target under "__layerStyleColor":
// {"parent": the Layer Style dialog's id, "document", "layer", "effect": the instance id,
// "field": the colour parameter, "color": the colour at opening, "source": the instance as
// it was}. OK writes the colour into the Layer Style dialog's fields (never the document);
// a picker whose target stopped holding is dropped at the next frame without a message.
//
// Messages: "open the picker from the top Layer Style dialog", "no Layer Style dialog",
// "no active document", "invalid layer id", "Layer Style effect no longer exists",
// "ambiguous Layer Style effect id", "invalid effect kind", "not a Layer Style color
// parameter", "invalid effect parameters", "invalid effect color", "picker has no Layer
// Style target", "invalid Layer Style color target", "Layer Style color target document or
// layer changed", "Layer Style dialog closed", "Layer Style dialog belongs to another
// document", "Layer Style target layer changed", "Layer Style color target changed while
// the picker was open"; the request's own "invalid color request", "invalid effect request".
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/ui_state.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::layer_style::color_picker {

struct Target {
  std::uint64_t parent = 0, document = 0, layer = 0;
  std::string effect, field, color;
  json::Value source;
  json::Value to_json() const;
};

// The colour text of a parameter (the kind's default when missing) in canonical form, and a
// copy of its instance.
std::expected<std::pair<std::string, json::Object>, std::string> color_value(const json::Object& fields,
                                                                             std::string_view effect,
                                                                             std::string_view field);
std::expected<Target, std::string> target(const json::Object& picker_fields);
std::expected<void, std::string> validate(const BrevantoApp& app, const Target& t);
std::expected<std::uint64_t, std::string> open(BrevantoApp& app, std::uint64_t parent, std::string_view effect,
                                               std::string_view field);
// The fields with the colour under an open picker of this dialog put in, for the preview.
json::Object preview_fields(const BrevantoApp& app, std::uint64_t dialog, const json::Object& fields);
bool has_child(const std::vector<Dialog>& stack, std::uint64_t dialog);
// The pickers whose target no longer holds.
std::vector<std::uint64_t> prune(const BrevantoApp& app);
// The picker's OK: the colour into its Layer Style dialog.
CommandResult apply(BrevantoApp& app, const json::Object& picker_fields);
// The host's handling of a dialog's "__openColorPicker" request (removed from the fields);
// the message of a request that opened nothing.
std::expected<void, std::string> take_request(BrevantoApp& app, std::uint64_t dialog);

}  // namespace brevanto::interface::layer_style::color_picker
