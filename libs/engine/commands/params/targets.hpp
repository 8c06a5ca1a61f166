// The field kinds of the keys that name what a command acts on: a layer, an alpha channel,
// a path, a target plane. A key declared with one resolves against the session or is
// refused; a value that names nothing is never read as the active one. A key left out (or
// null, how JSON holds a non-finite number) keeps its command's default, which is often the
// active layer or plane.
//
// The kinds and the one refusal form of each:
//   LayerKey, TargetSetting<Layer>   a layer id of the active document's tree
//                                    another JSON type: InvalidParams "no such layer"
//                                    an id naming no layer: NoSuchLayer ("no such layer 7")
//   TargetParam (channel_cmds)       "pixels", "mask", "quickMask" or {"channel":i}
//                                    anything else: InvalidParams kTargetRefusal; an alpha
//                                    channel the document lacks is refused where the plane
//                                    is read ("no alpha channel 7 (document has 2)")
//   LayersKey                        a list of layer ids of the active document's tree
//                                    not a list: InvalidParams "`{key}` must be an array of
//                                    layer ids"; an element that is no id: the same; an id
//                                    naming no layer: NoSuchLayer ("no such layer 7")
//   DocumentKey                      the index of an open document
//                                    not a non-negative integer: InvalidParams "`{key}` must
//                                    be an index"; an index past the open documents:
//                                    Failed "no document at index {index}" (or the
//                                    no-active-document error, past_end_is_no_active;
//                                    or InvalidParams with the key's `unknown` text, its
//                                    "{index}" and "{count}", the count of open
//                                    documents, filled in)
//   TargetValue<Preset>              a preset of its command's library (brushes, gradients,
//                                    shapes, styles, tool presets), by name: read as given
//                                    and looked up by the library, which refuses another
//                                    value and a name it lacks in its own words ("no brush
//                                    preset named `x`")
//   TargetSetting<Channel>           an alpha channel, as its command names one
//   TargetSetting<Path>              a path, as its command names one
//                                    nothing named: InvalidParams "`{key}`: no such
//                                    {channel|path} {value}" (the value as compact JSON)
// A command whose refusals are worded its own way gives its texts in its key's Param
// (`refusal` for a value of another form, `unknown` for one naming nothing; base/param_key.hpp);
// the rule stays the kind's.
// A record's LayerKey, LayersKey, DocumentKey and TargetParam fields are resolved on the registry's road
// (run_typed) before the handler runs; a handler that reads its settings by hand
// (TargetSetting) resolves them with the functions below. Every key declared with a kind is
// listed in its schema's `targets`, so that the registry fuzz test drives each with values
// that name nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/param_key.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;

