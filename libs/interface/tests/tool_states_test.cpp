// The canvas state's store of the tool modules' own records: a record reads as its default
// until it is first changed, each type has one record, a record stays where it is while
// others are made, and a copied store edits its own records.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_states.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/perspective_crop/perspective_crop_state.hpp"

namespace brevanto::interface {
namespace {

struct Counter {
  int n = 0;
};
struct Label {
  std::string text = "fresh";
};

TEST(ToolStates, EachTypeHasOneRecordThatStaysWhereItIs) {
  canvas::ToolStates store;
  const canvas::ToolStates& read = store;
  EXPECT_EQ(read.get<Counter>().n, 0) << "a record never asked for reads as its default";
  Counter& counter = store.get<Counter>();
  counter.n = 3;
  EXPECT_EQ(&store.get<Counter>(), &counter) << "one record per type";
  EXPECT_EQ(&read.get<Counter>(), &counter) << "the const store answers the same record";
  // Making other records leaves the first where it was.
  Label& label = store.get<Label>();
  for (int i = 0; i < 64; ++i) (void)store.get<std::array<int, 3>>();
  (void)store.get<double>();
  EXPECT_EQ(&store.get<Counter>(), &counter);
  EXPECT_EQ(&store.get<Label>(), &label);
  EXPECT_EQ(counter.n, 3);
  EXPECT_EQ(label.text, "fresh");
}

TEST(ToolStates, ACopyEditsItsOwnRecords) {
  canvas::ToolStates a;
  a.get<Counter>().n = 5;
  a.get<Label>().text = "a";
  canvas::ToolStates b = a;
  EXPECT_EQ(b.get<Counter>().n, 5);
  EXPECT_EQ(b.get<Label>().text, "a");
  b.get<Counter>().n = 7;
  EXPECT_EQ(a.get<Counter>().n, 5) << "the copy's record is its own";
  canvas::ToolStates c;
  c.get<Counter>().n = 1;
  c = a;
  EXPECT_EQ(c.get<Counter>().n, 5) << "assignment replaces the records";
  const canvas::ToolStates& same = c;
  c = same;
  EXPECT_EQ(c.get<Label>().text, "a") << "self-assignment keeps them";
  canvas::ToolStates moved = std::move(a);
  EXPECT_EQ(moved.get<Counter>().n, 5);
}

// The crop tools keep their records in the canvas state's tool input: a fresh canvas state
// holds no pending crop or quadrilateral, and each tool reaches the same record however
// it asks.
TEST(ToolStates, TheCropToolsKeepTheirRecordsInTheCanvasState) {
  canvas::CanvasState cs;
  const canvas::CanvasState& read = cs;
  EXPECT_FALSE(crop_ui::state_of(read.tools).box);
  EXPECT_FALSE(perspective_crop_ui::state_of(read.tools).quad);
  crop_ui::state_of(cs.tools).box = std::array<double, 4>{1, 2, 3, 4};
  perspective_crop_ui::state_of(cs.tools).clicks.push_back({5, 6});
  EXPECT_EQ(crop_ui::state_of(read.tools).box, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(perspective_crop_ui::state_of(read.tools).clicks.size(), 1u);
  EXPECT_FALSE(crop_ui::state_of(read.tools).drag);
  EXPECT_EQ(&crop_ui::state_of(cs.tools), &cs.tools.states.get<crop_ui::CropState>());
}

}  // namespace
}  // namespace brevanto::interface
