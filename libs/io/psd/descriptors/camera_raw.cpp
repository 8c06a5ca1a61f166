// The Riveza Voz Filter's parameter descriptor and smart-filter item (see camera_raw.hpp).
#include "io/psd/descriptors/camera_raw.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "algo/camera_raw/settings.hpp"
#include "base/record.hpp"
#include "io/psd/descriptors/smart_map.hpp"

namespace brevanto::io::smart_map::camera_raw {

using psd::Descriptor;
using psd::Value;
namespace cr = brevanto::camera_raw;

namespace {

// ---- The tables ----

struct Scalar {
  // A dot reaches into an object member: "gradeShadows.hue" is the member "hue" of the object
  // "gradeShadows". One dot at most, since get_param and get_param_mut split the name once.
  std::string_view json;  // dotted JSON name
  std::string_view key;   // PSD key
  // Inclusive bounds. number_range hands them to both read_number and write_number, so a value
  // that is refused on writing is refused on reading too.
  double lo, hi;
  bool hue = false;
};
// In the order they are written.
constexpr Scalar kScalars[] = {
    {"temperature", "Temp", -100, 100},       {"tint", "Tint", -100, 100},
    {"exposure", "Ex12", -5, 5},              {"contrast", "Cr12", -100, 100},
    {"highlights", "Hi12", -100, 100},        {"shadows", "Sh12", -100, 100},
    {"whites", "Wh12", -100, 100},            {"blacks", "Bk12", -100, 100},
    {"texture", "CrTx", -100, 100},           {"clarity", "Cl12", -100, 100},
    {"dehaze", "Dhze", -100, 100},            {"vibrance", "Vibr", -100, 100},
    {"saturation", "Strt", -100, 100},        {"curveShadows", "PC_S", -100, 100},
    {"curveDarks", "PC_D", -100, 100},        {"curveLights", "PC_L", -100, 100},
    {"curveHighlights", "PC_H", -100, 100},   {"sharpenAmount", "Shrp", 0, 150},
    {"sharpenRadius", "ShpR", 0.5, 3},        {"sharpenDetail", "ShpD", 0, 100},
    {"sharpenMasking", "ShpM", 0, 100},       {"noiseLuminance", "LNR ", 0, 100},
    {"noiseLuminanceDetail", "LNRD", 0, 100}, {"noiseColor", "CNR ", 0, 100},
    {"noiseColorDetail", "CNRD", 0, 100},     {"gradeShadows.hue", "STSH", 0, 360, true},
    {"gradeShadows.sat", "STSS", 0, 100},     {"gradeShadows.lum", "CgSL", -100, 100},
    {"gradeMidtones.hue", "CgMH", 0, 360, true}, {"gradeMidtones.sat", "CgMS", 0, 100},
    {"gradeMidtones.lum", "CgML", -100, 100}, {"gradeHighlights.hue", "STHH", 0, 360, true},
    {"gradeHighlights.sat", "STHS", 0, 100},  {"gradeHighlights.lum", "CgHL", -100, 100},
    {"gradeGlobal.hue", "CgGH", 0, 360, true}, {"gradeGlobal.sat", "CgGS", 0, 100},
    {"gradeGlobal.lum", "CgGL", -100, 100},   {"gradeBlending", "CgBl", 0, 100},
    {"gradeBalance", "STB ", -100, 100},      {"grainAmount", "GRNA", 0, 100},
    {"grainSize", "GRNS", 0, 100},            {"grainRoughness", "GRNF", 0, 100},
    {"vignetteAmount", "PCVA", -100, 100},    {"vignetteMidpoint", "PCVM", 0, 100},
    {"vignetteFeather", "PCVF", 0, 100},      {"vignetteRoundness", "PCVR", -100, 100},
};
// Adding or dropping a row stops the build until this count is changed with it.
static_assert(std::size(kScalars) == 46);

// A setting kept as a JSON array whose elements each have their own PSD key, all sharing one
// range. Slots of `keys` past `count` are empty views and must not be matched, so loops over a row
// stop at `count`: "curveSplits" uses three of its eight slots.
struct ArrayRow {
  std::string_view json;
  std::array<std::string_view, 8> keys;
  std::size_t count;
  double lo, hi;
};
constexpr ArrayRow kArrays[] = {
    {"curveSplits", {"PC_1", "PC_2", "PC_3"}, 3, 0, 100},
    {"hslHue", {"HA_R", "HA_O", "HA_Y", "HA_G", "HA_A", "HA_B", "HA_P", "HA_M"}, 8, -100, 100},
    {"hslSat", {"SA_R", "SA_O", "SA_Y", "SA_G", "SA_A", "SA_B", "SA_P", "SA_M"}, 8, -100, 100},
    {"hslLum", {"LA_R", "LA_O", "LA_Y", "LA_G", "LA_A", "LA_B", "LA_P", "LA_M"}, 8, -100, 100},
};

// A setting whose whole value is one list under one key. It has no range here because read_curve
// and curve_value check the points themselves.
struct CurveRow {
  std::string_view json;
  std::string_view key;
};
constexpr CurveRow kCurves[] = {
    {"pointCurve", "Crv "}, {"pointCurveRed", "CrvR"}, {"pointCurveGreen", "CrvG"}, {"pointCurveBlue", "CrvB"}};

// Items with a fixed value where present.
struct Fixed {
  std::string_view key;
  std::int32_t value;
};
// No setting corresponds to these keys, so a descriptor reads only when each one that is present
// holds exactly this integer: "CNRS" with 50 passes, with 51 the whole descriptor is refused. An
// absent key is accepted.
constexpr Fixed kFixed[] = {{"LNRC", 0}, {"CNRS", 50}, {"MDis", 0},  {"VigA", 0}, {"VigM", 50},
                            {"crfs", 100}, {"TMMs", 0}, {"PGTM", 0}, {"RGBt", 0}};

// Keys that are let through by accepted_key but are no settings. descriptor_params tests each by
// itself: the two version numbers must form a known pair, "CrVe" must be text and "WBal" must hold
// one particular enumeration.
constexpr std::string_view kOther[] = {"CrVe", "PrVN", "PrVe", "WBal"};

// The "PrVe" value that must stand beside "PrVN" 5, as kVersion6 must beside 6. A mixed pair is
// refused by descriptor_params.
constexpr std::int32_t kVersion5 = 184549376;
constexpr std::int32_t kVersion6 = 251920384;
// Two hex digits a byte make this exactly twice kMaxItemBytes, so the largest template that
// params_from_item stores is still accepted by item_for_filter. Change the two limits together.
constexpr std::size_t kMaxTemplateChars = 2097152;
constexpr std::size_t kMaxItemBytes = 1048576;

// Reading and writing both ask this, so the value kind written is the one that will be accepted
// later. Adding a key here changes its stored kind in both directions.
bool is_double_key(std::string_view key) { return key == "Ex12" || key == "ShpR"; }

// Searches all five tables. A key found in none makes descriptor_params give up on the whole
// descriptor, so a setting that the model can't express isn't dropped unnoticed; a key added to
// the format needs a row in one of them.
bool accepted_key(const psd::Id& id) {
  for (const Scalar& s : kScalars)
    if (id.is(s.key)) return true;
  for (const ArrayRow& a : kArrays)
    for (std::size_t i = 0; i < a.count; ++i)
      if (id.is(a.keys[i])) return true;
  for (const CurveRow& c : kCurves)
    if (id.is(c.key)) return true;
  for (const Fixed& f : kFixed)
    if (id.is(f.key)) return true;
  for (std::string_view k : kOther)
    if (id.is(k)) return true;
  return false;
}

// Where a key occurs twice the first item wins, and later ones are ignored.
const Value* first(std::span<const psd::Item> items, std::string_view key) {
  for (const psd::Item& i : items)
    if (i.key.is(key)) return &i.value;
  return nullptr;
}

// None means either that the key is absent or that its value is no integer. A caller that must
// tell the two apart also asks `first`, as the check of kFixed does.
std::optional<std::int32_t> first_long(std::span<const psd::Item> items, std::string_view key) {
  const Value* v = first(items, key);
  const auto* i = v ? v->as<Value::Integer>() : nullptr;
  if (i == nullptr) return std::nullopt;
  return i->v;
}

// The form counts as well as the text: an id that spells the same characters in another form is
// not a match.
bool is_string_id(const psd::Id& id, std::string_view text) {
  return id.form == psd::Id::Form::String && id.is(text);
}

// Rounded half away from zero; the caller has checked the range.
std::int32_t rounded(double v) { return static_cast<std::int32_t>(std::round(v)); }

Descriptor rgb_desc(double r, double g, double b) {
  return Descriptor::create("RGBC").with("Rd  ", Value::dbl(r)).with("Grn ", Value::dbl(g)).with("Bl  ", Value::dbl(b));
}

std::string code_text(std::string_view key) { return std::string(key); }

// The parameter descriptor of a fresh item: the fixed processing version and nothing else.
Descriptor fresh_settings() {
  // Version pair and "CrVe" text are what descriptor_params demands, so a fresh item passes the
  // same checks as a kept one. With no setting keys it reads as the defaults, and item_for_filter
  // then adds only the settings that differ from them.
  Descriptor d{psd::UnicodeString{}, psd::Id::of(kFilterClass), {}};
  d.items.push_back({psd::Id::of(std::string_view("CrVe")), Value::text_nul("18.4")});
  d.items.push_back({psd::Id::of(std::string_view("PrVN")), Value::integer(6)});
  d.items.push_back({psd::Id::of(std::string_view("PrVe")), Value::integer(kVersion6)});
  return d;
}

// The starting point when a filter carries no template. "blendOptions" and "enab" are missing here
// because item_for_filter sets them on every item it returns.
Descriptor fresh_item() {
  Descriptor item{psd::UnicodeString{}, psd::Id::of(std::string_view("filterFX")), {}};
  const auto key = [](std::string_view k) { return psd::Id::of(k); };
  item.items.push_back({key("Nm  "), Value::text_nul(kFilterClass)});
  item.items.push_back({key("hasoptions"), Value::boolean(true)});
  item.items.push_back({key("FrgC"), Value::obj(rgb_desc(0, 0, 0))});
  item.items.push_back({key("BckC"), Value::obj(rgb_desc(255, 255, 255))});
  item.items.push_back({key("Fltr"), Value::obj(fresh_settings())});
  item.items.push_back({key("filterID"), Value::integer(kFilterId)});
  return item;
}

// The parameter descriptor of an item ("Objc" or "GlbO"), and whether it is global.
const Descriptor* settings_of(const Descriptor& item, bool* global = nullptr) {
  const Value* f = first(item.items, "Fltr");
  if (f == nullptr) return nullptr;
  // item_for_filter needs this to wrap the changed settings in the same kind of object that the
  // template had.
  if (global != nullptr) *global = f->as<Value::GlobalObject>() != nullptr;
  return f->object(true);
}

// The test a template must pass before item_for_filter builds on it: the item's class, the filter
// id, and settings that descriptor_params can read in full.
bool supported_item(const Descriptor& item) {
  if (!is_string_id(item.class_id, "filterFX")) return false;
  // An absent or non-integer id gives an empty optional, which compares unequal to the number, so
  // it is refused too.
  if (first_long(item.items, "filterID") != kFilterId) return false;
  const Descriptor* s = settings_of(item);
  return s != nullptr && descriptor_params(*s).has_value();
}

const std::string_view kWheels[] = {"gradeShadows", "gradeMidtones", "gradeHighlights", "gradeGlobal"};

std::expected<void, std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

// A point curve of the settings as the flat list of levels the descriptor keeps.
std::expected<Value, std::string> curve_value(std::string_view json_key, const json::Value& v) {
  const json::Array* points = v.if_array();
  if (points == nullptr) return std::unexpected(std::string("Riveza Voz curve must be an array"));
  std::vector<cr::CurvePoint> levels;
  for (const json::Value& p : *points) {
    const json::Array* pair = p.if_array();
    if (pair == nullptr || pair->size() != 2 || !(*pair)[0].is_number() || !(*pair)[1].is_number())
      return std::unexpected(std::string("Riveza Voz curve point must contain two coordinates"));
    cr::CurvePoint point{};
    for (std::size_t i = 0; i < 2; ++i) {
      const double c = (*pair)[i].if_number()->as_f64();
      // Tested before rounding, so 255.4 is refused rather than rounded down to 255.
      if (!std::isfinite(c) || c < 0.0 || c > 255.0)
        return std::unexpected(std::string("Riveza Voz curve coordinates must be levels 0\u2013255"));
      // The descriptor keeps whole levels only: [12.4, 200.6] is stored as 12 and 201.
      point[i] = static_cast<float>(std::round(c));
    }
    levels.push_back(point);
  }
  // An empty array means the straight curve. read_curve makes the opposite change, so the curve
  // keeps one JSON form through a write and a read.
  if (levels.empty()) levels = {cr::CurvePoint{0, 0}, cr::CurvePoint{255, 255}};
  // Runs on the rounded levels because those are what gets stored: inputs 10.2 and 10.4 have both
  // become 10 by now.
  if (auto ok = cr::validate_curve(levels); !ok)
    return std::unexpected("Riveza Voz `" + std::string(json_key) + "`: " + ok.error());
  // Input and output alternate, the order read_curve expects: (0, 0), (255, 255) becomes the four
  // integers 0, 0, 255, 255.
  std::vector<Value> flat;
  flat.reserve(levels.size() * 2);
  for (const cr::CurvePoint& p : levels) {
    flat.push_back(Value::integer(static_cast<std::int32_t>(p[0])));
    flat.push_back(Value::integer(static_cast<std::int32_t>(p[1])));
  }
  return Value::list(std::move(flat));
}

// The element of an array member; none when the member is no array or too short.
const json::Value* element(const json::Value& o, std::string_view key, std::size_t i) {
  const json::Value* v = o.find(key);
  const json::Array* a = v ? v->if_array() : nullptr;
  if (a == nullptr || i >= a->size()) return nullptr;
  return &(*a)[i];
}

}  // namespace

// ---- Single values ----

std::pair<double, double> number_range(std::string_view key) {
  if (key.size() == 4) {
    for (const Scalar& s : kScalars)
      if (key == s.key) return {s.lo, s.hi};
    for (const ArrayRow& a : kArrays)
      for (std::size_t i = 0; i < a.count; ++i)
        if (key == a.keys[i]) return {a.lo, a.hi};
  }
  // Curve, version and fixed-value keys end here too, since no row with bounds names them.
  return {-100.0, 100.0};
}

std::optional<double> read_number(std::span<const psd::Item> items, std::string_view key) {
  const Value* v = first(items, key);
  if (v == nullptr) return std::nullopt;
  double n = 0;
  // The kind must match exactly and nothing is converted: an integer under "Ex12" gives none, and
  // so does a double under "Temp". As none also stands for an absent key, descriptor_params looks
  // for the key before it calls this.
  if (is_double_key(key)) {
    const auto* d = v->as<Value::Double>();
    if (d == nullptr) return std::nullopt;
    n = d->v;
  } else {
    const auto* i = v->as<Value::Integer>();
    if (i == nullptr) return std::nullopt;
    n = i->v;
  }
  const auto [lo, hi] = number_range(key);
  if (!std::isfinite(n) || n < lo || n > hi) return std::nullopt;
  return n;
}

std::expected<void, std::string> write_number(Descriptor& d, std::string_view key, const json::Value& value) {
  const json::Number* num = value.if_number();
  // NaN stands in for a value that is no number, so the one finiteness test below refuses both
  // cases.
  const double n = num ? num->as_f64() : std::nan("");
  if (!std::isfinite(n)) return refuse("Riveza Voz " + code_text(key) + " must be finite");
  // The range is checked on the unrounded value and before the cast in `rounded`, which would be
  // undefined for a number that an int32 can't hold.
  const auto [lo, hi] = number_range(key);
  if (n < lo || n > hi) return refuse("Riveza Voz " + code_text(key) + " is outside the supported range");
  if (is_double_key(key)) {
    set(d, key, Value::dbl(n));
    return {};
  }
  std::int32_t v = rounded(n);
  // The range admits 360, which is the same hue as 0. The modulo comes after rounding, so 359.6
  // goes to 360 and then to 0.
  if (key == "STSH" || key == "STHH" || key == "CgMH" || key == "CgGH") v %= 360;
  set(d, key, Value::integer(v));
  return {};
}

std::optional<json::Value> read_curve(const Value& value) {
  const auto* list = value.as<Value::List>();
  if (list == nullptr) return std::nullopt;
  const std::size_t n = list->values.size();
  // An even count from 4 to 32 means 2 to 16 points. This must hold before the loop, which reads
  // element i + 1 for each i.
  if (n % 2 != 0 || n < 4 || n > 32) return std::nullopt;
  std::vector<cr::CurvePoint> points;
  for (std::size_t i = 0; i < n; i += 2) {
    const auto* x = list->values[i].as<Value::Integer>();
    const auto* y = list->values[i + 1].as<Value::Integer>();
    if (x == nullptr || y == nullptr) return std::nullopt;
    points.push_back({static_cast<float>(x->v), static_cast<float>(y->v)});
  }
  if (!cr::validate_curve(points)) return std::nullopt;
  json::Array out;
  // The straight curve is reported as an empty array, which curve_value expands again. Without
  // this the same curve would have two JSON forms and item_for_filter could see a change where
  // there is none.
  if (points.size() == 2 && points[0] == cr::CurvePoint{0, 0} && points[1] == cr::CurvePoint{255, 255})
    return json::Value(std::move(out));
  for (const cr::CurvePoint& p : points)
    out.push_back(json::Value(json::Array{json::Value(static_cast<double>(p[0])), json::Value(static_cast<double>(p[1]))}));
  return json::Value(std::move(out));
}

// ---- Settings objects ----

const json::Value* get_param(const json::Value& v, std::string_view name) {
  // Splits at the first dot only, so it reaches one level down; a name without a dot is looked up
  // directly.
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return v.find(name);
  const json::Value* inner = v.find(name.substr(0, dot));
  if (inner == nullptr || !inner->is_object()) return nullptr;
  return inner->find(name.substr(dot + 1));
}

// Takes the same path as get_param but returns a slot to overwrite. Null means the settings lack
// that member, which descriptor_params treats as a failure instead of adding it.
json::Value* get_param_mut(json::Value& v, std::string_view name) {
  json::Object* o = v.if_object();
  if (o == nullptr) return nullptr;
  const std::size_t dot = name.find('.');
  const auto it = o->find(dot == std::string_view::npos ? name : name.substr(0, dot));
  if (it == o->end()) return nullptr;
  if (dot == std::string_view::npos) return &it->second;
  json::Object* inner = it->second.if_object();
  if (inner == nullptr) return nullptr;
  const auto at = inner->find(name.substr(dot + 1));
  return at == inner->end() ? nullptr : &at->second;
}

std::expected<json::Value, std::string> default_params() {
  // Made by the record's own serialiser, so its members are also the list of setting names that
  // item_for_filter accepts.
  json::Value v = cr::to_json(cr::CameraRaw{});
  if (!v.is_object()) return std::unexpected(std::string("the default settings are not an object"));
  return v;
}

std::expected<void, std::string> validate_splits(const json::Value& settings) {
  const json::Value* splits = settings.find("curveSplits");
  const json::Array* a = splits ? splits->if_array() : nullptr;
  if (!settings.is_object() || a == nullptr || a->size() != 3) return refuse("curveSplits must contain three numbers");
  double previous = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Number* n = (*a)[i].if_number();
    const double v = n ? n->as_f64() : std::nan("");
    if (!std::isfinite(v) || v < 0.0 || v > 100.0) return refuse("curve splits must be finite percentages");
    // The first split has nothing to exceed, so it may be 0: 0, 50, 100 passes, while 25, 25, 75
    // is refused.
    if (i > 0 && !(v > previous)) return refuse("curve splits must be strictly increasing");
    previous = v;
  }
  return {};
}

