// The keys of "file.generate.imageAssets". Each is read as any JSON value because a value
// of another type counts as absent: "on" not a boolean toggles, "dir" not a string falls
// back to the folder beside the file.
#pragma once

#include <optional>
#include <string_view>

#include "engine/commands/params/setting_keys.hpp"

namespace brevanto::web_cmds {

struct ImageAssetsKeys {
  commands::Setting<std::optional<bool>> on;
  commands::SettingKey dir;
  static constexpr std::string_view kNote =
      R"(→ {enabled, files, errors}; layers named like "foo.png", "200% foo@2x.png", "48x48 icons/a.png8", "photo.jpg80%" are exported, now and after each save)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "on", .note = "default: toggle"}, self.on);
    v.opt(commands::Param{.key = "dir",
                          .shown = "folder?",
                          .note = "default <document>-assets next to the file",
                          .takes = record::json_type::string},
          self.dir);
  }
};

}  // namespace brevanto::web_cmds
