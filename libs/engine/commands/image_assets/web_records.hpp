// The keys of Save for Web's settings and of the size of the copy it exports, read by their
// own readers (web_settings.cpp, web_document.cpp; a value of another type counts as
// absent), so they are settings keys (params/setting_keys.hpp). Their field lists give the
// schema of Save for Web (web_cmds.cpp) beside the destination's record.
#pragma once

#include <optional>
#include <string>

#include "engine/commands/params/setting_keys.hpp"

namespace brevanto::web_cmds {

using commands::Param;
using commands::Setting;
using commands::SettingKey;

// The keys Save for Web's settings are read from, as the summary lists them.
struct WebSettingsKeys {
  Setting<std::optional<std::string>> preset;
  Setting<std::string> format{"png24"}, palette{"selective"};
  Setting<double> colors{256};
  Setting<std::string> dither{"diffusion"};
  Setting<double> dither_amount{88};
  Setting<bool> transparency{true};
  Setting<std::string> matte{"#ffffff"};
  Setting<bool> interlaced{false};
  Setting<double> web_snap{0}, quality{60};
  Setting<bool> progressive{false}, optimized{true}, embed_icc{false};
  Setting<std::string> metadata{"copyright"};
  Setting<bool> convert_to_srgb{true};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "preset", .words = "GIF 128 Dithered|JPEG High|PNG-24|…"}, self.preset);
    v.opt(Param{.key = "format", .words = "gif|png8|png24|jpeg|wbmp"}, self.format);
    v.opt(Param{.key = "palette",
                .words = "perceptual|selective|adaptive|restrictive|exact|systemMac|systemWindows|uniform"},
          self.palette);
    v.opt(Param{"colors", 2, 256}, self.colors);
    v.opt(Param{.key = "dither", .words = "none|diffusion|pattern|noise"}, self.dither);
    v.opt(Param{"ditherAmount", 0, 100}, self.dither_amount);
    v.opt("transparency", self.transparency);
    v.opt(Param{.key = "matte", .words = "#rrggbb|none"}, self.matte);
    v.opt("interlaced", self.interlaced);
    v.opt(Param{"webSnap", 0, 100}, self.web_snap).opt(Param{"quality", 0, 100}, self.quality);
    v.opt("progressive", self.progressive).opt("optimized", self.optimized).opt("embedIcc", self.embed_icc);
    v.opt(Param{.key = "metadata", .words = "none|copyright|copyrightAndContact|all"}, self.metadata);
    v.opt("convertToSrgb", self.convert_to_srgb);
  }
};

// The size keys of the copy Save for Web exports.
struct WebSizeKeys {
  SettingKey width, height, percent;
  Setting<std::optional<std::string>> resample;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "width", .shown = "px?", .takes = record::json_type::number}, self.width);
    v.opt(Param{.key = "height", .shown = "px?", .takes = record::json_type::number}, self.height);
    v.opt(Param{.key = "percent", .shown = "%?", .takes = record::json_type::number}, self.percent);
    v.opt(Param{.key = "resample", .words = "bicubic|bilinear|nearest"}, self.resample);
  }
};

}  // namespace brevanto::web_cmds
