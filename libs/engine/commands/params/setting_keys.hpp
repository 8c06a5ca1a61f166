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
// and read_keys<ExposureKeys>(params) fills each field with the key's name, whether the key
// is there, and its value unless that is null (null reads as a key left out). Parameters
// that are not an object read as an object without keys. Besides the kinds, the same
// records name the keys of a nested object that a command normalises (a document preset's
// settings) and keys whose names are made at run time (a channel source's flat members).
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace brevanto::commands {

// One key of a settings record, as its reader found it.
struct SettingKey {
  std::string_view name;
  const json::Value* value = nullptr;  // the value, unless missing or null
  const json::Value* found = nullptr;  // the value, null included
  bool given = false;                  // the key is there, null included
  explicit operator bool() const { return value != nullptr; }
  const json::Value& operator*() const { return *value; }
  const json::Value* operator->() const { return value; }
};

// The visitor that fills a settings record's keys from the parameters (kept by reference:
// the record holds pointers into them).
class SettingKeyReader {
 public:
  explicit SettingKeyReader(const json::Value& params) : params_(params) {}

  SettingKeyReader& opt(std::string_view key, SettingKey& out) {
    const json::Value* v = params_.is_object() ? params_.find(key) : nullptr;
    out.name = key;
    out.found = v;
    out.given = v != nullptr;
    out.value = v != nullptr && !v->is_null() ? v : nullptr;
    return *this;
  }

 private:
  const json::Value& params_;
};

// Record R's keys read from `params`, which must outlive the record.
template <class R>
R read_keys(const json::Value& params) {
  R r{};
  SettingKeyReader reader(params);
  R::fields(r, reader);
  return r;
}
template <class R>
R read_keys(json::Value&&) = delete;  // the record would point into a temporary

}  // namespace brevanto::commands
