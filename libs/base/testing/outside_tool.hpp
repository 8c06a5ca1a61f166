// The end of a test whose outside tool is missing (an oracle program, a virtual X server, a
// Python module, a font or profile package that scripts/setup installs):
//
//   if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
//
// A developer running a test executable by hand gets a skip, as GTEST_SKIP() gives. With
// BREVANTO_REQUIRE_TOOLS=1, which the test command sets (its set-up installs every such
// tool, so a missing one is a fault of the set-up or of the machine, never a pass), the test
// fails instead, with the message naming the tool. Like GTEST_SKIP(), it returns from the
// function it stands in (a test body, SetUp, or a helper returning void).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace brevanto::testing {

inline bool tools_required() {
  const char* set = std::getenv("BREVANTO_REQUIRE_TOOLS");
  return set != nullptr && std::strcmp(set, "1") == 0;
}

inline ::testing::TestPartResult::Type missing_tool_outcome() {
  return tools_required() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* missing_tool_heading() {
  return tools_required() ? "an outside tool that scripts/setup installs is missing (BREVANTO_REQUIRE_TOOLS=1)" : "";
}

}  // namespace brevanto::testing

#define BREVANTO_TOOL_MISSING()                                                                         \
  return ::testing::internal::AssertHelper(::brevanto::testing::missing_tool_outcome(), __FILE__, __LINE__, \
                                           ::brevanto::testing::missing_tool_heading()) = ::testing::Message()
