#include "interface/core/app.hpp"

#include <array>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/registry/commands.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface {

std::optional<std::string> files_not_written(const json::Value& answer) {
  const json::Value* errors = answer.find("errors");
  const json::Value* files = answer.find("files");
  const json::Array* failed = errors != nullptr ? errors->if_array() : nullptr;
  const json::Array* written = files != nullptr ? files->if_array() : nullptr;
  if (failed == nullptr || written == nullptr || failed->empty()) return std::nullopt;
  const json::Value& first = failed->front();
  const json::Value* file = first.find("file");
  const json::Value* error = first.find("error");
  std::string text = std::to_string(failed->size()) + " of " + std::to_string(failed->size() + written->size()) +
                     " files failed";
  if (file != nullptr && file->if_string() != nullptr) text += "; " + *file->if_string();
  if (error != nullptr && error->if_string() != nullptr) text += ": " + *error->if_string();
  return text;
}

std::optional<std::string> written_summary(const json::Value& answer, const Session& session) {
  const auto text_of = [&](std::string_view key) -> const std::string* {
    const json::Value* v = answer.find(key);
    return v != nullptr ? v->if_string() : nullptr;
  };
  const auto count_of = [&](std::string_view key) -> std::optional<std::uint64_t> {
    const json::Value* v = answer.find(key);
    const json::Number* n = v != nullptr ? v->if_number() : nullptr;
    return n != nullptr ? n->as_u64() : std::nullopt;
  };
  const auto array_of = [&](std::string_view key) -> const json::Array* {
    const json::Value* v = answer.find(key);
    return v != nullptr ? v->if_array() : nullptr;
  };
  // A document made from exposures: {"document": index, "ev": [one per exposure], …}.
  if (const json::Array* ev = array_of("ev")) {
    const std::optional<std::uint64_t> at = count_of("document");
    if (!at || *at >= session.docs.size()) return std::nullopt;
    return "Merged " + std::to_string(ev->size()) + " exposures into " + session.docs[*at].doc->name;
  }
  // A copy of the active document: {"document": index, "name": the copy's name}.
  if (const std::string* name = text_of("name"); name != nullptr && count_of("document"))
    return "Made the copy \u201c" + *name + "\u201d";
  // A pattern added to the library: {"info": {"name", "width", "height", …}, …}.
  if (const json::Value* info = answer.find("info"); info != nullptr && info->is_object()) {
    const json::Value* name = info->find("name");
    const json::Value* w = info->find("width");
    const json::Value* h = info->find("height");
    if (name == nullptr || name->if_string() == nullptr || w == nullptr || h == nullptr || w->if_number() == nullptr ||
        h->if_number() == nullptr)
      return std::nullopt;
    return "Defined the pattern \u201c" + *name->if_string() + "\u201d (" + std::to_string(w->if_number()->as_u64().value_or(0)) +
           " \u00d7 " + std::to_string(h->if_number()->as_u64().value_or(0)) + " px)";
  }
  // The locks set on the selected layers: {"layers": n}.
  if (const std::optional<std::uint64_t> layers = count_of("layers"))
    return "Set the locks of " + std::to_string(*layers) + (*layers == 1 ? " layer" : " layers");
  // One file of pages: {"path": file, "pages": n}.
  if (const std::string* path = text_of("path")) {
    const std::optional<std::uint64_t> pages = count_of("pages");
    if (!pages) return std::nullopt;
    return "Wrote " + std::to_string(*pages) + (*pages == 1 ? " page to " : " pages to ") + *path;
  }
  // The files written: {"files": [path, …], …}.
  const json::Array* written = array_of("files");
  if (written == nullptr) return std::nullopt;
  std::vector<std::string> paths;
  for (const json::Value& f : *written)
    if (const std::string* p = f.if_string()) paths.push_back(*p);
  if (paths.size() != written->size()) return std::nullopt;
  if (paths.empty()) return std::string("Wrote no files");
  if (paths.size() == 1) return "Wrote " + paths.front();
  return "Wrote " + std::to_string(paths.size()) + " files to " +
         std::filesystem::path(paths.front()).parent_path().string();
}

