/*
 * Pins the display text of eight AutomationError values: each is built by its factory and its
 * message() compared with the exact string expected.
 */
#include <gtest/gtest.h>

#include "automation/error.hpp"

namespace brevanto::automation {
namespace {

TEST(AutomationError, DisplaysEachKindWithItsPrefix) {
  struct Case {
    AutomationError e;
    std::string want;
  };
  // Io, Bridge and App put a prefix before their text, while Rejected, Import and Token show it
  // unchanged. The Engine and Format rows take the expected text from the wrapped error itself, so
  // rewording that error does not break them.
  const Case cases[] = {
      {AutomationError::Rejected("no"), "no"},
      {AutomationError::Io("/a/b: gone"), "I/O: /a/b: gone"},
      {AutomationError::Engine(EngineError::failed("it broke")), EngineError::failed("it broke").message()},
      {AutomationError::Import("cannot decode"), "cannot decode"},
      {AutomationError::Format(FormatError::Corrupt("missing `manifest.json`")),
       FormatError::Corrupt("missing `manifest.json`").message()},
      {AutomationError::Bridge("x"), "bridge: x"},
      {AutomationError::App("y"), "app: y"},
      {AutomationError::Token("cannot generate control token: z"), "cannot generate control token: z"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.message(), c.want);
}

}  // namespace
}  // namespace brevanto::automation
