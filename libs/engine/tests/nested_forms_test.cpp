// The nested forms commands take inside their parameters (a path, a paint, a stroke, a
// channel target, a contour), read through their field lists: their refusals in the
// order their readers document, their older key spellings, and the members of the wrong
// type that they ignore; an array is never read as a form's positional form.
#include <gtest/gtest.h>

#include <string>

#include "base/json.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/commands/vector/style_forms.hpp"

namespace brevanto {
namespace nested_forms_test {

// Feeds short JSON texts to the form parsers and checks either the exact refusal or the value
// built from the form. Text passes through parsed() first; a typo in a test's JSON is recorded as
// a failure there and carries on as null. The refusal tables include forms that break two rules at
// once, so the expected message also fixes which check runs first. Accepted values are compared
// field by field or turned back into JSON with path_json and fill_json.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// Positions in the messages count from 0: "knot 0.1" is the second knot of the first subpath. A
// bare array is accepted for a knot, as [x, y], but not for a subpath or for the whole path.
TEST(NestedForms, PathRefusalsInOrder) {
  struct Case {
    const char* form;
    const char* message;
  };
  const Case cases[] = {
      {"5", "path needs `subpaths`"},
      {"{}", "path needs `subpaths`"},
      {R"({"subpaths":{}})", "path needs `subpaths`"},
      {R"([[{"knots":[]}]])", "path needs `subpaths`"},
      {R"({"subpaths":[5]})", "subpath 0 needs `knots`"},
      {R"({"subpaths":[{"knots":[]},[[[1,2]]]]})", "subpath 1 needs `knots`"},
      {R"({"subpaths":[{"knots":[[1]]}]})", "knot 0.0: expected [x, y]"},
      {R"({"subpaths":[{"knots":[[1,2],{"in":[1,2]}]}]})", "knot 0.1: missing anchor"},
      {R"({"subpaths":[{"knots":[{"anchor":[1,"2"]}]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths":[{"knots":[5]}]})", "knot 0.0: missing anchor"},
      {R"({"subpaths":[{"knots":[],"op":"bogus"}]})", "subpath 0: unknown op `bogus`"},
  };
  for (const Case& c : cases) {
    const auto r = vector_cmds::parse_path(parsed(c.form));
    // Must stop the test here, because error() may not be read from a result that holds a value.
    ASSERT_FALSE(r.has_value()) << c.form;
    EXPECT_EQ(r.error(), c.message) << c.form;
  }
}

TEST(NestedForms, PathSpellingsAndIgnoredMembers) {
  const auto r = vector_cmds::parse_path(parsed(R"({"subpaths":[
      {"knots":[{"anchor":{"x":1,"y":2},"inCtrl":[3,4],"out":"no","out_ctrl":[5,6],"smooth":1},
                {"anchor":[7,8],"in":[9,10],"in_ctrl":[0,0],"smooth":true}],
       "closed":"no","op":"XOR"},
      {"knots":[[1,1]],"closed":false}],
    "fill_rule":"even-odd","inverted":true})"));
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->subpaths.size(), 2u);
  const vector::Subpath& a = r->subpaths[0];
  ASSERT_EQ(a.knots.size(), 2u);
  // `out` has the wrong type, so `out_ctrl` is used in its place; `smooth` is 1, not a boolean,
  // and stays false.
  EXPECT_EQ(a.knots[0], (vector::Knot{{1, 2}, {3, 4}, {5, 6}, false}));
  // `in` wins over `in_ctrl`, and the missing out handle falls on the anchor, 7, 8.
  EXPECT_EQ(a.knots[1], (vector::Knot{{7, 8}, {9, 10}, {7, 8}, true}));
  // "no" isn't a boolean, so it is ignored and the subpath keeps the default, closed.
  EXPECT_TRUE(a.closed);
  EXPECT_EQ(a.op, vector::PathOp::Exclude);
  EXPECT_FALSE(r->subpaths[1].closed);
  EXPECT_EQ(r->subpaths[1].knots[0], (vector::Knot{{1, 1}, {1, 1}, {1, 1}, false}));
  EXPECT_EQ(r->fill_rule, vector::FillRule::EvenOdd);
  EXPECT_TRUE(r->inverted);
  // The newer spelling wins; a fill rule or inverted flag of another type is ignored.
  const auto b = vector_cmds::parse_path(parsed(R"({"subpaths":[],"fillRule":"nonzero","fill_rule":"evenodd","inverted":1})"));
  // An empty `subpaths` array is a valid path; only a missing one or one of another type is
  // refused.
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->fill_rule, vector::FillRule::NonZero);
  EXPECT_FALSE(b->inverted);
  // The answer form reads back as the same path.
  EXPECT_EQ(vector_cmds::parse_path(vector_cmds::path_json(*r)), *r);
}

