// The system's font faces as fontconfig lists them for its current configuration.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "text/fonts/collection.hpp"

namespace brevanto::text::fonts {

// One listed face; the texts live only during the call that receives it.
struct SystemFace {
  std::string_view path;
  std::uint32_t index = 0;
  std::string_view family;  // fontconfig's first family name
  float weight = 400;       // OpenType scale
  Slant slant = Slant::Normal;
};

// Calls `f` for every face of a ttf, otf, ttc or otc file that `FcFontList` reports (named
// instances of variable fonts left out), by path and face index, each once.
void for_each_system_face(const std::function<void(const SystemFace&)>& f);

}  // namespace brevanto::text::fonts
