// The program as a user meets it (see program_session.hpp). Every enabled entry of every
// menu chosen once from the keyboard at the window: none answers with a parameter error or
// says that it is not available in this build, and each leaves the program as it found it.
#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {
namespace program_menu_entries {

// The menu bar's titles, in their order.
inline constexpr std::array<const char*, 10> kTitles{"File", "Edit", "Image", "Layer", "Type",
                                                     "Select", "Filter", "View", "Window", "Help"};

// The entries left out of the walk, each with its reason: they end the program, close or
// replace the document the walk stands on, or take the window to full screen, where the
// menu bar the walk clicks moves or goes.
struct LeftOut {
  const char* menu;
  const char* label;
  const char* reason;
};
inline constexpr LeftOut kLeftOut[] = {
    {"File", "Close", "closes the document the walk stands on"},
    {"File", "Close All", "closes the document the walk stands on"},
    {"File", "Close Others", "closes documents (the walk keeps only its own)"},
    {"File", "Revert", "replaces the document with the file, dropping its history"},
    {"File", "Exit", "ends the program"},
    {"File", "Quit", "ends the program"},
    {"View", "Full Screen Mode With Menu Bar", "moves the window and its menu bar to the whole screen"},
    {"View", "Full Screen Mode", "hides the menu bar the walk clicks (Escape leaves it)"},
};
inline const LeftOut* left_out(const std::string& menu, const std::string& label) {
  for (const LeftOut& l : kLeftOut)
    if (menu == l.menu && label == l.label) return &l;
  return nullptr;
}

// A row's label without the check mark or the room left for one that a toggle's row
// shows: the mark moves as the walk chooses the rows of a group.
inline std::string unmarked(std::string label) {
  for (;;) {
    if (label.starts_with(" ")) label.erase(0, 1);
    else if (label.starts_with("\u2714")) label.erase(0, std::string_view("\u2714").size());
    else return label;
  }
}

// The rows of a menu (an entry, or a sub-menu with all its entries) that run after all
// others, each with its reason: what they do cannot be put back, so nothing is compared
// after them.
struct RunLast {
  const char* menu;
  const char* row;
  const char* reason;
};
inline constexpr RunLast kRunLast[] = {
    {"Edit", "Purge", "drops the history that the walk's Undo takes back"},
    {"Select", "Deselect Layers", "leaves no active layer, which no Undo gives back"},
};
inline const RunLast* run_last(const std::string& menu, const std::vector<std::string>& path) {
  for (const RunLast& l : kRunLast)
    if (menu == l.menu && path.size() >= 2 && path[1] == l.row) return &l;
  return nullptr;
}

// An entry of a menu as the labels of the rows that lead to it, the title's menu first.
using EntryPath = std::vector<std::string>;

inline std::string joined(const EntryPath& path) {
  std::string out;
  for (const std::string& s : path) out += (out.empty() ? "" : " \u203a ") + s;
  return out;
}

// What the program answers about itself over its control server that the walk puts back
// after each entry: the open forms, the documents and the active one's history.
struct Look {
  bool read = false;
  std::size_t dialogs = 0, documents = 0;
  std::vector<std::string> history;
  bool can_undo = false, can_redo = false;
  std::string status;
  std::size_t jobs_running = 0;
  std::string job_errors;  // the failed jobs' messages, one a line
  bool operator==(const Look& o) const {
    return dialogs == o.dialogs && documents == o.documents && history == o.history;
  }
  std::string text() const {
    std::string h;
    for (const std::string& e : history) h += (h.empty() ? "" : ", ") + e;
    return std::to_string(dialogs) + " dialogs, " + std::to_string(documents) + " documents, history [" + h + "]" +
           (can_undo ? " undo" : "") + (can_redo ? " redo" : "");
  }
};

// The program with a control port, a stand-in for the desktop's file dialog (it records
// that it was asked and answers as a Cancel does) and one for the desktop's opener of
// addresses (it records the address), on a 240 x 160 picture.
class WalkedProgram {
 public:
  WalkedProgram(const testing::VirtualX& x, const fs::path& home, std::uint16_t port)
      : home_(home), control_(x, home, port,
                              "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                              "brevanto_ui::status=debug,brevanto::redraw=debug",
                              {"walk.png"}, stand_ins(home)) {}
  UserSession& user() { return control_.user(); }
  fs::path asked() const { return home_ / "asked.txt"; }
  fs::path opened() const { return home_ / "opened.txt"; }
  bool listening() const { return control_.listening(); }
  // The program's answer to "ui.inspect", read down to a Look.
  Look look() const {
    const std::vector<json::Value> replies = control_.ask({R"({"method":"ui.inspect"})"});
    Look l;
    const json::Value* r = replies.empty() ? nullptr : replies.front().find("result");
    if (r == nullptr) return l;
    l.read = true;
    if (const json::Value* d = r->find("dialogs"); d != nullptr && d->is_array()) l.dialogs = d->if_array()->size();
    if (const json::Value* s = r->find("session"))
      if (const json::Value* docs = s->find("documents"); docs != nullptr && docs->is_array())
        l.documents = docs->if_array()->size();
    if (const json::Value* doc = r->find("document"); doc != nullptr && !doc->is_null()) {
      if (const json::Value* h = doc->find("history"); h != nullptr && h->is_array())
        for (const json::Value& e : *h->if_array())
          if (e.if_string() != nullptr) l.history.push_back(*e.if_string());
      if (const json::Value* u = doc->find("canUndo")) l.can_undo = *u == json::Value(true);
      if (const json::Value* u = doc->find("canRedo")) l.can_redo = *u == json::Value(true);
    }
    if (const json::Value* s = r->find("status"); s != nullptr && s->if_string() != nullptr) l.status = *s->if_string();
    const json::Value* jobs = r->find("jobs");
    if (const json::Value* running = jobs != nullptr ? jobs->find("running") : nullptr; running != nullptr && running->is_array())
      for (const json::Value& j : *running->if_array()) {
        if (const json::Value* st = j.find("state"); st != nullptr && *st == json::Value("running")) ++l.jobs_running;
        if (const json::Value* e = j.find("error"); e != nullptr && e->if_string() != nullptr)
          l.job_errors += *e->if_string() + "\n";
      }
    return l;
  }

