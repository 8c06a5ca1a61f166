// The tests' reader of the places the interface logs ("X,Y WxH", numbers as %g writes them).
#include "interface/tests/logged_rect.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace brevanto::interface_test {
namespace {

TEST(LoggedRect, ReadsWhatPrintfsGWritesEmptyRowsIncluded) {
  struct Case {
    float x, y, w, h;
  };
  // A zero width before the "x" is where scanf's %f reads one hexadecimal number.
  for (const Case& c : {Case{115, 82, 0, 22}, Case{0, 0, 0, 0}, Case{364.5f, 720, 228, 22}, Case{-12, -0.25f, 8, 22},
                        Case{1.5e6f, 3, 1e-3f, 7}}) {
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g %gx%g submenu", double(c.x), double(c.y), double(c.w), double(c.h));
    SCOPED_TRACE(text);
    std::string_view rest;
    const auto r = read_logged_rect(text, &rest);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ((*r)[0], c.x);
    EXPECT_EQ((*r)[1], c.y);
    EXPECT_EQ((*r)[2], c.w);
    EXPECT_EQ((*r)[3], c.h);
    EXPECT_EQ(rest, " submenu");
  }
}

TEST(LoggedRect, RefusesTextThatIsNoPlace) {
  for (const char* text : {"", "115", "115,82", "115,82 0", "115,82 0x", "115;82 0x22", "115,82x0 22", "a,b cxd",
                           " 115,82 0x22", "115,82  0x22"})
    EXPECT_FALSE(read_logged_rect(text).has_value()) << '"' << text << '"';
}

}  // namespace
}  // namespace brevanto::interface_test
