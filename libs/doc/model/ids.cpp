/*
 * Hands out identifier values from one atomic counter, moves that counter past restored values,
 * and gives identifiers their debug text and stored form. Both compare-exchange loops retry from
 * the value another thread left.
 */
#include "doc/model/ids.hpp"

#include <ostream>

#include "doc/model/ids_records.hpp"

namespace brevanto {

std::atomic<std::uint64_t> NEXT_ID{1};

std::uint64_t take_next_id() noexcept { return NEXT_ID.fetch_add(1); }

void raise_next_id_past(std::uint64_t restored) noexcept {
  const std::uint64_t want = restored + 1;  // wraps only for 2^64 - 1, see the header
  if (want == 0) return;
  std::uint64_t cur = NEXT_ID.load();
  // With restored 41, a counter at 7 becomes 42, while one at 50 stays.
  while (cur < want && !NEXT_ID.compare_exchange_weak(cur, want)) {
  }
}

IdWindow take_id_window(std::uint64_t last, std::uint64_t max_lead) noexcept {
  std::uint64_t cur = NEXT_ID.load();
  for (;;) {
    // Testing cur <= last first keeps the subtraction from wrapping. With cur 10 and last 14, a
    // max_lead of 4 moves the counter to 15; a max_lead of 3 takes only 10.
    const bool window = cur <= last && last - cur <= max_lead && last != UINT64_MAX;
    // On failure `cur` holds the counter's new value and the decision is made again.
    if (NEXT_ID.compare_exchange_weak(cur, window ? last + 1 : cur + 1)) return {cur, window};
  }
}

std::string id_debug_text(std::string_view type_name, std::uint64_t value, bool alternate) {
  std::string s(type_name);
  if (alternate) {
    s += "(\n    ";
    s += std::to_string(value);
    s += ",\n)";
  } else {
    s += '(';
    s += std::to_string(value);
    s += ')';
  }
  return s;
}

std::ostream& write_id(std::ostream& o, std::string_view type_name, std::uint64_t value) {
  return o << id_debug_text(type_name, value, false);
}

template <class Id>
void IdValue<Id>::serialize(Sink& s) const {
  s.u64(value);
}

template <class Id>
record::Result<Id> IdValue<Id>::deserialize(const json::Value& v) {
  Id id;
  if (auto st = record::read(v, id.value); !st) return std::unexpected(std::move(st.error()));
  return id;
}

// The member templates are defined in this source file, so a new identifier type needs its own
// instantiation here to link.
template struct IdValue<DocId>;
template struct IdValue<LayerId>;

}  // namespace brevanto