namespace {

// The tab order of the colour panels' dock group: the first four themes put Color first.
std::array<std::string_view, 4> color_group_order(std::uint8_t theme) {
  if (theme < 4) return {"Color", "Swatches", "Gradients", "Patterns"};
  return {"Swatches", "Color", "Gradients", "Patterns"};
}

}  // namespace

void BrevantoApp::apply_theme(ui::Context& ctx, std::uint8_t theme) {
  if (theme >= kThemes.size()) return;
  if (ui.color_group_tab < 4) {
    const std::string_view front = color_group_order(ui.theme)[ui.color_group_tab];
    const auto order = color_group_order(theme);
    ui.color_group_tab =
        static_cast<std::uint32_t>(std::find(order.begin(), order.end(), front) - order.begin());
  }
  ui.theme = theme;
  if (seams.sync_panel_visibility) seams.sync_panel_visibility(*this);
  if (seams.apply_visuals) seams.apply_visuals(ctx, theme);
  if (checker_texture) {
    (void)ctx.textures().free(*checker_texture);
    checker_texture.reset();
  }
}

json::Value BrevantoApp::with_mask_target(std::string_view id, json::Value params) const {
  const CommandSpec* spec = find(id);
  const bool follows = spec != nullptr && spec->has(kFollowsChannelTarget);
  if (!follows && !ui_commands::row_has(id, ui_commands::kTakesMaskTarget)) return params;
  if (params.find("target") != nullptr) return params;
  if (!layer_mask_targeted()) return params;
  // Parameters that are neither absent nor an object go on as they came, for the command to
  // refuse; replaced by the target alone, a malformed request would run with the defaults.
  if (!params.is_null() && !params.is_object()) return params;
  if (params.is_null()) params = json::Value(json::Object{});
  (*params.if_object())["target"] = "mask";
  return params;
}

bool BrevantoApp::layer_mask_targeted() const {
  const DocState* st = session->active_state();
  if (st == nullptr) return false;
  using Target = ChannelView::Target;
  const Target target = st->channel_view.target;
  if (target != Target::Composite && target != Target::LayerMask) return false;
  if (st->doc->quick_mask) return false;
  const Layer* layer = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (layer == nullptr || !layer->mask) return false;
  // Composite targeting means every colour channel and no alpha channel is targeted: the
  // remembered mask targeting then decides.
  return target == Target::LayerMask || ui.mask_targeted;
}

void BrevantoApp::sync_mask_targets() {
  DocState* st = session->active_state();
  if (st == nullptr) return;
  using Target = ChannelView::Target;
  ChannelView& view = st->channel_view;
  const Layer* layer = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  // 1. The channel view targets the active layer's mask when its target is the layer
  //    mask; it is stale when that layer has gone or lost its mask.
  const bool stale = view.target != Target::LayerMask || layer == nullptr || !layer->mask;
  auto vector_check = [&] {
    if (layer == nullptr || !layer->vector_mask ||
        layer->content.kind() == LayerContent::Kind::Shape)
      ui.vector_mask_targeted = false;
  };
  if (!stale || view.target == Target::LayerMask) {
    ui.mask_targeted = true;
    ui.vector_mask_targeted = false;
  } else if (view.target == Target::VectorMask) {
    ui.mask_targeted = false;
    ui.vector_mask_targeted = true;
    vector_check();
  } else if (ui.vector_mask_targeted) {
    vector_check();
  }
  // 2.
  if (ui.mask_targeted && layer != nullptr && layer->mask) {
    if (ui.mask_target_layer != st->active_layer) ui.mask_target_layer.reset();
  } else {
    ui.mask_targeted = false;
    if (view.target == Target::LayerMask) view.target = Target::Composite;
    ui.mask_target_layer.reset();
  }
  // 3. Mask targeting swaps in the mask colours, and leaving it the layer colours.
  const bool targeted = layer_mask_targeted();
  if (targeted != session->tool.mask_colors) {
    ToolState& t = session->tool;
    t.mask_colors = targeted;
    std::swap(t.foreground, t.stored_foreground);
    std::swap(t.background, t.stored_background);
  }
}

void BrevantoApp::sync_views() {
  if (seams.sync_views) seams.sync_views(*this);
  sync_mask_targets();
}

}  // namespace brevanto::interface
