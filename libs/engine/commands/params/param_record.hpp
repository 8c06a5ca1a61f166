// Commands whose parameters are a record: the record's one field list gives the schema
// (commands/params/schema.hpp) and the reading, and a handler receives the record read.
//
// A command's parameter record lists its fields once, as every record does:
//     struct ScaleParams {
//       double scale = 100.0;
//       template <class Self, class V>
//       static void fields(Self& self, V& v) {
//         v.opt(commands::Param{"scale", 1, 1000}, self.scale);
//       }
//     };
// and its row names the record and the handler, `run(Session&, const ScaleParams&)`:
//     commands::command<ScaleParams, scale_effects>("layer.layerStyle.scaleEffects", ...)
//
// The reading, once at the door (run_typed), is strict about JSON types: a missing key, or
// null (how JSON holds a non-finite number), leaves the field as the record's default, and
// a given value of another JSON type is refused with the record reader's message
// ("`key`: invalid type: string \"32\", expected f64"; a layer field that is no
// non-negative integer: "no such layer", never the active layer; commands/params/schema.hpp
// type_refusal). No range is enforced while reading (the handler clamps or refuses as its
// command says). The fields whose handlers refuse a value of another type with a text of
// their own keep it: a required field held in an optional or a Given (below), a Given whose
// key gives a `refusal`, a key marked `own_type_rule`, a type of its own rule (OwnReading)
// and settings keys (SettingKey). Readers called by hand (read_params without `strict`)
// keep the lenient reading. What each field type takes:
//     bool, std::optional<bool>           a JSON boolean
//     float, double (and optionals)      any number, as a double
//     std::int32_t (and its optional)    a number, rounded; outside the 32-bit range the
//                                        command fails with int_i32's message
//     std::optional<LayerId>             a non-negative integer (layer_in)
//     LayerKey, LayersKey, DocumentKey,  a target field kind (commands/params/targets.hpp):
//     channel_cmds::TargetParam          resolved against the session once the record is
//                                        read (resolve_targets), or refused
//     TargetValue<K, T>                  a target its command looks up by its own rules
//                                        (a preset name): any value, as given, never
//                                        refused by the reading
//     std::string, std::optional<...>    a JSON string
//     json::Value                        any value, copied
//     std::optional<std::int32_t>        as std::int32_t, left unset when missing
//     std::optional<std::uint64_t>       a non-negative integer, as layer_in
//     Given<T>                           as T, and whether the key was there (below)
//     an enumeration (record::EnumInfo)  one of its stored names; other words are left
//     a type of its own rule (OwnReading) as its `take` says
// One refusal besides int_i32's: a field the command cannot do without is listed with
// v(...) and held in a std::optional; left out, or given a value of another type, it is
// refused with InvalidParams "missing `{key}`" (the text the handlers have always used),
// fields checked in list order. A v(...) field that is not an optional keeps its default
// when left out; both show no default in the summary, and no "?".
// A field whose key is missing from the record's summary is a fault of the record, not of
// the caller; the summary lists every field it shows. A field that a command has always
// read without its summary naming it (the channel "target" every routed command takes,
// a few keys the summaries never listed) is listed with v.hidden(key, field): read as
// v.opt reads it, left out of the summary, the schema and so of validation.
//     channel_cmds::TargetParam          "target": whether given, and the plane it names
#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <expected>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/enum_table.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/commands/params/targets.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::commands {

namespace param_detail {

template <class T>
struct Unwrap {
  using type = T;
  static constexpr bool optional = false;
};
template <class T>
struct Unwrap<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

template <class T>
struct IsGiven : std::false_type {};
// A layer key (commands/params/targets.hpp) reads as the optional id it is.
template <>
struct Unwrap<LayerKey> {
  using type = LayerId;
  static constexpr bool optional = true;
};
// A layer list and a document index may be left out, and are read by their kinds' rules.
template <>
struct Unwrap<LayersKey> {
  using type = LayersKey;
  static constexpr bool optional = true;
};
template <>
struct Unwrap<DocumentKey> {
  using type = DocumentKey;
  static constexpr bool optional = true;
};
template <TargetKind K, class T>
struct Unwrap<TargetValue<K, T>> : Unwrap<T> {};

}  // namespace param_detail

