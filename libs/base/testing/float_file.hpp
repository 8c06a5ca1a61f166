// Planes of 32-bit floats handed to and taken back from oracle scripts (numpy's
// `fromfile`/`tofile`): the values as raw native-order bytes, no header.
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

namespace brevanto::testing {

// Writes the values; false when the file cannot be written whole.
inline bool write_floats(const std::filesystem::path& path, std::span<const float> values) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool whole = std::fwrite(values.data(), sizeof(float), values.size(), f) == values.size();
  return std::fclose(f) == 0 && whole;
}

// The file's floats (a trailing partial value is dropped); empty when it cannot be read.
inline std::vector<float> read_floats(const std::filesystem::path& path) {
  std::vector<float> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      out.resize(static_cast<std::size_t>(size) / sizeof(float));
      out.resize(std::fread(out.data(), sizeof(float), out.size(), f));
    }
  }
  std::fclose(f);
  return out;
}

}  // namespace brevanto::testing
