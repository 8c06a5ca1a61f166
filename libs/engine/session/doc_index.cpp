/*
 * Scans the session's open documents in list order, comparing raw id numbers.
 */
#include "engine/session/doc_index.hpp"

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

std::optional<std::size_t> doc_index(const Session& s, DocId id) { return doc_index(s, id.value); }

std::optional<std::size_t> doc_index(const Session& s, std::uint64_t id) {
  // The index returned holds only until documents are added, removed or reordered.
  for (std::size_t i = 0; i < s.docs.size(); ++i)
    if (s.docs[i].doc->id.value == id) return i;
  return std::nullopt;
}

}  // namespace brevanto
