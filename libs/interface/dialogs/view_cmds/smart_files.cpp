#include "interface/dialogs/view_cmds/smart_files.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/dialogs/smart_blend/smart_blend.hpp"
#include "interface/dialogs/view_cmds/front.hpp"

namespace brevanto::interface::view_cmds {

namespace {

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// What a flow captures when it is chosen: the document and its active layer.
struct Target {
  std::uint64_t doc = 0;
  LayerId layer;
};

std::optional<Target> active_target(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  return Target{st->doc->id.value, *st->active_layer};
}

// The captured document made active for the work, and the one active before made active
// again when the work is done (when it is still open).
class OnDocument {
 public:
  OnDocument(Session& s, std::uint64_t doc) : s_(s) {
    if (const DocState* st = s.active_state()) before_ = st->doc->id.value;
    const std::optional<std::size_t> at = doc_index(s, doc);
    found_ = at.has_value();
    if (found_) (void)s.set_active(*at);
  }
  ~OnDocument() {
    if (!before_) return;
    if (const std::optional<std::size_t> at = doc_index(s_, *before_); at && s_.active != at) (void)s_.set_active(*at);
  }
  OnDocument(const OnDocument&) = delete;
  OnDocument& operator=(const OnDocument&) = delete;
  bool found() const { return found_; }

 private:
  Session& s_;
  std::optional<std::uint64_t> before_;
  bool found_ = false;
};

// The engine command with the chosen path, run on the captured document and layer.
CommandResult run_with_path(BrevantoApp& app, const Target& t, std::string_view id, const std::string& path) {
  const OnDocument on(*app.session, t.doc);
  if (!on.found()) return fail("no document");
  return app.run(id, json::Value(json::Object{{"layer", t.layer.value}, {"path", path}}));
}

// The name the save dialogs suggest for the active layer's contents, or the engine's
// reason why it has none.
std::expected<smart_cmds::SourceBytes, std::string> active_contents(const BrevantoApp& app, const Target& t) {
  const DocState* st = app.session->active_state();
  auto contents = smart_cmds::contents_of(*st->doc, t.layer);
  if (!contents) return std::unexpected(contents.error().message());
  return std::move(*contents);
}

// Chosen without parameters, a smart filter's Blending Options asks in its dialog, on the
// active layer's top filter; without such a filter the engine says why.
ui_commands::Answer filter_blending_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  const std::optional<std::uint64_t> dialog = smart_blend::open(app);
  if (!dialog) return std::nullopt;
  return json::Value(json::Object{{"dialog", *dialog}});
}

ui_commands::Answer relink_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!ui_commands::no_params(params)) return std::nullopt;
  return relink_to_file_flow(app);
}

constexpr std::array<ui_commands::CommandRow, 2> kRows{{
    {"layer.smartObjects.relinkToFile", relink_row},
    {"layer.smartFilter.blendingOptions", filter_blending_row},
}};

}  // namespace

ui_commands::Answer replace_contents_flow(BrevantoApp& app) {
  const std::optional<Target> t = active_target(app);
  if (!t) return std::nullopt;
  return file_dialog::pick_file_bytes(
      app, [t = *t](BrevantoApp& a, const std::string& path, std::vector<std::uint8_t> bytes) -> CommandResult {
        smart_cmds::Result r;
        {
          const OnDocument on(*a.session, t.doc);
          if (!on.found()) return fail("no document");
          r = smart_cmds::replace_contents_bytes(*a.session, t.layer, file_cmds::last_component(path),
                                                 make_shared_bytes(std::move(bytes)));
          a.sync_views();
        }
        if (!r) return fail(r.error().message());
        return std::move(*r);
      });
}

ui_commands::Answer export_contents_flow(BrevantoApp& app) {
  const std::optional<Target> t = active_target(app);
  if (!t) return fail("no layer selected");
  auto contents = active_contents(app, *t);
  if (!contents) return fail(std::move(contents.error()));
  // The bytes as they are now: later edits of the smart object do not reach the file.
  const std::string suggested = contents_name(contents->name);
  return file_dialog::pick_save(
      app, suggested, [contents = std::move(*contents)](BrevantoApp& a, const std::string& path) -> CommandResult {
        if (!a.services.write_file) return fail("no writer configured");
        const std::vector<std::uint8_t>& bytes = *contents.bytes;
        const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (std::optional<std::string> failed = a.services.write_file(path, data)) return fail(std::move(*failed));
        a.ui.status = std::string(kExported) + path;
        a.ui.status_is_error = false;
        return json::Value(json::Object{{"path", path}, {"fileName", contents.name}, {"bytes", bytes.size()}});
      },
      true);
}

ui_commands::Answer convert_to_linked_flow(BrevantoApp& app) {
  const std::optional<Target> t = active_target(app);
  if (!t) return std::nullopt;
  auto contents = active_contents(app, *t);
  if (!contents) return fail(std::move(contents.error()));
  return file_dialog::pick_save(app, contents_name(contents->name),
                                [t = *t](BrevantoApp& a, const std::string& path) -> CommandResult {
                                  return run_with_path(a, t, "layer.smartObjects.convertToLinked", path);
                                },
                                true);
}

ui_commands::Answer relink_to_file_flow(BrevantoApp& app) {
  const std::optional<Target> t = active_target(app);
  if (!t) return std::nullopt;
  return file_dialog::pick_open_path(app, [t = *t](BrevantoApp& a, const std::string& path) -> CommandResult {
    return run_with_path(a, t, "layer.smartObjects.relinkToFile", path);
  });
}

std::span<const ui_commands::CommandRow> smart_file_rows() { return kRows; }

}  // namespace brevanto::interface::view_cmds
