/*
 * Keeps one heap-held state per family, found by a linear search and handled only through the
 * function pointers of its type record. The record's address is the key, so callers must pass the
 * same object each time, not an equal copy.
 */
#include "engine/session/family_states.hpp"

#include "engine/commands/registry.hpp"

namespace brevanto::commands {

FamilyStates::~FamilyStates() {
  for (auto& [type, state] : states_) type->destroy(state);
}

void* FamilyStates::get(const FamilyStateType& type) {
  for (auto& [t, state] : states_)
    if (t == &type) return state;
  states_.emplace_back(&type, type.make());
  return states_.back().second;
}

const void* FamilyStates::find(const FamilyStateType& type) const {
  for (const auto& [t, state] : states_)
    if (t == &type) return state;
  return nullptr;
}

void FamilyStates::copy_from(const FamilyStates& other) {
  // Returning here keeps pointers from get valid; a copy from another object destroys the old
  // states, and pointers to them dangle.
  if (&other == this) return;
  std::vector<std::pair<const FamilyStateType*, void*>> copied;
  copied.reserve(other.states_.size());
  for (const auto& [t, state] : other.states_) copied.emplace_back(t, t->copy(state));
  for (auto& [t, state] : states_) t->destroy(state);
  states_ = std::move(copied);
}

json::Value FamilyStates::to_json() const {
  json::Object out;
  for (const FamilyStateType* type : registry().states) {
    if (const void* state = find(*type)) {
      out.insert_or_assign(std::string(type->name), type->to_json(state));
    } else {
      // A const method can't add to states_, so a temporary supplies the defaults.
      void* made = type->make();
      out.insert_or_assign(std::string(type->name), type->to_json(made));
      type->destroy(made);
    }
  }
  return json::Value(std::move(out));
}

}  // namespace brevanto::commands
