// Droplets: an action saved as a file with its output options and a shell launcher, and
// run over files through Batch (automate_cmds.hpp).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "base/utf8.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/file/per_file.hpp"
#include "format/store/path_roots.hpp"
#include "engine/session/session.hpp"

namespace brevanto::automate_cmds {

namespace droplets_impl {

constexpr std::string_view kCreateId = "file.automate.createDroplet";
constexpr std::string_view kRunId = "file.automate.runDroplet";
constexpr std::string_view kExtension = ".qvdroplet";

// The droplet file's top level, its action and its options, as the runner reads them.
struct DropletFile {
  std::optional<json::Value> marker;
  std::optional<json::Value> action;
  std::optional<json::Value> options;
  std::optional<json::Value> called_actions;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("brevantoDroplet", self.marker);
    v.opt("action", self.action);
    v.opt("options", self.options);
    v.opt("calledActions", self.called_actions);
  }
};
struct DropletAction {
  std::optional<json::Value> steps;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("steps", self.steps);
  }
};
struct DropletOptions {
  std::optional<json::Value> output;
  std::optional<json::Value> format;
  std::optional<json::Value> quality;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("output", self.output);
    v.opt("format", self.format);
    v.opt("quality", self.quality);
  }
};
struct BatchAnswer {
  std::optional<json::Value> files;
  std::optional<json::Value> errors;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("files", self.files);
    v.opt("errors", self.errors);
  }
};

// Exports honour the session's export roots: a droplet or its launcher outside them is
// not written.
std::expected<void, EngineError> write_allowed(const Session& s, const std::string& path) {
  if (s.export_roots && !path_roots::within(*s.export_roots, path))
    return std::unexpected(
        EngineError::failed("not written: " + path + " lies outside the folders exports may write to"));
  return {};
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The path as one double-quoted shell word: \ " $ and ` escaped.
std::string shell_word(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"' || c == '$' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The folder part of a path (up to its last "/" or "\"), empty when it has none.
std::string_view folder_of(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? std::string_view() : path.substr(0, at);
}

// The folder of a droplet's own "output" option: a relative one lies in the droplet's
// folder, and only a folder inside it is written to, so one that leaves it is refused,
// when the droplet is made as when it runs.
std::expected<std::string, EngineError> own_output(const std::filesystem::path& folder, const std::string& own) {
  std::filesystem::path o(own);
  if (o.is_relative()) o = folder / o;
  std::string output = o.lexically_normal().string();
  if (!path_roots::within({folder.string()}, output))
    return std::unexpected(
        EngineError::failed("not written: " + output + " lies outside the folders exports may write to"));
  return output;
}

// The folder a droplet file at `path` lies in, absolute where it can be made so.
std::filesystem::path droplet_folder(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(path, ec);
  return (ec ? std::filesystem::path(path) : whole).lexically_normal().parent_path();
}

}  // namespace droplets_impl

std::string droplet_runner_in(const std::filesystem::path& folder) {
  const std::filesystem::path beside = folder / "brevanto-cli";
  if (!folder.empty() && ::access(beside.c_str(), X_OK) == 0) return utf8::decode_lossy(beside.string());
  return "brevanto-cli";
}

std::string droplet_runner() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return droplet_runner_in(ec ? std::filesystem::path() : self.parent_path());
}

std::expected<std::string, EngineError> write_shim(std::string_view droplet) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(droplet), ec);
  std::string absolute = utf8::decode_lossy(ec ? std::string(droplet) : canonical.string());
  std::string base = absolute;
  while (base.ends_with(droplets_impl::kExtension)) base.resize(base.size() - droplets_impl::kExtension.size());
  while (base.ends_with(".json")) base.resize(base.size() - 5);
  const std::string shim = base + ".command";
  // The runner is found when the launcher is written (beside the program that writes it);
  // BREVANTO_CLI, when set as the launcher runs, names another.
  const std::string text = "#!/bin/sh\n# Brevanto droplet: runs the action on the files given (or dropped).\nrunner=" +
                           droplets_impl::shell_word(droplet_runner()) + "\nexec \"${BREVANTO_CLI:-$runner}\" droplet " +
                           droplets_impl::shell_word(absolute) + " \"$@\"\n";
  if (auto w = file_cmds::write_file(shim, droplets_impl::bytes_of(text)); !w) return std::unexpected(std::move(w.error()));
  (void)::chmod(shim.c_str(), 0755);  // a launcher that can't be made executable still runs with sh
  return shim;
}

