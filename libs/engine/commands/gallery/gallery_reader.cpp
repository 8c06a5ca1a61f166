/*
 * Reads Filter Gallery parameters from JSON into GalleryEffect values, checks their choice words
 * and builds the catalogue answer. A single effect and each stack entry take the same path: the
 * effect's defaults from create, then the values its schema knows, then the colours from the first
 * source that has them. Reading is lenient about single values and drops what does not fit, while
 * the stack reader refuses a bad entry with its position; validate is the separate, stricter pass
 * over choice words. No state is kept between calls, and ids are matched through the one command
 * prefix.
 */
#include "engine/commands/gallery/gallery_reader.hpp"

#include <cmath>
#include <limits>

#include "engine/commands/params/param_record.hpp"

namespace brevanto::gallery_cmds {

namespace fk = filter_kinds;

namespace {

// The members the readers look at, read by the one parameter reader (every one a JSON
// value, null when absent, so none is ever refused). The effects' own parameters are
// looked up by their schema's keys.
struct ColourKeys {
  json::Value foreground, background, glowColor, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("foreground", self.foreground).opt("background", self.background).opt("glowColor", self.glowColor)
        .opt("color", self.color);
  }
};
struct EntryKeys {
  json::Value filter, params, values, visible;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("filter", self.filter).opt("params", self.params).opt("values", self.values).opt("visible", self.visible);
  }
};
struct StackKeys {
  json::Value effects;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("effects", self.effects);
  }
};

// A JSON number as a 32-bit float: beyond the float range an infinity of its sign.
float to_f32(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // The range tests must come before the cast, because converting a double outside the float range
  // is undefined: 1e39 becomes infinity here. NaN fails both comparisons and passes through the
  // cast as NaN.
  if (d > kMax) return std::numeric_limits<float>::infinity();
  if (d < -kMax) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  // Equal sizes are needed before the loop indexes both texts by `i`. Bytes outside A..Z are
  // compared exactly.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Stores one member by the value table: numbers and booleans through set, text through
// set_choice for a choice (ignored otherwise), anything else ignored; with `stored`, null is
// the non-finite value the stored form writes as null.
void store(GalleryEffect& e, const GalleryParam& p, const json::Value& v, bool stored) {
  if (const json::Number* n = v.if_number()) {
    e.set(p.key, to_f32(n->as_f64()));
  } else if (const bool* b = v.if_bool()) {
    e.set(p.key, *b ? 1.0f : 0.0f);
  } else if (const std::string* s = v.if_string()) {
    // Text for a parameter of another kind ends in this branch and changes nothing, so the value
    // set earlier stays.
    if (p.kind == GalleryParam::Kind::Choice) e.set_choice(p.key, *s);
  } else if (stored && v.is_null()) {
    e.set(p.key, std::numeric_limits<float>::quiet_NaN());
  }
}

void read_values(GalleryEffect& e, const json::Value& obj, bool stored) {
  const json::Object* o = obj.if_object();
  if (o == nullptr || o->empty()) return;
  // Looking up by the schema's keys means other members are skipped without complaint, which lets
  // a whole stack entry, with its "filter" and colours, serve as the parameter object.
  for (const GalleryParam& p : artistic::params_of(e.filter))
    if (const json::Value* v = obj.find(p.key)) store(e, p, *v, stored);
}

// The colours in precedence order: the first source whose member of that name is a colour
// (for the glow colour, "glowColor" or the stored form's "color").
void read_colours(GalleryEffect& e, std::initializer_list<const json::Value*> sources) {
  // One flag per colour, so the three can come from different sources. A malformed colour leaves
  // its flag unset and the next source is tried; an effect keeps its default when none fits.
  bool fg = false, bg = false, glow = false;
  for (const json::Value* src : sources) {
    if (src == nullptr || !src->is_object()) continue;
    const ColourKeys k = commands::read_keys<ColourKeys>(*src);
    if (!fg)
      if (auto c = colour(&k.foreground)) e.foreground = *c, fg = true;
    if (!bg)
      if (auto c = colour(&k.background)) e.background = *c, bg = true;
    if (!glow) {
      // "glowColor" beats "color" only within one source: a "color" in an earlier source still
      // wins over a "glowColor" in a later one.
      auto c = colour(&k.glowColor);
      if (!c) c = colour(&k.color);
      if (c) e.color = *c, glow = true;
    }
  }
}

std::string words_of(const GalleryParam& p) {
  std::string s;
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    if (i > 0) s += '|';
    s += p.options[i];
  }
  return s;
}

