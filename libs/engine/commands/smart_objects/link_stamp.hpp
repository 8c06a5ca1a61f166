// A linked file's stamp, its size and modification time: what the linked-file watch
// (link_watch.hpp) compares to tell a changed file, and what the commands that read a file
// for a new link take before that read, so that the watch's first look compares with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brevanto::link_watch {

// A file's size and modification time (nanoseconds since 1970).
struct Stamp {
  std::uint64_t size = 0;
  unsigned __int128 mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// The stamp of a regular file (links followed); nothing for anything else, a missing file
// or a time before 1970.
std::optional<Stamp> stamp(std::string_view path);

}  // namespace brevanto::link_watch
