// A brush preset: a named, stored brush and its place in the user's organisation, and the
// list of presets an exported presets file carries under "brushes".
//
// A preset is read from an object ("name" and "brush" required, "builtin" false, "group"
// "" and "folder" [] when absent; unknown keys skipped) or from the array [name, brush,
// builtin?, group?, folder?] ("invalid length 1, expected struct BrushPreset with 5
// elements" for fewer than two elements or more than five); anything else is "invalid
// type: ..., expected struct BrushPreset". A list must be an array ("invalid type: ...,
// expected a sequence"). The first error ends reading and discards the whole list.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/record_fwd.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::brush {

struct BrushPreset {
  std::string name;
  BrushSettings brush;
  bool builtin = false;  // comes with the program
  std::string group;
  std::vector<std::string> folder;  // the folder path

  bool operator==(const BrushPreset&) const = default;
  void serialize(Sink& s) const;
  static record::Result<BrushPreset> deserialize(const json::Value& v,
                                                 const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Reads a preset list from a parsed value; any error discards the whole list.
record::Result<std::vector<BrushPreset>> read_preset_list(const json::Value& v);

// The list as a JSON value to store: refused, as store_text refuses a brush, when it would
// not read back ("`[0].brush.size` is NaN or infinite, which a stored brush cannot hold").
record::Result<json::Value> store_preset_list(std::span<const BrushPreset> presets);

}  // namespace brevanto::brush
