/*
 * Renders layers to pixels and puts the result into the document as one undoable edit, either as a
 * new layer or in place of the pixel layer beneath. The handlers check the document as it is and
 * refuse at once; only then do they ask job_refusal and start a job. Stamp Down goes to
 * stamp_several when more than one layer is selected and otherwise to stamp_one. The jobs work on
 * a document of their own and return an error when cancelled or when the render fails, so nothing
 * reaches the session before the finished result. Where a new layer was made, it is selected after
 * the commit.
 */
#include "engine/commands/stamp/stamp_cmds.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::stamp_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

// Each id serves both the row in specs() and the refusal of its handler, so the two cannot drift
// apart.
constexpr std::string_view kVisibleId = "layer.stampVisible";
constexpr std::string_view kDownId = "layer.stampDown";

// Null stands for no parameters. The members of an object are not looked at, so {"x": 1} passes
// while [] or a number is refused.
std::optional<EngineError> refuse_params(std::string_view id, const json::Value& params) {
  if (params.is_null() || params.is_object()) return std::nullopt;
  return EngineError::invalid_params(id, "expected an object");
}

json::Value layer_result(LayerId id) { return json::Value(json::Object{{"layer", json::Value(id.value)}}); }

// Whether any layer other than a group is shown with every group around it shown.
bool any_visible(const Document& d) {
  // The walk has to give a group before its children for this to work: the entries below the
  // current depth then belong to the groups around the layer, and resize drops what an earlier,
  // deeper branch left.
  std::vector<bool> shown;  // by depth: the layer at that depth and all its groups are visible
  for (const Document::WalkEntry& e : d.walk()) {
    shown.resize(e.depth + 1);
    // One hidden group hides everything in it. For a hidden group at depth 0 with a visible layer
    // at depth 1, shown[0] is false, so shown[1] is false too.
    shown[e.depth] = e.layer->visible && (e.depth == 0 || shown[e.depth - 1]);
    // A visible group does not count by itself, so a document of empty groups has nothing to
    // stamp.
    if (shown[e.depth] && e.layer->content.kind() != LayerContent::Kind::Group) return true;
  }
  return false;
}

// A copy of the document (its resolution, light, patterns and profile, which the rendering
// of effects and fills reads) holding `layers` alone.
Document scratch(const Document& d, LayerList layers) {
  // The given layers become the top level of the copy, in the order given, bottom first. A layer
  // taken out of a group is therefore rendered without that group's own settings.
  Document out = d;
  out.layers = std::move(layers);
  return out;
}

// The refusals of Stamp Layers, and the layers it stamps, from the document as it is.
struct SeveralPlan {
  // The anchor is the layer the stamp goes above and may itself be hidden; shown holds the layers
  // to render, in stacking order; name is for the new layer.
  LayerId anchor{};
  std::vector<LayerId> shown;
  std::string name;
};
std::expected<SeveralPlan, EngineError> plan_several(const Document& d, const std::vector<LayerId>& chosen) {
  // The order matters twice: the last member is taken as the topmost, and the visible ones are
  // flattened in this order.
  const std::vector<LayerId> members = layer_multi_cmds::top_level(d, chosen);
  if (members.empty()) return std::unexpected(EngineError::failed("no layers selected"));
  SeveralPlan plan;
  plan.anchor = members.back();
  // Only the layer's own flag is asked here, unlike in any_visible, which also asks the groups
  // around it.
  for (const LayerId id : members)
    if (const Layer* l = d.layer(id); l != nullptr && l->visible) plan.shown.push_back(id);
  if (plan.shown.empty()) return std::unexpected(EngineError::failed("the selected layers are all hidden"));
  // The name comes from the anchor even when that layer is hidden and adds no pixels: "Sky" gives
  // "Sky (merged)".
  const Layer* top = d.layer(plan.anchor);
  plan.name = top != nullptr ? top->name + " (merged)" : std::string("Layer (merged)");
  return plan;
}