TEST(NestedForms, StrokeRefusalsInOrder) {
  struct Case {
    const char* form;
    const char* message;
  };
  // The order shows in the doubled cases. {"cap":1,"width":-1} has two faults and reports `width`,
  // since numbers are checked before strings; {"join":2,"align":3} reports `align` before `join`.
  // A null `color` is refused outright, even with a usable `fill` beside it.
  const Case cases[] = {
      {"3", "stroke must be an object or null"},
      {R"({"cap":1,"width":-1})", "`width` must be a finite number between 0 and 1000000"},
      {R"({"opacity":"x"})", "`opacity` must be a finite number between 0 and 100"},
      {R"({"miterLimit":0.5,"dashOffset":1e9})", "`miterLimit` must be a finite number between 1 and 500"},
      {R"({"dashOffset":1e9})", "`dashOffset` must be a finite number between -1000000 and 1000000"},
      {R"({"join":2,"align":3})", "`align` must be a string"},
      {R"({"join":2,"cap":"round"})", "`join` must be a string"},
      {R"({"color":null,"fill":"#ff0000"})", "stroke colour cannot be null"},
      {R"({"fill":{"x":1}})", R"(unrecognised fill {"x":1})"},
      {R"({"align":"middle"})", "unknown align `middle`"},
      {R"({"cap":"x"})", "unknown cap `x`"},
      {R"({"join":"x"})", "unknown join `x`"},
      {R"({"dashes":"x"})", "`dashes` must be an array (multiples of the width)"},
      {R"({"dashes":[1,-1]})", "dash lengths must be finite numbers between 0 and 10000 widths"},
  };
  const Color black{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  for (const Case& c : cases) {
    // With no current stroke, the members that a form leaves out can't come from an earlier one.
    const auto r = vector_cmds::parse_stroke(parsed(c.form), std::nullopt, black);
    ASSERT_FALSE(r.has_value()) << c.form;
    EXPECT_EQ(r.error(), c.message) << c.form;
  }
}

// Members present in the form replace those of the current stroke, and absent ones keep their
// value.
TEST(NestedForms, StrokeMembersMergeIntoTheCurrentStroke) {
  const Color black{ColorMode::Rgb, {0, 0, 0, 0}, 1};
  vector::ShapeStroke current;
  current.width = 7;
  current.dashes = {1, 2};
  const auto r = vector_cmds::parse_stroke(
      parsed(R"({"fill":"#ff0000","opacity":50,"align":"centre","cap":"round","join":"bevel","miterLimit":4,"dashes":null,"dashOffset":2})"),
      current, black);
  ASSERT_TRUE(r.has_value()) << r.error();
  // Two layers: the outer one tells whether the form was accepted, the inner one whether there is
  // a stroke. Both must hold before `**r`.
  ASSERT_TRUE(r->has_value());
  const vector::ShapeStroke& s = **r;
  // The form has no `width`, so the current 7 survives.
  EXPECT_EQ(s.width, 7.0f);
  EXPECT_EQ(vector_cmds::fill_json(s.paint), json::Value("#ff0000"));
  // Opacity is a percentage in the form and a fraction in the stroke: 50 becomes 0.5.
  EXPECT_EQ(s.opacity, 0.5f);
  EXPECT_EQ(s.align, vector::StrokeAlign::Center);
  EXPECT_EQ(s.cap, vector::LineCap::Round);
  EXPECT_EQ(s.join, vector::LineJoin::Bevel);
  EXPECT_EQ(s.miter_limit, 4.0f);
  // Null clears the current dashes {1, 2}; it isn't treated as an absent member, which would have
  // kept them.
  EXPECT_TRUE(s.dashes.empty());
  EXPECT_EQ(s.dash_offset, 2.0f);
  // "color" wins over "fill".
  const auto both = vector_cmds::parse_stroke(parsed(R"({"color":"#00ff00","fill":"#ff0000"})"), std::nullopt, black);
  ASSERT_TRUE(both.has_value() && both->has_value());
  EXPECT_EQ(vector_cmds::fill_json((*both)->paint), json::Value("#00ff00"));
}

TEST(NestedForms, FillForms) {
  const auto pattern = vector_cmds::parse_fill(parsed(R"({"pattern":"Dots","scale":50})"));
  ASSERT_TRUE(pattern.has_value() && pattern->has_value());
  EXPECT_EQ(vector_cmds::fill_json(**pattern), parsed(R"({"pattern":"Dots","scale":50.0})"));
  const auto gradient =
      vector_cmds::parse_fill(parsed(R"({"gradient":{"angle":30,"reverse":true,"style":"radial","scale":"x"}})"));
  ASSERT_TRUE(gradient.has_value() && gradient->has_value());
  // The scale "x" is ignored and becomes 100, and the absent stops become black to white, while
  // the valid angle, reverse and style are kept.
  EXPECT_EQ(vector_cmds::fill_json(**gradient),
            parsed(R"({"gradient":{"angle":30.0,"reverse":true,"scale":100.0,"stops":[[0.0,"#000000"],[1.0,"#ffffff"]],"style":"radial"}})"));
  // A gradient body that is no object takes the defaults.
  const auto bare = vector_cmds::parse_fill(parsed(R"({"gradient":5})"));
  ASSERT_TRUE(bare.has_value() && bare->has_value());
  EXPECT_EQ(vector_cmds::fill_json(**bare),
            parsed(R"({"gradient":{"angle":90.0,"reverse":false,"scale":100.0,"stops":[[0.0,"#000000"],[1.0,"#ffffff"]],"style":"linear"}})"));
  // A pattern is stricter than a gradient: a value of the wrong type is refused, and the message
  // repeats the whole form.
  EXPECT_EQ(vector_cmds::parse_fill(parsed(R"({"pattern":5})")).error(), R"(unrecognised fill {"pattern":5})");
}

TEST(NestedForms, ChannelTargetForms) {
  using K = channel_cmds::Target::Kind;
  EXPECT_EQ(channel_cmds::target_form(parsed(R"({"channel":2})")), (channel_cmds::Target{K::Alpha, 2}));
  // The number is rounded to the nearest index, so 1.6 gives 2 where truncation would give 1. The
  // extra member `x` does no harm.
  EXPECT_EQ(channel_cmds::target_form(parsed(R"({"channel":1.6,"x":1})")), (channel_cmds::Target{K::Alpha, 2}));
  EXPECT_EQ(channel_cmds::target_form(parsed(R"({"chan":2})")), std::nullopt);
  // A number written as a string isn't converted; the form gives no target.
  EXPECT_EQ(channel_cmds::target_form(parsed(R"({"channel":"2"})")), std::nullopt);
  EXPECT_EQ(channel_cmds::target_form(parsed(R"([2])")), std::nullopt);
  EXPECT_EQ(channel_cmds::target_form(parsed(R"("mask")")), (channel_cmds::Target{K::Mask, 0}));
}

TEST(NestedForms, ContourForms) {
  const auto named = layer_style::contour_from_param(parsed(R"({"points":[[0,0],[1,1]],"corners":[true],"name":"Mine"})"));
  ASSERT_TRUE(named.has_value());
  // custom() returns a pointer that can be null, so it is checked before the name and corners are
  // read through it.
  ASSERT_NE(named->custom(), nullptr);
  EXPECT_EQ(named->custom()->name, "Mine");
  // One corner flag was given for two points; the missing flag is filled in as false, keeping one
  // flag per point.
  EXPECT_EQ(named->custom()->corners, (std::vector<bool>{true, false}));
  const auto unnamed = layer_style::contour_from_param(parsed(R"({"points":[[0,0],[1,1]],"name":3})"));
  ASSERT_TRUE(unnamed.has_value());
  // A name that isn't a string is ignored in favour of the default and doesn't refuse the contour.
  EXPECT_EQ(unnamed->custom()->name, "Custom");
  // One point is too few for a contour, while the two used above are enough.
  EXPECT_FALSE(layer_style::contour_from_param(parsed(R"({"points":[[0,0]]})")).has_value());
  EXPECT_FALSE(layer_style::contour_from_param(parsed(R"([[[0,0],[1,1]]])")).has_value());
}

}  // namespace nested_forms_test
}  // namespace brevanto
