// The analysis commands through Session::dispatch: the feature search against
// scipy.ndimage.label and numpy, recording into the Measurement Log with its ids and
// labels, the data point choice, the log's delete and CSV export (read back by Python's
// csv module), the count commands against a list model over random command sequences, the
// ruler readouts against math.atan2 and math.hypot, and the enable tests' refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/commands/analysis/features.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace analysis_cmds_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

constexpr PixelFormat kSel{ColorMode::Grayscale, SampleType::U8, false};

double test_scale() {
  const char* s = std::getenv("BREVANTO_TEST_SCALE");
  const double v = s != nullptr ? std::atof(s) : 1.0;
  return v > 0.0 ? v : 1.0;
}

// A W x H document with a white Background.
Document plain(std::uint32_t w, std::uint32_t h, SampleType depth = SampleType::U8) {
  Document d = Document::create("Cells, \"plate\" 1", w, h, ColorMode::Rgb, depth);
  Layer bg = Layer::raster("Background", PixelFormat{ColorMode::Rgb, depth, true});
  bg.content.get<Surface>().fill_rect({0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)},
                                      std::array<float, 4>{1, 1, 1, 1});
  d.layers.push_back(bg);
  return d;
}

std::string text(const json::Value& v) { return json::write_compact(v); }

const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value kNull;
  const json::Value* f = v.find(key);
  return f != nullptr ? *f : kNull;
}

// ---- Features --------------------------------------------------------------------------

TEST(AnalysisFeatures, EdgeCasesOfTheFeatureSearch) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<std::uint8_t> mask;
    std::size_t features;
    double area0, perimeter0;
  };
  std::vector<std::uint8_t> square(100, 1), two(4, 1);
  std::vector<std::uint8_t> corner{1, 0, 0, 1};
  std::vector<std::uint8_t> blocks{1, 0, 1, 1, 0, 1};  // 3 x 2, split by column 1
  const std::vector<Case> cases{
      {"one pixel", 1, 1, {1}, 1, 1, 4 * 0.7071067811865476},
      {"10 x 10", 10, 10, square, 1, 100, 4 * 0.7071067811865476 + 36},
      {"2 x 2", 2, 2, two, 1, 4, 4 * 0.7071067811865476 + 4},
      {"diagonal touch", 2, 2, corner, 1, 2, 4 * 0.7071067811865476 + 2 * 1.4142135623730951},
      {"split by a column", 3, 2, blocks, 2, 2, 4 * 0.7071067811865476 + 2},
      {"nothing", 3, 1, {0, 2, 0}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::vector<float> gray(c.mask.size(), 0.5f);
    const auto f = analysis_cmds::measure_features(c.mask, gray, c.w, c.h, 0, 0, 255.0);
    ASSERT_EQ(f.size(), c.features) << c.name;
    if (f.empty()) continue;
    EXPECT_EQ(f[0].area, c.area0) << c.name;
    EXPECT_NEAR(f[0].perimeter, c.perimeter0, 1e-12) << c.name;
  }
  // Circularity and the scaled values of a 10 x 10 square.
  const std::vector<float> gray(100, 0.25f);
  const auto f = analysis_cmds::measure_features(square, gray, 10, 10, 5, 7, 255.0);
  json::Object row;
  analysis_cmds::feature_values(row, f[0], 1, 0.5);
  EXPECT_EQ(text(json::Value(row["area"])), "25.0");
  EXPECT_EQ(text(json::Value(row["width"])), "5.0");
  EXPECT_EQ(text(json::Value(row["perimeter"])), "19.4142");
  EXPECT_EQ(text(json::Value(row["circularity"])), "0.8335");
  EXPECT_EQ(f[0].bounds, (Rect{5, 7, 15, 17}));
  // Out-of-range gray values fall into the end bins but keep their values.
  const std::vector<float> wild{-0.5f, 1.5f};
  const std::vector<std::uint8_t> both{1, 1};
  const auto g = analysis_cmds::measure_features(both, wild, 2, 1, 0, 0, 1.0);
  EXPECT_EQ(g[0].histogram[0], 1u);
  EXPECT_EQ(g[0].histogram[255], 1u);
  EXPECT_EQ(g[0].gray_min, -0.5);
  EXPECT_EQ(g[0].gray_max, 1.5);
  EXPECT_EQ(g[0].gray_median, 0.5);
  std::vector<std::uint16_t> seven{7};
  EXPECT_EQ(analysis_cmds::median(seven), 7.0 / 65535.0);
}

// Labels equal scipy's 8-connected labelling up to renumbering; area, bounds, perimeter
// (the marching-squares rule written again in numpy), gray statistics and histogram
// against numpy, on random masks, a checkerboard and one pixel.
TEST(AnalysisFeatures, MatchScipyLabelAndNumpyStatistics) {
  if (!testing::python_has("numpy, scipy.ndimage")) BREVANTO_TOOL_MISSING() << "numpy and scipy are needed";
  testing::TempDir dir;
  const std::string code = R"PY(import sys
import numpy as np
from scipy import ndimage
w, h = int(sys.argv[2]), int(sys.argv[3])
raw = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w)
gray = np.fromfile(sys.argv[4], dtype=np.float32).reshape(h, w)
lab, n = ndimage.label(raw & 1, np.ones((3, 3)))
# renumber by first pixel in row-major order
order = []
for v in lab.ravel():
    if v and v not in order: order.append(v)
P = np.full((h + 2, w + 2), -1, dtype=np.int64)
for k, v in enumerate(order): P[1:-1, 1:-1][lab == v] = k
per = np.zeros(n)
for y in range(h + 1):
    for x in range(w + 1):
        c = [P[y, x], P[y, x + 1], P[y + 1, x + 1], P[y + 1, x]]
        k = sum(1 for v in c if v >= 0)
        if k in (0, 4): continue
        if k == 2:
            d = (c[0] >= 0 and c[2] >= 0) or (c[1] >= 0 and c[3] >= 0)
            L = 2 ** 0.5 if d else 1.0
        else:
            L = 2 ** 0.5 / 2
        per[next(v for v in c if v >= 0)] += L
