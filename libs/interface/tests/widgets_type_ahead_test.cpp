// Type-ahead in open lists, driven through injected typing on the injected clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "interface/kit/widgets/type_ahead.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace widgets_type_ahead_test {

using namespace ui::driver;
namespace ta = widgets::type_ahead;

// Types letters into an open list and checks which option becomes current. While it is open, List
// passes each frame to ta::keys, which returns a new index or nothing, and nothing leaves current
// alone. A text field drawn after it would show any characters the list failed to take. Letters
// gather from frame to frame until a pause on the clock, so the steps of one case build on each
// other. The matching rule, ta::find, is also tested directly.
const std::vector<std::string> blend = {"Normal", "Dissolve", "Darken", "Multiply"};

struct List {
  std::vector<std::string> labels = blend;
  std::optional<std::size_t> current = 0;
  bool open = true;
  std::string field_text;
  Driver d{[this](ui::Ui& ui) {
    if (open)
      if (auto m = ta::keys(ui, ui::Id::from_salt("list"), current, labels)) current = m;
    ui.text_edit("##field", field_text);
  }};
  List() { d.frame(); }
  void type(std::string s) { d.frame({ui::driver::text(std::move(s))}); }
};

TEST(TypeAhead, SpecifiedWalkThroughs) {
  struct Step {
    std::string typed;  // empty: wait 1.5 s on the clock
    std::optional<std::size_t> want;
  };
  struct Case {
    const char* name;
    std::optional<std::size_t> start;
    std::vector<Step> steps;
  };
  // From Normal at 0, d moves to Dissolve, then Darken, then wraps round to Dissolve. With d and a
  // the gathered "da" fits only Darken. "xm" fits nothing, so the search restarts with m. After a
  // pause a stands alone, matches no option and leaves 1. Two d's in one event move twice, to 2.
  const Case cases[] = {
      {"d cycles and wraps", 0, {{"d", 1}, {"d", 2}, {"d", 1}}},
      {"d then a", 0, {{"d", 1}, {"a", 2}}},
      {"capital D", 0, {{"D", 1}}},
      {"x then m restarts", 0, {{"x", 0}, {"m", 3}}},
      {"pause starts anew", 0, {{"d", 1}, {"", 1}, {"a", 1}}},
      {"leading space ignored", 0, {{" d", 1}}},
      {"no current starts at the first", std::nullopt, {{"d", 1}}},
      {"repeated letter in one event", 0, {{"dd", 2}}},
  };
  for (const Case& c : cases) {
    List l;
    l.current = c.start;
    for (const Step& s : c.steps) {
      if (s.typed.empty())
        l.d.pause(1.5);
      else
        l.type(s.typed);
      EXPECT_EQ(l.current, s.want) << c.name << " after '" << s.typed << "'";
    }
  }
}

TEST(TypeAhead, FindRule) {
  const std::vector<std::string> low = {"normal", "dissolve", "darken", "multiply"};
  EXPECT_EQ(ta::find(low, "d", 1), 2u);
  EXPECT_EQ(ta::find(low, "di", 1), 1u);  // a longer prefix keeps the current option
  EXPECT_EQ(ta::find(low, "dd", 2), 1u);  // repeated letter: after the position, wrapping
  EXPECT_EQ(ta::find(low, "d", std::nullopt), 1u);
  EXPECT_EQ(ta::find(low, "z", 0), std::nullopt);
  EXPECT_EQ(ta::find({}, "d", 0), std::nullopt);
  EXPECT_EQ(ta::find(low, "", 0), std::nullopt);
  // Adding one to SIZE_MAX wraps to 0, and the position lies far outside the list; the search must
  // still cover every option.
  EXPECT_EQ(ta::find(low, "m", SIZE_MAX), 3u);
}

TEST(TypeAhead, SpaceAfterLettersAndEmptyLists) {
  List l;
  l.labels = {"Soft Light", "Soft", "Screen"};
  // The s moves from 0 on to "Soft", and the longer prefixes stay there until the space, which
  // only "Soft Light" matches. A space counts once letters came before it.
  l.type("soft ");
  EXPECT_EQ(l.current, 0u);
  // An empty list selects nothing but still takes the characters.
  List e;
  e.labels.clear();
  e.type("abc");
  e.d.frame();
  EXPECT_EQ(e.current, 0u);
  EXPECT_EQ(e.field_text, "");
}

TEST(TypeAhead, TypingNeverReachesOtherWidgetsAndListOpenAgesOut) {
  List l;
  // Focus the text field, then type while the list is open.
  l.d.settle(click_at({60, 40}));
  l.d.frame();
  l.type("d");
  l.d.frame();
  EXPECT_EQ(l.field_text, "");
  EXPECT_TRUE(ta::list_open(l.d.ctx));
  // A closed list no longer calls ta::keys, so its last pass grows older: it still counts as open
  // after two frames and no longer after three.
  l.open = false;
  l.d.frame();
  l.d.frame();
  EXPECT_TRUE(ta::list_open(l.d.ctx));  // drawn two passes ago
  l.d.frame();
  EXPECT_FALSE(ta::list_open(l.d.ctx));
}

TEST(TypeAhead, HostileTextAndLabels) {
  List l;
  l.labels = {std::string(100000, 'a'), "\xff\xfe", "", "İstanbul"};
  // The length is given explicitly; the last two bytes together encode one control character,
  // U+0080.
  l.type(std::string("\x01\x7f\xc2\x80", 4));  // control characters only
  EXPECT_EQ(l.current, 0u);
  l.type(std::string(100000, 'a'));
  EXPECT_EQ(l.current, 0u);
  l.d.pause(2);
  l.type("\xff");
  l.d.pause(2);
  l.type("i");
  EXPECT_EQ(l.current, 3u);
}

}  // namespace widgets_type_ahead_test
}  // namespace brevanto::interface
