#include "engine/commands/registry.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "base/assert.hpp"
#include "engine/commands/unchanged_steps.hpp"
#include "engine/commands/params/schema.hpp"

namespace brevanto {

struct Registry::Index {
  // Keys view the entries' static id texts, so lookups by string_view allocate nothing.
  std::unordered_map<std::string_view, std::size_t> by_id;
};

namespace {

struct FamilyEntry {
  std::uint32_t position;
  commands::SpecsFn specs;
  const commands::FamilySlot* slot = nullptr;  // a whole family: its rows, hooks and state
};

// Takes the hooks and state type of a family present into the registry.
void take_family(Registry& reg, const commands::FamilySlot& slot) {
  if (slot.has_hooks()) reg.hooks.push_back(&slot.hooks);
  if (slot.state != nullptr) reg.states.push_back(slot.state);
}

// The lists registered before the build, which follow the built-in table. Registration
// happens during static initialisation or start-up; the mutex only guards against two
// registrations at once.
struct Families {
  std::mutex mu;
  std::vector<FamilyEntry> list;
  std::atomic<bool> built{false};
};

Families& families() {
  static Families f;
  return f;
}

Registry* build_registry() {
  auto* reg = new Registry;
  std::vector<FamilyEntry> fams;
  {
    Families& f = families();
    std::lock_guard lock(f.mu);
    f.built.store(true);
    fams = f.list;
  }
  std::stable_sort(fams.begin(), fams.end(), [](const FamilyEntry& a, const FamilyEntry& b) {
    return a.position < b.position;
  });
  for (const commands::SpecsFn builtin : commands::builtin_families()) {
    std::vector<CommandSpec> list = builtin();
    reg->specs.insert(reg->specs.end(), list.begin(), list.end());
  }
  for (const commands::FamilySlot& slot : commands::family_order()) take_family(*reg, slot);
  for (const FamilyEntry& fam : fams) {
    if (fam.specs != nullptr) {
      std::vector<CommandSpec> list = fam.specs();
      reg->specs.insert(reg->specs.end(), list.begin(), list.end());
    }
    if (fam.slot != nullptr) take_family(*reg, *fam.slot);
  }
  // A row with a schema and no text of its own reports the schema's summary.
  for (CommandSpec& spec : reg->specs)
    if (spec.schema != nullptr && spec.params.empty()) spec.params = spec.schema->summary;
  // The rows whose rules record a step even when the run changes nothing.
  for (CommandSpec& spec : reg->specs)
    if (const std::optional<commands::UnchangedCase> when = commands::unchanged_case(spec.id)) {
      spec.traits |= kStepWhenUnchanged;
      spec.unchanged_case = *when;
    }
  auto* index = new Registry::Index;
  index->by_id.reserve(reg->specs.size());
  for (std::size_t i = 0; i < reg->specs.size(); ++i)
    index->by_id.try_emplace(reg->specs[i].id, i);  // the first entry of an id wins
  reg->index = index;
  return reg;
}

}  // namespace

std::optional<std::size_t> Registry::position(std::string_view id) const {
  auto it = index->by_id.find(id);
  if (it == index->by_id.end()) return std::nullopt;
  return it->second;
}

const Registry& registry() {
  // Built exactly once; concurrent first callers wait for the one build.
  static const Registry* const instance = build_registry();
  return *instance;
}

const CommandSpec* find(std::string_view id) {
  const Registry& r = registry();
  auto it = r.index->by_id.find(id);
  return it == r.index->by_id.end() ? nullptr : &r.specs[it->second];
}

EngineError bad(std::string_view id, std::string_view message) {
  return EngineError::invalid_params(id, message);
}

namespace commands {

bool register_family(std::uint32_t position, SpecsFn specs) {
  Families& f = families();
  std::lock_guard lock(f.mu);
  if (f.built.load()) return false;
  f.list.push_back({position, specs, nullptr});
  return true;
}

bool register_family(const FamilySlot& slot) {
  Families& f = families();
  std::lock_guard lock(f.mu);
  if (f.built.load()) return false;
  f.list.push_back({slot.position, slot.specs, &slot});
  return true;
}

CommandFamily::CommandFamily(std::uint32_t position, SpecsFn specs) {
  BREVANTO_ASSERT(register_family(position, specs),
                  "a command family registered after the registry was built");
}

CommandFamily::CommandFamily(const FamilySlot& slot) {
  BREVANTO_ASSERT(register_family(slot), "a command family registered after the registry was built");
}

bool FamilySlot::has_hooks() const {
  return hooks.validate != nullptr || hooks.before_command != nullptr ||
         hooks.enable_override != nullptr || hooks.after_command != nullptr ||
         hooks.coalesce_journal != nullptr || hooks.before_close != nullptr ||
         hooks.describe_document != nullptr || hooks.preferences_to_json != nullptr ||
         hooks.load_preferences != nullptr || hooks.apply_step != nullptr;
}

}  // namespace commands
}  // namespace brevanto