print(n)
for k, v in enumerate(order):
    m = lab == v
    ys, xs = np.nonzero(m)
    g = gray[m].astype(np.float64)
    cl = np.clip(gray[m], 0, 1).astype(np.float64)
    hist = np.bincount(np.floor(cl * 255 + 0.5).astype(int), minlength=256)
    s = np.sort(np.minimum(np.floor(cl * 65535 + 0.5), 65535))
    med = (s[len(s) // 2] if len(s) % 2 else (s[len(s) // 2] + s[len(s) // 2 - 1]) * 0.5) / 65535
    print(m.sum(), xs.min(), ys.min(), xs.max() + 1, ys.max() + 1, repr(per[k]), repr(g.min() * 255),
          repr(g.max() * 255), repr(g.mean() * 255), repr(med * 255), " ".join(map(str, hist)))
)PY";
  std::mt19937 rng(161);
  struct Grid {
    std::uint32_t w, h;
    std::vector<std::uint8_t> mask;
  };
  std::vector<Grid> grids;
  for (const double p : {0.3, 0.5, 0.7}) {
    Grid g{37, 23, {}};
    std::bernoulli_distribution on(p);
    for (std::uint32_t i = 0; i < g.w * g.h; ++i) g.mask.push_back(on(rng) ? 1 : 0);
    grids.push_back(g);
  }
  Grid checker{16, 9, {}};
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) checker.mask.push_back((x + y) % 2 == 0 ? 3 : 2);
  grids.push_back(checker);
  grids.push_back(Grid{1, 1, {1}});
  for (const Grid& g : grids) {
    std::vector<float> gray(g.mask.size());
    std::uniform_real_distribution<float> value(-0.1f, 1.1f);
    for (float& v : gray) v = value(rng);
    const auto mask_path = dir.path / "mask.bin", gray_path = dir.path / "gray.bin";
    std::ofstream(mask_path, std::ios::binary).write(reinterpret_cast<const char*>(g.mask.data()),
                                                    static_cast<std::streamsize>(g.mask.size()));
    std::ofstream(gray_path, std::ios::binary).write(reinterpret_cast<const char*>(gray.data()),
                                                    static_cast<std::streamsize>(gray.size() * 4));
    const auto out = testing::python_code_oracle(
        code, {mask_path.string(), std::to_string(g.w), std::to_string(g.h), gray_path.string()});
    ASSERT_EQ(out.status, 0);
    const auto f = analysis_cmds::measure_features(g.mask, gray, g.w, g.h, 0, 0, 255.0);
    std::istringstream in(out.out);
    std::size_t n = 0;
    in >> n;
    ASSERT_EQ(f.size(), n) << g.w << "x" << g.h;
    for (const auto& feature : f) {
      double area = 0, per = 0, mn = 0, mx = 0, mean = 0, med = 0;
      Rect b{};
      in >> area >> b.x0 >> b.y0 >> b.x1 >> b.y1 >> per >> mn >> mx >> mean >> med;
      EXPECT_EQ(feature.area, area);
      EXPECT_EQ(feature.bounds, b);
      EXPECT_NEAR(feature.perimeter, per, 1e-9);
      EXPECT_NEAR(feature.gray_min, mn, 1e-9);
      EXPECT_NEAR(feature.gray_max, mx, 1e-9);
      EXPECT_NEAR(feature.gray_mean, mean, 1e-9);
      EXPECT_NEAR(feature.gray_median, med, 1e-9);
      for (std::size_t bin = 0; bin < 256; ++bin) {
        std::uint64_t c = 0;
        in >> c;
        EXPECT_EQ(feature.histogram[bin], c) << "bin " << bin;
      }
    }
  }
}

// ---- Recording and the log ------------------------------------------------------------

void open_doc(Session& s, Document d) { s.add_document(std::move(d)); }

TEST(AnalysisRecording, AutoPicksSelectionThenRulerThenCountThenCanvas) {
  Session s;
  open_doc(s, plain(40, 30));
  auto r = run(s, "image.analysis.recordMeasurements");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(text(at(*r, "source")), "\"selection\"");  // nothing: the whole canvas
  const json::Value& row = at(at(*r, "rows").if_array()->front(), "values");
  EXPECT_EQ(text(at(row, "area")), "1200.0");
  EXPECT_EQ(text(at(row, "grayMean")), "255.0");
  EXPECT_EQ(text(at(row, "label")), "\"Measurement 1\"");
  ASSERT_TRUE(run(s, "count.add", parsed(R"({"x":3,"y":4})")));
  // A "source" that is no text names no source: refused, not read as "auto".
  EXPECT_EQ(run(s, "image.analysis.recordMeasurements", parsed(R"({"source":5})")).error(),
            "invalid parameters for `image.analysis.recordMeasurements`: unknown source 5 (auto|selection|ruler|count)");
  EXPECT_EQ(text(at(*run(s, "image.analysis.recordMeasurements"), "source")), "\"count\"");
  ASSERT_TRUE(run(s, "image.analysis.rulerTool", parsed(R"({"start":[0,0],"end":[3,4]})")));
  EXPECT_EQ(text(at(*run(s, "image.analysis.recordMeasurements"), "source")), "\"ruler\"");
  ASSERT_TRUE(run(s, "select.rect", parsed(R"({"x":1,"y":1,"width":5,"height":5})")));
  EXPECT_EQ(text(at(*run(s, "image.analysis.recordMeasurements", parsed(R"({"source":"auto"})")), "source")),
            "\"selection\"");
  EXPECT_EQ(run(s, "image.analysis.recordMeasurements", parsed(R"({"source":"Selection"})")).error(),
            "invalid parameters for `image.analysis.recordMeasurements`: unknown source `Selection` "
            "(auto|selection|ruler|count)");
  // Recording records no undo step.
  EXPECT_EQ(s.active_state()->history.entries().back(), "Rectangular Marquee");
}

