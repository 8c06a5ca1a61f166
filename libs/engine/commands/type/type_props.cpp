/*
 * Turns the JSON keys of a formatting request into changes of a character or paragraph style,
 * checks such keys beforehand and picks the type layers to work on. The check functions return a
 * message, or nothing when the value passes, and change no style. The apply functions clamp or
 * ignore what does not fit instead of refusing it, so the checks have to run first if the user is
 * to see a message. Both sides read the keys through the same records. The font lookups lock the
 * shared text engine themselves.
 */
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_style_keys.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::type_cmds {

namespace {

using commands::SettingKey;

// The keys the formatting commands choose their targets by.
struct TargetKeys {
  SettingKey layer, layers, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).opt("layers", self.layers).opt("range", self.range);
  }
};

// Only a JSON number counts: a missing value, a bool or a numeric string such as "12" gives
// nothing, which the setters below treat as "leave the field alone".
std::optional<double> number_of(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const json::Number* n = v->if_number()) return n->as_f64();
  return std::nullopt;
}
std::optional<double> number_of(const SettingKey& k) { return number_of(k.found); }

const std::string* string_of(const SettingKey& k) { return k.found == nullptr ? nullptr : k.found->if_string(); }

// Strict as well: the number 1 or the string "true" is no flag and gives nothing.
std::optional<bool> bool_of(const SettingKey& k) {
  if (k.found == nullptr) return std::nullopt;
  if (const bool* b = k.found->if_bool()) return *b;
  return std::nullopt;
}

// The comma expression assigns first and then yields true, so switching a flag off still counts as
// applied; the result never tells the flag's value.
bool set_flag(const SettingKey& key, bool& field) {
  if (auto b = bool_of(key)) return field = *b, true;
  return false;
}

// Divides as a double, narrows to float and only then raises to `at_least`. With divide 100 and a
// floor of 0.01, 50 becomes 0.5 and 0 becomes 0.01. Nothing here tests for infinity; check_finite
// has that rule.
bool set_f32(const SettingKey& key, float& field, double divide = 1.0,
             float at_least = -std::numeric_limits<float>::infinity()) {
  auto v = number_of(key);
  if (!v) return false;
  field = std::max(static_cast<float>(*v / divide), at_least);
  return true;
}