// The parameter object of a stack entry (see the header).
const json::Value& parameters_of(const json::Value& entry, const EntryKeys& k, bool& stored) {
  // The result refers into `k` or `entry`, so both must outlive it.
  stored = false;
  // Even an empty "params" object wins over "values", and `stored` then stays false, so nulls in
  // it are ignored.
  if (k.params.is_object()) return k.params;
  if (k.values.is_object()) {
    stored = true;
    return k.values;
  }
  return entry;
}

// The effect an entry's "filter" names (none when it is no text or names none).
std::optional<GalleryFilter> named(const EntryKeys& k) {
  const std::string* name = k.filter.if_string();
  return name != nullptr ? artistic::from_key(*name) : std::nullopt;
}

}  // namespace

std::optional<GalleryColour> colour(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const std::string* s = v->if_string()) {
    // The exact length of 7 keeps the digit pairs below, at indexes 1 to 6, inside the text.
    if (s->size() != 7 || (*s)[0] != '#') return std::nullopt;
    GalleryColour c{0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t k = 0; k < 3; ++k) {
      const int hi = hex_digit((*s)[1 + 2 * k]), lo = hex_digit((*s)[2 + 2 * k]);
      // One bad digit zeroes its whole pair, not the colour: "#ff80g0" gives 1, 128/255 (about
      // 0.502) and 0.
      c[k] = hi < 0 || lo < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return c;
  }
  if (const json::Array* a = v->if_array()) {
    if (a->size() < 3) return std::nullopt;
    GalleryColour c{0.0f, 0.0f, 0.0f, 1.0f};
    // Array components are taken without scaling or clamping, so [1, 0.5, 0] matches the range the
    // text form has after its division by 255.
    for (std::size_t k = 0; k < 3; ++k)
      if (const json::Number* n = (*a)[k].if_number()) c[k] = to_f32(n->as_f64());
    if (a->size() > 3)
      if (const json::Number* n = (*a)[3].if_number()) c[3] = to_f32(n->as_f64());
    return c;
  }
  return std::nullopt;
}

GalleryEffect effect_from_json(GalleryFilter f, const json::Value& obj, const json::Value& root) {
  GalleryEffect e = GalleryEffect::create(f);
  read_values(e, obj, false);
  read_colours(e, {&obj, &root});
  return e;
}

std::expected<std::vector<GalleryEffect>, std::string> effects_from_json(const json::Value& params) {
  std::vector<GalleryEffect> out;
  const StackKeys stack = commands::read_keys<StackKeys>(params);
  const json::Array* list = stack.effects.if_array();
  if (list == nullptr) return out;
  // Hidden entries count towards the limit, as it is tested before any is skipped.
  if (list->size() > kMaxEffects) return std::unexpected(std::string("too many effects in filterGallery stack (max 32)"));
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Value& entry = (*list)[i];
    const std::string at = "effect " + std::to_string(i) + ": ";
    if (!entry.is_object()) return std::unexpected(at + "missing `filter`");
    const EntryKeys k = commands::read_keys<EntryKeys>(entry);
    // Only an exact false hides an entry; 0 or null does not. The skip comes before "filter" is
    // read, so a hidden entry with an unknown filter does not fail the stack. Positions in
    // messages still count it.
    if (k.visible.if_bool() != nullptr && !*k.visible.if_bool()) continue;
    const std::string* name = k.filter.if_string();
    if (name == nullptr) return std::unexpected(at + "missing `filter`");
    const std::optional<GalleryFilter> f = artistic::from_key(*name);
    if (!f) return std::unexpected(at + "unknown gallery filter `" + *name + "`");
    bool stored = false;
    const json::Value& obj = parameters_of(entry, k, stored);
    GalleryEffect e = GalleryEffect::create(*f);
    read_values(e, obj, stored);
    // The stored form keeps colours beside "values", so the entry is a source of its own there.
    // With "params", colours directly on the entry are not read; without either object, `obj` is
    // already the entry.
    read_colours(e, {&obj, stored ? &entry : nullptr, &params});
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<GalleryFilter> effect_of_id(std::string_view id) {
  if (!id.starts_with(kEffectPrefix)) return std::nullopt;
  return artistic::from_key(id.substr(kEffectPrefix.size()));
}

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  if (id == kGalleryId) {
    fk::FilterGallery g;
    // A refused stack leaves the effects empty, since this return type cannot carry the message;
    // run_gallery reads the stack itself first and reports it.
    if (auto stack = effects_from_json(params)) g.effects = std::move(*stack);
    return FilterParams(std::move(g));
  }
  if (const auto f = effect_of_id(id)) {
    fk::FilterGallery g;
    // An effect command becomes a stack of one, so both kinds of command yield the same settings
    // type. The null root means colours come from `params` alone.
    g.effects.push_back(effect_from_json(*f, params, json::Value()));
    return FilterParams(std::move(g));
  }
  return std::nullopt;
}

