// Playback through the interface, the status after it, the record buttons and the step
// lists of the Batch and Create Droplet dialogs (actions.hpp).
#include <memory>
#include <string>

#include "engine/commands/automate/file_automate.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/core/app.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/dialogs/save_options/save_options.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::interface::actions {

namespace {

using actions_cmds::kPlayId;

// The keys a Save As step reads.
struct SaveAsKeys {
  std::optional<json::Value> path, tiff_layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("path", self.path);
    v.opt("tiffLayers", self.tiff_layers);
  }
};

// The failure keys of a playback result.
struct FailedKeys {
  std::optional<json::Value> step, id, error;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("step", self.step);
    v.opt("id", self.id);
    v.opt("error", self.error);
  }
};
struct ResultKeys {
  std::optional<json::Value> failed, ran, index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("failed", self.failed);
    v.opt("ran", self.ran);
    v.opt("index", self.index);
  }
};

std::optional<std::uint64_t> non_negative(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}
std::string string_or_empty(const std::optional<json::Value>& v) {
  const std::string* s = v ? v->if_string() : nullptr;
  return s != nullptr ? *s : std::string();
}

// Save and Save As as the interface carries them out (the ids whose rows save: kSaves back to
// the document's own file, kSavesAs to the step's "path").
CommandResult save_step(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (app.seams.save_prompt_open && app.seams.save_prompt_open(app))
    return std::unexpected(std::string("Answer TIFF or Targa Options before starting another save"));
  if (ui_commands::row_has(id, ui_commands::kSaves)) {
    const DocState* st = app.session->active_state();
    if (st == nullptr) return std::unexpected(std::string("no document"));
    if (!st->path || !file_cmds::saves_in_place(*st->path))
      return std::unexpected(std::string("Save writes back only to the document's own PSD, PSB or .qvelt file"));
    const std::string path = *st->path;
    return saving::save_in_place(app, path);
  }
  auto keys = commands::read_params<SaveAsKeys>(params, id);
  const std::string* path = keys && keys->path ? keys->path->if_string() : nullptr;
  if (path == nullptr || path->empty()) return std::unexpected(std::string("Save As needs a `path`"));
  auto bits = targa_options_ui::bits_param(params, id);
  if (!bits) return std::unexpected(std::move(bits.error()));
  saving::SaveOptions options;
  options.tga_bits = *bits;
  if (keys->tiff_layers)
    if (const bool* b = keys->tiff_layers->if_bool()) options.tiff_layers = *b;
  return saving::save_as_step(app, *path, options);
}

// One step carried out: by the interface for saves, views and nested plays, else by the
// session (a background job awaited), unless the menus refuse it. Its row says which: a save (kSaves, kSavesAs) or a
// command the interface answers on the active view (kAnswersView).
CommandResult carry_out(BrevantoApp& app, const std::string& id, const json::Value& params) {
  // A step the menus would refuse now (a flip of the Background without a selection) is
  // refused as they refuse it, rather than carried out by the engine in another way.
  if (app.seams.menu_refusal)
    if (const std::optional<std::string_view> why = app.seams.menu_refusal(app, id))
      return std::unexpected(std::string(*why));
  const ui_commands::CommandRow* row = ui_commands::find_row(id);
  if (row != nullptr && (row->has(ui_commands::kSaves) || row->has(ui_commands::kSavesAs)))
    return save_step(app, id, params);
  if (id == kPlayId) return play(app, params);
  if (row != nullptr && row->has(ui_commands::kAnswersView)) {
    app.sync_views();
    return app.run(id, params);
  }
  Session& s = *app.session;
  auto out = s.dispatch(id, params, true);
  if (!out) return std::unexpected(out.error().message());
  if (!out->pending) return std::move(out->value);
  // The playback says how it went once all its steps are done; the step's own end, which
  // reaches the interface afterwards, says nothing over it.
  app.jobs.said_by_caller.push_back(*out->pending);
  auto waited = s.wait_job(*out->pending);
  if (!waited) return std::unexpected(waited.error().message());
  return std::move(*waited);
}

}  // namespace