namespace commands {

// A record's key naming the layer its command acts on: unset when left out or null, else
// the id, which must name a layer of the active document.
struct LayerKey : std::optional<LayerId> {
  using std::optional<LayerId>::optional;
  using std::optional<LayerId>::operator=;
  LayerKey() = default;
  LayerKey(std::optional<LayerId> id) : std::optional<LayerId>(id) {}  // NOLINT: an id is a key
  static constexpr TargetKind kTarget = TargetKind::Layer;
  // Given a value other than null that is no id (read by a lenient reader, which leaves
  // the key unset): refused as naming no layer when the record is resolved.
  bool names_nothing = false;
};

// A record's key naming layers its command acts on: unset when left out or null, else the
// ids in the order given (an empty list stays empty: its command says what that means),
// each of which must name a layer of the active document.
struct LayersKey : std::optional<std::vector<LayerId>> {
  using std::optional<std::vector<LayerId>>::optional;
  using std::optional<std::vector<LayerId>>::operator=;
  static constexpr TargetKind kTarget = TargetKind::Layers;
  // Whether the key is there at all, null included (a command that refuses "layers" beside
  // another key whatever its value).
  bool given = false;
  // Given a value other than null that is no list (read by a lenient reader, which leaves
  // the key unset), or a list with an element that is no id: refused when resolved.
  bool not_a_list = false;
  bool bad_element = false;
};

// A record's key naming an open document by its index: unset when left out or null, else
// the index, which must be below the count of open documents.
struct DocumentKey : std::optional<std::size_t> {
  using std::optional<std::size_t>::optional;
  using std::optional<std::size_t>::operator=;
  static constexpr TargetKind kTarget = TargetKind::Document;
  // Given a value other than null that is no non-negative integer: refused when resolved.
  bool names_nothing = false;
  // An index past the open documents is refused with the no-active-document error, the
  // answer Close and Move Document have always given, rather than "no document at index".
  bool past_end_no_active = false;
  static DocumentKey past_end_is_no_active() {
    DocumentKey key;
    key.past_end_no_active = true;
    return key;
  }
};

// A key of plain JSON values naming what its command acts on, looked up by its command's
// own rules: the value as given, whatever its type; left out or null, an unset optional
// (T std::optional<json::Value>) or null (T json::Value).
template <TargetKind K, class T = std::optional<json::Value>>
struct TargetValue : T {
  using T::T;
  using T::operator=;
  static constexpr TargetKind kTarget = K;
};

template <class T>
inline constexpr bool is_target_value = false;
template <TargetKind K, class T>
inline constexpr bool is_target_value<TargetValue<K, T>> = true;

// A settings key (read by its handler's own rules) naming what the command acts on; with a
// type T, its summary shows T's default (Setting<T>).
template <TargetKind K, class T = void>
struct TargetSetting : Setting<T> {
  using Setting<T>::Setting;
  static constexpr TargetKind kTarget = K;
};
template <TargetKind K>
struct TargetSetting<K, void> : SettingKey {
  static constexpr TargetKind kTarget = K;
};

// The field type a Given field holds (record::Given: a key whose presence matters beside
// its value, such as a target its command needs and refuses in its own words when left
// out), else the type itself.
template <class T>
struct GivenField {
  using type = T;
};
template <class T>
struct GivenField<record::Given<T>> {
  using type = T;
};

// The field kind of a field type (a Given field's, that of the type it holds): what it
// names, or None.
template <class T>
constexpr TargetKind target_kind_of() {
  using U = typename GivenField<T>::type;
  if constexpr (std::same_as<U, channel_cmds::TargetParam>)
    return TargetKind::Plane;
  else if constexpr (requires { U::kTarget; })
    return U::kTarget;
  else
    return TargetKind::None;
}

// The refusal of a layer key's value that names no layer of the active document (the forms
// above); nothing when it is null or names one, or when no document is open (the command's
// own "no active document" follows). `id`: the command, for InvalidParams.
std::optional<EngineError> layer_refusal(const Session& s, std::string_view id, const json::Value& value);

// The layer a settings key names: unset when it is left out or null, else the id, or the
// refusal of layer_refusal.
std::expected<std::optional<LayerId>, EngineError> layer_target(const Session& s, std::string_view id,
                                                                const SettingKey& key);

// The refusal of a layer list (LayersKey) or a document index (DocumentKey) whose value
// names nothing, in the kind's texts or those of `key` (its Param; a plain key name gives
// none); nothing when it names what the command acts on or is left out.
std::optional<EngineError> layers_refusal(const Session& s, std::string_view id, const record::Param& key,
                                          const LayersKey& layers);
std::optional<EngineError> document_refusal(const Session& s, std::string_view id, const record::Param& key,
                                            const DocumentKey& document);

// The refusal of a TargetParam given a value that names no plane (InvalidParams
// kTargetRefusal); nothing when it names one or is left out. (An alpha channel the document
// lacks is refused where the plane is read, against the document the command reads, which
// may be a history state's.)
std::optional<EngineError> plane_refusal(const Session& s, std::string_view id,
                                         const channel_cmds::TargetParam& target);

// The plane a settings key names (channel_cmds::TargetParam), or the refusal above.
std::expected<channel_cmds::TargetParam, EngineError> plane_target(const Session& s, std::string_view id,
                                                                   const SettingKey& key);

// The refusal of a channel or path key whose value names nothing: InvalidParams
// "`{key}`: no such {what} {value}".
EngineError names_nothing(std::string_view id, std::string_view key, TargetKind what, const json::Value& value);

}  // namespace commands
}  // namespace brevanto
