// The layer comp commands: create a comp from the current layers, recapture it, apply it
// (restoring the recorded visibility, position and appearance), step to the previous or
// next comp, delete, duplicate, rename, comment, change its options, restore the layer
// state saved before comps were applied, report and clear entries of deleted layers, list
// the comps, and write one image file per comp (Layer Comps to Files).
//
// Every change is one edit transaction of the session (one undo step); the export works on
// throw-away copies and records none.
//
// Refusal texts (InvalidParams "invalid parameters for `{id}`: {message}"):
//   comp_param   "`comp` = {value} is not a valid id (0..=4294967295)", "no layer comp with
//                id {id}", "no layer comp named "{name}"", ""comp" must be a comp id or
//                name", "the document has no layer comps"
//   update       "unknown "what" `{what}` (all|visibility|position|appearance)"
//   rename       "missing "name""      setComment  "missing "comment""
//   setOptions   "give "visibility", "position", "appearance", "name" or "comment""
//   export       "missing "output"", "`comps` = {value} is not a valid id (0..=4294967295)",
//                "no matching layer comps"
// Plain failures: "no layer comp with id {id}" (a stale id), "no Last Document State".
#pragma once


#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/id_positions.hpp"
#include "base/json.hpp"
#include "doc/annex/comps.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

struct Document;

namespace comps_cmds {

using Result = std::expected<json::Value, EngineError>;

struct NewParams {
  std::optional<std::string> name;
  std::string comment;
  bool visibility = true, position = true, appearance = true;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("name", self.name);
    v.opt("comment", self.comment);
    v.opt("visibility", self.visibility);
    v.opt("position", self.position);
    v.opt("appearance", self.appearance);
  }
};

struct CompParams {
  commands::Given<json::Value> comp;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "comp",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.comp);
  }
};

struct UpdateParams {
  commands::Given<json::Value> comp;
  std::optional<std::string> what;  // only a JSON string counts
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "comp",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.comp);
    v.opt("what", self.what);
  }
};

struct RenameParams {
  commands::Given<json::Value> comp;
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "comp",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.comp);
    v.opt(commands::Param{.key = "name", .own_type_rule = true, .takes = record::json_type::string},
          self.name);
  }
};

struct CommentParams {
  commands::Given<json::Value> comp;
  std::optional<std::string> comment;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "comp",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.comp);
    // Not a string: "missing "comment"", the command's own text.
    v.opt(commands::Param{.key = "comment", .own_type_rule = true}, self.comment);
  }
};

struct OptionsParams {
  commands::Given<json::Value> comp;
  std::optional<bool> visibility, position, appearance;
  std::optional<std::string> name;
  commands::Given<std::optional<std::string>> comment;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "comp",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.comp);
    v.opt("visibility", self.visibility);
    v.opt("position", self.position);
    v.opt("appearance", self.appearance);
    v.opt("name", self.name);
    v.opt("comment", self.comment);
  }
};

struct WarningsParams {
  bool clear = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("clear", self.clear);
  }
};

struct ExportParams : file_cmds::ToFilesParams {
  bool selected_only = false;
  std::optional<json::Value> comps;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    lead_fields(self, v);
    v.opt("selectedOnly", self.selected_only);
    v.opt(
        commands::Param{
            .key = "comps", .own_type_rule = true, .takes = record::json_type::sequence},
        self.comps);
    save_fields(self, v);
  }
};

// The fourteen rows in their order.
std::vector<CommandSpec> specs();

// "no document open"; "the document has no layer comps".
std::optional<std::string> has_comps(const Session& s);
// "no document open"; "no comp has been applied over the document state".
std::optional<std::string> has_last_state(const Session& s);

// The comp the "comp" parameter names in `doc` (given: an id or a name; not given: the
// last applied comp when it exists, else the first), or the refusal for command `id`.
std::expected<std::uint32_t, EngineError> comp_param(const Document& doc, const commands::Given<json::Value>& comp,
                                                     std::string_view id);

// The id a new comp of `doc` gets: 1 without comps, else one above the greatest (1 when
// that is 0 or 4294967295), then upwards past the ids in use, wrapping to 1.
std::uint32_t next_id(const Document& doc);
// "Layer Comp N" for the smallest N from 1 to count + 1 that no comp is named.
std::string next_name(const Document& doc);


// The first entry of each layer among `states`, by layer id: an apply looks every layer up
// in a comp of as many entries. `states` must outlive the index and stay unchanged.
class FirstEntries {
 public:
  explicit FirstEntries(const std::vector<comps::CompLayerState>& states);
  // The first entry for `layer`, or null when there is none.
  const comps::CompLayerState* find(std::uint64_t layer) const;
  // The number of distinct layers among the entries.
  std::size_t size() const { return first_.size(); }

 private:
  const std::vector<comps::CompLayerState>* states_;
  IdPositions first_;
};

// The capture's positions by layer id (what comp_bounds gives each layer now), kept by
// value: the capture may move on while they are in use.
class KnownPositions {
 public:
  using Position = std::optional<std::pair<std::int32_t, std::int32_t>>;
  // The position captured for `layer`, or null when not captured or captured more than
  // once (layers that share an id in the tree are each measured: the first one's position
  // is not the others').
  const Position* find(std::uint64_t layer) const;
  // Whether `layer` was captured.
  bool contains(std::uint64_t layer) const { return first_.contains(layer); }
  // The position captured at `index` of the capture.
  const Position& at(std::size_t index) const { return positions_[index]; }
  // Whether `states` lists the captured layers in capture order, one entry each, and no
  // layer id repeats in the capture: entry i is then the first entry of captured layer i,
  // and a capture of the whole tree pairs it with the i-th layer in walk order.
  bool lines_up(const std::vector<comps::CompLayerState>& states) const;

 private:
  friend KnownPositions known_positions(const std::vector<comps::CompLayerState>& capture);
  std::vector<std::uint64_t> ids_;   // the captured layers, in capture order
  std::vector<Position> positions_;  // in capture order
  std::vector<bool> repeated_;       // by capture index, whether the id comes again; empty when none does
  IdPositions first_;
};
KnownPositions known_positions(const std::vector<comps::CompLayerState>& capture);

// Whether `doc` still shows comp `shown`, judged by its capture: one entry per recorded
// layer and each restored property equal. A layer recorded twice is judged by its first
// entry, as apply_comp uses it. `known`, the capture's own positions, pairs entries and
// captured layers by their place when the comp lines up with the capture.
bool still_shows(const comps::LayerComp& shown, const std::vector<comps::CompLayerState>& capture,
                 const KnownPositions* known = nullptr);

// Writes the comp's recorded states into `doc`: positions, visibility and appearance as
// its flags (each or-ed with `force`) say, each layer by the comp's first entry for it.
// `known`, a capture of `doc` as it stands, spares measuring each layer's bounds again
// (until a group moves, which moves the layers inside it too); when the comp lines up
// with it, each layer's entry is found by its place in the walk. `comp` may be one of
// `doc`'s own comps: applying changes the layers and nothing else.
void apply_comp(Document& doc, const comps::LayerComp& comp, bool force, const KnownPositions* known = nullptr);

Result comps_to_files(Session& s, const ExportParams& p);

}  // namespace comps_cmds
}  // namespace brevanto