 private:
  // The stand-ins the walk puts first on the program's PATH: a zenity that notes it was
  // asked and answers as Cancel does, and an xdg-open that notes the address.
  static fs::path stand_ins(const fs::path& home) {
    const fs::path programs = home / "bin";
    fs::create_directories(programs);
    std::ofstream(programs / "zenity") << "#!/bin/sh\necho asked >> '" << (home / "asked.txt").string() << "'\nexit 1\n";
    std::ofstream(programs / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (home / "opened.txt").string() << "'\n";
    for (const char* p : {"zenity", "xdg-open"}) fs::permissions(programs / p, fs::perms::owner_all);
    return programs;
  }

  fs::path home_;
  ControlledSession control_;
};

// What the window told the user from log offset `from` on: its status line's texts and
// its notices, one a line.
inline std::string answers_since(const std::string& log, std::size_t from) {
  std::string out;
  const std::string key = "brevanto_ui::status: ";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1))
    out += log.substr(at + key.size(), log.find('\n', at) - at - key.size()) + "\n";
  return out;
}

// The commands run from log offset `from` on, with what they answered.
inline std::string commands_since(const std::string& log, std::size_t from) {
  std::string out;
  const std::string key = "brevanto_ui::commands: command ";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1))
    out += log.substr(at + key.size(), log.find('\n', at) - at - key.size()) + "; ";
  return out;
}

// Whether an answer is a parameter error or says the entry is not built.
inline bool developer_answer(const std::string& answers) {
  return answers.find("invalid parameters") != std::string::npos || answers.find("missing `") != std::string::npos ||
         answers.find("missing \"") != std::string::npos || answers.find("is not available in this build") != std::string::npos;
}

class MenuEntryWalk : public ProgramSession, public ::testing::WithParamInterface<std::size_t> {};

