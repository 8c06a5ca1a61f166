// Per-id memory of widgets: values that outlive a frame, keyed by an id and the value's
// type, so that two widgets (or two kinds of value of one widget) never share a slot.
//
// Temporary values live as long as the context and are never saved. Persisted values are
// also written by save() and read back by load() as one JSON object whose members are
// "<id as 8 hex digits>/<type name>": the stored form of the value (its record form, see
// base/record.hpp). A loaded value stays in its JSON form until a widget asks for it with
// its type; one that does not read as that type is dropped and the widget starts from its
// default, so a stale or damaged state file never stops the interface. Values nobody asked
// for in this run are saved again as they were loaded.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include "base/json.hpp"
#include "base/record.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {

// The name a persisted type is stored under: T::memory_name, or the fixed names below.
template <class T>
struct MemoryName {
  static constexpr std::string_view value = T::memory_name;
};
template <>
struct MemoryName<bool> {
  static constexpr std::string_view value = "bool";
};
template <>
struct MemoryName<float> {
  static constexpr std::string_view value = "f32";
};
template <>
struct MemoryName<double> {
  static constexpr std::string_view value = "f64";
};
template <>
struct MemoryName<std::int32_t> {
  static constexpr std::string_view value = "i32";
};
template <>
struct MemoryName<std::int64_t> {
  static constexpr std::string_view value = "i64";
};
template <>
struct MemoryName<std::uint32_t> {
  static constexpr std::string_view value = "u32";
};
template <>
struct MemoryName<std::uint64_t> {
  static constexpr std::string_view value = "u64";
};
template <>
struct MemoryName<std::string> {
  static constexpr std::string_view value = "string";
};

class Memory {
 public:
  // ---- Temporary ----
  template <class T>
  T* get_temp(Id id) {
    auto it = temp_.find({id, typeid(T)});
    return it == temp_.end() ? nullptr : std::any_cast<T>(&it->second);
  }
  template <class T>
  void insert_temp(Id id, T value) {
    temp_.insert_or_assign(TempKey{id, typeid(T)}, std::any(std::move(value)));
  }
  template <class T>
  T& temp_or_default(Id id) {
    auto [it, fresh] = temp_.try_emplace(TempKey{id, typeid(T)});
    if (fresh) it->second = T{};
    return *std::any_cast<T>(&it->second);
  }
  template <class T>
  void remove_temp(Id id) {
    temp_.erase({id, typeid(T)});
  }
  void clear_temp() { temp_.clear(); }

  // ---- Persisted ----
  template <class T>
  T* get_persisted(Id id) {
    Slot* s = typed_slot<T>(id);
    return s ? std::any_cast<T>(&s->value) : nullptr;
  }
  template <class T>
  void insert_persisted(Id id, T value) {
    Slot& s = persisted_[key_of<T>(id)];
    s.value = std::move(value);
    s.stored.reset();
    s.write = [](const std::any& a) { return record::to_value(*std::any_cast<T>(&a)); };
  }
  template <class T>
  T& persisted_or_default(Id id) {
    if (T* v = get_persisted<T>(id)) return *v;
    insert_persisted<T>(id, T{});
    return *get_persisted<T>(id);
  }
  template <class T>
  void remove_persisted(Id id) {
    persisted_.erase(key_of<T>(id));
  }
  std::size_t persisted_count() const { return persisted_.size(); }

  // The persisted values as compact JSON text.
  std::string save() const;
  // The longest text load() reads; longer ones are refused before parsing.
  static constexpr std::size_t max_text_bytes = std::size_t{64} << 20;

  // Replaces the persisted values with those of a text that save() wrote. On an error
  // (longer than max_text_bytes, not JSON, not an object, a member name that is no
  // "<8 hex digits>/<name>") nothing changes and the error says what was wrong.
  record::Status load(std::string_view text);

 private:
  struct TempKey {
    Id id;
    std::type_index type;
    bool operator==(const TempKey&) const = default;
  };
  struct TempHash {
    std::size_t operator()(const TempKey& k) const noexcept {
      return k.id.value * 0x9E3779B97F4A7C15ull ^ k.type.hash_code();
    }
  };
  struct Slot {
    std::any value;                     // empty while only the stored form is known
    std::optional<json::Value> stored;  // as loaded, until read with a type
    json::Value (*write)(const std::any&) = nullptr;
  };

  static std::string key_text(Id id, std::string_view name);
  template <class T>
  static std::string key_of(Id id) {
    return key_text(id, MemoryName<T>::value);
  }
  template <class T>
  Slot* typed_slot(Id id) {
    auto it = persisted_.find(key_of<T>(id));
    if (it == persisted_.end()) return nullptr;
    Slot& s = it->second;
    if (s.stored) {
      auto v = record::read_value<T>(*s.stored);
      if (!v) {
        persisted_.erase(it);
        return nullptr;
      }
      s.value = std::move(*v);
      s.stored.reset();
      s.write = [](const std::any& a) { return record::to_value(*std::any_cast<T>(&a)); };
    }
    return std::any_cast<T>(&s.value) ? &s : nullptr;
  }

  std::unordered_map<TempKey, std::any, TempHash> temp_;
  std::map<std::string, Slot, std::less<>> persisted_;
};

}  // namespace brevanto::ui
