// The tool modules' own records that the canvas state keeps between frames without reading
// them: one value per record type, value-initialised the first time anyone asks for that
// type (a record never asked for reads as its default). The display holds the store and
// never names a type in it; each tool folder asks for its own record through its accessor.
// Main thread only. References stay valid for the store's lifetime: a record is never
// moved once made.
#pragma once

#include <any>
#include <memory>
#include <vector>

namespace brevanto::interface::canvas {

class ToolStates {
 public:
  ToolStates() = default;
  // A copy holds copies of the records (a copied canvas state edits its own).
  ToolStates(const ToolStates& other) { copy_from(other); }
  ToolStates& operator=(const ToolStates& other) {
    if (this != &other) {
      entries_.clear();
      copy_from(other);
    }
    return *this;
  }
  ToolStates(ToolStates&&) noexcept = default;
  ToolStates& operator=(ToolStates&&) noexcept = default;
  ~ToolStates() = default;

  // The record of type T, made on the first request. Making it does not change what the
  // store means (an absent record reads as T{}), so a const store makes it as well and
  // answers it for reading only.
  template <class T>
  T& get() {
    return find_or_make<T>();
  }
  template <class T>
  const T& get() const {
    return find_or_make<T>();
  }

 private:
  template <class T>
  T& find_or_make() const {
    for (const std::unique_ptr<std::any>& e : entries_)
      if (T* p = std::any_cast<T>(e.get())) return *p;
    entries_.push_back(std::make_unique<std::any>(std::in_place_type<T>));
    return *std::any_cast<T>(entries_.back().get());
  }
  void copy_from(const ToolStates& other) {
    entries_.reserve(other.entries_.size());
    for (const std::unique_ptr<std::any>& e : other.entries_) entries_.push_back(std::make_unique<std::any>(*e));
  }
  mutable std::vector<std::unique_ptr<std::any>> entries_;
};

}  // namespace brevanto::interface::canvas