// A field whose presence matters beside its value (base/param_key.hpp).
using record::Given;

// The names of every member of the parameters, unknown keys included, in key order: for
// the rare command whose behaviour depends on which keys were given at all (Layer
// Properties' history label). Listed with `v.keys(self.field)`; it is no field of the
// summary and reads no value.
struct ParamKeys {
  std::vector<std::string> names;
  bool only(std::initializer_list<std::string_view> allowed) const {
    return std::all_of(names.begin(), names.end(), [&](const std::string& n) {
      return std::find(allowed.begin(), allowed.end(), n) != allowed.end();
    });
  }
};

namespace param_detail {

template <class T>
struct IsGiven<Given<T>> : std::true_type {};
template <class T>
struct Unwrap<Given<T>> : Unwrap<T> {};

}  // namespace param_detail

// A field type with a reading rule of its own (a family's number rule, such as the filters'
// seeds): `T::take(value, out)` reads it from a JSON value (false: not taken, the field
// keeps its default), the schema shows it as the kind `T::kKind`, its default as that of
// its `value` member.
template <class T>
concept OwnReading = requires(const json::Value& v, T& out) {
  { T::take(v, out) } -> std::same_as<bool>;
  { T::kKind } -> std::convertible_to<ParamField::Kind>;
  out.value;
};

namespace param_detail {

template <class T>
constexpr record::ParamKind kind_of() {
  using U = typename Unwrap<T>::type;
  using Kind = record::ParamKind;
  if constexpr (std::same_as<U, bool>)
    return Kind::Bool;
  else if constexpr (std::same_as<U, std::int32_t>)
    return Kind::I32;
  else if constexpr (std::same_as<U, std::uint32_t>)
    return Kind::U32;
  else if constexpr (std::same_as<U, std::uint64_t>)
    return Kind::U64;
  else if constexpr (std::is_floating_point_v<U>)
    return Kind::Number;
  else if constexpr (std::same_as<U, LayerId>)
    return Kind::Layer;
  else if constexpr (std::same_as<U, std::string>)
    return Kind::Text;
  else if constexpr (record::Enumerated<U>)
    return Kind::Words;
  else if constexpr (OwnReading<U>)
    return U::kKind;
  else
    return Kind::Json;
}

inline std::string_view key_of(std::string_view k) { return k; }

// The schema kind of a field type, as SchemaBuilder records it (optionals and Given
// unwrapped); defined below, once OwnReading is.
template <class T>
constexpr record::ParamKind kind_of();
inline std::string_view key_of(const Param& k) { return k.key; }

// The summary's text of a default value.
template <class T>
std::string default_text(const T& v) {
  if constexpr (std::same_as<T, bool>) {
    return v ? "true" : "false";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return summary_number(static_cast<double>(v));
  } else if constexpr (record::Enumerated<T>) {
    return "\"" + std::string(record::name_of(v)) + "\"";
  } else if constexpr (std::same_as<T, std::string>) {
    return v.empty() ? std::string() : json::write_compact(json::Value(v));
  } else if constexpr (OwnReading<T>) {
    return default_text(v.value);
  } else {
    return {};
  }
}

}  // namespace param_detail

// The visitor that collects a record's schema.
class SchemaBuilder {
 public:
  explicit SchemaBuilder(ParamSchema& out) : out_(out) {}

  template <class K, class T>
  SchemaBuilder& operator()(const K& key, const T& v) {
    add_any(key, v, true);
    return *this;
  }
  template <class K, class T>
  SchemaBuilder& opt(const K& key, const T& v) {
    add_any(key, v, false);
    return *this;
  }
  SchemaBuilder& keys(const ParamKeys&) { return *this; }
  template <class K, class T>
  SchemaBuilder& hidden(const K& key, const T&) {
    out_.hidden.push_back(param_detail::key_of(key));
    if constexpr (target_kind_of<T>() != TargetKind::None)
      out_.targets.push_back(TargetKey{param_detail::key_of(key), target_kind_of<T>()});
    return *this;
  }