// The colour of the "color" key: "#rrggbb" or "#rrggbbaa" (any number of leading '#'), or
// an array of at least three numbers; nothing for any other form, or for a component
// beyond the float range.
std::optional<Color> color_of(const json::Value& v) {
  Rgba rgba{};
  if (const std::string* s = v.if_string()) {
    auto hex = commands::parse_hex(*s);
    if (!hex) return std::nullopt;
    rgba = *hex;
  } else if (const json::Array* a = v.if_array()) {
    if (a->size() < 3) return std::nullopt;
    // Three numbers give an opaque colour, and entries after the fourth are ignored. An entry that
    // is no number counts as 0, alpha included. Components are not clamped, so [2, 0, 0] keeps its
    // 2.
    for (std::size_t i = 0; i < 4; ++i) {
      if (i == 3 && a->size() == 3) {
        rgba[3] = 1.0f;
        break;
      }
      const json::Number* n = (*a)[i].if_number();
      rgba[i] = n == nullptr ? 0.0f : static_cast<float>(n->as_f64());
      if (!std::isfinite(rgba[i])) return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  Color c;
  c.mode = ColorMode::Rgb;
  // The fourth slot is not used by RGB and stays 0; alpha travels in its own field.
  c.c = {rgba[0], rgba[1], rgba[2], 0.0f};
  c.alpha = rgba[3];
  return c;
}

// The face chain of "fontStyle".
void apply_font_style(text::CharStyle& style, const std::string& name) {
  // Works in two steps: weight and italic are first guessed from the words of the name, then
  // replaced by the values of the real face if the family has one of that name. Dropping the
  // PostScript name and the "wght" axis up front keeps the old face from surviving when no face is
  // found.
  style.font_style = name;
  style.postscript_name.reset();
  std::erase_if(style.variations, [](const text::FontVariation& v) { return v.axis == "wght"; });
  const std::string lower = unicode::ascii_lower(name);
  style.italic = lower.contains("italic") || lower.contains("oblique");
  // The guesser takes a PostScript name, so one is made up with a dummy family and without spaces:
  // "Semi Bold Italic" becomes "X-SemiBoldItalic".
  std::string guess = "X-";
  for (char c : name)
    if (c != ' ') guess += c;
  style.weight = text::fonts::guess_from_postscript(guess).weight;
  text::SharedEngine& shared = text::shared();
  // Held to the end of the function, so the face is read while the font database is still locked.
  const std::lock_guard lock(shared.mutex);
  if (auto face = shared.engine.fonts.named_face(style.font_family, name)) {
    // Rounded and bounded before the cast, because converting a double outside the 16-bit range is
    // undefined. A weight that is not finite is replaced by 400 before the clamp, which would let
    // a NaN through.
    const double w = std::nearbyint(static_cast<double>(face->weight));
    style.weight = static_cast<std::uint16_t>(std::clamp(std::isfinite(w) ? w : 400.0, 0.0, 65535.0));
    style.italic = face->italic;
    style.postscript_name = face->postscript_name;
  }
}

// Both bounds are allowed. A missing value counts as outside, so callers can pass number_of
// directly and refuse a value of the wrong type with the same message.
bool out_of(std::optional<double> v, double lo, double hi) { return !v || !std::isfinite(*v) || *v < lo || *v > hi; }

}  // namespace

std::optional<float> finite_f32(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return std::nullopt;
  // Tested after narrowing: 1e39 is finite as a double but beyond the float range.
  const float f = static_cast<float>(n->as_f64());
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

bool apply_char_props(text::CharStyle& style, const json::Value& props) {
  if (!props.is_object()) return false;
  const CharKeys keys = commands::read_keys<CharKeys>(props);
  bool applied = false;
  // The first five keys change overlapping fields and run in this order.
  if (const json::Value* font = keys.font.found) {
    if (const std::string* s = font->if_string()) {
      style.font_family = *s;
      style.postscript_name.reset();
      applied = true;
    }
  } else if (const std::string* s = string_of(keys.family)) {
    style.font_family = *s;
    style.postscript_name.reset();
    applied = true;
  }
  if (const std::string* s = string_of(keys.font_style)) {
    apply_font_style(style, *s);
    applied = true;
  }
  if (auto w = number_of(keys.weight)) {
    // Clamped first, then cut to a whole number: 0 gives 1, 450.9 gives 450 and 2000 gives 1000.
    const auto weight = static_cast<std::uint16_t>(std::trunc(std::clamp(*w, 1.0, 1000.0)));
    // The PostScript name and the style name stand for a face of the old weight, so a real change
    // drops both. Setting the weight the style already has keeps them.
    if (weight != style.weight) {
      style.postscript_name.reset();
      style.font_style.clear();
    }
    // Removed even when the weight is unchanged, so that no old axis value contradicts it. A
    // "wght" entry under the variations key is applied further down and so can put the axis back.
    std::erase_if(style.variations, [](const text::FontVariation& v) { return v.axis == "wght"; });
    style.weight = weight;
    applied = true;
  }
  // Follows the rule of the weight: only a real change drops the names of the face.
  if (auto italic = bool_of(keys.italic)) {
    if (*italic != style.italic) {
      style.postscript_name.reset();
      style.font_style.clear();
    }
    style.italic = *italic;
    applied = true;
  }
  // Has to come after the four blocks above, each of which may reset this name; an explicit name
  // in the same props therefore survives them.
  if (const std::string* s = string_of(keys.postscript_name)) {
    style.postscript_name = *s;
    applied = true;
  }
  applied |= set_f32(keys.size, style.size_pt, 1.0, 0.01f);
  if (const json::Value* c = keys.color.found)
    if (auto color = color_of(*c)) {
      style.color = *color;
      applied = true;
    }
  applied |= set_f32(keys.tracking, style.tracking);
  // A number sets a fixed leading, while null or exactly "auto" clears it. Any other string leaves
  // the leading as it was and does not count as applied.
  if (const json::Value* leading = keys.leading.found) {
    if (auto v = number_of(leading)) {
      style.leading_pt = static_cast<float>(*v);
      applied = true;
    } else if (leading->is_null() || (leading->if_string() && *leading->if_string() == "auto")) {
      style.leading_pt.reset();
      applied = true;
    }
  }
  applied |= set_f32(keys.baseline_shift, style.baseline_shift_pt);
  // Percent to factor: 150 becomes 1.5. The floor of 0.01 keeps zero and negative scales out of
  // the style.
  applied |= set_f32(keys.horizontal_scale, style.horizontal_scale, 100.0, 0.01f);
  applied |= set_f32(keys.vertical_scale, style.vertical_scale, 100.0, 0.01f);
  applied |= set_flag(keys.underline, style.underline);
  applied |= set_flag(keys.strikethrough, style.strikethrough);
  applied |= set_flag(keys.faux_bold, style.faux_bold);
  applied |= set_flag(keys.faux_italic, style.faux_italic);
  applied |= set_flag(keys.ligatures, style.ligatures);
  applied |= set_flag(keys.discretionary_ligatures, style.discretionary_ligatures);
  if (const json::Value* k = keys.kerning.found) {
    // A number is a manual amount in 1/1000 em, so the automatic kerning is switched off and the
    // amount kept in `kern`, limited to the range check_kerning accepts.
    if (auto v = number_of(k)) {
      style.kerning = text::Kerning::Off;
      style.kern = static_cast<float>(std::clamp(*v, -1000.0, 10000.0));
      applied = true;
    } else if (const std::string* s = k->if_string()) {
      // A word picks the mode and clears any manual amount left from before. Words not listed fall
      // to Metrics here, though check_kerning refuses all of them but "metrics".
      const std::string word = unicode::ascii_lower(*s);
      style.kerning = word == "optical"                                   ? text::Kerning::Optical
                      : word == "0" || word == "off" || word == "none" ? text::Kerning::Off
                                                                          : text::Kerning::Metrics;
      style.kern = 0.0f;
      applied = true;
    }
  }
  if (const std::string* s = string_of(keys.caps)) {
    // Matched with letter case, unlike the kerning words; an unknown string gives Normal and still
    // counts as applied.
    style.caps = *s == "allCaps" || *s == "all"       ? text::Caps::AllCaps
                 : *s == "smallCaps" || *s == "small" ? text::Caps::SmallCaps
                                                      : text::Caps::Normal;
    applied = true;
  }
  if (const json::Value* f = keys.features.found; f != nullptr && f->is_object()) {
    for (const auto& [tag, value] : *f->if_object()) {
      // The old entry goes before the new one is added, so a tag set here is never listed twice.
      // Tags not mentioned keep their settings.
      std::erase_if(style.features, [&](const text::FontFeature& e) { return e.tag == tag; });
      // Stays 1 for a value that is neither a bool nor a number of the PosInt kind, such as null
      // or a string.
      std::uint16_t setting = 1;
      if (const json::Number* n = value.if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
        setting = static_cast<std::uint16_t>(*n->as_u64() & 0xFFFFu);
      else if (const bool* b = value.if_bool())
        setting = *b ? 1 : 0;
      style.features.push_back({tag, setting});
    }
    applied = true;
  }
  if (const json::Value* f = keys.variations.found; f != nullptr && f->is_object()) {
    for (const auto& [axis, value] : *f->if_object()) {
      // Erased before the value is looked at, so an axis given with null or another non-number is
      // removed, not kept.
      std::erase_if(style.variations, [&](const text::FontVariation& e) { return e.axis == axis; });
      if (auto v = number_of(&value)) style.variations.push_back({axis, static_cast<float>(*v)});
    }
    applied = true;
  }
  if (const json::Value* lang = keys.language.found) {
    // Any value but a string, null for instance, clears the language and counts as applied.
    if (const std::string* s = lang->if_string())
      style.language = *s;
    else
      style.language.reset();
    applied = true;
  }
  return applied;
}

bool apply_para_props(text::ParagraphStyle& style, const json::Value& props) {
  if (!props.is_object()) return false;
  const ParaKeys keys = commands::read_keys<ParaKeys>(props);
  bool applied = false;
  if (const std::string* s = string_of(keys.align)) {
    using text::TextAlign;
    // "justify" is the short form of "justifyLeft". Unknown words give Left and still count as
    // applied.
    style.align = *s == "center"                            ? TextAlign::Center
                  : *s == "right"                           ? TextAlign::Right
                  : *s == "justify" || *s == "justifyLeft" ? TextAlign::JustifyLeft
                  : *s == "justifyCenter"                   ? TextAlign::JustifyCenter
                  : *s == "justifyRight"                    ? TextAlign::JustifyRight
                  : *s == "justifyAll"                      ? TextAlign::JustifyAll
                                                            : TextAlign::Left;
    applied = true;
  }
  applied |= set_f32(keys.first_line_indent, style.first_line_indent_pt);
  applied |= set_f32(keys.start_indent, style.start_indent_pt);
  applied |= set_f32(keys.end_indent, style.end_indent_pt);
  applied |= set_f32(keys.space_before, style.space_before_pt);
  applied |= set_f32(keys.space_after, style.space_after_pt);
  // Given in percent and stored as a factor: 120 becomes 1.2. Unlike the character scales it has
  // no floor.
  applied |= set_f32(keys.auto_leading, style.auto_leading, 100.0);
  if (const std::string* s = string_of(keys.direction)) {
    // Every word other than "ltr" and "rtl" gives Auto.
    style.direction = *s == "ltr"   ? text::TextDirection::Ltr
                      : *s == "rtl" ? text::TextDirection::Rtl
                                    : text::TextDirection::Auto;
    applied = true;
  }
  applied |= set_flag(keys.hyphenate, style.hyphenate);
  return applied;
}

std::optional<std::string> check_kerning(const json::Value& params) {
  const json::Value* k = commands::read_keys<CharKeys>(params).kerning.found;
  if (k == nullptr) return std::nullopt;
  // Numbers are settled here, so the general message at the end is reached only by unknown words
  // and by values that are neither number nor string.
  if (auto v = number_of(k)) {
    if (out_of(v, -1000.0, 10000.0)) return "kerning must be between -1000 and 10000 (1/1000 em)";
    return std::nullopt;
  }
  if (const std::string* s = k->if_string()) {
    const std::string word = unicode::ascii_lower(*s);
    if (word == "0" || word == "off" || word == "none" || word == "metrics" || word == "optical")
      return std::nullopt;
  }
  return R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")";
}

std::optional<std::string> check_size_tracking(const json::Value& props) {
  const CharKeys keys = commands::read_keys<CharKeys>(props);
  // The value goes through out_of, so a given size that is no number is refused with the range
  // message. These bounds are narrower than the 0.01 floor of apply_char_props, which alone would
  // accept 0.05.
  if (keys.size.given && out_of(number_of(keys.size), 0.1, 1296.0)) return "size must be between 0.1 and 1296 pt";
  if (keys.tracking.given && out_of(number_of(keys.tracking), -1000.0, 10000.0))
    return "tracking must be between -1000 and 10000 (1/1000 em)";
  return std::nullopt;
}

namespace {

// The family apply_char_props would set: "font", else "family" when "font" is missing.
const std::string* given_family(const json::Value& props) {
  // Must choose as apply_char_props does, or the checks would judge another family than the one
  // that is set. A "font" that is no string gives null here and does not fall back to "family".
  if (!props.is_object()) return nullptr;
  const CharKeys keys = commands::read_keys<CharKeys>(props);
  return keys.font.found != nullptr ? keys.font.found->if_string() : string_of(keys.family);
}

}  // namespace

std::optional<std::string> check_font_named(const json::Value& props) {
  // No family at all passes, since nothing would be set; only a name that is empty or all white
  // space is refused.
  const std::string* family = given_family(props);
  if (family != nullptr && utf8::trim_white_space(*family).empty()) return "font must name a font family";
  return std::nullopt;
}

std::optional<std::string> check_font(const json::Value& props) {
  if (auto m = check_font_named(props)) return m;
  const std::string* family = given_family(props);
  if (family == nullptr) return std::nullopt;
  // Installed families compare by their lower-case forms, as the missing-font check does,
  // so that a family accepted here is never listed as missing.
  const std::string wanted = unicode::to_lower(*family);
  {
    // The inner block ends the lock as soon as the families have been compared, before the message
    // is built.
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    for (const std::string& installed : shared.engine.fonts.families())
      if (unicode::to_lower(installed) == wanted) return std::nullopt;
  }
  // The name is outside input: at most 64 characters of it go into the message.
  const std::size_t cut = text::layout::byte_index(*family, 64);
  const std::string shown = family->substr(0, cut) + (cut < family->size() ? "\u2026" : "");
  return "font family \"" + shown + "\" is not installed";
}

std::optional<std::string> check_baseline_shift(const commands::SettingKey& key) {
  auto v = number_of(key);
  if (!v || !std::isfinite(static_cast<float>(*v))) return std::nullopt;  // the finite rule refuses these
  if (*v < key.min || *v > key.max)
    return "baselineShift must be between " + commands::summary_number(key.min) + " and " +
           commands::summary_number(key.max) + " pt";
  return std::nullopt;
}

std::optional<std::string> check_finite(const json::Value& props, bool paragraph) {
  if (!props.is_object()) return std::nullopt;
  auto refused = [](std::string_view key) { return "`" + std::string(key) + "` must be a finite number"; };
  // Tests the value the field would really receive, after division and narrowing: 1e40 is refused
  // as a leading, but passes as a horizontal scale because it is stored as 1e38.
  auto infinite = [](const SettingKey& key, double divide) {
    auto v = number_of(key);
    return v && !std::isfinite(static_cast<float>(*v / divide));
  };
  const CharKeys c = commands::read_keys<CharKeys>(props);
  // Size and tracking are not in this list; check_size_tracking bounds them and refuses values
  // that are not finite. Weight and kerning are clamped when applied.
  for (const auto& [key, divide] : {std::pair{&c.leading, 1.0}, {&c.baseline_shift, 1.0}, {&c.horizontal_scale, 100.0},
                                    {&c.vertical_scale, 100.0}})
    if (infinite(*key, divide)) return refused(key->name);
  if (const json::Value* f = c.variations.found; f != nullptr && f->is_object())
    for (const auto& [axis, value] : *f->if_object())
      if (auto v = number_of(&value); v && !std::isfinite(static_cast<float>(*v)))
        return refused("variations." + axis);
  // Character callers stop here, so a bad paragraph key in their props is not reported.
  if (!paragraph) return std::nullopt;
  const ParaKeys p = commands::read_keys<ParaKeys>(props);
  for (const auto& [key, divide] : {std::pair{&p.first_line_indent, 1.0}, {&p.start_indent, 1.0}, {&p.end_indent, 1.0},
                                    {&p.space_before, 1.0}, {&p.space_after, 1.0}, {&p.auto_leading, 100.0}})
    if (infinite(*key, divide)) return refused(key->name);
  return std::nullopt;
}

float shown_scale(const Affine& transform) {
  const auto& m = transform.m;
  // The determinant is the factor by which the transform changes areas, and its root is an even
  // scale of the same effect: 2 across and 8 down give 4. The absolute value lets mirrored layers
  // through. Collapsed or non-finite transforms give 1, so the result is always finite and above
  // zero.
  const float s = static_cast<float>(std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2])));
  return std::isfinite(s) && s > 0.001f ? s : 1.0f;
}

