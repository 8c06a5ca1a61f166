// The states the command families keep in a session, one per family that declares a state
// type in its slot (commands::FamilySlot::state): a family adds no field to Session. A
// state is made with its type's defaults on first use and lives as long as the session.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace brevanto::commands {

// How a family's state is made, copied, written as JSON and destroyed.
struct FamilyStateType {
  std::string_view name;  // the key of the state in FamilyStates::to_json
  void* (*make)();
  void* (*copy)(const void* state);
  void (*destroy)(void* state);
  json::Value (*to_json)(const void* state);
};

// The FamilyStateType of a C++ type T (default-constructible and copyable), written by
// ToJson, a `json::Value (*)(const T&)`.
template <class T, auto ToJson>
struct FamilyStateOf {
  static constexpr FamilyStateType type{
      .name = {},
      .make = []() -> void* { return new T(); },
      .copy = [](const void* p) -> void* { return new T(*static_cast<const T*>(p)); },
      .destroy = [](void* p) { delete static_cast<T*>(p); },
      .to_json = [](const void* p) { return ToJson(*static_cast<const T*>(p)); },
  };
  static constexpr FamilyStateType named(std::string_view name) {
    FamilyStateType t = type;
    t.name = name;
    return t;
  }
};

class FamilyStates {
 public:
  FamilyStates() = default;
  FamilyStates(const FamilyStates&) = delete;
  FamilyStates& operator=(const FamilyStates&) = delete;
  ~FamilyStates();

  // The state of the type, made with its defaults when there is none yet.
  void* get(const FamilyStateType& type);
  // The state of the type, or null when none was made.
  const void* find(const FamilyStateType& type) const;
  template <class T>
  T& of(const FamilyStateType& type) {
    return *static_cast<T*>(get(type));
  }

  // Replaces every state with a copy of `other`'s (states `other` lacks are dropped).
  void copy_from(const FamilyStates& other);
  // {name: state} for every family of the registry that declares a state type; a state
  // not made yet is written as its defaults (and stays unmade).
  json::Value to_json() const;

 private:
  std::vector<std::pair<const FamilyStateType*, void*>> states_;
};

}  // namespace brevanto::commands