TEST(AnalysisRecording, FeaturesNumberRowsAndIdsAreNeverReused) {
  Document d = plain(30, 10);
  Surface sel(kSel);
  for (const std::int32_t x : {2, 10, 20}) sel.fill_rect({x, 2, x + 3, 5}, std::vector<float>{1.0f});
  d.selection = sel;
  Session s;
  open_doc(s, std::move(d));
  std::vector<std::string> labels;
  std::vector<std::uint64_t> ids;
  const auto record = [&] {
    auto r = run(s, "image.analysis.recordMeasurements", parsed(R"({"dateTime":"whenever, then"})"));
    ASSERT_TRUE(r) << r.error();
    for (const json::Value& row : *at(*r, "rows").if_array()) {
      labels.push_back(*at(at(row, "values"), "label").if_string());
      ids.push_back(*at(row, "id").if_number()->as_u64());
      EXPECT_EQ(*at(at(row, "values"), "dateTime").if_string(), "whenever, then");
    }
  };
  record();
  ASSERT_TRUE(run(s, "measurementLog.delete", parsed(R"({"rows":[2]})")));
  record();
  EXPECT_EQ(labels, (std::vector<std::string>{"Measurement 1", "Feature 1", "Feature 2", "Feature 3",
                                              "Measurement 2", "Feature 1", "Feature 2", "Feature 3"}));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // A failed recording uses up no number.
  ASSERT_TRUE(run(s, "select.deselect"));
  EXPECT_EQ(run(s, "image.analysis.recordMeasurements", parsed(R"({"source":"ruler"})")).error(),
            "no ruler line to measure");
  auto r = run(s, "image.analysis.recordMeasurements", parsed(R"({"source":"count"})"));
  ASSERT_TRUE(r);
  const json::Value& only = at(at(*r, "rows").if_array()->front(), "values");
  EXPECT_EQ(text(at(only, "label")), "\"Measurement 3\"");
  EXPECT_EQ(text(at(only, "count")), "0");
}

