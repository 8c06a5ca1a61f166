/*
 * Turns the crop fields' texts into numbers and back: a text is trimmed, split into number and
 * unit, evaluated and range-checked, then either written back in one uniform form or converted to
 * pixels for the crop parameters. The field normalising and target() both go through parse_length,
 * so a length means the same while it is edited and when the crop is built. expand_choice has to
 * replace a preset key or "front" with "whr" first, because target and commit_params ignore other
 * ratio choices.
 */
#include "interface/tools/crop/crop_size.hpp"

#include <algorithm>
#include <cmath>

#include "engine/prefs/paths.hpp"
#include "interface/tools/crop/crop_ratio.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"

namespace brevanto::interface::crop_size {

namespace {

constexpr std::string_view kSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view s) {
  const std::size_t a = s.find_first_not_of(kSpace);
  // Text of white space alone has no first character to cut at, and substr would throw for npos.
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// The code point starting at s[i] and its byte length; a malformed byte reads as itself.
std::pair<char32_t, std::size_t> code_point(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length; a stray continuation byte (0x80 to 0xBF) counts as one. A
  // sequence cut off by the end of the text also falls back to one byte, which keeps the loop
  // below inside s.
  std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (i + n > s.size()) n = 1;
  if (n == 1) return {b, 1};
  // Keeps the lead byte's payload bits: for C2 B5, n is 2, the mask is 0x1F and leaves 2, and the
  // loop makes (2 << 6) | 0x35 = 0xB5.
  char32_t c = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, n};
}

// Where the unit word may begin: an ASCII letter, the double quote, or a letter outside
// ASCII (the Latin, Greek, Cyrillic and other scripts' blocks; the punctuation, symbol and
// mathematical blocks, U+2212 among them, and the multiplication and division signs are
// not letters).
bool starts_unit(char32_t c) {
  // Any ASCII letter ends the number part, the exponent's "e" included: "1e3" splits into "1" and
  // the unknown word "e3", so it does not read as a length.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '"') return true;
  if (c < 0xAA) return false;
  if (c == 0xD7 || c == 0xF7) return false;
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c >= 0x2000 && c <= 0x2BFF) return false;  // punctuation, symbols, arrows, maths
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  if (c >= 0xFE00 && c <= 0xFE6F) return false;  // variation selectors, small forms
  if (c >= 0xFF00 && c <= 0xFF20) return false;  // full-width digits and signs
  return true;
}

// The whole word has to match after lowering A to Z, so "IN" is inches while "ins" is nothing.
// Bytes outside ASCII pass through unchanged.
std::optional<Unit> unit_word(std::string_view word) {
  std::string w(word);
  for (char& ch : w)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  struct Row {
    std::string_view word;
    Unit unit;
  };
  static constexpr Row kWords[] = {
      {"px", Unit::Pixels},         {"pixel", Unit::Pixels},        {"pixels", Unit::Pixels},
      {"\"", Unit::Inches},         {"in", Unit::Inches},           {"inch", Unit::Inches},
      {"inches", Unit::Inches},     {"cm", Unit::Cm},               {"centimeter", Unit::Cm},
      {"centimetre", Unit::Cm},     {"centimeters", Unit::Cm},      {"centimetres", Unit::Cm},
      {"mm", Unit::Mm},             {"millimeter", Unit::Mm},       {"millimetre", Unit::Mm},
      {"millimeters", Unit::Mm},    {"millimetres", Unit::Mm},      {"pt", Unit::Points},
      {"point", Unit::Points},      {"points", Unit::Points},       {"pica", Unit::Picas},
      {"picas", Unit::Picas},
  };
  for (const Row& r : kWords)
    if (r.word == w) return r.unit;
  return std::nullopt;
}

bool in_range(double v) { return std::isfinite(v) && v > 0.0 && v <= kMaxValue; }

}  // namespace

std::string_view suffix(Unit u) {
  // Indexed by the enumerator's value, so the order has to follow Unit. Each suffix is also a word
  // of unit_word, which lets parse_length read what format_length writes.
  static constexpr std::string_view kSuffix[] = {"px", "in", "cm", "mm", "pt", "pica"};
  return kSuffix[static_cast<std::size_t>(u)];
}

std::optional<double> read_number(std::string_view text) {
  std::string n(text);
  // Every comma becomes a decimal point, so there is no digit grouping: "1,000" is handed on as
  // "1.000".
  std::replace(n.begin(), n.end(), ',', '.');
  if (n.size() > numeric_expression::max_text_bytes) return std::nullopt;
  return widgets::parse_num(n);
}

