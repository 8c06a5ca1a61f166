/*
 * Converts between `TextLayer` and the two places where a PSD file keeps text: a layer's type-tool
 * block and the document-wide Txt2 data. Reading goes from `parse_tysh` to the EngineData tree and
 * on through `char_style` and `para_style` into runs; writing goes back through
 * `build_engine_data` and `write_tysh`. The file counts text in UTF-16 units, the layer in UTF-8
 * bytes, and the file stores kerning on later characters, so both directions must agree on these
 * shifts. `apply_txt2` needs a layer whose text and runs are already filled.
 */
#include "text/psd/psd.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "psd/io.hpp"
#include "text/fonts/font_db.hpp"

namespace brevanto::text::psd {

namespace P = brevanto::psd;
using engine_data::Entry;

namespace {

// ---- Small helpers ------------------------------------------------------------------------

float scale_of(float resolution) { return resolution > 0.0f ? 72.0f / resolution : 1.0f; }

// A key looked up in `props`, then in `base` only when `props` has no such entry.
const Value* lookup(const Value* base, const Value& props, std::string_view key) {
  // An entry in `props` wins even when its value has an unusable type, so it hides the one in
  // `base` instead of falling back to it.
  if (props.as_dict() != nullptr)
    if (const Value* v = props.get(key)) return v;
  if (base != nullptr && base->as_dict() != nullptr) return base->get(key);
  return nullptr;
}

std::optional<float> number_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (auto n = v->number()) return static_cast<float>(*n);
  return std::nullopt;
}

// Takes an integer as a flag, nonzero meaning true. A real is no flag and gives none, so the
// caller's default stays.
std::optional<bool> flag_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const bool* b = v->as_bool()) return *b;
  if (const std::int64_t* i = v->as_integer()) return *i != 0;
  return std::nullopt;
}

// A number truncated toward zero (reals) or as it is (integers).
std::optional<std::int64_t> index_of(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const std::int64_t* i = v->as_integer()) return *i;
  if (const double* d = v->as_real()) {
    if (!std::isfinite(*d)) return std::nullopt;
    const double t = std::trunc(*d);
    // 9.2e18 lies just below 2^63, about 9.223e18, so the cast that follows cannot overflow.
    if (t >= 9.2e18 || t <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  return std::nullopt;
}

// Rounded to the nearest integer with halves away from zero, clamped to ±10000; 0 for a
// non-finite value.
std::int64_t kern_units(float kern) {
  if (!std::isfinite(kern)) return 0;
  // -12.5 becomes -13 and 0.4 becomes 0. `build_engine_data` and `kerning_code` both test the
  // rounded value, so a kern of 0.4 counts as no manual kerning in either place.
  const double r = std::round(static_cast<double>(kern));
  return static_cast<std::int64_t>(std::clamp(r, -10000.0, 10000.0));
}

struct Feature {
  std::string_view key;
  std::string_view tag;
};
// Pairs EngineData keys with OpenType feature tags. The one table serves reading in `char_style`,
// writing in `style_sheet_data` and the comparison in `comparable`, so a new row takes effect in
// all three.
constexpr Feature kFeatures[] = {{"ContextualLigatures", "calt"}, {"Swash", "swsh"}, {"OldStyle", "onum"},
                                 {"StylisticAlternates", "salt"}, {"Titling", "titl"}, {"Ornaments", "ornm"},
                                 {"Ordinals", "ordn"},           {"Fractions", "frac"}};

// Lengths in the file count UTF-16 units, while runs in the layer count UTF-8 bytes: U+1F600 is 2
// of the former and 4 of the latter.
std::size_t utf16_units(char32_t c) { return c > 0xFFFF ? 2 : 1; }

// Each character of well-formed text: its byte offset, byte length and code point.
struct Char {
  std::size_t offset;
  std::size_t bytes;
  char32_t cp;
};
// The offsets come out in ascending order, which lets callers walk characters and runs side by
// side with one forward index.
std::vector<Char> chars_of(std::string_view text) {
  std::vector<Char> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto [cp, len] = utf8::code_point_at(text, i);
    out.push_back(Char{i, len, cp});
    i += len;
  }
  return out;
}

// One byte replaces one byte, so offsets and run lengths worked out on the CR form of a text hold
// for its LF form too.
std::string replace_all(std::string s, char from, char to) {
  std::ranges::replace(s, from, to);
  return s;
}

// ---- Descriptor items ---------------------------------------------------------------------

const P::Item* first_item(const std::vector<P::Item>& items, std::string_view key) {
  for (const P::Item& it : items)
    if (it.key.is(key)) return &it;
  return nullptr;
}

const P::Value* item_value(const std::vector<P::Item>& items, std::string_view key) {
  const P::Item* it = first_item(items, key);
  return it != nullptr ? &it->value : nullptr;
}

// A `doub`, a `UntF` (unit ignored) or a `long`.
std::optional<double> desc_number(const P::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* d = v->as<P::Value::Double>()) return d->v;
  if (const auto* u = v->as<P::Value::UnitFloat>()) return u->v;
  if (const auto* l = v->as<P::Value::Integer>()) return static_cast<double>(l->v);
  return std::nullopt;
}

// Replaces the first item with the key in place, or appends it.
void set_item(P::Descriptor& d, std::string_view key, P::Value value) {
  // Replacing in place keeps the item order of a descriptor that was read from a file.
  for (P::Item& it : d.items)
    if (it.key.is(key)) {
      it.value = std::move(value);
      return;
    }
  d.items.push_back(P::Item{P::Id::of(key), std::move(value)});
}

// For items that the layer has no value for: what a kept descriptor says stays, and a new one gets
// the default passed in.
void set_item_if_missing(P::Descriptor& d, std::string_view key, P::Value value) {
  if (first_item(d.items, key) == nullptr) d.items.push_back(P::Item{P::Id::of(key), std::move(value)});
}

// The EngineData tree of a block's text descriptor, when its `EngineData` item is raw data
// that parses.
std::optional<Value> engine_root(const TySh& block) {
  const P::Value* v = item_value(block.text.items, "EngineData");
  const auto* raw = v != nullptr ? v->as<P::Value::RawData>() : nullptr;
  if (raw == nullptr) return std::nullopt;
  // The parser borrows the block's bytes, but the tree owns its strings, so the result may outlive
  // the block.
  engine_data::Parser parser(std::span<const std::uint8_t>(raw->bytes));
  auto root = parser.value(0);
  if (!root) return std::nullopt;
  return std::move(*root);
}

// Strips trailing NULs, so that a terminator stored with a descriptor string does not become part
// of the layer's text.
std::string units_text(const P::UnicodeString& s) {
  std::string out = s.to_string_lossy();
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

}  // namespace

// ---- Character and paragraph properties -------------------------------------------------

std::vector<double> arr_f(const Value* value) {
  // A null pointer, a value that is no array and an array without numbers all give an empty
  // vector, and elements that are no numbers are left out. Code that reads the result by position
  // therefore tests its size first.
  std::vector<double> out;
  const Value::Array* a = value != nullptr ? value->as_array() : nullptr;
  if (a == nullptr) return out;
  for (const Value& e : *a)
    if (auto n = e.number()) out.push_back(*n);
  return out;
}

// Walks the text once, `at` running on from one length to the next. For `a`, U+1F600, `b` and the
// lengths 2 and 2, the first run takes `a` and then the whole pair, although one unit was left,
// which makes 5 bytes; the second gets `b` alone, 1 byte, because the text ends. So a character is
// never split, and the result has one entry per length, zero once the text is used up.
std::vector<std::uint64_t> utf16_to_byte_lengths(std::string_view text, std::span<const double> lengths) {
  std::vector<std::uint64_t> out;
  out.reserve(lengths.size());
  std::size_t at = 0;
  for (double length : lengths) {
    std::uint64_t n = 0;
    // The first comparison also turns NaN into 0. The upper bound lies below 2^64, about 1.845e19,
    // which keeps the cast defined; a longer length simply takes the rest of the text.
    if (length > 0) n = length >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(length);
    std::uint64_t bytes = 0;
    while (n > 0 && at < text.size()) {
      const auto [cp, len] = utf8::code_point_at(text, at);
      at += len;
      bytes += len;
      const std::uint64_t units = utf16_units(cp);
      n = units >= n ? 0 : n - units;
    }
    out.push_back(bytes);
  }
  return out;
}

