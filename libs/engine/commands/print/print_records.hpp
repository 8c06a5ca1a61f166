// The keys of Print and of the commands beside it in the File menu, one record per command.
// The readers take each value by their own rules (a value of another type counts as
// absent, print_layout.hpp), so the keys are settings keys (params/setting_keys.hpp); the
// same field lists give the rows' schemas and summaries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/commands/params/setting_keys.hpp"
#include "engine/commands/params/targets.hpp"

namespace brevanto::print_cmds {

using commands::Param;
using commands::Setting;
using commands::SettingKey;

// Print's keys in the summary's order: the printer's, then the layout's (read by `layout`,
// print_layout.hpp), the colour handling's, the marks', and where the sheet goes.
struct PrintKeys {
  SettingKey printer;
  Setting<double> copies{1};
  Setting<std::string> paper{"letter"}, orientation{"portrait"};
  Setting<bool> center{true};
  SettingKey top, left;
  Setting<double> scale{100};
  Setting<bool> scale_to_fit{false};
  Setting<std::string> color_handling{"printerManages"};
  SettingKey printer_profile;
  Setting<std::string> intent{"relative"};
  Setting<bool> bpc{true};
  SettingKey corner_crop_marks, center_crop_marks, registration_marks, description, labels;
  Setting<bool> emulsion_down{false};
  SettingKey output;
  Setting<std::optional<bool>> send;
  Setting<bool> dry_run{false};
  static constexpr std::string_view kNote = "→ {pdf, imageRect, command, sent}";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "printer",
                .shown = "name?",
                .note = "default printer",
                .takes = record::json_type::string},
          self.printer);
    v.opt(Param{"copies", 1, 999}, self.copies);
    v.opt(Param{.key = "paper", .shown = R"("letter|legal|tabloid|a3|a4|a5|4x6|5x7"|[w,h] pt)"}, self.paper);
    v.opt(Param{.key = "orientation", .words = "portrait|landscape"}, self.orientation);
    v.opt("center", self.center);
    v.opt(Param{.key = "top", .shown = "in?", .takes = record::json_type::number}, self.top)
        .opt(Param{.key = "left", .shown = "in?", .takes = record::json_type::number}, self.left);
    v.opt(Param{.key = "scale", .shown = "%"}, self.scale).opt("scaleToFit", self.scale_to_fit);
    v.opt(Param{.key = "colorHandling", .words = "printerManages|brevantoManages|noColorManagement"},
          self.color_handling);
    v.opt(Param{.key = "printerProfile",
                .shown = "profile?",
                .note = "brevantoManages",
                .takes = record::json_type::string},
          self.printer_profile);
    v.opt(Param{.key = "intent", .words = "perceptual|relative|saturation|absolute"}, self.intent);
    v.opt("bpc", self.bpc);
    v.opt(Param{.key = "cornerCropMarks", .shown = "bool", .takes = record::json_type::boolean},
          self.corner_crop_marks);
    v.opt(Param{.key = "centerCropMarks", .shown = "bool", .takes = record::json_type::boolean},
          self.center_crop_marks);
    v.opt(Param{.key = "registrationMarks", .shown = "bool", .takes = record::json_type::boolean},
          self.registration_marks);
    v.opt(Param{.key = "description", .shown = "bool", .takes = record::json_type::boolean},
          self.description);
    v.opt(Param{.key = "labels", .shown = "bool", .takes = record::json_type::boolean},
          self.labels);
    v.opt(Param{.key = "emulsionDown",
                .note = "mirror the page left to right, for sublimation and other transfer printing"},
          self.emulsion_down);
    v.opt(Param{.key = "output",
                .shown = "pdf path?",
                .note = R"(print to PDF; then "send" defaults to false)",
                .takes = record::json_type::string},
          self.output);
    v.opt("send", self.send);
    v.opt(Param{.key = "dryRun", .note = "render the PDF, report the lp command, don't spool"}, self.dry_run);
  }
};

// Package: the folder it copies into, and the document's format there.
struct PackageKeys {
  SettingKey dir;
  Setting<std::string> format{"qvelt"};
  static constexpr std::string_view kNote =
      "→ {folder, document, links, missing} (copies the document and its linked files into <dir>/<name>/, "
      "relinked to Links/)";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "dir",
                .shown = "folder",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.dir);
    v.opt(Param{.key = "format", .words = "qvelt|psd|psb"}, self.format);
  }
};

// Paths to Vector File: the file to write, and which paths.
struct PathsToVectorFileKeys {
  Setting<std::optional<std::string>> path;
  commands::TargetSetting<commands::TargetKind::Path, std::string> paths{"all"};
  static constexpr std::string_view kNote = "→ {path, paths}";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "path", .note = ".ai; omit to return the text"}, self.path);
    v.opt(Param{.key = "paths", .shown = R"("all|work|<path name>")"}, self.paths);
  }
};

}  // namespace brevanto::print_cmds
