// The finite-number check over the document annexes' stored forms: every float of the
// measurement (scale, count-group colours and points, ruler) and of the notes is tested,
// at the location the document record gives it.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "doc/model/annex.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_annex_finite_test {

// The edits below take a double, and those for colour components narrow it with float(v). NaN and
// both infinities survive that conversion, so one set of bad values serves fields of either width.
constexpr double kNaN64 = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf64 = std::numeric_limits<double>::infinity();

// The annexes where the manifest's document record holds them.
struct DocumentHolder {
  Measurement measurement;
  std::vector<Note> notes;
  // No case spoils the slices or the variables; they are written so that the check also walks
  // through them and has to pass.
  Slices slices;
  Variables variables;
  void serialize(Sink& s) const {
    s.begin_object();
    // The extra object puts document at the head of every path, as in document.notes[0].popup[3].
    s.key("document");
    s.begin_object();
    record::field(s, "measurement", measurement);
    record::field(s, "notes", notes);
    record::field(s, "slices", slices);
    record::field(s, "variables", variables);
    s.end_object();
    s.end_object();
  }
};

// Every element the cases reach by index or through an optional must exist here: two count groups
// with points in the second, a ruler with its protractor, and two notes.
DocumentHolder sample() {
  DocumentHolder d;
  CountGroup g;
  g.points = {Point{1, 2}, Point{3, 4}};
  d.measurement.count_groups = {CountGroup{}, g};
  // The third point is the protractor, which a case dereferences, so it may not be left out.
  d.measurement.ruler = Ruler{Point{0, 0}, Point{5, 5}, Point{9, 1}};
  d.notes = {Note{}, Note{}};
  d.slices.list.resize(2);
  return d;
}

TEST(DocAnnexFinite, EveryFloatIsTestedWhereItSits) {
  // The untouched sample has to pass first; otherwise a path reported below might not come from
  // the edit.
  EXPECT_EQ(failure_path(check(sample())), "(passed)");
  const struct {
    // A plain function pointer is enough because the lambdas capture nothing; the bad value
    // arrives as an argument, which lets one edit serve all three values.
    void (*edit)(DocumentHolder&, double);
    std::string path;
  } cases[] = {
      {[](DocumentHolder& d, double v) { d.measurement.scale.pixel_length = v; },
       "document.measurement.scale.pixel_length"},
      {[](DocumentHolder& d, double v) { d.measurement.scale.logical_length = v; },
       "document.measurement.scale.logical_length"},
      {[](DocumentHolder& d, double v) { d.measurement.count_groups[1].points[1].x = v; },
       "document.measurement.count_groups[1].points[1][0]"},
      {[](DocumentHolder& d, double v) { d.measurement.count_groups[0].color.c[2] = float(v); },
       "document.measurement.count_groups[0].color.c[2]"},
      {[](DocumentHolder& d, double v) { d.measurement.count_groups[1].color.alpha = float(v); },
       "document.measurement.count_groups[1].color.alpha"},
      {[](DocumentHolder& d, double v) { d.measurement.ruler->end.y = v; },
       "document.measurement.ruler.end[1]"},
      {[](DocumentHolder& d, double v) { d.measurement.ruler->protractor->x = v; },
       "document.measurement.ruler.protractor[0]"},
      {[](DocumentHolder& d, double v) { d.notes[1].position.y = v; }, "document.notes[1].position[1]"},
      {[](DocumentHolder& d, double v) { d.notes[0].popup[3] = v; }, "document.notes[0].popup[3]"},
      {[](DocumentHolder& d, double v) { d.notes[1].color.c[0] = float(v); },
       "document.notes[1].color.c[0]"},
  };
  // Ten edits with three bad values each give thirty checks. A point is written as a pair, so x is
  // expected as [0] and y as [1]: spoiling ruler->end.y must report ruler.end[1].
  for (const auto& c : cases)
    for (double bad : {kNaN64, kInf64, -kInf64}) {
      DocumentHolder d = sample();
      c.edit(d, bad);
      EXPECT_EQ(failure_path(check(d)), c.path);
    }
}

}  // namespace doc_annex_finite_test
}  // namespace brevanto::finite