Result create_droplet(Session& s, const CreateDropletParams& p) {
  using namespace droplets_impl;
  const std::string* given = p.path ? p.path->if_string() : nullptr;
  if (given == nullptr || given->empty())
    return std::unexpected(bad(kCreateId, R"(missing "path" (where to save the droplet))"));
  const std::optional<json::Value>& source = p.steps ? p.steps : p.action;
  if (!source) return std::unexpected(bad(kCreateId, R"(missing "steps" (the action to run))"));
  auto parsed = parse_steps(*source, kCreateId);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  // The format the droplet's batch writes is judged now, not when the droplet runs.
  if (auto format = file_cmds::format_param(p.format, "same", kCreateId); !format)
    return std::unexpected(std::move(format.error()));
  Steps steps;
  for (Step& step : *parsed)
    if (keep_step(step.id)) steps.push_back(std::move(step));
  if (auto known = check_known(steps, kCreateId); !known) return std::unexpected(std::move(known.error()));
  // The actions the steps call, directly or through each other, travel with the droplet;
  // every call that names an action is rewritten to name it.
  std::vector<actions_cmds::StepRef> refs;
  refs.reserve(steps.size());
  for (Step& step : steps) refs.emplace_back(&step.id, &step.params);
  const std::vector<actions_cmds::Action> called = actions_cmds::called_actions(actions_cmds::state_of(s).actions, refs);
  const std::string path =
      given->ends_with(kExtension) || given->ends_with(".json") ? *given : *given + std::string(kExtension);
  const std::string name = p.name && p.name->is_string() ? *p.name->if_string() : std::string(file_cmds::stem(path));
  json::Array saved;
  for (const Step& step : steps) saved.push_back(json::Value(json::Array{json::Value(step.id), step.params}));
  json::Object options;
  const std::pair<std::string_view, const std::optional<json::Value>*> kept[] = {
      {"output", &p.output}, {"format", &p.format}, {"quality", &p.quality},
      {"suffix", &p.suffix}, {"overrideOpen", &p.override_open}};
  for (const auto& [key, value] : kept)
    if (*value) options[std::string(key)] = **value;
  json::Object doc_fields{
      {"brevantoDroplet", 1},
      {"name", name},
      {"action", json::Object{{"name", name}, {"steps", json::Value(std::move(saved))}}},
      {"options", json::Value(std::move(options))}};
  if (!called.empty()) doc_fields["calledActions"] = actions_cmds::actions_json(called);
  const json::Value doc(std::move(doc_fields));
  if (auto ok = write_allowed(s, path); !ok) return std::unexpected(std::move(ok.error()));
  // An output folder every run would refuse is refused now.
  if (const std::string* own = p.output ? p.output->if_string() : nullptr)
    if (auto output = own_output(droplet_folder(path), *own); !output)
      return std::unexpected(std::move(output.error()));
  if (auto w = file_cmds::write_file(path, bytes_of(json::write_pretty(doc))); !w)
    return std::unexpected(std::move(w.error()));
  json::Value shim;
  const bool* wanted = p.shim ? p.shim->if_bool() : nullptr;
  if (wanted == nullptr || *wanted) {
    auto written = write_shim(path);
    if (!written) return std::unexpected(std::move(written.error()));
    shim = json::Value(std::move(*written));
  }
  return json::Value(json::Object{{"path", path},
                                  {"shim", std::move(shim)},
                                  {"steps", json::Value(static_cast<std::uint64_t>(steps.size()))}});
}

