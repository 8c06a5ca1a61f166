// The .af* container: a header, a chain of allocation tables (one per saved revision)
// listing the stored files, and data blocks holding each file stored, zlib- or
// Zstandard-compressed and optionally delta-coded. The whole file is held in memory; the
// archive borrows it and hands out verified, unpacked copies of named files, charged against
// a per-file and a per-document limit.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::affinity {

// The failure of every .af* reading operation: a variant and a fixed message.
struct Error {
  enum class Kind : std::uint8_t { Damaged, Unsupported, Limit };
  Kind kind = Kind::Damaged;
  const char* text = "";

  static Error damaged(const char* t) { return {Kind::Damaged, t}; }
  static Error unsupported(const char* t) { return {Kind::Unsupported, t}; }
  static Error limit(const char* t) { return {Kind::Limit, t}; }
  // The display form: the variant's prefix and the message.
  std::string message() const;
  bool operator==(const Error&) const;
};

template <class T>
using Result = std::expected<T, Error>;

namespace container {

struct Entry {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t stored_size = 0;
  std::uint32_t id = 0;
  std::uint32_t crc = 0;
  std::uint8_t storage = 0;
};

// The header checks shared with the preview reader (opening steps 1 to 5).
Result<void> check_header(std::span<const std::uint8_t> bytes);

class Archive {
 public:
  static Result<Archive> open(std::span<const std::uint8_t> bytes, std::uint64_t file_limit,
                              std::uint64_t document_limit);
  // The unpacked, verified bytes of the stored file called `name`.
  Result<std::vector<std::uint8_t>> read(std::string_view name);

  const std::map<std::string, Entry, std::less<>>& files() const { return files_; }
  std::uint64_t total() const { return total_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::map<std::string, Entry, std::less<>> files_;
  std::uint64_t total_ = 0;
  std::uint64_t file_limit_ = 0;
  std::uint64_t document_limit_ = 0;
};

Result<std::vector<std::uint8_t>> inflate(std::span<const std::uint8_t> body, std::uint64_t expected);
Result<std::vector<std::uint8_t>> unzstd(std::span<const std::uint8_t> body, std::uint64_t expected);
Result<void> unpredict(std::vector<std::uint8_t>& bytes, std::uint8_t storage);

}  // namespace container
}  // namespace brevanto::affinity