// Starts from a default `CharStyle` and overwrites a field just when its key is found with a
// usable type, in `props` first and then in `base`. Lengths are multiplied by `scale`, 72 /
// resolution, to get points: a FontSize of 48 at a resolution of 144 becomes 24.
CharStyle char_style(const Value* base, const Value& props, std::span<const std::string> fonts, float scale) {
  CharStyle s;
  if (const Value* f = lookup(base, props, "Font"))
    if (auto n = f->number(); n && std::isfinite(*n)) {
      const double t = std::trunc(*n);
      // An index outside the font list leaves the font fields at their defaults. The PostScript
      // name is stored beside the guessed family, weight and italic, because `postscript_for`
      // returns it unchanged when the layer is written.
      if (t >= 0 && t < static_cast<double>(fonts.size())) {
        const std::string& name = fonts[static_cast<std::size_t>(t)];
        const fonts::ResolvedFont guess = fonts::guess_from_postscript(name);
        s.font_family = guess.family;
        s.weight = guess.weight;
        s.italic = guess.italic;
        s.postscript_name = name;
      }
    }
  if (auto v = number_of(lookup(base, props, "FontSize"))) s.size_pt = *v * scale;
  // A stored Leading counts just when AutoLeading is explicitly false. Otherwise `leading_pt`
  // keeps its default, whatever number the sheet holds.
  if (auto a = flag_of(lookup(base, props, "AutoLeading")); a && !*a)
    if (auto v = number_of(lookup(base, props, "Leading"))) s.leading_pt = *v * scale;
  if (auto v = number_of(lookup(base, props, "Tracking"))) s.tracking = *v;
  if (auto v = number_of(lookup(base, props, "BaselineShift"))) s.baseline_shift_pt = *v * scale;
  if (auto v = number_of(lookup(base, props, "HorizontalScale"))) s.horizontal_scale = *v;
  if (auto v = number_of(lookup(base, props, "VerticalScale"))) s.vertical_scale = *v;
  if (auto v = flag_of(lookup(base, props, "FauxBold"))) s.faux_bold = *v;
  if (auto v = flag_of(lookup(base, props, "FauxItalic"))) s.faux_italic = *v;
  if (auto v = flag_of(lookup(base, props, "Underline"))) s.underline = *v;
  if (auto v = flag_of(lookup(base, props, "Strikethrough"))) s.strikethrough = *v;
  if (auto v = flag_of(lookup(base, props, "Ligatures"))) s.ligatures = *v;
  if (auto v = flag_of(lookup(base, props, "DLigatures"))) s.discretionary_ligatures = *v;
  // Features that are switched off leave no entry; those that are on get the value 1.
  for (const Feature& f : kFeatures)
    if (auto v = flag_of(lookup(base, props, f.key)); v && *v) s.features.push_back(FontFeature{std::string(f.tag), 1});
  // For a layer with text these two fields are provisional: `text_layer_from_tysh` sets them again
  // per character, because the file stores them on later characters than the ones they belong to.
  if (auto v = flag_of(lookup(base, props, "AutoKerning"))) s.kerning = *v ? Kerning::Metrics : Kerning::Off;
  if (auto v = number_of(lookup(base, props, "Kerning"))) s.kern = std::isfinite(*v) ? *v : 0.0f;
  if (const Value* c = lookup(base, props, "FontCaps"))
    if (auto n = c->number(); n && std::isfinite(*n)) {
      const double t = std::trunc(*n);
      s.caps = t == 1 ? Caps::SmallCaps : t == 2 ? Caps::AllCaps : Caps::Normal;
    }
  const Value* fill = lookup(base, props, "FillColor");
  // The count of numbers picks the colour mode, and the Type entry is not consulted: 2 is gray, 4
  // is RGB, 5 is CMYK, alpha first in each. So 1, 0.5, 0, 0 is an opaque half red, and another
  // count leaves the default colour.
  const std::vector<double> values = fill != nullptr && fill->as_dict() != nullptr ? arr_f(fill->get("Values"))
                                                                                   : std::vector<double>{};
  const auto f = [&](std::size_t i) { return static_cast<float>(values[i]); };
  if (values.size() == 2) {
    s.color = Color{ColorMode::Grayscale, {f(1), 0, 0, 0}, f(0)};
  } else if (values.size() == 4) {
    s.color = Color{ColorMode::Rgb, {f(1), f(2), f(3), 0}, f(0)};
  } else if (values.size() == 5) {
    s.color = Color{ColorMode::Cmyk, {f(1), f(2), f(3), f(4)}, f(0)};
  }
  return s;
}

ParagraphStyle para_style(const Value* base, const Value& props, float scale) {
  ParagraphStyle p;
  if (const Value* j = lookup(base, props, "Justification"))
    if (auto n = j->number(); n && std::isfinite(*n)) {
      // Indexed by the Justification number. `paragraph_properties` writes the same numbers in its
      // switch, so the two must change together. A number outside 0 to 6 leaves the default
      // alignment.
      static constexpr TextAlign kAlign[] = {TextAlign::Left,         TextAlign::Right,        TextAlign::Center,
                                             TextAlign::JustifyLeft,  TextAlign::JustifyRight, TextAlign::JustifyCenter,
                                             TextAlign::JustifyAll};
      const double t = std::trunc(*n);
      if (t >= 0 && t < 7) p.align = kAlign[static_cast<std::size_t>(t)];
    }
  if (auto v = number_of(lookup(base, props, "FirstLineIndent"))) p.first_line_indent_pt = *v * scale;
  if (auto v = number_of(lookup(base, props, "StartIndent"))) p.start_indent_pt = *v * scale;
  if (auto v = number_of(lookup(base, props, "EndIndent"))) p.end_indent_pt = *v * scale;
  if (auto v = number_of(lookup(base, props, "SpaceBefore"))) p.space_before_pt = *v * scale;
  if (auto v = number_of(lookup(base, props, "SpaceAfter"))) p.space_after_pt = *v * scale;
  if (auto v = flag_of(lookup(base, props, "AutoHyphenate"))) p.hyphenate = *v;
  // The same key as in a style sheet, but there it is a boolean and here a number.
  if (auto v = number_of(lookup(base, props, "AutoLeading"))) p.auto_leading = *v;
  return p;
}

// The reverse of `char_style`: points are divided by `scale`, so 24 pt at a resolution of 144 is
// stored as 48 again. `font` is a position in the FontSet that the caller builds.
// `build_engine_data` overwrites AutoKerning and Kerning afterwards, since a run's entries there
// speak of earlier characters.
Value style_sheet_data(const CharStyle& s, std::int64_t font, float scale) {
  const auto real = [](double d) { return Value::real(d); };
  const double sc = static_cast<double>(scale);
  // The clamp comes before the cast, whose result would be undefined for a value beyond 64 bits; a
  // non-finite tracking is written as 0.
  const std::int64_t tracking = std::isfinite(s.tracking)
                                    ? static_cast<std::int64_t>(std::clamp(std::trunc(double(s.tracking)), -9.2e18, 9.2e18))
                                    : 0;
  std::int64_t kerning = 0;
  if (std::isfinite(s.kern)) {
    const double t = std::clamp(std::trunc(double(s.kern)), -2147483648.0, 2147483647.0);
    kerning = std::clamp<std::int64_t>(static_cast<std::int64_t>(t), -10000, 10000);
  }
  const std::int64_t caps = s.caps == Caps::SmallCaps ? 1 : s.caps == Caps::AllCaps ? 2 : 0;
  Value fill;
  // Gray and CMYK keep their own components, while other modes go through `to_rgb`. Alpha leads
  // the list, as `char_style` expects it.
  if (s.color.mode == ColorMode::Grayscale) {
    fill = Value::dict({{"Type", Value::integer(0)},
                        {"Values", Value::array({real(s.color.alpha), real(s.color.c[0])})}});
  } else if (s.color.mode == ColorMode::Cmyk) {
    fill = Value::dict({{"Type", Value::integer(2)},
                        {"Values", Value::array({real(s.color.alpha), real(s.color.c[0]), real(s.color.c[1]),
                                                 real(s.color.c[2]), real(s.color.c[3])})}});
  } else {
    const auto rgb = s.color.to_rgb();
    fill = Value::dict({{"Type", Value::integer(1)},
                        {"Values", Value::array({real(s.color.alpha), real(rgb[0]), real(rgb[1]), real(rgb[2])})}});
  }
  Value::Dict d{
      {"Font", Value::integer(font)},
      {"FontSize", real(double(s.size_pt) / sc)},
      {"FauxBold", Value::boolean(s.faux_bold)},
      {"FauxItalic", Value::boolean(s.faux_italic)},
      {"AutoLeading", Value::boolean(!s.leading_pt)},
      {"Leading", real(s.leading_pt ? double(*s.leading_pt) / sc : 0.0)},
      {"HorizontalScale", real(s.horizontal_scale)},
      {"VerticalScale", real(s.vertical_scale)},
      {"Tracking", Value::integer(tracking)},
      {"AutoKerning", Value::boolean(s.kerning != Kerning::Off)},
      {"Kerning", Value::integer(kerning)},
      {"BaselineShift", real(double(s.baseline_shift_pt) / sc)},
      {"FontCaps", Value::integer(caps)},
      {"Underline", Value::boolean(s.underline)},
      {"Strikethrough", Value::boolean(s.strikethrough)},
      {"Ligatures", Value::boolean(s.ligatures)},
      {"DLigatures", Value::boolean(s.discretionary_ligatures)},
      {"FillFlag", Value::boolean(true)},
      {"FillColor", std::move(fill)},
  };
  for (const Feature& f : kFeatures)
    if (std::ranges::any_of(s.features, [&](const FontFeature& x) { return x.tag == f.tag && x.value != 0; }))
      d.push_back(Entry{std::string(f.key), Value::boolean(true)});
  return Value::dict(std::move(d));
}

// Divides by `scale` to undo what `para_style` multiplied. LeadingType has no counterpart in the
// style and is written as a constant.
Value paragraph_properties(const ParagraphStyle& p, float scale) {
  const double sc = static_cast<double>(scale);
  std::int64_t j = 0;
  switch (p.align) {
    case TextAlign::Left: j = 0; break;
    case TextAlign::Right: j = 1; break;
    case TextAlign::Center: j = 2; break;
    case TextAlign::JustifyLeft: j = 3; break;
    case TextAlign::JustifyRight: j = 4; break;
    case TextAlign::JustifyCenter: j = 5; break;
    case TextAlign::JustifyAll: j = 6; break;
  }
  return Value::dict({
      {"Justification", Value::integer(j)},
      {"FirstLineIndent", Value::real(double(p.first_line_indent_pt) / sc)},
      {"StartIndent", Value::real(double(p.start_indent_pt) / sc)},
      {"EndIndent", Value::real(double(p.end_indent_pt) / sc)},
      {"SpaceBefore", Value::real(double(p.space_before_pt) / sc)},
      {"SpaceAfter", Value::real(double(p.space_after_pt) / sc)},
      {"AutoHyphenate", Value::boolean(p.hyphenate)},
      {"AutoLeading", Value::real(p.auto_leading)},
      {"LeadingType", Value::integer(0)},
  });
}