 private:
  // A settings key (commands/params/setting_keys.hpp) as the type it is shown as; a plain
  // SettingKey as any JSON value.
  template <class K, class T>
  void add_any(const K& key, const T& v, bool required) {
    if constexpr (requires { v.shown_default; } && std::derived_from<T, SettingKey>)
      add(key, v.shown_default, required);
    else if constexpr (std::derived_from<T, SettingKey>)
      add(key, json::Value(), required);
    else
      add(key, v, required);
    // A key declared with a target field kind (commands/params/targets.hpp): its kind's
    // resolution refuses a value of another type, in the kind's one form.
    if constexpr (target_kind_of<T>() != TargetKind::None) {
      out_.fields.back().target = target_kind_of<T>();
      out_.fields.back().own_type_rule = true;
      out_.targets.push_back(TargetKey{out_.fields.back().name, target_kind_of<T>()});
    }
  }

  template <class K, class T>
  void add(const K& key, const T& v, bool required) {
    using U = typename param_detail::Unwrap<T>::type;
    ParamField f;
    f.name = param_detail::key_of(key);
    f.required = required;
    f.optional = param_detail::Unwrap<T>::optional && !required;
    if constexpr (std::same_as<K, Param>) {
      if (!std::isnan(key.min)) f.min = key.min;
      if (!std::isnan(key.max)) f.max = key.max;
      f.shown = key.shown;
      f.bare = key.bare;
      f.note = key.note;
      f.fallback = key.fallback;
      f.refusal = key.refusal;
      f.own_type_rule = key.own_type_rule;
      f.length = key.length;
      f.not_a_file = key.not_a_file;
      for (std::string_view rest = key.words; !rest.empty();) {
        const std::size_t bar = rest.find('|');
        f.words.push_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
      }
    }
    if constexpr (std::same_as<U, bool>) {
      f.kind = ParamField::Kind::Bool;
    } else if constexpr (std::same_as<U, std::int32_t>) {
      f.kind = ParamField::Kind::I32;
    } else if constexpr (std::same_as<U, std::uint32_t>) {
      f.kind = ParamField::Kind::U32;
    } else if constexpr (std::same_as<U, std::uint64_t>) {
      f.kind = ParamField::Kind::U64;
    } else if constexpr (std::is_floating_point_v<U>) {
      f.kind = ParamField::Kind::Number;
    } else if constexpr (std::same_as<U, LayerId>) {
      f.kind = ParamField::Kind::Layer;
    } else if constexpr (std::same_as<U, std::string>) {
      f.kind = f.words.empty() ? ParamField::Kind::Text : ParamField::Kind::Words;
    } else if constexpr (record::Enumerated<U>) {
      f.kind = ParamField::Kind::Words;
      for (const auto& e : record::EnumInfo<U>::entries) f.words.push_back(e.name);
    } else if constexpr (OwnReading<U>) {
      f.kind = U::kKind;
    } else {
      static_assert(std::same_as<U, json::Value> || std::same_as<U, channel_cmds::TargetParam> ||
                        std::same_as<U, LayersKey> || std::same_as<U, DocumentKey>,
                    "a parameter field of an unknown type");
      f.kind = ParamField::Kind::Json;
      // A list of integers of a fixed count says so in its notation ("int[25]").
      if (const std::optional<std::uint64_t> n = grid_count(f.shown)) {
        f.kind = ParamField::Kind::IntGrid;
        f.count = *n;
      } else if constexpr (std::same_as<K, Param> && std::same_as<U, json::Value>) {
        f.takes = key.takes;
      }
    }
    if constexpr (param_detail::IsGiven<T>::value) {
      if constexpr (!param_detail::Unwrap<T>::optional)
        if (!required) f.default_text = param_detail::default_text(v.value);
    } else if constexpr (!param_detail::Unwrap<T>::optional) {
      if (!required) f.default_text = param_detail::default_text(v);
    }
    out_.fields.push_back(std::move(f));
  }

  ParamSchema& out_;
};

// The visitor that reads a record from a command's parameters, as described above; the
// first refusal is kept and stops the reading.
class ParamReader {
 public:
  // `strict`: a member of a listed field whose JSON type is not the field's is refused
  // (type_refusal's texts, commands/params/schema.hpp) instead of counting as left out.
  ParamReader(const json::Value& params, std::string_view id, bool strict = false)
      : params_(params), id_(id), strict_(strict) {}

