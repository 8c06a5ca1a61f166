// Deterministic mutations of written documents through the fuzz entry points: whole files
// (mostly stopped by the checksums), and object streams re-stored with valid checksums so
// that the layer walk, paints, outlines and tiles see the damage.
#include <gtest/gtest.h>

#include <random>

#include "affinity/container.hpp"
#include "affinity/fuzz_entry.hpp"
#include "bytes_builder.hpp"
#include "fixtures.hpp"

namespace brevanto::affinity::mutation_test {
namespace {

using testing::Bytes;

// Makes one to four random edits to its own copy of the bytes. The loop stops once a truncation
// has emptied the buffer, because a position cannot be drawn modulo a size of zero.
Bytes mutate(Bytes b, std::mt19937_64& rng) {
  const int n = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < n && !b.empty(); ++k) {
    const std::size_t pos = rng() % b.size();
    switch (rng() % 5) {
      case 0: b[pos] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
      case 1: {
        static constexpr std::uint8_t kValues[] = {0x00, 0xFF, 0x7F, 0x80, 0x01, 0x31, 0xB1, 0x30};
        b[pos] = kValues[rng() % std::size(kValues)];
        break;
      }
      case 2:
        // Up to four bytes become 0xFF or 0x7F, each chosen separately, and the run stops at the
        // buffer's end.
        for (std::size_t i = 0; i < 4 && pos + i < b.size(); ++i) b[pos + i] = (rng() & 1) ? 0xFF : 0x7F;
        break;
      case 3: b.resize(rng() % b.size()); break;
      default: {
        const std::size_t len = std::min<std::size_t>(1 + rng() % 24, b.size() - pos);
        // The run is copied out first because insert may not be given iterators into the vector it
        // is changing.
        const Bytes run(b.begin() + static_cast<std::ptrdiff_t>(pos), b.begin() + static_cast<std::ptrdiff_t>(pos + len));
        b.insert(b.begin() + static_cast<std::ptrdiff_t>(pos), run.begin(), run.end());
      }
    }
  }
  return b;
}

TEST(AfFileMutation, MutatedFilesAndStreamsGiveResultsOrErrors) {
  // The fixed seed repeats the same edits for the same fixtures, so a failure can be reproduced.
  std::mt19937_64 rng(20261230);
  for (const char* name : {"layers", "pixels", "hostile"}) {
    const Bytes file = testing::fixture(name);
    ASSERT_FALSE(file.empty());
    auto arc = container::Archive::open(file, 1 << 28, 1 << 30);
    ASSERT_TRUE(arc);
    std::vector<std::pair<std::string, Bytes>> entries;
    for (const auto& [n, e] : arc->files()) {
      auto bytes = arc->read(n);
      ASSERT_TRUE(bytes) << n;
      entries.emplace_back(n, std::move(*bytes));
    }
    const auto doc = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.first == "doc.dat"; });
    ASSERT_NE(doc, entries.end());
    for (int i = 0; i < 300; ++i) {
      const Bytes whole = mutate(file, rng);
      // The results are not checked; the test asks that the entry points return on damaged input.
      fuzz::archive(whole);
      fuzz::document(whole);
      auto changed = entries;
      auto& stream_bytes = std::find_if(changed.begin(), changed.end(), [](const auto& e) { return e.first == "doc.dat"; })->second;
      // Each round mutates the stream as first read, not the previous round's output, so edits do
      // not pile up; the other entries stay unchanged.
      stream_bytes = mutate(doc->second, rng);
      fuzz::stream(stream_bytes);
      fuzz::document(testing::container_of(changed));
    }
  }
}

}  // namespace
}  // namespace brevanto::affinity::mutation_test