TEST(AnalysisRecording, RefusesEmptyAndOversizedAreas) {
  Document d = plain(20, 20);
  Surface faint(kSel);
  faint.fill_rect({0, 0, 5, 5}, std::vector<float>{0.4f});
  d.selection = faint;
  Session s;
  open_doc(s, std::move(d));
  EXPECT_EQ(run(s, "image.analysis.recordMeasurements").error(), "the selection is empty");
  Session big;
  open_doc(big, Document::create("Big", 20001, 20000, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(run(big, "image.analysis.recordMeasurements").error(),
            "the area is too large to measure (20001×20000 px; max 400 megapixels): select a smaller region");
  EXPECT_EQ(run(big, "measurementLog.list")->find("rows")->if_array()->size(), 0u);
}

TEST(AnalysisRecording, DepthScalesGrayValues) {
  for (const auto& [depth, want] : std::vector<std::pair<SampleType, std::string>>{
           {SampleType::U8, "255.0"}, {SampleType::U16, "32768.0"}, {SampleType::F32, "1.0"}}) {
    Session s;
  open_doc(s, plain(4, 4, depth));
    auto r = run(s, "image.analysis.recordMeasurements");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text(at(at(at(*r, "rows").if_array()->front(), "values"), "grayMax")), want);
  }
}

TEST(AnalysisDataPoints, ChoiceEditsAndTheirRefusals) {
  Session s;
  struct Case {
    const char* params;
    const char* want;  // the stored choice as "selection|ruler|count" key counts, or the error
  };
  const std::string prefix = "invalid parameters for `image.analysis.selectDataPoints`: ";
  const auto ruler = [&] { return text(at(at(*run(s, "image.analysis.selectDataPoints"), "dataPoints"), "ruler")); };
  ASSERT_TRUE(run(s, "image.analysis.selectDataPoints", parsed(R"({"ruler":["angle","label"]})")));
  EXPECT_EQ(ruler(), R"(["label","angle"])");
  const auto selection = [&] {
    return text(at(at(*run(s, "image.analysis.selectDataPoints"), "dataPoints"), "selection"));
  };
  ASSERT_TRUE(run(s, "image.analysis.selectDataPoints", parsed(R"({"selection":{"histogram":false}})")));
  EXPECT_EQ(selection().find("histogram"), std::string::npos);
  ASSERT_TRUE(run(s, "image.analysis.selectDataPoints", parsed(R"({"selection":{"histogram":true}})")));
  EXPECT_NE(selection().find(R"("integratedDensity","histogram"])"), std::string::npos);
  const std::vector<Case> refusals{
      {R"({"count":["area"]})",
       "`area` is not a count data point (label|dateTime|document|source|scale|scaleUnits|scaleFactor|count)"},
      {R"({"selection":["label",3]})", "`selection` entries must be strings"},
      {R"({"selection":"label"})", "`selection` must be a list of keys or an object of bools"},
      {R"({"selection":null})", "`selection` must be a list of keys or an object of bools"},
      {R"({"ruler":{"length":1}})", "`ruler.length` must be a bool"},
      {R"({"selection":[],"ruler":[],"count":["Label"]})",
       "`Label` is not a count data point (label|dateTime|document|source|scale|scaleUnits|scaleFactor|count)"},
  };
  for (const Case& c : refusals) {
    EXPECT_EQ(run(s, "image.analysis.selectDataPoints", parsed(c.params)).error(), prefix + c.want) << c.params;
    EXPECT_EQ(ruler(), R"(["label","angle"])") << c.params;
  }
  auto reset = run(s, "image.analysis.selectDataPoints", parsed(R"({"reset":true,"ruler":[]})"));
  ASSERT_TRUE(reset);
  EXPECT_EQ(text(at(at(*reset, "dataPoints"), "ruler")), "[]");
  EXPECT_EQ(at(at(*reset, "dataPoints"), "selection").if_array()->size(), 19u);
  EXPECT_EQ(at(at(*reset, "available"), "count").if_array()->size(), 8u);
  EXPECT_EQ(at(*reset, "columns").if_array()->size(), 21u);
  // An empty choice still appends a row with an id, and exports as an empty line.
  s.add_document(plain(4, 4));
  ASSERT_TRUE(run(s, "image.analysis.rulerTool", parsed(R"({"start":[0,0],"end":[1,1]})")));
  auto r = run(s, "image.analysis.recordMeasurements");
  ASSERT_TRUE(r);
  EXPECT_EQ(text(*r), R"({"rows":[{"id":1,"values":{}}],"source":"ruler"})");
  EXPECT_EQ(text(at(*run(s, "measurementLog.export"), "csv")), R"("\n\n")");
}

TEST(AnalysisLog, DeleteAndTheEnableTest) {
  Session s;
  open_doc(s, plain(6, 6));
  EXPECT_EQ(refused(s, "measurementLog.delete", parsed(R"({"all":true})")),
            "command `measurementLog.delete` is not available right now: the Measurement Log is empty");
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(run(s, "image.analysis.recordMeasurements", parsed(R"({"source":"count"})")));
  EXPECT_EQ(text(*run(s, "measurementLog.delete", parsed(R"({"rows":[2]})"))), R"({"deleted":1,"remaining":2})");
  EXPECT_EQ(text(*run(s, "measurementLog.delete", parsed(R"({"rows":[2]})"))), R"({"deleted":0,"remaining":2})");
  EXPECT_EQ(text(*run(s, "measurementLog.delete", parsed(R"({"rows":[],"all":true})"))),
            R"({"deleted":0,"remaining":2})");
  EXPECT_EQ(run(s, "measurementLog.delete", parsed(R"({"all":false})")).error(),
            "invalid parameters for `measurementLog.delete`: pass `rows`: [ids] or `all`: true");
  EXPECT_EQ(text(at(*run(s, "measurementLog.export", parsed(R"({"rows":[3,"4",-1,2.0]})")), "rows")), "1");
  EXPECT_EQ(text(*run(s, "measurementLog.delete", parsed(R"({"all":true})"))), R"({"deleted":2,"remaining":0})");
  EXPECT_FALSE(s.is_enabled("measurementLog.delete"));
  EXPECT_EQ(text(*run(s, "measurementLog.list")), R"({"columns":[],"rows":[]})");
}

// The CSV text read back by Python's csv module gives the same cells; quoting only where
// a cell needs it.
TEST(AnalysisLog, ExportedCsvReadsBackWithPythonCsv) {
  if (!testing::python_has("csv")) BREVANTO_TOOL_MISSING() << "python3 is needed";
  Document d = plain(12, 8);
  Surface sel(kSel);
  sel.fill_rect({1, 1, 4, 4}, std::vector<float>{1.0f});
  sel.fill_rect({6, 2, 9, 6}, std::vector<float>{1.0f});
  d.selection = sel;
  Session s;
  open_doc(s, std::move(d));
  ASSERT_TRUE(run(s, "image.analysis.recordMeasurements", parsed(R"({"dateTime":"line\nbreak"})")));
  testing::TempDir dir;
  const auto path = (dir.path / "log.csv").string();
  auto written = run(s, "measurementLog.export", parsed(R"({"path":")" + path + R"("})"));
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(text(at(*written, "rows")), "3");
  const std::string csv = *at(*run(s, "measurementLog.export"), "csv").if_string();
  EXPECT_EQ(csv.find('\r'), std::string::npos);
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "Label,Date and Time,Document,Source,Scale,Scale Units,Scale Factor,Count,Area,Perimeter,Circularity,"
            "Height,Width,Gray Value (Minimum),Gray Value (Maximum),Gray Value (Mean),Gray Value (Median),"
            "Integrated Density,Histogram");
  EXPECT_NE(csv.find(R"("Cells, ""plate"" 1")"), std::string::npos);
  EXPECT_NE(csv.find(",Selection,"), std::string::npos);  // bare where no quote is needed
  const auto out = testing::python_code_oracle(R"PY(import csv, json, sys
with open(sys.argv[1], newline="") as f:
    print(json.dumps(list(csv.reader(f))))
)PY",
                                               {path});
  ASSERT_EQ(out.status, 0);
  const json::Value cells = parsed(out.out);
  const json::Array& lines = *cells.if_array();
  ASSERT_EQ(lines.size(), 4u);
  const auto listed = run(s, "measurementLog.list");
  ASSERT_TRUE(listed);
  const json::Array& rows = *at(*listed, "rows").if_array();
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Array& line = *lines[i + 1].if_array();
    const json::Value& values = at(rows[i], "values");
    EXPECT_EQ(*line[0].if_string(), *at(values, "label").if_string());
    EXPECT_EQ(*line[1].if_string(), "line\nbreak");
    EXPECT_EQ(*line[2].if_string(), "Cells, \"plate\" 1");
    EXPECT_EQ(*line[8].if_string(), text(at(values, "area")));
    std::string hist;
    for (const json::Value& c : *at(values, "histogram").if_array()) hist += (hist.empty() ? "" : " ") + text(c);
    EXPECT_EQ(*line[18].if_string(), hist);
  }
}

// ---- Count ------------------------------------------------------------------------------

