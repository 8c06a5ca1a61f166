#include "affinity/fuzz_entry.hpp"

#include <string>
#include <vector>

#include "affinity/model.hpp"
#include "affinity/preview.hpp"

namespace brevanto::affinity::fuzz {

namespace {
// Smaller limits than the importer's keep a fuzzing run fast; the code paths are the same.
constexpr std::uint64_t kFile = 16777216, kDoc = 67108864;
}  // namespace

void archive(std::span<const std::uint8_t> bytes) {
  auto a = container::Archive::open(bytes, kFile, kDoc);
  if (!a) return;
  std::vector<std::string> names;
  for (const auto& [name, entry] : a->files()) names.push_back(name);
  for (const std::string& n : names) (void)a->read(n);
}

void stream(std::span<const std::uint8_t> bytes) { (void)stream::parse(bytes); }

void document(std::span<const std::uint8_t> bytes) {
  (void)model::read(bytes, kFile, kDoc);
  (void)preview::preview(bytes);
}

}  // namespace brevanto::affinity::fuzz
