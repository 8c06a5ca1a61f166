// Notices on a fake clock: the queue's bound and which notice it drops, the display time
// from the preferences, the pause while the pointer is over the stack, dismissing, the
// lines a card shows, the fixed notices (errors, file warnings, file-drop guidance) and the
// notice of a display whose profile is not used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/write.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/display_color/monitor.hpp"
#include "engine/model/color_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/display/monitor_status/monitor_status.hpp"
#include "interface/kit/notices.hpp"
#include "interface/tests/held_log.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface {
namespace {

std::unique_ptr<BrevantoApp> plain_app() { return create_app(std::make_unique<Session>(), Services{}, Seams{}); }

std::vector<std::string> titles(const BrevantoApp& app) {
  std::vector<std::string> out;
  for (const Notice& n : app.ui.notices) out.push_back(n.title);
  return out;
}

void set_duration(BrevantoApp& app, bool auto_hide, std::uint32_t seconds) {
  app.session->edit_prefs([&](prefs::Preferences& p) {
    p.interface.notification_auto_hide = auto_hide;
    p.interface.notification_duration_seconds = seconds;
  });
}

TEST(Notices, AFullQueueDropsTheOldestWithoutADismissKey) {
  struct Case {
    std::vector<std::optional<std::string>> keys;  // one per posted notice, titled "0", "1", …
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, {"1", "2", "3"}},
      {{"k", std::nullopt, std::nullopt, std::nullopt}, {"0", "2", "3"}},
      {{"k", "k2", std::nullopt, std::nullopt}, {"0", "1", "3"}},
      {{"a", "b", "c", "d"}, {"1", "2", "3"}},
      {{std::nullopt, std::nullopt, std::nullopt, "k"}, {"1", "2", "3"}},
      {{std::nullopt, std::nullopt}, {"0", "1"}},
  };
  for (const Case& c : cases) {
    auto app = plain_app();
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < c.keys.size(); ++i)
      ids.push_back(notices::post(*app, std::to_string(i), "", 0, c.keys[i]));
    EXPECT_EQ(titles(*app), c.kept);
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1) << "the counter counts up by one";
  }
}

TEST(Notices, ExpireAfterThePreferencesDurationOnTheInputClock) {
  struct Case {
    bool auto_hide;
    std::uint32_t seconds;
    double gone_at;  // the first whole-tenth time at which the notice is gone; <0: never
  };
  const Case cases[] = {{true, 6, 6.0}, {true, 0, 1.0}, {true, 1, 1.0}, {true, 10, 10.0}, {false, 6, -1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.seconds) + (c.auto_hide ? " auto-hide" : " kept"));
    auto app = plain_app();
    set_duration(*app, c.auto_hide, c.seconds);
    notices::post(*app, "Saved", "", 0);
    const double t0 = 100.0;
    // The first frame that draws it starts its time.
    notices::Expiry e = notices::expire(*app, t0, false);
    ASSERT_EQ(app->ui.notices.size(), 1u);
    if (!c.auto_hide) {
      EXPECT_FALSE(e.next_due);
      EXPECT_EQ(app->ui.notices[0].shown_at, -1.0) << "no start time while notices stay";
      notices::expire(*app, t0 + 3600.0, false);
      EXPECT_EQ(app->ui.notices.size(), 1u) << "kept until dismissed";
      continue;
    }
    ASSERT_TRUE(e.next_due);
    EXPECT_DOUBLE_EQ(*e.next_due, c.gone_at);
    e = notices::expire(*app, t0 + c.gone_at - 0.1, false);
    EXPECT_EQ(app->ui.notices.size(), 1u);
    EXPECT_FALSE(e.removed);
    e = notices::expire(*app, t0 + c.gone_at, false);
    EXPECT_TRUE(app->ui.notices.empty());
    EXPECT_TRUE(e.removed);
    EXPECT_FALSE(e.next_due);
  }
}

