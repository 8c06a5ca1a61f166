// The position of an open document in a session's list, found by the document's id: the
// one lookup that the features which keep a document's id across frames, jobs or dialogs
// share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "doc/model/ids.hpp"

namespace brevanto {

class Session;

// The index in the session's documents of the open document with the id; none once it is
// closed.
std::optional<std::size_t> doc_index(const Session& s, DocId id);
// The same by the id's number, as the interface's records keep it.
std::optional<std::size_t> doc_index(const Session& s, std::uint64_t id);

}  // namespace brevanto
