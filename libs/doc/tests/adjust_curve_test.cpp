/*
 * Checks how a curve point is written to JSON and read back from its object and array forms, and
 * pins the exact wording of the refusals. A small helper turns a read into a plain string so that
 * the refusals can sit in one table.
 */
#include "doc/adjust/adjust_curve.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "doc/adjust/adjust_curve_records.hpp"

namespace brevanto::adjust {
namespace adjust_curve_test {
// A successful read gives "(read)", which matches no expected message, so wrongly accepted input
// fails its row.
std::string error_of(std::string_view text) {
  auto r = record::read_text<CurvePoint>(text);
  return r ? "(read)" : r.error().message();
}

TEST(CurvePoint, WritesInputThenOutput) {
  EXPECT_EQ(record::to_text(CurvePoint{0.25f, 0.75f}), R"({"input":0.25,"output":0.75})");
}

TEST(CurvePoint, ReadsObjectAndArrayForms) {
  const CurvePoint p{0.1f, 0.9f};
  EXPECT_EQ(record::read_text<CurvePoint>(R"({"output": 0.9, "input": 0.1})"), p);
  EXPECT_EQ(record::read_text<CurvePoint>("[0.1, 0.9]"), p);
  // Integers are accepted for f32 fields, and the unknown member is skipped.
  EXPECT_EQ(record::read_text<CurvePoint>(R"({"input": 0, "output": 1, "smooth": true})"),
            (CurvePoint{0.0f, 1.0f}));
  EXPECT_EQ(record::read_value<CurvePoint>(record::to_value(p)), p);
}

TEST(CurvePoint, Refusals) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {R"({"input": 0.5})", "missing field `output`"},
      {R"({"output": 0.5})", "missing field `input`"},
      {R"({"input": "0.5", "output": 1})", "invalid type: string \"0.5\", expected f32"},
      {"[0.5]", "invalid length 1, expected struct CurvePoint with 2 elements"},
      {"[0.5, 0.5, 0.5]", "invalid length 3, expected fewer elements in array"},
      {"0.5", "invalid type: floating point `0.5`, expected struct CurvePoint"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

}  // namespace
}  // namespace brevanto::adjust