EngineError not_a_type_layer(const Layer& layer) {
  return EngineError::failed("layer " + std::to_string(layer.id.value) + " is " + commands::kind_with_article(layer) +
                             " layer, not a type layer");
}

std::expected<std::vector<LayerId>, EngineError> format_targets(const Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const TargetKeys keys = commands::read_keys<TargetKeys>(params);
  // A "layer" that is no id names no layer: refused, never read as the active one.
  if (const json::Value* v = keys.layer.value; v != nullptr && !(v->if_number() && v->if_number()->kind() == json::Number::Kind::PosInt))
    return std::unexpected(EngineError::invalid_params(s.running_command(), "no such layer"));
  // A single target: "layer" wins over "layers", and a "range" without "layers" also means one
  // layer, since character positions belong to one text.
  if (keys.layer.given || (keys.range.given && !keys.layers.given)) {
    std::optional<LayerId> named;
    if (const json::Number* n = keys.layer.found ? keys.layer.found->if_number() : nullptr;
        n != nullptr && n->kind() == json::Number::Kind::PosInt)
      named = LayerId{*n->as_u64()};
    auto id = commands::layer_or_active(s, named);
    if (!id) return std::unexpected(std::move(id.error()));
    const Layer* l = doc.layer(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    // A layer chosen singly must be a type layer; in the list below, other kinds are merely
    // skipped.
    if (!l->content.get_if<TextLayer>()) return std::unexpected(not_a_type_layer(*l));
    return std::vector<LayerId>{*id};
  }
  std::vector<LayerId> candidates;
  if (const json::Value* layers = keys.layers.found) {
    const json::Array* list = layers->if_array();
    if (list == nullptr) return std::unexpected(EngineError::failed("layers must be an array of layer IDs"));
    for (const json::Value& v : *list) {
      // One bad entry refuses the whole list, so a request is never carried out for only the
      // readable ids.
      const json::Number* n = v.if_number();
      if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
        return std::unexpected(EngineError::failed("layers must contain layer IDs"));
      candidates.push_back(LayerId{*n->as_u64()});
    }
  } else {
    candidates = st->selected_layers();
  }
  std::vector<LayerId> out;
  // A missing layer is an error, another kind of layer is passed over, and a repeated id is kept
  // once at its first place: with type layers 5 and 3, the list 5, 3, 5 gives 5, 3.
  for (LayerId id : candidates) {
    const Layer* l = doc.layer(id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    if (!l->content.get_if<TextLayer>()) continue;
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  // Reached for an empty list or selection as well as for one without a type layer, so a
  // successful result holds at least one id.
  if (out.empty()) return std::unexpected(EngineError::failed("select a type layer"));
  return out;
}

std::optional<std::string> has_format_target(const Session& s) {
  // A null value carries none of the three keys, so format_targets falls through to the selected
  // layers. The enable test thus uses the same rule and wording as the command itself.
  auto targets = format_targets(s, json::Value());
  if (!targets) return targets.error().message();
  return std::nullopt;
}

}  // namespace brevanto::type_cmds
