/*
 * Each factory fills a private object and hands it out as const, with an id from one atomic
 * counter, so concurrent calls get distinct ids. The destructor unmaps only a blob that holds a
 * mapping; owned bytes go with their vector.
 */
#include "text/fonts/blob.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

namespace brevanto::text::fonts {

namespace {
std::atomic<std::uint64_t> blob_counter{0};
}  // namespace

std::uint64_t blobs_made() { return blob_counter.load(); }

std::shared_ptr<const Blob> Blob::from_bytes(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<Blob> b(new Blob());
  b->id_ = ++blob_counter;
  b->owned_ = std::move(bytes);
  // Set after the move, because the span must view the buffer that owned_ now holds.
  b->bytes_ = b->owned_;
  return b;
}

std::shared_ptr<const Blob> Blob::from_static(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<Blob> b(new Blob());
  b->id_ = ++blob_counter;
  b->bytes_ = bytes;
  return b;
}

std::shared_ptr<const Blob> Blob::map_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* map = MAP_FAILED;
  std::size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= kMaxFileBytes) {
    size = static_cast<std::size_t>(st.st_size);
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  }
  ::close(fd);
  // A mapping outlives its closed descriptor. Failure returns here, before an id is used up.
  if (map == MAP_FAILED) return nullptr;
  std::shared_ptr<Blob> b(new Blob());
  b->id_ = ++blob_counter;
  b->mapping_ = map;
  b->mapping_size_ = size;
  b->bytes_ = {static_cast<const std::uint8_t*>(map), size};
  return b;
}

Blob::~Blob() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapping_size_);
}

}  // namespace brevanto::text::fonts