// One element of a FontSet. A style's Font number is the position of such an element, and reading
// takes just the Name from it.
Value font_entry(const std::string& name) {
  return Value::dict({{"Name", Value::str(name)},
                      {"Script", Value::integer(0)},
                      {"FontType", Value::integer(1)},
                      {"Synthetic", Value::integer(0)}});
}

// A stored name is returned as it is, so a font read from a file keeps its exact name. Otherwise
// one is composed: `Open Sans` at 700 italic gives `OpenSans-BoldItalic`, at 400 italic
// `OpenSans-Italic`. `build_engine_data` treats the result as the font's identity, so styles with
// the same result share one FontSet entry.
std::string postscript_for(const CharStyle& s) {
  if (s.postscript_name) return *s.postscript_name;
  std::string family = s.font_family.empty() ? std::string("Inter") : s.font_family;
  std::erase(family, ' ');
  const unsigned w = s.weight;
  // Weights snap to the nearest named step: 450 is still Regular, 451 is Medium, and whatever
  // exceeds 850 is Black.
  std::string word = w <= 150   ? "Thin"
                     : w <= 250 ? "ExtraLight"
                     : w <= 350 ? "Light"
                     : w <= 450 ? "Regular"
                     : w <= 550 ? "Medium"
                     : w <= 650 ? "SemiBold"
                     : w <= 750 ? "Bold"
                     : w <= 850 ? "ExtraBold"
                                : "Black";
  if (s.italic) word = word == "Regular" ? std::string("Italic") : word + "Italic";
  return family + "-" + word;
}

// ---- Type-tool block: reading -------------------------------------------------------------

std::optional<TySh> parse_tysh(std::span<const std::uint8_t> bytes) {
  // The fixed head takes 52 bytes: a 16-bit version, six 64-bit transform numbers and the 16-bit
  // version in front of the text descriptor, 2 + 48 + 2. This check is what permits the reads
  // below to be dereferenced without a test.
  if (bytes.size() < 52) return std::nullopt;
  TySh out;
  P::Reader r(bytes);
  (void)r.u16();
  for (double& m : out.transform) m = *r.f64();
  auto text = P::VersionedDescriptor::parse_prefix(bytes.subspan(52));
  if (!text) return std::nullopt;
  out.text = std::move(text->first.descriptor);
  std::size_t at = 52 + text->second;
  // Two version bytes stand before the warp descriptor. A block that ends right behind the text is
  // still accepted, with no warp and default bounds.
  if (bytes.size() - at >= 2) {
    if (auto warp = P::VersionedDescriptor::parse_prefix(bytes.subspan(at + 2))) {
      out.warp = std::move(warp->first.descriptor);
      at += 2 + warp->second;
    }
  }
  P::Reader b(bytes.subspan(at));
  for (std::int32_t& v : out.bounds) {
    // A block that ends early leaves the remaining bounds at their defaults instead of failing.
    if (b.remaining() < 4) break;
    v = *b.i32();
  }
  return out;
}

// Gives the text of the enumeration's value, whether that is a four-character code or a longer
// name. A missing item and one of another type both give none, so callers supply their own
// default.
std::optional<std::string> enum_value(const std::vector<P::Item>& items, std::string_view key) {
  const P::Value* v = item_value(items, key);
  const auto* e = v != nullptr ? v->as<P::Value::Enumerated>() : nullptr;
  if (e == nullptr) return std::nullopt;
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(e->value.bytes.data()), e->value.bytes.size()));
}

// All four edges must be present and finite, with left below right and top below bottom. The
// translation correction in `text_layer_from_tysh` takes a missing rectangle as no evidence and
// leaves the transform alone.
std::optional<std::array<double, 4>> descriptor_rect(const std::vector<P::Item>& items) {
  const P::Value* v = item_value(items, "boundingBox");
  const P::Descriptor* d = v != nullptr ? v->object() : nullptr;
  if (d == nullptr || d->items.empty()) return std::nullopt;
  const auto l = desc_number(item_value(d->items, "Left"));
  // The trailing space belongs to the four-byte key.
  const auto t = desc_number(item_value(d->items, "Top "));
  const auto r = desc_number(item_value(d->items, "Rght"));
  const auto b = desc_number(item_value(d->items, "Btom"));
  if (!l || !t || !r || !b) return std::nullopt;
  if (!std::isfinite(*l) || !std::isfinite(*t) || !std::isfinite(*r) || !std::isfinite(*b)) return std::nullopt;
  if (!(*l < *r) || !(*t < *b)) return std::nullopt;
  return std::array<double, 4>{*l, *t, *r, *b};
}

// The position of the layer's object in the Txt2 list, limited to 16 bits. None means that the
// block names no usable index, which is not the same as index 0.
std::optional<std::uint16_t> text_index(std::span<const std::uint8_t> bytes) {
  const auto block = parse_tysh(bytes);
  if (!block) return std::nullopt;
  const P::Value* v = item_value(block->text.items, "TextIndex");
  const auto* l = v != nullptr ? v->as<P::Value::Integer>() : nullptr;
  if (l == nullptr || l->v < 0 || l->v >= 65536) return std::nullopt;
  return static_cast<std::uint16_t>(l->v);
}

// True needs evidence: a block or tree that does not parse, or one without an Editor text, gives
// false and not blank.
bool engine_text_is_blank(std::span<const std::uint8_t> bytes) {
  const auto block = parse_tysh(bytes);
  if (!block) return false;
  const auto root = engine_root(*block);
  if (!root) return false;
  const Value* t = root->path({"EngineDict", "Editor", "Text"});
  const std::string* text = t != nullptr ? t->text() : nullptr;
  if (text == nullptr) return false;
  return utf8::trim_white_space(*text).empty();
}

namespace {

// Knows short and long spellings, because `antialias_id` itself writes a mix of the two. An absent
// or unknown value means Smooth.
AntiAlias antialias_of(const std::optional<std::string>& v) {
  if (!v) return AntiAlias::Smooth;
  const std::string& s = *v;
  if (s == "Anno" || s == "antiAliasNone") return AntiAlias::None;
  if (s == "AnSh" || s == "antiAliasSharp") return AntiAlias::Sharp;
  if (s == "AnCr" || s == "antiAliasCrisp") return AntiAlias::Crisp;
  if (s == "AnSt" || s == "antiAliasStrong") return AntiAlias::Strong;
  if (s == "antiAliasPlatformGray") return AntiAlias::Windows;
  if (s == "antiAliasPlatformLCD") return AntiAlias::WindowsLcd;
  return AntiAlias::Smooth;
}

// The chosen element of a sheet set: at the normal index, else the first; null when none.
const Value* normal_sheet(const Value& resources, std::string_view index_key, std::string_view set_key) {
  const Value* set = resources.get(set_key);
  const Value::Array* a = set != nullptr ? set->as_array() : nullptr;
  if (a == nullptr || a->empty()) return nullptr;
  const std::int64_t i = index_of(resources.get(index_key)).value_or(0);
  if (i < 0 || i >= static_cast<std::int64_t>(a->size())) return &a->front();
  return &(*a)[static_cast<std::size_t>(i)];
}

// The kerning entries of one stored style run, with its length in UTF-8 bytes. They are kept apart
// from the run's `CharStyle` because they apply to characters before the one that carries them.
struct KernRecord {
  std::uint64_t len;
  bool auto_kerning;
  float kerning;
};

}  // namespace

