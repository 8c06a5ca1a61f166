#include "engine/commands/stamp/stamp_cmds.hpp"

#include <memory>
#include <utility>

#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::stamp_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kVisibleId = "layer.stampVisible";
constexpr std::string_view kDownId = "layer.stampDown";

std::optional<EngineError> refuse_params(std::string_view id, const json::Value& params) {
  if (params.is_null() || params.is_object()) return std::nullopt;
  return EngineError::invalid_params(id, "expected an object");
}

json::Value layer_result(LayerId id) { return json::Value(json::Object{{"layer", json::Value(id.value)}}); }

// Whether any layer other than a group is shown with every group around it shown.
bool any_visible(const Document& d) {
  std::vector<bool> shown;  // by depth: the layer at that depth and all its groups are visible
  for (const Document::WalkEntry& e : d.walk()) {
    shown.resize(e.depth + 1);
    shown[e.depth] = e.layer->visible && (e.depth == 0 || shown[e.depth - 1]);
    if (shown[e.depth] && e.layer->content.kind() != LayerContent::Kind::Group) return true;
  }
  return false;
}

// A copy of the document (its resolution, light, patterns and profile, which the rendering
// of effects and fills reads) holding `layers` alone.
Document scratch(const Document& d, std::vector<Layer> layers) {
  Document out = d;
  out.layers = std::move(layers);
  return out;
}

Result stamp_several(Session& s, const std::vector<LayerId>& chosen) {
  LayerId made{};
  auto r = s.edit("Stamp Layers", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const std::vector<LayerId> members = layer_multi_cmds::top_level(d, chosen);
    if (members.empty()) return std::unexpected(EngineError::failed("no layers selected"));
    const LayerId anchor = members.back();
    std::vector<Layer> copies;
    for (const LayerId id : members)
      if (const Layer* l = d.layer(id); l != nullptr && l->visible) copies.push_back(*l);
    if (copies.empty()) return std::unexpected(EngineError::failed("the selected layers are all hidden"));
    const Layer* top = d.layer(anchor);
    const std::string name = top != nullptr ? top->name + " (merged)" : std::string("Layer (merged)");
    auto layer = stamp_layer(scratch(d, std::move(copies)), name);
    if (!layer) return std::unexpected(std::move(layer.error()));
    made = d.insert_above(anchor, std::move(*layer));
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  select_only(s, made);
  return layer_result(made);
}

Result stamp_one(Session& s, LayerId active_id) {
  auto r = s.edit("Stamp Down", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const std::optional<Document::IndexPath> path = d.path_of(active_id);
    if (!path) return std::unexpected(EngineError::no_such_layer(active_id));
    // The sibling directly beneath in the same list: a stamp never reaches out of a group.
    if (path->back() == 0) return std::unexpected(EngineError::failed("there is no layer below to stamp into"));
    Document::IndexPath below_path = *path;
    --below_path.back();
    const Layer& below = *d.layer_at_mut(below_path);
    const Layer& upper = *d.layer_at_mut(*path);
    if (below.content.kind() != LayerContent::Kind::Raster)
      return std::unexpected(EngineError::failed("the layer below is not a pixel layer"));
    const Locks locks = d.locks_at(below_path);
    if (locks.pixels || locks.all) return std::unexpected(EngineError::failed("the layer below is locked"));
    if (!upper.visible) return std::unexpected(EngineError::failed("the layer is hidden"));
    Layer shown = below;
    shown.visible = true;
    auto merged = stamp_layer(scratch(d, {std::move(shown), upper}), below.name);
    if (!merged) return std::unexpected(std::move(merged.error()));
    merged->id = below.id;
    merged->visible = below.visible;
    merged->locks = below.locks;
    merged->blend = below.blend;
    *d.layer_at_mut(below_path) = std::move(*merged);
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return layer_result(active_id);
}

}  // namespace

std::optional<std::string> has_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  if (!st->active_layer || st->doc->layer(*st->active_layer) == nullptr) return std::string("no active layer");
  return std::nullopt;
}

std::expected<Layer, EngineError> stamp_layer(const Document& doc, std::string_view name) {
  const PixelFormat format = layer_pixel_format(doc);
  auto flat = flatten_to_surface(std::make_shared<const Document>(doc), format, std::nullopt);
  if (!flat)
    return std::unexpected(EngineError::failed("could not stamp the layers (" + flat.error().message() +
                                               "); the document was not changed"));
  return Layer::create(name, LayerContent(std::move(*flat)));
}

void select_only(Session& s, LayerId layer) { layer_multi_cmds::reselect(s, {layer}, layer); }

Result stamp_visible(Session& s, const json::Value& params) {
  if (auto refused = refuse_params(kVisibleId, params)) return std::unexpected(std::move(*refused));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!any_visible(*st->doc)) return std::unexpected(EngineError::failed("there are no visible layers to stamp"));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The flattening runs as a job over the document as it is now; its copy gets the stamp above
  // the active layer and is committed as one step, the stamp then the only selected layer.
  struct Stamped {
    std::shared_ptr<Document> doc;
    LayerId made;
  };
  return jobs::run(
      s, "Stamp Visible", true,
      [source = st->doc, active = st->active_layer](JobCtx& ctx) mutable -> std::expected<Stamped, EngineError> {
        ctx.progress("Stamp Visible", 0.0f);
        const PixelFormat format = layer_pixel_format(*source);
        auto flat = flatten_to_surface(source, format, std::nullopt);
        if (!flat)
          return std::unexpected(EngineError::failed("could not stamp the layers (" + flat.error().message() +
                                                     "); the document was not changed"));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto copy = std::make_shared<Document>(*source);
        source.reset();
        const LayerId made =
            copy->insert_above(active, Layer::create(copy->next_layer_name("Layer"), LayerContent(std::move(*flat))));
        ctx.progress("Stamp Visible", 1.0f);
        return Stamped{std::move(copy), made};
      },
      [](Session& s2, Stamped stamped) -> CommandResult {
        auto prepared = edit_detail::prepare_commit(s2, std::move(*stamped.doc), stamped.made);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        edit_detail::commit(s2, std::move(*prepared), "Stamp Visible");
        select_only(s2, stamped.made);
        return layer_result(stamped.made);
      });
}

Result stamp_down(Session& s, const json::Value& params) {
  if (auto refused = refuse_params(kDownId, params)) return std::unexpected(std::move(*refused));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  if (chosen.size() > 1) return stamp_several(s, chosen);
  if (!st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  return stamp_one(s, *st->active_layer);
}

std::vector<CommandSpec> specs() {
  // Neither takes parameters (the record without fields, for the forms and the fuzz test);
  // the summaries say what they answer.
  const auto row = [](std::string_view id, std::string_view label, std::string_view summary, EnableFn enabled,
                      RunFn run, std::string_view shortcut) {
    CommandSpec spec{.id = id, .label = label, .menu = {}, .params = summary, .enabled = enabled, .run = run,
                     .shortcut = shortcut, .recordable = true};
    return commands::with_summary(commands::with_schema<commands::NoParams>(spec), summary);
  };
  return {row(kVisibleId, "Stamp Visible",
              "{} → {layer} (every visible layer merged into a new layer above the active one; the originals stay)",
              has_doc, stamp_visible, "Cmd+Alt+Shift+E"),
          row(kDownId, "Stamp Down",
              "{} → {layer} (a copy of the active layer merged into the pixel layer below; several selected: into a "
              "new layer above them)",
              has_layer, stamp_down, "Cmd+Alt+E")};
}

}  // namespace brevanto::stamp_cmds