// Starts from the default settings, lays each key that is present over them, then passes the
// result through the record. The first thing that doesn't fit ends the reading with none; no
// partial result is given.
std::optional<json::Value> descriptor_params(const Descriptor& d) {
  if (!is_string_id(d.class_id, kFilterClass) || d.items.empty()) return std::nullopt;
  const auto prvn = first_long(d.items, "PrVN");
  const auto prve = first_long(d.items, "PrVe");
  if (!prvn || !prve) return std::nullopt;
  if (!((*prvn == 5 && *prve == kVersion5) || (*prvn == 6 && *prve == kVersion6))) return std::nullopt;
  const Value* version = first(d.items, "CrVe");
  if (version == nullptr || version->as<Value::Text>() == nullptr) return std::nullopt;
  for (const psd::Item& i : d.items)
    if (!accepted_key(i.key)) return std::nullopt;
  // White balance may be absent, but when present it must be "Cst ", the one value that
  // item_for_filter writes after changing temperature or tint.
  if (const Value* wb = first(d.items, "WBal")) {
    const auto* e = wb->as<Value::Enumerated>();
    if (e == nullptr || !e->type.is("WBal") || !e->value.is("Cst ")) return std::nullopt;
  }
  // Presence is tested apart from the value so that an absent key passes while one of the wrong
  // kind, for which first_long gives none, is refused.
  for (const Fixed& f : kFixed)
    if (first(d.items, f.key) != nullptr && first_long(d.items, f.key) != f.value) return std::nullopt;
  auto params = default_params();
  if (!params) return std::nullopt;
  json::Value out = std::move(*params);
  for (const Scalar& s : kScalars) {
    // An absent key leaves the default in place. It must be skipped here because read_number gives
    // none for it, which below means a bad value.
    if (first(d.items, s.key) == nullptr) continue;
    const auto n = read_number(d.items, s.key);
    json::Value* slot = get_param_mut(out, s.json);
    if (!n || slot == nullptr) return std::nullopt;
    *slot = json::Value(*n);
  }
  for (const CurveRow& c : kCurves) {
    const Value* v = first(d.items, c.key);
    if (v == nullptr) continue;
    auto curve = read_curve(*v);
    json::Value* slot = get_param_mut(out, c.json);
    if (!curve || slot == nullptr) return std::nullopt;
    *slot = std::move(*curve);
  }
  for (const ArrayRow& a : kArrays) {
    json::Value* member = get_param_mut(out, a.json);
    json::Array* elements = member ? member->if_array() : nullptr;
    // Checked before any element is written, and even when the descriptor holds none of the row's
    // keys.
    if (elements == nullptr || elements->size() < a.count) return std::nullopt;
    for (std::size_t i = 0; i < a.count; ++i) {
      if (first(d.items, a.keys[i]) == nullptr) continue;
      const auto n = read_number(d.items, a.keys[i]);
      if (!n) return std::nullopt;
      (*elements)[i] = json::Value(*n);
    }
  }
  // Checked on the merged settings: a descriptor may store just one split, which then has to fit
  // between the defaults of the others.
  if (!validate_splits(out)) return std::nullopt;
  // The trip through the record brings each number to the record's precision. item_for_filter
  // sends its own settings the same way, so its equality tests compare like with like and don't
  // report a change caused by precision alone.
  auto record = cr::CameraRaw::deserialize(out);
  if (!record) return std::nullopt;
  json::Value back = cr::to_json(*record);
  if (!back.is_object()) return std::nullopt;
  return back;
}

