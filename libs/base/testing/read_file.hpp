// A whole file read in one call: the tests read screenshots of several megabytes and poll
// growing logs many times a second, and their code is compiled without optimisation, where
// a byte-by-byte stream iterator costs more than the rest of an end-to-end test together.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace brevanto::testing {

// The file's bytes as a std::string or a std::vector of bytes; empty when it cannot be
// read. A file that grows meanwhile (a log) is read up to its size when opened.
template <class Bytes = std::string>
Bytes read_file_bytes(const std::filesystem::path& path) {
  Bytes out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      out.resize(static_cast<std::size_t>(size));
      out.resize(std::fread(out.data(), 1, out.size(), f));
    }
  }
  std::fclose(f);
  return out;
}

}  // namespace brevanto::testing
