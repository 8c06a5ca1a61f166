/*
 * Checks how startup settings are gathered into one StartupOptions, from environment variables and
 * from the command line, and that the help text agrees with the reader. Faulty values are
 * collected as error texts while the reading goes on, and only --help and --version end it early.
 * Environment lookups go through a plain function, so the tests supply their variables through a
 * global map that must be set before each reading.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "shell/startup/options.hpp"

namespace brevanto {
namespace options_test {

using startup::parse_control_port;

TEST(ControlPort, AcceptsAndRefusesAsTheRuleSays) {
  struct Case {
    std::string text;
    std::optional<int> port;
  };
  // Outer white space, one plus sign and leading zeros are accepted, and "0008" is decimal 8.
  // 65535 is the last valid port. "99999999999" does not fit in 32 bits and must be refused, not
  // wrapped into range.
  const Case cases[] = {{"0", 0},        {"+8080", 8080}, {" 9000\t", 9000}, {"65535", 65535},
                        {"65536", {}},   {"-1", {}},      {"", {}},          {"+", {}},
                        {"12a", {}},     {"++1", {}},     {"99999999999", {}}, {"0008", 8}};
  for (const Case& c : cases) {
    auto got = parse_control_port(c.text, "--control");
    if (c.port) {
      ASSERT_TRUE(got.has_value()) << c.text;
      EXPECT_EQ(*got, *c.port) << c.text;
    } else {
      ASSERT_FALSE(got.has_value()) << c.text;
      EXPECT_EQ(got.error(), "--control: `" + c.text +
                                 "` is not a valid port (expected a number from 0 to 65535)");
    }
  }
}

// fake_env has no parameter for a map, so it finds it here. The pointer is to a local of the
// running test, so each case must set it anew before reading.
std::map<std::string, std::string>* g_env = nullptr;
std::optional<std::string> fake_env(const char* name) {
  auto it = g_env->find(name);
  if (it == g_env->end()) return std::nullopt;
  return it->second;
}

TEST(Environment, ReadsEachVariableAsDocumented) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::uint16_t> port;
    bool menus;
    std::size_t errors;
  };
  // Blank port text is ignored here, although parse_control_port itself refuses it. The menus stay
  // off only when the variable is unset, empty or "0"; any other text, even "false", turns them
  // on.
  const Case cases[] = {
      {{}, {}, false, 0},
      {{{"BREVANTO_CONTROL_PORT", " 7000 "}}, 7000, false, 0},
      {{{"BREVANTO_CONTROL_PORT", "   "}}, {}, false, 0},          // blank: ignored
      {{{"BREVANTO_CONTROL_PORT", "\xff"}}, {}, false, 0},         // not UTF-8: ignored
      {{{"BREVANTO_CONTROL_PORT", "abc"}}, {}, false, 1},
      {{{"BREVANTO_IN_WINDOW_MENUS", "0"}}, {}, false, 0},
      {{{"BREVANTO_IN_WINDOW_MENUS", ""}}, {}, false, 0},
      {{{"BREVANTO_IN_WINDOW_MENUS", "false"}}, {}, true, 0},
      {{{"BREVANTO_IN_WINDOW_MENUS", "1"}}, {}, true, 0},
  };
  for (const Case& c : cases) {
    auto env = c.env;
    g_env = &env;
    startup::StartupOptions o;
    startup::read_environment(o, fake_env);
    EXPECT_EQ(o.control_port, c.port);
    EXPECT_EQ(o.in_window_menus, c.menus);
    EXPECT_EQ(o.errors.size(), c.errors);
  }
  std::map<std::string, std::string> roots{{"BREVANTO_AUTOMATION_READ_ROOT", ""},
                                           {"BREVANTO_AUTOMATION_WRITE_ROOT", "/w"}};
  g_env = &roots;
  startup::StartupOptions o;
  startup::read_environment(o, fake_env);
  EXPECT_EQ(o.automation_read_root, std::optional<std::string>(""));  // empty is taken
  EXPECT_EQ(o.automation_write_root, std::optional<std::string>("/w"));
}

TEST(CommandLine, OptionsFilesAndErrors) {
  using V = std::vector<std::string>;
  startup::StartupOptions o;
  o.automation_read_root = "/from-env";
  // An option that needs a value takes the next argument whatever it looks like, so --control
  // swallows "--safe-gpu". "-psn_0_12345" is dropped, but the bare "-psn", the unknown option and
  // the empty argument all count as files.
  const auto end = startup::read_command_line(
      o, {"a.png", "--control", "--safe-gpu", "-psn_0_12345", "-psn", "--frobnicate", "",
          "--control-token", "tok", "--automation-read-root", "/r", "--in-window-menus",
          "bad\xff.png", "--control-token"});
  EXPECT_EQ(end, startup::ParseEnd::Complete);
  EXPECT_EQ(o.files, (V{"a.png", "-psn", "--frobnicate", ""}));
  // The invalid byte 0xFF is replaced by U+FFFD, three bytes in UTF-8, and the name is kept apart
  // from the files to open.
  EXPECT_EQ(o.unreadable_names, (V{"bad\xEF\xBF\xBD.png"}));
  EXPECT_FALSE(o.safe_gpu);  // "--safe-gpu" was the port text
  EXPECT_EQ(o.errors, (V{"--control: `--safe-gpu` is not a valid port (expected a number from "
                         "0 to 65535)"}));
  // "tok" was read first, then the last --control-token had no value. That clears the token
  // without an error, unlike a trailing --control, which reports one.
  EXPECT_EQ(o.control_token, std::nullopt);  // the trailing option cleared it
  EXPECT_EQ(o.automation_read_root, std::optional<std::string>("/r"));
  EXPECT_TRUE(o.in_window_menus);

  startup::StartupOptions last;
  startup::read_command_line(last, {"--control"});
  EXPECT_EQ(last.errors, (V{"--control: missing port value (expected `--control <port>`)"}));

  startup::StartupOptions tok;
  // The bad token is reported, yet the reading goes on and still takes the port.
  startup::read_command_line(tok, {"--control-token", "x\xffy", "--control", "+1"});
  EXPECT_EQ(tok.errors, (V{"--control-token: value is not valid Unicode (`x\xEF\xBF\xBDy`)"}));
  EXPECT_EQ(tok.control_port, std::optional<std::uint16_t>(1));

  startup::StartupOptions ver;
  // The bad port "x" does not keep the reading from reaching --version.
  EXPECT_EQ(startup::read_command_line(ver, {"--control", "x", "--version", "f.png"}),
            startup::ParseEnd::Version);
  EXPECT_TRUE(ver.files.empty());  // reading stopped at --version
}

TEST(CommandLine, HelpStopsTheReadingAndNamesOnlyOptionsTheReaderKnows) {
  startup::StartupOptions help;
  // Whichever of --help and --version comes first decides the result.
  EXPECT_EQ(startup::read_command_line(help, {"--control", "x", "--help", "--version", "f.png"}),
            startup::ParseEnd::Help);
  EXPECT_TRUE(help.files.empty());
  const std::string usage = startup::usage_text(false);
  ASSERT_TRUE(usage.starts_with("Usage: brevanto ")) << usage;
  ASSERT_TRUE(usage.ends_with("\n"));
  // Every option the help lists is one the reader takes as an option, never as a file.
  std::size_t listed = 0;
  // Each match starts at the line break, so the option's first dash is 3 characters on. For "\n
  // --control <port>" the cut at the next blank gives "--control".
  for (std::size_t at = usage.find("\n  --"); at != std::string::npos; at = usage.find("\n  --", at + 1)) {
    const std::string option = usage.substr(at + 3, usage.find_first_of(" \n", at + 3) - at - 3);
    startup::StartupOptions o;
    (void)startup::read_command_line(o, {option, "1"});
    // An option with a value uses up the "1", while a plain flag leaves it behind as a file. Both
    // are fine, as long as the option itself is not taken for a file.
    EXPECT_TRUE(o.files.empty() || o.files == std::vector<std::string>{"1"}) << option;
    EXPECT_TRUE(std::find(o.files.begin(), o.files.end(), option) == o.files.end()) << option;
    ++listed;
  }
  // Also catches a change of layout that would leave the loop with nothing to check. The number
  // must follow when an option is added to the help or removed.
  EXPECT_EQ(listed, 10u) << usage;
  // The control options stay listed (they are read and checked); a build without the
  // control server says that nothing serves them, and one with it does not.
  const std::string note = "The control server is not in this build";
  EXPECT_NE(usage.find(note), std::string::npos) << usage;
  const std::string served = startup::usage_text(true);
  EXPECT_EQ(served.find(note), std::string::npos) << served;
  EXPECT_NE(served.find("\n  --control <port> "), std::string::npos) << served;
}

}  // namespace options_test
}  // namespace brevanto