  // A required field held in an optional or a Given keeps its own refusal of a value of
  // another type ("missing `key`", or the handler's text for a value it did not take).
  template <class K, class T>
  ParamReader& operator()(const K& key, T& out) {
    constexpr bool refuses_as_missing = param_detail::Unwrap<T>::optional || param_detail::IsGiven<T>::value;
    const bool strict = std::exchange(strict_, strict_ && !refuses_as_missing);
    read_field(key, out);
    strict_ = strict;
    if constexpr (param_detail::Unwrap<T>::optional && !param_detail::IsGiven<T>::value)
      if (!error && !out)
        error = EngineError::invalid_params(
            id_, "missing `" + std::string(param_detail::key_of(key)) + "`");
    return *this;
  }
  template <class K, class T>
  ParamReader& opt(const K& key, T& out) {
    read_field(key, out);
    return *this;
  }
  template <class K, class T>
  ParamReader& hidden(const K& key, T& out) {
    read_field(key, out);
    return *this;
  }
  ParamReader& keys(ParamKeys& out) {
    if (const json::Object* members = params_.if_object())
      for (const auto& member : *members) out.names.push_back(member.first);
    return *this;
  }

  std::optional<EngineError> error;

 private:
  template <class K, class T>
  void read_field(const K& key, T& out) {
    if (error) return;
    // A value looked up by its command's own rules (TargetValue) is judged there, in the
    // words of that lookup.
    if constexpr (is_target_value<T>) {
      const bool strict = std::exchange(strict_, false);
      read(param_detail::key_of(key), out);
      strict_ = strict;
      return;
    }
    if constexpr (std::same_as<K, Param>)
      if (key.own_type_rule) {
        const bool strict = std::exchange(strict_, false);
        read(key.key, out);
        strict_ = strict;
        return;
      }
    read(param_detail::key_of(key), out, json_takes<T>(key));
  }
  // The JSON types a strict reader lets through for a field of plain JSON values listed
  // with a Param (its `takes`; a list of integers of a fixed count is judged by its
  // handler); 0 (any) for every other field.
  template <class T>
  static std::uint8_t json_takes(const Param& key) {
    if constexpr (std::same_as<typename param_detail::Unwrap<T>::type, json::Value>)
      return grid_count(key.shown) ? 0 : key.takes;
    return 0;
  }
  template <class T>
  static std::uint8_t json_takes(std::string_view) {
    return 0;
  }
  // A settings key (commands/params/setting_keys.hpp): its name, whether it is there, its
  // value unless that is null and its Param's range; never refused, whatever the value (its
  // reader checks it).
  template <class K, class T>
    requires std::derived_from<T, SettingKey>
  void read_field(const K& key, T& out) {
    const std::string_view name = param_detail::key_of(key);
    const json::Value* v = params_.find(name);
    out.name = name;
    out.found = v;
    out.given = v != nullptr;
    out.value = v != nullptr && !v->is_null() ? v : nullptr;
    if constexpr (std::same_as<K, Param>) {
      out.min = key.min;
      out.max = key.max;
    }
  }
  // A Given field: whether the key is there, and its refusal when the key's Param gives
  // one and a value other than null does not read as T.
  template <class K, class T>
  void read_field(const K& key, Given<T>& out) {
    read_given(key, out);
  }
  // A Given field whose key carries its own refusal keeps it: its handler refuses where it
  // checks that field.
  template <class T>
  void read_field(const Param& key, Given<T>& out) {
    if (key.refusal.empty() && !key.own_type_rule) return read_given(key, out);
    if (error) return;
    const bool strict = std::exchange(strict_, false);
    read_given(key.key, out);
    strict_ = strict;
    const json::Value* v = params_.find(key.key);
    if (!key.refusal.empty() && !out.taken && !error && v != nullptr && !v->is_null())
      out.refused = key.refusal;
  }
  template <class K, class T>
  void read_given(const K& key, Given<T>& out) {
    if (error) return;
    const std::string_view name = param_detail::key_of(key);
    const json::Value* v = params_.find(name);
    out.given = v != nullptr;
    const bool taken = read(name, out.value, json_takes<T>(key));
    out.taken = taken;
    if constexpr (std::same_as<K, Param>)
      if (!taken && !error && v != nullptr && !v->is_null() && !key.refusal.empty())
        out.refused = key.refusal;
  }
  // Reads the value under `key` into `out`; whether one was taken. A strict reader refuses
  // a value other than null whose JSON type is not the field's (for plain JSON values, one
  // of the types `takes`).
  template <class T>
  bool read(std::string_view key, T& out, std::uint8_t takes = 0) {
    const json::Value* v = params_.find(key);
    if (v == nullptr) return false;
    // A type of its own rule (OwnReading) judges every value itself.
    if (strict_ && !v->is_null() && !OwnReading<typename param_detail::Unwrap<T>::type>)
      if (std::optional<std::string> refusal =
              type_refusal(param_detail::kind_of<T>(), key, *v, takes)) {
        error = EngineError::invalid_params(id_, *refusal);
        return false;
      }
    if constexpr (std::same_as<T, std::int32_t> || std::same_as<T, std::optional<std::int32_t>>) {
      auto got = int_i32(id_, params_, key);
      if (!got)
        error = std::move(got.error());
      else if (*got)
        return out = **got, true;
      return false;
    } else if constexpr (std::same_as<T, channel_cmds::TargetParam>) {
      const std::optional<channel_cmds::Target> named = channel_cmds::target_form(*v);
      out.given = true;
      out.value = named.value_or(channel_cmds::Target{});
      out.malformed = !named && !v->is_null();
      return true;
    } else if constexpr (is_target_value<T> && std::derived_from<T, std::optional<json::Value>>) {
      if (v->is_null()) return false;
      out.emplace(*v);
      return true;
    } else if constexpr (is_target_value<T>) {
      static_cast<json::Value&>(out) = *v;
      return true;
    } else if constexpr (std::same_as<T, LayersKey>) {
      // A list of non-negative integers; anything else is remembered for its refusal.
      const json::Array* list = v->if_array();
      out.given = true;
      out.not_a_list = list == nullptr && !v->is_null();
      if (list == nullptr) return false;
      std::vector<LayerId> ids;
      ids.reserve(list->size());
      for (const json::Value& item : *list) {
        const json::Number* n = item.if_number();
        if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return out.bad_element = true, false;
        ids.push_back(LayerId{*n->as_u64()});
      }
      return out.emplace(std::move(ids)), true;
    } else if constexpr (std::same_as<T, DocumentKey>) {
      const json::Number* n = v->if_number();
      const std::optional<std::uint64_t> index =
          n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
      if (index && *index <= std::numeric_limits<std::size_t>::max())
        return out.emplace(static_cast<std::size_t>(*index)), true;
      // An index beyond any count of documents names none either.
      out.names_nothing = !v->is_null();
      return false;
    } else if constexpr (std::same_as<T, std::optional<LayerId>> || std::same_as<T, LayerKey> ||
                         std::same_as<T, std::optional<std::uint64_t>>) {
      // As layer_in: a non-negative integer, else the field stays unset (a layer key
      // remembers that its value named nothing).
      if (const json::Number* n = v->if_number(); n && n->kind() == json::Number::Kind::PosInt)
        return out = typename T::value_type{*n->as_u64()}, true;
      if constexpr (std::same_as<T, LayerKey>) out.names_nothing = !v->is_null();
      return false;
    } else {
      using U = typename param_detail::Unwrap<T>::type;
      U got{};
      if (!take(*v, got)) return false;
      out = std::move(got);
      return true;
    }
  }

