// The slots through which the engine's core commands reach services of command families
// that are built on top of them: reading a path given in command JSON, laying a text
// layer out again, moving the document marks kept by the annex records, describing
// painting symmetry, and the handlers of the core entries "edit.fill" and "paint.stroke". Each slot is a plain function pointer, filled once at start-up by
// the family that owns the service and only read afterwards; while one is empty the core
// command does the documented fallback below, so a family arrives by filling its slot.
#pragma once

#include <expected>
#include <string>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
struct Document;
struct Layer;
struct PaintingSymmetry;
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
inline constexpr std::string_view kNoFill = "filling isn't available in this build";
inline constexpr std::string_view kNoPaintStroke = "brush strokes can't be painted in this build";

// The process-wide slots.
CommandSeams& command_seams();

}  // namespace commands
}  // namespace brevanto
