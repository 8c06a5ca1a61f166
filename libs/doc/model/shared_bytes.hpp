// Immutable byte blocks shared by reference count: retained PSD data, embedded files and
// similar. Copies of a record hold one more reference to the same block; no bytes are
// copied, and a shared block is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace brevanto {

// A null pointer stands for an absent block where a record's block is optional.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The same block (or both null) is equal without reading it; otherwise both present with
// the same length and bytes. An absent block is unequal to a present empty one.
inline bool shared_bytes_equal(const SharedBytes& a, const SharedBytes& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

// A new shared block holding `bytes`.
inline SharedBytes make_shared_bytes(std::vector<std::uint8_t> bytes) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

}  // namespace brevanto
