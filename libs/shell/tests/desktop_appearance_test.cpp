/*
 * Tests how the desktop's light or dark preference is read, without running any real desktop tool.
 * Reply texts go straight into the two parsers, first from tables and then with random edits. The
 * reading as a whole is driven by a runner that hands back prepared outcomes and records what it
 * was asked, so both the result and the order of programs can be compared. The watch test swaps
 * the reading for an atomic that the test changes midway, and follows the change through the
 * watch's thread to its callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "shell/desktop_appearance/desktop_appearance.hpp"

namespace brevanto {
namespace desktop_appearance_test {

namespace da = shell::desktop_appearance;
using da::Appearance;

TEST(DesktopAppearance, PortalAndGsettingsRepliesAsTheToolsPrintThem) {
  struct Case {
    const char* out;
    // No value means the text could not be read, which differs from a readable reply that maps to
    // Light.
    std::optional<Appearance> want;
  };
  // Read wraps the value in one variant more than ReadOne, so both depths have to parse, with or
  // without the final newline. The type must be an unsigned number and the text must match to its
  // end: 12 is not taken as a 1 with something after it, nor is "1x".
  const Case portal[] = {
      {"(<<uint32 1>>,)\n", Appearance::Dark},   // gdbus, Read
      {"(<<uint32 2>>,)\n", Appearance::Light},
      {"(<<uint32 0>>,)\n", Appearance::Light},  // no preference: the light default
      {"(<uint32 1>,)\n", Appearance::Dark},     // gdbus, ReadOne
      {"v v u 1\n", Appearance::Dark},           // busctl, Read
      {"v u 2\n", Appearance::Light},            // busctl, ReadOne
      {"v v u 0", Appearance::Light},
      {"(<<uint32 7>>,)", std::nullopt},  // not a defined value
      {"(<<uint32 12>>,)", std::nullopt},
      {"(<<int32 1>>,)", std::nullopt},
      {"v v s 'dark'", std::nullopt},
      {"v v u 1x", std::nullopt},
      {"x v u 1", std::nullopt},
      {"", std::nullopt},
      {"Error: GDBus.Error:org.freedesktop.portal.Error.NotFound: Requested setting not found", std::nullopt},
  };
  for (const Case& c : portal) EXPECT_EQ(da::parse_portal_reply(c.out), c.want) << c.out;
  // The quotes belong to the form: prefer-dark without them is no answer. 'default' maps to Light,
  // as the portal's 0 does.
  const Case gsettings[] = {
      {"'prefer-dark'\n", Appearance::Dark}, {"'prefer-light'\n", Appearance::Light},
      {"'default'\n", Appearance::Light},    {"prefer-dark", std::nullopt},
      {"'dark'", std::nullopt},              {"", std::nullopt},
  };
  for (const Case& c : gsettings) EXPECT_EQ(da::parse_gsettings_reply(c.out), c.want) << c.out;
}

// Mutated replies (bytes flipped, inserted, cut): an answer or none, never a crash, and a
// reply is only read when it is one of the forms the tools print.
TEST(DesktopAppearance, MutatedRepliesReadAsAnAnswerOrNone) {
  const std::vector<std::string> seeds{"(<<uint32 1>>,)\n", "(<uint32 2>,)\n", "v v u 0\n", "v u 1",
                                       "'prefer-dark'\n", "'default'\n"};
  // A fixed seed gives the same edits on every run, so a failure can be repeated.
  std::mt19937 rng(73);
  const int rounds = int(4000 * testing::test_scale());
  for (int i = 0; i < rounds; ++i) {
    std::string t = seeds[std::size_t(i) % seeds.size()];
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // An earlier erase can leave the text empty. Position 0 then avoids a modulo by zero and is
      // still valid for an insert, so the text can grow again.
      const std::size_t at = t.empty() ? 0 : rng() % t.size();
      switch (rng() % 3) {
        case 0:
          if (!t.empty()) t[at] = char(rng() % 256);
          break;
        case 1:
          t.insert(at, 1, char(rng() % 256));
          break;
        default:
          // erase clips a count that runs past the end: three bytes asked for at the last position
          // remove just one.
          if (!t.empty()) t.erase(at, 1 + rng() % 3);
      }
    }
    // Both parsers get every mutated text, so each also meets the other tool's forms.
    const std::optional<Appearance> portal = da::parse_portal_reply(t);
    const std::optional<Appearance> gnome = da::parse_gsettings_reply(t);
    // A parser reports an unreadable text as no value, so Unknown must not come out of it as an
    // answer.
    if (portal) EXPECT_NE(*portal, Appearance::Unknown) << t;
    if (gnome) EXPECT_TRUE(t.find("'prefer-") != std::string::npos || t.find("'default'") != std::string::npos) << t;
  }
}

// The order of the three readers, with a fake runner: which programs are asked, with
// which fixed arguments, and which answer decides.
TEST(DesktopAppearance, ThePortalThroughGdbusThenBusctlThenGsettings) {
  struct Answer {
    bool started;
    int status;
    const char* out;
  };
  struct Case {
    const char* name;
    // Passed to read as its second argument; when false, gdbus and busctl are expected to be
    // skipped.
    bool bus;
    std::map<std::string, Answer> answers;  // by program; absent: not found
    Appearance want;
    std::vector<std::string> asked;
  };
  // A program missing from the answers is still expected in the asked list, since trying it is how
  // its absence is found. An unreadable reply counts like a failure: uint32 9 with status 0 moves
  // on to busctl and then gsettings. In the last row the text alone would read as Dark, but status
  // 2 discards it.
  const Case cases[] = {
      {"portal through gdbus", true, {{"gdbus", {true, 0, "(<<uint32 1>>,)\n"}}, {"gsettings", {true, 0, "'default'"}}},
       Appearance::Dark, {"gdbus"}},
      {"gdbus fails, busctl answers", true,
       {{"gdbus", {true, 1, ""}}, {"busctl", {true, 0, "v v u 2\n"}}, {"gsettings", {true, 0, "'prefer-dark'"}}},
       Appearance::Light, {"gdbus", "busctl"}},
      {"no portal: gsettings", true,
       {{"gdbus", {true, 1, ""}}, {"busctl", {true, 1, ""}}, {"gsettings", {true, 0, "'prefer-dark'\n"}}},
       Appearance::Dark, {"gdbus", "busctl", "gsettings"}},
      {"a portal answer that cannot be read", true,
       {{"gdbus", {true, 0, "(<<uint32 9>>,)"}}, {"gsettings", {true, 0, "'prefer-light'"}}},
       Appearance::Light, {"gdbus", "busctl", "gsettings"}},
      {"no session bus: the portal is not asked", false,
       {{"gdbus", {true, 0, "(<<uint32 1>>,)"}}, {"gsettings", {true, 0, "'default'"}}},
       Appearance::Light, {"gsettings"}},
      {"gsettings without the key", false, {{"gsettings", {true, 1, ""}}}, Appearance::Unknown, {"gsettings"}},
      {"nothing installed", true, {}, Appearance::Unknown, {"gdbus", "busctl", "gsettings"}},
      {"an answer with a failing status", false, {{"gsettings", {true, 2, "'prefer-dark'"}}}, Appearance::Unknown,
       {"gsettings"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    std::vector<std::vector<std::string>> argvs;
    // Records the call before looking up the answer, so programs that are not found are listed
    // too.
    const da::Runner run = [&](const std::vector<std::string>& argv) {
      asked.push_back(argv.at(0));
      argvs.push_back(argv);
      shell::child::Outcome o;
      const auto it = c.answers.find(argv.at(0));
      if (it == c.answers.end()) return o;
      o.started = it->second.started;
      o.status = it->second.status;
      o.out = it->second.out;
      return o;
    };
    EXPECT_EQ(da::read(run, c.bus), c.want) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    // Runs over the calls actually made, so a case that stops at gdbus compares no gsettings
    // arguments.
    for (const auto& argv : argvs) {
      if (argv[0] == "gdbus")
        EXPECT_EQ(argv, (std::vector<std::string>{"gdbus", "call", "--session", "--timeout", "2", "--dest",
                                                  "org.freedesktop.portal.Desktop", "--object-path",
                                                  "/org/freedesktop/portal/desktop", "--method",
                                                  "org.freedesktop.portal.Settings.Read",
                                                  "org.freedesktop.appearance", "color-scheme"}));
      if (argv[0] == "gsettings")
        EXPECT_EQ(argv, (std::vector<std::string>{"gsettings", "get", "org.gnome.desktop.interface", "color-scheme"}));
    }
  }
}

// The watch reads at once, keeps the latest reading for the asking thread, reads again
// after being asked and tells of a change.
TEST(DesktopAppearance, AWatchKeepsTheLatestReadingAndTellsOfAChange) {
  // Atomic because the watch's thread reads it while the test's thread writes it.
  std::atomic<int> desktop{static_cast<int>(Appearance::Dark)};
  // Changes told: Unknown → Dark with the first reading, then Dark → Light.
  std::atomic<int> changes{0};
  std::promise<void> changed_to_light;
  // The watch is declared after everything its callbacks capture, so it is destroyed first, even
  // when an ASSERT returns early.
  auto watch = da::Watch::start(
      [&] { return static_cast<Appearance>(desktop.load()); }, std::chrono::milliseconds(5),
      [&] {
        // Exactly the second change fulfils the promise; setting it again on a third would throw,
        // and the count at the end reports that case instead.
        if (++changes == 2) changed_to_light.set_value();
      });
  // Until the first reading is in, the current value would still be Unknown.
  ASSERT_TRUE(watch->wait_first(std::chrono::seconds(10)));
  EXPECT_EQ(watch->current(), Appearance::Dark);
  std::future<void> light = changed_to_light.get_future();
  desktop = static_cast<int>(Appearance::Light);
  // Asking keeps the watch reading; the change is told once it is read.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The call is made for its effect, not its result. The deadline ends the loop if the change is
  // never told, and the ASSERT below then fails instead of the test hanging.
  while (light.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < end)
    (void)watch->current();
  ASSERT_EQ(light.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(watch->current(), Appearance::Light);
  watch.reset();  // stops and joins the thread
  // Counted after the join, when no further callback can run. The many readings in between repeat
  // Dark or Light and must not add to the two.
  EXPECT_EQ(changes.load(), 2) << "an unchanged reading tells nothing";
}

}  // namespace desktop_appearance_test
}  // namespace brevanto
