/*
 * Maps clicks on the layer comp controls to command ids with JSON parameters, and reads from the
 * document what those controls show. Nothing here changes the document or runs a command: the
 * caller gets the pair back and runs it. An empty optional means that the click has nothing to act
 * on. Comps are looked up by id on each call, so an id whose comp is gone is tolerated.
 */
#include "interface/panels/comps/comps_model.hpp"

#include "doc/model/document.hpp"

namespace brevanto::interface::comps_ui {

namespace {

// Linear search by id; null when no comp has it. The pointer leads into doc.layer_comps, so it
// must not outlive the document or a change to that list.
const comps::LayerComp* find(const Document& doc, std::uint32_t id) {
  for (const auto& c : doc.layer_comps)
    if (c.id == id) return &c;
  return nullptr;
}

json::Value comp_only(std::uint32_t comp) {
  return json::Value(json::Object{{"comp", json::Value(static_cast<std::uint64_t>(comp))}});
}

json::Value empty() { return json::Value(json::Object{}); }

}  // namespace

std::optional<std::uint32_t> current_comp(const Document& doc, std::optional<std::uint32_t> selected) {
  if (selected && find(doc, *selected) != nullptr) return selected;
  if (doc.last_applied_comp && find(doc, *doc.last_applied_comp) != nullptr) return doc.last_applied_comp;
  return std::nullopt;
}

// A comp that is gone reads as false. Any key other than "visibility" and "position" falls through
// to the appearance flag, so a new toggle needs its own branch here.
bool flag_of(const Document& doc, std::uint32_t comp, std::string_view key) {
  const comps::LayerComp* c = find(doc, comp);
  if (c == nullptr) return false;
  if (key == "visibility") return c->apply_visibility;
  if (key == "position") return c->apply_position;
  return c->apply_appearance;
}

Command toggle_command(std::uint32_t comp, std::string_view key, bool flag_now) {
  return {"layerComp.setOptions", json::Value(json::Object{{"comp", json::Value(static_cast<std::uint64_t>(comp))},
                                                           {std::string(key), json::Value(!flag_now)}})};
}

Command warning_command() { return {"layerComp.updateWarnings", json::Value(json::Object{{"clear", json::Value(true)}})}; }

// The bound is exclusive: with row_left at 100, a press at 123.9 applies the comp and one at 124
// does not.
std::optional<Command> row_click(std::uint32_t comp, float press_x, float row_left) {
  if (press_x < row_left + kCheckColumn) return Command{"layerComp.apply", comp_only(comp)};
  return std::nullopt;
}

Command row_double_click(std::uint32_t comp) { return {"layerComp.apply", comp_only(comp)}; }

std::optional<Command> last_state_click(const Document& doc) {
  if (doc.last_applied_comp && doc.last_document_state) return Command{"layerComp.restoreLastDocumentState", empty()};
  return std::nullopt;
}

// Checks just that there are comps; which one comes before is left to the command.
std::optional<Command> previous_click(const Document& doc) {
  if (doc.layer_comps.empty()) return std::nullopt;
  return Command{"layerComp.previous", empty()};
}

std::optional<Command> next_click(const Document& doc) {
  if (doc.layer_comps.empty()) return std::nullopt;
  return Command{"layerComp.next", empty()};
}

std::optional<Command> delete_click(std::optional<std::uint32_t> current) {
  if (!current) return std::nullopt;
  return Command{"layerComp.delete", comp_only(*current)};
}

Command new_click() { return {"layerComp.new", empty()}; }

std::optional<Command> update_click(std::optional<std::uint32_t> current) {
  if (!current) return std::nullopt;
  return Command{"layerComp.update", comp_only(*current)};
}

std::string toggle_tooltip(std::string_view translated_label, bool flag_now) {
  return "Apply " + std::string(translated_label) + ": " + (flag_now ? "on" : "off");
}

std::string warning_tooltip(std::size_t missing) {
  return std::to_string(missing) + " layer(s) recorded by this comp were deleted. Update the comp, or clear the warning.";
}

}  // namespace brevanto::interface::comps_ui