  template <class U>
  static bool take(const json::Value& v, U& out) {
    if constexpr (std::same_as<U, bool>) {
      if (const bool* b = v.if_bool()) return out = *b, true;
      return false;
    } else if constexpr (std::is_floating_point_v<U>) {
      if (const json::Number* n = v.if_number()) return out = static_cast<U>(n->as_f64()), true;
      return false;
    } else if constexpr (std::same_as<U, std::string>) {
      if (const std::string* s = v.if_string()) return out = *s, true;
      return false;
    } else if constexpr (record::Enumerated<U>) {
      const std::string* s = v.if_string();
      if (s == nullptr) return false;
      if (auto e = record::from_name<U>(*s)) return out = *e, true;
      return false;
    } else if constexpr (OwnReading<U>) {
      return U::take(v, out);
    } else {
      static_assert(std::same_as<U, json::Value>, "a parameter field of an unknown type");
      out = v;
      return true;
    }
  }

  const json::Value& params_;
  std::string_view id_;
  bool strict_ = false;
};

// Settings record R (SettingKey fields) read from `params` by the one reader, which takes
// every key as it is; `params` must outlive the record, which points into it. Parameters
// that are not an object read as an object without keys.
template <class R>
R read_keys(const json::Value& params) {
  R r{};
  ParamReader reader(params, {});
  R::fields(r, reader);
  return r;
}
template <class R>
R read_keys(json::Value&&) = delete;  // the record would point into a temporary