// Takes text, orientation, anti-aliasing and warp from the descriptor first and then turns to the
// EngineData tree for fonts, runs, paragraphs and shape. Without a tree that parses, the layer
// comes back with its plain text and no runs. Missing or mistyped parts within the tree are
// skipped, so none is returned just for a block that `parse_tysh` refuses.
std::optional<TextLayer> text_layer_from_tysh(std::span<const std::uint8_t> bytes, float resolution) {
  const auto block = parse_tysh(bytes);
  if (!block) return std::nullopt;
  const auto& items = block->text.items;
  TextLayer layer;
  layer.transform = Affine{block->transform};

  std::optional<std::string> descriptor_text;
  if (const P::Value* v = item_value(items, "Txt "))
    if (const auto* t = v->as<P::Value::Text>()) descriptor_text = units_text(t->s);

  const auto ornt = enum_value(items, "Ornt");
  if (ornt && *ornt == "Vrtc") layer.orientation = Orientation::Vertical;
  layer.antialias = antialias_of(enum_value(items, "AntA"));

  if (block->warp) {
    // An absent style counts as `warpNone`, and both leave the layer without a warp.
    const std::string style = enum_value(block->warp->items, "warpStyle").value_or("warpNone");
    if (style != "warpNone") {
      TextWarp w;
      w.style = style;
      w.value = static_cast<float>(desc_number(item_value(block->warp->items, "warpValue")).value_or(0));
      w.horizontal_distortion = static_cast<float>(desc_number(item_value(block->warp->items, "warpPerspective")).value_or(0));
      w.vertical_distortion =
          static_cast<float>(desc_number(item_value(block->warp->items, "warpPerspectiveOther")).value_or(0));
      const auto rotate = enum_value(block->warp->items, "warpRotate");
      w.horizontal = !(rotate && *rotate == "Vrtc");
      layer.warp = std::move(w);
    }
  }
  const float scale = scale_of(resolution);

  const auto root = engine_root(*block);
  if (!root) {
    layer.text = descriptor_text ? replace_all(*descriptor_text, '\r', '\n') : std::string();
    return layer;
  }
  const Value* engine = root->as_dict() != nullptr ? root->get("EngineDict") : nullptr;
  const auto at = [&](std::initializer_list<std::string_view> keys) -> const Value* {
    return engine != nullptr ? engine->path(keys) : nullptr;
  };

  // The tree is asked just when the descriptor has no orientation at all. The number 2 means
  // vertical, which `build_engine_data` writes as 2 * o.
  if (!ornt)
    if (auto wd = number_of(at({"Rendered", "Shapes", "WritingDirection"})); wd && *wd == 2.0f)
      layer.orientation = Orientation::Vertical;

  // Kept with its CR line ends and its closing CR, because the run lengths below are counted over
  // this text and not over `layer.text`.
  std::string engine_text;
  if (const Value* t = at({"Editor", "Text"}))
    if (const std::string* s = t->text()) engine_text = *s;
  if (descriptor_text) {
    layer.text = replace_all(*descriptor_text, '\r', '\n');
  } else if (!engine_text.empty()) {
    std::string t = engine_text;
    // Exactly one CR goes, the closing one. An empty last line is stored as a further CR before it
    // and stays.
    if (t.back() == '\r') t.pop_back();
    layer.text = replace_all(std::move(t), '\r', '\n');
  }

  // Resources: fonts and the normal sheets.
  std::vector<std::string> fonts;
  const Value* normal_char = nullptr;
  const Value* normal_para = nullptr;
  if (root->as_dict() != nullptr) {
    const Value* res = root->get("ResourceDict");
    // DocumentResources is asked just when there is no ResourceDict at all, not when that one
    // lacks an entry.
    if (res == nullptr) res = root->get("DocumentResources");
    if (res != nullptr && res->as_dict() != nullptr) {
      if (const Value* fs = res->get("FontSet"); fs != nullptr && fs->as_array() != nullptr)
        for (const Value& e : *fs->as_array()) {
          const Value* n = e.as_dict() != nullptr ? e.get("Name") : nullptr;
          const std::string* s = n != nullptr ? n->text() : nullptr;
          // A font without a readable name still takes its place in the list, as styles refer to
          // fonts by position.
          fonts.push_back(s != nullptr ? *s : std::string());
        }
      if (const Value* sheet = normal_sheet(*res, "TheNormalStyleSheet", "StyleSheetSet"))
        normal_char = sheet->get("StyleSheetData");
      if (const Value* sheet = normal_sheet(*res, "TheNormalParagraphSheet", "ParagraphSheetSet"))
        normal_para = sheet->get("Properties");
    }
  }

  // Character runs.
  std::vector<KernRecord> records;
  const Value* style_run = at({"StyleRun"});
  if (style_run != nullptr && style_run->as_dict() != nullptr) {
    std::vector<const Value*> dicts;
    if (const Value* ra = style_run->get("RunArray"); ra != nullptr && ra->as_array() != nullptr)
      for (const Value& e : *ra->as_array()) {
        const Value* sheet = e.as_dict() != nullptr ? e.get("StyleSheet") : nullptr;
        const Value* data = sheet != nullptr && sheet->as_dict() != nullptr ? sheet->get("StyleSheetData") : nullptr;
        if (data != nullptr) dicts.push_back(data);
      }
    const std::vector<double> lengths = arr_f(style_run->get("RunLengthArray"));
    const std::vector<std::uint64_t> bytes_len = utf16_to_byte_lengths(engine_text, lengths);
    // Sheets and lengths are paired by position, and a surplus on either side is ignored.
    const std::size_t n = std::min(dicts.size(), bytes_len.size());
    for (std::size_t i = 0; i < n; ++i) {
      // Looked up here besides `char_style`, so that the records hold the values as stored, before
      // they are moved to other characters. Without an entry, automatic kerning counts as on.
      const bool autok = flag_of(lookup(normal_char, *dicts[i], "AutoKerning")).value_or(true);
      float k = number_of(lookup(normal_char, *dicts[i], "Kerning")).value_or(0.0f);
      if (!std::isfinite(k)) k = 0;
      records.push_back(KernRecord{bytes_len[i], autok, k});
      layer.runs.push_back(TextRun{bytes_len[i], char_style(normal_char, *dicts[i], fonts, scale)});
    }
    layer.runs = layer.char_runs();
  }

  // Manual kerning sits on the run of the following character, switched-off automatic
  // kerning on the run of the character after that.
  if (!layer.text.empty()) {
    const std::vector<Char> cs = chars_of(layer.text);
    const std::size_t n = cs.size();
    std::vector<float> kern(n, 0.0f);
    std::vector<bool> off(n, false);
    // Runs one step past the last character: position n is the closing CR, whose record holds the
    // kerning of the last character. For `AV` with a Kerning of -50 stored on the second
    // character, i = 1 finds that record and sets kern[0] to -50, so the value between the two
    // letters belongs to the first. A position without a record ends the loop.
    for (std::size_t i = 0; i <= n; ++i) {
      const std::uint64_t o = i < n ? cs[i].offset : layer.text.size();
      std::uint64_t start = 0;
      const KernRecord* rec = nullptr;
      for (const KernRecord& k : records) {
        // `start` is the sum of the lengths before this record. Comparing the difference avoids
        // the sum start + len, which could wrap, and a record of length zero matches nothing.
        if (o >= start && o - start < k.len) {
          rec = &k;
          break;
        }
        start += k.len;
      }
      if (rec == nullptr) break;
      // A manual kern also marks automatic kerning as off for the character it belongs to.
      if (rec->kerning != 0 && i >= 1) kern[i - 1] = rec->kerning, off[i - 1] = true;
      if (!rec->auto_kerning && i >= 2) off[i - 2] = true;
    }
    const std::vector<TextRun> runs = layer.char_runs();
    std::vector<TextRun> out;
    std::size_t ri = 0;
    std::uint64_t run_end = runs.empty() ? 0 : runs[0].len;
    for (std::size_t i = 0; i < n; ++i) {
      while (ri + 1 < runs.size() && cs[i].offset >= run_end) run_end += runs[++ri].len;
      CharStyle style = runs[ri].style;
      // Kern and kerning now come from the two arrays and replace what `char_style` set. Since
      // they can change within a stored run, the runs are rebuilt character by character, and
      // neighbours with an equal style are joined again.
      style.kern = kern[i];
      style.kerning = off[i] ? Kerning::Off : Kerning::Metrics;
      if (!out.empty() && out.back().style == style) out.back().len += cs[i].bytes;
      else out.push_back(TextRun{cs[i].bytes, std::move(style)});
    }
    layer.runs = std::move(out);
  }

  // Paragraph runs.
  const Value* para_run = at({"ParagraphRun"});
  if (para_run != nullptr && para_run->as_dict() != nullptr) {
    std::vector<const Value*> dicts;
    if (const Value* ra = para_run->get("RunArray"); ra != nullptr && ra->as_array() != nullptr)
      for (const Value& e : *ra->as_array()) {
        const Value* sheet = e.as_dict() != nullptr ? e.get("ParagraphSheet") : nullptr;
        const Value* props = sheet != nullptr && sheet->as_dict() != nullptr ? sheet->get("Properties") : nullptr;
        if (props != nullptr) dicts.push_back(props);
      }
    // Paragraph lengths count the closing CR as well, so they too are measured over `engine_text`.
    const std::vector<std::uint64_t> bytes_len = utf16_to_byte_lengths(engine_text, arr_f(para_run->get("RunLengthArray")));
    const std::size_t n = std::min(dicts.size(), bytes_len.size());
    for (std::size_t i = 0; i < n; ++i) layer.paragraphs.push_back(ParagraphRun{bytes_len[i], para_style(normal_para, *dicts[i], scale)});
  }

  // Shape.
  const Value* children = at({"Rendered", "Shapes", "Children"});
  // Just the first shape is looked at, and it must be a dictionary. The translation correction
  // further down depends on it as well.
  const Value* child = children != nullptr && children->as_array() != nullptr && !children->as_array()->empty() &&
                               children->as_array()->front().as_dict() != nullptr
                           ? &children->as_array()->front()
                           : nullptr;
  if (child != nullptr) {
    const Value* st = child->get("ShapeType");
    const bool box = st != nullptr && ((st->as_real() && std::isfinite(*st->as_real()) && std::trunc(*st->as_real()) == 1) ||
                                       (st->as_integer() && *st->as_integer() == 1));
    if (box) {
      // format identifier: "Cookie" and "Photoshop" are the text engine data's own key names.
      const std::vector<double> b = arr_f(child->path({"Cookie", "Photoshop", "BoxBounds"}));
      // BoxBounds holds left, top, right and bottom: 10, 20, 110, 70 becomes a box at 10, 20 that
      // is 100 wide and 50 high. Another count leaves the default shape.
      if (b.size() == 4)
        layer.shape.shape = TextShape::Box{static_cast<float>(b[0]), static_cast<float>(b[1]),
                                           static_cast<float>(b[2] - b[0]), static_cast<float>(b[3] - b[1])};
    }
  }

  // Translation correction: point text whose translation was stored beside a bounding box
  // far from the origin.
  if (child != nullptr && root->as_dict() != nullptr && !root->as_dict()->empty()) {
    const std::vector<double> pb = arr_f(child->path({"Cookie", "Photoshop", "PointBase"}));
    const Value* pbv = child->path({"Cookie", "Photoshop", "PointBase"});
    // The size of the raw array is tested besides that of `pb`, because `arr_f` leaves out
    // elements that are no numbers: two zeros and a string would otherwise pass as a pair.
    const bool zero_base = pbv != nullptr && pbv->as_array() != nullptr && pbv->as_array()->size() == 2 && pb.size() == 2 &&
                           pb[0] == 0 && pb[1] == 0;
    const auto rect = descriptor_rect(items);
    auto& m = layer.transform.m;
    if (zero_base && rect) {
      const double left = (*rect)[0], top = (*rect)[1];
      const bool finite = std::ranges::all_of(m, [](double x) { return std::isfinite(x); }) && std::isfinite(left) &&
                          std::isfinite(top);
      // With an identity matrix, a bounding box that starts at 5000, 0 and a translation of -5000,
      // 0, the corner maps to dx = 5000 and the corrected translation is 0, 0. That is nearer the
      // origin, so it is applied. Where the sum would not come nearer, or the values stay within
      // 1024 and 4096, the transform remains as stored.
      if (finite && std::max(std::fabs(left), std::fabs(top)) > 1024 && std::max(std::fabs(m[4]), std::fabs(m[5])) > 4096) {
        const double dx = left * m[0] + top * m[2], dy = left * m[1] + top * m[3];
        if (std::max(std::fabs(m[4] + dx), std::fabs(m[5] + dy)) < std::max(std::fabs(m[4]), std::fabs(m[5]))) {
          m[4] += dx;
          m[5] += dy;
        }
      }
    }
  }
  if (!layer.runs.empty()) layer.sync_summary();
  return layer;
}

