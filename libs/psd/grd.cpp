/*
 * Reads a gradient file into a list of gradients. `parse` checks the signature and version, reads
 * the one descriptor that follows and passes the entries of its gradient list to
 * `gradient_from_entry`, which collects colour and transparency stops through the small lookup
 * helpers. A bad header or descriptor is an error, while an entry or colour stop that cannot be
 * understood is skipped and a missing number takes a default.
 */
#include "psd/grd.hpp"

#include <algorithm>
#include <cmath>

namespace brevanto::psd::grd {

namespace {

constexpr std::size_t kMaxStops = 1000;

// Accepts the four numeric value kinds alike. A missing key, another kind, an infinity or a NaN
// gives nothing, so each caller picks its own default.
std::optional<float> number(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  if (v == nullptr) return std::nullopt;
  double x = 0;
  if (const auto* i = v->as<Value::Integer>()) x = i->v;
  else if (const auto* c = v->as<Value::LargeInteger>()) x = static_cast<double>(c->v);
  else if (const auto* dv = v->as<Value::Double>()) x = dv->v;
  else if (const auto* u = v->as<Value::UnitFloat>()) x = u->v;
  else return std::nullopt;
  if (!std::isfinite(x)) return std::nullopt;
  return static_cast<float>(x);
}

// `std::clamp` would let a NaN through; `number` has already turned those away.
float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

bool enum_is(const Descriptor& d, std::string_view key, std::string_view value) {
  const Value* v = d.get(key);
  const auto* e = v ? v->as<Value::Enumerated>() : nullptr;
  return e && e->value.is(value);
}

std::optional<GrdColor> stop_color(const Descriptor& s) {
  // The type is looked at first, since a foreground or background stop needs no colour of its own.
  // With any other type the class of the "Clr " object decides.
  if (enum_is(s, "Type", "FrgC")) return GrdColor{GrdColor::Kind::Foreground, {}};
  if (enum_is(s, "Type", "BckC")) return GrdColor{GrdColor::Kind::Background, {}};
  const Value* cv = s.get("Clr ");
  const Descriptor* c = cv ? cv->object(true) : nullptr;
  if (c == nullptr || c->class_id.bytes.size() != 4) return std::nullopt;
  const auto& k = c->class_id;
  // Components stored as 0 to 255 or as percentages are scaled to 0 to 1 and not clamped. Kinds
  // with fewer than four components leave the rest at 0.
  if (k.is("RGBC")) return GrdColor{GrdColor::Kind::Rgb, {f(*c, "Rd  ") / 255, f(*c, "Grn ") / 255, f(*c, "Bl  ") / 255, 0}};
  // The hue keeps its stored unit: 120, 50, 100 becomes 120, 0.5, 1.
  if (k.is("HSBC")) return GrdColor{GrdColor::Kind::Hsb, {f(*c, "H   "), f(*c, "Strt") / 100, f(*c, "Brgh") / 100, 0}};
  if (k.is("CMYC"))
    return GrdColor{GrdColor::Kind::Cmyk,
                    {f(*c, "Cyn ") / 100, f(*c, "Mgnt") / 100, f(*c, "Ylw ") / 100, f(*c, "Blck") / 100}};
  // Lab components are passed on as stored, without scaling.
  if (k.is("LbCl")) return GrdColor{GrdColor::Kind::Lab, {f(*c, "Lmnc"), f(*c, "A   "), f(*c, "B   "), 0}};
  if (k.is("Grsc")) return GrdColor{GrdColor::Kind::Gray, {f(*c, "Gry ") / 100, 0, 0, 0}};
  return std::nullopt;
}

// The "Objc" values among the first 1000 of the list under `key`.
std::vector<const Descriptor*> listed(const Descriptor& d, std::string_view key) {
  // The pointers refer into `d` and are valid only as long as it is. A missing key or a value that
  // is not a list gives an empty result.
  std::vector<const Descriptor*> out;
  const Value* v = d.get(key);
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (list == nullptr) return out;
  for (std::size_t i = 0; i < std::min(list->values.size(), kMaxStops); ++i)
    if (const Descriptor* s = list->values[i].object()) out.push_back(s);
  return out;
}

}  // namespace

// For colour components, where a missing or unusable number counts as 0.
float f(const Descriptor& d, std::string_view key) { return number(d, key).value_or(0.0f); }

// Gives nothing only when the entry or its "Grad" value is not an object; a gradient without any
// usable stop is still returned.
std::optional<GrdGradient> gradient_from_entry(const Value& entry) {
  const Descriptor* outer = entry.object();
  if (outer == nullptr) return std::nullopt;
  const Value* gv = outer->get("Grad");
  const Descriptor* g = gv ? gv->object(true) : nullptr;
  if (g == nullptr) return std::nullopt;
  GrdGradient out;
  if (const Value* n = g->get("Nm  ")) out.name = n->text().value_or("");
  out.noise = enum_is(*g, "GrdF", "ClNs");
  for (const Descriptor* s : listed(*g, "Clrs")) {
    const auto color = stop_color(*s);
    if (!color) continue;
    // Positions run from 0 to 4096, so 2048 becomes 0.5. Midpoints are percentages, and a missing
    // one counts as 50, the middle.
    out.stops.push_back(GrdStop{*color, unit(number(*s, "Lctn").value_or(0) * (1.0f / 4096.0f)),
                                unit(number(*s, "Mdpn").value_or(50) / 100)});
  }
  for (const Descriptor* t : listed(*g, "Trns")) {
    // An empty descriptor is an opaque stop at the start, the same values the defaults below give.
    if (t->items.empty()) {
      out.transparency.push_back(GrdTransparencyStop{0, 1, 0.5f});
      continue;
    }
    out.transparency.push_back(GrdTransparencyStop{unit(number(*t, "Lctn").value_or(0) * (1.0f / 4096.0f)),
                                                   unit(number(*t, "Opct").value_or(100) / 100),
                                                   unit(number(*t, "Mdpn").value_or(50) / 100)});
  }
  return out;
}

Result<std::vector<GrdGradient>> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::unexpected(PsdError::eof(0, 4 - bytes.size()));
  if (!std::equal(bytes.begin(), bytes.begin() + 4, "8BGR"))
    return std::unexpected(PsdError::signature({bytes[0], bytes[1], bytes[2], bytes[3]}, "8BGR"));
  if (bytes.size() < 6) return std::unexpected(PsdError::eof(4, 6 - bytes.size()));
  // The version is big-endian: bytes 0 and 5 give 5.
  const unsigned version = (unsigned{bytes[4]} << 8) | bytes[5];
  if (version != 5)
    return std::unexpected(PsdError::unsupported("gradient file version " + std::to_string(version) + " (only version 5)"));
  Reader r(bytes.subspan(6));
  BREVANTO_PSD_TRY(vd, VersionedDescriptor::read(r));
  std::vector<GrdGradient> out;
  // Entries past `kMaxGradients` are ignored without an error, and skipped entries count towards
  // that limit.
  const Value* v = vd.descriptor.get("GrdL");
  if (const auto* list = v ? v->as<Value::List>() : nullptr)
    for (std::size_t i = 0; i < std::min(list->values.size(), kMaxGradients); ++i)
      if (auto g = gradient_from_entry(list->values[i])) out.push_back(std::move(*g));
  // Covers a missing list, an empty one and one whose entries were all skipped, so a successful
  // result has at least one gradient.
  if (out.empty()) return std::unexpected(PsdError::invalid("the gradient file holds no gradients"));
  return out;
}

}  // namespace brevanto::psd::grd
