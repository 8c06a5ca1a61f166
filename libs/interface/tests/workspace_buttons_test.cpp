// The OK and Cancel pair that ends the workspaces filling the window, drawn headless and
// clicked with pointer events: each button answers for itself, the places it reports are
// where its accessible buttons stand, and a frame without a click answers nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "interface/kit/theme/theme.hpp"
#include "interface/workspaces/shared/answer_buttons.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace {

using namespace ui::driver;
using workspace_buttons::Answer;

TEST(WorkspaceButtons, OkAndCancelAnswerForThemselvesWhereTheyReportStanding) {
  std::vector<Answer> answers;
  workspace_buttons::AnswerRow last;
  Driver d{[&](ui::Ui& u) {
    last = workspace_buttons::ok_cancel(u, 84.0f);
    answers.push_back(last.answer);
  }};
  theme::apply(d.ctx, ThemeKind::Studio);
  std::vector<ui::AccessNode> nodes = d.frame().accessibility;
  const auto node = [&](std::string_view label) -> std::optional<ui::Rect> {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n.rect;
    return std::nullopt;
  };
  const std::optional<ui::Rect> ok = node("OK"), cancel = node("Cancel");
  ASSERT_TRUE(ok && cancel);
  EXPECT_EQ(last.ok, *ok);
  EXPECT_EQ(last.cancel, *cancel);
  EXPECT_GE(ok->width(), 84.0f);
  EXPECT_GE(cancel->width(), 84.0f);
  EXPECT_EQ(ok->min.y, cancel->min.y) << "one line";
  EXPECT_GT(cancel->min.x, ok->max.x) << "OK first";
  struct Case {
    ui::Vec2 at;
    Answer want;
  };
  for (const Case c : {Case{ok->center(), Answer::Ok}, Case{cancel->center(), Answer::Cancel},
                       Case{{600.0f, 400.0f}, Answer::None}}) {
    d.pause();
    (void)d.frame({move_to(c.at)});
    (void)d.frame({press(c.at)});
    answers.clear();
    (void)d.frame({release(c.at)});
    (void)d.frame();
    EXPECT_EQ(answers, (std::vector<Answer>{c.want, Answer::None})) << c.at.x << "," << c.at.y;
  }
}

}  // namespace
}  // namespace brevanto::interface
