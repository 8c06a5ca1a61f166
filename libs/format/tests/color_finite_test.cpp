// The finite-number check over colours, colour stops and the optional ink pair: the
// location it reports for the first non-finite float of each.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/record.hpp"
#include "color/color.hpp"
#include "format/finite.hpp"

namespace brevanto::finite {
namespace color_finite_test {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A record holding the colour shapes under known fields, as an owner would store them.
struct Owner {
  Color color;
  ColorStops stops;
  ColorAndAmount ink;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "color", color);
    record::field(s, "stops", stops);
    record::field(s, "ink", ink);
    s.end_object();
  }
};

const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};

std::string failure_of(const Owner& o) {
  auto r = check(o);
  if (r) return "<finite>";
  EXPECT_EQ(r.error().kind(), CheckError::Kind::NonFinite);
  return r.error().text();
}

TEST(ColorFinite, ReportsThePathOfTheFirstNonFiniteFloat) {
  struct Case {
    Owner owner;
    const char* path;
  };
  Owner fine{kRed, {{0.0f, kRed}, {1.0f, kRed}}, std::pair{kRed, 0.5f}};
  auto with = [&](auto edit) {
    Owner o = fine;
    edit(o);
    return o;
  };
  const Case cases[] = {
      {fine, "<finite>"},
      {with([](Owner& o) { o.color.alpha = kNaN; }), "color.alpha"},
      // The components come before the alpha.
      {with([](Owner& o) {
         o.color.c[1] = kInf;
         o.color.alpha = kNaN;
       }),
       "color.c[1]"},
      {with([](Owner& o) { o.color.c[3] = -kInf; }), "color.c[3]"},
      {with([](Owner& o) { o.stops.push_back({0.5f, Color{ColorMode::Lab, {kNaN, 0, 0, 0}, 1}}); }),
       "stops[2][1].c[0]"},
      {with([](Owner& o) { o.stops[1].first = kNaN; }), "stops[1][0]"},
      {with([](Owner& o) { o.ink->first.c[2] = kNaN; }), "ink[0].c[2]"},
      {with([](Owner& o) { o.ink->second = kInf; }), "ink[1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure_of(c.owner), c.path);
}

TEST(ColorFinite, ComponentBeyondFloatRangeReadsAsInfinityAndIsRefused) {
  auto c = record::read_text<Color>(R"({"mode":"Rgb","c":[1e39,0,0,0],"alpha":1})");
  ASSERT_TRUE(c.has_value());
  Owner o{*c, {}, std::nullopt};
  EXPECT_EQ(failure_of(o), "color.c[0]");
  EXPECT_EQ(to_format_error(check(o).error()).message(),
            "`color.c[0]` is NaN or infinite, which a .qvelt manifest cannot hold; reset that "
            "value and save again");
}

}  // namespace
}  // namespace brevanto::finite
