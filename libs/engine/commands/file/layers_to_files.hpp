// File › Export › Layers to Files: every listed top-level layer written alone on the whole
// canvas, through the ordinary save path, as {prefix}_{position:04}_{layer name}.{ext}.
#pragma once

#include <optional>
#include <string>

#include "base/json.hpp"
#include "engine/commands/file/file_cmds.hpp"

namespace brevanto::file_cmds {

struct LayersToFilesParams {
  static constexpr std::string_view kNote = "→ {files}";
  std::optional<json::Value> dir;
  std::optional<json::Value> output;  // the key read when "dir" is absent
  std::optional<json::Value> format;
  std::optional<json::Value> prefix;
  bool visible_only = true;
  std::optional<double> quality;
  bool tiff_layers = false;
  std::optional<json::Value> tga_bits;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "dir",
                          .shown = "folder",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.dir);
    v.hidden("output", self.output);
    v.opt(commands::Param{.key = "format",
                          .shown = R"("png|jpg|psd|tiff|…"="png")",
                          .bare = true,
                          .takes = record::json_type::string},
          self.format);
    v.opt(commands::Param{.key = "prefix",
                          .shown = "str=document name",
                          .bare = true,
                          .takes = record::json_type::string},
          self.prefix);
    v.opt("visibleOnly", self.visible_only);
    v.opt(kQualityKey, self.quality);
    v.opt(kTiffLayersKey, self.tiff_layers);
    v.opt(kTgaBitsKey, self.tga_bits);
  }
};

// The file name of one output (a layer's, a layer comp's): sanitize(prefix) "_" position (at
// least 4 digits) "_" sanitize(name) "." extension.
std::string layer_file_name(std::string_view prefix, std::size_t position, std::string_view layer,
                            std::string_view extension);

Result layers_to_files(Session& s, const LayersToFilesParams& p);
CommandSpec layers_to_files_row();

}  // namespace brevanto::file_cmds
