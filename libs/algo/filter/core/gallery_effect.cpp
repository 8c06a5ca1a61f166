/*
 * Turns the catalogue's schema texts into typed parameters and keeps a gallery effect's stored
 * values within them. params_of parses all the schemas into one shared table on first use, and
 * find looks a key up there for get, set, choice and set_choice. set and set_choice check what
 * they store, but the values map is public, so the readers also cope with missing, NaN and
 * out-of-range entries. The artistic functions index the catalogue by the enum's number, so
 * enumerators and catalogue rows must stay in the same order.
 */
#include "algo/filter/core/gallery_effect.hpp"

#include <cmath>
#include <cstdlib>

#include "base/numeric.hpp"
#include "base/record.hpp"

namespace brevanto {

namespace {

// Plain == would make an effect holding a NaN unequal to itself and to its own copy.
bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_colour(const GalleryColour& a, const GalleryColour& b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_float(a[i], b[i])) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A schema number: the whole trimmed text as a 32-bit float, else 0.
float schema_number(std::string_view s) {
  // The number may have blanks around it, as in "0 .. 50 = 10", because callers pass slices cut at
  // the dots and the equals sign.
  s = trim(s);
  if (s.empty()) return 0.0f;
  // strtof needs a terminating zero, which a slice of a longer schema text doesn't have, hence the
  // copy.
  const std::string text(s);
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // A partly read number counts as none: "10px" stops at the p and gives 0, not 10.
  if (end != text.c_str() + text.size()) return 0.0f;
  return v;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The pointer refers into the table params_of keeps for the life of the process, so callers may
// hold it; null means the effect has no such parameter.
const GalleryParam* find(GalleryFilter f, std::string_view key) {
  for (const GalleryParam& p : artistic::params_of(f))
    if (p.key == key) return &p;
  return nullptr;
}

}  // namespace

bool GalleryEffect::operator==(const GalleryEffect& o) const {
  // The size test must come first: the loop below advances both maps together but checks only the
  // end of the first. Since maps iterate in key order, equal maps line up entry by entry.
  if (filter != o.filter || values.size() != o.values.size()) return false;
  for (auto a = values.begin(), b = o.values.begin(); a != values.end(); ++a, ++b)
    if (a->first != b->first || !same_float(a->second, b->second)) return false;
  return same_colour(foreground, o.foreground) && same_colour(background, o.background) &&
         same_colour(color, o.color);
}

GalleryEffect GalleryEffect::create(GalleryFilter filter) {
  GalleryEffect e;
  e.filter = filter;
  for (const GalleryParam& p : artistic::params_of(filter))
    e.values.emplace(p.key, p.kind == GalleryParam::Kind::Choice ? 0.0f : p.default_);
  return e;
}

float GalleryEffect::get(std::string_view key) const {
  // A stored entry wins even if the schema lacks the key, so a value put straight into the map is
  // returned unchecked.
  if (auto it = values.find(key); it != values.end()) return it->second;
  const GalleryParam* p = find(filter, key);
  if (p == nullptr || p->kind == GalleryParam::Kind::Choice) return 0.0f;
  return p->default_;
}

void GalleryEffect::set(std::string_view key, float value) {
  const GalleryParam* p = find(filter, key);
  if (p == nullptr) return;
  float v = value;
  switch (p->kind) {
    // Both comparisons are false for NaN, which is how it passes through the clamp.
    case GalleryParam::Kind::Number:
      if (v < p->min) v = p->min;
      if (v > p->max) v = p->max;
      break;
    case GalleryParam::Kind::Bool: v = value == 0.0f ? 0.0f : 1.0f; break;
    case GalleryParam::Kind::Choice:
      if (!std::isnan(v)) {
        v = std::round(v);
        // parse_schema gives a choice at least one option, so size() - 1 can't wrap below zero.
        // With three options, 2.5 rounds to 3 and is clamped to 2.
        const float last = static_cast<float>(p->options.size() - 1);
        if (v < 0.0f) v = 0.0f;
        if (v > last) v = last;
      }
      break;
  }
  auto it = values.find(key);
  if (it != values.end())
    it->second = v;
  else
    values.emplace(std::string(key), v);
}

std::string_view GalleryEffect::choice(std::string_view key) const {
  // The returned view points into the shared schema table, not into this effect, so it stays valid
  // after the effect is gone.
  const GalleryParam* p = find(filter, key);
  if (p == nullptr || p->kind != GalleryParam::Kind::Choice) return {};
  const float v = get(key);
  // Truncates where set rounds: a 1.9 put straight into the map selects option 1, while set would
  // have stored 2. The comparison below is made in double, before the cast, so that a huge or
  // infinite value never reaches the conversion to an index.
  const double n = std::isnan(v) || v < 0.0f ? 0.0 : std::trunc(static_cast<double>(v));
  // A number past the end selects the first option, not the last.
  if (n >= static_cast<double>(p->options.size())) return p->options.front();
  return p->options[static_cast<std::size_t>(n)];
}

bool GalleryEffect::set_choice(std::string_view key, std::string_view word) {
  const GalleryParam* p = find(filter, key);
  if (p == nullptr || p->kind != GalleryParam::Kind::Choice) return false;
  for (std::size_t i = 0; i < p->options.size(); ++i) {
    // Options are tried in schema order, so of two words differing only in case the first is
    // selected.
    if (!equal_ascii_nocase(p->options[i], word)) continue;
    auto it = values.find(key);
    if (it != values.end())
      it->second = static_cast<float>(i);
    else
      values.emplace(std::string(key), static_cast<float>(i));
    return true;
  }
  return false;
}

void GalleryEffect::serialize(Sink& s) const {
  const auto number = [&](float v) {
    // JSON has no spelling for NaN or infinity.
    if (std::isfinite(v))
      s.f32(v);
    else
      s.null();
  };
  const auto colour = [&](const GalleryColour& c) {
    s.begin_array();
    for (float v : c) number(v);
    s.end_array();
  };
  s.begin_object();
  s.key("background");
  colour(background);
  s.key("color");
  colour(color);
  s.key("filter");
  record::write(s, filter);
  s.key("foreground");
  colour(foreground);
  s.key("values");
  s.begin_object();
  for (const auto& [k, v] : values) {
    s.key(k);
    number(v);
  }
  s.end_object();
  s.end_object();
}

std::string to_string(const GalleryEffect& e) { return record::to_text(e); }

namespace artistic {

// The enum value is the row index, without a range check; f must be one of the declared
// enumerators.
const EffectRow& row(GalleryFilter f) { return kEffects[static_cast<std::size_t>(f)]; }
std::string_view name(GalleryFilter f) { return row(f).name; }
std::string_view key(GalleryFilter f) { return row(f).key; }
std::string_view category_name(GalleryFilter f) {
  return kCategoryNames[static_cast<std::size_t>(row(f).category)];
}

std::optional<GalleryFilter> from_key(std::string_view text) {
  constexpr std::string_view prefix = "filter.gallery.";
  // The prefix is optional and must match in exact case. What remains is compared exactly with the
  // keys, and without regard to case only with the display names.
  if (text.size() >= prefix.size() && text.starts_with(prefix)) text.remove_prefix(prefix.size());
  for (std::size_t i = 0; i < kEffects.size(); ++i)
    if (text == kEffects[i].key || equal_ascii_nocase(text, kEffects[i].name))
      return static_cast<GalleryFilter>(i);
  return std::nullopt;
}

std::vector<GalleryParam> parse_schema(std::string_view schema) {
  std::vector<GalleryParam> out;
  // Grammar by example: {"size":"small|large","invert":bool,"detail":1..15=9} gives a choice with
  // two options, a flag, and a number from 1 to 15 with default 9. Pieces that fit none of these
  // forms are skipped without an error.
  std::string_view s = trim(schema);
  while (!s.empty() && s.front() == '{') s.remove_prefix(1);
  while (!s.empty() && s.back() == '}') s.remove_suffix(1);
  const auto strip_quotes = [](std::string_view t) {
    while (!t.empty() && t.front() == '"') t.remove_prefix(1);
    while (!t.empty() && t.back() == '"') t.remove_suffix(1);
    return t;
  };
  std::size_t start = 0;
  while (start <= s.size()) {
    // The split ignores quotes, so an option word can't contain a comma.
    const std::size_t comma = s.find(',', start);
    const std::string_view piece = s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // One past the end makes the loop stop after the last piece; s.size() itself would still pass
    // the test and run once more.
    start = comma == std::string_view::npos ? s.size() + 1 : comma + 1;
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = strip_quotes(trim(piece.substr(0, colon)));
    const std::string_view value = trim(piece.substr(colon + 1));
    if (value.empty()) continue;
    GalleryParam p;
    p.key = std::string(key);
    if (value.front() == '"') {
      std::string_view words = value.substr(1);
      while (!words.empty() && words.back() == '"') words.remove_suffix(1);
      p.kind = GalleryParam::Kind::Choice;
      std::size_t w = 0;
      while (true) {
        const std::size_t bar = words.find('|', w);
        // Every stretch between bars becomes an option, empty ones included, and its position is
        // the number stored in an effect's values. Reordering the words therefore changes what
        // stored numbers mean.
        p.options.emplace_back(words.substr(w, bar == std::string_view::npos ? std::string_view::npos : bar - w));
        if (bar == std::string_view::npos) break;
        w = bar + 1;
      }
    } else if (value == "bool") {
      p.kind = GalleryParam::Kind::Bool;
      p.min = 0.0f;
      p.max = 1.0f;
      p.default_ = 0.0f;
    } else if (const std::size_t eq = value.find('='); eq != std::string_view::npos) {
      p.kind = GalleryParam::Kind::Number;
      p.default_ = schema_number(value.substr(eq + 1));
      // For "0..50=10" the text before the equals sign is "0..50", cut at the dots into 0 and 50.
      // Without dots, as in "x=0.5", the range is 0 to 1.
      const std::string_view range = value.substr(0, eq);
      if (const std::size_t dots = range.find(".."); dots != std::string_view::npos) {
        p.min = schema_number(range.substr(0, dots));
        p.max = schema_number(range.substr(dots + 2));
      } else {
        p.min = 0.0f;
        p.max = 1.0f;
      }
    } else {
      continue;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<GalleryParam> params(GalleryFilter f) { return params_of(f); }

const std::vector<GalleryParam>& params_of(GalleryFilter f) {
  // Parsed once, then only read (the schemas are constants).
  static const auto table = [] {
    std::array<std::vector<GalleryParam>, kEffectCount> t;
    // Filled in the enum's order, so that the lookup below needs only the enum value.
    for (std::size_t i = 0; i < kEffectCount; ++i) t[i] = parse_schema(kEffects[i].schema);
    return t;
  }();
  return table[static_cast<std::size_t>(f)];
}

bool uses_colours(GalleryFilter f) { return row(f).colours; }

bool available(GalleryFilter f) { return row(f).apply != nullptr; }

}  // namespace artistic

namespace artistic_fx {
std::uint32_t daubs_radius(const GalleryEffect& e) {
  float r = e.get("brushSize") * 0.5f;
  const std::string_view type = e.choice("brushType");
  // Scaling comes before truncation: brush size 5 gives 2.5, a wide type 3.75, so the radius is 3
  // and not 2 x 1.5.
  if (type == "wideSharp" || type == "wideBlurry") r = r * 1.5f;
  // Written as a negated comparison so that NaN also ends up at 1.
  if (!(r >= 1.0f)) r = 1.0f;
  return sat_u32(std::trunc(r));
}
}  // namespace artistic_fx

}  // namespace brevanto