// Plans first, so that a selection that cannot be stamped is refused with its own message before
// job_refusal is asked or any job starts.
Result stamp_several(Session& s, const std::vector<LayerId>& chosen) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto plan = plan_several(*st->doc, chosen);
  if (!plan) return std::unexpected(std::move(plan.error()));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The flattening runs as a job on a copy of the document, its bands reading the cancel;
  // the stamp is committed as one step, then the only selected layer.
  struct Stamped {
    // What the job hands to the committing step: the changed copy, the layer that was active at
    // the start, and the id of the stamp, which cannot be looked up by name afterwards.
    std::shared_ptr<Document> doc;
    std::optional<LayerId> active;
    LayerId made;
  };
  // The job captures the document, the active layer and the plan by value. The pointer st leads
  // into the session, whose state may change while the job runs, so it is not used inside.
  return jobs::run(
      s, "Stamp Layers", true,
      [snapshot = st->doc, active = st->active_layer, plan = std::move(*plan)](
          JobCtx& ctx) mutable -> std::expected<Stamped, EngineError> {
        ctx.progress("Stamp Layers", 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The copy is what gets the new layer; the snapshot is left as it was. Dropping it right
        // after ends the job's share in it, and that reset is why the function is mutable.
        auto d = std::make_shared<Document>(*snapshot);
        snapshot.reset();
        LayerList copies;
        // The layers are copied before the stamp is inserted, so the render holds the chosen
        // layers only.
        for (const LayerId id : plan.shown)
          if (const Layer* l = d->layer(id)) copies.push_back(*l);
        const Interrupt interrupt = ctx.interrupt("Stamp Layers", 0.0f, 0.95f);
        auto layer = stamp_layer(scratch(*d, std::move(copies)), plan.name, interrupt);
        if (!layer) return std::unexpected(std::move(layer.error()));
        // A flattening told to stop may still return a layer, and its pixels may then be
        // incomplete, so the cancel is asked again before the layer is inserted.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        const LayerId made = d->insert_above(plan.anchor, std::move(*layer));
        ctx.progress("Stamp Layers", 1.0f);
        return Stamped{std::move(d), active, made};
      },
      [](Session& s2, Stamped stamped) -> CommandResult {
        // Preparing can fail, and at that point nothing has been changed. The selection is set
        // only after the commit, because the stamp does not exist in the session's document before
        // it.
        auto prepared = edit_detail::prepare_commit(s2, std::move(*stamped.doc), stamped.active);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        edit_detail::commit(s2, std::move(*prepared), "Stamp Layers");
        select_only(s2, stamped.made);
        return layer_result(stamped.made);
      });
}

// The layer at a place in the tree, read only; null where the path leads nowhere.
const Layer* layer_at(const Document& d, const Document::IndexPath& path) {
  // Follows the path one index at a time: {2, 0} is the third layer at the top and then its first
  // child. An index past the end, or one that leads into a layer that is no group, gives null, and
  // so does an empty path.
  const LayerList* list = &d.layers;
  const Layer* l = nullptr;
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (list == nullptr || path[k] >= list->size()) return nullptr;
    l = &(*list)[path[k]];
    const auto* g = l->content.get_if<LayerContent::Group>();
    list = g != nullptr ? &g->children : nullptr;
  }
  return l;
}

// The refusals of Stamp Down from the document as it is: the place of the layer beneath.
std::expected<Document::IndexPath, EngineError> below_of(const Document& d, LayerId active_id) {
  // Called twice by stamp_one, first to refuse at once and then on the job's own document.
  const std::optional<Document::IndexPath> path = d.path_of(active_id);
  if (!path) return std::unexpected(EngineError::no_such_layer(active_id));
  // The sibling directly beneath in the same list: a stamp never reaches out of a group.
  if (path->back() == 0) return std::unexpected(EngineError::failed("there is no layer below to stamp into"));
  // Index 0 is the bottom of a list, so the sibling beneath has an index one lower: {1, 3} gives
  // {1, 2}. The zero refused above must not reach the decrement.
  Document::IndexPath below_path = *path;
  --below_path.back();
  const Layer* below_layer = layer_at(d, below_path);
  const Layer* upper_layer = layer_at(d, *path);
  if (below_layer == nullptr || upper_layer == nullptr) return std::unexpected(EngineError::no_such_layer(active_id));
  const Layer& below = *below_layer;
  const Layer& upper = *upper_layer;
  // The layer's content is replaced by pixels, so only a layer that holds pixels already is
  // accepted.
  if (below.content.kind() != LayerContent::Kind::Raster)
    return std::unexpected(EngineError::failed("the layer below is not a pixel layer"));
  // Only a pixel lock or a full lock refuses; the layer's other locks are carried over to the
  // result.
  const Locks locks = d.locks_at(below_path);
  if (locks.pixels || locks.all) return std::unexpected(EngineError::failed("the layer below is locked"));
  // The upper layer must be visible because a hidden one would add nothing to the render. The
  // layer beneath may be hidden; stamp_one shows it for the render.
  if (!upper.visible) return std::unexpected(EngineError::failed("the layer is hidden"));
  return below_path;
}

