// The smart-object and smart-filter command table (table.hpp), with the handlers
// small enough to stand beside their rows: Rasterize (a re-dispatch), Save Contents,
// and the adapters from the parameter records to the handlers.
#include "engine/commands/smart_objects/table.hpp"

#include <array>
#include <string_view>

#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/smart_objects/link_watch.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_filter_cmds.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/smart_records.hpp"
#include "engine/commands/smart_objects/convert_to_layers.hpp"
#include "engine/session/session.hpp"

namespace brevanto::smart_cmds {

namespace {

using commands::command;
using commands::LayerParams;
using commands::NoParams;

// Rows given {} in place of one of these paths carry an empty menu path, as saveContents does and
// the setVisible, setParams, delete and move rows of the smart filters do.
constexpr std::array<std::string_view, 2> kSmartMenu{"Layer", "Smart Objects"};
constexpr std::array<std::string_view, 2> kFilterMenu{"Layer", "Smart Filter"};
constexpr std::array<std::string_view, 1> kFilter{"Filter"};

// The three notes are template arguments of the parameter records, so they have to be constants at
// namespace scope; each note makes a record type of its own, which the adapter and its row in
// specs() both name.
constexpr std::string_view kEditNote =
    "→ opens the contents as a new document; saving (layer.smartObjects.saveContents) or closing it updates the "
    "smart object";
constexpr std::string_view kSaveNote = "(in an Edit Contents document)";
constexpr std::string_view kUnpackNote =
    "(contents unpacked at the placement: one layer, or a group named after the smart object; smart filters are "
    "discarded)";

// These adapters exist because command<> hands its handler a whole parameter record while the
// smart-object handlers take the layer alone. They add no checks, so refusals come from the
// handler called.
Result run_via_copy(Session& s, const LayerParams& p) { return via_copy(s, p.layer); }
Result run_edit_contents(Session& s, const commands::LayerParamsNoted<kEditNote>& p) {
  return edit_contents(s, p.layer);
}
Result run_embedded(Session& s, const LayerParams& p) { return convert_to_embedded(s, p.layer); }
Result run_update(Session& s, const LayerParams& p) { return update_modified_content(s, p.layer); }
// This one acts on no particular layer, so its record is empty and left unnamed.
Result run_update_all(Session& s, const NoParams&) { return update_all_modified_content(s); }
Result run_unpack(Session& s, const commands::LayerParamsNoted<kUnpackNote>& p) {
  return unpack::convert_to_layers(s, p.layer);
}

// Rasterize: the Edit menu's rasterize command with the same parameters, its background job
// waited for.
Result rasterize(Session& s, const json::Value& params) {
  // The parameters go on as raw JSON and are not read here, which is why the row in specs() is
  // built by hand instead of through command<>.
  auto out = s.dispatch("layer.rasterize.smartObject", params, true);
  if (!out) return std::unexpected(std::move(out.error()));
  // A dispatch can come back with a job still pending, and its value is then not the answer yet.
  // The job's own result is returned instead, so the caller sees the same kind of outcome in both
  // cases.
  if (out->pending) return s.wait_job(*out->pending);
  return std::move(out->value);
}

// Writes the active document, a smart object's contents, back through commit_child and reports
// whether anything was updated.
Result save_contents(Session& s, const commands::NoParamsNoted<kSaveNote>&) {
  // The active document is dereferenced in the next step, so an empty one has to be refused here,
  // whatever the enable test of the row has said.
  if (!s.active) return std::unexpected(EngineError::no_active_document());
  auto committed = commit_child(s, *s.active);
  if (!committed) return std::unexpected(std::move(committed.error()));
  // Only a JSON true counts as an update: true gives {"updated": true}, while false, null or a
  // value of another type gives {"updated": false}. The test of if_bool() comes first because it
  // yields nothing to dereference for a value that is not a boolean.
  return json::Value(json::Object{{"updated", json::Value(committed->if_bool() && *committed->if_bool())}});
}

// Every layer.smartFilter row carries this trait, and so do editContents and convertToLayers. It
// is the last argument of command<>, so those rows have to spell out the std::nullopt and true
// before it.
constexpr Traits kOnItsLayer = kEnablesOnItsLayer;

}  // namespace

// The choice goes by the record and not by the id, so a further row using one of these two records
// would get the same check. The session is not consulted, and nullopt means no objection.
std::optional<EngineError> validate(const Session&, const CommandSpec& spec, const json::Value& params) {
  // The two smart-filter commands whose own parameters are refused before anything else,
  // even with no document open; known by their records.
  if (spec.schema == commands::schema_of<FilterParamsParams>()) {
    // Parameters that cannot be read as the record leave p without a value and are not refused
    // here; only a readable record that lacks `params` is.
    auto p = commands::read_params<FilterParamsParams>(params, spec.id);
    if (p && !p->params)
      return EngineError::invalid_params(spec.id, "pass `params` (merged into the filter's parameters)");
  } else if (spec.schema == commands::schema_of<BlendingParams>()) {
    // Three outcomes are possible for `blend`: absent or not a string passes, the name of an
    // ordinary mode passes, and an unknown name or Pass Through is refused with the name quoted.
    // Pass Through needs its own test because it is a name that blend_from_str can recognise.
    auto p = commands::read_params<BlendingParams>(params, spec.id);
    if (const std::string* name = p && p->blend ? p->blend->if_string() : nullptr)
      if (auto mode = commands::blend_from_str(*name); !mode || *mode == BlendMode::PassThrough)
        return EngineError::invalid_params(spec.id, "unknown blend mode `" + *name + "`");
  }
  // Reached by every other command too, so this hook can be asked about any row.
  return std::nullopt;
}

// The order of the rows is the registry order, so the table is put together in three pieces: ten
// rows, those of link_watch, then thirteen more. A new row belongs at its place in that order and
// not simply at the end.
std::vector<CommandSpec> specs() {
  // The first two rows share one handler and one record and differ in id, label, menu and enable
  // test: the Layer menu asks convertible, the Filter menu not_smart. The rasterize row fills in a
  // CommandSpec directly, since its handler takes JSON, and with_schema then gives it the
  // LayerParams record.
  std::vector<CommandSpec> rows{
      command<ConvertParams, convert>("layer.smartObjects.convertToSmartObject", "Convert to Smart Object", kSmartMenu,
                                      convertible),
      command<ConvertParams, convert>("filter.convertForSmartFilters", "Convert for Smart Filters", kFilter, not_smart),
      command<LayerParams, run_via_copy>("layer.smartObjects.newSmartObjectViaCopy", "New Smart Object via Copy",
                                         kSmartMenu, has_smart),
      commands::with_schema<LayerParams>(
          CommandSpec{"layer.smartObjects.rasterize", "Rasterize", kSmartMenu, {}, has_smart, rasterize, std::nullopt,
                      true, nullptr, 0, {}}),
      command<commands::LayerParamsNoted<kEditNote>, run_edit_contents>(
          "layer.smartObjects.editContents", "Edit Contents", kSmartMenu, has_smart, std::nullopt, true, kOnItsLayer),
      command<commands::NoParamsNoted<kSaveNote>, save_contents>("layer.smartObjects.saveContents", "Save Contents",
                                                                 {}, is_smart_child),
      command<PathParams, replace_contents>("layer.smartObjects.replaceContents", "Replace Contents…", kSmartMenu,
                                            has_smart),
      command<PathParams, export_contents>("layer.smartObjects.exportContents", "Export Contents…", kSmartMenu,
                                           has_smart),
      command<PathParams, relink_to_file>("layer.smartObjects.relinkToFile", "Relink to File…", kSmartMenu, has_smart),
      command<LayerParams, run_update>("layer.smartObjects.updateModifiedContent", "Update Modified Content",
                                       kSmartMenu, has_linked),
  };
  // The link_watch rows stand between Update Modified Content and Update All Modified Content; the
  // temporary vector lives until the loop ends.
  for (CommandSpec& row : link_watch::specs()) rows.push_back(row);
  // A braced list cannot take in another vector halfway, so the rows after those of link_watch
  // form a second list, appended below.
  const std::vector<CommandSpec> rest{
      command<NoParams, run_update_all>("layer.smartObjects.updateAllModifiedContent", "Update All Modified Content",
                                        kSmartMenu, has_document),
      command<commands::LayerParamsNoted<kUnpackNote>, run_unpack>("layer.smartObjects.convertToLayers",
                                                                   "Convert to Layers", kSmartMenu, has_smart,
                                                                   std::nullopt, true, kOnItsLayer),
      command<LayerParams, run_embedded>("layer.smartObjects.convertToEmbedded", "Convert to Embedded", kSmartMenu,
                                         has_linked),
      command<LinkParams, convert_to_linked>("layer.smartObjects.convertToLinked", "Convert to Linked…", kSmartMenu,
                                             has_smart),
      command<SwitchParams, disable_smart_filters>("layer.smartFilter.disableSmartFilters", "Disable Smart Filters",
                                                   kFilterMenu, has_smart_filters, std::nullopt, true, kOnItsLayer),
      command<LayerParams, delete_filter_mask>("layer.smartFilter.deleteFilterMask", "Delete Filter Mask",
                                               kFilterMenu, has_filter_mask, std::nullopt, true, kOnItsLayer),
      command<SwitchParams, disable_filter_mask>("layer.smartFilter.disableFilterMask", "Disable Filter Mask",
                                                 kFilterMenu, has_filter_mask, std::nullopt, true, kOnItsLayer),
      command<BlendingParams, blending_options>("layer.smartFilter.blendingOptions", "Blending Options…",
                                                kFilterMenu, has_smart_filters, std::nullopt, true,
                                                kOnItsLayer),
      command<LayerParams, clear_smart_filters>("layer.smartFilter.clearSmartFilters", "Clear Smart Filters",
                                                kFilterMenu, has_smart_filters, std::nullopt, true, kOnItsLayer),
      command<VisibleParams, set_filter_visible>("layer.smartFilter.setVisible", "Show/Hide Smart Filter", {},
                                                 has_smart_filters, std::nullopt, true, kOnItsLayer),
      command<FilterParamsParams, set_filter_params>("layer.smartFilter.setParams", "Edit Smart Filter", {},
                                                     has_smart_filters, std::nullopt, true, kOnItsLayer),
      command<IndexParams, delete_filter>("layer.smartFilter.delete", "Delete Smart Filter", {}, has_smart_filters,
                                          std::nullopt, true, kOnItsLayer),
      command<MoveParams, move_filter>("layer.smartFilter.move", "Move Smart Filter", {}, has_smart_filters,
                                       std::nullopt, true, kOnItsLayer),
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

}  // namespace brevanto::smart_cmds