// ---- Type-tool block: writing -------------------------------------------------------------

namespace {

void put_f64(P::Bytes& out, double d) { P::put_be(out, std::bit_cast<std::uint64_t>(d), 8); }

// Stands in for the warp of a layer that has none, since `write_tysh` puts a warp descriptor into
// each block.
P::Descriptor default_warp() {
  P::Descriptor d = P::Descriptor::create("warp");
  d.items.push_back(P::Item{P::Id::of("warpStyle"),
                            P::Value{P::Value::Enumerated{P::Id::of("warpStyle"), P::Id::of("warpNone")}}});
  d.items.push_back(P::Item{P::Id::of("warpValue"), P::Value::dbl(0)});
  d.items.push_back(P::Item{P::Id::of("warpPerspective"), P::Value::dbl(0)});
  d.items.push_back(P::Item{P::Id::of("warpPerspectiveOther"), P::Value::dbl(0)});
  d.items.push_back(P::Item{P::Id::of("warpRotate"), P::Value::enumerated("Ornt", "Hrzn")});
  return d;
}

// Clamps before the cast, which would be undefined outside the 32-bit range. NaN is caught first,
// because no comparison within a clamp would stop it.
std::int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// `r` holds edges, not a width and a height: left, top, right, bottom, as `text_rect` returns
// them.
P::Descriptor rect_desc(std::string_view cls, const std::array<float, 4>& r) {
  P::Descriptor d;
  d.class_id = P::Id::of(cls);
  d.items.push_back(P::Item{P::Id::of("Left"), P::Value::unit_float("#Pnt", r[0])});
  d.items.push_back(P::Item{P::Id::of("Top "), P::Value::unit_float("#Pnt", r[1])});
  d.items.push_back(P::Item{P::Id::of("Rght"), P::Value::unit_float("#Pnt", r[2])});
  d.items.push_back(P::Item{P::Id::of("Btom"), P::Value::unit_float("#Pnt", r[3])});
  return d;
}

// Each spelling must be one that `antialias_of` knows, or it reads back as Smooth. `AnSm` relies
// on exactly that, for it is not listed there.
std::string_view antialias_id(AntiAlias a) {
  switch (a) {
    case AntiAlias::None: return "Anno";
    case AntiAlias::Sharp: return "antiAliasSharp";
    case AntiAlias::Crisp: return "AnCr";
    case AntiAlias::Strong: return "AnSt";
    case AntiAlias::Smooth: return "AnSm";
    case AntiAlias::Windows: return "antiAliasPlatformGray";
    case AntiAlias::WindowsLcd: return "antiAliasPlatformLCD";
  }
  return "AnSm";
}

// EngineData's AntiAlias number, in the order other readers of these files use (Sharp
// came last): 0 None, 1 Crisp, 2 Strong, 3 Smooth, 4 Sharp. The desktop's own methods,
// which the number cannot name, are written as Sharp. Reading takes the descriptor's
// "AntA" enumeration, which names the method.
std::int64_t antialias_code(AntiAlias a) {
  switch (a) {
    case AntiAlias::None: return 0;
    case AntiAlias::Crisp: return 1;
    case AntiAlias::Strong: return 2;
    case AntiAlias::Smooth: return 3;
    case AntiAlias::Sharp:
    case AntiAlias::Windows:
    case AntiAlias::WindowsLcd: return 4;
  }
  return 3;
}

// The layer's text rectangle in text space: the box, or the ink bounds of point text.
std::array<float, 4> text_rect(const TextLayer& layer, const std::optional<std::array<float, 4>>& ink) {
  // Point text without ink bounds gives a rectangle of zeros, which `build_tysh` then writes as
  // bounds.
  if (const auto* b = layer.shape.box()) return {b->x, b->y, b->x + b->width, b->y + b->height};
  return ink.value_or(std::array<float, 4>{0, 0, 0, 0});
}

// The copy of an existing entry, or an empty dictionary.
Value existing_dict(const Value& parent, std::string_view key) {
  // The result is a copy, so a caller has to `set` it on the parent again for its changes to
  // count.
  if (const Value* v = parent.get(key)) return *v;
  return Value::dict();
}

// The resources of a ResourceDict (or DocumentResources treated alike).
void fill_resources(Value& res, const Value& fonts, const std::vector<TextRun>& runs, float scale) {
  // The FontSet is replaced each time, because the Font numbers in the new style runs are
  // positions in it. The sheets and their indices are added just when missing, so the ones in a
  // kept tree survive.
  res.set("FontSet", fonts);
  if (res.as_dict() == nullptr) return;
  const auto set_missing = [&](std::string_view key, Value v) {
    if (res.get(key) == nullptr) res.set(key, std::move(v));
  };
  const CharStyle first = runs.empty() ? CharStyle{} : runs.front().style;
  set_missing("StyleSheetSet", Value::array({Value::dict({{"Name", Value::str("Normal RGB")},
                                                          {"StyleSheetData", style_sheet_data(first, 0, scale)}})}));
  set_missing("ParagraphSheetSet",
              Value::array({Value::dict({{"Name", Value::str("Normal RGB")},
                                         {"DefaultStyleSheet", Value::integer(0)},
                                         {"Properties", paragraph_properties(ParagraphStyle{}, scale)}})}));
  set_missing("TheNormalStyleSheet", Value::integer(0));
  set_missing("TheNormalParagraphSheet", Value::integer(0));
}

}  // namespace

// Puts out the layout that `parse_tysh` reads: version, six doubles, text version and descriptor,
// warp version and descriptor, four 32-bit bounds. The widths before the text descriptor must add
// up to the 52 bytes expected there.
std::vector<std::uint8_t> write_tysh(const TySh& block) {
  P::Bytes out;
  P::put_u16(out, 1);
  for (double m : block.transform) put_f64(out, m);
  P::put_u16(out, 50);
  P::put(out, P::VersionedDescriptor{16, block.text}.to_bytes());
  P::put_u16(out, 1);
  P::put(out, P::VersionedDescriptor{16, block.warp ? *block.warp : default_warp()}.to_bytes());
  for (std::int32_t b : block.bounds) P::put_u32(out, static_cast<std::uint32_t>(b));
  return out;
}

// Decodes the block, replaces the one item and encodes everything anew, so the result is this
// writer's encoding and not a patch of the input bytes. None means that the block did not parse.
std::optional<std::vector<std::uint8_t>> set_text_index(std::span<const std::uint8_t> bytes, std::int32_t index) {
  auto block = parse_tysh(bytes);
  if (!block) return std::nullopt;
  set_item(block->text, "TextIndex", P::Value::integer(index));
  return write_tysh(*block);
}