TEST(Notices, HoveringPausesEveryNoticeUntilThePointerLeaves) {
  auto app = plain_app();
  set_duration(*app, true, 6);
  notices::post(*app, "one", "", 0);
  notices::expire(*app, 0.0, false);
  notices::post(*app, "two", "", 0);
  notices::expire(*app, 5.0, false);  // "one" has a second left, "two" six
  // A minute with the pointer over the stack.
  for (double t = 5.5; t <= 65.0; t += 0.5) {
    const notices::Expiry e = notices::expire(*app, t, true);
    EXPECT_FALSE(e.removed);
    EXPECT_FALSE(e.next_due) << "nothing is due while hovered";
  }
  EXPECT_EQ(titles(*app), (std::vector<std::string>{"one", "two"}));
  // Left at 66: both get their full time from then.
  notices::Expiry e = notices::expire(*app, 66.0, false);
  ASSERT_TRUE(e.next_due);
  EXPECT_DOUBLE_EQ(*e.next_due, 6.0);
  notices::expire(*app, 71.9, false);
  EXPECT_EQ(app->ui.notices.size(), 2u);
  e = notices::expire(*app, 72.0, false);
  EXPECT_TRUE(app->ui.notices.empty());
}

TEST(Notices, DismissRemovesAndOnlyAUserDismissalRecordsTheKey) {
  auto app = plain_app();
  set_duration(*app, true, 6);
  const std::uint64_t plain = notices::post(*app, "plain", "", 0);
  const std::uint64_t keyed = notices::post(*app, "keyed", "", 0, std::string("ui.testKey"));
  const std::uint64_t rev = app->session->prefs_revision;
  notices::dismiss(*app, plain);
  EXPECT_EQ(titles(*app), std::vector<std::string>{"keyed"});
  EXPECT_EQ(app->session->prefs_revision, rev) << "no key: the preferences stay";
  notices::dismiss(*app, keyed);
  EXPECT_TRUE(app->ui.notices.empty());
  EXPECT_EQ(app->session->prefs_revision, rev + 1);
  ASSERT_TRUE(app->session->prefs->dialogs.contains("ui.testKey"));
  EXPECT_EQ(app->session->prefs->dialogs.at("ui.testKey"), json::Value(true));

  // Expiry and eviction write nothing.
  auto other = plain_app();
  set_duration(*other, true, 6);
  notices::post(*other, "expires", "", 0, std::string("ui.expires"));
  notices::expire(*other, 0.0, false);
  notices::expire(*other, 6.0, false);
  EXPECT_TRUE(other->ui.notices.empty());
  for (int i = 0; i < 4; ++i) notices::post(*other, "evicted", "", 0, std::string("ui.evicted"));
  EXPECT_FALSE(other->session->prefs->dialogs.contains("ui.expires"));
  EXPECT_FALSE(other->session->prefs->dialogs.contains("ui.evicted"));
}

// The log of a session pairs every "notice shown:" line with a "notice gone:" line however
// the card went: its time, its dismiss button, the queue's bound, or the code that posted
// it taking it back; a notice no frame drew logs nothing. Runs in a process of its own (the
// interface's APART list), so that its logger is the first installed and writes the
// notices' debug lines.
TEST(NoticesLog, EveryWayAShownNoticeGoesLogsThatItWent) {
  ::setenv(logging::kFilterVariable, "warn,brevanto*=info,brevanto_ui::status=debug", 1);
  ASSERT_TRUE(held_log::start());
  if (!logging::installed()->enabled(logging::Level::Debug, "brevanto_ui::status"))
    GTEST_SKIP() << "a logger without the notices' debug lines was installed before in this process";
  const auto gone = [](std::string_view title) {
    int n = 0;
    const std::string line = "brevanto_ui::status: notice gone: " + std::string(title);
    for (std::string l : held_log::lines()) {
      if (!l.empty() && l.back() == '\n') l.pop_back();
      n += l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0;
    }
    return n;
  };
  auto app = plain_app();
  set_duration(*app, true, 6);
  app->ui.notices.clear();
  // Dismissed after a frame drew it, and before any did.
  const std::uint64_t drawn = notices::post(*app, "dismissed drawn", "", 0);
  notices::expire(*app, 0.0, false);
  const std::uint64_t undrawn = notices::post(*app, "dismissed undrawn", "", 0);
  notices::dismiss(*app, drawn);
  notices::dismiss(*app, undrawn);
  EXPECT_EQ(gone("dismissed drawn"), 1);
  EXPECT_EQ(gone("dismissed undrawn"), 0);
  // Its time up.
  notices::post(*app, "expired", "", 0);
  notices::expire(*app, 10.0, false);
  notices::expire(*app, 16.0, false);
  EXPECT_TRUE(app->ui.notices.empty());
  EXPECT_EQ(gone("expired"), 1);
  // Pushed out by a fourth.
  for (const char* title : {"evicted", "second", "third"}) {
    notices::post(*app, title, "", 0);
    notices::expire(*app, 20.0, false);
  }
  notices::post(*app, "fourth", "", 0);
  EXPECT_EQ(titles(*app), (std::vector<std::string>{"second", "third", "fourth"}));
  EXPECT_EQ(gone("evicted"), 1);
  EXPECT_EQ(gone("second"), 0);
  // Taken back by the code that posted it.
  notices::remove_if(*app, [](const Notice& n) { return n.title == "second" || n.title == "fourth"; });
  EXPECT_EQ(titles(*app), std::vector<std::string>{"third"});
  EXPECT_EQ(gone("second"), 1);
  EXPECT_EQ(gone("fourth"), 0) << "never drawn";
}