// A number of a record clamped into the range its key carries; `fallback` for NaN (a
// number beyond the float range read as an infinity clamps to an end).
inline float clamped(float v, const Param& key, float fallback) {
  return std::isnan(v) ? fallback
                       : std::clamp(v, static_cast<float>(key.min), static_cast<float>(key.max));
}

// The schema of parameter record P, made on first use and kept for the process.
template <class P>
const ParamSchema* schema_of() {
  static const ParamSchema* const schema = [] {
    auto* s = new ParamSchema;
    const P defaults{};
    SchemaBuilder b(*s);
    P::fields(defaults, b);
    if constexpr (requires { P::kNote; }) s->note = P::kNote;
    if constexpr (requires { P::kMore; }) s->more = P::kMore;
    s->summary = summary_text(*s);
    return s;
  }();
  return schema;
}

// The id of the command the session is running (for the readers' messages).
std::string_view running_id(const Session& s);

// P read from the parameters, or the refusal.
//
// A record with a `kNotAnObject` text refuses parameters that are not an object with it
// (null too, unless the record's `kNullIsEmpty` is true), before any field is read.
//
// `strict` (the reading of every command's parameters on their way to its handler): a member
// of a listed field whose JSON type is not the field's is refused, as type_refusal says
// (commands/params/schema.hpp), rather than left as the field's default; a member left out
// or null still keeps the default.
template <class P>
std::expected<P, EngineError> read_params(const json::Value& params, std::string_view id,
                                          bool strict = false) {
  if constexpr (requires { P::kNotAnObject; }) {
    bool null_ok = false;
    if constexpr (requires { P::kNullIsEmpty; }) null_ok = P::kNullIsEmpty;
    if (!params.is_object() && !(null_ok && params.is_null()))
      return std::unexpected(EngineError::invalid_params(id, P::kNotAnObject));
  }
  P p{};
  ParamReader r(params, id, strict);
  P::fields(p, r);
  if (r.error) return std::unexpected(std::move(*r.error));
  return p;
}

// The visitor that resolves a record's target keys against the session once it is read: the
// first layer key (LayerKey), layer list (LayersKey), document index (DocumentKey) or plane
// (TargetParam) that names nothing is refused (commands/params/targets.hpp). The other
// fields are left as read.
class TargetResolver {
 public:
  TargetResolver(const Session& s, std::string_view id) : s_(s), id_(id) {}
  template <class K, class T>
  TargetResolver& operator()(const K& key, const T& v) {
    check(key, v);
    return *this;
  }
  template <class K, class T>
  TargetResolver& opt(const K& key, const T& v) {
    check(key, v);
    return *this;
  }
  template <class K, class T>
  TargetResolver& hidden(const K& key, const T& v) {
    check(key, v);
    return *this;
  }
  TargetResolver& keys(const ParamKeys&) { return *this; }

  std::optional<EngineError> error;

 private:
  static Param param_of(const Param& key) { return key; }
  static Param param_of(std::string_view key) { return Param{.key = key}; }
  template <class K, class T>
  void check(const K& key, const T& v) {
    if (error) return;
    if constexpr (param_detail::IsGiven<T>::value) {
      check(key, v.value);
    } else if constexpr (std::same_as<T, LayersKey>) {
      error = layers_refusal(s_, id_, param_of(key), v);
    } else if constexpr (std::same_as<T, DocumentKey>) {
      error = document_refusal(s_, id_, param_of(key), v);
    } else if constexpr (std::same_as<T, LayerKey>) {
      if (v.names_nothing) error = EngineError::invalid_params(id_, "no such layer");
      else if (v) error = layer_refusal(s_, id_, json::Value(v->value));
    } else if constexpr (std::same_as<T, channel_cmds::TargetParam>) {
      error = plane_refusal(s_, id_, v);
    }
  }
  const Session& s_;
  std::string_view id_;
};

