// Binary PPM (P6, 8-bit RGB) files for the tests that hand pictures to ImageMagick and
// read its answers back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brevanto::testing {

inline void write_ppm(const std::filesystem::path& path, int w, int h, const std::vector<std::uint8_t>& rgb) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << w << ' ' << h << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// False when the file is not an 8-bit P6 picture or ends early.
inline bool read_ppm(const std::filesystem::path& path, int& w, int& h, std::vector<std::uint8_t>& rgb) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> w >> h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || w < 0 || h < 0) return false;
  rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  return static_cast<bool>(f);
}

}  // namespace brevanto::testing
