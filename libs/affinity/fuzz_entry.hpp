// Entry points for fuzzing and the mutation tests: each runs one reader over outside bytes
// and discards the result; none may crash, hang or allocate without bound.
#pragma once

#include <cstdint>
#include <span>

namespace brevanto::affinity::fuzz {

// Archive::open, then Archive::read of every stored file.
void archive(std::span<const std::uint8_t> bytes);
// stream::parse of the bytes as an object stream.
void stream(std::span<const std::uint8_t> bytes);
// model::read of the bytes as a document, and preview::preview.
void document(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::affinity::fuzz