// ---- The item ----

std::expected<Descriptor, std::string> item_for_filter(const SmartFilter& filter) {
  // Works in stages: refuse names that have no place in PSD, choose the kept template or a fresh
  // item, normalise the parameters through the record, then write the settings that differ from
  // what the chosen item already says. Names are checked on the raw parameters so that a refusal
  // can quote the name as it was given.
  const json::Value& params = filter.params;
  const json::Object* given = params.if_object();
  if (given == nullptr) return std::unexpected(std::string("Riveza Voz parameters must be an object"));
  auto defaults = default_params();
  if (!defaults) return std::unexpected(std::string("cannot encode Riveza Voz defaults"));
  for (const auto& [key, value] : *given) {
    // These entries are no settings and are passed over; kTemplateKey is one of them.
    if (key == "layer" || key.starts_with("__")) continue;
    if (defaults->find(key) == nullptr) return std::unexpected("Riveza Voz setting `" + key + "` has no verified PSD mapping");
  }
  // The loop above sees top-level names only, so the members inside each wheel are checked here. A
  // wheel that is no object is left for the record to judge.
  for (std::string_view wheel : kWheels) {
    const json::Value* w = params.find(wheel);
    const json::Object* o = w ? w->if_object() : nullptr;
    if (o == nullptr) continue;
    for (const auto& [member, value] : *o)
      if (member != "hue" && member != "sat" && member != "lum")
        return std::unexpected("Riveza Voz `" + std::string(wheel) + "` contains an unknown wheel setting");
  }
  for (const CurveRow& c : kCurves) {
    const json::Value* v = params.find(c.json);
    const json::Array* a = v ? v->if_array() : nullptr;
    if (a != nullptr && a->size() > cr::kMaxCurvePoints)
      return std::unexpected("Riveza Voz `" + std::string(c.json) + "` has too many points");
  }

  Descriptor item;
  if (const json::Value* kept = params.find(kTemplateKey)) {
    const std::string* hex = kept->if_string();
    if (hex == nullptr) return std::unexpected(std::string("Riveza Voz PSD template must be hex text"));
    // Measured before decoding, so oversized text is refused without allocating its bytes.
    if (hex->size() > kMaxTemplateChars) return std::unexpected(std::string("Riveza Voz PSD template is too large"));
    const auto bytes = from_hex(*hex);
    if (!bytes) return std::unexpected(std::string("Riveza Voz PSD template is not valid hex"));
    auto read = Descriptor::from_bytes(*bytes);
    if (!read) return std::unexpected("bad Riveza Voz PSD template: " + read.error().message());
    // The template comes from the parameters, not straight from a PSD file, so it has to meet the
    // same conditions as an item being read.
    if (!supported_item(*read)) return std::unexpected(std::string("Riveza Voz PSD template is not a supported Riveza Voz filter"));
    item = std::move(*read);
  } else {
    item = fresh_item();
  }

  auto record = cr::CameraRaw::deserialize(params);
  if (!record) return std::unexpected("bad Riveza Voz parameters: " + record.error().message());
  if (auto ok = record->validate(); !ok) return std::unexpected(ok.error());
  const json::Value settings = cr::to_json(*record);
  if (!settings.is_object()) return std::unexpected(std::string("cannot encode Riveza Voz parameters"));
  // Looks at the record's full set of members, not only those given. One that no table covers is
  // tolerated while it equals its default; with any other value it would be lost in the file, so
  // the filter is refused. A new member of the record therefore needs a table row.
  for (const auto& [key, value] : *settings.if_object()) {
    bool mapped = false;
    // A dotted row covers its object: "gradeShadows.hue" is cut to "gradeShadows". Without a dot,
    // find gives npos and substr keeps the whole name.
    for (const Scalar& s : kScalars)
      if (s.json.substr(0, s.json.find('.')) == key) mapped = true;
    for (const ArrayRow& a : kArrays)
      if (a.json == key) mapped = true;
    for (const CurveRow& c : kCurves)
      if (c.json == key) mapped = true;
    const json::Value* fallback = defaults->find(key);
    if (!mapped && (fallback == nullptr || !(*fallback == value)))
      return std::unexpected("Riveza Voz setting `" + key + "` has no verified PSD mapping");
  }
  if (auto ok = validate_splits(settings); !ok) return std::unexpected(ok.error());

  bool global = false;
  const Descriptor* stored = settings_of(item, &global);
  if (stored == nullptr) return std::unexpected(std::string("Riveza Voz PSD template has no filter settings"));
  // A copy, because `stored` points into `item`, where "Fltr" is replaced at the end.
  Descriptor fltr = *stored;
  // What the chosen item says now, in the same form as `settings`; the three loops below compare
  // against it.
  const auto base = descriptor_params(fltr);
  if (!base) return std::unexpected(std::string("unsupported Riveza Voz processing version or settings"));

  for (const Scalar& s : kScalars) {
    const json::Value* v = get_param(settings, s.json);
    if (v == nullptr) return std::unexpected(std::string("missing Riveza Voz parameter"));
    // An equal value leaves the descriptor alone, so a key that the template lacks stays absent
    // while its setting is at the default, and a stored item is not rewritten.
    if (const json::Value* was = get_param(*base, s.json); was != nullptr && *was == *v) continue;
    if (auto ok = write_number(fltr, s.key, *v); !ok) return std::unexpected(ok.error());
    // Runs only when one of the two has changed, and marks the white balance as custom so that it
    // agrees with the numbers written.
    if (s.key == "Temp" || s.key == "Tint") set(fltr, "WBal", Value::enumerated("WBal", "Cst "));
  }
  for (const CurveRow& c : kCurves) {
    const json::Value* v = settings.find(c.json);
    if (v == nullptr) return std::unexpected(std::string("missing Riveza Voz curve"));
    if (const json::Value* was = base->find(c.json); was != nullptr && *was == *v) continue;
    auto list = curve_value(c.json, *v);
    if (!list) return std::unexpected(list.error());
    set(fltr, c.key, std::move(*list));
  }
  for (const ArrayRow& a : kArrays)
    for (std::size_t i = 0; i < a.count; ++i) {
      const json::Value* v = element(settings, a.json, i);
      if (v == nullptr) return std::unexpected(std::string("missing Riveza Voz array parameter"));
      // Compared element by element: changing one of the eight hue values writes one key and
      // leaves the other seven as they were.
      if (const json::Value* was = element(*base, a.json, i); was != nullptr && *was == *v) continue;
      if (auto ok = write_number(fltr, a.keys[i], *v); !ok) return std::unexpected(ok.error());
    }

  set(item, "Fltr", global ? Value{Value::GlobalObject{std::move(fltr)}} : Value::obj(std::move(fltr)));
  set(item, "blendOptions", blend_options(filter.blend, filter.opacity));
  set(item, "enab", Value::boolean(filter.visible));
  return item;
}

// Gives none as soon as anything can't be expressed, so that the caller can keep the item as
// stored.
std::optional<json::Value> params_from_item(const Descriptor& item) {
  if (first_long(item.items, "filterID") != kFilterId) return std::nullopt;
  const Descriptor* s = settings_of(item);
  if (s == nullptr) return std::nullopt;
  auto settings = descriptor_params(*s);
  if (!settings || !settings->is_object()) return std::nullopt;
  // The template gets normal blending, full opacity and visibility, because the smart filter holds
  // those itself and item_for_filter overwrites them. The caller's item stays unchanged.
  Descriptor copy = item;
  set(copy, "blendOptions", blend_options(BlendMode::Normal, 1.0f));
  set(copy, "enab", Value::boolean(true));
  const psd::Bytes bytes = copy.to_bytes();
  // The size is tested on the bytes, before hex doubles it. A larger item gives none, since
  // item_for_filter would later refuse its template.
  if (bytes.size() > kMaxItemBytes) return std::nullopt;
  (*settings->if_object())[std::string(kTemplateKey)] = json::Value(to_hex(bytes));
  return settings;
}

}  // namespace brevanto::io::smart_map::camera_raw
