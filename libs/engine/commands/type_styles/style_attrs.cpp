/*
 * Sorts the members of a mixed attribute object into character and paragraph attributes. Members
 * that are valid model fields are copied straight across; the rest are collected and run through
 * the same property code that edits layers. What those entries set is found by applying them to
 * two unlike styles and keeping the fields that agree afterwards. Both results are then validated
 * as wholes before they are returned.
 */
#include "engine/commands/type_styles/style_attrs.hpp"

#include <string>

#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_props.hpp"

namespace brevanto::type_styles_cmds {

namespace {

using text_styles::AttrObject;

// A character style whose every field but the sheet differs from the default's.
text::CharStyle other_char_style() {
  // The values serve only as markers. A field left at its default here would agree in both scratch
  // styles and be reported as set by whatever panel key was given, so a new CharStyle field needs
  // a differing value here too.
  text::CharStyle c;
  c.font_family = "\x01";
  c.font_style = "\x01";
  c.postscript_name = "\x01";
  c.weight = 1;
  c.italic = true;
  c.size_pt = 1.5f;
  c.color = Color{ColorMode::Lab, {0.5f, 0.5f, 0.5f, 0.5f}, 0.5f};
  c.tracking = 1.5f;
  c.leading_pt = 1.5f;
  c.baseline_shift_pt = 1.5f;
  c.horizontal_scale = 1.5f;
  c.vertical_scale = 1.5f;
  c.underline = c.strikethrough = c.faux_bold = c.faux_italic = true;
  c.kerning = text::Kerning::Optical;
  c.kern = 1.5f;
  c.caps = text::Caps::SmallCaps;
  c.ligatures = false;
  c.discretionary_ligatures = true;
  c.features = {{"\x01", 1}};
  c.variations = {{"\x01", 1.5f}};
  c.language = "\x01";
  return c;
}

// Paragraph counterpart of other_char_style, with the same need to differ from the default in each
// field that is compared.
text::ParagraphStyle other_para_style() {
  text::ParagraphStyle p;
  p.align = text::TextAlign::JustifyAll;
  p.first_line_indent_pt = p.start_indent_pt = p.end_indent_pt = 1.5f;
  p.space_before_pt = p.space_after_pt = 1.5f;
  p.auto_leading = 1.5f;
  p.direction = text::TextDirection::Rtl;
  p.hyphenate = true;
  return p;
}

// The fields the panel entries set the same way on both scratch styles.
template <class Style, class Apply>
AttrObject touched(const json::Value& panel, Style a, Style b, Apply apply) {
  // Both copies get the same entries, so a field that is written ends equal in both, while an
  // untouched one keeps two different values. Setting a field to its default value is therefore
  // still noticed, which a comparison with the default alone would miss.
  apply(a, panel);
  apply(b, panel);
  const AttrObject oa = text_styles::object(a), ob = text_styles::object(b);
  AttrObject out;
  for (const auto& [key, value] : oa)
    if (auto it = ob.find(key); it != ob.end() && it->second == value) out.emplace(key, value);
  return out;
}

}  // namespace

std::expected<std::pair<AttrObject, AttrObject>, EngineError> parse_attrs(std::string_view id,
                                                                          const json::Value& attrs) {
  std::pair<AttrObject, AttrObject> out;
  if (attrs.is_null()) return out;
  const json::Object* members = attrs.if_object();
  if (members == nullptr) return std::unexpected(bad(id, "`attrs` must be an object"));
  static const AttrObject kCharKeys = text_styles::object(text::CharStyle{});
  static const AttrObject kParaKeys = text_styles::object(text::ParagraphStyle{});
  json::Object panel;
  for (const auto& [key, value] : *members) {
    const AttrObject one{{key, value}};
    // The name alone does not decide: a key that matches a model field but whose value fails
    // validation goes on to the next test, and finally to the panel entries, where the same name
    // may take another form of value.
    if (kCharKeys.contains(key) && text_styles::validate<text::CharStyle>(one))
      out.first.emplace(key, value);
    else if (kParaKeys.contains(key) && text_styles::validate<text::ParagraphStyle>(one))
      out.second.emplace(key, value);
    else
      panel.emplace(key, value);
  }
  if (!panel.empty()) {
    const json::Value p(panel);
    // A float that the panel keys would store as an infinity is refused, not written as
    // a null that clears or breaks the field.
    if (auto m = type_cmds::check_finite(p, true)) return std::unexpected(bad(id, *m));
    // Panel keys hold to the ranges "type.setStyle" holds them to, so a sheet cannot store
    // what the same key given to a layer would refuse.
    if (auto m = type_cmds::check_size_tracking(p)) return std::unexpected(bad(id, *m));
    if (auto m = type_cmds::check_kerning(p)) return std::unexpected(bad(id, *m));
    const AttrObject chars = touched(p, text::CharStyle{}, other_char_style(),
                                     [](text::CharStyle& c, const json::Value& v) { type_cmds::apply_char_props(c, v); });
    const AttrObject paras = touched(p, text::ParagraphStyle{}, other_para_style(),
                                     [](text::ParagraphStyle& s, const json::Value& v) { type_cmds::apply_para_props(s, v); });
    // Refused only if the panel entries together set nothing; an unknown key next to one that
    // works is ignored.
    if (chars.empty() && paras.empty()) {
      std::string message = "unknown style attributes: ";
      bool first = true;
      for (const auto& member : panel) {
        if (!first) message += ", ";
        message += member.first;
        first = false;
      }
      return std::unexpected(bad(id, message));
    }
    // Assignment, unlike the emplace above, overwrites: with "size_pt": 36 and "size": 40
    // together, the panel value wins whatever their order in the object.
    for (const auto& [key, value] : chars) out.first[key] = value;
    for (const auto& [key, value] : paras) out.second[key] = value;
  }
  // Members were checked one at a time so far; this pass covers the combined objects, including
  // the fields that came from panel keys.
  if (auto ok = text_styles::validate<text::CharStyle>(out.first); !ok) return std::unexpected(bad(id, ok.error()));
  if (auto ok = text_styles::validate<text::ParagraphStyle>(out.second); !ok)
    return std::unexpected(bad(id, ok.error()));
  return out;
}

}  // namespace brevanto::type_styles_cmds