// Starts from a copy of `kept`, so that entries not handled here survive, and then replaces text,
// runs, shape and fonts. A null `kept`, or one that is no dictionary, gives a new tree. The
// lengths written are UTF-16 units over the text with its closing CR, and kerning is moved to
// later characters, the form that `text_layer_from_tysh` undoes.
Value build_engine_data(const TextLayer& layer, const Value* kept, float resolution) {
  const float scale = scale_of(resolution);
  Value root = kept != nullptr && kept->as_dict() != nullptr
                   ? *kept
                   : Value::dict({{"EngineDict", Value::dict()}, {"ResourceDict", Value::dict()}});
  if (const Value* e = root.get("EngineDict"); e == nullptr || e->as_dict() == nullptr) root.set("EngineDict", Value::dict());
  // A reference into root's vector of entries. Adding an entry to `root` may move them, so the
  // missing EngineDict is added before this line, and DocumentResources is added after the last
  // use of `engine`.
  Value& engine = *root.get_mut("EngineDict");

  const std::vector<TextRun> runs = layer.char_runs();
  const std::vector<ParagraphRun> paras = layer.paragraph_runs();
  // The closing CR is part of the stored text, and the last style run and the last paragraph each
  // count it.
  const std::string text = replace_all(layer.text, '\n', '\r') + "\r";

  std::vector<std::string> fonts;
  if (kept != nullptr)
    if (const Value* fs = kept->path({"ResourceDict", "FontSet"}); fs != nullptr && fs->as_array() != nullptr)
      for (const Value& e : *fs->as_array()) {
        // Kept fonts come first and in their old order, with an empty name for an unreadable
        // entry. The kept sheets refer to them by position, so new fonts can just be appended.
        std::string name;
        if (e.as_dict() != nullptr && !e.as_dict()->empty())
          if (const Value* n = e.get("Name"))
            if (const std::string* s = n->text(); s != nullptr && !s->empty()) name = *s;
        fonts.push_back(std::move(name));
      }

  // Characters with their run, their UTF-16 length, and the AutoKerning flag and Kerning
  // value they carry for the characters before them.
  const std::vector<Char> cs = chars_of(text);
  std::vector<std::size_t> run_of(cs.size(), 0);
  {
    std::size_t ri = 0;
    std::uint64_t end = runs.empty() ? 0 : runs[0].len;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      while (ri + 1 < runs.size() && cs[i].offset >= end) end += runs[++ri].len;
      // The closing CR lies beyond the last run's end and stays with that run, since `ri` stops at
      // the last one.
      run_of[i] = ri;
    }
  }
  const auto K = [&](std::size_t i) { return runs.empty() ? 0 : kern_units(runs[run_of[i]].style.kern); };
  const auto off = [&](std::size_t i) { return !runs.empty() && runs[run_of[i]].style.kerning == Kerning::Off; };
  struct Segment {
    std::size_t run;
    bool a;
    std::int64_t k;
    std::int64_t len;
  };
  std::vector<Segment> segments;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    bool a = true;
    std::int64_t k = 0;
    // Position 1 has one character before it, so its flag follows from that character's kern
    // alone. For `AVA` with a kern of -50 on the first letter, position 0 gets 0 and true,
    // position 1 gets -50 and false, and position 2 gets 0 and true again. On reading, the -50
    // found at position 1 goes back to position 0.
    if (i == 1) {
      k = K(0);
      a = k == 0;
    } else if (i >= 2) {
      k = K(i - 1);
      // Behind a manually kerned character the flag tells whether the next one is free of a kern,
      // so a row of manual kerns stays false throughout. Elsewhere it tells whether the character
      // two places back has its kerning switched off.
      a = K(i - 2) != 0 ? K(i - 1) == 0 : !off(i - 2);
    }
    const auto units = static_cast<std::int64_t>(utf16_units(cs[i].cp));
    // A segment ends where the run, the flag or the value changes, so one layer run may give
    // several style elements. Their lengths add up to the UTF-16 units of the whole text.
    if (!segments.empty() && segments.back().run == run_of[i] && segments.back().a == a && segments.back().k == k)
      segments.back().len += units;
    else
      segments.push_back(Segment{run_of[i], a, k, units});
  }
  Value::Array style_elements, style_lengths;
  for (const Segment& s : segments) {
    const CharStyle& style = runs[s.run].style;
    const std::string ps = postscript_for(style);
    // Fonts are matched by PostScript name, and a new one is appended. The insertion may move the
    // vector, so `f` is taken from its result before the index is worked out.
    auto f = std::ranges::find(fonts, ps);
    if (f == fonts.end()) f = fonts.insert(fonts.end(), ps);
    Value data = style_sheet_data(style, f - fonts.begin(), scale);
    data.set("AutoKerning", Value::boolean(s.a));
    data.set("Kerning", Value::integer(s.k));
    style_elements.push_back(Value::dict({{"StyleSheet", Value::dict({{"StyleSheetData", std::move(data)}})}}));
    style_lengths.push_back(Value::integer(s.len));
  }
  Value::Array para_elements, para_lengths;
  {
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < paras.size(); ++i) {
      // The start is limited to the text's size because substr throws beyond it; a length that
      // reaches past the end is cut by substr itself.
      const std::string_view slice = std::string_view(layer.text).substr(std::min<std::uint64_t>(start, layer.text.size()),
                                                                          paras[i].len);
      std::int64_t units = static_cast<std::int64_t>(utf8::to_utf16(slice).size());
      // Adds the closing CR, which `layer.text` does not contain, to the last paragraph.
      if (i + 1 == paras.size()) ++units;
      start += paras[i].len;
      para_elements.push_back(Value::dict(
          {{"ParagraphSheet", Value::dict({{"DefaultStyleSheet", Value::integer(0)},
                                           {"Properties", paragraph_properties(paras[i].style, scale)}})}}));
      para_lengths.push_back(Value::integer(units));
    }
  }

  // Editor, ParagraphRun and StyleRun are each copied out, changed and set back, so that other
  // keys in a kept tree survive. Rendered, further down, is built anew and loses them.
  Value editor = existing_dict(engine, "Editor");
  editor.set("Text", Value::str(text));
  engine.set("Editor", std::move(editor));
  Value pr = existing_dict(engine, "ParagraphRun");
  pr.set("RunArray", Value::array(std::move(para_elements)));
  pr.set("RunLengthArray", Value::array(std::move(para_lengths)));
  if (pr.get("IsJoinable") == nullptr) pr.set("IsJoinable", Value::integer(1));
  engine.set("ParagraphRun", std::move(pr));
  Value sr = existing_dict(engine, "StyleRun");
  sr.set("RunArray", Value::array(std::move(style_elements)));
  sr.set("RunLengthArray", Value::array(std::move(style_lengths)));
  if (sr.get("IsJoinable") == nullptr) sr.set("IsJoinable", Value::integer(2));
  engine.set("StyleRun", std::move(sr));
  engine.set("AntiAlias", Value::integer(antialias_code(layer.antialias)));
  if (engine.get("UseFractionalGlyphWidths") == nullptr) engine.set("UseFractionalGlyphWidths", Value::boolean(true));

  // `s` is 1 for a box and 0 for point text, `o` is 1 for vertical text. The reader looks for a
  // ShapeType of 1 and a WritingDirection of 2.
  const std::int64_t s = layer.shape.box() != nullptr ? 1 : 0;
  const std::int64_t o = layer.orientation == Orientation::Vertical ? 1 : 0;
  Value photoshop = Value::dict({{"ShapeType", Value::integer(s)}});
  if (const auto* b = layer.shape.box())
    photoshop.set("BoxBounds", Value::array({Value::real(b->x), Value::real(b->y), Value::real(b->x + b->width),
                                             Value::real(b->y + b->height)}));
  else
    photoshop.set("PointBase", Value::array({Value::real(0), Value::real(0)}));
  photoshop.set("Base", Value::dict({{"ShapeType", Value::integer(s)},
                                     {"TransformPoint0", Value::array({Value::real(1), Value::real(0)})},
                                     {"TransformPoint1", Value::array({Value::real(0), Value::real(1)})},
                                     {"TransformPoint2", Value::array({Value::real(0), Value::real(0)})}}));
  Value child = Value::dict({{"ShapeType", Value::integer(s)},
                             {"Procession", Value::integer(o)},
                             {"Lines", Value::dict({{"WritingDirection", Value::integer(2 * o)}, {"Children", Value::array()}})},
                             // "Cookie" and "Photoshop" are the text engine data's own key names.
                             {"Cookie", Value::dict({{"Photoshop", std::move(photoshop)}})}});
  engine.set("Rendered",
             Value::dict({{"Version", Value::integer(1)},
                          {"Shapes", Value::dict({{"WritingDirection", Value::integer(2 * o)},
                                                  {"Children", Value::array({std::move(child)})}})}}));

  Value::Array font_array;
  for (const std::string& f : fonts) font_array.push_back(font_entry(f));
  const Value fonts_value = Value::array(std::move(font_array));
  if (Value* res = root.get_mut("ResourceDict")) fill_resources(*res, fonts_value, runs, scale);
  if (Value* doc_res = root.get_mut("DocumentResources")) {
    fill_resources(*doc_res, fonts_value, runs, scale);
  } else {
    const Value* res = root.get("ResourceDict");
    // Without a kept DocumentResources, a copy of ResourceDict takes its place. It is made after
    // that dictionary has been filled, so it already holds the fonts and sheets.
    root.set("DocumentResources", res != nullptr ? *res : Value::dict());
  }
  return root;
}

