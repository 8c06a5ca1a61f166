// Identifiers of documents and layers, and the one process-wide counter they come from.
//
// NEXT_ID starts at 1 and only grows: taking an identifier is one atomic fetch-and-add
// of 1 that returns the value before the addition, so identifiers are unique across
// documents and layers together within a process, increase in creation order, and 0 is
// never handed out (a default-constructed id of 0 means "not assigned"). Readers that
// restore stored identifiers raise the counter past them with raise_next_id_past.
// Their stored forms are written and read with doc/model/ids_records.hpp.
#pragma once

#include <atomic>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/record_fwd.hpp"

namespace brevanto {

// The only state of the document model shared between threads.
extern std::atomic<std::uint64_t> NEXT_ID;

// Takes the next identifier value from NEXT_ID.
std::uint64_t take_next_id() noexcept;

// Raises NEXT_ID (atomically, never lowering it) so that every identifier taken later is
// above `restored`. A reader calls this for each identifier it restores from a file.
// A restored value of 2^64 - 1 has no value above it and leaves the counter as it is;
// only a corrupt file holds one.
void raise_next_id_past(std::uint64_t restored) noexcept;

// The result of take_id_window: the value taken first, and whether every value from it up
// to the window's last one was taken with it.
struct IdWindow {
  std::uint64_t base = 0;
  bool taken = false;
};

// Takes the next value `base` of NEXT_ID and, when base <= last, last - base <= max_lead
// and last < 2^64 - 1, every value from base to `last` with it, in one atomic step: the
// counter moves from base straight past `last`, so no other thread can take a value of the
// window in between (taking base first and raising the counter afterwards would leave that
// gap open). Otherwise it takes base alone, as take_next_id does. A reader that restores
// stored identifiers may then reuse exactly the values of a window it took.
IdWindow take_id_window(std::uint64_t last, std::uint64_t max_lead) noexcept;

// What every identifier type holds and does: its number, a fresh one from NEXT_ID, the
// order of the numbers, and a stored form that is a plain unsigned integer. An identifier
// type is a named struct deriving from IdValue<itself> with its debug name in kTypeName,
// so identifiers of different types never mix and `LayerId{5}` names a number directly.
template <class Id>
struct IdValue {
  using Identified = IdValue;

  std::uint64_t value = 0;

  // A fresh identifier from NEXT_ID.
  static Id next() noexcept { return Id{{take_next_id()}}; }

  auto operator<=>(const IdValue&) const = default;

  // A plain unsigned integer.
  void serialize(Sink& s) const;
  static record::Result<Id> deserialize(const json::Value& v);
};

template <class Id>
concept Identifier = requires { typename Id::Identified; } &&
                     std::same_as<typename Id::Identified, IdValue<Id>>;

struct DocId : IdValue<DocId> {
  static constexpr std::string_view kTypeName = "DocId";
};

struct LayerId : IdValue<LayerId> {
  static constexpr std::string_view kTypeName = "LayerId";
};

// Debug text: "DocId(5)", "LayerId(5)". The alternate (multi-line) form puts the number
// on its own line, indented by four spaces and followed by a comma: "DocId(\n    5,\n)".
std::string id_debug_text(std::string_view type_name, std::uint64_t value, bool alternate);
std::ostream& write_id(std::ostream& o, std::string_view type_name, std::uint64_t value);

template <Identifier Id>
std::string to_string(Id id, bool alternate = false) {
  return id_debug_text(Id::kTypeName, id.value, alternate);
}
template <Identifier Id>
std::ostream& operator<<(std::ostream& o, Id id) {
  return write_id(o, Id::kTypeName, id.value);
}

}  // namespace brevanto

template <brevanto::Identifier Id>
struct std::hash<Id> {
  std::size_t operator()(Id id) const noexcept { return std::hash<std::uint64_t>{}(id.value); }
};