// Merges the active layer into the one beneath while the active layer itself stays. The result
// names the active layer, not the one that received the pixels.
Result stamp_one(Session& s, LayerId active_id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto checked = below_of(*st->doc, active_id); !checked) return std::unexpected(std::move(checked.error()));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job: the two layers flattened, the bands reading the cancel.
  return jobs::edit_job(
      s, "Stamp Down",
      [active_id](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress("Stamp Down", 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The place is worked out again on the document the job was given, since it is this
        // document that is read and changed here.
        auto below_path = below_of(d, active_id);
        if (!below_path) return std::unexpected(std::move(below_path.error()));
        // Both dereferences rely on the below_of just above, which succeeds only when the two
        // layers exist in d.
        const Layer& below = *layer_at(d, *below_path);
        const Layer& upper = *layer_at(d, *d.path_of(active_id));
        // A hidden layer would be left out of the render, and its pixels would be lost when the
        // result takes its place, so a shown copy is rendered instead.
        Layer shown = below;
        shown.visible = true;
        const Interrupt interrupt = ctx.interrupt("Stamp Down", 0.0f, 0.95f);
        // The lower layer comes first because a layer list runs from bottom to top.
        auto merged = stamp_layer(scratch(d, {std::move(shown), upper}), below.name, interrupt);
        if (!merged) return std::unexpected(std::move(merged.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The new layer comes with a fresh id and defaults, so what makes it the old one is put
        // back. This has to happen before the assignment below, because below refers to the very
        // layer being overwritten.
        merged->id = below.id;
        merged->visible = below.visible;
        merged->locks = below.locks;
        merged->blend = below.blend;
        *d.layer_at_mut(*below_path) = std::move(*merged);
        ctx.progress("Stamp Down", 1.0f);
        return true;
      },
      [active_id](bool) { return CommandResult(layer_result(active_id)); });
}

}  // namespace

// An active id alone is not enough: it must also be found in the document. An empty result means
// enabled, a text is the reason it is not.
std::optional<std::string> has_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document");
  if (!st->active_layer || st->doc->layer(*st->active_layer) == nullptr) return std::string("no active layer");
  return std::nullopt;
}

// The flattening wants a shared document, so doc is copied into one. The pixel format is taken
// from that document as well, which is why scratch keeps everything but the layers.
std::expected<Layer, EngineError> stamp_layer(const Document& doc, std::string_view name, const Interrupt& interrupt) {
  const PixelFormat format = layer_pixel_format(doc);
  auto flat = flatten_to_surface(std::make_shared<const Document>(doc), format, std::nullopt, interrupt);
  if (!flat)
    return std::unexpected(EngineError::failed("could not stamp the layers (" + flat.error().message() +
                                               "); the document was not changed"));
  return Layer::create(name, LayerContent(std::move(*flat)));
}

void select_only(Session& s, LayerId layer) { layer_multi_cmds::reselect(s, {layer}, layer); }

// The parameters are checked before the document, so wrong ones are refused even with no document
// open.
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
        // The source is already a shared document, so it is flattened directly; going through
        // stamp_layer would copy it once more.
        const PixelFormat format = layer_pixel_format(*source);
        // The flattening's bands carry the progress; the cancel is read between them.
        const Interrupt interrupt = ctx.interrupt("Stamp Visible", 0.0f, 0.95f);
        auto flat = flatten_to_surface(source, format, std::nullopt, interrupt);
        if (!flat)
          return std::unexpected(EngineError::failed("could not stamp the layers (" + flat.error().message() +
                                                     "); the document was not changed"));
        // Checked before the copy is made, so a cancelled run never pays for copying the document.
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto copy = std::make_shared<Document>(*source);
        source.reset();
        // The name is asked of the copy before the stamp is in it.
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

// The selection decides first: with two or more layers the active layer is not needed. With one or
// none the active layer is stamped, not the selected id.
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
  // Stamp Down is enabled only with an active layer, even though the branch for several layers
  // does not use it to choose what is stamped.
  return {row(kVisibleId, "Stamp Visible",
              "{} → {layer} (every visible layer merged into a new layer above the active one; the originals stay)",
              has_doc, stamp_visible, "Cmd+Alt+Shift+E"),
          row(kDownId, "Stamp Down",
              "{} → {layer} (a copy of the active layer merged into the pixel layer below; several selected: into a "
              "new layer above them)",
              has_layer, stamp_down, "Cmd+Alt+E")};
}

}  // namespace brevanto::stamp_cmds