TEST(AnalysisCount, EdgeCasesOfTheCountCommands) {
  Session s;
  open_doc(s, plain(50, 50));
  auto first = edit_checks::edited(s, "count.add", parsed(R"({"x":"a","point":[5,7,9]})"), "Count");
  EXPECT_EQ(text(at(first, "number")), "1");
  EXPECT_EQ(text(at(first, "groups")),
            R"([{"color":[1.0,0.0,0.0],"count":1,"labelSize":8,"markerSize":1,"name":"Count Group 1","points":[[5.0,7.0]],"visible":true}])");
  const std::string p = "invalid parameters for `";
  struct Refusal {
    const char* id;
    const char* params;
    const char* error;
  };
  const std::vector<Refusal> refusals{
      {"count.add", R"({"x":5})", "invalid parameters for `count.add`: pass `x` and `y`"},
      {"count.move", R"({"index":"x","to":1})", "invalid parameters for `count.move`: pass `to`: [x, y]"},
      {"count.remove", R"({"index":7})", "invalid parameters for `count.remove`: no marker 7"},
      {"count.remove", R"({"index":0,"group":3})", "invalid parameters for `count.remove`: no such count group"},
      {"count.remove", R"({"x":5})", "invalid parameters for `count.remove`: pass `index` or `x`/`y`"},
      {"count.remove", R"({"x":11.01,"y":7})", "no count marker there"},
      {"count.remove", R"({"x":5,"y":7,"radius":-1})", "no count marker there"},
      {"count.clear", R"({"group":1})", "invalid parameters for `count.clear`: no such count group"},
      {"count.deleteGroup", R"({"group":1})", "invalid parameters for `count.deleteGroup`: no such count group"},
      {"count.setGroup", R"({"group":4})", "invalid parameters for `count.setGroup`: no such count group"},
  };
  for (const Refusal& r : refusals) {
    const Measurement before = s.active_state()->doc->measurement;
    EXPECT_EQ(refused(s, r.id, parsed(r.params)), r.error) << r.id << " " << r.params;
    EXPECT_EQ(s.active_state()->doc->measurement, before);
  }
  {
    // A JSON value never holds an infinity (it becomes null), so an infinite coordinate
    // arrives as a missing one.
    const Measurement before = s.active_state()->doc->measurement;
    const json::Value inf(std::numeric_limits<double>::infinity());
    EXPECT_EQ(refused(s, "count.add", json::Object{{"point", json::Array{inf, json::Value(2.0)}}}),
              "invalid parameters for `count.add`: pass `x` and `y`");
    EXPECT_EQ(refused(s, "count.add", json::Object{{"x", json::Value(1.0)}, {"y", inf}}),
              "invalid parameters for `count.add`: pass `x` and `y`");
    EXPECT_EQ(s.active_state()->doc->measurement, before);
  }
  // Exactly 6 px away (the default radius) is hit.
  edit_checks::edited(s, "count.remove", parsed(R"({"x":11,"y":7})"), "Count");
  // Default colours of new groups, each active at once.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(run(s, "count.newGroup"));
  // A colour of another JSON type is refused and adds no group; a text that is no colour
  // gives a red group.
  EXPECT_EQ(refused(s, "count.newGroup", parsed(R"({"color":5,"name":"Z"})")),
            "invalid parameters for `count.newGroup`: `color`: invalid type: integer `5`, expected "
            "a string or a "
            "sequence");
  auto seventh = run(s, "count.newGroup", parsed(R"({"color":"#zz0000","name":"Z"})"));
  ASSERT_TRUE(seventh);
  const json::Array& groups = *at(*seventh, "groups").if_array();
  ASSERT_EQ(groups.size(), 8u);
  EXPECT_EQ(text(at(groups[7], "color")), "[1.0,0.0,0.0]");
  EXPECT_EQ(text(at(groups[1], "color")), "[0.0,0.6000000238418579,1.0]");
  EXPECT_EQ(text(at(groups[2], "color")), "[0.0,0.800000011920929,0.0]");
  EXPECT_EQ(text(at(groups[6], "color")), "[1.0,0.0,0.0]");
  EXPECT_EQ(text(at(groups[6], "name")), "\"Count Group 7\"");
  EXPECT_EQ(text(at(groups[7], "name")), "\"Z\"");
  EXPECT_EQ(text(at(*seventh, "activeGroup")), "7");
  // Sizes are clamped; a lone "group" activates; repeating it records nothing.
  auto sized = run(s, "count.setGroup", parsed(R"({"markerSize":4294967298,"labelSize":3})"));
  EXPECT_EQ(text(at(at(*sized, "groups").if_array()->back(), "markerSize")), "10");
  EXPECT_EQ(text(at(at(*sized, "groups").if_array()->back(), "labelSize")), "8");
  edit_checks::edited(s, "count.setGroup", parsed(R"({"group":2})"), "Count Group Options");
  const std::size_t steps = s.active_state()->history.entries().size();
  ASSERT_TRUE(run(s, "count.setGroup", parsed(R"({"group":2})")));
  ASSERT_TRUE(run(s, "count.setGroup", parsed(R"({"group":3,"active":false})")));
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  edit_checks::edited(s, "count.clear", parsed(R"({"group":"all"})"), "Clear Count");
}

// A list model of the count annex driven by random commands: numbering, nearest-marker
// ties, hidden groups, the active-group rules.
TEST(AnalysisCount, MatchesAListModelOverRandomCommands) {
  struct G {
    bool visible = true;
    std::vector<Point> points;
  };
  std::mt19937 rng(46);
  const int steps = std::max(40, static_cast<int>(400 * test_scale()));
  Session s;
  open_doc(s, plain(40, 40));
  std::vector<G> model;
  std::uint64_t active = 0;
  std::uniform_int_distribution<int> pick(0, 6), coord(0, 12), small(0, 4);
  for (int step = 0; step < steps; ++step) {
    const int op = pick(rng);
    const int x = coord(rng), y = coord(rng), g = small(rng);
    std::string id, params;
    bool ok = true;
    switch (op) {
      case 0: {  // add
        id = "count.add";
        params = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                 (g < 2 ? ",\"group\":" + std::to_string(g) : "") + "}";
        if (model.empty()) {
          model.push_back({});
          active = 0;
        }
        const std::size_t t = std::min<std::size_t>(g < 2 ? g : active, model.size() - 1);
        model[t].points.push_back(Point{double(x), double(y)});
        break;
      }
      case 1: {  // remove near a point, radius 3
        id = "count.remove";
        params = "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"radius\":3}";
        std::optional<std::pair<std::size_t, std::size_t>> best;
        double bd = 0;
        for (std::size_t gi = 0; gi < model.size(); ++gi) {
          if (!model[gi].visible) continue;
          for (std::size_t i = 0; i < model[gi].points.size(); ++i) {
            const double d = std::hypot(model[gi].points[i].x - x, model[gi].points[i].y - y);
            if (d <= 3 && (!best || d < bd)) best = {gi, i}, bd = d;
          }
        }
        ok = best.has_value();
        if (ok) model[best->first].points.erase(model[best->first].points.begin() + best->second);
        break;
      }
      case 2:
        id = "count.newGroup";
        params = "{}";
        model.push_back({});
        active = model.size() - 1;
        break;
      case 3:
        id = "count.deleteGroup";
        params = g < 3 ? "{\"group\":" + std::to_string(g) + "}" : "{}";
        {
          const std::uint64_t t = g < 3 ? g : active;
          ok = t < model.size();
          if (ok) {
            model.erase(model.begin() + t);
            active = model.empty() ? 0 : std::min<std::uint64_t>(active, model.size() - 1);
          }
        }
        break;
      case 4:
        id = "count.setGroup";
        params = "{\"group\":" + std::to_string(g) + ",\"visible\":" + (x % 2 ? "true" : "false") + "}";
        ok = static_cast<std::size_t>(g) < model.size();
        if (ok) model[g].visible = x % 2 != 0;
        break;
      case 5:
        id = "count.setGroup";
        params = "{\"group\":" + std::to_string(g) + "}";
        ok = static_cast<std::size_t>(g) < model.size();
        if (ok) active = g;
        break;
      default:
        id = "count.move";
        params = "{\"index\":0,\"to\":[" + std::to_string(y) + "," + std::to_string(x) + "]}";
        ok = active < model.size() && !model[active].points.empty();
        if (ok) model[active].points[0] = Point{double(y), double(x)};
        break;
    }
    auto r = run(s, id, parsed(params));
    ASSERT_EQ(r.has_value(), ok) << step << " " << id << " " << params << " " << (r ? "" : r.error());
    const Measurement& m = s.active_state()->doc->measurement;
    ASSERT_EQ(m.count_groups.size(), model.size()) << step;
    ASSERT_EQ(m.active_count_group, active) << step;
    for (std::size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(m.count_groups[i].points, model[i].points) << step;
      ASSERT_EQ(m.count_groups[i].visible, model[i].visible) << step;
    }
  }
}

// ---- Ruler and info ------------------------------------------------------------------------

// ---- Measurement scale and scale marker --------------------------------------------------

constexpr std::string_view kSetScale = "image.analysis.setMeasurementScale";
constexpr std::string_view kMarker = "image.analysis.placeScaleMarker";

std::string bad_of(std::string_view id, std::string_view message) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(message);
}

double number(const json::Value& v, std::string_view key) {
  const json::Number* n = at(v, key).if_number();
  return n != nullptr ? n->as_f64() : std::nan("");
}

TEST(AnalysisScale, SetMeasurementScaleQueriesSetsAndKeepsEqualScalesWithoutAStep) {
  Session s;
  open_doc(s, plain(40, 30));
  // Null and {} read the scale: the default one, and no step.
  for (const json::Value& query : {json::Value(), parsed("{}")}) {
    const std::size_t steps = s.active_state()->history.entries().size();
    auto r = run(s, kSetScale, query);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(text(at(*r, "text")), R"("1 pixels = 1.0000 pixels")");
    EXPECT_EQ(text(at(*r, "default")), "true");
    EXPECT_EQ(number(*r, "factor"), 1.0);
    EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  }
  // "default" on a default document records no step either.
  auto reset_default = run(s, kSetScale, parsed(R"({"preset":"default"})"));
  ASSERT_TRUE(reset_default) << reset_default.error();
  EXPECT_EQ(text(at(*reset_default, "default")), "true");
  EXPECT_EQ(s.active_state()->history.entries().size(), 1u);
  // Units alone keep both lengths (preset custom) and make one step.
  auto units = edit_checks::edited(s, kSetScale, parsed(R"({"units":"mm"})"), "Set Measurement Scale");
  EXPECT_EQ(text(at(units, "text")), R"("1 pixels = 1.0000 mm")");
  EXPECT_EQ(text(at(units, "default")), "false");
  // Two pixels to five millimetres: 2.5 mm per pixel.
  auto set = edit_checks::edited(s, kSetScale, parsed(R"({"pixelLength":2,"logicalLength":5})"), "Set Measurement Scale");
  EXPECT_EQ(number(set, "factor"), 2.5);
  EXPECT_EQ(number(set, "pixelLength"), 2.0);
  EXPECT_EQ(number(set, "logicalLength"), 5.0);
  EXPECT_EQ(text(at(set, "units")), R"("mm")");
  EXPECT_EQ(text(at(set, "text")), R"("2 pixels = 5.0000 mm")");
  // The same scale again: nothing changes, no step.
  const std::size_t steps = s.active_state()->history.entries().size();
  ASSERT_TRUE(run(s, kSetScale, parsed(R"({"pixelLength":2,"logicalLength":5,"units":"mm"})")));
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
  // Units with blanks are kept as given; "logicalUnits" stands in for a missing "units".
  auto blanks = edit_checks::edited(s, kSetScale, parsed(R"({"units":" µm "})"), "Set Measurement Scale");
  EXPECT_EQ(text(at(blanks, "units")), R"(" µm ")");
  auto logical = edit_checks::edited(s, kSetScale, parsed(R"({"pixelLength":0.5,"logicalUnits":"in"})"),
                                     "Set Measurement Scale");
  EXPECT_EQ(text(at(logical, "text")), R"("0.5 pixels = 5.0000 in")");
  EXPECT_EQ(number(logical, "factor"), 10.0);
  // Undo gives the scale back; the default preset then records a step.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(text(at(*run(s, kSetScale), "units")), R"(" µm ")");
  auto reset = edit_checks::edited(s, kSetScale, parsed(R"({"preset":"default"})"), "Set Measurement Scale");
  EXPECT_EQ(text(at(reset, "default")), "true");
}

TEST(AnalysisScale, SetMeasurementScaleRefusalsChangeNothing) {
  Session s;
  open_doc(s, plain(40, 30));
  ASSERT_TRUE(run(s, kSetScale, parsed(R"({"pixelLength":2,"logicalLength":5,"units":"mm"})")));
  const std::string positive = bad_of(kSetScale, "pixelLength and logicalLength must be positive");
  struct Case {
    const char* params;
    std::string message;
  } cases[] = {
      {R"({"pixelLength":0})", positive},
      {R"({"pixelLength":-3})", positive},
      {R"({"logicalLength":-1})", positive},
      {R"({"logicalLength":0,"units":"cm"})", positive},
      {R"({"units":"  "})", bad_of(kSetScale, "units must not be empty")},
      {R"({"logicalUnits":""})", bad_of(kSetScale, "units must not be empty")},
      {R"({"preset":"metric"})", bad_of(kSetScale, "unknown preset `metric` (default|custom)")},
      {R"({"preset":"inches"})", bad_of(kSetScale, "unknown preset `inches` (default|custom)")},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, kSetScale, parsed(c.params)), c.message) << c.params;
}

