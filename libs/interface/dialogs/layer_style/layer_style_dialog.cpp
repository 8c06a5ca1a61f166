/*
 * Ties the layer style fields to the application: they are built from the active layer, turned
 * into commands by style_commands, and run on the real session on OK or on a throwaway one for the
 * preview. open stores the document's id in the fields, and confirm compares it with the active
 * document before it runs anything. The preview slot looks up the open dialog at each call,
 * rebuilds through preview_document when its key changes, and otherwise hands back the document it
 * kept.
 */
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"

#include <set>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"
#include "engine/commands/analysis/compound.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/layer_style/color_picker/layer_style_color.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::layer_style {

namespace {

constexpr std::string_view kStaleDocument = "the target document is no longer active";

// Runs the preview's commands on its scratch session `s`, each to its end (no background
// jobs); the first failure.
std::expected<void, EngineError> run_all(Session& s, const std::vector<StyleCommand>& commands) {
  // Stops at the first failure and leaves the session partly changed; preview_document then drops
  // that session.
  for (const StyleCommand& c : commands) {
    auto r = s.dispatch(c.id, c.params, false);
    if (!r) return std::unexpected(std::move(r.error()));
    if (r->pending) {
      auto done = s.wait_job(*r->pending);
      if (!done) return std::unexpected(std::move(done.error()));
    }
  }
  return {};
}

}  // namespace

// The first pattern with an id stays. The active document is walked before the library, so its
// pattern hides a library one with the same id.
json::Value pattern_list(BrevantoApp& app) {
  json::Array out;
  std::set<std::string> seen;
  auto add = [&](const pattern::Pattern& p) {
    if (!seen.insert(p.id).second) return;
    out.push_back(json::Value(json::Array{json::Value(p.id), json::Value(pattern::display_name(p.name))}));
  };
  if (const DocState* st = app.session->active_state())
    for (const pattern::Pattern& p : st->doc->patterns) add(p);
  for (const pattern::Pattern& p : pattern_library(*app.session).patterns) add(p);
  return json::Value(std::move(out));
}

std::optional<std::uint64_t> open(BrevantoApp& app, std::optional<std::string_view> page) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const Layer* layer = st->doc->layer(*st->active_layer);
  if (layer == nullptr) return std::nullopt;
  const Layer copy = *layer;
  json::Object fields = initial_fields(copy, page, st->doc->global_light.angle);
  // initial_fields fills the blending values as if for RGB, so this call has to follow it: for a
  // CMYK document it puts four channel names and five blend-if entries in place of three and four.
  set_blending_fields(fields, copy, st->doc->mode);
  fields["__document"] = json::Value(st->doc->id.value);
  fields["patternList"] = pattern_list(app);
  // The canvas shows the dialog's preview through its Layer Style slot, filled the first
  // time a dialog opens.
  canvas::PreviewFn& slot = app.canvas.slots.previews[std::size_t(canvas::Preview::LayerStyle)];
  if (!slot) slot = preview_slot();
  return app.ui.open_dialog(DialogKind::LayerStyle, std::move(fields));
}

CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  auto commands = style_commands(fields);
  if (!commands) return std::unexpected(std::move(commands.error()));
  // The dialog styles the document it was opened on, or nothing.
  const DocState* st = app.session->active_state();
  const auto doc = fields.find("__document");
  const json::Number* n = doc != fields.end() ? doc->second.if_number() : nullptr;
  // An absent or non-numeric id is refused like a wrong one, and so is having no active document.
  if (st == nullptr || n == nullptr || n->as_u64() != std::optional<std::uint64_t>(st->doc->id.value))
    return std::unexpected(std::string(kStaleDocument));
  // Each command takes the application's road (the automation gate, the status line), each
  // to its end: a background job would finish outside the step.
  const bool background = std::exchange(app.background_jobs, false);
  auto done = analysis_cmds::compound(*app.session, "Layer Style", [&](Session&) -> std::expected<json::Value, EngineError> {
    for (const StyleCommand& c : *commands)
      if (CommandResult r = app.run(c.id, c.params); !r) return std::unexpected(EngineError::failed(std::move(r.error())));
    return json::Value();
  });
  // Restored before the result is looked at, so a failed step leaves the setting as it was.
  app.background_jobs = background;
  app.sync_views();
  if (!done) return std::unexpected(done.error().message());
  for (const StyleCommand& c : *commands)
    logging::log(logging::Level::Info, "brevanto_ui::dialogs", "dialog runs " + c.id + " " + json::write_compact(c.params));
  return json::Value();
}

// Returns a copy because the scratch session, which holds the styled document, ends with this
// function.
std::expected<Document, std::string> preview_document(const Document& doc, const std::vector<pattern::Pattern>& patterns,
                                                      const json::Object& fields) {
  auto commands = style_commands(fields);
  if (!commands) return std::unexpected(std::move(commands.error()));
  Session scratch;
  pattern_library(scratch).patterns = patterns;
  scratch.add_document(doc);
  if (auto ran = run_all(scratch, *commands); !ran) return std::unexpected(ran.error().message());
  const DocState* st = scratch.active_state();
  if (st == nullptr) return std::unexpected(std::string("no preview document"));
  return Document(*st->doc);
}

canvas::PreviewFn preview_slot() {
  struct Cache {
    std::uint64_t key = 0;
    std::shared_ptr<const Document> doc;  // null: the build failed
    bool filled = false;
  };
  auto cache = std::make_shared<Cache>();
  return [cache](BrevantoApp& app, std::size_t slot) -> std::optional<canvas::Shown> {
    const std::vector<Dialog>& stack = app.ui.dialogs;
    const auto it = std::find_if(stack.begin(), stack.end(), [](const Dialog& d) { return d.kind == DialogKind::LayerStyle; });
    // Without a dialog this iterator is not compared, since the test below checks `it` first. A
    // missing "preview" counts as on.
    const auto preview = it != stack.end() ? it->fields.find("preview") : json::Object::const_iterator{};
    if (it == stack.end() || (preview != it->fields.end() && preview->second == json::Value(false))) {
      *cache = Cache{};
      return std::nullopt;
    }
    Session& s = *app.session;
    // Another document's slot gets nothing but leaves the cache alone, so drawing it in between
    // does not force a rebuild.
    if (!s.active || *s.active != slot || slot >= s.docs.size()) return std::nullopt;
    const json::Object fields = color_picker::preview_fields(app, it->id, it->fields);
    // The revision is mixed in so that an edit to the document changes the key even when the
    // fields stay the same. The top bit keeps the key from being zero.
    const std::uint64_t key =
        (preview_hash(fields) ^ (s.docs[slot].revision * 0x1E3779B97F4A7C15ull)) | 0x8000000000000000ull;
    if (!cache->filled || cache->key != key) {
      auto built = preview_document(*s.docs[slot].doc, pattern_library(s).patterns, fields);
      // Marked filled whether or not the build worked: a failure is remembered as a null document,
      // so it is logged once for its key and not retried at each call.
      cache->filled = true;
      cache->key = key;
      cache->doc.reset();
      if (built)
        cache->doc = std::make_shared<const Document>(std::move(*built));
      else
        logging::log(logging::Level::Warn, "brevanto_ui::canvas", "Layer Style preview: " + built.error());
    }
    if (!cache->doc) return std::nullopt;
    return canvas::Shown{cache->doc, key};
  };
}

}  // namespace brevanto::interface::layer_style
