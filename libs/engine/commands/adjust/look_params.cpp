// The Color Lookup and Selective Color parameters: each read over the existing settings
// of its kind (keys left out keep their values), stopping at the first error; a failure
// leaves the existing settings alone because the readers work on a copy.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "cms/lutfile.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_records.hpp"
#include "engine/commands/params/param_record.hpp"
#include "format/store/input_file.hpp"

namespace brevanto::adjust_cmds {

namespace {

constexpr std::string_view kLookId = "colorLookup";
constexpr std::string_view kSelectiveId = "selectiveColor";

using adjust_records::kSelectiveRanges;

// Joins the range names for the message about an unknown range.
std::string joined(std::span<const std::string_view> words) {
  std::string out;
  for (std::string_view w : words) {
    if (!out.empty()) out += ", ";
    out += w;
  }
  return out;
}

// Lists the built-in ids for the message about an unknown look, so the message follows the table.
std::string look_ids() {
  std::string out;
  for (const lutfile::LookInfo& look : lutfile::LOOKS) {
    if (!out.empty()) out += ", ";
    out += look.id;
  }
  return out;
}

// A float with at least one decimal ("0.0", "2.0", "0.5").
std::string domain_number(float v) {
  // std::to_chars writes the shortest text that reads back as the same float, whatever the locale,
  // and 32 bytes are enough for it.
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc() ? end : buf);
  // "2" becomes "2.0". Text with an exponent has an "e", and "inf" and "nan" have an "n", so those
  // stay as they are.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

std::string domain_list(const std::array<float, 3>& d) {
  return "[" + domain_number(d[0]) + ", " + domain_number(d[1]) + ", " + domain_number(d[2]) + "]";
}

// The look chosen so far, from a built-in, inline data or a file. Holding it apart from the result
// lets a later source replace an earlier one, and lets the domain check stand in one place for all
// three.
struct PendingLook {
  std::string name;
  lutfile::LutFile table;
};

}  // namespace

EngineError bad(std::string_view id, std::string_view message) {
  return EngineError::invalid_params(id, std::string(message));
}

// Three outcomes: a missing key gives an empty optional, a string gives its text, and a value of
// another type is an error. Callers therefore test twice, once for the error and once for
// presence.
std::expected<std::optional<std::string>, EngineError> opt_str(std::string_view id,
                                                               const commands::SettingKey& key) {
  if (!key) return std::nullopt;
  if (const std::string* s = key->if_string()) return *s;
  return std::unexpected(bad(id, "`" + std::string(key.name) + "` must be a string"));
}

std::expected<std::optional<bool>, EngineError> opt_bool(std::string_view id, const commands::SettingKey& key) {
  if (!key) return std::nullopt;
  if (const bool* b = key->if_bool()) return *b;
  return std::unexpected(bad(id, "`" + std::string(key.name) + "` must be true or false"));
}

// Both kinds of slash count on every platform: "a/b\c.cube" gives "c.cube". A path without one is
// returned whole.
std::string base_name(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Keeps the order of the built-in table. The ids are the names the `lut` parameter takes.
json::Value list_looks() {
  json::Array out;
  for (const lutfile::LookInfo& look : lutfile::LOOKS)
    out.push_back(json::Value(json::Object{{"id", json::Value(look.id)}, {"label", json::Value(look.name)}}));
  return json::Value(std::move(out));
}

// The sources are read in the order built-in, data, file, and the last one given wins. Each one
// given must still be valid, since an error in an earlier source ends the call before the later
// ones are looked at.
std::expected<adjust::ColorLookup, EngineError> lookup_from_params(
    const json::Value& params, const adjust::ColorLookup* existing,
    const file_cmds::ReadRoots& roots) {
// Declares `var` in the enclosing scope and returns from the function on an error. It expands to
// two statements, so it can't be the body of an if without braces. selective_from_params uses it
// too, hence the #undef only at the end.
#define BREVANTO_READ(var, expr)                             \
  auto var = (expr);                                         \
  if (!var) return std::unexpected(std::move(var.error()))
  const auto keys = commands::read_keys<adjust_records::ColorLookupKeys>(params);
  adjust::ColorLookup out = existing != nullptr ? *existing : adjust::ColorLookup{};
  std::optional<PendingLook> pending;
  BREVANTO_READ(lut, opt_str(kLookId, keys.lut));
  if (*lut) {
    // Clears the look but not the interpolation or dither settings. `data` or `file` in the same
    // call can still set a new one.
    if (lut->value().empty() || **lut == "none") {
      out.name.clear();
      out.lut.reset();
      out.size = 0;
    } else {
      std::optional<lutfile::LutFile> table = lutfile::builtin(**lut);
      if (!table)
        return std::unexpected(bad(kLookId, "unknown look `" + **lut + "` (built-ins: " + look_ids() + ")"));
      // Braced members are initialised from left to right, so the title is copied before the table
      // is moved from.
      pending = PendingLook{table->title, std::move(*table)};
    }
  }
  BREVANTO_READ(file_name, opt_str(kLookId, keys.file_name));
  BREVANTO_READ(data, opt_str(kLookId, keys.data));
  if (*data) {
    // Inline data has no path, so the given file name, or this default, stands in for one in the
    // parser and as the look's name. A file name without data changes nothing.
    const std::string named = file_name->value_or("lut.cube");
    // A view of the string's bytes without a copy; `data` must stay alive and unchanged while the
    // parser reads it.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>((*data)->data());
    auto parsed = lutfile::parse(named, std::span(bytes, (*data)->size()));
    if (!parsed) return std::unexpected(bad(kLookId, parsed.error().message()));
    pending = PendingLook{base_name(named), std::move(*parsed)};
  }
  BREVANTO_READ(file, opt_str(kLookId, keys.file));
  // An empty path counts as not given, so a look chosen above is kept.
  if (*file && !(*file)->empty()) {
    const std::string& path = **file;
    auto bytes = file_cmds::read_input_file(roots, path);
    // The reason is not passed on: the path is the caller's, the system's answer is not.
    if (!bytes) return std::unexpected(bad(kLookId, "can't read " + path));
    auto parsed = lutfile::parse(path, *bytes);
    if (!parsed) return std::unexpected(bad(kLookId, path + ": " + parsed.error().message()));
    pending = PendingLook{base_name(path), std::move(*parsed)};
  }
  if (pending) {
    const lutfile::LutFile& t = pending->table;
    // An exact comparison, made before anything is stored: even a domain slightly off 0..1 is
    // refused.
    if (t.domain_min != std::array<float, 3>{0.0f, 0.0f, 0.0f} ||
        t.domain_max != std::array<float, 3>{1.0f, 1.0f, 1.0f})
      return std::unexpected(bad(
          kLookId, "`" + pending->name + "` declares DOMAIN_MIN " + domain_list(t.domain_min) +
                       " / DOMAIN_MAX " + domain_list(t.domain_max) +
                       ": Color Lookup applies the plain 0..1 domain, so the look would shift; "
                       "honouring a custom domain is not supported yet"));
    // `t` refers to the pending table, so the size is taken before the next line moves its data
    // out.
    out.size = static_cast<std::uint32_t>(t.size);
    // The table is constant and shared, so copies of the settings point to one table and do not
    // duplicate it.
    out.lut = std::make_shared<const std::vector<float>>(std::move(pending->table.data));
    out.name = std::move(pending->name);
  }
  BREVANTO_READ(interpolation, opt_str(kLookId, keys.interpolation));
  if (*interpolation) {
    if (**interpolation == "trilinear") out.tetrahedral = false;
    else if (**interpolation == "tetrahedral") out.tetrahedral = true;
    else
      return std::unexpected(bad(kLookId, "`interpolation` must be \"trilinear\" or \"tetrahedral\", not `" +
                                              **interpolation + "`"));
  }
  // Read after `interpolation`, so when both are given the boolean decides.
  BREVANTO_READ(tetrahedral, opt_bool(kLookId, keys.tetrahedral));
  if (*tetrahedral) out.tetrahedral = **tetrahedral;
  BREVANTO_READ(dither, opt_bool(kLookId, keys.dither));
  if (*dither) out.dither = **dither;
  return out;
}

// Finite numbers out of range are pulled in and not refused: 250 becomes 100. One too large for a
// float turns infinite and takes its sign's limit, so -1e300 becomes -100.
std::expected<float, EngineError> percent(std::string_view key, const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr || !std::isfinite(n->as_f64()))
    return std::unexpected(bad(kSelectiveId, "`" + std::string(key) + "` must be a number"));
  const float f = static_cast<float>(n->as_f64());  // a finite double may still overflow
  return std::isfinite(f) ? std::clamp(f, -100.0f, 100.0f) : std::copysign(100.0f, f);
}

// Whole rows are applied first, then the single inks of the range named by `colors`, so the inks
// win where both set the same entry.
std::expected<adjust::SelectiveColor, EngineError> selective_from_params(
    const json::Value& params, const adjust::SelectiveColor* existing) {
  const auto keys = commands::read_keys<adjust_records::SelectiveColorKeys>(params);
  adjust::SelectiveColor out = existing != nullptr ? *existing : adjust::SelectiveColor{};
  BREVANTO_READ(method, opt_str(kSelectiveId, keys.method));
  if (*method) {
    if (**method == "relative") out.relative = true;
    else if (**method == "absolute") out.relative = false;
    else
      return std::unexpected(
          bad(kSelectiveId, "`method` must be \"relative\" or \"absolute\", not `" + **method + "`"));
  }
  // Read after `method`, so it decides when both are given.
  BREVANTO_READ(relative, opt_bool(kSelectiveId, keys.relative));
  if (*relative) out.relative = **relative;
  for (std::size_t i = 0; i < std::size(kSelectiveRanges); ++i) {
    const std::string_view name = kSelectiveRanges[i];
    if (!keys.ranges[i]) continue;
    const json::Array* list = keys.ranges[i]->if_array();
    if (list == nullptr || list->size() != 4)
      return std::unexpected(
          bad(kSelectiveId, "`" + std::string(name) + "` must be an array of 4 numbers [c, m, y, k]"));
    // One bad number rejects the call, so a row is never stored half read.
    std::array<float, 4> row{};
    for (std::size_t k = 0; k < 4; ++k) {
      BREVANTO_READ(value, percent(name, (*list)[k]));
      row[k] = *value;
    }
    out.adjustments[i] = row;
  }
  BREVANTO_READ(colors, opt_str(kSelectiveId, keys.colors));
  // Without a named range the ink keys have nowhere to go and are not looked at, not even for
  // errors.
  if (!*colors) return out;
  // The table's size stands for "not found", being one past the last valid index.
  std::size_t range = std::size(kSelectiveRanges);
  for (std::size_t i = 0; i < std::size(kSelectiveRanges); ++i)
    if (kSelectiveRanges[i] == **colors) range = i;
  if (range == std::size(kSelectiveRanges))
    return std::unexpected(bad(kSelectiveId, "unknown range `" + **colors + "` (ranges: " +
                                                 joined(kSelectiveRanges) + ")"));
  for (std::size_t k = 0; k < 4; ++k) {
    // Inks left out keep their value, including one set by a row in this same call: after a row
    // [10, 0, 0, 0], a second ink of 5 gives [10, 5, 0, 0].
    if (!keys.inks[k]) continue;
    BREVANTO_READ(value, percent(keys.inks[k].name, *keys.inks[k]));
    out.adjustments[range][k] = *value;
  }
  return out;
#undef BREVANTO_READ
}

}  // namespace brevanto::adjust_cmds
