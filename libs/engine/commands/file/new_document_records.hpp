// The parameter record of "file.new". Each key holds the value as given: New Document's
// checks (validate_new) refuse a wrong one with their own texts, in key order, and refuse
// any key the record does not know, which is why it keeps every key's name.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::document_preset_cmds {

struct NewDocumentParams {
  std::optional<json::Value> width, height, mode, depth, background, background_color, resolution, name;
  commands::ParamKeys keys;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("width", self.width).opt("height", self.height).opt("mode", self.mode).opt("depth", self.depth);
    v.opt("background", self.background).opt("backgroundColor", self.background_color);
    v.opt("resolution", self.resolution).opt("name", self.name).keys(self.keys);
  }
};

}  // namespace brevanto::document_preset_cmds