// The marker's group on top of the layer list, with its bar layer and, when the label is
// shown, its text layer above the bar.
struct Marker {
  const Layer* group = nullptr;
  const Layer* bar = nullptr;
  const Layer* label = nullptr;
};
Marker marker_of(const Document& d) {
  Marker m;
  if (d.layers.empty()) return m;
  m.group = &d.layers.back();
  const auto* g = m.group->content.get_if<LayerContent::Group>();
  if (g == nullptr) return m;
  if (!g->children.empty()) m.bar = &g->children.front();
  if (g->children.size() > 1) m.label = &g->children.back();
  return m;
}

TEST(AnalysisScale, PlaceScaleMarkerDrawsTheBarAndLabelAsOneStep) {
  struct Case {
    const char* params;
    std::vector<double> rect;
    bool label;
    std::array<float, 4> colour;
  } cases[] = {
      {"{}", {24, 758, 224, 761}, true, {0, 0, 0, 1}},
      {R"({"textPosition":"top"})", {24, 773, 224, 776}, true, {0, 0, 0, 1}},
      {R"({"displayText":false,"textPosition":"bottom"})", {24, 773, 224, 776}, false, {0, 0, 0, 1}},
      {R"({"color":"white","fontSize":40,"textPosition":"top"})", {24, 766, 224, 776}, true, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    open_doc(s, plain(1000, 800));
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    const json::Value r = edit_checks::edited(s, kMarker, parsed(c.params), "Place Scale Marker");
    ASSERT_TRUE(r.is_object());
    std::vector<double> rect;
    for (const json::Value& v : *at(r, "barRect").if_array()) rect.push_back(v.if_number()->as_f64());
    EXPECT_EQ(rect, c.rect);
    EXPECT_EQ(number(r, "pixels"), 200.0);
    EXPECT_EQ(text(at(r, "label")), R"("200 pixels")");
    const Document& d = *s.active_state()->doc;
    const Marker m = marker_of(d);
    ASSERT_NE(m.group, nullptr);
    EXPECT_EQ(m.group->name, "Measurement Scale Marker");
    EXPECT_EQ(number(r, "group"), static_cast<double>(m.group->id.value));
    ASSERT_NE(m.bar, nullptr);
    EXPECT_EQ(m.bar->name, "Scale Bar");
    EXPECT_EQ(number(r, "bar"), static_cast<double>(m.bar->id.value));
    const Surface* bar = m.bar->surface();
    ASSERT_NE(bar, nullptr);
    const Rect want{static_cast<std::int32_t>(c.rect[0]), static_cast<std::int32_t>(c.rect[1]),
                    static_cast<std::int32_t>(c.rect[2]), static_cast<std::int32_t>(c.rect[3])};
    EXPECT_EQ(bar->content_bounds(), want);
    EXPECT_EQ(bar->rgba(want.x0, want.y0), c.colour);
    EXPECT_EQ(bar->rgba(want.x1 - 1, want.y1 - 1), c.colour);
    EXPECT_EQ(bar->rgba(want.x0 - 1, want.y0)[3], 0.0f);
    if (c.label) {
      ASSERT_NE(m.label, nullptr);
      EXPECT_EQ(m.label->name, "200 pixels");
      EXPECT_EQ(number(r, "text"), static_cast<double>(m.label->id.value));
    } else {
      EXPECT_EQ(m.label, nullptr);
      EXPECT_TRUE(at(r, "text").is_null());
    }
    // One undo takes the group, the bar and the label away at once.
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before));
  }
  // The marker follows the scale: at 2.5 mm per pixel the default length of a fifth of the
  // width (500 mm) is a 200 px bar labelled "500 mm".
  Session s;
  open_doc(s, plain(1000, 800));
  ASSERT_TRUE(run(s, kSetScale, parsed(R"({"pixelLength":2,"logicalLength":5,"units":"mm"})")));
  auto r = run(s, kMarker, parsed(R"({"displayText":false})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(text(at(*r, "label")), R"("500 mm")");
  EXPECT_EQ(number(*r, "pixels"), 200.0);
  // An image 8 px high takes a marker with a bar 2 px thick.
  Session low;
  open_doc(low, plain(100, 8));
  auto thin = run(low, kMarker, parsed(R"({"displayText":false})"));
  ASSERT_TRUE(thin) << thin.error();
  const json::Array& thin_rect = *at(*thin, "barRect").if_array();
  EXPECT_EQ(thin_rect[3].if_number()->as_f64() - thin_rect[1].if_number()->as_f64(), 2.0);
}

TEST(AnalysisScale, PlaceScaleMarkerRefusalsChangeNothing) {
  struct Case {
    std::uint32_t w, h;
    const char* params;
    std::string message;
  } cases[] = {
      {1000, 800, R"({"length":0})", "length must be positive"},
      {1000, 800, R"({"length":-20})", "length must be positive"},
      {1000, 800, R"({"length":5000})", "a 5000 pixels bar is 5000.0 px; it must fit the 1000 px wide image"},
      {1000, 800, R"({"length":0.5})", "a 0.5 pixels bar is 0.5 px; it must fit the 1000 px wide image"},
      {3, 30, "{}", "a 0.5 pixels bar is 0.5 px; it must fit the 3 px wide image"},
      {100, 7, "{}", "the image is 7 px tall; a scale marker needs at least 8 px"},
      {1000, 800, R"({"textPosition":"left"})", "textPosition `left` (top|bottom)"},
      {1000, 800, R"({"color":"red"})", "color `red` (black|white)"},
  };
  for (const Case& c : cases) {
    Session s;
    open_doc(s, plain(c.w, c.h));
    EXPECT_EQ(refused(s, kMarker, parsed(c.params)), bad_of(kMarker, c.message)) << c.params;
  }
}

TEST(AnalysisRuler, ReadoutsAgainstAtan2AndHypot) {
  struct Case {
    const char* params;
    double w, h;
    std::optional<std::array<double, 2>> arm;
  };
  const std::vector<Case> cases{
      {R"({"start":[10,10],"end":[20,0]})", 10, -10, std::nullopt},           // 45
      {R"({"start":[10,10],"end":[0,10]})", -10, 0, std::nullopt},            // 180
      {R"({"start":[0,0],"end":[0,5]})", 0, 5, std::nullopt},                 // -90
      {R"({"start":[0,0],"end":[5,0],"protractor":[0,-7]})", 5, 0, {{0, -7}}},  // 90
      {R"({"start":[1,1],"end":[11,1],"protractor":[11,-2.6397]})", 10, 0, {{10, -3.6397}}},
  };
  if (!testing::python_has("math")) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  for (const Case& c : cases) {
    Session s;
  open_doc(s, plain(30, 30));
    ASSERT_TRUE(run(s, "image.analysis.setMeasurementScale",
                    parsed(R"({"pixelLength":2,"logicalLength":5,"units":"mm"})")));
    auto r = run(s, "image.analysis.rulerTool", parsed(c.params));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(s.active_state()->history.entries().back(), "Set Measurement Scale");  // no step for the ruler
    const json::Value& info = at(at(*r, "ruler"), "info");
    std::string code = "import math\nw,h=" + std::to_string(c.w) + "," + std::to_string(c.h) +
                       "\na=math.degrees(math.atan2(-h,w))\nl=math.hypot(w,h)\n";
    if (c.arm)
      code += "b=math.degrees(math.atan2(-(" + std::to_string((*c.arm)[1]) + ")," + std::to_string((*c.arm)[0]) +
              "))\na=abs(a-b)\na=360-a if a>180 else a\n";
    code += "print(round(a,4), round(l,4), round(l*2.5,4))";
    const auto out = testing::python_code_oracle(code, {});
    ASSERT_EQ(out.status, 0);
    std::istringstream in(out.out);
    double angle = 0, l1 = 0, length = 0;
    in >> angle >> l1 >> length;
    EXPECT_NEAR(at(info, "angle").if_number()->as_f64(), angle, 1e-9) << c.params;
    EXPECT_NEAR(at(info, "l1").if_number()->as_f64(), l1, 1e-9) << c.params;
    EXPECT_NEAR(at(info, "length").if_number()->as_f64(), length, 1e-9) << c.params;
    EXPECT_EQ(text(at(info, "units")), "\"mm\"");
  }
}

TEST(AnalysisRuler, StraightenAngleAndRefusals) {
  const auto g = [](double ex, double ey) {
    return analysis_cmds::straighten_angle(Ruler{{0, 0}, {ex, ey}, std::nullopt});
  };
  const double a100 = 100 * M_PI / 180.0;
  EXPECT_NEAR(g(100 * std::cos(a100), -100 * std::sin(a100)), 10, 1e-9);
  // Exactly 45 and 135 degrees: the halves 0.5 and 1.5 round away from zero.
  EXPECT_EQ(g(100, -100), -45);
  EXPECT_EQ(g(-100, -100), -45);
  EXPECT_EQ(g(100, 0), 0);
  EXPECT_EQ(g(0, 100), 0);
  Session s;
  open_doc(s, plain(20, 20));
  EXPECT_EQ(refused(s, "image.analysis.straightenLayer", json::Value()),
            "command `image.analysis.straightenLayer` is not available right now: no ruler line");
  EXPECT_EQ(analysis_cmds::trim_num(3.0), "3");
  EXPECT_EQ(analysis_cmds::trim_num(2.5), "2.5");
  EXPECT_EQ(analysis_cmds::trim_num(-0.0), "0");
  auto info = run(s, "image.analysis.info");
  ASSERT_TRUE(info);
  EXPECT_EQ(text(at(*info, "ruler")), "null");
  EXPECT_EQ(text(at(*info, "notes")), "0");
  EXPECT_EQ(text(at(*info, "logRows")), "0");
  EXPECT_EQ(text(at(at(*info, "scale"), "units")), "\"pixels\"");
  Session none;
  EXPECT_EQ(refused(none, "image.analysis.info", json::Value()),
            "command `image.analysis.info` is not available right now: no document open");
  EXPECT_EQ(refused(none, "measurementLog.delete", json::Value()),
            "command `measurementLog.delete` is not available right now: the Measurement Log is empty");
  EXPECT_TRUE(run(none, "measurementLog.list"));
}

}  // namespace analysis_cmds_test
}  // namespace brevanto
