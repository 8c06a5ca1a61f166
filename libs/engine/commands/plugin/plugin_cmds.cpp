/*
 * Carries requests for WebAssembly filter plug-ins between JSON and the process-wide registry, and
 * runs a plug-in on pixels. list_cmd, install, remove and reload read or change the registry and
 * answer with JSON built by describe or folder_report. The run handler checks the request, then
 * starts an edit job that filters a channel plane, a raster layer or a smart object; for a smart
 * object it stores a step that apply_step can replay later from its stored parameters. The folder
 * memo, guarded by its own lock, links reload, which writes the last report, to list_cmd, which
 * shows it.
 */
#include "engine/commands/plugin/plugin_cmds.hpp"

#include <array>
#include <mutex>
#include <utility>

#include "base/interrupt.hpp"
#include "base/utf8.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/plugin/plugin_records.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/prefs/plugin_folder.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "plugins/registry.hpp"
#include "raster/surface.hpp"

namespace brevanto::plugin_cmds {

namespace {

using plugins::runtime::Plugin;

constexpr std::string_view kList = "plugin.list";
constexpr std::string_view kInstall = "plugin.install";
constexpr std::string_view kRemove = "plugin.remove";
constexpr std::string_view kReload = "plugin.reload";
// Besides naming the command, this string is written into smart filter steps by run and compared
// in family_apply_step, so steps stored under another spelling would no longer be matched.
constexpr std::string_view kRun = "plugin.run";

// The Base64 length of a module of the largest size (33,554,432 bytes).
constexpr std::size_t kMaxDataChars = 44739244;

// Menu path of the install row; the other rows in specs pass an empty one.
constexpr std::array<std::string_view, 2> kMenu = {"Filter", "Plug-ins"};

EngineError err(const plugins::Error& e) { return EngineError::failed(e.message()); }
// Tied to kInstall, so it suits install alone; reload and run build their parameter errors with
// their own command names.
EngineError bad(std::string_view message) { return EngineError::invalid_params(kInstall, message); }

// Declared early because reload calls it, while the definition stands further down beside
// load_folder.
json::Value folder_report(std::string_view folder, std::optional<std::string>& error);

// Shared by remove, run and apply_step, so an unknown id gives the same message in all three.
EngineError not_installed(std::string_view id) {
  return EngineError::failed(plugins::Error{plugins::ErrorKind::NotInstalled, std::string(id)}.message());
}

// Turns one parameter spec of a manifest into a JSON object with its type, its default and, by
// type, its range or options.
json::Value spec_schema(const plugins::manifest::ParamSpec& spec) {
  namespace m = plugins::manifest;
  json::Object o;
  o["type"] = json::Value(std::string(m::type_word(spec)));
  if (const auto* n = std::get_if<m::Number>(&spec)) {
    o["min"] = json::Value(json::Number::from_f64(n->min));
    o["max"] = json::Value(json::Number::from_f64(n->max));
    o["default"] = json::Value(json::Number::from_f64(n->default_));
  } else if (const auto* i = std::get_if<m::Int>(&spec)) {
    // Whole numbers go through from_i64 rather than from_f64, so limits and default stay integers
    // in the answer.
    o["min"] = json::Value(json::Number::from_i64(i->min));
    o["max"] = json::Value(json::Number::from_i64(i->max));
    o["default"] = json::Value(json::Number::from_i64(i->default_));
  } else if (const auto* b = std::get_if<m::Bool>(&spec)) {
    o["default"] = json::Value(b->default_);
  } else {
    // Choice is taken as the last alternative left: std::get throws for another one, so a new kind
    // of ParamSpec needs its own branch above.
    const auto& c = std::get<m::Choice>(spec);
    json::Array options;
    for (const std::string& opt : c.options) options.emplace_back(opt);
    o["options"] = json::Value(std::move(options));
    // A choice may have no default; the member is still written, with an empty json::Value.
    o["default"] = c.default_ ? json::Value(*c.default_) : json::Value();
  }
  return json::Value(std::move(o));
}

json::Value list_cmd(Session&, const commands::NoParams&) {
  json::Value folder;
  {
    // The report is copied inside this block so the memo's lock is released before the registry is
    // listed and each plug-in described. Until a folder has been recorded, `folder` keeps its
    // default value.
    prefs::PluginFolderMemo& memo = prefs::plugin_folder_memo();
    std::lock_guard lock(memo.lock);
    if (memo.folder) folder = memo.report;
  }
  json::Array plugins;
  for (const auto& p : plugins::registry::list()) plugins.push_back(describe(*p));
  json::Object out;
  out["plugins"] = json::Value(std::move(plugins));
  out["folder"] = std::move(folder);
  return json::Value(std::move(out));
}

CommandResult list_handler(Session& s, const commands::NoParams& p) { return list_cmd(s, p); }

// Loads a module from `data` or `path`, checks the id against the registry and then installs it.
// When both are given, `data` wins and `path` is not looked at. A failure on the way returns
// before registry::install, so the installed plug-ins stay as they were.
CommandResult install(Session&, const InstallParams& p) {
  const plugins::SandboxLimits limits;
  std::expected<Plugin, plugins::Error> loaded;
  if (p.data.given) {
    const std::string* text = p.data.value.if_string();
    if (text == nullptr) return std::unexpected(bad("`data` must be a base64 string"));
    // The length is tested before decoding, so an oversized text costs no decoding buffer. White
    // space and padding count toward the limit, although decode_base64 skips them.
    if (text->size() > kMaxDataChars) return std::unexpected(bad("`data` is larger than the module limit"));
    auto bytes = decode_base64(*text);
    if (!bytes) return std::unexpected(bad("`data` is not valid base64"));
    loaded = Plugin::load(*bytes, limits);
  } else if (p.path.given) {
    const std::string* path = p.path.value.if_string();
    if (path == nullptr || path->empty()) return std::unexpected(bad("`path` must be a file path"));
    loaded = plugins::registry::load_file(*path, limits);
  } else {
    return std::unexpected(bad(InstallParams::kNotAnObject));
  }
  if (!loaded) return std::unexpected(err(loaded.error()));
  // Only an explicit false refuses an id that is already installed; with `replace` absent, or
  // true, the module goes on to registry::install.
  const bool* replace = p.replace.value.if_bool();
  if (replace != nullptr && !*replace && plugins::registry::get(loaded->manifest.id))
    return std::unexpected(bad("a plug-in with id " + plugins::quoted(loaded->manifest.id) +
                               " is already installed"));
  // The module is moved into the registry here, so the manifest id has to be read before this
  // line; the answer describes the installed plug-in.
  return describe(*plugins::registry::install(std::move(*loaded)));
}

CommandResult remove(Session&, const RemoveParams& p) {
  // The registry's own result decides between success and the error, so no separate lookup is
  // needed beforehand.
  if (!plugins::registry::remove(*p.id)) return std::unexpected(not_installed(*p.id));
  json::Object out;
  out["removed"] = json::Value(*p.id);
  return json::Value(std::move(out));
}

// Loads a folder's plug-ins and records the report for plugin.list. A `path` that is given but
// blank or not a string is an error; the preference folder is used only when `path` is absent.
CommandResult reload(Session& s, const ReloadParams& p) {
  std::string folder;
  if (p.path.given) {
    const std::string* text = p.path.value.if_string();
    // A value that is not a string becomes an empty view, so it meets the same test as a text of
    // nothing but white space.
    const std::string_view trimmed = text ? utf8::trim_white_space(*text) : std::string_view();
    if (trimmed.empty()) return std::unexpected(EngineError::invalid_params(kReload, "`path` must be a folder"));
    folder = std::string(trimmed);
  } else {
    folder = std::string(utf8::trim_white_space(s.prefs->plug_ins.additional_plugins_folder));
    if (folder.empty())
      return std::unexpected(EngineError::invalid_params(
          kReload, "no folder: pass `path` or set Preferences \u203a Plug-ins \u203a Additional Plug-ins Folder"));
  }
  std::optional<std::string> folder_error;
  json::Value report = folder_report(folder, folder_error);
  // Returning before the memo is touched keeps the former folder and report in plugin.list when
  // the new folder can't be read. Single files that failed do not end up here; they are listed in
  // the report.
  if (folder_error) return std::unexpected(EngineError::failed(*folder_error));
  prefs::PluginFolderMemo& memo = prefs::plugin_folder_memo();
  // Taken after the loading, so plugin.list does not wait on this lock while modules are read.
  // Folder, report and count change together under it.
  std::lock_guard lock(memo.lock);
  memo.folder = folder;
  memo.report = report;
  ++memo.loads;
  return report;
}

// The plug-in's own parameters: "params" when given, else every other top-level member
// but the command's own ("id", "layer", "target", "channel") and the "__" keys.
json::Value plugin_params(const json::Value& params, const RunParams& p) {
  // A given `params` replaces the top-level members entirely; the two are not merged.
  if (p.params.given) return p.params.value;
  json::Object out;
  if (const json::Object* members = params.if_object()) {
    for (const auto& [key, value] : *members) {
      // For example {"id": "x", "layer": 2, "radius": 3} leaves {"radius": 3}. A plug-in parameter
      // that shares one of these names can therefore be passed only inside `params`.
      if (key == "id" || key == "layer" || key == "target" || key == "channel" ||
          key.starts_with("__"))
        continue;
      out[key] = value;
    }
  }
  return json::Value(std::move(out));
}

// Takes the raw JSON as well as the record, since plugin_params must see members that RunParams
// does not know. Id, parameters, document and layer are checked before the job is made, so a bad
// request fails at once.
CommandResult run(Session& s, const json::Value& params) {
  auto p = commands::read_params<RunParams>(params, kRun);
  if (!p) return std::unexpected(std::move(p.error()));
  const std::string* id = p->id.value.if_string();
  if (id == nullptr) return std::unexpected(EngineError::invalid_params(kRun, "missing `id` (see plugin.list)"));
  // The job captures this shared pointer, so the plug-in stays alive through the run even if it is
  // removed or replaced in the registry meanwhile.
  std::shared_ptr<const Plugin> plugin = plugins::registry::get(*id);
  if (!plugin) return std::unexpected(not_installed(*id));
  auto resolved = plugin->manifest.resolve_params(plugin_params(params, *p));
  if (!resolved) return std::unexpected(EngineError::invalid_params(kRun, resolved.error().message()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto layer = commands::layer_or_active(s, p->layer);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const channel_cmds::Target target = channel_cmds::target_of(s, p->target);
  const LayerId layer_id = *layer;
  const std::string label = plugin->manifest.name;
  // The run is a job, as the filters' runs are: on a thread of its own over a copy of the
  // document when background jobs are on (with progress and cancel), inline otherwise.
  return jobs::edit_job(
      s, label,
      [plugin, resolved = std::move(*resolved), target, layer_id, owned_id = *id, label](
          Document& d, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        // The context is copied so that both callbacks hold their own handle by value instead of a
        // reference to the job's argument.
        const JobCtx handle = ctx;
        const Interrupt interrupt{[handle] { return handle.is_cancelled(); },
                                  [handle, label](float t) { handle.progress(label, t); }};
        ctx.progress(label, 0.0f);
        // One wrapper for all three targets, so canvas, mask, parameters and interrupt are passed
        // alike and errors are translated in one place.
        auto filtered = [&](const Surface& source, const Rect& canvas,
                            const Surface* mask) -> std::expected<Surface, EngineError> {
          auto out = plugin->apply(source, canvas, mask, resolved, interrupt);
          // A cancelled run also comes back from the plug-in as an error; testing the handle first
          // reports it as a cancel rather than a plug-in failure.
          if (!out && handle.is_cancelled()) return std::unexpected(EngineError::cancelled());
          if (!out) return std::unexpected(err(out.error()));
          return std::move(*out);
        };
        const Rect canvas = image_cmds::canvas_rect(d);
        // Points into the job's document; null means there is no selection.
        const Surface* mask = d.selection ? &*d.selection : nullptr;
        auto plane = channel_cmds::channel_surface_for_filter(d, layer_id, target);
        if (!plane) return std::unexpected(std::move(plane.error()));
        // Three outcomes: an error was returned above, a surface means a channel is the target,
        // and null means the layer's own content is filtered.
        if (*plane != nullptr) {
          // The result goes into a separate surface and replaces the plane only on success, so a
          // failed or cancelled run leaves the pixels unchanged. The raster branch does the same.
          auto out = filtered(**plane, canvas, mask);
          if (!out) return std::unexpected(std::move(out.error()));
          **plane = std::move(*out);
        } else {
          // Looked up by id in the document handed to the job, which may be a copy; a layer
          // pointer taken before the job could belong to another document.
          Layer* l = d.layer_mut(layer_id);
          if (l == nullptr) return std::unexpected(EngineError::failed("no such layer"));
          if (Surface* px = l->content.get_if<LayerContent::Raster>()) {
            auto out = filtered(*px, canvas, mask);
            if (!out) return std::unexpected(std::move(out.error()));
            *px = std::move(*out);
          } else if (l->content.kind() == LayerContent::Kind::Smart) {
            // A smart object gets a filter step instead of overwritten pixels. The members set
            // here must match the keys StepParams reads, since apply_step reads the step back
            // through that record.
            SmartFilter step;
            step.command = std::string(kRun);
            json::Object sp;
            sp["id"] = json::Value(owned_id);
            // The resolved parameters are stored, not the caller's, because apply_step hands them
            // to the plug-in without resolving them again.
            sp["params"] = resolved;
            step.params = json::Value(std::move(sp));
            auto added = smart_cmds::add_smart_filter(
                d, layer_id, std::move(step), d.selection,
                [&](const Surface& rendered) { return filtered(rendered, canvas, mask); });
            if (!added) return std::unexpected(std::move(added.error()));
          } else {
            return std::unexpected(EngineError::failed("plug-in filters need a pixel layer (active layer is " +
                                                       commands::kind_with_article(*l) + " layer)"));
          }
        }
        json::Object out;
        out["layer"] = json::Value(static_cast<unsigned long long>(layer_id.value));
        out["plugin"] = json::Value(owned_id);
        return json::Value(std::move(out));
      },
      [](json::Value answer) { return answer; });
}

}  // namespace

// Collects 6 bits per character and writes three bytes for every four characters. "TWFu" has the
// values 19, 22, 5 and 46, which make 0x4D616E, the bytes 77, 97 and 110.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Rounds down to whole groups and adds 3 for an unfinished one: 7 characters reserve 6 bytes and
  // need 5.
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int have = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+' || ch == '-') v = 62;
    else if (ch == '/' || ch == '_') v = 63;
    else if (ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r' || ch == ' ' || ch == '=') continue;
    else return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      have = 0;
    }
  }
  // One character left over holds just 6 bits, too few for a byte, so the text is refused. Missing
  // padding alone is no error.
  if (have == 1) return std::nullopt;
  // Two characters hold 12 bits, of which the low 4 are dropped unchecked: "TQ" gives 19 * 64 + 16
  // = 1232, and 1232 >> 4 is 77.
  if (have == 2) out.push_back(static_cast<std::uint8_t>(acc >> 4));
  // Three characters hold 18 bits: two bytes, with the low 2 bits dropped.
  if (have == 3) {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

// The error text is also in the returned object, so the separate copy is dropped. The folder memo
// is not written here, unlike in reload.
json::Value load_folder(std::string_view folder) {
  std::optional<std::string> error;
  return folder_report(folder, error);
}

namespace {

// Reports an unreadable folder twice: in the "error" member for load_folder's callers and through
// `error` for reload, which turns it into a failed command.
json::Value folder_report(std::string_view folder, std::optional<std::string>& error) {
  json::Object out;
  out["folder"] = json::Value(std::string(folder));
  auto report = plugins::registry::load_folder(std::string(folder));
  if (!report) {
    error = report.error().message();
    out["error"] = json::Value(*error);
    return json::Value(std::move(out));
  }
  json::Array loaded, failed;
  for (const std::string& id : report->loaded) loaded.emplace_back(id);
  // This `error` is the file's own message and hides the parameter, so a bad module leaves the
  // parameter empty and the load still counts as a success.
  for (const auto& [file, error] : report->failed) {
    json::Object f;
    f["file"] = json::Value(file);
    f["error"] = json::Value(error);
    failed.emplace_back(std::move(f));
  }
  out["loaded"] = json::Value(std::move(loaded));
  out["failed"] = json::Value(std::move(failed));
  return json::Value(std::move(out));
}

}  // namespace

// Gives the parameters in two forms: `params` is the manifest's short notation, `paramsSchema` an
// object per key from spec_schema.
json::Value describe(const Plugin& plugin) {
  const plugins::manifest::Manifest& m = plugin.manifest;
  json::Object o;
  o["area"] = json::Value(m.area == plugins::manifest::Area::Canvas ? "canvas" : "content");
  o["author"] = json::Value(m.author);
  o["description"] = json::Value(m.description);
  o["id"] = json::Value(m.id);
  o["kind"] = json::Value("filter");
  o["name"] = json::Value(m.name);
  o["overlap"] = json::Value(static_cast<unsigned long long>(m.overlap));
  o["params"] = json::Value(m.params_notation());
  json::Object schema;
  for (const auto& [key, spec] : m.params) schema[key] = spec_schema(spec);
  o["paramsSchema"] = json::Value(std::move(schema));
  o["size"] = json::Value(static_cast<unsigned long long>(plugin.size));
  // Stays an empty value when the plug-in has no recorded source.
  o["source"] = plugin.source ? json::Value(*plugin.source) : json::Value();
  o["version"] = json::Value(m.version);
  return json::Value(std::move(o));
}

// Keeps the order in which the registry lists the plug-ins.
std::vector<MenuEntry> menu_entries() {
  std::vector<MenuEntry> out;
  for (const auto& p : plugins::registry::list())
    out.push_back({p->manifest.id, p->manifest.name, p->manifest.params.size(), p->manifest.params_notation()});
  return out;
}

// Looks the plug-in up anew at each call, so a step uses whatever is installed under its id at
// that time and fails if nothing is.
std::expected<Surface, EngineError> apply_step(const json::Value& step_params,
                                               const Surface& rendered, const Rect& canvas,
                                               const Surface* mask) {
  auto step = commands::read_params<StepParams>(step_params, kRun);
  if (!step) return std::unexpected(std::move(step.error()));
  auto plugin = plugins::registry::get(*step->id);
  if (!plugin) return std::unexpected(not_installed(*step->id));
  // The parameters go in as the step holds them, already resolved by run. No interrupt is passed,
  // unlike in run.
  auto out = plugin->apply(rendered, canvas, mask, step->params);
  if (!out) return std::unexpected(err(out.error()));
  return std::move(*out);
}

// The error from apply_step is reduced to false, and `out` is assigned only on success, so the
// caller's surface is untouched otherwise.
bool family_apply_step(std::string_view id, const json::Value& params, const Surface& surface, const Surface* mask,
                       const Rect& image, Surface& out) {
  if (id != kRun) return false;
  auto r = apply_step(params, surface, image, mask);
  if (!r) return false;
  out = std::move(*r);
  return true;
}

void provide(commands::FamilyServices& services) { services.load_plugin_folder = load_folder; }

// The first four rows bind a record type to its handler. The run row is a hand-built CommandSpec
// because its handler takes raw JSON; with_schema adds RunParams for the description of its
// parameters.
std::vector<CommandSpec> specs() {
  return {
      commands::command<commands::NoParams, list_handler>(kList, "List Plug-ins", {}, brush_cmds::always,
                                                          std::nullopt, false),
      commands::command<InstallParams, install>(kInstall, "Install Plug-in\u2026", kMenu, brush_cmds::always,
                                                std::nullopt, false),
      commands::command<RemoveParams, remove>(kRemove, "Remove Plug-in", {}, brush_cmds::always, std::nullopt,
                                              false),
      commands::command<ReloadParams, reload>(kReload, "Reload Plug-ins", {}, brush_cmds::always, std::nullopt,
                                              false),
      commands::with_schema<RunParams>(CommandSpec{kRun, "Run Plug-in", {}, "", filters::has_filterable_layer,
                                                   run, std::nullopt, true, nullptr, kFollowsChannelTarget}),
  };
}

}  // namespace brevanto::plugin_cmds
