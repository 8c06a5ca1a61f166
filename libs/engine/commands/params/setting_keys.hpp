// Settings records whose readers check each value themselves: the adjustment kinds' keys
// (adjust/adjust_records.hpp), whose rules (the number, flag, colour and list rules of
// adjust_params.cpp, a range that depends on another key, nested objects read over the
// settings they start from) and exact messages are the kinds' own.
//
// Such a record lists its keys once, as every record does, with fields of type SettingKey:
//     struct ExposureKeys {
//       commands::SettingKey exposure, offset, gamma;
//       template <class Self, class V>
//       static void fields(Self& self, V& v) {
//         v.opt("exposure", self.exposure).opt("offset", self.offset).opt("gamma", self.gamma);
//       }
//     };
// and read_keys<ExposureKeys>(params) (commands/params/param_record.hpp: the one parameter
// reader, ParamReader) fills each field with the key's name, whether the key is there, and
// its value unless that is null (null reads as a key left out). Parameters that are not an
// object read as an object without keys.
//
// The same field list gives the command's schema (commands/params/param_record.hpp): a key
// listed with a commands::Param shows its range, notation, word list and note; a plain
// SettingKey shows as "json"; a Setting<T> shows as a field of type T with its default (the
// value the kind's reader takes when the key is left out), a Setting<std::optional<T>> as
// an optional T. A key the reader takes that the summary never listed is listed with
// v.hidden(key, field). The reader itself stays the kind's: the type only describes the key.
//     struct PosterizeKeys {
//       commands::Setting<double> levels{4};
//       template <class Self, class V>
//       static void fields(Self& self, V& v) { v.opt(commands::Param{"levels", 2, 255}, self.levels); }
//     };
// Besides the kinds, the same
// records name the keys of a nested object that a command normalises (a document preset's
// settings) and keys whose names are made at run time (a channel source's flat members).
#pragma once

#include <limits>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "engine/commands/params/schema.hpp"

namespace brevanto::commands {

// One key of a settings record, as its reader found it.
struct SettingKey {
  std::string_view name;
  const json::Value* value = nullptr;  // the value, unless missing or null
  const json::Value* found = nullptr;  // the value, null included
  bool given = false;                  // the key is there, null included
  // The inclusive range its record's Param key gives (NaN: none), for the reader's clamp.
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
  explicit operator bool() const { return value != nullptr; }
  const json::Value& operator*() const { return *value; }
  const json::Value* operator->() const { return value; }
};

// A key the schema shows as a field of type T with the default `shown_default`.
template <class T>
struct Setting : SettingKey {
  T shown_default{};
  Setting() = default;
  Setting(T d) : shown_default(std::move(d)) {}  // NOLINT: the record's default, as written
};

}  // namespace brevanto::commands
