/*
 * Builds the custom choice text from the JSON writer's number, less a trailing ".0", and the name
 * exactly as given, colons included.
 */
#include "interface/kit/tab_strip/par_choice.hpp"

#include "base/json.hpp"

namespace brevanto::interface::par_choice {

std::string ratio_text(float ratio) {
  std::string out;
  json::append_f32(out, ratio);
  if (out.ends_with(".0")) out.resize(out.size() - 2);
  return out;
}

std::string custom(float ratio, std::string_view name) {
  return "custom:" + ratio_text(ratio) + ":" + std::string(name);
}

}  // namespace brevanto::interface::par_choice
