// The data point choice, recording measurements of the selection, the ruler or the count
// markers into the session's Measurement Log, and the log's list, delete and CSV export.
// None of these touches a document.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/commands/analysis/features.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"

namespace brevanto::analysis_cmds {

namespace {

// Four commands work on one AnalysisState kept in the session: choosing data points replaces its
// key lists, recording appends rows, deleting removes rows, and listing and export read them.
// Recording builds a row with all the values of its source, then cuts it down to the keys chosen
// at that moment, so a later choice does not alter rows already logged. A fixed table of keys
// gives the order for choices, columns and CSV headers alike. The state is changed after a request
// has passed its checks, so a refused command leaves the lists, rows and counters as they were.
constexpr std::string_view kSelectDataPointsId = "image.analysis.selectDataPoints";
constexpr std::string_view rec_kRecordId = "image.analysis.recordMeasurements";
constexpr std::string_view rec_kDeleteId = "measurementLog.delete";
// Bounds the per-pixel buffers of a selection measurement: a mask byte, a gray float and four
// composite floats for each pixel. The test uses >, so a 20000 x 20000 region, exactly 400 million
// pixels, still passes. The error text spells out the same limit and has to change with it.
constexpr std::uint64_t rec_kMaxMeasuredPixels = 400'000'000;

// The order matters: entries 0 to 6 are offered for every source, 7 to 18 for a selection, and the
// last two for the ruler. available() cuts the table by these positions, so inserting or moving an
// entry means adjusting its bounds. The order also decides how choices are sorted and how log
// columns are laid out.
constexpr std::array<DataPointInfo, 21> kDataPointTable{{
    {"label", "Label"},
    {"dateTime", "Date and Time"},
    {"document", "Document"},
    {"source", "Source"},
    {"scale", "Scale"},
    {"scaleUnits", "Scale Units"},
    {"scaleFactor", "Scale Factor"},
    {"count", "Count"},
    {"area", "Area"},
    {"perimeter", "Perimeter"},
    {"circularity", "Circularity"},
    {"height", "Height"},
    {"width", "Width"},
    {"grayMin", "Gray Value (Minimum)"},
    {"grayMax", "Gray Value (Maximum)"},
    {"grayMean", "Gray Value (Mean)"},
    {"grayMedian", "Gray Value (Median)"},
    {"integratedDensity", "Integrated Density"},
    {"histogram", "Histogram"},
    {"length", "Length"},
    {"angle", "Angle"},
}};

// JSON has no infinity or NaN, so such a value becomes null, which the CSV export then shows as an
// empty cell.
json::Value record_num(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value rec_key_list(const std::vector<std::string_view>& keys) {
  json::Array out;
  for (std::string_view k : keys) out.emplace_back(k);
  return json::Value(std::move(out));
}

json::Value rec_key_list(const std::vector<std::string>& keys) {
  json::Array out;
  for (const std::string& k : keys) out.emplace_back(k);
  return json::Value(std::move(out));
}

// The separator goes between keys and not after the last: "length" and "angle" with "|" give
// "length|angle", and an empty list gives empty text.
std::string rec_joined(const std::vector<std::string_view>& keys, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) out += sep;
    out += keys[i];
  }
  return out;
}

// A row keeps only the chosen keys of its source.
json::Object rec_keep_chosen(json::Object row, const std::vector<std::string>& chosen) {
  // A chosen key the row lacks is left out rather than stored as null. log_columns depends on
  // this, since it tests whether a key is present and not what its value is.
  json::Object out;
  for (const std::string& k : chosen)
    if (auto it = row.find(k); it != row.end()) out[k] = it->second;
  return out;
}

// The ids of a "rows" list: its non-negative integers.
std::vector<std::uint64_t> rec_picked_ids(const json::Array& rows) {
  // Other entries, such as strings or negative numbers, are skipped without an error. A list with
  // no usable id therefore picks no rows, which is not the same as giving no list. The kind is
  // tested before as_u64 is dereferenced.
  std::vector<std::uint64_t> ids;
  for (const json::Value& v : rows)
    if (const json::Number* n = v.if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
      ids.push_back(*n->as_u64());
  return ids;
}

bool rec_has_id(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The text of one CSV cell before quoting.
std::string rec_cell_text(const json::Value* v) {
  // A key missing from the row and a key holding null look the same in the CSV: an empty cell.
  if (v == nullptr || v->is_null()) return {};
  if (const std::string* s = v->if_string()) return *s;
  // Array elements are separated by spaces, so a histogram starting 3, 0, 5 becomes "3 0 5" and
  // stays in one cell without needing quotes.
  if (const json::Array* a = v->if_array()) {
    std::string out;
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i > 0) out += ' ';
      out += json::write_compact((*a)[i]);
    }
    return out;
  }
  return json::write_compact(*v);
}

// A cell is quoted when it holds a comma, a quote or a line break, and quotes inside it are
// doubled: 5" wide, red becomes "5"" wide, red". Other text passes through unchanged.
std::string rec_quoted(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// Returns a reference into `d`, so callers can edit the list in place. A source other than
// "selection" or "ruler" falls through to the count list, so names must be checked and "auto"
// resolved before the call.
std::vector<std::string>& rec_choice_of(DataPoints& d, std::string_view source) {
  return source == "selection" ? d.selection : source == "ruler" ? d.ruler : d.count;
}

// The selection rows of a recording: the summary, then one row per feature when there
// are two or more.
std::expected<std::vector<json::Object>, EngineError> rec_selection_rows(const std::shared_ptr<const Document>& doc,
                                                                     std::string_view label, std::string_view date,
                                                                     double factor) {
  const Document& d = *doc;
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  Rect rect = canvas;
  // Without a selection the whole canvas is measured. With one, its bounds are clipped to the
  // canvas, and a selection lying wholly outside it ends in the "empty" error below.
  if (d.selection) {
    rect = Rect::intersect(d.selection->content_bounds(), canvas);
    if (rect.is_empty()) rect = Rect{};
  }
  if (rect.is_empty()) return std::unexpected(EngineError::failed("the selection is empty"));
  // The rectangle is not empty and lies within the canvas, so its corners are not negative and the
  // unsigned subtraction cannot wrap. With 64-bit sides the product tested against the limit
  // cannot overflow either.
  const std::uint64_t w = static_cast<std::uint64_t>(rect.x1) - static_cast<std::uint64_t>(rect.x0);
  const std::uint64_t h = static_cast<std::uint64_t>(rect.y1) - static_cast<std::uint64_t>(rect.y0);
  if (w * h > rec_kMaxMeasuredPixels)
    return std::unexpected(EngineError::failed("the area is too large to measure (" + std::to_string(w) + "×" +
                                               std::to_string(h) + " px; max 400 megapixels): select a smaller region"));
  const std::size_t n = w * h;
  // The mask starts fully selected, so a document without a selection is measured as one solid
  // rectangle.
  std::vector<std::uint8_t> mask(n, 1);
  if (d.selection) {
    auto read = allocation::read_region(*d.selection, rect, "the measured selection");
    if (!read) return std::unexpected(std::move(read.error()));
    const std::size_t ch = d.selection->channels();
    // The region is interleaved by channel, so i * ch reaches the first channel of pixel i. Soft
    // edges are cut at one half: 0.5 counts as a whole pixel and 0.49 not at all.
    for (std::size_t i = 0; i < n; ++i) mask[i] = (*read)[i * ch] >= 0.5f ? 1 : 0;
  }
  auto rendered = render_tiled(doc, rect, 256);
  if (!rendered)
    return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
  std::vector<float> gray(n);
  // Mask and gray values are paired by index from here on, so the rendered tile data must hold n
  // pixels for the same rectangle in the same row-major order.
  gray_values(std::span<const std::array<float, 4>>(rendered->pixels.data(), n), gray);
  // Gray statistics are reported on the scale of the document's depth: a gray of 0.5 reads 127.5
  // for 8-bit, 16384 for 16-bit and 0.5 for other sample types.
  const double depth = d.depth == SampleType::U8 ? 255.0 : d.depth == SampleType::U16 ? 32768.0 : 1.0;
  const std::vector<Feature> features = measure_features(mask, gray, static_cast<std::uint32_t>(w),
                                                         static_cast<std::uint32_t>(h), rect.x0, rect.y0, depth);
  // The bounds can be non-empty while no pixel reaches one half, for example with a very faint
  // selection. That also counts as empty.
  if (features.empty()) return std::unexpected(EngineError::failed("the selection is empty"));
  // The overall median cannot be derived from the medians of the features, so the samples of all
  // selected pixels are collected again for the summary.
  std::vector<std::uint16_t> samples;
  for (std::size_t i = 0; i < n; ++i)
    if ((mask[i] & 1u) != 0) samples.push_back(gray_sample(gray[i]));
  std::vector<json::Object> rows;
  json::Object first = base_row(d, "selection", label, date);
  // The summary row's count is the number of features, while each feature row below counts 1.
  feature_values(first, summary(features, samples, depth), features.size(), factor);
  rows.push_back(std::move(first));
  // A single feature would only repeat the summary, so one feature gives one row and three
  // features give four. Feature labels start at 1.
  if (features.size() >= 2) {
    for (std::size_t i = 0; i < features.size(); ++i) {
      json::Object row = base_row(d, "selection", "Feature " + std::to_string(i + 1), date);
      feature_values(row, features[i], 1, factor);
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace

// ---- Data points ---------------------------------------------------------------------------

std::span<const DataPointInfo> data_point_table() { return kDataPointTable; }

// The position doubles as the sort rank of a key. An unknown key gives nullopt, so the result may
// be dereferenced unchecked only for keys taken from the table itself.
std::optional<std::size_t> data_point_index(std::string_view key) {
  for (std::size_t i = 0; i < kDataPointTable.size(); ++i)
    if (kDataPointTable[i].key == key) return i;
  return std::nullopt;
}

std::vector<std::string_view> available(std::string_view source) {
  std::vector<std::string_view> out;
  // Both loop bounds here are table positions: the seven shared keys first, then 7 to 18 inclusive
  // for a selection. This gives 19 keys for a selection, 9 for the ruler and 8 for any other
  // source name. The views point at string literals, so they stay valid after the call.
  for (std::size_t i = 0; i < 7; ++i) out.push_back(kDataPointTable[i].key);
  if (source == "selection") {
    for (std::size_t i = 7; i <= 18; ++i) out.push_back(kDataPointTable[i].key);
  } else if (source == "ruler") {
    out.push_back("length");
    out.push_back("angle");
  } else {
    out.push_back("count");
  }
  return out;
}

// By default each source records all the points it offers.
DataPoints DataPoints::default_() {
  DataPoints d;
  for (std::string_view k : available("selection")) d.selection.emplace_back(k);
  for (std::string_view k : available("ruler")) d.ruler.emplace_back(k);
  for (std::string_view k : available("count")) d.count.emplace_back(k);
  return d;
}

json::Value log_row_json(const LogRow& row) {
  return json::Value(json::Object{{"id", json::Value(row.id)}, {"values", row.values}});
}

// Unlike log_list, this carries the two counters and the chosen keys as well as the rows, and no
// column list.
json::Value analysis_state_json(const AnalysisState& state) {
  json::Array rows;
  for (const LogRow& r : state.measurement_log) rows.push_back(log_row_json(r));
  return json::Value(json::Object{
      {"measurementLog", json::Value(std::move(rows))},
      {"logIdCounter", json::Value(state.log_id_counter)},
      {"measurementCounter", json::Value(state.measurement_counter)},
      {"dataPoints", json::Value(json::Object{{"selection", rec_key_list(state.data_points.selection)},
                                              {"ruler", rec_key_list(state.data_points.ruler)},
                                              {"count", rec_key_list(state.data_points.count)}})}});
}

AnalysisState& analysis_state(Session& s) { return s.family_states.of<AnalysisState>(kAnalysisStateType); }

// May return null, which has_log, log_list and log_export treat as an empty log. The cast is
// unchecked, so kAnalysisStateType must stand for an AnalysisState and nothing else.
const AnalysisState* find_analysis_state(const Session& s) {
  return static_cast<const AnalysisState*>(s.family_states.find(kAnalysisStateType));
}

Result select_data_points(Session& s, const DataPointParams& params) {
  const json::Value* reset = given(params.reset);
  // All edits go to a copy. A true `reset` starts it from the defaults and the lists given in the
  // same call are applied on top, so reset together with a "ruler" list restores the other two
  // sources.
  DataPoints next = reset != nullptr && reset->is_bool() && *reset->if_bool() ? DataPoints::default_()
                                                                               : analysis_state(s).data_points;
  const std::pair<std::string_view, const json::Value*> sources[] = {
      {"selection", given(params.selection)}, {"ruler", given(params.ruler)}, {"count", given(params.count)}};
  for (const auto& [source, v] : sources) {
    // A source that is not given keeps its current list.
    if (v == nullptr) continue;
    const std::vector<std::string_view> offered = available(source);
    const auto offers = [&](std::string_view k) { return std::find(offered.begin(), offered.end(), k) != offered.end(); };
    const auto not_offered = [&](std::string_view k) {
      return bad(kSelectDataPointsId, "`" + std::string(k) + "` is not a " + std::string(source) + " data point (" +
                                    rec_joined(offered, "|") + ")");
    };
    std::vector<std::string>& list = rec_choice_of(next, source);
    if (const json::Array* a = v->if_array()) {
      // A list replaces the whole choice of its source. An empty list is accepted and makes later
      // rows of that source hold no values.
      std::vector<std::string> fresh;
      for (const json::Value& e : *a) {
        const std::string* k = e.if_string();
        if (k == nullptr) return std::unexpected(bad(kSelectDataPointsId, "`" + std::string(source) + "` entries must be strings"));
        if (!offers(*k)) return std::unexpected(not_offered(*k));
        fresh.push_back(*k);
      }
      list = std::move(fresh);
    } else if (const json::Object* m = v->if_object()) {
      // An object changes just the keys it names: {"area": false} drops the area and leaves the
      // other choices alone.
      for (const auto& [k, on] : *m) {
        if (!offers(k)) return std::unexpected(not_offered(k));
        if (!on.is_bool())
          return std::unexpected(bad(kSelectDataPointsId, "`" + std::string(source) + "." + k + "` must be a bool"));
        // The key is removed before it may be added again, so turning on a point that is already
        // on does not list it twice.
        std::erase(list, k);
        if (*on.if_bool()) list.push_back(k);
      }
    } else {
      return std::unexpected(
          bad(kSelectDataPointsId, "`" + std::string(source) + "` must be a list of keys or an object of bools"));
    }
    // Restores table order whatever order the keys came in: "area", "label" becomes "label",
    // "area". The positions are made signed so that a key not in the table ranks as -1 and sorts
    // to the front.
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      const auto ia = data_point_index(a), ib = data_point_index(b);
      return (ia ? static_cast<std::ptrdiff_t>(*ia) : -1) < (ib ? static_cast<std::ptrdiff_t>(*ib) : -1);
    });
  }
  // The one write to the session, reached after all three sources passed. A bad key in "count"
  // thus also discards a valid "selection" edit from the same call.
  analysis_state(s).data_points = next;
  json::Array columns;
  for (const DataPointInfo& info : kDataPointTable)
    columns.emplace_back(json::Object{{"key", json::Value(info.key)}, {"name", json::Value(info.title)}});
  return json::Value(json::Object{
      {"dataPoints", json::Value(json::Object{{"selection", rec_key_list(next.selection)},
                                              {"ruler", rec_key_list(next.ruler)},
                                              {"count", rec_key_list(next.count)}})},
      {"available", json::Value(json::Object{{"selection", rec_key_list(available("selection"))},
                                             {"ruler", rec_key_list(available("ruler"))},
                                             {"count", rec_key_list(available("count"))}})},
      {"columns", json::Value(std::move(columns))}});
}

// ---- The log ------------------------------------------------------------------------------------

std::optional<std::string> has_log(const Session& s) {
  // The result is the reason the log cannot be used, so nullopt is the good case and means that
  // there is at least one row.
  const AnalysisState* state = find_analysis_state(s);
  if (state == nullptr || state->measurement_log.empty()) return std::string("the Measurement Log is empty");
  return std::nullopt;
}

std::vector<std::string_view> log_columns(const std::vector<LogRow>& rows) {
  std::vector<std::string_view> out;
  for (const DataPointInfo& info : kDataPointTable) {
    // One row holding the key is enough, even if its value is null. A log with a selection row of
    // label and area and a ruler row of label and length gives label, area, length.
    const bool held = std::any_of(rows.begin(), rows.end(), [&](const LogRow& r) {
      const json::Object* values = r.values.if_object();
      return values != nullptr && values->contains(info.key);
    });
    if (held) out.push_back(info.key);
  }
  return out;
}

std::string log_csv(const std::vector<LogRow>& rows) {
  const std::vector<std::string_view> columns = log_columns(rows);
  std::string out;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c > 0) out += ',';
    // The lookup cannot fail because the columns came from the table. Titles are written unquoted,
    // so a new title with a comma or a quote would break the header.
    out += kDataPointTable[*data_point_index(columns[c])].title;
  }
  out += '\n';
  for (const LogRow& r : rows) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) out += ',';
      // A row without this column yields a null pointer and so an empty cell, which keeps the
      // number of cells equal on all lines.
      out += rec_quoted(rec_cell_text(r.values.find(columns[c])));
    }
    out += '\n';
  }
  return out;
}

