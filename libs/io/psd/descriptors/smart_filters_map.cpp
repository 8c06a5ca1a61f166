// Smart filters in PSD: the helpers, the Levels and Curves "Adjs" lists, one filter's item
// of the "filterFXList" both ways, and the "filterFX" descriptor around the list.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/utf8.hpp"
#include "format/hash/blake3.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/descriptors/camera_raw.hpp"
#include "io/psd/descriptors/effects_map.hpp"
#include "io/psd/descriptors/smart_map.hpp"

namespace brevanto::io::smart_map {

using psd::Descriptor;
using psd::Value;

namespace {

// Keys that are not filter settings. The checks for settings without a PSD equivalent skip them
// instead of refusing the filter.
bool ignored_key(std::string_view key) { return key == "layer" || key.starts_with("__"); }

// The finite number of a JSON value, any kind of number.
std::optional<double> json_number(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// The fallback covers a missing key, a value that is not a number and a number that is not finite,
// so the result is finite whenever the fallback is.
double json_number_or(const json::Value& params, std::string_view key, double fallback) {
  return json_number(params.find(key)).value_or(fallback);
}

// Rounded half away from zero, clamped to the 32-bit range.
std::int32_t to_long(double v) {
  // The bounds are tested before the cast because converting an out-of-range double to an integer
  // is undefined. NaN would pass both tests, so values are fetched through json_number_or first.
  const double r = std::round(v);
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// The first item with the key wins and later duplicates are ignored. The pointer refers into the
// given items and is valid only as long as they are.
const Value* first(std::span<const psd::Item> items, std::string_view key) {
  for (const psd::Item& i : items)
    if (i.key.is(key)) return &i.value;
  return nullptr;
}

// Used to compare a class id read from a descriptor with the class names of the kind table.
std::string text_of(const psd::Id& id) {
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(id.bytes.data()), id.bytes.size()));
}

// Components are on a 0 to 255 scale: item_for_filter passes 0 for black and 255 for white.
Descriptor rgb_desc(double r, double g, double b) {
  return Descriptor::create("RGBC").with("Rd  ", Value::dbl(r)).with("Grn ", Value::dbl(g)).with("Bl  ", Value::dbl(b));
}

// ---- Levels and Curves channel table ----

struct Channel {
  const char* value;  // the enumeration value of the "Chnl" reference
  const char* key;    // the JSON key, "" for the composite
};
// Shared by both directions: adjustments writes its entries in this order, and channel_key looks
// the enumeration value up to get the JSON key.
constexpr Channel kChannels[] = {{"Cmps", ""}, {"Rd  ", "red"}, {"Grn ", "green"}, {"Bl  ", "blue"}};

// A reference with a single enumerated item, whose value names the channel. channel_key reads
// exactly that part back.
Value channel_reference(const char* value) {
  psd::ReferenceItem::Enumerated e;
  e.cls = psd::Class{psd::UnicodeString::new_nul(""), psd::Id::of(std::string_view("Chnl"))};
  e.type = psd::Id::of(std::string_view("Chnl"));
  e.value = psd::Id::of(std::string_view(value));
  return Value{Value::Reference{{psd::ReferenceItem{e}}}};
}

// ---- The kind table ----

struct Kind {
  // Class id of the "Fltr" settings. On reading, it identifies the filter whenever settings are
  // present.
  const char* cls;
  // Written as the item's "Nm  " text. It is not used to recognise a filter.
  const char* name;
  // The SmartFilter command. It must be spelled as in rows() for filters whose parameters are
  // described there.
  const char* command;
  // Written as "filterID". On reading, it identifies the filter only when the item has no settings
  // object.
  std::int32_t filter_id;
};
// Each entry needs a matching row in rows(), except Levels, Curves and Shadows/Highlights, which
// item_for_filter and filter_from_item handle on their own.
constexpr Kind kKinds[] = {
    {"GsnB", "Gaussian Blur...", "filter.blur.gaussianBlur", 1198747202},
    {"boxblur", "Box Blur...", "filter.blur.boxBlur", 840},
    {"MtnB", "Motion Blur...", "filter.blur.motionBlur", 1299476034},
    {"UnsM", "Unsharp Mask...", "filter.sharpen.unsharpMask", 1433301837},
    {"AdNs", "Add Noise...", "filter.noise.addNoise", 1097092723},
    {"Mdn ", "Median...", "filter.noise.median", 1298427424},
    {"HghP", "High Pass...", "filter.other.highPass", 1214736464},
    {"Mxm ", "Maximum...", "filter.other.maximum", 1299737888},
    {"Mnm ", "Minimum...", "filter.other.minimum", 1299082528},
    {"Msc ", "Mosaic...", "filter.pixelate.mosaic", 1299407648},
    {"Embs", "Emboss...", "filter.stylize.emboss", 1164796531},
    {"Lvls", "Levels...", "image.adjustments.levels", 1282829427},
    {"Crvs", "Curves...", "image.adjustments.curves", 1131574899},
    {"adaptCorrect", "Shado&ws/Highlights...", "image.adjustments.shadowsHighlights", 781},
};

// How one parameter travels.
enum class Form : std::uint8_t { Pixels, Percent, Long, Bool, Distribution };
// One parameter in both directions: write_row turns the JSON value into a PSD item of this form,
// and read_row turns it back.
struct Param {
  const char* key;   // the PSD key
  const char* json;  // the JSON key
  Form form;
  // Used on writing when the JSON number is missing or unusable. Bool and Distribution ignore it
  // and fall back to false and uniform.
  double fallback;
  // Consulted for the Long form only: a missing or non-integer item then reads as 0 instead of
  // failing the whole row.
  bool optional_on_read = false;
};
// The parameters of one command, in the order in which they are written.
struct Row {
  const char* command;
  std::vector<Param> params;
};

// Built once on first use and never changed afterwards, so the pointers handed out by row_of stay
// valid.
const std::vector<Row>& rows() {
  static const std::vector<Row> table = [] {
    std::vector<Row> r;
    // These filters have one radius and nothing else. item_for_filter recognises them by that
    // shape when it checks for "preserve".
    for (const char* c : {"filter.blur.gaussianBlur", "filter.blur.boxBlur", "filter.noise.median", "filter.other.highPass",
                          "filter.other.maximum", "filter.other.minimum"})
      r.push_back({c, {{"Rds ", "radius", Form::Pixels, 1.0}}});
    r.push_back({"filter.blur.motionBlur", {{"Angl", "angle", Form::Long, 0.0}, {"Dstn", "distance", Form::Pixels, 10.0}}});
    r.push_back({"filter.sharpen.unsharpMask",
                 {{"Amnt", "amount", Form::Percent, 50.0}, {"Rds ", "radius", Form::Pixels, 1.0},
                  {"Thsh", "threshold", Form::Long, 0.0}}});
    // The seed is the one parameter that may be absent on reading; an item without "FlRs" gives
    // seed 0.
    r.push_back({"filter.noise.addNoise",
                 {{"Dstr", "distribution", Form::Distribution, 0.0}, {"Nose", "amount", Form::Percent, 12.5},
                  {"Mnch", "monochromatic", Form::Bool, 0.0}, {"FlRs", "seed", Form::Long, 0.0, true}}});
    r.push_back({"filter.pixelate.mosaic", {{"ClSz", "cellSize", Form::Pixels, 10.0}}});
    r.push_back({"filter.stylize.emboss",
                 {{"Angl", "angle", Form::Long, 135.0}, {"Hght", "height", Form::Long, 3.0}, {"Amnt", "amount", Form::Long, 100.0}}});
    return r;
  }();
  return table;
}

// Null for a command without a row. Callers dereference the result unchecked, so a new entry in
// kKinds needs either a row here or its own branch in both item_for_filter and filter_from_item.
const Row* row_of(std::string_view command) {
  for (const Row& r : rows())
    if (command == r.command) return &r;
  return nullptr;
}

// Null for a command outside the table, which item_for_filter reports as having no PSD equivalent.
const Kind* kind_of_command(std::string_view command) {
  for (const Kind& k : kKinds)
    if (command == k.command) return &k;
  return nullptr;
}

psd::Id class_id(const char* cls) { return psd::Id::of(std::string_view(cls)); }

// The parameters of a row read back from its "Fltr" items; none when a required item is
// missing or of another kind.
std::optional<json::Value> read_row(const Row& row, std::span<const psd::Item> items) {
  json::Object out;
  // One unreadable parameter rejects the whole row. filter_from_item then keeps the item in its
  // stored form, so no setting is lost to a partial reading.
  for (const Param& p : row.params) {
    const Value* v = first(items, p.key);
    switch (p.form) {
      case Form::Pixels:
      case Form::Percent: {
        // Both forms yield the bare number: 12.5 percent is stored in JSON as 12.5, not 0.125.
        const auto n = px(items, p.key);
        if (!n) return std::nullopt;
        out[p.json] = json::Value(*n);
        break;
      }
      case Form::Long: {
        const auto* i = v ? v->as<Value::Integer>() : nullptr;
        if (i == nullptr) {
          if (!p.optional_on_read) return std::nullopt;
          out[p.json] = json::Value(0);
        } else {
          out[p.json] = json::Value(i->v);
        }
        break;
      }
      case Form::Bool: {
        const auto* b = v ? v->as<Value::Boolean>() : nullptr;
        if (b == nullptr) return std::nullopt;
        out[p.json] = json::Value(b->v);
        break;
      }
      case Form::Distribution: {
        // Just the two known distributions are accepted. Another id rejects the row instead of
        // being mapped to a near match.
        const auto id = blocks::enum_of(items, p.key);
        if (!id) return std::nullopt;
        if (*id == psd::Bytes{'G', 's', 'n', ' '}) out[p.json] = json::Value("gaussian");
        else if (*id == psd::Bytes{'U', 'n', 'f', 'r'}) out[p.json] = json::Value("uniform");
        else return std::nullopt;
        break;
      }
    }
  }
  return json::Value(std::move(out));
}

// Never fails: a missing or wrongly typed parameter gets its default, so an unsharp mask without
// "amount" is written with 50 percent. Items are appended without looking for existing keys, so
// the descriptor must not hold them yet.
void write_row(const Row& row, const json::Value& params, Descriptor& d) {
  for (const Param& p : row.params) {
    switch (p.form) {
      case Form::Pixels: d.items.push_back({psd::Id::of(std::string_view(p.key)), Value::unit_float("#Pxl", json_number_or(params, p.json, p.fallback))}); break;
      case Form::Percent: d.items.push_back({psd::Id::of(std::string_view(p.key)), Value::unit_float("#Prc", json_number_or(params, p.json, p.fallback))}); break;
      // The JSON number may be fractional; a threshold of 2.5 is written as 3.
      case Form::Long: d.items.push_back({psd::Id::of(std::string_view(p.key)), Value::integer(to_long(json_number_or(params, p.json, p.fallback)))}); break;
      case Form::Bool: {
        const json::Value* b = params.find(p.json);
        // Anything but a JSON true is written as false, including a missing value.
        d.items.push_back({psd::Id::of(std::string_view(p.key)), Value::boolean(b != nullptr && b->if_bool() && *b->if_bool())});
        break;
      }
      case Form::Distribution: {
        const json::Value* s = params.find(p.json);
        // Uniform is the default: a missing, misspelled or non-text value also ends up as "Unfr".
        const bool gaussian = s != nullptr && s->if_string() && *s->if_string() == "gaussian";
        d.items.push_back({psd::Id::of(std::string_view(p.key)), Value::enumerated("Dstr", gaussian ? "Gsn " : "Unfr")});
        break;
      }
    }
  }
}

// The blending of a filter read from its item.
struct Blending {
  // The defaults stand when the item lacks the matching entry or holds it in another type.
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;
  bool visible = true;
};

Blending blending_of(const Descriptor& item) {
  Blending out;
  for (const psd::Item& i : item.items) {
    // The key must be in String form as well as match by name. The break below ends the search at
    // the first such item, even when its value is not an object.
    if (i.key.form != psd::Id::Form::String || !i.key.is("blendOptions")) continue;
    if (const Descriptor* o = i.value.object(true)) {
      // Stored as a percentage and kept as a fraction: 40 becomes 0.4, and 150 is clamped to 1. A
      // mode id that is not recognised falls back to Normal.
      if (const auto opacity = px(o->items, "Opct")) out.opacity = static_cast<float>(std::clamp(*opacity / 100.0, 0.0, 1.0));
      if (const Value* md = first(o->items, "Md  "))
        if (const auto* e = md->as<Value::Enumerated>()) out.blend = effects_map::blend_from_id(e->value.bytes).value_or(BlendMode::Normal);
    }
    break;
  }
  if (const Value* enab = first(item.items, "enab"))
    if (const auto* b = enab->as<Value::Boolean>()) out.visible = b->v;
  return out;
}

// The item with every "blendOptions" neutral and every "enab" true, as lower-case hex.
std::string neutral_hex(const Descriptor& item) {
  // Works on a copy because the caller still needs the item. Blending and visibility are held by
  // the SmartFilter itself, so neutral values here keep the hex the same whatever they are;
  // item_for_filter puts the real ones back.
  Descriptor copy = item;
  for (psd::Item& i : copy.items) {
    if (i.key.is("blendOptions")) i.value = blend_options(BlendMode::Normal, 1.0f);
    else if (i.key.is("enab")) i.value = Value::boolean(true);
  }
  Bytes bytes;
  copy.write(bytes);
  return to_hex(bytes);
}

// The fallback for an item that can't be expressed as a known filter: its bytes travel along as
// hex under "psd", so that item_for_filter can write it again. Name and id are stored beside them,
// but writing does not read them.
SmartFilter kept(const Descriptor& item, const Blending& b) {
  json::Object params;
  std::string name;
  if (const Value* nm = first(item.items, "Nm  "))
    if (const auto* t = nm->as<Value::Text>()) name = t->s.to_string_lossy();
  // Drops the menu accelerator marks: "Shado&ws/Highlights..." becomes "Shadows/Highlights...".
  std::erase(name, '&');
  std::int32_t id = 0;
  for (const psd::Item& i : item.items)
    if (i.key.form == psd::Id::Form::String && i.key.is("filterID")) {
      // The id stays 0 when the item is missing or not an integer.
      if (const auto* n = i.value.as<Value::Integer>()) id = n->v;
      break;
    }
  params["name"] = json::Value(name);
  params["filterID"] = json::Value(id);
  params["psd"] = json::Value(neutral_hex(item));
  return SmartFilter{std::string(kUnsupportedFilter), json::Value(std::move(params)), b.blend, b.opacity, b.visible};
}

}  // namespace

// ---- Helpers ----

std::optional<double> px(std::span<const psd::Item> items, std::string_view key) {
  const Value* v = first(items, key);
  const auto n = blocks::num(v);
  // An infinite or NaN number counts as missing, so it can't get into the JSON parameters.
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

// Replaces the first item with the key where it stands, or appends a new one. Keeping the position
// means a stored filter item is written back in its original order.
void set(Descriptor& d, std::string_view key, Value value) {
  for (psd::Item& i : d.items)
    if (i.key.is(key)) {
      i.value = std::move(value);
      return;
    }
  d.items.push_back({psd::Id::of(key), std::move(value)});
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High half first: 0xAF gives "af".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

std::optional<Bytes> from_hex(std::string_view text) {
  // Two digits make a byte, so an odd length can't be valid. Empty text is accepted and gives no
  // bytes.
  if (text.size() % 2) return std::nullopt;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    // One bad digit rejects the whole text. Both letter cases are accepted, although to_hex writes
    // lower case.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string uuid_from(std::span<const std::uint8_t> bytes) {
  const blake3::Digest d = blake3::hash(bytes);
  // Sixteen bytes give 32 digits, cut into groups of 8, 4, 4, 4 and 12. The same input always
  // gives the same id, and no version or variant bits are set.
  const std::string hex = to_hex(std::span(d).first(16));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

Value blend_options(BlendMode mode, float opacity) {
  // Indexed by the numeric value of BlendMode, so the order must follow that enumeration.
  // Inserting a mode there without inserting its id here would shift the names after it.
  static constexpr std::string_view kIds[] = {
      "passThrough", "normal",      "dissolve",   "darken",     "multiply",  "colorBurn",  "linearBurn",
      "darkerColor", "lighten",     "screen",     "colorDodge", "linearDodge", "lighterColor", "overlay",
      "softLight",   "hardLight",   "vividLight", "linearLight", "pinLight", "hardMix",    "difference",
      "exclusion",   "blendSubtraction", "blendDivide", "hue", "saturation", "color",      "luminosity"};
  const auto index = static_cast<std::size_t>(mode);
  // A mode beyond the table is written as "normal".
  const std::string_view id = index < std::size(kIds) ? kIds[index] : "normal";
  // The fraction becomes a percentage: 0.25 gives 25. An opacity that is not finite counts as
  // fully opaque.
  const double percent = std::isfinite(opacity) ? static_cast<double>(std::clamp(opacity, 0.0f, 1.0f)) * 100.0 : 100.0;
  Descriptor d{psd::UnicodeString::new_nul(""), psd::Id::of(std::string_view("blendOptions")), {}};
  d.name = psd::UnicodeString{};
  d.items.push_back({psd::Id::of(std::string_view("Opct")), Value::unit_float("#Prc", percent)});
  d.items.push_back({psd::Id::of(std::string_view("Md  ")), Value{Value::Enumerated{psd::Id::of(std::string_view("BlnM")),
                                                                                     psd::Id{psd::Id::Form::String, Bytes(id.begin(), id.end())}}}});
  return Value::obj(std::move(d));
}

// ---- Levels and Curves ----

std::expected<Value, std::string> adjustments(const json::Value& params, bool curves) {
  // Builds the "Adjs" list for Levels or Curves, with one entry for each channel present in the
  // parameters. An empty object is valid and gives an empty list.
  const json::Object* o = params.if_object();
  if (o == nullptr) return std::unexpected(std::string("parameters are not an object"));
  static constexpr std::string_view kLevels[] = {"inBlack", "inWhite", "gamma", "outBlack", "outWhite", "red", "green", "blue"};
  static constexpr std::string_view kCurves[] = {"points", "red", "green", "blue"};
  // Unknown settings are refused before anything is built, so the filter is reported as not
  // written instead of losing a setting silently.
  for (const auto& [key, value] : *o) {
    if (ignored_key(key)) continue;
    const bool known = curves ? std::ranges::find(kCurves, key) != std::end(kCurves) : std::ranges::find(kLevels, key) != std::end(kLevels);
    if (!known) return std::unexpected("setting `" + key + "` has no PSD equivalent");
  }
  std::vector<Value> list;
  for (const Channel& ch : kChannels) {
    const bool composite = *ch.key == '\0';
    const json::Value* s = nullptr;
    // The composite Levels values lie directly in the parameters, while the colour channels are
    // nested objects. So {"gamma": 1.2, "red": {...}} gives a "Cmps" entry read from the top level
    // and a "Rd  " entry read from "red". With none of the five composite keys present, no
    // composite entry is written.
    if (composite && !curves) {
      const bool any = std::ranges::any_of(std::array<std::string_view, 5>{"inBlack", "inWhite", "gamma", "outBlack", "outWhite"},
                                           [&](std::string_view k) { return o->contains(k); });
      if (!any) continue;
      s = &params;
    } else {
      // For Curves the composite has a key of its own, "points", so all four channels are looked
      // up alike.
      s = params.find(composite ? "points" : ch.key);
      if (s == nullptr) continue;
    }
    Descriptor d{psd::UnicodeString{}, class_id(curves ? "CrvA" : "LvlA"), {}};
    d.items.push_back({psd::Id::of(std::string_view("Chnl")), channel_reference(ch.value)});
    if (!curves) {
      const json::Value empty;
      // A channel value that is not an object is treated as empty and gets the defaults: input 0
      // to 255 and gamma 1.
      const json::Value& values = s->is_object() ? *s : empty;
      const auto get = [&](std::string_view key, double fallback) { return json_number_or(values, key, fallback); };
      d.items.push_back({psd::Id::of(std::string_view("Inpt")),
                         Value::list({Value::integer(to_long(get("inBlack", 0))), Value::integer(to_long(get("inWhite", 255)))})});
      d.items.push_back({psd::Id::of(std::string_view("Gmm ")), Value::dbl(get("gamma", 1.0))});
      // The output range is written only if at least one end is given; the other end gets its
      // default. With just outBlack = 10 the list is 10, 255.
      if (s->is_object() && (s->find("outBlack") || s->find("outWhite")))
        d.items.push_back({psd::Id::of(std::string_view("Otpt")),
                           Value::list({Value::integer(to_long(get("outBlack", 0))), Value::integer(to_long(get("outWhite", 255)))})});
    } else {
      const json::Array* points = s->if_array();
      // A channel that is not an array is skipped, so no entry is added for it.
      if (points == nullptr) continue;
      std::vector<Value> out;
      for (const json::Value& p : *points) {
        const json::Array* pair = p.if_array();
        // Elements after the first two are ignored; a shorter pair or a non-number makes the point
        // invalid.
        const auto x = pair && pair->size() >= 2 ? json_number(&(*pair)[0]) : std::nullopt;
        const auto y = pair && pair->size() >= 2 ? json_number(&(*pair)[1]) : std::nullopt;
        // One bad point fails the whole filter, since leaving it out would change the shape of the
        // curve.
        if (!x || !y) return std::unexpected(std::string("a curve point is not [input, output]"));
        out.push_back(Value::obj(Descriptor::create("Pnt ").with("Hrzn", Value::dbl(*x)).with("Vrtc", Value::dbl(*y))));
      }
      d.items.push_back({psd::Id::of(std::string_view("Crv ")), Value::list(std::move(out))});
    }
    list.push_back(Value::obj(std::move(d)));
  }
  return Value::list(std::move(list));
}

// Returns copies of the entries. A single entry that is not an object rejects the list, so the
// caller never works with part of it.
std::optional<std::vector<Descriptor>> adjustment_list(std::span<const psd::Item> items) {
  const Value* v = first(items, "Adjs");
  const auto* list = v ? v->as<Value::List>() : nullptr;
  if (list == nullptr) return std::nullopt;
  std::vector<Descriptor> out;
  for (const Value& e : list->values) {
    const auto* o = e.as<Value::Object>();
    if (o == nullptr) return std::nullopt;
    out.push_back(o->d);
  }
  return out;
}

// The inverse of channel_reference. An empty string is a valid answer meaning the composite, so
// callers have to tell it apart from no value, which means an unrecognised channel.
std::optional<std::string> channel_key(std::span<const psd::Item> items) {
  const Value* v = first(items, "Chnl");
  const auto* ref = v ? v->as<Value::Reference>() : nullptr;
  if (ref == nullptr || ref->items.empty()) return std::nullopt;
  // Only the first item of the reference is examined.
  const auto* e = std::get_if<psd::ReferenceItem::Enumerated>(&ref->items.front().v);
  if (e == nullptr) return std::nullopt;
  for (const Channel& ch : kChannels)
    if (e->value.is(ch.value)) return std::string(ch.key);
  return std::nullopt;
}

std::optional<json::Value> levels_params(std::span<const psd::Item> items) {
  const auto list = adjustment_list(items);
  if (!list) return std::nullopt;
  json::Object out;
  // Accepts a list of exactly two integers; anything else counts as absent.
  const auto pair_of = [](const Value* v) -> std::optional<std::pair<std::int32_t, std::int32_t>> {
    const auto* l = v ? v->as<Value::List>() : nullptr;
    if (l == nullptr || l->values.size() != 2) return std::nullopt;
    const auto* a = l->values[0].as<Value::Integer>();
    const auto* b = l->values[1].as<Value::Integer>();
    if (a == nullptr || b == nullptr) return std::nullopt;
    return std::pair{a->v, b->v};
  };
  for (const Descriptor& d : *list) {
    const auto key = channel_key(d.items);
    // An unknown channel fails the whole reading, which makes filter_from_item keep the item as
    // stored.
    if (!key) return std::nullopt;
    json::Object o;
    // A missing range or gamma is not an error: its keys are left out, and adjustments fills in
    // the defaults or omits "Otpt" on writing.
    if (const auto in = pair_of(first(d.items, "Inpt"))) o["inBlack"] = json::Value(in->first), o["inWhite"] = json::Value(in->second);
    if (const auto g = px(d.items, "Gmm ")) o["gamma"] = json::Value(*g);
    if (const auto outp = pair_of(first(d.items, "Otpt")))
      o["outBlack"] = json::Value(outp->first), o["outWhite"] = json::Value(outp->second);
    // Undoes the nesting used by adjustments: composite values go to the top level, and those of a
    // colour channel under its key.
    if (key->empty()) {
      for (auto& [k, v] : o) out[k] = std::move(v);
    } else {
      out[*key] = json::Value(std::move(o));
    }
  }
  return json::Value(std::move(out));
}

std::optional<json::Value> curves_params(std::span<const psd::Item> items) {
  const auto list = adjustment_list(items);
  if (!list) return std::nullopt;
  json::Object out;
  for (const Descriptor& d : *list) {
    const auto key = channel_key(d.items);
    const Value* c = first(d.items, "Crv ");
    const auto* points = c ? c->as<Value::List>() : nullptr;
    // Stricter than Levels: an entry without a point list has no meaning, so it rejects the whole
    // reading.
    if (!key || points == nullptr) return std::nullopt;
    json::Array pairs;
    for (const Value& p : points->values) {
      const auto* o = p.as<Value::Object>();
      if (o == nullptr) return std::nullopt;
      const auto x = px(o->d.items, "Hrzn"), y = px(o->d.items, "Vrtc");
      if (!x || !y) return std::nullopt;
      pairs.push_back(json::Value(json::Array{json::Value(*x), json::Value(*y)}));
    }
    // The composite curve is stored as "points", the key that adjustments looks for. An empty
    // point list stays an empty array.
    out[key->empty() ? "points" : *key] = json::Value(std::move(pairs));
  }
  return json::Value(std::move(out));
}

// ---- One smart filter ----

std::expected<Descriptor, std::string> item_for_filter(const SmartFilter& filter) {
  // Camera Raw and kept filters are handled first because neither goes through the kind table.
  if (filter.command == kCameraRawFilter) return camera_raw::item_for_filter(filter);
  if (filter.command == kUnsupportedFilter) {
    const json::Value* hex = filter.params.find("psd");
    // The inverse of kept: the stored bytes are parsed back into a descriptor, and just its
    // blending and visibility are replaced by the filter's current values.
    const auto bytes = hex && hex->if_string() ? from_hex(*hex->if_string()) : std::nullopt;
    if (!bytes) return std::unexpected(std::string("its filter data is missing"));
    auto d = Descriptor::from_bytes(*bytes);
    if (!d) return std::unexpected("its filter data is unreadable (" + d.error().message() + ")");
    set(*d, "blendOptions", blend_options(filter.blend, filter.opacity));
    set(*d, "enab", Value::boolean(filter.visible));
    return std::move(*d);
  }
  const Kind* kind = kind_of_command(filter.command);
  if (kind == nullptr) return std::unexpected(std::string("this filter has no PSD equivalent"));
  // Stays empty for Shadows/Highlights, which makes "hasoptions" false and leaves "Fltr" out.
  std::optional<Descriptor> settings;
  const std::string_view cls = kind->cls;
  if (cls == "adaptCorrect") {
    // With no settings to write, any real parameter would be lost, so its presence refuses the
    // filter.
    if (const json::Object* o = filter.params.if_object())
      for (const auto& [key, value] : *o)
        if (!ignored_key(key)) return std::unexpected(std::string("only default Shadows/Highlights settings are written to PSD"));
  } else if (cls == "Lvls" || cls == "Crvs") {
    auto list = adjustments(filter.params, cls == "Crvs");
    if (!list) return std::unexpected(list.error());
    settings = Descriptor{psd::UnicodeString{}, class_id(kind->cls), {}};
    settings->items.push_back({psd::Id::of(std::string_view("Adjs")), std::move(*list)});
  } else {
    // Not null here: the commands without a row have been handled in the branches above.
    const Row* row = row_of(filter.command);
    // A single "Rds " parameter marks the radius filters. Their "preserve" setting has no place in
    // the row, so the value "roundness" is refused instead of being dropped.
    if (row->params.size() == 1 && std::string_view(row->params[0].key) == "Rds ")
      if (const json::Value* p = filter.params.find("preserve"); p && p->if_string() && *p->if_string() == "roundness")
        return std::unexpected(std::string("\u201cpreserve roundness\u201d has no PSD equivalent"));
    settings = Descriptor{psd::UnicodeString{}, class_id(kind->cls), {}};
    write_row(*row, filter.params, *settings);
  }
  // The class id is given in String form explicitly.
  Descriptor item{psd::UnicodeString{}, psd::Id{psd::Id::Form::String, Bytes{'f', 'i', 'l', 't', 'e', 'r', 'F', 'X'}}, {}};
  const auto key = [](std::string_view k) { return psd::Id::of(k); };
  item.items.push_back({key("Nm  "), Value::text_nul(kind->name)});
  item.items.push_back({key("blendOptions"), blend_options(filter.blend, filter.opacity)});
  item.items.push_back({key("enab"), Value::boolean(filter.visible)});
  // Agrees with the presence of "Fltr" below, since both depend on the same optional.
  item.items.push_back({key("hasoptions"), Value::boolean(settings.has_value())});
  item.items.push_back({key("FrgC"), Value::obj(rgb_desc(0, 0, 0))});
  item.items.push_back({key("BckC"), Value::obj(rgb_desc(255, 255, 255))});
  if (settings) item.items.push_back({key("Fltr"), Value::obj(std::move(*settings))});
  // For an item without "Fltr" this number is what filter_from_item identifies the filter by.
  item.items.push_back({key("filterID"), Value::integer(kind->filter_id)});
  return item;
}

// Always returns a filter: whatever can't be turned into known parameters goes through kept. An
// item of class "GsnB" with a radius of 4 becomes "filter.blur.gaussianBlur" with {"radius": 4}.
SmartFilter filter_from_item(const Descriptor& item) {
  const Blending b = blending_of(item);
  const Descriptor* settings = nullptr;
  // Stays null when "Fltr" is missing or does not yield an object; the two cases are treated alike
  // from here on.
  if (const Value* f = first(item.items, "Fltr")) settings = f->object(true);
  std::int32_t filter_id = 0;
  for (const psd::Item& i : item.items)
    if (i.key.form == psd::Id::Form::String && i.key.is("filterID")) {
      if (const auto* n = i.value.as<Value::Integer>()) filter_id = n->v;
      break;
    }
  const Kind* kind = nullptr;
  if (settings != nullptr) {
    // When settings exist their class alone decides, and the numeric id is not consulted.
    const std::string cls = text_of(settings->class_id);
    if (cls == camera_raw::kFilterClass) {
      // Settings the table can't express keep the whole item as it was stored.
      auto params = camera_raw::params_from_item(item);
      if (!params) return kept(item, b);
      return SmartFilter{std::string(kCameraRawFilter), std::move(*params), b.blend, b.opacity, b.visible};
    }
    for (const Kind& k : kKinds)
      if (cls == k.cls) kind = &k;
    if (kind == nullptr) return kept(item, b);
  } else {
    // Without settings the id is the only clue left.
    for (const Kind& k : kKinds)
      if (k.filter_id == filter_id) kind = &k;
    if (kind == nullptr) return kept(item, b);
  }
  const std::string_view cls = kind->cls;
  std::optional<json::Value> params;
  if (cls == "adaptCorrect") {
    // Shadows/Highlights is understood only without settings, which stands for its defaults and
    // gives an empty object. With settings, params stays empty and the item is kept as stored.
    if (settings == nullptr) params = json::Value(json::Object{});
  } else if (settings != nullptr) {
    if (cls == "Lvls") params = levels_params(settings->items);
    else if (cls == "Crvs") params = curves_params(settings->items);
    else params = read_row(*row_of(kind->command), settings->items);
  }
  // The common exit for parameters that could not be read, whichever reader gave up.
  if (!params) return kept(item, b);
  return SmartFilter{kind->command, std::move(*params), b.blend, b.opacity, b.visible};
}

// ---- The stack ----

Descriptor filter_fx(const FilterStack& stack, std::string_view layer_name, std::vector<std::string>& warnings) {
  // A filter that can't be written is left out with a warning naming the layer, the command and
  // the reason. The others keep their order, and the descriptor is produced even if the list ends
  // up empty.
  std::vector<Value> list;
  for (const SmartFilter& f : stack.filters) {
    auto item = item_for_filter(f);
    if (item) {
      list.push_back(Value::obj(std::move(*item)));
    } else {
      warnings.push_back("layer \"" + std::string(layer_name) + "\": smart filter " + f.command +
                         " was not written to PSD: " + item.error());
    }
  }
  Descriptor d{psd::UnicodeString{}, psd::Id::of(std::string_view("filterFXStyle")), {}};
  d.items.push_back({psd::Id::of(std::string_view("enab")), Value::boolean(stack.filters_enabled)});
  // Always written as true, as is "filterMaskExtendWithWhite". The stack has no field for either,
  // and filter_stack does not read them.
  d.items.push_back({psd::Id::of(std::string_view("validAtPosition")), Value::boolean(true)});
  d.items.push_back({psd::Id::of(std::string_view("filterMaskEnable")), Value::boolean(stack.mask_enabled)});
  d.items.push_back({psd::Id::of(std::string_view("filterMaskLinked")), Value::boolean(stack.mask_linked)});
  d.items.push_back({psd::Id::of(std::string_view("filterMaskExtendWithWhite")), Value::boolean(true)});
  d.items.push_back({psd::Id::of(std::string_view("filterFXList")), Value::list(std::move(list))});
  return d;
}

FilterStack filter_stack(const Descriptor& d) {
  FilterStack out;
  for (const psd::Item& i : d.items) {
    // Only the first "filterFXList" with a String key is read. Entries that are not objects are
    // passed over, so the stack can be shorter than the list.
    if (i.key.form != psd::Id::Form::String || !i.key.is("filterFXList")) continue;
    if (const auto* list = i.value.as<Value::List>())
      for (const Value& e : list->values)
        if (const auto* o = e.as<Value::Object>()) out.filters.push_back(filter_from_item(o->d));
    break;
  }
  // A flag that is missing or not a boolean takes the fallback: the filters and the mask count as
  // enabled, the mask as not linked.
  const auto flag = [&](std::string_view key, bool fallback) {
    const Value* v = first(d.items, key);
    const auto* b = v ? v->as<Value::Boolean>() : nullptr;
    return b ? b->v : fallback;
  };
  out.filters_enabled = flag("enab", true);
  out.mask_enabled = flag("filterMaskEnable", true);
  out.mask_linked = flag("filterMaskLinked", false);
  return out;
}

}  // namespace brevanto::io::smart_map
