// The Ruler, Count, Note and Color Sampler tools' records between frames, kept in the
// canvas's ToolStates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface::analysis_ui {

// The gesture of the Ruler, Count, Note and Color Sampler tools, from a press
// to the next release: which ruler point moves (0 start, 1 end, 2 protractor point), the
// grabbed marker (group, index) or note or sampler (index) with the press position or the
// press offset from the note.
struct AnalysisDrag {
  enum class Kind : std::uint8_t { NewRuler, RulerHandle, CountMarker, NoteMove, SamplerMove };
  Kind kind = Kind::NewRuler;
  int handle = 0;
  std::size_t first = 0, second = 0;
  double x = 0.0, y = 0.0;
  bool operator==(const AnalysisDrag&) const = default;
};
// The analysis dialog on screen: its name and the values being edited.
struct AnalysisDialog {
  std::string name;     // "scale", "scaleMarker" or "dataPoints"
  json::Object values;  // the field values as edited
};
// The analysis tools' state for the whole run (never saved, kept across documents): the
// gesture, the selected note, the Measurement Log rows selected in its window, the Note
// tool's author and colour for new notes, which of the two windows are shown and whether
// the Ruler readouts are in measurement-scale units.
struct AnalysisToolState {
  std::optional<AnalysisDrag> drag;
  std::optional<std::size_t> selected_note;
  std::vector<std::uint64_t> log_selection;
  std::string author;
  std::array<float, 3> note_color{1.0f, 1.0f, 0.51f};
  std::shared_ptr<AnalysisDialog> dialog;  // none while no analysis dialog is shown
  bool log_open = false;
  bool notes_open = false;
  bool use_scale = false;
};

// The record in the canvas's tool input (kept in its ToolStates).
inline AnalysisToolState& state_of(canvas::ToolInput& tools) { return tools.states.get<AnalysisToolState>(); }
inline const AnalysisToolState& state_of(const canvas::ToolInput& tools) { return tools.states.get<AnalysisToolState>(); }

}  // namespace brevanto::interface::analysis_ui