// The refusal of the first target key of record `p` that names nothing (TargetResolver);
// for a handler that reads its record by hand. `id`: the command.
template <class P>
std::optional<EngineError> resolve_targets(const Session& s, std::string_view id, const P& p) {
  TargetResolver resolve(s, id);
  P::fields(p, resolve);
  return std::move(resolve.error);
}

// The one adapter between the registry's JSON road and a typed handler: the record read
// strictly, its target keys resolved, then the handler.
template <class P, std::expected<json::Value, EngineError> (*Fn)(Session&, const P&)>
std::expected<json::Value, EngineError> run_typed(Session& s, const json::Value& params) {
  auto p = read_params<P>(params, running_id(s), true);
  if (!p) return std::unexpected(std::move(p.error()));
  if (auto refused = resolve_targets(s, running_id(s), *p)) return std::unexpected(std::move(*refused));
  return Fn(s, *p);
}

// A registry row of a command with parameter record P and handler Fn; its summary is the
// schema's.
template <class P, std::expected<json::Value, EngineError> (*Fn)(Session&, const P&)>
CommandSpec command(std::string_view id, std::string_view label,
                    std::span<const std::string_view> menu, EnableFn enabled,
                    std::optional<std::string_view> shortcut = std::nullopt,
                    bool recordable = true, Traits traits = {}) {
  const ParamSchema* schema = schema_of<P>();
  CommandSpec spec{id,       label,      menu,   schema->summary, enabled, &run_typed<P, Fn>,
                   shortcut, recordable, schema, traits};
  return spec;
}

// The schema of record P whose handler also reads the keys of records Also... from the same
// parameters (the keys that steer a render generator's drawing beside the generator's own):
// P's, with the others' fields and hidden keys as hidden keys (declare_keys_of: `also`'s
// keys added to `into` so). Made on first use and kept for the process.
inline void declare_keys_of(ParamSchema& into, const ParamSchema& also) {
  for (const ParamField& f : also.fields) into.hidden.push_back(f.name);
  into.hidden.insert(into.hidden.end(), also.hidden.begin(), also.hidden.end());
}
template <class P, class... Also>
const ParamSchema* schema_reading() {
  if constexpr (sizeof...(Also) == 0) {
    return schema_of<P>();
  } else {
    static const ParamSchema* const schema = [] {
      auto* s = new ParamSchema(*schema_of<P>());
      (declare_keys_of(*s, *schema_of<Also>()), ...);
      return s;
    }();
    return schema;
  }
}

// A row whose handler takes the parameters as JSON, for record P: a command without
// parameters (P NoParams, or NoParamsNoted), one that hands its parameters on to another
// command, or one whose settings record of SettingKey fields (commands/params/setting_keys.hpp)
// is read by the handler's own rules and messages. The record gives the row's schema and so
// its summary; the reading stays the handler's. A handler that also reads records Also...
// from its parameters names them, so that the schema declares their keys (hidden).
template <class P, class... Also>
CommandSpec with_schema(CommandSpec spec) {
  spec.schema = schema_reading<P, Also...>();
  spec.params = schema_of<P>()->summary;
  return spec;
}

// A row whose summary stays its own text rather than its schema's; the row says why.
inline CommandSpec with_summary(CommandSpec spec, std::string_view summary) {
  spec.params = summary;
  return spec;
}

// The record of a command without parameters: "{}".
struct NoParams {
  template <class Self, class V>
  static void fields(Self&, V&) {}
};

// A command without parameters whose summary adds a note: "{} (note)".
template <const std::string_view& Note>
struct NoParamsNoted : NoParams {
  static constexpr std::string_view kNote = Note;
};

// The record of a command that takes the layer it works on: {"layer":id?}, the active
// layer when left out (layer_or_active); an id naming no layer of the active document is
// refused ("no such layer 7").
struct LayerParams {
  LayerKey layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// LayerParams with a note after the braces: {"layer":id?} (note).
template <const std::string_view& Note>
struct LayerParamsNoted : LayerParams {
  static constexpr std::string_view kNote = Note;
};

// The same summary for a command that tells a given "layer" (whatever its value: the layer
// it names, else the active layer) from a missing one (the selected layers).
struct GivenLayerParams {
  Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

}  // namespace brevanto::commands
