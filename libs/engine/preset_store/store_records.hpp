// The records of the brush-preset store's JSON files: "index.json" (IndexFile), the group
// files "<stem>.qvbrushes" (GroupFile, of StoredPreset, TipRefs and TipInfo) and
// "actions.json" (ActionsFile of Action).
//
// Every record is read from its object form or from the array of its members in field
// order; members not listed are skipped, a member given twice or a value of the wrong type
// makes the file unreadable, and a value of another kind where a record is expected is
// "invalid type: …, expected struct IndexFile" (GroupFile, StoredPreset, TipRefs,
// TipInfo, ActionsFile, Action). Members are written in field order; the ones marked
// "left out" only when not empty.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fwd.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::preset_store {

struct IndexFile {
  std::uint32_t version = 0;  // written as 1; not tested on reading
  std::vector<std::string> groups;  // group file names in list order
  std::vector<std::string> hidden_builtins;  // "hiddenBuiltins"
  std::vector<std::string> order;  // preset names in display order

  bool operator==(const IndexFile&) const = default;
  void serialize(Sink& s) const;
  static record::Result<IndexFile> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Which stored tiles a preset's brush uses, by tip hash; each member only when used.
struct TipRefs {
  std::optional<std::string> tip;
  std::optional<std::string> dual_tip;  // "dualTip"
  std::optional<std::string> texture;

  bool operator==(const TipRefs&) const = default;
  void serialize(Sink& s) const;
  static record::Result<TipRefs> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The size and preview hash of one stored tile; every member required.
struct TipInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string preview;

  bool operator==(const TipInfo&) const = default;
  void serialize(Sink& s) const;
  static record::Result<TipInfo> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A group file's "tips": tip hash to TipInfo, written in ascending hash order.
struct TipMap {
  std::map<std::string, TipInfo> entries;

  bool empty() const { return entries.empty(); }
  bool operator==(const TipMap&) const = default;
  void serialize(Sink& s) const;
  static record::Result<TipMap> deserialize(const json::Value& v, const record::ReadOptions& o);
};

struct StoredPreset {
  std::string name;
  brush::BrushSettings brush;  // with its tile slots empty; the tiles are in `tips`
  TipRefs tips;  // always written, {} when the brush uses no stored tile
  std::vector<std::string> folder;  // left out when empty

  bool operator==(const StoredPreset&) const = default;
  void serialize(Sink& s) const;
  static record::Result<StoredPreset> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

inline constexpr std::string_view kGroupFormat = "brevanto-brush-group";

struct GroupFile {
  std::string format;  // must be kGroupFormat
  std::uint32_t version = 0;  // must be 1
  std::string group;  // the display name, "" outside any group
  std::vector<StoredPreset> presets;
  TipMap tips;  // left out when empty

  bool operator==(const GroupFile&) const = default;
  void serialize(Sink& s) const;
  static record::Result<GroupFile> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A recorded action: its name, its steps (command id and parameters; absent: none) and the
// indices of the steps switched off, ascending (absent or left out when empty). An index
// not below the step count matches no step.
struct Action {
  std::string name;
  std::vector<std::pair<std::string, json::Value>> steps;
  std::vector<std::uint64_t> disabled;

  bool is_disabled(std::uint64_t step) const;
  // The steps that play, in order, each with its index.
  std::vector<std::pair<std::uint64_t, const std::pair<std::string, json::Value>*>> enabled_steps() const;

  bool operator==(const Action&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Action> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

struct ActionsFile {
  std::uint32_t version = 0;  // must be 1
  std::vector<Action> actions;

  bool operator==(const ActionsFile&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ActionsFile> deserialize(const json::Value& v, const record::ReadOptions& o);
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::preset_store