ActionsUi& ui_state(BrevantoApp& app) {
  if (!app.actions) app.actions = std::make_shared<ActionsUi>();
  return *app.actions;
}

CommandResult play(BrevantoApp& app, const json::Value& params) {
  auto keys = commands::read_params<actions_cmds::PlayParams>(params, kPlayId);
  if (!keys) return std::unexpected(keys.error().message());
  // The engine's playback, with the steps carried out as the interface carries them out.
  auto played = actions_cmds::play_through(
      *app.session, *keys, [&app](const std::string& id, const json::Value& step_params) -> CommandResult {
        return carry_out(app, id, step_params);
      });
  if (!played) return std::unexpected(played.error().message());
  return std::move(*played);
}

void report_play(BrevantoApp& app, const json::Value& result) {
  auto keys = commands::read_params<ResultKeys>(result, kPlayId);
  if (keys && keys->failed && keys->failed->is_object()) {
    auto f = commands::read_params<FailedKeys>(*keys->failed, kPlayId);
    const std::uint64_t n = f ? non_negative(f->step).value_or(0) + 1 : 1;
    app.ui.status = "Step " + std::to_string(n) + " (" + (f ? string_or_empty(f->id) : std::string()) +
                    ") failed: " + (f ? string_or_empty(f->error) : std::string());
    // The steps the playback made before it were taken back.
    if (const json::Value* undone = result.find("undone"))
      if (const json::Number* k = undone->if_number(); k != nullptr && k->as_u64().value_or(0) != 0)
        app.ui.status += "; " + step_count(*k->as_u64()) + " undone";
    app.ui.status_is_error = true;
    return;
  }
  const std::uint64_t ran = keys ? non_negative(keys->ran).value_or(0) : 0;
  app.ui.status = "Played " + step_count(ran);
  app.ui.status_is_error = false;
}

void begin_recording(BrevantoApp& app, bool append) {
  if (actions_cmds::state_of(*app.session).recording) return;
  ActionsUi& st = ui_state(app);
  json::Object params;
  if (append && st.selected) params["action"] = json::Value(*st.selected);
  const CommandResult r = app.run("actions.record", json::Value(std::move(params)));
  if (!r) return;
  auto keys = commands::read_params<ResultKeys>(*r, "actions.record");
  const std::optional<std::uint64_t> index = keys ? non_negative(keys->index) : std::nullopt;
  if (!index) return;
  const auto i = static_cast<std::size_t>(*index);
  st.selected = i;
  st.selected_step.reset();
  if (st.expanded.size() <= i) st.expanded.resize(i + 1, false);
  st.expanded[i] = true;
}

json::Array action_steps(const actions_cmds::Action& action) {
  json::Array out;
  for (const auto& [index, step] : action.enabled_steps())
    out.push_back(json::Value(json::Array{json::Value(step->first), step->second}));
  return out;
}

std::string label_of(std::string_view id) {
  std::string label(id);
  if (const CommandSpec* spec = find(id)) {
    label = std::string(spec->label);
  } else {
    for (const menus::UiItemRow& row : menus::UI_ITEMS)
      if (row.id == id) {
        label = std::string(row.label);
        break;
      }
  }
  constexpr std::string_view kEllipsis = "\u2026";
  if (label.ends_with(kEllipsis)) label.resize(label.size() - kEllipsis.size());
  return label;
}

void install(Seams& seams) {
  seams.actions_play = play;
  seams.file_menu.actions = [](const BrevantoApp& app) {
    file_ui::RecordedActions out;
    for (const actions_cmds::Action& a : actions_cmds::state_of(*app.session).actions)
      out.actions.push_back(file_ui::RecordedAction{a.name, action_steps(a)});
    if (app.actions && app.actions->selected && *app.actions->selected < out.actions.size())
      out.selected = app.actions->selected;
    return out;
  };
}

}  // namespace brevanto::interface::actions
