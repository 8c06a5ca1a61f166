/*
 * Reads an effect record through the fields registered on a Fields object, from an object or an
 * array, and stops at the first error. Each field's reader writes straight into the caller's
 * variable, so a failed read can leave earlier fields already changed.
 */
#include "doc/effects/fx_fields.hpp"

#include <string>

namespace brevanto::effects::fx {

record::Status read_xy(const json::Value& v, std::pair<float, float>& out, ReadFrom from) {
  const json::Array* a = v.if_array();
  // Both elements are read before the length is refused: a buffered [1, "a", 3] reports the bad
  // second element, not the length 3.
  if (from == ReadFrom::Buffered && a && a->size() > 2) {
    float x = 0.0f;
    float y = 0.0f;
    if (auto st = record::read((*a)[0], x); !st) return st;
    if (auto st = record::read((*a)[1], y); !st) return st;
    return std::unexpected(record::invalid_length(a->size(), elements_in_sequence(2)));
  }
  return record::read(v, out);
}

record::Status Fields::read(const json::Value& v) const {
  const std::size_t n = specs_.size();
  if (const json::Object* o = v.if_object()) {
    std::vector<bool> seen(n, false);
    for (const auto& [key, value] : *o) {
      for (std::size_t i = 0; i < n; ++i) {
        // The first spec with this key takes the value. A required name registered twice would
        // leave its second spec unseen and be reported as missing.
        if (specs_[i].key != key) continue;
        if (auto st = specs_[i].read(value); !st) return st;
        seen[i] = true;
        break;
      }
    }
    for (std::size_t i = 0; i < n; ++i)
      if (specs_[i].required && !seen[i])
        return std::unexpected(record::missing_field(specs_[i].key));
    return {};
  }
  if (const json::Array* a = v.if_array()) {
    for (std::size_t i = 0; i < n; ++i) {
      // With three fields, only the last optional, [1, 2] passes and [1] fails at i = 1.
      if (i < a->size()) {
        if (auto st = specs_[i].read((*a)[i]); !st) return st;
      } else if (specs_[i].required) {
        return std::unexpected(record::invalid_length(
            a->size(), "struct " + std::string(name_) + " with " + std::to_string(n) +
                           (n == 1 ? " element" : " elements")));
      }
    }
    if (a->size() > n)
      return std::unexpected(record::invalid_length(
          a->size(), from_ == ReadFrom::Buffered ? elements_in_sequence(n)
                                                 : std::string(record::kFewerElements)));
    return {};
  }
  return std::unexpected(record::invalid_type(v, "struct " + std::string(name_)));
}

}  // namespace brevanto::effects::fx
