// The finite-number check over the text records: the path of the first NaN or infinite
// number of a character or paragraph style, a box or a warp, as the records of a text
// layer's content write them; the style sheets never fail it.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/text/text_model.hpp"
#include "doc/text/text_styles.hpp"
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

namespace brevanto::finite {
namespace doc_text_finite_test {
using text::CharStyle;
using text::ParagraphStyle;


// The text members of a text layer's content, written as the manifest writes them.
struct Content {
  std::vector<text::TextRun> runs;
  std::vector<text::ParagraphRun> paragraphs;
  text::TextShape shape;
  std::optional<text::TextWarp> warp;
  void serialize(Sink& s) const {
    // The order of these keys is what the expected paths rest on: a bad number in a paragraph is
    // reported ahead of one in the warp, whichever was set first.
    s.begin_object();
    record::field(s, "runs", runs);
    record::field(s, "paragraphs", paragraphs);
    record::field(s, "shape", shape);
    record::field(s, "warp", warp);
    s.end_object();
  }
};

TEST(TextFinite, CharStyleFieldsInDeclarationOrder) {
  CharStyle fine;
  // Two entries are needed so that a case can spoil index 1 and show that the path carries the
  // real position.
  fine.variations = {{"wght", 500}, {"opsz", 12}};
  // Copies the good style, applies the edit to the copy and returns it, so the rows of the table
  // stay independent and each holds just its own bad numbers.
  auto with = [&](auto edit) {
    CharStyle s = fine;
    edit(s);
    return s;
  };
  const std::pair<CharStyle, const char*> cases[] = {
      {fine, "(passed)"},
      {with([](CharStyle& s) { s.size_pt = kNaN; }), "size_pt"},
      {with([](CharStyle& s) { s.color.c[2] = kInf; }), "color.c[2]"},
      {with([](CharStyle& s) { s.color.alpha = -kInf; }), "color.alpha"},
      {with([](CharStyle& s) { s.tracking = kNaN; }), "tracking"},
      {with([](CharStyle& s) { s.leading_pt = kNaN; }), "leading_pt"},
      {with([](CharStyle& s) { s.baseline_shift_pt = kInf; }), "baseline_shift_pt"},
      {with([](CharStyle& s) { s.horizontal_scale = kNaN; }), "horizontal_scale"},
      {with([](CharStyle& s) { s.vertical_scale = kNaN; }), "vertical_scale"},
      {with([](CharStyle& s) { s.kern = kNaN; }), "kern"},
      {with([](CharStyle& s) { s.variations[1].value = kNaN; }), "variations[1].value"},
      // The first in declaration order wins.
      {with([](CharStyle& s) {
         // Here kern is set before size_pt, yet size_pt is expected, so the result follows the
         // written order and not the order of assignment.
         s.kern = kNaN;
         s.size_pt = kNaN;
       }),
       "size_pt"},
      {with([](CharStyle& s) {
         // The variations are written after the scales, so the infinite axis value stays hidden
         // behind vertical_scale.
         s.variations[0].value = kInf;
         s.vertical_scale = kNaN;
       }),
       "vertical_scale"},
  };
  for (const auto& [style, path] : cases) EXPECT_EQ(failure_path(check(style)), path);
}

TEST(TextFinite, ParagraphStyleFields) {
  // Entry i here names the member at entry i of the pointer list below. The two lists must be kept
  // in step, since the loop bound comes from this one alone.
  const char* fields[] = {"first_line_indent_pt", "start_indent_pt", "end_indent_pt",
                          "space_before_pt", "space_after_pt", "auto_leading"};
  float ParagraphStyle::*members[] = {
      &ParagraphStyle::first_line_indent_pt, &ParagraphStyle::start_indent_pt,
      &ParagraphStyle::end_indent_pt, &ParagraphStyle::space_before_pt,
      &ParagraphStyle::space_after_pt, &ParagraphStyle::auto_leading};
  EXPECT_EQ(failure_path(check(ParagraphStyle{})), "(passed)");
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    ParagraphStyle s;
    // Even positions get a NaN and odd ones an infinity, so both kinds of bad number are tried:
    // first_line_indent_pt (0) is NaN, start_indent_pt (1) is infinite.
    s.*members[i] = i % 2 == 0 ? kNaN : kInf;
    EXPECT_EQ(failure_path(check(s)), fields[i]);
  }
}

TEST(TextFinite, PathsInsideTheLayerContent) {
  Content fine;
  // Two runs and one paragraph are the least that the indexes below need: runs[1], runs[0] and
  // paragraphs[0].
  fine.runs = {{3, CharStyle{}}, {2, CharStyle{}}};
  fine.paragraphs = {{5, ParagraphStyle{}}};
  fine.shape = text::TextShape{text::TextShape::Box{0, 0, 200, 100}};
  // The warp has to be present because two of the edits write through c.warp without a test.
  fine.warp = text::TextWarp{"warpArc", 50, 0, 0, true};
  auto with = [&](auto edit) {
    Content c = fine;
    edit(c);
    return c;
  };
  const std::pair<Content, const char*> cases[] = {
      {fine, "(passed)"},
      {with([](Content& c) { c.runs[1].style.kern = kNaN; }), "runs[1].style.kern"},
      {with([](Content& c) { c.runs[0].style.color.c[0] = kNaN; }), "runs[0].style.color.c[0]"},
      {with([](Content& c) { c.paragraphs[0].style.auto_leading = kNaN; }),
       "paragraphs[0].style.auto_leading"},
      {with([](Content& c) { c.shape = text::TextShape{text::TextShape::Box{0, 0, 1, kInf}}; }),
       "shape.Box.height"},
      {with([](Content& c) { c.warp->vertical_distortion = kNaN; }), "warp.vertical_distortion"},
      {with([](Content& c) {
         // Both the warp and a paragraph are spoiled; the paragraph wins because Content writes
         // "paragraphs" before "warp".
         c.warp->value = kNaN;
         c.paragraphs[0].style.space_after_pt = kNaN;
       }),
       "paragraphs[0].style.space_after_pt"},
  };
  for (const auto& [content, path] : cases) EXPECT_EQ(failure_path(check(content)), path);
  // An absent leading or warp holds no number to test.
  Content absent = fine;
  absent.warp.reset();
  EXPECT_EQ(failure_path(check(absent)), "(passed)");
}

TEST(TextFinite, StyleSheetsNeverFail) {
  text_styles::TextStyles t;
  // The attributes are kept as parsed JSON, and JSON has no way to write NaN or infinity, so large
  // but finite values such as 1e38 are the furthest a sheet can go here.
  t.character = {{1, "A", *json::parse(R"({"size_pt": 1e38, "kern": -3.5})")->if_object()}};
  t.psd_raw = *json::parse("[1.5, -2, 1e300]");
  EXPECT_EQ(failure_path(check(t)), "(passed)");
}

}  // namespace
}  // namespace brevanto::finite