std::string iso_from_seconds(std::int64_t seconds) {
  // Times before 1970 are shown as 1970-01-01T00:00:00Z.
  if (seconds < 0) seconds = 0;
  const std::chrono::sys_seconds at{std::chrono::seconds(seconds)};
  // Rounding down to whole days splits the date from the time of day: 86461 seconds give day
  // 1970-01-02 and a rest of 61 seconds, printed as 1970-01-02T00:01:01Z.
  const auto day = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss<std::chrono::seconds> time{at - day};
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf.data();
}

std::string now_iso() {
  const auto now = std::chrono::system_clock::now();
  return iso_from_seconds(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

json::Object base_row(const Document& doc, std::string_view source, std::string_view label, std::string_view date) {
  const MeasurementScale& scale = doc.measurement.scale;
  // Fills the seven keys that open the data point table, so a new shared key has to be added in
  // both places. The "source" value is a display name such as "Ruler Tool", not the keyword the
  // command takes.
  json::Object row;
  row["label"] = json::Value(label);
  row["dateTime"] = json::Value(date);
  row["document"] = json::Value(doc.name);
  row["source"] = json::Value(source == "ruler" ? "Ruler Tool" : source == "selection" ? "Selection" : "Count Tool");
  row["scale"] = json::Value(scale.describe());
  row["scaleUnits"] = json::Value(scale.units);
  row["scaleFactor"] = record_num(scale_factor(scale));
  return row;
}

Result record_measurements(Session& s, const RecordParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Holding its own shared pointer keeps the document alive for the whole measurement, including
  // the references taken from it below.
  const std::shared_ptr<const Document> doc = st->doc;
  const Measurement& m = doc->measurement;
  std::string source = "auto";
  // A given "source" that is no text names no source: refused, never read as "auto".
  if (const json::Value* v = given(params.source); v != nullptr && v->is_string()) source = *v->if_string();
  else if (v != nullptr && !v->is_null())
    return std::unexpected(bad(rec_kRecordId, "unknown source " + json::write_compact(*v) + " (auto|selection|ruler|count)"));
  if (source != "auto" && source != "selection" && source != "ruler" && source != "count")
    return std::unexpected(bad(rec_kRecordId, "unknown source `" + source + "` (auto|selection|ruler|count)"));
  // Markers are added up over all count groups, so the recorded count does not tell the groups
  // apart.
  std::uint64_t markers = 0;
  for (const CountGroup& g : m.count_groups) markers += g.points.size();
  // The first thing present wins: a selection, then a ruler line, then count markers. With none of
  // them the source is "selection", which measures the whole canvas.
  if (source == "auto")
    source = doc->selection ? "selection" : m.ruler ? "ruler" : markers > 0 ? "count" : "selection";
  AnalysisState& state = analysis_state(s);
  // The number is only read here and raised at the end, so a measurement that fails does not use
  // one up.
  const std::string label = "Measurement " + std::to_string(state.measurement_counter + 1);
  std::string date;
  // A text is taken as it stands, with no check of its format; anything else gives the current
  // time. All rows of one recording share the same date.
  if (const json::Value* v = given(params.date_time); v != nullptr && v->is_string())
    date = *v->if_string();
  else
    date = now_iso();
  const double factor = scale_factor(m.scale);
  std::vector<json::Object> rows;
  if (source == "ruler") {
    // An explicit "ruler" fails without a line, whereas an explicit "count" without markers is
    // recorded with a count of 0.
    if (!m.ruler) return std::unexpected(EngineError::failed("no ruler line to measure"));
    const json::Value info = ruler_info(*m.ruler, m.scale);
    json::Object row = base_row(*doc, "ruler", label, date);
    // A value the ruler info lacks is stored as null, so both keys are present in the row before
    // the choice is applied.
    for (const char* k : {"length", "angle"}) {
      const json::Value* v = info.find(k);
      row[k] = v != nullptr ? *v : json::Value();
    }
    rows.push_back(std::move(row));
  } else if (source == "count") {
    json::Object row = base_row(*doc, "count", label, date);
    row["count"] = json::Value(markers);
    rows.push_back(std::move(row));
  } else {
    auto measured = rec_selection_rows(doc, label, date, factor);
    if (!measured) return std::unexpected(std::move(measured.error()));
    rows = std::move(*measured);
  }
  // `source` is a concrete name by now, which the lookup needs: "auto" would pick the count list.
  const std::vector<std::string>& chosen = rec_choice_of(state.data_points, source);
  json::Array appended;
  for (json::Object& row : rows) {
    // The counter is raised before use, so with it at 4 the next row gets id 5. Deleting rows does
    // not lower it, so their ids are not given out again.
    LogRow log_row{++state.log_id_counter, json::Value(rec_keep_chosen(std::move(row), chosen))};
    // The reply has to be built before the row is moved into the log on the next line, which
    // leaves log_row without dependable contents.
    appended.push_back(log_row_json(log_row));
    state.measurement_log.push_back(std::move(log_row));
  }
  // Raised once per recording, not per row: a selection with three features takes four ids but one
  // measurement number.
  ++state.measurement_counter;
  return json::Value(json::Object{{"source", json::Value(source)}, {"rows", json::Value(std::move(appended))}});
}

Result log_list(Session& s, const json::Value&) {
  const AnalysisState* state = find_analysis_state(s);
  // A static empty list lets `rows` be a reference in both cases, without copying the log and
  // without dangling when there is no state.
  static const std::vector<LogRow> kNoRows;
  const std::vector<LogRow>& rows = state != nullptr ? state->measurement_log : kNoRows;
  json::Array out;
  for (const LogRow& r : rows) out.push_back(log_row_json(r));
  return json::Value(json::Object{{"rows", json::Value(std::move(out))}, {"columns", rec_key_list(log_columns(rows))}});
}

Result log_delete(Session& s, const LogDeleteParams& params) {
  AnalysisState& state = analysis_state(s);
  const std::size_t before = state.measurement_log.size();
  // `rows` takes precedence when `all` is given too. Ids not in the log are ignored, so "deleted"
  // is worked out from the sizes before and after and not from the number of ids passed.
  if (const json::Value* r = given(params.rows); r != nullptr && r->is_array()) {
    const std::vector<std::uint64_t> ids = rec_picked_ids(*r->if_array());
    std::erase_if(state.measurement_log, [&](const LogRow& row) { return rec_has_id(ids, row.id); });
  } else if (const json::Value* a = given(params.all); a != nullptr && a->is_bool() && *a->if_bool()) {
    // Clears the rows but not the counters, so numbering goes on from where it was.
    state.measurement_log.clear();
  } else {
    return std::unexpected(bad(rec_kDeleteId, "pass `rows`: [ids] or `all`: true"));
  }
  const std::size_t after = state.measurement_log.size();
  return json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(before - after))},
                                  {"remaining", json::Value(static_cast<std::uint64_t>(after))}});
}

