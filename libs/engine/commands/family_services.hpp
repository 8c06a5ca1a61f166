// What command families not built yet give the commands built before them: laying a text
// layer out again, moving the document marks kept by the annex records, subject selection
// and colour decontamination, smart-object renders, the arbitrary canvas rotation (filled
// by the mode family, and kept as the seam a rotated Crop's tests stand in through), the
// proof simulations of the canvas, action playback, and, for the preferences, the plug-in
// folder loader; and one service of a built family, the layer transform of Free
// Transform, which Convert to Layers places contents with: the transform family's includes
// already reach the smart-object family's (through the vector and layer commands), so an
// include back would join the two folders and those between them into one include cycle.
// Otherwise only families that are not built have an entry here: a built family's code is
// reached directly (a function of the floor, or of the family's own header where it sits
// below its callers), through its descriptor's hooks (commands/registry.hpp: FamilyHooks)
// or through the registry.
//
// A family that lands fills its entry through its slot's `provide` (commands/families.cpp)
// with its own function, which the commands then call; then the entry goes, and the
// callers reach the family another way. While an entry is empty the caller does the
// documented fallback below (failing with the entry's "… in this build" text where there
// is none), so nothing else changes when a family arrives. The table is constant; tests
// that stand in for a family use FamilyServicesScope, which only affects the calling
// thread.
//
// The services the program's host provides (the desktop's file manager) are not here: the
// session gets them when it is made (engine/session/host_services.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/stand_in.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"

namespace brevanto {

class Session;
struct Document;
struct Layer;
class Surface;
struct EngineError;
namespace segment {
class Sampler;
struct SubjectMask;
}  // namespace segment
namespace color_cmds {
struct ColorState;
}
namespace transform {
enum class Interp : std::uint8_t;  // algo/transform/warp.hpp
}

namespace commands {

struct FamilyServices {
  // Lays a text layer out and renders it again after its transform changed, replacing
  // its rendered pixels; the document gives the resolution. Empty: the rendered pixels
  // are moved with the layer by the caller instead.
  void (*refresh_text)(const Document& doc, Layer& layer) = nullptr;

  // Subject selection: the main subject inside `area`, read only through `source`, as
  // coverage bytes over the rectangle they cover; nothing when none is found; an error
  // when the source can't be read or the search can't get its memory. Empty: Mask All
  // Objects fails with kNoSubjectFinder.
  std::expected<std::optional<segment::SubjectMask>, EngineError> (*select_subject)(
      segment::Sampler& source, const Rect& area) = nullptr;

  // Colour decontamination: a new surface in which the edge colours of `pixels` under the
  // coverage (bytes over `rect`) are replaced by nearby interior colours by `amount`
  // percent within `radius` pixels. Empty: Color Decontaminate fails with
  // kNoDecontamination where it has an edge to work on.
  Surface (*decontaminate)(const Surface& pixels, std::span<const std::uint8_t> coverage,
                           const Rect& rect, float radius, float amount) = nullptr;

  // Renders a smart-object layer's pixels again from its contents, placement, warp,
  // smart filters and stack mode; fails with the render's error, leaving the layer as it
  // was. Empty: commands that must re-render a smart object fail with kNoSmartRender.
  std::expected<void, EngineError> (*refresh_smart)(Document& doc, LayerId layer) = nullptr;

  // Maps a layer (a group with everything inside it, with its linked masks) through `h`,
  // `affine` being its affine form when it has one, as Free Transform does without a
  // selection or inherited locks, then renders again what its text and shape layers derive
  // from their models in `doc`. Fails with the transform's error (a locked layer, a result
  // beyond the resampling budget, no memory). Filled by the transform commands. Empty:
  // Convert to Layers of a smart object placed other than by a whole-pixel move fails with
  // kNoLayerTransform.
  std::expected<void, EngineError> (*transform_layer)(const Document& doc, Layer& layer, const Homography& h,
                                                      const std::optional<Affine>& affine,
                                                      transform::Interp interp) = nullptr;

  // The arbitrary-angle canvas rotation of the mode commands (the handler of
  // "image.rotation.arbitrary", {"angle": degrees, "direction": "cw" or "ccw"}): the whole
  // active document turned about its centre onto the canvas that holds it, as an edit of
  // its own; a rotated Crop runs it first. Filled by the mode family; a test may stand in
  // for it. Empty: the Crop calls the mode family's handler directly.
  std::expected<json::Value, EngineError> (*rotate_arbitrary)(Session& s,
                                                              const json::Value& params) = nullptr;

  // The proof simulations' display cube for a document (working plates, legacy Macintosh
  // RGB, colour-blindness types; the web-export and printing commands): grid³ RGBA float
  // cells, red fastest, or nothing when the document shows no simulation. Empty: none, so
  // the canvas samples the proof profile's own transform.
  std::expected<std::optional<std::vector<std::array<float, 4>>>, EngineError> (*proof_display_lut)(
      const color_cmds::ColorState& color, const Document& doc, std::size_t grid, bool include_hdr,
      std::optional<std::uint32_t> monitor) = nullptr;
  // Plays an action (the handler of "actions.play") on the session; `called_actions` is the
  // list of actions a Batch gives its steps to play (null: none given). Empty: a Batch step
  // that plays an action fails with kNoActionPlay.
  std::expected<json::Value, EngineError> (*play_action)(Session& s, const json::Value& called_actions,
                                                         const json::Value& params) = nullptr;

  // ---- The preferences ----------------------------------------------------------------
  // Loads every plug-in of a folder into the plug-in registry and returns the report (an
  // object with "folder" and "error" when the folder can't be read); never fails. Empty:
  // applying the preferences loads no folder.
  json::Value (*load_plugin_folder)(std::string_view folder) = nullptr;
};

inline constexpr std::string_view kNoSubjectFinder = "objects can't be found in this build";
inline constexpr std::string_view kNoDecontamination = "colours can't be decontaminated in this build";
inline constexpr std::string_view kNoSmartRender = "smart objects can't be rendered in this build";
inline constexpr std::string_view kNoLayerTransform = "layers can't be transformed in this build";
inline constexpr std::string_view kNoActionPlay = "actions can't be played in this build";

// The services of this build (family_services.cpp), or on a thread inside a
// FamilyServicesScope the scope's.
const FamilyServices& family_services();

// Each entry of FamilyServices with the family that fills it, in declaration order, for
// the program's start-up report of what this build lacks.
struct FamilyServiceEntry {
  std::string_view name;    // the entry's plain-words name
  std::string_view family;  // the family or subsystem that fills it
  bool present = false;
};
std::span<const FamilyServiceEntry> family_service_entries();

// For tests standing in for a family: a copy of the services replaces the table on the
// calling thread while the scope lives (base/stand_in.hpp).
struct FamilyServicesTag;
using FamilyServicesScope = StandIn<FamilyServices, FamilyServicesTag>::Scope;

}  // namespace commands
}  // namespace brevanto