// Uses the block the layer was read from, when there is one and it parses, as the base for both
// the descriptor and the tree, so that items the layer does not model are carried over. A block
// that does not parse is treated as absent, and everything is created anew.
std::vector<std::uint8_t> build_tysh(const TextLayer& layer, const std::optional<std::array<float, 4>>& ink,
                                     float resolution) {
  std::optional<TySh> kept;
  std::optional<Value> kept_root;
  if (layer.psd_raw) {
    kept = parse_tysh(*layer.psd_raw);
    if (kept) kept_root = engine_root(*kept);
  }
  const Value tree = build_engine_data(layer, kept_root ? &*kept_root : nullptr, resolution);
  P::Descriptor d = kept ? kept->text : P::Descriptor::create("TxLr");
  const std::string descriptor_text = replace_all(layer.text, '\n', '\r');
  set_item(d, "Txt ", P::Value::text_nul(descriptor_text));
  set_item_if_missing(d, "textGridding", P::Value::enumerated("textGridding", "None"));
  set_item(d, "Ornt", P::Value::enumerated("Ornt", layer.orientation == Orientation::Vertical ? "Vrtc" : "Hrzn"));
  set_item(d, "AntA", P::Value::enumerated("Annt", antialias_id(layer.antialias)));
  const std::array<float, 4> rect = text_rect(layer, ink);
  set_item(d, "bounds", P::Value::obj(rect_desc("bounds", rect)));
  set_item(d, "boundingBox", P::Value::obj(rect_desc("boundingBox", rect)));
  // An existing index stays, because it links the layer to its object in the Txt2 data. A new
  // block gets 0, which `set_text_index` can replace.
  set_item_if_missing(d, "TextIndex", P::Value::integer(0));
  const std::string engine = engine_data::write(tree);
  set_item(d, "EngineData", P::Value{P::Value::RawData{P::Bytes(engine.begin(), engine.end())}});

  TySh out;
  out.text = std::move(d);
  if (layer.warp) {
    P::Descriptor w = P::Descriptor::create("warp");
    w.items.push_back(P::Item{P::Id::of("warpStyle"),
                              P::Value{P::Value::Enumerated{P::Id::of("warpStyle"), P::Id::of(layer.warp->style)}}});
    w.items.push_back(P::Item{P::Id::of("warpValue"), P::Value::dbl(layer.warp->value)});
    w.items.push_back(P::Item{P::Id::of("warpPerspective"), P::Value::dbl(layer.warp->horizontal_distortion)});
    w.items.push_back(P::Item{P::Id::of("warpPerspectiveOther"), P::Value::dbl(layer.warp->vertical_distortion)});
    w.items.push_back(
        P::Item{P::Id::of("warpRotate"), P::Value::enumerated("Ornt", layer.warp->horizontal ? "Hrzn" : "Vrtc")});
    out.warp = std::move(w);
  } else if (kept && kept->warp && enum_value(kept->warp->items, "warpStyle") == std::optional<std::string>("warpNone")) {
    // A kept warp is used again just when its style is `warpNone`. One with another style
    // contradicts a layer without a warp, so it is left out and `write_tysh` puts the default in
    // its place.
    out.warp = kept->warp;
  }
  out.transform = layer.transform.m;
  // Rounded outward, so that the whole numbers enclose the rectangle: 0.2, -3.5, 10.1, 4 becomes
  // 0, -4, 11, 4.
  out.bounds = {saturate_i32(std::floor(double(rect[0]))), saturate_i32(std::floor(double(rect[1]))),
                saturate_i32(std::ceil(double(rect[2]))), saturate_i32(std::ceil(double(rect[3])))};
  return write_tysh(out);
}

