// What the program's host does for the engine: the desktop services the engine cannot
// reach itself. The program builds one record at start-up and hands it to the session it
// makes (Session's constructor); sessions made without one (tests, sub-sessions) have every
// member empty, and each caller says what it does then.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

struct HostServices {
  // Shows a folder in the desktop's file manager, `folder` handed over as one argument
  // and never through a shell; the launcher's error text on failure. Empty: revealing
  // fails with kNoFileManager.
  std::function<std::optional<std::string>(const std::string& folder)> show_folder;
};

inline constexpr std::string_view kNoFileManager = "files can't be revealed in this build";

}  // namespace brevanto
