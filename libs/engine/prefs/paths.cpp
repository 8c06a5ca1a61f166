// Path access to the preferences and the validation of values set by path.
#include "engine/prefs/paths.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "base/utf8.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/section_forms.hpp"
#include "engine/prefs/shortcut.hpp"

namespace brevanto::prefs {

namespace {

// Reads, writes and resets single preferences named by dotted paths. A write checks the value
// against rules drawn from the field lists, puts it into the record's JSON form and reads a whole
// new record back from that form, so the field types are enforced in one place. Shortcuts and menu
// colours are maps keyed by command id; an id may itself contain dots, so everything after either
// prefix is one key. Number, colour and path helpers support these steps.
constexpr std::string_view kShortcutsPrefix = "shortcuts.";
constexpr std::string_view kMenuColorsPrefix = "menus.colors.";

bool has_shortcut_prefix(std::string_view path) { return path.starts_with(kShortcutsPrefix); }
bool has_menu_colors_prefix(std::string_view path) { return path.starts_with(kMenuColorsPrefix); }

// The segments of a path split at every "."; empty segments kept when `keep_empty`.
std::vector<std::string_view> path_segments(std::string_view path, bool keep_empty) {
  // The result has at least one segment when empties are kept: "a..b" gives "a", "" and "b", and
  // an empty path gives a single "". Without them "a..b" gives "a" and "b", and an empty path
  // gives nothing.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = path.find('.', start);
    const std::string_view seg =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (keep_empty || !seg.empty()) out.push_back(seg);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

std::string quoted_path(std::string_view path) { return "`" + std::string(path) + "`"; }

std::string unknown_preference(std::string_view path) {
  return "unknown preference " + quoted_path(path);
}

// The metadata of every field, from the field lists, by path.
const std::map<std::string, FieldMetaEntry, std::less<>>& field_table() {
  // Built once, on first use, and then shared by range and choices. The default record is there
  // only because the field lists need an object to visit; the metadata comes from the lists.
  static const std::map<std::string, FieldMetaEntry, std::less<>> table = [] {
    std::vector<FieldMetaEntry> rows;
    FieldMeta meta(rows, "");
    const Preferences defaults;
    Preferences::fields(defaults, meta);
    std::map<std::string, FieldMetaEntry, std::less<>> t;
    for (auto& r : rows) {
      // The key is copied out first because the row itself is moved into the map on the next line.
      std::string key = r.path;
      t.emplace(std::move(key), std::move(r));
    }
    return t;
  }();
  return table;
}

// A double in its shortest round-trip decimal form without exponent.
std::string plain_number(double v) {
  // Large enough for any double: the smallest positive one, 5e-324, takes 326 characters in this
  // form. A whole number prints without a point, so a bound of 100 reads "100".
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return std::to_string(v);
  return std::string(buf, r.ptr);
}

std::string joined_ids(const std::vector<std::string_view>& ids) {
  std::string out;
  for (std::string_view id : ids) {
    if (!out.empty()) out += '|';
    out += id;
  }
  return out;
}

// Checks the shape only, not whether the language exists: 1 to 16 ASCII letters, digits or
// hyphens. "auto" and "pt-BR" pass, "en_US" does not.
bool is_language_code(const json::Value& v) {
  const std::string* s = v.if_string();
  if (s == nullptr || s->empty() || s->size() > 16) return false;
  for (char c : *s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

std::expected<void, std::string> check_favorite_themes(const json::Value& value) {
  const json::Array* list = value.if_array();
  if (list == nullptr) return std::unexpected("`interface.favoriteThemes` must be a list of theme ids");
  // There are 12 themes, so a longer list must hold a repeated or unknown one; it is refused here
  // before its entries are looked at. An empty list passes.
  if (list->size() > 12)
    return std::unexpected("`interface.favoriteThemes` contains too many themes");
  std::set<Theme> seen;
  for (const json::Value& e : *list) {
    const std::string* s = e.if_string();
    const std::optional<Theme> t = s != nullptr ? parse_theme(*s) : std::nullopt;
    if (!t) return std::unexpected("unknown favorite theme `" + json::write_compact(e) + "`");
    // The set holds parsed themes, and insert reports false for one already seen, so the order of
    // the list does not matter.
    if (!seen.insert(*t).second)
      return std::unexpected("duplicate favorite theme `" + *s + "`");
  }
  return {};
}

std::expected<void, std::string> check_pressure_curve(const json::Value& value) {
  const json::Array* list = value.if_array();
  if (list == nullptr)
    return std::unexpected("`tools.pressureCurve` must be a list of [input, output] points");
  if (list->size() < 2 || list->size() > 16)
    return std::unexpected("`tools.pressureCurve` needs 2..=16 points (got " +
                           std::to_string(list->size()) + ")");
  for (const json::Value& e : *list) {
    const json::Array* pt = e.if_array();
    bool ok = pt != nullptr && pt->size() == 2;
    if (ok) {
      for (const json::Value& n : *pt) {
        const json::Number* num = n.if_number();
        const double d = num != nullptr ? num->as_f64() : -1.0;
        // The comparison is negated so that a NaN fails too. [0.5, 1] passes, while [0.5, 1.2]
        // makes the whole curve invalid.
        if (num == nullptr || !(d >= 0.0 && d <= 1.0)) ok = false;
      }
    }
    if (!ok)
      return std::unexpected(
          "`tools.pressureCurve` points are [input, output] pairs within 0..1 (got " +
          json::write_compact(e) + ")");
  }
  return {};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The result points into root, so it must not be used after root is changed or destroyed. A null
// pointer means that the path was not found; a stored JSON null is found and returned as a value.
const json::Value* get_path(const json::Value& root, std::string_view path) {
  if (path.empty()) return &root;
  // Looks up the rest of the path as one key: "shortcuts.file.save" finds "file.save" in the map
  // "shortcuts". The parent paths lack the closing dot of their prefixes, so the recursive call
  // takes the plain walk below and goes no deeper.
  const auto in_map = [&](std::string_view parent, std::string_view key) -> const json::Value* {
    const json::Value* map = get_path(root, parent);
    if (map == nullptr || !map->is_object()) return nullptr;
    return map->find(key);
  };
  if (has_shortcut_prefix(path)) return in_map("shortcuts", path.substr(kShortcutsPrefix.size()));
  if (has_menu_colors_prefix(path))
    return in_map("menus.colors", path.substr(kMenuColorsPrefix.size()));
  const json::Value* cur = &root;
  // Empty segments are kept, so a doubled dot looks for an empty key instead of being passed over
  // as in set_path.
  for (std::string_view seg : path_segments(path, true)) {
    if (!cur->is_object()) return nullptr;
    cur = cur->find(seg);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

std::expected<void, std::string> set_path(json::Value& root, std::string_view path,
                                          json::Value value) {
  // The two maps keyed by command id: the rest of the path is one key.
  for (auto [prefix, parent] : {std::pair{kShortcutsPrefix, std::string_view("shortcuts")},
                                std::pair{kMenuColorsPrefix, std::string_view("menus.colors")}}) {
    // The first matching prefix settles the call: the loop body below returns in every case, and
    // the plain walk is left to the other paths.
    if (!path.starts_with(prefix)) continue;
    json::Value* cur = &root;
    for (std::string_view seg : path_segments(parent, false)) {
      json::Object* obj = cur->if_object();
      // The placeholder iterator is never compared, because the next line tests obj for null
      // first.
      auto it = obj != nullptr ? obj->find(seg) : json::Object::iterator{};
      if (obj == nullptr || it == obj->end()) return std::unexpected(unknown_preference(path));
      cur = &it->second;
    }
    json::Object* map = cur->if_object();
    // The parent must already be an object. Its entry is then added or overwritten, since any
    // command id may be a new key.
    if (map == nullptr) return std::unexpected(quoted_path(parent) + " is not a map");
    (*map)[std::string(path.substr(prefix.size()))] = std::move(value);
    return {};
  }
  // Empty segments are dropped here, so a path made only of dots is reported as empty.
  const std::vector<std::string_view> segs = path_segments(path, false);
  if (segs.empty()) return std::unexpected("empty path");
  json::Value* cur = &root;
  // Stops at the object that holds the last segment. Missing sections are not created on the way.
  for (std::size_t i = 0; i + 1 < segs.size(); ++i) {
    json::Object* obj = cur->if_object();
    auto it = obj != nullptr ? obj->find(segs[i]) : json::Object::iterator{};
    if (obj == nullptr || it == obj->end()) return std::unexpected(unknown_preference(path));
    cur = &it->second;
  }
  json::Object* holder = cur->if_object();
  if (holder == nullptr) return std::unexpected(quoted_path(path) + " is not inside a section");
  // An existing key takes the new value whatever its type; in Preferences::set a wrong type shows
  // when the form is read back.
  if (auto it = holder->find(segs.back()); it != holder->end()) {
    it->second = std::move(value);
    return {};
  }
  // Only the two maps may gain a key. Any other absent last segment is refused, so a misspelt
  // field name is reported and not added to the form.
  const bool in_shortcuts = segs.front() == "shortcuts";
  const bool in_menu_colors = segs.size() == 3 && segs[0] == "menus" && segs[1] == "colors";
  if (!in_shortcuts && !in_menu_colors) return std::unexpected(unknown_preference(path));
  holder->emplace(std::string(segs.back()), std::move(value));
  return {};
}

// An unknown path and a field without bounds both give no range; Preferences::set then skips the
// range check and leaves an unknown path to set_path.
std::optional<std::pair<double, double>> range(std::string_view path) {
  const auto& t = field_table();
  auto it = t.find(path);
  if (it == t.end()) return std::nullopt;
  return it->second.range;
}

// The reference stays valid for the life of the program, as it refers to the static table or the
// static empty list. Empty means an unknown path or a field without fixed choices.
const std::vector<std::string_view>& choices(std::string_view path) {
  static const std::vector<std::string_view> kNone;
  const auto& t = field_table();
  auto it = t.find(path);
  return it == t.end() ? kNone : it->second.choices;
}

bool is_color(std::string_view path) {
  // A field with fixed choices holds an id and not a colour text, even if its last segment is in
  // the list below.
  if (!choices(path).empty()) return false;
  // Keys under these prefixes can be command ids, whose last part might happen to equal one of the
  // names.
  if (path.starts_with(kShortcutsPrefix) || path.starts_with("menus.")) return false;
  const std::size_t dot = path.rfind('.');
  // Only the last segment counts, so "interface.canvasCustomColor" is matched by
  // "canvasCustomColor" in any section. A new colour field must be added to the list to be
  // checked.
  const std::string_view last = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (std::string_view name : {"canvasCustomColor", "brushPreviewColor", "gamutWarningColor",
                                "guideColor", "sliceColor", "customDark", "customLight",
                                "smartGuideColor", "gridColor"})
    if (last == name) return true;
  return false;
}

std::optional<std::array<std::uint8_t, 3>> parse_hex(std::string_view text) {
  std::string_view t = utf8::trim_white_space(text);
  while (!t.empty() && t.front() == '#') t.remove_prefix(1);
  // Six digits are required once white space and leading "#" signs are gone, so the short form
  // "#fff" is refused.
  if (t.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const int hi = hex_digit(t[2 * i]);
    const int lo = hex_digit(t[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Two digits make at most 15 * 16 + 15 = 255, which fits the byte. In "#282828" each pair
    // gives 2 * 16 + 8 = 40.
    rgb[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return rgb;
}

std::string fmt_decimals(std::uint32_t decimals, double x) {
  // Both special cases must return before the digits are handled, since their texts have no
  // decimal point to cut at.
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Callers pass small counts; more than 65535 places (beyond any double's exact expansion)
  // print as 65535, so that a bad count cannot ask for gigabytes of zeros.
  const int places = static_cast<int>(std::min<std::uint32_t>(decimals, 65535));
  // The rounding is decided on the exact value, not on x * 10^places (which rounds a value
  // just below a half, 589.91499999999996 say, up to the half): the magnitude's decimal
  // expansion to 40 more places, exact that far, then rounded half away from zero by its
  // digit after the kept ones. A finite double has at most 309 digits before the point.
  const int extra = 40;
  // Room for 309 whole digits, the point and all requested places, with a few characters to spare,
  // so the conversion does not run out of space.
  std::string out(static_cast<std::size_t>(places + extra) + 320, '\0');
  const auto written =
      std::to_chars(out.data(), out.data() + out.size(), std::fabs(x), std::chars_format::fixed, places + extra);
  out.resize(static_cast<std::size_t>(written.ptr - out.data()));
  const std::size_t point = out.find('.');
  // This digit exists even for 0 places because of the extra ones. For 2.5 at 0 places it is the
  // "5", and the result is 3.
  const bool up = out[point + static_cast<std::size_t>(places) + 1] >= '5';
  out.resize(places == 0 ? point : point + 1 + static_cast<std::size_t>(places));
  if (up) {
    // Adds one to the last kept digit and carries to the left over nines. 9.996 at 2 places is cut
    // to "9.99", turns into "0.00" with the carry still open, and gets a leading 1: "10.00", later
    // trimmed to "10".
    std::size_t i = out.size();
    while (i > 0) {
      --i;
      if (out[i] == '.') continue;
      if (out[i] != '9') {
        ++out[i];
        break;
      }
      out[i] = '0';
      if (i == 0) out.insert(out.begin(), '1');
    }
  }
  // Zeros are trimmed only behind a point; without this test a whole "100" would shrink to "1".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // The sign was left out by fabs and returns last, once the text is final: -0.001 at 2 places has
  // become "0" and gets no minus.
  if (std::signbit(x) && out != "0") out.insert(out.begin(), '-');
  return out;
}

// ---- The record's own path operations ---------------------------------------------------

std::optional<json::Value> Preferences::get(std::string_view path) const {
  // Every call serialises the whole record, so a caller reading many paths pays for that each
  // time.
  const json::Value v = to_json();
  const json::Value* found = get_path(v, path);
  if (found == nullptr) return std::nullopt;
  // Copied because found points into the local form, which ends with this call.
  return *found;
}

// The record changes only after all checks have passed, so a returned error leaves it as it was.
// The checks go by exact path; type errors they do not cover, and unknown paths, are found by the
// write in step 9.
std::expected<void, std::string> Preferences::set(std::string_view path, json::Value value) {
  const bool shortcut = has_shortcut_prefix(path);
  // 1. Shortcut entries: null removes, a text is put in canonical form.
  if (shortcut) {
    const std::string_view id = path.substr(kShortcutsPrefix.size());
    if (value.is_null()) {
      // Removing a shortcut that has no entry also succeeds.
      if (auto it = shortcuts.find(id); it != shortcuts.end()) shortcuts.erase(it);
      return {};
    }
    // An empty text is left alone here and in step 8 and is stored as an empty entry, which is
    // different from null removing the entry.
    if (const std::string* s = value.if_string(); s != nullptr && !s->empty()) {
      auto canonical = normalize_shortcut(*s);
      if (!canonical) return std::unexpected("`" + *s + "` is not a valid shortcut");
      value = json::Value(std::move(*canonical));
    }
  }
  // 2. An absent rendering mode is written as null and read as "no value".
  const bool skip_checks = path == "performance.renderingMode" && value.is_null();
  // Only a null rendering mode gets past steps 3 to 8; it goes straight to the write.
  if (!skip_checks) {
    // 3. Favourite themes.
    if (path == "interface.favoriteThemes")
      if (auto ok = check_favorite_themes(value); !ok) return ok;
    // 4. Choices.
    if (const auto& ids = choices(path); !ids.empty()) {
      const std::string* s = value.if_string();
      const std::string head = quoted_path(path) + " must be one of " + joined_ids(ids);
      if (s == nullptr) return std::unexpected(head);
      bool known = false;
      // Ids are compared exactly, including case, and the error lists the accepted ones joined by
      // "|".
      for (std::string_view id : ids) known = known || id == *s;
      if (!known) return std::unexpected(head + " (got `" + *s + "`)");
    }
    // 5. The interface language.
    if (path == "interface.language" && !is_language_code(value))
      return std::unexpected(
          "`interface.language` must be `auto` or a language code such as `en` or `ja`");
    // 6. Ranges; a fraction for a whole-number field is refused by the write.
    if (auto bounds = range(path)) {
      const json::Number* n = value.if_number();
      if (n == nullptr) return std::unexpected(quoted_path(path) + " must be a number");
      const double v = n->as_f64();
      // Both bounds are allowed, and the negated test also refuses NaN. Setting
      // "export.webpQuality" to 101 reports "must be within 1..100 (got 101)".
      if (!(v >= bounds->first && v <= bounds->second))
        return std::unexpected(quoted_path(path) + " must be within " +
                               plain_number(bounds->first) + ".." + plain_number(bounds->second) +
                               " (got " + plain_number(v) + ")");
    }
    // 7. Colours.
    if (is_color(path)) {
      const std::string* s = value.if_string();
      // The parsed bytes are discarded: this is a check only, and the text is stored as it was
      // given.
      if (s == nullptr || !parse_hex(*s))
        return std::unexpected(quoted_path(path) + " must be a #rrggbb colour");
    }
    // 8. The pressure curve, then the shortcut text once more.
    if (path == "tools.pressureCurve")
      if (auto ok = check_pressure_curve(value); !ok) return ok;
    if (shortcut) {
      const std::string_view id = path.substr(kShortcutsPrefix.size());
      const std::string* s = value.if_string();
      // Numbers, lists and other non-text values arrive here, since step 1 handles only null and
      // text.
      if (s == nullptr)
        return std::unexpected("shortcut for `" + std::string(id) + "` must be a string");
      if (!s->empty()) {
        // The text is already canonical from step 1, so normalize_shortcut must accept its own
        // output, or valid shortcuts would fail here.
        auto canonical = normalize_shortcut(*s);
        if (!canonical)
          return std::unexpected("`" + *s + "` is not a valid shortcut (e.g. Cmd+Shift+N, F7)");
        value = json::Value(std::move(*canonical));
      }
      // A checked shortcut entry is one key of the map: written in place, since the
      // round trip below costs the whole record, and a caller storing a map of overrides
      // entry by entry would pay for it once per entry.
      shortcuts.insert_or_assign(std::string(id), *value.if_string());
      return {};
    }
  }
  // 9. Write through the JSON form and read the record back.
  json::Value form = to_json();
  if (auto st = set_path(form, path, std::move(value)); !st) return st;
  // Reading the form into a separate record keeps the current one intact if a value has the wrong
  // type. On success the whole record is replaced, not just one field.
  auto back = Preferences::deserialize(form);
  if (!back)
    return std::unexpected("invalid value for " + quoted_path(path) + ": " +
                           back.error().message());
  *this = std::move(*back);
  return {};
}

std::expected<void, std::string> Preferences::reset(std::optional<std::string_view> path) {
  // No path and an empty path mean the same: everything returns to its default.
  if (!path || path->empty()) {
    *this = Preferences::default_();
    return {};
  }
  // Map entries are erased before the default lookup below, which would report an id absent from
  // the defaults as an unknown preference. Erasing an absent entry succeeds.
  if (has_shortcut_prefix(*path)) {
    if (auto it = shortcuts.find(path->substr(kShortcutsPrefix.size())); it != shortcuts.end())
      shortcuts.erase(it);
    return {};
  }
  if (has_menu_colors_prefix(*path)) {
    auto& colors = menus.colors;
    if (auto it = colors.find(path->substr(kMenuColorsPrefix.size())); it != colors.end())
      colors.erase(it);
    return {};
  }
  // Reading the default also tests the path: one that the default record does not have is refused.
  std::optional<json::Value> fallback = Preferences::default_().get(*path);
  if (!fallback) return std::unexpected(unknown_preference(*path));
  // The whole map is emptied directly, without the round trip through JSON.
  if (*path == "shortcuts") {
    shortcuts.clear();
    return {};
  }
  json::Value form = to_json();
  // The default goes in through set_path and not through set, so the value checks are not run on
  // it.
  if (auto st = set_path(form, *path, std::move(*fallback)); !st) return st;
  auto back = Preferences::deserialize(form);
  if (!back) return std::unexpected(back.error().message());
  *this = std::move(*back);
  return {};
}

}  // namespace brevanto::prefs
