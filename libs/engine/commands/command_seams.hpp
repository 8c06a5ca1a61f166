// The slots through which the engine's core commands reach services of command families
// that are built on top of them: reading a path given in command JSON, laying a text
// layer out again, moving the document marks kept by the annex records, describing
// painting symmetry, subject selection and colour decontamination, smart-object renders,
// the desktop's file manager, and the handlers of the core entries "edit.fill" and
// "paint.stroke". Each slot is a plain function pointer, filled once at start-up by
// the family that owns the service and only read afterwards; while one is empty the core
// command does the documented fallback below, so a family arrives by filling its slot.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Document;
struct Layer;
struct PaintingSymmetry;
class Surface;
struct EngineError;
namespace segment {
class Sampler;
struct SubjectMask;
}  // namespace segment
namespace vector {
struct Path;
}

namespace commands {

struct CommandSeams {
  // A path written in the command-JSON path form, or the reader's refusal text. Empty:
  // every such path is refused with kNoPathReader.
  std::expected<vector::Path, std::string> (*parse_path)(const json::Value& value) = nullptr;

  // Lays a text layer out and renders it again after its transform changed, replacing
  // its rendered pixels; the document gives the resolution. Empty: the rendered pixels
  // are moved with the layer by the caller instead.
  void (*refresh_text)(const Document& doc, Layer& layer) = nullptr;

  // Maps the document marks kept by the annex records (count marks, the ruler, slices)
  // through a canvas transform; note positions are mapped by the canvas commands
  // themselves. Empty: nothing to map; the document model holds no such marks until
  // those records carry data.
  void (*transform_annex_marks)(Document& doc, const Affine& transform) = nullptr;

  // The painting-symmetry description of the document report. Empty: a document state
  // holding a symmetry is reported as null, as when symmetry is off.
  json::Value (*describe_symmetry)(const PaintingSymmetry& symmetry) = nullptr;

  // Subject selection: the main subject inside `area`, read only through `source`, as
  // coverage bytes over the rectangle they cover; nothing when none is found. Empty:
  // Mask All Objects fails with kNoSubjectFinder.
  std::optional<segment::SubjectMask> (*select_subject)(segment::Sampler& source,
                                                        const Rect& area) = nullptr;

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

  // Shows a folder in the desktop's file manager, `folder` handed over as one argument
  // and never through a shell; the launcher's error text on failure. Filled by the
  // application shell. Empty: revealing fails with kNoFileManager.
  std::optional<std::string> (*show_folder)(const std::string& folder) = nullptr;

  // The handler of "edit.fill" (the edit-menu family's fill). Empty: the command fails
  // with kNoFill and changes nothing.
  std::expected<json::Value, EngineError> (*fill)(Session& s, const json::Value& params) =
      nullptr;
  // The handler of "paint.stroke" (the painting family's brush stroke, over the brush
  // engine). Empty: the command fails with kNoPaintStroke and changes nothing.
  std::expected<json::Value, EngineError> (*paint_stroke)(Session& s,
                                                          const json::Value& params) = nullptr;
};

inline constexpr std::string_view kNoPathReader = "paths can't be read from parameters in this build";
inline constexpr std::string_view kNoSubjectFinder = "objects can't be found in this build";
inline constexpr std::string_view kNoDecontamination = "colours can't be decontaminated in this build";
inline constexpr std::string_view kNoSmartRender = "smart objects can't be rendered in this build";
inline constexpr std::string_view kNoFileManager = "files can't be revealed in this build";
inline constexpr std::string_view kNoFill = "filling isn't available in this build";
inline constexpr std::string_view kNoPaintStroke = "brush strokes can't be painted in this build";

// The process-wide slots.
CommandSeams& command_seams();

}  // namespace commands
}  // namespace brevanto