Result log_export(Session& s, const LogExportParams& params) {
  const AnalysisState* state = find_analysis_state(s);
  std::vector<LogRow> rows;
  if (state != nullptr) {
    if (const json::Value* r = given(params.rows); r != nullptr && r->is_array()) {
      const std::vector<std::uint64_t> ids = rec_picked_ids(*r->if_array());
      // Walking the log rather than the ids keeps log order and gives each row once, even when ids
      // are repeated or out of order. If `rows` is absent or not a list, the whole log is
      // exported.
      for (const LogRow& row : state->measurement_log)
        if (rec_has_id(ids, row.id)) rows.push_back(row);
    } else {
      rows = state->measurement_log;
    }
  }
  // No rows means no columns either, so the text is then a single line break.
  const std::string csv = log_csv(rows);
  const auto count = json::Value(static_cast<std::uint64_t>(rows.size()));
  if (const json::Value* p = given(params.path); p != nullptr && p->is_string()) {
    const std::string& path = *p->if_string();
    // The bytes are a view of `csv`, which must stay alive until the write returns. Without a text
    // `path` nothing is written and the CSV goes into the reply instead.
    auto written = file_cmds::write_export(
        s, "Export Measurements", path,
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
    if (!written) return std::unexpected(std::move(written.error()));
    return json::Value(json::Object{{"path", json::Value(path)}, {"rows", count}});
  }
  return json::Value(json::Object{{"csv", json::Value(csv)}, {"rows", count}});
}

}  // namespace brevanto::analysis_cmds
