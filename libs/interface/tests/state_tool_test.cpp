/*
 * Checks the tables that give each tool its name, label and letter, and the lookup that turns text
 * into a tool. That lookup is lenient about case and separators, while the stored form must match
 * the name exactly. Several tests walk all_tools(), so a tool added there is covered without a new
 * row, though the fixed counts and groups may then need to change.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/record.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/state/tool_records.hpp"

namespace brevanto::interface {
namespace state_tool_test {

TEST(Tool, FromNameTable) {
  struct Case {
    std::string_view text;
    std::optional<Tool> want;
  };
  // Case, spaces, hyphens and underscores do not count, so "move-tool" and "MOVE_TOOL" are the
  // same text. The word "tool" can decide the answer: "ellipse" is the marquee, but "Ellipse Tool"
  // is the shape. Text made only of separators has nothing left to match and gives no tool.
  const Case cases[] = {
      {"Move Tool", Tool::Move},
      {"move tool", Tool::Move},
      {"move-tool", Tool::Move},
      {"MOVE_TOOL", Tool::Move},
      {"mOvE", Tool::Move},
      {"Content-Aware Move Tool", Tool::ContentAwareMove},
      {"content aware move", Tool::ContentAwareMove},
      {"marquee", std::nullopt},
      {"Rect", Tool::RectMarquee},
      {"Single Row", Tool::SingleRowMarquee},
      {"single_column", Tool::SingleColumnMarquee},
      {"ellipse", Tool::EllipseMarquee},
      {"Ellipse Tool", Tool::EllipseShape},
      {"ellipseshape", Tool::EllipseShape},
      {"rectangle", Tool::Rectangle},
      {"Brush Tool", Tool::Brush},
      {"Mixer Brush", Tool::MixerBrush},
      {"brushtool", Tool::Brush},
      {"type", Tool::Type},
      {"Horizontal Type Tool", Tool::Type},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-_ ", std::nullopt},
      {"\xc3\x89raser", std::nullopt},  // an accented capital is not folded
      {"Eraser", Tool::Eraser},
      {"zoom\ttool", std::nullopt},  // only spaces, hyphens and underscores are dropped
      {"frame", Tool::Frame},
      {"nosuchtool", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tool_from_name(c.text), c.want) << "text: \"" << c.text << "\"";
}

TEST(Tool, EveryToolRoundTripsThroughNameLabelAndStoredForm) {
  std::set<std::string_view> names;
  for (Tool t : all_tools()) {
    // insert reports false for a name already in the set, so two tools sharing a name fail here.
    EXPECT_TRUE(names.insert(name_of(t)).second);
    EXPECT_EQ(tool_from_name(name_of(t)), t) << name_of(t);
    const auto stored = record::to_value(t);
    ASSERT_TRUE(stored.if_string());
    EXPECT_EQ(*stored.if_string(), name_of(t));
    EXPECT_EQ(record::read_value<Tool>(stored), t);
    // A label names its own tool, except where an earlier tool's forms match first.
    const std::optional<Tool> by_label = tool_from_name(label(t));
    ASSERT_TRUE(by_label.has_value()) << label(t);
    // An ambiguous label may lead to a tool earlier in the enumeration but never to a later one.
    EXPECT_LE(static_cast<int>(*by_label), static_cast<int>(t));
  }
  EXPECT_EQ(names.size(), kToolCount);
  // The stored form is case-sensitive: "move" is refused here although tool_from_name accepts it.
  EXPECT_FALSE(record::read_value<Tool>(json::Value("move")).has_value());
  // This pins Frame to the number 66, so inserting a tool before it fails the test.
  EXPECT_EQ(name_of(static_cast<Tool>(66)), "Frame");
  EXPECT_EQ(label(Tool::RectMarquee), "Rectangular Marquee Tool");
}

TEST(Tool, LettersAndLetterGroups) {
  // These five have no shortcut, for which key returns 0. Any other tool must have a capital
  // letter from A to Z.
  const std::set<Tool> without{Tool::SingleRowMarquee, Tool::SingleColumnMarquee, Tool::Blur,
                               Tool::Sharpen, Tool::Smudge};
  for (Tool t : all_tools()) {
    if (without.contains(t)) {
      EXPECT_EQ(key(t), 0) << name_of(t);
    } else {
      EXPECT_GE(key(t), 'A') << name_of(t);
      EXPECT_LE(key(t), 'Z') << name_of(t);
    }
  }
  // The groups of the letters that several tool families share.
  struct Group {
    char letter;
    std::set<Tool> tools;
  };
  // Each row is the complete set for its letter. A tool that gains or loses the letter fails the
  // comparison, which also covers K and Y with one tool each.
  const Group groups[] = {
      {'W', {Tool::MagicWand, Tool::QuickSelection, Tool::ObjectSelection}},
      {'C', {Tool::Crop, Tool::PerspectiveCrop, Tool::Slice, Tool::SliceSelect}},
      {'I', {Tool::Eyedropper, Tool::ColorSampler, Tool::Ruler, Tool::Note, Tool::Count}},
      {'J', {Tool::Remove, Tool::SpotHealing, Tool::Healing, Tool::Patch, Tool::ContentAwareMove,
             Tool::RedEye}},
      {'U', {Tool::Rectangle, Tool::EllipseShape, Tool::Triangle, Tool::Polygon, Tool::Line,
             Tool::CustomShape}},
      {'K', {Tool::Frame}},
      {'Y', {Tool::HistoryBrush}},
  };
  for (const Group& g : groups) {
    std::set<Tool> got;
    for (Tool t : all_tools())
      if (key(t) == g.letter) got.insert(t);
    EXPECT_EQ(got, g.tools) << g.letter;
  }
  // The zero of the tools without a letter is kept out, so the set holds real letters only.
  std::set<char> letters;
  for (Tool t : all_tools())
    if (key(t) != 0) letters.insert(key(t));
  EXPECT_EQ(letters.size(), 21u);  // 21 lettered groups, and the group without a letter
}

}  // namespace state_tool_test
}  // namespace brevanto::interface
