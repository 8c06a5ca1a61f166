// The parameter record of "file.new". Each key holds the value as given: New Document's
// checks (validate_new) refuse a wrong one with their own texts, in key order, and refuse
// any key the record does not know, which is why it keeps every key's name.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::document_preset_cmds {

// Holds the request as it was given, with no defaults filled in and no ranges applied, so that
// validate_new can tell an absent key from a wrong value.
struct NewDocumentParams {
  std::optional<json::Value> width, height, mode, depth, background, background_color, resolution, name;
  // Drives the checks: validate_new loops over these names, so a key missing from the list would
  // have its value go unchecked in that loop.
  commands::ParamKeys keys;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The shown texts only describe ranges and defaults. The limits themselves stand in
    // validate_new, here 300000 for both sides, so a changed limit has to be changed in both
    // places.
    v.opt(commands::Param{.key = "width",
                          .shown = "1..300000=1920",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.width)
        .opt(commands::Param{.key = "height",
                             .shown = "1..300000=1080 (pixel counts are rounded)",
                             .bare = true,
                             .own_type_rule = true,
                             .takes = record::json_type::number},
             self.height)
        .opt(commands::Param{.key = "mode",
                             .shown = R"~("rgb|gray|grayscale|cmyk|lab"="rgb")~",
                             .bare = true,
                             .own_type_rule = true,
                             .takes = record::json_type::string},
             self.mode)
        .opt(commands::Param{.key = "depth",
                             .shown = "8|16|32=8",
                             .bare = true,
                             .own_type_rule = true,
                             .takes = record::json_type::number},
             self.depth);
    // The two keys work together: the word "backgroundColor" as background calls for the colour
    // held by the second key, or the session's background colour without it. The check accepts
    // more than the text shows, namely eight hexadecimal digits and digits without the "#".
    v.opt(commands::Param{.key = "background",
                          .shown = R"~("white|black|backgroundColor|transparent|#rrggbb"="white")~",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.background)
        .opt(commands::Param{.key = "backgroundColor",
                             .shown = "[r,g,b]? (0..1; defaults to toolbox colour)",
                             .bare = true,
                             .own_type_rule = true,
                             .takes = record::json_type::sequence},
             self.background_color);
    // The upper limit of 30000 is repeated in validate_new. The chain ends by handing over the
    // member that receives the key names, without which the record would hold values but no list
    // to check them by.
    v.opt(commands::Param{.key = "resolution",
                          .shown = "1..30000=72 (ppi)",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.resolution)
        .opt(commands::Param{.key = "name",
                             .shown = "str",
                             .bare = true,
                             .own_type_rule = true,
                             .takes = record::json_type::string},
             self.name)
        .keys(self.keys);
  }
};

}  // namespace brevanto::document_preset_cmds
