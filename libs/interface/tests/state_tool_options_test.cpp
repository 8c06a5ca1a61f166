/*
 * Checks ToolOptions as it is read from JSON, written back and reset for a single tool. Reading
 * accepts an object keyed by field name or a list in the order of tool_option_keys, and in both
 * forms a field that is not given keeps its default. Writing gives an object with every key.
 * Infinity is the exception to the round trip, because it is written as null and reading refuses
 * null for a number. The reset changes a record in place, touching just the fields that belong to
 * the tool.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/run_tool.hpp"
#include "interface/core/state/tool_options.hpp"

namespace brevanto::interface {
namespace state_tool_options_test {

// A failed parse is reported with its text, and the caller still gets a default value to go on
// with.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// The reference points into v, so v has to outlive it; the tests keep the result of to_json in a
// local for that reason. A missing key fails the test but returns the static value, so there is
// still something valid to refer to.
const json::Value& at(const json::Value& v, std::string_view key) {
  static const json::Value missing;
  const json::Value* f = v.find(key);
  EXPECT_NE(f, nullptr) << key;
  return f ? *f : missing;
}

// Hands back the whole result, so a caller can look at either the record or the refusal.
record::Result<ToolOptions> read(std::string_view text) {
  return ToolOptions::deserialize(parse(text));
}

TEST(ToolOptions, DefaultRoundTripsWithAllKeysSorted) {
  const ToolOptions d;
  const json::Value v = d.to_json();
  const json::Object* o = v.if_object();
  ASSERT_NE(o, nullptr);
  // With the loop below, the count also rules out extra keys: each listed key is there and there
  // is no room for another.
  EXPECT_EQ(o->size(), kToolOptionCount);
  for (std::string_view key : tool_option_keys()) EXPECT_TRUE(o->contains(key)) << key;
  EXPECT_TRUE(at(v, "shape_stroke").is_object());
  EXPECT_TRUE(at(v, "crop_shield").is_object());
  // Written text comes from the JSON value, whose objects keep their keys in byte order.
  const std::string text = json::write_compact(v);
  // rfind from position 0 can match only at the very start, so this is a test of the prefix. It
  // begins with anti_alias although tolerance is declared first.
  EXPECT_EQ(text.rfind("{\"anti_alias\":true,\"bg_limits\":\"contiguous\",\"bg_protect_fg\":false,", 0),
            0u)
      << text;
  // The record is read back by two routes, from the value in memory and then from the text.
  EXPECT_EQ(ToolOptions::deserialize(v), d);
  auto back = record::read_text<ToolOptions>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, d);
  // The defaults of the nested records and the enumerations, as written.
  EXPECT_EQ(json::write_compact(at(v, "shape_stroke")),
            R"({"align":"Center","cap":"Butt","dash_offset":0.0,"dashes":[],"join":"Miter",)"
            R"("miter_limit":100.0,"opacity":1.0})");
  EXPECT_EQ(json::write_compact(at(v, "crop_shield")),
            R"({"auto_adjust":true,"auto_center_preview":true,"classic_mode":false,)"
            R"("color":"matchCanvas","custom_color":[0,0,0],"enabled":true,"opacity":75.0,)"
            R"("show_cropped_area":true})");
  // The enumerations do not share one spelling: "Normal" has a capital and "thirds" has none.
  // Saved data depends on these exact words.
  EXPECT_EQ(at(v, "gradient_blend_mode"), json::Value("Normal"));
  EXPECT_EQ(at(v, "crop_overlay"), json::Value("thirds"));
  EXPECT_EQ(at(v, "crop_overlay_show"), json::Value("auto"));
  // The orientation is a plain number, compared here as an unsigned JSON integer.
  EXPECT_EQ(at(v, "crop_overlay_orientation"), json::Value(std::uint64_t{0}));
}

TEST(ToolOptions, ObjectReadingTable) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view key_in_error;  // the field a refusal names
  };
  // Edges of the table: a float field takes the whole number 10, but polygon_sides refuses 5.0.
  // The integer limits are 4294967295 for polygon_sides and 255 for the orientation, and one more
  // is refused in each case. An error inside a nested record is looked for under the outer field,
  // as with the colour part 300 in crop_shield. gradient_style is free text, so "spiral" passes.
  const Case cases[] = {
      {"{}", true, ""},
      {R"({"tolerance": 10})", true, ""},
      {R"({"tolerance": 5})", true, ""},
      {R"({"tolerance": "5"})", false, "tolerance"},
      {R"({"tolerance": null})", false, "tolerance"},
      {R"({"polygon_sides": 5.0})", false, "polygon_sides"},
      {R"({"polygon_sides": -1})", false, "polygon_sides"},
      {R"({"polygon_sides": 4294967296})", false, "polygon_sides"},
      {R"({"polygon_sides": 4294967295})", true, ""},
      {R"({"crop_overlay_orientation": 256})", false, "crop_overlay_orientation"},
      {R"({"crop_overlay_orientation": 300})", false, "crop_overlay_orientation"},
      {R"({"crop_overlay_orientation": 255})", true, ""},
      {R"({"crop_overlay": "Thirds"})", false, "crop_overlay"},
      {R"({"crop_overlay": "thirds"})", true, ""},
      {R"({"crop_overlay": {"goldenSpiral": null}})", true, ""},
      {R"({"gradient_blend_mode": "Multiply"})", true, ""},
      {R"({"gradient_blend_mode": "multiply"})", false, "gradient_blend_mode"},
      {R"({"brush_size": 3})", true, ""},
      {R"({"gradient_style": "spiral"})", true, ""},
      {R"({"contiguous": 1})", false, "contiguous"},
      {R"({"type_font": 3})", false, "type_font"},
      {R"({"shape_stroke": {"opacity": "x"}})", false, "shape_stroke"},
      {R"({"crop_shield": {"custom_color": [0, 0, 300]}})", false, "crop_shield"},
      {R"({"tolerance": 1e39})", true, ""},
      {"null", false, "ToolOptions"},
      {"5", false, "ToolOptions"},
      {R"("tolerance")", false, "ToolOptions"},
      {"true", false, "ToolOptions"},
  };
  for (const Case& c : cases) {
    auto r = read(c.text);
    EXPECT_EQ(r.has_value(), c.ok) << c.text;
    // The text of a refusal is examined only where the row names something to look for.
    if (!r && !c.key_in_error.empty()) {
      EXPECT_NE(r.error().message().find(c.key_in_error), std::string::npos)
          << c.text << " -> " << r.error().message();
    }
  }
  // The table shows only whether a text is accepted; from here on the values themselves are
  // checked.
  ToolOptions want;
  want.tolerance = 10.0f;
  EXPECT_EQ(read(R"({"tolerance": 10})"), want);
  EXPECT_EQ(read(R"({"gradient_style": "spiral"})")->gradient_style, "spiral");
  EXPECT_EQ(read(R"({"polygon_sides": 4294967295})")->polygon_sides, 4294967295u);
  EXPECT_EQ(read(R"({"crop_overlay_orientation": 255})")->crop_overlay_orientation, 255);
}

TEST(ToolOptions, BeyondFloatRangeReadsAsInfinityAndIsWrittenAsNull) {
  // 3.4e38 lies just under the largest float, about 3.403e38, and so stays finite, while the other
  // two overflow to infinities that keep their sign.
  auto r = read(R"({"tolerance": 1e39, "feather": -1e300, "type_size": 3.4e38})");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_TRUE(std::isinf(r->tolerance) && r->tolerance > 0);
  EXPECT_TRUE(std::isinf(r->feather) && r->feather < 0);
  EXPECT_EQ(r->type_size, 3.4e38f);
  const json::Value v = r->to_json();
  // JSON has no notation for an infinity, so null takes its place.
  EXPECT_TRUE(at(v, "tolerance").is_null());
  EXPECT_TRUE(at(v, "feather").is_null());
  // The written null does not read back: a record with an infinity is not stored twice.
  EXPECT_FALSE(ToolOptions::deserialize(v).has_value());
  // NaN is unequal to everything, itself included.
  ToolOptions a, b;
  // Equality goes field by field with the float rules, so one NaN is enough to make two otherwise
  // equal records differ.
  a.tolerance = b.tolerance = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(a, b);
}

TEST(ToolOptions, ArrayForm) {
  // The three elements fill the first three fields, tolerance, contiguous and anti_alias, and the
  // rest stay at their defaults.
  auto r = read("[10, false, false]");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ToolOptions want;
  want.tolerance = 10.0f;
  want.contiguous = false;
  want.anti_alias = false;
  EXPECT_EQ(*r, want);
  // Every field in declaration order reads back whole.
  ToolOptions full;
  // eyedropper_ring is the last field, so its changed value survives only if the list is read to
  // its end.
  full.eyedropper_ring = false;
  full.type_font = "Noto";
  json::Array elements;
  const json::Value obj = full.to_json();
  // The object has its keys sorted, so the elements are fetched one by one in declaration order.
  // Copying them in the object's order would put values into the wrong fields.
  for (std::string_view key : tool_option_keys()) elements.push_back(at(obj, key));
  EXPECT_EQ(ToolOptions::deserialize(json::Value(elements)), full);
  // One element beyond the last field turns the same list into a refusal.
  elements.push_back(json::Value(true));
  auto surplus = ToolOptions::deserialize(json::Value(elements));
  ASSERT_FALSE(surplus.has_value());
  EXPECT_NE(surplus.error().message().find("fewer elements in array"), std::string::npos);
  // A list carries no names, yet the error names the field at the failing position, here the
  // second.
  auto wrong = read(R"([10, "x"])");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_NE(wrong.error().message().find("contiguous"), std::string::npos);
}

TEST(ToolOptions, SingleToolResetPutsBackOnlyThatToolsFields) {
  // One record goes through all three resets, so each check also depends on what the earlier ones
  // left alone.
  ToolOptions o;
  o.tolerance = 1.0f;          // Magic Wand, Magic Eraser, Paint Bucket
  o.fill_opacity = 5.0f;       // Gradient, Paint Bucket
  o.gradient_style = "angle";  // Gradient
  o.eraser_mode = "block";     // Eraser, never reset alone
  o.magic_eraser_opacity = 7.0f;
  // fill_opacity is shared with the Paint Bucket, but resetting either of its tools is enough to
  // restore it. tolerance is not among the Gradient's fields and keeps 1.0.
  reset_tool_options(o, Tool::Gradient);
  EXPECT_EQ(o.fill_opacity, 100.0f);
  EXPECT_EQ(o.gradient_style, "linear");
  EXPECT_EQ(o.tolerance, 1.0f);
  reset_tool_options(o, Tool::Eraser);
  EXPECT_EQ(o.eraser_mode, "block");
  // tolerance has stayed at 1.0 through two resets and returns to 32 only now, with a tool that
  // uses it.
  reset_tool_options(o, Tool::MagicEraser);
  EXPECT_EQ(o.tolerance, 32.0f);
  EXPECT_EQ(o.magic_eraser_opacity, 100.0f);
  // A tool without options gives an empty list, not an error.
  EXPECT_EQ(tool_option_keys_of(Tool::Hand).size(), 0u);
  EXPECT_EQ(tool_option_keys_of(Tool::Eyedropper),
            (std::vector<std::string_view>{"eyedropper_size", "eyedropper_sample",
                                           "eyedropper_ring"}));
  // The first and last keys are pinned because the list form depends on this order.
  EXPECT_EQ(tool_option_keys().front(), "tolerance");
  EXPECT_EQ(tool_option_keys().back(), "eyedropper_ring");
}

TEST(ToolOptions, PythonParsesEveryWrittenForm) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (!std::filesystem::exists(kPython)) BREVANTO_TOOL_MISSING() << "no python3";
  ToolOptions odd;
  // The infinity has to come out as null for the text to remain valid JSON. The font name tries
  // the escaping of quotes and a line break next to letters outside ASCII.
  odd.tolerance = std::numeric_limits<float>::infinity();
  odd.type_font = "Ünïcode \"quoted\"\n";
  odd.shape_stroke.dashes = {1.5f, 2.0f};
  for (const ToolOptions& o : {ToolOptions{}, odd}) {
    for (bool pretty : {false, true}) {
      const std::string text = record::to_text(o, pretty);
      // The number of options is written out in the script and again in the expected output, so
      // adding an option means changing both.
      const auto run = testing::run_tool(
          {kPython, "-c",
           "import json, sys; v = json.loads(sys.argv[1]); "
           "assert isinstance(v, dict) and len(v) == 89; print(len(v))",
           text});
      EXPECT_EQ(run.status, 0) << text;
      EXPECT_EQ(run.out, "89\n");
    }
  }
}

}  // namespace state_tool_options_test
}  // namespace brevanto::interface
