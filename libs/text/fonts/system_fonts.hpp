// The system's font faces as fontconfig lists them for its current configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/fonts/collection.hpp"

namespace brevanto::text::fonts {

struct SystemFace {
  std::string path;
  std::uint32_t index = 0;
  std::string family;  // fontconfig's first family name
  float weight = 400;  // OpenType scale
  Slant slant = Slant::Normal;
};

// Every face of a ttf, otf, ttc or otc file that `FcFontList` reports (named instances of
// variable fonts left out), sorted by path and face index, each once.
std::vector<SystemFace> list_system_faces();

}  // namespace brevanto::text::fonts