TEST(Notices, ACardShowsEightLinesAndCountsTheRest) {
  auto app = plain_app();
  std::vector<std::string> warnings;
  for (int i = 1; i <= 12; ++i) warnings.push_back("w" + std::to_string(i));
  notices::io_warnings(*app, "Opened a.psd", warnings);
  EXPECT_EQ(app->ui.status, "Opened a.psd with 12 warnings: w1 …");
  EXPECT_TRUE(app->ui.status_is_error);
  ASSERT_EQ(app->ui.notices.size(), 1u);
  const Notice& n = app->ui.notices[0];
  EXPECT_EQ(n.title, "Opened a.psd with 12 warnings");
  std::vector<std::string> want;
  for (int i = 1; i <= 8; ++i) want.push_back("\u2022 w" + std::to_string(i));
  want.push_back("\u2026and 4 more");
  EXPECT_EQ(notices::shown_lines(n), want);

  Notice eight;
  eight.body = "a\nb\nc\nd\ne\nf\ng\nh";
  EXPECT_EQ(notices::shown_lines(eight).size(), 8u) << "exactly eight lines need no summary";
  EXPECT_TRUE(notices::shown_lines(Notice{}).empty());
  Notice filled;
  filled.body = "Paste with {paste}.";
  filled.placeholders = {{"paste", "Ctrl+V"}};
  EXPECT_EQ(notices::shown_lines(filled), std::vector<std::string>{"\u2022 Paste with Ctrl+V."});
  EXPECT_EQ(notices::text(filled, "{paste} and {other}"), "Ctrl+V and {other}");
}

TEST(Notices, AnErrorSetsTheStatusAndPostsAnErrorCard) {
  auto app = plain_app();
  notices::error(*app, "The file can't be read");
  EXPECT_EQ(app->ui.status, "The file can't be read");
  EXPECT_TRUE(app->ui.status_is_error);
  ASSERT_EQ(app->ui.notices.size(), 1u);
  EXPECT_EQ(app->ui.notices[0].title, "The file can't be read");
  EXPECT_EQ(app->ui.notices[0].level, 1);
  EXPECT_TRUE(app->ui.notices[0].body.empty());
}