// The menu under the parameter's title, on a 240 x 160 picture with everything selected
// (Ctrl+A): its rows and every sub-menu's, found as the keyboard opens them (Down to a
// sub-menu's row, Right opens it, Left closes it), then each enabled entry chosen once as
// a user chooses it from the keyboard: a click on the title, Down to the row, or Up round
// the end to a row nearer the bottom (Right into each sub-menu on the way), and Return. After each, the window's answer (its status line,
// a failed command) is neither a parameter error nor "… is not available in this build";
// then the program is put back as the walk found it: Escape closes a form the entry
// opened, a file dialog answers as Cancel does, and Undo (or Redo, for an entry that
// stepped back) takes back a step the entry made.
TEST_P(MenuEntryWalk, EveryEnabledEntryAnswersWithoutADeveloperMessage) {
  const std::size_t t = GetParam();
  const std::string menu = kTitles[t];
  testing::TempDir home;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "240x160", "xc:#3366cc", "PNG32:" + (home.path / "walk.png").string()})
                .status,
            0);
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  WalkedProgram program(*x_, home.path, port);
  UserSession& p = program.user();
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(program.listening()) << read_file(p.stderr_path());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y, SW = int(x_->width());
  std::vector<LitRun> titles;
  std::vector<std::uint8_t> shot;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.1);
    if (x_->capture_root(shot)) titles = menu_title_runs(shot, SW, x0, y0);
    return titles.size() == 10;
  }, 10);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const PointerMoves taken{.p = p, .window = id, .taken = true};
  // A key sent to the window, once a pass has taken it (its name in the pass line `as`).
  auto press = [&](const char* k, const std::string& as) {
    const std::size_t from = p.log().size();
    p.key({"--window", id, k});
    return p.took_and_passed(from, as);
  };
  // Down only moves the keyboard's row: the next key may come in the pass after the one
  // that took it.
  auto down = [&] {
    const std::size_t from = p.log().size();
    p.key({"--window", id, "Down"});
    return p.took(from, "key Down");
  };
  // Up, the same, upwards: from no row it takes the last enabled row, from the first the
  // last again.
  auto up = [&] {
    const std::size_t from = p.log().size();
    p.key({"--window", id, "Up"});
    return p.took(from, "key Up");
  };
  // Moves the keyboard's row of a level with `enabled` enabled rows from the enabled row
  // `selected` (-1: none yet) to the enabled row `target`, the shorter way round: Down from
  // the top for a row in the upper part, Up round the end for one in the lower part.
  auto go_to = [&](int selected, int target, int enabled) {
    const int downs = selected < 0 ? target + 1 : (target - selected + enabled) % enabled;
    const int ups = selected < 0 ? enabled - target : (selected - target + enabled) % enabled;
    if (downs <= ups) {
      for (int k = 0; k < downs; ++k)
        if (!down()) return false;
    } else {
      for (int k = 0; k < ups; ++k)
        if (!up()) return false;
    }
    return true;
  };
  // The selection the walk stands on.
  {
    const std::size_t from = p.log().size();
    p.key({"--window", id, "ctrl+a"});
    ASSERT_TRUE(p.wait_log({"brevanto_ui::commands: command select.all ran"}, 15, from)) << p.log().substr(from);
  }
  // Opens the menu by a click on its title; the log offset its rows are read from.
  auto open_menu = [&]() -> std::optional<std::size_t> {
    (void)taken((titles[t].from + titles[t].to) / 2 - x0, 16);
    const std::size_t from = p.log().size();
    p.click({"--window", id, "1"});
    if (!p.click_taken(from)) return std::nullopt;
    if (!p.wait_until([&] { return !logged_rows(p.log(), menu, from).empty(); }, 15)) return std::nullopt;
    return from;
  };
  auto rows_right_of = [&](std::size_t from, int left) {
    std::vector<LoggedRow> out;
    for (const LoggedRow& r : logged_rows(p.log(), menu, from))
      if (r.x >= left) out.push_back(r);
    return out;
  };
  // The enabled rows of a level, in order, up to `label`: its index among them, or none
  // when it is not there or greyed.
  auto enabled_index = [](const std::vector<LoggedRow>& level, const std::string& label) -> std::optional<int> {
    int index = -1;
    for (const LoggedRow& r : level) {
      if (!r.enabled) continue;
      ++index;
      if (unmarked(r.label) == label) return index;
    }
    return std::nullopt;
  };
  auto enabled_count = [](const std::vector<LoggedRow>& level) {
    return int(std::count_if(level.begin(), level.end(), [](const LoggedRow& r) { return r.enabled; }));
  };
  // The level a sub-menu row opens: the rows right of it in the layout logged since `from`,
  // as far as the next level's rows (those right of them).
  auto own_level = [&](std::size_t from, const LoggedRow& row) {
    std::vector<LoggedRow> sub = rows_right_of(from, row.x + row.w);
    if (sub.empty()) return sub;
    const int right = sub.front().x + sub.front().w;
    std::vector<LoggedRow> out;
    for (const LoggedRow& r : sub)
      if (r.x < right) out.push_back(r);
    return out;
  };
  auto top_level = [&](std::size_t from) {
    std::vector<LoggedRow> rows = logged_rows(p.log(), menu, from);
    std::vector<LoggedRow> out;
    if (rows.empty()) return out;
    const int right = rows.front().x + rows.front().w;
    for (const LoggedRow& r : rows)
      if (r.x < right) out.push_back(r);
    return out;
  };
  // 1. The entries: every enabled row that opens no sub-menu, at every depth.
  std::vector<EntryPath> entries;
  {
    const std::optional<std::size_t> opened = open_menu();
    ASSERT_TRUE(opened.has_value()) << "the " << menu << " menu did not open\n" << p.log();
    std::function<void(const EntryPath&, const std::vector<LoggedRow>&, int)> walk =
        [&](const EntryPath& at, const std::vector<LoggedRow>& level, int selected) {
          int index = -1;
          for (const LoggedRow& row : level) {
            if (!row.enabled) continue;
            ++index;
            EntryPath here = at;
            here.push_back(unmarked(row.label));
            if (!row.submenu) {
              entries.push_back(here);
              continue;
            }
            for (; selected < index; ++selected) ASSERT_TRUE(down());
            const std::size_t from = p.log().size();
            ASSERT_TRUE(press("Right", "key Right"));
            std::vector<LoggedRow> sub;
            const bool shown = p.wait_until([&] { return !(sub = own_level(from, row)).empty(); }, 15);
            EXPECT_TRUE(shown) << joined(here) << " opened no sub-menu\n" << p.log().substr(from);
            if (shown) walk(here, sub, 0);
            ASSERT_TRUE(press("Left", "key Left"));
          }
        };
    walk({menu}, top_level(*opened), -1);
    // The walk ends with its sub-menus closed: one Escape closes the menu.
    ASSERT_TRUE(press("Escape", "key Escape"));
  }
  ASSERT_FALSE(entries.empty());
  std::stable_partition(entries.begin(), entries.end(), [&](const EntryPath& e) { return run_last(menu, e) == nullptr; });
  const Look start = program.look();
  ASSERT_TRUE(start.read) << "the control server answers";
  ASSERT_EQ(start.dialogs, 0u);
  ASSERT_EQ(start.history, (std::vector<std::string>{"Open", "Select All"})) << start.text();
  // 2. Each entry chosen once.
  std::vector<std::string> developer, not_reached, not_restored, skipped;
  std::size_t chosen = 0;
  const auto began = std::chrono::steady_clock::now();
  for (const EntryPath& entry : entries) {
    SCOPED_TRACE(joined(entry));
    if (const LeftOut* l = left_out(menu, entry.back())) {
      skipped.push_back(joined(entry) + " (" + l->reason + ")");
      continue;
    }
    const std::optional<std::size_t> opened = open_menu();
    ASSERT_TRUE(opened.has_value()) << "the " << menu << " menu did not open before " << joined(entry) << "\n"
                                    << p.log();
    std::size_t from = *opened;
    std::vector<LoggedRow> level = top_level(from);
    int selected = -1, opened_levels = 0;
    bool reached = true;
    for (std::size_t depth = 1; depth < entry.size() && reached; ++depth) {
      const std::optional<int> index = enabled_index(level, entry[depth]);
      if (!index) {
        reached = false;
        break;
      }
      ASSERT_TRUE(go_to(selected, *index, enabled_count(level)));
      selected = *index;
      if (depth + 1 == entry.size()) break;
      const LoggedRow row = *std::find_if(level.begin(), level.end(), [&](const LoggedRow& r) { return unmarked(r.label) == entry[depth]; });
      from = p.log().size();
      ASSERT_TRUE(press("Right", "key Right"));
      ASSERT_TRUE(p.wait_until([&] { return !(level = own_level(from, row)).empty(); }, 15))
          << joined(entry) << ": the sub-menu did not open\n" << p.log().substr(from);
      selected = 0;
      ++opened_levels;
    }
    if (!reached) {
      // The row is greyed now (an earlier entry's trace the walk could not take back).
      not_reached.push_back(joined(entry));
      // Left closes each sub-menu opened on the way, then Escape the menu.
      for (; opened_levels > 0; --opened_levels) ASSERT_TRUE(press("Left", "key Left"));
      ASSERT_TRUE(press("Escape", "key Escape"));
      continue;
    }
    const std::size_t asked_before = fs::exists(program.asked()) ? fs::file_size(program.asked()) : 0;
    const std::size_t before_return = p.log().size();
    ASSERT_TRUE(press("Return", "key Enter")) << p.log().substr(before_return);
    ++chosen;
    // The answer: a form or a file dialog, a status line, a job that runs to its end, or
    // nothing more.
    Look now;
    ASSERT_TRUE(p.poll_until([&] { return (now = program.look()).read && now.jobs_running == 0; }, 60))
        << "a job the entry started did not end: " << now.jobs_running << " running";
    const bool file_asked = (fs::exists(program.asked()) ? fs::file_size(program.asked()) : 0) > asked_before;
    // Escape closes the forms the entry opened, one at a time.
    for (int k = 0; k < 4 && now.dialogs > start.dialogs; ++k) {
      const std::size_t before = p.log().size();
      p.move_to({"0", "0"});
      ASSERT_TRUE(press("Escape", "key Escape"));
      (void)p.wait_until([&] {
        const auto stack = program_session_dialogs::logged_stack(p.log(), before);
        return stack && stack->size() < now.dialogs;
      }, 15);
      now = program.look();
    }
    // One Escape more takes the keyboard out of what else the entry may have begun (the
    // command palette, a transform, a workspace); where nothing is left to cancel it drops
    // the selection, a step that the next lines take back.
    if (now.dialogs == start.dialogs) {
      ASSERT_TRUE(press("Escape", "key Escape"));
      now = program.look();
    }
    const std::string answers = answers_since(p.log(), before_return) + now.job_errors;
    if (developer_answer(answers)) developer.push_back(joined(entry) + ": " + answers);
    // A step the entry made (or took back) is taken back (or made again).
    for (int k = 0; k < 4 && !(now == start) && now.dialogs == start.dialogs && now.documents == start.documents; ++k) {
      if (now.history.size() < start.history.size())
        ASSERT_TRUE(press("ctrl+shift+z", "key Z"));
      else
        ASSERT_TRUE(press("ctrl+z", "key Z"));
      now = program.look();
    }
    if (const RunLast* l = run_last(menu, entry)) {
      skipped.push_back(joined(entry) + " (chosen last: " + l->reason + ")");
      continue;
    }
    if (!(now == start))
      not_restored.push_back(joined(entry) + (file_asked ? " (asked for a file)" : "") + ": " + now.text() + " against " +
                             start.text() + "; ran: " + commands_since(p.log(), before_return));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::string list;
  for (const std::string& d : developer) list += "\n  " + d;
  EXPECT_TRUE(developer.empty()) << developer.size() << " entries of " << menu
                                 << " answer a parameter error or say they are not built:" << list;
  list.clear();
  for (const std::string& d : not_restored) list += "\n  " + d;
  EXPECT_TRUE(not_restored.empty()) << "entries that left the program changed:" << list;
  list.clear();
  for (const std::string& d : not_reached) list += "\n  " + d;
  EXPECT_TRUE(not_reached.empty()) << "entries greyed when their turn came:" << list;
  std::string left;
  for (const std::string& s : skipped) left += "\n  " + s;
  std::printf("%s: %zu entries chosen in %.1f s; left out or chosen last:%s\n", menu.c_str(), chosen, seconds, left.c_str());
  EXPECT_GT(chosen, 0u);
}

INSTANTIATE_TEST_SUITE_P(Menus, MenuEntryWalk, ::testing::Range<std::size_t>(0, kTitles.size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) { return std::string(kTitles[info.param]); });

}  // namespace program_menu_entries
}  // namespace program_session_test
}  // namespace brevanto