json::Value catalogue() {
  json::Array filters;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const artistic::EffectRow& r = artistic::kEffects[i];
    // The category's enum value indexes the name table, so the two must keep the same order.
    // "command" is built from the prefix that effect_of_id strips, so it leads back to this row.
    filters.push_back(json::Value(json::Object{
        {"key", json::Value(r.key)},
        {"name", json::Value(r.name)},
        {"category", json::Value(artistic::kCategoryNames[static_cast<std::size_t>(r.category)])},
        {"command", json::Value(std::string(kEffectPrefix) + std::string(r.key))},
        {"params", json::Value(r.schema)},
    }));
  }
  json::Array categories;
  for (std::string_view c : artistic::kCategoryNames) categories.push_back(json::Value(c));
  return json::Value(json::Object{{"filters", json::Value(std::move(filters))},
                                  {"categories", json::Value(std::move(categories))}});
}

std::optional<std::string> check_choices(GalleryFilter f, const json::Value& params) {
  if (!params.is_object()) return std::nullopt;
  for (const GalleryParam& p : artistic::params_of(f)) {
    if (p.kind != GalleryParam::Kind::Choice) continue;
    const json::Value* v = params.find(p.key);
    // Absent members and numbers pass; null, booleans and other non-text values fall through to
    // the refusal, although store would not refuse them.
    if (v == nullptr || v->is_number()) continue;
    if (const std::string* s = v->if_string()) {
      bool found = false;
      for (const std::string& w : p.options) found = found || equal_nocase(w, *s);
      if (found) continue;
    }
    return "`" + p.key + "` must be one of " + words_of(p);
  }
  return std::nullopt;
}

std::optional<std::string> validate(std::string_view id, const json::Value& params) {
  if (const auto f = effect_of_id(id)) return check_choices(*f, params);
  if (id != kGalleryId || !params.is_object()) return std::nullopt;
  const StackKeys stack = commands::read_keys<StackKeys>(params);
  const json::Array* list = stack.effects.if_array();
  if (list == nullptr) return std::nullopt;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Value& entry = (*list)[i];
    if (!entry.is_object()) continue;
    const EntryKeys k = commands::read_keys<EntryKeys>(entry);
    const std::optional<GalleryFilter> f = named(k);
    // Entries without a known filter are passed over here, because effects_from_json reports them
    // when visible.
    if (!f) continue;
    bool stored = false;
    if (auto why = check_choices(*f, parameters_of(entry, k, stored))) return "effect " + std::to_string(i) + ": " + *why;
  }
  return std::nullopt;
}

bool takes_session_colours(std::string_view id) {
  if (id == kGalleryId) return true;
  const auto f = effect_of_id(id);
  return f && artistic::uses_colours(*f);
}

}  // namespace brevanto::gallery_cmds
