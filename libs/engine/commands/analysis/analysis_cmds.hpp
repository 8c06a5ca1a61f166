// The Image › Analysis commands: the measurement scale and the scale marker, the ruler
// line with Straighten Layer, the count groups and their markers, the data point choice,
// recording measurements into the session's Measurement Log, and the log's list, delete
// and export. The scale, the ruler and the count groups live in the document's
// measurement annex (saved, undone with the document); the log, its counters and the
// data point choice live in the session (AnalysisState, never saved).
//
// Handlers read their parameters leniently: a key counts only with the JSON type it
// expects, any JSON number is read as a double, a point is an array whose first two
// elements are numbers, and parameters that are not an object count as empty. Results
// write non-finite numbers as null.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/annex/analysis.hpp"
#include "engine/commands/analysis/analysis_params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto {

struct Document;

namespace analysis_cmds {

using Result = std::expected<json::Value, EngineError>;

// The family's 18 rows in their order.
std::vector<CommandSpec> specs();

// The number text: a whole value as a saturated 64-bit integer ("5", "-12", "0" for -0.0),
// any other the shortest round-trip decimal without exponent ("2.5", "inf", "NaN").
std::string trim_num(double x);

// "no document open" without a document, "no ruler line" without a ruler.
std::optional<std::string> has_ruler(const Session& s);

// "image.analysis.info".
Result analysis_info(Session& s, const json::Value& params);

// ---- Measurement scale (the annex's `scale`) ------------------------------------------

// Logical units per pixel: logical / pixel length when the pixel length is above 0, else 1.
double scale_factor(const MeasurementScale& scale);
// {"pixelLength", "logicalLength", "units", "factor", "text", "default"}.
json::Value scale_json(const MeasurementScale& scale);
Result set_scale(Session& s, const ScaleParams& params);
Result place_scale_marker(Session& s, const MarkerParams& params);

// ---- Ruler -------------------------------------------------------------------------------

// The readout: "x", "y", "w", "h", "angle", "l1", "l2", "length", "units", "protractor".
json::Value ruler_info(const Ruler& ruler, const MeasurementScale& scale);
// {"start", "end", "protractor", "info"}.
json::Value ruler_json(const Ruler& ruler, const MeasurementScale& scale);
Result ruler_tool(Session& s, const RulerParams& params);
Result straighten(Session& s, const StraightenParams& params);
// G of Straighten Layer: the ruler angle in degrees reduced by the nearest multiple of 90
// (halves away from zero), so -45 .. 45.
double straighten_angle(const Ruler& ruler);
// The largest axis-aligned rectangle inside a W x H image rotated by `degrees`, within the
// rotated canvas W2 x H2: {x, y, width, height}.
struct CropBox {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};
CropBox straighten_crop(double w, double h, double degrees, double w2, double h2);

// ---- Count groups --------------------------------------------------------------------------

// The default group for index i: "Count Group {i+1}", colour i mod 6 of the sequence.
CountGroup new_group(std::size_t index, std::optional<std::string> name, std::optional<Color> color);
// {"total", "activeGroup", "groups": [{name, color, markerSize, labelSize, visible, count, points}]}.
json::Value count_json(const Measurement& m);
// Where "count.remove" and "count.move" look for their marker: by "index" (in "group", the
// active group without one), else the nearest visible marker within "radius" (6) of "x", "y".
struct MarkerAt {
  const std::optional<json::Value>& index;
  const std::optional<json::Value>& group;
  const std::optional<json::Value>& x;
  const std::optional<json::Value>& y;
  const std::optional<json::Value>& radius;
};
// The marker they aim at: (group, marker).
std::expected<std::pair<std::size_t, std::size_t>, EngineError> locate(Session& s, const MarkerAt& at,
                                                                       std::string_view id);
Result count_tool(Session& s, const json::Value& params);
Result count_add(Session& s, const CountAddParams& params);
Result count_remove(Session& s, const CountRemoveParams& params);
Result count_move(Session& s, const CountMoveParams& params);
Result count_clear(Session& s, const GroupParams& params);
Result count_new_group(Session& s, const NewGroupParams& params);
Result count_delete_group(Session& s, const GroupParams& params);
Result count_set_group(Session& s, const SetGroupParams& params);

// ---- Data points, the log and recording ------------------------------------------------

// The 21 data points in column order.
struct DataPointInfo {
  std::string_view key;
  std::string_view title;
};
std::span<const DataPointInfo> data_point_table();
// The position of a key in the table, or nothing.
std::optional<std::size_t> data_point_index(std::string_view key);
// The keys a source offers ("selection", "ruler", any other name counts as "count").
std::vector<std::string_view> available(std::string_view source);

// The keys each source's new rows keep, in table order.
struct DataPoints {
  std::vector<std::string> selection;
  std::vector<std::string> ruler;
  std::vector<std::string> count;
  static DataPoints default_();
  bool operator==(const DataPoints&) const = default;
};

// One Measurement Log row; JSON form {"id", "values"}.
struct LogRow {
  std::uint64_t id = 0;
  json::Value values;  // an object from data point keys to values
};
json::Value log_row_json(const LogRow& row);

// The session's measurement state: made empty with the session, never saved.
struct AnalysisState {
  std::vector<LogRow> measurement_log;
  std::uint64_t log_id_counter = 0;
  std::uint64_t measurement_counter = 0;
  DataPoints data_points = DataPoints::default_();
};
json::Value analysis_state_json(const AnalysisState& state);
inline constexpr commands::FamilyStateType kAnalysisStateType =
    commands::FamilyStateOf<AnalysisState, analysis_state_json>::named("measurement");
AnalysisState& analysis_state(Session& s);
// The state, or null while no command has made it.
const AnalysisState* find_analysis_state(const Session& s);

// "the Measurement Log is empty" while the log holds no row.
std::optional<std::string> has_log(const Session& s);
// The keys at least one row holds, in table order.
std::vector<std::string_view> log_columns(const std::vector<LogRow>& rows);
// The CSV text of the rows: a header of titles, one line per row, "\n" after every line,
// a cell quoted only when it holds a comma, a double quote, a line feed or a carriage return.
std::string log_csv(const std::vector<LogRow>& rows);

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ"; a clock before 1970 reads 1970-01-01T00:00:00Z.
std::string now_iso();
// The same text for a count of seconds since 1970 (negative counts read as 0).
std::string iso_from_seconds(std::int64_t seconds);
// The common columns of a row: label, dateTime, document, source, scale, scaleUnits, scaleFactor.
json::Object base_row(const Document& doc, std::string_view source, std::string_view label,
                      std::string_view date);

Result select_data_points(Session& s, const DataPointParams& params);
Result record_measurements(Session& s, const RecordParams& params);
Result log_list(Session& s, const json::Value& params);
Result log_delete(Session& s, const LogDeleteParams& params);
Result log_export(Session& s, const LogExportParams& params);

}  // namespace analysis_cmds
}  // namespace brevanto
