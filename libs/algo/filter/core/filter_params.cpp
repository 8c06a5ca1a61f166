/*
 * Turns a FilterParams into JSON and debug text by walking the generated list of kinds, so neither
 * writer has code for a particular kind.
 */
#include "algo/filter/core/filter_params.hpp"

#include "algo/filter/core/image.hpp"
#include "base/fields.hpp"

namespace brevanto {

template <class V>
void FilterParams::alternatives(V& v) {
#define BREVANTO_FILTER_KIND_ALTERNATIVE(Kind, name, label) \
  v.template struct_<filter_kinds::Kind>(std::string_view(name));
  BREVANTO_FILTER_KINDS(BREVANTO_FILTER_KIND_ALTERNATIVE)
#undef BREVANTO_FILTER_KIND_ALTERNATIVE
}

void FilterParams::serialize(Sink& s) const { record::write_tagged<FilterParams>(s, "filter", value); }

json::Value to_json(const FilterParams& p) { return record::to_value(p); }

namespace {
struct DebugText {
  std::string& out;
  const FilterParams::Value& var;
  std::size_t i = 0;
  template <class A, class K>
  void struct_(const K& n) {
    // The counter moves on with each call, matched or not, so the calls must come in variant
    // order; std::get is reached just for the active alternative.
    if (var.index() == i++) record::append_debug_fields(out, n, std::get<A>(var));
  }
};
}  // namespace

std::string to_string(const FilterParams& p) {
  std::string out;
  DebugText d{out, p.value};
  FilterParams::alternatives(d);
  return out;
}

}  // namespace brevanto