std::optional<Length> parse_length(std::string_view text, Unit default_unit) {
  const std::string_view t = trim(text);
  // The limit counts bytes, not characters, and white space around the text is not counted.
  if (t.empty() || t.size() > 64) return std::nullopt;
  // Without a unit letter the split stays at the end and the whole text is the number. For "8,5
  // in" the scan stops at offset 4, giving "8,5" and "in", hence 8.5 inches.
  std::size_t split = t.size();
  for (std::size_t i = 0; i < t.size();) {
    // Steps by whole code points: read byte by byte, the minus sign U+2212 (E2 88 92) would begin
    // with 0xE2, which counts as a letter and would end the number there.
    const auto [c, n] = code_point(t, i);
    if (starts_unit(c)) {
      split = i;
      break;
    }
    i += n;
  }
  const std::string_view number = trim(t.substr(0, split)), word = trim(t.substr(split));
  const auto v = read_number(number);
  if (!v) return std::nullopt;
  Unit unit = default_unit;
  if (!word.empty()) {
    const auto u = unit_word(word);
    // An unknown word rejects the whole text; the default unit stands in only for a missing word.
    if (!u) return std::nullopt;
    unit = *u;
  }
  // The range applies to the value in its typed unit. Its size in pixels can still pass 1e9, which
  // commit_params clamps.
  if (!in_range(*v)) return std::nullopt;
  return Length{*v, unit};
}

std::string format_length(Unit unit, double value) {
  return prefs::fmt_decimals(unit == Unit::Inches ? 3 : 2, value) + " " + std::string(suffix(unit));
}

// r is in pixels per inch, so physical units are brought to inches first: 8.5 in at 300 gives
// 2550, and 6 picas are 72 points, one inch, giving 300. Pixels ignore r.
double to_pixels(Length l, double r) {
  switch (l.unit) {
    case Unit::Pixels: return l.value;
    case Unit::Inches: return l.value * r;
    case Unit::Cm: return l.value / 2.54 * r;
    case Unit::Mm: return l.value / 25.4 * r;
    case Unit::Points: return l.value / 72.0 * r;
    case Unit::Picas: return l.value * 12.0 / 72.0 * r;
  }
  return l.value;
}

std::string normalize_length(std::string_view edited, std::string_view previous) {
  if (trim(edited).empty()) return {};
  // Only the unit of the previous text matters here: with "4 in" before, "5" becomes "5 in", "5
  // cm" stays "5 cm", and "abc" brings back "4 in".
  const auto before = parse_length(previous, Unit::Pixels);
  const Unit unit = before ? before->unit : Unit::Pixels;
  if (const auto l = parse_length(edited, unit)) return format_length(l->unit, l->value);
  return std::string(previous);
}

std::string normalize_resolution(std::string_view edited, std::string_view previous) {
  const std::string_view t = trim(edited);
  if (t.empty()) return {};
  const auto v = read_number(t);
  if (v && in_range(*v)) return prefs::fmt_decimals(2, *v);
  return std::string(previous);
}

std::optional<double> resolution_ppi(const ToolOptions& o) {
  const auto v = read_number(trim(o.crop_resolution));
  // Unlike normalize_resolution this sets no upper limit, so target checks its products again.
  // "118.11" in px/cm answers 299.9994.
  if (!v || !std::isfinite(*v) || !(*v > 0.0)) return std::nullopt;
  return o.crop_resolution_unit == "px/cm" ? *v * 2.54 : *v;
}

std::optional<Target> target(const ToolOptions& o, double document_ppi) {
  if (o.crop_ratio != "whr") return std::nullopt;
  const auto ppi = resolution_ppi(o);
  // The floor keeps the factor above zero when the document's resolution is zero, so a physical
  // length does not collapse to nothing.
  const double r = std::max(ppi.value_or(document_ppi), 0.000001);
  const auto w = parse_length(o.crop_width, Unit::Pixels);
  if (!w) return std::nullopt;
  const double wp = to_pixels(*w, r);
  if (!std::isfinite(wp) || !(wp > 0.0)) return std::nullopt;
  const auto h = parse_length(o.crop_height, Unit::Pixels);
  if (!h) return std::nullopt;
  const double hp = to_pixels(*h, r);
  if (!std::isfinite(hp) || !(hp > 0.0)) return std::nullopt;
  // Carries the typed resolution only; when the document's was used for the conversion, ppi stays
  // empty.
  return Target{wp, hp, ppi};
}

void commit_params(const ToolOptions& o, double document_ppi, std::string_view resample, json::Object& params) {
  if (o.crop_ratio != "whr") return;
  // Both sides are added together or not at all, while the resolution below stands alone: empty
  // sides with "300" add just "resolution".
  if (const auto t = target(o, document_ppi)) {
    auto side = [](double v) {
      // Clamping comes before the cast so that the value fits the integer, and a side of 0.4
      // pixels becomes 1 instead of 0.
      return json::Value(static_cast<std::uint64_t>(std::clamp(std::round(v), 1.0, kMaxValue)));
    };
    params["targetWidth"] = side(t->width);
    params["targetHeight"] = side(t->height);
    params["resample"] = json::Value(std::string(resample));
  }
  if (const auto ppi = resolution_ppi(o)) params["resolution"] = json::Value(*ppi);
}

