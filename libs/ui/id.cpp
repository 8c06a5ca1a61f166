#include "ui/id.hpp"

#include <imgui_internal.h>

namespace brevanto::ui {

Id Id::from_salt(std::string_view salt) {
  return Id{}.with(salt);
}

Id Id::with(std::string_view salt) const {
  // An empty text hashes to the seed itself; the one byte keeps an empty salt distinct.
  if (salt.empty()) return Id{ImHashData("", 1, value)};
  return Id{ImHashData(salt.data(), salt.size(), value)};
}

Id Id::with(std::uint64_t salt) const {
  return Id{ImHashData(&salt, sizeof salt, value)};
}

}  // namespace brevanto::ui
