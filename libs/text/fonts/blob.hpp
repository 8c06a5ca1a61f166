// Font data as blobs: shared, immutable byte buffers, each with a process-unique id from
// one counter. A blob holds its bytes in one of three ways: bytes it owns, bytes that live
// for the whole process (the built-in fonts, never copied), or a read-only private mapping
// of a font file, made when a face of the file is first used.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace brevanto::text::fonts {

class Blob {
 public:
  // Font files above this size are not mapped (no font comes near it).
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

  static std::shared_ptr<const Blob> from_bytes(std::vector<std::uint8_t> bytes);
  // Bytes that outlive every blob (static storage).
  static std::shared_ptr<const Blob> from_static(std::span<const std::uint8_t> bytes);
  // The file mapped read-only, or null when it cannot be opened, is empty, is not a regular
  // file or is larger than kMaxFileBytes.
  static std::shared_ptr<const Blob> map_file(const std::string& path);

  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  ~Blob();

  std::uint64_t id() const { return id_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  Blob() = default;
  std::uint64_t id_ = 0;
  std::span<const std::uint8_t> bytes_;
  std::vector<std::uint8_t> owned_;
  void* mapping_ = nullptr;
  std::size_t mapping_size_ = 0;
};

using BlobRef = std::shared_ptr<const Blob>;

// The ids handed out so far (the next blob gets a larger one).
std::uint64_t blobs_made();

}  // namespace brevanto::text::fonts
