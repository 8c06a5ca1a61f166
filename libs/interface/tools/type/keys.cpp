/*
 * Turns a frame's input events into edits of the text layer being typed in. The event loop at the
 * end hands key presses to a table of keys and sends typed, pasted, cut and composed text to
 * functions that issue one "type.edit" command and then move the caret. Caret and anchor in the
 * session are the shared state: both are character indices, not bytes, and either may be the
 * larger. Calls such as finish or send may leave no session, so app.type.session is tested again
 * after them. Consumed events are taken out of the context's list, and the rest stay for later
 * readers.
 */
#include "interface/tools/type/keys.hpp"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/chars.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/road.hpp"
#include "interface/tools/type/session.hpp"
#include "interface/tools/type/type_state.hpp"
#include "text/layout/layout.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"

namespace brevanto::interface::type_tool {

namespace {

using ui::Key;

// The session's text and character count; false without a live session.
bool current(BrevantoApp& app, std::string& text, std::size_t& n) {
  if (!app.type.session) return false;
  const TextLayer* t = text_layer(app, app.type.session->layer);
  if (t == nullptr) return false;
  text = t->text;
  n = char_count(text);
  return true;
}

// Clamping to n lets callers pass c + 1 at the end of the text. With shift the anchor stays put,
// so the selection stretches from it to the new caret.
void move_to(TypeEditSession& s, std::size_t p, std::size_t n, bool shift) {
  s.caret = std::min(p, n);
  if (!shift) s.anchor = s.caret;
}

// Deletes by selecting from p to the caret and letting insert replace that range with nothing. p
// may lie on either side of the caret.
void delete_to(BrevantoApp& app, std::size_t p) {
  TypeEditSession& s = *app.type.session;
  if (p == s.caret) return;
  s.anchor = p;
  insert(app, "");
}

// The arrow keys of vertical text, turned a quarter.
Key turned(Key k) {
  // Down becomes Right, the next character, and Left becomes Down, the next line, so the table
  // below needs no vertical cases.
  switch (k) {
    case Key::ArrowDown:
      return Key::ArrowRight;
    case Key::ArrowUp:
      return Key::ArrowLeft;
    case Key::ArrowLeft:
      return Key::ArrowDown;
    case Key::ArrowRight:
      return Key::ArrowUp;
    default:
      return k;
  }
}

// One key press of the table; whether it was consumed.
bool key_press(BrevantoApp& app, ui::Context& ctx, const ui::event::KeyEv& k, const MenuRun& menu) {
  std::string text;
  std::size_t n = 0;
  if (!current(app, text, n)) return false;
  TypeEditSession& s = *app.type.session;
  const bool cmd = k.modifiers.command(), alt = k.modifiers.alt, shift = k.modifiers.shift;
  // These are copies, so they still hold the state from before the key press after a call has
  // changed or ended the session.
  const std::size_t c = s.caret, a = s.anchor, lo = std::min(c, a), hi = std::max(c, a);
  const bool collapsed = c == a;
  const LayerId layer = s.layer;
  const TextLayer* t = text_layer(app, layer);
  Key key = k.key;
  if (t != nullptr && t->orientation == text::Orientation::Vertical) key = turned(key);
  switch (key) {
    case Key::ArrowLeft:
    case Key::ArrowRight: {
      const bool left = key == Key::ArrowLeft;
      // Alt with a bare caret kerns by 20, or by 100 with command: Alt+command+Left sends -100.
      // With shift or a selection, Alt falls to the next branch and moves by word.
      if (alt && collapsed && !shift) {
        kern_pair(app, layer, c, (left ? -1.0 : 1.0) * (cmd ? 100.0 : 20.0));
      } else if (alt || cmd) {
        move_to(s, text::layout::word_boundary(text, c, !left), n, shift);
      } else if (!collapsed && !shift) {
        // A selection collapses to its edge instead of stepping past it: with anchor 3 and caret
        // 7, Left goes to 3 and Right to 7.
        move_to(s, left ? lo : hi, n, shift);
      } else {
        // The test for 0 is needed because c is unsigned: 0 - 1 would wrap to a huge value, which
        // move_to would clamp to the end of the text.
        move_to(s, left ? (c == 0 ? 0 : c - 1) : c + 1, n, shift);
      }
      return true;
    }
    case Key::ArrowUp:
    case Key::ArrowDown: {
      const bool up = key == Key::ArrowUp;
      if (cmd) {
        move_to(s, up ? 0 : n, n, shift);
        return true;
      }
      const std::optional<LaidOut> lo_ = layout(app, layer);
      // The session may be gone after layout, and s would then refer to a destroyed object. From
      // here on it is reached through app.
      if (!app.type.session) return true;
      if (!lo_) {
        // Without a layout the caret stays where it is, but a selection still collapses unless
        // shift is held.
        move_to(*app.type.session, c, n, shift);
        return true;
      }
      // The layout is asked by byte offset while the session counts characters, hence the
      // conversion of c.
      const float x = lo_->layout->caret(byte_of(text, c)).x;
      move_to(*app.type.session, text::layout::line_step(*lo_->layout, text, c, up ? -1 : 1, x), n, shift);
      return true;
    }
    case Key::Home:
    case Key::End: {
      const std::size_t p = line_edge(app, layer, c, key == Key::End);
      if (app.type.session) move_to(*app.type.session, p, n, shift);
      return true;
    }
    case Key::Backspace:
      // A selection wins over the modifiers. With a bare caret, command deletes to the line's
      // start, Alt to the word boundary, and otherwise one character goes. At position 0 nothing
      // is deleted, yet the key is consumed.
      if (!collapsed) insert(app, "");
      else if (cmd) delete_to(app, line_edge(app, layer, c, false));
      else if (alt) delete_to(app, text::layout::word_boundary(text, c, false));
      else if (c > 0) delete_to(app, c - 1);
      return true;
    case Key::Delete:
      if (!collapsed) insert(app, "");
      else if (alt) delete_to(app, text::layout::word_boundary(text, c, true));
      else if (c < n) delete_to(app, c + 1);
      return true;
    case Key::Enter:
      if (cmd) commit(app);
      else insert(app, "\n");
      return true;
    case Key::Tab:
      if (!cmd && !alt && !shift) {
        insert(app, "\t");
        return true;
      }
      break;
    case Key::Escape:
      // A box drag takes the Escape first. After that the preference decides between commit and
      // cancel, except in a mask session, which is cancelled whatever the preference says.
      if (app.type.box) cancel_drag(app);
      else if (!s.mask && app.session->prefs->type.use_esc_to_commit) commit(app);
      else cancel(app);
      return true;
    case Key::A:
      if (cmd) {
        s.anchor = 0;
        s.caret = n;
        return true;
      }
      break;
    case Key::T:
      if (cmd && !shift && !alt) {
        // The key is consumed even when no menu callback was given.
        if (menu) menu(app, ctx, "window.panel.character");
        return true;
      }
      break;
    case Key::Z:
      if (cmd) {
        // The drag is cancelled before the key is passed on, so an undo run from it finds no drag
        // under way.
        cancel_drag(app);
        return false;  // the shortcuts may undo
      }
      break;
    case Key::V:
      // Paste: the window shell reads the clipboard and hands its text over as a paste
      // event in a following frame.
      if (cmd && !alt) {
        ctx.send_viewport_cmd(ui::viewport::Paste{});
        return true;
      }
      break;
    case Key::Insert:
      if (shift && !cmd && !alt) {
        ctx.send_viewport_cmd(ui::viewport::Paste{});
        return true;
      }
      if (cmd && !shift && !alt) {
        (void)copy_selection(app, ctx);
        return true;
      }
      break;
    default:
      break;
  }
  // Plain keys count as consumed even when the table does nothing with them, since their
  // characters come in as Text events. Command combinations stay in the list for other readers.
  return !cmd;
}

}  // namespace

std::string normalize_breaks(std::string_view text) { return type_cmds::norm_text(text); }

bool opens_quote(std::optional<char32_t> prev) {
  // The start of the text counts as an opening position, like white space, an opening bracket or a
  // dash. After anything else the quote closes, which also gives the apostrophe in "don't".
  if (!prev) return true;
  const char32_t p = *prev;
  return utf8::is_white_space(p) || p == U'(' || p == U'[' || p == U'{' || p == U'-' || p == U'\u2013' ||
         p == U'\u2014';
}

std::string smart_quotes(std::string_view text, std::optional<char32_t> prev) {
  std::string out;
  for (const char32_t ch : code_points(text)) {
    char32_t made = ch;
    if (ch == U'\'') made = opens_quote(prev) ? U'\u2018' : U'\u2019';
    if (ch == U'"') made = opens_quote(prev) ? U'\u201C' : U'\u201D';
    utf8::append(out, made);
    // The next character is judged by what was written, not by what was typed. With no character
    // before it, "a" in straight quotes gets an opening quote first and, after the a, a closing
    // one.
    prev = made;
  }
  return out;
}

void insert(BrevantoApp& app, std::string text) {
  if (!app.type.session) return;
  // This comes before the count m, which must be the length of the text as sent, or the caret
  // would land in the wrong place.
  text = normalize_breaks(text);
  const TypeEditSession& s = *app.type.session;
  const std::size_t start = std::min(s.caret, s.anchor), end = std::max(s.caret, s.anchor);
  // Returning before finish means that an empty insert at a bare caret sends no command.
  if (start == end && text.empty()) return;
  finish(app);
  if (!app.type.session) return;
  const std::size_t m = char_count(text);
  const CommandResult r = send(app, 
      "type.edit", json::Object{{"layer", app.type.session->layer.value},
                                {"replace", json::Object{{"start", start}, {"end", end}, {"text", std::move(text)}}},
                                {"coalesce", app.type.session->key}});
  // Replacing 2 to 5 with "ab" puts caret and anchor at 4. If the command fails, both stay as they
  // were.
  if (r && app.type.session) app.type.session->caret = app.type.session->anchor = start + m;
}

void ime_update(BrevantoApp& app, std::string text, bool commit_) {
  std::string current_text;
  std::size_t n = 0;
  if (!current(app, current_text, n)) return;
  text = normalize_breaks(text);
  TypeEditSession& s = *app.type.session;
  std::size_t start = 0, end = 0;
  // The composition's text already stands in the layer, and preedit holds its start and length, so
  // each update replaces the previous one. With the caret at 3, "ka" is inserted and {3, 2}
  // stored; the next update replaces 3 to 5. A range that no longer fits the text is ignored in
  // favour of the selection.
  if (s.preedit && s.preedit->first + s.preedit->second <= n) {
    start = s.preedit->first;
    end = start + s.preedit->second;
  } else {
    start = std::min(std::min(s.caret, s.anchor), n);
    end = std::min(std::max(s.caret, s.anchor), n);
  }
  if (text.empty() && start == end) {
    s.preedit.reset();
    return;
  }
  finish(app);
  if (!app.type.session) return;
  const std::size_t m = char_count(text);
  const CommandResult r = send(app, 
      "type.edit", json::Object{{"layer", app.type.session->layer.value},
                                {"replace", json::Object{{"start", start}, {"end", end}, {"text", std::move(text)}}},
                                {"coalesce", app.type.session->key}});
  if (!r || !app.type.session) return;
  TypeEditSession& after = *app.type.session;
  after.caret = after.anchor = start + m;
  // A commit or an emptied composition forgets the range, so the next composition starts at the
  // caret.
  if (!commit_ && m > 0) after.preedit = std::pair{start, m};
  else after.preedit.reset();
}

std::optional<std::pair<std::size_t, std::size_t>> copy_selection(BrevantoApp& app, ui::Context& ctx) {
  std::string text;
  std::size_t n = 0;
  if (!current(app, text, n)) return std::nullopt;
  const TypeEditSession& s = *app.type.session;
  const std::size_t start = std::min(s.caret, s.anchor), end = std::min(std::max(s.caret, s.anchor), n);
  // Also catches a selection lying wholly past the end of the text, as end is clamped to n and
  // start is not.
  if (start >= end) return std::nullopt;
  ctx.copy_text(std::string(char_slice(text, start, end)));
  return std::pair{start, end};
}

void cut_selection(BrevantoApp& app, ui::Context& ctx) {
  const auto r = copy_selection(app, ctx);
  if (!r || !app.type.session) return;
  // The selection is set to the range that was copied, so the text removed is exactly the text on
  // the clipboard.
  app.type.session->anchor = r->first;
  app.type.session->caret = r->second;
  insert(app, "");
}

void paste(BrevantoApp& app, std::string_view text) {
  if (text.size() <= kPasteCap) {
    insert(app, std::string(text));
    return;
  }
  // Cut at the last character boundary within the cap.
  std::size_t keep = kPasteCap;
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  // The loop steps back while the first byte left out is a UTF-8 continuation byte. If a
  // three-byte character starts one byte before the cap, keep drops by one and the whole character
  // is left out.
  insert(app, std::string(text.substr(0, keep)));
  app.ui.status = "Pasted text is limited to 1 MiB: " + std::to_string(text.size() - keep) + " of " +
                  std::to_string(text.size()) + " bytes were not pasted";
  app.ui.status_is_error = true;
}

void select_all(BrevantoApp& app) {
  std::string text;
  std::size_t n = 0;
  if (!current(app, text, n)) return;
  app.type.session->caret = n;
  app.type.session->anchor = 0;
}

void kern_pair(BrevantoApp& app, LayerId layer, std::size_t at, double by) {
  const TextLayer* t = text_layer(app, layer);
  if (t == nullptr || at == 0) return;
  const std::vector<char32_t> cs = code_points(t->text);
  // The pair is the characters before and after the position, so both must exist and neither may
  // be a line break. In "AV" position 1 is the one that qualifies.
  if (at >= cs.size() || cs[at - 1] == U'\n' || cs[at] == U'\n') return;
  finish(app);
  (void)send(app, "type.edit", json::Object{{"layer", layer.value},
                                          {"kernPair", json::Object{{"at", at},
                                                                    {"by", std::isfinite(by) ? json::Value(by)
                                                                                             : json::Value()}}}});
}

bool handle_keys(BrevantoApp& app, ui::Context& ctx, const MenuRun& menu) {
  cancel_stale(app);
  TypeState& ts = app.type;
  // Losing focus ends drags and drops the shown preview, but the session stays open.
  if (!ctx.input().focused) {
    ts.box.reset();
    ts.preview.display.reset();
    if (ts.session) ts.session->box_drag = ts.session->selecting = false;
  }
  if (!ts.session) return false;
  std::size_t n = 0;
  if (!session_layer_alive(app, &n)) {
    end_silently(app);
    return false;
  }
  // The text may have become shorter since the last frame, so both indices are brought back into
  // range before any event uses them.
  ts.session->caret = std::min(ts.session->caret, n);
  ts.session->anchor = std::min(ts.session->anchor, n);
  ctx.request_repaint_after(0.53);
  ctx.want_text_input(ts.input_rect);
  const std::vector<ui::Event> events = ctx.input().events;
  std::vector<bool> consumed(events.size(), false);
  // Once an event ends the session, as Escape can, the loop stops and the remaining events stay
  // unconsumed.
  for (std::size_t i = 0; i < events.size() && app.type.session; ++i) {
    const ui::Event& e = events[i];
    bool used = true;
    if (std::holds_alternative<ui::event::Copy>(e)) {
      (void)copy_selection(app, ctx);
    } else if (std::holds_alternative<ui::event::Cut>(e)) {
      cut_selection(app, ctx);
    } else if (const auto* p = std::get_if<ui::event::Paste>(&e)) {
      paste(app, p->text);
    } else if (const auto* t = std::get_if<ui::event::Text>(&e)) {
      // Quotes are curled for typed text alone; pasted and composed text goes in as it comes.
      if (app.session->prefs->type.smart_quotes) {
        std::string text;
        std::size_t count = 0;
        if (current(app, text, count)) {
          const TypeEditSession& s = *app.type.session;
          const std::size_t lo = std::min(s.caret, s.anchor);
          const std::vector<char32_t> cs = code_points(text);
          // Typing replaces the selection, so the character that decides the quote is the one
          // before its start, not the one before the caret.
          const std::optional<char32_t> prev = lo > 0 && lo <= cs.size() ? std::optional(cs[lo - 1]) : std::nullopt;
          insert(app, smart_quotes(t->text, prev));
        }
      } else {
        insert(app, t->text);
      }
    } else if (const auto* k = std::get_if<ui::event::KeyEv>(&e)) {
      // Releases follow the same rule as unhandled presses: consumed unless command is held.
      used = k->pressed ? key_press(app, ctx, *k, menu) : !k->modifiers.command();
    } else if (const auto* pre = std::get_if<ui::event::ImePreedit>(&e)) {
      // A lone line break from the input method is not treated as composed text; the Enter key
      // press inserts the break.
      if (pre->text == "\n" || pre->text == "\r") used = false;
      else ime_update(app, pre->text, false);
    } else if (const auto* com = std::get_if<ui::event::ImeCommit>(&e)) {
      if (com->text == "\n" || com->text == "\r") used = false;
      else ime_update(app, com->text, true);
    } else {
      used = false;
    }
    consumed[i] = used;
  }
  std::vector<ui::Event> kept;
  for (std::size_t i = 0; i < events.size(); ++i)
    if (!consumed[i]) kept.push_back(events[i]);
  ctx.input().events = std::move(kept);
  // Tells whether a session is still open, not whether any event was consumed.
  return app.type.session.has_value();
}

}  // namespace brevanto::interface::type_tool
