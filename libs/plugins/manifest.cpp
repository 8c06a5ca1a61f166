// The manifest reader: the object form and the array form of the record, the parameter
// specs in the order of the text (the parsed object keeps its keys sorted, so the text's
// order comes from json::KeyOrder), reader errors with the position of the value they
// concern, then the content rules.
#include "plugins/manifest.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/record.hpp"
#include "base/utf8.hpp"

namespace brevanto::plugins::manifest {

namespace {

using record::Error;
// Result of the reading functions. Its error can point at the JSON value concerned, which parse
// later turns into a position in the text; the functions seen from outside return plugins::Error
// instead.
template <class T>
using R = std::expected<T, record::Error>;

// Sets the position only when none is set yet, so an error keeps the innermost value it was tied
// to.
Error at(Error e, const json::Value& v) {
  if (e.at == nullptr) e.at = &v;
  return e;
}

R<std::string> read_string(const json::Value& v) {
  if (const std::string* s = v.if_string()) return *s;
  return std::unexpected(record::invalid_type(v, "a string"));
}

// Takes any JSON number, so a bound may be written as 1 as well as 1.0.
R<double> read_f64(const json::Value& v) {
  if (const json::Number* n = v.if_number()) return n->as_f64();
  return std::unexpected(record::invalid_type(v, "f64"));
}

// Tells two mistakes apart: 2.5 or a string is the wrong type, while an integer too large for 64
// bits is the right type with a bad value.
R<std::int64_t> read_i64(const json::Value& v) {
  if (const json::Number* n = v.if_number()) {
    if (auto i = n->as_i64(); i && n->is_integer()) return *i;
    if (n->is_integer()) return std::unexpected(record::invalid_value(v, "i64"));
  }
  return std::unexpected(record::invalid_type(v, "i64"));
}

R<bool> read_bool(const json::Value& v) {
  if (const bool* b = v.if_bool()) return *b;
  return std::unexpected(record::invalid_type(v, "a boolean"));
}

// As in read_i64, 5000000000 is reported as a bad value and 1.5 as a wrong type.
R<std::uint32_t> read_u32(const json::Value& v) {
  if (const json::Number* n = v.if_number(); n != nullptr && n->is_integer()) {
    auto u = n->as_u64();
    if (u && *u <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(*u);
    return std::unexpected(record::invalid_value(v, "u32"));
  }
  return std::unexpected(record::invalid_type(v, "u32"));
}

// The position of the word in `names` is cast to E, so each list has to keep the order of the enum
// it stands for.
template <class E>
R<E> read_word(const json::Value& v, std::span<const std::string_view> names) {
  const std::string* s = v.if_string();
  if (s == nullptr) return std::unexpected(record::invalid_type(v, "variant identifier"));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (*s == names[i]) return static_cast<E>(i);
  return std::unexpected(at(record::unknown_variant(*s, names), v));
}

constexpr std::string_view kKinds[] = {"filter"};
constexpr std::string_view kAreas[] = {"content", "canvas"};
// The position here is also the case number in read_spec_fields and the index of the alternative
// in ParamSpec, as type_word relies on. All three have to be changed together.
constexpr std::string_view kTypes[] = {"number", "int", "bool", "choice"};

// The members of an object in the order the text gives them.
std::vector<std::pair<const std::string*, const json::Value*>> in_text_order(
    const json::Object& o, const json::KeyOrder& order) {
  // The pointers lead into the parsed object, which has to stay alive while they are used.
  std::vector<std::pair<const std::string*, const json::Value*>> out;
  for (const auto& [k, v] : o) out.push_back({&k, &v});
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    return order.rank(o, *a.first) < order.rank(o, *b.first);
  });
  return out;
}

// A spec's fields, read from the object form (by name) or the array form (by position
// after the type word). `field(i)` gives field i or nullptr.
template <class Get>
R<ParamSpec> read_spec_fields(std::size_t variant, Get field, const json::Value& whole) {
  // Fetches a required field. A missing one has no value to point at, so its error is placed on
  // the whole spec.
  auto need = [&](std::size_t i, const char* name) -> R<const json::Value*> {
    const json::Value* v = field(i);
    if (v == nullptr) return std::unexpected(at(record::missing_field(name), whole));
    return v;
  };
  switch (variant) {
    // All three fields are required for a number, and the first missing or wrong one ends the
    // reading.
    case 0: {
      Number n;
      const char* names[] = {"min", "max", "default"};
      double* slots[] = {&n.min, &n.max, &n.default_};
      for (std::size_t i = 0; i < 3; ++i) {
        auto v = need(i, names[i]);
        if (!v) return std::unexpected(v.error());
        auto d = read_f64(**v);
        if (!d) return std::unexpected(d.error());
        *slots[i] = *d;
      }
      return n;
    }
    // Each field is optional here, and one that is left out keeps the value Int starts with.
    case 1: {
      Int n;
      std::int64_t* slots[] = {&n.min, &n.max, &n.default_};
      for (std::size_t i = 0; i < 3; ++i) {
        const json::Value* v = field(i);
        if (v == nullptr) continue;
        auto d = read_i64(*v);
        if (!d) return std::unexpected(d.error());
        *slots[i] = *d;
      }
      return n;
    }
    case 2: {
      Bool b;
      if (const json::Value* v = field(0)) {
        auto d = read_bool(*v);
        if (!d) return std::unexpected(d.error());
        b.default_ = *d;
      }
      return b;
    }
    // The options are required; the default is not, and an explicit null counts as no default.
    default: {
      Choice c;
      auto v = need(0, "options");
      if (!v) return std::unexpected(v.error());
      const json::Array* a = (*v)->if_array();
      if (a == nullptr) return std::unexpected(record::invalid_type(**v, "a sequence"));
      for (const json::Value& o : *a) {
        auto s = read_string(o);
        if (!s) return std::unexpected(s.error());
        c.options.push_back(std::move(*s));
      }
      if (const json::Value* d = field(1); d != nullptr && !d->is_null()) {
        auto s = read_string(*d);
        if (!s) return std::unexpected(s.error());
        c.default_ = std::move(*s);
      }
      return c;
    }
  }
}

// Accepts {"type": "int", "min": 0, "max": 9, "default": 3} as well as ["int", 0, 9, 3]. Both
// forms only supply a way to fetch field i, and read_spec_fields does the rest.
R<ParamSpec> read_spec(const json::Value& v, const json::KeyOrder& order) {
  // One row for each type in the order of kTypes, with the fields in the order the array form
  // uses. An empty name marks a slot the type does not have.
  static const char* const field_names[4][3] = {
      {"min", "max", "default"}, {"min", "max", "default"}, {"default", "", ""},
      {"options", "default", ""}};
  static const char* const what[] = {"struct variant ParamSpec::Number", "struct variant ParamSpec::Int",
                                     "struct variant ParamSpec::Bool",
                                     "struct variant ParamSpec::Choice"};
  (void)what;
  if (const json::Object* o = v.if_object()) {
    const json::Value* t = v.find("type");
    if (t == nullptr) return std::unexpected(at(record::missing_field("type"), v));
    auto variant = read_word<std::size_t>(*t, kTypes);
    if (!variant) return std::unexpected(variant.error());
    (void)order;
    (void)o;
    return read_spec_fields(
        *variant,
        [&](std::size_t i) -> const json::Value* {
          const char* name = field_names[*variant][i];
          return *name ? v.find(name) : nullptr;
        },
        v);
  }
  if (const json::Array* a = v.if_array()) {
    if (a->empty()) return std::unexpected(at(record::invalid_length(0, "internally tagged enum ParamSpec"), v));
    auto variant = read_word<std::size_t>((*a)[0], kTypes);
    if (!variant) return std::unexpected(variant.error());
    // How many elements may follow the type word: 3 for number and int, 1 for bool, 2 for choice.
    const std::size_t fields = *variant == 0 || *variant == 1 ? 3 : *variant == 2 ? 1 : 2;
    // The error points at the first element too many: in ["bool", true, 1] that is the 1.
    if (a->size() > fields + 1)
      return std::unexpected(at(record::invalid_length(a->size(), record::kFewerElements), (*a)[fields + 1]));
    // Element 0 is the type word, so field i is element i + 1. A short array counts as having its
    // last fields missing: ["int", 0] is accepted, while ["number", 0] fails for want of "max".
    return read_spec_fields(
        *variant,
        [&](std::size_t i) -> const json::Value* { return i + 1 < a->size() ? &(*a)[i + 1] : nullptr; },
        v);
  }
  return std::unexpected(record::invalid_type(v, "internally tagged enum ParamSpec"));
}

R<std::vector<std::pair<std::string, ParamSpec>>> read_params(const json::Value& v,
                                                               const json::KeyOrder& order) {
  std::vector<std::pair<std::string, ParamSpec>> out;
  // A null list of parameters means the same as an empty one.
  if (v.is_null()) return out;
  const json::Object* o = v.if_object();
  if (o == nullptr) return std::unexpected(record::invalid_type(v, "an object of parameter specs"));
  for (auto [key, value] : in_text_order(*o, order)) {
    // Checked before the next spec is read, so the error falls on the first parameter over the
    // limit.
    if (out.size() == kMaxParams)
      return std::unexpected(at(record::custom("too many parameters (limit 64)"), *value));
    auto spec = read_spec(*value, order);
    if (!spec) return std::unexpected(spec.error());
    out.emplace_back(*key, std::move(*spec));
  }
  return out;
}

// The position is both the case number in read_field and the element's place in the array form, so
// reordering this list would change which manifests can be read.
constexpr std::string_view kFields[] = {"id",     "name",   "version", "kind", "description",
                                        "author", "params", "overlap", "area"};

// Reads field i of the record from v into m.
record::Status read_field(Manifest& m, std::size_t i, const json::Value& v,
                          const json::KeyOrder& order) {
  auto str = [&](std::string& out) -> record::Status {
    auto s = read_string(v);
    if (!s) return std::unexpected(s.error());
    out = std::move(*s);
    return {};
  };
  switch (i) {
    case 0: return str(m.id);
    case 1: return str(m.name);
    case 2: return str(m.version);
    case 3: {
      auto k = read_word<Kind>(v, kKinds);
      if (!k) return std::unexpected(k.error());
      m.kind = *k;
      return {};
    }
    case 4: return str(m.description);
    case 5: return str(m.author);
    case 6: {
      auto p = read_params(v, order);
      if (!p) return std::unexpected(p.error());
      m.params = std::move(*p);
      return {};
    }
    case 7: {
      auto o = read_u32(v);
      if (!o) return std::unexpected(o.error());
      m.overlap = *o;
      return {};
    }
    default: {
      auto a = read_word<Area>(v, kAreas);
      if (!a) return std::unexpected(a.error());
      m.area = *a;
      return {};
    }
  }
}

// Reads either form of the record. Only the shape and the types are checked here; lengths and
// ranges are left to validate.
R<Manifest> read_manifest(const json::Value& v, const json::KeyOrder& order) {
  Manifest m;
  if (const json::Object* o = v.if_object()) {
    bool seen[9] = {};
    // Going in text order means that, of several mistakes, the one that comes first in the text is
    // reported.
    for (auto [key, value] : in_text_order(*o, order)) {
      for (std::size_t i = 0; i < 9; ++i) {
        // A key that matches none of the fields is passed over without an error.
        if (*key != kFields[i]) continue;
        seen[i] = true;
        if (auto s = read_field(m, i, *value, order); !s) return std::unexpected(s.error());
      }
    }
    // Positions 0, 1 and 3 are id, name and kind. The other fields may be left out and keep the
    // defaults of Manifest.
    for (std::size_t i : {0u, 1u, 3u})
      if (!seen[i]) return std::unexpected(at(record::missing_field(kFields[i]), v));
    return m;
  }
  if (const json::Array* a = v.if_array()) {
    if (a->size() > 9)
      return std::unexpected(at(record::invalid_length(a->size(), record::kFewerElements), (*a)[9]));
    // Elements are read before the length is checked, so a wrong element is reported ahead of an
    // array that is too short.
    for (std::size_t i = 0; i < a->size(); ++i)
      if (auto s = read_field(m, i, (*a)[i], order); !s) return std::unexpected(s.error());
    // id, name and kind have no default: the array must reach the kind.
    if (a->size() < 4)
      return std::unexpected(at(record::invalid_length(a->size(), "struct Manifest with 9 elements"), v));
    return m;
  }
  return std::unexpected(record::invalid_type(v, "struct Manifest"));
}

plugins::Error manifest_error(std::string text) {
  return plugins::Error{ErrorKind::InvalidManifest, std::move(text)};
}

// Unicode classes of the name rule.
bool white_space(char32_t c) {
  // These characters are trimmed from the ends of a name. The zero-width space U+200B is not among
  // them: it counts as a format character and makes the name invalid.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}
// A single one of these anywhere in the trimmed name makes it invalid. Among them are the marks
// that change text direction, such as U+202E, which could make a name display as something else.
bool control_or_format(char32_t c) {
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  // The joiners U+200C and U+200D are left out, since ordinary text and emoji use them. They are
  // listed in invisible instead.
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
      {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
      {0x200B, 0x200B},   {0x200E, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},
      {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
      {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0001, 0xE0001}, {0xE0020, 0xE007F}};
  for (auto [a, b] : ranges)
    if (c >= a && c <= b) return true;
  return false;
}
// Wider than control_or_format: the extra characters may appear in a name but do not count as
// something to see, so a name cannot consist of them alone.
bool invisible(char32_t c) {
  if (white_space(c) || control_or_format(c)) return true;
  static constexpr std::pair<char32_t, char32_t> ranges[] = {
      {0x200C, 0x200D}, {0x34F, 0x34F},   {0x115F, 0x1160}, {0x17B4, 0x17B5},
      {0x180B, 0x180D}, {0x180F, 0x180F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
      {0xFFA0, 0xFFA0}, {0xE0100, 0xE01EF}};
  for (auto [a, b] : ranges)
    if (c >= a && c <= b) return true;
  return false;
}

// The scalar values of valid UTF-8 text.
std::vector<char32_t> scalars(std::string_view s) {
  // Needs well-formed UTF-8, which parse checks before any name gets here; the first byte alone
  // decides the length of a sequence.
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The bytes C3 A9 give n = 2 and start with 0x03; adding the six bits 0x29 gives 0x03 << 6 |
    // 0x29 = 0xE9.
    std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

// Judges the name without its surrounding white space and counts code points rather than bytes, so
// 64 accented letters are accepted. The stored name is not trimmed.
bool name_ok(std::string_view name) {
  std::vector<char32_t> cs = scalars(name);
  std::size_t b = 0, e = cs.size();
  while (b < e && white_space(cs[b])) ++b;
  while (e > b && white_space(cs[e - 1])) --e;
  if (e - b > 64) return false;
  // A name that is empty after trimming never sets this, so it is refused along with one made only
  // of invisible characters.
  bool visible = false;
  for (std::size_t i = b; i < e; ++i) {
    if (control_or_format(cs[i])) return false;
    if (!invisible(cs[i])) visible = true;
  }
  return visible;
}

// A leading underscore is refused because the filter run adds its own "_image" entry beside the
// parameters. "layer" and "id" are refused as well.
bool key_ok(std::string_view key) {
  if (key.empty() || key.size() > 64 || key[0] == '_' || key == "layer" || key == "id") return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Writes the shortest digits that read back as the same value, without an exponent: 1e21 comes out
// as 1 followed by 21 zeros. The longest double in this form takes well under 512 characters, so
// the conversion always fits.
void append_plain(std::string& out, double v) {
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

}  // namespace

std::string_view type_word(const ParamSpec& p) { return kTypes[p.index()]; }

// Goes from cheap checks to costly ones: size, UTF-8, JSON, fields, content rules. Whatever it
// returns has passed validate, which the other methods depend on.
std::expected<Manifest, plugins::Error> Manifest::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxManifestBytes)
    return std::unexpected(manifest_error("manifest is " + std::to_string(bytes.size()) +
                                          " bytes (limit " + std::to_string(kMaxManifestBytes) + ")"));
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!utf8::is_well_formed(text)) return std::unexpected(manifest_error("manifest is not UTF-8"));
  json::ParseOptions options;
  // A repeated key is an error rather than a silent choice between two values. The same options go
  // to the key order and the error lookup, so that all of them read the text alike.
  options.duplicate_keys = json::DuplicateKeys::Refuse;
  auto root = json::parse(text, options);
  if (!root) return std::unexpected(manifest_error("manifest: " + root.error().message()));
  auto order = json::KeyOrder::of(text, *root, options);
  if (!order) return std::unexpected(manifest_error("manifest: unreadable"));
  auto m = read_manifest(*root, *order);
  if (!m) {
    // The error still points into the parsed tree, so it has to be turned into a text position
    // while root is alive.
    Error e = record::locate_in_text(m.error(), text, *root, options);
    return std::unexpected(manifest_error("manifest: " + e.message()));
  }
  if (auto v = m->validate(); !v) return std::unexpected(v.error());
  return std::move(*m);
}

// Reports the first broken rule. resolve_params needs these rules to hold: std::clamp requires min
// <= max, and taking the first option requires a list that is not empty.
std::expected<void, plugins::Error> Manifest::validate() const {
  auto id_ok = !id.empty() && id.size() <= 64 &&
               std::all_of(id.begin(), id.end(), [](char c) {
                 return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
               });
  if (!id_ok)
    return std::unexpected(manifest_error("invalid id " + quoted(id) +
                                          ": use 1-64 characters from A-Z a-z 0-9 . _ -"));
  if (!name_ok(name)) return std::unexpected(manifest_error("`name` must be 1-64 printable characters"));
  // These limits count bytes, unlike the limit on the name.
  if (version.size() > 32 || description.size() > 1024 || author.size() > 128)
    return std::unexpected(manifest_error("`version`, `description` or `author` is too long"));
  if (overlap > kMaxOverlap)
    return std::unexpected(manifest_error("`overlap` " + std::to_string(overlap) + " exceeds " +
                                          std::to_string(kMaxOverlap)));
  for (const auto& [key, spec] : params) {
    if (!key_ok(key)) return std::unexpected(manifest_error("invalid parameter name " + quoted(key)));
    const std::string bad_range = "parameter `" + key + "`: bad range";
    if (const Number* n = std::get_if<Number>(&spec)) {
      // A default outside min..max is not refused here; resolve_params clamps it.
      if (!std::isfinite(n->min) || !std::isfinite(n->max) || !std::isfinite(n->default_) ||
          n->min > n->max)
        return std::unexpected(manifest_error(bad_range));
    } else if (const Int* i = std::get_if<Int>(&spec)) {
      if (i->min > i->max) return std::unexpected(manifest_error(bad_range));
    } else if (const Choice* c = std::get_if<Choice>(&spec)) {
      // params_notation joins the options with | inside double quotes, so an option holding either
      // character would make that text ambiguous.
      bool ok = !c->options.empty() && c->options.size() <= 64 &&
                std::all_of(c->options.begin(), c->options.end(), [](const std::string& o) {
                  return !o.empty() && o.find('|') == std::string::npos &&
                         o.find('"') == std::string::npos;
                });
      if (!ok)
        return std::unexpected(manifest_error(
            "parameter `" + key + "`: choices must be 1-64 non-empty strings without | or \""));
      if (c->default_ &&
          std::find(c->options.begin(), c->options.end(), *c->default_) == c->options.end())
        return std::unexpected(
            manifest_error("parameter `" + key + "`: default is not one of the options"));
    }
  }
  return {};
}

// Builds the full set of values a run uses: one entry for each declared parameter, from the given
// value or else the default. Numbers out of range are pulled in, wrong types are errors, and given
// names the manifest does not declare are ignored. Null stands for no parameters.
std::expected<json::Value, plugins::Error> Manifest::resolve_params(const json::Value& given) const {
  auto bad = [](std::string text) {
    return std::unexpected(plugins::Error{ErrorKind::InvalidParams, std::move(text)});
  };
  static const json::Object empty;
  const json::Object* members = given.is_null() ? &empty : given.if_object();
  if (members == nullptr) return bad("plug-in parameters must be a JSON object");
  json::Object out;
  for (const auto& [key, spec] : params) {
    auto it = members->find(key);
    const json::Value* v = it == members->end() ? nullptr : &it->second;
    if (const Number* n = std::get_if<Number>(&spec)) {
      double x = n->default_;
      if (v != nullptr) {
        const json::Number* num = v->if_number();
        if (num == nullptr) return bad("`" + key + "` must be a number");
        x = num->as_f64();
      }
      out[key] = json::Value(std::clamp(x, n->min, n->max));
    } else if (const Int* i = std::get_if<Int>(&spec)) {
      std::int64_t r;
      if (v != nullptr) {
        const json::Number* num = v->if_number();
        if (num == nullptr) return bad("`" + key + "` must be a number");
        // Halves round away from zero, so 2.5 becomes 3. With a range of 0 to 10, 12.6 rounds to
        // 13 and ends at 10.
        const double x = std::round(num->as_f64());
        // The negated comparisons send NaN to min. The cast is reached only by values strictly
        // between the two limits, so it cannot overflow.
        if (!(x > static_cast<double>(i->min))) r = i->min;
        else if (!(x < static_cast<double>(i->max))) r = i->max;
        else r = static_cast<std::int64_t>(x);
      } else {
        // The default goes through the range as well, since validate does not compare it with min
        // and max.
        r = std::clamp(i->default_, i->min, i->max);
      }
      out[key] = json::Value(json::Number::from_i64(r));
    } else if (const Bool* b = std::get_if<Bool>(&spec)) {
      bool r = b->default_;
      if (v != nullptr) {
        const bool* p = v->if_bool();
        if (p == nullptr) return bad("`" + key + "` must be true or false");
        r = *p;
      }
      out[key] = json::Value(r);
    } else {
      const Choice& c = std::get<Choice>(spec);
      // Without a declared default the first option is used.
      std::string r = c.default_ ? *c.default_ : c.options.front();
      if (v != nullptr) {
        const std::string* s = v->if_string();
        if (s == nullptr) return bad("`" + key + "` must be a string");
        // Unlike a number out of range, an unknown choice has no nearest value to fall back on, so
        // it is an error that lists the options.
        if (std::find(c.options.begin(), c.options.end(), *s) == c.options.end()) {
          std::string list;
          for (const std::string& o : c.options) list += (list.empty() ? "" : ", ") + o;
          return bad("`" + key + "` must be one of " + list);
        }
        r = *s;
      }
      out[key] = json::Value(std::move(r));
    }
  }
  return json::Value(std::move(out));
}

// Writes the parameters in a compact form, in manifest order, such as
// {"size":0..100=5,"count":int=3,"on":bool=true,"mode":"b|a|c"}. It is a notation for reading and
// not valid JSON.
std::string Manifest::params_notation() const {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, spec] : params) {
    if (!first) out += ',';
    first = false;
    out += '"' + key + "\":";
    if (const Number* n = std::get_if<Number>(&spec)) {
      append_plain(out, n->min);
      out += "..";
      append_plain(out, n->max);
      out += '=';
      append_plain(out, n->default_);
    } else if (const Int* i = std::get_if<Int>(&spec)) {
      // Only the default is shown for an int; its range is left out.
      out += "int=" + std::to_string(i->default_);
    } else if (const Bool* b = std::get_if<Bool>(&spec)) {
      out += b->default_ ? "bool=true" : "bool=false";
    } else {
      const Choice& c = std::get<Choice>(spec);
      // The default goes first and is skipped when its turn comes in the list: options a, b, c
      // with default b give "b|a|c". Without a default the options keep their own order.
      std::string list;
      if (c.default_) list = *c.default_;
      for (const std::string& o : c.options) {
        if (c.default_ && o == *c.default_) continue;
        list += (list.empty() ? "" : "|") + o;
      }
      out += '"' + list + '"';
    }
  }
  return out + "}";
}

}  // namespace brevanto::plugins::manifest
