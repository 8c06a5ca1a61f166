// The type tool's keys, text, clipboard and input method, as one table over the real engine:
// each row types into a session on a fresh text layer and checks the text, caret and anchor
// after it, the commands sent, and which events stayed in the frame for the shortcuts
// (consumed ones leave it, the rest keep their order). Then the paste cap and copying.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "interface/tests/type_rig.hpp"
#include "interface/tools/type/keys.hpp"
#include "interface/tools/type/session.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface::type_tool {
namespace {

using type_rig::Rig;
using ui::Key;
using ui::Modifiers;
namespace ev = ui::event;

// Builds the press alone, without the release; rows that need a release write the KeyEv out with
// its second field false.
ui::Event press(Key k, Modifiers m = {}) { return ev::KeyEv{k, true, false, m}; }
ui::Event text(std::string t) { return ev::Text{std::move(t)}; }
const Modifiers kCtrl{.ctrl = true}, kAlt{.alt = true}, kShift{.shift = true}, kAltShift{.alt = true, .shift = true};

// The two fields cover different spans: out is replaced by each frame, while kept grows over all
// of them.
struct Frame {
  ui::FullOutput out;
  std::vector<ui::Event> kept;
};

// A frame of events through handle_keys, and the frames after it while the context still
// holds some of them back (it hands the keyboard's events out in order over passes); the
// events left over by all of them, and the last frame's output.
Frame run_frame(Rig& r, ui::driver::Driver& d, std::vector<ui::Event> events) {
  Frame f;
  // Set anew by each call, since it collects into this call's f.
  d.logic = [&](ui::InputState& in) {
    (void)handle_keys(*r.app, d.ctx, [&](BrevantoApp&, ui::Context&, std::string_view id) {
      // The menu request is only recorded, not run. The prefix puts it in the same list as the
      // commands, so a row can expect it by name and in order.
      r.sent.push_back({"menu " + std::string(id), json::Value()});
    });
    // Read after handle_keys has taken its events out, so what is left here is what the shortcuts
    // would see.
    f.kept.insert(f.kept.end(), in.events.begin(), in.events.end());
  };
  f.out = d.frame(std::move(events));
  // A repaint_after of 0 asks for another pass at once, which is how held back events show. The
  // caret's blink asks for a later one and an empty value compares unequal to 0, so both end the
  // loop. The limit of 16 ends it if the context keeps asking.
  for (int i = 0; i < 16 && f.out.repaint_after == 0.0; ++i) f.out = d.frame();
  return f;
}

TEST(TypeKeys, TheKeyTableRowByRow) {
  struct Case {
    const char* name;
    const char* start;
    // Both count characters, not bytes: after the four-byte emoji the caret is at 1. The selection
    // lies between them in either order, so caret 3 and anchor 1 in "abcd" select "bc".
    std::size_t caret, anchor;
    std::vector<ui::Event> events;
    const char* want;  // the text after; null: unchanged
    std::size_t caret_after, anchor_after;
    // The ids in the order sent. Moving the caret or the selection sends nothing, so those rows
    // expect an empty list.
    std::vector<std::string> sent;
    // How many events must be left in the frame; 0 means that all were consumed.
    std::size_t kept = 0;
    // Vertical text turns the arrows: Down steps to the next character and Left to the next line.
    bool vertical = false;
    // Runs before the layer is made and the session opened; null leaves the preferences at their
    // defaults.
    std::function<void(Rig&)> prefs = nullptr;
  };
  const std::string e_acute = "\xC3\xA9";
  // A literal is split after a hex escape when a letter such as "a" or "c" follows, because the
  // escape would otherwise swallow it as another hex digit. Kerning rows expect a null text yet
  // one type.edit, as they change spacing and not characters. The preedit row expects two edits:
  // the preedit is written into the layer first and the commit then replaces it, so its two
  // characters give way to one and the caret ends at 2.
  const std::vector<Case> cases = {
      {"typing replaces the selection", "abcd", 3, 1, {text("X")}, "aXd", 2, 2, {"type.edit"}},
      {"typing at the caret", "ab", 0, 0, {text("\xF0\x9F\x91\x8D")}, "\xF0\x9F\x91\x8D" "ab", 1, 1, {"type.edit"}},
      {"Backspace at 0 sends nothing", "ab", 0, 0, {press(Key::Backspace)}, nullptr, 0, 0, {}},
      {"Delete at the end sends nothing", "ab", 2, 2, {press(Key::Delete)}, nullptr, 2, 2, {}},
      {"Backspace deletes the character before", "abc", 2, 2, {press(Key::Backspace)}, "ac", 1, 1, {"type.edit"}},
      {"Delete deletes the character after", "a\xC3\xA9" "c", 1, 1, {press(Key::Delete)}, "ac", 1, 1, {"type.edit"}},
      {"Alt+Backspace deletes a word", "ab cd", 5, 5, {press(Key::Backspace, kAlt)}, "ab ", 3, 3, {"type.edit"}},
      {"Alt+Left between letters kerns", "abc", 2, 2, {press(Key::ArrowLeft, kAlt)}, nullptr, 2, 2, {"type.edit"}},
      {"Alt+Left at the start sends nothing", "abc", 0, 0, {press(Key::ArrowLeft, kAlt)}, nullptr, 0, 0, {}},
      {"Alt+Left next to a line break sends nothing", "ab\ncd", 3, 3, {press(Key::ArrowLeft, kAlt)}, nullptr, 3, 3, {}},
      {"Alt+Shift+Left moves by a word", "ab cd", 5, 5, {press(Key::ArrowLeft, kAltShift)}, nullptr, 3, 5, {}},
      {"Alt+Left on a selection moves by a word", "ab cd", 5, 4, {press(Key::ArrowLeft, kAlt)}, nullptr, 3, 3, {}},
      {"Ctrl+Left moves by a word, not to the line start", "ab cd", 5, 5, {press(Key::ArrowLeft, kCtrl)}, nullptr, 3,
       3, {}},
      {"Left collapses a selection to its start", "abcd", 3, 1, {press(Key::ArrowLeft)}, nullptr, 1, 1, {}},
      {"Right collapses a selection to its end", "abcd", 1, 3, {press(Key::ArrowRight)}, nullptr, 3, 3, {}},
      {"Shift+Right extends", "abcd", 1, 1, {press(Key::ArrowRight, kShift)}, nullptr, 2, 1, {}},
      {"Right stops at the end", "ab", 2, 2, {press(Key::ArrowRight)}, nullptr, 2, 2, {}},
      {"Down goes to the next line", "ab\ncd", 1, 1, {press(Key::ArrowDown)}, nullptr, 4, 4, {}},
      {"Ctrl+Up goes to the start", "ab\ncd", 4, 4, {press(Key::ArrowUp, kCtrl)}, nullptr, 0, 0, {}},
      {"Ctrl+Down goes to the end", "ab\ncd", 1, 1, {press(Key::ArrowDown, kCtrl)}, nullptr, 5, 5, {}},
      {"Home goes to the line start", "ab\ncd", 4, 4, {press(Key::Home)}, nullptr, 3, 3, {}},
      {"End goes to the line end", "ab\ncd", 0, 0, {press(Key::End)}, nullptr, 2, 2, {}},
      {"vertical: Down is the next character", "abc", 1, 1, {press(Key::ArrowDown)}, nullptr, 2, 2, {}, 0, true},
      {"vertical: Left is the next line", "ab\ncd", 1, 1, {press(Key::ArrowLeft)}, nullptr, 4, 4, {}, 0, true},
      {"Enter inserts a line break", "ab", 1, 1, {press(Key::Enter)}, "a\nb", 2, 2, {"type.edit"}},
      {"Tab inserts a tab", "ab", 1, 1, {press(Key::Tab)}, "a\tb", 2, 2, {"type.edit"}},
      {"Ctrl+A selects all", "abc", 1, 1, {press(Key::A, kCtrl)}, nullptr, 3, 0, {}},
      {"Ctrl+T shows the Character panel", "abc", 1, 1, {press(Key::T, kCtrl)}, nullptr, 1, 1,
       {"menu window.panel.character"}},
      {"Ctrl with another letter reaches the shortcuts", "abc", 1, 1, {press(Key::B, kCtrl), press(Key::Z, kCtrl)},
       nullptr, 1, 1, {}, 2},
      {"a letter key without Ctrl never does", "abc", 1, 1, {press(Key::B), press(Key::F5)}, nullptr, 1, 1, {}},
      {"a release with Ctrl goes on", "abc", 1, 1, {ev::KeyEv{Key::B, false, false, kCtrl}, ev::KeyEv{Key::B, false, false, {}}},
       nullptr, 1, 1, {}, 1},
      {"other events keep their order", "ab", 0, 0,
       {press(Key::S, kCtrl), text("x"), press(Key::B, kCtrl), ev::WindowFocused{true}}, "xab", 1, 1, {"type.edit"}, 3},
      {"smart quotes at the start and after a letter", "", 0, 0, {text("'a'")}, "\xE2\x80\x98" "a\xE2\x80\x99", 3, 3,
       {"type.edit"}},
      {"a double quote after a parenthesis opens", "(", 1, 1, {text("\"")}, "(\xE2\x80\x9C", 2, 2, {"type.edit"}},
      {"smart quotes off", "", 0, 0, {text("'")}, "'", 1, 1, {"type.edit"}, 0, false,
       [](Rig& r) { r.app->session->edit_prefs([](prefs::Preferences& p) { p.type.smart_quotes = false; }); }},
      {"pasted CR LF and lone CR become one LF", "", 0, 0, {ev::Paste{"a\r\nb\rc"}}, "a\nb\nc", 5, 5, {"type.edit"}},
      {"a two-character preedit then a one-character commit", "xy", 1, 1,
       {ev::ImePreedit{"\xE3\x81\x8B\xE3\x81\x8B"}, ev::ImeCommit{"\xE5\xAD\x97"}}, "x\xE5\xAD\x97y", 2, 2,
       {"type.edit", "type.edit"}},
      {"a preedit of a line break is left to the Enter key", "ab", 1, 1, {ev::ImePreedit{"\n"}}, nullptr, 1, 1, {}, 1},
      {"Cut deletes the copied selection", "abcd", 1, 3, {ev::Cut{}}, "ad", 1, 1, {"type.edit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new app and layer, so no preference, text or session carries over to the
    // next.
    Rig r;
    if (c.prefs) c.prefs(r);
    const LayerId id =
        r.point_text(c.start, 40, 60, 24, c.vertical ? json::Object{{"orientation", "vertical"}} : json::Object{});
    // Opens the session on the new layer. The caret and anchor can be set only after this, since
    // they live in the session.
    ASSERT_TRUE(edit_active(*r.app));
    // Drops what the setup sent, so that the ids compared below come from the row's events alone.
    r.sent.clear();
    r.app->type.session->caret = c.caret;
    r.app->type.session->anchor = c.anchor;
    // The interface is empty: no widget can take the events before or after handle_keys.
    ui::driver::Driver d([](ui::Ui&) {});
    const Frame f = run_frame(r, d, c.events);
    EXPECT_EQ(r.text(id).text, c.want ? std::string(c.want) : std::string(c.start));
    // An assertion rather than an expectation, because the lines below read through the session.
    ASSERT_TRUE(r.app->type.session);
    EXPECT_EQ(r.app->type.session->caret, c.caret_after);
    EXPECT_EQ(r.app->type.session->anchor, c.anchor_after);
    // No row may end with a composition open, whether it was committed or never begun.
    EXPECT_FALSE(r.app->type.session->preedit);
    EXPECT_EQ(r.ids(), c.sent);
    EXPECT_EQ(f.kept.size(), c.kept);
    // A count of 3 stands for the single row on event order. A new row that keeps three events
    // would be held to this order too. The text "x" sent between the two shortcuts is consumed and
    // leaves no gap.
    if (c.kept == 3) {  // the order kept: Ctrl+S, Ctrl+B, the focus event
      ASSERT_EQ(f.kept.size(), 3u);
      EXPECT_EQ(std::get<ev::KeyEv>(f.kept[0]).key, Key::S);
      EXPECT_EQ(std::get<ev::KeyEv>(f.kept[1]).key, Key::B);
      EXPECT_TRUE(std::holds_alternative<ev::WindowFocused>(f.kept[2]));
    }
    // Every edit merges into the session's step, except kerning, which has no key.
    for (const type_rig::Sent& s : r.sent) {
      // Passes over the recorded menu request, which has no edit parameters.
      if (s.id != "type.edit") continue;
      const json::Value* key = s.params.find("coalesce");
      if (s.params.find("kernPair") != nullptr) {
        EXPECT_EQ(key, nullptr);
      } else {
        ASSERT_NE(key, nullptr);
        // The key is the session's own, so the two edits of the preedit row carry the same one and
        // merge.
        EXPECT_EQ(*key, json::Value(r.app->type.session->key));
      }
    }
  }
}

TEST(TypeKeys, KerningHasNoKeyAndEscapeAndEnterEndTheSession) {
  {
    Rig r;
    const LayerId id = r.point_text("abc", 40, 60);
    ASSERT_TRUE(edit_active(*r.app));
    r.app->type.session->caret = r.app->type.session->anchor = 2;
    r.sent.clear();
    ui::driver::Driver d([](ui::Ui&) {});
    // The caret stays at 2, between "b" and "c", so both presses kern the same pair. Alt alone
    // steps by 20, and Ctrl with Alt by 100; Left is negative and Right positive.
    run_frame(r, d, {press(Key::ArrowLeft, kAlt), press(Key::ArrowRight, {.alt = true, .ctrl = true})});
    ASSERT_EQ(r.sent.size(), 2u);
    // Comparing the whole text also shows that there is no coalesce entry beside the kernPair and
    // the layer.
    EXPECT_EQ(json::write_compact(r.sent[0].params),
              R"({"kernPair":{"at":2,"by":-20.0},"layer":)" + std::to_string(id.value) + "}");
    EXPECT_EQ(*r.sent[1].params.find("kernPair")->find("by"), json::Value(100.0));
  }
  struct End {
    const char* name;
    ui::Event key;
    // Set as the preference before the session opens. It decides what Escape does; the Ctrl+Enter
    // case runs with it on.
    bool esc_commits;
    const char* text;
  };
  for (const End& e : {End{"Ctrl+Enter commits", press(Key::Enter, kCtrl), true, "Xabc"},
                       End{"Escape commits by default", press(Key::Escape), true, "Xabc"},
                       End{"Escape reverts with the preference off", press(Key::Escape), false, "abc"}}) {
    SCOPED_TRACE(e.name);
    Rig r;
    r.app->session->edit_prefs([&](prefs::Preferences& p) { p.type.use_esc_to_commit = e.esc_commits; });
    const LayerId id = r.point_text("abc", 40, 60);
    ASSERT_TRUE(edit_active(*r.app));
    r.app->type.session->caret = r.app->type.session->anchor = 0;
    ui::driver::Driver d([](ui::Ui&) {});
    // All three go in as one batch, so the session ends in the middle of it. "X" lands in front of
    // "abc", and stays or is taken back by the key; "Y" arrives when there is no session left to
    // type into.
    run_frame(r, d, {text("X"), e.key, text("Y")});
    EXPECT_FALSE(r.app->type.session);
    EXPECT_EQ(r.text(id).text, e.text);  // the text after the end is not typed
  }
}

TEST(TypeKeys, PasteIsCappedAndCopyReachesTheClipboard) {
  Rig r;
  const LayerId id = r.point_text("ab", 40, 60);
  ASSERT_TRUE(edit_active(*r.app));
  r.app->type.session->caret = r.app->type.session->anchor = 1;
  ui::driver::Driver d([](ui::Ui&) {});
  // A paste over the cap keeps its first 1 MiB (cut before a character, never inside one)
  // and says what it refused.
  std::string big(kPasteCap - 1, 'x');
  big += "\xC3\xA9zz";
  run_frame(r, d, {ev::Paste{big}});
  // The 2 is the "ab" already in the layer, around the pasted text.
  EXPECT_EQ(r.text(id).text.size(), 2 + kPasteCap - 1);
  // The caret counts characters, but each pasted "x" is one byte, so the byte count serves here.
  // It started at 1, after the "a".
  EXPECT_EQ(r.app->type.session->caret, 1 + kPasteCap - 1);
  // The total is the cap of 1048576, less 1, plus the 4 added bytes.
  EXPECT_EQ(r.app->ui.status, "Pasted text is limited to 1 MiB: 4 of 1048579 bytes were not pasted");
  EXPECT_TRUE(r.app->ui.status_is_error);
  // Copy puts the selected characters on the clipboard; Ctrl+Insert too; Ctrl+V and
  // Shift+Insert ask the shell for the clipboard's text.
  (void)r.app->run("type.edit", json::Object{{"layer", id.value}, {"text", "a\xC3\xA9" "cd"}});
  // Characters 1 to 3 of the new text are the accented letter and "c", three bytes in all. Taken
  // as byte offsets, the same numbers would give the accented letter alone.
  r.app->type.session->caret = 3;
  r.app->type.session->anchor = 1;
  Frame f = run_frame(r, d, {ev::Copy{}});
  EXPECT_EQ(f.out.copied_text, std::optional<std::string>("\xC3\xA9" "c"));
  f = run_frame(r, d, {press(Key::Insert, kCtrl)});
  EXPECT_EQ(f.out.copied_text, std::optional<std::string>("\xC3\xA9" "c"));
  for (const ui::Event& e : {press(Key::V, kCtrl), press(Key::Insert, kShift)}) {
    f = run_frame(r, d, {e});
    // The key is consumed even though nothing is pasted yet, so no shortcut acts on it as well.
    EXPECT_TRUE(f.kept.empty());
    // The request must be in the last frame run, since run_frame keeps no earlier output.
    ASSERT_EQ(f.out.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<ui::viewport::Paste>(f.out.commands[0]));
  }
  // The session wants text input every frame, with the caret's area, and a blink redraw.
  EXPECT_TRUE(f.out.wants_text_input);
  // The delay is also what stops run_frame's loop while a session is open, because it is not 0.
  EXPECT_EQ(f.out.repaint_after, std::optional<double>(0.53));
  commit(*r.app);
  // One frame without events after the commit is enough to drop the request for text input.
  f = run_frame(r, d, {});
  EXPECT_FALSE(f.out.wants_text_input);
}

TEST(TypeKeys, QuotesOpenAfterSpaceAndBrackets) {
  // Besides the space and brackets, the hyphen, the en and em dash and the ideographic space
  // U+3000 let a quote open.
  for (const char32_t c : {U' ', U'(', U'[', U'{', U'-', U'\u2013', U'\u2014', U'\u3000'}) EXPECT_TRUE(opens_quote(c));
  for (const char32_t c : {U'a', U'.', U')', U'1'}) EXPECT_FALSE(opens_quote(c));
  // No character before means the start of the text, where a quote opens, as in the table's smart
  // quotes row.
  EXPECT_TRUE(opens_quote(std::nullopt));
  // Each CR LF pair is taken as one break, so two pairs give two line feeds and not four. The lone
  // CR at the very end is converted as well.
  EXPECT_EQ(normalize_breaks("a\r\n\r\nb\r"), "a\n\nb\n");
}

}  // namespace
}  // namespace brevanto::interface::type_tool
