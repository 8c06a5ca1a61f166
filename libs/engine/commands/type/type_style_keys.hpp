// The character and paragraph keys of the type commands, as they read them from their
// parameters (a new layer's style, a run's, a formatting command's): each a setting read
// by its reader's own rules. A row whose handler reads them from its parameters names them
// beside its own record (commands::with_schema), so that its schema declares them.
#pragma once

#include "engine/commands/params/param_record.hpp"

namespace brevanto::type_cmds {

// The character keys, in the order apply_char_props takes them.
struct CharKeys {
  commands::SettingKey font, family, font_style, weight, italic, postscript_name, size, color, tracking, leading,
      baseline_shift, horizontal_scale, vertical_scale, underline, strikethrough, faux_bold, faux_italic, ligatures,
      discretionary_ligatures, kerning, caps, features, variations, language;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("font", self.font).opt("family", self.family).opt("fontStyle", self.font_style);
    v.opt("weight", self.weight).opt("italic", self.italic).opt("postscriptName", self.postscript_name);
    v.opt("size", self.size).opt("color", self.color).opt("tracking", self.tracking).opt("leading", self.leading);
    v.opt("baselineShift", self.baseline_shift).opt("horizontalScale", self.horizontal_scale);
    v.opt("verticalScale", self.vertical_scale).opt("underline", self.underline);
    v.opt("strikethrough", self.strikethrough).opt("fauxBold", self.faux_bold).opt("fauxItalic", self.faux_italic);
    v.opt("ligatures", self.ligatures).opt("discretionaryLigatures", self.discretionary_ligatures);
    v.opt("kerning", self.kerning).opt("caps", self.caps).opt("features", self.features);
    v.opt("variations", self.variations).opt("language", self.language);
  }
};

// The paragraph keys.
struct ParaKeys {
  commands::SettingKey align, first_line_indent, start_indent, end_indent, space_before, space_after, auto_leading, direction,
      hyphenate;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("align", self.align).opt("firstLineIndent", self.first_line_indent).opt("startIndent", self.start_indent);
    v.opt("endIndent", self.end_indent).opt("spaceBefore", self.space_before).opt("spaceAfter", self.space_after);
    v.opt("autoLeading", self.auto_leading).opt("direction", self.direction).opt("hyphenate", self.hyphenate);
  }
};

}  // namespace brevanto::type_cmds
