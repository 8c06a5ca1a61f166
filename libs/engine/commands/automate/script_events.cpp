// Script events: the bindings stored in the preferences' "scriptEvents", the trigger that
// runs them and the Script Events Manager command (script_events.hpp, automate_cmds.hpp).
#include "engine/commands/automate/script_events.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/fields.hpp"
#include "base/utf8.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "format/store/input_file.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"

namespace brevanto::automate_cmds {

namespace script_events_impl {

// Binds event names to script files or step lists, and runs the matching ones when a command's id
// maps to an event. script_events edits a copy of the stored list and writes it back to the
// preferences as one change, with new_binding checking what is added. In the other direction
// fire_after turns a command id into an event, and fire_event picks the bindings, gets their steps
// from binding_steps and runs them. The firing flag and the hold count in the session's run state
// decide, together with the enabled preference, whether anything fires.
constexpr std::string_view kManagerId = "file.scripts.scriptEventsManager";

struct EventRow {
  std::string_view id;
  std::string_view label;
};
// The ids are matched exactly, case included, and the order here is the order of the answer's
// "events" and of the error text. "everything" is a valid id for a binding, and fire_event lets it
// match whatever event was fired.
constexpr std::array<EventRow, 8> kEvents{{{"startApplication", "Start Application"},
                                           {"newDocument", "New Document"},
                                           {"openDocument", "Open Document"},
                                           {"saveDocument", "Save Document"},
                                           {"closeDocument", "Close Document"},
                                           {"print", "Print Document"},
                                           {"export", "Export Document"},
                                           {"everything", "Everything"}}};

// One binding as the preferences store it: every key written, an absent one as null.
struct ScriptBinding {
  std::string event;
  std::optional<std::string> script;
  std::optional<json::Value> steps;
  std::string name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("event", self.event);
    v.opt("script", self.script);
    v.opt("steps", self.steps);
    v.opt("name", self.name);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
};

// The binding a stored value holds (object or array form), or nothing when it is not one.
std::optional<ScriptBinding> binding_of(const json::Value& v) {
  auto r = record::read_fields<ScriptBinding>(v, "ScriptBinding", {});
  if (!r) return std::nullopt;
  // An absent "steps" is stored as null, which can come back as a value that is present. Left in
  // place it would make binding_steps try to parse null as a step list, fail, and never reach the
  // script file.
  if (r->steps && r->steps->is_null()) r->steps.reset();
  return std::move(*r);
}

// The add request's keys (the key is "enable", not "enabled").
struct AddRequest {
  std::optional<json::Value> event;
  std::optional<json::Value> script;
  std::optional<json::Value> steps;
  std::optional<json::Value> name;
  std::optional<json::Value> enable;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("event", self.event);
    v.opt("script", self.script);
    v.opt("steps", self.steps);
    v.opt("name", self.name);
    v.opt("enable", self.enable);
  }
};

std::string event_list() {
  std::string out;
  for (const EventRow& e : kEvents) out.append(out.empty() ? "" : "|").append(e.id);
  return out;
}

// The part of a path after its last "/" or "\".
std::string_view after_separator(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  // Without a separator the whole text is returned; "jobs/resize.txt" gives "resize.txt". The view
  // points into the caller's text, so new_binding copies it into the name.
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Checks an add request and builds the value to store. `enabled` is written only after every check
// has passed, and only ever to true. A script file is not opened here, so a path that can't be
// read shows up at firing time, as a skipped binding.
std::expected<json::Value, EngineError> new_binding(const json::Value& request, bool& enabled) {
  auto keys = commands::read_params<AddRequest>(request, kManagerId);
  const std::string* event = request.is_object() && keys && keys->event ? keys->event->if_string() : nullptr;
  if (event == nullptr) return std::unexpected(bad(kManagerId, R"(add needs "event")"));
  bool known = false;
  for (const EventRow& e : kEvents) known = known || e.id == *event;
  if (!known) return std::unexpected(bad(kManagerId, "unknown event `" + *event + "` (" + event_list() + ")"));
  ScriptBinding b;
  b.event = *event;
  // A "script" that is not text counts as absent, so the request then needs "steps" to succeed.
  if (const std::string* script = keys->script ? keys->script->if_string() : nullptr) b.script = *script;
  if (keys->steps) {
    // The parsed steps serve only as a check, for their shape and for known command ids. The
    // binding keeps the JSON as given, and binding_steps parses it again at each firing.
    auto steps = parse_steps(*keys->steps, kManagerId);
    if (!steps) return std::unexpected(std::move(steps.error()));
    if (auto ok = check_known(*steps, kManagerId); !ok) return std::unexpected(std::move(ok.error()));
    b.steps = *keys->steps;
  }
  if (!b.script && !b.steps)
    return std::unexpected(bad(kManagerId, R"(add needs "script" (a file) or "steps" (an action))"));
  const std::string* name = keys->name ? keys->name->if_string() : nullptr;
  if (name != nullptr && !name->empty())
    b.name = *name;
  else
    b.name = b.script ? std::string(after_separator(*b.script)) : "Action";
  const bool* enable = keys->enable ? keys->enable->if_bool() : nullptr;
  // Adding a binding switches script events on unless "enable" is the boolean false. False leaves
  // the setting as it was and does not switch it off.
  if (enable == nullptr || *enable) enabled = true;
  return record::to_value(b);
}

// A binding's steps, read afresh at every firing; nothing when they can't be read.
std::optional<Steps> binding_steps(const Session& s, const ScriptBinding& b) {
  // Stored steps win over a script file when a binding has both; the file is then not read.
  if (b.steps) {
    auto steps = parse_steps(*b.steps, "scriptEvent");
    return steps ? std::optional<Steps>(std::move(*steps)) : std::nullopt;
  }
  if (!b.script) return std::nullopt;
  auto bytes = file_cmds::read_input_file(s.read_roots, *b.script);
  if (!bytes) return std::nullopt;
  auto steps = parse_script(
      utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  return steps ? std::optional<Steps>(std::move(*steps)) : std::nullopt;
}

}  // namespace script_events_impl

std::optional<std::string_view> event_of(std::string_view id) {
  if (id == "file.new") return "newDocument";
  if (id == "file.close" || id == "file.closeAll" || id == "file.closeOthers")
    return "closeDocument";
  return std::nullopt;
}

// A hold keeps a reference to the session and lowers its count on destruction, so the session must
// outlive it.
HoldScriptEvents::HoldScriptEvents(Session& s) : s_(s) { ++run_state(s_).events_held; }
HoldScriptEvents::~HoldScriptEvents() { --run_state(s_).events_held; }

json::Value fire_event(Session& s, std::string_view event) {
  using namespace script_events_impl;
  json::Array report;
  // The firing flag stops recursion: a step that itself closes or creates a document gets an empty
  // report here instead of running the bindings again.
  if (run_state(s).firing_script_event || run_state(s).events_held > 0 || !s.prefs->script_events.enabled)
    return json::Value(std::move(report));
  // The matching bindings are copied out before any runs, because a step may change the
  // preferences, for instance through the manager command, while the loop below is still going.
  std::vector<ScriptBinding> chosen;
  for (const json::Value& v : s.prefs->script_events.bindings)
    if (auto b = binding_of(v); b && (b->event == event || b->event == "everything")) chosen.push_back(std::move(*b));
  if (chosen.empty()) return json::Value(std::move(report));
  run_state(s).firing_script_event = true;
  for (const ScriptBinding& b : chosen) {
    std::optional<Steps> steps = binding_steps(s, b);
    if (!steps) {
      report.push_back(json::Value(json::Object{{"binding", b.name}, {"skipped", true}}));
      continue;
    }
    // A binding with a script path runs with relative paths anchored to that script's folder and
    // writes confined to it, even when its steps came from the stored list. Without a path the
    // steps run as they are.
    json::Array results = b.script ? run_script_file_steps(s, std::move(*steps), *b.script) : run_steps(s, *steps);
    report.push_back(json::Value(json::Object{{"binding", b.name}, {"results", std::move(results)}}));
  }
  run_state(s).firing_script_event = false;
  return json::Value(std::move(report));
}

// Applies the changes in a fixed order: enabled, remove all, remove one, add. One call can
// therefore replace a binding, and the index in "remove" counts the list before the addition. An
// error returns before the preferences are touched, so a failed call stores none of its changes.
Result script_events(Session& s, const ScriptEventsParams& p) {
  using namespace script_events_impl;
  const prefs::ScriptEvents& stored = s.prefs->script_events;
  bool enabled = stored.enabled;
  std::vector<json::Value> bindings = stored.bindings;
  if (const bool* on = p.enabled ? p.enabled->if_bool() : nullptr) enabled = *on;
  if (const bool* all = p.remove_all ? p.remove_all->if_bool() : nullptr; all && *all) bindings.clear();
  if (const json::Number* n = p.remove ? p.remove->if_number() : nullptr) {
    // The index is rounded, so 1.4 removes binding 1 and 1.5 removes binding 2. Values that round
    // below zero, or are not finite, are ignored without an error.
    const double at = std::round(n->as_f64());
    if (std::isfinite(at) && at >= 0) {
      // The comparison is made in double, before the cast, so a huge number can't overflow the
      // index. After a remove-all the list is empty and index 0 already fails here.
      if (at >= static_cast<double>(bindings.size())) {
        char text[64];
        std::snprintf(text, sizeof text, "no binding %.0f", at);
        return std::unexpected(bad(kManagerId, text));
      }
      bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  std::optional<json::Value> request;
  if (p.add) {
    request = *p.add;
  } else {
    const std::string* event = p.event ? p.event->if_string() : nullptr;
    const std::string* script = p.script ? p.script->if_string() : nullptr;
    // The flat form needs both an event and a non-empty script; with only one of them nothing is
    // added and no error is given. A missing name goes in as null, which new_binding replaces with
    // the file's name.
    if (event != nullptr && script != nullptr && !script->empty())
      request = json::Value(json::Object{{"event", *event}, {"script", *script}, {"name", p.name ? *p.name : json::Value()}});
  }
  if (request) {
    auto added = new_binding(*request, enabled);
    if (!added) return std::unexpected(std::move(added.error()));
    bindings.push_back(std::move(*added));
  }
  // The preferences are edited only when something differs, so a call that just asks for the list
  // writes nothing.
  if (enabled != stored.enabled || bindings != stored.bindings)
    s.edit_prefs([&](prefs::Preferences& prefs) {
      prefs.script_events.enabled = enabled;
      prefs.script_events.bindings = bindings;
    });
  json::Array shown;
  for (const json::Value& v : bindings) {
    auto b = binding_of(v);
    // A stored value that can't be read as a binding is shown as it is, not dropped, so positions
    // in the answer stay valid as "remove" indexes.
    shown.push_back(b ? record::to_value(*b) : v);
  }
  json::Array events;
  for (const EventRow& e : kEvents) events.push_back(json::Value(json::Object{{"id", e.id}, {"label", e.label}}));
  return json::Value(json::Object{{"enabled", enabled},
                                  {"bindings", json::Value(std::move(shown))},
                                  {"events", json::Value(std::move(events))}});
}

void fire_after(Session& s, std::string_view id) {
  if (auto event = event_of(id)) (void)fire_event(s, *event);
}

}  // namespace brevanto::automate_cmds
