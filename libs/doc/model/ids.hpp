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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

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

struct DocId {
  std::uint64_t value = 0;

  // A fresh identifier from NEXT_ID.
  static DocId next() noexcept { return DocId{take_next_id()}; }

  auto operator<=>(const DocId&) const = default;

  // A plain unsigned integer.
  void serialize(Sink& s) const;
  static record::Result<DocId> deserialize(const json::Value& v);
};

struct LayerId {
  std::uint64_t value = 0;

  // A fresh identifier from NEXT_ID.
  static LayerId next() noexcept { return LayerId{take_next_id()}; }

  auto operator<=>(const LayerId&) const = default;

  // A plain unsigned integer.
  void serialize(Sink& s) const;
  static record::Result<LayerId> deserialize(const json::Value& v);
};

// Debug text: "DocId(5)", "LayerId(5)". The alternate (multi-line) form puts the number
// on its own line, indented by four spaces and followed by a comma: "DocId(\n    5,\n)".
std::string to_string(DocId id, bool alternate = false);
std::string to_string(LayerId id, bool alternate = false);
std::ostream& operator<<(std::ostream& o, DocId id);
std::ostream& operator<<(std::ostream& o, LayerId id);

}  // namespace brevanto

template <>
struct std::hash<brevanto::DocId> {
  std::size_t operator()(brevanto::DocId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

template <>
struct std::hash<brevanto::LayerId> {
  std::size_t operator()(brevanto::LayerId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