Result run_droplet(Session& s, const RunDropletParams& p) {
  using namespace droplets_impl;
  const std::optional<json::Value>& which = p.droplet ? p.droplet : p.path;
  const std::string* path = which ? which->if_string() : nullptr;
  if (path == nullptr) return std::unexpected(bad(kRunId, R"(missing "droplet")"));
  auto bytes = file_cmds::read_input_file(s.read_roots, *path);
  if (!bytes) return std::unexpected(EngineError::failed(*path + ": " + bytes.error()));
  auto value = json::parse(utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  if (!value) return std::unexpected(bad(kRunId, *path + ": " + value.error().message()));
  auto file = commands::read_params<DropletFile>(*value, kRunId);
  if (!value->is_object() || !file || !file->marker)
    return std::unexpected(bad(kRunId, *path + " is not a Brevanto droplet"));
  std::optional<json::Value> steps;
  if (file->action && file->action->is_object())
    if (auto action = commands::read_params<DropletAction>(*file->action, kRunId)) steps = action->steps;
  if (!steps) return std::unexpected(bad(kRunId, "droplet has no action"));
  // A droplet is confined as a script file is: the relative paths of its steps name places
  // in the droplet's folder, not in the program's working folder, and what it writes goes
  // only into that folder or the output folder the caller chose (below).
  const std::filesystem::path folder = droplet_folder(*path);
  {
    auto parsed = parse_steps(*steps, kRunId);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    anchor_script_paths(*parsed, folder);
    json::Array anchored;
    for (Step& step : *parsed) anchored.push_back(json::Value(json::Array{json::Value(step.id), std::move(step.params)}));
    steps = json::Value(std::move(anchored));
  }
  DropletOptions options;
  if (file->options && file->options->is_object())
    if (auto o = commands::read_params<DropletOptions>(*file->options, kRunId)) options = std::move(*o);

  const std::optional<json::Value>& input = p.input ? p.input : p.files;
  std::vector<std::string> named;
  if (const std::string* one = input ? input->if_string() : nullptr) {
    named.push_back(*one);
  } else if (const json::Array* list = input ? input->if_array() : nullptr) {
    // Every entry is a path: another type is refused, not passed over.
    const std::string key = p.input ? "input" : "files";
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string* text = (*list)[i].if_string();
      if (text == nullptr)
        return std::unexpected(EngineError::invalid_params(
            kRunId, commands::invalid_type_text(key + "[" + std::to_string(i) + "]", (*list)[i], "a string")));
      named.push_back(*text);
    }
  } else {
    return std::unexpected(bad(kRunId, R"(missing "input" (files or folders))"));
  }
  json::Array images;
  for (const std::string& entry : named) {
    std::error_code ec;
    if (std::filesystem::is_directory(entry, ec)) {
      auto listed = file_cmds::list_images(entry);
      if (!listed) return std::unexpected(std::move(listed.error()));
      for (std::string& image : *listed) images.emplace_back(std::move(image));
    } else {
      images.emplace_back(entry);
    }
  }
  if (images.empty()) return std::unexpected(bad(kRunId, "no input images"));
  // The output folder: the caller's, else the droplet's own (relative to the droplet's
  // folder, and only inside it), else "droplet-output" beside the first image.
  std::string output;
  if (const std::string* given = p.output ? p.output->if_string() : nullptr) {
    output = *given;
  } else if (const std::string* own = options.output ? options.output->if_string() : nullptr) {
    auto resolved = own_output(folder, *own);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    output = std::move(*resolved);
  } else {
    output = file_cmds::join(folder_of(*images.front().if_string()), "droplet-output");
  }

  json::Object request{{"steps", *steps},
                       {"input", json::Value(std::move(images))},
                       {"output", output},
                       {"format", options.format ? *options.format : json::Value("same")}};
  if (options.quality) request["quality"] = *options.quality;
  if (file->called_actions) request["calledActions"] = *file->called_actions;
  std::error_code canon_ec;
  const std::filesystem::path canonical = std::filesystem::canonical(std::filesystem::path(*path), canon_ec);
  const std::string identity = canon_ec ? *path : canonical.string();
  if (std::find(run_state(s).running_droplets.begin(), run_state(s).running_droplets.end(), identity) != run_state(s).running_droplets.end())
    return std::unexpected(EngineError::failed(*path + ": the droplet runs itself (it is already running)"));
  run_state(s).running_droplets.push_back(identity);
  // Writes go only into the droplet's folder and the output folder while it runs, unless
  // the session restricts writes already (its folders stay in force).
  const bool confine = !s.export_roots.has_value();
  if (confine) s.export_roots = std::vector<std::string>{folder.string(), output};
  auto batch = s.execute("file.automate.batch", json::Value(std::move(request)));
  if (confine) s.export_roots.reset();
  run_state(s).running_droplets.pop_back();
  if (!batch) return std::unexpected(std::move(batch.error()));
  BatchAnswer answer;
  if (auto a = commands::read_params<BatchAnswer>(*batch, kRunId)) answer = std::move(*a);
  return json::Value(json::Object{{"droplet", *path},
                                  {"output", output},
                                  {"files", answer.files ? *answer.files : json::Value()},
                                  {"errors", answer.errors ? *answer.errors : json::Value()}});
}

}  // namespace brevanto::automate_cmds