TEST(Notices, TheFileDropGuidanceIsPostedUntilDismissed) {
  auto app = plain_app();
  app->ui.notices.clear();
  notices::wayland_file_drop_guidance(*app);
  EXPECT_TRUE(app->ui.notices.empty()) << "files can be dropped: nothing";

  app->ui.file_drop_unavailable = true;
  notices::wayland_file_drop_guidance(*app, std::string("env -u WAYLAND_DISPLAY brevanto"));
  ASSERT_EQ(app->ui.notices.size(), 1u);
  const Notice n = app->ui.notices[0];
  EXPECT_EQ(n.title, "Native file drag-and-drop is unavailable");
  EXPECT_EQ(n.dismiss_key, std::optional<std::string>(std::string(notices::kFileDropDismissKey)));
  EXPECT_EQ(n.level, 0);
  const std::vector<std::string> lines = notices::shown_lines(n);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\u2022 Native file drag-and-drop is not supported on Wayland yet. Use File \u203a Open, or "
                      "copy the image in your file manager and paste it with " +
                          notices::paste_hint(*app) + ".");
  EXPECT_EQ(lines[1], "\u2022 To drop files, start Brevanto under XWayland: `env -u WAYLAND_DISPLAY brevanto`");
  notices::wayland_file_drop_guidance(*app);
  EXPECT_EQ(app->ui.notices.size(), 1u) << "not twice while queued";

  // Expired: posted again (at the next start).
  set_duration(*app, true, 6);
  notices::expire(*app, 0.0, false);
  notices::expire(*app, 6.0, false);
  ASSERT_TRUE(app->ui.notices.empty());
  notices::wayland_file_drop_guidance(*app);
  ASSERT_EQ(app->ui.notices.size(), 1u);
  EXPECT_EQ(notices::shown_lines(app->ui.notices[0]).size(), 1u) << "no start command known";
  // Dismissed: never again.
  notices::dismiss(*app, app->ui.notices[0].id);
  EXPECT_EQ(app->session->prefs->dialogs.at(std::string(notices::kFileDropDismissKey)), json::Value(true));
  notices::wayland_file_drop_guidance(*app);
  EXPECT_TRUE(app->ui.notices.empty());
}

TEST(Notices, ThePasteHintNamesTheShortcutOrTheMenu) {
  auto app = plain_app();
  const std::string hint = notices::paste_hint(*app);
  EXPECT_FALSE(hint.empty());
  EXPECT_NE(hint.find('V'), std::string::npos) << hint;
}

// A display without an ICC profile falls back to sRGB while the monitor profile is chosen
// automatically: one notice per display and reason for the run; a display whose profile is
// used gives none.
TEST(MonitorNotices, ADisplayFallingBackToSrgbIsToldOncePerReason) {
  auto app = plain_app();
  app->ui.notices.clear();
  display_color::Display bare;
  bare.id = 3;
  bare.name = "Left";
  bare.frame = {0, 0, 1920, 1080};
  display_color::Display tagged = bare;
  tagged.id = 4;
  tagged.name = "Right";
  tagged.frame = {1920, 0, 1920, 1080};
  tagged.icc = make_shared_bytes(write::encode(builtin::profile(builtin::Builtin::DisplayP3)));
  monitor_status::apply(*app, std::vector<display_color::Display>{bare, tagged});
  ASSERT_EQ(app->ui.notices.size(), 1u);
  const Notice& n = app->ui.notices[0];
  EXPECT_EQ(n.title, "Display profile not used");
  EXPECT_EQ(n.level, 1);
  EXPECT_EQ(n.body, "Left has no ICC profile\nThe canvas on Left is shown as sRGB. Choose a monitor profile in "
                    "Edit \u203a Color Settings.");
  // The same reading again: no second notice.
  monitor_status::apply(*app, std::vector<display_color::Display>{bare, tagged});
  EXPECT_EQ(app->ui.notices.size(), 1u);
  // A new reason for the same display: another.
  display_color::Display broken = bare;
  broken.icc = make_shared_bytes(std::vector<std::uint8_t>{1, 2, 3});
  monitor_status::apply(*app, std::vector<display_color::Display>{broken, tagged});
  ASSERT_EQ(app->ui.notices.size(), 2u);
  EXPECT_EQ(app->ui.notices[1].body.substr(0, app->ui.notices[1].body.find('\n')),
            app->session->color->resolved_monitor(3).second.reason.value_or("?"));

  // A profile chosen by hand is not "not used" when a display lacks one.
  auto manual = plain_app();
  manual->ui.notices.clear();
  manual->session->color->settings.monitor_profile = "sRGB IEC61966-2.1";
  monitor_status::apply(*manual, std::vector<display_color::Display>{bare});
  EXPECT_TRUE(manual->ui.notices.empty());

  // No displays at all after a failed reading: the window display's fallback, unnamed.
  auto failed = plain_app();
  failed->ui.notices.clear();
  monitor_status::apply(*failed, std::unexpected(std::string("no X server")));
  ASSERT_EQ(failed->ui.notices.size(), 1u);
  EXPECT_EQ(failed->ui.notices[0].body,
            "no X server\nThe canvas is shown as sRGB. Choose a monitor profile in Edit \u203a Color Settings.");
}

}  // namespace
}  // namespace brevanto::interface
