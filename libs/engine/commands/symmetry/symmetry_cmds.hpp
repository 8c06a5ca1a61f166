// Painting symmetry: the one optional PaintingSymmetry of each open document (session
// state, never saved nor undone), either a preset (a mirror about one or two straight axes
// through a centre) or an axis taken from a vector path (a mirror about the nearest piece of
// that path), with the three commands that set it, take it from a path and clear it:
// "paint.setSymmetry", "paint.symmetryFromPath" and "paint.symmetryDisable". The stroke
// commands paint the mirrored points of `passes`; the document report's "symmetry" comes
// from the family's describe_document hook.
//
// Refusals:
//   "paint.setSymmetry": Failed "symmetry requires a valid mode, a finite [x,y] centre and a
//     finite rotation";
//   "paint.symmetryFromPath": Failed "no active layer", "active layer has no vector path",
//     "no work path", "no path named `{name}`", NoSuchLayer, and the messages of
//     SymmetryAxis::from_path;
//   all three: NoActiveDocument. A refusal keeps the symmetry there was.
#pragma once

#include <array>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "paint/symmetry/symmetry.hpp"

namespace brevanto {

namespace vector {
struct Subpath;
}

// A mirror about a polyline: the source path's name and its line segments (x0, y0, x1, y1),
// at most 1024, none of zero length.
struct SymmetryAxis {
  std::string source;
  std::vector<std::array<double, 4>> segments;

  // The subpaths' cubic segments cut into line pieces (1 for a straight segment, 12 for a
  // curve), or "symmetry path is too complex", "symmetry path coordinates must be finite and
  // within canvas limits", "symmetry path needs at least one nonzero segment".
  static std::expected<SymmetryAxis, std::string> from_path(std::string source,
                                                            std::span<const vector::Subpath> subpaths);
  // The point mirrored across the line of its nearest segment (the earlier on a tie);
  // unchanged without a usable segment. Only x and y change.
  paint::StrokePoint reflect(const paint::StrokePoint& p) const;
};

struct PaintingSymmetry {
  std::variant<paint::symmetry::PresetSymmetry, SymmetryAxis> kind;

  // {"mode", "center", "rotation"} of a preset, {"mode": "path", "source", "segments"} of an
  // axis.
  json::Value inspect() const;
  // The passes to paint besides the stroke, each as long as `points`: the preset's mirrored
  // passes, or the one pass of the axis.
  std::vector<std::vector<paint::StrokePoint>> reflected_passes(std::span<const paint::StrokePoint> points) const;
};

namespace symmetry_cmds {

// The three rows in registry order.
std::vector<CommandSpec> specs();

// PaintingSymmetry::inspect and reflected_passes.
json::Value describe(const PaintingSymmetry& symmetry);
std::vector<std::vector<paint::StrokePoint>> passes(const PaintingSymmetry& symmetry,
                                                    std::span<const paint::StrokePoint> points);

// The family's member of the document report (FamilyHooks::describe_document): "symmetry",
// the state's symmetry described, null while it is off.
void describe_document(const DocState& state, json::Object& report);

}  // namespace symmetry_cmds
}  // namespace brevanto
