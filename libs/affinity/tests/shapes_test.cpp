// The twenty parametric shape classes against a Python evaluation of their formulas
// (shapes_oracle.py, written from the same description and run as a separate program),
// point by point within 1e-9, and the edge cases of counts, sweeps and flags.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "affinity/model.hpp"
#include "affinity/outline.hpp"
#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "bytes_builder.hpp"

namespace brevanto::affinity::shapes_test {
namespace {

// The type of the literal picks the alternative, so its form matters: 6.0 is a double and becomes
// one Float, true becomes a Bool, and 4 is an int, which stream_of turns into an array of four
// enums.
struct Param {
  const char* tag;
  std::variant<double, bool, std::vector<double>, int> value;  // int: a CTyp list of that many round corners
};

// A parameter left out of a case is absent from both the stream and the JSON, so such a case also
// compares the defaults of the two sides.
struct Case {
  const char* cls;
  std::array<double, 4> box;
  std::vector<Param> params;
};

// The oracle input and the comparison each call this function and pair their results by position,
// so it must give the same cases in the same order on each call.
std::vector<Case> cases() {
  return {
      {"ShpE", {0, 0, 40, 20}, {}},
      {"ShpD", {-5, 2, 15, 22}, {}},
      {"ShpT", {0, 0, 10, 8}, {{"Pos ", 0.2}}},
      {"ShTz", {0, 0, 10, 8}, {{"PosL", 0.1}, {"PosR", 0.6}}},
      {"ShNR", {0, 0, 30, 20}, {}},
      {"ShRR", {0, 0, 30, 20}, {{"ShCR", std::vector<double>{0.1}}, {"CTyp", 4}}},
      {"ShRR", {0, 0, 30, 20}, {{"ShCR", std::vector<double>{0.9}}, {"CTyp", 4}}},
      {"ShPy", {0, 0, 20, 20}, {{"Side", 6.0}}},
      {"ShPy", {0, 0, 20, 10}, {{"Side", 5.0}, {"Smth", true}, {"Curv", 1.0}}},
      {"ShSt", {0, 0, 10, 10}, {{"Pnts", 5.5}, {"IRad", 0.4}}},
      {"ShSt", {0, 0, 10, 10}, {{"Pnts", 2.0}}},
      {"ShDS", {0, 0, 30, 30}, {{"Pnts", 3.0}}},
      {"ShDS", {0, 0, 30, 30}, {{"Pnts", 40.0}, {"IRad", 0.99}, {"PRad", 0.1}}},
      {"ShSS", {0, 0, 24, 24}, {{"Side", 7.0}, {"COut", 0.3}}},
      {"ShCg", {0, 0, 50, 50}, {{"Teth", 9.4}}},
      {"ShCg", {0, 0, 50, 50}, {{"Hole", 0.0}}},
      {"ShCl", {0, 0, 40, 30}, {{"Bubl", 7.0}}},
      {"ShCl", {0, 0, 40, 30}, {{"Bubl", 500.0}}},
      {"ShHt", {0, 0, 30, 28}, {}},
      {"ShTr", {0, 0, 20, 30}, {{"Ball", 0.3}, {"Bend", 0.2}}},
      {"ShDA", {0, 0, 40, 20}, {{"Thck", 0.5}}},
      {"ShCR", {0, 0, 40, 30}, {{"TlRP", 0.8}}},
      {"ShCE", {0, 0, 40, 30}, {{"TlAn", 0.3}}},
      {"ShPi", {0, 0, 20, 20}, {{"AngS", 5.0}, {"AngE", 1.0}}},
      {"ShPi", {0, 0, 20, 20}, {{"AngS", 0.0}, {"AngE", 20.0}, {"IRad", 0.5}}},
      {"ShPi", {0, 0, 20, 20}, {{"AngS", 0.5}, {"AngE", std::numbers::pi / 2 + 0.5}}},
      {"ShSg", {0, 0, 20, 20}, {{"Angl", 7.0}, {"Pos0", 0.1}, {"Pos1", 0.05}}},
      {"ShCr", {0, 0, 30, 30}, {}},
  };
}

struct Built {
  Stream stream;
};

// The shape is the stream's one object, at index 0, which is the index the tests hand to
// shapes::shape.
Stream stream_of(const Case& c) {
  Stream s;
  Object o;
  o.class_ = tag(c.cls);
  o.classes = {o.class_};
  for (const Param& p : c.params) {
    Value v;
    if (const auto* d = std::get_if<double>(&p.value)) v = value::Float{*d};
    else if (const auto* b = std::get_if<bool>(&p.value)) v = value::Bool{*b};
    else if (const auto* l = std::get_if<std::vector<double>>(&p.value)) v = value::Floats{*l};
    else {
      // The int is a count here: 4 gives an array of four Enum{0, 0} values.
      value::Array a;
      for (int i = 0; i < std::get<int>(p.value); ++i) a.v.push_back(value::Enum{0, 0});
      v = std::move(a);
    }
    o.fields.push_back(Field{tag(p.tag), std::move(v)});
  }
  s.objects.push_back(std::move(o));
  return s;
}

std::string oracle_input() {
  std::string out = "[";
  for (const Case& c : cases()) {
    char box[200];
    // Seventeen significant digits carry a double through text and back unchanged, so both sides
    // start from equal boxes. A number takes at most 24 characters, so four of them with their
    // brackets and commas need 101 at most.
    std::snprintf(box, sizeof box, "[%.17g,%.17g,%.17g,%.17g]", c.box[0], c.box[1], c.box[2], c.box[3]);
    // Before the first case the string holds just the opening bracket, so a size above 1 means
    // that a comma is due.
    out += std::string(out.size() > 1 ? "," : "") + "{\"class\":\"" + c.cls + "\",\"box\":" + box + ",\"params\":{";
    bool first = true;
    for (const Param& p : c.params) {
      out += std::string(first ? "" : ",") + "\"" + p.tag + "\":";
      first = false;
      char num[64];
      // A list is written with its first element alone, so a list in the table must hold exactly
      // one value. An int comes out as the fixed text [4], which agrees with the 4 in both CTyp
      // entries.
      if (const auto* d = std::get_if<double>(&p.value)) std::snprintf(num, sizeof num, "%.17g", *d), out += num;
      else if (const auto* b = std::get_if<bool>(&p.value)) out += *b ? "true" : "false";
      else if (const auto* l = std::get_if<std::vector<double>>(&p.value)) std::snprintf(num, sizeof num, "[%.17g]", (*l)[0]), out += num;
      else out += "[4]";
    }
    out += "}}";
  }
  return out + "]";
}

// A value that is not a number becomes NaN, and EXPECT_NEAR fails on NaN, so a malformed oracle
// result cannot pass as a match.
double num(const json::Value& v) { return v.if_number() ? v.if_number()->as_f64() : NAN; }

TEST(AfFileShapes, OutlinesEqualThePythonEvaluation) {
  const auto dir = brevanto::testing::process_temp_dir();
  const auto input = dir / "shapes-oracle-input.json";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the tool reads the file.
  std::ofstream(input) << oracle_input();
  const auto run = brevanto::testing::run_tool({"/usr/bin/python3", BREVANTO_SHAPES_ORACLE}, {.input = input});
  ASSERT_EQ(run.status, 0);
  auto parsed = json::parse(run.out);
  ASSERT_TRUE(parsed) << run.out.substr(0, 200);
  const json::Array& want = *parsed->if_array();
  const auto all = cases();
  // The loop below indexes want by case number, so a different length has to stop the test here.
  ASSERT_EQ(want.size(), all.size());
  const auto empty = testing::container_of({});
  auto arc = container::Archive::open(empty, 1, 1);
  ASSERT_TRUE(arc);
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Case& c = all[i];
    SCOPED_TRACE(std::string(c.cls) + " case " + std::to_string(i));
    const Stream s = stream_of(c);
    // Each case gets its own Reader, so the warnings checked below belong to this case alone.
    Reader r{s, *arc, {}, 0, {}, 72, 0, 1u << 30};
    const auto got = shapes::shape(r, 0, c.box[0], c.box[1], c.box[2], c.box[3], Affine::identity());
    ASSERT_TRUE(got);
    // Cases in the table must be ones that import without a warning; shapes that warn belong in
    // the next test.
    EXPECT_TRUE(r.warnings.empty());
    const json::Value& w = want[i];
    EXPECT_EQ(got->even_odd, *w.find("even_odd")->if_bool());
    const json::Array& subs = *w.find("subpaths")->if_array();
    ASSERT_EQ(got->path.subpaths.size(), subs.size());
    for (std::size_t k = 0; k < subs.size(); ++k) {
      const SubPath& sp = got->path.subpaths[k];
      const json::Array& start = *subs[k].find("start")->if_array();
      EXPECT_NEAR(sp.start.x, num(start[0]), 1e-9);
      EXPECT_NEAR(sp.start.y, num(start[1]), 1e-9);
      // Closedness is a fixed expectation for each sub-path and is not read from the oracle's
      // output.
      EXPECT_TRUE(sp.closed);
      const json::Array& segs = *subs[k].find("segments")->if_array();
      ASSERT_EQ(sp.segments.size(), segs.size());
      for (std::size_t j = 0; j < segs.size(); ++j) {
        const json::Array& n = *segs[j].if_array();
        // A segment is six numbers in a row, the x and y of its three points, so point q = 1 is
        // n[2] and n[3].
        for (int q = 0; q < 3; ++q) {
          EXPECT_NEAR(sp.segments[j][q].x, num(n[2 * q]), 1e-9) << "segment " << j;
          EXPECT_NEAR(sp.segments[j][q].y, num(n[2 * q + 1]), 1e-9) << "segment " << j;
        }
      }
    }
  }
}

TEST(AfFileShapes, CountsSweepsAndWarnings) {
  const auto empty = testing::container_of({});
  auto arc = container::Archive::open(empty, 1, 1);
  ASSERT_TRUE(arc);
  // The outline is dereferenced unchecked, so a case given to this helper must yield a shape, even
  // when it also warns. The pair holds its own copy, so it outlives the local stream and reader.
  auto run = [&](const Case& c) {
    const Stream s = stream_of(c);
    Reader r{s, *arc, {}, 0, {}, 72, 0, 1u << 30};
    auto o = shapes::shape(r, 0, c.box[0], c.box[1], c.box[2], c.box[3], Affine::identity());
    return std::make_pair(*o, r.warning_list());
  };
  EXPECT_EQ(run({"ShSt", {0, 0, 1, 1}, {{"Pnts", 20000.0}}}).first.path.subpaths[0].segments.size(), 19999u);
  EXPECT_EQ(run({"ShDS", {0, 0, 1, 1}, {{"Pnts", 4.0}}}).first.path.subpaths[0].segments.size(), 15u);
  // 512 segments for a request of 500 show that the parameter does not map one to one to segments.
  EXPECT_EQ(run({"ShCl", {0, 0, 1, 1}, {{"Bubl", 500.0}}}).first.path.subpaths[0].segments.size(), 512u);
  // A full turn is four arc segments and the line to the centre.
  EXPECT_EQ(run({"ShPi", {0, 0, 1, 1}, {}}).first.path.subpaths[0].segments.size(), 5u);
  // A quarter turn needs one arc segment, plus the line to the centre.
  EXPECT_EQ(run({"ShPi", {0, 0, 1, 1}, {{"AngS", 0.0}, {"AngE", std::numbers::pi / 2}}}).first.path.subpaths[0].segments.size(), 2u);
  // A start angle far from the end is brought round without a loop of additions.
  EXPECT_EQ(run({"ShPi", {0, 0, 1, 1}, {{"AngS", 1e300}, {"AngE", 0.0}}}).first.path.subpaths.size(), 1u);
  // A hole of zero leaves a single sub-path, yet the even-odd flag stays set.
  EXPECT_EQ(run({"ShCg", {0, 0, 1, 1}, {{"Hole", 0.0}}}).first.path.subpaths.size(), 1u);
  EXPECT_TRUE(run({"ShCg", {0, 0, 1, 1}, {{"Hole", 0.0}}}).first.even_odd);
  EXPECT_EQ(run({"ShSt", {0, 0, 1, 1}, {{"CrcO", 0.5}}}).second,
            (std::vector<std::string>{"stars with rounded or curved points (imported with sharp points)"}));
  // An unknown class still returns an outline, together with exactly one warning.
  EXPECT_EQ(run({"ShQq", {0, 0, 1, 1}, {}}).second,
            (std::vector<std::string>{"an unrecognized parametric shape (imported as its bounding ellipse)"}));
  // A negative radius gives sharp corners although four corner types are present. The start point
  // and three segments make the four corners, and closing the path supplies the last edge.
  const auto plain = run({"ShRR", {0, 0, 10, 10}, {{"ShCR", std::vector<double>{-1.0}}, {"CTyp", 4}}});
  EXPECT_EQ(plain.first.path.subpaths[0].segments.size(), 3u);
}

}  // namespace
}  // namespace brevanto::affinity::shapes_test