namespace {

// A style as the type-tool block can hold it: the font by its PostScript name (the one the
// block would be written with when the style names none), whose family comes from the font
// database on import; an optical kerning mode reads back as metrics; of the OpenType
// features only the table's, switched on; no font style, variations or language; sheet
// references live in the sheets, not the runs.
CharStyle comparable(CharStyle s) {
  // Must come first, because `postscript_for` derives the name from the family, weight and italic
  // that are cleared next.
  if (!s.postscript_name) s.postscript_name = postscript_for(s);
  s.font_family.clear();
  s.font_style.clear();
  s.weight = 400;
  s.italic = false;
  if (s.kerning == Kerning::Optical) s.kerning = Kerning::Metrics;
  // Built anew in the order of the table, so lists that differ just in their order or in tags
  // outside the table compare equal.
  std::vector<FontFeature> features;
  for (const Feature& f : kFeatures)
    if (std::ranges::any_of(s.features, [&](const FontFeature& x) { return x.tag == f.tag && x.value != 0; }))
      features.push_back(FontFeature{std::string(f.tag), 1});
  s.features = std::move(features);
  s.variations.clear();
  s.language.reset();
  s.style_sheet.reset();
  return s;
}

// Joins runs after the reduction, since runs that differed in a cleared field are equal by then.
// Otherwise the same text with other run borders would count as different.
std::vector<TextRun> comparable_runs(const TextLayer& l) {
  std::vector<TextRun> out;
  for (TextRun r : l.char_runs()) {
    r.style = comparable(std::move(r.style));
    if (!out.empty() && out.back().style == r.style) out.back().len += r.len;
    else out.push_back(std::move(r));
  }
  return out;
}

// The same joining for paragraphs, where the sheet reference is the one field cleared.
std::vector<ParagraphRun> comparable_paragraphs(const TextLayer& l) {
  std::vector<ParagraphRun> out;
  for (ParagraphRun r : l.paragraph_runs()) {
    r.style.style_sheet.reset();
    if (!out.empty() && out.back().style == r.style) out.back().len += r.len;
    else out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

// Tells whether stored bytes still say what the layer says, by reading them at the given
// resolution and comparing. Text, shape, transform, warp and orientation must be equal as they
// are, without a tolerance; the runs are compared in reduced form. A block that cannot be read
// gives false.
bool tysh_describes(std::span<const std::uint8_t> bytes, const TextLayer& layer, float resolution) {
  const auto read = text_layer_from_tysh(bytes, resolution);
  if (!read) return false;
  return read->text == layer.text && read->shape == layer.shape && read->transform.m == layer.transform.m &&
         read->warp == layer.warp && read->antialias == layer.antialias && read->orientation == layer.orientation &&
         comparable_runs(*read) == comparable_runs(layer) && comparable_paragraphs(*read) == comparable_paragraphs(layer);
}

// ---- Txt2 ---------------------------------------------------------------------------------

namespace {

// 0 manual, 1 metrics, 2 optical.
std::int64_t kerning_code(const CharStyle& s) {
  // A kern that rounds to a nonzero value wins over the mode, optical included. The type-tool
  // block writes optical and metrics alike, so this code is what keeps the two apart.
  if (s.kerning == Kerning::Off || kern_units(s.kern) != 0) return 0;
  return s.kerning == Kerning::Optical ? 2 : 1;
}

// The same form as the text in `build_engine_data`, closing CR included, so that a stored string
// can be compared with it directly.
std::string txt2_text(const std::string& layer_text) { return replace_all(layer_text, '\n', '\r') + "\r"; }

// The keys nest as `apply_txt2` reads them: 0, 0, 6, 11 leads to the kerning code, and 1 holds the
// length in UTF-16 units.
Value fresh_run(std::int64_t code, std::int64_t len) {
  return Value::dict(
      {{"0", Value::dict({{"0", Value::dict({{"0", Value::str("")},
                                              {"6", Value::dict({{"0", Value::integer(0)}, {"11", Value::integer(code)}})}})}})},
       {"1", Value::integer(len)}});
}

std::optional<std::int64_t> run_length_number(const Value& run) {
  const Value* l = run.get("1");
  if (l == nullptr) return std::nullopt;
  return index_of(l);
}

}  // namespace

std::optional<Value> parse_txt2(std::span<const std::uint8_t> payload) {
  // The payload is the inside of a dictionary without its brackets; adding them lets the ordinary
  // parser read it. `wrapped` must live as long as the parser, which borrows it, while the tree
  // owns its strings.
  std::string wrapped = "<<";
  wrapped.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  wrapped += ">>";
  engine_data::Parser parser(wrapped);
  auto v = parser.value(0);
  if (!v || v->as_dict() == nullptr) return std::nullopt;
  return std::move(*v);
}

// Refines the kerning mode of the layer's runs from the Txt2 object that the block's TextIndex
// points at. Each missing or mistyped step on the way returns with the layer unchanged, and the
// new runs are put in place just at the end, when the list is complete.
void apply_txt2(TextLayer& layer, std::span<const std::uint8_t> block, const Value& txt2) {
  const auto tysh = parse_tysh(block);
  if (!tysh) return;
  const P::Value* iv = item_value(tysh->text.items, "TextIndex");
  const auto* ii = iv != nullptr ? iv->as<P::Value::Integer>() : nullptr;
  if (ii == nullptr || ii->v < 0) return;
  const auto index = static_cast<std::size_t>(ii->v);
  const Value* one = txt2.get("1");
  if (one == nullptr || one->as_dict() == nullptr || one->as_dict()->empty()) return;
  const Value* objects = one->get("1");
  if (objects == nullptr || objects->as_array() == nullptr || objects->as_array()->size() <= index) return;
  const Value& object = (*objects->as_array())[index];
  if (object.as_dict() == nullptr || object.as_dict()->empty()) return;
  const Value* model = object.get("0");
  if (model == nullptr || model->as_dict() == nullptr || model->as_dict()->empty()) return;
  const Value* tv = model->get("0");
  const std::string* text = tv != nullptr ? tv->text() : nullptr;
  if (text == nullptr) return;
  std::string t = *text;
  if (!t.empty() && t.back() == '\r') t.pop_back();
  // The index alone does not prove that the object belongs to this layer. With another text its
  // run lengths would fall on the wrong characters, so a difference ends the matter here.
  if (replace_all(t, '\r', '\n') != layer.text) return;
  const Value* runs = model->path({"6", "0"});
  if (runs == nullptr || runs->as_array() == nullptr) return;
  std::vector<double> lengths;
  std::vector<std::optional<std::int64_t>> codes;
  for (const Value& r : *runs->as_array()) {
    const Value* l = r.get("1");
    // A missing or mistyped length counts as 0, which keeps lengths and codes in step; such a
    // piece is dropped below.
    lengths.push_back(l != nullptr ? l->number().value_or(0) : 0);
    codes.push_back(index_of(r.path({"0", "0", "6", "11"})));
  }
  // Measured over the stored text with its closing CR, which the lengths include.
  const std::vector<std::uint64_t> bytes = utf16_to_byte_lengths(*text, lengths);
  struct Piece {
    std::uint64_t len;
    std::optional<std::int64_t> code;
  };
  std::vector<Piece> txt;
  for (std::size_t i = 0; i < std::min(bytes.size(), codes.size()); ++i)
    if (bytes[i] != 0) txt.push_back(Piece{bytes[i], codes[i]});
  std::vector<std::uint64_t> ends;
  std::uint64_t sum = 0;
  for (const Piece& p : txt) {
    // Stops at the largest value instead of wrapping, which keeps `ends` ascending.
    sum = p.len > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max() : sum + p.len;
    ends.push_back(sum);
  }
  std::vector<TextRun> out;
  std::uint64_t pos = 0;
  std::size_t ti = 0;
  for (const TextRun& run : layer.char_runs()) {
    std::uint64_t left = run.len;
    // Cuts at the borders of both lists: layer runs of 5 and 3 bytes against pieces of 3 and 6
    // give 3, 2 and 3 bytes, before equal neighbours are joined. The second condition lets one
    // empty run through, so a layer without text keeps its style; the test for an empty piece then
    // leaves the loop.
    while (left > 0 || (run.len == 0 && out.empty())) {
      while (ti < ends.size() && ends[ti] <= pos) ++ti;
      const std::uint64_t piece = ti < ends.size() ? std::min(left, ends[ti] - pos) : left;
      CharStyle style = run.style;
      // Text behind the last piece, and codes that are missing or outside 0 to 2, leave the
      // kerning of the layer's run as it was.
      if (ti < ends.size() && txt[ti].code && *txt[ti].code >= 0 && *txt[ti].code <= 2)
        style.kerning = *txt[ti].code == 0 ? Kerning::Off : *txt[ti].code == 1 ? Kerning::Metrics : Kerning::Optical;
      if (!out.empty() && out.back().style == style) out.back().len += piece;
      else out.push_back(TextRun{piece, std::move(style)});
      pos += piece;
      left -= piece;
      if (piece == 0) break;
    }
  }
  layer.runs = std::move(out);
  layer.sync_summary();
}

// Merges the given layers into the kept Txt2 tree and writes the result. A layer's kept object is
// adapted when its text is unchanged and replaced by a new one otherwise; objects that are named
// neither in `layers` nor in `dropped` stay as they are. Kept data that does not parse is treated
// as absent, and a new tree is begun.
std::vector<std::uint8_t> build_txt2(std::span<const std::pair<std::uint32_t, const TextLayer*>> layers,
                                     std::optional<std::span<const std::uint8_t>> kept,
                                     std::span<const std::uint32_t> dropped) {
  std::optional<Value> parsed;
  if (kept) parsed = parse_txt2(*kept);
  Value::Array objects;
  if (parsed)
    if (const Value* a = parsed->path({"1", "1"}); a != nullptr && a->as_array() != nullptr) objects = *a->as_array();

  for (const auto& [index, layer] : layers) {
    // The index is a position in `objects`, which is padded up to it below, so the limit also
    // bounds how far the list can grow. It is the range that `text_index` accepts.
    if (index > 65535 || layer == nullptr) continue;
    const std::string text = txt2_text(layer->text);
    // Code runs over the text, the final CR with the last run.
    const std::vector<TextRun> runs = layer->char_runs();
    struct CodeRun {
      std::int64_t code;
      std::int64_t len;
    };
    std::vector<CodeRun> code_runs;
    {
      std::size_t ri = 0;
      std::uint64_t end = runs.empty() ? 0 : runs[0].len;
      for (const Char& c : chars_of(text)) {
        while (ri + 1 < runs.size() && c.offset >= end) end += runs[++ri].len;
        const std::int64_t code = runs.empty() ? 1 : kerning_code(runs[ri].style);
        const auto units = static_cast<std::int64_t>(utf16_units(c.cp));
        // Layer runs that differ in other respects but share a code fall together here, so there
        // may be fewer code runs than layer runs.
        if (!code_runs.empty() && code_runs.back().code == code) code_runs.back().len += units;
        else code_runs.push_back(CodeRun{code, units});
      }
    }
    Value object = Value::dict();
    Value model = Value::dict();
    bool copied = false;
    if (index < objects.size() && objects[index].as_dict() != nullptr) {
      const Value* t = objects[index].path({"0", "0"});
      if (t != nullptr && t->text() != nullptr && *t->text() == text) {
        object = objects[index];
        // The path above already went through key 0 of this object, so the lookup cannot give
        // null.
        model = *object.get("0");
        copied = true;
      }
    }
    std::optional<Value::Array> run_array;
    // A copied object keeps its own run list where that works out, since its runs may hold entries
    // that `fresh_run` does not write. Whatever does not fit clears `usable`, and the list is then
    // built from the code runs alone.
    if (copied) {
      const Value* existing = model.path({"6", "0"});
      bool usable = existing != nullptr && existing->as_array() != nullptr;
      std::int64_t total = 0;
      std::vector<std::int64_t> lens;
      if (usable)
        for (const Value& r : *existing->as_array()) {
          const auto n = r.as_dict() != nullptr && !r.as_dict()->empty() ? run_length_number(r) : std::nullopt;
          if (!n || *n < 0) {
            usable = false;
            break;
          }
          lens.push_back(*n);
          total += *n;
        }
      std::int64_t code_total = 0;
      for (const CodeRun& c : code_runs) code_total += c.len;
      // Both totals count UTF-16 units, the closing CR included. If they differ, the kept runs do
      // not cover this text exactly, and cutting them would misplace the codes.
      if (usable && total == code_total) {
        Value::Array cut;
        std::size_t ci = 0;
        std::int64_t code_end = code_runs.empty() ? 0 : code_runs[0].len, pos = 0;
        for (std::size_t i = 0; i < lens.size() && usable; ++i) {
          const Value& r = (*existing->as_array())[i];
          // A run of length zero covers no text, so it is carried over without a code.
          if (lens[i] == 0) {
            cut.push_back(r);
            continue;
          }
          std::int64_t left = lens[i];
          while (left > 0) {
            while (ci + 1 < code_runs.size() && code_end <= pos) code_end += code_runs[++ci].len;
            // A kept run of 5 against code runs of 3 and 2 gives two copies of it, with lengths 3
            // and 2 and a code each. A piece of zero or less means that the code runs are used up.
            const std::int64_t piece = std::min(left, code_end - pos);
            if (piece <= 0) {
              usable = false;
              break;
            }
            Value copy = r;
            // Written just when it changes, as is the code below. Replacing an equal number could
            // turn a stored real into an integer, and the tree would no longer compare equal to
            // the kept one at the end.
            if (piece != lens[i]) copy.set("1", Value::integer(piece));
            const std::int64_t code = code_runs[ci].code;
            // Steps through the keys 0, 0 and 6 with writable pointers into `copy`, so the kept
            // run itself stays as it is. A run without that structure has no place for a code and
            // makes the list unusable.
            Value* inner = copy.get_mut("0");
            inner = inner != nullptr ? inner->get_mut("0") : nullptr;
            inner = inner != nullptr ? inner->get_mut("6") : nullptr;
            if (inner == nullptr || inner->as_dict() == nullptr) {
              usable = false;
              break;
            }
            const Value* have = inner->get("11");
            const auto have_n = have != nullptr ? have->number() : std::nullopt;
            if (!have_n || *have_n != static_cast<double>(code)) inner->set("11", Value::integer(code));
            cut.push_back(std::move(copy));
            pos += piece;
            left -= piece;
          }
        }
        if (usable) run_array = std::move(cut);
      }
    }
    if (!run_array) {
      run_array.emplace();
      for (const CodeRun& c : code_runs) run_array->push_back(fresh_run(c.code, c.len));
    }
    model.set("0", Value::str(text));
    // Just the run list is exchanged, and other entries under 6 in a copied model stay.
    if (Value* six = model.get_mut("6"); six != nullptr && six->as_dict() != nullptr)
      six->set("0", Value::array(std::move(*run_array)));
    else
      model.set("6", Value::dict({{"0", Value::array(std::move(*run_array))}}));
    object.set("0", std::move(model));
    while (objects.size() <= index) objects.push_back(Value::dict());
    // Gaps below the index have been filled with empty dictionaries, because an object is found by
    // its position.
    objects[index] = std::move(object);
  }

  // A dropped object is emptied, not removed, since removal would shift the positions that the
  // TextIndex of other layers refers to. An index that also occurs in `layers` belongs to an
  // object in use and is left alone.
  for (std::uint32_t index : dropped)
    if (index < objects.size() && std::ranges::none_of(layers, [&](const auto& p) { return p.first == index; }))
      objects[index] = Value::dict();

  Value root = parsed ? *parsed : Value::dict({{"98", Value::dict({{"0", Value::integer(14)}})}, {"0", Value::dict()}});
  // An existing entry 1 keeps whatever else it holds; just the object list in it is exchanged.
  if (Value* one = root.get_mut("1"); one != nullptr && one->as_dict() != nullptr)
    one->set("1", Value::array(std::move(objects)));
  else
    root.set("1", Value::dict({{"1", Value::array(std::move(objects))}}));
  // An unchanged tree gives back the input bytes themselves, as the layout and number format of
  // this writer may differ from theirs. `parsed` is set just when `kept` was given, so `kept` can
  // be dereferenced.
  if (parsed && root == *parsed) return std::vector<std::uint8_t>(kept->begin(), kept->end());
  const std::string out = engine_data::write_bare(*root.as_dict());
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace brevanto::text::psd