// The ids are the keys that expand_choice looks up, and the last three texts are copied into the
// fields as they stand, so they have to be in a form the parsers read.
const std::array<SizePreset, 8> kCropSizePresets{{
    {"preset:4x5in", "4 x 5 in 300 ppi", "4 in", "5 in", "300"},
    {"preset:8.5x11in", "8.5 x 11 in 300 ppi", "8.5 in", "11 in", "300"},
    {"preset:1024x768px", "1024 x 768 px 92 ppi", "1024 px", "768 px", "92"},
    {"preset:1280x800px", "1280 x 800 px 113 ppi", "1280 px", "800 px", "113"},
    {"preset:1366x768px", "1366 x 768 px 135 ppi", "1366 px", "768 px", "135"},
    {"preset:4x6in", "4 x 6 in 300 ppi", "4 in", "6 in", "300"},
    {"preset:5x7in", "5 x 7 in 300 ppi", "5 in", "7 in", "300"},
    {"preset:8x10in", "8 x 10 in 300 ppi", "8 in", "10 in", "300"},
}};

std::array<std::pair<std::string_view, std::string_view>, 17> dropdown_options() {
  std::array<std::pair<std::string_view, std::string_view>, 17> out{{
      {"", "Ratio"},
      {"whr", "W x H x Resolution"},
      {"original", "Original Ratio"},
      {"1:1", "1 : 1 (Square)"},
      {"4:5", "4 : 5 (8 : 10)"},
      {"5:7", "5 : 7"},
      {"2:3", "2 : 3 (4 : 6)"},
      {"16:9", "16 : 9"},
  }};
  // The fixed rows fill 0 to 7, the presets 8 to 15 and Front Image 16; a new row of either kind
  // shifts these offsets and the array's size.
  for (std::size_t i = 0; i < kCropSizePresets.size(); ++i)
    out[8 + i] = {kCropSizePresets[i].id, kCropSizePresets[i].label};
  out[16] = {"front", "Front Image"};
  return out;
}

void front_image(ToolOptions& o, double width, double height, double ppi) {
  o.crop_ratio = "whr";
  o.crop_width = format_length(Unit::Pixels, width);
  o.crop_height = format_length(Unit::Pixels, height);
  // The current unit is kept and the number fitted to it: 300 ppi is written as "118.11" under
  // "px/cm".
  o.crop_resolution = prefs::fmt_decimals(2, o.crop_resolution_unit == "px/cm" ? ppi / 2.54 : ppi);
}

void expand_choice(ToolOptions& o, const std::optional<std::array<double, 3>>& document) {
  if (o.crop_ratio == "front") {
    // "front" becomes "whr" even without a document; the size texts then stay as they were.
    o.crop_ratio = "whr";
    if (document) front_image(o, (*document)[0], (*document)[1], (*document)[2]);
    return;
  }
  for (const SizePreset& p : kCropSizePresets)
    if (o.crop_ratio == p.id) {
      o.crop_ratio = "whr";
      o.crop_width = p.width;
      o.crop_height = p.height;
      o.crop_resolution = p.resolution;
      // The table's resolutions are per inch. Left at "px/cm", a preset's 300 would be read as 762
      // ppi.
      o.crop_resolution_unit = "px/in";
      return;
    }
}

std::pair<float, float> custom_ratio_fields(const ToolOptions& o, double doc_width, double doc_height) {
  if (const auto r = chrome_ui::crop_ratio(o.crop_ratio, doc_width, doc_height)) {
    const auto ok = [](double v) { return std::isfinite(v) && v > 0.0 && v <= 99999.0; };
    if (ok(r->first) && ok(r->second)) return {float(r->first), float(r->second)};
  }
  return {o.crop_custom_ratio_width, o.crop_custom_ratio_height};
}

void set_custom_ratio_fields(ToolOptions& o, float first, float second) {
  // The pair is stored even when it makes no ratio, so the fields can go on showing it: 16 and 9
  // give "16:9", 16 and 0 give an empty ratio.
  o.crop_custom_ratio_width = first;
  o.crop_custom_ratio_height = second;
  const auto ok = [](float v) { return std::isfinite(v) && v > 0.0f; };
  o.crop_ratio = ok(first) && ok(second)
                     ? prefs::fmt_decimals(1, double(first)) + ":" + prefs::fmt_decimals(1, double(second))
                     : std::string();
}

void set_resolution_unit(ToolOptions& o, std::string_view unit) {
  // Choosing the same unit again must not convert the number a second time. Otherwise "300"
  // becomes "118.11" under "px/cm", and "300" again on the way back after rounding.
  if (o.crop_resolution_unit == unit) return;
  const auto v = read_number(trim(o.crop_resolution));
  if (v && std::isfinite(*v) && *v > 0.0)
    o.crop_resolution = prefs::fmt_decimals(2, unit == "px/cm" ? *v / 2.54 : *v * 2.54);
  o.crop_resolution_unit = std::string(unit);
}

}  // namespace brevanto::interface::crop_size
