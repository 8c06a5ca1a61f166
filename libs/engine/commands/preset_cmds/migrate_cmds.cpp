/*
 * Merges the presets found in a file into the session's preset state and answers with counts of
 * what was added. Control runs in one pass: read the bytes, parse them, choose the root object,
 * read each library from it, then append. Everything that can refuse the command comes before the
 * first append. The two form structs only locate members in the parsed JSON; the library's own
 * readers turn those into groups and tool presets.
 */
#include "engine/commands/preset_cmds/migrate_cmds.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "engine/commands/enable_tests.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::migrate_cmds {

namespace {

constexpr std::string_view kId = "edit.presets.migratePresets";
constexpr std::array<std::string_view, 2> kMenu{"Edit", "Presets"};

namespace forms = commands::forms;

// A preferences file keeps the presets under "presets"; a presets file is that object.
struct PrefsFileForm {
  // Stays null when the file has no such member, which is how migrate tells a preferences file
  // from a bare presets file.
  forms::Member presets = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("presets", self.presets, forms::member);
  }
};

// The libraries a presets object holds.
struct PresetsForm {
  // Kept as unread JSON, so a malformed library is found later, one member at a time, and cannot
  // spoil its neighbours.
  forms::Member gradients = nullptr, styles = nullptr, shapes = nullptr, pattern_groups = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("gradients", self.gradients, forms::member);
    v.opt_with("styles", self.styles, forms::member);
    v.opt_with("shapes", self.shapes, forms::member);
    v.opt_with("pattern_groups", self.pattern_groups, forms::member);
  }
};

// Appends the groups whose names the list does not hold yet (checked as it grows); the
// number appended.
template <class T>
std::uint64_t add_new(presets::Groups<T>& into, presets::Groups<T>&& from) {
  std::uint64_t added = 0;
  for (presets::Group<T>& g : from) {
    // The search covers groups appended a moment ago too, so of two same-named groups in one file
    // the first wins. With "A" held and "A", "B", "B" coming in, one "B" is appended and the
    // result is 1.
    if (std::ranges::find(into, g.name, &presets::Group<T>::name) != into.end()) continue;
    into.push_back(std::move(g));
    ++added;
  }
  return added;
}

std::expected<json::Value, EngineError> migrate(Session& s, const MigrateParams& p) {
  // A missing path and one that is not text both end up null and get the same refusal.
  const std::string* path = p.path ? p.path->if_string() : nullptr;
  if (path == nullptr) return std::unexpected(EngineError::invalid_params(kId, "need `path` to a presets or preferences file"));
  // The limit is 16 << 20, or 16777216 bytes.
  auto bytes = file_cmds::read_input_file(s.read_roots, *path, kMaxFileBytes);
  if (!bytes) return std::unexpected(EngineError::failed("read `" + *path + "`: " + bytes.error()));
  auto parsed = prefs::parse_file_text(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!parsed) return std::unexpected(EngineError::failed("`" + *path + "` is not JSON: " + parsed.error().message()));
  const json::Value* root = forms::read<PrefsFileForm>(*parsed, "preferences").presets;
  // Here root points at the parsed value itself, so `parsed` must outlive every use of root below.
  if (root == nullptr) root = &*parsed;
  const PresetsForm libraries = forms::read<PresetsForm>(*root, "presets");
  // Each member through the library's reader on its own, so one that does not read
  // leaves the others.
  auto member = [&](std::string_view key, const json::Value* m) -> presets::Persisted {
    if (m == nullptr) return {};
    // Wrapped in an object with this single key, because the reader expects a whole presets
    // object. A failed read becomes an empty Persisted, whose unset library is then passed over
    // below.
    auto read = presets::Persisted::read(json::Value(json::Object{{std::string(key), *m}}));
    return read ? std::move(*read) : presets::Persisted{};
  };
  presets::Persisted gradients = member("gradients", libraries.gradients),
                     styles = member("styles", libraries.styles), shapes = member("shapes", libraries.shapes),
                     patterns = member("pattern_groups", libraries.pattern_groups);
  // No refusal follows this point, so an error never leaves a half-merged library.
  PresetState& st = presets::state_of(s);
  std::uint64_t added_gradients = 0, added_styles = 0, added_shapes = 0, added_patterns = 0, added_tools = 0;
  if (gradients.gradients) added_gradients = add_new(st.gradients, std::move(*gradients.gradients));
  if (styles.styles) added_styles = add_new(st.styles, std::move(*styles.styles));
  if (shapes.shapes) added_shapes = add_new(st.shapes, std::move(*shapes.shapes));
  // groups_of fills in the built-in groups first if none are held, so an incoming "Geometric" is
  // skipped in a fresh session. The groups carry pattern ids, not patterns; the next sync drops
  // ids the pattern library lacks.
  if (patterns.pattern_groups) added_patterns = add_new(presets::patterns::groups_of(s), std::move(*patterns.pattern_groups));
  // Tool presets only when every element of the list reads as one; a name the session
  // has already is skipped.
  const json::Value* tools = root->is_object() ? root->find(std::string_view("tool_presets")) : nullptr;
  if (tools != nullptr && tools->if_array() != nullptr) {
    std::vector<presets::tools::ToolPreset> read = presets::tools::read_list(*tools);
    // A shorter result means some element did not read: 2 presets from 3 elements add nothing.
    if (read.size() == tools->if_array()->size())
      for (presets::tools::ToolPreset& t : read) {
        if (std::ranges::find(st.tool_presets, t.name, &presets::tools::ToolPreset::name) != st.tool_presets.end()) continue;
        st.tool_presets.push_back(std::move(t));
        ++added_tools;
      }
  }
  // Groups count once whatever they hold, while tool presets count singly: 2 gradient groups and 3
  // tool presets give 5.
  const std::uint64_t migrated = added_gradients + added_styles + added_shapes + added_patterns + added_tools;
  // A file whose names are all held already succeeds with zero counts and signals no change.
  if (migrated > 0) presets::changed(s);
  auto n = [](std::uint64_t v) { return json::Value(v); };
  return json::Value(json::Object{
      {"added", json::Value(json::Object{{"gradients", n(added_gradients)},
                                         {"patternGroups", n(added_patterns)},
                                         {"shapes", n(added_shapes)},
                                         {"styles", n(added_styles)},
                                         {"toolPresets", n(added_tools)}})},
      {"migrated", n(migrated)}});
}

}  // namespace

// The summary spells out the answer's keys by hand, so it has to be kept in step with the object
// migrate builds.
std::vector<CommandSpec> specs() {
  return {commands::with_summary(
      commands::command<MigrateParams, migrate>(kId, "Migrate Presets", kMenu, brush_cmds::always, std::nullopt, false),
      "{path} → {migrated, added:{gradients,styles,shapes,patternGroups,toolPresets}}: merge a presets/preferences file into "
      "the library (appends groups by name)")};
}

}  // namespace brevanto::migrate_cmds
