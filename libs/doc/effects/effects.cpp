/*
 * Builds the debug text of an effects container in one pass, leaving each item to
 * effects::to_string and the reference coordinates to the record float formatter.
 */
#include "doc/effects/effects.hpp"

#include <cmath>
#include <ostream>

#include "base/fields.hpp"
#include "base/json.hpp"

namespace brevanto {

std::string to_string(const Effects& e) {
  std::string out = "Effects { enabled: ";
  out += e.enabled ? "true" : "false";
  out += ", items: [";
  for (std::size_t i = 0; i < e.items.size(); ++i) {
    if (i) out += ", ";
    out += effects::to_string(e.items[i]);
  }
  out += "], psd_raw: ";
  // A block that is present but empty prints as Some([]), which keeps it distinct from None.
  if (e.psd_raw) {
    out += "Some([";
    bool first = true;
    for (std::uint8_t b : *e.psd_raw) {
      if (!first) out += ", ";
      first = false;
      // The byte is promoted to an integer, so 255 prints as three digits and not as a character.
      out += std::to_string(b);
    }
    out += "])";
  } else {
    out += "None";
  }
  out += ", reference: ";
  if (e.reference) {
    out += "Some((";
    record::append_debug_f64(out, e.reference->first);
    out += ", ";
    record::append_debug_f64(out, e.reference->second);
    out += "))";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

std::ostream& operator<<(std::ostream& o, const Effects& e) { return o << to_string(e); }

}  // namespace brevanto
